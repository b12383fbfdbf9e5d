// Start job 0, the incumbent's LP polish: the discrete columns of the node
// sub-problem are fixed at the incumbent, the LP over the continuous rest is
// solved by the primal simplex from the incumbent's values, and its optimum
// is accepted as the heuristics accept an integral LP solution (improved by
// shifts and swaps first, below the cutoff, checked on the problem).
#include <vector>

#include "mip/heur/heuristic_services.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/fixed_problem.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"

namespace {

int polish(StartJob *job) {
  HeurContext *c = &job->ctx;
  Environment *env = c->env;
  if (!c->solve->incumbent) return ZRVERR_NULL_POINTER;
  const int32_t n = c->mip_problem->data->ncols;
  std::vector<double> x;
  try {
    x.resize(static_cast<size_t>(n > 0 ? n : 1));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (int st = incumbent_copy_x(env, c->solve->incumbent, x.data())) return st;

  const LpData *d = c->mip_problem->data;
  int st = mipdata_fix_columns_at(env, c->lp, x.data(), d->ctype, d->sos && d->sos->count > 0 ? d->sos : nullptr,
                                  c->mip->control->epint, nullptr);
  if (!st) st = lp_copystart(env, c->lp, nullptr, nullptr, x.data(), nullptr, nullptr, nullptr);
  double z = 1e75;
  if (!st) {
    // The primal simplex from the incumbent's values, for this solve only.
    // A sub-problem that keeps quadratic constraints is solved by the
    // barrier instead.
    ParamRunScope params(env);
    st = params.set(kParamAdvind, int32_t{2});
    const int32_t alg = lp_is_qcp(c->lp) ? MIP_LP_ALG_AUTO : MIP_LP_ALG_PRIMAL;
    if (!st)
      st = mip_solve_lp(env, c->solve, c->lp, c->mip, c->buffer, d->ctype, alg, nullptr, nullptr, nullptr, &z,
                        nullptr);
  }
  if (!st && lp_solution_is_optimal(c->lp)) {
    int32_t found = 0;
    double objective = 1e75;
    st = heur_accept_lp_solution(c, 0, 0, &z, &found, nullptr, &objective, 1);
  }
  return st;
}

int polish_job(StartJob *job) { return start_job_reset(job, polish(job)); }

const StartJobEntry kPolish{0, "incumbent LP polish", true, polish_job};
const StartJobRegistration registration{&kPolish};

}  // namespace
