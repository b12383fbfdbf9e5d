// The simplest reductions: empty rows, empty or fixed columns (the single
// hand-over point for any column whose last kept entry went), and forcing and
// redundant rows found from the rows' activity bounds.
#include <cmath>

#include "model/glue.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

// Lock masks of col_keep: no upward move, no downward move, either.
constexpr int32_t KEEP_UP_LOCK = 0x12492;
constexpr int32_t KEEP_DOWN_LOCK = 0x24924;
// Union of the two masks above, for choices that need both directions free.
constexpr int32_t KEEP_ANY_LOCK = 0x36db6;


// Null for a column at or past orig_col_count, which makes the callers skip their message.
Channel *column_channel(Environment *env, const PresolveData *pd, int32_t col) {
  return col < pd->orig_col_count ? pre_findings_channel(env, pd) : nullptr;
}

Channel *row_channel(Environment *env, const PresolveData *pd, int32_t row, const Problem *lp) {
  const int32_t own = lp && lp->data ? lp->data->nrows : pd->row_count;
  return row < own ? pre_findings_channel(env, pd) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Empty rows.
int presolve_empty_rows(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  // The work list is used only when it holds fewer than a third of the rows: with 90 rows, 29
  // entries use the list and 30 give a full scan.
  const bool listed = pd->wl_mode != 0 && pd->wl_a_row_pos < pd->row_count / 3;
  const int32_t n = listed ? pd->wl_a_row_pos : pd->row_count;
  int st = 0;
  int32_t k = 0;
  for (; k < n; ++k) {
    const int32_t r = listed ? pd->wl_a_rows[k] : k;
    // Zero means a live row with no kept entry left. Writing -1 below marks it removed, so a row
    // listed twice is counted in rows_removed once.
    if (pd->row_active[r] != 0) continue;
    pd->row_active[r] = -1;
    pd->rows_removed++;
    const double b = pd->row_rhs[r], tol = pd->feas_tol;
    const char s = pd->row_sense[r];
    // Without entries the activity is 0, so 'L' reads 0 <= b and 'G' reads 0 >= b. With tol 1e-6,
    // an 'L' row with b = -0.5 is infeasible, while b = -1e-7 is accepted.
    const bool infeasible = s == 'L' ? b < -tol : s == 'G' ? b > tol : std::fabs(b) > tol;
    if (!infeasible) continue;
    if (Channel *ch = row_channel(env, pd, r, lp))
      msg_printf(ch, "Infeasibility row '%.255s':  0 %c= %g.\n", pre_row_name(env, pd, r),
                 s == 'L' ? '<' : s == 'G' ? '>' : s == 'E' ? ' ' : 'R', b);
    st = ZRVERR_PRESOLVE_INFEASIBLE;
    ++k;
    break;
  }
  tick_add(ticks, static_cast<uint64_t>(k + 1));
  return st;
}

// ---------------------------------------------------------------------------
// Empty or fixed columns.
int presolve_empty_column(Environment *env, PresolveData *pd, int32_t count, int32_t col, double lb, double ub,
                          double obj) {
  TickCounter *ticks = lp_ticks(env);
  // This first stage looks at the bounds alone, so it also fixes columns that still have entries.
  // count is the column's active count: negative for a removed column, 0 for an empty one.
  if (pre_primal_ok(pd)) {
    const double d = ub - lb;
    if (lb - ub > pd->feas_tol) {
      if (Channel *ch = column_channel(env, pd, col))
        msg_printf(ch, "Bound infeasibility column '%.255s'.\n", pre_col_name(env, pd, col));
      return ZRVERR_PRESOLVE_INFEASIBLE;
    }
    if (d < 1e-10) {
      if (count < 0) return 0;
      // With d = 5e-11, a largest coefficient of 1 gives 5e-11 and the column is fixed; a largest
      // coefficient of 10 gives 5e-10 and it stays.
      if (d >= 1e-13) {
        // A column whose bounds differ by more than a rounding error may still
        // move the rows it meets by a visible amount.
        if (d * presolve_col_max_abs(pd, col, ticks) >= 1e-10) return 0;
      }
      return presolve_fix_column_recorded(env, pd, col, PSR_COL_FIXED, 0);
    }
  }
  // From here on the objective decides the value, which is valid only for a column that meets no
  // row and when dual reductions are allowed.
  if (!pre_dual_ok(pd) || count != 0) return 0;
  // After scaling by the objective sense, a negative c means that moving up improves the objective
  // and a positive c that moving down does.
  const double c = obj * pd->obj_sense;
  const int32_t keep = pd->col_keep ? pd->col_keep[col] : 0;
  // The objective improves without limit along this column, but other rows may still be
  // infeasible, so the status leaves both outcomes open. A lock in the improving direction
  // suppresses the conclusion.
  if ((pre_ub_inf(ub) && c < -pd->opt_tol && !(keep & KEEP_UP_LOCK)) ||
      (pre_lb_inf(lb) && c > pd->opt_tol && !(keep & KEEP_DOWN_LOCK))) {
    if (Channel *ch = column_channel(env, pd, col))
      msg_printf(ch, "Dual infeasible due to empty column '%.255s'.\n", pre_col_name(env, pd, col));
    return ZRVERR_PRESOLVE_INF_OR_UNBD;
  }
  // Reached with such close bounds only when primal reductions are off, since the first stage
  // returns for them otherwise; the column is then left alone.
  if (ub - lb < 1e-10) return 0;
  const bool lb_fin = !pre_lb_inf(lb), ub_fin = !pre_ub_inf(ub);
  // With both bounds finite and no lock, the sign of c picks the bound; a zero cost goes to the
  // lower one.
  if (lb_fin && ub_fin && !(keep & KEEP_ANY_LOCK))
    return c >= 0 ? presolve_fix_column_recorded(env, pd, col, PSR_COL_AT_LOWER, 0)
                  : presolve_fix_column_recorded(env, pd, col, PSR_COL_AT_UPPER, 1);
  // One-sided columns and columns with a single lock are settled here. With c = -2 and an upward
  // lock neither test passes, so the column stays. The same happens for a c just below -1e-13
  // whose upper bound is infinite, if it is within opt_tol.
  if (c >= -1e-13 && lb_fin && !(keep & KEEP_DOWN_LOCK))
    return presolve_fix_column_recorded(env, pd, col, PSR_COL_AT_LOWER, 0);
  if (c <= 1e-13 && ub_fin && !(keep & KEEP_UP_LOCK))
    return presolve_fix_column_recorded(env, pd, col, PSR_COL_AT_UPPER, 1);
  if (std::fabs(obj) <= 1e-13 && !lb_fin && !ub_fin && !(keep & KEEP_ANY_LOCK))
    return presolve_fix_column_recorded(env, pd, col, PSR_FREE_COLUMN, 2);
  return 0;
}

int presolve_empty_columns(Environment *env, PresolveData *pd) {
  const int32_t n_all = pd->col_count - pd->qp_tail_count;
  const int32_t *list = nullptr;
  int32_t n = n_all;
  if (pd->wl_mode != 0 && pd->wl_a_col_pos != n_all) {
    list = pd->wl_mode == 1 ? pd->wl_a_cols : pd->wl_b_cols;
    n = pd->wl_mode == 1 ? pd->wl_a_col_pos : pd->wl_b_col_pos;
  }
  int st = 0;
  int32_t k = 0;
  for (; k < n && !st; ++k) {
    const int32_t j = list ? list[k] : k;
    // No filter is needed in this loop: the callee itself leaves removed columns and columns with
    // entries unless their bounds call for action.
    st = presolve_empty_column(env, pd, pd->col_active[j], j, pd->col_lb[j], pd->col_ub[j], pd->col_obj[j]);
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(4 * k + 1));
  return st;
}

// ---------------------------------------------------------------------------
// Forcing and redundant rows.
int presolve_forcing_row_ok(int64_t start, int64_t end, const int32_t *row_ind, const double *row_val,
                            const int32_t *col_active, const double *col_lb, double tol, const double *col_ub,
                            TickCounter *ticks) {
  // Vetoes forcing when a kept entry is tiny or its column can hardly move the row, because
  // activity within tolerance then says little about where that column sits. With t = 1e-6, a
  // coefficient of 0.5 over a range of 1e-6 moves the row by 5e-7 and gives 0.
  const double t = std::fmax(tol, 1e-6);
  int64_t k = start;
  int ok = 1;
  for (; k < end; ++k) {
    const int32_t j = row_ind[k];
    if (col_active[j] <= 0) continue;
    const double a = std::fabs(row_val[k]);
    if (a < t || a * (col_ub[j] - col_lb[j]) < t) {
      ok = 0;
      ++k;
      break;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(5 * (k - start) + 1));
  return ok;
}

namespace {

// Fixes every kept column of row r at the bound that attains the row's least
// (at_min) or greatest activity, after the row's own record.
int force_row(Environment *env, PresolveData *pd, int32_t r, bool at_min, TickCounter *ticks) {
  // Counted before any column is fixed, because it sizes the records and the loops below use the
  // same col_active test.
  int32_t k_active = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k)
    if (pd->col_active[pd->row_ind[k]] > 0) ++k_active;
  if (!pd->is_mip) {
    int st = presolve_remove_column(pd, r, at_min ? PSR_FORCING_ROW_MIN : PSR_FORCING_ROW_MAX, k_active,
                                    pd->col_active, pd->row_beg, pd->row_rhs[r], 0.0, 0.0, pd->row_end, pd->row_ind,
                                    pd->row_val, -1, ticks);
    if (st) return st;
    if (pd->qcp_duals) {
      PostsolveRecord *rec = nullptr;
      st = presolve_push_record(pd, k_active, &rec, PSR_FORCING_ROW_COLUMNS, r, 0, 0.0, 0.0, 0.0);
      if (st) return st;
      int32_t n = 0;
      for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
        const int32_t j = pd->row_ind[k];
        if (pd->col_active[j] <= 0) continue;
        // The least activity takes positive entries at their lower bound and negative ones at
        // their upper; the greatest does the reverse. For a = -1 and at_min false both sides are
        // false, so the column goes to its lower bound.
        const bool to_lower = (pd->row_val[k] > 0) == at_min;
        const bool complement = to_lower && std::fabs(pd->col_lb[j]) <= 1e-10 && presolve_cone_single_or_none(pd, j);
        // The shift by one keeps column 0 distinguishable when flagged: it is stored as -1, and
        // column 4 as -5.
        rec->ind[n] = complement ? -j - 1 : j;
        rec->val[n++] = 0.0;
      }
      rec->count = n;
      tick_add(ticks, static_cast<uint64_t>(2 * n));
    }
  }
  int64_t fixed = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const bool to_lower = (pd->row_val[k] > 0) == at_min;
    const int position = to_lower ? 0 : 1;
    int st = presolve_fix_column_recorded(env, pd, j, to_lower ? PSR_COL_AT_LOWER : PSR_COL_AT_UPPER, position);
    ++fixed;
    // On failure the row stays active and uncounted although earlier columns of it are already
    // fixed, so the caller must stop on this status.
    if (st) {
      tick_add(ticks, static_cast<uint64_t>(5 * fixed));
      return st;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(5 * fixed));
  pd->row_active[r] = -1;
  pd->rows_removed++;
  return 0;
}

}  // namespace

