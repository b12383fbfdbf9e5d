// Implied-bound row check: the bounds each row implies for its columns are
// gathered in one sweep, and inequality rows that can never bind under them
// are removed, while rows that can never be satisfied prove infeasibility.
// The implied bounds are scratch: they are not stored on the columns.
#include <cmath>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/reductions/multi_line_reductions.h"

using namespace prered;

namespace {

// Tightens iub/ilb of column j by row r's implied bound for it (entry a).
void apply_entry(const PresolveData *d, int32_t r, int32_t j, double a, double *iub, double *ilb) {
  // Dividing by so small a coefficient would give a meaningless bound.
  if (std::fabs(a) <= 1e-10) return;
  char s = d->row_sense[r];
  double b = d->row_rhs[r], lb = d->col_lb[j], ub = d->col_ub[j];
  if (s == 'L' || s == 'E') {
    // Room left when all columns sit at their least contribution. That activity already contains a
    // * lb for a > 0, hence the + lb below. For 2x + y <= 10 with x, y in [0, 10], sl is 10 and x
    // gets 10 / 2 + 0 = 5.
    double sl = b - d->row_min_act[r];
    int n = d->row_min_inf[r];
    if (n == 0) {
      if (a > 0.0) iub[j] = std::fmin(iub[j], sl / a + lb);
      else ilb[j] = std::fmax(ilb[j], sl / a + ub);
    } else if (n == 1) {
      // With one infinite contribution, only the column causing it gets a bound. The formula adds
      // no bound back because it takes row_min_act to leave the infinite term out. For x - y <= 4
      // with x >= 1 and y unbounded above, sl is 3 and y gets the lower bound -3.
      if (a > 0.0 && inf_lo(lb)) iub[j] = std::fmin(iub[j], sl / a);
      if (a < 0.0 && inf_up(ub)) ilb[j] = std::fmax(ilb[j], sl / a);
    }
  }
  if (s == 'G' || s == 'E') {
    // Mirror case, measured from the greatest activity. For x + y >= 8 with both in [0, 5], sl is
    // -2 and x gets the lower bound -2 + 5 = 3.
    double sl = b - d->row_max_act[r];
    int n = d->row_max_inf[r];
    if (n == 0) {
      if (a > 0.0) ilb[j] = std::fmax(ilb[j], sl / a + ub);
      else iub[j] = std::fmin(iub[j], sl / a + lb);
    } else if (n == 1) {
      if (a > 0.0 && inf_up(ub)) ilb[j] = std::fmax(ilb[j], sl / a);
      if (a < 0.0 && inf_lo(lb)) iub[j] = std::fmin(iub[j], sl / a);
    }
  }
}

void column_round(const PresolveData *d, int32_t j, int32_t R, double *iub, double *ilb, TickCounter *ticks) {
  // Starts from the column's own bounds. apply_entry reads only those and the stored activities,
  // never other implied bounds, so the order of columns and rows does not affect the result.
  iub[j] = d->col_ub[j];
  ilb[j] = d->col_lb[j];
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
    int32_t r = d->col_ind[k];
    if (r >= R || d->row_active[r] <= 0) continue;
    apply_entry(d, r, j, d->col_val[k], iub, ilb);
  }
  tick_add(ticks, 8 * static_cast<uint64_t>(d->col_end[j] - d->col_beg[j]) + 1);
}

// Marks kept in the count arrays while a list is built: an offset below any
// count makes the entry negative and is added back afterwards.
constexpr int32_t kMark = 1 << 30;

}  // namespace

