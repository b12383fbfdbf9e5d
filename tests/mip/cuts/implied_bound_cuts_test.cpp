// Implied-bound cuts: the worked cases of the separator (one implication on
// a bounded column, a satisfied one, infinite bounds, binaries, empty
// budgets), a premise row that already holds the implied column, the node-
// local candidates under the local level, the services the node's implied-
// bound rows use, the kernel's bounding-binary links, and validity: on small
// random pure-integer models with implications found by enumeration, every
// cut holds at every feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/sep_implied_bounds.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/prop/implication_table.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"

namespace {

struct ReadCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;
  int type = -1;
};

class ImpliedCutsTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  ImplicationTable *table = nullptr;
  CutKernelWork *kernel = nullptr;
  int n = 0, m = 0;

  void TearDown() override {
    cut_kernel_free(&kernel);
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, n, nullptr);
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  void cols(const char *types, std::vector<double> lb, std::vector<double> ub) {
    n = static_cast<int>(lb.size());
    std::vector<double> obj(n, 1.0);
    std::string t(types);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), t.data(), nullptr), 0);
  }
  // The record after the search set-up, an empty table, a control record
  // and the run's cut-pool set.
  void setup() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    m = ZRVgetnumrows(env, lp);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    mip_slack_classify(lp, rec, nullptr);
    ASSERT_EQ(impl_table_create_shared(env, rec, m, n), 0);
    table = mipdata_slot_view<ImplicationTable>(rec, MIP_SLOT_IMPLICATIONS);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    control = lp->mip->control;
    if (!rec->cut_pools) ASSERT_EQ(cutpool_set_create(env, m, CUTPOOL_EXACT, &rec->cut_pools), 0);
  }
  void implication(int premise, int value, int implied, char sense, double bound, char type = 'C') {
    ASSERT_EQ(impl_add(table, rec->glob_lb, rec->glob_ub, premise, implied, type, bound, sense, value, 0), 0);
  }
  void point(const std::vector<double> &x) {
    for (int j = 0; j < n; ++j) control->node_x[j] = x[size_t(j)];
  }
  int separate(uint32_t flags, int64_t cut_budget = 100, int64_t nnz_budget = 1000, int64_t *nnz_out = nullptr) {
    int32_t cuts = -1;
    int64_t nnz = -1;
    EXPECT_EQ(impl_separate_cuts(env, lp, lp, rec, kernel, control, cut_budget, nnz_budget, flags, 0, &cuts, &nnz),
              0);
    if (nnz_out) *nnz_out = nnz;
    return cuts;
  }
  std::vector<ReadCut> pool_cuts() {
    std::vector<ReadCut> out;
    CutPool *pool = cutpool_set_get_pool(rec->cut_pools, 0);
    for (int32_t s = 0; pool && s < pool->count; ++s) {
      Cut *c = nullptr;
      if (cutpool_get_cut(pool, s, &c) || !c || c->tag < 0) continue;
      ReadCut r;
      r.ind.assign(c->indices, c->indices + c->nnz);
      r.val.assign(c->values, c->values + c->nnz);
      r.rhs = c->rhs;
      r.type = c->type;
      EXPECT_EQ(c->sense, 'L');
      out.push_back(r);
    }
    return out;
  }
};

