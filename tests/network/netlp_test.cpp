// The network inside an LP: extraction under the three NETFIND rules on
// crafted matrices (counts, maps, reflection, scaling, dummy node, slack and
// range arcs), basis transfer both ways, the LP form of a network, and the
// LP network optimizer (LP method 3, ZRVhybnetopt) against the dual simplex
// and glpsol.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "runtime/params.h"
#include "network/netfind.h"
#include "netfile_util.h"
#include "test_tmp.h"

namespace {

// A dense LP: rows of (coefficients, sense, rhs), bounds and costs.
struct Lp {
  int objsen = 1;
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs, rng, obj, lb, ub;
  std::vector<std::string> rows, cols;
};

class NetLp : public NetTest {
 protected:
  ZRVLPptr load(Lp m) {
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, "lp");
    EXPECT_EQ(st, 0);
    const int nr = int(m.a.size()), nc = int(m.obj.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < nc; j++) {
      beg.push_back(int(ind.size()));
      for (int i = 0; i < nr; i++)
        if (m.a[i][j] != 0) ind.push_back(i), val.push_back(m.a[i][j]);
      cnt.push_back(int(ind.size()) - beg.back());
    }
    ind.push_back(0);
    val.push_back(0);
    std::vector<char *> rn, cn;
    for (auto &s : m.rows) rn.push_back(const_cast<char *>(s.c_str()));
    for (auto &s : m.cols) cn.push_back(const_cast<char *>(s.c_str()));
    EXPECT_EQ(ZRVcopylpwnames(env, lp, nc, nr, m.objsen, m.obj.data(), m.rhs.data(), m.sense.data(), beg.data(),
                              cnt.data(), ind.data(), val.data(), m.lb.data(), m.ub.data(),
                              m.rng.empty() ? nullptr : m.rng.data(), cn.empty() ? nullptr : cn.data(),
                              rn.empty() ? nullptr : rn.data()),
              0);
    return lp;
  }

  struct Extracted {
    int nodes = 0, arcs = 0;
    std::vector<int> colmap, rowmap;
    std::vector<double> supply;
    std::vector<std::string> arcs_text;  // "tail>head lower upper cost"
  };

  Extracted extract(ZRVLPptr lp, int netfind, NetworkProblem *net = nullptr) {
    param(ZRV_PARAM_NETFIND, netfind);
    const bool own = !net;
    if (own) net = create();
    const int room = ZRVgetnumcols(env, lp) + 2 * ZRVgetnumrows(env, lp) + 1;
    Extracted e;
    e.colmap.assign(room, -99);
    e.rowmap.assign(room, -99);
    EXPECT_EQ(ZRVNETextract(env, net, lp, e.colmap.data(), e.rowmap.data()), 0) << errors;
    e.nodes = ZRVNETgetnumnodes(env, net);
    e.arcs = ZRVNETgetnumarcs(env, net);
    e.colmap.resize(e.arcs);
    e.rowmap.resize(e.nodes);
    e.supply.resize(e.nodes);
    if (e.nodes) ZRVNETgetsupply(env, net, e.supply.data(), 0, e.nodes - 1);
    std::vector<int> f(e.arcs), t(e.arcs);
    std::vector<double> l(e.arcs), u(e.arcs), c(e.arcs);
    if (e.arcs) {
      ZRVNETgetarcnodes(env, net, f.data(), t.data(), 0, e.arcs - 1);
      ZRVNETgetlb(env, net, l.data(), 0, e.arcs - 1);
      ZRVNETgetub(env, net, u.data(), 0, e.arcs - 1);
      ZRVNETgetobj(env, net, c.data(), 0, e.arcs - 1);
    }
    for (int k = 0; k < e.arcs; k++) {
      char buf[160];
      snprintf(buf, sizeof buf, "%d>%d %g %g %g", f[k], t[k], l[k], u[k], c[k]);
      e.arcs_text.push_back(buf);
    }
    if (own) ZRVNETfreeprob(env, &net);
    return e;
  }
};

