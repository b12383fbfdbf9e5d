// Parallel task layer over the thread teams.
#include "runtime/mt/team.h"

#include <cstring>

#include "runtime/blockpool.h"
#include "runtime/limits.h"
#include "runtime/mt/reserve.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

// Binds an environment to the worker that runs it, so that solver code holding just an environment
// can size, start, join and signal teams. The shared state is `env->team`, the worker record (null
// outside a team), and the environment's current tick counter; a run or task swaps both in and
// puts the counter back at its end. `team_run` enters through `team_master_task`, spawned tasks
// through `team_task_entry`, and most other calls look up the worker and forward to the `thr_`
// layer. A handle from an asynchronous spawn must go to `team_join`, which frees the sub-team.
// Thread counts come from parameters, processors and, inside a team, its idle members.
int (*team_steering_callback_hook)(Environment *env) = nullptr;

namespace {

// Parameters are read only from an environment that has its blocks.
bool has_params(const Environment *env) {
  return env->param_general && env->param_mip && env->param_barrier && env->param_qp && env->param_network;
}

int int_param(Environment *env, int number, int fallback) {
  int32_t v = fallback;
  // The fallback is stored again on failure, so the result does not depend on what a failed read
  // left in v.
  if (!has_params(env) || param_get_int(env, number, &v) != 0) v = fallback;
  return v;
}

// buf must hold at least 512 bytes, since the last line writes index 511. Without parameters, or
// when the read fails, the mask is "auto".
void mask_param(Environment *env, char *buf) {
  strcpy(buf, "auto");
  if (!has_params(env) || param_get_str(env, ZRV_PARAM_CPUMASK, buf) != 0) strcpy(buf, "auto");
  buf[511] = '\0';
}

int steering_callback_set(Environment *env) {
  return team_steering_callback_hook ? team_steering_callback_hook(env) : 0;
}

// The runtime asks the team layer through hooks: the termination check for a
// signalled task and worker 0, the clock choice for the usable thread count.
struct InstallHooks {
  // Runs during static initialization, so the hooks are set without an explicit call.
  InstallHooks() {
    limit_team_signalled_hook = team_is_signalled;
    limit_worker_index_hook = team_worker_index;
    tick_team_thread_limit_hook = team_thread_limit;
  }
} install_hooks;

// Null means the environment is not inside a team; the wrappers below take their serial answers or
// state errors from that.
WorkerRecord *worker_of(Environment *env) { return env ? static_cast<WorkerRecord *>(env->team) : nullptr; }

TickCounter *current_counter(Environment *env) { return env_counter(env); }

void set_current_counter(Environment *env, TickCounter *c) {
  if (env && env->ticks) env->ticks->current = c;
}

// The count of a counter whose work is added back; the process-wide default
// counter counts nothing that may be read.
uint64_t readable_count(const TickCounter *c) { return c == tick_default_counter() ? 0 : c->count; }

// Called on the thread that ran the team, which may not be the thread that
// owns `to`: that thread waits for the team, so the charge is a hand-over.
void add_back(TickCounter *to, uint64_t work) {
  if (to == tick_default_counter()) return;
#ifndef NDEBUG
  // The copy serves for its owner tags alone. Writing it back whole would undo the charge just
  // made.
  TickCounter saved = *to;
  tick_set_owner(to, true);
  tick_add(to, work);
  to->owner = saved.owner;
  to->owner_key = saved.owner_key;
#else
  tick_add(to, work);
#endif
}

#ifndef NDEBUG
// While a member runs on its worker's counter, only the member's thread may
// charge it; the previous tag comes back when the member ends.
struct OwnerTag {
  TickCounter *c;
  uintptr_t owner, key;
};
OwnerTag own_counter(TickCounter *c) {
  OwnerTag t{c, c->owner, c->owner_key};
  tick_set_owner(c, true);
  return t;
}
void restore_owner(const OwnerTag &t) {
  t.c->owner = t.owner;
  t.c->owner_key = t.key;
}
#endif

// Lives on the stack of `team_run`, which reads the result after the pool run has returned.
// `caller` lets the master task see whether it landed on another thread.
struct TeamRunRecord {
  Environment *env;
  void *arg;
  TeamFn fn;
  int32_t result;
  pthread_t caller;
};

struct LpRunArg {
  Problem *lp;
  TeamLpFn fn;
};

// Adapts a function taking a problem to the `TeamFn` signature; the argument record stays on the
// stack of `team_run_lp` for the whole run.
int run_lp(Environment *env, void *arg) {
  auto *a = static_cast<LpRunArg *>(arg);
  return a->fn(env, a->lp);
}

}  // namespace

