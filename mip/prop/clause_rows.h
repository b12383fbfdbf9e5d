// Clause rows and row ranges: what the propagation code reads from the solve
// record before propagation starts on a MIP.
//   - the clause pool: long rows saying only that one of their literals is
//     true, for propagation by watched literals (built once a clause pool
//     owner is present; without one, clause rows stay ordinary rows);
//   - the restricted column-major matrix: each column's entries in the rows
//     that stay ordinary rows (not clause rows moved to the pool, not
//     set-packing rows, which the clique table covers), for probing;
//   - the row ranges: per row the largest change one entry can make to the
//     row activity over the root bounds, so a row side is skipped in constant
//     time; and the same value for the objective.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;

// Clause classes of the row classification (classes 0, 1, 3, 4, 6, 7).
constexpr uint32_t PROP_CLAUSE_CLASS_MASK = 0xdb;
// A clause row of this many entries or more goes to the clause pool.
constexpr int64_t PROP_CLAUSE_MIN_LENGTH = 10;

// The row range of one row over the bounds: max |a_j| * (ub_j - lb_j),
// 1e20 as soon as a bound is at or beyond +/-1e20, at most 1e20; 0 when
// empty.
double prop_row_range(int64_t length, const int32_t *cols, const double *coefs, const double *lb,
                      const double *ub);

// Builds the three parts into the record (the old ones emptied first). 0 or
// 1001; on failure the part being built is freed and the parts not yet
// built stay empty.
int prop_build_row_nogoods(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control);
// Empties the row ranges, the clause pool, its row numbers and the
// restricted matrix.
void prop_clear_row_nogoods(Environment *env, MipSolveRecord *rec);
// 1 when a row of class cls (0..15) and length len stays an ordinary row:
// a class of 9 or more, or a clause class shorter than 10 entries.
int prop_row_stays_linear(int32_t cls, int64_t len);
