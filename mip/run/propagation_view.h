// The problem as bound propagation sees it: one work record of views into
// the problem, the solve record and its shared slots, filled by
// mipdata_propagator_init for each propagation, probing trial or dive. The
// record owns nothing; only the two bound arrays it points at are written,
// and those belong to the caller.
//
// Data whose owner is not built yet (quadratic constraint records, cone
// data) are absent: counts 0, pointers null. The indicator items are the
// entries of the problem's single-column indicator table once the search
// has given it its incidence lists.
#pragma once
#include <cstdint>

struct Problem;
struct MipSolveRecord;
struct MipControl;
struct ConflictStore;
struct ConflictPool;
struct IncumbentState;
struct CliqueTable;
struct ColumnLattice;
struct BoundChangeLog;

struct PropWork {
  int32_t row_count;
  int32_t col_count;
  // Column-major matrix of the problem.
  const int64_t *col_begin;
  const int64_t *col_end;
  const int32_t *col_rows;
  const double *col_values;
  // Row-major matrix (the solve record's row-wise form).
  const int64_t *row_begin;
  const int64_t *row_end;
  const int32_t *row_cols;
  const double *row_values;
  // Restricted column-major matrix without the long clause rows; no_rows is
  // 1 when it exists and holds no entry.
  const int64_t *rcol_begin;
  const int32_t *rcol_rows;
  const double *rcol_values;
  int32_t no_rows;
  // Clause rows: the run's conflict store mirroring them, their pool and the
  // row number of each clause (all three or none).
  ConflictStore *conflicts;
  ConflictPool *conflict_pool;
  const int32_t *conflict_rows;
  const void *gub_links;
  const int32_t *row_class_a;
  const int32_t *row_class_b;
  // Special ordered sets of the problem, and per column the sets it is in.
  int32_t sos_count;
  const int64_t *sos_begin;
  const int32_t *sos_cols;
  const char *sos_types;
  const int64_t *col_sos_begin;  // per column, start of its list of sets (ncols + 1)
  const int32_t *col_sos_list;
  // Indicator constraints: per entry the bounded column, the binary, sense
  // and right-hand side, the state (>= 0: on when the binary is 1) and the
  // retired flags (or null); per column the entries it is the binary of
  // (col_ind) and the entries it is bounded by (col_xind), ncols + 1 begins.
  int32_t ind_count;
  const int32_t *ind_col;
  const int32_t *ind_binary;
  const char *ind_sense;
  const double *ind_rhs;
  const int32_t *ind_active;
  const int32_t *ind_disabled;
  const int32_t *col_ind_begin;
  const int32_t *col_ind_list;
  const int32_t *col_xind_begin;
  const int32_t *col_xind_list;
  const char *row_senses;  // the caller's senses
  const double *row_rhs;
  const void *quad;  // separable quadratic constraints
  int32_t quad_count;  // Q: quadratic constraints with a queue item
  const void *cone;
  const double *obj;
  double obj_sense;
  double obj_offset;  // objective constant in minimisation form
  // Sparse objective in minimisation form (the row copy's order) and its
  // row range.
  const int32_t *obj_cols;
  const double *obj_values;
  int64_t obj_nnz;
  double obj_range;
  // Quadratic objective: diagonal per column, the columns with a term.
  const double *qobj_diag;
  int32_t qobj_count;
  int32_t qobj_separable;  // 1 also without a quadratic objective
  const int32_t *qobj_cols;
  const char *col_types;   // the problem's column types
  const char *branch_types;  // the search's column types
  const char *var_types;   // columns, then 'C' for every row slack
  const ColumnLattice *lattice;  // step and offset per column
  // Row ranges: the marked ranges when present, else the plain ones.
  const double *row_ranges;
  const double *row_ranges_plain;
  // The bound arrays propagation tightens in place (columns, then row
  // slacks), the caller's.
  double *lower;
  double *upper;
  IncumbentState *incumbent;
  CliqueTable *cliques;
  const void *impls;
  // Fixings a GUB-link row reports; set by the propagation engine for the
  // length of a call (room for ncols + 2 entries).
  int32_t *gub_fix_list;
  // The log of bound changes and their reasons while a caller keeps one
  // (mip/prop/propagator_table.h), and the reason of the change being made: the
  // propagator running and its item.
  BoundChangeLog *changes;
  int32_t reason_propagator;
  int32_t reason_index;
};

// Fills work from the problem, the solve record and the control record (or
// none); lower and upper become the work record's bound arrays.
void mipdata_propagator_init(PropWork *work, const Problem *lp, const MipSolveRecord *rec, const MipControl *control,
                             double *lower, double *upper, const char *senses);
