// The dense BLAS layer: option letters mapped to CBLAS enumerations, calls in
// column-major order, OpenBLAS held to one thread.
#include "barrier/cholesky/dense_blas.h"

#include <cblas.h>
#include <dlfcn.h>

#include <mutex>

// OpenBLAS's call that stops its pool of threads (they exit and are joined;
// a later call that asks for more than one thread starts the pool again). It
// exists only in the OpenBLAS builds with their own threads, so it is looked
// up by name in the loaded libraries rather than linked.
using PoolShutdown = int (*)(void);

namespace {

std::once_flag blas_threads_once;

// OpenBLAS starts its pool when it is loaded, one thread per core, and every
// thread spins for a while waiting for work: on a short run that is about
// half of the process's CPU time, and every thread carries its own stack and
// thread-local storage. The library's team drives single-threaded BLAS, so
// the pool is set to one thread and stopped as soon as the library is loaded.
struct StopPoolAtLoad {
  StopPoolAtLoad() { blas_single_thread(); }
} stop_pool_at_load;

CBLAS_TRANSPOSE blas_trans(char t) {
  return (t == 'T' || t == 't' || t == 'C' || t == 'c') ? CblasTrans : CblasNoTrans;
}
CBLAS_UPLO blas_uplo(char u) { return (u == 'U' || u == 'u') ? CblasUpper : CblasLower; }
CBLAS_SIDE blas_side(char s) { return (s == 'R' || s == 'r') ? CblasRight : CblasLeft; }
CBLAS_DIAG blas_diag(char d) { return (d == 'U' || d == 'u') ? CblasUnit : CblasNonUnit; }

}  // namespace

void blas_single_thread() {
  std::call_once(blas_threads_once, [] {
    openblas_set_num_threads(1);
    if (auto shutdown = reinterpret_cast<PoolShutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"))) shutdown();
  });
}

void blas_dgemm(char transa, char transb, int m, int n, int k, double alpha, const double *a, int lda,
                const double *b, int ldb, double beta, double *c, int ldc) {
  if (m <= 0 || n <= 0) return;
  blas_single_thread();
  if (k <= 0) {
    // Nothing to add: C <- beta·C, as the library would do.
    for (int j = 0; j < n; j++) {
      double *col = c + static_cast<long>(j) * ldc;
      for (int i = 0; i < m; i++) col[i] = beta == 0.0 ? 0.0 : beta * col[i];
    }
    return;
  }
  cblas_dgemm(CblasColMajor, blas_trans(transa), blas_trans(transb), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void blas_dsyrk(char uplo, char trans, int n, int k, double alpha, const double *a, int lda, double beta,
                double *c, int ldc) {
  if (n <= 0 || k <= 0) return;
  blas_single_thread();
  cblas_dsyrk(CblasColMajor, blas_uplo(uplo), blas_trans(trans), n, k, alpha, a, lda, beta, c, ldc);
}

void blas_dtrsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double *a,
                int lda, double *b, int ldb) {
  if (m <= 0 || n <= 0) return;
  blas_single_thread();
  cblas_dtrsm(CblasColMajor, blas_side(side), blas_uplo(uplo), blas_trans(transa), blas_diag(diag), m, n, alpha,
              a, lda, b, ldb);
}

void blas_dtrmm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double *a,
                int lda, double *b, int ldb) {
  if (m <= 0 || n <= 0) return;
  blas_single_thread();
  cblas_dtrmm(CblasColMajor, blas_side(side), blas_uplo(uplo), blas_trans(transa), blas_diag(diag), m, n, alpha,
              a, lda, b, ldb);
}

void blas_dgemv(char trans, int m, int n, double alpha, const double *a, int lda, const double *x, int incx,
                double beta, double *y, int incy) {
  if (m <= 0 || n <= 0) return;
  blas_single_thread();
  cblas_dgemv(CblasColMajor, blas_trans(trans), m, n, alpha, a, lda, x, incx, beta, y, incy);
}

void blas_dtrsv(char uplo, char trans, char diag, int n, const double *a, int lda, double *x, int incx) {
  if (n <= 0) return;
  blas_single_thread();
  cblas_dtrsv(CblasColMajor, blas_uplo(uplo), blas_trans(trans), blas_diag(diag), n, a, lda, x, incx);
}

void blas_dger(int m, int n, double alpha, const double *x, int incx, const double *y, int incy, double *a,
               int lda) {
  if (m <= 0 || n <= 0) return;
  blas_single_thread();
  cblas_dger(CblasColMajor, m, n, alpha, x, incx, y, incy, a, lda);
}

double blas_ddot(int n, const double *x, int incx, const double *y, int incy) {
  if (n <= 0) return 0.0;
  blas_single_thread();
  return cblas_ddot(n, x, incx, y, incy);
}

void blas_daxpy(int n, double alpha, const double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  blas_single_thread();
  cblas_daxpy(n, alpha, x, incx, y, incy);
}

void blas_dscal(int n, double alpha, double *x, int incx) {
  if (n <= 0) return;
  blas_single_thread();
  cblas_dscal(n, alpha, x, incx);
}

void blas_dswap(int n, double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  blas_single_thread();
  cblas_dswap(n, x, incx, y, incy);
}

void blas_dcopy(int n, const double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  blas_single_thread();
  cblas_dcopy(n, x, incx, y, incy);
}

int blas_idamax(int n, const double *x, int incx) {
  if (n <= 0) return -1;
  blas_single_thread();
  return static_cast<int>(cblas_idamax(n, x, incx));
}
