// The feasibility pump: the steps of a round by hand (thresholds, the
// infeasibility, the cycle hash and history, flips, perturbation), its
// phases on a small hand-solved model (the weight's decay, the distance
// columns gone after every solve, the progress line), and the whole method
// on MIPLIB models: every incumbent holds on the model's own data, and the
// node LP, its objective and the run's parameters are what they were.
#include "mip/heur/feasibility_pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/data/column_classes.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "solution/query.h"

namespace {

TEST(PumpSteps, ThresholdInfeasibilityAndHash) {
  struct {
    double u, t;
  } thresholds[] = {{0.0, 0.0}, {0.25, 0.375}, {0.5, 0.5}, {0.75, 0.625}, {0.999, 1.0 - 2 * 0.999 * 0.001}};
  for (auto c : thresholds) EXPECT_DOUBLE_EQ(pump_threshold(c.u), c.t) << c.u;

  const std::vector<double> x = {0.2, 0.9, 3.0, 2.5, 7.0000001, -0.3};
  const std::vector<int32_t> all = {0, 1, 2, 3, 4, 5};
  // 0.2 + 0.1 + 0 + 0.5 + 0 (within eps) + 0.3.
  EXPECT_NEAR(pump_infeasibility(x.data(), all.data(), 6, 1e-6), 1.1, 1e-12);
  const std::vector<int32_t> some = {2, 4};
  EXPECT_EQ(pump_infeasibility(x.data(), some.data(), 2, 1e-6), 0.0);

  // (floor(x + 0.5) + 0.5) / (j + 1): 0.5/1 + 1.5/2 + 3.5/3.
  EXPECT_NEAR(pump_cycle_hash(x.data(), all.data(), 3), 0.5 + 0.75 + 3.5 / 3, 1e-15);
  // Columns count by their index: the same values elsewhere hash apart.
  const std::vector<int32_t> shifted = {1, 2};
  const std::vector<double> y = {9, 1, 0};
  const std::vector<int32_t> first = {0, 1};
  const std::vector<double> z = {1, 0, 9};
  EXPECT_NE(pump_cycle_hash(y.data(), shifted.data(), 2), pump_cycle_hash(z.data(), first.data(), 2));
}

TEST(PumpSteps, HistoryFindsCyclesByHashAndWeight) {
  std::vector<double> hash(3), alpha(3);
  PumpHistory h{hash.data(), alpha.data(), 0, 3};
  struct {
    double hash, alpha;
    int cycle;
    int32_t count;
  } steps[] = {
      {1.0, 0.5, 0, 1},          // new
      {1.0, 0.5, 1, 1},          // same rounding, same weight: a cycle
      {1.0 + 1e-14, 0.504, 1, 1},  // within both tolerances
      {1.0, 0.49, 0, 1},         // the weight moved by 0.01: stored, no cycle
      {1.0, 0.49, 1, 1},         // ... and repeated now
      {2.0, 0.49, 0, 2},
      {3.0, 0.0, 0, 3},
      {4.0, 0.0, 0, 3},          // no room: not recorded
      {4.0, 0.0, 0, 3},          // and so never a cycle
  };
  for (const auto &s : steps) {
    EXPECT_EQ(pump_history_cycle(&h, s.hash, s.alpha), s.cycle) << s.hash << " " << s.alpha;
    EXPECT_EQ(h.count, s.count) << s.hash;
  }
  EXPECT_DOUBLE_EQ(alpha[0], 0.49);
}

HeurStatBlock generator(uint64_t state) {
  HeurStatBlock g{};
  g.random_state = state;
  return g;
}

TEST(PumpSteps, FlipCountAndFlips) {
  // No candidate: no flip and no draw.
  HeurStatBlock g = generator(12345);
  EXPECT_EQ(pump_flip_count(0, &g), 0);
  EXPECT_EQ(g.random_state, 12345u);
  // The count follows the draw the generator gives next.
  for (int32_t listed : {1, 5, 20, 21, 25, 40, 100}) {
    for (uint64_t seed : {1ull, 77ull, 987654321ull}) {
      HeurStatBlock a = generator(seed), b = generator(seed);
      const uint32_t draw = heur_random_draw(&b);
      const int32_t want = listed < 21 ? 1 + int32_t(draw % uint32_t(listed))
                                       : std::min<int32_t>(listed, 10 + int32_t(draw % 21u));
      const int32_t t = pump_flip_count(listed, &a);
      EXPECT_EQ(t, want) << listed << " " << seed;
      EXPECT_GE(t, 1);
      EXPECT_LE(t, listed < 21 ? listed : std::min(listed, 30));
      EXPECT_EQ(a.random_state, b.random_state);
    }
  }

  // The farthest roundings move one step toward x; the rest stay.
  const std::vector<double> x = {0.1, 0.8, 2.6, 5.0, 0.45};
  std::vector<double> r = {1, 0, 2, 5, 0};
  const std::vector<int32_t> cols = {0, 1, 2, 3, 4};
  std::vector<int32_t> order(5);
  std::vector<double> dist(5);
  for (uint64_t seed = 1; seed < 40; ++seed) {
    HeurStatBlock a = generator(seed), b = generator(seed);
    const int32_t t_want = pump_flip_count(4, &b);  // four are more than eps away
    std::vector<double> rr = r;
    const int32_t t = pump_flip(x.data(), rr.data(), cols.data(), 5, 1e-6, order.data(), dist.data(), &a, nullptr);
    ASSERT_EQ(t, t_want);
    // Distances: 0.9 (col 0), 0.8 (col 1), 0.6 (col 2), 0.45 (col 4).
    const int32_t by_distance[] = {0, 1, 2, 4};
    const double moved[] = {0, 1, 3, 5, 1};
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t j = by_distance[k];
      EXPECT_EQ(rr[j], k < t ? moved[j] : r[j]) << "seed " << seed << " column " << j;
    }
    EXPECT_EQ(rr[3], 5.0);
  }
}

