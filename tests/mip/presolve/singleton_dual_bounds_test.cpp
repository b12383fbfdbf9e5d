// Dual bound tightening with column singletons on presolve records of small
// MIPs: the singleton count, implied integer singletons, hand-solved price
// walks (a bound at the lower bound, at a breakpoint, rounded to the better
// integer), the rows that forbid a direction, an empty dual range, bad input
// and, on random MIPs with continuous singletons and random objectives, the
// same optimum before and after (integer points enumerated, the singletons
// solved as an LP at each).
#include "mip/presolve/singleton_dual_bounds.h"

#include <gtest/gtest.h>

#include <random>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"

namespace {

class SingletonDualBounds : public MipReductionTest {
 protected:
  int32_t count = 0;
  int run() { return mippre_singleton_dual_bounds(env, d, &count); }
};

// Columns: x (integer [0, 10]) then the given singletons; rows as given,
// with x + w <= 20 (w a continuous singleton, cost 0) appended so that x has
// two entries, and three continuous singletons t in a row of their own so
// that the problem has five singletons.
struct Built {
  DenseModel m;
  std::string types;
};
Built with_x(double cx, std::vector<std::vector<double>> rows_over_x_s, std::vector<char> sense,
             std::vector<double> rhs, std::vector<double> s_obj, std::vector<double> s_lb, std::vector<double> s_ub) {
  const size_t ns = s_obj.size();
  Built b;
  std::vector<double> obj = {cx}, lb = {0}, ub = {10};
  for (size_t k = 0; k < ns; ++k) obj.push_back(s_obj[k]), lb.push_back(s_lb[k]), ub.push_back(s_ub[k]);
  for (int k = 0; k < 4; ++k) obj.push_back(0), lb.push_back(0), ub.push_back(0.5);  // w, t1..t3
  const size_t n = obj.size();
  std::vector<std::vector<double>> a;
  for (auto r : rows_over_x_s) {
    r.resize(n, 0.0);
    a.push_back(r);
  }
  std::vector<double> xw(n, 0.0);
  xw[0] = 1, xw[1 + ns] = 1;
  a.push_back(xw), sense.push_back('L'), rhs.push_back(20);
  std::vector<double> ts(n, 0.0);
  ts[2 + ns] = ts[3 + ns] = ts[4 + ns] = 1;
  a.push_back(ts), sense.push_back('L'), rhs.push_back(1);
  b.m = dense(1, obj, lb, ub, a, sense, rhs);
  b.types = "I" + std::string(n - 1, 'C');
  return b;
}

// x + s >= 4 with s >= 0 at cost cs prices x's row activity below 4 at
// cs per unit: at x's cost 3, x pays more than s saves from the start when
// cs = 2 (x <= 0), and up to the breakpoint 4 when cs = 4 (x <= 4, and
// then, walking down from 4, x >= 4). For 2 x + s >= 5 the breakpoint 2.5
// rounds to the cheaper integer either way.
TEST_F(SingletonDualBounds, HandSolvedWalks) {
  struct Case {
    const char *name;
    Built b;
    double lb, ub;
    int32_t count;
  };
  const double I = INF;
  const std::vector<Case> cases = {
      {"slope at lo already up", with_x(3, {{1, 1}}, {'G'}, {4}, {2}, {0}, {I}), 0, 0, 1},
      {"stops at a breakpoint", with_x(3, {{1, 1}}, {'G'}, {4}, {4}, {0}, {I}), 4, 4, 2},
      // x = 2 costs 2 cx + 4, x = 3 costs 3 cx.
      {"2.5 to 2", with_x(5, {{2, 1}}, {'G'}, {5}, {4}, {0}, {I}), 2, 2, 2},
      {"2.5 to 3", with_x(3, {{2, 1}}, {'G'}, {5}, {4}, {0}, {I}), 3, 3, 2},
      {"2.5 tie to 2", with_x(4, {{2, 1}}, {'G'}, {5}, {4}, {0}, {I}), 2, 2, 2},
      // An equation without singletons over x (and y, with entries elsewhere).
      {"unusable equation", [] {
         Built b = with_x(3, {{1, 1, 0}, {1, 0, 1}, {0, 0, 1}}, {'G', 'E', 'L'}, {4, 5, 10}, {2, 0}, {0, 0}, {INF, 10});
         b.types[2] = 'I';
         return b;
       }(),
       0, 10, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip_uncounted(c.b.m, c.b.types);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(d->col_ub[0], c.ub);
    EXPECT_EQ(d->col_lb[0], c.lb);
    EXPECT_EQ(d->bound_changes, c.count);
  }
}

// x in [0, inf) in two rows whose thresholds lie below every activity
// (x + s >= -100, x + v >= -50): no breakpoints, the slope is x's cost
// throughout, and only a positive one fixes x at 0. With x + w <= 20 as
// well, a breakpoint lies ahead and a zero slope fixes x too.
TEST_F(SingletonDualBounds, WithoutBreakpointsOnlyAPositiveSlopeFixes) {
  struct Case {
    double cx;
    bool breakpoint;
    double ub;
  };
  for (const Case &c : std::vector<Case>{{0, false, INF}, {1, false, 0}, {-1, false, INF}, {0, true, 0}}) {
    SCOPED_TRACE(testing::Message() << c.cx << " " << c.breakpoint);
    // Columns x, s, v, w, t1..t3.
    std::vector<std::vector<double>> a = {{1, 1, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1},
                                          {c.breakpoint ? 1.0 : 0.0, 0, 0, 1, 0, 0, 0}};
    const DenseModel m = dense(1, {c.cx, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {INF, INF, INF, 30, 0.5, 0.5, 0.5},
                               a, {'G', 'G', 'L', 'L'}, {-100, -50, 1, 20});
    start_mip_uncounted(m, "ICCCCCC");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(d->col_lb[0], 0.0);
    EXPECT_EQ(d->col_ub[0] >= 1e20 ? INF : d->col_ub[0], c.ub);
  }
}

// x + y + s = 3 with x and y integer columns of two rows each: s becomes
// integer when its coefficient is 1 and its bounds are integral.
TEST_F(SingletonDualBounds, ImpliedIntegerSingletons) {
  struct Case {
    const char *name;
    double coef, lb, ub;
    char type;
  };
  const std::vector<Case> cases = {
      {"[0, 5]", 1, 0, 5, 'I'}, {"[0, 1]", 1, 0, 1, 'B'}, {"[0, 2.5]", 1, 0, 2.5, 'C'}, {"coefficient 2", 2, 0, 5, 'C'},
      {"-1 on [-3, 0]", -1, -3, 0, 'I'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Columns x, y, s, then four singletons of x + y + t1 + ... + t4 <= 10
    // with fractional coefficients.
    const DenseModel m = dense(1, {1, 1, 0, 0, 0, 0, 0}, {0, 0, c.lb, 0, 0, 0, 0}, {2, 2, c.ub, 1, 1, 1, 1},
                               {{1, 1, c.coef, 0, 0, 0, 0}, {1, 1, 0, 0.5, 0.5, 0.5, 0.5}}, {'E', 'L'}, {3, 10});
    start_mip_uncounted(m, "IICCCCC");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(d->col_type[2], c.type);
    for (int j = 3; j < 7; ++j) EXPECT_EQ(d->col_type[j], 'C');
  }
}

// Four singletons: nothing happens (-1); a fifth lets the run go on.
TEST_F(SingletonDualBounds, FewerThanFiveSingletonsDoNothing) {
  for (int singletons : {4, 5}) {
    SCOPED_TRACE(singletons);
    // x + y + s1 = 3 and x + y + s2 / 2 + ... <= 2: s1 has bounds [0, 1].
    const int n = 2 + singletons;
    std::vector<double> obj(static_cast<size_t>(n), 0.0), lb(static_cast<size_t>(n), 0.0),
        ub(static_cast<size_t>(n), 1.0);
    std::vector<double> r1(static_cast<size_t>(n), 0.0), r2(static_cast<size_t>(n), 0.0);
    r1[0] = r1[1] = r1[2] = 1;
    r2[0] = r2[1] = 1;
    for (int k = 3; k < n; ++k) ub[static_cast<size_t>(k)] = 0.5, r2[static_cast<size_t>(k)] = 0.5;
    start_mip_uncounted(dense(1, obj, lb, ub, {r1, r2}, {'E', 'L'}, {3, 2}), "II" + std::string(static_cast<size_t>(singletons), 'C'));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(count, singletons == 4 ? -1 : 0);
    EXPECT_EQ(d->col_type[2], singletons == 4 ? 'C' : 'B');
  }
}

// A 'G' row whose only singleton s >= 0 has cost 2 gets the dual range
// [0, 2]; at cost -2 the range is empty and the run ends there: the implied
// integer of the next row is not made.
TEST_F(SingletonDualBounds, EmptyDualRangeEndsTheRun) {
  for (double cs : {2.0, -2.0}) {
    SCOPED_TRACE(cs);
    // Columns x, y (integer), s, u (the next row's singleton on [0, 3]),
    // t1..t3; rows x + s >= 1, x + y + u = 3, x + y <= 2, t1 + t2 + t3 <= 1.
    const DenseModel m = dense(1, {1, 1, cs, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {2, 2, INF, 3, 0.5, 0.5, 0.5},
                               {{1, 0, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1}},
                               {'G', 'E', 'L', 'L'}, {1, 3, 2, 1});
    start_mip_uncounted(m, "IICCCCC");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(d->col_type[3], cs > 0 ? 'I' : 'C');
    // x costs 1 and s saves 2 per unit of x + s below 1: x <= 1; y, with
    // u taking up x + y below 3 for nothing, falls to 0.
    EXPECT_EQ(count, cs > 0 ? 2 : 0);
    EXPECT_EQ(d->col_ub[0], cs > 0 ? 1.0 : 2.0);
    EXPECT_EQ(d->col_ub[1], cs > 0 ? 0.0 : 2.0);
  }
}

TEST_F(SingletonDualBounds, BadInputAndOutOfMemory) {
  EXPECT_EQ(mippre_singleton_dual_bounds(env, nullptr, &count), ZRVERR_NULL_POINTER);
  Built b = with_x(3, {{1, 1}}, {'G'}, {4}, {2}, {0}, {INF});
  start_mip_uncounted(b.m, b.types);
  EXPECT_EQ(mippre_singleton_dual_bounds(env, d, nullptr), ZRVERR_NULL_POINTER);
  {
    FailAllocation fail(1);
    count = 7;
    EXPECT_EQ(run(), ZRVERR_NO_MEMORY);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(d->col_ub[0], 10.0);
  EXPECT_EQ(d->bound_changes, 0);
  // Without an environment the process-wide counter is charged.
  EXPECT_EQ(mippre_singleton_dual_bounds(nullptr, d, &count), 0);
  EXPECT_EQ(d->col_ub[0], 0.0);
}

// ---------------------------------------------------------------------------
// Brute force: random MIPs over three or four integer columns in small boxes
// (each in two or more rows, one sometimes a singleton) and five to seven
// continuous singletons with mixed bounds, random senses and objectives.
// The optimum over the integer points (the singletons solved as an LP at
// each, presolve off) is the same before and after the run; singletons made
// integer come out integral at the optimum of each point.
class SingletonOptimum : public SingletonDualBounds {
 protected:
  bool unbounded = false;
  // The LP of m with presolve off: its optimum, nan when infeasible; an
  // unbounded (or unfinished) LP sets `unbounded`.
  double lp_value(const DenseModel &m, std::vector<double> *x) {
    Problem *p = empty("point");
    EXPECT_EQ(load(p, m, false), 0);
    const int32_t preind = kParamPreind.get(env);
    kParamPreind.set(env, 0);
    ZRVENVptr e = reinterpret_cast<ZRVENVptr>(env);
    ZRVLPptr q = reinterpret_cast<ZRVLPptr>(p);
    double obj = NAN;
    const int st = ZRVlpopt(e, q);
    const int stat = st == 0 ? ZRVgetstat(e, q) : -1;
    if (stat == ZRV_STAT_OPTIMAL) {
      ZRVgetobjval(e, q, &obj);
      x->assign(static_cast<size_t>(m.ncols()), 0.0);
      ZRVgetx(e, q, x->data(), 0, m.ncols() - 1);
    } else if (stat != ZRV_STAT_INFEASIBLE) {
      unbounded = true;
    }
    kParamPreind.set(env, preind);
    lp_free(env, &p);
    return obj;
  }
  // Best objective over the integer points of the model's integer columns
  // (types, bounds as stored in model); nan when no point is feasible.
  double optimum(const DenseModel &m, const std::string &t, const std::vector<int> &made_integer, int *fractional) {
    const size_t n = static_cast<size_t>(m.ncols());
    std::vector<size_t> ints;
    for (size_t j = 0; j < n; ++j)
      if (t[j] != 'C' && std::find(made_integer.begin(), made_integer.end(), static_cast<int>(j)) == made_integer.end())
        ints.push_back(j);
    DenseModel fixed = m;
    std::vector<double> x(ints.size());
    for (size_t k = 0; k < ints.size(); ++k) x[k] = std::ceil(m.lb[ints[k]] - 1e-9);
    double best = NAN;
    while (true) {
      bool inside = true;
      for (size_t k = 0; k < ints.size(); ++k) {
        fixed.lb[ints[k]] = fixed.ub[ints[k]] = x[k];
        inside = inside && x[k] <= m.ub[ints[k]] + 1e-9;
      }
      if (inside) {
        std::vector<double> sol;
        const double v = lp_value(fixed, &sol);
        if (!std::isnan(v)) {
          for (int j : made_integer)
            if (std::fabs(sol[static_cast<size_t>(j)] - std::round(sol[static_cast<size_t>(j)])) > 1e-7) ++*fractional;
          if (std::isnan(best) || m.objsense * v < m.objsense * best) best = v;
        }
      }
      size_t k = 0;
      while (k < ints.size() && x[k] + 1 > m.ub[ints[k]] + 1e-9) x[k] = std::ceil(m.lb[ints[k]] - 1e-9), ++k;
      if (k == ints.size()) return best;
      x[k] += 1;
    }
  }
};

TEST_F(SingletonOptimum, RandomMipsKeepTheirOptimum) {
  std::mt19937 rng(20261230);
  int tightened = 0, converted = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int ni = 3 + static_cast<int>(rng() % 2), ns = 5 + static_cast<int>(rng() % 3);
    const int n = ni + ns, rows = 2 + static_cast<int>(rng() % 2);
    DenseModel m;
    m.objsense = rng() % 4 == 0 ? -1 : 1;
    std::string t;
    for (int j = 0; j < n; ++j) {
      const bool integer = j < ni;
      t += integer ? 'I' : 'C';
      m.obj.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 3));
      if (integer) {
        const double lo = -static_cast<double>(rng() % 2);
        m.lb.push_back(lo), m.ub.push_back(lo + 1 + static_cast<double>(rng() % 2));
      } else {
        const int kind = static_cast<int>(rng() % 6);
        const double lo = static_cast<double>(static_cast<int>(rng() % 3) - 1);
        m.lb.push_back(kind == 4 ? -INF : lo);
        m.ub.push_back(kind == 5 ? INF : lo + (kind == 3 ? 1.5 : 1 + static_cast<double>(rng() % 3)));
      }
    }
    m.a.assign(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (int j = 0; j < ni; ++j)  // integer columns in two rows at least, the last sometimes in one
      for (int i = 0; i < rows; ++i)
        if (i < 2 || rng() % 2) {
          if (j == ni - 1 && i == 1 && rng() % 3 == 0) continue;
          m.a[static_cast<size_t>(i)][static_cast<size_t>(j)] = static_cast<double>(static_cast<int>(rng() % 5) - 2);
          if (m.a[static_cast<size_t>(i)][static_cast<size_t>(j)] == 0.0) m.a[static_cast<size_t>(i)][static_cast<size_t>(j)] = 1;
        }
    // Each singleton in one row, coefficient +-1 mostly; with three rows the
    // last one is often left without singletons (a row they cannot price).
    const unsigned priced = rows == 3 && rng() % 2 ? 2u : static_cast<unsigned>(rows);
    for (int j = ni; j < n; ++j) {
      const double v = rng() % 5 == 0 ? 2.0 : (rng() % 2 ? 1.0 : -1.0);
      m.a[rng() % priced][static_cast<size_t>(j)] = v;
    }
    for (int i = 0; i < rows; ++i) {
      m.sense.push_back("LGE"[rng() % 3]);
      m.rhs.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 3) + (rng() % 6 == 0 ? 0.5 : 0.0));
    }
    for (int j = 0; j < n; ++j) m.colnames.push_back("c" + std::to_string(j));
    for (int i = 0; i < rows; ++i) m.rownames.push_back("r" + std::to_string(i));

    int fractional = 0;
    unbounded = false;
    const double before = optimum(m, t, {}, &fractional);
    if (unbounded) continue;  // no optimum to keep
    start_mip_uncounted(m, t);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run(), 0);
    DenseModel after = m;
    std::vector<int> made_integer;
    for (int j = 0; j < n; ++j) {
      after.lb[static_cast<size_t>(j)] = d->col_lb[j] <= -1e20 ? -INF : d->col_lb[j];
      after.ub[static_cast<size_t>(j)] = d->col_ub[j] >= 1e20 ? INF : d->col_ub[j];
      if (d->col_type[j] != t[static_cast<size_t>(j)]) made_integer.push_back(j);
    }
    tightened += count > 0;
    converted += !made_integer.empty();
    const double reduced = optimum(after, t, made_integer, &fractional);
    EXPECT_FALSE(unbounded);
    EXPECT_EQ(std::isnan(before), std::isnan(reduced));
    if (!std::isnan(before) && !std::isnan(reduced)) EXPECT_NEAR(before, reduced, 1e-7 * (1 + std::fabs(before)));
    EXPECT_EQ(fractional, 0);
  }
  EXPECT_GT(tightened, 10);
  EXPECT_GT(converted, 10);
}

}  // namespace
