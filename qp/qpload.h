// Loading and releasing the quadratic objective of a problem (Problem::qp).
//
// Q is the symmetric matrix of the term x'Qx / 2 of the objective. It is held
// by columns with both triangles stored, free slots allowed between columns
// (model/qpdata.h), or as a diagonal alone when it has no off-diagonal entry.
// Every load takes the caller's values in user units (the problem's own, not
// scaled): a scaled problem stores Q(i,j) / (s_i s_j) and does so itself.
// Every load replaces the problem's quadratic objective as a whole: the old
// one is released first (entries of it still pending in the change cache are
// dropped with it), so a failed load leaves the problem without Q.
//
// Statuses: 0, or the status of the failure; a negative status was printed
// already (data check 1201, 1222, 1225-1228, 1233; -5012 "Q in objective is
// not symmetric"); 9021 when the entry capacity is 0; 1001 without memory.
#pragma once
#include <cstdint>

#include "model/qpdata.h"

struct Environment;
struct Problem;

// Replaces Q by the matrix given by columns over the problem's current
// columns: column j holds qcnt[j] entries from qbeg[j] on, row indices in
// qind and values in qval; both triangles, every off-diagonal entry with
// its mirror of the same value. Zero values are dropped; duplicates, NaN and
// unequal mirrors fail the symmetry check. The arrays stay the caller's.
// When every non-empty column holds only its diagonal entry Q is separable.
int qp_copy_quad(Environment *env, Problem *lp, const int64_t *qbeg, const int32_t *qcnt, const int32_t *qind,
                 const double *qval);
// The same with the checks of the exported entry first: the environment,
// a valid problem (1009), not a fixed problem (1023), all four arrays given
// (1004). The file readers load through this one.
int qp_copy_quad_safe(Environment *env, Problem *lp, const int64_t *qbeg, const int32_t *qcnt, const int32_t *qind,
                      const double *qval);
// Replaces Q by diag(diag[0..n-1]) over the n columns of the problem.
int qp_copy_qpsep(Environment *env, Problem *lp, const double *diag);
// Installs an empty Q (a problem without quadratic terms that still counts
// as a QP), replacing any Q the problem had.
int qp_create_empty(Environment *env, Problem *lp);
// Gives target a copy of the Q of source (in source's column numbering,
// which target shares). Nothing is done when source has no Q.
int qp_data_copy(Environment *env, Problem *target, const Problem *source);
// Releases the whole quadratic objective of the problem (entries of it still
// pending in the change cache are dropped). Nothing without Q.
void qp_data_free(Environment *env, Problem *lp);
// Releases what was derived from Q (its factors, the KKT problem), keeps Q.
void qp_release_factors(Problem *lp, TickCounter *ticks);

// Raises the column capacity of Q to cols and its entry capacity to nz
// (kept when larger already). 1001 without memory (arrays resized so far keep
// their new size). Nothing without Q.
int qp_reserve(Problem *lp, int32_t cols, int64_t nz);

// ---------------------------------------------------------------------------
// For the quadratic objective's own files (queries, changes, scaling).

// What the owner's record keeps beside Problem::qp: the column capacity of
// the per-column arrays of Q, the columns Q spans, and whether the stored
// values are divided by the problem's column factors.
struct QpOwner {
  int32_t colcap;
  int32_t ncols;
  int32_t scaled;
};
// The owner's record data of the problem, null without Q.
QpOwner *qp_owner(const Problem *lp);
// Per-column arrays of Q large enough for the problem's columns, its range
// columns and its column capacity; positions from the column count up to the
// structural column count get no quadratic terms. 1001 without memory.
int qp_fit_columns(Problem *lp);
// The fields derived from the arrays of Q over its n columns (counts, list,
// positions, diagonal) computed anew; a column form holding only diagonal
// entries turns separable when may_turn_separable is set.
void qmatrix_rebuild_index(QMatrix *q, int32_t n, int32_t capacity, bool may_turn_separable, TickCounter *ticks);
// Puts column j into the ascending list of quadratic columns.
void qcols_insert(QMatrix *q, int32_t j, TickCounter *ticks);
// Takes column j out of the list.
void qcols_remove(QMatrix *q, int32_t j, TickCounter *ticks);
// The problem type after Q came or went (the continuous and MIP types with
// and without Q; other types are left as they are).
void qp_update_problem_type(Problem *lp);
// Q turned into column form with one free slot per column beyond its
// entries and `extra` more slots at the end. 1001 without memory, Q unchanged.
// The work is charged to `ticks`, the calling environment's counter.
int qp_make_general(Problem *lp, int64_t extra, TickCounter *ticks);
