// Cut-pool sets and cut index lists: per-thread pools, the shared pool with
// its active list, merging new cuts and handing active cuts to the threads.
#include "mip/lp/cut_pool_set.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/mt/team.h"

namespace {

constexpr int32_t kPoolCuts = 50;
constexpr int64_t kPoolNonzeros = 500;
constexpr int32_t kListCapacity = 50;

CutPool *shared_of(const CutPoolSet *set) {
  if (!set) return nullptr;
  return set->shared ? set->shared : (set->parent ? shared_of(set->parent) : nullptr);
}
CutIndexList *active_of(const CutPoolSet *set) {
  if (!set) return nullptr;
  return set->shared ? set->active : (set->parent ? active_of(set->parent) : nullptr);
}

void free_threads(CutPoolSet *set, TickCounter *tc) {
  for (int32_t t = 0; t < set->threads; ++t) {
    if (set->new_cuts) cutpool_free(&set->new_cuts[t]);
    if (set->to_lp) cutpool_free(&set->to_lp[t]);
    if (set->thread_lists) cutpool_list_free(&set->thread_lists[t]);
  }
  cutpool_charge(tc, 3 * uint64_t(set->threads > 0 ? set->threads : 0));
  mem_free(&set->new_cuts);
  mem_free(&set->to_lp);
  mem_free(&set->thread_lists);
  mem_free(&set->handed);
  set->threads = 0;
}

int grow_list(CutIndexList *list, int64_t want) {
  if (want <= list->capacity) return 0;
  int64_t cap = 2 * int64_t(list->capacity);
  if (cap < want) cap = want;
  if (cap > INT32_MAX / 4) return ZRVERR_NO_MEMORY;
  void *p = mem_realloc(list->entries, uint64_t(cap) * sizeof(int32_t));
  if (!p) return ZRVERR_NO_MEMORY;
  list->entries = static_cast<int32_t *>(p);
  list->capacity = int32_t(cap);
  return 0;
}

// Linear search, one tick per entry looked at.
bool list_has(const CutIndexList *list, int32_t slot, TickCounter *tc) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->entries[i] == slot) {
      cutpool_charge(tc, uint64_t(i) + 1);
      return true;
    }
  cutpool_charge(tc, uint64_t(list->count) + 1);
  return false;
}

// Merges the live cuts of a new-cut pool into the shared pool, the active list
// and the type counters, and clears the new-cut pool. The shared slots of the
// cuts in the pool's slots below `handed` (on the thread's LP already) go to
// `on_lp` when given. The caller holds the shared pool's write lock.
int merge_new_cuts(CutPoolSet *owner, CutPool *shared, CutIndexList *active, CutPool *fresh, CutIndexList *seen,
                   TickCounter *tc, int32_t handed = 0, CutIndexList *on_lp = nullptr) {
  const int32_t live = cutpool_live_count(fresh);
  // Room for every cut first: a failure then never leaves a cut in the shared
  // pool without its active-list entry.
  if (int st = grow_list(active, int64_t(active->count) + live)) return st;
  if (seen)
    if (int st = grow_list(seen, int64_t(seen->count) + live)) return st;
  for (int32_t k = 0, taken = 0; k < fresh->count && taken < live; ++k) {
    const Cut *c = fresh->slots[k];
    if (!c || c->tag < 0) continue;
    ++taken;
    cutpool_charge(tc, 2);
    int32_t dup = 0, s = -1;
    if (int st = cutpool_insert(shared, c, &dup, &s, tc)) return st;
    if (s < 0) continue;
    if (seen)
      if (int st = cutpool_list_append(seen, s)) return st;
    if (on_lp && k < handed)
      if (int st = cutpool_list_append(on_lp, s)) return st;
    // A cut of a subtree gets its shared slot but is never handed to the
    // LPs of the other nodes.
    if (c->local) continue;
    // The same cut found valid for the whole search.
    if (dup && shared->slots[s]) shared->slots[s]->local = 0;
    if (dup && list_has(active, s, tc)) continue;
    if (int st = cutpool_list_append(active, s)) return st;
    if (c->type < CUT_TYPE_COUNT) owner->type_counts[c->type] += 1;
  }
  if (fresh->count > 0) {
    cutpool_charge(tc, 1);
    cutpool_clear(nullptr, fresh);
  }
  return 0;
}

