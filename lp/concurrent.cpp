// The concurrent optimizer: set-up of the children, the race and the
// installation of the winner.
#include "lp/concurrent.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/nodelink.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/envclones.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "lp/optimizer_entries.h"
#include "presolve/driver/presolve.h"
#include "simplex/common/records.h"

namespace {

// Writes an int parameter's stored value as it is: some hidden settings of
// the race take values outside their public range.
void store_int(Environment *env, int num, int32_t value) {
  if (const ParameterDef *d = param_lookup(num)) {
    std::memcpy(param_value_ptr(env, d), &value, sizeof value);
    param_overlay_show_user_value(env, d);
  }
}

// In a deterministic team the dual simplex wins ties: every other method
// starts its clock 100,000,000 units (some 95 ticks) behind.
constexpr uint64_t kDualTieUnits = 100000000;

// The iteration and work counters of a solution record.
constexpr int COUNTERS = 10;
int64_t *counters_of(SolutionRecord *s) { return &s->bar_itcnt; }
static_assert(offsetof(SolutionRecord, cross_dexch) - offsetof(SolutionRecord, bar_itcnt) ==
              (COUNTERS - 1) * sizeof(int64_t));

void monitor_lower(ConcurrentRace *race, int32_t by) {
  pthread_mutex_lock(&race->monitor.mutex);
  race->countdown -= by;
  if (race->countdown <= 0) pthread_cond_broadcast(&race->monitor.cond);
  pthread_mutex_unlock(&race->monitor.mutex);
}

// Method of a child and its swap on a dual formulation (1 <-> 2).
int32_t swapped(int32_t v) { return v == 1 ? 2 : v == 2 ? 1 : v; }

// A basic solution: a solution record with dual values and a basis.
bool has_basic_solution(const Problem *lp) { return lp_has_solution(lp) && lp_has_dual_values(lp) && lp_has_basis(lp); }

// Copies the two optional per-column bound arrays of W into the copy.
int copy_second_bounds(const Problem *w, Problem *copy) {
  const LpData *d = w->data;
  LpData *c = copy->data;
  if (!d->lb2 || !d->ub2) return 0;
  int32_t n = d->ncols;
  int32_t cap = c->colcap > n ? c->colcap : n;
  auto *lb = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cap > 0 ? cap : 1)));
  auto *ub = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cap > 0 ? cap : 1)));
  if (!lb || !ub) {
    mem_free(&lb);
    mem_free(&ub);
    return ZRVERR_NO_MEMORY;
  }
  std::memcpy(lb, d->lb2, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub, d->ub2, sizeof(double) * static_cast<size_t>(n));
  mem_free(&c->lb2);
  mem_free(&c->ub2);
  c->lb2 = lb;
  c->ub2 = ub;
  return 0;
}

// Steps 4 to 6 of a task: the child's copy of W.
int make_copy(Environment *child, ConcurrentTask *task, int32_t method) {
  Problem *w = task->work;
  int status = 0;
  Problem *copy = lp_clone_full(child, w, &status);
  if (!copy) return status ? status : ZRVERR_NO_MEMORY;
  task->copy = copy;
  copy->probtype = w->probtype;
  copy->data->unit_equality = w->data->unit_equality;
  if (w->heur_record && (status = lp_clone_aux_record(copy, w->heur_record, w))) return status;
  if (task->start_flag) {
    if (lp_has_start(w) && (status = lp_copy_start(child, w, copy))) return status;
  } else if (kParamFeasibleStart.get(child) >= 0 && (method == 1 || method == 2) &&
             kParamReduce.get(child) == 3) {
    store_int(child, kParamFeasibleStart.number, 2);
  }
  if (method == 2 && (status = copy_second_bounds(w, copy))) return status;
  if (task->dualized == 1) {
    param_set_int(child, ZRV_PARAM_LPMETHOD, swapped(method));
    param_set_int(child, ZRV_PARAM_BARCROSSALG, swapped(kParamBarcrossalg.get(child)));
  }
  return 0;
}

