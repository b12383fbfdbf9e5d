// Crossover of the quadratic simplex from an interior point: after the
// barrier (every crossover entry, presolve on and off) and from a primal and
// dual start given by the user, checked against published optima and the
// optimality conditions on the model's own data; the report lines, the
// fallbacks and the callback's stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <iterator>
#include <vector>

#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpcross.h"
#include "qp/qpkkt.h"
#include "qp_fixture.h"
#include "test_data.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

const std::string kBundled = std::string(ZARNO_SOURCE_DIR) + "/tests/data/maros-meszaros";

std::map<std::string, double> bundled_optima() {
  std::map<std::string, double> out;
  std::ifstream in(kBundled + "/optima.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name;
    double f = 0.0;
    if (ls >> name >> f) out[name] = f;
  }
  return out;
}

class QpCrossoverTest : public QpEnvTest {
 protected:
  ZRVLPptr lp = nullptr;

  void SetUp() override {
    open_env();
    int st = 0;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0), 0);
    lp = ZRVcreateprob(env, &st, "x");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void reopen() {
    TearDown();
    errors.clear(), warnings.clear(), results.clear();
    SetUp();
  }
  void read(const std::string &name) {
    ASSERT_EQ(ZRVreadcopyprob(env, lp, (kBundled + "/" + name + ".qps.gz").c_str(), "MPS"), 0);
  }

  // The optimality conditions on the model's own data: bounds, rows,
  // dj = c + Qx - A'pi with the signs their bounds allow, and the
  // objective c'x + x'Qx/2 + constant.
  void expect_kkt(double tol) {
    const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
    int stat = 0;
    double obj = 0.0;
    std::vector<double> x(n), dj(n), pi(m + 1), slack(m + 1);
    ASSERT_EQ(ZRVsolution(env, lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()), 0);
    std::vector<double> c(n), lb(n), ub(n), rhs(m + 1), range(m + 1, 0.0);
    std::vector<char> sense(m + 1);
    ASSERT_EQ(ZRVgetobj(env, lp, c.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, n - 1), 0);
    if (m) {
      ASSERT_EQ(ZRVgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
      ASSERT_EQ(ZRVgetsense(env, lp, sense.data(), 0, m - 1), 0);
      ASSERT_EQ(ZRVgetrngval(env, lp, range.data(), 0, m - 1), 0);
    }
    const double sigma = ZRVgetobjsen(env, lp);
    double offset = 0.0;
    ASSERT_EQ(ZRVgetobjoffset(env, lp, &offset), 0);
    int nz = 0, surplus = 0;
    std::vector<int> beg(n + 1);
    ZRVgetcols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
    std::vector<int> ind(-surplus + 1);
    std::vector<double> val(-surplus + 1);
    ASSERT_EQ(ZRVgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
    beg[n] = nz;
    int qnz = 0, qsur = 0;
    std::vector<int> qbeg(n + 1);
    ZRVgetquad(env, lp, &qnz, qbeg.data(), nullptr, nullptr, 0, &qsur, 0, n - 1);
    std::vector<int> qind(-qsur + 1);
    std::vector<double> qval(-qsur + 1);
    ASSERT_EQ(ZRVgetquad(env, lp, &qnz, qbeg.data(), qind.data(), qval.data(), -qsur, &qsur, 0, n - 1), 0);
    qbeg[n] = qnz;
    std::vector<double> ax(m + 1, 0.0), grad(c);
    double xqx = 0.0, cx = 0.0;
    for (int j = 0; j < n; ++j) {
      cx += c[j] * x[j];
      for (int k = beg[j]; k < beg[j + 1]; ++k) ax[ind[k]] += val[k] * x[j], grad[j] -= val[k] * pi[ind[k]];
      for (int k = qbeg[j]; k < qbeg[j + 1]; ++k) grad[j] += qval[k] * x[qind[k]], xqx += x[j] * qval[k] * x[qind[k]];
    }
    auto scale = [](double v) { return 1.0 + std::fabs(v); };
    for (int j = 0; j < n; ++j) {
      SCOPED_TRACE("column " + std::to_string(j));
      EXPECT_GE(x[j], lb[j] - tol * scale(lb[j]));
      EXPECT_LE(x[j], ub[j] + tol * scale(ub[j]));
      EXPECT_NEAR(grad[j], dj[j], tol * scale(grad[j]));
      if (x[j] > lb[j] + tol * scale(lb[j])) { EXPECT_LE(sigma * dj[j], tol * scale(dj[j])); }
      if (x[j] < ub[j] - tol * scale(ub[j])) { EXPECT_GE(sigma * dj[j], -tol * scale(dj[j])); }
    }
    for (int i = 0; i < m; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const double t = tol * scale(rhs[i]);
      if (sense[i] == 'R') {
        const double lo = std::fmin(rhs[i], rhs[i] + range[i]), hi = std::fmax(rhs[i], rhs[i] + range[i]);
        EXPECT_GE(ax[i], lo - t);
        EXPECT_LE(ax[i], hi + t);
        continue;
      }
      if (sense[i] == 'L' || sense[i] == 'E') { EXPECT_LE(ax[i], rhs[i] + t); }
      if (sense[i] == 'G' || sense[i] == 'E') { EXPECT_GE(ax[i], rhs[i] - t); }
      if (sense[i] == 'L') { EXPECT_LE(sigma * pi[i], tol * scale(pi[i])); }
      if (sense[i] == 'G') { EXPECT_GE(sigma * pi[i], -tol * scale(pi[i])); }
      if (sense[i] != 'E' && std::fabs(ax[i] - rhs[i]) > t) { EXPECT_NEAR(pi[i], 0.0, tol * scale(pi[i])); }
    }
    EXPECT_NEAR(obj, cx + 0.5 * xqx + offset, tol * scale(obj));
  }

  double objective() {
    double f = 0.0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &f), 0);
    return f;
  }

  // The barrier solution of the problem held, without crossover: x, the
  // row activities, dj and pi.
  struct Interior {
    std::vector<double> x, rowact, dj, pi;
  };
  Interior barrier_point() {
    const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
    Interior p{std::vector<double>(n), std::vector<double>(m), std::vector<double>(n), std::vector<double>(m)};
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, -1), 0);
    EXPECT_EQ(ZRVbaropt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    std::vector<double> slack(m);
    int stat = 0;
    double f = 0.0;
    EXPECT_EQ(ZRVsolution(env, lp, &stat, &f, p.x.data(), p.pi.data(), slack.data(), p.dj.data()), 0);
    std::vector<double> rhs(m);
    if (m) { EXPECT_EQ(ZRVgetrhs(env, lp, rhs.data(), 0, m - 1), 0); }
    for (int i = 0; i < m; ++i) p.rowact[i] = rhs[i] - slack[i];
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, 0), 0);
    return p;
  }
  void copy_start(Interior p) {
    ASSERT_EQ(ZRVcopystart(env, lp, nullptr, nullptr, p.x.data(), p.rowact.data(), p.dj.data(), p.pi.data()), 0);
  }
};

