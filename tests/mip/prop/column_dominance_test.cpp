// Column dominance: which pairs detection finds (cost margin, objective
// sense, column types, row senses, special ordered sets, the pivot row's
// length and the work budget), the fixing on down branches, and a search
// with the fixing against brute-force optima of small random integer models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/prop/column_dominance.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "zarno_params.h"

namespace {

struct Row {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
  double range = 0;  // 'R' rows: the row's activity lies in [rhs, rhs + range]
};

struct Shape {
  std::vector<char> types;
  std::vector<double> obj, lb, ub;
  std::vector<Row> rows;
  int objsense = 1;
  std::vector<std::vector<int>> sos1;  // sets of type 1
};

using Pairs = std::vector<std::pair<int, int>>;

class ColumnDominance : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;

  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }

  void load(const Shape &s) {
    mipdata_solve_record_free(env, &rec);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "dom");
    ASSERT_NE(lp, nullptr);
    const int n = static_cast<int>(s.types.size());
    std::vector<double> obj = s.obj, lo = s.lb, hi = s.ub;
    std::vector<char> types = s.types;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), hi.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, s.objsense), 0);
    for (const Row &r : s.rows) add_row(r.terms, r.sense, r.rhs, r.range);
    for (const auto &set : s.sos1) {
      char type = '1';
      int beg = 0;
      std::vector<int> members = set;
      std::vector<double> w;
      for (size_t k = 0; k < set.size(); ++k) w.push_back(k + 1.0);
      ASSERT_EQ(ZRVaddsos(env, lp, 1, static_cast<int>(set.size()), &type, &beg, members.data(), w.data(), nullptr),
                0);
    }
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  }

  Pairs detect(const Shape &s) {
    load(s);
    EXPECT_EQ(dom_find_dominated_columns(env, lp, rec, nullptr), 0);
    Pairs out;
    if (const DominanceLists *l = dom_lists_of(rec))
      for (int j = 0; j < l->ncols; ++j)
        for (int t = 0; t < l->lengths[j]; ++t) out.emplace_back(j, l->lists[j][t]);
    return out;
  }
};

// Two integer columns x0, x1 in [0, 3] under the given rows and costs.
Shape pair_shape(std::vector<Row> rows, double c0, double c1, char t1 = 'I') {
  return Shape{{'I', t1}, {c0, c1}, {0, 0}, {3, 3}, std::move(rows)};
}

TEST_F(ColumnDominance, PairsByCostSenseTypeAndRow) {
  struct Case {
    const char *what;
    Shape shape;
    Pairs expect;
  };
  const Row le{{{0, 1}, {1, 1}}, 'L', 4};
  Shape maximise = pair_shape({le}, 2, 1);
  maximise.objsense = -1;
  Shape maximise_dear = pair_shape({le}, 1, 2);
  maximise_dear.objsense = -1;
  const std::vector<Case> cases = {
      {"identical columns, costs 1 and 2", pair_shape({le}, 1, 2), {{0, 1}}},
      {"costs 1 and 1.000001 lie within the margin", pair_shape({le}, 1, 1.000001), {}},
      {"costs 1 and 1.0001 lie beyond it", pair_shape({le}, 1, 1.0001), {{0, 1}}},
      {"maximising: the larger cost is the cheaper column", maximise, {{0, 1}}},
      {"maximising: the column of cost 2 dominates", maximise_dear, {{1, 0}}},
      {"a continuous column is never dominated", pair_shape({le}, 1, 2, 'C'), {}},
      {"smaller in a <= row", pair_shape({{{{0, 1}, {1, 2}}, 'L', 4}}, 1, 2), {{0, 1}}},
      {"larger in a <= row", pair_shape({{{{0, 2}, {1, 1}}, 'L', 4}}, 1, 2), {}},
      {"larger in a >= row", pair_shape({{{{0, 2}, {1, 1}}, 'G', 1}}, 1, 2), {{0, 1}}},
      {"unequal in an equality row", pair_shape({{{{0, 1}, {1, 2}}, 'E', 2}}, 1, 2), {}},
      {"equal in an equality row", pair_shape({{{{0, 3}, {1, 3}}, 'E', 3}}, 1, 2), {{0, 1}}},
      {"unequal in a ranged row", pair_shape({le, {{{0, 1}, {1, 2}}, 'R', 1, 2}}, 1, 2), {}},
      {"equal in a ranged row", pair_shape({le, {{{0, 1}, {1, 1}}, 'R', 1, 2}}, 1, 2), {{0, 1}}},
      {"a row of the dominated column only", pair_shape({le, {{{1, 1}}, 'G', 1}}, 1, 2), {}},
      {"a row of the dominating column only", pair_shape({le, {{{0, 1}}, 'L', 2}}, 1, 2), {}},
      {"pivot from a row that does not bind the rise", pair_shape({{{{0, -1}, {1, -1}}, 'L', -1}}, 1, 2), {{0, 1}}},
  };
  for (const Case &c : cases) EXPECT_EQ(detect(c.shape), c.expect) << c.what;
}

