// The augmented-system factor: a sparse symmetric indefinite L·D·L' in
// supernodal form, of the augmented matrix K = [-sQ + Dc, A'; A, Dr] of the
// augmented-system barrier (kind 'b', order n + m, columns first) or of the
// quadratic objective Q alone (kind 'q', indexed by Q position).
// The record holds the ordering (augsys_order*), the symbolic part
// (augsys_symbolic) and, with solver_kind 0, its own numeric factor: dense
// supernode blocks with threshold 1x1/2x2 pivots and delays to the parent
// (augsys_factor_numeric), solves and preconditioned-CG refinement. With
// solver_kind 1 the numeric factor lives in an IndefSolver reached through the
// link (augsys_indef_*).
// Callers: the augmented-system barrier loop (records, steps, link) and, for
// the factor of Q, presolve and the QP code (augsys_qfactor_*).
// Files: augmented_factor_record.cpp (creation, release, Q factor entries),
// augmented_factor_ordering.cpp (orderings, symbolic analysis, statistics),
// augmented_factor_numeric.cpp (own back end: factorization, inertia, solves,
// refinement, product with K).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct QpData;
struct IndefSolver;

// Pivot kind of each pivot column of the record's own back end.
enum AugPivotKind : int32_t {
  AUG_PIVOT_1X1 = 1,
  AUG_PIVOT_2X2_FIRST = 2,
  AUG_PIVOT_2X2_SECOND = -1,
  AUG_PIVOT_ZERO = 3,
  AUG_PIVOT_UNDECIDED = -2,
};

enum : int {
  AUG_KIND_BARRIER = 'b',  // augmented matrix, order n + m
  AUG_KIND_Q = 'q',        // Q alone, order = columns with quadratic terms
};

// Per-index state of the numeric factorization (kept in inv_perm meanwhile).
enum : int32_t { AUG_STATE_NEW = -1, AUG_STATE_PIVOT = -2, AUG_STATE_DONE = 1 };

struct AugSystemFactor {
  int32_t dim;              // order of the factored matrix
  int32_t supernode_count;  // S; 0 before the symbolic analysis
  int32_t *perm;            // position -> matrix index (shares one block with inv_perm)
  int32_t *inv_perm;        // matrix index -> position; state array after a numeric factorization
  int32_t *supernode_of;    // matrix index -> supernode holding it as pivot column
  int32_t *sn_rows;         // rows of each supernode's list and block
  int32_t *nz_count;        // numerically non-zero factor entries per index (Q factor count)
  int32_t *sn_cols;         // pivot columns of each supernode
  int32_t **sn_pivot_kind;  // per supernode: AugPivotKind of each pivot column
  int32_t **sn_row_index;   // per supernode: pivot columns first, then the rows below
  double **sn_block;        // per supernode: sn_rows x sn_cols, column-major
  double *diag_pos;         // positive part of the diagonal and positive eliminations
  double *diag_neg;         // negative part (<= 0); shares one block with diag_pos
  int32_t *sn_parent;       // parent supernode, S for a root
  int32_t *sn_first_child;  // -1 for none
  int32_t *sn_next_sibling; // -1 for none
  double int_space;         // "Integer space required"
  double factor_nonzeros;   // "Total non-zeros in factor"
  double factor_flops;      // "Total FP ops to factor"
  int64_t nz_total;         // sum of nz_count
  int32_t solver_kind;      // 1: IndefSolver holds the numeric factor; 0: own blocks
  IndefSolver *solver;      // present only with solver_kind 1
};

// The iterate of the augmented-system barrier (arrays of n + m unless noted).
struct AugIterate {
  double *x, *y, *z, *w, *v;  // y has m entries
  double primal_obj, dual_obj, compl_, gap;
  int32_t npairs;
};

// The work record of the augmented-system barrier.
struct AugWork {
  double *dx, *dy, *dz, *dw, *dv;  // dy m, the others n + m
  double *rp;                      // m
  double *rd;                      // n + m
  double *rc_lower, *rc_upper;     // n + m
  int64_t *row_start;              // m + 1: row-wise copy of A
  int32_t *row_col;
  double *row_val;
  int64_t nnz;
  double *diag;       // n + m: Dc, Dr with the regularisation
  int32_t *quad_mask; // n + m: 1 for the columns with quadratic terms
  double col_reg, row_reg;
  int64_t itlim;
  double eps, objrange;
  double norm_x, norm_y, norm_z;
  double pinf, dinf, pinf_max, dinf_max;
  double step_p, step_d;
  double hist_compl[20], hist_gap[20], hist_pinf[20], hist_dinf[20];
  double *save_dx, *save_dy, *save_dz, *save_dw, *save_dv;
};

