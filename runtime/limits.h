// The limit stack of an environment and the termination check polled by
// every main loop.
#pragma once
#include "zarno_types.h"
#include <atomic>
#include <cstdint>

#include "runtime/core.h"

struct LimitRecord {
  LimitRecord *link;
  double time_deadline;  // 1e75: none
  double start_time;
  double last_time;
  double acc_seconds;
  uint64_t tick_deadline;  // all ones: none
  uint64_t start_units;
  uint64_t last_units;
  uint64_t read_mark;
  uint64_t acc_units;
  int32_t clock_kind;  // 1 processor time, 0 wall clock
  int32_t nest_count;
};

// Termination statuses.
enum : int {
  LIMIT_TIME = 11,
  LIMIT_ABORTED = 13,
  LIMIT_DETTIME = 25,
};

int limit_push(Environment *env);
int limit_push_with(Environment *env, double seconds, double dettime);
void limit_pop(Environment *env);
void limit_pop_b(Environment *env);
void limit_tighten(Environment *env, double seconds, double dettime);
void limit_reset_and_tighten(Environment *env, double seconds, double dettime);
void limit_copy_deadlines(Environment *to, Environment *from);
void limit_copy_start(Environment *to, Environment *from);
double limit_time_budget(Environment *env);
double limit_tick_budget(Environment *env);
uint64_t limit_ticks_used(Environment *env);
int limit_check_ticks(Environment *env);
LimitRecord *limit_set_tick_deadline(Environment *env, uint64_t units);
uint64_t limit_get_tick_deadline(Environment *env);
int limit_check_termination(Environment *env);
// Makes the next termination check of env read the clock whatever ticks its
// counter charged since the last reading (the check otherwise reads it only
// when the counter passes a mark spaced by the measured work rate). For a
// loop that may go round without charging work: idle workers of a
// deterministic search waiting for nodes.
void limit_read_clock_next_check(Environment *env);
int limit_check_env_chain(Environment *env, int check_limits, int pause_allowed);
int limit_status_to_mip_nosol(int status);
int limit_is_dettime_status(int code);
int limit_set_terminate_flag(Environment *env, int *flag);
int limit_set_async_terminate_flag(Environment *env, int *flag);

// Hooks of the thread-team layer, consulted only while an environment runs a
// team task (env->team set): whether that task was signalled, and the index of
// the worker running it (the pause callback is called on worker 0 only).
extern int (*limit_team_signalled_hook)(Environment *env);
extern int (*limit_worker_index_hook)(Environment *env);

// Progress of a MIP optimization running in another thread: struct
// AsyncMipProgress of the public header.

// Reads the progress of the MIP solve record of a problem (or of its
// presolved copy). Installed by the MIP code; called under the reach lock
// below. Returns the status of the query's copy of the incumbent; 1 with
// nothing filled when the problem holds no solve record.
extern int (*limit_async_progress_hook)(Environment *env, Problem *lp, int n, AsyncMipProgress *p, double v);
// Hands a value to a running MIP; 1210 when there is no solve record.
extern int (*limit_async_inject_hook)(Environment *env, Problem *lp, double value);

// The reach of the two hooks: a host thread walks from a problem to its
// presolve data, its presolved copy and their solve records while the
// optimization thread may free them. The hooks run with this lock held for
// reading; code that takes a solve record, a presolved copy or a problem's
// presolve data out of that reach clears the pointer to it under the lock
// held for writing, and frees it only after, so that the walk never meets
// freed memory. The writers hold it for one pointer store each: never across
// a free, never nested.
struct AsyncReachUnlink {
  AsyncReachUnlink();
  ~AsyncReachUnlink();
  AsyncReachUnlink(const AsyncReachUnlink &) = delete;
  AsyncReachUnlink &operator=(const AsyncReachUnlink &) = delete;
};

extern "C" {
int ZRVEgetasyncmipprogress(Environment *env, Problem **lp, int n, AsyncMipProgress *p, double v);
int ZRVEasyncprogressinject(Environment *env, Problem **lp, double value);
}

// Counts the clock reads of the termination check (for tests). Every worker
// of a parallel search makes the check, so the count is atomic; it orders
// nothing, so its additions are relaxed.
extern std::atomic<uint64_t> limit_clock_reads;
