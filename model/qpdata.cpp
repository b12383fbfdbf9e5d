// Reading the quadratic objective: its size, x'Qx / 2 and Qx. Q is stored
// either as a diagonal (separable) or by columns with both triangles.
#include "model/qpdata.h"

#include "model/problem.h"

const RecordQuestion kAskQuadObjective{"quadratic objective"};
const RecordQuestion kAskQuadConstraints{"quadratic constraints"};
const RecordQuestion kAskCones{"cones"};
const RecordQuestion kAskQuadEquality{"quadratic equality"};
const RecordQuestion kAskQuadEpigraph{"quadratic epigraph"};
const RecordQuestion kAskMipQuadTerms{"MIP quadratic terms"};
const RecordQuestion kAskNodeQcp{"node QCP"};

namespace {
const QMatrix *qmat_of(const Problem *lp) { return lp && lp->data && lp->qp ? lp->qp->qmat : nullptr; }

// Calls f(row, column, value) for every stored entry of Q, the value in the
// caller's units: a scaled problem stores q_ij / (s_i s_j).
template <class F> uint64_t for_each_entry(const Problem *lp, const QMatrix *q, F f) {
  const int32_t n = lp->data->ncols;
  const double *s = lp_is_scaled(lp) ? lp->data->colscale : nullptr;
  auto user = [s](int32_t i, int32_t j, double v) { return s ? v * s[i] * s[j] : v; };
  uint64_t work = 0;
  if (q->separable) {
    for (int32_t j = 0; q->diag && j < n; ++j)
      if (q->diag[j] != 0.0) f(j, j, user(j, j, q->diag[j]));
    return static_cast<uint64_t>(n);
  }
  for (int32_t j = 0; q->qbeg && j < n; ++j) {
    for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k) f(q->qind[k], j, user(q->qind[k], j, q->qval[k]));
    work += static_cast<uint64_t>(q->qcnt[j]) + 1;
  }
  return work;
}
}  // namespace

int64_t qp_entry_count(const Problem *lp) {
  const QMatrix *q = qmat_of(lp);
  if (!q) return 0;
  if (q->separable) return q->qcols;
  int64_t count = 0;
  for (int32_t j = 0; q->qcnt && j < lp->data->ncols; ++j) count += q->qcnt[j];
  return count;
}

double qp_eval_half_xqx(const Problem *lp, const double *x, TickCounter *ticks) {
  const QMatrix *q = qmat_of(lp);
  if (!q || !x) return 0.0;
  double sum = 0.0;
  tick_add(ticks, for_each_entry(lp, q, [&](int32_t i, int32_t j, double v) { sum += x[i] * v * x[j]; }));
  return 0.5 * sum;
}

void qp_add_qx(const Problem *lp, const double *x, double *dj, TickCounter *ticks) {
  const QMatrix *q = qmat_of(lp);
  if (!q || !x || !dj) return;
  tick_add(ticks, for_each_entry(lp, q, [&](int32_t i, int32_t j, double v) { dj[i] += v * x[j]; }));
}
