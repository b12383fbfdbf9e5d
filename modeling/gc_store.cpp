// The general-constraint store: kind records, nodes, per-column reference
// counts and the renumbering of the buffers after column deletions.
#include "modeling/gc_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "modeling/gc_owner.h"
#include "runtime/nameset.h"

namespace {
// Set while a clone receives its copy: the clone's own records are being
// made by the same walk.
thread_local bool cloning = false;
TickCounter *ticks_of(Environment *env) { return lp_ticks(env); }

// Calls f(buffer, has_values) for every buffer of the node's three lists.
template <class F> void for_each_buffer(GcNode *node, F f) {
  // Plain index lists carry no coefficients, hence the null second argument. The visiting order is
  // fixed, and the rollback in gc_link depends on it.
  for (GcIndexList *b = node->lists; b; b = b->next) f(b, static_cast<SparseVecBuf *>(nullptr));
  for (GcIndexList *b = node->exprs; b; b = b->next) f(b, static_cast<SparseVecBuf *>(b));
  for (GcIndexList *b = node->rows; b; b = b->next) f(b, static_cast<SparseVecBuf *>(b));
}

// Undoes gc_colref_add for one buffer, entry by entry: a column listed twice loses two references.
// Negative indices were never counted, so they are skipped here as well.
void colref_sub(GcColumnRefs *cols, const GcIndexList *b) {
  for (int32_t k = 0; k < b->length; ++k) {
    const int32_t j = b->ind[k];
    if (j < 0 || j >= cols->counts_length) continue;
    cols->ref_count[j] -= 1;
    if (b->role == 1) cols->flagged_count[j] -= 1;
  }
}

// Releases the record through its kind's handler and then the node, but leaves the column counts
// alone. Callers whose counts live on must subtract the node's columns first, as unlink_node does.
void node_free(const GcHandlerTable *t, GcNode **pnode, TickCounter *ticks) {
  GcNode *node = *pnode;
  if (!node) return;
  if (node->data && t && t->free) t->free(&node->data, ticks);
  mem_free(pnode);
}

// Makes room for one more node. The capacity goes 32, 64, 128 and so on; from 0x3fffffff it grows
// by 128, and near the int32 limit by single slots, so that it still fits the int32 field.
int grow_nodes(GcKindRecord *k) {
  if (k->count < k->capacity) return 0;
  int64_t cap;
  if (!k->nodes) cap = 32;
  else if (k->capacity < 0x3fffffff) cap = int64_t(k->capacity) * 2;
  else if (k->capacity < 0x7fffff7f) cap = int64_t(k->capacity) + 128;
  else cap = int64_t(k->count) + 1;
  if (cap > INT32_MAX) return ZRVERR_NO_MEMORY;
  // The old array stays in place until the new one is filled, so a failed allocation leaves the
  // kind usable.
  auto *nodes = static_cast<GcNode **>(mem_calloc(static_cast<uint64_t>(cap), sizeof(GcNode *)));
  if (!nodes) return ZRVERR_NO_MEMORY;
  if (k->count > 0) memcpy(nodes, k->nodes, sizeof(GcNode *) * static_cast<size_t>(k->count));
  mem_free(&k->nodes);
  k->nodes = nodes;
  k->capacity = static_cast<int32_t>(cap);
  return 0;
}

// The kind's name set, made when the first name arrives: every constraint
// already held takes its default name ("i" and its number).
int create_names(GcKindRecord *k, TickCounter *ticks) {
  int st = 0;
  NameSet *names = nameset_create(k->capacity, int64_t(k->capacity) * 16, 'i', 0, &st);
  // Names are matched to constraints by position, so the ones already held must be entered before
  // a new name is appended.
  if (!st && k->count > 0) st = nameset_add(names, k->count, nullptr, ticks);
  if (st) {
    nameset_free(&names);
    return st;
  }
  // Set only after full success; until then the kind counts as having no names.
  k->names = names;
  return 0;
}

// Takes a constraint's columns out of the counts and frees it.
void unlink_node(GcStore *s, const GcHandlerTable *t, GcNode **node, TickCounter *ticks) {
  // The subtraction has to come first, because the buffers may belong to the data that node_free
  // releases.
  for_each_buffer(*node, [&](GcIndexList *b, SparseVecBuf *) { colref_sub(&s->cols, b); });
  node_free(t, node, ticks);
}
}  // namespace

