// Unit columns of the column space, bound classification, fixed-column
// removal and restoration, and the final infeasibility measure.
#include "simplex/common/column_space.h"

#include <cmath>

#include "model/glue.h"
#include "runtime/callbacks.h"
#include "runtime/mt/locks.h"
#include "runtime/util.h"

namespace {

// True when one more unit column can be appended. The side arrays for rows and coefficients must
// exist, and the column end ref_cols must lie at or above ncols_total, because both arrays are
// indexed by column minus ncols_total and a smaller end would give a negative index.
bool unit_column_room(const Problem *lp) {
  const LpData *d = lp->data;
  return d->ineq_rows && d->ineq_coef && d->ref_cols >= d->ncols_total && d->ref_cols < lp_column_capacity(d);
}

bool is_node_problem(const Problem *lp) {
  return lp->probtype == PROBTYPE_NODELP || lp->probtype == PROBTYPE_NODEQP || lp->probtype == PROBTYPE_NODEQCP;
}

// Row of a range column (its single matrix entry).
int32_t range_column_row(const LpData *d, int32_t j) { return d->matind[d->matbeg[j]]; }

// Columns at or beyond colcap have no entry in colscale and count as unscaled, so the array is not
// read past its end.
double col_scale(const LpData *d, int32_t j) { return j < d->colcap ? d->colscale[j] : 1.0; }

}  // namespace

// ---------------------------------------------------------------------------
// Unit columns.

void splx_sync_column_count(Problem *lp) { lp_drop_unit_columns(lp); }

// Appends at the current column end and returns the new index, or -1 without room. The row is
// stored unchecked, so the caller must pass a valid one. A status array, when present, gets the
// at-lower mark at once, so the new column starts nonbasic.
int32_t splx_add_unit_column(Problem *lp, int32_t row) {
  if (!lp || !lp->data || !unit_column_room(lp)) return -1;
  LpData *d = lp->data;
  int32_t j = d->ref_cols;
  d->ineq_rows[j - d->ncols_total] = row;
  d->ineq_coef[j - d->ncols_total] = 1.0;
  d->ref_cols = j + 1;
  if (lp->solution && lp->solution->status_all) lp->solution->status_all[j] = SPLX_AT_LOWER;
  return j;
}

// Finds the column that stands for a row and appends a unit column when the search finds none.
// Thus -1 means a bad row, a problem without data or no room. A call may move the column end, so a
// value of ref_cols read earlier can be stale afterwards.
int32_t splx_row_internal_column(Problem *lp, int32_t row, TickCounter *ticks) {
  if (!lp || !lp->data) return -1;
  const LpData *d = lp->data;
  if (row < 0 || row >= d->nrows) return -1;
  int32_t n = d->ncols_total;
  auto range_col = [&]() -> int32_t {
    for (int32_t j = d->ncols; j < n; ++j)
      if (d->matcnt[j] > 0 && range_column_row(d, j) == row) return j;
    return -1;
  };
  int32_t found = -1;
  if (d->sense[row] == 'R') {
    found = range_col();
    tick_add(ticks, static_cast<uint64_t>(n - d->ncols) + 1);
  } else {
    // Rows other than 'R' look first among the slack and unit columns from ncols_total up to
    // ref_cols; range columns are tried afterwards as a fallback.
    for (int32_t j = n; j < d->ref_cols && found < 0; ++j)
      if (d->ineq_rows[j - n] == row) found = j;
    tick_add(ticks, static_cast<uint64_t>(d->ref_cols - n) + 1);
    if (found < 0) found = range_col();
  }
  if (found >= 0) return found;
  return splx_add_unit_column(lp, row);
}

// ---------------------------------------------------------------------------
// Bound classification.

