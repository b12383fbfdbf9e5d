// Residuals, complementarity right-hand side and search direction of the
// conic barrier. The Newton system of the homogeneous model in scaled form
// (dx = W dx~, dz = W^-1 dz~):
//   A W dx~ - b dtau = r_p,  W A' dy + dz~ - W c~ dtau = W r_d,
//   lambda o (dx~ + dz~) = v,  kappa dtau + tau dkappa = rho_tau,
//   sense c'W dx~ - b'dy + dkappa = -rho_g,
// is solved through the normal equations (A W^2 A') dy = A W a + b twice:
// once for the residuals and once for the tau column (c~ = sense c on the
// columns, 0 on the slacks).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/cones/cone_internal.h"
#include "barrier/cones/cone_run.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "runtime/params.h"

namespace {

// Refinement of a normal-equations solve: conjugate gradients preconditioned
// by the factor, run when the factor's pivot ratio reaches the threshold of
// the setting (hidden parameter 3029, one row per value).
struct RefineSetting {
  double threshold;  // pivot ratio from which the refinement runs
  double tolerance;  // relative to the 1-norm of the right-hand side
  int passes;        // passes, and inner steps per pass
};
constexpr RefineSetting kRefine[] = {{1e75, 1e-12, 5}, {1e10, 1e-10, 5}, {1e8, 1e-12, 5},  {1e6, 1e-14, 5},
                                     {1e4, 1e-16, 5},  {1e8, 1e-12, 2},  {1e8, 1e-12, 10}};
// The refinement after a step lost the rows' accuracy: from a pivot ratio
// of 1e6 down to 1e-14 (no looser than the setting's).
constexpr RefineSetting kRefineTight = {1e6, 1e-14, 5};
constexpr double kTinyCurvature = 1e-75;
constexpr double kHugeStep = 1e5;
constexpr double kSlowResidual = 0.99;
constexpr double kHugeDirection = 1e50;
constexpr double kTinyDivisor = 1e-50;
constexpr double kCandidateGain = 0.999;
// The second solve: 1 for the tau column S(W c~, b) itself, 2 for the
// residual form that gives tau times it without forming W c~.
constexpr int32_t kTauSolveExplicit = 1;
constexpr int32_t kTauSolveImplicit = 2;

double dot(const double *u, const double *v, int64_t len) {
  double s = 0.0;
  for (int64_t i = 0; i < len; ++i) s += u[i] * v[i];
  return s;
}

double norm1(const double *u, int64_t len) {
  double s = 0.0;
  for (int64_t i = 0; i < len; ++i) s += std::fabs(u[i]);
  return s;
}

// t = W A' y (n + m) using scratch g (n + m).
int wat(Environment *env, BarrierWork *work, const double *y, double *g, double *t) {
  if (int st = bar_mat_tvec(env, work, y, g)) return st;
  socp_scale_apply(work->lp, work->state, g, t, env_counter(env));
  return 0;
}

// r = A W v (m) using scratch g (n + m).
int awv(Environment *env, BarrierWork *work, const double *v, double *g, double *r) {
  socp_scale_apply(work->lp, work->state, v, g, env_counter(env));
  return bar_mat_vec(env, work, g, r);
}

}  // namespace

int socp_residuals(Environment *env, BarrierWork *work) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  TickCounter *t = env_counter(env);
  const int32_t n = lp->cols, m = lp->rows;
  const int64_t nm = int64_t(n) + m;
  double *ax = st->rhs_y, *aty = st->rhs_y2;
  if (int s = bar_mat_vec(env, work, it->x, ax)) return s;
  if (int s = bar_mat_tvec(env, work, it->y, aty)) return s;
  const double tau = it->tau, sense = lp->objsen;
  for (int32_t j = 0; j < n; ++j) st->r_d[j] = sense * tau * lp->cost[j] - aty[j] - it->z[j];
  for (int32_t i = 0; i < m; ++i)
    st->r_d[n + i] = lp->row_sense[i] == 'E' ? 0.0 : -aty[n + i] - it->z[n + i];
  socp_scale_apply(lp, st, st->r_d, st->cone_r, t);
  double pmax = 0.0, dmax = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    st->r_p[i] = tau * lp->rhs[i] - ax[i];
    // A NaN entry leaves the maximum as it is (as fmax would), without
    // the library call per entry.
    const double a = std::fabs(st->r_p[i]);
    if (a > pmax) pmax = a;
  }
  for (int64_t k = 0; k < nm; ++k) {
    const double a = std::fabs(st->r_d[k]);
    if (a > dmax) dmax = a;
  }
  it->prim_inf = norm1(st->r_p, m) / tau;
  it->prim_inf_max = pmax / tau;
  it->upper_inf = it->upper_inf_max = 0.0;
  it->dual_inf = norm1(st->r_d, nm) / tau;
  it->dual_inf_max = dmax / tau;
  const double keep = 1.0 - st->sigma;
  for (int32_t i = 0; i < m; ++i) st->r_p[i] *= keep;
  for (int64_t k = 0; k < nm; ++k) {
    st->r_d[k] *= keep;
    st->cone_r[k] *= keep;
  }
  tick_add(t, 6 * static_cast<uint64_t>(nm) + 1);
  return 0;
}

