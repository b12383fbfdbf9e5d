// Watched-literal propagation of stored conflicts: the unit, violated and
// satisfied cases, the activity rule and the purge, and a brute force
// against a naive clause checker on random clause sets and boxes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "conflict_fixture.h"
#include "runtime/errors.h"

using namespace conftest;

namespace {

TEST(ConflictPropagation, Cases) {
  struct Case {
    const char *what;
    std::vector<Clause> clauses;
    std::vector<double> lb, ub;
    int32_t violated, propagated;
    std::vector<double> lb_after, ub_after;
  } cases[] = {
      {"an open one-literal clause is unit at once", {{{1, 'G', 2.5}}}, {0, 0}, {5, 5}, 0, 1, {0, 2.5}, {5, 5}},
      {"'L' sets the upper bound to the value", {{{0, 'L', 1.5}}}, {0}, {3}, 0, 1, {0}, {1.5}},
      {"unit after the false literals",
       {{{0, '1'}, {1, '0'}, {2, 'L', 2}}},
       {0, 1, 0},
       {0, 1, 4},
       0,
       1,
       {0, 1, 0},
       {0, 1, 2}},
      {"all literals false", {{{0, '1'}, {1, 'G', 3}}}, {0, 0}, {0, 2}, 1, 0, {0, 0}, {0, 2}},
      {"a chain: x0 -> x1 -> x2",
       {{{0, '0'}, {1, '1'}}, {{1, '0'}, {2, '1'}}, {{0, '1'}}},
       {0, 0, 0},
       {1, 1, 1},
       0,
       3,
       {1, 1, 1},
       {1, 1, 1}},
      {"satisfied clauses do nothing", {{{0, '1'}, {1, '1'}}}, {1, 0}, {1, 0}, 0, 0, {1, 0}, {1, 0}},
      {"literal tests have a 1e-6 tolerance",
       {{{0, 'G', 2.0}, {1, 'L', 1.0}}},
       {0, 1.0000005},
       {1.9999995, 3},
       0,
       0,
       {0, 1.0000005},
       {1.9999995, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture F(static_cast<int32_t>(c.lb.size()), c.clauses, true);
    std::vector<double> lb = c.lb, ub = c.ub;
    int32_t count = -1;
    EXPECT_EQ(F.propagate(lb, ub, &count), c.violated);
    EXPECT_EQ(count, c.propagated);
    EXPECT_EQ(lb, c.lb_after);
    EXPECT_EQ(ub, c.ub_after);
  }
}

TEST(ConflictPropagation, ChangesAreQueuedOnceEach) {
  Fixture F(2, {{{0, 'G', 1}}, {{0, 'G', 2}, {1, '1'}}, {{1, '0'}}});
  std::vector<double> lb = {0, 0}, ub = {3, 1};
  ASSERT_EQ(F.propagate(lb, ub), 0);
  EXPECT_EQ(lb, std::vector<double>({2, 0}));
  EXPECT_EQ(ub, std::vector<double>({3, 0}));
  std::vector<int32_t> items;
  while (!prop_queue_empty(&F.changes)) items.push_back(prop_queue_pop(&F.changes));
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, std::vector<int32_t>({1, 2}));  // x1's upper bound, x0's lower bound
}

TEST(ConflictPropagation, AViolatedClauseStopsTheLoopAndComesFirstNextTime) {
  // Clause 0 violated; clause 1 would propagate but is not reached.
  Fixture F(3, {{{0, '1'}}, {{2, '1'}}});
  std::vector<double> lb = {0, 0, 0}, ub = {0, 1, 1};
  int32_t count = -1;
  EXPECT_EQ(F.propagate(lb, ub, &count), 1);
  EXPECT_EQ(F.store->pending_violated, 0);
  EXPECT_EQ(lb[2], 0);
  // Next call on another node: the violated clause is examined again.
  ub[0] = 1;
  EXPECT_EQ(F.propagate(lb, ub, &count), 0);
  EXPECT_EQ(lb, std::vector<double>({1, 0, 1}));
  EXPECT_EQ(count, 2);
}

TEST(ConflictPropagation, BothWatchesOpenLeaveTheClauseAlone) {
  Fixture F(4, {{{0, '1'}, {1, '1'}, {2, '1'}, {3, '1'}}}, true);
  std::vector<double> lb(4, 0), ub(4, 1);
  ASSERT_EQ(F.propagate(lb, ub), 0);
  const int64_t w1 = F.store->watch1[0], w2 = F.store->watch2[0];
  const double activity = F.store->activity[0];
  // The unwatched literals become false: still nothing to do.
  ub[2] = ub[3] = 0;
  prop_queue_push(&F.store->queue, 0);
  ASSERT_EQ(F.propagate(lb, ub), 0);
  EXPECT_EQ(F.store->watch1[0], w1);
  EXPECT_EQ(F.store->watch2[0], w2);
  EXPECT_EQ(F.store->activity[0], activity);
  EXPECT_EQ(lb, std::vector<double>(4, 0));
}

// A clause that keeps moving its watches is disabled once its activity
// passes T = min(1000, max(100, 4 mean)), scaled by 1000/active above 1000
// active clauses; a store without activities never disables.
TEST(ConflictPropagation, ActivityRule) {
  struct Case {
    double mean, activity;
    int32_t extra_clauses;
    bool activities, disabled;
  } cases[] = {
      {500, 998.0, 0, true, false},  // T = 1000, one re-watch adds 1.3
      {500, 999.0, 0, false, false},   {500, 999.0, 0, true, true},    {10, 98.0, 0, true, false},  // T = 100
      {10, 99.0, 0, true, true},       {500, 499.0, 1999, true, true},  // 2000 active: T = 500
      {500, 498.0, 1999, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mean << " " << c.activity << " " << c.extra_clauses);
    std::vector<Clause> clauses = {{{0, '1'}, {1, '1'}, {2, '1'}}};
    for (int32_t i = 0; i < c.extra_clauses; ++i) clauses.push_back({{3, '1'}, {4, '1'}});
    Fixture F(5, clauses, c.activities);
    std::vector<double> lb(5, 0), ub(5, 1);
    ASSERT_EQ(F.propagate(lb, ub), 0);
    // Falsify a watched literal: the clause re-watches (1 + 0.1 * 3).
    if (c.activities) {
      F.store->activity[0] = c.activity;
      F.store->mean_activity = c.mean;
    }
    const int32_t col = F.pool->literal_column[F.store->watch1[0]];
    ub[col] = 0;
    conflict_store_note_tightening(F.store, nullptr, col, 'U', nullptr);
    ASSERT_EQ(F.propagate(lb, ub), 0);
    EXPECT_EQ(F.store->watch1[0] == kConflictWatchDisabled, c.disabled);
    EXPECT_EQ(F.store->disabled_count, c.disabled ? 1 : 0);
  }
}

TEST(ConflictPropagation, PurgeRemovesDisabledClausesOnlyFromAnUnmovedPool) {
  std::vector<Clause> clauses;
  for (int32_t i = 0; i < 10002; ++i) clauses.push_back({{i % 3, '1'}, {(i + 1) % 3, 'G', 1.0 + i}});
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "pool moved" : "pool at the store's version");
    Fixture F(3, clauses, true);
    std::vector<double> lb(3, 0), ub(3, 1e5);
    ASSERT_EQ(F.propagate(lb, ub), 0);
    for (int32_t c = 0; c < 9999; ++c) {
      conflict_store_set_watch(F.store, F.pool, 1, c, kConflictWatchDisabled);
      conflict_store_set_watch(F.store, F.pool, 2, c, kConflictWatchDisabled);
      ++F.store->disabled_count;
    }
    EXPECT_EQ(conflict_store_purge(nullptr, F.pool, F.store), 0);
    EXPECT_EQ(F.pool->conflict_count, 10002);  // 9999 are not enough
    conflict_store_set_watch(F.store, F.pool, 1, 9999, kConflictWatchDisabled);
    conflict_store_set_watch(F.store, F.pool, 2, 9999, kConflictWatchDisabled);
    ++F.store->disabled_count;
    if (moved) ++F.pool->version;
    EXPECT_EQ(conflict_store_purge(nullptr, F.pool, F.store), 0);
    if (moved) {
      EXPECT_EQ(F.pool->conflict_count, 10002);
      continue;
    }
    ASSERT_EQ(F.pool->conflict_count, 2);
    EXPECT_TRUE(same(clause_of(F.pool, 0), clauses[10000]));
    EXPECT_TRUE(same(clause_of(F.pool, 1), clauses[10001]));
    EXPECT_EQ(F.store->watched_count, 0);
    EXPECT_EQ(F.store->pool_version, F.pool->version);
    // The survivors propagate again.
    std::vector<double> lb2 = {0, 0, 0}, ub2 = {1e5, 0, 1e5};
    ASSERT_EQ(F.propagate(lb2, ub2), 0);
    EXPECT_EQ(lb2[2], 10001.0);
  }
}

