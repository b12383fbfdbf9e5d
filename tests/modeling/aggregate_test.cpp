// The variable aggregator: columns eliminated through equalities, checked
// against hand-solved models and against the original problem (its optimum,
// and its rows at the point mapped back), the column statuses that keep
// columns, quadratic equalities removed, the rewrite's shapes and the
// entry's errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "indicator_problem_fixture.h"
#include "peer_solver.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "modeling/gc_aggregate.h"
#include "modeling/gc_aux_rules.h"
#include "presolve/crush/copy_columns.h"
#include "presolve/driver/presolve.h"
#include "runtime/channel.h"
#include "zarno.h"

namespace {

constexpr double kFree = 1e20;

class Aggregate : public IndicatorProblem {
 protected:
  Problem *P() { return reinterpret_cast<Problem *>(lp); }
  void cols(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *types = nullptr) {
    std::string t = types ? types : "";
    ASSERT_EQ(ZRVnewcols(env, lp, int(obj.size()), obj.data(), lb.data(), ub.data(), types ? t.data() : nullptr,
                         nullptr),
              0);
  }
  void named_row(std::vector<int> ind, std::vector<double> val, char sense, double rhs, const char *name) {
    int beg = 0;
    char *names[] = {const_cast<char *>(name)};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         name ? names : nullptr),
              0);
  }
  // A quadratic constraint through the interface ('L' or 'G').
  void qrow(std::vector<int> li, std::vector<double> lv, std::vector<int> qi, std::vector<int> qj,
            std::vector<double> qv, char sense, double rhs, const char *name = nullptr) {
    ASSERT_EQ(ZRVaddqconstr(env, lp, int(li.size()), int(qi.size()), rhs, sense, li.empty() ? nullptr : li.data(),
                            lv.empty() ? nullptr : lv.data(), qi.data(), qj.data(), qv.data(), name),
              0);
  }
  double solve(bool qp) {
    EXPECT_EQ(qp ? ZRVqpopt(env, lp) : ZRVlpopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    return obj;
  }
  std::vector<double> x(int n) {
    std::vector<double> v(n);
    EXPECT_EQ(ZRVgetx(env, lp, v.data(), 0, n - 1), 0);
    return v;
  }
  double lb(int j) {
    double v = 0;
    ZRVgetlb(env, lp, &v, j, j);
    return v;
  }
  double ub(int j) {
    double v = 0;
    ZRVgetub(env, lp, &v, j, j);
    return v;
  }
  // The peer solver on an MPS file of the problem reaches want (skipped
  // with a note when it is not at hand).
  void peer(double want, int trial, const char *tag) {
    if (!test_data_file_exists(highs_program())) {
      std::printf("[   NOTE   ] no peer solver at %s: the comparison is skipped\n", highs_program().c_str());
      return;
    }
    const std::string path =
        testing::TempDir() + "aggregate_" + std::to_string(trial) + "_" + tag + "_" + std::to_string(getpid()) + ".mps";
    ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0);
    std::string out;
    EXPECT_NEAR(highs_objective(path, &out), want, 1e-6 * (1 + std::fabs(want))) << tag << " " << trial << out;
    std::remove(path.c_str());
  }
  bool fixed_at_zero(int j) { return lb(j) == 0 && ub(j) == 0; }
  // Runs the aggregator's workspace over the current problem (for cases
  // that the interface cannot state, such as quadratic equalities).
  void build(GcAggWorkspace *ws) {
    ASSERT_EQ(gcagg_graph_build(ws, e, P()), 0);
  }
};

// The original rows, checked at a point.
struct Rows {
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs;
  double worst(const std::vector<double> &x) const {
    double w = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      double act = 0;
      for (size_t j = 0; j < a[i].size(); ++j) act += a[i][j] * x[j];
      double v = sense[i] == 'L' ? act - rhs[i] : sense[i] == 'G' ? rhs[i] - act : std::fabs(act - rhs[i]);
      w = std::max(w, v);
    }
    return w;
  }
};

TEST_F(Aggregate, HandSolvedLpAndQp) {
  // min 2a + b + 3z, z = 1 + a - b free, a + b >= 2, a, b in [0, 10]:
  // 5a - 2b + 3 at a = 0, b = 10 gives -17 with z = -9.
  cols({2, 1, 3}, {0, 0, -kFree}, {10, 10, kFree});
  row({2, 0, 1}, {1, -1, 1}, 'E', 1);
  row({0, 1}, {1, 1}, 'G', 2);
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 2, 3, nullptr), 0);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 1);
  ASSERT_EQ(ZRVgetnumcols(env, lp), 4);  // the constant 3 as a column fixed at 1
  EXPECT_TRUE(fixed_at_zero(2));
  EXPECT_NEAR(solve(false), -17, 1e-7);
  std::vector<double> v = x(4);  // z from its rule
  EXPECT_NEAR(v[2], -9, 1e-7);

  // min x^2 + z^2 with z = x - 2 free, x in [0, 10]: x = 1, z = -1, 2.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "qp");
  cols({0, 0}, {0, -kFree}, {10, kFree});
  row({1, 0}, {1, -1}, 'E', -2);
  int qbeg[] = {0, 1}, qcnt[] = {1, 1}, qind[] = {0, 1};
  double qval[] = {2, 2};
  ASSERT_EQ(ZRVcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 0, 99, nullptr), 0);  // x is bounded: only z goes
  EXPECT_TRUE(fixed_at_zero(1));
  EXPECT_EQ(ZRVgetnumrows(env, lp), 0);
  int nz = 0, surplus = 0, b[3] = {}, ind[4] = {};
  double val[4] = {};
  ASSERT_EQ(ZRVgetquad(env, lp, &nz, b, ind, val, 4, &surplus, 0, 1), 0);
  ASSERT_EQ(nz, 1);  // 2x^2: Q_00 = 4
  EXPECT_NEAR(val[0], 4, 1e-12);
  EXPECT_NEAR(solve(true), 2, 1e-6);
  v = x(2);
  EXPECT_NEAR(v[0], 1, 1e-5);
  EXPECT_NEAR(v[1], -1, 1e-5);
}

