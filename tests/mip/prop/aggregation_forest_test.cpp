// Aggregation forest: composition along chains, closed cycles that fix or
// empty a root, integrality, growth (new slots are roots), copies and
// merges, a chain of a million links found without recursion, allocation
// failures that leave the forest readable, a brute-force check on random
// small integer models, and the forest as the solve record's part.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "../mip_fixture.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"
#include "runtime/errors.h"

namespace {

struct Forest {
  AggForest *f = nullptr;
  explicit Forest(int32_t n, int32_t hint = 0) { EXPECT_EQ(prop_agg_create(&f, 0, n, hint, nullptr), 0); }
  ~Forest() { prop_agg_free(&f); }
};

// x_column = a*x_root + b as the forest reads it.
struct Through {
  int32_t root;
  double a, b;
};
Through through(AggForest *f, int32_t c) {
  Through t{};
  t.root = prop_agg_find(f, c, &t.a, &t.b, nullptr);
  return t;
}

struct Rel {
  int32_t i, j;
  double a, b;
};

// Relations recorded in order on columns with the given types and bounds;
// then the bounds and the counts of changes.
struct RelationCase {
  const char *what;
  std::string types;
  std::vector<double> lb, ub;
  std::vector<Rel> rels;
  std::vector<double> want_lb, want_ub;
  int32_t links;
  int64_t binary_changes, other_changes;
};

TEST(AggregationForest, RelationTable) {
  const RelationCase cases[] = {
      {"x1 = 2 x1 + 4: integer column fixed at -4", "I", {-10}, {10}, {{0, 0, 2, 4}}, {-4}, {-4}, 0, 0, 2},
      {"x1 = 2 x1 + 3.5: v = -3.5 on an integer column empties it", "I", {-10}, {10}, {{0, 0, 2, 3.5}}, {-3},
       {-4}, 0, 0, 2},
      {"x1 = 2 x1 + 3.5 on a continuous column: fixed at -3.5", "C", {-10}, {10}, {{0, 0, 2, 3.5}}, {-3.5},
       {-3.5}, 0, 0, 2},
      {"semi-continuous columns take fractional values", "S", {-10}, {10}, {{0, 0, 2, 3.5}}, {-3.5}, {-3.5}, 0, 0,
       2},
      {"integral within the tolerance: 2.9999999 fixes at 3", "I", {0}, {10}, {{0, 0, 0, 2.9999999}}, {3}, {3}, 0, 0,
       2},
      {"fixed value outside the bounds crosses them", "I", {0}, {3}, {{0, 0, 2, 4}}, {0}, {-4}, 0, 0, 1},
      {"x1 = x2 twice: one link, nothing else", "CC", {0, 0}, {5, 5}, {{0, 1, 1, 0}, {0, 1, 1, 0}}, {0, 0}, {5, 5}, 1,
       0, 0},
      {"x1 = x2, then x1 = x2 + 1 empties the common root", "CC", {0, 0}, {5, 5}, {{0, 1, 1, 0}, {0, 1, 1, 1}},
       {0, 0}, {5, -1}, 1, 0, 1},
      {"a contradiction below the feasibility tolerance is redundant", "CC", {0, 0}, {5, 5},
       {{0, 1, 1, 0}, {0, 1, 1, 1e-7}}, {0, 0}, {5, 5}, 1, 0, 0},
      {"x = 1 - y, y = 1 - z, x = z + 1 on binaries: the empty domain counts on binaries", "BBB", {0, 0, 0},
       {1, 1, 1}, {{0, 1, -1, 1}, {1, 2, -1, 1}, {0, 2, 1, 1}}, {0, 0, 0}, {1, 1, -1}, 2, 1, 0},
      {"x = 1 - y and x = y: y = 1/2 empties binary y", "BB", {0, 0}, {1, 1}, {{0, 1, -1, 1}, {0, 1, 1, 0}},
       {0, 1}, {1, 0}, 1, 2, 0},
      {"negative factors: x = -2 y + 6, y = -z, x = 2 z + 6 again is redundant", "CCC", {-50, -50, -50},
       {50, 50, 50}, {{0, 1, -2, 6}, {1, 2, -1, 0}, {0, 2, 2, 6}}, {-50, -50, -50}, {50, 50, 50}, 2, 0, 0},
      {"negative factors closing on one value: x = -y + 4, x = y fixes y at 2", "II", {0, 0}, {9, 9},
       {{0, 1, -1, 4}, {0, 1, 1, 0}}, {0, 2}, {9, 2}, 1, 0, 2},
      {"a vanishing multiplier fixes the left root: x = 0 y + 3", "CI", {0, 0}, {9, 9}, {{1, 0, 0, 3}}, {0, 3},
       {9, 3}, 0, 0, 2},
      {"merge of two trees: (x0, x1) and (x2, x3) joined by x1 = x3 + 1, then a closing relation fixes x3",
       "IIII",
       {-20, -20, -20, -20},
       {20, 20, 20, 20},
       {{0, 1, 2, 0}, {2, 3, 3, 0}, {1, 3, 1, 1}, {0, 2, 1, 0}},
       {-20, -20, -20, 2},
       {20, 20, 20, 2},
       3,
       0,
       2},
  };
  for (const RelationCase &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = static_cast<int32_t>(c.types.size());
    Forest fo(n);
    std::vector<double> lb = c.lb, ub = c.ub;
    int64_t bin = 0, other = 0;
    for (const Rel &r : c.rels)
      ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, c.types.data(), r.i, r.j, lb.data(), r.a, r.b, ub.data(),
                                        &bin, &other),
                0);
    EXPECT_EQ(lb, c.want_lb);
    EXPECT_EQ(ub, c.want_ub);
    EXPECT_EQ(prop_agg_count(fo.f), c.links);
    EXPECT_EQ(bin, c.binary_changes);
    EXPECT_EQ(other, c.other_changes);
    // Unless a domain was emptied, every relation still composes through
    // the roots.
    bool empty = false;
    for (int32_t k = 0; k < n; ++k) empty = empty || lb[k] > ub[k];
    for (const Rel &r : c.rels) {
      if (empty) break;
      const Through ti = through(fo.f, r.i), tj = through(fo.f, r.j);
      if (ti.root != tj.root) continue;
      // x_i = ti.a x_r + ti.b and a x_j + b = a tj.a x_r + a tj.b + b agree
      // wherever the root is left free.
      if (std::fabs(ti.a - r.a * tj.a) > 1e-12) continue;  // closed into a fixing
      EXPECT_NEAR(ti.b, r.a * tj.b + r.b, 1e-6);
    }
  }
}

