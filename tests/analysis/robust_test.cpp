// Robust optimization: hand-solved budgets, a scenario oracle on random LPs
// and MILPs (the counterpart's optimum must equal that of the model holding
// one row per worst-case scenario the budget allows), the sign
// normalisation of the deviation problems, the building blocks of the counterpart,
// bad input and the nominal problem put back on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "peer_solver.h"
#include "analysis/robust.h"
#include "analysis/robustcp.h"
#include "analysis/robustdev.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;
constexpr int kInconsistent = 9017;

// A model given densely (0 is no entry).
struct Model {
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> A;
  std::string sense;
  std::vector<double> rhs, rng;
  std::string ctype;  // empty: continuous
  int objsen = 1;
};

int load(ZRVENVptr env, ZRVLPptr lp, const Model &m) {
  const int n = int(m.obj.size()), r = int(m.A.size());
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(int(ind.size()));
    for (int i = 0; i < r; ++i)
      if (m.A[i][j] != 0) ind.push_back(i), val.push_back(m.A[i][j]);
    cnt.push_back(int(ind.size()) - beg.back());
  }
  ind.push_back(0), val.push_back(0);
  std::vector<char> s(m.sense.begin(), m.sense.end());
  std::vector<double> obj = m.obj, lb = m.lb, ub = m.ub, rhs = m.rhs, rng = m.rng;
  s.push_back(0), rhs.push_back(0);
  int st = ZRVcopylp(env, lp, n, r, m.objsen, obj.data(), rhs.data(), s.data(), beg.data(), cnt.data(), ind.data(),
                     val.data(), lb.data(), ub.data(), rng.empty() ? nullptr : rng.data());
  if (!st && !m.ctype.empty()) {
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    std::vector<char> t(m.ctype.begin(), m.ctype.end());
    st = ZRVchgctype(env, lp, n, idx.data(), t.data());
  }
  return st;
}

// A model of the same shape with every datum 0.
Model zeros_like(const Model &m) {
  Model z = m;
  std::fill(z.obj.begin(), z.obj.end(), 0.0);
  std::fill(z.lb.begin(), z.lb.end(), 0.0);
  std::fill(z.ub.begin(), z.ub.end(), 0.0);
  std::fill(z.rhs.begin(), z.rhs.end(), 0.0);
  for (auto &row : z.A) std::fill(row.begin(), row.end(), 0.0);
  z.rng.clear();
  z.ctype.clear();
  return z;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class Robust : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0);
    ZRVsetdblparam(env, ZRV_PARAM_EPAGAP, 0);
    lp = ZRVcreateprob(env, &st, "nominal");
    lo = ZRVcreateprob(env, &st, "lower");
    up = ZRVcreateprob(env, &st, "upper");
    ASSERT_TRUE(lp && lo && up);
  }
  void TearDown() override {
    for (ZRVLPptr *p : {&lp, &lo, &up}) ZRVfreeprob(env, p);
    ZRVcloseZARNO(&env);
  }
  // The nominal model and its deviations (lower and upper given densely
  // over the same shape; unlisted data 0).
  void setup(const Model &nominal, const Model &lower, const Model &upper) {
    ASSERT_EQ(load(env, lp, nominal), 0);
    ASSERT_EQ(load(env, lo, lower), 0);
    ASSERT_EQ(load(env, up, upper), 0);
  }
  // Everything of a problem a file holds: data, names, bounds, types.
  std::string snapshot(ZRVLPptr p) {
    const std::string path = test_tmp_path("robust_snapshot.lp");
    EXPECT_EQ(ZRVwriteprob(env, p, path.c_str(), "LP"), 0);
    std::string s = slurp(path);
    std::remove(path.c_str());
    return s + "/" + std::to_string(ZRVgetnumcols(env, p)) + "x" + std::to_string(ZRVgetnumrows(env, p));
  }
  std::vector<double> x_of(ZRVLPptr p) {
    std::vector<double> x(ZRVgetnumcols(env, p));
    EXPECT_EQ(ZRVgetx(env, p, x.data(), 0, int(x.size()) - 1), 0);
    return x;
  }
  double objval(ZRVLPptr p) {
    double z = NAN;
    EXPECT_EQ(ZRVgetobjval(env, p, &z), 0);
    return z;
  }
  double coef(ZRVLPptr p, int i, int j) {
    double v = NAN;
    EXPECT_EQ(ZRVgetcoef(env, p, i, j, &v), 0);
    return v;
  }
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr, lo = nullptr, up = nullptr;
};

// max x + y, x + y <= 2, x, y >= 0, both entries may rise by 1.
Model small_nominal() { return Model{{1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}}, "L", {2}, {}, "", -1}; }

