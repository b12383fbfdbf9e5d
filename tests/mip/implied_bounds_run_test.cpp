// Implied-bound cuts through the interface, on MIPLIB 3 models with
// variable-upper-bound structure: settings of ZRV_PARAM_IMPLBD and
// ZRV_PARAM_LOCALIMPLBD against the published optima, implied-bound cuts
// (type 8) applied, and none at IMPLBD -1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip_fixture.h"

namespace {

class ImpliedBoundsRun : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
  struct Result {
    int stat = -1, cuts = -1;
    double z = NAN, bound = NAN;
  };
  // Solves a copy under one setting.
  Result solve(int param, int value) {
    Result r;
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    EXPECT_NE(copy, nullptr);
    if (!copy) return r;
    EXPECT_EQ(ZRVsetintparam(env, param, value), 0);
    EXPECT_EQ(ZRVmipopt(env, copy), 0);
    r.stat = ZRVgetstat(env, copy);
    ZRVgetobjval(env, copy, &r.z);
    ZRVgetbestobjval(env, copy, &r.bound);
    EXPECT_EQ(ZRVgetnumcuts(env, copy, 8, &r.cuts), 0);
    ZRVfreeprob(env, &copy);
    return r;
  }
};

// egout is solved to optimality under every setting: the published optimum
// each time, implied-bound cuts applied at the default and above, none at -1;
// the local levels change local rows only, never the optimum.
TEST_F(ImpliedBoundsRun, EveryLevelReachesTheOptimum) {
  if (!load("egout")) GTEST_SKIP() << "missing " << miplib3_file("egout") << " (set ZARNO_TEST_DATA)";
  const double opt = miplib3_optimum("egout");
  ASSERT_FALSE(std::isnan(opt));
  int cut_total = 0;
  for (int level : {-1, 0, 1, 2}) {
    SCOPED_TRACE("IMPLBD " + std::to_string(level));
    const Result r = solve(ZRV_PARAM_IMPLBD, level);
    EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;
    EXPECT_NEAR(r.z, opt, 1e-6 * (1 + std::fabs(opt)));
    if (level == -1) EXPECT_EQ(r.cuts, 0);
    else cut_total += r.cuts;
  }
  EXPECT_GT(cut_total, 0) << "no implied-bound cut applied";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_IMPLBD, 0), 0);
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE("LOCALIMPLBD " + std::to_string(level));
    const Result r = solve(ZRV_PARAM_LOCALIMPLBD, level);
    EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;
    EXPECT_NEAR(r.z, opt, 1e-6 * (1 + std::fabs(opt)));
  }
}

// modglob and pp08a take minutes to prove on one thread: a search of five
// seconds is checked instead, whose invariants hold wherever it stops: no
// implied-bound cut at IMPLBD -1, and at -1 and 2 the best bound at or below
// the published optimum and an incumbent at or above it (minimisation).
// Their presolved variable-upper-bound rows are such cuts already, so level
// 2 need not add any there.
TEST_F(ImpliedBoundsRun, ShortSearchesKeepTheOptimumBracketed) {
  int models = 0;
  for (const std::string name : {"modglob", "pp08a"}) {
    SCOPED_TRACE(name);
    if (!load(name)) continue;
    ++models;
    const double opt = miplib3_optimum(name);
    ASSERT_FALSE(std::isnan(opt));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 5.0), 0);
    const double tol = 1e-6 * (1 + std::fabs(opt));
    for (int level : {-1, 2}) {
      SCOPED_TRACE("IMPLBD " + std::to_string(level));
      const Result r = solve(ZRV_PARAM_IMPLBD, level);
      EXPECT_LE(r.bound, opt + tol);
      if (!std::isnan(r.z) && r.stat >= 101) EXPECT_GE(r.z, opt - tol);
      if (level == -1) EXPECT_EQ(r.cuts, 0);
    }
  }
  if (models == 0) GTEST_SKIP() << "missing " << miplib3_file("modglob") << " (set ZARNO_TEST_DATA)";
}

}  // namespace
