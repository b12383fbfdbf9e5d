// Dual full pricing: the leaving row with the largest bound violation (see
// simplex/pricing/dual_pricing.h).
#include "simplex/pricing/dual_leaving_row.h"

namespace {

// Keeps one signed violation per basis position, negative when a bound is violated, and picks the
// smallest as the leaving row. Marking the object stale defers all work to the next selection,
// which recomputes every value before choosing; between such recomputations, updates touch just
// the listed rows. In phase 1 a selection may answer with a column instead of a row, or with both.
void refresh(DualFullPricing *obj, const Problem *lp, TickCounter *ticks) {
  const SolutionRecord *s = lp->solution;
  const int32_t phase = lp->dual_work->phase;
  for (int32_t i = 0; i < obj->m; ++i) obj->values[i] = dual_position_violation(s, phase, i);
  heap_minsel_invalidate(&obj->selector);
  obj->stale = 0;
  tick_add(ticks, 3 * static_cast<uint64_t>(obj->m) + 1);
}

}  // namespace

void dual_full_mark_stale(DualFullPricing *obj) {
  if (obj) obj->stale = 1;
}

void dual_full_update(DualFullPricing *obj, Problem *lp, int32_t count, const int32_t *rows, TickCounter *ticks) {
  // A stale object skips the update because the next selection recomputes all positions anyway.
  if (!obj || obj->stale || count <= 0 || !rows) return;
  const SolutionRecord *s = lp->solution;
  const int32_t phase = lp->dual_work->phase;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k];
    if (i >= 0 && i < obj->m) obj->values[i] = dual_position_violation(s, phase, i);
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(count) + 1);
  if (obj->m > DPRICE_SELECTOR_ROWS) heap_minsel_update(&obj->selector, obj->values, count, rows, ticks);
}

int dual_full_select(DualFullPricing *obj, Problem *lp, const int32_t *row_marks, int32_t *row, int32_t *col,
                     TickCounter *ticks, double tol) {
  const int begun = leaving_row_begin(obj, lp, row_marks, row, col, ticks, tol, refresh);
  // A superbasic row ends the choice with 1; an object that does not fit the problem ends it with
  // 0, both outputs already set to -1.
  if (begun != 0) return begun > 0 ? 1 : 0;
  DualSimplexWork *dw = lp->dual_work;
  const int32_t m = obj->m, phase = dw->phase;
  const double d = -tol;
  int32_t best;
  if (m > DPRICE_SELECTOR_ROWS) {
    best = heap_minsel_select(&obj->selector, obj->values, ticks);
    if (best >= 0 && !(obj->values[best] < d)) best = -1;
    // The heap is not given the row marks, so when its best row is marked a full scan looks for
    // the best unmarked one.
    if (best >= 0 && row_marks && row_marks[best] != 0)
      best = leaving_row_scan(obj->values, nullptr, m, row_marks, d, ticks);
  } else {
    best = leaving_row_scan(obj->values, nullptr, m, row_marks, d, ticks);
  }
  // A phase 1 row violated by 1 or more is taken without asking for a column: -1.5 leaves at once,
  // while -0.4 is weighed against a column proposal.
  if (phase == 1 && !(best >= 0 && obj->values[best] <= -1.0)) {
    const double c = dw->opt_tol_capped[1];
    double v;
    const int32_t j = leaving_row_propose_column(lp, c, &v, ticks);
    const double x = best >= 0 ? obj->values[best] : 0.0;
    const int found = leaving_row_phase1_result(best, x, d, j, v, c, row, col);
    if (!found) heap_minsel_invalidate(&obj->selector);
    return found;
  }
  if (best < 0) heap_minsel_invalidate(&obj->selector);
  *row = best;
  return best >= 0 ? 1 : 0;
}
