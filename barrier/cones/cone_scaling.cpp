// Nesterov-Todd scaling of the cone iterate: W with W z = W^-1 x = lambda.
// On the orthant W is diag(sqrt(f)) with f = x / z. On a cone with head h,
// scale factor eta, d = sqrt(2 eta) and p = sqrt2 (f_h + d), W is
// g g' / p - sqrt(eta) J with g = f + d e_h and J = diag(1, -1, ..., -1): the
// state keeps f, eta, d and p, and the operations below apply W and W^-1 in
// one pass over a cone's members (see cone_internal.h for the fields).
#include <algorithm>
#include <cmath>

#include "barrier/cones/cone_internal.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/main_loop.h"

namespace {

constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kDetFloor = 1e-30;

inline bool orthant_col(const int32_t *code, int32_t j) { return code[j] >= 0; }

// Determinant of a cone block: head^2 minus the members' squares.
double cone_det(const int32_t *cols, int64_t b, int64_t e, const double *v) {
  const double h = v[cols[b]];
  double s = 0.0;
  for (int64_t q = b + 1; q < e; ++q) s += v[cols[q]] * v[cols[q]];
  return h * h - s;
}

}  // namespace

void socp_scale_apply(const BarrierLp *lp, const BarrierState *st, const double *v, double *out, TickCounter *t) {
  const int32_t n = lp->cols, m = lp->rows;
  const int32_t *code = st->cone_code;
  const double *f = st->cone_v[1], *root = st->cone_root_f;
  for (int32_t j = 0; j < n; ++j)
    if (orthant_col(code, j)) out[j] = root[j] * v[j];
  for (int32_t i = 0; i < m; ++i) out[n + i] = lp->row_sense[i] == 'E' ? 0.0 : root[n + i] * v[n + i];
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t h = lp->cone_cols[b];
    const double d = st->cone_arr[0][k], p = st->cone_arr[1][k], r = d / kSqrt2;
    double acc = d * v[h];
    for (int64_t q = b; q < e; ++q) acc += f[lp->cone_cols[q]] * v[lp->cone_cols[q]];
    const double ee = acc / p;
    const double vh = v[h];
    for (int64_t q = b + 1; q < e; ++q) {
      const int32_t c = lp->cone_cols[q];
      out[c] = v[c] * r + f[c] * ee;
    }
    out[h] = (d + f[h]) * ee - vh * r;
  }
  tick_add(t, 2 * static_cast<uint64_t>(n + m) + 1);
}

void socp_scale_apply_inverse(const BarrierLp *lp, const BarrierState *st, const double *v, double *out,
                              TickCounter *t) {
  const int32_t n = lp->cols, m = lp->rows;
  const int32_t *code = st->cone_code;
  const double *f = st->cone_v[1], *root = st->cone_root_f;
  for (int32_t j = 0; j < n; ++j)
    if (orthant_col(code, j)) out[j] = v[j] / root[j];
  for (int32_t i = 0; i < m; ++i) out[n + i] = lp->row_sense[i] == 'E' ? 0.0 : v[n + i] / root[n + i];
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t h = lp->cone_cols[b];
    const double d = st->cone_arr[0][k], p = st->cone_arr[1][k], r = d / kSqrt2;
    const double eta = st->cone_scale[h];
    double s = f[h] * v[h];
    for (int64_t q = b + 1; q < e; ++q) s -= f[lp->cone_cols[q]] * v[lp->cone_cols[q]];
    const double ee = (d * v[h] + s) / (p * eta);
    const double vh = v[h];
    for (int64_t q = b + 1; q < e; ++q) {
      const int32_t c = lp->cone_cols[q];
      out[c] = v[c] / r - f[c] * ee;
    }
    out[h] = (d + f[h]) * ee - vh / r;
  }
  tick_add(t, 2 * static_cast<uint64_t>(n + m) + 1);
}

void socp_jordan_product(const BarrierLp *lp, const int32_t *code, const double *u, const double *v, double *out,
                         TickCounter *t) {
  const int32_t n = lp->cols, m = lp->rows;
  for (int32_t j = 0; j < n; ++j)
    if (orthant_col(code, j)) out[j] = u[j] * v[j];
  for (int32_t i = 0; i < m; ++i) out[n + i] = lp->row_sense[i] == 'E' ? 0.0 : u[n + i] * v[n + i];
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t h = lp->cone_cols[b];
    const double uh = u[h], vh = v[h];
    double s = uh * vh;
    for (int64_t q = b + 1; q < e; ++q) {
      const int32_t c = lp->cone_cols[q];
      s += u[c] * v[c];
      out[c] = uh * v[c] + vh * u[c];
    }
    out[h] = s;
  }
  tick_add(t, 2 * static_cast<uint64_t>(n + m) + 1);
}

void socp_jordan_divide(const BarrierLp *lp, const int32_t *code, const double *lambda, const double *v,
                        double *out, TickCounter *t) {
  const int32_t n = lp->cols, m = lp->rows;
  for (int32_t j = 0; j < n; ++j)
    if (orthant_col(code, j)) out[j] = v[j] / lambda[j];
  for (int32_t i = 0; i < m; ++i) out[n + i] = lp->row_sense[i] == 'E' ? 0.0 : v[n + i] / lambda[n + i];
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t h = lp->cone_cols[b];
    const double delta = std::max(kDetFloor, cone_det(lp->cone_cols, b, e, lambda));
    double s = 0.0;
    for (int64_t q = b + 1; q < e; ++q) s += lambda[lp->cone_cols[q]] * v[lp->cone_cols[q]];
    const double lh = lambda[h], vh = v[h];
    for (int64_t q = b + 1; q < e; ++q) {
      const int32_t c = lp->cone_cols[q];
      out[c] = ((v[c] * delta + s * lambda[c]) / lh - vh * lambda[c]) / delta;
    }
    out[h] = (lh * vh - s) / delta;
  }
  tick_add(t, 3 * static_cast<uint64_t>(n + m) + 1);
}