// Hands the active cuts from *position on to a thread's to-LP pool and list,
// except the slots in `skip` (given: cuts the thread's LP has already).
int distribute(CutPool *shared, CutIndexList *active, CutPool *to_lp, CutIndexList *list, int32_t *position,
               TickCounter *tc, const CutIndexList *skip = nullptr) {
  const int32_t from = *position < 0 ? 0 : *position;
  // Room first, so that no cut reaches the to-LP pool without its list entry.
  if (from < active->count)
    if (int st = grow_list(list, int64_t(list->count) + (active->count - from))) return st;
  for (int32_t i = from; i < active->count; ++i) {
    const int32_t s = active->entries[i];
    if (s < 0 || s >= shared->count) return ZRVERR_INDEX_RANGE;
    cutpool_charge(tc, 1);
    if (skip && skip->count > 0 && list_has(skip, s, tc)) {
      *position = i + 1;
      continue;
    }
    int32_t dup = 0, slot = -1;
    if (int st = cutpool_insert(to_lp, shared->slots[s], &dup, &slot, tc)) return st;
    if (slot >= 0 && !dup)
      if (int st = cutpool_list_append(list, s)) return st;
    // The position follows every cut handed out, so that a merge after a
    // failure does not hand the same cut to the LP twice.
    *position = i + 1;
  }
  *position = active->count;
  return 0;
}

// Hands the thread's new cuts from its handed count on to its to-LP pool (a
// set without a shared pool): copies, as the new-cut pool keeps its cuts for
// the merge into the parent.
int hand_pending(CutPoolSet *set, int32_t thread, TickCounter *tc) {
  CutPool *fresh = set->new_cuts[thread];
  int32_t &handed = set->handed[thread];
  if (handed > fresh->count) handed = fresh->count;
  for (int32_t k = handed; k < fresh->count; ++k) {
    const Cut *c = fresh->slots[k];
    if (!c || c->tag < 0) continue;
    cutpool_charge(tc, 1);
    if (int st = cutpool_insert(set->to_lp[thread], c, nullptr, nullptr, tc)) return st;
    handed = k + 1;
  }
  handed = fresh->count;
  return 0;
}

}  // namespace

int cutpool_set_create_for(Environment *env, int32_t nrows, int32_t mode, CutPoolSet *parent, int32_t borrow,
                           CutPoolSet **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  CutPoolSet *set = static_cast<CutPoolSet *>(mem_calloc(1, sizeof(CutPoolSet)));
  if (!set) return ZRVERR_NO_MEMORY;
  set->nrows = nrows;
  int32_t shared_mode = CUTPOOL_SCALED;
  set->mode = mode;
  if (mode == CUTPOOL_EXACT) {
    shared_mode = CUTPOOL_EXACT;
    set->mode = CUTPOOL_NO_INDEX;
  } else if (mode == CUTPOOL_NO_INDEX) {
    shared_mode = team_needed(env) ? CUTPOOL_NO_INDEX : CUTPOOL_SCALED;
  }
  int st = 0;
  if (parent) {
    set->parent = parent;
    if (borrow) {
      set->shared = shared_of(parent);
      set->active = active_of(parent);
    }
  } else {
    st = cutpool_create(env, kPoolCuts, kPoolNonzeros, shared_mode, 1, nullptr, &set->shared);
    if (!st) st = cutpool_list_create_for(kListCapacity, set->shared, &set->active);
  }
  // The separators of a run start with the run's set; a worker's set takes
  // a clone of its parent's.
  if (!st) st = parent ? separator_run_clone(&parent->separators, &set->separators)
                       : separator_run_init(env, &set->separators);
  if (!st) st = cutpool_set_add_threads(env, set, 1);
  if (st) {
    cutpool_set_free(&set, env_counter(env));
    return st;
  }
  *out = set;
  return 0;
}