GcStore *gc_store_of(const Problem *lp) {
  const GcOwner *o = gc_owner_of(lp);
  return o ? o->store : nullptr;
}

// Returns the problem's store and creates it on first use. The owner receives the pointer as the
// last step, so a failure on the way leaves the problem without a half-built store.
int gc_store_get(Environment *env, Problem *lp, GcStore **out) {
  *out = nullptr;
  GcOwner *o = gc_owner_get(lp);
  if (!o) return ZRVERR_NO_MEMORY;
  if (o->store) {
    *out = o->store;
    return 0;
  }
  auto *s = static_cast<GcStore *>(mem_calloc(1, sizeof(GcStore)));
  if (!s) return ZRVERR_NO_MEMORY;
  s->kinds = static_cast<GcKindRecord *>(mem_calloc(GC_KIND_COUNT, sizeof(GcKindRecord)));
  if (!s->kinds) {
    mem_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  s->kind_count = GC_KIND_COUNT;
  // A length of -1 means that no column renumbering is pending.
  s->cols.remap_length = -1;
  s->saved_cols = -1;
  s->reduce_setting = kParamReduce.get(env);
  // Ensures that a problem with a store also has a column type array.
  if (!lp->data->ctype) {
    const int st = mipdata_create_ctype(env, lp);
    if (st) {
      mem_free(&s->kinds);
      mem_free(&s);
      return st;
    }
  }
  o->store = s;
  *out = s;
  return 0;
}

int gc_colref_add(GcColumnRefs *cols, const GcIndexList *buf, int32_t role, TickCounter *ticks) {
  // The largest index is found first, so the arrays grow at most once and before any count
  // changes. If the allocation fails, nothing of this buffer has been counted, which the rollback
  // in gc_link relies on.
  int64_t need = 0;
  for (int32_t k = 0; k < buf->length; ++k)
    if (buf->ind[k] + int64_t(1) > need) need = buf->ind[k] + int64_t(1);
  if (need > cols->counts_length) {
    int64_t len = cols->counts_length > 0 ? cols->counts_length : 128;
    while (len < need) len = len >= 0x3fffffff ? INT32_MAX : len * 2;
    // One block holds both count arrays, ref_count in the first half and flagged_count in the
    // second. With 128 entries present and a highest index of 300, len goes to 256 and then 512,
    // and the block has 1024 entries. Only ref_count may be freed, since flagged_count points into
    // the middle.
    auto *block = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(len) * 2, sizeof(int64_t)));
    if (!block) return ZRVERR_NO_MEMORY;
    if (cols->counts_length > 0) {
      memcpy(block, cols->ref_count, sizeof(int64_t) * static_cast<size_t>(cols->counts_length));
      memcpy(block + len, cols->flagged_count, sizeof(int64_t) * static_cast<size_t>(cols->counts_length));
    }
    mem_free(&cols->ref_count);
    cols->ref_count = block;
    cols->flagged_count = block + len;
    cols->counts_length = static_cast<int32_t>(len);
  }
  for (int32_t k = 0; k < buf->length; ++k) {
    const int32_t j = buf->ind[k];
    if (j < 0) continue;
    cols->ref_count[j] += 1;
    if (role == 1) cols->flagged_count[j] += 1;
  }
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(buf->length) + 1);
  return 0;
}

