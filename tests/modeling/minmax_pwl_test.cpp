// Min, max, absolute value and piecewise-linear constraints: adding them in
// every width, their point lists, the formulations the linearisation picks,
// and solves of hand-solved models whose answers are checked on the
// original data by an evaluator of this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "indicator_problem_fixture.h"
#include "peer_solver.h"
#include "test_data.h"
#include "model/problem.h"
#include "model/mipparts.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_minmax.h"
#include "modeling/gc_pwl.h"
#include "modeling/gc_store.h"
#include "zarno.h"

namespace {
constexpr int kHiddenIndicatorLevel = 1107;  // 0: no shortcut by monotone columns
constexpr int kHiddenPwlOrderedSets = 2101;  // 0: piece selection instead of ordered sets
constexpr double kTol = 1e-6;

// The test's own f: linear interpolation of (xs, ys) with end slopes, and
// at a repeated x every value between the two.
struct Pwl {
  std::vector<double> xs, ys;
  double pre, post;
  bool holds(double x, double y, double eps = 1e-6) const {
    const size_t n = xs.size();
    if (x < xs[0]) return std::fabs(y - (ys[0] + (x - xs[0]) * pre)) <= eps;
    if (x > xs[n - 1]) return std::fabs(y - (ys[n - 1] + (x - xs[n - 1]) * post)) <= eps;
    for (size_t i = 0; i < n; ++i)
      if (std::fabs(x - xs[i]) <= 1e-9) {
        double lo = ys[i], hi = ys[i];
        for (size_t j = i; j < n && xs[j] == xs[i]; ++j) lo = std::min(lo, ys[j]), hi = std::max(hi, ys[j]);
        return y >= lo - eps && y <= hi + eps;
      }
    for (size_t i = 0; i + 1 < n; ++i)
      if (xs[i] < x && x < xs[i + 1])
        return std::fabs(y - (ys[i] + (x - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]))) <= eps;
    return false;
  }
};

class MinMaxPwl : public IndicatorProblem {
 public:
  using IndicatorProblem::add;
  using IndicatorProblem::row;
  void cols(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *types = nullptr) {
    std::string t = types ? types : "";
    ASSERT_EQ(ZRVnewcols(env, lp, int(obj.size()), obj.data(), lb.data(), ub.data(), types ? t.data() : nullptr, nullptr),
              0);
  }
  int maxexpr(int y, std::vector<std::vector<std::pair<int, double>>> ex, double c, bool is_max = true) {
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (auto &e : ex) {
      beg.push_back(int(ind.size()));
      for (auto &[j, a] : e) ind.push_back(j), val.push_back(a);
    }
    auto f = is_max ? ZRVEaddmaxexpr : ZRVEaddminexpr;
    return f(env, lp, y, int(ex.size()), int(ind.size()), beg.empty() ? nullptr : beg.data(), c,
             ind.empty() ? nullptr : ind.data(), val.empty() ? nullptr : val.data(), nullptr);
  }
  double solve(std::vector<double> *x = nullptr) {
    ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0.0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    double z = NAN;
    EXPECT_EQ(ZRVgetobjval(env, lp, &z), 0);
    if (x) {
      x->assign(size_t(ZRVgetnumcols(env, lp)), NAN);
      EXPECT_EQ(ZRVgetx(env, lp, x->data(), 0, int(x->size()) - 1), 0);
    }
    return z;
  }
  // Every solution of the pool satisfies holds (on the original columns).
  template <class F> void pool_holds(F holds) {
    const int n = ZRVgetnumcols(env, lp), count = ZRVgetsolnpoolnumsolns(env, lp);
    std::vector<double> x(size_t(n > 0 ? n : 1));
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(ZRVgetsolnpoolx(env, lp, i, x.data(), 0, n - 1), 0);
      EXPECT_TRUE(holds(x.data())) << "pool solution " << i;
    }
  }
  const PwlFunction *pwl(int i) {
    return static_cast<const PwlFunction *>(gc_kind_data(gc_store_of(reinterpret_cast<Problem *>(lp)), GC_KIND_PWL, i));
  }
  // The problem's columns after a writer's linearisation of a private copy.
  // keep 1: as a writer or the MIP does; 0: as presolve does (bounds read).
  int linearized_cols(int keep = 1) {
    int st = 0;
    Problem *p = reinterpret_cast<Problem *>(lp);
    Problem *c = gc_clone_for_write(e, p, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(gc_linearize_all(e, c, nullptr, keep), 0);
    const int n = c->data->ncols;
    if (c != p) lp_free(e, &c);
    return n;
  }
};

// ---------------------------------------------------------------------------
// Adding: the point lists of the normalisation and the refused inputs.

