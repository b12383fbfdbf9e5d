// Node transfer and load balancing over a view of the solvers: the quota,
// the test for taking work back, the cycle's stock and the dealing of the
// collected nodes. The remote trees are lists of node bounds the actions
// take nodes from.
#include "distmip/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

DistNode *node(double bound, int markers = 0) {
  DistNode *n = nullptr;
  EXPECT_EQ(dist_node_create(0, 0, 0, &n), 0);
  n->bound = bound;
  n->markers = markers;
  return n;
}

std::vector<double> bounds_of(const NodeHeap &h) {
  std::vector<double> out;
  for (int64_t k = 0; k < h.count; ++k) out.push_back(h.items[k]->bound);
  std::sort(out.begin(), out.end());
  return out;
}

struct Solvers {
  std::vector<TransferSolver> rec;
  std::vector<NodeHeap> heaps;
  std::vector<TransferSolver *> ptr;
  std::vector<std::vector<double>> remote;  // each solver's remote open nodes, best first
  NodeHeap master{};
  TransferView view{};
  std::vector<std::string> calls;

  explicit Solvers(int n, int32_t mode = TRANSFER_QUOTA, int32_t rule = TAKE_BACK_OPEN_NODES)
      : rec(size_t(n)), heaps(size_t(n)), remote(size_t(n)) {
    for (int i = 0; i < n; ++i) {
      rec[size_t(i)] = TransferSolver{.node = nullptr,
                                      .heap = &heaps[size_t(i)],
                                      .subtree_bound = -kDistNoBound,
                                      .slice_finished = 0,
                                      .open_left = 0,
                                      .heap_at_dispatch = 0,
                                      .pending_ticks = 0,
                                      .nodes_done = 0,
                                      .progress_nodes = 0,
                                      .iterations_done = 0,
                                      .progress_iterations = 0};
      heaps[size_t(i)] = NodeHeap{};
    }
    for (auto &r : rec) ptr.push_back(&r);
    view = TransferView{.nsolvers = n,
                        .solvers = ptr.data(),
                        .master = &master,
                        .settings = {.rule = rule, .mode = mode, .per_grab = 16, .target_cap = INT64_MAX, .gap = 0.05},
                        .cutoff = kDistNoBound,
                        .actions = {.context = this, .grab = &grab, .take_back = &take_back}};
  }
  ~Solvers() {
    for (auto &r : rec) node_release(&r.node);
    for (auto &h : heaps) node_heap_free(&h);
    node_heap_free(&master);
  }
  void busy(int i, double node_bound, double subtree, std::vector<double> open) {
    rec[size_t(i)].node = node(node_bound);
    rec[size_t(i)].subtree_bound = subtree;
    rec[size_t(i)].open_left = int64_t(open.size());
    remote[size_t(i)] = open;
  }
  void queue(NodeHeap *h, std::initializer_list<double> bs) {
    for (double b : bs) {
      DistNode *n = node(b);
      ASSERT_EQ(node_heap_push(h, &n), 0);
    }
  }
  void settle() {  // as after a dispatch: every heap count recorded
    for (auto &r : rec) r.heap_at_dispatch = r.heap->count;
  }

  static int grab(void *c, int32_t i, int64_t n, int64_t *got, double *last) {
    Solvers *s = static_cast<Solvers *>(c);
    s->calls.push_back("grab " + std::to_string(i) + " " + std::to_string(n));
    auto &open = s->remote[size_t(i)];
    int64_t k = 0;
    for (; k < n && !open.empty(); ++k) {
      DistNode *nd = node(open.front());
      open.erase(open.begin());
      if (last) *last = nd->bound;
      EXPECT_EQ(node_heap_push(s->rec[size_t(i)].heap, &nd), 0);
    }
    s->rec[size_t(i)].open_left = int64_t(open.size());
    if (got) *got = k;
    return 0;
  }
  static int take_back(void *c, int32_t i, int32_t rule) {
    Solvers *s = static_cast<Solvers *>(c);
    s->calls.push_back("take " + std::to_string(i) + " " + std::to_string(rule));
    TransferSolver &r = s->rec[size_t(i)];
    if (rule == TAKE_BACK_OPEN_NODES) return grab(c, i, r.open_left, nullptr, nullptr);
    s->remote[size_t(i)].clear();
    return transfer_take_node_back(&r, s->view.master);
  }
  int cycle() {
    TransferStock stock{};
    transfer_take_stock(&view, &stock);
    return transfer_balance(&view, &stock);
  }
};

