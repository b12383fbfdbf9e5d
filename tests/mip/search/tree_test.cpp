// The open-node pool and the tree: keys of the selection rules, growth and
// slot reuse, rule switches, the best-bound interval, pruning, freeing with
// the deletion callback, failed insertions.
#include <gtest/gtest.h>

#include <algorithm>

#include "mip/incumbent/incumbent.h"
#include "mip/pool/solution_pool.h"
#include "mip/search/nodes/open_node_pool.h"
#include "mip/search/nodes/tree_owner_reads.h"
#include "runtime/params.h"
#include "tree_fixture.h"

namespace {

TEST_F(TreeTest, KeysOfEveryRule) {
  make_tree(0);
  BbNode *a = node(3.0, 7), *b = node(3.0, 9), *none = node(3.0, -1);
  solve->counters.nodes_created = 41;
  EXPECT_EQ(tree_node_key(env, solve, a), -7.0);
  EXPECT_EQ(tree_node_key(env, solve, b), -9.0);
  EXPECT_EQ(tree_node_key(env, solve, none), -42.0);
  EXPECT_EQ(tree_node_key(env, solve, nullptr), 0.0);

  solve->tree->rule = 1;
  solve->root_intinf_count = 4;
  a->infeas_count = 1;
  b->infeas_count = 3;
  EXPECT_LT(tree_node_key(env, solve, a), tree_node_key(env, solve, b));  // tie broken by fewer infeasibilities
  EXPECT_DOUBLE_EQ(tree_node_key(env, solve, b), 3.0 + 0.75 * 1e-14 * 4.0);
  a->bound = 1e75;
  EXPECT_EQ(tree_node_key(env, solve, a), 1e74);
  a->bound = 3.0;

  solve->tree->rule = 2;
  a->objective = 10.0;
  a->infeas_sum = 4.0;
  EXPECT_DOUBLE_EQ(tree_node_key(env, solve, a), 12.0);  // degradation refreshed to 0.5 x 4
  a->branch_dir = 'X';
  a->estimate_gain = 1.0;
  EXPECT_DOUBLE_EQ(tree_node_key(env, solve, a), 11.0);  // 'X' keeps its own
  a->branch_dir = 'U';
  solve->tree->var_select = 2;
  EXPECT_DOUBLE_EQ(tree_node_key(env, solve, a), 11.0);
  solve->tree->var_select = 0;

  solve->tree->rule = 3;
  solve->estimate_reference = 8.0;
  EXPECT_DOUBLE_EQ(tree_node_key(env, solve, a), (10.0 - 8.0 + 2.0) / (2.0 + 1e-10));

  // Rule 4: a draw in [0, 1) without incumbent; the pool's stored state gives
  // the same keys again.
  solve->tree->rule = 4;
  static uint64_t state;
  const TreeServiceHooks installed = tree_service_hooks;
  tree_service_hooks.pool_random_state = [](MipSolveRecord *) { return &state; };
  state = 12345;
  double first[3], again[3];
  for (double &k : first) k = tree_node_key(env, solve, a);
  state = 12345;
  for (double &k : again) k = tree_node_key(env, solve, a);
  tree_service_hooks = installed;
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(first[i], 0.0);
    EXPECT_LT(first[i], 1.0);
    EXPECT_EQ(first[i], again[i]);
  }
  EXPECT_NE(first[0], first[1]);
  for (BbNode *n : {a, b, none}) mip_node_free(env, &n);
}

// As installed, rule 4 draws from the random state kept with the run pool
// and stores it back there: the same state gives the same keys again.
TEST_F(TreeTest, RuleFourDrawsFromTheRunPoolsState) {
  make_tree(4);
  BbNode *a = node(3.0, 7);
  SolutionPool pool{};
  solve->pool = &pool;
  pool.node_rand_state = 777;
  double first[3], again[3];
  for (double &k : first) k = tree_node_key(env, solve, a);
  const uint64_t after = pool.node_rand_state;
  EXPECT_NE(after, 777u);
  pool.node_rand_state = 777;
  for (double &k : again) k = tree_node_key(env, solve, a);
  EXPECT_EQ(pool.node_rand_state, after);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first[i], again[i]);
  solve->pool = nullptr;
  mip_node_free(env, &a);
}

