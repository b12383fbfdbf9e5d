// Int lists, bit sets, the binary search, the supernode merge test, the value
// pools and the dense kernels of the indefinite solver.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/indefinite/indefinite_solver.h"

namespace {

TickCounter *tc() { return tick_default_counter(); }

TEST(IndefBsearch, FoundAndInsertionPoints) {
  const int32_t a[] = {2, 4, 4, 7, 9};
  struct Case {
    int32_t key;
    int32_t len;
    int32_t want;
    int not_found;
  } cases[] = {
      {5, 0, 0, 1},    // empty array
      {1, 5, 0, 1},    // below every element
      {10, 5, 5, 1},   // above every element: the length
      {7, 5, 3, 0},    // found
      {8, 5, 4, 1},    // between
      {2, 1, 0, 0},    // single element
  };
  for (const Case &c : cases) {
    int nf = -1;
    EXPECT_EQ(indef_bsearch(c.key, a, c.len, &nf, tc()), c.want) << c.key << " len " << c.len;
    EXPECT_EQ(nf, c.not_found) << c.key;
  }
}

TEST(IndefIntSet, CopyOfEmptySetGrowsWhenAppendedTo) {
  IntSet *a = nullptr, *b = nullptr;
  ASSERT_EQ(intset_create(&a), 0);
  ASSERT_EQ(intset_create(&b), 0);
  EXPECT_EQ(a->capacity, 16);
  ASSERT_EQ(intset_copy(b, a), 0);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(b->capacity, 0);
  // Doubling a capacity of 0 would stay 0 and write past the storage.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(intset_append(b, i), 0);
  EXPECT_EQ(b->count, 40);
  EXPECT_EQ(b->items[39], 39);
  EXPECT_EQ(intset_last_is(b, 39), 0);
  EXPECT_EQ(intset_last_is(a, 0), -1);
  ASSERT_EQ(intset_reset(b, 0), 0);
  EXPECT_EQ(b->capacity, 16);
  EXPECT_EQ(b->count, 0);
  intset_free(&a);
  intset_free(&b);
  EXPECT_EQ(a, nullptr);
}

TEST(IndefBitSet, ToIntSetAndClear) {
  BitSet *bs = nullptr;
  IntSet *s = nullptr;
  ASSERT_EQ(bitset_create(&bs, 100), 0);
  ASSERT_EQ(intset_create(&s), 0);
  EXPECT_EQ(bs->nbytes, 13);
  for (int k : {64, 3, 99, 3, 0}) bitset_set(bs, k);
  EXPECT_EQ(bs->count, 4);
  ASSERT_EQ(bitset_to_intset(s, bs, 100), 0);
  ASSERT_EQ(s->count, 4);
  EXPECT_EQ(std::vector<int32_t>(s->items, s->items + 4), (std::vector<int32_t>{0, 3, 64, 99}));
  // Equal counts: the set is taken to list the same bits and kept.
  s->items[0] = 42;
  ASSERT_EQ(bitset_to_intset(s, bs, 100), 0);
  EXPECT_EQ(s->items[0], 42);
  // A short list toggles only its bits; a long one zeroes all bytes.
  const int32_t bits[] = {0, 3, 64, 99};
  bitset_clear(bs, 100, bits, 1);  // 8 * 1 < 13: toggles bit 0 only
  EXPECT_EQ(bs->bytes[0], 1u << 3);
  bitset_clear(bs, 100, bits, 4);
  for (int64_t i = 0; i < bs->nbytes; ++i) EXPECT_EQ(bs->bytes[i], 0);
  EXPECT_EQ(bs->count, 0);
  bitset_free(&bs);
  intset_free(&s);
}

// Two one-column supernodes with given off-diagonal rows.
IndefSupernode *node(int32_t col, std::vector<int32_t> rows) {
  IndefSupernode *sn = nullptr;
  EXPECT_EQ(indef_super_create(&sn, 1, 1 + static_cast<int32_t>(rows.size()), col, 1, tc()), 0);
  sn->cols[0] = col;
  sn->start = col;
  for (size_t i = 0; i < rows.size(); ++i) sn->rows[i] = rows[i];
  return sn;
}

TEST(IndefSupernodeMerge, TestAtHalfTheRowsAndMergedRows) {
  struct Case {
    std::vector<int32_t> ra, rb;
    int mergeable;
    int32_t rows;
  } cases[] = {
      {{5, 6, 8, 9}, {10, 11, 12, 13}, 0, 0},  // nothing in common
      {{1, 6, 8, 9}, {6, 8, 12, 13}, 0, 0},    // exactly half of the smaller count
      {{1, 6, 8, 9}, {6, 8, 9, 13}, 1, 4},     // one more: merged rows 4 + 4 - 3 - 1
  };
  for (const Case &c : cases) {
    IndefSupernode *a = node(0, c.ra), *b = node(1, c.rb);
    int ok = -1;
    int32_t rows = -1;
    ASSERT_EQ(super_merge_test(a, b, &ok, &rows, tc()), 0);
    EXPECT_EQ(ok, c.mergeable);
    if (ok) {
      EXPECT_EQ(rows, c.rows);
      IndefSupernode *m = nullptr;
      ASSERT_EQ(super_merge(&m, &a, &b, rows, 0, tc()), 0);
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(m->ncols, 2);
      EXPECT_EQ(std::vector<int32_t>(m->cols, m->cols + 2), (std::vector<int32_t>{0, 1}));
      // a's row 1 is b's column: dropped; the union ascending, no repeats.
      EXPECT_EQ(std::vector<int32_t>(m->rows, m->rows + rows), (std::vector<int32_t>{6, 8, 9, 13}));
      indef_super_free(&m, tc());
    }
    indef_super_free(&a, tc());
    indef_super_free(&b, tc());
  }
}

}  // namespace