// Column 0 costs 1, the others 2, all identical in one row of `count`
// entries: an inequality row that binds the rise weighs its length, an
// equality half of it, and a pivot weighing more than 500 is not used.
TEST_F(ColumnDominance, PivotRowWeight) {
  struct Case {
    char sense;
    int count;
    bool found;
  };
  for (const Case &c : {Case{'L', 501, false}, Case{'L', 500, true}, Case{'E', 1001, true}, Case{'E', 1003, false}}) {
    Shape s;
    Row r{{}, c.sense, 1};
    for (int j = 0; j < c.count; ++j) {
      s.types.push_back('B');
      s.obj.push_back(j == 0 ? 1 : 2);
      s.lb.push_back(0), s.ub.push_back(1);
      r.terms.emplace_back(j, 1.0);
    }
    s.rows = {r};
    const Pairs p = detect(s);
    EXPECT_EQ(static_cast<int>(p.size()), c.found ? c.count - 1 : 0) << c.sense << " row of " << c.count;
  }
}

// 200 identical binaries in three all-ones rows, costs 0, 1, 2, ...: every
// column dominates every later one, but the scan stops once its work passes
// five times the budget: the first columns get full lists, the rest none.
TEST_F(ColumnDominance, WorkBudgetStopsTheScan) {
  const int n = 200;
  Shape s;
  std::vector<Row> rows(3, Row{{}, 'L', 100});
  for (int j = 0; j < n; ++j) {
    s.types.push_back('B');
    s.obj.push_back(j);
    s.lb.push_back(0), s.ub.push_back(1);
    for (Row &r : rows) r.terms.emplace_back(j, 1.0);
  }
  s.rows = rows;
  detect(s);
  const DominanceLists *l = dom_lists_of(rec);
  ASSERT_NE(l, nullptr);
  int j = 0;
  while (j < n && l->lengths[j] == n - 1 - j) ++j;
  const int stopped = j;
  EXPECT_GT(stopped, 10);
  EXPECT_LT(stopped, n - 10) << "the budget should stop the scan well before the end";
  for (; j < n; ++j) EXPECT_EQ(l->lengths[j], 0) << j;
}

