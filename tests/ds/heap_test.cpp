#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/heap.h"
#include "runtime/minselect.h"

TEST(IntHeap, MinAndMaxOrder) {
  IntHeap h;
  ASSERT_EQ(heap_int_init(&h, 8), 0);
  for (int v : {5, 1, 4, 1, 9, 2}) heap_int_push_min(&h, v);
  std::vector<int> out;
  while (h.size > 0) out.push_back(heap_int_pop_min(&h));
  EXPECT_EQ(out, (std::vector<int>{1, 1, 2, 4, 5, 9}));
  for (int v : {5, 1, 4, 1, 9, 2}) heap_int_push_max(&h, v);
  heap_int_sift_max(&h, 0);  // replaces the root 9
  out.clear();
  while (h.size > 0) out.push_back(heap_int_pop_max(&h));
  EXPECT_EQ(out, (std::vector<int>{5, 4, 2, 1, 1, 0}));
  heap_int_free(&h);
  EXPECT_EQ(h.values, nullptr);
  EXPECT_EQ(heap_int_init(&h, -1), 1001);
  EXPECT_EQ(h.capacity, 0);
  ASSERT_EQ(heap_int_init(&h, 0), 0);
  heap_int_free(&h);
}

namespace {

// Checks the heap property, positions, and returns the root id.
template <bool Det> void expect_heap(const IndexedHeap *h) {
  for (int32_t k = 0; k < h->size; ++k) {
    int32_t id = h->ids[k];
    ASSERT_EQ(h->positions[id], k);
    if (k == 0) continue;
    int32_t pid = h->ids[(k + 1) / 2 - 1];
    if (Det)
      ASSERT_FALSE(h->keys[id] < h->keys[pid] || (h->keys[id] == h->keys[pid] && id < pid));
    else
      ASSERT_FALSE(h->keys[id] < h->keys[pid]);
  }
}

}  // namespace

