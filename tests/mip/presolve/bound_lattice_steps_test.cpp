// Bound, lattice and snapping steps of the MIP presolve on small presolve
// records: hand-solved rows and columns, and on random small integer models
// the integer points of the box kept exactly (brute force), with the value
// records of lattice binaries carried back exactly.
#include "mip/presolve/bound_lattice_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/working/column_lattice.h"
#include "runtime/status_codes.h"

namespace {

class BoundSteps : public MipReductionTest {
 protected:
  void set_pair(int32_t j, double step, double offset) {
    d->col_lattice->pairs[2 * j] = step;
    d->col_lattice->pairs[2 * j + 1] = offset;
  }
  // Set-up rounds the bounds of integer columns; cases that need fractional
  // bounds on one set them in the record.
  void set_box(int32_t j, double lb, double ub) {
    d->col_lb[j] = lb, d->col_ub[j] = ub;
    presolve_reset_row_activity(d, ticks());
  }
};

// ---------------------------------------------------------------------------
// Bounds from rows.

TEST_F(BoundSteps, RowBoundsTightenBySlack) {
  struct Case {
    const char *name;
    DenseModel m;
    std::string types;
    std::vector<double> lb, ub;  // expected bounds
  };
  const std::vector<Case> cases = {
      // 2x + 3y <= 12 over [0, 10]: x <= 6, y <= 4.
      {"both sides free", dense(1, {0, 0}, {0, 0}, {10, 10}, {{2, 3}}, {'L'}, {12}), "II", {0, 0}, {6, 4}},
      // A 'G' row bounds from its greatest activity: x + y >= 17 over [0, 10]
      // gives x, y >= 7.
      {"greater side", dense(1, {0, 0}, {0, 0}, {10, 10}, {{1, 1}}, {'G'}, {17}), "II", {7, 7}, {10, 10}},
      // One infinite term in the least activity: only x (the column that
      // contributes it) is bounded, by the slack alone: x <= 4 - 1.
      {"one infinite term", dense(1, {0, 0}, {-INF, 1}, {10, 3}, {{1, 1}}, {'L'}, {4}), "CI", {-1e20, 1},
       {3, 3}},
      // No slack: the row is left to the forcing-row step.
      {"no slack", dense(1, {0, 0}, {1, 1}, {5, 5}, {{1, 1}}, {'L'}, {2}), "II", {1, 1}, {5, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, c.types);
    ASSERT_EQ(mip_presolve_row_bounds(env, lp, nullptr), 0);
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(d->col_lb[j], c.lb[static_cast<size_t>(j)], 1e-9) << j;
      EXPECT_NEAR(d->col_ub[j], c.ub[static_cast<size_t>(j)], 1e-9) << j;
    }
  }
}

// With the work lists live and shorter than the rows, only the listed rows
// are swept (and the rows they changed).
TEST_F(BoundSteps, RowBoundsSweepTheListedRows) {
  start_mip(dense(1, {0, 0, 0, 0}, {0, 0, 0, 0}, {10, 10, 10, 10}, {{2, 3, 0, 0}, {0, 0, 1, 1}}, {'L', 'L'}, {12, 4}),
            "IIII");
  ASSERT_EQ(presolve_lists_create(d), 0);
  d->wl_a_rows[0] = 1;
  d->wl_a_row_pos = d->wl_a_row_count = 1;
  ASSERT_EQ(mip_presolve_row_bounds(env, lp, nullptr), 0);
  EXPECT_EQ(d->col_ub[0], 10);
  EXPECT_EQ(d->col_ub[1], 10);
  EXPECT_EQ(d->col_ub[2], 4);
  EXPECT_EQ(d->col_ub[3], 4);
}

// An integer column whose box holds no integer: the tightening its row
// hands on rounds the bounds across each other (infeasible).
TEST_F(BoundSteps, RowBoundsFindInfeasibleColumns) {
  start_mip(dense(1, {0, 0}, {0.2, 0}, {0.8, 1}, {{1, 1}}, {'L'}, {10}), "II");
  EXPECT_EQ(mip_presolve_row_bounds(env, lp, nullptr), ZRVERR_PRESOLVE_INFEASIBLE);
}

// Random rows over small integer boxes: every integer point the rows allow
// stays inside the new bounds; infeasibility is only claimed without any.
TEST_F(BoundSteps, RowAndLatticeBoundsKeepEveryIntegerPoint) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-4, 4), bnd(-3, 3), sense(0, 2), rhs(-6, 6);
  for (int trial = 0; trial < 150; ++trial) {
    const int n = 3, m = 2;
    std::vector<double> lb(n), ub(n), obj(n, 0.0);
    for (int j = 0; j < n; ++j) {
      double a = bnd(rng), b = bnd(rng);
      lb[static_cast<size_t>(j)] = std::fmin(a, b), ub[static_cast<size_t>(j)] = std::fmax(a, b);
    }
    std::vector<std::vector<double>> a(m, std::vector<double>(n));
    std::vector<char> s(m);
    std::vector<double> b(m);
    for (int i = 0; i < m; ++i) {
      for (double &v : a[static_cast<size_t>(i)]) v = coef(rng);
      s[static_cast<size_t>(i)] = "LGE"[sense(rng)];
      b[static_cast<size_t>(i)] = rhs(rng);
    }
    SCOPED_TRACE(trial);
    start_mip(dense(1, obj, lb, ub, a, s, b), "III");
    // Odd values only for the first column.
    set_pair(0, 2, 1);
    std::vector<std::vector<double>> feasible;
    for_each_integer_point(lb, ub, [&](const std::vector<double> &x) {
      if (given_feasible(x) && std::fmod(std::fabs(x[0]), 2.0) == 1.0) feasible.push_back(x);
    });
    int st = mip_presolve_row_bounds(env, lp, nullptr);
    if (st == 0) st = mip_presolve_lattice_bounds(env, lp, nullptr);
    if (st != 0) {
      EXPECT_EQ(st, ZRVERR_PRESOLVE_INFEASIBLE);
      EXPECT_TRUE(feasible.empty());
      continue;
    }
    for (const auto &x : feasible) EXPECT_TRUE(working_feasible(x)) << x[0] << " " << x[1] << " " << x[2];
  }
}