// One heap record per spawned task. `team_task_leave` frees it, or the spawning call does when
// submission fails. `env` is the target environment and `team` the spawner's team. `cancel` points
// into the spawning call's stack and is set just for a task that targets the spawner's own
// environment, which is why such a spawn is forced to be synchronous.
struct TeamSpawnRecord {
  TeamFn fn;
  Environment *env;
  void *arg;
  pthread_t spawner;
  ThreadPool *team;
  int32_t *cancel;
  WorkerRecord *saved_context;
};

// ---------------------------------------------------------------------------
// Thread counts.

int team_count_rule(const TeamCountInput *in, int kind, int32_t *mode) {
  int64_t usable = in->usable < 1 ? 1 : in->usable;
  int64_t r;
  switch (kind) {
    // This kind takes the larger of the two values, so it is at least 1 and skips the automatic
    // choice below.
    case TEAM_KIND_ANY: r = in->threads > usable ? in->threads : usable; break;
    case TEAM_KIND_GENERAL: r = in->threads; break;
    case TEAM_KIND_BARRIER: r = in->barrier_threads; break;
    case TEAM_KIND_MIP: r = in->mip_threads; break;
    default: r = 1; break;
  }
  // A MIP or barrier value of 0 falls back to the general parameter, then to the processors,
  // capped at 32: with 48 usable and nothing set the count is 32. A steering callback makes an
  // automatic MIP count 1, but an explicit thread parameter still wins.
  if (kind >= TEAM_KIND_ANY && kind <= TEAM_KIND_MIP && r <= 0) {
    r = in->threads;
    if (r <= 0) r = (kind == TEAM_KIND_MIP && in->steering) ? 1 : (usable < 32 ? usable : 32);
  }
  // Applied last, so it cuts explicit settings too: 8 requested threads with 3 idle members (limit
  // 4) give 4.
  if (in->limit > 0 && r > in->limit) r = in->limit;
  if (r < 1) r = 1;
  int count = r > INT32_MAX ? INT32_MAX : static_cast<int>(r);
  // A single thread reports -1 whatever the parameter says; for more threads the automatic mode 0
  // becomes 1, deterministic.
  if (mode) *mode = count == 1 ? -1 : (in->parallel_mode == 0 ? 1 : in->parallel_mode);
  return count;
}

void team_count_input(Environment *env, TeamCountInput *in) {
  memset(in, 0, sizeof *in);
  in->usable = env->cpu_count < 1 ? 1 : env->cpu_count;
  in->threads = int_param(env, ZRV_PARAM_THREADS, 0);
  in->mip_threads = int_param(env, kParamMipTeamThreads.number, 0);
  in->barrier_threads = int_param(env, kParamBarTeamThreads.number, 0);
  in->parallel_mode = int_param(env, ZRV_PARAM_PARALLELMODE, 0);
  in->steering = steering_callback_set(env);
  if (WorkerRecord *w = worker_of(env)) {
    uint64_t idle = thr_team_idle(w);
    // The caller counts as one thread beside the idle members. The test keeps the + 1 from
    // overflowing, and the result is at least 1, so it cannot be mistaken for 0, no limit.
    in->limit = idle >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(idle) + 1;
  }
}

int team_cpu_count(Environment *env, int32_t *out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = env ? env->cpu_count : 0;
  return 0;
}

