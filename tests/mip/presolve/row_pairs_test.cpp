// Nearly parallel equality rows on small presolve records: hand-worked
// pairs (the combined row, the row left alone, the counters), the rows that
// are never candidates, the restricted mode without indicators, and on
// random near-parallel pairs the integer points of the box kept exactly
// (enumeration), both matrix copies equal and the activities right.
#include "mip/presolve/row_pairs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"

namespace {

using RowPairs = MipReductionTest;

struct PairCase {
  const char *what;
  int mode;
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<std::vector<double>> rows_after;  // empty row: removed
  std::vector<double> rhs_after;
  int64_t combined;
};

TEST_F(RowPairs, TableOfPairs) {
  const std::vector<double> none;
  const PairCase cases[] = {
      // K = -2: the first row takes the multiplier -1/2 of the second.
      {"first row replaced", 1,
       {{1, 1, 1, 1, 0, 0}, {2, 2, 2, 0, 3, 0}, {0, 0, 0, 1, 1, 1}},
       {'E', 'E', 'L'},
       {5, 7, 4},
       {{0, 0, 0, 1, -1.5, 0}, {2, 2, 2, 0, 3, 0}, {0, 0, 0, 1, 1, 1}},
       {1.5, 7, 4},
       1},
      // K = -1/2: the later row takes it.
      {"later row replaced", 1,
       {{2, 2, 2, 0, 3, 0}, {1, 1, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 1}},
       {'E', 'E', 'L'},
       {7, 5, 4},
       {{2, 2, 2, 0, 3, 0}, {0, 0, 0, 1, -1.5, 0}, {0, 0, 0, 1, 1, 1}},
       {7, 1.5, 4},
       1},
      {"exact multiples: the replaced row goes", 1,
       {{1, 1, 1, 0}, {2, 2, 2, 0}, {0, 0, 1, 1}},
       {'E', 'E', 'L'},
       {2, 4, 3},
       {{}, {2, 2, 2, 0}, {0, 0, 1, 1}},
       {0, 4, 3},
       1},
      {"negative multiple", 1,
       {{1, -2, 1, 1, 0}, {-3, 6, -3, 0, 2}, {0, 0, 0, 1, 1}},
       {'E', 'E', 'L'},
       {1, 3, 5},
       {{0, 0, 0, 1, 2.0 / 3, 0}, {-3, 6, -3, 0, 2}, {0, 0, 0, 1, 1}},
       {2, 3, 5},
       1},
      {"two unmatched columns on each side", 1,
       {{1, 1, 1, 1, 0, 0}, {1, 1, 0, 0, 1, 1}},
       {'E', 'E'},
       {2, 2},
       {{1, 1, 1, 1, 0, 0}, {1, 1, 0, 0, 1, 1}},
       {2, 2},
       0},
      {"coefficients differ by more than the tolerance", 1,
       {{1, 1, 1, 1, 0}, {2, 2, 2.001, 0, 3}},
       {'E', 'E'},
       {5, 7},
       {{1, 1, 1, 1, 0}, {2, 2, 2.001, 0, 3}},
       {5, 7},
       0},
      {"inequality rows", 1,
       {{1, 1, 1, 1, 0}, {2, 2, 2, 0, 3}},
       {'L', 'E'},
       {5, 7},
       {{1, 1, 1, 1, 0}, {2, 2, 2, 0, 3}},
       {5, 7},
       0},
      {"rows of two entries", 1,
       {{1, 1, 0}, {2, 0, 3}, {0, 1, 1}},
       {'E', 'E', 'E'},
       {1, 2, 1},
       {{1, 1, 0}, {2, 0, 3}, {0, 1, 1}},
       {1, 2, 1},
       0},
      {"rows holding every column", 1,
       {{1, 1, 1}, {2, 2, 2}},
       {'E', 'E'},
       {2, 4},
       {{1, 1, 1}, {2, 2, 2}},
       {2, 4},
       0},
      {"restricted mode without indicators", -1,
       {{1, 1, 1, 1, 0, 0}, {2, 2, 2, 0, 3, 0}, {0, 0, 0, 1, 1, 1}},
       {'E', 'E', 'L'},
       {5, 7, 4},
       {{1, 1, 1, 1, 0, 0}, {2, 2, 2, 0, 3, 0}, {0, 0, 0, 1, 1, 1}},
       {5, 7, 4},
       0},
  };
  for (const PairCase &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.a[0].size();
    start_mip(dense(1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 3.0), c.a,
                    c.sense, c.rhs),
              std::string(n, 'I'));
    d->parallel_pair_mode = c.mode;
    const int32_t removed = d->rows_removed;
    ASSERT_EQ(prepair_parallel_rows(env, d), 0);
    EXPECT_EQ(d->coefs_changed, c.combined);
    for (size_t i = 0; i < c.rows_after.size(); ++i) {
      if (c.rows_after[i].empty()) {
        EXPECT_TRUE(removed_row(static_cast<int>(i))) << "row " << i;
        continue;
      }
      const std::vector<double> got = row(static_cast<int32_t>(i));
      for (size_t j = 0; j < n; ++j) EXPECT_NEAR(got[j], c.rows_after[i][j], 1e-12) << "row " << i << " col " << j;
      EXPECT_NEAR(d->row_rhs[i], c.rhs_after[i], 1e-12) << "row " << i;
    }
    int32_t gone = 0;
    for (const auto &r : c.rows_after) gone += r.empty();
    EXPECT_EQ(d->rows_removed - removed, gone);
    expect_column_counts_consistent();
    expect_given_points_kept();
  }
}

