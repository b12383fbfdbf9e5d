// Stop tests of a MIP run on a bare solve record: the order of the checks,
// the closed-gap statuses, the pruning test and the checkpoint interval.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../mip_fixture.h"
#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "runtime/limits.h"
#include "runtime/params.h"

namespace {

constexpr int64_t kNoLimit = PARAM_LONG_INFINITY;

class LimitsTest : public MipTest {
 protected:
  MipSolveRecord *solve = nullptr;
  MipControl control{};
  BbTree tree{};
  BestBoundVector *parent_bound = nullptr;
  MipLimitHooks saved_hooks{};

  void SetUp() override {
    MipTest::SetUp();
    saved_hooks = mip_limit_hooks;
    solve = new MipSolveRecord{};
    mip_settings_read(env, &solve->settings);
    solve->objective_value = -1e75;
    int st = 0;
    solve->bestbound = mipdata_bestbound_create(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0.0, 0.0, &solve->incumbent), 0);
    control.node_limit = control.sol_limit = control.it_budget = kNoLimit;
    tree.memory_limit = 1e75;
    solve->tree = &tree;
  }
  void TearDown() override {
    mip_limit_hooks = saved_hooks;
    incumbent_state_free(&solve->incumbent, nullptr);
    mipdata_bestbound_free(&solve->bestbound);
    mipdata_bestbound_free(&parent_bound);
    delete solve;
    MipTest::TearDown();
  }
  void set_incumbent(double value) {
    const double x[2] = {1.0, 2.0};
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, value, 1, 1, 1, 0, x, 0, 0, nullptr, 0,
                               nullptr, nullptr, 0, &accepted),
              0);
    ASSERT_TRUE(accepted);
  }
  // The search-wide bound and the worker's own bound.
  void set_bounds(double worker, double whole) {
    int st = 0;
    mipdata_bestbound_free(&solve->bestbound);
    mipdata_bestbound_free(&parent_bound);
    parent_bound = mipdata_bestbound_create(&st);
    mipdata_bestbound_set(parent_bound, 0, whole);
    solve->bestbound = mipdata_bestbound_create_child(parent_bound, &st);
    mipdata_bestbound_set(solve->bestbound, 0, worker);
  }
  // The checks read the record's settings: the parameters as the test set
  // them last.
  int check() {
    mip_settings_read(env, &solve->settings);
    return mip_check_limits(env, lp, solve, &control, nullptr, -1, 0.0);
  }
};

TEST_F(LimitsTest, TerminationCodesGiveTheirNoSolutionForms) {
  set_incumbent(10.0);  // the "no integer solution" forms come back with an incumbent too
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  EXPECT_EQ(check(), 114);
  flag = 0;
  EXPECT_EQ(check(), 0);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);

  ASSERT_EQ(limit_push_with(env, 1e75, 0.0), 0);
  tick_add(env_counter(env), 1);
  EXPECT_EQ(check(), 132);
  limit_pop(env);

  ASSERT_EQ(limit_push_with(env, 0.0, 1e75), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(check(), 108);
  limit_pop(env);
}

TEST_F(LimitsTest, AbortComesBeforePopulateAndGapAndLimits) {
  set_incumbent(10.0);
  set_bounds(10.0, 10.0);  // gap closed
  control.node_limit = 0;
  mip_limit_hooks.populate_phase = [](const Problem *) { return int32_t{1}; };
  mip_limit_hooks.populate_count = [](const Problem *) { return int64_t{20}; };  // the default POPULATELIM
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  EXPECT_EQ(check(), 114);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  EXPECT_EQ(check(), 128);  // populate before the closed gap
  mip_limit_hooks.populate_count = [](const Problem *) { return int64_t{19}; };
  EXPECT_EQ(check(), 101);  // the closed gap before the node limit
  mip_limit_hooks.populate_phase = [](const Problem *) { return int32_t{2}; };
  EXPECT_EQ(check(), 129);  // phase II of populate proves the pool
}

TEST_F(LimitsTest, ClosedGapGivesOptimalOrWithinTolerance) {
  set_incumbent(10.0);
  set_bounds(10.0, 10.0);
  EXPECT_EQ(check(), 101);
  set_bounds(9.9999, 9.9999);  // inside the default relative gap 1e-4
  EXPECT_EQ(check(), 102);
  set_bounds(9.0, 9.0);
  EXPECT_EQ(check(), 0);
  set_bounds(1e75, 1e75);
  EXPECT_EQ(check(), 101);
}

TEST_F(LimitsTest, InfeasibleSearchWithoutIncumbent) {
  set_bounds(1e75, 1e75);
  EXPECT_EQ(check(), 103);
  EXPECT_EQ(mip_node_worth_exploring(env, solve, 1e75), 0);
}

