// Coefficient tightening of inequality rows on small presolve records:
// hand-worked rows for each step, rows left alone, the scaled rounding's
// refusals, and on thousands of random rows over binaries, small general
// integers and a continuous column the same integer points by enumeration,
// both matrix copies in step and the activity bounds right.
#include "mip/presolve/coefficient_tightening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/presolve/mip_reduction_fixture.h"
#include "presolve/working/coefficient_change.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kJustBelow = 0.9999999999999997;
constexpr int kRandomModels = 2000;

class MipCoeffTighten : public MipReductionTest {
 protected:
  void expect_consistent() {
    expect_copies_agree();
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << "row " << bad;
    for (int32_t r = 0; r < d->row_count; ++r) {
      if (d->row_active[r] < 0) continue;
      int32_t n = 0, ints = 0;
      for (int64_t k = d->row_beg[r]; k < d->row_end[r]; ++k) {
        const int32_t j = d->row_ind[k];
        if (d->col_active[j] <= 0 || d->row_val[k] == 0.0) continue;
        ++n;
        ints += d->col_type[j] != 'C';
      }
      EXPECT_EQ(d->row_active[r], n) << "row " << r;
      EXPECT_EQ(d->row_int_count[r], ints) << "row " << r;
    }
  }
};

TEST_F(MipCoeffTighten, HandWorkedRows) {
  struct Case {
    const char *name;
    std::string types;
    std::vector<double> lb, ub, a;
    char sense;
    double rhs;
    std::vector<double> want;
    double want_rhs;
    int64_t changes;
  };
  const double h4 = kJustBelow * 4, h3 = kJustBelow * 3;
  const std::vector<Case> cases = {
      // Either binary uses more than half the slack 4: both rise to just
      // below 4, the side stays (lower bounds 0).
      {"3x + 3y <= 4", "BB", {0, 0}, {1, 1}, {3, 3}, 'L', 4, {h4, h4}, 4, 2},
      {"2x + 2y <= 3", "BB", {0, 0}, {1, 1}, {2, 2}, 'L', 3, {h3, h3}, 3, 2},
      // The same as a 'G' row: oriented coefficients and side negated.
      {"-3x - 3y >= -4", "BB", {0, 0}, {1, 1}, {-3, -3}, 'G', -4, {-h4, -h4}, -4, 2},
      // x in [1, 3] with 2.0000005 within the tolerance above the slack 2:
      // snapped to 2, the side moves by -5e-7 * 1 so the slack stays 2.
      {"snap to the slack", "IC", {1, 0}, {3, 10}, {2.0000005, 1}, 'L', 4.0000005, {2, 1}, 4, 1},
      // y and z can never decide 5x + y + z <= 4 (x must be 0 either way):
      // both are fixed into the side at their upper bounds, and 5x <= 2
      // scaled by 1/2 rounds to 3x <= 1, by 1/4 to x <= 0.
      {"drop small entries", "BBB", {0, 0, 0}, {1, 1, 1}, {5, 1, 1}, 'L', 4, {1, 0, 0}, 0, 2},
      // x general integer with no upper bound: the room is infinite, so
      // nothing drops; y + z use 2 of the slack 4 and x's coefficient and
      // the side go down by the other 2 (y continuous: no scaled rounding).
      {"reduce a big coefficient", "ICB", {0, 0, 0}, {kInf, 1, 1}, {5, 1, 1}, 'L', 4, {3, 1, 1}, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    start_mip(dense(1, std::vector<double>(n, 0.0), c.lb, c.ub, {c.a}, {c.sense}, {c.rhs}), c.types);
    mip_presolve_coeff_tighten(d, ticks());
    const std::vector<double> got = row(0);
    for (size_t j = 0; j < n; ++j) EXPECT_NEAR(got[j], c.want[j], 1e-12) << "column " << j;
    EXPECT_NEAR(d->row_rhs[0], c.want_rhs, 1e-12);
    EXPECT_EQ(d->coefs_changed, c.changes);
    expect_consistent();
  }
}

// A coefficient set to 0 leaves its column's list at once and the row list
// when the row is compacted.
TEST_F(MipCoeffTighten, DroppedEntriesLeaveBothCopies) {
  start_mip(dense(1, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {{5, 1, 1}, {1, 1, 1}}, {'L', 'L'}, {4, 2}), "BBB");
  const int32_t y_active = d->col_active[1];
  mip_presolve_coeff_tighten(d, ticks());
  EXPECT_EQ(d->col_active[1], y_active - 1);
  EXPECT_EQ(d->col_active[2], y_active - 1);
  EXPECT_EQ(d->row_active[0], 1);
  EXPECT_EQ(d->row_end[0] - d->row_beg[0], 1);
  EXPECT_EQ(d->row_int_count[0], 1);
  expect_consistent();
}

TEST_F(MipCoeffTighten, RowsLeftAlone) {
  struct Case {
    const char *name;
    std::string types;
    std::vector<double> lb, ub, a;
    char sense;
    double rhs;
  };
  const std::vector<Case> cases = {
      {"equality", "BB", {0, 0}, {1, 1}, {3, 3}, 'E', 3},
      {"one active entry", "B", {0}, {1}, {3}, 'L', 2},
      {"no integer column", "CC", {0, 0}, {1, 1}, {3, 3}, 'L', 4},
      // Both activity sides infinite: no slack and no room to work with.
      {"both sides infinite", "IC", {0, -kInf}, {1, kInf}, {3, 1}, 'L', 4},
      // Integral coefficients at every scale: the fractional side alone is
      // no reason to round (and no other step applies).
      {"integral scaled row", "II", {0, 0}, {3, 3}, {2, 2}, 'L', 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    start_mip(dense(1, std::vector<double>(n, 0.0), c.lb, c.ub, {c.a}, {c.sense}, {c.rhs}), c.types);
    mip_presolve_coeff_tighten(d, ticks());
    EXPECT_EQ(row(0), c.a);
    EXPECT_EQ(d->row_rhs[0], c.rhs);
    EXPECT_EQ(d->coefs_changed, 0);
  }
}

// The scaled rounding by itself: a fractional binary coefficient rounds, a
// fractional general-integer one refuses the row, and an integral row is
// left whatever its side.
TEST_F(MipCoeffTighten, ScaledRounding) {
  struct Case {
    const char *name;
    std::string types;
    std::vector<double> ub, a;
    double rhs, s;
    bool rounds;
    std::vector<double> want;
    double want_rhs;
  };
  const std::vector<Case> cases = {
      {"binary rounds up", "BB", {1, 1}, {1.5, 1}, 2.2, 1, true, {2, 1}, 2},
      {"general integer refuses", "IB", {1, 1}, {1.5, 1}, 2.2, 1, false, {1.5, 1}, 2.2},
      {"integral row", "BB", {1, 1}, {2, 2}, 3, 1, false, {2, 2}, 3},
      // Halved: 2x + 3y <= 4 reads x + 1.5y <= 2, y rounds up, side 2.
      {"halved", "BB", {1, 1}, {2, 3}, 4, 0.5, true, {1, 2}, 2},
      // x + 0.4y + 0.4z <= 0.5 would need both fractions inside 0.5.
      {"fractions beyond the side", "BBB", {1, 1, 1}, {1, 0.4, 0.4}, 0.5, 1, false, {1, 0.4, 0.4}, 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    start_mip(dense(1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), c.ub, {c.a}, {'L'}, {c.rhs}), c.types);
    EXPECT_EQ(mip_presolve_round_row_scaled(d, 0, c.s, ticks()), c.rounds);
    EXPECT_EQ(row(0), c.want);
    EXPECT_DOUBLE_EQ(d->row_rhs[0], c.want_rhs);
    expect_consistent();
  }
}

// A coefficient change keeps both copies, the activities and the counts
// right, also when the sign flips and when a bound is infinite.
TEST_F(MipCoeffTighten, CoefficientChangeKeepsTheRecordRight) {
  start_mip(dense(1, {0, 0, 0}, {0, -kInf, -2}, {1, 3, 5}, {{2, 1, 4}, {1, 1, 1}}, {'L', 'G'}, {9, 0}), "BIC");
  ASSERT_EQ(presolve_change_coefficient(d, 0, 0, ticks(), -3), 0);
  ASSERT_EQ(presolve_change_coefficient(d, 0, 1, ticks(), -1), 0);
  expect_consistent();
  const int32_t c2 = d->col_active[2];
  ASSERT_EQ(presolve_change_coefficient(d, 0, 2, ticks(), 0), 0);
  EXPECT_EQ(d->col_active[2], c2 - 1);
  EXPECT_EQ(d->row_active[0], 2);
  presolve_refresh_row(d, 0, ticks());
  expect_consistent();
  EXPECT_EQ(row(0), (std::vector<double>{-3, -1, 0}));
  EXPECT_EQ(presolve_change_coefficient(d, 0, 2, ticks(), 1), -1) << "no entry left to change";
  EXPECT_EQ(d->coefs_changed, 2);
}

// Random rows over up to 12 binaries, two small general integers and a
// continuous column (on a quarter grid): the integer points stay exactly
// those of the given rows, and the relaxation never gets weaker.
TEST_F(MipCoeffTighten, RandomRowsKeepTheirIntegerPoints) {
  std::mt19937 rng(110);
  int changed = 0;
  for (int trial = 0; trial < kRandomModels; ++trial) {
    SCOPED_TRACE(trial);
    // Zeros 3 times in 10, entries from -6, halves and thirds on binaries
    // (they feed the scaled rounding), sides rounded 6 times in 10.
    start_random_rows(rng, {.coef_low = -6, .zero_in_ten = 3, .continuous = true, .binary_thirds = true,
                            .round_in_ten = 6});
    const std::vector<double> &lb = given.lb, &ub = given.ub;
    mip_presolve_coeff_tighten(d, ticks());
    changed += d->coefs_changed > 0;
    expect_consistent();
    for (int32_t j = 0; j < d->col_count; ++j) {
      ASSERT_EQ(d->col_lb[j], lb[static_cast<size_t>(j)]);
      ASSERT_EQ(d->col_ub[j], ub[static_cast<size_t>(j)]);
    }
    expect_given_points_kept();
    if (HasFatalFailure()) return;
    if (trial % 20 == 0) expect_lp_not_weaker(rng, 2);
  }
  EXPECT_GT(changed, 500);
}

}  // namespace