TEST(AggregationForest, ChainsFoldIntoDirectLinks) {
  Forest fo(4);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, 1, 2, nullptr, 2, 1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, 2, 3, nullptr, 3, 0, nullptr, nullptr, nullptr), 0);
  const Through t = through(fo.f, 1);
  EXPECT_EQ(t.root, 3);
  EXPECT_EQ(t.a, 6);
  EXPECT_EQ(t.b, 1);
  // The find linked column 1 to column 3 directly.
  EXPECT_EQ(fo.f->parent[1], 3);
  EXPECT_EQ(fo.f->multiplier[1], 6);
  EXPECT_EQ(fo.f->offset[1], 1);
  EXPECT_EQ(through(fo.f, 0).root, 0);
}

// Growing the room: the new slots are roots, so columns added afterwards
// are free and a relation on them links them as it should.
TEST(AggregationForest, GrownSlotsAreRoots) {
  Forest fo(3);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, 1, 0, nullptr, 1, 0, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(prop_agg_grow(fo.f, 8, nullptr), 0);
  EXPECT_EQ(prop_agg_capacity(fo.f), 8);
  EXPECT_EQ(fo.f->column_count, 3);
  EXPECT_EQ(prop_agg_find(fo.f, 5, nullptr, nullptr, nullptr), -1);  // not yet a column
  ASSERT_EQ(prop_agg_add_columns(fo.f, 4, nullptr), 0);
  EXPECT_EQ(fo.f->column_count, 7);
  for (int32_t k = 3; k < 7; ++k) {
    const Through t = through(fo.f, k);
    EXPECT_EQ(t.root, k);
    EXPECT_EQ(t.a, 1);
    EXPECT_EQ(t.b, 0);
  }
  std::vector<double> lb(7, 0), ub(7, 9);
  int64_t other = 0;
  const std::string types(7, 'I');
  ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, types.data(), 5, 6, lb.data(), 1, 2, ub.data(), nullptr, &other),
            0);
  EXPECT_EQ(other, 0);  // a link, no fixing of column 5 at 0
  EXPECT_EQ(lb[5], 0);
  EXPECT_EQ(ub[5], 9);
  EXPECT_EQ(through(fo.f, 5).root, 6);
  // Columns added beyond the capacity grow it.
  ASSERT_EQ(prop_agg_add_columns(fo.f, 5, nullptr), 0);
  EXPECT_EQ(fo.f->column_count, 12);
  EXPECT_GE(prop_agg_capacity(fo.f), 12);
  EXPECT_EQ(through(fo.f, 11).root, 11);
}

