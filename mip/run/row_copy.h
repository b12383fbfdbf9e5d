// The MIP's row copy of the constraint matrix and of the objective, kept in
// the shared slots of the solve record, and the typed row slacks.
//
// Entry order of a row (readers rely on it): its binary columns by
// decreasing |value|, then its general-integer columns by decreasing |value|,
// then the rest; after the structural entries one slack entry for every row
// not of sense 'E' (column ncols + i, value +1 for 'L', -1 otherwise). The
// objective list is ordered the same way. Row slacks are columns numbered
// after the structural ones: entry ncols + i of the extended types and of the
// root bounds describes row i's slack.
//
// Slots: MIP_SLOT_ROW_BEGINS (row_begin), MIP_SLOT_ROW_ENDS (row_end),
// MIP_SLOT_ROW_FULL_ENDS (row_end_slack), MIP_SLOT_ROW_INDICES (row_cols),
// MIP_SLOT_ROW_VALUES (row_values), MIP_SLOT_ROW_NORMS (row_norm),
// MIP_SLOT_ROWWISE_A/B (obj_cols, obj_values), MIP_SLOT_ROWWISE_C/D
// (col_sos_begin, col_sos_list); the counts are fields of the record
// (rw_cols, rw_rows, rw_nnz, rw_entries, rw_obj_nnz, obj_offset).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct LpData;
struct MipSolveRecord;

// A reader's view of the record's row copy; every pointer null and the
// counts -1 (obj_nnz 0) when no copy exists.
struct MipRowCopy {
  const int64_t *row_begin;      // nrows + 1
  const int64_t *row_end;        // nrows: end of the structural entries
  const int64_t *row_end_slack;  // nrows: end including the slack entry
  const int32_t *row_cols;
  const double *row_values;
  const double *row_norm;        // Euclidean norm of the structural values
  const int32_t *obj_cols;
  const double *obj_values;      // c_j * sense (* column scale)
  const int64_t *col_sos_begin;  // ncols + 1; null without sets
  const int32_t *col_sos_list;
  int32_t ncols;
  int32_t nrows;
  int64_t nnz;
  int64_t nnz_slack;
  int32_t obj_nnz;
  double obj_offset;
};

// The view of the record's copy.
void mip_rowcopy_view(const MipSolveRecord *rec, MipRowCopy *view);

// Builds the copy of the problem into the record (any old copy released
// first, with the GUB links and link-marked row ranges, which refer to its
// entry order). 0, or 1001 with the record left without a copy.
int mip_rowcopy_build(Problem *lp, MipSolveRecord *rec, TickCounter *ticks);
// The entries of every row of the problem's matrix with room for a slack
// entry on every row not of sense 'E': *count (m, allocated here), the
// columns' ends in *col_end (the problem's matend, or *own_end allocated
// here), the structural entries and the entries with the slack entries.
// 0, or 1001 with nothing allocated. The caller frees *count and *own_end
// with mem_free.
int mip_rowcopy_count_rows(const LpData *d, int32_t **count, int64_t **own_end, const int64_t **col_end,
                           int64_t *structural, int64_t *with_slacks, TickCounter *ticks);
// Reorders count (column, value) entries in place: binaries first, then
// general integers, each block by decreasing |value|, then the rest.
void mip_rowcopy_order_entries(int64_t count, int32_t *cols, double *values, const char *types,
                               TickCounter *ticks);
// Drops the record's share of every array of the copy (or frees the owned
// ones); the counts become -1 (obj_nnz 0).
void mip_rowcopy_release(Environment *env, MipSolveRecord *rec);
// Releases the target's copy, then shares (mode bit 0 clear) or copies (bit
// 0 set) each part of the source's copy with the counts. 0 or 1001.
int mip_rowcopy_copy(Environment *env, MipSolveRecord *target, MipSolveRecord *source, int32_t mode,
                     TickCounter *ticks);
// Types every row slack ('C', 'B' or 'I') in the record's extended types and
// sets its root upper bound: 0 for an 'E' row or a slack already bounded by
// 0, 1e20 with an infinite contribution, else the largest slack over the
// root bounds, rounded down for an integral slack.
void mip_slack_classify(Problem *lp, MipSolveRecord *rec, TickCounter *ticks);
