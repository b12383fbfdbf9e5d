// Integer row reductions of the MIP presolve on small presolve records:
// hand-solved rows, and on random small rows the integer points of the box
// kept exactly (brute force), the LP relaxation never weaker, and the greedy
// fixing of isolated rows keeping an optimum.
#include "mip/presolve/integer_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "runtime/status_codes.h"

namespace {

using IntegerRows = MipReductionTest;

// Random rows over small integer boxes, each given to check().
template <class Check>
void random_rows(std::mt19937 &rng, int trials, const char *senses, int n, Check &&check) {
  std::uniform_int_distribution<int> coef(-6, 6), bnd(-2, 3), rhs(-8, 8), pick(0, static_cast<int>(std::strlen(senses)) - 1);
  for (int trial = 0; trial < trials; ++trial) {
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n)), a(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      const double p = bnd(rng), q = bnd(rng);
      lb[static_cast<size_t>(j)] = std::fmin(p, q), ub[static_cast<size_t>(j)] = std::fmax(p, q);
      a[static_cast<size_t>(j)] = coef(rng);
    }
    check(trial, lb, ub, a, senses[pick(rng)], static_cast<double>(rhs(rng)));
  }
}

// ---------------------------------------------------------------------------
// Coefficient reduction.

// x + 5y <= 3.5 over binaries: the excess 2.5 is not integral, so level 1
// leaves the row; level 2 lowers 5 to 2.5 and the right-hand side to 1.
TEST_F(IntegerRows, CoefficientReductionLevels) {
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    start_mip(dense(1, {0, 0}, {0, 0}, {1, 1}, {{1, 5}}, {'L'}, {3.5}), "BB");
    d->coeff_reduce = level;
    ASSERT_EQ(mip_presolve_coef_reduce(d, ticks()), 0);
    EXPECT_EQ(row(0)[0], 1);
    EXPECT_NEAR(row(0)[1], level == 1 ? 5 : 2.5, 1e-12);
    EXPECT_NEAR(d->row_rhs[0], level == 1 ? 3.5 : 1, 1e-12);
    EXPECT_EQ(d->coefs_changed, level == 1 ? 0 : 2);
    expect_copies_agree();
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  }
}

// A column with more than 100 entries is not searched: the column-wise copy
// is rebuilt from the rows at the end, for it and for the short columns.
TEST_F(IntegerRows, LongColumnsAreRebuiltNotSearched) {
  const int m = 102;
  std::vector<std::vector<double>> a(m, std::vector<double>(3, 0.0));
  std::vector<char> s(m, 'L');
  std::vector<double> b(m, 50);
  for (int i = 0; i < m; ++i) a[static_cast<size_t>(i)][0] = 1;
  // 5x + 5y + z <= 8 (excess 3): the long column x first, then the short y.
  a[0] = {5, 5, 1};
  b[0] = 8;
  start_mip(dense(1, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, a, s, b), "BBB");
  ASSERT_EQ(mip_presolve_coef_reduce(d, ticks()), 0);
  EXPECT_NEAR(row(0)[0], 3, 1e-12);
  EXPECT_NEAR(row(0)[1], 3, 1e-12);
  EXPECT_NEAR(d->row_rhs[0], 4, 1e-12);
  expect_copies_agree();
  int32_t bad = -1;
  EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  // Without memory for the rebuild the copies would differ: the step says so.
  start_mip(dense(1, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, a, s, b), "BBB");
  FailAllocation fail(1);
  EXPECT_EQ(mip_presolve_coef_reduce(d, ticks()), ZRVERR_NO_MEMORY);
  EXPECT_TRUE(fail.fired());
}

TEST_F(IntegerRows, CoefficientReductionKeepsPointsAndTightens) {
  std::mt19937 rng(3);
  random_rows(rng, 120, "LG", 3, [&](int trial, auto lb, auto ub, auto a, char s, double b) {
    SCOPED_TRACE(trial);
    start_mip(dense(1, {0, 0, 0}, lb, ub, {a}, {s}, {b}), "III");
    ASSERT_EQ(mip_presolve_coef_reduce(d, ticks()), 0);
    expect_copies_agree();
    for_each_integer_point(lb, ub, [&](const std::vector<double> &x) { EXPECT_EQ(given_feasible(x), working_feasible(x)); });
    expect_lp_not_weaker(rng);
  });
  EXPECT_GT(lp_comparisons, 100);
}

// ---------------------------------------------------------------------------
// Division by the gcd.

