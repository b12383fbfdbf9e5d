// Fixture of the network tests: an environment whose error, warning and
// results channels are collected, networks built from plain arrays through
// the exported functions, and an optimality certificate recomputed here from
// the queries (flow balance, bounds, reduced-cost signs, objective).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "network/netprob.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "zarno.h"

struct NetData {
  int objsen = 1;
  std::vector<double> supply;
  std::vector<int> from, to;
  std::vector<double> low, up, cost;
  int nodes() const { return int(supply.size()); }
  int arcs() const { return int(from.size()); }
  void arc(int f, int t, double l, double u, double c) {
    from.push_back(f);
    to.push_back(t);
    low.push_back(l);
    up.push_back(u);
    cost.push_back(c);
  }
};

class NetTest : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  std::string errors, warnings, results;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
    msg_add_func_destination(env, env->chan_error, &errors, collect);
    msg_add_func_destination(env, env->chan_warning, &warnings, collect);
    msg_add_func_destination(env, env->chan_results, &results, collect);
    ZRVsetintparam(env, ZRV_PARAM_NETDISPLAY, 0);
  }
  void TearDown() override { env_close(&env); }

  NetworkProblem *create(const char *name = nullptr) {
    int st = -1;
    NetworkProblem *net = ZRVNETcreateprob(env, &st, name);
    EXPECT_EQ(st, 0);
    return net;
  }

  NetworkProblem *build(NetData d) {
    NetworkProblem *net = create();
    int none = 0;  // the node arrays are required also without arcs
    EXPECT_EQ(ZRVNETcopynet(env, net, d.objsen, d.nodes(), d.supply.data(), nullptr, d.arcs(),
                            d.arcs() ? d.from.data() : &none, d.arcs() ? d.to.data() : &none, d.low.data(),
                            d.up.data(), d.cost.data(), nullptr),
              0);
    return net;
  }

  // Solves and checks the certificate of an optimal answer; returns the
  // objective value.
  double solve_checked(NetworkProblem *net, const NetData &d) {
    EXPECT_EQ(ZRVNETprimopt(env, net), 0);
    EXPECT_EQ(ZRVNETgetstat(env, net), 1);
    certify(net, d);
    double obj = 0;
    EXPECT_EQ(ZRVNETgetobjval(env, net, &obj), 0);
    return obj;
  }

  // Optimality recomputed from the data and the queried solution: every node
  // balances, every flow lies within its bounds, the reduced costs agree with
  // the duals and have the sign of the arc's position (stored minimisation
  // costs: objsen times the given ones), and the objective is the cost of
  // the flows.
  void certify(NetworkProblem *net, const NetData &d, double tol = 1e-6) {
    const int n = d.nodes(), m = d.arcs();
    std::vector<double> x(m), dj(m), pi(n);
    ASSERT_EQ(ZRVNETsolution(env, net, nullptr, nullptr, m ? x.data() : nullptr, n ? pi.data() : nullptr, nullptr,
                             m ? dj.data() : nullptr),
              0);
    std::vector<double> balance(d.supply);
    double obj = 0;
    for (int j = 0; j < m; ++j) {
      balance[d.from[j]] -= x[j];
      balance[d.to[j]] += x[j];
      EXPECT_GE(x[j], std::max(d.low[j], -1e20) - tol) << "arc " << j;
      EXPECT_LE(x[j], std::min(d.up[j], 1e20) + tol) << "arc " << j;
      const double c = d.objsen * d.cost[j];
      const double rc = c - pi[d.from[j]] + pi[d.to[j]];
      EXPECT_NEAR(dj[j], rc, 1e-7 * (1 + std::fabs(c))) << "arc " << j;
      const double scale = 1 + std::fabs(c);
      if (x[j] > d.low[j] + tol) EXPECT_LE(rc, tol * scale) << "arc " << j;
      if (x[j] < d.up[j] - tol) EXPECT_GE(rc, -tol * scale) << "arc " << j;
      obj += d.cost[j] * x[j];
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(balance[i], 0.0, tol) << "node " << i;
    double reported = 0;
    ASSERT_EQ(ZRVNETgetobjval(env, net, &reported), 0);
    EXPECT_NEAR(reported, obj, 1e-9 * (1 + std::fabs(obj)));
  }

  void param(int num, int value) { ASSERT_EQ(ZRVsetintparam(env, num, value), 0); }
};

// A random feasible min-cost flow instance: a spanning chain of generous
// arcs keeps it feasible, further random arcs (integer costs, some negative,
// integer bounds, some lower bounds) make it interesting.
inline NetData random_network(int nodes, int arcs, unsigned seed) {
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  NetData d;
  d.supply.assign(nodes, 0.0);
  for (int k = 0; k < nodes / 3; ++k) {
    int a = uni(0, nodes - 1), b = uni(0, nodes - 1);
    double s = uni(1, 50);
    d.supply[a] += s;
    d.supply[b] -= s;
  }
  for (int i = 0; i + 1 < nodes; ++i) {
    d.arc(i, i + 1, 0, 100000, uni(50, 100));
    d.arc(i + 1, i, 0, 100000, uni(50, 100));
  }
  while (d.arcs() < arcs) {
    int a = uni(0, nodes - 1), b = uni(0, nodes - 1);
    double lo = uni(0, 4) == 0 ? uni(1, 5) : 0;
    d.arc(a, b, lo, lo + uni(5, 60), uni(-10, 40));
  }
  return d;
}
