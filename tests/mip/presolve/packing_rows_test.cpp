// Packing-row strengthening on presolve records of small MIPs: hand-solved
// rows (redundant, infeasible, forced, tightened, reduced), the packing
// test on both sides, the rounding of integer bounds, the keep-substitutable
// flag, messages, the rows examined with work lists, the work allowance in
// counter units, members of special ordered sets, bad input and, on random
// rows over binaries, small integers and continuous columns, the same points
// before and after (brute force) with the fixed columns carried back exactly.
#include "mip/presolve/packing_rows.h"

#include <gtest/gtest.h>

#include <random>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"

namespace {

class PackingRows : public MipReductionTest {
 protected:
  double cost = 0.0;
  int run(int keep_substitutable = 0) { return mippre_packing_rows(env, lp, keep_substitutable, &cost); }
};

// Columns x1 x2 x3 x4 (names x, y, z, x3) over binaries unless stated.
DenseModel over4(std::vector<std::vector<double>> a, std::vector<char> sense, std::vector<double> rhs,
                 std::vector<double> ub = {1, 1, 1, 1}) {
  return dense(1, {1, 1, 1, 1}, {0, 0, 0, 0}, std::move(ub), std::move(a), std::move(sense), std::move(rhs));
}

// ---------------------------------------------------------------------------
// Hand-solved rows. The packing row comes first; the second row is judged
// with the packing row's columns as one group.
TEST_F(PackingRows, HandSolvedRows) {
  struct Case {
    const char *name;
    DenseModel m;
    std::string types;
    int status;
    bool second_removed;
    char second_sense;
    std::vector<double> second_row;  // empty: as given
    double second_rhs;
    std::vector<int> fixed;          // columns removed
    const char *message;
  };
  const std::vector<Case> cases = {
      // x1 + x2 + x3 <= 1 gives x1 + x2 + x4 at most 2; x4, left without
      // rows, goes to the empty-column reduction.
      {"redundant", over4({{1, 1, 1, 0}, {1, 1, 0, 1}}, {'L', 'L'}, {1, 2}), "BBBB", 0, true, 'L', {}, 2, {3}, ""},
      {"not packing: slack 2", over4({{1, 1, 1, 0}, {1, 1, 0, 1}}, {'L', 'L'}, {2, 2}), "BBBB", 0, false, 'L', {}, 2,
       {}, ""},
      // At most one of x1, x2, x3 at 0: x1 + x2 + x4 >= 1 always holds.
      {">= side", over4({{1, 1, 1, 0}, {1, 1, 0, 1}}, {'G', 'G'}, {2, 1}), "BBBB", 0, true, 'G', {}, 1, {3}, ""},
      {"equation of three", over4({{1, 1, 1, 0}, {1, 1, 0, 1}}, {'E', 'L'}, {1, 2}), "BBBB", 0, true, 'L', {}, 2, {3},
       ""},
      {"equation of two is none", over4({{1, 1, 0, 0}, {1, 1, 0, 1}}, {'E', 'L'}, {1, 2}), "BBBB", 0, false, 'L', {},
       2, {}, ""},
      // 2 x1 + 2 x2 + x4 >= 3 reaches 3 only with x4 and one of x1, x2: an
      // equation, and x3 (no part of it) fixed at 0.
      {"forced at its maximum", over4({{1, 1, 1, 0}, {2, 2, 0, 1}}, {'L', 'G'}, {1, 3}), "BBBB", 0, false, 'E', {}, 3,
       {2}, ""},
      // x1 + x2 + 3 x4 <= 3 exceeds by D = 1 at most: x1 + x2 + x4 <= 1.
      {"coefficient reduced", over4({{1, 1, 0, 0}, {1, 1, 0, 3}}, {'L', 'L'}, {1, 3}), "BBBB", 0, false, 'L',
       {1, 1, 0, 1}, 1, {}, ""},
      // x1 + x2 + x4 + 0.1 x5 reaches 2.1 at most, not 2.5 (itself no
      // packing row: x5's swing leaves slack).
      // Two coefficients shrink in turn, each against the greatest activity
      // the first change left: x1 + x2 + x4 + x5 <= 2.
      {"two coefficients reduced",
       dense(1, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{1, 1, 0, 0, 0}, {1, 1, 0, 3, 3}}, {'L', 'L'},
             {1, 6}),
       "BBBBB", 0, false, 'L', {1, 1, 0, 1, 1}, 2, {}, ""},
      {"infeasible row",
       dense(1, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{1, 1, 1, 0, 0}, {1, 1, 0, 1, 0.1}}, {'L', 'G'},
             {1, 2.5}),
       "BBBBB", ZRVERR_PRESOLVE_INFEASIBLE, false, 'G', {}, 2.5, {}, "Implied bounds make row 'r2' infeasible.\n"},
      // No column of x3 + x4 <= 1.5 lies in the packing row.
      {"outside every group", over4({{1, 1, 0, 0}, {0, 0, 1, 1}}, {'L', 'L'}, {1, 1.5}), "BBBB", 0, false, 'L', {},
       1.5, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip_uncounted(c.m, c.types);
    cost = 0.0;
    results.clear();
    EXPECT_EQ(run(), c.status);
    EXPECT_EQ(removed_row(1), c.second_removed);
    EXPECT_FALSE(removed_row(0));
    if (!c.second_removed) {
      EXPECT_EQ(d->row_sense[1], c.second_sense);
      EXPECT_EQ(row(1), c.second_row.empty() ? c.m.a[1] : c.second_row);
      EXPECT_DOUBLE_EQ(d->row_rhs[1], c.second_rhs);
    }
    for (int j = 0; j < c.m.ncols(); ++j) {
      const bool fixed = std::find(c.fixed.begin(), c.fixed.end(), j) != c.fixed.end();
      EXPECT_EQ(removed_col(j), fixed) << "column " << j;
      if (fixed) EXPECT_EQ(carried_back(std::vector<double>(static_cast<size_t>(c.m.ncols()), 1.0))[static_cast<size_t>(j)], 0.0);
    }
    EXPECT_EQ(results, c.message);
    if (c.status == 0) {
      int32_t bad = -1;
      EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
      expect_copies_agree();
    }
  }
}

