// CHOLMOD's supernodal factor of a SymMatrix under a given permutation (no
// postorder of its own), as the reference of the engine's tests and
// benchmark. CHOLMOD serves the tests only; its BLAS runs on one thread.
#pragma once
#include <cholmod.h>

#include <vector>

#include "barrier/cholesky/dense_blas.h"
#include "chol_fixture.h"

struct CholmodFactor {
  cholmod_common c;
  cholmod_sparse *A = nullptr;
  cholmod_factor *L = nullptr;

  // The lower triangle of M, the analysis under perm.
  CholmodFactor(const SymMatrix &M, const int32_t *perm) {
    blas_single_thread();
    cholmod_start(&c);
    c.supernodal = CHOLMOD_SUPERNODAL;
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_GIVEN;
    c.postorder = 0;
    c.print = 0;
    size_t nnz = 0;
    for (int32_t j = 0; j < M.n; j++)
      for (int64_t k = M.beg[j]; k < M.beg[j] + M.cnt[j]; k++) nnz += M.ind[k] >= j;
    A = cholmod_allocate_sparse(M.n, M.n, nnz, 1, 1, -1, CHOLMOD_REAL, &c);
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
    std::vector<int> p(perm, perm + M.n);
    L = cholmod_analyze_p(A, p.data(), nullptr, 0, &c);
  }
  ~CholmodFactor() {
    cholmod_free_factor(&L, &c);
    cholmod_free_sparse(&A, &c);
    cholmod_finish(&c);
  }
  CholmodFactor(const CholmodFactor &) = delete;
  CholmodFactor &operator=(const CholmodFactor &) = delete;

  bool factorize() { return L && cholmod_factorize(A, L, &c) && c.status == CHOLMOD_OK && L->is_super; }

  // D of L·D·Lᵀ: the squares of the supernodal L's diagonal.
  std::vector<double> pivots() const {
    std::vector<double> d(L->n, 0.0);
    const int *super = static_cast<const int *>(L->super), *pi = static_cast<const int *>(L->pi),
              *px = static_cast<const int *>(L->px);
    const double *x = static_cast<const double *>(L->x);
    for (size_t s = 0; s < L->nsuper; s++) {
      const int rows = pi[s + 1] - pi[s];
      for (int j = super[s]; j < super[s + 1]; j++) {
        const int k = j - super[s];
        const double l = x[px[s] + static_cast<int64_t>(k) * rows + k];
        d[j] = l * l;
      }
    }
    return d;
  }
};