TEST_F(MinMaxPwl, PointListsOfTheNormalisation) {
  add_columns(2);
  struct Case {
    const char *what;
    std::vector<double> xb;
    std::vector<double> vals;
    double d1, d2;
    std::vector<double> xs, ys;
  } cases[] = {
      {"collinear points merge", {0, 1, 2}, {0, 1, 2}, 1, 1, {-1e20, 0, 1e20}, {-1e20, 0, 1e20}},
      {"bounded domain", {0, 1, 2}, {0, 3, 2}, 1e20, 0, {0, 1, 2}, {0, 3, 2}},
      {"isolated point dropped", {1, 1, 1}, {1, 2, 3}, 0, 0, {-1e20, 1, 1, 1e20}, {1, 1, 3, 3}},
      {"anchor left of the breakpoint", {2}, {-1, 1}, 0, 0, {-1e20, 2, 1e20}, {1e20, -2, 1e20}},
      {"a line through the anchor", {}, {3}, 1, 1, {-1e20, 1, 1e20}, {-1e20, 1, 1e20}},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case &k = cases[c];
    std::vector<double> xb = k.xb, vals = k.vals;
    ASSERT_EQ(ZRVEaddpwl(env, lp, 0, int(xb.size()), xb.empty() ? nullptr : xb.data(), int(vals.size()), k.d1, k.d2,
                         vals.data(), 1, nullptr),
              0)
        << k.what;
    const PwlFunction *f = pwl(int(c));
    ASSERT_EQ(f->point_count, int(k.xs.size())) << k.what;
    for (int i = 0; i < f->point_count; ++i) {
      EXPECT_EQ(f->xs[i], k.xs[size_t(i)]) << k.what << " point " << i;
      EXPECT_EQ(f->ys[i], k.ys[size_t(i)]) << k.what << " point " << i;
    }
  }
  ASSERT_EQ(ZRVEaddabs(env, lp, 0, 1, nullptr), 0);
  const PwlFunction *a = pwl(int(std::size(cases)));
  ASSERT_EQ(a->point_count, 3);
  EXPECT_EQ(a->ys[0], 1e20);
  EXPECT_EQ(a->ys[1], 0.0);
  EXPECT_EQ(a->slopes[0], -1.0);
  EXPECT_EQ(a->y_min, 0.0);
  EXPECT_EQ(a->y_max, 1e20);
}

TEST_F(MinMaxPwl, BadInputLeavesTheStoreUnchanged) {
  add_columns(3);
  double xb[2] = {0, 1}, v[3] = {1, 5, 1}, falling[2] = {1, 0};
  double jump[2] = {0, 0};
  int beg[2] = {0, 2}, ind[2] = {0, 1}, bad[2] = {0, 3}, neg[2] = {-1, 0};
  double val[2] = {1, 1};
  struct Case {
    const char *what;
    int status;
    int got;
  } cases[] = {
      {"column n", 1201, ZRVEaddmaxexpr(env, lp, 2, 1, 2, beg, 0, bad, val, nullptr)},
      {"column -1", 1201, ZRVEaddminexpr(env, lp, 2, 1, 2, beg, 0, neg, val, nullptr)},
      {"result outside", 1201, ZRVEaddmaxexpr(env, lp, 3, 1, 2, beg, 0, ind, val, nullptr)},
      {"negative k", 1003, ZRVEaddmaxexpr(env, lp, 2, -1, 2, beg, 0, ind, val, nullptr)},
      {"negative nnz", 1003, ZRVEaddmaxexpr(env, lp, 2, 1, -2, beg, 0, ind, val, nullptr)},
      {"begins missing", 1004, ZRVEaddmaxexpr(env, lp, 2, 1, 2, nullptr, 0, ind, val, nullptr)},
      {"begin past nnz", 1200, ZRVEaddmaxexpr(env, lp, 2, 2, 1, beg, 0, ind, val, nullptr)},
      {"nvals n + 2", 1003, ZRVEaddpwl(env, lp, 2, 2, xb, 4, 0, 0, v, 0, nullptr)},
      {"npoints 0, nvals 0", 1003, ZRVEaddpwl(env, lp, 2, 0, nullptr, 0, 0, 0, v, 0, nullptr)},
      {"negative npoints", 1003, ZRVEaddpwl(env, lp, 2, -1, xb, 0, 0, 0, v, 0, nullptr)},
      {"values missing", 1004, ZRVEaddpwl(env, lp, 2, 2, xb, 2, 0, 0, nullptr, 0, nullptr)},
      {"argument n", 1201, ZRVEaddpwl(env, lp, 2, 2, xb, 2, 0, 0, v, 3, nullptr)},
      {"falling breakpoints", 1226, ZRVEaddpwl(env, lp, 2, 2, falling, 2, 0, 0, v, 0, nullptr)},
      {"jump at the anchor", 1213, ZRVEaddpwl(env, lp, 2, 2, jump, 3, 0, 3, v, 0, nullptr)},
      {"abs of column -1", 1201, ZRVEaddabs(env, lp, 2, -1, nullptr)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.status) << c.what;
  for (int k : {GC_KIND_MIN, GC_KIND_MAX, GC_KIND_PWL}) EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, k), 0) << k;
  ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1);
  double nan_v[2] = {NAN, 1};
  EXPECT_EQ(ZRVEaddpwl(env, lp, 2, 2, xb, 2, 0, 0, nan_v, 0, nullptr), 1225);
  EXPECT_EQ(ZRVEaddmaxexpr(env, lp, 2, 1, 2, beg, NAN, ind, val, nullptr), 1225);
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, GC_KIND_PWL), 0);
}

void count_lines(void *handle, const char *text) {
  for (const char *c = text; *c; ++c) *static_cast<int *>(handle) += *c == '\n';
}

