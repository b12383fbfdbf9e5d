// Kernels of the augmented system and of the indefinite solver: products with
// the constraint matrix and with Q, vector operations, and the dense products
// of the numeric factorization. The work charged depends only on the
// dimensions, whichever path does the arithmetic.
#include <cmath>

#include "barrier/cholesky/dense_blas.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "model/problem.h"
#include "model/qpdata.h"

void augsys_mult_at(const Problem *lp, const double *y, double *out, TickCounter *tc) {
  const LpData *d = lp->data;
  int32_t nc = d->ncols_total;
  for (int32_t i = 0; i < nc; ++i) {
    double s = 0.0;
    for (int64_t k = d->matbeg[i]; k < d->matend[i]; ++k) s += d->matval[k] * y[d->matind[k]];
    out[i] = s;
    tick_add(tc, static_cast<uint64_t>(d->matend[i] - d->matbeg[i]) + 1);
  }
  for (int32_t r = 0; r < d->nrows; ++r) {
    char sense = d->sense ? d->sense[r] : 'E';
    out[nc + r] = sense == 'L' ? y[r] : sense == 'G' ? -y[r] : 0.0;
  }
}

void augsys_mult_a(const Problem *lp, const double *x, double *out, int signed_start, TickCounter *tc) {
  const LpData *d = lp->data;
  int32_t nc = d->ncols_total;
  for (int32_t r = 0; r < d->nrows; ++r) {
    char sense = d->sense ? d->sense[r] : 'E';
    out[r] = !signed_start ? 0.0 : sense == 'L' ? x[nc + r] : sense == 'G' ? -x[nc + r] : 0.0;
  }
  for (int32_t i = 0; i < nc; ++i) {
    for (int64_t k = d->matbeg[i]; k < d->matend[i]; ++k) out[d->matind[k]] += d->matval[k] * x[i];
    tick_add(tc, static_cast<uint64_t>(d->matend[i] - d->matbeg[i]) + 1);
  }
}

void augsys_sub_q_times(const Problem *lp, const double *x, double *y, TickCounter *tc) {
  if (!lp->qp || !lp->qp->qmat) return;
  const QMatrix *q = lp->qp->qmat;
  double s = static_cast<double>(lp->data->objsense);
  if (q->separable) {
    for (int32_t j = 0; j < lp->data->ncols_total; ++j) y[j] -= q->diag[j] * s * x[j];
    tick_add(tc, static_cast<uint64_t>(lp->data->ncols_total));
    return;
  }
  for (int32_t j = 0; j < lp->data->ncols; ++j) {
    for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k) y[q->qind[k]] -= x[j] * s * q->qval[k];
    tick_add(tc, static_cast<uint64_t>(q->qcnt[j]) + 1);
  }
}

double vec_dot(int64_t n, const double *a, const double *b, TickCounter *tc) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  tick_add(tc, static_cast<uint64_t>(n > 0 ? n : 0));
  return s;
}

void vec_axpy_to(int64_t n, const double *y, const double *x, double *out, TickCounter *tc, double alpha) {
  for (int64_t i = 0; i < n; ++i) out[i] = alpha * x[i] + y[i];
  tick_add(tc, static_cast<uint64_t>(n > 0 ? n : 0));
}

double vec_norm1(int64_t n, const double *x, TickCounter *tc) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += std::fabs(x[i]);
  tick_add(tc, static_cast<uint64_t>(n > 0 ? n : 0));
  return s;
}

double vec_norm_inf(int64_t n, const double *x, TickCounter *tc) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i)
    if (std::fabs(x[i]) > s) s = std::fabs(x[i]);
  tick_add(tc, static_cast<uint64_t>(n > 0 ? n : 0));
  return s;
}

void indef_axpy(int64_t n, const double *x, double *y, TickCounter *tc, double alpha) {
  for (int64_t i = 0; i < n; ++i) y[i] += alpha * x[i];
  tick_add(tc, static_cast<uint64_t>(n > 0 ? n : 0));
}

void indef_axpy_ext(int64_t n, const long double *x, long double *y, TickCounter *tc, long double alpha) {
  for (int64_t i = 0; i < n; ++i) y[i] += alpha * x[i];
  tick_add(tc, static_cast<uint64_t>(n > 0 ? n : 0));
}

