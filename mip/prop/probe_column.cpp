// Probing one binary column (see probe_column.h). Column j is set to 0 and
// then to 1 on the four undo trails; each trial is propagated and undone,
// and the trails, which keep the trial values after the undo, are compared:
//   - one trial infeasible: j takes the other value, with everything the
//     feasible trial derived when the infeasible one was the trial at 1;
//   - both feasible: bounds both trials moved become global (the weaker of
//     the two values), columns that follow j exactly are aggregated, and at
//     the root single-trial consequences become cliques and implications.
// At a tree node (level < 0) nothing is learned or applied: the forced
// changes go back to the caller in the result list.
#include "mip/prop/probe_column.h"

#include <algorithm>
#include <cmath>

#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

// Bound and objective differences below this are no change.
constexpr double kChangeTol = 1e-10;
// Aggregations are recorded only for columns whose bounds lie inside this
// magnitude: k = l + (u - l) j with huge l, u would carry cancellation.
constexpr double kAggregationBoundLimit = 1e7;
// Row-slack implications: a slack above this (the double just below 1e-4)
// is kept, and an activity must clear the side by this margin before it is
// recomputed.
constexpr double kMinimumSlack = 9.999999999999999e-05;
constexpr double kSlackMargin = 1e-6;
// New probing cliques: the LP point must violate the pair by this much.
constexpr double kCliqueViolation = 0.1;

TickCounter *ticks_of(const ProbeWork *w) { return w->ticks ? w->ticks : tick_default_counter(); }

uint64_t tick_count(const TickCounter *t) { return __atomic_load_n(&t->count, __ATOMIC_RELAXED); }

// The entries of column k that carry row activities: the restricted matrix
// without the long clause rows when it exists, else the whole column.
struct ColumnEntries {
  const int32_t *rows;
  const double *values;
  int64_t count;
};
ColumnEntries activity_entries(const PropWork &v, int32_t k) {
  if (v.rcol_begin) {
    const int64_t b = v.rcol_begin[k];
    return {v.rcol_rows + b, v.rcol_values + b, v.rcol_begin[k + 1] - b};
  }
  const int64_t b = v.col_begin[k];
  return {v.col_rows + b, v.col_values + b, v.col_end[k] - b};
}

void list_push(ProbeResultList *list, int32_t col, char sense, double value) {
  if (list->count >= list->capacity) return;  // a change left out only weakens the result
  list->cols[list->count] = col;
  list->senses[list->count] = sense;
  list->values[list->count] = value;
  ++list->count;
}

