// Shared work statistics: seven 64-bit counters under their own
// reader-writer lock. The solve record holds two of them; worker copies get
// their own, turned into increments and added back when workers
// synchronise. Node presolve reads them under the read lock to size its work
// budget and adds its results under the write lock; the meaning of each
// counter lies with that code.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/mt/locks.h"

constexpr int32_t WORK_STATS_COUNT = 7;

struct SharedWorkStats {
  RwLock lock;
  int64_t counters[WORK_STATS_COUNT];
};

// A zeroed record with its lock initialised. 1001 when the allocation fails
// (*out null), else the lock initialisation's status (*out null then too).
int stats_create(Environment *env, SharedWorkStats **out);
// stats_create, then the source's counters (read without its lock).
int stats_clone(Environment *env, SharedWorkStats **out, const SharedWorkStats *src);
// Destroys the lock, frees the record and nulls the pointer; nothing for a
// null address or record.
void stats_free(SharedWorkStats **stats);
// b -= a, a += b, target = source: no lock taken; the worker
// synchronisation that calls them provides the exclusion.
void stats_subtract(const SharedWorkStats *a, SharedWorkStats *b);
void stats_add(SharedWorkStats *a, const SharedWorkStats *b);
void stats_copy(const SharedWorkStats *source, SharedWorkStats *target);
// Adds each delta to its counter under the write lock / reads every counter
// under the read lock. A busy lock is waited for and the wait is added to the
// environment's lock-wait total. 0 or the lock's status (nothing changed or
// read then).
int stats_add_locked(Environment *env, SharedWorkStats *stats, const int64_t delta[WORK_STATS_COUNT]);
int stats_read_locked(Environment *env, SharedWorkStats *stats, int64_t out[WORK_STATS_COUNT]);
