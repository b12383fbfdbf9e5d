// The fixing dive's propagation: row activities over the dive's bound
// arrays kept incrementally, row sides tightened from their slack in the
// row copy's order (binaries and general integers by decreasing |a|, where
// the scan stops at the first coefficient not above the slack, then the
// continuous columns), special ordered sets, and the objective cutoff as
// one more row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/fixing_dive.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

constexpr double kInfinite = 1e20;
constexpr double kTiny = 1e-10;
constexpr double kSetsRaise = 1e-5;   // a lower bound rising above this queues the column's sets
constexpr double kMoveShare = 0.99;   // a continuous bound moves only when it cuts less than this share

bool infinite(double v) { return std::fabs(v) >= kInfinite; }

// The right-hand sides of row r's two sides (upper: activity <= value,
// lower: activity >= value); a side the row does not have is infinite.
double upper_rhs(const FixDiveProp *p, int32_t r) {
  const char s = p->work.row_senses[r];
  const double b = p->work.row_rhs[r];
  if (s == 'L' || s == 'E') return b;
  if (s == 'R') return p->rng && p->rng[r] > 0 ? b + p->rng[r] : b;
  return kInfinite;
}
double lower_rhs(const FixDiveProp *p, int32_t r) {
  const char s = p->work.row_senses[r];
  const double b = p->work.row_rhs[r];
  if (s == 'G' || s == 'E') return b;
  if (s == 'R') return p->rng && p->rng[r] < 0 ? b + p->rng[r] : b;
  return -kInfinite;
}
bool has_upper(const FixDiveProp *p, int32_t r) {
  const char s = p->work.row_senses[r];
  return s == 'L' || s == 'E' || s == 'R';
}
bool has_lower(const FixDiveProp *p, int32_t r) {
  const char s = p->work.row_senses[r];
  return s == 'G' || s == 'E' || s == 'R';
}

// Adds (sign 1) or removes (sign -1) the contribution a x bound of one
// activity.
void contribute(double *sum, int32_t *inf, double a, double bound, int sign) {
  if (infinite(bound)) *inf += sign;
  else *sum += sign * a * bound;
}

void reset_caches(FixDiveProp *p, int32_t r) {
  p->pos_bin[r] = p->pos_int[r] = -2;
  p->cont_range[r] = -1.0;
}

void queue_item(FixDiveProp *p, int32_t item) {
  if (p->queue_marks[item] == 0) prop_queue_push(&p->queue, item);
}

// The activity effect of column j's bound of kind ('L' or 'U') moving from
// old_v to new_v in row r (m: the objective) with coefficient a; queue says
// whether the touched row sides go to the queue.
void move_entry(FixDiveProp *p, int32_t r, double a, char kind, double old_v, double new_v, bool queue) {
  // A lower bound is the minimum's term for a > 0 and the maximum's for
  // a < 0; an upper bound the other way round.
  const bool on_min = (kind == 'L') == (a > 0);
  double *sum = on_min ? &p->min_sum[r] : &p->max_sum[r];
  int32_t *inf = on_min ? &p->min_inf[r] : &p->max_inf[r];
  contribute(sum, inf, a, old_v, -1);
  contribute(sum, inf, a, new_v, 1);
  if (!queue || r >= p->m) return;
  const bool moved = infinite(old_v) != infinite(new_v) || std::fabs(a * (new_v - old_v)) > kTiny;
  if (!moved) return;
  if (on_min && has_upper(p, r)) queue_item(p, r);
  if (!on_min && has_lower(p, r)) queue_item(p, p->m + r);
}

// Every activity effect of one bound change of column j.
void apply_change(FixDiveProp *p, int32_t j, char kind, double old_v, double new_v, bool queue) {
  const PropWork &w = p->work;
  const int64_t end = w.col_begin[j] + p->col_count[j];
  for (int64_t k = w.col_begin[j]; k < end; ++k) {
    const int32_t r = w.col_rows[k];
    if (r < 0 || r >= p->m || w.col_values[k] == 0.0) continue;
    move_entry(p, r, w.col_values[k], kind, old_v, new_v, queue);
    if (!queue) reset_caches(p, r);
  }
  if (p->obj[j] != 0.0) {
    move_entry(p, p->m, p->obj[j], kind, old_v, new_v, false);
    if (!queue) reset_caches(p, p->m);
  }
  tick_add(p->ticks, static_cast<uint64_t>(p->col_count[j]) + 1);
  if (!queue || kind != 'L' || !(old_v <= kSetsRaise && new_v > kSetsRaise) || !w.col_sos_begin) return;
  for (int64_t k = w.col_sos_begin[j]; k < w.col_sos_begin[j + 1]; ++k) queue_item(p, 2 * p->m + w.col_sos_list[k]);
}

