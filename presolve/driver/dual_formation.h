// Dual formation of the reduced LP (presolve/driver/dual_formation.cpp): the decision, taken
// by the LP driver while the dual mode is undecided, and the transformation,
// run by the reduced-problem build when the dual mode is 1.
#pragma once
#include <cstdint>

#include "presolve/driver/presolve.h"

// Pattern of a matrix by columns (starts, row indices) with its row-wise
// copy (starts, column indices); the column ends are the next starts.
struct NormalPattern {
  const int64_t *col_beg;
  const int32_t *col_ind;
  const int64_t *row_beg;
  const int32_t *row_col;
};

// Work of the normal equations of a matrix with `rows` rows and `cols`
// columns, given the histogram of its column lengths (hist, fill: rows + 1
// buckets, fill being overwritten when the pattern is given and the fill is
// recomputed from it) and the dense-column mode (1 the wider choice, 0 the
// tighter one): the cost of the best dense-column threshold. The barrier,
// which owns the estimate, installs it; while unset, barrier runs keep the
// primal. 0 or the estimator's failure.
extern int (*presolve_normal_work_hook)(Environment *env, int32_t rows, int32_t cols, const int32_t *hist,
                                        double *fill, const NormalPattern *pattern, int mode, double *cost);

// Sets pd->dual_mode to 1 (form the dual) or -1. The simplex methods form
// the dual of a working LP with at least 5000 non-empty rows and at most a
// quarter as many non-empty columns. Other methods form it when the
// estimated work of the dual's normal equations (A^T A) is clearly below
// that of the primal's (A A^T), never for a square problem or one with more
// than five times as many columns as rows. 0 or the estimator's failure.
int presolve_decide_dual(Environment *env, PresolveData *pd);

// Replaces the compacted working LP of lp's presolve record (ncols columns,
// nrows rows, objective sense objsense, +1 minimise, -1 maximise) by its dual
// and returns the dual's counts and sense in the same variables. The primal
// column names become the row names; the row names become the first column
// names, bound columns are named "z<j>" and "w<j>" by primal column j. The
// row-wise arrays are used as scratch. Prints "DUAL formed by presolve" on
// the results channel (parameter 1043 on). 0, 1001 or 1012.
int presolve_form_dual(Problem *lp, int32_t *ncols, int32_t *nrows, int32_t *objsense, TickCounter *ticks);
