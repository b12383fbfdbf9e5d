// The pseudo-cost rule with reliability strong branching at the roots of
// MIPLIB 3 models: what one pass records in the pseudo-cost table, checked
// against child LPs solved on their own, and how the reliability parameter
// bounds the trials; the same rules on a node with a quadratic objective.
#include "mip/branch/reliability_branching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/branch/branch_selection.h"
#include "mip/branch/child_records.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/strong_branching.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "node_fixture.h"
#include "qp/qpsplx.h"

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


// The rule on a node with a quadratic objective: columns x (I, [0, 5]),
// y ([0, 5]), u (I, [0, 1]), t ([0, 0.6]); minimise
//   x^2 - 4.8x + y^2 - 2.6y + u^2 - u + t^2 - t
// subject to x + y <= 10, u + t = 0.5. By hand the node is x = 2.4, y = 1.3,
// u = t = 0.25 with objective -7.825; the children of x (x <= 2, x >= 3) rise
// by 0.16 and 0.36, u = 0 (t = 0.5) by 0.125, and u = 1 is infeasible. The
// trials are the QP's: the pseudo-costs are these gains over the distances,
// with the root penalties (dynamic threshold) and without, in both senses.
class QpNodeReliability : public RootReliability {
 protected:
  void qp_root(int64_t reliability, int sense) {
    build({-4.8 * sense, -2.6 * sense, -1.0 * sense, -1.0 * sense}, {0, 0, 0, 0}, {5, 5, 1, 0.6}, "ICIC",
          {{'L', 10, {{0, 1}, {1, 1}}}, {'E', 0.5, {{2, 1}, {3, 1}}}}, sense);
    int beg[] = {0, 1, 2, 3}, cnt[] = {1, 1, 1, 1}, ind[] = {0, 1, 2, 3};
    double q[] = {2.0 * sense, 2.0 * sense, 2.0 * sense, 2.0 * sense};
    ASSERT_EQ(ZRVcopyquad(env, lp, beg, cnt, ind, q), 0);
    ASSERT_EQ(qp_simplex_driver(env, lp, nullptr, kQpMethodDual, 0), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    ASSERT_EQ(ZRVsetlongparam(env, 2117, reliability), 0);
    prepare_solved(2);
    if (HasFatalFailure()) return;
    ctl->strong_it_lim = 100000000;
    ctl->threads = 1;
    ctl->node_id = 0;
  }
};

TEST_F(QpNodeReliability, TrialsAreTheQpChildren) {
  for (int64_t reliability : {int64_t{-1}, int64_t{-2}}) {
    for (int sense : {1, -1}) {
      SCOPED_TRACE(std::to_string(reliability) + " sense " + std::to_string(sense));
      drop();
      qp_root(reliability, sense);
      if (HasFatalFailure()) return;
      EXPECT_NEAR(ctl->node_obj, -7.825, 1e-9);
      ASSERT_EQ(ctl->frac_count, 2);
      EXPECT_NEAR(x(0), 2.4, 1e-9);
      Pick p = pick(1000);
      ASSERT_EQ(p.status, 0) << "a quadratic node must be branched on, not refused";
      EXPECT_GT(solve->sb_iterations, 0);
      const PseudoCostTable *t = solve->pseudocosts;
      ASSERT_EQ(branch_pseudocost_count_down(t, 0), 1);
      ASSERT_EQ(branch_pseudocost_count_up(t, 0), 1);
      EXPECT_NEAR(branch_pseudocost_down_value(t, 0), 0.16 / 0.4, 1e-7);
      EXPECT_NEAR(branch_pseudocost_up_value(t, 0), 0.36 / 0.6, 1e-7);
      EXPECT_EQ(branch_pseudocost_count_down(t, 2), 1);
      EXPECT_NEAR(branch_pseudocost_down_value(t, 2), 0.125 / 0.25, 1e-7);
      EXPECT_EQ(branch_pseudocost_count_up(t, 2), 0) << "the infeasible side without incumbent stays void";
      // The infeasible side is cut off: u is fixed to 0 on the node, which
      // is then forced; no other bound moved.
      double lb[4], ub[4];
      ASSERT_EQ(ZRVgetlb(env, lp, lb, 0, 3), 0);
      ASSERT_EQ(ZRVgetub(env, lp, ub, 0, 3), 0);
      EXPECT_EQ(std::vector<double>(ub, ub + 4), std::vector<double>({5, 5, 0, 0.6}));
      EXPECT_EQ(std::vector<double>(lb, lb + 4), std::vector<double>(4, 0.0));
      EXPECT_EQ(p.forced, 1);
    }
  }
  // Full strong branching on the node: the trials find u = 1 infeasible (a
  // penalty would only bound its rise), so u is fixed to 0 and branched down.
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    drop();
    qp_root(-1, sense);
    if (HasFatalFailure()) return;
    Pick s;
    s.status = branch_select_strong(env, solve, lp, ctl, ctype.data(), nullptr, nullptr, &s.column, &s.direction,
                                    &s.down, &s.up, &s.score, &s.value, &s.forced, 1000);
    ASSERT_EQ(s.status, 0);
    EXPECT_GT(solve->sb_iterations, 0);
    EXPECT_EQ(s.column, 2);
    EXPECT_EQ(s.direction, 'D');
    double ub = -1;
    ASSERT_EQ(ZRVgetub(env, lp, &ub, 2, 2), 0);
    EXPECT_EQ(ub, 0.0);
  }
}


