// Row activities kept up to date while symmetry reductions move column
// bounds. Each change is rounded toward the safe side, so that the minimum
// and maximum activities stay valid bounds on the rows' activities.
#pragma once
#include <cstdint>

#include "runtime/core.h"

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
