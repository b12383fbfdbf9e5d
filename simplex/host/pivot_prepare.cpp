// The preparation and the refresh around explicit pivoting, the entry that
// makes the current basis a phase-2 start, the index translation of the
// interface and the superbasic variables of the MIP (see simplex/host/explicit_pivot.h).
#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/param_overlay.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/dual/dual_work.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/update/factor_view.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/primal_pricing.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/savestart.h"
#include "simplex/common/column_space.h"

namespace {

// Both pivot-out and pivot-in overwrite this code with their own, 9 and 8, after
// pivot_refresh_solution has returned, so their assignment must stay behind that call.
constexpr int32_t kPivotMethod = 10;  // method code of a solution the interface made

// Passing this test does not by itself spare the rebuild in prepare, which also wants one of the
// two optimal statuses. pivot_pivot, for example, leaves method 10 but sets ZRV_STAT_ABORTED, and
// while that status stands the next prepare rebuilds.
bool method_keeps_basis(int32_t method) {
  return method == 1 || method == 2 || method == 8 || method == 9 || method == 10;
}

// Run settings of the dual work for a pricing kind: tolerances from the
// environment, shifting off.
void dual_settings(Environment *env, Problem *lp, int32_t pricing_kind) {
  // Needs an existing dual work, so prepare calls it right after dual_init_work. Shifting itself
  // is switched off further down in prepare, when dual is set.
  DualSimplexWork *dw = lp->dual_work;
  const double epopt = dw->user_opt_tol = lp_opt_tol(env, lp);
  dw->pricing_kind = pricing_kind;
  dw->opt_tol = dw->opt_tol_capped[0] = dw->opt_tol_capped[1] = epopt;
  dw->feas_tol = kParamEprhs.get(env);
}

// Factors the basis of the solution record; a repaired singular basis
// counts as success.
int factor_basis(Environment *env, Problem *lp) {
  SplxFactorView view;
  int st = splx_factor_view(lp, &view);
  if (st) return st;
  // The factorization gets a copy of the tolerance, so it cannot write to the state's value
  // through this pointer. The view is stored back whatever the status, before the status is looked
  // at.
  double mk = lp->simplex->markowitz;
  st = lu_factor_basis(&view.lu, &mk, 1, nullptr, kParamSingtol.get(env));
  splx_factor_view_store(lp, &view);
  return st == SPLX_REPAIRED ? 0 : st;
}

// Holds hidden parameter 1120 at -1 while the MIP's preparation runs.
struct HeaderSortOff {
  ParamRunScope run;
  // With on false the scope gets a null environment and nothing is set, so pivot_prepare runs with
  // the parameter as it stands.
  HeaderSortOff(Environment *e, bool on) : run(on ? e : nullptr) {
    if (on) run.set(kParamHeaderSort, -1);
  }
};

// Brings state, work records, start basis, row copy and factor up to date in that order, since the
// later steps use the earlier ones. Errors before the bound check return directly, because no
// fixed column has been taken out yet. From there on they are carried in st, which skips the
// remaining steps and ends in pivot_restore_fixed.
int prepare(Environment *env, Problem *lp, int primal, int dual, bool ensure) {
  TickCounter *ticks = lp_ticks(env);
  HeaderSortOff hold(env, ensure);
  const int32_t advind = kParamAdvind.get(env);
  const int32_t dpriind = kParamDpriind.get(env);
  const int32_t ppriind = kParamPpriind.get(env);
  SolutionRecord *sol = lp->solution;
  const bool keep_phase = lp->primal_work && lp->primal_work->partial && sol && sol->method == SPLX_METHOD_PRIMAL;
  // A record without current values is rebuilt as well: its arrays say
  // nothing about the basis.
  const bool rebuild = !sol || !sol->present || !method_keeps_basis(sol->method) ||
                       (lp->solstat != ZRV_STAT_OPTIMAL && lp->solstat != ZRV_STAT_OPTIMAL_INFEAS);
  const bool dual_norms = lp_has_dual_norms(lp) && dpriind >= 2 && dpriind <= 4;
  const bool primal_norms = lp_has_primal_norms(lp) && (ppriind == 2 || ppriind == 3);

  if (!ensure) lp_set_scaling(env, lp, kParamScaind.get(env));
  int st = 0;
  // A state made for a smaller model is resized (its marks are then stale).
  const LpData *dims = lp->data;
  // A new state takes its Markowitz tolerance from the parameter, while a resized one keeps the
  // tolerance and size key it had.
  SimplexState *state = lp->simplex;
  if (!state)
    st = lp_simplex_state_init(lp, 1, kParamEpmrk.get(env));
  else if (state->col_ints_len < lp_column_capacity(dims) || state->row_vals_len < dims->nrows ||
           state->entering_column.dim < dims->nrows)
    st = lp_simplex_state_init(lp, state->size_key, state->markowitz);
  // Whether the basis of the record stays: a new one needs a new factor.
  const bool basis_kept = lp_has_basic_solution(lp) && advind != 0;
  // basis_kept is read before this call so that it describes the record found on entry, not one
  // made here. The sol pointer is fetched again below for the same reason: the earlier one may be
  // null.
  if (!st && !lp_has_basic_solution(lp)) st = lp_solution_init(lp, kPivotMethod, ticks);
  if (st) return st;
  sol = lp->solution;

  // The dual work is also set up when the caller asked for no dual queries, since a rebuild, a
  // partial primal run or kept dual norms need it too.
  if (dual || keep_phase || rebuild || dual_norms) {
    if ((st = dual_init_work(env, lp)) != 0) return st;
    dual_settings(env, lp, dpriind);
  }
  if ((primal || primal_norms) && !lp->primal_work) {
    if ((st = primal_init_work(env, lp)) != 0) return st;
    primal_set_limits(env, lp, ppriind);
  }
  // The primal record is sized by rows because its test picks a basis position. The dual one below
  // is sized by column capacity because its test picks a column.
  if (primal && !lp->primal_work->ratio) {
    lp->primal_work->ratio = ratio_record_create(env, lp->data->nrows, &st);
    if (!lp->primal_work->ratio) return st ? st : ZRVERR_NO_MEMORY;
  }
  if (primal) ratio_record_reset_primal(env, lp->primal_work->ratio, lp);
  if (dual) {
    DualSimplexWork *dw = lp->dual_work;
    if (!dw->ratio) {
      dw->ratio = ratio_record_create(env, lp_column_capacity(lp->data), &st);
      if (!dw->ratio) return st ? st : ZRVERR_NO_MEMORY;
    }
    dw->opt_tol = dw->user_opt_tol = lp_opt_tol(env, lp);
    dw->perturb.shift_enabled = 0;
    dw->perturb.shifts = 0;
    dw->perturb.shift_limit = 0;
  }

  st = splx_check_bounds(env, lp, lp->simplex->col_ints);
  // Crossed bounds do not stop a basis from being factored and pivoted, so this one code is
  // dropped; other errors still end the preparation.
  if (st == ZRVERR_CONTRADICTORY_BOUNDS) st = 0;
  LpData *d = lp->data;
  if (!st && (!ensure || rebuild)) st = splx_remove_fixed_columns(lp, d->lb, d->ub, d->rhs, ticks, d->objoffset);
  // The primal work copies bounds and right-hand side after the removal of fixed columns, which is
  // handed those same arrays. Copied earlier, they could miss its adjustments.
  if (!st && lp->primal_work) {
    PrimalSimplexWork *pw = lp->primal_work;
    for (int32_t j = 0; j < d->ncols_total; ++j) pw->work_lower[j] = d->lb[j], pw->work_upper[j] = d->ub[j];
    for (int32_t i = 0; i < d->nrows; ++i) pw->work_rhs[i] = d->rhs[i];
  }
  if (!st && rebuild) {
    st = splx_build_start_basis(env, lp, sol->status_all, sol->head, advind);
    // An existing factor belongs to the old basis. Dropping it makes the lp_has_factor test below
    // factor the new one; with advind 0 this happens even if the record had a basis.
    if (!st && !basis_kept) lp_factor_invalidate(lp);
  }
  if (!st && (!lp->row_copy || !lp->row_copy->built)) st = price_build_row_copy(lp, ticks);
  if (!st && dual) st = ratio_record_reset_dual(env, lp->dual_work->ratio, lp);
  if (!st && !lp_has_factor(lp)) st = factor_basis(env, lp);
  if (!st) {
    // A rebuild needs all values and a stored start. A kept partial primal run needs fresh duals
    // but keeps its basic values, and otherwise just stale signed reduced costs are renewed.
    if (rebuild) {
      if (lp->primal_work) lp->primal_work->phase = 2;
      if (lp->dual_work) lp->dual_work->phase = 2;
      pivot_compute_values(env, lp, ticks);
      st = splx_store_start_keeping_norms(env, lp);
      lp->solstat = ZRV_STAT_ABORTED;
    } else if (keep_phase) {
      pivot_compute_duals(lp, ticks);
      pivot_set_fixed_status_by_dj(lp, 1, ticks);
    } else if (dual && !lp->dual_work->costs_valid) {
      price_signed_reduced_costs(lp, ticks);
    }
  }
  // Norms the problem keeps are taken up by the pricing objects of the kind
  // asked for, so the pivots that follow update them and the refresh stores
  // them with the start again.
  if (!st && dual_norms) {
    if (!lp->dual_work->steep) st = dual_pricing_create(env, lp, dpriind);
    if (!st) dual_norms_init(env, lp, nullptr, advind);
  }
  if (!st && primal_norms) {
    if (!lp->primal_work->steep) st = price_steep_create(env, lp);
    if (!st) price_steep_init_norms(env, lp, nullptr, advind);
  }
  if (!st) {
    sol->present = 1;
    tick_add(ticks, 1);
    return 0;
  }
  pivot_restore_fixed(env, lp);
  return st;
}

}  // namespace

