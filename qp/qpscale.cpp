// Scaling of the quadratic objective over its quadratic columns.
#include "qp/qpscale.h"

#include "model/problem.h"

namespace {

// Multiplies or divides the stored quadratic entries by the product of their row and column
// factors, in place. The two public functions differ only in the direction flag, so one reverses
// the other up to rounding.
void rescale(Problem *lp, const double *s, bool multiply, TickCounter *ticks) {
  if (!lp || !lp->qp || !lp->qp->qmat || !s) return;
  QMatrix *q = lp->qp->qmat;
  uint64_t work = static_cast<uint64_t>(q->qcols);
  for (int32_t k = 0; k < q->qcols; ++k) {
    const int32_t j = q->qpos_col[k];
    // Only diag is scaled in this case: with s[j] = 4, a diagonal of 32 becomes 2 on apply.
    if (q->separable) {
      const double f = s[j] * s[j];
      q->diag[j] = multiply ? q->diag[j] * f : q->diag[j] / f;
      continue;
    }
    for (int64_t p = q->qbeg[j]; p < q->qbeg[j] + q->qcnt[j]; ++p) {
      const int32_t i = q->qind[p];
      const double f = s[i] * s[j];
      q->qval[p] = multiply ? q->qval[p] * f : q->qval[p] / f;
      // diag mirrors the diagonal entry of qval, so it takes the scaled value.
      if (i == j) q->diag[j] = q->qval[p];
    }
    work += static_cast<uint64_t>(q->qcnt[j]);
  }
  tick_add(ticks, work);
}

}  // namespace

void qp_scale_apply(Problem *lp, const double *s, TickCounter *ticks) { rescale(lp, s, false, ticks); }

void qp_scale_undo(Problem *lp, const double *s, TickCounter *ticks) { rescale(lp, s, true, ticks); }