int cutpool_set_create(Environment *env, int32_t nrows, int32_t mode, CutPoolSet **out) {
  return cutpool_set_create_for(env, nrows, mode, nullptr, 0, out);
}

int cutpool_set_add_threads(Environment *env, CutPoolSet *set, int32_t n) {
  if (!set) return ZRVERR_NULL_POINTER;
  TickCounter *tc = env_counter(env);
  free_threads(set, tc);
  if (n < 0) return ZRVERR_NO_MEMORY;
  const uint64_t len = uint64_t(n > 0 ? n : 1);
  set->new_cuts = static_cast<CutPool **>(mem_calloc(len, sizeof(CutPool *)));
  set->to_lp = static_cast<CutPool **>(mem_calloc(len, sizeof(CutPool *)));
  set->thread_lists = static_cast<CutIndexList **>(mem_calloc(len, sizeof(CutIndexList *)));
  set->handed = static_cast<int32_t *>(mem_calloc(len, sizeof(int32_t)));
  if (!set->new_cuts || !set->to_lp || !set->thread_lists || !set->handed) {
    free_threads(set, tc);
    return ZRVERR_NO_MEMORY;
  }
  set->threads = n;
  cutpool_charge(tc, 3 * uint64_t(n));
  CutPool *shared = shared_of(set);
  for (int32_t t = 0; t < n; ++t) {
    int st = cutpool_create(env, kPoolCuts, kPoolNonzeros, set->mode, 0, nullptr, &set->new_cuts[t]);
    if (!st) st = cutpool_create(env, kPoolCuts, kPoolNonzeros, CUTPOOL_NO_INDEX, 0, nullptr, &set->to_lp[t]);
    if (!st) st = cutpool_list_create_for(kListCapacity, shared, &set->thread_lists[t]);
    if (st) {
      // No thread slots rather than slots without their pools: a merge or
      // a hand-out on the set then answers with its status instead of
      // reaching for a pool that is not there.
      free_threads(set, tc);
      return st;
    }
  }
  return 0;
}

void cutpool_set_free(CutPoolSet **pset, TickCounter *tc) {
  if (!pset || !*pset) return;
  CutPoolSet *set = *pset;
  free_threads(set, tc);
  separator_run_exit(&set->separators);
  if (!set->parent) {
    cutpool_list_free(&set->active);
    cutpool_free(&set->shared);
  }
  mem_free(pset);
}

int cutpool_set_copy(Environment *env, CutPoolSet *source, int32_t independent, int32_t borrow, CutPoolSet **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!source) return ZRVERR_NULL_POINTER;
  CutPoolSet *copy = nullptr;
  const int32_t mode = source->mode;
  int st = cutpool_set_create_for(env, source->nrows, mode, independent ? nullptr : source, borrow, &copy);
  if (st) return st;
  if (independent && source->shared) {
    // The copy's shared pool keeps the source's duplicate detection.
    st = cutpool_set_mode(copy->shared, source->shared->mode, env_counter(env));
    for (int32_t k = 0; k < source->shared->count && !st; ++k)
      st = cutpool_insert(copy->shared, source->shared->slots[k], nullptr, nullptr, env_counter(env));
    for (int32_t i = 0; source->active && i < source->active->count && !st; ++i) {
      const int32_t s = source->active->entries[i];
      st = s < 0 || s >= copy->shared->count ? ZRVERR_INDEX_RANGE : cutpool_list_append(copy->active, s);
    }
  }
  if (st) {
    cutpool_set_free(&copy, env_counter(env));
    return st;
  }
  std::memcpy(copy->type_counts, source->type_counts, sizeof copy->type_counts);
  *out = copy;
  return 0;
}

void cutpool_set_clear(Environment *env, CutPoolSet *set, int32_t *position) {
  if (position) *position = 0;
  if (!set || !set->shared) return;
  cutpool_clear(env, set->shared);
  cutpool_list_clear(set->active);
}