// A side's entries: row r's (the objective's for r = m).
struct Entries {
  int64_t begin, end;
  const int32_t *cols;
  const double *vals;
};
Entries entries_of(const FixDiveProp *p, int32_t r) {
  if (r == p->m) return {0, p->obj_count, p->obj_cols, p->obj_vals};
  return {p->work.row_begin[r], p->work.row_end[r], p->work.row_cols, p->work.row_values};
}

// Fixes the columns of one integral group [start, end) (binaries or
// general integers) from the cached position *pos whose |a| exceeds s at
// the bound that keeps the side's activity smallest; dir is 1 for an upper
// side, -1 for a lower one. The position stops at the group's first entry
// not above s (-1 when the group is exhausted).
void fix_group(FixDiveProp *p, const Entries &e, int64_t start, int64_t end, int32_t *pos, double s, double dir) {
  if (*pos == -1) return;
  int64_t k = *pos >= 0 ? *pos : start;
  const int64_t first = k;
  for (; k < end; ++k) {
    const double a = e.vals[k];
    if (!(std::fabs(a) > s)) break;
    const int32_t j = e.cols[k];
    const double lb = p->lower[j], ub = p->upper[j];
    if (ub - lb <= kTiny) continue;
    if (dir * a > 0) {
      if (!infinite(lb)) fixdive_set_bound(p, j, 'U', lb);
    } else if (!infinite(ub)) {
      fixdive_set_bound(p, j, 'L', ub);
    }
  }
  tick_add(p->ticks, static_cast<uint64_t>(k - first) + 1);
  *pos = k < end ? static_cast<int32_t>(k) : -1;
}

// Tightens one side of row r (m: the objective, an upper side) from slack
// s; dir 1 for an upper side (columns may only lower the activity), -1 for
// a lower side.
void tighten_side(FixDiveProp *p, int32_t r, double s, double dir) {
  const Entries e = entries_of(p, r);
  if (e.end <= e.begin || !e.cols) return;
  const int64_t ints = p->int_start[r], cont = p->cont_start[r];
  fix_group(p, e, e.begin, ints, &p->pos_bin[r], s, dir);
  fix_group(p, e, ints, cont, &p->pos_int[r], s, dir);
  if (cont >= e.end) return;
  auto largest = [&]() {
    double big = 0.0;
    for (int64_t k = cont; k < e.end; ++k) {
      const int32_t j = e.cols[k];
      big = std::max(big, std::fabs((p->upper[j] - p->lower[j]) * e.vals[k]));
    }
    tick_add(p->ticks, static_cast<uint64_t>(e.end - cont));
    return big;
  };
  if (p->cont_range[r] < 0) p->cont_range[r] = largest();
  if (s >= p->cont_range[r]) return;
  for (int64_t k = cont; k < e.end; ++k) {
    const int32_t j = e.cols[k];
    const double lb = p->lower[j], ub = p->upper[j], range = ub - lb;
    if (!(range > kTiny) || e.vals[k] == 0.0 || infinite(lb) || infinite(ub)) continue;
    const double d = s / (dir * e.vals[k]);
    if (kTiny * range < d && d < kMoveShare * range) fixdive_set_bound(p, j, 'U', lb + d);
    else if (kTiny * range < -d && -d < kMoveShare * range) fixdive_set_bound(p, j, 'L', ub + d);
  }
  p->cont_range[r] = largest();
}

// Upper bound 0 for a set member outside the allowed window.
void zero_member(FixDiveProp *p, int32_t j) {
  if (p->upper[j] < kTiny) return;
  fixdive_set_bound(p, j, 'U', std::max(0.0, p->lower[j]));
}

