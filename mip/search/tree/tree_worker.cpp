// The tree worker loop: start barrier, cycles, idle protocol, restart check
// and the hand-back at the end.
//
// Deterministic mode (a turn ring): every worker passes the same turns in
// every cycle and at the end, whatever its status: steps that a pending
// status skips still take their turn. The done flag is only ever set inside
// a turn (or, by worker 0's restart check, between two turns every worker
// still passes), or by all workers alike in the last turn of a cycle, so every
// worker leaves the loop after the same cycle.
#include "mip/search/tree/tree_worker.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/run/best_bound.h"
#include "mip/branch/child_records.h"
#include "mip/search/nodes/cut_row_ids.h"
#include "mip/search/tree/node_install.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/control_record.h"
#include "mip/prop/conflict_pool.h"
#include "mip/prop/node_presolve.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/search/tree/worker_cut_sync.h"
#include "mip/search/tree/deterministic_exchange.h"
#include "mip/search/nodes/node_holder.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/search/tree/node_processing.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/nodes/tree_owner_reads.h"
#include "mip/run/solve_record.h"
#include "mip/run/worker_context.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

constexpr int kRestart = 201;  // the restart check asked for a new root
constexpr double kInf = 1e75;

double now_seconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) + 1e-6 * double(tv.tv_usec);
}

int32_t int_param(Environment *env, int num) {
  int32_t v = 0;
  return param_get_int(env, num, &v) == 0 ? v : 0;
}

// The turns of a worker; nothing without a ring.
struct Turns {
  TurnRing *ring;
  int32_t slot;
  Environment *env;
  void wait() const {
    if (ring) lock_turn_wait(ring, slot, env);
  }
  void pass() const {
    if (ring) lock_turn_pass(ring, slot, env);
  }
  // One turn for f; f runs without a ring too.
  template <class F> void run(F &&f) const {
    wait();
    f();
    pass();
  }
};

struct Loop {
  Environment *env;  // the worker's own environment
  TreeWorker *w;
  MipSolveRecord *shared;
  MipSolveRecord *own;
  Turns turns;
  NodeHolder holder;
  NodeLogHandle log;
  CutSyncMarks marks;
  MipLpContext ctx;
  MipWorker worker;  // the worker's context, handed to node processing
  int status;
  double sync_seconds;
  uint64_t start_ticks;  // the worker's tick count when its loop began, or its root node ended
  uint64_t opening_budget;  // the serial opening's budget as set at the start (0: no opening)
  double opening_open;      // the serial opening's open weight at its last budget's end (1 at the start)
  bool root_pending;     // a serial opening whose root node is still to be processed
  // Deterministic mode: the nodes left before the node limit when this
  // worker's last share of them ended its batch without a node (its own
  // bound closed the gap), -1 otherwise, and the exchange's reset count
  // then. While both stay the same its share goes to the workers after it.
  int64_t stalled_left = -1;
  int64_t stalled_resets = 0;
  int64_t resets_at_claim = 0;  // the reset count the last claim read (in its turn)

  void merge(int st) { status = mip_merge_status(status, st); }
  bool copy() const { return own != shared; }
  // The worker's own tree when it has one (deterministic mode).
  BbTree *own_tree() const { return own->tree != shared->tree ? own->tree : nullptr; }
};

// Nodes the worker has apart from the shared tree: its own tree's and the
// held ones.
int64_t nodes_in_hand(const Loop &L) {
  const BbTree *t = L.own_tree();
  return (t ? tree_open_node_count(t) : 0) + holder_count(&L.holder);
}

bool prunes_with_incumbent(Environment *env, MipSolveRecord *solve) {
  return solve->incumbent && incumbent_get_prune_flag(solve->incumbent) && int_param(env, kParamKeepCutoffNodes.number) == 0;
}

void prune_held(Loop &L) {
  if (prunes_with_incumbent(L.env, L.own))
    holder_prune_by_cutoff(L.env, &L.holder, L.own, tree_cutoff(L.env, L.own));
}

