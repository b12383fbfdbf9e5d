// Thread pool, workers and teams: the only place where the library creates
// threads. A pool lives for one top-level team run; sub-teams borrow idle
// workers of their parent team. In a deterministic team the team lock, the end
// of a team and joins are ordered by the workers' clocks (ties to the lower
// worker index), so that a run does not depend on timing.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "runtime/core.h"

// Clock value of an idle or blocked worker: larger than every real clock.
constexpr uint64_t THR_CLOCK_IDLE = ~0ull;
constexpr int THR_MAX_CPUS = 4096;  // processor sets cover processors 0..4095
constexpr int THR_CACHE_LINE = 128;
// The longest a waiter on a gate spins before it sleeps on the condition (the
// spin time adapts below this, thr_gate_spin). A hand-out or hand-back that
// comes within it costs neither side a system call or a context switch; a
// longer wait costs at most this much of the waiter's processor time.
// Measured with tools/bench/team_bench: a sleeping member takes some 10 to 40
// microseconds to wake on this machine.
constexpr int64_t THR_SPIN_NS = 20000;

// Team flags.
enum : uint32_t {
  THR_TEAM_MASTER_WORKS = 1u << 0,
  THR_TEAM_DETERMINISTIC = 1u << 1,
  THR_TEAM_SAME_TASK = 1u << 13,  // submission only: task 0 for every member
  THR_TEAM_MUTEX_INIT = 1u << 14,
  THR_TEAM_FINISH_INIT = 1u << 15,
  THR_TEAM_CALLER_BITS = 0xff00u,  // bits 8..15 a submitter passes are not stored
};

// Worker flags.
enum : uint32_t {
  THR_WORKER_IN_SECTION = 1u << 0,
  THR_WORKER_CREATED = 1u << 1,
  THR_WORKER_BLOCKED = 1u << 2,
  THR_WORKER_STARTING = 1u << 3,  // its thread started, its start report not yet collected
};

struct WorkerRecord;
struct ThreadPool;
struct ThreadReserve;

// A task: function and argument. Both null: the stop task.
struct WorkerTask {
  void (*fn)(WorkerRecord *worker, void *arg);
  void *arg;
};

// Single-token semaphore. Flag bits: 0 mutex made, 1 condition made, 2 open.
struct ThreadGate {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  uint32_t flags;
};