TEST_F(IntegerRows, RowGcdDividesAndRounds) {
  struct Case {
    const char *name;
    std::vector<double> a;
    char sense;
    double rhs;
    int status;
    std::vector<double> want;
    double want_rhs;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"equality", {2, 4}, 'E', 3, ZRVERR_PRESOLVE_INFEASIBLE, {1, 2}, 1.5, "Integer infeasible equality row 'r1'.\n"},
      {"less", {2, 4}, 'L', 3, 0, {1, 2}, 1, ""},
      {"greater", {3, 6}, 'G', 4, 0, {1, 2}, 2, ""},
      {"gcd 1, fractional side", {2, 3}, 'L', 3.5, 0, {2, 3}, 3, ""},
      {"gcd 0.005", {0.005, 0.01}, 'L', 0.0125, 0, {0.005, 0.01}, 0.0125, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(dense(1, {0, 0}, {0, 0}, {5, 5}, {c.a}, {c.sense}, {c.rhs}), "II");
    ASSERT_EQ(param_set_int(env, kParamPresolveDisplay.number, 1), 0);
    results.clear();
    EXPECT_EQ(mip_presolve_row_gcd(env, lp), c.status);
    EXPECT_EQ(row(0), c.want);
    EXPECT_DOUBLE_EQ(d->row_rhs[0], c.want_rhs);
    EXPECT_EQ(results, c.message);
    expect_copies_agree();
  }
}

TEST_F(IntegerRows, RowGcdKeepsPointsAndTightens) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> factor(2, 4);
  random_rows(rng, 120, "LGE", 3, [&](int trial, auto lb, auto ub, auto a, char s, double b) {
    SCOPED_TRACE(trial);
    const double f = factor(rng);
    for (double &v : a) v *= f;
    start_mip(dense(1, {0, 0, 0}, lb, ub, {a}, {s}, {b + 0.5}), "III");
    std::vector<std::vector<double>> feasible;
    for_each_integer_point(lb, ub, [&](const std::vector<double> &x) {
      if (given_feasible(x)) feasible.push_back(x);
    });
    const int st = mip_presolve_row_gcd(env, lp);
    if (st) {
      EXPECT_EQ(st, ZRVERR_PRESOLVE_INFEASIBLE);
      EXPECT_TRUE(feasible.empty());
      return;
    }
    expect_copies_agree();
    for_each_integer_point(lb, ub, [&](const std::vector<double> &x) { EXPECT_EQ(given_feasible(x), working_feasible(x)); });
    expect_lp_not_weaker(rng);
  });
  EXPECT_GT(lp_comparisons, 100);
}

// ---------------------------------------------------------------------------
// Isolated rows.

TEST_F(IntegerRows, IsolatedRowsFixTheGreedyChoice) {
  struct Case {
    const char *name;
    DenseModel m;
    bool fixed;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      // Costs 3, 1, 2: two units on the cheapest column.
      {"greater", dense(1, {3, 1, 2}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 1}}, {'G'}, {2}), true, {0, 2, 0}},
      // The cheapest column holds one unit; the next takes the rest.
      {"capped", dense(1, {1, 2, 3}, {0, 0, 0}, {1, 5, 5}, {{1, 1, 1}}, {'G'}, {4}), true, {1, 3, 0}},
      // A negative cost column goes to its bound first.
      {"negative cost", dense(1, {-1, 2, 3}, {0, 0, 0}, {3, 5, 5}, {{1, 1, 1}}, {'G'}, {4}), true, {3, 1, 0}},
      // A maximisation: the dearest column first.
      {"maximise", dense(-1, {-3, -1, -2}, {0, 0, 0}, {5, 5, 5}, {{-2, -2, -2}}, {'L'}, {-4}), true, {0, 2, 0}},
      // 2x1 + 2x2 + 2x3 = 3 has no integer point: left alone.
      {"unmet equality", dense(1, {1, 2, 3}, {0, 0, 0}, {5, 5, 5}, {{2, 2, 2}}, {'E'}, {3}), false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, "III");
    ASSERT_EQ(mip_presolve_isolated_rows(env, lp), 0);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(d->col_active[j] < 0, c.fixed) << j;
      if (c.fixed) {
        EXPECT_EQ(fixed_value(j), c.values[static_cast<size_t>(j)]) << j;
      }
    }
  }
}

// Random isolated rows: when the step fixes the columns, their values are
// feasible and as cheap as the best integer point of the box.
TEST_F(IntegerRows, IsolatedRowsKeepAnOptimum) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> cost(-3, 4), up(1, 4), rhs(1, 9), q(1, 3), pick(0, 2);
  int fixed_rows = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const double qq = q(rng) * (pick(rng) == 0 ? -1 : 1);
    std::vector<double> c(3), ub(3), lb(3, 0.0);
    for (int j = 0; j < 3; ++j) c[static_cast<size_t>(j)] = cost(rng), ub[static_cast<size_t>(j)] = up(rng);
    const char s = qq > 0 ? "GGE"[pick(rng)] : "LLE"[pick(rng)];
    const double b = qq * rhs(rng);
    start_mip(dense(1, c, lb, ub, {{qq, qq, qq}}, {s}, {b}), "III");
    double best = INFINITY;
    for_each_integer_point(lb, ub, [&](const std::vector<double> &x) {
      if (given_feasible(x)) best = std::fmin(best, objective(x));
    });
    ASSERT_EQ(mip_presolve_isolated_rows(env, lp), 0);
    if (d->col_active[0] >= 0) continue;
    ++fixed_rows;
    std::vector<double> x = {fixed_value(0), fixed_value(1), fixed_value(2)};
    EXPECT_TRUE(given_feasible(x));
    EXPECT_DOUBLE_EQ(objective(x), best);
    EXPECT_DOUBLE_EQ(d->obj_offset, best);
  }
  EXPECT_GT(fixed_rows, 50);
}

