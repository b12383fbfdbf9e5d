// The feasibility relaxation through the exported interface: hand-solved
// models (status, objective, point and the measure recomputed from the point
// and the original data), the problem put back exactly, bad input, and the
// public infeasible LPs against an elastic LP the test builds itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "peer_solver.h"
#include "test_data.h"
#include "run_command.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

constexpr int kSumFeasible = 14, kSumOptimal = 15, kFeasible = 23, kInfeasible = 3;
constexpr int kMipSumFeasible = 120, kMipSumOptimal = 121;
constexpr double kInf = 1e20;

struct Env {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    lp = ZRVcreateprob(env, &st, "relax");
  }
  ~Env() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void cols(std::vector<double> lb, std::vector<double> ub, const std::vector<double> &obj = {},
            const char *types = nullptr) {
    std::vector<double> c = obj.empty() ? std::vector<double>(lb.size(), 0.0) : obj;
    ASSERT_EQ(ZRVnewcols(env, lp, int(lb.size()), c.data(), lb.data(), ub.data(), const_cast<char *>(types), nullptr),
              0);
  }
  // One row: sum coef * x[ind] sense rhs (range for 'R').
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs, double rng = 0) {
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
    if (sense == 'R') {
      int i = ZRVgetnumrows(env, lp) - 1;
      ASSERT_EQ(ZRVchgrngval(env, lp, 1, &i, &rng), 0);
    }
  }
  std::vector<double> x() {
    std::vector<double> v(ZRVgetnumcols(env, lp));
    EXPECT_EQ(ZRVgetx(env, lp, v.data(), 0, int(v.size()) - 1), 0);
    return v;
  }
  double objval() {
    double v = NAN;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
};

// Everything the run must put back, read through the interface.
struct Shape {
  int n, m, type, objsen, nind;
  std::vector<double> lb, ub, obj, rhs, rng;
  std::string sense, ctype;
  double offset;
  bool operator==(const Shape &o) const {
    return n == o.n && m == o.m && type == o.type && objsen == o.objsen && nind == o.nind && lb == o.lb &&
           ub == o.ub && obj == o.obj && rhs == o.rhs && rng == o.rng && sense == o.sense && ctype == o.ctype &&
           offset == o.offset;
  }
};

Shape shape(ZRVENVptr env, ZRVLPptr lp) {
  Shape s{};
  s.n = ZRVgetnumcols(env, lp);
  s.m = ZRVgetnumrows(env, lp);
  s.type = ZRVgetprobtype(env, lp);
  s.objsen = ZRVgetobjsen(env, lp);
  s.nind = ZRVgetnumindconstrs(env, lp);
  s.lb.resize(s.n), s.ub.resize(s.n), s.obj.resize(s.n), s.rhs.resize(s.m), s.rng.resize(s.m);
  s.sense.resize(s.m), s.ctype.resize(s.n);
  if (s.n > 0) {
    ZRVgetlb(env, lp, s.lb.data(), 0, s.n - 1);
    ZRVgetub(env, lp, s.ub.data(), 0, s.n - 1);
    ZRVgetobj(env, lp, s.obj.data(), 0, s.n - 1);
    if (s.type == 1) ZRVgetctype(env, lp, s.ctype.data(), 0, s.n - 1);
  }
  if (s.m > 0) {
    ZRVgetrhs(env, lp, s.rhs.data(), 0, s.m - 1);
    ZRVgetsense(env, lp, s.sense.data(), 0, s.m - 1);
    ZRVgetrngval(env, lp, s.rng.data(), 0, s.m - 1);
  }
  ZRVgetobjoffset(env, lp, &s.offset);
  return s;
}

// The weighted violation of x on the problem's own rows and bounds.
double measure(ZRVENVptr env, ZRVLPptr lp, const std::vector<double> &x, const std::vector<double> &rp,
               const std::vector<double> &lp_, const std::vector<double> &up) {
  const Shape s = shape(env, lp);
  double w = 0;
  for (int i = 0; i < s.m; ++i) {
    double a = 0;
    for (int j = 0; j < s.n; ++j) {
      double c = 0;
      ZRVgetcoef(env, lp, i, j, &c);
      a += c * x[j];
    }
    double v = 0;
    if (s.sense[i] == 'L') v = std::max(0.0, a - s.rhs[i]);
    else if (s.sense[i] == 'G') v = std::max(0.0, s.rhs[i] - a);
    else if (s.sense[i] == 'E') v = std::fabs(a - s.rhs[i]);
    else v = std::max({0.0, std::min(s.rhs[i], s.rhs[i] + s.rng[i]) - a, a - std::max(s.rhs[i], s.rhs[i] + s.rng[i])});
    if (v > 1e-9) w += rp.empty() ? v : v / rp[i];
  }
  for (int j = 0; j < s.n; ++j) {
    if (x[j] < s.lb[j] - 1e-9) w += (s.lb[j] - x[j]) / (lp_.empty() ? 1.0 : lp_[j]);
    if (x[j] > s.ub[j] + 1e-9) w += (x[j] - s.ub[j]) / (up.empty() ? 1.0 : up[j]);
  }
  return w;
}

// x in [0, 1], row x >= 3.
void one_column(Env &e, int objsen = 1) {
  e.cols({0}, {1}, {1});
  e.row({0}, {1}, 'G', 3);
  ZRVchgobjsen(e.env, e.lp, objsen);
}

