// The cutoff rules and the changes of an incumbent state: record set,
// history push and insert, the steps after a change of the shared record,
// the update variants, the thread merge and the cutoff changes, and the
// listeners of their events. Every change holds the state's write lock from
// its comparison to the end of the change, so that the objective, the
// cutoffs and the history change together; the listeners act on its event
// after the lock is released.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_acceptance.h"
#include "mip/run/solve_record.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

// The largest value of the lattice of attainable objective values strictly
// below c, plus a small tolerance; c when that is larger.
double step_round(const IncumbentState *s, double c) {
  const double step = s->objective_step;
  const double base = s->step_offset + s->objective_constant;
  const double t = std::ceil((c - base) / step - 1e-13);
  const double w = std::max(1e-6, std::min(1.0, step) * s->int_tolerance) + base + step * (t - 1);
  return std::min(c, w);
}

void swap_atomic(std::atomic<double> &a, std::atomic<double> &b) {
  const double t = incumbent_load(a);
  incumbent_store(a, incumbent_load(b));
  incumbent_store(b, t);
}

void copy_statuses(int32_t **to, int32_t *to_count, int32_t count, const int32_t *from, bool *failed) {
  if (*to_count != count || !*to) {
    mem_free(to);
    *to_count = 0;
    *to = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(count)));
    if (!*to) {
      *failed = true;
      return;
    }
  }
  std::memcpy(*to, from, sizeof(int32_t) * static_cast<size_t>(count));
  *to_count = count;
}

// The snapshot a record takes over: a copy of the caller's (none when it
// cannot be made or no owner copies snapshots).
NormSnapshot *snapshot_copy(const NormSnapshot *norms) {
  NormSnapshot *copy = nullptr;
  if (norms && incumbent_hooks.snapshot_copy && incumbent_hooks.snapshot_copy(norms, &copy) != 0) copy = nullptr;
  return copy;
}

// The hidden switch that keeps incumbent changes from pruning the tree.
bool lp_cutoff_only(Environment *env) { return env && kParamKeepCutoffNodes.get(env) != 0; }

bool per_thread(const IncumbentState *s) { return s->thread_count > 1 && s->thread_records; }

// The subscriptions, in the order they act (by stage, then by subscription).
// Filled when the library loads; a test may add and remove its own.
struct Subscription {
  uint32_t kinds;
  int32_t stage;
  IncumbentListener fn;
};
constexpr int32_t kMaxListeners = 16;
Subscription g_listeners[kMaxListeners];
int32_t g_listener_count = 0;

// An event of a lowered cutoff, filled under the write lock.
void cutoff_event(Environment *env, IncumbentState *s, IncumbentEvent *event) {
  *event = {INCUMBENT_EVENT_CUTOFF_LOWERED, s, s->solve_record, incumbent_load(s->shared_record->objective),
            incumbent_reduction_cutoff_unlocked(s), incumbent_load(s->shared_record->stored_cutoff), s->fixing_problem,
            s->no_symmetry, s->prune_with_incumbent && !lp_cutoff_only(env) ? 1 : 0};
}

// Installs a value without a vector (the held one goes stale) in the record
// of the thread; the common part of the value-only updates. Called under the
// write lock; true when installed (a change of the shared record fills the
// event).
bool install_value(Environment *env, IncumbentState *s, int32_t thread, int32_t pass, int64_t node_count,
                   int64_t node_number, double v, int64_t progress, int32_t tag, bool push, IncumbentEvent *event) {
  if (!(v < incumbent_load(s->shared_record->objective))) return false;
  const double c = incumbent_cutoff_from_value(env, s, INCUMBENT_CUTOFF_INCUMBENT, v);
  IncumbentRecord *r = incumbent_target_record(s, thread);
  const bool shared = r == s->shared_record;
  if (!shared && !(v < incumbent_load(r->objective))) return false;
  if (push && shared) incumbent_history_push(r);
  incumbent_record_set(s, r, pass, node_count, node_number, progress, v, c, tag, nullptr, 1, 0, nullptr, 0, nullptr,
                       nullptr);
  if (shared) incumbent_after_change(env, s, event);
  return true;
}

}  // namespace

