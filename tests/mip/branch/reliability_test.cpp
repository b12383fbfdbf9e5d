// The pseudo-cost rule with reliability strong branching at the roots of
// MIPLIB 3 models: what one pass records in the pseudo-cost table, checked
// against child LPs solved on their own, and how the reliability parameter
// bounds the trials.
#include "mip/branch/reliability_branching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/branch/pseudo_costs.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "node_fixture.h"

namespace {

class RootReliability : public NodeFixture, public ::testing::WithParamInterface<const char *> {
 protected:
  struct Pick {
    int status = -1;
    int32_t column = -1, forced = -1;
    char direction = 0;
    double down = 0, up = 0, score = -1e75, value = 0;
  };
  // Loads the model's relaxation as a solved root node with rule 2.
  bool root(const char *name, int64_t reliability) {
    if (!load(name)) return false;
    EXPECT_EQ(ZRVsetlongparam(env, 2117, reliability), 0);
    prepare(2);
    ctl->strong_it_lim = 100000000;
    ctl->threads = 1;
    ctl->node_id = 0;
    int st = 0;
    solve->rtbound = mipdata_rtbound_create(env, ZRVgetnumrows(env, lp), ZRVgetnumcols(env, lp), &st);
    EXPECT_EQ(st, 0);
    return true;
  }
  Pick pick(int64_t stamp) {
    Pick p;
    int32_t prio = -2100000000;
    p.status = branch_select_pseudocost(env, solve, lp, ctl, ctype.data(), nullptr, nullptr, &p.column, &p.direction,
                                        &p.down, &p.up, &p.score, &p.value, &p.forced, 1, stamp, &prio);
    return p;
  }
};

TEST_P(RootReliability, OnePassRecordsTheGainsOfSeparateChildLps) {
  if (!root(GetParam(), -1)) GTEST_SKIP() << test_data_missing(std::string("miplib3/") + GetParam() + ".mps.gz");
  const int n = ZRVgetnumcols(env, lp);
  // The node before the pass: its LP, solution and objective.
  int st = 0;
  ZRVLPptr base = ZRVcloneprob(env, lp, &st);
  ASSERT_NE(base, nullptr);
  const std::vector<double> x0(ctl->node_x, ctl->node_x + n);
  const double z = ctl->node_obj;
  const double K = incumbent_get_cutoff(env, solve->incumbent);
  const double H = std::max(K - z, 0.0);
  ASSERT_GT(ctl->frac_count, 0);

  Pick p = pick(1000);
  ASSERT_EQ(p.status, 0);
  EXPECT_GT(solve->sb_iterations, 0);
  EXPECT_EQ(ctl->sb_stamp, 1000);

  const PseudoCostTable *t = solve->pseudocosts;
  ZRVLPptr keep = lp;
  lp = base;  // child objectives from the node as it was
  int tried = 0;
  for (int j = 0; j < n; ++j) {
    if (ctl->local_pc_node[j] != ctl->node_id) continue;
    ++tried;
    const double f = x0[j] - std::floor(x0[j] + ctl->epint);
    const struct {
      char kind;
      double bound, distance;
      int64_t count;
      double value;
    } sides[2] = {
        {'U', std::floor(x0[j]), f, branch_pseudocost_count_down(t, j), branch_pseudocost_down_value(t, j)},
        {'L', std::floor(x0[j]) + 1, 1 - f, branch_pseudocost_count_up(t, j), branch_pseudocost_up_value(t, j)}};
    for (const auto &s : sides) {
      EXPECT_LE(s.count, 1) << "column " << j;
      if (s.count == 0) continue;  // untried, or void
      const double child = child_objective(j, s.kind, s.bound);
      ASSERT_LT(child, 1e75) << "an infeasible side without incumbent stays void (column " << j << ")";
      const double gain = std::min(std::max(child - z, 0.0), H);
      const double expected = std::max(1e-4, gain / s.distance);
      EXPECT_NEAR(s.value, expected, 1e-6 * std::max(1.0, expected)) << "column " << j << " side " << s.kind;
    }
    // Infeasible children without an incumbent never count; a binary column's
    // child objectives above the node's feed its root bound (the record keeps
    // one bound per column: the larger).
    double top = -1e75;
    for (const auto &s : sides) {
      const double child = child_objective(j, s.kind, s.bound);
      if (child >= 1e75) EXPECT_EQ(s.count, 0) << "column " << j;
      if (s.count == 1 && child > z + 1e-6) top = std::max(top, child);
    }
    if (ctype[j] == 'B' && top > -1e75) {
      const double kept =
          std::max(mipdata_rtbound_get(solve->rtbound, j, 0), mipdata_rtbound_get(solve->rtbound, j, 1));
      EXPECT_GE(kept, top - 1e-6 * std::max(1.0, std::fabs(top))) << "column " << j;
    }
  }
  lp = keep;
  ZRVfreeprob(env, &base);
  EXPECT_GT(tried, 0);
  EXPECT_LE(tried, 100);

  // The same stamp: no second pass.
  const int64_t total = solve->sb_iterations;
  Pick again = pick(1000);
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(solve->sb_iterations, total);
}

INSTANTIATE_TEST_SUITE_P(Miplib, RootReliability, ::testing::Values("p0201", "lseu", "misc03"));

class ReliabilitySetting : public RootReliability {};

TEST_F(ReliabilitySetting, ZeroMakesEveryColumnReliable) {
  if (!root("p0201", 0)) GTEST_SKIP() << test_data_missing("miplib3/p0201.mps.gz");
  Pick p = pick(1000);
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(solve->sb_iterations, 0);
  for (int j = 0; j < ZRVgetnumcols(env, lp); ++j) {
    EXPECT_EQ(branch_pseudocost_count_down(solve->pseudocosts, j), 0);
    EXPECT_EQ(branch_pseudocost_count_up(solve->pseudocosts, j), 0);
  }
  EXPECT_GE(p.column, 0) << "the rule still ranks by pseudo-costs";
  // A score to beat above every product score: no choice.
  Pick none;
  none.score = 1e70;
  int32_t prio = -2100000000;
  none.status =
      branch_select_pseudocost(env, solve, lp, ctl, ctype.data(), nullptr, nullptr, &none.column, &none.direction,
                               &none.down, &none.up, &none.score, &none.value, &none.forced, 1, 2000, &prio);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.column, -1);
  EXPECT_EQ(none.score, 1e70);
}