int team_thread_limit(Environment *env) { return env && env->cpu_count > 1 ? env->cpu_count : 1; }

int team_thread_count(Environment *env, int kind, int32_t *mode) {
  if (!env) {
    if (mode) *mode = -1;
    return 1;
  }
  TeamCountInput in;
  team_count_input(env, &in);
  return team_count_rule(&in, kind, mode);
}

int team_barrier_threads(Environment *env) { return team_thread_count(env, TEAM_KIND_BARRIER, nullptr); }

// The largest count among the three concrete kinds, under the current team limit. With threads 4,
// MIP 8 and barrier 0, barrier falls back to 4 and the result is 8.
int team_max_size(Environment *env) {
  if (!env) return 0;
  TeamCountInput in;
  team_count_input(env, &in);
  int best = 0;
  for (int kind : {TEAM_KIND_GENERAL, TEAM_KIND_MIP, TEAM_KIND_BARRIER}) {
    int c = team_count_rule(&in, kind, nullptr);
    if (c > best) best = c;
  }
  return best;
}

int team_needed(Environment *env) {
  if (!env) return 0;
  TeamCountInput in;
  team_count_input(env, &in);
  // Drops the idle-member limit, so the answer does not change with how busy the surrounding team
  // is.
  in.limit = 0;
  int32_t mode = -1;
  team_count_rule(&in, TEAM_KIND_ANY, &mode);
  return mode != -1 ? 1 : 0;
}

uint64_t team_section_min_work = TEAM_SECTION_MIN_WORK;

int team_section_threads(int threads, uint64_t work) {
  if (threads <= 1) return 1;
  // With the default threshold, 100000 units fit 3 threads and 65535 fit 1, which means serial. A
  // threshold of 0 must not divide, so it allows the full thread count.
  uint64_t fit = team_section_min_work ? work / team_section_min_work : UINT64_MAX;
  return fit < 2 ? 1 : (fit < static_cast<uint64_t>(threads) ? static_cast<int>(fit) : threads);
}

// Asks for the full count: 4 threads need at least 4 * 32768 = 131072 units, while fewer units
// give 0 even if 3 threads would pay.
int team_section_worth(int threads, uint64_t work) {
  return threads > 1 && team_section_threads(threads, work) == threads ? 1 : 0;
}

int team_section_now(Environment *env, uint64_t work) {
  if (!worker_of(env)) return 1;
  return team_section_threads(team_idle_count(env) + 1, work);
}

// ---------------------------------------------------------------------------
// Hooks.

void team_hook_enter(Environment *env) {
  ThreadHooks *h = env ? env->thread_hooks : nullptr;
  if (h && h->attach) h->attach(h);
}

void team_hook_leave(Environment *env) {
  ThreadHooks *h = env ? env->thread_hooks : nullptr;
  if (h && h->detach) h->detach(h);
}

// ---------------------------------------------------------------------------
// Kept threads of each environment: a short list under one lock, looked up
// once per top-level run.

namespace {
// Keyed by the environment's address. The entry must be released before that memory is reused, or
// a new environment at the same address would find the old reserve.
struct ReserveEntry {
  const Environment *env;
  ThreadReserve *reserve;
  ReserveEntry *next;
};
pthread_mutex_t reserve_lock = PTHREAD_MUTEX_INITIALIZER;
ReserveEntry *reserve_list = nullptr;
}  // namespace

ThreadReserve *team_reserve(Environment *env) {
  if (!env) return nullptr;
  // Held over both search and insertion, so two threads cannot make two reserves for one
  // environment.
  pthread_mutex_lock(&reserve_lock);
  ReserveEntry *e = reserve_list;
  while (e && e->env != env) e = e->next;
  if (!e) {
    e = static_cast<ReserveEntry *>(mem_calloc(1, sizeof(ReserveEntry)));
    // The test that follows relies on `mem_free` clearing e; a failed creation then links nothing,
    // and the next call tries again.
    if (e && thr_reserve_create(&e->reserve) != 0) mem_free(&e);
    if (e) {
      e->env = env;
      e->next = reserve_list;
      reserve_list = e;
    }
  }
  ThreadReserve *res = e ? e->reserve : nullptr;
  pthread_mutex_unlock(&reserve_lock);
  return res;
}