void presolve_implied_bound_candidates(PresolveData *d, int with_columns, int *list_mode, int32_t *count,
                                       TickCounter *ticks) {
  int32_t R = d->row_count - d->qp_tail_count, C = d->col_count - d->qp_tail_count;
  *count = 0;
  if (!*list_mode || d->wl_mode == 0 || !d->wl_extra) {
    *list_mode = 0;
    return;
  }
  const int32_t *rows = d->wl_mode == 1 ? d->wl_a_rows : d->wl_b_rows;
  int32_t nrows = d->wl_mode == 1 ? d->wl_a_row_pos : d->wl_b_row_pos;
  const int32_t *cols = d->wl_mode == 1 ? d->wl_a_cols : d->wl_b_cols;
  int32_t ncols = d->wl_mode == 1 ? d->wl_a_col_pos : d->wl_b_col_pos;
  int64_t entries = 0;
  for (int32_t l = 0; l < nrows; l++)
    if (rows[l] < R && d->row_active[rows[l]] > 0) entries += d->row_active[rows[l]];
  // Both limits must hold for the list to pay off. With 100 rows and 90 columns, 19 listed rows
  // with 29 entries pass, while 20 rows or 30 entries send the caller to the full sweep.
  if (!(nrows < R / 5 && entries < C / 3)) {
    *list_mode = 0;
    return;
  }
  int32_t n = 0;
  int32_t *out = d->wl_extra;
  if (with_columns)
    for (int32_t l = 0; l < ncols; l++) {
      int32_t j = cols[l];
      // The mark makes the count negative, so the > 0 test skips the column when it turns up again
      // and it enters the list once.
      if (j < C && d->col_active[j] > 0) d->col_active[j] -= kMark, out[n++] = j;
    }
  for (int32_t l = 0; l < nrows; l++) {
    int32_t r = rows[l];
    if (r >= R || d->row_active[r] <= 0) continue;
    for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
      int32_t j = d->row_ind[k];
      if (j < C && d->col_active[j] > 0) d->col_active[j] -= kMark, out[n++] = j;
    }
  }
  // Must run before returning, as a count that stays negative would read as a removed column.
  for (int32_t c = 0; c < n; c++) d->col_active[out[c]] += kMark;
  tick_add(ticks, 2 * static_cast<uint64_t>(entries) + static_cast<uint64_t>(ncols) + 1);
  *list_mode = 1;
  *count = n;
}

void presolve_compute_implied_bounds(PresolveData *d, double *iub, double *ilb, int *list_mode, int32_t *row_list,
                                     int32_t *row_list_count, TickCounter *ticks) {
  int32_t R = d->row_count - d->qp_tail_count, C = d->col_count - d->qp_tail_count;
  int32_t ncand = 0;
  *row_list_count = 0;
  if (*list_mode) presolve_implied_bound_candidates(d, 0, list_mode, &ncand, ticks);
  // Asked again because the candidate search may have cleared list_mode. The full sweep goes by
  // rows, so all columns need their own bounds as a start.
  if (!*list_mode || !row_list) {
    *list_mode = 0;
    for (int32_t j = 0; j < C; j++) iub[j] = d->col_ub[j], ilb[j] = d->col_lb[j];
    uint64_t work = 0;
    for (int32_t r = 0; r < R; r++) {
      if (d->row_active[r] <= 0) continue;
      for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
        int32_t j = d->row_ind[k];
        if (j < C && d->col_active[j] > 0) apply_entry(d, r, j, d->row_val[k], iub, ilb);
      }
      work += static_cast<uint64_t>(d->row_end[r] - d->row_beg[r]);
    }
    tick_add(ticks, 3 * work + static_cast<uint64_t>(C) + 1);
    return;
  }
  int32_t *cand = d->wl_extra;
  for (int32_t c = 0; c < ncand; c++) column_round(d, cand[c], R, iub, ilb, ticks);
  // Rows to check: the listed rows, then the rows of columns whose bounds the
  // rows tightened.
  int32_t nl = 0;
  for (int32_t l = 0; l < d->wl_b_row_pos; l++) {
    int32_t r = d->wl_b_rows[l];
    // Row marks are added, not subtracted, so a marked count stays positive and is recognised by
    // being at least kMark.
    if (r < R && d->row_active[r] > 0 && d->row_active[r] < kMark) d->row_active[r] += kMark, row_list[nl++] = r;
  }
  int32_t first_added = nl;
  for (int32_t c = 0; c < ncand; c++) {
    int32_t j = cand[c];
    // A tightened column can change the verdict on any row it meets, so those rows are checked
    // too; gains up to 1e-10 do not count.
    if (!(ilb[j] > d->col_lb[j] + 1e-10 || iub[j] < d->col_ub[j] - 1e-10)) continue;
    for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
      int32_t r = d->col_ind[k];
      if (r < R && d->row_active[r] > 0 && d->row_active[r] < kMark) d->row_active[r] += kMark, row_list[nl++] = r;
    }
  }
  // The row counts must be restored before the column_round calls at the end, which read them.
  for (int32_t l = 0; l < nl; l++) d->row_active[row_list[l]] -= kMark;
  // Columns of the added rows that are not candidates yet.
  for (int32_t c = 0; c < ncand; c++) d->col_active[cand[c]] -= kMark;
  int32_t n2 = ncand;
  for (int32_t l = first_added; l < nl; l++) {
    int32_t r = row_list[l];
    for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
      int32_t j = d->row_ind[k];
      // The later check reads iub and ilb for the kept columns of a row, and in list mode only
      // column_round fills them. Columns found here are therefore appended to the candidates and
      // computed below.
      if (j < C && d->col_active[j] > 0) d->col_active[j] -= kMark, cand[n2++] = j;
    }
  }
  for (int32_t c = 0; c < n2; c++) d->col_active[cand[c]] += kMark;
  for (int32_t c = ncand; c < n2; c++) column_round(d, cand[c], R, iub, ilb, ticks);
  *row_list_count = nl;
}

