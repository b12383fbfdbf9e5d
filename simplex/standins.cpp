// Weak stand-ins of simplex operations whose owners are not built yet (the
// pricing modules, the drivers' restarts, the solution files, the advanced
// start builders). None gives a made-up answer: a routine with a status
// answers "not built", and one acting on an object that cannot exist yet does
// nothing. Each is replaced at link time when its owner lands; delete it then.
#include "simplex/pending.h"
#include "simplex/kernel_pending.h"
#include "simplex/build.h"
#include "simplex/pricing_objects.h"
#include "simplex/price.h"

// The drivers' restarts, objective figures and solution files (simplex/pending.h):
// an objective figure that cannot be recomputed is the carried value.
ZRV_WEAK int presolve_symmetry_aggregate(Environment *, Problem *, int32_t, void *, int64_t *) { return 0; }
ZRV_WEAK int xover_dual_run(Environment *, Problem *, int *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int primal_restart(Environment *, Problem *) { return SPLX_NOT_BUILT; }
ZRV_WEAK void price_primal_prune_free_lists(Problem *) {}
ZRV_WEAK int bas_write_solution_basis_file(Environment *, Problem *, const char *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int bas_write_start_basis_file(Environment *, Problem *, const char *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int bas_restart_load(Environment *, Problem *, int) { return SPLX_NOT_BUILT; }
ZRV_WEAK const double *price_steep_norm_array(const PrimalSteepPricing *) { return nullptr; }
ZRV_WEAK int splx_binvacol(Environment *, Problem *, int32_t, double *, const char *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int splx_get_bhead(Environment *, Problem *, int32_t *, double *) { return SPLX_NOT_BUILT; }

// The pricing-object operations the kernels call (simplex/kernel_pending.h).
ZRV_WEAK void dual_note_exchange(DualSimplexWork *, Problem *, TickCounter *) {}

ZRV_WEAK int price_partial_update_keys(PrimalPartialPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return 0;
}
ZRV_WEAK int price_full_update_keys(PrimalFullPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return SPLX_NOT_BUILT;
}
ZRV_WEAK int price_devex_update_keys(PrimalDevexPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return 0;
}
ZRV_WEAK int price_steep_update_keys(PrimalSteepPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return 0;
}
ZRV_WEAK int32_t price_partial_select(PrimalPartialPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK int32_t price_full_select(PrimalFullPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK int32_t price_devex_select(PrimalDevexPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK int32_t price_steep_select(PrimalSteepPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK double price_partial_chosen_value(PrimalPartialPricing *, Problem *, int32_t) { return 0.0; }
ZRV_WEAK void price_partial_reset(PrimalPartialPricing *, Problem *, int) {}
ZRV_WEAK void price_partial_invalidate(PrimalPartialPricing *) {}
ZRV_WEAK void price_full_invalidate(PrimalFullPricing *) {}
ZRV_WEAK void price_devex_invalidate(PrimalDevexPricing *) {}
ZRV_WEAK void price_steep_invalidate(PrimalSteepPricing *) {}
ZRV_WEAK void price_partial_recompute(PrimalPartialPricing *, Problem *, double *, double *, TickCounter *) {}
ZRV_WEAK void price_full_recompute(PrimalFullPricing *, Problem *, double *, double *, TickCounter *) {}
ZRV_WEAK void price_devex_recompute(PrimalDevexPricing *, Problem *, double *, double *, TickCounter *) {}
ZRV_WEAK void price_steep_recompute(PrimalSteepPricing *, Problem *, double *, double *, TickCounter *) {}
ZRV_WEAK void price_devex_update_weights(PrimalDevexPricing *, Problem *, int32_t, int32_t, int32_t,
                                         const DenseWorkVector *, double, double, PackedSparseVector **,
                                         DenseWorkVector **, TickCounter *) {}
ZRV_WEAK void price_steep_update_weights(PrimalSteepPricing *, Problem *, int32_t, int32_t, int32_t,
                                         const DenseWorkVector *, double, double, PackedSparseVector **,
                                         DenseWorkVector **, TickCounter *) {}
ZRV_WEAK void price_partial_after_pivot(PrimalPartialPricing *, Problem *, int32_t, int32_t, int32_t, double,
                                        TickCounter *) {}

// The advanced start builders (stored basis, primal and
// dual superbasis, crash bases) until their module provides them: each
// answers "not built", so the starting-basis entry goes on to the slack basis.
ZRV_WEAK int splx_install_advanced_basis(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int primal_superbasis_build(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int dual_superbasis_build(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int primal_crash_basis(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int dual_crash_basis(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }

// The pricing modules' free functions and of the partial
// pricing's cost array. Without the modules no pricing object can have been
// made: a stand-in only frees a block left in the slot.
namespace {
template <class T> void release(T **slot, int32_t **list, int32_t *len) {
  void *p = *slot;
  price_free_object(&p, 0, list, len);
  *slot = nullptr;
}
}  // namespace

ZRV_WEAK void price_partial_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->partial, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_full_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->full, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_devex_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->devex, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_steep_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->steep, &w->candidates, &w->candidate_size);
}
ZRV_WEAK double *price_partial_cost_array(Problem *) { return nullptr; }
ZRV_WEAK void price_partial_costs_refreshed(Problem *) {}

// Without the primal pricing modules no primal pricing object can exist:
// there is no cost array and no devex weight.
ZRV_WEAK double *price_primal_costs_of(PrimalSimplexWork *) { return nullptr; }
ZRV_WEAK void price_reset_primal_weights(Problem *, TickCounter *) {}

// Optimizer cores and services of the LP drivers (simplex/pending.h).
ZRV_WEAK int primal_optimize(Environment *, Problem *, Stopwatch *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int qp_simplex_driver(Environment *, Problem *, Stopwatch *, int, int) { return SPLX_NOT_BUILT; }
ZRV_WEAK int hybrid_barrier_crossover(Environment *, Problem *, Stopwatch *, int) { return SPLX_NOT_BUILT; }
ZRV_WEAK int net_optimizer_driver(Environment *, Problem *, Stopwatch *, int) { return SPLX_NOT_BUILT; }
ZRV_WEAK int net_solve(Environment *, NetworkProblem *, Stopwatch *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int mip_optimize_entry(Environment *, Problem *, Stopwatch *, void *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int sift_optimize(Environment *, Problem *, Stopwatch *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int strong_branch_run(Environment *, Problem *, const int32_t *, int32_t, double *, double *, int64_t) {
  return SPLX_NOT_BUILT;
}
ZRV_WEAK int pivot_in_rows(Environment *, Problem *, const int32_t *, int32_t) { return SPLX_NOT_BUILT; }
ZRV_WEAK int pivot_out_variables(Environment *, Problem *, const int32_t *, int32_t) { return SPLX_NOT_BUILT; }
ZRV_WEAK int splx_check_pfeas(Environment *, Problem *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int presolve_lp(Environment *, Problem *, int) { return SPLX_NOT_BUILT; }
ZRV_WEAK int presolve_is_dualized(const Problem *) { return 0; }
ZRV_WEAK int presolve_free(Environment *, Problem *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int presolve_status_from_error(Environment *, Problem *, int status, TickCounter *) { return status; }
