// Node transfer and load balancing between the remote solvers.
#include "distmip/transfer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFinite = 1e20;

double solver_bound(const TransferSolver &s) { return std::max(s.subtree_bound, s.node->bound); }

// Pushes a node; when even that fails the node is released (the run then
// ends with the status, so nothing is reported from an incomplete tree).
int push_or_release(NodeHeap *heap, DistNode **node) {
  const int st = node_heap_push(heap, node);
  if (st) node_release(node);
  return st;
}

// Every live node of a solver heap onto the master heap.
int empty_into_master(TransferView *v, NodeHeap *heap) {
  int status = 0;
  for (;;) {
    DistNode *n = nullptr;
    node_heap_pop_live(heap, v->cutoff, &n);
    if (!n) return status;
    if (const int st = push_or_release(v->master, &n); st && !status) status = st;
  }
}

struct WorkEntry {
  double key;
  int32_t solver;
};
bool by_key(const WorkEntry &a, const WorkEntry &b) { return a.key < b.key || (a.key == b.key && a.solver < b.solver); }

// Grabs from the busy solvers with the best subtrees first until wanted
// nodes have come in or no solver gives more.
int grab_by_bound(TransferView *v, WorkEntry *list, int32_t count, int64_t wanted, int64_t per) {
  while (count > 0 && wanted > 0) {
    for (int32_t i = 0; i < count && wanted > 0;) {
      WorkEntry &e = list[i];
      if (!v->solvers[e.solver]->node) {
        e.key = kDistNoBound;
        ++i;
        continue;
      }
      int64_t got = 0;
      double last = kDistNoBound;
      if (const int st = v->actions.grab(v->actions.context, e.solver, std::min(per, wanted), &got, &last)) return st;
      wanted -= std::max<int64_t>(got, 0);
      if (got > 0) {
        e.key = last;
        if (i + 1 < count && e.key > list[i + 1].key) ++i;
      } else {
        e.key = kDistNoBound;
        ++i;
      }
    }
    std::sort(list, list + count, by_key);
    while (count > 0 && list[count - 1].key >= kDistNoBound) --count;
  }
  return 0;
}

// Deals the picks: each idle solver (in order) one node, moving it to the
// end of the busy list, then the rest in turn over the busy list.
int deal(TransferView *v, DistNode **picks, int64_t npicks, const int32_t *idle, int32_t nidle, int32_t *busy,
         int32_t nbusy) {
  int status = 0;
  int32_t next_idle = 0;
  int64_t turn = 0;
  for (int64_t p = 0; p < npicks; ++p) {
    if (!picks[p]) continue;
    int32_t s;
    if (next_idle < nidle) {
      s = idle[next_idle++];
      busy[nbusy++] = s;
    } else {
      s = busy[turn++ % nbusy];
    }
    if (const int st = push_or_release(v->solvers[s]->heap, &picks[p]); st && !status) status = st;
  }
  return status;
}

}  // namespace

int64_t transfer_remote_part(const TransferSolver *s) {
  if (s->slice_finished) return 0;
  return std::max<int64_t>(s->open_left, s->node ? 1 : 0);
}

void transfer_node_counts(const TransferView *view, TransferCounts *out) {
  TransferCounts c{};
  c.left = c.records = view->master->count;
  for (int32_t i = 0; i < view->nsolvers; ++i) {
    const TransferSolver &s = *view->solvers[i];
    const int64_t load = s.heap->count + transfer_remote_part(&s);
    c.processed += s.nodes_done + s.progress_nodes;
    c.iterations += s.iterations_done + s.progress_iterations;
    c.left += load;
    c.records += s.heap->count + (s.node ? 1 : 0);
    c.largest = std::max(c.largest, load);
    if (s.node || s.heap->count > 0) ++c.active;
  }
  *out = c;
}

