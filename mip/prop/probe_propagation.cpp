// Probing's own bound changes and propagation (see probe_work.h). Every
// change goes through probe_set_bound, which records it on the trails and
// updates the row activities by the change alone, so that a trial is
// propagated without recomputing rows and undone exactly.
#include <cmath>

#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/conflict_store.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probe_work.h"

namespace {

constexpr double kInfinite = 1e20;
// Row terms move toward a smaller activity by these factors.
constexpr double kShrink = 0.9999999999999997;
constexpr double kGrow = 1.0000000000000002;
constexpr double kLatticeTol = 1e-5;
constexpr double kClamp = 1e-6;       // a bound this far past the other one is taken as equal
constexpr double kNoMove = 1e-10;     // smaller moves are no change
constexpr double kCrossed = 1e-6;     // bounds crossed by more make the box empty
constexpr double kSignificant = 0.001;  // share of the domain a change must reach to queue rows
constexpr double kSetNonzero = 1e-5;  // a set member with a larger lower bound is nonzero
constexpr double kRowViolated = 0.001;  // fixed activity or slack off by more is infeasible
constexpr double kFixedActivity = 1e-6;
constexpr double kPrefixSlack = 1.00001;
constexpr double kContinuousLimit = 1e10;  // derived continuous bounds beyond are not applied
constexpr double kIntegerLimit = 2.1e9;    // derived integer bounds beyond are not applied
constexpr double kGubLinkRange = 1e76;

void charge(TickCounter *ticks, int64_t units) {
  if (ticks && units > 0) tick_add(ticks, static_cast<uint64_t>(units));
}

void set_flag(int *flag, int v) {
  if (flag) *flag = v;
}

bool binary_var(const ProbeWork *w, int32_t j) { return w->var_types && w->var_types[j] == 'B'; }
bool binary_column(const ProbeWork *w, int32_t j) { return j < w->view.col_count && binary_var(w, j); }
char row_sense(const ProbeWork *w, int32_t i) { return w->senses ? w->senses[i] : w->view.row_senses[i]; }

// Marks an item so that it is not queued while a rule works on it; the
// returned mark is what restore_mark puts back.
int32_t hold_mark(PropQueue *q, int32_t item) {
  const int32_t was = q->marks[item];
  if (was == 0) q->marks[item] = 1;
  return was;
}
void restore_mark(PropQueue *q, int32_t item, int32_t was) {
  if (was == 0) q->marks[item] = 0;
}

void clear_queues(ProbeWork *w, PropQueue *rows, PropQueue *lits) {
  prop_queue_clear(rows, w->ticks);
  prop_queue_clear(lits, w->ticks);
}

// The SOS rule on set s: at most one nonzero member (type 1) or two
// adjacent ones (type 2); the members outside the allowed positions get
// upper bound 0.
void sos_rule(ProbeWork *w, int32_t s, PropQueue *rows, PropQueue *lits, int *infeasible, int64_t *fixed,
              int64_t *tightened) {
  const PropWork &v = w->view;
  const int64_t b = v.sos_begin[s], e = v.sos_begin[s + 1];
  charge(w->ticks, e - b + 1);
  int64_t g = -1, g2 = -1, nonzero = 0;
  for (int64_t k = b; k < e; ++k) {
    if (v.lower[v.sos_cols[k]] <= kSetNonzero) continue;
    if (nonzero == 0) g = k - b;
    else if (nonzero == 1) g2 = k - b;
    ++nonzero;
  }
  if (nonzero == 0) return;
  int64_t keep_from = g, keep_to = g;
  if (v.sos_types[s] == '1') {
    if (nonzero >= 2) return set_flag(infeasible, 1);
  } else if (nonzero >= 3 || (nonzero == 2 && g2 != g + 1)) {
    return set_flag(infeasible, 1);
  } else if (nonzero == 2) {
    keep_to = g + 1;
  } else {
    keep_from = g - 1;
    keep_to = g + 1;
  }
  int bad = 0;
  for (int64_t k = b; k < e && !bad; ++k) {
    if (k - b >= keep_from && k - b <= keep_to) continue;
    const int32_t j = v.sos_cols[k];
    if (v.upper[j] < kNoMove) continue;
    probe_set_bound(w, rows, lits, j, 'U', 0.0, &bad, fixed, tightened);
  }
  set_flag(infeasible, bad);
}

// The implications with premise k at value over one table.
void apply_implications(ProbeWork *w, const ImplicationTable *table, int32_t k, int32_t value, PropQueue *rows,
                        PropQueue *lits, int *bad, int64_t *fixed, int64_t *tightened) {
  const int32_t n = w->view.col_count;
  const double *lower = w->view.lower, *upper = w->view.upper;
  int32_t premise = 0, premise_value = 0, implied = 0;
  char sense = 0;
  double bound = 0;
  int64_t steps = 0;
  for (int64_t e = impl_first_premise(table, k, value, &premise, &premise_value, &implied, &sense, &bound);
       e >= 0 && !*bad; e = impl_next_premise(table, e, &premise, &premise_value, &implied, &sense, &bound)) {
    ++steps;
    if (implied < 0 || implied >= n) continue;  // row slacks carry no activity here
    if (sense == 'L' && lower[implied] + kNoMove < bound)
      probe_set_bound(w, rows, lits, implied, 'L', bound, bad, fixed, tightened);
    else if (sense == 'U' && bound < upper[implied] - kNoMove)
      probe_set_bound(w, rows, lits, implied, 'U', bound, bad, fixed, tightened);
  }
  charge(w->ticks, 2 * steps + 1);
}

}  // namespace

