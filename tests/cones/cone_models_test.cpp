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

namespace {

// t >= ||(x1, x2)||, x1 = 2 and t <= 1: no point.
ConeModel infeasible() {
  ConeModel m;
  m.col("t", 1.0, 0.0).col("x1", 0.0, -kInf).col("x2", 0.0, -kInf);
  m.row({{1, 1.0}}, 'E', 2.0);
  m.row({{0, 1.0}}, 'L', 1.0);
  m.cone({0, 1, 2});
  return m;
}

// min -t with t >= ||x|| and x1 = 1: t grows without bound.
ConeModel unbounded() {
  ConeModel m;
  m.col("t", -1.0, 0.0).col("x1", 0.0, -kInf).col("x2", 0.0, -kInf);
  m.row({{1, 1.0}}, 'E', 1.0);
  m.cone({0, 1, 2});
  return m;
}

TEST_F(ConeModelsTest, InfeasibleAndUnboundedAreRecognised) {
  const struct {
    const char *name;
    ConeModel (*model)();
    int status;
  } cases[] = {{"infeasible", infeasible, 3}, {"unbounded", unbounded, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ZRVLPptr lp = build(c.model());
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), c.status);
    // Without the homogeneous form neither verdict can be reached, and the
    // run must not claim an optimum either.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARALG, 3), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 200), 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    const int plain = ZRVgetstat(env, lp);
    EXPECT_NE(plain, 1);
    EXPECT_NE(plain, c.status == 2 ? 3 : 2);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARALG, 0), 0);
    ZRVfreeprob(env, &lp);
  }
}