TEST(AggregationForest, CopyAndMerge) {
  Forest src(5), dst(2), big(8);
  std::vector<double> lb(5, -10), ub(5, 10);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, src.f, nullptr, 0, 1, nullptr, 2, 1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, src.f, nullptr, 3, 4, nullptr, -1, 3, nullptr, nullptr, nullptr), 0);
  // A smaller target grows; a larger one forgets its links beyond the source.
  ASSERT_EQ(prop_agg_copy(dst.f, src.f, nullptr), 0);
  EXPECT_EQ(dst.f->column_count, 5);
  EXPECT_EQ(prop_agg_count(dst.f), 2);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, big.f, nullptr, 6, 2, nullptr, 1, 0, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(prop_agg_copy(big.f, src.f, nullptr), 0);
  EXPECT_EQ(big.f->column_count, 5);
  EXPECT_EQ(big.f->parent[6], -1);
  for (AggForest *f : {dst.f, big.f})
    for (int32_t k = 0; k < 5; ++k) {
      const Through a = through(src.f, k), b = through(f, k);
      EXPECT_EQ(a.root, b.root);
      EXPECT_EQ(a.a, b.a);
      EXPECT_EQ(a.b, b.b);
    }
  // Merge a second forest's links into the copy: x1 = x3 joins the trees.
  Forest more(5);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, more.f, nullptr, 1, 3, nullptr, 1, 0, nullptr, nullptr, nullptr), 0);
  int64_t bin = 0, other = 0;
  ASSERT_EQ(prop_agg_merge(nullptr, dst.f, more.f, nullptr, lb.data(), ub.data(), &bin, &other), 0);
  EXPECT_EQ(prop_agg_count(more.f), 0);
  EXPECT_EQ(through(more.f, 1).root, 1);
  EXPECT_EQ(prop_agg_count(dst.f), 3);
  const Through t0 = through(dst.f, 0), t4 = through(dst.f, 4);
  EXPECT_EQ(t0.root, t4.root);
  // At x4 = 1: x3 = 2, x1 = 2, x0 = 5.
  EXPECT_NEAR(t0.a * ((1 - t4.b) / t4.a) + t0.b, 5, 1e-12);
  // Source wider than target: nothing changes.
  Forest wide(6);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, wide.f, nullptr, 5, 0, nullptr, 1, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prop_agg_merge(nullptr, dst.f, wide.f, nullptr, lb.data(), ub.data(), &bin, &other),
            ZRVERR_INDEX_RANGE);
  EXPECT_EQ(prop_agg_count(wide.f), 1);
  // No target: the source is only emptied.
  EXPECT_EQ(prop_agg_merge(nullptr, nullptr, wide.f, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prop_agg_count(wide.f), 0);
  EXPECT_EQ(wide.f->parent[5], -1);
  EXPECT_EQ(bin + other, 0);
}

// A million links in one chain, each column under the next: the find walks
// it without recursion and composes the offsets.
TEST(AggregationForest, MillionLinkChain) {
  constexpr int32_t n = 1000000;
  Forest fo(n);
  for (int32_t k = 0; k + 1 < n; ++k)
    ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, k, k + 1, nullptr, 1, 1, nullptr, nullptr, nullptr),
              0);
  EXPECT_EQ(prop_agg_count(fo.f), n - 1);
  const Through t = through(fo.f, 0);
  EXPECT_EQ(t.root, n - 1);
  EXPECT_EQ(t.a, 1);
  EXPECT_EQ(t.b, n - 1);
  const Through again = through(fo.f, 0);  // halved path, same answer
  EXPECT_EQ(again.root, n - 1);
  EXPECT_EQ(again.b, n - 1);
}

