// Watched-literal propagation of stored conflicts (see
// conflict_propagation.h).
#include "mip/prop/conflict_propagation.h"

#include <algorithm>

#include "mip/prop/conflict_pool.h"
#include "mip/prop/conflict_store.h"
#include "mip/prop/propagation_queue.h"
#include "runtime/errors.h"

namespace {

// Drains a store's queue of clauses against one node's bounds. conflict_propagate first brings the
// store in line with the pool, then hands popped clauses to examine, which keeps or moves the
// watches, applies the last open literal or reports a violation. An applied literal queues the
// clauses watching the opposite side of its column, so the loop feeds itself until the queue is
// empty or a clause is violated. Activity collected on the way decides which clauses get disabled.
constexpr int32_t kPurgeAt = 10000;
constexpr int32_t kManyActive = 1000;
constexpr double kThresholdCeiling = 1000.0;
constexpr double kThresholdFloor = 100.0;

enum class Lit { True, False, Open };

struct Clauses {
  const ConflictPool *pool;
  const double *lb, *ub;
  // With v = 3, an 'L' literal is Open for bounds [0, 5], True once ub is 3 and False once lb is
  // 4. If the bounds have crossed, both tests can hold and True wins.
  Lit state(int64_t q) const {
    const char kind = pool->literal_kind[q];
    const double v = conflict_pool_literal_value(pool, q);
    const int32_t j = pool->literal_column[q];
    if (conflict_literal_true(kind, v, lb[j], ub[j])) return Lit::True;
    if (conflict_literal_false(kind, v, lb[j], ub[j])) return Lit::False;
    return Lit::Open;
  }
};

void fold_activity(ConflictStore *s, int32_t c) {
  if (!s->activity) return;
  s->mean_activity = 0.001 * s->activity[c] + 0.999 * s->mean_activity;
  s->activity[c] = 0.0;
}

// Whether c's activity passed the threshold, which falls as the active
// conflicts pass 1000.
bool over_threshold(const ConflictStore *s, int32_t c) {
  if (!s->activity) return false;
  // A mean of 500 gives 2000, cut to 1000; a mean below 25 gives the floor of 100. The scaling
  // below follows the clamp, so 4000 active clauses turn 100 into 25.
  double t = std::min(kThresholdCeiling, std::max(kThresholdFloor, 4.0 * s->mean_activity));
  const int32_t active = s->watched_count - s->disabled_count;
  if (active > kManyActive) t *= static_cast<double>(kManyActive) / active;
  return s->activity[c] > t;
}

// New watch pair (a, b) for c; a watch that stays in place is not touched.
void update_watches(ConflictStore *s, const ConflictPool *pool, int32_t c, int64_t a, int64_t b) {
  // watch1 receives b and watch2 receives a, so the pair is swapped when neither would stay put:
  // watches (10, 12) with a = 10, b = 13 keep watch1 at 10 and move only watch2.
  if (s->watch1[c] != b && s->watch2[c] != a) std::swap(a, b);
  conflict_store_set_watch(s, pool, 1, c, b);
  conflict_store_set_watch(s, pool, 2, c, a);
}

// Must run once per clause, or disabled_count drifts; examine turns disabled clauses away before
// it can get here again.
void disable(ConflictStore *s, const ConflictPool *pool, int32_t c) {
  ++s->disabled_count;
  update_watches(s, pool, c, kConflictWatchDisabled, kConflictWatchDisabled);
}

void add_activity(ConflictStore *s, int32_t c, double amount) {
  if (s->activity) s->activity[c] += amount;
}

// Steps for one popped conflict; returns true when it is violated.
bool examine(ConflictStore *s, const ConflictPool *pool, PropQueue *changes, double *lb, double *ub, int32_t c,
             int32_t *count, TickCounter *ticks) {
  const int64_t w1 = s->watch1[c], w2 = s->watch2[c];
  if (w1 == kConflictWatchDisabled) return false;
  const int64_t b = pool->conflict_begin[c], e = pool->conflict_end[c], len = e - b;
  const Clauses cl{pool, lb, ub};
  const double work = 1.0 + 0.1 * static_cast<double>(len);
  const Lit s1 = w1 >= 0 ? cl.state(w1) : Lit::False, s2 = w2 >= 0 ? cl.state(w2) : Lit::False;
  if ((w1 >= 0 && s1 == Lit::True) || (w2 >= 0 && s2 == Lit::True)) {
    add_activity(s, c, 0.01 * work);
    if (over_threshold(s, c)) disable(s, pool, c);
    return false;
  }
  const bool o1 = w1 >= 0 && s1 == Lit::Open, o2 = w2 >= 0 && s2 == Lit::Open;
  if (o1 && o2) return false;
  int64_t cand = o1 ? w1 : o2 ? w2 : -1;
  int64_t na = -1, nb = -1;
  bool found = false;
  // The search starts behind the later watch and wraps round. For literals [10, 14) with watches
  // 10 and 12 it visits 13, skips 10, visits 11 and skips 12. It ends at a true literal or at the
  // second one that is not false.
  const int64_t last = std::max(w1, w2);
  int64_t p = last >= 0 ? last + 1 : b;
  if (p >= e) p = b;
  for (int64_t step = 0; step < len; ++step, p = p + 1 == e ? b : p + 1) {
    if (p == w1 || p == w2) continue;
    const Lit st = cl.state(p);
    if (st == Lit::False) continue;
    if (st == Lit::True) {
      na = p;
      nb = cand;
      found = true;
      break;
    }
    if (cand < 0) {
      cand = p;
      continue;
    }
    na = cand;
    nb = p;
    found = true;
    break;
  }
  tick_add(ticks, static_cast<uint64_t>(len));
  if (found) {
    add_activity(s, c, work);
  } else if (cand >= 0) {
    // Unit: the candidate must hold. The mark keeps c out of the queue
    // while its own literal's column lists are walked.
    s->queue.marks[c] = 1;
    conflict_apply_literal(pool, s, changes, lb, ub, cand, ticks);
    s->queue.marks[c] = 0;
    ++*count;
    fold_activity(s, c);
    na = cand;
    nb = -1;
  } else {
    // The clause leaves the watch lists here, so no bound change can queue it again;
    // pending_violated is what brings it back in the next propagation or bound scan.
    s->pending_violated = c;
    fold_activity(s, c);
    update_watches(s, pool, c, kConflictWatchNone, kConflictWatchNone);
    return true;
  }
  // A clause that has just propagated had its activity folded to zero and cannot be disabled here.
  if (over_threshold(s, c))
    disable(s, pool, c);
  else
    update_watches(s, pool, c, na, nb);
  return false;
}

}  // namespace

