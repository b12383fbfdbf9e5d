// The iteration kernels of the barrier checked against facts computed here
// from the model's own arrays: residuals and measures against dense
// products, directions against the Newton equations they must solve (the
// row system solved by a dense elimination here), step lengths against the
// boundary they must reach, theta against the barrier Hessian it inverts,
// the second-order term against the product left by the affine step, the
// predicted complementarity against the one measured after the step, the
// tau/kappa renormalisation, saved iterates, log lines and the clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "alloc_failure.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/interior/iteration_kernels.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/ordering/ordering.h"
#include "barrier/interior/product_threads.h"
#include "parallel_sizes.h"
#include "runtime/mt/team.h"
#include "records_fixture.h"

namespace {

// Columns: 0 boxed [0, 3], 1 lower bound 1 only, 2 upper bound 5 only,
// 3 free. Rows: 'L' 4, 'G' 1, 'E' 2.
HandLp mixed_lp() {
  HandLp h;
  h.rows = 3;
  h.cols = 4;
  h.obj = {1.0, -2.0, 0.5, 1.0};
  h.rhs = {4.0, 1.0, 2.0};
  h.sense = {'L', 'G', 'E'};
  h.lb = {0.0, 1.0, -1e20, -1e20};
  h.ub = {3.0, 1e20, 5.0, 1e20};
  h.colent = {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {2, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, -1.0}, {2, 1.0}}};
  return h;
}

bool lf(const HandLp &h, int j) { return h.lb[j] > -1e20; }
bool uf(const HandLp &h, int j) { return h.ub[j] < 1e20; }

// Dense elimination with partial pivoting; M is n x n row-major.
std::vector<double> dense_solve(std::vector<double> M, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(M[r * n + c]) > std::fabs(M[p * n + c])) p = r;
    for (int k = 0; k < n; ++k) std::swap(M[c * n + k], M[p * n + k]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      double f = M[r * n + c] / M[c * n + c];
      for (int k = c; k < n; ++k) M[r * n + k] -= f * M[c * n + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= M[r * n + k] * x[k];
    x[r] = s / M[r * n + r];
  }
  return x;
}

class KernelsTest : public BarrierRecordsTest {
 protected:
  HandLp h;
  BarrierWork *w = nullptr;
  BarrierLp *blp = nullptr;
  BarrierIterate *it = nullptr;
  BarrierState *st = nullptr;
  int n = 0, m = 0;

  void TearDown() override {
    if (w) bar_work_free(&w, lp_ticks(env));
    BarrierRecordsTest::TearDown();
  }

  void make(const HandLp &model) {
    h = model;
    Problem *lp = load(h);
    w = work_of(lp);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(bar_iterate_create(w, lp_ticks(env)), 0);
    ASSERT_EQ(bar_state_create(env, w, 0), 0);
    blp = w->lp;
    it = w->iterate;
    st = w->state;
    n = blp->cols;
    m = blp->rows;
    st->dtau = st->dkappa = 0.0;
    st->best_prim_inf = st->best_prim_inf_max = st->best_dual_inf = st->best_dual_inf_max = 1e75;
  }

  // An interior iterate of mixed_lp; the row values follow the row's sense
  // (the rows may stand in the factor's order).
  void interior(double tau, double kappa) {
    const double x[] = {1.2, 1.5, 2.0, 0.3};
    const double z[] = {0.8, 0.5, 0.0, 0.0};
    const double s[] = {1.6, 0.0, 2.5, 0.0};
    const double wv[] = {0.4, 0.0, 0.9, 0.0};
    for (int j = 0; j < n; ++j) {
      it->x[j] = x[j];
      it->z[j] = z[j];
      it->s[j] = s[j];
      it->w[j] = wv[j];
    }
    for (int i = 0; i < m; ++i) {
      const char c = h.sense[i];
      it->x[n + i] = c == 'L' ? 0.7 : (c == 'G' ? 0.4 : 0.0);
      it->z[n + i] = c == 'L' ? 0.3 : (c == 'G' ? 0.6 : 0.0);
      it->y[i] = c == 'L' ? 0.2 : (c == 'G' ? -0.1 : 0.5);
    }
    it->tau = it->tau_dual = tau;
    it->kappa = kappa;
    bar_iterate_norms(env, blp, it, lp_ticks(env));
  }

  // The interior iterate in the given mode with its residuals, measures and
  // theta, ready for a direction.
  void prepare(int selfdual) {
    interior(selfdual ? 1.3 : 1.0, selfdual ? 0.7 : 0.0);
    st->selfdual = selfdual;
    st->centering_fixed = 0;
    ASSERT_EQ(bar_residuals(env, w, blp, it, st), 0);
    bar_iter_measures(env, w, 0);
    bar_theta_lp(env, blp, it, st, nullptr);
  }

  // The homogeneous part of the self-dual direction solved with the factor:
  // tau_dy_rec = M^-1 ([A S] v - b) for the tau column v, and tau_dx.
  void tau_part_through_factor(Environment *e) {
    std::vector<double> v(n + m), r(n + m);
    bar_selfdual_rhs(e, w, v.data());
    ASSERT_EQ(bar_mat_vec(e, w, v.data(), r.data()), 0);
    for (int i = 0; i < m; ++i) r[i] -= blp->rhs[i];
    ASSERT_EQ(bar_solve_normal(e, w, st->tau_dy_rec, r.data()), 0);
    ASSERT_EQ(bar_dir_dx(e, w, blp, st, v.data(), st->tau_dx, st->tau_dy_rec), 0);
  }

  // Ordering, symbolic analysis and the rows put into factor order, as the
  // driver does; the reference model follows the rows.
  void factor_setup() {
    ASSERT_EQ(bar_factor_create(env, &w->factor, m, m, 0, 1), 0);
    ASSERT_EQ(barrier_order(env, blp, w->factor, nullptr), 0);
    ASSERT_EQ(bar_symbolic_normal(env, w, 0), 0);
    std::vector<int32_t> scratch(m);
    ASSERT_EQ(chol_permute_rows(env, 1, blp, w->factor->perm, scratch.data(), lp_ticks(env)), 0);
    bar_build_row_copy(blp, lp_ticks(env));
    h = rows_permuted(h, w->factor->perm);
  }

  static HandLp rows_permuted(const HandLp &o, const int32_t *perm) {
    HandLp r = o;
    std::vector<int> inv(o.rows);
    for (int k = 0; k < o.rows; ++k) {
      r.rhs[k] = o.rhs[perm[k]];
      r.sense[k] = o.sense[perm[k]];
      inv[perm[k]] = k;
    }
    for (auto &col : r.colent)
      for (auto &e : col) e.first = inv[e.first];
    return r;
  }

  double sigma(int i) const { return ref_sigma(h.sense[i]); }

  // The residuals of the current iterate from the model's arrays.
  void ref_residuals(std::vector<double> *rp, std::vector<double> *rd, std::vector<double> *ru) const {
    const double tau = it->tau;
    std::vector<double> xs(it->x, it->x + n + m), ys(it->y, it->y + m);
    std::vector<double> ax = ref_mat_vec(h, xs), aty = ref_mat_tvec(h, ys);
    rp->assign(m, 0.0);
    rd->assign(n + m, 0.0);
    ru->assign(n, 0.0);
    for (int i = 0; i < m; ++i) (*rp)[i] = tau * h.rhs[i] - ax[i];
    for (int j = 0; j < n; ++j) {
      (*rd)[j] = tau * h.obj[j] - aty[j] - (lf(h, j) ? it->z[j] : 0.0) + (uf(h, j) ? it->w[j] : 0.0);
      if (uf(h, j)) (*ru)[j] = tau * h.ub[j] - it->x[j] - it->s[j];
    }
    for (int i = 0; i < m; ++i) (*rd)[n + i] = -aty[n + i] - it->z[n + i];
  }

  // dy solving [A S] Theta [A S]^T dy = rhs, formed densely here.
  std::vector<double> solve_normal(const std::vector<double> &rhs) const {
    std::vector<double> M(m * m, 0.0);
    for (int k = 0; k < n + m; ++k) {
      std::vector<double> col(m, 0.0);
      if (k < n)
        for (auto [i, a] : h.colent[k]) col[i] = a;
      else
        col[k - n] = sigma(k - n);
      for (int p = 0; p < m; ++p)
        for (int q = 0; q < m; ++q) M[p * m + q] += st->theta[k] * col[p] * col[q];
    }
    return dense_solve(M, rhs);
  }