// Appends a node whose data is already set to its kind. On failure the node and its data remain
// the caller's, and the counts added here are taken back. The store may have been created by the
// call and then remains, empty; gc_add cleans that up.
int gc_link(Environment *env, Problem *lp, GcNode *node, int32_t kind, const char *name) {
  if (!lp) return ZRVERR_NULL_POINTER;
  GcStore *s = nullptr;
  int st = gc_store_get(env, lp, &s);
  if (st) return st;
  if (kind < GC_KIND_INDICATOR || kind >= s->kind_count) return ZRVERR_BAD_ARGUMENT;
  TickCounter *ticks = ticks_of(env);
  const GcHandlerTable *t = gc_handler_table(kind);
  // Cleared before the link handler runs, because the handler is what attaches buffers. A kind
  // without one, such as the set variables, keeps empty lists and so references no column.
  node->lists = nullptr;
  node->exprs = nullptr;
  node->rows = nullptr;
  if (t && t->link && (st = t->link(node, node->data, ticks, kind, &s->cols))) return st;
  // Count the columns; a failure takes back what was counted.
  GcIndexList *failed_at = nullptr;
  for_each_buffer(node, [&](GcIndexList *b, SparseVecBuf *) {
    if (st) return;
    if ((st = gc_colref_add(&s->cols, b, b->role, ticks))) failed_at = b;
  });
  auto uncount = [&]() {
    bool stop = false;
    for_each_buffer(node, [&](GcIndexList *b, SparseVecBuf *) {
      // Walks the buffers in the order they were counted and stops at the one that failed, since
      // that one and those after it were never added. When counting succeeded, failed_at is null
      // and every buffer is taken back.
      if (stop || b == failed_at) {
        stop = true;
        return;
      }
      colref_sub(&s->cols, b);
    });
  };
  if (st) {
    uncount();
    return st;
  }
  GcKindRecord *k = &s->kinds[kind];
  // Room is made before the names are touched, so that after the name step nothing can fail any
  // more and names and nodes stay the same in number.
  if ((st = grow_nodes(k))) {
    uncount();
    return st;
  }
  // Names: once a set exists it holds one name per constraint.
  if (name && !k->names) {
    // If the set was made but the new name cannot be added, the set is dropped again and the kind
    // is back to having no names.
    if (!(st = create_names(k, ticks)) && (st = nameset_add(k->names, 1, &name, ticks))) nameset_free(&k->names);
    if (st) {
      uncount();
      return st;
    }
  } else if (k->names) {
    // An unnamed constraint still takes a slot in an existing set; the null text asks for the
    // default name.
    const char *const *texts = name ? &name : nullptr;
    if ((st = nameset_add(k->names, 1, texts, ticks))) {
      uncount();
      return st;
    }
  }
  k->nodes[k->count++] = node;
  s->total += 1;
  if (!cloning) lp_mip_record_ensure(env, lp);
  lp_update_type(lp);
  return 0;
}

// Wraps data in a node and links it. The store owns data only after a return of 0; on failure the
// caller must release it.
int gc_add(Environment *env, Problem *lp, void *data, int32_t kind, const char *name) {
  GcStore *s = nullptr;
  int st = gc_store_get(env, lp, &s);
  if (st) return st;
  // Remembers whether the store held anything, so that a failed first addition does not leave an
  // empty store behind.
  const bool fresh = s->total == 0;
  auto discard_fresh = [&]() {
    if (fresh && s->total == 0) {
      GcOwner *o = gc_owner_of(lp);
      gc_store_free(env, &o->store);
    }
  };
  if (kind < GC_KIND_INDICATOR || kind >= s->kind_count || !gc_handler_table(kind)) {
    discard_fresh();
    return ZRVERR_BAD_ARGUMENT;
  }
  auto *node = static_cast<GcNode *>(mem_calloc(1, sizeof(GcNode)));
  if (!node) {
    discard_fresh();
    return ZRVERR_NO_MEMORY;
  }
  node->data = data;
  if ((st = gc_link(env, lp, node, kind, name))) {
    // Detached before the node is freed, because the data goes back to the caller.
    node->data = nullptr;
    mem_free(&node);
    discard_fresh();
    return st;
  }
  lp_solutions_stale(env, lp, 1);
  return 0;
}

// Carries a pending renumbering into every buffer, dropping entries of deleted columns. With
// column 1 of 4 deleted the map is {0, -1, 1, 2}, and indices {1, 3} with values {5, 7} become {2}
// with {7}. A constraint that loses all its entries stays in the store.
void gc_apply_column_map(GcColumnRefs *cols, GcStore *store, TickCounter *ticks) {
  if (cols->remap_length <= 0) return;
  const int32_t *map = cols->remap;
  const int32_t len = cols->remap_length;
  int64_t work = 0;
  for (int32_t kind = GC_KIND_INDICATOR; kind < store->kind_count; ++kind) {
    GcKindRecord *k = &store->kinds[kind];
    for (int32_t i = 0; i < k->count; ++i)
      for_each_buffer(k->nodes[i], [&](GcIndexList *b, SparseVecBuf *v) {
        int32_t kept = 0;
        for (int32_t e = 0; e < b->length; ++e) {
          const int32_t old = b->ind[e];
          const int32_t now = old >= 0 && old < len ? map[old] : -1;
          if (now < 0) continue;
          // Compacting in place is possible because kept never runs ahead of e, so no unread entry
          // is overwritten.
          b->ind[kept] = now;
          if (v) v->val[kept] = v->val[e];
          ++kept;
        }
        work += b->length;
        b->length = kept;
      });
  }
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(work) + 1);
  // Marks the map as used up. Applying it twice would renumber indices that are already new.
  cols->remap_length = -1;
}

