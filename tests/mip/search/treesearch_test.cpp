// The branch-and-bound tree search end to end, through the exported optimize
// call: published optima of small MIPLIB 3 models and hand-solved models
// under every node-selection rule and several branching rules, with the
// answer checked on the original data; the limits; reproducible parallel
// runs; the tree-memory soft limit; the node accounting after the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "mip/cut_families.h"
#include "mip/run/best_bound.h"
#include "mip/run/control_record.h"
#include "mip/search/tree/tree_search_entry.h"
#include "mip/search/mip_driver.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/tree/tree_search.h"
#include "mip/run/solve_record.h"
#include "test_data.h"
#include "tests/alloc_failure.h"

namespace {


struct Outcome {
  int call = -1, stat = 0;
  double obj = 0.0, bound = 0.0;
  long long nodes = 0, iterations = 0;
  double ticks = 0.0;
  double violation = 1e75, point_obj = 0.0;
};

class TreeSearch : public MipTest {
 protected:
  std::string results;
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
  // A node limit, with the serial opening or the parallel search from the
  // root on, and the thread count.
  struct NodeLimitCase {
    long long limit;
    bool opening;
    int threads;
  };
  void expect_node_limits_hold(const std::vector<NodeLimitCase> &cases);
  void cuts_off() {
    for (int p : kCutFamilies) ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
  }
  Outcome solve(const ModelData &model) {
    Outcome o;
    double t0 = 0, t1 = 0;
    ZRVgetdettime(env, &t0);
    o.call = ZRVmipopt(env, lp);
    ZRVgetdettime(env, &t1);
    o.ticks = t1 - t0;
    o.stat = ZRVgetstat(env, lp);
    o.nodes = ZRVgetnodecnt(env, lp);
    o.iterations = ZRVgetmipitcnt(env, lp);
    ZRVgetbestobjval(env, lp, &o.bound);
    if (ZRVgetobjval(env, lp, &o.obj) == 0) {
      std::vector<double> x(model.n);
      if (ZRVgetx(env, lp, x.data(), 0, model.n - 1) == 0) o.violation = model.violation(x, &o.point_obj);
    }
    return o;
  }
  // The loaded model solved to its optimum z with every node logged, cuts
  // off; results holds the log.
  void logged_optimal_run(double z) {
    cuts_off();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
    ModelData model;
    model.read(env, lp);
    results.clear();
    expect_optimal(solve(model), z);
  }
  // A run that must end at the optimum z: status 101/102, objective and
  // the point's own objective at z, the point feasible on the model.
  void expect_optimal(const Outcome &o, double z) {
    EXPECT_EQ(o.call, 0);
    EXPECT_TRUE(o.stat == 101 || o.stat == 102) << "status " << o.stat;
    const double tol = 1e-6 * (1.0 + std::fabs(z)) + 1e-4 * std::fabs(z);
    EXPECT_NEAR(o.obj, z, tol);
    EXPECT_NEAR(o.point_obj, o.obj, 1e-6 * (1.0 + std::fabs(z)));
    EXPECT_LT(o.violation, 1e-6);
  }
};

struct Published {
  const char *name;
  double optimum;
};
// Small enough for every rule under the sanitizers; the larger models run
// in the release sweep (tests/netlib/miplib_search_test.cpp).
const Published kSmall[] = {{"p0033", 3089}, {"flugpl", 1201500}};

}  // namespace