void probe_row_activity(int64_t len, const int32_t *cols, const double *vals, const double *lower,
                        const double *upper, int negate, double *sum, int32_t *infinite, TickCounter *ticks) {
  double s = 0.0;
  int32_t inf = 0;
  for (int64_t k = 0; k < len; ++k) {
    const int32_t j = cols[k];
    const double c = negate ? -vals[k] : vals[k];
    if (c > 0) {
      const double l = lower[j];
      if (l <= -kInfinite) ++inf;
      else s += l * (l > 0 ? kShrink : kGrow) * c;
    } else {
      const double u = upper[j];
      if (u >= kInfinite) ++inf;
      else s += u * (u > 0 ? kGrow : kShrink) * c;
    }
  }
  *sum = s;
  *infinite = inf;
  charge(ticks, 3 * len + 1);
}

void probe_activities_init(ProbeWork *w, int all_rows) {
  const PropWork &v = w->view;
  for (int32_t i = 0; i < v.row_count; ++i) {
    const int64_t b = v.row_begin[i], len = v.row_end[i] - b;
    const int32_t cls = v.row_class_a ? v.row_class_a[i] : -1;
    if (!all_rows && v.rcol_begin && !prop_row_stays_linear(cls, len)) {
      w->act_min[i] = w->act_max[i] = 0.0;
      w->inf_min[i] = w->inf_max[i] = kProbeRowUntracked;
      continue;
    }
    probe_row_activity(len, v.row_cols + b, v.row_values + b, v.lower, v.upper, 0, &w->act_min[i], &w->inf_min[i],
                       w->ticks);
    double negated = 0.0;
    probe_row_activity(len, v.row_cols + b, v.row_values + b, v.lower, v.upper, 1, &negated, &w->inf_max[i],
                       w->ticks);
    w->act_max[i] = -negated;
  }
  charge(w->ticks, v.row_count);
}

