// Models with convex quadratic constraints and integer columns through
// ZRVmipopt, against an oracle that enumerates the integer assignments:
// each assignment's continuous problem (the integers fixed) solved by
// ZRVbaropt, the best value kept. Every reported point is checked on the
// model's own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/ext/cone_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "mip/search/cone_form_repair.h"
#include "mip/search/cone_incumbent.h"
#include "mip/search/miqcp_search.h"
#include "model/problem.h"
#include "tools/cblib_loader.h"
#include "tools/cone_form_loader.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

struct Row {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};
struct Quad {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

struct Model {
  std::string name;
  int sense = 1;
  double offset = 0;  // the objective's constant
  std::vector<double> obj, lb, ub;
  std::vector<char> ctype;
  std::vector<Row> rows;
  std::vector<Quad> qcs;
  int col(double c, double lo, double up, char t) {
    obj.push_back(c), lb.push_back(lo), ub.push_back(up), ctype.push_back(t);
    return static_cast<int>(obj.size()) - 1;
  }
  int n() const { return static_cast<int>(obj.size()); }
};

int load_model(ZRVENVptr env, ZRVLPptr lp, Model m, bool types) {
  int st = ZRVnewcols(env, lp, m.n(), m.obj.data(), m.lb.data(), m.ub.data(), types ? m.ctype.data() : nullptr,
                      nullptr);
  for (Row &r : m.rows) {
    if (st) return st;
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, v] : r.terms) ind.push_back(j), val.push_back(v);
    int beg = 0;
    st = ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(), val.data(),
                    nullptr, nullptr);
  }
  for (const Quad &q : m.qcs) {
    if (st) return st;
    std::vector<int> li, qi, qj;
    std::vector<double> lv, qv;
    for (auto [j, v] : q.lin) li.push_back(j), lv.push_back(v);
    for (auto [i, j, v] : q.quad) qi.push_back(i), qj.push_back(j), qv.push_back(v);
    st = ZRVaddqconstr(env, lp, static_cast<int>(li.size()), static_cast<int>(qi.size()), q.rhs, q.sense, li.data(),
                       lv.data(), qi.data(), qj.data(), qv.data(), nullptr);
  }
  if (!st) st = ZRVchgobjsen(env, lp, m.sense);
  if (!st && m.offset != 0) st = ZRVchgobjoffset(env, lp, m.offset);
  return st;
}

double objective_at(const Model &m, const std::vector<double> &x) {
  double v = m.offset;
  for (int j = 0; j < m.n(); ++j) v += m.obj[j] * x[j];
  return v;
}

// The worst violation of the model's rows, bounds and quadratic
// constraints at x, computed from the data.
double worst_violation(const Model &m, const std::vector<double> &x) {
  double worst = 0;
  for (const Row &r : m.rows) {
    double a = 0;
    for (auto [j, v] : r.terms) a += v * x[j];
    const double d = r.sense == 'L' ? a - r.rhs : r.sense == 'G' ? r.rhs - a : std::fabs(a - r.rhs);
    worst = std::max(worst, d);
  }
  for (const Quad &q : m.qcs) {
    double a = 0;
    for (auto [j, v] : q.lin) a += v * x[j];
    for (auto [i, j, v] : q.quad) a += v * x[i] * x[j];
    worst = std::max(worst, q.sense == 'L' ? a - q.rhs : q.rhs - a);
  }
  for (int j = 0; j < m.n(); ++j) worst = std::max({worst, m.lb[j] - x[j], x[j] - m.ub[j]});
  return worst;
}

// The best value over every integer assignment (1e75 times the sense when
// none is feasible), each by the barrier on the continuous problem.
double enumerate(ZRVENVptr env, const Model &m) {
  std::vector<int> ints;
  for (int j = 0; j < m.n(); ++j)
    if (m.ctype[j] != 'C') ints.push_back(j);
  double best = 1e75 * m.sense;
  Model fixed = m;
  std::function<void(size_t)> walk = [&](size_t k) {
    if (k < ints.size()) {
      const int j = ints[k];
      for (double v = std::ceil(m.lb[j]); v <= m.ub[j]; v += 1) fixed.lb[j] = fixed.ub[j] = v, walk(k + 1);
      return;
    }
    int st = 0;
    ZRVLPptr qp = ZRVcreateprob(env, &st, "assignment");
    ASSERT_EQ(load_model(env, qp, fixed, false), 0);
    ASSERT_EQ(ZRVbaropt(env, qp), 0);
    double v = 0;
    const int stat = ZRVgetstat(env, qp);
    if (stat == ZRV_STAT_OPTIMAL) {
      ASSERT_EQ(ZRVgetobjval(env, qp, &v), 0);
      if (v * m.sense < best * m.sense) best = v;
    }
    ZRVfreeprob(env, &qp);
  };
  walk(0);
  return best;
}

// Cardinality-limited portfolio: weights w_j in [0, 1] summing to 1, w_j <=
// z_j with at most k assets held; maximise the return under a risk cone
// sum (sigma_j w_j)^2 + (w_1 - w_2)^2 <= r^2 (the second term a factor
// shared by two assets), and the return itself a second-order head:
// ||(w_0, w_3)|| <= t <= 0.9 with t a continuous column.
Model portfolio(int k) {
  Model m;
  m.name = "portfolio";
  m.sense = -1;
  const double ret[5] = {0.10, 0.14, 0.12, 0.08, 0.16};
  const double sig[5] = {0.15, 0.30, 0.22, 0.10, 0.40};
  for (double r : ret) m.col(r, 0, 1, 'C');
  for (int j = 0; j < 5; ++j) m.col(0, 0, 1, 'B');
  const int t = m.col(0, 0, 0.9, 'C');
  Row budget{{}, 'E', 1}, card{{}, 'L', double(k)};
  for (int j = 0; j < 5; ++j) {
    budget.terms.push_back({j, 1});
    card.terms.push_back({5 + j, 1});
    m.rows.push_back(Row{{{j, 1}, {5 + j, -1}}, 'L', 0});
  }
  m.rows.push_back(budget);
  m.rows.push_back(card);
  Quad risk{{}, {}, 'L', 0.18 * 0.18};
  for (int j = 0; j < 5; ++j) risk.quad.push_back({j, j, sig[j] * sig[j]});
  risk.quad.push_back({1, 1, 0.01});
  risk.quad.push_back({2, 2, 0.01});
  risk.quad.push_back({1, 2, -0.02});
  m.qcs.push_back(risk);
  m.qcs.push_back(Quad{{}, {{0, 0, 1}, {3, 3, 1}, {t, t, -1}}, 'L', 0});
  return m;
}

// Facilities i open at fixed cost f_i (y_i binary) serve demands d_j with
// flows x_ij <= d_j y_i; the production v_i = sum_j x_ij costs s_i with the
// rotated cone v_i^2 <= s_i y_i (so a closed facility produces nothing).
Model facility() {
  Model m;
  m.name = "facility";
  m.offset = -3;  // the cutoff at the nodes reads the objective without it
  const double f[3] = {4, 3, 5}, d[3] = {2, 3, 1.5}, c[3][3] = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}};
  int y[3], v[3], s[3], x[3][3];
  for (int i = 0; i < 3; ++i) y[i] = m.col(f[i], 0, 1, 'B');
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) x[i][j] = m.col(c[i][j], 0, 1e20, 'C');
  for (int i = 0; i < 3; ++i) v[i] = m.col(0, 0, 1e20, 'C'), s[i] = m.col(0.5 + 0.25 * i, 0, 1e20, 'C');
  for (int j = 0; j < 3; ++j) {
    Row demand{{}, 'E', d[j]};
    for (int i = 0; i < 3; ++i) {
      demand.terms.push_back({x[i][j], 1});
      m.rows.push_back(Row{{{x[i][j], 1}, {y[i], -d[j]}}, 'L', 0});
    }
    m.rows.push_back(demand);
  }
  for (int i = 0; i < 3; ++i) {
    Row prod{{{v[i], -1}}, 'E', 0};
    for (int j = 0; j < 3; ++j) prod.terms.push_back({x[i][j], 1});
    m.rows.push_back(prod);
    m.qcs.push_back(Quad{{}, {{v[i], v[i], 1}, {s[i], y[i], -1}}, 'L', 0});
  }
  return m;
}

// General integers in a disc: maximise x + 2y with (x - 0.4)^2 + (y -
// 0.3)^2 <= 5.3, x, y integers in [-5, 5], and a continuous z <= x with
// z^2 <= 2: the disc leaves (2, 1), (1, 2), (0, 2)... (the oracle decides).
Model disc() {
  Model m;
  m.name = "disc";
  m.sense = -1;
  m.offset = 7;
  const int x = m.col(1, -5, 5, 'I'), y = m.col(2, -5, 5, 'I'), z = m.col(0.5, -10, 10, 'C');
  m.rows.push_back(Row{{{z, 1}, {x, -1}}, 'L', 0});
  m.qcs.push_back(Quad{{{x, -0.8}, {y, -0.6}}, {{x, x, 1}, {y, y, 1}}, 'L', 5.3 - 0.16 - 0.09});
  m.qcs.push_back(Quad{{}, {{z, z, 1}}, 'L', 2});
  return m;
}

// Two cones of four members sharing x_3: ||(x_0, x_1, x_2, x_3)|| <= 1 and
// ||(x_3, x_4, x_5, x_6)|| <= 1.2 (heads as columns t_1, t_2); x_j <= z_j
// with z_j binary, at most four held, each at a fixed cost; maximise the
// return. Both cones are disaggregated, x_3 in each with its own column.
Model shared_cones() {
  Model m;
  m.name = "shared";
  m.sense = -1;
  const double r[7] = {0.9, 0.7, 0.8, 1.0, 0.6, 0.75, 0.85}, f[7] = {0.2, 0.1, 0.15, 0.3, 0.05, 0.1, 0.2};
  for (double v : r) m.col(v, 0, 1, 'C');
  for (double v : f) m.col(-v, 0, 1, 'B');
  const int t1 = m.col(0, 0, 1, 'C'), t2 = m.col(0, 0, 1.2, 'C');
  Row card{{}, 'L', 4};
  for (int j = 0; j < 7; ++j) {
    m.rows.push_back(Row{{{j, 1}, {7 + j, -1}}, 'L', 0});
    card.terms.push_back({7 + j, 1});
  }
  m.rows.push_back(card);
  m.qcs.push_back(Quad{{}, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {t1, t1, -1}}, 'L', 0});
  m.qcs.push_back(Quad{{}, {{3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {t2, t2, -1}}, 'L', 0});
  return m;
}

// A problem the test made beside lp, freed with the holder.
struct OwnedForm {
  Environment *env;
  Problem *p = nullptr;
  ~OwnedForm() {
    if (p) lp_free(env, &p);
  }
};

class MiqcpSearchTest : public MipTest {
 protected:
  // m loaded into lp, and lp's cone form into *form.
  void load_with_cone_form(const Model &m, OwnedForm *form) {
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    ASSERT_EQ(miqcp_build_cone_form(env, lp, &form->p), 0);
  }
  void expect_idle_tangents_purged(const std::vector<int> &strategies);
  void expect_root_passes_keep_optima(const std::vector<int> &strategies);
  void expect_optima_at_every_setting(const std::vector<Model> &models);
  // ZRVmipopt on lp (gap 1e-9): its status optimal and its objective
  // expect; returns the objective.
  double mipopt_and_check(double expect) {
    EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, expect, 1e-6 * std::max(1.0, std::fabs(expect)));
    return obj;
  }
  // Solves m through ZRVmipopt and checks the answer on the model's data;
  // returns the objective.
  double solve_and_check(const Model &m, double expect) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, m.name.c_str());
    EXPECT_EQ(load_model(env, lp, m, true), 0);
    const double obj = mipopt_and_check(expect);
    std::vector<double> x(m.n());
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
    EXPECT_LE(worst_violation(m, x), 1e-6);
    for (int j = 0; j < m.n(); ++j)
      if (m.ctype[j] != 'C') EXPECT_NEAR(x[j], std::round(x[j]), 1e-9) << j;
    EXPECT_NEAR(objective_at(m, x), obj, 1e-6 * std::max(1.0, std::fabs(obj)));
    // The quadratic slacks as the library reports them hold too.
    std::vector<double> slack(m.qcs.size());
    EXPECT_EQ(ZRVgetqconstrslack(env, lp, slack.data(), 0, static_cast<int>(m.qcs.size()) - 1), 0);
    for (size_t i = 0; i < m.qcs.size(); ++i)
      EXPECT_GE(m.qcs[i].sense == 'L' ? slack[i] : -slack[i], -1e-6) << i;
    return obj;
  }
};

TEST_F(MiqcpSearchTest, EveryStrategyFindsTheEnumeratedOptimum) {
  const Model models[] = {portfolio(2), portfolio(3), facility(), disc()};
  for (const Model &m : models) {
    SCOPED_TRACE(m.name);
    const double expect = enumerate(env, m);
    ASSERT_LT(std::fabs(expect), 1e70);
    for (int strategy : {2, 1, 0}) {
      for (int presolve : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "strategy " << strategy << " presolve " << presolve);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
        solve_and_check(m, expect);
      }
    }
  }
}

// Minimise -5a - 4b - 3c - 100 over binaries with a^2 + b^2 + c^2 <= 2: two
// of them, a and b, give -109. Against the cutoff -108.5 the objective
// alone fixes a and b at 1 (-5a - 4b - 3c <= -8.5 with a minimum of -12),
// and the cone then c at 0.
Model pick() {
  Model m;
  m.name = "pick";
  m.offset = -100;
  for (double v : {-5.0, -4.0, -3.0}) m.col(v, 0, 1, 'B');
  m.qcs.push_back(Quad{{}, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 'L', 2});
  return m;
}

