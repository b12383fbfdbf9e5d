// The dual run's settings, the retry with the user's tolerances, the phase
// decision after the set-up, the fixed rows at the end of a run, the norm
// reset and the two iteration logs.
#include <cmath>
#include <vector>

#include "dual_fixture.h"
#include "simplex/pricing/dual_pricing.h"
#include "zarno.h"

namespace {

// Settings by model size and sense, on records laid out by the test.
TEST(DualSettings, ByModelSize) {
  struct Case {
    int32_t rows, cols, singlim, objsense;
    int32_t partial, threshold;
    double limit;
  } cases[] = {
      {5, 99, 10, 1, 5, 0, 1e75},          {5, 100, 10, 1, 10, 0, 1e75},
      {5000, 100000, 10, 1, 35, 3, 1e75},  {5000, 10, 2, 1, 5, 1, 1e75},
      {50, 10, 10, -1, 5, 1, 7.0},  // maximization: minus the lower limit
  };
  int st = 0;
  Environment *env = env_open(&st);
  ASSERT_EQ(st, 0);
  param_set_dbl(env, ZRV_PARAM_OBJLLIM, -7.0);
  param_set_dbl(env, ZRV_PARAM_EPOPT, 1e-5);
  for (const Case &c : cases) {
    LpData d{};
    SimplexState s{};
    DualSimplexWork w{};
    Problem p{};
    p.data = &d;
    p.simplex = &s;
    p.dual_work = &w;
    d.nrows = c.rows;
    d.ncols_total = c.cols;
    d.objsense = c.objsense;
    d.work_tol_b = 1e-6;
    param_set_int(env, ZRV_PARAM_SINGLIM, c.singlim);
    dual_set_limits(env, &p, 4);
    EXPECT_EQ(s.partial_size, c.partial) << c.cols;
    EXPECT_EQ(s.sing_quiet, c.threshold) << c.rows << " " << c.singlim;
    EXPECT_EQ(s.objective_limit, c.limit);
    EXPECT_EQ(w.opt_tol, 1e-5);
    EXPECT_EQ(w.opt_tol_capped[0], 1e-6);  // the working cap is tighter
    EXPECT_EQ(w.pricing_kind, 4);
  }
  env_close(&env);
}

// The retry applies once per counter, only after an end with relaxed
// tolerances, and only without an error.
TEST(DualRetry, OnceAfterRelaxedTolerances) {
  struct Case {
    int32_t status;
    double feas, phase1;
    int result;
    int32_t attempts;
    int expected;
  } cases[] = {
      {ZRV_STAT_OPTIMAL, 1e-5, 1e-7, 0, 0, 1},    {ZRV_STAT_OPTIMAL, 1e-6, 1e-7, 0, 0, 0},
      {ZRV_STAT_OPTIMAL, 1e-5, 1e-7, 0, 1, 0},    {ZRV_STAT_OPTIMAL, 1e-5, 1e-7, 1001, 0, 0},
      {ZRV_STAT_UNBOUNDED, 1e-6, 1e-6, 0, 0, 1},  {ZRV_STAT_UNBOUNDED, 1e-5, 1e-7, 0, 0, 0},
      {ZRV_STAT_INFEASIBLE, 1e-5, 1e-6, 0, 0, 0},
  };
  int st = 0;
  Environment *env = env_open(&st);
  ASSERT_EQ(st, 0);
  for (const Case &c : cases) {
    SolutionRecord sol{};
    DualSimplexWork w{};
    Problem p{};
    p.solution = &sol;
    p.dual_work = &w;
    p.solstat = c.status;
    sol.primal_feasible = sol.dual_feasible = 1;
    w.feas_tol = c.feas;
    w.phase1_tol = c.phase1;
    w.opt_tol = w.user_opt_tol = 1e-6;  // the user's tolerance, as set-up reads it
    w.opt_tol_capped[0] = w.opt_tol_capped[1] = 1e-6;
    int32_t attempts = c.attempts;
    EXPECT_EQ(dual_retry_unrelaxed(env, &p, &attempts, c.result), c.expected) << c.status << " " << c.feas;
    if (c.expected) {
      EXPECT_EQ(attempts, c.attempts + 1);
      EXPECT_EQ(p.solstat, 0);
      EXPECT_EQ(sol.primal_feasible, 0);
      EXPECT_EQ(w.feas_tol, 1e-6);
      EXPECT_EQ(w.phase1_tol, 1e-7);
      EXPECT_EQ(w.refresh_request, SPLX_REFRESH);
      EXPECT_EQ(dual_retry_unrelaxed(env, &p, &attempts, 0), 0);  // used up
    } else {
      EXPECT_EQ(p.solstat, c.status);
    }
  }
  env_close(&env);
}

struct DualRun : DualTest {
  Problem *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    DualTest::TearDown();
  }
  // Runs the set-up and stops before the first iteration.
  void set_up_only(const DenseModel &m) {
    lp = model(m);
    param_set_long(env, ZRV_PARAM_ITLIM, 0);
    param_set_int(env, ZRV_PARAM_SIMDISPLAY, 0);
    ASSERT_EQ(dual_optimize(env, lp, nullptr), 0);
    ASSERT_EQ(lp->solstat, ZRV_STAT_ITERATION_LIMIT);
  }
};

