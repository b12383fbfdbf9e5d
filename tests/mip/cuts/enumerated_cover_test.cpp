// Exact cover cuts of small knapsacks: the stored maximal subsets of the
// marked rows, the covering LP's verdict at chosen points, every cut checked
// against all binary points of its row, and the cuts through the exported
// interface on MIPLIB models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/enumcover.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/run/control_record.h"
#include "mip/run/cut_types.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "runtime/param_access.h"

namespace {

using Terms = std::vector<std::pair<int, double>>;
struct KnapRow {
  Terms terms;
  double rhs;  // sense 'L'
};

class EnumCover : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  std::vector<KnapRow> rows;
  int n = 0, m = 0;
  KnapsackRowCounts counts{};

  void TearDown() override {
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, n, nullptr);
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // Binaries 0..columns-1 and the rows; the rows classified with the mark
  // size and the sets built.
  void build(int columns, const std::vector<KnapRow> &r, int32_t mark_size) {
    n = columns;
    rows = r;
    std::vector<double> obj(n, -1.0), lb(n, 0.0), ub(n, 1.0);
    std::string types(n, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    for (const KnapRow &k : rows) add_row(k.terms, 'L', k.rhs);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    m = ZRVgetnumrows(env, lp);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    control = lp->mip->control;
    if (!rec->cut_pools) ASSERT_EQ(cutpool_set_create(env, m, CUTPOOL_EXACT, &rec->cut_pools), 0);
    ASSERT_EQ(dom_row_flags_init(env, lp, rec), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackMarkSize.number, mark_size), 0);
    ASSERT_EQ(dom_classify_rows(env, lp, rec, control, &counts), 0);
    ASSERT_EQ(enumcover_build(env, lp, rec, control, int32_t(counts.small), counts.small_items, mark_size), 0);
  }
  int separate(const std::vector<double> &x, double threshold = 1.03, int64_t cut_budget = 100) {
    int32_t cuts = -1;
    int64_t nnz = -1;
    EXPECT_EQ(enumcover_separate(env, lp, x.data(), rec, cut_budget, 1000, rec->cut_pools, 0, threshold, &cuts, &nnz),
              0);
    return cuts;
  }
  CutPool *pool() const { return cutpool_set_get_pool(rec->cut_pools, 0); }
  // Every cut of the pool holds at every binary point of every row and is
  // an enumerated cover cut of tag 1; returns the largest violation at x.
  double check_pool(const std::vector<double> &x) {
    double worst = -1e30;
    const int32_t live = cutpool_live_count(pool());
    for (int32_t s = 0, seen = 0; seen < live && s < 10000; ++s) {
      Cut *c = nullptr;
      if (cutpool_get_cut(pool(), s, &c) != 0 || !c || c->tag < 0) continue;
      ++seen;
      EXPECT_EQ(c->type, cut_type_code(CutType::EnumCovers));
      EXPECT_EQ(c->tag, 1);
      EXPECT_EQ(c->sense, 'L');
      for (uint32_t p = 0; p < (1u << n); ++p) {
        bool feasible = true;
        for (const KnapRow &r : rows) {
          double a = 0;
          for (auto [j, v] : r.terms) a += v * ((p >> j) & 1);
          feasible = feasible && a <= r.rhs + 1e-9;
        }
        if (!feasible) continue;
        double a = 0;
        for (int32_t e = 0; e < c->nnz; ++e) a += c->values[e] * ((p >> c->indices[e]) & 1);
        EXPECT_LE(a, c->rhs + 1e-9) << "point " << p;
      }
      double a = 0;
      for (int32_t e = 0; e < c->nnz; ++e) a += c->values[e] * x[c->indices[e]];
      worst = std::max(worst, a - c->rhs);
    }
    return worst;
  }
};

TEST_F(EnumCover, CutsOnlyPointsOutsideTheHull) {
  struct Case {
    const char *what;
    std::vector<KnapRow> rows;
    std::vector<double> x;
    int cuts;
  };
  const Case cases[] = {
      // (0.5, ...) = half of {0, 3} and half of {1, 2}: inside.
      {"inside", {{{{0, 3}, {1, 2}, {2, 2}, {3, 1}}, 4}}, {0.5, 0.5, 0.5, 0.5}, 0},
      {"outside", {{{{0, 3}, {1, 2}, {2, 2}, {3, 1}}, 4}}, {1, 0.5, 0.5, 0}, 1},
      // 3 x0 + 2 x1 - 2 x2 <= 1: x2 enters complemented.
      {"complemented member", {{{{0, 3}, {1, 2}, {2, -2}}, 1}}, {1, 0.5, 1}, 1},
      {"integral feasible point", {{{{0, 3}, {1, 2}, {2, 2}, {3, 1}}, 4}}, {1, 0, 0, 1}, 0},
  };
  bool first = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) TearDown(), SetUp();
    first = false;
    build(int(c.x.size()), c.rows, 10);
    ASSERT_NE(enumcover_stored(rec), nullptr);
    EXPECT_EQ(enumcover_stored(rec)->set_count, 1);
    EXPECT_EQ(separate(c.x), c.cuts);
    if (c.cuts) {
      EXPECT_GT(check_pool(c.x), 1e-6);
    }
  }
}

