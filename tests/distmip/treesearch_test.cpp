// The cycle loop of the distributed tree search over scripted solvers: the
// master keeps its open nodes as records and deals them, never solving one
// itself; the cutoff reaches the solvers through the group before any slice
// starts, once per change; a tree with nothing left ends the search with the
// status undecided.
#include "distmip/treesearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "distmip/scripted_root.h"
#include "distmip/setup.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "zarno.h"
#include "runtime/params.h"

namespace {

// Every slice ends at once with its node's subtree done.
int ended_at_once(void *, int *state) { return *state = 0, 0; }
// A remote tree that gives no node away.
int no_nodes(Environment *, void *, int64_t *count, double *, int64_t *bounds, int64_t *, int32_t *, double *, char *,
             int64_t space, int64_t *bsur, int64_t *rows, int64_t *, double *, char *, int64_t rspace, int64_t *rsur,
             int64_t *nz, int64_t *, int32_t *, double *, int64_t zspace, int64_t *zsur, int64_t) {
  *count = *bounds = *rows = *nz = 0;
  *bsur = space, *rsur = rspace, *zsur = zspace;
  scripted::log("grabnodes");
  return 0;
}

// A solve that found the point (1, 0, 1) of objective 5, its cutoff 5.
int feasible(Environment *, Problem *, int *method, int *type, int *pfeas, int *dfeas) {
  *method = *type = 0;
  *pfeas = *dfeas = 1;
  return 0;
}
int objval(Environment *, Problem *, double *v) { return *v = 5.0, 0; }
int cutoff_of(Environment *, Problem *, double *v) { return *v = 5.0, 0; }
int point(Environment *, Problem *, double *x, int b, int e) {
  const double p[3] = {1, 0, 1};
  for (int j = b; j <= e && j < 3; ++j) x[j - b] = p[j];
  return 0;
}

struct TreeSearch : scripted::Run {
  volatile int terminate = 0;
  int token = 0;
  // n solvers on a problem of 3 columns, objective sense objsen, a cutoff
  // (the problem's own sense); nodes records better than the cutoff wait on
  // the master's heap (bounds in minimisation form).
  void make_search(int n, double objsen, double cutoff, int nodes) {
    make(n, 3);
    tables.remote[DIST_SLOT_ASYNC_TEST] = scripted::Tables::s(ended_at_once);
    tables.ext[DIST_SLOT_GRABNODES] = scripted::Tables::s(no_nodes);
    run.root_usercuts = -1;  // no active cuts taken
    run.root.objsen = objsen;
    run.inc.objsen = objsen > 0 ? 1 : -1;
    run.inc.cutoff = cutoff;
    run.set.cutoff_sent = std::nan("");
    run.set.group = &token;
    run.terminate = &terminate;
    run.best_bound = -1e75;
    for (DistMipSolver &s : solvers) s.root_ticks_read = 1;
    for (int k = 0; k < nodes; ++k) {
      DistNode *node = nullptr;
      ASSERT_EQ(dist_node_create(0, 0, 0, &node), 0);
      node->bound = objsen > 0 ? 1 + k : -100 - k;
      ASSERT_EQ(node_heap_push(&run.master_heap, &node), 0);
    }
  }
  void TearDown() override {
    node_heap_free(&run.master_heap);
    scripted::Run::TearDown();
  }
  size_t first(const std::string &call) const {
    const auto &c = script.calls;
    return static_cast<size_t>(std::find(c.begin(), c.end(), call) - c.begin());
  }
  size_t count(const std::string &call) const {
    return static_cast<size_t>(std::count(script.calls.begin(), script.calls.end(), call));
  }
  void check_dealing_and_cutoff(double objsen, const std::string &broadcast);
};

}  // namespace

// Two solvers, three nodes on the master's heap: each idle solver gets one
// node, the third follows when a slice is done; every node is solved on a
// solver (three remote solves), and the search ends with nothing left and
// the status undecided. The cutoff goes out through the group once, before
// the first slice, in the sense of the problem: CUTUP for a minimisation,
// CUTLO for a maximisation.
void TreeSearch::check_dealing_and_cutoff(double objsen, const std::string &broadcast) {
  make_search(2, objsen, 50.0, 3);
  script.stat = ZRV_MIP_INFEASIBLE;  // each subtree holds no better point
  script.nodes = 4;
  ASSERT_EQ(distmip_tree_search(&run, 1000, 0.0), 0);
  EXPECT_EQ(run.status, 0) << "an exhausted tree leaves the verdict to the caller";
  EXPECT_EQ(count("mipopt"), 3u) << "every node solved on a solver";
  EXPECT_EQ(count(broadcast), 1u);
  EXPECT_LT(first(broadcast), first("mipopt"));
  EXPECT_EQ(run.set.cutoff_sent, 50.0);
  for (const DistMipSolver &s : solvers) {
    EXPECT_EQ(s.cutoff, 50.0);
    EXPECT_EQ(s.node, nullptr);
    EXPECT_EQ(s.heap.count, 0);
  }
  EXPECT_EQ(run.master_heap.count, 0);
  EXPECT_EQ(run.nodes, 12) << "three solves of four nodes";
  EXPECT_GE(solvers[0].node_count, 4);
  EXPECT_GE(solvers[1].node_count, 4) << "the second solver had work too";
}