TEST_F(LimitsTest, WorkerBoundAheadOfTheSearchEndsTheBatch) {
  set_incumbent(10.0);
  set_bounds(10.0, 5.0);  // the worker's own view closed the gap, the whole search's not
  EXPECT_EQ(check(), MIP_LIMITS_END_BATCH);
  set_bounds(10.0, 10.0);
  EXPECT_EQ(check(), 101);
}

TEST_F(LimitsTest, IgnoringTheGapNeverStopsTheSearch) {
  ASSERT_EQ(param_set_int(env, 2115, 1), 0);
  set_incumbent(10.0);
  set_bounds(10.0, 10.0);
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(mip_node_worth_exploring(env, solve, 10.0), 1);
  EXPECT_EQ(mip_node_worth_exploring(env, solve, 1e75), 1);
}

// Every limit exceeded at once; lifting them one by one shows their order.
TEST_F(LimitsTest, LimitsInOrderWithAndWithoutSolution) {
  struct Step {
    const char *lift;
    int with_solution;
    int without_solution;
  };
  const Step steps[] = {
      {"sol_limit", 104, 104},  {"polish_sols", 104, 204}, {"it_budget", 203, 204},
      {"node_limit", 105, 106}, {"polish_nodes", 105, 112}, {"memory", 111, 112},
      {"done", 0, 0},
  };
  for (int with : {0, 1}) {
    SCOPED_TRACE(with ? "with a solution" : "without a solution");
    if (with) set_incumbent(10.0);
    control.sol_limit = with ? 1 : 0;
    ASSERT_EQ(param_set_long(env, ZRV_PARAM_POLISHAFTERINTSOL, 1), 0);
    control.it_budget = 7;
    solve->counters.lp_iterations = 7;
    control.node_limit = 3;
    solve->counters.nodes_done = 3;
    ASSERT_EQ(param_set_long(env, ZRV_PARAM_POLISHAFTERNODE, 0), 0);
    tree.memory_limit = 100.0;
    tree.memory_total = 60.0;
    tree.stored_file_bytes = 30.0;
    for (const Step &s : steps) {
      SCOPED_TRACE(s.lift);
      mip_settings_read(env, &solve->settings);
      EXPECT_EQ(mip_check_limits(env, lp, solve, &control, nullptr, -1, 20.0), with ? s.with_solution
                                                                                    : s.without_solution);
      const std::string lift = s.lift;
      if (lift == "sol_limit") control.sol_limit = kNoLimit;
      if (lift == "polish_sols") ASSERT_EQ(param_set_long(env, ZRV_PARAM_POLISHAFTERINTSOL, kNoLimit), 0);
      if (lift == "it_budget") control.it_budget = 8;
      if (lift == "node_limit") control.node_limit = 4;
      if (lift == "polish_nodes") ASSERT_EQ(param_set_long(env, ZRV_PARAM_POLISHAFTERNODE, kNoLimit), 0);
      if (lift == "memory") tree.memory_limit = 110.0;  // 60 + 30 + 20 extra: not above
    }
  }
}

TEST_F(LimitsTest, CountsStartAtTheRunOffsets) {
  solve->counters.nodes_done = 10;
  solve->node_offset = 5;
  control.node_offset = 12;
  solve->counters.lp_iterations = 100;
  solve->iter_offset = 50;
  control.it_offset = 140;
  EXPECT_EQ(mip_limits_node_count(solve, &control), 3);
  EXPECT_EQ(mip_limits_iteration_count(solve, &control), 10);
  control.node_limit = 3;
  EXPECT_EQ(check(), 106);
}

TEST_F(LimitsTest, TreeProgressAbortGives114) {
  mip_limit_hooks.tree_progress = [](Environment *, Problem *, MipSolveRecord *, void *, int, int) { return 1; };
  EXPECT_EQ(check(), 0);  // no callback round asked for
  EXPECT_EQ(mip_check_limits(env, lp, solve, &control, nullptr, 0, 0.0), 114);
}

TEST_F(LimitsTest, NodeWorthExploring) {
  struct Case {
    double incumbent;  // 1e75: none
    double x;
    int expected;
  };
  const Case cases[] = {{1e75, 5.0, 1}, {1e75, 1e75, 0}, {10.0, 5.0, 1}, {10.0, 10.0, 0}, {10.0, 9.9999, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    incumbent_state_free(&solve->incumbent, nullptr);
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0.0, 0.0, &solve->incumbent), 0);
    if (c.incumbent < 1e75) set_incumbent(c.incumbent);
    EXPECT_EQ(mip_node_worth_exploring(env, solve, c.x), c.expected);
  }
}

TEST_F(LimitsTest, LocalBound) {
  set_incumbent(10.0);
  tree.best_bound = 7.0;
  EXPECT_EQ(mip_local_bound(solve, nullptr, 0), 7.0);
  tree.best_bound = 1e75;
  EXPECT_LE(mip_local_bound(solve, nullptr, 0), 10.0);
}