TEST(Feasopt, HandSolvedSingleColumn) {
  struct Case {
    const char *what;
    int mode, objsen;
    double rhs_pref, ub_pref;
    int stat;
    double obj, x, measure;
  } cases[] = {
      {"sum", 0, 1, 1, 1, kSumFeasible, 2, NAN, 2},
      {"cheaper bound", 0, 1, 1, 2, kSumFeasible, 1, 3, 1},
      {"min own objective", 1, 1, 1, 1, kSumOptimal, 1, 1, 2},
      {"max own objective", 1, -1, 1, 1, kSumOptimal, 3, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Env e;
    one_column(e, c.objsen);
    ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, c.mode), 0);
    const Shape before = shape(e.env, e.lp);
    double rp[] = {c.rhs_pref}, up[] = {c.ub_pref};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, up), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), c.stat);
    EXPECT_NEAR(e.objval(), c.obj, 1e-6);
    const std::vector<double> x = e.x();
    if (!std::isnan(c.x)) {
      EXPECT_NEAR(x[0], c.x, 1e-6);
    }
    EXPECT_NEAR(measure(e.env, e.lp, x, {c.rhs_pref}, {}, {c.ub_pref}), c.measure, 1e-6);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
  }
}

TEST(Feasopt, EqualityRelaxedBothWaysAndRanges) {
  {
    // x = 5, x in [0, 1], preference 2: two columns of weight 0.5.
    Env e;
    e.cols({0}, {1});
    e.row({0}, {1}, 'E', 5);
    double rp[] = {2};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), kSumFeasible);
    EXPECT_NEAR(e.objval(), 2, 1e-6);
    EXPECT_NEAR(measure(e.env, e.lp, e.x(), {2}, {}, {}), 2, 1e-6);
  }
  {
    // 2 <= x <= 3 with x in [5, 6]: only the far end can move.
    Env e;
    e.cols({5}, {6});
    e.row({0}, {1}, 'R', 2, 1);
    double pref[] = {1};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, nullptr, pref, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), kSumFeasible);
    EXPECT_NEAR(e.objval(), 2, 1e-6);
    EXPECT_NEAR(e.x()[0], 5, 1e-6);
    // The right-hand side alone cannot help: infeasible, nothing installed.
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, pref, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), kInfeasible);
    double v = 0;
    EXPECT_NE(ZRVgetobjval(e.env, e.lp, &v), 0);
  }
}

TEST(Feasopt, SumOverTwoColumnsAndGroups) {
  // x >= 3, y >= 3, x + y <= 2 in [0, inf): measure 4 in mode 0, also when
  // the rows are one group each; as one group the three rows cost 4 too.
  Env e;
  e.cols({0, 0}, {kInf, kInf});
  e.row({0}, {1}, 'G', 3);
  e.row({1}, {1}, 'G', 3);
  e.row({0, 1}, {1, 1}, 'L', 2);
  const Shape before = shape(e.env, e.lp);
  double rp[] = {1, 1, 1};
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kSumFeasible);
  EXPECT_NEAR(e.objval(), 4, 1e-6);
  EXPECT_NEAR(measure(e.env, e.lp, e.x(), {}, {}, {}), 4, 1e-6);
  EXPECT_TRUE(shape(e.env, e.lp) == before);

  int beg[] = {0, 1, 2}, ind[] = {0, 1, 2};
  char type[] = {3, 3, 3};
  double gp[] = {1, 1, 1};
  ASSERT_EQ(ZRVfeasoptext(e.env, e.lp, 3, 3, gp, beg, ind, type), 0);
  EXPECT_NEAR(e.objval(), 4, 1e-6);
  // One group of all three with preference 0.5: weight 2 on the sum.
  int one[] = {0};
  double half[] = {0.5};
  ASSERT_EQ(ZRVfeasoptext(e.env, e.lp, 1, 3, half, one, ind, type), 0);
  EXPECT_NEAR(e.objval(), 8, 1e-6);
  EXPECT_TRUE(shape(e.env, e.lp) == before);
  // A group naming bounds at infinity and nothing else relaxes nothing: the
  // run ends infeasible and the model is back.
  char ub[] = {2, 2};
  int cols[] = {0, 1};
  ASSERT_EQ(ZRVfeasoptext(e.env, e.lp, 1, 2, gp, one, cols, ub), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kInfeasible);
  EXPECT_TRUE(shape(e.env, e.lp) == before);
}

TEST(Feasopt, IntegerModelGetsIncumbentAndOneStart) {
  // 2x = 3, x integer in [0, 10].
  Env e;
  e.cols({0}, {10}, {0}, "I");
  e.row({0}, {2}, 'E', 3);
  const Shape before = shape(e.env, e.lp);
  double rp[] = {1};
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kMipSumFeasible);
  EXPECT_NEAR(e.objval(), 1, 1e-6);
  const std::vector<double> x = e.x();
  EXPECT_TRUE(std::fabs(x[0] - 1) < 1e-6 || std::fabs(x[0] - 2) < 1e-6) << x[0];
  EXPECT_EQ(ZRVgetnummipstarts(e.env, e.lp), 1);
  int nz = 0, beg = 0, ind = -1, level = 7, surplus = 0;
  double val = -1;
  ASSERT_EQ(ZRVgetmipstarts(e.env, e.lp, &nz, &beg, &ind, &val, &level, 1, &surplus, 0, 0), 0);
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(val, x[0]);
  EXPECT_EQ(level, 0);  // no effort level
  EXPECT_TRUE(shape(e.env, e.lp) == before);
  // Mode 1 minimizing x: the lower of the two least relaxations.
  ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, 1);
  double one = 1;
  ASSERT_EQ(ZRVchgobj(e.env, e.lp, 1, &ind, &one), 0);
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kMipSumOptimal);
  EXPECT_NEAR(e.x()[0], 1, 1e-6);
  EXPECT_NEAR(e.objval(), 1, 1e-6);
}

