// Pivoting variables out: fixed variables that are basic leave the basis by
// dual simplex pivots, each chosen by a dual ratio test on the variable's
// row, first as if it lay below its bound, then above it. A MIP moves the
// fixed integer columns out of the basis this way before it re-solves a
// node; a host does it through the exported pivotout. No optimization
// follows: the result is a factored basis with its values and duals, stored
// as the problem's start, and the solution status 6.
#include <vector>

#include "model/edit.h"
#include "model/glue.h"
#include "runtime/channel.h"
#include "simplex/dual/dual_work.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"

namespace {

constexpr int32_t kPivotOutMethod = 9;  // method code of a solution pivot-out made

// Basis position of variable v, -1 when it is not basic.
int32_t position_of(const Problem *lp, int32_t v) {
  const SolutionRecord *sol = lp->solution;
  for (int32_t k = 0; k < lp->data->nrows; ++k)
    if (sol->head[k] == v) return k;
  return -1;
}

// Variable v leaves at position r: the dual ratio test as if v increased to
// its (lower) bound, else as if it decreased to its (upper) bound. 0 when it
// left or no column can take its place; errors of the exchange otherwise.
int leave(Environment *env, Problem *lp, int32_t v, int32_t r) {
  double step[2] = {0, 0};
  int32_t enter[2] = {PIVOT_NONE, PIVOT_NONE}, status[2] = {ZRVERR_ILLEGAL_PIVOT, ZRVERR_ILLEGAL_PIVOT};
  int st = ratio_dual_for_rows(env, lp, &r, 1, &step[1], &step[0], &enter[1], &enter[0], &status[1], &status[0]);
  if (st) return st;
  // Leg 0 increases v (it leaves at its lower bound), leg 1 decreases it.
  for (int leg = 0; leg < 2; ++leg) {
    if (status[leg] != 0 || enter[leg] == PIVOT_NONE) continue;
    st = pivot_exchange(env, lp, enter[leg], v, leg == 0 ? SPLX_AT_LOWER : SPLX_AT_UPPER);
    if (st == SPLX_REFUSED || st == ZRVERR_SINGULAR) continue;
    return st;
  }
  return 0;
}

}  // namespace

int pivot_out_variables_unchecked(Environment *env, Problem *lp, const int32_t *columns, int32_t count) {
  if (lp_has_dual_superbasics(lp) || lp_has_primal_superbasics(lp) || lp_has_primal_start(lp) ||
      lp_has_dual_start(lp))
    return 1255;
  TickCounter *ticks = lp_ticks(env);
  lp->solstat = ZRV_STAT_NONE;
  int st = pivot_prepare(env, lp, 0, 1);
  if (st) return st == SPLX_REPAIRED ? ZRVERR_SINGULAR : st;
  SolutionRecord *sol = lp->solution;
  sol->primal_feasible = sol->dual_feasible = 0;
  int64_t moved = 0;
  for (int32_t k = 0; k < count && !st; ++k) {
    const int32_t v = columns[k];
    const int32_t r = position_of(lp, v);
    if (r < 0) continue;
    st = leave(env, lp, v, r);
    if (st == SPLX_REPAIRED) st = ZRVERR_SINGULAR;
    // Values and duals of the new basis for the next variable's test.
    if (!st) pivot_compute_values(env, lp, ticks);
    if (sol->status_all[v] != SPLX_BASIC) ++moved;
  }
  if (st) {
    pivot_restore_fixed(env, lp);
    lp->simplex->state_flag = 0;
    return st;
  }
  const int dual_feasible = dual_is_dual_feasible(lp, ticks, lp_opt_tol(env, lp));
  st = pivot_refresh_solution(env, lp);
  sol->method = kPivotOutMethod;
  sol->dual_feasible = dual_feasible;
  sol->primal_feasible = 0;
  if (st) {
    lp->solstat = ZRV_STAT_NONE;
    sol->dual_feasible = 0;
    return st;
  }
  lp->solstat = ZRV_STAT_NON_OPTIMAL;
  pivot_list_report(env, moved, "One variable pivoted out.\n", "%lld variables pivoted out.\n");
  return 0;
}

int pivot_out_variables(Environment *env, Problem *lp, const int32_t *columns, int32_t count) {
  bool empty = false;
  const int st =
      pivot_list_check(env, lp, count, lp_is_valid(lp) ? lp->data->ncols : 0, columns, "No variables to pivot out.\n", &empty);
  if (st || empty) return st;
  const LpData *d = lp->data;
  const bool display = kParamSimdisplay.get(env) != 0;
  const bool scaled = lp_is_scaled(lp);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = columns[k];
    if (j < 0 || j >= d->ncols) return util_report_index(env, 'c', j);
    // The gap in the model's units: scaled bounds carry the column factor.
    const double gap = d->ub[j] - d->lb[j];
    if (!(gap / (scaled ? d->colscale[j] : 1.0) < SPLX_FIXED_GAP)) return 1221;
  }
  bool any_basic = false;
  for (int32_t k = 0; k < count && !any_basic; ++k) any_basic = lp->start->cstat[columns[k]] == SPLX_BASIC;
  if (!any_basic) {
    if (display) msg_printf(env->chan_warning, "All indicated variables are nonbasic.\n");
    return 0;
  }
  return pivot_out_variables_unchecked(env, lp, columns, count);
}
