// Weak stand-ins for presolve primitives that the aggregator, the dependent
// rows, the sparsification and the dual formation call and whose owners
// (the frame's utilities and primitives, the record pool) are not merged
// yet: statuses answer 1811 ("not built"), the rest does nothing. Each
// owner's strong definition replaces its stand-in at link time; remove the
// stand-in when its owner lands.
#include "presolve/prerec.h"
#include "presolve/presolve.h"
#include "runtime/core.h"

namespace {
constexpr int NOT_BUILT = PRE_NOT_BUILT;
}

ZRV_WEAK int presolve_pool_create(PresolveData *, int64_t, int64_t, int64_t, double) { return NOT_BUILT; }
ZRV_WEAK void presolve_pool_release(PresolveData *) {}
ZRV_WEAK int presolve_push_record(PresolveData *, int64_t, PostsolveRecord **out, int32_t, int32_t, int32_t, double,
                                  double, double) {
  if (out) *out = nullptr;
  return NOT_BUILT;
}
ZRV_WEAK int presolve_push_light_record(PresolveData *, int64_t, LightPostsolveRecord **out) {
  if (out) *out = nullptr;
  return NOT_BUILT;
}
ZRV_WEAK int presolve_report_progress(Environment *, Problem *, Stopwatch *) { return 0; }
ZRV_WEAK int presolve_compact_matrix(PresolveData *, TickCounter *) { return NOT_BUILT; }
ZRV_WEAK int presolve_compact_columns(Environment *, PresolveData *, int) { return NOT_BUILT; }
ZRV_WEAK void presolve_refresh_row(PresolveData *, int32_t, TickCounter *) {}
ZRV_WEAK void presolve_reset_row_activity(PresolveData *, TickCounter *) {}
ZRV_WEAK void presolve_mark_changed(PresolveData *, int32_t, int, int, TickCounter *) {}
ZRV_WEAK int presolve_remove_row(Environment *, PresolveData *, const int64_t *, const int64_t *, const int32_t *,
                                 int32_t *, int32_t *, int32_t, int, int) {
  return NOT_BUILT;
}
ZRV_WEAK void presolve_build_row_copy(int32_t, int32_t, const int32_t *, const int64_t *, const int64_t *,
                                      const int32_t *, double, const double *, int64_t *, int64_t *, int32_t *,
                                      double *, TickCounter *) {}
ZRV_WEAK int presolve_empty_column(Environment *, PresolveData *, int32_t, int32_t, double, double, double) {
  return NOT_BUILT;
}
ZRV_WEAK void presolve_row_activity_of_lp(const Problem *, const double *, const double *, double *, double *,
                                          int32_t *, int32_t *, TickCounter *) {}
ZRV_WEAK int presolve_lists_create(PresolveData *) { return NOT_BUILT; }
ZRV_WEAK int presolve_fix_column_at_bound(Environment *, PresolveData *, int32_t, int) { return NOT_BUILT; }
ZRV_WEAK int presolve_record_substitution(PresolveData *, int32_t, int32_t, int32_t, int32_t, const int32_t *, double,
                                          double, double, double, double, const int64_t *, const int64_t *,
                                          const int32_t *, const double *, TickCounter *) {
  return NOT_BUILT;
}
ZRV_WEAK void presolve_singleton_candidates(PresolveData *, int *valid, int32_t *count, TickCounter *) {
  if (valid) *valid = 0;
  if (count) *count = 0;
}