int infeasible_status(const ProbeWork *w) {
  return incumbent_exists(w->view.incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
}

// Both queues empty, the current trails reset so the changes stay, the list
// applied with propagation. 0, or the status of an infeasible problem.
int apply_results(ProbeWork *w, PropQueue *rows, PropQueue *lits, const ProbeResultList *list, int64_t *fixed,
                  int64_t *tightened) {
  if (list->count == 0) return 0;
  prop_rev_reset(w->rev_lower);
  prop_rev_reset(w->rev_upper);
  int infeasible = 0;
  probe_apply_list(w, rows, lits, list->count, list->cols, list->senses, list->values, 0, &infeasible, fixed,
                   tightened);
  prop_rev_reset(w->rev_lower);
  prop_rev_reset(w->rev_upper);
  return infeasible ? infeasible_status(w) : 0;
}

// One trial of column j at value b on rev[b] / rev[b + 2]: the fixing, its
// propagation, the cost test and the row slacks, then the undo. Returns 1
// when the trial is infeasible.
int run_trial(Environment *env, const Problem *lp, ProbeWork *w, RevArray *rev, PropQueue *rows, PropQueue *lits,
              int32_t j, int32_t b, int32_t level, int32_t *scratch, ProbeSlackList *slacks, double *work_done) {
  TickCounter *ticks = ticks_of(w);
  w->rev_lower = &rev[b];
  w->rev_upper = &rev[b + 2];
  prop_rev_reset(w->rev_lower);
  prop_rev_reset(w->rev_upper);
  const uint64_t start = tick_count(ticks);
  prop_queue_clear(rows, ticks);
  prop_queue_clear(lits, ticks);
  const char sense = b ? 'L' : 'U';
  const double value = b ? 1.0 : 0.0;
  int infeasible = 0;
  if (level < 0) {
    probe_set_bound(w, rows, lits, j, sense, value, &infeasible, nullptr, nullptr);
  } else {
    probe_apply_bound(w, j, sense, value, rows, lits, 1, &infeasible, nullptr, nullptr);
    prop_rev_mark(w->rev_lower);
    prop_rev_mark(w->rev_upper);
  }
  if (!infeasible) probe_propagate(w, rows, lits, &infeasible, nullptr, nullptr);
  if (work_done) *work_done += static_cast<double>(tick_count(ticks) - start);
  if (!infeasible) {
    probe_cost_test(env, lp, w, j, b, level, &infeasible);
    if (!infeasible && slacks) probe_slack_implications(w, scratch, b, slacks);
  }
  probe_undo(w);
  return infeasible;
}

// Trial 1 was infeasible: everything trial 0 derived holds.
void list_trial_zero(const RevArray *rev, ProbeResultList *list) {
  for (int32_t p = 0; p < rev[0].undone_len; ++p) list_push(list, rev[0].trail_index[p], 'L', rev[0].trail_saved[p]);
  for (int32_t p = 0; p < rev[2].undone_len; ++p) list_push(list, rev[2].trail_index[p], 'U', rev[2].trail_saved[p]);
}

// The columns on both trails a and b: calls pair(position in a, position in
// b) walking b in order. scratch has an entry per column.
template <class Pair> void for_common(const RevArray &a, const RevArray &b, int32_t *scratch, Pair pair) {
  if (a.undone_len == 0 || b.undone_len == 0) return;
  for (int32_t p = 0; p < b.undone_len; ++p) scratch[b.trail_index[p]] = -1;
  for (int32_t p = 0; p < a.undone_len; ++p) scratch[a.trail_index[p]] = p;
  for (int32_t p = 0; p < b.undone_len; ++p) {
    const int32_t q = scratch[b.trail_index[p]];
    if (q != -1) pair(q, p);
  }
}

// Bounds both trials moved: the weaker of the two trial values holds.
void list_common_bounds(const RevArray *rev, int32_t *scratch, ProbeResultList *list) {
  for_common(rev[0], rev[1], scratch, [&](int32_t q, int32_t p) {
    list_push(list, rev[1].trail_index[p], 'L', std::min(rev[0].trail_saved[q], rev[1].trail_saved[p]));
  });
  for_common(rev[2], rev[3], scratch, [&](int32_t q, int32_t p) {
    list_push(list, rev[3].trail_index[p], 'U', std::max(rev[2].trail_saved[q], rev[3].trail_saved[p]));
  });
}

// Records x_k = a x_j + b in the forest. A relation that fixes or empties a
// root writes the root's bounds directly; those writes are taken back and
// listed instead, so that they reach the bounds through the trails, the
// activities and propagation like every other result.
void record_aggregation(Environment *env, ProbeWork *w, int32_t k, int32_t j, double a, double b,
                        ProbeResultList *list) {
  AggForest *f = w->aggs;
  if (k >= f->column_count || j >= f->column_count) return;
  double *lower = w->view.lower, *upper = w->view.upper;
  const int32_t roots[2] = {prop_agg_find(f, k, nullptr, nullptr, ticks_of(w)),
                            prop_agg_find(f, j, nullptr, nullptr, ticks_of(w))};
  const int32_t count = roots[0] == roots[1] ? 1 : 2;
  double saved[2][2];
  for (int32_t r = 0; r < count; ++r) saved[r][0] = lower[roots[r]], saved[r][1] = upper[roots[r]];
  if (prop_agg_apply_relation(env, f, w->view.col_types, k, j, lower, a, b, upper, nullptr, nullptr)) return;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t c = roots[r];
    if (lower[c] != saved[r][0]) list_push(list, c, 'L', lower[c]), lower[c] = saved[r][0];
    if (upper[c] != saved[r][1]) list_push(list, c, 'U', upper[c]), upper[c] = saved[r][1];
  }
}

