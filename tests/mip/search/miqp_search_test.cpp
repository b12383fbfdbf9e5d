// Models with a quadratic objective and integer columns through ZRVmipopt,
// against an oracle that enumerates the integer points: a pure integer point
// is valued directly on the model's data, a point with continuous columns
// by the QP that fixes its integer columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

struct Row {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};

// A small model held densely, loaded through the exported interface.
struct Model {
  std::string name;
  int sense = 1;  // 1 minimise, -1 maximise
  std::vector<double> obj, lb, ub;
  std::vector<char> ctype;
  std::vector<Row> rows;
  std::vector<std::vector<double>> q;  // symmetric, objective c'x + 1/2 x'Qx
  double offset = 0;
  int n() const { return static_cast<int>(obj.size()); }
};

int load_model(ZRVENVptr env, ZRVLPptr lp, Model m, bool with_types) {
  const int n = m.n();
  int st = ZRVnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), with_types ? m.ctype.data() : nullptr,
                      nullptr);
  if (st) return st;
  for (Row &r : m.rows) {
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, v] : r.terms) ind.push_back(j), val.push_back(v);
    int beg = 0;
    if ((st = ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr)))
      return st;
  }
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int i = 0; i < n; ++i)
      if (m.q[i][j] != 0) ind.push_back(i), val.push_back(m.q[i][j]);
    cnt.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  ind.push_back(0);
  val.push_back(0);
  // A diagonal Q goes in by its separable form.
  bool diagonal = true;
  std::vector<double> diag(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i == j) diag[i] = m.q[i][i];
      else diagonal = diagonal && m.q[i][j] == 0;
  if (diagonal) st = ZRVcopyqpsep(env, lp, diag.data());
  else st = ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
  if (st) return st;
  if (m.offset != 0 && (st = ZRVchgobjoffset(env, lp, m.offset))) return st;
  return ZRVchgobjsen(env, lp, m.sense);
}

double value_at(const Model &m, const std::vector<double> &x) {
  double v = m.offset;
  for (int j = 0; j < m.n(); ++j) {
    v += m.obj[j] * x[j];
    for (int i = 0; i < m.n(); ++i) v += 0.5 * m.q[i][j] * x[i] * x[j];
  }
  return v;
}

bool rows_hold(const Model &m, const std::vector<double> &x, double tol) {
  for (const Row &r : m.rows) {
    double a = 0;
    for (auto [j, v] : r.terms) a += v * x[j];
    if ((r.sense == 'L' && a > r.rhs + tol) || (r.sense == 'G' && a < r.rhs - tol) ||
        (r.sense == 'E' && std::fabs(a - r.rhs) > tol))
      return false;
  }
  return true;
}

// The best value over all integer points (1e75 times the sense when none is
// feasible): pure integer points directly, others by the QP of the point.
double enumerate(ZRVENVptr env, const Model &m) {
  std::vector<int> ints;
  for (int j = 0; j < m.n(); ++j)
    if (m.ctype[j] != 'C') ints.push_back(j);
  const bool pure = static_cast<int>(ints.size()) == m.n();
  double best = 1e75 * m.sense;
  std::vector<double> x(m.n());
  std::function<void(size_t)> walk = [&](size_t k) {
    if (k < ints.size()) {
      const int j = ints[k];
      for (double v = std::ceil(m.lb[j]); v <= m.ub[j]; v += 1) x[j] = v, walk(k + 1);
      return;
    }
    double v = 0;
    if (pure) {
      if (!rows_hold(m, x, 1e-9)) return;
      v = value_at(m, x);
    } else {
      Model fixed = m;
      for (int j : ints) fixed.lb[j] = fixed.ub[j] = x[j];
      int st = 0;
      ZRVLPptr qp = ZRVcreateprob(env, &st, "point");
      ASSERT_EQ(load_model(env, qp, fixed, false), 0);
      ASSERT_EQ(ZRVqpopt(env, qp), 0);
      const int stat = ZRVgetstat(env, qp);
      if (stat == ZRV_STAT_OPTIMAL) {
        ASSERT_EQ(ZRVgetobjval(env, qp, &v), 0);
      }
      ZRVfreeprob(env, &qp);
      if (stat != ZRV_STAT_OPTIMAL) return;
    }
    if (v * m.sense < best * m.sense) best = v;
  };
  walk(0);
  return best;
}