void probe_set_bound(ProbeWork *w, PropQueue *rows, PropQueue *lits, int32_t j, char sense, double x,
                     int *infeasible, int64_t *fixed, int64_t *tightened) {
  PropWork &v = w->view;
  const int32_t n = v.col_count, R = v.row_count;
  const bool raise = sense == 'L';
  double *lower = v.lower, *upper = v.upper;
  set_flag(infeasible, 0);
  const double t = raise ? lower[j] : upper[j];
  const bool old_infinite = raise ? t <= -kInfinite : t >= kInfinite;
  if (j < n && v.col_types && v.col_types[j] != 'B')
    x = raise ? cprobe_round_up(v.lattice, j, x, kLatticeTol) : cprobe_round_down(v.lattice, j, x, kLatticeTol);
  double delta = 0.0;
  bool significant = true;
  if (raise) {
    const double u = upper[j];
    if (u < x && x <= u + kClamp) x = u;
    if (x <= t + kNoMove) return;
    if (!old_infinite) {
      delta = x - t;
      significant = u >= kInfinite ? delta >= kSignificant * std::fabs(t) : delta >= kSignificant * (u - t);
    } else {
      delta = x;
    }
    prop_rev_set(w->rev_lower, j, x);
  } else {
    const double l = lower[j];
    if (l - kClamp <= x && x < l) x = l;
    if (x >= t - kNoMove) return;
    if (!old_infinite) {
      delta = x - t;
      significant = l <= -kInfinite ? -delta >= kSignificant * std::fabs(t) : -delta >= kSignificant * (t - l);
    } else {
      delta = x;
    }
    prop_rev_set(w->rev_upper, j, x);
  }
  if (int64_t *count = binary_var(w, j) ? fixed : tightened) ++*count;

  const bool empty = upper[j] - lower[j] < -kCrossed;
  if (empty) {
    set_flag(infeasible, 1);
  } else if (j < n) {
    // A member whose lower bound became positive may force its sets.
    if (raise && v.col_sos_begin && x > kSetNonzero && t <= kSetNonzero) {
      for (int64_t k = v.col_sos_begin[j]; k < v.col_sos_begin[j + 1]; ++k) {
        const int32_t item = 2 * R + v.col_sos_list[k];
        if (rows->marks[item] == 0) prop_queue_push(rows, item);
      }
      charge(w->ticks, v.col_sos_begin[j + 1] - v.col_sos_begin[j]);
    }
    if (binary_var(w, j)) {
      const int32_t item = raise ? n + j : j;
      if ((!w->link_free || !w->link_free[item]) && lits->marks[item] == 0) prop_queue_push(lits, item);
      if (v.conflicts) conflict_store_note_tightening(v.conflicts, v.conflict_pool, j, sense, w->ticks);
    }
  }

  // The activities follow the change even on an empty box, so that the
  // undo restores them exactly.
  if (j >= n || v.no_rows) return;
  const ProbeColumnEntries c = probe_activity_entries(w, j);
  const double dir = raise ? 1.0 : -1.0;
  for (int64_t k = c.begin; k < c.end; ++k) {
    const int32_t i = c.rows[k];
    const double a = c.values[k];
    if (a == 0.0) continue;
    if (a * dir > 0) {
      if (w->inf_min[i] == kProbeRowUntracked) continue;
      w->act_min[i] += delta * a;
      if (old_infinite) --w->inf_min[i];
      if (!empty && significant && w->inf_min[i] == 0 && row_sense(w, i) != 'G' &&
          v.row_ranges[i] - kNoMove > v.row_rhs[i] - w->act_min[i] && rows->marks[i] == 0)
        prop_queue_push(rows, i);
    } else {
      if (w->inf_max[i] == kProbeRowUntracked) continue;
      w->act_max[i] += delta * a;
      if (old_infinite) --w->inf_max[i];
      if (!empty && significant && w->inf_max[i] == 0 && row_sense(w, i) != 'L' &&
          v.row_ranges[i] - kNoMove > w->act_max[i] - v.row_rhs[i] && rows->marks[R + i] == 0)
        prop_queue_push(rows, R + i);
    }
  }
  // Per entry: its row and value, the row's activity and count of infinite
  // bounds, and the row's sense, range, right-hand side and mark when the
  // change may queue it.
  charge(w->ticks, 4 * (c.end - c.begin) + 1);
}