int incumbent_listen(uint32_t kinds, int32_t stage, IncumbentListener fn) {
  if (!fn || g_listener_count >= kMaxListeners) return ZRVERR_BAD_ARGUMENT;
  int32_t at = g_listener_count;
  while (at > 0 && g_listeners[at - 1].stage > stage) {
    g_listeners[at] = g_listeners[at - 1];
    --at;
  }
  g_listeners[at] = {kinds, stage, fn};
  ++g_listener_count;
  return 0;
}

void incumbent_unlisten(IncumbentListener fn) {
  int32_t kept = 0;
  for (int32_t i = 0; i < g_listener_count; ++i)
    if (g_listeners[i].fn != fn) g_listeners[kept++] = g_listeners[i];
  g_listener_count = kept;
}

void incumbent_publish(Environment *env, const IncumbentEvent *event) {
  if (!event || event->kind == INCUMBENT_EVENT_NONE) return;
  const uint32_t bit = incumbent_event_bit(event->kind);
  for (int32_t i = 0; i < g_listener_count; ++i)
    if (g_listeners[i].kinds & bit) g_listeners[i].fn(env, event);
}

void incumbent_snapshot_release(NormSnapshot **norms) {
  if (*norms && incumbent_hooks.snapshot_free) incumbent_hooks.snapshot_free(norms);
  *norms = nullptr;
}

double incumbent_cutoff_from_value(Environment *, const IncumbentState *s, int form, double v) {
  if (v >= INCUMBENT_NONE) return v;
  if (form == INCUMBENT_CUTOFF_USER) {
    const double c = (v + 1e-10) + std::fabs(v * 1e-10);
    return s->lp_tolerance == 0 && s->objective_step > 1e-10 ? step_round(s, c) : c;
  }
  double c;
  if (std::fabs(s->objdif) > 1e-10)
    c = v - s->objdif;
  else if (s->relobjdif > 1e-10)
    c = v - s->relobjdif * std::fabs(v);
  else
    c = v - std::fabs(1e-10 * v);
  // Inexact node LPs: their objective may be off by the tolerance; a NaN
  // tolerance counts as inexact.
  if (s->lp_tolerance != 0 || std::isnan(s->lp_tolerance)) return c + 2 * s->lp_tolerance * (std::fabs(c) + 1);
  return s->objective_step > 1e-10 ? step_round(s, c) : c;
}

IncumbentRecord *incumbent_target_record(IncumbentState *s, int32_t thread) {
  if (per_thread(s) && thread >= 0 && thread < s->thread_count) return &s->thread_records[thread];
  return s->shared_record;
}

void incumbent_record_set(const IncumbentState *s, IncumbentRecord *r, int32_t pass, int64_t node_count,
                          int64_t node_number, int64_t progress_count, double objective, double cutoff, int32_t tag,
                          const double *x, int32_t stale, int32_t col_count, const int32_t *col_status,
                          int32_t row_count, const int32_t *row_status, NormSnapshot *norms) {
  incumbent_store(r->objective, objective);
  incumbent_store(r->stored_cutoff, std::min(incumbent_load(r->user_cutoff), cutoff));
  __atomic_store_n(&r->tag, tag, __ATOMIC_RELAXED);
  r->pass = pass;
  r->node_count.store(node_count, std::memory_order_relaxed);
  r->node_number = node_number;
  r->progress_count = progress_count;
  if (x) {
    if (x != r->x) std::memcpy(r->x, x, sizeof(double) * static_cast<size_t>(s->column_count));
    __atomic_store_n(&r->has_x, 1, __ATOMIC_RELAXED);  // read without the lock (incumbent_has_x)
    __atomic_store_n(&r->x_stale, stale, __ATOMIC_RELAXED);
  } else {
    __atomic_store_n(&r->x_stale, r->has_x ? 1 : stale, __ATOMIC_RELAXED);
  }
  bool failed = false;
  if (col_count > 0 && row_count > 0 && col_status && row_status) {
    copy_statuses(&r->col_status, &r->col_status_count, col_count, col_status, &failed);
    if (!failed) copy_statuses(&r->row_status, &r->row_status_count, row_count, row_status, &failed);
  } else {
    failed = true;
  }
  if (failed) {
    mem_free(&r->col_status);
    mem_free(&r->row_status);
    r->col_status_count = r->row_status_count = 0;
  }
  incumbent_snapshot_release(&r->norms);
  r->norms = norms;
}

