// Minimum activity of one row over a box: the sum every later MIP pass
// (propagation of a row side, slack typing, root row tightening, the
// objective bound) starts from. Infinite contributions are counted, never
// summed, so no 0 * inf and no inf - inf can arise.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Bounds at or beyond this magnitude are infinite for activity sums.
constexpr double PROP_INFINITE_BOUND = 1e20;

// The minimum of sum a*x over lower <= x <= upper for the entries
// (cols[k], coefs[k]), k < length, leaving out the entry of column skip
// (-1: none). With negate 1 every coefficient is used negated. A positive
// coefficient takes its column's lower bound, a non-positive one its upper
// bound; a contribution whose bound is at or beyond -/+1e20 is counted in
// *inf_count instead of summed. Counting stops at 2 (the sum is then
// partial): callers only tell none, one and more apart. Charges length.
void prop_row_min_activity(int32_t skip, int64_t length, const int32_t *cols, const double *coefs,
                           const double *lower, const double *upper, int32_t negate, double *sum,
                           int32_t *inf_count, TickCounter *ticks);
