// Step length of the conic barrier: the largest step (at most 1.2) that
// keeps the scaled primal and dual points inside the orthant and the cones
// and tau, kappa non-negative, then shortened until every complementary
// pair stays above beta times the average complementarity along the step.
#include <algorithm>
#include <cmath>

#include "barrier/cones/cone_internal.h"
#include "barrier/cones/cone_run.h"
#include "barrier/interior/barrier_records.h"

namespace {

constexpr double kStepCap = 1.2;
constexpr double kLinearOnly = 1e-10;   // |o| below this times |A|: the polynomial is linear
constexpr double kNegativeSlope = -1e-13;
constexpr double kBoundaryShrink = 0.9999999999;
constexpr double kSafeguardFloor = 1e-10;
constexpr double kSafeguardStart = 1e-30;
constexpr double kSafeguardShrink = 0.8;
constexpr double kReduceStart = 0.999;
constexpr double kReduceDecay = 0.995;
// With every reduction used, the step has shrunk to about 0.0067 of its starting length: 0.999^45
// times 0.995^990.
constexpr int kReduceCap = 45;

double block_det(double h, const double *m, int32_t r) {
  double s = 0.0;
  for (int32_t q = 0; q < r; ++q) s += m[q] * m[q];
  return h * h - s;
}

}  // namespace

namespace {

// The limit from det(lambda) = v, det(d) = dd and the cross term
// lambda_h d_h - sum lambda_m d_m.
double limit_from(double v, double dd, double cross) {
  // Dividing det(lambda + s d) by v gives 1 + A s + o s^2, so the limit is the smallest positive
  // root. This needs v > 0, meaning lambda strictly inside the cone.
  const double o = dd / v;
  const double A = 2.0 * cross / v;
  const double disc = A * A - 4.0 * o;
  double L;
  if (disc < 0.0) {
    L = kStepCap;
  } else if (std::fabs(A) * kLinearOnly >= std::fabs(o)) {
    // With o negligible the quadratic formula would divide by almost zero, so the root of 1 + A s
    // is taken. A flat or rising line never reaches zero.
    L = A < kNegativeSlope ? -1.0 / A : kStepCap;
  } else if (A < 0.0 || o < 0.0 || std::isnan(A)) {
    // This form gives the smaller root when both are positive and the positive one when o < 0. For
    // lambda = (1, 0) and d = (0, 2), v = 1, dd = -4 and cross = 0, so A = 0, o = -4, disc = 16
    // and L = -4 / -8 = 0.5, where the member equals the head.
    L = (-A - std::sqrt(disc)) / (2.0 * o);
  } else {
    L = kStepCap;
  }
  L = std::min(kStepCap, L * kBoundaryShrink);
  auto poly = [&](double s) { return 1.0 + A * s + o * s * s; };
  // Rounding can still leave the determinant negative at L, so L is cut until it is not. Below the
  // floor the search restarts from a tiny step and grows.
  while (poly(L) < 0.0) {
    if (L < kSafeguardFloor) {
      const double E = 1.0 + A * kSafeguardStart + o * kSafeguardStart * kSafeguardStart;
      if (E < 0.0) {
        L = 0.0;
      } else if (E > 0.0) {
        L = kSafeguardStart;
        // Doubled while positive; the last positive point is kept.
        while (L < 2.0 && poly(2.0 * L) > 0.0) L *= 2.0;
      } else {
        L = kSafeguardStart * 0.5;
      }
      break;
    }
    L *= kSafeguardShrink;
  }
  return L;
}

}  // namespace

// Same limit for a single block whose head and members are passed separately.
double socp_cone_step_limit(double lh, const double *lm, double dh, const double *dm, int32_t members) {
  double cross = lh * dh;
  for (int32_t q = 0; q < members; ++q) cross -= lm[q] * dm[q];
  return limit_from(block_det(lh, lm, members), block_det(dh, dm, members), cross);
}

