// Search directions from the row-space solution dy (dx, then dz and dw, then
// ds) and the step lengths along a complete direction.
#include <cmath>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/interior/matrix_products.h"

// ---------------------------------------------------------------------------
// Directions.

namespace {

// Computes dx = theta * (A'dy) - h over one column block and one row block. The transposed product
// is written into dx first and then scaled in place, so h must not share storage with dx. With a
// product of 3, theta 2 and h 1 the entry becomes 5. An equality row has theta 0, which leaves -h
// for its slack entry.
void dir_dx_range(const BarrierLp *lp, const BarrierState *st, const double *h, double *dx, const double *dy, int c0,
                  int c1, int r0, int r1) {
  const int n = lp->cols;
  bar_mat_tvec_range(lp, c0, c1, r0, r1, dy, dx);
  for (int j = c0; j < c1; j++) dx[j] = dx[j] * st->theta[j] - h[j];
  for (int i = r0; i < r1; i++) dx[n + i] = dx[n + i] * st->theta[n + i] - h[n + i];
}

// Solves the linearised complementarity equations for dz and dw, given a finished st->dx. For z =
// 2, distance d = 4, dx = 1 and no centring, dz = -2 - 2*1/4 = -2.5, and z*d + z*dx + d*dz = 8 + 2
// - 10 = 0. The terms in dtau are left out here; bar_selfdual_combine adds them together with the
// tau column.
void dir_dual_range(const BarrierLp *lp, const BarrierIterate *it, BarrierState *st, bool centred, double mu, int c0,
                    int c1, int r0, int r1) {
  const int n = lp->cols;
  const double tau = it->tau;
  const bool upper = bar_has_upper(lp), explicit_lb = bar_explicit_lower(lp);
  const double *x = it->x, *z = it->z, *dx = st->dx;
  double *dz = st->dz, *dw = st->dw;
  for (int j = c0; j < c1; j++) {
    // The bound moves with tau, so the distance is x - l*tau. Without explicit lower bounds the
    // bound is zero and x is the distance itself. For a column without a lower bound d is
    // meaningless, and lf keeps it from being used.
    double d = explicit_lb ? x[j] - lp->lb[j] * tau : x[j];
    bool lf = !explicit_lb || lp->lb[j] > -BAR_INF;
    double v = (centred && lf) ? mu / d + st->corr_lo[j] : 0.0;
    if (lf) v = v - z[j] - z[j] * dx[j] / d;
    dz[j] = v;
  }
  if (upper)
    for (int j = c0; j < c1; j++) {
      if (lp->ub[j] < BAR_INF) {
        double v = centred ? mu / it->s[j] + st->corr_up[j] : 0.0;
        // This puts ds = r_u - dx into w*s + w*ds + s*dw = target, so the residual of the upper
        // bound enters dw directly and st->ds need not be filled yet.
        dw[j] = v - it->w[j] + it->w[j] * (dx[j] - st->r_u[j]) / it->s[j];
      } else {
        dw[j] = 0.0;
      }
    }
  for (int i = r0; i < r1; i++) {
    int k = n + i;
    // An equality row has no slack: its x entry is held at 0, so the division below must not be
    // reached.
    if (bar_row_eq(lp, i)) {
      dz[k] = 0.0;
      continue;
    }
    double v = centred ? mu / x[k] + st->corr_lo[k] : 0.0;
    dz[k] = v - z[k] - z[k] * dx[k] / x[k];
  }
}

}  // namespace

int bar_dir_dx(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierState *st, const double *h, double *dx,
               const double *dy) {
  const int n = lp->cols, m = lp->rows;
  const int T = bar_parallel_threads(bar_engine_threads(work), lp->nnz);
  BarrierState *own = work->state;  // theta is always the work object's own
  (void)st;
  if (T <= 1) {
    dir_dx_range(lp, own, h, dx, dy, 0, n, 0, m);
    tick_add(env_counter(env), 2 * uint64_t(lp->nnz) + 3 * uint64_t(n) + 3 * uint64_t(m) + 2);
    return 0;
  }
  // Columns by the engine's non-zero balanced shares, slack entries by
  // equal row blocks.
  int status = bar_section(bar_section_env(env, work), T, [&](int k, int TT) {
    // Each thread writes its own columns and its own slack block of dx, so the shares need no
    // reduction afterwards.
    ProdShare share;
    prod_thread_share(work, k, TT, &share);
    int r0, r1;
    bar_thread_block_int(m, TT, k, &r0, &r1);
    dir_dx_range(lp, own, h, dx, dy, share.col_first, share.col_end, r0, r1);
  });
  if (status) return status;
  tick_add(env_counter(env), (2 * uint64_t(lp->nnz) + 3 * uint64_t(n) + 3 * uint64_t(m)) / T + 2 * T);
  return 0;
}