  // What the Newton equations of the current iterate refer to.
  struct Newton {
    std::vector<double> rp, rd, ru;
    double gap_tau = 0.0;  // c x - b y + u w - l z
  };
  Newton newton_ref() const {
    Newton r;
    ref_residuals(&r.rp, &r.rd, &r.ru);
    for (int j = 0; j < n; ++j) {
      r.gap_tau += h.obj[j] * it->x[j];
      if (uf(h, j)) r.gap_tau += h.ub[j] * it->w[j];
      if (lf(h, j)) r.gap_tau -= h.lb[j] * it->z[j];
    }
    for (int i = 0; i < m; ++i) r.gap_tau -= h.rhs[i] * it->y[i];
    return r;
  }

  // The current direction against the linearised optimality conditions of
  // the (homogeneous, in self-dual mode) problem at the current iterate,
  // centred with mu and the second-order terms when asked. The free column
  // (3) carries dx/theta in its dual equation, the regularisation its scale
  // stands for.
  void expect_newton(const Newton &r, bool centred, double mu, double tol) const {
    const bool sd = st->selfdual != 0;
    const double tau = it->tau, kappa = it->kappa, dtau = sd ? st->dtau : 0.0;
    std::vector<double> adx = ref_mat_vec(h, vec(st->dx, n + m)), aty = ref_mat_tvec(h, vec(st->dy, m));
    for (int i = 0; i < m; ++i) EXPECT_NEAR(adx[i] - h.rhs[i] * dtau, r.rp[i], tol) << "primal row " << i;
    for (int k = 0; k < n + m; ++k) {
      double lhs = aty[k] + st->dz[k] - (k < n ? st->dw[k] + h.obj[k] * dtau : 0.0);
      if (k == 3) lhs -= st->dx[k] / st->theta[k];
      EXPECT_NEAR(lhs, r.rd[k], tol) << "dual equation " << k;
    }
    for (int j = 0; j < n; ++j) {
      if (lf(h, j)) {
        const double g = it->x[j] - h.lb[j] * tau;
        EXPECT_NEAR(it->z[j] * (st->dx[j] - h.lb[j] * dtau) + g * st->dz[j],
                    (centred ? mu + g * st->corr_lo[j] : 0.0) - g * it->z[j], tol)
            << "lower pair " << j;
      } else {
        EXPECT_EQ(st->dz[j], 0.0) << "column without lower bound " << j;
      }
      if (uf(h, j)) {
        EXPECT_NEAR(st->dx[j] + st->ds[j] - h.ub[j] * dtau, r.ru[j], tol) << "upper row " << j;
        EXPECT_NEAR(it->w[j] * st->ds[j] + it->s[j] * st->dw[j],
                    (centred ? mu + it->s[j] * st->corr_up[j] : 0.0) - it->s[j] * it->w[j], tol)
            << "upper pair " << j;
      } else {
        EXPECT_EQ(st->dw[j], 0.0);
        EXPECT_EQ(st->ds[j], 0.0);
      }
    }
    for (int i = 0; i < m; ++i) {
      const int k = n + i;
      if (h.sense[i] == 'E') {
        EXPECT_EQ(st->dz[k], 0.0);
        EXPECT_NEAR(st->dx[k], 0.0, tol);
        continue;
      }
      EXPECT_NEAR(it->z[k] * st->dx[k] + it->x[k] * st->dz[k],
                  (centred ? mu + it->x[k] * st->corr_lo[k] : 0.0) - it->x[k] * it->z[k], tol)
          << "row pair " << i;
    }
    if (!sd) return;
    // The homogeneous row c x - b y + u w - l z + kappa = 0 and the tau-kappa
    // pair, linearised.
    double lin = st->dkappa;
    for (int j = 0; j < n; ++j) {
      lin += h.obj[j] * st->dx[j];
      if (uf(h, j)) lin += h.ub[j] * st->dw[j];
      if (lf(h, j)) lin -= h.lb[j] * st->dz[j];
    }
    for (int i = 0; i < m; ++i) lin -= h.rhs[i] * st->dy[i];
    EXPECT_NEAR(lin, -(r.gap_tau + kappa), tol);
    EXPECT_NEAR(kappa * st->dtau + tau * st->dkappa,
                (centred ? mu - st->dtau0 * st->dkappa0 : 0.0) - tau * kappa, tol);
  }

  std::vector<double> vec(const double *v, int len) const { return std::vector<double>(v, v + len); }
};

}  // namespace

TEST_F(KernelsTest, ResidualsAndMeasuresMatchDenseReference) {
  make(mixed_lp());
  for (double tau : {1.0, 1.3}) {
    interior(tau, tau == 1.0 ? 0.0 : 0.7);
    st->selfdual = tau == 1.0 ? 0 : 1;
    ASSERT_EQ(bar_residuals(env, w, blp, it, st), 0);
    std::vector<double> rp, rd, ru;
    ref_residuals(&rp, &rd, &ru);
    expect_near_rel(vec(st->r_p, m), rp, 1e-14);
    expect_near_rel(vec(st->r_d, n + m), rd, 1e-14);
    expect_near_rel(vec(st->r_u, n), ru, 1e-14);
    double p1 = 0, pmax = 0, d1 = 0, dmaxc = 0, dmaxr = 0, u1 = 0, umax = 0;
    for (double v : rp) p1 += std::fabs(v), pmax = std::max(pmax, std::fabs(v));
    for (int k = 0; k < n + m; ++k) {
      d1 += std::fabs(rd[k]);
      (k < n ? dmaxc : dmaxr) = std::max(k < n ? dmaxc : dmaxr, std::fabs(rd[k]));
    }
    for (double v : ru) u1 += std::fabs(v), umax = std::max(umax, std::fabs(v));
    // Measures are taken per unit of tau; the largest dual entry adds the
    // largest column entry and the largest row entry.
    EXPECT_NEAR(it->prim_inf, p1 / tau, 1e-14);
    EXPECT_NEAR(it->prim_inf_max, pmax / tau, 1e-14);
    EXPECT_NEAR(it->dual_inf, d1 / tau, 1e-14);
    EXPECT_NEAR(it->dual_inf_max, (dmaxc + dmaxr) / tau, 1e-14);
    EXPECT_NEAR(it->upper_inf, u1 / tau, 1e-14);
    EXPECT_NEAR(it->upper_inf_max, umax / tau, 1e-14);

    // Objectives and complementarity, by hand from the iterate; directions
    // that hold no values yet (as before the first one) are not read.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < n + m; ++k) st->dx[k] = st->dz[k] = nan;
    for (int j = 0; j < n; ++j) st->dw[j] = st->ds[j] = nan;
    bar_iter_measures(env, w, 3);
    double cx = 0, by = 0, uw = 0, lz = 0, xz = 0;
    for (int j = 0; j < n; ++j) {
      cx += h.obj[j] * it->x[j];
      if (uf(h, j)) uw += h.ub[j] * it->w[j], xz += it->s[j] * it->w[j];
      if (lf(h, j)) lz += h.lb[j] * it->z[j], xz += (it->x[j] - h.lb[j] * tau) * it->z[j];
    }
    for (int i = 0; i < m; ++i) by += h.rhs[i] * it->y[i], xz += it->x[n + i] * it->z[n + i];
    if (st->selfdual) xz += tau * it->kappa;
    EXPECT_NEAR(it->primal_obj, cx / tau, 1e-14);
    EXPECT_NEAR(it->dual_obj, (by - uw + lz) / tau, 1e-14);
    EXPECT_NEAR(it->gap, cx / tau - (by - uw + lz) / tau, 1e-14);
    EXPECT_NEAR(it->compl_, xz, 1e-14);
    EXPECT_EQ(it->iteration, 3);
  }
  // The smallest measures of the run are kept.
  EXPECT_LE(st->best_prim_inf, it->prim_inf);
}

