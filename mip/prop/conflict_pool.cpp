// The pool of learned conflicts (see conflict_pool.h).
#include "mip/prop/conflict_pool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mip/prop/conflict_store.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"

namespace {

// Keeps learned conflicts in flat arrays: conflict i owns the literals from conflict_begin[i] up
// to conflict_end[i], with per-column scores and an optional column index beside them. Appends run
// under the pool's write lock; a thread that finds the lock taken can park conflicts in its
// store's backlog, which goes in first at a later append or flush. Compaction renumbers conflicts
// and raises the version, which tells stores and other pools that conflict numbers no longer hold.
// Workers first merge into the master, then refresh from it, using the counts and versions saved
// at the last synchronisation.
constexpr int32_t kFirstConflicts = 50;
constexpr int64_t kFirstLiterals = 500;
constexpr int32_t kConflictDoublingLimit = 1073741822;
constexpr int64_t kLiteralDoublingBelow = 1049999;
constexpr int64_t kLiteralStep = 1050000;

void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// Doubles when that is enough and fits 32 bits, otherwise gives exactly n: from 50, a need of 51
// gives 100 and a need of 130 gives 130. The product is formed in 64 bits so that the comparison
// cannot overflow.
int32_t next_conflict_capacity(int32_t old, int32_t n) {
  if (old > kConflictDoublingLimit || 2 * static_cast<int64_t>(old) < n) return n;
  return 2 * old;
}

// Doubling ends near one million literals: 500 grows to 1000, but 600000 to 1050000 rather than
// 1200000. The larger of candidate and n is taken, so the result always holds the request.
int64_t next_literal_capacity(int64_t old, int64_t n) {
  const int64_t candidate = 2 * old < kLiteralDoublingBelow ? 2 * old : kLiteralStep;
  return std::max(candidate, n);
}

void free_arrays(ConflictPool *p) {
  mem_free(&p->conflict_begin);
  mem_free(&p->conflict_end);
  mem_free(&p->literal_column);
  mem_free(&p->literal_value);
  mem_free(&p->literal_kind);
  mem_free(&p->upper_literal_score);
  mem_free(&p->lower_literal_score);
  mem_free(&p->upper_literal_starts);
  mem_free(&p->lower_literal_starts);
  mem_free(&p->literal_conflicts);
}

// The lock sits in the same block as the pool, so it is destroyed before the block is freed.
// lock_ready is false when its initialisation failed and there is nothing to destroy.
void release(ConflictPool *p, bool lock_ready) {
  if (lock_ready) lock_rw_destroy(p->lock);
  free_arrays(p);
  mem_free(&p);
}

// A value array for every literal so far: 0.0 for '0', 1.0 otherwise.
bool add_value_array(ConflictPool *p) {
  // Sized by the capacity, not by the literals in use, because later appends write into it without
  // checking its size. The caller must therefore have reserved the new literals first.
  double *v = static_cast<double *>(
      mem_alloc(static_cast<uint64_t>(std::max<int64_t>(p->literal_capacity, 1)) * sizeof(double)));
  if (!v) return false;
  const int64_t total = conflict_pool_literal_total(p);
  for (int64_t q = 0; q < total; ++q) v[q] = p->literal_kind[q] == '0' ? 0.0 : 1.0;
  p->literal_value = v;
  return true;
}

// Each literal weighs 1 over the length of its conflict, so 4 literals add 0.25 each to their
// columns' scores on their own side. A sign of -1 takes the same amounts back.
void add_scores(ConflictPool *p, int32_t i, double sign) {
  const int64_t b = p->conflict_begin[i], e = p->conflict_end[i];
  if (e <= b) return;
  const double w = sign / static_cast<double>(e - b);
  for (int64_t q = b; q < e; ++q) {
    double *score =
        conflict_kind_side(p->literal_kind[q]) == kConflictSideUpper ? p->upper_literal_score : p->lower_literal_score;
    score[p->literal_column[q]] += w;
  }
}

// Appends conflict i of src to dst.
int append_from(Environment *env, ConflictPool *dst, const ConflictPool *src, int32_t i) {
  const int64_t b = src->conflict_begin[i];
  const int32_t len = static_cast<int32_t>(src->conflict_end[i] - b);
  // conflict_pool_add takes dst's write lock for each conflict; src is read here without a lock,
  // so the caller must keep it still. Without a value array in src the values are derived from the
  // kinds.
  return conflict_pool_add(env, dst, len, src->literal_column + b,
                           src->literal_value ? src->literal_value + b : nullptr, src->literal_kind + b, nullptr);
}

}  // namespace