void transfer_take_stock(TransferView *view, TransferStock *stock) {
  TransferStock t{};
  t.best_queued = node_heap_best_bound(view->master);
  t.queued = view->master->count;
  for (int32_t i = 0; i < view->nsolvers; ++i) {
    TransferSolver &s = *view->solvers[i];
    t.best_queued = std::min(t.best_queued, node_heap_best_bound(s.heap));
    t.queued += s.heap->count;
    // The solvers worked side by side: the cycle took as long as the longest.
    t.cycle_ticks = std::max(t.cycle_ticks, s.pending_ticks);
    s.pending_ticks = 0;
    if (!s.node || s.heap->count != s.heap_at_dispatch) t.changed = 1;
  }
  transfer_node_counts(view, &t.counts);
  *stock = t;
}

int64_t transfer_quota(int64_t processed) {
  const int64_t q = processed < 1000 ? processed / 10 + 1 : processed / 50 + 9;
  return std::min<int64_t>(q, 200) + 10;
}

int transfer_should_take_back(const TransferSettings *settings, const DistNode *node, double subtree_bound,
                              double best) {
  if (settings->rule == TAKE_BACK_NEVER || !node) return 0;
  if (settings->rule == TAKE_BACK_NODE_SPARE_ROOT && (node->markers & 1)) return 0;
  const double o = std::max(subtree_bound, node->bound);
  if (!(best < kDistNoBound) || !(o > -kDistNoBound) || !(std::fabs(o) < kFinite)) return 0;
  // A subtree far from the best queued node either way: a poor one gives its
  // work up, a much better one shares its open nodes.
  return std::fabs(best - o) > settings->gap * std::fabs(best);
}

int transfer_take_node_back(TransferSolver *s, NodeHeap *master) {
  if (!s->node) return 0;
  DistNode *n = s->node;
  const double before = n->bound;
  n->bound = std::max(n->bound, s->subtree_bound);
  if (const int st = node_heap_push(master, &n)) {
    s->node->bound = before;
    return st;
  }
  s->node = nullptr;
  s->slice_finished = 0;
  s->subtree_bound = -kDistNoBound;
  s->open_left = 0;
  s->nodes_done += s->progress_nodes;
  s->iterations_done += s->progress_iterations;
  s->progress_nodes = s->progress_iterations = 0;
  return 0;
}

int transfer_after_grab(TransferSolver *s, int64_t taken) {
  if (!s->node || taken <= 0) return 0;
  s->open_left = std::max<int64_t>(s->open_left - taken, 0);
  if (s->open_left > 0) return 0;
  node_release(&s->node);
  s->slice_finished = 1;
  s->subtree_bound = -kDistNoBound;
  s->nodes_done += s->progress_nodes;
  s->iterations_done += s->progress_iterations;
  s->progress_nodes = s->progress_iterations = 0;
  return 1;
}

