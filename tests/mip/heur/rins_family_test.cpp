// The neighbourhood searches of the RINS family: the adaptive share and the
// retry rule by table, the optimal face's bounds and senses from a
// hand-solved LP, integral-LP fixing when no integer is integral (the whole
// problem goes to the sub-MIP, which finds the hand-solved optimum), and
// the registered ids through the runner leaving the node and the parent's
// settings as they were.
#include "mip/heur/rins_family.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/neighbourhood_submip.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "runtime/core.h"
#include "runtime/ticks.h"
#include "zarno_params.h"

namespace {

TEST(RinsAdaptation, ShareAndStepByOutcome) {
  struct Case {
    int32_t state;
    double f, s, want_f, want_s;
    int changed;
  } cases[] = {
      {HEUR_SUBMIP_IMPROVED, 0.8, 0.15, 0.8, 0.1125, 1},
      {HEUR_SUBMIP_COMPLETE, 0.8, 0.15, 0.65, 0.1125, 1},
      {HEUR_SUBMIP_INFEASIBLE, 0.8, 0.15, 0.65, 0.1125, 1},
      {HEUR_SUBMIP_BOUNDS_INFEASIBLE, 0.8, 0.15, 0.65, 0.1125, 1},
      {HEUR_SUBMIP_LIMIT, 0.8, 0.15, 0.95, 0.1125, 1},
      {HEUR_SUBMIP_TOO_LARGE, 0.5, 0.15, 0.8, 0.1125, 1},
      {HEUR_SUBMIP_TOO_LARGE, 0.8, 0.15, 0.99, 0.1125, 1},   // capped
      {HEUR_SUBMIP_COMPLETE, 0.1, 0.15, 0.05, 0.1125, 1},    // floored
      {HEUR_SUBMIP_LIMIT, 0.5, 0.012, 0.512, 0.01, 1},       // the step's floor
      {HEUR_SUBMIP_NOT_RUN, 0.8, 0.15, 0.8, 0.15, 0},         // nothing moves
  };
  for (const Case &c : cases) {
    double f = c.f, s = c.s;
    EXPECT_EQ(rins_adapt_share(c.state, &f, &s), c.changed) << c.state;
    EXPECT_NEAR(f, c.want_f, 1e-12) << c.state << " " << c.f;
    EXPECT_NEAR(s, c.want_s, 1e-12) << c.state << " " << c.s;
  }
}

TEST(RinsAdaptation, RetriesWhileTheNeighbourhoodWasWrongAndTheTreeSmall) {
  struct Case {
    int32_t state;
    double before, after;
    int32_t attempts;
    int64_t nodes;
    uint64_t ticks;
    bool retry;
  } cases[] = {
      {HEUR_SUBMIP_INFEASIBLE, 0.8, 0.65, 1, 0, 10, true},
      {HEUR_SUBMIP_TOO_LARGE, 0.5, 0.8, 4, 100, 10, true},
      {HEUR_SUBMIP_IMPROVED, 0.8, 0.8, 1, 0, 10, false},      // found something: done
      {HEUR_SUBMIP_LIMIT, 0.8, 0.95, 1, 0, 10, false},        // larger share, but no retry
      {HEUR_SUBMIP_COMPLETE, 0.06, 0.05, 1, 0, 10, false},    // the share barely moved
      {HEUR_SUBMIP_COMPLETE, 0.8, 0.65, 5, 0, 10, false},     // five attempts made
      {HEUR_SUBMIP_COMPLETE, 0.8, 0.65, 1, 101, 10, false},   // the tree has grown
      {HEUR_SUBMIP_COMPLETE, 0.8, 0.65, 1, 0, 100, false},    // at the deadline
  };
  for (const Case &c : cases)
    EXPECT_EQ(rins_retry(c.state, c.before, c.after, c.attempts, c.nodes, c.ticks, 100), c.retry)
        << c.state << " " << c.attempts << " " << c.nodes << " " << c.ticks;
}

class RinsFamily : public HeurNodeTest {
 protected:
  BbNode *node = nullptr;
  void TearDown() override {
    mip_node_free(env, &node);
    HeurNodeTest::TearDown();
  }
  // min -x0 - x1 - 0.1 y  s.t.  2 x0 + 2 x1 + y <= 3, |x0 - x1| <= 0.25,
  // x0, x1 integer in [0, 3], y in [0, 1]. The LP's vertices have both
  // integers fractional (x0 + x1 = 1.5, y = 0); the integers must be equal,
  // so 4 x0 + y <= 3 leaves x0 = x1 = 0, y = 1: the optimum -0.1.
  void fractional_model() {
    std::vector<char> types = {'I', 'I', 'C'};
    std::vector<double> obj = {-1, -1, -0.1}, lo = {0, 0, 0}, up = {3, 3, 1};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 2}, {1, 2}, {2, 1}}, 'L', 3);
    add_row({{0, 1}, {1, -1}}, 'L', 0.25);
    add_row({{0, -1}, {1, 1}}, 'L', 0.25);
    root_node(&node);
  }
};