int conflict_pool_create_sized(Environment *env, ConflictPool **out, int32_t column_count, int32_t conflicts,
                               int64_t literals) {
  if (!out) return ZRVERR_NULL_POINTER;
  if (column_count < 0 || conflicts < 0 || literals < 0) return ZRVERR_BAD_ARGUMENT;
  // Pool and lock share one zeroed block, which leaves counts and versions at 0 and the array
  // pointers null, so release can run after a later step fails.
  void *block = mem_calloc(1, sizeof(ConflictPool) + sizeof(RwLock));
  if (!block) return ZRVERR_NO_MEMORY;
  auto *p = static_cast<ConflictPool *>(block);
  p->lock = reinterpret_cast<RwLock *>(p + 1);
  const int st = lock_rw_init(env, p->lock);
  if (st) {
    release(p, false);
    return st;
  }
  p->column_count = column_count;
  const uint64_t n = static_cast<uint64_t>(std::max(column_count, 1));
  p->upper_literal_score = static_cast<double *>(mem_calloc(n, sizeof(double)));
  p->lower_literal_score = static_cast<double *>(mem_calloc(n, sizeof(double)));
  if (!p->upper_literal_score || !p->lower_literal_score || !conflict_grow_array(&p->conflict_begin, conflicts) ||
      !conflict_grow_array(&p->conflict_end, conflicts) || !conflict_grow_array(&p->literal_column, literals) ||
      !conflict_grow_array(&p->literal_kind, literals)) {
    release(p, true);
    return ZRVERR_NO_MEMORY;
  }
  p->conflict_capacity = conflicts;
  p->literal_capacity = literals;
  *out = p;
  return 0;
}

int conflict_pool_create(Environment *env, ConflictPool **out, int32_t column_count) {
  return conflict_pool_create_sized(env, out, column_count, kFirstConflicts, kFirstLiterals);
}

void conflict_pool_free(ConflictPool **pool) {
  if (!pool || !*pool) return;
  release(*pool, true);
  *pool = nullptr;
}

int conflict_pool_reserve(ConflictPool *p, int32_t n) {
  if (!p) return ZRVERR_NULL_POINTER;
  if (p->conflict_capacity >= n) return 0;
  const int32_t cap = next_conflict_capacity(p->conflict_capacity, n);
  // The capacity is raised only after both arrays have grown. If the second fails, the first is
  // merely longer than recorded and the pool stays usable.
  if (!conflict_grow_array(&p->conflict_begin, cap) || !conflict_grow_array(&p->conflict_end, cap))
    return ZRVERR_NO_MEMORY;
  p->conflict_capacity = cap;
  return 0;
}

int conflict_pool_reserve_literals(ConflictPool *p, int64_t n) {
  if (!p) return ZRVERR_NULL_POINTER;
  if (p->literal_capacity >= n) return 0;
  const int64_t cap = next_literal_capacity(p->literal_capacity, n);
  if (!conflict_grow_array(&p->literal_column, cap) || !conflict_grow_array(&p->literal_kind, cap) ||
      (p->literal_value && !conflict_grow_array(&p->literal_value, cap)))
    return ZRVERR_NO_MEMORY;
  p->literal_capacity = cap;
  return 0;
}

int conflict_pool_read_lock(Environment *env, ConflictPool *pool) {
  if (!pool) return ZRVERR_NULL_POINTER;
  // The flag is read again at unlock, so it must not change while a reader holds the lock.
  return pool->unlocked ? 0 : lock_rw_read(env, pool->lock);
}
void conflict_pool_read_unlock(ConflictPool *pool) {
  if (pool && !pool->unlocked) lock_rw_unlock(pool->lock);
}
// Writers lock even when the pool is marked unlocked; that flag is tested only for readers.
int conflict_pool_write_lock(Environment *env, RwLock *lock) { return lock_rw_write(env, lock); }
void conflict_pool_write_unlock(RwLock *lock) { lock_rw_unlock(lock); }