// The search-done test (asked after a new incumbent from a start or a
// heuristic) against the search's own checks, on the same states: where both
// judge a state (populate's limit, the solution counts, a closed gap, an
// exhausted tree, a spent limit) they end the search alike, except that the
// done test calls a bound at or past the stored cutoff optimal. Node, iteration
// and memory limits are the search's checks alone.
TEST_F(LimitsTest, DoneTestAgreesWithTheSearchChecks) {
  static int32_t phase;
  static int64_t pooled;
  mip_limit_hooks.populate_phase = [](const Problem *) { return phase; };
  mip_limit_hooks.populate_count = [](const Problem *) { return pooled; };
  struct Case {
    const char *what;
    int32_t phase;
    int64_t pooled;      // populate's count (its limit: the default 20)
    double incumbent;    // 1e75: none
    double step;         // the objective's lattice step (0: none)
    double bound;        // the search's best bound
    int64_t sol_limit;
    bool spent;          // the deterministic limit is spent
    int expected;
    int done_expected = -1;  // the done test's verdict where it differs (-1: the same)
  };
  const Case cases[] = {
      {"no incumbent, nodes open", 0, 0, 1e75, 0, 0.0, kNoLimit, false, 0},
      {"no incumbent, tree exhausted", 0, 0, 1e75, 0, 1e75, kNoLimit, false, 103},
      {"gap closed at the incumbent", 0, 0, 10, 0, 10.0, kNoLimit, false, 101},
      {"inside the relative gap", 0, 0, 10, 0, 9.9999, kNoLimit, false, 102},
      {"tree exhausted with an incumbent", 0, 0, 10, 0, 1e75, kNoLimit, false, 101},
      // An integral objective's cutoff lies below the incumbent: a bound
      // past it ends the search, within the tolerances for the search's
      // checks (the bound is not the incumbent's value); the done test
      // reads the cutoff: no better value is attainable, optimal.
      {"bound past the stored cutoff of an integral objective", 0, 0, 10, 1, 9.5, kNoLimit, false, 102, 101},
      {"gap open, solution limit reached", 0, 0, 10, 0, 5.0, 1, false, 104},
      {"gap open, below the solution limit", 0, 0, 10, 0, 5.0, 2, false, 0},
      {"gap open, limit spent", 0, 0, 10, 0, 5.0, kNoLimit, true, 132},
      {"no incumbent, limit spent", 0, 0, 1e75, 0, 5.0, kNoLimit, true, 132},
      {"populate limit before a closed gap", 1, 20, 10, 0, 10.0, kNoLimit, false, 128},
      {"populate limit in the second phase", 2, 25, 10, 0, 5.0, kNoLimit, false, 128},
      {"populate below its limit: no solution limit", 1, 3, 10, 0, 5.0, 1, false, 0},
      {"second phase of populate, pool proven", 2, 3, 10, 0, 10.0, kNoLimit, false, 129},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    incumbent_state_free(&solve->incumbent, nullptr);
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0.0, 0.0, &solve->incumbent), 0);
    if (c.step > 0) incumbent_set_objective_step(solve->incumbent, c.step, 0.0);
    if (c.incumbent < 1e75) set_incumbent(c.incumbent);
    set_bounds(c.bound, c.bound);
    phase = c.phase;
    pooled = c.pooled;
    control.sol_limit = c.sol_limit;
    if (c.spent) {
      ASSERT_EQ(limit_push_with(env, 1e75, 0.0), 0);
      tick_add(env_counter(env), 1);
    }
    EXPECT_EQ(check(), c.expected) << "the search's checks";
    EXPECT_EQ(mip_search_done_status(env, lp, solve, c.sol_limit), c.done_expected >= 0 ? c.done_expected : c.expected)
        << "the done test";
    if (c.spent) limit_pop(env);
  }
}

TEST(CheckpointInterval, AutomaticAndAfterRestarts) {
  EXPECT_EQ(mip_checkpoint_initial(1, 100, 200), 505);
  EXPECT_EQ(mip_checkpoint_after_restart(505, 1, 0, 100000, 0), 1010);
  EXPECT_EQ(mip_checkpoint_after_restart(505, 1, 1, 100000, 0), 10100);
  EXPECT_EQ(mip_checkpoint_after_restart(505, 1, 1, 1000, 0), 1200);  // at most 1.2 x nodes
  EXPECT_EQ(mip_checkpoint_after_restart(505, 1, 0, 801, 0), 961);
  EXPECT_EQ(mip_checkpoint_after_restart(505, 2, 0, 100000, 0), -1);
  EXPECT_EQ(mip_checkpoint_after_restart(505, 1, 0, 100000, 1), -1);  // set by the user: no restarts
}

}  // namespace
