// Branching-variable selection: the infeasibility rules, the priority
// filter, the magnitude error, the estimate gain, the direction rules that
// look at the node's bound changes, the tableau-row disjunction whose two
// children must keep every integer point of the node, and the images of the
// branching column bounded in its down child.
#include "mip/branch/candidate_scores.h"
#include "mip/branch/branch_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/branch/child_records.h"
#include "mip/lp/cut_pool.h"
#include "node_fixture.h"
#include "mip/symmetry/pattern_install.h"

namespace {

class SelectTest : public NodeFixture {
 protected:
  BranchChildRecord *records = nullptr;
  int32_t record_count = 0;
  void TearDown() override {
    branch_worker_array_free(&records, record_count, nullptr);
    NodeFixture::TearDown();
  }
  // Integer columns held at the given values by equality rows, plus a
  // continuous column so that the rows are not all bounds.
  void fixed_values(const std::vector<double> &values, char type = 'I') {
    const int n = static_cast<int>(values.size());
    std::vector<Row> rows;
    for (int j = 0; j < n; ++j) rows.push_back({'E', values[j], {{j, 1.0}, {n, 1.0}}});
    std::vector<double> obj(n + 1, 0.0), lb(n + 1, 0.0), ub(n + 1, 4e9);
    obj[n] = 1.0;
    build(obj, lb, ub, std::string(n, type) + "C", rows);
  }
  struct Result {
    int status;
    int32_t children = -1;
    double gain = 0, score = 0;
    int32_t forced = -1, priority = 0;
  };
  Result select(int64_t stamp = 0, double rate = 0.0) {
    Result r;
    r.priority = 0;
    r.status = mip_select_branch_var(env, solve, lp, mip, ctype.data(), nullptr, rate, nullptr, &r.gain, &r.priority,
                                     &r.score, &r.forced, 0, 3, stamp, &records, &record_count, &r.children);
    return r;
  }
  int32_t listed_column(int k) const {
    return lp->solution && lp->solution->head ? lp->solution->head[ctl->cand_list[k]] : ctl->cand_list[k];
  }
};

TEST_F(SelectTest, MaximumInfeasibilityTakesTheFirstOfEqualScores) {
  fixed_values({2.25, 3.75});
  prepare(1);
  ASSERT_EQ(ctl->frac_count, 2);
  const int32_t first = listed_column(0);
  Result r = select();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.children, 2);
  EXPECT_DOUBLE_EQ(r.score, 0.25);
  ASSERT_EQ(record_count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(records[i].column, first);
    EXPECT_DOUBLE_EQ(records[i].value, x(first));
    EXPECT_EQ(records[i].set_index, -1);
  }
  const BranchChildRecord &down = records[0].kind == 'D' ? records[0] : records[1];
  const BranchChildRecord &up = records[0].kind == 'D' ? records[1] : records[0];
  EXPECT_EQ(down.kind, 'D');
  EXPECT_EQ(up.kind, 'U');
  EXPECT_LT(down.seq, up.seq) << "the down child takes the first sequence number";
}

TEST_F(SelectTest, MinimumInfeasibilitySkipsNearIntegralValuesUntilNothingElseIsLeft) {
  struct Case {
    std::vector<double> values;
    double chosen;
  } cases[] = {{{1.005, 2.4}, 2.4}, {{1.005, 2.0}, 1.005}};
  for (const Case &c : cases) {
    drop();
    fixed_values(c.values);
    prepare(-1);
    ctl->branch_dir = 0;
    Result r = select();
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.children, 2);
    EXPECT_NEAR(records[0].value, c.chosen, 1e-9);
  }
}

TEST_F(SelectTest, ValueBeyondTheIntegerLimitIsReportedAndMakesNoChildren) {
  fixed_values({2100000000.5});
  prepare(1);
  Result r = select();
  EXPECT_EQ(r.status, -3018);
  EXPECT_EQ(r.children, -1) << "child count untouched";
  EXPECT_EQ(record_count, 0);
  EXPECT_NE(errors.find("3018"), std::string::npos);
  EXPECT_NE(errors.find("Magnitude of variable"), std::string::npos);
  EXPECT_NE(errors.find("2100000000"), std::string::npos);
}

