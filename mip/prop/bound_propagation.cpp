// The bound-propagation engine: set-up of the queues, the initial items, the
// rounds over the item queue with the objective cutoff at their end, and the
// objective bound of the final box.
#include "mip/prop/bound_propagation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/prop/bound_change_queueing.h"
#include "mip/prop/conflict_pool.h"
#include "mip/prop/conflict_propagation.h"
#include "mip/prop/conflict_store.h"
#include "mip/prop/propagator_table.h"
#include "mip/prop/propagation_queue.h"
#include "mip/prop/row_side_propagation.h"
#include "mip/run/propagation_view.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/data/row_activity.h"
#include "mip/run/solve_record.h"
#include "runtime/limits.h"
#include "runtime/params.h"

namespace {

constexpr double kNoValue = 1e75;
constexpr double kInfinite = 1e20;
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
// Items between two termination checks.
constexpr int64_t kCheckEvery = 10000;
// A set member is nonzero for sure beyond this magnitude.
constexpr double kSosNonzero = 1e-5;
constexpr double kTiny = 1e-10;
// Reason index of a bound change made by a stored clause.
constexpr int32_t kClauseReason = -2;

struct Engine {
  Environment *env;
  const PropRunView *run;
  PropWork *w;
  const PropCallArgs *a;
  TickCounter *ticks;
  PropQueue items;
  // The clause phase: the thread's store and its pool (both null when the
  // phase does not run), and the column queue of the changes it makes.
  ConflictStore *store = nullptr;
  ConflictPool *pool = nullptr;
  PropQueue cols{};
  int64_t work = 0;
  int64_t limit = kNoLimit;
  int64_t tightened = 0;
  uint64_t start_count = 0;
};

void push(PropQueue *q, int32_t item) {
  if (q->marks[item] == 0) prop_queue_push(q, item);
}

bool budget_spent(const Engine &E) {
  if (E.a->tick_budget <= 0) return false;
  const uint64_t spent = E.ticks->count - E.start_count;
  return spent > 20ull * static_cast<uint64_t>(E.a->tick_budget);
}

void mark(int32_t *marks, int32_t j) {
  if (marks) marks[j] = 1;
}

// Lower bound of column j becomes v (a raise); counted, marked and queued.
void raise_lower(Engine &E, int32_t j, double v) {
  E.w->lower[j] = v;
  prop_note_change(E.w, j, 'L', v);
  ++E.tightened;
  mark(E.a->lower_changed, j);
  prop_column_changed(j, 'L', E.w, E.store, &E.items, E.ticks);
}

void lower_upper(Engine &E, int32_t j, double v) {
  E.w->upper[j] = v;
  prop_note_change(E.w, j, 'U', v);
  ++E.tightened;
  mark(E.a->upper_changed, j);
  prop_column_changed(j, 'U', E.w, E.store, &E.items, E.ticks);
}

// Objective cutoff as the row sum c*x <= cutoff - offset. Nothing without a
// cutoff, without the sparse objective, or for a quadratic objective (its
// propagation is not built). 1 when the box cannot reach below the cutoff.
int cutoff_row(Engine &E) {
  const PropWork *w = E.w;
  const double cutoff = E.run->cutoff;
  if (!(cutoff < kNoValue) || w->qobj_count > 0 || !w->obj_cols || w->obj_nnz <= 0) return 0;
  if (!(std::fabs(w->obj_offset) < kInfinite)) return 0;
  // The objective's range comes with the row ranges; without them it is
  // unknown and taken as unbounded.
  const double range = w->row_ranges ? w->obj_range : PROP_RANGE_INFINITE;
  E.w->reason_index = -1;
  return prop_linear_row(-1, 0, w->obj_nnz, w->obj_cols, w->obj_values, 'L', range, cutoff - w->obj_offset,
                         E.run->tol, E.a->lower_changed, E.a->upper_changed, E.w, E.store, &E.items, &E.work,
                         &E.tightened, E.ticks);
}

// One special ordered set: at most one nonzero member (type 1), or two
// adjacent ones (type 2); every member outside the allowed positions is
// fixed at 0.
int sos_item(Engine &E, int32_t s) {
  PropWork *w = E.w;
  const int64_t b = w->sos_begin[s], e = w->sos_begin[s + 1];
  E.work += e - b;
  tick_add(E.ticks, static_cast<uint64_t>(e - b + 1));
  int64_t first = -1, last = -1;
  for (int64_t k = b; k < e; ++k) {
    const int32_t j = w->sos_cols[k];
    if (w->lower[j] > kSosNonzero || w->upper[j] < -kSosNonzero) {
      if (first < 0) first = k;
      last = k;
    }
  }
  if (first < 0) return 0;
  const bool type1 = w->sos_types[s] == '1';
  if (type1 ? first != last : last > first + 1) return 1;
  int64_t keep_from = first, keep_to = last;
  if (!type1 && first == last) {
    keep_from = first - 1;
    keep_to = first + 1;
  }
  for (int64_t k = b; k < e; ++k) {
    if (k >= keep_from && k <= keep_to) continue;
    const int32_t j = w->sos_cols[k];
    if (w->lower[j] < -kTiny) raise_lower(E, j, 0.0);
    if (w->upper[j] > kTiny) lower_upper(E, j, 0.0);
  }
  return 0;
}

bool active_at_one(const PropWork *w, int32_t k) { return w->ind_active[k] >= 0; }

// Indicator k's binary sits at its active value: its column obeys the bound.
int indicator_enforce(Engine &E, int32_t k) {
  PropWork *w = E.w;
  E.work += 2;
  tick_add(E.ticks, 2);
  const double tol = E.run->tol, rhs = w->ind_rhs[k];
  const int32_t x = w->ind_col[k];
  const char sense = w->ind_sense[k];
  if (sense == 'L' || sense == 'E') {
    if (rhs < w->upper[x] - tol) {
      w->upper[x] = rhs;
      prop_note_change(w, x, 'U', rhs);
      ++E.tightened;
      if (w->lower[x] > rhs + tol) return 1;
      mark(E.a->upper_changed, x);
      prop_column_changed(x, 'U', w, E.store, &E.items, E.ticks);
    }
    if (sense == 'L' && w->upper[x] + tol < w->lower[x]) return 1;
  }
  if (sense == 'G' || sense == 'E') {
    if (rhs > w->lower[x] + tol) {
      w->lower[x] = rhs;
      prop_note_change(w, x, 'L', rhs);
      ++E.tightened;
      if (rhs > w->upper[x] + tol) return 1;
      mark(E.a->lower_changed, x);
      prop_column_changed(x, 'L', w, E.store, &E.items, E.ticks);
    }
    if (w->upper[x] + tol < w->lower[x]) return 1;
  }
  return 0;
}

// Indicator k's column bound moved: when the box violates the constraint,
// the binary takes its inactive value.
int indicator_check(Engine &E, int32_t k) {
  PropWork *w = E.w;
  E.work += 4;
  tick_add(E.ticks, 4);
  const double tol = E.run->tol, rhs = w->ind_rhs[k];
  const int32_t x = w->ind_col[k], z = w->ind_binary[k];
  const char sense = w->ind_sense[k];
  const bool violated = ((sense == 'L' || sense == 'E') && rhs < w->lower[x] - tol) ||
                        ((sense == 'G' || sense == 'E') && rhs > w->upper[x] + tol);
  if (violated) {
    if (!active_at_one(w, k)) {
      if (w->upper[z] + tol < 1.0) return 1;
      if (w->lower[z] < 1.0 - tol) raise_lower(E, z, 1.0);
    } else {
      if (w->lower[z] > tol) return 1;
      if (w->upper[z] > tol) lower_upper(E, z, 0.0);
    }
  }
  return w->lower[z] > w->upper[z] + tol ? 1 : 0;
}

// One item of the queue; 1 when it proves the box empty. The item's mark is
// held while it is processed so that its own changes do not queue it again.
int process(Engine &E, int32_t item) {
  PropWork *w = E.w;
  w->reason_index = item;
  const int32_t R = w->row_count, S = w->sos_count, I = w->ind_count;
  if (item < 2 * R) {
    const int32_t side = item < R ? 0 : 1, r = item < R ? item : item - R;
    const int64_t b = w->row_begin[r], e = w->row_end[r];
    const double range = w->row_ranges ? w->row_ranges[r] : PROP_RANGE_INFINITE;
    return prop_linear_row(r, side, e - b, w->row_cols + b, w->row_values + b, w->row_senses[r], range,
                           w->row_rhs[r], E.run->tol, E.a->lower_changed, E.a->upper_changed, w, E.store,
                           &E.items, &E.work, &E.tightened, E.ticks);
  }
  int32_t *marks = E.items.marks;
  marks[item] = 1;
  int bad = 0;
  int32_t k = item - 2 * R;
  if (k < S) {
    bad = sos_item(E, k);
  } else if ((k -= S) < I) {
    if (!w->ind_disabled || !w->ind_disabled[k]) bad = indicator_enforce(E, k);
  } else if ((k -= I) < I) {
    if (!w->ind_disabled || !w->ind_disabled[k]) bad = indicator_check(E, k);
  }
  // Quadratic items are never queued: their marks are held for the call.
  marks[item] = 0;
  return bad;
}

// Indicators of listed column j that its move activates: their columns'
// rows are queued as if the bound they will receive had changed.
void prequeue_indicators(Engine &E, int32_t j, char dir) {
  const PropWork *w = E.w;
  if (!w->col_ind_begin || !w->col_ind_list) return;
  for (int64_t p = w->col_ind_begin[j]; p < w->col_ind_begin[j + 1]; ++p) {
    const int32_t k = w->col_ind_list[p];
    if (w->ind_disabled && w->ind_disabled[k]) continue;
    if (!((dir == 'U' && active_at_one(w, k)) || (dir != 'U' && !active_at_one(w, k)))) continue;
    const int32_t x = w->ind_col[k];
    const char sense = w->ind_sense[k];
    const double rhs = w->ind_rhs[k];
    if ((sense == 'L' || sense == 'E') && w->upper[x] >= rhs - kTiny)
      prop_column_changed(x, 'U', w, E.store, &E.items, E.ticks);
    if ((sense == 'G' || sense == 'E') && w->lower[x] <= rhs + kTiny)
      prop_column_changed(x, 'L', w, E.store, &E.items, E.ticks);
  }
}

void initial_items(Engine &E) {
  PropWork *w = E.w;
  const PropCallArgs *a = E.a;
  const int32_t R = w->row_count, n = w->col_count;
  for (int32_t i = 0; i < a->count; ++i) {
    const int32_t j = a->cols[i];
    if (j < 0 || j >= n) continue;
    if (a->dirs) {
      prop_column_changed(j, a->dirs[i] == 'U' ? 'L' : 'U', w, E.store, &E.items, E.ticks);
    } else if (w->lower[j] == 0.0 && w->upper[j] == 0.0) {
      prop_column_changed(j, 'L', w, E.store, &E.items, E.ticks);
    }
  }
  if (a->indicators && w->ind_count > 0) {
    for (int32_t i = 0; i < a->count; ++i) {
      const int32_t j = a->cols[i];
      if (j < 0 || j >= n) continue;
      if (a->dirs) prequeue_indicators(E, j, a->dirs[i]);
      else if (w->lower[j] == 0.0 && w->upper[j] == 0.0) prequeue_indicators(E, j, 'D');
    }
  }
  if (a->type == PROP_FROM_CHANGES && !a->all_rows && E.run->glob_lb && E.run->glob_ub) {
    const double *gl = E.run->glob_lb, *gu = E.run->glob_ub;
    // Relaxed loads: other workers of an opportunistic search tighten the
    // global bounds meanwhile (under the record's lock).
    for (int32_t j = 0; j < n; ++j) {
      double l, u;
      __atomic_load(&gl[j], &l, __ATOMIC_RELAXED);
      __atomic_load(&gu[j], &u, __ATOMIC_RELAXED);
      if (w->lower[j] > l + 1e-6) prop_column_changed(j, 'L', w, nullptr, &E.items, E.ticks);
      if (w->upper[j] < u - 1e-6) prop_column_changed(j, 'U', w, nullptr, &E.items, E.ticks);
    }
    tick_add(E.ticks, static_cast<uint64_t>(n));
  }
  if (a->type == PROP_ALL_ROWS || (a->type == PROP_FROM_CHANGES && a->all_rows)) {
    for (int32_t r = 0; r < R; ++r) {
      const char s = w->row_senses[r];
      if (s == 'L' || s == 'E') push(&E.items, r);
      if (s == 'G' || s == 'E') push(&E.items, R + r);
    }
    tick_add(E.ticks, static_cast<uint64_t>(R));
  }
}

// The clause phase: the queued clauses propagate over the box; every bound
// a clause changed becomes a change of the rows' own (counted by the clause
// count, marked, logged, its items queued). The store was told of the change
// when the clause made it, so it is not told again. 1 when a clause has
// every literal false.
int clause_phase(Engine &E) {
  PropWork *w = E.w;
  const int32_t n = w->col_count;
  int32_t violated = 0, count = 0;
  // A lock that cannot be had leaves the clauses for the next call.
  if (conflict_propagate(E.env, E.pool, E.store, &E.cols, w->lower, w->upper, &violated, &count) != 0) return 0;
  E.tightened += count;
  // Without memory the disabled clauses stay in the pool until a later call.
  (void)conflict_store_purge(E.env, E.pool, E.store);
  w->reason_index = kClauseReason;
  while (!prop_queue_empty(&E.cols)) {
    const int32_t item = prop_queue_pop(&E.cols);
    const bool upper = item < n;
    const int32_t j = upper ? item : item - n;
    prop_note_change(w, j, upper ? 'U' : 'L', upper ? w->upper[j] : w->lower[j]);
    mark(upper ? E.a->upper_changed : E.a->lower_changed, j);
    prop_column_changed(j, upper ? 'U' : 'L', w, nullptr, &E.items, E.ticks);
  }
  return violated;
}

// The rounds: items until the queue runs dry (then the cutoff row), the
// work limit, the tick budget or a termination request; after each the
// clause phase. Rounds and clause phases alternate until neither changes a
// bound.
int rounds(Engine &E, int32_t *changed) {
  int64_t popped = 0;
  bool stop = false;
  for (;;) {
    const int64_t before = E.tightened;
    int bad = 0;
    for (;;) {
      if (prop_queue_empty(&E.items)) {
        if (E.work < E.limit) bad = cutoff_row(E);
        break;
      }
      if (E.work >= E.limit) break;
      if (budget_spent(E)) {
        bad = cutoff_row(E);
        break;
      }
      if (++popped % kCheckEvery == 0 && limit_check_termination(E.env)) {
        stop = true;
        if (E.work < E.limit) bad = cutoff_row(E);
        break;
      }
      if ((bad = process(E, prop_queue_pop(&E.items)))) break;
    }
    if (E.tightened > before) *changed = 1;
    if (bad) return 1;
    // A clause's change may reach only the cutoff row, which a round runs
    // once its queue is dry: any change of the clauses gives one more round.
    const int64_t before_clauses = E.tightened;
    if (E.store && clause_phase(E)) return 1;
    const bool clauses_moved = E.tightened > before_clauses;
    if (stop || budget_spent(E) || E.work >= E.limit) return 0;
    if (prop_queue_empty(&E.items) && !clauses_moved) return 0;
  }
}

// The clause phase needs the store, its pool and a column queue of 2n
// items, all over the work record's columns, and has nothing to do while
// the pool is empty and the store watches nothing.
bool clauses_usable(const PropRunView *run, const PropWork *w) {
  const int32_t n = w->col_count;
  if (!run->store || !run->pool || !run->col_items || !run->col_marks || n <= 0) return false;
  if (run->col_size < 2 * int64_t{n} || 2 * int64_t{n} >= INT32_MAX) return false;
  if (run->store->column_count != n || run->pool->column_count != n) return false;
  return run->store->watched_count > 0 || __atomic_load_n(&run->pool->conflict_count, __ATOMIC_ACQUIRE) > 0;
}

double min_over_box(const int32_t *cols, const double *vals, int64_t count, const PropWork *w, TickCounter *ticks,
                    double constant) {
  double sum = 0.0;
  int32_t inf = 0;
  prop_row_min_activity(-1, count, cols, vals, w->lower, w->upper, 0, &sum, &inf, ticks);
  return inf > 0 ? -kInfinite : constant + sum;
}

}  // namespace

