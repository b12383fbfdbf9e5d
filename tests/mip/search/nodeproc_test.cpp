// Node processing: the worker's six node slots, the pseudo-cost observation
// of a node's own branching, the choice of the next node, and whole
// searches driven through node processing alone on models with known
// optima.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/branch/child_records.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/data/column_classes.h"
#include "mip/run/control_record.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/mip_driver.h"
#include "mip/search/nodes/node_holder.h"
#include "mip/search/nodes/open_node_pool.h"
#include "mip/search/tree/node_processing.h"
#include "mip/run/worker_context.h"
#include "../heur/heur_test_support.h"
#include "mip/heur/heuristic_services.h"
#include "test_data.h"
#include "tree_fixture.h"

namespace {

BbNode *held_node(double bound, char packed = 'T') {
  BbNode *n = node_create();
  n->bound = n->objective = bound;
  n->packed = packed;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Holder.

class HolderTest : public TreeTest {
 protected:
  NodeHolder h{};
  void SetUp() override {
    TreeTest::SetUp();
    holder_reset(&h);
  }
  void TearDown() override {
    holder_free_all(env, &h, solve, 6);
    TreeTest::TearDown();
  }
};

TEST_F(HolderTest, SlotsKeepTheirCountAndPairs) {
  BbNode *a = held_node(1), *b = held_node(2);
  holder_set_slot(&h, 0, a);
  holder_set_slot(&h, 4, b);
  holder_set_slot(&h, 4, b);  // the same node again: still one
  holder_set_slot(&h, 6, a);  // out of range: ignored
  EXPECT_EQ(holder_count(&h), 2);
  EXPECT_EQ(holder_get_current(&h), a);
  holder_set_current(&h, 4);
  EXPECT_EQ(holder_get_current(&h), b);
  holder_set_current(&h, 9);
  EXPECT_EQ(h.current, 4);
  EXPECT_EQ(holder_take_slot(&h, 4), b);
  EXPECT_EQ(holder_take_slot(&h, 4), nullptr);
  EXPECT_EQ(holder_count(&h), 1);
  holder_set_slot(&h, 0, nullptr);
  EXPECT_EQ(holder_count(&h), 0);
  mip_node_free(env, &a);
  mip_node_free(env, &b);
  const int32_t pairs[][2] = {{0, 3}, {1, 2}, {4, 5}};
  for (auto p : pairs) {
    EXPECT_EQ(holder_get_sibling(p[0]), p[1]);
    EXPECT_EQ(holder_get_sibling(p[1]), p[0]);
  }
  EXPECT_EQ(holder_get_sibling(-1), -1);
  EXPECT_EQ(holder_get_sibling(6), -1);
}

// Nodes at or above the cutoff go, counted done; every node goes when the
// cutoff is at or below the lower limit of the best bound.
TEST_F(HolderTest, PruneByCutoff) {
  const double bounds[] = {1.0, 5.0, 4.999, 7.0};
  for (int s = 0; s < 4; ++s) {
    holder_set_slot(&h, s, held_node(bounds[s]));
    runrec_node_added(env, solve->run_record, h.slots[s], 1);
  }
  const int64_t open = runrec_open_nodes(env, solve->run_record);
  EXPECT_EQ(holder_prune_by_cutoff(env, &h, solve, 5.0), 2);
  EXPECT_EQ(holder_count(&h), 2);
  EXPECT_NE(h.slots[0], nullptr);
  EXPECT_EQ(h.slots[1], nullptr);
  EXPECT_NE(h.slots[2], nullptr);
  EXPECT_EQ(h.slots[3], nullptr);
  EXPECT_EQ(runrec_open_nodes(env, solve->run_record), open - 2);
  solve->bound_floor = 0.5;
  EXPECT_EQ(holder_prune_by_cutoff(env, &h, solve, 0.5), 2);
  EXPECT_EQ(holder_count(&h), 0);
  EXPECT_EQ(runrec_open_nodes(env, solve->run_record), open - 4);
}

// ---------------------------------------------------------------------------
// Observation of a node's own branching.

TEST(NodeObservation, DistancesAndDegradations) {
  struct Case {
    const char *what;
    char dir;
    double value, shift, distance;
    int32_t state;
    double creation, reached, cutoff;
    int32_t expect;  // 1 an observation
    double degradation, dist;
  };
  const double pen_up = (1e-4 * 0.7 + 0.1) * 20.0;
  const Case cases[] = {
      {"up from 2.3", 'U', 2.3, -2, -1, 4, 10, 12, 1e75, 1, 2.0, 0.7},
      {"down from 2.3", 'D', 2.3, -2, -1, 4, 10, 11, 1e75, 1, 1.0, -0.3},
      {"integral node", 'D', 2.3, -2, -1, 0, 10, 10, 1e75, 1, 0.0, -0.3},
      {"lower-case letters never teach", 'd', 2.3, -2, -1, 4, 10, 12, 1e75, 0, 0, 0},
      {"no branching letter", 'N', 2.3, -2, -1, 4, 10, 12, 1e75, 0, 0, 0},
      {"unresolved node", 'U', 2.3, -2, -1, 3, 10, 12, 1e75, 0, 0, 0},
      {"stored distance", 'U', 2.3, -2, 0.5, 4, 10, 12, 1e75, 1, 2.0, 0.5},
      {"stored distance down", 'D', 2.3, -2, 0.5, 4, 10, 12, 1e75, 1, 2.0, -0.5},
      {"shift added", 'U', 2.3, 0.2, -1, 4, 10, 12, 1e75, 1, 2.0, 0.9},
      {"shift down", 'D', 2.3, 0.2, -1, 4, 10, 12, 1e75, 1, 2.0, -0.5},
      {"infeasible without cutoff: penalty", 'U', 2.3, -2, -1, 1, 10, 99, 1e75, 1, pen_up, 0.7},
      {"infeasible with cutoff: no gain", 'U', 2.3, -2, -1, 1, 10, 99, 50, 1, 0.0, 0.7},
      {"cut off: raised to the cutoff", 'U', 2.3, -2, -1, 2, 10, 10, 20, 1, 10.0 + 1e-10 + 2e-9, 0.7},
      {"set side L", 'L', 0.4, -2, -1, 4, 10, 13, 1e75, 1, 3.0, -0.4},
      {"set side R too small", 'R', 1e-12, -2, -1, 4, 10, 13, 1e75, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BbNode *n = node_create();
    n->branch_dir = c.dir;
    n->branch_col = 3;
    n->branch_set = c.dir == 'L' || c.dir == 'R' ? 1 : -1;
    n->branch_value = c.value;
    n->branch_shift = c.shift;
    if (c.distance >= 0) n->branch_distance = c.distance;
    NodeObservation o{};
    ASSERT_EQ(branch_observation(n, c.state, c.creation, c.reached, c.cutoff, nullptr, &o), c.expect);
    if (c.expect) {
      EXPECT_NEAR(o.degradation, c.degradation, 1e-9);
      EXPECT_NEAR(o.distance, c.dist, 1e-12);
      EXPECT_EQ(o.estimated, c.state == 1 && c.cutoff >= 1e75 ? 1 : 0);
    }
    mip_node_free(nullptr, &n);
  }
}

// A node made the ordinary way carries no distance override: its 'U'
// distance comes from the value, never 1e-10.
TEST(NodeObservation, FreshNodeHasNoDistanceOverride) {
  BbNode *n = node_create();
  n->branch_dir = 'U';
  n->branch_col = 0;
  n->branch_value = 0.5;
  NodeObservation o{};
  ASSERT_EQ(branch_observation(n, 4, 1.0, 2.0, 1e75, nullptr, &o), 1);
  EXPECT_NEAR(o.distance, 0.5, 1e-12);
  mip_node_free(nullptr, &n);
}

// ---------------------------------------------------------------------------
// Choice of the next node.

namespace {

NodeChooseInput base_input() {
  NodeChooseInput in{};
  in.best_bound = 10;
  in.node_bound = 11;
  in.backtrack_tol = 0.9999;
  in.prune_obj = 1e75;
  in.incumbent_obj = 1e75;
  in.tree_rule = 1;
  in.var_sel = 1;
  in.root_infeas = 5;
  in.root_bound = 10;
  in.ncols = 100;
  in.prune_incumbent = 1;
  in.stored_cutoff = 1e75;
  in.pool_gap_cutoff = 1e75;
  return in;
}

}  // namespace

TEST(NodeChoose, CandidateTable) {
  struct Case {
    const char *what;
    int32_t current;
    bool s1, s3, s4;
    int32_t children, rule, fixed;
    int64_t nodes, backtracks, dive;
    double tol;
    int32_t expect;
  };
  const Case cases[] = {
      {"depth first dives into the first child", 0, true, false, false, 1, 0, 0, 5, 1, 1, 0.9999,
       NODE_NEXT_FIRST_CHILD},
      {"from the kept sibling its own child is slot 4", 3, true, false, true, 1, 0, 0, 5, 1, 1, 0.9999,
       NODE_NEXT_SLOT4},
      {"a fixed direction dives too", 0, true, false, false, 1, 1, 1, 5, 1, 1, 0.9999, NODE_NEXT_FIRST_CHILD},
      {"nothing held: the tree", 0, false, false, false, 0, 1, 0, 5, 1, 1, 0.9999, NODE_NEXT_TREE},
      {"no incumbent: dive while backtracks are few", 0, true, false, false, 1, 1, 0, 5, 1, 1, 0.9999,
       NODE_NEXT_FIRST_CHILD},
      {"dive veto under best bound", 0, true, false, false, 1, 1, 0, 10000, 3, 1, 0.9999, NODE_NEXT_TREE},
      {"dive too long", 0, true, false, false, 1, 0, 0, 5, 1, 1001, 0.9999, NODE_NEXT_TREE},
      {"depth first takes the kept sibling", 0, false, true, false, 0, 0, 0, 5, 1, 1, 0.9999,
       NODE_NEXT_SIBLING_ALONE},
      {"from slot 3 without own children: slot 1", 3, true, false, false, 0, 1, 0, 5, 1, 1, 0.9999,
       NODE_NEXT_FIRST_CHILD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NodeHolder h;
    holder_reset(&h);
    std::vector<BbNode *> made;
    auto put = [&](int32_t slot, double bound) {
      made.push_back(held_node(bound));
      holder_set_slot(&h, slot, made.back());
    };
    if (c.s1) put(c.current == 3 ? 1 : 1, 11);
    if (c.s3 && c.current == 0) put(3, 12);
    if (c.s4) put(4, 11);
    h.current = c.current;
    h.dive.nodes = c.nodes;
    h.dive.backtracks = c.backtracks;
    h.dive.dive_length = c.dive;
    NodeChooseInput in = base_input();
    in.children = c.children;
    in.tree_rule = c.rule;
    in.fixed_direction = c.fixed;
    in.backtrack_tol = c.tol;
    int32_t periodic = -1;
    EXPECT_EQ(node_choose_candidate(&in, &h, &periodic), c.expect);
    EXPECT_TRUE(periodic == 0 || periodic == 1);
    for (BbNode *n : made) mip_node_free(nullptr, &n);
  }
}

// Without pruning by the incumbent a node above the stored cutoff is no
// place to dive.
TEST(NodeChoose, StoredCutoffBelowTheNodeBoundEndsTheDive) {
  NodeHolder h;
  holder_reset(&h);
  BbNode *child = held_node(11);
  holder_set_slot(&h, 1, child);
  NodeChooseInput in = base_input();
  in.children = 1;
  in.tree_rule = 0;
  EXPECT_EQ(node_choose_candidate(&in, &h, nullptr), NODE_NEXT_FIRST_CHILD);
  in.prune_incumbent = 0;
  in.stored_cutoff = 10.5;
  EXPECT_EQ(node_choose_candidate(&in, &h, nullptr), NODE_NEXT_TREE);
  mip_node_free(nullptr, &child);
}

class NodeChooseMoves : public HolderTest {
 protected:
  MipControl ctl{};
  MipWorker w{};
  void SetUp() override {
    HolderTest::SetUp();
    make_tree(0);
    ASSERT_EQ(tree_pool_thread_queues_init(env, solve->tree->pool, 1), 0);
    // A worker without a node LP: every node here is packed already.
    w.env = w.search_env = env;
    w.solve = solve;
    w.control = &ctl;
  }
  int64_t in_tree() {
    EXPECT_EQ(tree_flush_thread_queue(env, solve, 0), 0);
    return tree_open_node_count(solve->tree);
  }
};

// A node left in the current slot goes back to the tree with the node
// bound, counted done and added again; the kept sibling goes on.
TEST_F(NodeChooseMoves, UnfinishedNodeGoesBackAndTheSiblingGoesOn) {
  BbNode *a = held_node(3), *s = held_node(4);
  holder_set_slot(&h, 0, a);
  holder_set_slot(&h, 3, s);
  const int64_t open = runrec_open_nodes(env, solve->run_record);
  NodeChooseInput in = base_input();
  in.tree_rule = 0;
  in.node_bound = 3.5;
  int32_t choice = -1;
  ASSERT_EQ(node_choose_next(&w, &h, &in, &choice), 0);
  EXPECT_EQ(choice, NODE_NEXT_SIBLING_ALONE);
  EXPECT_EQ(holder_get_current(&h), s);
  EXPECT_EQ(holder_count(&h), 1);
  EXPECT_EQ(in_tree(), 1);
  EXPECT_DOUBLE_EQ(a->bound, 3.5);
  EXPECT_EQ(runrec_open_nodes(env, solve->run_record), open);
  EXPECT_EQ(h.dive.dive_length, 1);
}

// Without a candidate every held node goes to the tree; none is lost.
TEST_F(NodeChooseMoves, NoCandidateGivesEverythingBack) {
  for (int s : {1, 2, 3, 4}) holder_set_slot(&h, s, held_node(10 + s));
  h.slots[3]->infeas_count = 5;
  h.dive.dive_length = 7;
  NodeChooseInput in = base_input();
  in.tree_rule = 1;
  in.backtrack_tol = 0;  // no periodic backtrack, no dive
  in.prune_obj = in.incumbent_obj = 12;  // an incumbent close above the best bound
  int32_t choice = -1;
  ASSERT_EQ(node_choose_next(&w, &h, &in, &choice), 0);
  EXPECT_EQ(choice, NODE_NEXT_TREE);
  EXPECT_EQ(holder_count(&h), 0);
  EXPECT_EQ(in_tree(), 4);
  EXPECT_EQ(h.dive.dive_length, 1);
}

// The first child goes on: the sibling's nodes go back, the second child
// becomes the kept sibling.
TEST_F(NodeChooseMoves, FirstChildGoesOnSecondIsKept) {
  BbNode *c1 = held_node(5), *c2 = held_node(6), *old = held_node(7);
  holder_set_slot(&h, 1, c1);
  holder_set_slot(&h, 2, c2);
  holder_set_slot(&h, 3, old);
  NodeChooseInput in = base_input();
  in.tree_rule = 0;
  in.children = 1;
  int32_t choice = -1;
  ASSERT_EQ(node_choose_next(&w, &h, &in, &choice), 0);
  EXPECT_EQ(choice, NODE_NEXT_FIRST_CHILD);
  EXPECT_EQ(h.current, 0);
  EXPECT_EQ(h.slots[0], c1);
  EXPECT_EQ(h.slots[3], c2);
  EXPECT_EQ(holder_count(&h), 2);
  EXPECT_EQ(in_tree(), 1);
}

// ---------------------------------------------------------------------------
// Argument checks and the stop flag.

TEST_F(HolderTest, ProcessNodeRefusesMissingPartsAndHonoursTheStopFlag) {
  NodeBatchLimits lim{10, -1, -1, -1, -1};
  std::atomic<int32_t> stop{0};
  EXPECT_NE(mip_process_node(nullptr, &lim, &h), 0);
  MipWorker w;
  mip_worker_init(&w, nullptr, nullptr, nullptr, lp, solve, lp, nullptr, nullptr, 0, 0, 1);
  w.stop = &stop;
  EXPECT_EQ(mip_process_node(&w, &lim, &h), ZRVERR_NO_ENVIRONMENT);
  mip_worker_init(&w, env, env, lp, lp, nullptr, lp, nullptr, nullptr, 0, 0, 1);
  w.stop = &stop;
  EXPECT_NE(mip_process_node(&w, &lim, &h), 0);
  mip_worker_init(&w, env, env, lp, lp, solve, lp, lp->mip, lp->mip ? lp->mip->control : nullptr, -1, 0, 1);
  w.stop = &stop;
  EXPECT_NE(mip_process_node(&w, &lim, &h), 0);
  EXPECT_EQ(stop.load(), 0) << "bad arguments are no search event";
}

// ---------------------------------------------------------------------------
// Whole searches: the driver's tree phase is a single worker that hands
// its holder to node processing until the tree is empty.

namespace {

struct SerialSearch {
  int calls = 0;
  int64_t open_before = 0, open_after = 0;
  bool leftovers = false;
  int64_t left_in_tree = 0;  // open nodes the tree still held at the end
  bool counted = false;      // the run kept a run record
  NodeBatchLimits limits{10, -1, -1, -1, -1};  // of each call
};
SerialSearch *g_search = nullptr;

int serial_tree(Environment *env, Problem *orig, Problem *lp) {
  MipData *mip = lp->mip;
  MipSolveRecord *solve = mip->solve;
  MipControl *ctl = mip->control;
  Problem *node_lp = lp->node ? lp->node : lp;
  if (!solve->tree) {
    if (int st = tree_create(env, &solve->tree, 0, ctl->node_sel, ctl->var_sel, 0, 1e75, 1e75, ".")) return st;
  }
  if (int st = tree_pool_thread_queues_init(env, solve->tree->pool, 1)) return st;
  // What the search set-up provides: the pseudo-cost table and the column
  // classes node packing works with.
  if (!solve->pseudocosts)
    if (int st = branch_pseudocost_create(env, &solve->pseudocosts, lp)) return st;
  if (!mip->col_classes) {
    if (int st = mipdata_colclass_create(lp)) return st;
    if (int st = mip_colclass_fill(env, lp, mip->col_classes)) return st;
  }
  g_search->counted = solve->run_record != nullptr;
  g_search->open_before = runrec_open_nodes(env, solve->run_record);
  NodeHolder h;
  holder_reset(&h);
  holder_set_slot(&h, 0, solve->root_node);
  solve->root_node = nullptr;
  const NodeBatchLimits lim = g_search->limits;
  const int32_t n = lp->data->ncols + lp->data->nrows;
  std::vector<double> lb(n), ub(n);
  std::atomic<int32_t> stop{0};
  MipWorker w;
  mip_worker_init(&w, env, env, orig, lp, solve, node_lp, mip, ctl, 0, 0, 1);
  w.lb = lb.data();
  w.ub = ub.data();
  w.stop = &stop;
  int st = 0;
  do {
    ++g_search->calls;
    st = mip_process_node(&w, &lim, &h);
  } while (st == 0 && !stop.load() && (holder_get_current(&h) || !tree_is_empty(solve->tree)));
  g_search->leftovers = holder_count(&h) > 0 || !tree_is_empty(solve->tree);
  holder_free_all(env, &h, solve, 6);
  g_search->left_in_tree = tree_open_node_count(solve->tree);
  branch_worker_array_free(&w.branch_work, w.branch_work_count, nullptr);
  mip_worker_release(&w);
  g_search->open_after = runrec_open_nodes(env, solve->run_record);
  return st;
}

}  // namespace

class NodeSearch : public MipTest {
 protected:
  MipDriverHooks saved{};
  SerialSearch search;
  void SetUp() override {
    MipTest::SetUp();
    saved = *mip_driver_hooks();
    mip_driver_hooks()->tree_search = serial_tree;
    g_search = &search;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    // The searches must branch: cover, Gomory, lift-and-project, MIR and
    // flow-cover cuts close the hand-made models and p0033 at the root, and
    // so do the root heuristics' incumbents.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FRACCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LANDPCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FLOWCOVERS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_GUBCOVERS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
  }
  void TearDown() override {
    *mip_driver_hooks() = saved;
    g_search = nullptr;
    MipTest::TearDown();
  }
  void columns(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, std::string types) {
    ASSERT_EQ(ZRVnewcols(env, lp, int(obj.size()), obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
  }
  // Runs the search and checks its node accounting: every node counted
  // open was counted finished (the root was open) except those the tree
  // still holds. A search that must work through its whole tree holds none;
  // where the gap test may end it first (gap_allowed), 102 counts as 101
  // and the nodes left in the tree are accounted for.
  void solve_closed(int expect_status, bool gap_allowed = false) {
    search = SerialSearch{0, 0, 0, false, 0, false, search.limits};
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    if (gap_allowed && expect_status == 101 && (stat == 101 || stat == 102)) {
      EXPECT_EQ(search.open_after - search.open_before, search.left_in_tree - 1) << "no node lost or counted twice";
    } else {
      EXPECT_EQ(stat, expect_status);
      EXPECT_FALSE(search.leftovers);
      EXPECT_EQ(search.open_after - search.open_before, -1) << "every node finished exactly once";
    }
    // Without caps (tick budget -1) one call works through the whole tree.
    const NodeBatchLimits &l = search.limits;
    if (l.node_cap < 0 && l.tree_cap < 0 && l.tick_budget == -1 && l.backtrack_cap < 0) EXPECT_EQ(search.calls, 1);
    EXPECT_TRUE(search.counted);
  }
  // p0033 to its published optimum under every node and variable rule;
  // check runs after each search.
  void p0033_under_every_rule(const std::function<void()> &check) {
    for (int nodesel : {0, 1, 2, 3})
      for (int varsel : {-1, 1, 4}) {
        SCOPED_TRACE(testing::Message() << "nodesel " << nodesel << " varsel " << varsel);
        if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, nodesel), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, varsel), 0);
        solve_closed(101, true);
        EXPECT_NEAR(objective(), 3089.0, 1e-4 * 3089.0);
        check();
      }
  }
  // A new empty problem in place of the test's own.
  void fresh() {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
  }
  // Hand-solved knapsack: max 8a + 11b + 6c + 4d, 5a + 7b + 4c + 3d <= 14,
  // binaries. The root LP takes a and b whole and half of c (22); the best
  // packing is b, c, d (21).
  void knapsack() {
    columns({8, 11, 6, 4}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB");
    row({0, 1, 2, 3}, {5, 7, 4, 3}, 'L', 14);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }
  double objective() {
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
};

// The knapsack under every node-selection rule.
TEST_F(NodeSearch, KnapsackUnderEveryNodeRule) {
  for (int nodesel : {0, 1, 2, 3}) {
    SCOPED_TRACE(nodesel);
    fresh();
    knapsack();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, nodesel), 0);
    solve_closed(101);
    EXPECT_NEAR(objective(), 21.0, 1e-9);
    std::vector<double> x(4);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 3), 0);
    EXPECT_NEAR(5 * x[0] + 7 * x[1] + 4 * x[2] + 3 * x[3], 14.0, 1e-9);
    EXPECT_GT(ZRVgetnodecnt(env, lp), 0);
  }
}

// General integers: max y with -x + y <= 1, 3x + 2y <= 12, 2x + 3y <= 12.
// The LP peak is (2.4, 2.4); the integer optimum is y = 2. Each variable
// rule, with the node log on once.
TEST_F(NodeSearch, GeneralIntegersUnderEveryVariableRule) {
  // The tree finds the optimum: no root heuristic's incumbent closes it first.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  for (int varsel : {-1, 1, 2, 4}) {
    SCOPED_TRACE(varsel);
    fresh();
    columns({0, 1}, {0, 0}, {1e20, 1e20}, "II");
    row({0, 1}, {-1, 1}, 'L', 1);
    row({0, 1}, {3, 2}, 'L', 12);
    row({0, 1}, {2, 3}, 'L', 12);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, varsel), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, varsel == 1 ? 2 : 0), 0);
    solve_closed(101);
    EXPECT_NEAR(objective(), 2.0, 1e-9);
  }
}

