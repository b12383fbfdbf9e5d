// The tree worker's entry: missing records are refused with a status, and a
// worker that passes its start barrier after the search was ended (another
// worker could not be started) leaves at once, its start node untouched.
#include <gtest/gtest.h>

#include <atomic>

#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/tree_worker.h"
#include "mip/run/solve_record.h"
#include "runtime/mt/thread.h"
#include "tree_fixture.h"

namespace {

class TreeWorkerEntry : public TreeTest {};

TEST_F(TreeWorkerEntry, MissingRecordsAreRefused) {
  EXPECT_EQ(mip_tree_worker(env, nullptr), ZRVERR_NULL_POINTER);
  std::atomic<int32_t> done{0};
  TreeWorker w{};
  w.done = &done;
  w.count = 1;
  EXPECT_EQ(mip_tree_worker(env, &w), ZRVERR_NULL_POINTER);
  EXPECT_EQ(w.status, ZRVERR_NULL_POINTER);
}

TEST_F(TreeWorkerEntry, SearchEndedBeforeTheStartLeavesTheNodeHeld) {
  make_tree(1);
  ThreadMonitor monitor;
  ASSERT_EQ(thr_monitor_init(&monitor), 0);
  std::atomic<int32_t> done{1}, running{1};
  BbNode *root = node(3.0, 0);
  TreeWorker w{};
  w.shared = w.own_solve = solve;
  w.done = w.start_check = &done;
  w.stop = &w.private_stop;
  w.count = 1;
  w.node = root;
  w.start_monitor = &monitor;
  w.running = &running;
  EXPECT_EQ(mip_tree_worker(env, &w), 0);
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(w.node, root);
  EXPECT_TRUE(tree_is_empty(solve->tree));
  thr_monitor_destroy(&monitor);
  root->seq = -1;
  mip_node_free(env, &root);
}

}  // namespace