// Exact multiples with sides that disagree: the replaced row is left empty
// with its nonzero side, for the empty-row step to report, never dropped.
TEST_F(RowPairs, ContradictoryMultiplesKeepTheirEmptyRow) {
  start_mip(dense(1, {0, 0, 0, 0}, {0, 0, 0, 0}, {3, 3, 3, 3}, {{1, 1, 1, 0}, {2, 2, 2, 0}, {0, 0, 1, 1}},
                  {'E', 'E', 'L'}, {2, 5, 3}),
            "IIII");
  d->parallel_pair_mode = 1;
  ASSERT_EQ(prepair_parallel_rows(env, d), 0);
  EXPECT_EQ(d->row_active[0], 0);
  EXPECT_NEAR(d->row_rhs[0], -0.5, 1e-12);
  expect_column_counts_consistent();
}

// A group of several rows: each row is combined at most once, and later
// rows still pair with the rows left.
TEST_F(RowPairs, ThreeRowsOfOneGroup) {
  start_mip(dense(1, std::vector<double>(6, 0.0), std::vector<double>(6, 0.0), std::vector<double>(6, 2.0),
                  {{1, 1, 1, 1, 0, 0}, {1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 0, 1}}, {'E', 'E', 'E'}, {2, 2, 3}),
            "IIIIII");
  d->parallel_pair_mode = 1;
  ASSERT_EQ(prepair_parallel_rows(env, d), 0);
  EXPECT_EQ(d->coefs_changed, 2);
  EXPECT_EQ(row(0), (std::vector<double>{1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(row(1), (std::vector<double>{0, 0, 0, -1, 1, 0}));
  EXPECT_EQ(row(2), (std::vector<double>{0, 0, 0, -1, 0, 1}));
  EXPECT_EQ(d->row_rhs[1], 0);
  EXPECT_EQ(d->row_rhs[2], 1);
  expect_column_counts_consistent();
  expect_given_points_kept();
}

// Random pairs: a row u over four of six columns, a row w = m u with one of
// u's columns swapped for another, an inequality over some of them; small
// integer boxes. The points of the box stay the same.
TEST_F(RowPairs, RandomNearParallelPairsKeepEveryIntegerPoint) {
  std::mt19937 rng(20261230);
  std::uniform_int_distribution<int> coef(-3, 3), pick(0, 5), mult(0, 5), bnd(1, 2);
  const double multipliers[] = {1, -1, 2, -2, 0.5, -3};
  int64_t combined = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 6;
    std::vector<double> u(n, 0.0), w(n, 0.0), extra(n, 0.0), ub(n);
    for (int j = 0; j < 4; ++j) {
      int c = coef(rng);
      u[static_cast<size_t>(j)] = c == 0 ? 1 : c;
    }
    const double mlt = multipliers[mult(rng)];
    for (int j = 0; j < 4; ++j) w[static_cast<size_t>(j)] = mlt * u[static_cast<size_t>(j)];
    const int out = pick(rng) % 4, in = 4 + pick(rng) % 2;
    w[static_cast<size_t>(out)] = 0;
    w[static_cast<size_t>(in)] = coef(rng) == 0 ? 2 : coef(rng) + 4;
    for (int j = 0; j < n; ++j) extra[static_cast<size_t>(j)] = coef(rng), ub[static_cast<size_t>(j)] = bnd(rng);
    std::uniform_int_distribution<int> side(-2, 6);
    const bool swap = trial % 2 == 1;
    std::vector<std::vector<double>> a = swap ? std::vector<std::vector<double>>{w, u, extra}
                                              : std::vector<std::vector<double>>{u, w, extra};
    start_mip(dense(1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), ub, a, {'E', 'E', 'L'},
                    {static_cast<double>(side(rng)), static_cast<double>(side(rng)), static_cast<double>(side(rng))}),
              std::string(static_cast<size_t>(n), 'I'));
    d->parallel_pair_mode = 1;
    ASSERT_EQ(prepair_parallel_rows(env, d), 0);
    combined += d->coefs_changed;
    expect_column_counts_consistent();
    expect_given_points_kept();
    if (HasFailure()) break;
  }
  EXPECT_EQ(combined, 300);  // every generated pair matches
}

// Restricted mode on a record that holds indicator constraints: a row is a
// candidate only with exactly one column found in no other row, and rows
// pair only with rows over the same other columns.
TEST_F(RowPairs, RestrictedModeNeedsOneSingletonPerRow) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> a;
    std::vector<char> sense;
    std::vector<double> rhs;
    int64_t combined;
  };
  const Case cases[] = {
      {"one singleton each, same other columns", {{1, 1, 1, 1, 0}, {2, 2, 2, 0, 3}}, {'E', 'E'}, {5, 7}, 1},
      {"the unmatched columns occur elsewhere", {{1, 1, 1, 1, 0, 0}, {2, 2, 2, 0, 3, 0}, {0, 0, 0, 1, 1, 1}},
       {'E', 'E', 'L'}, {5, 7, 4}, 0},
      {"other columns differ", {{1, 1, 1, 0, 1, 0}, {2, 2, 0, 2, 0, 3}, {0, 0, 1, 1, 0, 0}},
       {'E', 'E', 'L'}, {5, 7, 4}, 0},
  };
  int indicators = 0;  // stands for the record's indicator data, never read
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.a[0].size();
    start_mip(dense(1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 3.0), c.a,
                    c.sense, c.rhs),
              std::string(n, 'I'));
    d->parallel_pair_mode = -1;
    d->ind_data = &indicators;
    const int st = prepair_parallel_rows(env, d);
    d->ind_data = nullptr;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(d->coefs_changed, c.combined);
    expect_column_counts_consistent();
    expect_given_points_kept();
  }
}

TEST_F(RowPairs, BadInputAndMemory) {
  EXPECT_EQ(prepair_parallel_rows(env, nullptr), ZRVERR_NO_PROBLEM);
  start_mip(dense(1, std::vector<double>(6, 0.0), std::vector<double>(6, 0.0), std::vector<double>(6, 3.0),
                  {{1, 1, 1, 1, 0, 0}, {2, 2, 2, 0, 3, 0}}, {'E', 'E'}, {5, 7}),
            "IIIIII");
  d->parallel_pair_mode = 1;
  {
    FailAllocation fail(1);
    EXPECT_EQ(prepair_parallel_rows(env, d), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(d->coefs_changed, 0);
  EXPECT_EQ(row(0), (std::vector<double>{1, 1, 1, 1, 0, 0}));
  // Without an environment the process-wide counter is charged.
  ASSERT_EQ(prepair_parallel_rows(nullptr, d), 0);
  EXPECT_EQ(d->coefs_changed, 1);
  expect_column_counts_consistent();
}

}  // namespace