TEST_F(IntegerRows, IsolatedRowsSkipRestrictedAndSharedColumns) {
  for (int shared : {0, 1}) {
    SCOPED_TRACE(shared);
    // Column 2 also in row 2, or column 1 kept off its upper bound.
    start_mip(dense(1, {3, 1, 2}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 1}, {0, 0, shared ? 1.0 : 0.0}}, {'G', 'L'}, {2, 9}),
              "III");
    if (!shared) {
      if (!d->col_keep) d->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(d->col_capacity), 4));
      d->col_keep[1] |= 0x400;
    }
    ASSERT_EQ(mip_presolve_isolated_rows(env, lp), 0);
    for (int j = 0; j < 3; ++j) EXPECT_GE(d->col_active[j], 0) << j;
  }
}

// ---------------------------------------------------------------------------
// Disaggregation.

// x + y - 10z <= 0 with x, y in [0, 1] at cost 0 and z binary at cost 1:
// z = 0 forces x = y = 0, z = 1 makes the row redundant. It becomes
// x - z <= 0 and y - z <= 0.
TEST_F(IntegerRows, DisaggregationSplitsSwitchedRow) {
  start_mip(dense(1, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, -10}}, {'L'}, {0}), "CCB");
  ASSERT_EQ(mip_presolve_disaggregate(env, d), 0);
  EXPECT_LT(d->row_active[0], 0);
  ASSERT_EQ(d->row_count, 3);
  EXPECT_EQ(row(1), (std::vector<double>{1, 0, -1}));
  EXPECT_EQ(row(2), (std::vector<double>{0, 1, -1}));
  EXPECT_EQ(d->row_rhs[1], 0);
  EXPECT_EQ(d->row_sense[1], 'L');
  EXPECT_EQ(d->row_int_count[1], 1);
  EXPECT_EQ(d->col_active[2], 2);
  EXPECT_EQ(d->rows_added, 2);
  EXPECT_EQ(d->rows_removed, 1);
  expect_copies_agree();
  int32_t bad = -1;
  EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
}

// Random switched rows (each form of the coefficients and of the forcing
// value): on a grid of the box the new rows allow exactly the points the
// old row allowed, and the relaxation is never weaker.
TEST_F(IntegerRows, DisaggregationKeepsPointsAndTightens) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> sgn(0, 1), mag(1, 3), lo(-2, 1), wid(1, 3);
  int split = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<double> lb(3), ub(3), a(3);
    for (int j = 0; j < 2; ++j) {
      lb[static_cast<size_t>(j)] = lo(rng), ub[static_cast<size_t>(j)] = lb[static_cast<size_t>(j)] + wid(rng);
      a[static_cast<size_t>(j)] = mag(rng) * (sgn(rng) ? 1 : -1);
    }
    lb[2] = 0, ub[2] = 1;
    // Least activity of x, y; the row a x + a' y + u z <= A is forcing at
    // z = forcing and redundant at the other value.
    double mn = 0, mx = 0;
    for (int j = 0; j < 2; ++j) {
      const double p = a[static_cast<size_t>(j)] * lb[static_cast<size_t>(j)], q = a[static_cast<size_t>(j)] * ub[static_cast<size_t>(j)];
      mn += std::fmin(p, q), mx += std::fmax(p, q);
    }
    const int forcing = sgn(rng);
    const double span = mx - mn + mag(rng);
    // forcing 0: u < 0, A = mn; forcing 1: u = span > 0, A = mn + u.
    a[2] = forcing ? span : -span;
    const double A = forcing ? mn + span : mn;
    const bool ge = sgn(rng);
    std::vector<double> row_a = a;
    if (ge)
      for (double &v : row_a) v = -v;
    const double cost_z = forcing ? -10 : 10;
    start_mip(dense(1, {0, 0, cost_z}, lb, ub, {row_a}, {ge ? 'G' : 'L'}, {ge ? -A : A}), "CCB");
    ASSERT_EQ(mip_presolve_disaggregate(env, d), 0);
    if (d->row_active[0] >= 0) continue;
    ++split;
    expect_copies_agree();
    for (int zi = 0; zi <= 1; ++zi)
      for (int s0 = 0; s0 <= 4; ++s0)
        for (int s1 = 0; s1 <= 4; ++s1) {
          const std::vector<double> x = {lb[0] + (ub[0] - lb[0]) * s0 / 4, lb[1] + (ub[1] - lb[1]) * s1 / 4,
                                         static_cast<double>(zi)};
          EXPECT_EQ(given_feasible(x), working_feasible(x));
        }
    expect_lp_not_weaker(rng);
  }
  EXPECT_GT(split, 20);
  EXPECT_GT(lp_comparisons, 100);
}

}  // namespace