// The phase after the set-up from the slack basis: non-negative costs of a
// minimization are dual feasible (phase 2, the dual objective as figure); a
// negative cost on a column without upper bound is not (phase 1, the sum of
// dual infeasibilities as figure, box value +1, row activities -a_j). A boxed
// column stays out of the box problem (no mark, value 0); with a negative
// cost it is moved to its upper bound and adds nothing to the figure.
TEST_F(DualRun, PhaseFromTheSlackBasis) {
  set_up_only(two_row_model());
  EXPECT_EQ(lp->dual_work->phase, 2);
  EXPECT_EQ(lp->solution->objective, 0.0);
  EXPECT_EQ(lp->solution->dual_feasible, 1);
  lp_free(env, &lp);

  DenseModel m = two_row_model();
  m.obj = {-2, 1};
  m.ub[0] = 1e30;
  set_up_only(m);
  const DualSimplexWork *w = lp->dual_work;
  EXPECT_EQ(w->phase, 1);
  EXPECT_DOUBLE_EQ(lp->solution->objective, 2.0);
  EXPECT_EQ(lp->solution->dual_feasible, 0);
  EXPECT_EQ(w->phase1_values[0], 1.0);
  EXPECT_EQ(w->dual_infeasible[0], 1);
  EXPECT_EQ(w->phase1_values[1], 0.0);
  EXPECT_EQ(w->dual_feasible[1], 0);
  EXPECT_EQ(w->dual_infeasible[1], 0);
  std::vector<double> act(2);
  splx_compute_row_activity(lp, act.data(), lp_ticks(env));
  EXPECT_EQ(act, (std::vector<double>{-1.0, -3.0}));
  lp_free(env, &lp);

  m.obj = {-2, -1};
  set_up_only(m);
  w = lp->dual_work;
  EXPECT_EQ(w->phase, 1);
  EXPECT_EQ(lp->solution->status_all[1], SPLX_AT_UPPER);
  EXPECT_DOUBLE_EQ(lp->solution->objective, 2.0);
  EXPECT_EQ(w->dual_feasible[1] + w->dual_infeasible[1], 0);
}

