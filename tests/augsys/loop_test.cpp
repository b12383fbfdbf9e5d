// The augmented-system barrier end to end: hand-solved LPs and QPs (HS21,
// HS35, a non-convex box QP) reach their known optima or KKT points with
// status 24 on both back ends (3033 = 1 the indefinite solver, 0 the own
// factor); infeasible and unbounded LPs end with 3 and 2 and are not reported
// feasible; a NaN stops the run with 6 also without a log; the log lines are
// those of the engine. Small Netlib LPs through the exported barrier entry
// (hidden 3027 = 0) reach their published optima, also where the model keeps
// dependent equality rows (scorpion without presolve, balanced transportation
// problems).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "alloc_failure.h"
#include "aug_run.h"
#include "barrier/augmented/augmented_barrier_steps.h"
#include "barrier/interior/barrier_entry.h"
#include "entries/entry_fixture.h"
#include "netlib_check.h"
#include "model/qpdata.h"
#include "runtime/params.h"
#include "zarno.h"

TEST(AugLoopNetlib, SmallModelsBothBackEnds) {
  const std::vector<NetlibModel> models = netlib_models_named({"afiro", "sc50a", "sc105", "adlittle", "blend"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (set ZARNO_TEST_DATA)";
  for (int kind : {1, 0})
    for (const NetlibModel &m : models) {
      SCOPED_TRACE(m.name + " solver kind " + std::to_string(kind));
      AugRun r = aug_netlib_run(m, 0, kind);
      ASSERT_TRUE(r.failure.empty()) << r.failure;
    }
}

// scorpion without presolve keeps equality rows that depend on each other: K
// is singular at every iterate, and without a shift of those rows the
// indefinite factor's pivots fell to the rounding level near the optimum, its
// solves lost all accuracy and the run stalled with 6 after 27 iterations.
TEST(AugLoopNetlib, DependentRowsWithoutPresolve) {
  const std::vector<NetlibModel> models = netlib_models_named({"scorpion"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (set ZARNO_TEST_DATA)";
  for (int kind : {1, 0}) {
    SCOPED_TRACE("solver kind " + std::to_string(kind));
    const AugRun r = aug_netlib_run(models[0], 0, kind, 0, false);
    EXPECT_TRUE(r.failure.empty()) << r.failure;
  }
}

namespace {

struct LoopOut {
  int status = 0;
  std::vector<double> x, slack, dj, pi;
  double obj = 0;
  int32_t pfeas = -1, dfeas = -1, both = -1;
  int64_t its = 0;
};

class AugLoop : public DrvTest {
 protected:
  // The loop on the problem as it is, with a hand-attached quadratic part.
  LoopOut run(Problem *lp) {
    LoopOut o;
    const int n = lp->data->ncols_total, m = lp->data->nrows;
    o.x.assign(n, 0), o.dj.assign(n, 0), o.slack.assign(m, 0), o.pi.assign(m, 0);
    o.status = augsys_barrier_loop(env, lp, o.x.data(), o.slack.data(), o.dj.data(), o.pi.data(), &o.obj, &o.pfeas,
                                   &o.dfeas, &o.its, &o.both);
    return o;
  }
  // Q (n x n dense, symmetric) by columns over all structural columns.
  void attach_q(Problem *lp, const std::vector<double> &Q, int n) {
    for (int j = 0; j < n; ++j) {
      qbeg.push_back(static_cast<int64_t>(qind.size()));
      bool any = false;
      for (int i = 0; i < n; ++i)
        if (Q[i * n + j] != 0) qind.push_back(i), qval.push_back(Q[i * n + j]), any = true;
      qcnt.push_back(static_cast<int32_t>(qind.size() - qbeg.back()));
      col_qpos.push_back(any ? static_cast<int32_t>(qpos_col.size()) : -1);
      if (any) qpos_col.push_back(j);
    }
    q.qbeg = qbeg.data(), q.qcnt = qcnt.data(), q.qind = qind.data(), q.qval = qval.data();
    q.qcols = static_cast<int32_t>(qpos_col.size());
    q.qpos_col = qpos_col.data(), q.col_qpos = col_qpos.data();
    qp.qmat = &q;
    lp->qp = &qp;
  }
  void detach(Problem *lp) { lp->qp = nullptr; }
  QpData qp{};
  QMatrix q{};
  std::vector<int64_t> qbeg;
  std::vector<int32_t> qcnt, qind, qpos_col, col_qpos;
  std::vector<double> qval;
};

DenseModel lp_model(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, std::vector<double> rhs,
                    std::vector<char> sense, std::vector<std::vector<double>> a) {
  DenseModel m;
  m.obj = obj, m.lb = lb, m.ub = ub, m.rhs = rhs, m.sense = sense, m.a = a;
  return m;
}

// min -x1 - 2x2 + 2x4, x1 + x2 <= 5, -x2 + x3 = 0, x1 + x4 >= 2, x3 + x4 >= 1,
// 0 <= x1 <= 4, x2 >= 0, x3 free, 1 <= x4 <= 3: optimum -7 at (1, 4, 4, 1)
// (x2 = x3 rises until x1 + x4 meets its limit with x4 at its bound).
DenseModel every_bound_kind() {
  return lp_model({-1, -2, 0, 2}, {0, 0, -1e20, 1}, {4, 1e20, 1e20, 3}, {5, 0, 2, 1}, {'L', 'E', 'G', 'G'},
                  {{1, 1, 0, 0}, {0, -1, 1, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}});
}

TEST_F(AugLoop, HandSolvedLpBothBackEndsAndDisplays) {
  for (int kind : {1, 0})
    for (int display : {0, 2}) {
      SCOPED_TRACE("solver kind " + std::to_string(kind) + " display " + std::to_string(display));
      param_set_int(env, kParamAugSolverKind.number, kind);
      param_set_int(env, ZRV_PARAM_BARDISPLAY, display);
      results.clear();
      Problem *lp = model(every_bound_kind());
      LoopOut o = run(lp);
      EXPECT_EQ(o.status, 24);
      EXPECT_NEAR(o.obj, -7.0, 1e-6);
      const double x[4] = {1, 4, 4, 1};
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(o.x[j], x[j], 1e-5) << j;
      EXPECT_EQ(o.pfeas, 1);
      EXPECT_EQ(o.dfeas, 1);
      EXPECT_EQ(o.both, 1);
      if (display == 0) {
        EXPECT_EQ(results, "");
      } else {
        EXPECT_NE(results.find(" Itn      Primal Obj        Dual Obj  Prim Inf  Dual Inf    Comple          \n"),
                  std::string::npos);
        EXPECT_NE(results.find("Max number of central corrections is "), std::string::npos);
        EXPECT_NE(results.find("   0 "), std::string::npos);
      }
      lp_free(env, &lp);
    }
}

// Infeasible and unbounded LPs: statuses 3 and 2, and the side that fails is
// reported as not feasible (the flags are measured, not set at the exit).
TEST_F(AugLoop, InfeasibleAndUnboundedAreNotReportedFeasible) {
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
  Problem *inf = model(lp_model({1, 1}, {0, 0}, {1e20, 1e20}, {3, 1}, {'G', 'L'}, {{1, 1}, {1, 1}}));
  LoopOut o = run(inf);
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.pfeas, 0);
  EXPECT_EQ(o.both, 0);
  lp_free(env, &inf);
  Problem *unb = model(lp_model({-1, -1}, {0, 0}, {1e20, 1e20}, {1, 1}, {'L', 'G'}, {{1, -1}, {1, 2}}));
  o = run(unb);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.dfeas, 0);
  EXPECT_EQ(o.both, 0);
  lp_free(env, &unb);
}

// A NaN in the data is caught by the termination test in the first
// iteration also when no log is printed (it would otherwise run to the
// iteration limit).
TEST_F(AugLoop, NanStopsWithoutLog) {
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
  param_set_long(env, ZRV_PARAM_BARITLIM, 10);
  DenseModel m = every_bound_kind();
  Problem *lp = model(m);
  // The copy refuses NaN, so it is written into the data behind the copy.
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  lp->data->obj[0] = NAN;
  LoopOut o = run(lp);
  EXPECT_EQ(o.status, 6);
  EXPECT_EQ(o.its, 0);
  lp_free(env, &lp);
}

// HS21: min 0.01 x1^2 + x2^2 - 100, 10 x1 - x2 >= 10, 2 <= x1 <= 50,
// -50 <= x2 <= 50; optimum -99.96 at (2, 0). HS35: min 9 - 8x1 - 6x2 - 4x3 +
// 2x1^2 + 2x2^2 + x3^2 + 2x1x2 + 2x1x3, x1 + x2 + 2x3 <= 3, x >= 0; optimum
// 1/9 at (4/3, 7/9, 4/9).
TEST_F(AugLoop, QuadraticObjectives) {
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
  struct QpCase {
    const char *name;
    DenseModel m;
    std::vector<double> Q;
    double offset, optimum;
    std::vector<double> x;
  };
  const QpCase cases[] = {
      {"HS21", lp_model({0, 0}, {2, -50}, {50, 50}, {10}, {'G'}, {{10, -1}}), {0.02, 0, 0, 2}, -100, -99.96, {2, 0}},
      {"HS35", lp_model({-8, -6, -4}, {0, 0, 0}, {1e20, 1e20, 1e20}, {3}, {'L'}, {{1, 1, 2}}),
       {4, 2, 2, 2, 4, 0, 2, 0, 2}, 9, 1.0 / 9, {4.0 / 3, 7.0 / 9, 4.0 / 9}},
  };
  for (int kind : {1, 0})
    for (const QpCase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " solver kind " + std::to_string(kind));
      param_set_int(env, kParamAugSolverKind.number, kind);
      Problem *lp = model(c.m);
      lp->data->objoffset = c.offset;
      qbeg.clear(), qcnt.clear(), qind.clear(), qpos_col.clear(), col_qpos.clear(), qval.clear();
      attach_q(lp, c.Q, c.m.ncols());
      LoopOut o = run(lp);
      detach(lp);
      EXPECT_EQ(o.status, 24);
      EXPECT_NEAR(o.obj, c.optimum, 1e-6);
      for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(o.x[j], c.x[j], 1e-4) << j;
      lp_free(env, &lp);
    }
}

// min -x1^2 - x2^2 + 0.2 x1, x1 + x2 = 1, 0 <= x <= 1 is non-convex: K has
// the wrong inertia near the interior and is regularised when the optimality
// target admits non-convex problems. Its KKT points, by hand: the vertices
// (0, 1) and (1, 0) and the stationary point (0.55, 0.45) of the line.
TEST_F(AugLoop, NonConvexBoxQpRepairsInertia) {
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
  param_set_int(env, 1131, 2);
  for (int kind : {1, 0}) {
    SCOPED_TRACE("solver kind " + std::to_string(kind));
    param_set_int(env, kParamAugSolverKind.number, kind);
    Problem *lp = model(lp_model({0.2, 0}, {0, 0}, {1, 1}, {1}, {'E'}, {{1, 1}}));
    qbeg.clear(), qcnt.clear(), qind.clear(), qpos_col.clear(), col_qpos.clear(), qval.clear();
    attach_q(lp, {-2, 0, 0, -2}, 2);
    LoopOut o = run(lp);
    detach(lp);
    EXPECT_EQ(o.status, 24);
    const double kkt[3][2] = {{0, 1}, {1, 0}, {0.55, 0.45}};
    double best = 1e9;
    for (const auto &p : kkt) best = std::min(best, std::fabs(o.x[0] - p[0]) + std::fabs(o.x[1] - p[1]));
    EXPECT_LT(best, 1e-4) << o.x[0] << " " << o.x[1];
    lp_free(env, &lp);
  }
}

// Balanced transportation LPs: the supply and demand rows are equalities, and
// their sum is the same row twice, so K has a singular row block whatever the
// iterate. Both back ends reach the optimum; it is proved on the data by the
// returned duals: Ax = b, x >= 0, c - A'pi >= 0 and c'x = b'pi.
TEST_F(AugLoop, DependentEqualityRowsReachTheOptimum) {
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
  for (int kind : {1, 0})
    for (int size : {3, 10}) {
      SCOPED_TRACE("solver kind " + std::to_string(kind) + " size " + std::to_string(size));
      param_set_int(env, kParamAugSolverKind.number, kind);
      const int S = size, T = size + 2, n = S * T, m = S + T;
      std::vector<double> c(n), supply(S), demand(T, 0.0);
      for (int i = 0; i < S; ++i) supply[i] = 3 + (5 * i) % 7;
      double total = 0;
      for (double v : supply) total += v;
      for (int j = 0; j < T; ++j) demand[j] = total / T;
      for (int i = 0; i < S; ++i)
        for (int j = 0; j < T; ++j) c[i * T + j] = 1 + (7 * i + 3 * j + i * j) % 11;
      std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
      for (int i = 0; i < S; ++i)
        for (int j = 0; j < T; ++j) a[i][i * T + j] = a[S + j][i * T + j] = 1;
      std::vector<double> rhs = supply;
      rhs.insert(rhs.end(), demand.begin(), demand.end());
      Problem *lp = model(lp_model(c, std::vector<double>(n, 0.0), std::vector<double>(n, 1e20), rhs,
                                   std::vector<char>(m, 'E'), a));
      LoopOut o = run(lp);
      EXPECT_EQ(o.status, 24);
      double cx = 0, by = 0, viol = 0;
      for (int j = 0; j < n; ++j) {
        cx += c[j] * o.x[j];
        viol = std::max(viol, -o.x[j]);
        double dj = c[j];
        for (int r = 0; r < m; ++r) dj -= a[r][j] * o.pi[r];
        viol = std::max(viol, -dj);
      }
      for (int r = 0; r < m; ++r) {
        double ax = 0;
        for (int j = 0; j < n; ++j) ax += a[r][j] * o.x[j];
        viol = std::max(viol, std::fabs(ax - rhs[r]));
        by += rhs[r] * o.pi[r];
      }
      EXPECT_LT(viol, 1e-6);
      EXPECT_NEAR(cx, by, 1e-6 * (1 + std::fabs(cx)));
      EXPECT_NEAR(o.obj, cx, 1e-6 * (1 + std::fabs(cx)));
      lp_free(env, &lp);
    }
}

// Every allocation of a run fails in turn, on both back ends: the run ends
// with 1001 or 1234 (or, when only a refinement's scratch was lost, still converges),
// releases everything (checked by the sanitizer), and when the records cannot
// be made at all the caller's arrays keep what they held.
TEST_F(AugLoop, AllocationFailuresEndCleanly) {
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
  for (int kind : {1, 0}) {
    param_set_int(env, kParamAugSolverKind.number, kind);
    Problem *lp = model(every_bound_kind());
    for (int64_t nth = 1;; ++nth) {
      SCOPED_TRACE("solver kind " + std::to_string(kind) + " allocation " + std::to_string(nth));
      LoopOut o;
      o.x.assign(4, 7.0), o.dj.assign(4, 7.0), o.slack.assign(4, 7.0), o.pi.assign(4, 7.0);
      bool fired;
      {
        FailAllocation fail(nth);
        o.status = augsys_barrier_loop(env, lp, o.x.data(), o.slack.data(), o.dj.data(), o.pi.data(), &o.obj,
                                       &o.pfeas, &o.dfeas, &o.its, &o.both);
        fired = fail.fired();
      }
      if (!fired) {
        EXPECT_EQ(o.status, 24);
        break;
      }
      // 1234: a mutex of the solver could not be made, an out-of-memory kind too.
      EXPECT_TRUE(o.status == ZRVERR_NO_MEMORY || o.status == 1234 || o.status == 24) << o.status;
      if (nth == 1) {
        EXPECT_EQ(o.x, std::vector<double>(4, 7.0));
        EXPECT_EQ(o.pi, std::vector<double>(4, 7.0));
      }
      EXPECT_EQ(std::string(lp->data->sense, 4), "LEGG");
    }
    lp_free(env, &lp);
  }
}

}  // namespace
