// Column-bound edits of a working LP with the upkeep of its warm start, and
// the bound helpers of branching.
#include "mip/run/working_lp_bounds.h"

#include <cmath>
#include <cstdlib>

#include "factor/lu_factor.h"
#include "mip/data/bound_change_list.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "simplex/common/records.h"
#include "simplex/dual/dual_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/primal/primal_work.h"
#include "simplex/simplex_state.h"

IndImpliedBoundChangesFn ind_implied_bound_changes_hook = nullptr;

namespace {

constexpr double kFixedGap = SPLX_FIXED_GAP;  // fixed below this width, crossed below its negative

bool is_free(double lower, double upper) { return lower <= -LP_INFBOUND && upper >= LP_INFBOUND; }

// What an edit works on: the LP data, the statuses it keeps (null when the
// problem holds neither a basic solution nor a factored basis), the simplex
// state with its marks, and the scale factors (null when unscaled).
struct EditScope {
  Environment *env;
  Problem *lp;
  LpData *d;
  int32_t *status;
  SimplexState *st;
  const double *scale;
  TickCounter *ticks;

  EditScope(Environment *e, Problem *p) : env(e), lp(p), d(p->data), status(nullptr), st(p->simplex) {
    if ((lp_has_basic_solution(p) || lp_has_factor(p)) && p->solution) status = p->solution->status_all;
    scale = lp_is_scaled(p) ? d->colscale : nullptr;
    ticks = lp_ticks(e);
  }
  bool marks_valid() const { return lp_simplex_marks_valid(lp); }
  double scaled(int32_t j, double v) const { return scale ? v * scale[j] : v; }
  // The marks are rebuilt by the next solve; the pricing copy and the dual
  // simplex's signed costs, which leave out the columns the marks call
  // fixed, are rebuilt with them.
  void drop_marks() const {
    lp_clear_simplex_state_flag(lp);
    lp_clear_simplex_second_flag(lp);
    price_mark_row_copy_stale(lp);
    dual_mark_values_stale(lp);
  }
  // A column's status moved between a sign the pricing copy stores negated
  // (at upper) and one it stores plain: the copy and the signed cost follow
  // while the marks are valid, else the copy is rebuilt from the statuses.
  void flip(int32_t j, bool marks) const {
    if (marks) price_row_copy_flip_column(lp, j, ticks);
    else price_mark_row_copy_stale(lp);
    price_set_primal_cost(lp, j);
  }
};

// Status of a column after a node load (old status, infinite new lower,
// infinite new upper); *flip when the pricing copy's sign of it changes.
int32_t node_load_status(int32_t old, bool lower_inf, bool upper_inf, bool *flip) {
  *flip = false;
  switch (old) {
    case SPLX_AT_LOWER:
      if (!lower_inf) return SPLX_AT_LOWER;
      if (!upper_inf) return *flip = true, SPLX_AT_UPPER;
      return SPLX_FREE_OR_SUPERBASIC;
    case SPLX_AT_UPPER:
      if (!upper_inf) return SPLX_AT_UPPER;
      *flip = true;
      return lower_inf ? SPLX_FREE_OR_SUPERBASIC : SPLX_AT_LOWER;
    case SPLX_FREE_OR_SUPERBASIC:
      if (!lower_inf) return SPLX_AT_LOWER;
      if (!upper_inf) return *flip = true, SPLX_AT_UPPER;
      return SPLX_FREE_OR_SUPERBASIC;
    default: return old;
  }
}

// Status of a column after a single or list edit.
int32_t edit_status(int32_t old, bool lower_inf, bool upper_inf, bool *flip) {
  *flip = false;
  if (old == SPLX_BASIC) return old;
  if (lower_inf && upper_inf) return SPLX_FREE_OR_SUPERBASIC;
  if (old == SPLX_AT_LOWER && lower_inf) return SPLX_AT_UPPER;
  if (old == SPLX_AT_UPPER && !lower_inf && upper_inf) return SPLX_AT_LOWER;
  if (old == SPLX_FREE_OR_SUPERBASIC) {
    if (!lower_inf) return SPLX_AT_LOWER;
    *flip = true;
    return SPLX_AT_UPPER;
  }
  return old;
}

// Repairs column j's status after an edit by the edit table.
void repair_by_edit_table(const EditScope &s, int32_t j, bool marks) {
  if (!s.status) return;
  bool flip = false;
  const int32_t now = edit_status(s.status[j], s.d->lb[j] <= -LP_INFBOUND, s.d->ub[j] >= LP_INFBOUND, &flip);
  s.status[j] = now;
  if (flip) s.flip(j, marks);
}

bool valid_column(const LpData *d, int32_t j) { return j >= 0 && j < d->ncols; }

// The marks pass of the list edits over the edited columns: the free count
// moves by free_change; a column that became fixed is marked, one that is no
// longer fixed unmarked, crossing bounds drop the marks. On_fixed runs on a
// column about to be marked fixed (before its mark changes), on_unfixed on
// one just unmarked.
template <class Fixed, class Unfixed>
void marks_pass(const EditScope &s, int32_t count, const int32_t *indices, int32_t free_change, Fixed on_fixed,
                Unfixed on_unfixed) {
  if (!s.marks_valid()) {
    lp_clear_simplex_second_flag(s.lp);
    return;
  }
  SimplexState *st = s.st;
  const LpData *d = s.d;
  st->n_free += free_change;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = indices[k];
    if (!valid_column(d, j)) continue;
    const double gap = d->ub[j] - d->lb[j];
    if (gap < -kFixedGap) {
      s.drop_marks();
      break;
    }
    const bool fixed = gap < kFixedGap;
    if (fixed && st->col_ints[j] != SPLX_MARK_FIXED) {
      on_fixed(j);
      st->col_ints[j] = SPLX_MARK_FIXED;
      st->n_fixed += 1;
      st->nz_unfixed -= d->matcnt[j];
      lp_clear_simplex_second_flag(s.lp);
    } else if (!fixed && st->col_ints[j] == SPLX_MARK_FIXED) {
      st->col_ints[j] = SPLX_MARK_ELIGIBLE;
      st->n_fixed -= 1;
      st->nz_unfixed += d->matcnt[j];
      lp_clear_simplex_second_flag(s.lp);
      on_unfixed(j);
    } else if (fixed) {
      lp_clear_simplex_second_flag(s.lp);  // a fixed column moved: its saved value is stale
    }
  }
  tick_add(s.ticks, 4 * static_cast<uint64_t>(count) + 1);
}