void gc_remove_range(Environment *env, Problem *lp, int32_t kind, int32_t begin, int32_t end) {
  GcStore *s = gc_store_of(lp);
  if (!s || kind < GC_KIND_INDICATOR || kind >= s->kind_count) return;
  TickCounter *ticks = ticks_of(env);
  // The counts are already in the new numbering, so the buffers must be brought up to date before
  // their columns are subtracted.
  gc_apply_column_map(&s->cols, s, ticks);
  GcKindRecord *k = &s->kinds[kind];
  if (begin < 0 || end >= k->count || end < begin) return;
  const GcHandlerTable *t = gc_handler_table(kind);
  for (int32_t i = begin; i <= end; ++i) unlink_node(s, t, &k->nodes[i], ticks);
  const int32_t gone = end - begin + 1;
  if (k->names) nameset_delete_range(k->names, begin, end);
  // Closes the gap: removing 1 to 2 out of five nodes moves the two pointers from position 3 down
  // to position 1. Later constraints therefore change their index, and the names are shifted along
  // with them.
  memmove(k->nodes + begin, k->nodes + end + 1, sizeof(GcNode *) * static_cast<size_t>(k->count - end - 1));
  k->count -= gone;
  s->total -= gone;
  if (s->total == 0) {
    GcOwner *o = gc_owner_of(lp);
    // The last constraint takes the store with it. Callers must not use a store or kind pointer
    // they held across this call.
    gc_store_free(env, &o->store);
  }
}

void gc_store_free(Environment *env, GcStore **store) {
  GcStore *s = *store;
  if (!s) return;
  TickCounter *ticks = ticks_of(env);
  for (int32_t kind = GC_KIND_INDICATOR; kind < s->kind_count; ++kind) {
    GcKindRecord *k = &s->kinds[kind];
    const GcHandlerTable *t = gc_handler_table(kind);
    // Column counts are not adjusted node by node, since the count arrays are released as a whole
    // below.
    for (int32_t i = 0; i < k->count; ++i) node_free(t, &k->nodes[i], ticks);
    mem_free(&k->nodes);
    k->count = k->capacity = 0;
    nameset_free(&k->names);
  }
  mem_free(&s->cols.remap);
  mem_free(&s->cols.ref_count);
  // Not freed by itself: it points into the block just released with ref_count.
  s->cols.flagged_count = nullptr;
  mem_free(&s->kinds);
  mem_free(store);
}

namespace {

// Copies every constraint of source, kind by kind, into lp's store with its
// name (a kind without a copy handler has nothing to copy). The first
// failing status; the caller frees the store on failure.
int copy_nodes(Environment *env, Problem *lp, const GcStore *source) {
  int st = 0;
  for (int32_t kind = GC_KIND_INDICATOR; kind < source->kind_count && !st; ++kind) {
    const GcKindRecord *k = &source->kinds[kind];
    const GcHandlerTable *t = gc_handler_table(kind);
    if (!t || !t->copy) continue;
    for (int32_t i = 0; i < k->count && !st; ++i) {
      void *copy = nullptr;
      // A failing status ends both loops through their conditions; success with a null copy merely
      // skips the constraint.
      if ((st = t->copy(env, k->nodes[i], k->nodes[i]->data, &copy)) || !copy) continue;
      auto *node = static_cast<GcNode *>(mem_calloc(1, sizeof(GcNode)));
      if (!node) {
        if (t->free) t->free(&copy, ticks_of(env));
        return ZRVERR_NO_MEMORY;
      }
      node->data = copy;
      const char *name = k->names ? nameset_get(k->names, i) : nullptr;
      // gc_link has already taken its counts back on failure, so only the node and the copied data
      // are left to free.
      if ((st = gc_link(env, lp, node, kind, name))) node_free(t, &node, ticks_of(env));
    }
  }
  return st;
}

}  // namespace

