// The work records of the two methods: creation, reuse, growth with the
// model, the dual long-step limit and the primal utilities (settings, phase
// decision, reduced costs, objective and infeasibility).
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/dual/dual_work.h"
#include "simplex/primal/primal_work.h"
#include "simplex/common/column_space.h"
#include "splx_fixture.h"

// The model tests fake both records with zeroed 4096-byte blocks.
static_assert(sizeof(DualSimplexWork) <= 4096 && sizeof(PrimalSimplexWork) <= 4096);

namespace {

// n columns with the given bounds in one 'L' row (coefficients 1) and a
// second row 'E'; costs as given.
DenseModel boxed_model(const std::vector<double> &lb, const std::vector<double> &ub, const std::vector<double> &c) {
  DenseModel m;
  m.obj = c;
  m.lb = lb;
  m.ub = ub;
  m.rhs = {1, 0};
  m.sense = {'L', 'E'};
  m.a = {std::vector<double>(c.size(), 1.0), std::vector<double>(c.size(), 0.0)};
  m.a[1][0] = 1;
  return m;
}

}  // namespace

TEST_F(SimplexTest, DualLongStepLimitFollowsBoxedColumnsAndCosts) {
  struct Case {
    std::vector<double> lb, ub, c;
    int32_t setting;
    bool basis;
    int64_t limit;  // -2 for the row count
  } cases[] = {
      // N = 4 (three columns, one slack): two boxed columns are N / 2.
      {{0, 0, 0}, {1, 1, 1e20}, {1, 2, 0}, -1, false, 0},
      {{0, 0, 0}, {1, 1, 1}, {1, 2, 0}, -1, false, -2},
      {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, -1, false, 0},     // one non-zero cost: stays
      {{0, 0, 0}, {1, 1, 1}, {1, 2e9, 0}, -1, false, 0},   // large cost: stays
      {{0, 0, 0}, {1, 1, 1}, {1, 2, 0}, -1, true, 0},      // advanced start
      {{0, 0, 0}, {1, 1, 1}, {1, 2, 0}, 2, false, SPLX_NO_LIMIT},
      {{0, 0, 0}, {1, 1, 1}, {1, 2, 0}, 0, false, 0},
  };
  for (const Case &c : cases) {
    Problem *lp = prepared(boxed_model(c.lb, c.ub, c.c));
    ASSERT_EQ(param_set_int(env, kParamLongStep.number, c.setting), 0);
    if (c.basis) {
      ASSERT_EQ(lp_start_new(lp), 0);
      lp->start->cstat = static_cast<int32_t *>(mem_calloc(3, 4));
      lp->start->rstat = static_cast<int32_t *>(mem_calloc(2, 4));
    }
    ASSERT_EQ(dual_init_work(env, lp), 0);
    int64_t want = c.limit == -2 ? lp->data->nrows : c.limit;
    EXPECT_EQ(lp->dual_work->ratio->sorted_limit, want) << c.setting << " " << c.c[1] << " " << c.ub[2];
  }
}

TEST_F(SimplexTest, DualWorkIsReusedAndGrowsWithTheModel) {
  Problem *lp = prepared(senses_model("LG"));
  ASSERT_EQ(dual_init_work(env, lp), 0);
  DualSimplexWork *w = lp->dual_work;
  EXPECT_EQ(w->phase1_tol, 1e-7);
  EXPECT_EQ(w->refresh_request, SPLX_REFRESH);
  EXPECT_EQ(w->pricing_refresh_mark, -1);
  EXPECT_EQ(w->selector.mode, MINSEL_RESTART);
  EXPECT_EQ(w->work_costs[0], 1.0);
  EXPECT_EQ(w->work_costs[lp->data->ncols_total], 0.0);

  // Kept arrays and working costs while the costs are valid.
  double *costs = w->work_costs;
  w->work_costs[0] = 7.5;
  w->costs_valid = 1;
  w->phase = 2;
  w->rejected_count = 1;
  w->row_marks[1] = SPLX_ROW_REJECTED;
  ASSERT_EQ(dual_init_work(env, lp), 0);
  EXPECT_EQ(lp->dual_work, w);
  EXPECT_EQ(w->work_costs, costs);
  EXPECT_EQ(w->work_costs[0], 7.5);
  EXPECT_EQ(w->phase, 0);
  EXPECT_EQ(w->row_marks[1], 0);
  dual_mark_values_stale(lp);
  ASSERT_EQ(dual_init_work(env, lp), 0);
  EXPECT_EQ(w->work_costs[0], 1.0);

  // The record moves to a problem with more rows and columns: its arrays are
  // made anew for the larger model (the sanitizer checks every access).
  Problem *big = prepared(senses_model("LGLGLGLGLGLGLGLGLGLG"));
  big->dual_work = lp->dual_work;
  lp->dual_work = nullptr;
  big->dual_work->costs_valid = 1;
  ASSERT_EQ(dual_init_work(env, big), 0);
  w = big->dual_work;
  const int32_t m = big->data->nrows, N = big->data->ncols_slack;
  EXPECT_GE(w->alloc_rows, m);
  EXPECT_GE(w->alloc_cols, N);
  for (int32_t i = 0; i < m; ++i) w->row_marks[i] = 0, w->row_work.values[i] = 0.0;
  for (int32_t j = 0; j < N; ++j) w->signed_costs[j] = w->work_costs[j] + w->phase1_values[j];
  EXPECT_EQ(w->bias.count, m);
  EXPECT_EQ(w->selector.n, big->data->ncols_total);
  EXPECT_EQ(w->work_costs[1], 1.0);  // costs taken from the new problem
  dual_free_work(big);
  EXPECT_EQ(big->dual_work, nullptr);
  dual_free_work(big);  // nothing left to free
}

