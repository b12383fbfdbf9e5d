// Probing at tree nodes: the gate's decision table, what one node's probing
// records and applies (integer columns only, candidates fixed meanwhile
// passed over, the run's statistics), and on random small MIPs that every
// feasible point of the node's box survives node probing. Orbit probing
// without symmetric patterns changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/mip_fixture.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/node_presolve.h"
#include "mip/prop/node_probing.h"
#include "mip/prop/run_fixture.h"
#include "mip/prop/orbit_probing.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/edit.h"
#include "runtime/ticks.h"

namespace {

// ---------------------------------------------------------------------------
// The gate's decision.

struct PlanCase {
  const char *what;
  int32_t setting;
  double scale;
  NodeProbeStats stats;
  uint64_t run_work;
  int32_t level;
  uint64_t budget;
};

TEST(NodeProbePlan, DecisionTable) {
  const uint64_t d = 1000000000;
  const PlanCase cases[] = {
      {"off", -1, 1.0, {}, d, 0, 0},
      {"node presolve only", 1, 1.0, {}, d, 0, 0},
      {"every node, no budget", 3, 1.0, {}, d, 3, 0},
      {"first node: 5% of the run's work", 0, 1.0, {}, d, 3, 50000000},
      {"first node at setting 2 likewise", 2, 1.0, {}, d, 3, 50000000},
      {"scale 2 doubles the budget", 0, 2.0, {}, d, 3, 100000000},
      {"too little work left: none", 0, 1.0, {}, 100000000, 0, 0},
      {"too little work left: level 2", 2, 1.0, {}, 100000000, 2, 0},
      {"scale 0 grants nothing", 2, 0.0, {}, d, 2, 0},
      // r = (0 + 109.09) / (100 + 109.09): B = 26,086,956 < spent 40,000,000.
      {"budget spent", 0, 1.0, {10, 100, 0, 0, 0, 0, 40000000}, d, 0, 0},
      {"budget spent, level 2", 2, 1.0, {10, 100, 0, 0, 0, 0, 40000000}, d, 2, 0},
      // B = 50,000,000, left 35,000,000 >= twice the 15,000,000 of a call.
      {"left covers two average calls", 0, 1.0, {1, 0, 0, 0, 0, 0, 15000000}, d, 3, 35000000},
      // Left 30,000,000 < twice 20,000,000.
      {"left short of two average calls", 0, 1.0, {1, 0, 0, 0, 0, 0, 20000000}, d, 0, 0},
      // A high yield counts at most five times.
      {"yield capped at 5", 0, 1.0, {1, 10, 1000000, 0, 0, 0, 0}, d, 3, 250000000},
      {"cut-off solutions weigh 100", 0, 1.0, {1, 10, 0, 0, 0, 1, 0}, d, 3, 89130434},
      {"a budget past 2^64 is all ones", 0, 1e75, {}, d, 3, UINT64_MAX},
  };
  for (const PlanCase &c : cases) {
    SCOPED_TRACE(c.what);
    const NodeProbeSettings s{c.setting, c.scale};
    uint64_t budget = 7;
    EXPECT_EQ(probe_node_plan(&s, &c.stats, c.run_work, &budget), c.level);
    EXPECT_EQ(budget, c.budget);
  }
  // Without statistics the first node's rule holds.
  const NodeProbeSettings s{0, 1.0};
  uint64_t budget = 0;
  EXPECT_EQ(probe_node_plan(&s, nullptr, d, &budget), 3);
  EXPECT_EQ(budget, 50000000u);
}

// ---------------------------------------------------------------------------
// One node.

// A run set up on a MIP built by the test, and node problems copied from it.
class NodeProbing : public MipRunFixture {
 protected:
  // A node problem: a copy of the MIP problem with the given bounds.
  ZRVLPptr node_problem(const std::vector<double> &lo, const std::vector<double> &up) {
    int st = 0;
    ZRVLPptr p = ZRVcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    const int n = static_cast<int>(lo.size());
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    std::vector<char> l(n, 'L'), u(n, 'U');
    std::vector<double> lv = lo, uv = up;
    EXPECT_EQ(ZRVchgbds(env, p, n, idx.data(), l.data(), lv.data()), 0);
    EXPECT_EQ(ZRVchgbds(env, p, n, idx.data(), u.data(), uv.data()), 0);
    nodes.push_back(p);
    return p;
  }
  // The node's bound-change list entry of column j and sense, or NaN.
  double listed(int32_t j, char sense) {
    int32_t lpos = -1, upos = -1;
    mipdata_bdlist_find(control->node_changes, j, &lpos, &upos, nullptr);
    const int32_t pos = sense == 'L' ? lpos : upos;
    if (pos < 0) return NAN;
    int32_t *idx = nullptr;
    char *types = nullptr;
    double *values = nullptr;
    mipdata_bdlist_arrays(control->node_changes, &idx, &types, &values);
    return values[pos];
  }
};

// x0, x1, x2 binary, y continuous in [0, 10]:
//   2 x1 <= 2 x0,  2 x1 <= 2 - 2 x0,  y <= 10 x0,  y <= 10 - 10 x0,  x0 + x2 <= 1.5
// (the first two rows doubled so that they stay ordinary rows rather than
// clauses, which the clique table and the conflict store would hold).
// Probing x0 forces x1 = 0 (an integer change, recorded and applied) and
// y <= 0 (a continuous one, left alone); x1 is then fixed and passed over,
// x2 is probed and forces nothing.
TEST_F(NodeProbing, IntegerChangesRecordedAndAppliedContinuousLeftAlone) {
  build("BBBC", {0, 0, 0, 0}, {1, 1, 1, 10},
        {{-2, 2, 0, 0}, {2, 2, 0, 0}, {-10, 0, 0, 1}, {10, 0, 0, 1}, {1, 0, 1, 0}}, "LLLLL", {0, 2, 0, 10, 1.5});
  ZRVLPptr node = node_problem({0, 0, 0, 0}, {1, 1, 1, 10});
  int64_t count = -1;
  ASSERT_EQ(probe_node(env, lp, node, solve, control, 3, 0, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(bounds(node, true), (std::vector<double>{1, 0, 1, 10}));
  EXPECT_EQ(bounds(node, false), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(listed(1, 'U'), 0.0);
  EXPECT_TRUE(std::isnan(listed(3, 'U'))) << "a continuous bound is never recorded";
  EXPECT_EQ(mipdata_bdlist_count(control->node_changes), 1);
  const NodeProbeStats &s = solve->probe_stats;
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ(s.probes, 2) << "x1, fixed by the probe of x0, is passed over";
  EXPECT_EQ(s.fixed, 1);
  EXPECT_EQ(s.tightened + s.cutting, 0);
  EXPECT_GT(s.ticks, 0);
  EXPECT_EQ(bounds(lp, true), (std::vector<double>{1, 1, 1, 10})) << "the MIP problem keeps its bounds";
}

// A budget the set-up alone spends passes every candidate over; a call is
// still counted.
TEST_F(NodeProbing, SpentBudgetPassesEveryCandidateOver) {
  build("BBBC", {0, 0, 0, 0}, {1, 1, 1, 10},
        {{-2, 2, 0, 0}, {2, 2, 0, 0}, {-10, 0, 0, 1}, {10, 0, 0, 1}, {1, 0, 1, 0}}, "LLLLL", {0, 2, 0, 10, 1.5});
  ZRVLPptr node = node_problem({0, 0, 0, 0}, {1, 1, 1, 10});
  int64_t count = -1;
  ASSERT_EQ(probe_node(env, lp, node, solve, control, 3, 1, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(solve->probe_stats.calls, 1);
  EXPECT_EQ(solve->probe_stats.probes, 0);
  EXPECT_EQ(bounds(node, true), (std::vector<double>{1, 1, 1, 10}));
}

// The gate reads PRESLVND from its settings: -1 and 1 probe nothing; 0 at
// the first node of a run that has done enough work probes every free
// binary; the statistics count the call.
TEST_F(NodeProbing, GateFollowsTheSetting) {
  build("BBBC", {0, 0, 0, 0}, {1, 1, 1, 10},
        {{-2, 2, 0, 0}, {2, 2, 0, 0}, {-10, 0, 0, 1}, {10, 0, 0, 1}, {1, 0, 1, 0}}, "LLLLL", {0, 2, 0, 10, 1.5});
  // The run's stopwatch shows 1e9 units of work.
  control->timer.ticks = 1e9 / 1048576.0;
  control->timer.running = 0;
  for (int32_t setting : {-1, 1}) {
    ZRVLPptr node = node_problem({0, 0, 0, 0}, {1, 1, 1, 10});
    const NodeProbeSettings s{setting, 1.0};
    int64_t count = -1;
    ASSERT_EQ(probe_node_gate(env, lp, node, solve, control, &s, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(solve->probe_stats.calls, 0) << setting;
  }
  ZRVLPptr node = node_problem({0, 0, 0, 0}, {1, 1, 1, 10});
  const NodeProbeSettings s{0, 1.0};
  int64_t count = -1;
  ASSERT_EQ(probe_node_gate(env, lp, node, solve, control, &s, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(solve->probe_stats.calls, 1);
  EXPECT_EQ(bounds(node, true)[1], 0.0);
  EXPECT_EQ(probe_node_gate(env, lp, node, solve, control, &s, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(probe_node_gate(env, lp, node, solve, control, nullptr, &count), ZRVERR_NULL_POINTER);
}

// ---------------------------------------------------------------------------
// Random small MIPs: five binaries, two integers in [0, 3] and a continuous
// column in [0, 4]; four rows with coefficients in [-3, 3] that a random
// point satisfies. Node probing at level 3 on a random node box holding that
// point keeps every feasible point of the box, and every entry it adds to
// the node's list holds at them.

struct RandomMip {
  std::string types = "BBBBBIIC";
  std::vector<double> lo{0, 0, 0, 0, 0, 0, 0, 0}, up{1, 1, 1, 1, 1, 3, 3, 4};
  std::vector<std::vector<double>> a;
  std::string senses;
  std::vector<double> rhs;
  std::vector<double> node_lo, node_up;

  explicit RandomMip(std::mt19937 &g) {
    std::uniform_int_distribution<int> coef(-3, 3), pick(0, 9), coin(0, 1);
    const int n = static_cast<int>(types.size());
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) {
      std::uniform_int_distribution<int> v(static_cast<int>(lo[j]), static_cast<int>(up[j]));
      x[j] = v(g);
    }
    x[7] = 0.5 * std::uniform_int_distribution<int>(0, 8)(g);
    for (int i = 0; i < 4; ++i) {
      std::vector<double> row(n);
      double act = 0;
      for (int j = 0; j < n; ++j) {
        row[j] = pick(g) < 6 ? coef(g) : 0;
        act += row[j] * x[j];
      }
      const int s = pick(g);
      const char sense = s < 1 ? 'E' : s < 6 ? 'L' : 'G';
      const double slack = std::uniform_int_distribution<int>(0, 2)(g);
      a.push_back(row);
      senses.push_back(sense);
      rhs.push_back(sense == 'E' ? act : sense == 'L' ? act + slack : act - slack);
    }
    node_lo = lo;
    node_up = up;
    for (int j = 0; j < 7; ++j) {
      if (pick(g) >= 3) continue;
      if (coin(g)) node_lo[j] = x[j];
      else node_up[j] = x[j];
    }
  }
  // Feasible integer point (columns 0..6): some value of the continuous
  // column in [0, 4] satisfies every row.
  bool feasible(const std::vector<double> &x) const {
    double ylo = 0, yup = 4;
    for (size_t i = 0; i < a.size(); ++i) {
      double act = 0;
      for (int j = 0; j < 7; ++j) act += a[i][j] * x[j];
      const double c = a[i][7], r = rhs[i] - act;
      auto at_most = [&](double v) {  // c y <= v
        if (c > 0) yup = std::min(yup, v / c);
        else if (c < 0) ylo = std::max(ylo, v / c);
        else if (v < -1e-9) ylo = 1, yup = 0;
      };
      if (senses[i] != 'G') at_most(r);
      if (senses[i] != 'L') {  // c y >= r, as -c y <= -r
        if (c > 0) ylo = std::max(ylo, r / c);
        else if (c < 0) yup = std::min(yup, r / c);
        else if (r > 1e-9) ylo = 1, yup = 0;
      }
    }
    return ylo <= yup + 1e-9;
  }
  // Calls fn on every feasible integer point of the node box.
  void each_feasible(const std::function<void(const std::vector<double> &)> &fn) const {
    std::vector<double> x(7);
    std::function<void(int)> walk = [&](int j) {
      if (j == 7) {
        if (feasible(x)) fn(x);
        return;
      }
      for (double v = node_lo[j]; v <= node_up[j]; v += 1) {
        x[j] = v;
        walk(j + 1);
      }
    };
    walk(0);
  }
};

TEST_F(NodeProbing, RandomMipsKeepEveryFeasiblePointOfTheNode) {
  std::mt19937 g(20261229);
  int changed_models = 0;
  for (int model = 0; model < 60; ++model) {
    SCOPED_TRACE("model " + std::to_string(model));
    const RandomMip m(g);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "random");
    ASSERT_NE(lp, nullptr);
    build(m.types, m.lo, m.up, m.a, m.senses, m.rhs);
    ZRVLPptr node = node_problem(m.node_lo, m.node_up);
    int64_t count = -1;
    ASSERT_EQ(probe_node(env, lp, node, solve, control, 3, 0, &count), 0);
    const std::vector<double> lb = bounds(node, false), ub = bounds(node, true);
    EXPECT_EQ(lb[7], 0.0);
    EXPECT_EQ(ub[7], 4.0) << "the continuous column keeps its bounds";
    if (count > 0) ++changed_models;
    int points = 0;
    m.each_feasible([&](const std::vector<double> &x) {
      ++points;
      for (int j = 0; j < 7; ++j) {
        EXPECT_GE(x[j], lb[j]) << "column " << j;
        EXPECT_LE(x[j], ub[j]) << "column " << j;
        const double l = listed(j, 'L'), u = listed(j, 'U');
        if (!std::isnan(l)) EXPECT_GE(x[j], l) << "listed lower bound of column " << j;
        if (!std::isnan(u)) EXPECT_LE(x[j], u) << "listed upper bound of column " << j;
      }
    });
    EXPECT_GT(points, 0) << "the model's own point lies in the box";
    for (ZRVLPptr &p : nodes) ZRVfreeprob(env, &p);
    nodes.clear();
  }
  EXPECT_GT(changed_models, 5) << "probing tightened some of the nodes";
}

// ---------------------------------------------------------------------------
// Orbit probing: without symmetric patterns nothing is probed. The three
// binaries of x0 + x1 + x2 >= 1 are interchangeable, but no pattern says so.
TEST_F(NodeProbing, OrbitProbingWithoutSymmetricPatternsChangesNothing) {
  build("BBB", {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "G", {1});
  Stopwatch watch{};
  timer_init(&watch);
  for (int32_t mode : {0, 1}) {
    int64_t count = -1;
    EXPECT_EQ(probe_orbits(env, lp, solve, control, nullptr, mode, &watch, &count), 0);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(std::vector<double>(solve->glob_lb, solve->glob_lb + 3), (std::vector<double>{0, 0, 0}));
  int64_t count = -1;
  EXPECT_EQ(probe_orbits(env, lp, solve, control, nullptr, 2, &watch, &count), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(probe_orbits(env, lp, solve, control, nullptr, 0, &watch, nullptr), ZRVERR_NULL_POINTER);
}

}  // namespace
