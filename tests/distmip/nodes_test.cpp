// Node records of the distributed search: heaps on the bound, pruning
// against the cutoff, shared row sets and their gathering.
#include <gtest/gtest.h>

#include <vector>

#include "distmip/nodes.h"

namespace {

DistNode *node_with_bound(double bound) {
  DistNode *n = nullptr;
  EXPECT_EQ(dist_node_create(1, 0, 0, &n), 0);
  n->bound = bound;
  return n;
}

struct Heap {
  NodeHeap h{};
  ~Heap() { node_heap_free(&h); }
  void push(std::initializer_list<double> bounds) {
    for (double b : bounds) {
      DistNode *n = node_with_bound(b);
      ASSERT_EQ(node_heap_push(&h, &n), 0);
      EXPECT_EQ(n, nullptr);
    }
  }
  std::vector<double> drain(double c) {
    std::vector<double> out;
    for (;;) {
      DistNode *n = nullptr;
      EXPECT_EQ(node_heap_pop_live(&h, c, &n), 0);
      if (!n) break;
      out.push_back(n->bound);
      node_release(&n);
    }
    return out;
  }
};

// A set of the given rows, each row holding one nonzero on column = its rhs.
SharedCutSet *row_set(std::initializer_list<double> rhs) {
  DistNode *tmp = nullptr;
  EXPECT_EQ(dist_node_create(0, static_cast<int32_t>(rhs.size()), static_cast<int64_t>(rhs.size()), &tmp), 0);
  SharedCutSet *s = tmp->rows;
  tmp->rows = nullptr;
  node_release(&tmp);
  int32_t i = 0;
  for (double r : rhs) {
    s->rhs[i] = r;
    s->sense[i] = 'L';
    s->start[i] = i;
    s->ind[i] = static_cast<int32_t>(r);
    s->val[i] = 1.0;
    ++i;
  }
  if (s->rows > 0) s->start[s->rows] = s->rows;
  return s;
}

}  // namespace

TEST(NodeHeap, PopsInBoundOrderAndPrunesCutOffNodes) {
  struct Case {
    double c;
    std::vector<double> popped;
  } cases[] = {
      {1e75, {-1e75, 1, 2, 3, 4, 1e75}},  // no cutoff: everything, best first
      {2.5, {-1e75, 1, 2, 1e75}},         // bounds at or past the cutoff go; 1e75 stays
      {2.0 - 5e-14, {-1e75, 1, 2, 1e75}}, // within 1e-13 of the cutoff a node lives
      {-1e74, {-1e75, 1e75}},             // all with a finite bound cut off
  };
  for (const Case &c : cases) {
    Heap heap;
    heap.push({3, 1e75, 1, 4, -1e75, 2});
    EXPECT_EQ(heap.drain(c.c), c.popped) << c.c;
    EXPECT_EQ(heap.h.count, 0);
    EXPECT_EQ(node_heap_best_bound(&heap.h), 1e75);
  }
}

TEST(NodeHeap, PruneKeepsOnlyBoundsBelow) {
  struct Case {
    double x;
    std::vector<double> kept;
  } cases[] = {{-1e76, {}}, {1e75, {-3, 0, 5, 8, 9}}, {6, {-3, 0, 5}}, {5, {-3, 0}}};
  for (const Case &c : cases) {
    Heap heap;
    heap.push({9, 5, 1e75, -3, 8, 0, 1e75});
    EXPECT_EQ(node_heap_prune(&heap.h, c.x), static_cast<int64_t>(7 - c.kept.size())) << c.x;
    EXPECT_EQ(node_heap_best_bound(&heap.h), c.kept.empty() ? 1e75 : c.kept.front());
    EXPECT_EQ(heap.drain(1e75), c.kept) << c.x;
  }
}

TEST(NodeHeap, IdsFromTheFirstHeapOnly) {
  Heap a, b;
  a.push({2, 1});
  DistNode *n = nullptr;
  ASSERT_EQ(node_heap_pop_live(&a.h, 1e75, &n), 0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->id, 1);  // the second pushed, bound 1
  b.push({0});
  const DistNode *moved = n;
  ASSERT_EQ(node_heap_push(&b.h, &n), 0);
  EXPECT_EQ(moved->id, 1);
  EXPECT_EQ(b.h.items[0]->id, 0);
  EXPECT_EQ(b.h.next_id, 1);
}

TEST(NodeRecord, CreateReleasesEverythingOnFailure) {
  for (int64_t k = 1; k <= 12; ++k) {
    mem_fail_after(k);
    DistNode *n = nullptr;
    const int st = dist_node_create(3, 2, 4, &n);
    mem_fail_after(0);
    if (st == 0) {
      EXPECT_EQ(n->rows->refs, 1);
      EXPECT_EQ(n->rows->nonzeros, 4);
      EXPECT_EQ(n->bound, -1e75);
      EXPECT_EQ(n->id, -1);
      node_release(&n);
      continue;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    EXPECT_EQ(n, nullptr);  // ASan shows anything left behind
  }
}

// Siblings sharing their parent's rows: releasing one frees only its head;
// the shared set goes with the last holder. A borrowed record stays.
TEST(NodeRecord, SharedRowsCountedByReference) {
  SharedCutSet *parent = row_set({7});
  DistNode *left = node_with_bound(0), *right = node_with_bound(0);
  left->rows->parent = parent;
  right->rows->parent = parent;
  parent->refs = 2;
  node_release(&left);
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(parent->refs, 1);
  EXPECT_EQ(parent->rhs[0], 7);  // still readable: right holds it
  right->borrowed = 1;
  DistNode *holder = right;
  node_release(&holder);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(parent->refs, 1);
  right->borrowed = 0;
  node_release(&right);  // frees its head and the parent (ASan checks)
}

TEST(NodeRecord, GatherOldestSetFirst) {
  SharedCutSet *oldest = row_set({1, 2});
  SharedCutSet *empty = row_set({});
  SharedCutSet *newest = row_set({3});
  empty->parent = oldest;
  newest->parent = empty;
  DistNode *all = nullptr;
  ASSERT_EQ(cutset_chain_gather(newest, &all), 0);
  ASSERT_NE(all, nullptr);
  const SharedCutSet *g = all->rows;
  ASSERT_EQ(g->rows, 3);
  EXPECT_EQ(g->nonzeros, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g->rhs[i], i + 1);
    EXPECT_EQ(g->ind[g->start[i]], i + 1);
    EXPECT_EQ(g->start[i], i);
  }
  EXPECT_EQ(g->start[3], 3);
  node_release(&all);

  DistNode *none = nullptr;
  ASSERT_EQ(cutset_chain_gather(empty, &none), 0);  // reaches the oldest set's rows
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->rows->rows, 2);
  node_release(&none);
  empty->parent = nullptr;
  ASSERT_EQ(cutset_chain_gather(empty, &none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(cutset_chain_gather(nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
  empty->parent = oldest;
  shared_cutset_release(&newest);  // one reference each: the whole chain goes
}