namespace {

// The arguments of an append: 0, ZRVERR_NULL_POINTER or ZRVERR_BAD_ARGUMENT;
// *bounds tells whether a bound literal ('L', 'G') is among them.
int check_conflict(const ConflictPool *p, int32_t length, const int32_t *cols, const double *values,
                   const char *kinds, bool *bounds) {
  if (!p || (length > 0 && (!cols || !kinds))) return ZRVERR_NULL_POINTER;
  if (length < 0) return ZRVERR_BAD_ARGUMENT;
  *bounds = false;
  for (int32_t k = 0; k < length; ++k) {
    if (cols[k] < 0 || cols[k] >= p->column_count || !conflict_kind_valid(kinds[k])) return ZRVERR_BAD_ARGUMENT;
    *bounds |= kinds[k] == 'L' || kinds[k] == 'G';
  }
  // A bound literal needs its value.
  return *bounds && !values ? ZRVERR_BAD_ARGUMENT : 0;
}

// One checked conflict appended; the caller holds the write lock.
int append_locked(ConflictPool *p, int32_t length, const int32_t *cols, const double *values, const char *kinds,
                  bool bounds, int64_t *total) {
  const int64_t old_total = conflict_pool_literal_total(p);
  // All memory is secured before any literal is written, so a failed append leaves the conflicts
  // as they were; only capacities may have grown.
  int st = conflict_pool_reserve(p, p->conflict_count + 1);
  if (!st) st = conflict_pool_reserve_literals(p, old_total + length);
  if (!st && bounds && !p->literal_value && !add_value_array(p)) st = ZRVERR_NO_MEMORY;
  if (st) return st;
  std::memcpy(p->literal_column + old_total, cols, static_cast<size_t>(length) * sizeof(int32_t));
  std::memcpy(p->literal_kind + old_total, kinds, static_cast<size_t>(length));
  if (p->literal_value)
    for (int32_t k = 0; k < length; ++k)
      p->literal_value[old_total + k] = values ? values[k] : (kinds[k] == '0' ? 0.0 : 1.0);
  const int32_t i = p->conflict_count;
  p->conflict_begin[i] = old_total;
  p->conflict_end[i] = old_total + length;
  // Release: propagation's unlocked test for an empty pool reads the count.
  __atomic_store_n(&p->conflict_count, i + 1, __ATOMIC_RELEASE);
  add_scores(p, i, 1.0);
  if (total) *total = old_total + length;
  return 0;
}

// The backlog's conflicts appended in the order learned; the caller holds
// the write lock. Conflicts the pool has no room for stay waiting.
int append_backlog_locked(ConflictPool *p, ConflictBacklog *b, int64_t *total) {
  if (!b || b->count == 0) return 0;
  int32_t done = 0;
  int64_t at = 0;
  int st = 0;
  // The first failure ends the loop, since skipping a conflict would break the order. With lengths
  // 2, 3 and 4 and a failure at the second, done is 1 and at is 2, so 2 conflicts with 7 literals
  // move to the front.
  for (; done < b->count; ++done) {
    const int32_t len = b->lengths[done];
    bool bounds = false;
    for (int32_t k = 0; k < len; ++k) bounds |= b->kinds[at + k] == 'L' || b->kinds[at + k] == 'G';
    if ((st = append_locked(p, len, b->columns + at, b->values + at, b->kinds + at, bounds, total))) break;
    at += len;
  }
  // What stayed moves to the front.
  const int32_t left = b->count - done;
  const int64_t left_literals = b->literals - at;
  std::memmove(b->lengths, b->lengths + done, static_cast<size_t>(left) * sizeof(int32_t));
  std::memmove(b->columns, b->columns + at, static_cast<size_t>(left_literals) * sizeof(int32_t));
  std::memmove(b->values, b->values + at, static_cast<size_t>(left_literals) * sizeof(double));
  std::memmove(b->kinds, b->kinds + at, static_cast<size_t>(left_literals));
  b->count = left;
  b->literals = left_literals;
  return st;
}

// One conflict into the store's backlog; false when the backlog cannot grow.
bool keep_in_backlog(ConflictStore *store, int32_t length, const int32_t *cols, const double *values,
                     const char *kinds) {
  if (!store->backlog) {
    store->backlog = static_cast<ConflictBacklog *>(mem_calloc(1, sizeof(ConflictBacklog)));
    if (!store->backlog) return false;
  }
  ConflictBacklog *b = store->backlog;
  if (b->count == b->capacity) {
    const int32_t cap = std::max(2 * b->capacity, kConflictBacklogLimit);
    if (!conflict_grow_array(&b->lengths, static_cast<uint64_t>(cap))) return false;
    b->capacity = cap;
  }
  if (b->literals + length > b->literal_capacity) {
    // Doubles, but with at least 64 literals to spare: a first conflict of 5 gives room for 69.
    // The capacity changes only when the three arrays have grown, so a failure leaves the waiting
    // conflicts intact.
    const int64_t cap = std::max<int64_t>(2 * b->literal_capacity, b->literals + length + 64);
    const uint64_t n = static_cast<uint64_t>(cap);
    if (!conflict_grow_array(&b->columns, n) || !conflict_grow_array(&b->values, n) ||
        !conflict_grow_array(&b->kinds, n))
      return false;
    b->literal_capacity = cap;
  }
  const int64_t at = b->literals;
  std::memcpy(b->columns + at, cols, static_cast<size_t>(length) * sizeof(int32_t));
  std::memcpy(b->kinds + at, kinds, static_cast<size_t>(length));
  // Values are stored for each kind, unlike in the pool, so the backlog can be appended without
  // testing for a missing array.
  for (int32_t k = 0; k < length; ++k) b->values[at + k] = values ? values[k] : (kinds[k] == '0' ? 0.0 : 1.0);
  b->lengths[b->count++] = length;
  b->literals += length;
  return true;
}

}  // namespace

