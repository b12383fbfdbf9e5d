// Row slacks, the objective's linear part and reduced costs of given vectors, computed from the problem's
// stored (possibly scaled) data in the caller's units.
#include <cmath>

#include "model/vectors.h"

#include "model/edit.h"

namespace {

// Column and row factors of a scaled problem, or null.
struct Factors {
  // Both stay null for an unscaled problem, so users test the pointer instead of multiplying by 1.
  const double *row = nullptr;
  const double *col = nullptr;
  explicit Factors(const Problem *lp) {
    if (lp_is_scaled(lp)) {
      row = lp->data->rowscale;
      col = lp->data->colscale;
    }
  }
};

}  // namespace

int lp_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack, int all_columns, TickCounter *ticks) {
  if (!x || !slack) return ZRVERR_NULL_POINTER;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!ticks) ticks = lp_ticks(env);
  const LpData *d = lp->data;
  // Built after the flush, so that counts and factors describe the updated problem.
  const Factors f(lp);
  const int32_t m = d->nrows;
  const int32_t n = all_columns ? d->ncols_total : d->ncols;
  for (int32_t i = 0; i < m; ++i) slack[i] = 0.0;
  uint64_t work = static_cast<uint64_t>(m) + static_cast<uint64_t>(n);
  for (int32_t j = 0; j < n; ++j) {
    // The caller's x becomes a stored-unit value here, and the row factor brings the result back
    // below. With stored coefficient 3, column factor 2, row factor 0.5 and x 5, the row receives
    // 30 and the caller sees 15.
    const double v = f.col ? x[j] * f.col[j] : x[j];
    if (std::fabs(v) < 1e-75) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; ++k) slack[d->matind[k]] += d->matval[k] * v;
    work += static_cast<uint64_t>(e - b);
  }
  for (int32_t i = 0; i < m; ++i) {
    const double s = d->rhs[i] - slack[i];
    slack[i] = f.row ? s * f.row[i] : s;
  }
  // When range columns exist but were left out, an 'R' row reports activity minus right-hand side:
  // activity 6 with rhs 4 gives 2, not -2.
  if (!all_columns && d->ncols_total > d->ncols)
    for (int32_t i = 0; i < m; ++i)
      if (d->sense[i] == 'R') slack[i] = -slack[i];
  tick_add(ticks, work);
  return 0;
}

int lp_dj_from_pi(Environment *env, Problem *lp, const double *pi, double *dj, TickCounter *ticks) {
  if (!pi || !dj) return ZRVERR_NULL_POINTER;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!ticks) ticks = lp_ticks(env);
  const LpData *d = lp->data;
  const Factors f(lp);
  uint64_t work = static_cast<uint64_t>(d->ncols);
  for (int32_t j = 0; j < d->ncols; ++j) {
    double s = 0.0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; ++k) {
      const int32_t i = d->matind[k];
      // Prices take the row factor here and the finished reduced cost takes the column factor, so
      // both vectors stay in the caller's units.
      s += d->matval[k] * (f.row ? pi[i] * f.row[i] : pi[i]);
    }
    work += static_cast<uint64_t>(e - b);
    const double v = d->obj[j] - s;
    dj[j] = f.col ? v * f.col[j] : v;
  }
  tick_add(ticks, work);
  return 0;
}

// Unlike the two functions above, this one does not flush, so it sees the stored columns as they
// stand.
double lp_objval_linear(const Problem *lp, const double *x, TickCounter *ticks) {
  const LpData *d = lp->data;
  const Factors f(lp);
  double v = 0.0;
  // The factor goes on the stored cost, which restores the caller's coefficient, so x is used
  // unchanged.
  for (int32_t j = 0; j < d->ncols; ++j) v += (f.col ? d->obj[j] * f.col[j] : d->obj[j]) * x[j];
  tick_add(ticks, static_cast<uint64_t>(d->ncols) + 1);
  return v + d->objoffset;
}
