// Rows relaxed to binary knapsacks: a row side (or its negation) over the
// current column bounds implies
//
//   sum_k w_k l_k <= c,   w_k > 1e-10,
//
// with l_k a free binary column (bounds [0, 1]) or its complement 1 - x.
// Binaries fixed by their bounds and every other column move into c at the
// bound that minimises the row's activity, except a column x with a negative
// coefficient a and a variable upper bound x <= ub(x) z on a free binary z
// (the implication table's binary-link map): a x is replaced by a ub(x) z.
// Entries of one binary add up. The knapsack is then strengthened by
// mippre_tighten_row (mip/prop/row_strengthening.h), and a side whose
// weights exceed the capacity by less than ten times the feasibility
// tolerance is no knapsack (it can never be violated).
//
// The cover separators, clique cuts, cover probing and the root use it. Per
// row of the solve record's row copy a flag word in MipSolveRecord::row_flags
// records which sides are knapsacks of two items or more and, per side, the
// strengthening mode to use next time: the code mippre_tighten_row reported
// the last time, so that a side whose strengthening changed nothing (code 0
// = mode off) is never strengthened again. The level fields are read under
// the solve record's read lock and written under its write lock (a busy lock
// adds its wait to the environment's lock-wait total); worker copies merge
// them by the lower level (merge_row_flag). The knapsack bits are written
// once by the root classification, on the thread that solves the root.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;

// Bits of a row's flag word.
enum : int32_t {
  ROW_KNAPSACK_LE = 1 << 0,        // the <= side is a knapsack of at least two items
  ROW_KNAPSACK_GE = 1 << 1,        // the >= side likewise
  ROW_GUB_LE = 1 << 2,             // the <= side's knapsack has clique structure (GUB covers)
  ROW_GUB_GE = 1 << 3,             // the >= side's likewise
  ROW_KNAPSACK_LE_SMALL = 1 << 4,  // the <= knapsack has at most knapsack_mark_size items
  ROW_KNAPSACK_GE_SMALL = 1 << 5,
};
constexpr int32_t ROW_KNAPSACK_LE_LEVEL_SHIFT = 6;  // 3 bits: strengthening mode of the <= side
constexpr int32_t ROW_KNAPSACK_GE_LEVEL_SHIFT = 9;  // 3 bits: of the >= side
// Both levels at the usual mode (5, which acts as 3), no knapsack bit.
constexpr int32_t ROW_KNAPSACK_FLAGS_INITIAL = (5 << ROW_KNAPSACK_LE_LEVEL_SHIFT) | (5 << ROW_KNAPSACK_GE_LEVEL_SHIFT);

// What the relaxation knows of the columns. Column j < ncols has a type,
// every column met in a row has bounds (lb, ub indexed by column; columns
// from ncols on, such as row slacks, count as continuous). link: the binary
// z with z = 0 => x <= 0 per column below ncols, -1 for none; may be null.
struct KnapsackColumns {
  const int32_t *link;
  const char *ctype;
  const double *lb;
  const double *ub;
  int32_t ncols;
};

// The knapsack of a row side. items, weights and complemented are the
// caller's arrays of ncols entries each; count is -1 when the side gives no
// knapsack (then the arrays and the capacity say nothing).
struct RowKnapsack {
  int32_t count;
  int32_t *items;         // binary column of each item
  double *weights;        // > 1e-10
  int32_t *complemented;  // 1: the literal is 1 - column
  double capacity;
};

// A row given by its entries: sum val[k] x_ind[k] <= rhs (negate: the
// negated row, i.e. the >= side of sum val x >= rhs).
struct KnapsackRowSide {
  double rhs;
  int64_t count;
  const int32_t *ind;
  const double *val;
  bool negate;
  bool reject_cardinality;  // a purely binary side with equal weights that strengthening left alone gives none
};

// Relaxes one row side at strengthening mode level (0 to 5, handed to
// mippre_tighten_row as it is). work: ncols doubles, all zero, left all
// zero. Returns out->count; *reported (may be null) receives the code the
// strengthening reported, -1 when it did not run (no item, an infinite
// bound, level 0). Infinite bounds met make the side redundant (count -1,
// capacity infinite). Cannot fail; null arguments, a NaN coefficient or a
// negative column index give -1.
int32_t dom_row_knapsack(Environment *env, const KnapsackColumns *cols, const KnapsackRowSide *row, int32_t level,
                         double *work, RowKnapsack *out, int32_t *reported = nullptr);

// The same for row `row` of the record's row copy: side 'L' uses the level
// field of the <= side, any other character that of the >= side. For
// 0 <= row < the copy's row count (with flag words present) the level is
// read from the row's flag word and the reported code written back (unless
// the strengthening did not run), both atomically and without the record's
// lock; otherwise level 3 is used and nothing is written. Returns
// out->count.
int32_t dom_row_knapsack_flagged(Environment *env, MipSolveRecord *rec, const KnapsackColumns *cols, int32_t row,
                                 char side, const KnapsackRowSide *side_row, double *work, RowKnapsack *out);

// Replaces the record's flag words by one word per row of the problem, each
// ROW_KNAPSACK_FLAGS_INITIAL. 0, ZRVERR_NO_MEMORY (the record then holds no
// flag words) or ZRVERR_NULL_POINTER.
int dom_row_flags_init(Environment *env, const Problem *lp, MipSolveRecord *rec);

// Called for each row side the walk below finds a knapsack of two items or
// more on; the knapsack's arrays are the walk's and live until the next
// side. A non-zero return ends the walk with that status.
using RowKnapsackVisit = int (*)(void *context, int32_t row, char side, const RowKnapsack *knapsack);

// Relaxes both sides of every 'L', 'E' and 'G' row of the record's row copy
// (structural entries; right-hand sides, senses and types of the problem,
// the record's root bounds, the implication table's link map), cardinality
// sides rejected, each at the level of its flag word (the reported code
// written back), and hands every knapsack of two items or more to visit
// (side 'L' or 'G'). Ranged rows are left alone. The work arrays come from
// the control record's scratch pool (own ones when the control record is
// null or its pool does not fit). 0, ZRVERR_NO_MEMORY before any row is
// touched, ZRVERR_NULL_POINTER / ZRVERR_NO_PROBLEM, or visit's status.
int dom_visit_row_knapsacks(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control,
                            RowKnapsackVisit visit, void *context);

// Counts of the root classification.
struct KnapsackRowCounts {
  int64_t sides;        // row sides that are knapsacks of two items or more
  int64_t small;        // of them, those of at most knapsack_mark_size items
  int64_t small_items;  // items of the small ones
};

// The walk of dom_visit_row_knapsacks setting the knapsack and small bits
// of each side it finds. Its statuses; counts are zero on failure.
int dom_classify_rows(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control,
                      KnapsackRowCounts *counts);