// A failed min or max prints one error line; a failed abs or piecewise
// function prints none of its own.
TEST_F(MinMaxPwl, FailuresArePrintedOnceOrNotAtAll) {
  add_columns(2);
  ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  if (!err) GTEST_SKIP() << "no error channel";
  int lines = 0;
  ASSERT_EQ(ZRVaddfuncdest(env, err, &lines, count_lines), 0);
  int beg = 0, outside = 5;
  double one = 1, xb = 0, v[3] = {0, 0, 0};
  EXPECT_EQ(ZRVEaddmaxexpr(env, lp, 0, 1, 1, &beg, 0, &outside, &one, nullptr), 1201);
  EXPECT_EQ(lines, 1);
  lines = 0;
  EXPECT_EQ(ZRVEaddminexpr(env, lp, 0, -1, 1, &beg, 0, &outside, &one, nullptr), 1003);
  EXPECT_EQ(lines, 1);
  lines = 0;
  EXPECT_EQ(ZRVEaddpwl(env, lp, 0, 1, &xb, 3, 0, 0, v, 1, nullptr), 1003);
  EXPECT_EQ(ZRVEaddabs(env, nullptr, 0, 1, nullptr), 1009);
  EXPECT_EQ(lines, 0);
  ZRVdelfuncdest(env, err, &lines, count_lines);
}

TEST_F(MinMaxPwl, EveryWidthStoresTheSameRecord) {
  add_columns(3);
  int beg[2] = {0, 2}, ind[2] = {0, 1};
  double val[2] = {1, 2};
  long long lbeg[2] = {0, 2};
  ASSERT_EQ(ZRVEaddmaxexpr(env, lp, 2, 2, 2, beg, 4, ind, val, nullptr), 0);
  ASSERT_EQ(ZRVSEaddmaxexpr(env, lp, 2, 2, 2, beg, 4, ind, val, nullptr), 0);
  ASSERT_EQ(ZRVLEaddmaxexpr(env, lp, 2, 2, 2, reinterpret_cast<int64_t *>(lbeg), 4, ind, val, nullptr), 0);
  void *out[3] = {};
  ASSERT_EQ(gc_get_constrs(e, reinterpret_cast<Problem *>(lp), GC_KIND_MAX, out, 0, 2), 0);
  for (void *p : out) {
    const auto *r = static_cast<const MinMaxExpression *>(p);
    ASSERT_EQ(r->expr_count, 2);
    EXPECT_EQ(r->exprs[0].length, 2);  // begins {0, 2}: all entries in the first
    EXPECT_EQ(r->exprs[1].length, 0);
    EXPECT_EQ(r->exprs[0].val[1], 2.0);
    EXPECT_EQ(r->constant, 4.0);
    EXPECT_EQ(r->is_max, 1);
    kMinMaxExprHandlers.free(&p, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Solves of hand-solved models.

TEST_F(MinMaxPwl, MaxOfTwoColumnsAndAConstant) {
  // min z, z = max(x1, x2, 3), x1 + x2 >= 10, x in [0, 10]^2: 5.
  for (int level : {1, 0}) {
    SCOPED_TRACE(level);
    ZRVsetintparam(env, kHiddenIndicatorLevel, level);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "max");
    cols({0, 0, 1}, {0, 0, -1e20}, {10, 10, 1e20});
    row({0, 1}, {1, 1}, 'G', 10);
    ASSERT_EQ(maxexpr(2, {{{0, 1.0}}, {{1, 1.0}}}, 3.0), 0);
    std::vector<double> x;
    ZRVsetintparam(env, ZRV_PARAM_THREADS, level ? 1 : 4);
    EXPECT_NEAR(solve(&x), 5.0, kTol);
    EXPECT_NEAR(x[2], std::max({x[0], x[1], 3.0}), kTol);
    pool_holds([](const double *p) { return std::fabs(p[2] - std::max({p[0], p[1], 3.0})) <= kTol; });
  }
}

TEST_F(MinMaxPwl, MinOfExpressionsIsMaximised) {
  // max y, y = min(x1 + 2, 2 x2, 8), x1 + x2 <= 6: 16/3.
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "min");
    ZRVchgobjsen(env, lp, -1);  // maximise
    cols({0, 0, 1}, {0, 0, -1e20}, {1e20, 1e20, 1e20});
    row({0, 1}, {1, 1}, 'L', 6);
    // y = min(x1 + 2, 2 x2, 8): the constant 2 of x1 + 2 through a fixed column.
    cols({0}, {1}, {1});
    ASSERT_EQ(maxexpr(2, {{{0, 1.0}, {3, 2.0}}, {{1, 2.0}}}, 8.0, false), 0);
    std::vector<double> x;
    EXPECT_NEAR(solve(&x), 16.0 / 3.0, kTol);
    EXPECT_NEAR(x[2], std::min({x[0] + 2, 2 * x[1], 8.0}), kTol);
    pool_holds([](const double *p) { return std::fabs(p[2] - std::min({p[0] + 2, 2 * p[1], 8.0})) <= kTol; });
  }
}