int gc_store_copy(Environment *env, Problem *lp, const GcStore *source) {
  int st = 0;
  if (!env_is_valid(env)) st = ZRVERR_NO_ENVIRONMENT;
  else if (!lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  else if (!lp_is_single_problem(lp)) st = ZRVERR_NOT_SINGLE_PROBLEM;
  GcOwner *o = gc_owner_of(lp);
  if (st) {
    if (o) gc_store_free(env, &o->store);
    return st;
  }
  if ((st = lp_flush_pending(env, lp))) return st;
  if (!lp->data->ctype && (st = mipdata_create_ctype(env, lp))) return st;
  // The destination's constraints are replaced, not merged. The source must not be this problem's
  // own store, because it is read after this point.
  if (o) gc_store_free(env, &o->store);
  lp_invalidate_for_change(env, lp, 11);
  if (!source || source->total == 0) return 0;
  if ((st = lp_mip_record_ensure(env, lp))) return st;
  GcStore *s = nullptr;
  if ((st = gc_store_get(env, lp, &s))) return st;
  st = copy_nodes(env, lp, source);
  if (st) {
    o = gc_owner_of(lp);
    if (o) gc_store_free(env, &o->store);
  }
  return st;
}

int gc_store_clone(Environment *env, Problem *lp, const GcStore *source) {
  GcOwner *o = gc_owner_get(lp);
  if (!o) return ZRVERR_NO_MEMORY;
  // Unlike gc_store_copy, this neither validates the arguments nor flushes pending changes, so the
  // caller must pass a usable problem.
  gc_store_free(env, &o->store);
  if (!source || source->total == 0) return 0;
  GcStore *s = nullptr;
  int st = gc_store_get(env, lp, &s);
  // Nothing between setting and clearing the flag returns, so it cannot stay set for later calls
  // on this thread.
  cloning = true;
  if (!st) st = copy_nodes(env, lp, source);
  cloning = false;
  if (st) gc_store_free(env, &gc_owner_of(lp)->store);
  return st;
}

int64_t gc_total_count(Environment *, const Problem *lp) {
  const GcStore *s = gc_store_of(lp);
  return s ? s->total : 0;
}

// Counts entries, not constraints: a column listed twice in one buffer adds 2. Columns beyond the
// count arrays were never referenced and give 0.
int64_t gc_column_refcount(const Problem *lp, int32_t column) {
  const GcStore *s = gc_store_of(lp);
  return s && column >= 0 && column < s->cols.counts_length ? s->cols.ref_count[column] : 0;
}

NameSet *gc_kind_names(const GcStore *store, int32_t kind) {
  return store && kind >= 0 && kind < store->kind_count ? store->kinds[kind].names : nullptr;
}

char **gc_kind_name_array(const GcStore *store, int32_t kind) {
  NameSet *n = gc_kind_names(store, kind);
  return n ? nameset_names(n) : nullptr;
}

int32_t gc_kind_count(const GcStore *store, int32_t kind) {
  return store && kind >= 0 && kind < store->kind_count ? store->kinds[kind].count : 0;
}

// No check is made here: the store must exist and i must be below gc_kind_count of the kind. The
// pointer remains the store's property.
void *gc_kind_data(const GcStore *store, int32_t kind, int32_t i) { return store->kinds[kind].nodes[i]->data; }

// map gives each old column its new index, or a negative number if it is deleted. The only failing
// step, the allocation, comes before any count or buffer is changed.
int gc_cols_deleted(Environment *env, Problem *lp, const int32_t *map, int32_t old_count) {
  GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  GcColumnRefs *c = &s->cols;
  if (c->remap_length < old_count) {
    if (c->remap_capacity < old_count) {
      auto *m = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(old_count) * sizeof(int32_t)));
      if (!m) return ZRVERR_NO_MEMORY;
      mem_free(&c->remap);
      c->remap = m;
      c->remap_capacity = old_count;
    }
    // Starts from the identity, so that the composition below yields exactly the new map when
    // nothing was pending.
    for (int32_t j = 0; j < old_count; ++j) c->remap[j] = j;
    c->remap_length = old_count;
  }
  for (int32_t e = 0; e < c->remap_length; ++e) {
    const int32_t d = c->remap[e];
    if (d < 0) continue;
    // Chains the maps: a column an earlier deletion moved to d now goes where map sends d.
    c->remap[e] = d < old_count && map[d] >= 0 ? map[d] : -1;
  }
  // The counts move with their columns.
  int32_t next = 0;
  const int32_t cover = old_count < c->counts_length ? old_count : c->counts_length;
  for (int32_t j = 0; j < cover; ++j) {
    if (map[j] < 0) continue;
    // Survivors must keep their relative order, because they are packed by a running position and
    // not by map[j]. With column 1 of 3 deleted, counts {2, 1, 3} become {2, 3, 0}.
    c->ref_count[next] = c->ref_count[j];
    c->flagged_count[next] = c->flagged_count[j];
    ++next;
  }
  // The freed tail is zeroed, so columns added later under these indices start without references.
  for (int32_t j = next; j < c->counts_length; ++j) c->ref_count[j] = c->flagged_count[j] = 0;
  gc_apply_column_map(c, s, ticks_of(env));
  return 0;
}

