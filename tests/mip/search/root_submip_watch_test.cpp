// Threads beside the root that never make it slower: on 10teams an
// auxiliary thread's tree search finds the optimum (924, the published one,
// and the root bound after cuts) while the main root is still in a
// neighbourhood sub-MIP around an earlier solution. The sub-MIP watches the
// shared cutoff and ends there, and the root with it: eight deterministic
// threads take fewer ticks than one thread (they took more while the main
// side learned the optimum only after the sub-MIP), end at the root, and a
// repeat gives the same ticks and nodes. The runs are those of the search
// without the tree search's own restarts (hidden restart checkpoint -1),
// whose first tree search spends the heuristics' full effort.
#include <gtest/gtest.h>

#include <cmath>

#include "../mip_fixture.h"
#include "runtime/param_access.h"
#include "zarno_params.h"

namespace {

class RootSubmipWatchRun : public MipTest {
 protected:
  struct Run {
    int status = -1;
    double objective = 0, ticks = 0;
    int nodes = -1;
  };
  // Each run on a fresh environment: the exchanges are spaced by the
  // environment's tick count, which an earlier run has moved on.
  Run solve(int threads) {
    Run r;
    int st = -1;
    ZRVENVptr e = ZRVopenZARNO(&st);
    EXPECT_EQ(st, 0);
    if (!e) return r;
    EXPECT_EQ(ZRVsetintparam(e, ZRV_PARAM_SCRIND, 0), 0);
    EXPECT_EQ(ZRVsetintparam(e, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetintparam(e, ZRV_PARAM_PARALLELMODE, 1), 0);
    EXPECT_EQ(ZRVsetlongparam(e, kParamRestartCheckpoint.number, -1), 0);
    ZRVLPptr p = ZRVcreateprob(e, &st, "10teams");
    EXPECT_EQ(ZRVreadcopyprob(e, p, data_path(miplib3_file("10teams")).c_str(), nullptr), 0);
    double d0 = 0, d1 = 0;
    EXPECT_EQ(ZRVgetdettime(e, &d0), 0);
    EXPECT_EQ(ZRVmipopt(e, p), 0);
    EXPECT_EQ(ZRVgetdettime(e, &d1), 0);
    r.status = ZRVgetstat(e, p);
    EXPECT_EQ(ZRVgetobjval(e, p, &r.objective), 0);
    r.nodes = ZRVgetnodecnt(e, p);
    r.ticks = d1 - d0;
    ZRVfreeprob(e, &p);
    ZRVcloseZARNO(&e);
    return r;
  }
};

TEST_F(RootSubmipWatchRun, EightDeterministicThreadsEndAtTheRootInFewerTicksThanOne) {
  if (!test_data_has(miplib3_file("10teams"))) GTEST_SKIP() << "10teams not in ZARNO_TEST_DATA";
  const Run one = solve(1);
  ASSERT_EQ(one.status, ZRV_MIP_OPTIMAL);
  EXPECT_NEAR(one.objective, 924, 1e-6);
  const Run eight = solve(8);
  ASSERT_EQ(eight.status, ZRV_MIP_OPTIMAL);
  EXPECT_NEAR(eight.objective, 924, 1e-6);
  EXPECT_EQ(eight.nodes, 0);
  EXPECT_LT(eight.ticks, one.ticks);
  RecordProperty("ticks one thread", std::to_string(one.ticks));
  RecordProperty("ticks eight threads", std::to_string(eight.ticks));
  const Run again = solve(8);
  EXPECT_EQ(again.ticks, eight.ticks);
  EXPECT_EQ(again.nodes, eight.nodes);
}

}  // namespace