TEST(Feasopt, FeasibleModels) {
  // x + y >= 1 in [0, 5], min x + 2y: feasible, never solved.
  Env e;
  e.cols({0, 0}, {5, 5}, {1, 2});
  e.row({0, 1}, {1, 1}, 'G', 1);
  double rp[] = {1};
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kFeasible);
  const std::vector<double> x = e.x();
  EXPECT_NEAR(e.objval(), x[0] + 2 * x[1], 1e-6);
  EXPECT_GE(x[0] + x[1], 1 - 1e-6);
  // Solved to optimality with an advanced start: mode 0 solves nothing and
  // keeps the optimum; mode 1 optimizes the model itself.
  ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(ZRVlpopt(e.env, e.lp), 0);
  ASSERT_EQ(ZRVgetstat(e.env, e.lp), 1);
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), 1);
  EXPECT_NEAR(e.objval(), 1, 1e-9);
  ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, 1);
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), 1);
  EXPECT_NEAR(e.objval(), 1, 1e-9);
}

TEST(Feasopt, BadInputChangesNothing) {
  Env e;
  one_column(e);
  const Shape before = shape(e.env, e.lp);
  double rp[] = {1};
  EXPECT_EQ(ZRVfeasopt(e.env, nullptr, rp, nullptr, nullptr, nullptr), 1009);
  int beg[] = {0}, ind[] = {0}, bad_ind[] = {5};
  double gp[] = {1};
  // Member types the relaxation does not take, with the data check off too.
  for (int check : {0, 1}) {
    ZRVsetintparam(e.env, ZRV_PARAM_DATACHECK, check);
    for (char t : {char(5), char(7), char(8), char(9), char(0), char(12)}) {
      SCOPED_TRACE(int(t));
      // With the check on, a type 1 to 9 is first checked against the count
      // of its kind (this model has none of 5, 7, 8, 9).
      if (check && t >= 5 && t <= 9) continue;
      char type[] = {t};
      EXPECT_EQ(ZRVfeasoptext(e.env, e.lp, 1, 1, gp, beg, ind, type), 1212);
    }
    char row[] = {3};
    EXPECT_EQ(ZRVfeasoptext(e.env, e.lp, 1, 1, gp, beg, bad_ind, row), 1200);
    int far[] = {4};
    EXPECT_EQ(ZRVfeasoptext(e.env, e.lp, 1, 1, gp, far, ind, row), 1200);
  }
  ZRVsetintparam(e.env, ZRV_PARAM_DATACHECK, 1);
  double nan_pref[] = {NAN}, huge_pref[] = {HUGE_VAL};
  EXPECT_EQ(ZRVfeasopt(e.env, e.lp, nan_pref, nullptr, nullptr, nullptr), 1225);
  EXPECT_EQ(ZRVfeasopt(e.env, e.lp, nullptr, nullptr, nullptr, huge_pref), 1233);
  {
    // Descending begins; the same member twice.
    int two_beg[] = {1, 0}, twice[] = {0, 0};
    double two_pref[] = {1, 1};
    char rows[] = {3, 3};
    EXPECT_EQ(ZRVfeasoptext(e.env, e.lp, 2, 2, two_pref, two_beg, twice, rows), 1226);
    int ok_beg[] = {0, 1};
    EXPECT_EQ(ZRVfeasoptext(e.env, e.lp, 2, 2, two_pref, ok_beg, twice, rows), 1222);
  }
  // Null groups: the plain run without preferences (nothing can move).
  EXPECT_EQ(ZRVfeasoptext(e.env, e.lp, 1, 1, nullptr, beg, ind, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kInfeasible);
  EXPECT_TRUE(shape(e.env, e.lp) == before);
}

TEST(Feasopt, PhaseFilesNamedFromThePattern) {
  std::string dir = test_tmp_dir();
  dir.pop_back();
  for (const std::string &pattern : {dir + "/relax.lp", dir + "/relax"}) {
    SCOPED_TRACE(pattern);
    std::remove((dir + "/relax_1.lp").c_str());
    std::remove((dir + "/relax_2.lp").c_str());
    Env e;
    one_column(e);
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, 1);
    ASSERT_EQ(ZRVsetstrparam(e.env, 1106, pattern.c_str()), 0);  // hidden: per-phase problem file pattern
    double rp[] = {1};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, rp), 0);
    for (const char *f : {"/relax_1.lp", "/relax_2.lp"}) {
      FILE *fp = std::fopen((dir + f).c_str(), "r");
      EXPECT_NE(fp, nullptr) << f;
      if (fp) std::fclose(fp);
    }
  }
}

}  // namespace

