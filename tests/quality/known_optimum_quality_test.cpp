// Quality measures of generated LPs with a known non-vertex optimum: the
// optimum installed as a barrier solution has no gap, no complementarity
// violation and the known objective; points moved by chosen amounts give
// the sums, maxima and indices this test computes from the model arrays.
#include <gtest/gtest.h>

#include <cmath>

#include "known_optimum.h"
#include "quality_fixture.h"

namespace {

class KnownOptimumQuality : public QualityTest {
 protected:
  // The generated model of a seed, loaded with its optimum installed as a
  // barrier solution.
  Problem *load(KnownOptimumLp *k, unsigned seed, int rows, int cols) {
    KnownOptimumShape shape;
    shape.rows = rows;
    shape.cols = cols;
    shape.seed = seed;
    *k = known_optimum_lp(shape);
    int st = 0;
    Problem *lp = ZRVcreateprob(env, &st, k->name.c_str());
    EXPECT_EQ(k->copy_to(env, lp), 0);
    install_primal(lp, 4, k->x, k->slack, k->pi, k->dj);
    return lp;
  }
};

// The violation of a row slack (b - Ax; Ax - b for a ranged row).
double row_violation(char sense, double range, double s) {
  switch (sense) {
    case 'E': return std::fabs(s);
    case 'G': return std::fmax(s, 0.0);
    case 'L': return std::fmax(-s, 0.0);
    default: {
      const double lo = std::fmin(0.0, range), hi = std::fmax(0.0, range);
      return s < lo ? lo - s : s > hi ? s - hi : 0.0;
    }
  }
}

TEST_F(KnownOptimumQuality, OptimumAsBarrierSolution) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    KnownOptimumLp k;
    Problem *lp = load(&k, seed, 6, 11);
    SCOPED_TRACE(k.name);
    EXPECT_NEAR(dbl(lp, 42), k.objval, 1e-9);
    EXPECT_NEAR(dbl(lp, 41), k.objval, 1e-9);
    EXPECT_NEAR(dbl(lp, 40), 0.0, 1e-9);
    EXPECT_NEAR(dbl(lp, 19), 0.0, 1e-12);
    EXPECT_EQ(index(lp, 19), 0);
    EXPECT_NEAR(dbl(lp, 21), 0.0, 1e-12);
    for (int code : {1, 3, 5, 7, 11, 15}) EXPECT_NEAR(dbl(lp, code), 0.0, 1e-12) << code;
    ZRVfreeprob(env, &lp);
  }
}

TEST_F(KnownOptimumQuality, MovedPointsGiveTheTestsOwnFigures) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    KnownOptimumLp k;
    Problem *lp = load(&k, seed, 7, 12);
    SCOPED_TRACE(k.name);
    // Moves of a quarter times a column-dependent factor; one column far past
    // its upper bound, one below its lower bound.
    for (int variant = 0; variant < 3; ++variant) {
      std::vector<double> x = k.x;
      for (int j = 0; j < k.cols; ++j) x[j] += 0.25 * ((j * 7 + variant * 3) % 5 - 2);
      if (variant == 1) x[3] = (k.ub[3] < 1e20 ? k.ub[3] : x[3]) + 7.5;
      if (variant == 2) x[5] = (k.lb[5] > -1e20 ? k.lb[5] : x[5]) - 0.75;
      // The figures of this test.
      double cmax = 0, csum = 0, smax = 0, ssum = 0, xmax = 0, xsum = 0, amax = 0, asum = 0;
      int cidx = -1, sidx = -1, xidx = -1, aidx = -1;
      std::vector<double> act(k.rows, 0.0);
      for (int j = 0; j < k.cols; ++j) {
        for (int q = k.beg[j]; q < k.beg[j] + k.cnt[j]; ++q) act[k.ind[q]] += k.val[q] * x[j];
        double v = 0;
        if (k.ub[j] < 1e20 && x[j] > k.ub[j]) v = x[j] - k.ub[j];
        else if (k.lb[j] > -1e20 && x[j] < k.lb[j]) v = k.lb[j] - x[j];
        csum += v;
        if (v > cmax) cmax = v, cidx = j;
        xsum += std::fabs(x[j]);
        if (std::fabs(x[j]) > xmax) xmax = std::fabs(x[j]), xidx = j;
      }
      for (int i = 0; i < k.rows; ++i) {
        const double s = k.sense[i] == 'R' ? act[i] - k.rhs[i] : k.rhs[i] - act[i];
        const double v = row_violation(k.sense[i], k.rng[i], s);
        ssum += v;
        if (v > smax) smax = v, sidx = i;
        asum += std::fabs(s);
        if (std::fabs(s) > amax) amax = std::fabs(s), aidx = i;
      }
      double got = 0;
      int at = 0;
      ASSERT_EQ(quality_get_dblquality(env, lp, &got, 1, x.data()), 0);
      EXPECT_NEAR(got, std::fmax(cmax, smax), 1e-12);
      ASSERT_EQ(quality_get_intquality(env, lp, &at, 1, x.data()), 0);
      EXPECT_EQ(at, smax > cmax ? -1 - sidx : cidx);
      ASSERT_EQ(quality_get_dblquality(env, lp, &got, 3, x.data()), 0);
      EXPECT_NEAR(got, csum + ssum, 1e-12);
      ASSERT_EQ(quality_get_dblquality(env, lp, &got, 23, x.data()), 0);
      EXPECT_EQ(got, xmax);
      ASSERT_EQ(quality_get_intquality(env, lp, &at, 23, x.data()), 0);
      EXPECT_EQ(at, xidx);
      ASSERT_EQ(quality_get_dblquality(env, lp, &got, 31, x.data()), 0);
      EXPECT_NEAR(got, xsum, 1e-12);
      ASSERT_EQ(quality_get_dblquality(env, lp, &got, 27, x.data()), 0);
      EXPECT_NEAR(got, amax, 1e-12);
      ASSERT_EQ(quality_get_intquality(env, lp, &at, 27, x.data()), 0);
      EXPECT_EQ(at, aidx);
      ASSERT_EQ(quality_get_dblquality(env, lp, &got, 35, x.data()), 0);
      EXPECT_NEAR(got, asum, 1e-12);
      ASSERT_EQ(quality_get_dblquality(env, lp, &got, 11, x.data()), 0);
      EXPECT_NEAR(got, 0.0, 1e-12);
      // Installed as the stored point, the same figures come back.
      install_primal(lp, 11, x, std::vector<double>(k.rows));
      for (int i = 0; i < k.rows; ++i) {
        const double s = k.sense[i] == 'R' ? act[i] - k.rhs[i] : k.rhs[i] - act[i];
        lp->solution->slack[i] = k.sense[i] == 'G' ? -s : s;
      }
      for (int j = k.cols; j < lp->data->ncols_total; ++j) {
        const int row = lp->data->matind[lp->data->matbeg[j]];
        lp->solution->x[j] = act[row] - k.rhs[row];
      }
      EXPECT_NEAR(dbl(lp, 3), csum + ssum, 1e-12);
      EXPECT_EQ(index(lp, 1), smax > cmax ? -1 - sidx : cidx);
      EXPECT_NEAR(dbl(lp, 11), 0.0, 1e-12);
      install_primal(lp, 4, k.x, k.slack, k.pi, k.dj);
    }
    ZRVfreeprob(env, &lp);
  }
}

}  // namespace