// Cardinality-limited mean-variance portfolio: weights w in [0, 1] summing
// to 1, w_j <= z_j with at most k assets held, a return floor; minimise the
// variance w'Sw (Q = 2S), or with sense -1 maximise return minus risk.
Model portfolio(int assets, int k, int sense, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Model m;
  m.name = sense > 0 ? "portfolio-min" : "portfolio-max";
  m.sense = sense;
  const int n = 2 * assets;
  std::vector<std::vector<double>> f(assets, std::vector<double>(3));
  for (auto &r : f)
    for (double &v : r) v = u(rng) - 0.3;
  m.q.assign(n, std::vector<double>(n, 0.0));
  std::vector<double> ret(assets);
  for (int i = 0; i < assets; ++i) {
    ret[i] = 0.02 + 0.1 * u(rng);
    for (int j = 0; j < assets; ++j) {
      double s = i == j ? 0.05 : 0.0;
      for (int t = 0; t < 3; ++t) s += f[i][t] * f[j][t];
      m.q[i][j] = 2 * s * (sense > 0 ? 1 : -1);
    }
  }
  for (int j = 0; j < assets; ++j) {
    m.obj.push_back(sense > 0 ? 0.0 : ret[j]), m.lb.push_back(0), m.ub.push_back(1), m.ctype.push_back('C');
  }
  for (int j = 0; j < assets; ++j) m.obj.push_back(0), m.lb.push_back(0), m.ub.push_back(1), m.ctype.push_back('B');
  Row budget{{}, 'E', 1}, card{{}, 'L', double(k)}, floor{{}, 'G', 0.06};
  for (int j = 0; j < assets; ++j) {
    budget.terms.push_back({j, 1.0});
    card.terms.push_back({assets + j, 1.0});
    floor.terms.push_back({j, ret[j]});
    m.rows.push_back(Row{{{j, 1.0}, {assets + j, -1.0}}, 'L', 0});
  }
  m.rows.push_back(budget);
  m.rows.push_back(card);
  if (sense > 0) m.rows.push_back(floor);
  return m;
}

// Convex integer least squares: minimise |Ax - b|^2 over integers in
// [-3, 3]^n, written as x'(A'A)x - 2b'Ax + b'b.
// With rows < n the matrix A'A is singular: a convex objective that is
// only semidefinite.
Model least_squares(int n, unsigned seed, int rows = -1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  if (rows < 0) rows = n + 2;
  std::vector<std::vector<double>> a(rows, std::vector<double>(n));
  std::vector<double> b(rows);
  for (int i = 0; i < rows; ++i) {
    for (double &v : a[i]) v = u(rng);
    b[i] = 2.5 * u(rng);
  }
  Model m;
  m.name = "least-squares";
  m.q.assign(n, std::vector<double>(n, 0.0));
  m.obj.assign(n, 0.0);
  for (int i = 0; i < rows; ++i) {
    m.offset += b[i] * b[i];
    for (int j = 0; j < n; ++j) {
      m.obj[j] -= 2 * b[i] * a[i][j];
      for (int k = 0; k < n; ++k) m.q[j][k] += 2 * a[i][j] * a[i][k];
    }
  }
  m.lb.assign(n, -3);
  m.ub.assign(n, 3);
  m.ctype.assign(n, 'I');
  return m;
}

class MiqpSearchTest : public MipTest {
 protected:
  // A binary QP of n columns with an indefinite Q, its sense and seed.
  struct BinaryCase {
    int n, sense;
    unsigned seed;
  };
  void expect_binary_indefinite_optima(const std::vector<BinaryCase> &cases);
  void expect_enumerated_optima(const std::vector<Model> &models);
};

// Models large enough that the branch and cut branches (ten assets, six
// integer columns over [-3, 3]), of one seed.
void add_branching_models(std::vector<Model> *models, unsigned s) {
  models->push_back(portfolio(10, 4, 1, s));
  models->push_back(portfolio(10, 3, -1, s + 10));
  models->push_back(least_squares(6, s + 20));
}

TEST_F(MiqpSearchTest, ConvexModelsMatchEnumeration) {
  // A diagonal Q too (separable storage), with a row coupling the columns.
  Model diagonal = least_squares(4, 18);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (i != j) diagonal.q[i][j] = 0;
  diagonal.rows.push_back(Row{{{0, 1.0}, {1, 2.0}, {2, -1.0}, {3, 1.0}}, 'L', 1.5});
  std::vector<Model> models = {portfolio(6, 3, 1, 11), portfolio(6, 2, -1, 12), least_squares(4, 13),
                               least_squares(3, 14), least_squares(5, 15, 2), diagonal};
  add_branching_models(&models, 101);
  expect_enumerated_optima(models);
}

// The branching models of two more seeds (optimized builds only: their
// enumerations and searches take long under the sanitizers).
TEST_F(MiqpSearchTest, LargerConvexModelsMatchEnumeration) {
  std::vector<Model> models;
  for (unsigned s : {102u, 103u}) add_branching_models(&models, s);
  expect_enumerated_optima(models);
}