// Step 11 of the winner: the winner's basis into W, whose solution the
// child installs by a run that may not iterate.
int install_in_work(Environment *child, ConcurrentTask *task, int32_t saved_reduce_start) {
  Problem *w = task->work;
  int status = lp_copy_start(child, task->copy, w);
  if (status) return status;
  ParamKept tilim(child, ZRV_PARAM_TILIM), dettilim(child, ZRV_PARAM_DETTILIM);
  ParamKept advind(child, ZRV_PARAM_ADVIND), method(child, ZRV_PARAM_LPMETHOD);
  ParamKept barthreads(child, kParamBarTeamThreads.number), reduce(child, kParamFeasibleStart.number),
      finish(child, kParamPollTermination.number);
  ParamKept itlim(child, ZRV_PARAM_ITLIM);
  param_set_dbl(child, ZRV_PARAM_TILIM, 1e75);
  param_set_dbl(child, ZRV_PARAM_DETTILIM, 1e75);
  param_set_int(child, ZRV_PARAM_ADVIND, 1);
  param_set_long(child, ZRV_PARAM_ITLIM, 0);
  param_set_int(child, ZRV_PARAM_LPMETHOD, task->copy->solution ? task->copy->solution->method : 2);
  store_int(child, kParamBarTeamThreads.number, 1);
  store_int(child, kParamFeasibleStart.number, saved_reduce_start);
  if (kParamPollTermination.get(child) == 0) store_int(child, kParamPollTermination.number, -1);
  LimitRecord *limits = child->limits;
  child->limits = nullptr;
  status = entry_lp_optimize(child, w, nullptr);
  child->limits = limits;
  presolve_free_data(child, w);
  return status;
}

