// Row pairs: which pairs of small hand rows are found (sign of the ratio
// against the senses, proportional continuous parts over several columns,
// large coefficients, a redundant aggregated row, problems without mixed
// rows), the aggregated binary row checked by enumeration against the
// original rows, invalidation, copies and complementing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/row_pairs.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"

namespace {

using Terms = std::vector<std::pair<int, double>>;

struct GivenRow {
  Terms terms;
  char sense;
  double rhs;
};

class RowPairsTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  std::string types;
  std::vector<GivenRow> rows;

  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // Binaries in [0, 1], the others in [0, 10].
  void build(const std::string &t, const std::vector<GivenRow> &r) {
    types = t;
    rows = r;
    const int n = int(t.size());
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n);
    for (int j = 0; j < n; ++j) ub[j] = t[j] == 'B' ? 1.0 : 10.0;
    std::string ct = t;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ct.data(), nullptr), 0);
    for (const GivenRow &s : r) add_row(s.terms, s.sense, s.rhs);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(aggpairs_build(env, lp, rec), 0);
  }
  int pairs() const {
    const RowPairList *l = mip_solve_row_pairs(rec);
    return l ? l->count : 0;
  }
  // Whether the binaries admit a value of the single continuous column y
  // (column yc, bounds [0, 10]) meeting every row.
  bool feasible(const std::vector<int> &bin, int yc) const {
    double lo = 0, hi = 10;
    for (const GivenRow &r : rows) {
      double act = 0, cy = 0;
      for (auto [j, a] : r.terms) (j == yc ? cy : act) += a * (j == yc ? 1 : bin[j]);
      const double slack = r.rhs - act;
      auto cap = [&](double c, double s, bool le) {
        // c y <= s (le) or c y >= s
        if (c == 0) return le ? s >= -1e-9 : s <= 1e-9;
        double b = s / c;
        if ((c > 0) == le) hi = std::min(hi, b);
        else lo = std::max(lo, b);
        return true;
      };
      bool ok = true;
      if (r.sense == 'L' || r.sense == 'E') ok = cap(cy, slack, true) && ok;
      if (r.sense == 'G' || r.sense == 'E') ok = cap(cy, slack, false) && ok;
      if (!ok) return false;
    }
    return lo <= hi + 1e-9;
  }
};

// The pairs found over two mixed rows of binaries 0..3 and continuous
// columns: the pair, its multiplier, or none.
TEST_F(RowPairsTest, PairsByRatioSenseAndSize) {
  struct Case {
    const char *what;
    const char *types;
    std::vector<GivenRow> rows;
    int count;
    double multiplier;
  } cases[] = {
      {"opposite-sign ratio of two inequalities", "BBBBC",
       {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1}, {{{2, 1}, {3, 1}, {4, 1}}, 'L', 1}}, 0, 0},
      {"the same rows as equations", "BBBBC",
       {{{{0, 1}, {1, 1}, {4, 1}}, 'E', 1}, {{{2, 1}, {3, 1}, {4, 1}}, 'E', 1}}, 1, -1},
      {"a >= partner read as <=", "BBBBC",
       {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1}, {{{2, 1}, {3, 1}, {4, 1}}, 'G', 1}}, 1, 1},
      {"cancelling inequalities", "BBBBC",
       {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1.5}, {{{2, 1}, {3, 1}, {4, -1}}, 'L', 0.5}}, 1, 1},
      {"proportional over two columns", "BBBBCC",
       {{{{0, 1}, {1, 1}, {4, 1}, {5, 2}}, 'L', 2}, {{{2, 1}, {3, 1}, {4, -2}, {5, -4}}, 'L', 1}}, 1, 0.5},
      {"not proportional over two columns", "BBBBCC",
       {{{{0, 1}, {1, 1}, {4, 1}, {5, 2}}, 'L', 2}, {{{2, 1}, {3, 1}, {4, -2}, {5, -3}}, 'L', 1}}, 0, 0},
      {"|h| + |Y| above 1e6", "BBBBC",
       {{{{0, 1}, {1, 1}, {4, 6e5}}, 'L', 1}, {{{2, 1}, {3, 1}, {4, -6e5}}, 'L', 0}}, 0, 0},
      {"|h| + |Y| below 1e6", "BBBBC",
       {{{{0, 1}, {1, 1}, {4, 4e5}}, 'L', 1}, {{{2, 1}, {3, 1}, {4, -4e5}}, 'L', 0}}, 1, 1},
      {"redundant aggregated row", "BBBBC",
       {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 5}, {{{2, 1}, {3, 1}, {4, -1}}, 'L', 0}}, 0, 0},
      {"a partner of another continuous column", "BBBBCC",
       {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1.5}, {{{2, 1}, {3, 1}, {5, -1}}, 'L', 0.5}}, 0, 0},
      {"pure binary", "BBBB", {{{{0, 1}, {1, 1}}, 'L', 1}, {{{0, 1}, {2, 1}}, 'E', 1}}, 0, 0},
      {"no binary", "CCCI", {{{{0, 1}, {1, 1}}, 'L', 1}, {{{0, 1}, {1, -1}}, 'L', 1}}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(c.types, c.rows);
    ASSERT_EQ(pairs(), c.count);
    if (c.count == 0) {
      EXPECT_EQ(mip_solve_row_pairs(rec), nullptr);
      continue;
    }
    const RowPairList *l = mip_solve_row_pairs(rec);
    EXPECT_EQ(l->first[0], 0);
    EXPECT_EQ(l->second[0], 1);
    EXPECT_DOUBLE_EQ(l->multiplier[0], c.multiplier);
  }
}