namespace {

// A solver object of one thread with one supernode, for the pools.
struct PoolObject {
  IndefSolver *s = nullptr;
  PoolObject(int32_t rows) {
    int32_t nc = 1, nr = rows;
    EXPECT_EQ(indef_solver_setup(nullptr, &s, 1, 1, &nc, &nr, 0), 0);
  }
  ~PoolObject() { indef_solver_free(&s, tick_default_counter()); }
};

TEST(IndefPools, GrowByTenPercentAndConsolidate) {
  PoolObject o(100);  // one block of 100 + 10 doubles
  IndefSolver *s = o.s;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->nthreads, 1);
  EXPECT_EQ(s->mark_saved, nullptr);
  EXPECT_EQ(s->supernodes[0]->depend_saved, nullptr);
  EXPECT_EQ(s->task_recs[0].own_ticks, nullptr);
  EXPECT_EQ(s->pools[0]->capacity, 110);
  double *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
  ASSERT_EQ(indef_pool_alloc(s, &p1, 99, 0, tc()), 0);  // rounded to 100
  EXPECT_EQ(s->pools[0]->used, 100);
  ASSERT_EQ(indef_pool_alloc(s, &p2, 9, 0, tc()), 0);   // 100 + 10 is not below 110: new block of 121
  EXPECT_EQ(s->pools[0]->capacity, 121);
  EXPECT_EQ(s->pools[0]->used, 10);
  ASSERT_EQ(indef_pool_alloc(s, &p3, 500, 0, tc()), 0);  // at least the count
  EXPECT_EQ(s->pools[0]->capacity, 500);
  indef_pool_release(s, 499, 0);
  EXPECT_EQ(s->pools[0]->used, 0);
  ASSERT_EQ(indef_pool_consolidate(s, 0), 0);
  EXPECT_EQ(s->pools[0]->next, nullptr);
  EXPECT_EQ(s->pools[0]->capacity, 110 + 121 + 500);
  EXPECT_EQ(s->pools[0]->used, 0);
  // A single block is emptied in place: each factorization reuses it, so
  // that a long run of refactorizations neither grows the pool by a factor's
  // size each time nor touches fresh memory.
  ASSERT_EQ(indef_pool_alloc(s, &p1, 30, 0, tc()), 0);
  const double *block = s->pools[0]->data;
  ASSERT_EQ(indef_pool_consolidate(s, 0), 0);
  EXPECT_EQ(s->pools[0]->used, 0);
  EXPECT_EQ(s->pools[0]->data, block);
  EXPECT_EQ(s->pools[0]->capacity, 110 + 121 + 500);
}

TEST(IndefSetup, PartitionThatDoesNotCoverTheOrderLeavesNoObject) {
  struct Case {
    int32_t n;
    int32_t nc[2], nr[2];
  } cases[] = {
      {2, {1, 1}, {1, 0}},  // fewer rows than columns
      {3, {1, 1}, {2, 1}},  // columns short of the order
      {1, {1, 1}, {2, 1}},  // columns past the order
  };
  for (const Case &c : cases) {
    IndefSolver *s = nullptr;
    EXPECT_NE(indef_solver_setup(nullptr, &s, c.n, 2, c.nc, c.nr, 0), 0);
    EXPECT_EQ(s, nullptr);
  }
}

// Reference lower triangle of beta W + alpha A B^T.
std::vector<double> ref_lower(int m, int k, const std::vector<double> &a, const std::vector<double> &b, double alpha,
                              double beta, std::vector<double> w) {
  for (int j = 0; j < m; ++j)
    for (int i = j; i < m; ++i) {
      double s = 0;
      for (int l = 0; l < k; ++l) s += a[i + l * m] * b[j + l * m];
      w[i + j * m] = beta * w[i + j * m] + alpha * s;
    }
  return w;
}

TEST(IndefKernels, GemmLowerTouchesOnlyTheLowerTriangle) {
  for (int m : {5, 150}) {
    int k = 7;
    std::vector<double> a(m * k), b(m * k), w(m * m);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = std::sin(1.0 + i);
      b[i] = std::cos(2.0 + i);
    }
    for (size_t i = 0; i < w.size(); ++i) w[i] = 100.0 + i;
    for (double beta : {0.0, 1.0}) {
      std::vector<double> got = w, want = ref_lower(m, k, a, b, -1.0, beta, w);
      indef_gemm_lower(m, k, a.data(), m, b.data(), m, -1.0, beta, got.data(), m, tc());
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
          if (i < j) ASSERT_EQ(got[i + j * m], w[i + j * m]) << "upper entry written, m " << m;
          else ASSERT_NEAR(got[i + j * m], want[i + j * m], 1e-12 * (1 + std::fabs(want[i + j * m])));
        }
    }
    std::vector<double> same = w;
    indef_gemm_lower(m, 0, a.data(), m, b.data(), m, 1.0, 1.0, same.data(), m, tc());
    EXPECT_EQ(same, w);
    // The general product agrees with the same sums.
    std::vector<double> g(m * m);
    indef_gemm_nt(m, m, k, a.data(), m, b.data(), m, g.data(), m, tc());
    std::vector<double> full = ref_lower(m, k, a, b, 1.0, 0.0, std::vector<double>(m * m, 0.0));
    for (int j = 0; j < m; ++j)
      for (int i = j; i < m; ++i) ASSERT_NEAR(g[i + j * m], full[i + j * m], 1e-12 * (1 + std::fabs(full[i + j * m])));
  }
}

}  // namespace
