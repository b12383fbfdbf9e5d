// The quadratic simplex through the exported optimizers: published optima of
// the bundled convex QPs with the optimality conditions checked on the
// model's own data, the solution statuses of crafted QPs, and bad calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpsloop.h"
#include "qp/qpkkt.h"
#include "qp/qpslog.h"
#include "qp/qpsplx.h"
#include "alloc_failure.h"
#include "qp_fixture.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/params.h"
#include "solution/quality.h"
#include "runtime/util.h"
#include "test_data.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

const std::string kBundled = std::string(ZARNO_SOURCE_DIR) + "/tests/data/maros-meszaros";

// A model of the published table: its optimum and its size.
struct Published {
  double optimum;
  int rows, cols;
  bool table_only;  // no second solver confirmed the optimum (checked to 1e-5)
};

std::map<std::string, Published> published_table(const std::string &dir) {
  std::map<std::string, Published> out;
  std::ifstream in(dir + "/optima.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name;
    Published p{};
    p.table_only = line.find("table only") != std::string::npos;
    if (ls >> name >> p.optimum >> p.rows >> p.cols) out[name] = p;
  }
  return out;
}

std::map<std::string, double> published_optima() {
  std::map<std::string, double> out;
  for (const auto &[name, p] : published_table(kBundled)) out[name] = p.optimum;
  return out;
}

class QpSimplexTest : public QpEnvTest {
 protected:
  ZRVLPptr lp = nullptr;

  void SetUp() override {
    open_env();
    int st = 0;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0), 0);
    lp = ZRVcreateprob(env, &st, "q");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }

  // Columns with bounds and costs, rows, and Q given densely (both triangles).
  void build(int objsen, std::vector<double> c, std::vector<double> lb, std::vector<double> ub,
             const std::vector<std::vector<double>> &rows, std::vector<double> rhs, std::string sense,
             const std::vector<std::vector<double>> &q) {
    const int n = int(c.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j)
        if (rows[i][j] != 0.0) ind.push_back(j), val.push_back(rows[i][j]);
      int beg = 0;
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs[i], &sense[i], &beg, ind.data(), val.data(), nullptr,
                           nullptr),
                0);
    }
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(int(ind.size()));
      for (int i = 0; i < n; ++i)
        if (q[i][j] != 0.0) ind.push_back(i), val.push_back(q[i][j]);
      cnt.push_back(int(ind.size()) - beg.back());
    }
    ASSERT_EQ(ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, objsen), 0);
  }

  // min sum (x_j - t_j)^2 - t_j^2 over [0, 1], t_j alternating 2 and 1/2,
  // under an inactive row: half the columns at their upper bound, half
  // inside at 1/2. Its optimum.
  double build_targets() {
    const int n = 30;
    std::vector<double> c(n), lb(n, 0.0), ub(n, 1.0);
    std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0));
    double expected = 0.0;
    for (int j = 0; j < n; ++j) {
      const double t = j % 2 ? 0.5 : 2.0;
      c[j] = -2 * t;
      q[j][j] = 2;
      expected += j % 2 ? -t * t : 1 - 2 * t;
    }
    build(1, c, lb, ub, {std::vector<double>(n, 1.0)}, {100}, "L", q);
    return expected;
  }

  // The optimality conditions of the solution on the model's own data:
  // bounds and rows, dj = c + Qx - A'pi, the signs of dj and pi by where x
  // and the slacks sit, and the objective c'x + x'Qx/2 + constant. A run
  // stopped short of the optimum (optimal false) is held to all but the signs.
  void expect_kkt(double tol, bool optimal = true) {
    const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
    int stat = 0;
    double obj = 0.0;
    std::vector<double> x(n), dj(n), pi(m), slack(m);
    ASSERT_EQ(ZRVsolution(env, lp, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()), 0);
    std::vector<double> c(n), lb(n), ub(n), rhs(m), range(m, 0.0);
    std::vector<char> sense(m);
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

    std::vector<double> ax(m, 0.0), grad(c);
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
      const bool at_lower = x[j] <= lb[j] + tol * scale(lb[j]);
      const bool at_upper = x[j] >= ub[j] - tol * scale(ub[j]);
      if (!at_lower && optimal) EXPECT_LE(sigma * dj[j], tol * scale(dj[j]));
      if (!at_upper && optimal) EXPECT_GE(sigma * dj[j], -tol * scale(dj[j]));
    }
    for (int i = 0; i < m; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const double t = tol * scale(rhs[i]);
      if (sense[i] == 'R') {
        // A ranged row's slack is its activity minus rhs, within the range.
        const double lo = std::fmin(rhs[i], rhs[i] + range[i]), hi = std::fmax(rhs[i], rhs[i] + range[i]);
        EXPECT_NEAR(ax[i] - rhs[i], slack[i], t);
        EXPECT_GE(ax[i], lo - t);
        EXPECT_LE(ax[i], hi + t);
        if (ax[i] > lo + t && ax[i] < hi - t && optimal) EXPECT_NEAR(pi[i], 0.0, tol);
        continue;
      }
      EXPECT_NEAR(rhs[i] - ax[i], slack[i], t);
      if (sense[i] == 'L' || sense[i] == 'E') EXPECT_LE(ax[i], rhs[i] + t);
      if (sense[i] == 'G' || sense[i] == 'E') EXPECT_GE(ax[i], rhs[i] - t);
      if (!optimal) continue;
      if (sense[i] == 'L') {
        EXPECT_LE(sigma * pi[i], tol * scale(pi[i]));
        if (slack[i] > t) EXPECT_NEAR(pi[i], 0.0, tol);
      }
      if (sense[i] == 'G') {
        EXPECT_GE(sigma * pi[i], -tol * scale(pi[i]));
        if (slack[i] < -t) EXPECT_NEAR(pi[i], 0.0, tol);
      }
    }
    EXPECT_NEAR(obj, cx + 0.5 * xqx + offset, tol * scale(obj));
  }

  // The final basis is complementary: no column or row slack is basic
  // together with its reduced cost (or row dual), so each basic one has
  // a reduced cost (row dual) of zero, wherever it sits.
  void expect_complementary_basis(double tol) {
    const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
    std::vector<int> cstat(n), rstat(m);
    std::vector<double> dj(n), pi(m);
    ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(ZRVsolution(env, lp, nullptr, nullptr, nullptr, pi.data(), nullptr, dj.data()), 0);
    for (int j = 0; j < n; ++j)
      if (cstat[j] == 1) {
        EXPECT_NEAR(dj[j], 0.0, tol) << "basic column " << j;
      }
    for (int i = 0; i < m; ++i)
      if (rstat[i] == 1) {
        EXPECT_NEAR(pi[i], 0.0, tol) << "basic slack of row " << i;
      }
  }

  // x within its bounds and the rows (hs21: one 'G' row and bounds).
  void expect_feasible_x() {
    const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
    std::vector<double> x(n), lb(n), ub(n), infeas(m);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(x[j], lb[j] - 1e-9);
      EXPECT_LE(x[j], ub[j] + 1e-9);
    }
    ASSERT_EQ(ZRVgetrowinfeas(env, lp, x.data(), infeas.data(), 0, m - 1), 0);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(infeas[i], 0.0, 1e-9);
  }

  int solve(const std::string &how) {
    if (how == "primopt") return ZRVprimopt(env, lp);
    if (how == "dualopt") return ZRVdualopt(env, lp);
    if (how == "lpopt") return ZRVlpopt(env, lp);
    if (how == "hybnetopt") return ZRVhybnetopt(env, lp, 'p');
    const int method = how.back() - '0';  // qpopt1, qpopt2, qpopt3
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_QPMETHOD, method), 0);
    return ZRVqpopt(env, lp);
  }
  // A model of the shared set solved at display level 1: the published
  // optimum and the optimality conditions.
  void solve_at_published_optimum(const std::string &dir, const std::map<std::string, Published> &table,
                                  const std::string &model, const std::string &how) {
    const auto it = table.find(model);
    ASSERT_NE(it, table.end());
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, (dir + "/" + model + ".qps.gz").c_str(), "MPS"), 0);
    ASSERT_EQ(solve(how), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, it->second.optimum, 1e-6 * (1.0 + std::fabs(it->second.optimum)));
    expect_kkt(1e-5);
  }
};

// Every bundled model through every simplex entry, with and without
// scaling and presolve: the published optimum and the optimality conditions.
TEST_F(QpSimplexTest, BundledModelsReachTheirPublishedOptimum) {
  const auto optima = published_optima();
  ASSERT_EQ(optima.size(), 7u);
  for (const auto &[name, optimum] : optima) {
    // The barrier's optimum of the model, which every simplex answer must meet too.
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, (kBundled + "/" + name + ".qps.gz").c_str(), "MPS"), 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL) << name;
    double barrier = 0.0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &barrier), 0);
    for (const char *how : {"qpopt1", "qpopt2", "qpopt3", "primopt", "dualopt", "lpopt", "hybnetopt"}) {
      for (int setting = 0; setting < 4; ++setting) {
        const int scaind = setting % 2 ? -1 : 0, preind = setting / 2;
        SCOPED_TRACE(name + " " + how + " scaling " + std::to_string(scaind) + " presolve " + std::to_string(preind));
        TearDown();
        SetUp();
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, scaind), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
        ASSERT_EQ(ZRVreadcopyprob(env, lp, (kBundled + "/" + name + ".qps.gz").c_str(), "MPS"), 0);
        ASSERT_EQ(solve(how), 0);
        EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
        EXPECT_NEAR(obj, barrier, 1e-6 * (1.0 + std::fabs(barrier)));
        expect_kkt(1e-6);
        expect_complementary_basis(1e-9);
        // A second solve from scratch takes the same path: the same iterations
        // and bit-identical values.
        const int n = ZRVgetnumcols(env, lp), its = ZRVgetitcnt(env, lp);
        std::vector<double> x(n), again_x(n);
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
        ASSERT_EQ(solve(how), 0);
        double again = 0.0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &again), 0);
        ASSERT_EQ(ZRVgetx(env, lp, again_x.data(), 0, n - 1), 0);
        EXPECT_EQ(again, obj);
        EXPECT_EQ(again_x, x);
        EXPECT_EQ(ZRVgetitcnt(env, lp), its);
        // From the kept optimal basis the solve makes no iteration.
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
        ASSERT_EQ(solve(how), 0);
        EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
        EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
        ASSERT_EQ(ZRVgetobjval(env, lp, &again), 0);
        EXPECT_NEAR(again, obj, 1e-9 * (1.0 + std::fabs(obj)));
      }
    }
  }
}