int conflict_pool_add(Environment *env, ConflictPool *p, int32_t length, const int32_t *cols, const double *values,
                      const char *kinds, int64_t *total) {
  bool bounds = false;
  if (int st = check_conflict(p, length, cols, values, kinds, &bounds)) return st;
  int st = conflict_pool_write_lock(env, p->lock);
  if (st) return st;
  st = append_locked(p, length, cols, values, kinds, bounds, total);
  conflict_pool_write_unlock(p->lock);
  return st;
}

int conflict_pool_add_deferred(Environment *env, ConflictPool *p, ConflictStore *store, int32_t length,
                               const int32_t *cols, const double *values, const char *kinds, int64_t *total) {
  // A parked conflict returns status 0 with *total left at 0.
  if (total) *total = 0;
  if (!store) return conflict_pool_add(env, p, length, cols, values, kinds, total);
  bool bounds = false;
  // The backlog is appended later without these checks, so they must come before parking.
  if (int st = check_conflict(p, length, cols, values, kinds, &bounds)) return st;
  ConflictBacklog *b = store->backlog;
  const bool free_now = lock_rw_try_write(p->lock);
  if (!free_now) {
    // With a limit of L at most L - 1 conflicts are parked this way; the next one makes the thread
    // wait for the lock. The same happens when the backlog cannot grow.
    if ((!b || b->count + 1 < kConflictBacklogLimit) && keep_in_backlog(store, length, cols, values, kinds)) return 0;
    // Beside the readers, not ahead of them: the propagation of every
    // other worker reads the pool.
    if (int st = lock_rw_write_patient(env, p->lock)) return st;
  }
  // The conflicts learned earlier go first.
  int st = append_backlog_locked(p, store->backlog, total);
  // A backlog that fails to go in keeps the new conflict out too, so the order learned holds; the
  // status reports it.
  if (!st) st = append_locked(p, length, cols, values, kinds, bounds, total);
  conflict_pool_write_unlock(p->lock);
  return st;
}

int conflict_pool_flush_backlog(Environment *env, ConflictPool *p, ConflictStore *store, int wait) {
  if (!p || !store) return ZRVERR_NULL_POINTER;
  if (!store->backlog || store->backlog->count == 0) return 0;
  if (!lock_rw_try_write(p->lock)) {
    if (!wait) return 0;
    if (int st = lock_rw_write_patient(env, p->lock)) return st;
  }
  const int st = append_backlog_locked(p, store->backlog, nullptr);
  conflict_pool_write_unlock(p->lock);
  return st;
}