// The implied changes of the indicator constraints under the bounds lb/ub,
// applied by apply (a call of the same edit without indicator data). 0, its
// status, or ZRVERR_UNSUPPORTED when no owner collects them.
template <class Apply>
int apply_implied(Environment *env, const Problem *lp, const double *lb, const double *ub, int32_t ncols,
                  const ImpliedBoundsArgs *implied, Apply apply) {
  if (!ind_implied_bound_changes_hook) return ZRVERR_UNSUPPORTED;
  BoundChangeList *out = implied->out;
  if (int r = ind_implied_bound_changes_hook(env, lp, implied->ind, lb, ub, ncols, implied->marks, out)) return r;
  return apply(out->count, out->indices, out->types, out->values);
}

bool has_implied(const ImpliedBoundsArgs *implied) { return implied && implied->ind && implied->marks && implied->out; }

bool usable(const Problem *lp) { return lp_is_valid(lp) && lp->data->lb && lp->data->ub; }

// Rows among the first nrows whose slack entry is exactly 0 and that are not
// yet equalities, visited in order.
template <class Fn> int32_t each_row_to_equality(const LpData *d, int32_t nrows, const double *slack, Fn fn) {
  int32_t found = 0;
  for (int32_t i = 0; i < nrows; ++i)
    if (slack[i] == 0.0 && d->sense[i] != 'E') fn(i), ++found;
  return found;
}

int32_t clamp_rows(const LpData *d, int32_t nrows) { return nrows < 0 ? 0 : nrows > d->nrows ? d->nrows : nrows; }