// Best-bound exchange (deterministic mode): the smaller of the shared tree's
// best bound and the worker's local bound into the parent vector, in turn.
void bestbound_exchange(Loop &L) {
  if (!L.turns.ring) return;
  BbTree *tree = L.shared->tree;
  double shared_bound = kInf;
  if (tree && !lock_rw_read(L.env, &tree->lock)) {
    shared_bound = tree->best_bound;
    lock_rw_unlock(&tree->lock);
  }
  const double local = mip_local_bound(L.own, L.holder.slots, NODE_HOLDER_SLOTS);
  const double value = std::min(shared_bound, local);
  BestBoundVector *v = L.own->bestbound;
  if (v && v->parent) {
    L.merge(mipdata_bestbound_ring_exchange(v, L.turns.ring, L.w->index, L.env, value));
  } else {
    // Every worker passes this turn, with a vector to fold into or not.
    L.turns.run([] {});
  }
}

// Nodes left before the node limit or, once a solution exists, the
// polish-after node count (the counts at which the limit check stops).
int64_t nodes_left(Environment *env, Loop &L) {
  const MipControl *c = L.w->own_control;
  int64_t limit = c ? c->node_limit : INT64_MAX;
  const IncumbentState *inc = L.shared->incumbent;
  if (inc && incumbent_any_solution(inc)) limit = std::min<int64_t>(limit, kParamPolishafternode.get(env));
  const int64_t done = mip_limits_node_count(L.shared, c);
  return limit > done ? limit - done : 0;
}

// Units of the serial opening left (at least 1 while it runs).
uint64_t serial_ticks_left(const Loop &L) {
  const uint64_t spent = env_counter(L.env)->count - L.start_ticks;
  return spent < L.w->serial_ticks ? L.w->serial_ticks - spent : 0;
}

// Whether the serial opening, its budget spent, goes on for another budget:
// the weight of the tree it closed in the last budget (the drop of the open
// weight 2^-depth summed over the open nodes, tree_open_weight; 1 at the
// start) is at least the weight still open, so that one more budget at that
// pace closes the tree, and starting the threads would cost more than the
// tree they would get. A tree whose closing stalls (a deep subtree holding
// most of the work, which the weights hardly see) goes to the threads at the
// next budget's end. Nodes in node files leave the weight unknown: the
// threads take over.
bool opening_nearly_done(Loop &L) {
  BbTree *t = L.shared->tree;
  if (!t || lock_rw_read(L.env, &t->lock)) return false;
  const bool on_disk = tree_disk_count(t) > 0;
  double open = on_disk ? 0.0 : tree_open_weight(t, env_counter(L.env));
  lock_rw_unlock(&t->lock);
  if (on_disk) return false;
  for (const BbNode *node : L.holder.slots) open += tree_node_weight(node);
  const double closed = L.opening_open - open;
  L.opening_open = open;
  return closed > 0.0 && open <= closed;
}

void batch_limits(Loop &L, NodeBatchLimits *lim) {
  *lim = NodeBatchLimits{10, -1, -1, -1, -1};
  DetNodeExchange *x = L.w->exchange;
  if (L.w->serial_ticks > 0) {
    // The serial opening's batch is the one-thread batch that ends with the
    // opening's budget, counted from the end of the root node: the root's cut
    // loop and heuristics say nothing of how large the tree is.
    if (L.root_pending) {
      lim->node_cap = 1;
      return;
    }
    lim->tick_budget = int64_t(std::min<uint64_t>(std::max<uint64_t>(serial_ticks_left(L), 1), INT64_MAX));
    return;
  }
  if (!x) return;
  const int64_t n = std::max(1, L.w->count);
  const int64_t N = solve_read(L.shared->counters.nodes_done);
  if (N <= 10 * n && x->open_total < x->empty_trees) {
    lim->fetch = 1;
    lim->tree_cap = 1;
  } else {
    const uint64_t g = N > 0 ? solve_read(L.shared->nodelp_ticks) / uint64_t(N) : 0;
    int64_t h = N < 100 ? N / 10 + 1 : N / 50 + 9;
    h = std::min<int64_t>(h, 200);
    lim->fetch = h + 10;
    uint64_t budget = g > UINT64_MAX / uint64_t(h) ? UINT64_MAX : uint64_t(h) * g;
    if (N > 10 * n && budget < uint64_t(INT64_MAX)) budget += 1000000;
    lim->tick_budget = int64_t(budget);
  }
  const MipControl *c = L.w->own_control;
  if ((c && c->polish_heuristic_freq == 1) || (L.shared->strategy_flags[0] & 7u)) {
    lim->fetch = 1;
    lim->node_cap = 1;
  }
}