int splx_check_bounds(Environment *env, Problem *lp, int32_t *marks) {
  SimplexState *st = lp->simplex;
  // The classification is kept until state_flag is cleared. A repeated call returns 0 here and
  // leaves marks and counts as they are.
  if (st->state_flag) return 0;
  // A classification sees the problem's own bounds, and the removal that
  // follows saves its own right-hand side: columns still out go back first.
  lp_simplex_put_back_columns(lp);
  const LpData *d = lp->data;
  int32_t n = d->ncols_total, N = d->ncols_slack;
  for (int32_t j = 0; j < N; ++j) marks[j] = SPLX_MARK_ELIGIBLE;
  int result = 0;
  int32_t n_free = 0, n_fixed = 0;
  // Each slack column counts as one nonzero. The loop adds the entries of the other columns and
  // takes those of fixed columns out again, leaving the size of the matrix that the simplex method
  // still works on.
  int64_t nz = N - n;
  for (int32_t j = 0; j < n; ++j) {
    double l = d->lb[j], u = d->ub[j];
    nz += d->matcnt[j];
    if (l <= -SPLX_INF && u >= SPLX_INF) {
      ++n_free;
    } else if (u < SPLX_INF && u - l < SPLX_FIXED_GAP) {
      // A width slightly below zero still counts as fixed; bounds are contradictory when they
      // cross by more than the gap. Such a column keeps the eligible mark and is not counted as
      // fixed. The loop goes on, so the counts are complete even when an error is returned, but
      // the warning names just the first such column.
      if (u - l < -SPLX_FIXED_GAP) {
        if (result == 0 && !is_node_problem(lp)) {
          const char *name = j < d->ncols ? util_col_name(env, d->colname, d->ncols, j)
                                          : util_row_name(env, d->rowname, d->nrows, range_column_row(d, j));
          msg_printf(mdl_warning(env), "Warning:  Bounds on '%s' contradictory.\n", name);
        }
        result = ZRVERR_CONTRADICTORY_BOUNDS;
      } else {
        marks[j] = SPLX_MARK_FIXED;
        ++n_fixed;
        nz -= d->matcnt[j];
      }
    }
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(N) + 2 * static_cast<uint64_t>(n));
  st->nz_unfixed = nz;
  st->n_free = n_free;
  st->n_fixed = n_fixed;
  st->state_flag = 1;
  // Clearing second_flag makes the next removal collect its list from the new marks instead of
  // reusing the old one.
  st->second_flag = 0;
  return result;
}

// ---------------------------------------------------------------------------
// Fixed columns.

namespace {

void free_saved_lists(SimplexState *st) {
  mem_free(&st->saved_index);
  mem_free(&st->saved_lower);
  mem_free(&st->saved_upper);
  mem_free(&st->saved_rhs);
  st->saved_cap = st->saved_count = st->saved_rhs_len = 0;
}

void offset_to_dual_work(Problem *lp, double offset) {
  if (lp->dual_work) lp->dual_work->perturb.restore_correction = offset;
}

// Saved lists with room for count columns and m rows. A list whose capacity
// is at least count and at most 200 above it is kept (and its right-hand side
// when m still fits); else it is made anew with 100 spare entries.
int size_saved_lists(SimplexState *st, int32_t count, int32_t m) {
  int32_t c = st->saved_cap;
  // Example: a list made for 150 columns has capacity 250 and is kept for later counts from 50 to
  // 250; a count of 49 or 251 makes it anew.
  bool keep = st->saved_index && c >= count && count >= c - 200 && st->saved_rhs && st->saved_rhs_len >= m;
  if (keep) return 0;
  // The old entries are about to be freed, so the next removal has to collect them again.
  st->second_flag = 0;
  free_saved_lists(st);
  int64_t cap = static_cast<int64_t>(count) + 100;
  if (cap > INT32_MAX) cap = count;
  // One extra element keeps each request above zero bytes even for a problem without rows, so a
  // null result can be read as lack of memory.
  uint64_t k = static_cast<uint64_t>(cap) + 1, rows = static_cast<uint64_t>(m) + 1;
  st->saved_index = static_cast<int32_t *>(mem_alloc(4 * k));
  st->saved_lower = static_cast<double *>(mem_alloc(8 * k));
  st->saved_upper = static_cast<double *>(mem_alloc(8 * k));
  st->saved_rhs = static_cast<double *>(mem_alloc(8 * rows));
  if (!st->saved_index || !st->saved_lower || !st->saved_upper || !st->saved_rhs) {
    free_saved_lists(st);
    return ZRVERR_NO_MEMORY;
  }
  st->saved_cap = static_cast<int32_t>(cap);
  st->saved_rhs_len = m;
  return 0;
}

}  // namespace