// Under best estimate the node the estimate prefers is taken only while
// its bound is worth exploring: once the incumbent closes its gap, the
// best-bound node is taken instead.
TEST_F(TreeTest, BestEstimateNodeTakenOnlyWhileWorthExploring) {
  ASSERT_EQ(param_set_int(env, kParamPruneWithIncumbent.number, 1), 0);
  for (double incumbent : {1e75, 10.0}) {
    SCOPED_TRACE(incumbent);
    make_tree(2);
    ASSERT_EQ(tree_set_limits(env, solve, 2, 0, 0, ".", 1e75, 1e75, 0), 0);
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0.0, 0.0, &solve->incumbent), 0);
    if (incumbent < 1e75) incumbent_update_simple(solve->incumbent, env, 0, 0, 0, 0, incumbent, 0, 0, nullptr);
    BbNode *preferred = node(10.0, 1), *lowest = node(5.0, 2);
    preferred->objective = 1.0;  // the better estimate
    lowest->objective = 50.0;
    insert(preferred);
    insert(lowest);
    EXPECT_EQ(select_seq(), incumbent < 1e75 ? 2 : 1);
    tree_teardown(env, solve);
    incumbent_state_free(&solve->incumbent, nullptr);
  }
}

TEST_F(TreeTest, DepthFirstTakesNewestAndBestBoundTakesLowest) {
  make_tree(0);
  for (int64_t s : {7, 9, 8}) ASSERT_EQ(insert(node(100.0 - s, s)), 0);
  EXPECT_EQ(select_seq(), 9);
  EXPECT_EQ(select_seq(), 8);
  EXPECT_EQ(select_seq(), 7);
  EXPECT_EQ(select_seq(), -100);  // empty: no node
  EXPECT_TRUE(tree_is_empty(solve->tree));
}

TEST_F(TreeTest, PoolGrowsByDoublingThenByAFifthAndReusesTheLastFreedSlot) {
  double total = 0;
  int st = -1;
  OpenNodePool *p = tree_pool_create(0, 1, 0, &total, &st, nullptr);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(p->capacity, 1);
  std::vector<BbNode> nodes(100001);
  for (auto &n : nodes) n.seq = -1;
  std::vector<int64_t> seen;
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(tree_pool_insert(p, &nodes[i], &total, nullptr, i), 0);
    if (seen.empty() || seen.back() != p->capacity) seen.push_back(p->capacity);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 4, 8, 16}));
  const double before = total;
  BbNode *out = nullptr;
  tree_pool_remove(p, 3, &out);
  tree_pool_remove(p, 6, &out);
  ASSERT_EQ(tree_pool_insert(p, &nodes[20], &total, nullptr, 0.5), 0);
  EXPECT_EQ(p->slots[6].node, &nodes[20]);  // last freed, first used
  ASSERT_EQ(tree_pool_insert(p, &nodes[21], &total, nullptr, 0.5), 0);
  EXPECT_EQ(p->slots[3].node, &nodes[21]);
  EXPECT_EQ(total, before);
  // A failed slot array falls back to 10 more slots.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(tree_pool_insert(p, &nodes[30 + i], &total, nullptr, 0), 0);
  EXPECT_EQ(p->capacity, 16);
  mem_fail_after(1);
  ASSERT_EQ(tree_pool_insert(p, &nodes[40], &total, nullptr, 0), 0);
  mem_fail_after(0);
  EXPECT_EQ(p->capacity, 26);
  for (int64_t i = 0; i < p->high_water; ++i) tree_pool_remove(p, i, &out);
  tree_pool_free(env, &p, nullptr);

  p = tree_pool_create(100000, 1, 0, &total, &st, nullptr);
  for (int i = 0; i <= 100000; ++i) ASSERT_EQ(tree_pool_insert(p, &nodes[i], &total, nullptr, i), 0);
  EXPECT_EQ(p->capacity, 120000);
  EXPECT_EQ(tree_pool_count(p), 100001);
  for (int64_t i = 0; i < p->high_water; ++i) tree_pool_remove(p, i, &out);
  tree_pool_free(env, &p, nullptr);
}

