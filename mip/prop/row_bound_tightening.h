// Column bounds implied by one <= row over the current bounds: conflict
// analysis and the cut kernel tighten their boxes with it. Works on arrays
// the caller owns, without allocation; see row_strengthening.h for the row
// and column conventions.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// For sum val[k] x_ind[k] <= b: with m the minimum activity over lb, ub (the
// call does nothing when a term of m is infinite) and the slack
// r = b - m + 10 t (t the environment's feasibility tolerance), every entry
// whose term can move by more than r gets the bound r allows, rounded inward
// with integrality tolerance t_int for integer columns. A bound is stored
// only when it tightens the old one by more than 1e-10 and lies within
// plus or minus 1e10. The minimum activity is not recomputed during the
// pass. *count (may be null) receives the number of bounds changed,
// changed_cols (may be null, room for n) their columns.
// Returns 0; ZRVERR_NULL_POINTER, ZRVERR_BAD_COUNT, ZRVERR_COL_INDEX or
// ZRVERR_NAN_ENTRY on bad arguments, nothing changed then.
int mippre_tighten_bounds_from_row(Environment *env, double *lb, double *ub, const char *ctype, int32_t n,
                                   const int32_t *ind, double t_int, double b, const double *val, int32_t *count,
                                   int32_t *changed_cols);