// Takes fixed columns out by moving their share into the right-hand side and the objective offset;
// the matrix stays unchanged. It relies on the marks and on n_fixed from the bound classification,
// so that must run first. A memory failure returns before this call shifts a bound or a side.
int splx_remove_fixed_columns(Problem *lp, double *lb, double *ub, double *rhs, TickCounter *ticks, double offset) {
  SimplexState *st = lp->simplex;
  const LpData *d = lp->data;
  // Columns still out of the problem go back before they are taken out
  // again, so the sides are never shifted twice.
  lp_simplex_put_back_columns(lp);
  st->objective_offset = offset;
  if (st->n_fixed == 0) {
    // The saved list is current only as an empty one: a list left from an
    // earlier removal, taken again once a column is fixed, would take out
    // the old columns at their old values.
    st->saved_count = 0;
    st->second_flag = 1;
    offset_to_dual_work(lp, offset);
    return 0;
  }
  int32_t m = d->nrows, n = d->ncols_total;
  if (size_saved_lists(st, st->n_fixed, m)) return ZRVERR_NO_MEMORY;
  // With second_flag set, the list from an earlier removal is still current and its saved bounds
  // are used again. Otherwise it is collected here, before the loop below overwrites the bounds
  // with zeros.
  if (!st->second_flag) {
    int32_t k = 0;
    for (int32_t j = 0; j < n && k < st->saved_cap; ++j) {
      if (st->col_ints[j] != SPLX_MARK_FIXED) continue;
      st->saved_index[k] = j;
      st->saved_lower[k] = lb[j];
      st->saved_upper[k] = ub[j];
      ++k;
    }
    st->saved_count = k;
    tick_add(ticks, static_cast<uint64_t>(n));
  }
  // The whole side is copied before the first subtraction, so the original values remain available
  // without adding the shifts back, which would leave rounding errors.
  for (int32_t i = 0; i < m; ++i) st->saved_rhs[i] = rhs[i];
  double add = 0.0;
  for (int32_t k = 0; k < st->saved_count; ++k) {
    int32_t j = st->saved_index[k];
    // The column is taken at its lower bound, even if the upper one differs slightly. Example:
    // value 2 with coefficient 3 turns a side of 10 into 4, and an objective coefficient of 5 adds
    // 10 to the offset.
    double v = st->saved_lower[k];
    lb[j] = ub[j] = 0.0;
    if (v != 0.0) {
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) rhs[d->matind[p]] -= v * d->matval[p];
      add += d->obj[j] * v;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(st->saved_count));
  st->objective_offset += add;
  st->second_flag = 1;
  st->columns_out = 1;
  offset_to_dual_work(lp, st->objective_offset);
  return 0;
}

