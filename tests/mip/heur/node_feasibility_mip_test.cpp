// The node problem solved as a feasibility MIP: which endings hand a
// solution on, the method on a hand-made MIP at a root without incumbent
// (a feasible incumbent, the caller's settings, callbacks, log file and
// channels as before, no incumbent file, the node LP back), runs with the
// method switched on through the interface on MIPLIB models, and two
// deterministic four-thread runs with the neighbourhood searches on that
// repeat their incumbents.
#include "mip/heur/node_feasibility_mip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/search/nodes/open_node.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"

namespace {

TEST(NodeMipStatus, HandsOnSolutionsOfOptimaAndOfNodeAndIterationLimits) {
  for (int s : std::initializer_list<int>{ZRV_MIP_OPTIMAL, ZRV_MIP_OPTIMAL_TOLERANCE, ZRV_MIP_NODE_LIMIT, ZRV_MIP_ITERATION_LIMIT})
    EXPECT_TRUE(node_mip_takes_status(s)) << s;
  // A solution limit ends the search with a solution, which is not taken.
  for (int s : std::initializer_list<int>{ZRV_MIP_SOLUTION_LIMIT, ZRV_MIP_INFEASIBLE, ZRV_MIP_NODE_LIMIT_NO_SOLUTION,
                ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION, ZRV_MIP_TIME_LIMIT, ZRV_MIP_DETTIME_LIMIT})
    EXPECT_FALSE(node_mip_takes_status(s)) << s;
}

int g_info_calls = 0;
int count_info(ZRVENVptr, void *, int, void *) {
  ++g_info_calls;
  return 0;
}

class NodeMip : public HeurRootNodeTest {
 protected:
  FILE *log = nullptr;

  void TearDown() override {
    HeurRootNodeTest::TearDown();
    if (log) std::fclose(log);
    log = nullptr;
  }
  // The shared small MIP with x0 + x1 + x2 >= 1 besides: the root LP is
  // fractional.
  void small_model() {
    small_mip();
    add_row({{0, 1}, {1, 1}, {2, 1}}, 'G', 1);
  }
};

// With the user's pool capacity 0 and an empty or a set incumbent-file
// prefix, a log file and an informational callback: the nested search
// finds a point, and nothing of the caller changed meanwhile or after.
TEST_F(NodeMip, FindsAnIncumbentAndLeavesTheCallerAsItWas) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zarno_node_mip_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const std::string prefix : {std::string(), (dir / "inc").string()}) {
    SCOPED_TRACE("prefix '" + prefix + "'");
    TearDown();
    SetUp();
    small_model();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 0), 0);
    ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, 2000), 0);
    // The caller's own LP solves print nothing; a search with these
    // settings would print its node log.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(ZRVsetlogfile(env, log), 0);
    ASSERT_EQ(ZRVsetinfocallbackfunc(env, count_info, nullptr), 0);
    records();
    ASSERT_FALSE(HasFatalFailure());
    const long logged = std::ftell(log);
    const LpState before = lp_state(env, node_lp);
    const CallerState caller = CallerState::of(env);
    g_info_calls = 0;
    int32_t found = -1;
    double obj = 0;
    ASSERT_EQ(heur_node_mip_solve(&ctx, &found, &obj), 0) << errors;
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(expect_incumbent_feasible());
    EXPECT_NEAR(obj, incumbent_get_objective(rec->incumbent), 1e-9);
    EXPECT_EQ(g_info_calls, 0) << "a user callback saw the nested search";
    EXPECT_TRUE(CallerState::of(env) == caller);
    std::fflush(log);
    EXPECT_EQ(std::ftell(log), logged) << "the nested search wrote to the log file";
    expect_same(lp_state(env, node_lp), before, "node LP", false);
    // No incumbent file of the nested search under the caller's prefix.
    for (const auto &f : std::filesystem::directory_iterator(dir)) ADD_FAILURE() << "written: " << f.path();
    ASSERT_EQ(ZRVsetlogfile(env, nullptr), 0);
  }
  std::filesystem::remove_all(dir);
}

// A node LP that is not optimal (here infeasible) leaves everything as it
// was and offers nothing.
TEST_F(NodeMip, AnInfeasibleNodeLpTouchesNothing) {
  small_model();
  records();
  ASSERT_FALSE(HasFatalFailure());
  // Node bounds without an LP point: x0 + x1 + x2 >= 1 cannot hold.
  std::vector<double> lb(rec->glob_lb, rec->glob_lb + data.n + data.m), ub(rec->glob_ub, rec->glob_ub + data.n + data.m);
  for (int j = 0; j < 3; ++j) ub[j] = 0;
  ctx.work_lb = lb.data();
  ctx.work_ub = ub.data();
  ASSERT_EQ(mipdata_set_lp_bounds(env, node_lp, data.m, lb.data(), ub.data(), nullptr), 0);
  const CallerState caller = CallerState::of(env);
  int32_t found = -1;
  double obj = 0;
  ASSERT_EQ(heur_node_mip_solve(&ctx, &found, &obj), 0) << errors;
  EXPECT_EQ(found, 0);
  EXPECT_EQ(obj, 1e75);
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
  EXPECT_TRUE(CallerState::of(env) == caller);
}

using NodeMipRuns = HeurRunTest;

// Switched on, the method runs at the root while there is no incumbent
// (the other methods left out, so that none finds one first); every
// incumbent holds and the optimum is the published one.
TEST_F(NodeMipRuns, SwitchedOnAtTheRootItIsCountedAndTheOptimumStays) {
  OnlyTheseMethods only({MIP_HEUR_NODE_SUBMIP});
  int solved = 0;
  for (const char *name : {"p0201", "misc03", "stein27", "vpm1"}) {
    SCOPED_TRACE(name);
    if (!fresh(name)) continue;
    ++solved;
    ASSERT_EQ(ZRVsetintparam(env, kParamAuxFeasibility.number, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 0), 0);
    const HeurStatEntry e = solve_checked(name, MIP_HEUR_NODE_SUBMIP);
    EXPECT_EQ(e.successes, 1);
    std::printf("[ node MIP ] %s: first incumbent %.6g\n", name,
                incumbents.values.empty() ? 1e75 : incumbents.values.front());
    int sw = 0;
    ASSERT_EQ(ZRVgetintparam(env, kParamAuxFeasibility.number, &sw), 0);
    EXPECT_EQ(sw, 1);
  }
  if (solved == 0) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
}

// Two deterministic runs on four threads with both methods on find the same
// incumbents in the same order.
TEST_F(NodeMipRuns, DeterministicFourThreadRunsRepeatTheirIncumbents) {
  std::vector<double> first;
  for (int run = 0; run < 2; ++run) {
    if (!fresh("p0201")) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
    IncumbentLog log;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LBHEUR, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamAuxFeasibility.number, 1), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, IncumbentLog::call, &log), 0);
    expect_published_optimum("p0201");
    EXPECT_FALSE(log.values.empty());
    if (run == 0)
      first = log.values;
    else
      EXPECT_EQ(log.values, first);
  }
}

}  // namespace
