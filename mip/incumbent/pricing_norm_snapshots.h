// Pricing-norm snapshots: a copy of the steepest-edge norms a problem keeps
// with its basis, taken when the search packs a node or accepts an
// incumbent and put back when the node is resumed or the incumbent's basis
// is reinstalled, so that the simplex continues with warm norms.
//
// One record serves the node (its extension's norms) and the incumbent
// records. The dual part holds the dual norms of the basic variables keyed
// by basis head (j >= 0 is column j, a negative head is the slack of row
// -1 - head); the primal part holds the primal norms of the columns and of
// the row slacks. A record with dual_count > 0 holds both dual arrays, one
// with primal_count > 0 both primal arrays (the setters allocate them
// together).
//
// Packed form (little-endian, no alignment): int32 dual_count k, int32
// primal_count c, int32 rows_at_capture r, then when k > 0 the k norms
// (double) and the k heads (int32), then when c > 0 the c column norms and
// the r row norms (double). A missing record packs as three zero counts.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Environment;
struct Problem;

struct NormSnapshot {
  int32_t *dual_heads;       // basis head of each dual norm
  double *dual_norms;        // dual steepest-edge norms
  double *primal_col_norms;  // primal steepest-edge norms of the columns
  double *primal_row_norms;  // primal norms of the row slacks, rows_at_capture of them
  int32_t dual_count;        // number of dual norms
  int32_t primal_count;      // number of primal column norms
  int32_t rows_at_capture;   // row count of the problem when the primal norms were taken
};

// Lifetime. create gives a zeroed record (null when memory runs out); free
// accepts null and clears the pointer; copy is a deep copy (null for null
// or on failure, a half-built copy is freed); clear zeroes every field
// without freeing.
NormSnapshot *norms_snapshot_create();
void norms_snapshot_free(NormSnapshot **snapshot);
NormSnapshot *norms_snapshot_copy(const NormSnapshot *source, TickCounter *ticks);
void norms_snapshot_clear(NormSnapshot *snapshot);

// Setters: an array is reallocated only when its count changes, then the
// values are copied. 1001 when an allocation fails, with the arrays of that
// part freed and its counts set to 0.
int norms_snapshot_set_dual(NormSnapshot *snapshot, int32_t count, const double *norms, const int32_t *heads,
                            TickCounter *ticks);
int norms_snapshot_set_primal(NormSnapshot *snapshot, int32_t col_count, const double *col_norms, int32_t row_count,
                              const double *row_norms, TickCounter *ticks);

// Packed form (see above). pack returns the address behind the written
// bytes; unpack reads at the cursor and advances it, and returns null when
// both counts are 0 or less (the row norms are then not read) or, with
// status 1001, when memory runs out.
int64_t norms_snapshot_packed_size(const NormSnapshot *snapshot);
char *norms_snapshot_pack(const NormSnapshot *snapshot, char *dest, TickCounter *ticks);
NormSnapshot *norms_snapshot_unpack(const char **cursor, int *status, TickCounter *ticks);

// Removes rows first_row..last_row and columns first_col..last_col after
// they were deleted from the problem (a negative last index leaves that part
// alone; ranges are clipped to what the record holds). Dual entries of
// deleted rows or columns are dropped, the heads behind them renumbered
// down, order kept; the primal arrays close up.
void norms_snapshot_delete_ranges(NormSnapshot *snapshot, int32_t first_row, int32_t last_row, int32_t first_col,
                                  int32_t last_col, TickCounter *ticks);

// Replaces *snapshot by the problem's current norms: both kinds with force
// set, otherwise the dual norms when ZRV_PARAM_DPRIIND is 2 or 3 and the
// primal norms when ZRV_PARAM_PPRIIND is 2. Kinds the problem does not hold
// are not taken. Never fails visibly: without memory or norms *snapshot is
// left null.
void norms_snapshot_capture(Environment *env, Problem *lp, int force, NormSnapshot **snapshot);

// Installs *snapshot's norms into the problem; 0 when there is none. Dual
// norms go in only when the problem has at least dual_count rows and every
// head names one of its columns or rows; primal
// norms are padded with 1.0 for rows added since the capture (1001 and the
// snapshot freed when that growth fails) and go in when the problem has at
// least rows_at_capture rows. The first failing store's status is returned.
int norms_snapshot_restore(Environment *env, Problem *lp, NormSnapshot **snapshot);

// The incumbent records copy and free their snapshots through their hooks,
// and the acceptance captures the norms of the LP that found an incumbent
// (both kinds) through its hook; this fills those entries. It runs when the
// library loads, and again wherever the hooks were cleared.
void norms_install_incumbent_hooks();
