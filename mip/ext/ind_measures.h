// Measures of the single-column indicator table (IndicatorData) at a point.
// The tolerance is the feasibility tolerance of the environment.
#pragma once
#include <cstdint>

#include "model/mipparts.h"

// Violated entries of x that the branching may list, one per binary column:
// the columns named by the first frac_count entries of list (basis
// positions while the problem has a basic solution, else columns) and every
// binary column counted once are skipped. With values given, each counted
// binary column is appended to list (as a column number) behind the
// frac_count entries with its violation (divided by the entry's bigm when
// the table has them) in values, within capacity entries in all. work: a
// zero-filled integer array over the columns, zero again on return (one is
// made when null). count: the binary columns counted and, when nothing is
// appended, the violated entries without a binary column (a binary at 0);
// sum: their violations. Retired entries are skipped. A null table counts
// nothing.
int ind_infeasibility(Environment *env, const Problem *lp, const IndicatorData *ind, const double *x,
                      int32_t frac_count, int32_t *list, double *values, int32_t capacity, int32_t *work,
                      int32_t *count, double *sum);
// The number of entries x violates (a negative binary column counts as a
// binary at 0).
int ind_solution_infeasibility(Environment *env, const Problem *lp, const IndicatorData *ind, const double *x,
                               int32_t *count);