// The nodes left before the node limit are shared out in turn, in worker
// order, among the workers that hold nodes after the exchange: each takes
// its part of what the workers before it left, rounded up, within the cap
// its batch already has. The parts add up to no more than the nodes left,
// so the workers' batches together never pass the limit, and while nodes
// are left every worker with work gets at least one. A worker whose last
// share ended its batch at once, with the count left unchanged since, takes
// none: its nodes wait for the others' to move the search's bound, which
// a share it cannot use would hold back for ever. A cycle in which no
// worker claims any of the nodes left makes every worker forget its stall.
// Returns the nodes left (-1 outside deterministic mode). Deterministic mode
// only; the caller holds the turn.
int64_t claim_nodes(Loop &L, NodeBatchLimits *lim) {
  DetNodeExchange *x = L.w->exchange;
  if (!x || L.w->serial_ticks > 0) return -1;
  const int32_t index = L.w->index;
  const int64_t left = nodes_left(L.env, L);
  if (index == 0) x->nodes_unclaimed = left;
  const int64_t rest = x->nodes_unclaimed;
  const int64_t sharers = std::max(1, x->workers - index);
  L.resets_at_claim = x->claim_resets;
  const bool stalled = L.stalled_left == left && L.stalled_resets == L.resets_at_claim;
  int64_t part = !L.status && !stalled && nodes_in_hand(L) > 0 ? rest / sharers + (rest % sharers ? 1 : 0) : 0;
  if (lim->node_cap >= 0) part = std::min(part, lim->node_cap);
  x->nodes_unclaimed = rest - part;
  lim->node_cap = part;
  if (index == x->workers - 1 && left > 0 && x->nodes_unclaimed == left) ++x->claim_resets;
  return left;
}

// The open nodes the shared tree stores (pool and node files), under its
// read lock. The per-thread queues are left out: each belongs to the worker
// that fills it, which flushes it under the lock.
int64_t shared_tree_count(Loop &L) {
  BbTree *t = L.shared->tree;
  if (!t || lock_rw_read(L.env, &t->lock)) return 0;
  const int64_t n = tree_open_count(t) + tree_disk_count(t);
  lock_rw_unlock(&t->lock);
  return n;
}

// The node log's counts (deterministic mode: three turns).
void nodelog_bookkeeping(Loop &L) {
  NodeLog *log = L.log.log;
  if (!lock_rw_read(L.env, &L.own->lock)) {
    mip_nodelog_set_totals(L.env, &L.log, shared_tree_count(L), solve_read(L.shared->counters.lp_iterations));
    lock_rw_unlock(&L.own->lock);
  }
  L.turns.pass();
  L.turns.wait();
  if (!lock_rw_read(L.env, &L.own->lock)) {
    int64_t base = 0;
    if (log && !lock_rw_read(L.env, &log->lock)) {
      base = log->open_nodes;
      lock_rw_unlock(&log->lock);
    }
    mip_nodelog_thread_nodes(L.env, &L.log, base, nodes_in_hand(L));
    lock_rw_unlock(&L.own->lock);
  }
  L.turns.pass();
  L.turns.run([] {});
}

// The shared open-node count becomes the shared tree's count (under the
// record's lock, then the tree's: the order node processing uses too).
void shared_open_from_tree(Loop &L) {
  if (lock_rw_write(L.env, &L.shared->lock)) return;
  solve_write(L.shared->counters.nodes_open, shared_tree_count(L));
  lock_rw_unlock(&L.shared->lock);
}

void shared_open_add(Loop &L, int64_t nodes) {
  if (lock_rw_write(L.env, &L.shared->lock)) return;
  solve_add(L.shared->counters.nodes_open, nodes);
  lock_rw_unlock(&L.shared->lock);
}

// Worker 0's share of the cut report: the cuts added per family since the
// last report go to the node log's pending summary.
void report_cuts(Loop &L) {
  CutPoolSet *set = L.shared->cut_pools;
  if (!set) return;
  // Other workers' merges raise the counters under the shared pool's lock.
  CutPool *pool = set->shared;
  if (pool && lock_rw_read(L.env, &pool->lock)) return;
  int32_t counts[CUT_TYPE_COUNT];
  std::memcpy(counts, set->type_counts, sizeof counts);
  if (pool) lock_rw_unlock(&pool->lock);
  int32_t added[CUT_TYPE_COUNT];
  bool any = false;
  for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) {
    added[t] = counts[t] - L.shared->cut_type_counts[t];
    if (added[t] > 0) any = true;
  }
  if (any && L.log.log) mip_nodelog_add_cuts(&L.log, added);
  std::memcpy(L.shared->cut_type_counts, counts, sizeof L.shared->cut_type_counts);
}