// Puts the columns back and corrects basic values computed while they were out. Without columns
// out it does nothing, so a second call is harmless. Without a solution record or saved lists
// there is nothing to correct and just the columns go back.
void splx_restore_fixed_columns(Problem *lp, int32_t level, TickCounter *ticks) {
  SimplexState *st = lp ? lp->simplex : nullptr;
  SolutionRecord *s = lp ? lp->solution : nullptr;
  if (!st || !st->columns_out) return;
  if (!s || !st->saved_index || !st->saved_rhs) {
    lp_simplex_put_back_columns(lp);
    return;
  }
  LpData *d = lp->data;
  int32_t m = d->nrows;
  bool basic_fixed = false;
  for (int32_t k = 0; k < st->saved_count; ++k)
    if (s->status_all && s->status_all[st->saved_index[k]] == SPLX_BASIC) basic_fixed = true;
  lp_simplex_put_back_columns(lp);
  tick_add(ticks, static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(st->saved_count));

  int32_t stat = lp->solstat;
  bool dual = s->method == SPLX_METHOD_DUAL;
  // Changes the local copy alone: at levels 1 and 2 an infeasible result of the dual method has
  // its basic values shifted like an optimal one, while lp->solstat keeps its value.
  if (level > 0 && stat == ZRV_STAT_INFEASIBLE && dual && level < 3) stat = ZRV_STAT_OPTIMAL;
  bool shift = (level <= 0 || stat == ZRV_STAT_OPTIMAL || stat == ZRV_STAT_OPTIMAL_INFEAS) &&
               (s->dual_feasible == 1 || !dual);
  // The product is formed in 64 bits because doubling n_fixed could overflow 32 bits.
  if (shift && (2 * static_cast<int64_t>(st->n_fixed) >= m || basic_fixed) && s->head && s->basic_x) {
    for (int32_t k = 0; k < m; ++k) {
      int32_t j = s->head[k];
      // While out, the column had both bounds at 0, so its basic value is relative to 0. Adding
      // the lower bound, which must already be restored here, turns a value of 0 for a column
      // fixed at 2 into 2.
      if (j >= 0 && j < d->ncols_total && st->col_ints[j] == SPLX_MARK_FIXED) s->basic_x[k] += d->lb[j];
    }
    tick_add(ticks, static_cast<uint64_t>(m));
  }
  st->objective_offset = d->objoffset;
}

// ---------------------------------------------------------------------------
// Final infeasibility measure.