// Counterpart of splx_remove_fixed_columns, reached from pivot_refresh_solution and from the error
// paths of the pivoting routines.
void pivot_restore_fixed(Environment *env, Problem *lp) {
  if (!lp->simplex) return;
  splx_restore_fixed_columns(lp, kParamFinalCheck.get(env), lp_ticks(env));
  lp->simplex->state_flag = 0;
  lp->simplex->second_flag = 0;
  lp->simplex->saved_count = 0;
}

// ---------------------------------------------------------------------------
// Values of the basis (simplex/host/explicit_pivot_local.h).

void pivot_compute_duals(Problem *lp, TickCounter *ticks) {
  SolutionRecord *sol = lp->solution;
  // The phase-2 costs come first because the reduced costs and duals below are computed from them.
  primal_set_phase2_costs(lp, ticks);
  if (lp->dual_work) price_signed_reduced_costs(lp, ticks);
  splx_recompute_duals(lp, sol->dj, sol->pi, ticks);
  sol->duals_current = 1;
}

void pivot_compute_values(Environment *, Problem *lp, TickCounter *ticks) {
  // The basis update leaves this to its callers: pivot-out runs it after each exchange, since the
  // next dual ratio test starts from these duals and basic values.
  pivot_compute_duals(lp, ticks);
  pivot_set_fixed_status_by_dj(lp, 1, ticks);
  splx_refresh_basic_values(lp, ticks);
}

