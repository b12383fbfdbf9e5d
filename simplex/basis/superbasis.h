// Pieces of the primal and dual superbasis builders (simplex/basis/primal_superbasis.cpp,
// simplex/basis/dual_superbasis.cpp) that the two share or that tests reach: start
// values by column, distances to the bounds, the slack fallback, the failure
// path and the status assignments of the threshold searches. The builders
// write the solution record's status array: the status array they are given
// must be that array.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// Column mark of the simplex state (0 without marks).
int32_t splx_column_mark(const Problem *lp, int32_t j);
// Start value of base column j: the user column's value, or the row value of
// the row of a range or slack column.
double splx_start_value(const Problem *lp, int32_t j);
// Distance of x to the nearer finite bound of column j; 1e20 when free.
double splx_bound_distance(const LpData *d, int32_t j, double x);
// First basis of a build: every base column nonbasic, unit columns dropped,
// the ranked columns (order by key, descending) basic from the first on while
// at most m and their key is at least cut, then the factor repair. *count
// gets the number of basic columns. 0, 1001 or 9001.
int splx_superbasis_first_basis(Environment *env, Problem *lp, const double *key, const int32_t *order, double cut,
                                int32_t *status, int32_t *head, int32_t *count);
// Slack start of the fallback: every base column nonbasic at 0, unit columns
// dropped, each 'L' or 'G' row its slack, every other row a new unit column,
// all basic in row order. 0 or 1001.
int splx_superbasis_slack_start(Problem *lp, int32_t *status, int32_t *head, int32_t *count);
// Runs a superbasis build (dual 0 primal, 1 dual) when the problem holds the
// start it needs; on failure frees the start record, empties the method's
// superbasic list and prints "Primal superbasis not built." or "Dual
// superbasis not built." on the warning channel. The build's result, or 9001.
int splx_superbasis_entry(Environment *env, Problem *lp, int32_t *status, int32_t *head, int dual,
                          int (*build)(Environment *, Problem *, int32_t *, int32_t *));
// Primal statuses for threshold h: superbasic when the key exceeds h and the
// value lies more than the feasibility tolerance inside its bounds. Computes
// the basic values; *state 2 feasible, 1 not; *infeasibility the scaled sum
// of basic bound violations. 0 or the error of a list insertion.
int primal_superbasis_assign(Environment *env, Problem *lp, int32_t *state, double *infeasibility, const double *key,
                             double h);
// Reduced costs of the start over the column space, with the sign not
// allowed by a column's bounds projected to 0.
void dual_superbasis_values(Problem *lp, double *values, TickCounter *ticks);
// Dual statuses and the dual superbasic list for threshold T; mode 'n' by
// column key, 'b' by position key. 0 or the error of a list insertion.
int dual_superbasis_assign(Problem *lp, int32_t *state, double *infeasibility, const double *key,
                           const double *values, char mode, double threshold, TickCounter *ticks);