TEST_F(Robust, HandSolvedBudgets) {
  Model upper = zeros_like(small_nominal());
  upper.A = {{1, 1}};
  setup(small_nominal(), zeros_like(small_nominal()), upper);
  const std::string before = snapshot(lp);
  struct Case {
    const char *what;
    bool defaults;
    double budget, objective, x;
  } cases[] = {
      {"budget 1", false, 1, 4.0 / 3, 2.0 / 3}, {"budget 2", false, 2, 1, 0.5},
      {"budget 0.5", false, 0.5, 1.6, 0.8},     {"budget 0", false, 0, 2, -1},
      {"negative budget", false, -1, 2, -1},    {"default budgets: half of two entries", true, 0, 4.0 / 3, 2.0 / 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    double b = k.budget;
    ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, k.defaults ? nullptr : &b, 0), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    EXPECT_NEAR(objval(lp), k.objective, 1e-7);
    const std::vector<double> x = x_of(lp);
    if (k.x >= 0) {
      EXPECT_NEAR(x[0], k.x, 1e-7);
      EXPECT_NEAR(x[1], k.x, 1e-7);
    }
    EXPECT_LE(x[0] + x[1], 2 + 1e-7);
    // A primal point only: method 13, no duals.
    EXPECT_EQ(ZRVgetmethod(env, lp), 13);
    double pi = 0;
    EXPECT_NE(ZRVgetpi(env, lp, &pi, 0, 0), 0);
    EXPECT_EQ(snapshot(lp), before);
  }
}

// The call normalises the caller's pair first: upward deviations given in
// the lower problem protect as if given in the upper one, and stay there.
TEST_F(Robust, DeviationsGivenTheWrongWayRoundAreExchangedFirst) {
  Model lower = zeros_like(small_nominal());
  lower.A = {{1, 1}};
  setup(small_nominal(), lower, zeros_like(small_nominal()));
  double budget = 1;
  ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, &budget, 0), 0);
  EXPECT_NEAR(objval(lp), 4.0 / 3, 1e-7);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(coef(up, 0, j), 1);
    EXPECT_EQ(coef(lo, 0, j), 0);
  }
}

// Six objective coefficients may rise: half of them by default.
TEST_F(Robust, DefaultObjectiveBudgetIsHalfTheUncertainCoefficients) {
  Model nominal{std::vector<double>(6, 1), std::vector<double>(6, 1), std::vector<double>(6, 10),
                {std::vector<double>(6, 1)}, "G", {6}};
  Model upper = zeros_like(nominal);
  upper.obj.assign(6, 1);
  setup(nominal, zeros_like(nominal), upper);
  double none = 0;
  // min sum x, x >= 1: the worst case adds one for every coefficient the
  // budget lets deviate.
  for (double budget : {-1.0, 3.0, 0.0, 2.5, 6.0, 40.0, HUGE_VAL}) {
    SCOPED_TRACE(budget);
    ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, &none, budget), 0);
    // Beyond six the budget has nothing left to add.
    EXPECT_NEAR(objval(lp), 6 + (budget < 0 ? 3 : std::min(budget, 6.0)), 1e-7);
  }
}

// ---------------------------------------------------------------------------
// The scenario oracle.

struct Datum {
  int col;       // -1: the right-hand side
  double delta;  // the worst deviation
};

// Every vertex of the budget set {0 <= u <= 1, sum u <= budget}: at most
// floor(budget) data at 1 and one more at the fraction.
void scenarios(int count, double budget, const std::function<void(const std::vector<double> &)> &fn) {
  if (!(budget > 0)) {
    fn(std::vector<double>(count, 0.0));
    return;
  }
  const int whole = int(std::floor(budget));
  const double frac = budget - whole;
  std::vector<double> u(count, 0.0);
  std::function<void(int, int, bool)> walk = [&](int at, int ones, bool frac_used) {
    if (at == count) {
      fn(u);
      return;
    }
    u[at] = 0;
    walk(at + 1, ones, frac_used);
    if (ones < whole) {
      u[at] = 1;
      walk(at + 1, ones + 1, frac_used);
    }
    if (frac > 0 && !frac_used) {
      u[at] = frac;
      walk(at + 1, ones, true);
    }
    u[at] = 0;
  };
  walk(0, 0, false);
}

struct RandomCase {
  Model nominal, lower, upper;
  std::vector<double> budgets;
  double obj_budget;
};