TEST(Transfer, Quota) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {{0, 11},    {9, 11},    {10, 12},    {999, 110},
                                                          {1000, 39}, {9050, 200}, {100000, 210}};
  for (auto [processed, quota] : cases) EXPECT_EQ(transfer_quota(processed), quota) << processed;
}

TEST(Transfer, WhenWorkIsTakenBack) {
  struct Case {
    const char *what;
    int32_t rule;
    int markers;
    double node_bound, subtree, best;
    int take;
  };
  const std::vector<Case> cases = {
      {"a poor subtree", TAKE_BACK_OPEN_NODES, 0, 1.0, 100.0, 10.0, 1},
      {"within the gap", TAKE_BACK_NODE, 0, 1.0, 10.4, 10.0, 0},
      {"the node bound counts when larger", TAKE_BACK_NODE, 0, 100.0, -kDistNoBound, 10.0, 1},
      {"rule -1 never", TAKE_BACK_NEVER, 0, 1.0, 100.0, 10.0, 0},
      {"rule 2 spares the winner's root", TAKE_BACK_NODE_SPARE_ROOT, 1, 1.0, 100.0, 10.0, 0},
      {"rule 2 takes another node", TAKE_BACK_NODE_SPARE_ROOT, 0, 1.0, 100.0, 10.0, 1},
      {"nothing queued", TAKE_BACK_NODE, 0, 1.0, 100.0, kDistNoBound, 0},
      {"no bound yet", TAKE_BACK_NODE, 0, -kDistNoBound, -kDistNoBound, 10.0, 0},
      {"an infinite bound", TAKE_BACK_NODE, 0, 1.0, 1e20, 10.0, 0},
      {"a subtree far better than every queued node", TAKE_BACK_OPEN_NODES, 0, 1.0, 2.0, 10.0, 1},
      {"a subtree a little better", TAKE_BACK_NODE, 0, 1.0, 9.6, 10.0, 0},
  };
  for (const Case &c : cases) {
    DistNode *n = node(c.node_bound, c.markers);
    TransferSettings s{.rule = c.rule, .mode = TRANSFER_QUOTA, .per_grab = 16, .target_cap = INT64_MAX, .gap = 0.05};
    EXPECT_EQ(transfer_should_take_back(&s, n, c.subtree, c.best), c.take) << c.what;
    node_release(&n);
  }
}

// The stock: counts, and the cycle's ticks as the largest pending amount
// (the solvers work side by side), every solver's pending ticks cleared.
TEST(Transfer, StockTakesTheLongestSolver) {
  Solvers s(3);
  s.busy(0, 1.0, 2.0, {3.0, 4.0});
  s.busy(1, 1.0, 2.0, {});
  s.rec[1].slice_finished = 1;  // its subtree is done: no remote part
  s.queue(&s.heaps[2], {7.0});
  s.queue(&s.master, {6.0, 9.0});
  s.rec[0].pending_ticks = 500, s.rec[1].pending_ticks = 800, s.rec[2].pending_ticks = 300;
  s.rec[0].nodes_done = 10, s.rec[0].progress_nodes = 5, s.rec[1].progress_nodes = 1;
  TransferStock stock{};
  transfer_take_stock(&s.view, &stock);
  EXPECT_EQ(stock.cycle_ticks, 800);
  for (auto &r : s.rec) EXPECT_EQ(r.pending_ticks, 0);
  EXPECT_EQ(stock.best_queued, 6.0);
  EXPECT_EQ(stock.queued, 3);
  EXPECT_EQ(stock.counts.processed, 16);
  EXPECT_EQ(stock.counts.left, 2 + 2 + 0 + 1);
  EXPECT_EQ(stock.counts.records, 2 + 1 + 1 + 1);
  EXPECT_EQ(stock.counts.largest, 2);
  EXPECT_EQ(stock.counts.active, 3);
  EXPECT_TRUE(stock.changed) << "solver 2 has no node";
}

