// The zero-objective clone: any first solution from a short search on a
// clone of the whole problem without objective, offered through the node
// LP (tree) or at its own objective (direct); the restart check of a later
// run without incumbent runs it once and counts it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heur_test_support.h"
#include "mip/heur/zero_objective_clone.h"
#include "mip/incumbent/incumbent.h"
#include "mip/heur/heuristic_services.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/worker_context.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/tree_worker.h"
#include "runtime/core.h"
#include "runtime/mt/locks.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

class ZeroClone : public HeurNodeTest {
 protected:
  BbNode *node = nullptr;

  void TearDown() override {
    mip_node_free(env, &node);
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    HeurNodeTest::TearDown();
  }
  // min sum c x + y over binaries x with 3 x0 + 5 x1 + 7 x2 + 9 x3 + 11 x4 +
  // 13 x5 = 20 and y >= 2 - x0 - x5, y in [0, 4]: the LP optimum is
  // fractional, and the continuous y is left for the node LP to settle.
  void knapsack_model(bool integer_infeasible = false) {
    std::vector<double> obj = {4, 5, 3, 6, 2, 7, 1}, lo(7, 0.0), up = {1, 1, 1, 1, 1, 1, 4};
    std::vector<char> types = {'B', 'B', 'B', 'B', 'B', 'B', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 7, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    // Even coefficients cannot sum to 21: no integer point, LP feasible.
    if (integer_infeasible)
      add_row({{0, 4}, {1, 6}, {2, 8}, {3, 10}, {4, 12}, {5, 14}}, 'E', 21);
    else
      add_row({{0, 3}, {1, 5}, {2, 7}, {3, 9}, {4, 11}, {5, 13}}, 'E', 20);
    add_row({{6, 1}, {0, 1}, {5, 1}}, 'G', 2);
  }
  // The records, the root LP solved over the root bounds and packed into a
  // node the context names (with_node), as the search has it.
  void records(bool with_node = true) {
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    solve_root(with_node ? &node : nullptr);
  }
  double expect_incumbent_feasible() { return expect_incumbent_holds(env, rec, data); }
  struct Parent {
    int64_t nodelim;
    int fpheur, threads, startalg;
    int32_t children;
    bool operator==(const Parent &) const = default;
  };
  Parent parent() {
    Parent p{};
    EXPECT_EQ(ZRVgetlongparam(env, ZRV_PARAM_NODELIM, &p.nodelim), 0);
    EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_FPHEUR, &p.fpheur), 0);
    EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_THREADS, &p.threads), 0);
    EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_STARTALG, &p.startalg), 0);
    p.children = env->child_count;
    return p;
  }
};

// Through the node LP: the point's integer part is fixed and the LP settles
// y; the incumbent carries tag 1, the node comes back, and the parent keeps
// its settings and has no child left.
TEST_F(ZeroClone, ThroughTheNodeLpFindsAPointAndRestoresTheNode) {
  knapsack_model();
  records();
  ASSERT_FALSE(HasFatalFailure());
  const LpState before = lp_state(env, node_lp);
  const Parent user = parent();
  int32_t found = -1;
  double obj = 0;
  ASSERT_EQ(heur_zero_objective_clone(&ctx, ZERO_OBJECTIVE_TREE, 0, &found, &obj), 0) << errors;
  ASSERT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(obj, expect_incumbent_feasible());
  EXPECT_EQ(incumbent_get_tag(rec->incumbent), 1);
  EXPECT_EQ(ctl->heur_nesting, 0);
  EXPECT_TRUE(parent() == user);
  expect_same(lp_state(env, node_lp), before, "after the clone", false);
}

// Direct: the point enters at its true objective, and only below the
// cutoff.
TEST_F(ZeroClone, DirectOffersTheTrueObjectiveBelowTheCutoffOnly) {
  knapsack_model();
  records(false);
  ASSERT_FALSE(HasFatalFailure());
  int32_t found = -1;
  double obj = 0;
  ASSERT_EQ(heur_zero_objective_clone(&ctx, ZERO_OBJECTIVE_START, 1, &found, &obj), 0) << errors;
  ASSERT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(obj, expect_incumbent_feasible());
  EXPECT_EQ(incumbent_get_tag(rec->incumbent), 1);

  // Every point of the model costs at least 2 (a binary pair 7 + 13 or
  // 9 + 11 at least, y >= 0): a cutoff of 1 takes none.
  mipdata_solve_state_free(env, lp);
  records(false);
  ASSERT_FALSE(HasFatalFailure());
  incumbent_apply_user_cutoff(env, rec->incumbent, 1.0);
  ASSERT_EQ(heur_zero_objective_clone(&ctx, ZERO_OBJECTIVE_START, 1, &found, &obj), 0) << errors;
  EXPECT_EQ(found, 0);
  EXPECT_EQ(obj, 1e75);
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
}

// A problem without integer point: the child ends infeasible, which the
// clone takes quietly; the node comes back.
TEST_F(ZeroClone, NoIntegerPointEndsQuietly) {
  knapsack_model(true);
  records();
  ASSERT_FALSE(HasFatalFailure());
  const LpState before = lp_state(env, node_lp);
  int32_t found = -1;
  double obj = 0;
  for (int32_t direct : {0, 1}) {
    EXPECT_EQ(heur_zero_objective_clone(&ctx, ZERO_OBJECTIVE_TREE, direct, &found, &obj), 0) << errors;
    EXPECT_EQ(found, 0);
    EXPECT_EQ(obj, 1e75);
  }
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
  expect_same(lp_state(env, node_lp), before, "after the clone", false);
}