// Models the conic barrier cannot take as they are go through their cone
// form: the optimum of min t, t >= ||x||, x1 + x2 = 2 is sqrt 2 with every
// edit below, and the point holds on the original data.
TEST_F(ConeModelsTest, ModelsNotInConeFormSolveThroughTheirConeForm) {
  auto solved = [&](ZRVLPptr lp, double want) {
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
    std::vector<double> x(ZRVgetnumcols(env, lp));
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    EXPECT_NEAR(x[1] + x[2], 2.0, 1e-6);
    std::vector<double> slack(ZRVgetnumqconstrs(env, lp));
    ASSERT_EQ(ZRVgetqconstrslack(env, lp, slack.data(), 0, static_cast<int>(slack.size()) - 1), 0);
    for (double v : slack) EXPECT_GT(v, -1e-6);
  };
  const struct {
    const char *name;
    void (*edit)(ConeModel *);
  } cases[] = {
      {"head with a lower bound of 1", [](ConeModel *m) { m->cols[0].lb = 1.0; }},
      {"member with a lower bound", [](ConeModel *m) { m->cols[1].lb = 0.0; }},
      {"column outside the cones that is free", [](ConeModel *m) { m->col("f", 0.0, -kInf); }},
      {"column outside the cones with an upper bound", [](ConeModel *m) { m->col("u", 1.0, 0.0, 5.0); }},
      {"column in two cones", [](ConeModel *m) { m->col("h", 0.0, 0.0).cone({3, 1}); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ConeModel m = min_norm_on_line();
    c.edit(&m);
    ZRVLPptr lp = build(m);
    ASSERT_NE(lp, nullptr);
    solved(lp, std::sqrt(2.0));
    ZRVfreeprob(env, &lp);
  }
  // A quadratic constraint with a linear part beside its negative square
  // (not convex, refused with its name), and one whose coefficients are not
  // the cone's: t^2 >= x1^2 + 2 x2^2 is least at x = (4/3, 2/3), t^2 = 8/3.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    ConeModel m = min_norm_on_line();
    m.cones.clear();
    ZRVLPptr lp = build(m);
    int r[3] = {0, 1, 2};
    double v[3] = {-1.0, 1.0, variant ? 2.0 : 1.0};
    int li = 1;
    double lv = variant ? 0.0 : 1.0;
    ASSERT_EQ(ZRVaddqconstr(env, lp, 1, 3, 0.0, 'L', &li, &lv, r, r, v, nullptr), 0);
    if (variant) solved(lp, std::sqrt(8.0 / 3.0));
    else EXPECT_EQ(ZRVbaropt(env, lp), 5002);
    ZRVfreeprob(env, &lp);
  }
  // A quadratic objective beside cone constraints: min t + q/2 x1^2 with
  // x2 = 2 - x1, its optimum found by a search over x1 on the original data.
  ZRVLPptr lp = build(min_norm_on_line());
  int j = 1;
  double q = 1.0;
  ASSERT_EQ(ZRVchgqpcoef(env, lp, j, j, q), 0);
  ASSERT_EQ(ZRVgetqpcoef(env, lp, j, j, &q), 0);
  auto f = [q](double x1) { return std::hypot(x1, 2.0 - x1) + 0.5 * q * x1 * x1; };
  double lo = -5, hi = 5;
  for (int it = 0; it < 200; ++it) {
    const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    (f(a) < f(b) ? hi : lo) = f(a) < f(b) ? b : a;
  }
  solved(lp, f(0.5 * (lo + hi)));
  ZRVfreeprob(env, &lp);
}

// An iteration limit of 0 stores status 10 with the starting point written:
// every query answers with defined values.
TEST_F(ConeModelsTest, IterationLimitZeroWritesTheStartingPoint) {
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 0), 0);
  const ConeModel m = rotated_cone();
  ZRVLPptr lp = build(m);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 10);
  EXPECT_EQ(ZRVgetbaritcnt(env, lp), 0);
  const int n = static_cast<int>(m.cols.size()), rows = static_cast<int>(m.rows.size());
  std::vector<double> x(n, NAN), dj(n, NAN), pi(rows, NAN), slack(rows, NAN);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetdj(env, lp, dj.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetpi(env, lp, pi.data(), 0, rows - 1), 0);
  ASSERT_EQ(ZRVgetslack(env, lp, slack.data(), 0, rows - 1), 0);
  for (double v : x) EXPECT_TRUE(std::isfinite(v));
  for (double v : dj) EXPECT_TRUE(std::isfinite(v));
  for (double v : pi) EXPECT_TRUE(std::isfinite(v));
  for (double v : slack) EXPECT_TRUE(std::isfinite(v));
  // The starting point: every orthant column at 1, each head at 1 and its
  // members at 0 (tau = 1).
  EXPECT_DOUBLE_EQ(x[4], 1.0);
  EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-15);
  EXPECT_EQ(x[1], 0.0);
  double obj = NAN;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_DOUBLE_EQ(obj, 1.0);  // c'x of that point
  ZRVfreeprob(env, &lp);
}

// A run stopped by the iteration limit reports the objective of the point
// it hands back, keeps its work, and with ADVIND 1 the next run continues
// to the optimum from there (fewer iterations than from scratch).
TEST_F(ConeModelsTest, StoppedRunContinuesFromItsBestIterate) {
  const ConeModel m = distance_to_plane();
  ZRVLPptr fresh = build(m);
  ASSERT_EQ(ZRVbaropt(env, fresh), 0);
  const int full = ZRVgetbaritcnt(env, fresh);
  ZRVfreeprob(env, &fresh);
  ASSERT_GT(full, 3);

  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  ZRVLPptr lp = build(m);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 3), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 10);
  const int n = static_cast<int>(m.cols.size());
  std::vector<double> x = values(lp, n);
  double obj = 0, cx = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  for (int j = 0; j < n; ++j) cx += m.cols[j].obj * x[j];
  EXPECT_NEAR(obj, cx, 1e-12 * std::max(1.0, std::fabs(cx)));

  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 1000), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_GT(ZRVgetbaritcnt(env, lp), 3);  // the count continues
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 6.0 / std::sqrt(3.0), 1e-7);
  check_primal(m, lp, 1e-6);
  ZRVfreeprob(env, &lp);
}

int abort_at_second_call(ZRVENVptr, void *, int, void *handle) {
  return ++*static_cast<int *>(handle) >= 2;
}