RandomCase random_case(std::mt19937 &rng, bool mip, bool signs) {
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  const int n = pick(3, 6), m = pick(2, 4);
  RandomCase c;
  Model &p = c.nominal;
  p.obj.resize(n), p.lb.assign(n, 0), p.ub.assign(n, 10);
  for (int j = 0; j < n; ++j) p.obj[j] = pick(-5, 3);
  // Columns of either sign (split in two) and non-positive ones, and
  // maximisation, where asked.
  if (signs) {
    for (int j = 0; j < n; ++j) {
      const int k = pick(0, 3);
      if (k == 0) p.lb[j] = -10;
      else if (k == 1) p.lb[j] = -10, p.ub[j] = 0;
    }
    if (pick(0, 1)) p.objsen = -1;
  }
  p.A.assign(m, std::vector<double>(n, 0));
  c.lower = zeros_like(p), c.upper = zeros_like(p);
  c.lower.A.assign(m, std::vector<double>(n, 0)), c.upper.A.assign(m, std::vector<double>(n, 0));
  c.lower.rhs.assign(m, 0), c.upper.rhs.assign(m, 0);
  for (int i = 0; i < m; ++i) {
    const bool less = i % 2 == 0;
    p.sense += less ? 'L' : 'G';
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 3) == 0) continue;
      p.A[i][j] = less ? pick(1, 5) : pick(1, 4);
      sum += p.A[i][j];
    }
    if (sum == 0) p.A[i][0] = 1, sum = 1;
    // 2 to 4 uncertain entries, rising and falling.
    int placed = 0;
    const int want = pick(2, 4);
    for (int j = 0; j < n && placed < want; ++j) {
      if (p.A[i][j] == 0) continue;
      c.upper.A[i][j] = 0.5 * pick(1, 4);
      c.lower.A[i][j] = -0.25 * pick(1, 3);
      ++placed;
    }
    p.rhs.push_back(less ? pick(15, 30) : pick(2, 6));
    if (less) c.lower.rhs[i] = -pick(0, 3);
    else c.upper.rhs[i] = pick(0, 2);
    const int kind = pick(0, 3);
    c.budgets.push_back(kind == 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 1.5 : 0.5 * pick(0, 8));
  }
  for (int j = 0; j < n; ++j) {
    if (pick(0, 1)) c.upper.obj[j] = pick(1, 3);
    if (signs && pick(0, 1)) c.lower.obj[j] = -pick(1, 2);
  }
  c.obj_budget = 0.5 * pick(0, 6);
  c.lower.sense = c.upper.sense = p.sense;
  if (mip)
    for (int j = 0; j < n; ++j) p.ctype += pick(0, 2) ? 'I' : 'C';
  return c;
}

// The uncertain data of row i, each deviation of each problem on its own:
// the budget set's vertices put at most floor(G) of them at 1 and one more
// at the fraction. Those that cannot hurt (a falling entry of an 'L' row on
// a column >= 0, a rising right-hand side of an 'L' row, ...) only add
// scenarios that are never the worst.
std::vector<Datum> row_data(const RandomCase &c, int i) {
  std::vector<Datum> d;
  for (const Model *dev : {&c.upper, &c.lower}) {
    for (int j = 0; j < int(c.nominal.obj.size()); ++j)
      if (dev->A[i][j] != 0) d.push_back({j, dev->A[i][j]});
    if (dev->rhs[i] != 0) d.push_back({-1, dev->rhs[i]});
  }
  return d;
}

// The model with one row per scenario and the objective as an epigraph
// column t (min t, t >= c x + deviations; max t, t <= c x + deviations).
Model scenario_model(const RandomCase &c) {
  const Model &p = c.nominal;
  const int n = int(p.obj.size());
  Model s;
  s.obj.assign(n + 1, 0), s.obj[n] = 1;
  s.lb = p.lb, s.lb.push_back(-kInf);
  s.ub = p.ub, s.ub.push_back(kInf);
  if (!p.ctype.empty()) s.ctype = p.ctype + 'C';
  for (int i = 0; i < int(p.A.size()); ++i) {
    const std::vector<Datum> d = row_data(c, i);
    scenarios(int(d.size()), c.budgets[i], [&](const std::vector<double> &u) {
      std::vector<double> row = p.A[i];
      row.push_back(0);
      double rhs = p.rhs[i];
      for (size_t q = 0; q < d.size(); ++q) {
        if (d[q].col < 0) rhs += u[q] * d[q].delta;
        else row[d[q].col] += u[q] * d[q].delta;
      }
      s.A.push_back(row), s.sense += p.sense[i], s.rhs.push_back(rhs);
    });
  }
  s.objsen = p.objsen;
  std::vector<Datum> od;
  for (const Model *dev : {&c.upper, &c.lower})
    for (int j = 0; j < n; ++j)
      if (dev->obj[j] != 0) od.push_back({j, dev->obj[j]});
  scenarios(int(od.size()), c.obj_budget, [&](const std::vector<double> &u) {
    std::vector<double> row(n + 1, 0);
    for (int j = 0; j < n; ++j) row[j] = -p.obj[j];
    for (size_t q = 0; q < od.size(); ++q) row[od[q].col] -= u[q] * od[q].delta;
    row[n] = 1;
    s.A.push_back(row), s.sense += p.objsen > 0 ? 'G' : 'L', s.rhs.push_back(0);
  });
  return s;
}

