// Operations on one panel of the factor: assembly of its columns from the
// column source, the update by one earlier panel, the dense L·D·Lᵀ of the
// updated panel with the pivot rules for tiny and negative pivots, and two
// helpers for other callers (adding a dense block into a panel, reading one
// column of L).
#include <cmath>
#include <cstring>

#include "barrier/cholesky/cholesky_internal.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/cones/cone_hooks.h"

namespace {

// The column source the context selects, applied to column c.
enum SourceKind { SRC_CONE_NORMAL, SRC_Q, SRC_EXPLICIT, SRC_NORMAL };

SourceKind source_kind(const FactorContext *ctx) {
  if (ctx->owner && ctx->owner->lp && ctx->owner->lp->kind == 2) return SRC_CONE_NORMAL;
  if (ctx->q_source) return SRC_Q;
  if (ctx->explicit_source) return SRC_EXPLICIT;
  return SRC_NORMAL;
}

// Whether the panel holding column c has, in its first column's row list, a
// row added for a carried dense column.
bool panel_has_dense_row(const CholEngine *e, int32_t c) {
  const CholeskyFactor *f = e->ctx->factor;
  const int32_t m = e->lp->rows;
  int32_t first = chol_panel_of(e->map, c);
  const DenseColumnSet *dense = e->ctx->owner ? e->ctx->owner->dense : nullptr;
  const int32_t *table = (dense && dense->variant == 2) ? f->perm : f->iperm;
  if (!table) return false;
  const int32_t *R = e->rows[first];
  for (int32_t k = 0, r = e->count[first]; k < r; k++)
    if (table[R[k]] >= m) return true;
  return false;
}

}  // namespace

int chol_use_reg_rule(const CholEngine *e) {
  return kParamCholPlainLdlt.get(e->env) == 0 && e->ctx && (e->ctx->q_source || e->ctx->explicit_source);
}

int chol_update_choice(const CholEngine *e) {
  return kParamCholUpdateKernel.get(e->env);
}

double chol_pivot_rule(CholEngine *e, int32_t c, double t, double f, int *negative) {
  *negative = 0;
  bool tiny = std::fabs(t) < 1.84e-15 * std::fabs(f + 1e-10);
  // The counters and the minimum are the thread's own (its engine record):
  // the factorization adds them up after the run, so no pivot takes a lock.
  if (t < e->own_min_pivot) e->own_min_pivot = t;
  if (t < -1e-6 * (std::fabs(f) + 1.0)) {
    *negative = 1;
    ++e->own_neg_pivots;
  }
  if (tiny) {
    if (e->ctx && e->ctx->factor && !e->ctx->q_source && e->lp && e->lp->has_dense && panel_has_dense_row(e, c))
      return 1e-10 + 1e-10 * f;
    ++e->own_tiny_pivots;
    return 0.0;
  }
  return t;
}

void chol_pivot_check(int32_t c, double *pivot, int *negative, CholEngine *e, TickCounter *ticks, double candidate,
                      double formed) {
  *pivot = chol_pivot_rule(e, c, candidate, formed, negative);
  tick_add(ticks, 3);
}

// ---------------------------------------------------------------------------
// Assembly.

void chol_panel_gather(CholEngine *e, FactorContext *ctx, int32_t J, int32_t w, int32_t r, const int32_t *R,
                       double *E, double *D, double *S, double *x, TickCounter *ticks) {
  SourceKind kind = source_kind(ctx);
  bool carried = kind == SRC_NORMAL && ctx->owner && ctx->owner->dense && ctx->owner->dense->mode == 1;
  for (int32_t i = 0; i < w; i++) {
    int32_t col = J + i;
    for (int32_t k = i; k < r; k++) x[R[k]] = 0.0;
    switch (kind) {
      case SRC_CONE_NORMAL: cone_normal_column(ctx->owner, col, x, ticks); break;
      case SRC_Q: qp_q_column(ctx, col, x, ticks); break;
      case SRC_EXPLICIT: cone_explicit_column(ctx, col, x, ticks); break;
      case SRC_NORMAL: adat_column(ctx, col, x, ticks); break;
    }
    double d = x[col];
    if (carried && d == 0.0) {
      d = 1e-8;
      x[col] = 1e-8;
    }
    D[i] = d;
    if (E) E[i] = d;
    // Column i of the panel: the triangle rows i..w-1, then the rectangle.
    for (int32_t k = i; k < r; k++) S[chol_row_offset(w, k) + i] += x[R[k]];
  }
  tick_add(ticks, static_cast<uint64_t>(w) * (2 * static_cast<uint64_t>(r) + 4));
}