// Each model solved to the optimum of its enumeration, at a point that holds
// on the model's data.
void MiqpSearchTest::expect_enumerated_optima(const std::vector<Model> &models) {
  for (const Model &m : models) {
    SCOPED_TRACE(m.name);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "miqp");
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    ASSERT_EQ(ZRVgetprobtype(env, lp), PROBTYPE_MIQP);
    const double expect = enumerate(env, m);
    ASSERT_LT(std::fabs(expect), 1e70);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0, bound = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    EXPECT_NEAR(obj, expect, 1e-6 * std::max(1.0, std::fabs(expect)));
    EXPECT_LE((obj - bound) * m.sense, 1e-6 * std::max(1.0, std::fabs(expect)));
    // The reported point holds on the model's data and gives its value.
    std::vector<double> x(m.n());
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
    EXPECT_TRUE(rows_hold(m, x, 1e-6));
    for (int j = 0; j < m.n(); ++j) {
      EXPECT_GE(x[j], m.lb[j] - 1e-9);
      EXPECT_LE(x[j], m.ub[j] + 1e-9);
      if (m.ctype[j] != 'C') {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
      }
    }
    EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
  }
}

// The branch and cut over node QPs under the settings that change its
// course (threads, presolve, heuristics off): the optimum of the enumeration
// each time, minimising and maximising.
TEST_F(MiqpSearchTest, ConvexModelsUnderSearchSettings) {
  struct Setting {
    const char *name;
    int param, value;
  } settings[] = {{"4 threads", ZRV_PARAM_THREADS, 4},
                  {"no presolve", ZRV_PARAM_PREIND, 0},
                  {"no heuristics", ZRV_PARAM_HEURFREQ, -1}};
  const Model models[] = {portfolio(6, 3, -1, 12), least_squares(4, 13)};
  for (const Setting &set : settings) {
    for (const Model &m : models) {
      SCOPED_TRACE(std::string(set.name) + " " + m.name);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "setting");
      ASSERT_EQ(load_model(env, lp, m, true), 0);
      int kept = 0;
      ASSERT_EQ(ZRVgetintparam(env, set.param, &kept), 0);
      ASSERT_EQ(ZRVsetintparam(env, set.param, set.value), 0);
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
      st = ZRVmipopt(env, lp);
      ASSERT_EQ(ZRVsetintparam(env, set.param, kept), 0);
      ASSERT_EQ(st, 0) << errors;
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      const double expect = enumerate(env, m);
      EXPECT_NEAR(obj, expect, 1e-6 * std::max(1.0, std::fabs(expect)));
      std::vector<double> x(m.n());
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
      EXPECT_TRUE(rows_hold(m, x, 1e-6));
      EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
    }
  }
}

// The deterministic parallel branch and cut: one and four threads search
// the same tree, so nodes and optimum agree.
TEST_F(MiqpSearchTest, DeterministicThreadsGiveTheSameNodes) {
  const Model models[] = {least_squares(6, 121), portfolio(10, 3, -1, 111)};
  for (const Model &m : models) {
    SCOPED_TRACE(m.name);
    long long nodes[2] = {-1, -1};
    double objs[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "threads");
      ASSERT_EQ(load_model(env, lp, m, true), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, k == 0 ? 1 : 4), 0);
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
      st = ZRVmipopt(env, lp);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
      ASSERT_EQ(st, 0) << errors;
      nodes[k] = ZRVgetnodecnt(env, lp);
      ASSERT_EQ(ZRVgetobjval(env, lp, &objs[k]), 0);
    }
    // Both models branch (a tree of one node would agree trivially).
    EXPECT_GT(nodes[0], 0);
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_NEAR(objs[0], enumerate(env, m), 1e-6 * std::max(1.0, std::fabs(objs[0])));
    EXPECT_NEAR(objs[1], objs[0], 1e-9 * std::max(1.0, std::fabs(objs[0])));
  }
}

// Special ordered sets beside a convex objective: the branch and cut reads
// them. Over the integer least squares with every column in one set, the
// oracle enumerates the integer points the set allows (type 1: at most one
// column non-zero; type 2: at most two, and adjacent).
TEST_F(MiqpSearchTest, ConvexModelsWithOrderedSets) {
  for (char type : {'1', '2'}) {
    SCOPED_TRACE(type);
    const Model m = least_squares(4, 16);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "sos");
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    int beg = 0, ind[] = {0, 1, 2, 3};
    double wt[] = {1, 2, 3, 4};
    char types[] = {type};
    ASSERT_EQ(ZRVaddsos(env, lp, 1, 4, types, &beg, ind, wt, nullptr), 0);
    double best = 1e75;
    std::vector<double> x(4);
    for (int code = 0; code < 7 * 7 * 7 * 7; ++code) {
      int first = -1, last = -1, count = 0;
      for (int j = 0, c = code; j < 4; ++j, c /= 7) {
        x[j] = c % 7 - 3;
        if (x[j] != 0) last = j, first = first < 0 ? j : first, ++count;
      }
      const bool allowed = type == '1' ? count <= 1 : count == 0 || last - first <= 1;
      if (allowed && rows_hold(m, x, 1e-9)) best = std::min(best, value_at(m, x));
    }
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-6 * std::max(1.0, std::fabs(best)));
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 3), 0);
    int count = 0;
    for (double v : x) count += std::fabs(v) > 1e-6;
    EXPECT_LE(count, type == '1' ? 1 : 2);
    EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
  }
}

