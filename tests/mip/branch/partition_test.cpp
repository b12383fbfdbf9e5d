// Ordered partition rows: which rows are put in chain order, the halves of
// the branching (checked point by point against the row's feasible
// points), and a small model solved through the search against its optimum
// found by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/branch/child_records.h"
#include "mip/branch/ordered_partition_rows.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/mip_fixture.h"
#include "model/edit.h"

namespace {

class PartitionTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  BranchChildRecord *records = nullptr;
  int32_t record_count = 0;
  void TearDown() override {
    branch_worker_array_free(&records, record_count, nullptr);
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  void columns(const std::string &types) {
    const int n = static_cast<int>(types.size());
    std::vector<double> lb(n, 0.0), ub(n, 1.0), obj(n, 0.0);
    for (int j = 0; j < n; ++j) obj[j] = (j * 7) % 5 - 2.0;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), const_cast<char *>(types.data()), nullptr),
              0);
  }
  void row(const std::vector<int> &cols, char sense, double rhs, const std::vector<double> &coefs = {}) {
    std::vector<int> ind = cols;
    std::vector<double> val = coefs.empty() ? std::vector<double>(cols.size(), 1.0) : coefs;
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
  }
  // A partition row over cols, and a packing row x_a + x_b <= 1 for each
  // consecutive pair of chain (which lists columns in chain order).
  void chain_model(const std::vector<int> &cols, const std::vector<int> &chain) {
    row(cols, 'E', 1);
    for (size_t k = 0; k + 1 < chain.size(); ++k) row({chain[k], chain[k + 1]}, 'L', 1);
  }
  // The search set-up (row copy included), then the ordering; before: the
  // partition row's columns in the row copy as the set-up left them.
  void order(std::vector<int> *before = nullptr) {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    if (before) *before = row_columns(0);
    ASSERT_EQ(mip_order_partition_rows(env, lp, rec), 0);
  }
  std::vector<int> row_columns(int i) {
    MipRowCopy v;
    mip_rowcopy_view(rec, &v);
    return std::vector<int>(v.row_cols + v.row_begin[i], v.row_cols + v.row_end[i]);
  }
  bool ordered(int i) {
    const int32_t *row_of = mip_partition_row_of_columns(rec);
    if (!row_of) return false;
    for (int c : row_columns(i))
      if (row_of[c] != i) return false;
    return true;
  }
};

