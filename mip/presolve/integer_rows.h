// Reductions of the MIP presolve on rows over integer columns, in place on
// the presolve record (presolve/driver/presolve.h):
//
//   - coefficient reduction: in a one-sided row whose activity can exceed the
//     right-hand side by G, an integer column's coefficient larger than G in
//     magnitude becomes +-G, the right-hand side moving with it; the integer
//     points stay the same and the LP relaxation gets tighter
//     (mip_presolve_coef_reduce);
//   - an all-integer row is divided by the greatest common divisor of its
//     coefficients and its fractional right-hand side rounded to the inside;
//     an equality with a fractional right-hand side is infeasible
//     (mip_presolve_row_gcd);
//   - a row whose equal-coefficient integer columns lie in no other row is
//     solved greedily by cost and its columns fixed (mip_presolve_isolated_rows,
//     a dual reduction);
//   - a three-entry inequality that a binary y makes redundant at one value
//     and forcing at the other is replaced by one two-entry row per other
//     column, "x at its bound when y has the forcing value"
//     (mip_presolve_disaggregate).
//
// A coefficient is changed in both copies of the matrix. The column-wise
// entry is found by searching the column's slice while the column has at
// most 100 entries; the first longer column stops the column-wise updates for
// the rest of the call, which then ends by rebuilding the column-wise copy
// from the row-wise one (presolve_compact_matrix).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;
struct Problem;

// Longest column whose entries are updated by search.
constexpr int64_t kMipPresolveColumnSearchLimit = 100;

// Coefficient reduction over the rows of sense 'L' or 'G' (the round's row
// list when it is shorter than the rows). Excess threshold 100 times the
// feasibility tolerance; with the record's coefficient-reduction level 1 the
// excess must be integral. Counts two changes per coefficient whose bound
// moves the right-hand side, one otherwise. 0, or ZRVERR_NO_MEMORY when the
// rebuild of the column-wise copy could not be had (the presolve must end:
// the two copies differ).
int mip_presolve_coef_reduce(PresolveData *pd, TickCounter *ticks);

// Division by the gcd (when above 0.0099999999) and rounding of the
// right-hand side of rows whose active columns are all integer (the pass's
// row list when the lists are live). 0, ZRVERR_NO_MEMORY, or
// ZRVERR_PRESOLVE_INFEASIBLE for an equality row
// with a fractional right-hand side ("Integer infeasible equality row
// '%.255s'.\n" when messages are on and the row is the given problem's).
int mip_presolve_row_gcd(Environment *env, Problem *lp);

// Greedy fixing of isolated integer rows (dual: some optimum keeps the
// values). Columns with a restriction bit of the mask 0x36db6 or a
// quadratic objective term take no part: the greedy choice reads only the
// linear costs.
// 0, ZRVERR_NO_MEMORY or a status of the fixing services.
int mip_presolve_isolated_rows(Environment *env, Problem *lp);

// Disaggregation of switched three-entry rows into two-entry rows.
// 0, ZRVERR_NO_MEMORY, or a status of the row and matrix services.
int mip_presolve_disaggregate(Environment *env, PresolveData *pd);