// Indicator constraints beside a quadratic objective are not searched yet:
// the run is refused rather than solved without them (the portfolio with
// its links w_j <= z_j given as indicators z_j = 0 -> w_j <= 0).
TEST_F(MiqpSearchTest, IndicatorsBesideAQuadraticObjectiveAreRefused) {
  const int assets = 6;
  Model m = portfolio(assets, 3, 1, 17);
  m.rows.erase(m.rows.begin(), m.rows.begin() + assets);
  ASSERT_EQ(load_model(env, lp, m, true), 0);
  for (int j = 0; j < assets; ++j) {
    int col = j;
    double one = 1.0;
    ASSERT_EQ(ZRVaddindconstr(env, lp, assets + j, 1, 1, 0.0, 'L', &col, &one, nullptr), 0);
  }
  EXPECT_EQ(ZRVmipopt(env, lp), ZRVERR_UNSUPPORTED);
  double obj = 0;
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), ZRVERR_NO_SOLUTION);
}

// A control callback on the branch and cut of a convex MIQP: the incumbent
// callback sees every candidate with its objective, none better than the
// optimum, and the run still ends at the optimum of the enumeration.
struct SeenValues {
  std::vector<double> values;
};
int record_incumbent(ZRVENVptr, void *, int, void *handle, double objval, double *, int *, int *) {
  static_cast<SeenValues *>(handle)->values.push_back(objval);
  return 0;
}

TEST_F(MiqpSearchTest, IncumbentCallbackOnTheBranchAndCut) {
  const Model m = least_squares(6, 122);
  ASSERT_EQ(load_model(env, lp, m, true), 0);
  SeenValues seen;
  ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, record_incumbent, &seen), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
  const int st = ZRVmipopt(env, lp);
  ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, nullptr, nullptr), 0);
  ASSERT_EQ(st, 0) << errors;
  const double expect = enumerate(env, m);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, expect, 1e-6 * std::max(1.0, std::fabs(expect)));
  ASSERT_FALSE(seen.values.empty());
  for (double v : seen.values) EXPECT_GE(v, expect - 1e-6 * std::max(1.0, std::fabs(expect)));
}

// Statuses other than an optimum: an infeasible model, a node limit with
// and without a solution, a time limit of 0, a solution limit, an objective
// that is not convex.
TEST_F(MiqpSearchTest, StatusesOfInfeasibleLimitedAndNonconvexRuns) {
  // x0 + x1 = 1.5 over integers has no point.
  Model none = least_squares(2, 3);
  none.rows.push_back(Row{{{0, 1.0}, {1, 1.0}}, 'E', 1.5});
  ASSERT_EQ(load_model(env, lp, none, true), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_INFEASIBLE);
  double obj = 0;
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), ZRVERR_NO_SOLUTION);

  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "limited");
  ASSERT_EQ(load_model(env, lp, portfolio(6, 3, 1, 11), true), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  // The root may close the model; otherwise the search stops at its node.
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == ZRV_MIP_NODE_LIMIT || stat == ZRV_MIP_NODE_LIMIT_NO_SOLUTION || stat == ZRV_MIP_OPTIMAL ||
              stat == ZRV_MIP_OPTIMAL_TOLERANCE)
      << stat;
  EXPECT_LE(ZRVgetnodecnt(env, lp), 1);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 9223372036800000000LL), 0);
  // Run again without the limit and without a gap: the optimum of the
  // enumeration.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, enumerate(env, portfolio(6, 3, 1, 11)), 1e-6);

  // A time limit of 0 ends the run before its first node.
  ZRVfreeprob(env, &lp);
  lp = ZRVcreateprob(env, &st, "no time");
  ASSERT_EQ(load_model(env, lp, portfolio(6, 3, 1, 11), true), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_TIME_LIMIT_NO_SOLUTION);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);

  // Deterministic limits met anywhere in the run (the factorization of Q,
  // the root QP, a node): always a MIP status, never a QP's stop status.
  for (double ticks : {1e-4, 1e-3, 1e-2, 1e-1, 1.0}) {
    SCOPED_TRACE(ticks);
    ZRVfreeprob(env, &lp);
    lp = ZRVcreateprob(env, &st, "few ticks");
    ASSERT_EQ(load_model(env, lp, portfolio(10, 3, 1, 19), true), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, ticks), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int limited = ZRVgetstat(env, lp);
    EXPECT_TRUE(limited == ZRV_MIP_DETTIME_LIMIT || limited == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION ||
                limited == ZRV_MIP_OPTIMAL || limited == ZRV_MIP_OPTIMAL_TOLERANCE)
        << limited;
  }
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);

  // The first incumbent ends a run limited to one solution; the point holds
  // on the model.
  ZRVfreeprob(env, &lp);
  lp = ZRVcreateprob(env, &st, "one solution");
  const Model squares = least_squares(4, 13);
  ASSERT_EQ(load_model(env, lp, squares, true), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_SOLUTION_LIMIT);
  std::vector<double> x(squares.n());
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, squares.n() - 1), 0);
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(value_at(squares, x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
  EXPECT_GE(obj, enumerate(env, squares) - 1e-6);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 9223372036800000000LL), 0);

  // -(x0 - x1)^2 is concave: the optimizer refuses it for the default target.
  ZRVfreeprob(env, &lp);
  lp = ZRVcreateprob(env, &st, "concave");
  Model concave = least_squares(2, 5);
  concave.q = {{-2, 2}, {2, -2}};
  ASSERT_EQ(load_model(env, lp, concave, true), 0);
  EXPECT_EQ(std::abs(ZRVmipopt(env, lp)), ZRVERR_NONCONVEX);
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), ZRVERR_NO_SOLUTION);
}

