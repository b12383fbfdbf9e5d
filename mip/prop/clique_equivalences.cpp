// Equivalent binary assignments (see clique_equivalences.h): Tarjan's
// strongly connected components over the implication graph of the clique
// table, searched without recursion.
//
// Node j stands for column j at 0 (its complemented literal true) and walks
// the cliques of that literal; node n + j stands for column j at 1 and walks
// the cliques of the plain literal. A member M of such a clique (of another
// column) must then be false: the arc goes to node j' of M's column when M
// is plain, to n + j' when M is complemented. A clique of k literals
// induces k(k-1) arcs, so the arcs are never listed: each clique keeps a
// scan frontier (the members before it have had their targets handled by an
// earlier scan) and a cache of the two smallest lowlinks of targets still on
// the Tarjan stack that stand for the members behind the frontier. Over the
// whole search a clique is then scanned about once.
//
// Index array: -1 for an unvisited node, the visit index (below 2n) while
// the node is on the Tarjan stack, a label once its component is finished:
// 2n + root, or kNone when the mirrored component (the opposite nodes) was
// finished first, so that each mirrored pair of components is registered
// once.
//
// Only columns of type 'B' take part: they start searches and they are the
// only targets, so a literal of another column in a clique adds no arc.
#include "mip/prop/clique_equivalences.h"

#include <algorithm>

#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_table.h"
#include "runtime/core.h"

namespace {

constexpr int32_t kNone = 2100000000;      // no lowlink yet; the label of a mirrored component
constexpr int32_t kFramesPerBlock = 21845;  // frames per block of the depth-first stack
// Labels 2n + root must stay below kNone.
constexpr int32_t kMaxColumns = 500000000;

// Per clique: the scan frontier and the two smallest (node, lowlink) pairs of
// targets on the Tarjan stack behind it.
struct CliqueSccState {
  int32_t frontier;
  int32_t best, best_low;
  int32_t second, second_low;
};

// One node of the depth-first path.
struct SccFrame {
  int32_t node;
  int32_t column;
  int32_t plain;       // the incidence list walked: 1 the plain literal's, 0 the complemented one's
  int32_t inc_pos;     // position in that list
  int32_t clique_pos;  // member whose target is being searched, -1 before the first member
  int32_t smallest;    // smallest lowlink found so far
};

struct FrameBlock {
  FrameBlock *prev;
  SccFrame frames[kFramesPerBlock];
};

// The depth-first stack in blocks, allocated as the search deepens and
// released as it returns; one released block is kept back so that a path
// that oscillates about a block boundary does not allocate at every step.
struct SccFrameStack {
  FrameBlock *top = nullptr;
  int32_t used = 0;  // frames in use in the top block
  FrameBlock *spare = nullptr;

