// Second-order cone programs in cone form through the exported barrier
// optimizers: hand-solved models with closed-form optima, infeasible and
// unbounded ones, the limits, warm continuation and the log. Every answer is
// checked on the model's own data: the objective against the closed form,
// the cones by the exported slack query, and a dual certificate
// c - A'pi = dj with dj in the dual cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cone_fixture.h"

namespace {

// min t  s.t.  x1 + x2 = 2,  ||(x1, x2)|| <= t: t = sqrt 2 at x = (1, 1).
ConeModel min_norm_on_line() {
  ConeModel m;
  m.col("t", 1.0, 0.0).col("x1", 0.0, -kInf).col("x2", 0.0, -kInf);
  m.row({{1, 1.0}, {2, 1.0}}, 'E', 2.0);
  m.cone({0, 1, 2});
  return m;
}

// Distance from p = (3, 4, 0) to the plane x1 + x2 + x3 = 1: the columns are
// d = x - p (free), t >= ||d||; min t gives |3 + 4 - 1| / sqrt 3.
ConeModel distance_to_plane() {
  ConeModel m;
  m.col("t", 1.0, 0.0).col("d1", 0.0, -kInf).col("d2", 0.0, -kInf).col("d3", 0.0, -kInf);
  m.row({{1, 1.0}, {2, 1.0}, {3, 1.0}}, 'E', 1.0 - 7.0);
  m.cone({0, 1, 2, 3});
  return m;
}

// Rotated cone x^2 <= 2 y z with y = 1, z >= 0 and x >= 2: written with
// its head t = (y + z) / sqrt2 and u = (y - z) / sqrt2, t^2 >= u^2 + x^2.
// min z gives z = x^2 / 2 = 2 at x = 2.
ConeModel rotated_cone() {
  ConeModel m;
  const double r = std::sqrt(0.5);
  // 0 t, 1 u, 2 w (the cone's copy of x), 3 y, 4 z, 5 x
  m.col("t", 0.0, 0.0).col("u", 0.0, -kInf).col("w", 0.0, -kInf).col("y", 0.0, 0.0).col("z", 1.0, 0.0).col("x", 0.0, 0.0);
  m.row({{0, 1.0}, {3, -r}, {4, -r}}, 'E', 0.0);
  m.row({{1, 1.0}, {3, -r}, {4, r}}, 'E', 0.0);
  m.row({{2, 1.0}, {5, -1.0}}, 'E', 0.0);
  m.row({{3, 1.0}}, 'E', 1.0);
  m.row({{5, 1.0}}, 'G', 2.0);
  m.cone({0, 1, 2});
  return m;
}

// Portfolio: max mu'w - s with risk s >= ||L'w|| (L diagonal 1, 2), weights
// w >= 0 summing to 1, written with the risk members as free columns tied
// to the weights. With mu = (1, 2): max over w1 + w2 = 1 of
// w1 + 2 w2 - sqrt(w1^2 + 4 w2^2); the optimum has w2 = 1/5 + ... solved in
// closed form below.
ConeModel portfolio() {
  ConeModel m;
  // 0 s, 1 v1, 2 v2 (the cone members), 3 w1, 4 w2
  m.col("s", -1.0, 0.0).col("v1", 0.0, -kInf).col("v2", 0.0, -kInf).col("w1", 1.0, 0.0).col("w2", 2.0, 0.0);
  m.row({{1, 1.0}, {3, -1.0}}, 'E', 0.0);
  m.row({{2, 1.0}, {4, -2.0}}, 'E', 0.0);
  m.row({{3, 1.0}, {4, 1.0}}, 'E', 1.0);
  m.cone({0, 1, 2});
  m.sense = -1;
  return m;
}

// The portfolio's optimum: f(w2) = 1 + w2 - sqrt((1 - w2)^2 + 4 w2^2) on
// [0, 1], maximised where f' = 0: 1 = (5 w2 - 1) / sqrt(5 w2^2 - 2 w2 + 1).
double portfolio_optimum() {
  // (5w - 1)^2 = 5w^2 - 2w + 1  ->  20 w^2 - 8 w = 0  ->  w = 0.4.
  const double w = 0.4;
  return 1.0 + w - std::sqrt((1 - w) * (1 - w) + 4 * w * w);
}

struct HandCase {
  const char *name;
  ConeModel (*model)();
  double optimum;
};

const HandCase kHandCases[] = {
    {"min norm on a line", min_norm_on_line, std::sqrt(2.0)},
    {"distance to a plane", distance_to_plane, 6.0 / std::sqrt(3.0)},
    {"rotated cone", rotated_cone, 2.0},
    {"portfolio", portfolio, 0.0},
};

class ConeModelsTest : public ConeEnvTest {};

TEST_F(ConeModelsTest, HandSolvedModelsMeetTheirOptima) {
  for (const HandCase &c : kHandCases) {
    for (int hybrid : {0, 1}) {
      for (int alg : {0, 3}) {
        SCOPED_TRACE(std::string(c.name) + (hybrid ? " hybbaropt" : " baropt") + " baralg " + std::to_string(alg));
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARALG, alg), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
        const ConeModel m = c.model();
        ZRVLPptr lp = build(m);
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(hybrid ? ZRVhybbaropt(env, lp, 'n') : ZRVbaropt(env, lp), 0) << errors;
        EXPECT_EQ(ZRVgetstat(env, lp), 1) << results;
        results.clear();
        const double want = c.model == portfolio ? portfolio_optimum() : c.optimum;
        double obj = 0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, want, 1e-7 * std::max(1.0, std::fabs(want)));
        check_primal(m, lp, 1e-6);
        check_dual(m, lp, 1e-6);
        ZRVfreeprob(env, &lp);
      }
    }
  }
}

}  // namespace