double socp_step_to_boundary(const BarrierWork *work, TickCounter *ticks) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const BarrierState *st = work->state;
  const int32_t n = lp->cols, m = lp->rows;
  const double *lam = st->cone_v[0], *dx = st->cone_w[0], *dz = st->cone_w[1];
  double a = kStepCap;
  // Both scaled points equal lambda, so one lam serves dx and dz. The bound a tightens in place,
  // and a ratio is taken only when the current a would make the entry negative, which for positive
  // lam means a negative divisor. With lam = 1 and dx = -2, 1 - 2.4 < 0 gives a = 0.5.
  auto orthant = [&](int32_t i) {
    if (lam[i] + a * dx[i] < 0.0) a = -lam[i] / dx[i];
    if (lam[i] + a * dz[i] < 0.0) a = -lam[i] / dz[i];
  };
  for (int32_t j = 0; j < n; ++j)
    if (st->cone_code[j] >= 0) orthant(j);
  for (int32_t i = 0; i < m; ++i)
    if (lp->row_sense[i] != 'E') orthant(n + i);
  if (it->tau + a * st->dtau < 0.0) a = -it->tau / st->dtau;
  // From here h carries the minimum, starting from the orthant and tau bound.
  double h = (it->kappa + a * st->dkappa < 0.0) ? -it->kappa / st->dkappa : a;
  uint64_t units = 2 * static_cast<uint64_t>(n + m);
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t hc = lp->cone_cols[b];
    double v = lam[hc] * lam[hc];
    for (int64_t q = b + 1; q < e; ++q) v -= lam[lp->cone_cols[q]] * lam[lp->cone_cols[q]];
    for (const double *d : {dx, dz}) {
      double dd = d[hc] * d[hc], cross = lam[hc] * d[hc];
      for (int64_t q = b + 1; q < e; ++q) {
        const int32_t c = lp->cone_cols[q];
        dd -= d[c] * d[c];
        cross -= lam[c] * d[c];
      }
      h = std::min(h, limit_from(v, dd, cross));
    }
    units += 6 * static_cast<uint64_t>(e - b);
  }
  tick_add(ticks, units + 1);
  return h;
}

// Expects a step already limited by the boundary search; it only shortens it.
double socp_step_neighbourhood(const BarrierWork *work, double step, TickCounter *ticks) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const BarrierState *st = work->state;
  const ConeRun *run = cone_run(st);
  const int32_t n = lp->cols, m = lp->rows;
  const double *lam = st->cone_v[0], *dx = st->cone_w[0], *dz = st->cone_w[1];
  double S1 = 0.0, S2 = 0.0, S3 = 0.0;
  // The sums are the coefficients of (lam + s dx)'(lam + s dz), so M below costs no new pass over
  // the columns for each trial step.
  auto add = [&](int32_t i) {
    S1 += lam[i] * lam[i];
    S2 += (dx[i] + dz[i]) * lam[i];
    S3 += dx[i] * dz[i];
  };
  for (int32_t j = 0; j < n; ++j) add(j);
  for (int32_t i = 0; i < m; ++i)
    if (lp->row_sense[i] != 'E') add(n + i);
  const double bn = run->beta / run->nu;
  const double tau = it->tau, kappa = it->kappa, dtau = st->dtau, dkappa = st->dkappa;
  const double q0 = (tau * kappa + S1) * bn;
  const double q1 = (tau * dkappa + kappa * dtau + S2) * bn;
  const double q2 = (dtau * dkappa + S3) * bn;
  auto M = [&](double s) { return q0 + q1 * s + q2 * s * s; };
  double a = step, g = kReduceStart;
  int reductions = 0;
  // Each cut is stronger than the last: factors 0.999, then 0.994005, and so on. The count is
  // shared by all the loops below, and reaching the cap ends the search with the current a.
  auto reduce = [&]() {
    a *= g;
    g *= kReduceDecay;
    ++reductions;
  };
  auto pair_ok = [&](int32_t i) { return (lam[i] + a * dx[i]) * (lam[i] + a * dz[i]) > M(a); };
  for (int32_t j = 0; j < n && reductions < kReduceCap; ++j) {
    if (st->cone_code[j] < 0) continue;
    while (reductions < kReduceCap && !pair_ok(j)) reduce();
  }
  for (int32_t i = 0; i < m && reductions < kReduceCap; ++i) {
    if (lp->row_sense[i] == 'E') continue;
    while (reductions < kReduceCap && !pair_ok(n + i)) reduce();
  }
  for (int32_t k = 0; k < lp->cone_count && reductions < kReduceCap; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    auto dets = [&](double *N, double *D) {
      const int32_t h = lp->cone_cols[b];
      double xh = lam[h] + a * dx[h], zh = lam[h] + a * dz[h];
      double sx = 0.0, sz = 0.0;
      for (int64_t q = b + 1; q < e; ++q) {
        const int32_t c = lp->cone_cols[q];
        const double xv = lam[c] + a * dx[c], zv = lam[c] + a * dz[c];
        sx += xv * xv;
        sz += zv * zv;
      }
      *N = xh * xh - sx;
      *D = zh * zh - sz;
    };
    while (reductions < kReduceCap) {
      double N, D;
      dets(&N, &D);
      const double mm = M(a);
      // A determinant is quadratic in the point, so the product of two is compared with the square
      // of M. The sign tests are needed because two negative determinants, such as -5 and -5,
      // would also give a positive product.
      if (N > 0.0 && D > 0.0 && N * D > mm * mm) break;
      reduce();
    }
  }
  // Without the homogeneous form kappa stays 0 and the pair has no product
  // to keep above the average.
  while (run->homogeneous && reductions < kReduceCap && !((tau + a * dtau) * (kappa + a * dkappa) > M(a))) reduce();
  tick_add(ticks, 4 * static_cast<uint64_t>(n + m) + 1);
  return a;
}
