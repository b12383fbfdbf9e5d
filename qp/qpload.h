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