// Barrier then crossover through every entry that asks for it, with
// presolve on and off: the published optimum, the QP simplex's objective and
// the optimality conditions.
TEST_F(QpCrossoverTest, BarrierThenCrossoverReachesTheSimplexOptimum) {
  const auto optima = bundled_optima();
  ASSERT_FALSE(optima.empty());
  for (const auto &[name, optimum] : optima) {
    reopen();
    read(name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    const double simplex = objective();
    for (const char *how : {"hyb-p", "hyb-d", "qpopt-1", "qpopt-2"}) {
      for (int preind = 0; preind < 2; ++preind) {
        SCOPED_TRACE(name + " " + how + " presolve " + std::to_string(preind));
        reopen();
        read(name);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
        const std::string h = how;
        int st = 0;
        if (h == "hyb-p") st = ZRVhybbaropt(env, lp, 'p');
        else if (h == "hyb-d") st = ZRVhybbaropt(env, lp, 'd');
        else {
          EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_QPMETHOD, 4), 0);
          EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, h.back() - '0'), 0);
          st = ZRVqpopt(env, lp);
        }
        ASSERT_EQ(st, 0);
        EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
        const double f = objective();
        EXPECT_NEAR(f, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
        EXPECT_NEAR(f, simplex, 1e-9 * (1.0 + std::fabs(simplex)));
        expect_kkt(1e-6);
      }
    }
  }
}