// A user cutoff half a unit worse than the optimum is the nodes' cutoff
// from the start: propagating the objective against it (the models carry
// an objective offset) keeps the optimum at every strategy.
TEST_F(MiqcpSearchTest, UserCutoffKeepsTheOptimum) {
  for (const Model &m : {facility(), disc(), pick()}) {
    SCOPED_TRACE(m.name);
    const double expect = enumerate(env, m);
    if (m.name == "pick") EXPECT_NEAR(expect, -109, 1e-6);
    ASSERT_LT(std::fabs(expect), 1e70);
    const int which = m.sense > 0 ? ZRV_PARAM_CUTUP : ZRV_PARAM_CUTLO;
    ASSERT_EQ(ZRVsetdblparam(env, which, expect + 0.5 * m.sense), 0);
    for (int strategy : {2, 1}) {
      SCOPED_TRACE(strategy);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
      solve_and_check(m, expect);
    }
    ASSERT_EQ(ZRVsetdblparam(env, which, m.sense > 0 ? 1e75 : -1e75), 0);
  }
}

// A user cutoff worse than nothing the model offers, but better than its
// continuous relaxation (the QCP with the integers relaxed, solved by
// ZRVbaropt), leaves no node to open: the root is cut off by its own bound
// before any incumbent exists, the run infeasible after one node.
TEST_F(MiqcpSearchTest, UserCutoffBelowTheRelaxationPrunesTheRoot) {
  for (const Model &m : {portfolio(2), facility()}) {
    SCOPED_TRACE(m.name);
    int st = 0;
    ZRVLPptr qp = ZRVcreateprob(env, &st, "relaxation");
    ASSERT_EQ(load_model(env, qp, m, false), 0);
    ASSERT_EQ(ZRVbaropt(env, qp), 0);
    ASSERT_EQ(ZRVgetstat(env, qp), ZRV_STAT_OPTIMAL);
    double relaxed = 0;
    ASSERT_EQ(ZRVgetobjval(env, qp, &relaxed), 0);
    ZRVfreeprob(env, &qp);
    const double best = enumerate(env, m);
    ASSERT_GT((best - relaxed) * m.sense, 1e-3);  // branching is needed
    const int which = m.sense > 0 ? ZRV_PARAM_CUTUP : ZRV_PARAM_CUTLO;
    ASSERT_EQ(ZRVsetdblparam(env, which, relaxed - 1e-3 * m.sense), 0);
    // The cone search's root barrier step prunes the root at every
    // strategy; the branch and cut over the cone form (hidden 2199), whose
    // root bound is the outer approximation's, needs a few nodes.
    for (int path = 0; path < 5; ++path) {
      const int strategy = path < 3 ? 2 - path : path == 3 ? 2 : 0;
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << (path >= 3 ? " branch and cut" : ""));
      ASSERT_EQ(ZRVsetintparam(env, 2199, path >= 3 ? 1 : 0), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
      ZRVfreeprob(env, &lp);
      lp = ZRVcreateprob(env, &st, m.name.c_str());
      ASSERT_EQ(load_model(env, lp, m, true), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_INFEASIBLE);
      if (path < 3) EXPECT_LE(ZRVgetnodecnt(env, lp), 1);
    }
    ASSERT_EQ(ZRVsetdblparam(env, which, m.sense > 0 ? 1e75 : -1e75), 0);
  }
}

// The root's pass settings (hidden 2186: 7 passes before the barrier step,
// the barrier step first, or 16 passes without it) and the disaggregation
// (hidden 2188 at -1 keeps the cones whole) leave the optimum as it is,
// also on cones sharing a member.
void MiqcpSearchTest::expect_root_passes_keep_optima(const std::vector<int> &strategies) {
  const Model models[] = {shared_cones(), portfolio(2), facility()};
  for (const Model &m : models) {
    SCOPED_TRACE(m.name);
    const double expect = enumerate(env, m);
    ASSERT_LT(std::fabs(expect), 1e70);
    for (int strategy : strategies)
      for (int passes : {0, 1, 2})
        for (int disagg : {0, -1}) {
          SCOPED_TRACE(testing::Message() << "strategy " << strategy << " 2186 " << passes << " 2188 " << disagg);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
          ASSERT_EQ(ZRVsetintparam(env, 2186, passes), 0);
          ASSERT_EQ(ZRVsetintparam(env, 2188, disagg), 0);
          solve_and_check(m, expect);
        }
  }
}

TEST_F(MiqcpSearchTest, RootPassesAndDisaggregationKeepTheOptimum) { expect_root_passes_keep_optima({2}); }

// Strategy 0 (optimized builds only).
TEST_F(MiqcpSearchTest, RootPassesAndDisaggregationKeepTheOptimumOfStrategyZero) {
  expect_root_passes_keep_optima({0});
}

// Six assets' returns and risks, and the maximised model m named name with
// their weights in [0, 0.6] as its first columns.
constexpr double kSixReturns[6] = {0.08, 0.11, 0.13, 0.10, 0.15, 0.07};
constexpr double kSixSigmas[6] = {0.12, 0.20, 0.26, 0.16, 0.34, 0.09};
void six_assets(Model *m, const char *name) {
  m->name = name;
  m->sense = -1;
  for (double r : kSixReturns) m->col(r, 0, 0.6, 'C');
}

// A portfolio's budget and cardinality rows and its risk: the risk budget
// as it is, or with variance the risk charged at charge per unit in the
// objective (a new column v with risk - v <= 0).
void add_risk(Model &m, const Row &budget, const Row &card, Quad risk, bool variance, double charge) {
  m.rows.push_back(budget);
  m.rows.push_back(card);
  if (variance) {
    risk.lin.push_back({m.col(-charge, 0, 1e20, 'C'), -1});
    risk.rhs = 0;
  }
  m.qcs.push_back(risk);
}

// A portfolio of six assets with buy-in: x_j = 0 or 0.1 <= x_j <= 0.6 (z_j
// binary, x_j <= 0.6 z_j and x_j >= 0.1 z_j), weights summing to 1, at most
// k held. With a risk budget (variance 0) the return is maximised under
// sum sigma_j^2 x_j^2 <= 0.02; otherwise the variance is a column v >=
// sum sigma_j^2 x_j^2 charged at 4 per unit. Every x_j is 0 with its
// binary, so the cones' members carry binary links.
Model buyin_portfolio(int k, bool variance) {
  Model m;
  six_assets(&m, variance ? "buyin-variance" : "buyin-budget");
  for (int j = 0; j < 6; ++j) m.col(0, 0, 1, 'B');
  Row budget{{}, 'E', 1}, card{{}, 'L', double(k)};
  for (int j = 0; j < 6; ++j) {
    budget.terms.push_back({j, 1});
    card.terms.push_back({6 + j, 1});
    m.rows.push_back(Row{{{j, 1}, {6 + j, -0.6}}, 'L', 0});
    m.rows.push_back(Row{{{j, 1}, {6 + j, -0.1}}, 'G', 0});
  }
  Quad risk{{}, {}, 'L', 0.02};
  for (int j = 0; j < 6; ++j) risk.quad.push_back({j, j, kSixSigmas[j] * kSixSigmas[j]});
  add_risk(m, budget, card, risk, variance, 4);
  return m;
}

// Every strategy, thread count, presolve and disaggregation setting meets
// each model's enumerated optimum, and the best bound never passes it.
void MiqcpSearchTest::expect_optima_at_every_setting(const std::vector<Model> &models) {
  for (const Model &m : models) {
    SCOPED_TRACE(m.name);
    const double expect = enumerate(env, m);
    ASSERT_LT(std::fabs(expect), 1e70);
    for (int strategy : {2, 1, 0})
      for (int threads : {1, 4})
        for (int presolve : {1, 0})
          for (int disagg : {0, -1}) {
            SCOPED_TRACE(testing::Message() << "strategy " << strategy << " threads " << threads << " presolve "
                                            << presolve << " 2188 " << disagg);
            ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
            ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
            ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
            ASSERT_EQ(ZRVsetintparam(env, 2188, disagg), 0);
            solve_and_check(m, expect);
            double bound = 0;
            ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
            EXPECT_GE(bound, expect - 1e-6 * std::max(1.0, std::fabs(expect)));
          }
  }
}

// The risk cone of the buy-in portfolios is disaggregated into epigraph
// columns, cut by perspective and aggregate cuts.
TEST_F(MiqcpSearchTest, PerspectiveCutsOfBuyInPortfoliosKeepTheOptimum) {
  expect_optima_at_every_setting({buyin_portfolio(2, false), buyin_portfolio(3, true)});
}

// Six assets held in pairs: one binary z_k per pair, x_2k + x_2k+1 <= 0.8
// z_k, at most two pairs held, weights summing to 1, the risk budget
// sum sigma_j^2 x_j^2 <= 0.03 (or the variance charged at 4). No row ties
// a single weight to its binary, so the cone record finds no link; the
// implication table of the search does (z_k = 0 gives x_2k <= 0 with the
// other weight >= 0), and the perspective cuts read it there.
Model paired_portfolio(bool variance) {
  Model m;
  six_assets(&m, variance ? "paired-variance" : "paired-budget");
  for (int k = 0; k < 3; ++k) m.col(0, 0, 1, 'B');
  Row budget{{}, 'E', 1}, card{{}, 'L', 2};
  for (int k = 0; k < 3; ++k) {
    m.rows.push_back(Row{{{2 * k, 1}, {2 * k + 1, 1}, {6 + k, -0.8}}, 'L', 0});
    card.terms.push_back({6 + k, 1});
  }
  for (int j = 0; j < 6; ++j) budget.terms.push_back({j, 1});
  Quad risk{{}, {}, 'L', 0.03};
  for (int j = 0; j < 6; ++j) risk.quad.push_back({j, j, kSixSigmas[j] * kSixSigmas[j]});
  add_risk(m, budget, card, risk, variance, 4);
  return m;
}

TEST_F(MiqcpSearchTest, PerspectiveCutsFromTheImplicationTableKeepTheOptimum) {
  expect_optima_at_every_setting({paired_portfolio(false), paired_portfolio(true)});
}

// Ten-asset buy-in portfolios with a loose cardinality limit: x_j = 0 or
// 0.03 <= x_j <= 0.25, weights summing to 1, at most k held; a risk budget
// sum sigma_j^2 x_j^2 <= 0.012, or the variance charged at 3. At their first
// integral nodes the risk cone is broken by less than the tangents can
// remove (each next LP holds a tangent to its own tolerance only): the
// candidate is repaired with its integers fixed and the node split around
// it, never the run stopped.
Model loose_buyin_portfolio(const double (*asset)[2], int k, bool variance) {
  Model m;
  m.name = variance ? "loose-variance" : "loose-budget";
  m.sense = -1;
  for (int j = 0; j < 10; ++j) m.col(asset[j][0], 0, 0.25, 'C');
  for (int j = 0; j < 10; ++j) m.col(0, 0, 1, 'B');
  Row budget{{}, 'E', 1}, card{{}, 'L', double(k)};
  Quad risk{{}, {}, 'L', 0.012};
  for (int j = 0; j < 10; ++j) {
    budget.terms.push_back({j, 1});
    card.terms.push_back({10 + j, 1});
    m.rows.push_back(Row{{{j, 1}, {10 + j, -0.25}}, 'L', 0});
    m.rows.push_back(Row{{{j, 1}, {10 + j, -0.03}}, 'G', 0});
    risk.quad.push_back({j, j, asset[j][1] * asset[j][1]});
  }
  add_risk(m, budget, card, risk, variance, 3);
  return m;
}

TEST_F(MiqcpSearchTest, CandidatesTheConeCutsCannotSettleAreRepaired) {
  // {expected return, sigma} per asset.
  static const double budget_assets[10][2] = {
      {0.086640908045560891, 0.11477872855090494}, {0.13996890134961695, 0.38170571384075602},
      {0.075179738451072994, 0.16218775273233854}, {0.10724900163919313, 0.29460194127672046},
      {0.10393502447445052, 0.21981157021477798},  {0.13458561804849267, 0.33637935277479625},
      {0.1037280115420425, 0.2244964086793137},    {0.11323343765973079, 0.30191398084036863},
      {0.1025123751855106, 0.24117256082801414},   {0.087075126827453136, 0.11194461838954511}};
  static const double variance_assets[10][2] = {
      {0.1577303915611932, 0.39901468288059294},   {0.083682104644034971, 0.094843556720307101},
      {0.075055207210968075, 0.13263114170435922}, {0.096534570986210488, 0.18576875909119633},
      {0.14974899641200473, 0.37743867544663801},  {0.085647877281237406, 0.1596457295810613},
      {0.088189444815328602, 0.20520851283137648}, {0.11668007755826935, 0.2370448675261777},
      {0.095426377918518809, 0.21002168324684178}, {0.14802535912562786, 0.37869472823784112}};
  expect_optima_at_every_setting(
      {loose_buyin_portfolio(budget_assets, 7, false), loose_buyin_portfolio(variance_assets, 8, true)});
}

// The cardinality limit cuts off the relaxation's optimum, so the answer
// differs from the continuous one; an infeasible model answers 103.
TEST_F(MiqcpSearchTest, InfeasibleModelAndBindingIntegrality) {
  // Two binaries summing to 1 with x0^2 + x1^2 <= 0.5: no point.
  Model none;
  none.name = "none";
  none.col(1, 0, 1, 'B'), none.col(1, 0, 1, 'B');
  none.rows.push_back(Row{{{0, 1}, {1, 1}}, 'E', 1});
  none.qcs.push_back(Quad{{}, {{0, 0, 1}, {1, 1, 1}}, 'L', 0.5});
  EXPECT_EQ(enumerate(env, none), 1e75);
  for (int strategy : {2, 1}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "none");
    ASSERT_EQ(load_model(env, lp, none, true), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_INFEASIBLE);
  }
  // With one asset (and the head bound raised to 1) only assets 0 and 3
  // fit the risk alone: the cardinality limit binds, the continuous
  // relaxation is strictly better.
  Model one = portfolio(1);
  one.ub[10] = 1;
  const double expect = enumerate(env, one);
  Model relaxed = one;
  for (char &c : relaxed.ctype) c = 'C';
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "relaxed");
  ASSERT_EQ(load_model(env, lp, relaxed, false), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0);
  double cont = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &cont), 0);
  EXPECT_GT(cont, expect + 1e-3);
  solve_and_check(one, expect);
}