double prop_objective_bound(const PropWork *w, const ReducedCostRow *rc, TickCounter *ticks) {
  double linear = -kInfinite;
  if (w->qobj_count <= 0 && std::fabs(w->obj_offset) < kInfinite) {
    if (w->obj_cols && w->obj_nnz > 0) {
      linear = min_over_box(w->obj_cols, w->obj_values, w->obj_nnz, w, ticks, w->obj_offset);
    } else if (w->obj_nnz <= 0 && w->obj) {
      // No sparse list: the dense objective in minimisation form.
      double sum = w->obj_offset;
      for (int32_t j = 0; j < w->col_count && sum > -kInfinite; ++j) {
        const double c = w->obj[j] * w->obj_sense;
        if (c > 0) sum = w->lower[j] <= -kInfinite ? -kInfinite : sum + c * w->lower[j];
        else if (c < 0) sum = w->upper[j] >= kInfinite ? -kInfinite : sum + c * w->upper[j];
      }
      tick_add(ticks, static_cast<uint64_t>(w->col_count));
      linear = sum;
    } else if (w->obj_nnz <= 0) {
      linear = w->obj_offset;
    }
  }
  double reduced = -kInfinite;
  if (rc && rc->constant > -kNoValue && rc->count >= 0)
    reduced = rc->count > 0 ? min_over_box(rc->columns, rc->coefficients, rc->count, w, ticks, rc->constant)
                            : rc->constant;
  return std::max(linear, reduced);
}

