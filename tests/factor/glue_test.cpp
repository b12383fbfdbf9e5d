// The factor object hanging off a problem object: factored through the
// problem's view, seen by the problem's predicates, released with it.
#include <gtest/gtest.h>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/env.h"

TEST(LuProblemGlue, FactorOfAProblemIsSeenAndReleasedByIt) {
  int status = 0;
  Environment *env = env_open(&status);
  ASSERT_NE(env, nullptr);
  Problem *lp = lp_create_named(env, &status, "glue");
  ASSERT_NE(lp, nullptr);
  // Rows: x + y <= 4 (L), x - y >= 1 (G), x + 2y = 3 (E).
  const double obj[] = {1, 1}, rhs[] = {4, 1, 3}, lb[] = {0, 0}, ub[] = {10, 10};
  const char sense[] = {'L', 'G', 'E'};
  const int64_t beg[] = {0, 3};
  const int32_t cnt[] = {3, 3}, ind[] = {0, 1, 2, 0, 1, 2};
  const double val[] = {1, 1, 1, 1, -1, 2};
  ASSERT_EQ(chg_copylp(env, lp, 2, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  LuProblem view;
  ASSERT_EQ(lu_problem_view(lp, &view), 0);
  ASSERT_EQ(view.cols.n_slack, 2); // the L and G rows
  // Basis: both slacks and y (the E row has no slack).
  int32_t header[3] = {view.cols.n, view.cols.n + 1, 1};
  view.header = header;
  double thr = 0.01;
  ASSERT_EQ(lu_factor_basis(&view, &thr, 1, nullptr, 1e-11), 0);
  lu_problem_view_store(lp, &view);
  EXPECT_TRUE(lp_has_factor(lp));
  // B x = (4, 1, 3): y = 1.5, slack L = 2.5, slack G (coefficient -1) = -2.5.
  std::vector<double> a = {4, 1, 3}, x(3);
  ftran_dense(view.factor, x.data(), a.data(), tick_default_counter());
  EXPECT_NEAR(x[2], 1.5, 1e-14);
  EXPECT_NEAR(x[0], 2.5, 1e-14);
  EXPECT_NEAR(x[1], -2.5, 1e-14);
  // Freeing the problem releases the whole factor object (the leak checker
  // of the sanitizer build sees any array left behind).
  EXPECT_EQ(lp_free(env, &lp), 0);
  EXPECT_EQ(lp, nullptr);
  env_close(&env);
}