// Columns that follow j exactly: at its lower bound in one trial and at its
// upper bound in the other.
void find_aggregations(Environment *env, ProbeWork *w, const RevArray *rev, int32_t j, int32_t *scratch,
                       ProbeResultList *list) {
  if (!w->aggs) return;
  const double *lower = w->view.lower, *upper = w->view.upper;
  // up: the trail where k's lower bound rose to u; down: where its upper
  // bound fell to l. sign +1: k = l + (u - l) j, -1: k = u - (u - l) j.
  auto scan = [&](const RevArray &down, const RevArray &up, int sign) {
    for_common(down, up, scratch, [&](int32_t q, int32_t p) {
      const int32_t k = up.trail_index[p];
      const double l = lower[k], u = upper[k];
      if (k == j || !(l > -kAggregationBoundLimit) || !(u < kAggregationBoundLimit)) return;
      if (up.trail_saved[p] < u - kChangeTol || down.trail_saved[q] > l + kChangeTol) return;
      if (sign > 0) record_aggregation(env, w, k, j, u - l, l, list);
      else record_aggregation(env, w, k, j, l - u, u, list);
    });
  };
  scan(rev[2], rev[1], +1);
  scan(rev[3], rev[0], -1);
}

bool same_table(const CliqueTable *a, const CliqueTable *b) {
  return a == b || (a && b && clique_table_owner(a) == clique_table_owner(b));
}

int64_t clique_literals(const ProbeWork *w) {
  const CliqueTable *c = w->view.cliques, *d = w->new_cliques;
  int64_t total = c ? clique_table_literal_total(c) : 0;
  if (d && !same_table(c, d)) total += clique_table_literal_total(d);
  return total;
}

// The value of a literal at the LP point.
double literal_value(const double *x, int32_t literal) {
  const int32_t k = clique_literal_column(literal);
  return literal > 0 ? x[k] : 1.0 - x[k];
}

// Pairs {p, other} for the binaries the trial with literal p of j moved in
// propagation (its direct consequences are known cliques already). The
// literal budget is tested before every pair, so that one probe of a column
// that implies many binaries cannot take the table far beyond it.
int learn_cliques(ProbeWork *w, const RevArray *rev, const double *lp_x, int32_t j, int64_t budget) {
  if (!w->new_cliques) return 0;
  const double *lower = w->view.lower, *upper = w->view.upper;
  for (int32_t b = 0; b < 2; ++b) {
    const int32_t p = clique_literal_of(j, b);
    for (int32_t side = 0; side < 2; ++side) {
      // side 0: lower bounds raised to 1, side 1: upper bounds lowered to 0.
      const RevArray &r = rev[b + 2 * side];
      for (int32_t q = r.protected_len; q < r.undone_len; ++q) {
        const int32_t k = r.trail_index[q];
        if (k == j || w->var_types[k] != 'B') continue;
        const bool moved = side == 0 ? lower[k] == 0.0 && r.trail_saved[q] == 1.0
                                     : upper[k] == 1.0 && r.trail_saved[q] == 0.0;
        if (!moved) continue;
        const int32_t pair[2] = {p, clique_literal_of(k, side)};
        if (lp_x && !(literal_value(lp_x, pair[0]) + literal_value(lp_x, pair[1]) - 1.0 > kCliqueViolation)) continue;
        if (clique_literals(w) >= budget) return 0;
        if (int st = clique_table_add(w->new_cliques, 2, pair, CLIQUE_KIND_PROBING, nullptr, ticks_of(w))) return st;
      }
    }
  }
  return 0;
}

