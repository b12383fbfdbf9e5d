// Pivoting rows in: the host asks that the row variables of some rows become
// basic, so that those rows are no longer held at their bounds (a MIP that
// drops cuts, a host that relaxes rows). Each row variable (the row's slack,
// its range column, or a unit column appended for an equality row) enters
// by a primal ratio test over the other basic variables; the row variables
// of the listed rows already basic are freed for the call so that none of
// them is chosen to leave. No optimization follows: the result is a factored
// basis with its values and duals and the solution status 6.
//
// Reached from the exported pivotin through the LP drivers (entry_pivot_rows_in).
#include <algorithm>
#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "runtime/channel.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "simplex/host/basis_header.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/update/factor_view.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"
#include "simplex/primal/primal_work.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/common/column_space.h"
#include "simplex/update/basis_update.h"

namespace {

constexpr int32_t kPivotInMethod = 8;  // method code of a solution pivot-in made
constexpr double kMarkowitzFloor = 0.1;

// The Markowitz tolerance raised to at least 0.1 for the call: the pivots
// are not chosen for their size.
struct MarkowitzFloor {
  ParamRunScope run;
  explicit MarkowitzFloor(Environment *e) : run(e) {
    if (kParamEpmrk.get(e) < kMarkowitzFloor) run.set(kParamEpmrk, kMarkowitzFloor);
  }
};

// Basis positions held by a row variable of a marked row get infinite
// bounds, so no ratio test of this call makes them leave.
void free_marked_positions(Problem *lp, const std::vector<char> &marked) {
  const LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  for (int32_t k = 0; k < d->nrows; ++k) {
    const int32_t v = sol->head[k];
    if (v >= d->ncols && marked[splx_var_row(d, v)]) {
      sol->basic_lower[k] = -SPLX_INF;
      sol->basic_upper[k] = SPLX_INF;
    }
  }
}

// Row variable j enters: the primal ratio test in the increasing direction,
// else the decreasing one, with no limit from j's own bounds. 0 when it
// entered or could not (nothing blocks it either way); 9002 and other
// errors of the basis update are passed on.
int enter_row_variable(Environment *env, Problem *lp, int32_t j) {
  TickCounter *ticks = lp_ticks(env);
  SolutionRecord *sol = lp->solution;
  PrimalSimplexWork *pw = lp->primal_work;
  RatioTestRecord *rec = pw->ratio;
  DenseWorkVector *col = &lp->simplex->entering_column;
  double dj = 0.0;
  price_recompute_reduced_cost(lp, j, &dj, sol->pi, ticks);
  util_svec_clear(col, ticks);
  int st = dual_entering_column(nullptr, col, lp, j, nullptr, nullptr, ticks);
  if (st) return st;
  if (col->count < 0) util_svec_rebuild_pattern(col, ticks);
  QuerySettings hold(env, rec, &pw->perturb.shift_limit);
  int found = 0;
  for (char dir : {SPLX_DIR_INCREASE, SPLX_DIR_DECREASE}) {
    const double slope = dir == SPLX_DIR_INCREASE ? dj : -dj;
    const int r = ratio_primal_phase2(env, rec, lp, dir, col, j, slope, SPLX_UNBOUNDED, ticks);
    if (r == 0 && rec->entering >= 0) {
      found = 1;
      break;
    }
    if (r != 0 && r != 2 && r != SPLX_REFUSED) return r;
  }
  if (!found) return 0;
  const double change = rec->objective_change;
  st = splx_basis_update(env, lp, rec->entering, rec->leaving_status, j, nullptr, &change, col, nullptr, nullptr);
  if (st == SPLX_REFUSED) return 0;
  if (!st) splx_refresh_basic_values(lp, ticks);
  return st;
}

int pivot_in(Environment *env, Problem *lp, const int32_t *rows, int32_t count) {
  TickCounter *ticks = lp_ticks(env);
  LpData *d = lp->data;
  const int32_t m = d->nrows;
  // Rows that have a variable beyond the user columns already; a listed
  // row without one gets a unit column, once however often it is listed.
  std::vector<char> marked(static_cast<size_t>(m) + 1, 0);
  const int32_t end = std::max(d->ref_cols, d->ncols_slack);
  for (int32_t j = d->ncols; j < end; ++j)
    if (j >= d->ncols_total || d->matcnt[j] > 0) marked[splx_var_row(d, j)] = 1;
  for (int32_t k = 0; k < count; ++k) {
    if (marked[rows[k]]) continue;
    if (splx_add_unit_column(lp, rows[k]) < 0) return ZRVERR_NO_MEMORY;
    marked[rows[k]] = 1;
  }
  std::fill(marked.begin(), marked.end(), 0);
  for (int32_t k = 0; k < count; ++k) marked[rows[k]] = 1;

  lp->solstat = ZRV_STAT_NONE;
  int st = pivot_prepare(env, lp, 1, 1);
  if (st) return st == SPLX_REPAIRED ? ZRVERR_SINGULAR : st;
  SolutionRecord *sol = lp->solution;
  free_marked_positions(lp, marked);
  int64_t pivoted = 0;
  const int32_t last = std::max(d->ref_cols, d->ncols_slack);
  for (int32_t j = d->ncols; j < last && !st; ++j) {
    if (j < d->ncols_total && d->matcnt[j] == 0) continue;
    if (!marked[splx_var_row(d, j)] || sol->status_all[j] == SPLX_BASIC) continue;
    st = enter_row_variable(env, lp, j);
    free_marked_positions(lp, marked);
    if (sol->status_all[j] == SPLX_BASIC) ++pivoted;
  }
  if (st == SPLX_REPAIRED) st = ZRVERR_SINGULAR;
  if (!st) {
    // Phase-2 costs and the true bounds of every basic variable, then values
    // and duals of the new basis.
    pivot_compute_values(env, lp, ticks);
    const int feasible = primal_is_feasible(lp, ticks, kParamEprhs.get(env));
    st = pivot_refresh_solution(env, lp);
    sol->method = kPivotInMethod;
    sol->primal_feasible = feasible;
    sol->dual_feasible = 0;
    if (!st) {
      lp->solstat = ZRV_STAT_NON_OPTIMAL;
      pivot_list_report(env, pivoted, "1 row pivoted in.\n", "%lld rows pivoted in.\n");
    }
  } else {
    pivot_restore_fixed(env, lp);
    lp->simplex->state_flag = 0;
  }
  return st;
}

}  // namespace

int pivot_in_rows(Environment *env, Problem *lp, const int32_t *rows, int32_t count) {
  bool empty = false;
  const int st = pivot_list_check(env, lp, count, lp_is_valid(lp) ? lp->data->nrows : 0, rows, "No rows to pivot in.\n", &empty);
  if (st || empty) return st;
  const int32_t m = lp->data->nrows;
  const bool display = kParamSimdisplay.get(env) != 0;
  for (int32_t k = 0; k < count; ++k)
    if (rows[k] < 0 || rows[k] >= m) return util_report_index(env, 'r', rows[k]);
  const int32_t *rstat = lp->start->rstat;
  bool all_basic = true;
  for (int32_t k = 0; k < count && all_basic; ++k) all_basic = rstat[rows[k]] == SPLX_START_ROW_BASIC;
  if (all_basic) {
    if (display) msg_printf(env->chan_warning, "All indicated row variables are basic.\n");
    return 0;
  }
  MarkowitzFloor floor(env);
  lp_set_scaling(env, lp, kParamScaind.get(env));
  return pivot_in(env, lp, rows, count);
}
