// Basis header and tableau columns read by the host: the header in the
// external coding with the unscaled basic values, and B^-1 times a column of
// [A | I] in the caller's units. Called by the gradient query of the
// solution layer, the MIP cut code and the explicit pivoting interface.
//
// Scaling: a scaled structural or range value is the unscaled one times its
// column factor, a scaled value of a row's own variable the unscaled one
// divided by the row's factor. With s(k) = C[j] for the column j basic at
// position k when j is a matrix column, else 1 / R[row of j], an unscaled
// basic value is the scaled one divided by s(k), and
// B^-1 = S^-1 (B')^-1 R^-1 for the factored scaled basis B'.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// Row of a column beyond the user columns: the row of a range column's
// single entry, else the row kept for a slack or unit column.
int32_t splx_var_row(const LpData *d, int32_t var);
// s(k) of a column-space variable (see above); 1 for an unscaled problem.
double splx_basic_scale(const Problem *lp, int32_t var);
// External index of a column-space variable: a user column as itself, any
// other column as -1 - its row; 2100000000 for a negative one.
int32_t splx_external_index(const Problem *lp, int32_t var);

// Basis header (external coding) and unscaled basic values; either may be
// null. 1217 without a basic solution, or the status of bringing the problem
// up to date.
int splx_get_bhead(Environment *env, Problem *lp, int32_t *head, double *x);
// x (one double per row) = B^-1 times column j of A (j >= 0), or B^-1 times
// the unit column of row -1-j (j < 0), unscaled. 1009, the status of bringing
// the problem up to date, 1258 without a factor, 1200 after the range line
// naming the routine, 1004 without x.
int splx_binvacol(Environment *env, Problem *lp, int32_t j, double *x, const char *routine);