// A free objective column in an equality row beside boxed columns of zero
// cost (the shape of a model that defines its objective by a row): one
// phase-1 pivot brings the free column into the basis. The start basis holds
// one boxed column of each all-ones equality row; letting the boxed columns
// block the phase-1 step costs a degenerate pivot each. min z,
// z = sum c_j y_j, y_{2k} + y_{2k+1} = 1, y in [0, 1]: the optimum takes the
// cheaper column of each pair.
TEST_F(DualTest, FreeObjectiveColumnEntersInOnePhaseOnePivot) {
  const int pairs = 12;
  DenseModel m;
  m.obj.assign(1, 1.0);
  m.lb.assign(1, -1e30);
  m.ub.assign(1, 1e30);
  m.a.assign(pairs + 1, std::vector<double>(1, 0.0));
  m.a[0][0] = 1.0;
  m.sense.assign(1, 'E');
  m.rhs.assign(1, 0.0);
  double optimum = 0;
  for (int k = 0; k < pairs; ++k) {
    const double c0 = 3.0 + (7 * k) % 11, c1 = 2.0 + (5 * k) % 13;
    for (double c : {c0, c1}) {
      m.obj.push_back(0.0);
      m.lb.push_back(0.0);
      m.ub.push_back(1.0);
      for (int i = 0; i <= pairs; ++i) m.a[i].push_back(i == 0 ? -c : i == k + 1 ? 1.0 : 0.0);
    }
    m.sense.push_back('E');
    m.rhs.push_back(1.0);
    optimum += std::min(c0, c1);
  }
  for (int scaled : {-1, 0}) {
    SCOPED_TRACE(scaled);
    Problem *lp = model(m);
    param_set_int(env, ZRV_PARAM_SCAIND, scaled);
    param_set_int(env, ZRV_PARAM_PERIND, 0);
    ASSERT_EQ(dual_optimize(env, lp, nullptr), 0);
    EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
    EXPECT_NEAR(lp->solution->objective, optimum, 1e-9);
    EXPECT_LE(lp->solution->phase1_cnt, 1);
    lp_free(env, &lp);
  }
}