void cycle(Loop &L) {
  TreeWorker *w = L.w;
  Environment *env = L.env;
  DetNodeExchange *x = w->exchange;

  // Synchronise the copy and drop held nodes the cutoff prunes.
  if (L.copy()) L.merge(mipdata_sync_worker_copy(env, w->mip_lp, L.shared, L.own, L.own->tree, 1));
  prune_held(L);

  // Open-node totals of the exchange and the run records in three turns.
  // The totals are read only after the last of them (batch limits), and the
  // run records never read them: both share the first turn, one round of
  // the ring less per cycle.
  RunRecord *shared_runs = L.shared->run_record, *own_runs = L.own->run_record;
  const bool runs = shared_runs && own_runs && shared_runs != own_runs;
  L.turns.run([&] {
    if (x) {
      const BbTree *t = L.own_tree();
      const int64_t o = t ? tree_open_node_count(t) : 0;
      if (w->index == 0) {
        x->open_total = 0;
        x->empty_trees = 0;
      }
      x->open_total += o;
      if (o == 0) x->empty_trees += 1;
    }
    if (runs) runrec_fold_averages(shared_runs, own_runs);
  });
  L.turns.run([&] {
    if (runs) runrec_merge(shared_runs, own_runs);
  });
  L.turns.run([&] {
    if (runs) runrec_sync_copy(shared_runs, own_runs);
  });

  bestbound_exchange(L);

  NodeBatchLimits lim;
  batch_limits(L, &lim);
  double bytes = 0.0;
  if (x) L.merge(tree_det_exchange_nodes(env, x, L.own, lim.fetch, w->index, &bytes));

  // Cut pools in turn; in deterministic mode the worker's LP takes the cuts
  // handed to it.
  L.turns.run([&] {
    if (!L.status && L.copy()) L.merge(mip_sync_cut_pools(env, L.shared, L.own, &L.marks));
  });
  if (L.turns.ring && !L.status && L.own->cut_pools && w->own_lp) {
    L.merge(cutpool_set_add_rows_to_lp(env, w->own_lp, L.own->cut_pools, w->thread_slot));
    cut_row_ids_note_merge(w->own_control);
  }
  if (L.copy() && L.own->cut_pools)
    std::memcpy(L.own->cut_type_counts, L.own->cut_pools->type_counts, sizeof L.own->cut_type_counts);

  // Limits (deterministic mode; otherwise node processing checks them before
  // every node) and the node log, in three turns.
  L.turns.wait();
  if (L.turns.ring && !L.status) {
    // The clock is read at every cycle's check: the termination check reads
    // it only once the worker's ticks pass a mark set by its work rate, and
    // a cycle without node work (every worker waiting for nodes, or nodes
    // that do not reach the workers) charges next to nothing, so the time
    // limit would wait for work that may never come.
    limit_read_clock_next_check(env);
    const int st = mip_check_limits(env, w->mip_lp, L.shared, w->own_control, &L.ctx, 0, bytes);
    if (st > 0) L.merge(st);
    // The informational callbacks once per cycle (only the first worker's
    // environment keeps them); an abort ends the search at the merge.
    if (!L.status && mip_limit_hooks.tree_progress &&
        mip_limit_hooks.tree_progress(env, w->mip_lp, L.shared, &L.ctx, 0, 1) != 0)
      L.merge(ZRV_MIP_ABORTED_NO_SOLUTION);
  }
  const int64_t left = claim_nodes(L, &lim);
  nodelog_bookkeeping(L);

  // A batch processes at least one node before it looks at its caps: a
  // worker whose part of the node limit is empty leaves this cycle out.
  if (!L.status && !tree_worker_is_done(w->done) && lim.node_cap != 0) {
    const int64_t processed = L.holder.dive.nodes;
    int st = mip_process_node(&L.worker, &lim, &L.holder);
    if (st == NODEPROC_CHECKPOINT) st = 0;
    L.merge(st);
    L.stalled_left = left >= 0 && lim.node_cap > 0 && !st && L.holder.dive.nodes == processed ? left : -1;
    L.stalled_resets = L.resets_at_claim;
    // A batch that processed no node charged next to nothing: the next
    // check reads the clock (as the cycles of several workers do), so that
    // the time limit holds even when no work reaches the worker.
    if (!L.turns.ring && L.holder.dive.nodes == processed) limit_read_clock_next_check(env);
  }
  if (L.root_pending) {
    L.root_pending = false;
    L.start_ticks = env_counter(env)->count;
  }
  // The serial opening ends with its budget, unless the tree looks nearly
  // done; the open nodes stay for the search that goes on with every thread.
  if (w->serial_ticks > 0 && !L.status && !tree_worker_is_done(w->done) && serial_ticks_left(L) == 0 &&
      (holder_count(&L.holder) > 0 || shared_tree_count(L) > 0)) {
    if (opening_nearly_done(L)) {
      w->serial_ticks += L.opening_budget;
    } else {
      w->serial_ended = true;
      tree_worker_set_done(w->done);
    }
  }
  const double t0 = now_seconds();

  // Merge phase.
  L.turns.run([] {});
  // Queued lines print on the search's environment, as node processing
  // prints them: a clone's channels lead to its clone log.
  if (L.log.log) L.merge(mip_nodelog_thread_done(w->env ? w->env : env, &L.log, w->own_lp, w->own_control));
  if (L.copy()) mipdata_sync_worker_counts(env, L.shared, L.own, L.own->tree);
  shared_open_from_tree(L);
  L.turns.run([&] {
    if (L.status || w->stop->load(std::memory_order_acquire)) tree_worker_set_done(w->done);
  });
  L.sync_seconds += now_seconds() - t0;
  L.turns.run([&] {
    if (L.copy()) L.merge(mipdata_sync_worker_merge(env, w->mip_lp, L.shared, L.own, 1));
    shared_open_add(L, nodes_in_hand(L));
  });
  L.turns.run([&] {
    if (L.copy()) L.merge(mip_sync_cut_pools(env, L.shared, L.own, &L.marks));
  });
  L.turns.run([&] {
    if (w->index == 0) report_cuts(L);
  });
  // Worker 0's restart check lies between two turns every worker passes:
  // the one above and the first of the idle protocol, which follows at once
  // (an empty turn between them would order nothing more). Without a shared
  // tree the idle protocol takes no turn, so the empty turn stays.
  if (w->index == 0) {
    if (!L.status && !lock_rw_write(env, &L.shared->lock)) {
      const int r = mip_tree_restart_check(env, w, nodes_in_hand(L) > 0, &L.worker, holder_get_current(&L.holder));
      lock_rw_unlock(&L.shared->lock);
      if (r) {
        L.merge(r);
        tree_worker_set_done(w->done);
      }
    }
  }
  if (!L.shared->tree) L.turns.run([] {});

  const double t1 = now_seconds();
  tree_worker_idle_protocol(env, w, holder_count(&L.holder));
  L.sync_seconds += now_seconds() - t1;
}

