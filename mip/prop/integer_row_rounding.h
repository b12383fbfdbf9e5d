// Rounding of a <= row whose columns are all integer: the row is scaled by a
// small multiplier and its coefficients and right-hand side are rounded to
// integers (or to halves) so that no integer point of the box is lost and
// the LP relaxation only shrinks. The rounding step of row strengthening
// (row_strengthening.h); callers may run it on their own all-integer rows.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Rounds the row sum val[k] x_ind[k] <= *b in place (no allocation). t is
// the feasibility tolerance. Multipliers 1, 1/2 .. 1/5 and the ones derived
// from the fractional part of the right-hand side (at most 20 times a base)
// are tried in ascending order on the current row; a multiplier is taken
// when it rounds some coefficient, its rounding up stays below one unit of
// the right-hand side, and its rounding down stays below the right-hand
// side's fractional part. A pass with halves follows. Only binary columns
// may take fractional products; every other column's product must be
// integral. Coefficients rounded to zero leave the row, the parallel array
// extra (may be null) moving with the entries. *changed is 1 when the row
// changed, else 0. Rows of fewer than two entries are left.
// Returns 0; ZRVERR_NULL_POINTER, ZRVERR_BAD_COUNT, ZRVERR_COL_INDEX or
// ZRVERR_NAN_ENTRY on bad arguments, and ZRVERR_BAD_ARGUMENT when a column
// of the row is not integer; the row is unchanged then.
int mippre_round_introw(double t, int32_t *n, double *b, int32_t *ind, double *val, int32_t *extra, const char *ctype,
                        int32_t *changed, TickCounter *ticks);
