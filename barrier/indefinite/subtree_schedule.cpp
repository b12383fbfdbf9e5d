// Subtree schedule of the indefinite factorization on a team. The assembly
// tree (each supernode's parent) is cut into independent subtrees: the
// heaviest subtree, measured in flops, is split (its root goes to the top,
// its children become subtrees), and of the cuts so made the one with the
// least estimated time (the top's flops plus the larger of the heaviest
// subtree and an even share of the subtrees) is kept. The subtrees go to the threads heaviest first, each to the thread
// with the least work so far. A thread factors its own
// supernodes in index order with no one to wait for; the top is handed out
// afterwards one supernode at a time. The cut depends only on the structure
// and the thread count, never on timing.

#include <algorithm>

#include "barrier/indefinite/indefinite_solver.h"

namespace {

// Flops of one supernode's factorization and of the updates it sends: a
// pivot column with k rows at and below its diagonal costs some k^2. One
// more for the supernode itself, so that no subtree weighs nothing.
double front_flops(double r, double c) {
  auto squares = [](double k) { return k * (k + 1) * (2 * k + 1) / 6; };
  return squares(r) - squares(r - c) + 1.0;
}

double node_flops(const IndefSupernode *sn) { return front_flops(sn->nrows, sn->ncols); }

// The parent of supernode i when it lies above i, else -1 (a root for the
// schedule; the waits on the dependent sets keep any such case correct).
int32_t tree_parent(const IndefSolver *s, int32_t i) {
  const int32_t p = s->supernodes[i]->parent;
  return p > i && p < s->nsuper ? p : -1;
}

}  // namespace

void indef_note_layout(IndefSolver *s, TickCounter *tc) {
  double flops = 0;
  int64_t doubles = 0;
  for (int32_t i = 0; i < s->nsuper; ++i) {
    const IndefSupernode *sn = s->supernodes[i];
    flops += node_flops(sn) - 1.0;
    int64_t cr = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(sn->ncols), static_cast<int64_t>(sn->nrows), &cr) ||
        __builtin_add_overflow(doubles, cr, &doubles))
      doubles = INT64_MAX;
  }
  s->known_flops = flops;
  s->known_root_cols = s->nsuper > 0 ? s->supernodes[s->nsuper - 1]->ncols : 0;
  s->known_front_doubles = doubles;
  s->light_flops = 0;
  tick_add(tc, static_cast<uint64_t>(s->nsuper) + 1);
}

bool indef_team_may_pay(const IndefSolver *s) {
  if (s->nthreads < 2) return false;
  // The last supernode has no rows below its columns: a dense root of c
  // columns, whatever the cut, belongs to the top.
  const double root = s->known_root_cols;
  return s->known_flops - (front_flops(root, root) - 1.0) >= indef_serial_flops;
}

int32_t indef_schedule_busy_threads(const SubtreeSchedule *sc) {
  int32_t busy = 0;
  for (int32_t t = 0; t < sc->nthreads; ++t) busy += sc->list_start[t + 1] > sc->list_start[t];
  return busy;
}

void indef_subtree_schedule_free(SubtreeSchedule *sc) {
  mem_free(&sc->base);
  sc->order = sc->list_start = sc->owner = nullptr;
  sc->nthreads = 0;
  sc->subtree_flops = sc->top_flops = 0;
}

