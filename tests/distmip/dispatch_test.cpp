// Dispatch and collection on one scripted solver: the calls a node load, a
// resumed solve and the limits make, and what the collection of an ended
// solve does with the work and the node; the parameter transfer, the run
// record's life and the row buffers of the shipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "distmip/dispatch.h"
#include "distmip/globalinfo.h"
#include "distmip/scripted_root.h"
#include "distmip/ship.h"
#include "distmip/solverset_group.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "runtime/params.h"

namespace {

struct Dispatch : scripted::Run {
  // A node with the given bound changes and rows, pushed on solver 0's heap.
  void push_node(int nbounds, int nrows) {
    DistNode *node = nullptr;
    ASSERT_EQ(dist_node_create(nbounds, nrows, nrows, &node), 0);
    for (int k = 0; k < nbounds; ++k) {
      node->bound_ind[k] = k;
      node->bound_val[k] = 1;
      node->bound_lu[k] = 'L';
    }
    for (int r = 0; r < nrows; ++r) {
      node->rows->rhs[r] = 1;
      node->rows->sense[r] = 'L';
      node->rows->start[r] = r;
      node->rows->ind[r] = r;
      node->rows->val[r] = 1;
    }
    if (nrows > 0) node->rows->start[nrows] = nrows;
    node->rows->nonzeros = nrows;
    ASSERT_EQ(node_heap_push(&solvers[0].heap, &node), 0);
  }
};

}  // namespace

// A new node: the surplus rows go, both root bound resets always run, then
// the node's own bounds and rows; a solve stopped at a limit resumes on the
// node it holds without any reload.
TEST_F(Dispatch, NodeLoadsAndResumes) {
  make(1, 3, 2);
  struct Case {
    const char *what;
    int rows_now, nbounds, nrows;
    std::vector<std::string> calls;
  } cases[] = {
      {"bare node", 2, 0, 0, {"numrows", "chgbds 3 L", "chgbds 3 U", "horizon 500", "mipopt"}},
      {"rows left from before", 4, 0, 0,
       {"numrows", "delrows 2 3", "chgbds 3 L", "chgbds 3 U", "horizon 500", "mipopt"}},
      {"bounds and rows", 2, 2, 1,
       {"numrows", "chgbds 3 L", "chgbds 3 U", "chgbds 2 L", "addrows 1 1", "horizon 500", "mipopt"}},
  };
  DistMipSolver &s = solvers[0];
  s.limits.tick_budget = 500;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    script.calls.clear();
    script.rows = c.rows_now;
    push_node(c.nbounds, c.nrows);
    int started = 0;
    ASSERT_EQ(solver_dispatch(&s, &started, DIST_SKIP_ALL), 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(script.calls, c.calls);
    ASSERT_NE(s.node, nullptr);
    s.call = nullptr;
    node_release(&s.node);
    s.slice_status = -1;
  }
  // Stopped at a node limit with its node: resumed as it is.
  push_node(1, 0);
  int started = 0;
  ASSERT_EQ(solver_dispatch(&s, &started, DIST_SKIP_ALL), 0);
  s.call = nullptr;
  s.slice_status = ZRV_MIP_NODE_LIMIT;
  script.calls.clear();
  ASSERT_EQ(solver_dispatch(&s, &started, DIST_SKIP_ALL), 0);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"horizon 500", "mipopt"}));
  s.call = nullptr;
  // An empty heap and no node: nothing starts.
  node_release(&s.node);
  s.slice_status = -1;
  while (s.heap.count > 0) {
    DistNode *n = nullptr;
    node_heap_pop_live(&s.heap, -1e75, &n);
    node_release(&n);
  }
  script.calls.clear();
  ASSERT_EQ(solver_dispatch(&s, &started, DIST_SKIP_ALL), 0);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(script.calls.empty());
}