void probe_undo_activities(ProbeWork *w) {
  const PropWork &v = w->view;
  const int32_t n = v.col_count;
  if (v.no_rows) return;
  int64_t visited = 0;
  for (int side = 0; side < 2; ++side) {
    const RevArray *r = side == 0 ? w->rev_lower : w->rev_upper;
    const double *now = side == 0 ? v.lower : v.upper;
    for (int32_t p = 0; p < r->trail_len; ++p) {
      const int32_t k = r->trail_index[p];
      if (k >= n) continue;
      const double saved = r->trail_saved[p], trial = now[k];
      const bool was_infinite = side == 0 ? saved <= -kInfinite : saved >= kInfinite;
      const double gain = was_infinite ? -trial : saved - trial;
      const ProbeColumnEntries c = probe_activity_entries(w, k);
      for (int64_t e = c.begin; e < c.end; ++e) {
        const int32_t i = c.rows[e];
        const double a = c.values[e];
        if (a == 0.0) continue;
        // The side a change of this bound moved: the lower bound of a
        // positive entry and the upper bound of a negative one set the
        // minimum.
        const bool min_side = side == 0 ? a > 0 : a < 0;
        int32_t *inf = min_side ? w->inf_min : w->inf_max;
        if (inf[i] == kProbeRowUntracked) continue;
        (min_side ? w->act_min : w->act_max)[i] += gain * a;
        if (was_infinite) ++inf[i];
      }
      visited += c.end - c.begin;
    }
  }
  // Per entry as when the bound was set: its row and value, the row's
  // activity and count of infinite bounds.
  charge(w->ticks, 4 * visited + 1);
}

void probe_clique_fix(ProbeWork *w, const CliqueTable *table, PropQueue *rows, PropQueue *lits, int32_t j, int32_t v,
                      int *infeasible, int64_t *fixed, int64_t *tightened) {
  set_flag(infeasible, 0);
  if (!table) return;
  const int32_t complemented = v == 0 ? 1 : 0;
  const int32_t count = clique_table_incidence_count(table, j, complemented);
  const int32_t *list = clique_table_incidence_list(table, j, complemented);
  if (!list || count <= 0) return;
  const double *lower = w->view.lower, *upper = w->view.upper;
  int bad = 0;
  // Each clique costs its size and literal list, each literal read the
  // column's bound it tests.
  int64_t visited = 2 * int64_t{count};
  for (int32_t c = 0; c < count && !bad; ++c) {
    const int32_t size = clique_table_size_of(table, list[c]);
    const int32_t *lits_of = clique_table_literals_of(table, list[c]);
    if (!lits_of) continue;
    for (int32_t p = 0; p < size && !bad; ++p) {
      const int32_t l = lits_of[p];
      const int32_t k = clique_literal_column(l);
      visited += 2;
      if (k == j) continue;
      if (l > 0 && upper[k] > 0.5) probe_set_bound(w, rows, lits, k, 'U', 0.0, &bad, fixed, tightened);
      else if (l < 0 && lower[k] < 0.5) probe_set_bound(w, rows, lits, k, 'L', 1.0, &bad, fixed, tightened);
    }
  }
  charge(w->ticks, visited + 1);
  set_flag(infeasible, bad);
}

void probe_indicator_fix(ProbeWork *w, PropQueue *rows, PropQueue *lits, int32_t j, char sense, int *infeasible,
                         int64_t *fixed, int64_t *tightened) {
  set_flag(infeasible, 0);
  const PropWork &v = w->view;
  if (v.ind_count <= 0 || !v.col_ind_begin || !v.col_ind_list || !binary_column(w, j)) return;
  // Which value of the binary activates an indicator: -1 at 0, +1 at 1.
  const int32_t active = sense == 'U' ? -1 : 1;
  int bad = 0;
  for (int64_t p = v.col_ind_begin[j]; p < v.col_ind_begin[j + 1] && !bad; ++p) {
    const int32_t e = v.col_ind_list[p];
    if (v.ind_active[e] != active || (v.ind_disabled && v.ind_disabled[e])) continue;
    const double x = v.ind_rhs[e];
    const int32_t c = v.ind_col[e];
    const char s = v.ind_sense[e];
    if (std::fabs(x) > kIntegerLimit) continue;
    const bool continuous = w->var_types[c] == 'C';
    if (s == 'L' || s == 'E')
      probe_set_bound(w, rows, lits, c, 'U', continuous ? x : std::floor(x + kLatticeTol), &bad, fixed, tightened);
    if (!bad && (s == 'G' || s == 'E'))
      probe_set_bound(w, rows, lits, c, 'L', continuous ? x : std::ceil(x - kLatticeTol), &bad, fixed, tightened);
  }
  charge(w->ticks, v.col_ind_begin[j + 1] - v.col_ind_begin[j] + 1);
  set_flag(infeasible, bad);
}