// Every node-selection rule with the default branching, and the branching
// rules under best bound, reach the published optima; the answer is a
// feasible point of the model as read.
TEST_F(TreeSearch, SerialSearchReachesPublishedOptima) {
  struct Rules {
    int nodesel, varsel;
  };
  const Rules rules[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, -1}, {1, 1}, {1, 4}, {0, 4}};
  int ran = 0;
  for (const Published &p : kSmall) {
    if (!load(p.name)) continue;
    ModelData model;
    model.read(env, lp);
    for (const Rules &r : rules) {
      SCOPED_TRACE(std::string(p.name) + " nodesel " + std::to_string(r.nodesel) + " varsel " +
                   std::to_string(r.varsel));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, r.nodesel), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, r.varsel), 0);
      cuts_off();
      // A fresh copy each time: the problem keeps no search between rules.
      ASSERT_TRUE(load(p.name));
      expect_optimal(solve(model), p.optimum);
      ++ran;
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// Two hand-solved models. A knapsack: max 8a + 11b + 6c + 4d with
// 5a + 7b + 4c + 3d <= 14 over binaries: optimum 21 (b, c, d). A general
// integer model with negative bounds: min -x - 2y, 2x + 3y <= 12.5,
// x - y >= -3, x in [-2, 4], y in [-1, 5] integer; optimum -7 at (3, 2) and
// (1, 3), also found by enumeration below.
TEST_F(TreeSearch, HandSolvedModels) {
  cuts_off();
  {
    double obj[4] = {8, 11, 6, 4}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
    char types[5] = "BBBB";
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    int beg = 0, ind[4] = {0, 1, 2, 3};
    double val[4] = {5, 7, 4, 3}, rhs = 14;
    char sense = 'L';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 4, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ModelData model;
    model.read(env, lp);
    for (int nodesel : {0, 1, 2, 3}) {
      SCOPED_TRACE(nodesel);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, nodesel), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      expect_optimal(solve(model), 21);
    }
  }
  {
    ZRVfreeprob(env, &lp);
    lp = ZRVcreateprob(env, nullptr, "gi");
    double obj[2] = {-1, -2}, lb[2] = {-2, -1}, ub[2] = {4, 5};
    char types[3] = "II";
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
    int beg[2] = {0, 2}, ind[4] = {0, 1, 0, 1};
    double val[4] = {2, 3, 1, -1}, rhs[2] = {12.5, -3};
    char sense[2] = {'L', 'G'};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    // Enumeration of the integer points.
    double best = 1e30;
    for (int x = -2; x <= 4; ++x)
      for (int y = -1; y <= 5; ++y)
        if (2 * x + 3 * y <= 12.5 && x - y >= -3) best = std::min(best, double(-x - 2 * y));
    ModelData model;
    model.read(env, lp);
    for (int nodesel : {0, 1, 2, 3}) {
      SCOPED_TRACE(nodesel);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, nodesel), 0);
      expect_optimal(solve(model), best);
    }
  }
}

// Limits end the search with the limit's status: without an incumbent the
// "no solution" form, and what is reported never cuts off the optimum.
TEST_F(TreeSearch, LimitsReportTheirStatus) {
  if (!load("stein27")) GTEST_SKIP() << test_data_missing(miplib3_file("stein27"));
  cuts_off();
  ModelData model;
  model.read(env, lp);
  struct Limit {
    int param;
    double value;
    int with, without;
  };
  // The node and deterministic limits fall inside the tree (the root takes
  // well below 5 ticks, the whole search some 200); the time limit 0 stops
  // the run wherever it is first tested.
  const Limit limits[] = {{ZRV_PARAM_NODELIM, 5, 105, 106},
                          {ZRV_PARAM_TILIM, 0.0, 107, 108},
                          {ZRV_PARAM_DETTILIM, 5.0, 131, 132}};
  for (const Limit &l : limits) {
    SCOPED_TRACE(l.param);
    // The root's work stays small without the root heuristics.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_TRUE(load("stein27"));
    if (l.param == ZRV_PARAM_NODELIM) ASSERT_EQ(ZRVsetlongparam(env, l.param, (long long)l.value), 0);
    else ASSERT_EQ(ZRVsetdblparam(env, l.param, l.value), 0);
    const Outcome o = solve(model);
    EXPECT_EQ(o.call, 0);
    EXPECT_TRUE(o.stat == l.with || o.stat == l.without) << o.stat;
    if (l.param != ZRV_PARAM_TILIM) EXPECT_GT(o.nodes, 0);
    if (o.stat == l.with) {
      EXPECT_LT(o.violation, 1e-6);
      EXPECT_GE(o.obj, 18 - 1e-6);
    }
    EXPECT_LE(o.bound, 18 + 1e-6);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    cuts_off();
  }
}