TEST_F(BoundSteps, LatticeBoundsRoundOntoTheProgression) {
  start_mip(dense(1, {0, 0}, {0.5, 0.25}, {6.5, 0.75}, {{1, 1}}, {'L'}, {10}), "IC");
  set_box(0, 0.5, 6.5);
  set_pair(0, 2, 1);
  ASSERT_EQ(mip_presolve_lattice_bounds(env, lp, nullptr), 0);
  EXPECT_EQ(d->col_lb[0], 1);
  EXPECT_EQ(d->col_ub[0], 5);
  // A continuous column without a step keeps its bounds.
  EXPECT_EQ(d->col_lb[1], 0.25);
  EXPECT_EQ(d->col_ub[1], 0.75);
  EXPECT_EQ(d->bound_changes, 2);
}

// ---------------------------------------------------------------------------
// The fix sweep.

TEST_F(BoundSteps, FixSweepFixesMeetingBoundsByTheirWeight) {
  struct Case {
    const char *name;
    double width, coef;
    bool fixed;
  };
  const std::vector<Case> cases = {
      {"5e-11 with coefficient 1", 5e-11, 1, true},
      {"5e-11 with coefficient 10", 5e-11, 10, false},
      {"5e-14 always", 5e-14, 10, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(dense(1, {0, 0}, {1, 0}, {1 + c.width, 4}, {{c.coef, 1}}, {'L'}, {20}), "CC");
    ASSERT_EQ(mip_presolve_fix_sweep(env, d), 0);
    EXPECT_EQ(d->col_active[0] < 0, c.fixed);
    if (c.fixed) {
      EXPECT_DOUBLE_EQ(d->row_rhs[0], 20 - c.coef);
    }
  }
}

TEST_F(BoundSteps, FixSweepReportsCrossedBounds) {
  for (int messages : {0, 1}) {
    SCOPED_TRACE(messages);
    start_mip(dense(1, {0, 0}, {0, 0}, {4, 4}, {{1, 1}}, {'L'}, {20}), "CC");
    ASSERT_EQ(param_set_int(env, kParamPresolveDisplay.number, messages), 0);
    d->col_lb[1] = 3, d->col_ub[1] = 2;
    EXPECT_EQ(mip_presolve_fix_sweep(env, d), ZRVERR_PRESOLVE_INFEASIBLE);
    EXPECT_EQ(results, messages ? "Bound infeasibility column 'y'.\n" : "");
  }
}

// ---------------------------------------------------------------------------
// Binaries.

TEST_F(BoundSteps, MarkBinariesTakesExactZeroOneIntegers) {
  start_mip(dense(1, {0, 0, 0}, {0, 0, 0}, {1, 1.0000001, 1}, {{1, 1, 1}}, {'L'}, {2}), "IIC");
  set_box(1, 0, 1.0000001);
  mip_presolve_mark_binaries(d, ticks());
  EXPECT_EQ(std::string(d->col_type, 3), "BIC");
  EXPECT_EQ(d->other_count_3, 1);
}

// x on the odd values in [0.5, 3.4] is 1 or 3: x = 1 + 2z. Row x + y <= 5
// becomes 2z + y <= 4, the cost 3x becomes 6z plus 3, and the value record
// carries z back to x.
TEST_F(BoundSteps, LatticeBinaryReplacesTwoValuedColumn) {
  start_mip(dense(1, {3, 1}, {0.5, 0}, {3.4, 10}, {{1, 1}, {2, 0}}, {'L', 'G'}, {5, 1}), "IC");
  set_box(0, 0.5, 3.4);
  set_pair(0, 2, 1);
  ASSERT_EQ(mip_presolve_lattice_binaries(env, d), 0);
  EXPECT_EQ(d->col_type[0], 'B');
  EXPECT_EQ(d->col_lb[0], 0);
  EXPECT_EQ(d->col_ub[0], 1);
  EXPECT_EQ(d->col_status[0], -8);
  EXPECT_EQ(d->col_obj[0], 6);
  EXPECT_EQ(d->obj_offset, 3);
  EXPECT_EQ(row(0), (std::vector<double>{2, 1}));
  EXPECT_EQ(d->row_rhs[0], 4);
  EXPECT_EQ(row(1), (std::vector<double>{4, 0}));
  EXPECT_EQ(d->row_rhs[1], -1);
  EXPECT_EQ(prop_lattice_step(d->col_lattice, 0), 1);
  EXPECT_EQ(prop_lattice_offset(d->col_lattice, 0), 0);
  EXPECT_EQ(d->other_count_3, 1);
  EXPECT_EQ(d->bound_changes, 2);
  expect_copies_agree();
  int32_t bad = -1;
  EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  for (double z : {0.0, 1.0}) {
    std::vector<double> x = {z, 7};
    uncrush_light_stack(d->light_stack, x.data(), ticks());
    EXPECT_EQ(x[0], 1 + 2 * z);
    EXPECT_EQ(x[1], 7);
  }
}

// Through the reduced problem: a point of the given problem crushes to its
// binary and back.
TEST_F(BoundSteps, LatticeBinaryCrushesAndUncrushes) {
  start_mip(dense(1, {3, 1}, {0.5, 0}, {3.4, 10}, {{1, 1}}, {'L'}, {5}), "IC");
  set_box(0, 0.5, 3.4);
  set_pair(0, 2, 1);
  ASSERT_EQ(mip_presolve_lattice_binaries(env, d), 0);
  ASSERT_EQ(presolve_finish(env, lp, d), 0);
  ASSERT_NE(d->reduced, nullptr);
  for (double x0 : {1.0, 3.0}) {
    SCOPED_TRACE(x0);
    const double x[2] = {x0, 2};
    double xr[2] = {-1, -1}, back[2] = {0, 0};
    ASSERT_EQ(crush_x(env, lp, x, xr), 0);
    EXPECT_EQ(xr[0], (x0 - 1) / 2);
    EXPECT_EQ(xr[1], 2);
    ASSERT_EQ(uncrush_x(env, lp, back, xr, 2), 0);
    EXPECT_EQ(back[0], x0);
    EXPECT_EQ(back[1], 2);
  }
}

TEST_F(BoundSteps, LatticeBinaryNeedsExactlyTwoValues) {
  struct Case {
    const char *name;
    double lb, ub;
    std::string types;
    int32_t keep;
  };
  const std::vector<Case> cases = {
      // The range 3 is not below 1.5 times the step.
      {"three values wide", 0.5, 3.5, "IC", 0},
      {"binary already", 0, 1, "BC", 0},
      {"set member", 0.5, 3.4, "IC", PRE_KEEP_SOS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(dense(1, {3, 1}, {c.lb, 0}, {c.ub, 10}, {{1, 1}}, {'L'}, {5}), c.types);
    if (c.types[0] != 'B') set_box(0, c.lb, c.ub), set_pair(0, 2, 1);
    if (c.keep) {
      if (!d->col_keep) d->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(d->col_capacity), 4));
      d->col_keep[0] |= c.keep;
    }
    ASSERT_EQ(mip_presolve_lattice_binaries(env, d), 0);
    EXPECT_EQ(d->col_type[0], c.types[0]);
    EXPECT_EQ(d->light_stack, nullptr);
    EXPECT_EQ(row(0), (std::vector<double>{1, 1}));
  }
}