// The whole convex QP test set of the shared data, up to a KKT size that
// keeps the test quick, through every simplex entry with and without
// scaling and presolve: the published optimum, the optimality conditions
// and a complementary final basis; the larger models are named in the
// test's output.
TEST_F(QpSimplexTest, SharedTestSetReachesThePublishedOptima) {
  constexpr int kMaxKktRows = 1000;  // columns + 2 x rows of the models solved here
  const std::string dir = test_data_dir() + "/maros-meszaros";
  const auto table = published_table(dir);
  if (table.empty()) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  int solved = 0;
  std::string larger, unread;
  for (const auto &[name, p] : table) {
    if (p.cols + 2 * p.rows > kMaxKktRows) {
      larger += " " + name;
      continue;
    }
    if (mm_stored_q_indefinite(name)) continue;
    bool read = true;
    double barrier = p.optimum;
    {
      SCOPED_TRACE(name + " barrier");
      TearDown();
      SetUp();
      if (ZRVreadcopyprob(env, lp, (dir + "/" + name + ".qps.gz").c_str(), "MPS") == 0) {
        ASSERT_EQ(ZRVbaropt(env, lp), 0);
        EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
        ASSERT_EQ(ZRVgetobjval(env, lp, &barrier), 0);
      }
    }
    for (const char *how : {"qpopt1", "qpopt2", "qpopt3", "primopt", "dualopt", "lpopt"}) {
      for (int setting = 0; setting < 4 && read; ++setting) {
        const int scaind = setting % 2 ? -1 : 0, preind = setting / 2;
        SCOPED_TRACE(name + " " + how + " scaling " + std::to_string(scaind) + " presolve " + std::to_string(preind));
        TearDown();
        SetUp();
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, scaind), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
        if (ZRVreadcopyprob(env, lp, (dir + "/" + name + ".qps.gz").c_str(), "MPS") != 0) {
          unread += " " + name;
          read = false;
          break;
        }
        ASSERT_EQ(solve(how), 0);
        EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, p.optimum, 1e-6 * (1.0 + std::fabs(p.optimum)));
        EXPECT_NEAR(obj, barrier, 1e-6 * (1.0 + std::fabs(barrier)));
        expect_kkt(1e-5);
        expect_complementary_basis(1e-7);
      }
    }
    if (read) ++solved;
  }
  EXPECT_GT(solved, 0);
  std::printf("solved %d models; not read:%s; beyond %d KKT rows:%s\n", solved, unread.c_str(), kMaxKktRows,
              larger.c_str());
}

// Files of the shared set that need more than free-format parsing: qforplan
// has names with blanks (fixed columns), qgfrdxpn leaves the set names of its
// right-hand sides and bounds out. Both methods reach the published optima.
// values reads as well, but its Q is indefinite as stored
// (mm_stored_q_indefinite): the simplex methods refuse it, and the barrier at
// optimality target 2 (a local optimum) reaches the published value.
TEST_F(QpSimplexTest, FilesNeedingFixedColumnsOrSetlessLinesReachTheirOptima) {
  const std::string dir = test_data_dir() + "/maros-meszaros";
  const auto table = published_table(dir);
  if (table.empty()) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  for (const char *name : {"qforplan", "qgfrdxpn"}) {
    for (const char *how : {"qpopt1", "qpopt2"}) {
      for (int preind = 0; preind < 2; ++preind) {
        SCOPED_TRACE(std::string(name) + " " + how + " presolve " + std::to_string(preind));
        TearDown();
        SetUp();
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
        solve_at_published_optimum(dir, table, name, how);
        expect_complementary_basis(1e-7);
      }
    }
  }
  const double optimum = table.at("values").optimum;
  for (const char *how : {"qpopt1", "qpopt2"}) {
    SCOPED_TRACE(std::string("values ") + how);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, (dir + "/values.qps.gz").c_str(), "MPS"), 0);
    EXPECT_EQ(solve(how), 5002);  // the objective is not convex
  }
  TearDown();
  SetUp();
  ASSERT_EQ(ZRVreadcopyprob(env, lp, (dir + "/values.qps.gz").c_str(), "MPS"), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 2), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0);
  double obj = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
}

// Larger models of the shared set that need what a small basis never does:
// cont-101's rows hold to the tolerance only with the basic values refined
// against them (without, its objective is 2.4e-5 off), liswet9 meets
// singular bases that the run leaves by restarting from its checkpoint, and
// cvxqp1l's Q is 1e4 times its rows' entries: weighed on one scale, its
// transformed columns' primal entries look like round-off beside the dual
// ones, and the run stalled in restarts until the time limit; hues-mod's
// second row has coefficients from 2e-21, and its dual's column, whose
// unit entry in the slack row dwarfs them, made the start basis singular
// to a factorization scaled by largest entries alone.
// One model per test, so that the two run side by side.
class QpSimplexModelTest : public QpSimplexTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(QpSimplexModelTest, LargerModelsNeedRefinedValuesAndRestarts) {
  const std::string dir = test_data_dir() + "/maros-meszaros";
  const auto table = published_table(dir);
  if (table.empty()) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  {
    const char *name = GetParam();
    const auto it = table.find(name);
    ASSERT_NE(it, table.end());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, (dir + "/" + name + ".qps.gz").c_str(), "MPS"), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    // The published optima of these models have eight digits.
    const double tol = it->second.table_only ? 1e-5 : 1e-6;
    EXPECT_NEAR(obj, it->second.optimum, tol * (1.0 + std::fabs(it->second.optimum)));
    expect_kkt(1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(MarosMeszaros, QpSimplexModelTest, ::testing::Values("cont-101", "liswet9", "cvxqp1l", "hues-mod"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           for (char &ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// Hand-solved QPs, one per outcome.
TEST_F(QpSimplexTest, SolutionStatusesOfCraftedModels) {
  struct Case {
    const char *what;
    int objsen;
    std::vector<double> c, lb, ub;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    std::string sense;
    std::vector<std::vector<double>> q;
    int status;
    double objective;  // checked with status 1
  };
  const double inf = 1e20;
  const std::vector<Case> cases = {
      // min (x0-1)^2 + (x1-2)^2 - 5 over x0 + x1 <= 2: x = (0.5, 1.5), f = 0.5 - 5.
      {"interior of a row", 1, {-2, -4}, {0, 0}, {inf, inf}, {{1, 1}}, {2}, "L", {{2, 0}, {0, 2}}, 1, -4.5},
      // max -(x0^2) + x0 with x0 in [0, 10]: x0 = 1/2, f = 1/4.
      {"maximisation", -1, {1}, {0}, {10}, {}, {}, "", {{-2}}, 1, 0.25},
      // min x0^2 - x1 with x1 >= 0 unbounded above.
      {"unbounded", 1, {0, -1}, {-inf, 0}, {inf, inf}, {}, {}, "", {{2, 0}, {0, 0}}, 2, 0},
      // x0 + x1 >= 3 with both in [0, 1].
      {"infeasible", 1, {0, 0}, {0, 0}, {1, 1}, {{1, 1}}, {3}, "G", {{1, 0}, {0, 1}}, 3, 0},
      // An indefinite Q on fixed columns only adds x'Qx/2 = -1; the linear
      // column x2 goes to its upper bound 5: f = -1 - 10.
      {"indefinite Q on fixed columns", 1, {0, 0, -2}, {1, 1, -5}, {1, 1, 5}, {}, {}, "",
       {{-2, 2, 0}, {2, -4, 0}, {0, 0, 0}}, 1, -11.0},
      // A ranged bound pair and a 'G' row: min x0^2 + x1^2 s.t. x0 + x1 >= 1, x0 = 1/2 each.
      {"G row active", 1, {0, 0}, {-inf, -inf}, {inf, inf}, {{1, 1}}, {1}, "G", {{2, 0}, {0, 2}}, 1, 0.5},
      // A fixed column and a tie between the reduced cost that must reach zero
      // and a slack reaching its bound: min 2x0^2 + 2x1^2 + x2^2 + 2x0x1 + 2x0x2
      // - 8x0 - 6x1 - 4x2 + 9, x0 + x1 + 2x2 <= 3, x1 = 1/2: f = 1/4.
      {"fixed column and a tie", 1, {-8, -6, -4}, {0, 0.5, 0}, {inf, 0.5, inf}, {{-1, -1, -2}}, {-3}, "G",
       {{4, 2, 2}, {2, 4, 0}, {2, 0, 2}}, 1, 0.25 - 9.0},
      // An equality row with a free column: min x0^2 + x1^2 + x0 x1 s.t. x0 - x1 = 1: x = (1/2, -1/2), f = 1/4.
      {"equality row", 1, {0, 0}, {-inf, -inf}, {inf, inf}, {{1, -1}}, {1}, "E", {{2, 1}, {1, 2}}, 1, 0.25},
      // Objectives far larger than the rows' coefficients, whose duals are
      // as large: min 5e5 (x0^2 + x1^2) s.t. x0 + x1 >= 1: x = 1/2 each,
      // f = 2.5e5, the row's dual 5e5.
      {"large objective, G row", 1, {0, 0}, {0, 0}, {10, 10}, {{1, 1}}, {1}, "G", {{1e6, 0}, {0, 1e6}}, 1, 2.5e5},
      // max -2e5 (x0^2 + x1^2) + 4e5 x0 s.t. x0 - x1 = 1: with x1 = x0 - 1 the
      // derivative -8e5 x0 + 8e5 vanishes at x0 = 1, x1 = 0: f = 2e5.
      {"large objective, maximised, E row", -1, {4e5, 0}, {-10, -10}, {10, 10}, {{1, -1}}, {1}, "E",
       {{-4e5, 0}, {0, -4e5}}, 1, 2e5},
  };
  for (const Case &k : cases) {
    // The indefinite Q on fixed columns on the presolve path too, where the
    // reductions take the fixed columns out before the convexity test.
    const bool both_paths = std::string(k.what) == "indefinite Q on fixed columns";
    for (const char *how : {"qpopt1", "qpopt2", "primopt", "qpopt1 presolved", "primopt presolved"}) {
      const bool presolved = std::string(how).find("presolved") != std::string::npos;
      if (presolved && !both_paths) continue;
      SCOPED_TRACE(std::string(k.what) + " " + how);
      TearDown();
      SetUp();
      if (presolved) ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
      build(k.objsen, k.c, k.lb, k.ub, k.rows, k.rhs, k.sense, k.q);
      ASSERT_EQ(solve(presolved ? std::string(how).substr(0, std::string(how).find(' ')) : how), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), k.status);
      if (k.status != ZRV_STAT_OPTIMAL) continue;
      double obj = 0.0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, k.objective, 1e-9 * std::fmax(1.0, std::fabs(k.objective)));
      expect_kkt(1e-8);
    }
  }
}

// A ranged row rhs <= x0 + x1 <= rhs + range (or rhs + range <= x0 + x1 <=
// rhs for a negative range) around min (x0-1)^2 + (x1-1)^2 - 2: the optimum
// sits on the nearer end of the range, or at (1, 1) inside it.
TEST_F(QpSimplexTest, RangedRowsHoldOnEitherEnd) {
  build(1, {-2, -2}, {0, 0}, {10, 10}, {{1, 1}}, {1}, "R", {{2, 0}, {0, 2}});
  const struct {
    double rhs, range, x, objective;
  } cases[] = {{1, 0.5, 0.75, -1.875}, {3, 0.5, 1.5, -1.5}, {1, -0.5, 0.5, -1.5}, {3, -0.5, 1.25, -1.875},
               {1, 2, 1, -2}};
  for (const auto &c : cases) {
    SCOPED_TRACE("rhs " + std::to_string(c.rhs) + " range " + std::to_string(c.range));
    int row = 0;
    double rhs = c.rhs, range = c.range;
    ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &rhs), 0);
    ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &range), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0.0, x[2] = {0, 0}, pi = 0.0;
    ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x, &pi, nullptr, nullptr), 0);
    EXPECT_NEAR(obj, c.objective, 1e-9);
    EXPECT_NEAR(x[0], c.x, 1e-9);
    EXPECT_NEAR(x[1], c.x, 1e-9);
    EXPECT_NEAR(pi, 2 * c.x - 2, 1e-9);  // the gradient 2x - 2 of either column
  }
}

