// Proofs a simplex run can end with (see simplex/host/basis_interface.h): the Farkas
// certificate of an infeasible LP, read from the row of the basis inverse
// at the variable the dual simplex could not bring within its bounds, and
// the ray of an unbounded LP, from the dual simplex's phase-1 directions or
// from the column the primal simplex could increase without limit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "simplex/host/basis_interface_local.h"
#include "simplex/host/basis_interface.h"
#include "simplex/host/basis_header.h"
#include "simplex/update/factor_view.h"

namespace {

constexpr double kZeroProduct = 1e-13;  // y'a_j at or below this never counts
constexpr double kWarnProduct = 1e-8;   // beyond this an unusable infinite bound is suspicious

// proof = y'b - sum over the matrix columns of the bound term of y'a_j, on
// the model's unscaled data (the scaled data are converted entry by entry,
// so the model itself is left untouched).
double farkas_proof(Environment *env, const Problem *lp, const double *y) {
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp);
  const double *R = scaled ? d->rowscale : nullptr, *C = scaled ? d->colscale : nullptr;
  double proof = 0.0;
  for (int32_t i = 0; i < d->nrows; ++i) proof += y[i] * (R ? d->rhs[i] * R[i] : d->rhs[i]);
  bool warned = false;
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    double s = 0.0;
    for (int64_t k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
      const int32_t i = d->matind[k];
      s += y[i] * (scaled ? d->matval[k] * R[i] * C[j] : d->matval[k]);
    }
    if (std::fabs(s) <= kZeroProduct) continue;
    const double bound = s > 0 ? d->ub[j] : d->lb[j];
    if (std::fabs(bound) < SPLX_INF) {
      proof -= (scaled ? bound / C[j] : bound) * s;
    } else if (std::fabs(s) > kWarnProduct && !warned) {
      msg_printf(mdl_warning(env), "Warning in Dual Farkas: possible scaling problem\n");
      warned = true;
    }
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->nrows) + static_cast<uint64_t>(d->ncols_total) + 1);
  return proof;
}

int farkas(Environment *env, Problem *lp, double *y, double *proof, int32_t column) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  if (!sol || !sol->head) return ZRVERR_NEED_DUAL_UNBOUNDED;
  const int32_t m = d->nrows;
  int32_t p = -1;
  for (int32_t k = 0; k < m && p < 0; ++k)
    if (sol->head[k] == column) p = k;
  if (p < 0) return ZRVERR_NEED_DUAL_UNBOUNDED;
  std::vector<double> temp;
  if (!y) {
    temp.assign(static_cast<size_t>(m) + 1, 0.0);
    y = temp.data();
  }
  int st = unscaled_inverse_row(env, lp, p, y);
  if (st) return st;
  // Row p of B^-1 says how the basic variable moves; a variable below its
  // lower bound is proved out of reach with the negated row.
  const double lower = column < d->ncols_total ? d->lb[column] : 0.0;
  if (lower > sol->basic_x[p])
    for (int32_t r = 0; r < m; ++r) y[r] = -y[r];
  // Multipliers of the wrong sign for their row's sense are noise of the
  // solve: clear them so the certificate holds for the inequalities.
  for (int32_t r = 0; r < m; ++r) {
    if (d->sense[r] == 'L' && y[r] > 0.0) y[r] = 0.0;
    else if (d->sense[r] == 'G' && y[r] < 0.0) y[r] = 0.0;
  }
  if (proof) *proof = farkas_proof(env, lp, y);
  return 0;
}

}  // namespace

int splx_dual_farkas(Environment *env, Problem *lp, double *y, double *proof) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp->solution || lp->solution->method != SPLX_METHOD_DUAL || lp->solstat != ZRV_STAT_INFEASIBLE ||
      !lp->solution->head)
    return ZRVERR_NEED_DUAL_UNBOUNDED;
  if ((st = basis_interface_begin(env, lp)) != 0) return st;
  return farkas(env, lp, y, proof, lp->solution->diverging_index);
}