// Needs st->dx and st->r_u, and with centring also corr_lo and corr_up from bar_second_order_term.
// When centring is 0, mu and the correction terms are ignored.
int bar_dir_dual(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st,
                 int64_t centring, double mu) {
  const int n = lp->cols, m = lp->rows;
  const int T = bar_parallel_threads(bar_engine_threads(work), int64_t(n) + m);
  const bool centred = centring != 0;
  uint64_t units = 2 * uint64_t(n) + 2 * uint64_t(m) + 3 * uint64_t(lp->finite_lb_count) +
                   4 * uint64_t(lp->finite_ub_count) + 2;
  if (T <= 1) {
    dir_dual_range(lp, it, st, centred, mu, 0, n, 0, m);
    tick_add(env_counter(env), units);
    return 0;
  }
  int status = bar_block_section(bar_section_env(env, work), T, n, m, [&](int c0, int c1, int r0, int r1, int) {
    dir_dual_range(lp, it, st, centred, mu, c0, c1, r0, r1);
  });
  if (status) return status;
  tick_add(env_counter(env), units / T + 2 * T);
  return 0;
}

// Run this after dx and dtau have their final values, and before bar_step_lengths, which reads ds
// for the ratio test. With r_u = 0, dx = 1, ub = 10 and dtau = 0.1 the slack change is 0 - 1 + 1 =
// 0.
int bar_dir_upper_slack(BarrierLp *lp, BarrierState *st, TickCounter *counter) {
  if (!st->ds || !bar_has_upper(lp)) return 0;
  const int n = lp->cols;
  for (int j = 0; j < n; j++)
    st->ds[j] = lp->ub[j] < BAR_INF ? st->r_u[j] - st->dx[j] + lp->ub[j] * st->dtau : 0.0;
  tick_add(counter ? counter : tick_default_counter(), 3 * uint64_t(lp->finite_ub_count) + uint64_t(n) + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Step lengths.

namespace {

// Upper limit of both steps: a direction that nothing blocks returns 1.05, slightly more than a
// full step.
constexpr double STEP_START = 1.05;

// Ratio rule on a running step: q + a d < 0 cuts a to -q/d.
inline void ratio(double q, double d, double *a) {
  // Expects q >= 0 and a > 0, so the test can hold only for d < 0 and the division never meets a
  // zero. With a = 1.05, q = 2 and d = -4 the sum is -2.2, and a becomes 0.5.
  if (*a * d + q < 0.0) *a = -q / d;
}

void ratio_range(const BarrierLp *lp, const BarrierIterate *it, const BarrierState *st, int c0, int c1, int r0,
                 int r1, double *ap, double *ad) {
  const int n = lp->cols;
  const double *x = it->x, *z = it->z;
  if (bar_explicit_lower(lp)) {
    const double tau = it->tau, dtau = st->dtau;
    // The quantity that must stay nonnegative is x - l*tau, and both x and tau move, so its rate
    // of change is dx - l*dtau.
    for (int j = c0; j < c1; j++)
      if (lp->lb[j] > -BAR_INF) ratio(x[j] - lp->lb[j] * tau, st->dx[j] - lp->lb[j] * dtau, ap);
    for (int j = c0; j < c1; j++)
      if (lp->lb[j] > -BAR_INF) ratio(z[j], st->dz[j], ad);
  } else {
    for (int j = c0; j < c1; j++) {
      ratio(x[j], st->dx[j], ap);
      ratio(z[j], st->dz[j], ad);
    }
  }
  if (bar_has_upper(lp))
    for (int j = c0; j < c1; j++)
      if (lp->ub[j] < BAR_INF) {
        ratio(it->s[j], st->ds[j], ap);
        ratio(it->w[j], st->dw[j], ad);
      }
  for (int i = r0; i < r1; i++) {
    if (bar_row_eq(lp, i)) continue;
    ratio(x[n + i], st->dx[n + i], ap);
    ratio(z[n + i], st->dz[n + i], ad);
  }
}

// Partial sums of the self-dual equalisation over a block: g[0] the primal
// sum (z dx + w ds - l z dtau), g[1] the dual sum (x dz - l tau dz + s dw).
void equalise_range(const BarrierLp *lp, const BarrierIterate *it, const BarrierState *st, int c0, int c1, int r0,
                    int r1, double g[2]) {
  const int n = lp->cols;
  double gp = 0.0, gd = 0.0;
  for (int j = c0; j < c1; j++) {
    gp += it->z[j] * st->dx[j];
    gd += it->x[j] * st->dz[j];
  }
  for (int i = r0; i < r1; i++) {
    gp += it->z[n + i] * st->dx[n + i];
    gd += it->x[n + i] * st->dz[n + i];
  }
  if (bar_has_upper(lp))
    for (int j = c0; j < c1; j++)
      if (lp->ub[j] < BAR_INF) {
        gp += it->w[j] * st->ds[j];
        gd += it->s[j] * st->dw[j];
      }
  if (bar_explicit_lower(lp))
    for (int j = c0; j < c1; j++)
      if (lp->lb[j] > -BAR_INF) {
        gp -= lp->lb[j] * it->z[j] * st->dtau;
        gd -= lp->lb[j] * it->tau * st->dz[j];
      }
  g[0] = gp;
  g[1] = gd;
}

}  // namespace

// Finds the largest primal and dual steps that keep the iterate nonnegative, without any damping
// towards the interior. The complete direction must be in place, including ds, dtau and dkappa.
int bar_step_lengths(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st,
                     double *alpha_p, double *alpha_d) {
  const int n = lp->cols, m = lp->rows;
  const int T = bar_parallel_threads(bar_engine_threads(work), int64_t(n) + m);
  const bool par = T > 1;
  Environment *senv = bar_section_env(env, work);
  TickCounter *counter = env_counter(env);
  uint64_t units = 4 * (uint64_t(n) + uint64_t(lp->ineq_rows)) + 2 * uint64_t(lp->finite_lb_count) +
                   4 * uint64_t(lp->finite_ub_count) + 2;
  // The blocks are combined by minimum, so the start value doubles as the neutral element.
  double steps[2] = {STEP_START, STEP_START};
  int status = bar_block_reduce(
      senv, T, par, n, m, 2, steps,
      [&](int c0, int c1, int r0, int r1, double *r) { ratio_range(lp, it, st, c0, c1, r0, r1, &r[0], &r[1]); },
      [](double *out, const double *r) {
        out[0] = std::min(out[0], r[0]);
        out[1] = std::min(out[1], r[1]);
      });
  if (status) return status;
  tick_add(counter, par ? units / T + 4 * T : units);
  double ap = steps[0], ad = steps[1];
  if (st->selfdual) {
    // tau and kappa belong to both sides of the self-dual model, so a decrease in either one
    // limits both steps.
    if (st->dtau < 0.0) {
      double r = it->tau / -st->dtau;
      ap = std::min(ap, r);
      ad = std::min(ad, r);
    }
    if (st->dkappa < 0.0) {
      double r = it->kappa / -st->dkappa;
      ap = std::min(ap, r);
      ad = std::min(ad, r);
    }
    // g holds the change of the complementarity sum per unit of primal and of dual step. The
    // longer step keeps its extra length only if that extra does not increase the sum. With ap =
    // 0.9 and ad = 0.6, g[0] = 2 cuts ap to 0.6, while g[0] = -2 leaves it at 0.9.
    if (ap != ad) {
      double g[2] = {0.0, 0.0};
      status = bar_block_reduce(
          senv, T, par, n, m, 2, g,
          [&](int c0, int c1, int r0, int r1, double *r) { equalise_range(lp, it, st, c0, c1, r0, r1, r); },
          bar_sum_slots(2));
      if (status) return status;
      tick_add(counter, 2 * (uint64_t(n) + uint64_t(m)) + 2 * uint64_t(lp->finite_lb_count + lp->finite_ub_count));
      if (ap > ad) {
        if (g[0] > 0.0) ap = ad;
      } else if (g[1] > 0.0) {
        ad = ap;
      }
    }
  }
  // With a quadratic term the dual residual depends on x as well, so different step lengths would
  // spoil its linear decrease.
  if (lp->qdiag) ap = ad = std::min(ap, ad);
  st->step_primal = ap;
  st->step_dual = ad;
  *alpha_p = ap;
  *alpha_d = ad;
  return 0;
}
