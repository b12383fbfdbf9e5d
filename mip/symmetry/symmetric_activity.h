// Row activities kept up to date while symmetry reductions move column
// bounds. Each change is rounded toward the safe side, so that the minimum
// and maximum activities stay valid bounds on the rows' activities.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// 1 + 2^-52 and 1 - 3 * 2^-53: a product moved one rounding step away from
// zero or toward it.
inline constexpr double kSymmRoundAway = 1.0000000000000002;
inline constexpr double kSymmRoundToward = 0.9999999999999997;
// Bounds at or beyond this count as infinite.
inline constexpr double kSymmInfiniteBound = 1e20;

// Adds the entry a of a column with bounds [lower, upper] to the minimum and
// maximum activity of its row, each product rounded outward; an infinite
// bound adds nothing and counts in the infinity count of that side instead.
inline void symm_activity_add_term(double a, double lower, double upper, double *min_activity, int32_t *min_infinite,
                                   double *max_activity, int32_t *max_infinite) {
  const double for_min = a > 0 ? lower : upper;
  const double for_max = a > 0 ? upper : lower;
  if (for_min > -kSymmInfiniteBound && for_min < kSymmInfiniteBound) {
    const double v = a * for_min;
    *min_activity += v < 0 ? v * kSymmRoundAway : v * kSymmRoundToward;
  } else {
    ++*min_infinite;
  }
  if (for_max > -kSymmInfiniteBound && for_max < kSymmInfiniteBound) {
    const double v = a * for_max;
    *max_activity += v > 0 ? v * kSymmRoundAway : v * kSymmRoundToward;
  } else {
    ++*max_infinite;
  }
}

// After an upper-bound change of delta of column j: the change rounded
// outward (delta > 0 up, else down), added as a * delta to the maximum
// activity of every row with kind > 0 where a > 0 and to the minimum where
// a < 0. Returns the rounded change. 3 units per entry plus 1.
double symm_activity_add_ub_change(int32_t j, const int64_t *col_start, const int32_t *col_count,
                                   const int32_t *row_index, const double *value, const int32_t *row_kind,
                                   double delta, double *min_activity, double *max_activity, TickCounter *ticks);
// After a lower-bound change: rounded the other way, added to the minimum
// activity where a > 0 and to the maximum where a < 0.
double symm_activity_add_lb_change(int32_t j, const int64_t *col_start, const int32_t *col_count,
                                   const int32_t *row_index, const double *value, const int32_t *row_kind,
                                   double delta, double *min_activity, double *max_activity, TickCounter *ticks);