void socp_complementarity_rhs(BarrierWork *work, int corrector, double mu, TickCounter *ticks) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  ConeRun *run = cone_run(st);
  const int32_t n = lp->cols, m = lp->rows;
  const int32_t *code = st->cone_code;
  double *v = st->corr_lo;
  const double *lambda = st->cone_v[0];
  socp_jordan_product(lp, code, lambda, lambda, v, ticks);
  const double t = st->sigma * mu;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t g = code[j];
    v[j] = (g >= 0 || ~g == j) ? t - v[j] : -v[j];
  }
  for (int32_t i = 0; i < m; ++i) v[n + i] = lp->row_sense[i] == 'E' ? 0.0 : t - v[n + i];
  run->rho_tau = t - it->tau * it->kappa;
  run->rho_g = (it->gap * it->tau + it->kappa) * (1.0 - st->sigma);
  if (corrector) {
    double *prod = st->work_x;
    socp_jordan_product(lp, code, st->cone_w[0], st->cone_w[1], prod, ticks);
    for (int64_t k = 0; k < int64_t(n) + m; ++k) v[k] -= prod[k];
    run->rho_tau -= st->dtau * st->dkappa;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(n + m) + 1);
}

int socp_solve_normal_equations(Environment *env, BarrierWork *work, double *dxt, double *dy, const double *a,
                                const double *b) {
  BarrierLp *lp = work->lp;
  BarrierState *st = work->state;
  const int32_t n = lp->cols, m = lp->rows;
  const int64_t nm = int64_t(n) + m;
  const size_t mb = sizeof(double) * size_t(m), nmb = sizeof(double) * size_t(nm);
  double *g = st->work_x, *rhs = st->rhs_y, *u = st->theta;
  double *cand_y = st->prev_dy, *cand_x = st->prev_dx, *r = st->prev_corr_lo, *rc = st->prev_rhs_x;
  int s;
  if ((s = awv(env, work, a, g, rhs))) return s;
  for (int32_t i = 0; i < m; ++i) rhs[i] += b[i];
  if ((s = bar_solve_normal(env, work, dy, rhs))) return s;
  if ((s = wat(env, work, dy, st->rhs_y2, u))) return s;
  for (int64_t k = 0; k < nm; ++k) dxt[k] = u[k] - a[k];
  const double rho = norm1(rhs, m);
  const double rhs_dy0 = dot(rhs, dy, m);
  // Residual b - A W dx~ of the output (the normal-equations residual).
  auto residual = [&](const double *x, double *out) -> int {
    if (int q = awv(env, work, x, g, out)) return q;
    for (int32_t i = 0; i < m; ++i) out[i] = b[i] - out[i];
    return 0;
  };
  if ((s = residual(dxt, r))) return s;
  double e = norm1(r, m);
  // The theta-scaled candidate.
  const double uu = dot(u, u, nm);
  const double theta = uu == 0.0 ? 1.0 : rhs_dy0 / uu;
  for (int32_t i = 0; i < m; ++i) cand_y[i] = theta * dy[i];
  for (int64_t k = 0; k < nm; ++k) cand_x[k] = theta * u[k] - a[k];
  if ((s = residual(cand_x, rc))) return s;
  double ec = norm1(rc, m);
  // rhs is no longer read: it keeps the initial solve's direction.
  double *dy0 = rhs;
  std::memcpy(dy0, dy, mb);
  if (kCandidateGain * ec < e) {
    std::memcpy(dy, cand_y, mb);
    std::memcpy(dxt, cand_x, nmb);
    e = ec;
  }
  const int32_t chosen = std::clamp<int32_t>(kParamBarConeRefine.get(env), 0, 6);
  RefineSetting set = kRefine[chosen];
  // Setting 0 turns the refinement off, which stays so.
  const ConeRun *run = cone_run(st);
  if (chosen != 0 && run && run->refine_tight) {
    set.threshold = std::min(set.threshold, kRefineTight.threshold);
    set.tolerance = std::min(set.tolerance, kRefineTight.tolerance);
    set.passes = std::max(set.passes, kRefineTight.passes);
  }
  if (work->factor->pivot_ratio < set.threshold) return 0;
  // Conjugate gradients on M delta = r, preconditioned by the factor, pass
  // after pass from the theta-scaled candidate, which is the first step of
  // conjugate gradients from 0 (direction dy0, curvature rhs'dy0, step
  // theta): the first pass continues that step. A pass's end point replaces
  // the output only when it lowers the residual.
  double *z = st->prev_dz, *p = st->dx, *mp = st->dz, *wp = st->work_dx;
  double prev_inner = 1e75, prev_pass = ec;
  for (int pass = 0; pass < set.passes; ++pass) {
    if (ec <= set.tolerance * rho) break;
    double rz = 0.0;
    bool skip = false;
    if (pass == 0 && std::fabs(rhs_dy0) < kTinyCurvature) {
      skip = true;
    } else {
      if ((s = bar_solve_normal(env, work, z, rc))) return s;
      rz = dot(rc, z, m);
      const double lead = pass == 0 ? rz / rhs_dy0 : 0.0;
      for (int32_t i = 0; i < m; ++i) p[i] = z[i] + (pass == 0 ? lead * dy0[i] : 0.0);
    }
    for (int step = 0; !skip; ++step) {
      if ((s = wat(env, work, p, st->rhs_y2, wp))) return s;
      const double curv = dot(wp, wp, nm);
      const double alpha = curv == 0.0 ? 1.0 : rz / curv;
      if (!(std::fabs(alpha) <= kHugeStep)) break;
      socp_scale_apply(lp, st, wp, g, env_counter(env));
      if ((s = bar_mat_vec(env, work, g, mp))) return s;
      for (int32_t i = 0; i < m; ++i) {
        cand_y[i] += alpha * p[i];
        rc[i] -= alpha * mp[i];
      }
      const double er = norm1(rc, m);
      const bool done = (step >= 2 && er > kSlowResidual * prev_inner) || er <= set.tolerance * rho ||
                        step + 1 >= set.passes || std::fabs(rz) < kTinyCurvature;
      prev_inner = er;
      if (done) break;
      if ((s = bar_solve_normal(env, work, z, rc))) return s;
      const double rz_new = dot(rc, z, m);
      const double beta = rz_new / rz;
      rz = rz_new;
      for (int32_t i = 0; i < m; ++i) p[i] = z[i] + beta * p[i];
    }
    // The pass's end point, with its exact residual.
    if ((s = wat(env, work, cand_y, st->rhs_y2, u))) return s;
    for (int64_t k = 0; k < nm; ++k) cand_x[k] = u[k] - a[k];
    if ((s = residual(cand_x, rc))) return s;
    ec = norm1(rc, m);
    if (ec < e) {
      std::memcpy(dy, cand_y, mb);
      std::memcpy(dxt, cand_x, nmb);
      e = ec;
    }
    if (pass >= 1 && ec > kSlowResidual * prev_pass) break;
    prev_pass = ec;
  }
  return 0;
}