void socp_scaling_start(const BarrierLp *lp, BarrierState *st, TickCounter *t) {
  const int32_t n = lp->cols, m = lp->rows;
  double *f = st->cone_v[1], *lambda = st->cone_v[0], *root = st->cone_root_f;
  for (int32_t j = 0; j < n; ++j) {
    f[j] = lambda[j] = root[j] = 1.0;
    st->cone_scale[j] = 0.0;
  }
  for (int32_t i = 0; i < m; ++i) f[n + i] = lambda[n + i] = root[n + i] = lp->row_sense[i] == 'E' ? 0.0 : 1.0;
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t h = lp->cone_cols[b];
    for (int64_t q = b + 1; q < e; ++q) f[lp->cone_cols[q]] = lambda[lp->cone_cols[q]] = 0.0;
    f[h] = lambda[h] = kSqrt2;
    st->cone_scale[h] = 1.0;
    st->cone_arr[0][k] = kSqrt2;
    st->cone_arr[1][k] = 4.0;
  }
  tick_add(t, 2 * static_cast<uint64_t>(n + m) + 1);
}

int socp_scaling_update(const BarrierLp *lp, BarrierState *st, TickCounter *t) {
  const int32_t n = lp->cols, m = lp->rows;
  const int32_t *code = st->cone_code;
  double *f = st->cone_v[1], *lambda = st->cone_v[0], *root = st->cone_root_f;
  const double *xs = st->cone_v[2], *zs = st->cone_v[3];
  for (int32_t j = 0; j < n; ++j) {
    if (!orthant_col(code, j)) continue;
    f[j] = f[j] * xs[j] / zs[j];
    root[j] = std::sqrt(f[j]);
    lambda[j] = std::sqrt(xs[j] * zs[j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = n + i;
    if (lp->row_sense[i] == 'E') {
      f[c] = 0.0;
      continue;
    }
    f[c] = f[c] * xs[c] / zs[c];
    root[c] = std::sqrt(f[c]);
    lambda[c] = std::sqrt(xs[c] * zs[c]);
  }
  // Cone blocks: the new scaling vector goes into a scratch block first,
  // since steps 5 to 8 read the old one; the cone's own member entries of
  // the scratch are written back at the end of the cone.
  double *fnew = st->cone_r;  // free between the direction and the next residuals
  uint64_t units = 2 * static_cast<uint64_t>(n + m);
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t *cols = lp->cone_cols;
    const int32_t h = cols[b];
    const double d = st->cone_arr[0][k], p = st->cone_arr[1][k], eta = st->cone_scale[h];
    const double dx = cone_det(cols, b, e, xs), dz = cone_det(cols, b, e, zs);
    if (!(dx > 0.0) || !(dz > 0.0)) return BAR_NUMERICAL;
    const double rho = std::sqrt(dx / dz);
    const double eta_new = eta * rho;
    double g2 = std::sqrt(dx * dz);
    for (int64_t q = b; q < e; ++q) g2 += xs[cols[q]] * zs[cols[q]];
    if (!(g2 > 0.0)) return BAR_NUMERICAL;
    const double g = std::sqrt(g2);
    // u and t into the scratch (u) and the stepped dual point's slot is kept:
    // t is formed on the fly from x~ and z~.
    double *u = fnew;  // u first, overwritten by f' below entry by entry
    u[h] = (xs[h] + rho * zs[h]) / g;
    for (int64_t q = b + 1; q < e; ++q) u[cols[q]] = (xs[cols[q]] - rho * zs[cols[q]]) / g;
    auto tval = [&](int32_t c) { return c == h ? xs[c] - rho * zs[c] : xs[c] + rho * zs[c]; };
    double acc = d * u[h];
    double ft = 0.0;
    for (int64_t q = b; q < e; ++q) {
      acc += f[cols[q]] * u[cols[q]];
      ft += f[cols[q]] * tval(cols[q]);
    }
    const double ee = acc / p, r = d / kSqrt2;
    const double fh_new = (d + f[h]) * ee - u[h] * r;
    const double p_new = kSqrt2 * (fh_new + std::sqrt(2.0 * eta_new));
    if (p_new == 0.0 || eta_new * p_new == 0.0) return BAR_NUMERICAL;
    const double w = ft / p_new;
    const double sr = 2.0 * std::sqrt(rho);
    const double th = (tval(h) - u[h] * w) / sr;
    lambda[h] = g / kSqrt2;
    for (int64_t q = b + 1; q < e; ++q) {
      const int32_t c = cols[q];
      lambda[c] = (tval(c) - u[c] * w) / sr + f[c] * (th * kSqrt2 + w) / p;
    }
    // f' = old W u, now that every use of the old f is done.
    for (int64_t q = b + 1; q < e; ++q) {
      const int32_t c = cols[q];
      f[c] = u[c] * r + f[c] * ee;
    }
    f[h] = fh_new;
    st->cone_arr[0][k] = std::sqrt(2.0 * eta_new);
    st->cone_arr[1][k] = p_new;
    st->cone_scale[h] = eta_new;
    units += 8 * static_cast<uint64_t>(e - b);
  }
  tick_add(t, units + 1);
  return 0;
}
