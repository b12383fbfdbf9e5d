// A thread's watched-literal view of a conflict pool (see conflict_store.h).
#include "mip/prop/conflict_store.h"

#include <algorithm>
#include <cstring>

#include "mip/prop/conflict_pool.h"
#include "mip/run/control_record.h"
#include "runtime/core.h"
#include "runtime/errors.h"

namespace {

// Maintains the lists that tell which clauses to re-examine when a bound moves. A clause has up to
// two watched literals, and for each of the two watches there is one doubly linked list per column
// and side, threaded through arrays indexed by clause number. Bound changes, reported singly or
// found by comparing with a snapshot, walk these lists and fill the queue that propagation drains.
// Clause numbers and literal positions refer to the pool, so a store must be reset when the pool's
// version changes, and then extended to cover its clauses again. The table at the end ties two
// such stores to a control record's lifetime.
constexpr int32_t kFirstCapacity = 50;
// Twice this value is 2147483644, which still fits in an int32_t; larger capacities grow to
// exactly what is needed.
constexpr int32_t kDoublingLimit = 1073741822;
constexpr double kSnapshotUnset = 1e75;
constexpr double kMoved = 1e-10;

void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// Asks for at least one element, so that a null result means failure even with zero columns or
// zero capacity. The contents are not initialised.
template <class T>
T *array_of(uint64_t n) {
  return static_cast<T *>(mem_alloc((n > 0 ? n : 1) * sizeof(T)));
}

void fill_heads(ConflictStore *s) {
  const size_t n = static_cast<size_t>(s->column_count);
  for (int side = 0; side < 2; ++side) {
    std::fill(s->watch1_head[side], s->watch1_head[side] + n, -1);
    std::fill(s->watch2_head[side], s->watch2_head[side] + n, -1);
  }
}

void free_probe(ConflictStore *s) {
  mem_free(&s->probe_marks);
  mem_free(&s->probe_items);
  prop_queue_detach(&s->probe_queue);
}

int32_t &head_of(ConflictStore *s, int which, int32_t side, int32_t col) {
  return (which == 1 ? s->watch1_head : s->watch2_head)[side][col];
}

// Ignores -1 and items beyond the queue's size, so callers may pass an empty pending_violated
// directly. A nonzero mark means the item is already queued.
void push_unqueued(PropQueue *q, int32_t item) {
  if (item >= 0 && item < q->size && q->marks[item] == 0) prop_queue_push(q, item);
}

}  // namespace