// Exchanges two fields that workers read without the state's lock.
static void swap_relaxed(int32_t *a, int32_t *b) {
  const int32_t va = *a;
  __atomic_store_n(a, *b, __ATOMIC_RELAXED);
  __atomic_store_n(b, va, __ATOMIC_RELAXED);
}

void incumbent_history_push(IncumbentRecord *r) {
  const int32_t cap = r->history_capacity;
  if (!r->x || !r->has_x || r->x_stale || cap == 0) return;
  double *spare = r->history[cap - 1].x;
  std::memmove(r->history + 1, r->history, sizeof(IncumbentHistoryEntry) * static_cast<size_t>(cap - 1));
  r->history[0] = {r->x, incumbent_load(r->objective), 0};
  r->x = spare;
  __atomic_store_n(&r->has_x, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&r->history_count, std::min(r->history_count + 1, cap), __ATOMIC_RELAXED);
  r->history_pushes++;
}

void incumbent_record_swap_solution(IncumbentRecord *a, IncumbentRecord *b) {
  std::swap(a->pass, b->pass);
  const int64_t nc = a->node_count.load(std::memory_order_relaxed);
  a->node_count.store(b->node_count.load(std::memory_order_relaxed), std::memory_order_relaxed);
  b->node_count.store(nc, std::memory_order_relaxed);
  std::swap(a->node_number, b->node_number);
  std::swap(a->progress_count, b->progress_count);
  {
    const int32_t ha = a->has_x;
    __atomic_store_n(&a->has_x, b->has_x, __ATOMIC_RELAXED);
    __atomic_store_n(&b->has_x, ha, __ATOMIC_RELAXED);
  }
  // Flags and tag are read by other workers without the lock.
  swap_relaxed(&a->x_stale, &b->x_stale);
  swap_relaxed(&a->tag, &b->tag);
  swap_atomic(a->objective, b->objective);
  swap_atomic(a->stored_cutoff, b->stored_cutoff);
  swap_atomic(a->user_cutoff, b->user_cutoff);
  std::swap(a->x, b->x);
  std::swap(a->col_status_count, b->col_status_count);
  std::swap(a->col_status, b->col_status);
  std::swap(a->row_status_count, b->row_status_count);
  std::swap(a->row_status, b->row_status);
  std::swap(a->norms, b->norms);
}

void incumbent_after_change(Environment *env, IncumbentState *s, IncumbentEvent *event) {
  // The limit checks of other workers read the count without the lock.
  __atomic_store_n(&s->update_count, s->update_count + 1, __ATOMIC_RELAXED);
  MipSolveRecord *solve = s->solve_record;
  const double objective = incumbent_load(s->shared_record->objective);
  if (solve) incumbent_note_in_solve_record(solve, objective);
  // Without a solve record there is no search to follow the change.
  *event = {INCUMBENT_EVENT_NEW_INCUMBENT, s, solve, objective, incumbent_reduction_cutoff_unlocked(s),
            incumbent_load(s->shared_record->stored_cutoff), solve ? s->fixing_problem : nullptr, s->no_symmetry,
            solve && s->prune_with_incumbent && !lp_cutoff_only(env) ? 1 : 0};
}

