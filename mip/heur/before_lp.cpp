// The start heuristics before and beside the root LP (see before_lp.h): the
// preconditions, the synchronous jobs, the heuristic threads with their job
// queue and hub, the root task beside them, the finish and the merge.
#include "mip/heur/before_lp.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_table.h"
#include "mip/heur/start_job_queue.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/incumbent_exchange.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/callbacks.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/mt/thread.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

constexpr int32_t kMaxStartThreads = 4;
constexpr int32_t kHubHistory = 8;
// The start level (kParamStartHeuristicLevel) that its default 0 stands for.
constexpr int32_t kDefaultStartLevel = 3;
// The synchronous jobs: the one-node zero-objective sub-MIP and the fixing
// dives; the first one's node-limit flag queues the unlimited sub-MIP.
constexpr uint32_t kJobIncumbentPolish = 0, kJobZeroObjectiveNode = 1, kJobShiftUp = 2, kJobShiftDown = 3,
                   kJobZeroObjective = 4, kJobBinaryFix = 5, kJobFixDive = 6, kJobSetCover = 7,
                   kJobSetCoverLagrange = 8, kJobBitFlipSteady = 9, kJobBitFlip = 10, kJobGroupFixing = 11,
                   kJobZeroObjectiveClone = 12, kJobSetPartitionFirst = 13, kJobSetPartitionLast = 15;
// Job 10 re-queues itself while its effort stays at least this.
constexpr double kBitFlipLeastEffort = 0.01;
// The deterministic wait's charge doubles while below this.
constexpr uint64_t kWaitChargeCap = uint64_t(1) << 31;

// The thread mode (kParamStartThreadMode): what the threads may do.
enum : int32_t {
  kThreadsMayFinish = 0,
  kThreadsNeverFinish = 1,
  kRootOnCaller = 2,
  kNoThreads = 3,
};

}  // namespace

// One heuristic thread.
struct BeforeLpThread {
  BeforeLpShared *shared;
  int32_t index;
  Environment *env;       // the thread's own environment (a detached clone)
  ParamRunScope *scope;   // its run values
  Problem *lp;            // its clone of the working problem
  MipSolveRecord *solve;  // its worker copy of the hub
  Stopwatch watch;        // the caller's stopwatch, copied
  bool timed;             // a stopwatch was given
  int32_t checked_in;
  int status;
};

// What the calling thread, the heuristic threads and the root task share.
struct BeforeLpShared {
  BeforeLpThread threads[kMaxStartThreads];
  int32_t count;
  // One task handle per thread and the root's last, cleared by a task that
  // ends (what a signal reaches); under the queue lock.
  ThreadPool *tasks[kMaxStartThreads + 1];
  // The threads' handles for the join (the caller's alone).
  ThreadPool *joins[kMaxStartThreads];
  // Under the monitor.
  ThreadMonitor monitor;
  int32_t start_signal;   // 1 start, -1 leave without work
  int32_t checkin_count;  // threads not yet checked in
  uint64_t largest_ticks; // the largest tick count seen at check-in
  // Under the queue lock.
  int32_t finisher;       // -1, a thread's index, or count for the root
  int32_t finish_status;
  StartJobQueue queue;
  MipSolveRecord *hub;
  const HeurSearchOps *search;
  int32_t parallel;       // the thread mode
  int32_t claim;          // 1: a thread may finish the search
  int32_t deterministic;
  int64_t solution_limit;
  double bitflip_cap;     // the bit-flip effort (kParamBitFlipEffort)
};

