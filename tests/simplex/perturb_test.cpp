#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "safeguard_fixture.h"
#include "simplex/safeguards/perturbation.h"

namespace {

using Perturbation = SafeguardLp;

bool same_bits(const double *a, const double *b, int n) { return std::memcmp(a, b, sizeof(double) * n) == 0; }

}  // namespace

// The dual start draws one number per nonbasic, non-fixed column in column
// order (a free column draws without being perturbed), shifts the costs by
// sense * u * m and books the correction; the removal copies the costs back.
TEST_F(Perturbation, DualStartFollowsTheSeedAndRemovalRestoresCosts) {
  for (int sense : {1, -1}) {
    rebuild(sense);
    perturb_record_init(&dw.perturb, env);
    ASSERT_EQ(dw.perturb.magnitude, 1e-6);
    const uint64_t seed = 20261214;
    rand_set_state(env, seed);
    const std::vector<double> u = draws(seed, 3);  // x0 (upper), x3 (free), slack 5
    perturb_dual_start(&dw, env, lp);
    const double m = 1e-6, s = sense;
    EXPECT_EQ(work_costs[0], 1.5 - s * u[0] * m) << sense;
    EXPECT_EQ(work_costs[3], 0.5) << "a free column keeps its cost";
    EXPECT_EQ(work_costs[5], s * u[2] * m) << sense;
    for (int j : {1, 2, 4, 6}) EXPECT_EQ(work_costs[j], lp->data->obj[j < kN ? j : 0] * (j < kN)) << j;
    EXPECT_EQ(lp->simplex->objective_offset, s * u[0] * m * 4.0);
    EXPECT_EQ(dw.perturb.active, 1);
    EXPECT_EQ(dw.perturb.starts, 1);
    EXPECT_EQ(results, "Perturbation started.\n");
    EXPECT_EQ(lp_solver_state_flag(lp), 1);
    // A lazy perturbation and a shift on top; the removal undoes them all.
    perturb_cost_on_leave(&dw, env, lp, 4);
    perturb_add_cost_shift(&dw, lp, 6, 0.25);
    perturb_dual_remove(&dw, env, lp);
    EXPECT_TRUE(same_bits(work_costs.data(), lp->data->obj, kN));
    for (int j = kN; j < kBase; j++) EXPECT_EQ(work_costs[j], 0.0);
    EXPECT_EQ(lp->simplex->objective_offset, 0.0);
    EXPECT_EQ(dw.perturb.active, 0);
    EXPECT_EQ(dw.perturb.shifts, 0);
    EXPECT_EQ(dw.refresh_request, SPLX_REFRESH);
    EXPECT_EQ(results, "Perturbation started.\nRemoving perturbation.\n");
  }
}

// The primal start widens the finite bounds of the basic columns (lower
// before upper, ascending columns) and moves the right-hand side of a basic
// slack's row; a basic column without finite bounds draws nothing.
TEST_F(Perturbation, PrimalStartFollowsTheSeedAndRemovalRestoresBounds) {
  lp->solution->status_all[3] = SPLX_BASIC;  // the free column, basic
  perturb_record_init(&pw.perturb, env);
  const uint64_t seed = 77;
  rand_set_state(env, seed);
  const std::vector<double> u = draws(seed, 4);  // x1 lower, x4 lower, x4 upper, slack 6
  perturb_primal_start(&pw, env, lp);
  const double m = 1e-6;
  EXPECT_EQ(work_lower[1], -1.0 - u[0] * m);
  EXPECT_EQ(work_upper[1], 1e30);
  EXPECT_EQ(work_lower[3], -1e30);
  EXPECT_EQ(work_upper[3], 1e30);
  EXPECT_EQ(work_lower[4], 0.0 - u[1] * m);
  EXPECT_EQ(work_upper[4], 10.0 + u[2] * m);
  EXPECT_EQ(work_rhs[1], 1.0 - u[3] * m);
  EXPECT_EQ(work_rhs[0], 4.0);
  EXPECT_EQ(work_lower[0], 0.0);
  // Shifts on top, then the removal copies bounds and right-hand sides back.
  lp->solution->basic_x[0] = -1.5;  // x1 below its lower bound
  EXPECT_EQ(perturb_primal_shift(&pw, lp, 0), 1);
  perturb_bounds_on_enter(&pw, env, lp, 5);
  perturb_primal_remove(&pw, env, lp);
  EXPECT_TRUE(same_bits(work_lower.data(), lp->data->lb, kN));
  EXPECT_TRUE(same_bits(work_upper.data(), lp->data->ub, kN));
  EXPECT_TRUE(same_bits(work_rhs.data(), lp->data->rhs, kM));
  EXPECT_EQ(pw.refresh_marker, SPLX_REFRESH);
  EXPECT_EQ(lp_solver_state_flag(lp), 0);
}

