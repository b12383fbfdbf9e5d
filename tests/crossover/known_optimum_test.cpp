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
#include "simplex/basis/crossover_kernels.h"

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

// The primal ratio test's first pass of the crossover: candidates move
// toward a finite limit, entries of at most 1e-13 and infinite limits are
// skipped, the bound is the smallest relaxed ratio.
TEST(PrimalRatioCandidates, CandidatesAndBound) {
  // Positions: 0 alpha 2 (falls to lower 0 from 4: ratio 2), 1 alpha -1
  // (rises to upper 5 from 3: ratio 2), 2 alpha 1e-14 (ignored), 3 alpha 1
  // with no lower limit (ignored).
  std::vector<int32_t> pattern = {0, 1, 2, 3};
  std::vector<double> values = {2.0, -1.0, 1e-14, 1.0};
  DenseWorkVector alpha{4, 4, pattern.data(), values.data()};
  const double x[] = {4.0, 3.0, 1.0, 1.0}, lo[] = {0.0, -1.0, 0.0, -1e20}, up[] = {9.0, 5.0, 2.0, 1e20};
  std::vector<int32_t> idx(4), sel(4);
  std::vector<double> ratio(4), piv(4);
  XoverCandidates c{idx.data(), ratio.data(), piv.data(), sel.data()};
  double bound = 0.0;
  TickCounter *ticks = tick_default_counter();
  ASSERT_EQ(lp_primal_ratio_candidates(&alpha, x, lo, up, 'I', 1e-6, &c, &bound, ticks), 2);
  EXPECT_EQ(idx[0], 0);
  EXPECT_DOUBLE_EQ(ratio[0], 2.0);
  EXPECT_EQ(idx[1], 1);
  EXPECT_DOUBLE_EQ(ratio[1], 2.0);
  EXPECT_DOUBLE_EQ(bound, 2.0 + 1e-6 / 2.0);
  // Decreasing: position 0 rises to 9 (ratio 2.5), 1 falls to -1 (4), 3 rises
  // without limit.
  ASSERT_EQ(lp_primal_ratio_candidates(&alpha, x, lo, up, 'D', 1e-6, &c, &bound, ticks), 2);
  EXPECT_DOUBLE_EQ(ratio[0], 2.5);
  EXPECT_DOUBLE_EQ(ratio[1], 4.0);
  EXPECT_DOUBLE_EQ(bound, 2.5 + 1e-6 / 2.0);
  EXPECT_EQ(lp_primal_ratio_candidates(&alpha, x, lo, up, 'X', 1e-6, &c, &bound, ticks), 0);
  EXPECT_EQ(bound, 1e75);
}