void cutpool_set_clear_thread(Environment *env, CutPoolSet *set, int32_t thread) {
  if (!set || thread < 0 || thread >= set->threads) return;
  cutpool_clear(env, set->new_cuts[thread]);
  set->handed[thread] = 0;
}

CutPool *cutpool_set_get_pool(const CutPoolSet *set, int32_t thread) {
  return set && thread >= 0 && thread < set->threads ? set->new_cuts[thread] : nullptr;
}
CutIndexList *cutpool_set_active_list(const CutPoolSet *set) { return set ? set->active : nullptr; }
int32_t cutpool_set_shared_live_count(const CutPoolSet *set) { return set ? cutpool_live_count(set->shared) : 0; }
int cutpool_set_lacks_shared(const CutPoolSet *set) { return set && !set->shared ? 1 : 0; }
int32_t *cutpool_set_type_counts(CutPoolSet *set) { return set ? set->type_counts : nullptr; }

void cutpool_set_add_type_count(CutPoolSet *set, int32_t type, int32_t value) {
  if (set && type >= 0 && type < CUT_TYPE_COUNT) set->type_counts[type] += value;
}

void cutpool_set_thread_type_counts(const CutPoolSet *set, int32_t thread, int32_t *out) {
  const CutPool *p = cutpool_set_get_pool(set, thread);
  if (!out) return;
  for (int32_t i = 0; i < CUT_TYPE_COUNT; ++i) out[i] = p ? p->live_per_type[i] : 0;
}

SeparatorRun *cutpool_set_separators(CutPoolSet *set) { return set ? &set->separators : nullptr; }

int32_t cutpool_set_thread_type_count(const CutPoolSet *set, int32_t thread, int32_t type) {
  const CutPool *p = cutpool_set_get_pool(set, thread);
  return p && type >= 0 && type < CUT_TYPE_COUNT ? p->live_per_type[type] : 0;
}

int32_t cutpool_set_type_count_chain(const CutPoolSet *set, int32_t type) {
  if (!set || type < 0 || type >= CUT_TYPE_COUNT) return 0;
  if (set->shared || !set->parent) return set->type_counts[type];
  return cutpool_set_type_count_chain(set->parent, type) + cutpool_set_thread_type_count(set, 0, type);
}

int cutpool_set_add_cut(Environment *env, CutPoolSet *set, int32_t thread, int32_t type, int32_t tag, int32_t nnz,
                        CutSense sense, double rhs, int32_t *indices, double *values, int32_t *duplicate,
                        int32_t *slot) {
  return cutpool_add_cut(env, cutpool_set_get_pool(set, thread), type, tag, nnz, sense, rhs, indices, values,
                         duplicate, slot);
}

int cutpool_set_insert_cut(Environment *env, CutPoolSet *set, int32_t thread, const Cut *cut, int32_t *duplicate,
                           int32_t *slot) {
  return cutpool_insert_locked(env, cutpool_set_get_pool(set, thread), cut, duplicate, slot);
}

int cutpool_set_merge_pool(Environment *env, CutPoolSet *set, int32_t thread, CutPool *source, int32_t *cuts,
                           int64_t *nonzeros) {
  if (cuts) *cuts = 0;
  if (nonzeros) *nonzeros = 0;
  CutPool *target = cutpool_set_get_pool(set, thread);
  if (!target || !source) return ZRVERR_NULL_POINTER;
  if (int st = lock_rw_write(env, &target->lock)) return st;
  TickCounter *tc = env_counter(env);
  int st = 0;
  // Every slot is walked; deleted and empty ones are skipped, and only a cut
  // the target took gives a slot.
  for (int32_t k = 0; k < source->count && !st; ++k) {
    const Cut *c = source->slots[k];
    if (!c || c->tag < 0) continue;
    int32_t dup = 0, slot = -1;
    st = cutpool_insert(target, c, &dup, &slot, tc);
    if (!st && !dup && slot >= 0) {
      if (cuts) *cuts += 1;
      if (nonzeros) *nonzeros += c->nnz;
    }
  }
  lock_rw_unlock(&target->lock);
  return st;
}