// A quadratic constraint that is not convex is refused by the convexity
// test; parts the search does not read still answer 1811.
TEST_F(MiqcpSearchTest, RefusalsOfNonconvexAndUnreadParts) {
  Model m = disc();
  m.qcs.push_back(Quad{{}, {{0, 0, -1}, {1, 1, -1}}, 'L', -1});
  ASSERT_EQ(load_model(env, lp, m, true), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 5002);

  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "sos");
  ASSERT_EQ(load_model(env, lp, disc(), true), 0);
  int beg = 0, ind[2] = {0, 1};
  double wt[2] = {1, 2};
  char type = '1';
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, ind, wt, nullptr), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
}

// Node algorithm settings the MIQCP cannot honour are refused with 1031
// and their message, before any work; the feasibility pump is only warned
// about, and the run goes on without it. Every setting is put back.
TEST_F(MiqcpSearchTest, AlgorithmSettingsTheNodesCannotTakeAreRefused) {
  const Model m = facility();
  const double best = enumerate(env, m);
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> set;
    int status;
    const char *message;
  } cases[] = {
      {"root algorithm", {{ZRV_PARAM_STARTALG, 2}, {ZRV_PARAM_BARCROSSALG, -1}}, 1031,
       "MIQCP root and subproblem settings must be automatic.\n"},
      {"node algorithm", {{ZRV_PARAM_SUBALG, 1}, {ZRV_PARAM_BARCROSSALG, -1}}, 1031,
       "MIQCP root and subproblem settings must be automatic.\n"},
      {"crossover", {{ZRV_PARAM_BARCROSSALG, 1}}, 1031, "Crossover not available for QCP solvers.\n"},
      {"barrier nodes without crossover", {{ZRV_PARAM_SUBALG, 4}, {ZRV_PARAM_BARCROSSALG, -1}}, 1031,
       "MIQCP root and subproblem settings must be automatic.\n"},
      {"feasibility pump", {{ZRV_PARAM_FPHEUR, 1}}, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear(), warnings.clear();
    for (auto [p, v] : c.set) ASSERT_EQ(ZRVsetintparam(env, p, v), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "facility");
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    if (c.status) {
      EXPECT_EQ(ZRVmipopt(env, lp), c.status);
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
      EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
    } else {
      mipopt_and_check(best);
      EXPECT_NE(warnings.find("Feasibility pump heuristic not available"), std::string::npos) << warnings;
    }
    for (auto [p, v] : c.set) {
      int now = 0, given = 0, lo = 0, hi = 0;
      ASSERT_EQ(ZRVgetintparam(env, p, &now), 0);
      EXPECT_EQ(now, v);
      ASSERT_EQ(ZRVinfointparam(env, p, &given, &lo, &hi), 0);
      ASSERT_EQ(ZRVsetintparam(env, p, given), 0);
    }
  }
}

// A time limit of 0 ends the run before its first node with 108 and no
// point; the run leaves the user's parameters as they were, repairs and
// root barrier solves included.
TEST_F(MiqcpSearchTest, TimeLimitAndParametersKept) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 2), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0), 0);
  ASSERT_EQ(load_model(env, lp, facility(), true), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_TIME_LIMIT_NO_SOLUTION);
  double obj = 0;
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), ZRVERR_NO_SOLUTION);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
  const int ints[] = {ZRV_PARAM_ADVIND, ZRV_PARAM_PREIND, ZRV_PARAM_REDUCE, ZRV_PARAM_AGGIND, ZRV_PARAM_BARDISPLAY};
  const int given[] = {2, 0, 2, 0, 2};
  for (int k = 0; k < 5; ++k) ASSERT_EQ(ZRVsetintparam(env, ints[k], given[k]), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-8), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
  for (int k = 0; k < 5; ++k) {
    int v = -1;
    ASSERT_EQ(ZRVgetintparam(env, ints[k], &v), 0);
    EXPECT_EQ(v, given[k]) << ints[k];
  }
  double k = 0;
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, &k), 0);
  EXPECT_EQ(k, 1e-8);
}

// At display 2 the run reports its cone cuts and the kind of its nodes;
// the node count does not depend on the thread count.
TEST_F(MiqcpSearchTest, DisplayAndThreadsOfTheNodeKinds) {
  // The cone search's display line and node kinds: hidden 2199 at 0 keeps
  // it at strategies 0 and 2, which the branch and cut over the cone form
  // takes by default.
  ASSERT_EQ(ZRVsetintparam(env, 2199, 0), 0);
  std::string out;
  capture_results(&out);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  for (int strategy : {2, 1}) {
    SCOPED_TRACE(strategy);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
    int nodes[2] = {0, 0};
    for (int t : {0, 1}) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, t ? 4 : 1), 0);
      out.clear();
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "facility");
      ASSERT_EQ(load_model(env, lp, facility(), true), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      nodes[t] = ZRVgetnodecnt(env, lp);
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_NE(out.find(strategy == 1 ? "cone nodes" : "linear nodes"), std::string::npos) << out;
    const size_t at = out.find("Cone linearizations applied:");
    if (strategy == 2) {
      ASSERT_NE(at, std::string::npos) << out;
      EXPECT_GT(std::atoll(out.c_str() + at + 28), 0) << out;
    }
  }
  // Without the root's barrier step (hidden 2186 at 2: sixteen passes) the
  // root has no cone relaxation to compare with and keeps the outer
  // approximation at strategy 0.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, 2186, 2), 0);
  for (const Model &m : {facility(), portfolio(2), disc()}) {
    SCOPED_TRACE(m.name);
    out.clear();
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, m.name.c_str());
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_NE(out.find("linear nodes"), std::string::npos) << out;
  }
}

// The answer reaches the pool, whose members report the slacks of the
// quadratic constraints at their own values.
TEST_F(MiqcpSearchTest, PoolMembersReportQuadraticSlacks) {
  const Model m = facility();
  solve_and_check(m, enumerate(env, m));
  const int qcs = static_cast<int>(m.qcs.size());
  ASSERT_GE(ZRVgetsolnpoolnumsolns(env, lp), 1);
  std::vector<double> slack(qcs);
  ASSERT_EQ(ZRVgetsolnpoolqconstrslack(env, lp, 0, slack.data(), 0, qcs - 1), 0);
  for (double v : slack) EXPECT_GE(v, -1e-6);
  // The same values as the incumbent's, and the rows of the member's point.
  std::vector<double> inc(qcs), x(m.n());
  ASSERT_EQ(ZRVgetsolnpoolqconstrslack(env, lp, -1, inc.data(), 0, qcs - 1), 0);
  ASSERT_EQ(ZRVgetsolnpoolx(env, lp, 0, x.data(), 0, m.n() - 1), 0);
  for (int i = 0; i < qcs; ++i) {
    double a = 0;
    for (auto [r, c, v] : m.qcs[i].quad) a += v * x[r] * x[c];
    EXPECT_NEAR(slack[i], m.qcs[i].rhs - a, 1e-9) << i;
  }
  EXPECT_EQ(ZRVgetsolnpoolqconstrslack(env, lp, 0, slack.data(), 0, qcs), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(ZRVgetsolnpoolqconstrslack(env, lp, 7, slack.data(), 0, 0), ZRVERR_INDEX_RANGE);
}

// The fixed MIQCP at the incumbent keeps the quadratic constraints: its
// barrier solve attains the MIP's optimum with the binaries at their values,
// and its duals close the stationarity of the Lagrangian: c = A'pi + dj +
// sum of the quadratic constraints' dual slacks (in one sign convention).
TEST_F(MiqcpSearchTest, FixedMiqcpGivesDualsOfTheQuadraticConstraints) {
  for (const Model &m : {portfolio(2), shared_cones(), facility()}) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 1), 0);
    // Before a solve there is no incumbent to fix at: 1217, the type kept.
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, m.name.c_str());
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    EXPECT_EQ(ZRVchgprobtype(env, lp, 13), 1217);
    EXPECT_EQ(ZRVgetprobtype(env, lp), 11);
    const double best = solve_and_check(m, enumerate(env, m));
    std::vector<double> xmip(m.n());
    ASSERT_EQ(ZRVgetx(env, lp, xmip.data(), 0, m.n() - 1), 0);
    ASSERT_EQ(ZRVchgprobtype(env, lp, 13), 0) << errors;
    EXPECT_EQ(ZRVgetprobtype(env, lp), 13);
    if (m.name == "facility") {
      // The facility's binaries sit inside its cones: the barrier's presolve
      // substitutes fixed columns there and keeps no duals unless they are
      // asked for at 2. A solve without them first: the next one still
      // has its duals.
      ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 2), 0);
    }
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-6 * std::max(1.0, std::fabs(best)));
    std::vector<double> x(m.n()), dj(m.n()), pi(m.rows.size());
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
    // The barrier holds the fixed columns to its own accuracy.
    for (int j = 0; j < m.n(); ++j)
      if (m.ctype[j] != 'C') EXPECT_NEAR(x[j], std::round(xmip[j]), 1e-6) << j;
    EXPECT_LE(worst_violation(m, x), 1e-6);
    ASSERT_EQ(ZRVgetpi(env, lp, pi.data(), 0, static_cast<int>(pi.size()) - 1), 0);
    ASSERT_EQ(ZRVgetdj(env, lp, dj.data(), 0, m.n() - 1), 0);
    std::vector<double> rest(m.obj), dual_slack(m.n(), 0.0);
    for (size_t i = 0; i < m.rows.size(); ++i)
      for (auto [j, v] : m.rows[i].terms) rest[j] -= v * pi[i];
    for (int j = 0; j < m.n(); ++j) rest[j] -= dj[j];
    double norm = 0;
    for (int q = 0; q < static_cast<int>(m.qcs.size()); ++q) {
      int count = 0, surplus = 0;
      std::vector<int> ind(m.n());
      std::vector<double> val(m.n());
      ASSERT_EQ(ZRVgetqconstrdslack(env, lp, q, &count, ind.data(), val.data(), m.n(), &surplus), 0) << q;
      for (int k = 0; k < count; ++k) dual_slack[ind[k]] += val[k], norm += std::fabs(val[k]);
    }
    EXPECT_GT(norm, 1e-3);  // the cones bind at the optimum
    double plus = 0, minus = 0;
    for (int j = 0; j < m.n(); ++j) {
      plus = std::max(plus, std::fabs(rest[j] - dual_slack[j]));
      minus = std::max(minus, std::fabs(rest[j] + dual_slack[j]));
    }
    EXPECT_LT(std::min(plus, minus), 1e-5) << plus << " " << minus;
    // Back to the MIQCP, whose optimum is kept by another solve.
    ASSERT_EQ(ZRVchgprobtype(env, lp, 11), 0);
    EXPECT_EQ(ZRVgetprobtype(env, lp), 11);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-6 * std::max(1.0, std::fabs(best)));
  }
}

// The largest entry of c - A'pi - dj -+ (the quadratic constraints' dual
// slacks) over lp's columns after a continuous solve, the better of the two
// sign conventions, relative to the largest objective coefficient; and the
// 1-norm of the dual slacks in *slack_norm. -1 when a query fails.
double stationarity_gap(ZRVENVptr env, ZRVLPptr lp, double *slack_norm) {
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp), q = ZRVgetnumqconstrs(env, lp);
  std::vector<double> c(n), dj(n), pi(std::max(m, 1)), dual_slack(n, 0.0);
  if (ZRVgetobj(env, lp, c.data(), 0, n - 1) || ZRVgetdj(env, lp, dj.data(), 0, n - 1)) return -1;
  if (m > 0 && ZRVgetpi(env, lp, pi.data(), 0, m - 1)) return -1;
  int nz = 0, surplus = 0;
  std::vector<int> beg(m + 1), ind;
  std::vector<double> val;
  if (m > 0) {
    ZRVgetrows(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, m - 1);
    ind.resize(size_t(-surplus)), val.resize(size_t(-surplus));
    if (ZRVgetrows(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, m - 1)) return -1;
  }
  beg[m] = nz;
  double scale = 1;
  for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(c[j]));
  for (int i = 0; i < m; ++i)
    for (int k = beg[i]; k < beg[i + 1]; ++k) c[ind[k]] -= val[k] * pi[i];
  for (int j = 0; j < n; ++j) c[j] -= dj[j];
  *slack_norm = 0;
  std::vector<int> qi(n);
  std::vector<double> qv(n);
  for (int r = 0; r < q; ++r) {
    int count = 0;
    if (ZRVgetqconstrdslack(env, lp, r, &count, qi.data(), qv.data(), n, &surplus)) return -1;
    for (int k = 0; k < count; ++k) dual_slack[qi[k]] += qv[k], *slack_norm += std::fabs(qv[k]);
  }
  double plus = 0, minus = 0;
  for (int j = 0; j < n; ++j) {
    plus = std::max(plus, std::fabs(c[j] - dual_slack[j]));
    minus = std::max(minus, std::fabs(c[j] + dual_slack[j]));
  }
  return std::min(plus, minus) / scale;
}