// Warm starts: after a bound change the kept basis needs fewer iterations
// than a start from scratch; a singular basis given by the host is reported
// once and the solve goes on from the default start.
TEST_F(QpSimplexTest, WarmStartsFromTheKeptOrGivenBasis) {
  const int n = 30;
  const double expected = build_targets();
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  const int cold = ZRVgetitcnt(env, lp);
  EXPECT_GE(cold, n / 2);
  // Column 0 may now reach 1.5: one step from the kept basis.
  int j0 = 0;
  char u = 'U';
  double v = 1.5;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j0, &u, &v), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  const int warm = ZRVgetitcnt(env, lp);
  double obj = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, expected - (1 - 4) + (1.5 * 1.5 - 6), 1e-9);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_LT(warm, ZRVgetitcnt(env, lp));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);

  // Two rows with proportional coefficients on x0 and x1: the basis of
  // both columns is singular.
  TearDown();
  SetUp();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  build(1, {-1, -1, 0}, {0, 0, 0}, {10, 10, 10}, {{1, 1, 1}, {2, 2, 0}}, {4, 6}, "LL",
        {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}});
  int cstat[3] = {1, 1, 0}, rstat[2] = {0, 0};
  ASSERT_EQ(ZRVcopybase(env, lp, cstat, rstat), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, -0.5, 1e-9);  // x0 = x1 = 1/2
  size_t first = warnings.find("Advanced basis is singular.");
  ASSERT_NE(first, std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("Advanced basis is singular.", first + 1), std::string::npos) << warnings;
  EXPECT_NE(results.find("\nUsing LP solver to compute a starting basis.\n"), std::string::npos) << results;
}

// A step resting on a pivot below the pivot tolerance on fresh factors sets
// its column aside while other candidates are tried; the column comes back
// once the round is over and, with nothing else left, enters on that pivot.
// min -100 x1 + x1^2/2 - x2 + x2^2/2 s.t. 5e-9 x1 <= 0, x2 <= 2, from the
// slack basis: x1 has the larger reduced cost, but its step stops at once
// on row 1's slack (at zero, pivot 5e-9) before the Harris bound lets the
// reduced cost's own position (step 100) compete. By hand: x1 = 0 (the row
// as written), x2 = 1, f = -0.5.
TEST_F(QpSimplexTest, TinyPivotOnFreshFactorsStartsATrialRound) {
  for (const char *how : {"primopt", "qpopt2"}) {
    SCOPED_TRACE(how);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    build(1, {-100, -1}, {0, 0}, {1000, 10}, {{5e-9, 0}, {0, 1}}, {0, 2}, "LL", {{1, 0}, {0, 1}});
    int cstat[2] = {0, 0}, rstat[2] = {1, 1};
    ASSERT_EQ(ZRVcopybase(env, lp, cstat, rstat), 0);
    ASSERT_EQ(solve(how), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0.0, x[2] = {1, 0};
    ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(obj, -0.5, 1e-9);
    EXPECT_NEAR(x[0], 0.0, 1e-9);
    EXPECT_NEAR(x[1], 1.0, 1e-9);
    // The entering column of each logged iteration, in order.
    std::vector<std::string> entered;
    std::istringstream lines(results.substr(results.find("Out Variable")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string iteration, objective, in;
      if (!(fields >> iteration >> objective >> in)) break;
      entered.push_back(in);
    }
    ASSERT_GE(entered.size(), 2u) << results;
    EXPECT_EQ(entered[0], "x2") << results;  // x1 set aside
    EXPECT_NE(std::find(entered.begin() + 1, entered.end(), "x1"), entered.end()) << results;
  }
}

// The dual method (method 2) from a basis whose basic primal values lie
// outside their bounds: from the separable start, and from the kept optimal
// basis after a bound cuts off its point, it reaches the optimum by its own
// steps, without computing a vertex of the constraints first; its objective
// limit is the upper one, which its steps approach from below.
// liswet7's dual-type steps stall at one objective (degenerate reduced
// costs) for stretches of a few hundred iterations: with a perturbation
// limit below that, the dual method perturbs its costs, ends on its own (no
// vertex start for the primal method) and reports the optimum of the QP's
// own costs.
TEST_F(QpSimplexTest, DualMethodPerturbsItsCostsWhenItsStepsStall) {
  const std::string dir = test_data_dir() + "/maros-meszaros";
  const auto table = published_table(dir);
  if (table.empty()) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PERLIM, 200), 0);
  solve_at_published_optimum(dir, table, "liswet7", "dualopt");
  EXPECT_NE(results.find("Perturbation started.\n"), std::string::npos) << results;
  EXPECT_EQ(results.find("starting basis"), std::string::npos) << results;
}

// stadat2's primal steps stall at one objective (degenerate bounds): the
// primal method perturbs the bounds of its basic columns, and once optimal
// on them puts the own bounds back and mends what moved, ending at the
// optimum of the QP's own bounds.
TEST_F(QpSimplexTest, PrimalMethodPerturbsItsBoundsWhenItsStepsStall) {
  const std::string dir = test_data_dir() + "/maros-meszaros";
  const auto table = published_table(dir);
  if (table.empty()) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  solve_at_published_optimum(dir, table, "stadat2", "qpopt1");
  const size_t started = results.find("Perturbation started.\n");
  ASSERT_NE(started, std::string::npos) << results;
  EXPECT_NE(results.find("Removing perturbation.\n", started), std::string::npos) << results;
  expect_feasible_x();
}

// qpilotno's primal steps shift bounds; once optimal on them the own bounds
// come back and the dual method's two phases mend the basis, where a column
// without curvature must not send the run back to a vertex of the
// constraints (it did, and met the same shifts from there, until the time
// limit): one vertex start, the shifts taken off, the published optimum
// well within the iteration limit.
TEST_F(QpSimplexTest, ShiftsTakenOffAreMendedFromTheBasisInHand) {
  const std::string dir = test_data_dir() + "/maros-meszaros";
  const auto table = published_table(dir);
  if (table.empty()) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);  // the path that met the loop
  // About 20000 iterations suffice; each round of the loop took as many.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ITLIM, 100000), 0);
  solve_at_published_optimum(dir, table, "qpilotno", "qpopt1");
  const std::string start = "Using LP solver to compute a starting basis.";
  const size_t first = results.find(start);
  ASSERT_NE(first, std::string::npos) << results;
  EXPECT_EQ(results.find(start, first + 1), std::string::npos) << results;
  EXPECT_NE(results.find("Removing shift ("), std::string::npos) << results;
}