uint32_t team_reserve_threads(Environment *env) {
  pthread_mutex_lock(&reserve_lock);
  ReserveEntry *e = reserve_list;
  while (e && e->env != env) e = e->next;
  ThreadReserve *res = e ? e->reserve : nullptr;
  pthread_mutex_unlock(&reserve_lock);
  // The count is read after the list lock is dropped, so the environment must not be released at
  // the same time.
  return thr_reserve_count(res);
}

void team_reserve_release(Environment *env) {
  pthread_mutex_lock(&reserve_lock);
  ReserveEntry **link = &reserve_list;
  while (*link && (*link)->env != env) link = &(*link)->next;
  ReserveEntry *e = *link;
  // Unlinking through the pointer to the link needs no special case for the head. The threads are
  // joined after unlocking, so lookups for other environments do not wait for them.
  if (e) *link = e->next;
  pthread_mutex_unlock(&reserve_lock);
  if (!e) return;
  thr_reserve_free(&e->reserve);
  mem_free(&e);
}

// ---------------------------------------------------------------------------
// Top-level run.

void team_master_task(WorkerRecord *w, void *p) {
  // Body of the pool's master task. It points the environment at worker w and its counter, runs
  // the function, then charges the work to the previous counter.
  auto *rec = static_cast<TeamRunRecord *>(p);
  Environment *env = rec->env;
  bool other = !pthread_equal(pthread_self(), rec->caller);
  TickCounter *prev = current_counter(env);
  env->team = w;
  set_current_counter(env, w->active);
#ifndef NDEBUG
  OwnerTag tag = own_counter(w->active);
#endif
  if (other) team_hook_enter(env);
  uint64_t offset = readable_count(prev);
  uint64_t start = thr_clock(w);
  // The worker's counter does not contain the earlier work, so the offset carries it during the
  // run. If the previous count is 500 and the worker's clock goes from 1 to 41, the offset rises
  // by 500 and falls again, and the previous counter ends at 540.
  env->tick_offset += offset;
  rec->result = rec->fn(env, rec->arg);
  add_back(prev, thr_clock(w) - start);
  env->tick_offset -= offset;
  if (other) team_hook_leave(env);
#ifndef NDEBUG
  restore_owner(tag);
#endif
  set_current_counter(env, prev);
  // Cleared rather than restored, so a parallel run must start on an environment that is in no
  // team.
  env->team = nullptr;
}

// Bad arguments return a positive code before anything starts. Later failures are reported on the
// environment and returned negated; otherwise the result is that of fn.
int team_run(Environment *env, void *arg, TeamFn fn, int n, int deterministic, uint64_t user_value) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!fn) return ZRVERR_BAD_ARGUMENT;
  char mask[512];
  mask_param(env, mask);
  env->team_depth++;
  int result;
  // The serial path runs fn on the calling thread, with a counter of its own and temporary
  // pinning. It leaves `env->team` as it was and calls no thread hooks.
  if (n <= 1) {
    TickCounter *fresh = thr_counter_alloc(nullptr);
    if (!fresh) {
      err_report_env(env, ZRVERR_NO_MEMORY);
      result = -ZRVERR_NO_MEMORY;
    } else {
      TickCounter *prev = current_counter(env);
      set_current_counter(env, fresh);
      AffinitySave *save = nullptr;
      int st = thr_pin_single(&env->cpu_count, mask, &save);
      if (st) {
        result = st;
      } else {
        uint64_t offset = readable_count(prev);
        env->tick_offset += offset;
        result = fn(env, arg);
        add_back(prev, fresh->count);
        env->tick_offset -= offset;
      }
      int rs = thr_restore_affinity(&save);
      // A pinning error means fn did not run. An affinity restore error replaces the result only
      // when fn returned 0, so a result fn reported itself is kept.
      if (st || (rs && result == 0)) {
        st = st ? st : rs;
        err_report_env(env, st);
        result = -st;
      }
      // Must come before the free, or the environment would keep pointing at a freed counter.
      set_current_counter(env, prev);
      thr_counter_free(&fresh);
    }
  } else {
    TeamRunRecord rec{env, arg, fn, 0, pthread_self()};
    // The run's threads stay with the environment for its next run: starting
    // and joining them would cost every call some milliseconds. Without a
    // reserve (no memory) the pool starts its own.
    int st = thr_pool_run_kept(WorkerTask{team_master_task, &rec}, static_cast<uint32_t>(n),
                               deterministic ? 3u : 1u, user_value, &env->cpu_count, mask, team_reserve(env));
    if (st) {
      err_report_env(env, st);
      result = -st;
    } else {
      result = rec.result;
    }
  }
  env->team_depth--;
  mem_cache_drain(env->block_cache);
  return result;
}