// A 2 x 2 transportation LP: supplies as 'E' rows with +1, demands with -1.
Lp transport() {
  Lp m;
  m.a = {{1, 1, 0, 0}, {0, 0, 1, 1}, {-1, 0, -1, 0}, {0, -1, 0, -1}};
  m.sense = {'E', 'E', 'E', 'E'};
  m.rhs = {5, 7, -4, -8};
  m.obj = {3, 1, 2, 6};
  m.lb = {0, 0, 0, 0};
  m.ub = {1e20, 1e20, 1e20, 3};
  m.rows = {"s1", "s2", "d1", "d2"};
  m.cols = {"x11", "x12", "x21", "x22"};
  return m;
}

TEST_F(NetLp, PureNetworkUnderEveryRule) {
  ZRVLPptr lp = load(transport());
  for (int rule = 1; rule <= 3; rule++) {
    results.clear();
    Extracted e = extract(lp, rule);
    EXPECT_EQ(e.nodes, 4) << rule;
    EXPECT_EQ(e.arcs, 4) << rule;
    EXPECT_EQ(e.rowmap, (std::vector<int>{0, 1, 2, 3})) << rule;
    EXPECT_EQ(e.colmap, (std::vector<int>{0, 1, 2, 3})) << rule;
    EXPECT_EQ(e.supply, (std::vector<double>{5, 7, -4, -8})) << rule;
    EXPECT_EQ(e.arcs_text, (std::vector<std::string>{"0>2 0 1e+20 3", "0>3 0 1e+20 1", "1>2 0 1e+20 2", "1>3 0 3 6"}));
    EXPECT_NE(results.find("Extracted network with 4 nodes and 4 arcs.\n"), std::string::npos) << results;
  }
}

