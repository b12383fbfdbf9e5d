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
                      p = std::vector<double>(2), scratch = std::vector<double>(nm), root = std::vector<double>(nm);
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
    st.cone_root_f = root.data();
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

namespace {

// The normal-matrix column source against a dense A W^2 A' + slack
// diagonal, with W^2 formed by applying the scaling twice to unit vectors.
// Matrix: 3 rows ('L', 'E', 'G') over the 6 columns of Records, with rows
// in factor order already (the column source reads them as positions).
TEST(ConeKernels, NormalColumnsEqualTheDenseMatrix) {
  std::mt19937 g(3);
  Records r;
  std::vector<double> x, z;
  random_scaling(r, g, &x, &z);
  const int n = Records::n, m = Records::m, nm = Records::nm;
  // Column j: entries (row, value), rows ascending.
  const std::vector<std::vector<std::pair<int, double>>> cols = {
      {{0, 1.0}, {2, 2.0}}, {{0, -1.0}, {1, 0.5}}, {{1, 3.0}, {2, 1.0}}, {{0, 2.0}}, {{1, -1.0}, {2, 1.5}}, {{0, 1.0}, {1, 1.0}, {2, 1.0}}};
  std::vector<int64_t> beg, end;
  std::vector<int32_t> rowind;
  std::vector<double> val;
  for (const auto &c : cols) {
    beg.push_back(static_cast<int64_t>(rowind.size()));
    for (const auto &[i, v] : c) rowind.push_back(i), val.push_back(v);
    end.push_back(static_cast<int64_t>(rowind.size()));
  }
  std::vector<int64_t> rbeg(m + 1, 0), rpos;
  std::vector<int32_t> rcol;
  for (int i = 0; i < m; ++i) {
    rbeg[i] = static_cast<int64_t>(rcol.size());
    for (int j = 0; j < n; ++j)
      for (int64_t p = beg[j]; p < end[j]; ++p)
        if (rowind[p] == i) rcol.push_back(j), rpos.push_back(p);
  }
  rbeg[m] = static_cast<int64_t>(rcol.size());
  RowCopy rc{rbeg.data(), rcol.data(), rpos.data(), 1, nullptr};
  r.lp.colbeg = beg.data();
  r.lp.colend = end.data();
  r.lp.rowind = rowind.data();
  r.lp.val = val.data();
  r.lp.rowcopy = &rc;
  // Cone vectors A_k f_k over each head's rows, and the per-row head lists.
  std::vector<int32_t> len(n, 0), rows_of_0 = {0, 1, 2}, rows_of_3 = {0, 1, 2};
  std::vector<double> u0(3, 0.0), u3(3, 0.0);
  for (int j : {0, 1, 2})
    for (int64_t p = beg[j]; p < end[j]; ++p) u0[rowind[p]] += r.f[j] * val[p];
  for (int j : {3, 4})
    for (int64_t p = beg[j]; p < end[j]; ++p) u3[rowind[p]] += r.f[j] * val[p];
  std::vector<int32_t *> ind(n, nullptr);
  std::vector<double *> vals(n, nullptr);
  len[0] = 3, ind[0] = rows_of_0.data(), vals[0] = u0.data();
  len[3] = 3, ind[3] = rows_of_3.data(), vals[3] = u3.data();
  int32_t count[m] = {2, 2, 2};
  int32_t heads[2] = {0, 3};
  int32_t *row_heads[m] = {heads, heads, heads};
  r.st.cone_vec_len = len.data();
  r.st.cone_vec_ind = ind.data();
  r.st.cone_vec_val = vals.data();
  r.st.cone_extra[0] = count;
  r.st.cone_extra[1] = row_heads;
  BarrierWork work{&r.lp, nullptr, &r.st, nullptr, nullptr, nullptr};
  // Dense reference.
  std::vector<std::vector<double>> W2(nm, std::vector<double>(nm, 0.0));
  for (int q = 0; q < nm; ++q) {
    std::vector<double> e(nm, 0.0);
    e[q] = 1.0;
    const std::vector<double> col = apply(r, apply(r, e, false), false);
    for (int p = 0; p < nm; ++p) W2[p][q] = col[p];
  }
  auto a = [&](int i, int j) {
    if (j >= n) return j - n == i ? (r.sense[i] == 'L' ? 1.0 : r.sense[i] == 'G' ? -1.0 : 0.0) : 0.0;
    for (const auto &[row, v] : cols[j])
      if (row == i) return v;
    return 0.0;
  };
  for (int k = 0; k < m; ++k) {
    SCOPED_TRACE(k);
    std::vector<double> dense(m, 0.0);
    socp_normal_column(&work, k, dense.data(), tick_default_counter());
    for (int i = k; i < m; ++i) {
      double want = 0.0;
      for (int p = 0; p < nm; ++p)
        for (int q = 0; q < nm; ++q) want += a(i, p) * W2[p][q] * a(k, q);
      EXPECT_NEAR(dense[i], want, 1e-9 * (1 + std::fabs(want))) << "row " << i;
    }
  }
}

}  // namespace