namespace {

// The elastic LP of a model: a +1 and a -1 column per row. Without a bound
// the columns cost 1 and the model's objective is dropped (the optimum is
// v*); with one, the model keeps its objective and the columns' sum is held
// at most at the bound. Returns the solution status and, when optimal, the
// objective value.
int elastic_optimum(ZRVENVptr env, ZRVLPptr model, double *v, double bound = NAN, const char *write_to = nullptr) {
  int st = 0;
  ZRVLPptr el = ZRVcloneprob(env, model, &st);
  if (!el) return -1;
  const int n = ZRVgetnumcols(env, el), m = ZRVgetnumrows(env, el);
  const bool bounded = !std::isnan(bound);
  std::vector<double> zero(n, 0.0);
  std::vector<int> idx(n);
  for (int j = 0; j < n; ++j) idx[j] = j;
  if (!bounded) {
    ZRVchgobj(env, el, n, idx.data(), zero.data());
    ZRVchgobjsen(env, el, 1);
  }
  std::vector<double> obj(2 * m, bounded ? 0.0 : 1.0), val(2 * m), lb(2 * m, 0.0), ub(2 * m, kInf);
  std::vector<int> beg(2 * m), ind(2 * m);
  for (int i = 0; i < m; ++i) {
    beg[2 * i] = 2 * i, ind[2 * i] = i, val[2 * i] = 1.0;
    beg[2 * i + 1] = 2 * i + 1, ind[2 * i + 1] = i, val[2 * i + 1] = -1.0;
  }
  EXPECT_EQ(ZRVaddcols(env, el, 2 * m, 2 * m, obj.data(), beg.data(), ind.data(), val.data(), lb.data(), ub.data(),
                       nullptr),
            0);
  if (bounded) {
    std::vector<int> cols(2 * m);
    std::vector<double> ones(2 * m, 1.0);
    for (int k = 0; k < 2 * m; ++k) cols[k] = n + k;
    int rbeg = 0;
    char le = 'L';
    EXPECT_EQ(ZRVaddrows(env, el, 0, 1, 2 * m, &bound, &le, &rbeg, cols.data(), ones.data(), nullptr, nullptr), 0);
  }
  if (write_to) {
    EXPECT_EQ(ZRVwriteprob(env, el, write_to, nullptr), 0);
  }
  EXPECT_EQ(ZRVlpopt(env, el), 0);
  const int stat = ZRVgetstat(env, el);
  if (stat == 1) ZRVgetobjval(env, el, v);
  ZRVfreeprob(env, &el);
  return stat;
}

class FeasoptNetlib : public ::testing::TestWithParam<const char *> {};

// Mode 0 with every right-hand-side and range preference 1: the measure is
// the elastic optimum, the violations of the point on the original data sum
// to it and the point keeps its bounds; where the rows cannot absorb the
// infeasibility the run ends infeasible and the model is back.
TEST_P(FeasoptNetlib, LeastRowRelaxationMatchesTheElasticLp) {
  const std::string name = GetParam(), rel = "netlib-infeas/" + name + ".mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  Env e;
  ASSERT_EQ(ZRVreadcopyprob(e.env, e.lp, data_path(rel).c_str(), nullptr), 0);
  const Shape before = shape(e.env, e.lp);
  double vstar = NAN;
  const std::string elastic_file = test_tmp_path("elastic.mps");
  const int estat = elastic_optimum(e.env, e.lp, &vstar, NAN, elastic_file.c_str());
  // The same elastic LP solved by the peer solver, where it is installed.
  const double peer = estat == 1 ? highs_objective(elastic_file) : NAN;
  if (estat == 1 && !test_data_file_exists(highs_program()))
    std::printf("[   NOTE   ] no peer solver at %s: the comparison is skipped\n", highs_program().c_str());
  // Each solver may leave every row infeasible by its tolerance (1e-6),
  // which moves a sum over all rows by up to that much per row.
  if (!std::isnan(peer)) {
    EXPECT_NEAR(peer, vstar, 1e-6 * (std::max(1.0, std::fabs(vstar)) + before.m));
  }
  std::vector<double> ones(before.m, 1.0);
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, ones.data(), ones.data(), nullptr, nullptr), 0);
  EXPECT_TRUE(shape(e.env, e.lp) == before);
  if (estat != 1) {
    std::printf("[ listed   ] %s: the rows cannot absorb the infeasibility (elastic status %d)\n", name.c_str(),
                estat);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), kInfeasible);
    return;
  }
  ASSERT_EQ(ZRVgetstat(e.env, e.lp), kSumFeasible);
  const double got = e.objval(), tol = 1e-6 * std::max(1.0, std::fabs(vstar));
  EXPECT_NEAR(got, vstar, tol);
  const std::vector<double> x = e.x();
  for (int j = 0; j < before.n; ++j) {
    EXPECT_GE(x[j], before.lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], before.ub[j] + 1e-6) << j;
  }
  // Row violations recomputed from the original rows.
  int nz = 0, surplus = 0;
  ZRVgetrows(e.env, e.lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, before.m - 1);
  std::vector<int> rbeg(before.m + 1), rind(-surplus + 1);
  std::vector<double> rval(-surplus + 1);
  ASSERT_EQ(ZRVgetrows(e.env, e.lp, &nz, rbeg.data(), rind.data(), rval.data(), -surplus, &surplus, 0, before.m - 1),
            0);
  rbeg[before.m] = nz;
  double viol = 0;
  for (int i = 0; i < before.m; ++i) {
    double a = 0;
    for (int p = rbeg[i]; p < rbeg[i + 1]; ++p) a += rval[p] * x[rind[p]];
    const double b = before.rhs[i], r = before.rng[i];
    switch (before.sense[i]) {
      case 'L': viol += std::max(0.0, a - b); break;
      case 'G': viol += std::max(0.0, b - a); break;
      case 'E': viol += std::fabs(a - b); break;
      default: viol += std::max({0.0, std::min(b, b + r) - a, a - std::max(b, b + r)});
    }
  }
  EXPECT_NEAR(viol, vstar, 1e-5 * std::max(1.0, std::fabs(vstar)));

  // The same with every row its own group: the same least measure.
  {
    std::vector<int> gbeg(before.m), gind(before.m);
    std::vector<char> gtype(before.m, 3);
    for (int i = 0; i < before.m; ++i) gbeg[i] = gind[i] = i;
    ASSERT_EQ(ZRVfeasoptext(e.env, e.lp, before.m, before.m, ones.data(), gbeg.data(), gind.data(), gtype.data()), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), kSumFeasible);
    EXPECT_NEAR(e.objval(), vstar, tol);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
  }

  // The installed point and basis are a start: the model is still found
  // infeasible.
  ASSERT_EQ(ZRVlpopt(e.env, e.lp), 0);
  EXPECT_TRUE(ZRVgetstat(e.env, e.lp) == kInfeasible || ZRVgetstat(e.env, e.lp) == 4) << ZRVgetstat(e.env, e.lp);

  // Mode 1: the model's objective at the point lies between its optima over
  // the elastic rows with the measure at most v* + 2 eprhs and at most v*.
  ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, 1);
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, ones.data(), ones.data(), nullptr, nullptr), 0);
  EXPECT_TRUE(shape(e.env, e.lp) == before);
  const int stat1 = ZRVgetstat(e.env, e.lp);
  EXPECT_TRUE(stat1 == kSumOptimal || stat1 == kSumFeasible) << stat1;
  double eprhs = 0, loose = NAN, tight = NAN;
  ZRVgetdblparam(e.env, ZRV_PARAM_EPRHS, &eprhs);
  ASSERT_EQ(elastic_optimum(e.env, e.lp, &loose, vstar + 2 * eprhs), 1);
  if (elastic_optimum(e.env, e.lp, &tight, vstar) != 1) tight = loose;
  const double own = e.objval(), lo = std::min(loose, tight), hi = std::max(loose, tight);
  const double slack = 1e-6 * std::max(1.0, std::fabs(own));
  EXPECT_GE(own, lo - slack) << loose << " " << tight;
  EXPECT_LE(own, hi + slack) << loose << " " << tight;
}