int presolve_implied_bound_rows(Environment *env, Problem *lp) {
  PresolveData *d = lp->presolve;
  TickCounter *ticks = ticks_of(env);
  int32_t R = d->row_count - d->qp_tail_count, C = d->col_count - d->qp_tail_count;
  if (R <= 0 || C <= 0) return 0;
  double *iub = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(C)));
  double *ilb = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(C)));
  // The check is optional, so running out of memory skips it and reports success.
  if (!iub || !ilb) {
    mem_free(&iub);
    mem_free(&ilb);
    return 0;
  }
  int list_mode = d->wl_mode != 0 && d->wl_b_row_pos < R / 20;
  int32_t *rows = nullptr, nrows = 0;
  if (list_mode) {
    // R entries suffice, because the marks let each row into the list once. If this allocation
    // fails, the full sweep is used.
    rows = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(R)));
    if (!rows) list_mode = 0;
  }
  presolve_compute_implied_bounds(d, iub, ilb, &list_mode, rows, &nrows, ticks);
  int st = 0;
  // list_mode is read after the call, which may have switched to the full sweep and left the row
  // list empty.
  int32_t n = list_mode ? nrows : R;
  for (int32_t l = 0; l < n && !st; l++) {
    int32_t r = list_mode ? rows[l] : l;
    if (d->row_active[r] < 2 || d->row_sense[r] == 'E') continue;
    // M and m become the greatest and least activity under the implied bounds; each is given up
    // once it meets an infinite bound.
    double M = 0.0, m = 0.0;
    bool Minf = false, minf = false;
    for (int64_t k = d->row_beg[r]; k < d->row_end[r] && !(Minf && minf); k++) {
      int32_t j = d->row_ind[k];
      if (d->col_active[j] <= 0) continue;
      double a = d->row_val[k];
      double hiv = a > 0.0 ? iub[j] : ilb[j], lov = a > 0.0 ? ilb[j] : iub[j];
      if (!Minf) {
        if (std::fabs(hiv) >= kInf) Minf = true;
        else M += a * hiv;
      }
      if (!minf) {
        if (std::fabs(lov) >= kInf) minf = true;
        else m += a * lov;
      }
    }
    tick_add(ticks, 5 * static_cast<uint64_t>(d->row_end[r] - d->row_beg[r]) + 1);
    double b = d->row_rhs[r], tol = d->feas_tol;
    bool redundant = false, infeasible = false;
    if (d->row_sense[r] == 'L') {
      // The margin must be strict, since the bounds come from the rows themselves and are not
      // recomputed after a drop. With x, y >= 0, the row x + y <= 4 gives both an upper bound of
      // 4, so M is 8: that row stays, while x + y <= 10 is dropped.
      if (!Minf && M < b - tol) redundant = true;
      else if (!minf && m > b + tol) infeasible = true;
    } else if (d->row_sense[r] == 'G') {
      // For 'G' the roles swap: the least activity proves redundancy and the greatest proves
      // infeasibility.
      if (!minf && m > b + tol) redundant = true;
      else if (!Minf && M < b - tol) infeasible = true;
    }
    if (infeasible) {
      if (report_row(env, lp, d, r))
        msg_printf(env->chan_results, "Implied bounds make row '%.255s' infeasible.\n", row_name(env, d, r));
      st = 1117;
    } else if (redundant) {
      st = presolve_drop_redundant_row(env, d, r);
    }
  }
  tick_add(ticks, 5 * static_cast<uint64_t>(n) + 1);
  mem_free(&iub);
  mem_free(&ilb);
  mem_free(&rows);
  return st;
}
