// Weak stand-ins for presolve operations built in other presolve files: the
// reductions the LP driver calls by name answer 0 and change nothing; the
// postsolve pushes keep no record; the reduced-problem build leaves no
// reduced problem; the release frees the record with its working arrays.
// Each owner's strong definition replaces its stand-in at link time.
#include "presolve/presolve.h"
#include "runtime/core.h"

ZRV_WEAK int presolve_dependent_rows(Environment *, Problem *, int) { return 0; }
ZRV_WEAK int presolve_slack_singletons(Environment *, PresolveData *) { return 0; }
ZRV_WEAK int presolve_row_implied_bounds(Environment *, Problem *) { return 0; }
ZRV_WEAK int presolve_dominated_columns(Environment *, PresolveData *) { return 0; }
ZRV_WEAK int presolve_free_column_singletons_pd(Environment *, PresolveData *) { return 0; }
ZRV_WEAK int presolve_parallel_vectors(Environment *, Problem *, int, int32_t, int32_t, const int64_t *,
                                       const int64_t *, const int32_t *, const double *, int32_t *, int32_t *,
                                       const double *, int32_t, const int32_t *) {
  return 0;
}
ZRV_WEAK int presolve_ranged_rows(Environment *, Problem *) { return 0; }
// Room for n more columns exists only within the capacity fixed at set-up.
ZRV_WEAK int presolve_grow_columns(PresolveData *pd, int32_t n, TickCounter *) {
  return static_cast<int64_t>(pd->col_count) + n <= pd->col_capacity ? 0 : PRE_NO_MEMORY;
}
ZRV_WEAK int presolve_implied_bound_rows(Environment *, Problem *) { return 0; }
ZRV_WEAK int presolve_sparsify_equalities(Environment *, PresolveData *) { return 0; }
ZRV_WEAK int presolve_dual_bound_reductions(Environment *, Problem *) { return 0; }
ZRV_WEAK int agg_aggregate(Environment *, Problem *, Stopwatch *, int) { return 0; }
// Keeps the primal: no dual is formed.
ZRV_WEAK int presolve_decide_dual(Environment *, PresolveData *pd) {
  pd->dual_mode = -1;
  return 0;
}
// The implied bounds are the working bounds themselves.
ZRV_WEAK int presolve_implied_free_bounds(PresolveData *pd, double *upper, double *lower, TickCounter *) {
  for (int32_t j = 0; j < pd->col_count; ++j) {
    upper[j] = pd->col_ub[j];
    lower[j] = pd->col_lb[j];
  }
  return 0;
}
ZRV_WEAK int presolve_reduced_free_bounds(Problem *, TickCounter *) { return 0; }
ZRV_WEAK int mipdata_has_incumbent(const Problem *) { return 0; }
ZRV_WEAK int presolve_qp_columns(Environment *, Problem *) { return 0; }
ZRV_WEAK int presolve_cone_bounds(Environment *, Problem *) { return 0; }
ZRV_WEAK void presolve_cone_fix_column(PresolveData *, int32_t, double) {}
ZRV_WEAK int presolve_cone_single_or_none(const PresolveData *, int32_t) { return 1; }
