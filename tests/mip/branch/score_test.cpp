// Candidate scores and the reliability thresholds: the product ranking with
// its near ties, the dynamic threshold, the look-ahead, the reliability test
// of a column and the pseudo reduced costs of a small node.
#include "mip/branch/candidate_scores.h"

#include <gtest/gtest.h>

#include <vector>

#include "mip/branch/pseudo_costs.h"
#include "mip/branch/reliability_branching.h"
#include "model/edit.h"
#include "node_fixture.h"

namespace {

struct ProductCase {
  const char *name;
  std::vector<double> down, up;
  int32_t preferred;
  int32_t best;
  int tie;
  std::vector<bool> in_play;  // after the call
};

TEST(BestProduct, RanksByProductAndPrunesOnNearTies) {
  const std::vector<ProductCase> cases = {
      {"single candidate: no tie", {1.0}, {2.0}, -1, 0, 0, {true}},
      {"equal scores: first wins, both stay", {1.0, 2.0}, {2.0, 1.0}, -1, 0, 1, {true, true}},
      {"out of play is never chosen", {-1.0, 0.5}, {100.0, 0.5}, -1, 1, 0, {false, true}},
      {"clear winner: no tie, nothing pruned", {1.0, 10.0, 0.1}, {1.0, 10.0, 0.1}, -1, 1, 0, {true, true, true}},
      {"near tie prunes the weak one", {10.0, 9.5, 1.0}, {1.0, 1.0, 1.0}, -1, 0, 1, {true, true, false}},
      {"preferred index in play wins the tie", {10.0, 9.5, 1.0}, {1.0, 1.0, 1.0}, 1, 1, 1, {true, true, false}},
      {"pruned preferred index is ignored", {10.0, 9.5, 1.0}, {1.0, 1.0, 1.0}, 2, 0, 1, {true, true, false}},
      {"nothing in play", {-1.0, -1.0}, {1.0, 1.0}, -1, -1, 0, {false, false}},
  };
  for (const ProductCase &c : cases) {
    std::vector<double> down = c.down, up = c.up;
    int32_t best = -7;
    double score = 0;
    int tie = -1;
    branch_best_product(static_cast<int32_t>(down.size()), 0, down.data(), up.data(), c.preferred, &best, &score, &tie,
                        nullptr);
    EXPECT_EQ(best, c.best) << c.name;
    EXPECT_EQ(tie, c.tie) << c.name;
    for (size_t k = 0; k < down.size(); ++k) EXPECT_EQ(down[k] >= 0.0, c.in_play[k]) << c.name << " at " << k;
    if (c.best >= 0) {
      double top = 0;
      for (size_t k = 0; k < c.down.size(); ++k)
        if (c.down[k] >= 0) top = std::max(top, (std::max(c.down[k], 0.0) + 1e-6) * (std::max(c.up[k], 0.0) + 1e-6));
      EXPECT_DOUBLE_EQ(score, top) << c.name << ": the score is the best product, also when preferred wins";
    }
  }
}

TEST(DynamicThreshold, FallsWithTheShareOfStrongBranchingIterations) {
  struct Case {
    int64_t I, S;
    int32_t m, R;
  } cases[] = {
      {100000, 0, 0, 100000},
      {100000, 25000, 0, 4},
      {100000, 37500, 0, 2},
      {100000, 50000, 0, 1},
      {100000, 90000, 0, 1},
      {100000, 37500, 1, 2},
      // A long run: 4 * 2.5e9 does not fit 32 bits.
      {10000000000LL, 0, 0, 2147483647},
      // After two restarts the minimum is the restart count.
      {100000, 10000000, 2, 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(branch_dynamic_threshold(c.I, c.S, c.m), c.R) << "I " << c.I << " S " << c.S << " m " << c.m;
}

TEST(Lookahead, GrowsWithUnobservedCandidates) {
  EXPECT_EQ(branch_lookahead(10, 0, 0), 8);
  EXPECT_EQ(branch_lookahead(10, 10, 0), 24);
  EXPECT_EQ(branch_lookahead(10, 5, 1), 32);
  EXPECT_EQ(branch_lookahead(1, 2000000000, 0), 2147483647);
}

class ReliabilityTest : public NodeFixture {
 protected:
  PseudoCostTable *table = nullptr;
  void SetUp() override {
    NodeFixture::SetUp();
    build({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{'E', 1.5, {{0, 1}, {1, 1}, {2, 1}}}});
    prepare(2);
    table = solve->pseudocosts;
  }
  void observe(int32_t j, int down, int up) {
    for (int k = 0; k < down; ++k) branch_pseudocost_update(env, table, nullptr, j, 0, 0, 1.0, -0.5, 0, 0);
    for (int k = 0; k < up; ++k) branch_pseudocost_update(env, table, nullptr, j, 0, 0, 1.0, 0.5, 0, 0);
  }
};

TEST_F(ReliabilityTest, ThresholdFollowsTheHiddenParameter) {
  observe(0, 1, 1);
  observe(1, 3, 2);
  observe(2, 0, 5);
  struct Case {
    int64_t p;
    int32_t R;
    int expected[3];
  } cases[] = {
      {-1, 50, {1, 1, 0}},                      // one observation a side
      {0, 50, {1, 1, 1}},                       // every column reliable
      {3, 50, {0, 0, 0}},                       // three a side
      {2, 50, {0, 1, 0}},  {-2, 2, {0, 1, 0}},  // the dynamic threshold
      {-2, 1, {1, 1, 0}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ZRVsetlongparam(env, 2117, c.p), 0);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(branch_pc_is_reliable(env, table, ctl, 1000, c.R, j), c.expected[j]) << "2117 " << c.p << " col " << j;
  }
}

TEST_F(ReliabilityTest, ColumnTriedAtThisNodeWithin200IterationsIsReliable) {
  ASSERT_EQ(ZRVsetlongparam(env, 2117, -2), 0);
  ctl->node_id = 7;
  branch_pseudocost_update(env, table, ctl, 0, 1000, 1, 2.0, -0.5, 0, 0);
  EXPECT_EQ(branch_pc_is_reliable(env, table, ctl, 1199, 100000, 0), 1);
  EXPECT_EQ(branch_pc_is_reliable(env, table, ctl, 1200, 100000, 0), 0) << "200 iterations later";
  ctl->node_id = 8;
  EXPECT_EQ(branch_pc_is_reliable(env, table, ctl, 1100, 100000, 0), 0) << "another node";
  // The override lowers only the dynamic threshold.
  ctl->node_id = 7;
  ASSERT_EQ(ZRVsetlongparam(env, 2117, 3), 0);
  EXPECT_EQ(branch_pc_is_reliable(env, table, ctl, 1100, 100000, 0), 0);
}

TEST_F(ReliabilityTest, UnsolvedNodeScoresAreTheBasePartPlusTheFloor) {
  // A node LP without an optimal solution has zero dual parts: with the
  // pseudo-cost flag clear and a zero objective the scores are f 1e-4 and
  // (1 - f) 1e-4, plus 1e-4 on each side.
  int st = 0;
  ZRVLPptr fresh = ZRVcreateprob(env, &st, "unsolved");
  ASSERT_NE(fresh, nullptr);
  double zero[2] = {0, 0}, one[2] = {1, 1};
  ASSERT_EQ(ZRVnewcols(env, fresh, 2, zero, zero, one, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, fresh), 0);
  ctl->dual_valid = 0;
  std::vector<double> down = {0.0, -1.0}, up = {0.0, 3.0};
  int32_t list[2] = {0, 1};
  double frac[2] = {0.25, 0.5};
  EXPECT_EQ(branch_score_pseudo_reduced(env, fresh, solve, ctl, nullptr, 0, ctl->node_x, 2, list, frac, 0, down.data(),
                                        up.data()),
            0);
  EXPECT_NEAR(down[0], 0.25e-4 + 1e-4, 1e-15);
  EXPECT_NEAR(up[0], 0.75e-4 + 1e-4, 1e-15);
  EXPECT_EQ(down[1], -1.0) << "out of play stays out";
  EXPECT_EQ(up[1], 3.0);
  EXPECT_EQ(ctl->dual_valid, 0);
  ZRVfreeprob(env, &fresh);
}

TEST_F(ReliabilityTest, UnobservedSideReadsTheAverage) {
  observe(1, 0, 1);  // up gain 2 per unit on column 1
  EXPECT_DOUBLE_EQ(branch_pc_estimate_local(table, ctl, 0, -0.5), 0.5 * 1e-4);
  EXPECT_DOUBLE_EQ(branch_pc_estimate_local(table, ctl, 0, 0.5), 0.5 * 2.0) << "average of the up side";
  // A current node-local gain replaces the table's value; a void one (-1)
  // does not.
  ctl->node_id = 3;
  branch_pseudocost_update(env, table, ctl, 2, 10, 1, 3.0, -0.5, 0, 0);
  branch_pseudocost_update(env, table, ctl, 2, 10, 1, 1e37, 0.5, 0, 0);
  EXPECT_DOUBLE_EQ(branch_pc_estimate_local(table, ctl, 2, -1.0), 6.0);
  EXPECT_DOUBLE_EQ(branch_pc_estimate_local(table, ctl, 2, 1.0), 2.0);
}

}  // namespace

namespace {

// An indicator owner as the distance split sees it: column 2 controls one
// constraint, active only at 1, with average violation 0.2 there.
int controls_col2(const IndicatorData *, int32_t j) { return j == 2; }
double violation_at_one(const IndicatorData *, const double *x, int32_t j, double) { return x[j] == 1.0 ? 0.2 : -1.0; }

TEST(DistanceSplit, IndicatorViolationLengthensOnlyTheActiveSide) {
  const BranchExtHooks saved = branch_ext_hooks;
  branch_ext_hooks.ind_controls = controls_col2;
  branch_ext_hooks.ind_avg_violation = violation_at_one;
  int dummy = 0;
  const IndicatorData *ind = reinterpret_cast<const IndicatorData *>(&dummy);
  double x[3] = {1.25, 4.0, 0.3};
  double down = 0, up = 0, f = 0;
  branch_distance_split(1e-5, 1e-6, ind, x, 2, &down, &up, &f, nullptr);
  EXPECT_DOUBLE_EQ(f, 0.3);
  EXPECT_DOUBLE_EQ(down, 0.3);
  EXPECT_DOUBLE_EQ(up, 0.7 + 0.2);
  EXPECT_EQ(x[2], 0.3) << "the value is restored";
  // A column without indicator constraints, and just below an integer.
  x[1] = 3.999999;
  branch_distance_split(1e-5, 1e-6, ind, x, 1, &down, &up, &f, nullptr);
  EXPECT_NEAR(f, -1e-6, 1e-12);
  EXPECT_EQ(down, 0.0);
  EXPECT_NEAR(up, 1.000001, 1e-12);
  branch_ext_hooks = saved;
}

}  // namespace
