// Factor and solves of normal-equations matrices [A S]·Θ·[A S]ᵀ of small
// Netlib models with Θ spread over twelve orders of magnitude, judged by the
// residual with M·y formed from A and Θ directly; and the pivots compared
// with CHOLMOD's supernodal factor under the same permutation.
#include <gtest/gtest.h>

#include <cholmod.h>

#include "barrier/blas.h"
#include "chol_netlib.h"

namespace {

// D of CHOLMOD's supernodal L·Lᵀ (the squares of L's diagonal) for M under
// the given permutation, kept as is (no postorder).
bool cholmod_pivots(const SymMatrix &M, const int32_t *perm, std::vector<double> *d) {
  blas_single_thread();
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_GIVEN;
  c.postorder = 0;
  c.print = 0;
  const size_t n = static_cast<size_t>(M.n);
  size_t nnz = 0;
  for (int32_t j = 0; j < M.n; j++)
    for (int64_t k = M.beg[j]; k < M.beg[j] + M.cnt[j]; k++) nnz += M.ind[k] >= j;
  cholmod_sparse *A = cholmod_allocate_sparse(n, n, nnz, 1, 1, -1, CHOLMOD_REAL, &c);
  auto *Ap = static_cast<int *>(A->p);
  auto *Ai = static_cast<int *>(A->i);
  auto *Ax = static_cast<double *>(A->x);
  size_t at = 0;
  for (int32_t j = 0; j < M.n; j++) {
    Ap[j] = static_cast<int>(at);
    for (int64_t k = M.beg[j]; k < M.beg[j] + M.cnt[j]; k++)
      if (M.ind[k] >= j) {
        Ai[at] = M.ind[k];
        Ax[at++] = M.val[k];
      }
  }
  Ap[M.n] = static_cast<int>(at);
  std::vector<int> p(perm, perm + n);
  cholmod_factor *L = cholmod_analyze_p(A, p.data(), nullptr, 0, &c);
  bool ok = L && cholmod_factorize(A, L, &c) && c.status == CHOLMOD_OK && L->is_super;
  if (ok) {
    const int *lp = static_cast<const int *>(L->Perm);
    for (size_t k = 0; k < n; k++) ok = ok && lp[k] == perm[k];
    d->assign(n, 0.0);
    const int *super = static_cast<const int *>(L->super), *pi = static_cast<const int *>(L->pi),
              *px = static_cast<const int *>(L->px);
    const double *x = static_cast<const double *>(L->x);
    for (size_t s = 0; s < L->nsuper; s++) {
      const int rows = pi[s + 1] - pi[s];
      for (int j = super[s]; j < super[s + 1]; j++) {
        const int k = j - super[s];
        const double l = x[px[s] + static_cast<int64_t>(k) * rows + k];
        (*d)[j] = l * l;
      }
    }
  }
  cholmod_free_factor(&L, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
  return ok;
}

}  // namespace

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
    std::vector<double> d;
    ASSERT_TRUE(cholmod_pivots(mats[i], h.f->perm, &d));
    // Pivots formed by cancellation carry the rounding of the diagonal they
    // came from: compare relative to the assembled diagonal.
    for (int32_t k = 0; k < mats[i].n; k++)
      ASSERT_NEAR(h.f->diag[k], d[k], 1e-11 * std::max(std::fabs(d[k]), h.f->formed_diag[k])) << k;
  }
}