// ---- record (augmented_factor_record.cpp) -------------------------------------------
// A record of order dim: counts 0, arrays absent except perm/inv_perm and the
// zeroed diag_pos/diag_neg. 0, or 1001 (also for dim < 0) with the partly
// built record left in *factor for augsys_factor_free.
int augsys_factor_create(AugSystemFactor **factor, int32_t dim, TickCounter *tc);
// Releases blocks, pivot kinds, solver, symbolic part, diagonal sums,
// permutation pair and record; clears *factor. Null is a no-op.
void augsys_factor_free(AugSystemFactor **factor, TickCounter *tc);

// ---- ordering and symbolic analysis (augmented_factor_ordering.cpp) ---------------------
// Ordering of kind 'b': columns are eliminated before rows; a column more than
// about five times as dense as the average goes with the rows. Writes perm
// and work->quad_mask (columns only). 0, 1001 or the ordering's status.
int augsys_order(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *factor, int with_q);
// Ordering of the kind-'q' record kept in qp->aug_qfactor.
int augsys_order_q(Environment *env, QpData *qp);
// Supernodes, row lists, maps, tree and statistics from perm; prints the
// statistics when report is set and the display parameter is positive.
int augsys_symbolic(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *factor, int with_q,
                    int report, int kind);
void augsys_symbolic_free(AugSystemFactor *factor, TickCounter *tc);

// ---- own back end (augmented_factor_numeric.cpp) -------------------------------------
// K = L·D·L' with threshold pivots (u = hidden parameter 3028); with
// solver_kind 1 the IndefSolver refactorizes through the link. work may be
// null for kind 'q'. 0, 1001 or the link's status.
int augsys_factor_numeric(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *factor, int with_q,
                          int kind);
void augsys_factor_numeric_free(AugSystemFactor *factor, TickCounter *tc);
void augsys_factor_inertia(Environment *env, const AugSystemFactor *factor, int32_t *pos, int32_t *neg,
                           int32_t *zero);
// In-place solves with L, D and L' of the own factor (vector by matrix index).
void augsys_forward_solve(const AugSystemFactor *factor, double *b, TickCounter *tc);
void augsys_diagonal_solve(const AugSystemFactor *factor, double *b, TickCounter *tc);
void augsys_backward_solve(const AugSystemFactor *factor, double *b, TickCounter *tc);
// Whichever back end holds the factor; 0 for the own one.
int augsys_factor_solve(Environment *env, AugSystemFactor *factor, double *x);
// Preconditioned conjugate-gradient refinement of K·x = b (at most 20 passes).
// 0 or 1001 (x unchanged).
int augsys_refine(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *factor, double *x,
                  const double *b);
// y = K·x for kind 'b' with the quadratic terms.
void augsys_mult_k(const Problem *lp, const AugWork *work, const double *x, double *y, TickCounter *tc);

// ---- link to the IndefSolver (built beside the loop) -----------------------
int augsys_indef_create(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *factor, int with_q);
int augsys_indef_refactor(Environment *env, AugWork *work, AugSystemFactor *factor);
int augsys_indef_solve(Environment *env, AugSystemFactor *factor, double *x);
void augsys_indef_free(AugSystemFactor *factor, TickCounter *tc);

// ---- factor of Q for presolve and QP (augmented_factor_record.cpp) -------------------
// Replaces lp->qp->aug_qfactor by a new factor of Q (order, symbolic, numeric).
// The first nonzero status is returned; a partly built factor stays attached.
int augsys_qfactor_build(Environment *env, Problem *lp, TickCounter *tc);
// Fills nz_count/nz_total; counts 2x2 pivots and negative 1x1 pivots.
void augsys_qfactor_count(AugSystemFactor *factor, TickCounter *tc, int32_t *n2x2, int32_t *nneg);
// The Q position -> column map and the Q factor's nz_count (no copies).
void augsys_qfactor_maps(const Problem *lp, int32_t **q_columns, int32_t **nz_count);
// Eigenvalues l1 >= l2 and unit eigenvectors (p, q), (r, t) of [[a, b], [b, c]].
void sym2x2_eigen(double *l1, double *l2, double *p, double *q, double *r, double *t, double a, double b,
                  double c);