// Turns the inequality row i of a node LP into an equality and keeps its
// warm start: an equality has no slack column, so the row's slack leaves the
// column space and the later slack and unit columns move down one place in
// the inequality lists, the statuses, reduced costs, marks and the basis
// header. A basic slack of an 'L' row stays in the basis as the row's unit
// column (the same column of the matrix, now fixed at zero), so the factor
// stays valid; that of a 'G' row (the negated unit column) only keeps its
// place in the basis, and the factor is refactored from it. false when the
// LP is in a state this does not cover (no warm start to keep, a ranged row,
// pending changes, stale lists, superbasic columns): the caller changes the
// sense the ordinary way.
bool row_to_equality_warm(Problem *lp, int32_t i) {
  LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  const char old = d->sense[i];
  if (old != 'L' && old != 'G') return false;
  if (!sol || !sol->status_all || !sol->head || (!lp_has_basic_solution(lp) && !lp_has_factor(lp))) return false;
  if (!d->ineq_lists_valid || d->pending_range_cols > 0 || (d->cache && !d->cache->clean)) return false;
  if (sol->superbasic_primal.count > 0 || sol->superbasic_dual.count > 0) return false;
  const int32_t base = d->ncols_total, end = d->ref_cols, m = d->nrows;
  // Fixed columns taken out of the problem are listed by their place in the
  // column space, and so are the marks.
  SimplexState *state = lp->simplex;
  if (state && (state->columns_out != 0 || (state->col_ints && state->col_ints_len < end))) return false;
  int32_t js = -1;
  for (int32_t j = base; j < d->ncols_slack; ++j)
    if (d->ineq_rows[j - base] == i) {
      js = j;
      break;
    }
  if (js < 0) return false;
  const bool basic = sol->status_all[js] == SPLX_BASIC;
  int32_t *marks = state ? state->col_ints : nullptr;
  for (int32_t j = js; j + 1 < end; ++j) {
    d->ineq_rows[j - base] = d->ineq_rows[j + 1 - base];
    d->ineq_coef[j - base] = d->ineq_coef[j + 1 - base];
    sol->status_all[j] = sol->status_all[j + 1];
    if (sol->dj) sol->dj[j] = sol->dj[j + 1];
    if (marks) marks[j] = marks[j + 1];
  }
  d->ncols_slack -= 1;
  d->ref_cols = end - 1;
  if (state) {
    // The measure counts one entry per slack; the saved list of fixed
    // columns is made again.
    if (state->state_flag) state->nz_unfixed -= 1;
    lp_clear_simplex_second_flag(lp);
  }
  int32_t unit = -1;
  if (basic) {
    // The row's unit column goes behind the others, basic in the slack's
    // place.
    unit = d->ref_cols;
    d->ineq_rows[unit - base] = i;
    d->ineq_coef[unit - base] = 1.0;
    d->ref_cols = unit + 1;
    sol->status_all[unit] = SPLX_BASIC;
    if (sol->dj) sol->dj[unit] = 0.0;
    if (marks) marks[unit] = SPLX_MARK_ELIGIBLE;
  }
  for (int32_t p = 0; p < m; ++p) {
    if (sol->head[p] == js) {
      sol->head[p] = unit;
      // The unit column's value is the negated slack of a 'G' row.
      if (old == 'G' && sol->basic_x) sol->basic_x[p] = -sol->basic_x[p];
    } else if (sol->head[p] > js) {
      sol->head[p] -= 1;
    }
  }
  // Row values and duals follow the orientation of the new sense: 'G' rows
  // store activity - rhs and their dual negated, equalities as 'L' rows.
  if (old == 'G') {
    if (sol->slack) sol->slack[i] = -sol->slack[i];
    if (sol->pi) sol->pi[i] = -sol->pi[i];
    if (basic) lp_factor_invalidate(lp);
  }
  if (StartRecord *st = lp->start) {
    if (lp_has_basis(lp) && st->rstat && st->rstat[i] != 1) st->rstat[i] = 0;
    if (old == 'G' && lp_has_primal_start(lp)) st->rowact[i] = -st->rowact[i];
    if (old == 'G' && lp_has_dual_start(lp)) st->pi[i] = -st->pi[i];
  }
  d->sense[i] = 'E';
  lp_reset_unit_equality(lp);
  if (lp->heur_record) lp->heur_record->index = -1;
  // The primal simplex keeps weights by column: made again when it runs.
  primal_free_work(lp);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Node loading.

void mipdata_load_node_bounds(Environment *env, Problem *lp, int32_t nrows, const double *lower,
                              const double *upper) {
  if (!usable(lp) || !lower || !upper) return;
  EditScope s(env, lp);
  LpData *d = s.d;
  const int32_t n = d->ncols;
  nrows = clamp_rows(d, nrows);
  auto new_lower = [&](int32_t j) { return lower[j] > -LP_INFBOUND ? s.scaled(j, lower[j]) : lower[j]; };
  auto new_upper = [&](int32_t j) { return upper[j] < LP_INFBOUND ? s.scaled(j, upper[j]) : upper[j]; };

  // A wholesale change of the fixed set drops the marks before the loop.
  bool marks = s.marks_valid();
  if (marks) {
    int64_t fixed_now = 0, fixed_new = 0;
    for (int32_t j = 0; j < n; ++j) fixed_now += d->ub[j] - d->lb[j] < kFixedGap;
    for (int32_t j = 0; j < n; ++j) fixed_new += new_upper(j) - new_lower(j) < kFixedGap;
    tick_add(s.ticks, 4 * static_cast<uint64_t>(n));
    if (static_cast<double>(std::llabs(fixed_now - fixed_new)) > 0.1 * n) {
      s.drop_marks();
      marks = false;
    }
  }

  bool changed = false;
  int32_t free_change = 0, fixed_change = 0;
  int64_t nz_change = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double lo = new_lower(j), up = new_upper(j);
    if (std::fabs(lo - d->lb[j]) < kFixedGap && std::fabs(up - d->ub[j]) < kFixedGap) continue;
    changed = true;
    free_change += static_cast<int32_t>(is_free(lo, up)) - static_cast<int32_t>(is_free(d->lb[j], d->ub[j]));
    if (marks) {
      int32_t *mark = &s.st->col_ints[j];
      const double gap = up - lo;
      if (gap < -kFixedGap) {
        s.drop_marks();
        marks = false;
      } else if (gap < kFixedGap) {
        // A newly fixed column is marked (the pricing copy, rebuilt after the
        // load, leaves it out); a column fixed before keeps its mark but its
        // saved value is stale.
        if (*mark != SPLX_MARK_FIXED) {
          *mark = SPLX_MARK_FIXED;
          price_set_primal_cost(lp, j);
          fixed_change += 1;
          nz_change -= d->matcnt[j];
        }
        lp_clear_simplex_second_flag(lp);
      } else if (*mark == SPLX_MARK_FIXED) {
        *mark = SPLX_MARK_ELIGIBLE;
        s.drop_marks();
        marks = false;
      }
    }
    if (s.status) {
      bool flip = false;
      s.status[j] = node_load_status(s.status[j], lo <= -LP_INFBOUND, up >= LP_INFBOUND, &flip);
      if (flip) price_set_primal_cost(lp, j);  // the pricing copy follows when it is rebuilt
    }
    d->lb[j] = lo;
    d->ub[j] = up;
  }
  tick_add(s.ticks, 7 * static_cast<uint64_t>(n) + 1);

  if (s.st) {
    s.st->nz_unfixed += nz_change;
    if (marks) {
      s.st->n_free += free_change;
      s.st->n_fixed += fixed_change;
    } else {
      lp_clear_simplex_second_flag(lp);
    }
  }

  const double *slack = upper + n;
  const int32_t turned = each_row_to_equality(d, nrows, slack, [&](int32_t i) {
    const char e = 'E';
    if (!row_to_equality_warm(lp, i)) chg_sense(env, lp, 1, &i, &e);
  });
  tick_add(s.ticks, 2 * static_cast<uint64_t>(nrows) + 1);
  // The previous node's optimum is no answer for this one; basis and factor
  // stay. The pricing row copy and the dual simplex's values are rebuilt from
  // the kept basis: kept in step one column at a time, they gave wrong optima
  // after loads that widened bounds again.
  if (changed || turned) {
    lp_clear_status(lp);
    price_mark_row_copy_stale(lp);
    dual_mark_values_stale(lp);
  }
}