// A node that no tree takes: counted done (kind 6) and freed.
void drop_node(Environment *env, MipSolveRecord *solve, BbNode **node) {
  mip_stats_node_done(env, solve->run_record, *node, 6);
  mip_node_free(env, node);
}

// The worker's tree and held nodes go back to the shared tree: packed nodes
// are inserted, unpacked ones (their sub-problem lives only in the worker's
// LP) are dropped. The caller holds the turn.
int hand_back(Loop &L) {
  int status = 0;
  BbTree *tree = L.shared->tree;
  if (!tree) {
    holder_free_all(L.env, &L.holder, L.own, 6);
    return 0;
  }
  if (int st = lock_rw_write(L.env, &tree->lock)) {
    holder_free_all(L.env, &L.holder, L.own, 6);
    return st;
  }
  status = tree_merge_worker_tree(L.env, L.shared, L.own);
  for (int32_t s = 0; s < NODE_HOLDER_SLOTS; ++s) {
    BbNode *node = holder_take_slot(&L.holder, s);
    if (!node) continue;
    if (node->packed != 'T') {
      drop_node(L.env, L.own, &node);
      continue;
    }
    if (int st = tree_insert_node(L.env, L.shared, &node, tree_node_key(L.env, L.shared, node))) {
      drop_node(L.env, L.own, &node);
      status = mip_merge_status(status, mip_map_nomem_status(st));
    }
  }
  const OpenNodePool *pool = tree->pool;
  if (pool && L.w->thread_slot < pool->queue_threads)
    status = mip_merge_status(status, tree_flush_thread_queue(L.env, L.shared, L.w->thread_slot));
  lock_rw_unlock(&tree->lock);
  return status;
}

