// Scaling diagonal of the normal equations, second-order term of the
// corrector, step merit and the pieces of the homogeneous self-dual
// direction (tau column, tau and kappa directions, combination).
#include <cmath>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/iteration_kernel_helpers.h"

namespace {

// The free-column rule: free columns get a scale of the size of the largest
// entries of theta, in proportion to |x|. only_zero_q restricts it to the
// free columns without a quadratic term.
void free_column_theta(const BarrierLp *lp, const BarrierIterate *it, BarrierState *st, bool only_zero_q) {
  const int n = lp->cols, m = lp->rows;
  const double *theta = st->theta;
  auto is_ruled = [&](int j) {
    return !bar_lb_finite(lp, j) && !bar_ub_finite(lp, j) && !(only_zero_q && lp->qdiag && lp->qdiag[j] != 0.0);
  };
  int64_t K = 0;
  double H = 0.0, S = 0.0;
  auto take = [&](double t) {
    if (t > H) H = t;
    if (t >= 1.0) {
      K++;
      S += 1.0 / t;
    }
  };
  // The scale comes from the columns with a bound; a free column with a
  // quadratic term (no barrier term) counts only beside some of them, so that
  // a problem of free columns alone gives its linear free columns the full
  // scale.
  bool bounded = false;
  for (int j = 0; j < n && !bounded; j++) bounded = bar_lb_finite(lp, j) || bar_ub_finite(lp, j);
  for (int j = 0; j < n; j++)
    if (!is_ruled(j) && (bounded || bar_lb_finite(lp, j) || bar_ub_finite(lp, j))) take(theta[j]);
  for (int i = 0; i < m; i++)
    if (!bar_row_eq(lp, i)) take(theta[n + i]);
  double G = 0.0;
  for (int f = 0; f < lp->free_count; f++) {
    int j = lp->free_cols[f];
    if (is_ruled(j)) G = std::max(G, std::fabs(it->x[j]));
  }
  if (G == 0.0) G = 1.0;
  double t = 1e8;
  if (K > 0) {
    t = std::min(1e37, H);
    double mean_inv = S / double(K);
    if (t >= 1e6 / mean_inv) t = std::sqrt(t * 1e6 / mean_inv);
  }
  // In a QP the columns with a quadratic term keep theta <= 1/q, so the
  // largest theta can stay near the curvature's own size. A linear free
  // column scaled that small is held back by a proximal term as strong as
  // the curvature, and its dual residual then falls only by a fraction per
  // iteration until the run stalls: give it a scale of at least 1e6 (the
  // full 1e8 of a problem without bounds costs the last digits of primal
  // feasibility on rows that hold such columns).
  constexpr double kQpLinearFreeFloor = 1e6;
  if (only_zero_q && lp->qdiag) t = std::max(t, kQpLinearFreeFloor);
  for (int f = 0; f < lp->free_count; f++) {
    int j = lp->free_cols[f];
    if (is_ruled(j)) st->theta[j] = std::max(1e-6 * G, std::fabs(it->x[j])) / G * t;
  }
}

// theta of one column; q is the quadratic term objsen * qdiag (0 for an LP).
inline double column_theta(const BarrierLp *lp, const BarrierIterate *it, int j, double q) {
  bool lf = bar_lb_finite(lp, j), uf = bar_ub_finite(lp, j);
  double g = it->x[j] - bar_lower_bound(lp, j) * it->tau;
  if (lf && uf) return it->s[j] * g / ((q * g + it->z[j]) * it->s[j] + it->w[j] * g);
  if (lf) return g / (q * g + it->z[j]);
  if (uf) return it->s[j] / (q * it->s[j] + it->w[j]);
  // q carries the objective sense already: a free column scales by 1/q.
  return (q != 0.0) ? 1.0 / q : 0.0;
}

void theta_common(BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter, bool quad) {
  const int n = lp->cols, m = lp->rows;
  for (int j = 0; j < n; j++) {
    double q = quad ? lp->qdiag[j] * lp->objsen : 0.0;
    st->theta[j] = column_theta(lp, it, j, q);
  }
  for (int i = 0; i < m; i++) st->theta[n + i] = bar_row_eq(lp, i) ? 0.0 : it->x[n + i] / it->z[n + i];
  if (lp->free_count > 0) free_column_theta(lp, it, st, quad);
  tick_add(counter, 4 * uint64_t(n) + 2 * uint64_t(m) + 2 * uint64_t(lp->free_count) + 2);
}

inline TickCounter *counter_or_env(Environment *env, TickCounter *counter) {
  return counter ? counter : env_counter(env);
}

}  // namespace