void probe_row_side(ProbeWork *w, int32_t row, int32_t side, PropQueue *rows, PropQueue *lits, int *infeasible,
                    int64_t *fixed, int64_t *tightened) {
  PropWork &v = w->view;
  const int32_t R = v.row_count, i = row;
  set_flag(infeasible, 0);
  const char sense = row_sense(w, i);
  const double rhs = v.row_rhs[i];
  if (w->inf_min[i] == kProbeRowUntracked || w->inf_max[i] == kProbeRowUntracked) return;
  // A fixed activity only has to be checked against the right-hand side.
  if (w->inf_min[i] == 0 && w->inf_max[i] == 0 && std::fabs(w->act_max[i] - w->act_min[i]) < kFixedActivity) {
    const double lo = w->act_min[i], hi = w->act_max[i];
    if ((sense == 'L' && rhs + kRowViolated < lo) || (sense == 'G' && hi < rhs - kRowViolated) ||
        (sense == 'E' && std::fabs(lo - rhs) > kRowViolated))
      set_flag(infeasible, 1);
    return;
  }
  // Side 0 reads the row as sum a x <= rhs, side 1 as sum -a x <= -rhs.
  if (side == 0 ? sense == 'G' : sense == 'L') return;
  const int32_t item = side * R + i;
  const int32_t was = hold_mark(rows, item);
  const int64_t b = v.row_begin[i], e = v.row_end[i];
  const int32_t *cols = v.row_cols;
  const double *vals = v.row_values;
  double *lower = v.lower, *upper = v.upper;
  int bad = 0;

  bool linked = false;
  if (v.row_ranges[i] == kGubLinkRange && w->gub && w->gub_fix_list && w->gub->nrows == R &&
      w->gub->ncols == v.col_count) {
    GubLinkRowResult res{};
    if (gub_link_propagate_row(w->gub, v.row_begin, v.row_end, cols, vals, v.row_rhs, v.col_types, v.lattice, lower,
                               upper, i, side == 0, side == 1, w->gub_fix_list, w->gub_fix_capacity, &res,
                               w->ticks) == 0) {
      linked = true;
      const int32_t n = v.col_count;
      if (res.infeasible) bad = 1;
      for (int32_t f = 0; f < res.fix_count && !bad; ++f) {
        const int32_t l = w->gub_fix_list[f];
        if (l < n) probe_set_bound(w, rows, lits, l, 'U', 0.0, &bad, fixed, tightened);
        else probe_set_bound(w, rows, lits, l - n, 'L', 1.0, &bad, fixed, tightened);
      }
      const int32_t y = res.y_col;
      if (!bad && y >= 0 && res.y_lb > lower[y] + kNoMove)
        probe_set_bound(w, rows, lits, y, 'L', res.y_lb, &bad, fixed, tightened);
      if (!bad && y >= 0 && res.y_ub < upper[y] - kNoMove)
        probe_set_bound(w, rows, lits, y, 'U', res.y_ub, &bad, fixed, tightened);
    }
  }

  if (!linked) {
    const double sigma = side == 0 ? 1.0 : -1.0;
    double activity = 0.0;
    int32_t inf = 0;
    probe_row_activity(e - b, cols + b, vals + b, lower, upper, side, &activity, &inf, w->ticks);
    if (side == 0) {
      w->act_min[i] = activity;
      w->inf_min[i] = inf;
    } else {
      w->act_max[i] = -activity;
      w->inf_max[i] = inf;
    }
    const double slack = sigma * rhs - activity;
    if (inf == 0 && slack < -kRowViolated) {
      bad = 1;
    } else if (inf == 0 && slack < v.row_ranges[i] - kNoMove) {
      // Binary prefix: the row lists its binary columns first, by decreasing
      // |a|, so the scan ends at the first entry too small to matter.
      int64_t k = b;
      while (k < e && binary_var(w, cols[k])) ++k;
      for (int64_t p = b; p < k && !bad; ++p) {
        const double d = sigma * vals[p];
        if (std::fabs(d) < kPrefixSlack * slack) break;
        const int32_t c = cols[p];
        if (lower[c] != 0.0 || upper[c] != 1.0) continue;
        if (d > kNoMove) probe_set_bound(w, rows, lits, c, 'U', 0.0, &bad, fixed, tightened);
        else if (d < -kNoMove) probe_set_bound(w, rows, lits, c, 'L', 1.0, &bad, fixed, tightened);
      }
      // The other entries: each may use at most the slack.
      for (int64_t p = k; p < e && !bad; ++p) {
        const double d = sigma * vals[p];
        const int32_t c = cols[p];
        const double l = lower[c], u = upper[c];
        const bool continuous = w->var_types[c] == 'C';
        if (d > kNoMove && (u - l) * d - kNoMove > slack) {
          const double raw = l + slack / d;
          const double nu = continuous ? raw : std::floor(raw + kLatticeTol);
          const bool too_far = continuous ? nu > kContinuousLimit : nu > kIntegerLimit;
          if (!too_far && nu < u - kNoMove) probe_set_bound(w, rows, lits, c, 'U', nu, &bad, fixed, tightened);
        } else if (d < -kNoMove && slack < -(u - l) * d - kNoMove) {
          const double raw = u + slack / d;
          const double nl = continuous ? raw : std::ceil(raw - kLatticeTol);
          const bool too_far = continuous ? nl < -kContinuousLimit : nl < -kIntegerLimit;
          if (!too_far && nl > l + kNoMove) probe_set_bound(w, rows, lits, c, 'L', nl, &bad, fixed, tightened);
        }
      }
      charge(w->ticks, 2 * (e - b) + 1);
    }
  }
  restore_mark(rows, item, was);
  set_flag(infeasible, bad);
}