TEST_F(MinMaxPwl, SumOfAbsoluteValues) {
  // min |x - 3| + |x - 7| + |x - 8|: 5 at x = 7, with d_i = x - a_i.
  cols({0, 0, 0, 0, 1, 1, 1}, {-1e20, -1e20, -1e20, -1e20, 0, 0, 0}, {1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20});
  const double a[3] = {3, 7, 8};
  for (int i = 0; i < 3; ++i) {
    row({1 + i, 0}, {1, -1}, 'E', -a[i]);
    ASSERT_EQ(ZRVEaddabs(env, lp, 4 + i, 1 + i, nullptr), 0);
  }
  std::vector<double> x;
  EXPECT_NEAR(solve(&x), 5.0, kTol);
  EXPECT_NEAR(x[0], 7.0, kTol);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[4 + i], std::fabs(x[0] - a[i]), kTol);
}

TEST_F(MinMaxPwl, FixedChargeInEveryFormulation) {
  // f through (0, 0), (0, 10), (8, 26): a jump at 0; x >= 3, min f(x): 16.
  Pwl f{{0, 0, 8}, {0, 10, 26}, 0, 2};
  struct Setting {
    int level, ordered;
  } settings[] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
  for (const Setting &s : settings) {
    for (int presolve : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "level " << s.level << " sets " << s.ordered << " presolve " << presolve);
      ZRVsetintparam(env, kHiddenIndicatorLevel, s.level);
      ZRVsetintparam(env, kHiddenPwlOrderedSets, s.ordered);
      ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "fc");
      cols({0, 1}, {3, -1e20}, {20, 1e20});
      ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 3, f.xs.data(), 3, f.pre, f.post, f.ys.data(), 0, nullptr), 0);
      std::vector<double> x;
      EXPECT_NEAR(solve(&x), 16.0, kTol);
      EXPECT_TRUE(f.holds(x[0], x[1]));
    }
  }
}

TEST_F(MinMaxPwl, RandomNonConvexFunctionMatchesEnumeration) {
  std::mt19937 gen(132);
  std::uniform_real_distribution<double> step(0.5, 3.0), value(-10.0, 10.0);
  for (int round = 0; round < 6; ++round) {
    Pwl f;
    double at = -8;
    for (int i = 0; i < 7; ++i) {
      at += (i == 3 ? 0.0 : step(gen));  // breakpoint 3 repeats 2: a step
      f.xs.push_back(at);
      f.ys.push_back(value(gen));
    }
    f.pre = value(gen) / 4, f.post = value(gen) / 4;
    const double c = value(gen) / 5, lo = -12, hi = 14;
    // The optimum of f(x) + c x on [lo, hi] lies at a breakpoint (either
    // value of a step) or at an end of the box.
    double best = 1e300;
    for (size_t i = 0; i < f.xs.size(); ++i) best = std::min(best, f.ys[i] + c * f.xs[i]);
    best = std::min(best, f.ys[0] + (lo - f.xs[0]) * f.pre + c * lo);
    best = std::min(best, f.ys.back() + (hi - f.xs.back()) * f.post + c * hi);
    for (int ordered : {1, 0}) {
      const int threads = round % 2 ? 4 : 1;
      SCOPED_TRACE(testing::Message() << "round " << round << " sets " << ordered << " threads " << threads);
      ZRVsetintparam(env, kHiddenPwlOrderedSets, ordered);
      ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "rnd");
      cols({c, 1}, {lo, -1e20}, {hi, 1e20});
      ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 7, f.xs.data(), 7, f.pre, f.post, f.ys.data(), 0, nullptr), 0);
      std::vector<double> x;
      EXPECT_NEAR(solve(&x), best, kTol);
      EXPECT_TRUE(f.holds(x[0], x[1])) << x[0] << " " << x[1];
      pool_holds([&](const double *p) { return f.holds(p[0], p[1]); });
    }
  }
}

// ---------------------------------------------------------------------------
// Formulation choices and the shortcut by monotone columns.

TEST_F(MinMaxPwl, MonotoneShortcutRespectsTheResultBounds) {
  // y = max(x1 - 5, x2 - 5), y >= 0, y only in y <= 10, min x1 + x2: 5.
  // Lowering y seems free, but y cannot go below 0 where the max is -5.
  struct Case {
    const char *what;
    bool is_max;
    const char *ytype;
    double ylb, yub;
  } cases[] = {
      {"max, y >= 0", true, "C", 0, 1e20},
      {"min mirror, y <= 0", false, "C", -1e20, 0},
      {"integer y", true, "I", -1e20, 1e20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "mono");
    const double sgn = c.is_max ? 1 : -1;
    cols({sgn, sgn}, {0, 0}, {10, 10});
    if (c.is_max) {
      cols({0}, {c.ylb}, {c.yub}, c.ytype);
      row({2}, {1}, 'L', 10);
      ASSERT_EQ(maxexpr(2, {{{0, 1.0}}, {{1, 1.0}}}, -1e20), 0);
      // The x's are continuous here: the model's columns must allow 'I' for y.
      std::vector<double> x;
      const double z = solve(&x);
      EXPECT_NEAR(x[2], std::max(x[0], x[1]) + 0.0 * z, kTol);
    } else {
      cols({0}, {c.ylb}, {c.yub}, c.ytype);
      row({2}, {1}, 'G', -10);
      ASSERT_EQ(maxexpr(2, {{{0, -1.0}}, {{1, -1.0}}}, 1e20, false), 0);
      std::vector<double> x;
      solve(&x);
      EXPECT_NEAR(x[2], std::min(-x[0], -x[1]), kTol);
    }
  }
  // The model of the issue itself: the answer is 5.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "mono5");
  cols({1, 1, 0, 0}, {0, 0, 0, 1}, {10, 10, 1e20, 1});
  row({2}, {1}, 'L', 10);
  ASSERT_EQ(maxexpr(2, {{{0, 1.0}, {3, -5.0}}, {{1, 1.0}, {3, -5.0}}}, -1e20), 0);
  std::vector<double> x;
  EXPECT_NEAR(solve(&x), 5.0, kTol);
  EXPECT_NEAR(x[2], std::max(x[0] - 5, x[1] - 5), kTol);
}