void bar_theta_lp(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter) {
  theta_common(lp, it, st, counter_or_env(env, counter), false);
}

void bar_theta_qp(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter) {
  theta_common(lp, it, st, counter_or_env(env, counter), lp->qdiag != nullptr);
}

void bar_second_order_term(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st) {
  const int n = lp->cols, m = lp->rows;
  const double tau = it->tau, dtau = st->dtau;
  for (int j = 0; j < n; j++) {
    if (bar_explicit_lower(lp)) {
      double l = lp->lb[j];
      st->corr_lo[j] = (l > -BAR_INF) ? -(st->dx[j] - dtau * l) * st->dz[j] / (it->x[j] - l * tau) : 0.0;
    } else {
      st->corr_lo[j] = -st->dx[j] * st->dz[j] / it->x[j];
    }
  }
  if (bar_has_upper(lp))
    for (int j = 0; j < n; j++)
      st->corr_up[j] = bar_ub_finite(lp, j)
                           ? -st->dw[j] * (st->r_u[j] - st->dx[j] + lp->ub[j] * dtau) / it->s[j]
                           : 0.0;
  for (int i = 0; i < m; i++) {
    int k = n + i;
    st->corr_lo[k] = bar_row_eq(lp, i) ? 0.0 : -st->dx[k] * st->dz[k] / it->x[k];
  }
  tick_add(env_counter(env), 4 * uint64_t(n) + 3 * uint64_t(m) + 2);
}

double bar_step_merit(const BarrierLp *lp, const BarrierIterate *it, double alpha_p, double alpha_d) {
  const double c = lp->qdiag ? 1.0050251256281406 : 1.000050002500125;
  double a = std::min(alpha_p, c), d = std::min(alpha_d, c);
  return it->prim_rel > it->dual_rel ? 2.0 * a + d : a + 2.0 * d;
}

void bar_selfdual_rhs(Environment *env, BarrierWork *work, double *v) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const BarrierState *st = work->state;
  const int n = lp->cols, m = lp->rows;
  for (int j = 0; j < n; j++) {
    double t = lp->objsen > 0 ? -lp->cost[j] : lp->cost[j];
    if (bar_ub_finite(lp, j)) t += it->w[j] * lp->ub[j] / it->s[j];
    if (bar_explicit_lower(lp) && lp->lb[j] > -BAR_INF) {
      double l = lp->lb[j];
      t += it->z[j] * l / (it->x[j] - l * it->tau);
    }
    v[j] = t * st->theta[j];
  }
  for (int i = 0; i < m; i++) v[n + i] = 0.0;
  tick_add(env_counter(env), 3 * uint64_t(n) + uint64_t(m) + 1);
}

namespace {

// The two partial sums of the tau direction over a column and a row block:
// s[0] (denominator part, from tau_dx/tau_dy_rec), s[1] (numerator part,
// from dx/dy/dz/dw).
void tau_sums_range(const BarrierLp *lp, const BarrierIterate *it, const BarrierState *st, int c0, int c1, int r0,
                    int r1, double s[2]) {
  const double sg = lp->objsen, tau = it->tau;
  const double *tx = st->tau_dx, *ty = st->tau_dy_rec;
  double s1 = 0.0, s2 = 0.0;
  for (int j = c0; j < c1; j++) {
    s1 += sg * lp->cost[j] * tx[j];
    s2 += sg * lp->cost[j] * st->dx[j];
  }
  for (int i = r0; i < r1; i++) {
    s1 -= lp->rhs[i] * ty[i];
    s2 -= lp->rhs[i] * st->dy[i];
  }
  if (bar_has_upper(lp))
    for (int j = c0; j < c1; j++)
      if (lp->ub[j] < BAR_INF) {
        double u = lp->ub[j];
        s1 += it->w[j] * u * (u + tx[j]) / it->s[j];
        s2 += u * st->dw[j];
      }
  if (bar_explicit_lower(lp))
    for (int j = c0; j < c1; j++)
      if (lp->lb[j] > -BAR_INF) {
        double l = lp->lb[j];
        s1 += it->z[j] * l * (tx[j] + l) / (it->x[j] - tau * l);
        s2 -= l * st->dz[j];
      }
  s[0] = s1;
  s[1] = s2;
}

}  // namespace