// The shared convex QP set up to a KKT size that keeps the test quick:
// barrier then crossover ends at the published optimum with the optimality
// conditions holding on the model's own data, and most models need no
// simplex iteration after crossover.
TEST_F(QpCrossoverTest, SharedTestSetAfterTheBarrier) {
  constexpr int kMaxKktRows = 3000;  // columns + 2 x rows of the models solved here
  const std::string dir = test_data_dir() + "/maros-meszaros";
  std::ifstream in(dir + "/optima.tsv");
  if (!in) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  std::string line;
  std::getline(in, line);
  int solved = 0, no_iteration = 0;
  std::string unread;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name;
    double optimum = 0.0;
    int rows = 0, cols = 0;
    if (!(ls >> name >> optimum >> rows >> cols) || cols + 2 * rows > kMaxKktRows) continue;
    if (mm_stored_q_indefinite(name)) continue;
    SCOPED_TRACE(name);
    reopen();
    if (ZRVreadcopyprob(env, lp, (dir + "/" + name + ".qps.gz").c_str(), "MPS") != 0) {
      unread += " " + name;
      continue;
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QPMETHOD, 4), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, 1), 0);
    ASSERT_EQ(ZRVqpopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    EXPECT_NEAR(objective(), optimum, 1e-6 * (1.0 + std::fabs(optimum)));
    expect_kkt(1e-5);
    ++solved;
    if (ZRVgetitcnt(env, lp) == 0) ++no_iteration;
  }
  EXPECT_GT(solved, 0);
  EXPECT_GT(2 * no_iteration, solved);
  std::printf("solved %d models, %d without a simplex iteration after crossover; not read:%s\n", solved,
              no_iteration, unread.c_str());
}

// Crossover straight from a given primal and dual start: the report, few
// iterations after it, and the same optimum from a perturbed start.
TEST_F(QpCrossoverTest, CrossoverFromAGivenStart) {
  const auto optima = bundled_optima();
  for (const std::string name : {"hs21", "hs35", "hs76", "qptest", "genhs28", "qafiro"}) {
    SCOPED_TRACE(name);
    reopen();
    read(name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    const Interior p = barrier_point();
    // The simplex from its own start, for the iteration count.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    const int cold = ZRVgetitcnt(env, lp);
    for (const double shift : {0.0, 1e-3}) {
      SCOPED_TRACE(shift);
      reopen();
      read(name);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
      Interior q = p;
      for (double &v : q.x) v += shift;
      for (double &v : q.pi) v -= shift;
      copy_start(q);
      ASSERT_EQ(ZRVprimopt(env, lp), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
      EXPECT_NEAR(objective(), optima.at(name), 1e-6 * (1.0 + std::fabs(optima.at(name))));
      expect_kkt(1e-6);
      EXPECT_NE(results.find("\nQP crossover.\n"), std::string::npos) << results;
      EXPECT_NE(results.find("  Primal:  "), std::string::npos) << results;
      EXPECT_NE(results.find("  Dual  :  "), std::string::npos) << results;
      EXPECT_EQ(results.find("Using LP solver to compute a starting basis."), std::string::npos) << results;
      // No iteration on the strictly convex models, fewer than from the
      // simplex's own start on the degenerate one.
      if (shift == 0.0) {
        if (name == "qafiro") {
          EXPECT_LT(ZRVgetitcnt(env, lp), cold) << results;
        } else {
          EXPECT_EQ(ZRVgetitcnt(env, lp), 0) << results;
        }
      }
    }
  }
}

// With presolve on, a given start reaches the optimum too: the reduced
// problem crosses over from it (qafiro, whose reduced problem does not
// cross over, ends from the simplex's own start).
TEST_F(QpCrossoverTest, GivenStartWithPresolve) {
  const auto optima = bundled_optima();
  for (const std::string name : {"hs21", "hs35", "hs76", "qptest", "genhs28", "qafiro", "zecevic2"}) {
    SCOPED_TRACE(name);
    reopen();
    read(name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    const Interior p = barrier_point();
    reopen();
    read(name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
    copy_start(p);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    EXPECT_NEAR(objective(), optima.at(name), 1e-6 * (1.0 + std::fabs(optima.at(name))));
    expect_kkt(1e-6);
    if (name != "qafiro") {
      // The reduced problem takes the start and crosses over to its optimum.
      EXPECT_NE(results.find("\nQP crossover.\n"), std::string::npos) << results;
      EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
    }
  }
}

// A start far outside a bound is no crossover start: the warning, and the
// simplex's own start reaches the optimum. The LP callback with context 4
// stops crossover with status 13.
TEST_F(QpCrossoverTest, FallbacksAndTheCallback) {
  read("hs21");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  Interior p = barrier_point();
  reopen();
  read("hs21");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  std::vector<double> lb(p.x.size());
  ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, int(lb.size()) - 1), 0);
  Interior far = p;
  far.x[0] = lb[0] - 1.0;  // exactly 1 outside: severely infeasible
  copy_start(far);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  EXPECT_NEAR(objective(), -99.96, 1e-6);
  EXPECT_NE(warnings.find("Warning: severely infeasible primal variable! Pinfeas =   1.000e+00\n"), std::string::npos)
      << warnings;

  reopen();
  read("hs21");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  struct Seen {
    int calls = 0;
  } seen;
  auto cb = [](ZRVENVptr, void *, int wherefrom, void *handle) -> int {
    if (wherefrom != 4) return 0;
    ++static_cast<Seen *>(handle)->calls;
    return 1;
  };
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, cb, &seen), 0);
  copy_start(p);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_ABORTED);
  EXPECT_EQ(seen.calls, 1);
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, nullptr, nullptr), 0);
}

