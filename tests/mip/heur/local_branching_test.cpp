// Local branching: the size rule and the row around the incumbent by hand,
// the whole method on a hand-solved knapsack in both senses (it reaches the
// optimum from a poor incumbent and hands back the objective of the round
// that improved, although the last round found nothing), and runs with the
// method switched on through the interface: every incumbent holds on the
// model's own data, the optimum is the published one, the method is
// counted, the caller's environment is what it was, and a short
// deterministic limit of the run stops the sub-MIPs.
#include "mip/heur/local_branching.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/feasibility_pump.h"
#include "mip/heur/heuristic_services.h"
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

TEST(LocalBranchingSize, HalvesOnLimitsWithoutSolutionResetsAfterImprovementElseStops) {
  struct Case {
    int32_t k, status;
    bool improved;
    int32_t next;
  } const cases[] = {
      {10, ZRV_MIP_NODE_LIMIT_NO_SOLUTION, false, 5},       // 106 at 10: 5
      {5, ZRV_MIP_NODE_LIMIT_NO_SOLUTION, false, 0},        // a second 106 at 5: stop
      {10, ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION, false, 5},  // 204 as 106
      {7, ZRV_MIP_NODE_LIMIT_NO_SOLUTION, false, 3},        // integer division
      {6, ZRV_MIP_NODE_LIMIT_NO_SOLUTION, true, 3},         // the limit rule comes first
      {5, ZRV_MIP_OPTIMAL, true, 10},                       // improved: the full size again
      {3, ZRV_MIP_SOLUTION_LIMIT, true, 10},
      {5, ZRV_MIP_NODE_LIMIT_NO_SOLUTION, true, 10},        // at 5 an improvement still resets
      {10, ZRV_MIP_INFEASIBLE, false, 0},                   // nothing better near the incumbent
      {10, ZRV_MIP_OPTIMAL, false, 0},
      {10, ZRV_MIP_NODE_LIMIT, false, 0},                   // another limit: stop
      {10, -1, false, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(local_branching_next_k(c.k, 10, c.status, c.improved), c.next)
        << "k " << c.k << " status " << c.status << " improved " << c.improved;
}

TEST(LocalBranchingRow, CountsTheFreeBinariesThatDifferFromTheIncumbent) {
  // Columns: free binaries at 0, 1 and 1e-7 (below the tolerance), a binary
  // fixed at 1, one whose width is 1e-11, a general integer, a binary the
  // sub-MIP does not hold, and one more free binary at 1.
  const char ctype[] = {'B', 'B', 'B', 'B', 'B', 'I', 'B', 'B'};
  const double lb[] = {0, 0, 0, 1, 0, 0, 0, 0};
  const double ub[] = {1, 1, 1, 1, 1e-11, 5, 1, 1};
  const double x[] = {0, 1, 1e-7, 1, 0, 3, 1, 1};
  const int32_t colmap[] = {0, 1, 2, -1, 3, 4, -1, 5};
  std::vector<int32_t> ind(8);
  std::vector<double> val(8);
  double rhs = 0;
  ASSERT_EQ(local_branching_row(8, ctype, lb, ub, x, colmap, 1e-5, 10, ind.data(), val.data(), &rhs), 4);
  EXPECT_EQ(std::vector<int32_t>(ind.begin(), ind.begin() + 4), (std::vector<int32_t>{0, 1, 2, 5}));
  EXPECT_EQ(std::vector<double>(val.begin(), val.begin() + 4), (std::vector<double>{1, -1, 1, -1}));
  // sum over the ones at 0 of x_j + sum over the ones at 1 of (1 - x_j) <= 10.
  EXPECT_EQ(rhs, 8.0);

  // Every binary fixed: an empty row with right-hand side k.
  const double fixed_ub[] = {0, 1, 0, 1, 0, 5, 1, 1};
  const double fixed_lb[] = {0, 1, 0, 1, 0, 0, 1, 1};
  EXPECT_EQ(local_branching_row(8, ctype, fixed_lb, fixed_ub, x, colmap, 1e-5, 7, ind.data(), val.data(), &rhs), 0);
  EXPECT_EQ(rhs, 7.0);
}

// max (or min of the negated) 5 x0 + 4 x1 + 3 x2 + 7 x3 + 2 x4 + 6 x5
// s.t. 2 x0 + 3 x1 + x2 + 4 x3 + x4 + 3 x5 <= 8, all binary: 17 by
// enumeration (x0, x2, x3, x4).
constexpr double kKnapsackBest = 17;
constexpr int kMinimise = 1, kMaximise = -1;

class LocalBranching : public HeurRootNodeTest {
 protected:
  void knapsack(int sense) {
    const double s = sense == kMaximise ? 1.0 : -1.0;
    std::vector<char> types(6, 'B');
    std::vector<double> obj = {5 * s, 4 * s, 3 * s, 7 * s, 2 * s, 6 * s}, lo(6, 0.0), up(6, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, 6, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 2}, {1, 3}, {2, 1}, {3, 4}, {4, 1}, {5, 3}}, 'L', 8);
    ASSERT_EQ(ZRVchgobjsen(env, lp, sense), 0);
  }
  // The point offered as incumbent as it is (without the improvement step),
  // the node put back afterwards.
  void install(const std::vector<double> &point) {
    const int64_t freq = ctl->heur_freq;
    ctl->heur_freq = -1;
    int32_t found = 0;
    double obj = 0;
    ASSERT_EQ(heur_fix_and_solve(&ctx, point.data(), 0, 0, nullptr, 0, nullptr, nullptr, nullptr, &found, nullptr,
                                 &obj),
              0);
    ctl->heur_freq = freq;
    ASSERT_EQ(found, 1);
    ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0);
  }
  // The incumbent's objective (the model's sense), its point checked.
  double incumbent_checked() {
    double z = 1e75;
    EXPECT_TRUE(expect_incumbent_feasible(&z));
    return z;
  }
};