TEST(PumpSteps, PerturbationMovesWithinTheRange) {
  // Columns: binary at 0 (goes up), binary at 1 (goes down), integer in
  // [0, 5] at 2 below x (up), at 3 above x (down), at its upper bound 5
  // (down), a fixed column (stays).
  const std::vector<double> x = {0.2, 0.9, 2.7, 2.2, 5.0, 4.0};
  const std::vector<double> lb = {0, 0, 0, 0, 0, 4}, ub = {1, 1, 5, 5, 5, 4};
  const std::vector<int32_t> cols = {0, 1, 2, 3, 4, 5};
  for (uint64_t seed = 1; seed < 60; ++seed) {
    std::vector<double> r = {0, 1, 2, 3, 5, 4};
    const std::vector<double> r0 = r;
    HeurStatBlock g = generator(seed), mirror = generator(seed);
    pump_perturb(x.data(), r.data(), cols.data(), 6, lb.data(), ub.data(), &g);
    const double step[] = {1, -1, 1, -1, -1, 0};
    for (int32_t j = 0; j < 6; ++j) {
      const double u = heur_random_uniform(&mirror);
      const bool moves = u < std::fabs(x[j] - r0[j]) + 0.03 && lb[j] != ub[j];
      EXPECT_EQ(r[j], r0[j] + (moves ? step[j] : 0.0)) << "seed " << seed << " column " << j;
      EXPECT_GE(r[j], lb[j]);
      EXPECT_LE(r[j], ub[j]);
    }
    // One draw per column, whether it moved or not.
    EXPECT_EQ(g.random_state, mirror.random_state);
  }
}

// The settings the pump overrides for its own solves, as the interface and
// the run's readers see them.
struct Settings {
  int advind = 0, preind = 0, ladvind = 0, lpreind = 0;
  double llim = 0, ulim = 0, lllim = 0, lulim = 0;
  bool operator==(const Settings &) const = default;
};
Settings settings(ZRVENVptr env) {
  Settings s;
  EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_ADVIND, &s.advind), 0);
  EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_PREIND, &s.preind), 0);
  EXPECT_EQ(ZRVgetdblparam(env, ZRV_PARAM_OBJLLIM, &s.llim), 0);
  EXPECT_EQ(ZRVgetdblparam(env, ZRV_PARAM_OBJULIM, &s.ulim), 0);
  s.ladvind = kParamAdvind.get(env), s.lpreind = kParamPreind.get(env);
  s.lllim = kParamObjllim.get(env), s.lulim = kParamObjulim.get(env);
  return s;
}

// A MIP, its node problem with the root LP solved and packed into a node,
// and the heuristics' context on it.
class Pump : public HeurRootNodeTest {
 protected:
  std::string results;

  void SetUp() override {
    HeurRootNodeTest::SetUp();
    capture_results(&results);
    // A user's own values, which the pump must leave alone.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, 1e30), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJLLIM, -1e30), 0);
  }
  // Runs a phase from the node LP's solution.
  int phase(int32_t which, double *alpha, std::vector<double> *y, int32_t *iterations, int32_t *stop,
            Stopwatch *sw = nullptr) {
    Stopwatch own;
    timer_init(&own);
    timer_start(env, &own);
    y->assign(ctl->node_x, ctl->node_x + data.n);
    double b = 0;
    int32_t perturbations = 0;
    return mip_feasibility_pump(&ctx, which, sw ? sw : &own, alpha, y->data(), &b, iterations, &perturbations, stop);
  }
};