void conflict_pool_set_unlocked(ConflictPool *pool) {
  // From here on the read lock calls do nothing, so no reader may hold the lock at this point and
  // no writer may run beside later readers.
  if (pool) pool->unlocked = 1;
}
int32_t conflict_pool_count(const ConflictPool *pool) {
  // Acquire pairs with the release stores of append and compaction: a reader that sees the count
  // also sees the begin and end entries written before it.
  return pool ? __atomic_load_n(&pool->conflict_count, __ATOMIC_ACQUIRE) : 0;
}
void conflict_pool_column_scores(const ConflictPool *pool, int32_t col, double *upper, double *lower) {
  const bool ok = pool && col >= 0 && col < pool->column_count;
  if (upper) *upper = ok ? pool->upper_literal_score[col] : 0.0;
  if (lower) *lower = ok ? pool->lower_literal_score[col] : 0.0;
}

int conflict_pool_copy(ConflictPool *dst, const ConflictPool *src, int with_counters, TickCounter *ticks) {
  if (!dst || !src) return ZRVERR_NULL_POINTER;
  if (dst == src) return 0;
  // The score arrays were sized by the column count at creation, so they can only be copied
  // between equal widths. No lock is taken here; the caller must hold both pools still.
  if (dst->column_count != src->column_count) return ZRVERR_BAD_ARGUMENT;
  const int64_t total = conflict_pool_literal_total(src);
  const int32_t n = src->column_count;
  int st = conflict_pool_reserve(dst, src->conflict_count);
  if (!st) st = conflict_pool_reserve_literals(dst, total);
  if (st) return st;
  if (src->literal_value && !dst->literal_value) {
    dst->literal_value = static_cast<double *>(
        mem_alloc(static_cast<uint64_t>(std::max<int64_t>(dst->literal_capacity, 1)) * sizeof(double)));
    if (!dst->literal_value) return ZRVERR_NO_MEMORY;
  }
  // The index: new blocks first, installed only when all exist.
  int64_t *ustarts = nullptr, *lstarts = nullptr;
  int32_t *entries = nullptr;
  // The lower starts continue after the upper entries, so their last element is the number of
  // entries of both sides together.
  const int64_t nentries = src->lower_literal_starts ? src->lower_literal_starts[n] : 0;
  const bool index = src->literal_conflicts != nullptr;
  if (index) {
    bool ok = conflict_grow_array(&entries, nentries);
    if (ok && src->upper_literal_starts) ok = conflict_grow_array(&ustarts, n + 1);
    if (ok && src->lower_literal_starts) ok = conflict_grow_array(&lstarts, n + 1);
    if (!ok) {
      mem_free(&entries);
      mem_free(&ustarts);
      mem_free(&lstarts);
      return ZRVERR_NO_MEMORY;
    }
  }
  dst->unlocked = src->unlocked;
  dst->conflict_count = src->conflict_count;
  dst->synced_count = src->synced_count;
  dst->master_count_at_sync = src->master_count_at_sync;
  // A clone takes over the version history; merge and refresh pass 0 and set the versions
  // themselves, because each pool counts its own.
  if (with_counters) {
    dst->version = src->version;
    dst->synced_version = src->synced_version;
    dst->master_version_at_sync = src->master_version_at_sync;
  }
  const size_t m = static_cast<size_t>(src->conflict_count);
  std::memcpy(dst->conflict_begin, src->conflict_begin, m * sizeof(int64_t));
  std::memcpy(dst->conflict_end, src->conflict_end, m * sizeof(int64_t));
  std::memcpy(dst->literal_column, src->literal_column, static_cast<size_t>(total) * sizeof(int32_t));
  std::memcpy(dst->literal_kind, src->literal_kind, static_cast<size_t>(total));
  if (src->literal_value) {
    std::memcpy(dst->literal_value, src->literal_value, static_cast<size_t>(total) * sizeof(double));
  } else if (dst->literal_value) {
    // Keep the values of the destination's array right for '0' and '1'.
    for (int64_t q = 0; q < total; ++q) dst->literal_value[q] = dst->literal_kind[q] == '0' ? 0.0 : 1.0;
  }
  std::memcpy(dst->upper_literal_score, src->upper_literal_score, static_cast<size_t>(n) * sizeof(double));
  std::memcpy(dst->lower_literal_score, src->lower_literal_score, static_cast<size_t>(n) * sizeof(double));
  // The old index names conflicts by number and would point at the wrong ones, so it goes even
  // when src has none.
  mem_free(&dst->upper_literal_starts);
  mem_free(&dst->lower_literal_starts);
  mem_free(&dst->literal_conflicts);
  if (index) {
    if (ustarts) std::memcpy(ustarts, src->upper_literal_starts, static_cast<size_t>(n + 1) * sizeof(int64_t));
    if (lstarts) std::memcpy(lstarts, src->lower_literal_starts, static_cast<size_t>(n + 1) * sizeof(int64_t));
    std::memcpy(entries, src->literal_conflicts, static_cast<size_t>(nentries) * sizeof(int32_t));
    dst->upper_literal_starts = ustarts;
    dst->lower_literal_starts = lstarts;
    dst->literal_conflicts = entries;
  }
  charge(ticks, static_cast<uint64_t>(m + static_cast<size_t>(total) + static_cast<size_t>(nentries) + n));
  return 0;
}

