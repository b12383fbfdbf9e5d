// Ordered partition rows. A set-partitioning row (sense 'E', right-hand
// side 1, more than 9 entries, all on binary columns with coefficient 1)
// whose columns form a chain, each column sharing exactly one other row
// with each of its neighbours in the chain and none with the other columns
// of the row, behaves like a type-1 ordered set in chain order. At root
// set-up mip_order_partition_rows finds these rows, rewrites each one's
// column indices in the solve record's row copy in chain order and records,
// per column, the row that orders it (the last one found) in the record's
// shared integer-array slot (-1: none). When the variable selection picks a
// column that has an ordering row it hands the branching to
// branch_ordered_partition_row, which splits the row's free columns into an
// earlier and a later half.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BranchChildRecord;
struct MipSolveRecord;
struct Problem;

// Clears the record's per-column slot, finds and orders the rows of the
// problem (the problem of the record's row copy) and publishes the
// per-column array when at least one row was ordered. 0, or 1001 with the
// slot empty (rows ordered already stay ordered).
int mip_order_partition_rows(Environment *env, Problem *lp, MipSolveRecord *rec);

// The record's per-column ordering rows (n entries), or null when no row
// was ordered.
const int32_t *mip_partition_row_of_columns(const MipSolveRecord *rec);

// Branches on ordering row q of the selected column j (lp: the node
// problem, its current bounds; x: the node solution, unused here).
//   - When the row's last column in chain order is a general integer ('I'
//     in the record's column types) with at least two integer values
//     between its bounds: a plain dichotomy on that column at
//     t = min(max(floor(x_p + 1e-10), l'), u' - 1) + 0.5 (first 'D', second
//     'U', both with the estimate).
//   - Otherwise: first gets kind 'L', second kind 'R' (column j, set index
//     -1, the branching value and the estimate); of the row's free columns
//     in chain order, the first (count + 1) / 2 get upper bound 0 in the
//     second record and the rest in the first: the first child keeps the
//     earlier half of the chain open, the second the later half.
// *branched is 1 when the records were filled; 0 leaves the caller's
// branching to build (also on a failure, whose status is returned).
int branch_ordered_partition_row(Environment *env, Problem *lp, MipSolveRecord *rec, const double *x,
                                 BranchChildRecord *first, int64_t first_seq, double estimate, double value,
                                 BranchChildRecord *second, int64_t second_seq, int32_t q, int32_t j,
                                 int32_t *branched);