// Every solver still on its node, every heap as dispatched: no node changes
// solver and no work is taken back, in either mode. The quota mode still
// tops up each busy solver's own heap from its remote tree.
TEST(Transfer, QuietCycleMovesNothing) {
  for (int32_t mode : {TRANSFER_QUOTA, TRANSFER_BOUND_DRIVEN}) {
    SCOPED_TRACE(mode);
    Solvers s(2, mode);
    s.busy(0, 1.0, 4.9, {6.0, 7.0});  // both within the gap of the queued 5
    s.busy(1, 1.0, 5.1, {6.5});
    s.queue(&s.heaps[0], {5.0});
    s.settle();
    ASSERT_EQ(s.cycle(), 0);
    if (mode == TRANSFER_QUOTA) {
      EXPECT_EQ(s.calls, (std::vector<std::string>{"grab 0 11", "grab 1 11"}));
      EXPECT_EQ(bounds_of(s.heaps[0]), (std::vector<double>{5.0, 6.0, 7.0}));
      EXPECT_EQ(bounds_of(s.heaps[1]), (std::vector<double>{6.5}));
    } else {
      EXPECT_TRUE(s.calls.empty());
      EXPECT_EQ(bounds_of(s.heaps[0]), (std::vector<double>{5.0}));
      EXPECT_EQ(s.heaps[1].count, 0);
    }
    EXPECT_EQ(s.master.count, 0);
  }
}

// Idle solvers get one node each, in index order, before any solver gets a
// second; the rest go round the busy list, the idle ones at its end.
TEST(Transfer, IdleSolversFirst) {
  for (int32_t mode : {TRANSFER_QUOTA, TRANSFER_BOUND_DRIVEN}) {
    SCOPED_TRACE(mode);
    Solvers s(3, mode);
    s.busy(1, 1.0, 1.95, {});  // within the gap of the best queued node
    s.view.settings.per_grab = 1;  // the bound-driven mode wants no more than it has
    s.queue(&s.master, {2.0, 3.0, 4.0, 5.0, 6.0});
    s.settle();
    ASSERT_EQ(s.cycle(), 0);
    EXPECT_EQ(bounds_of(s.heaps[0]), (std::vector<double>{2.0, 5.0}));
    EXPECT_EQ(bounds_of(s.heaps[2]), (std::vector<double>{3.0, 6.0}));
    EXPECT_EQ(bounds_of(s.heaps[1]), (std::vector<double>{4.0}));
    EXPECT_EQ(s.master.count, 0);
  }
}

// The quota mode grabs from the busy solvers once a cycle has changed and
// deals the best nodes over all heaps; what is beyond the cutoff is dropped.
TEST(Transfer, QuotaGrabsAndDeals) {
  Solvers s(2);
  s.busy(0, 1.0, 1.0, {1.5, 2.5, 8.0});
  s.view.cutoff = 5.0;
  s.settle();
  ASSERT_EQ(s.cycle(), 0);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"grab 0 11"}));
  // Solver 1 was idle: the best grabbed node; solver 0 the next, 8 is cut off.
  EXPECT_EQ(bounds_of(s.heaps[1]), (std::vector<double>{1.5}));
  EXPECT_EQ(bounds_of(s.heaps[0]), (std::vector<double>{2.5}));
  EXPECT_EQ(s.master.count, 0);
}