TEST_F(BoundSteps, LatticeBinaryOutOfMemoryChangesNothing) {
  for (int64_t nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(nth);
    start_mip(dense(1, {3, 1}, {0.5, 0}, {3.4, 10}, {{1, 1}}, {'L'}, {5}), "IC");
    set_box(0, 0.5, 3.4);
    set_pair(0, 2, 1);
    int st;
    {
      FailAllocation fail(nth);
      st = mip_presolve_lattice_binaries(env, d);
      if (!fail.fired()) {
        EXPECT_EQ(st, 0);
        break;
      }
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    EXPECT_EQ(d->col_type[0], 'I');
    EXPECT_EQ(d->col_lb[0], 0.5);
    EXPECT_EQ(row(0), (std::vector<double>{1, 1}));
    EXPECT_EQ(d->light_stack, nullptr);
  }
}

// Random two-valued lattice columns beside general integers: the integer
// points of the box map one to one onto those of the working problem
// (x = lower + step z), and every record carries z back exactly.
TEST_F(BoundSteps, LatticeBinariesKeepEveryPointBrute) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-4, 4), off(-2, 2), stp(1, 3), sense(0, 2), rhs(-8, 8);
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const double L = stp(rng), K = off(rng);
    // Column 0 takes K and K + L; the box is widened by less than half a step.
    const double lb0 = K - 0.2 * L, ub0 = K + 1.2 * L;
    std::vector<std::vector<double>> a(2, std::vector<double>(3));
    std::vector<char> s(2);
    std::vector<double> b(2);
    for (int i = 0; i < 2; ++i) {
      for (double &v : a[static_cast<size_t>(i)]) v = coef(rng);
      s[static_cast<size_t>(i)] = "LGE"[sense(rng)];
      b[static_cast<size_t>(i)] = rhs(rng);
    }
    start_mip(dense(1, {1, 2, 3}, {lb0, -2, 0}, {ub0, 2, 3}, a, s, b), "III");
    set_box(0, lb0, ub0);
    set_pair(0, L, K);
    std::vector<std::vector<double>> points;
    for (double x0 : {K, K + L})
      for_each_integer_point({x0, -2, 0}, {x0, 2, 3}, [&](const std::vector<double> &x) { points.push_back(x); });
    ASSERT_EQ(mip_presolve_lattice_binaries(env, d), 0);
    ASSERT_EQ(d->col_type[0], 'B');
    for (const auto &x : points) {
      std::vector<double> z = x;
      z[0] = (x[0] - K) / L;
      EXPECT_EQ(given_feasible(x), working_feasible(z));
      uncrush_light_stack(d->light_stack, z.data(), ticks());
      EXPECT_EQ(z, x);
    }
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  }
}