int team_run_lp(Environment *env, Problem *lp, TeamLpFn fn, int n, int deterministic, uint64_t user_value) {
  if (!fn) return ZRVERR_BAD_ARGUMENT;
  LpRunArg a{lp, fn};
  return team_run(env, &a, run_lp, n, deterministic, user_value);
}

// ---------------------------------------------------------------------------
// Spawned tasks.

TickCounter *team_task_enter(WorkerRecord *w, TeamSpawnRecord *r) {
  Environment *env = r->env;
  r->saved_context = static_cast<WorkerRecord *>(env->team);
  TickCounter *prev = current_counter(env);
  env->team = w;
  set_current_counter(env, w->active);
  if (!pthread_equal(pthread_self(), r->spawner)) team_hook_enter(env);
  return prev;
}

void team_task_leave(WorkerRecord *w, TeamSpawnRecord *r, TickCounter *prev) {
  Environment *env = r->env;
  if (!pthread_equal(pthread_self(), r->spawner)) team_hook_leave(env);
  int32_t cancel = 0;
  // Locking the spawner's team fails when this task's team, or one above it, has been signalled.
  // The environment then gets the default counter instead of its old one, and the cancel flag
  // tells the spawning call.
  if (thr_lock_team(w, r->team) == 0) {
    set_current_counter(env, prev);
    thr_unlock_team(w, r->team);
  } else {
    set_current_counter(env, tick_default_counter());
    cancel = 1;
  }
  if (r->cancel) *r->cancel = cancel;
  env->team = r->saved_context;
  mem_free(&r);
}

void team_task_entry(WorkerRecord *w, void *p) {
  auto *r = static_cast<TeamSpawnRecord *>(p);
  TickCounter *prev = team_task_enter(w, r);
#ifndef NDEBUG
  OwnerTag tag = own_counter(w->active);
#endif
  r->env->team_depth++;
  // The return value is dropped, so a task must hand its outcome back through arg or its
  // environment.
  r->fn(r->env, r->arg);
  r->env->team_depth--;
#ifndef NDEBUG
  restore_owner(tag);
#endif
  team_task_leave(w, r, prev);
}

// Starts one task on a sub-team of `size` members; the others stay idle there for the task to use.
// With `synchronous` the caller's thread runs the task itself and returns after the sub-team has
// ended.
int team_spawn(Environment *env, TeamFn fn, Environment *target, void *arg, int size, int shift_increment,
               int synchronous, ThreadPool **handle) {
  if (handle) *handle = nullptr;
  WorkerRecord *w = worker_of(env);
  if (!env || !target || !fn) return ZRVERR_BAD_ARGUMENT;
  if (!w) return ZRVERR_MT_STATE;
  if (size < 1) return ZRVERR_MT_THREADCOUNT;
  if (target == env) synchronous = 1;  // the cancel report lives in this call
  if (!synchronous && !handle) return ZRVERR_NULL_POINTER;
  int32_t cancel = 0;
  auto *r = static_cast<TeamSpawnRecord *>(mem_calloc(1, sizeof(TeamSpawnRecord)));
  if (!r) return ZRVERR_NO_MEMORY;
  *r = TeamSpawnRecord{fn, target, arg, pthread_self(), w->team, target == env ? &cancel : nullptr, nullptr};
  ThreadPool *sub = nullptr;
  int st = thr_team_submit_one(w, WorkerTask{team_task_entry, r}, static_cast<uint32_t>(size),
                               synchronous ? THR_TEAM_MASTER_WORKS : 0u, 0, shift_increment, &sub);
  if (st) {
    // Submission fails before a task is posted, so the record still belongs to this call.
    mem_free(&r);
    return st;
  }
  // After a synchronous run `thr_team_submit` has already freed the sub-team, so `sub` is stale
  // and the handle stays null.
  if (!synchronous) *handle = sub;
  return cancel == 1 ? ZRVERR_MT_SIGNALLED : 0;
}