Model binary_qp(int n, int sense, unsigned seed);

// A MIP start naming the integer columns of the optimum only: the QP that
// fixes them (the quadratic objective restricted to the other columns)
// gives the continuous part, so a run stopped before its first node
// already holds the optimum.
TEST_F(MiqpSearchTest, StartFixingTheIntegerColumnsGivesTheIncumbent) {
  // Also at the global target, for a binary QP whose binary part is made
  // convex: the start reaches the branch and cut of that form.
  const struct {
    Model m;
    int target, first;  // the first integer column
  } cases[] = {{portfolio(6, 3, 1, 11), 0, 6}, {binary_qp(12, 1, 81), 3, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    const Model &m = c.m;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, c.target), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "solved");
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double best = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
    EXPECT_NEAR(best, enumerate(env, m), 1e-6);
    std::vector<double> x(m.n());
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);

    ZRVfreeprob(env, &lp);
    lp = ZRVcreateprob(env, &st, "started");
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = c.first; j < m.n(); ++j) ind.push_back(j), val.push_back(std::round(x[j]));
    int beg = 0;
    int effort = 0;
    ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, static_cast<int>(ind.size()), &beg, ind.data(), val.data(), &effort,
                              nullptr),
              0);
    // Neither cuts nor heuristics find the point in its place.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_NODE_LIMIT || stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-7);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 9223372036800000000LL), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, 0), 0);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

// The settings the search changes for its node problems, as the user left
// them.
struct Settings {
  int preind, qpmethod, lpmethod, advind, target, simdisplay;
  bool operator==(const Settings &) const = default;
};
Settings settings_of(ZRVENVptr env) {
  Settings v{};
  ZRVgetintparam(env, ZRV_PARAM_PREIND, &v.preind);
  ZRVgetintparam(env, ZRV_PARAM_QPMETHOD, &v.qpmethod);
  ZRVgetintparam(env, ZRV_PARAM_LPMETHOD, &v.lpmethod);
  ZRVgetintparam(env, ZRV_PARAM_ADVIND, &v.advind);
  ZRVgetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, &v.target);
  ZRVgetintparam(env, ZRV_PARAM_SIMDISPLAY, &v.simdisplay);
  return v;
}

// min -x y + zcost z (max x y + zcost z for sense -1), x + y - 3z <= 1,
// x, y in [0, 3], z binary: continuous columns in a nonconvex product
// beside a binary one (hand-solved below).
Model bilinear_switch(int sense, double zcost) {
  Model m;
  m.sense = sense;
  m.obj = {0, 0, zcost}, m.lb = {0, 0, 0}, m.ub = {3, 3, 1}, m.ctype = {'C', 'C', 'B'};
  m.q = {{0, -sense * 1.0, 0}, {-sense * 1.0, 0, 0}, {0, 0, 0}};
  m.rows = {{{{0, 1}, {1, 1}, {2, -3}}, 'L', 1}};
  return m;
}

// Allocations failing one at a time through a run (a sample of them):
// every run ends with a status, never a wrong answer, the settings stay as
// found, and the next run answers the optimum. Runs: the branch and cut of
// a convex portfolio, and at the global target that of a binary QP made
// convex in its binary part.
TEST_F(MiqpSearchTest, FailedAllocationsEndTheRunCleanly) {
  // The third model runs in the branch and cut over linearised products
  // (its optimum -2 by hand, below).
  const struct {
    Model m;
    int target;
  } cases[] = {{portfolio(4, 2, 1, 41), 0}, {binary_qp(8, -1, 71), 3}, {bilinear_switch(1, 2.0), 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    const Model &m = c.m;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, c.target), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "alloc");
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    const double expect = &c == &cases[2] ? -2.0 : enumerate(env, m);
    const Settings before = settings_of(env);
    const int64_t total = allocations_made([&] { ASSERT_EQ(ZRVmipopt(env, lp), 0); });
    ASSERT_GT(total, 0);
    const int64_t step = std::max<int64_t>(1, total / 80);
    for (int64_t nth = 1; nth <= total; nth += step) {
      SCOPED_TRACE(nth);
      ZRVfreeprob(env, &lp);
      lp = ZRVcreateprob(env, &st, "alloc");
      ASSERT_EQ(load_model(env, lp, m, true), 0);
      {
        FailAllocation f(nth);
        st = ZRVmipopt(env, lp);
      }
      EXPECT_EQ(settings_of(env), before);
      double obj = 0;
      if (st == 0 && ZRVgetstat(env, lp) == ZRV_MIP_OPTIMAL && ZRVgetobjval(env, lp, &obj) == 0)
        EXPECT_NEAR(obj, expect, 1e-6);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, expect, 1e-6);
    }
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