// After a search stopped by a node limit every open node is accounted for:
// the run record's created-minus-finished count is the tree's open nodes
// plus the node handed back to the caller.
TEST_F(TreeSearch, OpenNodesEqualCreatedMinusFinished) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  cuts_off();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  for (long long limit : {0LL, 3LL, 17LL}) {
    SCOPED_TRACE(limit);
    ASSERT_TRUE(load("p0033"));
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, limit), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    ASSERT_TRUE(stat == 105 || stat == 106) << stat;
    MipSolveRecord *solve = lp->mip ? lp->mip->solve : nullptr;
    ASSERT_NE(solve, nullptr);
    ASSERT_NE(solve->run_record, nullptr);
    const int64_t open = (solve->tree ? tree_open_node_count(solve->tree) : 0) + (solve->root_node ? 1 : 0);
    EXPECT_EQ(solve->run_record->open_nodes, open);
    EXPECT_EQ(ZRVgetnodeleftcnt(env, lp), open);
  }
}

// The tree-memory soft limit: reached under best-bound search it says so
// once and the search goes on depth first to the optimum; the user's tree
// limit and node selection read as before.
TEST_F(TreeSearch, TreeMemorySoftLimitSwitchesToDepthFirstOnce) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  cuts_off();
  ModelData model;
  model.read(env, lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetdblparam(env, 2158, 0.001), 0);
  results.clear();
  expect_optimal(solve(model), 3089);
  size_t count = 0;
  for (size_t p = results.find("Reached tree memory soft limit of 0.00 MB."); p != std::string::npos;
       p = results.find("Reached tree memory soft limit", p + 1))
    ++count;
  EXPECT_EQ(count, 1u);
  EXPECT_NE(results.find("Switching to depth first search.\n"), std::string::npos);
  double trelim = 0;
  int nodesel = -1;
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_TRELIM, &trelim), 0);
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_NODESEL, &nodesel), 0);
  EXPECT_EQ(trelim, 1e75);
  EXPECT_EQ(nodesel, 1);
}

// Four deterministic threads: the same run twice gives the same node and
// iteration counts, objective and ticks; the opportunistic mode reaches the
// same optimum.
TEST_F(TreeSearch, ParallelRunsRepeatAndAgree) {
  for (const Published &p : kSmall) {
    if (!load(p.name)) continue;
    SCOPED_TRACE(p.name);
    ModelData model;
    model.read(env, lp);
    cuts_off();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    Outcome runs[2];
    for (Outcome &o : runs) {
      ASSERT_TRUE(load(p.name));
      o = solve(model);
      expect_optimal(o, p.optimum);
    }
    EXPECT_EQ(runs[0].nodes, runs[1].nodes);
    EXPECT_EQ(runs[0].iterations, runs[1].iterations);
    EXPECT_EQ(runs[0].obj, runs[1].obj);
    EXPECT_EQ(runs[0].ticks, runs[1].ticks);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, -1), 0);
    ASSERT_TRUE(load(p.name));
    expect_optimal(solve(model), p.optimum);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
  }
}