// A node QP of the box-QP search (the public spar030-090-2 with a node's
// bounds, the product rows and some thousand cut rows, written from the
// search): the dual method hands over to the primal one from a vertex,
// whose steps stall; it perturbs its bounds and, once optimal on them, puts
// the own ones back for the dual method's two phases to mend. That mending
// run must keep its basis: the dual method's watch of its objective still
// held its last check from before the hand-over and sent the run to a
// vertex start at once, where the primal run stalled again, now without a
// perturbation, until the iteration limit. One vertex start, and the
// optimum of the conditions checked on the model's data, which the barrier
// confirms.
TEST_F(QpSimplexTest, MendingAfterAHandOverKeepsItsBasis) {
  const std::string file = std::string(ZARNO_SOURCE_DIR) + "/tests/qp/fixtures/spar030-090-2-node.lp.gz";
  ASSERT_EQ(ZRVreadcopyprob(env, lp, file.c_str(), nullptr), 0);
  // About 10000 iterations suffice.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ITLIM, 50000), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  ASSERT_EQ(solve("qpopt2"), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  double obj = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  expect_kkt(1e-5);
  const std::string start = "Using LP solver to compute a starting basis.";
  const size_t first = results.find(start);
  ASSERT_NE(first, std::string::npos) << results;
  EXPECT_EQ(results.find(start, first + 1), std::string::npos) << results;
  EXPECT_NE(results.find("Removing perturbation.\n"), std::string::npos) << results;
  ASSERT_EQ(ZRVbaropt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  double barrier = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &barrier), 0);
  EXPECT_NEAR(obj, barrier, 1e-6 * (1.0 + std::fabs(barrier)));
}

// A singularity tolerance far above the ratio test's smallest pivot makes
// the factorization refuse bases the steps reached: the run restarts from
// its kept basis, keeps the column that led there out of pricing, and
// reinstates it before it ends. qshare2b then still reaches its optimum;
// hs268's bases stay singular to such a tolerance, which the run reports
// as a singular basis, never as a solution (the driver's passes each tell
// their verdict).
TEST_F(QpSimplexTest, SingularBasesRestartFromTheKeptBasis) {
  const std::string dir = test_data_dir() + "/maros-meszaros";
  const auto table = published_table(dir);
  if (table.empty()) GTEST_SKIP() << "no " << dir << "/optima.tsv (ZARNO_TEST_DATA)";
  struct Case {
    const char *model;
    double singtol;
    int result;
    const char *message;
  } cases[] = {
      {"qshare2b", 1e-4, 0, "Attempting to reinclude dropped variables.\n"},
      {"hs268", 1e-3, ZRVERR_SINGULAR, "Attempting to reinclude dropped variables.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    TearDown();
    SetUp();
    const auto it = table.find(c.model);
    ASSERT_NE(it, table.end());
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SINGTOL, c.singtol), 0);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, (dir + "/" + c.model + ".qps.gz").c_str(), "MPS"), 0);
    // Neither an answer nor an error exit leaves a setting or the random
    // state changed: the hidden basis-header sort, termination polling and
    // presolve display, and the advanced start.
    Environment *e = reinterpret_cast<Environment *>(env);
    rand_set_state(e, 4242);
    const int numbers[4] = {ZRV_PARAM_ADVIND, 1043, 1137, 1120};
    int before[4] = {};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(ZRVgetintparam(env, numbers[i], &before[i]), 0);
    EXPECT_EQ(solve("qpopt2"), c.result);
    EXPECT_EQ(rand_get_state(e, nullptr), 4242);
    for (int i = 0; i < 4; ++i) {
      int now = 0;
      ASSERT_EQ(ZRVgetintparam(env, numbers[i], &now), 0);
      EXPECT_EQ(now, before[i]) << "parameter " << numbers[i];
      EXPECT_EQ(param_int(e, numbers[i]), before[i]) << "parameter " << numbers[i];
    }
    double tol = 0.0;
    ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_SINGTOL, &tol), 0);
    EXPECT_EQ(tol, c.singtol);
    const size_t at = results.find(c.message);
    EXPECT_NE(at, std::string::npos) << results;
    if (c.result) continue;
    // Told once, however many restarts the run made.
    EXPECT_EQ(results.find(c.message, at + 1), std::string::npos) << results;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, it->second.optimum, 1e-5 * (1.0 + std::fabs(it->second.optimum)));
    expect_kkt(1e-5);
  }
}

namespace {

// Columns 0 and 1 share the Q block [[10, 10(1-e)], [10(1-e), 10]], with
// costs whose unconstrained minimiser is (0.3, 0.4); columns 2 .. end-1 are
// separable fillers, min y^2 - 2 t y with t 2 and 1/2 in turn.
void nearly_singular_pair(double e, int end, std::vector<double> *c, std::vector<std::vector<double>> *q) {
  (*q)[0][0] = (*q)[1][1] = 10.0;
  (*q)[0][1] = (*q)[1][0] = 10.0 * (1.0 - e);
  (*c)[0] = -((*q)[0][0] * 0.3 + (*q)[0][1] * 0.4);
  (*c)[1] = -((*q)[1][0] * 0.3 + (*q)[1][1] * 0.4);
  for (int k = 2; k < end; ++k) {
    (*c)[k] = k % 2 ? -1.0 : -4.0;
    (*q)[k][k] = 2.0;
  }
}

}  // namespace

// A crafted QP whose optimal basis is nearly singular: x1 and x2 share a Q
// block [[10, 10(1-e)], [10(1-e), 10]] (e = 1e-6, smallest eigenvalue 1e-5)
// and both end inside their bounds at (0.3, 0.4); 200 separable columns
// y_k, min y_k^2 - 2 t_k y_k over [0, 1] with t_k 2 and 1/2 in turn, give
// the run its length. By hand: f = -300 - 25 - (4.9 - 2.4e)/2. At the
// default singularity tolerance both methods reach it; at 1e-4 the basis
// holding x1 and x2 is singular to every factorization: the run restarts
// from its checkpoint, drops a column (class 32), tries it again once and
// gives up with 1256.
TEST_F(QpSimplexTest, NearlySingularOptimalBasisRestartsThenGivesUp) {
  const int n = 202;
  const double e = 1e-6;
  std::vector<double> c(n), lb(n, 0.0), ub(n, 1.0);
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0)), rows(1, std::vector<double>(n, 0.0));
  nearly_singular_pair(e, n, &c, &q);
  rows[0][0] = rows[0][1] = rows[0][2] = 1.0;  // inactive
  const double optimum = -325.0 - 0.5 * (4.9 - 2.4 * e);
  for (const char *how : {"qpopt1", "qpopt2"}) {
    for (const double singtol : {0.0, 1e-4}) {
      SCOPED_TRACE(std::string(how) + " singtol " + std::to_string(singtol));
      TearDown();
      SetUp();
      build(1, c, lb, ub, rows, {5.0}, "L", q);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
      if (singtol > 0.0) ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SINGTOL, singtol), 0);
      results.clear();
      const int st = solve(how);
      const size_t at = results.find("Attempting to reinclude dropped variables.\n");
      if (singtol == 0.0) {
        ASSERT_EQ(st, 0);
        EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, optimum, 1e-9 * std::fabs(optimum));
        expect_kkt(1e-7);
        EXPECT_EQ(at, std::string::npos) << results;
        continue;
      }
      EXPECT_EQ(st, ZRVERR_SINGULAR);
      EXPECT_NE(at, std::string::npos) << results;
      double tol = 0.0;
      ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_SINGTOL, &tol), 0);
      EXPECT_EQ(tol, singtol);
    }
  }
}

TEST_F(QpSimplexTest, DualMethodFromABasisOutsideTheBounds) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  // min (x0-1)^2 + (x1-2)^2 - 5 s.t. x0 + x1 <= 2: each column's own minimiser
  // (1, 2) breaks the row; the optimum (0.5, 1.5), f = -4.5, row dual -1.
  build(1, {-2, -4}, {0, 0}, {1e20, 1e20}, {{1, 1}}, {2}, "L", {{2, 0}, {0, 2}});
  ASSERT_EQ(solve("qpopt2"), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  double obj = 0.0, x[2] = {0, 0}, pi = 0.0;
  ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x, &pi, nullptr, nullptr), 0);
  EXPECT_NEAR(obj, -4.5, 1e-9);
  EXPECT_NEAR(x[0], 0.5, 1e-9);
  EXPECT_NEAR(x[1], 1.5, 1e-9);
  EXPECT_NEAR(pi, -1.0, 1e-9);
  EXPECT_EQ(results.find("starting basis"), std::string::npos) << results;

  // min x0^2 - x1 s.t. x0 + x1 >= 2, x1 in [0, 1]: the start leaves x1 at 0
  // with a negative reduced cost (a phase-1 step moves it to 1, logged as
  // phase 1), then x0 rises to 1: f = 0.
  TearDown();
  SetUp();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  build(1, {0, -1}, {-1e20, 0}, {1e20, 1}, {{1, 1}}, {2}, "G", {{2, 0}, {0, 0}});
  ASSERT_EQ(solve("qpopt2"), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x, &pi, nullptr, nullptr), 0);
  EXPECT_NEAR(obj, 0.0, 1e-9);
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  EXPECT_NEAR(x[1], 1.0, 1e-9);
  EXPECT_NEAR(pi, 2.0, 1e-9);  // the gradient 2 x0 of x0
  expect_kkt(1e-9);
  EXPECT_NE(results.find("Iteration:     1    Phase I obj   = "), std::string::npos) << results;
  EXPECT_EQ(results.find("starting basis"), std::string::npos) << results;

  // min x0 + 2 x1 + x2^2 s.t. x0 + x1 >= 2, x2 >= 3, x0, x1 in [0, 10]: the
  // start keeps x0 and x1 (no curvature) at 0, x2 basic at 0 and both
  // slacks basic outside their bounds. A dual-type step brings x2 to 3;
  // the first row's slack then has a reduced cost that does not move it
  // (the nonbasic columns fix it), so its step ends where x0's reduced
  // cost reaches 0, and x0 rises to 2: f = 11, row duals 1 and 6, without
  // the primal method's start.
  TearDown();
  SetUp();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  build(1, {1, 2, 0}, {0, 0, -10}, {10, 10, 10}, {{1, 1, 0}, {0, 0, 1}}, {2, 3}, "GG",
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 2}});
  ASSERT_EQ(solve("qpopt2"), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  double x3[3] = {0, 0, 0}, pi2[2] = {0, 0};
  ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x3, pi2, nullptr, nullptr), 0);
  EXPECT_NEAR(obj, 11.0, 1e-9);
  EXPECT_NEAR(x3[0], 2.0, 1e-9);
  EXPECT_NEAR(x3[1], 0.0, 1e-9);
  EXPECT_NEAR(x3[2], 3.0, 1e-9);
  EXPECT_NEAR(pi2[0], 1.0, 1e-9);
  EXPECT_NEAR(pi2[1], 6.0, 1e-9);
  expect_kkt(1e-9);
  EXPECT_LE(ZRVgetitcnt(env, lp), 4);
  EXPECT_EQ(results.find("starting basis"), std::string::npos) << results;

  // The targets' model without presolve, which would solve it whole; then
  // column 1 at most 1/4: the kept basis holds it at 1/2, and one dual-type
  // step moves it to its new bound (the other columns stay), raising the
  // objective by 1/16, past an upper limit 0.03 above the old optimum.
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "objective limit" : "no limit");
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    const double expected = build_targets(), cut = expected + 0.0625;
    ASSERT_EQ(solve("qpopt2"), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, expected, 1e-9);
    int j1 = 1;
    char u = 'U';
    double v = 0.25;
    ASSERT_EQ(ZRVchgbds(env, lp, 1, &j1, &u, &v), 0);
    if (limited) ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, expected + 0.03), 0);
    results.clear();
    ASSERT_EQ(solve("qpopt2"), 0);
    if (limited) {
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OBJECTIVE_LIMIT);
      continue;
    }
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    EXPECT_LE(ZRVgetitcnt(env, lp), 2);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, cut, 1e-9);
    expect_kkt(1e-9);
    EXPECT_EQ(results.find("starting basis"), std::string::npos) << results;
  }
}