// Random convex QPs (fixed seed): bounded columns x, free columns z defined
// by equalities over x, Q = M'M + I over all columns. The rewritten
// problem's optimum equals the original's and the point mapped back meets
// every original row.
TEST_F(Aggregate, RandomQpOracle) {
  std::mt19937 rng(134);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 6; ++trial) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "rnd");
    const int nx = 4, nz = 2, n = nx + nz;
    const bool quadratic = trial % 2 == 0;
    std::vector<double> obj(n), l(n, -3), h(n, 3);
    for (int j = 0; j < n; ++j) obj[j] = u(rng);
    for (int j = nx; j < n; ++j) l[j] = -kFree, h[j] = kFree;
    cols(obj, l, h);
    Rows orig;
    for (int k = 0; k < nz; ++k) {  // z_k - sum a x = c
      std::vector<double> a(n, 0);
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < nx; ++j) a[j] = std::round(4 * u(rng)) / 2, ind.push_back(j), val.push_back(-a[j]);
      a[nx + k] = 1;
      ind.push_back(nx + k);
      val.push_back(1);
      for (int j = 0; j < nx; ++j) a[j] = -a[j];
      double c = u(rng);
      row(ind, val, 'E', c);
      orig.a.push_back(a), orig.sense.push_back('E'), orig.rhs.push_back(c);
    }
    for (int i = 0; i < 3; ++i) {  // inequalities over x and z
      std::vector<double> a(n);
      std::vector<int> ind;
      for (int j = 0; j < n; ++j) a[j] = u(rng), ind.push_back(j);
      double r = 1 + u(rng);
      row(ind, a, 'L', r);
      orig.a.push_back(a), orig.sense.push_back('L'), orig.rhs.push_back(r);
    }
    if (quadratic) {
      std::vector<std::vector<double>> m(n, std::vector<double>(n));
      for (auto &r : m)
        for (double &v : r) v = u(rng);
      std::vector<int> beg(n), cnt(n, n), ind;
      std::vector<double> q;
      for (int j = 0; j < n; ++j) {
        beg[j] = j * n;
        for (int i = 0; i < n; ++i) {
          double s = i == j ? 1 : 0;
          for (int k = 0; k < n; ++k) s += m[k][i] * m[k][j];
          ind.push_back(i), q.push_back(s);
        }
      }
      ASSERT_EQ(ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), q.data()), 0);
    }
    const double before = solve(quadratic);
    peer(before, trial, "orig");
    ASSERT_EQ(ZRVEaggregatevars(env, lp, nx, n, nullptr), 0) << trial;
    EXPECT_EQ(ZRVgetnumrows(env, lp), 3);
    const double after = solve(quadratic);
    EXPECT_NEAR(after, before, 1e-6 * (1 + std::fabs(before))) << trial;
    peer(before, trial, "rewritten");
    std::vector<double> v = x(ZRVgetnumcols(env, lp));
    v.resize(n);
    EXPECT_LE(orig.worst(v), 1e-6) << trial;
    for (int j = nx; j < n; ++j) EXPECT_TRUE(fixed_at_zero(j));
  }
}

