// Iterative refinement of the chosen search direction against the Newton
// equations it was solved from, with the factor of the iteration (see
// barrier/interior/main_loop.h). A failed product or solve ends the refinement with
// its status (negated), so that the main loop stops instead of going on with
// a stale direction.
#include <algorithm>
#include <cstring>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/cholesky/normal_equations.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/params.h"

namespace {

constexpr int kMaxPasses = 10;
// Start value of the previous residual, so that the first pass does not count as stalled as long
// as its residual is below 1e75.
constexpr double kBig = 1e75;

void report(Environment *env, double orig, double refined, double target, int32_t passes) {
  if (kParamBardisplay.get(env) >= 2)
    msg_printf(env->chan_results, "Refinement - orig %.2e, refined %.2e, target %.2e, %d iter\n", orig, refined,
               target, passes);
}

// The direction's homogeneous part off (t = -dtau) before refining, back on
// (t = +dtau) afterwards, in the self-dual forms.
int tau_part(BarrierWork *w, double sign, Environment *env) {
  BarrierState *st = w->state;
  if (!st->selfdual) return 0;
  return bar_dir_apply_tau(w, w->lp, w->iterate, st, lp_ticks(env), sign * st->dtau);
}

// After the direction changed: dual parts (and tau/kappa in the self-dual
// forms), then the upper slack direction.
int finish(Environment *env, BarrierWork *w, bool improved, double mu) {
  BarrierLp *lp = w->lp;
  BarrierIterate *it = w->iterate;
  BarrierState *st = w->state;
  // Without an accepted candidate dx and dy are what they were, so the dual parts still fit them.
  // The two steps after this block run in either case.
  if (improved) {
    if (int s = bar_dir_dual(env, w, lp, it, st, st->corr_iterations, mu)) return s;
    if (st->selfdual) {
      if (int s = bar_selfdual_tau_dir(w, lp, it, st, st->corr_iterations, lp_ticks(env), mu)) return s;
    }
  }
  if (int s = tau_part(w, +1.0, env)) return s;
  return bar_dir_upper_slack(lp, st, lp_ticks(env));
}

}  // namespace

// Refines dy against the primal rows only and derives dx from it. Returns 0 when the target or the
// pass limit ends the loop, 2 when the residual stops falling, 3 when it is too large for the
// direction, and a negated status on failure, with *iterations still 0.
int barrier_refine(Environment *env, BarrierWork *work, int32_t *iterations, double prim, double pivot_ratio,
                   double mu) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = lp->cols, m = lp->rows;
  const int64_t nm = int64_t(n) + m;
  // The pivot test needs both bounds: with prim = 1e-4 the second one is 2e11 and decides, with
  // prim = 1e-6 it is 2e9 and the fixed 1e10 decides.
  const bool run = kParamNumericalemphasis.get(env) != 0 ||
                   (pivot_ratio > 1e10 && pivot_ratio > 1e16 * prim / 5) || work->dense || lp->free_count > 0;
  *iterations = 0;
  if (!run) return 0;

  // With norm_x = 999 and prim = 1e-4 the three terms are 1e-8, 1e-6 and 2e-5, so the target is
  // 2e-5.
  const double target = std::max({1e-8, (it->norm_x + 1) * 1e-8 / 10, prim / 5});
  double best = kBig, prev = kBig, orig = 0.0;
  bool improved = false;
  int code = 0;
  // Must come after the early return above: from here on the homogeneous part is off until finish
  // puts it back.
  if (int s = tau_part(work, -1.0, env)) return -s;
  const int32_t e = work->dense && work->dense->mode == 1 ? work->dense->aug_rows : 0;
  int32_t i = 0;
  for (;;) {
    const double *cand = i == 0 ? st->dx : st->work_dx;
    if (int s = bar_mat_vec(env, work, cand, st->rhs_y)) return -s;
    for (int32_t r = 0; r < m; ++r) st->rhs_y[r] -= st->r_p[r];
    // The rows appended for dense columns carry no residual of their own, but the solve reads
    // them, so they are cleared on every pass.
    for (int32_t k = 0; k < e; ++k) st->rhs_y[m + k] = 0.0;
    const double Z = bar_norm1(st->rhs_y, m, ticks);
    const double N = bar_norm1(cand, nm, ticks);
    best = std::min(best, Z);
    if (i == 0) orig = Z;
    // A candidate is taken over only once its own residual has been measured as smaller. Pass 0
    // measures the direction itself, so there is nothing to copy.
    if (i > 0 && Z < prev) {
      std::memcpy(st->dy, st->work_dy, sizeof(double) * static_cast<size_t>(m));
      improved = true;
    }
    if (Z < target) break;
    if (Z >= prev) {
      code = 2;
      break;
    }
    // The residual is judged against the size of the candidate; the + 1 keeps the quotient defined
    // for a zero direction. N = 9 and Z = 20000 give 2000 and stop.
    if (!work->dense && Z / (N + 1) > 1000) {
      code = 3;
      break;
    }
    prev = Z;
    // rhs_y holds A dx - r_p, so the solution is the excess in dy and is subtracted.
    if (int s = bar_solve_normal(env, work, st->work_x, st->rhs_y)) return -s;
    for (int32_t r = 0; r < m; ++r) st->work_dy[r] = st->dy[r] - st->work_x[r];
    if (int s = bar_dir_dx(env, work, lp, st, st->rhs_x, st->work_dx, st->work_dy)) return -s;
    tick_add(ticks, static_cast<uint64_t>(2 * m + 1));
    if (++i == kMaxPasses) break;
  }
  // The loop updates only dy. work_dx may belong to a rejected candidate, so dx is rebuilt from
  // the accepted dy.
  if (improved) {
    if (int s = bar_dir_dx(env, work, lp, st, st->rhs_x, st->dx, st->dy)) return -s;
  }
  if (int s = finish(env, work, improved, mu)) return -s;
  report(env, orig, best, target, i);
  *iterations = i;
  return code;
}

