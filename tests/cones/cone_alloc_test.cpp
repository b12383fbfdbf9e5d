// Exhausted memory at every allocation of a conic barrier run: the run
// answers 0 (a solution status stored) or 1001, the rows keep their kinds and
// order, no work object stays behind, and a later run still finds the
// optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "barrier/cones/cone_internal.h"
#include "cone_fixture.h"
#include "model/problem.h"

namespace {

class ConeAllocTest : public ConeEnvTest {};

TEST_F(ConeAllocTest, EveryFailedAllocationAnswersCleanly) {
  // min t with ||(x1, x2)|| <= t, x1 + x2 = 2, x1 - x2 <= 1, x1 >= -3.
  ConeModel m;
  m.col("t", 1.0, 0.0).col("x1", 0.0, -kInf).col("x2", 0.0, -kInf).col("s", 0.0, 0.0);
  m.row({{1, 1.0}, {2, 1.0}}, 'E', 2.0);
  m.row({{1, 1.0}, {2, -1.0}}, 'L', 1.0);
  m.row({{1, 1.0}, {3, 1.0}}, 'G', -3.0);
  m.cone({0, 1, 2});
  ZRVLPptr lp = build(m);
  ASSERT_NE(lp, nullptr);
  const int64_t total = allocations_made([&] { ASSERT_EQ(socp_barrier_entry(env, lp), 0); });
  ASSERT_GT(total, 10);
  for (int64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE(nth);
    int st;
    {
      FailAllocation fail(nth);
      st = socp_barrier_entry(env, lp);
    }
    EXPECT_TRUE(st == 0 || st == 1001) << st;
    EXPECT_EQ(lp->barrier_work, nullptr);
    char sense[3];
    ASSERT_EQ(ZRVgetsense(env, lp, sense, 0, 2), 0);
    EXPECT_EQ(std::string(sense, 3), "ELG");
    double rhs[3];
    ASSERT_EQ(ZRVgetrhs(env, lp, rhs, 0, 2), 0);
    EXPECT_EQ(rhs[0], 2.0);
    EXPECT_EQ(rhs[1], 1.0);
    EXPECT_EQ(rhs[2], -3.0);
  }
  ASSERT_EQ(ZRVbaropt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, std::sqrt(2.0), 1e-7);
  ZRVfreeprob(env, &lp);
}

}  // namespace