TEST_F(TreeTest, FailedInsertionLeavesThePoolAsItWas) {
  // Each allocation of a growing insertion fails in turn: the slot array
  // (which falls back to 10 more slots), then the heaps' arrays.
  int failures = 0;
  for (int k = 1; k <= 8; ++k) {
    tree_teardown(env, solve);
    make_tree(2);
    OpenNodePool *p = solve->tree->pool;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(insert(node(i, i)), 0);  // the slot array is full
    const double total = solve->tree->memory_total;
    BbNode *n = node(0.5, 500), *keep = n;
    mem_fail_after(k);
    const int st = tree_insert_node(env, solve, &n, tree_node_key(env, solve, n));
    mem_fail_after(0);
    if (st == 0) {
      EXPECT_EQ(n, nullptr);
      EXPECT_EQ(tree_pool_count(p), 129);
      EXPECT_EQ(tree_pool_best_key(p), 0.0);
      continue;
    }
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(n, keep) << k;
    EXPECT_EQ(tree_pool_count(p), 128) << k;
    EXPECT_EQ(p->count, 128) << k;
    EXPECT_EQ(tree_pool_top_slot(p), 0) << k;
    EXPECT_GE(solve->tree->memory_total, total) << k;  // only a grown slot array is charged
    mip_node_free(env, &n);
    // The pool still takes the node afterwards.
    n = node(0.5, 501);
    EXPECT_EQ(insert(n), 0);
    EXPECT_EQ(tree_pool_count(p), 129);
  }
  EXPECT_GE(failures, 3);
}

TEST_F(TreeTest, RuleSwitchKeepsTheBoundHeapFromBestBound) {
  make_tree(1);
  OpenNodePool *p = solve->tree->pool;
  EXPECT_EQ(p->bound_heap, nullptr);
  BbNode *a = node(5.0, 1), *b = node(2.0, 2);
  a->objective = 1.0;  // best estimate
  b->objective = 9.0;
  insert(a);
  insert(b);
  EXPECT_EQ(tree_pool_top_slot(p), 1);
  EXPECT_EQ(tree_pool_top_any(p), 1);
  EXPECT_EQ(tree_pool_key_of(p, 0), 5.0);
  IndexedHeap64 *old_primary = p->primary_heap;
  ASSERT_EQ(tree_set_limits(env, solve, 2, 0, 0, ".", 1e75, 1e75, 0), 0);
  EXPECT_EQ(p->bound_heap, old_primary);
  EXPECT_EQ(tree_pool_top_primary(p), 0);  // the estimate order
  EXPECT_EQ(tree_pool_top_slot(p), 1);     // the bound order
  EXPECT_EQ(tree_pool_best_key(p), 2.0);
  ASSERT_EQ(tree_set_limits(env, solve, 1, 0, 0, ".", 1e75, 1e75, 0), 0);
  EXPECT_EQ(p->bound_heap, nullptr);
  EXPECT_EQ(tree_pool_top_primary(p), 1);
  // A new directory is refused with a warning.
  ASSERT_EQ(tree_set_limits(env, solve, 1, 0, 0, "/elsewhere", 1e75, 1e75, 0), 0);
  EXPECT_NE(warnings.find("Cannot change node file directory"), std::string::npos);
  EXPECT_STREQ(solve->tree->workdir, ".");
}

TEST_F(TreeTest, BestBoundIntervalUnderBestEstimate) {
  make_tree(2);
  ASSERT_EQ(tree_set_limits(env, solve, 2, 0, 0, ".", 1e75, 1e75, 7), 0);
  // Bounds rise with the sequence number; estimates fall with it.
  for (int64_t s = 1; s <= 16; ++s) {
    BbNode *n = node(static_cast<double>(s), s);
    n->objective = 100.0 - static_cast<double>(s);
    insert(n);
  }
  std::vector<int64_t> taken;
  for (int i = 0; i < 16; ++i) taken.push_back(select_seq());
  // Selections 0, 7 and 14 take the smallest bound, the others the best estimate.
  EXPECT_EQ(taken, (std::vector<int64_t>{1, 16, 15, 14, 13, 12, 11, 2, 10, 9, 8, 7, 6, 5, 3, 4}));
}

