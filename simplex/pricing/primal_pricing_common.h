// What the full, devex and steepest-edge primal pricing modules share:
// their object's allocation with the common arrays, the steps of creation
// and release, the free-variable pass and the end of a selection, and the
// whole-array and incremental key updates. Included only by
// simplex/pricing/primal_full_pricing.cpp, simplex/pricing/primal_devex_pricing.cpp, simplex/pricing/primal_steepest_edge.cpp and
// simplex/pricing/primal_steepest_edge_norms.cpp.
#pragma once
#include <cstdint>

#include "simplex/pricing/primal_pricing.h"
#include "simplex/pricing/row_copy.h"

namespace pprice {

inline int64_t round16(int64_t b) { return (b + 15) & ~int64_t{15}; }

// Bytes of the common arrays for alloc_n variables and rows rows.
int64_t common_bytes(int32_t alloc_n, int32_t rows);
// Binds the common arrays at p (zeroed memory); returns the first byte after
// them.
unsigned char *common_attach(PrimalPricingCommon *c, unsigned char *p, int32_t alloc_n, int32_t rows,
                             PricingBias *bias);
// Steps of creation after the object exists: selector reset (also for a
// reused object when ADVIND is 0), candidate list lent to the work record,
// keys stale, empty vectors, the free list of status-3 variables.
void common_start(Environment *env, Problem *lp, PrimalPricingCommon *c, bool fresh);
// Frees the object in slot (the candidate list is detached first when it
// points into it).
void common_free(Problem *lp, void **slot);
// Sizes of an existing object that must be allocated again.
bool outgrown(const PrimalPricingCommon *c, const Problem *lp);
// Variables with a per-variable entry (alloc_n).
int32_t capacity_of(const Problem *lp);

// Frees every primal pricing object other than keep.
void free_others(Problem *lp, const void *keep);

// Creation of a full, devex or steepest-edge object in the work record's
// slot: the other three modules are freed, an object made for a smaller
// problem (or one that ask_new refuses) is dropped, a missing one is
// allocated with the common arrays and extra bytes that bind lays out, the
// common steps run, then the module's own start and the pricing row copy.
// Any failure frees the object and the row copy. 0 or the error.
template <class Obj>
int create_object(Environment *env, Problem *lp, Obj *PrimalSimplexWork::*slot, void (*free_self)(Problem *),
                  int64_t extra_bytes, bool ask_new, void (*bind)(Obj *, unsigned char *, int32_t n),
                  int (*start)(Obj *, Problem *)) {
  PrimalSimplexWork *pw = lp->primal_work;
  if (!pw) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = lp_ticks(env);
  free_others(lp, reinterpret_cast<void *>(pw->*slot));
  if (pw->*slot && (outgrown(&(pw->*slot)->c, lp) || ask_new)) free_self(lp);
  const bool fresh = !(pw->*slot);
  if (fresh) {
    const int32_t n = capacity_of(lp), m = lp->data->nrows;
    const int64_t head = round16(sizeof(Obj));
    const int64_t bytes = head + common_bytes(n, m) + extra_bytes;
    auto *o = static_cast<Obj *>(mem_calloc(1, static_cast<uint64_t>(bytes)));
    if (!o) return ZRVERR_NO_MEMORY;
    o->c.bytes = bytes;
    bind(o, common_attach(&o->c, reinterpret_cast<unsigned char *>(o) + head, n, m, &pw->bias), n);
    pw->*slot = o;
  }
  common_start(env, lp, &(pw->*slot)->c, fresh);
  int st = start ? start(pw->*slot, lp) : 0;
  if (st == 0) st = price_build_row_copy(lp, ticks);
  if (st) {
    free_self(lp);
    price_free_row_copy(lp, ticks);
    return st;
  }
  price_set_primal_costs(lp, ticks);
  return 0;
}

// Frees the object in the slot.
template <class Obj> void free_object(Problem *lp, Obj *PrimalSimplexWork::*slot) {
  PrimalSimplexWork *pw = lp_is_valid(lp) ? lp->primal_work : nullptr;
  if (!pw || !(pw->*slot)) return;
  void *p = pw->*slot;
  common_free(lp, &p);
  pw->*slot = nullptr;
}

// Duals and signed reduced costs from the basic costs with the object's cost
// array; every key is rebuilt before the next selection.
void recompute(PrimalPricingCommon *c, Problem *lp, double *d, double *pi, TickCounter *ticks);

// Free-variable pass, selector and final rule of a selection; keys are the
// selector's values (the signed reduced costs for full pricing).
int32_t select_with_free_pass(PrimalPricingCommon *c, Problem *lp, const int32_t *marks, double tol,
                              const double *keys, TickCounter *ticks);

// Every key anew (1e37 for basic or excluded variables) and the selector
// invalidated; key(j) gives the key of an eligible variable.
template <class Key>
void rebuild_keys(PrimalPricingCommon *c, const Problem *lp, double *keys, Key key, TickCounter *ticks) {
  const int32_t *status = lp->solution->status_all;
  const int32_t *marks = lp->simplex ? lp->simplex->col_ints : nullptr;
  for (int32_t j = 0; j < c->n; ++j)
    keys[j] = status[j] == SPLX_BASIC || (marks && marks[j] != 0) ? SPLX_NOT_PRICED : key(j);
  heap_minsel_invalidate(&c->selector);
  tick_add(ticks, 3 * static_cast<uint64_t>(c->n) + 1);
}

// Key update of the listed variables: nothing while the keys are stale, a
// rebuild when more than two thirds changed, else the listed keys (without
// a status test) and the selector's update.
template <class Key>
void update_keys(PrimalPricingCommon *c, const Problem *lp, double *keys, int32_t count, const int32_t *cols,
                 Key key, TickCounter *ticks) {
  if (c->keys_stale || count <= 0) return;
  if (3 * int64_t{count} > 2 * int64_t{c->n}) {
    rebuild_keys(c, lp, keys, key, ticks);
    return;
  }
  int32_t k = 0;
  for (int32_t t = 0; t < count; ++t)
    if (cols[t] >= 0 && cols[t] < c->n) keys[cols[t]] = key(cols[t]);
  // The selector takes only its own items.
  for (int32_t t = 0; t < count; ++t) k += cols[t] >= 0 && cols[t] < c->n;
  if (k == count) {
    heap_minsel_update(&c->selector, keys, count, cols, ticks);
  } else {
    heap_minsel_invalidate(&c->selector);
  }
  tick_add(ticks, 4 * static_cast<uint64_t>(count) + 1);
}

// Pivot row of the last pivot at r: the caller's vectors when both are
// given; else rho (the caller's, or row r of the basis inverse) times
// [A | slacks] over the pricing row copy into the object. Records the
// work on sampled iterations.
void pivot_row_of(PrimalPricingCommon *c, Problem *lp, int32_t r, const DenseWorkVector *col,
                  PackedSparseVector **rho, DenseWorkVector **row, TickCounter *ticks);

// Selection of devex and steepest edge: stale keys are rebuilt first.
template <class Obj, class Key>
int32_t select_keyed(Obj *o, Problem *lp, const int32_t *marks, double tol, Key key, TickCounter *ticks) {
  if (!o) return -1;
  if (o->c.keys_stale) {
    rebuild_keys(&o->c, lp, o->keys, key, ticks);
    o->c.keys_stale = 0;
  }
  return select_with_free_pass(&o->c, lp, marks, tol, o->keys, ticks);
}

}  // namespace pprice