int cutpool_set_merge_thread(Environment *env, CutPoolSet *set, int32_t thread, int32_t *position,
                             CutIndexList *list) {
  if (!set) return ZRVERR_NULL_POINTER;
  if (thread < 0 || thread >= set->threads) return ZRVERR_INDEX_RANGE;
  if (!set->shared) {
    // The merge into the parent runs in turn; the caller's LP takes the cuts
    // now.
    if (!position || !set->to_lp[thread]) return 0;
    CutPool *to_lp = set->to_lp[thread];
    if (int st = lock_rw_write(env, &to_lp->lock)) return st;
    const int st = hand_pending(set, thread, env_counter(env));
    lock_rw_unlock(&to_lp->lock);
    return st;
  }
  TickCounter *tc = env_counter(env);
  // Beside the readers, not ahead of them: the other workers look cuts up
  // in the shared pool at every node.
  if (int st = lock_rw_write_patient(env, &set->shared->lock)) return st;
  if (position && *position == kCutPositionAtMerge) *position = set->active ? set->active->count : 0;
  int st = merge_new_cuts(set, set->shared, set->active, set->new_cuts[thread], list, tc);
  if (!st && position && set->to_lp[thread] && set->thread_lists[thread]) {
    st = distribute(set->shared, set->active, set->to_lp[thread], set->thread_lists[thread], position, tc);
  }
  lock_rw_unlock(&set->shared->lock);
  return st;
}

int cutpool_set_merge_child(Environment *env, CutPoolSet *parent, CutPoolSet *child, int32_t *position) {
  if (!parent || !child || !position) return ZRVERR_NULL_POINTER;
  // The child's separator counts so far move to the parent.
  separator_run_merge(&parent->separators, &child->separators);
  std::memset(child->separators.stats, 0, sizeof child->separators.stats);
  if (child->shared || !child->parent || child->threads < 1) return 0;
  CutPool *shared = parent->shared;
  if (!shared) return 0;
  TickCounter *tc = env_counter(env);
  CutPool *fresh = child->new_cuts[0];
  const int32_t handed = std::min(child->handed[0], fresh->count);
  CutIndexList *on_lp = nullptr;
  if (handed > 0)
    if (int st = cutpool_list_create_for(handed, shared, &on_lp)) return st;
  int st = lock_rw_write(env, &shared->lock);
  if (!st) {
    st = merge_new_cuts(parent, shared, parent->active, fresh, nullptr, tc, handed, on_lp);
    if (!st) {
      child->handed[0] = 0;
      st = distribute(shared, parent->active, child->to_lp[0], child->thread_lists[0], position, tc, on_lp);
    }
    lock_rw_unlock(&shared->lock);
  }
  cutpool_list_free(&on_lp);
  return st;
}

int cutpool_set_share_local_cut(Environment *env, CutPoolSet *set, const Cut *cut, int32_t *slot) {
  if (!slot) return ZRVERR_NULL_POINTER;
  *slot = -1;
  CutPool *shared = shared_of(set);
  if (!shared || !cut) return ZRVERR_NULL_POINTER;
  if (int st = lock_rw_write(env, &shared->lock)) return st;
  TickCounter *tc = env_counter(env);
  cutpool_charge(tc, 2);
  int32_t dup = 0;
  const int st = cutpool_insert(shared, cut, &dup, slot, tc);
  lock_rw_unlock(&shared->lock);
  // A subtree's cut counts by its type once, when the shared pool first
  // takes it, as a global cut does when it joins the active list.
  if (!st && !dup && *slot >= 0 && cut->type < CUT_TYPE_COUNT) set->type_counts[cut->type] += 1;
  return st;
}

namespace {
int32_t tag_at(Environment *env, CutPool *pool, int32_t slot) {
  if (!pool || lock_rw_read(env, &pool->lock)) return 0;
  int32_t tag = 0;
  if (slot >= 0 && slot < pool->count && pool->slots[slot] && pool->slots[slot]->tag >= 0)
    tag = pool->slots[slot]->tag;
  lock_rw_unlock(&pool->lock);
  return tag;
}
}  // namespace

