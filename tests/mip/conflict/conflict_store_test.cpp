// The conflict store: which bound changes queue which conflicts, copies,
// the probe queue, rollback, and growth that keeps the queue's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "conflict_fixture.h"
#include "runtime/errors.h"

using namespace conftest;

namespace {

std::vector<int32_t> drain(PropQueue *q) {
  std::vector<int32_t> out;
  while (!prop_queue_empty(q)) out.push_back(prop_queue_pop(q));
  std::sort(out.begin(), out.end());
  return out;
}

// Three binary columns, open: clause 0 (x0 or x1), 1 (not x0 or x2),
// 2 (x0 or x1 or not x2). After one propagation every clause watches its
// first two literals (clause 2 not its 'x2 = 0').
const std::vector<Clause> kClauses = {{{0, '1'}, {1, '1'}}, {{0, '0'}, {2, '1'}}, {{0, '1'}, {1, '1'}, {2, '0'}}};

TEST(ConflictStore, ANewStoreQueuesNothing) {
  Fixture F(3, kClauses, true, true);
  EXPECT_EQ(F.store->lower_snapshot[0], 1e75);
  EXPECT_EQ(conflict_store_watched_count(F.store), 0);
  std::vector<double> lb = {1, 0, 0}, ub = {1, 1, 0};
  conflict_store_scan_bounds(nullptr, F.store, F.pool, lb.data(), ub.data());
  conflict_store_note_tightening(F.store, nullptr, 0, 'L', nullptr);
  conflict_store_note_relaxation(F.store, 2, 'U', nullptr);
  EXPECT_TRUE(prop_queue_empty(&F.store->queue));
}

TEST(ConflictStore, BoundChangesQueueTheWatchListsOfOneSide) {
  struct Case {
    const char *what;
    int32_t col;
    char bound;
    bool tightening;
    std::vector<int32_t> queued;
  } cases[] = {
      {"raised lower bound of x0: clauses watching 'x0 = 0'", 0, 'L', true, {1}},
      {"lowered upper bound of x0: clauses watching 'x0 = 1'", 0, 'U', true, {0, 2}},
      {"lowered lower bound of x0: clauses watching 'x0 = 1'", 0, 'L', false, {0, 2}},
      {"raised upper bound of x2: 'x2 = 0' is not watched", 2, 'U', false, {}},
      {"lowered upper bound of x2: clauses watching 'x2 = 1'", 2, 'U', true, {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture F(3, kClauses);
    std::vector<double> lb(3, 0), ub(3, 1);
    ASSERT_EQ(F.propagate(lb, ub), 0);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(F.store->watch1[i], F.pool->conflict_begin[i]);
      EXPECT_EQ(F.store->watch2[i], F.pool->conflict_begin[i] + 1);
    }
    if (c.tightening)
      conflict_store_note_tightening(F.store, nullptr, c.col, c.bound, nullptr);
    else
      conflict_store_note_relaxation(F.store, c.col, c.bound, nullptr);
    EXPECT_EQ(drain(&F.store->queue), c.queued);
  }
}

TEST(ConflictStore, ScanComparesWithTheSnapshotAndQueuesThePendingConflict) {
  Fixture F(3, kClauses);
  std::vector<double> lb(3, 0), ub(3, 1);
  ASSERT_EQ(F.propagate(lb, ub), 0);
  conflict_store_snapshot_bounds(F.store, lb.data(), ub.data(), nullptr);
  conflict_store_scan_bounds(nullptr, F.store, F.pool, lb.data(), ub.data());
  EXPECT_TRUE(prop_queue_empty(&F.store->queue));
  std::vector<double> lb2 = lb;
  lb2[0] = 1;  // falsifies "x0 = 0"
  conflict_store_scan_bounds(nullptr, F.store, F.pool, lb2.data(), ub.data());
  EXPECT_EQ(drain(&F.store->queue), std::vector<int32_t>({1}));
  lb2[0] = 1e-11;  // within 1e-10: no move
  conflict_store_scan_bounds(nullptr, F.store, F.pool, lb2.data(), ub.data());
  EXPECT_TRUE(prop_queue_empty(&F.store->queue));
  F.store->pending_violated = 2;
  conflict_store_scan_bounds(nullptr, F.store, F.pool, lb.data(), ub.data());
  EXPECT_EQ(drain(&F.store->queue), std::vector<int32_t>({2}));
}

// A copy starts with empty queues and no marks: a bound change in the copy
// queues the conflicts that were waiting in the source.
TEST(ConflictStore, ACopyCanQueueWhatTheSourceHadQueued) {
  Fixture F(3, kClauses, true, true);
  ASSERT_EQ(conflict_pool_build_column_index(nullptr, F.pool), 0);
  std::vector<double> lb(3, 0), ub(3, 1);
  ASSERT_EQ(F.propagate(lb, ub), 0);
  conflict_store_note_tightening(F.store, F.pool, 0, 'U',
                                 nullptr);  // queues 0 and 2, probe-marks 1
  ASSERT_EQ(F.store->queue.length, 2);
  ASSERT_EQ(F.store->probe_queue.length, 1);
  ConflictStore *copy = nullptr;
  ASSERT_EQ(conflict_store_copy(&copy, F.store, nullptr), 0);
  EXPECT_TRUE(prop_queue_empty(&copy->queue));
  EXPECT_TRUE(prop_queue_empty(&copy->probe_queue));
  conflict_store_note_tightening(copy, F.pool, 0, 'U', nullptr);
  EXPECT_EQ(drain(&copy->queue), std::vector<int32_t>({0, 2}));
  EXPECT_EQ(copy->probe_queue.length, 1);
  // The copy propagates on its own: x0 = 0 makes clause 0 unit on x1.
  std::vector<double> lb2 = lb, ub2 = ub;
  ub2[0] = 0;
  conflict_store_note_tightening(copy, nullptr, 0, 'U', nullptr);
  int32_t violated = -1, count = -1;
  ASSERT_EQ(conflict_propagate(nullptr, F.pool, copy, nullptr, lb2.data(), ub2.data(), &violated, &count), 0);
  EXPECT_EQ(violated, 0);
  EXPECT_EQ(lb2[1], 1);
  conflict_store_free(&copy);
}

TEST(ConflictStore, ProbeQueue) {
  Fixture F(3, kClauses, false, true);
  ASSERT_EQ(conflict_pool_build_column_index(nullptr, F.pool), 0);
  // Only once-hit conflicts: nothing, and the queue ends empty.
  conflict_store_note_tightening(F.store, F.pool, 2, 'L',
                                 nullptr);  // clause 1 holds x2 = 1
  EXPECT_EQ(conflict_store_next_probe_conflict(F.store, nullptr), -1);
  EXPECT_TRUE(prop_queue_empty(&F.store->probe_queue));
  // Hit twice: returned.
  conflict_store_note_tightening(F.store, F.pool, 0, 'L',
                                 nullptr);  // 0 and 2 hold x0 = 1
  conflict_store_note_tightening(F.store, F.pool, 1, 'L',
                                 nullptr);  // 0 and 2 hold x1 = 1
  EXPECT_EQ(conflict_store_next_probe_conflict(F.store, nullptr), 0);
  EXPECT_EQ(conflict_store_next_probe_conflict(F.store, nullptr), 2);
  EXPECT_EQ(conflict_store_next_probe_conflict(F.store, nullptr), -1);
  // Without a column index, or without a probe queue, only watch lists.
  Fixture G(3, kClauses, false, true);
  conflict_store_note_tightening(G.store, G.pool, 0, 'L', nullptr);
  EXPECT_TRUE(prop_queue_empty(&G.store->probe_queue));
  conflict_store_drop_probe_queue(F.store);
  conflict_store_note_tightening(F.store, F.pool, 0, 'L', nullptr);
  EXPECT_EQ(conflict_store_next_probe_conflict(F.store, nullptr), -1);
}

TEST(ConflictStore, RollbackForgetsTheUnsyncedConflicts) {
  Fixture F(3, kClauses);
  std::vector<double> lb(3, 0), ub(3, 1);
  ASSERT_EQ(F.propagate(lb, ub), 0);
  F.pool->synced_count = 1;
  F.store->pending_violated = 2;
  conflict_store_rollback(F.pool, F.store, nullptr);
  EXPECT_EQ(F.store->watched_count, 1);
  EXPECT_EQ(F.store->pending_violated, -1);
  EXPECT_EQ(F.store->watch1[2], kConflictWatchNone);
  // Only clause 0 is left on the lists.
  conflict_store_note_tightening(F.store, nullptr, 0, 'U', nullptr);
  EXPECT_EQ(drain(&F.store->queue), std::vector<int32_t>({0}));
  F.pool->synced_count = 0;
  conflict_store_rollback(F.pool, F.store, nullptr);
  EXPECT_EQ(F.store->watched_count, 0);
  for (int32_t j = 0; j < 3; ++j)
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(F.store->watch1_head[side][j], -1);
      EXPECT_EQ(F.store->watch2_head[side][j], -1);
    }
}

// Growth past the capacity of 50 keeps the queued conflicts in order; a
// failed growth leaves the store working on what it covers.
TEST(ConflictStore, GrowthKeepsTheQueueAndSurvivesAllocationFailures) {
  std::vector<Clause> many;
  for (int32_t i = 0; i < 120; ++i) many.push_back({{i % 5, '1'}, {(i + 2) % 5, '0'}});
  for (int64_t k = 1;; ++k) {
    Fixture F(5, {}, true, true);
    for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(add(F.pool, many[i]), 0);
    ASSERT_EQ(conflict_store_extend(F.store, F.pool, nullptr), 0);
    // Move the head: the first 20 go round to the back.
    for (int32_t i = 0; i < 20; ++i) prop_queue_push(&F.store->queue, prop_queue_pop(&F.store->queue));
    for (int32_t i = 40; i < 120; ++i) ASSERT_EQ(add(F.pool, many[i]), 0);
    mem_fail_after(k);
    const int rc = conflict_store_extend(F.store, F.pool, nullptr);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(rc == 0 || (fired && rc == ZRVERR_NO_MEMORY)) << k;
    if (rc == 0) {
      EXPECT_GE(F.store->capacity, 120);
      std::vector<int32_t> order;
      while (!prop_queue_empty(&F.store->queue)) order.push_back(prop_queue_pop(&F.store->queue));
      for (int32_t c : order) prop_queue_push(&F.store->queue, c);
      std::vector<int32_t> want;
      for (int32_t i = 20; i < 40; ++i) want.push_back(i);
      for (int32_t i = 0; i < 20; ++i) want.push_back(i);
      for (int32_t i = 40; i < 120; ++i) want.push_back(i);
      EXPECT_EQ(order, want) << k;
    } else {
      EXPECT_EQ(F.store->capacity, 50) << k;
      EXPECT_EQ(F.store->watched_count, 40) << k;
      EXPECT_EQ(F.store->queue.length, 40) << k;
    }
    // Either way the propagation still gets every clause right.
    std::vector<double> lb(5, 0), ub(5, 1);
    lb[0] = 1;
    ub[2] = 0;
    std::vector<double> nlb = lb, nub = ub;
    const bool naive = naive_propagate(many, nlb, nub);
    EXPECT_EQ(F.propagate(lb, ub), naive ? 1 : 0) << k;
    if (!naive) {
      EXPECT_EQ(lb, nlb) << k;
      EXPECT_EQ(ub, nub) << k;
    }
    if (!fired) break;
  }
}

// A failed creation or copy leaves no store behind; the source is untouched.
TEST(ConflictStore, FailedCreationAndCopyLeaveNothing) {
  Fixture F(3, kClauses, true, true);
  std::vector<double> lb(3, 0), ub(3, 1);
  ASSERT_EQ(F.propagate(lb, ub), 0);
  for (int64_t k = 1;; ++k) {
    ConflictStore *made = nullptr, *copy = nullptr;
    mem_fail_after(k);
    const int rc_create = conflict_store_create(&made, 3, 1, 1, nullptr);
    const int rc_copy = conflict_store_copy(&copy, F.store, nullptr);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_EQ(rc_create == 0, made != nullptr) << k;
    EXPECT_EQ(rc_copy == 0, copy != nullptr) << k;
    EXPECT_TRUE(rc_create == 0 || rc_create == ZRVERR_NO_MEMORY) << k;
    if (copy) EXPECT_EQ(copy->watch1[1], F.store->watch1[1]) << k;
    conflict_store_free(&made);
    conflict_store_free(&copy);
    if (!fired) break;
  }
  ub[0] = 0;
  conflict_store_note_tightening(F.store, nullptr, 0, 'U', nullptr);
  ASSERT_EQ(F.propagate(lb, ub), 0);
  EXPECT_EQ(lb[1], 1);
}

}  // namespace
