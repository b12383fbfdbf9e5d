// Dual pricing weights of rows about to be added, the objective constant and
// a partial starting basis (see simplex/host/basis_interface.h).
//
// A new row a'x + s = b whose slack s becomes basic extends the basis
// inverse by the row [-a_B B^-1, 1]; its dual steepest-edge weight is the
// squared norm of that row, its full-norm weight also counts the row of the
// tableau over the nonbasic columns. Both are computed in the scaled space
// of the factorization, where a column's entries are the model's divided by
// its column factor.
#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "runtime/checks.h"
#include "simplex/host/basis_interface_local.h"
#include "simplex/host/basis_interface.h"
#include "simplex/update/factor_view.h"

namespace {

// Shared checks of both weight kinds: the arrays of the c rows, begins that
// ascend from 0 or more (1200 otherwise), and every column index within the
// model's columns (1201 printed and negated).
int check_rows(Environment *env, const Problem *lp, int32_t c, const int64_t *begin, const int32_t *index,
               const double *value, const double *weight) {
  if (!begin || !weight) return ZRVERR_NULL_POINTER;
  if (begin[0] < 0) return ZRVERR_INDEX_RANGE;
  for (int32_t r = 0; r < c; ++r)
    if (begin[r + 1] < begin[r]) return ZRVERR_INDEX_RANGE;
  const int64_t nnz = begin[c] - begin[0];
  if (nnz == 0) return 0;
  if (!index || !value) return ZRVERR_NULL_POINTER;
  return util_check_index_array(env, 'c', lp->data->ncols, begin[c], index);
}

// Scaled entry of column j of a new row.
double scaled_entry(const Problem *lp, int32_t j, double a) {
  return lp_is_scaled(lp) ? a / lp->data->colscale[j] : a;
}

}  // namespace

int splx_get_weight(Environment *env, Problem *lp, int32_t c, const int64_t *begin, const int32_t *index,
                    const double *value, double *weight, int32_t dpriind) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (c < 0) return ZRVERR_BAD_ARGUMENT;
  if (c == 0) {
    msg_printf(mdl_warning(env), "Warning:  No weights computed.\n");
    return 0;
  }
  if (dpriind == 3) return splx_get_weight_full(env, lp, c, begin, index, value, weight);
  if (dpriind != 2) return ZRVERR_BAD_PRICING;
  if ((st = basis_interface_begin(env, lp)) != 0) return st;
  if ((st = check_rows(env, lp, c, begin, index, value, weight)) != 0) return st;
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  // Basis position of every basic structural column.
  std::vector<int32_t> map(static_cast<size_t>(d->ncols) + 1, -1);
  std::vector<double> v(static_cast<size_t>(m) + 1, 0.0), y(static_cast<size_t>(m) + 1, 0.0);
  for (int32_t k = 0; k < m; ++k)
    if (lp->solution->head[k] < d->ncols) map[lp->solution->head[k]] = k;
  TickCounter *ticks = lp_ticks(env);
  LuFactorBase *f = splx_factor_of(lp);
  uint64_t work = static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(m);
  for (int32_t r = 0; r < c; ++r) {
    for (int64_t k = begin[r]; k < begin[r + 1]; ++k) {
      const int32_t j = index[k];
      if (map[j] >= 0) v[map[j]] = scaled_entry(lp, j, value[k]);
    }
    btran_dense(f, y.data(), v.data(), ticks);
    double w = 1.0;
    for (int32_t i = 0; i < m; ++i) {
      if (y[i] != 0.0) w += y[i] * y[i];
      v[i] = 0.0;
    }
    weight[r] = w;
    work += 2 * static_cast<uint64_t>(m) + static_cast<uint64_t>(begin[r + 1] - begin[r]);
  }
  tick_add(ticks, work);
  return 0;
}

