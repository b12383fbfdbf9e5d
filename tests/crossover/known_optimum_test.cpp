// The LPs with a known optimum are what the crossover and quality tests are
// judged against, so their construction is checked on its own: the stated
// point passes the independent optimality check on the model as the library
// reads it back, has more interior columns than rows, and the simplex finds
// the same objective.
#include <gtest/gtest.h>

#include <cmath>

#include "known_optimum.h"
#include "netlib_check.h"
#include "model/model_fixture.h"

namespace {

class KnownOptimumTest : public ModelTest {};

// The point of the model as a reported solution.
LpResult stated_point(const KnownOptimumLp &k) {
  LpResult r;
  r.objval = k.objval;
  r.x = k.x;
  r.pi = k.pi;
  r.slack = k.slack;
  r.dj = k.dj;
  r.ax.assign(k.rows, 0.0);
  for (int j = 0; j < k.cols; ++j)
    for (int q = k.beg[j]; q < k.beg[j] + k.cnt[j]; ++q) r.ax[k.ind[q]] += k.val[q] * k.x[j];
  return r;
}

std::vector<KnownOptimumLp> fixture_models() {
  std::vector<KnownOptimumLp> out = known_optimum_midpoint_models();
  const KnownOptimumShape shapes[] = {{3, 4, 1}, {10, 30, 2}, {40, 120, 3, 4}, {60, 100, 4, 2, 70}};
  for (const KnownOptimumShape &s : shapes) out.push_back(known_optimum_lp(s));
  return out;
}

}  // namespace

TEST_F(KnownOptimumTest, StatedPointIsOptimalAndNotAVertex) {
  for (KnownOptimumLp &k : fixture_models()) {
    SCOPED_TRACE(k.name);
    Problem *lp = empty();
    ASSERT_EQ(k.copy_to(env, lp), 0);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    EXPECT_EQ(kkt_check(a, stated_point(k), 1e-12), "");
    if (k.name.rfind("gen", 0) == 0) {
      EXPECT_GT(k.interior, k.rows);
    }
    param_set_int(env, ZRV_PARAM_PREIND, 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    double obj = NAN;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, k.objval, 1e-9 * (1.0 + std::fabs(k.objval)));
  }
}

// The generator is a function of its shape: the same seed gives the same model.
TEST_F(KnownOptimumTest, SameSeedSameModel) {
  const KnownOptimumLp a = known_optimum_lp({20, 50, 7}), b = known_optimum_lp({20, 50, 7});
  EXPECT_EQ(a.val, b.val);
  EXPECT_EQ(a.rhs, b.rhs);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_NE(a.obj, known_optimum_lp({20, 50, 8}).obj);
}
