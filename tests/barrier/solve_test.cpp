// Factor and solves of normal-equations matrices [A S]·Θ·[A S]ᵀ of small
// Netlib models with Θ spread over twelve orders of magnitude, judged by the
// residual with M·y formed from A and Θ directly; and the factor judged by its
// entrywise backward error against the rounding bound.
#include <gtest/gtest.h>

#include <cmath>

#include "barrier/cholesky/cholesky_internal.h"
#include "chol_netlib.h"


// Small models, Θ in [1e-6, 1e6]: ‖My − r‖∞ ≤ 1e-11 (‖M‖∞‖y‖∞ + ‖r‖∞) with one
// and four threads; dependent rows (rank-deficient [A S]) stay consistent.
TEST_F(CholTest, NormalEquationsOfSmallNetlibModels) {
  auto models = netlib_models_named({"afiro", "sc50a", "adlittle", "blend", "share1b", "israel", "kb2", "stocfor1",
                                     "scagr7", "boeing2"});
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  for (const NetlibModel &model : models) {
    NormalMatrix nm;
    std::string why;
    ASSERT_TRUE(normal_matrix_read(env, model.path, 17, 1e-6, 1e6, &nm, &why)) << model.name << ": " << why;
    std::vector<double> r = normal_rhs(nm, 3);
    for (int threads : {1, 4}) {
      SCOPED_TRACE(model.name + ", threads " + std::to_string(threads));
      CholHarness h;
      ASSERT_EQ(h.setup(env, nm.M, threads), 0);
      ASSERT_EQ(h.factor(), 0);
      std::vector<double> y;
      ASSERT_EQ(h.solve(r, &y), 0);
      EXPECT_LE(normal_residual(nm, y, r), 1e-11);
    }
  }
}

namespace {

// Largest entrywise backward error of the factor, in units of the rounding
// bound: max over (a, b) of |PMPᵀ − L·D·Lᵀ|ab / (2c·u·(|L|·|D|·|Lᵀ|)ab),
// with u the unit roundoff and c the longest column of L plus two (the
// factorization's rounding, and as much again for this product formed in
// double). A Cholesky factor computed in any summation order (any BLAS
// kernel, blocking or thread count) stays below 1; a wrong update or pivot
// does not.
double backward_error_units(const SymMatrix &m, const CholeskyFactor *f) {
  const CholEngine *e = f->engine;
  const int32_t n = m.n;
  std::vector<double> prod(size_t(n) * n, 0.0), bound(size_t(n) * n, 0.0);
  int32_t longest = 0;
  std::vector<int32_t> rows;
  std::vector<double> col;
  for (int32_t j = 0; j < n; j += chol_panel_width(e->map, j)) {
    const int32_t w = chol_panel_width(e->map, j), r = e->count[j];
    const double *panel = e->values + e->beg[j];
    longest = std::max(longest, r);
    for (int32_t k = 0; k < w; k++) {
      // Column j + k of the unit lower L: 1 on the diagonal (row position
      // k), then the values of the rows below it.
      rows.assign(e->rows[j] + k, e->rows[j] + r);
      col.assign(1, 1.0);
      for (int32_t i = k + 1; i < r; i++) col.push_back(panel[chol_row_offset(w, i) + k]);
      const double d = f->diag[j + k];
      for (size_t x = 0; x < rows.size(); x++)
        for (size_t y = 0; y < rows.size(); y++) {
          const size_t at = size_t(rows[x]) * n + size_t(rows[y]);
          prod[at] += col[x] * d * col[y];
          bound[at] += std::fabs(col[x] * d * col[y]);
        }
    }
  }
  // PMPᵀ in factor positions.
  std::vector<double> a(size_t(n) * n, 0.0);
  for (int32_t c = 0; c < n; c++)
    for (int64_t q = m.beg[c]; q < m.beg[c] + m.cnt[c]; q++)
      a[size_t(f->iperm[m.ind[q]]) * n + size_t(f->iperm[c])] = m.val[q];
  const double unit = 2.0 * (longest + 2) * std::ldexp(1.0, -53);
  double worst = 0;
  for (size_t at = 0; at < a.size(); at++) {
    const double diff = std::fabs(a[at] - prod[at]);
    if (diff == 0) continue;
    worst = std::max(worst, bound[at] > 0 ? diff / (unit * bound[at]) : HUGE_VAL);
  }
  return worst;
}

}  // namespace

// The factor of SPD matrices (grid, random sparse, dense, normal matrices of
// Netlib models) reproduces the matrix within the rounding bound of its
// columns, with one and several threads.
TEST_F(CholTest, FactorReproducesTheMatrixWithinRounding) {
  std::vector<SymMatrix> mats = {laplacian3d(10, 1e-2), random_spd(300, 0.03, 5), dense_spd(130, 6)};
  auto models = netlib_models_named({"adlittle", "israel", "share1b"});
  for (const NetlibModel &model : models) {
    NormalMatrix nm;
    std::string why;
    ASSERT_TRUE(normal_matrix_read(env, model.path, 5, 1e-2, 1e2, &nm, &why)) << why;
    // The two triangles of a formed normal matrix differ in the last bits
    // (the products are rounded in another order): keep the lower one, so
    // that the matrix compared with is the one factored.
    std::vector<std::tuple<int32_t, int32_t, double>> lower;
    for (int32_t c = 0; c < nm.M.n; c++)
      for (int64_t q = nm.M.beg[c]; q < nm.M.beg[c] + nm.M.cnt[c]; q++)
        if (nm.M.ind[q] >= c) lower.emplace_back(nm.M.ind[q], c, nm.M.val[q]);
    mats.push_back(SymMatrix::from_entries(nm.M.n, lower));
  }
  for (size_t i = 0; i < mats.size(); i++) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE("matrix " + std::to_string(i) + ", threads " + std::to_string(threads));
      CholHarness h;
      ASSERT_EQ(h.setup(env, mats[i], threads), 0);
      ASSERT_EQ(h.factor(), 0);
      ASSERT_EQ(h.f->tiny_pivots, 0);
      EXPECT_LT(backward_error_units(mats[i], h.f), 1.0);
    }
  }
}