int presolve_forcing_rows(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = pd->row_count - pd->qp_tail_count;
  const int32_t *list = nullptr;
  int32_t n = m;
  if (pd->wl_mode != 0) {
    const int32_t pos = pd->wl_mode == 1 ? pd->wl_a_row_pos : pd->wl_b_row_pos;
    if (pos < m / 3) {
      list = pd->wl_mode == 1 ? pd->wl_a_rows : pd->wl_b_rows;
      n = pos;
    }
  }
  const double tol = pd->feas_tol, bad = 100 * pd->feas_tol;
  int64_t work = 0;
  int st = 0;
  for (int32_t k = 0; k < n && !st; ++k) {
    const int32_t r = list ? list[k] : k;
    // The list may name tail rows, hence the test against m. Rows without kept entries are left to
    // presolve_empty_rows.
    if (r >= m || pd->row_active[r] < 1) continue;
    work += 8 + 2 * pd->row_active[r];
    const char s = pd->row_sense[r];
    const double b = pd->row_rhs[r];
    const bool max_fin = pd->row_max_inf[r] == 0, min_fin = pd->row_min_inf[r] == 0;
    const double up_slack = b - pd->row_max_act[r];    // room above the greatest activity
    const double low_excess = pd->row_min_act[r] - b;  // least activity beyond b
    bool redundant;
    // An 'L' row is redundant when even its greatest activity fits: b = 10 with row_max_act = 8
    // leaves 2 of slack. An equality needs both extremes at b. Testing this first keeps such rows
    // from being treated as forcing.
    if (s == 'L') redundant = max_fin && up_slack > -1e-10;
    else if (s == 'G') redundant = min_fin && low_excess > -1e-10;
    else redundant = max_fin && min_fin && up_slack > -1e-10 && low_excess > -1e-10;
    if (redundant) {
      st = presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, r, 1,
                               1);
      continue;
    }
    // The threshold is 100 times the forcing tolerance, leaving a band where nothing is concluded.
    // With tol 1e-6, an excess of 5e-5 is too large to force and too small to prove infeasibility.
    const bool inf_low = min_fin && low_excess > bad;   // 'L' cannot hold
    const bool inf_high = max_fin && up_slack > bad;    // 'G' cannot hold
    if ((s == 'L' && inf_low) || (s == 'G' && inf_high) || (s == 'E' && (inf_low || inf_high))) {
      if (Channel *ch = row_channel(env, pd, r, lp))
        msg_printf(ch, "Row '%.255s' infeasible, all entries at implied bounds.\n", pre_row_name(env, pd, r));
      st = ZRVERR_PRESOLVE_INFEASIBLE;
      break;
    }
    // The row can only just be met, so each column must sit at the bound giving the least
    // activity. For x + y <= 0 with x, y in [0, 5], low_excess is 0 and both go to 0.
    const bool force_min = (s == 'L' || s == 'E') && min_fin && low_excess > -1e-10 && low_excess < tol;
    const bool force_max = !force_min && (s == 'G' || s == 'E') && max_fin && up_slack > -1e-10 && up_slack < tol;
    if (!force_min && !force_max) continue;
    if (!presolve_forcing_row_ok(pd->row_beg[r], pd->row_end[r], pd->row_ind, pd->row_val, pd->col_active,
                                 pd->col_lb, pd->feas_tol, pd->col_ub, ticks))
      continue;
    // Passing force_min alone is enough: when it is false, force_max holds at this point.
    st = force_row(env, pd, r, force_min, ticks);
  }
  tick_add(ticks, static_cast<uint64_t>(work + 1));
  return st;
}