// A binary QP with an indefinite Q of small integers, over n columns.
Model binary_qp(int n, int sense, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(-10, 10);
  Model m;
  m.name = "bqp";
  m.sense = sense;
  m.q.assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) m.q[i][j] = m.q[j][i] = v(rng);
  for (int j = 0; j < n; ++j) m.obj.push_back(v(rng)), m.lb.push_back(0), m.ub.push_back(1), m.ctype.push_back('B');
  // At most n/2 columns at 1, so that the rows take part.
  Row half{{}, 'L', double(n / 2)};
  for (int j = 0; j < n; ++j) half.terms.push_back({j, 1.0});
  m.rows.push_back(half);
  return m;
}

// Indefinite Q over binary columns: refused for the default target, the
// optimum of the enumeration at the global target, minimising and
// maximising.
TEST_F(MiqpSearchTest, BinaryIndefiniteModelsAtTheGlobalTarget) {
  struct Case {
    int n, sense;
    unsigned seed;
  } cases[] = {{10, 1, 21}, {10, -1, 22}, {16, 1, 23}, {16, -1, 24}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.sense);
    const Model m = binary_qp(c.n, c.sense, c.seed);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "bqp");
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
    EXPECT_EQ(std::abs(ZRVmipopt(env, lp)), ZRVERR_NONCONVEX);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, enumerate(env, m), 1e-6);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
  }
}

// The branch and cut takes binary QPs with an indefinite Q at the global
// target (their binary part made convex): minimising and maximising up to
// 20 columns, the optimum of the enumeration with the bound at it on 1 and
// 4 deterministic threads, one tree whenever 4 threads run it again (the
// root's auxiliary threads make the 4-thread root differ from the 1-thread
// one), the settings as the user left them; the ordinary search's node
// line never appears.
void MiqpSearchTest::expect_binary_indefinite_optima(const std::vector<BinaryCase> &cases) {
  std::string log;
  capture_results(&log);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  const Settings before = settings_of(env);
  for (const BinaryCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.sense);
    const Model m = binary_qp(c.n, c.sense, c.seed);
    const double best = enumerate(env, m);
    long long nodes[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "bqp");
      ASSERT_EQ(load_model(env, lp, m, true), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, k == 0 ? 1 : 4), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
      double obj = 0, bound = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      EXPECT_NEAR(obj, best, 1e-6);
      EXPECT_NEAR(bound, best, 1e-6);
      std::vector<double> x(m.n());
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
      EXPECT_TRUE(rows_hold(m, x, 1e-6));
      EXPECT_NEAR(value_at(m, x), obj, 1e-6);
      nodes[k] = ZRVgetnodecnt(env, lp);
    }
    EXPECT_EQ(nodes[1], nodes[2]);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
  EXPECT_EQ(settings_of(env), before);
  EXPECT_EQ(log.find("MIQP search:"), std::string::npos) << log;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

TEST_F(MiqpSearchTest, BinaryIndefiniteModelsThroughTheBranchAndCut) {
  expect_binary_indefinite_optima({{12, 1, 61}, {12, -1, 62}});
}

// The models of 20 binaries, whose enumeration takes long under the
// sanitizers (optimized builds only).
TEST_F(MiqpSearchTest, LargerBinaryIndefiniteModelsThroughTheBranchAndCut) {
  expect_binary_indefinite_optima({{20, 1, 63}, {20, -1, 64}});
}

// Presolve's linearisation of the binary products (ZRV_PARAM_QTOLININD 1,
// and automatic, against 0 keeping them as quadratic terms) changes the
// tree of the branch and cut on binary QPs with an indefinite Q, not its
// optimum: the enumeration's, in both senses.
TEST_F(MiqpSearchTest, LinearisedBinaryProductsReachTheSameOptimum) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    const Model m = binary_qp(14, sense, 70 + sense);
    const double best = enumerate(env, m);
    std::vector<long long> nodes;
    for (int lin : {0, 1, -1}) {
      SCOPED_TRACE(lin);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, lin), 0);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "bqp");
      ASSERT_EQ(load_model(env, lp, m, true), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, best, 1e-6);
      std::vector<double> x(m.n());
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
      EXPECT_TRUE(rows_hold(m, x, 1e-6));
      EXPECT_NEAR(value_at(m, x), obj, 1e-6);
      nodes.push_back(ZRVgetnodecnt(env, lp));
    }
    EXPECT_NE(nodes[0], nodes[1]);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

