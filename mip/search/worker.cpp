// The tree worker loop: start barrier, cycles, idle protocol, restart check
// and the hand-back at the end.
//
// Deterministic mode (a turn ring): every worker passes the same turns in
// every cycle and at the end, whatever its status: steps that a pending
// status skips still take their turn. The done flag is only ever set inside
// a turn (or, by worker 0's restart check, between two turns every worker
// still passes), or by all workers alike in the last turn of a cycle, so every
// worker leaves the loop after the same cycle.
#include "mip/search/worker.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/bestbound.h"
#include "mip/branch/children.h"
#include "mip/incumbent.h"
#include "mip/lp/cutset.h"
#include "mip/mipcontrol.h"
#include "mip/prop/nodepre.h"
#include "mip/mipdata.h"
#include "mip/miputil.h"
#include "mip/search/cutsync.h"
#include "mip/search/detexchange.h"
#include "mip/search/holder.h"
#include "mip/search/limits.h"
#include "mip/search/node.h"
#include "mip/search/nodelog.h"
#include "mip/search/nodepack.h"
#include "mip/search/nodeproc.h"
#include "mip/search/runrec.h"
#include "mip/search/tree.h"
#include "mip/search/treehooks.h"
#include "mip/solverec.h"
#include "mip/workercopy.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

