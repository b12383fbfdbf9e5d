// The clauses the MIP search learns ("conflicts"): disjunctions of bound
// literals over the problem's columns, at least one of which holds in every
// feasible solution. A literal is a kind byte, a column and, for 'L' and
// 'G', a bound value:
//   '0'  x = 0 (binary)   true: ub <= 1e-6        false: lb > 1e-6        upper
//   side '1'  x = 1 (binary)   true: lb >= 0.999999    false: ub < 0.999999
//   lower side 'L'  x <= v           true: ub <= v + 1e-6    false: lb > v +
//   1e-6    upper side 'G'  x >= v           true: lb >= v - 1e-6    false: ub
//   < v - 1e-6    lower side
// Every place that tests a literal uses conflict_literal_true/_false below.
//
// Threads work on the pool through their own ConflictStore
// (conflict_store.h); a worker's pool is brought together with the master's
// by three phases: conflict_store_rollback, conflict_pool_merge_worker and
// conflict_pool_refresh_worker.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ConflictStore;
struct RwLock;

struct ConflictPool {
  RwLock *lock;      // in the same block as the record, right after it
  int32_t unlocked;  // 1: readers and propagation take no lock
  int32_t column_count;
  int32_t conflict_capacity;
  int64_t literal_capacity;
  int32_t conflict_count;
  int32_t synced_count;    // conflicts present at the last synchronisation
  int64_t version;         // raised when conflicts are removed or replaced
  int64_t synced_version;  // own version at the last synchronisation
  int32_t master_count_at_sync;
  int64_t master_version_at_sync;
  int64_t *conflict_begin;  // literals of conflict i: [begin[i], end[i])
  int64_t *conflict_end;
  int32_t *literal_column;
  double *literal_value;  // absent while only '0' and '1' literals exist
  char *literal_kind;
  double *upper_literal_score;  // per column: sum of 1/length over '0'/'L' literals
  double *lower_literal_score;  // the same for '1'/'G'
  // Column index: entries of column j, upper side, are literal_conflicts
  // [upper_literal_starts[j], upper_literal_starts[j+1]); the lower side's
  // starts continue the upper side's running count. A side without entries
  // keeps no start array (the lower side only for a pool without literals).
  int64_t *upper_literal_starts;
  int64_t *lower_literal_starts;
  int32_t *literal_conflicts;
};

constexpr int32_t kConflictSideUpper = 0;  // '0', 'L'
constexpr int32_t kConflictSideLower = 1;  // '1', 'G'

inline int32_t conflict_kind_side(char kind) {
  return kind == '1' || kind == 'G' ? kConflictSideLower : kConflictSideUpper;
}
inline bool conflict_kind_valid(char kind) { return kind == '0' || kind == '1' || kind == 'L' || kind == 'G'; }

// The one literal test of the conflict code.
inline bool conflict_literal_true(char kind, double value, double lb, double ub) {
  switch (kind) {
    case '0':
      return ub <= 1e-6;
    case '1':
      return lb >= 0.999999;
    case 'L':
      return ub <= value + 1e-6;
    default:
      return lb >= value - 1e-6;
  }
}
inline bool conflict_literal_false(char kind, double value, double lb, double ub) {
  switch (kind) {
    case '0':
      return lb > 1e-6;
    case '1':
      return ub < 0.999999;
    case 'L':
      return lb > value + 1e-6;
    default:
      return ub < value - 1e-6;
  }
}

// Enlarges *p to n elements (at least one), keeping the contents; *p is
// replaced only once the new block exists, so a failed growth leaves the
// array as it was. Shared by the pool's and the stores' arrays.
template <class T>
bool conflict_grow_array(T **p, uint64_t n) {
  const uint64_t bytes = (n > 0 ? n : 1) * sizeof(T);
  void *q = *p ? mem_realloc(*p, bytes) : mem_alloc(bytes);
  if (!q) return false;
  *p = static_cast<T *>(q);
  return true;
}

inline int64_t conflict_pool_literal_total(const ConflictPool *p) {
  return p->conflict_count > 0 ? p->conflict_end[p->conflict_count - 1] : 0;
}
// The bound value of literal q (0.0 for '0', 1.0 for '1' without values).
inline double conflict_pool_literal_value(const ConflictPool *p, int64_t q) {
  return p->literal_value ? p->literal_value[q] : (p->literal_kind[q] == '0' ? 0.0 : 1.0);
}