// Refines dx and dy together against the primal and the scaled dual equations, judging a candidate
// by the sum of both residual norms. Return values are as in barrier_refine, without 3.
int barrier_refine_both(Environment *env, BarrierWork *work, int32_t *iterations, double mu) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = lp->cols, m = lp->rows;
  const int64_t nm = int64_t(n) + m;
  const DenseColumnSet *dense = work->dense;
  const int32_t e = dense && dense->mode == 1 ? dense->aug_rows : 0;
  *iterations = 0;

  if (int s = tau_part(work, -1.0, env)) return -s;
  const double tp = std::max((it->norm_x + 1) * 1e-8 / 10, it->prim_inf / 5);
  const double td = std::max((it->norm_y + 1) * 1e-8 / 10, it->dual_inf / 5);
  double prev = kBig, orig = 0.0;
  bool improved = false;
  int code = 0;
  const double *cx = st->dx, *cy = st->dy;
  double *rp = st->rhs_y, *rd = st->work_x;
  int32_t i = 0;
  for (;;) {
    if (int s = bar_mat_vec_both(env, work, cx, cy, rp, rd)) return -s;
    for (int32_t r = 0; r < m; ++r) rp[r] -= st->r_p[r];
    for (int64_t j = 0; j < nm; ++j) rd[j] = st->theta[j] * rd[j] - cx[j] - st->rhs_x[j];
    if (lp->qdiag)
      for (int32_t j = 0; j < n; ++j) rd[j] -= lp->qdiag[j] * lp->objsen * cx[j];
    const double P = bar_norm1(rp, m, ticks), D = bar_norm1(rd, nm, ticks), G = P + D;
    if (i == 0) orig = G;
    // Has to precede the correction below, which overwrites the work arrays that cx and cy point
    // to from the second pass on.
    if (i > 0 && prev > G) {
      std::memcpy(st->dx, cx, sizeof(double) * static_cast<size_t>(nm));
      std::memcpy(st->dy, cy, sizeof(double) * static_cast<size_t>(m));
      improved = true;
    }
    // A gain below 1e-10 is still kept by the copy above, but ends the loop with 2, even if both
    // targets are met.
    if (G > prev - 1e-10) {
      code = 2;
      break;
    }
    prev = G;
    if (P < tp && D < td) break;

    // Correction: q = [A S] rd + rp (dense columns carried as rows left
    // out, their rows taking rd_c / theta_c), dy' = M^-1 q,
    // dx' = theta [A S]^T dy' - rd.
    double *q = st->work_dx, *ddy = st->work_dy;
    int s = dense && dense->mode == 1 ? bar_mat_vec_sparse(env, work, rd, dense->col_mark, q)
                                      : bar_mat_vec(env, work, rd, q);
    if (s) return -s;
    for (int32_t r = 0; r < m; ++r) q[r] += rp[r];
    for (int32_t k = 0; k < e; ++k) {
      const int32_t c = dense->aug_col[k];
      q[m + k] = rd[c] / st->theta[c];
    }
    if ((s = bar_solve_normal(env, work, ddy, q)) != 0) return -s;
    // Same array as q, which the solve has already consumed.
    double *ddx = st->work_dx;
    if ((s = bar_mat_tvec(env, work, ddy, ddx)) != 0) return -s;
    // With theta = 2, a product of 1 and rd = 0.5 the correction is 1.5.
    for (int64_t j = 0; j < nm; ++j) ddx[j] = st->theta[j] * ddx[j] - rd[j];
    // Dense columns carried as rows get their correction straight from the solution, replacing the
    // theta formula; this must happen before the subtraction from dx.
    for (int32_t k = 0; k < e; ++k) ddx[dense->aug_col[k]] = ddy[m + k];
    // st->dx is the candidate just measured, because a pass that did not improve has left the loop
    // by now.
    for (int64_t j = 0; j < nm; ++j) ddx[j] = st->dx[j] - ddx[j];
    for (int32_t r = 0; r < m; ++r) ddy[r] = st->dy[r] - ddy[r];
    cx = ddx;
    cy = ddy;
    tick_add(ticks, static_cast<uint64_t>(4 * nm + 2 * m + 1));
    if (++i == kMaxPasses) break;
  }
  if (int s = finish(env, work, improved, mu)) return -s;
  report(env, orig, prev, tp + td, i);
  *iterations = i;
  return code;
}
