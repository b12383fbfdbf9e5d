// The cycle loop of the distributed tree search over scripted solvers: the
// master keeps its open nodes as records and deals them, never solving one
// itself; the cutoff reaches the solvers through the group before any slice
// starts, once per change; a tree with nothing left ends the search with the
// status undecided.
#include "distmip/treesearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "distmip/scripted_root.h"

namespace {

// Every slice ends at once with its node's subtree done.
int ended_at_once(void *, int *state) { return *state = 0, 0; }

struct TreeSearch : scripted::Run {
  volatile int terminate = 0;
  int token = 0;
  // n solvers on a problem of 3 columns, objective sense objsen, a cutoff
  // (the problem's own sense); nodes records better than the cutoff wait on
  // the master's heap (bounds in minimisation form).
  void make_search(int n, double objsen, double cutoff, int nodes) {
    make(n, 3);
    tables.remote[DIST_SLOT_ASYNC_TEST] = scripted::Tables::s(ended_at_once);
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