TEST_F(MinMaxPwl, FormulationsByShapeAndSettings) {
  // y = |x| on x in [-5, 3] with y in a row of sense 'L' only.
  struct Case {
    const char *what;
    int level, ordered;
    double ylb;
    int added_cols;
  } cases[] = {
      {"lower envelope: no columns", 1, 1, -1e20, 0},
      {"y bounded below: two rays", 1, 1, 0, 3},
      {"level 0: two rays", 0, 1, -1e20, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVsetintparam(env, kHiddenIndicatorLevel, c.level);
    ZRVsetintparam(env, kHiddenPwlOrderedSets, c.ordered);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "abs");
    cols({0, 0}, {-5, c.ylb}, {3, 1e20});
    row({1}, {1}, 'L', 4);
    ASSERT_EQ(ZRVEaddabs(env, lp, 1, 0, nullptr), 0);
    EXPECT_EQ(linearized_cols() - 2, c.added_cols);
  }
  // Four points: ordered sets (one weight per point) or piece selection
  // (a binary and a copy of x per piece).
  double xb[4] = {0, 1, 2, 3}, yv[4] = {0, 2, 1, 4};
  for (int ordered : {1, 0}) {
    ZRVsetintparam(env, kHiddenPwlOrderedSets, ordered);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "four");
    cols({0, 0}, {-1e20, -1e20}, {1e20, 1e20});
    ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 4, xb, 4, 1, 1, yv, 0, nullptr), 0);
    EXPECT_EQ(linearized_cols() - 2, ordered ? 6 : 10) << ordered;
  }
  // x fixed inside a piece: two rows, no columns; one piece left: one row.
  ZRVsetintparam(env, kHiddenPwlOrderedSets, 1);
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "fixed");
  cols({0, 1, 0, -1}, {2, -1e20, 0.5, -1e20}, {2, 1e20, 0.9, 1e20});
  ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 4, xb, 4, 1, 1, yv, 0, nullptr), 0);
  ASSERT_EQ(ZRVEaddpwl(env, lp, 3, 4, xb, 4, 1, 1, yv, 2, nullptr), 0);
  EXPECT_EQ(linearized_cols(0), 4);
  std::vector<double> x;
  EXPECT_NEAR(solve(&x), 1.0 - 1.8, kTol);  // f(2) = 1, and f(0.9) = 1.8 at the top of [0.5, 0.9]
}

TEST_F(MinMaxPwl, MinExpressionShapes) {
  // y = min(c, x1, x2) with x in [7, 9]: what the linearisation adds.
  struct Case {
    const char *what;
    double c;
    int k;
    int keep;         // 1 as the MIP and writers (bounds not read), 0 as presolve
    double yobj;
    char yrow;        // the sense of y's own row (y + x1 (sense) 0), 0 none
    bool twice;       // y the result of a second min as well
    int cols, rows;   // added
  } cases[] = {
      {"no operand at all: y = 1e20", 1e20, 0, 1, 1, 0, false, 0, 1},
      {"constant below every expression: y = c", 5, 2, 0, 1, 0, false, 0, 1},
      {"the same without reading bounds", 5, 2, 1, 1, 0, false, 3, 4},
      {"raising y never hurts: no binaries", 1e20, 2, 1, 0, 'G', false, 0, 2},
      {"used twice: binaries", 1e20, 2, 1, 0, 'G', true, 4, 6},
      {"in an equality row: binaries", 1e20, 2, 1, 0, 'E', false, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "shape");
    cols({0, 0, c.yobj}, {7, 7, -1e20}, {9, 9, 1e20});
    if (c.yrow) row({2, 0}, {1, 1}, c.yrow, 0);
    std::vector<std::vector<std::pair<int, double>>> ex;
    for (int i = 0; i < c.k; ++i) ex.push_back({{i, 1.0}});
    ASSERT_EQ(maxexpr(2, ex, c.c, false), 0);
    if (c.twice) ASSERT_EQ(maxexpr(2, ex, c.c, false), 0);
    const int rows = ZRVgetnumrows(env, lp);
    int s = 0;
    Problem *p = reinterpret_cast<Problem *>(lp);
    Problem *copy = gc_clone_for_write(e, p, &s);
    ASSERT_EQ(gc_linearize_all(e, copy, nullptr, c.keep), 0);
    EXPECT_EQ(copy->data->ncols - 3, c.cols);
    EXPECT_EQ(copy->data->nrows - rows, c.rows);
    lp_free(e, &copy);
  }
}