TEST_F(SelectTest, EstimateGainOfTheInfeasibilityRulesIsSumTimesRate) {
  fixed_values({2.25, 3.75});
  prepare(1);
  ctl->infeas_sum = 2.5;
  Result r = select(0, 0.4);
  ASSERT_EQ(r.status, 0);
  EXPECT_DOUBLE_EQ(r.gain, 1.0);
}

TEST_F(SelectTest, GeneralIntegerTurnsTowardItsOnlyNodeBoundChange) {
  // At 3.75 with no pseudo-cost difference the rule goes up first; a lower
  // bound change of the column alone in the node's list turns it down, and a
  // pair of changes leaves it.
  struct Case {
    const char *changes;
    char first;
  } cases[] = {{"", 'U'}, {"L", 'D'}, {"LU", 'U'}};
  for (const Case &c : cases) {
    drop();
    fixed_values({3.75});
    prepare(-1);
    ctl->branch_dir = 0;
    mipdata_bdlist_clear(ctl->node_changes);
    for (const char *k = c.changes; *k; ++k)
      ASSERT_EQ(mipdata_bdlist_add(ctl->node_changes, 0, *k, 'I', nullptr, *k == 'L' ? 0.0 : 10.0), 0);
    ctl->node_id = 5;  // not the root: the list is not applied
    Result r = select();
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.children, 2);
    EXPECT_EQ(records[0].kind, c.first) << "changes '" << c.changes << "'";
  }
}

TEST_F(SelectTest, BranchingDirectionSettingDecidesTheFirstChild) {
  fixed_values({3.25});
  prepare(1);
  for (int dir : {1, -1}) {
    ctl->branch_dir = dir;
    Result r = select();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(records[0].kind, dir == 1 ? 'U' : 'D');
  }
}

TEST_F(SelectTest, StrongBranchingOnAnUnchangedLpUsesThePseudoCostRule) {
  // Rule 3 at the stamp of the last strong-branching pass runs rule 2 (here
  // with every column reliable, so no trial): its estimate gain is the sum of
  // the smaller scores plus (|z| + 1) 1e-6 per candidate, not sum times rate.
  fixed_values({2.25, 3.75});
  prepare(3);
  ASSERT_EQ(ZRVsetlongparam(env, 2117, 0), 0);
  ctl->sb_stamp = 77;
  Result r = select(77, 0.0);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.children, 2);
  EXPECT_GT(r.gain, 0.0);
  EXPECT_EQ(ctl->var_sel, 3) << "the setting is the run's again";
  EXPECT_EQ(solve->sb_iterations, 0);
  // Another stamp: strong branching itself, whose gain is the sum times the
  // rate.
  Result strong = select(78, 0.0);
  ASSERT_EQ(strong.status, 0);
  EXPECT_EQ(strong.gain, 0.0);
}

TEST_F(SelectTest, IndicatorDataWithoutItsOwnerIsRefused) {
  fixed_values({2.25});
  prepare(1);
  int dummy = 0;
  Result r;
  // The owner's entries as before the library installed them.
  const BranchExtHooks installed = branch_ext_hooks;
  branch_ext_hooks.ind_branch_penalties = nullptr;
  branch_ext_hooks.ind_avg_violation = nullptr;
  branch_ext_hooks.ind_controls = nullptr;
  branch_ext_hooks.ind_branch_estimate = nullptr;
  r.status = mip_select_branch_var(env, solve, lp, mip, ctype.data(), nullptr, 0.0,
                                   reinterpret_cast<const IndicatorData *>(&dummy), &r.gain, &r.priority, &r.score,
                                   &r.forced, 0, 3, 0, &records, &record_count, &r.children);
  branch_ext_hooks = installed;
  EXPECT_EQ(r.status, ZRVERR_UNSUPPORTED);
  EXPECT_EQ(r.children, -1);
}

