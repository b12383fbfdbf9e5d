// The folding of symmetric LPs before they are solved: an LP of k identical
// blocks solved by each method with the folding on, by default and by a
// one-shot order, against the optimum solved by hand and the optimality
// conditions checked on the original data; the quotient problem built from
// a hand-made partition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mip/symmetry/lp_symmetry_aggregator.h"
#include "mip/symmetry/symmetry_detection.h"
#include "model/edit.h"
#include "model/problem.h"
#include "param_bytes.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

constexpr char kMessage[] = "Symmetry aggregator did ";
constexpr double kTol = 1e-6;
constexpr int kPrimal = 1, kDual = 2, kBarrier = 4;

// Blocks of two columns x, y and four rows:
//   x + 2y <= 4,  -3x - y >= -6,  0.2 <= x - y <= 0.6,  x + y >= 1,
//   0 <= x, y <= 10,
// objective min -x - y (or max x + y). By hand: the first two rows are
// tight at x = 1.6, y = 1.2 (x - y = 0.4 and x + y = 2.8 leave the last
// two loose), so a block gives 2.8 in the objective's direction, and the
// duals of its rows are (-0.4, 0.2, 0, 0) when minimizing and
// (0.4, -0.2, 0, 0) when maximizing.
// Blocks from `alike` on weigh y a little more, by their index, so that
// they resemble no other block (their optimum stays at the same vertex).
struct BlockLp {
  int objsen = 1;
  std::vector<double> obj, rhs, rng, lb, ub, val;
  std::vector<char> sense;
  std::vector<int> beg, cnt, ind;
  int cols() const { return static_cast<int>(obj.size()); }
  int rows() const { return static_cast<int>(rhs.size()); }
};

BlockLp blocks(int k, int alike, int objsen) {
  BlockLp m;
  m.objsen = objsen;
  for (int b = 0; b < k; ++b) {
    const double t = b < alike ? 0.0 : 0.01 * (b - alike + 1);
    const int r = 4 * b;
    m.rhs.insert(m.rhs.end(), {4.0, -6.0, 0.2, 1.0});
    m.rng.insert(m.rng.end(), {0.0, 0.0, 0.4, 0.0});
    m.sense.insert(m.sense.end(), {'L', 'G', 'R', 'G'});
    const std::vector<std::pair<int, double>> col[2] = {{{r, 1.0}, {r + 1, -3.0}, {r + 2, 1.0}, {r + 3, 1.0}},
                                                        {{r, 2.0}, {r + 1, -1.0}, {r + 2, -1.0}, {r + 3, 1.0}}};
    for (int c = 0; c < 2; ++c) {
      const auto &entries = col[c];
      m.beg.push_back(static_cast<int>(m.ind.size()));
      m.cnt.push_back(static_cast<int>(entries.size()));
      for (const auto &[i, a] : entries) {
        m.ind.push_back(i);
        m.val.push_back(a);
      }
      m.obj.push_back(-objsen * (c == 1 ? 1.0 + t : 1.0));
      m.lb.push_back(0.0);
      m.ub.push_back(10.0);
    }
  }
  return m;
}

struct Outcome {
  int status = -1, solstat = 0, symmetry_after = 0;
  double objective = 0.0;
  std::vector<double> x, pi, slack, dj;
  std::string results;
  bool params_kept = false;
};

