// Nearly parallel equality rows of the MIP presolve.
//
// Two equality rows u and w with the same number of entries that are
// multiples of each other except for one column on each side are combined:
// with K = -a_w / a_u over their shared columns, the row whose multiplier is
// the smaller in magnitude is replaced by (that row) + multiplier x (the
// other), in which every shared column cancels. What is left is an equality
// of two entries, the two unmatched columns, which the aggregator and the
// doubleton reductions can use. The system keeps the same feasible points
// (the other row stays), so no undo record is needed.
//
// Modes (hidden parameter 1094, PresolveData::parallel_pair_mode):
//  -1 restricted: runs only when the problem has indicator constraints, and
//     a row is a candidate only when exactly one of its columns occurs in no
//     other row; rows are grouped by a signature of their other columns;
//   1 general: every equality row of 3 or more entries (not holding every
//     column) is a candidate, grouped by entry count;
//   0 the driver does not call the module.
// Rows of one group are compared only with the rows that hold one of two of
// their columns (those of the shortest column lists): a row that misses both
// can never match.
//
// Caller: the MIP presolve driver, while its pass mask lets the step run and
// the mode is not 0.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;

// Combines every matching pair of equality rows of the record, then rebuilds
// the column-wise copy from the row-wise one and adds the number of
// combinations to coefs_changed. env may be null (the process-wide counter is
// charged then). 0, ZRVERR_NO_PROBLEM without a record, or ZRVERR_NO_MEMORY
// when the working arrays cannot be had (nothing changed then).
int prepair_parallel_rows(Environment *env, PresolveData *pd);

// Replaces row b by row b + x * row a and keeps of it only the column of a
// that is in no entry of b and the column of b that is in no entry of a
// (live columns only), in increasing column order; the right-hand side
// becomes rhs_b + x * rhs_a. count is a per-column scratch of zeros, zero
// again on return. The entry counts of the columns follow; the row is then
// refreshed (an empty row whose side holds is removed). The column-wise copy
// is left as it was: the caller rebuilds it.
void prepair_combine_rows(PresolveData *pd, int32_t a, int32_t b, int32_t *count, double x, TickCounter *ticks);

// Rebuilds the column-wise copy from the row-wise one without allocating:
// every live row compacted to its entries of live columns, the entry count of
// every column that is not removed recounted from the rows, the columns laid
// out back to back in row order (room = entries placed).
void prepair_columns_from_rows(PresolveData *pd, TickCounter *ticks);
