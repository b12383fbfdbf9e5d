// Clauses learned from infeasible and cut-off node LPs, checked against
// brute force on random small MIPs (every clause and every global bound
// change holds at every feasible integer point within the cutoff), and the
// analysis' edge cases on hand-made models.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../../alloc_failure.h"
#include "conflict_fixture.h"
#include "mip/conflict/clause_analysis.h"
#include "mip/lp/node_local_lists.h"
#include "small_mip.h"

namespace {

using conftest::Clause;
using nodelp::kTol;
using nodelp::Row;
using nodelp::SmallMip;

class ClauseTest : public nodelp::NodeLpTest {
 protected:
  ConflictPool *pool = nullptr;
  ConflictStore *store = nullptr;
  ClauseAnalysisSettings settings{2, 0, 1e-6};

  void TearDown() override {
    conflict_store_free(&store);
    conflict_pool_free(&pool);
    NodeLpTest::TearDown();
  }
  void build_with_pool(const SmallMip &p) {
    build(p);
    if (HasFatalFailure()) return;
    fresh_pool(p.n);
  }
  // An empty pool over n columns with a store watching it.
  void fresh_pool(int32_t n) {
    conflict_store_free(&store);
    conflict_pool_free(&pool);
    ASSERT_EQ(conflict_pool_create(env, &pool, n), 0);
    ASSERT_EQ(conflict_store_create(&store, n, 1, 0, nullptr), 0);
  }
  int analyse() { return conflict_from_node_lp(env, lp, node, solve, control, pool, store, &settings); }
  // Every point of `points` lies within the global bounds and satisfies
  // every clause of the pool.
  void expect_valid(const std::vector<std::vector<double>> &points, int n, const char *what) {
    for (const auto &x : points) {
      for (int j = 0; j < n; ++j) {
        ASSERT_GE(x[j], solve->glob_lb[j] - kTol) << what << " column " << j;
        ASSERT_LE(x[j], solve->glob_ub[j] + kTol) << what << " column " << j;
      }
      for (int32_t c = 0; c < pool->conflict_count; ++c)
        ASSERT_TRUE(conftest::satisfies(conftest::clause_of(pool, c), x)) << what << " clause " << c;
    }
  }
};

// Random boxes, some infeasible, others cut off by the objective limit:
// nothing learned ever removes a feasible point within the cutoff, and the
// draw reaches every outcome (stored clauses, one-literal bounds, crossing
// column 0 on models without a good point).
TEST_F(ClauseTest, RandomBoxesKeepEveryFeasiblePoint) {
  int clauses = 0, single = 0, crossed = 0, from_cutoff = 0, analysed = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    TearDown();
    SetUp();
    SmallMip p(seed);
    build_with_pool(p);
    if (HasFatalFailure()) return;
    settings.probe = seed % 3 == 0 ? -1 : 0;
    const int n = p.n;
    std::mt19937 g(seed * 104729u);
    const std::vector<std::vector<double>> good = apply_cutoff(p, seed % 2 == 0);
    for (int trial = 0; trial < 16; ++trial) {
      if (solve->glob_lb[0] > solve->glob_ub[0]) break;  // known infeasible
      std::vector<double> lo, up;
      random_box(g, n, lo, up);
      set_box(lo, up);
      ASSERT_EQ(ZRVdualopt(env, node), 0);
      const int stat = ZRVgetstat(env, node);
      if (stat != ZRV_STAT_INFEASIBLE && stat != ZRV_STAT_OBJECTIVE_LIMIT) continue;
      ++analysed;
      const auto lb0 = glob(solve->glob_lb, n), ub0 = glob(solve->glob_ub, n);
      const int32_t before = pool->conflict_count;
      ASSERT_EQ(analyse(), 0) << "seed " << seed;
      const bool learned = pool->conflict_count > before || glob(solve->glob_lb, n) != lb0 ||
                           glob(solve->glob_ub, n) != ub0;
      if (learned && stat == ZRV_STAT_OBJECTIVE_LIMIT) ++from_cutoff;
      clauses += pool->conflict_count - before;
      if (solve->glob_lb[0] > solve->glob_ub[0]) {
        ++crossed;
        EXPECT_TRUE(good.empty()) << "seed " << seed << ": declared infeasible with a good point";
        break;
      }
      if (pool->conflict_count == before && learned) ++single;
      expect_valid(good, n, "box");
      if (HasFatalFailure()) return;
      // The node LP is left as it was.
      std::vector<double> nlb(n), nub(n);
      ASSERT_EQ(ZRVgetlb(env, node, nlb.data(), 0, n - 1), 0);
      ASSERT_EQ(ZRVgetub(env, node, nub.data(), 0, n - 1), 0);
      ASSERT_EQ(nlb, lo);
      ASSERT_EQ(nub, up);
    }
  }
  EXPECT_GT(analysed, 100);
  EXPECT_GT(clauses, 20);
  EXPECT_GT(single, 5);
  EXPECT_GT(crossed, 0);
  EXPECT_GT(from_cutoff, 5);
}

