// Factor and solves of normal-equations matrices [A S]·Θ·[A S]ᵀ of small
// Netlib models with Θ spread over twelve orders of magnitude, judged by the
// residual with M·y formed from A and Θ directly; and the pivots compared
// with CHOLMOD's supernodal factor under the same permutation.
#include <gtest/gtest.h>

#include "chol_cholmod.h"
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

// The pivots D equal CHOLMOD's squared diagonal of L under our permutation,
// up to rounding.
TEST_F(CholTest, PivotsAgreeWithCholmod) {
  std::vector<SymMatrix> mats = {laplacian3d(10, 1e-2), random_spd(300, 0.03, 5), dense_spd(130, 6)};
  auto models = netlib_models_named({"adlittle", "israel", "share1b"});
  for (const NetlibModel &model : models) {
    NormalMatrix nm;
    std::string why;
    ASSERT_TRUE(normal_matrix_read(env, model.path, 5, 1e-2, 1e2, &nm, &why)) << why;
    mats.push_back(nm.M);
  }
  for (size_t i = 0; i < mats.size(); i++) {
    SCOPED_TRACE(i);
    CholHarness h;
    ASSERT_EQ(h.setup(env, mats[i], 2), 0);
    ASSERT_EQ(h.factor(), 0);
    ASSERT_EQ(h.f->tiny_pivots, 0);
    CholmodFactor ref(mats[i], h.f->perm);
    ASSERT_TRUE(ref.factorize());
    const int *lp = static_cast<const int *>(ref.L->Perm);
    for (int32_t k = 0; k < mats[i].n; k++) ASSERT_EQ(lp[k], h.f->perm[k]);
    std::vector<double> d = ref.pivots();
    // Pivots formed by cancellation carry the rounding of the diagonal they
    // came from: compare relative to the assembled diagonal.
    for (int32_t k = 0; k < mats[i].n; k++)
      ASSERT_NEAR(h.f->diag[k], d[k], 1e-11 * std::max(std::fabs(d[k]), h.f->formed_diag[k])) << k;
  }
}