// Which columns a range run eliminates: one case per column status rule.
TEST_F(Aggregate, ColumnsKeptOrEliminated) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    const char *types;
    std::vector<double> row_val;  // one 'E' row over columns 0 and 1
    double rhs;
    int setup;  // 1 protect column 0, 2 a lazy row over column 0, 3 a MIP start naming it
    bool gone;  // column 0 eliminated
  };
  const std::vector<Case> cases = {
      {"free column", {-kFree, 0}, {kFree, 1}, nullptr, {1, 1}, 1, 0, true},
      {"two finite bounds stay", {0, 0}, {1, 5}, nullptr, {1, -1}, 0, 0, false},
      {"binary against continuous [0,2]", {0, 0}, {1, 2}, "BC", {1, 1}, 1, 0, false},
      {"binary against binary", {0, 0}, {1, 1}, "BB", {1, 1}, 1, 0, true},
      {"binary, b + 2y = 1", {0, 0}, {1, 1}, "BB", {1, 2}, 1, 0, false},
      {"binary, 3b + 3y = 3", {0, 0}, {1, 1}, "BB", {3, 3}, 3, 0, true},
      {"integer in [0, 1] against integer in [0, 2]", {0, 0}, {1, 2}, "II", {1, 1}, 1, 0, false},
      {"binary, b - y = 0", {0, 0}, {1, 1}, "BB", {2, -2}, 0, 0, true},
      {"semi-continuous", {-kFree, 0}, {kFree, 1}, "SC", {1, 1}, 1, 0, false},
      {"protected with a lower bound", {0, 0}, {kFree, 1}, nullptr, {1, 1}, 1, 1, false},
      {"under a lazy row", {-kFree, 0}, {kFree, 1}, nullptr, {1, 1}, 1, 2, false},
      {"named by a MIP start", {-kFree, 0}, {kFree, 1}, "CB", {1, 1}, 1, 3, false},
  };
  for (const Case &c : cases) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "c");
    cols({1, 1}, c.lb, c.ub, c.types);
    row({0, 1}, c.row_val, 'E', c.rhs);
    if (c.setup == 1) {
      int j = 0;
      ASSERT_EQ(ZRVcopyprotected(env, lp, 1, &j), 0);
    } else if (c.setup == 2) {
      int beg = 0, ind = 0;
      double val = 1, rhs = 4;
      char sense = 'L';
      ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
    } else if (c.setup == 3) {
      int beg = 0, ind = 0, effort = 0;
      double val = 1;
      ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 1, &beg, &ind, &val, &effort, nullptr), 0);
    }
    ASSERT_EQ(ZRVEaggregatevars(env, lp, 0, 1, nullptr), 0) << c.what;
    EXPECT_EQ(gc_aux_rule_count(P()) == 1, c.gone) << c.what;
    EXPECT_EQ(ZRVgetnumrows(env, lp), c.gone ? 0 : 1) << c.what;
    if (c.gone) {
      EXPECT_TRUE(fixed_at_zero(0)) << c.what;
      // The rule gives 0's value back from 1's at 1's upper bound and the
      // pair's row holds there: an integer comes back integral.
      std::vector<double> v = {0, c.ub[1]};
      gc_aux_rules_adjust(e, P(), v.data());
      EXPECT_NEAR(c.row_val[0] * v[0] + c.row_val[1] * v[1], c.rhs, 1e-12) << c.what;
      if (c.types) EXPECT_TRUE(v[0] >= c.lb[0] && v[0] <= c.ub[0]) << c.what;
    }
  }
}

TEST_F(Aggregate, GraphDropsTinyObjectiveAndSumsPairs) {
  cols({1e-14, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1});
  qrow({0}, {1}, {3, 1}, {1, 3}, {1, 2}, 'L', 4);  // the pair (3, 1) twice
  GcAggWorkspace ws{};
  build(&ws);
  EXPECT_EQ(ws.cons[0].nlin, 1);
  EXPECT_EQ(ws.cons[0].lin->col, 1);
  const GcAggConstraint &q = ws.cons[1];  // no rows: the first quadratic constraint
  ASSERT_EQ(q.nquad, 1);
  EXPECT_EQ(q.quad->a, 1);
  EXPECT_EQ(q.quad->b, 3);
  EXPECT_DOUBLE_EQ(q.quad->coef, 3);
  EXPECT_EQ(ws.names, nullptr);  // no names of any kind
  gcagg_workspace_free(&ws);
}

// x^2 + y + 2z = 4 with z >= 0 only here and y in other rows: z goes by the
// singleton rule, the constraint becomes (x^2 + y)/2 <= 2 and z's rule is
// 2 - 0.5y - 0.5x^2.
TEST_F(Aggregate, QuadraticEqualityBySingletonRule) {
  cols({0, 1, 0}, {-kFree, -kFree, 0}, {kFree, kFree, kFree});
  row({1}, {1}, 'G', -5);
  qrow({1, 2}, {1, 2}, {0}, {0}, {1}, 'L', 4, "q1");
  GcAggWorkspace ws{};
  build(&ws);
  ws.cons[2].sense = 'E';  // stated below the input's refusal of 'E'
  EXPECT_EQ(ws.cols[2].status, GCAGG_SINGLETON);
  ASSERT_EQ(gcagg_eliminate_passes(&ws, e, P(), 3, 3), 0);
  EXPECT_EQ(ws.cols[2].status, GCAGG_ELIMINATED);
  EXPECT_EQ(ws.cons[2].sense, 'L');
  EXPECT_DOUBLE_EQ(ws.cons[2].rhs, 2);
  ASSERT_EQ(gcagg_rewrite(&ws, e, P()), 0);
  gcagg_workspace_free(&ws);
  ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 1);
  int nl = 0, nq = 0, ls = 0, qs = 0, li[3], qi[2], qj[2];
  double rhs = 0, lv[3], qv[2];
  char sense = 0;
  ASSERT_EQ(ZRVgetqconstr(env, lp, &nl, &nq, &rhs, &sense, li, lv, 3, &ls, qi, qj, qv, 2, &qs, 0), 0);
  EXPECT_EQ(sense, 'L');
  EXPECT_DOUBLE_EQ(rhs, 2);
  ASSERT_EQ(nl, 1);
  EXPECT_EQ(li[0], 1);
  EXPECT_DOUBLE_EQ(lv[0], 0.5);
  ASSERT_EQ(nq, 1);
  EXPECT_DOUBLE_EQ(qv[0], 0.5);
  EXPECT_TRUE(fixed_at_zero(2));
  std::vector<double> v = {3, 1, 0};
  gc_aux_rules_adjust(e, P(), v.data());
  EXPECT_DOUBLE_EQ(v[2], 2 - 0.5 * 1 - 0.5 * 9);
}