// The rules that read tableau penalties instead of trials on the same node:
// their candidate entries are columns there, and the QP node penalties of
// x (2.4, curvature 2, nothing blocking) are the exact rises 0.16 and 0.36.
TEST_F(QpNodeReliability, PenaltyEstimatesOfTheColumns) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    // Reliability with estimates in place of trials.
    drop();
    qp_root(-1, sense);
    if (HasFatalFailure()) return;
    ctl->strong_it_lim = 1;
    Pick p = pick(1000);
    ASSERT_EQ(p.status, 0);
    const PseudoCostTable *t = solve->pseudocosts;
    ASSERT_EQ(branch_pseudocost_count_down(t, 0), 1);
    EXPECT_NEAR(branch_pseudocost_down_value(t, 0), 0.16 / 0.4, 1e-7);
    EXPECT_NEAR(branch_pseudocost_up_value(t, 0), 0.36 / 0.6, 1e-7);
    // Strong branching by penalties: the estimates of the chosen column.
    drop();
    qp_root(-1, sense);
    if (HasFatalFailure()) return;
    ctl->strong_it_lim = 1;
    Pick s;
    s.status = branch_select_strong(env, solve, lp, ctl, ctype.data(), nullptr, nullptr, &s.column, &s.direction,
                                    &s.down, &s.up, &s.score, &s.value, &s.forced, 1000);
    ASSERT_EQ(s.status, 0);
    for (int k = 0; k < ctl->frac_count; ++k) {
      if (ctl->cand_list[k] != 0) continue;
      EXPECT_NEAR(ctl->down_est[k], 0.16, 1e-9);
      EXPECT_NEAR(ctl->up_est[k], 0.36, 1e-9);
    }
    EXPECT_EQ(s.column, 2);
    EXPECT_NEAR(s.down, 0.125, 1e-9);
    // The rule by most infeasibility: x (distance 0.4), its children's
    // records carry the penalties.
    drop();
    qp_root(-1, sense);
    if (HasFatalFailure()) return;
    ctl->var_sel = 1;
    BranchChildRecord *records = nullptr;
    int32_t record_count = 0, children = 0, forced = 0, priority = 0;
    double gain = 0, score = 0;
    ASSERT_EQ(mip_select_branch_var(env, solve, lp, mip, ctype.data(), nullptr, 0.0, nullptr, &gain, &priority, &score,
                                    &forced, 1, 0, 1000, &records, &record_count, &children),
              0);
    ASSERT_EQ(children, 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(records[i].column, 0);
      // The node's objective (in the minimising form) plus the rise.
      EXPECT_NEAR(records[i].estimate, -7.825 + (records[i].kind == 'D' ? 0.16 : 0.36), 1e-9) << records[i].kind;
    }
    branch_worker_array_free(&records, record_count, nullptr);
  }
}

}  // namespace