// A start in the middle of a face along which the objective is flat: the
// basis of every variable off its bounds is singular, and crossover sends
// one of the two to a bound.
TEST_F(QpCrossoverTest, SingularChoiceExchangesAVariable) {
  // min x0 + x1 + x2^2 - 6 x2 with x0 + x1 = 1, x0, x1 in [0, 1], x2 in [0, 10].
  double c[3] = {1, 1, -6}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 10};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, c, lb, ub, nullptr, nullptr), 0);
  int beg = 0, ind[2] = {0, 1};
  double val[2] = {1, 1}, rhs = 1;
  char sense = 'E';
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  int qbeg[3] = {0, 0, 0}, qcnt[3] = {0, 0, 1}, qind[1] = {2};
  double qval[1] = {2};
  ASSERT_EQ(ZRVcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  copy_start(Interior{{0.5, 0.5, 3}, {1}, {0, 0, 0}, {1}});
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  EXPECT_NEAR(objective(), -8.0, 1e-9);
  expect_kkt(1e-9);
  EXPECT_NE(results.find("  Primal:  Pushed 0, exchanged 1.\n"), std::string::npos) << results;
  EXPECT_EQ(results.find("Using LP solver"), std::string::npos) << results;
  EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
}

// The gradient c + Qx at the start's x, by the model's own data, for both
// senses and with a fixed column (which the KKT problem holds at its value).
TEST_F(QpCrossoverTest, GradientAtTheInteriorPoint) {
  for (const int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    reopen();
    // Q = [[2, 1, 0], [1, 4, 0], [0, 0, 6]] (times -1 when maximising), x2 fixed at 2.
    const double s = sense;
    double c[3] = {1, -2, 3}, lb[3] = {0, 0, 2}, ub[3] = {5, 5, 2};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, c, lb, ub, nullptr, nullptr), 0);
    int beg = 0, ind[3] = {0, 1, 2};
    double val[3] = {1, 1, 1}, rhs = 10;
    char rs = 'L';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &rs, &beg, ind, val, nullptr, nullptr), 0);
    int qbeg[3] = {0, 2, 4}, qcnt[3] = {2, 2, 1}, qind[5] = {0, 1, 0, 1, 2};
    double qval[5] = {2 * s, 1 * s, 1 * s, 4 * s, 6 * s};
    ASSERT_EQ(ZRVcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, sense), 0);
    const double x[3] = {1.5, 0.5, 2};
    copy_start(Interior{{x[0], x[1], x[2]}, {10 - 4}, {0, 0, 0}, {0}});
    Problem *p = lp;
    ASSERT_EQ(qp_kkt_problem(env, p, 0), 0);
    std::vector<double> g(3, 0.0);
    ASSERT_TRUE(qp_interior_gradient(p, p->qp->kkt, g.data()));
    EXPECT_NEAR(g[0], 1 + s * (2 * x[0] + x[1]), 1e-12);
    EXPECT_NEAR(g[1], -2 + s * (x[0] + 4 * x[1]), 1e-12);
    EXPECT_NEAR(g[2], 3 + s * 6 * x[2], 1e-12);
  }
}