// One predictor and one centred corrector in each mode; the row systems are
// solved densely here, everything else by the kernels.
TEST_F(KernelsTest, DirectionsSolveTheNewtonEquations) {
  make(mixed_lp());
  for (int selfdual = 0; selfdual < 2; ++selfdual) {
    ASSERT_NO_FATAL_FAILURE(prepare(selfdual));
    const Newton ref = newton_ref();
    if (selfdual) {
      std::vector<double> v(n + m);
      bar_selfdual_rhs(env, w, v.data());
      std::vector<double> av = ref_mat_vec(h, v);
      for (int i = 0; i < m; ++i) av[i] -= h.rhs[i];
      std::vector<double> tdy = solve_normal(av);
      for (int i = 0; i < m; ++i) st->tau_dy_rec[i] = tdy[i];
      ASSERT_EQ(bar_dir_dx(env, w, blp, st, v.data(), st->tau_dx, st->tau_dy_rec), 0);
    }
    for (int pass = 0; pass < 2; ++pass) {
      const bool centred = pass == 1;
      const double mu = centred ? 0.05 : 0.0;
      if (centred) bar_second_order_term(env, blp, it, st);
      ASSERT_EQ(bar_rhs_x(env, w, st->rhs_x), 0);
      if (centred) bar_rhs_centering(env, blp, it, st, mu);
      std::vector<double> r = ref_mat_vec(h, vec(st->rhs_x, n + m));
      for (int i = 0; i < m; ++i) r[i] += ref.rp[i];
      std::vector<double> dy = solve_normal(r);
      for (int i = 0; i < m; ++i) st->dy[i] = dy[i];
      ASSERT_EQ(bar_dir_dx(env, w, blp, st, st->rhs_x, st->dx, st->dy), 0);
      ASSERT_EQ(bar_dir_dual(env, w, blp, it, st, pass, mu), 0);
      if (selfdual) {
        ASSERT_EQ(bar_selfdual_tau_dir(w, blp, it, st, pass, lp_ticks(env), mu), 0);
        ASSERT_EQ(bar_dir_apply_tau(w, blp, it, st, lp_ticks(env), st->dtau), 0);
      }
      ASSERT_EQ(bar_dir_upper_slack(blp, st, lp_ticks(env)), 0);
      SCOPED_TRACE(testing::Message() << "selfdual " << selfdual << " centred " << centred);
      expect_newton(ref, centred, mu, 1e-11);
    }
    if (selfdual) {
      // Taking the tau part out and back restores the direction.
      std::vector<double> dx0 = vec(st->dx, n + m), dz0 = vec(st->dz, n + m);
      ASSERT_EQ(bar_dir_apply_tau(w, blp, it, st, lp_ticks(env), -st->dtau), 0);
      ASSERT_EQ(bar_dir_apply_tau(w, blp, it, st, lp_ticks(env), st->dtau), 0);
      expect_near_rel(vec(st->dx, n + m), dx0, 1e-14);
      expect_near_rel(vec(st->dz, n + m), dz0, 1e-14);
    }
  }
}

// The same equations with the rows in factor order and every solve through
// the Cholesky factor (the corrector solve of the main loop, which also
// forms the predictor when given centring flag 0).
TEST_F(KernelsTest, CorrectorSolveThroughTheFactorMeetsTheNewtonEquations) {
  make(mixed_lp());
  factor_setup();
  for (int selfdual = 0; selfdual < 2; ++selfdual) {
    ASSERT_NO_FATAL_FAILURE(prepare(selfdual));
    ASSERT_EQ(bar_factor_normal(env, w), 0);
    const Newton ref = newton_ref();
    if (selfdual) ASSERT_NO_FATAL_FAILURE(tau_part_through_factor(env));
    for (int pass = 0; pass < 2; ++pass) {
      const double mu = pass ? 0.05 : 0.0;
      if (pass) bar_second_order_term(env, blp, it, st);
      ASSERT_EQ(bar_rhs_x(env, w, st->rhs_x), 0);
      if (pass) bar_rhs_centering(env, blp, it, st, mu);
      ASSERT_EQ(bar_corrector_solve(env, w, pass, mu), 0);
      SCOPED_TRACE(testing::Message() << "selfdual " << selfdual << " pass " << pass);
      expect_newton(ref, pass == 1, mu, 1e-10);
    }
  }
}

TEST_F(KernelsTest, SecondOrderTermIsWhatTheAffineStepLeavesInEachPair) {
  make(mixed_lp());
  interior(1.0, 0.0);
  st->selfdual = 0;
  ASSERT_EQ(bar_residuals(env, w, blp, it, st), 0);
  bar_theta_lp(env, blp, it, st, nullptr);
  ASSERT_EQ(bar_predictor_rhs(env, w, st->rhs_x, st->rhs_y), 0);
  std::vector<double> dy = solve_normal(vec(st->rhs_y, m));
  for (int i = 0; i < m; ++i) st->dy[i] = dy[i];
  ASSERT_EQ(bar_dir_dx(env, w, blp, st, st->rhs_x, st->dx, st->dy), 0);
  ASSERT_EQ(bar_dir_dual(env, w, blp, it, st, 0, 0.0), 0);
  ASSERT_EQ(bar_dir_upper_slack(blp, st, lp_ticks(env)), 0);
  bar_second_order_term(env, blp, it, st);
  // After the full affine step each product is dx dz, which the term holds
  // per unit of the pair's primal quantity (with the sign to cancel it).
  for (int j = 0; j < n; ++j) {
    if (lf(h, j)) {
      double g = it->x[j] - h.lb[j];
      EXPECT_NEAR((g + st->dx[j]) * (it->z[j] + st->dz[j]), -g * st->corr_lo[j], 1e-12);
    } else {
      EXPECT_EQ(st->corr_lo[j], 0.0);
    }
    if (uf(h, j))
      EXPECT_NEAR((it->s[j] + st->ds[j]) * (it->w[j] + st->dw[j]), -it->s[j] * st->corr_up[j], 1e-12);
    else
      EXPECT_EQ(st->corr_up[j], 0.0);
  }
  for (int i = 0; i < 2; ++i) {
    int k = n + i;
    EXPECT_NEAR((it->x[k] + st->dx[k]) * (it->z[k] + st->dz[k]), -it->x[k] * st->corr_lo[k], 1e-12);
  }
  EXPECT_EQ(st->corr_lo[n + 2], 0.0);
}

TEST_F(KernelsTest, PredictedComplementarityIsTheOneAfterTheStep) {
  make(mixed_lp());
  for (int selfdual = 0; selfdual < 2; ++selfdual) {
    interior(selfdual ? 1.3 : 1.0, selfdual ? 0.7 : 0.0);
    st->selfdual = selfdual;
    for (int k = 0; k < n + m; ++k) st->dx[k] = 0.01 * (k + 1) * (k % 2 ? 1 : -1), st->dz[k] = 0.02 * (k % 3 - 1);
    st->dx[n + 2] = st->dz[n + 2] = 0.0;
    st->dz[2] = st->dz[3] = 0.0;
    for (int j = 0; j < n; ++j) st->dw[j] = uf(h, j) ? 0.03 * (j + 1) : 0.0;
    for (int i = 0; i < m; ++i) st->dy[i] = 0.0;
    st->dtau = selfdual ? -0.05 : 0.0;
    st->dkappa = selfdual ? 0.04 : 0.0;
    ASSERT_EQ(bar_residuals(env, w, blp, it, st), 0);
    ASSERT_EQ(bar_dir_upper_slack(blp, st, lp_ticks(env)), 0);
    // Equal steps keep the iterate unscaled by the tau update.
    const double a = 0.6;
    st->step_primal = st->step_dual = a;
    double predicted = bar_compl_after_step(w, lp_ticks(env), a, a);
    bar_take_step(env, blp, it, st, a, a);
    bar_iter_measures(env, w, 1);
    EXPECT_NEAR(predicted, it->compl_, 1e-13) << "selfdual " << selfdual;
    EXPECT_DOUBLE_EQ(bar_compl_after_step(w, lp_ticks(env), 0.0, 0.0), it->compl_);
  }
}

