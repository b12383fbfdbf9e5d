// Kernels of the conic barrier on small hand-built records: the scaling and
// its inverse, the Jordan product and division, the starting scaling, the
// update of the scaling after a step, and the boundary limit of a cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "barrier/cones/cone_internal.h"
#include "barrier/interior/barrier_records.h"
#include "runtime/core.h"

namespace {

// Columns 0..5: cone (0; 1, 2), cone (3; 4), column 5 in no cone; rows
// 'L', 'E', 'G' (the 'E' slack must stay 0).
struct Records {
  static constexpr int n = 6, m = 3, nm = n + m;
  char sense[m] = {'L', 'E', 'G'};
  int64_t beg[3] = {0, 3, 5};
  int32_t cols[5] = {0, 1, 2, 3, 4};
  int32_t code[n] = {~0, ~0, ~0, ~3, ~3, 5};
  std::vector<double> lambda = std::vector<double>(nm), f = std::vector<double>(nm), xs = std::vector<double>(nm),
                      zs = std::vector<double>(nm), eta = std::vector<double>(n), d = std::vector<double>(2),
                      p = std::vector<double>(2), scratch = std::vector<double>(nm);
  BarrierLp lp{};
  BarrierState st{};
  Records() {
    lp.rows = m;
    lp.cols = n;
    lp.row_sense = sense;
    lp.cone_count = 2;
    lp.cone_beg = beg;
    lp.cone_cols = cols;
    st.cone_code = code;
    st.cone_v[0] = lambda.data();
    st.cone_v[1] = f.data();
    st.cone_v[2] = xs.data();
    st.cone_v[3] = zs.data();
    st.cone_scale = eta.data();
    st.cone_arr[0] = d.data();
    st.cone_arr[1] = p.data();
    st.cone_r = scratch.data();
  }
  // A random point strictly inside every cone and the orthant.
  std::vector<double> interior(std::mt19937 &g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(nm, 0.0);
    v[1] = u(g), v[2] = u(g), v[0] = std::hypot(v[1], v[2]) + 0.1 + std::fabs(u(g));
    v[4] = u(g), v[3] = std::fabs(v[4]) + 0.1 + std::fabs(u(g));
    v[5] = 0.1 + std::fabs(u(g));
    v[n] = 0.1 + std::fabs(u(g));
    v[n + 2] = 0.1 + std::fabs(u(g));
    return v;
  }
};

std::vector<double> apply(Records &r, const std::vector<double> &v, bool inverse) {
  std::vector<double> out(Records::nm, 0.0);
  if (inverse) socp_scale_apply_inverse(&r.lp, &r.st, v.data(), out.data(), tick_default_counter());
  else socp_scale_apply(&r.lp, &r.st, v.data(), out.data(), tick_default_counter());
  return out;
}

void expect_near(const std::vector<double> &a, const std::vector<double> &b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol * (1 + std::fabs(b[i]))) << "entry " << i;
}

// Sets a random scaling through an update from the starting one: the NT
// scaling of a random interior pair (x, z).
void random_scaling(Records &r, std::mt19937 &g, std::vector<double> *x, std::vector<double> *z) {
  socp_scaling_start(&r.lp, &r.st, tick_default_counter());
  *x = r.interior(g);
  *z = r.interior(g);
  // The starting scaling is the identity, so the scaled points are x and z.
  r.xs = *x;
  r.zs = *z;
  ASSERT_EQ(socp_scaling_update(&r.lp, &r.st, tick_default_counter()), 0);
}

TEST(ConeKernels, StartingScalingIsTheIdentityAndMapsToTheCentre) {
  Records r;
  socp_scaling_start(&r.lp, &r.st, tick_default_counter());
  const std::vector<double> x = apply(r, r.lambda, false), z = apply(r, r.lambda, true);
  const double s2 = std::sqrt(2.0);
  const std::vector<double> want = {s2, 0, 0, s2, 0, 1, 1, 0, 1};
  expect_near(x, want, 1e-15);
  expect_near(z, want, 1e-15);
}