// The ramp-up winner's merged global cuts join the root record: a node taken
// from under the root brings them to the solver it is loaded on, as rows
// before its own (the default) or as the node's user cuts (placement 1).
TEST_F(Dispatch, GlobalCutsReachEveryNode) {
  make(1, 3, 2);
  struct Case {
    const char *what;
    int32_t placement;
    std::vector<std::string> loads;  // the row and cut calls of the load
  } cases[] = {
      {"never taken: rows all the same", -1, {"addrows 3 4"}},
      {"rows", 0, {"addrows 3 4"}},
      {"user cuts", 1, {"addrows 1 1", "freeusercuts", "addusercuts 2 3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Two merged cuts: x0 + x1 <= 1 and x2 >= 1.
    GlobalInfo info{};
    ASSERT_EQ(global_info_reserve(&info, 0, 2, 3), 0);
    info.rows = 2, info.nonzeros = 3;
    const int64_t start[3] = {0, 2, 3};
    const int32_t ind[3] = {0, 1, 2};
    for (int r = 0; r < 2; ++r) info.rhs[r] = 1, info.sense[r] = "LG"[r];
    for (int k = 0; k < 3; ++k) info.row_start[k] = start[k], info.ind[k] = ind[k], info.val[k] = 1;
    DistNode *root = nullptr;
    ASSERT_EQ(dist_node_create(0, 0, 0, &root), 0);
    ASSERT_EQ(global_info_to_root(&info, c.placement, root), 0);
    global_info_reset(&info);
    // A child under the root with one row of its own, sharing the root's
    // chains as a grabbed node does.
    push_node(0, 1);
    DistNode *child = solvers[0].heap.items[0];
    child->rows->parent = root->rows;
    root->rows->refs += 1;
    child->cuts = root->cuts;
    if (root->cuts) root->cuts->refs += 1;
    node_release(&root);  // the child keeps what it shares
    script.calls.clear();
    script.rows = 2;
    int started = 0;
    ASSERT_EQ(solver_dispatch(&solvers[0], &started, DIST_SKIP_ALL), 0);
    std::vector<std::string> loads;
    for (const std::string &call : script.calls)
      if (call.find("rows ") == 0 || call.find("addrows") == 0 || call.find("usercuts") != std::string::npos)
        loads.push_back(call);
    EXPECT_EQ(loads, c.loads);
    solvers[0].call = nullptr;
    node_release(&solvers[0].node);
    solvers[0].slice_status = -1;
  }
}

// User cuts given with a node may hold only under it: the next node loaded
// without cuts of its own has them removed first, and a solver that never
// got user cuts is not asked to remove any.
TEST_F(Dispatch, UserCutsLeaveWithTheirNode) {
  make(1, 3, 2);
  DistMipSolver &s = solvers[0];
  s.limits.tick_budget = 500;
  auto load = [&](bool with_cuts) {
    push_node(0, 0);
    DistNode *n = s.heap.items[0];
    if (with_cuts) {
      DistNode *c = nullptr;
      ASSERT_EQ(dist_node_create(0, 1, 1, &c), 0);
      c->rows->rhs[0] = 1, c->rows->sense[0] = 'L', c->rows->start[0] = 0, c->rows->start[1] = 1;
      c->rows->ind[0] = 0, c->rows->val[0] = 1, c->rows->nonzeros = 1;
      n->cuts = c->rows;
      c->rows->refs += 1;
      node_release(&c);
    }
    script.calls.clear();
    script.rows = 2;
    int started = 0;
    ASSERT_EQ(solver_dispatch(&s, &started, DIST_SKIP_ALL), 0);
    s.call = nullptr;
    node_release(&s.node);
    s.slice_status = -1;
  };
  auto frees = [&] { return std::count(script.calls.begin(), script.calls.end(), std::string("freeusercuts")); };
  load(false);
  EXPECT_EQ(frees(), 0);
  load(true);
  EXPECT_EQ(frees(), 1);
  EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "addusercuts 1 1"), script.calls.end());
  load(false);
  EXPECT_EQ(frees(), 1) << "the earlier node's cuts are removed";
  load(false);
  EXPECT_EQ(frees(), 0);
}