namespace {

double objective_of(const MipSolveRecord *solve) {
  return solve && solve->incumbent ? incumbent_get_objective(solve->incumbent) : 1e75;
}

uint64_t tick_count(Environment *env) { return thr_load(&env_counter(env)->count); }

bool has_lazy_rows(const Problem *p) { return p && p->data && p->data->lazy_cons && p->data->lazy_cons->count > 0; }

bool has_incumbent(const Problem *p) { return p && incumbent_problem_has(p); }

// The preconditions on the problems, the callbacks and the parameters.
bool start_heuristics_may_run(Environment *env, Problem *orig, Problem *lp) {
  if (has_lazy_rows(orig) || has_lazy_rows(lp)) return false;
  void **cb = env_mip_callback_words(env);
  if (cb && (cb[CB_MIP_LAZY] || cb[CB_MIP_INCUMBENT])) return false;
  if (cb && cb[CB_MIP_CUT] && !presolve_dual_reductions_allowed(env)) return false;
  if (lp_is_qcp(lp) || !lp_is_milp_or_fixed(lp) || lp_has_presolve(lp)) return false;
  // The jobs cannot prepare a problem with indicator constraints in this
  // build (their big-M rows have no owner yet): the root answers for it.
  if (lp_has_indicators(lp)) return false;
  const LpData *d = lp->data;
  if (d->sos && d->sos->count > 0) return false;
  bool discrete = false;
  for (int32_t j = 0; j < d->ncols && !discrete; ++j) discrete = d->ctype && d->ctype[j] != 'C';
  if (!discrete) return false;
  if (kParamHeurfreq.get(env) < 0 || kParamStartHeuristicLevel.get(env) < 0) return false;
  const MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
  if (!rec || !rec->incumbent || incumbent_get_user_cutoff(rec->incumbent) < 1e75) return false;
  // The working problem's incumbent decides; the user problem's counts
  // only when it is the working problem (one carried home from a reduced
  // problem the preparation replaced is no start of this search).
  if (has_incumbent(lp) && incumbent_get_tag(mipdata_problem_incumbent(lp)) == 0) return false;
  return true;
}

bool ends_search(int status) {
  return status == ZRV_MIP_OPTIMAL || status == ZRV_MIP_OPTIMAL_TOLERANCE || status == ZRV_MIP_SOLUTION_LIMIT;
}

// A job on the calling thread, then the search-done test.
int synchronous_job(Environment *env, const HeurSearchOps *search, Problem *lp, const Stopwatch *watch, uint32_t id,
                    int32_t *out_flag) {
  MipSolveRecord *rec = lp->mip->solve;
  double value = 0;
  int st = start_heur_run_job(env, search, lp, rec, int32_t(id), &value, watch, out_flag, 0);
  if (!st && search && search->search_done_status)
    st = search->search_done_status(env, lp, rec, kParamIntsollim.get(env));
  return st;
}

// The pure binary problem with equality rows only (the set partitioning
// jobs' ground).
bool pure_binary_equalities(const Problem *lp, const MipSolveRecord *rec) {
  const LpData *d = lp->data;
  bool binary = rec->nbin >= 0 ? rec->nbin == d->ncols : true;
  for (int32_t j = 0; j < d->ncols && binary && rec->nbin < 0; ++j) binary = d->ctype && d->ctype[j] == 'B';
  for (int32_t i = 0; i < d->nrows && binary; ++i)
    if (d->sense[i] != 'E') return false;
  return binary;
}

}  // namespace

void before_lp_first_jobs(Environment *env, StartJobQueue *q, const Problem *lp, const MipSolveRecord *rec,
                          int32_t node_limit_hit) {
  if (kParamStartGroupFixing.get(env)) start_job_queue_insert(q, kJobGroupFixing, 0);
  if (rec->incumbent && incumbent_exists(rec->incumbent)) start_job_queue_insert(q, kJobIncumbentPolish, 0);
  if (node_limit_hit) start_job_queue_insert(q, kJobZeroObjective, 0);
  start_job_queue_insert(q, kJobShiftDown, 0);
  start_job_queue_insert(q, kJobShiftUp, 0);
  if (kParamBinaryFixPropagate.get(env)) start_job_queue_insert(q, kJobBinaryFix, 0);
  if (kParamHeuristicMethod34.get(env) & 1) {
    const double effort = kParamBitFlipEffort.get(env);
    start_job_queue_insert(q, kJobBitFlipSteady, effort);
    start_job_queue_insert(q, kJobBitFlip, -3.0 - effort);
  }
  start_job_queue_insert(q, kJobZeroObjectiveClone, 0);
  if (pure_binary_equalities(lp, rec))
    for (uint32_t id = kJobSetPartitionFirst; id <= kJobSetPartitionLast; ++id) start_job_queue_insert(q, id, 0);
  if (kParamStartSetCover.get(env)) {
    start_job_queue_insert(q, kJobSetCover, 0);
    start_job_queue_insert(q, kJobSetCoverLagrange, 0);
  }
}

