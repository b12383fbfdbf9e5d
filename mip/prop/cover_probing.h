// Cover probing: fixings and bounds that follow from single knapsack rows.
//
// A row side relaxed to a binary knapsack (mip/prop/binary_row_knapsacks.h)
// says that the items switched on weigh at most the capacity b. So for any
// literal, if the items whose switching off implies it (through the clique
// table and the implication table) weigh more than b, not all of them can be
// on and the literal holds. For a general variable the implying items are
// ordered by the strength of the bound they imply: the first bound whose
// implying items weigh more than b holds, and the item at that position
// implies, when switched on, the next stronger bound (a new implication).
//
// An item counts at most once for a variable (its clique and implication
// steps share the item's marks), and an item's own weight counts for its
// off literal only: counting it twice, or for its on literal, would fix
// literals that the row does not force.
//
// Runs at the root right after probing when the probing level is not -1;
// its time goes to the caller's probing stopwatch.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CliqueTable;
struct ImplicationTable;
struct ColumnLattice;
struct MipSolveRecord;
struct MipControl;
struct Problem;
struct Stopwatch;

// Work of one pass, sized for N = columns + rows variables. The two sums and
// the two marks are zero between rows; the up-sum array is also the zeroed
// work array of the knapsack relaxation.
struct CoverProbeWork {
  int32_t size;
  void *block;
  int32_t *items;          // item columns
  int32_t *scratch[2];     // per item: variables marked up, marked down
  int32_t *touched_up;     // variables with a nonzero up-sum
  int32_t *touched_down;   // variables with a nonzero down-sum
  double *weights;
  double *keys;
  int32_t *complemented;   // 1: the item counts when its column is 0
  double *up_sum;          // weight of items whose switching off raises the variable
  double *down_sum;        // ... lowers it
  uint8_t *up_mark;
  uint8_t *down_mark;
  // Implied bounds found by the implication step: the item position, the
  // target (c + 1 a lower bound on variable c, -(c + 1) an upper bound) and
  // the bound.
  int64_t triple_capacity;
  int64_t triple_count;
  int32_t *triple_item;
  int32_t *triple_target;
  double *triple_value;
};

// What one row reads and changes. lower and upper (nvars entries, columns
// then row slacks) are changed in place. ctype: the ncols column types the
// knapsack relaxation reads; var_types: the nvars types of columns and row
// slacks that decide whether a variable is binary (null: no row slack is).
// cliques, impls and lattice may be null.
struct CoverProbeTables {
  const CliqueTable *cliques;
  ImplicationTable *impls;
  const ColumnLattice *lattice;
  int32_t nvars;
  int32_t ncols;
  const char *ctype;
  const char *var_types;
  double *lower;
  double *upper;
};

// The tables and bounds of the solve record's run: its clique and
// implication tables when they number the problem's columns, its lattice,
// types and root bounds. False when the record has no root bounds.
bool cprobe_tables_of(const Problem *lp, MipSolveRecord *rec, CoverProbeTables *t);

// One row: sum val x (sense 'L', 'G' or 'E') rhs over len entries; 'E' is
// processed as written, then negated. work may be null (one is made and
// freed for the call). Adds to *fixed and *tightened. 0, ZRVERR_NO_MEMORY or
// the status of a failing impl_add (bounds changed before stay).
int cprobe_row(Environment *env, const CoverProbeTables *t, double rhs, char sense, int64_t len, const int32_t *cols,
               const double *vals, CoverProbeWork *work, int64_t *fixed, int64_t *tightened);

// The pass over the rows of the solve record's row copy, shortest first,
// on the record's root bounds, then one propagation of the changes. mode
// (the probing level, 0 to 3) sets the work budget; control lends the
// propagation its queue (null: no propagation). clock: the probing
// stopwatch (may be null). 0, ZRVERR_NO_MEMORY, a row's status,
// ZRV_MIP_OPTIMAL / ZRV_MIP_INFEASIBLE when the propagation empties the box
// (with / without an incumbent). fixed and tightened may be null.
int cprobe_run(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control, int32_t mode,
               Stopwatch *clock, int64_t *fixed = nullptr, int64_t *tightened = nullptr);

// Work record life cycle: reserve makes room for nvars variables (nothing
// when it has enough; else the block is replaced and the sums and marks
// zeroed); 0 or ZRVERR_NO_MEMORY. add_triple appends one implied bound.
int cprobe_work_reserve(CoverProbeWork *work, int32_t nvars);
int cprobe_add_triple(CoverProbeWork *work, int32_t item, int32_t target, double value);
void cprobe_work_free(CoverProbeWork **work);

// v rounded up / down onto the column's lattice (step s > 0, offset o):
// ceil((v - o) / s - tol) s + o and floor((v - o) / s + tol) s + o. v is
// returned unchanged without a lattice, for a column it does not restrict,
// and for |v| >= 1e20.
double cprobe_round_up(const ColumnLattice *lattice, int32_t column, double v, double tol);
double cprobe_round_down(const ColumnLattice *lattice, int32_t column, double v, double tol);