TEST_F(LocalBranching, ReachesTheOptimumAndReturnsTheObjectiveOfTheImprovingRound) {
  for (int sense : {kMinimise, kMaximise}) {
    SCOPED_TRACE(sense == kMinimise ? "minimising" : "maximising");
    TearDown();
    SetUp();
    knapsack(sense);
    records();
    ASSERT_FALSE(HasFatalFailure());
    install(std::vector<double>(6, 0.0));
    const LpState before = lp_state(env, node_lp);
    const CallerState caller = CallerState::of(env);
    const int nesting = ctl->heur_nesting;
    int32_t found = -1;
    double obj = 0;
    // Through the runner, as the drivers ask for it.
    ASSERT_NE(heur_method_table.entry[MIP_HEUR_LOCAL_BRANCHING], nullptr);
    ASSERT_EQ(mip_heuristic_manager(&ctx, MIP_HEUR_LOCAL_BRANCHING, nullptr, -1, &found, &obj), 0) << errors;
    // The first round finds the optimum, the next one (around it) nothing:
    // the objective is the improving round's, not "none".
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(incumbent_checked(), kKnapsackBest * (sense == kMaximise ? 1 : -1), 1e-9);
    EXPECT_NEAR(obj, incumbent_get_objective(rec->incumbent), 1e-9);
    EXPECT_LT(std::fabs(obj), 1e30);
    expect_same(lp_state(env, node_lp), before, "node LP", false);
    EXPECT_TRUE(CallerState::of(env) == caller);
    EXPECT_EQ(ctl->heur_nesting, nesting);
    const HeurStats *stats = heur_stats_of(rec);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->entry[MIP_HEUR_LOCAL_BRANCHING].successes, 1);
  }
}

TEST_F(LocalBranching, LeavesAProblemWithoutBinariesAlone) {
  std::vector<char> types = {'I', 'C'};
  std::vector<double> cost = {-1, -1}, lo = {0, 0}, up = {4, 4};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, cost.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 2}, {1, 1}}, 'L', 5);
  records();
  ASSERT_FALSE(HasFatalFailure());
  install({2, 1});
  const LpState before = lp_state(env, node_lp);
  int32_t found = -1;
  double obj = 0;
  ASSERT_EQ(mip_local_branching(&ctx, &found, &obj), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(obj, 1e75);
  expect_same(lp_state(env, node_lp), before, "node LP");
}

TEST_F(LocalBranching, RefusesAMissingContext) {
  int32_t found = -1;
  double obj = 0;
  HeurContext empty{};
  EXPECT_NE(mip_local_branching(&empty, &found, &obj), 0);
  EXPECT_EQ(found, 0);
  EXPECT_NE(mip_local_branching(nullptr, &found, &obj), 0);
}