// Solves m in a fresh environment with the given parameters (ZRVlpopt,
// whose method is ZRV_PARAM_LPMETHOD); raw_symmetry, when set, is written
// into the parameter block as the concurrent optimizer hands on its order.
Outcome solve(const BlockLp &lp_model, const std::vector<std::pair<int, int>> &params, int raw_symmetry = 0) {
  Outcome o;
  BlockLp m = lp_model;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  EXPECT_EQ(st, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "blocks");
  EXPECT_EQ(ZRVcopylp(env, lp, m.cols(), m.rows(), m.objsen, m.obj.data(), m.rhs.data(), m.sense.data(),
                      m.beg.data(), m.cnt.data(), m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), m.rng.data()),
            0);
  for (const auto &[num, value] : params) EXPECT_EQ(ZRVsetintparam(env, num, value), 0) << num;
  if (raw_symmetry) {
    std::memcpy(param_value_ptr(env, param_lookup(ZRV_PARAM_SYMMETRY)), &raw_symmetry, sizeof raw_symmetry);
    param_overlay_show_user_value(env, param_lookup(ZRV_PARAM_SYMMETRY));
  }
  ZRVCHANNELptr res, warn, err, log;
  EXPECT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  EXPECT_EQ(ZRVaddfuncdest(env, res, &o.results,
                           [](void *h, const char *t) { static_cast<std::string *>(h)->append(t); }),
            0);
  const std::vector<unsigned char> before = parameter_bytes(env);
  o.status = ZRVlpopt(env, lp);
  o.params_kept = parameter_bytes(env) == before;
  EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_SYMMETRY, &o.symmetry_after), 0);
  o.x.resize(m.cols());
  o.dj.resize(m.cols());
  o.pi.resize(m.rows());
  o.slack.resize(m.rows());
  if (o.status == 0) {
    EXPECT_EQ(ZRVsolution(env, lp, &o.solstat, &o.objective, o.x.data(), o.pi.data(), o.slack.data(), o.dj.data()),
              0);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return o;
}

bool folded(const Outcome &o) { return o.results.find(kMessage) != std::string::npos; }

// The optimality conditions of o's point on m's own data: rows and bounds
// hold, slacks are b - Ax (Ax - b for a ranged row), dj = c - A'pi, duals and
// reduced costs carry the signs of the objective's direction and vanish on
// loose rows and on columns inside their bounds, and c'x is the objective.
void expect_optimal(const BlockLp &m, const Outcome &o) {
  const double sigma = m.objsen;
  std::vector<double> act(m.rows(), 0.0), dj(m.obj);
  double cx = 0.0;
  for (int j = 0; j < m.cols(); ++j) {
    cx += m.obj[j] * o.x[j];
    for (int k = m.beg[j]; k < m.beg[j] + m.cnt[j]; ++k) {
      act[m.ind[k]] += m.val[k] * o.x[j];
      dj[j] -= m.val[k] * o.pi[m.ind[k]];
    }
  }
  EXPECT_NEAR(cx, o.objective, kTol);
  for (int i = 0; i < m.rows(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const char s = m.sense[i];
    const double lo = s == 'L' ? -1e30 : m.rhs[i], hi = s == 'G' ? 1e30 : m.rhs[i] + (s == 'R' ? m.rng[i] : 0.0);
    EXPECT_GE(act[i], lo - kTol);
    EXPECT_LE(act[i], hi + kTol);
    EXPECT_NEAR(o.slack[i], s == 'R' ? act[i] - m.rhs[i] : m.rhs[i] - act[i], kTol);
    const double p = sigma * o.pi[i];
    if (act[i] > lo + kTol) {
      EXPECT_LE(p, kTol);
    }
    if (act[i] < hi - kTol) {
      EXPECT_GE(p, -kTol);
    }
  }
  for (int j = 0; j < m.cols(); ++j) {
    SCOPED_TRACE("column " + std::to_string(j));
    EXPECT_GE(o.x[j], m.lb[j] - kTol);
    EXPECT_LE(o.x[j], m.ub[j] + kTol);
    EXPECT_NEAR(o.dj[j], dj[j], kTol);
    const double d = sigma * o.dj[j];
    if (o.x[j] > m.lb[j] + kTol) {
      EXPECT_LE(d, kTol);
    }
    if (o.x[j] < m.ub[j] - kTol) {
      EXPECT_GE(d, -kTol);
    }
  }
}

// The hand-solved optimum of k identical blocks.
void expect_hand_optimum(const BlockLp &m, int k, const Outcome &o) {
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.solstat, ZRV_STAT_OPTIMAL);
  EXPECT_NEAR(o.objective, -m.objsen * 2.8 * k, kTol);
  for (int b = 0; b < k; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    EXPECT_NEAR(o.x[2 * b], 1.6, kTol);
    EXPECT_NEAR(o.x[2 * b + 1], 1.2, kTol);
    EXPECT_NEAR(o.pi[4 * b], -m.objsen * 0.4, kTol);
    EXPECT_NEAR(o.pi[4 * b + 1], m.objsen * 0.2, kTol);
    EXPECT_NEAR(o.pi[4 * b + 2], 0.0, kTol);
    EXPECT_NEAR(o.pi[4 * b + 3], 0.0, kTol);
  }
  expect_optimal(m, o);
}