int32_t cutpool_set_active_tag(Environment *env, CutPoolSet *set, int32_t position) {
  CutIndexList *active = active_of(set);
  if (!active || position < 0 || position >= active->count) return 0;
  return tag_at(env, shared_of(set), active->entries[position]);
}

int32_t cutpool_set_shared_tag(Environment *env, CutPoolSet *set, int32_t slot) {
  return tag_at(env, shared_of(set), slot);
}

int cutpool_set_active_remove_positions(CutPoolSet *set, int32_t n, const int32_t *positions, TickCounter *tc) {
  return cutpool_list_remove_positions(set ? set->active : nullptr, n, positions, tc);
}

// ---------------------------------------------------------------------------
// Cut index lists.

int cutpool_list_create_for(int32_t capacity, CutPool *pool, CutIndexList **list) {
  if (!list) return ZRVERR_NULL_POINTER;
  cutpool_list_free(list);
  if (capacity < 1) capacity = 1;
  CutIndexList *l = static_cast<CutIndexList *>(mem_calloc(1, sizeof(CutIndexList)));
  if (!l) return ZRVERR_NO_MEMORY;
  l->entries = static_cast<int32_t *>(mem_alloc(uint64_t(capacity) * sizeof(int32_t)));
  if (!l->entries) {
    mem_free(&l);
    return ZRVERR_NO_MEMORY;
  }
  l->capacity = capacity;
  l->pool = pool;
  *list = l;
  return 0;
}

int cutpool_list_create(int32_t capacity, CutPoolSet *set, CutIndexList **list) {
  return cutpool_list_create_for(capacity, shared_of(set), list);
}

void cutpool_list_free(CutIndexList **list) {
  if (!list || !*list) return;
  mem_free(&(*list)->entries);
  mem_free(list);
}

void cutpool_list_attach(CutIndexList *list, CutPoolSet *set) {
  if (list) list->pool = shared_of(set);
}
void cutpool_list_clear(CutIndexList *list) {
  if (list) list->count = 0;
}

int cutpool_list_append(CutIndexList *list, int32_t slot) {
  if (!list) return ZRVERR_NULL_POINTER;
  if (int st = grow_list(list, int64_t(list->count) + 1)) return st;
  list->entries[list->count++] = slot;
  return 0;
}

int cutpool_list_copy(CutIndexList *target, const CutIndexList *source, TickCounter *tc) {
  if (!target || !source) return ZRVERR_NULL_POINTER;
  if (int st = grow_list(target, source->count)) return st;
  if (source->count) std::memcpy(target->entries, source->entries, sizeof(int32_t) * size_t(source->count));
  target->count = source->count;
  target->pool = source->pool;
  cutpool_charge(tc, uint64_t(source->count) + 1);
  return 0;
}

int cutpool_list_remove_at(CutIndexList *list, int32_t position, TickCounter *tc) {
  if (!list) return ZRVERR_NULL_POINTER;
  if (position < 0 || position >= list->count) return ZRVERR_INDEX_RANGE;
  std::memmove(list->entries + position, list->entries + position + 1,
               sizeof(int32_t) * size_t(list->count - position - 1));
  cutpool_charge(tc, uint64_t(list->count - position));
  list->count -= 1;
  return 0;
}

int cutpool_list_remove_positions(CutIndexList *list, int32_t n, const int32_t *positions, TickCounter *tc) {
  if (n <= 0) return 0;
  if (!list || !positions) return ZRVERR_NULL_POINTER;
  int32_t write = 0, read = 0, last = -1;
  int st = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = positions[i];
    if (p <= last) continue;
    if (p < 0 || p >= list->count) {
      st = ZRVERR_INDEX_RANGE;
      break;
    }
    while (read < p) list->entries[write++] = list->entries[read++];
    read = p + 1;
    last = p;
  }
  if (st) {
    // Keep every entry not yet removed: shift the rest down behind the kept ones.
    while (read < list->count) list->entries[write++] = list->entries[read++];
    list->count = write;
    return st;
  }
  while (read < list->count) list->entries[write++] = list->entries[read++];
  cutpool_charge(tc, uint64_t(list->count) + 1);
  list->count = write;
  return 0;
}