// A step that would carry a basic variable already past its bound further
// out moves that bound to where the step can start from instead, and the
// run ends on the own bounds. min (x-3)^2 + (z+0.1)^2 s.t.
// -0.01 x + y + z = c = 1 + 5e-7, x, z in [0, 10], y in [0, 1], from the
// basis of y alone: y starts at c, past its upper bound by half the
// feasibility tolerance (a feasible start), and x's step raises it at the
// rate 0.01, so the step to y's bound is -5e-5, well below what the Harris
// tolerance allows; y leaves at its shifted bound. By hand: y = 1 (the
// unshifted bound, exactly), z = c - 1 + 0.01 x, and the stationarity of x
// and z gives x = (2.999 - 0.01 (c - 1)) / 1.0001 and the row dual 2 (z + 0.1).
TEST_F(QpSimplexTest, StepsShiftTheBoundOfAValuePastItAndTakeTheShiftOff) {
  const double c = 1 + 5e-7, xs = (2.999 - 0.01 * (c - 1)) / 1.0001, zs = c - 1 + 0.01 * xs;
  for (const char *how : {"primopt", "qpopt1", "qpopt2"}) {
    SCOPED_TRACE(how);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    build(1, {-6, 0, 0.2}, {0, 0, 0}, {10, 1, 10}, {{-0.01, 1, 1}}, {c}, "E", {{2, 0, 0}, {0, 0, 0}, {0, 0, 2}});
    int cstat[3] = {0, 1, 0}, rstat[1] = {0};
    ASSERT_EQ(ZRVcopybase(env, lp, cstat, rstat), 0);
    ASSERT_EQ(solve(how), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0.0, x[3] = {0, 0, 0}, pi = 0.0;
    ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x, &pi, nullptr, nullptr), 0);
    EXPECT_NEAR(obj, xs * xs - 6 * xs + zs * zs + 0.2 * zs, 1e-9);
    EXPECT_NEAR(x[0], xs, 1e-9);
    EXPECT_EQ(x[1], 1.0);  // on its own upper bound, not the shifted one
    EXPECT_NEAR(x[2], zs, 1e-9);
    EXPECT_NEAR(pi, 2 * (zs + 0.1), 1e-9);
    expect_kkt(1e-9);
    // The model's bounds are as built.
    double lb[3], ub[3];
    ASSERT_EQ(ZRVgetlb(env, lp, lb, 0, 2), 0);
    ASSERT_EQ(ZRVgetub(env, lp, ub, 0, 2), 0);
    EXPECT_EQ(ub[1], 1.0);
    EXPECT_EQ(lb[1], 0.0);
    EXPECT_NE(results.find("Removing shift (1)."), std::string::npos) << results;
  }
}

// The dual method's steps keep the reduced costs' signs: one already past
// zero (within the optimality tolerance) that a step would carry further
// has its cost shifted instead, and the run ends on the own costs.
// min x0^2/2 + x1^2/2 + 0.01 x0 x1 - 2 x0 + c1 x1, x0 in [0, 1], x1 in
// [0, 10], c1 = -0.02 - 5e-7, from x0 basic (at 2, above its bound) and x1
// at lower with reduced cost 0.01 x0 + c1 = -5e-7: bringing x0 down lowers
// that reduced cost at the rate 0.01, a step of -5e-5 to its bound. By hand:
// x0 = 1 (at upper, reduced cost 1 + 0.01 x1 - 2 < 0), x1 = -0.01 - c1.
TEST_F(QpSimplexTest, DualStepsShiftACostPastZeroAndTakeTheShiftOff) {
  const double c1 = -0.02 - 5e-7, x1 = -0.01 - c1;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  build(1, {-2, c1}, {0, 0}, {1, 10}, {{1, 1}}, {100}, "L", {{1, 0.01}, {0.01, 1}});  // the row never binds
  int cstat[2] = {1, 0}, rstat[1] = {1};
  ASSERT_EQ(ZRVcopybase(env, lp, cstat, rstat), 0);
  ASSERT_EQ(solve("qpopt2"), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  double obj = 0.0, x[2] = {0, 0}, dj[2] = {0, 0};
  ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x, nullptr, nullptr, dj), 0);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_NEAR(x[1], x1, 1e-12);
  EXPECT_NEAR(obj, 0.5 + 0.5 * x1 * x1 + 0.01 * x1 - 2 + c1 * x1, 1e-12);
  EXPECT_NEAR(dj[0], 1 + 0.01 * x1 - 2, 1e-12);  // the own cost, not a shifted one
  EXPECT_NEAR(dj[1], 0.0, 1e-12);
  expect_kkt(1e-9);
  EXPECT_NE(results.find("Removing shift (1)."), std::string::npos) << results;
  EXPECT_EQ(results.find("starting basis"), std::string::npos) << results;
}

// The limits stop the run with their status; a time limit of 0 is reached
// before the first iteration.
TEST_F(QpSimplexTest, LimitsStopTheRun) {
  ASSERT_EQ(ZRVreadcopyprob(env, lp, (kBundled + "/qafiro.qps.gz").c_str(), "MPS"), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 2), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_ITERATION_LIMIT);
  EXPECT_LE(ZRVgetitcnt(env, lp), 2);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 1000000), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0.0), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_TIME_LIMIT);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
  // A deterministic time limit of a thousandth of a unit is spent at once.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e-3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 25);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);

  // The objective limit: hs21's optimum is -99.96; a lower limit of -50
  // stops the run at a feasible point with an objective below it, one of -100
  // never does.
  TearDown();
  SetUp();
  ASSERT_EQ(ZRVreadcopyprob(env, lp, (kBundled + "/hs21.qps.gz").c_str(), "MPS"), 0);
  for (const double limit : {-50.0, -100.0}) {
    SCOPED_TRACE(limit);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJLLIM, limit), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    double obj = 0.0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    if (limit > -99.96) {
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OBJECTIVE_LIMIT);
      EXPECT_LT(obj, limit);
      EXPECT_GE(obj, -99.96 - 1e-9);
      expect_feasible_x();
    } else {
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
      EXPECT_NEAR(obj, -99.96, 1e-9);
    }
  }
}

// An iteration limit met while a pair has both members basic (qafiro by
// the primal method: with presolve after 3 and 10 iterations, without after
// 8 and 10) leaves no basis; with presolve the reduced problem has none to
// map back. The caller still gets the point that run reached: its
// iterations, a feasible x of the original model with reduced costs and
// objective that agree with it, and no basis (the slack basis given before
// the run is not this run's); with presolve the solution type is nonbasic.
TEST_F(QpSimplexTest, LimitInsideABrokenPairKeepsThePointReached) {
  const struct {
    int preind, itlim;
  } cases[] = {{1, 3}, {1, 10}, {0, 8}, {0, 10}};
  for (const auto &k : cases) {
    const int itlim = k.itlim;
    SCOPED_TRACE(std::to_string(k.preind) + " " + std::to_string(itlim));
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, (kBundled + "/qafiro.qps.gz").c_str(), "MPS"), 0);
    std::vector<int> cstat(ZRVgetnumcols(env, lp), 0), rstat(ZRVgetnumrows(env, lp), 1);
    ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, k.preind), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);  // presolve runs although a basis is given
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, itlim), 0);
    ASSERT_EQ(solve("qpopt1"), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_ITERATION_LIMIT);
    EXPECT_EQ(ZRVgetitcnt(env, lp), itlim);
    int method = -1, type = -1, pfeas = -1, dfeas = -1;
    ASSERT_EQ(ZRVsolninfo(env, lp, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(type, 2);  // nonbasic: values without a basis
    EXPECT_EQ(dfeas, 0);
    EXPECT_NE(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    expect_kkt(1e-9, false);
  }
}

// The LP callback is called in every round with context 9; a non-zero answer
// stops the run with status 13 at a feasible point.
TEST_F(QpSimplexTest, CallbackStopsTheRun) {
  ASSERT_EQ(ZRVreadcopyprob(env, lp, (kBundled + "/qafiro.qps.gz").c_str(), "MPS"), 0);
  struct Seen {
    int rounds = 0;
    int stop_after = 0;
  } seen;
  auto cb = [](ZRVENVptr, void *, int wherefrom, void *handle) -> int {
    auto *s = static_cast<Seen *>(handle);
    if (wherefrom != 9) return 0;
    return ++s->rounds > s->stop_after ? 1 : 0;
  };
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, cb, &seen), 0);
  seen.stop_after = 3;
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_ABORTED);
  EXPECT_EQ(seen.rounds, 4);
  EXPECT_LE(ZRVgetitcnt(env, lp), 3);
  // Never asked to stop: the run ends optimal and saw one call per round.
  seen = Seen{};
  seen.stop_after = 1 << 30;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  EXPECT_GT(seen.rounds, ZRVgetitcnt(env, lp));
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, nullptr, nullptr), 0);
}