int conflict_pool_clone(Environment *env, ConflictPool **out, ConflictPool *src) {
  if (!out || !src) return ZRVERR_NULL_POINTER;
  // Held over both sizing and copying, so that no append can slip in between them.
  int st = conflict_pool_read_lock(env, src);
  if (st) return st;
  ConflictPool *p = nullptr;
  st = conflict_pool_create_sized(env, &p, src->column_count, src->conflict_count, conflict_pool_literal_total(src));
  if (!st) st = conflict_pool_copy(p, src, 1, env_counter(env));
  conflict_pool_read_unlock(src);
  if (st) {
    conflict_pool_free(&p);
    return st;
  }
  *out = p;
  return 0;
}

int conflict_pool_build_column_index(Environment *env, ConflictPool *p) {
  if (!p) return ZRVERR_NULL_POINTER;
  // The write lock covers both the reading of the literals and the exchange of the index. Later
  // appends do not extend the index.
  int st = conflict_pool_write_lock(env, p->lock);
  if (st) return st;
  const int32_t n = p->column_count;
  const int64_t total = conflict_pool_literal_total(p);
  // One running count over (side, column), upper side first.
  int64_t *starts = static_cast<int64_t *>(mem_calloc(2 * static_cast<uint64_t>(n) + 2, sizeof(int64_t)));
  int32_t *entries = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(std::max<int64_t>(total, 1)) * 4));
  int64_t *ustarts = nullptr, *lstarts = nullptr;
  bool ok = starts && entries;
  if (ok) {
    // A counting sort. Take 3 columns, two upper literals on column 1 and one lower on column 0:
    // the running sums become 0, 0, 2, 2, 3, 3, 3, so ustarts is 0, 0, 2, 2 and lstarts is 2, 3,
    // 3, 3. The lower literal sits in entry 2.
    for (int64_t q = 0; q < total; ++q)
      ++starts[static_cast<int64_t>(conflict_kind_side(p->literal_kind[q])) * n + p->literal_column[q] + 1];
    // starts[s*n + j] is the first entry of (s, j); starts[2n] the total.
    for (int64_t s = 1; s <= 2 * static_cast<int64_t>(n); ++s) starts[s] += starts[s - 1];
    const int64_t upper_total = starts[n];
    // The upper starts stay null without upper literals. The lower ones are made as soon as there
    // is a literal on either side, since their last element carries the total that
    // conflict_pool_copy reads.
    if (upper_total > 0) ok = conflict_grow_array(&ustarts, n + 1);
    if (ok && total > 0) ok = conflict_grow_array(&lstarts, n + 1);
    if (ok) {
      // Copied before the filling below, which moves each start along to the end of its range.
      if (ustarts) std::memcpy(ustarts, starts, static_cast<size_t>(n + 1) * sizeof(int64_t));
      if (lstarts) std::memcpy(lstarts, starts + n, static_cast<size_t>(n + 1) * sizeof(int64_t));
      // Going through the conflicts in order leaves each range sorted by conflict number; a column
      // that occurs twice on one side of a conflict is listed twice.
      for (int32_t i = 0; i < p->conflict_count; ++i)
        for (int64_t q = p->conflict_begin[i]; q < p->conflict_end[i]; ++q)
          entries[starts[static_cast<int64_t>(conflict_kind_side(p->literal_kind[q])) * n + p->literal_column[q]]++] =
              i;
    }
  }
  mem_free(&starts);
  if (!ok) {
    mem_free(&entries);
    mem_free(&ustarts);
    mem_free(&lstarts);
    conflict_pool_write_unlock(p->lock);
    return ZRVERR_NO_MEMORY;
  }
  mem_free(&p->upper_literal_starts);
  mem_free(&p->lower_literal_starts);
  mem_free(&p->literal_conflicts);
  p->upper_literal_starts = ustarts;
  p->lower_literal_starts = lstarts;
  p->literal_conflicts = entries;
  conflict_pool_write_unlock(p->lock);
  charge(env_counter(env), static_cast<uint64_t>(2 * total + n));
  return 0;
}

