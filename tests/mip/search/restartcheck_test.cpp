// Worker 0's restart check: when the search restarts (201), goes on, or
// moves its checkpoint.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/tree/tree_worker.h"
#include "runtime/params.h"
#include "tree_fixture.h"

namespace {

struct RestartCase {
  const char *name;
  int64_t checkpoint;   // K
  int64_t mark;         // the run records' node mark R (0 none)
  int64_t nodes;        // N
  int holds;            // the worker still has nodes
  int64_t found;        // node count at which the incumbent was found (-1 none)
  int32_t workers;
  int64_t rins;         // the control's RINS interval
  double first_root, latest_root, node_bound;  // run-record bounds (1e75: none recorded)
  int expect;
  int64_t expect_checkpoint;
  uint32_t expect_flags;
};

class RestartCheckTest : public TreeTest {};

TEST_F(RestartCheckTest, Rules) {
  const RestartCase cases[] = {
      {"no checkpoint", 0, 10, 500, 1, -1, 1, 0, 1e75, 1e75, 1e75, 0, 0, 0},
      // The node mark asks for a restart 50 nodes after it, checkpoint or not.
      {"mark + 50", 1000, 100, 150, 1, -1, 1, 0, 1e75, 1e75, 1e75, 201, 1000, 0},
      {"mark + 49", 1000, 100, 149, 1, -1, 1, 0, 1e75, 1e75, 1e75, 0, 1000, 0},
      // Nothing held and an empty tree: the checkpoint moves one node on.
      {"nothing left", 500, 0, 500, 0, -1, 1, 0, 1e75, 1e75, 1e75, 0, 501, 0},
      // An incumbent of the last 109 nodes postpones the checkpoint to 110
      // nodes after it (node counts per worker).
      {"recent incumbent", 500, 0, 500, 1, 450, 1, 0, 1e75, 1e75, 1e75, 0, 560, 0},
      {"recent incumbent, two workers", 500, 0, 500, 1, 900, 2, 0, 1e75, 1e75, 1e75, 0, 560, 0},
      // 110 nodes ago is not recent; with RINS at every node nothing is
      // postponed either; either way the first run then restarts.
      {"incumbent 110 nodes ago", 500, 0, 500, 1, 390, 1, 0, 1e75, 1e75, 1e75, 201, 500, 0},
      {"RINS every node", 500, 0, 500, 1, 450, 1, 1, 1e75, 1e75, 1e75, 201, 500, 0},
      // First run with an incumbent: a node bound stuck at the first root
      // bound sets strategy bits 1, 4, 8 and looks again 3 nodes on; stuck
      // at the latest root bound, 2 nodes on; moved away from both: 201.
      {"stuck at first root bound", 500, 0, 500, 1, 100, 1, 0, 10.0, 12.0, 10.0, 0, 503, 13},
      {"stuck at latest root bound", 500, 0, 500, 1, 100, 1, 0, 10.0, 12.0, 12.0, 0, 502, 13},
      {"bound moved", 500, 0, 500, 1, 100, 1, 0, 10.0, 12.0, 15.0, 201, 500, 0},
  };
  for (const RestartCase &c : cases) {
    SCOPED_TRACE(c.name);
    make_tree(1);
    solve->checkpoint_nodes = c.checkpoint;
    solve->counters.nodes_done = c.nodes;
    solve->strategy_flags[0] = solve->strategy_flags[1] = 0;
    RunRecord *runs = solve->run_record;
    mip_runstats_reset(env, runs);
    runrec_set_mark(env, runs, c.mark);
    if (c.first_root < 1e75) {
      runrec_root_round(env, runs, 1, 0, c.first_root);
      runrec_root_round(env, runs, 2, 0, c.latest_root);
    }
    if (c.node_bound < 1e75) runrec_node_processed(env, runs, 3, 1, 1, 0, c.node_bound);
    if (c.found >= 0) {
      ASSERT_EQ(incumbent_state_create_for(env, 4, 1, 0.0, 0.0, &solve->incumbent), 0);
      int32_t accepted = 0;
      ASSERT_EQ(incumbent_update_simple(solve->incumbent, env, 0, 0, c.found, c.found, 20.0, 0, 0, &accepted), 0);
      ASSERT_EQ(accepted, 1);
    }
    MipControl control{};
    control.rins_freq = c.rins;
    TreeWorker w{};
    w.shared = solve;
    w.own_solve = solve;
    w.own_control = &control;
    w.count = c.workers;

    EXPECT_EQ(mip_tree_restart_check(env, &w, c.holds), c.expect);
    EXPECT_EQ(solve->checkpoint_nodes, c.expect_checkpoint);
    EXPECT_EQ(solve->strategy_flags[0], c.expect_flags);
    EXPECT_EQ(solve->strategy_flags[1], c.expect_flags);
    if (solve->incumbent) incumbent_state_free(&solve->incumbent, nullptr);
    tree_teardown(env, solve);
  }
}

// The first run's growth below the stored reference moves the checkpoint
// by the checkpoint interval (restart_checkpoint). A switched-off interval
// (negative, as remote and sub-MIP searches run) leaves no checkpoint:
// N + interval would not pass the node count, and every batch would stop
// at it before its first node while the check moved it there again.
TEST_F(RestartCheckTest, SwitchedOffIntervalLeavesNoCheckpoint) {
  for (auto [interval, expect] : std::vector<std::pair<int64_t, int64_t>>{{100, 600}, {-1, -1}}) {
    SCOPED_TRACE(interval);
    make_tree(1);
    ASSERT_EQ(ZRVsetlongparam(env, kParamRestartCheckpoint.number, interval), 0);
    solve->checkpoint_nodes = 500;
    solve->counters.nodes_done = 500;
    solve->strategy_flags[0] = solve->strategy_flags[1] = 0;
    solve->stored_reference = 2e75;  // above the growth average of no recorded nodes
    mip_runstats_reset(env, solve->run_record);
    MipControl control{};
    TreeWorker w{};
    w.shared = solve;
    w.own_solve = solve;
    w.own_control = &control;
    w.count = 1;
    EXPECT_EQ(mip_tree_restart_check(env, &w, 1), 0);
    EXPECT_EQ(solve->checkpoint_nodes, expect);
    tree_teardown(env, solve);
  }
}

}  // namespace
