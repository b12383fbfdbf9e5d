#include <gtest/gtest.h>

#include "factor/lu_factor.h"
#include "safeguard_fixture.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/safeguards/progress_monitor.h"

namespace {

struct Progress : SafeguardLp {
  ProgressRecord rec{};
  // A run of the given method that has stalled since iteration 0: the
  // reference was just recomputed (no recomputation is due) and the window
  // is long past.
  void stalled(int32_t method, int32_t phase, double value, double reference) {
    lp->solution->method = method;
    dw.phase = pw.phase = phase;
    perturb_record_init(&dw.perturb, env);
    perturb_record_init(&pw.perturb, env);
    progress_init(&rec, env, lp);
    lp->solution->itcnt = 1000;
    lp->solution->objective = value;
    // Duals whose objective pi'b is the carried value, so a recomputation
    // from scratch (no factor yet) finds that value again.
    lp->solution->pi[0] = value / 4.0;
    lp->solution->pi[1] = lp->solution->pi[2] = 0.0;
    rec.reference = reference;
    rec.reference_iteration = 1000;
    rec.action_iteration = 0;
    rec.reference_phase = phase;
    lp->simplex->objective_limit = 100.0;
  }
};

}  // namespace

// Windows and check intervals by method and size.
TEST(ProgressWindow, ByMethodAndSize) {
  struct Case {
    int32_t method, rows, cols, perlim;
    int32_t window;
    int64_t interval;
  } cases[] = {
      {1, 12000, 10, 0, 900, 2000},   {2, 10, 999, 0, 50, 501},       {2, 10, 1000, 0, 100, 501},
      {1, 999, 10, 0, 400, 501},      {1, 5000, 10, 0, 600, 1000},    {1, 40000, 10, 0, 2600, 2000},
      {4, 1000, 10, 0, 100, 501},     {4, 999, 10, 0, 50, 501},       {0, 100000, 10, 0, 100, 20000},
      {1, 99999, 10, 0, 2600, 10000}, {2, 10, 10, 77, 77, 501},
  };
  int st = 0;
  Environment *env = env_open(&st);
  ASSERT_EQ(st, 0);
  for (const Case &c : cases) {
    LpData d{};
    SolutionRecord sol{};
    Problem p{};
    p.data = &d;
    p.solution = &sol;
    d.nrows = c.rows;
    d.ncols_total = c.cols;
    sol.method = c.method;
    param_set_int(env, ZRV_PARAM_PERLIM, c.perlim);
    ProgressRecord rec{};
    progress_init(&rec, env, &p);
    EXPECT_EQ(rec.window, c.window) << c.method << " " << c.rows << " " << c.cols;
    EXPECT_EQ(rec.check_interval, c.interval) << c.rows;
    EXPECT_EQ(rec.drift_rate, 1e-6);
  }
  env_close(&env);
}

// The recomputation runs when (iterations - reference) = interval - 1; a
// change of phase takes a fresh reference without a remedy.
TEST_F(Progress, RecomputationScheduleAndPhaseChange) {
  stalled(SPLX_METHOD_DUAL, 2, 5.0, 0.0);
  ASSERT_EQ(rec.check_interval, 501);
  rec.reference_iteration = 0;
  rec.action_iteration = 1000;  // inside the window
  lp->solution->itcnt = 499;
  EXPECT_EQ(progress_check(&rec, env, lp), 0);
  EXPECT_EQ(rec.reference_iteration, 0);
  lp->solution->itcnt = 500;
  EXPECT_EQ(progress_check(&rec, env, lp), 0);
  EXPECT_EQ(rec.reference_iteration, 500);
  EXPECT_DOUBLE_EQ(rec.reference, 5.0 + 1e-10);  // the dual objective rose: progress

  stalled(SPLX_METHOD_DUAL, 2, 7.0, 1e9);
  rec.reference_phase = 1;
  EXPECT_EQ(progress_check(&rec, env, lp), 0);
  EXPECT_EQ(rec.reference_phase, 2);
  EXPECT_EQ(rec.action_iteration, 1000);
  EXPECT_DOUBLE_EQ(rec.reference, 7.0 + 1e-10);
  EXPECT_EQ(dw.perturb.active, 0);
}