TEST_F(Pump, FindsAFeasiblePointAndRestoresTheNode) {
  small_mip();
  records();
  const LpState before = lp_state(env, node_lp);
  const Settings user = settings(env);
  HeurRecord *link = node_lp->heur_record;
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ctl->heur.pump = mode;
    int32_t found = -1;
    double obj = 0;
    if (mode == 1) {
      // Through the runner, which finds the method under its id; no budget.
      ASSERT_NE(heur_method_table.entry[MIP_HEUR_FEASIBILITY_PUMP], nullptr);
      ctl->heur_freq = 1;
      ASSERT_EQ(mip_heuristic_manager(&ctx, MIP_HEUR_FEASIBILITY_PUMP, nullptr, -1, &found, &obj), 0) << errors;
    } else {
      ASSERT_EQ(heur_feasibility_pump(&ctx, &found, &obj), 0) << errors;
    }
    EXPECT_EQ(ctl->heur_nesting, 0);
    EXPECT_EQ(node_lp->heur_record, link);
    EXPECT_TRUE(settings(env) == user);
    expect_same(lp_state(env, node_lp), before, "after the pump");
    if (mode == 1) {
      // Without an incumbent yet the pump finds one.
      EXPECT_EQ(found, 1);
      EXPECT_TRUE(expect_incumbent_feasible());
      EXPECT_DOUBLE_EQ(obj, incumbent_get_objective(rec->incumbent));
    } else if (found) {
      EXPECT_TRUE(expect_incumbent_feasible());
    } else {
      EXPECT_EQ(obj, 1e75);
    }
  }
}

TEST_F(Pump, WeightDecaysAndDistanceColumnsGo) {
  small_mip();
  records();
  const int rows = ZRVgetnumrows(env, node_lp), cols = ZRVgetnumcols(env, node_lp);
  std::vector<double> obj0(cols);
  ASSERT_EQ(query_get_obj(env, node_lp, obj0.data(), 0, cols - 1), 0);
  HeurRecord *link = node_lp->heur_record;
  struct Case {
    double alpha;  // on entry
    int32_t which;
  } cases[] = {{0.0, 1}, {1.0, 1}, {1.0, 2}, {0.0, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " phase " << c.which);
    double alpha = c.alpha;
    std::vector<double> y;
    int32_t iterations = -1, stop = -1;
    ASSERT_EQ(phase(c.which, &alpha, &y, &iterations, &stop), 0);
    EXPECT_EQ(stop, 0);
    // One decay per round: the rounds are the iterations counted plus the
    // last one.
    EXPECT_NEAR(alpha, c.alpha * std::pow(0.9, iterations + 1), 1e-15);
    // The phase leaves nothing behind: columns, rows, objective, link.
    EXPECT_EQ(ZRVgetnumrows(env, node_lp), rows);
    EXPECT_EQ(ZRVgetnumcols(env, node_lp), cols);
    std::vector<double> obj(cols);
    ASSERT_EQ(query_get_obj(env, node_lp, obj.data(), 0, cols - 1), 0);
    EXPECT_EQ(obj, obj0);
    EXPECT_EQ(node_lp->heur_record, link);
    EXPECT_EQ(ctl->heur_nesting, 0);
  }
  // The same generator state pumps the same way.
  {
    const HeurStatBlock start = ctl->heur_block;
    const std::vector<double> x0(ctl->node_x, ctl->node_x + data.n);
    double a1 = 1.0, a2 = 1.0;
    std::vector<double> y1, y2;
    int32_t it1 = 0, it2 = 0, s1 = 0, s2 = 0;
    ASSERT_EQ(phase(2, &a1, &y1, &it1, &s1), 0);
    const uint64_t after = ctl->heur_block.random_state;
    EXPECT_NE(after, start.random_state);
    ctl->heur_block = start;
    std::copy(x0.begin(), x0.end(), ctl->node_x);
    ASSERT_EQ(phase(2, &a2, &y2, &it2, &s2), 0);
    EXPECT_EQ(it1, it2);
    EXPECT_EQ(y1, y2);
    EXPECT_EQ(ctl->heur_block.random_state, after);
  }
  // No objective at all: the weight is 0 from the start.
  mip_node_free(env, &node);
  mipdata_solve_state_free(env, lp);
  std::vector<int> idx = {0, 1, 2, 3};
  std::vector<double> zero(4, 0.0);
  ASSERT_EQ(ZRVchgobj(env, lp, 4, idx.data(), zero.data()), 0);
  records();
  double alpha = 1.0;
  std::vector<double> y;
  int32_t iterations = 0, stop = 0;
  ASSERT_EQ(phase(1, &alpha, &y, &iterations, &stop), 0);
  EXPECT_EQ(alpha, 0.0);
}

