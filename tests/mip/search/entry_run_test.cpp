// Whole runs of the MIP optimize call that need the tree search: binary
// columns whose bounds reach beyond [0, 1], and polishing after a node
// limit, with and without a solution to polish.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "test_data.h"

namespace {

class EntryRun : public MipTest {
 protected:
  std::string results;
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
};

// max 3a + 2b + 2c - d over binaries a, b, c whose bounds are [-1, 3] and an
// integer d in [0, 4], with a + b + c <= 2.5 + d and a + b <= 1.9. The run
// takes the binaries in [0, 1] only (optimum 5 at a = c = 1, b = d = 0,
// enumerated below); after it the bounds read back as the user set them.
TEST_F(EntryRun, BinaryBoundsBeyondZeroOneAreSolvedInZeroOne) {
  double obj[4] = {3, 2, 2, -1}, lb[4] = {-1, -1, -1, 0}, ub[4] = {3, 3, 3, 4};
  char types[5] = "BBBI";
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  int beg[2] = {0, 4}, ind[6] = {0, 1, 2, 3, 0, 1};
  double val[6] = {1, 1, 1, -1, 1, 1}, rhs[2] = {2.5, 1.9};
  char sense[2] = {'L', 'L'};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  double best = -1e30;
  for (int a = 0; a <= 1; ++a)
    for (int b = 0; b <= 1; ++b)
      for (int c = 0; c <= 1; ++c)
        for (int d = 0; d <= 4; ++d)
          if (a + b + c <= 2.5 + d && a + b <= 1.9) best = std::max(best, 3.0 * a + 2 * b + 2 * c - d);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-9);
  double x[4];
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 3), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_GE(x[j], -1e-9) << j;
    EXPECT_LE(x[j], 1 + 1e-9) << j;
    EXPECT_NEAR(x[j], std::round(x[j]), 1e-9) << j;
  }
  double lb_after[4], ub_after[4];
  ASSERT_EQ(ZRVgetlb(env, lp, lb_after, 0, 3), 0);
  ASSERT_EQ(ZRVgetub(env, lp, ub_after, 0, 3), 0);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(lb_after[j], lb[j]) << j;
    EXPECT_EQ(ub_after[j], ub[j]) << j;
  }
}

// A node limit with an incumbent and a polishing time: polishing starts with
// its announcement and either closes the search or keeps the node-limit
// status when its time runs out; the answer never beats the optimum (1120)
// and is a point of the model. Without an incumbent polishing has nothing to
// work on: "no solution" (110).
TEST_F(EntryRun, PolishingAfterANodeLimit) {
  if (!load("lseu")) GTEST_SKIP() << test_data_missing(miplib3_file("lseu"));
  ModelData model;
  model.read(env, lp);
  // Without polishing, the same limit leaves an incumbent that is no better
  // than what polishing reports.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 300), 0);
  // Without cover and zero-half cuts, which close lseu within the limit.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_GUBCOVERS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
  // Nor root heuristics, whose incumbent lets the root close lseu.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 105) << "the limit must leave an incumbent for this test";
  double before = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &before), 0);

  ASSERT_TRUE(load("lseu"));
  results.clear();
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHTIME, 0.3), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == 105 || stat == 101 || stat == 102) << stat;
  EXPECT_NE(results.find("\nNode limit exceeded.\nSpending an additional"), std::string::npos) << results;
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_LE(z, before + 1e-9);
  EXPECT_GE(z, 1120 - 1e-6);
  if (stat != 105) EXPECT_NEAR(z, 1120, 1e-6);
  std::vector<double> x(model.n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
  double point_obj = 0;
  EXPECT_LT(model.violation(x, &point_obj), 1e-6);
  EXPECT_NEAR(point_obj, z, 1e-6);

  // Three nodes without the root heuristics find no incumbent.
  ASSERT_TRUE(load("lseu"));
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 110);
  EXPECT_NE(ZRVgetobjval(env, lp, &z), 0);
}

}  // namespace
