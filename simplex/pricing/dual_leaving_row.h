// Steps of the leaving-row choice that the full and the steepest-edge dual
// pricing share: dual superbasics first, plain scans over the eligible
// positions, and the phase-1 proposal of a column that a bound move repairs.
// Used by simplex/pricing/dual_full_pricing.cpp and simplex/pricing/dual_steepest_edge.cpp only.
#pragma once
#include "simplex/pricing/dual_pricing.h"

// First steps of a choice by either object: outputs cleared, a stale object
// recomputed (refresh), the column selector asked to restart in phase 2, a
// dual superbasic taken first. 1 when that made the choice, -1 when the
// object does not fit the problem (nothing chosen), 0 to go on.
template <class Object, class Refresh>
int leaving_row_begin(Object *obj, Problem *lp, const int32_t *marks, int32_t *row, int32_t *col, TickCounter *ticks,
                 double tol, Refresh refresh);

// The dual superbasic position to leave first, -1 when none: phase 1 the
// largest |x_i|, phase 2 the largest distance to the bound it must reach,
// above t and eligible (row mark 0); the first in list order among equals.
int32_t leaving_row_superbasic(const Problem *lp, const int32_t *marks, int32_t phase, double t, TickCounter *ticks);
// The eligible position with the smallest values[i] (divided by den[i] when
// den is given) strictly below limit; the lowest position among equals; -1
// when none.
int32_t leaving_row_scan(const double *values, const double *den, int32_t m, const int32_t *marks, double limit,
                    TickCounter *ticks);
// Phase-1 column proposal with the capped optimality tolerance c: the column
// and its value *v (-c when there is no column).
int32_t leaving_row_propose_column(Problem *lp, double c, double *v, TickCounter *ticks);
// How a phase-1 choice ends once the best row (best, with violation x
// against the limit a: a violated row has x < a) and a column proposal are
// known; writes the outputs and answers 1 when either is set.
int leaving_row_phase1_result(int32_t best, double x, double a, int32_t col, double v, double c, int32_t *row,
                         int32_t *col_out);

template <class Object, class Refresh>
int leaving_row_begin(Object *obj, Problem *lp, const int32_t *marks, int32_t *row, int32_t *col, TickCounter *ticks,
                 double tol, Refresh refresh) {
  *row = *col = -1;
  DualSimplexWork *dw = lp->dual_work;
  if (!obj || !dw || obj->m != lp->data->nrows) return -1;
  if (obj->stale) refresh(obj, lp, ticks);
  if (dw->phase != 1) dw->selector.mode = MINSEL_RESTART;
  *row = leaving_row_superbasic(lp, marks, dw->phase, tol, ticks);
  return *row >= 0 ? 1 : 0;
}