// ---------------------------------------------------------------------------
// Whole-array bound sets.

int mipdata_set_lp_bounds(Environment *env, Problem *lp, int32_t nrows, const double *lower, const double *upper,
                          int32_t *tightened) {
  int32_t tight = 0;
  if (tightened) *tightened = 0;
  if (!usable(lp)) return ZRVERR_NO_PROBLEM;
  if (!lower || !upper) return ZRVERR_NULL_POINTER;
  EditScope s(env, lp);
  LpData *d = s.d;
  const int32_t n = d->ncols;
  nrows = clamp_rows(d, nrows);
  const double *slack = upper + n;

  // The rows to turn into equalities are gathered first, so that a failed
  // allocation leaves the problem as it was.
  const int32_t rows = each_row_to_equality(d, nrows, slack, [](int32_t) {});
  char *letters = nullptr;
  int32_t *which = nullptr;
  if (rows > 0) {
    uint64_t bytes = 0;
    const uint64_t r64 = static_cast<uint64_t>(rows), index_bytes = (4 * r64 + 15) / 16 * 16;
    void *block = mem_sizeof_arrays(&bytes, 2, uint64_t(4), r64, uint64_t(1), r64) ? mem_alloc(bytes) : nullptr;
    if (!block) return ZRVERR_NO_MEMORY;
    which = static_cast<int32_t *>(block);
    letters = static_cast<char *>(block) + index_bytes;
    int32_t k = 0;
    each_row_to_equality(d, nrows, slack, [&](int32_t i) { which[k] = i, letters[k] = 'E', ++k; });
  }

  bool changed = false;
  // A column fixed before and free now, or the other way.
  bool refixed = false;
  for (int32_t j = 0; j < n; ++j) {
    const double lo = lower[j] > -LP_INFBOUND ? s.scaled(j, lower[j]) : lower[j];
    const double up = upper[j] < LP_INFBOUND ? s.scaled(j, upper[j]) : upper[j];
    if (std::fabs(lo - d->lb[j]) > 1e-13 || std::fabs(up - d->ub[j]) > 1e-13) changed = true;
    if ((up - lo < kFixedGap) != (d->ub[j] - d->lb[j] < kFixedGap)) refixed = true;
    if (lo - d->lb[j] > 1e-6 || d->ub[j] - up > 1e-6) tight = 1;
    d->lb[j] = lo;
    d->ub[j] = up;
  }
  // The simplex's warm state keeps a fixed column at the value it was fixed
  // at (its marks and saved values): once a column is fixed or freed by a
  // whole-array bound change, that state is dropped with the record of the
  // problem without its fixed columns, and the next solve starts from the
  // basis alone.
  if (refixed) {
    lp_simplex_state_free(lp);
    s.st = nullptr;
    lp_free_fixed_lp(env, lp);
  }
  tick_add(s.ticks, (s.scale ? 5 : 4) * static_cast<uint64_t>(n) + static_cast<uint64_t>(nrows) + 1);

  int r = 0;
  if (rows > 0) {
    r = chg_sense(env, lp, rows, which, letters);
    mem_free(&which);
    tight = 1;
  }
  if (changed || rows > 0) {
    if (lp_has_basic_solution(lp) && (!s.marks_valid() || (s.st && s.st->n_free != 0)))
      price_mark_row_copy_stale(lp);
    lp_invalidate_for_change(env, lp, 5);
  }
  if (tightened) *tightened = tight;
  return r;
}

