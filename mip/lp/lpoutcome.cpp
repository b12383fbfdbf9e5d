// Classification of a solved node LP (see lpoutcome.h).
#include "mip/lp/lpoutcome.h"

#include <algorithm>

#include "mip/bestbound.h"
#include "mip/infeasibility.h"
#include "mip/mipcontrol.h"
#include "mip/mipdata.h"
#include "mip/miputil.h"
#include "mip/solverec.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/soln.h"

namespace {

// LP solution statuses the classification reads.
enum : int32_t {
  kStatOptimal = 1,
  kStatInfeasible = 3,
  kStatObjLimit = 12,
  kStatDualObjLimit = 22,
};

bool at_objective_limit(int32_t s) { return s == kStatObjLimit || s == kStatDualObjLimit; }

}  // namespace

int32_t mip_node_lp_outcome_from_status(int32_t lp_status, double objective, double cutoff, double best_bound) {
  if (lp_status == kStatInfeasible) return MIP_NODE_LP_INFEASIBLE;
  const bool solved = lp_status == kStatOptimal || at_objective_limit(lp_status);
  if (at_objective_limit(lp_status) || (lp_status == kStatOptimal && cutoff <= objective))
    return MIP_NODE_LP_CUTOFF;
  // A cutoff at or below the search's best bound leaves nothing to find
  // under any node, whatever this LP says.
  if (cutoff <= best_bound) return MIP_NODE_LP_CUTOFF;
  if (!solved) return MIP_NODE_LP_NOT_SOLVED;
  return -1;
}

int32_t mip_node_outcome_from_evaluate(int32_t evaluate_code) {
  if (evaluate_code == 4) return MIP_NODE_LP_INTEGRAL;
  if (evaluate_code == 0) return MIP_NODE_LP_FRACTIONAL;
  return evaluate_code;
}

int mip_node_lp_outcome(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipData *mip, MipLpContext *ctx,
                        const char *ctype, double cutoff, const SosBranchData *sos, const IndicatorData *ind,
                        int32_t *outcome) {
  if (!node_lp || !node_lp->data || !mip || !mip->control || !outcome) return ZRVERR_NULL_POINTER;
  // The type letters: the caller's, the solve context's, or the LP's own. A
  // node LP without any cannot be measured.
  if (!ctype) ctype = ctx && ctx->col_types ? ctx->col_types : node_lp->data->ctype;
  MipControl *control = mip->control;
  const double best = solve && solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -1e75;
  const int32_t decided = mip_node_lp_outcome_from_status(node_lp->solstat, control->node_obj, cutoff, best);
  if (decided >= 0) {
    if (decided == MIP_NODE_LP_NOT_SOLVED) control->frac_count = control->infeas_total = 1;
    *outcome = decided;
    return 0;
  }
  if (!ctype) return ZRVERR_NULL_POINTER;
  const int st = mipdata_control_infeasibility(env, node_lp, control, ctype, sos, ind, 0);
  if (st) return st;
  *outcome = control->infeas_total > 0 || control->qlin_violated ? MIP_NODE_LP_FRACTIONAL : MIP_NODE_LP_INTEGRAL;
  // An integral solution is the candidate the incumbent takes: the control
  // record's node solution must be this LP's.
  if (*outcome == MIP_NODE_LP_INTEGRAL && control->node_x) {
    const int32_t n = std::min(control->ncols, node_lp->data->ncols);
    int stat = 0;
    // A problem of MIP type answers value queries with its incumbent, not
    // with its LP solution: such a candidate is not taken.
    if (lp_is_mip(node_lp)) *outcome = MIP_NODE_LP_NOT_SOLVED;
    else if (n > 0 && soln_extract(env, node_lp, &stat, nullptr, control->node_x, nullptr, nullptr, nullptr, 0, -1, 0,
                              n - 1) != 0)
      *outcome = MIP_NODE_LP_NOT_SOLVED;
  }
  return 0;
}