// First start keeps the magnitude, every restart shrinks it tenfold to at
// most 1e-6; a magnitude below the tolerances pulls the capped ones down.
TEST_F(Perturbation, MagnitudeAndCappedTolerances) {
  ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_EPPER, 1e-4), 0);
  perturb_record_init(&dw.perturb, env);
  const double expected[] = {1e-4, 1e-6, 1e-7};
  for (double mag : expected) {
    perturb_dual_start(&dw, env, lp);
    EXPECT_DOUBLE_EQ(dw.perturb.magnitude, mag);
  }
  EXPECT_EQ(dw.perturb.starts, 3);
  EXPECT_NE(results.find("Reperturbation started.\n"), std::string::npos);

  param_set_dbl(env, ZRV_PARAM_EPPER, 1e-6);
  DualSimplexWork fresh{};
  fresh.work_costs = work_costs.data();
  fresh.opt_tol_capped[0] = fresh.opt_tol_capped[1] = 1e-6;
  perturb_record_init(&fresh.perturb, env);
  perturb_dual_start(&fresh, env, lp);
  EXPECT_DOUBLE_EQ(fresh.opt_tol_capped[0], 1e-9);
  EXPECT_DOUBLE_EQ(fresh.opt_tol_capped[1], 1e-9);
  perturb_record_init(&pw.perturb, env);
  perturb_primal_start(&pw, env, lp);
  EXPECT_DOUBLE_EQ(pw.feas_tol_capped, 1e-8);
  EXPECT_DOUBLE_EQ(pw.feas_tol_in_force, 1e-8);
}

// A dual shift makes the reduced cost feasible by 10 tol (exactly 0 when it
// was far off) and books the cost change; beyond 1000 it is refused.
TEST_F(Perturbation, DualShiftCases) {
  struct Case {
    int32_t j, status;
    double dj, expect_dj;
    int result;
    double cost_change, correction;
  } cases[] = {
      {0, SPLX_AT_UPPER, -5e-7, 9.5e-6, 1, -1e-5, 1e-5 * 4.0},  // cost += sense*b, correction -= c*ub
      {5, SPLX_AT_LOWER, -1e-3, 0.0, 1, 1e-3, 0.0},             // a slack books no correction
      {4, SPLX_AT_LOWER, -2e-3, 0.0, 1, 2e-3, -2e-3 * 0.0},
      {0, SPLX_AT_LOWER, -2000, -2000, 0, 0.0, 0.0},  // refused
      {3, SPLX_FREE_OR_SUPERBASIC, 0.25, 0.0, 1, -0.25, 0.25 * 7.0},
  };
  ASSERT_EQ(splx_idxlist_set(&lp->solution->superbasic_primal, 3, nullptr, 7.0), 0);
  perturb_record_init(&dw.perturb, env);
  for (const Case &c : cases) {
    lp->solution->status_all[c.j] = c.status;
    lp->solution->dj[c.j] = c.dj;
    const double cost = work_costs[c.j], offset = lp->simplex->objective_offset;
    const int64_t shifts = dw.perturb.shifts;
    EXPECT_EQ(perturb_dual_shift(&dw, lp, c.j), c.result) << c.j;
    EXPECT_NEAR(lp->solution->dj[c.j], c.expect_dj, 1e-18) << c.j;
    EXPECT_NEAR(work_costs[c.j] - cost, c.cost_change, 1e-15) << c.j;
    EXPECT_NEAR(lp->simplex->objective_offset - offset, c.correction, 1e-15) << c.j;
    EXPECT_EQ(dw.perturb.shifts - shifts, c.result) << c.j;
  }
  // In dual phase 1 a shifted infeasibility leaves the phase value.
  dw.phase = 1;
  lp->solution->objective = 1.0;
  lp->solution->status_all[0] = SPLX_AT_LOWER;
  lp->solution->dj[0] = -0.25;
  perturb_dual_shift(&dw, lp, 0);
  EXPECT_DOUBLE_EQ(lp->solution->objective, 0.75);
}