// After the last cycle.
void end_of_loop(Loop &L) {
  TreeWorker *w = L.w;
  Environment *env = L.env;
  if (L.status) tree_worker_set_done(w->done);
  if (L.copy()) L.merge(mipdata_sync_worker_copy(env, w->mip_lp, L.shared, L.own, L.own->tree, 1));
  L.turns.run([&] {
    if (L.copy()) L.merge(mip_sync_cut_pools(env, L.shared, L.own, &L.marks));
  });
  if (L.turns.ring && L.own->cut_pools && w->own_lp && !L.status)
    L.merge(cutpool_set_add_rows_to_lp(env, w->own_lp, L.own->cut_pools, w->thread_slot));
  prune_held(L);
  bestbound_exchange(L);

  const int32_t returned_slot = L.holder.current;
  BbNode *returned = holder_take_slot(&L.holder, returned_slot);
  // A one-worker search stopped by a limit names the nodes it still holds,
  // and keeps its dive counters, for the search that goes on from the node
  // it hands back.
  if (returned && L.status && L.status != kRestart && w->count == 1 && !L.turns.ring && L.shared->tree)
    tree_keep_dive(L.shared->tree, &L.holder, returned_slot);
  if (L.turns.ring) {
    L.turns.run([&] { L.merge(hand_back(L)); });
  } else if (!lock_rw_write(env, &L.shared->lock)) {
    L.merge(hand_back(L));
    lock_rw_unlock(&L.shared->lock);
  } else {
    holder_free_all(env, &L.holder, L.own, 6);
  }
  RunRecord *shared_runs = L.shared->run_record, *own_runs = L.own->run_record;
  const bool runs = shared_runs && own_runs && shared_runs != own_runs;
  L.turns.run([&] {
    if (runs) runrec_fold_averages(shared_runs, own_runs);
  });
  L.turns.run([&] {
    if (runs) runrec_merge(shared_runs, own_runs);
    if (w->index == 0 && w->own_control && w->own_control->seq_next > L.shared->sequence)
      L.shared->sequence = w->own_control->seq_next;
  });

  branch_worker_array_free(&L.worker.branch_work, L.worker.branch_work_count, nullptr);
  L.worker.branch_work_count = 0;

  if (returned && returned->packed != 'T') {
    MipControl *c = w->own_control;
    int st = ZRVERR_NULL_POINTER;
    if (c && w->own_lp && w->mip_lp && w->mip_lp->data) {
      const SubproblemLists lists{c->node_changes, c->node_cuts, c->node_impls, c->node_changes2};
      st = mip_pack_node(env, w->own_lp, w->own_mip, w->mip_lp->data->ctype, returned, &lists, 0);
      if (!st) mip_node_keep_row_ids(env, L.own, w->own_lp, w->own_mip, &lists, returned);
    }
    if (st || returned->packed != 'T') drop_node(env, L.own, &returned);
  }
  w->node = returned;
}

}  // namespace

