// The numeric Cholesky engine's threads: factorization under the static and
// the dynamic schedule and the parallel solves on a team of four, with done
// flags, the engine mutex and the tick folding (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include "barrier/chol_fixture.h"

TEST_F(CholTest, ParallelFactorAndSolvesOnFourThreads) {
  SymMatrix m = laplacian3d(14, 1e-2);
  std::vector<double> b = consistent_rhs(m, 8);
  for (int schedule : {1, 2}) {
    SCOPED_TRACE(schedule);
    param_set_int(env, kParamCholSchedule.number, schedule);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 4), 0);
    ASSERT_GT(h.f->engine->task_count, 1);
    ASSERT_EQ(h.factor(), 0);
    std::vector<double> x;
    ASSERT_EQ(h.solve(b, &x), 0);
    EXPECT_LT(relative_residual(m, x, b), 1e-12);
  }
}