// ---------------------------------------------------------------------------
// Single bounds.

namespace {

void set_col_bound(Environment *env, Problem *lp, int32_t j, int32_t value, bool lower_side) {
  if (!usable(lp) || !valid_column(lp->data, j)) return;
  EditScope s(env, lp);
  LpData *d = s.d;
  const double v = value == 0 ? 0.0 : s.scaled(j, static_cast<double>(value));
  (lower_side ? d->lb : d->ub)[j] = v;
  const bool marks = s.marks_valid();
  if (marks) {
    SimplexState *st = s.st;
    const double gap = d->ub[j] - d->lb[j];
    if (gap < -kFixedGap) {
      s.drop_marks();
    } else if (gap < kFixedGap && st->col_ints[j] != SPLX_MARK_FIXED) {
      st->col_ints[j] = SPLX_MARK_FIXED;
      st->n_fixed += 1;
      st->nz_unfixed -= d->matcnt[j];
      lp_clear_simplex_second_flag(lp);
    }
  } else {
    lp_clear_simplex_second_flag(lp);
  }
  repair_by_edit_table(s, j, s.marks_valid());
  const bool costs_current = lp->dual_work && lp->dual_work->costs_valid;
  lp_invalidate_for_change(env, lp, 4);
  if (costs_current && lp->dual_work && s.status && s.status[j] == SPLX_BASIC) lp->dual_work->costs_valid = 1;
}

}  // namespace

