// The dual simplex on small LPs whose only way to feasibility is a free
// column moving down from 0: the dual ratio test must take a free column
// with either sign of its pivot-row entry.
#include <gtest/gtest.h>

#include <cmath>

#include "zarno.h"

namespace {

constexpr double INF = 1e20;

struct FreeCase {
  const char *name;
  double xy_lower;  // bound of x and y below (0 or free)
  double cost_e0;   // objective coefficient of the free column
  double optimum;   // hand-solved
};

// min cost_e0 * e0 subject to
//   r0: x + y + e0      <= 1
//   r1: x + y      + e1 >= 3
// e0 free, e1 fixed at 0. Every feasible point has e0 <= 1 - (x + y) <= -2;
// with cost -1 the optimum is 2 at e0 = -2.
class FreeColumnDual : public ::testing::TestWithParam<FreeCase> {};

TEST_P(FreeColumnDual, ReachesTheHandSolvedOptimum) {
  const FreeCase &c = GetParam();
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "free");
  ASSERT_NE(lp, nullptr);
  double obj[4] = {0, 0, c.cost_e0, 0}, lb[4] = {c.xy_lower, c.xy_lower, -INF, 0}, ub[4] = {INF, INF, INF, 0};
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, nullptr, nullptr), 0);
  double rhs[2] = {1, 3}, val[6] = {1, 1, 1, 1, 1, 1};
  char sense[2] = {'L', 'G'};
  int beg[2] = {0, 3}, ind[6] = {0, 1, 2, 0, 1, 3};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  for (int presolve : {0, 1}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    for (int advance : {1, 0}) {  // from the last basis, then from scratch
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, advance), 0);
      ASSERT_EQ(ZRVdualopt(env, lp), 0);
      ASSERT_EQ(ZRVgetstat(env, lp), 1) << c.name << " presolve " << presolve;
      double x[4], f = 0;
      ASSERT_EQ(ZRVgetx(env, lp, x, 0, 3), 0);
      ASSERT_EQ(ZRVgetobjval(env, lp, &f), 0);
      EXPECT_NEAR(f, c.optimum, 1e-9) << c.name;
      EXPECT_LE(x[0] + x[1] + x[2], 1 + 1e-9) << c.name;
      EXPECT_GE(x[0] + x[1] + x[3], 3 - 1e-9) << c.name;
      EXPECT_GE(x[0], c.xy_lower - 1e-9);
      EXPECT_GE(x[1], c.xy_lower - 1e-9);
    }
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeColumnDual,
                         ::testing::Values(FreeCase{"feasibility", 0, 0, 0}, FreeCase{"most negative e0", 0, -1, 2},
                                           FreeCase{"free x and y", -INF, 0, 0},
                                           FreeCase{"free x and y, cost", -INF, -1, 2}),
                         [](const auto &info) { return std::string("case") + std::to_string(info.index); });

}  // namespace
