// The aggregator of LP and MIP presolve: eliminates columns of the working
// problem by substituting them out through a row. The row is solved for the
// column, the column is replaced by that expression in every other row and in
// the objective, and the row and the column leave the problem; an undo record
// (kinds 15 to 18 and 27, or a light record in MIP mode) lets postsolve
// recover the column's value, the row's dual and the basis.
//
// One call, agg_aggregate, runs a row phase over equality rows (free columns,
// doubleton equations, single-signed implied-free columns) and a column phase
// over implied-free columns with at most three entries, each repeated until a
// pass finds nothing. Callers: the LP presolve driver (presolve_lp), later the
// MIP and QP presolves.
//
// Storage. While the aggregator runs, rows and columns are vectors in their
// entry arrays with reserved room (slots): a row that grows uses its spare
// slots, then borrows spare room from the vector stored before it, and only
// then moves to the end of the array, which doubles when it has to grow. Rows
// stay sorted by column index and hold live entries only; column lists keep
// dead entries (row index -1) in their slots until the matrix is compacted at
// the end of the call, and col_active counts them.
#pragma once
#include <cstdint>

#include "presolve/driver/presolve.h"

// One orientation of the working matrix as the aggregator stores it.
struct AggStore {
  int32_t n = 0;              // vectors
  int64_t *beg = nullptr;     // start of each vector (the record's row_beg / col_beg)
  int32_t *count = nullptr;   // entries of each vector (row_active / col_active)
  int32_t **ind = nullptr;    // address of the record's index array (may be reallocated)
  double **val = nullptr;     // address of the record's value array
  int64_t *slots = nullptr;   // positions reserved from beg; 0: the vector is not live
  int32_t *prev = nullptr;    // neighbours in storage order (may point at dead vectors)
  int32_t *next = nullptr;
  int32_t last = -1;          // last live vector in storage order, -1 when none
  int64_t size = 0;           // length of the index and value arrays
};

// Work record of one aggregator call.
struct AggWork {
  AggStore rows;
  AggStore cols;
  int32_t *pos_count = nullptr;   // per row: entries with a positive coefficient
  int32_t *neg_count = nullptr;   // per row: entries with a coefficient not positive
  int32_t *free_count = nullptr;  // per row: entries of free columns
  int32_t *merge_idx = nullptr;   // per column: scratch of a row merge; bucket in the column phase
  double *merge_val = nullptr;
  int32_t *row_dirty = nullptr;   // per row: counts and activity bounds must be recomputed
  int32_t *order = nullptr;       // columns + 2: bucket counters, ordered column list
  int32_t *cand_rows = nullptr;   // rows + 2: candidate rows of the row phase
  int32_t *merge_count = nullptr; // per row: merges of other rows into it
  int32_t *imply_rows = nullptr;  // per row: rows implying a column's bounds (column phase)
};

// The aggregator: 0, 1001 (memory), 1012 (an entry array would pass the
// largest 64-bit size) or the status of the progress report. allow_inequality
// lets the column phase substitute through inequality rows (the column then
// stands for the row's slack).
int agg_aggregate(Environment *env, Problem *lp, Stopwatch *progress, int allow_inequality);

// ---------------------------------------------------------------------------
// Storage and substitution (presolve/aggregator/aggregator_storage.cpp).

// Prepares one orientation: squeezes each live vector to the entries whose
// partner has a positive count (end[] follows), gives every live vector the
// room up to the next live vector's start, links the vectors in storage order.
void agg_build_storage_links(AggStore *s, const int32_t *partner_count, int64_t *end, TickCounter *ticks);
// Releases vector i: its slots go to the live vector before it.
void agg_unlink_vector(AggStore *s, int32_t i, TickCounter *ticks);
// First position in [lo, hi] whose index is not below key; hi + 1 when none.
int64_t agg_find_pos(int64_t lo, int64_t hi, int32_t key, const int32_t *ind, TickCounter *ticks);
// Takes spare room of the vector stored before i so that i holds `needed`
// slots: 1 when done, 0 when the room does not suffice.
int agg_borrow_space(AggStore *s, int32_t i, int64_t needed, TickCounter *ticks);
// Moves vector i behind the last vector (growing the arrays when needed) so
// that it holds at least `needed` slots: 0, 1001 or 1012.
int agg_move_to_end(AggStore *s, int32_t i, int64_t needed, TickCounter *ticks);
// 1 when a merged coefficient counts as zero.
int agg_cancels(double old_value, double new_value);
// Ensures vector i has room for `needed` entries: its own slots, borrowed
// room, or a move to the end. 0, 1001 or 1012.
int agg_reserve(AggStore *s, int32_t i, int64_t needed, TickCounter *ticks);
// In column h's list the entry of pivot row r is marked dead and the entry of
// row x set to v (a new slot when is_new; -1 as row index when |v| <= 1e-13).
int agg_set_col_entry(AggWork *w, int32_t x, int is_new, int32_t h, int32_t r, double v, TickCounter *ticks);
// Substitutes column j out through pivot row r (coefficient a): objective,
// every other row of j, the column lists; row r and (for an equality row)
// column j leave the problem. 0, 1001 or 1012.
int agg_substitute(Environment *env, PresolveData *pd, AggWork *w, int32_t r, int32_t j, double a,
                   TickCounter *ticks);
// Recomputes a row's sign and free counts and its four activity fields, with
// every finite product rounded outward.
void agg_row_activity(PresolveData *pd, AggWork *w, int32_t r, TickCounter *ticks);
