#include <gtest/gtest.h>

#include "simplex/safeguards/tolerance_ladders.h"

namespace {

struct LadderCase {
  double in, out;
};

void check_ladder(void (*fn)(double *), const LadderCase *cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    double x = cases[i].in;
    fn(&x);
    EXPECT_DOUBLE_EQ(x, cases[i].out) << "from " << cases[i].in;
  }
}

}  // namespace

TEST(ToleranceLadder, Markowitz) {
  const LadderCase cases[] = {{0.05, 0.1}, {0.5, 0.6}, {0.95, 0.99999}, {0.99999, 0.99999}, {0.1, 0.2}};
  for (const LadderCase &c : cases) {
    double x = c.in;
    EXPECT_EQ(splx_increase_markowitz_tol(&x), c.in);
    EXPECT_DOUBLE_EQ(x, c.out) << "from " << c.in;
  }
}

// A value equal to a rung's floor goes to the next rung; below the last rung
// the value keeps shrinking by 1 %.
TEST(ToleranceLadder, FineSteps) {
  const LadderCase cases[] = {
      {1e-5, 1e-6},      {1e-6, 1e-6 / 3.17}, {2e-6, 1e-6},        {3e-7, 1e-7},  {1e-7, 1e-7 / 1.33},
      {1e-8, 1e-8 / 1.16}, {1e-9, 0.9e-9 + 1e-11}, {1.1e-9, 1e-9}, {1e-10, 1e-10 / 1.01}, {1e-3, 1e-4},
  };
  check_ladder(splx_tighten_tolerance_steps, cases, std::size(cases));
}

TEST(ToleranceLadder, CoarseAndRelax) {
  const LadderCase coarse[] = {
      {1e-6, 1e-7}, {1e-7, 1e-7 / 4.64}, {1e-9, 0.5e-9 + 5e-12}, {1e-11, 1e-11 / 1.01}, {1e-3, 1e-4}, {3e-9, 1e-9},
  };
  check_ladder(splx_tighten_tolerance, coarse, std::size(coarse));
  const LadderCase relax[] = {{1e-5, 2e-5}, {6e-5, 1e-4}, {1e-4, 1.1e-4}, {1e-2, 1.1e-2}, {0, 0}};
  check_ladder(splx_relax_tolerance, relax, std::size(relax));
}

#include "safeguard_fixture.h"

namespace {

struct ResidualRule : SafeguardLp {
  // Entry of the fixture's matrix; slack 5 has +1 in row 0, slack 6 -1 in row 1.
  double entry(int i, int j) const {
    if (j < kN) return 1.0 + i + j;
    return (j == 5 && i == 0) ? 1.0 : (j == 6 && i == 1) ? -1.0 : 0.0;
  }
  // Basic costs equal to y^T B plus the given residuals.
  void set_dual_residuals(const double *y, const double *residual) {
    SolutionRecord *s = lp->solution;
    for (int i = 0; i < kM; i++) s->pi[i] = y[i];
    for (int k = 0; k < kM; k++) {
      double c = residual[k];
      for (int i = 0; i < kM; i++) c += y[i] * entry(i, s->head[k]);
      s->basic_cost[k] = c;
    }
  }
  // Right-hand side of the basic system equal to B x_B plus the residuals.
  void set_primal_residuals(const double *residual) {
    SolutionRecord *s = lp->solution;
    for (int i = 0; i < kM; i++) {
      double r = residual[i];
      for (int k = 0; k < kM; k++) r += entry(i, s->head[k]) * s->basic_x[k];
      lp->simplex->row_vals[i] = r;
    }
  }
};

}  // namespace

// The rule raises a tolerance to twice the residual, at most to 1e-6 from
// below it (else tenfold); in phase 1 its first use may lower it to the
// residual (at least 1e-10).
TEST_F(ResidualRule, DualResidualCases) {
  struct Case {
    int phase;
    int32_t flag;
    double tol, residual, expect;
    int32_t expect_flag;
  } cases[] = {
      {2, 0, 1e-9, 1e-5, 1e-6, 0},     // capped at 1e-6
      {2, 0, 1e-5, 1.0, 1e-4, 0},      // capped at ten times the value
      {2, 0, 1e-6, 1e-12, 1e-6, 0},    // never lowered outside phase 1
      {1, 0, 1e-6, 1e-12, 1e-10, 1},   // first use in phase 1 lowers
      {1, 1, 1e-10, 1e-12, 1e-10, 1},  // later uses only raise
      {1, 1, 1e-10, 5e-10, 1e-9, 1},
  };
  const double y[kM] = {1.0, 0.5, -1.0};
  for (const Case &c : cases) {
    const double residual[kM] = {0.0, -c.residual, c.residual / 2};
    set_dual_residuals(y, residual);
    pw.phase = c.phase;
    pw.phase1_residual_flag = c.flag;
    double tol = c.tol;
    const double got = splx_dual_residual_tolerance(lp, &tol, lp_ticks(env));
    EXPECT_NEAR(tol, c.expect, c.expect * 1e-6) << c.tol << " " << c.residual;
    EXPECT_EQ(got, tol);
    EXPECT_EQ(pw.phase1_residual_flag, c.expect_flag);
  }
}

// The primal rule measures b - B x_B; its first-use flag and phase are the
// dual work record's.
TEST_F(ResidualRule, PrimalResidual) {
  const double residual[kM] = {0.0, 0.0, 1e-8};
  set_primal_residuals(residual);
  double tol = 1e-9;
  EXPECT_NEAR(splx_primal_residual_tolerance(lp, &tol, lp_ticks(env)), 2e-8, 1e-14);
  dw.phase = 1;
  dw.residual_flag = 0;
  tol = 1e-6;
  const double tiny[kM] = {0.0, 0.0, 0.0};
  set_primal_residuals(tiny);
  EXPECT_NEAR(splx_primal_residual_tolerance(lp, &tol, lp_ticks(env)), 1e-10, 1e-16);
  EXPECT_EQ(dw.residual_flag, 1);
}