// A node limit on several threads: in deterministic mode the search ends
// with exactly the limit's node count, and a second run repeats the first;
// in opportunistic mode the workers that passed the limit check before the
// count reached the limit each finish their node, so the count ends at most
// threads - 1 above it. pk1 takes some 300,000 nodes, so every limit falls
// inside the tree: the larger ones after the serial opening has handed the
// tree to every thread, the small one with the parallel search from the root
// on, where a few nodes are left to share among more workers than there are
// nodes.
void TreeSearch::expect_node_limits_hold(const std::vector<NodeLimitCase> &cases) {
  if (!load("pk1")) GTEST_SKIP() << test_data_missing(miplib3_file("pk1"));
  ModelData model;
  model.read(env, lp);
  for (const NodeLimitCase &c : cases) {
    const int threads = c.threads;
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", threads " + std::to_string(threads));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, c.limit), 0);
    if (!c.opening) ASSERT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    Outcome runs[2];
    for (Outcome &o : runs) {
      ASSERT_TRUE(load("pk1"));
      o = solve(model);
      EXPECT_EQ(o.call, 0);
      EXPECT_TRUE(o.stat == 105 || o.stat == 106) << o.stat;
      EXPECT_EQ(o.nodes, c.limit);
      if (o.stat == 105) EXPECT_LT(o.violation, 1e-6);
    }
    EXPECT_EQ(runs[1].nodes, runs[0].nodes);
    EXPECT_EQ(runs[1].iterations, runs[0].iterations);
    EXPECT_EQ(runs[1].obj, runs[0].obj);
    EXPECT_EQ(runs[1].ticks, runs[0].ticks);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, -1), 0);
    ASSERT_TRUE(load("pk1"));
    const Outcome o = solve(model);
    EXPECT_TRUE(o.stat == 105 || o.stat == 106) << o.stat;
    EXPECT_GE(o.nodes, c.limit);
    EXPECT_LE(o.nodes, c.limit + threads - 1);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
}

TEST_F(TreeSearch, NodeLimitHoldsOnSeveralThreads) { expect_node_limits_hold({{1500, true, 4}, {37, false, 4}}); }

// The other limit and eight threads (optimized builds only).
TEST_F(TreeSearch, NodeLimitHoldsOnMoreThreads) {
  expect_node_limits_hold({{2000, true, 4}, {1500, true, 8}, {2000, true, 8}, {37, false, 8}});
}

// The serial opening of a search with several threads: a tree it finishes
// is the one-thread search exactly (nodes, iterations) and the run reports a
// sequential search; a tree that outlasts it goes on with every thread from
// the nodes it left, reaches the optimum and repeats in deterministic mode.
// The budget counts from the end of the root node: on air03 the root's cut
// loop and heuristics take about nine ticks and the rest of the tree well
// under one, so a budget of two ticks still finishes it on one worker. A tree
// that closed in its budget at least the share still open stays on one worker
// for another budget: misc03's search takes some 114 ticks, and at 100 it has
// closed about 60 % of its tree (by the weight 2^-depth of its open nodes).
TEST_F(TreeSearch, SerialOpeningFinishesSmallTreesAndHandsLargerOnesToEveryThread) {
  struct Case {
    const char *name;
    double optimum, budget;
  };
  const Case finished[] = {{"p0201", 7615, 1e75}, {"air03", 340160, 2.0}, {"misc03", 3360, 100.0}};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPINTERVAL, 100000), 0);
  // The tick budgets are those of the searches without cover cuts, and
  // without the clique, zero-half, flow-path, disjunctive and
  // lift-and-project families (with clique cuts air03 closes at the root
  // and leaves no tree to hand out).
  for (int family : {ZRV_PARAM_COVERS, ZRV_PARAM_GUBCOVERS, ZRV_PARAM_CLIQUES, ZRV_PARAM_ZEROHALFCUTS,
                     ZRV_PARAM_FLOWPATHS, ZRV_PARAM_DISJCUTS, ZRV_PARAM_LANDPCUTS})
    ASSERT_EQ(ZRVsetintparam(env, family, -1), 0);
  // Nor the root heuristics, whose work and incumbents the budgets leave out.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  for (const Case &c : finished) {
    SCOPED_TRACE(c.name);
    if (!load(c.name)) GTEST_SKIP() << test_data_missing(miplib3_file(c.name));
    ModelData model;
    model.read(env, lp);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
    const Outcome serial = solve(model);
    expect_optimal(serial, c.optimum);

    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, 2196, c.budget), 0);
    // The same root as the one-thread run: no auxiliary root threads
    // (hidden 2138), whose cut loop would hand the root cuts of its own.
    ASSERT_EQ(ZRVsetintparam(env, 2138, -1), 0);
    ASSERT_TRUE(load(c.name));
    results.clear();
    const Outcome opened = solve(model);
    expect_optimal(opened, c.optimum);
    EXPECT_EQ(opened.nodes, serial.nodes);
    EXPECT_EQ(opened.iterations, serial.iterations);
    EXPECT_NE(results.find("Sequential b&c:"), std::string::npos) << results;
    ASSERT_EQ(ZRVsetintparam(env, 2138, 0), 0);
  }

  // A budget far below the search: the threads take over at once.
  ASSERT_TRUE(load("p0201"));
  ModelData model;
  model.read(env, lp);
  ASSERT_EQ(ZRVsetdblparam(env, 2196, 0.5), 0);
  Outcome runs[2];
  for (Outcome &o : runs) {
    ASSERT_TRUE(load("p0201"));
    results.clear();
    o = solve(model);
    expect_optimal(o, 7615);
    EXPECT_NE(results.find("Parallel b&c, 4 threads:"), std::string::npos) << results;
  }
  EXPECT_EQ(runs[0].nodes, runs[1].nodes);
  EXPECT_EQ(runs[0].iterations, runs[1].iterations);
  EXPECT_EQ(runs[0].ticks, runs[1].ticks);
  // Opportunistic threads take over the same way.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, -1), 0);
  ASSERT_TRUE(load("p0201"));
  expect_optimal(solve(model), 7615);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
}