TEST(LpSymmetryAggregation, IdenticalBlocksFoldForEveryMethod) {
  const int k = 6;
  for (int objsen : {1, -1}) {
    const BlockLp m = blocks(k, k, objsen);
    for (int method : {kPrimal, kDual, kBarrier}) {
      for (int symmetry : {1, 0}) {
        SCOPED_TRACE("sense " + std::to_string(objsen) + ", method " + std::to_string(method) + ", symmetry " +
                     std::to_string(symmetry));
        const Outcome o = solve(m, {{ZRV_PARAM_LPMETHOD, method}, {ZRV_PARAM_SYMMETRY, symmetry}});
        EXPECT_EQ(folded(o), symmetry == 1) << o.results;
        EXPECT_TRUE(o.params_kept);
        expect_hand_optimum(m, k, o);
      }
    }
  }
}

// The barrier's result on the quotient is the solution itself when no
// crossover follows: its slacks ('G' and ranged rows), duals and reduced
// costs come back in the original problem's terms for both directions, on
// the reduced problem of presolve and, by a one-shot order with presolve
// off, on the model itself with its 'G' and ranged rows.
TEST(LpSymmetryAggregation, BarrierWithoutCrossoverTakesTheQuotientSolution) {
  const int k = 6;
  for (int objsen : {1, -1}) {
    for (bool presolve : {true, false}) {
      SCOPED_TRACE("sense " + std::to_string(objsen) + (presolve ? ", presolved" : ", as given"));
      const BlockLp m = blocks(k, k, objsen);
      const Outcome o =
          presolve ? solve(m, {{ZRV_PARAM_LPMETHOD, kBarrier}, {ZRV_PARAM_BARCROSSALG, -1}, {ZRV_PARAM_SYMMETRY, 1}})
                   : solve(m, {{ZRV_PARAM_LPMETHOD, kBarrier}, {ZRV_PARAM_BARCROSSALG, -1}, {ZRV_PARAM_PREIND, 0}},
                           101);
      EXPECT_TRUE(folded(o)) << o.results;
      if (presolve) {
        EXPECT_TRUE(o.params_kept);
      }
      expect_hand_optimum(m, k, o);
    }
  }
}

// By default only the barrier folds, and only when more than 5 % of the
// columns or of the rows merge; a positive setting folds on any merge, and a
// problem without symmetry never folds.
TEST(LpSymmetryAggregation, DefaultFoldsOnlyForTheBarrierAboveFivePercent) {
  struct Case {
    const char *what;
    int k, alike, method, symmetry;
    bool folds;
  } cases[] = {
      {"all alike, primal", 6, 6, kPrimal, -1, false},
      {"all alike, dual", 6, 6, kDual, -1, false},
      {"all alike, barrier", 6, 6, kBarrier, -1, true},
      {"2 of 24 alike, barrier", 24, 2, kBarrier, -1, false},
      {"2 of 24 alike, barrier, symmetry 1", 24, 2, kBarrier, 1, true},
      {"2 of 24 alike, dual, symmetry 1", 24, 2, kDual, 1, true},
      {"none alike, dual, symmetry 1", 8, 0, kDual, 1, false},
      {"none alike, barrier, symmetry 5", 8, 0, kBarrier, 5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const BlockLp m = blocks(c.k, c.alike, 1);
    const Outcome o = solve(m, {{ZRV_PARAM_LPMETHOD, c.method}, {ZRV_PARAM_SYMMETRY, c.symmetry}});
    EXPECT_EQ(folded(o), c.folds) << o.results;
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.solstat, ZRV_STAT_OPTIMAL);
    expect_optimal(m, o);
    const Outcome plain = solve(m, {{ZRV_PARAM_LPMETHOD, c.method}, {ZRV_PARAM_SYMMETRY, 0}});
    EXPECT_FALSE(folded(plain));
    EXPECT_NEAR(o.objective, plain.objective, kTol);
  }
}