TEST_F(Aggregate, QuadraticEqualityWithoutLinearColumnIsNotConvex) {
  // x^2 + y = 1 where y also sits in y^2 <= 4: nothing can take it out.
  cols({0, 0}, {-kFree, -kFree}, {kFree, kFree});
  qrow({1}, {1}, {0}, {0}, {1}, 'L', 1, "sq");
  qrow({}, {}, {1}, {1}, {1}, 'L', 4);
  GcAggWorkspace ws{};
  build(&ws);
  ws.cons[1].sense = 'E';
  testing::internal::CaptureStderr();
  EXPECT_EQ(gcagg_eliminate_passes(&ws, e, P(), 2, 2), -5002);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(gc_aux_rule_count(P()), 0);
  gcagg_workspace_free(&ws);

  // z = -x^2 into the equality z + y = 1 that the caller kept out of play:
  // it would stay a quadratic equality, so it is refused the same way.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "kept");
  cols({0, 0, 0}, {-kFree, -kFree, -kFree}, {kFree, kFree, kFree});
  row({2, 1}, {1, 1}, 'E', 1);
  qrow({2}, {1}, {0}, {0}, {1}, 'L', 0, "def");
  GcAggWorkspace kept{};
  build(&kept);
  kept.cons[1].flag = GCAGG_EXCLUDED;
  kept.cons[2].sense = 'E';
  std::string errors;
  Channel *res, *warn, *err, *log;
  env_get_channels(e, &res, &warn, &err, &log);
  IoSinkFunction sink = [](void *h, const char *text) { static_cast<std::string *>(h)->append(text); };
  msg_add_func_destination(e, err, &errors, sink);
  EXPECT_EQ(gcagg_eliminate_passes(&kept, e, P(), 3, 3), -5002);
  msg_del_func_destination(e, err, &errors, sink);
  EXPECT_NE(errors.find("'def' is not convex"), std::string::npos) << errors;
  gcagg_workspace_free(&kept);
}

// A ranged row z + y in [-1, 2] (rhs 2, range -3) where z = -x^2 comes from a
// quadratic equality: two quadratic constraints, >= -1 named, <= 2 not.
TEST_F(Aggregate, RangedRowGainingQuadraticTerms) {
  cols({0, 1, 0}, {-kFree, -kFree, -kFree}, {kFree, kFree, kFree});
  named_row({2, 1}, {1, 1}, 'R', 2, "band");
  int i = 0;
  double r = -3;
  ASSERT_EQ(ZRVchgrngval(env, lp, 1, &i, &r), 0);
  qrow({2}, {1}, {0}, {0}, {1}, 'L', 0, "def");
  GcAggWorkspace ws{};
  build(&ws);
  ws.cons[2].sense = 'E';
  ASSERT_EQ(gcagg_eliminate_passes(&ws, e, P(), 3, 3), 0);
  ASSERT_EQ(gcagg_rewrite(&ws, e, P()), 0);
  gcagg_workspace_free(&ws);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 0);
  ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 2);
  const char want_sense[] = {'G', 'L'};
  const double want_rhs[] = {-1, 2};
  for (int k = 0; k < 2; ++k) {
    int nl = 0, nq = 0, ls = 0, qs = 0, li[3], qi[2], qj[2];
    double rhs = 0, lv[3], qv[2];
    char sense = 0;
    ASSERT_EQ(ZRVgetqconstr(env, lp, &nl, &nq, &rhs, &sense, li, lv, 3, &ls, qi, qj, qv, 2, &qs, k), 0);
    EXPECT_EQ(sense, want_sense[k]);
    EXPECT_DOUBLE_EQ(rhs, want_rhs[k]);
    ASSERT_EQ(nq, 1);
    EXPECT_DOUBLE_EQ(qv[0], -1);
  }
  char buf[32];
  int surplus = 0;
  ASSERT_EQ(ZRVgetqconstrname(env, lp, buf, sizeof buf, &surplus, 0), 0);
  EXPECT_STREQ(buf, "band");
}

TEST_F(Aggregate, RangedRowShiftsRightHandSide) {
  // z - x = 1 into 1 <= z + y <= 4: x + y in [0, 3], the range stays 3.
  cols({0, 0, 0}, {0, 0, -kFree}, {9, 9, kFree});
  row({2, 0}, {1, -1}, 'E', 1);
  row({2, 1}, {1, 1}, 'R', 1);
  int i = 1;
  double r = 3;
  ASSERT_EQ(ZRVchgrngval(env, lp, 1, &i, &r), 0);
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 2, 3, nullptr), 0);
  ASSERT_EQ(ZRVgetnumrows(env, lp), 1);
  double rhs = 0, rng = 0;
  char sense = 0;
  ZRVgetrhs(env, lp, &rhs, 0, 0);
  ZRVgetrngval(env, lp, &rng, 0, 0);
  ZRVgetsense(env, lp, &sense, 0, 0);
  EXPECT_EQ(sense, 'R');
  EXPECT_DOUBLE_EQ(rhs, 0);
  EXPECT_DOUBLE_EQ(rng, 3);
}

