// Postsolve records, the reduced-problem build and the release of the
// presolve record: built in presolve/prerec.* and presolve/prefinish.cpp.
// Declared here under their own names for the frame's reductions and driver;
// presolve/prestandins.cpp gives weak stand-ins (no records, no reduced
// problem) until the owners replace them at link time.
#pragma once
#include <cstdint>

#include "presolve/presolve.h"

// Pushes the full undo record of a removed column (or, for forcing rows, of a
// row) with its entries in kept rows and sets its fate. 0 or 1001.
int presolve_remove_column(PresolveData *pd, int32_t col, int32_t kind, int32_t n, const int32_t *row_active,
                           const int64_t *col_beg, double obj, double lower, double upper, const int64_t *col_end,
                           const int32_t *col_ind, const double *col_val, int fix_at, TickCounter *ticks);
// Fixes a column at x in a MIP presolve (light record or fate only). 0 or 1001.
int presolve_fix_column(PresolveData *pd, int32_t col, double x);
// Builds the reduced problem from the working problem (or frees the record
// when nothing was reduced). 0 or an error.
int presolve_finish(Environment *env, Problem *lp, PresolveData *pd);
