// Scaling of the model data by powers of two: equilibration or geometric-mean
// passes, applied in place and undone exactly.
#include <algorithm>
#include <cmath>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"

namespace {

// Geometric passes stop after this many even when the ratio keeps moving.
constexpr int kMaxGeometricPasses = 30;

// Bytes for n doubles and one spare: 3 gives 32. A zero or negative n gives 8, so the request is
// never empty and a null result means failure.
uint64_t n8(int32_t n) { return 8 * static_cast<uint64_t>(n > 0 ? n : 0) + 8; }

// Creates both factor arrays or neither. They are sized by capacity, not by the current counts,
// and filled with 1, so a row or column that gets no factor of its own is left unchanged by
// scaling.
bool make_factor_arrays(LpData *d) {
  d->rowscale_store = static_cast<double *>(mem_alloc(n8(d->rowcap)));
  d->colscale_store = static_cast<double *>(mem_alloc(n8(d->colcap)));
  if (!d->rowscale_store || !d->colscale_store) {
    mem_free(&d->rowscale_store);
    mem_free(&d->colscale_store);
    return false;
  }
  for (int32_t i = 0; i < d->rowcap; ++i) d->rowscale_store[i] = 1.0;
  for (int32_t j = 0; j < d->colcap; ++j) d->colscale_store[j] = 1.0;
  return true;
}

// A value times a scale factor (multiply) or divided by it.
void rescale(double &v, double f, bool multiply) { v = multiply ? v * f : v / f; }

// Finite column bounds, both pairs when the second is kept, times the column
// factors or divided by them.
void rescale_bounds(LpData *d, const double *s, bool multiply) {
  const bool second = d->lb2 && d->ub2;
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    // Infinite bounds must pass through untouched. Multiplied by 0.5, for instance, one could fall
    // below the threshold and be read as a finite bound from then on.
    if (d->lb[j] > -LP_INFBOUND) rescale(d->lb[j], s[j], multiply);
    if (d->ub[j] < LP_INFBOUND) rescale(d->ub[j], s[j], multiply);
    if (second) {
      if (d->lb2[j] > -LP_INFBOUND) rescale(d->lb2[j], s[j], multiply);
      if (d->ub2[j] < LP_INFBOUND) rescale(d->ub2[j], s[j], multiply);
    }
  }
}

// The start values into the scaled form (to_scaled) or back: column values
// go with the column factors and row values against the row factors; the
// duals the other way round.
void rescale_start(Problem *lp, bool to_scaled, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return;
  LpData *d = lp->data;
  const double *r = d->rowscale_store, *s = d->colscale_store;
  if (!r || !s) return;
  StartRecord *st = lp->start;
  if (lp_has_primal_start(lp)) {
    // With r = 2 and s = 4, a coefficient 8 is stored as 1. A value x = 3 becomes 12 and its row
    // activity 24 becomes 12, so coefficient times value still gives the activity. With objective
    // coefficient 16 and row dual 1, the reduced cost 8 becomes 2, which equals the scaled cost 4
    // minus the scaled dual 2 times 1.
    for (int32_t j = 0; j < d->ncols; ++j) rescale(st->x[j], s[j], to_scaled);
    for (int32_t i = 0; i < d->nrows; ++i) rescale(st->rowact[i], r[i], !to_scaled);
  }
  if (lp_has_dual_start(lp)) {
    for (int32_t j = 0; j < d->ncols; ++j) rescale(st->dj[j], s[j], !to_scaled);
    for (int32_t i = 0; i < d->nrows; ++i) rescale(st->pi[i], r[i], to_scaled);
  }
  // Attached records hear of the change too and can convert what they hold; sense is 1 on the way
  // into the scaled form and 0 on the way back. This happens even when the problem has no start
  // values.
  RecordEdit scaling{.kind = REC_EDIT_SCALING, .sense = to_scaled ? 1 : 0, .ticks = ticks};
  lp_records_edit(lp->env, lp, &scaling);
  tick_add(ticks, static_cast<uint64_t>(d->nrows + d->ncols));
}

void undo_and_clear(Environment *env, Problem *lp) {
  if (lp_is_valid(lp) && lp_is_scaled(lp)) {
    // The change is announced while the data and the active factors still agree with each other.
    lp_invalidate_for_change(env, lp, 52);
    TickCounter *ticks = lp_ticks(env);
    lp_scale_data_undo(lp, ticks);
    lp_unscale_start(lp, ticks);
    // Just the active pointers are cleared. The factors stay in their store, so apply_stored can
    // bring the same scaling back without computing it again.
    lp->data->rowscale = lp->data->colscale = nullptr;
  }
}

