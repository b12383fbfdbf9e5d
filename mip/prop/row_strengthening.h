// Strengthening of one <= row over given column bounds and types, in place:
// the row is replaced by one that admits the same integer points of the box
// and whose LP relaxation is no larger. Presolve reductions, dominance,
// aggregation, the cut generators, conflict analysis and the tightened-row
// separator strengthen their rows with it; none of it touches a problem,
// everything works on arrays the caller owns, without allocation.
//
// A row is a count n, column indices, coefficients and a right-hand side b,
// always in the <= sense (callers negate a >= row). An optional parallel
// array of 32-bit values moves with the entries whenever entries are dropped
// or compacted. Column data is indexed by column: types ('B', 'I' and 'N'
// are integer, the other types continuous), lower and upper bounds (bounds
// at or beyond 1e20 in magnitude are infinite). The integer columns' bounds
// are taken to be integral, each column appears at most once in a row, and
// every index lies within the column arrays (the calls cannot see their
// length).
#pragma once
#include <cstdint>

#include "runtime/core.h"

// What mippre_tighten_row did to the row, in increasing order.
enum RowStrengthenCode : int32_t {
  ROW_STRENGTHEN_UNCHANGED = 0,
  ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED = 1,  // empty row 0 <= 0, or one-column row rounded
  ROW_STRENGTHEN_CHANGED = 2,
  ROW_STRENGTHEN_ROUNDED = 3,  // changed, the all-integer rounding among the changes
  ROW_STRENGTHEN_LIFTED = 4,   // the final lifting changed the row
};

// How far mippre_tighten_row goes.
enum RowStrengthenMode : int32_t {
  ROW_STRENGTHEN_OFF = 0,
  ROW_STRENGTHEN_REDUNDANCY = 1,  // fixed columns, redundancy and one-column rows only
  ROW_STRENGTHEN_LOOP = 2,        // adds the strengthening loop
  ROW_STRENGTHEN_ROUNDING = 3,    // adds the all-integer rounding to the loop: the usual mode
  ROW_STRENGTHEN_LIFTING = 4,     // 3, then the row lifted against itself by sub-MIPs
  ROW_STRENGTHEN_USUAL = 5,       // acts as 3
};

// Strengthens sum val[k] x_ind[k] <= *b in place. Fixed columns leave the
// row, a row that its maximum activity satisfies becomes 0 <= 0, a row of
// one integer column gets its right-hand side rounded. From mode 2 on, at
// most 20 rounds of coefficient rewrites follow (two-valued rewrite,
// reduction against the maximum activity, raise against the minimum, cover
// form, uniform decrease, and for all-integer rows the rounding of
// integer_row_rounding.h from mode 3 and of the right-hand side to the
// coefficients' divisor). Nothing is done in mode 0 or when the hidden
// parameter of row strengthening is 0. The feasibility tolerance is the
// environment's (env may be null: defaults). code (may be null) receives a
// RowStrengthenCode; removing fixed columns alone reports a change.
// Work is charged to the environment's tick counter. In mode 4 a row that
// went through the loop is then lifted against itself
// (cut_lifting_submip.h): that step alone allocates and solves sub-MIPs
// (none without an environment); a failure of it returns its status with
// the row as the loop left it.
// Returns 0; on bad arguments (ZRVERR_NULL_POINTER, ZRVERR_BAD_COUNT,
// ZRVERR_BAD_ARGUMENT for a mode outside 0..5, ZRVERR_COL_INDEX,
// ZRVERR_NAN_ENTRY) the row is left as it was and the code is 0.
int mippre_tighten_row(Environment *env, const char *ctype, const double *lb, const double *ub, int32_t mode,
                       int32_t *n, double *b, int32_t *ind, double *val, int32_t *extra, int32_t *code);