// Without pruning by the incumbent (hidden 2112 and 2113 at 0) an integral
// node is branched on further; the optimum stays the same.
TEST_F(NodeSearch, IntegralNodesBranchedWithoutIncumbentPruning) {
  knapsack();
  ASSERT_EQ(ZRVsetintparam(env, 2112, 0), 0);
  solve_closed(101, true);
  EXPECT_NEAR(objective(), 21.0, 1e-9);
}

// 2x + 2y = 3 has LP solutions but no integer one: the search exhausts the
// tree and finds the model infeasible.
TEST_F(NodeSearch, IntegerInfeasibleModel) {
  columns({1, 1}, {0, 0}, {5, 5}, "II");
  row({0, 1}, {2, 2}, 'E', 3);
  solve_closed(103);
}

// Each batch limit ends calls, never the search: the holder carries its
// nodes from call to call and the optimum is the same.
TEST_F(NodeSearch, BatchLimitsEndCallsNotTheSearch) {
  const struct {
    const char *what;
    NodeBatchLimits limits;
  } cases[] = {
      {"one node per call", {10, 1, -1, -1, -1}},
      {"no tick budget left", {10, -1, -1, 0, -1}},
      {"tree cap 1", {10, -1, 1, -1, -1}},
      {"one backtrack per call", {10, -1, -1, -1, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    knapsack();
    // Node presolve would close this small tree in one dive; without it the
    // search backtracks, which the backtrack cap needs. So would the
    // objective's step of 1 once 21 is found: a continuous column with a
    // cost (0 at the optimum) takes the step away.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, -1), 0);
    double cost = -0.001, lb = 0, ub = 1;
    char type = 'C';
    ASSERT_EQ(ZRVnewcols(env, lp, 1, &cost, &lb, &ub, &type, nullptr), 0);
    search.limits = c.limits;
    solve_closed(101);
    EXPECT_NEAR(objective(), 21.0, 1e-9);
    EXPECT_GT(search.calls, 1);
  }
}

// A node limit stops the search with its status; the nodes still open are
// handed back, none claimed solved.
TEST_F(NodeSearch, NodeLimitStops) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 3), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == 105 || stat == 106) << stat;
  EXPECT_LE(ZRVgetnodecnt(env, lp), 3);
}