TEST_F(RinsFamily, OptimalFaceBoundsByReducedCostAndEqualitiesByDual) {
  // min 10000 a + 0.5 b + 0.5 c + 0.3 d + 20000 e  s.t.  a + e >= 1,
  // b + c + d <= 100, all in [0, 10], b, d and e integer. At the LP
  // optimum (a = 1) z = 10000, so the step is g = 1e-4 z = 1: b, c and d
  // sit at 0 with reduced costs 0.5, 0.5 and 0.3 and may rise by 2, 2 and
  // floor(3.33) = 3; e (reduced cost 10000) may rise by floor(1e-4) = 0.
  // The row a + e >= 1 binds (dual 10000) and becomes an equality, which
  // with e = 0 fixes a; the other row stays.
  std::vector<char> types = {'C', 'I', 'C', 'I', 'I'};
  std::vector<double> obj = {10000, 0.5, 0.5, 0.3, 20000}, lo = {0, 0, 0, 0, 0}, up = {10, 10, 10, 10, 10};
  ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {4, 1}}, 'G', 1);
  add_row({{1, 1}, {2, 1}, {3, 1}}, 'L', 100);
  root_node(&node);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<double> x(5), lower(5), upper(5);
  ASSERT_EQ(ZRVgetx(env, node_lp, x.data(), 0, 4), 0);
  std::vector<char> sense(ZRVgetnumrows(env, node_lp));
  int32_t free_count = -1, infeasible = -1, adapt = -1;
  ASSERT_EQ(heur_neighbourhood_bounds(&ctx, x.data(), RINS_MODE_OPTIMAL_FACE, 32, lower.data(), upper.data(),
                                      sense.data(), &free_count, &infeasible, -1, &adapt),
            0)
      << errors;
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(adapt, 0);
  EXPECT_EQ(sense[0], 'E');
  EXPECT_EQ(sense[1], 'L');
  EXPECT_EQ(lower[1], 0);
  EXPECT_EQ(upper[1], 2);
  EXPECT_NEAR(upper[2], 2.0, 1e-12);
  EXPECT_EQ(upper[3], 3);
  EXPECT_EQ(upper[4], 0);
  // Propagation brings a to 1 on the equality (within its tolerance);
  // b, c and d stay free, e is fixed.
  EXPECT_NEAR(lower[0], 1.0, 1e-6);
  EXPECT_NEAR(upper[0], 1.0, 1e-6);
  EXPECT_EQ(free_count, 3 + (upper[0] - lower[0] > 1e-10));
}