TEST_F(PackingRows, WithoutPackingRowsNothingChangesAndTheCostStays) {
  start_mip_uncounted(over4({{1, 1, 1, 0}, {1, 1, 0, 1}}, {'L', 'L'}, {2, 2}), "BBBB");
  cost = 0.25;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(cost, 0.25);
  EXPECT_EQ(kept_rows(), 2);
  EXPECT_EQ(d->bound_changes, 0);
  EXPECT_EQ(d->light_stack, nullptr);
}

// y (column 3) integer in [0, 10], x1 + x2 <= 1 packing.
DenseModel integer_bounds(double upper_rhs, double lower_rhs) {
  return dense(1, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 10}, {{1, 1, 1, 0}, {1, 1, 0, 1}, {1, 1, 0, 1}},
               {'L', 'L', 'G'}, {1, upper_rhs, lower_rhs});
}

// The <= row gives y <= b + 1e-4 (the slack with its tolerance), the >= row
// y >= b - 1 - 1e-4: integer bounds within 1e-5 of an integer round to it.
TEST_F(PackingRows, IntegerBoundsRoundWithTheirSlackAndCrossingBoundsAreInfeasible) {
  start_mip_uncounted(integer_bounds(2.9998999, -5), "BBBI");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(d->col_ub[3], 3.0);
  EXPECT_EQ(d->col_lb[3], 0.0);
  EXPECT_GT(cost, 0.0);

  // Working bounds 3.4 and 3.2 become 4 and 3.
  start_mip_uncounted(integer_bounds(3.1999, 4.4001), "BBBI");
  results.clear();
  EXPECT_EQ(run(), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(results, "Bound infeasibility column 'x3'.\n");
  EXPECT_EQ(d->col_ub[3], 10.0);

  // A derived problem's record says nothing but is as infeasible.
  start_mip_uncounted(integer_bounds(3.1999, 4.4001), "BBBI");
  d->origin = 1;
  results.clear();
  EXPECT_EQ(run(), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(results, "");

  // Presolve messages off.
  start_mip_uncounted(integer_bounds(3.1999, 4.4001), "BBBI");
  ASSERT_EQ(kParamPresolveDisplay.set(env, 0), 0);
  results.clear();
  EXPECT_EQ(run(), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(results, "");
}

// y also in the equation y + w = 5 (w continuous): with the flag, y keeps
// its bound of 10; without, it gets 3.
TEST_F(PackingRows, KeepSubstitutableLeavesColumnsOfShortEquations) {
  const DenseModel m = dense(1, {1, 1, 1, 1, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 10, 10},
                             {{1, 1, 1, 0, 0}, {1, 1, 0, 1, 0}, {0, 0, 0, 1, 1}}, {'L', 'L', 'E'}, {1, 3, 5});
  for (int keep : {1, 0}) {
    SCOPED_TRACE(keep);
    start_mip_uncounted(m, "BBBIC");
    EXPECT_EQ(run(keep), 0);
    EXPECT_EQ(d->col_ub[3], keep ? 10.0 : 3.0);
  }
}

// A 20 x 20 model: x0 + x1 + x2 <= 1 makes x0 + x1 + x3 <= 2 redundant, and
// x6 + x7 + x8 <= 1 makes x6 + x7 + x9 <= 2 redundant; the other rows hold
// one column each. With the lists on and only row 1 changed, the rows near
// it are examined and row 3 stays.
TEST_F(PackingRows, WorkListsExamineOnlyTheRowsNearChanges) {
  DenseModel m;
  m.objsense = 1;
  for (int j = 0; j < 20; ++j) m.obj.push_back(1), m.lb.push_back(0), m.ub.push_back(1);
  auto add = [&](std::vector<int> cols, char s, double b) {
    std::vector<double> a(20, 0.0);
    for (int j : cols) a[static_cast<size_t>(j)] = 1;
    m.a.push_back(a), m.sense.push_back(s), m.rhs.push_back(b);
  };
  add({0, 1, 2}, 'L', 1);
  add({0, 1, 3}, 'L', 2);
  add({6, 7, 8}, 'L', 1);
  add({6, 7, 9}, 'L', 2);
  for (int j = 4; j < 20; ++j)
    if (j < 6 || j > 9) add({j}, 'L', 1.5);
  for (int j : {2, 3, 8, 9}) add({j}, 'L', 1.5);
  for (int j = 0; j < 20; ++j) m.colnames.push_back("c" + std::to_string(j));
  for (int i = 0; i < m.nrows(); ++i) m.rownames.push_back("r" + std::to_string(i));
  for (bool lists : {false, true}) {
    SCOPED_TRACE(lists);
    start_mip_uncounted(m, std::string(20, 'B'));
    if (lists) {
      ASSERT_EQ(presolve_worklists_alloc(env, d), 0);
      ASSERT_EQ(d->wl_mode, 1);
      ASSERT_EQ(presolve_pass_end(env, d), 0);  // nothing changed: empty lists
      d->wl_mode = 2;
      presolve_mark_changed(d, 1, 0, 0, ticks());
    }
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(removed_row(1));
    EXPECT_EQ(removed_row(3), !lists);
  }
}

// Counter units: every unit of work charged 2^20 times (an instrumented
// counter), the allowance of about 0.1 x B units binds after a few of the
// sixty rows that gain nothing (x1 + x2 + y_i <= 2 - 1e-5 with continuous y_i),
// so the redundant last row is never reached, and the cost grows by the units
// used over B, beyond 0.1. Read as ticks the allowance would not bind. An
// honest counter lets the run reach the last row at a tiny cost.
TEST_F(PackingRows, WorkAllowanceInCounterUnitsStopsThePass) {
  const int n = 60;
  const int cols = 3 + n + 1;
  DenseModel m;
  m.objsense = 1;
  std::string t = "BBB";
  for (int j = 0; j < cols; ++j) m.obj.push_back(0), m.lb.push_back(0), m.ub.push_back(1);
  auto add = [&](std::vector<int> at, double b) {
    std::vector<double> a(static_cast<size_t>(cols), 0.0);
    for (int j : at) a[static_cast<size_t>(j)] = 1;
    m.a.push_back(a), m.sense.push_back('L'), m.rhs.push_back(b);
  };
  add({0, 1, 2}, 1);
  for (int i = 0; i < n; ++i) add({0, 1, 3 + i}, 2 - 1e-5), t += 'C';
  add({0, 1, cols - 1}, 2);
  t += 'B';
  for (int j = 0; j < cols; ++j) m.colnames.push_back("c" + std::to_string(j));
  for (int i = 0; i < m.nrows(); ++i) m.rownames.push_back("r" + std::to_string(i));
  const int last = m.nrows() - 1;
  int64_t entries = 0;
  for (const auto &r : m.a)
    for (double v : r) entries += v != 0.0;
  const double B = 1e8 + 1e3 * static_cast<double>(entries);

  start_mip_uncounted(m, t);
  TickCounter *counter = env_counter(env);
  const int32_t shift = counter->shift;
  counter->shift = 20;
  const uint64_t before = counter->count;
  const int st = run();
  const uint64_t used = counter->count - before;
  counter->shift = shift;
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(removed_row(last));
  EXPECT_GT(cost, 0.1);
  EXPECT_LE(cost, static_cast<double>(used) / B);

  start_mip_uncounted(m, t);
  cost = 0.0;
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(removed_row(last));
  EXPECT_GT(cost, 0.0);
  EXPECT_LT(cost, 0.001);
}

// x1 + x2 + x4 + x5 >= 2.5 with x1 + x2 <= 1 leaves x4 + x5 >= 1.5: x4
// becomes 1 and x5 at least 0.5. Members of a special ordered set keep zero
// in their range instead.
TEST_F(PackingRows, SosMembersKeepZeroInTheirRange) {
  const DenseModel m = dense(1, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
                             {{1, 1, 1, 0, 0}, {1, 1, 0, 1, 1}}, {'L', 'G'}, {1, 2.5});
  for (bool sos : {false, true}) {
    SCOPED_TRACE(sos);
    start_mip_uncounted(m, "BBBBC", [&](Problem *p) {
      if (!sos) return;
      const char type = '1';
      const int64_t beg[] = {0};
      const int32_t members[] = {3, 4};
      const double weights[] = {1, 2};
      ASSERT_EQ(mipdata_add_sos(env, p, 1, 2, &type, beg, members, weights, nullptr), 0);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(removed_col(3), !sos);
    if (!sos) EXPECT_EQ(carried_back({0, 0, 0, 0, 0})[3], 1.0);
    EXPECT_NEAR(d->col_lb[4], sos ? 0.0 : 0.4999, 1e-12);
    if (sos) EXPECT_EQ(d->col_lb[3], 0.0);
  }
}

TEST_F(PackingRows, BadInputAndOutOfMemoryChangeNothing) {
  EXPECT_EQ(mippre_packing_rows(env, nullptr, 0, &cost), ZRVERR_NO_PROBLEM);
  Problem *bare = empty("bare");
  EXPECT_EQ(mippre_packing_rows(env, bare, 0, &cost), ZRVERR_NO_PROBLEM);
  lp_free(env, &bare);
  const DenseModel m = over4({{1, 1, 1, 0}, {1, 1, 0, 1}}, {'L', 'L'}, {1, 2});
  start_mip_uncounted(m, "BBBB");
  EXPECT_EQ(mippre_packing_rows(env, lp, 0, nullptr), ZRVERR_NULL_POINTER);
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    start_mip_uncounted(m, "BBBB");
    cost = 0.5;
    {
      FailAllocation fail(nth);
      EXPECT_EQ(run(), ZRVERR_NO_MEMORY);
      EXPECT_TRUE(fail.fired());
    }
    EXPECT_EQ(cost, 0.5);
    EXPECT_EQ(kept_rows(), 2);
  }
  // An environment is optional.
  start_mip_uncounted(m, "BBBB");
  EXPECT_EQ(mippre_packing_rows(nullptr, lp, 0, &cost), 0);
  EXPECT_TRUE(removed_row(1));
}

// ---------------------------------------------------------------------------
// Brute force: random rows over binaries, integers in [0, 2] and continuous
// columns in [0, 1] (taken in steps of 1/4), with one or two packing rows
// (either side, continuous members among them). No point of that grid that
// the given rows cut off lies in the working problem (its removed columns at
// the values the record carries back), and every point they keep does, once
// its removed columns take those values: fixings forced by the rows leave
// the point as it is, a column emptied by a removed row takes the value the
// empty-column reduction chose.
TEST_F(PackingRows, RandomRowsKeepTheirPoints) {
  std::mt19937 rng(109);
  int changed = 0, infeasible = 0;
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    const int n = 5 + static_cast<int>(rng() % 3);
    std::string t;
    std::vector<double> ub;
    for (int j = 0; j < n; ++j) {
      const unsigned kind = rng() % 8;
      t += kind < 5 ? 'B' : kind < 7 ? 'I' : 'C';
      ub.push_back(kind < 5 ? 1 : kind < 7 ? 2 : 1);
    }
    t[0] = 'B', ub[0] = 1;
    DenseModel m;
    m.objsense = 1;
    m.obj.assign(static_cast<size_t>(n), 1.0);
    m.lb.assign(static_cast<size_t>(n), 0.0);
    m.ub = ub;
    const int packs = 1 + static_cast<int>(rng() % 2);
    for (int p = 0; p < packs; ++p) {
      std::vector<double> a(static_cast<size_t>(n), 0.0);
      int members = 0;
      for (int j = 0; j < n; ++j)
        if (t[static_cast<size_t>(j)] != 'I' && (j == 0 || rng() % 2)) a[static_cast<size_t>(j)] = 1, ++members;
      const bool ge = rng() % 3 == 0;
      if (ge)
        for (double &v : a) v = -v;
      m.a.push_back(a);
      m.sense.push_back(rng() % 4 == 0 ? 'E' : 'L');
      m.rhs.push_back(ge ? 1.0 - members : 1.0);
    }
    const int others = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < others; ++i) {
      std::vector<double> a(static_cast<size_t>(n), 0.0);
      double lo = 0, hi = 0;
      for (int j = 0; j < n; ++j) {
        if (j > 0 && rng() % 3 == 0) continue;
        double v = static_cast<double>(static_cast<int>(rng() % 7) - 3);
        if (j == 0 && v == 0.0) v = 1.0;
        a[static_cast<size_t>(j)] = v;
        lo += std::fmin(0.0, v * ub[static_cast<size_t>(j)]);
        hi += std::fmax(0.0, v * ub[static_cast<size_t>(j)]);
      }
      const char s = "LGE"[rng() % 3];
      m.a.push_back(a);
      m.sense.push_back(s);
      m.rhs.push_back(std::floor(lo + (hi - lo + 1) * static_cast<double>(rng() % 1000) / 1000.0) +
                      (rng() % 5 == 0 ? 0.5 : 0.0));
    }
    for (int j = 0; j < n; ++j) m.colnames.push_back("c" + std::to_string(j));
    for (int i = 0; i < m.nrows(); ++i) m.rownames.push_back("r" + std::to_string(i));
    start_mip_uncounted(m, t);
    if (HasFatalFailure()) return;
    const int st = run();
    ASSERT_TRUE(st == 0 || st == ZRVERR_PRESOLVE_INFEASIBLE) << st;
    int feasible = 0, added = 0, lost = 0;
    for_each_given_point([&](const std::vector<double> &x) {
      const bool before = given_holds(x);
      feasible += before;
      if (st != 0) return;
      added += !before && working_holds(x);
      lost += before && !working_holds(carried_back(x));
    });
    if (st != 0) {
      EXPECT_EQ(feasible, 0);
      ++infeasible;
      continue;
    }
    EXPECT_EQ(added, 0);
    EXPECT_EQ(lost, 0);
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
    expect_copies_agree();
    changed += d->rows_removed + d->cols_removed + d->coefs_changed + d->bound_changes > 0;
  }
  // The random rows exercise the reduction, not only its tests.
  EXPECT_GT(changed, 400);
  EXPECT_GT(infeasible, 20);
}

}  // namespace