// Whole-array passes: only columns at a bound with reduced costs below -tol
// (free columns and refused ones are skipped), and only while allowed.
TEST_F(Perturbation, DualShiftPass) {
  SolutionRecord *s = lp->solution;
  perturb_record_init(&dw.perturb, env);
  s->status_all[2] = SPLX_AT_LOWER;
  s->dj[0] = -1e-3;   // at upper: shifted
  s->dj[2] = -5000;   // refused
  s->dj[3] = -1;      // free: not by the pass
  s->dj[5] = -5e-7;   // above -tol: left
  perturb_record_init_pivot(&dw.perturb, 1);  // limit 0: no passes
  perturb_dual_shift_all(&dw, lp, lp_ticks(env));
  EXPECT_EQ(s->dj[0], -1e-3);
  perturb_record_init(&dw.perturb, env);
  perturb_dual_shift_all(&dw, lp, lp_ticks(env));
  EXPECT_EQ(s->dj[0], 0.0);
  EXPECT_EQ(s->dj[2], -5000);
  EXPECT_EQ(s->dj[3], -1);
  EXPECT_EQ(s->dj[5], -5e-7);
  EXPECT_EQ(dw.perturb.shifts, 1);
}

// A primal shift moves the violated bound (or, for a slack, the value and the
// row's right-hand side) by at least 10 tol; beyond 1000 it is refused but
// still counted, and the removal reports the count.
TEST_F(Perturbation, PrimalShiftCases) {
  SolutionRecord *s = lp->solution;
  perturb_record_init(&pw.perturb, env);
  s->basic_x[0] = -1.0 - 1e-7;  // x1 just below -1: shifted by 10 tol
  EXPECT_EQ(perturb_primal_shift(&pw, lp, 0), 1);
  EXPECT_DOUBLE_EQ(s->basic_lower[0], -1.0 - 1e-5);
  EXPECT_DOUBLE_EQ(work_lower[1], -1.0 - 1e-5);
  s->basic_x[1] = 12.0;  // x4 above 10
  EXPECT_EQ(perturb_primal_shift(&pw, lp, 1), 1);
  EXPECT_DOUBLE_EQ(s->basic_upper[1], 12.0);
  EXPECT_DOUBLE_EQ(work_upper[4], 12.0);
  s->basic_x[2] = -0.5;  // slack 6 of the 'G' row (coefficient -1) below 0
  EXPECT_EQ(perturb_primal_shift(&pw, lp, 2), 1);
  EXPECT_DOUBLE_EQ(s->basic_x[2], 0.0);
  EXPECT_DOUBLE_EQ(work_rhs[1], 1.0 - 0.5);
  s->basic_x[1] = 5000.0;  // refused
  const double upper = work_upper[4];
  EXPECT_EQ(perturb_primal_shift(&pw, lp, 1), 0);
  EXPECT_EQ(work_upper[4], upper);
  EXPECT_EQ(pw.perturb.shifts, 4);
  perturb_primal_remove(&pw, env, lp);
  EXPECT_EQ(results, "Removing shift (4).\n");
  EXPECT_DOUBLE_EQ(pw.feas_tol_capped, 1e-7);
  EXPECT_DOUBLE_EQ(pw.feas_tol_in_force, 1e-7);
}

