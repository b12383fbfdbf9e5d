// Sensitivity ranging of an optimal basis: over which interval one
// right-hand side, bound, row limit or objective coefficient may move while
// the final basis of the last simplex run stays primal feasible (the first
// three) or optimal (the objective), the other data fixed.
//
// Callers: the exported ZRVrhssa, ZRVboundsa, ZRVErangesa and ZRVobjsa (the
// operation table). The operations read the factor the simplex left in the
// problem and its basic solution; they never refactor and change nothing
// beyond applying pending changes.
//
// Units: every comparison runs on the stored (possibly scaled) data; the
// results are converted to the caller's units at the end. A result beyond
// 1e19 in magnitude is reported as exactly +-1e20.
//
// Reporting: sens_rhssa, sens_boundsa and sens_objsa print their failures
// and return them negated (the exported function passes them on without a
// second report); sens_rangesa returns its status for its export to print.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Ranges of the right-hand sides of rows begin..end into lower[r - begin],
// upper[r - begin]. Both arrays are required.
int sens_rhssa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower, double *upper);
// Ranges of the lower bounds (lblower, lbupper) and of the upper bounds
// (ublower, ubupper) of columns begin..end. A pair is produced when both of
// its arrays are given; at least one pair is required (1004).
int sens_boundsa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper);
// Ranges of the lower limit (first pair) and the upper limit (second pair)
// of rows begin..end, the limits of a row being: 'L' (-inf, rhs), 'G'
// (rhs, +inf), 'E' (rhs, rhs), 'R' (rhs, rhs + range value).
int sens_rangesa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper);
// Ranges of the objective coefficients of columns begin..end. Chooses a
// worker by the number of basic columns in the range: more than a quarter
// of the rows solves once per nonbasic variable (by columns), otherwise once
// per basic column of the range (by rows). Both give the same intervals.
int sens_objsa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower, double *upper);
int sens_objsa_by_rows(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower, double *upper);
int sens_objsa_by_columns(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower, double *upper);