TEST_F(ConeModelsTest, CallbackAbortGivesStatus13) {
  int calls = 0;
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, abort_at_second_call, &calls), 0);
  ZRVLPptr lp = build(portfolio());
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 13);
  EXPECT_GE(calls, 2);
  ZRVfreeprob(env, &lp);
}

// The log: the header with the ratio column in the homogeneous form, one
// row per iteration.
TEST_F(ConeModelsTest, LogShowsHeaderAndRows) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  ZRVLPptr lp = build(min_norm_on_line());
  ASSERT_EQ(ZRVbaropt(env, lp), 0);
  EXPECT_NE(results.find(" Itn      Primal Obj        Dual Obj  Prim Inf Upper Inf  Dual Inf Inf Ratio\n"),
            std::string::npos)
      << results;
  EXPECT_NE(results.find("\n   0 "), std::string::npos);
  EXPECT_NE(results.find("\n   1 "), std::string::npos);
  ZRVfreeprob(env, &lp);
}

}  // namespace

namespace {

// A ranged row carries its range on a column with an upper bound, which
// presolve's cone form holds as a row: 2 <= x1 + x2 <= 3 leaves the optimum
// at sqrt 2, and the row is ranged as before.
TEST_F(ConeModelsTest, RangedRowIsSolvedAndKeepsItsRange) {
  ConeModel m = min_norm_on_line();
  m.rows[0].sense = 'R';
  m.rows[0].range = 1.0;
  ZRVLPptr lp = build(m);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, std::sqrt(2.0), 1e-6);
  char sense = 0;
  double range = 0;
  ASSERT_EQ(ZRVgetsense(env, lp, &sense, 0, 0), 0);
  ASSERT_EQ(ZRVgetrngval(env, lp, &range, 0, 0), 0);
  EXPECT_EQ(sense, 'R');
  EXPECT_EQ(range, 1.0);
  ZRVfreeprob(env, &lp);
}

// min t with ||(x1, x2)|| <= t over two ranged rows: x1 in [1, 3] and
// x1 + x2 in [-5, -3]. For x1 >= 1 the nearest point to the origin with
// x1 + x2 <= -3 is (1, -4): t = sqrt 17, the first row at its lower end,
// the second at its upper end. The gradient (1, -4) / sqrt 17 of the norm
// is pi_1 (1, 0) + pi_2 (1, 1): pi = (5, -4) / sqrt 17. Each row is
// written with a positive range from its lower end and with a negative one
// from its upper end; a ranged row's slack is its activity minus its rhs.
struct RangedCase {
  double rhs1, range1, rhs2, range2;
};

ConeModel ranged_rows(const RangedCase &c) {
  ConeModel m;
  m.col("t", 1.0, 0.0).col("x1", 0.0, -kInf).col("x2", 0.0, -kInf);
  m.row({{1, 1.0}}, 'R', c.rhs1);
  m.rows.back().range = c.range1;
  m.row({{1, 1.0}, {2, 1.0}}, 'R', c.rhs2);
  m.rows.back().range = c.range2;
  m.cone({0, 1, 2});
  return m;
}