// Bounds of the non-binary columns the trials moved in propagation, as
// implications of j, then the row slacks the trials forced.
int learn_implications(ProbeWork *w, const RevArray *rev, int32_t j, const ProbeSlackList *slacks) {
  ImplicationTable *t = w->new_impls;
  if (!t) return 0;
  const double *lower = w->view.lower, *upper = w->view.upper;
  for (int32_t b = 0; b < 2; ++b) {
    for (int32_t side = 0; side < 2; ++side) {
      const RevArray &r = rev[b + 2 * side];
      for (int32_t q = r.protected_len; q < r.undone_len; ++q) {
        const int32_t k = r.trail_index[q];
        const double v = r.trail_saved[q];
        if (k == j || w->var_types[k] == 'B') continue;
        const bool tighter = side == 0 ? v > lower[k] + kChangeTol : v < upper[k] - kChangeTol;
        if (!tighter) continue;
        if (int st = impl_add(t, lower, upper, j, k, w->var_types[k], v, side == 0 ? 'L' : 'U', b, 0)) return st;
      }
    }
  }
  if (!slacks) return 0;
  const int32_t n = w->view.col_count;
  for (int32_t e = 0; e < slacks->count; ++e) {
    const int32_t s = n + slacks->rows[e];
    if (int st = impl_add(t, lower, upper, j, s, w->var_types[s], slacks->slacks[e], 'L', slacks->trials[e], 0))
      return st;
  }
  return 0;
}

// The activity of the row over the current bounds: its minimum (max 0) or
// its maximum (max 1). *infinite counts the infinite terms.
double row_activity_now(const ProbeWork *w, int32_t i, int max, int32_t *infinite) {
  const PropWork &v = w->view;
  const int64_t b = v.row_begin[i];
  double sum = 0.0;
  probe_row_activity(v.row_end[i] - b, v.row_cols + b, v.row_values + b, v.lower, v.upper, max, &sum, infinite,
                     ticks_of(w));
  return max ? -sum : sum;
}

}  // namespace

void probe_undo(ProbeWork *w) {
  probe_undo_activities(w);
  prop_rev_undo(w->rev_lower, w->ticks);
  prop_rev_undo(w->rev_upper, w->ticks);
}

void probe_cost_test(Environment *env, const Problem *lp, ProbeWork *w, int32_t var, int32_t trial, int32_t level,
                     int *infeasible) {
  if (!w->cost_test || !lp || *infeasible) return;
  const Problem *node = lp->node ? lp->node : lp;
  if (!lp_is_valid(node) || !lp_solution_is_optimal_strict(node) || !lp_has_basis(node)) return;
  const SolutionRecord *sol = node->solution;
  // The reduced costs are kept in the minimisation sense and in the scaled
  // space, negated for a column at its upper bound, so both products below
  // are gains of the objective.
  const int32_t *status = lp_solution_is_qp_simplex_kind(node) ? sol->status_all : node->start->cstat;
  if (!sol->dj || !status) return;
  const LpData *d = node->data;
  const double *scale = lp_is_scaled(node) ? d->colscale : nullptr;
  const double base = d->objsense * sol->objective;
  double z = base;
  uint64_t work = 0;
  for (int side = 0; side < 2; ++side) {
    const RevArray *r = side == 0 ? w->rev_lower : w->rev_upper;
    const double *bound = side == 0 ? w->view.lower : w->view.upper;
    const int32_t at_bound = side == 0 ? 0 : 2;
    for (int32_t p = 0; p < r->trail_len; ++p) {
      const int32_t k = r->trail_index[p];
      if (k >= d->ncols || status[k] != at_bound) continue;
      const double dk = scale ? sol->dj[k] * scale[k] : sol->dj[k];
      if (!(std::fabs(dk) > kChangeTol)) continue;
      z += (side == 0 ? bound[k] - r->trail_saved[p] : r->trail_saved[p] - bound[k]) * dk;
    }
    work += static_cast<uint64_t>(r->trail_len);
  }
  tick_add(ticks_of(w), 2 * work + 1);
  const double cutoff = w->view.incumbent ? incumbent_get_reduction_cutoff(env, w->view.incumbent) : 1e75;
  if (z > cutoff) *infeasible = 1;
  else if (level >= 0 && w->rc_bounds && z > base + kChangeTol) mipdata_rtbound_improve(w->rc_bounds, var, 1 - trial, z);
}