// Starts n tasks on a sub-team of n members, one each. A null args array gives each task a null
// argument, and one target equal to env makes the whole call synchronous.
int team_spawn_many(Environment *env, TeamFn fn, Environment **targets, void **args, int n, int shift_increment,
                    int synchronous, ThreadPool **handle) {
  if (handle) *handle = nullptr;
  WorkerRecord *w = worker_of(env);
  if (!env || !fn || !targets || n < 0) return ZRVERR_BAD_ARGUMENT;
  if (!w) return ZRVERR_MT_STATE;
  if (n == 0) return ZRVERR_MT_THREADCOUNT;
  for (int i = 0; i < n; ++i) {
    if (!targets[i]) return ZRVERR_BAD_ARGUMENT;
    if (targets[i] == env) synchronous = 1;  // the cancel report lives in this call
  }
  if (!synchronous && !handle) return ZRVERR_NULL_POINTER;
  // Taken before submission, because a task that targets env switches its counter and, when
  // signalled, leaves the default one there.
  TickCounter *counter = current_counter(env);
  int32_t cancel = 0;
  auto *tasks = static_cast<WorkerTask *>(mem_calloc(static_cast<uint64_t>(n), sizeof(WorkerTask)));
  int st = tasks ? 0 : ZRVERR_NO_MEMORY;
  int made = 0;
  // `made` counts finished records, so the error path frees exactly those, also when an allocation
  // stops the loop midway.
  for (; !st && made < n; ++made) {
    auto *r = static_cast<TeamSpawnRecord *>(mem_calloc(1, sizeof(TeamSpawnRecord)));
    if (!r) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    *r = TeamSpawnRecord{fn,      targets[made], args ? args[made] : nullptr, pthread_self(), w->team,
                         targets[made] == env ? &cancel : nullptr, nullptr};
    tasks[made] = WorkerTask{team_task_entry, r};
  }
  ThreadPool *sub = nullptr;
  if (!st)
    st = thr_team_submit(w, tasks, static_cast<uint32_t>(n), static_cast<uint32_t>(n),
                         synchronous ? THR_TEAM_MASTER_WORKS : 0u, 0, shift_increment, &sub);
  tick_add(counter, static_cast<uint64_t>(n) + 1);
  if (st) {
    // A failed submission is charged twice: for n = 4, 10 ticks instead of 5.
    tick_add(counter, static_cast<uint64_t>(n) + 1);
    for (int i = 0; i < made; ++i) {
      auto *r = static_cast<TeamSpawnRecord *>(tasks[i].arg);
      mem_free(&r);
    }
    mem_free(&tasks);
    return st;
  }
  // Frees the array alone; the records belong to the tasks, which free them as they end.
  mem_free(&tasks);
  if (!synchronous) *handle = sub;
  return cancel == 1 ? ZRVERR_MT_SIGNALLED : 0;
}

// Waits for the sub-team, returns its members to the caller's team and frees it, so the handle is
// dead afterwards. Does nothing outside a team.
void team_join(Environment *env, ThreadPool *handle) {
  WorkerRecord *w = worker_of(env);
  if (w && handle) thr_team_join(w, handle);
}