TEST_F(MinMaxPwl, AuxiliaryValuesOfThePieces) {
  // Four points, piece selection: a point inside the second piece selects
  // it; with ordered sets a step gets a set of type 1 of its own.
  double xb[4] = {0, 1, 1, 3}, yv[4] = {0, 2, 5, 1};
  cols({0, 0}, {-1e20, -1e20}, {1e20, 1e20});
  ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 4, xb, 4, 1, 1, yv, 0, nullptr), 0);
  for (int ordered : {0, 1}) {
    SCOPED_TRACE(ordered);
    ZRVsetintparam(env, kHiddenPwlOrderedSets, ordered);
    int s = 0;
    Problem *p = reinterpret_cast<Problem *>(lp);
    Problem *copy = gc_clone_for_write(e, p, &s);
    auto *values = static_cast<double *>(ZRVmalloc(2 * sizeof(double)));
    values[0] = 2.0, values[1] = 3.0;  // f(2) = 3 on the piece from (1, 5) to (3, 1)
    ASSERT_EQ(gc_linearize_all(e, copy, &values, 1), 0);
    const int n = copy->data->ncols;
    if (!ordered) {
      // Pieces: left ray, [0, 1], [1, 3], right ray; binaries then copies.
      ASSERT_EQ(n, 2 + 8);
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(values[2 + k], k == 2 ? 1.0 : 0.0) << k;
        EXPECT_EQ(values[6 + k], k == 2 ? 2.0 : 0.0) << k;
      }
    } else {
      EXPECT_EQ(mipdata_sos_count(e, copy), 2);  // the step's and the points'
      ASSERT_EQ(n, 2 + 6);
      // The weights of (1, 5) and (3, 1) share the point.
      EXPECT_DOUBLE_EQ(values[2 + 3], 0.5);
      EXPECT_DOUBLE_EQ(values[2 + 4], 0.5);
    }
    EXPECT_EQ(gc_count_violations(e, p, values), 0);
    ZRVfree(values);
    lp_free(e, &copy);
  }
}

TEST_F(MinMaxPwl, BoundedDomainConfinesTheArgument) {
  // f on [0, 2] through three points (pre-slope 1e20), min -x: x = 2.
  double xb[3] = {0, 1, 2}, yv[3] = {0, 1, 0};
  for (int level : {1, 0}) {
    SCOPED_TRACE(level);
    ZRVsetintparam(env, kHiddenIndicatorLevel, level);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "dom");
    cols({-1, 0}, {-1e20, -1e20}, {1e20, 1e20});
    row({1}, {1}, 'L', 5);  // y free to fall: the envelope may be chosen
    ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 3, xb, 3, 1e20, 0, yv, 0, nullptr), 0);
    std::vector<double> x;
    EXPECT_NEAR(solve(&x), -2.0, kTol);
    EXPECT_NEAR(x[0], 2.0, kTol);
    EXPECT_EQ(gc_count_violations(e, reinterpret_cast<Problem *>(lp), x.data()), 0);
  }
  // The check: outside the domain is violated.
  const PwlFunction *f = pwl(0);
  double lo = 0, hi = 0;
  EXPECT_EQ(pwl_eval(f, 2.5, 1e-6, &lo, &hi), 0);
  EXPECT_EQ(pwl_eval(f, 1.5, 1e-6, &lo, &hi), 1);
  EXPECT_DOUBLE_EQ(lo, 0.5);
}

TEST_F(MinMaxPwl, CheckAtTheTolerance) {
  cols({0, 0}, {-1e20, -1e20}, {1e20, 1e20});
  ASSERT_EQ(maxexpr(1, {{{0, 1.0}}}, 1e20, false), 0);
  double step_x[2] = {5, 5}, step_y[2] = {2, 4};
  ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 2, step_x, 2, 0, 0, step_y, 0, nullptr), 0);
  Problem *p = reinterpret_cast<Problem *>(lp);
  const double eps = 1e-6;
  const void *mn = gc_kind_data(gc_store_of(p), GC_KIND_MIN, 0);
  double near[2] = {3, 3 + 0.5 * eps}, far[2] = {3, 3 + 2 * eps};
  EXPECT_EQ(kMinMaxExprHandlers.check(e, mn, near), 1);
  EXPECT_EQ(kMinMaxExprHandlers.check(e, mn, far), 0);
  double on_step[2] = {5, 3}, left[2] = {4, 3};
  EXPECT_EQ(kPwlHandlers.check(e, pwl(0), on_step), 1);
  EXPECT_EQ(kPwlHandlers.check(e, pwl(0), left), 0);
}

// ---------------------------------------------------------------------------
// Files and starts.