int cutpool_list_get(const CutIndexList *list, int32_t position, int32_t *out) {
  if (!list || !out) return ZRVERR_NULL_POINTER;
  if (position < 0 || position >= list->count) return ZRVERR_INDEX_RANGE;
  *out = list->entries[position];
  return 0;
}

int cutpool_list_get_cut(const CutIndexList *list, int32_t position, Cut **out) {
  if (out) *out = nullptr;
  if (!list || !out) return ZRVERR_NULL_POINTER;
  if (position < 0 || position >= list->count) return ZRVERR_INDEX_RANGE;
  return cutpool_get_cut(list->pool, list->entries[position], out);
}

int cutpool_list_read_cut(Environment *env, CutIndexList *list, int32_t position, int32_t *type, int32_t *tag,
                          int32_t *nnz, double *rhs, char *sense, int32_t *indices, double *values) {
  if (!list) return ZRVERR_NULL_POINTER;
  if (position < 0 || position >= list->count) return ZRVERR_INDEX_RANGE;
  return cutpool_read_cut(env, list->pool, list->entries[position], type, tag, nnz, rhs, sense, indices, values);
}

int32_t cutpool_list_count(const CutIndexList *list) { return list ? list->count : 0; }

int cutpool_list_contains(const CutIndexList *list, int32_t slot, TickCounter *tc) {
  return list && list_has(list, slot, tc) ? 1 : 0;
}

int64_t cutpool_list_packed_size(const CutIndexList *list) { return list ? 4 * int64_t(list->capacity) + 12 : 0; }

char *cutpool_list_pack(const CutIndexList *list, char *buffer, TickCounter *tc) {
  if (!list || !buffer) return buffer;
  std::memcpy(buffer, &list->count, 4);
  buffer += 4;
  if (list->count) std::memcpy(buffer, list->entries, 4 * size_t(list->count));
  buffer += 4 * size_t(list->count);
  const uint64_t pool = reinterpret_cast<uintptr_t>(list->pool);
  std::memcpy(buffer, &pool, 8);
  cutpool_charge(tc, uint64_t(list->count) + 1);
  return buffer + 8;
}

CutIndexList *cutpool_list_unpack(const char **position, int *status, TickCounter *tc) {
  int dummy;
  if (!status) status = &dummy;
  if (!position || !*position) {
    *status = ZRVERR_NULL_POINTER;
    return nullptr;
  }
  const char *p = *position;
  int32_t count = 0;
  std::memcpy(&count, p, 4);
  if (count < 0) {
    *status = ZRVERR_INDEX_RANGE;
    return nullptr;
  }
  CutIndexList *list = nullptr;
  if ((*status = cutpool_list_create_for(count, nullptr, &list))) return nullptr;
  p += 4;
  if (count) std::memcpy(list->entries, p, 4 * size_t(count));
  p += 4 * size_t(count);
  uint64_t pool = 0;
  std::memcpy(&pool, p, 8);
  list->pool = reinterpret_cast<CutPool *>(uintptr_t(pool));
  list->count = count;
  *position = p + 8;
  cutpool_charge(tc, uint64_t(count) + 1);
  return list;
}

// ---------------------------------------------------------------------------
// The solve record's sets and auxiliary pools, and their worker copies.