TEST_F(KernelsTest, StepLengthsStopExactlyAtTheBoundary) {
  make(mixed_lp());
  struct Case {
    const char *name;
    int selfdual;
    double dtau, dkappa;
    int col;       // column or n + row whose primal direction is set; -1 none
    double dir;    // its primal direction
    double ap, ad; // expected
  };
  interior(1.0, 0.5);
  const Case cases[] = {
      {"away from every bound", 0, 0.0, 0.0, -1, 0.0, 1.05, 1.05},
      {"free column never limits", 0, 0.0, 0.0, 3, -100.0, 1.05, 1.05},
      {"E row never limits", 0, 0.0, 0.0, 6, -100.0, 1.05, 1.05},
      {"lower bound 1 at x 1.5", 0, 0.0, 0.0, 1, -2.0, 0.25, 1.05},
      {"row variable 0.4", 0, 0.0, 0.0, 5, -0.8, 0.5, 1.05},
      {"tau cut", 1, -4.0, 0.0, -1, 0.0, 0.25, 0.25},
      {"kappa cut", 1, 0.0, -1.0, -1, 0.0, 0.5, 0.5},
  };
  for (const Case &c : cases) {
    st->selfdual = c.selfdual;
    st->dtau = c.dtau;
    st->dkappa = c.dkappa;
    for (int k = 0; k < n + m; ++k) st->dx[k] = st->dz[k] = 0.0;
    for (int j = 0; j < n; ++j) st->ds[j] = st->dw[j] = 0.0;
    if (c.col >= 0) st->dx[c.col] = c.dir;
    double ap = 0, ad = 0;
    ASSERT_EQ(bar_step_lengths(env, w, blp, it, st, &ap, &ad), 0);
    EXPECT_DOUBLE_EQ(ap, c.ap) << c.name;
    EXPECT_DOUBLE_EQ(ad, c.ad) << c.name;
    EXPECT_EQ(st->step_primal, ap);
    EXPECT_EQ(st->step_dual, ad);
    if (c.col == 1) EXPECT_EQ(it->x[1] + ap * st->dx[1], 1.0);
  }
  // Dual side: w of column 2 (0.9) heading down at -3.6 gives 0.25.
  st->selfdual = 0;
  for (int k = 0; k < n + m; ++k) st->dx[k] = st->dz[k] = 0.0;
  for (int j = 0; j < n; ++j) st->ds[j] = st->dw[j] = 0.0;
  st->dw[2] = -3.6;
  double ap = 0, ad = 0;
  ASSERT_EQ(bar_step_lengths(env, w, blp, it, st, &ap, &ad), 0);
  EXPECT_EQ(ap, 1.05);
  EXPECT_DOUBLE_EQ(ad, 0.25);
  // Self-dual: the primal step beyond the dual one is cut to it when the
  // primal direction raises the complementarity (z dx > 0).
  st->selfdual = 1;
  st->dtau = st->dkappa = 0.0;
  st->dw[2] = -3.6;
  st->dx[0] = 1.0;  // z 0.8 > 0: g_p > 0
  ASSERT_EQ(bar_step_lengths(env, w, blp, it, st, &ap, &ad), 0);
  EXPECT_DOUBLE_EQ(ap, 0.25);
  EXPECT_DOUBLE_EQ(ad, 0.25);
  st->dx[0] = -0.1;  // g_p < 0: steps stay apart
  ASSERT_EQ(bar_step_lengths(env, w, blp, it, st, &ap, &ad), 0);
  EXPECT_EQ(ap, 1.05);
  EXPECT_DOUBLE_EQ(ad, 0.25);
  // A quadratic objective takes the smaller step on both sides.
  std::vector<double> q(n, 1.0);
  st->selfdual = 0;
  blp->qdiag = q.data();
  ASSERT_EQ(bar_step_lengths(env, w, blp, it, st, &ap, &ad), 0);
  blp->qdiag = nullptr;
  EXPECT_DOUBLE_EQ(ap, 0.25);
  EXPECT_DOUBLE_EQ(ad, 0.25);
}

TEST_F(KernelsTest, ThetaInvertsTheBarrierHessianAndScalesFreeColumns) {
  make(mixed_lp());
  interior(1.0, 0.0);
  for (int quad = 0; quad < 2; ++quad) {
    std::vector<double> q = {2.0, 0.5, 3.0, 0.0};
    blp->qdiag = quad ? q.data() : nullptr;
    if (quad)
      bar_theta_qp(env, blp, it, st, nullptr);
    else
      bar_theta_lp(env, blp, it, st, nullptr);
    blp->qdiag = nullptr;
    // 1/theta = z/g + w/s (+ q) for a column with a bound, v/z for a row.
    for (int j = 0; j < 3; ++j) {
      double inv = (quad ? q[j] : 0.0) + (lf(h, j) ? it->z[j] / (it->x[j] - h.lb[j]) : 0.0) +
                   (uf(h, j) ? it->w[j] / it->s[j] : 0.0);
      EXPECT_NEAR(1.0 / st->theta[j], inv, 1e-13) << "column " << j << " quad " << quad;
    }
    EXPECT_NEAR(st->theta[n], it->x[n] / it->z[n], 1e-15);
    EXPECT_EQ(st->theta[n + 2], 0.0);
    // Free column 3 (x 0.3, the only free one: G = 0.3): entries >= 1 of
    // the others give K, H and S; here t = min(1e37, H) unless it exceeds
    // 1e6 K / S. With a quadratic objective t is at least 1e6, as the
    // other columns' theta is bounded by their curvature.
    int K = 0;
    double H = 0, S = 0;
    for (int k = 0; k < n + m; ++k) {
      if (k == 3 || k == n + 2) continue;
      H = std::max(H, st->theta[k]);
      if (st->theta[k] >= 1.0) K++, S += 1.0 / st->theta[k];
    }
    ASSERT_GT(K, 0);
    double t = std::min(1e37, H);
    if (t >= 1e6 / (S / K)) t = std::sqrt(t * 1e6 / (S / K));
    if (quad) t = std::max(t, 1e6);
    EXPECT_DOUBLE_EQ(st->theta[3], t);  // max(1e-6 G, |x|) / G = 1
  }
  // With no entry >= 1 the free column gets 1e8 in proportion to |x|/G.
  for (int k = 0; k < n + m; ++k) it->z[k] *= 100.0;
  for (int j = 0; j < n; ++j) it->w[j] *= 100.0;
  bar_theta_lp(env, blp, it, st, nullptr);
  EXPECT_DOUBLE_EQ(st->theta[3], 1e8);
  // A free column with a quadratic term takes objsen / q.
  std::vector<double> q = {0.0, 0.0, 0.0, 4.0};
  blp->qdiag = q.data();
  bar_theta_qp(env, blp, it, st, nullptr);
  blp->qdiag = nullptr;
  EXPECT_DOUBLE_EQ(st->theta[3], 0.25);
}

TEST_F(KernelsTest, SelfDualStepRenormalisesVanishingTauAndKappa) {
  make(mixed_lp());
  interior(1e-9, 2e-9);
  st->selfdual = 1;
  for (int k = 0; k < n + m; ++k) st->dx[k] = st->dz[k] = 0.0;
  for (int j = 0; j < n; ++j) st->ds[j] = st->dw[j] = 0.0;
  for (int i = 0; i < m; ++i) st->dy[i] = 0.0;
  st->dtau = -0.5e-9;  // tau' = 0.5e-9 at a full step
  st->dkappa = -1.5e-9;
  st->step_primal = st->step_dual = 1.0;
  std::vector<double> x0 = vec(it->x, n + m), y0 = vec(it->y, m), s0 = vec(it->s, n);
  bar_take_step(env, blp, it, st, 1.0, 1.0);
  // Both below 1e-10? No: tau' = 5e-10 > 1e-10, kept as it is.
  EXPECT_DOUBLE_EQ(it->tau, 0.5e-9);
  EXPECT_DOUBLE_EQ(it->kappa, 0.5e-9);

  interior(1e-10, 1e-10);
  st->dtau = -0.5e-10;
  st->dkappa = -0.8e-10;
  bar_take_step(env, blp, it, st, 1.0, 1.0);
  // tau' 5e-11 and kappa' 2e-11: everything is multiplied by 1/tau'.
  const double q = 1.0 / 0.5e-10;
  EXPECT_EQ(it->tau, 1.0);
  EXPECT_EQ(it->tau_dual, 1.0);
  EXPECT_NEAR(it->kappa, q * 0.2e-10, 1e-12);
  for (int k = 0; k < n + m; ++k) EXPECT_NEAR(it->x[k], q * x0[k], 1e-6 * q * std::fabs(x0[k]));
  for (int i = 0; i < m; ++i) EXPECT_NEAR(it->y[i], q * y0[i], 1e-6 * q * std::fabs(y0[i]));
  EXPECT_NEAR(it->s[0], q * s0[0], 1e-6 * q * s0[0]);
  EXPECT_NEAR(it->norm_x, q * (1.2 + 1.5 + 2.0 + 0.3 + 0.7 + 0.4), 1e-6 * q);

  // A primal step equal to step_primal leaves the primal part unscaled; a
  // different dual step rescales the duals by tau' / (tau + ad dtau).
  interior(1.0, 1.0);
  st->dtau = -0.5;
  st->dkappa = 0.0;
  st->step_primal = 0.8;
  st->step_dual = 0.4;
  bar_take_step(env, blp, it, st, 0.8, 0.4);
  EXPECT_DOUBLE_EQ(it->tau, 0.6);
  EXPECT_DOUBLE_EQ(it->x[0], 1.2);
  EXPECT_DOUBLE_EQ(it->y[0], 0.2 * 0.6 / 0.8);
}