namespace {

// A heuristic thread's environment: default parameters plus the thread
// settings (and, in the mode where a thread may finish the MIP, the
// numerical emphasis and tolerances), with a run scope of its own that
// makes it silent and gives it the caller's cutoffs and bit-flip settings
// (a fresh environment's screen output is off already).
int thread_env(BeforeLpThread *t, Environment *env, int32_t parallel) {
  int st = 0;
  t->env = env_clone_detached(env, &st);
  if (!t->env) return st ? st : ZRVERR_NO_MEMORY;
  if (parallel == kThreadsMayFinish) env_copy_some_params(t->env, env);
  t->scope = new (std::nothrow) ParamRunScope(t->env);
  if (!t->scope) return ZRVERR_NO_MEMORY;
  ParamRunScope *scope = t->scope;
  if (!st) st = scope->set(kParamMipdisplay, 0);
  if (!st) st = scope->set(kParamCutlo, kParamCutlo.get(env));
  if (!st) st = scope->set(kParamCutup, kParamCutup.get(env));
  if (!st && (kParamHeuristicMethod34.get(env) & 1)) {
    st = scope->set(kParamBitFlipWork, kParamBitFlipWork.get(env));
    if (!st) st = scope->set(kParamBitFlipEffort, kParamBitFlipEffort.get(env));
    if (!st) st = scope->set(kParamBitFlipStartType, kParamBitFlipStartType.get(env));
    if (!st) st = scope->set(kParamBitFlipIntegerBits, kParamBitFlipIntegerBits.get(env));
    if (!st) st = scope->set(kParamBitFlipContinuousBits, kParamBitFlipContinuousBits.get(env));
  }
  return st;
}

// Frees a thread's environment and its run scope (the scope first).
void thread_env_free(BeforeLpThread *t, Environment *env) {
  delete t->scope;
  t->scope = nullptr;
  env_free_detached(env, &t->env);
}

// The thread's clone of the working problem, without the MIP data and node
// LP of the original: the jobs prepare their own over the thread's record.
int thread_problem(BeforeLpThread *t, Problem *lp) {
  int st = 0;
  t->lp = lp_clone_full(t->env, lp, &st);
  if (!t->lp) return st ? st : ZRVERR_NO_MEMORY;
  if (t->lp->mip) mipdata_free(t->env, t->lp);
  if (t->lp->node) lp_free_node_lp(t->env, t->lp);
  return 0;
}

void check_in(BeforeLpThread *t) {
  BeforeLpShared *s = t->shared;
  if (t->checked_in) return;
  t->checked_in = 1;
  const uint64_t ticks = tick_count(t->env);
  pthread_mutex_lock(&s->monitor.mutex);
  s->largest_ticks = std::max(s->largest_ticks, ticks);
  if (--s->checkin_count <= 0) pthread_cond_broadcast(&s->monitor.cond);
  pthread_mutex_unlock(&s->monitor.mutex);
}

// Under the queue lock: the hub and the thread's record exchange their
// incumbents (the thread's first) under the hub's write lock. The hub's
// objective before the exchange.
double exchange_with_hub(BeforeLpThread *t) {
  MipSolveRecord *hub = t->shared->hub;
  lock_rw_write(t->env, &hub->lock);
  const double noted = objective_of(hub);
  if (noted != objective_of(t->solve) && hub->incumbent && t->solve->incumbent) {
    incumbent_sync_counts(t->env, t->solve->incumbent, hub->incumbent);
    incumbent_sync_merge(t->solve->incumbent, hub->incumbent, t->env);
    incumbent_sync_copy(t->solve->incumbent, hub->incumbent, t->env);
  }
  lock_rw_unlock(&hub->lock);
  return noted;
}

// Under the queue lock: waits while the queue is empty and other jobs are
// running. False when the lock is lost (the team was signalled).
bool wait_for_work(BeforeLpThread *t) {
  StartJobQueue *q = &t->shared->queue;
  uint64_t charge = 1;
  while (!start_job_queue_has_work(q) && q->active.load(std::memory_order_acquire) > 0) {
    team_unlock_team(t->env, q->team);
    if (t->shared->deterministic) {
      // The waiting thread's clock moves on, so that the threads whose
      // jobs run reach the lock in the order of their work.
      tick_add(env_counter(t->env), charge);
      if (charge < kWaitChargeCap) charge *= 2;
    } else {
      while (!start_job_queue_has_work(q) && q->active.load(std::memory_order_acquire) > 0 &&
             !team_is_signalled(t->env))
        __builtin_ia32_pause();
    }
    if (team_lock_team(t->env, q->team)) return false;
  }
  return true;
}

// A job of the thread ended: the active count goes down under the queue
// lock, so that a deterministic wait sees it in the order of the threads'
// work (without the lock, when the team was signalled). The lock's status.
int end_job(BeforeLpThread *t) {
  StartJobQueue *q = &t->shared->queue;
  const int locked = team_lock_team(t->env, q->team);
  q->active.fetch_sub(1);
  if (locked == 0) team_unlock_team(t->env, q->team);
  return locked;
}

// The job loop of a thread. The first failing step ends it.
int run_jobs(BeforeLpThread *t) {
  BeforeLpShared *s = t->shared;
  StartJobQueue *q = &s->queue;
  Environment *env = t->env;
  for (;;) {
    const double own_before = objective_of(t->solve);
    if (team_lock_team(env, q->team)) return 0;
    if (!wait_for_work(t)) return 0;
    StartQueuedJob job;
    const bool have = start_job_queue_take(q, &job);
    team_unlock_team(env, q->team);
    if (!have) return 0;

    int st = team_lock_team(env, q->team);
    if (st) {
      end_job(t);
      return 0;
    }
    double hub_noted = exchange_with_hub(t);
    team_unlock_team(env, q->team);

    double value = job.value;
    int32_t flag = 0;
    st = start_heur_run_job(env, s->search, t->lp, t->solve, int32_t(job.id), &value, t->timed ? &t->watch : nullptr, &flag, 0);
    bool finished = false;
    // A job that offers its points itself reports the end of the search
    // (the solution limit reached) as its status: that is the done test's
    // answer.
    const int job_done = ends_search(st) ? st : 0;
    if (job_done) st = 0;
    if (!st && (job_done || objective_of(t->solve) < own_before)) {
      if (team_lock_team(env, q->team) == 0) {
        hub_noted = exchange_with_hub(t);
        int done = job_done;
        if (!done && s->search && s->search->search_done_status)
          done = s->search->search_done_status(env, t->lp, t->solve, s->solution_limit);
        if (ends_search(done) && s->claim && s->parallel == kThreadsMayFinish && s->finisher < 0) {
          s->finisher = t->index;
          s->finish_status = done;
          s->tasks[t->index] = nullptr;
          finished = true;
        }
        team_unlock_team(env, q->team);
        // The other threads and the root stop at their next check.
        if (finished) team_signal_checked(env, s->count + 1, s->tasks);
      }
      // The search is over for this thread whether or not it may finish
      // the MIP.
      if (job_done && !finished) {
        end_job(t);
        return 0;
      }
    }
    if (!st && !finished) {
      // Follow-up jobs: the polish of a better incumbent, and the bit-flip
      // search again with its effort doubled after an improvement, halved
      // otherwise.
      const double own_after = objective_of(t->solve);
      if (own_after < hub_noted) start_job_push(env, q, kJobIncumbentPolish, 0);
      if (job.id == kJobBitFlip && t->solve->nbin == t->lp->data->ncols && own_after < 1e75) {
        if (own_after < hub_noted) start_job_push(env, q, kJobBitFlip, std::min(2 * value, s->bitflip_cap));
        else if (value >= kBitFlipLeastEffort) start_job_push(env, q, kJobBitFlip, value / 2);
      }
    }
    const int locked = end_job(t);
    if (st) return st;
    if (finished || locked) return 0;
  }
}

int before_lp_worker(Environment *env, void *arg) {
  auto *t = static_cast<BeforeLpThread *>(arg);
  BeforeLpShared *s = t->shared;
  int st = 0;
  t->solve = mipdata_solve_record_clone(env, env, t->lp, s->hub, MIP_COPY_INDEPENDENT, &st);
  if (!t->solve && !st) st = ZRVERR_NO_MEMORY;
  check_in(t);
  int32_t signal = 0;
  if (!st) {
    pthread_mutex_lock(&s->monitor.mutex);
    while (s->start_signal == 0) pthread_cond_wait(&s->monitor.cond, &s->monitor.mutex);
    signal = s->start_signal;
    pthread_mutex_unlock(&s->monitor.mutex);
  }
  if (!st && signal > 0) st = run_jobs(t);
  // The clone's MIP data points at the thread's record: the link goes
  // before either is freed.
  if (t->lp && t->lp->mip) t->lp->mip->solve = nullptr;
  if (t->lp) lp_free(env, &t->lp);
  if (t->solve) mipdata_solve_record_free(env, &t->solve);
  if (team_lock_team(env, s->queue.team) == 0) {
    s->tasks[t->index] = nullptr;
    team_unlock_team(env, s->queue.team);
  }
  t->status = st;
  return st;
}

// Sets the start signal under the monitor and wakes the waiting threads;
// with unless_set, only a signal still 0.
void broadcast_start(BeforeLpShared *s, int32_t value, bool unless_set = false) {
  pthread_mutex_lock(&s->monitor.mutex);
  if (!unless_set || s->start_signal == 0) {
    s->start_signal = value;
    pthread_cond_broadcast(&s->monitor.cond);
  }
  pthread_mutex_unlock(&s->monitor.mutex);
}

// Offers one stored solution of the hub to the root's record; a new
// incumbent gets its node-log line.
int merge_one(Environment *env, const HeurSearchOps *search, Problem *lp, const double *x, double objective,
              int32_t tag) {
  MipSolveRecord *rec = lp->mip->solve;
  int32_t accepted = 0;
  int st = incumbent_update(rec->incumbent, env, lp, rec->pool, 0, 0, objective, 0, 0, 0, tag, x, 0, 0, nullptr, 0,
                            nullptr, nullptr, 0, &accepted);
  if (st || !accepted) return st;
  if (search && search->incumbent_line && lp->mip->control)
    st = search->incumbent_line(env, rec, lp->mip->control, lp, objective, 1, 0, 0);
  return st;
}

// The hub's history (its last entry first) and then its incumbent go to the
// root's record.
int merge_hub(Environment *env, BeforeLpShared *s, Problem *lp) {
  MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
  IncumbentState *hub = s->hub ? s->hub->incumbent : nullptr;
  if (!rec || !rec->incumbent || !hub || !incumbent_exists(hub)) return 0;
  std::vector<double> x(size_t(std::max(1, lp->data->ncols)));
  const int32_t tag = incumbent_get_tag(hub);
  for (int32_t i = incumbent_history_count(hub) - 1; i >= 0; --i) {
    double objective = 1e75;
    if (incumbent_copy_history_entry(env, hub, i, x.data(), &objective)) continue;
    if (int st = merge_one(env, s->search, lp, x.data(), objective, tag)) return st;
  }
  if (incumbent_has_x(hub) && incumbent_copy_x(env, hub, x.data()) == 0)
    return merge_one(env, s->search, lp, x.data(), incumbent_get_objective(hub), tag);
  return 0;
}

// Joins the threads, merges, and frees the shared block.
int before_lp_finish(Environment *env, Problem *lp, BeforeLpShared **ps) {
  BeforeLpShared *s = *ps;
  if (!s) return 0;
  for (int32_t i = 0; i < s->count; ++i) {
    team_join(env, s->joins[i]);
    s->joins[i] = nullptr;
    s->tasks[i] = nullptr;
  }
  int result = 0;
  // A thread that finished the MIP hands its status on; in both cases the
  // hub's solutions go to the root's record, so that the run ends with them
  // and the node log shows them.
  if (s->finisher >= 0 && s->finisher < s->count) {
    result = merge_hub(env, s, lp);
    if (!result) result = s->finish_status;
  } else if (s->finisher == s->count) {
    result = merge_hub(env, s, lp);
  }
  // The release is no work of the run.
  tick_suspend(env);
  for (int32_t i = 0; i < s->count; ++i) {
    BeforeLpThread *t = &s->threads[i];
    if (t->lp && t->lp->mip) t->lp->mip->solve = nullptr;
    if (t->lp) lp_free(t->env, &t->lp);
    if (t->solve) mipdata_solve_record_free(t->env, &t->solve);
    thread_env_free(t, env);
  }
  if (s->hub) mipdata_solve_record_free(env, &s->hub);
  thr_monitor_destroy(&s->monitor);
  tick_restore(env);
  delete s;
  *ps = nullptr;
  return result;
}

// The threads beside the root relaxation; root->ran is set when the root ran.
int run_with_threads(Environment *env, const HeurSearchOps *search, Problem *lp, const Stopwatch *watch,
                     BeforeLpRoot *root, int32_t count, int32_t node_limit_hit) {
  MipSolveRecord *rec = lp->mip->solve;
  auto *s = new (std::nothrow) BeforeLpShared{};
  if (!s) return ZRVERR_NO_MEMORY;
  s->count = 0;
  s->finisher = -1;
  s->search = search;
  s->parallel = kParamStartThreadMode.get(env);
  s->claim = kParamPolishtime.get(env) > 0 || mipdata_polish_requested(env) ? 0 : 1;
  s->deterministic = team_is_deterministic(env);
  s->solution_limit = kParamIntsollim.get(env);
  s->bitflip_cap = kParamBitFlipEffort.get(env);
  int st = thr_monitor_init(&s->monitor);
  if (st) {
    delete s;
    return st;
  }
  // The hub: a copy of the root's record with no pool of its own.
  {
    ParamRunScope scope(env);
    st = submip_scope_no_solution_pool(env, &scope);
    if (!st)
      s->hub = mipdata_solve_record_clone(env, env, lp, rec, MIP_COPY_INDEPENDENT | MIP_COPY_NO_CUTS |
                                                           MIP_COPY_FRESH_CLIQUES | MIP_COPY_FRESH_IMPL, &st);
  }
  if (!s->hub && !st) st = ZRVERR_NO_MEMORY;
  if (!st && s->hub->incumbent) st = incumbent_resize_history(env, s->hub->incumbent, kHubHistory);
  // The hub has no problem of its own: the incumbents the threads bring in
  // fix no bounds (the working problem's belong to the root task).
  if (!st && s->hub->incumbent) incumbent_set_fixing_problem(s->hub->incumbent, nullptr, 1);
  WorkerRecord *w = static_cast<WorkerRecord *>(env->team);
  start_job_queue_init(&s->queue, w ? w->team : nullptr);
  if (!st) before_lp_first_jobs(env, &s->queue, lp, rec, node_limit_hit);
  // The threads' environments and problems, made here so that nothing
  // reads the working problem while the threads start.
  for (int32_t i = 0; !st && i < count; ++i) {
    BeforeLpThread *t = &s->threads[i];
    t->shared = s;
    t->index = i;
    t->timed = watch != nullptr;
    if (watch) timer_copy(&t->watch, watch);
    st = thread_env(t, env, s->parallel);
    if (!st) st = thread_problem(t, lp);
    if (st) thread_env_free(t, env);
    else s->count = i + 1;
  }
  if (st) {
    before_lp_finish(env, lp, &s);
    return st;
  }
  s->checkin_count = s->count;
  team_lock(env);
  for (int32_t i = 0; i < s->count; ++i) {
    if (team_spawn(env, before_lp_worker, s->threads[i].env, &s->threads[i], 1, 0, 0, &s->joins[i])) {
      s->joins[i] = nullptr;
      check_in(&s->threads[i]);
    }
    s->tasks[i] = s->joins[i];
  }
  // Every thread has made its copy of the hub.
  pthread_mutex_lock(&s->monitor.mutex);
  while (s->checkin_count > 0) pthread_cond_wait(&s->monitor.cond, &s->monitor.mutex);
  const uint64_t largest = s->largest_ticks;
  pthread_mutex_unlock(&s->monitor.mutex);
  TickCounter *own = env_counter(env);
  const uint64_t now = tick_count(env);
  if (own != tick_default_counter() && now <= largest)
    tick_add(own, ((largest - now) >> (static_cast<unsigned>(own->shift) & 63u)) + 1);

  *root->context = s;
  if (s->parallel == kRootOnCaller) {
    team_unlock(env);
    root->ran = 1;
    root->run(env, root->request);
  } else {
    struct RootArg {
      BeforeLpRoot *root;
    } arg{root};
    auto task = [](Environment *e, void *p) -> int {
      BeforeLpRoot *r = static_cast<RootArg *>(p)->root;
      r->run(e, r->request);
      return 0;
    };
    // The root runs on the calling thread in a sub-team of the idle workers;
    // a root stopped by a finishing thread leaves the team signalled, and
    // the calling thread's own counter is then put back.
    TickCounter *saved = env->ticks ? env->ticks->current : nullptr;
    const int spawn = team_spawn(env, task, env, &arg, team_idle_count(env) + 1, 0, 1, nullptr);
    if (env->ticks && saved) env->ticks->current = saved;
    if (spawn == 0 || spawn == ZRVERR_MT_SIGNALLED) {
      root->ran = 1;
    } else {
      broadcast_start(s, -1);
    }
    team_unlock(env);
  }
  *root->context = nullptr;
  // A root that never began leaves no thread waiting for it.
  broadcast_start(s, -1, true);
  const int result = before_lp_finish(env, lp, &s);
  if (root->ran && root->status && (*root->status == ZRVERR_MT_SIGNALLED || *root->status == -ZRVERR_MT_SIGNALLED))
    root->interrupted = 1;
  return result;
}

}  // namespace

