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
int mipdata_grab_global_info(Environment *env, Problem *lp, int *bound_count, int *bound_indices,
                             double *bound_values, char *bound_types, int bound_space, int *bound_surplus,
                             int *cut_count, char *cut_senses, double *cut_right_hand, int cut_space,
                             int *cut_surplus, int *non_zero_count, int *cut_begins, int *cut_column_indices,
                             double *cut_coefficients, int non_zero_space, int *non_zero_surplus);
