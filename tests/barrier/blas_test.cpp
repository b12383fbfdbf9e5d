// The dense BLAS layer: column-major products and triangular solves against
// hand-computed values, and the library held to one thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "barrier/cholesky/dense_blas.h"

TEST(BlasLayer, GemmTransposedFirstOperandAddsIntoC) {
  // A is 2x3 (column-major), op(A) = A' is 3x2; B is 2x2; C = 1·A'·B + 1·C.
  const double a[] = {1, 4, 2, 5, 3, 6};  // rows (1 2 3), (4 5 6)
  const double b[] = {1, 0, 1, 1};        // columns (1 0), (1 1)
  double c[6] = {1, 1, 1, 1, 1, 1};       // 3x2
  blas_dgemm('T', 'N', 3, 2, 2, 1.0, a, 2, b, 2, 1.0, c, 3);
  // A'·B: column 0 = A'·(1,0) = (1,2,3); column 1 = A'·(1,1) = (5,7,9).
  const double want[] = {2, 3, 4, 6, 8, 10};
  for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(c[i], want[i]) << i;
}

TEST(BlasLayer, UnitLowerSolveOnColumns) {
  // L = [1 0; 2 1] (strict lower part only is read), X columns solved in place.
  const double l[] = {99, 2, 99, 99};
  double x[] = {1, 4, 3, 7};
  blas_dtrsm('L', 'L', 'N', 'U', 2, 2, 1.0, l, 2, x, 2);
  EXPECT_DOUBLE_EQ(x[0], 1);
  EXPECT_DOUBLE_EQ(x[1], 2);
  EXPECT_DOUBLE_EQ(x[2], 3);
  EXPECT_DOUBLE_EQ(x[3], 1);
}

TEST(BlasLayer, SyrkVectorOpsAndEmptySizes) {
  const double a[] = {1, 2, 3};  // 3x1
  double c[9] = {};
  blas_dsyrk('L', 'N', 3, 1, 2.0, a, 3, 0.0, c, 3);
  EXPECT_DOUBLE_EQ(c[0], 2);
  EXPECT_DOUBLE_EQ(c[1], 4);
  EXPECT_DOUBLE_EQ(c[8], 18);
  EXPECT_DOUBLE_EQ(c[3], 0);  // upper triangle untouched
  EXPECT_DOUBLE_EQ(blas_ddot(3, a, 1, a, 1), 14);
  EXPECT_EQ(blas_idamax(3, a, 1), 2);
  EXPECT_EQ(blas_idamax(0, a, 1), -1);
  // Non-positive sizes never reach the library (which would print).
  blas_dgemm('N', 'N', 0, 2, 2, 1.0, a, 1, a, 1, 0.0, c, 1);
  blas_dtrsm('L', 'L', 'N', 'U', -1, 2, 1.0, a, 1, c, 1);
  // Depth 0 scales C by beta.
  double d[2] = {3, 4};
  blas_dgemm('N', 'N', 2, 1, 0, 1.0, a, 2, a, 1, 0.5, d, 2);
  EXPECT_DOUBLE_EQ(d[0], 1.5);
  EXPECT_DOUBLE_EQ(d[1], 2);
  // The library was opened by the calls above, and holds to one thread.
  void *h = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto threads = reinterpret_cast<int (*)()>(dlsym(h, "openblas_get_num_threads"));
  ASSERT_NE(threads, nullptr);
  EXPECT_EQ(threads(), 1);
  dlclose(h);
}