  SccFrameStack() = default;
  SccFrameStack(const SccFrameStack &) = delete;
  SccFrameStack &operator=(const SccFrameStack &) = delete;
  ~SccFrameStack() {
    while (top) {
      FrameBlock *b = top;
      top = b->prev;
      mem_free(&b);
    }
    mem_free(&spare);
  }
  bool empty() const { return top == nullptr; }
  SccFrame *back() { return &top->frames[used - 1]; }
  // Null when memory ran out.
  SccFrame *push() {
    if (!top || used == kFramesPerBlock) {
      FrameBlock *b = spare;
      spare = nullptr;
      if (!b) b = static_cast<FrameBlock *>(mem_alloc(sizeof(FrameBlock)));
      if (!b) return nullptr;
      b->prev = top;
      top = b;
      used = 0;
    }
    return &top->frames[used++];
  }
  void pop() {
    if (--used > 0) return;
    FrameBlock *b = top;
    top = b->prev;
    used = top ? kFramesPerBlock : 0;
    if (spare) mem_free(&b);
    else spare = b;
  }
};

struct SccSearch {
  const CliqueTable *t;
  int32_t n;
  const char *types;
  int32_t *tarjan;  // the Tarjan stack, 2n
  int32_t depth;    // its size
  int32_t *low;     // 2n
  int32_t *index;   // 2n
  int32_t counter;  // next visit index
  CliqueSccState *states;
  SccFrameStack frames;
  uint64_t work;
};

int32_t target_of(int32_t literal, int32_t n) {
  return literal > 0 ? literal - 1 : n + ~literal;
}
int32_t opposite_of(int32_t node, int32_t n) { return node < n ? node + n : node - n; }
bool on_stack(const SccSearch *s, int32_t node) {
  const int32_t x = s->index[node];
  return x >= 0 && x < 2 * s->n;
}
bool binary(const SccSearch *s, int32_t column) { return s->types[column] == 'B'; }

// Enters (node, lowlink) into a clique's cache.
void cache_enter(CliqueSccState *c, int32_t node, int32_t lowlink) {
  if (c->best == node) {
    c->best_low = lowlink;
  } else if (lowlink < c->best_low) {
    c->second = c->best;
    c->second_low = c->best_low;
    c->best = node;
    c->best_low = lowlink;
  } else if (lowlink < c->second_low) {
    c->second = node;
    c->second_low = lowlink;
  }
}

// Empties clique q's cache and enters, in member order, the targets still
// on the Tarjan stack.
void cache_rebuild(SccSearch *s, int32_t q) {
  CliqueSccState *c = &s->states[q];
  c->best = c->second = -1;
  c->best_low = c->second_low = kNone;
  const int32_t size = s->t->clique_sizes[q];
  const int32_t *lits = s->t->clique_literals[q];
  for (int32_t p = 0; p < size; ++p) {
    if (!binary(s, clique_literal_column(lits[p]))) continue;
    const int32_t w = target_of(lits[p], s->n);
    if (on_stack(s, w)) cache_enter(c, w, s->low[w]);
  }
  s->work += static_cast<uint64_t>(size) + 1;
}

// The cliques in which node is a target: those of the literal whose falsity
// it stands for (the plain literal for node j, the complemented one for
// n + j).
int32_t target_list(const SccSearch *s, int32_t node, const int32_t **list) {
  const int32_t column = node < s->n ? node : node - s->n;
  const int32_t f = node < s->n ? 1 : 0;
  *list = s->t->incidence_lists[f][column];
  return s->t->incidence_counts[f][column];
}

// Gives node the next index, pushes it on the Tarjan stack and opens its
// frame. false when no frame block could be had.
bool enter_node(SccSearch *s, int32_t node) {
  SccFrame *f = s->frames.push();
  if (!f) return false;
  s->index[node] = s->low[node] = s->counter++;
  s->tarjan[s->depth++] = node;
  f->node = node;
  f->column = node < s->n ? node : node - s->n;
  f->plain = node < s->n ? 0 : 1;
  f->inc_pos = 0;
  f->clique_pos = -1;
  f->smallest = kNone;
  s->work += 2;
  return true;
}

// The node of the top frame has walked all its cliques: it keeps its
// lowlink in the caches that name it as a target, or closes its component.
void finish_node(SccSearch *s) {
  SccFrame *f = s->frames.back();
  const int32_t v = f->node, n = s->n;
  s->low[v] = std::min(s->low[v], f->smallest);
  s->frames.pop();
  const int32_t *list = nullptr;
  if (s->low[v] != s->index[v]) {
    const int32_t count = target_list(s, v, &list);
    for (int32_t k = 0; k < count; ++k) cache_enter(&s->states[list[k]], v, s->low[v]);
    s->work += static_cast<uint64_t>(count);
    return;
  }
  // v is the root of a component: pop it, label it, then rebuild the caches
  // that still name one of its nodes (they are no longer on the stack).
  const int32_t top = s->depth;
  int32_t x;
  do {
    x = s->tarjan[--s->depth];
    const int32_t opp = s->index[opposite_of(x, n)];
    s->index[x] = opp >= 2 * n ? kNone : 2 * n + v;
  } while (x != v);
  for (int32_t k = s->depth; k < top; ++k) {
    x = s->tarjan[k];
    const int32_t count = target_list(s, x, &list);
    for (int32_t i = 0; i < count; ++i) {
      const CliqueSccState *c = &s->states[list[i]];
      if (c->best == x || c->second == x) cache_rebuild(s, list[i]);
    }
    s->work += static_cast<uint64_t>(count) + 1;
  }
}

// One depth-first search from start (unvisited). 0, or ZRVERR_NO_MEMORY
// when a frame block could not be had.
int clique_scc_visit(SccSearch *s, int32_t start) {
  const CliqueTable *t = s->t;
  const int32_t n = s->n;
  if (!enter_node(s, start)) return ZRVERR_NO_MEMORY;
  while (!s->frames.empty()) {
    SccFrame *f = s->frames.back();
    const int32_t count = t->incidence_counts[f->plain][f->column];
    const int32_t *inc = t->incidence_lists[f->plain][f->column];
    const int32_t opp = opposite_of(f->node, n);
    int32_t child = -1;
    while (f->inc_pos < count) {
      const int32_t q = inc[f->inc_pos];
      const int32_t size = t->clique_sizes[q];
      const int32_t *lits = t->clique_literals[q];
      CliqueSccState *c = &s->states[q];
      int32_t p = c->frontier;
      if (f->clique_pos >= 0) {
        // Back from the target of member clique_pos.
        p = f->clique_pos;
        f->smallest = std::min(f->smallest, s->low[target_of(lits[p], n)]);
        if (p == c->frontier) c->frontier = p + 1;
        p = std::max(p + 1, c->frontier);
      }
      for (; p < size; p = std::max(p + 1, c->frontier)) {
        const int32_t column = clique_literal_column(lits[p]);
        ++s->work;
        if (column == f->column) {
          // No target of this node; at the frontier the opposite node, the
          // target of the other members, decides whether the frontier passes.
          if (p == c->frontier && s->index[opp] != -1) {
            if (on_stack(s, opp)) cache_enter(c, opp, s->low[opp]);
            c->frontier = p + 1;
          }
          continue;
        }
        if (!binary(s, column)) {
          if (p == c->frontier) c->frontier = p + 1;
          continue;
        }
        const int32_t w = target_of(lits[p], n);
        if (s->index[w] == -1) {
          f->clique_pos = p;
          child = w;
          break;
        }
        if (p == c->frontier) {
          // The frontier passes the member: a target still on the stack
          // goes into the cache, which stands for it from now on (it may be
          // on the depth-first path yet and so not have entered it itself).
          if (on_stack(s, w)) cache_enter(c, w, s->low[w]);
          c->frontier = p + 1;
        }
        if (on_stack(s, w)) f->smallest = std::min(f->smallest, s->low[w]);
      }
      if (child >= 0) break;
      f->smallest = std::min(f->smallest, c->best == opp ? c->second_low : c->best_low);
      ++f->inc_pos;
      f->clique_pos = -1;
    }
    s->work += 1;
    if (child >= 0) {
      if (!enter_node(s, child)) return ZRVERR_NO_MEMORY;
      continue;
    }
    finish_node(s);
  }
  return 0;
}

void log_shortage(Environment *env) {
  if (env) msg_printf(env->chan_warning, "Warning:  Clique equivalences skipped: not enough memory.\n");
}

// The work arrays of the pass.
struct SccArrays {
  int32_t *ints = nullptr;  // Tarjan stack, lowlinks and indices, 2n each
  CliqueSccState *states = nullptr;
  SccArrays() = default;
  SccArrays(const SccArrays &) = delete;
  SccArrays &operator=(const SccArrays &) = delete;
  ~SccArrays() {
    mem_free(&ints);
    mem_free(&states);
  }
};

}  // namespace