void apply_stored(Environment *env, Problem *lp) {
  LpData *d = lp->data;
  // Data that is already scaled must not be divided a second time, and without both factor arrays
  // there is nothing to apply.
  if (!lp_is_valid(lp) || lp_is_scaled(lp) || !d->rowscale_store || !d->colscale_store) return;
  lp_invalidate_for_change(env, lp, 52);
  d->rowscale = d->rowscale_store;
  d->colscale = d->colscale_store;
  TickCounter *ticks = lp_ticks(env);
  lp_scale_data_apply(lp, ticks);
  lp_scale_start(lp, ticks);
}

}  // namespace

double lp_scale_round_pow2(double v) {
  // The cap also keeps the loops finite, since halving an infinite value never brings it down. The
  // value must be greater than zero: doubling 0 would never end, which is why empty rows and
  // columns keep or get the factor 1.
  if (v > 1e75) v = 1e75;
  double s = 1.0;
  // The limits are 0.75 or 1.5 times the step, so a large step cannot overshoot, and v ends
  // between 0.75 and 1.5. For example, 100 becomes 3.125 with s = 32, then 1.5625 and 0.78125 with
  // s = 128; 0.3 becomes 0.6 and 1.2 with s = 0.25.
  if (v > 1.5) {
    while (v > 384) v *= 1.0 / 512, s *= 512;
    while (v > 24) v *= 0.03125, s *= 32;
    while (v > 1.5) v *= 0.5, s *= 2;
  } else if (v < 0.75) {
    while (v < 0.0029296875) v *= 512, s *= 1.0 / 512;
    while (v < 0.046875) v *= 32, s *= 0.03125;
    while (v < 0.75) v *= 2, s *= 0.5;
  }
  return s;
}

void lp_scale_data_free(Problem *lp) {
  if (!lp || !lp->data) return;
  LpData *d = lp->data;
  // The active pointers refer to the stored arrays, so they are cleared before those are freed.
  // The model data is not converted back here; scaled data must go through undo_and_clear first,
  // while the factors still exist.
  d->rowscale = d->colscale = nullptr;
  mem_free(&d->rowscale_store);
  mem_free(&d->colscale_store);
  d->scale_mode = -1;
}

void lp_scale_data_apply(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return;
  LpData *d = lp->data;
  const double *r = d->rowscale_store, *s = d->colscale_store;
  if (!r || !s) return;
  uint64_t work = 0;
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    int64_t b = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j], p = b;
    for (int64_t k = b; k < e; ++k) {
      double v = d->matval[k] / (r[d->matind[k]] * s[j]);
      // An entry that is zero after the division is dropped and the later ones move up within the
      // column. The write position p never passes k, so no entry is overwritten before it has been
      // read.
      if (v == 0.0) continue;
      d->matind[p] = d->matind[k];
      d->matval[p++] = v;
    }
    d->matcnt[j] = static_cast<int32_t>(p - b);
    d->matend[j] = p;
    work += static_cast<uint64_t>(e - b);
  }
  for (int32_t i = 0; i < d->nrows; ++i)
    if (d->rhs[i] != 0.0) d->rhs[i] /= r[i];
  for (int32_t j = 0; j < d->ncols_total; ++j)
    if (d->obj[j] != 0.0) d->obj[j] /= s[j];
  // Bounds are multiplied where the objective is divided, because a scaled column value is s[j]
  // times the original one and cost times value must not change.
  rescale_bounds(d, s, true);
  tick_add(ticks, work + static_cast<uint64_t>(d->nrows + d->ncols_total));
}

void lp_scale_data_undo(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return;
  LpData *d = lp->data;
  const double *r = d->rowscale_store, *s = d->colscale_store;
  if (!r || !s) return;
  uint64_t work = 0;
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    int64_t e = d->matbeg[j] + d->matcnt[j];
    // The exact inverse of the division when the factors are powers of two, since these change
    // only the exponent, short of overflow or underflow.
    for (int64_t k = d->matbeg[j]; k < e; ++k) d->matval[k] *= r[d->matind[k]] * s[j];
    work += static_cast<uint64_t>(d->matcnt[j]);
  }
  for (int32_t i = 0; i < d->nrows; ++i) d->rhs[i] *= r[i];
  for (int32_t j = 0; j < d->ncols_total; ++j) d->obj[j] *= s[j];
  rescale_bounds(d, s, false);
  tick_add(ticks, work + static_cast<uint64_t>(d->nrows + d->ncols_total));
}

void lp_scale_start(Problem *lp, TickCounter *ticks) { rescale_start(lp, true, ticks); }

void lp_unscale_start(Problem *lp, TickCounter *ticks) { rescale_start(lp, false, ticks); }

void lp_unscale(Environment *env, Problem *lp) { undo_and_clear(env, lp); }

void lp_unscale_if_empty(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  // One entry in any structural column is enough to keep the scaling. Without rows the loop does
  // not run and the factors are dropped at once.
  for (int32_t j = 0; d->nrows > 0 && j < d->ncols; ++j)
    if (d->matcnt[j] != 0) return;
  lp_unscale(env, lp);
  lp_scale_data_free(lp);
}