void gc_refresh_columns(Environment *env, Problem *lp) {
  GcStore *s = gc_store_of(lp);
  if (s) gc_apply_column_map(&s->cols, s, ticks_of(env));
}

int64_t gc_count_violations(Environment *env, Problem *lp, const double *x) {
  const LpData *d = lp->data;
  if (!d->ctype) return 0;
  const double t = kParamEprhs.get(env);
  int64_t count = 0;
  // Columns of type N and S may be zero or at least their lower bound. With lb = 2 and t = 1e-6, x
  // = 1 counts as a violation, while x = 0 and x = 2 do not.
  for (int32_t j = 0; j < d->ncols; ++j)
    if ((d->ctype[j] == 'N' || d->ctype[j] == 'S') && x[j] < d->lb[j] - t && std::fabs(x[j]) > t) ++count;
  GcStore *s = gc_store_of(lp);
  if (!s) return count;
  gc_apply_column_map(&s->cols, s, ticks_of(env));
  for (int32_t kind = GC_KIND_INDICATOR; kind < s->kind_count; ++kind) {
    const GcHandlerTable *tb = gc_handler_table(kind);
    // Kinds without a check handler, such as the set variables, add nothing to the count.
    if (!tb || !tb->check) continue;
    const GcKindRecord *k = &s->kinds[kind];
    for (int32_t i = 0; i < k->count; ++i)
      if (!tb->check(env, k->nodes[i]->data, x)) ++count;
  }
  return count;
}

int gc_presolve_all(Environment *env, BoundPropagator *bp, Problem *lp, TickCounter *) {
  GcStore *s = gc_store_of(lp);
  if (!s) return 0;
  gc_apply_column_map(&s->cols, s, ticks_of(env));
  for (int32_t kind = GC_KIND_INDICATOR; kind < GC_KIND_COUNT && kind < s->kind_count; ++kind) {
    const GcHandlerTable *t = gc_handler_table(kind);
    if (!t || !t->presolve) continue;
    const GcKindRecord *k = &s->kinds[kind];
    // The count is fixed before the loop, so constraints of the same kind that a handler might
    // append are not visited in this pass.
    const int32_t n = k->count;
    for (int32_t i = 0; i < n; ++i) {
      const int st = t->presolve(env, lp, bp, k->nodes[i]->data);
      if (st) return st;
    }
  }
  return 0;
}

void gc_drop_small_coefs(GcStore *store, TickCounter *ticks, double tol) {
  if (!store) return;
  for (int32_t kind = GC_KIND_INDICATOR; kind < store->kind_count; ++kind) {
    const GcKindRecord *k = &store->kinds[kind];
    for (int32_t i = 0; i < k->count; ++i) {
      // Plain index lists are left out, as they have no coefficients to compare with tol.
      for (GcIndexList *b = k->nodes[i]->exprs; b; b = b->next)
        gc_sparse_buf_drop_small(static_cast<SparseVecBuf *>(b), ticks, tol);
      for (GcIndexList *b = k->nodes[i]->rows; b; b = b->next)
        gc_sparse_row_drop_small(static_cast<SparseRowBuf *>(b), ticks, tol);
    }
  }
}

// ---------------------------------------------------------------------------
// Counting, deletion and names by kind code.