void probe_slack_implications(ProbeWork *w, int32_t *scratch, int32_t trial, ProbeSlackList *slacks) {
  const PropWork &v = w->view;
  const int32_t n = v.col_count, R = v.row_count;
  int32_t *listed = scratch, *position = scratch + R;
  int32_t count = 0;
  uint64_t work = 0;
  auto collect = [&](const RevArray *r) {
    for (int32_t p = 0; p < r->trail_len; ++p) {
      const ColumnEntries e = activity_entries(v, r->trail_index[p]);
      work += static_cast<uint64_t>(e.count);
      for (int64_t q = 0; q < e.count; ++q) {
        const int32_t i = e.rows[q];
        const int32_t at = position[i];
        if (at >= 0 && at < count && listed[at] == i) continue;
        position[i] = count;
        listed[count++] = i;
      }
    }
  };
  collect(w->rev_lower);
  collect(w->rev_upper);
  // Rows of clauses the trial fixed would join here once the clause store
  // keeps a queue of them; without it the long clause rows are left out.
  for (int32_t c = 0; c < count; ++c) {
    const int32_t i = listed[c];
    const char sense = w->senses ? w->senses[i] : v.row_senses[i];
    if (w->var_types[n + i] == 'B' || sense == 'E') continue;
    const double rhs = v.row_rhs[i];
    const bool greater = sense == 'G';
    const int32_t known = greater ? w->inf_min[i] : w->inf_max[i];
    const double act = greater ? w->act_min[i] : w->act_max[i];
    const bool slack_now = known == 0 && (greater ? rhs + kSlackMargin < act : act < rhs - kSlackMargin);
    if (!slack_now && known != kProbeRowUntracked) continue;
    int32_t infinite = 0;
    const double a = row_activity_now(w, i, greater ? 0 : 1, &infinite);
    if (infinite) continue;
    const double s = greater ? a - rhs : rhs - a;
    if (s > kMinimumSlack && slacks->count < slacks->capacity) {
      slacks->rows[slacks->count] = i;
      slacks->trials[slacks->count] = trial;
      slacks->slacks[slacks->count] = s;
      ++slacks->count;
    }
    if (known != kProbeRowUntracked) (greater ? w->act_min[i] : w->act_max[i]) = a;
  }
  tick_add(ticks_of(w), work + static_cast<uint64_t>(count) + 1);
}

int probe_column(Environment *env, const Problem *lp, ProbeWork *w, RevArray *rev, PropQueue *rows, PropQueue *lits,
                 const double *lp_x, int32_t j, int32_t level, int32_t *failed, int64_t *fixed, int64_t *tightened,
                 int32_t *scratch, ProbeResultList *list, ProbeSlackList *slacks, double *work_done,
                 int64_t clique_budget) {
  ProbeResultList none = {0, 0, nullptr, nullptr, nullptr};
  if (!list) list = &none;
  list->count = 0;
  if (slacks) slacks->count = 0;
  int32_t infeasible_trial = -1;
  for (int32_t b = 0; b < 2 && infeasible_trial < 0; ++b)
    if (run_trial(env, lp, w, rev, rows, lits, j, b, level, scratch, slacks, work_done)) infeasible_trial = b;
  if (failed) *failed = infeasible_trial;

  if (infeasible_trial >= 0) {
    if (infeasible_trial == 0) list_push(list, j, 'L', 1.0);
    else list_trial_zero(rev, list);
    return level < 0 ? 0 : apply_results(w, rows, lits, list, fixed, tightened);
  }
  list_common_bounds(rev, scratch, list);
  if (level < 0) return 0;
  find_aggregations(env, w, rev, j, scratch, list);
  // What the trials teach is read off the trails before the results are
  // applied: applying them reuses the trails of the trial at 1.
  if (int st = learn_cliques(w, rev, lp_x, j, clique_budget)) return st;
  if (int st = learn_implications(w, rev, j, slacks)) return st;
  return apply_results(w, rows, lits, list, fixed, tightened);
}
