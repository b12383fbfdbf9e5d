// Bounds that basic presolve derives from quadratic constraints: small
// models whose bounds were found by hand, infeasibility, constraints that
// must derive nothing, and bounds that must keep every feasible point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

struct Term {
  int row, col;
  double val;
};
struct QRow {
  std::vector<std::pair<int, double>> lin;
  std::vector<Term> quad;
  char sense;
  double rhs;
};

class QuadPropagationTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::vector<double> lo, up;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  int run(std::vector<double> lb, std::vector<double> ub, const std::vector<QRow> &rows) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "qprop");
    const int n = static_cast<int>(lb.size());
    std::vector<double> obj(n, 0.0);
    EXPECT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (const QRow &r : rows) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (const auto &l : r.lin) li.push_back(l.first), lv.push_back(l.second);
      for (const Term &t : r.quad) qr.push_back(t.row), qc.push_back(t.col), qv.push_back(t.val);
      li.push_back(0), lv.push_back(0), qr.push_back(0), qc.push_back(0), qv.push_back(0);
      EXPECT_EQ(ZRVaddqconstr(env, lp, static_cast<int>(r.lin.size()), static_cast<int>(r.quad.size()), r.rhs,
                              r.sense, li.data(), lv.data(), qr.data(), qc.data(), qv.data(), nullptr),
                0);
    }
    lo.assign(n, 0.0);
    up.assign(n, 0.0);
    return ZRVbasicpresolve(env, lp, lo.data(), up.data(), nullptr);
  }
};

TEST_F(QuadPropagationTest, HandSolvedBounds) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<QRow> rows;
    std::vector<double> want_lo, want_up;
  } cases[] = {
      {"x^2 + y^2 <= 4", {-10, -10}, {10, 10}, {{{}, {{0, 0, 1}, {1, 1, 1}}, 'L', 4}}, {-2, -2}, {2, 2}},
      {"-x^2 >= -9", {-10}, {10}, {{{}, {{0, 0, -1}}, 'G', -9}}, {-3}, {3}},
      {"linear only 2x <= 6", {0}, {10}, {{{{0, 2.0}}, {}, 'L', 6}}, {0}, {3}},
      // x^2 + 2x <= 3: x in [-3, 1].
      {"x^2 + 2x <= 3", {-10}, {10}, {{{{0, 2.0}}, {{0, 0, 1}}, 'L', 3}}, {-3}, {1}},
      // y in [1, 2] bounds the rest below by 1: x^2 <= 4 - 1; x may be 0,
      // so y keeps its bounds.
      {"x^2 + y^2 <= 4 with y >= 1", {-10, 1}, {10, 2}, {{{}, {{0, 0, 1}, {1, 1, 1}}, 'L', 4}},
       {-std::sqrt(3.0), 1}, {std::sqrt(3.0), 2}},
      // Two columns unbounded below in the linear part: nothing.
      {"two infinite linear terms", {-kInf, -kInf, -10}, {10, 10, 10},
       {{{{0, 1.0}, {1, 1.0}}, {{2, 2, 1}}, 'L', 4}}, {-kInf, -kInf, -10}, {10, 10, 10}},
      // A negative cross coefficient derives nothing, and the row after it
      // gives what it gives alone.
      {"negative cross coefficient", {-10, -10}, {10, 10},
       {{{}, {{0, 0, 1}, {1, 0, -1}, {1, 1, 1}}, 'L', 1}, {{}, {{0, 0, 1}}, 'L', 9}}, {-3, -10}, {3, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(c.lb, c.ub, c.rows), 0);
    for (size_t j = 0; j < c.lb.size(); ++j) {
      EXPECT_NEAR(lo[j], c.want_lo[j], 1e-9 * std::max(1.0, std::fabs(c.want_lo[j]))) << j;
      EXPECT_NEAR(up[j], c.want_up[j], 1e-9 * std::max(1.0, std::fabs(c.want_up[j]))) << j;
    }
  }
}

TEST_F(QuadPropagationTest, InfeasibleConstraintIsReported) {
  EXPECT_EQ(run({-10}, {10}, {{{}, {{0, 0, 1}}, 'L', -1}}), 1117);
  EXPECT_GT(lo[0], up[0]);
  // Unbounded column: the crossing is made on it as well.
  EXPECT_EQ(run({-kInf, 0}, {kInf, 1}, {{{{1, 1.0}}, {{0, 0, 1}}, 'L', -1}}), 1117);
}

// Several cross terms on one variable: the lower estimate of the rest must
// not count a term twice, so every feasible point stays inside the bounds.
TEST_F(QuadPropagationTest, CrossTermsKeepFeasiblePoints) {
  // x0 x1 + x0 x2 <= 2 over [1, 2]^3 holds at (1, 1, 1) only.
  ASSERT_EQ(run({1, 1, 1}, {2, 2, 2}, {{{}, {{1, 0, 1}, {2, 0, 1}}, 'L', 2}}), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_LE(lo[j], 1.0 + 1e-9) << j;
    EXPECT_GE(up[j], 1.0 - 1e-9) << j;
  }
  // x0 (x1 + x2) <= 6 over x in [1, 4]: x0 <= 6 / 2; x1, x2 <= 6 - 1 is
  // above their bound 4.
  ASSERT_EQ(run({1, 1, 1}, {4, 4, 4}, {{{}, {{1, 0, 1}, {2, 0, 1}}, 'L', 6}}), 0);
  EXPECT_NEAR(up[0], 3.0, 1e-9);
  for (int j = 1; j < 3; ++j) EXPECT_NEAR(up[j], 4.0, 1e-9) << j;
  // Feasible points of the box checked on the original data.
  for (double a : {1.0, 1.5, 2.0, 3.0})
    for (double b : {1.0, 2.0, 4.0})
      for (double c : {1.0, 2.0, 4.0}) {
        if (a * b + a * c > 6) continue;
        EXPECT_TRUE(a <= up[0] + 1e-9 && b <= up[1] + 1e-9 && c <= up[2] + 1e-9) << a << " " << b << " " << c;
      }
}

}  // namespace