// The limits a dispatch sets on its solver: the remainders, never below 0;
// the solution limit only with at most one solution left.
TEST_F(Dispatch, LimitsOnTheSolver) {
  make(1, 2);
  run.limits.node_limit = 100;
  run.nodes_total = 130;
  run.limits.iteration_limit = 1000;
  run.iterations = 400;
  run.limits.solution_limit = 5;
  DistMipSolver &s = solvers[0];
  for (const int64_t solutions : {3, 4}) {
    SCOPED_TRACE(solutions);
    run.inc.solutions = solutions;
    script.calls.clear();
    ASSERT_EQ(solver_push_limits(&s, 0), 0);
    std::vector<std::string> want = {"2017=0"};
    if (solutions == 4) want.push_back("2015=1");
    want.push_back("2133=600");
    EXPECT_EQ(script.calls, want);
  }
  script.calls.clear();
  ASSERT_EQ(solver_push_limits(&s, DIST_SKIP_ALL), 0);
  EXPECT_TRUE(script.calls.empty());
}

// A solve resumed on the node it holds counts its own nodes and iterations
// again: with the run near its node limit the group's remainder would stop
// it at once, every cycle. It gets the remainders plus its progress, also
// when the group holds the limits; a freshly loaded node gets the plain
// remainders.
TEST_F(Dispatch, ResumedSolveLimitsCountItsProgress) {
  make(1, 2);
  run.limits.node_limit = 20000;
  run.nodes_total = 10329;
  run.limits.iteration_limit = 100000;
  run.iterations = 60000;
  DistMipSolver &s = solvers[0];
  s.limits.tick_budget = 500;
  push_node(0, 0);
  int started = 0;
  s.progress_nodes = 7;  // left over from an earlier node: not this solve's
  ASSERT_EQ(solver_dispatch(&s, &started, 0), 0);
  EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "2017=9671"), script.calls.end());
  EXPECT_EQ(s.progress_nodes, 0);
  s.call = nullptr;
  s.slice_status = ZRV_MIP_NODE_LIMIT;
  s.progress_nodes = 10177;
  s.progress_iterations = 50000;
  for (const int skip : {0, static_cast<int>(DIST_SKIP_ALL)}) {
    SCOPED_TRACE(skip);
    script.calls.clear();
    ASSERT_EQ(solver_dispatch(&s, &started, skip), 0);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"horizon 500", "2017=19848", "2133=90000", "mipopt"}));
    s.call = nullptr;
  }
  // Solutions are not carried like nodes: a resumed solve counts only those
  // it finds after resuming, so one solution left is a limit of 1 on its own
  // environment (the old "no limit" for a solve that had found one let it
  // run past the user's limit), and none left is 0.
  run.limits.solution_limit = 3;
  for (const int64_t counted : {2, 3}) {
    SCOPED_TRACE(counted);
    run.inc.solutions = counted;
    script.calls.clear();
    ASSERT_EQ(solver_dispatch(&s, &started, DIST_SKIP_ALL), 0);
    const std::string want = "2015=" + std::to_string(3 - counted);
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), want), script.calls.end()) << want;
    s.call = nullptr;
  }
  run.inc.solutions = 2;
  node_release(&s.node);
  // A fresh node's solve gets the same remainder.
  push_node(0, 0);
  s.slice_status = -1;
  script.calls.clear();
  ASSERT_EQ(solver_dispatch(&s, &started, 0), 0);
  EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "2015=1"), script.calls.end());
  s.call = nullptr;
  node_release(&s.node);
  s.slice_status = -1;
}

// Collection: the ticks used come off the budget (never to 0 or below), are
// kept as pending work, and a finished solve gives its node up and counts;
// an interrupted one keeps it with its progress.
TEST_F(Dispatch, CollectionAccountsWork) {
  make(1, 2);
  DistMipSolver &s = solvers[0];
  struct Case {
    int stat;
    int64_t nodes;
    double used;
    int64_t budget_after;
    bool keeps_node;
    double subtree;
  } cases[] = {
      {ZRV_MIP_NODE_LIMIT, 3, 800, 1, true, 7},
      {ZRV_MIP_TIME_LIMIT, 0, 100, 400, true, -1e75},  // no node processed: no bound read
      {ZRV_MIP_OPTIMAL, 1, 100, 400, false, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stat);
    push_node(0, 0);
    s.limits.tick_budget = 500;
    s.pending_ticks = 0;
    s.small_solves = 0;
    script.dettime = 0;
    int started = 0;
    ASSERT_EQ(solver_dispatch(&s, &started, DIST_SKIP_ALL), 0);
    script.dettime = c.used / 1048576.0;
    script.stat = c.stat;
    script.nodes = c.nodes;
    script.best = 7;
    int status = 0;
    int64_t total = 0;
    ASSERT_EQ(solver_collect_solve(&s, &status, &total), 0);
    EXPECT_EQ(status, c.stat);
    EXPECT_EQ(s.call, nullptr);
    EXPECT_EQ(s.limits.tick_budget, c.budget_after);
    EXPECT_EQ(s.pending_ticks, static_cast<int64_t>(c.used));
    EXPECT_EQ(s.node != nullptr, c.keeps_node);
    EXPECT_EQ(s.subtree_bound, c.subtree);
    EXPECT_EQ(total, c.keeps_node ? 0 : script.iterations);
    EXPECT_EQ(s.small_solves, c.keeps_node ? 0 : 1);
    node_release(&s.node);
    s.slice_status = -1;
  }
  // Without a call nothing is read.
  script.calls.clear();
  int status = -5;
  EXPECT_EQ(solver_collect_solve(&s, &status, nullptr), 0);
  EXPECT_EQ(status, -5);
}