TEST_F(Aggregate, EntryArgumentsAndExcludedRows) {
  cols({1, 1}, {-kFree, 0}, {kFree, 4});
  named_row({0, 1}, {1, 1}, 'E', 2, "only");
  named_row({1}, {1}, 'L', 3, "cap");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ZRVEaggregatevars(env, lp, -1, 2, nullptr), 1200);
  EXPECT_EQ(ZRVEaggregatevars(nullptr, lp, 0, 2, nullptr), 1002);
  testing::internal::GetCapturedStderr();
  // The row that could eliminate column 0 is excluded: nothing goes, and
  // the rewrite gives the same rows with their names.
  const char excluded[] = {1, 0};
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 0, 1000, excluded), 0);
  EXPECT_EQ(gc_aux_rule_count(P()), 0);
  ASSERT_EQ(ZRVgetnumrows(env, lp), 2);
  char *names[2];
  char store[32];
  int surplus = 0;
  ASSERT_EQ(ZRVgetrowname(env, lp, names, store, sizeof store, &surplus, 0, 1), 0);
  EXPECT_STREQ(names[0], "only");
  EXPECT_STREQ(names[1], "cap");
  // An empty range changes nothing either.
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 1, 1, nullptr), 0);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 2);
  // Then the whole range: column 0 goes, its row is used up.
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 0, 2, nullptr), 0);
  EXPECT_EQ(gc_aux_rule_count(P()), 1);
  ASSERT_EQ(ZRVgetnumrows(env, lp), 1);
  ASSERT_EQ(ZRVgetrowname(env, lp, names, store, sizeof store, &surplus, 0, 0), 0);
  EXPECT_STREQ(names[0], "cap");
}

// min t with x0^2 + x1^2 - x0 - t <= 0, t free and nowhere else: presolve's
// form is min x0^2 + x1^2 - x0, t fixed at 0 with its rule.
TEST_F(Aggregate, EpigraphMovesIntoObjective) {
  cols({0, 0, 1}, {-2, -2, -kFree}, {2, 2, kFree}, "IIC");
  qrow({0, 2}, {-1, -1}, {0, 1}, {0, 1}, {1, 1}, 'L', 0);
  ASSERT_EQ(gcagg_presolve(e, P(), 1), 0);
  EXPECT_EQ(P()->copy_kind & 2, 2);
  EXPECT_EQ(gcagg_presolve_needed(e, P()), 0);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);
  EXPECT_TRUE(fixed_at_zero(2));
  double obj[3];
  ZRVgetobj(env, lp, obj, 0, 2);
  EXPECT_DOUBLE_EQ(obj[0], -1);
  EXPECT_DOUBLE_EQ(obj[1], 0);
  EXPECT_DOUBLE_EQ(obj[2], 0);
  int nz = 0, surplus = 0, b[3] = {}, ind[4] = {};
  double val[4] = {};
  ASSERT_EQ(ZRVgetquad(env, lp, &nz, b, ind, val, 4, &surplus, 0, 2), 0);
  ASSERT_EQ(nz, 2);
  EXPECT_DOUBLE_EQ(val[0], 2);
  EXPECT_DOUBLE_EQ(val[1], 2);
  std::vector<double> v = {1, -2, 0};
  gc_aux_rules_adjust(e, P(), v.data());
  EXPECT_DOUBLE_EQ(v[2], 1 + 4 - 1);
}

// Presolve set-up of the epigraph MIP works on the aggregated copy: its
// record holds the copy's rule (t from x), the problem keeps its form.
TEST_F(Aggregate, PresolveSetupAggregatesTheEpigraphCopy) {
  cols({0, 0, 1}, {-2, -2, -kFree}, {2, 2, kFree}, "IIC");
  qrow({0, 2}, {-1, -1}, {0, 1}, {0, 1}, {1, 1}, 'L', 0);
  ASSERT_EQ(presolve_setup(e, P(), 0, 0), 0);
  const PresolveData *pd = P()->presolve;
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->copy_loaded, 1);
  EXPECT_EQ(pd->private_copy & LP_COPY_AGGREGATED, LP_COPY_AGGREGATED);
  std::vector<double> v = {1, -2, 0};
  ASSERT_EQ(presolve_point_to_user(e, pd, v.data()), 0);
  EXPECT_DOUBLE_EQ(v[2], 1 + 4 - 1);
  presolve_free_data(e, P());
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
  EXPECT_FALSE(fixed_at_zero(2));
}

// A second run on the rewritten problem keeps its optimum, and the rules of
// both runs together map its solution back.
TEST_F(Aggregate, SecondRunKeepsOptimum) {
  // min z2 with z1 = a + 1, z2 = z1 - b (both free), a, b in [0, 3]: -2.
  cols({0, 0, 0, 1}, {0, 0, -kFree, -kFree}, {3, 3, kFree, kFree});
  row({2, 0}, {1, -1}, 'E', 1);
  row({3, 2, 1}, {1, -1, 1}, 'E', 0);
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 3, 4, nullptr), 0);
  EXPECT_NEAR(solve(false), -2, 1e-9);
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 2, 3, nullptr), 0);
  EXPECT_NEAR(solve(false), -2, 1e-9);
  std::vector<double> v = x(ZRVgetnumcols(env, lp));
  EXPECT_NEAR(v[2], v[0] + 1, 1e-9);
  EXPECT_NEAR(v[3], v[2] - v[1], 1e-9);
  EXPECT_NEAR(v[3], -2, 1e-9);
}