// Two binaries and a general integer: x0 + x1 >= 1 and x0 + x2 <= 4.
class SmallClauseTest : public ClauseTest {
 protected:
  SmallMip model() { return nodelp::two_binaries_model(); }
  void SetUp() override {
    ClauseTest::SetUp();
    build_with_pool(model());
  }
  // A fresh environment with model p, its node LP solved by the dual
  // simplex at the box, infeasible there.
  void infeasible_variant(const SmallMip &p, const std::vector<double> &lo, const std::vector<double> &up) {
    TearDown();
    ClauseTest::SetUp();
    build_with_pool(p);
    if (HasFatalFailure()) return;
    set_box(lo, up);
    ASSERT_EQ(ZRVdualopt(env, node), 0);
    ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_INFEASIBLE);
  }
  // Node box x0 = x1 = 0, solved by the dual simplex: infeasible.
  void infeasible_node() {
    set_box({0, 0, 0}, {0, 0, 4});
    ASSERT_EQ(ZRVdualopt(env, node), 0);
    ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_INFEASIBLE);
  }
  bool nothing_learned() {
    const auto lb0 = glob(solve->glob_lb, 3), ub0 = glob(solve->glob_ub, 3);
    const int32_t before = pool->conflict_count;
    EXPECT_EQ(analyse(), 0);
    return pool->conflict_count == before && glob(solve->glob_lb, 3) == lb0 && glob(solve->glob_ub, 3) == ub0;
  }
};

// The clause negates the node's two fixings: x0 = 1 or x1 = 1.
TEST_F(SmallClauseTest, InfeasibleNodeGivesTheNegatedFixings) {
  infeasible_node();
  ASSERT_EQ(analyse(), 0);
  ASSERT_EQ(pool->conflict_count, 1);
  Clause c = conftest::clause_of(pool, 0);
  std::sort(c.begin(), c.end(), [](const conftest::Lit &a, const conftest::Lit &b) { return a.col < b.col; });
  EXPECT_TRUE(conftest::same(c, {{0, '1', 1.0}, {1, '1', 1.0}}));
  EXPECT_NE(store->cover_work, nullptr) << "common implications taken";
}