TEST_F(ReliabilitySetting, ThreeTriesUntilThreeObservationsASide) {
  if (!root("lseu", 3)) GTEST_SKIP() << test_data_missing("miplib3/lseu.mps.gz");
  const int n = ZRVgetnumcols(env, lp);
  const PseudoCostTable *t = solve->pseudocosts;
  // A column is tried again while one of its sides has fewer than three
  // observations (a void side keeps it unreliable); once both sides have
  // three it is never tried again.
  std::vector<int64_t> down(n, 0), up(n, 0);
  int64_t most = 0;
  for (int pass = 1; pass <= 4; ++pass) {
    Pick p = pick(1000 * pass);
    ASSERT_EQ(p.status, 0);
    refresh();
    for (int j = 0; j < n; ++j) {
      const int64_t d = branch_pseudocost_count_down(t, j), u = branch_pseudocost_count_up(t, j);
      EXPECT_LE(d - down[j], 1) << "pass " << pass << " column " << j;
      EXPECT_LE(u - up[j], 1) << "pass " << pass << " column " << j;
      if (down[j] >= 3 && up[j] >= 3) {
        EXPECT_EQ(d, down[j]) << "reliable column tried again: pass " << pass << " column " << j;
        EXPECT_EQ(u, up[j]) << "reliable column tried again: pass " << pass << " column " << j;
      }
      down[j] = d;
      up[j] = u;
      most = std::max(most, std::min(d, u));
    }
  }
  EXPECT_EQ(most, 3) << "some column reached three observations on both sides";
}

TEST_F(ReliabilitySetting, DynamicThresholdRunsWithRootPenalties) {
  if (!root("misc03", -2)) GTEST_SKIP() << test_data_missing("miplib3/misc03.mps.gz");
  Pick p = pick(1000);
  ASSERT_EQ(p.status, 0);
  EXPECT_GT(solve->sb_iterations, 0);
  EXPECT_TRUE(p.column >= 0 && (p.direction == 'U' || p.direction == 'D'));
}

}  // namespace