TEST_F(TreeTest, PruningAndFreeingCallTheDeletionCallback) {
  make_tree(0);
  watch_deletions();
  for (int64_t s = 1; s <= 5; ++s) insert(node(static_cast<double>(s), s));
  EXPECT_EQ(tree_free_open_nodes(env, solve->tree, solve, 1e75), 0);
  EXPECT_EQ(tree_free_open_nodes(env, solve->tree, solve, 4.0), 2);
  EXPECT_EQ(deleted, (std::vector<int64_t>{4, 5}));
  EXPECT_EQ(solve->run_record->open_nodes, -2);  // told per node
  deleted.clear();
  insert(node(7.0, 4));
  insert(node(8.0, 5));
  tree_pool_free(env, &solve->tree->pool, solve);
  EXPECT_EQ(deleted, (std::vector<int64_t>{5, 4, 3, 2, 1}));
  // A node without a sequence number is not reported.
  deleted.clear();
  BbNode *n = node_create();
  mip_node_free(env, &n);
  EXPECT_TRUE(deleted.empty());
}

// The tree listens to the incumbent: a new incumbent removes the open nodes
// whose bound reaches its cutoff and refreshes the best bound; with the
// hidden switch that keeps the incumbent from pruning, the nodes stay.
TEST_F(TreeTest, NewIncumbentPrunesTheNodesItsCutoffReaches) {
  for (int prune : {1, 0}) {
    SCOPED_TRACE(prune);
    ASSERT_EQ(param_set_int(env, kParamPruneWithIncumbent.number, prune), 0);
    make_tree(0);
    watch_deletions();
    for (int64_t s = 1; s <= 3; ++s) ASSERT_EQ(insert(node(s * 6.0, s)), 0);  // bounds 6, 12, 18
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0.0, 0.0, &solve->incumbent), 0);
    incumbent_set_solve_record(solve->incumbent, solve);
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update_simple(solve->incumbent, env, 0, 0, 0, 0, 12.0, 0, 0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    std::sort(deleted.begin(), deleted.end());
    const std::vector<int64_t> cut_off = prune ? std::vector<int64_t>{2, 3} : std::vector<int64_t>{};
    EXPECT_EQ(deleted, cut_off);
    EXPECT_EQ(tree_open_count(solve->tree), prune ? 1 : 3);
    if (prune) {
      EXPECT_EQ(solve->tree->best_bound, 6.0);
    }
    tree_teardown(env, solve);
    incumbent_state_free(&solve->incumbent, nullptr);
    deleted.clear();
  }
}

TEST_F(TreeTest, PruneAllBelowTheLowerBoundAndCountTheQueues) {
  make_tree(1);
  ASSERT_EQ(tree_pool_thread_queues_init(env, solve->tree->pool, 2), 0);
  for (int64_t s = 1; s <= 3; ++s) insert(node(static_cast<double>(s), s));
  ASSERT_EQ(tree_queue_node(env, solve, 1, node(0.5, 10)), 0);
  EXPECT_EQ(tree_open_node_count(solve->tree), 4);
  EXPECT_EQ(tree_open_count(solve->tree), 3);
  ASSERT_EQ(tree_flush_thread_queue(env, solve, 1), 0);
  EXPECT_EQ(tree_open_count(solve->tree), 4);
  solve->bound_floor = 2.0;
  EXPECT_EQ(tree_free_open_nodes(env, solve->tree, solve, 1.0), 4);  // at or below the floor: all
  EXPECT_TRUE(tree_is_empty(solve->tree));
}

}  // namespace

