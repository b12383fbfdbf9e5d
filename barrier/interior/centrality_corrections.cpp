// Centrality of the complementary products: lifting of small products at the
// start of an iteration and the correction of the corrector's right-hand
// side toward a band around the mean product (see barrier/interior/main_loop.h).
//
// Both walk every complementary pair once per pass: a column with a finite
// lower bound ((x - lb) z), a column with a finite upper bound (s w) and a
// row that is not 'E' (row variable times its z). The passes run on the
// calling thread, which gives the same results as splitting them over the
// factor's threads would, without the order-dependence of parallel sums.
#include <algorithm>
#include <cmath>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/interior/barrier_records.h"
#include "model/problem.h"

namespace {

bool has_upper(const BarrierLp *lp, const BarrierIterate *it) { return bar_has_upper(lp) && it->s && it->w; }

// The change that lifts a pair: toward target, limited by the budget plus
// what the residual r gives when its sign allows. sign +1: the residual
// shrinks when it is positive; -1: when it is negative.
double lift_amount(double r, double budget, double target, int sign) {
  if (sign > 0) return r > 0 ? std::min(r + budget, target) : std::min(budget, target);
  return r < 0 ? std::min(budget - r, target) : std::min(budget, target);
}

}  // namespace

int bar_lift_small_products(Environment *env, BarrierWork *work) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const int64_t pairs = lp->compl_pairs;
  if (pairs <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = lp->cols, m = lp->rows;
  const bool upper = has_upper(lp, it);
  const double mu = bar_compl_after_step(work, ticks, 0.0, 0.0) / static_cast<double>(pairs);
  const double small = 0.01 * mu;

  // Dual lifting.
  const double H = std::max(1e-7, bar_norm1(st->r_d, int64_t(n) + m, ticks) / pairs);
  auto lift_dual = [&](int64_t k, double g) {
    double &z = it->z[k];
    if (small > g * z && g > 0) {
      const double d = lift_amount(st->r_d[k], H, mu / g - z, +1);
      if (d > 0.5 * z) {
        z += d;
        st->r_d[k] -= d;
      }
    }
  };
  for (int32_t j = 0; j < n; ++j)
    if (bar_lb_finite(lp, j)) lift_dual(j, it->x[j] - bar_lower_bound(lp, j));
  for (int32_t i = 0; i < m; ++i)
    if (lp->row_sense[i] != 'E') lift_dual(int64_t(n) + i, it->x[n + i]);
  if (upper) {
    for (int32_t j = 0; j < n; ++j) {
      if (lp->ub[j] >= BAR_INF) continue;
      const double s = it->s[j];
      double &w = it->w[j];
      if (small > s * w && s > 0) {
        const double d = lift_amount(st->r_d[j], H, mu / s - w, -1);
        if (d > 0.5 * w) {
          w += d;
          st->r_d[j] += d;
        }
      }
    }
  }

  // Primal lifting of the row variables.
  const double t = std::max(1e-7, bar_norm1(st->r_p, m, ticks) / pairs);
  for (int32_t i = 0; i < m; ++i) {
    const char sense = lp->row_sense[i];
    if (sense == 'E') continue;
    double &v = it->x[n + i];
    const double z = it->z[n + i];
    if (small > v * z && z > 0) {
      const double d = lift_amount(st->r_p[i], t, mu / z - v, +1);
      if (d > 0.5 * v) {
        v += d;
        if (sense == 'L') st->r_p[i] -= d;
        else st->r_p[i] += d;
      }
    }
  }

  // Primal lifting of the columns: the change is limited by every row the
  // column touches.
  const double b = std::max(1e-7, bar_norm1(st->r_p, m, ticks) / pairs);
  uint64_t visited = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!bar_lb_finite(lp, j)) continue;
    const double g = it->x[j] - bar_lower_bound(lp, j), z = it->z[j];
    if (!(small > g * z && z > 0)) continue;
    double O = mu / z - g;
    const int64_t beg = lp->colbeg[j], end = lp->colend[j];
    for (int64_t e = beg; e < end; ++e) {
      const double a = lp->val[e], r = st->r_p[lp->rowind[e]];
      O = a * r > 0 ? std::min(O, std::fabs(r) / std::fabs(a) + b) : std::min(O, b / std::fabs(a));
    }
    visited += static_cast<uint64_t>(end - beg);
    if (upper) O = lift_amount(st->r_u[j], b, O, +1);
    if (O > 0.5 * g) {
      it->x[j] += O;
      if (upper) st->r_u[j] -= O;
      for (int64_t e = beg; e < end; ++e) st->r_p[lp->rowind[e]] -= O * lp->val[e];
    }
  }

  // Primal lifting of the upper slacks.
  if (upper) {
    const double b2 = std::max(1e-7, bar_norm1(st->r_u, n, ticks) / pairs);
    for (int32_t j = 0; j < n; ++j) {
      if (lp->ub[j] >= BAR_INF) continue;
      double &s = it->s[j];
      const double w = it->w[j];
      if (small > s * w && w > 0) {
        const double d = lift_amount(st->r_u[j], b2, mu / w - s, +1);
        if (d > 0.5 * s) {
          s += d;
          st->r_u[j] -= d;
        }
      }
    }
  }
  tick_add(ticks, static_cast<uint64_t>(4 * n + 3 * m) + visited + 1);
  return 0;
}

