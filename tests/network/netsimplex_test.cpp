// The primal network simplex through ZRVNETprimopt: optima against a hand-
// solved model and against glpsol on generated instances under every pricing
// rule, the recorded outcomes (infeasible, unbounded, limits, callback stop),
// warm starts and the consistency of the tree after every pivot.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "net_fixture.h"
#include "network/netint.h"
#include "run_command.h"
#include "test_tmp.h"

namespace {

// A small transportation model solved by hand: two plants (supplies 4 and
// 6) and three markets (demands 3, 5, 2); the cheapest plan ships
// 0->2: 3 (cost 1), 0->4: 1 (cost 4), 1->3: 5 (cost 2), 1->4: 1 (cost 3),
// total 3 + 4 + 10 + 3 = 20.
NetData transportation() {
  NetData d;
  d.supply = {4, 6, -3, -5, -2};
  d.arc(0, 2, 0, 1e20, 1);
  d.arc(0, 3, 0, 1e20, 5);
  d.arc(0, 4, 0, 1e20, 4);
  d.arc(1, 2, 0, 1e20, 3);
  d.arc(1, 3, 0, 1e20, 2);
  d.arc(1, 4, 0, 1e20, 3);
  return d;
}

// glpsol's optimum of the network, written as a DIMACS min-cost-flow file
// (nodes from 1, "a from to low cap cost").
double glpsol_mincost(const NetData &d, const std::string &path) {
  {
    std::ofstream f(path);
    f << "p min " << d.nodes() << ' ' << d.arcs() << '\n';
    for (int i = 0; i < d.nodes(); ++i)
      if (d.supply[i] != 0) f << "n " << i + 1 << ' ' << d.supply[i] << '\n';
    char line[200];
    for (int j = 0; j < d.arcs(); ++j) {
      snprintf(line, sizeof line, "a %d %d %.17g %.17g %.17g\n", d.from[j] + 1, d.to[j] + 1, d.low[j], d.up[j],
               d.cost[j]);
      f << line;
    }
  }
  std::string out = run_command("glpsol --mincost " + path + " -o " + path + ".out >/dev/null 2>&1; cat " + path +
                                ".out");
  auto at = out.find("Objective:");
  if (at == std::string::npos) return NAN;
  return std::strtod(out.c_str() + at + 10, nullptr);
}

}  // namespace

TEST_F(NetTest, HandSolvedTransportationUnderEveryPricingRule) {
  for (int rule = 0; rule <= 3; ++rule) {
    param(ZRV_PARAM_NETPPRIIND, rule);
    NetData d = transportation();
    NetworkProblem *net = build(d);
    EXPECT_DOUBLE_EQ(solve_checked(net, d), 20.0) << "rule " << rule;
    // The same model maximising the negated costs: the maximum is -20, and
    // the duals are those of the stored minimisation.
    NetData dm = d;
    dm.objsen = -1;
    for (double &c : dm.cost) c = -c;
    NetworkProblem *mx = build(dm);
    EXPECT_DOUBLE_EQ(solve_checked(mx, dm), -20.0) << "rule " << rule;
    std::vector<double> pi_min(5), pi_max(5);
    ASSERT_EQ(ZRVNETgetpi(env, net, pi_min.data(), 0, 4), 0);
    ASSERT_EQ(ZRVNETgetpi(env, mx, pi_max.data(), 0, 4), 0);
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(pi_max[i] - pi_max[0], pi_min[i] - pi_min[0], 1e-9);
    ZRVNETfreeprob(env, &net);
    ZRVNETfreeprob(env, &mx);
  }
}

TEST_F(NetTest, GeneratedNetworksReachGlpsolsOptimumUnderEveryPricingRule) {
  if (run_command("command -v glpsol").empty()) GTEST_SKIP() << "glpsol is not installed";
  struct Case {
    int nodes, arcs;
    unsigned seed;
  };
  const Case cases[] = {{2, 6, 1}, {30, 120, 2}, {200, 1500, 3}, {1000, 6000, 4}, {5000, 20000, 5}};
  for (const Case &c : cases) {
    NetData d = random_network(c.nodes, c.arcs, c.seed);
    const double oracle = glpsol_mincost(d, test_tmp_path("net" + std::to_string(c.seed) + ".min"));
    ASSERT_FALSE(std::isnan(oracle)) << "glpsol gave no objective";
    for (int rule = 0; rule <= 3; ++rule) {
      param(ZRV_PARAM_NETPPRIIND, rule);
      NetworkProblem *net = build(d);
      const double obj = solve_checked(net, d);
      EXPECT_NEAR(obj, oracle, 1e-9 * std::max(1.0, std::fabs(oracle))) << c.nodes << " nodes, rule " << rule;
      ZRVNETfreeprob(env, &net);
    }
  }
}