// Binary columns with indefinite interactions beside a continuous column
// whose row of Q is diagonally dominant (Q_cc = 4 against couplings of 1 and
// -1.5): made convex in the binary part, the objective is convex, and the
// global target reaches the optimum of the enumeration (at each binary
// point the best continuous value is the clipped stationary point
// -(c + sum_j Q_cj z_j) / Q_cc).
TEST_F(MiqpSearchTest, MixedModelConvexOnceItsBinaryPartIs) {
  Model m = binary_qp(6, 1, 51);
  m.obj.push_back(-3), m.lb.push_back(-5), m.ub.push_back(5), m.ctype.push_back('C');
  for (auto &row : m.q) row.push_back(0.0);
  m.q.push_back(std::vector<double>(7, 0.0));
  m.q[6][6] = 4;
  m.q[6][0] = m.q[0][6] = 1;
  m.q[6][3] = m.q[3][6] = -1.5;
  ASSERT_EQ(load_model(env, lp, m, true), 0);
  EXPECT_EQ(std::abs(ZRVmipopt(env, lp)), ZRVERR_NONCONVEX);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  double best = 1e75;
  for (int bits = 0; bits < 64; ++bits) {
    std::vector<double> x(7, 0.0);
    for (int j = 0; j < 6; ++j) x[j] = (bits >> j) & 1;
    if (!rows_hold(m, x, 1e-9)) continue;
    double b = m.obj[6];
    for (int j = 0; j < 6; ++j) b += m.q[6][j] * x[j];
    x[6] = std::clamp(-b / m.q[6][6], m.lb[6], m.ub[6]);
    best = std::min(best, value_at(m, x));
  }
  EXPECT_NEAR(obj, best, 1e-6);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

// A continuous column in a term the binary columns cannot make convex: the
// global target searches the linearised products with branching on the
// binary columns. At each binary point the objective in the continuous
// column is a parabola over its feasible interval, so its best value lies at
// an end or at the stationary point: that enumeration is the oracle, in both
// senses and for several matrices.
TEST_F(MiqpSearchTest, GlobalTargetWithContinuousColumnsInNonconvexTerms) {
  for (unsigned seed : {31u, 32u, 33u})
    for (int sense : {1, -1}) {
      SCOPED_TRACE(testing::Message() << seed << " " << sense);
      Model m = binary_qp(6, sense, seed);
      const int c = 2;
      m.ctype[c] = 'C';
      m.q[c][c] = -sense * 6.0;  // concave in the continuous column for the sense
      double best = sense > 0 ? 1e75 : -1e75;
      for (int bits = 0; bits < 64; ++bits) {
        if ((bits >> c) & 1) continue;
        std::vector<double> x(6, 0.0);
        double used = 0;
        for (int j = 0; j < 6; ++j)
          if (j != c) x[j] = (bits >> j) & 1, used += x[j];
        const double hi = std::min(1.0, 3.0 - used);
        if (hi < 0) continue;
        double b = m.obj[c];
        for (int j = 0; j < 6; ++j)
          if (j != c) b += m.q[c][j] * x[j];
        for (double v : {0.0, hi, std::clamp(-b / m.q[c][c], 0.0, hi)}) {
          x[c] = v;
          const double f = value_at(m, x);
          best = sense > 0 ? std::min(best, f) : std::max(best, f);
        }
      }
      // Without BQP cuts, and with the passes of every node.
      for (int level : {-1, 0, 3}) {
        SCOPED_TRACE(level);
        ZRVfreeprob(env, &lp);
        int st = 0;
        lp = ZRVcreateprob(env, &st, "mixed");
        ASSERT_EQ(load_model(env, lp, m, true), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, level), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
        ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
        st = ZRVmipopt(env, lp);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
        ASSERT_EQ(st, 0) << errors;
        const int stat = ZRVgetstat(env, lp);
        EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
        double obj = 0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, best, 1e-6 * std::max(1.0, std::fabs(best)));
        std::vector<double> x(6);
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 5), 0);
        EXPECT_TRUE(rows_hold(m, x, 1e-6));
        for (int j = 0; j < 6; ++j)
          if (j != c) EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << j;
        EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
      }
    }
}