int bar_central_correction(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st,
                           int64_t *count, double mu, double alpha_p, double alpha_d) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = lp->cols, m = lp->rows;
  const bool upper = has_upper(lp, it);
  const double tau = it->tau;
  const double ap = std::min(1.2 * alpha_p + 0.1, 1.0), ad = std::min(1.2 * alpha_d + 0.1, 1.0);

  // Trial products of every pair.
  auto lower_product = [&](int32_t j) {
    return (it->x[j] - bar_lower_bound(lp, j) * tau + ap * st->dx[j]) * (it->z[j] + ad * st->dz[j]);
  };
  auto upper_product = [&](int32_t j) {
    return ((st->r_u[j] - st->dx[j] + lp->ub[j] * st->dtau) * ap + it->s[j]) * (it->w[j] + ad * st->dw[j]);
  };
  auto row_product = [&](int32_t i) {
    const int64_t k = int64_t(n) + i;
    return (it->x[k] + ap * st->dx[k]) * (it->z[k] + ad * st->dz[k]);
  };
  double sum = 0.0;
  int64_t e = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (bar_lb_finite(lp, j)) {
      sum += lower_product(j);
      ++e;
    }
    if (upper && lp->ub[j] < BAR_INF) {
      sum += upper_product(j);
      ++e;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    if (lp->row_sense[i] == 'E') continue;
    sum += row_product(i);
    ++e;
  }
  double lo = 0.0, hi = 0.0;
  if (e > 0) {
    double avg = sum / e;
    if (avg < 0) avg = mu / e;
    lo = 0.1 * avg;
    hi = 10.0 * avg;
  }

  // Terms that pull the products outside [lo, hi] toward the band.
  auto push = [&](double G) {
    if (G < lo) return lo - G;
    if (G > hi) return std::max(-hi, hi - G);
    return 0.0;
  };
  int64_t corrected = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (bar_lb_finite(lp, j)) {
      const double H = push(lower_product(j));
      if (H != 0.0) {
        const double g = it->x[j] - bar_lower_bound(lp, j);
        const double d = std::max(-(mu / g + it->z[j] + st->corr_lo[j]), H / g);
        st->corr_lo[j] += d;
        st->rhs_x[j] -= st->theta[j] * d;
        ++corrected;
      }
    }
    if (upper && lp->ub[j] < BAR_INF) {
      const double H = push(upper_product(j));
      if (H != 0.0) {
        const double s = it->s[j];
        const double d = std::max(-(mu / s + it->w[j] + st->corr_up[j]), H / s);
        st->corr_up[j] += d;
        st->rhs_x[j] += st->theta[j] * d;
        ++corrected;
      }
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    if (lp->row_sense[i] == 'E') continue;
    const double H = push(row_product(i));
    if (H == 0.0) continue;
    const int64_t k = int64_t(n) + i;
    const double v = it->x[k];
    const double d = std::max(-(mu / v + it->z[k] + st->corr_lo[k]), H / v);
    st->corr_lo[k] += d;
    st->rhs_x[k] -= st->theta[k] * d;
    ++corrected;
  }
  tick_add(ticks, static_cast<uint64_t>(8 * n + 6 * m + 1));
  *count = corrected;
  return 0;
}