// With flag nonzero, marked columns just get a zero reduced cost and keep their status, which
// suits the time between pivots. With flag 0, used by the final refresh, each marked column at a
// bound is given the bound that fits its reduced cost.
void pivot_set_fixed_status_by_dj(Problem *lp, int flag, TickCounter *ticks) {
  SolutionRecord *sol = lp->solution;
  SimplexState *st = lp->simplex;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total;
  const int32_t N = std::max(d->ref_cols, d->ncols_slack);
  for (int32_t k = 0; k < m; ++k) sol->dj[sol->head[k]] = 0.0;
  const int32_t *marks = st ? st->col_ints : nullptr;
  // The marks may be shorter or longer than the column range, so the loop stops at the smallest
  // limit: with col_ints_len 12, N 10 and n 8 it covers 0 to 7. Without a state it does nothing.
  const int32_t len = st ? std::min(st->col_ints_len, N) : 0;
  uint64_t work = static_cast<uint64_t>(m);
  for (int32_t j = 0; j < len && j < n; ++j) {
    if (marks[j] != SPLX_MARK_FIXED) continue;
    int32_t *s = &sol->status_all[j];
    if (flag) {
      sol->dj[j] = 0.0;
      continue;
    }
    // Basic and free columns keep their status; a basic one already had its reduced cost zeroed
    // above.
    if (*s != SPLX_AT_LOWER && *s != SPLX_AT_UPPER) continue;
    // The reduced cost as if at the lower bound; a negative one puts the
    // column at its upper bound.
    const int32_t was = *s;
    *s = SPLX_AT_LOWER;
    // Example: v = -2.5 puts the column at its upper bound and stores 2.5. If it was at the lower
    // bound before, its status changed, so its primal cost is set anew.
    double v = 0.0;
    price_recompute_reduced_cost(lp, j, &v, sol->pi, ticks);
    *s = v < 0.0 ? SPLX_AT_UPPER : SPLX_AT_LOWER;
    sol->dj[j] = std::fabs(v);
    if (*s != was) price_set_primal_cost(lp, j);
    work += static_cast<uint64_t>(d->matcnt[j]) + 1;
  }
  tick_add(ticks, work);
}