INSTANTIATE_TEST_SUITE_P(Infeasible, FeasoptNetlib,
                         ::testing::Values("itest2", "itest6", "galenet", "bgprtr", "woodinfe", "forest6", "klein1",
                                           "ex72a", "ex73a", "box1", "bgdbg1", "chemcom", "refinery", "vol1", "qual",
                                           "reactor", "mondou2", "bgetam", "klein2", "pilot4i"));

}  // namespace

namespace {

// x >= 3, y >= 3, x + y <= 2 over x, y >= 0.
void three_rows(Env &e) {
  e.cols({0, 0}, {kInf, kInf}, {1, 1});
  e.row({0}, {1}, 'G', 3);
  e.row({1}, {1}, 'G', 3);
  e.row({0, 1}, {1, 1}, 'L', 2);
}

TEST(Feasopt, CountMode) {
  {
    // Counting: relaxing the one row x + y <= 2 is enough.
    Env e;
    three_rows(e);
    const Shape before = shape(e.env, e.lp);
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, 2);
    double rp[] = {1, 1, 1};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), 122);
    EXPECT_NEAR(e.objval(), 1, 1e-6);
    const std::vector<double> x = e.x();
    EXPECT_GE(x[0], 3 - 1e-6);
    EXPECT_GE(x[1], 3 - 1e-6);
    // The LP is an LP again: no binaries, no indicators.
    EXPECT_TRUE(shape(e.env, e.lp) == before);
    EXPECT_EQ(ZRVgetprobtype(e.env, e.lp), 0);
    EXPECT_EQ(ZRVgetnumindconstrs(e.env, e.lp), 0);
    // Mode 3 then minimizes x + y with one row relaxed: 6.
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, 3);
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), 123);
    EXPECT_NEAR(e.objval(), 6, 1e-6);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
  }
}

TEST(Feasopt, SquaresMode) {
  {
    // Squares: x + y >= 2 with x, y <= 0 relaxed by their upper bounds:
    // x = y = 1, measure (1 + 1) / 2.
    Env e;
    e.cols({-kInf, -kInf}, {0, 0});
    e.row({0, 1}, {1, 1}, 'G', 2);
    const Shape before = shape(e.env, e.lp);
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, 4);
    double up[] = {1, 1};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, nullptr, nullptr, nullptr, up), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), 18);
    EXPECT_NEAR(e.objval(), 1, 1e-5);
    const std::vector<double> x = e.x();
    EXPECT_NEAR(x[0], 1, 1e-4);
    EXPECT_NEAR(x[1], 1, 1e-4);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
    EXPECT_EQ(ZRVgetprobtype(e.env, e.lp), 0);
  }
}

int ZRVPUBLIC no_cuts(ZRVENVptr, void *, int, void *, int *useraction) {
  *useraction = 0;
  return 0;
}

void ZRVPUBLIC append_text(void *h, const char *m) { static_cast<std::string *>(h)->append(m); }

