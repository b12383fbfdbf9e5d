// The extractor behind every continuous solution query: the stored solution
// (scaled, internal senses) turned into the caller's view.
//
// The solution record holds either full arrays (x over the internal columns,
// one slack per row) or, after a simplex run, the statuses of the internal
// variables, the basis head with the basic values and the superbasic list;
// values are then rebuilt from bounds, basic values and superbasics.
#include <cstring>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "solution/pending.h"
#include "solution/soln.h"
#include "solution/solnutil.h"

namespace {

// Hidden parameter: level of the final checks; 2 and 3 refresh the duals.

// Value of internal variable v (a column, a range column or a slack) at its
// nonbasic status: its lower bound, its upper bound or 0.
double nonbasic_value(const LpData *d, const int32_t *status, int32_t v) {
  if (status[v] == 0) return d->lb[v];
  if (status[v] == 2) return d->ub[v];
  return 0.0;
}

int extract_x(const Problem *lp, double *x, int32_t b, int32_t e) {
  const SolutionRecord *s = lp->solution;
  const LpData *d = lp->data;
  const double *cs = lp_is_scaled(lp) ? d->colscale : nullptr;
  if (s->x) {
    for (int32_t j = b; j <= e; ++j) x[j - b] = cs ? s->x[j] / cs[j] : s->x[j];
    return 0;
  }
  if (!s->status_all || !s->head || !s->basic_x) return ZRVERR_NULL_POINTER;
  for (int32_t j = b; j <= e; ++j) x[j - b] = nonbasic_value(d, s->status_all, j);
  for (int32_t p = 0; p < d->nrows; ++p) {
    int32_t v = s->head[p];
    if (v >= b && v <= e) x[v - b] = s->basic_x[p];
  }
  const IndexedValueList &sb = s->superbasic_primal;
  for (int32_t t = 0; t < sb.count; ++t) {
    int32_t v = sb.index[t];
    if (v >= b && v <= e) x[v - b] = sb.value[t];
  }
  if (cs)
    for (int32_t j = b; j <= e; ++j) x[j - b] /= cs[j];
  return 0;
}

// Recomputes the stored duals from the basic costs with the factor when the
// final-check level asks for it and the factor has been updated since it was
// made.
void refresh_duals(Environment *env, Problem *lp, TickCounter *ticks) {
  const int level = kParamFinalCheck.get(env);
  if (!(level == 3 || (level == 2 && lp->solstat != 12))) return;
  SolutionRecord *s = lp->solution;
  if (!lp_has_factor(lp) || !s->head || !s->basic_cost || !s->pi) return;
  auto *f = reinterpret_cast<LuFactorBase *>(lp->factor);
  if (lu_update_count(f) <= 0) return;
  btran_dense(f, s->pi, s->basic_cost, ticks);
}

// The sign the duals take: the objective sense, except for a simplex
// solution that is not feasible for its method (then the stored sign).
double dual_sign(const Problem *lp) { return lp_simplex_solution_infeasible(lp) ? 1.0 : lp->data->objsense; }

int extract_pi(Environment *env, Problem *lp, double *pi, int32_t b, int32_t e, TickCounter *ticks) {
  const SolutionRecord *s = lp->solution;
  if (!s->pi) return ZRVERR_NULL_POINTER;
  refresh_duals(env, lp, ticks);
  const double sigma = dual_sign(lp);
  const double *rs = lp_is_scaled(lp) ? lp->data->rowscale : nullptr;
  for (int32_t i = b; i <= e; ++i) pi[i - b] = rs ? sigma * s->pi[i] / rs[i] : sigma * s->pi[i];
  return 0;
}

int extract_slack(const Problem *lp, double *slack, int32_t b, int32_t e) {
  const SolutionRecord *s = lp->solution;
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp);
  const double *cs = scaled ? d->colscale : nullptr;
  const double *rs = scaled ? d->rowscale : nullptr;
  if (s->slack) {
    for (int32_t i = b; i <= e; ++i) slack[i - b] = d->sense[i] == 'G' ? -s->slack[i] : s->slack[i];
    if (d->ncols_total > d->ncols && !s->x) return ZRVERR_NULL_POINTER;
    for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
      int32_t k = soln_range_row(d, j);
      if (k >= b && k <= e) slack[k - b] = s->x[j];
    }
    if (rs)
      for (int32_t i = b; i <= e; ++i) slack[i - b] *= rs[i];
    return 0;
  }
  if (!s->status_all || !s->head || !s->basic_x) return ZRVERR_NULL_POINTER;
  for (int32_t i = b; i <= e; ++i) slack[i - b] = 0.0;
  // The value of internal variable v given to its row: a range column's
  // value unscaled, a 'G' row's slack negated.
  auto give = [&](int32_t v, double value) {
    int32_t row = soln_variable_row(d, v);
    if (row < b || row > e) return;
    if (v < d->ncols_total) value = cs ? value / cs[v] : value;
    else if (d->sense[row] == 'G') value = -value;
    slack[row - b] = value;
  };
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
    int32_t st = s->status_all[j];
    if (st == 0 || st == 2) give(j, st == 0 ? d->lb[j] : d->ub[j]);
  }
  for (int32_t p = 0; p < d->nrows; ++p) give(s->head[p], s->basic_x[p]);
  const IndexedValueList &sb = s->superbasic_primal;
  for (int32_t t = 0; t < sb.count; ++t) give(sb.index[t], sb.value[t]);
  if (rs)
    for (int32_t i = b; i <= e; ++i)
      if (d->sense[i] != 'R') slack[i - b] *= rs[i];
  return 0;
}