constexpr int kRestart = 201;
constexpr int kParamLpCutoffMode = 2114;
constexpr int kParamCheckpoint = 2116;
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
int64_t long_param(Environment *env, int num) {
  int64_t v = 0;
  return param_get_long(env, num, &v) == 0 ? v : 0;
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
  BranchChildRecord *branch_work;
  int32_t branch_work_count;
  int status;
  double sync_seconds;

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
  return solve->incumbent && incumbent_get_prune_flag(solve->incumbent) && int_param(env, kParamLpCutoffMode) == 0;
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

// Nodes left before the node limit or the polish-after node count, per worker.
int64_t node_cap(Environment *env, Loop &L) {
  const MipControl *c = L.w->own_control;
  int64_t limit = kParamPolishafternode.get(env);
  if (c && c->node_limit < limit) limit = c->node_limit;
  const int64_t done = mip_limits_node_count(L.shared, c);
  const int64_t left = limit > done ? limit - done : 0;
  return left / std::max<int64_t>(1, L.w->count) + 1;
}

void batch_limits(Loop &L, NodeBatchLimits *lim) {
  *lim = NodeBatchLimits{10, -1, -1, -1, -1};
  DetNodeExchange *x = L.w->exchange;
  if (!x) return;
  const int64_t n = std::max(1, L.w->count);
  const int64_t N = L.shared->counters.nodes_done;
  if (N <= 10 * n && x->open_total < x->empty_trees) {
    lim->fetch = 1;
    lim->tree_cap = 1;
  } else {
    const uint64_t g = N > 0 ? L.shared->nodelp_ticks / uint64_t(N) : 0;
    int64_t h = N < 100 ? N / 10 + 1 : N / 50 + 9;
    h = std::min<int64_t>(h, 200);
    lim->fetch = h + 10;
    uint64_t budget = g > UINT64_MAX / uint64_t(h) ? UINT64_MAX : uint64_t(h) * g;
    if (N > 10 * n && budget < uint64_t(INT64_MAX)) budget += 1000000;
    lim->tick_budget = int64_t(budget);
  }
  const MipControl *c = L.w->own_control;
  if ((c && c->hidden_2089 == 1) || (L.shared->strategy_flags[0] & 7u)) {
    lim->fetch = 1;
    lim->node_cap = 1;
  } else {
    lim->node_cap = node_cap(L.env, L);
  }
}

// The node log's counts (deterministic mode: three turns).
void nodelog_bookkeeping(Loop &L) {
  NodeLog *log = L.log.log;
  if (!lock_rw_read(L.env, &L.own->lock)) {
    mip_nodelog_set_totals(L.env, &L.log, tree_open_node_count(L.shared->tree), L.shared->counters.lp_iterations);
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
  BbTree *t = L.shared->tree;
  if (t && !lock_rw_read(L.env, &t->lock)) {
    L.shared->counters.nodes_open = tree_open_node_count(t);
    lock_rw_unlock(&t->lock);
  }
  lock_rw_unlock(&L.shared->lock);
}

void shared_open_add(Loop &L, int64_t nodes) {
  if (lock_rw_write(L.env, &L.shared->lock)) return;
  L.shared->counters.nodes_open += nodes;
  lock_rw_unlock(&L.shared->lock);
}

// Worker 0's share of the cut report: the cuts added per family since the
// last report go to the node log's pending summary.
void report_cuts(Loop &L) {
  CutPoolSet *set = L.shared->cut_pools;
  if (!set) return;
  int32_t added[CUT_TYPE_COUNT];
  bool any = false;
  for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) {
    added[t] = set->type_counts[t] - L.shared->cut_type_counts[t];
    if (added[t] > 0) any = true;
  }
  if (any && L.log.log) mip_nodelog_add_cuts(&L.log, added);
  std::memcpy(L.shared->cut_type_counts, set->type_counts, sizeof L.shared->cut_type_counts);
}

void cycle(Loop &L) {
  TreeWorker *w = L.w;
  Environment *env = L.env;
  DetNodeExchange *x = w->exchange;

  // Synchronise the copy and drop held nodes the cutoff prunes.
  if (L.copy()) L.merge(mipdata_sync_worker_copy(env, w->mip_lp, L.shared, L.own, L.own->tree, 1));
  prune_held(L);

  // Open-node totals of the exchange, then the run records in three turns.
  if (L.turns.ring) {
    L.turns.run([&] {
      if (!x) return;
      const BbTree *t = L.own_tree();
      const int64_t o = t ? tree_open_node_count(t) : 0;
      if (w->index == 0) {
        x->open_total = 0;
        x->empty_trees = 0;
      }
      x->open_total += o;
      if (o == 0) x->empty_trees += 1;
    });
  }
  RunRecord *shared_runs = L.shared->run_record, *own_runs = L.own->run_record;
  const bool runs = shared_runs && own_runs && shared_runs != own_runs;
  L.turns.run([&] {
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
  if (L.turns.ring && !L.status && L.own->cut_pools && w->own_lp)
    L.merge(cutpool_set_add_rows_to_lp(env, w->own_lp, L.own->cut_pools, w->thread_slot));
  if (L.copy() && L.own->cut_pools)
    std::memcpy(L.own->cut_type_counts, L.own->cut_pools->type_counts, sizeof L.own->cut_type_counts);

  // Limits (deterministic mode; otherwise node processing checks them before
  // every node) and the node log, in three turns.
  L.turns.wait();
  if (L.turns.ring && !L.status) {
    const int st = mip_check_limits(env, w->mip_lp, L.shared, w->own_control, &L.ctx, 0, bytes);
    if (st > 0) L.merge(st);
  }
  nodelog_bookkeeping(L);

  if (!L.status && !tree_worker_is_done(w->done)) {
    int st = mip_process_node(w->env, w->user_lp, L.own, w->mip_lp, env, w->own_lp, w->own_mip, w->own_control,
                              &lim, &L.holder, w->lower, w->upper, &L.branch_work, &L.branch_work_count,
                              w->thread_slot, w->index, w->slot_count, w->stop);
    if (st == NODEPROC_CHECKPOINT) st = 0;
    L.merge(st);
  }
  const double t0 = now_seconds();

  // Merge phase.
  L.turns.run([] {});
  if (L.log.log) L.merge(mip_nodelog_thread_done(env, &L.log, w->own_lp, w->own_control));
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
  if (w->index == 0) {
    if (!L.status && !lock_rw_write(env, &L.shared->lock)) {
      const int r = mip_tree_restart_check(env, w, nodes_in_hand(L) > 0);
      lock_rw_unlock(&L.shared->lock);
      if (r) {
        L.merge(r);
        tree_worker_set_done(w->done);
      }
    }
  }
  L.turns.run([] {});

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

  BbNode *returned = holder_take_slot(&L.holder, L.holder.current);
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

  branch_worker_array_free(&L.branch_work, L.branch_work_count, nullptr);
  L.branch_work_count = 0;

  if (returned && returned->packed != 'T') {
    MipControl *c = w->own_control;
    int st = ZRVERR_NULL_POINTER;
    if (c && w->own_lp && w->mip_lp && w->mip_lp->data) {
      const SubproblemLists lists{c->node_changes, c->node_cuts, c->node_impls, c->node_changes2};
      st = mip_pack_node(env, w->own_lp, w->own_mip, w->mip_lp->data->ctype, returned, &lists, 0);
    }
    if (st || returned->packed != 'T') drop_node(env, L.own, &returned);
  }
  w->node = returned;
}

}  // namespace

void tree_worker_set_done(std::atomic<int32_t> *done) {
  if (done) done->store(1, std::memory_order_release);
}

int tree_worker_is_done(const std::atomic<int32_t> *done) {
  return done && done->load(std::memory_order_acquire) != 0;
}

namespace {

// Whether the tree holds no open node, read under its read lock without
// blocking; a busy lock counts as not empty (someone is changing the tree).
bool tree_empty_now(BbTree *tree) {
  if (!tree) return true;
  if (pthread_rwlock_tryrdlock(&tree->lock.lock) != 0) return false;
  const bool empty = tree_is_empty(tree);
  pthread_rwlock_unlock(&tree->lock.lock);
  return empty;
}

}  // namespace

void tree_worker_idle_protocol(Environment *env, TreeWorker *w, int64_t held) {
  BbTree *tree = w->shared ? w->shared->tree : nullptr;
  if (!tree) {
    if (held <= 0) tree_worker_set_done(w->done);
    return;
  }
  if (w->ring) {
    // The active count: every worker's open and held nodes plus the shared
    // tree's, summed in turn; all workers read the same total.
    const BbTree *own = w->own_solve && w->own_solve->tree != tree ? w->own_solve->tree : nullptr;
    const int64_t o = (own ? tree_open_node_count(own) : 0) + held;
    lock_turn_wait(w->ring, w->index, env);
    if (w->index == 0)
      tree->idle_count = o + tree_open_count(tree) + tree_disk_count(tree);
    else
      tree->idle_count += o;
    lock_turn_pass(w->ring, w->index, env);
    lock_turn_wait(w->ring, w->index, env);
    if (tree->idle_count < 1) tree_worker_set_done(w->done);
    lock_turn_pass(w->ring, w->index, env);
    return;
  }
  if (held > 0) {
    // Work in hand: call idle workers back when the tree has nothing for them.
    if (tree_empty_now(tree)) tree->wake.store(1, std::memory_order_release);
    return;
  }
  if (lock_rw_write(env, &tree->lock)) return;
  const bool empty = tree_is_empty(tree);
  if (empty && ++tree->idle_count >= w->count) tree_worker_set_done(w->done);
  lock_rw_unlock(&tree->lock);
  if (!empty) return;
  tree->wake.store(0, std::memory_order_release);
  while (!tree_worker_is_done(w->done) && !tree->wake.load(std::memory_order_acquire) && tree_empty_now(tree))
    __builtin_ia32_pause();
  if (!lock_rw_write(env, &tree->lock)) {
    tree->idle_count -= 1;
    lock_rw_unlock(&tree->lock);
  }
}

int mip_tree_restart_check(Environment *env, TreeWorker *w, int holds) {
  MipSolveRecord *s = w->shared;
  MipControl *c = w->own_control;
  RunRecord *runs = s->run_record;
  const int64_t N = s->counters.nodes_done;
  const int64_t K = s->checkpoint_nodes;
  if (K < 1) return 0;
  const int64_t mark = runrec_get_mark(env, runs);
  if (mark > 0 && N >= mark + 50) return kRestart;
  if (N < K) return 0;

  IncumbentState *inc = s->incumbent;
  const bool has_inc = inc && incumbent_exists(inc);
  int64_t latest_value = 0, processed = 0, open = 0, max_open = 0;
  int32_t incumbents = 0;
  double node_bound = -kInf, incumbent_obj = kInf;
  runrec_get_search_summary(env, runs, &latest_value, &processed, &open, &max_open, &incumbents, &node_bound,
                            &incumbent_obj);

  if (s->checkpoint_deferred > 0) {
    const int64_t D = s->checkpoint_deferred;
    // The bound moved well past the last recorded node bound and the tree
    // outgrew what the previous run carried: restart now.
    if (s->objective_value - node_bound > 0.01 * std::max(1.0, std::fabs(node_bound)) && has_inc &&
        s->carried_nodes < s->counters.nodes_open)
      return kRestart;
    s->checkpoint_deferred = 0;
    if (N < D) {
      mipdata_set_checkpoint(env, s, D);
      return 0;
    }
  }
  if (!holds && tree_is_empty(s->tree)) {
    mipdata_set_checkpoint(env, s, N + 1);
    return 0;
  }
  const int64_t n = std::max(1, w->count);
  const int64_t found = has_inc ? incumbent_found_at_nodes(inc) : 0;
  const int64_t rins = c ? c->rins_freq : 0;
  if (has_inc && N - found / n < 110 && rins != 1 && !(s->strategy_flags[0] & 1u)) {
    mipdata_set_checkpoint(env, s, found / n + 110);
    return 0;
  }

  const int64_t interval = long_param(env, kParamCheckpoint);
  const double u = runs ? runrec_growth_average(env, runs) : kInf;
  int64_t rounds = 0, root_value = 0;
  int32_t added = 0;
  double a = kInf, a2 = kInf;
  runrec_get_root_summary(env, runs, &rounds, &added, &root_value, &a, &a2);
  const double b = node_bound;
  uint32_t *flags = s->strategy_flags;

  if (s->run_number == 0) {
    const double m = runs ? runrec_amount_average(env, runs) : kInf;
    const double t = runs ? -0.1 : 0.0;
    const double o = runs ? s->stored_reference : 0.0;
    if (u < o || (!has_inc && m < t)) {
      flags[0] &= ~13u;
      mipdata_set_checkpoint(env, s, N + interval);
      s->stored_reference = std::max(0.0, o - 0.1);
      return 0;
    }
    if (kParamRinsheur.get(env) == -1 || ((flags[0] | flags[1]) & 13u) || rins == 1 || !c ||
        c->hidden_2090 == -1 || c->hidden_2089 == -1 || c->heur_freq == -1 || !has_inc)
      return kRestart;
    const double tol = 1e-5 * std::max({std::fabs(a), 1.0, std::fabs(b)});
    if (std::fabs(b - a) < tol || std::fabs(b - a2) < tol) {
      flags[0] |= 13u;
      flags[1] |= 13u;
      mipdata_set_checkpoint(env, s, N + (std::fabs(b - a) < tol ? 3 : 2));
      return 0;
    }
    return kRestart;
  }

  // Later runs. The feasibility sub-MIP of a run without incumbent belongs
  // to the heuristics, which this search does not run.
  if (has_inc && kParamRinsheur.get(env) != -1 && rins != 1 && c && c->heur_freq != -1 &&
      !((flags[0] | flags[1]) & 3u)) {
    flags[0] |= 1u;
    if (c->hidden_2089 == 0 && std::max({std::fabs(b), std::fabs(a), 1.0}) * 0.1 > std::fabs(b - a2))
      flags[0] |= 2u;
    flags[1] |= 3u;
    mipdata_set_checkpoint(env, s, N + 2);
    return 0;
  }
  flags[0] &= ~3u;
  flags[1] &= ~3u;
  int64_t fixed = -1;
  if (!(u < 0)) {
    fixed = 0;
    for (int32_t j = 0; s->glob_lb && s->glob_ub && j < s->ncols; ++j)
      if (std::fabs(s->glob_ub[j] - s->glob_lb[j]) < 1e-10) ++fixed;
  }
  if (double(fixed) > 0.01 * s->ncols + 5) return kRestart;
  if (has_inc) {
    const double bound = std::max(s->objective_value, s->bestbound ? mipdata_bestbound_get(s->bestbound) : -kInf);
    const int r = runrec_restart_test(env, runs, int32_t(fixed), found, bound, incumbent_get_stored_cutoff(inc));
    if (r != 0) return kRestart;
    mipdata_set_checkpoint(env, s, 2 * K);
    return 0;
  }
  if (u < 0) {
    mipdata_set_checkpoint(env, s, N + interval);
    return 0;
  }
  return kRestart;
}

int mip_tree_worker(Environment *own_env, void *arg) {
  auto *w = static_cast<TreeWorker *>(arg);
  if (!w) return ZRVERR_NULL_POINTER;
  Environment *env = own_env ? own_env : w->own_env;
  w->status = 0;
  w->sync_seconds = 0.0;
  const bool holds_mutex = w->exchange && w->index == 0;
  if (holds_mutex) tree_det_exchange_hold(w->exchange);

  // Start barrier: nobody runs before every worker has been started or given up.
  if (w->start_monitor && w->running) {
    ThreadMonitor *m = w->start_monitor;
    pthread_mutex_lock(&m->mutex);
    if (w->running->fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) pthread_cond_broadcast(&m->cond);
    while (w->running->load(std::memory_order_acquire) > 0) pthread_cond_wait(&m->cond, &m->mutex);
    pthread_mutex_unlock(&m->mutex);
  }
  if (tree_worker_is_done(w->start_check ? w->start_check : w->done) || !w->shared || !w->own_solve ||
      !w->stop || !w->done) {
    if (holds_mutex) tree_det_exchange_release(w->exchange);
    return w->status;
  }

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
  holder_reset(&L.holder);
  prop_node_cache_reset(w->own_control);
  if (w->node) {
    holder_set_slot(&L.holder, 0, w->node);
    holder_set_current(&L.holder, 0);
    w->node = nullptr;
  }

  while (!tree_worker_is_done(w->done)) cycle(L);
  end_of_loop(L);
  mipdata_lpctx_free_buffer(&L.ctx);
  if (holds_mutex) tree_det_exchange_release(w->exchange);
  w->status = L.status;
  w->sync_seconds = L.sync_seconds;
  return L.status;
}