TEST(IndexedHeap, GrowthOnInsert) {
  int st = -1;
  IndexedHeap *h = heap_create(8, &st);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(heap_insert(h, 8, 1.0), 0);
  EXPECT_EQ(h->capacity, 10);
  ASSERT_EQ(heap_insert(h, 60, 0.5), 0);
  EXPECT_EQ(h->capacity, 73);
  EXPECT_EQ(heap_root(h), 60);
  EXPECT_EQ(heap_bytes(h), 73 * 16);
  EXPECT_EQ(heap_insert(h, 1789569706, 0.0), 1001);  // 1.2 x id + 1 would not fit an int
  EXPECT_EQ(h->capacity, 73);
  heap_free(&h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(heap_create(-1, &st), nullptr);
  EXPECT_EQ(st, 1001);
  IndexedHeap64 *g = heap64_create(0, &st);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(heap64_insert(g, 0, 3.0), 0);
  EXPECT_EQ(g->capacity, 1);
  EXPECT_EQ(heap64_insert(g, int64_t{1} << 61, 0.0), 1001);
  heap64_free(&g);
}

TEST(IndexedHeap, EqualKeysPlainVersusDeterministic) {
  int st = 0;
  IndexedHeap *p = heap_create(10, &st);
  IndexedHeap *d = heap_create(10, &st);
  for (int32_t id : {5, 3}) {
    heap_insert(p, id, 1.0);
    heap_det_insert(d, id, 1.0);
  }
  EXPECT_EQ(heap_root(p), 5);  // a new equal key never rises above
  EXPECT_EQ(heap_root(d), 3);  // the smaller id wins
  // Removing the entry at the last position returns x and moves nothing.
  EXPECT_EQ(heap_remove(p, 3, -7.0), -7.0);
  EXPECT_EQ(p->positions[3], -1);
  EXPECT_EQ(p->keys[3], -7.0);
  EXPECT_EQ(heap_root(p), 5);
  heap_free(&p);
  heap_free(&d);
}

TEST(IndexedHeap, RandomOperationsKeepTheOrder) {
  std::mt19937 rng(7);
  for (bool det : {false, true}) {
    int st = 0;
    IndexedHeap *h = heap_create(4, &st);
    std::vector<bool> in(200, false);
    for (int step = 0; step < 3000; ++step) {
      int32_t id = static_cast<int32_t>(rng() % 200);
      double key = static_cast<double>(rng() % 20);  // many ties
      if (!in[id]) {
        ASSERT_EQ(det ? heap_det_insert(h, id, key) : heap_insert(h, id, key), 0);
        in[id] = true;
      } else if (rng() % 2) {
        det ? heap_det_change_key(h, id, key) : heap_change_key(h, id, key);
      } else {
        det ? heap_det_remove(h, id, 0.0) : heap_remove(h, id, 0.0);
        in[id] = false;
        ASSERT_EQ(h->positions[id], -1);
      }
      if (det)
        expect_heap<true>(h);
      else
        expect_heap<false>(h);
    }
    heap_free(&h);
  }
}

TEST(IndexedHeap, BuildOverCallerArrays) {
  int32_t ids[6] = {4, 1, 3, 0, 0, 0}, pos[6] = {-1, -1, -1, -1, -1, -1};
  double keys[6] = {0, 2.0, 0, -1.0, 5.0, 0};
  IndexedHeap h{};
  heap_build(&h, 0, ids, keys, pos);
  EXPECT_EQ(h.capacity, -1);
  EXPECT_EQ(h.size, 0);
  heap_build(&h, 3, ids, keys, pos);
  EXPECT_EQ(heap_root(&h), 3);
  ASSERT_EQ(heap_insert(&h, 5, -2.0), 0);  // inside the caller arrays, never grown
  EXPECT_EQ(h.capacity, -1);
  EXPECT_EQ(heap_root(&h), 5);
  unsigned char out[4 * 16];
  TickCounter tc{0, 0};
  heap_export(&h, out, &tc);
  EXPECT_EQ(tc.count, 13u);
  double k0;
  int32_t id0;
  memcpy(&k0, out, 8);
  memcpy(&id0, out + 8, 4);
  EXPECT_EQ(k0, -2.0);
  EXPECT_EQ(id0, 5);
}

namespace {

struct SelFixture : ::testing::Test {
  std::vector<unsigned char> ws;
  std::vector<double> w;
  double *wp = nullptr;
  MinSelector sel{};
  TickCounter tc{0, 0};
  void make(int32_t n) {
    ws.assign(static_cast<size_t>(heap_minsel_bytes(n)), 0);
    w.assign(n, 1.0);
    wp = w.data();
    heap_minsel_init(&sel, ws.data(), n, &wp);
  }
};

}  // namespace

TEST_F(SelFixture, WorkspaceAndFirstSelection) {
  EXPECT_EQ(heap_minsel_bytes(100), 400 + 400 + 800);
  EXPECT_EQ(heap_minsel_bytes(3), 16 + 16 + 32);
  make(100);
  std::vector<double> v(100, 1.0);
  EXPECT_EQ(heap_minsel_select(&sel, v.data(), &tc), -1);
  EXPECT_EQ(tc.count, 101u);
  EXPECT_EQ(sel.update_total, 0);  // reset after finding nothing
  EXPECT_EQ(sel.selections, 0);
  EXPECT_EQ(sel.pass_flag, 1);
  v[7] = -2.0;
  v[3] = -1.0;
  w[3] = 2.0;  // equal scores: the smaller index
  EXPECT_EQ(heap_minsel_select(&sel, v.data(), &tc), 3);
  EXPECT_EQ(sel.update_total, 100);
  EXPECT_EQ(sel.selections, 1);
}

TEST_F(SelFixture, SwitchingThresholds) {
  make(100);
  std::vector<double> v(100, 1.0);
  struct Case {
    int32_t mode;
    double total;
    int64_t selections;
    int32_t count;
    int32_t want_mode;
    double want_total;
    int64_t want_sel;
  } cases[] = {
      {MINSEL_SCAN, 99, 10, 0, MINSEL_HEAP, 99, 10},    // 100 > 10 x 9.9
      {MINSEL_SCAN, 110, 10, 0, MINSEL_SCAN, 110, 10},  // 100 < 10 x 11
      {MINSEL_HEAP, 199, 10, 0, MINSEL_HEAP, 199, 10},  // 100 > 5 x 19.9
      {MINSEL_HEAP, 200, 10, 0, MINSEL_SCAN, 200, 10},  // 100 = 5 x 20
      {MINSEL_SCAN, 150, 100, 50, MINSEL_HEAP, 100, 50},  // halved: avg 100 / 50
      {MINSEL_HEAP, 3, 5, 4, MINSEL_HEAP, 7, 5},        // below 10 selections: mode kept
      {MINSEL_RESTART, 3, 50, 4, MINSEL_SCAN, 7, 50},
  };
  for (const Case &c : cases) {
    heap_minsel_init(&sel, nullptr, 100, &wp);
    // A non-empty heap: one entry built over the workspace.
    sel.ids[0] = 0;
    sel.keys[0] = -1.0;
    heap_build(&sel.heap, 1, sel.ids, sel.keys, sel.positions);
    sel.mode = c.mode;
    sel.update_total = c.total;
    sel.selections = c.selections;
    heap_minsel_update(&sel, v.data(), c.count, nullptr, &tc);
    EXPECT_EQ(sel.mode, c.want_mode) << c.total;
    EXPECT_DOUBLE_EQ(sel.update_total, c.want_total) << c.total;
    EXPECT_EQ(sel.selections, c.want_sel) << c.total;
  }
}

TEST_F(SelFixture, HeapModeFollowsUpdatesLikeAScan) {
  make(50);
  std::mt19937 rng(3);
  std::vector<double> v(50);
  for (double &x : v) x = static_cast<double>(static_cast<int>(rng() % 21) - 10);
  for (double &x : w) x = 1.0 + static_cast<double>(rng() % 3);
  for (int round = 0; round < 400; ++round) {
    int32_t changed[2];
    for (int32_t &c : changed) {
      c = static_cast<int32_t>(rng() % 50);
      v[c] = static_cast<double>(static_cast<int>(rng() % 21) - 10);
    }
    heap_minsel_update(&sel, v.data(), 2, changed, &tc);
    int32_t got = heap_minsel_select(&sel, v.data(), &tc);
    // Reference: most negative score, smallest index on ties.
    int32_t want = -1;
    for (int32_t i = 0; i < 50; ++i)
      if (v[i] * w[i] < 0 && (want < 0 || v[i] * w[i] < v[want] * w[want])) want = i;
    if (want < 0) {
      ASSERT_EQ(got, -1);
    } else {
      ASSERT_GE(got, 0);
      ASSERT_EQ(v[got] * w[got], v[want] * w[want]) << round;
    }
  }
  EXPECT_EQ(sel.mode, MINSEL_HEAP);  // few changes per selection
}

TEST_F(SelFixture, FilteredFormPrefersTheSmallerIndex) {
  make(6);
  double v[6] = {-1.0, -3.0, -3.0, -5.0, -3.0, 0.0};
  int32_t flags[6] = {1, 1, 1, 0, 1, 1};
  double lo[6] = {0, 0, 0, 0, 0, 0}, up[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(heap_minsel_select_filtered(&sel, v, flags, lo, up, &tc, 1e-9), 1);  // scan; item 3 not flagged
  sel.mode = MINSEL_HEAP;
  EXPECT_EQ(heap_minsel_select_filtered(&sel, v, flags, lo, up, &tc, 1e-9), 1);  // heap built
  EXPECT_EQ(sel.pass_flag, 0);
  sel.selections = 0;
  v[1] = 2.0;
  int32_t changed[2] = {1, 99};  // items beyond n are skipped
  heap_minsel_update_filtered(&sel, v, 2, changed, flags, lo, up, &tc, 1e-9);
  EXPECT_EQ(heap_minsel_select_filtered(&sel, v, flags, lo, up, &tc, 1e-9), 2);
  up[2] = 1e20;  // an infinite bound drops it
  changed[0] = 2;
  heap_minsel_update_filtered(&sel, v, 1, changed, flags, lo, up, &tc, 1e-9);
  EXPECT_EQ(heap_minsel_select_filtered(&sel, v, flags, lo, up, &tc, 1e-9), 4);
}

TEST_F(SelFixture, RatioForm) {
  make(4);
  double v[4] = {-4.0, -1.0, -3.0, 2.0}, den[4] = {4.0, 0.5, 1.0, -1.0};
  EXPECT_EQ(heap_minsel_select_ratio(&sel, v, den, &tc), 2);  // -1, -2, -3, -2
  EXPECT_EQ(tc.count, 9u);
}