// The parameter transfer: every changed parameter by its type, texts on
// each solver, the run's own limits, cutoffs and file prefix never; remote
// presolve off unless hidden parameter 2174 keeps it (itself not copied).
TEST_F(Dispatch, ParameterTransferSkipsTheRunsOwn) {
  make(2, 1);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_MIPEMPHASIS, 1), 0);
  ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_EPGAP, 0.5), 0);
  ASSERT_EQ(param_set_long(env, ZRV_PARAM_NODELIM, 7), 0);
  ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_TILIM, 3), 0);
  ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_CUTUP, 3), 0);
  ASSERT_EQ(param_set_str(env, ZRV_PARAM_WORKDIR, "/tmp/w"), 0);
  ASSERT_EQ(param_set_str(env, ZRV_PARAM_INTSOLFILEPREFIX, "inc"), 0);
  ASSERT_EQ(param_set_int(env, 2174, 0), 0);
  ASSERT_EQ(solverset_copy_changed_params(&run, env), 0);
  std::vector<std::string> sorted = script.calls;
  std::sort(sorted.begin(), sorted.end());
  const std::string workdir = std::to_string(ZRV_PARAM_WORKDIR) + "=/tmp/w";
  std::vector<std::string> want = {"group " + std::to_string(ZRV_PARAM_PREIND) + "=0",
                                   "group " + std::to_string(ZRV_PARAM_EPGAP) + "=0.5",
                                   "group " + std::to_string(ZRV_PARAM_MIPEMPHASIS) + "=1",
                                   workdir, workdir};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
}

// The node solves' settings go through the group: the local seed, every
// setting of the table whose parameter the user left at its default (a
// changed one is left to the parameter transfer), the depth heap, no
// restarts, branching statistics kept from one node solve to the next, and
// the soft tree memory limit unless the user set one.
TEST_F(Dispatch, TreeSearchSettings) {
  make(2, 1);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_RANDOMSEED, 77), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_PROBE, -1), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_VARSEL, 3), 0);
  auto g = [](int n, const std::string &v) { return "group " + std::to_string(n) + "=" + v; };
  const std::vector<std::string> common = {
      g(ZRV_PARAM_RANDOMSEED, "77"), g(ZRV_PARAM_FRACCUTS, "2"), g(ZRV_PARAM_FLOWCOVERS, "1"),
      g(ZRV_PARAM_MIRCUTS, "1"),     g(ZRV_PARAM_AGGCUTLIM, "10"), g(2135, "2"),
      g(2117, "-2"),                 g(2092, "2"),                 g(2141, "2"),
      g(ZRV_PARAM_COEREDIND, "3"),   g(2147, "5"),                 g(2132, "2"),
      g(2180, "2"),                  g(2159, "1"),                 g(2116, "-1"),
      g(2201, "1")};
  for (const bool soft_limit_set : {false, true}) {
    SCOPED_TRACE(soft_limit_set);
    if (soft_limit_set) ASSERT_EQ(param_set_dbl(env, 2158, 500.0), 0);
    script.calls.clear();
    ASSERT_EQ(solverset_tree_search_params(&run, env), 0);
    std::vector<std::string> want = common;
    if (!soft_limit_set) want.push_back(g(2158, "1024"));
    EXPECT_EQ(script.calls, want);
  }
}

