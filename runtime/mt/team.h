// Parallel task layer: runs a top-level optimization on a pool, starts tasks
// on other environments, waits for them, runs fork-join sections, and offers
// the team lock, signalling and the blocking marks at environment level. Each
// task charges its work to a counter of its own whose count is added back to
// the caller's.
#pragma once
#include <cstdint>
#include <type_traits>

#include "runtime/core.h"
#include "runtime/mt/thread.h"
#include "runtime/util.h"

// Installed by the callback registry: 1 when a callback that steers a MIP
// (MIP, branch, cut, lazy-constraint, user-cut, node, heuristic, incumbent,
// solve, delete-node, LP or network callback) is set on the environment. Until
// one is installed no such callback counts.
extern int (*team_steering_callback_hook)(Environment *env);

// Kinds of optimizer for the thread count.
enum : int {
  TEAM_KIND_ANY = 0,
  TEAM_KIND_GENERAL = 1,
  TEAM_KIND_BARRIER = 2,
  TEAM_KIND_MIP = 3,
};

// The values that decide a thread count.
struct TeamCountInput {
  int32_t usable;          // online processors, at least 1
  int32_t threads;         // general thread parameter (0 automatic)
  int32_t mip_threads;     // MIP thread parameter (0 automatic)
  int32_t barrier_threads; // barrier thread parameter (0 automatic)
  int32_t parallel_mode;   // -1 opportunistic, 0 automatic, 1 deterministic
  int32_t steering;        // 1 when a MIP steering callback is set
  int32_t limit;           // idle members + 1 inside a team, 0 outside (no limit)
};

using TeamFn = int (*)(Environment *env, void *arg);
using TeamLpFn = int (*)(Environment *env, Problem *lp);

// Thread counts.
int team_count_rule(const TeamCountInput *in, int kind, int32_t *mode);
void team_count_input(Environment *env, TeamCountInput *in);
int team_cpu_count(Environment *env, int32_t *out);
int team_thread_limit(Environment *env);
int team_thread_count(Environment *env, int kind, int32_t *mode);
int team_barrier_threads(Environment *env);
int team_max_size(Environment *env);
int team_needed(Environment *env);

// Serial or parallel. A fork-join section costs its caller the hand-out and
// the hand-back of every helping member: a few microseconds in all while the
// members are awake, some 10 microseconds per member when they sleep
// (tools/bench/team_bench). So work is split only when each member gets
// enough of it. Work is counted in units of about one multiply-add over data
// streamed from memory (some 0.6 ns on this machine); a member should get at
// least TEAM_SECTION_MIN_WORK units, about 20 microseconds.
constexpr uint64_t TEAM_SECTION_MIN_WORK = 32768;
// The threshold in force: TEAM_SECTION_MIN_WORK, lowered only by tests that
// take the parallel paths on small models (0: every split is worth it).
extern uint64_t team_section_min_work;
// The number of threads, from 1 to `threads`, worth using for `work` units:
// 1 means run serially on the caller.
int team_section_threads(int threads, uint64_t work);
// 1 when `work` units are worth a section of all `threads` threads; callers
// whose split is fixed by their thread count ask this.
int team_section_worth(int threads, uint64_t work);

// Threads worth a section of `work` units now: the caller and the team's
// idle members, bounded by team_section_threads. 1 outside a team.
int team_section_now(Environment *env, uint64_t work);

// Runs and tasks.
int team_run(Environment *env, void *arg, TeamFn fn, int n, int deterministic, uint64_t user_value);
int team_run_lp(Environment *env, Problem *lp, TeamLpFn fn, int n, int deterministic, uint64_t user_value);
int team_spawn(Environment *env, TeamFn fn, Environment *target, void *arg, int size, int shift_increment,
               int synchronous, ThreadPool **handle);
int team_spawn_many(Environment *env, TeamFn fn, Environment **targets, void **args, int n, int shift_increment,
                    int synchronous, ThreadPool **handle);
void team_join(Environment *env, ThreadPool *handle);
int team_run_tasks(Environment *env, int n, const WorkerTask *tasks);
int team_signal(Environment *env, int n, ThreadPool **handles);
int team_signal_checked(Environment *env, int n, ThreadPool **handles);

// Team state at environment level.
int team_is_deterministic(Environment *env);
int team_size(Environment *env);
int team_busy_count(Environment *env);
int team_idle_count(Environment *env);
int team_is_signalled(Environment *env);
int team_id(Environment *env);
int team_worker_index(Environment *env);
void team_lock(Environment *env);
void team_unlock(Environment *env);
int team_lock_team(Environment *env, ThreadPool *team);
void team_unlock_team(Environment *env, ThreadPool *team);
// Releases a team lock under which the caller only read shared state.
void team_unlock_team_read(Environment *env, ThreadPool *team);
void team_mark_waiting(Environment *env);
void team_mark_woken(Environment *env, uint64_t clock);

// The two halves of the task trampoline and the single hooks.
struct TeamSpawnRecord;
TickCounter *team_task_enter(WorkerRecord *w, TeamSpawnRecord *rec);
void team_task_leave(WorkerRecord *w, TeamSpawnRecord *rec, TickCounter *previous);
void team_hook_enter(Environment *env);
void team_hook_leave(Environment *env);
void team_master_task(WorkerRecord *w, void *run_record);
void team_task_entry(WorkerRecord *w, void *spawn_record);

// Runs body(k, T) for k = 0..T-1, T at most 64: as one fork-join section
// when T > 1 and the team lends T - 1 idle members, else one block after the
// other on the calling thread (nothing of a refused section has run). The
// bodies write disjoint data and charge no ticks, so the results and the
// caller's clock do not depend on which way the blocks ran.
constexpr int TEAM_BLOCKS_MAX = 64;
template <class Body> void team_blocks(Environment *env, int T, Body &&body) {
  T = T < 1 ? 1 : T > TEAM_BLOCKS_MAX ? TEAM_BLOCKS_MAX : T;
  struct Arg {
    std::remove_reference_t<Body> *body;
    int k, T;
  } args[TEAM_BLOCKS_MAX];
  WorkerTask tasks[TEAM_BLOCKS_MAX];
  for (int k = 0; k < T; ++k) {
    args[k] = Arg{&body, k, T};
    tasks[k] = WorkerTask{[](WorkerRecord *, void *p) {
                            Arg *a = static_cast<Arg *>(p);
                            (*a->body)(a->k, a->T);
                          },
                          &args[k]};
  }
  if (T > 1 && team_run_tasks(env, T, tasks) == 0) return;
  for (int k = 0; k < T; ++k) body(k, T);
}