// ---------------------------------------------------------------------------
// Update of a target panel by one source panel.

void chol_panel_update(CholEngine *eng, int choice, int32_t r_s, int32_t w_s, const int32_t *R_s, const double *Ss,
                       int32_t w_t, double *S_t, const double *Ds, int32_t p, int32_t e, const int32_t *posmap, int32_t *c,
                       double *buf, double *kscratch, int flags, TickCounter *ticks) {
  const int32_t q = e - p;
  for (int32_t k = p; k < e; k++) c[k - p] = posmap[R_s[k]];
  for (int32_t k = e; k < r_s; k++) c[k - p] = posmap[R_s[k]] - w_t;
  int32_t d = w_s;
  if (w_s >= CHOL_BLOCK && (flags & CHOL_KERNEL_BLAS)) {
    if (d % 2) d += 1;
    if (d % 4 == 2) d += 2;
  }
  // Negated scaled copy of the rows inside the target: −L(row, ·)·D.
  for (int32_t k = 0; k < q; k++) {
    const double *src = Ss + static_cast<int64_t>(k) * w_s;
    double *dst = buf + static_cast<int64_t>(k) * d;
    for (int32_t l = 0; l < w_s; l++) dst[l] = -src[l] * Ds[l];
    for (int32_t l = w_s; l < d; l++) dst[l] = 0.0;
  }
  double *stage = buf + static_cast<int64_t>(q) * d;
  chol_kernel_syrk(q, w_s, Ss, buf, d, S_t, c, stage, kscratch, flags, ticks);
  double *rect = S_t + static_cast<int64_t>(w_t) * (w_t + 1) / 2;
  chol_rows_gemm(eng, choice, r_s - e, q, w_s, Ss + static_cast<int64_t>(q) * w_s, buf, rect, d, w_t, c + q, c,
                 stage, kscratch, flags, ticks);
  tick_add(ticks, static_cast<uint64_t>(r_s - p) + static_cast<uint64_t>(q) * w_s + 2);
}

// ---------------------------------------------------------------------------
// Dense factorization of a panel.

void chol_panel_ldlt(int32_t J, int32_t r, int32_t w, double *S, double *D, double *inv, double *work,
                     CholEngine *e, TickCounter *ticks) {
  int neg;
  if (w == 1) {
    double p = chol_pivot_rule(e, J, S[0], D[0], &neg);
    D[0] = p;
    S[0] = p;
    inv[0] = p == 0.0 ? 0.0 : 1.0 / p;
    for (int32_t k = 1; k < r; k++) S[k] = p == 0.0 ? 0.0 : S[k] * inv[0];
    tick_add(ticks, 2 * static_cast<uint64_t>(r) + 4);
    return;
  }
  double *u = work;  // the current row's unscaled values
  for (int32_t j = 0; j < w; j++) {
    double *row = S + chol_row_offset(w, j);
    for (int32_t i = 0; i <= j; i++) {
      const double *irow = S + chol_row_offset(w, i);
      double t = row[i];
      for (int32_t k = 0; k < i; k++) t -= u[k] * irow[k];
      if (i < j) {
        if (D[i] == 0.0) {
          row[i] = 0.0;
          u[i] = 0.0;
        } else {
          u[i] = t;
          row[i] = t * inv[i];
        }
      } else {
        double p = chol_pivot_rule(e, J + j, t, D[j], &neg);
        D[j] = p;
        row[j] = p;
        inv[j] = p == 0.0 ? 0.0 : 1.0 / p;
      }
    }
  }
  tick_add(ticks, static_cast<uint64_t>(w) * w * static_cast<uint64_t>(w + 3) / 6 + 2 * w + 1);
  chol_rows_trsm(e, r - w, w, S + chol_row_offset(w, w), S, inv, work, e->kernel_flags, ticks);
}