// The run record over scripted remotes: made with the group and the
// checkpoint switch on every solver, released with the group closed and
// every remote problem freed, last solver first. An allocation failing at
// any point gives 1001 and leaves nothing behind.
TEST_F(Dispatch, RunRecordLifeAndMemoryFailures) {
  make(3, 1);
  int st = 0;
  Problem *lp = lp_create_named(env, &st, "p");
  ASSERT_NE(lp, nullptr);
  VmArray array{3, remotes.data(), nullptr};
  DistMipRun *made = nullptr;
  ASSERT_EQ(distmip_run_create(env, lp, &array, &made), 0);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"2116=-1", "2116=-1", "2116=-1", "group open 3"}));
  EXPECT_EQ(made->set.nsolvers, 3);
  EXPECT_EQ(made->inc.incumbent, 1e75);
  EXPECT_EQ(made->nodes, -1);
  static int handle;
  made->set.solvers[0].lp = reinterpret_cast<Problem *>(&handle);
  made->set.solvers[2].lp = reinterpret_cast<Problem *>(&handle);
  script.calls.clear();
  distmip_run_free(&made);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"group close", "freeprob", "freeprob"}));
  // The bound-driven transfer mode makes its selection lists as well.
  ASSERT_EQ(param_set_int(env, 2162, 1), 0);
  ASSERT_EQ(distmip_run_create(env, lp, &array, &made), 0);
  EXPECT_NE(made->selection.key_solvers, nullptr);
  distmip_run_free(&made);
  int failures = 0;
  for (int64_t k = 1; k < 200; ++k) {
    mem_fail_after(k);
    st = distmip_run_create(env, lp, &array, &made);
    const bool fired = mem_fail_after(0) == 0;
    if (st == 0) {
      distmip_run_free(&made);
      if (!fired) break;
      continue;
    }
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(made, nullptr);
  }
  EXPECT_GT(failures, 3);
  VmArray none{0, nullptr, nullptr};
  EXPECT_EQ(distmip_run_create(env, lp, &none, &made), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(made, nullptr);
  lp_free(env, &lp);
}

// Row buffers grow past their first capacities and turn into a row set of
// the problem's own layout, row for row.
TEST(RowBuffer, GrowsAndBecomesARowSet) {
  int st = 0;
  Environment *env = env_open(&st);
  ASSERT_NE(env, nullptr);
  RowBuffer b{};
  for (int r = 0; r < 300; ++r) {
    const int len = r % 3;  // rows of 0, 1 and 2 entries
    ASSERT_EQ(rowbuf_reserve(&b, len), 0);
    b.rhs[b.rows] = r;
    b.sense[b.rows] = "LGE"[r % 3];
    b.start[b.rows] = b.nonzeros;
    for (int k = 0; k < len; ++k) {
      b.ind[b.nonzeros] = (r + k) % 7;
      b.val[b.nonzeros] = r + 0.5 * k;
      ++b.nonzeros;
    }
    ++b.rows;
  }
  ASSERT_EQ(rowbuf_reserve(&b, 0), 0);
  b.start[b.rows] = b.nonzeros;
  EXPECT_EQ(b.nonzeros, 300);
  ExtraRowSet *set = nullptr;
  ASSERT_EQ(distmip_rowset_from_buffer(env, &b, EXTRAROWS_LAZY_LETTER, 7, &set), 0);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 300);
  for (int r = 0; r < 300; ++r) {
    EXPECT_EQ(set->rhs[r], r);
    EXPECT_EQ(set->sense[r], "LGE"[r % 3]);
    ASSERT_EQ(set->row_starts[r + 1] - set->row_starts[r], r % 3) << r;
    for (int k = 0; k < r % 3; ++k) {
      EXPECT_EQ(set->col_index[set->row_starts[r] + k], (r + k) % 7);
      EXPECT_EQ(set->values[set->row_starts[r] + k], r + 0.5 * k);
    }
  }
  extrarows_destroy(&set);
  rowbuf_free(&b);
  RowBuffer empty{};
  EXPECT_EQ(distmip_rowset_from_buffer(env, &empty, EXTRAROWS_LAZY_LETTER, 7, &set), 0);
  EXPECT_EQ(set, nullptr);
  env_close(&env);
}