int64_t gc_count_of_type(Environment *env, Problem *lp, const GcStore *store, int32_t kind) {
  // Codes 1 to 5 are counted outside the store, with 1 and 2 both giving the columns; other codes
  // are answered from the store passed in, which may be null.
  if (!lp_is_valid(lp) || kind < 1) return 0;
  switch (kind) {
    case 1:
    case 2: return lp_num_cols(lp);
    case 3: return lp_num_rows(lp);
    case 4: return qc_count(lp);
    case 5: return mipdata_sos_count_checked(env, lp);
    default: return gc_kind_count(store, kind);
  }
}

int gc_delete_range(Environment *env, Problem *lp, int32_t kind, int32_t begin, int32_t end) {
  int st = 0;
  switch (kind) {
    case 3: st = chg_del_rows(env, lp, begin, end); break;
    case 4: st = ZRVERR_UNSUPPORTED; break;
    case 5:
      if (!util_check_begin_end(env, "ZRVdelgconstrs", begin, end, 0, mipdata_sos_count_checked(env, lp)))
        return ZRVERR_INDEX_RANGE;
      st = mipdata_del_sos_range(env, lp, begin, end);
      break;
    default: {
      GcStore *s = gc_store_of(lp);
      if (!s || kind >= s->kind_count) return ZRVERR_INDEX_RANGE;
      // Checked here because gc_remove_range returns silently on a bad range, and the caller would
      // take that for success.
      if (!util_check_begin_end(env, "ZRVdelgconstrs", begin, end, 0, s->kinds[kind].count))
        return ZRVERR_INDEX_RANGE;
      gc_remove_range(env, lp, kind, begin, end);
      lp_invalidate_for_change(env, lp, 11);
    }
  }
  if (!st) lp_solutions_stale(env, lp, 1);
  return st;
}

// flags is input and output: nonzero on entry deletes the constraint, and on return it holds the
// new index or -1. For stored kinds {0, 1, 0} becomes {0, -1, 1}.
int gc_delete_set(Environment *env, Problem *lp, int32_t kind, int32_t *flags) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (!flags) return ZRVERR_NULL_POINTER;
  if (kind < 1 || kind >= GC_KIND_COUNT) return ZRVERR_BAD_ARGUMENT;
  int st = 0;
  switch (kind) {
    case 3: st = chg_del_setrows(env, lp, flags); break;
    case 4: st = ZRVERR_UNSUPPORTED; break;  // no owner of quadratic constraints is built
    case 5: st = mipdata_del_sos_set(env, lp, flags); break;
    default: {
      GcStore *s = gc_store_of(lp);
      if (!s || kind >= s->kind_count) return ZRVERR_INDEX_RANGE;
      TickCounter *ticks = ticks_of(env);
      gc_apply_column_map(&s->cols, s, ticks);
      GcKindRecord *k = &s->kinds[kind];
      const GcHandlerTable *t = gc_handler_table(kind);
      int32_t kept = 0;
      for (int32_t i = 0; i < k->count; ++i) {
        if (flags[i] == 0) {
          flags[i] = kept;
          // kept is at most i, so survivors slide down over slots that were already handled.
          k->nodes[kept++] = k->nodes[i];
          continue;
        }
        unlink_node(s, t, &k->nodes[i], ticks);
        flags[i] = -1;
        // Earlier removals moved this constraint's name to position kept.
        if (k->names) nameset_delete(k->names, kept);
        --s->total;
      }
      tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(k->count) + 1);
      // The old count is needed for the loop and the ticks, so it is replaced only now; s and k
      // may be gone after the store is freed below.
      k->count = kept;
      lp_invalidate_for_change(env, lp, 11);
      if (s->total == 0) gc_store_free(env, &gc_owner_of(lp)->store);
    }
  }
  if (!st) lp_solutions_stale(env, lp, 1);
  return st;
}