void mipdata_set_col_lb(Environment *env, Problem *lp, int32_t j, int32_t value) {
  set_col_bound(env, lp, j, value, true);
}

void mipdata_set_col_ub(Environment *env, Problem *lp, int32_t j, int32_t value) {
  set_col_bound(env, lp, j, value, false);
}

// ---------------------------------------------------------------------------
// List edits.

namespace {

// The arguments of a list edit: 0, or the status of a missing problem or list.
int list_edit_status(const Problem *lp, int32_t count, const int32_t *indices, const char *letters,
                     const double *values) {
  if (!usable(lp)) return ZRVERR_NO_PROBLEM;
  return count > 0 && (!indices || !letters || !values) ? ZRVERR_NULL_POINTER : 0;
}

// The indicator-implied changes of a problem's bounds, applied as tightenings.
int apply_implied_to_problem(Environment *env, Problem *lp, const ImpliedBoundsArgs *implied) {
  return apply_implied(env, lp, lp->data->lb, lp->data->ub, lp->data->ncols, implied,
                       [&](int32_t m, const int32_t *ix, const char *lu, const double *bd) {
                         return mipdata_apply_bound_changes(env, lp, m, ix, lu, bd, nullptr);
                       });
}

}  // namespace

int mipdata_chg_bounds_warn(Environment *env, Problem *lp, int32_t count, const int32_t *indices,
                            const char *letters, const double *values, const ImpliedBoundsArgs *implied) {
  if (int st = list_edit_status(lp, count, indices, letters, values)) return st;
  if (count < 0) count = 0;
  EditScope s(env, lp);
  LpData *d = s.d;
  Channel *warn = env ? mdl_warning(env) : nullptr;
  auto warning = [&](const char *text) {
    if (warn) msg_printf(warn, "%s", text);
  };
  auto stored = [&](int32_t j, double v) { return v == 0.0 ? 0.0 : s.scaled(j, v); };
  const bool marks = s.marks_valid();
  int32_t free_change = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = indices[k];
    const char c = letters[k];
    const double v = values[k];
    if (!valid_column(d, j) || (c != 'L' && c != 'U' && c != 'B')) continue;
    const bool was_free = is_free(d->lb[j], d->ub[j]);
    if (c == 'L' || c == 'B') {
      if (v >= LP_INFBOUND) warning("Warning:  Infinity lower bound ignored.\n");
      else d->lb[j] = v <= -LP_INFBOUND ? -LP_INFBOUND : stored(j, v);
    }
    if (c == 'U' || c == 'B') {
      if (v <= -LP_INFBOUND) warning("Warning:  -Infinity upper bound ignored.\n");
      else d->ub[j] = v >= LP_INFBOUND ? LP_INFBOUND : stored(j, v);
    }
    free_change += static_cast<int32_t>(is_free(d->lb[j], d->ub[j])) - static_cast<int32_t>(was_free);
    repair_by_edit_table(s, j, marks);
  }
  tick_add(s.ticks, 5 * static_cast<uint64_t>(count) + 1);
  auto invalidate_copy = [&](int32_t) { price_invalidate_row_copy(lp); };
  marks_pass(s, count, indices, free_change, invalidate_copy, invalidate_copy);
  const int r = has_implied(implied) ? apply_implied_to_problem(env, lp, implied) : 0;
  lp_invalidate_for_change(env, lp, 4);
  return r;
}

