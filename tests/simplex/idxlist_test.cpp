// Indexed value list: the structure operations and their edge cases, a
// randomised comparison with std::map, and the vector operations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "model/ivlist.h"
#include "model/problem.h"

namespace {

struct List {
  IndexedValueList l;
  explicit List(int32_t dim) { splx_idxlist_init(&l, dim); }
  ~List() { splx_idxlist_free(&l); }
  void put(int32_t i, double v) { ASSERT_EQ(splx_idxlist_set(&l, i, nullptr, v), 0); }
};

// Every slot is found through the map and every absent index is not.
void expect_consistent(const IndexedValueList &l) {
  for (int32_t s = 0; s < l.count; ++s) EXPECT_EQ(splx_idxlist_find(&l, l.index[s]), s);
  for (int32_t i = 0; i < l.dimension; ++i) {
    int32_t s = splx_idxlist_find(&l, i);
    if (s >= 0) {
      EXPECT_EQ(l.index[s], i);
    }
  }
}

TEST(IndexedValueList, EdgeCases) {
  {  // setting twice keeps one entry with the second value
    List a(10);
    a.put(4, 1.0);
    a.put(4, 2.0);
    EXPECT_EQ(a.l.count, 1);
    EXPECT_EQ(a.l.value[0], 2.0);
  }
  {  // removing the only entry
    List a(10);
    a.put(7, 1.0);
    splx_idxlist_remove(&a.l, 7);
    EXPECT_EQ(a.l.count, 0);
    EXPECT_EQ(a.l.removal_count, 1);
    EXPECT_EQ(a.l.position_map[7], -1);
    splx_idxlist_remove(&a.l, 7);  // absent: nothing
    splx_idxlist_remove_at(&a.l, 0);
    EXPECT_EQ(a.l.removal_count, 1);
  }
  {  // removing the last slot moves nothing; an earlier slot takes the last entry
    List a(10);
    a.put(1, 10.0);
    a.put(2, 20.0);
    a.put(3, 30.0);
    splx_idxlist_remove_at(&a.l, 2);
    EXPECT_EQ(a.l.index[0], 1);
    EXPECT_EQ(a.l.index[1], 2);
    splx_idxlist_remove_at(&a.l, 0);
    EXPECT_EQ(a.l.count, 1);
    EXPECT_EQ(a.l.index[0], 2);
    EXPECT_EQ(a.l.value[0], 20.0);
    EXPECT_EQ(splx_idxlist_find(&a.l, 2), 0);
    EXPECT_EQ(a.l.removal_count, 2);
  }
  {  // re-key: the old index is gone although its map entry is stale
    List a(10);
    a.put(1, 1.0);
    a.put(5, 5.0);
    splx_idxlist_rekey(&a.l, 0, 8);
    EXPECT_EQ(splx_idxlist_find(&a.l, 1), -1);
    EXPECT_EQ(splx_idxlist_find(&a.l, 8), 0);
    splx_idxlist_remove(&a.l, 1);
    EXPECT_EQ(a.l.count, 2);
    EXPECT_EQ(a.l.removal_count, 0);
    a.put(1, 7.0);  // a stale entry does not capture the new index
    EXPECT_EQ(a.l.count, 3);
    expect_consistent(a.l);
  }
  {  // superbasic filter: all 3 removes nothing, none 3 empties the list
    List a(6);
    for (int i = 0; i < 6; ++i) a.put(i, i);
    std::vector<int32_t> all3(6, 3), none3(6, 1);
    TickCounter t{};
    splx_idxlist_keep_superbasic(&a.l, all3.data(), &t);
    EXPECT_EQ(a.l.count, 6);
    EXPECT_EQ(a.l.removal_count, 0);
    std::vector<int32_t> mixed = {3, 0, 3, 2, 3, 1};
    splx_idxlist_keep_superbasic(&a.l, mixed.data(), &t);
    EXPECT_EQ(a.l.count, 3);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(a.l.index[s] % 2, 0);
    expect_consistent(a.l);
    splx_idxlist_keep_superbasic(&a.l, none3.data(), &t);
    EXPECT_EQ(a.l.count, 0);
    EXPECT_EQ(a.l.removal_count, 6);
  }
  {  // the 33rd insertion doubles the capacity; the map is one per index
    List a(100);
    EXPECT_EQ(a.l.capacity, 0);
    EXPECT_EQ(a.l.position_map, nullptr);
    TickCounter t{};
    ASSERT_EQ(splx_idxlist_set(&a.l, 0, &t, 0.0), 0);
    EXPECT_EQ(a.l.capacity, 32);
    EXPECT_EQ(t.count, 101u);  // the map fill
    for (int i = 1; i < 32; ++i) a.put(i, i);
    EXPECT_EQ(a.l.capacity, 32);
    a.put(32, 32.0);
    EXPECT_EQ(a.l.capacity, 64);
    EXPECT_EQ(t.count, 101u);  // growth charges nothing
    expect_consistent(a.l);
  }
  {  // clearing a never-used list charges nothing and counts nothing
    List a(5);
    TickCounter t{};
    splx_idxlist_clear(&a.l, &t);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(a.l.removal_count, 0);
    a.put(2, 1.0);
    a.put(4, 1.0);
    splx_idxlist_clear(&a.l, &t);
    EXPECT_EQ(a.l.removal_count, 2);
    EXPECT_EQ(t.count, 5u);
    EXPECT_EQ(splx_idxlist_find(&a.l, 2), -1);
    EXPECT_EQ(a.l.capacity, 32);  // arrays kept
  }
  {  // after free the next insertion allocates afresh with the same dimension
    List a(9);
    a.put(8, 1.0);
    EXPECT_EQ(splx_idxlist_free(&a.l), 0);
    EXPECT_EQ(a.l.dimension, 9);
    EXPECT_EQ(splx_idxlist_find(&a.l, 8), -1);
    a.put(8, 2.0);
    EXPECT_EQ(splx_idxlist_find(&a.l, 8), 0);
  }
  {  // a list that cannot grow refuses the pair and keeps its entries
    List a(4);
    a.put(0, 1.0);
    const int32_t cap = a.l.capacity, count = a.l.count;
    a.l.capacity = a.l.count = 2147483647;  // full at the largest size
    EXPECT_EQ(splx_idxlist_set(&a.l, 3, nullptr, 9.0), 1001);
    a.l.capacity = cap;
    a.l.count = count;
    EXPECT_EQ(a.l.index[0], 0);
    EXPECT_EQ(a.l.value[0], 1.0);
  }
}

// A random sequence of sets, removals, swaps and filters against std::map.
TEST(IndexedValueList, MatchesMapUnderRandomEdits) {
  std::mt19937 rng(7);
  const int32_t dim = 200;
  List a(dim);
  std::map<int32_t, double> ref;
  int32_t removed = 0;
  TickCounter t{};
  for (int step = 0; step < 20000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    const int32_t i = static_cast<int32_t>(rng() % dim);
    if (op < 5) {
      const double v = static_cast<double>(rng() % 1000);
      ASSERT_EQ(splx_idxlist_set(&a.l, i, &t, v), 0);
      ref[i] = v;
    } else if (op < 7) {
      removed += ref.erase(i) ? 1 : 0;
      splx_idxlist_remove(&a.l, i);
    } else if (op == 7 && a.l.count > 0) {
      const int32_t s = static_cast<int32_t>(rng() % a.l.count);
      ref.erase(a.l.index[s]);
      splx_idxlist_remove_at(&a.l, s);
      ++removed;
    } else if (op == 8 && a.l.count > 1) {
      splx_idxlist_swap(&a.l, static_cast<int32_t>(rng() % a.l.count), static_cast<int32_t>(rng() % a.l.count));
    } else if (op == 9 && step % 50 == 0) {
      std::vector<int32_t> status(dim);
      for (auto &s : status) s = rng() % 4 == 0 ? 0 : 3;
      for (auto it = ref.begin(); it != ref.end();)
        if (status[it->first] != 3) {
          it = ref.erase(it);
          ++removed;
        } else {
          ++it;
        }
      splx_idxlist_keep_superbasic(&a.l, status.data(), &t);
    }
    ASSERT_EQ(a.l.count, static_cast<int32_t>(ref.size()));
    ASSERT_EQ(a.l.removal_count, removed);
  }
  for (int32_t i = 0; i < dim; ++i) {
    const int32_t s = splx_idxlist_find(&a.l, i);
    auto it = ref.find(i);
    ASSERT_EQ(s >= 0, it != ref.end()) << i;
    if (s >= 0) {
      EXPECT_EQ(a.l.value[s], it->second);
    }
  }
}

TEST(IndexedValueList, VectorOperations) {
  List a(6);
  a.put(4, 2.0);
  a.put(1, -3.0);
  a.put(5, 0.0);
  TickCounter t{};
  std::vector<double> y = {0, 10, 0, 0, 20, 30};
  EXPECT_EQ(splx_idxlist_dot(&a.l, y.data(), 5, &t), 2.0 * 20 - 3.0 * 10);
  splx_idxlist_subtract_from(&a.l, y.data(), &t);
  EXPECT_EQ(y, (std::vector<double>{0, 13, 0, 0, 18, 30}));
  std::vector<int32_t> map = {5, 4, 3, 2, 1, 0};
  std::vector<double> z(6, -1);
  splx_idxlist_scatter_mapped(&a.l, z.data(), map.data(), &t);
  EXPECT_EQ(z, (std::vector<double>{0, 2, -1, -1, -3, -1}));

  // Lists of basis positions: position p holds variable head[p].
  std::vector<double> x = {1, -7, 0, 0, 7, 3};
  std::vector<int32_t> flags = {0, 0, 0, 0, 0, 0};
  double best = 0;
  EXPECT_EQ(splx_idxlist_max_abs(&a.l, x.data(), flags.data(), &t, 0.0, &best), 0);  // 7 at pos 4 before pos 1
  EXPECT_EQ(best, 7.0);
  EXPECT_EQ(splx_idxlist_max_abs(&a.l, x.data(), flags.data(), &t, 8.0, &best), -1);
  EXPECT_EQ(best, 8.0);
  flags[4] = 1;
  EXPECT_EQ(splx_idxlist_max_abs(&a.l, x.data(), flags.data(), &t, 0.0, &best), 1);
  flags[4] = 0;
  std::vector<double> lb = {0, -10, 0, 0, 5, 0}, ub = {0, -1, 0, 0, 9, 0};
  // pos 4 (value 2 > 0): |lb - x| = 2; pos 1 (value -3 < 0): |x - ub| = 6; pos 5 (0): |0 - 3| = 3.
  EXPECT_EQ(splx_idxlist_max_bound_gap(&a.l, x.data(), lb.data(), ub.data(), flags.data(), &t, 0.0, &best), 1);
  EXPECT_EQ(best, 6.0);

  std::vector<int32_t> head = {0, 2, 0, 0, 3, 9};
  std::vector<double> vl = {0, 0, 4, 5, 0, 0, 0, 0, 0, 0}, vu = {0, 0, 40, 50, 0, 0, 0, 0, 0, 0};
  // pos 4 -> var 3 (value 2 > 0): 2*5; pos 1 -> var 2 (-3 < 0): -3*40; pos 5 -> var 9 beyond the bound.
  EXPECT_EQ(splx_idxlist_bound_dot(&a.l, head.data(), 5, vl.data(), vu.data(), &t), 10.0 - 120.0);
  std::vector<int32_t> st = {0, 0, 2, 0, 0, 0, 0, 0, 0, 3};
  EXPECT_EQ(splx_idxlist_status_bound_dot(&a.l, head.data(), st.data(), 5, vl.data(), vu.data(), &t),
            2.0 * 5 - 3.0 * 40);
  // var 3 status 0 with value 2: feasible; var 2 status 2 with -3: feasible.
  EXPECT_EQ(splx_idxlist_dual_infeas_sum(&a.l, head.data(), st.data(), 10, &t), 0.0);
  st[3] = 2;
  st[2] = 3;
  EXPECT_EQ(splx_idxlist_dual_infeas_sum(&a.l, head.data(), st.data(), 10, &t), 2.0 + 3.0);
}

}  // namespace
