// Changing one coefficient of the working problem in place.
//
// Reductions that rewrite rows coefficient by coefficient (coefficient
// tightening, lifting, subset rows) change an entry (row, col) from old to
// new. After the change:
//   - the column-wise copy holds new, or no entry for the row when new is 0
//     (later entries of the column's list move up; col_end and col_active of
//     the column drop by one);
//   - the row-wise copy holds new at the entry's position; an entry that
//     became 0 stays in the row list with value 0 until the row is compacted
//     (presolve_refresh_row), so a caller scanning the row keeps its
//     positions; row_active and row_int_count drop by one at once;
//   - the row's activity bounds and infinity counts are those of the new
//     coefficient (a change of sign moves the term to the other bounds);
//   - coefs_changed grows by one for a non-zero new value, and the row and
//     the column are marked changed in the work lists.
// The debug activity check may see a row with zero entries before it is
// compacted: callers compact before they hand the record on.
#pragma once
#include <cstdint>

#include "runtime/ticks.h"

struct PresolveData;

// The change with the entry's row-wise position pos (row_beg[row] <= pos <
// row_end[row], row_ind[pos] the column). Nothing happens when the value is
// the same.
void presolve_change_coefficient_at(PresolveData *pd, int32_t row, int64_t pos, TickCounter *ticks, double value);

// The change of (row, col) to value, from the value the row-wise copy
// holds; the entry is looked up in the row's list. 0, or -1 (nothing
// changed) when the row has no entry of the column.
int presolve_change_coefficient(PresolveData *pd, int32_t row, int32_t col, TickCounter *ticks, double value);

// Compacts row r after coefficient changes (presolve_refresh_row: entries
// of value 0 and of removed columns leave, counts and activity bounds are
// summed afresh). A row left without entries that its side satisfies is
// removed and counted in rows_removed.
void presolve_compact_changed_row(PresolveData *pd, int32_t row, TickCounter *ticks);
