// The Cholesky factor of sense·Q on the quadratic columns, the two convexity
// tests that read it, and the certificate of indefiniteness.
//
// Three numberings meet here: a column of the problem (0 .. columns-1); a
// position in the ascending list of quadratic columns (QMatrix::qpos_col, its
// inverse QMatrix::col_qpos, -1 for a column without quadratic entries); and
// a factor position (0 .. dim-1). Column c at list position p = col_qpos[c]
// has factor position inv_perm[p]; factor position k belongs to column
// qpos_col[perm[k]].
//
// The factor is built on demand and never kept up to date: every change of Q
// releases it (QP_EVENTS_FREE_FACTORS), and the next user factors again.
#pragma once
#include <cstdint>

#include "model/qpdata.h"

struct Environment;
struct Problem;
struct CholeskyFactor;

// Tolerances of the convexity verdicts.
constexpr double QP_CONVEX_TOL_STRICT = 1e-10;
constexpr double QP_CONVEX_TOL_LOOSE = 1e-6;
// Entries of the scaled factor L·sqrt(D) at or below this magnitude are not
// counted.
constexpr double QP_FACTOR_COUNT_TOL = 1e-13;

struct QpFactor {
  CholeskyFactor *factor;  // the factor of sense·Q on the quadratic columns (owned)
  int32_t dim;             // quadratic columns at the time of factorization
  int64_t factor_nnz;      // significant entries of L·sqrt(D), pivots included
  int32_t *col_counts;     // per list position: significant entries of L·sqrt(D) in its row
  int32_t *perm;           // factor position -> list position
  int32_t *inv_perm;       // list position -> factor position
  double *aux_values;      // dim values, zero (permuted with perm at every factorization)
};

// Replaces the QpFactor of qp by a new factor of sense·Q (sense +1 for
// minimization, -1 for maximization) on the quadratic columns. 0, 1001, an
// engine stop (11, 13, 25) or another status of the engine; on every failure
// qp is left without a QpFactor. ZRV_PARAM_MEMORYEMPHASIS reads 0 during the
// call (the factor is kept in memory); the user's value is never changed.
int qp_factor_q(Environment *env, QpData *qp, int32_t sense);
// The threads a numeric factorization of a quadratic matrix may use: the
// barrier's thread count while a team runs (bounded by its idle members),
// one outside a team.
int qp_factor_threads(Environment *env);
// Releases the factor record and clears the pointer; nothing for null.
void qp_factor_free(QpFactor **pf, TickCounter *ticks);

// The convexity tests, 1 (convex) or 0. strict selects the tolerance 1e-10,
// else 1e-6. A verdict of convex for a Q that is not diagonal needs a factor:
// without one (or with a factor record whose factorization is missing) both
// answer 0, so callers factor first.
//
// qp_diag_convex_test: the diagonal signs, then for a non-diagonal Q the
// factor's pivots (strict: smallest pivot >= -1e-10, or every pivot >=
// -1e-10 (|sense·Q_jj| + 1) with Q_jj the diagonal entry of its column, so
// that the rounding left by a singular semidefinite Q of large entries is
// not taken for a downward curve; loose: no pivot the engine counted
// negative).
int qp_diag_convex_test(Problem *lp, int strict, TickCounter *ticks);
// qp_convex_necessary_test: the diagonal signs, every 2x2 principal minor that
// has a stored entry (Q_ii Q_jj - Q_ij^2 >= -tol (Q_ii Q_jj + 1)), then the
// factor as above.
int qp_convex_necessary_test(Problem *lp, int strict, TickCounter *ticks);

// Fills x (one value per column) with a unit vector along which sense·Q
// curves downwards: x'(sense·Q)x < 0. 0, 5014 when the tests find Q convex
// (x all zero), 1001, or a failure of the factorization other than 5002.
// Runs as the single task of a team run when the environment runs none, so
// that the factorization may use that team.
int qp_indef_certificate(Environment *env, Problem *lp, double *x);