int indef_subtree_schedule(const IndefSolver *s, int32_t nthreads, SubtreeSchedule *sc) {
  indef_subtree_schedule_free(sc);
  const int32_t S = s->nsuper, T = nthreads < 1 ? 1 : nthreads;
  const uint64_t s1 = static_cast<uint64_t>(S) + 1, t2 = static_cast<uint64_t>(T) + 2;
  uint64_t bytes = 0;
  if (!mem_sizeof_arrays(&bytes, 10, uint64_t(4), s1, uint64_t(4), t2, uint64_t(4), s1, uint64_t(8), s1, uint64_t(4),
                         s1, uint64_t(4), s1, uint64_t(4), s1, uint64_t(4), t2, uint64_t(8), t2, uint64_t(8), s1))
    return ZRVERR_NO_MEMORY;
  sc->base = mem_alloc(bytes);
  if (!sc->base) return ZRVERR_NO_MEMORY;
  Carver c{static_cast<char *>(sc->base)};
  sc->order = c.take<int32_t>(s1);
  sc->list_start = c.take<int32_t>(t2);
  sc->owner = c.take<int32_t>(s1);
  sc->nthreads = T;
  auto *sub = c.take<double>(s1);
  auto *first_child = c.take<int32_t>(s1);
  auto *next_sibling = c.take<int32_t>(s1);
  auto *heap = c.take<int32_t>(s1);
  auto *count = c.take<int32_t>(t2);
  auto *load = c.take<double>(t2);
  auto *rest = c.take<double>(s1);    // flops of a supernode's children's subtrees

  // Subtree flops (a parent lies above its children) and child lists in
  // ascending order.
  for (int32_t i = 0; i < S; ++i) {
    sub[i] = node_flops(s->supernodes[i]);
    rest[i] = 0;
    first_child[i] = -1;
  }
  for (int32_t i = 0; i < S; ++i) {
    const int32_t p = tree_parent(s, i);
    if (p >= 0) {
      sub[p] += sub[i];
      rest[p] += sub[i];
    }
  }
  for (int32_t i = S - 1; i >= 0; --i) {
    const int32_t p = tree_parent(s, i);
    next_sibling[i] = -1;
    if (p >= 0) {
      next_sibling[i] = first_child[p];
      first_child[p] = i;
    }
  }

  // The heaviest subtree first; ties to the lower index.
  auto lighter = [sub](int32_t a, int32_t b) { return sub[a] < sub[b] || (sub[a] == sub[b] && a > b); };
  auto start = [&]() {
    int32_t m = 0;
    for (int32_t i = 0; i < S; ++i)
      if (tree_parent(s, i) < 0) heap[m++] = i;
    std::make_heap(heap, heap + m, lighter);
    return m;
  };
  auto split = [&](int32_t *m, double *top, double *sum) {
    const int32_t h = heap[0];
    std::pop_heap(heap, heap + *m, lighter);
    --*m;
    *top += sub[h] - rest[h];
    *sum -= sub[h] - rest[h];
    sc->owner[h] = -1;  // top
    for (int32_t ch = first_child[h]; ch >= 0; ch = next_sibling[ch]) {
      heap[(*m)++] = ch;
      std::push_heap(heap, heap + *m, lighter);
    }
  };
  // Splits the heaviest subtree while it can, and keeps the number of splits
  // that gives the least estimated time: the top, taken as serial, plus the
  // largest thread load, estimated as the larger of the heaviest subtree and
  // an even share of all.
  int32_t nheap = start();
  double sum = 0;
  for (int32_t k = 0; k < nheap; ++k) sum += sub[heap[k]];
  auto estimate = [&](int32_t m, double top) { return top + (m ? std::max(sub[heap[0]], sum / T) : 0.0); };
  double top = 0, best_time = estimate(nheap, top);
  int32_t best_splits = 0;
  const int32_t max_splits = T > 1 ? S : 0;
  for (int32_t k = 1; k <= max_splits && nheap > 0 && first_child[heap[0]] >= 0; ++k) {
    split(&nheap, &top, &sum);
    const double time = estimate(nheap, top);
    if (time < best_time) {
      best_time = time;
      best_splits = k;
    }
    // The top only grows: past this point no cut beats the best one.
    if (top >= best_time) break;
  }
  for (int32_t i = 0; i < S; ++i) sc->owner[i] = -2;
  nheap = start();
  top = sum = 0;
  for (int32_t k = 0; k < best_splits; ++k) split(&nheap, &top, &sum);

  // Heaviest subtree to the least loaded thread (ties to the lower thread).
  std::sort(heap, heap + nheap, [&lighter](int32_t a, int32_t b) { return lighter(b, a); });
  for (int32_t t = 0; t < T; ++t) load[t] = 0;
  for (int32_t k = 0; k < nheap; ++k) {
    int32_t best = 0;
    for (int32_t t = 1; t < T; ++t)
      if (load[t] < load[best]) best = t;
    load[best] += sub[heap[k]];
    sc->owner[heap[k]] = best;
  }
  // Below a subtree's root every supernode goes with its parent.
  for (int32_t i = S - 1; i >= 0; --i) {
    if (sc->owner[i] != -2) continue;
    const int32_t p = tree_parent(s, i);
    sc->owner[i] = p >= 0 ? sc->owner[p] : -1;
  }

  // A thread never waits on another in its own subtrees: should a dependent
  // set reach outside its subtree (not so in an assembly tree), every
  // supernode goes to the top, handed out in index order.
  bool closed = true;
  for (int32_t i = 0; i < S && closed; ++i) {
    const IndefSupernode *sn = s->supernodes[i];
    if (sc->owner[i] < 0) continue;
    for (const IntSet *set : {sn->depend, sn->depend_saved})
      for (int32_t k = 0; set && k < set->count; ++k)
        if (set->items[k] < 0 || set->items[k] >= S || sc->owner[set->items[k]] != sc->owner[i]) closed = false;
  }
  if (!closed)
    for (int32_t i = 0; i < S; ++i) sc->owner[i] = -1;

  sc->subtree_flops = sc->top_flops = 0;
  for (int32_t i = 0; i < S; ++i) {
    const double f = node_flops(s->supernodes[i]) - 1.0;
    if (sc->owner[i] >= 0) sc->subtree_flops += f;
    else sc->top_flops += f;
  }

  // Each thread's supernodes in index order, then the top's.
  for (int32_t t = 0; t <= T; ++t) count[t] = 0;
  for (int32_t i = 0; i < S; ++i) ++count[sc->owner[i] >= 0 ? sc->owner[i] : T];
  sc->list_start[0] = 0;
  for (int32_t t = 0; t <= T; ++t) sc->list_start[t + 1] = sc->list_start[t] + count[t];
  for (int32_t t = 0; t <= T; ++t) count[t] = sc->list_start[t];
  for (int32_t i = 0; i < S; ++i) sc->order[count[sc->owner[i] >= 0 ? sc->owner[i] : T]++] = i;
  return 0;
}