int conflict_store_alloc(ConflictStore **out, int32_t column_count, int32_t capacity, int with_activity,
                         int with_probe_queue, TickCounter *ticks) {
  if (!out) return ZRVERR_NULL_POINTER;
  if (column_count < 0 || capacity < 0) return ZRVERR_BAD_ARGUMENT;
  // The zeroed record lets conflict_store_free clean up after a failure halfway through the
  // allocations below. The snapshots, heads and watches are still unset on success; create, copy
  // and extend fill in what they need.
  auto *s = static_cast<ConflictStore *>(mem_calloc(1, sizeof(ConflictStore)));
  if (!s) return ZRVERR_NO_MEMORY;
  s->column_count = column_count;
  s->capacity = capacity;
  s->pending_violated = -1;
  // Four times this mean exceeds the threshold ceiling, so a new store starts with the strictest
  // test for disabling, 1000.
  s->mean_activity = 500.0;
  const uint64_t n = static_cast<uint64_t>(column_count), m = static_cast<uint64_t>(capacity);
  s->lower_snapshot = array_of<double>(n);
  s->upper_snapshot = array_of<double>(n);
  s->watch1 = array_of<int64_t>(m);
  s->watch2 = array_of<int64_t>(m);
  bool ok = s->lower_snapshot && s->upper_snapshot && s->watch1 && s->watch2;
  for (int side = 0; side < 2; ++side) {
    s->watch1_head[side] = array_of<int32_t>(n);
    s->watch2_head[side] = array_of<int32_t>(n);
    ok = ok && s->watch1_head[side] && s->watch2_head[side];
  }
  s->watch1_next = array_of<int32_t>(m);
  s->watch2_next = array_of<int32_t>(m);
  s->watch1_prev = array_of<int32_t>(m);
  s->watch2_prev = array_of<int32_t>(m);
  s->queue_marks = array_of<int32_t>(m);
  s->queue_items = array_of<int32_t>(m);
  ok = ok && s->watch1_next && s->watch2_next && s->watch1_prev && s->watch2_prev && s->queue_marks && s->queue_items;
  if (ok && with_activity) ok = (s->activity = array_of<double>(m)) != nullptr;
  if (ok && with_probe_queue)
    ok = (s->probe_marks = array_of<int32_t>(m)) != nullptr && (s->probe_items = array_of<int32_t>(m)) != nullptr;
  if (!ok) {
    conflict_store_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  prop_queue_init(&s->queue, capacity, s->queue_items, s->queue_marks, ticks);
  if (with_probe_queue)
    prop_queue_init(&s->probe_queue, capacity, s->probe_items, s->probe_marks, ticks);
  else
    prop_queue_detach(&s->probe_queue);
  *out = s;
  return 0;
}

int conflict_store_create(ConflictStore **out, int32_t column_count, int with_activity, int with_probe_queue,
                          TickCounter *ticks) {
  const int st = conflict_store_alloc(out, column_count, kFirstCapacity, with_activity, with_probe_queue, ticks);
  if (st) return st;
  ConflictStore *s = *out;
  std::fill(s->lower_snapshot, s->lower_snapshot + column_count, kSnapshotUnset);
  fill_heads(s);
  charge(ticks, static_cast<uint64_t>(column_count) * 5);
  return 0;
}

void conflict_store_free(ConflictStore **store) {
  if (!store || !*store) return;
  ConflictStore *s = *store;
  mem_free(&s->lower_snapshot);
  mem_free(&s->upper_snapshot);
  mem_free(&s->watch1);
  mem_free(&s->watch2);
  for (int side = 0; side < 2; ++side) {
    mem_free(&s->watch1_head[side]);
    mem_free(&s->watch2_head[side]);
  }
  mem_free(&s->watch1_next);
  mem_free(&s->watch2_next);
  mem_free(&s->watch1_prev);
  mem_free(&s->watch2_prev);
  mem_free(&s->queue_marks);
  mem_free(&s->queue_items);
  mem_free(&s->activity);
  free_probe(s);
  mem_free(&s->cover_work);
  // Clauses still waiting in the backlog are dropped with the store; a caller that wants them in
  // the pool has to flush first.
  if (ConflictBacklog *b = s->backlog) {
    mem_free(&b->lengths);
    mem_free(&b->columns);
    mem_free(&b->values);
    mem_free(&b->kinds);
    mem_free(&s->backlog);
  }
  mem_free(store);
}

void conflict_store_drop_probe_queue(ConflictStore *store) {
  if (store) free_probe(store);
}

int conflict_store_copy(ConflictStore **out, const ConflictStore *src, TickCounter *ticks) {
  if (!out || !src) return ZRVERR_NULL_POINTER;
  ConflictStore *s = nullptr;
  int st = conflict_store_alloc(&s, src->column_count, src->capacity, src->activity != nullptr,
                                src->probe_marks != nullptr, ticks);
  if (st) return st;
  s->watched_count = src->watched_count;
  s->disabled_count = src->disabled_count;
  s->pool_version = src->pool_version;
  s->pending_violated = src->pending_violated;
  // The lists link clauses by number, not by pointer, so copying heads and links as they are gives
  // the new store working lists. They fit only a pool with the same clauses at the same positions.
  const size_t n = static_cast<size_t>(src->column_count), m = static_cast<size_t>(src->capacity);
  std::memcpy(s->lower_snapshot, src->lower_snapshot, n * sizeof(double));
  std::memcpy(s->upper_snapshot, src->upper_snapshot, n * sizeof(double));
  std::memcpy(s->watch1, src->watch1, m * sizeof(int64_t));
  std::memcpy(s->watch2, src->watch2, m * sizeof(int64_t));
  for (int side = 0; side < 2; ++side) {
    std::memcpy(s->watch1_head[side], src->watch1_head[side], n * sizeof(int32_t));
    std::memcpy(s->watch2_head[side], src->watch2_head[side], n * sizeof(int32_t));
  }
  std::memcpy(s->watch1_next, src->watch1_next, m * sizeof(int32_t));
  std::memcpy(s->watch2_next, src->watch2_next, m * sizeof(int32_t));
  std::memcpy(s->watch1_prev, src->watch1_prev, m * sizeof(int32_t));
  std::memcpy(s->watch2_prev, src->watch2_prev, m * sizeof(int32_t));
  if (src->activity) std::memcpy(s->activity, src->activity, m * sizeof(double));
  // The queues start empty and alloc left every mark cleared: a mark copied
  // from the source would keep its conflict out of the copy's queue for good.
  charge(ticks, static_cast<uint64_t>(6 * n + 8 * m));
  *out = s;
  return 0;
}

int32_t conflict_store_watched_count(const ConflictStore *store) { return store ? store->watched_count : 0; }

void conflict_store_snapshot_bounds(ConflictStore *s, const double *lb, const double *ub, TickCounter *ticks) {
  if (!s || !lb || !ub) return;
  const size_t n = static_cast<size_t>(s->column_count);
  std::memcpy(s->lower_snapshot, lb, n * sizeof(double));
  std::memcpy(s->upper_snapshot, ub, n * sizeof(double));
  charge(ticks, n);
}

void conflict_store_queue_lists(ConflictStore *s, int32_t col, int32_t side) {
  for (int32_t c = s->watch1_head[side][col]; c >= 0; c = s->watch1_next[c]) push_unqueued(&s->queue, c);
  for (int32_t c = s->watch2_head[side][col]; c >= 0; c = s->watch2_next[c]) push_unqueued(&s->queue, c);
}

// Finds clauses that had at least two hits on literals a tightening may have satisfied. If clause
// 7 has entries for both columns 3 and 5 on the given side, the first call queues it and the
// second raises its mark to 2. Two tightenings of the same column count as two hits as well.
// Without a column index nothing is marked.
void conflict_store_probe_mark(ConflictStore *s, const ConflictPool *pool, int32_t col, int32_t side) {
  if (!s->probe_marks) return;
  int64_t b = 0, e = 0;
  if (!conflict_pool_index_range(pool, col, side, &b, &e)) return;
  PropQueue *q = &s->probe_queue;
  for (int64_t k = b; k < e; ++k) {
    const int32_t c = pool->literal_conflicts[k];
    if (c < 0 || c >= q->size) continue;
    if (q->marks[c] == 0)
      prop_queue_push(q, c);
    else
      q->marks[c] = 2;
  }
}

// Here 'L' and 'U' name the lower and upper bound, not literal kinds. Raising a lower bound to 4
// can falsify the literal x <= 3, which is on the upper side, so that side's watchers are queued
// while the probe marks go to the lower side.
void conflict_store_note_tightening(ConflictStore *s, const ConflictPool *pool, int32_t col, char bound,
                                    TickCounter *ticks) {
  if (!s || col < 0 || col >= s->column_count || (bound != 'L' && bound != 'U')) return;
  const bool lower = bound == 'L';
  if (s->watched_count > 0) conflict_store_queue_lists(s, col, lower ? kConflictSideUpper : kConflictSideLower);
  if (pool) conflict_store_probe_mark(s, pool, col, lower ? kConflictSideLower : kConflictSideUpper);
  charge(ticks, 1);
}

// A relaxed bound can reopen a true literal of its own side. examine may have left such a clause
// with its other watch false or unset, so it needs another look: it could now be unit or need a
// new second watch.
void conflict_store_note_relaxation(ConflictStore *s, int32_t col, char bound, TickCounter *ticks) {
  if (!s || col < 0 || col >= s->column_count || (bound != 'L' && bound != 'U')) return;
  if (s->watched_count > 0) conflict_store_queue_lists(s, col, bound == 'L' ? kConflictSideLower : kConflictSideUpper);
  charge(ticks, 1);
}

// Does in one pass what the two note functions do per change, against the last snapshot. A lower
// bound that went from 0 to 1 queues upper-side watchers; one that went from 1 to 0 queues
// lower-side ones. The snapshot is not renewed here, so a second scan finds the same moves again.
void conflict_store_scan_bounds(Environment *env, ConflictStore *s, const ConflictPool *pool, const double *lb,
                                const double *ub) {
  if (!s || !lb || !ub) return;
  if (s->watched_count > 0) {
    for (int32_t j = 0; j < s->column_count; ++j) {
      if (lb[j] > s->lower_snapshot[j] + kMoved) {
        conflict_store_queue_lists(s, j, kConflictSideUpper);
        if (pool) conflict_store_probe_mark(s, pool, j, kConflictSideLower);
      } else if (lb[j] < s->lower_snapshot[j] - kMoved) {
        conflict_store_queue_lists(s, j, kConflictSideLower);
      }
      if (ub[j] < s->upper_snapshot[j] - kMoved) {
        conflict_store_queue_lists(s, j, kConflictSideLower);
        if (pool) conflict_store_probe_mark(s, pool, j, kConflictSideUpper);
      } else if (ub[j] > s->upper_snapshot[j] + kMoved) {
        conflict_store_queue_lists(s, j, kConflictSideUpper);
      }
    }
    charge(env_counter(env), static_cast<uint64_t>(s->column_count));
  }
  // A violated clause has no watches, so no list above can reach it. The field stays set;
  // conflict_propagate clears it and, finding the mark set, does not push the clause twice.
  push_unqueued(&s->queue, s->pending_violated);
}

void conflict_store_clear_queue(ConflictStore *s, TickCounter *ticks) {
  if (s) prop_queue_clear(&s->queue, ticks);
}

int32_t conflict_store_next_probe_conflict(ConflictStore *s, TickCounter *ticks) {
  if (!s) return -1;
  while (!prop_queue_empty(&s->probe_queue)) {
    int32_t twice = 0;
    const int32_t c = prop_queue_pop_flagged(&s->probe_queue, &twice);
    charge(ticks, 1);
    // Clauses hit only once are popped and discarded on the way to the next one hit twice.
    if (twice) return c;
  }
  return -1;
}

void conflict_store_clear_probe_queue(ConflictStore *s, TickCounter *ticks) {
  if (s) prop_queue_clear(&s->probe_queue, ticks);
}

int conflict_store_reserve(ConflictStore *s, const ConflictPool *pool, TickCounter *ticks) {
  if (!s || !pool) return ZRVERR_NULL_POINTER;
  const int32_t need = pool->conflict_count;
  if (s->capacity >= need) return 0;
  const int32_t old = s->capacity;
  // Capacity 50 becomes 100 for a need of 51, but 120 for a need of 120. The 64-bit product keeps
  // the comparison from overflowing.
  const int32_t cap = old > kDoublingLimit || 2 * static_cast<int64_t>(old) < need ? need : 2 * old;
  const uint64_t m = static_cast<uint64_t>(cap);
  bool ok = conflict_grow_array(&s->watch1, m) && conflict_grow_array(&s->watch2, m) &&
            conflict_grow_array(&s->watch1_next, m) && conflict_grow_array(&s->watch2_next, m) &&
            conflict_grow_array(&s->watch1_prev, m) && conflict_grow_array(&s->watch2_prev, m);
  // The queues follow their arrays at once: a moved block must not leave a
  // queue pointing at the old one.
  ok = ok && conflict_grow_array(&s->queue_items, m);
  s->queue.items = s->queue_items;
  ok = ok && conflict_grow_array(&s->queue_marks, m);
  s->queue.marks = s->queue_marks;
  if (ok && s->activity) ok = conflict_grow_array(&s->activity, m);
  if (ok && s->probe_marks) {
    ok = conflict_grow_array(&s->probe_items, m);
    s->probe_queue.items = s->probe_items;
    ok = ok && conflict_grow_array(&s->probe_marks, m);
    s->probe_queue.marks = s->probe_marks;
  }
  // Some arrays may already be longer at this point, but capacity and the queue sizes still have
  // their old values, so the store goes on working for the clauses it covered and the growth can
  // be tried again.
  if (!ok) return ZRVERR_NO_MEMORY;
  prop_queue_resize(&s->queue, cap, s->queue_items, s->queue_marks, ticks);
  if (s->probe_marks) prop_queue_resize(&s->probe_queue, cap, s->probe_items, s->probe_marks, ticks);
  s->capacity = cap;
  return 0;
}

int conflict_store_extend(ConflictStore *s, const ConflictPool *pool, TickCounter *ticks) {
  const int st = conflict_store_reserve(s, pool, ticks);
  if (st) return st;
  for (int32_t c = s->watched_count; c < pool->conflict_count; ++c) {
    // A new clause starts without watches and is queued, so its first examination searches all its
    // literals and chooses the pair. Its slot may hold values from a clause that was given back,
    // hence the full initialisation.
    s->watch1[c] = s->watch2[c] = kConflictWatchNone;
    s->watch1_next[c] = s->watch2_next[c] = s->watch1_prev[c] = s->watch2_prev[c] = -1;
    if (s->activity) s->activity[c] = 0.0;
    push_unqueued(&s->queue, c);
  }
  if (pool->conflict_count > s->watched_count) {
    charge(ticks, static_cast<uint64_t>(pool->conflict_count - s->watched_count));
    s->watched_count = pool->conflict_count;
  }
  return 0;
}

// Moves one watch in constant time. Negative positions stand for states without a literal and
// belong to no list. The old position is looked up in the pool to find its list, so the pool must
// still hold that literal unchanged.
void conflict_store_set_watch(ConflictStore *s, const ConflictPool *pool, int which, int32_t c, int64_t pos) {
  int64_t *watch = which == 1 ? s->watch1 : s->watch2;
  int32_t *next = which == 1 ? s->watch1_next : s->watch2_next;
  int32_t *prev = which == 1 ? s->watch1_prev : s->watch2_prev;
  const int64_t old = watch[c];
  if (old == pos) return;
  if (old >= 0) {
    const int32_t col = pool->literal_column[old], side = conflict_kind_side(pool->literal_kind[old]);
    // A clause without a predecessor is the head of its list: taking 5 out of 5, 9 makes 9 the
    // head and sets its prev to -1.
    if (prev[c] >= 0)
      next[prev[c]] = next[c];
    else
      head_of(s, which, side, col) = next[c];
    if (next[c] >= 0) prev[next[c]] = prev[c];
    next[c] = prev[c] = -1;
  }
  if (pos >= 0) {
    const int32_t col = pool->literal_column[pos], side = conflict_kind_side(pool->literal_kind[pos]);
    int32_t &head = head_of(s, which, side, col);
    next[c] = head;
    prev[c] = -1;
    if (head >= 0) prev[head] = c;
    head = c;
  }
  watch[c] = pos;
}

// Gives up the clauses added since the last synchronisation: with synced_count 40 and 45 watched,
// 40 to 44 are unlinked. This has to happen while their literals are still in the pool, because
// unlinking reads them. Queued numbers stay in the queue; conflict_propagate skips those outside
// the covered range.
void conflict_store_rollback(const ConflictPool *pool, ConflictStore *s, TickCounter *ticks) {
  if (!pool || !s) return;
  for (int32_t c = pool->synced_count; c < s->watched_count; ++c) {
    // A disabled conflict given back no longer counts as disabled here.
    if (s->watch1[c] == kConflictWatchDisabled && s->disabled_count > 0) --s->disabled_count;
    conflict_store_set_watch(s, pool, 1, c, kConflictWatchNone);
    conflict_store_set_watch(s, pool, 2, c, kConflictWatchNone);
  }
  if (s->watched_count > pool->synced_count) {
    charge(ticks, static_cast<uint64_t>(s->watched_count - pool->synced_count));
    s->watched_count = std::max(pool->synced_count, 0);
  }
  // Otherwise the number could later refer to a different clause that takes the same slot.
  if (s->pending_violated >= s->watched_count) s->pending_violated = -1;
}

void conflict_store_reset(ConflictStore *s, const ConflictPool *pool, TickCounter *ticks) {
  if (!s) return;
  s->watched_count = 0;
  s->disabled_count = 0;
  s->pending_violated = -1;
  if (pool) s->pool_version = pool->version;
  prop_queue_clear(&s->queue, ticks);
  // Emptying the heads drops all lists at once without following old literal positions, which may
  // no longer match the pool. Watches and links of single clauses keep stale values until
  // conflict_store_extend overwrites them.
  fill_heads(s);
  charge(ticks, static_cast<uint64_t>(s->column_count) * 4);
}

// The control record's stores. The main store (with activities) watches
// the solve record's main pool and is made with the record; a worker's copy
// takes a copy of its source's store, so that it watches the same clauses
// of its pool's clone. The row store watches the row pool and is made by
// whoever installs that pool; both go with the record.
namespace {
int main_store_create(Environment *env, MipControl *record) {
  // Activities are on, without which over_threshold would never let a clause be disabled. The
  // probe queue is off, so conflict_store_probe_mark returns at once for this store.
  return conflict_store_create(&record->conflicts, record->ncols, 1, 0, env_counter(env));
}

int stores_clone_for_worker(Environment *env, const MipControl *source, MipControl *copy) {
  // conflict_store_copy sets its output only on success, so after a failure each pointer is either
  // null or a complete store, and stores_release can handle both.
  copy->conflicts = copy->conflicts_sync = nullptr;
  int st = 0;
  if (source->conflicts) st = conflict_store_copy(&copy->conflicts, source->conflicts, env_counter(env));
  if (!st && source->conflicts_sync)
    st = conflict_store_copy(&copy->conflicts_sync, source->conflicts_sync, env_counter(env));
  return st;
}

void stores_release(MipControl *record) {
  conflict_store_free(&record->conflicts);
  conflict_store_free(&record->conflicts_sync);
}

const MipNodeStateOps kConflictStoreOwner = {
    .name = "conflict stores",
    .create = main_store_create,
    .clone_for_worker = stores_clone_for_worker,
    .release = stores_release,
};

// The functions above are local to this file and reached through the table alone; this object's
// constructor registers it during static initialisation.
struct AttachConflictStores {
  AttachConflictStores() { mip_node_state_attach(&kConflictStoreOwner); }
} attach_conflict_stores;
}  // namespace