TEST_F(Robust, OptimumEqualsTheWorstCaseOverEveryScenario) {
  std::mt19937 rng(20270101);
  int solved = 0, signed_solved = 0, peers = 0;
  for (int round = 0; round < 60; ++round) {
    const bool mip = round % 3 == 2, signs = round >= 30;
    SCOPED_TRACE(std::string(mip ? "MILP" : "LP") + (signs ? " with signed columns" : "") + " round " +
                 std::to_string(round));
    const RandomCase c = random_case(rng, mip, signs);
    ASSERT_EQ(load(env, lp, c.nominal), 0);
    ASSERT_EQ(load(env, lo, c.lower), 0);
    ASSERT_EQ(load(env, up, c.upper), 0);
    std::vector<double> budgets = c.budgets;
    ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, budgets.data(), c.obj_budget), 0);
    const int stat = ZRVgetstat(env, lp);

    const Model s = scenario_model(c);
    int st = 0;
    ZRVLPptr sp = ZRVcreateprob(env, &st, "scenarios");
    ASSERT_EQ(load(env, sp, s), 0);
    ASSERT_EQ(mip ? ZRVmipopt(env, sp) : ZRVlpopt(env, sp), 0);
    const int sstat = ZRVgetstat(env, sp);
    const bool feasible = sstat == 1 || sstat == 101 || sstat == 102;
    if (!feasible) {
      EXPECT_TRUE(stat == 2 || stat == 3 || stat == 103 || stat == 119) << stat << " against " << sstat;
      ZRVfreeprob(env, &sp);
      continue;
    }
    ASSERT_TRUE(stat == 1 || stat == 101 || stat == 102) << stat;
    ++solved;
    signed_solved += signs;
    const double want = objval(sp), got = objval(lp);
    EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
    // The peer solver on the same scenario model, where it is installed.
    if (solved % 7 == 1 && test_data_file_exists(highs_program())) {
      const std::string path = test_tmp_path("robust_scenarios.lp");
      ASSERT_EQ(ZRVwriteprob(env, sp, path.c_str(), nullptr), 0);
      const double peer = highs_objective(path);
      EXPECT_NEAR(peer, want, (mip ? 1e-4 : 1e-6) * std::max(1.0, std::fabs(want)));
      std::remove(path.c_str());
      ++peers;
    }
    // The point holds in every scenario row, and its objective in the worst
    // scenario is the value reported.
    const std::vector<double> x = x_of(lp);
    const int sense = c.nominal.objsen;
    double worst = sense > 0 ? -kInf : kInf;
    for (size_t r = 0; r < s.A.size(); ++r) {
      double ax = 0;
      for (size_t j = 0; j < x.size(); ++j) ax += s.A[r][j] * x[j];
      if (s.A[r].back() != 0) {  // objective scenario: (c + deviations) x = -ax
        worst = sense > 0 ? std::max(worst, -ax) : std::min(worst, -ax);
        continue;
      }
      const double tol = 1e-6 * std::max(1.0, std::fabs(s.rhs[r]));
      if (s.sense[r] == 'L') EXPECT_LE(ax, s.rhs[r] + tol) << "scenario row " << r;
      else EXPECT_GE(ax, s.rhs[r] - tol) << "scenario row " << r;
    }
    for (size_t j = 0; j < x.size(); ++j) {
      EXPECT_GE(x[j], c.nominal.lb[j] - 1e-9);
      EXPECT_LE(x[j], c.nominal.ub[j] + 1e-9);
      if (mip && c.nominal.ctype[j] == 'I') EXPECT_NEAR(x[j], std::round(x[j]), 1e-6);
    }
    if (std::fabs(worst) == kInf) {
      worst = 0;
      for (size_t j = 0; j < x.size(); ++j) worst += c.nominal.obj[j] * x[j];
    }
    EXPECT_NEAR(worst, got, 1e-6 * std::max(1.0, std::fabs(got)));
    ZRVfreeprob(env, &sp);
  }
  EXPECT_GE(solved, 30);
  EXPECT_GE(signed_solved, 10);
  std::printf("[ measured ] %d of 60 feasible (%d with signed columns), %d also solved by the peer\n", solved,
              signed_solved, peers);
  if (peers == 0) std::printf("[   NOTE   ] no peer solver at %s: the comparison is skipped\n", highs_program().c_str());
}

// ---------------------------------------------------------------------------
// The deviation problems.

