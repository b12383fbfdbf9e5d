// Shared work statistics: seven 64-bit counters. The solve record holds two
// of them; worker copies get their own, turned into increments and added
// back when workers synchronise. Node presolve reads them to size its work
// budget and adds its results, at every node of every worker of an
// opportunistic search: each counter is raised with an atomic add and read
// with an atomic load, without a lock (a reader may see one counter before
// and the next after a concurrent add, which a budget tolerates). The
// meaning of each counter lies with that code.
#pragma once
#include <cstdint>

#include "runtime/core.h"

constexpr int32_t WORK_STATS_COUNT = 7;

struct SharedWorkStats {
  int64_t counters[WORK_STATS_COUNT];
};

// A zeroed record. 1001 when the allocation fails (*out null).
int stats_create(Environment *env, SharedWorkStats **out);
// stats_create, then the source's counters (read without its lock).
int stats_clone(Environment *env, SharedWorkStats **out, const SharedWorkStats *src);
// Frees the record and nulls the pointer; nothing for a null address or
// record.
void stats_free(SharedWorkStats **stats);
// b -= a, a += b, target = source, counter by counter with atomic accesses;
// the worker synchronisation that calls them orders them with the workers.
void stats_subtract(const SharedWorkStats *a, SharedWorkStats *b);
void stats_add(SharedWorkStats *a, const SharedWorkStats *b);
void stats_copy(const SharedWorkStats *source, SharedWorkStats *target);
// Adds each delta to its counter / reads every counter, each access atomic.
// 0, or ZRVERR_NULL_POINTER for a null record or array.
int stats_add_shared(Environment *env, SharedWorkStats *stats, const int64_t delta[WORK_STATS_COUNT]);
int stats_read_shared(Environment *env, const SharedWorkStats *stats, int64_t out[WORK_STATS_COUNT]);