// A setting of 99 or more orders one folding whatever presolve does (off
// here, so that the figures are those of the model itself); the call
// consumes it and leaves the setting minus 100.
TEST(LpSymmetryAggregation, OneShotOrderRunsOnceAndIsConsumed) {
  const int k = 6;
  const BlockLp m = blocks(k, k, 1);
  // 4k rows and 2k columns fold into 4 and 2.
  const std::string count = std::string(kMessage) + std::to_string(6 * k - 6) + " additional substitutions.\n";
  struct Case {
    int order, method;
    bool folds;
    int left;
  } cases[] = {
      {99, kBarrier, true, -1},
      {101, kPrimal, true, 1},
      {99, kDual, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + ", method " + std::to_string(c.method));
    const Outcome o = solve(m, {{ZRV_PARAM_LPMETHOD, c.method}, {ZRV_PARAM_PREIND, 0}}, c.order);
    EXPECT_EQ(o.results.find(count) != std::string::npos, c.folds) << o.results;
    EXPECT_EQ(o.symmetry_after, c.left);
    expect_hand_optimum(m, k, o);
  }
  // Without the order, presolve off keeps the folding off.
  const Outcome o = solve(m, {{ZRV_PARAM_LPMETHOD, kBarrier}, {ZRV_PARAM_PREIND, 0}, {ZRV_PARAM_SYMMETRY, 1}});
  EXPECT_FALSE(folded(o)) << o.results;
}

// Called directly for a simplex method, the aggregation leaves the
// quotient's point as a start (values, no statuses) and no solution; for
// the barrier it also leaves the solution with the quotient's status. The
// start is stored in the problem's internal form, whose duals are negated
// for a maximization.
TEST(LpSymmetryAggregation, LeavesAStartAndForTheBarrierTheSolution) {
  const int k = 4;
  for (int method : {kDual, kBarrier}) {
    SCOPED_TRACE("method " + std::to_string(method));
    BlockLp m = blocks(k, k, -1);
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVLPptr lp = ZRVcreateprob(env, &st, "blocks");
    ASSERT_EQ(ZRVcopylp(env, lp, m.cols(), m.rows(), m.objsen, m.obj.data(), m.rhs.data(), m.sense.data(),
                        m.beg.data(), m.cnt.data(), m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(),
                        m.rng.data()),
              0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, 1), 0);
    int64_t iterations = -1;
    ASSERT_EQ(lpsymm_aggregate(env, lp, method, 0, nullptr, &iterations), 0);
    ASSERT_TRUE(lp_has_primal_start(lp) && lp_has_dual_start(lp));
    EXPECT_FALSE(lp_has_basis(lp));
    for (int b = 0; b < k; ++b) {
      EXPECT_NEAR(lp->start->x[2 * b], 1.6, kTol);
      EXPECT_NEAR(lp->start->x[2 * b + 1], 1.2, kTol);
      EXPECT_NEAR(lp->start->pi[4 * b], -0.4, kTol);
      EXPECT_NEAR(lp->start->pi[4 * b + 1], 0.2, kTol);
    }
    if (method == kBarrier) {
      EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
      ASSERT_TRUE(lp_has_solution(lp));
      double obj = 0.0;
      EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, 2.8 * k, kTol);
    } else {
      EXPECT_GT(iterations, 0);
      EXPECT_LE(lp->solstat, 0);
      EXPECT_FALSE(lp_has_solution(lp));
    }
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  int64_t iterations = -1;
  EXPECT_EQ(lpsymm_aggregate(env, nullptr, kDual, 0, nullptr, &iterations), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(presolve_symmetry_aggregate(env, nullptr, kDual, nullptr, &iterations), ZRVERR_NO_PROBLEM);
  ZRVcloseZARNO(&env);
}