void conflict_apply_literal(const ConflictPool *pool, ConflictStore *s, PropQueue *changes, double *lb, double *ub,
                            int64_t pos, TickCounter *ticks) {
  const int32_t j = pool->literal_column[pos];
  const char kind = pool->literal_kind[pos];
  const bool upper = conflict_kind_side(kind) == kConflictSideUpper;
  switch (kind) {
    case '0':
      ub[j] = 0.0;
      break;
    case '1':
      lb[j] = 1.0;
      break;
    case 'L':
      ub[j] = pool->literal_value[pos];
      break;
    default:
      lb[j] = pool->literal_value[pos];
      break;
  }
  // A lowered upper bound may falsify lower-side literals, a raised lower
  // bound upper-side ones; it may satisfy literals of its own side.
  conflict_store_queue_lists(s, j, upper ? kConflictSideLower : kConflictSideUpper);
  conflict_store_probe_mark(s, pool, j, upper ? kConflictSideUpper : kConflictSideLower);
  if (changes) {
    const int32_t item = upper ? j : pool->column_count + j;
    if (item < changes->size && changes->marks[item] == 0) prop_queue_push(changes, item);
  }
  if (ticks) tick_add(ticks, 1);
}

int conflict_propagate(Environment *env, ConflictPool *pool, ConflictStore *s, PropQueue *changes, double *lb,
                       double *ub, int32_t *violated, int32_t *count) {
  int32_t nviolated = 0, npropagated = 0;
  if (violated) *violated = 0;
  if (count) *count = 0;
  if (!pool || !s || !lb || !ub) return ZRVERR_NULL_POINTER;
  if (s->column_count != pool->column_count) return ZRVERR_BAD_ARGUMENT;
  // Conflicts this thread learned while the pool was busy go in first when
  // it is free now, so that they propagate too.
  if (s->backlog && s->backlog->count > 0)
    if (int fst = conflict_pool_flush_backlog(env, pool, s)) return fst;
  const int st = conflict_pool_read_lock(env, pool);
  if (st) return st;
  TickCounter *ticks = env_counter(env);
  // A changed version means clause numbers and literal positions may have shifted. The reset has
  // to precede the extension, which then covers and queues the whole pool from clause 0.
  if (s->pool_version != pool->version) conflict_store_reset(s, pool, ticks);
  // Without room for the new conflicts, the covered ones still propagate.
  if (pool->conflict_count > s->watched_count) (void)conflict_store_extend(s, pool, ticks);
  if (s->pending_violated >= 0) {
    const int32_t c = s->pending_violated;
    s->pending_violated = -1;
    if (c < s->watched_count && s->queue.marks[c] == 0) prop_queue_push(&s->queue, c);
  }
  while (!prop_queue_empty(&s->queue) && !nviolated) {
    const int32_t c = prop_queue_pop(&s->queue);
    // A conflict given back to the master while queued.
    if (c >= s->watched_count || c >= pool->conflict_count) continue;
    if (examine(s, pool, changes, lb, ub, c, &npropagated, ticks)) nviolated = 1;
  }
  conflict_pool_read_unlock(pool);
  if (violated) *violated = nviolated;
  if (count) *count = npropagated;
  return 0;
}

int conflict_store_purge(Environment *env, ConflictPool *pool, ConflictStore *s) {
  if (!pool || !s) return ZRVERR_NULL_POINTER;
  if (s->disabled_count < kPurgeAt) return 0;
  int st = conflict_pool_write_lock(env, pool->lock);
  if (st) return st;
  TickCounter *ticks = env_counter(env);
  if (pool->version == s->pool_version) {
    // Compaction reads the first watch of every pool conflict, so the store must cover them all
    // first. If another thread has already changed the version, nothing is removed and the next
    // propagation resets this store.
    st = conflict_store_extend(s, pool, ticks);
    if (!st) conflict_pool_compact(pool, s, ticks);
  }
  conflict_pool_write_unlock(pool->lock);
  return st;
}
