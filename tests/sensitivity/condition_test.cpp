// Condition numbers of the final basis: the exact ||B||inf ||B^-1||inf
// against the test's own dense inverse, the estimate never above it, hand
// bases with known condition, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis_check.h"
#include "factor/lu_factor.h"
#include "problem_fixture.h"
#include "runtime/limits.h"
#include "solution/condition.h"

namespace {

constexpr double INF = 1e20;

class Condition : public WithProblem<> {
 protected:
  void SetUp() override { open(true); }
  // Two rows, two columns, both basic at the optimum:
  //   max x0 + x1,  a0 x0 <= a0,  a1 x1 <= a1,  0 <= x <= 2.
  void diagonal(double a0, double a1) {
    double obj[2] = {1, 1}, rhs[2] = {a0, a1}, lb[2] = {0, 0}, ub[2] = {2, 2}, val[2] = {a0, a1};
    char sense[2] = {'L', 'L'};
    int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 1};
    ASSERT_EQ(ZRVcopylp(env, lp, 2, 2, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
  }
};

TEST_F(Condition, HandBases) {
  // Diagonal (1, 1e-6): 1 * 1e6.
  diagonal(1, 1e-6);
  double exact = 0, estimate = 0;
  ASSERT_EQ(quality_exact_kappa(env, lp, &exact), 0);
  ASSERT_EQ(quality_get_kappa(env, lp, &estimate), 0);
  EXPECT_NEAR(exact, 1e6, 1e-3);
  EXPECT_NEAR(estimate, 1e6, 1e-3);
  // All slacks basic: the identity.
  double obj[2] = {1, 1}, rhs[2] = {5, 3}, lb[2] = {0, 0}, ub[2] = {INF, INF}, val[3] = {1, 1, 4};
  char sense[2] = {'L', 'L'};
  int beg[2] = {0, 2}, cnt[2] = {2, 1}, ind[3] = {0, 1, 0};
  ASSERT_EQ(ZRVcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  ASSERT_EQ(quality_exact_kappa(env, lp, &exact), 0);
  EXPECT_EQ(exact, 1);
}

// The exact value equals the test's dense ||B||inf ||B^-1||inf, and the
// estimate is positive and not above it.
TEST_F(Condition, ExactAgainstDenseInverse) {
  for (const char *name : {"afiro", "sc50a"}) {
    const auto models = netlib_models_named({name});
    if (models.empty()) GTEST_SKIP() << name << " not found (ZARNO_TEST_DATA)";
    ASSERT_EQ(ZRVreadcopyprob(env, lp, models[0].path.c_str(), nullptr), 0);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    BasisCheck bc;
    ASSERT_EQ(bc.read(env, lp), 0);
    const int m = bc.m();
    std::vector<double> row_sum(m, 0.0), inv_sum(m, 0.0);
    for (int v : bc.fb) {
      const std::vector<double> c = bc.column(v);
      for (int i = 0; i < m; i++) row_sum[i] += std::fabs(c[i]);
    }
    for (int i = 0; i < m; i++) {
      std::vector<double> e(m, 0.0);
      e[i] = 1;
      const std::vector<double> y = bc.solve(e, false);
      for (int k = 0; k < m; k++) inv_sum[k] += std::fabs(y[k]);
    }
    const double want = *std::max_element(row_sum.begin(), row_sum.end()) *
                        *std::max_element(inv_sum.begin(), inv_sum.end());
    double exact = 0, estimate = 0;
    ASSERT_EQ(quality_exact_kappa(env, lp, &exact), 0);
    ASSERT_EQ(quality_get_kappa(env, lp, &estimate), 0);
    EXPECT_NEAR(exact, want, 1e-9 * want) << name;
    EXPECT_GT(estimate, 0) << name;
    EXPECT_LE(estimate, exact * (1 + 1e-9)) << name;
  }
}

TEST_F(Condition, Failures) {
  double kappa = 0;
  // No factor: both forms 1258 with -1.
  diagonal(1, 2);
  LuProblem view;
  ASSERT_EQ(lu_problem_view(lp, &view), 0);
  lu_free(&view);
  lu_problem_view_store(lp, &view);
  EXPECT_EQ(quality_exact_kappa(env, lp, &kappa), 1258);
  EXPECT_EQ(kappa, -1);
  kappa = 0;
  EXPECT_EQ(quality_get_kappa(env, lp, &kappa), 1258);
  EXPECT_EQ(kappa, -1);
  EXPECT_EQ(quality_get_kappa(env, lp, nullptr), 1004);
  EXPECT_EQ(quality_exact_kappa(env, nullptr, &kappa), 1009);

  // A deterministic limit or an abort stops the exact form between solves.
  diagonal(1, 2);
  ASSERT_EQ(limit_push_with(env, 1e75, 1e-9), 0);
  kappa = 0;
  EXPECT_EQ(quality_exact_kappa(env, lp, &kappa), 1268);
  EXPECT_EQ(kappa, -1);
  limit_pop(env);
  int abort_flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &abort_flag), 0);
  kappa = 0;
  EXPECT_EQ(quality_exact_kappa(env, lp, &kappa), 1268);
  EXPECT_EQ(kappa, -1);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  EXPECT_EQ(quality_exact_kappa(env, lp, &kappa), 0);
  EXPECT_DOUBLE_EQ(kappa, 2);  // diag(1, 2): 2 * 1
}

}  // namespace