TEST_F(ConeModelsTest, RangedRowsAtEitherEnd) {
  // Also a range of width 0 (the row an equation) and infinite ranges (the
  // row one-sided, no bound row).
  const RangedCase cases[] = {{1, 2, -5, 2},  {3, -2, -3, -2}, {1, 2, -3, -2},
                              {3, -2, -5, 2}, {1, 0, -5, 2},   {1, 1e20, -3, -1e20}};
  const double r17 = std::sqrt(17.0);
  for (const RangedCase &c : cases) {
    for (int hybrid : {0, 1}) {
      for (int alg : {0, 3}) {
        SCOPED_TRACE("rows (" + std::to_string(c.rhs1) + ", " + std::to_string(c.range1) + ") (" +
                     std::to_string(c.rhs2) + ", " + std::to_string(c.range2) + ")" +
                     (hybrid ? " hybbaropt" : " baropt") + " baralg " + std::to_string(alg));
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARALG, alg), 0);
        const ConeModel m = ranged_rows(c);
        ZRVLPptr lp = build(m);
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(hybrid ? ZRVhybbaropt(env, lp, 'n') : ZRVbaropt(env, lp), 0) << errors;
        EXPECT_EQ(ZRVgetstat(env, lp), 1) << results;
        double obj = 0, x[3], pi[2], slack[2], dj[3];
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
        ASSERT_EQ(ZRVgetpi(env, lp, pi, 0, 1), 0);
        ASSERT_EQ(ZRVgetslack(env, lp, slack, 0, 1), 0);
        ASSERT_EQ(ZRVgetdj(env, lp, dj, 0, 2), 0);
        EXPECT_NEAR(obj, r17, 1e-7 * r17);
        EXPECT_NEAR(x[0], r17, 1e-6);
        EXPECT_NEAR(x[1], 1.0, 1e-6);
        EXPECT_NEAR(x[2], -4.0, 1e-6);
        // The stopping rule bounds the gap, which grows only with the square
        // of a dual error near the optimum: the duals hold to about its root.
        // A range of width 0 leaves its column and bound slack no interior;
        // without the homogeneous form that run ends less centred.
        const double pi_tol = c.range1 == 0 && alg == 3 ? 1e-3 : 1e-4;
        EXPECT_NEAR(pi[0], 5.0 / r17, pi_tol);
        EXPECT_NEAR(pi[1], -4.0 / r17, pi_tol);
        EXPECT_GT(pi[0], 0.0);
        EXPECT_LT(pi[1], 0.0);
        EXPECT_NEAR(slack[0], 1.0 - c.rhs1, 1e-6);
        EXPECT_NEAR(slack[1], -3.0 - c.rhs2, 1e-6);
        // The cone, the rows and the certificate on the model's own data.
        check_primal(m, lp, 1e-6);
        check_dual(m, lp, 1e-6);
        // The caller's rows are ranged as before, ranges untouched.
        char sense[2] = {0, 0};
        double range[2] = {0, 0};
        ASSERT_EQ(ZRVgetsense(env, lp, sense, 0, 1), 0);
        ASSERT_EQ(ZRVgetrngval(env, lp, range, 0, 1), 0);
        EXPECT_EQ(sense[0], 'R');
        EXPECT_EQ(sense[1], 'R');
        EXPECT_EQ(range[0], c.range1);
        EXPECT_EQ(range[1], c.range2);
        ZRVfreeprob(env, &lp);
      }
    }
  }
}

// Ranged rows across a stopped run: the start written at a limit of 0, the
// rows ranged after a stop, and the kept work (its own copy of the rows)
// continued to the optimum with ADVIND 1.
TEST_F(ConeModelsTest, RangedRowsSurviveLimitsAndContinuation) {
  const ConeModel m = ranged_rows({3, -2, -5, 2});
  ZRVLPptr lp = build(m);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 0), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 10);
  double x[3] = {NAN, NAN, NAN}, pi[2] = {NAN, NAN}, slack[2] = {NAN, NAN};
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
  ASSERT_EQ(ZRVgetpi(env, lp, pi, 0, 1), 0);
  ASSERT_EQ(ZRVgetslack(env, lp, slack, 0, 1), 0);
  for (double v : {x[0], x[1], x[2], pi[0], pi[1], slack[0], slack[1]}) EXPECT_TRUE(std::isfinite(v));

  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 2), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 10);
  char sense[2] = {0, 0};
  ASSERT_EQ(ZRVgetsense(env, lp, sense, 0, 1), 0);
  EXPECT_EQ(sense[0], 'R');
  EXPECT_EQ(sense[1], 'R');

  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, 1000), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_GT(ZRVgetbaritcnt(env, lp), 2);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, std::sqrt(17.0), 1e-7 * std::sqrt(17.0));
  ASSERT_EQ(ZRVgetslack(env, lp, slack, 0, 1), 0);
  EXPECT_NEAR(slack[0], -2.0, 1e-6);
  EXPECT_NEAR(slack[1], 2.0, 1e-6);
  check_primal(m, lp, 1e-6);
  check_dual(m, lp, 1e-6);
  ZRVfreeprob(env, &lp);
}

