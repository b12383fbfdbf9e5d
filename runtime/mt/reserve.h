// Worker threads kept between parallel runs. A pool run given a reserve takes
// its threads from there where it holds some and leaves them there at its end,
// asleep in their worker loop, so that a run does not pay for starting and
// joining threads. Every environment has one, made by its first parallel run
// and stopped when the environment is freed.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "runtime/core.h"
#include "runtime/mt/thread.h"

// Idle live thread records linked by next; each keeps the processor its thread
// is pinned to, and is taken again only for that processor.
struct ThreadReserve {
  pthread_mutex_t mutex;
  ThreadRecord *head;
  uint32_t count;
};

// An empty reserve; status.
int thr_reserve_create(ThreadReserve **out);
// Stops and joins every thread of the reserve, frees it and clears the pointer.
// No pool may be running on it.
void thr_reserve_free(ThreadReserve **reserve);
// The number of threads waiting in the reserve (0 for none).
uint32_t thr_reserve_count(ThreadReserve *reserve);
// thr_pool_run taking its threads from `reserve` and leaving them there; the
// reserve keeps no more threads than this run used. Without a reserve the
// pool starts and joins its own threads.
int thr_pool_run_kept(WorkerTask task, uint32_t n, uint32_t flags, uint64_t user_value, const int32_t *online,
                      const char *mask, ThreadReserve *reserve);

// The reserve of an environment, made on first use; none when out of memory.
ThreadReserve *team_reserve(Environment *env);
// The threads kept for the environment (0 when it has no reserve).
uint32_t team_reserve_threads(Environment *env);
// Stops the environment's kept threads; called when it is freed.
void team_reserve_release(Environment *env);