// Rows whose duals the singularity repair fixed: a violation frees them once;
// a violation after that ends with status 6, primal infeasible and (in
// phase 2) dual feasible; marked rows without violation are reported as such.
TEST_F(DualRun, FixedRowsFreedOnceThenNotProvedOptimal) {
  set_up_only(two_row_model());
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  DualSimplexWork *w = lp->dual_work;
  ASSERT_EQ(w->phase, 2);
  st->sing_repairs = 2;
  st->sing_quiet = 1;
  param_set_int(env, ZRV_PARAM_SIMDISPLAY, 1);
  auto violated_end = [&] {
    lp->solstat = ZRV_STAT_OPTIMAL;
    s->primal_feasible = s->dual_feasible = 1;
    w->row_marks[0] = SPLX_ROW_FIXED;
    s->basic_x[0] = -0.5;
    s->basic_lower[0] = 0.0;
  };
  int32_t attempts = 0;
  violated_end();
  EXPECT_EQ(dual_free_fixed_rows(env, lp, &attempts), 1);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(lp->solstat, 0);
  EXPECT_EQ(w->row_marks[0], 0);
  EXPECT_NE(results.find("Attempting to free fixed rows.\n"), std::string::npos);
  EXPECT_NE(warnings.find("Reduced cost of fixed row 'r0' -0.5\n"), std::string::npos) << warnings;

  violated_end();
  EXPECT_EQ(dual_free_fixed_rows(env, lp, &attempts), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_NON_OPTIMAL);
  EXPECT_EQ(s->primal_feasible, 0);
  EXPECT_EQ(s->dual_feasible, 1);
  EXPECT_NE(results.find("There are 1 violations to optimality.\n"), std::string::npos);

  lp->solstat = ZRV_STAT_OPTIMAL;
  w->row_marks[1] = SPLX_ROW_FIXED;
  s->basic_x[1] = 0.0;
  EXPECT_EQ(dual_free_fixed_rows(env, lp, &attempts), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_NE(results.find("Fixed rows satisfy optimality criteria.\n"), std::string::npos);
}

// The norm reset drops the norms a run stored with its start; a fixed sub-problem
// type is refused, also through the exported function.
TEST_F(DualRun, NormResetDropsStoredNorms) {
  set_up_only(two_row_model());
  StartRecord *start = lp->start;
  ASSERT_NE(start, nullptr);
  ASSERT_GT(start->dnorm_count, 0);  // the run stored the norms of its basis
  EXPECT_EQ(ZRVkilldnorms(lp), 0);
  EXPECT_EQ(start->dnorm_count, 0);
  EXPECT_EQ(start->dnorm, nullptr);
  lp->probtype = PROBTYPE_FIXEDMILP;
  EXPECT_EQ(splx_kill_dnorms(env, lp), ZRVERR_NOT_SINGLE_PROBLEM);
  EXPECT_EQ(ZRVkilldnorms(lp), ZRVERR_NOT_SINGLE_PROBLEM);
  lp->probtype = PROBTYPE_LP;
}

// The display-2 line: fields at fixed columns, 75 characters; names cut by the
// next field; phase 1 of a scaled problem marked "sI"; a figure of 1e11 or
// more in exponent form; a bound move named by its new status.
TEST_F(DualRun, DetailLine) {
  DenseModel m = two_row_model();
  m.colnames = {"a_rather_long_column_name_x0", "x1"};
  m.rownames = {"row_with_a_long_name_r0", "r1"};
  set_up_only(m);
  SimplexState *st = lp->simplex;
  SolutionRecord *s = lp->solution;
  const int32_t slack0 = lp->data->ncols_total;  // slack column of row 0
  struct Case {
    int32_t phase;
    int64_t it;
    double figure;
    int32_t entering, leaving_pos, leaving, status;
    const char *line;
  } cases[] = {
      {2, 7, 1.5, 1, 0, slack0, 0,
       "     7               1.500000                     x1row_with_a_long_n slack\n"},
      {2, 8, 2e11, 0, -1, -1, SPLX_AT_UPPER,
       "     8           2.000000e+11a_rather_long_column_na    goes to upper bound\n"},
      {2, 9, -1.0, 1, -1, -1, SPLX_AT_LOWER,
       "     9              -1.000000                     x1    goes to lower bound\n"},
  };
  results.clear();
  for (const Case &c : cases) {
    lp->dual_work->phase = c.phase;
    s->itcnt = c.it;
    s->objective = c.figure;
    st->entering_col = c.entering;
    st->leaving_pos = c.leaving_pos;
    st->leaving_col = c.leaving;
    s->status_all[c.entering] = c.status;
    results.clear();
    dual_log_iteration_detail(env, lp);
    EXPECT_EQ(results, c.line);
    EXPECT_EQ(results.size(), 76u);
  }
  // Phase 1 of a scaled problem; the header comes with the first iteration.
  lp->dual_work->phase = 1;
  s->itcnt = 1;
  s->objective = 3.25;
  st->entering_col = -1;
  const bool scaled = lp_is_scaled(lp);
  results.clear();
  dual_log_iteration_detail(env, lp);
  EXPECT_EQ(results, std::string("\nIteration      Dual Objective            In Variable           Out Variable\n") +
                         (scaled ? "     1 sI" : "     1  I") + "            3.250000\n");
}

TEST_F(DualRun, SummaryLines) {
  set_up_only(two_row_model());
  SolutionRecord *s = lp->solution;
  s->itcnt = 1;
  s->objective = 1.6;
  results.clear();
  dual_log_iteration(env, lp);
  EXPECT_EQ(results, "\nIteration log . . .\nIteration:     1   Dual objective     =             1.600000\n");
  lp->dual_work->phase = 1;
  s->itcnt = 12;
  s->objective = 0.5;
  results.clear();
  dual_log_iteration(env, lp);
  EXPECT_EQ(results, lp_is_scaled(lp) ? "Iteration:    12   Scaled dual infeas =             0.500000\n"
                                      : "Iteration:    12   Dual infeasibility =             0.500000\n");
}

}  // namespace
