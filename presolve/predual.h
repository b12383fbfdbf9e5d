// Dual formation of the reduced LP (presolve/predual.cpp): the decision, taken
// by the LP driver while the dual mode is undecided, and the transformation,
// run by the reduced-problem build when the dual mode is 1.
#pragma once
#include <cstdint>

#include "presolve/presolve.h"

// Sets pd->dual_mode to 1 (form the dual) or -1. The simplex methods form the dual of a working
// LP with at least 5000 non-empty rows and at most a quarter as many
// non-empty columns; other methods keep the primal. 0.
int presolve_decide_dual(Environment *env, PresolveData *pd);

// Replaces the compacted working LP of lp's presolve record (ncols columns,
// nrows rows, objective sense objsense, +1 minimise, -1 maximise) by its dual
// and returns the dual's counts and sense in the same variables. The primal
// column names become the row names; the row names become the first column
// names, bound columns are named "z<j>" and "w<j>" by primal column j. The
// row-wise arrays are used as scratch. Prints "DUAL formed by presolve" on
// the results channel (parameter 1043 on). 0, 1001 or 1012.
int presolve_form_dual(Problem *lp, int32_t *ncols, int32_t *nrows, int32_t *objsense, TickCounter *ticks);