// Integer columns beside products of continuous ones: the branch and cut
// over linearised products (McCormick cuts at the root, splits of the
// continuous columns where a node point breaks a product). Hand-solved:
// - min -x y + 2z, x + y - 3z <= 1, x, y in [0, 3], z binary: with z = 1
//   the best product on x + y <= 4 is 4 at (2, 2), -2 in all; with z = 0 it
//   is 1/4 at (1/2, 1/2), -1/4: -2 at (2, 2, 1), an interior point.
// - max x y - 1.5z over the same rows: 2.5 against 0.25, at (2, 2, 1).
// - min -x^2 + 3y, x - y <= 0.5, x in [0, 4], y integer in [0, 3]: the best
//   x is y + 0.5, giving -y^2 + 2y - 0.25, least at y = 3: -3.25 at (3.5, 3).
// - max -x^2 - 3y with x - y >= -0.5 ... the same as a maximisation with
//   the signs turned: 3.25 at (3.5, 3).
// - min x y - 4x - 2y, x + y <= 6, x in [0, 5], y integer in [0, 5]: linear
//   in x for each y with slope y - 4, so x = min(5, 6 - y) below y = 4;
//   values -20, -17, -12, -9, -8, -10: -20 at (5, 0).
TEST_F(MiqpSearchTest, LinearisedProductsRunInTheBranchAndCut) {
  const auto bilinear = bilinear_switch;
  auto square = [](int sense) {
    Model m;
    m.sense = sense;
    m.obj = {0, sense * 3.0}, m.lb = {0, 0}, m.ub = {4, 3}, m.ctype = {'C', 'I'};
    m.q = {{sense * -2.0, 0}, {0, 0}};
    m.rows = {{{{0, 1}, {1, -1}}, 'L', 0.5}};
    return m;
  };
  Model mixed;
  mixed.obj = {-4, -2}, mixed.lb = {0, 0}, mixed.ub = {5, 5}, mixed.ctype = {'C', 'I'};
  mixed.q = {{0, 1}, {1, 0}};
  mixed.rows = {{{{0, 1}, {1, 1}}, 'L', 6}};
  const struct {
    Model m;
    double optimum;
    std::vector<double> x;
  } cases[] = {
      {bilinear(1, 2.0), -2.0, {2, 2, 1}},
      {bilinear(-1, -1.5), 2.5, {2, 2, 1}},
      {square(1), -3.25, {3.5, 3}},
      {square(-1), 3.25, {3.5, 3}},
      {mixed, -20.0, {5, 0}},
  };
  std::string log;
  capture_results(&log);
  // The down child first, then (branching direction up) the up child first.
  for (int run = 0; run < 2 * static_cast<int>(std::size(cases)); ++run) {
    const int brdir = run / static_cast<int>(std::size(cases)), k = run % static_cast<int>(std::size(cases));
    const auto &c = cases[k];
    SCOPED_TRACE(testing::Message() << k << " " << brdir);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BRDIR, brdir), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "linearised");
    ASSERT_EQ(load_model(env, lp, c.m, true), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    log.clear();
    st = ZRVmipopt(env, lp);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
    ASSERT_EQ(st, 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0, bound = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-4 * std::fabs(c.optimum));
    EXPECT_NEAR(bound, c.optimum, 1e-3 * std::fabs(c.optimum));
    std::vector<double> x(c.x.size());
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, c.m.n() - 1), 0);
    EXPECT_TRUE(rows_hold(c.m, x, 1e-6));
    EXPECT_NEAR(value_at(c.m, x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 2e-2) << j;
    // The run is the branch and cut's: its McCormick cuts are in its log.
    EXPECT_NE(log.find("McCormick cuts applied"), std::string::npos) << log;
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BRDIR, 0), 0);
}

// The fixed MIQP at the incumbent is a QP over the continuous columns: its
// optimum is the MIQP's, and its duals satisfy c + Qx - A'pi = dj on the
// model's data, with dj = 0 on the continuous columns strictly inside
// their bounds.
TEST_F(MiqpSearchTest, FixedProblemGivesTheOptimumAndItsDuals) {
  const Model m = portfolio(6, 3, 1, 11);
  ASSERT_EQ(load_model(env, lp, m, true), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  double mip_obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &mip_obj), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, PROBTYPE_FIXEDMIQP), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), PROBTYPE_FIXEDMIQP);
  ASSERT_EQ(ZRVqpopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, mip_obj, 1e-7);
  const int n = m.n(), rows = static_cast<int>(m.rows.size());
  std::vector<double> x(n), pi(rows), dj(n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetpi(env, lp, pi.data(), 0, rows - 1), 0);
  ASSERT_EQ(ZRVgetdj(env, lp, dj.data(), 0, n - 1), 0);
  for (int j = 0; j < n; ++j) {
    double r = m.obj[j];
    for (int i = 0; i < n; ++i) r += m.q[j][i] * x[i];
    for (int i = 0; i < rows; ++i)
      for (auto [k, v] : m.rows[i].terms)
        if (k == j) r -= v * pi[i];
    EXPECT_NEAR(r, dj[j], 1e-6) << j;
    if (m.ctype[j] == 'C' && x[j] > 1e-6 && x[j] < 1 - 1e-6) {
      EXPECT_NEAR(dj[j], 0.0, 1e-6) << j;
    }
  }
  // Back to the MIQP.
  ASSERT_EQ(ZRVchgprobtype(env, lp, PROBTYPE_MIQP), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), PROBTYPE_MIQP);
}

}  // namespace
