// Non-convex QPs with rows over continuous columns at the global optimality
// target, through ZRVmipopt: hand-solved models of products and concave
// squares, in both senses, and an infeasible one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

struct Model {
  int sense;
  std::vector<double> c, lb, ub;
  std::vector<double> q;  // n*n, both triangles; objective c'x + x'Qx/2
  std::vector<double> row;
  char row_sense;
  double rhs;
};

double value_at(const Model &m, const double *x) {
  const int n = static_cast<int>(m.c.size());
  double v = 0;
  for (int i = 0; i < n; ++i) {
    v += m.c[i] * x[i];
    for (int j = 0; j < n; ++j) v += 0.5 * m.q[size_t(i) * n + j] * x[i] * x[j];
  }
  return v;
}

class SpatialQpTest : public MipTest {
 protected:
  void load(const Model &m) {
    const int n = static_cast<int>(m.c.size());
    std::vector<double> c = m.c, lb = m.lb, ub = m.ub;
    std::vector<char> ctype(n, 'C');
    ASSERT_EQ(ZRVnewcols(env, lp, n, c.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
    std::vector<int> rbeg{0}, rind;
    std::vector<double> rval;
    for (int j = 0; j < n; ++j)
      if (m.row[j] != 0) rind.push_back(j), rval.push_back(m.row[j]);
    char s = m.row_sense;
    double rhs = m.rhs;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(rind.size()), &rhs, &s, rbeg.data(), rind.data(),
                         rval.data(), nullptr, nullptr),
              0);
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < n; ++i)
        if (m.q[size_t(i) * n + j] != 0) ind.push_back(i), val.push_back(m.q[size_t(i) * n + j]);
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ind.push_back(0), val.push_back(0);
    ASSERT_EQ(ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, m.sense), 0);
  }
};

// Hand-solved optima:
// - max x0 x1 with x0 + x1 <= 2 on [0, 3]^2: by the arithmetic-geometric
//   mean 1 at (1, 1), an interior point of the row's face (no vertex).
// - the same as min -x0 x1.
// - min -x0^2 - x1^2 with x0 + x1 <= 1.5 on [0, 1]^2: a concave minimum is
//   at a vertex; of (0,0), (1,0), (0,1), (1,.5), (.5,1) the last two give
//   -1.25.
// - max 2 x0 x1 + x0^2 - 3 x0 with x0 + x1 >= 1 on [0, 2] x [-1, 1]: convex
//   in x0 for fixed x1 (so x0 at 0 or 2 within the row); x0 = 2 gives
//   4 x1 - 2, best 2 at x1 = 1; x0 = 0 needs x1 = 1 and gives 0: 2 at (2, 1).
// - min x0^2 - 2 x0 x1 with x0 + x1 <= 2 on [0, 2]^2 (the convex square
//   stays in the node's objective): for fixed x0 the best x1 is 2 - x0,
//   leaving 3 x0^2 - 4 x0, least at x0 = 2/3: -4/3 at (2/3, 4/3).
TEST_F(SpatialQpTest, HandSolvedModelsWithRows) {
  struct Case {
    Model m;
    double optimum;
    std::vector<double> x;
  } cases[] = {
      {{-1, {0, 0}, {0, 0}, {3, 3}, {0, 1, 1, 0}, {1, 1}, 'L', 2.0}, 1.0, {1, 1}},
      {{1, {0, 0}, {0, 0}, {3, 3}, {0, -1, -1, 0}, {1, 1}, 'L', 2.0}, -1.0, {1, 1}},
      {{1, {0, 0}, {0, 0}, {1, 1}, {-2, 0, 0, -2}, {1, 1}, 'L', 1.5}, -1.25, {}},
      {{-1, {-3, 0}, {0, -1}, {2, 1}, {2, 2, 2, 0}, {1, 1}, 'G', 1.0}, 2.0, {2, 1}},
      {{1, {0, 0}, {0, 0}, {2, 2}, {2, -2, -2, 0}, {1, 1}, 'L', 2.0}, -4.0 / 3, {2.0 / 3, 4.0 / 3}},
  };
  int k = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(k++);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "spatial");
    load(c.m);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
    EXPECT_EQ(std::abs(ZRVmipopt(env, lp)), ZRVERR_NONCONVEX);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0, bound = 0, x[2] = {};
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-4 * std::fabs(c.optimum) + 1e-6);
    EXPECT_NEAR(bound, c.optimum, 1e-4 * std::fabs(c.optimum) + 1e-6);
    ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
    // The point on the original data: bounds, the row and the value.
    double act = 0;
    for (int j = 0; j < 2; ++j) {
      EXPECT_GE(x[j], c.m.lb[j] - 1e-9);
      EXPECT_LE(x[j], c.m.ub[j] + 1e-9);
      act += c.m.row[j] * x[j];
    }
    if (c.m.row_sense == 'L') EXPECT_LE(act, c.m.rhs + 1e-9);
    if (c.m.row_sense == 'G') EXPECT_GE(act, c.m.rhs - 1e-9);
    EXPECT_NEAR(value_at(c.m, x), obj, 1e-7);
    for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-3);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
  }
}

// The BQP cut levels the searches below run at.
constexpr int kBqpLevels[] = {-1, 0, 2, 3};