bool conflict_pool_index_range(const ConflictPool *p, int32_t col, int32_t side, int64_t *begin, int64_t *end) {
  *begin = *end = 0;
  // False means that there is no index to ask or the column is out of range; true with an empty
  // range means that the index holds no literal of the column on that side.
  if (!p || !p->literal_conflicts || col < 0 || col >= p->column_count) return false;
  const int64_t *starts = side == kConflictSideUpper ? p->upper_literal_starts : p->lower_literal_starts;
  if (starts) {
    *begin = starts[col];
    *end = starts[col + 1];
  }
  return true;
}

void conflict_pool_compact(ConflictPool *p, ConflictStore *store, TickCounter *ticks) {
  // Takes no lock; the caller must keep readers and writers out while literals move.
  if (!p || !store) return;
  int32_t kept = 0, kept_synced = 0;
  int64_t at = 0;
  // Conflicts the store does not watch yet have no watch entry to read, so they are kept.
  const int32_t covered = std::min(p->conflict_count, store->watched_count);
  for (int32_t i = 0; i < p->conflict_count; ++i) {
    if (i < covered && store->watch1[i] == kConflictWatchDisabled) continue;
    const int64_t b = p->conflict_begin[i], len = p->conflict_end[i] - b;
    // at never passes b, so sliding down in place loses nothing. With lengths 2, 3 and 1 and the
    // middle one disabled, the last moves from 5 to 2 and becomes conflict 1 with the range 2 to
    // 3.
    if (at != b) {
      std::memmove(p->literal_column + at, p->literal_column + b, static_cast<size_t>(len) * sizeof(int32_t));
      std::memmove(p->literal_kind + at, p->literal_kind + b, static_cast<size_t>(len));
      if (p->literal_value)
        std::memmove(p->literal_value + at, p->literal_value + b, static_cast<size_t>(len) * sizeof(double));
    }
    p->conflict_begin[kept] = at;
    p->conflict_end[kept] = at + len;
    at += len;
    // The synced count must shrink by the dropped conflicts below it, or a merge would start at
    // the wrong one.
    if (i < p->synced_count) ++kept_synced;
    ++kept;
  }
  charge(ticks, static_cast<uint64_t>(p->conflict_count) + static_cast<uint64_t>(at));
  p->synced_count = kept_synced;
  __atomic_store_n(&p->conflict_count, kept, __ATOMIC_RELEASE);
  // The conflict numbers have changed, so the store, whose watches go by the old ones, is reset
  // next.
  ++p->version;
  if (store->pool_version != p->version) conflict_store_reset(store, p, ticks);
}

int conflict_pool_merge_worker(Environment *env, ConflictPool *master, ConflictPool *worker) {
  if (!master || !worker) return ZRVERR_NULL_POINTER;
  // a and b are the master's count and version at the last synchronisation, d the first worker
  // conflict the master has not received.
  const int32_t a = worker->master_count_at_sync, d = worker->synced_count;
  const int64_t b = worker->master_version_at_sync;
  if (worker->synced_version < worker->version && master->version == b && master->conflict_count == a) {
    // The worker compacted and the master stayed put: the master takes it.
    const int64_t old = master->version;
    // The copy also brings the worker's new conflicts, so nothing is appended. The raised version
    // makes the other workers take a full copy at their refresh.
    const int st = conflict_pool_copy(master, worker, 0, env_counter(env));
    if (st) return st;
    worker->synced_version = worker->version;
    master->version = old + 1;
    worker->master_version_at_sync = old + 1;
    return 0;
  }
  // Decided before the appends, which raise the master's count themselves.
  const bool master_moved = master->version > b || master->conflict_count > a;
  for (int32_t i = d; i < worker->conflict_count; ++i) {
    const int st = append_from(env, master, worker, i);
    if (st) return st;
  }
  // With an unmoved master both pools now hold the same conflicts in the same order. Otherwise,
  // with 10 shared, 2 new in the worker and 13 in the master, the master reaches 15, the worker
  // falls back to 10 and the refresh appends 5, its own 2 among them.
  if (!master_moved) return 0;
  // The master's order differs from the worker's now: the worker gives its
  // new conflicts back and gets them again from the master at the refresh.
  for (int32_t i = d; i < worker->conflict_count; ++i) add_scores(worker, i, -1.0);
  if (worker->conflict_count > d) worker->conflict_count = d;
  worker->synced_count = worker->conflict_count;
  return 0;
}