// A non-convex Q is refused once with the objective named, and the
// optimizers answer without a solution.
TEST_F(QpSimplexTest, NonConvexObjectiveIsRefused) {
  for (const int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    build(1, {0, 0}, {0, 0}, {1, 1}, {{1, 1}}, {2}, "L", {{-2, 0}, {0, 1}});
    errors.clear();
    EXPECT_EQ(ZRVprimopt(env, lp), 5002);
    const size_t first = errors.find("objective is not convex");
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("objective is not convex", first + 1), std::string::npos) << errors;
    int stat = -1;
    EXPECT_NE(ZRVsolution(env, lp, &stat, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

// A convex Q that is singular with large entries (cvxqp1l: rounding leaves
// a pivot of its factor below -1e-10) is accepted on both paths: the run
// reaches the method, here stopped by the iteration limit of its start.
TEST_F(QpSimplexTest, SingularSemidefiniteObjectiveIsAccepted) {
  const std::string file = test_data_dir() + "/maros-meszaros/cvxqp1l.qps.gz";
  if (FILE *f = std::fopen(file.c_str(), "rb")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << "no " << file << " (ZARNO_TEST_DATA)";
  }
  for (const int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ITLIM, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QPMETHOD, 1), 0);
    errors.clear();
    EXPECT_EQ(ZRVqpopt(env, lp), 0);
    EXPECT_EQ(errors.find("not convex"), std::string::npos) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_ITERATION_LIMIT);
  }
}

TEST_F(QpSimplexTest, DriverRefusesBadCalls) {
  build(1, {1, 1}, {0, 0}, {1, 1}, {}, {}, "", {{2, 0}, {0, 2}});
  Problem *p = reinterpret_cast<Problem *>(lp);
  Environment *e = reinterpret_cast<Environment *>(env);
  EXPECT_EQ(qp_simplex_driver(nullptr, p, nullptr, 1, 0), 1002);
  EXPECT_EQ(qp_simplex_driver(e, nullptr, nullptr, 1, 0), 1009);
  EXPECT_EQ(qp_simplex_driver(e, p, nullptr, 3, 0), 1292);
  // An LP is no QP for this driver.
  ZRVLPptr plain = nullptr;
  int st = 0;
  plain = ZRVcreateprob(env, &st, "lp");
  double c = 1, l = 0, u = 1;
  ASSERT_EQ(ZRVnewcols(env, plain, 1, &c, &l, &u, nullptr, nullptr), 0);
  EXPECT_EQ(qp_simplex_driver(e, reinterpret_cast<Problem *>(plain), nullptr, 1, 0), 5004);
  ZRVfreeprob(env, &plain);
  // A QP whose KKT problem has thousands of rows is solved too:
  // min sum (x_j^2 - x_j) on [0, 1] has x_j = 1/2 and the objective -n/4.
  ZRVLPptr big = ZRVcreateprob(env, &st, "big");
  const int n = 3000;
  std::vector<double> minus(n, -1.0), zero(n, 0.0), one(n, 1.0), two(n, 2.0);
  ASSERT_EQ(ZRVnewcols(env, big, n, minus.data(), zero.data(), one.data(), nullptr, nullptr), 0);
  ASSERT_EQ(ZRVcopyqpsep(env, big, two.data()), 0);
  ASSERT_EQ(ZRVprimopt(env, big), 0);
  int bst = 0;
  double bobj = 0;
  std::vector<double> bx(n);
  ASSERT_EQ(ZRVsolution(env, big, &bst, &bobj, bx.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(bst, 1);
  EXPECT_NEAR(bobj, -n / 4.0, 1e-6 * n);
  for (int j = 0; j < n; ++j) ASSERT_NEAR(bx[j], 0.5, 1e-9) << j;
  ZRVfreeprob(env, &big);
  // A QP with a quadratic constraint is no model of this method.
  ZRVLPptr qcp = ZRVcreateprob(env, &st, "qcp");
  double two2[2] = {2, 2}, lo2[2] = {0, 0}, up2[2] = {1, 1};
  ASSERT_EQ(ZRVnewcols(env, qcp, 2, two2, lo2, up2, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVcopyqpsep(env, qcp, two2), 0);
  int qr[1] = {0}, qc[1] = {0}, lind[1] = {1};
  double qv[1] = {1}, lval[1] = {1};
  ASSERT_EQ(ZRVaddqconstr(env, qcp, 1, 1, 1.0, 'L', lind, lval, qr, qc, qv, nullptr), 0);
  EXPECT_EQ(qp_simplex_driver(e, reinterpret_cast<Problem *>(qcp), nullptr, 1, 0), 1031);
  ZRVfreeprob(env, &qcp);
  // A MIQP goes to the MIP optimizer instead.
  char ctype[2] = {'I', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
  EXPECT_EQ(qp_simplex_driver(e, p, nullptr, 1, 0), 1017);
}

}  // namespace

namespace {

// The presolve path, the settings a run leaves behind, and the network start.
TEST_F(QpSimplexTest, PresolvePathSettingsAndNetworkStart) {
  constexpr int kPresolveDisplay = 1043;  // hidden: presolve's display level
  constexpr int kPollTermination = 1137;  // hidden: termination polling
  constexpr int kHeaderSort = 1120;       // hidden: basis header sort
  Environment *e = reinterpret_cast<Environment *>(env);
  struct Case {
    const char *what;
    std::vector<double> c, lb, ub;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    std::string sense;
    std::vector<std::vector<double>> q;
    int status;
    double objective;  // hand-solved, checked with status 1
  };
  const std::vector<Case> cases = {
      // Presolve keeps Q and takes out the fixed x2: min (x0-1)^2 + (x1-2)^2 - 5
      // + x2 on x0 + x1 + x2 <= 3, x2 = 1: x = (1/2, 3/2, 1).
      {"Q kept", {-2, -4, 1}, {0, 0, 1}, {10, 10, 1}, {{1, 1, 1}}, {3}, "L", {{2, 0, 0}, {0, 2, 0}, {0, 0, 0}}, 1,
       0.5 - 5 + 1},
      // The singleton row fixes the only quadratic column, x0 = 3: the reduced
      // problem is the LP min -x1 - x2 on x1 + 2 x2 <= 4, 3 x1 + x2 <= 6,
      // whose optimum is x = (8/5, 6/5).
      {"Q taken out", {0, -1, -1}, {0, 0, 0}, {10, 10, 10}, {{1, 0, 0}, {0, 1, 2}, {0, 3, 1}}, {3, 4, 6}, "ELL",
       {{2, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1, 9 - 14.0 / 5},
      // The row cannot be met within the bounds.
      {"infeasible", {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {5}, "G", {{2, 0}, {0, 2}}, ZRV_STAT_INFEASIBLE, 0},
      // x0 has a negative cost, no quadratic term and no upper bound: presolve
      // proves that no optimum exists, without telling which way.
      {"unbounded", {-1, 0}, {0, 0}, {1e20, 10}, {{1, 1}}, {-5}, "G", {{0, 0}, {0, 2}}, ZRV_STAT_INF_OR_UNBD, 0},
  };
  for (const Case &k : cases) {
    for (const char *how : {"primopt", "dualopt"}) {
      SCOPED_TRACE(std::string(k.what) + " " + how);
      TearDown();
      SetUp();
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
      e = reinterpret_cast<Environment *>(env);
      build(1, k.c, k.lb, k.ub, k.rows, k.rhs, k.sense, k.q);
      rand_set_state(e, 12345);
      int before[4] = {};
      const int numbers[4] = {ZRV_PARAM_ADVIND, kPresolveDisplay, kPollTermination, kHeaderSort};
      for (int i = 0; i < 4; ++i) ASSERT_EQ(ZRVgetintparam(env, numbers[i], &before[i]), 0);
      ASSERT_EQ(solve(how), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), k.status);
      if (k.status == ZRV_STAT_OPTIMAL) {
        double obj = 0.0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, k.objective, 1e-9);
        expect_kkt(1e-9);
      }
      EXPECT_EQ(rand_get_state(e, nullptr), 12345);
      for (int i = 0; i < 4; ++i) {
        int now = 0;
        ASSERT_EQ(ZRVgetintparam(env, numbers[i], &now), 0);
        EXPECT_EQ(now, before[i]) << "parameter " << numbers[i];
        // The readers of the library see the user's values again too.
        EXPECT_EQ(param_int(e, numbers[i]), before[i]) << "parameter " << numbers[i];
      }
    }
  }

  // A start from the network optimizer says so.
  TearDown();
  SetUp();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  build(1, {-2, -4}, {0, 0}, {10, 10}, {{1, 1}}, {2}, "L", {{2, 0}, {0, 2}});
  ASSERT_EQ(ZRVhybnetopt(env, lp, 'p'), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  EXPECT_NE(results.find("\nUsing network simplex to compute a starting basis.\n"), std::string::npos) << results;
  EXPECT_EQ(results.find("Using LP solver"), std::string::npos) << results;
}

}  // namespace

namespace {

// The iteration log at both display levels, and nothing at level 0.
TEST_F(QpSimplexTest, IterationLogAtEachDisplayLevel) {
  // x1 has no quadratic term: it runs from one bound to the other.
  const auto model = [&] { build(1, {-2, -1}, {0, 0}, {10, 1}, {{1, 1}}, {5}, "L", {{2, 0}, {0, 0}}); };
  const std::string header =
      "\nIteration           Objective            In Variable           Out Variable\n";
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    TearDown();
    SetUp();
    model();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, level), 0);
    results.clear();
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    ASSERT_EQ(ZRVgetitcnt(env, lp), 2);
    const size_t log = results.find("Iteration log . . .");
    const size_t table = results.find(header);
    if (level == 0) {
      EXPECT_EQ(results.find("Iteration"), std::string::npos) << results;
    } else if (level == 1) {
      // No recomputation of the basis and no phase change: one line only.
      ASSERT_NE(log, std::string::npos) << results;
      EXPECT_NE(results.find("\nIteration log . . .\nIteration:     1    Objective     = "), std::string::npos) << results;
      EXPECT_EQ(results.find("Iteration:     2"), std::string::npos) << results;
      EXPECT_EQ(table, std::string::npos);
    } else {
      ASSERT_NE(table, std::string::npos) << results;
      EXPECT_EQ(log, std::string::npos);
      // x0 enters for its reduced cost (x0 = 1, objective -1), then x1 runs
      // to its upper bound (objective -2).
      EXPECT_NE(results.find(header + "     1              -1.000000                     x1                     x"),
                std::string::npos)
          << results;
      EXPECT_NE(results.find("\n     2              -2.000000                     x2    goes to upper bound\n"),
                std::string::npos)
          << results;
    }
  }

  // The fields of one line at fixed positions: the objective in exponent
  // form from 1e11 on, a bound move in both directions, long names cut.
  TearDown();
  SetUp();
  model();
  const char *names[] = {"a_column_name_longer_than_the_field", "y"};
  int idx[] = {0, 1};
  ASSERT_EQ(ZRVchgcolname(env, lp, 2, idx, const_cast<char **>(names)), 0);
  Environment *e = reinterpret_cast<Environment *>(env);
  struct Line {
    QpLogIteration it;
    const char *text;
  };
  const Line lines[] = {
      {{.iteration = 7, .objective = 2e11, .phase = 2, .entering = 1, .leaving = 0, .entering_status = 1,
        .refactor_count = 0},
       "     7           2.000000e+11                      ya_column_name_longer_th\n"},
      {{.iteration = 8, .objective = -99999999999.0, .phase = 1, .entering = 1, .leaving = -1, .entering_status = 0,
        .refactor_count = 0},
       "     8  I -99999999999.000000                      y    goes to lower bound\n"},
      {{.iteration = 1234567890, .objective = 0.5, .phase = 2, .entering = 1, .leaving = -1, .entering_status = 2,
        .refactor_count = 0},
       "123456789            0.500000                      y    goes to upper bound\n"},
  };
  for (const Line &l : lines) {
    results.clear();
    qp_display_line(e, reinterpret_cast<Problem *>(lp), &l.it);
    EXPECT_EQ(results, l.text);
  }

  // Level 1 writes a line at the first iteration, after a recomputation of
  // the factor and when the phase changes, and nothing in between.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
  QpLogState state{.refactor_count = 0, .phase = 0};
  const struct {
    int64_t iteration, refactors;
    int32_t phase;
    const char *text;
  } steps[] = {
      {1, 0, 1, "\nIteration log . . .\nIteration:     1    Phase I obj   =             1.500000\n"},
      {2, 0, 1, ""},
      {3, 1, 1, "Iteration:     3    Phase I obj   =             1.500000\n"},
      {4, 1, 1, ""},
      {5, 1, 2, "Iteration:     5    Objective     =             1.500000\n"},
      {6, 1, 2, ""},
  };
  for (const auto &k : steps) {
    SCOPED_TRACE(k.iteration);
    results.clear();
    const QpLogIteration it{.iteration = k.iteration, .objective = 1.5, .phase = k.phase, .entering = 0,
                            .leaving = 1, .entering_status = 1, .refactor_count = k.refactors};
    qp_log_iteration(e, reinterpret_cast<Problem *>(lp), &state, &it);
    EXPECT_EQ(results, k.text);
  }
}

}  // namespace

namespace {

// The quality measures of a quadratic-simplex solution against values
// computed here from the solution and the model: the dual residual with its
// Qx term, the dual infeasibility by where x sits, and the magnitudes.
TEST_F(QpSimplexTest, QualityMeasuresOfTheSolution) {
  const std::vector<std::vector<double>> q = {{2, 1, 0}, {1, 2, 0}, {0, 0, 0}};
  const std::vector<std::vector<double>> a = {{1, 1, 1}, {1, -1, 0}};
  const std::vector<double> c = {-6, -4, 1}, lb = {0, 0, 0}, ub = {10, 10, 10}, rhs = {4, -1};
  const std::string sense = "LG";
  for (const int itlim : {1, 1000}) {
    SCOPED_TRACE(itlim);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, 1), 0);
    build(1, c, lb, ub, a, rhs, sense, q);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, itlim), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), itlim == 1 ? ZRV_STAT_ITERATION_LIMIT : ZRV_STAT_OPTIMAL);
    std::vector<double> x(3), dj(3), pi(2), slack(2);
    int stat = 0;
    ASSERT_EQ(ZRVsolution(env, lp, &stat, nullptr, x.data(), pi.data(), slack.data(), dj.data()), 0);
    double residual = 0.0, dual_inf = 0.0, max_x = 0.0, max_dj = 0.0, max_pi = 0.0, max_slack = 0.0;
    for (int j = 0; j < 3; ++j) {
      double g = c[j] - dj[j];
      for (int k = 0; k < 3; ++k) g += q[j][k] * x[k];
      for (int i = 0; i < 2; ++i) g -= a[i][j] * pi[i];
      residual = std::fmax(residual, std::fabs(g));
      const double inf = x[j] - lb[j] < 1e-11 ? -dj[j] : ub[j] - x[j] < 1e-11 ? dj[j] : std::fabs(dj[j]);
      dual_inf = std::fmax(dual_inf, inf);
      max_x = std::fmax(max_x, std::fabs(x[j]));
      max_dj = std::fmax(max_dj, std::fabs(dj[j]));
    }
    dual_inf = std::fmax(dual_inf, std::fmax(pi[0], -pi[1]));  // 'L' and 'G' rows
    for (int i = 0; i < 2; ++i) {
      max_pi = std::fmax(max_pi, std::fabs(pi[i]));
      max_slack = std::fmax(max_slack, std::fabs(slack[i]));
    }
    if (itlim == 1) EXPECT_GT(dual_inf, 1e-3);  // the measure has something to find
    const struct {
      int what;
      double expected;
    } measures[] = {{QM_MAX_DUAL_RESIDUAL, residual}, {QM_MAX_DUAL_INFEAS, dual_inf}, {QM_MAX_X, max_x},
                    {QM_MAX_RED_COST, max_dj},        {QM_MAX_PI, max_pi},           {QM_MAX_SLACK, max_slack},
                    {QM_MAX_PRIMAL_INFEAS, 0.0},
                    // The quadratic simplex works on the unscaled KKT problem:
                    // its scaled figures are these same values.
                    {QM_MAX_SCALED_DUAL_RESIDUAL, residual}, {QM_MAX_SCALED_DUAL_INFEAS, dual_inf},
                    {QM_MAX_SCALED_X, max_x}, {QM_MAX_SCALED_RED_COST, max_dj}};
    for (const auto &m : measures) {
      SCOPED_TRACE(m.what);
      double v = -1.0;
      ASSERT_EQ(ZRVgetdblquality(env, lp, &v, m.what), 0);
      EXPECT_NEAR(v, m.expected, 1e-12 * (1.0 + m.expected));
    }
  }
}

}  // namespace