// Inequality rows get slack arcs at a dummy node (first, row map -3, supply
// closing the balance); a row with both entries of one sign is a network row
// only after reflection; a coefficient 2 only with scaling, which divides the
// bounds and multiplies the cost.
TEST_F(NetLp, SlacksReflectionAndScaling) {
  Lp m;
  m.a = {{1, -1, 0}, {0, -1, 1}};
  m.sense = {'L', 'G'};
  m.rhs = {4, 2};
  m.obj = {1, 2, 3};
  m.lb = {0, 0, 0};
  m.ub = {10, 10, 10};
  m.rows = {"r1", "r2"};
  m.cols = {"x", "y", "z"};
  ZRVLPptr lp = load(m);
  // NETFIND 1: r2 gives y a second -1, so only r1 is kept.
  Extracted one = extract(lp, 1);
  EXPECT_EQ(one.rowmap, (std::vector<int>{-3, 0}));
  EXPECT_EQ(one.colmap, (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(one.supply, (std::vector<double>{-4, 4}));
  EXPECT_EQ(one.arcs_text, (std::vector<std::string>{"1>0 0 10 1", "0>1 0 10 2", "1>0 0 1e+20 0"}));
  EXPECT_NE(results.find("Extracted network with 2 nodes and 3 arcs, including slacks.\n"), std::string::npos);
  // NETFIND 2: r2 (shortest first, then by index) is kept reflected.
  Extracted two = extract(lp, 2);
  EXPECT_EQ(two.nodes, 3);
  EXPECT_EQ(two.rowmap, (std::vector<int>{-3, 0, 1}));
  EXPECT_EQ(two.colmap, (std::vector<int>{0, 1, 2, -1, -2}));
  // Balances: node 1 is r1 as it stands, node 2 is r2 times -1, the dummy
  // closes the sum.
  EXPECT_EQ(two.supply, (std::vector<double>{-2, 4, -2}));
  // The slack of the reflected 'G' row leaves node 2 towards the dummy.
  EXPECT_EQ(two.arcs_text[4], "2>0 0 1e+20 0");

  m.a[1] = {0, 2, 1};  // y: -1 in r1 and 2 in r2
  ZRVLPptr scaled = load(m);
  Extracted s2 = extract(scaled, 2);
  EXPECT_EQ(s2.nodes, 2);  // the entry 2 keeps r2 out
  Extracted s3 = extract(scaled, 3);
  EXPECT_EQ(s3.nodes, 3);
  // Whatever the scales chosen, the network's flows times the column scales
  // must solve the LP: compare the optima.
  NetworkProblem *net = create();
  extract(scaled, 3, net);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  double netobj = 0;
  ASSERT_EQ(ZRVNETgetobjval(env, net, &netobj), 0);
  ASSERT_EQ(ZRVdualopt(env, scaled), 0);
  double lpobj = 0;
  ASSERT_EQ(ZRVgetobjval(env, scaled, &lpobj), 0);
  EXPECT_NEAR(netobj, lpobj, 1e-9);
  ZRVNETfreeprob(env, &net);
}

TEST_F(NetLp, RangeRowsEmptyRowsAndNoNetwork) {
  Lp m;
  m.a = {{1, -1}, {1e-14, 0}, {0, 0}};
  m.sense = {'R', 'E', 'L'};
  m.rhs = {1, 0, 5};
  m.rng = {3, 0, 0};
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {5, 5};
  m.rows = {"rng", "tiny", "empty"};
  m.cols = {"x", "y"};
  ZRVLPptr lp = load(m);
  NetworkProblem *net = create();
  Extracted e = extract(lp, 2, net);
  // The ranged row reads as an equality whose range variable (column 2, after
  // the structural ones) is an arc to or from the dummy named after the row.
  EXPECT_EQ(e.rowmap, (std::vector<int>{-3, 0}));
  EXPECT_EQ(e.colmap, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(e.arcs_text[2].substr(e.arcs_text[2].find(' ')), " 0 3 0");
  EXPECT_EQ(std::string(nameset_get(net->arc_names, 2)), "rng");
  EXPECT_EQ(std::string(nameset_get(net->node_names, 0)), " dummy");
  // The map of the internal extraction: the rows outside the network follow
  // the nodes (the empty ones), and lookups stop at the first bad index.
  int st = 0;
  NetLpMap *map = netlp_map_create(env, &st);
  ASSERT_EQ(net_extract(env, map, lp, net, 0), 0);
  EXPECT_EQ(map->node_map[2], 1);
  EXPECT_EQ(map->node_map[3], 2);
  int32_t arcs_asked[] = {2, 0, 7}, nodes_asked[] = {1, 0};
  EXPECT_EQ(netlp_map_arcs(env, map, 3, arcs_asked), 1200);
  EXPECT_EQ(arcs_asked[0], 2);
  EXPECT_EQ(netlp_map_nodes(env, map, 2, nodes_asked), 0);
  EXPECT_EQ(nodes_asked[0], 0);
  EXPECT_EQ(nodes_asked[1], NETLP_DUMMY);
  netlp_map_free(&map);
  ZRVNETfreeprob(env, &net);

  // Only entries of 1e-13 or less: no network, and the object is emptied.
  Lp tiny;
  tiny.a = {{1e-14, -1e-13}};
  tiny.sense = {'E'};
  tiny.rhs = {0};
  tiny.obj = {1, 1};
  tiny.lb = {0, 0};
  tiny.ub = {1, 1};
  ZRVLPptr none = load(tiny);
  net = create();
  ASSERT_EQ(ZRVNETaddnodes(env, net, 3, nullptr, nullptr), 0);
  results.clear();
  Extracted z = extract(none, 2, net);
  EXPECT_EQ(z.nodes, 0);
  EXPECT_EQ(z.arcs, 0);
  EXPECT_EQ(results.find("Extracted"), std::string::npos);
  ZRVNETfreeprob(env, &net);
}

// Two columns reaching one component fix the scale of a new row twice: the
// row joins only when both agree within 1e-8.
TEST_F(NetLp, InconsistentScalesRejectTheRow) {
  for (double second : {2.0, 2.0 + 1e-10, 2.1}) {
    Lp m;
    m.a = {{1, 1}, {-2, -second}};
    m.sense = {'E', 'E'};
    m.rhs = {1, -2};
    m.obj = {1, 1};
    m.lb = {0, 0};
    m.ub = {1, 1};
    Extracted e = extract(load(m), 3);
    EXPECT_EQ(e.nodes, 2) << second;
    EXPECT_EQ(e.arcs, 2) << second;
    // Both rows in the network give no dummy node; one row leaves one.
    EXPECT_EQ(e.rowmap[0] == NETLP_DUMMY, second == 2.1) << second;
  }
}

// The LP's basis goes to the network and the network's basis back to the LP.
TEST_F(NetLp, BasesCrossBothWays) {
  ZRVLPptr lp = load(transport());
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  NetworkProblem *net = create();
  extract(lp, 2, net);
  EXPECT_EQ(net->state, 1);  // the LP's basis was installed
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  EXPECT_EQ(ZRVNETgetitcnt(env, net), 0);
  // The LP form of the solved network carries the network's basis: the dual
  // simplex needs no iteration.
  int st = 0;
  ZRVLPptr copy = ZRVcreateprob(env, &st, "copy");
  ASSERT_EQ(ZRVcopynettolp(env, copy, net), 0);
  EXPECT_EQ(ZRVgetnumrows(env, copy), 4);
  EXPECT_EQ(ZRVgetnumcols(env, copy), 4);
  ASSERT_EQ(ZRVdualopt(env, copy), 0);
  EXPECT_EQ(ZRVgetitcnt(env, copy), 0);
  double a = 0, b = 0;
  ZRVgetobjval(env, lp, &a);
  ZRVgetobjval(env, copy, &b);
  EXPECT_DOUBLE_EQ(a, b);
  // Without a solution no basis crosses.
  NetData self;
  self.supply = {0};
  self.arc(0, 0, 0, 1, 1);  // a self-loop becomes an empty column
  NetworkProblem *loop = build(self);
  ZRVLPptr other = ZRVcreateprob(env, &st, "other");
  ASSERT_EQ(ZRVcopynettolp(env, other, loop), 0);
  EXPECT_EQ(ZRVgetnumnz(env, other), 0);
  EXPECT_FALSE(lp_has_basis(other));
  EXPECT_EQ(ZRVcopynettolp(env, other, nullptr), 1009);
  ZRVfreeprob(env, &other);
  ZRVNETfreeprob(env, &loop);
  ZRVNETfreeprob(env, &net);
  ZRVfreeprob(env, &copy);
}

// LP method 3 on a transportation LP: the network phase finds the optimum
// and the finishing simplex takes no iteration; the same from ZRVhybnetopt
// with either finishing method, and the same optimum as the dual simplex.
TEST_F(NetLp, NetworkMethodFinishesWithoutIterations) {
  Lp big;
  const int s = 6, t = 8;
  big.rhs.assign(s + t, 0);
  for (int i = 0; i < s; i++) big.rhs[i] = 10 + i;
  double total = 0;
  for (int i = 0; i < s; i++) total += big.rhs[i];
  for (int k = 0; k < t; k++) big.rhs[s + k] = -total / t;
  big.sense.assign(s + t, 'E');
  big.a.assign(s + t, std::vector<double>(s * t, 0));
  for (int i = 0; i < s; i++)
    for (int k = 0; k < t; k++) {
      big.a[i][i * t + k] = 1;
      big.a[s + k][i * t + k] = -1;
      big.obj.push_back(1 + (i * 7 + k * 3) % 10);
      big.lb.push_back(0);
      big.ub.push_back(1e20);
    }
  ZRVLPptr ref = load(big);
  ASSERT_EQ(ZRVdualopt(env, ref), 0);
  double optimum = 0;
  ASSERT_EQ(ZRVgetobjval(env, ref, &optimum), 0);
  param(ZRV_PARAM_NETDISPLAY, 2);
  param(ZRV_PARAM_PREIND, 0);
  struct Run {
    const char *what;
    int method;  // 0: LP method 3
  } runs[] = {{"lpopt", 0}, {"hybnetopt p", 'p'}, {"hybnetopt d", 'd'}, {"hybnetopt 2", 2}};
  for (const Run &r : runs) {
    ZRVLPptr lp = load(big);
    results.clear();
    param(ZRV_PARAM_LPMETHOD, 3);
    ASSERT_EQ(r.method ? ZRVhybnetopt(env, lp, r.method) : ZRVlpopt(env, lp), 0) << r.what << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1) << r.what;
    double obj = 0;
    ZRVgetobjval(env, lp, &obj);
    EXPECT_NEAR(obj, optimum, 1e-9 * (1 + std::fabs(optimum))) << r.what;
    EXPECT_EQ(ZRVgetitcnt(env, lp), 0) << r.what;
    EXPECT_NE(results.find("Network - Optimal:  Objective = "), std::string::npos) << r.what << results;
    EXPECT_NE(results.find("Network time = "), std::string::npos) << r.what;
    ZRVfreeprob(env, &lp);
  }
}

TEST_F(NetLp, BadMethodRestoresTheParameters) {
  ZRVLPptr lp = load(transport());
  param(ZRV_PARAM_ADVIND, 2);
  param(ZRV_PARAM_PERIND, 1);
  EXPECT_EQ(ZRVhybnetopt(env, lp, 'x'), 1292);
  int v = 0;
  ZRVgetintparam(env, ZRV_PARAM_ADVIND, &v);
  EXPECT_EQ(v, 2);
  ZRVgetintparam(env, ZRV_PARAM_PERIND, &v);
  EXPECT_EQ(v, 1);
  int32_t hidden = 0;
  param_get_int(env, 1137, &hidden);
  EXPECT_EQ(hidden, 0);
  // A MIP is refused.
  char ctype[4] = {'I', 'C', 'C', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
  EXPECT_EQ(ZRVhybnetopt(env, lp, 'p'), 1017);
}

// The network embedded in an LP that is partly a network, written as MPS:
// glpsol solves the file to the optimum of the network part.
TEST_F(NetLp, EmbeddedNetworkFileSolvesToTheNetworkOptimum) {
  if (!have_tool("glpsol")) GTEST_SKIP() << "glpsol not installed";
  Lp m = transport();
  // A side constraint outside the network.
  m.a.push_back({1, 1, 1, 1});
  m.sense.push_back('L');
  m.rhs.push_back(100);
  m.rows.push_back("side");
  param(ZRV_PARAM_PREIND, 0);
  ZRVLPptr lp = load(m);
  NetworkProblem *net = create();
  extract(lp, 2, net);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  double netobj = 0;
  ASSERT_EQ(ZRVNETgetobjval(env, net, &netobj), 0);
  const std::string path = test_tmp_path("emb.mps");
  ASSERT_EQ(ZRVembwrite(env, lp, path.c_str()), 0) << errors;
  const std::string text = slurp(path);
  EXPECT_EQ(text.find("x11"), std::string::npos) << "the problem's names are not written";
  run_command("glpsol --freemps " + path + " -o " + path + ".out >/dev/null 2>&1");
  EXPECT_NEAR(glpsol_objective(slurp(path + ".out")), netobj, 1e-9 * (1 + std::fabs(netobj)));
  EXPECT_EQ(ZRVEembwritedev(env, lp, "x.mps", nullptr), 1004);
  ZRVNETfreeprob(env, &net);
}

// A DIMACS file read as a problem of type "MIN" is the LP of the network:
// written through the LP writer, glpsol solves it to glpsol's own min-cost
// flow optimum of the file.
TEST_F(NetLp, MinFileReadAsAProblem) {
  if (!have_tool("glpsol")) GTEST_SKIP() << "glpsol not installed";
  NetworkProblem *net = build(random_network(60, 200, 5));
  const std::string min = test_tmp_path("r.min"), lpfile = test_tmp_path("r.lp");
  ASSERT_EQ(ZRVNETwriteprob(env, net, min.c_str(), nullptr), 0);
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "x");
  ASSERT_EQ(ZRVreadcopyprob(env, lp, min.c_str(), "MIN"), 0) << errors;
  EXPECT_EQ(ZRVgetnumrows(env, lp), 60);
  EXPECT_EQ(ZRVgetnumcols(env, lp), 200);
  ASSERT_EQ(ZRVwriteprob(env, lp, lpfile.c_str(), "LP"), 0);
  run_command("glpsol --mincost " + min + " -o " + min + ".out >/dev/null 2>&1");
  run_command("glpsol --lp " + lpfile + " -o " + lpfile + ".out >/dev/null 2>&1");
  const double oracle = glpsol_objective(slurp(min + ".out"));
  EXPECT_NEAR(glpsol_objective(slurp(lpfile + ".out")), oracle, 1e-9 * (1 + std::fabs(oracle)));
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  double ours = 0;
  ZRVgetobjval(env, lp, &ours);
  EXPECT_NEAR(ours, oracle, 1e-9 * (1 + std::fabs(oracle)));
  // A bad network file leaves the problem as it was.
  const std::string bad = test_tmp_path("bad.net");
  std::ofstream(bad) << "MIN NETWORK ARCS a : x -> y * ENDNETWORK\n";
  EXPECT_EQ(ZRVreadcopyprob(env, lp, bad.c_str(), "NET"), 1537);
  EXPECT_EQ(ZRVgetnumcols(env, lp), 200);
  ZRVfreeprob(env, &lp);
  ZRVNETfreeprob(env, &net);
}

}  // namespace

namespace {

// The network phase stopped by its iteration limit stops the whole run
// without a simplex iteration; an LP without network rows is solved by the
// simplex alone without any network line; nothing is printed with the
// simplex and network displays off.
TEST_F(NetLp, LimitsNoNetworkAndSilence) {
  param(ZRV_PARAM_NETDISPLAY, 2);
  param(ZRV_PARAM_PREIND, 0);
  ZRVLPptr lp = load(transport());
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NETITLIM, 0), 0);
  ASSERT_EQ(ZRVhybnetopt(env, lp, 'd'), 0) << errors;
  EXPECT_NE(results.find("Network - Iteration limit exceeded:  "), std::string::npos) << results;
  EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
  EXPECT_NE(ZRVgetstat(env, lp), 1);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NETITLIM, 9223372036800000000LL), 0);

  Lp m;
  m.a = {{2, 3}, {3, 2}};
  m.sense = {'G', 'G'};
  m.rhs = {6, 6};
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {1e20, 1e20};
  ZRVLPptr plain = load(m);
  results.clear();
  ASSERT_EQ(ZRVhybnetopt(env, plain, 'p'), 0);
  EXPECT_EQ(results.find("Extracted"), std::string::npos) << results;
  EXPECT_EQ(results.find("Network -"), std::string::npos);
  EXPECT_EQ(ZRVgetstat(env, plain), 1);
  double obj = 0;
  ZRVgetobjval(env, plain, &obj);
  EXPECT_NEAR(obj, 2.4, 1e-12);

  param(ZRV_PARAM_SIMDISPLAY, 0);
  param(ZRV_PARAM_NETDISPLAY, 0);  // the network simplex's own log
  ZRVLPptr quiet = load(transport());
  results.clear();
  ASSERT_EQ(ZRVhybnetopt(env, quiet, 'p'), 0);
  EXPECT_EQ(results, "");
  EXPECT_EQ(ZRVgetstat(env, quiet), 1);
  for (ZRVLPptr p : {lp, plain, quiet}) ZRVfreeprob(env, &p);
}

}  // namespace