int bar_selfdual_tau_dir(BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st, int64_t corrector,
                         TickCounter *counter, double mu) {
  const int n = lp->cols, m = lp->rows;
  const int T = bar_parallel_threads(bar_engine_threads(work), int64_t(n) + m);
  double sums[2] = {0.0, 0.0};
  int status = bar_block_reduce(
      bar_section_env(nullptr, work), T, T > 1, n, m, 2, sums,
      [&](int c0, int c1, int r0, int r1, double *s) { tau_sums_range(lp, it, st, c0, c1, r0, r1, s); },
      bar_sum_slots(2));
  if (status) return status;
  const double tau = it->tau, kappa = it->kappa;
  double N0;
  if (corrector == 0)
    N0 = it->gap * tau;
  else if (st->centering_fixed)
    N0 = mu / tau - st->dtau0 * st->dkappa0 / tau + (it->gap * tau + kappa) * (1.0 - st->sigma) - kappa;
  else
    N0 = it->gap * tau + mu / tau - st->dtau0 * st->dkappa0 / tau;
  double D = kappa / tau + sums[0];
  double N = N0 + sums[1];
  double dtau = N / D;
  st->dtau = dtau;
  if (corrector == 0) {
    st->dkappa = -(tau + dtau) * kappa / tau;
    st->dtau0 = st->dtau;
    st->dkappa0 = st->dkappa;
  } else {
    st->dkappa = (mu - (tau + dtau) * kappa - st->dtau0 * st->dkappa0) / tau;
  }
  tick_add(counter ? counter : tick_default_counter(),
           2 * (uint64_t(n) + uint64_t(m)) + 3 * uint64_t(lp->finite_ub_count + lp->finite_lb_count) + 4);
  return 0;
}

void bar_selfdual_combine(const BarrierLp *lp, const BarrierIterate *it, BarrierState *st, int c0, int c1, int r0,
                          int r1, double dtau, int64_t *units) {
  const int n = lp->cols;
  const double tau = it->tau;
  const double *tx = st->tau_dx, *ty = st->tau_dy_rec;
  for (int i = r0; i < r1; i++) st->dy[i] -= dtau * ty[i];
  for (int j = c0; j < c1; j++) st->dx[j] -= dtau * tx[j];
  for (int i = r0; i < r1; i++) st->dx[n + i] -= dtau * tx[n + i];
  if (bar_explicit_lower(lp)) {
    for (int j = c0; j < c1; j++)
      if (lp->lb[j] > -BAR_INF) {
        double l = lp->lb[j];
        st->dz[j] += it->z[j] * dtau * (tx[j] + l) / (it->x[j] - l * tau);
      }
  } else {
    for (int j = c0; j < c1; j++) st->dz[j] += it->z[j] * dtau * tx[j] / it->x[j];
  }
  for (int i = r0; i < r1; i++) {
    int k = n + i;
    if (bar_row_eq(lp, i))
      st->dz[k] = 0.0;
    else
      st->dz[k] += it->z[k] * dtau * tx[k] / it->x[k];
  }
  if (bar_has_upper(lp))
    for (int j = c0; j < c1; j++)
      if (lp->ub[j] < BAR_INF) st->dw[j] -= it->w[j] * dtau * (lp->ub[j] + tx[j]) / it->s[j];
  if (units) *units = 4 * int64_t(c1 - c0) + 4 * int64_t(r1 - r0) + 1;
}

int bar_dir_apply_tau(BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter,
                      double t) {
  const int n = lp->cols, m = lp->rows;
  const int T = bar_parallel_threads(bar_engine_threads(work), int64_t(n) + m);
  int64_t units = 0;
  if (T <= 1) {
    bar_selfdual_combine(lp, it, st, 0, n, 0, m, t, &units);
  } else {
    int status = bar_block_section(bar_section_env(nullptr, work), T, n, m, [&](int c0, int c1, int r0, int r1, int) {
      bar_selfdual_combine(lp, it, st, c0, c1, r0, r1, t, nullptr);
    });
    if (status) return status;
    units = (4 * (int64_t(n) + m)) / T + 2 * T;
  }
  tick_add(counter ? counter : tick_default_counter(), uint64_t(units));
  return 0;
}
