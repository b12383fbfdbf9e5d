// The conflict pool: insertion, value back-fill, growth, scores, the column
// index, copies, compaction, the synchronisation of a worker with the
// master, clauses that wait while other threads hold the pool, and
// allocation failures that leave the pool usable.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "conflict_fixture.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"

using namespace conftest;

namespace {

// Exercises the conflict pool through its C interface: clauses go in, and the tests then read
// counts, stored literals, scores, capacities and versions straight from the structures. Tests
// that need a store build one beside the pool, because compaction and synchronisation must keep
// its watches in step with the conflict indices. A synchronisation runs as rollback, merge,
// refresh, in that order. The last test adds threads: a reader holds the pool's lock while clauses
// gather in the store's backlog, and they enter the pool in the order learned. This holder frees
// its pool when a test leaves early.
struct PoolPtr {
  ConflictPool *p = nullptr;
  // The ASSERT macros return from the function and cannot be used in a constructor, so a failed
  // create is recorded here and the test body still runs.
  explicit PoolPtr(int32_t n) { EXPECT_EQ(conflict_pool_create(nullptr, &p, n), 0); }
  ~PoolPtr() { conflict_pool_free(&p); }
};

TEST(ConflictPool, BinaryClausesKeepNoValuesUntilTheFirstBoundLiteral) {
  PoolPtr P(4);
  ASSERT_EQ(add(P.p, {{0, '0'}, {1, '1'}}), 0);
  ASSERT_EQ(add(P.p, {{2, '1'}}), 0);
  EXPECT_EQ(P.p->literal_value, nullptr);
  int64_t total = 0;
  // The first 'L' or 'G' literal makes the pool allocate its value array. The three literals
  // already held are filled in from their kinds, '0' as 0.0 and '1' as 1.0, and the total becomes
  // 2 + 1 + 3 = 6.
  ASSERT_EQ(add(P.p, {{3, 'L', 2.5}, {1, 'G', -1.5}, {0, '0'}}, &total), 0);
  EXPECT_EQ(total, 6);
  ASSERT_NE(P.p->literal_value, nullptr);
  const std::vector<double> want = {0.0, 1.0, 1.0, 2.5, -1.5, 0.0};
  EXPECT_EQ(std::vector<double>(P.p->literal_value, P.p->literal_value + 6), want);
  // Binary clauses added later without values still get 0.0 and 1.0.
  const int32_t cols[2] = {2, 3};
  ASSERT_EQ(conflict_pool_add(nullptr, P.p, 2, cols, nullptr, "10", nullptr), 0);
  EXPECT_EQ(P.p->literal_value[6], 1.0);
  EXPECT_EQ(P.p->literal_value[7], 0.0);
  // Scores: 1/length per literal on its side.
  double up = 0, lo = 0;
  // Column 1 appears as '1' in a clause of two and as 'G' in a clause of three, both on the lower
  // side, hence 1/2 + 1/3. Kinds '0' and 'L' count on the upper side, as column 0 shows below.
  conflict_pool_column_scores(P.p, 1, &up, &lo);
  EXPECT_DOUBLE_EQ(lo, 0.5 + 1.0 / 3);
  EXPECT_DOUBLE_EQ(up, 0.0);
  conflict_pool_column_scores(P.p, 0, &up, &lo);
  EXPECT_DOUBLE_EQ(up, 0.5 + 1.0 / 3);
}

TEST(ConflictPool, BadLiteralsAreRefusedAndChangeNothing) {
  PoolPtr P(2);
  ASSERT_EQ(add(P.p, {{0, '1'}}), 0);
  // The pool has two columns, so index 2 is the first one past the end.
  const int32_t out_of_range[1] = {2}, ok[1] = {1}, negative[1] = {-1};
  EXPECT_EQ(conflict_pool_add(nullptr, P.p, 1, out_of_range, nullptr, "1", nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(conflict_pool_add(nullptr, P.p, 1, negative, nullptr, "0", nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(conflict_pool_add(nullptr, P.p, 1, ok, nullptr, "x", nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(conflict_pool_add(nullptr, P.p, 1, ok, nullptr, "G", nullptr),
            ZRVERR_BAD_ARGUMENT);  // no value
  EXPECT_EQ(conflict_pool_add(nullptr, P.p, -1, ok, nullptr, "1", nullptr), ZRVERR_BAD_ARGUMENT);
  // The count and the literal total still describe just the clause added at the start.
  EXPECT_EQ(conflict_pool_count(P.p), 1);
  EXPECT_EQ(conflict_pool_literal_total(P.p), 1);
}

TEST(ConflictPool, GrowthRules) {
  struct Case {
    int64_t capacity, need, want;
  } literal_cases[] = {
      {500, 501, 1000},             // doubling
      {500, 5000, 5000},            // more than twice: what is needed
      {524999, 525000, 1049998},    // still doubling below the step
      {525000, 525001, 1050000},    // the step
      {1050000, 1050001, 1050001},  // past the step: exactly what is needed
  };
  // All five rows fit one formula: the larger of what is needed and the smaller of twice the
  // capacity and 1,050,000. For 524,999 the double is 1,049,998, still under that cap; for 525,000
  // it meets the cap exactly.
  for (const Case &c : literal_cases) {
    ConflictPool *p = nullptr;
    ASSERT_EQ(conflict_pool_create_sized(nullptr, &p, 1, 1, c.capacity), 0);
    ASSERT_EQ(conflict_pool_reserve_literals(p, c.need), 0);
    EXPECT_EQ(p->literal_capacity, c.want) << c.capacity << " -> " << c.need;
    conflict_pool_free(&p);
  }
  struct ConflictCase {
    // Conflict slots double or go to what is needed, whichever is larger; a need equal to the
    // capacity leaves it alone.
    int32_t capacity, need, want;
  } conflict_cases[] = {{50, 51, 100}, {50, 101, 101}, {50, 50, 50}};
  for (const ConflictCase &c : conflict_cases) {
    ConflictPool *p = nullptr;
    ASSERT_EQ(conflict_pool_create_sized(nullptr, &p, 1, c.capacity, 1), 0);
    ASSERT_EQ(conflict_pool_reserve(p, c.need), 0);
    EXPECT_EQ(p->conflict_capacity, c.want);
    conflict_pool_free(&p);
  }
  // Through insertion: 525,000 literals held, one more clause goes to
  // 1,050,000, and from there only to what an insertion needs.
  ConflictPool *p = nullptr;
  ASSERT_EQ(conflict_pool_create_sized(nullptr, &p, 3, 4, 525000), 0);
  // The same literal is repeated throughout. Duplicates inside a clause are stored as given, so
  // the clause length alone drives the growth.
  std::vector<int32_t> cols(525000, 1);
  std::vector<char> kinds(525000, '1');
  ASSERT_EQ(conflict_pool_add(nullptr, p, 525000, cols.data(), nullptr, kinds.data(), nullptr), 0);
  EXPECT_EQ(p->literal_capacity, 525000);
  ASSERT_EQ(conflict_pool_add(nullptr, p, 2, cols.data(), nullptr, kinds.data(), nullptr), 0);
  EXPECT_EQ(p->literal_capacity, 1050000);
  // 525,002 literals are held, so this clause brings the total to 1,050,001, one past the step.
  // The next three literals end at 1,050,004, and capacity then equals the total with no slack.
  ASSERT_EQ(conflict_pool_add(nullptr, p, 524999, cols.data(), nullptr, kinds.data(), nullptr), 0);
  ASSERT_EQ(conflict_pool_add(nullptr, p, 3, cols.data(), nullptr, kinds.data(), nullptr), 0);
  EXPECT_EQ(p->literal_capacity, 1050004);
  EXPECT_EQ(conflict_pool_literal_total(p), 1050004);
  conflict_pool_free(&p);
}

TEST(ConflictPool, ColumnIndex) {
  struct Case {
    const char *what;
    std::vector<Clause> clauses;
    bool upper_array;
    // In the first case conflict 1 holds both an 'L' and a '0' literal on column 0, so it is
    // listed twice there: 0, 1, 1.
    std::vector<std::vector<int32_t>> upper, lower;  // entries per column
  } cases[] = {
      {"both sides, listed once per literal in conflict order",
       {{{0, '0'}, {1, '1'}}, {{1, 'G', 2.0}, {0, 'L', 1.0}, {0, '0'}}, {{1, '1'}}},
       true,
       {{0, 1, 1}, {}},
       {{}, {0, 1, 2}}},
      {"lower side only: no upper start array", {{{0, '1'}}, {{1, 'G', 3.0}}}, false, {{}, {}}, {{0}, {1}}},
      {"upper side only: lower ranges empty", {{{0, '0'}}, {{1, '0'}, {0, '0'}}}, true, {{0, 1}, {1}}, {{}, {}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PoolPtr P(2);
    for (const Clause &cl : c.clauses) ASSERT_EQ(add(P.p, cl), 0);
    ASSERT_EQ(conflict_pool_build_column_index(nullptr, P.p), 0);
    EXPECT_EQ(P.p->upper_literal_starts != nullptr, c.upper_array);
    ASSERT_NE(P.p->lower_literal_starts, nullptr);
    // Both sides share the array literal_conflicts. With no upper entries the lower ranges begin
    // at its start.
    if (!c.upper_array) EXPECT_EQ(P.p->lower_literal_starts[0], 0);
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t side = 0; side < 2; ++side) {
        int64_t b = -1, e = -1;
        ASSERT_TRUE(conflict_pool_index_range(P.p, j, side, &b, &e));
        const std::vector<int32_t> got(P.p->literal_conflicts + b, P.p->literal_conflicts + e);
        EXPECT_EQ(got, (side == kConflictSideUpper ? c.upper : c.lower)[j]) << "column " << j << " side " << side;
      }
  }
  // Building the index of an empty pool succeeds but makes no start arrays, so callers must expect
  // null ones.
  PoolPtr empty(3);
  ASSERT_EQ(conflict_pool_build_column_index(nullptr, empty.p), 0);
  EXPECT_EQ(empty.p->upper_literal_starts, nullptr);
  EXPECT_EQ(empty.p->lower_literal_starts, nullptr);
}

TEST(ConflictPool, CloneCopiesContentsCountersAndIndex) {
  PoolPtr P(3);
  ASSERT_EQ(add(P.p, {{0, '1'}, {2, 'L', 4.0}}), 0);
  ASSERT_EQ(add(P.p, {{1, '0'}}), 0);
  ASSERT_EQ(conflict_pool_build_column_index(nullptr, P.p), 0);
  // The three values differ from each other, so a counter copied into the wrong field would show.
  P.p->version = 7;
  P.p->synced_version = 6;
  P.p->master_version_at_sync = 3;
  ConflictPool *c = nullptr;
  ASSERT_EQ(conflict_pool_clone(nullptr, &c, P.p), 0);
  EXPECT_EQ(c->conflict_count, 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(same(clause_of(c, i), clause_of(P.p, i)));
  EXPECT_EQ(c->version, 7);
  EXPECT_EQ(c->synced_version, 6);
  EXPECT_EQ(c->master_version_at_sync, 3);
  ASSERT_NE(c->literal_conflicts, nullptr);
  // Position 3 is one past the last column.
  EXPECT_EQ(c->lower_literal_starts[3], P.p->lower_literal_starts[3]);
  // The clone stays usable for insertion.
  ASSERT_EQ(add(c, {{2, 'G', 1.0}}), 0);
  EXPECT_EQ(c->conflict_count, 3);
  conflict_pool_free(&c);
}

// Every allocation of insertion, cloning, copying and index building may
// fail: the pool then keeps its conflicts and takes the next one.
TEST(ConflictPool, AllocationFailuresLeaveThePoolUsable) {
  // Run k makes the k-th allocation fail. The loop ends at the first k that is larger than the
  // number of allocations made, so each of them has failed once by then.
  for (int64_t k = 1;; ++k) {
    PoolPtr P(3);
    // These clauses hold no values, so the long clause of 'G' literals below needs the value array
    // as well as room for itself.
    for (int32_t i = 0; i < 50; ++i) ASSERT_EQ(add(P.p, {{i % 3, '1'}, {(i + 1) % 3, '0'}}), 0);
    std::vector<int32_t> cols(600, 2);
    std::vector<double> vals(600, 1.0);
    std::vector<char> kinds(600, 'G');
    mem_fail_after(k);
    const int rc = conflict_pool_add(nullptr, P.p, 600, cols.data(), vals.data(), kinds.data(), nullptr);
    // Disarms the failure before the pool is used again; a result of zero tells that it was hit.
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(rc == 0 || (fired && rc == ZRVERR_NO_MEMORY)) << k;
    // A failed insertion must not leave a partly added conflict: the count is 50 or 51 and the
    // earlier clauses read the same.
    EXPECT_EQ(P.p->conflict_count, rc == 0 ? 51 : 50) << k;
    for (int32_t i = 0; i < 50; ++i) EXPECT_TRUE(same(clause_of(P.p, i), {{i % 3, '1'}, {(i + 1) % 3, '0'}})) << k;
    // This clause has a bound literal too, so after a failure it has to obtain the value array by
    // itself.
    ASSERT_EQ(add(P.p, {{1, 'L', 3.0}}), 0) << k;
    EXPECT_TRUE(same(clause_of(P.p, P.p->conflict_count - 1), {{1, 'L', 3.0}}));
    if (!fired) break;
  }
  for (int64_t k = 1;; ++k) {
    PoolPtr P(3);
    ASSERT_EQ(add(P.p, {{0, '1'}, {2, 'L', 4.0}}), 0);
    // One armed failure spans both calls: a small k hits the clone, a larger one the index
    // building.
    mem_fail_after(k);
    ConflictPool *c = nullptr;
    const int rc_clone = conflict_pool_clone(nullptr, &c, P.p);
    const int rc_index = conflict_pool_build_column_index(nullptr, P.p);
    const bool fired = mem_fail_after(0) == 0;
    // The out pointer is set exactly when the clone succeeds, so the free below may receive a null
    // pool.
    EXPECT_EQ(rc_clone == 0, c != nullptr) << k;
    EXPECT_TRUE(rc_index == 0 || rc_index == ZRVERR_NO_MEMORY) << k;
    // A failed build leaves no partial index behind that a later lookup could take for a complete
    // one.
    if (rc_index) EXPECT_EQ(P.p->literal_conflicts, nullptr) << k;
    conflict_pool_free(&c);
    EXPECT_EQ(add(P.p, {{1, '0'}}), 0) << k;
    if (!fired) break;
  }
  for (int64_t k = 1;; ++k) {
    ConflictPool *p = nullptr;
    mem_fail_after(k);
    const int rc = conflict_pool_create(nullptr, &p, 4);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_EQ(rc == 0, p != nullptr) << k;
    conflict_pool_free(&p);
    if (!fired) break;
  }
}

// A store covering the pool, with the given conflicts disabled.
void disable(ConflictPool *p, ConflictStore *s, const std::vector<int32_t> &which) {
  // The store must cover the pool's conflicts before their watches can be set. Both watches are
  // then marked and the count is raised by hand, since setting a watch takes no part in counting
  // here.
  ASSERT_EQ(conflict_store_extend(s, p, nullptr), 0);
  for (int32_t c : which) {
    conflict_store_set_watch(s, p, 1, c, kConflictWatchDisabled);
    conflict_store_set_watch(s, p, 2, c, kConflictWatchDisabled);
    ++s->disabled_count;
  }
}

TEST(ConflictPool, CompactionKeepsSurvivorsInOrderAndResetsTheStore) {
  struct Case {
    std::vector<int32_t> disabled;
    std::vector<int32_t> survivors;
    // The pool below is marked as synced up to its third conflict. Dropping 1 and 3 leaves 0 and 2
    // from that prefix, so the mark moves to 2; conflict 3 lies beyond it and does not matter.
    int32_t synced_after;
  } cases[] = {{{1, 3}, {0, 2, 4}, 2}, {{}, {0, 1, 2, 3, 4}, 3}, {{0, 1, 2, 3, 4}, {}, 0}};
  const std::vector<Clause> clauses = {
      {{0, '1'}}, {{1, '0'}, {2, 'G', 2.0}}, {{2, 'L', 1.0}}, {{0, '0'}, {1, '1'}}, {{2, 'G', 3.0}, {0, '1'}}};
  for (const Case &c : cases) {
    Fixture F(3, clauses);
    F.pool->synced_count = 3;
    disable(F.pool, F.store, c.disabled);
    const int64_t version = F.pool->version;
    conflict_pool_compact(F.pool, F.store, nullptr);
    ASSERT_EQ(F.pool->conflict_count, static_cast<int32_t>(c.survivors.size()));
    for (size_t i = 0; i < c.survivors.size(); ++i)
      EXPECT_TRUE(same(clause_of(F.pool, static_cast<int32_t>(i)), clauses[c.survivors[i]])) << i;
    EXPECT_EQ(F.pool->synced_count, c.synced_after);
    // The version rises even when no conflict was disabled, and the store takes the new number.
    // Its watches are dropped because compaction may renumber conflicts, so the store has to watch
    // them anew.
    EXPECT_EQ(F.pool->version, version + 1);
    EXPECT_EQ(F.store->pool_version, F.pool->version);
    EXPECT_EQ(F.store->watched_count, 0);
    EXPECT_EQ(F.store->disabled_count, 0);
    EXPECT_TRUE(prop_queue_empty(&F.store->queue));
    for (int32_t j = 0; j < 3; ++j)
      for (int side = 0; side < 2; ++side) EXPECT_EQ(F.store->watch1_head[side][j], -1);
  }
}

// A worker's pool as a fresh clone of the master: in step with it.
void start_worker(ConflictPool *master, ConflictPool **worker) {
  // A clone takes over the source's own synchronisation counters, so they are set again below to
  // describe this copy against its master.
  ASSERT_EQ(conflict_pool_clone(nullptr, worker, master), 0);
  (*worker)->synced_count = (*worker)->conflict_count;
  (*worker)->synced_version = (*worker)->version;
  (*worker)->master_count_at_sync = master->conflict_count;
  (*worker)->master_version_at_sync = master->version;
}

// One synchronisation of a worker: rollback, merge, refresh.
void sync(ConflictPool *master, ConflictPool *worker, ConflictStore *store) {
  // The merge may take conflicts off the end of the worker's pool and is not given the store.
  // Rolling back first stops the store from watching conflicts that are about to go.
  conflict_store_rollback(worker, store, nullptr);
  ASSERT_EQ(conflict_pool_merge_worker(nullptr, master, worker), 0);
  ASSERT_EQ(conflict_pool_refresh_worker(nullptr, master, worker, store), 0);
}

void expect_same_pools(const ConflictPool *a, const ConflictPool *b) {
  ASSERT_EQ(a->conflict_count, b->conflict_count);
  for (int32_t i = 0; i < a->conflict_count; ++i) EXPECT_TRUE(same(clause_of(a, i), clause_of(b, i))) << i;
  for (int32_t j = 0; j < a->column_count; ++j) {
    // Scores are sums of 1/length, added and taken back in different orders in the two pools, so
    // they can differ by rounding.
    EXPECT_NEAR(a->upper_literal_score[j], b->upper_literal_score[j], 1e-12) << j;
    EXPECT_NEAR(a->lower_literal_score[j], b->lower_literal_score[j], 1e-12) << j;
  }
}

TEST(ConflictPool, MergeAfterTheMasterMovedGivesTheWorkersConflictsBackInTheMastersOrder) {
  PoolPtr M(3);
  ASSERT_EQ(add(M.p, {{0, '1'}, {1, '1'}}), 0);
  ConflictPool *w = nullptr;
  start_worker(M.p, &w);
  ConflictStore *s = nullptr;
  ASSERT_EQ(conflict_store_create(&s, 3, 1, 0, nullptr), 0);
  // Another worker's conflict reaches the master; this worker learns two.
  ASSERT_EQ(add(M.p, {{2, '0'}}), 0);
  ASSERT_EQ(add(w, {{1, 'L', 0.0}, {2, '1'}}), 0);
  ASSERT_EQ(add(w, {{0, '0'}}), 0);
  ASSERT_EQ(conflict_store_extend(s, w, nullptr),
            0);  // watches the worker's new ones
  conflict_store_rollback(w, s, nullptr);
  // Only the conflict shared with the master is still watched; the two learned ones are released.
  EXPECT_EQ(s->watched_count, 1);
  ASSERT_EQ(conflict_pool_merge_worker(nullptr, M.p, w), 0);
  EXPECT_EQ(M.p->conflict_count, 4);
  EXPECT_EQ(w->conflict_count, 1);  // given back
  // The returned clauses must also leave the scores. {0, '0'} had added 1 to the upper side of
  // column 0, and the two-literal clause 1/2 to the lower side of column 2.
  EXPECT_DOUBLE_EQ(w->upper_literal_score[0], 0.0);
  EXPECT_DOUBLE_EQ(w->lower_literal_score[2], 0.0);
  ASSERT_EQ(conflict_pool_refresh_worker(nullptr, M.p, w, s), 0);
  expect_same_pools(M.p, w);
  // The refresh appended the master's conflicts 1 to 3, so the other worker's clause comes ahead
  // of this worker's two.
  EXPECT_TRUE(same(clause_of(w, 1), {{2, '0'}}));
  EXPECT_EQ(w->synced_count, 4);
  EXPECT_EQ(w->master_count_at_sync, 4);
  // Unchanged master: a worker's new conflict is appended and kept.
  ASSERT_EQ(add(w, {{2, 'G', 1.0}}), 0);
  sync(M.p, w, s);
  expect_same_pools(M.p, w);
  EXPECT_EQ(M.p->conflict_count, 5);
  conflict_store_free(&s);
  conflict_pool_free(&w);
}

TEST(ConflictPool, AWorkerThatCompactedReplacesAnUnchangedMaster) {
  PoolPtr M(3);
  for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(add(M.p, {{j, '1'}}), 0);
  ConflictPool *w = nullptr;
  start_worker(M.p, &w);
  ConflictStore *s = nullptr;
  ASSERT_EQ(conflict_store_create(&s, 3, 1, 0, nullptr), 0);
  ASSERT_EQ(add(w, {{0, '0'}, {2, '0'}}), 0);
  // The worker holds four conflicts, the last one its own. Removing number 1 leaves three and
  // moves its own clause from index 3 to index 2.
  disable(w, s, {1});
  conflict_pool_compact(w, s, nullptr);
  const int64_t old = M.p->version;
  sync(M.p, w, s);
  // The master has not moved since the last synchronisation, so it can take over the worker's
  // shorter pool whole. The version rises once to tell other workers that the old indices no
  // longer hold.
  EXPECT_EQ(M.p->version, old + 1);
  EXPECT_EQ(w->master_version_at_sync, old + 1);
  EXPECT_EQ(w->synced_version, w->version);
  expect_same_pools(M.p, w);
  EXPECT_EQ(M.p->conflict_count, 3);
  EXPECT_TRUE(same(clause_of(M.p, 2), {{0, '0'}, {2, '0'}}));
  // A second worker still at the old master version takes the master whole
  // at its refresh and resets its store.
  ConflictPool *w2 = nullptr;
  ConflictStore *s2 = nullptr;
  ASSERT_EQ(conflict_pool_create(nullptr, &w2, 3), 0);
  ASSERT_EQ(conflict_store_create(&s2, 3, 1, 0, nullptr), 0);
  w2->master_version_at_sync = old;
  // The master again holds three conflicts, the same number as noted here, so the count alone
  // would suggest that nothing changed. The older version is what shows that the pool must be
  // taken whole. The worker's pool starts empty, so a partial update could not pass the
  // comparison.
  w2->master_count_at_sync = 3;
  ASSERT_EQ(conflict_pool_refresh_worker(nullptr, M.p, w2, s2), 0);
  expect_same_pools(M.p, w2);
  EXPECT_EQ(s2->pool_version, w2->version);
  EXPECT_EQ(w2->synced_count, 3);
  conflict_store_free(&s2);
  conflict_pool_free(&w2);
  conflict_store_free(&s);
  conflict_pool_free(&w);
}

// A thread that holds the pool's read lock, as a propagating worker does,
// until released.
struct Reader {
  // A two-way handshake: holding tells the test that the lock is taken, and release tells the
  // thread to give it up.
  std::promise<void> holding, release;
  std::thread t;
  explicit Reader(ConflictPool *p) {
    std::future<void> held = holding.get_future();
    t = std::thread([this, p, go = release.get_future()]() mutable {
      EXPECT_EQ(lock_rw_read(nullptr, p->lock), 0);
      holding.set_value();
      go.wait();
      lock_rw_unlock(p->lock);
    });
    // The constructor returns only once the thread has the lock, so whatever follows meets a held
    // pool without relying on timing.
    held.wait();
  }
  void done() {
    // Makes a second call harmless. The destructor calls this again after an explicit done(), and
    // setting the promise twice would throw.
    if (!t.joinable()) return;
    release.set_value();
    // Once the thread is joined, the lock is known to be free.
    t.join();
  }
  // A failed assertion leaves the test early: the lock is released then.
  ~Reader() { done(); }
};

int add_deferred(Fixture &F, const Clause &c, int64_t *total = nullptr) {
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::vector<char> kinds;
  for (const Lit &l : c) cols.push_back(l.col), vals.push_back(l.value), kinds.push_back(l.kind);
  return conflict_pool_add_deferred(nullptr, F.pool, F.store, static_cast<int32_t>(c.size()), cols.data(),
                                    vals.data(), kinds.data(), total);
}

TEST(ConflictPool, ClausesLearnedWhileAnotherThreadHoldsThePoolWaitAndGoInInOrder) {
  Fixture F(4, {});
  const std::vector<Clause> clauses = {{{0, '1'}, {1, '1'}}, {{2, 'L', 2.5}, {3, '0'}}, {{1, '0'}, {3, '1'}}};
  {
    Reader r(F.pool);
    int64_t total = -1;
    ASSERT_EQ(add_deferred(F, clauses[0], &total), 0);
    // The call succeeds, but the total counts literals in the pool, and the waiting clause is not
    // there yet.
    EXPECT_EQ(total, 0);
    ASSERT_EQ(add_deferred(F, clauses[1], &total), 0);
    EXPECT_EQ(conflict_pool_count(F.pool), 0);
    ASSERT_NE(F.store->backlog, nullptr);
    EXPECT_EQ(F.store->backlog->count, 2);
    // Bad literals are refused at once, not kept.
    EXPECT_EQ(add_deferred(F, {{4, '1'}}), ZRVERR_BAD_ARGUMENT);
    EXPECT_EQ(add_deferred(F, {{0, 'x'}}), ZRVERR_BAD_ARGUMENT);
    EXPECT_EQ(F.store->backlog->count, 2);
    // Propagation next to the reader finds the pool busy for writing.
    std::vector<double> lb(4, 0.0), ub = {0.0, 1.0, 5.0, 1.0};
    // Propagation does not wait for the writer's lock, so the two clauses stay in the backlog.
    // That is why x1 keeps its lower bound of 0 although x0 is fixed at 0.
    EXPECT_EQ(F.propagate(lb, ub), 0);
    EXPECT_EQ(lb[1], 0.0);
    r.done();
  }
  // Free again: the waiting clauses go in before propagating and propagate
  // (x0 = 0 makes x1 = 1), the bound literal with its value.
  std::vector<double> lb(4, 0.0), ub = {0.0, 1.0, 5.0, 1.0};
  int32_t props = 0;
  EXPECT_EQ(F.propagate(lb, ub, &props), 0);
  EXPECT_EQ(lb[1], 1.0);
  ASSERT_EQ(conflict_pool_count(F.pool), 2);
  EXPECT_EQ(F.store->backlog->count, 0);
  EXPECT_TRUE(same(clause_of(F.pool, 0), clauses[0]));
  EXPECT_TRUE(same(clause_of(F.pool, 1), clauses[1]));
  int64_t total = 0;
  ASSERT_EQ(add_deferred(F, clauses[2], &total), 0);
  // The pool is free, so the third clause goes straight in: three clauses of two literals.
  EXPECT_EQ(total, 6);

  // At the backlog's limit the call waits for the lock: nothing is lost and
  // the order stays.
  Reader r(F.pool);
  // Adds one clause fewer than the limit, so all of them wait and the pool keeps its three.
  for (int32_t k = 0; k + 1 < kConflictBacklogLimit; ++k) ASSERT_EQ(add_deferred(F, {{k % 4, '1'}, {(k + 1) % 4, '0'}}), 0);
  EXPECT_EQ(conflict_pool_count(F.pool), 3);
  // This clause reaches the limit and may block on the lock, so it runs in its own thread while
  // this one releases the reader. If it starts only after the release, the outcome is the same.
  std::thread last([&] { EXPECT_EQ(add_deferred(F, {{3, 'G', 0.5}, {0, '1'}}, &total), 0); });
  r.done();
  // The join comes before the checks because the thread writes total and the backlog.
  last.join();
  ASSERT_EQ(conflict_pool_count(F.pool), 3 + kConflictBacklogLimit);
  EXPECT_EQ(F.store->backlog->count, 0);
  EXPECT_EQ(total, 6 + 2 * kConflictBacklogLimit);
  for (int32_t k = 0; k + 1 < kConflictBacklogLimit; ++k)
    EXPECT_TRUE(same(clause_of(F.pool, 3 + k), {{k % 4, '1'}, {(k + 1) % 4, '0'}})) << k;
  // Three clauses were in the pool and the limit less one came from the backlog, so this one has
  // index 3 + limit - 1.
  EXPECT_TRUE(same(clause_of(F.pool, 2 + kConflictBacklogLimit), {{3, 'G', 0.5}, {0, '1'}}));

  // A thread ending its part of the search flushes and waits for the lock.
  Reader r2(F.pool);
  ASSERT_EQ(add_deferred(F, {{1, '1'}, {2, '1'}}), 0);
  // Without the last argument the flush does not wait: it reports success and leaves the clause in
  // the backlog.
  ASSERT_EQ(conflict_pool_flush_backlog(nullptr, F.pool, F.store), 0);
  EXPECT_EQ(F.store->backlog->count, 1);
  // With the last argument set the flush waits for the lock, so it too needs a thread of its own
  // while the reader is released here.
  std::thread flush([&] { EXPECT_EQ(conflict_pool_flush_backlog(nullptr, F.pool, F.store, 1), 0); });
  r2.done();
  flush.join();
  EXPECT_EQ(F.store->backlog->count, 0);
  ASSERT_EQ(conflict_pool_count(F.pool), 4 + kConflictBacklogLimit);
  EXPECT_TRUE(same(clause_of(F.pool, 3 + kConflictBacklogLimit), {{1, '1'}, {2, '1'}}));
}

}  // namespace