// Every allocation of a run failing in turn: 1001 and no crash or leak; a
// problem whose rows are all still there kept its column bounds too.
TEST_F(Aggregate, AllocationFailures) {
  auto make = [&] {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "fail");
    cols({2, 1, 3, 0}, {0, 0, -kFree, -kFree}, {10, 10, kFree, kFree});
    row({2, 0, 1}, {1, -1, 1}, 'E', 1);
    row({3, 2}, {1, 1}, 'E', 0);
    row({0, 1}, {1, 1}, 'G', 2);
  };
  make();
  const int64_t total = allocations_made([&] { ZRVEaggregatevars(env, lp, 0, 4, nullptr); });
  ASSERT_GT(total, 0);
  for (int64_t k = 1; k <= total; ++k) {
    make();
    testing::internal::CaptureStderr();
    int st;
    {
      FailAllocation fail(k);
      st = ZRVEaggregatevars(env, lp, 0, 4, nullptr);
    }
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(st == 0 || st == 1001) << k << ": " << st;
    if (st != 0 && ZRVgetnumrows(env, lp) == 3) {
      EXPECT_EQ(lb(2), -kFree) << k;
      EXPECT_LE(gc_aux_rule_count(P()), 2) << k;
    }
  }
}

// Quadratic constraints rewritten (their solve needs the quadratic-constraint
// optimizer): x^2 + z^2 <= 4 with z = x + y - 1 expands to
// 2x^2 + 2xy + y^2 - 2x - 2y <= 3, and z^2 + y <= 10 with z = 3 becomes the
// row y <= 1 after the former rows.
TEST_F(Aggregate, QuadraticConstraintsExpandedOrTurnedLinear) {
  cols({0, 0, 0, 0}, {-5, -5, -kFree, -kFree}, {5, 5, kFree, kFree});
  row({2, 0, 1}, {1, -1, -1}, 'E', -1);
  row({3}, {1}, 'E', 3);
  row({0, 1}, {1, 1}, 'L', 7);
  qrow({}, {}, {0, 2}, {0, 2}, {1, 1}, 'L', 4, "disc");
  qrow({1}, {1}, {3}, {3}, {1}, 'L', 10, "lin");
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 2, 4, nullptr), 0);
  EXPECT_TRUE(fixed_at_zero(2) && fixed_at_zero(3));
  ASSERT_EQ(ZRVgetnumrows(env, lp), 2);
  double rhs[2];
  char sense[2];
  ZRVgetrhs(env, lp, rhs, 0, 1);
  ZRVgetsense(env, lp, sense, 0, 1);
  EXPECT_EQ(sense[1], 'L');
  EXPECT_DOUBLE_EQ(rhs[1], 1);
  char *names[2];
  char store[32];
  int surplus = 0;
  ASSERT_EQ(ZRVgetrowname(env, lp, names, store, sizeof store, &surplus, 1, 1), 0);
  EXPECT_STREQ(names[0], "lin");
  ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 1);
  int nl = 0, nq = 0, ls = 0, qs = 0, li[4], qi[4], qj[4];
  double r = 0, lv[4], qv[4];
  char s = 0;
  ASSERT_EQ(ZRVgetqconstr(env, lp, &nl, &nq, &r, &s, li, lv, 4, &ls, qi, qj, qv, 4, &qs, 0), 0);
  EXPECT_DOUBLE_EQ(r, 3);
  // Evaluate the stored form at a point against the expansion by hand.
  const double x0 = 0.7, x1 = -1.3, pt[2] = {x0, x1};
  double act = 0;
  for (int t = 0; t < nl; ++t) act += lv[t] * pt[li[t]];
  for (int t = 0; t < nq; ++t) act += qv[t] * pt[qi[t]] * pt[qj[t]];
  EXPECT_NEAR(act, 2 * x0 * x0 + 2 * x0 * x1 + x1 * x1 - 2 * x0 - 2 * x1, 1e-12);
  EXPECT_NEAR(act - r, x0 * x0 + (x0 + x1 - 1) * (x0 + x1 - 1) - 4, 1e-12);
}

}  // namespace