// A stalled dual run close to its objective limit moves the limit by 1 % of
// the value before the perturbation starts; the restart factors the basis and
// takes a new reference at the restart. Each restart doubles the window.
TEST_F(Progress, DualStallStartsPerturbation) {
  struct Case {
    double value, limit;
  } cases[] = {{99.5, 100.995}, {50.0, 100.0}};
  for (const Case &c : cases) {
    stalled(SPLX_METHOD_DUAL, 2, c.value, 200.0);
    const int32_t window = rec.window;
    EXPECT_EQ(progress_check(&rec, env, lp), 0);
    EXPECT_DOUBLE_EQ(lp->simplex->objective_limit, c.limit) << c.value;
    EXPECT_EQ(dw.perturb.active, 1);
    EXPECT_TRUE(lp_has_factor(lp));
    EXPECT_EQ(rec.action_iteration, 1000);
    EXPECT_EQ(rec.window, window);
    // Removed and started again: a restart at magnitude 1e-6 doubles the window.
    perturb_dual_remove(&dw, env, lp);
    lp->simplex->objective_limit = 100.0;
    rec.action_iteration = 0;
    rec.reference = 200.0;
    progress_check(&rec, env, lp);
    EXPECT_EQ(dw.perturb.starts, 2);
    EXPECT_EQ(rec.window, 2 * window);
  }
}

// On the primal side the limit moves only while the value is far from it.
TEST_F(Progress, PrimalStallMovesLimitOnlyFarFromIt) {
  struct Case {
    double value, limit;
  } cases[] = {{150.0, 98.5}, {100.5, 100.0}};
  for (const Case &c : cases) {
    stalled(SPLX_METHOD_PRIMAL, 2, c.value, -1000.0);
    // The restart after the start factors the basis as on the dual side.
    EXPECT_EQ(progress_check(&rec, env, lp), 0);
    EXPECT_TRUE(lp_has_factor(lp));
    EXPECT_DOUBLE_EQ(lp->simplex->objective_limit, c.limit) << c.value;
    EXPECT_EQ(pw.perturb.active, 1);
  }
}

// While a perturbation is active a stall is met with tolerance corrections
// and a shift pass instead of a new start.
TEST_F(Progress, ActivePerturbationCorrectsAndShifts) {
  stalled(SPLX_METHOD_PRIMAL, 2, 100.0, -1000.0);
  pw.perturb.active = 1;
  lp->solution->basic_x[1] = 12.0;  // x4 above its upper bound 10
  for (int i = 0; i < kM; i++) lp->solution->pi[i] = 0.0;
  EXPECT_EQ(progress_check(&rec, env, lp), 0);
  EXPECT_DOUBLE_EQ(pw.opt_tol, 1e-5);  // raised to the dual residual, capped at ten times
  EXPECT_DOUBLE_EQ(pw.feas_tol_in_force, 1e-6 / 3.17);
  EXPECT_EQ(work_upper[4], 12.0);
  EXPECT_EQ(pw.perturb.starts, 0);
  EXPECT_EQ(rec.action_iteration, 1000);
}

// The end of a run removes the perturbation of its side and restores the
// objective limit from the parameters.
TEST_F(Progress, EndOfRunRestoresLimit) {
  stalled(SPLX_METHOD_DUAL, 2, 0.0, 0.0);
  param_set_dbl(env, ZRV_PARAM_OBJULIM, 500.0);
  param_set_dbl(env, ZRV_PARAM_OBJLLIM, -300.0);
  perturb_dual_start(&dw, env, lp);
  progress_end_perturbation(nullptr, env, lp);
  EXPECT_EQ(dw.perturb.active, 0);
  EXPECT_EQ(lp->simplex->objective_limit, 500.0);
  lp->solution->method = SPLX_METHOD_PRIMAL;
  progress_end_perturbation(nullptr, env, lp);
  EXPECT_EQ(lp->simplex->objective_limit, -300.0);
  rebuild(-1);
  stalled(SPLX_METHOD_DUAL, 2, 0.0, 0.0);
  param_set_dbl(env, ZRV_PARAM_OBJLLIM, -300.0);
  progress_end_perturbation(nullptr, env, lp);
  EXPECT_EQ(lp->simplex->objective_limit, 300.0);
}