// Set s: members with a lower bound above the integrality tolerance are
// nonzero. A set without such a member is left unchanged: there is no
// member to centre the window on.
void propagate_set(FixDiveProp *p, int32_t s) {
  const PropWork &w = p->work;
  const int64_t b = w.sos_begin[s], e = w.sos_begin[s + 1];
  int64_t first = -1, second = -1;
  int32_t nonzero = 0;
  for (int64_t k = b; k < e; ++k) {
    if (!(p->lower[w.sos_cols[k]] > p->int_tol)) continue;
    if (nonzero == 0) first = k;
    else if (nonzero == 1) second = k;
    ++nonzero;
  }
  tick_add(p->ticks, static_cast<uint64_t>(e - b) + 1);
  if (nonzero == 0) return;
  int64_t lo = first, hi = first;  // the window of members that may stay nonzero
  if (w.sos_types[s] == '2') {
    if (nonzero > 2 || (nonzero == 2 && second != first + 1)) {
      p->conflict = 1;
      return;
    }
    if (nonzero == 2) hi = second;
    else lo = first - 1, hi = first + 1;
  } else if (nonzero > 1) {
    p->conflict = 1;
    return;
  }
  for (int64_t k = b; k < e; ++k)
    if (k < lo || k > hi) zero_member(p, w.sos_cols[k]);
}

void clear_queue(FixDiveProp *p) { prop_queue_clear(&p->queue, p->ticks); }

// Undoes one trail: activities back from the current to the saved values.
void undo_trail(FixDiveProp *p, RevArray *rev, char kind) {
  for (int32_t k = 0; k < rev->trail_len; ++k) {
    const int32_t j = rev->trail_index[k];
    apply_change(p, j, kind, rev->values[j], rev->trail_saved[k], false);
  }
  prop_rev_undo(rev, p->ticks);
  prop_rev_reset(rev);
}

}  // namespace

double fixdive_min_activity(const FixDiveProp *p, int32_t r) {
  return p->min_inf[r] > 0 ? -kInfinite : p->min_sum[r];
}
double fixdive_max_activity(const FixDiveProp *p, int32_t r) {
  return p->max_inf[r] > 0 ? kInfinite : p->max_sum[r];
}

int fixdive_prop_init(FixDiveProp *p, Environment *env, const Problem *mip_problem, MipSolveRecord *solve,
                      double *lower, double *upper, double cutoff) {
  *p = FixDiveProp{};
  prop_rev_clear(&p->rev_lower);
  prop_rev_clear(&p->rev_upper);
  prop_queue_detach(&p->queue);
  p->env = env;
  p->ticks = env_counter(env);
  const LpData *d = mip_problem->data;
  mipdata_propagator_init(&p->work, mip_problem, solve, nullptr, lower, upper, d->sense);
  p->m = d->nrows;
  p->n = d->ncols;
  p->types = d->ctype;
  p->col_count = d->matcnt;
  p->rng = d->rngval;
  p->lower = lower;
  p->upper = upper;
  p->cutoff = cutoff;
  p->tol = kParamEprhs.get(env);
  p->int_tol = kParamEpint.get(env);
  const int32_t m = p->m, n = p->n;
  const int32_t items = 2 * m + p->work.sos_count;
  const uint64_t rows = static_cast<uint64_t>(m) + 1;
  p->min_sum = static_cast<double *>(mem_alloc(sizeof(double) * 3 * rows));
  p->min_inf = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 4 * rows));
  p->int_start = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * 2 * rows));
  p->queue_items = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 2 * (static_cast<uint64_t>(items) + 1)));
  double *obj = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(double)));
  p->obj = obj;
  if (!p->min_sum || !p->min_inf || !p->int_start || !p->queue_items || !obj) return ZRVERR_NO_MEMORY;
  p->cont_start = p->int_start + rows;
  p->max_sum = p->min_sum + rows;
  p->cont_range = p->max_sum + rows;
  p->max_inf = p->min_inf + rows;
  p->pos_bin = p->max_inf + rows;
  p->pos_int = p->pos_bin + rows;
  p->queue_marks = p->queue_items + items + 1;
  if (int st = prop_rev_create(env, &p->rev_lower, n, lower)) return st;
  if (int st = prop_rev_create(env, &p->rev_upper, n, upper)) return st;
  prop_queue_init(&p->queue, items, p->queue_items, p->queue_marks, p->ticks);

  // The objective in minimisation form (the row copy's order); none when
  // the record's objective row is empty.
  p->obj_count = static_cast<int32_t>(p->work.obj_nnz);
  p->obj_cols = p->work.obj_cols;
  p->obj_vals = p->work.obj_values;
  for (int32_t k = 0; k < p->obj_count; ++k)
    if (p->obj_cols[k] >= 0 && p->obj_cols[k] < n) obj[p->obj_cols[k]] = p->obj_vals[k];

  // The activities.
  for (int32_t r = 0; r <= m; ++r) {
    p->min_sum[r] = p->max_sum[r] = 0.0;
    p->min_inf[r] = p->max_inf[r] = 0;
    reset_caches(p, r);
    if (r == m) {
      p->min_sum[r] = p->max_sum[r] = p->work.obj_offset;
      if (p->obj_count == 0) continue;
    }
    const Entries e = entries_of(p, r);
    p->int_start[r] = p->cont_start[r] = e.begin;
    if (!e.cols) continue;
    // The row copy's groups: binaries, general integers, the rest.
    int64_t k = e.begin;
    while (k < e.end && p->types[e.cols[k]] == 'B') ++k;
    p->int_start[r] = k;
    while (k < e.end && p->types[e.cols[k]] == 'I') ++k;
    p->cont_start[r] = k;
    for (int64_t k = e.begin; k < e.end; ++k) {
      const int32_t j = e.cols[k];
      const double a = e.vals[k];
      if (a > 0) {
        contribute(&p->min_sum[r], &p->min_inf[r], a, lower[j], 1);
        contribute(&p->max_sum[r], &p->max_inf[r], a, upper[j], 1);
      } else if (a < 0) {
        contribute(&p->min_sum[r], &p->min_inf[r], a, upper[j], 1);
        contribute(&p->max_sum[r], &p->max_inf[r], a, lower[j], 1);
      }
    }
    tick_add(p->ticks, static_cast<uint64_t>(e.end - e.begin));
  }
  tick_add(p->ticks, 3 * rows + 6 * static_cast<uint64_t>(m));
  return 0;
}