namespace {

// The queries a host reads give an eliminated column its rule's value: the
// whole x, a range holding only that column, and the full solution. Once
// columns are renumbered the rules name wrong columns and are dropped.
TEST_F(Aggregate, QueriesGiveEliminatedColumnsTheirValues) {
  // min 2a + b + 3z, z = 1 + a - b free, a + b >= 2, a, b in [0, 10]:
  // -17 at a = 0, b = 10, z = -9.
  cols({2, 1, 3}, {0, 0, -kFree}, {10, 10, kFree});
  row({2, 0, 1}, {1, -1, 1}, 'E', 1);
  row({0, 1}, {1, 1}, 'G', 2);
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 2, 3, nullptr), 0);
  EXPECT_NEAR(solve(false), -17, 1e-7);
  std::vector<double> v = x(4);
  EXPECT_NEAR(v[0], 0, 1e-9);
  EXPECT_NEAR(v[1], 10, 1e-9);
  EXPECT_NEAR(v[2], -9, 1e-7);
  EXPECT_NEAR(v[3], 1, 1e-9);  // the objective constant's column
  double z = 0;
  ASSERT_EQ(ZRVgetx(env, lp, &z, 2, 2), 0);
  EXPECT_NEAR(z, -9, 1e-7);
  std::vector<double> all(4);
  int stat = 0;
  double obj = 0;
  ASSERT_EQ(ZRVsolution(env, lp, &stat, &obj, all.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_NEAR(all[2], -9, 1e-7);
  EXPECT_NEAR(obj, -17, 1e-7);
  // The quality measures are of the rewritten problem, where z sits at 0:
  // its rule's value is no bound violation there.
  double worst = -1;
  ASSERT_EQ(ZRVgetdblquality(env, lp, &worst, 1), 0);  // largest primal infeasibility
  EXPECT_LE(worst, 1e-9);

  // Deleting the objective constant's column renumbers nothing before it,
  // but the rules go: the eliminated column reads its stored 0 again.
  ASSERT_EQ(ZRVdelcols(env, lp, 3, 3), 0);
  EXPECT_EQ(gc_aux_rule_count(P()), 0);
  EXPECT_NEAR(solve(false), -20, 1e-7);
  ASSERT_EQ(ZRVgetx(env, lp, &z, 2, 2), 0);
  EXPECT_EQ(z, 0);
}

// The same for a MIP's incumbent: b + y = 1 over two binaries, b goes and
// comes back binary from the incumbent.
TEST_F(Aggregate, MipIncumbentGivesEliminatedColumnItsValue) {
  // max 3b + 2y + w over b + y = 1, y + w <= 1, all binary: b = 1, w = 1, 4.
  cols({-3, -2, -1}, {0, 0, 0}, {1, 1, 1}, "BBB");
  row({0, 1}, {1, 1}, 'E', 1);
  row({1, 2}, {1, 1}, 'L', 1);
  ASSERT_EQ(ZRVEaggregatevars(env, lp, 0, 1, nullptr), 0);
  ASSERT_EQ(gc_aux_rule_count(P()), 1);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, -4, 1e-9);
  std::vector<double> v = x(ZRVgetnumcols(env, lp));
  EXPECT_NEAR(v[0], 1, 1e-9);
  EXPECT_NEAR(v[1], 0, 1e-9);
  EXPECT_NEAR(v[2], 1, 1e-9);
  // The incumbent's pool entry reads the same.
  double b = -1;
  ASSERT_EQ(ZRVgetsolnpoolx(env, lp, 0, &b, 0, 0), 0);
  EXPECT_NEAR(b, 1, 1e-9);
}

// A convex quadratically constrained problem with a free column defined by
// an equality and present in its constraint: min x + y with z = x - 1 and
// z^2 + y^2 <= 4, the disc of radius 2 about (1, 0): 1 - 2 sqrt(2) at
// x = 1 - sqrt(2), y = -sqrt(2). Original and rewritten reach it.
TEST_F(Aggregate, ConvexQcpRewrittenKeepsOptimum) {
  const double s2 = std::sqrt(2.0);
  for (bool aggregate : {false, true}) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "qcp");
    cols({1, 1, 0}, {-kFree, -kFree, -kFree}, {kFree, kFree, kFree});
    row({2, 0}, {1, -1}, 'E', -1);
    qrow({}, {}, {2, 1}, {2, 1}, {1, 1}, 'L', 4, "disc");
    if (aggregate) {
      ASSERT_EQ(ZRVEaggregatevars(env, lp, 2, 3, nullptr), 0);
      EXPECT_EQ(ZRVgetnumrows(env, lp), 0);
      EXPECT_TRUE(fixed_at_zero(2));
    }
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << aggregate;
    EXPECT_EQ(ZRVgetstat(env, lp), 1) << aggregate;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 1 - 2 * s2, 1e-6) << aggregate;
    // The point: on the disc, at the optimum's value, z its rule's value.
    std::vector<double> v = x(3);
    EXPECT_LE((v[0] - 1) * (v[0] - 1) + v[1] * v[1], 4 + 1e-6) << aggregate;
    EXPECT_NEAR(v[0] + v[1], 1 - 2 * s2, 1e-6) << aggregate;
    EXPECT_NEAR(v[0], 1 - s2, 1e-3) << aggregate;
    EXPECT_NEAR(v[2], v[0] - 1, aggregate ? 1e-12 : 1e-6) << aggregate;
  }
}

