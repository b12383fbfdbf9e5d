// Safe-side activity updates for symmetry reductions (see symmetric_activity.h).
#include "mip/symmetry/symmetric_activity.h"

#include "runtime/core.h"

namespace {

// Serves both bound changes: positive_side is the activity that entries with a > 0 move,
// negative_side the one moved where a < 0.
double add_change(int32_t j, const int64_t *col_start, const int32_t *col_count, const int32_t *row_index,
                  const double *value, const int32_t *row_kind, double rounded, double *positive_side,
                  double *negative_side, TickCounter *ticks) {
  const int64_t b = col_start[j];
  const int64_t e = b + col_count[j];
  for (int64_t k = b; k < e; ++k) {
    const int32_t r = row_index[k];
    // In the reductions, kind 0 includes rows whose needed activity has an infinite term, so their
    // sums are no usable bounds.
    if (row_kind[r] <= 0) continue;
    const double a = value[k];
    if (a > 0)
      positive_side[r] += a * rounded;
    else if (a < 0)
      negative_side[r] += a * rounded;
  }
  if (ticks) tick_add(ticks, 3 * static_cast<uint64_t>(e - b) + 1);
  return rounded;
}

}  // namespace

double symm_activity_add_ub_change(int32_t j, const int64_t *col_start, const int32_t *col_count,
                                   const int32_t *row_index, const double *value, const int32_t *row_kind,
                                   double delta, double *min_activity, double *max_activity, TickCounter *ticks) {
  // Tightening (delta < 0) shrinks the step: delta = -2 with a = 3 lowers the maximum by just
  // under 6, so it still bounds the row from above.
  const double rounded = delta > 0 ? delta * kSymmRoundAway : delta * kSymmRoundToward;
  return add_change(j, col_start, col_count, row_index, value, row_kind, rounded, max_activity, min_activity, ticks);
}

double symm_activity_add_lb_change(int32_t j, const int64_t *col_start, const int32_t *col_count,
                                   const int32_t *row_index, const double *value, const int32_t *row_kind,
                                   double delta, double *min_activity, double *max_activity, TickCounter *ticks) {
  // A lower bound tightens with delta > 0, hence the swapped factors: the minimum must rise by
  // slightly too little.
  const double rounded = delta > 0 ? delta * kSymmRoundToward : delta * kSymmRoundAway;
  // The minimum goes first because a > 0 pairs it with the lower bound.
  return add_change(j, col_start, col_count, row_index, value, row_kind, rounded, min_activity, max_activity, ticks);
}