// Everything a run sets aside or changes comes back, for every mode, plain
// and grouped, whether the run succeeds or stops at its limits.
TEST(Feasopt, ModelAndSettingsComeBack) {
  for (int mode = 0; mode <= 5; ++mode)
    for (bool grouped : {false, true})
      for (bool limited : {false, true}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << (grouped ? " grouped" : " plain")
                                        << (limited ? " at a limit" : ""));
        Env e;
        e.cols({0, 0, 0}, {1, 10, kInf}, {1, -1, 2}, "ICC");
        e.row({0, 1}, {1, 1}, 'G', 20);
        e.row({1, 2}, {1, -1}, 'E', 3);
        e.row({0, 2}, {1, 1}, 'R', 1, 2);
        char *names[] = {const_cast<char *>("a"), const_cast<char *>("b"), const_cast<char *>("c")};
        int all[] = {0, 1, 2};
        ASSERT_EQ(ZRVchgcolname(e.env, e.lp, 3, all, names), 0);
        char st = '1';
        int sbeg = 0, smem[] = {1, 2};
        double sw[] = {1, 2};
        ASSERT_EQ(ZRVaddsos(e.env, e.lp, 1, 2, &st, &sbeg, smem, sw, nullptr), 0);
        int iind[] = {1};
        double ival[] = {1};
        ASSERT_EQ(ZRVaddindconstr(e.env, e.lp, 0, 0, 1, 5, 'L', iind, ival, nullptr), 0);
        double lrhs = 30;
        char lsense = 'L';
        int lbeg = 0, lind[] = {1, 2};
        double lval[] = {1, 1};
        ASSERT_EQ(ZRVaddlazyconstraints(e.env, e.lp, 1, 2, &lrhs, &lsense, &lbeg, lind, lval, nullptr), 0);
        ASSERT_EQ(ZRVaddusercuts(e.env, e.lp, 1, 2, &lrhs, &lsense, &lbeg, lind, lval, nullptr), 0);
        ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(e.env, no_cuts, nullptr), 0);
        ASSERT_EQ(ZRVsetstrparam(e.env, ZRV_PARAM_INTSOLFILEPREFIX, "inc"), 0);
        ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, mode);
        if (limited) ZRVsetlongparam(e.env, ZRV_PARAM_NODELIM, 0);
        std::string warnings;
        ZRVCHANNELptr res, warn, err, log;
        ASSERT_EQ(ZRVgetchannels(e.env, &res, &warn, &err, &log), 0);
        ZRVaddfuncdest(e.env, warn, &warnings, append_text);
        const Shape before = shape(e.env, e.lp);
        int rc;
        double rp[] = {1, 1, 1}, bp[] = {1, 1, 1};
        if (grouped) {
          int beg[] = {0, 2, 3}, ind[] = {0, 1, 2, 0, 1};
          char type[] = {3, 3, 3, 2, 1};
          rc = ZRVfeasoptext(e.env, e.lp, 3, 5, rp, beg, ind, type);
        } else {
          rc = ZRVfeasopt(e.env, e.lp, rp, rp, bp, bp);
        }
        // The squares modes make this MIP a MIQP, whose optimizer may not be
        // built: the run then ends with that answer, the model put back.
        EXPECT_TRUE(rc == 0 || rc == 3019 || (mode >= 4 && rc == 1811)) << rc;
        EXPECT_TRUE(shape(e.env, e.lp) == before);
        EXPECT_EQ(ZRVgetnumsos(e.env, e.lp), 1);
        EXPECT_EQ(ZRVgetnumindconstrs(e.env, e.lp), 1);
        EXPECT_EQ(ZRVEgetnumlazyconstraints(e.env, e.lp), 1);
        EXPECT_EQ(ZRVEgetnumusercuts(e.env, e.lp), 1);
        ZRVCUTCALLBACKFUNC *cb = nullptr;
        void *h = nullptr;
        ZRVgetlazyconstraintcallbackfunc(e.env, &cb, &h);
        EXPECT_EQ(cb, no_cuts);
        char buf[600] = "";
        ZRVgetstrparam(e.env, ZRV_PARAM_INTSOLFILEPREFIX, buf);
        EXPECT_STREQ(buf, "inc");
        int mode_now = -1;
        ZRVgetintparam(e.env, ZRV_PARAM_FEASOPTMODE, &mode_now);
        EXPECT_EQ(mode_now, mode);
        double cutup = 0;
        ZRVgetdblparam(e.env, ZRV_PARAM_CUTUP, &cutup);
        EXPECT_EQ(cutup, 1e75);
        int cap = 0;
        ZRVgetintparam(e.env, ZRV_PARAM_SOLNPOOLCAPACITY, &cap);
        EXPECT_EQ(cap, 2100000000);
        char name[8] = "";
        char *nm[1];
        int surplus = 0;
        ZRVgetcolname(e.env, e.lp, nm, name, sizeof name, &surplus, 2, 2);
        EXPECT_STREQ(nm[0], "c");
        // The grouped form ends its warnings with a full stop.
        for (const char *text : {"Lazy constraints freed during feasopt", "User cuts freed during feasopt",
                                 "cut callbacks freed during feasopt"}) {
          const size_t at = warnings.find(text);
          ASSERT_NE(at, std::string::npos) << text;
          EXPECT_EQ(warnings.substr(at + std::strlen(text), grouped ? 2 : 1), grouped ? ".\n" : "\n") << text;
        }
      }
}

}  // namespace

namespace {

// A failed allocation anywhere in a run leaves the model as it was.
TEST(Feasopt, FailedAllocationsLeaveTheModel) {
  struct Case {
    const char *what;
    int mode;
    bool integer;
  } cases[] = {{"LP, two phases", 1, false}, {"MILP, one phase", 0, true}, {"LP, counting", 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Env e;
    e.cols({0, 0}, {1, 4}, {1, -1}, c.integer ? "IC" : nullptr);
    e.row({0, 1}, {2, 1}, 'E', 9);
    e.row({0}, {1}, 'G', 3);
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, c.mode);
    const Shape before = shape(e.env, e.lp);
    double rp[] = {1, 1}, bp[] = {1, 1};
    const int64_t total = allocations_made([&] { ZRVfeasopt(e.env, e.lp, rp, nullptr, bp, bp); });
    ASSERT_GT(total, 0);
    const int64_t step = std::max<int64_t>(1, total / 400);
    for (int64_t k = 1; k <= total; k += step) {
      SCOPED_TRACE(k);
      int rc;
      {
        FailAllocation f(k);
        rc = ZRVfeasopt(e.env, e.lp, rp, nullptr, bp, bp);
      }
      (void)rc;
      ASSERT_TRUE(shape(e.env, e.lp) == before);
    }
  }
}

// The phase-1 MIP stopped by the node limit (no presolve, cuts or
// heuristics, so the root cannot close the bound): with a first MIP start
// setting every column it becomes the relaxed start, the run ends with 126
// and that point installed; a start setting half the columns gives no start,
// no point, and the solve's own status.
TEST(Feasopt, NodeLimitInPhaseOne) {
  for (int set : {6, 3}) {
    SCOPED_TRACE(set);
    Env e;
    e.cols(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0), {}, "IIIIII");
    e.row({0, 1, 2, 3, 4, 5}, {2, 2, 2, 2, 2, 2}, 'E', 7);
    std::vector<int> ind = {0, 1, 2, 3, 4, 5};
    std::vector<double> val = {1, 1, 1, 0, 0, 0};
    int zero = 0, level = 0;
    ASSERT_EQ(ZRVaddmipstarts(e.env, e.lp, 1, set, &zero, ind.data(), val.data(), &level, nullptr), 0);
    ZRVsetlongparam(e.env, ZRV_PARAM_NODELIM, 0);
    ZRVsetintparam(e.env, ZRV_PARAM_CUTPASS, -1);
    ZRVsetintparam(e.env, ZRV_PARAM_HEURFREQ, -1);
    ZRVsetintparam(e.env, ZRV_PARAM_PREIND, 0);
    const Shape before = shape(e.env, e.lp);
    double rp[] = {1};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
    if (set == 6) {
      EXPECT_EQ(ZRVgetstat(e.env, e.lp), 126);
      const std::vector<double> x = e.x();
      EXPECT_NEAR(measure(e.env, e.lp, x, {}, {}, {}), e.objval(), 1e-6);
      EXPECT_EQ(ZRVgetnummipstarts(e.env, e.lp), 1);
      // The counters are those of the phase-1 solve (its root LP iterated).
      EXPECT_GT(ZRVgetmipitcnt(e.env, e.lp), 0);
    } else {
      EXPECT_NE(ZRVgetstat(e.env, e.lp), 126);
      double v = 0;
      EXPECT_NE(ZRVgetobjval(e.env, e.lp, &v), 0);
      // The host's own start is still there.
      EXPECT_EQ(ZRVgetnummipstarts(e.env, e.lp), 1);
    }
  }
}