struct ThreadMonitor {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

// One per thread that runs a worker loop. A proxy record (live 0) stands for a
// thread that already exists: the caller of a pool, or a worker that works in
// a sub-team it submitted.
struct ThreadRecord {
  pthread_t thread;
  ThreadRecord *prev;
  ThreadRecord *next;
  WorkerTask task;
  uint32_t one_shot;
  WorkerRecord *worker;
  ThreadGate wake;
  int32_t status;
  ThreadGate done;
  int32_t processor;
  int32_t live;
};

// One per member of a pool, on its own cache lines: other members read the
// clock while they spin.
struct alignas(THR_CACHE_LINE) WorkerRecord {
  TickCounter det_clock;
  TickCounter opp_counter;
  TickCounter *active;
  ThreadPool *team;
  ThreadRecord *thread;
  WorkerRecord *prev;
  WorkerRecord *next;
  uint32_t index;
  uint32_t flags;
  uint64_t reserved;
  uint64_t saved_clock;
  uint64_t track_release_tick;
  uint32_t tracking;
  int32_t processor;  // a pool member's processor for its thread (-1: not pinned)
};

struct PoolRoot {
  pthread_mutex_t mutex;
  ThreadRecord *free_head;
  ThreadRecord *free_tail;
  uint64_t free_count;
  uint64_t generation;
  uint64_t transition;  // read while spinning: accessed atomically
  uint32_t team_counter;
  ThreadPool *pool;
  uint32_t live_created;
  uint32_t live_limit;
  // Members of the pool whose thread has not started yet, and the reserve
  // their threads come from first. The pool starts them all when a task is
  // first handed to a member (thr_pool_start_members): until then only the
  // pool's caller runs, so a pool whose work never leaves it starts no thread.
  uint32_t unstarted;
  ThreadReserve *reserve;
};

// The record of one team; the pool is the outermost team.
struct ThreadPool {
  PoolRoot *root;
  ThreadPool *parent;
  uint64_t user_value;
  WorkerRecord **members;
  pthread_mutex_t mutex;
  WorkerRecord *holder;
  uint32_t member_count;
  uint64_t last_release_tick;
  WorkerRecord *idle_head;
  WorkerRecord *idle_tail;
  uint64_t idle_count;
  pthread_mutex_t finish_mutex;
  ThreadGate done_gate;
  WorkerRecord *master;
  uint32_t ended_unwatched;
  uint64_t master_clock;
  uint64_t finish_clock;
  uint32_t team_size;
  uint32_t busy;
  uint32_t id;
  uint32_t flags;
  int32_t clock_shift;
  WorkerRecord *signaller;
  ThreadGate ack_gate;
  uint64_t ended;      // set under the parent's lock when the team's end has passed it
  uint32_t signalled;  // read while spinning: accessed atomically
};

struct AffinitySave {
  int32_t valid;
  unsigned char set[THR_MAX_CPUS / 8];
};

// Relaxed atomic access to the words that the deterministic order reads while
// spinning: the workers' clocks, the signalled flags, the transition count.
inline uint64_t thr_load(const uint64_t *p) {
  return std::atomic_ref<uint64_t>(*const_cast<uint64_t *>(p)).load(std::memory_order_relaxed);
}
inline void thr_store(uint64_t *p, uint64_t v) {
  std::atomic_ref<uint64_t>(*p).store(v, std::memory_order_relaxed);
}
inline uint32_t thr_load32(const uint32_t *p) {
  return std::atomic_ref<uint32_t>(*const_cast<uint32_t *>(p)).load(std::memory_order_relaxed);
}
inline void thr_store32(uint32_t *p, uint32_t v) {
  std::atomic_ref<uint32_t>(*p).store(v, std::memory_order_relaxed);
}
inline uint64_t thr_clock(const WorkerRecord *w) { return thr_load(&w->active->count); }
inline void thr_set_clock(WorkerRecord *w, uint64_t v) { thr_store(&w->active->count, v); }

// Pool and workers.
int thr_pool_run(WorkerTask task, uint32_t n, uint32_t flags, uint64_t user_value, const int32_t *online,
                 const char *mask);
int thr_pool_create(ThreadPool *team, ThreadPool *parent, const int32_t *online, const char *mask,
                    int master_works, uint32_t n, uint32_t flags, int32_t shift_increment, uint64_t user_value,
                    const pthread_t *caller);
void thr_pool_destroy(ThreadPool *team);
// Starts the threads of every member of the pool of `team` that has none
// (nothing when all have one) and waits for their start reports. Called before
// a task is handed to a member; while any member lacks its thread no member
// has been given a task, so only the pool's caller calls it. A member whose
// thread could not start stays without one (a later call tries again) and
// the status is returned.
int thr_pool_start_members(ThreadPool *team);
void *thr_worker_main(void *record);
void thr_worker_loop(ThreadRecord *record);
int thr_thread_acquire(PoolRoot *root, const pthread_t *caller, ThreadRecord **out, int32_t processor);
void thr_thread_release(PoolRoot *root, ThreadRecord *record);

// Processors.
int thr_check_cpumask(const char *mask);
int thr_cpu_list(const int32_t *online, const char *mask, uint32_t n, int32_t *out);
void thr_cpu_count(int32_t *out);
int thr_pin_single(const int32_t *online, const char *mask, AffinitySave **save);
int thr_restore_affinity(AffinitySave **save);
int thr_pin_self(int32_t processor);

// Gates and monitors.
int thr_gate_init(ThreadGate *gate);
void thr_gate_destroy(ThreadGate *gate);
void thr_gate_open(ThreadGate *gate);
int thr_gate_try(ThreadGate *gate);
void thr_gate_reset(ThreadGate *gate);
void thr_gate_wait(ThreadGate *gate);
// Spins (pause instruction) until the gate is open or the calling thread's
// spin time is over; takes nothing. Waiters call it before they sleep on the
// gate.
void thr_gate_spin(const ThreadGate *gate);
int thr_monitor_init(ThreadMonitor *monitor);
void thr_monitor_destroy(ThreadMonitor *monitor);

// Counters on their own cache line.
TickCounter *thr_counter_alloc(const TickCounter *templ);
void thr_counter_free(TickCounter **counter);

void thr_print_config(FILE *out);

// Accessors (no locking).
pthread_t thr_current_thread();
ThreadPool *thr_worker_team(const WorkerRecord *w);
uint32_t thr_worker_index(const WorkerRecord *w);
TickCounter *thr_worker_counter(const WorkerRecord *w);
uint32_t thr_team_id(const ThreadPool *t);
uint32_t thr_team_size(const ThreadPool *t);
uint32_t thr_team_busy(const WorkerRecord *w);
uint64_t thr_team_idle(const WorkerRecord *w);
uint32_t thr_team_flags(const ThreadPool *t);
uint64_t thr_team_value(const ThreadPool *t);
int thr_team_is_deterministic(const WorkerRecord *w);
int thr_team_signalled(const WorkerRecord *w);
void *thr_before_block(WorkerRecord *w);

// Unused thread helpers kept for completeness of the package.
int thr_thread_create(pthread_t *out, void *(*start)(void *), void *arg);
int thr_thread_join(pthread_t thread);
void thr_hook_a();
void thr_hook_b();
int thr_hook_c();

// Teams.
int thr_team_submit(WorkerRecord *w, const WorkerTask *tasks, uint32_t k, uint32_t s, uint32_t flags,
                    uint64_t user_value, int32_t shift_increment, ThreadPool **out);
int thr_team_submit_one(WorkerRecord *w, WorkerTask task, uint32_t s, uint32_t flags, uint64_t user_value,
                        int32_t shift_increment, ThreadPool **out);
int thr_team_submit_all(WorkerRecord *w, WorkerTask task, uint32_t k, uint32_t flags, uint64_t user_value,
                        int32_t shift_increment, ThreadPool **out);
int thr_team_post_one(WorkerRecord *w, WorkerTask task);
void thr_team_join(WorkerRecord *w, ThreadPool *sub);
int thr_team_run_tasks(WorkerRecord *w, const WorkerTask *tasks, uint32_t n);
int thr_team_lock(WorkerRecord *w, ThreadPool *t);
int thr_lock_team(WorkerRecord *w, ThreadPool *t);
void thr_lock_own_team(WorkerRecord *w);
void thr_unlock_own_team(WorkerRecord *w);
void thr_unlock_team(WorkerRecord *w, ThreadPool *t);
// Releases a team lock taken only to read: the lock keeps the release tick
// it had, so that a later holder's clock does not depend on whether this
// reader came before it.
void thr_unlock_team_read(WorkerRecord *w, ThreadPool *t);

struct ThrSignalCallback {
  void (*fn)(int, void *);
  void *arg;
};
int thr_signal_teams(WorkerRecord *w, ThreadPool **teams, uint32_t k, const ThrSignalCallback *cb);
int thr_signal_teams_checked(WorkerRecord *w, ThreadPool **teams, uint32_t k, const ThrSignalCallback *cb);
void thr_worker_block(WorkerRecord *w);
void thr_worker_unblock(WorkerRecord *w, uint64_t clock);

// Internal pieces shared by the pool and the teams.
void thr_task_end(WorkerRecord *w);
void thr_idle_append(ThreadPool *t, WorkerRecord *w);
WorkerRecord *thr_idle_take(ThreadPool *t);
void thr_post(ThreadRecord *rec, WorkerTask task, uint32_t one_shot, WorkerRecord *w);