TEST_F(Robust, SignNormalisationExchangesAndMovesData) {
  // Two rows, two columns; per case one datum placed in the two problems.
  Model shape{{0, 0}, {0, 0}, {0, 0}, {{0, 0}, {0, 0}}, "LL", {0, 0}};
  struct Case {
    const char *what;
    double lower, upper;  // entry (0, 1) in each problem (0: none)
    int status;
    double lower_after, upper_after;
  } cases[] = {
      {"-3 only in the upper problem moves", 0, -3, 0, -3, 0},
      {"+2 below and -1 above change places", 2, -1, 0, -1, 2},
      {"+1 only in the lower problem moves", 1, 0, 0, 0, 1},
      {"falling in both", -1, -2, kInconsistent, NAN, NAN},
      {"rising in both", 2, 3, kInconsistent, NAN, NAN},
      {"right signs stay", -1, 2, 0, -1, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Model l = shape, u = shape;
    l.A[0][1] = k.lower, u.A[0][1] = k.upper;
    // An objective datum of the wrong sign in the upper problem moves too.
    u.obj[0] = -4;
    ASSERT_EQ(load(env, lo, l), 0);
    ASSERT_EQ(load(env, up, u), 0);
    Environment *e = reinterpret_cast<Environment *>(env);
    int st = robust_normalize_pair(e, up, lo, +1);
    if (!st) st = robust_normalize_pair(e, lo, up, -1);
    EXPECT_EQ(st, k.status);
    double ol = 0, ou = 0;
    ASSERT_EQ(ZRVgetobj(env, lo, &ol, 0, 0), 0);
    ASSERT_EQ(ZRVgetobj(env, up, &ou, 0, 0), 0);
    // The objective is exchanged before the matrix is looked at.
    EXPECT_EQ(ol, -4);
    EXPECT_EQ(ou, 0);
    if (k.status) continue;
    EXPECT_EQ(coef(lo, 0, 1), k.lower_after);
    EXPECT_EQ(coef(up, 0, 1), k.upper_after);
  }
}

TEST_F(Robust, RangeValuesOfOneProblemOnlyStayWhereTheyAre) {
  Model l{{0}, {0}, {0}, {{-1}}, "L", {0}, {5}}, u{{0}, {0}, {0}, {{1}}, "L", {0}};
  ASSERT_EQ(load(env, lo, l), 0);
  ASSERT_EQ(load(env, up, u), 0);
  Environment *e = reinterpret_cast<Environment *>(env);
  ASSERT_EQ(robust_normalize_pair(e, up, lo, +1), 0);
  ASSERT_EQ(robust_normalize_pair(e, lo, up, -1), 0);
  double r = 0;
  ASSERT_EQ(ZRVgetrngval(env, lo, &r, 0, 0), 0);
  EXPECT_EQ(r, 5);
}

TEST_F(Robust, DeviationsFromAbsoluteData) {
  Environment *e = reinterpret_cast<Environment *>(env);
  Model nominal{{1, 2}, {0, 1}, {4, 5}, {{1, 2}, {3, 0}}, "LG", {6, 1}};
  // The same data: every deviation 0, no matrix entries left.
  ASSERT_EQ(load(env, lp, nominal), 0);
  ASSERT_EQ(load(env, up, nominal), 0);
  ASSERT_EQ(robust_deviation_from(e, lp, up), 0);
  double v[2];
  ASSERT_EQ(ZRVgetobj(env, up, v, 0, 1), 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  ASSERT_EQ(ZRVgetrhs(env, up, v, 0, 1), 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(coef(up, i, j), 0) << i << "," << j;
  // Highest values: entries above, one new, one gone.
  Model high = nominal;
  high.A = {{1.5, 0}, {3, 7}};
  high.obj = {2, 2};
  ASSERT_EQ(load(env, up, high), 0);
  ASSERT_EQ(robust_deviation_from(e, lp, up), 0);
  EXPECT_EQ(coef(up, 0, 0), 0.5);
  EXPECT_EQ(coef(up, 0, 1), -2);
  EXPECT_EQ(coef(up, 1, 0), 0);
  EXPECT_EQ(coef(up, 1, 1), 7);
  ASSERT_EQ(ZRVgetobj(env, up, v, 0, 1), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 0);
  // Shapes, senses and names must agree; q is left as it was.
  struct Bad {
    const char *what;
    std::function<void()> edit;
  } bad[] = {
      {"another sense", [&] { char g = 'G'; int i = 0; ZRVchgsense(env, up, 1, &i, &g); }},
      {"fewer rows", [&] { ZRVdelrows(env, up, 1, 1); }},
      {"names on one only", [&] {
         char a[] = "r1", b[] = "r2", c[] = "x1", d[] = "x2";
         char *rn[] = {a, b}, *cn[] = {c, d};
         int idx[] = {0, 1};
         ZRVchgrowname(env, lp, 2, idx, rn);
         ZRVchgcolname(env, lp, 2, idx, cn);
       }},
  };
  for (const Bad &k : bad) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(load(env, lp, nominal), 0);
    ASSERT_EQ(load(env, up, high), 0);
    k.edit();
    const std::string before = snapshot(up);
    EXPECT_EQ(robust_deviation_from(e, lp, up), kInconsistent);
    EXPECT_EQ(snapshot(up), before);
    // Both conversions: the first failure ends them, the other problem
    // stays as it was.
    const std::string lower_before = snapshot(lo);
    EXPECT_EQ(robust_make_deviations(e, lp, up, lo), kInconsistent);
    EXPECT_EQ(snapshot(lo), lower_before);
  }
}

// ---------------------------------------------------------------------------
// The counterpart's building blocks.

TEST_F(Robust, CounterpartBuildingBlocks) {
  Environment *e = reinterpret_cast<Environment *>(env);
  // Columns: x0 free, x1 in [-5, 0], x2 in [2, 8]; rows 'L', 'G', 'E'.
  Model nominal{{1, 1, 1}, {-kInf, -5, 2}, {kInf, 0, 8}, {{1, 1, 0}, {1, 0, 1}, {0, 0, 1}}, "LGE", {4, 1, 3}};
  Model upper = zeros_like(nominal);
  upper.A = {{1, 1, 0}, {0, 0, 0}, {0, 0, 1}};  // x0 and x1 in the 'L' row, x2 in the 'E' row
  Model lower = zeros_like(nominal);
  lower.A = {{0, 0, 0}, {-2, 0, -1}, {0, 0, 0}};  // x0 and x2 in the 'G' row
  setup(nominal, lower, upper);
  const double budgets[3] = {1, 2, 1};
  ASSERT_EQ(robust_build_counterpart(e, lp, lo, up, budgets, 0), 0);
  // z0 (objective 0: no objective budget), z1..z3; x0 split once (two
  // columns and one row) for its two data; a protection column and row for
  // x0 in row 0, x0 in row 1 and x2 in row 1; none for x1, whose positive
  // part does not exist; x2 fixed by its 'E' entry.
  EXPECT_EQ(ZRVgetnumcols(env, lp), 3 + 1 + 3 + 2 + 3);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 3 + 1 + 3);
  double obj = -1;
  ASSERT_EQ(ZRVgetobj(env, lp, &obj, 3, 3), 0);
  EXPECT_EQ(obj, 0);
  // Budget columns: +G in the 'L' row, -G in the 'G' row, none in the 'E' row.
  EXPECT_EQ(coef(lp, 0, 4), 1);
  EXPECT_EQ(coef(lp, 1, 5), -2);
  EXPECT_EQ(coef(lp, 2, 6), 0);
  // The split row x0 - xp - xn = 0.
  EXPECT_EQ(coef(lp, 3, 0), 1);
  EXPECT_EQ(coef(lp, 3, 7), -1);
  EXPECT_EQ(coef(lp, 3, 8), -1);
  // The 'G' row's protection columns enter with -1.
  EXPECT_EQ(coef(lp, 1, 10), -1);
  EXPECT_EQ(coef(lp, 1, 11), -1);
  double lb = 0, ub = 0;
  ASSERT_EQ(ZRVgetlb(env, lp, &lb, 2, 2), 0);
  ASSERT_EQ(ZRVgetub(env, lp, &ub, 2, 2), 0);
  EXPECT_EQ(lb, 2);
  EXPECT_EQ(ub, 0);
}

// An 'E' row whose right-hand side may move cannot be protected.
TEST_F(Robust, UncertainEqualityRightHandSideIsInfeasibleWithoutASolve) {
  Model nominal{{1, 1}, {0, 0}, {10, 10}, {{1, 1}}, "E", {2}};
  Model upper = zeros_like(nominal);
  upper.rhs = {1};
  setup(nominal, zeros_like(nominal), upper);
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  const std::string before = snapshot(lp);
  double budget = 1;
  ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, &budget, 0), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 3);
  double z = 0;
  EXPECT_NE(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_EQ(snapshot(lp), before);
  // The default budget of an 'E' row is 0: the uncertainty is ignored.
  ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, nullptr, 0), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
}