// The finishing solve on the caller's problem from the basis the winner put
// into W, and the counters of the race added to its own.
int finish_on_problem(Environment *env, ParamRunScope *params, Problem *lp, ConcurrentRace *race,
                      int32_t dualized) {
  int32_t simplex = race->solution_method == 2 ? 2 : 1;
  if (dualized == 1) simplex = swapped(simplex);
  bool solved = race->winner_solstat >= 1 && race->winner_solstat <= 5;
  int64_t limit = solved ? SPLX_NO_LIMIT : 0;
  params->set_int(ZRV_PARAM_ADVIND, 1);
  ParamRunScope finish(env);
  finish.set_int(ZRV_PARAM_LPMETHOD, simplex);
  finish.set_long(ZRV_PARAM_ITLIM, limit);
  if (limit == 0 && kParamPollTermination.get(env) == 0) params->set_int(kParamPollTermination.number, -1);
  int status = entry_lp_optimize(env, lp, nullptr);
  if (limit == 0 && lp->solstat == 10) lp->solstat = race->winner_solstat;
  if (lp->solution)
    for (int i = 0; i < COUNTERS; i++) counters_of(lp->solution)[i] += race->counters[i];
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts.

int concurrent_count_rule(int32_t t, int lp_kind, int32_t ncols, int32_t nrows, int32_t barrier_threads,
                          int32_t *methods) {
  int32_t m = 2;
  if (t >= 6) m = (lp_kind == 1 && t >= 10 && ncols / 16 >= nrows) ? 4 : 3;
  if (barrier_threads > 0 && t > barrier_threads + m - 1) t = barrier_threads + m - 1;
  *methods = m < t ? m : t;
  return t;
}

int concurrent_method_count(Environment *env, Problem *lp, int32_t *methods) {
  int kind = 0;
  int32_t ncols = 0, nrows = 0;
  if (lp_is_valid(lp)) {
    kind = lp_is_qp(lp) || lp_is_qcp(lp) ? 2 : 1;
    ncols = lp->data->ncols;
    nrows = lp->data->nrows;
  }
  return concurrent_count_rule(team_idle_count(env) + 1, kind, ncols, nrows, kParamBarTeamThreads.get(env),
                               methods);
}

int concurrent_clone_thread_need(Environment *child) {
  int32_t method = kParamLpmethod.get(child);
  return method >= 0 && method <= 3 ? 1 : kParamBarTeamThreads.get(child);
}

void concurrent_merge_status(int32_t *status, int32_t *solstat, int32_t task_status, int32_t task_solstat) {
  if (*status != 0 && (*status == ZRVERR_MT_SIGNALLED || task_status != ZRVERR_MT_SIGNALLED)) {
    *status = task_status;
    *solstat = task_solstat;
  }
}

// ---------------------------------------------------------------------------
// One task.

int concurrent_task_start(Environment *child, ConcurrentTask *task, int32_t method) {
  ConcurrentRace *race = task->race;
  // A task told to stop before it started (a race inside a losing method)
  // makes no copy: it only leaves the countdown.
  int status = team_is_signalled(child) ? ZRVERR_MT_SIGNALLED : make_copy(child, task, method);
  pthread_mutex_lock(&race->monitor.mutex);
  if (!status) {
    ThreadPool *own_team = child->team ? thr_worker_team(static_cast<WorkerRecord *>(child->team)) : nullptr;
    race->slots[task->index] = own_team;
  }
  // Registered or not, the task no longer holds up a winner: one that never
  // registers would otherwise be waited for forever.
  race->countdown--;
  if (race->countdown <= 0) pthread_cond_broadcast(&race->monitor.cond);
  pthread_mutex_unlock(&race->monitor.mutex);
  return status;
}

// Blocks a losing task until the winner (or a stop from above) signals its
// team. Marked as blocked, so that it holds nobody back in the deterministic
// order, and napping between looks, so that it takes no processor from the
// winner on a loaded machine.
static void wait_for_signal(Environment *child) {
  auto *worker = static_cast<WorkerRecord *>(child->team);
  const uint64_t clock = worker ? thr_clock(worker) : 0;
  team_mark_waiting(child);
  long nap_ns = 20000;
  while (!team_is_signalled(child)) {
    struct timespec ts{0, nap_ns};
    nanosleep(&ts, nullptr);
    if (nap_ns < 1000000) nap_ns *= 2;
  }
  if (worker) team_mark_woken(child, clock);
}

// A task that finds a winner set under the race's team lock. In the
// deterministic order it only read the winner, so the lock keeps its release
// tick, and it keeps its slot and waits for the winner's signal: its team
// then ends at the winner's signal tick. Otherwise its clock (with the tie
// units of a primal method) would reach the race's master either through
// the lock's release tick, when the winner sleeps waiting for the countdown,
// or through its own end, when it finishes before the signal; both depend
// only on timing. False (lock still held) when the order is opportunistic.
static bool lose(Environment *child, ConcurrentTask *task) {
  if (!team_is_deterministic(child)) return false;
  team_unlock_team_read(child, task->parent_team);
  wait_for_signal(child);
  return true;
}

int concurrent_method_task(Environment *child, void *p) {
  auto *task = static_cast<ConcurrentTask *>(p);
  ConcurrentRace *race = task->race;
  int32_t method = kParamLpmethod.get(child);
  if (team_is_deterministic(child) && method != 2) tick_add(env_counter(child), kDualTieUnits);
  Stopwatch own{};
  Stopwatch *sw = nullptr;
  if (kParamSimdisplay.get(child) != 0) {
    timer_start(child, &own);
    if (task->sw) timer_add_elapsed(child, &own, task->sw);
    sw = &own;
  }
  // Every setting of the child changed here goes back when the task ends.
  ParamKept crossover(child, ZRV_PARAM_BARCROSSALG), advind(child, ZRV_PARAM_ADVIND),
      preind(child, ZRV_PARAM_PREIND), predual(child, ZRV_PARAM_PREDUAL), lpmethod(child, ZRV_PARAM_LPMETHOD),
      reduce_start(child, kParamFeasibleStart.number);
  if (kParamBarcrossalg.get(child) == 0 && !task->spare) param_set_int(child, ZRV_PARAM_BARCROSSALG, 1);
  param_set_int(child, ZRV_PARAM_ADVIND, 1);
  param_set_int(child, ZRV_PARAM_PREIND, 0);
  param_set_int(child, ZRV_PARAM_PREDUAL, -1);

  int status = concurrent_task_start(child, task, method);
  bool registered = status == 0;
  if (registered) {
    status = entry_lp_optimize(child, task->copy, sw);
    if (status < 0) status = -status;
  }
  bool won = false, lost = false;
  if (!status) {
    task->solstat = task->copy->solstat;
    if (has_basic_solution(task->copy) && team_lock_team(child, task->parent_team) == 0) {
      if (race->winner < 0) {
        race->winner = task->index;
        race->slots[task->index] = nullptr;
        won = true;
        team_unlock_team(child, task->parent_team);
      } else if (!(lost = lose(child, task))) {
        team_unlock_team(child, task->parent_team);
      }
    }
  }
  if (won) {
    int32_t solstat = task->copy->solstat;
    // A worker blocked here holds no one back in the deterministic order.
    auto *worker = static_cast<WorkerRecord *>(child->team);
    uint64_t clock = worker ? thr_clock(worker) : 0;
    team_mark_waiting(child);
    pthread_mutex_lock(&race->monitor.mutex);
    while (race->countdown > 0) pthread_cond_wait(&race->monitor.cond, &race->monitor.mutex);
    pthread_mutex_unlock(&race->monitor.mutex);
    if (worker) team_mark_woken(child, clock);
    // The slots are read under the race's team lock, under which a loser
    // clears its own before its team can end.
    team_signal_checked(child, task->count, race->slots);
    status = install_in_work(child, task, reduce_start.saved_int());
    if (!status) {
      if (const SolutionRecord *own = task->copy->solution) {
        race->solution_method = own->method;
        std::memcpy(race->counters, counters_of(const_cast<SolutionRecord *>(own)), sizeof race->counters);
        if (task->work->solution) {
          task->work->solution->method = own->method;
          std::memcpy(counters_of(task->work->solution), race->counters, sizeof race->counters);
        }
      }
      pthread_mutex_lock(&race->monitor.mutex);
      race->winner_method = method;
      race->winner_solstat = solstat;
      race->installed = 1;
      pthread_mutex_unlock(&race->monitor.mutex);
    }
  } else if (!lost && registered && team_lock_team(child, task->parent_team) == 0) {
    // A signalled task is refused the lock; its slot was read already.
    if (race->winner < 0 || !lose(child, task)) {
      race->slots[task->index] = nullptr;
      team_unlock_team(child, task->parent_team);
    }
  }
  if (task->copy) lp_free(child, &task->copy);
  task->status = status;
  return status;
}

// ---------------------------------------------------------------------------
// The race.

int concurrent_run_methods(Environment *env, Environment **children, Problem *lp, Stopwatch *sw, int32_t m,
                           int32_t t) {
  int status = env_check(env, lp);
  int32_t spare_taker = -1, needs = 0;
  int32_t need[8] = {};
  if (m < 1 || m > 8) return ZRVERR_BAD_ARGUMENT;
  for (int32_t k = 0; !status && k < m; k++) {
    if (!env_valid(children[k])) return ZRVERR_NO_ENVIRONMENT;
    status = env_check(children[k], lp);
    need[k] = concurrent_clone_thread_need(children[k]);
    if (need[k] <= 0) {
      need[k] = 1;
      spare_taker = k;
    }
    needs += need[k];
  }
  if (status) return status;
  int32_t spare_threads = t - needs;
  if (spare_threads < 0) return ZRVERR_THREAD_LIMIT;
  Problem *p = lp;
  if (!lp_resolve_fixed_for_solve(lp, &p)) return ZRVERR_NO_PROBLEM;
  if ((status = lp_flush_pending(env, p))) return status;

  ParamRunScope run(env);
  int32_t preind = kParamPreind.get(env);
  int32_t display = kParamSimdisplay.get(env);
  if (display == 0) run.set_int(kParamPresolveDisplay.number, 0);

  // Start and presolve: presolve runs once, before the race.
  bool has_start = kParamAdvind.get(env) != 0 && (lp_has_basis(p) || lp_has_dual_start(p));
  bool want_presolve = false;
  if (p->presolve) {
    Problem *r = presolve_reduced(p);
    if (preind == 0 || (has_start && r && !lp_has_basis(r) && !lp_has_dual_start(r)))
      presolve_free_data(env, p);
  } else {
    want_presolve = preind != 0 && !has_start;
  }
  double presolve_ticks = 0;
  ConcurrentTask *tasks = nullptr;
  ThreadPool **handles = nullptr;
  ConcurrentRace race{};
  bool monitor_made = false;
  Problem *w = p;
  int32_t dualized = -1;
  int32_t entry_solstat = p->solstat;
  if (want_presolve && !p->presolve) {
    lp_unscale(env, p);
    uint64_t before = env_counter(env)->count;
    int st = presolve_lp(env, p, 2);
    if (st == SPLX_NOT_BUILT) st = 0;  // without presolve the race goes on the problem itself
    if (st) {
      status = st;
      goto end;
    }
    if (p->presolve && !presolve_reduced(p)) {
      status = entry_dual_simplex(env, p, sw);
      goto end;
    }
    if (p->presolve) presolve_ticks = tick_to_dettime(env_counter(env)->count - before);
  }
  for (int32_t k = 0; k < m; k++) param_set_dbl(children[k], kParamPresolveTicks.number, presolve_ticks);
  if (p->presolve && presolve_reduced(p)) {
    w = presolve_reduced(p);
    dualized = presolve_is_dualized(p) ? 1 : 0;
  }
  presolve_free_data(env, w);
  {
    // A column whose bounds cross has no race: the primal simplex reports it.
    const LpData *d = w->data;
    double tol = kParamEprhs.get(env);
    for (int32_t j = 0; j < d->ncols; j++)
      if (d->lb[j] > d->ub[j] + tol) {
        status = entry_primal_simplex(env, p, sw);
        goto end;
      }
  }

  tasks = static_cast<ConcurrentTask *>(mem_calloc(static_cast<uint64_t>(m), sizeof(ConcurrentTask)));
  handles = static_cast<ThreadPool **>(mem_calloc(2 * static_cast<uint64_t>(m), sizeof(ThreadPool *)));
  if (!tasks || !handles) {
    status = ZRVERR_NO_MEMORY;
    goto end;
  }
  if (thr_monitor_init(&race.monitor)) {
    status = ZRVERR_THREAD_CREATE;
    goto end;
  }
  monitor_made = true;
  race.countdown = m;
  race.slots = handles + m;
  race.winner = -1;
  {
    bool spare = m >= 3 && m < t;
    ThreadPool *team = env->team ? thr_worker_team(static_cast<WorkerRecord *>(env->team)) : nullptr;
    for (int32_t k = 0; k < m; k++)
      tasks[k] = ConcurrentTask{team, children[k], w, nullptr, k, m, sw, dualized, has_start ? 1 : 0,
                                spare ? 1 : 0, 0, entry_solstat, &race};
    {
      // Spawning and joining charge nothing to the parent.
      CounterSwap quiet(env, tick_default_counter());
      team_lock(env);
      for (int32_t k = 0; k < m; k++) {
        int threads = k == spare_taker ? spare_threads + 1 : need[k];
        bool last = k == m - 1;
        int st = team_spawn(env, concurrent_method_task, children[k], &tasks[k], threads, 0, last ? 1 : 0,
                            last ? nullptr : &handles[k]);
        if (st) {
          tasks[k].status = st;
          monitor_lower(&race, m - k);
          for (int32_t j = k + 1; j < m; j++) tasks[j].status = st;
          break;
        }
      }
      team_unlock(env);
      for (int32_t k = 0; k < m; k++)
        if (handles[k]) team_join(env, handles[k]);
    }
    int32_t solstat = tasks[0].solstat;
    status = tasks[0].status;
    for (int32_t k = 1; k < m; k++) concurrent_merge_status(&status, &solstat, tasks[k].status, tasks[k].solstat);
    if (!status) {
      int st = limit_check_termination(env);
      if (st >= 1000 || st <= -1000) status = st < 0 ? -st : st;
    }
    if (!status) {
      p->solstat = solstat;
      // A problem never solved has no solution record to flag.
      if (p->solution) p->solution->primal_feasible = p->solution->dual_feasible = 0;
    }
    if (!status && race.installed) {
      status = finish_on_problem(env, &run, p, &race, dualized);
      if (status < 0) status = -status;
    }
    if (!status && display != 0 && race.installed && race.winner_solstat >= 1 && race.winner_solstat <= 5) {
      const char *name = race.winner_method == 1 ? "\nPrimal simplex"
                         : race.winner_method == 2 ? "\nDual simplex"
                         : race.winner_method == 4 ? "\nBarrier"
                                                   : nullptr;
      for (int32_t k = 0; k < m; k++) {
        Channel *results = k == 0 ? env->chan_results : children[k]->chan_results;
        if (name) msg_printf(results, "%s", name);
        msg_printf(results, " solved model.\n\n");
      }
    }
  }
end:
  if (p->presolve && !presolve_run_active(p) && !lp_presolve_should_run(p)) presolve_free(env, p);
  mem_free(&tasks);
  mem_free(&handles);
  if (status) status = presolve_status_from_error(env, p, status, env_counter(env));
  if (monitor_made) thr_monitor_destroy(&race.monitor);
  return status;
}

// ---------------------------------------------------------------------------
// The entry.

namespace {

const char *local_time_text(char *buf, size_t size) {
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  strftime(buf, size, "%a %b %d %H:%M:%S %Y", &tm_now);
  return buf;
}

// Clone logs of children 1 .. M-1 in the working directory.
void open_clone_logs(Environment *env, Environment **children, int32_t m, Problem *lp) {
  FILE *parent_log = nullptr;
  msg_get_log_file(env, &parent_log);
  int32_t mode = kParamClonelog.get(env);
  if (!(mode == 1 || (mode == 0 && parent_log))) return;
  std::string dir = kParamWorkdir.get(env);
  char when[64];
  local_time_text(when, sizeof when);
  for (int32_t i = 1; i < m; i++) {
    std::string path = dir + "/clone" + std::to_string(i) + ".log";
    FILE *f = std::fopen(path.c_str(), "a");
    if (!f) continue;
    if (msg_set_log_file(children[i], f)) {
      std::fclose(f);
      continue;
    }
    msg_printf(children[i]->chan_log, "\nLog for '%s' Clone_%d (V%s) %s\n",
               lp->data->name ? lp->data->name : "", i, env->version_text ? env->version_text : "", when);
  }
}

// Child 0 prints into the caller's output: it takes the caller's channels
// for the run, its own set aside.
struct BorrowedChannels {
  Environment *child = nullptr;
  Channel *own[4] = {};
  void borrow(Environment *c, Environment *parent) {
    child = c;
    Channel **slots[4] = {&c->chan_error, &c->chan_warning, &c->chan_results, &c->chan_log};
    Channel *theirs[4] = {parent->chan_error, parent->chan_warning, parent->chan_results, parent->chan_log};
    for (int i = 0; i < 4; i++) {
      own[i] = *slots[i];
      *slots[i] = theirs[i];
    }
  }
  void give_back() {
    if (!child) return;
    Channel **slots[4] = {&child->chan_error, &child->chan_warning, &child->chan_results, &child->chan_log};
    for (int i = 0; i < 4; i++) *slots[i] = own[i];
    child = nullptr;
  }
};

int race_on_children(Environment *env, Problem *lp, Stopwatch *sw, int use_barrier, int32_t t, int32_t m,
                     int32_t simplex) {
  int32_t display = kParamSimdisplay.get(env);
  bool barrier = use_barrier != 0;
  if (kParamBarcrossalg.get(env) == -1) {
    barrier = false;
    if (display != 0)
      msg_printf(env->chan_warning,
                 "Warning: concurrent optimization will not use barrier because\ncrossover was disabled.\n");
  }
  if (!barrier && m > 2) m = 2;
  int status = mip_clone_envs(env, m);
  if (status) return status;
  Environment **children = env->clones;
  BorrowedChannels borrowed;
  for (int32_t k = 0; !status && k < m; k++)
    if (!env_valid(children[k])) status = ZRVERR_NO_ENVIRONMENT;
  if (!status) {
    // Each method runs with the caller's random seed, as it would alone: the
    // clones are made for parallel workers, which take seeds of their own,
    // and a crossover's perturbation drawn from another seed took a longer
    // path in the race than alone.
    int32_t seed = kParamRandomseed.get(env);
    for (int32_t k = 0; k < m; k++) param_set_int(children[k], ZRV_PARAM_RANDOMSEED, seed);
    for (int32_t k = 1; k < m; k++) {
      env_set_lp_callback(children[k], nullptr, nullptr);
      env_set_prof_callback(children[k], nullptr, nullptr);
      env_set_tuning_callback(children[k], nullptr, nullptr);
    }
    param_set_int(children[0], ZRV_PARAM_SCRIND, kParamScrind.get(env));
    borrowed.borrow(children[0], env);
    open_clone_logs(env, children, m, lp);
    static const int32_t with_barrier[3][4] = {{0, 4}, {2, 4, 1}, {2, 4, 1, 5}};
    for (int32_t k = 0; k < m; k++) {
      int32_t method = barrier ? with_barrier[m - 2][k] : (k == 0 ? 2 : 1);
      if (method == 0) method = simplex;
      param_set_int(children[k], ZRV_PARAM_LPMETHOD, method);
      if (method == 4) {
        store_int(children[k], kParamBarTeamThreads.number, t - m + 1 > 1 ? t - m + 1 : 1);
        int32_t symmetry = kParamSymmetry.get(env);
        if (symmetry != 0 && kParamPreind.get(env) != 0 && kParamReduce.get(env) == 3)
          store_int(children[k], ZRV_PARAM_SYMMETRY, symmetry + 100);
      }
    }
    if (display != 0)
      msg_printf(env->chan_results, "Parallel mode: %s, using up to %d threads for concurrent optimization.\n",
                 team_is_deterministic(env) ? "deterministic" : "opportunistic", t);
    status = concurrent_run_methods(env, children, lp, sw, m, t);
  }
  borrowed.give_back();
  // Freeing the children charges no work.
  CounterSwap quiet(env, tick_default_counter());
  mip_free_clone_envs(env);
  return status;
}

int concurrent_in_team(Environment *env, Problem *lp, Stopwatch *sw, int use_barrier) {
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  int status = limit_push(env);
  // Inside a method that has lost a race there is nothing to start.
  if (!status && team_is_signalled(env)) status = ZRVERR_MT_SIGNALLED;
  if (!status) {
    ParamRunScope run(env);
    int32_t m = 0;
    int32_t t = concurrent_method_count(env, lp, &m);
    Problem *p = lp;
    int32_t simplex = 2;
    if (!lp_resolve_fixed_for_solve(lp, &p))
      status = ZRVERR_NO_PROBLEM;
    else if (!(status = lp_flush_pending(env, p)))
      simplex = entry_choose_simplex(env, p);
    if (!status) {
      if (m <= 1) {
        if (lp_is_qp(p)) {
          status = entry_barrier_crossover(env, lp, sw, 1);
        } else {
          run.set_int(ZRV_PARAM_LPMETHOD, simplex);
          status = entry_lp_optimize(env, lp, sw);
        }
      } else {
        status = race_on_children(env, p, sw, use_barrier, t, m, simplex);
      }
    }
  }
  if (status) status = err_report_env(env, status);
  limit_pop(env);
  return status;
}

}  // namespace

int concurrent_optimize(Environment *env, Problem *lp, Stopwatch *sw, int use_barrier) {
  if (lp_is_valid(lp) && lp_solve_holds_unread_parts(lp)) return ZRVERR_UNSUPPORTED;
  if (env && env_not_in_team_run(env))
    return entry_enter_team_with_arg(env, lp, sw, use_barrier, concurrent_in_team, ENTRY_THREADS_GENERAL);
  return concurrent_in_team(env, lp, sw, use_barrier);
}