// The extended form refuses a fixed-type model; the plain form relaxes the
// model it stands for.
TEST(Feasopt, FixedTypeModel) {
  Env e;
  e.cols({0, 0}, {10, 10}, {1, 1}, "IC");
  e.row({0, 1}, {1, 1}, 'G', 1);
  ASSERT_EQ(ZRVmipopt(e.env, e.lp), 0);
  ASSERT_EQ(ZRVchgprobtype(e.env, e.lp, 3), 0);
  double rp[] = {1};
  EXPECT_EQ(ZRVEfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr, nullptr), 1023);
  EXPECT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetprobtype(e.env, e.lp), 3);
}

}  // namespace

namespace {

// The linear part of indicator constraint 0.
std::vector<double> indicator_part(ZRVENVptr env, ZRVLPptr lp, std::vector<int> *cols) {
  int b = -1, comp = -1, nz = 0, surplus = 0;
  double rhs = 0;
  char sense = 0;
  cols->assign(8, -1);
  std::vector<double> val(8, 0.0);
  EXPECT_EQ(ZRVgetindconstr(env, lp, &b, &comp, &nz, &rhs, &sense, cols->data(), val.data(), 8, &surplus, 0), 0);
  cols->resize(nz);
  val.resize(nz);
  val.push_back(rhs);
  return val;
}

// Indicator and quadratic members take a column in their linear part, which
// goes again with the restore.
TEST(Feasopt, IndicatorAndQuadraticMembers) {
  {
    // b = 1 forces x <= 1, b fixed at 1, x >= 3: only the indicator can move.
    Env e;
    e.cols({1, 0}, {1, 10}, {0, 0}, "BC");
    e.row({1}, {1}, 'G', 3);
    int xi[] = {1};
    double one[] = {1};
    ASSERT_EQ(ZRVaddindconstr(e.env, e.lp, 0, 0, 1, 1, 'L', xi, one, nullptr), 0);
    std::vector<int> cols_before, cols_after;
    const std::vector<double> part = indicator_part(e.env, e.lp, &cols_before);
    int beg[] = {0}, ind[] = {0};
    char type[] = {6};
    double gp[] = {1};
    ASSERT_EQ(ZRVfeasoptext(e.env, e.lp, 1, 1, gp, beg, ind, type), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), kMipSumFeasible);
    EXPECT_NEAR(e.objval(), 2, 1e-6);
    EXPECT_NEAR(e.x()[1], 3, 1e-6);
    EXPECT_EQ(indicator_part(e.env, e.lp, &cols_after), part);
    EXPECT_EQ(cols_after, cols_before);
  }
  {
    // x^2 <= 1 and x >= 3: the quadratic constraint relaxed by 8. The
    // quadratic optimizer may not take this model: then the model is back.
    Env e;
    e.cols({0}, {10});
    e.row({0}, {1}, 'G', 3);
    int q = 0;
    double qv = 1;
    ASSERT_EQ(ZRVaddqconstr(e.env, e.lp, 0, 1, 1, 'L', nullptr, nullptr, &q, &q, &qv, nullptr), 0);
    const Shape before = shape(e.env, e.lp);
    double qp[] = {1};
    const int rc = ZRVEfeasopt(e.env, e.lp, nullptr, nullptr, nullptr, nullptr, qp);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
    int lin = -1, quad = 0, ls = 0, qs = 0;
    double rhs = 0;
    char sense = 0;
    ZRVgetqconstr(e.env, e.lp, &lin, &quad, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs,
                  0);
    EXPECT_EQ(lin, 0);
    EXPECT_EQ(ZRVgetnumqconstrs(e.env, e.lp), 1);
    if (rc == 0 && ZRVgetstat(e.env, e.lp) == kSumFeasible) {
      EXPECT_NEAR(e.objval(), 8, 1e-4);
      EXPECT_NEAR(e.x()[0], 3, 1e-4);
    }
  }
}

}  // namespace

