// Cut selection over a plain table of cuts: which cuts stay and which are
// discarded under the node settings, the budgets, the parallelism test and
// the neutral settings.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include "alloc_failure.h"
#include "mip/lp/cut_selection.h"

namespace {

struct TableCut {
  char sense;
  double rhs;
  std::vector<int32_t> idx;
  std::vector<double> val;
  int32_t type = 0;
  bool live = true;
};

// A table of cuts; discarding marks a cut dead and records its slot.
struct Table {
  std::vector<TableCut> cuts;
  std::vector<int32_t> discarded;
  int fail_discard = 0;  // status of every discard when nonzero

  CutSource source() {
    return {this, static_cast<int32_t>(cuts.size()), view, discard};
  }
  static int view(void *ctx, int32_t s, CutView *v) {
    TableCut &c = static_cast<Table *>(ctx)->cuts[s];
    if (!c.live) return 0;
    *v = {static_cast<int32_t>(c.idx.size()), c.sense, c.type, c.rhs, c.idx.data(), c.val.data()};
    return 1;
  }
  static int discard(void *ctx, int32_t s) {
    auto *t = static_cast<Table *>(ctx);
    if (t->fail_discard) return t->fail_discard;
    t->cuts[s].live = false;
    t->discarded.push_back(s);
    return 0;
  }
  std::set<int32_t> live() const {
    std::set<int32_t> out;
    for (size_t s = 0; s < cuts.size(); ++s)
      if (cuts[s].live) out.insert(static_cast<int32_t>(s));
    return out;
  }
};

// The node cut loop's filter over columns in [0, 1].
struct Point {
  std::vector<double> x, l, u;
  explicit Point(int n, double value = 0.5) : x(n, value), l(n, 0.0), u(n, 1.0) {}
  CutSelectSettings node(int64_t budget = 100, int64_t nnz = 1000) const {
    return {x.data(), nullptr, l.data(), u.data(), nullptr, 0.005, 0.01, -1e75, 0.5, static_cast<int32_t>(x.size()),
            budget, budget, nnz, kSupportUnlimited};
  }
};

int run(Table &t, const CutSelectSettings &s) {
  const CutSource src = t.source();
  return cut_select(nullptr, &src, &s, nullptr);
}

TableCut single(int32_t j, double violation) { return {'L', 0.5 - violation, {j}, {1.0}}; }

TEST(CutSelect, FilterAndParallelism) {
  // Columns 0 and 1 sit at their lower bounds: the single-column cuts there
  // count no coefficient and score ten times their violation.
  Point p(130);
  p.x[0] = p.x[1] = 0.0;
  Table t;
  t.cuts = {
      {'L', -0.004, {0}, {1.0}},                    // 0: below 0.005 relative violation
      {'L', -0.006, {1}, {1.0}},                    // 1: violated enough, score 0.06
      {'L', 0.5, {2, 3}, {1.0, 1.0}},               // 2: violated by 0.5 on columns 2, 3
      {'L', 0.6, {2, 3}, {1.0, 1.0}},               // 3: parallel to 2, weaker: dropped
      {'L', 0.6, {66, 67}, {1.0, 1.0}},             // 4: same bits as 2 (66, 67), no common column
      {'L', 0.6, {100, 101}, {1.0, 1.0}},           // 5: disjoint bits, kept
      {'L', 0.9, {3, 4}, {-1.0, 1.0}},              // 6: satisfied: score < 0.01
      {'L', 10.0, {5}, {1.0}, 15},                  // 7: user cut, never violated: kept
  };
  const CutSelectSettings s = p.node();
  ASSERT_EQ(run(t, s), 0);
  EXPECT_EQ(t.live(), (std::set<int32_t>{1, 2, 4, 5, 7}));
}

TEST(CutSelect, ParallelismReadsCoefficientSignsAndSenses) {
  // Every column at 0.5; cut 0 (x2 + x3 <= 0.5) scores best and is kept
  // first. Against it a candidate's overlap counts +1 per common column of
  // equal sign, -1 of opposite sign, negated for the other sense.
  Point p(8);
  Table t;
  t.cuts = {
      {'L', 0.5, {2, 3}, {1.0, 1.0}},     // 0: kept first
      {'L', -0.2, {2, 3}, {1.0, -1.0}},   // 1: overlap 0 with 0 and with 3: kept
      {'G', -0.6, {2, 3}, {-1.0, -1.0}},  // 2: same half-space as 0, overlap 2: dropped
      {'L', -1.2, {2, 3}, {-1.0, -1.0}},  // 3: opposite of 0, overlap -2: kept
  };
  ASSERT_EQ(run(t, p.node()), 0);
  EXPECT_EQ(t.live(), (std::set<int32_t>{0, 1, 3}));
}

TEST(CutSelect, BudgetsKeepTheBestAndUserCutsAreExtra) {
  Point p(10);
  Table t;
  for (int j = 0; j < 6; ++j) t.cuts.push_back(single(j, 0.01 * (j + 1)));
  t.cuts.push_back({'L', 10.0, {9}, {1.0}, 15});
  CutSelectSettings s = p.node(2);
  ASSERT_EQ(run(t, s), 0);
  EXPECT_EQ(t.live(), (std::set<int32_t>{4, 5, 6}));

  // The non-zero budget: two-column cuts on disjoint columns, three non-zeros
  // allowed, the second kept cut reaches the budget and ends the choice.
  Table n;
  n.cuts = {{'L', 0.5, {0, 1}, {1.0, 1.0}}, {'L', 0.4, {2, 3}, {1.0, 1.0}}, {'L', 0.3, {4, 5}, {1.0, 1.0}}};
  s = p.node(10, 3);
  ASSERT_EQ(run(n, s), 0);
  EXPECT_EQ(n.live(), (std::set<int32_t>{1, 2}));
}

// Budgets without a limit (the largest counts) stay without one when user
// cuts add to them: the user cut and the violated cut are both kept.
TEST(CutSelect, UnlimitedBudgetsTakeUserCuts) {
  Point p(10);
  Table t;
  t.cuts = {single(0, 0.2), {'L', 10.0, {9}, {1.0}, 15}};
  const int64_t most = std::numeric_limits<int64_t>::max();
  CutSelectSettings s = p.node(most, most);
  ASSERT_EQ(run(t, s), 0);
  EXPECT_EQ(t.live(), (std::set<int32_t>{0, 1}));
}

TEST(CutSelect, NeutralSettingsLeaveEverything) {
  Point p(4);
  Table t;
  t.cuts = {single(0, -0.3), single(0, 0.2), {'L', 0.5, {0}, {1.0}}};
  t.cuts[1].live = false;
  const CutSelectSettings s{p.x.data(), nullptr, p.l.data(), p.u.data(), nullptr, 0, 0, -1e75, 0, 4, 2, 2, 2,
                            kSupportUnlimited};
  const int64_t allocations = allocations_made([&] { EXPECT_EQ(run(t, s), 0); });
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(t.discarded.empty());
}

TEST(CutSelect, ManyCandidatesAreCutBackToTenThousand) {
  Point p(12000, 1.0);
  Table t;
  // Cut j: x_j <= 1 - v_j on its own column, violation growing with j; the
  // 2000 of lowest score (slots 0..1999) go before the greedy passes.
  for (int j = 0; j < 12000; ++j) t.cuts.push_back({'L', 1.0 - 0.02 - 1e-5 * j, {j}, {1.0}});
  CutSelectSettings s = p.node(12000, 1 << 20);
  s.parallelism = 0.1;
  ASSERT_EQ(run(t, s), 0);
  const std::set<int32_t> live = t.live();
  EXPECT_EQ(live.size(), 10000u);
  EXPECT_EQ(*live.begin(), 2000);
}

TEST(CutSelect, IncumbentPenaltyAndFailures) {
  // Score 0.05 each; the incumbent satisfies the first by more than 1e-6
  // (a tenth: below 0.01) and lies on the second.
  Point p(2);
  const std::vector<double> y = {0.0, 0.45};
  Table t;
  t.cuts = {single(0, 0.05), single(1, 0.05)};
  CutSelectSettings s = p.node();
  ASSERT_EQ(run(t, s), 0);
  EXPECT_EQ(t.live().size(), 2u);
  s.y = y.data();
  ASSERT_EQ(run(t, s), 0);
  EXPECT_EQ(t.live(), (std::set<int32_t>{1}));

  // A discard that fails ends the call with its status.
  Table f;
  f.cuts = {single(0, 0.001), single(1, 0.3)};
  f.fail_discard = 1001;
  s = p.node();
  EXPECT_EQ(run(f, s), 1001);
  // Work arrays that cannot be had: 1001, nothing discarded.
  for (int nth = 1; nth <= 7; ++nth) {
    Table m;
    m.cuts = {single(0, 0.3), {'L', 0.5, {0, 1}, {1.0, 1.0}}};
    FailAllocation fail(nth);
    const int st = run(m, s);
    if (!fail.fired()) break;
    EXPECT_EQ(st, 1001) << nth;
    EXPECT_EQ(m.live().size(), 2u) << nth;
  }
}

}  // namespace