// The caps follow their parameters between runs and tighten after a run that
// needed many times the iterations of its start.
TEST_F(Progress, ToleranceCaps) {
  LpData *d = lp->data;
  int64_t slot = 5;
  d->work_tol_b = 1e-9;
  progress_sync_tolerance_caps(&slot, env, lp);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(d->work_tol_b, 1e-9);  // parameter unchanged: the tightened cap stays
  param_set_dbl(env, kParamDualTolCap.number, 1e-7);
  progress_sync_tolerance_caps(&slot, env, lp);
  EXPECT_EQ(d->work_tol_b, 1e-7);
  progress_note_start_iteration(&slot, 150);
  progress_note_start_iteration(&slot, 170);
  EXPECT_EQ(slot, 150);

  struct Case {
    int64_t start, iterations;
    double expect;
  } cases[] = {{150, 3000, 1e-8}, {99, 3000, 1e-6}, {150, 199, 1e-6}, {10, 100000, 1e-6},
               {100, 5100, 1e-9}, {100, 250, 1e-7}, {100, 150, 1e-6}};
  for (const Case &c : cases) {
    d->work_tol_a = 1e-6;
    lp->solution->itcnt = c.iterations;
    progress_tighten_tolerance_caps(c.start, env, lp);
    EXPECT_DOUBLE_EQ(d->work_tol_a, c.expect) << c.start << " " << c.iterations;
  }
  // A singular basis puts both caps back and ends the tightening.
  lp->simplex->sing_repairs = 1;
  d->work_tol_a = d->work_tol_b = 1e-9;
  lp->solution->itcnt = 3000;
  progress_tighten_tolerance_caps(150, env, lp);
  EXPECT_EQ(d->work_tol_a, 1e-6);
  EXPECT_EQ(d->work_tol_b, 1e-7);
  EXPECT_EQ(d->caps_tightening, 0);
}

// With a factored basis the primal side first recomputes the duals from the
// basic costs; the dual residual is then negligible and the phase-2
// optimality tolerance is relaxed instead of raised to it.
TEST_F(Progress, ActivePerturbationRecomputesDuals) {
  stalled(SPLX_METHOD_PRIMAL, 2, 100.0, -1000.0);
  pw.perturb.active = 1;
  LuProblem view;
  ASSERT_EQ(lu_problem_view(lp, &view), 0);
  view.header = lp->solution->head;
  view.status = lp->solution->status_all;
  double u = 0.01;
  ASSERT_EQ(lu_factor_basis(&view, &u, 0, nullptr, 1e-11), 0);
  lu_problem_view_store(lp, &view);
  ASSERT_TRUE(lp_has_factor(lp));
  for (int i = 0; i < kM; i++) lp->solution->pi[i] = 0.0;
  EXPECT_EQ(progress_check(&rec, env, lp), 0);
  const double *y = lp->solution->pi;
  // Columns of the basis {x1, x4, slack 6}: entries 1+i+j, and -1 in row 1.
  const double col[kM][kM] = {{2, 3, 4}, {5, 6, 7}, {0, -1, 0}};
  for (int k = 0; k < kM; k++)
    EXPECT_NEAR(y[0] * col[k][0] + y[1] * col[k][1] + y[2] * col[k][2], lp->solution->basic_cost[k], 1e-12) << k;
  EXPECT_DOUBLE_EQ(pw.opt_tol, 2e-6);
}

// Dual phase 1 whose value keeps returning to the same low point stops
// passing box breakpoints once four check intervals pass without a new least
// value; a phase 1 that keeps improving, or a stalled phase 2, keeps them.
TEST_F(Progress, PhaseOneCycleSwitchesFlippingOff) {
  struct Case {
    int32_t phase;
    bool cycling;
    int expected_flipping;
  } cases[] = {{1, true, 0}, {1, false, 1}, {2, true, 1}};
  int st = 0;
  for (const Case &c : cases) {
    RatioTestRecord *ratio = ratio_record_create(env, 8, &st);
    ASSERT_EQ(st, 0);
    stalled(SPLX_METHOD_DUAL, c.phase, 20.0, 20.0);
    dw.ratio = ratio;
    rec.window = 1 << 30;  // no remedy interferes
    rec.check_interval = 10;
    rec.reference_iteration = 0;
    double value = 20.0;
    for (int64_t it = 1; it <= 200; ++it) {
      value = c.cycling ? (it % 7 == 0 ? 0.06 : 20.0) : value * 0.99;
      lp->solution->itcnt = it;
      lp->solution->objective = value;
      lp->solution->pi[0] = value / 4.0;
      ASSERT_EQ(progress_check(&rec, env, lp), 0);
      if (it == 40) EXPECT_EQ(ratio->flipping_allowed, 1) << "within the window";
    }
    EXPECT_EQ(ratio->flipping_allowed, c.expected_flipping) << c.phase << " " << c.cycling;
    dw.ratio = nullptr;
    ratio_record_free(&ratio);
  }
}