// On MIPLIB models, from the pump's first incumbent: whatever local
// branching installs holds on the model's data, and the node LP and the
// caller's environment come back.
TEST_F(LocalBranching, MiplibIncumbentsHoldAndTheNodeComesBack) {
  int loaded = 0;
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "stein27"}) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    if (!load(name)) continue;
    ++loaded;
    records();
    ASSERT_FALSE(HasFatalFailure());
    ctl->heur.pump = 1;
    int32_t found = 0;
    double obj = 0;
    ASSERT_EQ(heur_feasibility_pump(&ctx, &found, &obj), 0) << errors;
    if (!incumbent_has_x(rec->incumbent)) continue;
    const double start = incumbent_checked();
    const LpState before = lp_state(env, node_lp);
    const CallerState caller = CallerState::of(env);
    ASSERT_EQ(mip_local_branching(&ctx, &found, &obj), 0) << errors;
    const double after = incumbent_checked();
    if (found) {
      EXPECT_NEAR(obj, incumbent_get_objective(rec->incumbent), 1e-6 * (1 + std::fabs(obj)));
      EXPECT_LT(after * data.sense, start * data.sense);
    }
    const double opt = miplib3_optimum(name);
    EXPECT_GE(after * data.sense, opt * data.sense - 1e-6 * (1 + std::fabs(opt)));
    expect_same(lp_state(env, node_lp), before, name, false);
    EXPECT_TRUE(CallerState::of(env) == caller);
    std::printf("[ local branching ] %s: %.6g -> %.6g (found %d)\n", name, start, after, found);
  }
  if (loaded == 0) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

class LocalBranchingRuns : public HeurRunTest {
 protected:
  void expect_limit_holds(double ticks);
  void expect_counted_at_the_optimum(std::initializer_list<const char *> models);
};

// Switched on, local branching runs at the root after the first incumbent
// and at the nodes that find one; the optimum stays the published one.
void LocalBranchingRuns::expect_counted_at_the_optimum(std::initializer_list<const char *> models) {
  int solved = 0;
  for (const char *name : models) {
    SCOPED_TRACE(name);
    if (!fresh(name)) continue;
    ++solved;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LBHEUR, 1), 0);
    const auto t0 = std::chrono::steady_clock::now();
    const HeurStatEntry e = solve_checked(name, MIP_HEUR_LOCAL_BRANCHING);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(e.successes + e.failures, 0);
    std::printf("[ local branching ] %s: %lld improving runs, %lld others, %.2f s\n", name,
                static_cast<long long>(e.successes), static_cast<long long>(e.failures), seconds);
  }
  if (solved == 0) GTEST_SKIP() << test_data_missing(miplib3_file(*models.begin()));
}

TEST_F(LocalBranchingRuns, SwitchedOnItIsCountedAndTheOptimumStays) { expect_counted_at_the_optimum({"p0201"}); }

// The larger models (optimized builds only: their searches take long under
// the sanitizers).
TEST_F(LocalBranchingRuns, SwitchedOnItIsCountedAndTheOptimumOfLargerModelsStays) {
  expect_counted_at_the_optimum({"misc03", "stein27"});
}

// A short deterministic limit of the run holds for the sub-MIPs too: with
// a neighbourhood as large as the problem and no node limit of their own,
// the sub-MIPs of a hard model would run on for long.
void LocalBranchingRuns::expect_limit_holds(double ticks) {
  if (!fresh("markshare1")) GTEST_SKIP() << test_data_missing(miplib3_file("markshare1"));
  // The subject is the search on the given model, not on a reduced one.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LBHEUR, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, kParamLocalBranchingSize.number, 2100000000), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, 9223372036800000000LL), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, ticks), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == ZRV_MIP_DETTIME_LIMIT || stat == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION) << stat;
  const HeurStats *stats = heur_stats_of(lp->mip->solve);
  ASSERT_NE(stats, nullptr);
  const HeurStatEntry &e = stats->entry[MIP_HEUR_LOCAL_BRANCHING];
  EXPECT_GT(e.successes + e.failures, 0);
}

// 300 ticks under the sanitizers (local branching has run by then); the
// longer limit in optimized builds only.
TEST_F(LocalBranchingRuns, NoSubMipOutlivesTheRunsLimit) { expect_limit_holds(300.0); }

TEST_F(LocalBranchingRuns, NoSubMipOutlivesALongerLimit) { expect_limit_holds(1500.0); }

}  // namespace