namespace {

// Below this size the loops are faster than a library call.
constexpr int64_t kBlasMinWork = 32 * 32 * 8;
constexpr int32_t kLowerBlock = 64;

bool fits_int(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// Lower triangle of W := beta W + alpha A B^T by loops.
void gemm_lower_loops(int32_t m, int32_t k, const double *a, int64_t lda, const double *b, int64_t ldb, double alpha,
                      double beta, double *w, int64_t ldw) {
  if (beta == 0.0)
    for (int32_t j = 0; j < m; ++j)
      for (int32_t i = j; i < m; ++i) w[i + j * ldw] = 0.0;
  for (int32_t j = 0; j < m; ++j) {
    double *wj = w + j * ldw;
    for (int32_t l = 0; l < k; ++l) {
      double f = alpha * b[j + l * ldb];
      if (f == 0.0) continue;
      const double *al = a + l * lda;
      for (int32_t i = j; i < m; ++i) wj[i] += f * al[i];
    }
  }
}

}  // namespace

// W (m x m, lower triangle) := beta W + alpha A B^T. Large products go to the
// library by blocks of columns: each diagonal block by loops (only its lower
// triangle is written), the rows below it by one dgemm.
void indef_gemm_lower(int32_t m, int32_t k, const double *a, int64_t lda, const double *b, int64_t ldb, double alpha,
                      double beta, double *w, int64_t ldw, TickCounter *tc) {
  if (m <= 0 || (k <= 0 && beta == 1.0)) return;
  tick_add(tc, static_cast<uint64_t>(m) * static_cast<uint64_t>(m + 1) / 2 * static_cast<uint64_t>(k > 0 ? k : 0) +
                   static_cast<uint64_t>(m));
  if (k <= 0 || static_cast<int64_t>(m) * m * k < kBlasMinWork || !fits_int(lda) || !fits_int(ldb) ||
      !fits_int(ldw) || !blas_available()) {
    gemm_lower_loops(m, k > 0 ? k : 0, a, lda, b, ldb, alpha, beta, w, ldw);
    return;
  }
  for (int32_t j0 = 0; j0 < m; j0 += kLowerBlock) {
    int32_t nb = m - j0 < kLowerBlock ? m - j0 : kLowerBlock;
    gemm_lower_loops(nb, k, a + j0, lda, b + j0, ldb, alpha, beta, w + j0 + j0 * ldw, ldw);
    int32_t below = m - j0 - nb;
    if (below > 0)
      blas_dgemm('N', 'T', below, nb, k, alpha, a + j0 + nb, static_cast<int>(lda), b + j0, static_cast<int>(ldb),
                 beta, w + j0 + nb + j0 * ldw, static_cast<int>(ldw));
  }
}

// W (m x n) := A B^T with A m x k and B n x k.
void indef_gemm_nt(int32_t m, int32_t n, int32_t k, const double *a, int64_t lda, const double *b, int64_t ldb,
                   double *w, int64_t ldw, TickCounter *tc) {
  if (m <= 0 || n <= 0) return;
  tick_add(tc, static_cast<uint64_t>(m) * static_cast<uint64_t>(n) * static_cast<uint64_t>(k > 0 ? k : 0) +
                   static_cast<uint64_t>(m));
  if (k > 0 && static_cast<int64_t>(m) * n * k >= kBlasMinWork && fits_int(lda) && fits_int(ldb) && fits_int(ldw) &&
      blas_available()) {
    blas_dgemm('N', 'T', m, n, k, 1.0, a, static_cast<int>(lda), b, static_cast<int>(ldb), 0.0, w,
               static_cast<int>(ldw));
    return;
  }
  for (int32_t j = 0; j < n; ++j) {
    double *wj = w + j * ldw;
    for (int32_t i = 0; i < m; ++i) wj[i] = 0.0;
    for (int32_t l = 0; l < k; ++l) {
      double f = b[j + l * ldb];
      if (f == 0.0) continue;
      const double *al = a + l * lda;
      for (int32_t i = 0; i < m; ++i) wj[i] += f * al[i];
    }
  }
}
