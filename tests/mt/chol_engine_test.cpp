// The numeric Cholesky engine's threads: factorization under the static and
// the dynamic schedule and the parallel solves on a team of four, with done
// flags, the engine mutex, the tick folding and the chunks of wide panels
// taken by idle threads (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cstring>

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

// A dense matrix of order 600 is one supernode of wide panels, each needing
// the one before it: their updates and triangular solves are cut into chunks
// of rows that idle threads take. Under the plain and the regularised pivot
// rule the factor computed on four threads equals, bit for bit, the one the
// same engine computes on one, and the solve with it has a small backward
// error.
TEST_F(CholTest, WideSupernodeChunksSharedByIdleThreads) {
  SymMatrix m = dense_spd(600, 13);
  std::vector<double> b = consistent_rhs(m, 4);
  param_set_int(env, kParamCholSchedule.number, 2);
  for (int plain : {1, 0}) {
    SCOPED_TRACE(plain ? "plain rule" : "regularised rule");
    param_set_int(env, kParamCholPlainLdlt.number, plain);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 4), 0);
    ASSERT_GT(h.f->engine->task_count, 4);
    std::vector<std::vector<double>> values;
    for (int threads : {4, 1}) {
      if (threads != h.threads()) {
        ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, threads), 0);
      }
      ASSERT_EQ(h.factor(), 0);
      EXPECT_EQ(h.f->tiny_pivots, 0);
      values.emplace_back(h.f->aux, h.f->aux + h.f->nnz);
      values.back().insert(values.back().end(), h.f->diag, h.f->diag + m.n);
      std::vector<double> x;
      ASSERT_EQ(h.solve(b, &x), 0);
      EXPECT_LT(relative_residual(m, x, b), 1e-12) << threads << " threads";
    }
    EXPECT_EQ(0, std::memcmp(values[1].data(), values[0].data(), sizeof(double) * values[0].size()));
  }
}

// Each thread counts the negative pivots it meets and keeps its smallest
// pivot; the factorization adds them up when the run ends. A quasi-definite
// matrix has exactly as many negative pivots as its negative definite block,
// on four threads as on one, and the smallest pivot is the same.
TEST_F(CholTest, PivotCountsOfAParallelFactorization) {
  SymMatrix m = quasi_definite(300, 200, 0.02, 7);
  param_set_int(env, kParamCholSchedule.number, 2);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 4), 0);
  ASSERT_GT(h.f->engine->task_count, 4);
  std::vector<double> smallest;
  for (int threads : {4, 1}) {
    if (threads != h.threads()) {
      ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, threads), 0);
    }
    ASSERT_EQ(h.factor(), 0);
    EXPECT_EQ(h.f->neg_pivots, 200) << threads << " threads";
    EXPECT_EQ(h.f->tiny_pivots, 0) << threads << " threads";
    EXPECT_LT(h.f->min_pivot, 0.0) << threads << " threads";
    smallest.push_back(h.f->min_pivot);
  }
  EXPECT_EQ(smallest[0], smallest[1]);
}