// Two plants with opening costs 5e4 and 3e4 serve a demand x_1 + x_2 >= 3,
// x_k <= 3 y_k, at the quadratic costs c_k x_k^2 / 2 (c = 8e4, 1.2e5)
// written as perspective cones x_k^2 <= 2 t_k y_k, the binaries the cones'
// second heads, the objective's coefficients up to 1.2e5. By hand: plant 1
// alone costs 5e4 + 8e4 * 4.5 = 410000, plant 2 alone 570000; both share the
// demand where the marginal costs meet (c_1 x_1 = c_2 x_2: x = (1.8, 1.2)),
// 8e4 + 129600 + 86400 = 296000, the optimum. The fixed problem of type 13
// keeps the binaries (at 1) inside the cones; its demand row's dual is the
// common marginal cost 144000.
TEST_F(MiqcpSearchTest, FixedPerspectiveConesGiveTheMarginalCost) {
  Model m;
  m.name = "plants";
  const double open[2] = {5e4, 3e4}, cost[2] = {8e4, 1.2e5};
  int y[2], x[2], t[2];
  for (int k = 0; k < 2; ++k) {
    y[k] = m.col(open[k], 0, 1, 'B');
    x[k] = m.col(0, 0, 1e20, 'C');
    t[k] = m.col(cost[k], 0, 1e20, 'C');
    m.rows.push_back(Row{{{x[k], 1}, {y[k], -3}}, 'L', 0});
    m.qcs.push_back(Quad{{}, {{x[k], x[k], 1}, {t[k], y[k], -2}}, 'L', 0});
  }
  m.rows.push_back(Row{{{x[0], 1}, {x[1], 1}}, 'G', 3});
  EXPECT_NEAR(enumerate(env, m), 296000, 1e-6 * 296000);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 2), 0);
  for (int strategy : {2, 1, 0}) {
    SCOPED_TRACE(strategy);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
    solve_and_check(m, 296000);
    ASSERT_EQ(ZRVchgprobtype(env, lp, 13), 0) << errors;
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0, norm = 0, pi = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 296000, 1e-6 * 296000);
    std::vector<double> xv(m.n());
    ASSERT_EQ(ZRVgetx(env, lp, xv.data(), 0, m.n() - 1), 0);
    EXPECT_NEAR(xv[x[0]], 1.8, 1e-5);
    EXPECT_NEAR(xv[x[1]], 1.2, 1e-5);
    ASSERT_EQ(ZRVgetpi(env, lp, &pi, 2, 2), 0);
    EXPECT_NEAR(pi, 144000, 1e-5 * 144000);
    const double gap = stationarity_gap(env, lp, &norm);
    EXPECT_GE(gap, 0);
    EXPECT_LT(gap, 1e-6);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 1), 0);
}

// Mixed-integer models of CBLIB against their published optima, at every
// strategy, the returned point held to the file's constraints.
TEST_F(MiqcpSearchTest, CblibMixedIntegerModelsMeetTheirOptima) {
  const std::string dir = test_data_dir() + "/cblib";
  const std::map<std::string, double> best = cbf_optima(dir + "/optima.tsv");
  if (best.empty()) GTEST_SKIP() << "no CBLIB optima (cblib/optima.tsv) under " << dir;
  int solved = 0;
  for (const char *name : {"sssd-strong-15-4", "classical_50_1", "robust_50_1", "shortfall_50_1", "estein4_A",
                           "estein5_A", "uflquad-psc-10-100", "turbine07"}) {
    SCOPED_TRACE(name);
    CbfModel m;
    if (!best.count(name) || !cbf_read(dir + "/" + name + ".cbf.gz", &m).empty()) {
      std::printf("skipped %s: not present, not readable or no published optimum\n", name);
      continue;
    }
    // The cone search at every strategy, then the branch and cut over the
    // cone form (hidden 2199) at every strategy (cone nodes at 1).
    for (int path = 0; path < 6; ++path) {
      const int strategy = path < 3 ? 2 - path : 5 - path;
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << (path >= 3 ? " branch and cut" : ""));
      ASSERT_EQ(ZRVsetintparam(env, 2199, path >= 3 ? 1 : 0), 0);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, name);
      ASSERT_EQ(cbf_load(env, lp, m, false), 0) << errors;
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-7), 0);
      // A run that ends at its time limit is held to the gap: the published
      // optimum lies between its bound and its incumbent.
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 20), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      const int stat = ZRVgetstat(env, lp);
      // The published values are claims of solvers that hold cones to about
      // 1e-6: sssd-strong-15-4's claim lies 1.3e-6 (relative) below both the
      // bound and the incumbent a finished run here reports (the incumbent is
      // checked on the file's constraints below). With that run's integers
      // fixed, an independent conic solver puts the continuous optimum at
      // 327997.92018 (primal and dual), and reaches the claim only when every
      // cone's head is loosened by 3e-7; so the comparison allows 2e-6.
      const double want = best.at(name), tol = 2e-6 * std::max(1.0, std::fabs(want));
      double obj = 0, bound = 0;
      ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      EXPECT_LE(bound, want + tol);
      if (stat == ZRV_MIP_TIME_LIMIT_NO_SOLUTION) {
        std::printf("%s strategy %d: no incumbent within the time limit, bound %.10g\n", name, strategy, bound);
        continue;
      }
      EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE || stat == ZRV_MIP_TIME_LIMIT) << stat;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      if (stat == ZRV_MIP_TIME_LIMIT) EXPECT_GE(obj, want - tol);
      else EXPECT_NEAR(obj, want, tol);
      const int rows = ZRVgetnumrows(env, lp), qcs = ZRVgetnumqconstrs(env, lp);
      std::vector<double> slack(std::max(rows, qcs));
      ASSERT_EQ(ZRVgetqconstrslack(env, lp, slack.data(), 0, qcs - 1), 0);
      for (int i = 0; i < qcs; ++i) EXPECT_GE(slack[i], -1e-6) << i;
      // The file's own rows and cones at the file's variables.
      std::vector<double> x(ZRVgetnumcols(env, lp));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
      EXPECT_LT(cone_form::cone_violation(m, x), 1e-6);
      for (int j : m.ints) EXPECT_NEAR(x[j], std::round(x[j]), 1e-9) << j;
      std::printf("%s strategy %d%s: status %d, objective %.10g, bound %.10g (published %.10g), %d nodes\n", name,
                  strategy, path >= 3 ? " (branch and cut)" : "", stat, obj, bound, want, ZRVgetnodecnt(env, lp));
      if (strategy != 2) continue;
      // The fixed problem at the incumbent: the barrier attains its
      // optimum with duals that close the Lagrangian's stationarity.
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 2), 0);
      ASSERT_EQ(ZRVchgprobtype(env, lp, 13), 0) << errors;
      ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
      double fixed = 0, norm = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &fixed), 0);
      EXPECT_NEAR(fixed, obj, 1e-6 * std::max(1.0, std::fabs(obj)));
      EXPECT_LT(stationarity_gap(env, lp, &norm), 1e-6);
      EXPECT_GE(stationarity_gap(env, lp, &norm), 0);
      EXPECT_GT(norm, 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 1), 0);
    }
    ++solved;
  }
  if (solved == 0) GTEST_SKIP() << "no mixed-integer CBLIB models (cblib/*.cbf.gz) under " << dir;
}

// The workers of a deterministic run screen their cone nodes as the one
// thread does: each worker copy of the run's record screens its own node
// problems (copies that do not carry the form's copy kind) from the
// tangents its source had learnt. On sssd-strong-15-4 at strategy 1, over
// the first 4000 nodes, the barrier iterations (the MIP's iteration count)
// of 4 threads stay near those of one (about 2.9e4 and 3.0e4), where
// workers that left every node to the barrier took 1.15e5; the run repeats
// node for node, its incumbent holds the file's cones and lies above the
// published optimum, its bound below.
TEST_F(MiqcpSearchTest, WorkersScreenTheConeNodesOfSssd) {
  const std::string dir = test_data_dir() + "/cblib";
  const std::map<std::string, double> best = cbf_optima(dir + "/optima.tsv");
  CbfModel m;
  if (!best.count("sssd-strong-15-4") || !cbf_read(dir + "/sssd-strong-15-4.cbf.gz", &m).empty())
    GTEST_SKIP() << "no sssd-strong-15-4 with its optimum under " << dir;
  const double want = best.at("sssd-strong-15-4"), tol = 2e-6 * std::fabs(want);
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 4000), 0);
  int64_t iterations[3] = {0, 0, 0}, nodes[3] = {0, 0, 0};
  const int threads[3] = {1, 4, 4};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(testing::Message() << threads[run] << " threads, run " << run);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads[run]), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "sssd-strong-15-4");
    ASSERT_EQ(cbf_load(env, lp, m, false), 0) << errors;
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    ASSERT_TRUE(stat == ZRV_MIP_NODE_LIMIT || stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0, bound = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    EXPECT_GE(obj, want - tol);
    EXPECT_LE(bound, want + tol);
    std::vector<double> x(ZRVgetnumcols(env, lp));
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    EXPECT_LT(cone_form::cone_violation(m, x), 1e-6);
    iterations[run] = ZRVgetmipitcnt(env, lp);
    nodes[run] = ZRVgetnodecnt(env, lp);
  }
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 9223372036800000000LL), 0);
  EXPECT_LT(iterations[1], 2 * iterations[0] + 1000);
  EXPECT_EQ(nodes[2], nodes[1]);
  EXPECT_EQ(iterations[2], iterations[1]);
}

// sssd-strong-15-4 with its integers fixed at the optimal assignment (by
// bounds, the problem made continuous) in both of the loader's forms: the
// barrier ends optimal at the continuous optimum 327997.92018, which an
// independent conic solver gives for this assignment (primal and dual), the
// cones of the file held; the objective's coefficients reach 8e4 and the
// fixed columns sit in rotated cones.
TEST_F(MiqcpSearchTest, FixedAssignmentOfSssdReachesItsOptimum) {
  const std::string path = test_data_dir() + "/cblib/sssd-strong-15-4.cbf.gz";
  CbfModel m;
  if (!cbf_read(path, &m).empty()) GTEST_SKIP() << "no sssd-strong-15-4 (" << path << ")";
  // The integer variables 0 .. 71 at 1; every other one at 0.
  const std::vector<int> ones = {2,  7,  8,  15, 17, 20, 27, 28, 33, 38, 42,
                                 46, 49, 55, 56, 62, 65, 68, 71};
  ASSERT_EQ(m.ints.size(), 72u);
  for (bool cone_form : {false, true}) {
    SCOPED_TRACE(cone_form);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "sssd");
    ASSERT_EQ(cbf_load(env, lp, m, cone_form), 0) << errors;
    std::vector<char> kind(m.ints.size(), 'B'), ctype(m.ints.size(), 'C');
    std::vector<double> at(m.ints.size(), 0.0);
    for (int j : ones) at[size_t(j)] = 1;
    ASSERT_EQ(ZRVchgbds(env, lp, 72, m.ints.data(), kind.data(), at.data()), 0);
    ASSERT_EQ(ZRVchgctype(env, lp, 72, m.ints.data(), ctype.data()), 0);
    ASSERT_EQ(ZRVchgprobtype(env, lp, 10), 0) << errors;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CALCQCPDUALS, 2), 0);
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0, norm = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 327997.92018, 1e-6 * 327997.92018);
    std::vector<double> x(ZRVgetnumcols(env, lp));
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    EXPECT_LT(cone_form::cone_violation(m, x), 1e-6);
    const double gap = stationarity_gap(env, lp, &norm);
    EXPECT_GE(gap, 0);
    EXPECT_LT(gap, 1e-6);
    EXPECT_GT(norm, 0);
  }
}

}  // namespace

// The dive on the outer approximation (fix what the node LP leaves
// integral, round the least fractional column, solve again; the barrier
// gives the continuous part of the integral point) runs at the root: within
// the first node it finds a point of these models that the search alone
// does not (ZRV_PARAM_HEURFREQ -1 turns the dives off). The point holds on
// the model's data and is no better than the enumerated optimum. Diving at
// every node (HEURFREQ 1) keeps the optimum at every strategy.
TEST_F(MiqcpSearchTest, OuterApproximationDiveFindsPointsAndKeepsTheOptimum) {
  // The cone search's dive (hidden 2199 at 0 keeps that search).
  ASSERT_EQ(ZRVsetintparam(env, 2199, 0), 0);
  for (const Model &m : {portfolio(3), facility(), shared_cones()}) {
    SCOPED_TRACE(m.name);
    const double expect = enumerate(env, m);
    ASSERT_LT(std::fabs(expect), 1e70);
    for (int strategy : {2, 1, 0}) {
      SCOPED_TRACE(testing::Message() << "strategy " << strategy);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 1), 0);
      for (int freq : {-1, 0}) {
        ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, freq), 0);
        ZRVfreeprob(env, &lp);
        int st = 0;
        lp = ZRVcreateprob(env, &st, m.name.c_str());
        ASSERT_EQ(load_model(env, lp, m, true), 0);
        ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
        if (freq < 0) {
          EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_NODE_LIMIT_NO_SOLUTION);
          continue;
        }
        ASSERT_EQ(ZRVgetstat(env, lp), ZRV_MIP_NODE_LIMIT);
        std::vector<double> x(m.n());
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
        EXPECT_LE(worst_violation(m, x), 1e-6);
        for (int j = 0; j < m.n(); ++j) {
          if (m.ctype[j] != 'C') {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-9) << j;
          }
        }
        EXPECT_GE(m.sense * (objective_at(m, x) - expect), -1e-6 * std::max(1.0, std::fabs(expect)));
      }
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 9223372036800000000LL), 0);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, 1), 0);
      solve_and_check(m, expect);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, 0), 0);
    }
  }
}

// Integers in an ellipsoid: maximise c'x over x_j in {0, .., 3} with
// sum a_j x_j^2 <= r and sum x_j <= 14. Small enough to enumerate every
// point directly, and its search runs long enough for the node LP to
// gather (and shed) many tangent rows.
Model ellipsoid(int n) {
  Model m;
  m.name = "ellipsoid";
  m.sense = -1;
  Quad ball{{}, {}, 'L', 0};
  Row total{{}, 'L', 14};
  for (int j = 0; j < n; ++j) {
    m.col(1.0 + 0.37 * ((j * 7) % 5) + 0.11 * j, 0, 3, 'I');
    ball.quad.push_back({j, j, 1.0 + 0.5 * ((j * 3) % 4)});
    total.terms.push_back({j, 1});
  }
  ball.rhs = 2.0 * n + 0.5;
  m.qcs.push_back(ball);
  m.rows.push_back(total);
  return m;
}

// The best value of ellipsoid(n) by visiting every integer point.
double ellipsoid_best(const Model &m) {
  const int n = m.n();
  std::vector<int> x(n, 0);
  double best = -1e75;
  for (;;) {
    double q = 0, sum = 0, v = 0;
    for (int j = 0; j < n; ++j)
      q += std::get<2>(m.qcs[0].quad[j]) * x[j] * x[j], sum += x[j], v += m.obj[j] * x[j];
    if (q <= m.qcs[0].rhs && sum <= 14) best = std::max(best, v);
    int j = 0;
    while (j < n && x[j] == 3) x[j++] = 0;
    if (j == n) break;
    ++x[j];
  }
  return best;
}

