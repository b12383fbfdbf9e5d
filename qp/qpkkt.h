// The KKT problem of a quadratic program: the optimality conditions of the QP
// written as an LP of equality rows over primal, slack, dual and reduced-cost
// columns. The quadratic simplex pivots on it, keeping each primal variable
// and its reduced cost from being basic together.
//
// For a QP with n columns, m rows, matrix A, right-hand side b, costs c,
// quadratic matrix Q and objective sense sigma (+1 minimise, -1 maximise) the
// KKT problem has 2n + 3m columns and n + 2m rows, all of sense 'E':
//
//   columns 0 .. n-1        x_j, with the QP's bounds
//           n .. n+m-1      s_i, one slack per row ('L'/'G' [0, 1e20], 'E'
//                           [0, 0], 'R' the bounds of the row's range column)
//           n+m .. n+2m-1   y_i, the row duals, free
//           n+2m .. 2n+3m-1 d_k, the reduced cost of x or s column k, free
//   rows    0 .. m-1        sum_j a_ij x_j + g_i s_i = b_i
//           m .. m+n-1      -sigma sum_k Q_jk x_k + sum_i a_ij y_i + d_j = sigma c_j
//           m+n .. 2m+n-1   g_i y_i + d_{n+i} = 0
//
// g_i is -1 for a 'G' row, +1 for 'L' and 'E', and for an 'R' row the sign of
// the coefficient of its range column. The pair (k, n+2m+k) for k < n+m is
// complementary. The objective is zero; the objective constant, the sense
// and the problem type are the QP's.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct QpSimplexWork;

// The layout of a KKT problem, kept in a record attached to it.
struct KktLayout {
  int32_t orig_cols;    // n, the QP's column count
  int32_t orig_rows;    // m, the QP's row count
  int32_t pair_count;   // n + m: primal variables and complementary pairs
  int32_t dual_offset;  // n + 2m: the first reduced-cost column
  int32_t bounds_synced;  // 1 while the KKT column bounds equal the QP's bounds
  const int32_t *quad_pos_map;  // column -> position among Q's quadratic columns (the QP's, not owned)
  double scale_a;  // factor of the objective value of a KKT basic solution and of a step's change
  double scale_b;  // objective factor the scaling of the KKT problem computes
};

// Limits of the KKT problem's size: n < 2^30, m <= kKktMaxRows and
// 2n + 3m within a signed 32-bit count.
constexpr int32_t kKktMaxCols = 1 << 30;
constexpr int32_t kKktMaxRows = 715827882;

// How the multipliers of the KKT problem are bounded. The quadratic simplex
// uses free row duals and free reduced costs. The signed form bounds each
// reduced cost by the side its primal variable can rest on: d_j (the
// multiplier of x_j's bounds) is at least 0 without a finite upper bound and
// at most 0 without a finite lower bound; the multiplier of a row's sense is
// >= 0 for 'L' and 'G' rows, free for 'E' rows and, for a ranged row, signed
// by which of its range bounds are finite. The signed problem has objective
// constant 0 and type LP, and sizes beyond the limits answer 1012.
enum KktDualBounds : int {
  KKT_DUALS_FREE = 0,
  KKT_DUALS_SIGNED = 1,
};

struct KktOptions {
  const char *name;     // the problem's name
  int dual_bounds;      // KktDualBounds
};

// Builds the KKT problem of lp (a problem with a quadratic objective) into
// lp->qp->kkt, releasing a KKT problem held there first; the QP is left
// unscaled. flag selects the objective: 0, the only value callers pass,
// gives the zero objective (1003 for another). 0, 1001 beyond the size
// limits or without memory (no KKT problem is then held), 1009 without a
// QP, or the status of creating the problem.
int qp_kkt_problem(Environment *env, Problem *lp, int flag);

// The builder behind qp_kkt_problem, for the problems of other methods.
int qp_kkt_build(Environment *env, Problem *lp, const KktOptions *opt);

// Copies the QP's column bounds (structural columns, and the ranges of 'R'
// rows into their slacks) into its KKT problem and marks them synchronised;
// the statuses of a kept solution are made to name existing bounds.
void qp_kkt_sync_bounds(Environment *env, Problem *lp);

// The layout of a KKT problem, null for any other problem.
KktLayout *qp_kkt_layout(const Problem *kkt);
// Where a KKT problem keeps its quadratic simplex work record (qp/qpsplx.h),
// null for any other problem.
QpSimplexWork **qp_kkt_work_slot(const Problem *kkt);