void probe_implication_pass(ProbeWork *w, PropQueue *rows, PropQueue *lits, int *infeasible, int64_t *fixed,
                            int64_t *tightened) {
  set_flag(infeasible, 0);
  const int32_t n = w->view.col_count;
  const double *lower = w->view.lower, *upper = w->view.upper;
  const ImplicationTable *learned = w->new_impls != w->impls ? w->new_impls : nullptr;
  int bad = 0;
  for (int32_t value = 0; value < 2 && !bad; ++value) {
    const RevArray *r = value == 0 ? w->rev_upper : w->rev_lower;
    const int32_t len = r->trail_len;
    for (int32_t p = 0; p < len && !bad; ++p) {
      const int32_t k = r->trail_index[p];
      if (k >= n || !binary_var(w, k)) continue;
      // Only a premise that holds: an entry may be on the trail with its
      // bound written back unchanged.
      if (value == 0 ? upper[k] >= 0.5 : lower[k] <= 0.5) continue;
      if (learned) apply_implications(w, learned, k, value, rows, lits, &bad, fixed, tightened);
      if (!bad && w->impls) apply_implications(w, w->impls, k, value, rows, lits, &bad, fixed, tightened);
    }
    charge(w->ticks, len + 1);
  }
  set_flag(infeasible, bad);
}

