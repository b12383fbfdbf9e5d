// The dense BLAS layer: option letters mapped to CBLAS enumerations, calls in
// column-major order, OpenBLAS opened on first use and held to one thread.
#include "barrier/cholesky/dense_blas.h"

#include <cblas.h>

#include <pthread.h>

#include <atomic>
#include <limits>

#include "runtime/dynamic_library.h"

// OpenBLAS is opened on the first call that needs it rather than linked: a
// process that never factors a large dense block (most LP solves, and every
// host that only opens an environment) does not map it, its Fortran runtime
// or the relocated tables of all its kernels, about 2 MB of resident memory.
// The soname is the one Debian's alternatives point at, so the BLAS chosen on
// the machine is the one used, and OpenBLAS reads its own settings (the
// kernel choice in OPENBLAS_CORETYPE among them) when it is opened.
constexpr const char *kBlasLibrary = "libopenblas.so.0";

// OpenBLAS's call that stops its pool of threads (they exit and are joined;
// a later call that asks for more than one thread starts the pool again). It
// exists only in the OpenBLAS builds with their own threads.
using PoolShutdown = int (*)(void);

namespace {

struct BlasLibrary {
  decltype(&cblas_dgemm) dgemm;
  decltype(&cblas_dsyrk) dsyrk;
  decltype(&cblas_dtrsm) dtrsm;
  decltype(&cblas_dtrmm) dtrmm;
  decltype(&cblas_dgemv) dgemv;
  decltype(&cblas_dtrsv) dtrsv;
  decltype(&cblas_dger) dger;
  decltype(&cblas_ddot) ddot;
  decltype(&cblas_daxpy) daxpy;
  decltype(&cblas_dscal) dscal;
  decltype(&cblas_dswap) dswap;
  decltype(&cblas_dcopy) dcopy;
  decltype(&cblas_idamax) idamax;
};

// Opens the library once per process (it stays open); null when it or one of
// its routines cannot be found. OpenBLAS starts its pool when it is opened,
// one thread per core, each spinning for a while waiting for work and
// carrying its own stack: the library's team drives single-threaded BLAS, so
// the pool is set to one thread and stopped at once.
const BlasLibrary *open_blas() {
  static BlasLibrary lib;
  void *h = dlopen(kBlasLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  void (*set_threads)(int) = nullptr;
  bool ok = dl_find(h, "openblas_set_num_threads", &set_threads) && dl_find(h, "cblas_dgemm", &lib.dgemm) &&
            dl_find(h, "cblas_dsyrk", &lib.dsyrk) && dl_find(h, "cblas_dtrsm", &lib.dtrsm) &&
            dl_find(h, "cblas_dtrmm", &lib.dtrmm) && dl_find(h, "cblas_dgemv", &lib.dgemv) &&
            dl_find(h, "cblas_dtrsv", &lib.dtrsv) && dl_find(h, "cblas_dger", &lib.dger) &&
            dl_find(h, "cblas_ddot", &lib.ddot) && dl_find(h, "cblas_daxpy", &lib.daxpy) &&
            dl_find(h, "cblas_dscal", &lib.dscal) && dl_find(h, "cblas_dswap", &lib.dswap) &&
            dl_find(h, "cblas_dcopy", &lib.dcopy) && dl_find(h, "cblas_idamax", &lib.idamax);
  if (!ok) return nullptr;
  set_threads(1);
  if (auto shutdown = reinterpret_cast<PoolShutdown>(dlsym(h, "blas_thread_shutdown_"))) shutdown();
  return &lib;
}

// Set once the library has been looked for, found or not.
std::atomic<bool> blas_tried{false};

// The one place the library is opened: the first caller runs open_blas and
// any other thread that arrives meanwhile waits for it to finish (a local
// static is initialised exactly once, under the compiler's guard).
const BlasLibrary *blas() {
  static const BlasLibrary *lib = [] {
    const BlasLibrary *l = open_blas();
    blas_tried.store(true, std::memory_order_release);
    return l;
  }();
  return lib;
}

void *open_ahead_main(void *) {
  blas();
  return nullptr;
}

CBLAS_TRANSPOSE blas_trans(char t) {
  return (t == 'T' || t == 't' || t == 'C' || t == 'c') ? CblasTrans : CblasNoTrans;
}
CBLAS_UPLO blas_uplo(char u) { return (u == 'U' || u == 'u') ? CblasUpper : CblasLower; }
CBLAS_SIDE blas_side(char s) { return (s == 'R' || s == 'r') ? CblasRight : CblasLeft; }
CBLAS_DIAG blas_diag(char d) { return (d == 'U' || d == 'u') ? CblasUnit : CblasNonUnit; }

}  // namespace

bool blas_available() { return blas() != nullptr; }

void blas_single_thread() { blas(); }

void blas_open_start(BlasOpenAhead *a) {
  if (a->running || blas_tried.load(std::memory_order_acquire)) return;
  // Without a helper thread the library is opened at its first use, as
  // without this call.
  a->running = pthread_create(&a->thread, nullptr, open_ahead_main, nullptr) == 0;
}

void blas_open_wait(BlasOpenAhead *a) {
  if (!a->running) return;
  pthread_join(a->thread, nullptr);
  a->running = false;
}

BlasOpenAhead::~BlasOpenAhead() { blas_open_wait(this); }

void blas_dgemm(char transa, char transb, int m, int n, int k, double alpha, const double *a, int lda,
                const double *b, int ldb, double beta, double *c, int ldc) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {
    // Nothing to add: C <- beta·C, as the library would do.
    for (int j = 0; j < n; j++) {
      double *col = c + static_cast<long>(j) * ldc;
      for (int i = 0; i < m; i++) col[i] = beta == 0.0 ? 0.0 : beta * col[i];
    }
    return;
  }
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dgemm(CblasColMajor, blas_trans(transa), blas_trans(transb), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void blas_dsyrk(char uplo, char trans, int n, int k, double alpha, const double *a, int lda, double beta,
                double *c, int ldc) {
  if (n <= 0 || k <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dsyrk(CblasColMajor, blas_uplo(uplo), blas_trans(trans), n, k, alpha, a, lda, beta, c, ldc);
}

void blas_dtrsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double *a,
                int lda, double *b, int ldb) {
  if (m <= 0 || n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dtrsm(CblasColMajor, blas_side(side), blas_uplo(uplo), blas_trans(transa), blas_diag(diag), m, n, alpha,
              a, lda, b, ldb);
}

void blas_dtrmm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double *a,
                int lda, double *b, int ldb) {
  if (m <= 0 || n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dtrmm(CblasColMajor, blas_side(side), blas_uplo(uplo), blas_trans(transa), blas_diag(diag), m, n, alpha,
              a, lda, b, ldb);
}

void blas_dgemv(char trans, int m, int n, double alpha, const double *a, int lda, const double *x, int incx,
                double beta, double *y, int incy) {
  if (m <= 0 || n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dgemv(CblasColMajor, blas_trans(trans), m, n, alpha, a, lda, x, incx, beta, y, incy);
}

void blas_dtrsv(char uplo, char trans, char diag, int n, const double *a, int lda, double *x, int incx) {
  if (n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dtrsv(CblasColMajor, blas_uplo(uplo), blas_trans(trans), blas_diag(diag), n, a, lda, x, incx);
}

void blas_dger(int m, int n, double alpha, const double *x, int incx, const double *y, int incy, double *a,
               int lda) {
  if (m <= 0 || n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dger(CblasColMajor, m, n, alpha, x, incx, y, incy, a, lda);
}

double blas_ddot(int n, const double *x, int incx, const double *y, int incy) {
  if (n <= 0) return 0.0;
  const BlasLibrary *lib = blas();
  if (!lib) return std::numeric_limits<double>::quiet_NaN();
  return lib->ddot(n, x, incx, y, incy);
}

void blas_daxpy(int n, double alpha, const double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->daxpy(n, alpha, x, incx, y, incy);
}

void blas_dscal(int n, double alpha, double *x, int incx) {
  if (n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dscal(n, alpha, x, incx);
}

void blas_dswap(int n, double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dswap(n, x, incx, y, incy);
}

void blas_dcopy(int n, const double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  const BlasLibrary *lib = blas();
  if (!lib) return;
  lib->dcopy(n, x, incx, y, incy);
}

int blas_idamax(int n, const double *x, int incx) {
  if (n <= 0) return -1;
  const BlasLibrary *lib = blas();
  if (!lib) return -1;
  return static_cast<int>(lib->idamax(n, x, incx));
}