// The bound rows of the ranges go through the dense-column treatment like
// any other row: with every column of more than one entry dense the optimum
// and both certificates are the same.
TEST_F(ConeModelsTest, RangedRowsWithDenseColumns) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  const ConeModel m = ranged_rows({1, 2, -3, -2});
  ZRVLPptr lp = build(m);
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1) << results;
  EXPECT_NE(results.find("dense columns."), std::string::npos) << results;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, std::sqrt(17.0), 1e-7 * std::sqrt(17.0));
  check_primal(m, lp, 1e-6);
  check_dual(m, lp, 1e-6);
  ZRVfreeprob(env, &lp);
}

// One thread and four give the same iterations and the same answer.
TEST_F(ConeModelsTest, ThreadCountDoesNotChangeTheRun) {
  const ConeModel m = rotated_cone();
  double obj[2] = {0, 0};
  int its[2] = {0, 0};
  std::string logs[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, k == 0 ? 1 : 4), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
    results.clear();
    ZRVLPptr lp = build(m);
    ASSERT_EQ(ZRVbaropt(env, lp), 0);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj[k]), 0);
    its[k] = ZRVgetbaritcnt(env, lp);
    // The log from its header to the first blank line.
    const size_t from = std::min(results.find(" Itn"), results.size());
    const size_t to = std::min(results.find("\n\n", from), results.size());
    logs[k] = results.substr(from, to - from);
    EXPECT_FALSE(logs[k].empty());
    ZRVfreeprob(env, &lp);
  }
  EXPECT_EQ(its[0], its[1]);
  EXPECT_EQ(obj[0], obj[1]);
  EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace

namespace {

// An optimum reached next to a large objective constant warns that the
// optimality test was affected by the shift: min -t + 1e6 with
// ||(x1, x2)|| <= t <= 1e6 and x1 = 0 ends at 0.
TEST_F(ConeModelsTest, LargeObjectiveShiftWarns) {
  ConeModel m;
  m.col("t", -1.0, 0.0).col("x1", 0.0, -kInf).col("x2", 0.0, -kInf);
  m.row({{0, 1.0}}, 'L', 1e6);
  m.row({{1, 1.0}}, 'E', 0.0);
  m.cone({0, 1, 2});
  m.offset = 1e6;
  ZRVLPptr lp = build(m);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  double obj = 1;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 0.0, 1e-6 * 1e6);
  EXPECT_NE(warnings.find("Barrier optimality criterion affected by large objective shift."), std::string::npos)
      << warnings;
  ZRVfreeprob(env, &lp);
}

}  // namespace

namespace {

// The cone written the other way round, t^2 - x1^2 - x2^2 >= 0, with the
// head's triplet in the middle: the same cone (t; x1, x2).
TEST_F(ConeModelsTest, GreaterThanFormWithTheHeadInsideGivesTheSameCone) {
  ConeModel m = min_norm_on_line();
  m.cones.clear();
  ZRVLPptr lp = build(m);
  int r[3] = {1, 0, 2};
  double v[3] = {-1.0, 1.0, -1.0};
  int li = 0;
  double lv = 0.0;
  ASSERT_EQ(ZRVaddqconstr(env, lp, 0, 3, 0.0, 'G', &li, &lv, r, r, v, nullptr), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, std::sqrt(2.0), 1e-7);
  double slack = -1;
  std::vector<double> x = values(lp, 3);
  ASSERT_EQ(ZRVqconstrslackfromx(env, lp, x.data(), &slack), 0);
  EXPECT_LE(slack, 1e-6);  // rhs minus activity: at most 0 where a 'G' constraint holds
  ZRVfreeprob(env, &lp);
}

}  // namespace