// ---------------------------------------------------------------------------
// Entries.

int pivot_prepare(Environment *env, Problem *lp, int primal, int dual) {
  // On success the fixed columns may still be out of the model. The caller must finish with
  // pivot_refresh_solution or, after an error in its pivots, pivot_restore_fixed.
  return prepare(env, lp, primal, dual, false);
}

// Unlike pivot_prepare, this leaves the scaling alone and takes fixed columns out only when the
// basis is rebuilt.
int splx_ensure_factored_basis(Environment *env, Problem *lp, int primal, int dual) {
  return prepare(env, lp, primal, dual, true);
}

int pivot_refresh_solution(Environment *env, Problem *lp) {
  TickCounter *ticks = lp_ticks(env);
  SolutionRecord *sol = lp->solution;
  if (!sol || !lp->simplex) return ZRVERR_NO_PROBLEM;
  PrimalSimplexWork *pw = lp->primal_work;
  if (pw && pw->partial && lp->factor) {
    LpData *d = lp->data;
    // ncols_slack is raised for the two recomputations so that they work with the full column
    // count, not the partial one. It must be back before pivot_set_fixed_status_by_dj, which
    // derives its own range from it.
    const int32_t saved = d->ncols_slack;
    d->ncols_slack = d->ncols_total;
    if (lp->dual_work) price_signed_reduced_costs(lp, ticks);
    splx_recompute_duals(lp, sol->dj, sol->pi, ticks);
    d->ncols_slack = saved;
  }
  pivot_set_fixed_status_by_dj(lp, 0, ticks);
  sol->objective = splx_objective_or_infeasibility(lp, 1, 0, ticks);
  // The status pass and the objective above come before this call, while the fixed columns are
  // still out and their marks describe the current state.
  pivot_restore_fixed(env, lp);
  sol->present = 1;
  sol->method = kPivotMethod;
  const DualSteepPricing *steep = lp->dual_work ? lp->dual_work->steep : nullptr;
  // Valid steepest-edge norms were updated along with the pivots and go into the start; otherwise
  // the start is stored without new ones.
  if (steep && steep->norms_valid) return splx_store_start(env, lp, steep->norms);
  return splx_store_start_keeping_norms(env, lp);
}

