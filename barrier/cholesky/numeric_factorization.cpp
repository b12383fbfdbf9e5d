// The numeric factorization: left-looking and supernodal. Every panel in turn
// assembles its columns, pulls the updates of the earlier panels that reach
// into it (its pull list, in order) and is factorized as a dense block. A
// factorization runs on as many of the engine's threads as its work pays for
// (chol_factor_threads); with several the panels are handed out by the task
// list, either in list order with waiting on done flags (static schedule) or
// by claiming tasks and suspending them instead of waiting (dynamic
// schedule). Each task's work is measured on its thread's counter and folded
// into the caller's counter in task order, divided by the threads that ran.
// Since every panel receives its updates in pull-list order, the factor is
// the same whichever threads compute it.
#include <atomic>
#include <cmath>
#include <cstring>

#include "barrier/cholesky/cholesky_internal.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"

namespace {

constexpr int CHOL_SCANS_BEFORE_SLEEP = 2;

std::atomic_ref<int32_t> state_of(CholEngine *e, int32_t t) { return std::atomic_ref<int32_t>(e->task_state[t]); }
std::atomic_ref<int32_t> next_of(CholEngine *e) { return std::atomic_ref<int32_t>(*e->next_task); }

// Outcome of the panel step.
enum PanelOutcome { PANEL_DONE, PANEL_ABANDONED, PANEL_STOP };

// Zeroes the tail [n, rows) of the thread's dense scratch that the panel work
// may have touched: the column sources read it as zero.
void rezero_tail(CholEngine *e) {
  const CholeskyFactor *f = e->ctx->factor;
  if (f->rows <= e->n) return;
  int64_t end = f->rows < f->work_len ? f->rows : f->work_len;
  std::memset(e->dscratch + e->n, 0, sizeof(double) * (end - e->n));
}

// Termination check and position map of panel J (steps shared by every
// schedule). Returns PANEL_DONE to go on with the panel.
PanelOutcome panel_enter(CholEngine *e, int32_t J) {
  if (e->abort_code == 0) e->abort_code = limit_check_termination(e->env);
  if (e->abort_code != 0) {
    if (!e->done) return PANEL_STOP;
    chol_flag_store(e->done, J, -1);
    return PANEL_ABANDONED;
  }
  const int32_t *R = e->rows[J];
  for (int32_t k = 0, r = e->count[J]; k < r; k++) e->posmap[R[k]] = k;
  return PANEL_DONE;
}

double *panel_values(CholEngine *e, int32_t J) { return e->values + e->beg[J]; }

// Zeroes panel J and assembles its columns.
void panel_assemble(CholEngine *e, int32_t J, TickCounter *tc) {
  const int32_t w = chol_panel_width(e->map, J), r = e->count[J];
  double *S = panel_values(e, J);
  std::memset(S, 0, sizeof(double) * chol_panel_size(w, r));
  chol_panel_gather(e, e->ctx, J, w, r, e->rows[J], e->formed ? e->formed + J : nullptr, e->pivots + J, S,
                    e->dscratch, tc);
}

// Applies pull-list entry idx of panel J.
void panel_pull(CholEngine *e, int32_t J, int64_t idx, int choice, TickCounter *tc) {
  const int32_t s = e->pull_src[idx], p = e->pull_pos[idx];
  const int32_t ws = chol_panel_width(e->map, s), rs = e->count[s];
  const int32_t *Rs = e->rows[s];
  const int32_t lastJ = e->map[J];
  int32_t end = p + 1;
  while (end < rs && Rs[end] <= lastJ) end++;
  const int32_t w = chol_panel_width(e->map, J);
  chol_panel_update(e, choice, rs, ws, Rs, panel_values(e, s) + chol_row_offset(ws, p), w, panel_values(e, J),
                    e->pivots + s, p, end, e->posmap, e->iscratch, e->dscratch, e->kscratch, e->kernel_flags, tc);
}

// Factorizes panel J with the rule the context calls for, and flags it.
void panel_finish(CholEngine *e, int32_t J, int reg, TickCounter *tc) {
  const int32_t w = chol_panel_width(e->map, J), r = e->count[J];
  double *S = panel_values(e, J);
  double *inv = e->dscratch, *work = e->dscratch + CHOL_MAX_PANEL;
  if (reg)
    chol_panel_ldlt_reg(J, r, w, S, e->pivots + J, inv, work, e, tc);
  else
    chol_panel_ldlt(J, r, w, S, e->pivots + J, inv, work, e, tc);
  rezero_tail(e);
  tick_add(tc, 12);
  if (e->done) chol_flag_store(e->done, J, 1);
}

// The whole panel step (sequential loop and static schedule).
PanelOutcome panel_step(CholEngine *e, int32_t J, int reg, int choice, TickCounter *tc) {
  PanelOutcome o = panel_enter(e, J);
  if (o != PANEL_DONE) return o;
  panel_assemble(e, J, tc);
  for (int64_t idx = e->pull_beg[J], end = e->pull_beg[J + 1]; idx < end; idx++) {
    if (e->done && chol_flag_wait(e->done, e->pull_src[idx]) < 0) {
      chol_flag_store(e->done, J, -1);
      return PANEL_ABANDONED;
    }
    panel_pull(e, J, idx, choice, tc);
  }
  panel_finish(e, J, reg, tc);
  return PANEL_DONE;
}

// Records the work of a finished (or suspended) task; only the thread that
// holds the task writes its ticks, and the state store publishes them.
void task_charge(CholEngine *e, int32_t t, uint64_t work, int finished) {
  e->task_ticks[t] += work;
  state_of(e, t).store(finished ? 1 : -1, std::memory_order_release);
}

// Folds the finished tasks into the caller's counter when the mutex is free:
// a busy mutex means another thread folds, and every worker folds under the
// mutex once more when it leaves, so nothing is left out.
void try_fold(CholEngine *e, int dir) {
  if (pthread_mutex_trylock(e->mutex) != 0) return;
  chol_charge_finished_tasks(e, dir);
  pthread_mutex_unlock(e->mutex);
}

void factor_worker(WorkerRecord *, void *arg) {
  CholEngine *e = static_cast<CholEngine *>(arg);
  const int reg = chol_use_reg_rule(e), choice = chol_update_choice(e);
  TickCounter *own = e->own_ticks;
  int32_t last = -1;
  uint64_t start = 0;
  for (;;) {
    const int32_t t = chol_task_next(e, last, start, 1);
    if (t >= e->task_count) break;
    start = chol_tick_read(own);
    for (int32_t J = e->task_first[t]; J < e->task_end[t]; J = e->map[J] + 1) panel_step(e, J, reg, choice, own);
    tick_add(own, 1);
    last = t;
  }
  chol_task_done(e, 1);
}

// Runs (or continues) task t of the dynamic schedule. Returns 0 when the task
// finished, 1 when it was suspended after progress, 2 when it was suspended
// without progress since it was claimed.
int run_dynamic_task(CholEngine *e, int32_t t, int reg, int choice) {
  TickCounter *own = e->own_ticks;
  const uint64_t start = chol_tick_read(own);
  const int32_t first = e->task_first[t], end = e->task_end[t];
  const int32_t claimed_col = e->resume_col[first];
  const int64_t claimed_pos = claimed_col >= 0 ? e->resume_pos[claimed_col] : -1;
  for (int32_t J = claimed_col >= 0 ? claimed_col : first; J < end; J = e->map[J] + 1) {
    e->resume_col[first] = J;
    if (panel_enter(e, J) != PANEL_DONE) continue;
    if (J != claimed_col) {
      panel_assemble(e, J, own);
      e->resume_pos[J] = -1;
    }
    bool abandoned = false;
    const int64_t list_end = e->pull_beg[J + 1];
    for (int64_t idx = e->resume_pos[J] < 0 ? e->pull_beg[J] : e->resume_pos[J]; idx < list_end; idx++) {
      e->resume_pos[J] = idx;
      const int32_t flag = chol_flag_load(e->done, e->pull_src[idx]);
      if (flag == 0) {
        task_charge(e, t, chol_tick_read(own) - start, 0);
        return (J == claimed_col && idx == claimed_pos) ? 2 : 1;
      }
      if (flag < 0) {
        chol_flag_store(e->done, J, -1);
        abandoned = true;
        break;
      }
      panel_pull(e, J, idx, choice, own);
    }
    // Past the list: a later claim resumes after it.
    e->resume_pos[J] = list_end;
    if (!abandoned) panel_finish(e, J, reg, own);
  }
  tick_add(own, 1);
  task_charge(e, t, chol_tick_read(own) - start, 1);
  // The lowest unfinished task moves up under the mutex (one writer); the
  // scans read it without.
  pthread_mutex_lock(e->mutex);
  int32_t low = next_of(e).load(std::memory_order_relaxed);
  while (low < e->task_count && state_of(e, low).load(std::memory_order_acquire) == 1) low++;
  next_of(e).store(low, std::memory_order_release);
  chol_charge_finished_tasks(e, 1);
  pthread_mutex_unlock(e->mutex);
  chol_progress_raise(e->progress);
  return 0;
}

void factor_worker_dyn(WorkerRecord *, void *arg) {
  CholEngine *e = static_cast<CholEngine *>(arg);
  const int reg = chol_use_reg_rule(e), choice = chol_update_choice(e);
  const int32_t T = e->task_count;
  for (int idle = 0;;) {
    // Read before the scan: a change after it wakes the sleep below.
    const int32_t seen = chol_progress_read(e->progress);
    const int32_t lowest = next_of(e).load(std::memory_order_acquire);
    if (lowest >= T) break;
    bool ran = false;
    for (int32_t i = lowest; i < T; i++) {
      // A task that waits (-1) is claimed by turning it to running (0).
      int32_t waiting = -1;
      if (state_of(e, i).load(std::memory_order_relaxed) != -1 ||
          !state_of(e, i).compare_exchange_strong(waiting, 0, std::memory_order_acq_rel))
        continue;
      const int r = run_dynamic_task(e, i, reg, choice);
      if (r == 2) continue;  // no progress: look further down the list
      ran = true;
      break;
    }
    // A fruitless scan is costly: after a few, sleep until a task finishes
    // or a thread posts chunks of a large panel for others to take.
    if (ran) {
      idle = 0;
    } else if (chol_help_others(e)) {
      rezero_tail(e);
      idle = 0;
    } else if (++idle < CHOL_SCANS_BEFORE_SLEEP) {
      for (int k = 0; k < 64; k++) chol_cpu_pause();
    } else {
      chol_progress_wait(e->progress, seen);
    }
  }
  chol_task_done(e, 1);
}

// The sequential loop (one thread): charged directly to the caller.
void factor_sequential(CholEngine *e, TickCounter *ticks) {
  const int reg = chol_use_reg_rule(e), choice = chol_update_choice(e);
  for (int32_t J = 0; J < e->n; J = e->map[J] + 1)
    if (panel_step(e, J, reg, choice, ticks) == PANEL_STOP) break;
  tick_add(ticks, 1);
}

// Largest pivot over the smallest nonzero pivot magnitude (every nonzero
// pivot takes part in the minimum).
double diagonal_spread(const double *D, int32_t n) {
  double hi = 0.0, lo = 1e75;
  for (int32_t j = 0; j < n; j++) {
    if (D[j] > hi) hi = D[j];
    double a = std::fabs(D[j]);
    if (a != 0.0 && a < lo) lo = a;
  }
  return hi / lo;
}

}  // namespace