int socp_search_direction(Environment *env, BarrierWork *work) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  ConeRun *run = cone_run(st);
  TickCounter *t = env_counter(env);
  const int32_t n = lp->cols, m = lp->rows;
  const int64_t nm = int64_t(n) + m;
  double *q = st->rhs_x, *a = st->tau_dx;
  double *dxt = st->cone_w[0], *dzt = st->cone_w[1];
  socp_jordan_divide(lp, st->cone_code, st->cone_v[0], st->corr_lo, q, t);
  for (int64_t k = 0; k < nm; ++k) a[k] = st->cone_r[k] - q[k];
  int s = socp_solve_normal_equations(env, work, dxt, st->dy, a, st->r_p);
  if (s) return s;
  if (run->homogeneous) {
    // The residual form subtracts two solutions of the size of the iterate
    // to get one of the size of the tau column: where the residuals are
    // large next to that column it loses the digits the direction needs, so
    // the default is the explicit form.
    const int32_t form = kParamBarConeTauSolve.get(env) == kTauSolveImplicit ? kTauSolveImplicit : kTauSolveExplicit;
    // The first solve's direction is kept apart while the second solve runs
    // (its scratch vectors include the array dy1 ends in).
    double *dx1 = st->work_dy, *dy1 = st->prev_corr_lo;
    std::memcpy(dx1, dxt, sizeof(double) * size_t(nm));
    double *ysave = st->cone_v[3];  // the stepped points are formed only after the direction
    std::memcpy(ysave, st->dy, sizeof(double) * size_t(m));
    double *ux = st->cone_col_scale, *wy = st->tau_dy_rec, *sa = st->tau_dx, *sb = st->cone_v[2];
    const double sense = lp->objsen;
    const bool reuse = form == kTauSolveExplicit && run->tau_column_ready;
    if (form == kTauSolveExplicit && !reuse) {
      // (u, w) = S(W c~, b).
      for (int32_t j = 0; j < n; ++j) st->prev_rhs_x[j] = sense * lp->cost[j];
      for (int32_t i = 0; i < m; ++i) st->prev_rhs_x[n + i] = 0.0;
      socp_scale_apply(lp, st, st->prev_rhs_x, sa, t);
      if ((s = socp_solve_normal_equations(env, work, ux, wy, sa, lp->rhs))) return s;
    } else if (form != kTauSolveExplicit) {
      // (u, w) = S(-W r_d - 2 lambda, -r_p) with the unscaled residuals of
      // the current point; then lambda - u and y - w are tau times the
      // explicit form's pair.
      const double unscale = 1.0 / (1.0 - st->sigma);
      const double *lambda = st->cone_v[0];
      for (int64_t k = 0; k < nm; ++k) sa[k] = -st->cone_r[k] * unscale - 2.0 * lambda[k];
      for (int32_t i = 0; i < m; ++i) sb[i] = -st->r_p[i] * unscale;
      if ((s = socp_solve_normal_equations(env, work, ux, wy, sa, sb))) return s;
      for (int64_t k = 0; k < nm; ++k) ux[k] = lambda[k] - ux[k];
      for (int32_t i = 0; i < m; ++i) wy[i] = it->y[i] - wy[i];
    }
    std::memcpy(dy1, ysave, sizeof(double) * size_t(m));
    // c'W v over the columns.
    auto cw = [&](const double *v) {
      socp_scale_apply(lp, st, v, st->prev_rhs_x, t);
      double sum = 0.0;
      for (int32_t j = 0; j < n; ++j) sum += lp->cost[j] * st->prev_rhs_x[j];
      return sum;
    };
    const double g1 = cw(dx1), h1 = dot(lp->rhs, dy1, m);
    const double g2 = reuse ? run->tau_g2 : cw(ux), h2 = reuse ? run->tau_h2 : dot(lp->rhs, wy, m);
    if (form == kTauSolveExplicit) {
      run->tau_column_ready = 1;
      run->tau_g2 = g2;
      run->tau_h2 = h2;
    }
    const double num = run->rho_tau / it->tau + run->rho_g + sense * g1 - h1;
    double dtau, scale;
    if (form == kTauSolveExplicit) {
      const double D = h2 + it->kappa / it->tau - sense * g2;
      if (!(std::fabs(D) >= kTinyDivisor)) return BAR_NUMERICAL;
      dtau = num / D;
      scale = dtau;
    } else {
      const double D = h2 + it->kappa - sense * g2;
      if (!(std::fabs(D) >= kTinyDivisor)) return BAR_NUMERICAL;
      scale = num / D;
      dtau = it->tau * scale;
    }
    for (int64_t k = 0; k < nm; ++k) dxt[k] = scale * ux[k] + dx1[k];
    for (int32_t i = 0; i < m; ++i) st->dy[i] = scale * wy[i] + dy1[i];
    st->dtau = dtau;
    st->dkappa = (run->rho_tau - it->kappa * dtau) / it->tau;
  } else {
    st->dtau = st->dkappa = 0.0;
  }
  if (!(norm1(dxt, nm) <= kHugeDirection)) return BAR_NUMERICAL;
  for (int64_t k = 0; k < nm; ++k) dzt[k] = q[k] - dxt[k];
  tick_add(t, 8 * static_cast<uint64_t>(nm) + 1);
  return 0;
}