namespace {

int make_record_pool(Environment *env, int32_t cuts, int64_t nonzeros, int32_t mode, int32_t flag, CutPool **out) {
  return cutpool_create(env, cuts, nonzeros, mode, flag, nullptr, out);
}
void free_record_set(CutPoolSet **set) { cutpool_set_free(set, nullptr); }

// Deep copies are independent; others are children of the source's sets.
// The cut set of such a child has no shared pool: its new cuts reach the
// source's pool only when the worker merges in turn, so that a deterministic
// search repeats. The LP-row set borrows the source's shared pool and active
// list. Auxiliary pools are cloned detached when deep.
int clone_record_pools(Environment *env, const MipSolveRecord *src, MipSolveRecord *copy, int32_t deep) {
  int st = 0;
  const CutPoolSet *sets[2] = {src->cut_pools, src->lp_row_pools};
  CutPoolSet **outs[2] = {&copy->cut_pools, &copy->lp_row_pools};
  for (int i = 0; i < 2 && !st; ++i)
    if (sets[i]) st = cutpool_set_copy(env, const_cast<CutPoolSet *>(sets[i]), deep, !deep && i == 1 ? 1 : 0, outs[i]);
  const CutPool *pools[4] = {src->user_cut_pool, src->reserve_cut_pool, src->second_cut_pool, src->lazy_cut_pool};
  CutPool **pouts[4] = {&copy->user_cut_pool, &copy->reserve_cut_pool, &copy->second_cut_pool,
                        &copy->lazy_cut_pool};
  for (int i = 0; i < 4 && !st; ++i)
    if (pools[i]) st = cutpool_clone(env, pools[i], deep, pools[i]->shared_cuts, pouts[i]);
  return st;
}

// The cut pools: the LP-row set, the main set, and four auxiliary pools (50
// cuts, 500 non-zeros each; the lazy-constraint pool without duplicate
// detection); what an earlier set-up made is kept.
int make_record_pools(Environment *env, const Problem *lp, MipSolveRecord *rec) {
  int st = 0;
  if (!rec->lp_row_pools) st = cutpool_set_create(env, lp->data->nrows, -2, &rec->lp_row_pools);
  if (!st && !rec->cut_pools) st = cutpool_set_create(env, rec->rw_rows, 1, &rec->cut_pools);
  // A kept set whose thread slots an earlier run lost (their pools could
  // not be made) gets the first thread's again.
  for (CutPoolSet *kept : {rec->lp_row_pools, rec->cut_pools})
    if (!st && kept && kept->threads < 1) st = cutpool_set_add_threads(env, kept, 1);
  if (!st && !rec->user_cut_pool) st = make_record_pool(env, 50, 500, 1, 1, &rec->user_cut_pool);
  if (!st && !rec->reserve_cut_pool) st = make_record_pool(env, 50, 500, -2, 0, &rec->reserve_cut_pool);
  if (!st && !rec->second_cut_pool) st = make_record_pool(env, 50, 500, -2, 0, &rec->second_cut_pool);
  if (!st && !rec->lazy_cut_pool) st = make_record_pool(env, 50, 500, CUTPOOL_NO_INDEX, 0, &rec->lazy_cut_pool);
  return st;
}

// The sets and pools are a component of the solve record (the search reads
// them through its fields): made by the search set-up, copied for a worker
// unless the copy goes without cuts.
const MipSolveComponentOps kCutPoolComponent = {
    .name = "cut pools",
    .order = 40,
    .search_setup = [](Environment *env, Problem *lp, MipSolveRecord *rec, void *) {
      return make_record_pools(env, lp, rec);
    },
    .release = [](Environment *env, MipSolveRecord *rec, void *, TickCounter *) { mip_record_cut_pools_free(env, rec); },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      if (c->flags & MIP_COPY_NO_CUTS) return 0;
      return clone_record_pools(c->env, c->src, c->copy, (c->flags & MIP_COPY_INDEPENDENT) ? 1 : 0);
    },
};

struct InstallCutPools {
  InstallCutPools() { mip_solve_component_register(&kCutPoolComponent); }
} install_cut_pools;

}  // namespace

void mip_record_cut_pools_free(Environment *, MipSolveRecord *rec) {
  for (CutPoolSet **set : {&rec->cut_pools, &rec->lp_row_pools})
    if (*set) free_record_set(set);
  for (CutPool **pool : {&rec->user_cut_pool, &rec->reserve_cut_pool, &rec->second_cut_pool, &rec->lazy_cut_pool})
    if (*pool) cutpool_free(pool);
}