int lp_unscaleprob(Environment *env, Problem *lp) {
  // Pending changes are merged first so that they are unscaled with the rest; if that fails, the
  // scaling stays in place.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  undo_and_clear(env, lp);
  lp_scale_data_free(lp);
  return 0;
}

void lp_set_scaling(Environment *env, Problem *lp, int mode) {
  LpData *d = lp->data;
  if (d->nrows == 0 || d->ncols == 0) {
    undo_and_clear(env, lp);
    lp_scale_data_free(lp);
    return;
  }
  if (d->scale_mode == mode) {
    // With an equal mode, an answer of false means that the factors exist but are not applied, so
    // they are reused instead of computed anew.
    if (!lp_scaling_kept(lp, mode)) apply_stored(env, lp);
    return;
  }
  // Mode -2 records that lp_scale_compute found the coefficients well ranged already, so no other
  // mode is tried either.
  if (d->scale_mode == -2) return;
  undo_and_clear(env, lp);
  lp_scale_data_free(lp);
  lp_scale_compute(env, lp, mode);
}

bool lp_scaling_kept(const Problem *lp, int mode) {
  const LpData *d = lp->data;
  if (d->nrows == 0 || d->ncols == 0) return false;
  // Must agree with the branches of lp_set_scaling: false here is the case in which that function
  // would apply the stored factors.
  if (d->scale_mode == mode) return !(lp_is_valid(lp) && d->rowscale_store && d->colscale_store && !lp_is_scaled(lp));
  return d->scale_mode == -2;
}

int lp_scale_geometric(Problem *lp, TickCounter *ticks) {
  lp_scale_data_free(lp);
  LpData *d = lp->data;
  int64_t used = 0;
  // The columns may have gaps between them, so the highest column end, not the sum of the counts,
  // gives the length that absval needs to share its index k with matval.
  for (int32_t j = 0; j < d->ncols_total; ++j) used = std::max<int64_t>(used, d->matbeg[j] + d->matcnt[j]);
  double *rmax = static_cast<double *>(mem_alloc(n8(d->nrows)));
  double *rmin = static_cast<double *>(mem_alloc(n8(d->nrows)));
  double *absval = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(used) + 8));
  bool ok = rmax && rmin && absval && make_factor_arrays(d);
  if (!ok) {
    mem_free(&rmax);
    mem_free(&rmin);
    mem_free(&absval);
    lp_scale_data_free(lp);
    return ZRVERR_NO_MEMORY;
  }
  double *r = d->rowscale_store, *s = d->colscale_store;
  uint64_t work = 0;
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) absval[k] = std::fabs(d->matval[k]);
    work += static_cast<uint64_t>(d->matcnt[j]);
  }
  // Ratio of the unscaled matrix.
  double rho = 1.0;
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    double lo = 1e75, hi = 0.0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      double a = absval[k];
      // Negligible entries are left out of the ratios, otherwise a single tiny coefficient would
      // dominate the factors.
      if (a <= 1e-13) continue;
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
    if (hi > 0.0) rho = std::max(rho, hi / lo);
  }
  // A ratio up to 1/0.9 makes tau equal to rho, which skips the passes. Otherwise the huge tau
  // guarantees a first pass.
  double tau = rho <= 1.1111111111111112 ? rho : 1e75;
  // Passes go on while the ratio falls by more than a tenth or rises. After 100, a ratio of 80
  // leads to another pass and 95 ends the loop.
  for (int pass = 0; pass < kMaxGeometricPasses && (rho < 0.9 * tau || rho > 1.0000000001 * tau); ++pass) {
    for (int32_t i = 0; i < d->nrows; ++i) rmax[i] = 0.0, rmin[i] = 1e75;
    for (int32_t j = 0; j < d->ncols_total; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        if (absval[k] <= 1e-13) continue;
        double v = absval[k] / s[j];
        int32_t i = d->matind[k];
        rmax[i] = std::max(rmax[i], v);
        rmin[i] = std::min(rmin[i], v);
      }
    // The geometric mean centres a row around 1: entries 2 and 8 give the factor 4 and become 0.5
    // and 2. The column step below already uses these new row factors.
    for (int32_t i = 0; i < d->nrows; ++i)
      if (rmax[i] != 0.0) r[i] = std::sqrt(rmin[i] * rmax[i]);
    double nrho = 1.0;
    for (int32_t j = 0; j < d->ncols_total; ++j) {
      double lo = 1e75, hi = 0.0;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        if (absval[k] <= 1e-13) continue;
        double v = absval[k] / r[d->matind[k]];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      if (hi != 0.0) {
        s[j] = std::sqrt(lo * hi);
        nrho = std::max(nrho, hi / lo);
      }
    }
    tau = rho;
    rho = nrho;
    work += 2 * static_cast<uint64_t>(used) + static_cast<uint64_t>(d->nrows);
  }
  // Final equilibration over all stored entries.
  for (int32_t i = 0; i < d->nrows; ++i) rmax[i] = 0.0;
  for (int32_t j = 0; j < d->ncols_total; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      int32_t i = d->matind[k];
      rmax[i] = std::max(rmax[i], absval[k] / s[j]);
    }
  // The geometric row factors are replaced here, and the column factors after them, so before
  // rounding the largest entry of each non-empty column becomes 1.
  for (int32_t i = 0; i < d->nrows; ++i)
    if (rmax[i] != 0.0) r[i] = rmax[i];
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    double hi = 0.0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) hi = std::max(hi, absval[k] / r[d->matind[k]]);
    if (hi != 0.0) s[j] = hi;
  }
  tick_add(ticks, work + 2 * static_cast<uint64_t>(used));
  d->scale_mode = 1;
  mem_free(&rmax);
  mem_free(&rmin);
  mem_free(&absval);
  return 0;
}