// Node QPs of a quadratic MIP search: strictly convex, a row or two, linear
// free columns beside curved bounded ones. The barrier once held the linear
// free columns back so hard that their dual residual fell by a tenth per
// iteration: the first model ended "infeasible", the second with numerical
// difficulties off the optimum (on one thread, as a node QP of the search
// runs). Both entries end at a point whose optimality conditions hold on the
// model's own data.
TEST_F(QpCrossoverTest, NodeQpsWithLinearFreeColumns) {
  constexpr double F = 1e20;
  struct Entry {
    int i, j;
    double v;
  };
  const struct Model {
    std::vector<double> c, lb, ub;
    std::vector<Entry> q;  // upper triangle of the symmetric Q (objective x'Qx/2)
    std::vector<int> ind;  // the single row
    std::vector<double> val;
    char sense;
    double rhs;
  } models[] = {
      {{3, 7, 0, -10, -5, -1, -4, -5},
       {2, -F, -F, 2, -2, -F, 1, 1},
       {3, F, F, 4, 2, F, 6, 6},
       {{0, 0, 5.1}, {1, 1, 4.1}, {2, 2, 1.1}, {3, 3, 11.1}, {4, 4, 0.1}, {5, 5, 4.1}, {6, 6, 0.1}, {7, 7, 9.1},
        {0, 1, -2}, {0, 2, -1}, {0, 3, 1}, {1, 2, 2}, {1, 3, -6}, {2, 3, -3}, {3, 5, 2}, {3, 7, -3}, {5, 7, -6}},
       {0},
       {3},
       'E',
       8},
      {{9, 7, 0, -4, 1, -1, -1, 6, 6, 4, -3, -6, -9, 0, 6, -8},
       {-1, -F, 3, -2, -F, 2, -F, 3, -1, -3, -2, -2, -3, -F, -1, -1},
       {1, F, 8, 1, F, 7, F, 4, -1, 2, -1, -1, 2, F, 2, 4},
       {{0, 0, 0.1}, {1, 1, 9.1}, {2, 2, 4.1}, {3, 3, 0.1}, {4, 4, 0.1}, {5, 5, 0.1}, {6, 6, 9.1}, {7, 7, 0.1},
        {8, 8, 1.1}, {9, 9, 0.1}, {10, 10, 0.1}, {11, 11, 0.1}, {12, 12, 0.1}, {13, 13, 0.1}, {14, 14, 0.1},
        {15, 15, 0.1}, {1, 2, 6}, {1, 6, 9}, {1, 8, -3}, {2, 6, 6}, {2, 8, -2}, {6, 8, -3}},
       {2, 3, 4, 6, 9, 14, 15},
       {4, -4, 3, -1, 4, 2, 4},
       'G',
       33},
  };
  for (size_t k = 0; k < std::size(models); ++k) {
    const Model &md = models[k];
    const int n = static_cast<int>(md.c.size());
    std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
    for (const Entry &e : md.q) dense[e.i][e.j] = dense[e.j][e.i] = e.v;
    std::vector<int> qbeg, qcnt, qind;
    std::vector<double> qval;
    for (int j = 0; j < n; ++j) {
      qbeg.push_back(static_cast<int>(qind.size()));
      for (int i = 0; i < n; ++i)
        if (dense[i][j] != 0.0) qind.push_back(i), qval.push_back(dense[i][j]);
      qcnt.push_back(static_cast<int>(qind.size()) - qbeg.back());
    }
    for (const char *how : {"baropt", "qpopt-barrier"}) {
      for (int run = 0; run < 4; ++run) {
        const int preind = run % 2, threads = run < 2 ? 1 : 4;
        SCOPED_TRACE("model " + std::to_string(k) + " " + how + " presolve " + std::to_string(preind) + " threads " +
                     std::to_string(threads));
        reopen();
        std::vector<double> c = md.c, lb = md.lb, ub = md.ub, val = md.val;
        std::vector<int> ind = md.ind, beg = {0};
        char sense = md.sense;
        double rhs = md.rhs;
        ASSERT_EQ(ZRVnewcols(env, lp, n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, beg.data(), ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
        ASSERT_EQ(ZRVcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
        if (std::string(how) == "baropt") {
          ASSERT_EQ(ZRVbaropt(env, lp), 0);
        } else {
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QPMETHOD, 4), 0);
          ASSERT_EQ(ZRVqpopt(env, lp), 0);
        }
        EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
        expect_kkt(1e-6);
      }
    }
  }
}

}  // namespace