TEST(PriorityFilter, KeepsTheHighestPriorityGroup) {
  // No LP solution: list entries are columns. Columns 0-2 are column
  // candidates, 3-4 indicator candidates.
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "p");
  double zero[5] = {}, one[5] = {1, 1, 1, 1, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, 5, zero, zero, one, nullptr, nullptr), 0);
  int dummy = 0;
  const IndicatorData *ind = reinterpret_cast<const IndicatorData *>(&dummy);
  struct Case {
    const char *name;
    std::vector<int32_t> prio;
    int32_t C, E;
    std::vector<int32_t> kept;
    int32_t keptC, keptE, m;
  } cases[] = {
      {"indicator priority higher", {5, 5, 5, 7, 7}, 3, 2, {3, 4}, 0, 2, 7},
      {"equal best priorities: columns win", {7, 1, 7, 7, 1}, 3, 2, {0, 2}, 2, 0, 7},
      {"columns only, best kept in order", {1, 4, 4, 0, 0}, 3, 0, {1, 2}, 2, 0, 4},
      {"no columns: indicators win", {0, 0, 0, 2, 3}, 0, 2, {4}, 0, 1, 3},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> list = {0, 1, 2, 3, 4};
    if (c.C == 0) list = {3, 4};
    std::vector<double> frac(list.size(), 0.5), down(list.size(), 0.0), up(list.size(), 0.0);
    for (size_t k = 0; k < list.size(); ++k) down[k] = list[k];
    int32_t C = c.C, E = c.E, m = 0;
    branch_priority_filter(lp, ind, &E, c.prio.data(), list.data(), frac.data(), down.data(), up.data(), &C, &m,
                           nullptr);
    EXPECT_EQ(C, c.keptC) << c.name;
    EXPECT_EQ(E, c.keptE) << c.name;
    EXPECT_EQ(m, c.m) << c.name;
    for (size_t k = 0; k < c.kept.size(); ++k) {
      EXPECT_EQ(list[k], c.kept[k]) << c.name;
      EXPECT_EQ(down[k], c.kept[k]) << c.name << ": scores move with the list";
    }
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

// A tableau-row disjunction on a small integer box: both children are cut
// children, a x <= r and a x >= r + 1, so every integer point of the node
// satisfies one of them.
TEST_F(SelectTest, DisjunctionChildrenKeepEveryIntegerPoint) {
  std::mt19937 gen(52);
  std::uniform_int_distribution<int> coef(1, 5), cost(1, 6);
  int built = 0;
  for (int trial = 0; trial < 40 && built < 3; ++trial) {
    drop();
    branch_worker_array_free(&records, record_count, nullptr);
    record_count = 0;
    const int n = 3;
    std::vector<Row> rows;
    for (int i = 0; i < 2; ++i) {
      Row r{'L', 0.0, {}};
      for (int j = 0; j < n; ++j) r.terms.push_back({j, double(coef(gen))}), r.rhs += 1.7;
      rows.push_back(r);
    }
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 3.0);
    for (double &o : obj) o = -cost(gen);
    build(obj, lb, ub, "III", rows);
    ASSERT_EQ(ZRVsetlongparam(env, 2086, -1), 0);
    prepare(1);
    if (ctl->frac_count == 0) continue;
    Result r = select();
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.children, 2);
    if (records[0].kind != 'C') continue;
    ++built;
    ASSERT_EQ(records[1].kind, 'C') << "both sides are cut children";
    struct Side {
      std::vector<int32_t> ind;
      std::vector<double> val;
      double rhs;
    } side[2];
    for (int s = 0; s < 2; ++s) {
      ASSERT_NE(records[s].cuts, nullptr);
      ASSERT_EQ(cutpool_live_count(records[s].cuts), 1);
      side[s].ind.resize(n + 1);
      side[s].val.resize(n + 1);
      int32_t type = 0, tag = 0, nnz = 0;
      char sense = 0;
      ASSERT_EQ(cutpool_read_cut(env, records[s].cuts, 0, &type, &tag, &nnz, &side[s].rhs, &sense, side[s].ind.data(),
                                 side[s].val.data()),
                0);
      EXPECT_EQ(sense, 'L');
      side[s].ind.resize(nnz);
      side[s].val.resize(nnz);
      EXPECT_EQ(mipdata_bdlist_count(records[s].changes), 0) << "no column is fixed in a child";
    }
    // Every integer point of the box that satisfies the rows lies in a child.
    int points = 0;
    for (int a = 0; a <= 3; ++a)
      for (int b = 0; b <= 3; ++b)
        for (int c = 0; c <= 3; ++c) {
          const double pt[3] = {double(a), double(b), double(c)};
          bool feasible = true;
          for (const Row &row : rows) {
            double act = 0;
            for (auto [j, v] : row.terms) act += v * pt[j];
            feasible = feasible && act <= row.rhs + 1e-9;
          }
          if (!feasible) continue;
          ++points;
          bool inside = false;
          for (int s = 0; s < 2; ++s) {
            double act = 0;
            for (size_t k = 0; k < side[s].ind.size(); ++k) act += side[s].val[k] * pt[side[s].ind[k]];
            inside = inside || act <= side[s].rhs + 1e-9;
          }
          EXPECT_TRUE(inside) << "point (" << a << "," << b << "," << c << ") lost";
        }
    EXPECT_GT(points, 0);
  }
  EXPECT_GT(built, 0) << "no model of the family gave a disjunction";
}