// Room for 50 conflicts and 500 literals; 0, ZRVERR_NO_MEMORY or the lock's
// error, with everything released and *out left unset on failure.
int conflict_pool_create(Environment *env, ConflictPool **out, int32_t column_count);
int conflict_pool_create_sized(Environment *env, ConflictPool **out, int32_t column_count, int32_t conflicts,
                               int64_t literals);
// A copy of src with its version counters, made under src's read lock.
int conflict_pool_clone(Environment *env, ConflictPool **out, ConflictPool *src);
// dst takes src's contents (and the version counters when with_counters).
// Arrays are replaced only once their new block exists.
int conflict_pool_copy(ConflictPool *dst, const ConflictPool *src, int with_counters, TickCounter *ticks);
void conflict_pool_free(ConflictPool **pool);

// Room for at least n conflicts / literals. Growth: twice the old
// capacity (per literal: up to 1,050,000, then exactly what is asked).
int conflict_pool_reserve(ConflictPool *pool, int32_t n);
int conflict_pool_reserve_literals(ConflictPool *pool, int64_t n);

// Appends one conflict under the write lock (whatever unlocked says).
// values may be null only when every kind is '0' or '1'. *total (may be
// null) receives the new literal total. 0, ZRVERR_NO_MEMORY (stored
// conflicts intact) or ZRVERR_BAD_ARGUMENT.
int conflict_pool_add(Environment *env, ConflictPool *pool, int32_t length, const int32_t *cols, const double *values,
                      const char *kinds, int64_t *total);

// The same for a pool that other threads read and add to at once: while its
// write lock is busy (a reader propagating, another writer) the conflict
// waits in store's backlog instead of holding the thread up; it goes in,
// in the order learned, with the next call that finds the lock free, and
// once kConflictBacklogLimit conflicts wait the call blocks for the lock.
// With many workers propagating, readers hold the lock nearly all the time
// and a blocked writer stops every new reader until it is through: the
// limit keeps such blocks rare (with 16, mas76 on 15 threads blocked 1242
// times in 15 s, each reader queueing behind); a worker's conflicts wait
// in its backlog until the lock is free or that many have gathered.
// *total (may be null) receives the literal total after this call's
// appends, 0 when the call appended nothing. Errors as above; a backlog
// that cannot grow makes the call block instead.
constexpr int32_t kConflictBacklogLimit = 128;
int conflict_pool_add_deferred(Environment *env, ConflictPool *pool, ConflictStore *store, int32_t length,
                               const int32_t *cols, const double *values, const char *kinds, int64_t *total);
// The backlog into the pool when its write lock is free now (wait: also
// when it is busy, waiting for it); nothing else. A thread that ends its
// part of a search flushes with wait, so that no clause outlives the
// problem it was learned on.
int conflict_pool_flush_backlog(Environment *env, ConflictPool *pool, ConflictStore *store, int wait = 0);

void conflict_pool_set_unlocked(ConflictPool *pool);
int32_t conflict_pool_count(const ConflictPool *pool);
void conflict_pool_column_scores(const ConflictPool *pool, int32_t col, double *upper, double *lower);

// Timed lock acquisition (waits add to the environment's lock-wait total).
// The read pair does nothing on an unlocked pool; the write pair always
// locks.
int conflict_pool_read_lock(Environment *env, ConflictPool *pool);
void conflict_pool_read_unlock(ConflictPool *pool);
int conflict_pool_write_lock(Environment *env, RwLock *lock);
void conflict_pool_write_unlock(RwLock *lock);

// The column index (replacing an earlier one), under the write lock.
int conflict_pool_build_column_index(Environment *env, ConflictPool *pool);
// Entries of (col, side) in the column index; false without an index.
bool conflict_pool_index_range(const ConflictPool *pool, int32_t col, int32_t side, int64_t *begin, int64_t *end);

// Removes every conflict whose first watch in store is disabled (the store
// covers the whole pool; caller holds the write lock), keeps the survivors'
// order, raises the version and resets the store. Scores and the column
// index stay as they are.
void conflict_pool_compact(ConflictPool *pool, ConflictStore *store, TickCounter *ticks);

// Second synchronisation phase (the caller write-locks the master's solve
// record): the worker's new conflicts go to the master, or the master takes
// the worker wholesale when the worker compacted and the master stayed put.
// When the master moved meanwhile, the worker gives its new conflicts back.
int conflict_pool_merge_worker(Environment *env, ConflictPool *master, ConflictPool *worker);
// Third phase: the worker catches up with the master (wholesale after a
// version change, else by appending), resetting its store when needed.
int conflict_pool_refresh_worker(Environment *env, ConflictPool *master, ConflictPool *worker, ConflictStore *store);