TEST_F(EnumCover, ThresholdFollowsTheTolerances) {
  struct Case {
    double eprhs, epint, threshold;
  };
  for (const Case c : {Case{1e-6, 1e-5, 1.03}, Case{1e-9, 0, 1 + 1e-9}, Case{1e-9, 1e-8, 1.03}, Case{0, 0, 1}})
    EXPECT_EQ(enumcover_threshold(c.eprhs, c.epint), c.threshold) << c.eprhs << " " << c.epint;
  // 2 x0 + 3 x1 <= 4 at (0.51, 0.51): the covering LP's optimum is 1.02,
  // no cut at 1.03, one at 1 + 1e-9.
  build(2, {{{{0, 2}, {1, 3}}, 4}}, 10);
  const std::vector<double> x{0.51, 0.51};
  EXPECT_EQ(separate(x, enumcover_threshold(1e-6, 1e-5)), 0);
  EXPECT_EQ(separate(x, enumcover_threshold(1e-9, 0)), 1);
  EXPECT_NEAR(check_pool(x), 0.02, 1e-6);
}

// A member at 0 enters the covering LP at 1e-5: with x0 just below 1.03
// the optimum passes the threshold only by that amount.
TEST_F(EnumCover, MemberAtZeroCountsAsATinyValue) {
  build(2, {{{{0, 2}, {1, 3}}, 4}}, 10);
  EXPECT_EQ(separate({1.03 - 5e-6, 0}), 1);
}

TEST_F(EnumCover, BudgetAndDuplicates) {
  build(4, {{{{0, 2}, {1, 3}}, 4}, {{{2, 2}, {3, 3}}, 4}}, 10);
  ASSERT_EQ(enumcover_stored(rec)->set_count, 2);
  const std::vector<double> x(4, 0.9);
  EXPECT_EQ(separate(x, 1.03, 1), 1);
  // The first set's cut is in the pool already: only the second counts.
  EXPECT_EQ(separate(x), 1);
  EXPECT_EQ(separate(x), 0);
  EXPECT_EQ(cutpool_live_count(pool()), 2);
  int32_t cuts = -1;
  int64_t nnz = -1;
  EXPECT_EQ(enumcover_separate(env, lp, x.data(), rec, 0, 1000, rec->cut_pools, 0, 1.03, &cuts, &nnz), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nnz, 0);
  EXPECT_EQ(enumcover_separate(env, lp, nullptr, rec, 10, 1000, rec->cut_pools, 0, 1.03, &cuts, &nnz),
            ZRVERR_NULL_POINTER);
}

TEST_F(EnumCover, MarkSizeZeroBuildsNothing) {
  build(2, {{{{0, 2}, {1, 3}}, 4}}, 0);
  EXPECT_EQ(counts.small, 0);
  EXPECT_EQ(enumcover_stored(rec), nullptr);
  EXPECT_EQ(separate({0.9, 0.9}), 0);
  // A build with a size replaces the set; one without releases it.
  ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackMarkSize.number, 10), 0);
  ASSERT_EQ(dom_classify_rows(env, lp, rec, control, &counts), 0);
  ASSERT_EQ(enumcover_build(env, lp, rec, control, 1, 2, 10), 0);
  ASSERT_NE(enumcover_stored(rec), nullptr);
  ASSERT_EQ(enumcover_build(env, lp, rec, control, 1, 2, 0), 0);
  EXPECT_EQ(enumcover_stored(rec), nullptr);
}

// Twelve items at half their weight have far more maximal subsets than the
// mask room of 30 per model entry: that row loses its small mark, the
// earlier one keeps its set.
TEST_F(EnumCover, KnapsackOverflowingTheMaskRoomIsDropped) {
  Terms wide;
  for (int j = 0; j < 12; ++j) wide.push_back({2 + j, 10.0 + j});
  build(14, {{{{0, 2}, {1, 3}}, 4}, {wide, 93}}, 16);
  ASSERT_EQ(counts.small, 2);
  const EnumCoverSet *s = enumcover_stored(rec);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->set_count, 1);
  EXPECT_EQ(s->column_start[1], 2);
  EXPECT_LE(s->mask_start[1], s->mask_capacity);
  EXPECT_NE(rec->row_flags[0] & ROW_KNAPSACK_LE_SMALL, 0);
  EXPECT_EQ(rec->row_flags[1] & ROW_KNAPSACK_LE_SMALL, 0);
}

// Through the exported interface: with a mark size the root makes
// enumerated cover cuts on models with small knapsack rows, none without.
// The interface counts them with the covers (type 0) and answers no query
// of their own type, so the run record's count by type is read.
class EnumCoverRun : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
};

TEST_F(EnumCoverRun, RootCutsOnMiplibModels) {
  const int32_t type = cut_type_code(CutType::EnumCovers);
  int ran = 0;
  for (const char *name : {"p0033", "p0548"}) {
    SCOPED_TRACE(name);
    for (int size : {10, 0}) {
      if (!load(name)) continue;
      ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackMarkSize.number, size), 0);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      ASSERT_TRUE(lp->mip && lp->mip->solve);
      const int32_t made = lp->mip->solve->cut_type_counts[type];
      int covers = -1;
      ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::Covers), &covers), 0);
      EXPECT_GE(covers, made);
      int answer = 0;
      EXPECT_EQ(ZRVgetnumcuts(env, lp, type, &answer), ZRVERR_BAD_ARGUMENT);
      if (size > 0) EXPECT_GT(made, 0);
      else EXPECT_EQ(made, 0);
      ++ran;
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

}  // namespace