// The quotient of a hand-made partition. Rows: 0 and 2 form an orbit whose
// representative is 2, row 1 is alone, so the classes are {1} = 0 and
// {0, 2} = 1 (numbered by representative). Columns: 0 and 1 form an orbit,
// 2 is alone. Each class takes its highest member's sense, bounds and
// name; right-hand sides, ranges, objective and coefficients are summed.
TEST(LpSymmetryAggregation, QuotientOfAHandPartition) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "hand");
  //        c0   c1   c2
  // r0 R:  1    .    2      rhs 1, range 2
  // r1 L:  .    3    1      rhs 4
  // r2 R:  4    5    .      rhs 2, range 3
  double obj[] = {1, 2, 3}, rhs[] = {1, 4, 2}, rng[] = {2, 0, 3}, lb[] = {0, -1, 0}, ub[] = {5, 7, 9};
  char sense[] = {'R', 'L', 'R'};
  int beg[] = {0, 2, 4}, cnt[] = {2, 2, 2}, ind[] = {2, 0, 1, 2, 0, 1};
  double val[] = {4, 1, 3, 5, 2, 1};
  char c0[] = "c0", c1[] = "c1", c2[] = "c2", r0[] = "r0", r1[] = "r1", r2[] = "r2";
  char *colname[] = {c0, c1, c2}, *rowname[] = {r0, r1, r2};
  ASSERT_EQ(ZRVcopylpwnames(env, lp, 3, 3, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, colname, rowname),
            0);
  ASSERT_EQ(ZRVchgobjoffset(env, lp, 1.5), 0);
  OrbitLists *rows = orbit_lists_create(3, &st);
  OrbitLists *cols = orbit_lists_create(3, &st);
  ASSERT_TRUE(rows && cols);
  orbit_lists_merge(rows, 2, 0);
  orbit_lists_merge(cols, 0, 1);
  SymmetryClassMap *map = lpsymm_class_map_build(rows, cols, 3, 3, nullptr, &st);
  ASSERT_TRUE(map) << st;
  EXPECT_EQ(map->row_classes, 2);
  EXPECT_EQ(map->col_classes, 2);
  EXPECT_EQ(std::vector<int32_t>(map->row_class, map->row_class + 3), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(std::vector<int32_t>(map->col_class, map->col_class + 3), (std::vector<int32_t>{0, 0, 1}));

  Problem *q = nullptr;
  ASSERT_EQ(lpsymm_build_aggregated_lp(env, lp, &q, map), 0);
  ASSERT_TRUE(q);
  const LpData *d = q->data;
  ASSERT_EQ(d->nrows, 2);
  ASSERT_EQ(d->ncols, 2);
  EXPECT_EQ(std::string(d->sense, 2), "LR");
  EXPECT_DOUBLE_EQ(d->rhs[0], 4.0);
  EXPECT_DOUBLE_EQ(d->rhs[1], 3.0);
  ASSERT_TRUE(d->rngval);
  EXPECT_DOUBLE_EQ(d->rngval[1], 5.0);
  EXPECT_STREQ(d->rowname[0], "r1");
  EXPECT_STREQ(d->rowname[1], "r2");
  EXPECT_STREQ(d->colname[0], "c1");
  EXPECT_STREQ(d->colname[1], "c2");
  EXPECT_DOUBLE_EQ(d->obj[0], 3.0);
  EXPECT_DOUBLE_EQ(d->obj[1], 3.0);
  EXPECT_DOUBLE_EQ(d->lb[0], -1.0);
  EXPECT_DOUBLE_EQ(d->ub[0], 7.0);
  EXPECT_DOUBLE_EQ(d->ub[1], 9.0);
  EXPECT_EQ(d->objsense, -1);
  EXPECT_DOUBLE_EQ(d->objoffset, 1.5);
  // Column class 0: c0 brings (r2, 4), (r0, 1), c1 (r1, 3), (r2, 5): row
  // class 1 first (4 + 1 + 5), then row class 0 (3).
  ASSERT_EQ(d->matcnt[0], 2);
  EXPECT_EQ(d->matind[d->matbeg[0]], 1);
  EXPECT_DOUBLE_EQ(d->matval[d->matbeg[0]], 10.0);
  EXPECT_EQ(d->matind[d->matbeg[0] + 1], 0);
  EXPECT_DOUBLE_EQ(d->matval[d->matbeg[0] + 1], 3.0);
  // Column class 1: c2 brings (r0, 2), (r1, 1).
  ASSERT_EQ(d->matcnt[1], 2);
  EXPECT_EQ(d->matind[d->matbeg[1]], 1);
  EXPECT_DOUBLE_EQ(d->matval[d->matbeg[1]], 2.0);
  EXPECT_EQ(d->matind[d->matbeg[1] + 1], 0);
  EXPECT_DOUBLE_EQ(d->matval[d->matbeg[1] + 1], 1.0);

  // A map that does not fit the problem is refused and makes nothing.
  map->row_class[0] = 2;
  Problem *bad = q;
  EXPECT_EQ(lpsymm_build_aggregated_lp(env, lp, &bad, map), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(bad, nullptr);

  lp_free(env, &q);
  mem_free(&map);
  orbit_lists_free(&rows);
  orbit_lists_free(&cols);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

}  // namespace