namespace {

// Fixed columns leave the KKT problem for a run with what they add to the
// objective, and come back bit for bit; a solve with fixed columns coupled
// to free ones through Q meets the optimality conditions on the full model.
TEST_F(QpSimplexTest, FixedColumnsLeaveTheRunAndComeBack) {
  // x1 = 2 and x2 = -1 fixed; Q couples them with each other and with x0.
  const std::vector<std::vector<double>> q = {{2, 1, 0}, {1, 4, -1}, {0, -1, 6}};
  const std::vector<double> c = {-3, 5, 7}, lb = {-10, 2, -1}, ub = {10, 2, -1};
  for (const int objsen : {1, -1}) {
    SCOPED_TRACE(objsen);
    TearDown();
    SetUp();
    // Maximising the negated objective has the same optimum, negated.
    std::vector<double> cs(c);
    std::vector<std::vector<double>> qs(q);
    for (int j = 0; j < 3; ++j) {
      cs[j] *= objsen;
      for (int k = 0; k < 3; ++k) qs[j][k] *= objsen;
    }
    build(objsen, cs, lb, ub, {{1, 1, 1}}, {4}, "L", qs);
    ASSERT_EQ(ZRVchgobjoffset(env, lp, 0.25), 0);
    Environment *e = reinterpret_cast<Environment *>(env);
    Problem *p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(qp_kkt_problem(e, p, 0), 0);
    Problem *kkt = p->qp->kkt;
    const LpData *d = kkt->data;
    const std::vector<double> klb(d->lb, d->lb + d->ncols), kub(d->ub, d->ub + d->ncols);
    const std::vector<double> krhs(d->rhs, d->rhs + d->nrows);
    const double offset = d->objoffset;
    QpFixedRemoval fx{};
    ASSERT_EQ(qp_remove_fixed(kkt, &fx), 0);
    EXPECT_EQ(fx.count, 2);
    // c'v + v'Qv/2 over v = (2, -1) in the objective's own sense.
    const double carried = objsen * (5 * 2 + 7 * -1 + 0.5 * (4 * 4 + 2 * -1 * 2 * -1 + 6 * 1));
    EXPECT_NEAR(d->objoffset, 0.25 + carried, 1e-12);
    for (int j : {1, 2}) EXPECT_TRUE(d->lb[j] == 0.0 && d->ub[j] == 0.0);
    EXPECT_EQ(d->rhs[0], 4 - 2 - (-1));  // the QP's row takes the fixed columns
    qp_restore_fixed(&fx);
    EXPECT_EQ(std::vector<double>(d->lb, d->lb + d->ncols), klb);
    EXPECT_EQ(std::vector<double>(d->ub, d->ub + d->ncols), kub);
    EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + d->nrows), krhs);
    EXPECT_EQ(d->objoffset, offset);
    qp_restore_fixed(&fx);  // a second restore changes nothing
    EXPECT_EQ(d->objoffset, offset);

