// Thin layer over the dense BLAS routines (column-major), used by the sparse
// Cholesky engine's supernode kernels and by the indefinite LDL' solver.
//
// Every routine takes the Fortran-style character options ('N'/'T' for
// transposition, 'L'/'U' for the triangle or the side, 'N'/'U' for a non-unit
// or unit diagonal) and 32-bit dimensions, and calls the CBLAS interface of
// OpenBLAS in column-major order. Non-positive dimensions are
// nothing to do: the routines return before they reach the library, so that
// no dimension check of the library prints on its own channel.
//
// OpenBLAS is opened on the first call that needs it, not when the library is
// loaded. Several threads of a team call these routines at once on disjoint
// data, so OpenBLAS is held to one thread of its own from the moment it is
// opened. Where it cannot be opened, blas_available() says so and the
// routines leave their outputs as they are (ddot answers NaN, idamax -1):
// callers choose their own loops then.
#pragma once
#include <pthread.h>

// Opens the BLAS (once per process) and tells whether it is there.
bool blas_available();

// Opens the BLAS and sets it to run every call on the calling thread only;
// later calls are nothing to do. The routines below do it themselves.
void blas_single_thread();

// Opening the BLAS ahead of its first use. Opening it (mapping the library,
// its relocations and its own start-up) takes 5 to 20 ms, which the first
// call would otherwise wait for; a caller that knows it will call the BLAS
// and has other work to do first starts the opening on a helper thread. The
// helper only opens the library: the first use of a routine meanwhile waits
// for it as for any other caller, and when the library is absent the
// routines behave as they do without it. Leaving the record's scope waits for
// the helper.
struct BlasOpenAhead {
  pthread_t thread{};
  bool running = false;
  ~BlasOpenAhead();
};
// Starts the helper unless the library has been looked for already or no
// thread can be started (the first use then opens it).
void blas_open_start(BlasOpenAhead *a);
// Joins the helper, if any; the library has then been looked for.
void blas_open_wait(BlasOpenAhead *a);

// C <- alpha·op(A)·op(B) + beta·C, C m×n, op(A) m×k, op(B) k×n.
void blas_dgemm(char transa, char transb, int m, int n, int k, double alpha, const double *a, int lda,
                const double *b, int ldb, double beta, double *c, int ldc);
// C <- alpha·op(A)·op(A)' + beta·C on the triangle uplo of the n×n matrix C;
// op(A) is n×k ('N') or A' with A k×n ('T').
void blas_dsyrk(char uplo, char trans, int n, int k, double alpha, const double *a, int lda, double beta,
                double *c, int ldc);
// B <- alpha·op(A)⁻¹·B (side 'L') or alpha·B·op(A)⁻¹ (side 'R'), A triangular.
void blas_dtrsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double *a,
                int lda, double *b, int ldb);
// B <- alpha·op(A)·B (side 'L') or alpha·B·op(A) (side 'R'), A triangular.
void blas_dtrmm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double *a,
                int lda, double *b, int ldb);
// y <- alpha·op(A)·x + beta·y, A m×n.
void blas_dgemv(char trans, int m, int n, double alpha, const double *a, int lda, const double *x, int incx,
                double beta, double *y, int incy);
// x <- op(A)⁻¹·x, A n×n triangular.
void blas_dtrsv(char uplo, char trans, char diag, int n, const double *a, int lda, double *x, int incx);
// A <- alpha·x·y' + A, A m×n.
void blas_dger(int m, int n, double alpha, const double *x, int incx, const double *y, int incy, double *a,
               int lda);
// Vector operations.
double blas_ddot(int n, const double *x, int incx, const double *y, int incy);
void blas_daxpy(int n, double alpha, const double *x, int incx, double *y, int incy);
void blas_dscal(int n, double alpha, double *x, int incx);
void blas_dswap(int n, double *x, int incx, double *y, int incy);
void blas_dcopy(int n, const double *x, int incx, double *y, int incy);
int blas_idamax(int n, const double *x, int incx);  // 0-based index, -1 when n <= 0