TEST_F(KernelsTest, BestIterateKeepsTheBetterMeritOnce) {
  make(mixed_lp());
  interior(1.0, 0.0);
  st->selfdual = 0;
  for (double &v : st->merit_norm) v = 1.0;
  ASSERT_EQ(bar_residuals(env, w, blp, it, st), 0);
  bar_iter_measures(env, w, 4);
  SavedIterate *best = &st->saved_best;
  ASSERT_EQ(best->iterate->iteration, -1);
  bar_save_best(env, w, 4);
  ASSERT_EQ(best->iterate->iteration, 4);
  const double m4 = best->merit;
  EXPECT_EQ(m4, bar_iterate_merit(w));

  // A better iterate at the same iteration is not taken; at the next it is.
  it->prim_inf *= 0.5;
  it->upper_inf *= 0.5;
  it->dual_inf *= 0.5;
  it->compl_ *= 0.5;
  it->gap *= 0.5;
  bar_save_best(env, w, 4);
  EXPECT_EQ(best->merit, m4);
  it->x[0] = 1.1;
  bar_save_best(env, w, 5);
  EXPECT_EQ(best->iterate->iteration, 5);
  EXPECT_LT(best->merit, m4);
  EXPECT_EQ(best->iterate->x[0], 1.1);
  // Worse and NaN merits never replace it.
  it->prim_inf = 1e9;
  bar_save_best(env, w, 6);
  EXPECT_EQ(best->iterate->iteration, 5);
  it->prim_inf = std::numeric_limits<double>::quiet_NaN();
  bar_save_best(env, w, 7);
  EXPECT_EQ(best->iterate->iteration, 5);

  // Restore brings back vectors and measures, not the norms.
  it->x[0] = 2.9;
  const double norm_before = it->norm_x;
  bar_restore_iterate(w, best, lp_ticks(env));
  EXPECT_EQ(it->x[0], 1.1);
  EXPECT_EQ(it->iteration, 5);
  EXPECT_EQ(it->prim_inf, best->iterate->prim_inf);
  EXPECT_EQ(it->norm_x, norm_before);
}

TEST_F(KernelsTest, StepMeritWeighsTheWorseSideTwice) {
  make(mixed_lp());
  it->prim_rel = 2.0;
  it->dual_rel = 1.0;
  EXPECT_DOUBLE_EQ(bar_step_merit(blp, it, 0.5, 0.25), 2 * 0.5 + 0.25);
  it->prim_rel = it->dual_rel = 1.0;
  EXPECT_DOUBLE_EQ(bar_step_merit(blp, it, 0.5, 0.25), 0.5 + 2 * 0.25);
  // Steps beyond the cap count at the cap.
  EXPECT_DOUBLE_EQ(bar_step_merit(blp, it, 1.05, 1.05), 3 * 1.000050002500125);
  std::vector<double> q(n, 1.0);
  blp->qdiag = q.data();
  EXPECT_DOUBLE_EQ(bar_step_merit(blp, it, 1.05, 1.05), 3 * 1.0050251256281406);
  blp->qdiag = nullptr;
}

TEST_F(KernelsTest, LogLinesAndTheirCost) {
  make(mixed_lp());
  interior(1.0, 0.5);
  st->selfdual = 1;
  st->ratio_norm = 4.0;
  it->primal_obj = 1.5;
  it->dual_obj = -2.25;
  it->prim_inf = 1e-3;
  it->upper_inf = 0.0;
  it->dual_inf = 2.5e-4;
  blp->obj_offset = 1.0;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 0), 0);
  results.clear();
  barrier_iter_log(env, w, 0);
  EXPECT_EQ(results, "");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  const uint64_t before = lp_ticks(env)->count;
  barrier_iter_log(env, w, 0);
  barrier_iter_log(env, w, 1);
  EXPECT_EQ(lp_ticks(env)->count, before);
  EXPECT_EQ(results,
            " Itn      Primal Obj        Dual Obj  Prim Inf Upper Inf  Dual Inf Inf Ratio\n"
            "   0   2.5000000e+00  -1.2500000e+00  1.00e-03  0.00e+00  2.50e-04  5.00e-01\n"
            "   1   2.5000000e+00  -1.2500000e+00  1.00e-03  0.00e+00  2.50e-04  5.00e-01\n");
  // Standard mode: no ratio column, the header keeps a blank title.
  st->selfdual = 0;
  results.clear();
  barrier_iter_log(env, w, 0);
  EXPECT_EQ(results,
            " Itn      Primal Obj        Dual Obj  Prim Inf Upper Inf  Dual Inf          \n"
            "   0   2.5000000e+00  -1.2500000e+00  1.00e-03  0.00e+00  2.50e-04\n");
}

TEST_F(KernelsTest, CleanupMovesColumnsOntoBoundsWithinTheResidualBudget) {
  // min x0 + x1 (both in [0, 10]) with x0 + x1 >= 1 ('G') and x1 <= 8 ('L').
  HandLp c;
  c.rows = 2;
  c.cols = 2;
  c.obj = {1.0, 1.0};
  c.rhs = {1.0, 8.0};
  c.sense = {'G', 'L'};
  c.lb = {0.0, 0.0};
  c.ub = {10.0, 10.0};
  c.colent = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}};
  make(c);
  // x0 = 1e-9 near its lower bound, x1 = 1 inside; rows: G row variable 0
  // (activity exactly 1), L row variable 7; a small residual on row 0 gives
  // T = 1e-6 / 2.
  it->x[0] = 1e-9;
  it->x[1] = 1.0;
  it->x[2] = 0.0;
  it->x[3] = 7.0;
  st->r_p[0] = 1e-6;
  st->r_p[1] = 0.0;
  it->primal_obj = 1.0;
  bar_cleanup_bounds(env, w);
  // x0 moves to 0: the G row's activity falls by 1e-9 and its residual,
  // which rises to 1e-6 + 1e-9, grows by less than T.
  EXPECT_EQ(it->x[0], 0.0);
  EXPECT_NEAR(st->r_p[0], 1e-6 + 1e-9, 1e-18);
  // x1 = 1 would raise the residual by 1 when moved to 0: it stays; its
  // upper bound 10 would worsen the objective: no move.
  EXPECT_EQ(it->x[1], 1.0);
  // Without any residual the budget is 0 and nothing moves.
  it->x[0] = 1e-9;
  st->r_p[0] = 0.0;
  bar_cleanup_bounds(env, w);
  EXPECT_EQ(it->x[0], 1e-9);
}

TEST_F(KernelsTest, SplitResidualsMovesWhatIsLeftIntoSlacksAndDuals) {
  make(mixed_lp());
  interior(1.0, 0.0);
  st->r_p[0] = -0.2;  // L row, v 0.7: v' 0.5, r 0
  st->r_p[1] = 0.5;   // G row, v 0.4: d = -0.1 -> v' 0, r' 0.1
  st->r_p[2] = 0.3;   // E row: v' 0, r kept
  it->x[0] = 3.0;     // at its upper bound: s 0, r_u 0
  it->x[2] = 6.0;     // beyond 5: s 0, r_u -1
  for (int k = 0; k < n + m; ++k) st->r_d[k] = 0.1;
  bar_split_residuals(w, lp_ticks(env));
  EXPECT_DOUBLE_EQ(it->x[n], 0.5);
  EXPECT_EQ(st->r_p[0], 0.0);
  EXPECT_EQ(it->x[n + 1], 0.0);
  EXPECT_DOUBLE_EQ(st->r_p[1], 0.1);
  EXPECT_EQ(it->x[n + 2], 0.0);
  EXPECT_EQ(st->r_p[2], 0.3);
  EXPECT_EQ(it->s[0], 0.0);
  EXPECT_EQ(st->r_u[0], 0.0);
  EXPECT_EQ(it->s[2], 0.0);
  EXPECT_EQ(st->r_u[2], -1.0);
  // Column 0: h = 0.8 + 0.1 - 0.4 > 0 -> z 0.5, w 0; column 2 (upper only):
  // h = 0 + 0.1 - 0.9 < 0 -> w 0.8; free column 3: h 0.1 stays in r_d.
  EXPECT_DOUBLE_EQ(it->z[0], 0.5);
  EXPECT_EQ(it->w[0], 0.0);
  EXPECT_DOUBLE_EQ(it->w[2], 0.8);
  EXPECT_EQ(it->z[2], 0.0);
  EXPECT_EQ(it->z[3], 0.0);
  EXPECT_DOUBLE_EQ(st->r_d[3], 0.1);
  // Rows: z of the L row is -y, of the G row y; the E row keeps its values.
  EXPECT_EQ(it->z[n], -0.2);
  EXPECT_EQ(it->z[n + 1], -0.1);
  EXPECT_EQ(st->r_d[n + 2], 0.1);
}