int incumbent_update(IncumbentState *s, Environment *env, Problem *lp, SolutionPool *pool, int32_t thread,
                     int32_t pass, double objective, int64_t node_count, int64_t node_number,
                     int64_t progress_count, int32_t tag, const double *x, int32_t stale, int32_t col_count,
                     const int32_t *col_status, int32_t row_count, const int32_t *row_status,
                     const NormSnapshot *norms, int32_t force, int32_t *accepted) {
  if (accepted) *accepted = 0;
  // Whoever offers the point (a heuristic, a MIP start, a callback, a
  // carried solution), one that breaks a row of the search's lazy
  // constraints is neither taken nor pooled.
  // A point that breaks a cone of the search is taken repaired (the
  // continuous part from a barrier solve with its integers), without the
  // basis of the point it replaces.
  std::vector<double> repaired;
  if (x && s->solve_record && accept_hooks.extra_check) {
    double checked = objective;
    int32_t present = 0, more = 0, ok = 1, extra = 0, replaced = 0;
    if (int st = accept_hooks.extra_check(env, s->solve_record, nullptr, x, &checked, &present, &more, &ok, &extra,
                                          nullptr, &replaced))
      return st;
    // The repair is asked for once the point is known to break something.
    if (present && !ok) {
      try {
        repaired.resize(static_cast<size_t>(s->column_count));
      } catch (const std::bad_alloc &) {
        return ZRVERR_NO_MEMORY;
      }
      checked = objective;
      ok = 1;
      if (int st = accept_hooks.extra_check(env, s->solve_record, nullptr, x, &checked, &present, &more, &ok, &extra,
                                            repaired.data(), &replaced))
        return st;
    }
    if (present && !ok) return 0;
    if (replaced) {
      x = repaired.data();
      objective = checked;
      col_count = row_count = 0;
      col_status = row_status = nullptr;
      norms = nullptr;
    }
  }
  const double v = objective;
  if (!force && lp && v > incumbent_get_user_cutoff(s)) return 0;
  int32_t taken = 0;
  IncumbentEvent event{};
  lock_rw_write(env, s->lock);
  if (v < incumbent_load(s->shared_record->objective)) {
    const double c = v >= INCUMBENT_NONE ? v : incumbent_cutoff_from_value(env, s, INCUMBENT_CUTOFF_INCUMBENT, v);
    IncumbentRecord *r = incumbent_target_record(s, thread);
    const bool shared = r == s->shared_record;
    if (shared || v < incumbent_load(r->objective)) {
      NormSnapshot *copy = snapshot_copy(norms);
      if (shared) incumbent_history_push(r);
      incumbent_record_set(s, r, pass, node_count, node_number, progress_count, v, c, tag, x, stale, col_count,
                           col_status, row_count, row_status, copy);
      if (shared) incumbent_after_change(env, s, &event);
      taken = 1;
      if (x) tick_add(env_counter(env), 2 * static_cast<uint64_t>(s->column_count) + 1);
    }
  }
  lock_rw_unlock(s->lock);
  incumbent_publish(env, &event);
  int status = 0;
  if (pool && stale == 0 && x)
    status = incumbent_hooks.pool_add ? incumbent_hooks.pool_add(env, lp, pool, x, v) : -2;
  if (accepted) *accepted = taken;
  return status;
}

int incumbent_update_simple(IncumbentState *s, Environment *env, int32_t thread, int32_t pass, int64_t node_count,
                            int64_t node_number, double objective, int64_t progress_count, int32_t tag,
                            int32_t *accepted) {
  IncumbentEvent event{};
  lock_rw_write(env, s->lock);
  const bool taken =
      install_value(env, s, thread, pass, node_count, node_number, objective, progress_count, tag, false, &event);
  lock_rw_unlock(s->lock);
  incumbent_publish(env, &event);
  if (accepted) *accepted = taken ? 1 : 0;
  return 0;
}

void incumbent_offer_value(Environment *env, IncumbentState *s, int32_t thread, double v) {
  const double user = incumbent_get_user_cutoff(s);
  if (v >= user || !(v < std::min(incumbent_get_stored_cutoff(s), user))) return;
  IncumbentEvent event{};
  lock_rw_write(env, s->lock);
  install_value(env, s, thread, 0, 0, 0, v, 0, 0, true, &event);
  lock_rw_unlock(s->lock);
  incumbent_publish(env, &event);
}