// The bound-driven mode grabs from the solvers with the best subtrees
// first, as many as it wants, and deals every queued node.
TEST(Transfer, BoundDrivenGrabsBestSubtreesFirst) {
  Solvers s(3, TRANSFER_BOUND_DRIVEN);
  s.view.settings.per_grab = 4;  // target 12 open nodes
  s.busy(0, 1.0, 5.0, std::vector<double>(20, 6.0));
  s.busy(1, 1.0, 3.0, std::vector<double>(20, 4.0));
  s.settle();
  ASSERT_EQ(s.cycle(), 0);
  // Wanted 12, at least 10 per grab: solver 1 (key 3) first; its new key 4
  // is below solver 0's 5, so it gives the remaining 2 as well.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"grab 1 10", "grab 1 2"}));
  // Twelve nodes dealt: the idle solver 2 first, then round the busy list.
  EXPECT_EQ(s.heaps[0].count, 4);
  EXPECT_EQ(s.heaps[1].count, 4);
  EXPECT_EQ(s.heaps[2].count, 4);
}

// A node taken back keeps the best bound known for its subtree; the solver's
// progress goes into its totals.
TEST(Transfer, TakingANodeBack) {
  Solvers s(1);
  s.busy(0, 1.0, 7.0, {8.0});
  s.rec[0].slice_finished = 1;
  s.rec[0].nodes_done = 3, s.rec[0].progress_nodes = 4;
  s.rec[0].iterations_done = 30, s.rec[0].progress_iterations = 40;
  ASSERT_EQ(transfer_take_node_back(&s.rec[0], &s.master), 0);
  EXPECT_EQ(s.rec[0].node, nullptr);
  EXPECT_EQ(bounds_of(s.master), (std::vector<double>{7.0}));
  EXPECT_EQ(s.rec[0].subtree_bound, -kDistNoBound);
  EXPECT_EQ(s.rec[0].slice_finished, 0);
  EXPECT_EQ(s.rec[0].nodes_done, 7);
  EXPECT_EQ(s.rec[0].iterations_done, 70);
  EXPECT_EQ(s.rec[0].progress_nodes, 0);
  EXPECT_EQ(s.rec[0].progress_iterations, 0);
}

// Modes times rules: a solver on a poor subtree next to a queued good node.
TEST(Transfer, TakingBackByModeAndRule) {
  struct Case {
    int32_t mode, rule;
    std::vector<std::string> calls;
    int64_t nodes;  // held anywhere afterwards
  };
  // Solver 0 (bound 100 against a queued 10) is poor; solver 1 is not, and
  // its remote tree is empty. Rules 1 and 2 abandon solver 0's remote tree
  // with its node, the bound-driven mode always so.
  const std::vector<Case> cases = {
      {TRANSFER_QUOTA, TAKE_BACK_NEVER, {"grab 0 11", "grab 1 11"}, 5},
      {TRANSFER_QUOTA, TAKE_BACK_OPEN_NODES, {"take 0 0", "grab 0 2", "grab 1 11"}, 5},
      {TRANSFER_QUOTA, TAKE_BACK_NODE, {"take 0 1", "grab 1 11"}, 3},
      {TRANSFER_QUOTA, TAKE_BACK_NODE_SPARE_ROOT, {"take 0 2", "grab 1 11"}, 3},
      {TRANSFER_BOUND_DRIVEN, TAKE_BACK_NEVER, {"grab 0 10", "grab 0 10"}, 5},
      {TRANSFER_BOUND_DRIVEN, TAKE_BACK_OPEN_NODES, {"take 0 1"}, 3},
      {TRANSFER_BOUND_DRIVEN, TAKE_BACK_NODE, {"take 0 1"}, 3},
      {TRANSFER_BOUND_DRIVEN, TAKE_BACK_NODE_SPARE_ROOT, {"take 0 1"}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.rule));
    Solvers s(2, c.mode, c.rule);
    s.busy(0, 1.0, 100.0, {101.0, 102.0});
    s.busy(1, 1.0, 9.8, {});
    s.queue(&s.heaps[1], {10.0});
    ASSERT_EQ(s.cycle(), 0);
    EXPECT_EQ(s.calls, c.calls);
    int64_t total = s.master.count;
    for (auto &h : s.heaps) total += h.count;
    for (auto &r : s.rec) total += r.node ? 1 : 0;
    EXPECT_EQ(total, c.nodes);
  }
}

}  // namespace