namespace {
// The results text with every "<number> sec." reduced to "sec.": the only
// figures of the log that may differ between two equal runs.
std::string without_seconds(const std::string &text) {
  return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]+ sec\\."), "sec.");
}
// The ticks of the "Elapsed time" lines, in order (seconds may be cut out).
std::vector<double> elapsed_ticks(const std::string &text) {
  std::vector<double> out;
  const std::regex pattern("Elapsed time = (?:[0-9.]+ )?sec\\. \\(([0-9.]+) ticks");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    out.push_back(std::stod((*it)[1].str()));
  return out;
}
// Node lines: a row of the table (first column a node count) opened by
// first (' ' or '*' for an incumbent).
int lines_starting(const std::string &text, char first) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.size() > 8 && line[0] == first && std::isdigit(static_cast<unsigned char>(line[6]))) ++n;
  return n;
}
}  // namespace

// Every "Elapsed time" line of the node log reports the run pool's size:
// never more than the pool ends with (members and replaced ones), and at
// least one once a solution was found.
TEST_F(TreeSearch, ElapsedTimeLinesReportThePoolSize) {
  ASSERT_TRUE(load("lseu")) << test_data_missing(miplib3_file("lseu"));
  logged_optimal_run(1120);
  const int pooled = ZRVgetsolnpoolnumsolns(env, lp) + ZRVgetsolnpoolnumreplaced(env, lp);
  const std::regex elapsed("Elapsed time = [^\\n]*\\n");
  const std::regex counted("MB, solutions = ([0-9]+)\\)\\n$");
  int lines = 0;
  long last = -1;
  for (std::sregex_iterator it(results.begin(), results.end(), elapsed), end; it != end; ++it) {
    ++lines;
    const std::string line = it->str();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, counted)) << line;
    const long n = std::stol(m[1].str());
    EXPECT_GE(n, last) << line;
    EXPECT_LE(n, pooled) << line;
    last = n;
  }
  EXPECT_GE(lines, 2) << results;
  EXPECT_GE(last, 1) << results;
}

