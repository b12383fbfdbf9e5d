// Shared steps of the dual leaving-row choice (see simplex/pricing/dual_leaving_row.h).
#include "simplex/pricing/dual_leaving_row.h"

#include <algorithm>
#include <cmath>

// Computes the signed violations and the candidate choices that the dual selection is assembled
// from. A violation is negative by the amount the value lies outside its bound, so the searches
// look for the smallest key below a negative limit. Superbasic positions are ranked by distance
// instead, largest first. In phase 1 the row found by the caller and the column proposed here are
// finally reconciled into one answer.
double dual_position_violation(const SolutionRecord *s, int32_t phase, int32_t i) {
  const double x = s->basic_x[i], l = s->basic_lower[i], u = s->basic_upper[i];
  if (phase == 1) {
    // Phase 1 measures against zero and asks just whether a bound is finite: x = 0.5 with a finite
    // upper bound gives -0.5, and a free position gives 0.
    if (u < SPLX_INF && x > 0) return -x;
    return l > -SPLX_INF ? x : 0.0;
  }
  // With bounds 0 and 4, x = 6 gives -2, x = -1 gives -1 and x = 3 gives 3, which is no violation.
  if (u < SPLX_INF && x > u) return u - x;
  return l > -SPLX_INF ? x - l : 0.0;
}

int32_t leaving_row_superbasic(const Problem *lp, const int32_t *marks, int32_t phase, double t, TickCounter *ticks) {
  const SolutionRecord *s = lp->solution;
  const IndexedValueList *list = &s->superbasic_dual;
  const int32_t m = lp->data->nrows;
  int32_t best = -1;
  double best_size = t;
  for (int32_t k = 0; k < list->count; ++k) {
    const int32_t i = list->index[k];
    if (i < 0 || i >= m || (marks && marks[i] != 0)) continue;
    double size;
    if (phase == 1) size = std::fabs(s->basic_x[i]);
    else if (list->value[k] < 0) size = std::fabs(s->basic_x[i] - s->basic_upper[i]);
    else size = std::fabs(s->basic_lower[i] - s->basic_x[i]);
    if (size > best_size) best_size = size, best = i;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(list->count) + 1);
  return best;
}

int32_t leaving_row_scan(const double *values, const double *den, int32_t m, const int32_t *marks, double limit,
                    TickCounter *ticks) {
  int32_t best = -1;
  double best_key = limit;
  for (int32_t i = 0; i < m; ++i) {
    if (marks && marks[i] != 0) continue;
    const double key = den ? values[i] / den[i] : values[i];
    if (key < best_key) best_key = key, best = i;
  }
  tick_add(ticks, (den ? 2 : 1) * static_cast<uint64_t>(m) + 1);
  return best;
}

int32_t leaving_row_propose_column(Problem *lp, double c, double *v, TickCounter *ticks) {
  DualSimplexWork *dw = lp->dual_work;
  const SolutionRecord *s = lp->solution;
  const LpData *d = lp->data;
  const double *dj = s->dj;
  int32_t best = -1;
  *v = -c;
  if (dw->selector.positions && dw->selector.n > 0) {
    // A phase-2 restart request turns into a plain scan before use.
    if (dw->selector.mode == MINSEL_RESTART) dw->selector.mode = MINSEL_SCAN;
    const int32_t j = heap_minsel_select_filtered(&dw->selector, dj, dw->dual_infeasible, d->lb, d->ub, ticks, c);
    if (j >= 0 && dj[j] < -c) best = j, *v = dj[j];
  }
  // The superbasic columns compete with the selector's column through the shared *v, so one
  // replaces it only with a strictly larger reduced cost in size.
  const IndexedValueList *list = &s->superbasic_primal;
  const int32_t n = d->ncols_total, end = std::max(d->ref_cols, d->ncols_slack);
  for (int32_t k = 0; k < list->count; ++k) {
    const int32_t j = list->index[k];
    if (j < 0 || j >= end) continue;
    // Columns from ncols_total on are judged without reading lb or ub, and qualify only by a
    // positive reduced cost.
    if (j >= n) {
      if (-dj[j] < *v) *v = -dj[j], best = j;
    } else if ((d->ub[j] < SPLX_INF && dj[j] < *v) || (d->lb[j] > -SPLX_INF && -dj[j] < *v)) {
      *v = -std::fabs(dj[j]);
      best = j;
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(list->count) + 1);
  return best;
}

int leaving_row_phase1_result(int32_t best, double x, double a, int32_t col, double v, double c, int32_t *row,
                         int32_t *col_out) {
  const bool violated = best >= 0 && x < a;
  *row = violated ? best : -1;
  *col_out = -1;
  if (col >= 0) {
    *col_out = col;
    // A clearly better column drops the row. With c = 1e-6, v = -5e-6 returns both the violated
    // row and the column, while v = -2e-5 returns the column alone.
    if (!violated || v < -10.0 * c) *row = -1;
  }
  return *row >= 0 || *col_out >= 0 ? 1 : 0;
}