// The caller runs tasks[0] and n - 1 idle members run the rest. On a nonzero status no task has
// run, so the caller may do the work serially, as `team_blocks` does.
int team_run_tasks(Environment *env, int n, const WorkerTask *tasks) {
  WorkerRecord *w = worker_of(env);
  if (!w) return ZRVERR_MT_STATE;
  if (n < 1) return ZRVERR_MT_THREADCOUNT;
  TickCounter *prev = current_counter(env);
  set_current_counter(env, tick_default_counter());  // work in a section is not counted
  int st = thr_team_run_tasks(w, tasks, static_cast<uint32_t>(n));
  set_current_counter(env, prev);
  return st;
}

// Returns after the teams it marked have ended. Outside a team there is nothing to signal and the
// result is 0, where the checked form reports a state error.
int team_signal(Environment *env, int n, ThreadPool **handles) {
  WorkerRecord *w = worker_of(env);
  if (!w || n <= 0) return 0;
  return thr_signal_teams(w, handles, static_cast<uint32_t>(n), nullptr);
}

int team_signal_checked(Environment *env, int n, ThreadPool **handles) {
  WorkerRecord *w = worker_of(env);
  if (n <= 0) return 0;
  if (!w) return ZRVERR_MT_STATE;
  // This form locks the parent of the caller's team, so it also fails in the outermost team or
  // when the caller's own chain is signalled.
  return thr_signal_teams_checked(w, handles, static_cast<uint32_t>(n), nullptr);
}

// ---------------------------------------------------------------------------
// Team state at environment level.

int team_is_deterministic(Environment *env) {
  WorkerRecord *w = worker_of(env);
  return w ? thr_team_is_deterministic(w) : 1;
}
int team_size(Environment *env) {
  WorkerRecord *w = worker_of(env);
  return w ? static_cast<int>(thr_team_size(w->team)) : 1;
}
int team_busy_count(Environment *env) {
  WorkerRecord *w = worker_of(env);
  return w ? static_cast<int>(thr_team_busy(w)) : 1;
}
int team_idle_count(Environment *env) {
  WorkerRecord *w = worker_of(env);
  return w ? static_cast<int>(thr_team_idle(w)) : 0;
}
int team_is_signalled(Environment *env) { return thr_team_signalled(worker_of(env)); }
int team_id(Environment *env) {
  WorkerRecord *w = worker_of(env);
  return w ? static_cast<int>(thr_team_id(w->team)) : -1;
}
int team_worker_index(Environment *env) {
  WorkerRecord *w = worker_of(env);
  return w ? static_cast<int>(w->index) : -1;
}
void team_lock(Environment *env) {
  if (WorkerRecord *w = worker_of(env)) thr_lock_own_team(w);
}
void team_unlock(Environment *env) {
  if (WorkerRecord *w = worker_of(env)) thr_unlock_own_team(w);
}
// A nonzero status means the lock is not held and must not be released. Without a worker or a team
// it returns 0 with nothing locked, and the matching unlock does nothing either.
int team_lock_team(Environment *env, ThreadPool *team) {
  WorkerRecord *w = worker_of(env);
  return w && team ? thr_lock_team(w, team) : 0;
}
void team_unlock_team(Environment *env, ThreadPool *team) {
  WorkerRecord *w = worker_of(env);
  if (w && team) thr_unlock_team(w, team);
}
// Keeps the team's last release tick as it was, so later lockers need not raise their clocks past
// this reader's.
void team_unlock_team_read(Environment *env, ThreadPool *team) {
  WorkerRecord *w = worker_of(env);
  if (w && team) thr_unlock_team_read(w, team);
}
void team_mark_waiting(Environment *env) { thr_worker_block(worker_of(env)); }
// The clock saved at blocking is discarded, so the caller must supply the one to go on with. It is
// set under the root mutex with a new generation, which makes lock scans in progress start over.
void team_mark_woken(Environment *env, uint64_t clock) { thr_worker_unblock(worker_of(env), clock); }