int conflict_pool_refresh_worker(Environment *env, ConflictPool *master, ConflictPool *worker, ConflictStore *store) {
  if (!master || !worker) return ZRVERR_NULL_POINTER;
  if (worker->master_version_at_sync < master->version) {
    const int st = conflict_pool_copy(worker, master, 0, env_counter(env));
    if (st) return st;
    // The worker's numbering changed, so its version rises and the store is reset. synced_version
    // follows, or the next merge would take this for a compaction by the worker.
    ++worker->version;
    worker->synced_version = worker->version;
    worker->master_version_at_sync = master->version;
    if (store && store->pool_version != worker->version) conflict_store_reset(store, worker, env_counter(env));
  } else {
    for (int32_t i = worker->conflict_count; i < master->conflict_count; ++i) {
      const int st = append_from(env, worker, master, i);
      if (st) return st;
    }
  }
  worker->synced_count = worker->conflict_count;
  worker->master_count_at_sync = master->conflict_count;
  return 0;
}

// The run's main pool is a component of the solve record (the search reads
// it through MipSolveRecord::conflicts): the search set-up makes it with the
// problem's column count when it is missing, a worker copy gets a clone that
// is in step with its source (nothing to give back or take at its first
// synchronisation), and it goes with the record.
namespace {
int main_pool_search_setup(Environment *env, Problem *lp, MipSolveRecord *rec, void *) {
  if (rec->conflicts) return 0;
  const int32_t n = lp && lp->data ? lp->data->ncols : rec->ncols;
  return conflict_pool_create(env, &rec->conflicts, n);
}

int main_pool_clone(const MipComponentCopy *c, void *, void **) {
  ConflictPool *src = c->src->conflicts;
  if (!src || c->copy->conflicts) return 0;
  ConflictPool *pool = nullptr;
  if (int st = conflict_pool_clone(c->env, &pool, src)) return st;
  // With synced_count equal to the clone's count a merge finds nothing to append, and with the
  // source's version saved a refresh sees no renumbering until the source compacts.
  pool->synced_count = pool->conflict_count;
  pool->synced_version = pool->version;
  pool->master_count_at_sync = pool->conflict_count;
  pool->master_version_at_sync = pool->version;
  c->copy->conflicts = pool;
  return 0;
}

// A worker's synchronisation: its store forgets what the worker learned
// since the last one (the pool keeps it), the master takes the worker's new
// conflicts under the master record's write lock, and the worker catches up
// with the master, its store following.
void main_pool_counts(Environment *env, MipSolveRecord *, void *, MipSolveRecord *worker, void *, BbTree *) {
  if (worker->conflicts && worker->conflict_store)
    conflict_store_rollback(worker->conflicts, worker->conflict_store, env_counter(env));
}

int main_pool_merge(Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *) {
  if (!main->conflicts || !worker->conflicts) return 0;
  return conflict_pool_merge_worker(env, main->conflicts, worker->conflicts);
}

int main_pool_copy_back(Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *, BbTree *) {
  if (!main->conflicts || !worker->conflicts) return 0;
  return conflict_pool_refresh_worker(env, main->conflicts, worker->conflicts, worker->conflict_store);
}

const MipSolveComponentOps kMainConflictPool = {
    .name = "conflict pool",
    .order = 36,
    .search_setup = main_pool_search_setup,
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *) { conflict_pool_free(&rec->conflicts); },
    .clone = main_pool_clone,
    .counts = main_pool_counts,
    .merge = main_pool_merge,
    .copy_back = main_pool_copy_back,
};

// The constructor registers the table during static initialisation, after the table above it in
// the same file; the object itself holds nothing.
struct InstallMainConflictPool {
  InstallMainConflictPool() { mip_solve_component_register(&kMainConflictPool); }
} install_main_conflict_pool;
}  // namespace
