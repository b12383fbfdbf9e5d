// Column source of the numeric factorization that is not the barrier's
// normal equations: a compressed-column symmetric matrix (the quadratic
// objective, or any symmetric matrix a caller factors). The cone code's
// columns come through its hooks (barrier/cones/cone_hooks.h).
#include "barrier/cholesky/cholesky.h"

double qp_q_column(FactorContext *ctx, int32_t c, double *x, TickCounter *ticks) {
  const double scale = ctx->scale;
  const QColumnSource *q = ctx->q_source;
  const CholeskyFactor *f = ctx->factor;
  x[c] = 0.0;
  const QPatternSource &pat = q->pattern;
  const int32_t col = pat.col_map[f->perm[c]];
  const int64_t beg = pat.col_beg[col];
  const int32_t cnt = pat.col_cnt[col];
  for (int32_t k = 0; k < cnt; k++) {
    int32_t node = pat.row_map[pat.row_ind[beg + k]];
    if (node < 0) continue;  // row outside the part being factored
    int32_t pos = f->iperm[node];
    if (pos >= c) x[pos] = q->val[beg + k] * scale;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(cnt) + 2);
  return scale;
}