void fixdive_prop_free(FixDiveProp *p) {
  prop_rev_free(p->env, &p->rev_lower);
  prop_rev_free(p->env, &p->rev_upper);
  mem_free(&p->min_sum);
  mem_free(&p->min_inf);
  mem_free(&p->int_start);
  mem_free(&p->queue_items);
  double *obj = const_cast<double *>(p->obj);
  mem_free(&obj);
  p->obj = nullptr;
}

void fixdive_set_bound(FixDiveProp *p, int32_t j, char kind, double value) {
  RevArray *rev = kind == 'L' ? &p->rev_lower : &p->rev_upper;
  const double old_v = rev->values[j];
  if (old_v == value) return;
  prop_rev_set(rev, j, value);
  apply_change(p, j, kind, old_v, value, true);
}

int fixdive_propagate(FixDiveProp *p) {
  const int32_t m = p->m;
  p->conflict = 0;
  while (!prop_queue_empty(&p->queue) && !p->conflict) {
    const int32_t item = prop_queue_pop(&p->queue);
    if (item < 2 * m) {
      const bool upper_side = item < m;
      const int32_t r = upper_side ? item : item - m;
      const double slack = upper_side ? upper_rhs(p, r) - fixdive_min_activity(p, r)
                                      : fixdive_max_activity(p, r) - lower_rhs(p, r);
      if (slack + p->tol < 0) {
        p->conflict = 1;
        break;
      }
      if (p->obj_count > 0 && fixdive_min_activity(p, m) >= p->cutoff) {
        clear_queue(p);
        return 2;
      }
      // A side with an infinite contribution bounds nothing.
      if ((upper_side ? p->min_inf[r] : p->max_inf[r]) > 0) continue;
      tighten_side(p, r, slack + p->tol, upper_side ? 1.0 : -1.0);
    } else {
      propagate_set(p, item - 2 * m);
    }
  }
  if (p->conflict) clear_queue(p);
  if (p->obj_count > 0 && fixdive_min_activity(p, m) > p->cutoff + p->tol) return 2;
  return p->conflict ? 1 : 0;
}

void fixdive_undo(FixDiveProp *p) {
  undo_trail(p, &p->rev_lower, 'L');
  undo_trail(p, &p->rev_upper, 'U');
  clear_queue(p);
}

void fixdive_forget(FixDiveProp *p) {
  prop_rev_reset(&p->rev_lower);
  prop_rev_reset(&p->rev_upper);
}

void fixdive_tighten_objective(FixDiveProp *p, double s) {
  if (p->obj_count == 0 || p->min_inf[p->m] > 0) return;
  tighten_side(p, p->m, s, 1.0);
}
