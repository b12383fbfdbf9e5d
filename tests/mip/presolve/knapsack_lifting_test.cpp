// Lifting of binary knapsack rows on small presolve records: hand-lifted
// rows, rows left alone, and on random binary rows the 0-1 points kept
// exactly and the LP relaxation never weaker; memory failures change nothing.
#include "mip/presolve/knapsack_lifting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "runtime/status_codes.h"

namespace {

using KnapsackLift = MipReductionTest;

TEST_F(KnapsackLift, HandLiftedRows) {
  struct Case {
    const char *name;
    std::vector<double> a;
    char sense;
    double rhs;
    std::vector<double> want;
    double want_rhs;
    int64_t changes;
  };
  const std::vector<Case> cases = {
      // Sums {0, 3}: the capacity falls to 3, no weight rises.
      {"capacity", {3, 3}, 'L', 5, {3, 3}, 3, 1},
      // y rises to 4: the others reach at most 2 within 3.
      {"lift y", {2, 3, 4}, 'L', 6, {2, 4, 4}, 6, 1},
      // Handled as 2x + 3y <= 4: capacity 3, then x lifted to 3.
      {"greater row", {-2, -3}, 'G', -4, {-3, -3}, -3, 2},
      // 2x + 3(1 - y) <= 4: capacity 3, x lifted to 3, back as 3x - 3y <= 0.
      {"complemented", {2, -3}, 'L', 1, {3, -3}, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    start_mip(dense(1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), {c.a},
                    {c.sense}, {c.rhs}),
              std::string(n, 'B'));
    ASSERT_EQ(mip_presolve_knapsack_lift(env, d), 0);
    std::vector<double> got = row(0);
    EXPECT_EQ(got, c.want);
    EXPECT_DOUBLE_EQ(d->row_rhs[0], c.want_rhs);
    EXPECT_EQ(d->coefs_changed, c.changes);
    expect_copies_agree();
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  }
}

TEST_F(KnapsackLift, RowsLeftAlone) {
  struct Case {
    const char *name;
    std::vector<double> a;
    char sense;
    double rhs;
    std::string types;
  };
  const std::vector<Case> cases = {
      {"integer column", {3, 3, 1}, 'L', 5, "BBI"},
      {"equality", {3, 3}, 'E', 5, "BB"},
      {"weight above the capacity", {3, 7}, 'L', 5, "BB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    start_mip(dense(1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), {c.a},
                    {c.sense}, {c.rhs}),
              c.types);
    ASSERT_EQ(mip_presolve_knapsack_lift(env, d), 0);
    EXPECT_EQ(row(0), c.a);
    EXPECT_EQ(d->row_rhs[0], c.rhs);
    EXPECT_EQ(d->coefs_changed, 0);
  }
}

// A fixed column of any type is not part of the row: it is ignored and its
// row-wise entry stays as it was.
TEST_F(KnapsackLift, InactiveEntriesAreIgnored) {
  start_mip(dense(1, {0, 0, 0}, {0, 0, 2}, {1, 1, 2}, {{3, 3, 1}}, {'L'}, {7}), "BBI");
  ASSERT_EQ(presolve_fix_column(d, 2, 2), 0);
  ASSERT_EQ(presolve_fix_column_at_bound(env, d, 2, 0), 0);
  ASSERT_EQ(d->row_rhs[0], 5);
  const int64_t at = [&] {
    for (int64_t k = d->row_beg[0]; k < d->row_end[0]; ++k)
      if (d->row_ind[k] == 2) return k;
    return int64_t{-1};
  }();
  ASSERT_GE(at, 0);
  ASSERT_EQ(mip_presolve_knapsack_lift(env, d), 0);
  EXPECT_EQ(d->row_rhs[0], 3);
  EXPECT_EQ(d->row_ind[at], 2);
  EXPECT_EQ(d->row_val[at], 1);
}

// 14 weights 2^0 .. 2^13 (the last one moved by a half) have 2^14
// distinct subset sums.
TEST_F(KnapsackLift, TooManySumsLeaveTheRow) {
  std::vector<double> a;
  for (int j = 0; j < 14; ++j) a.push_back(std::ldexp(1.0, j) + (j == 13 ? 0.5 : 0.0));
  start_mip(dense(1, std::vector<double>(14, 0.0), std::vector<double>(14, 0.0), std::vector<double>(14, 1.0), {a},
                  {'L'}, {20000}),
            std::string(14, 'B'));
  ASSERT_EQ(mip_presolve_knapsack_lift(env, d), 0);
  EXPECT_EQ(row(0), a);
  EXPECT_EQ(d->coefs_changed, 0);
}

TEST_F(KnapsackLift, OutOfMemoryChangesNothing) {
  for (int64_t nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    start_mip(dense(1, {0, 0}, {0, 0}, {1, 1}, {{3, 3}}, {'L'}, {5}), "BB");
    FailAllocation fail(nth);
    EXPECT_EQ(mip_presolve_knapsack_lift(env, d), ZRVERR_NO_MEMORY);
    EXPECT_TRUE(fail.fired());
    EXPECT_EQ(d->row_rhs[0], 5);
    EXPECT_EQ(d->coefs_changed, 0);
  }
}

// Random one-sided rows over binaries (coefficients of both signs): the same
// 0-1 points and a relaxation at least as tight.
TEST_F(KnapsackLift, RandomRowsKeepPointsAndTighten) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coef(-7, 9), width(3, 5), pick(0, 1), rhs(-4, 14);
  int lifted = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    const int n = width(rng);
    std::vector<double> a(static_cast<size_t>(n));
    for (double &v : a) v = coef(rng);
    const char s = pick(rng) ? 'L' : 'G';
    start_mip(dense(1, std::vector<double>(static_cast<size_t>(n), 0.0), std::vector<double>(static_cast<size_t>(n), 0.0),
                    std::vector<double>(static_cast<size_t>(n), 1.0), {a}, {s}, {static_cast<double>(s == 'L' ? rhs(rng) : -rhs(rng))}),
              std::string(static_cast<size_t>(n), 'B'));
    ASSERT_EQ(mip_presolve_knapsack_lift(env, d), 0);
    lifted += d->coefs_changed > 0;
    expect_copies_agree();
    for_each_integer_point(std::vector<double>(static_cast<size_t>(n), 0.0), std::vector<double>(static_cast<size_t>(n), 1.0),
                   [&](const std::vector<double> &x) { EXPECT_EQ(given_feasible(x), working_feasible(x)); });
    expect_lp_not_weaker(rng);
  }
  EXPECT_GT(lifted, 30);
  EXPECT_GT(lp_comparisons, 100);
}

}  // namespace