void chol_charge_finished_tasks(CholEngine *e, int dir) {
  int32_t &at = *e->fold_pos;
  const uint64_t div = static_cast<uint64_t>(e->tick_divisor > 0 ? e->tick_divisor : 1);
  if (dir > 0) {
    while (at < e->run_tasks && state_of(e, at).load(std::memory_order_acquire) == 1)
      chol_tick_add_units(e->caller_ticks, e->task_ticks[at++] / div);
  } else {
    while (at >= 0 && state_of(e, at).load(std::memory_order_acquire) == 1)
      chol_tick_add_units(e->caller_ticks, e->task_ticks[at--] / div);
  }
}

int32_t chol_task_next(CholEngine *e, int32_t last, uint64_t start, int dir) {
  if (last >= 0) {
    task_charge(e, last, chol_tick_read(e->own_ticks) - start, 1);
    try_fold(e, dir);
  }
  return next_of(e).fetch_add(dir, std::memory_order_relaxed);
}

void chol_task_done(CholEngine *e, int dir) {
  pthread_mutex_lock(e->mutex);
  chol_charge_finished_tasks(e, dir);
  pthread_mutex_unlock(e->mutex);
}

int chol_factor(CholEngine *m, TickCounter *ticks) {
  Environment *env = m->env;
  const int32_t n = m->n;
  const int display = kParamBardisplay.get(env);
  Stopwatch watch;
  timer_clear(&watch);
  if (display >= 2) timer_start(env, &watch);

  for (int32_t t = 0; t < m->threads; t++) {
    m[t].own_tiny_pivots = 0;
    m[t].own_neg_pivots = 0;
    m[t].own_min_pivot = 1e75;
  }
  if (m->done) std::memset(m->done, 0, sizeof(int32_t) * n);

  // Fewer threads where the work does not pay for them; the factor is the
  // same whichever threads compute it. The sequential loop and the
  // out-of-core path need no schedule.
  const int32_t run = chol_factor_threads(m);
  const bool scheduled = run > 1 && !m->ooc;
  const int32_t sched = kParamCholSchedule.get(env);
  const bool dynamic = scheduled && ((sched == 0 && m->task_count != 1) || sched == 2);

  // Scheduling block: n entries per array (never more tasks than columns).
  uint64_t bytes = 0;
  const uint64_t un = static_cast<uint64_t>(n);
  char *block = nullptr;
  if (scheduled) {
    int ok = dynamic ? mem_sizeof_arrays(&bytes, 4, sizeof(int32_t), un, sizeof(int64_t), un, sizeof(int32_t), un,
                                         sizeof(uint64_t), un)
                     : mem_sizeof_arrays(&bytes, 2, sizeof(uint64_t), un, sizeof(int32_t), un);
    block = ok ? static_cast<char *>(mem_alloc(bytes ? bytes : 1)) : nullptr;
    if (!block) return ZRVERR_NO_MEMORY;
  }
  auto round16 = [](uint64_t b) { return (b + 15) & ~uint64_t{15}; };
  int32_t *resume_col = nullptr, *state = nullptr;
  int64_t *resume_pos = nullptr;
  uint64_t *task_ticks = nullptr;
  if (!scheduled) {
    // No per-run arrays.
  } else if (dynamic) {
    char *at = block;
    resume_col = reinterpret_cast<int32_t *>(at);
    at += round16(sizeof(int32_t) * un);
    resume_pos = reinterpret_cast<int64_t *>(at);
    at += round16(sizeof(int64_t) * un);
    state = reinterpret_cast<int32_t *>(at);
    at += round16(sizeof(int32_t) * un);
    task_ticks = reinterpret_cast<uint64_t *>(at);
    for (int32_t j = 0; j < n; j++) {
      resume_col[j] = -1;
      resume_pos[j] = -1;
    }
  } else {
    task_ticks = reinterpret_cast<uint64_t *>(block);
    state = reinterpret_cast<int32_t *>(block + round16(sizeof(uint64_t) * un));
  }
  for (int32_t j = 0; scheduled && j < n; j++) {
    task_ticks[j] = 0;
    state[j] = -1;
  }

  // The help board of a dynamic run on several threads.
  CholHelpSlot *board = nullptr;
  if (dynamic) {
    board = static_cast<CholHelpSlot *>(mem_alloc_aligned(alignof(CholHelpSlot), sizeof(CholHelpSlot) * run));
    if (!board) {
      mem_free(&block);
      return ZRVERR_NO_MEMORY;
    }
    std::memset(static_cast<void *>(board), 0, sizeof(CholHelpSlot) * run);
  }
  for (int32_t t = 0; t < m->threads; t++) {
    m[t].help = t < run ? board : nullptr;
    m[t].help_slots = t < run && board ? run : 0;
  }
  int32_t next = 0, fold = 0, progress = 0;
  const uint64_t now = chol_tick_read(ticks);
  for (int32_t t = 0; t < run; t++) {
    CholEngine *r = &m[t];
    r->next_task = &next;
    r->run_tasks = m->task_count;
    r->resume_col = resume_col;
    r->resume_pos = resume_pos;
    r->task_state = state;
    __atomic_store_n(&r->own_ticks->count, now, __ATOMIC_RELAXED);
    r->caller_ticks = ticks;
    r->tick_divisor = run;
    r->task_ticks = task_ticks;
    r->fold_pos = &fold;
    r->progress = &progress;
    m->tasks[t].fn = dynamic ? factor_worker_dyn : factor_worker;
  }

  int st = 0;
  if (m->ooc) {
    st = barrier_ooc_factor(m, ticks);
  } else if (run == 1) {
    factor_sequential(m, ticks);
  } else {
    st = team_run_tasks(env, run, m->tasks);
    if (!st) chol_charge_finished_tasks(m, 1);
  }
  mem_free(&block);
  if (board) {
    mem_free(&board);
    for (int32_t t = 0; t < run; t++) m[t].help = nullptr;
  }
  // The pivot counts and the smallest pivot of every thread: sums and a
  // minimum, the same whichever thread met which pivot.
  int32_t tiny = 0, neg = 0;
  double low = 1e75;
  for (int32_t t = 0; t < m->threads; t++) {
    tiny += m[t].own_tiny_pivots;
    neg += m[t].own_neg_pivots;
    if (m[t].own_min_pivot < low) low = m[t].own_min_pivot;
  }
  *m->tiny_pivots = tiny;
  *m->neg_pivots = neg;
  *m->min_pivot = low;
  if (st) return st;
  for (int32_t t = 0; t < run; t++)
    if (m[t].abort_code) return m[t].abort_code;

  *m->pivot_ratio = diagonal_spread(m->pivots, n);
  tick_add(ticks, un + 1);

  if (display >= 2 && env) {
    double t1 = timer_elapsed_seconds(env, &watch);
    if (t1 < 0.01) t1 = 0.01;
    const double t2 = timer_elapsed_seconds(env, &m->iter_watch);
    const double k = timer_elapsed_ticks(env, &m->iter_watch);
    msg_printf(env->chan_results, "       %.2fs (%.2f ticks) for iteration (%.2fs, %.0f Mflops for lin. solve)\n", t2,
               k, t1, (m->factor_flops + m->form_flops) / t1 / 1000000.0);
    timer_start(env, &m->iter_watch);
  }
  return 0;
}