// Rows no budget column may relax: a ranged row and an equality with a
// caller's budget, and a 'G' row with a negative one. The answer holds in
// the nominal rows.
TEST_F(Robust, BudgetsNeverRelaxRowsTheyDoNotProtect) {
  // max x + y; x + y <= 4 (uncertain), x - y = 0, x in [1, 3] as a range,
  // -x - y >= -3.
  Model nominal{{1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, -1}, {1, 0}, {-1, -1}}, "LERG", {4, 0, 1, -3},
                {0, 0, 2, 0}, "", -1};
  Model upper = zeros_like(nominal);
  upper.A[0] = {0.5, 0.5};
  Model lower = zeros_like(nominal);
  setup(nominal, lower, upper);
  double budgets[4] = {1, 1, 1, -1};
  ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, budgets, 0), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  const std::vector<double> x = x_of(lp);
  EXPECT_NEAR(x[0] - x[1], 0, 1e-7);
  EXPECT_GE(x[0], 1 - 1e-7);
  EXPECT_LE(x[0], 3 + 1e-7);
  EXPECT_LE(x[0] + x[1], 3 + 1e-7);
  EXPECT_NEAR(objval(lp), 3, 1e-7);
}

// ---------------------------------------------------------------------------
// MIPs, bad input, the problem put back.