// ---------------------------------------------------------------------------
// Primal work record.

TEST_F(SimplexTest, PrimalLimitsByRowCount) {
  struct Case {
    int rows;
    int32_t singlim, partial, threshold;
  } cases[] = {{5, 10, 5, 0},      {99, 10, 5, 1},    {100, 10, 10, 2},  {499, 10, 10, 2},
               {999, 10, 15, 2},   {1000, 10, 20, 3}, {9999, 10, 25, 3}, {10000, 10, 30, 4},
               {10000, 1, 30, 0},  {500, 2, 15, 1},   {150, 0, 10, 2}};
  for (const Case &c : cases) {
    DenseModel m;
    m.obj = {1};
    m.lb = {0};
    m.ub = {1};
    m.rhs.assign(c.rows, 1.0);
    m.sense.assign(c.rows, 'L');
    m.a.assign(c.rows, std::vector<double>{1.0});
    Problem *lp = prepared(m, SPLX_METHOD_PRIMAL);
    ASSERT_EQ(param_set_int(env, ZRV_PARAM_SINGLIM, c.singlim), 0);
    ASSERT_EQ(primal_init_work(env, lp), 0);
    primal_set_limits(env, lp, 3);
    EXPECT_EQ(lp->simplex->partial_size, c.partial) << c.rows;
    EXPECT_EQ(lp->simplex->sing_quiet, c.threshold) << c.rows << " " << c.singlim;
    EXPECT_EQ(lp->primal_work->pricing_kind, 3);
    lp_free(env, &lp);
  }
}