TEST_F(MinMaxPwl, WrittenFilesReachTheSameOptimum) {
  Pwl f{{0, 0, 8}, {0, 10, 26}, 0, 2};
  cols({0, 1, 0}, {3, -1e20, 0}, {20, 1e20, 10});
  row({0, 2}, {1, 1}, 'G', 5);
  ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 3, f.xs.data(), 3, f.pre, f.post, f.ys.data(), 0, nullptr), 0);
  const int cols_before = ZRVgetnumcols(env, lp), rows_before = ZRVgetnumrows(env, lp);
  const double z = solve();
  for (const char *ext : {"lp", "mps", "sav"}) {
    const std::string path = testing::TempDir() + "minmax_pwl_written." + ext;
    ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0) << ext;
    EXPECT_EQ(ZRVgetnumcols(env, lp), cols_before);
    EXPECT_EQ(ZRVgetnumrows(env, lp), rows_before);
    EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, GC_KIND_PWL), 1);
    int st = 0;
    ZRVLPptr back = ZRVcreateprob(env, &st, "back");
    ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0) << ext;
    ASSERT_EQ(ZRVmipopt(env, back), 0) << ext;
    double zb = NAN;
    ASSERT_EQ(ZRVgetobjval(env, back, &zb), 0);
    EXPECT_NEAR(zb, z, kTol) << ext;
    ZRVfreeprob(env, &back);
    std::remove(path.c_str());
  }
}

TEST_F(MinMaxPwl, SparseStartOnTheArgumentIsExtended) {
  // min y + z over y = f(x), z = max(x, 4): a start naming x alone.
  Pwl f{{0, 2, 5}, {3, 1, 6}, -1, 1};
  cols({0, 1, 1}, {0, -1e20, -1e20}, {10, 1e20, 1e20});
  ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 3, f.xs.data(), 3, f.pre, f.post, f.ys.data(), 0, nullptr), 0);
  ASSERT_EQ(maxexpr(2, {{{0, 1.0}}}, 4.0), 0);
  ZRVsetintparam(env, ZRV_PARAM_NODELIM, 0);
  int beg = 0, ind = 0, effort = 1;  // effort level 1: check the completed start
  double val = 2.0;
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 1, &beg, &ind, &val, &effort, nullptr), 0);
  std::vector<double> x;
  solve(&x);
  EXPECT_NEAR(x[1] + x[2], 5.0, kTol);  // f(2) = 1, max(2, 4) = 4: the start is the optimum
  EXPECT_TRUE(f.holds(x[0], x[1]));
}

// ---------------------------------------------------------------------------
// Presolve and a published model.

TEST_F(MinMaxPwl, BasicPresolveBoundsArgumentAndResult) {
  // f through (0, 0), (2, 4), (6, 0) with flat ends, y >= 2: x in [1, 4],
  // and with x <= 1 as well, y in [0, 2].
  double xb[3] = {0, 2, 6}, yv[3] = {0, 4, 0};
  cols({0, 0}, {-1e20, 2}, {1e20, 1e20});
  ASSERT_EQ(ZRVEaddpwl(env, lp, 1, 3, xb, 3, 0, 0, yv, 0, nullptr), 0);
  std::vector<double> l(2), u(2);
  ASSERT_EQ(ZRVbasicpresolve(env, lp, l.data(), u.data(), nullptr), 0);
  EXPECT_NEAR(l[0], 1.0, 1e-5);  // bounds relaxed by the tolerance
  EXPECT_NEAR(u[0], 4.0, 1e-5);
  EXPECT_NEAR(l[1], 2.0, 1e-5);
  EXPECT_NEAR(u[1], 4.0, 1e-5);
  // y >= 5: no point of f reaches it, x is marked infeasible.
  int j = 1;
  char lo = 'L';
  double five = 5;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lo, &five), 0);
  const int st = ZRVbasicpresolve(env, lp, l.data(), u.data(), nullptr);
  EXPECT_TRUE(st != 0 || l[0] > u[0]) << st;
}

// Fisher and Thompson's 6x6 job shop: optimum makespan 55, the makespan
// a max expression of the completion times, each pair of operations on a
// machine ordered by one binary through two indicator constraints.
TEST_F(MinMaxPwl, JobShopFt06) {
  const int jobs[6][12] = {{2, 1, 0, 3, 1, 6, 3, 7, 5, 3, 4, 6},  {1, 8, 2, 5, 4, 10, 5, 10, 0, 10, 3, 4},
                           {2, 5, 3, 4, 5, 8, 0, 9, 1, 1, 4, 7},  {1, 5, 0, 5, 2, 5, 3, 3, 4, 8, 5, 9},
                           {2, 9, 1, 3, 4, 5, 5, 4, 0, 3, 3, 1},  {1, 3, 3, 3, 5, 9, 0, 10, 4, 4, 2, 1}};
  auto op = [](int j, int k) { return 6 * j + k; };
  const int one = 36, y = 37;
  std::vector<double> obj(38, 0.0), lb(38, 0.0), ub(38, 197.0);
  obj[y] = 1, lb[one] = ub[one] = 1, ub[y] = 1e20;
  cols(obj, lb, ub);
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k + 1 < 6; ++k) row({op(j, k + 1), op(j, k)}, {1, -1}, 'G', jobs[j][2 * k + 1]);
  std::vector<std::vector<std::pair<int, double>>> done;
  for (int j = 0; j < 6; ++j) done.push_back({{op(j, 5), 1.0}, {one, double(jobs[j][11])}});
  ASSERT_EQ(maxexpr(y, done, -1e20), 0);
  for (int m = 0; m < 6; ++m) {
    std::vector<int> on;
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k)
        if (jobs[j][2 * k] == m) on.push_back(op(j, k));
    for (size_t a = 0; a < on.size(); ++a)
      for (size_t b = a + 1; b < on.size(); ++b) {
        double zo = 0, zl = 0, zu = 1;
        char bt = 'B';
        ASSERT_EQ(ZRVnewcols(env, lp, 1, &zo, &zl, &zu, &bt, nullptr), 0);
        const int z = ZRVgetnumcols(env, lp) - 1;
        const double pa = jobs[on[a] / 6][2 * (on[a] % 6) + 1], pb = jobs[on[b] / 6][2 * (on[b] % 6) + 1];
        ASSERT_EQ(add(z, 0, {on[a], on[b]}, {1, -1}, 'L', -pa), 0);
        ASSERT_EQ(add(z, 1, {on[b], on[a]}, {1, -1}, 'L', -pb), 0);
      }
  }
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60);
  std::vector<double> x;
  EXPECT_NEAR(solve(&x), 55.0, kTol);
  double makespan = 0;
  for (int j = 0; j < 6; ++j) makespan = std::max(makespan, x[size_t(op(j, 5))] + jobs[j][11]);
  EXPECT_NEAR(x[y], makespan, kTol);
}