// Concave objectives (minimise -B'B/2 form, or maximise the convex form)
// over a box cut by one row: the optimum is at a vertex of the polytope, a
// box corner meeting the row or a box edge where the row is tight;
// enumerating those gives the optimum independently of the search.
// The KKT tightening takes part: its log line counts the nodes it proved
// empty, some on these models, while every optimum stays the vertex one.
TEST_F(SpatialQpTest, ConcaveObjectivesReachTheBestVertex) {
  const int n = 4;
  std::string log;
  capture_results(&log);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  for (unsigned seed : {3u, 11u, 29u})
    for (int sense : {1, -1}) {
      SCOPED_TRACE(testing::Message() << seed << " " << sense);
      std::mt19937 gen(seed);
      std::uniform_real_distribution<double> u(-2, 2);
      Model m;
      m.sense = sense;
      std::vector<double> b(n * n);
      for (double &v : b) v = u(gen);
      m.q.assign(n * n, 0.0);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k < n; ++k) m.q[i * n + j] -= sense * b[k * n + i] * b[k * n + j];
      for (int j = 0; j < n; ++j) {
        m.c.push_back(u(gen));
        m.lb.push_back(-1.0 + 0.25 * j);
        m.ub.push_back(1.0 + 0.5 * j);
        m.row.push_back(1.0 + 0.5 * u(gen) + 1.0);
      }
      m.row_sense = 'L';
      m.rhs = 1.5;
      // Vertices: box corners meeting the row, and points of box edges
      // (all columns but k at a bound) where the row is tight.
      double best = sense > 0 ? 1e75 : -1e75;
      const auto consider = [&](const std::vector<double> &x) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += m.row[j] * x[j];
        if (act > m.rhs + 1e-12) return;
        const double v = value_at(m, x.data());
        best = sense > 0 ? std::min(best, v) : std::max(best, v);
      };
      for (int bits = 0; bits < (1 << n); ++bits) {
        std::vector<double> x(n);
        for (int j = 0; j < n; ++j) x[j] = (bits >> j) & 1 ? m.ub[j] : m.lb[j];
        consider(x);
        for (int k = 0; k < n; ++k) {
          double rest = m.rhs;
          for (int j = 0; j < n; ++j)
            if (j != k) rest -= m.row[j] * x[j];
          std::vector<double> y = x;
          y[k] = rest / m.row[k];
          if (y[k] >= m.lb[k] && y[k] <= m.ub[k]) consider(y);
        }
      }
      ASSERT_LT(std::fabs(best), 1e75);
      // Every BQP cut level: none, the root's, one pass at every node, and
      // passes while the separator finds cuts (a node's cuts must leave
      // with it, or they would cut optima off elsewhere).
      for (int level : kBqpLevels) {
        SCOPED_TRACE(level);
        ZRVfreeprob(env, &lp);
        int st = 0;
        lp = ZRVcreateprob(env, &st, "concave");
        load(m);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, level), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
        ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-6), 0);
        ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
        const int stat = ZRVgetstat(env, lp);
        EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
        double obj = 0;
        std::vector<double> x(n);
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, best, 1e-5 * std::max(1.0, std::fabs(best)));
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
        EXPECT_NEAR(value_at(m, x.data()), obj, 1e-7 * std::max(1.0, std::fabs(obj)));
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
      }
    }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
  long long empty = 0;
  int lines = 0;
  const std::string key = "KKT tightening: ";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    empty += std::atoll(log.c_str() + at + key.size());
    ++lines;
  }
  EXPECT_EQ(lines, 6 * static_cast<int>(std::size(kBqpLevels)));
  EXPECT_GT(empty, 0);
}

// Allocations failing one at a time through a run (a sample of them): every
// run ends with a status, never a wrong answer; the target and the node
// method stay as set, and the next run answers the optimum.
TEST_F(SpatialQpTest, FailedAllocationsEndTheRunCleanly) {
  const Model m{1, {0, 0}, {0, 0}, {2, 2}, {2, -2, -2, 0}, {1, 1}, 'L', 2.0};
  const double expect = -4.0 / 3;
  load(m);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  const int64_t total = allocations_made([&] { ASSERT_EQ(ZRVmipopt(env, lp), 0); });
  ASSERT_GT(total, 0);
  const int64_t step = std::max<int64_t>(1, total / 80);
  for (int64_t nth = 1; nth <= total; nth += step) {
    SCOPED_TRACE(nth);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "alloc");
    load(m);
    {
      FailAllocation f(nth);
      st = ZRVmipopt(env, lp);
    }
    int target = 0, lpmethod = -1, qpmethod = -1;
    ZRVgetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, &target);
    ZRVgetintparam(env, ZRV_PARAM_LPMETHOD, &lpmethod);
    ZRVgetintparam(env, ZRV_PARAM_QPMETHOD, &qpmethod);
    EXPECT_EQ(target, 3);
    EXPECT_EQ(lpmethod, 0);
    EXPECT_EQ(qpmethod, 0);
    double obj = 0;
    if (st == 0 && ZRVgetstat(env, lp) == ZRV_MIP_OPTIMAL && ZRVgetobjval(env, lp, &obj) == 0)
      EXPECT_NEAR(obj, expect, 1e-4);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, expect, 1e-4);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

// A row no point of the box meets: infeasible, no solution.
TEST_F(SpatialQpTest, InfeasibleRowsEndInfeasible) {
  load({1, {0, 0}, {0, 0}, {2, 2}, {0, -1, -1, 0}, {1, 1}, 'G', 5.0});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_INFEASIBLE);
  double obj = 0;
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), ZRVERR_NO_SOLUTION);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

// A free column in a product leaves nothing to bound the product by:
// refused, no answer.
TEST_F(SpatialQpTest, UnboundedProductColumnIsRefused) {
  load({1, {0, 0}, {0, -1e20}, {2, 1e20}, {0, -1, -1, 0}, {1, 1}, 'L', 2.0});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), ZRVERR_UNSUPPORTED);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

}  // namespace
