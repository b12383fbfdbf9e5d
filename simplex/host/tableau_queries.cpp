// Tableau queries of the basis interface (see simplex/host/basis_interface.h): rows and
// columns of B^-1 and of B^-1 A, solves with B, and the header position of
// a variable. All of them convert between the factored scaled basis and the
// model's units with the relation in simplex/host/basis_header.h.
#include "simplex/host/basis_interface.h"

#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/workvec_lp.h"
#include "simplex/host/basis_interface_local.h"
#include "simplex/host/basis_header.h"
#include "simplex/update/factor_view.h"

// ---------------------------------------------------------------------------
// Shared steps (simplex/host/basis_interface_local.h).

int basis_interface_begin(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  return lp_has_factor(lp) ? 0 : ZRVERR_NO_FACTOR;
}

double basis_interface_row_scale(const Problem *lp, int32_t i) {
  return lp_is_scaled(lp) ? lp->data->rowscale[i] : 1.0;
}

int unscaled_inverse_row(Environment *env, Problem *lp, int32_t p, double *y) {
  const int32_t m = lp->data->nrows;
  TickCounter *ticks = lp_ticks(env);
  PackedSparseVector out;
  if (util_spvec_alloc(&out, m) != 0) return ZRVERR_NO_MEMORY;
  int32_t index = p;
  double value = 1.0 / splx_basic_scale(lp, lp->solution->head[p]);
  const PackedSparseVector rhs{1, &index, &value};
  btran_sparse(splx_factor_of(lp), &out, &rhs, ticks);
  for (int32_t r = 0; r < m; ++r) y[r] = 0.0;
  for (int32_t k = 0; k < out.count; ++k) y[out.indices[k]] = out.values[k] / basis_interface_row_scale(lp, out.indices[k]);
  tick_add(ticks, static_cast<uint64_t>(m) + static_cast<uint64_t>(out.count) + 1);
  util_spvec_free(&out);
  return 0;
}

int unscaled_inverse_column(Environment *env, Problem *lp, int32_t i, double *x) {
  const int32_t m = lp->data->nrows;
  TickCounter *ticks = lp_ticks(env);
  DenseWorkVector res;
  if (util_svec_alloc(&res, m) != 0) return ZRVERR_NO_MEMORY;
  int32_t index = i;
  double value = 1.0 / basis_interface_row_scale(lp, i);
  const PackedSparseVector rhs{1, &index, &value};
  ftran_sparse(splx_factor_of(lp), &res, &rhs, ticks);
  const int32_t *head = lp->solution->head;
  for (int32_t k = 0; k < m; ++k) x[k] = res.values[k] == 0.0 ? 0.0 : res.values[k] / splx_basic_scale(lp, head[k]);
  tick_add(ticks, 2 * static_cast<uint64_t>(m) + 1);
  util_svec_free(&res);
  return 0;
}

// ---------------------------------------------------------------------------
// Exported cores.

namespace {

// The checks of a query of row i with an output array.
int row_query(Environment *env, Problem *lp, int32_t i, const double *out) {
  int st = basis_interface_begin(env, lp);
  if (st) return st;
  if (i < 0 || i >= lp->data->nrows) return ZRVERR_INDEX_RANGE;
  return out ? 0 : ZRVERR_NULL_POINTER;
}

}  // namespace

int splx_binvcol(Environment *env, Problem *lp, int32_t i, double *x) {
  int st = row_query(env, lp, i, x);
  return st ? st : unscaled_inverse_column(env, lp, i, x);
}

int splx_binvrow(Environment *env, Problem *lp, int32_t i, double *y) {
  int st = row_query(env, lp, i, y);
  return st ? st : unscaled_inverse_row(env, lp, i, y);
}

int splx_binvarow(Environment *env, Problem *lp, int32_t i, double *z) {
  int st = row_query(env, lp, i, z);
  if (st) return st;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  // t = row i of the unscaled inverse times R: the row the scaled entries
  // of a column are multiplied by.
  std::vector<double> t(static_cast<size_t>(m) + 1, 0.0);
  if ((st = unscaled_inverse_row(env, lp, i, t.data())) != 0) return st;
  for (int32_t r = 0; r < m; ++r) t[r] *= basis_interface_row_scale(lp, r);
  TickCounter *ticks = lp_ticks(env);
  const SolutionRecord *sol = lp->solution;
  const bool scaled = lp_is_scaled(lp);
  uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(m);
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0;
    if (sol->status_all[j] != SPLX_BASIC) {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; ++k) s += t[d->matind[k]] * d->matval[k];
      work += static_cast<uint64_t>(e - b);
      if (scaled) s *= d->colscale[j];
    }
    z[j] = s;
  }
  // Basic columns carry the exact unit values of the tableau.
  for (int32_t k = 0; k < m; ++k)
    if (sol->head[k] < n) z[sol->head[k]] = 0.0;
  if (sol->head[i] < n) z[sol->head[i]] = 1.0;
  tick_add(ticks, work);
  return 0;
}

namespace {

// v := B^-1 v, or v := v B^-1 when transposed: the scale factors of the
// rows on the side of the right-hand side, those of the basic variables on
// the side of the result (the other way round for the transposed solve).
int solve(Environment *env, Problem *lp, double *v, bool transposed) {
  int st = basis_interface_begin(env, lp);
  if (st) return st;
  if (!v) return ZRVERR_NULL_POINTER;
  const int32_t m = lp->data->nrows;
  const int32_t *head = lp->solution->head;
  auto row_factor = [&](int32_t r) { return basis_interface_row_scale(lp, r); };
  auto basic_factor = [&](int32_t k) { return splx_basic_scale(lp, head[k]); };
  std::vector<double> rhs(static_cast<size_t>(m) + 1, 0.0);
  for (int32_t k = 0; k < m; ++k) rhs[k] = v[k] / (transposed ? basic_factor(k) : row_factor(k));
  TickCounter *ticks = lp_ticks(env);
  if (transposed) btran_dense(splx_factor_of(lp), v, rhs.data(), ticks);
  else ftran_dense(splx_factor_of(lp), v, rhs.data(), ticks);
  for (int32_t k = 0; k < m; ++k) v[k] /= transposed ? row_factor(k) : basic_factor(k);
  tick_add(ticks, 2 * static_cast<uint64_t>(m) + 1);
  return 0;
}

}  // namespace

int splx_ftran(Environment *env, Problem *lp, double *x) { return solve(env, lp, x, false); }

int splx_btran(Environment *env, Problem *lp, double *y) { return solve(env, lp, y, true); }

int splx_get_ijrow(Environment *env, Problem *lp, int32_t i, int32_t j, int32_t *out) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!out) return ZRVERR_NULL_POINTER;
  *out = -1;
  if (!lp_has_basic_solution_status(lp)) return ZRVERR_NO_SOLUTION;
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  if ((i >= 0 && j >= 0) || j >= d->ncols || i >= m) return ZRVERR_INDEX_RANGE;
  const int32_t *head = lp->solution->head;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t v = head[k];
    const bool match = j >= 0 ? v == j : (i >= 0 && v >= d->ncols && splx_var_row(d, v) == i);
    if (match) {
      *out = k;
      break;
    }
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(m) + 1);
  return *out < 0 ? ZRVERR_NOT_BASIC : 0;
}