int pivot_setphase2(Environment *env, Problem *lp) {
  int st = pivot_entry_check(env, lp);
  if (st) return st;
  // ZRV_STAT_NONE is neither optimal status, so prepare takes its rebuild branch and sets phase 2.
  lp->solstat = ZRV_STAT_NONE;
  st = pivot_prepare(env, lp, 1, 1);
  if (st) return st;
  lp->solstat = ZRV_STAT_ABORTED;
  return pivot_refresh_solution(env, lp);
}

int pivot_entry_check(Environment *env, Problem *lp) {
  // Pending edits are applied first, so that the problem class is tested on the model as it now
  // is.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  if (lp_is_qp(lp)) return ZRVERR_NOT_FOR_QP;
  if (lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  return 0;
}

int pivot_list_check(Environment *env, Problem *lp, int32_t count, int32_t limit, const int32_t *list,
                     const char *empty_text, bool *empty) {
  *empty = false;
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = pivot_entry_check(env, lp);
  if (st) return st;
  if (!lp_has_basis(lp)) return ZRVERR_NO_BASIS;
  // The limit bounds the length, repeats included: with 5 columns a list of 6 is refused even if
  // it names one column six times. The entries themselves are range-checked by the callers.
  if (count < 0 || count > limit) return ZRVERR_BAD_ARGUMENT;
  // An empty list returns 0 with *empty set, so callers must test both; a null list is accepted
  // here.
  if (count == 0) {
    *empty = true;
    if (kParamSimdisplay.get(env) != 0) msg_printf(env->chan_warning, "%s", empty_text);
    return 0;
  }
  return list ? 0 : ZRVERR_NULL_POINTER;
}

void pivot_list_report(Environment *env, int64_t count, const char *one_text, const char *many_format) {
  if (kParamSimdisplay.get(env) != 0) {
    // A count of 0 also takes many_format, which must hold exactly one %lld.
    if (count == 1) msg_printf(env->chan_results, "%s", one_text);
    else msg_printf(env->chan_results, many_format, static_cast<long long>(count));
  }
  msg_flush_channel(env->chan_results);
}

// ---------------------------------------------------------------------------
// Index translation.

int32_t pivot_variable_of(Problem *lp, int32_t index, TickCounter *ticks) {
  const LpData *d = lp->data;
  // With 4 rows, -1 means row 0 and -4 row 3, while -5 gives -1. pivot_pivot checks the range
  // beforehand, so it can read a negative result as lack of memory.
  if (index >= 0) return index < d->ncols ? index : -1;
  if (index < -d->nrows) return -1;
  return splx_row_internal_column(lp, -index - 1, ticks);
}


// ---------------------------------------------------------------------------
// Superbasic variables.

int splx_make_superbasic(Problem *lp, int32_t count, const int32_t *indices, const double *values,
                         TickCounter *ticks) {
  SolutionRecord *sol = lp->solution;
  if (!sol) return ZRVERR_NO_PROBLEM;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = pivot_variable_of(lp, indices[k], ticks);
    if (j < 0) return indices[k] < 0 ? ZRVERR_NO_MEMORY : ZRVERR_INDEX_RANGE;
    if (splx_idxlist_set(&sol->superbasic_primal, j, ticks, values[k]) != 0) return ZRVERR_NO_MEMORY;
    // The flip depends on the old status, so it has to come before the status is overwritten.
    if (sol->status_all[j] == SPLX_AT_UPPER) price_row_copy_flip_column(lp, j, ticks);
    sol->status_all[j] = SPLX_FREE_OR_SUPERBASIC;
  }
  lp->solstat = ZRV_STAT_NONE;
  // Moving nonbasic variables off their bounds changes the basic values, which can be recomputed
  // here only with a basis, a factor and a state.
  if (lp_has_basic_solution(lp) && lp->factor && lp->simplex) splx_refresh_basic_values(lp, ticks);
  if (lp->dual_work) lp->dual_work->costs_valid = 0;
  return 0;
}
