// Cover cuts through the interface: with every other cut family off, small
// MIPLIB 3 models with knapsack rows reach their published optima and apply
// cover cuts (type 0).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../mip_fixture.h"

namespace {

class CoverCutsRun : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD,
                  ZRV_PARAM_FRACCUTS, ZRV_PARAM_DISJCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_ZEROHALFCUTS,
                  ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_FLOWPATHS, ZRV_PARAM_LOCALIMPLBD,
                  ZRV_PARAM_BQPCUTS})
      ASSERT_EQ(ZRVsetintparam(env, p, -1), 0) << p;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, 2), 0);
  }
};

TEST_F(CoverCutsRun, OptimaHoldAndCoversAreApplied) {
  int models = 0;
  for (const std::string name : {"p0033", "lseu"}) {
    SCOPED_TRACE(name);
    if (!load(name)) continue;
    ++models;
    const double opt = miplib3_optimum(name);
    ASSERT_FALSE(std::isnan(opt));
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double z = NAN;
    EXPECT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)));
    int covers = -1;
    EXPECT_EQ(ZRVgetnumcuts(env, lp, 0, &covers), 0);
    EXPECT_GT(covers, 0);
  }
  if (models == 0) GTEST_SKIP() << "missing " << miplib3_file("p0033") << " (set ZARNO_TEST_DATA)";
}

}  // namespace