void splx_infeasibility_maxima(Environment *env, const Problem *lp, SplxInfeasibilityMaxima *out) {
  *out = SplxInfeasibilityMaxima{};
  const SolutionRecord *rec = lp ? lp->solution : nullptr;
  // Without a complete basic solution, the four maxima stay at zero.
  if (!rec || !lp_solution_is_simplex_kind(lp) || !rec->head || !rec->basic_x || !rec->status_all || !rec->dj ||
      !rec->pi)
    return;
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const SimplexState *st = lp->simplex;
  const int32_t m = d->nrows, n = d->ncols_total, N = d->ncols_slack;
  const bool scaled = lp_is_scaled(lp);
  // Unscaling works in opposite directions: structural values are divided by the column scale and
  // their reduced costs multiplied by it, while slack values are multiplied by the row scale and
  // their duals divided by it.
  auto C = [&](int32_t j) { return scaled ? col_scale(d, j) : 1.0; };
  auto R = [&](int32_t i) { return scaled ? d->rowscale[i] : 1.0; };
  auto extra_row = [&](int32_t j) { return d->ineq_rows[j - n]; };
  double p_scaled = 0.0, p_unscaled = 0.0, d_scaled = 0.0, d_unscaled = 0.0;
  // The two maxima are kept apart because the largest scaled and the largest unscaled violation
  // may belong to different columns. Negative arguments change nothing, as both start at 0.
  auto primal = [&](double v, double unscaled) {
    if (v > p_scaled) p_scaled = v;
    if (unscaled > p_unscaled) p_unscaled = unscaled;
  };
  auto dualv = [&](double v, double unscaled) {
    if (v > d_scaled) d_scaled = v;
    if (unscaled > d_unscaled) d_unscaled = unscaled;
  };

  // Primal violations of the basic variables.
  for (int32_t k = 0; k < m; ++k) {
    int32_t j = s->head[k];
    double x = s->basic_x[k];
    if (j < n) {
      double l = d->lb[j], u = d->ub[j], v = 0.0;
      if (l > -SPLX_INF && l - x > v) v = l - x;
      if (u < SPLX_INF && x - u > v) v = x - u;
      // Example: lower bound 0, value -0.003 and column scale 0.5 give 0.003 scaled and 0.006
      // unscaled.
      if (v > 0.0) primal(v, v / C(j));
    } else if (j < N) {
      if (x < 0.0) primal(-x, -x * R(extra_row(j)));
    } else {
      // Columns from N on are appended unit columns with both bounds at 0, so a deviation in
      // either direction counts, whereas a slack is violated just below 0.
      primal(std::fabs(x), std::fabs(x) * R(extra_row(j)));
    }
  }

  // Dual violations of the nonbasic columns at a bound.
  const int32_t *status = s->status_all;
  for (int32_t j = 0; j < n; ++j) {
    if (status[j] != SPLX_AT_LOWER && status[j] != SPLX_AT_UPPER) continue;
    double dj = s->dj[j];
    if (dj < 0.0) dualv(-dj, -C(j) * dj);
  }
  for (int32_t j = n; j < N; ++j) {
    if (status[j] != SPLX_AT_LOWER && status[j] != SPLX_AT_UPPER) continue;
    int32_t i = extra_row(j);
    // A slack has no cost, so its reduced cost is minus this product, and a positive product is
    // the violation.
    double v = s->pi[i] * d->ineq_coef[j - n];
    if (v > 0.0) dualv(v, v / R(i));
  }
  // Free and superbasic columns: any reduced cost is a violation.
  const PrimalSimplexWork *pw = lp->primal_work;
  bool priced = pw && (pw->devex || pw->full || pw->steep);
  // The scan is skipped when there is no pricing record, no free column and no primal superbasic.
  if (priced || (st && st->n_free != 0) || s->superbasic_primal.count > 0) {
    for (int32_t j = 0; j < N; ++j) {
      if (status[j] != SPLX_FREE_OR_SUPERBASIC) continue;
      if (j < n) {
        dualv(std::fabs(s->dj[j]), std::fabs(C(j) * s->dj[j]));
      } else {
        int32_t i = extra_row(j);
        double v = priced ? std::fabs(s->dj[j]) : std::fabs(s->pi[i]);
        dualv(v, v / R(i));
      }
    }
  }

  // Dual superbasics: distance of the basic value from the bound it is bound for.
  const IndexedValueList *ds = &s->superbasic_dual;
  for (int32_t e = 0; e < ds->count; ++e) {
    // The list holds basis positions, not columns, so the column comes from the header. The sign
    // of the kept value picks the bound: positive the lower, negative the upper. Example: value 4,
    // lower bound 1 and x 1.5 add a primal violation of 0.5.
    int32_t k = ds->index[e];
    double v = ds->value[e];
    int32_t j = s->head[k];
    double x = s->basic_x[k];
    if (v > 0.0) {
      if (j < n) {
        if (d->lb[j] > -SPLX_INF) primal(x - d->lb[j], (x - d->lb[j]) / C(j));
      } else {
        primal(x, x * R(extra_row(j)));
      }
    } else if (v < 0.0) {
      if (j < n) {
        // A slack has no upper bound and adds nothing for a negative value; a unit column is
        // measured against 0.
        if (d->ub[j] < SPLX_INF) primal(d->ub[j] - x, (d->ub[j] - x) / C(j));
      } else if (j >= N) {
        primal(-x, -x * R(extra_row(j)));
      }
    }
  }
  tick_add(lp_ticks(env), 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(N));

  if (!scaled) {
    p_unscaled = p_scaled;
    d_unscaled = d_scaled;
  }
  out->primal_scaled = p_scaled;
  out->primal_unscaled = p_unscaled;
  out->dual_scaled = d_scaled;
  out->dual_unscaled = d_unscaled;
}