    // Solved: x0 minimises x0^2 - 3 x0 + x0 x1 = x0^2 - x0, so x0 = 1/2.
    for (const char *how : {"primopt", "dualopt"}) {
      SCOPED_TRACE(how);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
      ASSERT_EQ(solve(how), 0);
      ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
      double obj = 0.0, x[3] = {};
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
      EXPECT_NEAR(x[0], 0.5, 1e-12);
      EXPECT_EQ(x[1], 2.0);
      EXPECT_EQ(x[2], -1.0);
      EXPECT_NEAR(obj, 0.25 + carried + objsen * (0.25 - 0.5), 1e-12);
      expect_kkt(1e-9);
    }
  }
}

// A QP whose Q dwarfs its rows runs with its objective divided by a power
// of two, and a fixed column leaves the run: after the solve the KKT
// problem holds its data bit for bit, and the solution is in the QP's units
// (min 1e6 (x0^2 + x0 x1 + x1^2) + 3e6 x1 - 1e6 x0 over x0 + x1 + x2 >= 1/2,
// x2 fixed at 1/4: x0 = 1/2, the row slack, and x1 = 0 at its lower bound
// with dj1 = 1e6 x0 + 3e6 = 3.5e6).
TEST_F(QpSimplexTest, ScaledObjectiveLeavesTheKktDataAsBuilt) {
  build(1, {-1e6, 3e6, 0}, {-10, 0, 0.25}, {10, 10, 0.25}, {{1, 1, 1}}, {0.5}, "G",
        {{2e6, 1e6, 0}, {1e6, 2e6, 0}, {0, 0, 0}});
  Environment *e = reinterpret_cast<Environment *>(env);
  Problem *p = reinterpret_cast<Problem *>(lp);
  ASSERT_EQ(qp_kkt_problem(e, p, 0), 0);
  const LpData *d = p->qp->kkt->data;
  const int64_t nnz = d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1];
  const std::vector<double> val(d->matval, d->matval + nnz), rhs(d->rhs, d->rhs + d->nrows);
  const std::vector<double> lb(d->lb, d->lb + d->ncols), ub(d->ub, d->ub + d->ncols);
  const double offset = d->objoffset;
  for (const char *how : {"primopt", "qpopt1"}) {
    SCOPED_TRACE(how);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(solve(how), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    ASSERT_NE(p->qp->kkt, nullptr);
    d = p->qp->kkt->data;
    EXPECT_EQ(std::vector<double>(d->matval, d->matval + nnz), val);
    EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + d->nrows), rhs);
    EXPECT_EQ(std::vector<double>(d->lb, d->lb + d->ncols), lb);
    EXPECT_EQ(std::vector<double>(d->ub, d->ub + d->ncols), ub);
    EXPECT_EQ(d->objoffset, offset);
    double x[3] = {}, dj[3] = {}, obj = 0.0;
    ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x, nullptr, nullptr, dj), 0);
    EXPECT_NEAR(x[0], 0.5, 1e-9);
    EXPECT_NEAR(x[1], 0.0, 1e-9);
    EXPECT_NEAR(dj[1], 3.5e6, 1e-3);
    EXPECT_NEAR(obj, 1e6 * 0.25 - 1e6 * 0.5, 1e-6);
    expect_kkt(1e-9);
  }
}

}  // namespace

namespace {

// Every allocation of a presolved solve failing in turn: the solve answers
// 1001 or the optimum; out of memory in presolve is said and the problem is
// solved without it.
TEST_F(QpSimplexTest, FailedAllocationsAnswerWithAStatus) {
  const auto model = [&] {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
    build(1, {-2, -4, 1}, {0, 0, 1}, {10, 10, 1}, {{1, 1, 1}}, {3}, "L", {{2, 0, 0}, {0, 2, 0}, {0, 0, 0}});
  };
  model();
  const int64_t total = allocations_made([&] { ZRVprimopt(env, lp); });
  ASSERT_GT(total, 0);
  int optimal = 0, without_presolve = 0;
  for (int64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE(nth);
    TearDown();
    SetUp();
    model();
    warnings.clear();
    int st = 0;
    {
      FailAllocation fail(nth);
      st = ZRVprimopt(env, lp);
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << st;
    const bool said = warnings.find("Insufficient memory for presolve.") != std::string::npos;
    if (st == 0 && ZRVgetstat(env, lp) == ZRV_STAT_OPTIMAL) {
      ++optimal;
      double obj = 0.0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, 0.5 - 5 + 1, 1e-9);
      if (said) ++without_presolve;
    } else {
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);  // an answer of 0 comes with the optimum
    }
  }
  EXPECT_GT(optimal, 0);
  EXPECT_GT(without_presolve, 0);
}

}  // namespace

// The same nearly singular pair, now with a column y (cost -d, d = 4e-6) in
// a row 2 x1 + y <= 2 that pushes x1 out at the optimum. The primal method
// enters x2, the fillers, then x1 (reduced cost -6e, ahead of y's -d): at
// SINGTOL 1e-4 that basis is singular, the run restarts, drops x1 (class
// 32), enters y, and at the end finds x1 satisfied (reduced cost
// 2d - 6e > 0 once the row holds dual d): optimal without x1 reentering.
// At the default tolerance it is not dropped; the dual method, from its own
// start, reaches the same optimum. By hand: x1 = 0, x2 = (7 - 3e)/10,
// y = 2, and the 196 fillers give 98 (-3) + 98 (-1/4), so
// f = -318.5 - (7 - 3e)^2/20 - 2d.
TEST_F(QpSimplexTest, DroppedColumnOfASingularBasisEndsSatisfied) {
  const int fillers = 196, n = 3 + fillers, y = n - 1;
  const double e = 1e-6, d = 4e-6;
  std::vector<double> c(n), lb(n, 0.0), ub(n, 1.0);
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0)), rows(2, std::vector<double>(n, 0.0));
  nearly_singular_pair(e, y, &c, &q);
  c[y] = -d;
  ub[y] = 1000.0;
  rows[0][0] = rows[0][1] = rows[0][2] = 1.0;  // inactive
  rows[1][0] = 2.0;
  rows[1][y] = 1.0;
  const double optimum = -318.5 - (7 - 3 * e) * (7 - 3 * e) / 20 - 2 * d;
  double default_singtol = 0.0;
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_SINGTOL, &default_singtol), 0);
  for (const char *how : {"qpopt1", "qpopt2"}) {
    for (const double singtol : {0.0, 1e-4}) {
      SCOPED_TRACE(std::string(how) + " singtol " + std::to_string(singtol));
      TearDown();
      SetUp();
      build(1, c, lb, ub, rows, {5.0, 2.0}, "LL", q);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 1), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      if (singtol > 0.0) ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SINGTOL, singtol), 0);
      results.clear();
      ASSERT_EQ(solve(how), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
      double obj = 0.0;
      std::vector<double> x(n);
      ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x.data(), nullptr, nullptr, nullptr), 0);
      EXPECT_NEAR(obj, optimum, 1e-10 * std::fabs(optimum));
      EXPECT_NEAR(x[0], 0.0, 1e-9);
      EXPECT_NEAR(x[1], (7 - 3 * e) / 10, 1e-9);
      EXPECT_NEAR(x[y], 2.0, 1e-9);
      expect_kkt(1e-7);
      // The primal method drops x1 only where the basis is singular to it.
      const bool dropped = results.find("Dropped variables satisfy KKT conditions.\n") != std::string::npos;
      if (std::string(how) == "qpopt1") EXPECT_EQ(dropped, singtol > 0.0) << results;
      EXPECT_EQ(results.find("Attempting to reinclude dropped variables."), std::string::npos) << results;
      double tol = 0.0;
      ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_SINGTOL, &tol), 0);
      EXPECT_EQ(tol, singtol > 0.0 ? singtol : default_singtol);
    }
  }
}

// Three equality rows whose matrix is 2^40 [[0, a, 0], [0, 1, t], [-1, b, 1]]
// (a = b = 2^-20, t = 2^-40) leave one feasible point, x = (1, 1, 1), inside
// the bounds: every start basis holds all three columns. With each KKT row
// and column brought to a largest entry of 1, the first two rows of that
// block differ by t alone and the factorization finds the basis singular;
// balanced row and column factors make it regular, and only that retry
// gives the run a start (without it every route answers 1256). Hand-solved:
// Q = I and c = (-2, 2^-20, 0) make c + x = A'pi with pi = (2^-20, 0, 2^-40),
// so the objective is 3/2 - 2 + 2^-20; c leaves no slope along (1, 0, 1),
// the direction the large rows barely see.
TEST_F(QpSimplexTest, StartBasisSingularOnUnitScalingFactorsOnBalancedOne) {
  const double p20 = std::ldexp(1.0, 20), p40 = std::ldexp(1.0, 40);
  const std::vector<std::vector<double>> rows = {{0, p20, 0}, {0, p40, 1}, {-p40, p20, p40}};
  const std::vector<double> rhs = {p20, p40 + 1, p20};
  const std::vector<std::vector<double>> q = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double optimum = -0.5 + std::ldexp(1.0, -20);
  for (const char *how : {"qpopt1", "qpopt2", "qpopt3", "primopt", "dualopt", "lpopt"}) {
    for (const int scaind : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(how) + " scaind " + std::to_string(scaind));
      TearDown();
      SetUp();
      build(1, {-2, std::ldexp(1.0, -20), 0}, {-10, -10, -10}, {10, 10, 10}, rows, rhs, "EEE", q);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, scaind), 0);
      ASSERT_EQ(solve(how), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
      double obj = 0.0;
      std::vector<double> x(3);
      ASSERT_EQ(ZRVsolution(env, lp, nullptr, &obj, x.data(), nullptr, nullptr, nullptr), 0);
      EXPECT_NEAR(obj, optimum, 1e-12);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], 1.0, 1e-9) << "column " << j;
      expect_kkt(1e-9);
      expect_complementary_basis(1e-9);
    }
  }
}
