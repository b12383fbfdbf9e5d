// Clique cuts: the first-phase choice at its violation edges, the work
// budgets and lifting limits of the levels, the cuts of small hand tables
// (grown from single literals and stored once, complemented cliques,
// lifting order with and without reduced costs, the cut and nonzero
// limits), the random generator kept across calls and failed allocations,
// and validity: on small random binary models with every feasible point
// enumerated, every cut holds at every feasible point.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../prop/clique_models.h"
#include "alloc_failure.h"
#include "mip/cuts/sep_clique.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/prop/clique_table.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "runtime/util.h"

namespace {

TEST(CliqueCutChoice, TableCliqueAtTheViolationEdges) {
  const struct {
    const char *what;
    std::vector<int32_t> clique;
    std::vector<double> x;
    std::vector<int32_t> candidate;  // empty: skipped
  } cases[] = {
      {"violation 0.125: whole", {1, 2, 3, 4}, {0.5, 0.5, 0.125, 0.0}, {1, 2, 3, 4}},
      {"violation 0.1: nearly tight, 0 dropped", {1, 2, 3, 4}, {0.5, 0.5, 0.1, 0.0}, {1, 2, 3}},
      {"0.05 is dropped too", {1, 2, 3, 4}, {0.5, 0.5, 0.05, 0.05}, {1, 2}},
      {"violation -1e-6: skipped", {1, 2, 3, 4}, {0.5, 0.5, -1e-6, 0.0}, {}},
      {"violation -5e-7: nearly tight", {1, 2, 3, 4}, {0.5, 0.5, -5e-7, 0.0}, {1, 2}},
      {"one literal kept: skipped", {1, 2, 3}, {0.9, 0.05, 0.05}, {}},
      {"complemented: value 1 - x", {-1, 2, -3}, {0.5, 0.5, 0.96}, {-1, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> out(c.clique.size(), 0);
    const int32_t size = clique_cut_table_candidate(c.x.data(), static_cast<int32_t>(c.clique.size()),
                                                    c.clique.data(), out.data(), nullptr);
    out.resize(static_cast<size_t>(size));
    EXPECT_EQ(out, c.candidate);
  }
}

TEST(CliqueCutChoice, BudgetsAndLiftingLimitsOfTheLevels) {
  const int32_t n = 7;
  const double budgets[] = {0.0, 1000.0 * n + 1e9, 1000.0 * n + 1e10, 10000.0 * n + 1e10, 1e6 * n + 1e11, 0.0};
  for (int32_t level = -1; level <= 4; ++level)
    EXPECT_EQ(clique_cut_work_budget(level, n), budgets[level + 1]) << level;
  const double b = clique_cut_work_budget(2, n);
  EXPECT_EQ(clique_cut_lift_limit(0, 0, b), 1000);
  EXPECT_EQ(clique_cut_lift_limit(1, 0, b), 1000);
  EXPECT_EQ(clique_cut_lift_limit(2, b - 1, b), 3000);
  EXPECT_EQ(clique_cut_lift_limit(3, 0, b), 10000);
  EXPECT_EQ(clique_cut_lift_limit(3, b, b), 20);
}

struct ReadCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;
  bool operator==(const ReadCut &o) const { return ind == o.ind && val == o.val && rhs == o.rhs; }
};
std::ostream &operator<<(std::ostream &os, const ReadCut &c) {
  for (size_t k = 0; k < c.ind.size(); ++k) os << (c.val[k] > 0 ? " +x" : " -x") << c.ind[k];
  return os << " <= " << c.rhs;
}

// n binary columns, one slack row, the search set-up, a control record, the
// run's cut-pool set and a clique table with incidence lists.
class CliqueCutsTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  CliqueCutSettings settings{};
  int n = 0;

  void TearDown() override {
    release();
    MipTest::TearDown();
  }
  void release() {
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, n, nullptr);
    if (rec) clique_table_free(&rec->cliques);
    mipdata_solve_record_free(env, &rec);
  }
  void setup(int cols, const std::vector<std::vector<int32_t>> &cliques, int level = 2) {
    release();
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "cliques");
    ASSERT_NE(lp, nullptr);
    n = cols;
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    std::string types(static_cast<size_t>(n), 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    std::vector<std::pair<int, double>> all;
    for (int j = 0; j < n; ++j) all.push_back({j, 1.0});
    add_row(all, 'L', n);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    control = lp->mip->control;
    if (!rec->cut_pools) ASSERT_EQ(cutpool_set_create(env, 1, CUTPOOL_EXACT, &rec->cut_pools), 0);
    rec->cut.cliques = level;
    ASSERT_EQ(clique_table_create(&rec->cliques, n, 1, nullptr), 0);
    for (const auto &c : cliques)
      ASSERT_EQ(clique_table_add(rec->cliques, static_cast<int32_t>(c.size()), c.data(), CLIQUE_KIND_PACKING, nullptr,
                                 nullptr),
                0);
    ASSERT_EQ(clique_table_compact(rec->cliques, nullptr, nullptr, nullptr), 0);
    clique_cut_settings(env, &settings);
  }
  int separate(const std::vector<double> &x, int32_t max_cuts = 100, int64_t max_nonzeros = 1000,
               Problem *node_lp = nullptr, int64_t *nnz_out = nullptr, CliqueCutCounts *counts = nullptr) {
    int32_t cuts = -1;
    int64_t nnz = -1;
    const int st = clique_cuts_separate(env, lp, node_lp ? node_lp : lp, rec, control, x.data(), &settings, max_cuts,
                                        max_nonzeros, 0, &cuts, &nnz, counts);
    if (nnz_out) *nnz_out = nnz;
    return st == 0 ? cuts : -st;
  }
  std::vector<ReadCut> pool_cuts() {
    std::vector<ReadCut> out;
    CutPool *pool = cutpool_set_get_pool(rec->cut_pools, 0);
    for (int32_t s = 0; pool && s < pool->count; ++s) {
      Cut *c = nullptr;
      if (cutpool_get_cut(pool, s, &c) || !c || c->tag < 0) continue;
      EXPECT_EQ(c->sense, 'L');
      EXPECT_EQ(c->type, cut_type_code(CutType::Cliques));
      ReadCut r;
      std::vector<std::pair<int32_t, double>> e;
      for (int32_t k = 0; k < c->nnz; ++k) e.push_back({c->indices[k], c->values[k]});
      std::sort(e.begin(), e.end());
      for (auto [j, a] : e) r.ind.push_back(j), r.val.push_back(a);
      r.rhs = c->rhs;
      out.push_back(r);
    }
    return out;
  }
};