// Published optima (MIPLIB 3).
TEST_F(NodeSearch, P0033UnderNodeAndVariableRules) {
  p0033_under_every_rule([] {});
}

// The same search twice: the same nodes, iterations and answer.
TEST_F(NodeSearch, RepeatedSearchIsIdentical) {
  int nodes[2] = {-1, -1}, iterations[2] = {-1, -1};
  for (int run = 0; run < 2; ++run) {
    if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
    solve_closed(101, true);
    nodes[run] = ZRVgetnodecnt(env, lp);
    iterations[run] = ZRVgetmipitcnt(env, lp);
  }
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_EQ(iterations[0], iterations[1]);
}

TEST_F(NodeSearch, Stein27AndFlugpl) {
  if (!load("stein27")) GTEST_SKIP() << test_data_missing(miplib3_file("stein27"));
  solve_closed(101, true);
  EXPECT_NEAR(objective(), 18.0, 1e-6);
  if (!load("flugpl")) GTEST_SKIP() << test_data_missing(miplib3_file("flugpl"));
  solve_closed(101, true);
  EXPECT_NEAR(objective(), 1201500.0, 1e-4 * 1201500.0);
}

// A heuristic that only packs the running node and has the node LP put back
// must change nothing: the tree reaches the same optimum, and the node LP
// holds the same bounds and rows as before.
namespace {

struct PackRestoreProbe {
  int64_t calls = 0, at_nodes = 0, mismatches = 0, failures = 0;
};
PackRestoreProbe g_probe;

int pack_and_restore(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *) {
  *found = 0;
  ++g_probe.calls;
  if (!ctx->node || !ctx->search || !ctx->search->pack_node) return heur_restore_node_lp(ctx, 0, 0);
  ++g_probe.at_nodes;
  Problem *lp = ctx->lp;
  const int32_t n = lp->data->ncols, m = lp->data->nrows;
  std::vector<double> lb(n), ub(n), lb2(n), ub2(n);
  query_get_lb(ctx->env, lp, lb.data(), 0, n - 1);
  query_get_ub(ctx->env, lp, ub.data(), 0, n - 1);
  const int32_t changes = ctx->mip->control->node_changes ? ctx->mip->control->node_changes->count : 0;
  if (int st = ctx->search->pack_node(ctx->env, lp, ctx->mip, lp->data->ctype, ctx->node)) {
    ++g_probe.failures;
    return heur_restore_node_lp(ctx, 0, st);
  }
  const int st = heur_restore_node_lp(ctx, 0, 0);
  if (st) ++g_probe.failures;
  query_get_lb(ctx->env, lp, lb2.data(), 0, n - 1);
  query_get_ub(ctx->env, lp, ub2.data(), 0, n - 1);
  const int32_t changes2 = ctx->mip->control->node_changes ? ctx->mip->control->node_changes->count : 0;
  if (lb != lb2 || ub != ub2 || lp->data->nrows != m || changes != changes2 || ctx->node->packed == 'T')
    ++g_probe.mismatches;
  return st;
}

}  // namespace

TEST_F(NodeSearch, P0033WithPackAndRestoreAtEveryNode) {
  InstalledMethods installed("pack and restore", pack_and_restore);
  for (int32_t id = 0; id < MIP_HEUR_METHOD_COUNT; ++id)
    if (id != 3) heur_method_table.entry[id] = nullptr;
  // The heuristics run (the fixture leaves them out), the pack-and-restore
  // method alone among the methods.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, 0), 0);
  g_probe = {};
  p0033_under_every_rule([] {
    EXPECT_GT(g_probe.at_nodes, 0);
    EXPECT_EQ(g_probe.mismatches, 0);
    EXPECT_EQ(g_probe.failures, 0);
    g_probe = {};
  });
}