int extract_dj(const Problem *lp, double *dj, int32_t b, int32_t e) {
  const SolutionRecord *s = lp->solution;
  if (!s->dj) return ZRVERR_NULL_POINTER;
  const double sigma = dual_sign(lp);
  const double *cs = lp_is_scaled(lp) ? lp->data->colscale : nullptr;
  for (int32_t j = b; j <= e; ++j) dj[j - b] = cs ? sigma * cs[j] * s->dj[j] : sigma * s->dj[j];
  // A basis keeps the reduced cost of a column at its upper bound negated;
  // a solution without statuses (barrier) keeps them as they are.
  if (s->status_all)
    for (int32_t j = b; j <= e; ++j)
      if (s->status_all[j] == 2) dj[j - b] = -dj[j - b];
  return 0;
}



}  // namespace

int32_t soln_range_row(const LpData *d, int32_t j) { return d->matind[d->matbeg[j]]; }

int32_t soln_variable_row(const LpData *d, int32_t v) {
  if (v < d->ncols) return -1;
  if (v < d->ncols_total) return soln_range_row(d, v);
  if (v < d->ncols_slack && d->ineq_rows) return d->ineq_rows[v - d->ncols_total];
  return -1;
}

int soln_extract(Environment *env, Problem *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                 double *dj, int32_t rbegin, int32_t rend, int32_t cbegin, int32_t cend) {
  if (stat) *stat = lp->solstat;
  if (lp_is_mip(lp)) return mipdata_get_incumbent_solution(env, lp, obj, x, slack, rbegin, rend, cbegin, cend);
  TickCounter *ticks = lp_ticks(env);
  const SolutionRecord *s = lp->solution;
  if (!s) return ZRVERR_NULL_POINTER;
  if (obj) *obj = s->objective;
  const int32_t nr = soln_span(rbegin, rend), nc = soln_span(cbegin, cend);
  int st = 0;
  if (x && nc) st = extract_x(lp, x, cbegin, cend);
  if (!st && pi && nr) st = extract_pi(env, lp, pi, rbegin, rend, ticks);
  if (!st && slack && nr) st = extract_slack(lp, slack, rbegin, rend);
  if (!st && dj && nc) st = extract_dj(lp, dj, cbegin, cend);
  const uint64_t arrays = uint64_t(x != nullptr) + uint64_t(dj != nullptr);
  const uint64_t rows = uint64_t(pi != nullptr) + uint64_t(slack != nullptr);
  tick_add(ticks, 2 * (arrays * uint64_t(nc) + rows * uint64_t(nr)) + 1);
  return st;
}