int prop_propagate_view(Environment *env, const PropRunView *run, PropWork *w, const PropCallArgs *a,
                        PropCallResult *result) {
  Engine E{env, run, w, a, env_counter(env), PropQueue{}};
  E.start_count = E.ticks->count;
  result->tightened = 0;
  result->changed = 0;
  result->obj_bound = kNoValue;
  const int32_t R = w->row_count, n = w->col_count;

  // Work limit.
  if (a->type != PROP_ALL_ROWS && a->tick_budget == 0) {
    const double k = run->integer_fixing_gate == 1 ? 100000.0 : a->type == PROP_FROM_CHANGES ? 80.0 : 20.0;
    E.limit = static_cast<int64_t>(std::trunc(std::min(5.0 * R, static_cast<double>(n)) * k));
  }
  const int64_t need = prop_item_count(w);
  const bool usable = run->row_items && run->row_marks && run->row_size >= need && need < INT32_MAX;
  // GUB-link rows and quadratic items need the fixing buffer.
  const bool need_fix = w->gub_links != nullptr || w->quad_count > 0;
  int32_t *saved_fix = w->gub_fix_list;
  int infeasible = 0;
  if (usable && (!need_fix || run->fix_list)) {
    if (need_fix) w->gub_fix_list = run->fix_list;
    prop_queue_init(&E.items, static_cast<int32_t>(need), run->row_items, run->row_marks, E.ticks);
    // Quadratic constraints are not propagated: their items stay marked.
    const int64_t q0 = 2 * static_cast<int64_t>(R) + w->sos_count + 2 * static_cast<int64_t>(w->ind_count);
    for (int64_t q = q0; q < need; ++q) run->row_marks[q] = 1;
    if (clauses_usable(run, w)) {
      E.store = run->store;
      E.pool = run->pool;
      prop_queue_init(&E.cols, 2 * n, run->col_items, run->col_marks, E.ticks);
    }
    if (a->type != PROP_CLAUSES_ONLY) initial_items(E);
    // Clauses watching a bound that moved since the store's last look.
    if (E.store) conflict_store_scan_bounds(env, E.store, nullptr, w->lower, w->upper);
    if (a->type != PROP_CLAUSES_ONLY) {
      infeasible = rounds(E, &result->changed);
    } else if (E.store) {
      // One clause phase; the row items it queues are not processed.
      infeasible = clause_phase(E);
    }
    if (E.store && conflict_store_watched_count(E.store) > 0)
      conflict_store_snapshot_bounds(E.store, w->lower, w->upper, E.ticks);
    prop_queue_clear(&E.items, E.ticks);
    w->gub_fix_list = saved_fix;
  }
  result->tightened = E.tightened;
  result->obj_bound = infeasible ? kNoValue : prop_objective_bound(w, run->rc_row, E.ticks);
  return infeasible;
}

