// Columns of the conic barrier's normal matrix for the Cholesky engine:
//   M[i][r] = sum over columns j of w_j A[i][j] A[r][j]
//           + sum over cones h touching row r of u_h[i] u_h[r]
//           + D[n + r] on the diagonal of a row that is not 'E',
// with w_j = f_j outside the cones, eta for a cone member and -eta for its
// head, and u_h = A_h f_h the cone vector (W^2 of a cone is f f' - eta J).
// The rows are in factor order while the barrier runs, so each column reads
// only the tails of the contributing columns and cone vectors, and runs of
// consecutive rows are contiguous multiply-adds. Columns marked dense and
// the cones of dense heads are left out: the factorization adds them to the
// finished factor as product-form updates.
#include "barrier/cones/cone_internal.h"
#include "barrier/interior/barrier_records.h"

void socp_normal_column(BarrierWork *work, int32_t k, double *dense, TickCounter *ticks) {
  const BarrierLp *lp = work->lp;
  const BarrierState *st = work->state;
  const int32_t n = lp->cols;
  const double *f = st->cone_v[1];
  const int32_t *code = st->cone_code;
  // Dense columns (and the cones whose head is dense, which are in no row's
  // list) are applied to the finished factor instead.
  const int32_t *marks = work->dense ? work->dense->col_mark : nullptr;
  uint64_t units = 1;
  if (lp->row_sense[k] != 'E') dense[k] += f[n + k];
  const RowCopy *rc = lp->rowcopy;
  for (int64_t q = rc->rowbeg[k]; q < rc->rowbeg[k + 1]; ++q) {
    const int32_t j = rc->rowcol[q];
    if (marks && marks[j]) continue;
    const int64_t pos = rc->rowpos[q];
    const int32_t g = code[j];
    double w;
    if (g >= 0) w = f[j];
    else if (~g == j) w = -st->cone_scale[j];
    else w = st->cone_scale[~g];
    const double a = w * lp->val[pos];
    const int64_t end = lp->colend[j];
    const int64_t len = end - pos;
    const int32_t *ri = lp->rowind;
    const double *v = lp->val;
    if (ri[end - 1] - k == len - 1) {
      double *out = dense + k;
      const double *src = v + pos;
      for (int64_t s = 0; s < len; ++s) out[s] += a * src[s];
    } else {
      for (int64_t p = pos; p < end; ++p) dense[ri[p]] += a * v[p];
    }
    units += static_cast<uint64_t>(len);
  }
  const int32_t *row_count = static_cast<const int32_t *>(st->cone_extra[0]);
  const int32_t *const *row_heads = static_cast<int32_t *const *>(st->cone_extra[1]);
  for (int32_t c = 0; c < row_count[k]; ++c) {
    const int32_t h = row_heads[k][c];
    const int32_t len = st->cone_vec_len[h];
    const int32_t *ind = st->cone_vec_ind[h];
    const double *val = st->cone_vec_val[h];
    if (ind[len - 1] - ind[0] + 1 == len) {
      const int32_t s0 = k - ind[0];
      const double a = val[s0];
      double *out = dense + k;
      for (int32_t s = s0; s < len; ++s) out[s - s0] += a * val[s];
    } else {
      int32_t s0 = 0;
      while (ind[s0] != k) ++s0;
      const double a = val[s0];
      for (int32_t s = s0; s < len; ++s) dense[ind[s]] += a * val[s];
    }
    units += static_cast<uint64_t>(len);
  }
  tick_add(ticks, 2 * units);
}
