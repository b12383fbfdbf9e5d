// Whole runs with probing at tree nodes: MIPLIB 3 models reach their
// published optima at PRESLVND 2 (budget or fractional binaries) and 3
// (every free binary of every node), and two runs at four deterministic
// threads search the same tree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/mip_fixture.h"
#include "mip/run/solve_record.h"

namespace {

struct RunFigures {
  int stat = 0;
  int nodes = -1;
  double obj = NAN;
  int64_t probe_calls = -1;
};

class NodeProbingRuns : public MipTest {
 protected:
  RunFigures solve_model(const std::string &name, int setting, int threads) {
    RunFigures r;
    EXPECT_TRUE(load(name));
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, setting), 0);
    // The probing counts are read from the search's own record: search the
    // model as given.
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 120.0), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    r.stat = ZRVgetstat(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    EXPECT_EQ(ZRVgetobjval(env, lp, &r.obj), 0);
    if (lp->mip && lp->mip->solve) r.probe_calls = lp->mip->solve->probe_stats.calls;
    return r;
  }
};

TEST_F(NodeProbingRuns, MiplibModelsReachTheirOptima) {
  for (const char *name : {"p0201", "lseu", "mod008", "misc03"}) {
    if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    const double opt = miplib3_optimum(name);
    ASSERT_FALSE(std::isnan(opt)) << name;
    for (int setting : {2, 3}) {
      SCOPED_TRACE(std::string(name) + " at PRESLVND " + std::to_string(setting));
      const RunFigures r = solve_model(name, setting, 1);
      EXPECT_TRUE(r.stat == 101 || r.stat == 102) << r.stat;
      EXPECT_NEAR(r.obj, opt, 1e-6 * (1.0 + std::fabs(opt)));
      // Every node that reaches a fractional LP is probed at setting 3.
      if (setting == 3 && r.nodes > 1) EXPECT_GT(r.probe_calls, 0);
    }
  }
}

// PRESLVND 3 probes every node; at 0 on blend2 the run's work grants node
// probing a budget, so the gate reads statistics the workers raise: they
// meet in the synchronisation phases, and the search still repeats.
TEST_F(NodeProbingRuns, FourDeterministicThreadsRepeatTheirSearch) {
  struct Case {
    const char *model;
    int setting;
  };
  for (const Case c : {Case{"p0201", 3}, Case{"blend2", 0}}) {
    SCOPED_TRACE(std::string(c.model) + " at PRESLVND " + std::to_string(c.setting));
    if (!test_data_has(miplib3_file(c.model))) GTEST_SKIP() << test_data_missing(miplib3_file(c.model));
    const double opt = miplib3_optimum(c.model);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    // The budget is that of a search without root heuristics, whose
    // incumbents leave blend2 too small a tree to probe.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    const RunFigures a = solve_model(c.model, c.setting, 4), b = solve_model(c.model, c.setting, 4);
    EXPECT_NEAR(a.obj, opt, 1e-4 * (1.0 + std::fabs(opt)));
    EXPECT_GT(a.nodes, 1);
    EXPECT_GT(a.probe_calls, 0);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_EQ(a.probe_calls, b.probe_calls);
  }
}

}  // namespace