TEST(ConeKernels, UpdateGivesTheScalingOfThePair) {
  std::mt19937 g(7);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    Records r;
    std::vector<double> x, z;
    random_scaling(r, g, &x, &z);
    // W z = W^-1 x = lambda, and W W^-1 = I.
    expect_near(apply(r, z, false), r.lambda, 1e-10);
    expect_near(apply(r, x, true), r.lambda, 1e-10);
    const std::vector<double> v = r.interior(g);
    std::vector<double> back = apply(r, apply(r, v, true), false);
    back[Records::n + 1] = v[Records::n + 1];
    expect_near(back, v, 1e-10);
    // A second update from that scaling, along a step.
    const std::vector<double> x2 = r.interior(g), z2 = r.interior(g);
    // Copied into the records' own storage, which the state points to.
    const std::vector<double> xs = apply(r, x2, true), zs = apply(r, z2, false);
    std::copy(xs.begin(), xs.end(), r.xs.begin());
    std::copy(zs.begin(), zs.end(), r.zs.begin());
    ASSERT_EQ(socp_scaling_update(&r.lp, &r.st, tick_default_counter()), 0);
    expect_near(apply(r, z2, false), r.lambda, 1e-9);
    expect_near(apply(r, x2, true), r.lambda, 1e-9);
    // The 'E' slack is 0 in every output and in the scaling.
    EXPECT_EQ(r.f[Records::n + 1], 0.0);
    EXPECT_EQ(apply(r, v, false)[Records::n + 1], 0.0);
    EXPECT_EQ(apply(r, v, true)[Records::n + 1], 0.0);
  }
}

TEST(ConeKernels, JordanDivisionUndoesTheProduct) {
  std::mt19937 g(11);
  Records r;
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<double> lam = r.interior(g), v = r.interior(g);
    std::vector<double> u(Records::nm), back(Records::nm);
    socp_jordan_divide(&r.lp, r.code, lam.data(), v.data(), u.data(), tick_default_counter());
    socp_jordan_product(&r.lp, r.code, lam.data(), u.data(), back.data(), tick_default_counter());
    std::vector<double> want = v;
    want[Records::n + 1] = 0.0;
    expect_near(back, want, 1e-10);
    EXPECT_EQ(u[Records::n + 1], 0.0);
  }
}

TEST(ConeKernels, BoundaryLimitOfAConeBlock) {
  const double lm[2] = {0.0, 0.0};
  struct Case {
    const char *what;
    double lh, dh, dm0, dm1, want;
  };
  // lambda = (1; 0, 0): det(lambda + s d) = (1 + s dh)^2 - s^2 |dm|^2.
  const Case cases[] = {
      // No decrease: the cap.
      {"moving inward", 1.0, 1.0, 0.0, 0.0, 1.2 * 0.9999999999},
      // det(d) = 0 and A = 2 dh = -2: the limit -1/A, shrunk.
      {"linear decrease", 1.0, -1.0, 1.0, 0.0, 0.5 * 0.9999999999},
      // Quadratic: (1 - s)^2 - 4 s^2 = 0 at s = 1/3.
      {"quadratic", 1.0, -1.0, 2.0, 0.0, (1.0 / 3.0) * 0.9999999999},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const double dm[2] = {c.dm0, c.dm1};
    const double L = socp_cone_step_limit(c.lh, lm, c.dh, dm, 2);
    EXPECT_NEAR(L, c.want, 1e-12);
    const double s = L;
    const double det = (c.lh + s * c.dh) * (c.lh + s * c.dh) - s * s * (c.dm0 * c.dm0 + c.dm1 * c.dm1);
    EXPECT_GE(det, 0.0);
  }
}

}  // namespace

namespace {

TEST(ConeKernels, SquaredScalingIsTheNormalBlock) {
  std::mt19937 g(5);
  Records r;
  std::vector<double> x, z;
  random_scaling(r, g, &x, &z);
  const std::vector<double> v = r.interior(g);
  const std::vector<double> w2 = apply(r, apply(r, v, false), false);
  // Cone (0; 1, 2): f f' - eta J.
  const double eta = r.eta[0];
  const double fv = r.f[0] * v[0] + r.f[1] * v[1] + r.f[2] * v[2];
  EXPECT_NEAR(w2[0], r.f[0] * fv - eta * v[0], 1e-9 * std::fabs(w2[0]));
  EXPECT_NEAR(w2[1], r.f[1] * fv + eta * v[1], 1e-9 * std::fabs(w2[1]));
  EXPECT_NEAR(w2[5], r.f[5] * v[5], 1e-12);
}

}  // namespace
