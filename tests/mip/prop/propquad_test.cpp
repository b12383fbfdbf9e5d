// Minimum-activity propagation of separable quadratic constraints on
// hand-solved boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/ext/cone_data.h"
#include "mip/prop/propquad.h"

namespace {

// One constraint: squares (col, coef), mixed (col, square, linear) and
// linear (col, coef) terms, and its right-hand side.
struct OneConstraint {
  std::vector<int64_t> sb{0}, mb{0}, lb{0};
  std::vector<int32_t> sc, mc, lc;
  std::vector<double> sv, mq, ml, lv, rhs;
  QuadPropRecord rec;
  OneConstraint(std::vector<std::pair<int32_t, double>> squares, std::vector<std::pair<int32_t, double>> linear,
                double right, std::vector<std::tuple<int32_t, double, double>> mixed = {}) {
    for (auto [j, a] : squares) sc.push_back(j), sv.push_back(a);
    for (auto [j, a] : linear) lc.push_back(j), lv.push_back(a);
    for (auto [j, p, c] : mixed) mc.push_back(j), mq.push_back(p), ml.push_back(c);
    sb.push_back(int64_t(sc.size()));
    mb.push_back(int64_t(mc.size()));
    lb.push_back(int64_t(lc.size()));
    rhs.push_back(right);
    rec = QuadPropRecord{1,         sb.data(), sc.data(), sv.data(), mb.data(), mc.data(),
                         mq.data(), ml.data(), lb.data(), lc.data(), lv.data(), rhs.data()};
  }
};

// x^2 + y^2 + z <= 2 with x in [0.5, 2], y in [-3, 3], z fixed at 1: slack
// 0.75 leaves x <= 1 and |y| <= sqrt(0.75), each widened by 1e-6; on the
// integer lattice x <= 1 and y = 0.
TEST(PropQuad, SquaresAgainstTheSlack) {
  OneConstraint c({{0, 1.0}, {1, 1.0}}, {{2, 1.0}}, 2.0);
  for (bool integer : {false, true}) {
    SCOPED_TRACE(integer);
    std::vector<double> lo{0.5, -3, 1}, up{2, 3, 1}, step{1, 1, 0}, offset{0, 0, 0};
    QuadPropBox box;
    box.lb = lo.data();
    box.ub = up.data();
    if (integer) box.step = step.data(), box.offset = offset.data();
    int64_t work = 0;
    EXPECT_EQ(prop_quad_constraint(&c.rec, 0, &box, &work), 0);
    EXPECT_EQ(work, 3);
    if (integer) {
      EXPECT_EQ(up[0], 1.0);
      EXPECT_EQ(lo[1], 0.0);
      EXPECT_EQ(up[1], 0.0);
    } else {
      EXPECT_NEAR(up[0], 1 + 1e-6, 1e-12);
      EXPECT_NEAR(up[1], std::sqrt(0.75) + 1e-6, 1e-12);
      EXPECT_NEAR(lo[1], -std::sqrt(0.75) - 1e-6, 1e-12);
    }
    EXPECT_EQ(lo[0], 0.5);
    EXPECT_EQ(lo[2], 1.0);
    EXPECT_EQ(up[2], 1.0);
    EXPECT_EQ(box.tightenings, 3);
  }
}

// x^2 - t^2 <= 0 (the pure form of a cone, right-hand side 0) with t in
// [0, 3] bounds x by 3; with t unbounded above nothing follows. The record
// of the cone data reads the same way.
TEST(PropQuad, ConeHeadBoundsItsMember) {
  MipConeData d;
  d.cone_count = 1;
  d.column_count = 2;
  d.quad_begin = {0, 2};
  d.member = {1, 0};
  d.coef = {-1.0, 1.0};
  const QuadPropRecord rec = quad_prop_record_of_cones(&d);
  for (double tmax : {3.0, 1e20}) {
    std::vector<double> lo{-10, 0}, up{10, tmax};
    QuadPropBox box;
    box.lb = lo.data();
    box.ub = up.data();
    EXPECT_EQ(prop_quad_constraint(&rec, 0, &box, nullptr), 0);
    EXPECT_EQ(lo[1], 0.0);
    EXPECT_EQ(up[1], tmax);
    if (tmax < 1e20) {
      EXPECT_NEAR(lo[0], -3 - 1e-6, 1e-12);
      EXPECT_NEAR(up[0], 3 + 1e-6, 1e-12);
    } else {
      EXPECT_EQ(lo[0], -10.0);
      EXPECT_EQ(up[0], 10.0);
    }
  }
  // The head's lower bound follows from its members: x in [2, 3] gives
  // t >= 2 (up to the widening of the root).
  std::vector<double> lo{2, 0}, up{3, 5};
  QuadPropBox box;
  box.lb = lo.data();
  box.ub = up.data();
  EXPECT_EQ(prop_quad_constraint(&rec, 0, &box, nullptr), 0);
  EXPECT_NEAR(lo[1], 2 - 1e-6, 1e-9);
  EXPECT_EQ(up[1], 5.0);
}

// Infeasibility: a convex term alone whose slack is negative makes the box
// infeasible; the same concave term derives nothing. A constraint whose
// minimum exceeds the right-hand side is infeasible.
TEST(PropQuad, InfeasibleBoxesAndConcaveTerms) {
  std::vector<double> lo{1, 0}, up{2, 1};
  QuadPropBox box;
  box.lb = lo.data();
  box.ub = up.data();
  // x^2 (q = 2) has minimum 1 on [1, 2]: a slack of -2 leaves no root. -x^2
  // has minimum -4 there: a slack of 5 lets it grow to 1, which it never
  // reaches (D < 0), and nothing is derived.
  EXPECT_EQ(prop_quad_term(&box, 0, 2.0, 0.0, -2.0), 1);
  EXPECT_EQ(prop_quad_term(&box, 0, -2.0, 0.0, 5.0), 0);
  EXPECT_EQ(lo[0], 1.0);
  EXPECT_EQ(up[0], 2.0);
  OneConstraint c({{0, 1.0}}, {{1, 1.0}}, 0.5);  // x^2 + y <= 0.5 with x >= 1
  EXPECT_EQ(prop_quad_constraint(&c.rec, 0, &box, nullptr), 1);
  // A mixed term x^2 - 4x (minimum -4 at x = 2) with y in [0, 1]: x^2 - 4x +
  // y <= -3 keeps x within [1, 3].
  std::vector<double> l2{-10, 0}, u2{10, 1};
  box.lb = l2.data();
  box.ub = u2.data();
  OneConstraint m({}, {{1, 1.0}}, -3.0, {{0, 1.0, -4.0}});
  EXPECT_EQ(prop_quad_constraint(&m.rec, 0, &box, nullptr), 0);
  EXPECT_NEAR(l2[0], 1 - 1e-6, 1e-9);
  EXPECT_NEAR(u2[0], 3 + 1e-6, 1e-9);
  // One linear term with an infinite bound takes the whole slack: x^2 + y
  // <= 4 with y free below derives y <= 4 - min x^2 = 4 (x in [-1, 1]).
  std::vector<double> l3{-1, -1e20}, u3{1, 1e20};
  box.lb = l3.data();
  box.ub = u3.data();
  OneConstraint f({{0, 1.0}}, {{1, 1.0}}, 4.0);
  EXPECT_EQ(prop_quad_constraint(&f.rec, 0, &box, nullptr), 0);
  EXPECT_NEAR(u3[1], 4.0, 1e-12);
  EXPECT_EQ(l3[0], -1.0);
}

// The objective cutoff on a hand-solved box: x^2 - 4x + 2y^2 + 3z <= 1 with
// x in [0, 10], y in [-5, 5], z in [0, 4] integer. The terms' minima are
// -4 (x = 2), 0, 0: slack 5, so (x - 2)^2 <= 5, 2y^2 <= 5 and 3z <= 5
// give x <= 2 + sqrt(5), |y| <= sqrt(2.5) (each widened by 1e-6) and
// z <= 1. The same objective maximised in the opposite sign gives the same
// box; a cutoff below the minimum -4 is infeasible.
TEST(PropQuad, ObjectiveCutoff) {
  for (double sense : {1.0, -1.0}) {
    SCOPED_TRACE(sense);
    // diag and dense in the problem's own sense, the sparse objective in
    // minimisation form; q = 2 for x^2, 4 for 2y^2.
    std::vector<double> diag{2 * sense, 4 * sense, 0}, dense{-4 * sense, 0, 3 * sense};
    std::vector<int32_t> qcols{0, 1}, cols{0, 2};
    std::vector<double> coef{-4, 3};
    QuadPropObjective obj;
    obj.sense = sense;
    obj.dense = dense.data();
    obj.entries = 2;
    obj.cols = cols.data();
    obj.coef = coef.data();
    obj.quad_count = 2;
    obj.quad_cols = qcols.data();
    obj.diag = diag.data();
    for (double rhs : {1.0, -4.01}) {
      std::vector<double> lo{0, -5, 0}, up{10, 5, 4}, step{0, 0, 1};
      QuadPropBox box;
      box.lb = lo.data();
      box.ub = up.data();
      box.step = step.data();
      int64_t work = 0;
      const int infeasible = prop_objective_cutoff(&obj, &box, rhs, &work);
      EXPECT_EQ(work, 4);
      if (rhs < -4) {
        EXPECT_EQ(infeasible, 1);
        continue;
      }
      EXPECT_EQ(infeasible, 0);
      EXPECT_NEAR(up[0], 2 + std::sqrt(5.0) + 1e-6, 1e-9);
      EXPECT_EQ(lo[0], 0.0);
      EXPECT_NEAR(up[1], std::sqrt(2.5) + 1e-6, 1e-9);
      EXPECT_NEAR(lo[1], -std::sqrt(2.5) - 1e-6, 1e-9);
      EXPECT_EQ(up[2], 1.0);
      EXPECT_EQ(lo[2], 0.0);
    }
  }
}

// A quadratic part that is not diagonal leaves the linear part alone
// against the cutoff (2a + 3b <= 6 on [0, 10]^2: a <= 3, b <= 2); a
// concave diagonal term with an infinite bound has no minimum and skips
// the cutoff; one linear entry with an infinite bound takes the slack
// (a + w <= 5, a in [1, 3], w free: w <= 4).
TEST(PropQuad, ObjectiveCutoffWithoutAFullMinimum) {
  std::vector<double> diag{-2, 0}, dense{2, 3};
  std::vector<int32_t> qcols{0}, cols{0, 1};
  std::vector<double> coef{2, 3};
  QuadPropObjective obj;
  obj.dense = dense.data();
  obj.entries = 2;
  obj.cols = cols.data();
  obj.coef = coef.data();
  obj.quad_count = 1;
  obj.quad_cols = qcols.data();
  obj.diag = diag.data();
  obj.separable = false;
  std::vector<double> lo{0, 0}, up{10, 10};
  QuadPropBox box;
  box.lb = lo.data();
  box.ub = up.data();
  EXPECT_EQ(prop_objective_cutoff(&obj, &box, 6.0, nullptr), 0);
  EXPECT_NEAR(up[0], 3.0, 1e-12);
  EXPECT_NEAR(up[1], 2.0, 1e-12);

  obj.separable = true;  // -x^2 + 3b with x unbounded below
  lo = {-1e20, 0}, up = {10, 10};
  box.tightenings = 0;
  box.lb = lo.data();
  box.ub = up.data();
  EXPECT_EQ(prop_objective_cutoff(&obj, &box, -1e6, nullptr), 0);
  EXPECT_EQ(box.tightenings, 0);
  EXPECT_EQ(up[1], 10.0);

  obj.quad_count = 0;
  coef = {1, 1};
  lo = {1, -1e20}, up = {3, 1e20};
  box.lb = lo.data();
  box.ub = up.data();
  EXPECT_EQ(prop_objective_cutoff(&obj, &box, 5.0, nullptr), 0);
  EXPECT_NEAR(up[1], 4.0, 1e-12);
  EXPECT_EQ(up[0], 3.0);
  EXPECT_EQ(lo[0], 1.0);
}

}  // namespace
