// What a stopped MIP search hands to another solver: the bounds its search
// proved for the whole problem, in the columns of the problem the host
// loaded.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Bound changes of the columns whose proven global bound is tighter than
// the problem's own: index, value and letter ('L' or 'U'), written while
// the space lasts; count and surplus (space minus the number needed) are
// set in any case. No rows come from global bounds: their count is 0 and
// their surplus their space. 1207 when a space is short or negative; 1004
// for missing arrays with a space above 0. A problem without a MIP search
// answers 0 with nothing.
int mipdata_grab_global_info(Environment *env, Problem *lp, int64_t *bound_count, int32_t *bound_indices,
                             double *bound_values, char *bound_types, int64_t bound_space, int64_t *bound_surplus,
                             int64_t *cut_count, char *cut_senses, double *cut_right_hand, int64_t cut_space,
                             int64_t *cut_surplus, int64_t *non_zero_count, int64_t *cut_begins,
                             int32_t *cut_column_indices, double *cut_coefficients, int64_t non_zero_space,
                             int64_t *non_zero_surplus);
