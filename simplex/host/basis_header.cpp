// Basis header and tableau columns (see simplex/host/basis_header.h).
#include "simplex/host/basis_header.h"

#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/workvec_lp.h"
#include "runtime/checks.h"
#include "simplex/host/basis_interface_local.h"
#include "simplex/update/factor_view.h"

// Only the first stored entry is read, so below ncols_total the answer identifies a column only if
// that column has exactly one entry, and the column must not be empty.
int32_t splx_var_row(const LpData *d, int32_t var) {
  return var < d->ncols_total ? d->matind[d->matbeg[var]] : d->ineq_rows[var - d->ncols_total];
}

// Divide a scaled basic value by this to unscale it. With a row factor of 4, a slack held as 8
// gives 8 / (1/4) = 32.
double splx_basic_scale(const Problem *lp, int32_t var) {
  if (!lp_is_scaled(lp)) return 1.0;
  const LpData *d = lp->data;
  // colscale is read only below colcap; a matrix column at or past it counts as unscaled.
  if (var < d->ncols_total) return var < d->colcap ? d->colscale[var] : 1.0;
  return 1.0 / d->rowscale[splx_var_row(d, var)];
}

// The -1 shift keeps row 0 apart from column 0: row 0 becomes -1, row 3 becomes -4.
int32_t splx_external_index(const Problem *lp, int32_t var) {
  if (var < 0) return 2100000000;
  const LpData *d = lp->data;
  return var < d->ncols ? var : -splx_var_row(d, var) - 1;
}

int splx_get_bhead(Environment *env, Problem *lp, int32_t *head, double *x) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp_has_basic_solution(lp)) return ZRVERR_NO_SOLUTION;
  const SolutionRecord *sol = lp->solution;
  const int32_t m = lp->data->nrows;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t var = sol->head[k];
    if (head) head[k] = splx_external_index(lp, var);
    if (x) x[k] = sol->basic_x[k] / splx_basic_scale(lp, var);
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(m) + 1);
  return 0;
}

int splx_binvacol(Environment *env, Problem *lp, int32_t j, double *x, const char *routine) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp_has_factor(lp)) return 1258;
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  const bool row = j < 0;
  // Undoes the external coding, so j = -4 selects row 3.
  const int64_t index = row ? -1 - static_cast<int64_t>(j) : j;
  if (!util_check_begin_end(env, routine, index, index, 0, row ? m : d->ncols)) return ZRVERR_INDEX_RANGE;
  if (!x) return ZRVERR_NULL_POINTER;
  // B^-1 e_r is column r of the inverse.
  if (row) return unscaled_inverse_column(env, lp, static_cast<int32_t>(index), x);
  TickCounter *ticks = lp_ticks(env);
  std::vector<double> rhs(static_cast<size_t>(m) + 1, 0.0), y(static_cast<size_t>(m) + 1, 0.0);
  PackedSparseVector col;
  lp_get_col_with_slacks(lp, j, &col);
  for (int32_t k = 0; k < col.count; ++k) rhs[col.indices[k]] += col.values[k];
  // The stored column is already divided by its own factor, so the solve's result is multiplied by
  // it here and divided by s(k) per position. For a column basic at position k both factors are
  // equal and cancel, leaving x[k] = 1 up to rounding.
  const double f = splx_basic_scale(lp, j);
  ftran_dense(splx_factor_of(lp), y.data(), rhs.data(), ticks);
  for (int32_t k = 0; k < m; ++k) x[k] = f * y[k] / splx_basic_scale(lp, lp->solution->head[k]);
  tick_add(ticks, 2 * static_cast<uint64_t>(m) + 1);
  return 0;
}