TEST(AggregationForest, BadInput) {
  Forest fo(3);
  std::vector<double> lb(3, 0), ub(3, 1);
  EXPECT_EQ(prop_agg_apply_relation(nullptr, nullptr, nullptr, 0, 1, nullptr, 1, 0, nullptr, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  for (auto [i, j] : {std::pair{-1, 0}, {0, 3}, {3, 0}, {0, -2}})
    EXPECT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, i, j, lb.data(), 1, 0, ub.data(), nullptr, nullptr),
              ZRVERR_INDEX_RANGE);
  EXPECT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, 0, 1, lb.data(), NAN, 0, ub.data(), nullptr, nullptr),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, 0, 1, lb.data(), 1, INFINITY, ub.data(), nullptr,
                                    nullptr),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(prop_agg_count(fo.f), 0);
  EXPECT_EQ(lb, std::vector<double>(3, 0));
  EXPECT_EQ(ub, std::vector<double>(3, 1));
  EXPECT_EQ(prop_agg_capacity(nullptr), 0);
  EXPECT_EQ(prop_agg_count(nullptr), 0);
  EXPECT_EQ(prop_agg_find(nullptr, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(prop_agg_grow(nullptr, 5, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(prop_agg_copy(fo.f, nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(prop_agg_merge(nullptr, fo.f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(prop_agg_add_columns(fo.f, -1, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(prop_agg_add_columns(fo.f, INT32_MAX, nullptr), ZRVERR_BAD_ARGUMENT);
  AggForest *none = nullptr;
  EXPECT_EQ(prop_agg_create(&none, 0, -1, 0, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, 0, 1, nullptr, 1, 0, nullptr, nullptr, nullptr), 0);
  AggForest *kept = fo.f;
  EXPECT_EQ(prop_agg_create(&fo.f, 0, 3, -1, nullptr), ZRVERR_BAD_ARGUMENT);  // the old forest stays
  ASSERT_EQ(fo.f, kept);
  EXPECT_EQ(through(fo.f, 0).root, 1);
  EXPECT_EQ(prop_agg_create(nullptr, 0, 1, 0, nullptr), ZRVERR_NULL_POINTER);
  prop_agg_free(&none);
  prop_agg_free(nullptr);
}

// Every allocation of create, grow and copy may fail: 1001, and the forest
// (when there is one) still reads its links.
TEST(AggregationForest, AllocationFailuresLeaveItReadable) {
  for (int64_t k = 1; k <= 4; ++k) {
    AggForest *f = nullptr;
    int st;
    {
      FailAllocation fail(k);
      st = prop_agg_create(&f, 0, 10, 0, nullptr);
      if (!fail.fired()) {
        EXPECT_EQ(st, 0);
        prop_agg_free(&f);
        break;
      }
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(f, nullptr);
  }
  for (int64_t k = 1; k <= 3; ++k) {
    Forest fo(4), src(6);
    ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, nullptr, 0, 3, nullptr, -2, 1, nullptr, nullptr, nullptr), 0);
    {
      FailAllocation fail(k);
      EXPECT_EQ(prop_agg_grow(fo.f, 1000, nullptr), ZRVERR_NO_MEMORY) << k;
    }
    EXPECT_EQ(prop_agg_capacity(fo.f), 4);
    {
      FailAllocation fail(k);
      EXPECT_EQ(prop_agg_copy(fo.f, src.f, nullptr), ZRVERR_NO_MEMORY) << k;
    }
    EXPECT_EQ(fo.f->column_count, 4);
    EXPECT_EQ(prop_agg_count(fo.f), 1);
    const Through t = through(fo.f, 0);
    EXPECT_EQ(t.root, 3);
    EXPECT_EQ(t.a, -2);
    EXPECT_EQ(t.b, 1);
    ASSERT_EQ(prop_agg_grow(fo.f, 1000, nullptr), 0);  // and it still grows afterwards
    EXPECT_EQ(through(fo.f, 0).root, 3);
    ASSERT_EQ(prop_agg_add_columns(fo.f, 10, nullptr), 0);
    EXPECT_EQ(through(fo.f, 13).root, 13);
  }
}

// Random small integer models: columns on small boxes tied by relations
// x_i = a x_j + b. Whatever the order the relations come in, the forest's
// bounds keep every integer point that satisfies all of them, and each
// column is at a_c x_root + b_c at every such point; an emptied domain
// means there is none.
TEST(AggregationForest, RandomModelsKeepEveryFeasiblePoint) {
  std::mt19937 rng(20261228);
  const double factors[] = {-2, -1, -0.5, 0, 0.5, 1, 2, 3};
  const double offsets[] = {-2, -1, -0.5, 0, 1, 1.5, 3};
  int feasible_models = 0, fixings = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = 3 + static_cast<int>(rng() % 3);
    std::string types(n, 'I');
    std::vector<double> lb(n), ub(n);
    for (int c = 0; c < n; ++c) {
      if (rng() % 3 == 0) {
        types[c] = 'B';
        lb[c] = 0, ub[c] = 1;
      } else {
        lb[c] = -static_cast<double>(rng() % 4);
        ub[c] = lb[c] + static_cast<double>(rng() % 6);
      }
    }
    std::vector<Rel> rels;
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int r = 0; r < count; ++r)
      rels.push_back({static_cast<int32_t>(rng() % n), static_cast<int32_t>(rng() % n), factors[rng() % 8],
                      offsets[rng() % 7]});
    // The integer points of the box that satisfy every relation.
    std::vector<std::vector<double>> points;
    std::vector<double> x(n);
    std::vector<int> at(n, 0);
    for (;;) {
      for (int c = 0; c < n; ++c) x[c] = lb[c] + at[c];
      bool ok = true;
      for (const Rel &r : rels) ok = ok && std::fabs(x[r.i] - (r.a * x[r.j] + r.b)) <= 1e-9;
      if (ok) points.push_back(x);
      int c = 0;
      while (c < n && lb[c] + ++at[c] > ub[c]) at[c++] = 0;
      if (c == n) break;
    }
    Forest fo(n);
    std::vector<double> flb = lb, fub = ub;
    int64_t bin = 0, other = 0;
    for (const Rel &r : rels)
      ASSERT_EQ(prop_agg_apply_relation(nullptr, fo.f, types.data(), r.i, r.j, flb.data(), r.a, r.b, fub.data(),
                                        &bin, &other),
                0);
    fixings += bin + other > 0;
    if (!points.empty()) ++feasible_models;
    for (const std::vector<double> &p : points)
      for (int c = 0; c < n; ++c) {
        EXPECT_GE(p[c], flb[c]) << trial << " column " << c;
        EXPECT_LE(p[c], fub[c]) << trial << " column " << c;
        const Through t = through(fo.f, c);
        EXPECT_NEAR(p[c], t.a * p[t.root] + t.b, 1e-9) << trial << " column " << c;
      }
  }
  EXPECT_GT(feasible_models, 150);
  EXPECT_GT(fixings, 100);
}

// The run's forest: made by the search set-up for the run's columns, made
// anew by a second set-up, copied for a root-loop worker only, and freed with
// the record.
class ForestRecord : public MipTest {
 protected:
  void TearDown() override {
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
};

TEST_F(ForestRecord, SetUpCopiedAndFreedWithTheRecord) {
  add_cols(4);
  add_row({{0, 1}, {1, 1}}, 'L', 1);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  MipSolveRecord *rec = lp->mip->solve;
  EXPECT_EQ(mip_solve_forest(rec), nullptr);
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  AggForest *f = mip_solve_forest(rec);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->column_count, 4);
  EXPECT_EQ(f->row_count, 1);
  ASSERT_EQ(prop_agg_apply_relation(env, f, nullptr, 2, 3, nullptr, -1, 1, nullptr, nullptr, nullptr), 0);
  for (int32_t flags : std::initializer_list<int32_t>{MIP_COPY_INDEPENDENT, MIP_COPY_INDEPENDENT | MIP_COPY_NO_CUTS, MIP_COPY_SHARE_IMPL, 0}) {
    SCOPED_TRACE(flags);
    int st = -1;
    MipSolveRecord *c = mipdata_solve_record_clone(env, env, lp, rec, flags, &st);
    ASSERT_EQ(st, 0);
    AggForest *cf = mip_solve_forest(c);
    if (flags & MIP_COPY_INDEPENDENT) {
      ASSERT_NE(cf, nullptr);
      EXPECT_NE(cf, f);
      EXPECT_EQ(prop_agg_count(cf), 1);
      EXPECT_EQ(through(cf, 2).root, 3);
    } else {
      EXPECT_EQ(cf, nullptr);
    }
    mipdata_solve_record_free(env, &c);
  }
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  EXPECT_EQ(prop_agg_count(mip_solve_forest(rec)), 0);
}

}  // namespace