void lp_scale_compute(Environment *env, Problem *lp, int mode) {
  if (mode == -1) return;
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  double big = 0.0, small = 1e75;
  uint64_t work = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      double a = std::fabs(d->matval[k]);
      if (a > 1e-13) big = std::max(big, a), small = std::min(small, a);
    }
    work += static_cast<uint64_t>(d->matcnt[j]);
  }
  tick_add(ticks, work);
  // Coefficients from 0.5 to 4 have a ratio of 8 and are left alone, while 0.2 to 5 has a ratio of
  // 25 and is scaled. A matrix without entries above 1e-13 passes too, as big is 0 and small is
  // 1e75.
  if (big <= 10 && small >= 0.1 && big / small <= 10) {
    d->scale_mode = -2;
    return;
  }
  // A record that computes the factors itself (the quadratic objective's
  // owner, which scales Q and the objective with them) is asked to.
  if (lp_records_ask(lp, &kAskComputesScaling, nullptr)) {
    RecordEdit compute{.kind = REC_EDIT_SCALE_COMPUTE, .ticks = ticks};
    int st = lp_records_edit(env, lp, &compute);
    // The mode is recorded before the status is looked at, so after a failure for lack of memory
    // the next request for the same mode does not try again.
    d->scale_mode = mode;
    if (st == ZRVERR_NO_MEMORY) {
      msg_printf(mdl_warning(env), "Not enough memory to scale.\n");
      return;
    }
    apply_stored(env, lp);
    return;
  }
  if (mode == 0) {
    lp_scale_data_free(lp);
    if (!make_factor_arrays(d)) {
      msg_printf(mdl_warning(env), "Not enough memory to scale.\n");
      return;
    }
    double *r = d->rowscale_store, *s = d->colscale_store;
    // The factor arrays start at 1, which would hide row maxima below 1, so they are cleared
    // before the maxima are taken.
    for (int32_t i = 0; i < d->nrows; ++i) r[i] = 0.0;
    for (int32_t j = 0; j < d->ncols_total; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        r[d->matind[k]] = std::max(r[d->matind[k]], std::fabs(d->matval[k]));
    for (int32_t i = 0; i < d->nrows; ++i)
      if (r[i] == 0.0) r[i] = 1.0;
    for (int32_t j = 0; j < d->ncols_total; ++j) {
      double hi = 0.0;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        hi = std::max(hi, std::fabs(d->matval[k]) / r[d->matind[k]]);
      s[j] = hi == 0.0 ? 1.0 : hi;
    }
    tick_add(ticks, 2 * work);
    d->scale_mode = 0;
  } else {
    if (lp_scale_geometric(lp, ticks) != 0) {
      msg_printf(mdl_warning(env), "Not enough memory to scale.\n");
      return;
    }
  }
  double *r = d->rowscale_store, *s = d->colscale_store;
  for (int32_t j = 0; j < d->ncols; ++j) {
    double range = d->ub[j] - d->lb[j];
    // Keeps a narrow but open bound range from collapsing in scaled form. A range of 1e-3 with
    // factor 1e-8 would shrink to 1e-11, so the factor becomes 2.1e-7 and the scaled range
    // 2.1e-10, before rounding.
    if (range >= 1e-10 && s[j] * range < 2e-10) s[j] = 2.1e-10 / range;
  }
  // Rounding comes last, after the range correction, so that the applied factors are powers of two
  // and lp_scale_data_undo can reverse them.
  for (int32_t i = 0; i < d->nrows; ++i) r[i] = lp_scale_round_pow2(r[i]);
  for (int32_t j = 0; j < d->ncols_total; ++j) s[j] = lp_scale_round_pow2(s[j]);
  apply_stored(env, lp);
}