namespace {

// Columns: 0 in [1, 5], 1 free, 2 in [-1e20, 3]; rows 'L', 'G', 'E'.
DenseModel phase_model() {
  DenseModel m;
  m.obj = {2, -1, 3};
  m.lb = {1, -1e20, -1e20};
  m.ub = {5, 1e20, 3};
  m.rhs = {4, 1, 2};
  m.sense = {'L', 'G', 'E'};
  m.a = {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
  return m;
}

}  // namespace

TEST_F(SimplexTest, PrimalPhaseDecisionByBasicValues) {
  struct Case {
    int32_t var;  // 0, 2 structurals; 3 the 'L' slack; 5 the 'E' row's unit column
    double x;
    int phase;
    double cost, lower, upper;
  } cases[] = {
      {3, -2e-6, 1, -1, -1e20, 0},   {3, -5e-7, 2, 0, 0, 1e20},  {5, 0.5, 1, 1, 0, 1e20},
      {5, 5e-7, 2, 0, 0, 0},         {0, 0.5, 1, -1, -1e20, 1},  {0, 5.5, 1, 1, 5, 1e20},
      {0, 3.0, 2, 2, 1, 5},          {2, -1e30, 2, 3, -1e20, 3}, {2, 3 + 2e-6, 1, 1, 3, 1e20},
  };
  const double t = 1e-6;
  for (const Case &c : cases) {
    Problem *lp = prepared(phase_model(), SPLX_METHOD_PRIMAL);
    SolutionRecord *s = lp->solution;
    ASSERT_EQ(splx_slack_basis(env, lp, s->status_all, s->head), 0);
    ASSERT_EQ(primal_init_work(env, lp), 0);
    primal_set_limits(env, lp, 0);
    lp->primal_work->feas_tol_in_force = t;
    for (int32_t i = 0; i < 3; ++i) s->basic_x[i] = 0.0;
    // Put the tested variable basic at position 0.
    s->status_all[s->head[0]] = SPLX_AT_LOWER;
    s->head[0] = c.var;
    s->status_all[c.var] = SPLX_BASIC;
    s->basic_x[0] = c.x;
    double v = primal_set_phase(lp, 0, lp_ticks(env), t);
    EXPECT_EQ(lp->primal_work->phase, c.phase) << c.var << " " << c.x;
    EXPECT_EQ(primal_is_feasible(lp, lp_ticks(env), t), c.phase == 2);
    EXPECT_EQ(s->basic_cost[0], c.cost) << c.var << " " << c.x;
    EXPECT_EQ(s->basic_lower[0], c.lower) << c.var << " " << c.x;
    EXPECT_EQ(s->basic_upper[0], c.upper) << c.var << " " << c.x;
    EXPECT_EQ(s->objective, v);
    if (c.phase == 1) {
      EXPECT_GT(v, 0.0);
    }
    lp_free(env, &lp);
  }
}

// A return from phase 2 to phase 1 is counted and lowers the capped tolerance.
TEST_F(SimplexTest, ReturnToPhaseOneTightensTheCappedTolerance) {
  Problem *lp = prepared(phase_model(), SPLX_METHOD_PRIMAL);
  SolutionRecord *s = lp->solution;
  ASSERT_EQ(splx_slack_basis(env, lp, s->status_all, s->head), 0);
  ASSERT_EQ(primal_init_work(env, lp), 0);
  primal_set_limits(env, lp, 0);
  PrimalSimplexWork *w = lp->primal_work;
  for (int32_t i = 0; i < 3; ++i) s->basic_x[i] = 0.5;
  primal_set_phase(lp, 0, lp_ticks(env), 1e-6);
  ASSERT_EQ(w->phase, 1);  // the unit column holds 0.5
  s->basic_x[2] = 0.0;
  primal_set_phase(lp, 0, lp_ticks(env), 1e-6);
  ASSERT_EQ(w->phase, 2);
  double before = w->feas_tol_capped;
  s->basic_x[2] = 0.5;
  primal_set_phase(lp, 1, lp_ticks(env), 1e-6);  // quiet: not counted
  EXPECT_EQ(w->phase1_returns, 0);
  w->phase = 2;
  primal_set_phase(lp, 0, lp_ticks(env), 1e-6);
  EXPECT_EQ(w->phase1_returns, 1);
  EXPECT_LT(w->feas_tol_capped, before);
  EXPECT_EQ(w->feas_tol_in_force, w->feas_tol_capped);
}

TEST_F(SimplexTest, PrimalRightHandSideAndObjective) {
  DenseModel m = phase_model();
  Problem *lp = prepared(m, SPLX_METHOD_PRIMAL);
  SolutionRecord *s = lp->solution;
  ASSERT_EQ(splx_slack_basis(env, lp, s->status_all, s->head), 0);
  ASSERT_EQ(primal_init_work(env, lp), 0);
  // Column 0 at its lower bound 1, column 2 at its upper bound 3, column 1
  // free with a superbasic value 0.25.
  s->status_all[0] = SPLX_AT_LOWER;
  s->status_all[2] = SPLX_AT_UPPER;
  s->status_all[1] = SPLX_FREE_OR_SUPERBASIC;
  ASSERT_EQ(splx_idxlist_set(&s->superbasic_primal, 1, lp_ticks(env), 0.25), 0);
  std::vector<double> r(3);
  primal_compute_x(lp, r.data(), lp_ticks(env));
  EXPECT_DOUBLE_EQ(r[0], 4 - 1 - 0.25);
  EXPECT_DOUBLE_EQ(r[1], 1 - 1 - 3);
  EXPECT_DOUBLE_EQ(r[2], 2 - 0.25 - 3);

  // Basic values of the slack basis (slack of 'G' has coefficient -1) and the
  // objective: bounds of nonbasic columns, superbasic values, the offset.
  s->basic_x[0] = r[0];
  s->basic_x[1] = -r[1];
  s->basic_x[2] = r[2];
  lp->simplex->objective_offset = 10.0;
  EXPECT_DOUBLE_EQ(splx_objective_or_infeasibility(lp, 1, 2, lp_ticks(env)), 2 * 1 + 3 * 3 - 0.25 + 10.0);
  // Infeasibility: the 'E' row's unit column holds -1.25.
  EXPECT_DOUBLE_EQ(splx_objective_or_infeasibility(lp, 1, 1, lp_ticks(env)), 1.25);
}

TEST_F(SimplexTest, FixedColumnsTurnToTheirCheaperBound) {
  DenseModel m = phase_model();
  m.lb[0] = m.ub[0] = 2;  // fixed
  Problem *lp = prepared(m, SPLX_METHOD_PRIMAL);
  SolutionRecord *s = lp->solution;
  ASSERT_EQ(splx_slack_basis(env, lp, s->status_all, s->head), 0);
  ASSERT_EQ(splx_check_bounds(env, lp, lp->simplex->col_ints), 0);
  ASSERT_EQ(primal_init_work(env, lp), 0);
  lp->primal_work->phase = 2;
  s->pi[0] = 5.0;  // d_0 = 2 - (5 + 0) < 0
  s->pi[1] = 0.0;
  s->pi[2] = 0.0;
  std::vector<double> dj(lp->data->ref_cols);
  lp->solstat = 0;
  primal_compute_reduced_costs(lp, dj.data(), 0, lp_ticks(env));
  EXPECT_EQ(s->status_all[0], SPLX_AT_UPPER);
  EXPECT_DOUBLE_EQ(dj[0], 3.0);
  EXPECT_DOUBLE_EQ(dj[1], -1 - 5.0);                 // free column, unsigned
  EXPECT_DOUBLE_EQ(dj[lp->data->ncols_total], 0.0);  // basic slack

  // An optimal solution recomputes only the fixed columns of the saved list.
  ASSERT_EQ(splx_remove_fixed_columns(lp, lp->data->lb, lp->data->ub, lp->data->rhs, lp_ticks(env), 0.0), 0);
  lp->solstat = ZRV_STAT_OPTIMAL;
  s->pi[0] = 1.0;
  dj[1] = 42.0;
  primal_compute_reduced_costs(lp, dj.data(), 0, lp_ticks(env));
  EXPECT_EQ(s->status_all[0], SPLX_AT_LOWER);
  EXPECT_DOUBLE_EQ(dj[0], 1.0);
  EXPECT_EQ(dj[1], 42.0);
  primal_compute_reduced_costs(lp, dj.data(), 1, lp_ticks(env));
  EXPECT_EQ(dj[0], 0.0);
}

TEST_F(SimplexTest, PrimalWorkResetKeepsItsArraysAndGrowsWithTheModel) {
  Problem *lp = prepared(phase_model(), SPLX_METHOD_PRIMAL);
  ASSERT_EQ(primal_init_work(env, lp), 0);
  PrimalSimplexWork *w = lp->primal_work;
  double *lower = w->work_lower;
  RatioTestRecord *ratio = w->ratio;
  w->phase = 2;
  w->perturb.active = 1;
  ASSERT_EQ(primal_init_work(env, lp), 0);
  EXPECT_EQ(lp->primal_work, w);
  EXPECT_EQ(w->work_lower, lower);
  EXPECT_EQ(w->ratio, ratio);
  EXPECT_EQ(w->phase, 0);
  EXPECT_EQ(w->perturb.active, 0);
  EXPECT_EQ(w->opt_tol_phase1, 1e-7);

  Problem *big = prepared(senses_model("LGLGLGLGLGLGLGLGLGLG"), SPLX_METHOD_PRIMAL);
  big->primal_work = lp->primal_work;
  lp->primal_work = nullptr;
  ASSERT_EQ(primal_init_work(env, big), 0);
  w = big->primal_work;
  EXPECT_GE(w->alloc_rows, big->data->nrows);
  for (int32_t i = 0; i < big->data->nrows; ++i) EXPECT_EQ(w->work_rhs[i], big->data->rhs[i]);
  EXPECT_EQ(w->bias.count, lp_column_capacity(big->data));
  primal_free_work(big);
  EXPECT_EQ(big->primal_work, nullptr);
}

// Refactorization recomputes the basic values from b - N x_N: after it,
// B x_B equals that right-hand side.
TEST_F(SimplexTest, PrimalRefactorRecomputesBasicValues) {
  for (const char *senses : {"LGL", "LEG"}) {
    DenseModel m = phase_model();
    m.sense = {senses[0], senses[1], senses[2]};
    m.a = {{1, 1, 0}, {1, 0, 1}, {2, 1, 1}};
    Problem *lp = prepared(m, SPLX_METHOD_PRIMAL);
    SolutionRecord *s = lp->solution;
    ASSERT_EQ(splx_slack_basis(env, lp, s->status_all, s->head), 0);
    ASSERT_EQ(primal_init_work(env, lp), 0);
    primal_set_limits(env, lp, 0);
    // Column 0 basic in place of the first row's slack.
    s->status_all[s->head[0]] = SPLX_AT_LOWER;
    s->head[0] = 0;
    s->status_all[0] = SPLX_BASIC;
    ASSERT_EQ(primal_refactor(env, lp), 0) << senses;
    std::vector<double> r(3), bx(3, 0.0);
    primal_compute_x(lp, r.data(), lp_ticks(env));
    for (int32_t k = 0; k < 3; ++k) {
      PackedSparseVector col;
      lp_get_col_with_slacks(lp, s->head[k], &col);
      for (int32_t e = 0; e < col.count; ++e) bx[col.indices[e]] += col.values[e] * s->basic_x[k];
    }
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(bx[i], r[i], 1e-12) << senses << " row " << i;
    lp_free(env, &lp);
  }
}