// The epigraph form min t, q(x) + a'x - t <= 1 searched as the MIQP
// min q(x) + a'x - 1 (the constant a column of the MIP's private copy):
// the MIP reaches the optimum of the MIQP written by hand, presolve on and
// off, and t comes back as q(x) + a'x - 1.
// min x0^2 + x1^2 - 3x0 + x1 over integers in [-2, 2]: -2 at x0 in {1, 2},
// x1 in {0, -1}.
TEST_F(Aggregate, EpigraphSolvedThroughPresolve) {
  for (int presolve : {1, 0}) {
    for (bool by_hand : {false, true}) {
      if (lp) ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "epi");
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
      if (by_hand) {
        cols({-3, 1}, {-2, -2}, {2, 2}, "II");
        int qbeg[] = {0, 1}, qcnt[] = {1, 1}, qind[] = {0, 1};
        double qval[] = {2, 2};
        ASSERT_EQ(ZRVcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
      } else {
        cols({0, 0, 1}, {-2, -2, -kFree}, {2, 2, kFree}, "IIC");
        qrow({0, 1, 2}, {-3, 1, -1}, {0, 1}, {0, 1}, {1, 1}, 'L', 1, "epi");
      }
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << presolve << by_hand;
      const int stat = ZRVgetstat(env, lp);
      EXPECT_TRUE(stat == 101 || stat == 102) << presolve << by_hand << " " << stat;
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, by_hand ? -2 : -3, 1e-6) << presolve << by_hand;
      EXPECT_EQ(ZRVgetnumcols(env, lp), by_hand ? 2 : 3);  // the problem keeps its form
      std::vector<double> v = x(by_hand ? 2 : 3);
      const double q = v[0] * v[0] + v[1] * v[1] - 3 * v[0] + v[1];
      EXPECT_NEAR(q, -2, 1e-6) << presolve << by_hand;
      if (!by_hand) {
        EXPECT_NEAR(v[2], q - 1, 1e-6) << presolve;
        EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
      }
    }
  }
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 1);
}

}  // namespace

namespace {

// Below the input's refusal of quadratic equalities: presolve's copy of
// min z + y^2 - 2y with z - x^2 + 2x = 0 is the QP min x^2 - 2x + y^2 - 2y
// over x and y; the set-up's record keeps the copy's rule, which maps any
// point of the copy back with z = x^2 - 2x. The problem itself keeps its
// constraint and holds no rule.
TEST_F(Aggregate, QuadraticEqualityRemovedByPresolve) {
  cols({0, -2, 1}, {-kFree, -kFree, -kFree}, {kFree, kFree, kFree});
  int qbeg[] = {0, 0, 1}, qcnt[] = {0, 1, 0}, qind[] = {1};
  double qval[] = {2};
  ASSERT_EQ(ZRVcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
  qrow({2, 0}, {1, 2}, {0}, {0}, {-1}, 'L', 0, "def");
  auto *qc = const_cast<QuadConstrData *>(lp_qc_data(P()));
  ASSERT_NE(qc, nullptr);
  qc->constraints[0]->sense = 'E';
  ASSERT_EQ(gcagg_presolve_needed(e, P()), 1);
  ASSERT_EQ(presolve_setup(e, P(), 0, 0), 0);
  const PresolveData *pd = P()->presolve;
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->copy_loaded, 1);
  EXPECT_NE(pd->copy_rules, nullptr);
  EXPECT_EQ(pd->orig_struct_cols, 3);  // no objective constant
  std::vector<double> v = {3, 1, 0};
  ASSERT_EQ(presolve_point_to_user(e, pd, v.data()), 0);
  EXPECT_DOUBLE_EQ(v[2], 9 - 6);
  presolve_free_data(e, P());
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
  EXPECT_EQ(gc_aux_rule_count(P()), 0);
  // A continuous problem whose quadratic constraints stay after the
  // aggregation is not presolved from the copy (its cone form would map
  // values onto the problem's columns without the rules).
  qrow({}, {}, {1}, {1}, {1}, 'L', 4, "cap");
  EXPECT_EQ(presolve_setup(e, P(), 0, 0), 1811);
  presolve_free_data(e, P());
}

}  // namespace

namespace {

// Which single quadratic constraints bound the objective's free column t
// from the side its minimisation pushes against (so that they hold with
// equality at an optimum and can move into the objective).
TEST_F(Aggregate, EpigraphFormRecognised) {
  struct Case {
    const char *what;
    double obj_t;   // t's objective coefficient (minimisation)
    double a_t;     // t's coefficient in the constraint
    char sense;
    bool t_squared; // t also in a quadratic term
    bool integer;   // a MIP
    bool want;
  };
  const std::vector<Case> cases = {
      {"q - t <= 0, min t", 1, -1, 'L', false, true, true},
      {"q + t <= 0, min t: t only bounded above", 1, 1, 'L', false, true, false},
      {"-q + 2t >= 0, min t", 1, 2, 'G', false, true, true},
      {"q + t <= 0, min -t", -1, 1, 'L', false, true, true},
      {"t in a square", 1, -1, 'L', true, true, false},
      {"continuous problem", 1, -1, 'L', false, false, true},
  };
  for (const Case &c : cases) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "epi");
    cols({0, c.obj_t}, {-2, -kFree}, {2, kFree}, c.integer ? "IC" : nullptr);
    const double q = c.sense == 'L' ? 1 : -1;
    if (c.t_squared)
      qrow({1}, {c.a_t}, {0, 1}, {0, 1}, {q, q}, c.sense, 0);
    else
      qrow({1}, {c.a_t}, {0}, {0}, {q}, c.sense, 0);
    EXPECT_EQ(lp_is_qc_epigraph(P(), tick_default_counter()) == 1, c.want) << c.what;
    // Any other convex quadratically constrained MIP goes to the cone
    // search. x^2 + t^2 - t <= 0 holds only at x = 0, with t in [0, 1].
    if (c.integer && !c.want) {
      EXPECT_EQ(ZRVmipopt(env, lp), 0) << c.what;
      double z = 1;
      if (c.t_squared && ZRVgetobjval(env, lp, &z) == 0) EXPECT_NEAR(z, 0, 1e-5) << c.what;
    }
  }
}

}  // namespace