// z binary, x in [0, 10] (or free), the implication z = 1 => x <= 4.
TEST_F(ImpliedCutsTest, OneImplicationCases) {
  struct Case {
    const char *what;
    double x_lb, x_ub, x, z;
    int64_t cut_budget, nnz_budget;
    int cuts;
  } cases[] = {
      {"violated: 0.6 z + 0.1 x <= 1", 0, 10, 8, 0.9, 100, 1000, 1},
      {"violation 0.01 below 0.01 x range", 0, 10, 4.61, 0.9, 100, 1000, 0},
      {"infinite bounds", -1e20, 1e20, 8, 0.9, 100, 1000, 0},
      {"nonzero budget 0", 0, 10, 8, 0.9, 100, 0, 0},
      {"cut budget 0", 0, 10, 8, 0.9, 0, 1000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    cols("BC", {0, c.x_lb}, {1, c.x_ub});
    add_row({{0, 1}, {1, 1}}, 'L', 100);
    setup();
    implication(0, 1, 1, 'U', 4);
    point({c.z, c.x});
    int64_t nnz = 0;
    EXPECT_EQ(separate(kImplFlagGlobal, c.cut_budget, c.nnz_budget, &nnz), c.cuts);
    const std::vector<ReadCut> cuts = pool_cuts();
    ASSERT_EQ(int(cuts.size()), c.cuts);
    if (c.cuts == 0) continue;
    EXPECT_EQ(nnz, 2);
    EXPECT_EQ(cuts[0].type, 8);
    ASSERT_EQ(cuts[0].ind, (std::vector<int32_t>{0, 1}));
    // The pool keeps cuts at their own scale: compared up to a factor.
    const double s = cuts[0].rhs;
    EXPECT_NEAR(cuts[0].val[0] / s, 0.6, 1e-12);
    EXPECT_NEAR(cuts[0].val[1] / s, 0.1, 1e-12);
  }
}

// A binary is never the implied column of a cut, even when violated; the
// local flag alone adds no global cut.
TEST_F(ImpliedCutsTest, BinariesAndFlags) {
  cols("BB", {0, 0}, {1, 1});
  add_row({{0, 1}, {1, 1}}, 'L', 2);
  setup();
  implication(0, 1, 1, 'U', 0, 'B');
  point({0.9, 0.9});
  EXPECT_EQ(separate(kImplFlagGlobal | kImplFlagLocal), 0);
  EXPECT_TRUE(pool_cuts().empty());
}

// The direct form of a premise row that holds the implied column: one
// entry per column (n of n), the implied coefficient merged.
TEST(ImpliedRowSubstitute, FullRowMergesImpliedColumn) {
  const int32_t cols[] = {0, 1, 2};
  const double vals[] = {1, 1, 1};
  int32_t ind[4] = {-1, -1, -1, -1}, len = -1;
  double val[4] = {}, rhs = 1.0;
  impl_row_substitute(3, cols, vals, 'L', 2, 0.6, 0.1, 11, &len, ind, val, &rhs, nullptr);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(ind[3], -1);
  EXPECT_DOUBLE_EQ(val[0], -0.6);
  EXPECT_DOUBLE_EQ(val[1], -0.6);
  EXPECT_NEAR(val[2], -0.5, 1e-15);
  EXPECT_NEAR(rhs, 1.0 - 6.6, 1e-12);
  // A 'G' row's slack has the other sign; an absent column is appended.
  rhs = 0;
  impl_row_substitute(2, cols, vals, 'G', 2, 0.5, -1, 3, &len, ind, val, &rhs, nullptr);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(ind[2], 2);
  EXPECT_DOUBLE_EQ(val[0], 0.5);
  EXPECT_DOUBLE_EQ(val[2], -1);
  EXPECT_DOUBLE_EQ(rhs, 1.5);
}

// Through the separator: the slack of a full row z1 + z2 + x <= 11 as
// premise of x <= 4. The cut holds every column once.
TEST_F(ImpliedCutsTest, FullPremiseRowGivesOneEntryPerColumn) {
  cols("BBC", {0, 0, 0}, {1, 1, 10});
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 11);
  setup();
  implication(n + 0, 1, 2, 'U', 4);
  point({0, 0, 8});
  EXPECT_EQ(separate(kImplFlagGlobal), 1);
  const std::vector<ReadCut> cuts = pool_cuts();
  ASSERT_EQ(cuts.size(), 1u);
  ASSERT_EQ(cuts[0].ind.size(), 3u);
  // -0.6 z1 - 0.6 z2 - 0.5 x <= -5.6, up to the pool's positive factor.
  std::vector<double> a(3, 0);
  for (size_t k = 0; k < 3; ++k) a[size_t(cuts[0].ind[k])] += cuts[0].val[k];
  const double s = cuts[0].rhs / -5.6;
  ASSERT_GT(s, 0);
  EXPECT_NEAR(a[0] / s, -0.6, 1e-12);
  EXPECT_NEAR(a[1] / s, -0.6, 1e-12);
  EXPECT_NEAR(a[2] / s, -0.5, 1e-12);
}