int mip_tree_worker(Environment *own_env, void *arg) {
  auto *w = static_cast<TreeWorker *>(arg);
  if (!w) return ZRVERR_NULL_POINTER;
  Environment *env = own_env ? own_env : w->own_env;
  w->status = 0;
  w->sync_seconds = 0.0;
  const bool holds_mutex = w->exchange && w->index == 0;
  if (holds_mutex) tree_det_exchange_hold(w->exchange);
  if (w->prepare) {
    if (const int st = w->prepare(w)) {
      w->status = st;
      if (w->done) tree_worker_set_done(w->done);
    }
  }

  // Start barrier: nobody runs before every worker has been started or given up.
  if (w->start_monitor && w->running) {
    ThreadMonitor *m = w->start_monitor;
    pthread_mutex_lock(&m->mutex);
    if (w->running->fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) pthread_cond_broadcast(&m->cond);
    while (w->running->load(std::memory_order_acquire) > 0) pthread_cond_wait(&m->cond, &m->mutex);
    pthread_mutex_unlock(&m->mutex);
  }
  // A search ended before this worker began (a worker could not be
  // started) leaves the start node where it is, for the search to hand back.
  const bool complete = w->shared && w->own_solve && w->stop && w->done;
  if (w->status || !complete || tree_worker_is_done(w->start_check ? w->start_check : w->done)) {
    if (!complete && !w->status) w->status = ZRVERR_NULL_POINTER;
    if (holds_mutex) tree_det_exchange_release(w->exchange);
    return w->status;
  }

  if (w->count > 1) mip_nodelog_rebase_worker_timer(env, w->own_control, w->run_ticks);

  Loop L{};
  L.env = env;
  L.w = w;
  L.shared = w->shared;
  L.own = w->own_solve;
  L.turns = Turns{w->ring, w->index, env};
  L.log = NodeLogHandle{L.shared->node_log, w->count > 1 ? w->index + 1 : 0};
  mip_cut_sync_marks_init(L.shared, &L.marks);
  Problem *mip_lp = w->mip_lp;
  Problem *node_lp = mip_lp && mip_lp->node ? mip_lp->node : w->own_lp;
  mipdata_lpctx_init(&L.ctx, mip_lp, mip_lp, L.shared, env, node_lp, mip_lp ? mip_lp->mip : nullptr,
                     mip_lp && mip_lp->data ? mip_lp->data->ctype : nullptr, nullptr, 0, 0);
  // The worker's context for node processing: its own environment, node
  // LP, MIP data, control record and bound arrays on its solve record.
  mip_worker_init(&L.worker, w->env, env, w->user_lp, w->mip_lp, L.own, w->own_lp, w->own_mip, w->own_control,
                  w->thread_slot, w->index, w->slot_count);
  L.worker.lb = w->lower;
  L.worker.ub = w->upper;
  L.worker.stop = w->stop;
  holder_reset(&L.holder);
  L.start_ticks = env_counter(env)->count;
  prop_node_cache_reset(w->own_control);
  L.opening_budget = w->serial_ticks;
  L.opening_open = 1.0;
  L.root_pending = w->serial_ticks > 0 && w->node && w->node->depth == 0;
  if (w->node) {
    // A one-worker search going on from the node a stopped one handed back
    // takes up that search's dive: the nodes it held, in their slots.
    int32_t slot = -1;
    if (w->index == 0 && w->count == 1 && w->node->depth > 0 && L.shared->tree)
      slot = tree_take_kept_dive(env, L.shared->tree, &L.holder);
    if (slot < 0) slot = 0;
    holder_set_slot(&L.holder, slot, w->node);
    holder_set_current(&L.holder, slot);
    w->node = nullptr;
  }
  // A dive kept for another start is not taken up by a later search.
  if (w->index == 0 && L.shared->tree) L.shared->tree->kept_dive.set = 0;

  while (!tree_worker_is_done(w->done)) cycle(L);
  end_of_loop(L);
  // Clauses the worker learned while the shared pool was busy go in now:
  // its control record may outlive the search (the teardown hands one to
  // the problem), and a later search may learn on another problem.
  if (w->own_control && w->own_control->conflicts && L.own->conflicts)
    L.merge(conflict_pool_flush_backlog(env, L.own->conflicts, w->own_control->conflicts, 1));
  // What the worker's heuristics drew and counted goes back to its record,
  // unless the worker ended on an error.
  // An opportunistic worker's record is the search's own, which other
  // workers write as they end: under its write lock.
  if (!err_is_error_code(L.status)) {
    if (L.copy()) {
      heur_statblock_from_control(L.own, w->own_control);
    } else if (lock_rw_write(L.env, &L.own->lock) == 0) {
      heur_statblock_from_control(L.own, w->own_control);
      lock_rw_unlock(&L.own->lock);
    }
  }
  mipdata_lpctx_free_buffer(&L.ctx);
  mip_worker_release(&L.worker);
  if (holds_mutex) tree_det_exchange_release(w->exchange);
  w->status = L.status;
  w->sync_seconds = L.sync_seconds;
  return L.status;
}