namespace {

// Two equality rows of which the second is twice the first, and an 'L' row;
// columns with lower bound 0 only. With theta 1 on the columns and the 'L'
// slack, the least-squares point of [A S] x = b is x = (4/3, 2/3, 1) with
// slack 1/3 (by hand: the independent rows are orthogonal, y = (1, 1/3)).
HandLp dependent_lp(double second_rhs) {
  HandLp h;
  h.rows = 3;
  h.cols = 3;
  h.obj = {1.0, 2.0, 3.0};
  h.rhs = {3.0, second_rhs, 1.0};
  h.sense = {'E', 'E', 'L'};
  h.lb = {0.0, 0.0, 0.0};
  h.ub = {1e20, 1e20, 1e20};
  h.colent = {{{0, 1.0}, {1, 2.0}, {2, 1.0}}, {{0, 1.0}, {1, 2.0}, {2, -1.0}}, {{0, 1.0}, {1, 2.0}}};
  return h;
}

}  // namespace

TEST_F(KernelsTest, LeastSquaresStartAndItsDependentRow) {
  make(dependent_lp(6.0));
  const HandLp original = h;
  factor_setup();
  // A tiny primal shift keeps the least-squares point where it is.
  ASSERT_EQ(param_set_dbl(env, kParamBarStartPrimalShift.number, 1e-9), 0);
  int status = 0;
  ASSERT_EQ(bar_start_point(env, w, &status), 0);
  EXPECT_EQ(status, 0);
  const double xs[] = {4.0 / 3.0, 2.0 / 3.0, 1.0};
  for (int j = 0; j < n; ++j) EXPECT_NEAR(it->x[j], xs[j], 1e-12) << "column " << j;
  for (int i = 0; i < m; ++i) {
    EXPECT_NEAR(it->x[n + i], h.sense[i] == 'L' ? 1.0 / 3.0 : 0.0, 1e-12);
    EXPECT_EQ(it->y[i], 0.0);
  }
  // Dual shift by hand: p = 1 (no negative distance, bnorm 6), no negative
  // bound cost, so d = max(1, mean |c|) = 2 = D; z = max(D, |c|); the 'L'
  // row's dual slack D, the equality rows' 0.
  EXPECT_EQ(st->start_dual, 2.0);
  EXPECT_EQ(st->start_primal, 1e-9);
  EXPECT_EQ(it->z[0], 2.0);
  EXPECT_EQ(it->z[2], 3.0);
  for (int i = 0; i < m; ++i) EXPECT_EQ(it->z[n + i], h.sense[i] == 'L' ? 2.0 : 0.0);
  EXPECT_NEAR(st->x_norm_ref, 4.0 / 3.0 + 1.0, 1e-12);
  EXPECT_EQ(it->tau, 1.0);
  EXPECT_EQ(it->kappa, 1.0);  // the gap c x - b y = 17/3 is positive

  // One of the equality rows had a zero pivot: it goes last, out of the
  // factor, with y = 0; the model's rows, the row copy and the permutation
  // pair agree with each other.
  ASSERT_EQ(bar_start_dependent_rows(env, w), 0);
  const CholeskyFactor *f = w->factor;
  EXPECT_EQ(f->dim, 2);
  EXPECT_EQ(blp->row_sense[2], 'E');
  EXPECT_EQ(it->y[2], 0.0);
  for (int k = 0; k < m; ++k) {
    EXPECT_EQ(f->iperm[f->perm[k]], k);
    EXPECT_EQ(blp->rhs[k], original.rhs[f->perm[k]]);
    EXPECT_EQ(blp->row_sense[k], original.sense[f->perm[k]]);
    EXPECT_NEAR(it->x[n + k], original.sense[f->perm[k]] == 'L' ? 1.0 / 3.0 : 0.0, 1e-12);
  }
  HandLp now = rows_permuted(original, f->perm);
  std::vector<double> r(m);
  ASSERT_EQ(bar_mat_vec(env, w, it->x, r.data()), 0);
  expect_near_rel(r, ref_mat_vec(now, vec(it->x, n + m)), 1e-14);
  // The smaller factor solves the independent rows.
  h = now;
  bar_theta_lp(env, blp, it, st, nullptr);
  ASSERT_EQ(bar_factor_normal(env, w), 0);
  std::vector<double> rhs = {1.0, 2.0, 0.0}, out(m);
  ASSERT_EQ(bar_solve_normal(env, w, out.data(), rhs.data()), 0);
  EXPECT_EQ(out[2], 0.0);
  std::vector<double> y = {out[0], out[1], 0.0};
  std::vector<double> back = ref_mat_vec(now, [&] {
    std::vector<double> g = ref_mat_tvec(now, y);
    for (int k = 0; k < n + m; ++k) g[k] *= st->theta[k];
    return g;
  }());
  EXPECT_NEAR(back[0], 1.0, 1e-10);
  EXPECT_NEAR(back[1], 2.0, 1e-10);
}

TEST_F(KernelsTest, InconsistentEqualityRowsEndTheStartWithStatus3) {
  make(dependent_lp(7.0));
  factor_setup();
  int status = 0;
  ASSERT_EQ(bar_start_point(env, w, &status), 0);
  EXPECT_EQ(status, 3);
}

TEST_F(KernelsTest, DependentRowStepLeavesRowsMatchingTheFactorOnEveryFailure) {
  // Whatever allocation fails, the model's rows stand in the order that the
  // work's factor says (so the driver's restore brings back the problem's
  // own order).
  for (int nth = 1; nth < 200; ++nth) {
    make(dependent_lp(6.0));
    const HandLp original = dependent_lp(6.0);
    factor_setup();
    int status = 0;
    ASSERT_EQ(bar_start_point(env, w, &status), 0);
    int rc;
    bool fired;
    {
      FailAllocation fail(nth);
      rc = bar_start_dependent_rows(env, w);
      fired = fail.fired();
    }
    ASSERT_NE(w->factor, nullptr);
    const CholeskyFactor *f = w->factor;
    for (int k = 0; k < m; ++k) {
      EXPECT_EQ(blp->rhs[k], original.rhs[f->perm[k]]) << "allocation " << nth << " status " << rc;
      EXPECT_EQ(f->iperm[f->perm[k]], k);
    }
    bar_work_free(&w, lp_ticks(env));
    if (!fired) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_NE(rc, 0) << "allocation " << nth;
  }
}

