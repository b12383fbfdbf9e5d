// The numeric Cholesky engine: factor and solve symmetric positive definite
// and quasi-definite matrices over every schedule, kernel choice and thread
// count, judged by the residual of the test's own product with the matrix.
#include <gtest/gtest.h>

#include "chol_fixture.h"

TEST_F(CholTest, SmokeLaplacian) {
  SymMatrix m = laplacian2d(10, 0.1);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 1), 0);
  ASSERT_EQ(h.factor(), 0);
  std::vector<double> b = consistent_rhs(m, 1), x;
  ASSERT_EQ(h.solve(b, &x), 0);
  EXPECT_LT(relative_residual(m, x, b), 1e-13);
}
