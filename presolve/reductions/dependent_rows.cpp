// Dependent rows: rows that are linear combinations of other rows. The
// factorization's finder (lu_find_dependent_rows) factors the equality rows
// of a column view of the problem and reports, for each dependent row, how
// far its right-hand side is from the same combination of the others. A row
// that agrees within the feasibility tolerance is removed; one that disagrees
// by more than a hundred times the tolerance proves the problem infeasible.
// Only equality rows are factored, so dependent inequality rows stay.
//
// Called by the LP presolve driver before any reduction (on_given_problem 1:
// the working rows are then the problem's rows and the working bounds its
// bounds) and at its end (0: the kept rows and columns of the working problem,
// columns taken with bounds [0, infinity)).
#include <cmath>

#include "factor/lu_factor.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

// The column view handed to the finder, with its own arrays.
struct DepView {
  LuProblem lp;
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr;
  int32_t *idx = nullptr;
  double *val = nullptr;
  int32_t *extra_row = nullptr;
  double *extra_coef = nullptr;
  char *sense = nullptr;
  double *rhs = nullptr;
  double *lb = nullptr;
  double *ub = nullptr;
  int32_t *row_map = nullptr;  // working row -> view row, -1 for removed rows
  int32_t *flags = nullptr;
  double *resid = nullptr;
  ~DepView() {
    lu_free(&lp);
    mem_free(&beg);
    mem_free(&cnt);
    mem_free(&idx);
    mem_free(&val);
    mem_free(&extra_row);
    mem_free(&extra_coef);
    mem_free(&sense);
    mem_free(&rhs);
    mem_free(&lb);
    mem_free(&ub);
    mem_free(&row_map);
    mem_free(&flags);
    mem_free(&resid);
  }
};

// Builds the view: kept rows (row_active >= 0) and kept columns (col_active
// >= 0) with their entries in rows of positive row_active. given: bounds of
// the working problem; otherwise [0, 1e20].
int build_view(Environment *env, PresolveData *pd, DepView *v, bool given, int32_t *m_out, TickCounter *ticks) {
  const int32_t R = pd->row_count, C = pd->col_count;
  if (!pre_take(&v->row_map, R)) return ZRVERR_NO_MEMORY;
  int32_t m = 0, n = 0;
  for (int32_t i = 0; i < R; i++) v->row_map[i] = pd->row_active[i] >= 0 ? m++ : -1;
  int64_t nz = 0;
  for (int32_t j = 0; j < C; j++) {
    if (pd->col_active[j] < 0) continue;
    n++;
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; p++) {
      int32_t r = pd->col_ind[p];
      if (r >= 0 && pd->row_active[r] > 0) nz++;
    }
  }
  if (!pre_take(&v->beg, (int64_t)n + 1) || !pre_take(&v->cnt, n) || !pre_take(&v->idx, nz) || !pre_take(&v->val, nz) ||
      !pre_take(&v->extra_row, 2ll * m + 1) || !pre_take(&v->extra_coef, 2ll * m + 1) || !pre_take(&v->sense, m) ||
      !pre_take(&v->rhs, m) || !pre_take(&v->lb, (int64_t)n + 2ll * m + 1) || !pre_take(&v->ub, (int64_t)n + 2ll * m + 1) ||
      !pre_take(&v->flags, R > m ? R : m) || !pre_take(&v->resid, R > m ? R : m))
    return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < R; i++) {
    int32_t k = v->row_map[i];
    if (k < 0) continue;
    v->sense[k] = pd->row_sense[i];
    v->rhs[k] = pd->row_rhs[i];
  }
  int64_t at = 0;
  int32_t c = 0;
  for (int32_t j = 0; j < C; j++) {
    if (pd->col_active[j] < 0) continue;
    v->beg[c] = at;
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; p++) {
      int32_t r = pd->col_ind[p];
      if (r < 0 || pd->row_active[r] <= 0) continue;
      v->idx[at] = v->row_map[r];
      v->val[at] = pd->col_val[p];
      at++;
    }
    v->cnt[c] = (int32_t)(at - v->beg[c]);
    v->lb[c] = given ? pd->col_lb[j] : 0.0;
    v->ub[c] = given ? pd->col_ub[j] : PRE_INF;
    c++;
  }
  v->beg[n] = at;
  for (int32_t i = 0; i < m; i++) {
    v->extra_row[i] = i;
    v->extra_coef[i] = 1.0;
  }
  LuProblem &lp = v->lp;
  lp.env = env;
  lp.cols.m = m;
  lp.cols.n = n;
  lp.cols.beg = v->beg;
  lp.cols.cnt = v->cnt;
  lp.cols.idx = v->idx;
  lp.cols.val = v->val;
  lp.cols.n_slack = m;
  lp.cols.n_extra = m;
  lp.cols.extra_row = v->extra_row;
  lp.cols.extra_coef = v->extra_coef;
  lp.cols.extra_cap = 2 * m + 1;
  lp.senses = v->sense;
  lp.rhs = v->rhs;
  lp.lb = v->lb;
  lp.ub = v->ub;
  lp.eprhs = pd->feas_tol;
  tick_add(ticks, 2ull * (uint64_t)(R + C) + 2ull * (uint64_t)nz + 1);
  *m_out = m;
  return 0;
}

}  // namespace

int presolve_dependent_rows(Environment *env, Problem *lp, int on_given_problem) {
  if (!lp || !lp->presolve) return 0;
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  if (!on_given_problem) {
    int32_t kept_rows = 0;
    int64_t kept_nz = 0;
    for (int32_t i = 0; i < pd->row_count; i++) kept_rows += pd->row_active[i] >= 0;
    for (int32_t j = 0; j < pd->col_count; j++) kept_nz += pd->col_active[j] > 0 ? pd->col_active[j] : 0;
    if (kept_rows == 0 || kept_nz == 0) return 0;
  } else if (pd->row_count == 0) {
    return 0;
  }
  DepView v;
  int32_t m = 0;
  int st = build_view(env, pd, &v, on_given_problem != 0, &m, ticks);
  if (st) return st;
  if (m == 0) return 0;
  int count = 0;
  st = lu_find_dependent_rows(&v.lp, &count, v.flags, v.resid, 1e-8);
  if (st || count == 0) return st;
  Channel *findings = pre_findings_channel(env, pd);
  const int32_t own_rows = lp->data ? lp->data->nrows : 0;
  for (int32_t t = 0; t < pd->row_count; t++) {
    const int32_t k = v.row_map[t];
    tick_add(ticks, 2);
    if (k < 0 || !v.flags[k]) continue;
    const double r = std::fabs(v.resid[k]);
    if (r > 100 * pd->feas_tol) {
      if (findings && t < own_rows)
        msg_printf(findings, "Row '%.255s' is dependent and infeasible.\n", pre_row_name(env, pd, t));
      return ZRVERR_PRESOLVE_INFEASIBLE;
    }
    if (r < pd->feas_tol) {
      st = presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, t,
                               1, 1);
      if (st) return st;
    }
  }
  return 0;
}
