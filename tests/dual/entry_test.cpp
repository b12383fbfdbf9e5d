// The dual entry and main loop on inputs that end before any iteration: bad
// calls, refused problem types, an internal caller's pricing kind,
// contradictory bounds and an iteration limit of 0. Every call gives the
// watched parameters back.
#include "dual_fixture.h"

namespace {

TEST_F(DualTest, RefusedCallsAnswerTheirCodeAndRestoreParameters) {
  struct Case {
    const char *what;
    int32_t probtype;  // -1: no problem at all
    int expected;
  } cases[] = {
      {"no problem", -1, ZRVERR_NO_PROBLEM},
      {"MIP", PROBTYPE_MILP, ZRVERR_NOT_FOR_MIP},
      {"QP", PROBTYPE_QP, ZRVERR_NOT_FOR_QP},
      {"QCP", PROBTYPE_QCP, ZRVERR_NOT_FOR_QCP},
  };
  for (const Case &c : cases) {
    Problem *lp = c.probtype < 0 ? nullptr : model(two_row_model());
    if (lp) lp->probtype = c.probtype;
    const Watched w = watch();
    EXPECT_EQ(dual_optimize(env, lp, nullptr), c.expected) << c.what;
    expect_restored(w);
    if (lp) {
      EXPECT_EQ(lp->solstat, 0) << c.what;
      lp->probtype = PROBTYPE_LP;
      lp_free(env, &lp);
    }
  }
  EXPECT_EQ(dual_optimize(nullptr, nullptr, nullptr), ZRVERR_NO_ENVIRONMENT);
}

// Internal callers may pass any pricing kind; above 6 is refused, and the main
// loop's own saved parameters come back.
TEST_F(DualTest, PricingKindAboveSixIsRefused) {
  Problem *lp = model(two_row_model());
  const Watched w = watch();
  double markowitz = 0.01;
  int restart = 1;
  EXPECT_EQ(dual_simplex_main(env, lp, 0, 0, 0, nullptr, 7, &markowitz, 0, &restart, 0), ZRVERR_BAD_PRICING);
  expect_restored(w);
  lp_free(env, &lp);
}

// Bounds that contradict each other end with status 3 and result 0, with
// the solution marked absent.
TEST_F(DualTest, ContradictoryBoundsGiveInfeasible) {
  // The dual simplex's own check: presolve would find the bounds first.
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_PREIND, 0), 0);
  DenseModel m = two_row_model();
  m.lb[1] = 5;
  m.ub[1] = 4;
  Problem *lp = model(m);
  const Watched w = watch();
  EXPECT_EQ(dual_optimize(env, lp, nullptr), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_INFEASIBLE);
  ASSERT_NE(lp->solution, nullptr);
  EXPECT_EQ(lp->solution->present, 0);
  EXPECT_EQ(lp->solution->primal_feasible, 0);
  EXPECT_NE(warnings.find("Bounds on 'x1' contradictory"), std::string::npos) << warnings;
  expect_restored(w);
  lp_free(env, &lp);
}

// An iteration limit of 0 makes no iteration: status 10 after a last
// factorization, with a basis and dual values kept as the next start; the
// slack basis of a minimization with non-negative costs is dual feasible.
TEST_F(DualTest, IterationLimitZero) {
  Problem *lp = model(two_row_model());
  param_set_long(env, ZRV_PARAM_ITLIM, 0);
  const Watched w = watch();
  EXPECT_EQ(dual_optimize(env, lp, nullptr), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_ITERATION_LIMIT);
  EXPECT_EQ(lp->solution->itcnt, 0);
  EXPECT_EQ(lp->solution->dual_feasible, 1);
  EXPECT_EQ(lp->solution->primal_feasible, 0);
  EXPECT_TRUE(lp_has_factor(lp));
  EXPECT_TRUE(lp_has_basis(lp));
  expect_restored(w);
  lp_free(env, &lp);
}

}  // namespace