TEST_F(Robust, MipGetsAnIncumbentAndOneStartAndNoIncumbentFiles) {
  // max 3x + 2y, x + y <= 4.5 with x's coefficient up to 2, x, y integer <= 3.
  Model nominal{{3, 2}, {0, 0}, {3, 3}, {{1, 1}}, "L", {4.5}, {}, "II", -1};
  Model upper = zeros_like(nominal);
  upper.A = {{1, 0}};
  setup(nominal, zeros_like(nominal), upper);
  const std::string prefix = test_tmp_path("robust_incumbent");
  ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
  for (const auto &f : std::filesystem::directory_iterator(std::filesystem::path(prefix).parent_path()))
    if (f.path().filename().string().rfind("robust_incumbent", 0) == 0) std::filesystem::remove(f.path());
  // A node log, whose new incumbents go to the files.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  int beg = 0, ind[2] = {0, 1}, effort = 1;
  double val[2] = {0, 0};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 2, &beg, ind, val, &effort, nullptr), 0);
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 2, &beg, ind, val, &effort, nullptr), 0);
  const std::string before = snapshot(lp);
  double budget = 1;
  ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, &budget, 0), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  // 2x + y <= 4.5: x = 1, y = 2 (7) against x = 2, y = 0 (6).
  const std::vector<double> x = x_of(lp);
  EXPECT_NEAR(x[0], 1, 1e-9);
  EXPECT_NEAR(x[1], 2, 1e-9);
  EXPECT_NEAR(objval(lp), 7, 1e-9);
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 1);
  EXPECT_EQ(snapshot(lp), before);
  // Whatever the pool holds is of the nominal problem's columns.
  for (int k = 0; k < ZRVgetsolnpoolnumsolns(env, lp); ++k) {
    std::vector<double> p(2);
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, k, p.data(), 0, 1), 0);
    EXPECT_LE(p[0] + p[1], 4.5 + 1e-9);
  }
  char now[512] = {};
  ASSERT_EQ(ZRVgetstrparam(env, ZRV_PARAM_INTSOLFILEPREFIX, now), 0);
  EXPECT_EQ(prefix, now);
  for (const auto &f : std::filesystem::directory_iterator(std::filesystem::path(prefix).parent_path()))
    EXPECT_NE(f.path().filename().string().rfind("robust_incumbent", 0), 0u) << f.path();
  // Integer infeasible once the budget eats the room: the status stays,
  // no start is added (the search itself may drop the one it cannot use).
  double tight = -1;
  int row = 0;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &tight), 0);
  ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, &budget, 0), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 103);
  EXPECT_LE(ZRVgetnummipstarts(env, lp), 1);
  EXPECT_NE(ZRVgetobjval(env, lp, &budget), 0);
  // The nominal problem solves as before: 3x + 2y with x + y <= 4.5 at x = 3.
  double back = 4.5;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &back), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  EXPECT_NEAR(objval(lp), 11, 1e-9);
  // That solve writes its incumbents: the check above could see them.
  int files = 0;
  for (const auto &f : std::filesystem::directory_iterator(std::filesystem::path(prefix).parent_path()))
    files += f.path().filename().string().rfind("robust_incumbent", 0) == 0;
  EXPECT_GT(files, 0);
}

TEST_F(Robust, BadInputLeavesAllThreeProblemsAlone) {
  Model upper = zeros_like(small_nominal());
  upper.A = {{1, 1}};
  setup(small_nominal(), zeros_like(small_nominal()), upper);
  int st = 0;
  ZRVENVptr other = ZRVopenZARNO(&st);
  ZRVLPptr foreign = ZRVcreateprob(other, &st, "foreign");
  ASSERT_EQ(load(other, foreign, zeros_like(small_nominal())), 0);
  ZRVLPptr wide = ZRVcreateprob(env, &st, "wide"), sensed = ZRVcreateprob(env, &st, "sensed"),
           clash = ZRVcreateprob(env, &st, "clash");
  Model w = zeros_like(small_nominal());
  w.obj.push_back(0), w.lb.push_back(0), w.ub.push_back(0), w.A[0].push_back(0);
  ASSERT_EQ(load(env, wide, w), 0);
  Model s = zeros_like(small_nominal());
  s.sense = "G";
  ASSERT_EQ(load(env, sensed, s), 0);
  Model c = zeros_like(small_nominal());
  c.A = {{0, 2}};  // rising in both problems with the upper's entry below
  ASSERT_EQ(load(env, clash, c), 0);
  struct Case {
    const char *what;
    ZRVLPptr nominal, lower, upper;
    int status;
  } cases[] = {
      {"no lower problem", lp, nullptr, up, 1009},  {"no nominal problem", nullptr, lo, up, 1009},
      {"another environment", lp, foreign, up, 1806}, {"more columns", lp, wide, up, kInconsistent},
      {"another sense", lp, sensed, up, kInconsistent}, {"the nominal problem twice", lp, lp, up, kInconsistent},
  };
  const std::string b_lp = snapshot(lp), b_lo = snapshot(lo), b_up = snapshot(up);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    double budget = 1;
    EXPECT_EQ(ZRVrobustopt(env, k.nominal, k.lower, k.upper, &budget, 0), k.status);
    EXPECT_EQ(snapshot(lp), b_lp);
    EXPECT_EQ(snapshot(lo), b_lo);
    EXPECT_EQ(snapshot(up), b_up);
  }
  // An objective budget that is no number.
  EXPECT_EQ(ZRVrobustopt(env, lp, lo, up, nullptr, NAN), 1003);
  EXPECT_EQ(snapshot(lp), b_lp);
  // A datum rising in both: refused; the nominal problem as before.
  const std::string b_clash = snapshot(clash);
  EXPECT_EQ(ZRVrobustopt(env, lp, clash, up, nullptr, 0), kInconsistent);
  EXPECT_EQ(snapshot(lp), b_lp);
  for (ZRVLPptr *p : {&wide, &sensed, &clash}) ZRVfreeprob(env, p);
  ZRVfreeprob(other, &foreign);
  ZRVcloseZARNO(&other);
}

