// The barrier as the drivers call it: the closed forms of problems without
// rows or without columns, the outcome mapping of barrier_entry, and the
// frame's checks with the settings it must put back on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier/interior/barrier_entry.h"
#include "barrier/interior/main_loop.h"
#include "entries/entry_fixture.h"
#include "model/qpdata.h"
#include "runtime/params.h"
#include "lp/barrier_crossover.h"

namespace {

class BarrierEntry : public DrvTest {
 protected:
  // The frame's saved settings, set away from their defaults so that a path
  // that forgot to restore one shows.
  void set_guarded() {
    param_set_int(env, ZRV_PARAM_ADVIND, 2);
    param_set_int(env, ZRV_PARAM_PERIND, 1);
    param_set_int(env, ZRV_PARAM_BARCROSSALG, 2);
    param_set_dbl(env, kParamBarTighten.number, 0.25);
    param_set_int(env, 1043, 0);
  }
  void expect_guarded(const char *path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(kParamAdvind.get(env), 2);
    EXPECT_EQ(kParamPerind.get(env), 1);
    EXPECT_EQ(kParamBarcrossalg.get(env), 2);
    EXPECT_EQ(kParamBarTighten.get(env), 0.25);
    EXPECT_EQ(kParamPresolveDisplay.get(env), 0);
  }
  Problem *columns_only(const std::vector<double> &cost, const std::vector<double> &lb,
                        const std::vector<double> &ub, int objsen = 1) {
    DenseModel m;
    m.objsense = objsen;
    m.obj = cost;
    m.lb = lb;
    m.ub = ub;
    return model(m);
  }
};

// Without rows every column is minimised on its own: a negative cost goes to
// the upper bound (none: unbounded), a positive one to the lower bound, and
// a zero cost to the point of its bounds nearest to 0, so that the point
// called optimal is feasible.
// (Run on the problem as it is: presolve would settle these shapes itself.)
TEST_F(BarrierEntry, NoRowsClosedForm) {
  int32_t near = 0;
  struct Case {
    const char *what;
    std::vector<double> cost, lb, ub;
    int objsen;
    int status;
    std::vector<double> x;
    double obj;
  } cases[] = {
      {"costs to their bounds", {2, -3, 0}, {1, -5, -4}, {4, 6, 7}, 1, 1, {1, 6, 0}, 2 - 18},
      {"zero cost above 0", {0, 0}, {1, -3}, {2, -1}, 1, 1, {1, -1}, 0},
      {"maximising", {2, -1}, {0, -2}, {3, 5}, -1, 1, {3, -2}, 6 + 2},
      {"negative cost, no upper bound", {-1, 1}, {0, 0}, {1e20, 1}, 1, 2, {1e20, 0}, NAN},
      {"positive cost, no lower bound", {1}, {-1e20}, {0}, 1, 2, {-1e20}, NAN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *lp = columns_only(c.cost, c.lb, c.ub, c.objsen);
    ASSERT_EQ(barrier_on_problem(env, lp, 1, &near, nullptr), 0) << errors;
    EXPECT_EQ(lp->solstat, c.status);
    ASSERT_NE(lp->solution, nullptr);
    if (c.status == 1) {
      for (size_t j = 0; j < c.x.size(); ++j) EXPECT_EQ(lp->solution->x[j], c.x[j]) << j;
      EXPECT_DOUBLE_EQ(lp->solution->objective, c.obj);
      EXPECT_EQ(lp->solution->primal_feasible, 1);
    }
    lp_free(env, &lp);
  }
}

// Rows without columns: each slack is its right-hand side; a row that cannot
// hold makes the problem infeasible.
TEST_F(BarrierEntry, NoColumnsClosedForm) {
  int32_t near = 0;
  struct Case {
    char sense;
    double rhs;
    int status;
    double slack;
  } cases[] = {{'L', -1, 3, -1}, {'L', 2, 1, 2}, {'G', 1, 3, -1}, {'G', -2, 1, 2}, {'E', 0.5, 3, 0.5}, {'E', 0, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.sense) + " " + std::to_string(c.rhs));
    DenseModel m;
    m.rhs = {c.rhs};
    m.sense = {c.sense};
    m.a = {{}};
    Problem *lp = model(m);
    ASSERT_EQ(barrier_on_problem(env, lp, 1, &near, nullptr), 0) << errors;
    EXPECT_EQ(lp->solstat, c.status);
    ASSERT_NE(lp->solution, nullptr);
    EXPECT_EQ(lp->solution->slack[0], c.slack);
    EXPECT_EQ(lp->solution->pi[0], 0.0);
    EXPECT_EQ(lp->solution->objective, 0.0);
    lp_free(env, &lp);
  }
}

// Without rows a diagonal quadratic objective has a column-wise closed form:
// each column at the clamped minimiser of its parabola, dj = c + 2 h x. A Q
// that couples columns has none: such a problem goes to the augmented-system
// engine like the other QPs with off-diagonal terms.
TEST_F(BarrierEntry, NoRowsQuadratic) {
  int32_t near = 0;
  // min -4 x1 + x2 + 0.5 (2 x1^2 + 4 x2^2), 0 <= x1 <= 1, -5 <= x2 <= 5:
  // x1 = min(2, 1) = 1, x2 = -1/4; objective -4 + 1 - 0.25 + 0.125.
  Problem *lp = columns_only({-4, 1}, {0, -5}, {1, 5});
  double diag[2] = {2, 4};
  QMatrix q{};
  q.separable = 1;
  q.diag = diag;
  QpData data{};
  data.qmat = &q;
  lp->qp = &data;
  lp->probtype = 5;
  ASSERT_EQ(barrier_on_problem(env, lp, 1, &near, nullptr), 0) << errors;
  EXPECT_EQ(lp->solstat, 1);
  ASSERT_NE(lp->solution, nullptr);
  EXPECT_EQ(lp->solution->x[0], 1.0);
  EXPECT_EQ(lp->solution->x[1], -0.25);
  EXPECT_EQ(lp->solution->dj[0], -2.0);
  EXPECT_EQ(lp->solution->dj[1], 0.0);
  EXPECT_DOUBLE_EQ(lp->solution->objective, -3.125);

  q.separable = 0;
  lp_clear_status(lp);
  EXPECT_EQ(barrier_on_problem(env, lp, 1, &near, nullptr), -ZRVERR_UNSUPPORTED);
  EXPECT_NE(lp->solstat, 1);
  lp->qp = nullptr;
  lp->probtype = 0;
  lp_free(env, &lp);
}

// Engine outcomes as barrier_entry hands them on: statuses pass, numerical
// trouble warns and comes back as an error, engine errors print once (the
// thread and overflow failures as exhausted memory) and come back negated,
// a signalled task stays silent.
TEST_F(BarrierEntry, OutcomeMapping) {
  struct Case {
    int outcome, result;
    bool error_line, warning_line;
  } cases[] = {
      {1, 1, false, false},        {3, 3, false, false},       {10, 10, false, false},
      {20, 20, false, false},      {42, -42, false, true},     {1001, -1001, true, false},
      {1802, -1802, true, false},  {9031, -9031, true, false}, {1810, -1810, true, false},
      {9034, -9034, false, false}, {-1422, -1422, false, false}, {1811, -1811, false, false},
      {1422, -1422, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.outcome);
    errors.clear();
    warnings.clear();
    EXPECT_EQ(bar_entry_status(env, c.outcome), c.result);
    EXPECT_EQ(lines(errors), c.error_line ? 1 : 0) << errors;
    EXPECT_EQ(lines(warnings), c.warning_line ? 1 : 0) << warnings;
    EXPECT_EQ(errors.find('%'), std::string::npos) << errors;  // a sentence, not a template
    if (c.outcome == 9031 || c.outcome == 1810) {
      EXPECT_NE(errors.find("1001"), std::string::npos) << errors;
    }
  }
  // The objective-range and unbounded-face remarks follow the display level.
  results.clear();
  EXPECT_EQ(bar_entry_status(env, 21), 21);
  EXPECT_EQ(lines(results), 2);
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
  results.clear();
  EXPECT_EQ(bar_entry_status(env, 20), 20);
  EXPECT_EQ(bar_entry_status(env, 22), 22);
  EXPECT_TRUE(results.empty()) << results;
}

// The frame's refusals, each printed once at the boundary, with every saved
// setting back afterwards.
TEST_F(BarrierEntry, FrameErrorsRestoreSettings) {
  DenseModel m;
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {1, 1};
  m.rhs = {1};
  m.sense = {'G'};
  m.a = {{1, 1}};
  Problem *lp = model(m);

  set_guarded();
  EXPECT_EQ(ZRVhybbaropt(env, lp, 'x'), 1292);
  expect_guarded("invalid method");

  set_guarded();
  param_set_int(env, ZRV_PARAM_BARCROSSALG, -1);
  param_set_int(env, ZRV_PARAM_SOLUTIONTYPE, 2);
  errors.clear();
  EXPECT_EQ(ZRVhybbaropt(env, lp, 0), 1807);
  EXPECT_EQ(lines(errors), 1) << errors;
  EXPECT_EQ(kParamBarcrossalg.get(env), -1);
  EXPECT_EQ(kParamAdvind.get(env), 2);
  param_set_int(env, ZRV_PARAM_SOLUTIONTYPE, 0);

  char ctype[2] = {'I', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
  set_guarded();
  errors.clear();
  EXPECT_EQ(ZRVbaropt(env, lp), 1017);
  EXPECT_EQ(lines(errors), 1) << errors;
  expect_guarded("MIP");
  lp_free(env, &lp);

  EXPECT_EQ(hybrid_barrier_crossover(nullptr, nullptr, nullptr, 0), ZRVERR_NO_ENVIRONMENT);
}

}  // namespace