TEST_F(NetTest, SelfLoopFreeArcAndLowerBoundsAgreeWithGlpsol) {
  if (run_command("command -v glpsol").empty()) GTEST_SKIP() << "glpsol is not installed";
  // A negative self-loop runs at its capacity, a free arc carries flow
  // backwards, a lower bound forces flow round a cycle.
  NetData d;
  d.supply = {5, 0, -5};
  d.arc(0, 1, 0, 10, 2);
  d.arc(1, 2, 3, 10, 1);   // at least 3 units
  d.arc(2, 1, 0, 10, 1);   // lets the forced flow come back
  d.arc(1, 1, 0, 4, -3);   // self-loop: 4 units, cost -12
  d.arc(0, 2, -1e20, 1e20, 4);
  NetworkProblem *net = build(d);
  const double obj = solve_checked(net, d);
  // glpsol does not take a free arc: split it into two arcs of cost +-4.
  NetData g = d;
  g.low[4] = 0;
  g.up[4] = 1000;
  g.arc(2, 0, 0, 1000, -4);
  EXPECT_NEAR(obj, glpsol_mincost(g, test_tmp_path("loop.min")), 1e-9);
}

TEST_F(NetTest, RecordedOutcomes) {
  // Unbalanced supplies: infeasible at the set-up, no pivot, no warning.
  NetData d = transportation();
  d.supply[0] += 1;
  NetworkProblem *net = build(d);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  EXPECT_EQ(ZRVNETgetstat(env, net), 3);
  EXPECT_EQ(ZRVNETgetitcnt(env, net), 0);
  EXPECT_EQ(warnings, "");

  // Two contradictory arcs: infeasible, one warning naming the later arc.
  d = transportation();
  d.low[1] = 3;
  d.up[1] = 2;
  d.low[4] = 7;
  d.up[4] = 1;
  NetworkProblem *bad = build(d);
  ASSERT_EQ(ZRVNETprimopt(env, bad), 0);
  EXPECT_EQ(ZRVNETgetstat(env, bad), 3);
  EXPECT_EQ(warnings, "Warning:  Bounds on 'a5' contradictory.\n");

  // A zero-supply network with a negative cycle of unlimited capacity.
  NetData cyc;
  cyc.supply = {0, 0, 0};
  cyc.arc(0, 1, 0, 1e20, 1);
  cyc.arc(1, 2, 0, 1e20, 1);
  cyc.arc(2, 0, 0, 1e20, -5);
  NetworkProblem *unb = build(cyc);
  ASSERT_EQ(ZRVNETprimopt(env, unb), 0);
  EXPECT_EQ(ZRVNETgetstat(env, unb), 2);
  int pf = -1, df = -1;
  ASSERT_EQ(ZRVNETsolninfo(env, unb, &pf, &df), 0);
  EXPECT_EQ(pf, 1);
  EXPECT_EQ(df, 0);

  // Nodes without arcs: zero supplies are optimal at once, balanced
  // nonzero ones cannot be met.
  NetData bare;
  bare.supply = {0, 0};
  NetworkProblem *b0 = build(bare);
  ASSERT_EQ(ZRVNETprimopt(env, b0), 0);
  EXPECT_EQ(ZRVNETgetstat(env, b0), 1);
  bare.supply = {2, -2};
  NetworkProblem *b1 = build(bare);
  ASSERT_EQ(ZRVNETprimopt(env, b1), 0);
  EXPECT_EQ(ZRVNETgetstat(env, b1), 3);
}