// Allocations failed one at a time: a call that answers 0 has put the
// nominal problem back.
TEST_F(Robust, FailedAllocationsNeverLeaveTheCounterpartBehind) {
  for (const char *types : {"", "ICI"}) {
    SCOPED_TRACE(*types ? "MIP" : "LP");
    Model nominal{{1, 1, -1}, {0, 0, -10}, {10, 10, 10}, {{1, 1, 1}, {1, 0, -1}}, "LG", {2, -1}, {}, types, -1};
    Model upper = zeros_like(nominal);
    upper.A = {{1, 1, 1}, {0, 0, 0}};
    upper.obj = {0, 0, 1};
    Model lower = zeros_like(nominal);
    lower.A = {{0, 0, 0}, {-0.5, 0, 0}};
    lower.rhs = {-0.5, 0};
    setup(nominal, lower, upper);
    const std::string before = snapshot(lp);
    double budgets[2] = {1.5, 1};
    const int64_t total = allocations_made([&] { ZRVrobustopt(env, lp, lo, up, budgets, 1); });
    ASSERT_GT(total, 10);
    const int64_t step = total > 400 ? total / 400 : 1;
    int left_changed = 0;
    for (int64_t nth = 1; nth <= total; nth += step) {
      int st = 0;
      {
        FailAllocation fail(nth);
        st = ZRVrobustopt(env, lp, lo, up, budgets, 1);
      }
      const std::string now = snapshot(lp);
      if (st == 0) EXPECT_EQ(now, before) << "allocation " << nth;
      if (now != before) {
        ++left_changed;
        ASSERT_EQ(load(env, lp, nominal), 0);
      }
    }
    // A failed restore is the only way to keep anything, and it is rare.
    EXPECT_LE(left_changed, 3);
    ASSERT_EQ(ZRVrobustopt(env, lp, lo, up, budgets, 1), 0);
    EXPECT_EQ(snapshot(lp), before);
  }
}

// Quadratic parts stay with the nominal problem: a solve that takes them
// answers, one that does not refuses; either way the problem is back.
TEST_F(Robust, QuadraticNominalProblemsAreSolvedOrRefusedAndPutBack) {
  struct Case {
    const char *what;
    bool objective;
  } cases[] = {{"quadratic objective", true}, {"quadratic constraint", false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Model nominal = small_nominal();
    nominal.objsen = 1;
    nominal.obj = {-1, -1};
    Model upper = zeros_like(nominal);
    upper.A = {{1, 1}};
    setup(nominal, zeros_like(nominal), upper);
    if (k.objective) {
      int qb[2] = {0, 1}, qc[2] = {1, 1}, qi[2] = {0, 1};
      double qv[2] = {1, 1};
      ASSERT_EQ(ZRVcopyquad(env, lp, qb, qc, qi, qv), 0);
    } else {
      int qr[2] = {0, 1}, qcol[2] = {0, 1};
      double qv[2] = {1, 1};
      ASSERT_EQ(ZRVaddqconstr(env, lp, 0, 2, 4, 'L', nullptr, nullptr, qr, qcol, qv, "disk"), 0);
    }
    const std::string before = snapshot(lp);
    double budget = 1;
    const int st = ZRVrobustopt(env, lp, lo, up, &budget, 0);
    EXPECT_TRUE(st == 0 || st == 1811) << st;
    EXPECT_EQ(snapshot(lp), before);
    if (st == 0 && k.objective) {
      // min (x^2 + y^2)/2 - x - y, free minimum at x = y = 1, held at
      // x = y = 2/3 by the worst case 2x + y <= 2 (or x + 2y <= 2).
      const std::vector<double> x = x_of(lp);
      EXPECT_NEAR(x[0], 2.0 / 3, 1e-5);
      EXPECT_NEAR(x[1], 2.0 / 3, 1e-5);
    }
  }
}

}  // namespace