TEST_F(ColumnDominance, NothingInstalledWithoutAPair) {
  load(pair_shape({{{{0, 1}, {1, 1}}, 'L', 4}}, 1, 2));
  ASSERT_EQ(dom_find_dominated_columns(env, lp, rec, nullptr), 0);
  ASSERT_NE(dom_lists_of(rec), nullptr);
  // Detection again on a problem without pairs drops the old lists.
  double c = 1;
  int j = 1;
  ASSERT_EQ(ZRVchgobj(env, lp, 1, &j, &c), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(dom_find_dominated_columns(env, lp, rec, nullptr), 0);
  EXPECT_EQ(dom_lists_of(rec), nullptr);
}

// An allocation that fails anywhere in detection answers 1001 and leaves the
// record without lists (also without the lists of an earlier detection).
TEST_F(ColumnDominance, AllocationFailureInstallsNothing) {
  const Shape s = pair_shape({{{{0, 1}, {1, 1}}, 'L', 4}}, 1, 2);
  int failures = 0;
  for (int64_t k = 1; k < 50; ++k) {
    load(s);
    ASSERT_EQ(dom_find_dominated_columns(env, lp, rec, nullptr), 0);
    ASSERT_NE(dom_lists_of(rec), nullptr);
    mem_fail_after(k);
    const int st = dom_find_dominated_columns(env, lp, rec, nullptr);
    const bool fired = mem_fail_after(0) == 0;
    if (!fired) {
      EXPECT_EQ(st, 0);
      break;
    }
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(dom_lists_of(rec), nullptr) << k;
  }
  EXPECT_GT(failures, 3);
}

// Minimum of the objective over the binary points of a small shape, and
// whether every minimiser has x_j = 0 and x_k = 1: then fixing k at 0 below
// the down branch of j cuts off every optimum.
struct Optima {
  double best = 1e300;
  bool all_down_with_k = true;
};
Optima brute_force_binary(const Shape &s, int j, int k) {
  const int n = static_cast<int>(s.types.size());
  Optima o;
  std::vector<std::vector<int>> minimisers;
  for (int mask = 0; mask < (1 << n); ++mask) {
    std::vector<int> x(n);
    for (int t = 0; t < n; ++t) x[t] = (mask >> t) & 1;
    bool ok = true;
    for (const Row &r : s.rows) {
      double a = 0;
      for (auto [c, v] : r.terms) a += v * x[c];
      if (r.sense == 'L') ok &= a <= r.rhs + 1e-9;
      if (r.sense == 'G') ok &= a >= r.rhs - 1e-9;
      if (r.sense == 'E') ok &= std::fabs(a - r.rhs) <= 1e-9;
      if (r.sense == 'R') ok &= a >= r.rhs - 1e-9 && a <= r.rhs + r.range + 1e-9;
    }
    for (const auto &set : s.sos1) {
      int nz = 0;
      for (int c : set) nz += x[c] != 0;
      ok &= nz <= 1;
    }
    if (!ok) continue;
    double z = 0;
    for (int t = 0; t < n; ++t) z += s.obj[t] * x[t];
    if (z < o.best - 1e-9) o.best = z, minimisers.clear();
    if (z < o.best + 1e-9) minimisers.push_back(x);
  }
  for (const auto &x : minimisers) o.all_down_with_k &= x[j] == 0 && x[k] == 1;
  return o;
}

// Fixtures where a rule that ignored special ordered sets or read a ranged
// row as imposing nothing would let x0 dominate x1 and so cut off every
// optimum on x0's down branch; detection finds no such pair. Without the set
// (or with the ranged row's coefficients equal) the same shapes do give the
// pair, so the fixtures reach the test.
TEST_F(ColumnDominance, SetsAndRangedRowsKeepEveryOptimum) {
  // x0 + x1 = 1 as two rows, {x0, x2} a type-1 set; min x0 + 2 x1 - 10 x2.
  Shape sos{{'B', 'B', 'B'}, {1, 2, -10}, {0, 0, 0}, {1, 1, 1},
            {{{{0, 1}, {1, 1}}, 'L', 1}, {{{0, 1}, {1, 1}}, 'G', 1}}};
  sos.sos1 = {{0, 2}};
  const Optima o1 = brute_force_binary(sos, 0, 1);
  EXPECT_DOUBLE_EQ(o1.best, -8);
  EXPECT_TRUE(o1.all_down_with_k);
  EXPECT_EQ(detect(sos), Pairs{});
  Shape no_set = sos;
  no_set.sos1.clear();
  EXPECT_EQ(detect(no_set), (Pairs{{0, 1}}));

  // x0 + x1 <= 2 and 2 <= x0 + 2 x1 <= 3; min x0 + 2 x1.
  const Shape ranged{{'B', 'B'}, {1, 2}, {0, 0}, {1, 1},
                     {{{{0, 1}, {1, 1}}, 'L', 2}, {{{0, 1}, {1, 2}}, 'R', 2, 1}}};
  const Optima o2 = brute_force_binary(ranged, 0, 1);
  EXPECT_DOUBLE_EQ(o2.best, 2);
  EXPECT_TRUE(o2.all_down_with_k);
  EXPECT_EQ(detect(ranged), Pairs{});
}

// The down-branch fixing of x1 (dominated by x0) in a node problem copied
// from the model, for node bounds set before the call.
TEST_F(ColumnDominance, DownBranchFixing) {
  struct Case {
    const char *what;
    char dir;
    double node_ub0;             // the node's upper bound of the branching column
    double lb1, ub1;             // global bounds of x1
    double node_lb1;             // the node's lower bound of x1
    int infeasible;
    double expect_ub1;
  };
  const std::vector<Case> cases = {
      {"down branch fixes x1 at its lower bound", 'D', 1, 0, 3, 0, 0, 0},
      {"an up branch fixes nothing", 'U', 3, 0, 3, 0, 0, 3},
      {"no unit of room for x0 above the node", 'D', 3, 0, 3, 0, 0, 3},
      {"x1 already above its lower bound: infeasible", 'D', 1, 0, 3, 1, 1, 3},
      {"lower bounds of 1e6 are never fixed at", 'D', 1, 1e6, 1e6 + 3, 1e6, 0, 1e6 + 3},
  };
  for (const Case &c : cases) {
    Shape s = pair_shape({{{{0, 1}, {1, 1}}, 'L', 2e6 + 6}}, 1, 2);
    s.lb[1] = c.lb1, s.ub[1] = c.ub1;
    load(s);
    ASSERT_EQ(dom_find_dominated_columns(env, lp, rec, nullptr), 0);
    const DominanceLists *lists = dom_lists_of(rec);
    ASSERT_NE(lists, nullptr) << c.what;
    int st = 0;
    Problem *node = lp_clone(env, lp, &st);
    ASSERT_NE(node, nullptr);
    int idx[2] = {0, 1};
    char lu[2] = {'U', 'L'};
    double bd[2] = {c.node_ub0, c.node_lb1};
    ASSERT_EQ(ZRVchgbds(env, node, 2, idx, lu, bd), 0);
    int32_t infeasible = -1;
    EXPECT_EQ(dom_fix_on_down_branch(env, lists, lp, node, c.dir, 0, nullptr, &infeasible), 0) << c.what;
    EXPECT_EQ(infeasible, c.infeasible) << c.what;
    double ub1 = 0;
    ASSERT_EQ(ZRVgetub(env, node, &ub1, 1, 1), 0);
    EXPECT_EQ(ub1, c.expect_ub1) << c.what;
    EXPECT_EQ(lists->fixings, ub1 < c.ub1 ? 1 : 0) << c.what;
    ZRVfreeprob(env, &node);
  }
}

// Small random pure-integer models (six columns in [0, 2], three rows) in
// which some columns are copies of others, made dearer and no better in
// their rows: every pair the lists hold satisfies the dominance rule, and
// the search with the fixing returns the brute-force optimum.
TEST_F(ColumnDominance, SearchKeepsTheOptimumOfRandomModels) {
  std::mt19937 rng(97);
  std::uniform_int_distribution<int> coef(-3, 3), cost(-4, 4), pick(0, 2), rhs(0, 6);
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  static std::string results;  // outlives the environment's destination
  msg_add_func_destination(env, res, &results, sink);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  // The fixing's line needs a tree: no root incumbent closes the search.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  // Presolve probing settles enough of these small models before the root
  // that too few are left for the root's fixing to show; it is masked.
  ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, int64_t{1} << MIPPRE_PROBE), 0);
  // So does the preparation's probing before the second presolve: no
  // repeated presolve either.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REPEATPRESOLVE, 0), 0);
  const int n = 6, m = 3;
  int with_pairs = 0, lines = 0;
  for (int model = 0; model < 60; ++model) {
    Shape s;
    std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
    std::vector<char> sense(m);
    for (int i = 0; i < m; ++i) sense[i] = "LGE"[std::min(pick(rng), model % 3 == 0 ? 2 : 1)];
    for (int j = 0; j < n; ++j) {
      s.types.push_back('I');
      s.lb.push_back(0), s.ub.push_back(2);
      if (j % 2 == 1 && pick(rng) > 0) {
        // A copy of column j - 1, dearer, and no better in any row.
        s.obj.push_back(s.obj[j - 1] + 1 + pick(rng));
        for (int i = 0; i < m; ++i) {
          const int worse = sense[i] == 'E' ? 0 : pick(rng) == 0;
          a[i][j] = a[i][j - 1] + (sense[i] == 'L' ? worse : -worse);
        }
      } else {
        s.obj.push_back(cost(rng));
        for (int i = 0; i < m; ++i) a[i][j] = coef(rng);
      }
    }
    for (int i = 0; i < m; ++i) {
      Row r{{}, sense[i], static_cast<double>(rhs(rng))};
      for (int j = 0; j < n; ++j)
        if (a[i][j] != 0) r.terms.emplace_back(j, a[i][j]);
      s.rows.push_back(r);
    }

    // The lists against the rule, read off the dense model.
    const Pairs pairs = detect(s);
    with_pairs += !pairs.empty();
    for (auto [j, k] : pairs) {
      EXPECT_GT(s.obj[k] - (std::fabs(s.obj[k]) + 1) * 1e-5, s.obj[j]) << model;
      for (int i = 0; i < m; ++i) {
        const double aj = a[i][j], ak = a[i][k];
        if (sense[i] == 'L') EXPECT_LE(aj, ak) << model;
        if (sense[i] == 'G') EXPECT_GE(aj, ak) << model;
        if (sense[i] == 'E') EXPECT_EQ(aj, ak) << model;
      }
    }

    // Brute force over the 3^6 points.
    double best = 1e300;
    std::vector<int> x(n, 0);
    for (int code = 0; code < 729; ++code) {
      for (int j = 0, c = code; j < n; ++j, c /= 3) x[j] = c % 3;
      bool ok = true;
      for (int i = 0; i < m && ok; ++i) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += a[i][j] * x[j];
        const double b = s.rows[i].rhs;
        ok = sense[i] == 'L' ? act <= b : sense[i] == 'G' ? act >= b : act == b;
      }
      if (!ok) continue;
      double z = 0;
      for (int j = 0; j < n; ++j) z += s.obj[j] * x[j];
      best = std::min(best, z);
    }

    mipdata_solve_record_free(env, &rec);
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << model;
    const int stat = ZRVgetstat(env, lp);
    if (best > 1e299) {
      EXPECT_EQ(stat, 103) << model;
      continue;
    }
    ASSERT_TRUE(stat == 101 || stat == 102) << model << " status " << stat;
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-6) << model;
    lines += results.find("Dominated column pairs: ") != std::string::npos;
  }
  EXPECT_GT(with_pairs, 10);
  EXPECT_GT(lines, 5);
}

}  // namespace