// Node-local sides: x's node bound 5 beats its global bound 10 by more than
// max(0.01, 10) T only with T = 0.01 (level 3); the implication then
// becomes a candidate at the node bound and no pool cut; at level 1 the
// side is not local and, without the global bit, skipped.
TEST_F(ImpliedCutsTest, LocalSidesBecomeCandidates) {
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    TearDown();
    SetUp();
    cols("BC", {0, 0}, {1, 10});
    add_row({{0, 1}, {1, 1}}, 'L', 100);
    setup();
    implication(0, 1, 1, 'U', 4);
    rec->cut.local_implied = level;
    rec->cut.local_implied_factor = level == 3 ? 0.01 : 1.0;
    int j = 1;
    double five = 5;
    char u = 'U';
    ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &u, &five), 0);
    ASSERT_EQ(cut_kernel_create(&kernel, lp, lp, rec, 0, 0), 0);
    point({0.95, 4.9});
    int64_t nnz = 0;
    EXPECT_EQ(separate(kImplFlagLocal, 100, 1000, &nnz), level == 3 ? 1 : 0);
    EXPECT_TRUE(pool_cuts().empty());
    ASSERT_NE(control->impl_candidates, nullptr);
    ASSERT_EQ(mipdata_impl_cand_len(control->impl_candidates), level == 3 ? 1 : 0);
    if (level != 3) continue;
    EXPECT_EQ(nnz, 2);
    EXPECT_EQ(control->impl_candidates->entries[0], 0);
    EXPECT_DOUBLE_EQ(control->impl_candidates->values[0], 5);
    // The candidate's row: 0.2 z + 0.2 x <= 1 (G = 5, F = 4, S = 5).
    int32_t nz = 0, ind[2];
    double val[2], rhs = 0;
    ASSERT_NE(mip_implication_hooks.build_row, nullptr);
    ASSERT_EQ(mip_implication_hooks.build_row(env, lp, rec, lp, 0, 5, &nz, ind, val, &rhs, nullptr), 0);
    ASSERT_EQ(nz, 2);
    EXPECT_NEAR(val[0], 0.2, 1e-12);
    EXPECT_NEAR(val[1], 0.2, 1e-12);
    EXPECT_NEAR(rhs, 1, 1e-12);
  }
}

// The installed services read the run's table: entries, the best bound and
// the row slack; without a table there are none.
TEST_F(ImpliedCutsTest, ServicesReadTheTable) {
  cols("BC", {0, 0}, {1, 10});
  add_row({{0, 1}, {1, 2}}, 'G', 3);
  setup();
  const MipImplicationHooks &h = mip_implication_hooks;
  ASSERT_TRUE(h.count && h.get_entry && h.build_row && h.row_slack && h.best_bound);
  EXPECT_EQ(h.count(rec), 0);
  implication(0, 0, 1, 'U', 0);
  implication(0, 1, 1, 'L', 2);
  EXPECT_EQ(h.count(rec), 2);
  ImplicationEntry e{};
  ASSERT_EQ(h.get_entry(rec, 1, &e), 0);
  EXPECT_EQ(e.implying, 0);
  EXPECT_EQ(e.column, 1);
  EXPECT_EQ(e.sense, 'L');
  EXPECT_EQ(e.value, 2);
  EXPECT_NE(h.get_entry(rec, 2, &e), 0);
  const double x[] = {0.5, 3};
  EXPECT_DOUBLE_EQ(h.row_slack(lp, rec, 0, x, nullptr), 0.5 + 6 - 3);
  const double lb[] = {0, 0}, ub[] = {1, 10};
  double bound = 0;
  // z = 0.5: x <= 0 + 10 * 0.5 from the first, x >= 2 * 0.5 from the second.
  EXPECT_EQ(h.best_bound(rec, 1, 'U', lb, ub, x, nullptr, &bound, nullptr), 0);
  EXPECT_DOUBLE_EQ(bound, 5);
  EXPECT_EQ(h.best_bound(rec, 1, 'L', lb, ub, x, nullptr, &bound, nullptr), 1);
  EXPECT_DOUBLE_EQ(bound, 1);
  // The link z = 0 => x <= 0 reaches the cut kernel's view.
  ASSERT_EQ(cut_kernel_create(&kernel, lp, lp, rec, 0, 0), 0);
  ASSERT_EQ(cut_kernel_load(env, kernel, lp, lp, rec, control), 0);
  EXPECT_EQ(kernel->vub_link[1], 0);
  EXPECT_EQ(kernel->vub_link[0], -1);
  EXPECT_EQ(kernel->vub_link[n], -1);
  mipdata_set_shared_implications(env, rec, nullptr);
  table = nullptr;
  EXPECT_EQ(h.count(rec), 0);
  EXPECT_EQ(h.best_bound(rec, 1, 'U', lb, ub, x, nullptr, &bound, nullptr), -1);
}