// ---------------------------------------------------------------------------
// Closing steps.

TEST_F(BoundSteps, ImpliedBoundsBecomeColumnBounds) {
  // x + y <= 4 with y >= 1: x <= 3, y <= 4 (both want to grow); the binary
  // z keeps its bounds.
  start_mip(dense(1, {-1, -1, 0}, {0, 1, 0}, {10, 10, 1}, {{1, 1, 1}}, {'L'}, {4}), "CIB");
  mip_presolve_implied_to_bounds(d, ticks());
  EXPECT_NEAR(d->col_ub[0], 3, 1e-9);
  EXPECT_NEAR(d->col_ub[1], 4, 1e-9);
  EXPECT_EQ(d->col_ub[2], 1);
  // A set member keeps its bounds.
  start_mip(dense(1, {-1, -1, 0}, {0, 1, 0}, {10, 10, 1}, {{1, 1, 1}}, {'L'}, {4}), "CIB");
  if (!d->col_keep) d->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(d->col_capacity), 4));
  d->col_keep[0] |= 0x200;
  mip_presolve_implied_to_bounds(d, ticks());
  EXPECT_EQ(d->col_ub[0], 10);
  EXPECT_NEAR(d->col_ub[1], 4, 1e-9);
}

TEST_F(BoundSteps, SnapDataMovesNearThirdsOntoThem) {
  start_mip(dense(1, {0, 0}, {0, 0.1 + 1e-12}, {2, 3}, {{0.3333333333, 0.3333333333}, {0.333333, 1}}, {'L', 'L'},
                  {1.0000000000004, 2}),
            "IC");
  mip_presolve_snap_data(d, ticks());
  auto col_entry = [&](int32_t j, int32_t r) -> double {
    for (int64_t k = d->col_beg[j]; k < d->col_end[j]; ++k)
      if (d->col_ind[k] == r) return d->col_val[k];
    return NAN;
  };
  EXPECT_EQ(col_entry(0, 0), 100.0 / 300);
  EXPECT_EQ(col_entry(0, 1), 0.333333);       // 3.3e-7 away
  EXPECT_EQ(col_entry(1, 0), 0.3333333333);   // a continuous column's entry
  EXPECT_EQ(d->col_lb[1], 30.0 / 300);
  EXPECT_EQ(d->row_rhs[0], 1.0);
}

}  // namespace