// A partner made only of the continuous column pairs with every mixed row
// holding exactly that column, in either order.
TEST_F(RowPairsTest, ContinuousPartnerPairsWithEveryMixedRow) {
  build("BBBBC", {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1.5},
                  {{{4, -1}}, 'L', -0.5},
                  {{{2, 1}, {3, 1}, {4, 2}}, 'L', 2.5}});
  const RowPairList *l = mip_solve_row_pairs(rec);
  ASSERT_NE(l, nullptr);
  std::vector<std::pair<int, int>> got;
  for (int k = 0; k < l->count; ++k) got.emplace_back(l->first[k], l->second[k]);
  EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(0, 1)), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(2, 1)), got.end());
}

// The aggregated row holds at every binary point the original rows admit
// with some y, and the enumeration finds a point the rows forbid that it
// cuts off or a point it admits (it is not empty); a multiplier above 1
// scales both rows down.
TEST_F(RowPairsTest, CombinedRowHoldsOnEveryFeasiblePoint) {
  struct Case {
    const char *what;
    std::vector<GivenRow> rows;
  } cases[] = {
      {"unit multiplier", {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1.5}, {{{2, 1}, {3, 1}, {4, -1}}, 'L', 0.5}}},
      {"multiplier 2", {{{{0, 3}, {1, 1}, {4, 1}}, 'L', 2.5}, {{{2, 1}, {3, 2}, {4, -0.5}}, 'L', 0.75}}},
      {"equations", {{{{0, 1}, {1, 2}, {4, 1}}, 'E', 2}, {{{2, 1}, {3, 1}, {4, 1}}, 'E', 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build("BBBBC", c.rows);
    const RowPairList *l = mip_solve_row_pairs(rec);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 1);
    std::vector<double> dense(5, 0.0), val(5);
    std::vector<int32_t> ind(5);
    int32_t count = 0;
    double rhs = 0;
    aggpairs_combine(env, lp, rec, l->first[0], l->second[0], dense.data(), l->multiplier[0], &count, &rhs,
                     ind.data(), val.data());
    ASSERT_GT(count, 0);
    for (double v : dense) EXPECT_EQ(v, 0.0);
    for (int k = 0; k < count; ++k) EXPECT_LT(ind[k], 4);
    for (int mask = 0; mask < 16; ++mask) {
      std::vector<int> b{mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1};
      if (!feasible(b, 4)) continue;
      double act = 0;
      for (int k = 0; k < count; ++k) act += val[k] * b[ind[k]];
      EXPECT_LE(act, rhs + 1e-9) << "point " << mask;
    }
  }
}

TEST_F(RowPairsTest, DroppedRowInvalidatesItsPairsAndCopiesAreExact) {
  build("BBBBC", {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1.5},
                  {{{4, -1}}, 'L', -0.5},
                  {{{2, 1}, {3, 1}, {4, 2}}, 'L', 2.5}});
  RowPairList *l = mip_solve_row_pairs(rec);
  ASSERT_NE(l, nullptr);
  ASSERT_GE(l->count, 2);
  RowPairList *copy = nullptr;
  ASSERT_EQ(aggpairs_copy(&copy, l, nullptr), 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->count, l->count);
  for (int k = 0; k < l->count; ++k) {
    EXPECT_EQ(copy->first[k], l->first[k]);
    EXPECT_EQ(copy->second[k], l->second[k]);
    EXPECT_EQ(copy->multiplier[k], l->multiplier[k]);
  }
  aggpairs_drop_row(env, l, 0);
  for (int k = 0; k < l->count; ++k) {
    const bool named = copy->first[k] == 0 || copy->second[k] == 0;
    EXPECT_EQ(l->first[k] < 0, named);
    EXPECT_EQ(l->second[k] < 0, named);
  }
  std::vector<double> dense(5, 0.0), val(5);
  std::vector<int32_t> ind(5);
  int32_t count = 7;
  double rhs = 0;
  aggpairs_combine(env, lp, rec, -1, -1, dense.data(), 1.0, &count, &rhs, ind.data(), val.data());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rhs, 1e75);
  aggpairs_free(&copy);
  EXPECT_EQ(copy, nullptr);
  aggpairs_free(&copy);
  RowPairList *none = l;
  EXPECT_EQ(aggpairs_copy(&none, nullptr, nullptr), 0);
  EXPECT_EQ(none, nullptr);
}