// Validity by enumeration. Columns: three binaries and two integers in
// [0, 3]; random rows, plus two rows whose slacks are binary (z0 + z1 <= 1,
// z1 + z2 >= 1) to serve as premises. Every implication is the strongest
// one the feasible points allow for a premise (a binary or a binary slack)
// at a value, on an integer column or a row slack; at random points the
// separator's cuts must hold at every feasible point.
TEST_F(ImpliedCutsTest, CutsHoldAtEveryFeasiblePoint) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_real_distribution<double> unit(0, 1);
  int total_cuts = 0;
  for (int model = 0; model < 30; ++model) {
    SCOPED_TRACE(model);
    TearDown();
    SetUp();
    const std::vector<double> lb{0, 0, 0, 0, 0}, ub{1, 1, 1, 3, 3};
    cols("BBBII", lb, ub);
    struct Row {
      std::vector<double> a;
      char sense;
      double rhs;
    };
    std::vector<Row> rows = {{{1, 1, 0, 0, 0}, 'L', 1}, {{0, 1, 1, 0, 0}, 'G', 1}};
    for (int r = 0; r < 3; ++r) {
      Row row{std::vector<double>(5), r % 2 ? 'G' : 'L', 0};
      bool nonzero = false;
      for (double &a : row.a) nonzero = (a = coef(rng)) != 0 || nonzero;
      if (!nonzero) row.a[3] = 1;
      row.rhs = row.sense == 'L' ? 2 + coef(rng) : -2 + coef(rng);
      rows.push_back(row);
    }
    for (const Row &row : rows) {
      std::vector<std::pair<int, double>> t;
      for (int j = 0; j < 5; ++j)
        if (row.a[size_t(j)] != 0) t.emplace_back(j, row.a[size_t(j)]);
      add_row(t, row.sense, row.rhs);
    }
    setup();
    // Feasible points.
    std::vector<std::vector<double>> feasible;
    for (int code = 0; code < 8 * 16; ++code) {
      std::vector<double> p{double(code & 1), double((code >> 1) & 1), double((code >> 2) & 1),
                            double((code >> 3) & 3), double((code >> 5) & 3)};
      bool ok = true;
      for (const Row &row : rows) {
        double ax = 0;
        for (int j = 0; j < 5; ++j) ax += row.a[size_t(j)] * p[size_t(j)];
        ok = ok && (row.sense == 'L' ? ax <= row.rhs : ax >= row.rhs);
      }
      if (ok) feasible.push_back(p);
    }
    if (feasible.empty()) continue;
    auto slack = [&](int r, const std::vector<double> &p) {
      double ax = 0;
      for (int j = 0; j < 5; ++j) ax += rows[size_t(r)].a[size_t(j)] * p[size_t(j)];
      return rows[size_t(r)].sense == 'G' ? ax - rows[size_t(r)].rhs : rows[size_t(r)].rhs - ax;
    };
    auto value_of = [&](int var, const std::vector<double> &p) { return var < n ? p[size_t(var)] : slack(var - n, p); };
    // Premises: the binaries and the two binary slacks, at both values.
    for (int premise : {0, 1, 2, n + 0, n + 1})
      for (int v : {0, 1}) {
        std::vector<double> lo(size_t(n + m), 1e30), hi(size_t(n + m), -1e30);
        bool any = false;
        for (const auto &p : feasible) {
          if (value_of(premise, p) != v) continue;
          any = true;
          for (int y = 0; y < n + m; ++y) {
            lo[size_t(y)] = std::min(lo[size_t(y)], value_of(y, p));
            hi[size_t(y)] = std::max(hi[size_t(y)], value_of(y, p));
          }
        }
        if (!any) continue;
        for (int y : {3, 4}) {
          implication(premise, v, y, 'U', hi[size_t(y)], 'I');
          implication(premise, v, y, 'L', lo[size_t(y)], 'I');
        }
        for (int r = 2; r < m; ++r)
          if (lo[size_t(n + r)] > 0) implication(premise, v, n + r, 'L', lo[size_t(n + r)]);
      }
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> x(5);
      for (int j = 0; j < 5; ++j) x[size_t(j)] = lb[size_t(j)] + unit(rng) * (ub[size_t(j)] - lb[size_t(j)]);
      point(x);
      separate(kImplFlagGlobal);
    }
    for (const ReadCut &c : pool_cuts()) {
      ++total_cuts;
      for (const auto &p : feasible) {
        double ax = 0;
        for (size_t k = 0; k < c.ind.size(); ++k) ax += c.val[k] * p[size_t(c.ind[k])];
        std::string text;
        for (size_t k = 0; k < c.ind.size(); ++k) text += std::to_string(c.val[k]) + " x" + std::to_string(c.ind[k]) + " ";
        text += "<= " + std::to_string(c.rhs) + " at";
        for (double v : p) text += " " + std::to_string(v);
        if (ax > c.rhs + 1e-9) {
          for (const Row &row : rows) {
            for (double a : row.a) text += " " + std::to_string(a);
            text += std::string(" ") + row.sense + " " + std::to_string(row.rhs) + "\n";
          }
          for (int64_t e = 0; e < table->entry_count; ++e)
            text += "impl " + std::to_string(table->premise[e]) + "=" + std::to_string(table->premise_value[e]) +
                    " -> " + std::to_string(table->implied[e]) + table->bound_sense[e] +
                    std::to_string(table->bound_value[e]) + "\n";
        }
        ASSERT_LE(ax, c.rhs + 1e-9) << "cut violated at a feasible point: " << text;
      }
    }
  }
  EXPECT_GT(total_cuts, 20);
}

}  // namespace