// Stores the maxima and then tests the claim of optimality against the tolerances. Other statuses
// are left alone.
void splx_measure_infeasibilities(Environment *env, Problem *lp) {
  if (!lp_has_basic_solution(lp) || lp->solstat == 0) return;
  SplxInfeasibilityMaxima mx;
  splx_infeasibility_maxima(env, lp, &mx);
  const double p_scaled = mx.primal_scaled, p_unscaled = mx.primal_unscaled, d_scaled = mx.dual_scaled,
               d_unscaled = mx.dual_unscaled;
  SolutionRecord *s = lp->solution;
  s->max_primal_scaled = p_scaled;
  s->max_primal_unscaled = p_unscaled;
  s->max_dual_scaled = d_scaled;
  s->max_dual_unscaled = d_unscaled;
  double eprhs = kParamEprhs.get(env), epopt = lp_opt_tol(env, lp);
  // Scaled and unscaled values must both pass. With a tolerance of 1e-6, a primal maximum of 5e-7
  // scaled but 2e-6 unscaled is enough to change the status.
  if (lp->solstat == ZRV_STAT_OPTIMAL &&
      (p_unscaled > eprhs || p_scaled > eprhs || d_unscaled > epopt || d_scaled > epopt)) {
    lp->solstat = ZRV_STAT_OPTIMAL_INFEAS;
    s->primal_feasible = 1;
    s->dual_feasible = 1;
  }
}

// ---------------------------------------------------------------------------
// Run limits.

void splx_set_run_limits(Environment *env, Problem *lp, int32_t size_count, double objective_limit) {
  SimplexState *st = lp->simplex;
  const int32_t m = lp->data->nrows;
  st->iteration_limit = kParamItlim.get(env);
  static const int32_t sizes[] = {100, 500, 1000, 5000, 10000, 100000};
  st->partial_size = 35;
  for (int k = 0; k < 6; ++k)
    if (size_count < sizes[k]) {
      // The first size above size_count decides: 700 gives 15, 100 gives 10, and 100000 or more
      // keeps 35.
      st->partial_size = 5 + 5 * k;
      break;
    }
  st->time_limit = kParamTilim.get(env);
  st->sing_tol = kParamSingtol.get(env);
  st->sing_limit = kParamSinglim.get(env);
  st->sing_quiet = m < 10 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4;
  // Keeps the quiet count below the limit: 5000 rows give 3, but a limit of 2 lowers it to 1. A
  // limit of 0 is excluded, as it would give -1.
  if (st->sing_limit != 0 && st->sing_quiet > st->sing_limit - 1) st->sing_quiet = st->sing_limit - 1;
  st->objective_limit = objective_limit;
}

// ---------------------------------------------------------------------------
// Callbacks.

int splx_call_lp_callback(Environment *env, Problem *lp, int wherefrom) {
  EnvCallbackFn fn = nullptr;
  void *handle = nullptr;
  // Without an environment or an installed function the answer is 0, the same as a callback that
  // returns 0.
  if (!env || env_get_lp_callback(env, &fn, &handle) != 0 || !fn) return 0;
  EnvGuard guard;
  // The guard is held for the whole user call and released before the result is passed on.
  lock_env_guard_acquire(&guard, env);
  const int r = fn(env, lp, wherefrom, handle);
  lock_env_guard_release(&guard);
  return r;
}

// Same guarded call as for the LP callback, but with no result for the caller to act on.
void splx_profile_callback(Environment *env, int code) {
  EnvProfCallbackFn fn = nullptr;
  void *handle = nullptr;
  if (!env || env_get_prof_callback(env, &fn, &handle) != 0 || !fn) return;
  EnvGuard guard;
  lock_env_guard_acquire(&guard, env);
  fn(env, code, handle);
  lock_env_guard_release(&guard);
}