void chol_panel_ldlt_reg(int32_t J, int32_t r, int32_t w, double *S, double *D, double *inv, double *work,
                         CholEngine *e, TickCounter *ticks) {
  const double shift = kParamCholPivotShift.get(e->env);
  double *u = work;
  int neg;
  for (int32_t i = 0; i < w; i++) {
    double *irow = S + chol_row_offset(w, i);
    for (int32_t k = 0; k < i; k++) u[k] = irow[k] * D[k];
    double a = irow[i];
    for (int32_t k = 0; k < i; k++) a -= irow[k] * u[k];
    irow[i] = a;
    double t = a + shift;
    double f = D[i];
    double p = chol_pivot_rule(e, J + i, t, f, &neg);
    D[i] = p;
    irow[i] = p;
    inv[i] = p == 0.0 ? 0.0 : 1.0 / p;
    for (int32_t k = i + 1; k < r; k++) {
      double *krow = S + chol_row_offset(w, k);
      double v = krow[i];
      for (int32_t l = 0; l < i; l++) v -= krow[l] * u[l];
      if (D[i] != 0.0 || std::fabs(v) <= 1e-10) {
        krow[i] = inv[i] * v;
      } else if (std::fabs(v) <= 1e-6 * (std::fabs(f) + 1.0)) {
        krow[i] = 0.0;
      } else {
        // A zeroed pivot with a significant entry below it: restore it.
        double restored = t > 1e-6 ? t : 1e-6;
        D[i] = restored;
        irow[i] = restored;
        inv[i] = 1.0 / restored;
        krow[i] = v * inv[i];
      }
    }
  }
  tick_add(ticks, static_cast<uint64_t>(r) * w * static_cast<uint64_t>(w + 1) / 2 + 3 * w + 1);
}

// ---------------------------------------------------------------------------
// Helpers for the out-of-core factorization and the Q factor code.

void chol_block_add(int32_t r, int32_t w, const int32_t *R, const double *V, int32_t a, double *T, int32_t *pos,
                    const int32_t *posmap, TickCounter *ticks) {
  for (int32_t k = 0; k < r; k++) pos[k] = posmap[R[k]];
  for (int32_t j = 0; j < w && j < r; j++) {
    const double *vrow = V + chol_row_offset(w, j);
    double *trow = T + chol_row_offset(a, pos[j]);
    for (int32_t k = 0; k <= j; k++) trow[pos[k]] += vrow[k];
  }
  for (int32_t k = w; k < r; k++) {
    const double *vrow = V + chol_row_offset(w, k);
    double *trow = T + chol_row_offset(a, a) + static_cast<int64_t>(pos[k] - a) * a;
    for (int32_t l = 0; l < w; l++) trow[pos[l]] += vrow[l];
  }
  tick_add(ticks, static_cast<uint64_t>(r) * (w + 1) + 1);
}

void chol_get_column(CholEngine *e, int32_t c, int32_t *count, int32_t *rows, double *vals, TickCounter *ticks) {
  int32_t f = chol_panel_of(e->map, c);
  int32_t o = c - f;
  int32_t w = chol_panel_width(e->map, f);
  int32_t r = e->count[f];
  const int32_t *R = e->rows[f];
  int st = 0;
  const double *S = e->ooc ? barrier_ooc_panel(e, f, 0, 1, &st, ticks) : e->values + e->beg[f];
  *count = 0;
  if (!S) return;
  for (int32_t k = o; k < r; k++) {
    rows[k - o] = R[k];
    vals[k - o] = S[chol_row_offset(w, k) + o];
  }
  *count = r - o;
  tick_add(ticks, 2 * static_cast<uint64_t>(r - o) + 2);
}
