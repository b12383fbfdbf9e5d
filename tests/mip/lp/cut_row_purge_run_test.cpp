// The purge of cut rows in whole runs through the interface: small MIPLIB 3
// models reach their published optima on one thread with the root loop's
// purges by the slacks (hidden 2141 at 0) and with the aggressive purge at
// its end (2141 at 2).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../mip_fixture.h"

namespace {

class CutRowPurgeRun : public MipTest {};

TEST_F(CutRowPurgeRun, OptimaUnchanged) {
  int models = 0;
  for (const std::string name : {"p0033", "p0201", "lseu", "mod008", "egout"}) {
    SCOPED_TRACE(name);
    if (!load(name)) continue;
    ++models;
    const double opt = miplib3_optimum(name);
    ASSERT_FALSE(std::isnan(opt));
    for (int trial : {0, 2}) {
      SCOPED_TRACE("2141 = " + std::to_string(trial));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      ASSERT_EQ(ZRVsetintparam(env, 2141, trial), 0);
      int st = 0;
      ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(ZRVmipopt(env, copy), 0) << errors;
      const int stat = ZRVgetstat(env, copy);
      EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
      double z = NAN;
      EXPECT_EQ(ZRVgetobjval(env, copy, &z), 0);
      EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)));
      ZRVfreeprob(env, &copy);
    }
  }
  if (models == 0) GTEST_SKIP() << "missing " << miplib3_file("p0033") << " (set ZARNO_TEST_DATA)";
}

}  // namespace
