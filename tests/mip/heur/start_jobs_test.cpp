// The start-job dispatcher, the preparation of the MIP machinery and the
// jobs that run heuristics of the search before the root LP (0, 2, 3, 5, 6
// and 12).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heur_test_support.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "runtime/ticks.h"

namespace {

class StartJobTest : public HeurNodeTest {
 protected:
  int run(int32_t id, double *value = nullptr, int32_t *flag = nullptr) {
    return start_heur_run_job(env, mip_heur_search_ops(), lp, rec, id, value, nullptr, flag, 0);
  }
  bool has_incumbent() const { return incumbent_exists(rec->incumbent) != 0; }
  // The node sub-problem's bounds equal the record's working bounds.
  void expect_node_bounds_reset() {
    const int n = data.n;
    std::vector<double> lo(n), hi(n);
    ASSERT_EQ(query_get_lb(env, node_lp, lo.data(), 0, n - 1), 0);
    ASSERT_EQ(query_get_ub(env, node_lp, hi.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(lo[j], rec->glob_lb[j]) << "column " << j;
      EXPECT_EQ(hi[j], rec->glob_ub[j]) << "column " << j;
    }
  }
  // Six binaries: x0 + x1 + x2 >= 1, x3 + x4 = 1, x0 + x3 <= 1,
  // x2 + x5 >= 1; objective c (all zero: a pure feasibility problem).
  void binary_model(std::vector<double> c) {
    std::vector<double> lo(6, 0.0), up(6, 1.0);
    std::vector<char> types(6, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, 6, c.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 1}, {1, 1}, {2, 1}}, 'G', 1);
    add_row({{3, 1}, {4, 1}}, 'E', 1);
    add_row({{0, 1}, {3, 1}}, 'L', 1);
    add_row({{2, 1}, {5, 1}}, 'G', 1);
  }
};

TEST_F(StartJobTest, PreparationMakesWhatIsMissingOnceAndRefusesNothingElse) {
  small_mip();
  ASSERT_EQ(lp->mip, nullptr);
  ASSERT_EQ(start_heur_prepare(env, lp, nullptr), 0);
  ASSERT_NE(lp->mip, nullptr);
  ASSERT_NE(lp->node, nullptr);
  ASSERT_NE(lp->mip->control, nullptr);
  ASSERT_NE(lp->mip->col_classes, nullptr);
  // Without working bounds the node sub-problem takes the problem's.
  std::vector<double> up(4);
  ASSERT_EQ(query_get_ub(env, lp->node, up.data(), 0, 3), 0);
  EXPECT_EQ(up, (std::vector<double>{3, 3, 1, 1}));
  // A second call keeps the records.
  const void *records[] = {lp->mip, lp->node, lp->mip->control, lp->mip->col_classes};
  ASSERT_EQ(start_heur_prepare(env, lp, nullptr), 0);
  const void *again[] = {lp->mip, lp->node, lp->mip->control, lp->mip->col_classes};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(records[k], again[k]) << k;
}

TEST_F(StartJobTest, DispatcherAnswersBadArgumentsAndUnknownIds) {
  small_mip();
  finish();
  EXPECT_EQ(start_heur_run_job(env, nullptr, nullptr, rec, 0, nullptr, nullptr, nullptr, 0), ZRVERR_NULL_POINTER);
  EXPECT_EQ(start_heur_run_job(env, nullptr, lp, nullptr, 0, nullptr, nullptr, nullptr, 0), ZRVERR_NULL_POINTER);
  int32_t flag = 7;
  for (int32_t id : {-1, 16, 99}) {
    EXPECT_EQ(run(id, nullptr, &flag), 0) << id;
    EXPECT_EQ(flag, 0) << id;
  }
  EXPECT_FALSE(has_incumbent());
}