int incumbent_merge_thread(IncumbentState *s, Environment *env, int32_t t) {
  if (!per_thread(s) || t < 0 || t >= s->thread_count) return 0;
  IncumbentRecord *shared = s->shared_record;
  IncumbentRecord *own = &s->thread_records[t];
  // Only thread t writes its record, so an unlocked look may skip the lock;
  // the comparison that counts is made under it.
  if (!(incumbent_load(shared->objective) > incumbent_load(own->objective))) return 0;
  IncumbentEvent event{};
  lock_rw_write(env, s->lock);
  int published = 0;
  if (incumbent_load(shared->objective) > incumbent_load(own->objective)) {
    incumbent_history_push(shared);
    incumbent_record_swap_solution(shared, own);
    incumbent_after_change(env, s, &event);
    published = 1;
  }
  lock_rw_unlock(s->lock);
  incumbent_publish(env, &event);
  return published;
}

void incumbent_history_insert(IncumbentState *s, const double *x, int32_t thread, TickCounter *ticks, double v) {
  if (!x) return;
  lock_rw_write(nullptr, s->lock);
  IncumbentRecord *r = incumbent_target_record(s, thread);
  const int32_t cap = r->history_capacity;
  int32_t p = 0;
  while (p < r->history_count && !(r->history[p].objective > v)) p++;
  if (p < cap) {
    double *spare = r->history[cap - 1].x;
    std::memmove(r->history + p + 1, r->history + p, sizeof(IncumbentHistoryEntry) * static_cast<size_t>(cap - 1 - p));
    std::memcpy(spare, x, sizeof(double) * static_cast<size_t>(s->column_count));
    r->history[p] = {spare, v, 0};
    __atomic_store_n(&r->history_count, std::min(r->history_count + 1, cap), __ATOMIC_RELAXED);
    r->history_pushes++;
    tick_add(ticks ? ticks : tick_default_counter(), 2 * static_cast<uint64_t>(s->column_count) + 1);
  }
  lock_rw_unlock(s->lock);
}

void incumbent_refresh_cutoff(Environment *env, IncumbentState *s, double proven) {
  IncumbentEvent event{};
  lock_rw_write(env, s->lock);
  IncumbentRecord *r = s->shared_record;
  const double z = incumbent_load(r->objective);
  const double p = proven < z - 1e-10 ? incumbent_cutoff_from_value(env, s, INCUMBENT_CUTOFF_USER, proven)
                                      : INCUMBENT_NONE;
  const double a = z < INCUMBENT_NONE ? incumbent_cutoff_from_value(env, s, INCUMBENT_CUTOFF_INCUMBENT, z)
                                      : INCUMBENT_NONE;
  const double before = incumbent_load(r->stored_cutoff);
  incumbent_store(r->stored_cutoff, std::min({before, p, a, incumbent_load(r->user_cutoff)}));
  if (incumbent_load(r->stored_cutoff) < before) cutoff_event(env, s, &event);
  lock_rw_unlock(s->lock);
  incumbent_publish(env, &event);
}

void incumbent_apply_user_cutoff(Environment *env, IncumbentState *s, double u) {
  IncumbentEvent event{};
  lock_rw_write(env, s->lock);
  IncumbentRecord *r = s->shared_record;
  const double c = incumbent_cutoff_from_value(env, s, INCUMBENT_CUTOFF_USER, u);
  const double before = incumbent_load(r->stored_cutoff);
  incumbent_store(r->user_cutoff, std::min(incumbent_load(r->user_cutoff), c));
  incumbent_store(r->stored_cutoff, std::min(before, c));
  if (incumbent_load(r->stored_cutoff) < before) cutoff_event(env, s, &event);
  lock_rw_unlock(s->lock);
  incumbent_publish(env, &event);
}

void incumbent_set_objective_tag(Environment *env, IncumbentState *s, int32_t tag, double value) {
  lock_rw_write(env, s->lock);
  incumbent_store(s->shared_record->objective, value);
  __atomic_store_n(&s->shared_record->tag, tag, __ATOMIC_RELAXED);
  lock_rw_unlock(s->lock);
}

void incumbent_update_value(Environment *env, Problem *, MipSolveRecord *solve, int32_t thread, double objective) {
  IncumbentState *s = mipdata_solve_record_incumbent(solve);
  if (s) incumbent_offer_value(env, s, thread, objective);
}