TEST_F(RinsFamily, IntegralLpFixingWithNothingIntegralSearchesTheWholeProblem) {
  fractional_model();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<double> x(3), lower(3), upper(3);
  ASSERT_EQ(ZRVgetx(env, node_lp, x.data(), 0, 2), 0);
  ASSERT_GT(std::fabs(x[0] - std::round(x[0])), 0.1);
  ASSERT_GT(std::fabs(x[1] - std::round(x[1])), 0.1);
  int32_t free_count = -1, infeasible = -1, adapt = -1;
  ASSERT_EQ(heur_neighbourhood_bounds(&ctx, x.data(), RINS_MODE_INTEGRAL_LP, 24, lower.data(), upper.data(), nullptr,
                                      &free_count, &infeasible, -1, &adapt),
            0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(adapt, 0);
  EXPECT_EQ(free_count, 3);
  for (int j = 0; j < 2; ++j) EXPECT_GT(upper[j] - lower[j], 0.5) << j;

  const LpState before = lp_state(env, node_lp);
  const int children = env->child_count;
  int32_t found = -1;
  double objective = 0;
  ASSERT_EQ(mip_rins(&ctx, RINS_MODE_INTEGRAL_LP, 24, 3, 2100000000, 0, -1, &found, &objective), 0) << errors;
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(objective, -0.1, 1e-9);
  expect_incumbent_feasible(-0.1);
  EXPECT_EQ(env->child_count, children);
  EXPECT_EQ(ctl->heur_nesting, 0);
  expect_same(lp_state(env, node_lp), before, "after the search", false);
}

TEST_F(RinsFamily, FirstAgreementCallFixesTheShareOfAgreeingIntegers) {
  // On small_mip the LP takes x2 = 1 and x0 + x1 = 2.25 fractional, y = 0;
  // the incumbent (1, 1, 1, 0.5) agrees with it on x2 only, and y is no
  // candidate (its values differ). The share starts at 0 and becomes 1/3:
  // x2 alone is fixed, at 1.
  small_mip();
  ASSERT_FALSE(HasFatalFailure());
  root_node(&node);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<double> fix_lo = {1, 1, 1, 0.5}, fix_up = fix_lo;
  HeurSubmipRequest req{HEUR_SUBMIP_RINS, 2100000000, fix_lo.data(), fix_up.data(), nullptr, nullptr};
  int32_t found = 0;
  ASSERT_EQ(heur_submip_solve(&ctx, &req, &found, nullptr, nullptr, nullptr), 0) << errors;
  ASSERT_EQ(found, 1);
  ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0);
  std::vector<double> x(4), lower(4), upper(4);
  ASSERT_EQ(ZRVgetx(env, node_lp, x.data(), 0, 3), 0);
  ASSERT_NEAR(x[2], 1.0, 1e-9);
  ASSERT_NEAR(x[0] + x[1], 2.25, 1e-9);
  ASSERT_EQ(ctl->heur_weight[19], 0.0);
  int32_t free_count = -1, infeasible = -1, adapt = -1;
  ASSERT_EQ(heur_neighbourhood_bounds(&ctx, x.data(), RINS_MODE_AGREEMENT, 19, lower.data(), upper.data(), nullptr,
                                      &free_count, &infeasible, -1, &adapt),
            0);
  EXPECT_EQ(adapt, 1);
  EXPECT_EQ(infeasible, 0);
  EXPECT_NEAR(ctl->heur_weight[19], 1.0 / 3.0, 1e-15);
  EXPECT_EQ(lower[2], 1);
  EXPECT_EQ(upper[2], 1);
  for (int j : {0, 1}) EXPECT_GT(upper[j] - lower[j], 0.5) << j;
  EXPECT_EQ(free_count, 3);
}

TEST_F(RinsFamily, RegisteredIdsRunThroughTheRunnerAndRestoreTheNode) {
  fractional_model();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, 777), 0);
  const LpState before = lp_state(env, node_lp);
  const int children = env->child_count;
  ctl->heur_freq = 1;  // no budget
  // Random fixing first: without an incumbent it fixes nothing and finds
  // the optimum on the whole problem; the others then find nothing better.
  for (int32_t id : {23, 19, 20, 21, 22, 24, 26, 27, 32}) {
    SCOPED_TRACE(id);
    ASSERT_NE(heur_method_table.entry[id], nullptr);
    int32_t found = -1;
    double objective = 0;
    ASSERT_EQ(mip_heuristic_manager(&ctx, id, nullptr, -1, &found, &objective), 0) << errors;
    if (id == 23) EXPECT_EQ(found, 1);
    if (found) expect_incumbent_feasible(objective);
    ASSERT_TRUE(incumbent_exists(rec->incumbent));
    EXPECT_NEAR(incumbent_get_objective(rec->incumbent), -0.1, 1e-9);
    EXPECT_EQ(env->child_count, children);
    EXPECT_EQ(ctl->heur_nesting, 0);
    int64_t nodes = 0;
    EXPECT_EQ(ZRVgetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, &nodes), 0);
    EXPECT_EQ(nodes, 777);
    expect_same(lp_state(env, node_lp), before, "after the id", false);
  }
  // The adaptive ids keep their share within its range.
  for (int32_t id : {19, 20, 21, 22, 23, 26}) {
    EXPECT_GE(ctl->heur_weight[id], 0.0) << id;
    EXPECT_LE(ctl->heur_weight[id], 0.99) << id;
    EXPECT_GE(ctl->heur_step[id], 0.01) << id;
  }
}

}  // namespace