void before_lp_start_signal(Environment *env, BeforeLpShared *s, int32_t value) {
  if (!s) return;
  // The root in a sub-team of its own can be stopped by a finishing thread.
  // Its handle is stored before the threads start: until then none of them
  // reads the task slots, and the start signal orders the store before
  // their reads. (The team lock cannot be had here: in a deterministic team
  // it waits for the threads, which wait for this signal.)
  WorkerRecord *w = static_cast<WorkerRecord *>(env ? env->team : nullptr);
  if (value > 0 && w && w->team != s->queue.team) s->tasks[s->count] = w->team;
  broadcast_start(s, value);
}

int before_lp_root_claim(Environment *env, BeforeLpShared *s) {
  if (!s) return 0;
  // A root that ends before it began its LP lets no thread start.
  broadcast_start(s, -1, true);
  if (int st = team_lock_team(env, s->queue.team)) return st;
  const bool mine = s->finisher < 0;
  if (mine) {
    s->finisher = s->count;
    s->tasks[s->count] = nullptr;
  }
  team_unlock_team(env, s->queue.team);
  if (!mine) return 0;
  return s->parallel == kRootOnCaller ? team_signal(env, s->count, s->tasks)
                                      : team_signal_checked(env, s->count, s->tasks);
}

int before_lp_run(Environment *env, const HeurSearchOps *search, Problem *orig, Problem *lp, const Stopwatch *watch,
                  BeforeLpRoot *root, ParamRunScope *params) {
  if (!env || !lp || !lp->data) return ZRVERR_NULL_POINTER;
  if (root) {
    root->ran = 0;
    root->interrupted = 0;
    if (root->context) *root->context = nullptr;
  }
  if (!lp->mip || !lp->mip->solve || !start_heuristics_may_run(env, orig ? orig : lp, lp)) return 0;
  int32_t level = kParamStartHeuristicLevel.get(env);
  if (level == 0) level = kDefaultStartLevel;
  int32_t node_limit_hit = 0;
  // The jobs look for a first point of the working problem. An incumbent
  // of the user problem that the working problem could not take (a point a
  // presolve's reductions exclude) gives its search no cutoff: the jobs run.
  if (!has_incumbent(lp)) {
    int st = 0;
    if (level >= 2) st = synchronous_job(env, search, lp, watch, kJobZeroObjectiveNode, &node_limit_hit);
    if (!st && !has_incumbent(lp) && level > 2) {
      int32_t unused = 0;
      st = synchronous_job(env, search, lp, watch, kJobFixDive, &unused);
    }
    if (st) return st;
  }
  // A later call in this run skips the synchronous jobs.
  if (params && kParamStartHeuristicLevel.get(env) == kParamStartHeuristicLevel.def)
    params->set(kParamStartHeuristicLevel, 1);

  if (!root || !root->run || !root->context || root->threads <= 0) return 0;
  const int32_t mode = kParamStartThreadMode.get(env);
  // The auxiliary root kinds at -1 ask for no helper thread at all; else 0
  // or their bit of value 1. Threads start only while nothing else runs in
  // the team (the idle workers are then a fixed number).
  const int32_t kinds = kParamAuxRootKinds.get(env);
  if (mode == kNoThreads || kinds < 0 || (kinds != 0 && !(kinds & 1)) || team_busy_count(env) > 1) return 0;
  const int32_t count = std::min(root->threads, kMaxStartThreads);
  int st = run_with_threads(env, search, lp, watch, root, count, node_limit_hit);
  // The root ran beside the threads, which its thread count left out: the
  // search's threads and mode are those of the calling thread's team again.
  if (root->ran && lp->mip && lp->mip->control) mip_control_set_thread_count(env, lp->mip->control);
  return st;
}

namespace {

int run_entry(const HeuristicCall *call, int32_t *found, double *objective) {
  Problem *lp = call->mip_problem;
  if (!call->env || !lp) return 0;  // nothing to run on
  const double before = lp && lp->mip ? objective_of(lp->mip->solve) : 1e75;
  const int st = before_lp_run(call->env, call->search_ops, call->user_problem, lp, call->run_timer, call->root, call->params);
  const double after = lp && lp->mip ? objective_of(lp->mip->solve) : 1e75;
  if (after < before) {
    *found = 1;
    *objective = after;
  }
  return st;
}

const HeuristicEntry kEntry{"start heuristics", HEUR_BEFORE_ROOT_LP, 0, 1, -1, true, run_entry};
const int kRegistered = mip_heuristic_register(&kEntry);

}  // namespace