// ---------------------------------------------------------------------------
// The hand-solved models as the test's own big-M reformulations, solved by
// the MIP and, when it is at hand, by HiGHS through an MPS file.

TEST_F(MinMaxPwl, BigMReformulationsAgreeWithHighs) {
  constexpr double M = 100;
  struct Model {
    const char *name;
    double optimum;
    void (*build)(MinMaxPwl *t);
  } models[] = {
      {"max", 5.0,
       [](MinMaxPwl *t) {
         // z >= x_i and z <= x_i + M (1 - b_i) for x1, x2 and the constant 3.
         t->cols({0, 0, 1, 0, 0, 0}, {0, 0, -1e20, 0, 0, 0}, {10, 10, 1e20, 1, 1, 1}, "CCCBBB");
         t->row({0, 1}, {1, 1}, 'G', 10);
         t->row({2, 0}, {1, -1}, 'G', 0);
         t->row({2, 1}, {1, -1}, 'G', 0);
         t->row({2}, {1}, 'G', 3);
         t->row({2, 0, 3}, {1, -1, M}, 'L', M);
         t->row({2, 1, 4}, {1, -1, M}, 'L', M);
         t->row({2, 5}, {1, M}, 'L', 3 + M);
         t->row({3, 4, 5}, {1, 1, 1}, 'E', 1);
       }},
      {"min", -16.0 / 3.0,
       [](MinMaxPwl *t) {
         // max y as min -y: the file says the same to every reader.
         t->cols({0, 0, -1, 0, 0, 0}, {0, 0, -1e20, 0, 0, 0}, {1e20, 1e20, 1e20, 1, 1, 1}, "CCCBBB");
         t->row({0, 1}, {1, 1}, 'L', 6);
         t->row({2, 0}, {1, -1}, 'L', 2);
         t->row({2, 1}, {1, -2}, 'L', 0);
         t->row({2}, {1}, 'L', 8);
         t->row({2, 0, 3}, {1, -1, -M}, 'G', 2 - M);
         t->row({2, 1, 4}, {1, -2, -M}, 'G', -M);
         t->row({2, 5}, {1, -M}, 'G', 8 - M);
         t->row({3, 4, 5}, {1, 1, 1}, 'E', 1);
       }},
      {"abs", 5.0,
       [](MinMaxPwl *t) {
         // t_i >= +-(x - a_i), t_i <= (x - a_i) + M b_i, t_i <= -(x - a_i) + M (1 - b_i).
         t->cols({0, 1, 1, 1, 0, 0, 0}, {-1e20, 0, 0, 0, 0, 0, 0}, {1e20, 1e20, 1e20, 1e20, 1, 1, 1}, "CCCCBBB");
         const double a[3] = {3, 7, 8};
         for (int i = 0; i < 3; ++i) {
           t->row({1 + i, 0}, {1, -1}, 'G', -a[i]);
           t->row({1 + i, 0}, {1, 1}, 'G', a[i]);
           t->row({1 + i, 0, 4 + i}, {1, -1, -M}, 'L', -a[i]);
           t->row({1 + i, 0, 4 + i}, {1, 1, M}, 'L', a[i] + M);
         }
       }},
      {"fixed charge", 16.0,
       [](MinMaxPwl *t) {
         // f = 10 b + 2 x, x <= 20 b, x >= 3.
         t->cols({0, 1, 0}, {3, -1e20, 0}, {20, 1e20, 1}, "CCB");
         t->row({1, 2, 0}, {1, -10, -2}, 'E', 0);
         t->row({0, 2}, {1, -20}, 'L', 0);
       }},
  };
  for (const Model &m : models) {
    SCOPED_TRACE(m.name);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "bigm");
    m.build(this);
    EXPECT_NEAR(solve(), m.optimum, kTol);
    const std::string path = testing::TempDir() + "minmax_pwl_bigm_" + std::to_string(&m - models) + ".mps";
    ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0);
    std::string out;
    const double z = highs_objective(path, &out);
    if (!test_data_file_exists(highs_program()))
      std::printf("[   NOTE   ] no peer solver at %s: the comparison is skipped\n", highs_program().c_str());
    else EXPECT_NEAR(z, m.optimum, kTol) << out;
    std::remove(path.c_str());
  }
}

}  // namespace
