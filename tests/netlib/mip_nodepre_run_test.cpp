// Whole runs with node presolve: repeatable at one thread and at four
// deterministic threads (the same nodes, iterations, deterministic time and
// node log), and the root bound pass switched by ZRV_PARAM_BNDSTRENIND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/run_log.h"
#include "mip/run/solve_record.h"

namespace {

struct RunFigures {
  int nodes = -1, iterations = -1, stat = 0;
  double obj = 0, ticks = 0;
  std::string log;
};

void ZRVPUBLIC append(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

TEST_F(MipTest, NodePresolveRunsRepeatAtOneAndFourDeterministicThreads) {
  const std::string name = "p0201";
  if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
  ASSERT_EQ(ZRVgetchannels(env, &results, &warning, &error, &logc), 0);
  std::string log;
  ASSERT_EQ(ZRVaddfuncdest(env, results, &log, append), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
  for (int setting : {1, 0}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, setting), 0);
    for (int threads : {1, 4}) {
      SCOPED_TRACE("PRESLVND " + std::to_string(setting) + ", threads " + std::to_string(threads));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
      EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
      RunFigures r[2];
      for (RunFigures &x : r) {
        ASSERT_TRUE(load(name));
        log.clear();
        double before = 0;
        ASSERT_EQ(ZRVgetdettime(env, &before), 0);
        ASSERT_EQ(ZRVmipopt(env, lp), 0);
        ASSERT_EQ(ZRVgetdettime(env, &x.ticks), 0);
        x.ticks -= before;
        x.stat = ZRVgetstat(env, lp);
        x.nodes = ZRVgetnodecnt(env, lp);
        x.iterations = ZRVgetmipitcnt(env, lp);
        ASSERT_EQ(ZRVgetobjval(env, lp, &x.obj), 0);
        x.log = log_without_seconds(log);
      }
      EXPECT_TRUE(r[0].stat == 101 || r[0].stat == 102) << r[0].stat;
      EXPECT_NEAR(r[0].obj, 7615.0, 1e-6);
      EXPECT_GT(r[0].nodes, 1);
      EXPECT_EQ(r[0].nodes, r[1].nodes);
      EXPECT_EQ(r[0].iterations, r[1].iterations);
      EXPECT_EQ(r[0].ticks, r[1].ticks);
      EXPECT_EQ(r[0].obj, r[1].obj);
      EXPECT_FALSE(r[0].log.empty());
      EXPECT_EQ(log_first_difference(r[0].log, r[1].log), "");
    }
  }
  ZRVdelfuncdest(env, results, &log, append);
}

// x0..x2 binary, x3 integer in [0, 10], y continuous, at least 0:
//   max 5 x0 + 4 x1 + 3 x2 + 0.1 y,  2 x0 + 3 x1 + 2 x2 <= 5,  x3 + y <= 4,  y <= 3.5
// (the root LP is fractional: x1 = 1/3).
// The rows alone bound x3 by 4: the root bound pass writes that into the
// global bounds, which the run stopped at its first node leaves behind;
// with ZRV_PARAM_BNDSTRENIND 0 the pass does not run.
TEST_F(MipTest, RootBoundPassFollowsItsSwitch) {
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "root");
    ASSERT_NE(lp, nullptr);
    std::vector<double> obj = {5, 4, 3, 0, 0.1}, lo = {0, 0, 0, 0, 0}, up = {1, 1, 1, 10, 3.5};
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lo.data(), up.data(), const_cast<char *>("BBBIC"), nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    double rhs[2] = {5, 4};
    char sense[2] = {'L', 'L'};
    int beg[2] = {0, 3};
    int ind[5] = {0, 1, 2, 3, 4};
    double val[5] = {2, 3, 2, 1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BNDSTRENIND, on), 0);
    // The pass is watched on this model's own search: presolve would settle
    // the model before it.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    // The MIR separator's base rows tighten global bounds of their own.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FLOWCOVERS, -1), 0);
    // The rows form two independent blocks, and the settling of the smaller
    // would fix the zero-cost column 3 at 0 before the pass: it stays off.
    ASSERT_EQ(ZRVsetintparam(env, 2092, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    // An incumbent's cutoff would tighten the bound further.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_TRUE(lp->mip && lp->mip->solve && lp->mip->solve->glob_ub) << "stat " << ZRVgetstat(env, lp);
    EXPECT_EQ(lp->mip->solve->glob_ub[3], on ? 4.0 : 10.0);
    double ub = 0;
    ASSERT_EQ(ZRVgetub(env, lp, &ub, 3, 3), 0);
    EXPECT_EQ(ub, 10.0) << "the problem's own bound stays";
  }
}

}  // namespace