namespace {

// x semi-continuous in {0} or [2, 5] with 1 <= x <= 1.5: relaxing its lower
// bound by 0.5 (x = 1.5) is the least change; the bound comes back as 2.
TEST(Feasopt, SemiContinuousLowerBound) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Env e;
    e.cols({2}, {5}, {1}, "S");
    e.row({0}, {1}, 'G', 1);
    e.row({0}, {1}, 'L', 1.5);
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, mode);
    const Shape before = shape(e.env, e.lp);
    double lo[] = {1};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, nullptr, nullptr, lo, nullptr), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), mode == 0 ? kMipSumFeasible : kMipSumOptimal);
    const std::vector<double> x = e.x();
    // Phase 2 may spend the measure's slack of twice the feasibility
    // tolerance.
    EXPECT_NEAR(x[0], 1.5, 1e-5);
    EXPECT_NEAR(e.objval(), mode == 0 ? 0.5 : 1.5, 1e-5);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
    EXPECT_EQ(ZRVgetnumindconstrs(e.env, e.lp), 0);
    double lb = 0;
    ZRVgetlb(e.env, e.lp, &lb, 0, 0);
    EXPECT_EQ(lb, 2);
  }
}

}  // namespace

namespace {

// Many bound members on a model with many more rows than columns: the
// grouped sizing counts the model's rows too (the relaxed problem's map must
// hold every row it gets).
TEST(Feasopt, ManyBoundMembersOnManyRows) {
  constexpr int n = 40, m = 400;
  Env e;
  e.cols(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
  for (int i = 0; i < m; ++i) e.row({i % n}, {1}, 'G', i < n ? 2.0 : -1.0);
  const Shape before = shape(e.env, e.lp);
  // Group g: the upper and lower bound of column g.
  std::vector<int> beg(n), ind(2 * n);
  std::vector<char> type(2 * n);
  std::vector<double> pref(n, 1.0);
  for (int g = 0; g < n; ++g) {
    beg[g] = 2 * g;
    ind[2 * g] = ind[2 * g + 1] = g;
    type[2 * g] = 2;
    type[2 * g + 1] = 1;
  }
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, mode);
    ASSERT_EQ(ZRVfeasoptext(e.env, e.lp, n, 2 * n, pref.data(), beg.data(), ind.data(), type.data()), 0);
    EXPECT_NEAR(e.objval(), n, 1e-6);  // each column 1 above its bound, each group relaxed
    const std::vector<double> x = e.x();
    for (int j = 0; j < n; ++j) EXPECT_GE(x[j], 2 - 1e-6);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
  }
}

}  // namespace

namespace {

// The installed point of an LP: a solution of the relaxation method, not
// primal feasible, with a basis carried over: x in [2, 5] held at x <= 1 is
// relaxed through its lower bound, whose basic relaxation column makes x
// basic. Optimizing afterwards still finds the model infeasible.
TEST(Feasopt, InstalledLpSolutionAndBasis) {
  Env e;
  e.cols({2}, {5}, {1});
  e.row({0}, {1}, 'L', 1);
  double lo[] = {1};
  ASSERT_EQ(ZRVfeasopt(e.env, e.lp, nullptr, nullptr, lo, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kSumFeasible);
  EXPECT_NEAR(e.x()[0], 1, 1e-9);
  int method = -1, type = -1, pfeas = -1, dfeas = -1;
  ASSERT_EQ(ZRVsolninfo(e.env, e.lp, &method, &type, &pfeas, &dfeas), 0);
  EXPECT_EQ(method, 11);
  EXPECT_EQ(pfeas, 0);
  int cstat = -1, rstat = -1;
  ASSERT_EQ(ZRVgetbase(e.env, e.lp, &cstat, &rstat), 0);
  EXPECT_EQ(cstat, 1);
  EXPECT_NE(rstat, 1);
  ASSERT_EQ(ZRVlpopt(e.env, e.lp), 0);
  EXPECT_EQ(ZRVgetstat(e.env, e.lp), kInfeasible);
}

}  // namespace

namespace {

// A QP, 0.5 (2 x^2 + 4 y^2) over x in [0, 1], y in [0, 4] with x + y >= 6:
// the modes relax the row (by 1 at least, y = 4 and x = 1) and give the
// quadratic objective back with the type.
TEST(Feasopt, QuadraticObjectiveComesBack) {
  struct Case {
    int mode, stat;
    double obj;
  } cases[] = {
      {0, kSumFeasible, 1},   // the row short by 1
      {1, kSumOptimal, 33},   // own objective at x = 1, y = 4: 1 + 32
      {4, 18, 0.5},           // half the square of 1
      {5, 19, 33},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    Env e;
    e.cols({0, 0}, {1, 4});
    e.row({0, 1}, {1, 1}, 'G', 6);
    int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 1};
    double val[] = {2, 4};
    ASSERT_EQ(ZRVcopyquad(e.env, e.lp, beg, cnt, ind, val), 0);
    ASSERT_EQ(ZRVgetprobtype(e.env, e.lp), 5);
    ZRVsetintparam(e.env, ZRV_PARAM_FEASOPTMODE, c.mode);
    const Shape before = shape(e.env, e.lp);
    double rp[] = {1};
    ASSERT_EQ(ZRVfeasopt(e.env, e.lp, rp, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVgetstat(e.env, e.lp), c.stat);
    EXPECT_NEAR(e.objval(), c.obj, 1e-5);
    EXPECT_TRUE(shape(e.env, e.lp) == before);
    EXPECT_EQ(ZRVgetprobtype(e.env, e.lp), 5);
    EXPECT_EQ(ZRVgetnumqpnz(e.env, e.lp), 2);
    double q00 = 0, q11 = 0;
    ZRVgetqpcoef(e.env, e.lp, 0, 0, &q00);
    ZRVgetqpcoef(e.env, e.lp, 1, 1, &q11);
    EXPECT_EQ(q00, 2);
    EXPECT_EQ(q11, 4);
  }
}

}  // namespace