int transfer_balance(TransferView *v, const TransferStock *stock) {
  const int32_t n = v->nsolvers;
  const bool bound_driven = v->settings.mode == TRANSFER_BOUND_DRIVEN;
  MemArray<int32_t> idle(n), busy(n);
  MemArray<WorkEntry> work(n);
  if (!idle.data || !busy.data || !work.data) return ZRVERR_NO_MEMORY;
  int32_t nidle = 0, nbusy = 0, nwork = 0;
  int64_t reclaimed = 0;
  int changed = stock->changed;
  const int64_t quota = transfer_quota(stock->counts.processed);
  const int64_t per_solver = std::min(std::max<int64_t>(v->settings.per_grab, 1), quota);
  // Work list of the bound-driven mode, from the state the stock saw.
  if (bound_driven)
    for (int32_t i = 0; i < n; ++i) {
      const TransferSolver &s = *v->solvers[i];
      if (s.node && std::fabs(s.subtree_bound) < kDistNoBound && transfer_remote_part(&s) > 1)
        work.data[nwork++] = {solver_bound(s), i};
    }
  for (int32_t i = 0; i < n; ++i) {
    TransferSolver &s = *v->solvers[i];
    if (!s.node) {
      idle.data[nidle++] = i;
      continue;
    }
    if (transfer_should_take_back(&v->settings, s.node, s.subtree_bound, stock->best_queued)) {
      changed = 1;
      const int32_t rule = bound_driven ? TAKE_BACK_NODE : v->settings.rule;
      if (const int st = v->actions.take_back(v->actions.context, i, rule)) return st;
      if (bound_driven) {
        ++reclaimed;
        idle.data[nidle++] = i;
      } else if (s.node) {
        busy.data[nbusy++] = i;
      } else {
        idle.data[nidle++] = i;  // its node went back, or a grab emptied its tree
      }
      continue;
    }
    // The quota mode keeps a few of a busy solver's open nodes on its own
    // heap, so that a slice that finishes its node is refilled at once.
    if (!bound_driven)
      if (const int st = v->actions.grab(v->actions.context, i, per_solver, nullptr, nullptr)) return st;
    if (s.node) {
      busy.data[nbusy++] = i;
    } else {
      changed = 1;  // the grab emptied its tree: the solver is idle now
      idle.data[nidle++] = i;
    }
  }
  if (!changed) return 0;

  if (!bound_driven) {
    // The best nodes over all heaps, up to quota per solver: one head per
    // heap (the master's last), the smallest bound taken each time.
    const int64_t most = static_cast<int64_t>(n) * quota;
    MemArray<DistNode *> head(n + 1);
    MemArray<DistNode *> picks(most);
    if (!head.data || !picks.data) return ZRVERR_NO_MEMORY;
    auto heap_of = [v, n](int32_t k) { return k < n ? v->solvers[k]->heap : v->master; };
    for (int32_t k = 0; k <= n; ++k) node_heap_pop_live(heap_of(k), v->cutoff, &head.data[k]);
    int64_t npicks = 0;
    while (npicks < most) {
      int32_t best = -1;
      for (int32_t k = 0; k <= n; ++k)
        if (head.data[k] && (best < 0 || head.data[k]->bound < head.data[best]->bound)) best = k;
      if (best < 0) break;
      picks.data[npicks++] = head.data[best];
      node_heap_pop_live(heap_of(best), v->cutoff, &head.data[best]);
    }
    int status = 0;
    for (int32_t k = 0; k <= n; ++k)
      if (head.data[k])
        if (const int st = push_or_release(v->master, &head.data[k]); st && !status) status = st;
    for (int32_t k = 0; k < n; ++k)
      if (const int st = empty_into_master(v, v->solvers[k]->heap); st && !status) status = st;
    const int st = deal(v, picks.data, npicks, idle.data, nidle, busy.data, nbusy);
    return status ? status : st;
  }

  const int64_t target = std::min(static_cast<int64_t>(n) * v->settings.per_grab, v->settings.target_cap);
  const int64_t wanted = reclaimed + (stock->queued < target ? target - stock->queued : 0);
  if (wanted > 0) {
    std::sort(work.data, work.data + nwork, by_key);
    if (const int st = grab_by_bound(v, work.data, nwork, wanted, std::max<int64_t>(10, (wanted + 9) / 10)))
      return st;
    // Solvers whose tree a grab emptied are idle now.
    int32_t kept = 0;
    for (int32_t k = 0; k < nbusy; ++k) {
      const int32_t i = busy.data[k];
      if (v->solvers[i]->node) busy.data[kept++] = i;
      else idle.data[nidle++] = i;
    }
    nbusy = kept;
  }
  int status = 0;
  for (int32_t k = 0; k < n; ++k)
    if (const int st = empty_into_master(v, v->solvers[k]->heap); st && !status) status = st;
  const int64_t npicks = v->master->count;
  MemArray<DistNode *> picks(npicks);
  if (!picks.data) return ZRVERR_NO_MEMORY;
  int64_t taken = 0;
  while (taken < npicks) {
    node_heap_pop_live(v->master, v->cutoff, &picks.data[taken]);
    if (!picks.data[taken]) break;
    ++taken;
  }
  const int st = deal(v, picks.data, taken, idle.data, nidle, busy.data, nbusy);
  return status ? status : st;
}