// The lazy perturbations act once per column.
TEST_F(Perturbation, LazyPerturbationActsOnce) {
  perturb_record_init(&dw.perturb, env);
  perturb_record_init(&pw.perturb, env);
  rand_set_state(env, 5);
  const std::vector<double> u = draws(5, 4);
  perturb_cost_on_leave(&dw, env, lp, 4);  // at lower (status 1 counts as "otherwise")
  EXPECT_EQ(work_costs[4], 1.0 + u[0] * 1e-6);
  EXPECT_EQ(lp->solution->dj[4], u[0] * 1e-6);
  perturb_cost_on_leave(&dw, env, lp, 4);
  EXPECT_EQ(work_costs[4], 1.0 + u[0] * 1e-6);
  perturb_cost_on_leave(&dw, env, lp, 5);  // a slack with cost 0
  EXPECT_EQ(work_costs[5], u[1] * 1e-6);
  lp->simplex->leaving_pos = 2;
  perturb_bounds_on_enter(&pw, env, lp, 5);  // slack of the 'L' row enters at position 2
  EXPECT_EQ(work_rhs[0], 4.0 + u[2] * 1e-6);
  EXPECT_EQ(lp->solution->basic_x[2], 2.0 + u[2] * 1e-6);
  perturb_bounds_on_enter(&pw, env, lp, 5);
  EXPECT_EQ(work_rhs[0], 4.0 + u[2] * 1e-6);
  perturb_bounds_on_enter(&pw, env, lp, 1);  // x1: only its finite lower bound
  EXPECT_EQ(work_lower[1], -1.0 - u[3] * 1e-6);
  EXPECT_EQ(work_upper[1], 1e30);
  perturb_bounds_on_enter(&pw, env, lp, 1);
  EXPECT_EQ(work_lower[1], -1.0 - u[3] * 1e-6);
}

// Superbasics outside their working bounds move onto them; the primal
// removal drops superbasics that are no longer free.
TEST_F(Perturbation, SuperbasicsOutsideTheirBounds) {
  IndexedValueList *sb = &lp->solution->superbasic_primal;
  int32_t *status = lp->solution->status_all;
  perturb_record_init(&pw.perturb, env);
  status[0] = status[5] = SPLX_FREE_OR_SUPERBASIC;
  ASSERT_EQ(splx_idxlist_set(sb, 0, nullptr, 5.0), 0);   // above its upper bound 4
  ASSERT_EQ(splx_idxlist_set(sb, 3, nullptr, 1.0), 0);   // free: stays
  ASSERT_EQ(splx_idxlist_set(sb, 5, nullptr, -2.0), 0);  // slack below 0
  perturb_shift_superbasics(&pw, lp, lp_ticks(env));
  EXPECT_EQ(sb->count, 1);
  EXPECT_EQ(splx_idxlist_find(sb, 3), 0);
  EXPECT_EQ(status[0], SPLX_AT_UPPER);
  EXPECT_EQ(work_upper[0], 5.0);
  EXPECT_EQ(status[5], SPLX_AT_LOWER);
  EXPECT_EQ(work_rhs[0], 4.0 + 2.0);
  EXPECT_EQ(pw.perturb.shifts, 2);

  status[4] = SPLX_FREE_OR_SUPERBASIC;
  ASSERT_EQ(splx_idxlist_set(sb, 4, nullptr, -1.0), 0);  // below its lower bound 0
  ASSERT_EQ(splx_idxlist_set(sb, 1, nullptr, 0.0), 0);   // basic now: dropped
  perturb_primal_remove(&pw, env, lp);
  EXPECT_EQ(sb->count, 1);
  EXPECT_EQ(status[4], SPLX_AT_LOWER);
  EXPECT_EQ(splx_idxlist_find(sb, 3), 0);
}
