// Slacks, objective values and reduced costs of given vectors against values
// worked out by hand, with the problem stored unscaled and scaled, and the
// refusals of the exported functions.
#include <gtest/gtest.h>

#include "model/model_fixture.h"
#include "presolve/working/derived_vectors.h"
#include "zarno.h"

namespace {

class VectorsTest : public ModelTest {
 protected:
  // min x0 - 2 x1 + 0.5 x2
  //   r0: 1 x0 + 200 x1          in [2, 6]   (ranged, rhs 2, range 4)
  //   r1: 30 x0        - 0.01 x2 >= 1
  Problem *model() {
    DenseModel m;
    m.obj = {1, -2, 0.5};
    m.lb = {0, 0, 0};
    m.ub = {10, 10, 10};
    m.rhs = {2, 1};
    m.sense = {'R', 'G'};
    m.rng = {4, 0};
    m.a = {{1, 200, 0}, {30, 0, -0.01}};
    Problem *lp = empty();
    EXPECT_EQ(load(lp, m), 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    return lp;
  }
};

TEST_F(VectorsTest, ValuesMatchHandComputationScaledOrNot) {
  Problem *lp = model();
  for (int scaled = 0; scaled < 2; ++scaled) {
    SCOPED_TRACE(scaled ? "scaled" : "unscaled");
    if (scaled) {
      lp_set_scaling(env, lp, 1);
      ASSERT_TRUE(lp_is_scaled(lp));
    }
    const double x[3] = {1, 0.02, 100};
    // r0 activity 1 + 4 = 5 against rhs 2: the ranged row reports activity
    // minus right-hand side; r1: 1 - (30 - 1) = -28.
    double slack[2] = {0, 0};
    ASSERT_EQ(ZRVslackfromx(env, lp, const_cast<double *>(x), slack), 0);
    EXPECT_NEAR(slack[0], 3.0, 1e-12);
    EXPECT_NEAR(slack[1], -28.0, 1e-12);
    // With the range column (value 0) included the ranged row is plain
    // right-hand side minus activity.
    double xall[4] = {1, 0.02, 100, 0};
    ASSERT_EQ(presolve_slack_from_x(env, lp, xall, slack, 1, nullptr), 0);
    EXPECT_NEAR(slack[0], -3.0, 1e-12);
    EXPECT_NEAR(ZRVEobjfromx(lp, const_cast<double *>(x)), 1 - 0.04 + 50, 1e-12);
    // dj = c - A'pi with pi = (1, 2).
    double pi[2] = {1, 2}, dj[3] = {0, 0, 0};
    ASSERT_EQ(ZRVdjfrompi(env, lp, pi, dj), 0);
    EXPECT_NEAR(dj[0], 1 - (1 + 60), 1e-12);
    EXPECT_NEAR(dj[1], -2 - 200, 1e-12);
    EXPECT_NEAR(dj[2], 0.5 + 0.02, 1e-12);
  }
  lp_free(env, &lp);
}

TEST_F(VectorsTest, EmptyProblemObjectiveIsItsConstant) {
  Problem *lp = empty();
  lp->data->objoffset = 2.5;
  EXPECT_EQ(presolve_objval_from_x(lp, nullptr, tick_default_counter()), 2.5);
  lp_free(env, &lp);
}

// Missing arrays are refused instead of read; a QP-only function refuses an
// LP and the LP function a missing problem.
TEST_F(VectorsTest, BadArgumentsAreRefused) {
  Problem *lp = model();
  double v[4] = {0, 0, 0, 0};
  struct Case {
    const char *what;
    int got;
    int want;
  } cases[] = {
      {"slack, no x", ZRVslackfromx(env, lp, nullptr, v), 1004},
      {"slack, no output", ZRVslackfromx(env, lp, v, nullptr), 1004},
      {"slack, no problem", ZRVslackfromx(env, nullptr, v, v), 1009},
      {"dj, no pi", ZRVdjfrompi(env, lp, nullptr, v), 1004},
      {"dj, no output", ZRVdjfrompi(env, lp, v, nullptr), 1004},
      {"qp dj of an LP", ZRVqpdjfrompi(env, lp, v, v, v), 5004},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(ZRVEobjfromx(lp, nullptr), 0.0);
  lp_free(env, &lp);
}

}  // namespace