// The progress line of a long pump: at display 1 in the first pass only.
TEST_F(Pump, ProgressLineOnlyWhenAsked) {
  small_mip();
  records();
  struct Case {
    int32_t display, restarts;
    bool printed;
  } cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "display " << c.display << " restarts " << c.restarts);
    results.clear();
    ctl->display = c.display;
    rec->summary.restart_count = c.restarts;
    // A stopwatch whose mark lies long ago: the pump counts as long.
    Stopwatch sw;
    timer_init(&sw);
    timer_start(env, &sw);
    sw.mark = -1e9;
    double alpha = 0;
    std::vector<double> y;
    int32_t iterations = 0, stop = 0;
    ASSERT_EQ(phase(1, &alpha, &y, &iterations, &stop, &sw), 0);
    const size_t at = results.find("Feasibility pump: elapsed ");
    EXPECT_EQ(at != std::string::npos, c.printed) << results;
    if (c.printed) EXPECT_NE(results.find(" ticks, phase 1, iter 0, best infeas "), std::string::npos) << results;
  }
  rec->summary.restart_count = 0;
}

// Bad input never crashes and leaves nothing behind.
TEST_F(Pump, BadInputAndAllocationFailures) {
  small_mip();
  records();
  int32_t found = -1;
  double obj = 0;
  EXPECT_EQ(heur_feasibility_pump(nullptr, &found, &obj), ZRVERR_NULL_POINTER);
  EXPECT_EQ(found, 0);
  double alpha = 0, b = 0;
  int32_t it = 0, pert = 0, stop = 0;
  std::vector<double> y(data.n);
  EXPECT_EQ(mip_feasibility_pump(&ctx, 3, nullptr, &alpha, y.data(), &b, &it, &pert, &stop), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(mip_feasibility_pump(&ctx, 1, nullptr, &alpha, nullptr, &b, &it, &pert, &stop), ZRVERR_BAD_ARGUMENT);

  const LpState before = lp_state(env, node_lp);
  const Settings user = settings(env);
  ctl->heur.pump = 1;
  for (int64_t k = 1; k < 400; ++k) {
    mem_fail_after(k);
    const int st = heur_feasibility_pump(&ctx, &found, &obj);
    const bool fired = mem_fail_after(0) == 0;
    // A failure printed already comes back negative.
    EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY) << k << ": " << st;
    EXPECT_EQ(ctl->heur_nesting, 0) << k;
    EXPECT_TRUE(settings(env) == user) << k;
    if (st != 0) {
      // The failure may have hit the restore itself: it is asked again.
      ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0) << k;
      ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node), 0);
    }
    // A failure the solver absorbs (a warm start it cannot put back) or one
    // inside the restore lets the node's solve start elsewhere: the same
    // optimum, maybe at another vertex.
    expect_same(lp_state(env, node_lp), before, "after allocation failure " + std::to_string(k), false);
    if (found) expect_incumbent_feasible();
    if (st == 0 && !fired) break;
  }
}

// The pump on MIPLIB models (binary and general-integer ones) at the root:
// what it finds holds on the model's own data, and the node LP re-solves to
// the same objective over the same bounds, rows and columns. The node's
// basis is not compared here: on these degenerate root LPs the node's
// re-solve by the dual simplex method, started from the packed optimal
// basis, moves boxed columns with zero-crossing reduced costs to their other
// bound and so ends at another optimal vertex, after any heuristic that
// changed the node LP (a fixing alone does it).
TEST_F(Pump, MiplibIncumbentsHoldAndTheNodeComesBack) {
  int loaded = 0;
  for (const char *name : {"p0033", "p0201", "gt2", "noswot", "bell3a", "gesa2", "misc03", "vpm1"}) {
    SCOPED_TRACE(name);
    if (!load(name)) continue;
    ++loaded;
    records();
    ASSERT_FALSE(HasFatalFailure());
    const LpState before = lp_state(env, node_lp);
    const Settings user = settings(env);
    ctl->heur.pump = 1;
    int32_t found = -1;
    double obj = 0;
    ASSERT_EQ(heur_feasibility_pump(&ctx, &found, &obj), 0) << errors;
    EXPECT_EQ(found, expect_incumbent_feasible() ? 1 : 0);
    expect_same(lp_state(env, node_lp), before, name, false);
    EXPECT_TRUE(settings(env) == user);
    mip_node_free(env, &node);
    mipdata_solve_state_free(env, lp);
    rec = nullptr;
  }
  if (loaded == 0) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// Through the interface: a run with the pump keeps the published optimum
// and the user's settings.
TEST_F(Pump, RunsWithThePumpKeepTheOptimum) {
  for (const char *name : {"p0201", "gt2"}) {
    SCOPED_TRACE(name);
    if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    const Settings user = settings(env);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, 2), 0);
    expect_published_optimum(name);
    EXPECT_TRUE(settings(env) == user);
    int fp = 0;
    ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_FPHEUR, &fp), 0);
    EXPECT_EQ(fp, 2);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, 0), 0);
  }
}

}  // namespace