// The node LP sheds tangent rows that stayed slack for long (the display
// counts them); the optimum and the points stay those of the enumeration,
// at every strategy and with presolve on and off. With a dive every 100
// nodes the purge follows a dive, whose last tangents are not yet solved.
void MiqcpSearchTest::expect_idle_tangents_purged(const std::vector<int> &strategies) {
  // The cone search's purge (hidden 2199 at 0 keeps that search).
  ASSERT_EQ(ZRVsetintparam(env, 2199, 0), 0);
  const Model m = ellipsoid(10);
  const double expect = ellipsoid_best(m);
  EXPECT_NEAR(expect, 24.9, 1e-9);  // x = (1, 1, 1, 1, 2, 1, 1, 1, 1, 1), found apart by a script
  std::string out;
  capture_results(&out);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  for (int strategy : strategies) {
    for (int presolve : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << " presolve " << presolve);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, presolve ? 0 : 100), 0);
      out.clear();
      solve_and_check(m, expect);
      const size_t at = out.find("dive solutions, ");
      ASSERT_NE(at, std::string::npos) << out;
      if (strategy == 2) {
        EXPECT_GT(std::atoll(out.c_str() + at + 16), 0) << out;
      }
    }
  }
}

TEST_F(MiqcpSearchTest, IdleTangentsArePurgedAndTheOptimumKept) { expect_idle_tangents_purged({2}); }

// Strategies 1 and 0 (optimized builds only).
TEST_F(MiqcpSearchTest, IdleTangentsArePurgedUnderTheOtherStrategies) { expect_idle_tangents_purged({1, 0}); }

// A model whose linear part is unbounded (x0 = x1 = t grows the objective)
// and only the cone x0^2 + x1^2 <= t^2 bounds: maximise x0 + x1 - 1.5t + 2z
// with x0 >= z. By hand: z = 1, x0 = 1, x1 = 2/sqrt(5), t = 3/sqrt(5),
// 3 - 2.5/sqrt(5); z = 0 gives 0.
Model open_cone() {
  Model m;
  m.name = "open_cone";
  m.sense = -1;
  const int z = m.col(2, 0, 1, 'B');
  const int x0 = m.col(1, -1e20, 1e20, 'C'), x1 = m.col(1, -1e20, 1e20, 'C'), t = m.col(-1.5, 0, 1e20, 'C');
  m.rows.push_back(Row{{{x0, 1}, {z, -1}}, 'G', 0});
  m.qcs.push_back(Quad{{}, {{x0, x0, 1}, {x1, x1, 1}, {t, t, -1}}, 'L', 0});
  return m;
}

// The branch and cut over the cone form (hidden parameter 2199): the same
// enumerated optima at both linear-node strategies, presolve on and off,
// the cones disaggregated in the searched problem or not (hidden 2188),
// with the points checked on the model's data, and one and four
// deterministic threads giving the same nodes.
TEST_F(MiqcpSearchTest, BranchAndCutOverTheConeFormFindsTheEnumeratedOptimum) {
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  const Model models[] = {portfolio(2), portfolio(3), facility(), disc(), shared_cones(), pick(), ellipsoid(6), open_cone()};
  for (const Model &m : models) {
    SCOPED_TRACE(m.name);
    const double expect = m.name == "ellipsoid" ? ellipsoid_best(m) : enumerate(env, m);
    ASSERT_LT(std::fabs(expect), 1e70);
    for (int strategy : {2, 1, 0}) {
      for (int presolve : {1, 0}) {
        for (int disaggregation : {0, -1}) {
          SCOPED_TRACE(testing::Message() << "strategy " << strategy << " presolve " << presolve
                                          << " disaggregation " << disaggregation);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
          ASSERT_EQ(ZRVsetintparam(env, 2188, disaggregation), 0);
          int nodes[2] = {0, 0};
          for (int t : {0, 1}) {
            ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, t ? 4 : 1), 0);
            solve_and_check(m, expect);
            nodes[t] = ZRVgetnodecnt(env, lp);
          }
          EXPECT_EQ(nodes[0], nodes[1]);
        }
      }
    }
  }
}

// The same path on a model without a point (103), on the pool's members
// (their quadratic slacks), and in the display: the cone cuts the run
// applied are counted at ZRV_PARAM_MIPDISPLAY 2.
TEST_F(MiqcpSearchTest, BranchAndCutOverTheConeFormReportsLikeTheSearch) {
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  Model none;
  none.name = "none";
  none.col(1, 0, 1, 'B'), none.col(1, 0, 1, 'B');
  none.rows.push_back(Row{{{0, 1}, {1, 1}}, 'E', 1});
  none.qcs.push_back(Quad{{}, {{0, 0, 1}, {1, 1, 1}}, 'L', 0.5});
  ASSERT_EQ(load_model(env, lp, none, true), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_INFEASIBLE);
  // An unbounded node LP of the outer approximation is no verdict: a model
  // the cone bounds has its optimum (open_cone), one that is unbounded
  // itself (y >= 0 grows the objective, outside any cone) is reported so.
  Model ray = open_cone();
  ray.name = "ray";
  ray.col(1, 0, 1e20, 'C');
  for (const Model &m : {open_cone(), ray}) {
    SCOPED_TRACE(m.name);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, m.name.c_str());
    ASSERT_EQ(load_model(env, lp, m, true), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    if (m.name == "ray") {
      EXPECT_TRUE(stat == ZRV_MIP_UNBOUNDED || stat == ZRV_MIP_INF_OR_UNBD) << stat;
    } else {
      EXPECT_EQ(stat, ZRV_MIP_OPTIMAL);
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, 3 - 2.5 / std::sqrt(5.0), 1e-6);
    }
  }

  std::string out;
  capture_results(&out);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  const Model m = facility();
  solve_and_check(m, enumerate(env, m));
  const size_t at = out.find("Cone linearizations applied:");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(std::atoll(out.c_str() + at + 28), 0) << out;
  const int qcs = static_cast<int>(m.qcs.size());
  ASSERT_GE(ZRVgetsolnpoolnumsolns(env, lp), 1);
  std::vector<double> slack(qcs), x(m.n());
  ASSERT_EQ(ZRVgetsolnpoolqconstrslack(env, lp, 0, slack.data(), 0, qcs - 1), 0);
  ASSERT_EQ(ZRVgetsolnpoolx(env, lp, 0, x.data(), 0, m.n() - 1), 0);
  EXPECT_LE(worst_violation(m, x), 1e-6);
  for (double v : slack) EXPECT_GE(v, -1e-6);

  // A node limit of the form's run is the model's: a point, when the root
  // found one, holds on the model's data.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  const Model q = portfolio(3);
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, q.name.c_str());
  ASSERT_EQ(load_model(env, lp, q, true), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  const int stat = ZRVgetstat(env, lp);
  ASSERT_TRUE(stat == ZRV_MIP_NODE_LIMIT || stat == ZRV_MIP_NODE_LIMIT_NO_SOLUTION || stat == ZRV_MIP_OPTIMAL ||
              stat == ZRV_MIP_OPTIMAL_TOLERANCE)
      << stat;
  std::printf("portfolio(3) at node limit 0: status %d, %d nodes\n", stat, ZRVgetnodecnt(env, lp));
  double obj = 0;
  if (stat == ZRV_MIP_NODE_LIMIT_NO_SOLUTION) {
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), ZRVERR_NO_SOLUTION);
  } else {
    std::vector<double> y(q.n());
    ASSERT_EQ(ZRVgetx(env, lp, y.data(), 0, q.n() - 1), 0);
    EXPECT_LE(worst_violation(q, y), 1e-6);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_GE(obj * q.sense, enumerate(env, q) * q.sense - 1e-6);
  }
}

// A model presolve has work on: a fixed column, a redundant row, an integer
// bounded by a row, a doubleton equation off the cone. Maximise
// 3x0 + 2x1 + 4x2 - 0.5 (z0 + z1 + z2) - 0.5w - 0.1v with x_j <= z_j,
// at most two z, x0 + x1 + x2 + u <= 4 (u fixed at 2), w >= z0 + z1 - 1,
// 2w <= 3, v = 2w and x in the unit ball. By hand: z0 = z2 = 1 gives
// max 3x0 + 4x2 = 5 on the disc at x = (0.6, 0, 0.8), so 4; z2 alone 3.5,
// z1 = z2 = 1 sqrt(20) - 1, z0 = z1 = 1 sqrt(13) - 1.7. The optimum is 4.
// variant 1: a fourth member x3 (return 5) that the row x3 <= 0 fixes, so
// presolve removes a cone column; variant 2: z0 + z1 + z2 >= 2.5 beside
// the limit of two, no integral point.
Model presolvable(int variant) {
  Model m;
  m.name = "presolvable";
  m.sense = -1;
  for (int j = 0; j < 3; ++j) m.col(-0.5, 0, 1, 'B');
  for (double r : {3.0, 2.0, 4.0}) m.col(r, 0, 10, 'C');
  const int w = m.col(-0.5, 0, 5, 'I'), u = m.col(0, 2, 2, 'C'), v = m.col(-0.1, 0, 100, 'C');
  for (int j = 0; j < 3; ++j) m.rows.push_back(Row{{{3 + j, 1}, {j, -1}}, 'L', 0});
  m.rows.push_back(Row{{{0, 1}, {1, 1}, {2, 1}}, 'L', 2});
  m.rows.push_back(Row{{{0, 1}, {1, 1}, {2, 1}}, 'L', 5});
  m.rows.push_back(Row{{{3, 1}, {4, 1}, {5, 1}, {u, 1}}, 'L', 4});
  m.rows.push_back(Row{{{w, 1}, {0, -1}, {1, -1}}, 'G', -1});
  m.rows.push_back(Row{{{w, 2}}, 'L', 3});
  m.rows.push_back(Row{{{v, 1}, {w, -2}}, 'E', 0});
  Quad ball{{}, {{3, 3, 1}, {4, 4, 1}, {5, 5, 1}}, 'L', 1};
  if (variant == 1) {
    const int x3 = m.col(5, 0, 10, 'C');
    m.rows.push_back(Row{{{x3, 1}}, 'L', 0});
    ball.quad.push_back({x3, x3, 1});
  }
  if (variant == 2) m.rows.push_back(Row{{{0, 1}, {1, 1}, {2, 1}}, 'G', 2.5});
  m.qcs.push_back(ball);
  return m;
}

// The form's presolve: the hand-solved optimum at both linear-node
// strategies with presolve on (the reduced form searched, or the form
// itself where presolve removed a cone column) and off; presolve's summary
// shows the form reduced; the model without an integral point is
// infeasible either way.
TEST_F(MiqcpSearchTest, PresolvedConeFormKeepsTheHandSolvedOptimum) {
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  std::string out;
  capture_results(&out);
  for (int variant : {0, 1}) {
    const Model m = presolvable(variant);
    EXPECT_NEAR(enumerate(env, m), 4.0, 1e-6);
    for (int strategy : {2, 0})
      for (int presolve : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "variant " << variant << " strategy " << strategy << " presolve "
                                        << presolve);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
        out.clear();
        solve_and_check(m, 4.0);
        if (variant == 0 && presolve == 1) EXPECT_NE(out.find("Reduced MIP has"), std::string::npos) << out;
        std::vector<double> x(m.n());
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
        EXPECT_NEAR(x[3], 0.6, 2e-3);
        EXPECT_NEAR(x[5], 0.8, 2e-3);
      }
  }
  const Model none = presolvable(2);
  EXPECT_EQ(enumerate(env, none), -1e75);
  for (int presolve : {1, 0}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "none");
    ASSERT_EQ(load_model(env, lp, none, true), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_INFEASIBLE) << presolve;
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), ZRVERR_NO_SOLUTION);
  }
}

// The model's starts reach the form's search: one giving the integers of
// the hand-solved optimum (z0 = z2 = 1, w = 0) is completed by the barrier
// and defines the first solution, 4, presolve on and off; one that leaves
// an integer out is completed first at the levels that complete starts
// (the optimum again: with z2 = 1 the best is z0 = 1, w = 0) and not
// carried at the check level, nor is one whose integers admit no point;
// either way the optimum and its point hold.
TEST_F(MiqcpSearchTest, StartsOfTheModelReachTheConeForm) {
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  std::string out;
  capture_results(&out);
  const Model m = presolvable(0);
  struct Case {
    std::vector<int> cols;
    std::vector<double> vals;
    int level;
    bool carried;
  };
  // Levels: 1 checks a start, 3 and 4 complete one that leaves integers
  // out by a search with the given ones fixed.
  const Case cases[] = {
      {{0, 1, 2, 6}, {1, 0, 1, 0}, 1, true},   // the optimum's integers
      {{0, 1, 2}, {1, 0, 1}, 1, false},        // w left out, only checked
      {{0, 1, 2, 6}, {1, 1, 1, 1}, 1, false},  // three assets: no point
      {{0, 1, 2}, {1, 0, 1}, 4, true},         // w left out, completed (w = 0)
      {{2}, {1}, 3, true},                     // z2 alone: z0 = 1, w = 0 completed
      {{0, 1, 2}, {1, 1, 1}, 4, false},        // three assets: no completion
  };
  for (const Case &c : cases)
    for (int presolve : {1, 0}) {
      SCOPED_TRACE(testing::Message() << c.cols.size() << " columns, level " << c.level << ", presolve "
                                      << presolve);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, m.name.c_str());
      ASSERT_EQ(load_model(env, lp, m, true), 0);
      int beg = 0, level = c.level;
      char name[] = "given";
      char *names[] = {name};
      ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, static_cast<int>(c.cols.size()), &beg, const_cast<int *>(c.cols.data()),
                                const_cast<double *>(c.vals.data()), &level, names),
                0);
      out.clear();
      warnings.clear();
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      const bool defined = out.find("MIP start 'given' defined initial solution with objective 4.0000") !=
                           std::string::npos;
      EXPECT_EQ(defined, c.carried) << out;
      EXPECT_EQ(warnings.find("Non-integral"), std::string::npos) << warnings;
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, 4.0, 1e-6);
      std::vector<double> x(m.n());
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
      EXPECT_LE(worst_violation(m, x), 1e-6);
    }
  // A start of ellipsoid(6), whose one cone of six members the searched
  // problem holds disaggregated: x = 1 everywhere (value 11.35) is taken.
  const Model e = ellipsoid(6);
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "ellipsoid, presolve " << presolve);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, e.name.c_str());
    ASSERT_EQ(load_model(env, lp, e, true), 0);
    std::vector<int> cols = {0, 1, 2, 3, 4, 5};
    std::vector<double> ones(6, 1.0);
    int beg = 0, level = 1;
    char name[] = "given";
    char *names[] = {name};
    ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 6, &beg, cols.data(), ones.data(), &level, names), 0);
    out.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_NE(out.find("MIP start 'given' defined initial solution with objective 11.3500"), std::string::npos)
        << out << warnings;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, ellipsoid_best(e), 1e-6 * std::fabs(obj));
  }
}

