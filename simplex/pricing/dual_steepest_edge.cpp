// Dual steepest-edge pricing: the leaving row with the largest squared
// violation over its norm, and the automatic choice between exact and
// approximate norm updates of kind 0 (see simplex/pricing/dual_pricing.h).
#include <cmath>

#include "simplex/pricing/dual_leaving_row.h"

namespace {

// Used as the callback that leaving_row_begin receives. Every s_i is rebuilt from the current
// bounds and phase, so the selector's ordering is dropped with it; the norms are left as they are.
void refresh(DualSteepPricing *obj, const Problem *lp, TickCounter *ticks) {
  const SolutionRecord *s = lp->solution;
  const int32_t phase = lp->dual_work->phase;
  for (int32_t i = 0; i < obj->m; ++i) obj->values[i] = dual_signed_square(dual_position_violation(s, phase, i));
  heap_minsel_invalidate(&obj->selector);
  obj->stale = 0;
  tick_add(ticks, 4 * static_cast<uint64_t>(obj->m) + 1);
}

// The ratio ring is not cleared: it has to outlive the counters, because a verdict needs three
// successive ratios.
void clear_counters(DualSteepPricing *obj) {
  obj->samples = obj->row_solves = obj->ratio_tests = 0;
  obj->alpha_work = obj->tau_work = obj->row_solve_work = obj->ratio_work = obj->pivot_row_entries = 0;
}

}  // namespace

void dual_steep_mark_stale(DualSteepPricing *obj) {
  if (obj) obj->stale = 1;
}

void dual_steep_update(DualSteepPricing *obj, Problem *lp, int32_t count, const int32_t *rows, TickCounter *ticks) {
  if (!obj || count <= 0 || !rows) return;
  const SolutionRecord *s = lp->solution;
  const int32_t phase = lp->dual_work->phase;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k];
    if (i >= 0 && i < obj->m) obj->values[i] = dual_signed_square(dual_position_violation(s, phase, i));
  }
  tick_add(ticks, 4 * static_cast<uint64_t>(count) + 1);
  // At or below 200 rows the choice scans the arrays directly, so the selector's keys are not
  // maintained there.
  if (obj->m > DPRICE_SELECTOR_ROWS)
    heap_minsel_update_ratio(&obj->selector, obj->values, obj->norms, count, rows, ticks);
}

int dual_steep_select(DualSteepPricing *obj, Problem *lp, const int32_t *row_marks, int32_t *row, int32_t *col,
                      TickCounter *ticks, double tol) {
  // A non-zero answer has already settled the choice: positive means something was found, negative
  // means nothing.
  const int begun = leaving_row_begin(obj, lp, row_marks, row, col, ticks, tol, refresh);
  if (begun != 0) return begun > 0 ? 1 : 0;
  DualSimplexWork *dw = lp->dual_work;
  const int32_t m = obj->m, phase = dw->phase;
  // The values are signed squares, so the tolerance is squared too: with tol 1e-6 a violation of
  // 2e-6 gives s = -4e-12, which passes a = -1e-12.
  const double a = -tol * tol;
  int32_t best;
  if (m > DPRICE_SELECTOR_ROWS) best = heap_minsel_select_ratio(&obj->selector, obj->values, obj->norms, ticks);
  else best = leaving_row_scan(obj->values, obj->norms, m, row_marks, 0.0, ticks);
  // The selector is not given the row marks, so a marked winner is replaced by a scan that
  // respects them.
  if (best >= 0 && row_marks && row_marks[best] != 0) best = leaving_row_scan(obj->values, obj->norms, m, row_marks, 0.0, ticks);
  int32_t kept = -1;
  // In phase 1 a column is looked for unless the chosen row is violated by at least 1 (s <= -1).
  if (phase == 1 && !(best >= 0 && obj->values[best] <= -1.0)) {
    const double c = dw->opt_tol_capped[1];
    double v;
    const int32_t j = leaving_row_propose_column(lp, c, &v, ticks);
    if (j >= 0) {
      const double x = best >= 0 ? obj->values[best] : 0.0;
      leaving_row_phase1_result(best, x, a, j, v, c, row, col);
      // The column won on its own; otherwise it is kept and returned beside the row.
      if (*row < 0) return 1;
      kept = j;
    }
  }
  // A small norm can lift a negligible violation to the top: s = -5e-13 over 1e-4 beats s = -4e-12
  // over 1, yet only the second passes a = -1e-12.
  if (best < 0 || !(obj->values[best] < a)) {
    // The norms pointed at nothing worth taking: the plain largest violation.
    best = leaving_row_scan(obj->values, nullptr, m, row_marks, a, ticks);
    heap_minsel_invalidate(&obj->selector);
  }
  *row = best;
  *col = kept;
  return best >= 0 || kept >= 0 ? 1 : 0;
}

