// Classification of a solved node LP (see lp_outcome.h).
#include "mip/lp/lp_outcome.h"

#include <algorithm>

#include "mip/run/best_bound.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/soln.h"

namespace {

bool at_objective_limit(int32_t s) { return s == ZRV_STAT_OBJECTIVE_LIMIT || s == ZRV_STAT_DUAL_OBJECTIVE_LIMIT; }

constexpr double kFixedWidth = 1e-10;

// Whether every column of the node LP that is not continuous is fixed by its
// bounds, and every special ordered set is satisfied by the bounds alone:
// type '1' when fewer than two members may be non-zero, type '2' when at
// most two may be and two such are adjacent.
bool fixed_and_sets_settled(const Problem *lp, const char *ctype, const SosStore *sets) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  for (int32_t j = 0; j < n; ++j)
    if (ctype[j] != 'C' && d->ub[j] - d->lb[j] > kFixedWidth) return false;
  if (!sets) return true;
  for (int32_t s = 0; s < sets->count; ++s) {
    int32_t open = 0;
    int64_t first = -1, last = -1;
    for (int64_t k = sets->begins[s]; k < sets->begins[s + 1]; ++k) {
      const int32_t j = sets->members[k];
      if (j < 0 || j >= n || (d->lb[j] == 0.0 && d->ub[j] == 0.0)) continue;
      ++open;
      if (first < 0) first = k;
      last = k;
    }
    const bool settled = sets->types[s] == '2' ? open <= 1 || (open == 2 && last == first + 1) : open <= 1;
    if (!settled) return false;
  }
  return true;
}

// The extended check of an integral verdict: integrality exactly (up to the
// measure's rounding floor) with the sets and indicator constraints. A
// violation on a node whose integer columns and sets are all settled by
// their bounds is numerical noise of basic fixed columns: the LP is solved
// again without them and that answer decides; any other violation marks the
// control record and leaves the node fractional.
int extended_check(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                   const char *ctype, double cutoff, const SosBranchData *sos, const IndicatorData *ind,
                   int32_t *outcome) {
  MipControl *control = mip->control;
  int32_t violated = 0;
  if (int st = mipdata_node_infeasibility(env, lp, mip, ctype, sos, ind, 0.0, 0, &violated)) return st;
  if (violated == 0) return 0;
  const SosStore *sets = ctx && ctx->sos ? ctx->sos : lp->data->sos;
  if (!fixed_and_sets_settled(lp, ctype, sets)) {
    control->node_violation = 1;
    *outcome = MIP_NODE_LP_FRACTIONAL;
    return 0;
  }
  double objective = control->node_obj;
  if (int st = mipdata_resolve_without_fixed_basics(env, solve, lp, mip, ctx, ctype, ctype, sets, &objective))
    return st;
  control->node_obj = objective;
  const double best = solve && solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -1e75;
  const int32_t decided = mip_node_lp_outcome_from_status(lp->solstat, objective, cutoff, best);
  // A re-solve that ended without an answer leaves nothing to take.
  if (decided == MIP_NODE_LP_NOT_SOLVED) control->frac_count = control->infeas_total = 1;
  if (decided >= 0) *outcome = decided;
  return 0;
}

}  // namespace

int32_t mip_node_lp_outcome_from_status(int32_t lp_status, double objective, double cutoff, double best_bound) {
  if (lp_status == ZRV_STAT_INFEASIBLE) return MIP_NODE_LP_INFEASIBLE;
  const bool solved = lp_status == ZRV_STAT_OPTIMAL || at_objective_limit(lp_status);
  if (at_objective_limit(lp_status) || (lp_status == ZRV_STAT_OPTIMAL && cutoff <= objective))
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
  // Sets and indicator constraints are measured on the control record's
  // node solution: it must be this LP's, not a former node's (or, at the
  // root, one never written).
  if ((sos || ind) && control->node_x && !lp_is_mip(node_lp)) {
    const int32_t n = std::min(control->ncols, node_lp->data->ncols);
    int stat = 0;
    if (n > 0 && soln_extract(env, node_lp, &stat, nullptr, control->node_x, nullptr, nullptr, nullptr, 0, -1, 0,
                              n - 1) != 0) {
      control->frac_count = control->infeas_total = 1;
      *outcome = MIP_NODE_LP_NOT_SOLVED;
      return 0;
    }
  }
  const int st = mipdata_control_infeasibility(env, node_lp, control, ctype, sos, ind, 0);
  if (st) return st;
  *outcome = control->infeas_total > 0 || control->qlin_violated ? MIP_NODE_LP_FRACTIONAL : MIP_NODE_LP_INTEGRAL;
  if (*outcome == MIP_NODE_LP_INTEGRAL && control->extended_check) {
    if (int s = extended_check(env, solve, node_lp, mip, ctx, ctype, cutoff, sos, ind, outcome)) return s;
  }
  if (control->force_fractional) *outcome = MIP_NODE_LP_FRACTIONAL;
  if (*outcome != MIP_NODE_LP_INTEGRAL) return 0;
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