// At MIPDISPLAY 5 the node LPs show their logs at the simplex display the
// user set, which the run switched off for its own LPs; at 4 they stay
// silent.
TEST_F(TreeSearch, NodeLpsShowTheUsersSimplexDisplayAtLevelFive) {
  struct Case {
    int mip_display, sim_display;
    bool shown;
  } cases[] = {{5, 2, true}, {5, 1, true}, {5, 0, false}, {4, 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mip_display << " " << c.sim_display);
    ASSERT_TRUE(load("lseu")) << test_data_missing(miplib3_file("lseu"));
    cuts_off();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, c.mip_display), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, c.sim_display), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 20), 0);
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    // The node LPs' logs follow the node table's header (the root LP has
    // its own rule).
    const size_t table = results.find("   Node  Left");
    ASSERT_NE(table, std::string::npos) << results;
    EXPECT_EQ(results.find("Iteration", table) != std::string::npos, c.shown) << results;
    // The user's setting is the user's again after the run.
    int sim = -1;
    ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_SIMDISPLAY, &sim), 0);
    EXPECT_EQ(sim, c.sim_display);
  }
}

// A search stopped with open nodes leaves the MIP data's control holding
// the search's best bound.
TEST_F(TreeSearch, StoppedSearchLeavesItsBoundWithTheControl) {
  ASSERT_TRUE(load("lseu")) << test_data_missing(miplib3_file("lseu"));
  cuts_off();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);  // the MIP data is the model's own
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 10), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_TRUE(ZRVgetstat(env, lp) == 105 || ZRVgetstat(env, lp) == 106) << ZRVgetstat(env, lp);
  ASSERT_NE(lp->mip, nullptr);
  ASSERT_NE(lp->mip->control, nullptr);
  ASSERT_NE(lp->mip->solve, nullptr);
  ASSERT_NE(lp->mip->solve->bestbound, nullptr);
  const double b = mipdata_bestbound_get(lp->mip->solve->bestbound);
  EXPECT_GT(b, -1e75);
  EXPECT_EQ(lp->mip->control->node_bound, b);
}

// The node log through the exported optimize call: a serial search prints
// node lines and its incumbents; two deterministic parallel runs print the
// same log but for seconds.
TEST_F(TreeSearch, NodeLogPrintedAndRepeatable) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  logged_optimal_run(3089);
  ModelData model;
  model.read(env, lp);
  EXPECT_NE(results.find("   Node  Left"), std::string::npos) << results;
  EXPECT_GT(lines_starting(results, ' '), 3) << results;
  EXPECT_TRUE(lines_starting(results, '*') > 0 || results.find("Found incumbent") != std::string::npos) << results;
  EXPECT_NE(results.find("Elapsed time = "), std::string::npos) << results;
  // The ticks column shows the run's deterministic time: it grows along the
  // search.
  const std::vector<double> ticks = elapsed_ticks(results);
  ASSERT_GE(ticks.size(), 2u) << results;
  for (size_t k = 1; k < ticks.size(); ++k) EXPECT_GE(ticks[k], ticks[k - 1]) << results;
  EXPECT_GT(ticks.back(), ticks.front()) << results;

  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  std::string logs[2];
  for (std::string &text : logs) {
    ASSERT_TRUE(load("p0033"));
    results.clear();
    expect_optimal(solve(model), 3089);
    text = without_seconds(results);
  }
  EXPECT_GT(lines_starting(logs[0], ' '), 3) << logs[0];
  EXPECT_EQ(logs[0], logs[1]);
  // The workers' lines go on from the run's ticks.
  const std::vector<double> parallel_ticks = elapsed_ticks(logs[0]);
  ASSERT_GE(parallel_ticks.size(), 2u) << logs[0];
  EXPECT_GT(parallel_ticks.back(), parallel_ticks.front()) << logs[0];
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
}