// A worker's record gets its own copy of the list: invalidating a pair in
// the copy leaves the run's list as it was.
TEST_F(RowPairsTest, WorkerRecordsCopyTheList) {
  build("BBBBC", {{{{0, 1}, {1, 1}, {4, 1}}, 'L', 1.5}, {{{2, 1}, {3, 1}, {4, -1}}, 'L', 0.5}});
  ASSERT_EQ(pairs(), 1);
  int st = 0;
  MipSolveRecord *worker = mipdata_solve_record_clone(env, env, lp, rec, 0, &st);
  ASSERT_NE(worker, nullptr) << st;
  RowPairList *copy = mip_solve_row_pairs(worker);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, mip_solve_row_pairs(rec));
  ASSERT_EQ(copy->count, 1);
  EXPECT_EQ(copy->multiplier[0], mip_solve_row_pairs(rec)->multiplier[0]);
  aggpairs_drop_row(env, copy, 0);
  EXPECT_EQ(mip_solve_row_pairs(rec)->first[0], 0);
  mipdata_solve_record_free(env, &worker);
}

TEST(RowPairsComplement, NegativeCoefficientsBecomeComplements) {
  std::vector<int32_t> ind{0, 1, 2};
  std::vector<double> val{2, -3, -0.5};
  std::vector<int32_t> flags(3, 9);
  double rhs = 1;
  row_complement_negatives(nullptr, "BBB", 3, &rhs, ind.data(), val.data(), flags.data());
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(val, (std::vector<double>{2, 3, 0.5}));
  EXPECT_DOUBLE_EQ(rhs, 4.5);
}

}  // namespace

namespace {

// The root relaxation builds the record's list under its switches and
// marks the GUB rows: the list exists when cuts are on, the hidden switch
// of row aggregation is on and not both covers and clique cuts are off; the
// run's GUB level is off afterwards exactly when no row side is marked. The
// root LP is not solved (iteration limit 0); presolve is off so that the
// rows stay as given.
class RootRowPairs : public MipTest {
 protected:
  static constexpr int kRowAggregation = 2095;
  static constexpr int kMipIterationLimit = 2133;
  void model() {
    std::vector<double> obj{-1, -1, -1, -1, 0}, lb(5, 0.0), ub{1, 1, 1, 1, 10};
    char types[] = "BBBBC";
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    add_row({{0, 3}, {1, 2}, {4, 1}}, 'L', 3.5);
    add_row({{2, 2}, {3, 3}, {4, -1}}, 'L', 0.5);
  }
};

TEST_F(RootRowPairs, ListUnderTheSwitchesAndGubLevel) {
  struct Case {
    const char *what;
    long long cutpass;
    int aggregation, covers, cliques;
    bool list;
  } cases[] = {
      {"defaults", 0, 1, 0, 0, true},
      {"cuts off", -1, 1, 0, 0, false},
      {"aggregation switch off", 0, 0, 0, 0, false},
      {"covers and cliques off", 0, 1, -1, -1, false},
      {"covers off, cliques on", 0, 1, -1, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    model();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, kMipIterationLimit, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, c.cutpass), 0);
    ASSERT_EQ(ZRVsetintparam(env, kRowAggregation, c.aggregation), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, c.covers), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CLIQUES, c.cliques), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_TRUE(lp->mip && lp->mip->solve);
    const MipSolveRecord *rec = lp->mip->solve;
    const RowPairList *l = mip_solve_row_pairs(rec);
    EXPECT_EQ(l != nullptr, c.list);
    if (l) {
      ASSERT_EQ(l->count, 1);
      EXPECT_EQ(l->first[0], 0);
      EXPECT_EQ(l->second[0], 1);
    }
    if (c.cutpass < 0 || !rec->row_flags) continue;
    bool marked = false;
    for (int i = 0; i < 2; ++i) marked = marked || (rec->row_flags[i] & (ROW_GUB_LE | ROW_GUB_GE));
    EXPECT_EQ(rec->cut.gub_covers, marked ? 0 : -1);
  }
}

}  // namespace