// Strategy 0: the root's barrier step chooses the node kind as the cone
// search does (its choice with hidden 2199 at 0), and linear nodes are then
// searched by the branch and cut over the cone form (its cone cuts counted
// in the display, no line of the cone search's own nodes). Either way the
// enumerated optimum holds.
TEST_F(MiqcpSearchTest, StrategyZeroChoosesAtTheRootAndLinearNodesGoToTheBranchAndCut) {
  std::string out;
  capture_results(&out);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 0), 0);
  int linear = 0, cone = 0;
  for (const Model &m :
       {facility(), portfolio(2), portfolio(3), disc(), shared_cones(), presolvable(0), ellipsoid(6), open_cone()}) {
    SCOPED_TRACE(m.name);
    const double expect = m.name == "ellipsoid" ? ellipsoid_best(m) : enumerate(env, m);
    if (m.name == "open_cone") EXPECT_NEAR(expect, 3 - 2.5 / std::sqrt(5.0), 1e-6);
    out.clear();
    ASSERT_EQ(ZRVsetintparam(env, 2199, 0), 0);
    solve_and_check(m, expect);
    const bool chose_cone = out.find("Quadratic constraints: cone nodes") != std::string::npos;
    ASSERT_TRUE(chose_cone || out.find("Quadratic constraints: linear nodes") != std::string::npos) << out;
    out.clear();
    ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
    solve_and_check(m, expect);
    const bool handed = out.find("Quadratic constraints: linear nodes chosen at the root.") != std::string::npos;
    EXPECT_EQ(handed, !chose_cone) << out;
    EXPECT_EQ(out.find("Quadratic constraints: cone nodes") != std::string::npos, chose_cone) << out;
    if (handed) {
      EXPECT_EQ(out.find("repairs"), std::string::npos) << out;
      EXPECT_NE(out.find("Cone linearizations applied:"), std::string::npos) << out;
    }
    ++(chose_cone ? cone : linear);
  }
  std::printf("strategy 0 chose linear nodes on %d models, cone nodes on %d\n", linear, cone);
  EXPECT_GT(linear, 0);
  EXPECT_GT(cone, 0);
}

// Strategy 1 in the branch and cut: the node problems keep the cones and
// the barrier solves them, so no tangent is needed to hold a candidate to
// them; the cone search prints none of its own lines. The enumerated optima
// hold (the table above runs strategy 1 on every model too).
TEST_F(MiqcpSearchTest, StrategyOneSearchesConeNodesInTheBranchAndCut) {
  std::string out;
  capture_results(&out);
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  for (const Model &m : {pick(), facility(), presolvable(0), open_cone()}) {
    SCOPED_TRACE(m.name);
    out.clear();
    const double expect = m.name == "pick" ? -109.0 : m.name == "presolvable" ? 4.0
                          : m.name == "open_cone"                         ? 3 - 2.5 / std::sqrt(5.0)
                                                                          : enumerate(env, m);
    out.clear();
    solve_and_check(m, expect);
    EXPECT_EQ(out.find("Quadratic constraints:"), std::string::npos) << out;
    EXPECT_NE(out.find("Root relaxation solution time"), std::string::npos) << out;
  }
}

// A heuristic's point (offered straight to the run's incumbent) that breaks
// a cone is repaired by the search that owns the cones: its integers kept,
// the continuous part from the barrier on the cone form. pick() with
// a = b = 1, c = 0 and the rest of the form at 0 breaks its cone; repaired
// it is the optimum -109 (whatever objective the offer claimed), within the
// cones. With a = b = c = 1 the cone admits no point: refused, as is any
// breaking point when no repair is installed.
TEST_F(MiqcpSearchTest, HeuristicPointsThatBreakAConeAreRepairedWithTheirIntegers) {
  const Model m = pick();
  OwnedForm owned{env};
  load_with_cone_form(m, &owned);
  Problem *form = owned.p;
  const int nf = form->data->ncols;
  std::vector<char> types(nf, 'C');
  for (int j = 0; j < m.n(); ++j) types[j] = m.ctype[j];
  ASSERT_EQ(ZRVcopyctype(env, form, types.data()), 0);
  make_search_records(env, form);
  MipSolveRecord *rec = form->mip->solve;
  incumbent_set_solve_record(rec->incumbent, rec);
  ASSERT_EQ(mip_cone_data_install(env, rec, form, 1e-7), 0);
  auto *cones = const_cast<MipConeData *>(mip_cone_data_of(rec));
  ASSERT_NE(cones, nullptr);
  ASSERT_GT(cones->cone_count, 0);
  std::shared_ptr<ConeFormCompletion> completion;
  ASSERT_EQ(cone_form_completion_make(env, lp, nf, nullptr, nullptr, form, &completion), 0);
  ASSERT_NE(completion, nullptr);

  auto offer = [&](std::vector<double> x, double claimed) {
    int32_t taken = -1;
    EXPECT_EQ(incumbent_update(rec->incumbent, env, form, nullptr, 0, 0, claimed, 0, 0, 0, 0, x.data(), 0, 0,
                               nullptr, 0, nullptr, nullptr, 0, &taken),
              0);
    return taken;
  };
  std::vector<double> two(nf, 0.0), three(nf, 0.0);
  two[0] = two[1] = 1;
  three[0] = three[1] = three[2] = 1;
  ASSERT_GT(cone_max_violation(cones, two.data()), 0.1);
  // No repair: refused.
  EXPECT_EQ(offer(two, -200), 0);
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
  cones->repair = cone_form_repair_of(completion);
  EXPECT_EQ(offer(three, -200), 0);
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
  EXPECT_EQ(offer(two, -200), 1);
  ASSERT_TRUE(incumbent_exists(rec->incumbent));
  EXPECT_NEAR(incumbent_get_objective(rec->incumbent), -109, 1e-6);
  std::vector<double> x(nf);
  ASSERT_EQ(incumbent_copy_x(env, rec->incumbent, x.data()), 0);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 1);
  EXPECT_EQ(x[2], 0);
  EXPECT_LE(cone_max_violation(cones, x.data()), 1e-6);
  EXPECT_LT(cone_first_violated(form, x.data(), 1e-6), 0);
  std::vector<double> on_model(x.begin(), x.begin() + m.n());
  EXPECT_LE(worst_violation(m, on_model), 1e-6);
}

// A robust knapsack: binaries x_i with profits p_i, nominal weights w_i and
// deviations s_i; the capacity must hold for weights off their nominal
// values by Omega times the norm of the deviations of the items taken:
// sum w_i x_i + Omega t <= C with ||(s_i x_i)|| <= t. For binaries the
// norm is sqrt(sum over the items taken of s_i^2), so the optimum is found
// by walking every subset, without a solver.
Model robust_knapsack() {
  Model m;
  m.name = "robust_knapsack";
  m.sense = -1;
  const double p[10] = {9, 7, 8, 6, 10, 5, 4, 7, 3, 6};
  const double w[10] = {5, 4, 5, 3, 6, 3, 2, 4, 2, 3};
  const double s[10] = {2.0, 1.0, 3.0, 0.5, 2.5, 1.5, 0.5, 2.0, 1.0, 0.2};
  for (double v : p) m.col(v, 0, 1, 'B');
  const int t = m.col(0, 0, 1e20, 'C');
  Row cap{{{t, 1.5}}, 'L', 20};
  Quad cone{{}, {{t, t, -1}}, 'L', 0};
  for (int i = 0; i < 10; ++i) cap.terms.push_back({i, w[i]}), cone.quad.push_back({i, i, s[i] * s[i]});
  m.rows.push_back(cap);
  m.qcs.push_back(cone);
  return m;
}

double robust_knapsack_best(const Model &m) {
  const Row &cap = m.rows[0];
  const Quad &cone = m.qcs[0];
  double best = -1;
  for (int set = 0; set < (1 << 10); ++set) {
    double profit = 0, weight = 0, dev = 0;
    for (int i = 0; i < 10; ++i)
      if (set >> i & 1) profit += m.obj[i], weight += cap.terms[i + 1].second, dev += std::get<2>(cone.quad[i + 1]);
    if (weight + cap.terms[0].second * std::sqrt(dev) <= cap.rhs + 1e-9) best = std::max(best, profit);
  }
  return best;
}

// The robust knapsack's walked optimum at every strategy, through the cone
// search and the branch and cut.
TEST_F(MiqcpSearchTest, RobustKnapsackMeetsItsWalkedOptimum) {
  const Model m = robust_knapsack();
  const double expect = robust_knapsack_best(m);
  // Items 0, 3, 5, 6 and 9 (weight 19 + 1.5 sqrt(7.54) = 19.909): 30,
  // where the nominal knapsack takes 37.
  EXPECT_EQ(expect, 30);
  for (int bc : {0, 1})
    for (int strategy : {2, 1, 0}) {
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << " branch and cut " << bc);
      ASSERT_EQ(ZRVsetintparam(env, 2199, bc), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
      solve_and_check(m, expect);
    }
}

// Cone nodes of the branch and cut (strategy 1) are screened by an LP of
// their rows and cone tangents before the barrier: the nodes that LP proves
// infeasible or cut off take no barrier solve, so the barrier iterations
// (the MIP's iteration count) fall, and the optimum stays the walked one at
// 1 and 4 threads.
TEST_F(MiqcpSearchTest, ConeNodesAreScreenedByTheirTangentLp) {
  const Model m = robust_knapsack();
  const double expect = robust_knapsack_best(m);
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  for (int threads : {1, 4}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    int iterations[2] = {0, 0}, nodes[2] = {0, 0};
    for (int screening : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, screening " << screening);
      ASSERT_EQ(ZRVsetintparam(env, 2202, screening), 0);
      solve_and_check(m, expect);
      iterations[screening] = ZRVgetmipitcnt(env, lp);
      nodes[screening] = ZRVgetnodecnt(env, lp);
    }
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EXPECT_GT(nodes[0], 0);
    EXPECT_LT(iterations[1], iterations[0]);
  }
  ASSERT_EQ(ZRVsetintparam(env, 2202, 1), 0);
}

// A screened node whose LP optimum already meets every cone takes that
// point as its answer without a barrier solve: against the screening that
// leaves every surviving node to the barrier (cone_node_screening 2), the
// barrier iterations (the MIP's iteration count) fall, and the optimum stays
// the enumerated one at 1 and 4 threads. The integral points still come
// from the barrier and are checked on the model's data. (On the other small
// models the cone cuts leave no screened point inside every cone.)
TEST_F(MiqcpSearchTest, ScreenedNodesWhoseLpPointMeetsTheConesSkipTheBarrier) {
  const Model models[] = {facility()};
  struct Case {
    const Model *m;
    double expect;
  };
  std::vector<Case> cases;
  for (const Model &m : models) cases.push_back({&m, enumerate(env, m)});
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  for (const auto &c : cases)
    for (int threads : {1, 4}) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
      int iterations[3] = {0, 0, 0};
      for (int screening : {2, 1}) {
        SCOPED_TRACE(testing::Message() << c.m->name << ", " << threads << " threads, screening " << screening);
        ASSERT_EQ(ZRVsetintparam(env, 2202, screening), 0);
        solve_and_check(*c.m, c.expect);
        iterations[screening] = ZRVgetmipitcnt(env, lp);
      }
      SCOPED_TRACE(testing::Message() << c.m->name << ", " << threads << " threads");
      EXPECT_LT(iterations[1], iterations[2]);
    }
  ASSERT_EQ(ZRVsetintparam(env, 2202, 1), 0);
}

// Minimum risk t = ||F x|| of a portfolio x >= 0 (sum 1, return mu x at
// least the target) over at most 3 of 10 assets (x_j <= z_j, z binary); the
// cone's members are columns tied to the rows of F.
Model cardinality_portfolio() {
  Model m;
  m.name = "cardinality_portfolio";
  const double mu[10] = {0.0374673517346, 0.130166385802,  0.119290700467, 0.0531589733461, 0.084406561322,
                         0.0784338384225, 0.104707086454,  0.122534035648, 0.0322017462807, 0.0236851719479};
  const double f[10][10] = {
      {0.104646830034},
      {-0.0913970943735, 0.0505005283627},
      {-0.00647417603727, -0.150582900126, 0.103799717866},
      {0.0320711100999, 0.238911204324, 0.020296917731, 0.0644702308165},
      {0.123275717503, 0.0198791248193, 0.0909031026153, -0.0365544266233, 0.0718171813361},
      {0.102428867849, 0.0696247022453, 0.0128472248633, -0.10823080246, 0.0445221772361, 0.0576863481719},
      {0.0720467596859, 0.02162329378, 0.108818541114, -0.00515602654239, 0.0201964060079, 0.0666776438626,
       0.158688461217},
      {-0.0401660260074, -0.0500028568952, 0.198061571952, -0.00928620256561, 0.0652220223808, 0.0619375062174,
       -0.0280873430187, 0.205083682713},
      {0.0964843970676, -0.0407196769664, 0.0717956656745, -0.130526482511, -0.043798300197, 0.125682134461,
       0.143100398805, -0.130245862114, 0.183280747909},
      {-0.00442644376018, 0.0728241323319, 0.0160504679379, 0.0303554707827, -0.0988836424975, 0.0586791713814,
       0.111685234114, -0.0435672520284, -0.143348806366, 0.125882082368}};
  for (int j = 0; j < 10; ++j) m.col(0, 0, 1e20, 'C');
  for (int j = 0; j < 10; ++j) m.col(0, 0, 1, 'B');
  const int t = m.col(1, 0, 1e20, 'C');
  Row budget{{}, 'E', 1}, ret{{}, 'G', 0.10736163042}, card{{}, 'L', 3};
  Quad risk{{}, {{t, t, -1}}, 'L', 0};
  for (int j = 0; j < 10; ++j) {
    budget.terms.push_back({j, 1});
    ret.terms.push_back({j, mu[j]});
    card.terms.push_back({10 + j, 1});
    m.rows.push_back(Row{{{j, 1}, {10 + j, -1}}, 'L', 0});
  }
  m.rows.push_back(budget);
  m.rows.push_back(ret);
  m.rows.push_back(card);
  for (int i = 0; i < 10; ++i) {
    const int y = m.col(0, -1e20, 1e20, 'C');
    Row tie{{{y, -1}}, 'E', 0};
    for (int j = 0; j <= i; ++j) tie.terms.push_back({j, f[i][j]});
    m.rows.push_back(tie);
    risk.quad.push_back({y, y, 1});
  }
  m.qcs.push_back(risk);
  return m;
}