// Bad input is answered with a status, never a crash: no problem, a problem
// without MIP data, no node to reinstall.
TEST_F(TreeSearch, MissingRecordsAreRefused) {
  add_cols(2);
  BbNode *node = nullptr;
  EXPECT_EQ(mip_tree_search(env, lp, nullptr, &node), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_tree_search(env, lp, lp, &node), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_bc_enter(env, lp, lp, &node), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_node_reinstall(env, nullptr, nullptr, lp, nullptr, nullptr, nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_node_reinstall(env, lp, nullptr, lp, nullptr, nullptr, nullptr, nullptr), 0);
}

namespace {
int (*g_tree_search)(Environment *, Problem *, Problem *) = nullptr;
// The search asks for more workers than the thread team holds.
int oversized_search(Environment *env, Problem *orig, Problem *lp) {
  lp->mip->control->threads = 48;
  lp->mip->control->parallel_mode = 1;
  return g_tree_search(env, orig, lp);
}
}  // namespace

// Workers that cannot be started end the search at once: the started ones
// leave their start barrier and loops, nothing hangs, no answer is claimed,
// and the results channel points to the clone logs.
TEST_F(TreeSearch, WorkersThatCannotStartEndTheSearch) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  cuts_off();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 2), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  g_tree_search = mip_driver_hooks()->tree_search;
  ASSERT_NE(g_tree_search, nullptr);
  mip_driver_hooks()->tree_search = oversized_search;
  results.clear();
  const int call = ZRVmipopt(env, lp);
  mip_driver_hooks()->tree_search = g_tree_search;
  EXPECT_NE(call, 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_NE(stat, 101);
  EXPECT_NE(stat, 102);
  EXPECT_NE(results.find("\nThere may be further error information in the clone logs.\n"), std::string::npos);
  // The environment runs a normal search afterwards.
  ASSERT_TRUE(load("p0033"));
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
}

namespace {
// The allocation of the calling thread to fail inside the tree search (0:
// none, only count them), the count, and whether the failure happened.
int64_t g_fail_at = 0;
int64_t g_made = 0;
bool g_fired = false;
int failing_search(Environment *env, Problem *orig, Problem *lp) {
  if (g_fail_at == 0) {
    int st = 0;
    g_made = allocations_made([&] { st = g_tree_search(env, orig, lp); });
    return st;
  }
  FailAllocation fail(g_fail_at);
  const int st = g_tree_search(env, orig, lp);
  g_fired = fail.fired();
  return st;
}
}  // namespace

// A failed allocation in a parallel search's set-up, in the copies worker 0
// builds on the calling thread when it starts (node LP, MIP data,
// solve-record copy, bound arrays) or in its first node is answered with a
// status, never a crash or a wrong answer; the search leaves nothing behind
// (the sanitizers' leak check) and the environment solves the model
// afterwards.
TEST_F(TreeSearch, AllocationFailuresWhileWorkersBuildAreReported) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  cuts_off();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 2), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ZRVINT64 node_limit = 0;
  ASSERT_EQ(ZRVgetlongparam(env, ZRV_PARAM_NODELIM, &node_limit), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 1), 0);
  g_tree_search = mip_driver_hooks()->tree_search;
  ASSERT_NE(g_tree_search, nullptr);
  mip_driver_hooks()->tree_search = failing_search;
  g_fail_at = 0;
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_GT(g_made, 0);
  const int64_t step = std::max<int64_t>(1, g_made / 60);
  int reported = 0;
  for (int64_t k = 1; k <= g_made; k += step) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(g_made));
    ASSERT_TRUE(load("p0033"));
    cuts_off();
    g_fail_at = k;
    g_fired = false;
    const int call = ZRVmipopt(env, lp);
    const int stat = ZRVgetstat(env, lp);
    if (call != 0 && g_fired) ++reported;
    if (call == 0 && (stat == 101 || stat == 102)) {
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, 3089, 1e-6);
    }
  }
  mip_driver_hooks()->tree_search = g_tree_search;
  g_fail_at = 0;
  EXPECT_GT(reported, 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, node_limit), 0);
  ASSERT_TRUE(load("p0033"));
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
}