// Cases that teach nothing: a primal-solved LP, no factor, the analysis
// off or objective-limit LPs excluded by the mode, a proof through a row of
// the node's local implications or an unknown row, a needed literal that
// already holds globally.
TEST_F(SmallClauseTest, NothingLearned) {
  infeasible_node();
  ASSERT_EQ(ZRVprimopt(env, node), 0);
  ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_INFEASIBLE);
  EXPECT_TRUE(nothing_learned()) << "primal simplex";

  infeasible_node();
  settings.mode = -1;
  EXPECT_TRUE(nothing_learned()) << "mode -1";
  settings.mode = 2;

  // The binaries' node lower bounds 1 against x0 + x1 <= 1 (as -x0 - x1 >=
  // -1): the clause x0 = 0 or x1 = 0, but x0's global upper bound is 0.
  const double saved_ub = solve->glob_ub[0];
  // The row enters the node LP only; the record counts it as a model row.
  {
    double rhs = 1;
    char sense = 'L';
    int beg = 0, ind[2] = {0, 1};
    double val[2] = {1, 1};
    ASSERT_EQ(ZRVaddrows(env, node, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
  const int32_t model_rows = solve->rw_rows;
  solve->rw_rows = 3;
  set_box({1, 1, 0}, {1, 1, 4});
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_INFEASIBLE);
  solve->glob_ub[0] = 0;
  EXPECT_TRUE(nothing_learned()) << "literal x0 = 0 holds globally";
  solve->glob_ub[0] = saved_ub;

  // The same proof through a node-local implication row.
  LocalImplicationList *impls = nullptr;
  ASSERT_EQ(mipdata_local_impl_create(&impls), 0);
  ASSERT_EQ(mipdata_local_impl_append(impls, 0, 0.0, 2), 0);
  LocalImplicationList *saved = control->node_impls;
  control->node_impls = impls;
  EXPECT_TRUE(nothing_learned()) << "local row";
  control->node_impls = saved;
  mipdata_local_impl_free(&impls);
  // And through a row past the model rows that no pool knows.
  solve->rw_rows = model_rows;
  EXPECT_TRUE(nothing_learned()) << "unknown row";
  solve->rw_rows = 3;
  ASSERT_EQ(analyse(), 0);
  EXPECT_EQ(pool->conflict_count, 1) << "the same proof as a model row is used";
}

// x0 + x1 >= 2 forces both binaries: the box x0 = 0 gives one literal,
// which becomes the global bound x0 >= 1; x0 + x1 >= 3 cannot hold at all:
// column 0's global bounds cross.
TEST_F(SmallClauseTest, OneLiteralAndEmptyClause) {
  struct Case {
    double rhs;
    double lb0, ub0;
  };
  for (Case k : {Case{2, 1, 1}, Case{3, 1, 0}}) {
    SmallMip p = model();
    p.rows[0].rhs = k.rhs;
    infeasible_variant(p, {0, 0, 0}, {0, 1, 4});
    if (HasFatalFailure()) return;
    ASSERT_EQ(analyse(), 0);
    EXPECT_EQ(pool->conflict_count, 0) << k.rhs;
    EXPECT_EQ(solve->glob_lb[0], k.lb0) << k.rhs;
    EXPECT_EQ(solve->glob_ub[0], k.ub0) << k.rhs;
  }
}

// Literals by column type: x0 + x1 >= 3 over x0 in [0,3] (type I or C)
// and a binary x1, at the box x0 <= 2, x1 = 0: neither bound can be given
// back, and x0's is negated as x0 >= 3 (integer) or x0 >= 2 (continuous).
TEST_F(SmallClauseTest, LiteralsByColumnType) {
  struct Case {
    char type;
    char kind;
    double value;
  };
  for (Case k : {Case{'I', 'G', 3.0}, Case{'C', 'G', 2.0}}) {
    SmallMip p = model();
    p.types = std::string(1, k.type) + "BI";
    p.ub = {3, 1, 4};
    p.rows = {{{1, 1, 0}, 'G', 3}};
    infeasible_variant(p, {0, 0, 0}, {2, 0, 4});
    if (HasFatalFailure()) return;
    ASSERT_EQ(analyse(), 0);
    ASSERT_EQ(pool->conflict_count, 1) << k.type;
    Clause c = conftest::clause_of(pool, 0);
    std::sort(c.begin(), c.end(), [](const conftest::Lit &a, const conftest::Lit &b) { return a.col < b.col; });
    EXPECT_TRUE(conftest::same(c, {{0, k.kind, k.value}, {1, '1', 1.0}})) << k.type;
  }
}

// With probing off the clause is stored without its common implications
// (the store's work block is never made).
TEST_F(SmallClauseTest, ProbingOffStoresWithoutImplications) {
  settings.probe = -1;
  infeasible_node();
  ASSERT_EQ(analyse(), 0);
  EXPECT_EQ(pool->conflict_count, 1);
  EXPECT_EQ(store->cover_work, nullptr);
}

// Cut-off LPs are analysed in modes 0 and 2, not in mode 1.
TEST_F(SmallClauseTest, ModesAndObjectiveLimit) {
  for (int32_t mode : {1, 0, 2}) {
    TearDown();
    ClauseTest::SetUp();
    SmallMip p = model();
    p.feasible = {{1, 0, 0}};
    build_with_pool(p);
    if (HasFatalFailure()) return;
    apply_cutoff(p, true);  // cutoff 2: objective x0 + x1 + x2 <= 2
    set_box({0, 0, 2}, {1, 1, 4});
    ASSERT_EQ(ZRVdualopt(env, node), 0);
    ASSERT_EQ(ZRVgetstat(env, node), ZRV_STAT_OBJECTIVE_LIMIT) << mode;
    settings.mode = mode;
    const bool nothing = nothing_learned();
    EXPECT_EQ(nothing, mode == 1) << mode;
    if (!nothing) {
      // Every point with objective at most 2 stays.
      expect_valid({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}, 3, "cutoff");
    }
  }
}

// Allocation failures on the way to a stored clause: 0 or the memory
// status, nothing half-stored, and the pool takes clauses afterwards.
TEST_F(SmallClauseTest, AllocationFailuresLeaveThePoolUsable) {
  int failed = 0;
  for (int64_t nth = 1; nth < 1000; ++nth) {
    TearDown();
    SetUp();
    infeasible_node();
    int st = 0;
    bool fired = false;
    {
      FailAllocation fail(nth);
      st = analyse();
      fired = fail.fired();
    }
    ASSERT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << nth << ": " << st;
    if (st) ++failed;
    ASSERT_LE(pool->conflict_count, 1);
    if (pool->conflict_count == 1) EXPECT_EQ(conflict_pool_literal_total(pool), 2);
    expect_valid({{1, 0, 0}, {0, 1, 4}, {1, 1, 3}}, 3, "after failure");
    const int32_t had = pool->conflict_count;
    ASSERT_EQ(analyse(), 0) << nth;
    EXPECT_EQ(pool->conflict_count, had + 1) << nth;
    if (!fired) break;
  }
  EXPECT_GT(failed, 0);
}

// The size limit: past 1,000,000 literals the longest conflicts go until
// the ones removed reach the total minus 500,000; shorter ones stay.
TEST_F(SmallClauseTest, SizeLimitCutsBackTheLongest) {
  const int32_t n = 2000;
  fresh_pool(n);
  std::vector<int32_t> cols(n);
  std::vector<char> kinds(n, '1');
  for (int32_t j = 0; j < n; ++j) cols[j] = j;
  // Lengths 2, 3, ... until the total passes the limit.
  std::vector<int32_t> lengths;
  int64_t total = 0;
  for (int32_t len = 2; total <= kConflictLiteralLimit; len = len < n ? len + 1 : 2) {
    ASSERT_EQ(conflict_pool_add(env, pool, len, cols.data(), nullptr, kinds.data(), &total), 0);
    lengths.push_back(len);
  }
  const int64_t version = pool->version;
  ASSERT_EQ(conflict_pool_limit_size(env, pool, store, kConflictLiteralLimit, kConflictLiteralKeep), 0);
  const int64_t left = conflict_pool_literal_total(pool);
  EXPECT_LE(left, kConflictLiteralKeep);
  EXPECT_EQ(pool->version, version + 1);
  int32_t longest_kept = 0;
  for (int32_t c = 0; c < pool->conflict_count; ++c)
    longest_kept = std::max<int32_t>(longest_kept, int32_t(pool->conflict_end[c] - pool->conflict_begin[c]));
  std::sort(lengths.begin(), lengths.end());
  // The removal stops at the mark: the last one removed was needed.
  int64_t removed = 0;
  size_t k = lengths.size();
  while (removed < total - kConflictLiteralKeep) removed += lengths[--k];
  EXPECT_EQ(pool->conflict_count, int32_t(k));
  EXPECT_LE(longest_kept, lengths[k]);
  EXPECT_EQ(store->disabled_count, 0) << "store reset by the compaction";
  // Below the limit nothing happens.
  const int32_t count = pool->conflict_count;
  ASSERT_EQ(conflict_pool_limit_size(env, pool, store, kConflictLiteralLimit, kConflictLiteralKeep), 0);
  EXPECT_EQ(pool->conflict_count, count);
}

// The insertion that passes the limit cuts the pool back at once.
TEST_F(SmallClauseTest, AnalysisPastTheLimitCutsBack) {
  fresh_pool(3);
  // 500,000 two-literal clauses: 1,000,000 literals, at the limit.
  const int32_t cols[3] = {0, 1, 2};
  const char kinds[3] = {'1', '1', '1'};
  for (int32_t c = 0; c < 499999; ++c) ASSERT_EQ(conflict_pool_add(env, pool, 2, cols, nullptr, kinds, nullptr), 0);
  ASSERT_EQ(conflict_pool_literal_total(pool), 999998);
  ASSERT_EQ(conflict_pool_add(env, pool, 2, cols, nullptr, kinds, nullptr), 0);
  infeasible_node();
  ASSERT_EQ(analyse(), 0);
  EXPECT_LE(conflict_pool_literal_total(pool), kConflictLiteralKeep);
  EXPECT_GT(conflict_pool_literal_total(pool), kConflictLiteralKeep - 3);
}

TEST_F(SmallClauseTest, BadArguments) {
  infeasible_node();
  EXPECT_EQ(conflict_from_node_lp(env, lp, node, solve, control, nullptr, store, &settings), ZRVERR_NULL_POINTER);
  EXPECT_EQ(conflict_from_node_lp(env, lp, node, solve, control, pool, nullptr, &settings), ZRVERR_NULL_POINTER);
  EXPECT_EQ(conflict_pool_limit_size(env, nullptr, store, 1, 0), ZRVERR_NULL_POINTER);
  const int32_t index[1] = {7};
  const double coef[1] = {1.0};
  EXPECT_EQ(conflict_from_proof_row(env, lp, node, solve, pool, store, &settings, 5.0, 1, index, coef, nullptr), 0)
      << "column out of range: nothing";
  EXPECT_EQ(pool->conflict_count, 0);
}

}  // namespace
