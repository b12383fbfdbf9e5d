// Bound propagation on a box of the MIP: a node before its LP, a dive of a
// heuristic, a probe or the root. The engine tightens the two bound arrays of
// a work record in place until nothing more follows or its work limit is
// reached, and reports a box that holds no feasible point.
//
// It reasons from every linear row (each side by the one-row rule of
// mip/prop/row_side_propagation.h), special ordered sets of type 1 and 2, indicator
// constraints and the objective cutoff, which it treats as one more row.
// It never propagates cliques or implications. GUB-link rows (marked by
// their row range) go to the link's own rule (mip/prop/gub_links.h).
// Quadratic constraints are left alone while their owner is not built (the
// work record then holds none).
//
// The clauses learned by the search act through the thread's conflict store
// (mip/prop/conflict_propagation.h): at entry the store queues the clauses
// watching every bound that moved since its last snapshot; after each round
// of rows the clauses propagate, and each literal they make true goes back
// to the rows as an ordinary bound change (counted, marked and logged);
// rows and clauses alternate until neither finds anything. At exit the
// store takes a snapshot of the box.
//
// Work stays small and deterministic: an item is never queued twice (marks),
// a row side leaves in constant time when its slack exceeds its range, a
// bound change below 1% of the column's range is applied but not re-queued,
// and a call stops at its work limit or tick budget.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PropWork;
struct MipSolveRecord;
struct MipControl;
struct ConflictStore;
struct ConflictPool;
struct ReducedCostRow;

// Kinds of a call.
enum PropType : int32_t {
  PROP_CLAUSES_ONLY = 0,   // stored clauses only (one clause phase), no rows
  PROP_FROM_LIST = 1,      // rows reached from the listed columns
  PROP_FROM_CHANGES = 2,   // the listed columns and every column off its global bound (or all rows)
  PROP_ALL_ROWS = 3,       // all rows, no work limit
};

// What a call reads of the run besides the work record: the active cutoff in
// the minimisation sense (1e75 none), the global bounds (columns first; may
// be null when no type-2 call needs them), the root reduced-cost row (null:
// none), the two arrays of the item queue (row_size entries each, at least
// prop_item_count of the work record), the thread's conflict store (null),
// the fixing buffer of GUB-link rows (null: none; ncols + 2 entries),
// hidden parameter 2123 and the feasibility tolerance. The clause phase runs
// only with a store, its pool and the two arrays of the column queue
// (col_size entries each, at least twice the columns), store and pool over
// the work record's columns; otherwise clauses are left alone.
struct PropRunView {
  double cutoff;
  const double *glob_lb;
  const double *glob_ub;
  const ReducedCostRow *rc_row;
  int32_t *row_items;
  int32_t *row_marks;
  int64_t row_size;
  ConflictStore *store;
  int32_t *fix_list;
  int32_t integer_fixing_gate;
  double tol;
  ConflictPool *pool;
  int32_t *col_items;
  int32_t *col_marks;
  int64_t col_size;
};

// Arguments of one call besides the run and the work record.
struct PropCallArgs {
  int32_t type;          // PropType
  int32_t quadratic;     // 1: quadratic constraints too (none are built: never examined)
  int32_t all_rows;      // type 2: 1 queues every row, 0 every column off its global bound
  int32_t indicators;    // 1: pre-queue indicator items of the listed columns
  int64_t tick_budget;   // 0 none; else no work limit, stop after 20 x budget units
  const int32_t *cols;   // columns whose bounds the caller just changed
  const char *dirs;      // per listed column 'U' (lower raised) or other (upper lowered); null: see below
  int32_t count;         // listed columns; without dirs only columns fixed at 0 count, as lower changes
  int32_t *lower_changed;  // per column, set to 1 where the engine raised a lower bound (may be null)
  int32_t *upper_changed;  // per column, set to 1 where it lowered an upper bound (may be null)
};

// What a call reports besides its result.
struct PropCallResult {
  int64_t tightened;   // bound changes (reset at entry)
  int32_t changed;     // a round of row propagation tightened a bound
  double obj_bound;    // 1e75 for an empty box, else the objective bound (-1e20 unknown)
};

// The engine on an explicit run view. Returns 1 when the box is empty, else
// 0 (also when it stopped early: work limit, tick budget or a termination
// request). Bounds changed before an empty verdict stay changed.
int prop_propagate_view(Environment *env, const PropRunView *run, PropWork *work, const PropCallArgs *args,
                        PropCallResult *result);

// The engine on the run of a solve record and a control record: the cutoff
// comes from the incumbent, the queue arrays from the control record, the
// global bounds and the reduced-cost row from the solve record. Without
// usable queue arrays nothing is propagated (result 0, objective bound still
// computed).
int prop_propagate(Environment *env, MipSolveRecord *solve, MipControl *control, PropWork *work, int32_t type,
                   int32_t quadratic, int32_t all_rows, int32_t indicators, int64_t tick_budget, const int32_t *cols,
                   const char *dirs, int32_t count, int32_t *lower_changed, int32_t *upper_changed,
                   int64_t *tightened, int32_t *changed, double *obj_bound);

// The objective bound of the work record's box: the larger of the minimum of
// the linear objective plus its constant and the reduced-cost row's minimum
// plus its constant, each -1e20 with an infinite contribution (the linear
// part also with a quadratic objective, where its minimum bounds nothing).
double prop_objective_bound(const PropWork *work, const ReducedCostRow *rc_row, TickCounter *ticks);

// The fixing buffer of GUB-link rows on the control record: a grow-only
// array of at least ncols + 2 entries (a link over k binaries reports up to
// k + 2 fixings). Null without memory.
int32_t *prop_fix_buffer(MipControl *control, int32_t ncols);