void probe_apply_bound(ProbeWork *w, int32_t j, char sense, double x, PropQueue *rows, PropQueue *lits, int follow,
                       int *infeasible, int64_t *fixed, int64_t *tightened) {
  const int32_t n = w->view.col_count;
  const bool column = j < n;
  const int32_t item = sense == 'U' ? j : n + j;
  const int32_t was = column ? hold_mark(lits, item) : 0;
  int64_t own_fixed = 0, own_tightened = 0;
  int bad = 0;
  probe_set_bound(w, rows, lits, j, sense, x, &bad, &own_fixed, &own_tightened);
  if (column) restore_mark(lits, item, was);
  if (fixed) *fixed += own_fixed;
  if (tightened) *tightened += own_tightened;
  set_flag(infeasible, bad);
  if (bad) return clear_queues(w, rows, lits);
  if (own_fixed + own_tightened > 0 && binary_column(w, j)) {
    const int32_t v = sense == 'U' ? 0 : 1;
    probe_clique_fix(w, w->view.cliques, rows, lits, j, v, &bad, fixed, tightened);
    if (!bad && w->new_cliques && w->new_cliques != w->view.cliques)
      probe_clique_fix(w, w->new_cliques, rows, lits, j, v, &bad, fixed, tightened);
    if (bad) {
      set_flag(infeasible, 1);
      return clear_queues(w, rows, lits);
    }
  }
  if (follow) {
    probe_implication_pass(w, rows, lits, &bad, fixed, tightened);
    if (bad) {
      set_flag(infeasible, 1);
      return clear_queues(w, rows, lits);
    }
  }
  probe_indicator_fix(w, rows, lits, j, sense, &bad, fixed, tightened);
  if (bad) {
    set_flag(infeasible, 1);
    clear_queues(w, rows, lits);
  }
}

void probe_propagate(ProbeWork *w, PropQueue *rows, PropQueue *lits, int *infeasible, int64_t *fixed,
                     int64_t *tightened) {
  const int32_t n = w->view.col_count, R = w->view.row_count;
  int bad = 0;
  while (!bad) {
    // Literal phase: the cliques and indicators of every binary fixed.
    while (!prop_queue_empty(lits) && !bad) {
      const int32_t g = prop_queue_pop(lits);
      const int32_t j = g < n ? g : g - n, v = g < n ? 0 : 1;
      if (!binary_column(w, j)) continue;
      probe_clique_fix(w, w->view.cliques, rows, lits, j, v, &bad, fixed, tightened);
      if (!bad && w->new_cliques && w->new_cliques != w->view.cliques)
        probe_clique_fix(w, w->new_cliques, rows, lits, j, v, &bad, fixed, tightened);
      if (!bad) probe_indicator_fix(w, rows, lits, j, v == 0 ? 'U' : 'L', &bad, fixed, tightened);
    }
    if (bad) break;
    // With both queues empty, the stored clauses would be propagated here
    // over the current bounds, their fixed literals applied through
    // probe_set_bound and the literal phase run again. A run has no
    // clause store in probing's work record yet (view.conflicts stays null),
    // so the row queue decides.
    if (prop_queue_empty(rows)) break;
    // Row phase: one item, then the literals it fixed.
    const int32_t item = prop_queue_pop(rows);
    if (item < 2 * R) {
      probe_row_side(w, item % R, item / R, rows, lits, &bad, fixed, tightened);
    } else {
      const int32_t s = item - 2 * R;
      const int32_t was = hold_mark(rows, item);
      sos_rule(w, s, rows, lits, &bad, fixed, tightened);
      restore_mark(rows, item, was);
    }
  }
  clear_queues(w, rows, lits);
  set_flag(infeasible, bad);
}

void probe_apply_list(ProbeWork *w, PropQueue *rows, PropQueue *lits, int32_t count, const int32_t *cols,
                      const char *senses, const double *values, int direct, int *infeasible, int64_t *fixed,
                      int64_t *tightened) {
  clear_queues(w, rows, lits);
  int bad = 0;
  for (int32_t k = 0; k < count && !bad; ++k) {
    if (direct) probe_set_bound(w, rows, lits, cols[k], senses[k], values[k], &bad, fixed, tightened);
    else probe_apply_bound(w, cols[k], senses[k], values[k], rows, lits, 0, &bad, fixed, tightened);
  }
  if (!direct && !bad) {
    probe_implication_pass(w, rows, lits, &bad, fixed, tightened);
    prop_rev_mark(w->rev_lower);
    prop_rev_mark(w->rev_upper);
  }
  if (!bad) probe_propagate(w, rows, lits, &bad, fixed, tightened);
  else clear_queues(w, rows, lits);
  set_flag(infeasible, bad);
}