int dual_sample_iteration(const Problem *lp) {
  const DualSimplexWork *dw = lp ? lp->dual_work : nullptr;
  const DualSteepPricing *obj = dw ? dw->steep : nullptr;
  if (!obj || obj->kind != 0 || lp->data->unit_equality == 1) return 0;
  const double m = lp->data->nrows + 1e-10;
  if (m < 5000 || lp->data->ncols / m > 10) return 0;
  const int64_t it = lp->solution->itcnt;
  // Sampling is rarer under approximate updates because there it costs a solve for tau that the
  // iteration would otherwise skip.
  if (obj->approximate == 1) return it % 101 == 0 ? 1 : 0;
  return obj->approximate == 0 && it % 23 == 0 ? 1 : 0;
}

void dual_auto_pricing_update(Environment *env, Problem *lp) {
  (void)env;
  DualSimplexWork *dw = lp ? lp->dual_work : nullptr;
  DualSteepPricing *obj = dw ? dw->steep : nullptr;
  if (!obj || dw->pricing_kind != 0) return;
  const int64_t T = obj->approximate ? 15 : 50;
  // Too few samples: the counters are kept and go on accumulating. This test also keeps the
  // divisions below away from zero counts.
  if (obj->ratio_tests < T || obj->samples < T || obj->row_solves < T) return;
  const double A = static_cast<double>(obj->alpha_work), B = static_cast<double>(obj->tau_work);
  const double samples = static_cast<double>(obj->samples), tests = static_cast<double>(obj->ratio_tests);
  // Average cost of tau, plus a fifth of alpha's, relative to the other work of an iteration. With
  // A = 1000, B = 800, 50 samples and averages of 10, 5 and 5 for the rest, R = 20 / 40 = 0.5.
  const double R = ((0.2 * A + B) / samples) /
                   (A / samples + 1e-10 + static_cast<double>(obj->row_solve_work) / static_cast<double>(obj->row_solves) +
                    static_cast<double>(obj->ratio_work) / tests + static_cast<double>(obj->pivot_row_entries) / tests);
  obj->ratios[obj->ring_pos] = R;
  if (++obj->ring_pos == 3) obj->ring_pos = 0, obj->ring_filled = 1;
  const double *r = obj->ratios;
  // Ratios between 0.5 and 1.35 keep the present mode, which stops it from flipping back and
  // forth.
  if (!obj->approximate) {
    if (obj->ring_filled && r[0] > 1.35 && r[1] > 1.35 && r[2] > 1.35) obj->approximate = 1;
  } else if (r[0] < 0.5 && r[1] < 0.5 && r[2] < 0.5) {
    obj->approximate = 0;
    // Sampled solves under approximate updates leave entries in tau that no update clears, so the
    // whole array is zeroed before exact updates rely on it.
    for (int32_t i = 0; i < obj->m; ++i) obj->tau[i] = 0.0;
    obj->tau_clean = 1;
  }
  clear_counters(obj);
}