TEST_F(TreeSearch, MinimisationDealsEveryNodeAndSendsCutup) { check_dealing_and_cutoff(1.0, "group 2007=50"); }
TEST_F(TreeSearch, MaximisationSendsCutlo) { check_dealing_and_cutoff(-1.0, "group 2006=50"); }

// A solver whose slices stop at their horizon keeps its node and resumes it
// cycle after cycle; its growing node count meets the node limit. Every
// tenth cycle prints the time with the solutions of the problem's pool (none
// here: no suffix), never before the tenth.
TEST_F(TreeSearch, ResumedSlicesUntilTheNodeLimit) {
  make_search(1, 1.0, 1e75, 1);
  int st = 0;
  run.lp = lp_create_named(env, &st, "user");
  ASSERT_NE(run.lp, nullptr);
  run.limits.node_limit = 15;
  script.stat = ZRV_MIP_ABORTED_NO_SOLUTION;
  script.left = 5;
  script.nodes_step = 1;
  ASSERT_EQ(distmip_tree_search(&run, 1000, 0.0), 0);
  EXPECT_EQ(run.status, ZRV_MIP_NODE_LIMIT_NO_SOLUTION);
  EXPECT_GE(run.nodes, 15);
  EXPECT_NE(solvers[0].node, nullptr) << "the node stays with its solver";
  EXPECT_EQ(count("chgbds 3 L"), 1u) << "loaded once, then resumed";
  EXPECT_GE(count("mipopt"), 10u);
  size_t elapsed = 0;
  for (size_t p = out.find("Elapsed time = "); p != std::string::npos; p = out.find("Elapsed time = ", p + 1)) ++elapsed;
  EXPECT_EQ(elapsed, count("mipopt") / 10) << out;
  EXPECT_NE(out.find(" ticks)"), std::string::npos) << "no pool, no suffix\n" << out;
  lp_free(env, &run.lp);
}

// A slice that finds an incumbent equal to the node's bound: the next cycle
// installs it and ends the search with 101 at once, its last node log line
// marked for the incumbent installed in that cycle.
TEST_F(TreeSearch, LastLineMarkedAfterAnInstallingCycle) {
  make_search(1, 1.0, 1e75, 1);
  DistNode *top = run.master_heap.items[0];
  top->bound = 5.0;
  tables.main[DIST_SLOT_SOLNINFO] = scripted::Tables::s(feasible);
  tables.main[DIST_SLOT_GETOBJVAL] = scripted::Tables::s(objval);
  tables.main[DIST_SLOT_GETX] = scripted::Tables::s(point);
  tables.mip[DIST_SLOT_GETCUTOFF] = scripted::Tables::s(cutoff_of);
  int st = 0;
  run.lp = lp_create_named(env, &st, "user");
  ASSERT_NE(run.lp, nullptr);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  script.stat = ZRV_MIP_OPTIMAL;
  script.best = 5.0;
  ASSERT_EQ(distmip_tree_search(&run, 1000, 0.0), 0);
  EXPECT_EQ(run.status, ZRV_MIP_OPTIMAL);
  EXPECT_EQ(run.inc.incumbent, 5.0);
  ASSERT_NE(run.inc.x, nullptr);
  EXPECT_EQ(std::vector<double>(run.inc.x, run.inc.x + 3), (std::vector<double>{1, 0, 1}));
  std::vector<std::string> lines;
  for (size_t p = 0; p < out.size();) {
    size_t e = out.find('\n', p);
    if (e == std::string::npos) e = out.size();
    const std::string l = out.substr(p, e - p);
    if (l.size() > 12 && (l[0] == '*' || l[0] == ' ') && std::isdigit(static_cast<unsigned char>(l[11]))) lines.push_back(l);
    p = e + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0][0], ' ') << "no incumbent in the first cycle";
  EXPECT_EQ(lines[1][0], '*') << out;
  EXPECT_NE(lines[1].find("5.0000"), std::string::npos) << lines[1];
  mem_free(&run.inc.x);
  lp_free(env, &run.lp);
}

// A progress callback asking to stop in the first cycle: the search returns
// 114 right after the cycle's node log line and transfer, before any slice
// of that cycle has started; the callback ran once, with where-from 101.
TEST_F(TreeSearch, CallbackStopsBeforeAnySlice) {
  make_search(2, 1.0, 1e75, 3);
  int st = 0;
  run.lp = lp_create_named(env, &st, "user");
  ASSERT_NE(run.lp, nullptr);
  double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
  ASSERT_EQ(ZRVnewcols(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(run.lp), 3, obj, lb, ub, "III",
                       nullptr),
            0);
  ASSERT_EQ(distmip_prepare_solution_pool(env, run.lp), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  static std::vector<int> where;
  where.clear();
  ASSERT_EQ(env_set_info_callback(env, [](Environment *, void *, int wherefrom, void *) {
    where.push_back(wherefrom);
    return 1;
  }, nullptr), 0);
  EXPECT_EQ(distmip_tree_search(&run, 1000, 0.0), ZRV_MIP_ABORTED_NO_SOLUTION);
  EXPECT_EQ(where, (std::vector<int>{101}));
  EXPECT_EQ(count("mipopt"), 0u) << "no slice started";
  EXPECT_EQ(count("horizon 1000"), 0u);
  EXPECT_NE(out.find("Best Integer"), std::string::npos) << "the cycle's log came first\n" << out;
  env_set_info_callback(env, nullptr, nullptr);
  lp_free(env, &run.lp);
}