int splx_get_weight_full(Environment *env, Problem *lp, int32_t c, const int64_t *begin, const int32_t *index,
                         const double *value, double *weight) {
  int st = basis_interface_begin(env, lp);
  if (st) return st;
  if (c <= 0) return c < 0 ? ZRVERR_BAD_ARGUMENT : 0;
  if ((st = check_rows(env, lp, c, begin, index, value, weight)) != 0) return st;
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const int32_t m = d->nrows, n = d->ncols_total, N = d->ncols_slack;
  // The nonbasic columns of [A | slacks] the tableau row runs over: matrix
  // columns that are not fixed, and every slack.
  std::vector<int32_t> nonbasic;
  for (int32_t j = 0; j < N; ++j) {
    if (sol->status_all[j] == SPLX_BASIC) continue;
    if (j < n && !(d->ub[j] - d->lb[j] >= SPLX_FIXED_GAP)) continue;
    nonbasic.push_back(j);
  }
  std::vector<double> q(static_cast<size_t>(N) + 1, 0.0), x(static_cast<size_t>(N) + 1, 0.0);
  std::vector<double> rhs(static_cast<size_t>(m) + 1, 0.0), y(static_cast<size_t>(m) + 1, 0.0);
  TickCounter *ticks = lp_ticks(env);
  LuFactorBase *f = splx_factor_of(lp);
  uint64_t work = static_cast<uint64_t>(N);
  for (int32_t r = 0; r < c; ++r) {
    double w = 2.0;
    for (int64_t k = begin[r]; k < begin[r + 1]; ++k) q[index[k]] = scaled_entry(lp, index[k], value[k]);
    for (int32_t p = 0; p < m; ++p) {
      const int32_t j = sol->head[p];
      rhs[p] = j < n ? q[j] : 0.0;
      if (j < n) q[j] = 0.0;
    }
    btran_dense(f, y.data(), rhs.data(), ticks);
    for (int32_t i = 0; i < m; ++i) w += y[i] * y[i];
    // x = q - y'A over the nonbasic columns; the new row's entries on basic
    // columns went into the solve, those on fixed columns count as they are.
    for (int64_t k = begin[r]; k < begin[r + 1]; ++k) x[index[k]] = q[index[k]];
    for (int32_t j : nonbasic) {
      double s = 0.0;
      if (j < n) {
        for (int64_t k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k)
          s += y[d->matind[k]] * d->matval[k];
        work += static_cast<uint64_t>(d->matcnt[j]);
      } else {
        s = d->ineq_coef[j - n] * y[d->ineq_rows[j - n]];
      }
      x[j] -= s;
    }
    for (int32_t j : nonbasic) w += x[j] * x[j], x[j] = 0.0;
    for (int64_t k = begin[r]; k < begin[r + 1]; ++k) {
      const int32_t j = index[k];
      if (x[j] != 0.0) w += x[j] * x[j];  // a fixed nonbasic column
      x[j] = q[j] = 0.0;
    }
    weight[r] = w;
    work += 3 * static_cast<uint64_t>(m) + nonbasic.size();
  }
  tick_add(ticks, work);
  return 0;
}

int splx_get_objoffset(Environment *env, Problem *lp, double *offset) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!offset) return ZRVERR_NULL_POINTER;
  *offset = lp->data->objoffset;
  return 0;
}

int splx_copy_partial_base(Environment *env, Problem *lp, int32_t ccnt, const int32_t *cindex, const int32_t *cstat,
                           int32_t rcnt, const int32_t *rindex, const int32_t *rstat) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (ccnt < 0 || rcnt < 0) return ZRVERR_BAD_ARGUMENT;
  if ((ccnt > 0 && (!cindex || !cstat)) || (rcnt > 0 && (!rindex || !rstat))) return ZRVERR_NULL_POINTER;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  // Indices and statuses are checked whatever the data-check setting: they
  // index the arrays built below.
  if ((ccnt && ((st = util_check_index_array(env, 'c', n, ccnt, cindex)) != 0 ||
                (st = util_check_basis_status(env, ccnt, cstat)) != 0)) ||
      (rcnt && ((st = util_check_index_array(env, 'r', m, rcnt, rindex)) != 0 ||
                (st = util_check_basis_status(env, rcnt, rstat)) != 0)))
    return st;
  std::vector<int32_t> cs(static_cast<size_t>(n) + 1), rs(static_cast<size_t>(m) + 1, SPLX_BASIC);
  for (int32_t j = 0; j < n; ++j)
    cs[j] = d->lb[j] > -LP_STATUS_INF ? SPLX_AT_LOWER : d->ub[j] < LP_STATUS_INF ? SPLX_AT_UPPER
                                                                                : SPLX_FREE_OR_SUPERBASIC;
  for (int32_t k = 0; k < ccnt; ++k) cs[cindex[k]] = cstat[k];
  for (int32_t k = 0; k < rcnt; ++k) rs[rindex[k]] = rstat[k];
  tick_add(lp_ticks(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(m) + ccnt + rcnt);
  return lp_copy_start_arrays(env, lp, cs.data(), rs.data(), nullptr, nullptr, nullptr, nullptr, 0);
}