int gc_get_constrs(Environment *env, Problem *lp, int32_t kind, void **out, int32_t begin, int32_t end) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (!out) return ZRVERR_NULL_POINTER;
  if (kind < 1 || kind >= GC_KIND_COUNT) return ZRVERR_BAD_ARGUMENT;
  // Rows, quadratic constraints and the sets are read through their owners.
  if (kind >= 3 && kind <= 5) return kind == 5 ? ZRVERR_UNSUPPORTED : 0;
  const GcStore *s = gc_store_of(lp);
  if (!s || kind >= s->kind_count) return ZRVERR_INDEX_RANGE;
  if (!util_check_begin_end(env, "ZRVgetgconstrs", begin, end, 0, s->kinds[kind].count)) return ZRVERR_INDEX_RANGE;
  const GcHandlerTable *t = gc_handler_table(kind);
  // All outputs are cleared first, so after a failure the caller can tell the copies made so far
  // from slots never reached and release them.
  for (int32_t i = begin; i <= end; ++i) out[i - begin] = nullptr;
  if (!t || !t->copy) return ZRVERR_UNSUPPORTED;
  for (int32_t i = begin; i <= end; ++i) {
    const GcNode *node = s->kinds[kind].nodes[i];
    // Each result is a separate copy that the caller must free. The node argument is null here, so
    // a copy handler has to work from the data alone.
    if (int st = t->copy(env, nullptr, node->data, &out[i - begin])) return st;
  }
  return 0;
}

const char *gc_get_name(Environment *env, Problem *lp, int32_t kind, int32_t i) {
  const GcStore *s = gc_store_of(lp);
  if (!s || kind < GC_KIND_INDICATOR || kind >= s->kind_count) return nullptr;
  if (!util_check_begin_end(env, "ZRVgcGetName", i, i, 0, s->kinds[kind].count)) return nullptr;
  const NameSet *names = s->kinds[kind].names;
  // Null can mean a bad kind or index, but also a valid constraint of a kind that never received a
  // name.
  return names ? nameset_get(names, i) : nullptr;
}

int gc_set_name(Environment *env, Problem *lp, int32_t kind, int32_t i, const char *name) {
  GcStore *s = gc_store_of(lp);
  if (!s || kind < GC_KIND_INDICATOR || kind >= s->kind_count) return ZRVERR_INDEX_RANGE;
  GcKindRecord *k = &s->kinds[kind];
  if (!util_check_begin_end(env, "ZRVgcSetName", i, i, 0, k->count)) return ZRVERR_INDEX_RANGE;
  // Every constraint gets its default name before the one renamed.
  if (!k->names)
    if (int st = create_names(k, ticks_of(env))) return st;
  return nameset_rename(k->names, 1, &i, &name);
}

void gc_mark_continuous_refs(const GcStore *store, const Problem *lp, char *ctype) {
  if (!store || !ctype || !lp_is_valid(lp)) return;
  // The count arrays grow in steps and may be longer or shorter than the column count, so only
  // indices valid in both are visited.
  const int32_t n = std::min(lp->data->ncols, store->cols.counts_length);
  for (int32_t j = 0; j < n; ++j)
    if (store->cols.ref_count[j] > 0 && ctype[j] == 'C') ctype[j] = 'c';
}

int gc_api_delete_range(Environment *env, Problem *lp, int32_t kind, int32_t begin, int32_t end) {
  if (kind < 1 || kind >= GC_KIND_COUNT) return ZRVERR_BAD_ARGUMENT;
  // An empty range is accepted as nothing to do, before pending changes are flushed.
  if (end < begin) return 0;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  st = gc_delete_range(env, lp, kind, begin, end);
  // Removing the last general constraint can change the problem type, so it is worked out again
  // whatever the status.
  lp_update_type(lp);
  return st;
}

// The constraints themselves stay. A later named addition or gc_set_name builds the set again,
// with default names for those present.
void gc_free_names(Problem *lp) {
  GcStore *s = gc_store_of(lp);
  if (!s) return;
  for (int32_t kind = GC_KIND_INDICATOR; kind < s->kind_count && kind < GC_KIND_COUNT; ++kind)
    nameset_free(&s->kinds[kind].names);
}

int gc_find_by_name(Environment *, Problem *lp, int32_t kind, const char *name, int32_t *index) {
  if (!name || !index) return ZRVERR_NULL_POINTER;
  const GcStore *s = gc_store_of(lp);
  // A kind without constraints reports that the name was not found; constraints that carry no
  // names give a different code below. The index is written only on success.
  if (kind < 1 || gc_kind_count(s, kind) == 0) return ZRVERR_NAME_NOT_FOUND;
  NameSet *names = gc_kind_names(s, kind);
  if (!names) return ZRVERR_NO_NAMES;
  const int32_t i = nameset_find(names, name);
  if (i < 0) return ZRVERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}
