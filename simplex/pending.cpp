// Weak stand-ins of the routines declared in simplex/pending.h. A stand-in
// never gives a made-up answer: a routine with a status answers "not built";
// an objective figure that cannot be recomputed is the carried value; a
// routine acting on pricing objects does nothing while no such objects exist.
#include "simplex/pending.h"

#define ZRV_WEAK __attribute__((weak))

ZRV_WEAK int dual_prepare_iteration(Environment *, Problem *) { return SPLX_NOT_BUILT; }
ZRV_WEAK double dual_objective_or_infeasibility(Problem *lp, int, int, TickCounter *) {
  return lp->solution ? lp->solution->objective : 0.0;
}
ZRV_WEAK int primal_restart(Environment *, Problem *) { return SPLX_NOT_BUILT; }
ZRV_WEAK void price_primal_prune_free_lists(Problem *) {}
ZRV_WEAK int bas_write_solution_basis_file(Environment *, Problem *, const char *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int bas_write_start_basis_file(Environment *, Problem *, const char *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int bas_restart_load(Environment *, Problem *, int) { return SPLX_NOT_BUILT; }
ZRV_WEAK const double *price_steep_norm_array(const PrimalSteepPricing *) { return nullptr; }