TEST_F(NetTest, IterationLimitAndCallbackStopKeepTheTreeForTheNextSolve) {
  NetData d = random_network(60, 300, 11);
  NetworkProblem *net = build(d);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NETITLIM, 0), 0);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  EXPECT_EQ(ZRVNETgetstat(env, net), 10);
  EXPECT_EQ(ZRVNETgetitcnt(env, net), 0);

  // A callback that asks to stop at its first call (iteration 100 with the
  // log off and 300 arcs) stops the solve as aborted.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NETITLIM, 9223372036800000000LL), 0);
  struct Seen {
    int calls = 0;
    double objective = 0;
    int info_status = -1;
  } seen;
  auto cb = [](ZRVENVptr e, void *data, int where, void *handle) -> int {
    auto *s = static_cast<Seen *>(handle);
    s->calls++;
    s->info_status = ZRVgetcallbackinfo(e, data, where, 1, &s->objective);
    return 1;
  };
  ASSERT_EQ(ZRVsetnetcallbackfunc(env, cb, &seen), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  EXPECT_EQ(ZRVNETgetstat(env, net), 13);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.info_status, 0);
  EXPECT_EQ(ZRVNETgetitcnt(env, net), 100);

  // Without the callback the stopped tree is carried on to the optimum.
  ASSERT_EQ(ZRVsetnetcallbackfunc(env, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  solve_checked(net, d);
}

TEST_F(NetTest, OptimalBasisRestartsWithoutPivots) {
  NetData d = random_network(80, 400, 21);
  NetworkProblem *net = build(d);
  const double obj = solve_checked(net, d);
  EXPECT_GT(ZRVNETgetitcnt(env, net), 0);
  // A second solve of an optimal object does nothing.
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  EXPECT_EQ(ZRVNETgetitcnt(env, net), 0);

  std::vector<int> astat(d.arcs()), nstat(d.nodes());
  ASSERT_EQ(ZRVNETgetbase(env, net, astat.data(), nstat.data()), 0);
  NetworkProblem *warm = build(d);
  ASSERT_EQ(ZRVNETcopybase(env, warm, astat.data(), nstat.data()), 0);
  EXPECT_EQ(ZRVNETgetstat(env, warm), 0);
  double dummy;
  EXPECT_EQ(ZRVNETgetobjval(env, warm, &dummy), 1262);
  EXPECT_EQ(solve_checked(warm, d), obj);
  EXPECT_EQ(ZRVNETgetitcnt(env, warm), 0);

  // ADVIND 0 discards the basis: the solve starts again and ends optimal.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  EXPECT_EQ(solve_checked(warm, d), obj);
  EXPECT_GT(ZRVNETgetitcnt(env, warm), 0);
  // The feasibility tolerance ends tightened by the phases that ran.
  EXPECT_LT(warm->feas_tol, 1e-6);
}

TEST_F(NetTest, TreeMatchesARecomputationAfterEveryPivot) {
  // Solves from the slack basis stopped after k pivots (iteration limit k,
  // ADVIND 0), for k = 1, 2, ... until the optimum: after each, the flows,
  // descendant counts and (in phase 2) potentials kept up by the pivots equal
  // those recomputed from the tree. The second network has no supplies and
  // no lower bounds, so that more of its pivots are phase-2 pivots.
  NetData first = random_network(25, 90, 31), second = random_network(25, 90, 32);
  std::fill(second.supply.begin(), second.supply.end(), 0.0);
  std::fill(second.low.begin(), second.low.end(), 0.0);
  param(ZRV_PARAM_ADVIND, 0);
  int phase2_checks = 0;
  for (const NetData &d : {first, second}) {
    NetworkProblem *net = build(d);
    int k = 1;
    for (; k < 500; ++k) {
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NETITLIM, k), 0);
      ASSERT_EQ(ZRVNETprimopt(env, net), 0);
      if (ZRVNETgetstat(env, net) != 10) break;
      ASSERT_EQ(ZRVNETgetitcnt(env, net), k);
      NetworkProblem copy = *net;
      std::vector<NetNode> nodes(net->nodes, net->nodes + net->num_nodes);
      copy.nodes = nodes.data();
      net_tree_flows(&copy);
      std::vector<int> desc(net->num_nodes, 0);
      for (int v = 0; v < net->num_nodes; ++v)
        for (int u = net->nodes[v].parent; u >= 0; u = net->nodes[u].parent) desc[u]++;
      for (int v = 0; v < net->num_nodes; ++v) {
        EXPECT_NEAR(net->nodes[v].flow, nodes[v].flow, 1e-7) << "pivot " << k << " node " << v;
        EXPECT_EQ(net->nodes[v].descendants, desc[v]) << "pivot " << k << " node " << v;
      }
      if (net->state == NET_P2_ITLIM) {
        ++phase2_checks;
        net_tree_potentials(&copy);
        for (int v = 0; v < net->num_nodes; ++v)
          EXPECT_NEAR(net->nodes[v].pi - net->nodes[net->root].pi, nodes[v].pi, 1e-7) << "pivot " << k;
      }
      if (HasFailure()) break;
    }
    EXPECT_GT(k, 20);
    EXPECT_EQ(ZRVNETgetstat(env, net), 1);
    certify(net, d);
  }
  EXPECT_GT(phase2_checks, 5);
}

TEST_F(NetTest, LogShowsTheIterationsAndEndsWithAnEmptyLine) {
  param(ZRV_PARAM_NETDISPLAY, 1);
  NetData d = random_network(40, 60, 41);
  NetworkProblem *net = build(d);
  solve_checked(net, d);
  EXPECT_EQ(results.rfind("Iteration log . . .\nIteration:     0   Infeasibility     = ", 0), 0u) << results;
  EXPECT_NE(results.find("Iteration:    10   "), std::string::npos);
  EXPECT_EQ(results.substr(results.size() - 2), "\n\n");
}