// Node relaxations that keep the quadratic constraints branch on the most
// fractional column: VARSEL 0 takes that rule silently, 2, 3 and 4 are
// refused with the warning and take it too, so each searches node for node
// as VARSEL 1, at the enumerated optimum. One thread: node counts are
// deterministic.
TEST_F(MiqcpSearchTest, ConeNodesBranchOnTheMostFractionalColumn) {
  const Model m = robust_knapsack();
  const double expect = robust_knapsack_best(m);
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  int nodes[5] = {0, 0, 0, 0, 0};
  for (int varsel : {1, 0, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "VARSEL " << varsel);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, varsel), 0);
    warnings.clear();
    solve_and_check(m, expect);
    nodes[varsel] = ZRVgetnodecnt(env, lp);
    EXPECT_EQ(warnings.find("Variable selection") != std::string::npos, varsel >= 2) << warnings;
    EXPECT_EQ(nodes[varsel], nodes[1]);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, 0), 0);
}

// The same model as a conic file (members on rows of the return and risk
// factors; z integer with rows z <= 1): here the barrier stops short of
// optimality at several cone nodes of the cone search.
const char *const kCardinalityPortfolioCbf = R"(VER
1

OBJSENSE
MIN

VAR
21 1
L+ 21

INT
10
10
11
12
13
14
15
16
17
18
19

CON
34 3
L= 1
L- 22
Q 11

OBJACOORD
1
20 1

ACOORD
116
0 0 1
0 1 1
0 2 1
0 3 1
0 4 1
0 5 1
0 6 1
0 7 1
0 8 1
0 9 1
1 0 -0.0374673517346
1 1 -0.130166385802
1 2 -0.119290700467
1 3 -0.0531589733461
1 4 -0.084406561322
1 5 -0.0784338384225
1 6 -0.104707086454
1 7 -0.122534035648
1 8 -0.0322017462807
1 9 -0.0236851719479
2 0 1
2 10 -1
3 1 1
3 11 -1
4 2 1
4 12 -1
5 3 1
5 13 -1
6 4 1
6 14 -1
7 5 1
7 15 -1
8 6 1
8 16 -1
9 7 1
9 17 -1
10 8 1
10 18 -1
11 9 1
11 19 -1
12 10 1
13 11 1
14 12 1
15 13 1
16 14 1
17 15 1
18 16 1
19 17 1
20 18 1
21 19 1
22 10 1
22 11 1
22 12 1
22 13 1
22 14 1
22 15 1
22 16 1
22 17 1
22 18 1
22 19 1
23 20 1
24 0 0.104646830034
25 0 -0.0913970943735
25 1 0.0505005283627
26 0 -0.00647417603727
26 1 -0.150582900126
26 2 0.103799717866
27 0 0.0320711100999
27 1 0.238911204324
27 2 0.020296917731
27 3 0.0644702308165
28 0 0.123275717503
28 1 0.0198791248193
28 2 0.0909031026153
28 3 -0.0365544266233
28 4 0.0718171813361
29 0 0.102428867849
29 1 0.0696247022453
29 2 0.0128472248633
29 3 -0.10823080246
29 4 0.0445221772361
29 5 0.0576863481719
30 0 0.0720467596859
30 1 0.02162329378
30 2 0.108818541114
30 3 -0.00515602654239
30 4 0.0201964060079
30 5 0.0666776438626
30 6 0.158688461217
31 0 -0.0401660260074
31 1 -0.0500028568952
31 2 0.198061571952
31 3 -0.00928620256561
31 4 0.0652220223808
31 5 0.0619375062174
31 6 -0.0280873430187
31 7 0.205083682713
32 0 0.0964843970676
32 1 -0.0407196769664
32 2 0.0717956656745
32 3 -0.130526482511
32 4 -0.043798300197
32 5 0.125682134461
32 6 0.143100398805
32 7 -0.130245862114
32 8 0.183280747909
33 0 -0.00442644376018
33 1 0.0728241323319
33 2 0.0160504679379
33 3 0.0303554707827
33 4 -0.0988836424975
33 5 0.0586791713814
33 6 0.111685234114
33 7 -0.0435672520284
33 8 -0.143348806366
33 9 0.125882082368

BCOORD
13
0 -1
1 0.10736163042
12 -1
13 -1
14 -1
15 -1
16 -1
17 -1
18 -1
19 -1
20 -1
21 -1
22 -3
)";

// Cone nodes whose barrier stops short of optimality bound nothing by that
// run's value: every route, the cone search over cone nodes among them,
// meets the enumerated optimum (the barrier on each assignment of z).
TEST_F(MiqcpSearchTest, ConeNodesWithoutABarrierOptimumKeepTheEnumeratedOptimum) {
  const double expect = enumerate(env, cardinality_portfolio());
  EXPECT_NEAR(expect, 0.10785605, 1e-7);
  const std::string path = testing::TempDir() + "/cardinality_portfolio.cbf";
  {
    std::ofstream out(path);
    out << kCardinalityPortfolioCbf;
  }
  CbfModel m;
  ASSERT_EQ(cbf_read(path, &m), "");
  for (int bc : {0, 1})
    for (int strategy : {1, 2, 0}) {
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << " branch and cut " << bc);
      ASSERT_EQ(ZRVsetintparam(env, 2199, bc), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "cardinality_portfolio");
      ASSERT_EQ(cbf_load(env, lp, m, false), 0) << errors;
      mipopt_and_check(expect);
      std::vector<double> x(ZRVgetnumcols(env, lp));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
      EXPECT_LT(cone_form::cone_violation(m, x), 1e-6);
    }
}