// Only a lack of memory comes back; at every failure the nesting, the
// parent and the node are as before, and what was found holds.
TEST_F(ZeroClone, OnlyLackOfMemoryComesBack) {
  knapsack_model();
  records();
  ASSERT_FALSE(HasFatalFailure());
  const LpState before = lp_state(env, node_lp);
  const Parent user = parent();
  for (int64_t k = 1; k < 5000; ++k) {
    mem_fail_after(k);
    int32_t found = -1;
    double obj = 0;
    const int st = heur_zero_objective_clone(&ctx, ZERO_OBJECTIVE_TREE, 0, &found, &obj);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << k << ": " << st;
    EXPECT_EQ(ctl->heur_nesting, 0) << k;
    EXPECT_TRUE(parent() == user) << k;
    if (found) expect_incumbent_feasible();
    // The node as the next batch finds it: installed again from its pack.
    ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0) << k;
    expect_same(lp_state(env, node_lp), before, "after allocation failure " + std::to_string(k), false);
    ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node), 0);
    if (!fired) break;
    // Start each round without incumbent.
    if (incumbent_exists(rec->incumbent)) {
      mip_node_free(env, &node);
      mipdata_solve_state_free(env, lp);
      records();
      ASSERT_FALSE(HasFatalFailure());
    }
  }
}

// What keeps the tree search from asking: quadratic constraints, sets,
// lazy constraints, an incumbent callback.
TEST_F(ZeroClone, ProblemsItDoesNotAnswer) {
  knapsack_model();
  records(false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(heur_zero_objective_clone_applies(env, lp, ctl), 1);
  MipControl with_callback = *ctl;
  with_callback.incumbent_cb = [](ZRVENVptr, void *, int, void *, double, double *, int *, int *) { return 0; };
  EXPECT_EQ(heur_zero_objective_clone_applies(env, lp, &with_callback), 0);

  double rhs = 1;
  char sense = 'L';
  int beg = 0, ind[2] = {0, 1};
  double val[2] = {1, 1};
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
  EXPECT_EQ(heur_zero_objective_clone_applies(env, lp, ctl), 0);
  ASSERT_EQ(ZRVfreelazyconstraints(env, lp), 0);
  EXPECT_EQ(heur_zero_objective_clone_applies(env, lp, ctl), 1);

  char type = '1';
  int members[2] = {2, 3};
  double weights[2] = {1, 2};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
  EXPECT_EQ(heur_zero_objective_clone_applies(env, lp, ctl), 0);
}

// Worker 0's restart check in a later run without incumbent: the clone runs
// once (counted), with the lock released around it, and its incumbent is
// in the shared record when the check goes on; the first run never asks.
// With four workers the incumbent keeps a record per thread: worker 0's
// find is published into the shared one before the check reads it.
TEST_F(ZeroClone, RestartCheckOfALaterRunRunsItOnce) {
  for (int32_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    knapsack_model();
    records();
    ASSERT_FALSE(HasFatalFailure());
    if (workers > 1) ASSERT_EQ(incumbent_resize_threads(rec->incumbent, workers, nullptr), 0);
    MipWorker worker{};
    mip_worker_init(&worker, env, env, lp, lp, rec, node_lp, lp->mip, ctl, 0, 0, 1);
    TreeWorker w{};
    w.env = env;
    w.mip_lp = lp;
    w.shared = w.own_solve = rec;
    w.own_env = env;
    w.own_lp = node_lp;
    w.own_mip = lp->mip;
    w.own_control = ctl;
    w.count = workers;
    const LpState before = lp_state(env, node_lp);

    struct Case {
      const char *name;
      int32_t run;
      int32_t expect_runs;
      bool expect_incumbent;
    } cases[] = {
        {"first run", 0, 0, false},
        {"later run", 1, 1, true},
        {"later run again", 1, 1, true},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      rec->run_number = c.run;
      rec->checkpoint_nodes = 10;
      rec->counters.nodes_done = 10;
      ASSERT_EQ(lock_rw_write(env, &rec->lock), 0);
      const int r = mip_tree_restart_check(env, &w, 1, &worker, node);
      lock_rw_unlock(&rec->lock);
      EXPECT_TRUE(r == 0 || r == 201) << r;
      EXPECT_EQ(rec->zero_clone_runs, c.expect_runs);
      EXPECT_EQ(incumbent_exists(rec->incumbent) != 0, c.expect_incumbent);
      if (c.expect_incumbent) expect_incumbent_feasible();
      // The node was packed by the clone: the next batch installs it.
      EXPECT_EQ(node->packed, 'T');
    }
    ASSERT_EQ(heur_restore_node_lp(&ctx, 0, 0), 0);
    expect_same(lp_state(env, node_lp), before, "the node installed again", false);
    mip_worker_release(&worker);
    mip_node_free(env, &node);
    mipdata_solve_state_free(env, lp);
  }
}

}  // namespace