// Random clause sets over at most 8 integer columns and random boxes:
// the propagation reaches the naive checker's fixpoint (or both find a
// violated clause), also after later tightenings reported to the store
// and after moving to an unrelated box through the snapshot scan; and no
// integer point satisfying every clause is cut off.
TEST(ConflictPropagation, AgreesWithANaiveClauseChecker) {
  std::mt19937 rng(108);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  int64_t violated_runs = 0, propagating_runs = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t n = pick(1, 6);
    std::vector<int32_t> dom(n);
    for (int32_t j = 0; j < n; ++j) dom[j] = pick(0, 2) == 0 ? 1 : 3;  // binary or 0..3
    std::vector<Clause> clauses(pick(1, 12));
    for (Clause &c : clauses) {
      const int32_t len = pick(1, 4);
      for (int32_t k = 0; k < len; ++k) {
        const int32_t j = pick(0, n - 1);
        if (dom[j] == 1)
          c.push_back({j, pick(0, 1) ? '1' : '0'});
        else
          c.push_back({j, pick(0, 1) ? 'G' : 'L', static_cast<double>(pick(0, 3))});
      }
    }
    const bool activities = trial % 2 == 0;
    Fixture F(n, clauses, activities);
    auto random_box = [&](std::vector<double> &lb, std::vector<double> &ub) {
      lb.assign(n, 0);
      ub.assign(n, 0);
      for (int32_t j = 0; j < n; ++j) {
        const int32_t a = pick(0, dom[j]), b = pick(0, dom[j]);
        lb[j] = std::min(a, b);
        ub[j] = std::max(a, b);
      }
    };
    auto check = [&](std::vector<double> &lb, std::vector<double> &ub, int32_t violated) {
      std::vector<double> nlb = lb, nub = ub;
      const bool naive = naive_propagate(clauses, nlb, nub);
      EXPECT_EQ(violated, naive ? 1 : 0) << "trial " << trial;
      if (!naive && !violated) {
        EXPECT_EQ(lb, nlb) << "trial " << trial;
        EXPECT_EQ(ub, nub) << "trial " << trial;
      }
      violated_runs += naive;
      return naive;
    };
    std::vector<double> lb0, ub0, lb, ub;
    random_box(lb0, ub0);
    lb = lb0;
    ub = ub0;
    int32_t count = 0;
    const int32_t v = F.propagate(lb, ub, &count);
    propagating_runs += count > 0;
    // Soundness on the starting box: every satisfying point stays inside.
    if (!check(lb, ub, v)) {
      std::vector<double> x(n);
      for (int64_t code = 0;; ++code) {
        int64_t r = code;
        bool inside = true, done = false;
        for (int32_t j = 0; j < n; ++j) {
          x[j] = static_cast<double>(r % (dom[j] + 1));
          r /= dom[j] + 1;
          inside = inside && x[j] >= lb0[j] && x[j] <= ub0[j];
        }
        if (r > 0) done = true;
        if (done) break;
        bool sat = inside;
        for (const Clause &c : clauses) sat = sat && satisfies(c, x);
        if (sat)
          for (int32_t j = 0; j < n; ++j) EXPECT_TRUE(x[j] >= lb[j] && x[j] <= ub[j]) << "trial " << trial;
      }
      // A later tightening reported to the store.
      const int32_t j = pick(0, n - 1);
      if (lb[j] < ub[j]) {
        if (pick(0, 1)) {
          lb[j] += 1;
          conflict_store_note_tightening(F.store, nullptr, j, 'L', nullptr);
        } else {
          ub[j] -= 1;
          conflict_store_note_tightening(F.store, nullptr, j, 'U', nullptr);
        }
        int32_t v2 = F.propagate(lb, ub);
        check(lb, ub, v2);
      }
    }
    if (activities) continue;  // disabled clauses need not propagate
    // Another node: snapshot, jump to a fresh box, scan.
    conflict_store_snapshot_bounds(F.store, lb.data(), ub.data(), nullptr);
    random_box(lb, ub);
    conflict_store_scan_bounds(nullptr, F.store, nullptr, lb.data(), ub.data());
    const int32_t v3 = F.propagate(lb, ub);
    check(lb, ub, v3);
  }
  EXPECT_GT(violated_runs, 20);
  EXPECT_GT(propagating_runs, 50);
}

}  // namespace