TEST_F(KernelsTest, PrimalShiftRules) {
  struct Case {
    double p, bnorm, rho, expect;
  };
  const Case cases[] = {
      {2.0, 50.0, 1e20, 51.0},     // below bnorm/10: bnorm + 1
      {3.0, 5.0, 1e20, 3.0},       // kept
      {5.0, 20.0, 1e20, 10.0},     // bnorm > 10 and p < 10
      {1.0, 20000.0, 1e20, 200.0}, // bnorm / 100 reaches 100
      {2.0, 500.0, 1e20, 2.0},     // below bnorm/10 but bnorm + 1 >= 100
      {0.5, 0.0, 1e20, 0.5},       // zero right-hand side: no adjustment
      {5.0, 0.0, 1e-7, 2.0},       // narrow range caps at rho 1e7 + 1
      {2000.0, 0.0, 5e-4, 100.0},  // under the cap but above 1000
      {2000.0, 0.0, 1e-3, 2000.0}, // rho 0.001 is not narrow
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(bar_start_shift_adjust(c.p, c.bnorm, c.rho), c.expect)
        << "p " << c.p << " bnorm " << c.bnorm << " rho " << c.rho;
}

TEST_F(KernelsTest, ConstantStartAndHiddenShifts) {
  make(mixed_lp());
  ASSERT_EQ(param_set_dbl(env, kParamBarStartPrimalShift.number, 2.0), 0);
  ASSERT_EQ(param_set_dbl(env, kParamBarStartDualShift.number, 3.0), 0);
  double ratio = bar_start_simple(env, w);
  // Lower bound 1 -> 3; upper bound 5 only -> 3; free -> 0; boxed [0, 3]
  // -> 2 with s 2; rows not 'E' 2, 'E' 0; y 0.
  EXPECT_EQ(it->x[0], 2.0);
  EXPECT_EQ(it->s[0], 2.0);
  EXPECT_EQ(it->x[1], 3.0);
  EXPECT_EQ(it->x[2], 3.0);
  EXPECT_EQ(it->w[2], 3.0);
  EXPECT_EQ(it->z[2], 0.0);
  EXPECT_EQ(it->x[3], 0.0);
  EXPECT_EQ(it->x[n], 2.0);
  EXPECT_EQ(it->z[n + 2], 0.0);
  EXPECT_EQ(st->x_norm_ref, 4.0);
  // gap = c x - b y + u w - l z = (2 - 6 + 1.5) + 3 (3 + 5) - 1 . 3 = 19.5 >= 0:
  // kappa stays 1 and tau/kappa = 1 fills the ratio history.
  EXPECT_EQ(it->kappa, 1.0);
  EXPECT_EQ(ratio, 1.0);
  EXPECT_EQ(st->ratio_hist[9], 1.0);
  // A negative gap sets kappa to its size.
  it->w[0] = it->w[2] = 0.0;
  it->x[0] = 0.0;
  it->x[1] = 10.0;
  EXPECT_DOUBLE_EQ(bar_init_ratio(blp, it, st, lp_ticks(env)), 1.0 / (20.0 - 1.5 + 3.0));
}

namespace {

// What one iteration of the kernels leaves behind, with the row parts in the
// model's own row order.
struct IterationResult {
  int threads = 1;
  int engine_threads = 0;
  std::vector<double> x, z, y;
  double ap = 0, ad = 0, dtau = 0, prim_inf = 0, dual_inf = 0, compl_ = 0;
  uint64_t ticks = 0;
  int status = -1;
  std::vector<int32_t> perm;
};

struct IterationRun {
  class KernelsTest *test;
  IterationResult *out;
};

int iteration_body(Environment *env, void *arg);

}  // namespace

class KernelsTeamTest : public KernelsTest {
 public:
  AllParallelPaths all_parallel;  // the small model's sections run on the team
  // A self-dual predictor and corrector and the step, on the factor laid out
  // for out->threads threads (run inside a team of that size).
  void run_iteration(Environment *e, IterationResult *out) {
    const uint64_t t0 = env_counter(e)->count;
    out->status = 1;
    ASSERT_EQ(bar_factor_create(e, &w->factor, m, m, 0, out->threads), 0);
    ASSERT_EQ(barrier_order(e, blp, w->factor, nullptr), 0);
    ASSERT_EQ(bar_symbolic_normal(e, w, 0), 0);
    std::vector<int32_t> scratch(m), perm(w->factor->perm, w->factor->perm + m);
    ASSERT_EQ(chol_permute_rows(e, 1, blp, perm.data(), scratch.data(), lp_ticks(e)), 0);
    bar_build_row_copy(blp, lp_ticks(e));
    out->engine_threads = bar_threads_of(w);
    out->perm = perm;
    // An interior point by the bounds and senses of the model.
    for (int j = 0; j < n; ++j) {
      const bool l = blp->lb[j] > -1e20, u = blp->ub[j] < 1e20;
      it->x[j] = l ? blp->lb[j] + 0.5 + 0.01 * (j % 7) : (u ? blp->ub[j] - 0.7 : 0.1 * (j % 5) - 0.2);
      it->z[j] = l ? 0.3 + 0.02 * (j % 11) : 0.0;
      it->s[j] = u ? blp->ub[j] - it->x[j] : 0.0;
      it->w[j] = u ? 0.4 + 0.01 * (j % 3) : 0.0;
    }
    for (int k = 0; k < m; ++k) {
      const int i = perm[k];
      const bool eq = blp->row_sense[k] == 'E';
      it->x[n + k] = eq ? 0.0 : 0.5 + 0.01 * (i % 13);
      it->z[n + k] = eq ? 0.0 : 0.6 + 0.01 * (i % 5);
      it->y[k] = 0.1 * (i % 7) - 0.3;
    }
    it->tau = it->tau_dual = 1.1;
    it->kappa = 0.9;
    st->selfdual = 1;
    st->centering_fixed = 0;
    bar_iterate_norms(e, blp, it, lp_ticks(e));
    ASSERT_EQ(bar_residuals(e, w, blp, it, st), 0);
    bar_iter_measures(e, w, 0);
    bar_theta_lp(e, blp, it, st, nullptr);
    ASSERT_EQ(bar_factor_normal(e, w), 0);
    ASSERT_NO_FATAL_FAILURE(tau_part_through_factor(e));
    ASSERT_EQ(bar_rhs_x(e, w, st->rhs_x), 0);
    ASSERT_EQ(bar_corrector_solve(e, w, 0, 0.0), 0);
    double ap, ad;
    ASSERT_EQ(bar_step_lengths(e, w, blp, it, st, &ap, &ad), 0);
    const double mu = bar_compl_after_step(w, lp_ticks(e), ap, ad) / (blp->ineq_rows + n);
    bar_second_order_term(e, blp, it, st);
    ASSERT_EQ(bar_rhs_x(e, w, st->rhs_x), 0);
    bar_rhs_centering(e, blp, it, st, mu);
    ASSERT_EQ(bar_corrector_solve(e, w, 1, mu), 0);
    ASSERT_EQ(bar_step_lengths(e, w, blp, it, st, &ap, &ad), 0);
    out->dtau = st->dtau;
    ap = std::min(1.0, 0.99 * ap);
    ad = std::min(1.0, 0.99 * ad);
    st->step_primal = std::min(1.0, 0.99 * st->step_primal);
    st->step_dual = std::min(1.0, 0.99 * st->step_dual);
    bar_take_step(e, blp, it, st, ap, ad);
    ASSERT_EQ(bar_residuals(e, w, blp, it, st), 0);
    bar_iter_measures(e, w, 1);
    out->ap = ap;
    out->ad = ad;
    out->prim_inf = it->prim_inf;
    out->dual_inf = it->dual_inf;
    out->compl_ = it->compl_;
    out->x.assign(it->x, it->x + n + m);
    out->z.assign(it->z, it->z + n + m);
    out->y.assign(m, 0.0);
    for (int k = 0; k < m; ++k) {
      out->x[n + perm[k]] = it->x[n + k];
      out->z[n + perm[k]] = it->z[n + k];
      out->y[perm[k]] = it->y[k];
    }
    out->ticks = env_counter(e)->count - t0;
    out->status = 0;
    if (out->threads > 1) {
      // A team section that cannot start reports its status and leaves the
      // kept measures and the step outputs alone.
      const double best = st->best_prim_inf;
      {
        FailAllocation fail(1);
        EXPECT_EQ(bar_residuals(e, w, blp, it, st), ZRVERR_NO_MEMORY);
      }
      EXPECT_EQ(st->best_prim_inf, best);
      double a = -1.0, d = -1.0;
      {
        FailAllocation fail(1);
        EXPECT_EQ(bar_step_lengths(e, w, blp, it, st, &a, &d), ZRVERR_NO_MEMORY);
      }
      EXPECT_EQ(a, -1.0);
      EXPECT_EQ(d, -1.0);
    }
  }

  static int bar_threads_of(const BarrierWork *work) { return prod_thread_count(work); }

  IterationResult iteration(int threads) {
    // The thread count is read when the work object is made.
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    make(random_lp(150, 300, 0.04, 7));
    IterationResult out;
    out.threads = threads;
    IterationRun run{this, &out};
    const uint64_t threshold = team_section_min_work;
    team_section_min_work = 0;  // the small model takes the team sections
    EXPECT_EQ(team_run(env, &run, iteration_body, threads, 1, 0), 0);
    team_section_min_work = threshold;
    bar_work_free(&w, lp_ticks(env));
    return out;
  }
};

namespace {
int iteration_body(Environment *env, void *arg) {
  auto *r = static_cast<IterationRun *>(arg);
  static_cast<KernelsTeamTest *>(r->test)->run_iteration(env, r->out);
  return 0;
}
}  // namespace

TEST_F(KernelsTeamTest, TeamSectionsMatchTheSerialKernelsAndRepeatExactly) {
  const IterationResult one = iteration(1);
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(one.engine_threads, 1);
  const IterationResult four = iteration(4);
  ASSERT_EQ(four.status, 0);
  EXPECT_EQ(four.engine_threads, 4);
  // The panel width of the factor follows the thread count: equal up to
  // rounding.
  expect_near_rel(four.x, one.x, 1e-9);
  expect_near_rel(four.z, one.z, 1e-9);
  expect_near_rel(four.y, one.y, 1e-9);
  EXPECT_NEAR(four.ap, one.ap, 1e-12);
  EXPECT_NEAR(four.ad, one.ad, 1e-12);
  EXPECT_NEAR(four.dtau, one.dtau, 1e-9 * (1 + std::fabs(one.dtau)));
  EXPECT_NEAR(four.prim_inf, one.prim_inf, 1e-9 * (1 + one.prim_inf));
  EXPECT_NEAR(four.compl_, one.compl_, 1e-9 * (1 + one.compl_));
  // The same thread count repeats bit for bit, work count included.
  const IterationResult again = iteration(4);
  EXPECT_EQ(again.x, four.x);
  EXPECT_EQ(again.z, four.z);
  EXPECT_EQ(again.dtau, four.dtau);
  EXPECT_EQ(again.ticks, four.ticks);
  EXPECT_EQ(again.perm, four.perm);
}

// A sum whose value depends on the order of its terms (large terms cancel,
// small ones are absorbed or not) comes out bit for bit the same serially and
// on 2, 3 and 8 threads, for sizes with one block and with many: reductions
// add fixed blocks in block order, whatever the thread count.
namespace {
struct ReduceRun {
  std::vector<double> v;
  int64_t n = 0, m = 0;
  std::vector<std::pair<double, double>> sums;  // per thread count: sum, minimum
  int status = 0;
};
int reduce_body(Environment *env, void *arg) {
  auto *r = static_cast<ReduceRun *>(arg);
  for (int T : {1, 2, 3, 8}) {
    for (bool par : {false, true}) {
      double out[2] = {0.0, 1e300};
      r->status |= bar_block_reduce(
          env, T, par, r->n, r->m, 2, out,
          [&](int c0, int c1, int r0, int r1, double *o) {
            for (int j = c0; j < c1; j++) o[0] += r->v[j], o[1] = std::min(o[1], r->v[j]);
            for (int i = r0; i < r1; i++) o[0] += r->v[r->n + i], o[1] = std::min(o[1], r->v[r->n + i]);
          },
          [](double *acc, const double *o) {
            acc[0] += o[0];
            acc[1] = std::min(acc[1], o[1]);
          });
      r->sums.emplace_back(out[0], out[1]);
    }
  }
  return 0;
}
}  // namespace

TEST_F(KernelsTest, ReductionsGiveTheSameBitsOnEveryThreadCount) {
  AllParallelPaths all_parallel;
  for (auto [n, m] : {std::pair<int64_t, int64_t>{20, 10}, {700, 300}, {30000, 9000}}) {
    ReduceRun run;
    run.n = n, run.m = m;
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int64_t k = 0; k < n + m; k++) run.v.push_back(k % 97 == 0 ? 1e17 * u(gen) : u(gen));
    ASSERT_EQ(team_run(env, &run, reduce_body, 8, 1, 0), 0);
    ASSERT_EQ(run.status, 0);
    const double lowest = *std::min_element(run.v.begin(), run.v.end());
    for (const auto &[sum, low] : run.sums) {
      EXPECT_EQ(sum, run.sums[0].first) << n;
      EXPECT_EQ(low, lowest);
    }
  }
}

