// Pricing dispatch (see simplex/pricing/pricing_dispatch.h).
#include "simplex/pricing/pricing_dispatch.h"

#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "model/workvec_lp.h"
#include "simplex/update/factor_view.h"
#include "simplex/common/kernel_pending.h"
#include "simplex/pricing/row_copy.h"

namespace {

// Forwards the pricing steps of a dual or primal pivot to the pricing object that the work
// record's kind selects, and works out duals, reduced costs and basic values where the steps need
// them. A pivot selects a column or row, then updates weights and keys; after a refactorization
// the recompute functions renew duals or basic values. The shared state is the solution record: pi
// must be current before reduced costs are taken from it, and dj before the selector keys are
// updated. Optional objects may be null, and a request to a missing one does nothing or reports no
// candidate.
enum class PrimalObject { none, partial, devex, steep, full };

// The object that answers for the primal work's pricing kind.
PrimalObject active(const PrimalSimplexWork *pw) {
  switch (pw->pricing_kind) {
    case -1: return PrimalObject::partial;
    // Kind 0 is the one case that looks at which object exists. The other kinds name their object
    // even when it is null, so callers still test the pointer.
    case 0: return pw->devex ? PrimalObject::devex : PrimalObject::partial;
    case 1: return PrimalObject::devex;
    case 2:
    case 3: return PrimalObject::steep;
    case 4: return PrimalObject::full;
    default: return PrimalObject::none;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Dual.

int dual_entering_column(DualSimplexWork *dw, DenseWorkVector *out, Problem *lp, int32_t q,
                         const PackedSparseVector *rho, const DenseWorkVector *row, TickCounter *ticks) {
  // A nonzero result here is not passed on: the plain solve below takes over, so the caller sees
  // only 0 or ZRVERR_NO_FACTOR.
  if (dw && dw->steep && rho && dual_ftran_with_tau(dw->steep, out, lp, q, rho, row, ticks) == 0) return 0;
  if (!lp->factor) return ZRVERR_NO_FACTOR;
  PackedSparseVector a;
  lp_get_col_with_slacks(lp, q, &a);
  ftran_spike(splx_factor_of(lp), out, &a, ticks);  // answers the entry count
  return 0;
}

// Nothing is recomputed here, only marked stale. Kind 6 keeps two objects, and leaving either
// unmarked would let it select from old values.
void dual_pricing_invalidate(DualSimplexWork *dw) {
  if (!dw) return;
  if (dw->selector.positions) heap_minsel_invalidate(&dw->selector);
  switch (dw->pricing_kind) {
    case 1:
      if (dw->full) dual_full_mark_stale(dw->full);
      break;
    case 6:
      if (dw->full) dual_full_mark_stale(dw->full);
      if (dw->steep) dual_steep_mark_stale(dw->steep);
      break;
    case 0: case 2: case 3: case 4: case 5:
      if (dw->steep) dual_steep_mark_stale(dw->steep);
      break;
    default: break;
  }
}

int dual_pricing_select_row(DualSimplexWork *dw, Problem *lp, int32_t *row, int32_t *second, TickCounter *ticks) {
  *row = *second = -1;
  const double tol = dw->phase == 1 ? dw->phase1_tol : dw->feas_tol;
  // Kind 6 without its full object falls back to steepest edge. Kind 1 without it selects nothing:
  // both calls below are skipped, the outputs stay -1 and the result is 0.
  const bool first = dw->pricing_kind == 1 || (dw->pricing_kind == 6 && dw->full);
  if (first && dw->full) dual_full_select(dw->full, lp, dw->row_marks, row, second, ticks, tol);
  else if (!first && dw->steep) dual_steep_select(dw->steep, lp, dw->row_marks, row, second, ticks, tol);
  return *row >= 0 || *second >= 0 ? 1 : 0;
}

void dual_pricing_update_rows(DualSimplexWork *dw, Problem *lp, int32_t count, const int32_t *rows,
                              TickCounter *ticks) {
  if (dw->pricing_kind == 1) {
    if (dw->full) dual_full_update(dw->full, lp, count, rows, ticks);
    return;
  }
  // Kind 6 updates both objects, so the one not used for selection does not fall behind.
  if (dw->steep) dual_steep_update(dw->steep, lp, count, rows, ticks);
  if (dw->pricing_kind == 6 && dw->full) dual_full_update(dw->full, lp, count, rows, ticks);
}

void dual_phase1_selector_update(DualSimplexWork *dw, Problem *lp, int32_t count, const int32_t *cols,
                                 TickCounter *ticks) {
  if (!dw->selector.positions || !dw->index_list) return;
  // The selector ranges over the matrix columns only.
  int32_t k = 0;
  // Packs the valid columns into the scratch list, which needs room for up to count entries. With
  // selector.n = 5, cols {2, 7, 4} becomes {2, 4} and k is 2.
  for (int32_t i = 0; i < count; ++i)
    if (cols[i] >= 0 && cols[i] < dw->selector.n) dw->index_list[k++] = cols[i];
  heap_minsel_update_filtered(&dw->selector, lp->solution->dj, k, dw->index_list, dw->dual_infeasible,
                              lp->data->lb, lp->data->ub, ticks, dw->opt_tol);
}

void dual_pricing_update_weights(DualSimplexWork *dw, int32_t q, const DenseWorkVector *col, int32_t r,
                                 const PackedSparseVector *rho, const DenseWorkVector *row, Problem *lp,
                                 TickCounter *ticks) {
  if (dw->steep) dual_norms_update(dw->steep, q, col, r, rho, row, lp, ticks);
}

// ---------------------------------------------------------------------------
// Primal.

int primal_pricing_mark_columns(PrimalSimplexWork *pw, Problem *lp, int32_t count, const int32_t *cols,
                                TickCounter *ticks) {
  switch (active(pw)) {
    case PrimalObject::partial:
      return pw->partial ? price_partial_update_keys(pw->partial, lp, count, cols, ticks) : 0;
    case PrimalObject::devex: return pw->devex ? price_devex_update_keys(pw->devex, lp, count, cols, ticks) : 0;
    case PrimalObject::steep: return pw->steep ? price_steep_update_keys(pw->steep, lp, count, cols, ticks) : 0;
    case PrimalObject::full: return pw->full ? price_full_update_keys(pw->full, lp, count, cols, ticks) : 0;
    // An unknown kind gives a nonzero result, for example 8 for kind 7, while a known kind whose
    // object is missing gives 0.
    default: return pw->pricing_kind + 1;
  }
}

namespace {
// The result -1 means either that no column qualifies or that the object does not exist; the
// caller treats both alike.
int32_t object_select(PrimalSimplexWork *pw, Problem *lp, double tol, TickCounter *ticks) {
  const int32_t *marks = lp->simplex ? lp->simplex->col_ints : nullptr;
  switch (active(pw)) {
    case PrimalObject::partial: return pw->partial ? price_partial_select(pw->partial, lp, marks, tol, ticks) : -1;
    case PrimalObject::devex: return pw->devex ? price_devex_select(pw->devex, lp, marks, tol, ticks) : -1;
    case PrimalObject::steep: return pw->steep ? price_steep_select(pw->steep, lp, marks, tol, ticks) : -1;
    case PrimalObject::full: return pw->full ? price_full_select(pw->full, lp, marks, tol, ticks) : -1;
    default: return -1;
  }
}
}  // namespace

void price_recompute_reduced_cost(Problem *lp, int32_t j, double *value, const double *pi, TickCounter *ticks) {
  const LpData *d = lp->data;
  const PrimalSimplexWork *pw = lp->primal_work;
  // Indices from ncols_total up are slacks, which have no cost and no entry to read in obj.
  double v = (pw && pw->phase == 1) || j >= d->ncols_total ? 0.0 : d->objsense * d->obj[j];
  PackedSparseVector a;
  lp_get_col_with_slacks(lp, j, &a);
  for (int32_t k = 0; k < a.count; ++k) v -= pi[a.indices[k]] * a.values[k];
  // The flip makes negative mean attractive at both bounds. With cost 3 and pi'a = 5, v is -2:
  // attractive at the lower bound, but stored as 2 at the upper.
  if (lp->solution->status_all[j] == SPLX_AT_UPPER) v = -v;
  *value = std::max(-SPLX_UNBOUNDED, std::min(SPLX_UNBOUNDED, v));
  tick_add(ticks, 2 * static_cast<uint64_t>(a.count) + 1);
}

int primal_pricing_select_column(PrimalSimplexWork *pw, Problem *lp, int32_t *col, TickCounter *ticks) {
  const double t = pw->phase == 1 ? pw->opt_tol_phase1 : pw->opt_tol;
  const bool partial = active(pw) == PrimalObject::partial && pw->partial;
  SolutionRecord *s = lp->solution;
  const int32_t N = lp->data->ncols_slack;
  int32_t j = object_select(pw, lp, t, ticks);
  // A column is taken only when its fresh reduced cost still qualifies; a
  // rejection asks the partial pricing to start again, any other object
  // gives way to a scan for the most negative reduced cost.
  for (int rounds = 0; j >= 0 && rounds < 2 * N + 2; ++rounds) {
    double v;
    if (partial) {
      // The partial object already worked out this value during its selection, so it is copied
      // into dj instead of being computed again.
      v = price_partial_chosen_value(pw->partial, lp, j);
      s->dj[j] = v;
    } else {
      price_recompute_reduced_cost(lp, j, &v, s->pi, ticks);
      s->dj[j] = v;
    }
    // Must follow the store into dj, because the keys are derived from it.
    primal_pricing_mark_columns(pw, lp, 1, &j, ticks);
    tick_add(ticks, 3);
    // A free variable can move either way, so a reduced cost of either sign counts: 0.5 is tested
    // as -0.5.
    const double test = s->status_all[j] == SPLX_FREE_OR_SUPERBASIC ? -std::fabs(v) : v;
    // The factor just below 1 lets a value equal to -t pass despite rounding.
    if (test < -0.9999999999999 * t) {
      *col = j;
      return 1;
    }
    if (partial) {
      // Changes the bias mode and forces a rebuild before selecting again; the bound on rounds
      // stops a run of repeated rejections.
      price_partial_reset(pw->partial, lp, 4);
      price_partial_invalidate(pw->partial);
      j = object_select(pw, lp, t, ticks);
      continue;
    }
    const int32_t *marks = lp->simplex ? lp->simplex->col_ints : nullptr;
    // Starting at -t keeps out the column just rejected, whose dj is now fresh and not below -t.
    // Equal values keep the lowest index.
    double best = -t;
    j = -1;
    for (int32_t k = 0; k < N; ++k) {
      const int32_t st = s->status_all[k];
      if (st == SPLX_BASIC || (marks && marks[k] != 0)) continue;
      const double dk = st == SPLX_FREE_OR_SUPERBASIC ? -std::fabs(s->dj[k]) : s->dj[k];
      if (dk < best) best = dk, j = k;
    }
    tick_add(ticks, static_cast<uint64_t>(N));
    // If the scan finds nothing, j is -1 and the loop ends with no column.
    if (j >= 0) {
      *col = j;
      return 1;
    }
  }
  *col = -1;
  return 0;
}

void primal_pricing_update_weights(PrimalSimplexWork *pw, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                   DenseWorkVector *col, PackedSparseVector **rho, DenseWorkVector **row,
                                   TickCounter *ticks) {
  // Both objects are updated if they exist, whatever the active kind. The devex update reads the
  // pivot row back through row, hence the double pointers.
  if (pw->steep) price_steep_update_weights(pw->steep, lp, r, leaving, q, col, rho, row, ticks);
  if (pw->devex) price_devex_update_weights(pw->devex, lp, r, leaving, q, col, rho, row, ticks);
}

void primal_pricing_invalidate(PrimalSimplexWork *pw) {
  if (!pw) return;
  switch (active(pw)) {
    case PrimalObject::partial:
      // Listed candidates stay; the next selection recomputes their scores.
      if (pw->partial) price_partial_invalidate(pw->partial);
      break;
    case PrimalObject::devex:
      if (pw->devex) price_devex_invalidate(pw->devex);
      break;
    case PrimalObject::steep:
      if (pw->steep) price_steep_invalidate(pw->steep);
      break;
    case PrimalObject::full:
      if (pw->full) price_full_invalidate(pw->full);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Both.

namespace {
// Duals from the basic costs and the primal phase's reduced costs of every
// nonbasic column (1e37 for basic ones), for a primal run without objects.
void primal_duals_from_basic_costs(Problem *lp, double *d, double *pi, TickCounter *ticks) {
  if (!lp->factor) return;
  // The solve comes first because the reduced costs below are taken from pi.
  btran_dense(splx_factor_of(lp), pi, lp->solution->basic_cost, ticks);
  const int32_t N = std::max(lp->data->ref_cols, lp->data->ncols_slack);
  const int32_t *status = lp->solution->status_all;
  for (int32_t j = 0; j < N; ++j) {
    if (status[j] == SPLX_BASIC) d[j] = SPLX_NOT_PRICED;
    else price_recompute_reduced_cost(lp, j, &d[j], pi, ticks);
  }
}
}  // namespace

void splx_recompute_duals(Problem *lp, double *d, double *pi, TickCounter *ticks) {
  const int32_t method = lp->solution->method;
  // The dual method goes to the lower branch even without dual work; any other method but primal
  // does so only when dual work exists.
  if (method != SPLX_METHOD_DUAL && (method == SPLX_METHOD_PRIMAL || !lp->dual_work)) {
    PrimalSimplexWork *pw = lp->primal_work;
    if (!pw) return;
    // The first object that exists is used, without regard to the pricing kind.
    if (pw->devex) price_devex_recompute(pw->devex, lp, d, pi, ticks);
    else if (pw->steep) price_steep_recompute(pw->steep, lp, d, pi, ticks);
    else if (pw->full) price_full_recompute(pw->full, lp, d, pi, ticks);
    else if (pw->partial) price_partial_recompute(pw->partial, lp, d, pi, ticks);
    else primal_duals_from_basic_costs(lp, d, pi, ticks);
    pw->refresh_marker = 0;
    return;
  }
  DualSimplexWork *dw = lp->dual_work;
  price_reduced_costs_from_duals(lp, pi, d, dw ? dw->signed_costs : nullptr, ticks);
  lp->solution->superbasic_dual.removal_count = 0;
  lp->solution->duals_current = 1;
}

int splx_recompute_basic_values(Problem *lp, const double *rhs, TickCounter *ticks) {
  if (!lp->factor) return ZRVERR_NO_FACTOR;
  ftran_dense(splx_factor_of(lp), lp->solution->basic_x, rhs, ticks);
  // The dual chooses its leaving row by the infeasibility of basic values, so new values make the
  // earlier row keys stale.
  if (lp->solution->method == SPLX_METHOD_DUAL && lp->dual_work) dual_pricing_invalidate(lp->dual_work);
  return 0;
}