// On the conic file the barrier's presolve with dual reductions leaves
// cone nodes whose iterates stall; the cone search solves such a node once
// more with the primal reductions only, which settles it, so that the node
// takes its cone relaxation's value rather than the weaker one of its outer
// approximation. At one thread the search then explores 12 nodes, against
// 35 when the stalled nodes keep their outer-approximation bounds.
TEST_F(MiqcpSearchTest, StalledConeNodesAreSolvedAgainWithPrimalReductions) {
  const double expect = enumerate(env, cardinality_portfolio());
  const std::string path = testing::TempDir() + "/cardinality_portfolio_stall.cbf";
  {
    std::ofstream out(path);
    out << kCardinalityPortfolioCbf;
  }
  CbfModel m;
  ASSERT_EQ(cbf_read(path, &m), "");
  ASSERT_EQ(ZRVsetintparam(env, 2199, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  int st = 0;
  ZRVfreeprob(env, &lp);
  lp = ZRVcreateprob(env, &st, "cardinality_portfolio");
  ASSERT_EQ(cbf_load(env, lp, m, false), 0) << errors;
  mipopt_and_check(expect);
  std::vector<double> x(ZRVgetnumcols(env, lp));
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
  EXPECT_LT(cone_form::cone_violation(m, x), 1e-6);
  EXPECT_LT(ZRVgetnodecnt(env, lp), 24);
  ASSERT_EQ(ZRVsetintparam(env, 2199, 1), 0);
}

// y^2 + w^2 <= 1e6 z^2 with z integer, 3 z <= 3.000024 (z in {0, 1}):
// maximise y + w/2, by hand 1000 sqrt(1.25) = 1118.034 at z = 1, y = 2000 /
// sqrt(5), w = y / 2. The constraint's slack is a thousand times the norm
// form's violation (|(y, w)| <= 1000 z, the cone form's), so a point that
// meets the cone form's tolerance breaks the model's: its continuous part
// is pulled inside, and a point further off is repaired from its integers.
// Either way the answer holds on the model's own data and keeps z; a point
// whose integers admit none is refused.
TEST_F(MiqcpSearchTest, AnswersThatMissTheModelsScalingAreMadeToHoldIt) {
  Model m;
  m.name = "scaled";
  m.sense = -1;
  const int z = m.col(0, 0, 5, 'I'), y = m.col(1, 0, 1e7, 'C'), w = m.col(0.5, 0, 1e7, 'C');
  m.rows.push_back(Row{{{z, 3}}, 'L', 3.000024});
  m.qcs.push_back(Quad{{}, {{y, y, 1}, {w, w, 1}, {z, z, -1e6}}, 'L', 0});
  const double best = 1000 * std::sqrt(1.25);
  EXPECT_NEAR(enumerate(env, m), best, 1e-6 * best);
  OwnedForm owned{env};
  load_with_cone_form(m, &owned);
  Problem *form = owned.p;
  std::shared_ptr<ConeFormCompletion> completion;
  ASSERT_EQ(cone_form_completion_make(env, lp, form->data->ncols, nullptr, nullptr, form, &completion), 0);
  ASSERT_NE(completion, nullptr);
  const double ys = 2000 / std::sqrt(5.0), ws = ys / 2;
  struct Case {
    const char *what;
    std::vector<double> x;
    bool found;
  } cases[] = {
      // 1e-7 outside the norm: slack -2.2e-4.
      {"just outside", {1, ys * (1 + 1e-10), ws * (1 + 1e-10)}, true},
      {"far outside, z near 1", {1 + 4e-6, ys * 1.5, ws}, true},
      {"inside already", {1, 0.5 * ys, 0.5 * ws}, true},
      {"z = 2 breaks the row", {2, ys, ws}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> answer;
    bool done = false;
    ASSERT_EQ(cone_form_model_answer(env, completion.get(), c.x.data(), &answer, &done), 0);
    EXPECT_EQ(done, c.found);
    if (!done) continue;
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[z], 1);
    EXPECT_LE(worst_violation(m, answer), 1e-6);
    if (std::string(c.what) == "far outside, z near 1") EXPECT_NEAR(answer[y] + answer[w] / 2, best, 1e-5 * best);
    if (std::string(c.what) == "inside already") EXPECT_EQ(answer[y], c.x[y]);
  }
}

// max y + w/2 - cost z with y^2 + w^2 <= scale z^2, z integer in [0, 5],
// a z <= rhs: the best z is the largest integer the row allows (within
// its tolerance), y = 2 z sqrt(scale / 5), w = y / 2, the value z (sqrt(1.25
// scale) - cost). Without a cost the head z may always rise to rhs / a,
// which for an integer head is no value it takes when rhs / a is not
// integral.
Model free_head(double scale, double a, double rhs, double cost) {
  Model m;
  m.name = "free_head";
  m.sense = -1;
  const int z = m.col(-cost, 0, 5, 'I'), y = m.col(1, 0, 1e7, 'C'), w = m.col(0.5, 0, 1e7, 'C');
  m.rows.push_back(Row{{{z, a}}, 'L', rhs});
  m.qcs.push_back(Quad{{}, {{y, y, 1}, {w, w, 1}, {z, z, -scale}}, 'L', 0});
  return m;
}

// Small cones with an integer head whose row bound is not integral (by less
// than the integrality tolerance, or by a half), in the model's own scaling
// or a million times it: the hand-solved optimum at every strategy,
// presolve setting and thread count. Before, presolve off, a head free to
// rise was raised to its fractional row bound (no integer meets it, so the
// node was settled as infeasible: 103), and a point that held the cone form
// but not the model's scaled constraint ended the run with 110.
TEST_F(MiqcpSearchTest, IntegerHeadsUnderFractionalRowBoundsKeepTheirOptima) {
  const double r = std::sqrt(1.25);
  struct Case {
    Model m;
    double best;
  } cases[] = {
      {free_head(1, 3, 3.000024, 0), r},
      {free_head(1e6, 3, 3.000024, 0), 1000 * r},
      {free_head(1e6, 3, 3, 0), 1000 * r},
      {free_head(1, 2, 5, 0), 2 * r},
      {free_head(1e6, 2, 5, 0), 2000 * r},
      {free_head(1, 3, 6.00003, 0.1), 2 * (r - 0.1)},
      {free_head(1, 3, 2.9, 0), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rhs " << c.m.rows[0].rhs << " scale " << -std::get<2>(c.m.qcs[0].quad[2]));
    for (int strategy : {2, 1, 0})
      for (int presolve : {1, 0})
        for (int threads : {1, 4}) {
          SCOPED_TRACE(testing::Message() << "strategy " << strategy << " presolve " << presolve << " threads "
                                          << threads);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
          solve_and_check(c.m, c.best);
        }
  }
}

// A small generator of convex MIQCPs, the same on every machine (its own
// integer recurrence, no library distribution): one to three integer
// columns (binaries or small general integers), two to four bounded
// continuous ones, one to three quadratic constraints of mixed scaling
// (ellipsoids about a point, cones with a head >= 0 that may be an integer,
// rotated cones of two columns >= 0), and one or two rows whose right-hand
// sides sit at odd fractions.
class Draw {
 public:
  explicit Draw(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t next() {
    s_ ^= s_ >> 12, s_ ^= s_ << 25, s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  template <class T, size_t N>
  T pick(const T (&v)[N]) {
    return v[below(static_cast<int>(N))];
  }

 private:
  uint64_t s_;
};

// The worst violation at x of the rows and bounds (absolute) and of the
// quadratic constraints relative to the size of their terms (at least 1):
// a cone with a head is accepted by its norm form, whose tolerance allows
// a slack of about twice the head times it.
double worst_relative_violation(const Model &m, const std::vector<double> &x) {
  Model linear = m;
  linear.qcs.clear();
  double worst = worst_violation(linear, x);
  for (const Quad &q : m.qcs) {
    double a = 0, size = 1;
    for (auto [j, v] : q.lin) a += v * x[j], size = std::max(size, std::fabs(v * x[j]));
    for (auto [i, j, v] : q.quad) a += v * x[i] * x[j], size = std::max(size, std::fabs(v * x[i] * x[j]));
    worst = std::max(worst, (q.sense == 'L' ? a - q.rhs : q.rhs - a) / size);
  }
  return worst;
}

// The model's data in a readable form (for a failure's message).
std::string describe(const Model &m) {
  std::ostringstream o;
  o.precision(17);
  o << (m.sense < 0 ? "max" : "min");
  for (int j = 0; j < m.n(); ++j) o << " " << m.obj[j] << " x" << j;
  o << "\n";
  for (int j = 0; j < m.n(); ++j) o << "x" << j << " " << m.ctype[j] << " [" << m.lb[j] << ", " << m.ub[j] << "]\n";
  for (const Row &r : m.rows) {
    for (auto [j, v] : r.terms) o << " " << v << " x" << j;
    o << " " << r.sense << " " << r.rhs << "\n";
  }
  for (const Quad &q : m.qcs) {
    for (auto [j, v] : q.lin) o << " " << v << " x" << j;
    for (auto [i, j, v] : q.quad) o << " " << v << " x" << i << "*x" << j;
    o << " " << q.sense << " " << q.rhs << "\n";
  }
  return o.str();
}

Model random_miqcp(uint64_t seed) {
  Draw g(seed);
  Model m;
  m.name = "random";
  m.sense = g.below(2) ? 1 : -1;
  const double steps[] = {-2, -1.5, -1, -0.5, 0.5, 1, 1.25, 2};
  auto cost = [&] { return g.pick(steps); };
  const int ni = 1 + g.below(3), nc = 2 + g.below(3);
  std::vector<int> ints, conts;
  for (int k = 0; k < ni; ++k) {
    if (g.below(2)) {
      ints.push_back(m.col(cost(), 0, 1, 'B'));
    } else {
      const double lo = g.below(2) ? 0 : -1;
      ints.push_back(m.col(cost(), lo, lo + 1 + g.below(3), 'I'));
    }
  }
  const double los[] = {0, 0, -1, -5}, ups[] = {1, 4, 10};
  for (int k = 0; k < nc; ++k) conts.push_back(m.col(cost(), g.pick(los), g.pick(ups), 'C'));
  const double scales[] = {1e-2, 1, 1, 1e2, 1e4, 1e6};
  const double fractions[] = {0.5, 0.000024, 0.37, 0.999993, 0.25};
  auto nonneg = [&](const std::vector<int> &from) {
    std::vector<int> c;
    for (int j : from)
      if (m.lb[j] >= 0) c.push_back(j);
    return c;
  };
  const int nq = 1 + g.below(3);
  for (int q = 0; q < nq; ++q) {
    const double scale = g.pick(scales);
    const int kind = g.below(3);
    std::vector<int> heads = nonneg(ints), others = nonneg(conts);
    for (int j : others) heads.push_back(j);
    if (kind == 1 && !heads.empty()) {
      // sum w_j x_j^2 <= scale h^2 over two continuous members.
      const int h = heads[g.below(static_cast<int>(heads.size()))];
      Quad c{{}, {}, 'L', 0};
      for (int t = 0; t < 2; ++t) {
        const int j = conts[g.below(nc)];
        if (j != h) c.quad.push_back({j, j, 0.5 + g.unit()});
      }
      c.quad.push_back({h, h, -scale});
      if (c.quad.size() > 1) m.qcs.push_back(c);
    } else if (kind == 2 && others.size() >= 1 && !heads.empty()) {
      // x^2 <= scale u v with u, v >= 0 (v may be an integer).
      const int x = conts[g.below(nc)], u = others[g.below(static_cast<int>(others.size()))];
      const int v = heads[g.below(static_cast<int>(heads.size()))];
      if (x != u && x != v && u != v) m.qcs.push_back(Quad{{}, {{x, x, 1}, {u, v, -scale}}, 'L', 0});
    } else {
      // sum w_j (x_j - c_j)^2 <= scale rho^2 about a point of the box.
      Quad c{{}, {}, 'L', 0};
      double rhs = scale * (0.3 + 2 * g.unit());
      std::vector<int> cols = {conts[g.below(nc)], conts[g.below(nc)], ints[g.below(ni)]};
      std::sort(cols.begin(), cols.end());
      cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      for (int j : cols) {
        const double w = scale * (0.5 + g.unit()), at = m.lb[j] + g.unit() * (m.ub[j] - m.lb[j]);
        c.quad.push_back({j, j, w});
        c.lin.push_back({j, -2 * w * at});
        rhs -= w * at * at;
      }
      c.rhs = rhs;
      m.qcs.push_back(c);
    }
  }
  const int nr = 1 + g.below(2);
  const double coefs[] = {1, 2, 3, -1, -2};
  for (int r = 0; r < nr; ++r) {
    Row row{{}, g.below(3) ? 'L' : 'G', 0};
    double at = 0;
    std::vector<int> cols = {ints[g.below(ni)], conts[g.below(nc)]};
    if (g.below(2)) cols.push_back(ints[g.below(ni)]);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int j : cols) {
      const double a = g.pick(coefs), mid = m.ctype[j] == 'C' ? 0.5 * (m.lb[j] + m.ub[j]) : std::floor(0.5 * (m.lb[j] + m.ub[j]));
      row.terms.push_back({j, a});
      at += a * mid;
    }
    row.rhs = row.sense == 'L' ? std::floor(at) + g.pick(fractions) : std::ceil(at) - g.pick(fractions);
    m.rows.push_back(row);
  }
  return m;
}

// The model with every row and quadratic constraint moved inward by t.
Model tightened(Model m, double t) {
  for (Row &r : m.rows)
    if (r.sense == 'L') r.rhs -= t;
    else if (r.sense == 'G') r.rhs += t;
  for (Quad &q : m.qcs)
    if (q.sense == 'L') q.rhs -= t;
    else if (q.sense == 'G') q.rhs += t;
  return m;
}

// Random convex MIQCPs through ZRVmipopt at every strategy and presolve
// setting against the enumeration of their integer assignments: the same
// status (optimal or infeasible) and the same value, the point checked on
// the model's data. ZARNO_MIQCP_RANDOM_SEEDS runs more seeds (the sweep of
// tools/bench/miqcp_random.sh); ZARNO_MIQCP_RANDOM_THREADS runs them on that
// many deterministic threads.
TEST_F(MiqcpSearchTest, RandomConvexMiqcpsMeetTheirEnumeratedOptima) {
  // Seeds whose models showed faults: a node of fixed integers whose barrier
  // point breaks a row by its accuracy (3, 87), a presolve that leaves no
  // integer column (35), a constraint of large coefficients the barrier
  // holds only relatively (238), a relaxation integral only within the
  // tolerance whose rounding has no point or a worse one (559, 569, 1016,
  // 1401), a node of fixed integers whose barrier point and first repair
  // break a row of large values by the barrier's accuracy, settled only
  // once the repair is made again with a tighter tolerance (530); cones
  // whose bounds leave them almost no slack, around a head whose upper
  // bound is tiny, fixed by presolve at the head's bound although the rows
  // tie the head to other columns (2208, 8283); an integer column that the
  // way back from presolve computes from other columns, off its integer by
  // a rounding error (2934); a plain MIP whose root clique and probing
  // passes empty a domain under the cutoff of an incumbent a heuristic
  // found, which proves that incumbent optimal (9047); a cone the search's
  // point meets by its norm form but not by its slack, which the model's
  // check refuses and the way back pulls inside (111); a column the form's
  // presolve ties to a multiple of an integer, integral by implication,
  // whose fractional lower bound a rounding cut took for an integer one,
  // cutting off the optimum (14806); an integer at 0 under a product, whose
  // cone form then has no interior, so that its barrier's point was taken
  // for the assignment's optimum (5245, 7062); a model answer pulled inside
  // a constraint of large terms at the cost of its objective (7090); a
  // bound from the objective rounded past a row's side in the MIP presolve
  // (9569); a node pruned by a screening LP stopped at the objective limit
  // short of its optimum (12475), or ended optimal short of it after its
  // bounds were changed in place (6906, 8847), and so did the cone search's
  // node LP (17603); a search over the cone form whose incumbent the model
  // refuses or whose point is integral only within the tolerance under a
  // product, so that the cone search must take the model (19026); a bounded
  // node the barrier's retry read as unbounded (11832, 18338); an assignment
  // whose only points sit on a cone's apex (13010); a node fixing an integer
  // factor of a product at 0, whose barrier stopped short and whose node
  // LP, changed in place, ended infeasible where a copy of it has an optimum
  // (23301, 24189); an enumeration that spent the feasibility tolerance on a
  // constraint of small slope, better than the exact optimum by more than the
  // comparison's tolerance (29646); and a few others.
  // ZARNO_MIQCP_RANDOM_THREADS sets the thread count (1 by default;
  // deterministic parallel above 1).
  std::vector<int> seeds = {1,    2,    3,    4,    35,    87,    111,   238,   530,   559,   569,   1016,  1401, 2208, 2934,
                            5245, 6906, 7062, 7090, 8283,  8847,  9047,  9569,  11832, 12475, 13010, 14806, 17603, 18338, 19026,
                            23301, 24189, 29646};
  const int threads = std::getenv("ZARNO_MIQCP_RANDOM_THREADS") ? std::atoi(std::getenv("ZARNO_MIQCP_RANDOM_THREADS")) : 1;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, std::max(1, threads)), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  if (const char *s = std::getenv("ZARNO_MIQCP_RANDOM_SEEDS")) {
    const int first = std::getenv("ZARNO_MIQCP_RANDOM_FIRST") ? std::atoi(std::getenv("ZARNO_MIQCP_RANDOM_FIRST")) : 1;
    seeds.clear();
    for (int k = 0; k < std::max(1, std::atoi(s)); ++k) seeds.push_back(first + k);
  }
  for (int seed : seeds) {
    const Model m = random_miqcp(static_cast<uint64_t>(seed));
    const double expect = enumerate(env, m);
    // Every point of the model with its rows and constraints tightened by
    // the feasibility tolerance is a point of the model, so the search's
    // answer is never worse than that model's optimum. The enumeration of
    // the model itself may use the tolerance: on a constraint of small
    // slope 1e-6 of violation buys more objective than the comparison's
    // tolerance (seed 29646: slope 0.016, 3e-5 of a column of cost 0.5),
    // which the search's answer, held to the same tolerance, may use or not.
    const double inner = enumerate(env, tightened(m, 1e-6));
    const double floor_value = std::fabs(inner) > 1e70 ? expect : inner;
    const bool none = std::fabs(expect) > 1e70;
    for (int strategy : {2, 1, 0})
      for (int presolve : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " strategy " << strategy << " presolve " << presolve
                                        << " threads " << threads << "\n" << describe(m));
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIQCPSTRAT, strategy), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
        ZRVfreeprob(env, &lp);
        int st = 0;
        lp = ZRVcreateprob(env, &st, "random");
        ASSERT_EQ(load_model(env, lp, m, true), 0);
        ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-9), 0);
        // Each case goes on to the next on a failure, so that a sweep
        // reports all of them.
        const int rc = ZRVmipopt(env, lp);
        EXPECT_EQ(rc, 0) << errors;
        errors.clear();
        if (rc) continue;
        const int stat = ZRVgetstat(env, lp);
        const bool optimal = stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE;
        // The barrier of an assignment whose only points sit on a cone's
        // apex may find none; an answer is then judged by its point alone.
        if (none && !optimal) {
          EXPECT_TRUE(stat == ZRV_MIP_INFEASIBLE || stat == ZRV_MIP_INF_OR_UNBD) << stat;
          continue;
        }
        EXPECT_TRUE(optimal) << stat << " expected " << expect;
        if (!optimal) continue;
        double obj = 0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        if (none) {
          std::vector<double> x(m.n());
          ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
          EXPECT_LE(worst_relative_violation(m, x), 1e-6);
          continue;
        }
        // Never worse than the tightened model's enumeration. A better value is the
        // tolerance's: x^2 <= u v at v = 0 lets |x| reach the square root
        // of the tolerance, which the barrier of an assignment does not
        // use; the point's check below decides.
        const double tol = 1e-5 * std::max(1.0, std::fabs(expect));
        EXPECT_LE(m.sense * (obj - floor_value), tol) << "expected " << expect << ", tightened " << inner;
        std::vector<double> x(m.n());
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n() - 1), 0);
        EXPECT_NEAR(objective_at(m, x), obj, tol);
        EXPECT_LE(worst_relative_violation(m, x), 1e-6);
        // The reported slack of every quadratic constraint (all of sense
        // 'L') meets the feasibility tolerance in the constraint's own
        // terms, also for a cone the search held by its norm form.
        if (!m.qcs.empty()) {
          std::vector<double> slack(m.qcs.size());
          ASSERT_EQ(ZRVgetqconstrslack(env, lp, slack.data(), 0, static_cast<int>(m.qcs.size()) - 1), 0);
          for (size_t q = 0; q < slack.size(); ++q) EXPECT_GE(slack[q], -1e-6) << "quadratic constraint " << q;
        }
        // Integer columns are integral within the integrality tolerance (an
        // incumbent beyond it would be reported as optimal with
        // infeasibilities): the way back from presolve computes a column
        // that presolve expressed by others from their values, with their
        // rounding errors.
        for (int j = 0; j < m.n(); ++j)
          if (m.ctype[j] != 'C') EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
      }
  }
}