TEST_F(KernelsTest, EveryLeastSquaresStartIsStrictlyInterior) {
  // Boxed, lower-only, upper-only and free columns with 'L', 'G' and 'E'
  // rows, from each start variant and with a zero right-hand side.
  for (int zero_rhs = 0; zero_rhs < 2; ++zero_rhs)
    for (int alg = 1; alg <= 4; ++alg) {
      SCOPED_TRACE(testing::Message() << "start " << alg << " zero rhs " << zero_rhs);
      HandLp model = mixed_lp();
      if (zero_rhs) model.rhs.assign(3, 0.0);
      make(model);
      factor_setup();
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARSTARTALG, alg), 0);
      int status = 0;
      ASSERT_EQ(bar_start_point(env, w, &status), 0);
      EXPECT_EQ(status, 0);
      const double P = st->start_primal, D = st->start_dual;
      EXPECT_GT(P, 0.0);
      EXPECT_GT(D, 0.0);
      for (int j = 0; j < n; ++j) {
        if (lf(h, j)) {
          EXPECT_GE(it->x[j] - h.lb[j], P) << "column " << j;
          EXPECT_GE(it->z[j], D) << "column " << j;
        } else {
          EXPECT_EQ(it->z[j], 0.0) << "column " << j;
        }
        if (uf(h, j)) {
          EXPECT_GE(it->s[j], P) << "column " << j;
          EXPECT_GE(it->w[j], D) << "column " << j;
          if (!lf(h, j)) EXPECT_DOUBLE_EQ(it->x[j] + it->s[j], h.ub[j]);
        } else {
          EXPECT_EQ(it->w[j], 0.0) << "column " << j;
          EXPECT_EQ(it->s[j], 0.0) << "column " << j;
        }
      }
      for (int i = 0; i < m; ++i) {
        if (h.sense[i] == 'E') {
          EXPECT_EQ(it->x[n + i], 0.0);
          EXPECT_EQ(it->z[n + i], 0.0);
        } else {
          EXPECT_GE(it->x[n + i], P);
          EXPECT_GE(it->z[n + i], D);
        }
        if (alg % 2) EXPECT_EQ(it->y[i], 0.0);
      }
      EXPECT_EQ(it->tau, 1.0);
      bar_work_free(&w, lp_ticks(env));
    }
}

TEST_F(KernelsTest, KeptDirectionComesBackWhole) {
  make(mixed_lp());
  auto fill = [&](double base) {
    for (int k = 0; k < n + m; ++k) st->dx[k] = st->dz[k] = st->corr_lo[k] = st->rhs_x[k] = base + k;
    for (int i = 0; i < m; ++i) st->dy[i] = base - i;
    for (int j = 0; j < n; ++j) st->dw[j] = st->ds[j] = st->corr_up[j] = base * 2 + j;
    st->dtau = st->dkappa = st->step_primal = st->step_dual = base;
  };
  fill(1.0);
  bar_dir_record(env, blp, st, 2, 17, 1, 0.5, 0.25, 1.75, nullptr);
  EXPECT_EQ(st->corr_iterations, 2);
  EXPECT_EQ(st->corr_vars, 17);
  EXPECT_EQ(st->best_step_p, 0.5);
  EXPECT_EQ(st->best_step_d, 0.25);
  EXPECT_EQ(st->best_merit, 1.75);
  // A later direction recorded without its vectors changes only the record.
  fill(9.0);
  bar_dir_record(env, blp, st, 3, 4, 0, 0.1, 0.2, 0.3, nullptr);
  EXPECT_EQ(st->corr_vars, 17);
  bar_dir_restore(env, blp, st, nullptr);
  std::vector<double> dx = vec(st->dx, n + m), ds = vec(st->ds, n);
  fill(1.0);
  EXPECT_EQ(dx, vec(st->dx, n + m));
  EXPECT_EQ(ds, vec(st->ds, n));
  // Restore puts back every vector and the four scalars; the record stays.
  fill(9.0);
  bar_dir_restore(env, blp, st, nullptr);
  std::vector<double> got[] = {vec(st->dx, n + m), vec(st->dz, n + m), vec(st->corr_lo, n + m),
                               vec(st->rhs_x, n + m), vec(st->dy, m), vec(st->dw, n), vec(st->ds, n),
                               vec(st->corr_up, n)};
  fill(1.0);
  std::vector<double> want[] = {vec(st->dx, n + m), vec(st->dz, n + m), vec(st->corr_lo, n + m),
                                vec(st->rhs_x, n + m), vec(st->dy, m), vec(st->dw, n), vec(st->ds, n),
                                vec(st->corr_up, n)};
  for (int q = 0; q < 8; ++q) EXPECT_EQ(got[q], want[q]) << "vector " << q;
  EXPECT_EQ(st->corr_iterations, 3);
  EXPECT_EQ(st->best_merit, 0.3);
}