// Job 5 runs on binaries without objective; one objective coefficient
// turns it off and turns on job 12 (the zero-objective clone). A job that
// does not run charges only its scan of the objective (two units per
// column).
TEST_F(StartJobTest, BinaryFeasibilityJobAndZeroObjectiveCloneSplitByTheObjective) {
  struct Case {
    double c0;
    int32_t job;
    bool runs, finds;
  } cases[] = {
      {0, 5, true, false},  // too small for its scores: it runs and finds nothing
      {0, 12, false, false},
      {1, 5, false, false},
      {1, 12, true, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE("job " + std::to_string(k.job) + ", c0 " + std::to_string(k.c0));
    TearDown();
    SetUp();
    binary_model({k.c0, 0, 0, 0, 0, 0});
    finish();
    const uint64_t before = env_counter(env)->count;
    ASSERT_EQ(run(k.job), 0) << errors;
    const TickCounter *ticks = env_counter(env);
    EXPECT_EQ(((ticks->count - before) >> (ticks->shift & 63)) > 2 * 6, k.runs);
    EXPECT_EQ(has_incumbent(), k.finds);
    if (k.finds) expect_incumbent_feasible();
    expect_node_bounds_reset();
  }
}

// The shift search from the upper and from the lower bounds on a covering
// model (stein27: every row x_a + x_b + x_c >= 1): each runs, every point
// installed holds on the model and the node LP gets its bounds back.
TEST_F(StartJobTest, ShiftSearchesFromTheBoundsInstallFeasiblePoints) {
  for (int32_t job : {2, 3}) {
    SCOPED_TRACE(job);
    TearDown();
    SetUp();
    if (!load("stein27")) GTEST_SKIP() << "stein27 is not in ZARNO_TEST_DATA";
    finish();
    const uint64_t before = env_counter(env)->count;
    ASSERT_EQ(run(job), 0) << errors;
    EXPECT_GT(env_counter(env)->count, before);
    if (has_incumbent()) expect_incumbent_feasible();
    expect_node_bounds_reset();
  }
}

// Job 6 skips problems of more than 95% continuous columns unless the
// random switch is at 4, which runs every pass.
TEST_F(StartJobTest, FixingDivesSkipMostlyContinuousProblemsBelowSwitchFour) {
  for (int level : {0, 4}) {
    SCOPED_TRACE(level);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, kParamStartHeuristicLevel.number, level), 0);
    // One integer column and 40 continuous ones: z + sum y >= 2.5,
    // z <= 2, each y in [0, 1], objective z + sum y.
    std::vector<double> c(41, 1.0), lo(41, 0.0), up(41, 1.0);
    std::vector<char> types(41, 'C');
    types[0] = 'I';
    up[0] = 2;
    ASSERT_EQ(ZRVnewcols(env, lp, 41, c.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    std::vector<std::pair<int, double>> row;
    for (int j = 0; j < 41; ++j) row.push_back({j, 1.0});
    add_row(row, 'G', 2.5);
    finish();
    ASSERT_EQ(run(6), 0) << errors;
    EXPECT_EQ(has_incumbent(), level == 4);
    if (has_incumbent()) expect_incumbent_feasible();
    expect_node_bounds_reset();
  }
}

// Job 0 fixes the discrete columns at the incumbent and lets the LP move
// the continuous ones: min x + 2y, x + y >= 3.5, x integer, y continuous;
// from (2, 3) of value 8 the polish reaches 5 or better (optimum 4).
TEST_F(StartJobTest, PolishSolvesTheContinuousPartAtTheIncumbentsIntegers) {
  std::vector<double> c = {1, 2}, lo = {0, 0}, up = {10, 10};
  std::vector<char> types = {'I', 'C'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, c.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'G', 3.5);
  finish();
  // Without a stored vector the job has nothing to start from.
  int32_t taken = 0;
  ASSERT_EQ(incumbent_update_simple(rec->incumbent, env, 0, 0, 0, 0, 9.0, 0, 0, &taken), 0);
  EXPECT_EQ(run(0), ZRVERR_NO_INCUMBENT_VALUES);
  const double start[] = {2, 3};
  ASSERT_EQ(incumbent_update(rec->incumbent, env, lp, nullptr, 0, 0, 8.0, 0, 0, 0, 0, start, 0, 0, nullptr, 0,
                             nullptr, nullptr, 0, &taken),
            0);
  ASSERT_TRUE(taken);
  ASSERT_EQ(run(0), 0) << errors;
  // The LP alone reaches 5 at (2, 1.5); the improvement's shifts may move
  // the integer on to the optimum 4.
  double z = 0;
  ASSERT_TRUE(expect_incumbent_feasible(&z));
  EXPECT_LE(z, 5.0 + 1e-9);
  EXPECT_GE(z, 4.0 - 1e-9);
  expect_node_bounds_reset();
}

// The found line at display 2, none at display 1.
TEST_F(StartJobTest, FoundLineOnlyAboveDisplayOne) {
  for (int display : {1, 2}) {
    SCOPED_TRACE(display);
    TearDown();
    SetUp();
    std::string out;
    capture_results(&out);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, display), 0);
    binary_model({1, 0, 0, 0, 0, 0});
    finish();
    ASSERT_EQ(run(12), 0) << errors;
    ASSERT_TRUE(has_incumbent());
    EXPECT_EQ(out.find("Found incumbent of value") != std::string::npos, display == 2) << out;
  }
}

}  // namespace