int splx_dual_farkas_for_column(Environment *env, Problem *lp, double *y, double *proof, int32_t column) {
  int st = basis_interface_begin(env, lp);
  if (st) return st;
  return farkas(env, lp, y, proof, column);
}

int splx_get_ray(Environment *env, Problem *lp, double *z, const SplxRayQueries *queries) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!z) return ZRVERR_NULL_POINTER;
  if (lp->solstat != ZRV_STAT_UNBOUNDED || !lp->solution) return ZRVERR_NEED_UNBOUNDED;
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const int32_t m = d->nrows, n = d->ncols;
  const bool scaled = lp_is_scaled(lp);
  for (int32_t j = 0; j < n; ++j) z[j] = 0.0;
  TickCounter *ticks = lp_ticks(env);
  tick_add(ticks, static_cast<uint64_t>(n) + static_cast<uint64_t>(m) + 1);

  if (sol->method == SPLX_METHOD_DUAL) {
    // The dual simplex proved unboundedness in its phase 1: the nonbasic
    // columns' box directions v and the basic move they cause, -B^-1 N v,
    // form the ray. The basic part is solved for here: the basic values the
    // run leaves are those of the model's right-hand side, not of v.
    const DualSimplexWork *dw = lp->dual_work;
    if (!dw || !dw->phase1_values || !sol->head || !lp_has_factor(lp)) return ZRVERR_NO_SOLUTION;
    const int32_t end = std::min(std::max(d->ref_cols, d->ncols_slack), dw->alloc_cols);
    std::vector<double> nv(static_cast<size_t>(m) + 1, 0.0), move(static_cast<size_t>(m) + 1, 0.0);
    uint64_t work = static_cast<uint64_t>(end);
    for (int32_t j = 0; j < end; ++j) {
      const double v = dw->phase1_values[j];
      if (v == 0.0 || sol->status_all[j] == SPLX_BASIC) continue;
      if (j < n) z[j] = v;
      PackedSparseVector col;
      lp_get_col_with_slacks(lp, j, &col);
      for (int32_t k = 0; k < col.count; ++k) nv[col.indices[k]] += v * col.values[k];
      work += static_cast<uint64_t>(col.count);
    }
    ftran_dense(splx_factor_of(lp), move.data(), nv.data(), ticks);
    for (int32_t k = 0; k < m; ++k)
      if (sol->head[k] < n) z[sol->head[k]] = -move[k];
    if (scaled)
      for (int32_t j = 0; j < n; ++j) z[j] /= d->colscale[j];
    tick_add(ticks, work + 2 * static_cast<uint64_t>(m));
    return 0;
  }

  int row = -1, col = -1;
  if ((st = queries->diverging(env, lp, &row, &col)) != 0) return st;
  const int32_t g = col >= 0 ? col : sol->diverging_index;
  std::vector<double> w(static_cast<size_t>(m) + 1, 0.0);
  st = col >= 0 ? splx_binvacol(env, lp, col, w.data(), "ZRVbinvacol") : basis_interface_begin(env, lp);
  if (!st && col < 0) st = unscaled_inverse_column(env, lp, row, w.data());
  if (st) return st;
  // t: the diverging variable moves by -t, the basic ones by t B^-1 a_g.
  const double sense = d->objsense;
  double t = 1.0;
  if (col >= 0) {
    double dj = 0.0;
    if ((st = queries->dj(env, lp, &dj, col, col)) != 0) return st;
    t = dj * sense < 0.0 ? -1.0 : 1.0;
  } else if (g < d->ncols_total) {
    double pi = 0.0;
    if ((st = queries->pi(env, lp, &pi, row, row)) != 0) return st;
    t = pi * sense > 0.0 ? 1.0 : -1.0;
  } else {
    t = d->ineq_coef[g - d->ncols_total] > 0.0 ? -1.0 : 1.0;
  }
  for (int32_t k = 0; k < m; ++k)
    if (sol->head[k] < n) z[sol->head[k]] = t * w[k];
  if (col >= 0) z[col] = -t;
  return 0;
}