ReadCut cut(std::vector<int32_t> ind, std::vector<double> val, double rhs) { return {ind, val, rhs}; }

TEST_F(CliqueCutsTest, CutsOfHandTables) {
  const struct {
    const char *what;
    int cols;
    std::vector<std::vector<int32_t>> cliques;
    std::vector<double> x;
    std::vector<ReadCut> cuts;
    int32_t candidates;
  } cases[] = {
      {"a triangle of pairs grows from each literal into one candidate", 3, {{1, 2}, {1, 3}, {2, 3}},
       {0.4, 0.4, 0.4}, {cut({0, 1, 2}, {1, 1, 1}, 1)}, 1},
      {"the table clique and its growth from single literals: once", 3, {{1, 2, 3}}, {0.4, 0.4, 0.4},
       {cut({0, 1, 2}, {1, 1, 1}, 1)}, 1},
      {"all complemented: rhs 1 - |N|, coefficients -1", 3, {{-1, -2, -3}}, {0.6, 0.6, 0.6},
       {cut({0, 1, 2}, {-1, -1, -1}, -2)}, 1},
      {"mixed literals", 3, {{-1, 2, 3}}, {0.6, 0.4, 0.4}, {cut({0, 1, 2}, {-1, 1, 1}, 0)}, 1},
      {"satisfied cliques give nothing", 4, {{1, 2}, {3, 4}}, {0.5, 0.5, 0.3, 0.2}, {}, 0},
      // x2 and x3 both conflict with x0 and x1 but not with each other:
      // lifting without reduced costs takes the one met first in x0's
      // cliques.
      {"lifting in table order: x2 first", 4, {{1, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}}, {0.6, 0.6, 0, 0},
       {cut({0, 1, 2}, {1, 1, 1}, 1)}, 1},
      {"lifting in table order: x3 first", 4, {{1, 2}, {1, 4}, {2, 4}, {1, 3}, {2, 3}}, {0.6, 0.6, 0, 0},
       {cut({0, 1, 3}, {1, 1, 1}, 1)}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    setup(c.cols, c.cliques);
    CliqueCutCounts counts{};
    EXPECT_EQ(separate(c.x, 100, 1000, nullptr, nullptr, &counts), static_cast<int>(c.cuts.size()));
    EXPECT_EQ(pool_cuts(), c.cuts);
    EXPECT_EQ(counts.candidates, c.candidates);
  }
}

// The node LP's reduced costs order lifting: the literal of smaller
// absolute reduced cost comes first, whatever the table order.
TEST_F(CliqueCutsTest, LiftingByAscendingReducedCost) {
  setup(4, {{1, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}});
  int st = 0;
  ZRVLPptr node = ZRVcreateprob(env, &st, "node");
  ASSERT_NE(node, nullptr);
  double obj[4] = {-1, -1, 5, 1}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
  ASSERT_EQ(ZRVnewcols(env, node, 4, obj, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVlpopt(env, node), 0);
  double dj[4];
  ASSERT_EQ(ZRVgetdj(env, node, dj, 0, 3), 0);
  ASSERT_EQ(dj[2], 5.0);
  ASSERT_EQ(dj[3], 1.0);
  EXPECT_EQ(separate({0.6, 0.6, 0, 0}, 100, 1000, node), 1);
  EXPECT_EQ(pool_cuts(), std::vector<ReadCut>{cut({0, 1, 3}, {1, 1, 1}, 1)});
  ZRVfreeprob(env, &node);
}

// Limits: no cut at 0 cuts or 0 nonzeros; the nonzero limit is tested
// before each cut, so the one cut taken may pass it.
TEST_F(CliqueCutsTest, CutAndNonzeroLimits) {
  const struct {
    int32_t max_cuts;
    int64_t max_nonzeros;
    int cuts;
    int64_t nonzeros;
  } cases[] = {{0, 1000, 0, 0}, {100, 0, 0, 0}, {1, 1000, 1, 3}, {100, 1, 1, 3}, {100, 1000, 2, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.max_cuts) + " cuts, " + std::to_string(c.max_nonzeros) + " nonzeros");
    setup(6, {{1, 2, 3}, {4, 5, 6}});
    int64_t nnz = -1;
    EXPECT_EQ(separate({0.4, 0.4, 0.4, 0.5, 0.5, 0.5}, c.max_cuts, c.max_nonzeros, nullptr, &nnz), c.cuts);
    EXPECT_EQ(nnz, c.nonzeros);
    EXPECT_EQ(pool_cuts().size(), static_cast<size_t>(c.cuts));
  }
}

// The generator is where it was before the single-literal phase after every
// call: here the table phase draws nothing (no clique can grow along the
// point), so the state before the call comes back, also at 0 cuts and when
// an allocation fails.
TEST_F(CliqueCutsTest, RandomStateKeptOnEveryWayOut) {
  const std::vector<std::vector<int32_t>> cliques = {{1, 2, 3}, {1, 4}, {3, 4}};
  const std::vector<double> x = {0.4, 0.4, 0.4, 0.2};
  setup(4, cliques);
  rand_set_state(env, 777);
  EXPECT_EQ(separate(x, 0), 0);
  EXPECT_EQ(rand_get_state(env, nullptr), 777);
  EXPECT_GT(separate(x), 0);
  EXPECT_EQ(rand_get_state(env, nullptr), 777);
  const int64_t made = allocations_made([&] { separate(x); });
  ASSERT_GT(made, 0);
  for (int64_t k = 1; k <= made; ++k) {
    setup(4, cliques);
    rand_set_state(env, 777);
    int got = 0;
    {
      FailAllocation fail(k);
      got = separate(x);
    }
    EXPECT_TRUE(got >= 0 || got == -ZRVERR_NO_MEMORY) << k << ": " << got;
    EXPECT_EQ(rand_get_state(env, nullptr), 777) << k;
  }
}

// Random binary models: every cut of every level holds at every feasible
// point of the model whose cliques fill the table.
TEST_F(CliqueCutsTest, CutsHoldAtEveryFeasiblePoint) {
  std::mt19937 rng(20261229);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int total = 0;
  for (int model = 0; model < 40; ++model) {
    cliquetest::BinaryModel bm;
    bm.make(rng, 10);
    if (bm.feasible.empty()) continue;
    setup(bm.n, {}, model % 4);
    std::vector<double> lb(bm.n, 0.0), ub(bm.n, 1.0);
    bm.add_cliques(rec->cliques, lb.data(), ub.data());
    ASSERT_EQ(clique_table_compact(rec->cliques, nullptr, nullptr, nullptr), 0);
    for (int trial = 0; trial < 5; ++trial) {
      // A point in the hull of a few feasible points, pushed off it.
      std::vector<double> x(bm.n, 0.0);
      for (int j = 0; j < bm.n; ++j) x[j] = unit(rng) < 0.5 ? unit(rng) : (unit(rng) < 0.5 ? 0.0 : 1.0);
      ASSERT_GE(separate(x), 0);
    }
    const std::vector<ReadCut> cuts = pool_cuts();
    total += static_cast<int>(cuts.size());
    for (const ReadCut &c : cuts)
      for (const auto &p : bm.feasible) {
        double lhs = 0;
        for (size_t k = 0; k < c.ind.size(); ++k) lhs += c.val[k] * p[static_cast<size_t>(c.ind[k])];
        ASSERT_LE(lhs, c.rhs + 1e-9) << "model " << model << " cut" << c;
      }
  }
  EXPECT_GT(total, 40);  // the models give cuts
}

}  // namespace