int prop_propagate(Environment *env, MipSolveRecord *solve, MipControl *control, PropWork *work, int32_t type,
                   int32_t quadratic, int32_t all_rows, int32_t indicators, int64_t tick_budget, const int32_t *cols,
                   const char *dirs, int32_t count, int32_t *lower_changed, int32_t *upper_changed,
                   int64_t *tightened, int32_t *changed, double *obj_bound) {
  PropRunView run{};
  run.cutoff = solve && solve->incumbent ? incumbent_get_reduction_cutoff(env, solve->incumbent) : kNoValue;
  if (solve) {
    run.glob_lb = solve->glob_lb;
    run.glob_ub = solve->glob_ub;
    run.rc_row = mipdata_slot_view<const ReducedCostRow>(solve, MIP_SLOT_RC_ROW);
    run.pool = solve->conflicts;
  }
  if (control) {
    run.row_items = control->row_work_a;
    run.row_marks = control->row_work_b;
    run.row_size = control->row_work_size;
    run.store = control->conflicts;
    run.col_items = control->col_work_a;
    run.col_marks = control->col_work_b;
    run.col_size = control->col_work_size;
    if (work->gub_links || work->quad_count > 0) run.fix_list = prop_fix_buffer(control, work->col_count);
  }
  run.integer_fixing_gate = kParamIntegerFixingGate.get(env);
  run.tol = kParamEprhs.get(env);
  PropCallArgs args{type, quadratic, all_rows, indicators, tick_budget, cols, dirs, count, lower_changed, upper_changed};
  PropCallResult res{};
  const int infeasible = prop_propagate_view(env, &run, work, &args, &res);
  if (tightened) *tightened = res.tightened;
  if (changed) *changed = res.changed;
  if (obj_bound) *obj_bound = res.obj_bound;
  return infeasible;
}

int32_t *prop_fix_buffer(MipControl *control, int32_t ncols) {
  const int64_t need = static_cast<int64_t>(ncols > 0 ? ncols : 0) + 2;
  if (control->fix_buffer_size < need) {
    auto *grown = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(need)));
    if (!grown) return nullptr;
    mem_free(&control->fix_buffer);
    control->fix_buffer = grown;
    control->fix_buffer_size = need;
  }
  return control->fix_buffer;
}