// Orbit fixing in the down child: columns 0..2 held at 2.5 (x1 at most) and
// 3..5 at 1,
// with the pattern of three blocks {x0, x3} | {x1, x4} | {x2, x5}. The
// first candidate x0 branches; in its down child its images x1 and x2 get
// the upper bound floor(2.5) = 2, but only from blocks that agree with x0's
// on the node's lower and upper bounds at every position; an image's own
// smaller upper bound leaves the bound of the others alone.
TEST_F(SelectTest, DownChildBoundsTheImagesOfTheBranchingColumn) {
  struct Case {
    const char *what;
    int col;
    char bound;
    double value;
    double x1;  // x1's value (2.5 unless it sits at its upper bound)
    int32_t mode;
    std::vector<std::pair<int, double>> listed;  // column, upper bound in the down child
  } cases[] = {
      {"both images", -1, 'L', 0, 2.5, 0, {{1, 2}, {2, 2}}},
      {"x5's lower bound puts x2's block apart", 5, 'L', 1, 2.5, 0, {{1, 2}}},
      {"x1's smaller upper bound puts its block apart", 1, 'U', 1, 1, 0, {{2, 2}}},
      {"block fixing mode: no orbit fixing", -1, 'L', 0, 2.5, 5, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    drop();
    fixed_values({2.5, c.x1, 2.5, 1, 1, 1});
    if (c.col >= 0) {
      int col = c.col;
      char bound = c.bound;
      double value = c.value;
      ASSERT_EQ(ZRVchgbds(env, lp, 1, &col, &bound, &value), 0);
    }
    prepare(1);
    ASSERT_EQ(install_patterns(env, owner, {{3, 2, {0, 3, 1, 4, 2, 5}}}), 0);
    ctl->symmetry_mode = c.mode;
    Result r = select();
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.children, 2);
    const BranchChildRecord &down = records[0].kind == 'D' ? records[0] : records[1];
    const BranchChildRecord &up = records[0].kind == 'D' ? records[1] : records[0];
    ASSERT_EQ(down.kind, 'D');
    EXPECT_EQ(down.column, 0);
    EXPECT_EQ(mipdata_bdlist_count(up.changes), 0);
    ASSERT_EQ(mipdata_bdlist_count(down.changes), static_cast<int32_t>(c.listed.size()));
    for (size_t k = 0; k < c.listed.size(); ++k) {
      EXPECT_EQ(down.changes->indices[k], c.listed[k].first);
      EXPECT_EQ(down.changes->types[k], 'U');
      EXPECT_EQ(down.changes->values[k], c.listed[k].second);
    }
  }
}

}  // namespace