namespace {

TEST_F(TreeTest, FailedFlushKeepsTheEarlierEntriesQueued) {
  make_tree(1);
  ASSERT_EQ(tree_pool_thread_queues_init(env, solve->tree->pool, 1), 0);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(insert(node(i, i)), 0);  // the next insertion grows the pool
  for (int64_t s = 200; s < 203; ++s) ASSERT_EQ(tree_queue_node(env, solve, 0, node(0.5, s)), 0);
  watch_deletions();
  mem_fail_after(2);  // the slot array grows, the heap cannot
  EXPECT_EQ(tree_flush_thread_queue(env, solve, 0), ZRVERR_MIP_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(deleted, (std::vector<int64_t>{202}));  // the node that failed is freed
  EXPECT_EQ(solve->tree->pool->queue_counts[0], 2);
  EXPECT_EQ(tree_open_node_count(solve->tree), 130);
  ASSERT_EQ(tree_flush_thread_queue(env, solve, 0), 0);
  EXPECT_EQ(tree_open_count(solve->tree), 130);
}

TEST_F(TreeTest, DepthHeapPrefersTheShallowerOfNearlyEqualBounds) {
  ASSERT_EQ(ZRVsetintparam(env, 2159, 1), 0);
  make_tree(0);
  ASSERT_NE(solve->tree->pool->depth_heap, nullptr);
  BbNode *deep = node(5.0, 1), *shallow = node(5.0 + 1e-9, 2), *low = node(4.0, 3);
  deep->depth = 40;
  shallow->depth = 1;
  low->depth = 60;
  for (BbNode *n : {deep, shallow, low}) insert(n);
  EXPECT_EQ(tree_pool_top_any(solve->tree->pool), 2);  // bound 4 wins outright
  BbNode *n = nullptr;
  ASSERT_EQ(tree_select_any(env, solve, &n), 0);
  EXPECT_EQ(n, low);
  mip_node_free(env, &n);
  ASSERT_EQ(tree_select_any(env, solve, &n), 0);
  EXPECT_EQ(n, shallow);
  mip_node_free(env, &n);
}

}  // namespace

namespace {

TEST_F(TreeTest, CreationFailsCleanlyAtEveryAllocation) {
  int failures = 0;
  for (int k = 1; k <= 12; ++k) {
    mem_fail_after(k);
    const int st = tree_create(env, &solve->tree, 0, 2, 0, 1, 1.0, 1e75, ".");
    mem_fail_after(0);
    if (st) {
      // A failed creation leaves no tree behind: the next run would take a
      // half-made one (without its pool) for a made one.
      ++failures;
      EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
      EXPECT_EQ(solve->tree, nullptr) << k;
    } else {
      EXPECT_EQ(solve->tree->memory_target, 1048576.0);
      EXPECT_EQ(solve->tree->memory_limit, 1e75);
      EXPECT_EQ(solve->tree->file_capacity, 50);
    }
    tree_teardown(env, solve);  // frees what was built (leaks show under the sanitizer)
    EXPECT_EQ(solve->tree, nullptr);
  }
  EXPECT_GE(failures, 4);
}

}  // namespace

// Two workers share the tree and publish their bounds from it without a
// common lock. Worker 0 (its entry stale at 1e75: it held nothing) takes
// the node of bound 5; before it publishes its bound with that node, worker
// 1 publishes from the tree's new bound, 7. The node must still count in
// some entry, so the best bound stays at 5 or below.
TEST_F(TreeTest, ANodeTakenFromTheTreeCountsInTheTakersBoundAtOnce) {
  make_tree(1);
  int st = 0;
  solve->bestbound = mipdata_bestbound_create(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(mipdata_bestbound_resize(solve->bestbound, 2), 0);
  ASSERT_EQ(insert(node(5.0, 1)), 0);
  ASSERT_EQ(insert(node(7.0, 2)), 0);
  mipdata_bestbound_set(solve->bestbound, 0, 1e75);
  mipdata_bestbound_set(solve->bestbound, 1, tree_open_bound(solve->tree));
  BbNode *taken = nullptr;
  ASSERT_EQ(tree_select_covered(env, solve, 0, &taken), 0);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->bound, 5.0);
  mipdata_bestbound_set(solve->bestbound, 1, tree_open_bound(solve->tree));
  EXPECT_EQ(tree_open_bound(solve->tree), 7.0);
  EXPECT_LE(mipdata_bestbound_get(solve->bestbound), 5.0);
  // An entry below the tree's bound stays where it is.
  mipdata_bestbound_set(solve->bestbound, 0, 3.0);
  BbNode *second = nullptr;
  ASSERT_EQ(tree_select_covered(env, solve, 0, &second), 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mipdata_bestbound_get(solve->bestbound), 3.0);
  taken->seq = second->seq = -1;
  mip_node_free(env, &taken);
  mip_node_free(env, &second);
  mipdata_bestbound_free(&solve->bestbound);
}
