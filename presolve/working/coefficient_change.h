// One matrix coefficient of the working problem changed in place, for the
// reductions that strengthen single entries of a row.
//
// Contract of presolve_change_coefficient(pd, row, col, ticks, old_value,
// new_value): the entry (row, col), whose current value is old_value, takes
// new_value in
//   - the column-wise copy: the row's entry in the column's slice gets the
//     new value; a new value of 0 deletes the entry (the later entries of the
//     slice move up by one, col_end drops by one and so does col_active of a
//     kept column);
//   - the row's activity bounds and their infinity counts: the old term is
//     taken out and the new one put in, for either sign of both values;
//   - coefs_changed, which grows by 1;
//   - the work lists: the row and the column are marked changed.
// The row-wise copy is the caller's: it writes the new value into the row's
// entry itself (and, for a new value of 0, compacts the row later, e.g. by
// presolve_refresh_row, which also sets row_active and row_int_count).
// Nothing happens when the column holds no entry of the row; equal values
// change nothing either. The column's slice is searched, so one call costs
// the column's stored length.
#pragma once
#include <cstdint>

#include "runtime/ticks.h"

struct PresolveData;

void presolve_change_coefficient(PresolveData *pd, int32_t row, int32_t col, TickCounter *ticks, double old_value,
                                 double new_value);