std::vector<int> iota(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST_F(PartitionTest, ChainRowIsPutInChainOrder) {
  const std::vector<int> chain = {3, 7, 0, 9, 5, 1, 8, 2, 6, 4};
  columns(std::string(10, 'B'));
  chain_model(iota(10), chain);
  order();
  ASSERT_TRUE(ordered(0));
  std::vector<int> got = row_columns(0), back(chain.rbegin(), chain.rend());
  EXPECT_TRUE(got == chain || got == back) << "the row copy holds the chain in order, from either end";
  const int32_t *row_of = mip_partition_row_of_columns(rec);
  for (int i = 1; i < 10; ++i) EXPECT_FALSE(ordered(i)) << "the link rows are too short";
  EXPECT_EQ(std::count(row_of, row_of + 10, 0), 10);
}

struct Unordered {
  const char *what;
  std::string types;
  std::vector<int> partition;              // the partition row's columns
  std::vector<double> coefs;               // its coefficients (empty: all 1)
  std::vector<std::vector<int>> links;     // further rows (<= 1, coefficients 1)
};

TEST_F(PartitionTest, RowsThatAreNotOrdered) {
  const std::vector<int> ten = iota(10);
  auto path = [](int n) {
    std::vector<std::vector<int>> links;
    for (int k = 0; k + 1 < n; ++k) links.push_back({k, k + 1});
    return links;
  };
  auto with = [](std::vector<std::vector<int>> links, std::vector<int> extra) {
    links.push_back(extra);
    return links;
  };
  const std::vector<Unordered> cases = {
      {"nine columns are too few", std::string(9, 'B'), iota(9), {}, path(9)},
      {"a ring", std::string(10, 'B'), ten, {}, with(path(10), {9, 0})},
      {"three columns in one other row", std::string(10, 'B'), ten, {}, with(path(10), {2, 5, 7})},
      {"a coefficient 2", std::string(10, 'B'), ten, {1, 1, 1, 1, 2, 1, 1, 1, 1, 1}, path(10)},
      {"a continuous column", "BBBBCBBBBB", ten, {}, path(10)},
      {"two pieces", std::string(10, 'B'), ten, {}, [] {
         std::vector<std::vector<int>> l;
         for (int k = 0; k < 9; ++k)
           if (k != 4) l.push_back({k, k + 1});
         return l;
       }()},
      {"a pair sharing two rows", std::string(10, 'B'), ten, {}, with(path(10), {3, 4})},
  };
  for (const Unordered &c : cases) {
    SCOPED_TRACE(c.what);
    mipdata_solve_record_free(env, &rec);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    columns(c.types);
    row(c.partition, 'E', 1, c.coefs);
    for (const auto &l : c.links) row(l, 'L', 1);
    std::vector<int> before;
    order(&before);
    EXPECT_EQ(mip_partition_row_of_columns(rec), nullptr) << "nothing published";
    EXPECT_EQ(row_columns(0), before) << "the row copy is left as it was";
  }
}

// Children of a branching on the chain row, checked on every point of the
// row: exactly one column of the row at 1, within the node's bounds.
TEST_F(PartitionTest, HalvesSplitTheRowsPointsExactly) {
  columns(std::string(10, 'B'));
  const std::vector<int> chain = iota(10);
  chain_model(chain, chain);
  order();
  ASSERT_TRUE(ordered(0));
  const std::vector<int> in_order = row_columns(0);
  ASSERT_EQ(branch_worker_array_grow(&records, &record_count, 2, nullptr), 0);

  // Node bounds: none fixed, three fixed at 0 (7 free), both ends of the
  // chain fixed at 0.
  const std::vector<std::vector<std::pair<int, double>>> fixings = {
      {}, {{1, 0}, {4, 0}, {8, 0}}, {{0, 0}, {9, 0}}};
  for (const auto &fix : fixings) {
    std::vector<double> lb(10, 0.0), ub(10, 1.0);
    for (auto [c, v] : fix) lb[c] = ub[c] = v;
    std::vector<int> all = iota(10);
    std::vector<char> l(10, 'L'), u(10, 'U');
    ASSERT_EQ(ZRVchgbds(env, lp, 10, all.data(), l.data(), lb.data()), 0);
    ASSERT_EQ(ZRVchgbds(env, lp, 10, all.data(), u.data(), ub.data()), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    std::vector<double> x(10, 0.0);
    int32_t branched = 0;
    ASSERT_EQ(branch_ordered_partition_row(env, lp, rec, x.data(), &records[0], 11, 5.0, 0.5, &records[1], 12, 0,
                                           2, &branched),
              0);
    ASSERT_EQ(branched, 1);
    EXPECT_EQ(records[0].kind, 'L');
    EXPECT_EQ(records[1].kind, 'R');
    EXPECT_EQ(records[0].seq, 11);
    EXPECT_EQ(records[1].seq, 12);
    EXPECT_EQ(records[0].column, 2);
    EXPECT_EQ(records[1].set_index, -1);
    EXPECT_EQ(records[1].estimate, 5.0);

    // Each child's bounds: the node's, then its list.
    auto child_box = [&](const BranchChildRecord &r, std::vector<double> *lo, std::vector<double> *hi) {
      *lo = lb, *hi = ub;
      mipdata_bdlist_apply_to_arrays(r.changes, lo->data(), hi->data(), nullptr);
    };
    std::vector<double> lo0, hi0, lo1, hi1;
    child_box(records[0], &lo0, &hi0);
    child_box(records[1], &lo1, &hi1);
    int points = 0;
    for (int one = 0; one < 10; ++one) {
      auto inside = [&](const std::vector<double> &lo, const std::vector<double> &hi) {
        for (int c = 0; c < 10; ++c) {
          const double v = c == one ? 1.0 : 0.0;
          if (v < lo[c] || v > hi[c]) return false;
        }
        return true;
      };
      if (!inside(lb, ub)) continue;
      ++points;
      EXPECT_EQ(inside(lo0, hi0) + inside(lo1, hi1), 1) << "x" << one << " = 1 lies in exactly one child";
    }
    EXPECT_GT(points, 0);
    if (fix.size() == 3) {
      // Seven free columns: the second child closes the first four in chain
      // order, the first child the last three.
      std::vector<int> free_cols;
      for (int c : in_order)
        if (ub[c] > lb[c]) free_cols.push_back(c);
      ASSERT_EQ(free_cols.size(), 7u);
      std::vector<int> closed0, closed1;
      for (int e = 0; e < records[0].changes->count; ++e) closed0.push_back(records[0].changes->indices[e]);
      for (int e = 0; e < records[1].changes->count; ++e) closed1.push_back(records[1].changes->indices[e]);
      EXPECT_EQ(closed1, std::vector<int>(free_cols.begin(), free_cols.begin() + 4));
      EXPECT_EQ(closed0, std::vector<int>(free_cols.begin() + 4, free_cols.end()));
    }
  }
  // A row index that is not an ordered partition row: no branching.
  int32_t branched = 1;
  std::vector<double> x(10, 0.0);
  ASSERT_EQ(branch_ordered_partition_row(env, lp, rec, x.data(), &records[0], 1, 0, 0.5, &records[1], 2, 3, 3,
                                         &branched),
            0);
  EXPECT_EQ(branched, 0);
}

// A chained partition row with a knapsack row that makes the LP mix a
// light and a heavy column, solved through the search under every
// selection rule: the optimum is the best point found by enumeration.
TEST_F(PartitionTest, SearchFindsTheEnumeratedOptimum) {
  const int n = 12;
  std::vector<double> obj(n), w(n), lb(n, 0.0), ub(n, 1.0);
  for (int j = 0; j < n; ++j) {
    w[j] = (j * 5) % 12 + 1;
    obj[j] = std::sqrt(w[j]) + 0.01 * j;
  }
  std::string types(n, 'B');
  ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  const std::vector<int> chain = {4, 0, 11, 7, 2, 9, 5, 1, 10, 3, 8, 6};
  row(iota(n), 'E', 1);
  for (int k = 0; k + 1 < n; ++k) row({chain[k], chain[k + 1]}, 'L', 1);
  const double T = 9.5;
  row(iota(n), 'G', T, w);
  double best = 1e300;
  for (int one = 0; one < n; ++one)
    if (w[one] >= T) best = std::min(best, obj[one]);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  for (int rule : {-1, 1, 2, 3, 4}) {
    SCOPED_TRACE(rule);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, rule), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 101);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-6);
  }
}

}  // namespace