int mipdata_apply_bound_changes(Environment *env, Problem *lp, int32_t count, const int32_t *indices,
                                const char *letters, const double *values, const ImpliedBoundsArgs *implied) {
  if (int st = list_edit_status(lp, count, indices, letters, values)) return st;
  if (count < 0) count = 0;
  EditScope s(env, lp);
  LpData *d = s.d;
  const bool marks = s.marks_valid();
  int32_t free_change = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = indices[k];
    const char c = letters[k];
    if (!valid_column(d, j)) continue;
    const double raw = values[k];
    const double v = std::fabs(raw) < LP_INFBOUND ? s.scaled(j, raw) : raw;
    const bool was_free = is_free(d->lb[j], d->ub[j]);
    if (c == 'L') {
      if (raw < LP_INFBOUND && v > d->lb[j]) d->lb[j] = v;
    } else if (c == 'U') {
      if (raw > -LP_INFBOUND && v < d->ub[j]) d->ub[j] = v;
    } else if (c == 'B') {
      if (std::fabs(raw) < LP_INFBOUND) d->lb[j] = d->ub[j] = v;
    } else {
      continue;
    }
    free_change += static_cast<int32_t>(is_free(d->lb[j], d->ub[j])) - static_cast<int32_t>(was_free);
    repair_by_edit_table(s, j, marks);
    if (lp->solution) splx_idxlist_remove(&lp->solution->superbasic_primal, j);
  }
  tick_add(s.ticks, 5 * static_cast<uint64_t>(count) + 1);
  marks_pass(
      s, count, indices, free_change,
      [&](int32_t j) {
        if (!s.status || s.status[j] != SPLX_BASIC) price_row_copy_remove_column(lp, j, s.ticks);
      },
      [&](int32_t) { price_invalidate_row_copy(lp); });
  if (has_implied(implied)) return apply_implied_to_problem(env, lp, implied);
  lp_invalidate_for_change(env, lp, 4);
  return 0;
}

int mipdata_tighten_record_bounds(Environment *env, int32_t ncols, double *lower, double *upper, int32_t count,
                                  const int32_t *indices, const char *letters, const double *values,
                                  const ImpliedBoundsArgs *implied) {
  if (!lower || !upper || ncols < 0) return ZRVERR_NULL_POINTER;
  if (count > 0 && (!indices || !letters || !values)) return ZRVERR_NULL_POINTER;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = indices[k];
    const double v = values[k];
    if (j < 0 || j >= ncols) continue;
    switch (letters[k]) {
      case 'L':
        if (v < LP_INFBOUND && v > lower[j]) lower[j] = v;
        break;
      case 'U':
        if (v > -LP_INFBOUND && v < upper[j]) upper[j] = v;
        break;
      case 'B':
        if (std::fabs(v) < LP_INFBOUND) {
          if (v > lower[j]) lower[j] = v;
          if (v < upper[j]) upper[j] = v;
        }
        break;
      default: break;
    }
  }
  tick_add(lp_ticks(env), 5 * static_cast<uint64_t>(count > 0 ? count : 0) + 1);
  if (!has_implied(implied)) return 0;
  return apply_implied(env, nullptr, lower, upper, ncols, implied,
                       [&](int32_t m, const int32_t *ix, const char *lu, const double *bd) {
                         return mipdata_tighten_record_bounds(env, ncols, lower, upper, m, ix, lu, bd, nullptr);
                       });
}

// ---------------------------------------------------------------------------
// Branching helpers.

double branch_child_bound(char direction, char ctype, char *letter, double value) {
  const bool down = direction == 'D';
  if (letter) *letter = down ? 'U' : 'L';
  if (ctype == 'B') return down ? 0.0 : 1.0;
  if (ctype == 'C') return value;
  const double f = std::floor(value + 1e-10);
  return down ? f : f + 1.0;
}

int mip_grow_array_pair(void **first, void **second, int64_t *cap, int64_t capacity) {
  if (!first || !second || !cap) return ZRVERR_NULL_POINTER;
  if (capacity < 0 || capacity > (int64_t{1} << 61) - 3) return ZRVERR_NO_MEMORY;
  const uint64_t bytes = capacity > 0 ? static_cast<uint64_t>(capacity) * 8 : 1;
  auto grow = [&](void *block) { return block ? mem_realloc(block, bytes) : mem_alloc(bytes); };
  void *a = grow(*first);
  if (a) *first = a;
  void *b = grow(*second);
  if (b) *second = b;
  if (!a || !b) return ZRVERR_NO_MEMORY;
  *cap = capacity;
  return 0;
}

int mipdata_apply_bdlist(Environment *env, Problem *lp, const BoundChangeList *list,
                         const ImpliedBoundsArgs *implied) {
  if (!list) return 0;
  return mipdata_apply_bound_changes(env, lp, list->count, list->indices, list->types, list->values, implied);
}

int mipdata_apply_bdlist_local(Environment *env, int32_t ncols, double *lower, double *upper,
                               const BoundChangeList *list, const ImpliedBoundsArgs *implied) {
  if (!list) return 0;
  return mipdata_tighten_record_bounds(env, ncols, lower, upper, list->count, list->indices, list->types,
                                       list->values, implied);
}
