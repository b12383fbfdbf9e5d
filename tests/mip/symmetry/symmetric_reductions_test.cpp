// The bound chains and ordering rows on hand-made patterns: a pivot row that
// does not hold every block of the segment, bounds by rank with and without
// ordering rows, fixed pairs, infinite activities, the rounding of the
// shares, and allocation failures.
#include "mip/symmetry/symmetric_reductions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/mip_fixture.h"
#include "mip/symmetry/symmetry_models.h"
#include "runtime/errors.h"

namespace {

class SymmetricReductions : public MipTest {
 protected:
  // A hand-made list of one objective-symmetric pattern: cols holds the
  // columns block by block.
  std::vector<int32_t> columns;
  SymmPatternNode node{};

  void fresh(const SymModel &m) { reload(env, &lp, m); }
  const SymmPatternNode *pattern(int blocks, int size, const std::vector<int32_t> &cols) {
    columns = cols;
    node = SymmPatternNode{nullptr, SymmetricPattern{0, blocks, size, columns.data()}};
    return &node;
  }
  int reduce(const SymmPatternNode *head, int32_t *flag) {
    return symm_presolve_reductions(env, lp, nullptr, head, flag);
  }
  std::vector<double> bounds(bool upper) {
    const int n = ZRVgetnumcols(env, lp);
    std::vector<double> v(n);
    EXPECT_EQ((upper ? ZRVgetub : ZRVgetlb)(env, lp, v.data(), 0, n - 1), 0);
    return v;
  }
  double optimum() {
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    return obj;
  }
};

// Three interchangeable integers in [0, 3] pairwise limited to 2, maximising
// their sum: the optimum 3 lies at (1, 1, 1). The only row linking the
// first two blocks does not hold the third block, so it shares nothing by
// rank and no bound moves (read as a share of three, it would push ub(x0)
// to 0 and lose the optimum).
TEST_F(SymmetricReductions, PivotRowMustHoldEveryBlockOfTheSegment) {
  SymModel m;
  m.objsense = -1;
  for (int j = 0; j < 3; ++j) m.col(1, 0, 3, 'I');
  m.row({{0, 1.0}, {1, 1.0}}, 'L', 2);
  m.row({{0, 1.0}, {2, 1.0}}, 'L', 2);
  m.row({{1, 1.0}, {2, 1.0}}, 'L', 2);
  fresh(m);
  int32_t flag = -1;
  ASSERT_EQ(reduce(pattern(3, 1, {0, 1, 2}), &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(bounds(true), std::vector<double>(3, 3.0));
  EXPECT_EQ(bounds(false), std::vector<double>(3, 0.0));
  EXPECT_EQ(ZRVgetnumrows(env, lp), 3);
  EXPECT_DOUBLE_EQ(optimum(), 3.0);
}

// Four blocks whose first columns share a row sum <= 10 (integers in
// [0, 3]): the smallest of four is at most 2, the rest keep their bounds.
// With a second column per block the order becomes rows x0 <= x1 <= x2 <= x3
// (the first across the cut, two from the unchanged remainder); blocks of
// one column get no rows. Pairs at a cut whose columns are both fixed give
// no row either (a sum = 1 over two binaries fixes both).
TEST_F(SymmetricReductions, RankBoundsAndOrderingRows) {
  struct Case {
    const char *what;
    int size;
    char sense;
    double rhs, upper;
    std::vector<double> ub, lb;
    int rows_added;
    int32_t flag;
  };
  const Case cases[] = {
      {"two columns per block", 2, 'L', 10, 3, {2, 3, 3, 3}, {0, 0, 0, 0}, 3, 2},
      {"one column per block", 1, 'L', 10, 3, {2, 3, 3, 3}, {0, 0, 0, 0}, 0, 1},
      {"fixed at the cut", 2, 'E', 1, 1, {0, 1}, {0, 1}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int blocks = static_cast<int>(c.ub.size());
    SymModel m;
    m.objsense = -1;
    std::vector<int32_t> cols;
    std::vector<std::pair<int, double>> sum;
    for (int b = 0; b < blocks; ++b) {
      const int x = m.col(1, 0, c.upper, c.upper == 1 ? 'B' : 'I');
      cols.push_back(x);
      sum.push_back({x, 1.0});
      if (c.size == 2) cols.push_back(m.col(0, 0, 5, 'I'));
    }
    m.row(sum, c.sense, c.rhs);
    fresh(m);
    const double before = optimum();
    fresh(m);
    int32_t flag = -1;
    ASSERT_EQ(reduce(pattern(blocks, c.size, cols), &flag), 0);
    EXPECT_EQ(flag, c.flag);
    const std::vector<double> ub = bounds(true), lb = bounds(false);
    for (int b = 0; b < blocks; ++b) {
      EXPECT_EQ(ub[cols[b * c.size]], c.ub[b]) << "block " << b;
      EXPECT_EQ(lb[cols[b * c.size]], c.lb[b]) << "block " << b;
    }
    ASSERT_EQ(ZRVgetnumrows(env, lp), 1 + c.rows_added);
    for (int t = 0; t < c.rows_added; ++t) {
      // Row 1 + t reads x(t) - x(t + 1) <= 0 on the first columns.
      int nz = 0, beg = 0, surplus = 0;
      int ind[4];
      double val[4];
      ASSERT_EQ(ZRVgetrows(env, lp, &nz, &beg, ind, val, 4, &surplus, 1 + t, 1 + t), 0);
      ASSERT_EQ(nz, 2);
      std::vector<std::pair<int, double>> got = {{ind[0], val[0]}, {ind[1], val[1]}};
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, (std::vector<std::pair<int, double>>{{cols[t * c.size], 1.0}, {cols[(t + 1) * c.size], -1.0}}));
      char sense = 0;
      double rhs = 1;
      ASSERT_EQ(ZRVgetsense(env, lp, &sense, 1 + t, 1 + t), 0);
      ASSERT_EQ(ZRVgetrhs(env, lp, &rhs, 1 + t, 1 + t), 0);
      EXPECT_EQ(sense, 'L');
      EXPECT_EQ(rhs, 0.0);
    }
    EXPECT_DOUBLE_EQ(optimum(), before);
  }
}

// A free column in the linking row makes its minimum activity infinite:
// that side is never used. With the column bounded below the shares of 4
// over three blocks of [0, 5] integers are 1, 2 and 4.
TEST_F(SymmetricReductions, InfiniteActivityIsNeverUsed) {
  const struct {
    double free_lower;
    std::vector<double> ub;
  } cases[] = {{0, {1, 2, 4}}, {-1e20, {5, 5, 5}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.free_lower);
    SymModel m;
    for (int j = 0; j < 3; ++j) m.col(1, 0, 5, 'I');
    m.col(0, c.free_lower, 10, 'C');
    m.row({{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, 'L', 4);
    fresh(m);
    int32_t flag = -1;
    ASSERT_EQ(reduce(pattern(3, 1, {0, 1, 2}), &flag), 0);
    const std::vector<double> ub = bounds(true);
    EXPECT_EQ(std::vector<double>(ub.begin(), ub.begin() + 3), c.ub);
    EXPECT_EQ(flag, c.free_lower == 0 ? 1 : 0);
  }
}

// A share of 2.9999995 is read as 3: the last block keeps 3, the first gets
// floor(1.49999975) = 1.
TEST_F(SymmetricReductions, ShareRoundsWithinOneMillionth) {
  SymModel m;
  for (int j = 0; j < 2; ++j) m.col(1, 0, 10, 'I');
  m.row({{0, 1.0}, {1, 1.0}}, 'L', 2.9999995);
  fresh(m);
  int32_t flag = -1;
  ASSERT_EQ(reduce(pattern(2, 1, {0, 1}), &flag), 0);
  EXPECT_EQ(bounds(true), (std::vector<double>{1, 3}));
}

// Out of memory for the work arrays: nothing changes. Failures later (in
// the row additions) are returned with the flag set.
TEST_F(SymmetricReductions, AllocationFailure) {
  SymModel m;
  std::vector<int32_t> cols;
  std::vector<std::pair<int, double>> sum;
  for (int b = 0; b < 4; ++b) {
    cols.push_back(m.col(1, 0, 3, 'I'));
    sum.push_back({cols.back(), 1.0});
    cols.push_back(m.col(0, 0, 5, 'I'));
  }
  m.row(sum, 'L', 10);
  fresh(m);
  int32_t flag = 0;
  const int64_t total = allocations_made([&] { EXPECT_EQ(reduce(pattern(4, 2, cols), &flag), 0); });
  ASSERT_GT(total, 0);
  int later_failures = 0;
  for (int64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE(nth);
    fresh(m);
    const std::vector<double> ub = bounds(true);
    flag = -1;
    int st = 0;
    {
      FailAllocation fail(nth);
      st = reduce(pattern(4, 2, cols), &flag);
    }
    if (nth == 1) {
      // The work arrays: nothing changed.
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      EXPECT_EQ(flag, 0);
      EXPECT_EQ(bounds(true), ub);
      EXPECT_EQ(ZRVgetnumrows(env, lp), 1);
    } else if (st) {
      // The row additions: the bound moved, rows were being added.
      ++later_failures;
      EXPECT_EQ(flag, 2);
      EXPECT_EQ(bounds(true)[cols[0]], 2.0);
    }
  }
  EXPECT_GT(later_failures, 0);
}

}  // namespace
