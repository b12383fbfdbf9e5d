// Primal simplex optimizer entry and the release of stored primal norms (see
// simplex/primopt.h).
#include "simplex/primopt.h"

#include "model/neighbours.h"
#include "simplex/dualopt.h"
#include "runtime/params.h"
#include "simplex/lpentry.h"

namespace {

bool has_primal_start(const Problem *lp) { return lp_has_basis(lp) || lp_has_primal_start(lp); }

// The primal entry: presolve for the primal, the dual main loop on a dual
// formulation, pricing 1 for the default in the final run from a mapped-back
// basis, and one leaner try when that runs out of memory.
const SplxEntryKind kPrimalEntry = {SPLX_METHOD_PRIMAL, 47, ZRV_PARAM_PPRIIND, ZRV_PARAM_DPRIIND,
                                    primal_simplex_main, dual_simplex_main, has_primal_start, 1, true};

}  // namespace

int primal_optimize(Environment *env, Problem *lp, Stopwatch *caller) {
  return splx_optimize_entry(env, lp, caller, &kPrimalEntry);
}

int splx_kill_pnorms(Environment *, Problem *lp) {
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (!lp_has_primal_norms(lp)) return 0;
  StartRecord *s = lp->start;
  mem_free(&s->pnorm_col);
  mem_free(&s->pnorm_row);
  s->pnorm_count = 0;
  return 0;
}