int clique_equivalences(Environment *env, const CliqueTable *table, AggForest *forest, const char *types,
                        double *lb, double *ub) {
  const CliqueTable *t = clique_table_storage(table);
  if (!t || t->clique_count <= 0 || t->column_count <= 0) return 0;
  if (!forest || !types) return ZRVERR_NULL_POINTER;
  // The arcs are read off the incidence lists; a table that was never
  // compacted has none and gives nothing.
  if (!t->incidence_lists[0]) return 0;
  const int32_t n = t->column_count;
  if (forest->column_count < n) return ZRVERR_INDEX_RANGE;
  if (n > kMaxColumns) {
    log_shortage(env);
    return 0;
  }

  SccArrays a;
  a.ints = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 6 * static_cast<uint64_t>(n)));
  a.states = static_cast<CliqueSccState *>(mem_alloc(sizeof(CliqueSccState) * static_cast<uint64_t>(t->clique_count)));
  if (!a.ints || !a.states) {
    log_shortage(env);
    return 0;
  }
  for (int32_t q = 0; q < t->clique_count; ++q) a.states[q] = {0, -1, kNone, -1, kNone};

  SccSearch s;
  s.t = t;
  s.n = n;
  s.types = types;
  s.tarjan = a.ints;
  s.depth = 0;
  s.low = a.ints + 2 * static_cast<int64_t>(n);
  s.index = a.ints + 4 * static_cast<int64_t>(n);
  s.counter = 0;
  s.states = a.states;
  s.work = static_cast<uint64_t>(t->clique_count) + 2 * static_cast<uint64_t>(n);
  std::fill(s.index, s.index + 2 * static_cast<int64_t>(n), -1);

  int st = 0;
  for (int32_t j = 0; j < n && !st; ++j) {
    if (types[j] != 'B') continue;
    if (s.index[j] == -1) st = clique_scc_visit(&s, j);
    if (!st && s.index[n + j] == -1) st = clique_scc_visit(&s, n + j);
  }
  tick_add(env_counter(env), s.work);
  if (st) {
    log_shortage(env);
    return 0;
  }

  // Each node of a registered component relates its column to the root's:
  // same value x_c = x_root, opposite values x_c = 1 - x_root.
  for (int32_t i = 0; i < 2 * n; ++i) {
    const int32_t label = s.index[i];
    if (label < 2 * n || label == kNone) continue;
    const int32_t r = label - 2 * n;
    if (r == i) continue;
    const bool same = (i < n) == (r < n);
    const int32_t c = i < n ? i : i - n, c_root = r < n ? r : r - n;
    if (int rs = prop_agg_apply_relation(env, forest, types, c, c_root, lb, same ? 1.0 : -1.0, same ? 0.0 : 1.0, ub,
                                         nullptr, nullptr))
      return rs;
  }
  return 0;
}
