// Dual simplex entry and main loop (see simplex/dual/dual_simplex.h).
#include "simplex/dual/dual_simplex.h"

#include <cmath>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/mt/locks.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/safeguards/accuracy_cleanup.h"
#include "simplex/dual/dual_work.h"
#include "simplex/dual/dual_iteration.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/primal_pricing.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/safeguards/progress_monitor.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/savestart.h"
#include "simplex/basis/superbasic_cleanup.h"
#include "simplex/simplex_state.h"
#include "simplex/service_hooks.h"
#include "simplex/common/column_space.h"
#include "simplex/dual/dual_iteration_loop.h"
#include "simplex/xover.h"

namespace {

// The steepest-edge norms stored with the start: only while they are valid.
const double *valid_norms(const Problem *lp) {
  const DualSteepPricing *steep = lp->dual_work ? lp->dual_work->steep : nullptr;
  return steep && steep->norms_valid ? steep->norms : nullptr;
}

// Status codes a run ends with on a limit or request.
bool is_stop_status(int32_t s) {
  return s == ZRV_STAT_ITERATION_LIMIT || s == ZRV_STAT_TIME_LIMIT || s == ZRV_STAT_ABORTED ||
         s == ZRV_STAT_DETTIME_LIMIT;
}

void clear_status(Problem *lp, int32_t flags) {
  lp->solstat = 0;
  if (lp->solution) lp->solution->primal_feasible = lp->solution->dual_feasible = flags;
}

// Condition estimate of the current factor times (|objective| + 1); -1
// without a factor.
double condition_measure(Problem *lp, double objective, TickCounter *ticks) {
  SplxFactorView fv;
  if (!lp->factor || splx_factor_view(lp, &fv) != 0) return -1.0;
  double kappa = 0.0;
  const int r = solve_condition_estimate(&fv.lu, &kappa, ticks);
  return r == 0 ? kappa * (std::fabs(objective) + 1.0) : -1.0;
}

// What one call of the main loop keeps across its restarts.
struct MainRun {
  Environment *env;
  Problem *lp;
  TickCounter *ticks;
  Stopwatch *sw;
  int display;
  int32_t final_check;  // hidden 1017 on entry
  int32_t poll;         // hidden 1137 on entry
  int32_t advind;
  ParamRunScope *params = nullptr;  // the values the call sets for itself
  int restart_state = 0;  // 0 none, 1 unscaled rerun, 2 rerun with scaling
  // The first run's values for the reruns.
  double first_opt_capped[2] = {0.0, 0.0};
  double first_feas = 0.0, first_opt = 0.0, first_markowitz = 0.0, first_objective = 0.0;
  int64_t rerun_cap = 0;     // iteration cap of the unscaled rerun
  bool cap_at_start = false;  // the cap holds from the rerun's start (ill-conditioned first run)
  int64_t first_counts[3] = {0, 0, 0};  // iterations, phase-1 and degenerate counts of the first run
  int32_t retry_attempts = 0, freeing_attempts = 0;
  double cleanup_tol = 1e-10;
  int64_t cap_slot = -1;
  int xover_flag = 0;  // the dual crossover stopped: its point is installed as the solution
  SplxCleanup cleanup;  // accuracy clean-up of the optimal end
};

// Set-up of one start (run again on every restart): scaling, records,
// settings, bounds, basis, pricing. 0 or an error; *basis_built tells
// whether a basis exists.
int start_run(MainRun &R, int64_t it0, int64_t p10, int64_t deg0, int32_t pricing, double markowitz, int extended,
              int aborted, bool *basis_built) {
  Environment *env = R.env;
  Problem *lp = R.lp;
  TickCounter *ticks = R.ticks;
  R.params->set_int(kParamFinalCheck.number, R.final_check);
  lp_set_scaling(env, lp, R.restart_state == 1 ? -1 : kParamScaind.get(env));
  LpData *d = lp->data;
  const int32_t key = std::max(lp_column_capacity(d), d->nrows) + 1;
  int r = lp_simplex_state_init(lp, key, markowitz);
  if (r) return r;
  SimplexState *st = lp->simplex;
  st->batch_phase = -1;
  if (!lp->factor || extended) {
    SplxFactorView fv;
    r = splx_factor_view(lp, &fv);
    if (r == 0 && !lp->factor) r = lu_alloc(&fv.lu);
    // The factor object is the view's until it is stored: a problem that
    // had none gets it from the allocation just made.
    if (r == 0 && extended && !(fv.lu.factor && fv.lu.factor->extended)) r = lu_switch_to_extended(&fv.lu);
    splx_factor_view_store(lp, &fv);
    if (r) return r;
  }
  if ((r = lp_solution_init(lp, SPLX_METHOD_DUAL, ticks)) != 0) return r;
  if ((r = dual_init_work(env, lp)) != 0) return r;
  SolutionRecord *s = lp->solution;
  DualSimplexWork *w = lp->dual_work;
  w->boxes_flip = 1;
  dual_set_limits(env, lp, pricing);
  s->itcnt = it0;
  s->phase1_cnt = p10;
  s->extra_count = deg0;
  s->diverging_index = -1;
  if (R.restart_state != 0) {
    w->opt_tol_capped[0] = R.first_opt_capped[0];
    w->opt_tol_capped[1] = R.first_opt_capped[1];
    if (R.restart_state == 1 && R.cap_at_start) st->iteration_limit = std::min(st->iteration_limit, R.rerun_cap);
    if (R.restart_state == 2) {
      w->feas_tol = R.first_feas;
      w->opt_tol = R.first_opt;
    }
  }
  if ((r = splx_check_bounds(env, lp, st->col_ints)) != 0) {
    lp_clear_simplex_state_flag(lp);
    lp_clear_simplex_second_flag(lp);
    return r;
  }
  if ((r = splx_remove_fixed_columns(lp, d->lb, d->ub, d->rhs, ticks, d->objoffset)) != 0) return r;
  // A start of values without a basis goes through the dual crossover.
  const bool values_only = R.advind != 0 && lp_has_primal_start(lp) && lp_has_dual_start(lp) && !lp_has_basis(lp);
  // A basis other than the kept one needs a factorization of its own.
  const bool kept = R.advind != 0 && lp_has_basic_solution(lp);
  // A kept basis with its factor goes on with that factor and its updates.
  w->warm_factor = kept && R.restart_state == 0 && lp_has_factor(lp);
  bool factored = false;
  if ((r = splx_build_start_basis(env, lp, s->status_all, s->head, R.advind, &factored)) != 0) return r;
  *basis_built = true;
  // An installed stored basis comes with its factorization: factoring it
  // again in the first preparation would repeat the same work.
  if (!kept && !factored && lp->factor) {
    SplxFactorView fv;
    if (splx_factor_view(lp, &fv) == 0) lu_invalidate(&fv.lu);
    splx_factor_view_store(lp, &fv);
  }
  // A new basis puts each boxed column at the bound where its reduced cost
  // is dual feasible (the first preparation moves them), so that boxed
  // columns never need the dual phase 1.
  if (!kept) st->flip_request = 1;
  if (values_only && !aborted) {
    if ((r = xover_dual_run(env, lp, &R.xover_flag)) != 0) return r;
    // The crossover's duals and basis are recomputed by the iterations.
    dual_mark_values_stale(lp);
    lp_solution_clear_present(lp);
    price_invalidate_row_copy(lp);
  }
  if ((r = price_build_row_copy(lp, ticks)) != 0) return r;
  if ((r = dual_pricing_create(env, lp, pricing)) != 0) return r;
  // The installation factored without the pricing's hooks in place.
  if (factored) price_after_unhooked_factor(lp);
  if ((r = ratio_record_reset_dual(env, w->ratio, lp)) != 0) return r;
  if (kParamPerind.get(env) != 0) {
    if ((r = dual_prepare_iteration(env, lp)) != 0) return r;
    perturb_dual_start(w, env, lp);
  }
  return 0;
}

// Superbasic clean-up at an optimal end. 1 when the run goes back to the
// loop; an error through *result.
bool superbasic_cleanup(MainRun &R, int *result) {
  Problem *lp = R.lp;
  SolutionRecord *s = lp->solution;
  if (*result != 0 || lp->solstat != ZRV_STAT_OPTIMAL) return false;
  if (s->superbasic_dual.count == 0 && s->superbasic_primal.count == 0) return false;
  int r = 0;
  if (s->superbasic_dual.count > 0) r = sbclean_dual(R.env, lp, R.sw, -R.cleanup_tol);
  if (r == 0 && s->superbasic_primal.count > 0) r = sbclean_primal(R.env, lp, R.sw, -R.cleanup_tol);
  if (s->superbasic_dual.count > 0)
    R.cleanup_tol = std::fmin(R.cleanup_tol * 10.0, lp->dual_work ? lp->dual_work->opt_tol : 1e-6);
  if (r != 0 && r != SPLX_REFUSED) {
    *result = r;
    return false;
  }
  clear_status(lp, -1);
  return true;
}

// Primal iterations from the dual's basis on the problem's own costs, with
// optimality tolerance opt: they take out the dual infeasibilities that the
// dual iterations leave within their tolerance. The dual records stay as they
// are; the dual iterations recompute their values afterwards.
void primal_finish(MainRun &R, double opt, int *aborted) {
  Environment *env = R.env;
  Problem *lp = R.lp;
  TickCounter *ticks = R.ticks;
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  DualSimplexWork *w = lp->dual_work;
  const double objective_limit = st->objective_limit;
  s->method = SPLX_METHOD_PRIMAL;
  if (primal_setup_for_dual(env, lp, 1) == 0 && lp->primal_work) {
    PrimalSimplexWork *pw = lp->primal_work;
    price_reset_primal_weights(lp, ticks);
    primal_compute_x(lp, st->row_vals, ticks);
    ftran_dense(splx_factor_of(lp), s->basic_x, st->row_vals, ticks);
    primal_set_phase2_costs(lp, ticks);
    price_set_primal_costs(lp, ticks);
    pw->phase = 2;
    s->objective = splx_objective_or_infeasibility(lp, 1, 2, ticks);
    st->entering_col = st->leaving_pos = st->leaving_col = -1;
    pw->feas_tol = pw->feas_tol_capped = pw->feas_tol_in_force = w->feas_tol;
    pw->opt_tol = opt;
    pw->stop_in_phase1 = 1;
    pw->refresh_marker = SPLX_REFRESH;
    primal_cleanup_iterations(env, lp, R.sw, aborted);
  }
  s->method = SPLX_METHOD_DUAL;
  primal_free_work(lp);
  dual_mark_values_stale(lp);
  st->objective_limit = objective_limit;
  if (!lp->row_copy) price_build_row_copy(lp, ticks);
}

// Accuracy clean-up of an optimal end (simplex/safeguards/accuracy_cleanup.h): with fresh values,
// primal violations go back to the dual iterations with the clean-up
// feasibility tolerance; dual ones go to primal iterations with the clean-up
// optimality tolerance. 1 when the run goes back to the loop.
bool accuracy_cleanup(MainRun &R, int result, int *aborted) {
  Problem *lp = R.lp;
  SplxCleanup &c = R.cleanup;
  SolutionRecord *s = lp->solution;
  DualSimplexWork *w = lp->dual_work;
  const bool eligible = result == 0 && lp->solstat == ZRV_STAT_OPTIMAL && R.final_check == 0 && !R.xover_flag &&
                        c.state != 2 && c.passes < SPLX_CLEANUP_PASSES && s->superbasic_dual.count == 0 &&
                        s->superbasic_primal.count == 0;
  if (!eligible) {
    splx_cleanup_end(lp, &c);
    return false;
  }
  if (!w->warm_factor && lu_update_count(splx_factor_of(lp)) > 0) {
    const int r = splx_refactor_dual(R.env, lp);
    if (r != 0 && r != SPLX_REPAIRED) {
      splx_cleanup_end(lp, &c);
      return false;
    }
  }
  splx_compute_duals(lp, lp->data->lb, lp->data->ub, R.ticks);
  splx_refresh_duals(lp, s->dj, s->pi, R.ticks);
  dual_refresh_primal_values(lp, R.ticks);
  splx_refine_basic_values(lp, R.ticks);
  const int needs = splx_cleanup_needs(R.env, lp, &c);
  if (needs == 0) {
    splx_cleanup_end(lp, &c);
    return false;
  }
  splx_cleanup_begin(lp, &c);
  w->feas_tol = std::fmin(w->feas_tol, c.primal_tol);
  w->opt_tol_capped[0] = std::fmin(w->opt_tol_capped[0], c.dual_tol);
  w->opt_tol_capped[1] = std::fmin(w->opt_tol_capped[1], c.dual_tol);
  clear_status(lp, -1);
  if (!(needs & SPLX_CLEANUP_PRIMAL)) primal_finish(R, c.dual_tol, aborted);
  lp->solstat = 0;
  w->refresh_request = SPLX_REFRESH;
  w->refresh_hold = 0;
  return true;
}

// The clean-up spent its budget: back to the user's tolerances, and the run
// ends as it would have without it.
void cleanup_give_up(MainRun &R) {
  Problem *lp = R.lp;
  DualSimplexWork *w = lp->dual_work;
  splx_cleanup_end(lp, &R.cleanup);
  w->feas_tol = kParamEprhs.get(R.env);
  w->opt_tol_capped[0] = w->opt_tol_capped[1] = std::fmin(w->user_opt_tol, lp->data->work_tol_b);
  clear_status(lp, -1);
}

// The end of a run with a status: basic values, duals, the reduced costs of
// the removed fixed columns, the final measures and the fixed columns back.
void finish_run(MainRun &R, int result, double *markowitz) {
  Environment *env = R.env;
  Problem *lp = R.lp;
  TickCounter *ticks = R.ticks;
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  DualSimplexWork *w = lp->dual_work;
  if (result == 0 && lp_has_factor(lp)) {
    splx_refresh_basic_values(lp, ticks);
    if (R.final_check == 0 && lp->solstat == ZRV_STAT_OPTIMAL) splx_refine_basic_values(lp, ticks);
    s->present = 1;
  }
  if (lp->solstat == ZRV_STAT_OBJECTIVE_LIMIT && kParamFinalCheck.get(env) == 2)
    R.params->set_int(kParamFinalCheck.number, 1);
  const int32_t check = kParamFinalCheck.get(env);
  const bool strict = check != 0 && lp_simplex_tols_within_params(env, lp);
  const bool basic = lp_has_basic_solution(lp) && lp_has_factor(lp) && result == 0;
  if (check <= 1 && basic && (lu_update_count(splx_factor_of(lp)) > 0 || !s->duals_current))
    splx_refresh_duals(lp, s->dj, s->pi, ticks);
  if (basic) {
    dual_fixed_reduced_costs(lp, s->dj, check > 1 && strict ? 1 : 0, ticks);
    if (!(check > 1 && strict))
      s->objective = dual_objective_or_infeasibility(lp, 1, w->phase == 1 ? 1 : 2, ticks);
  }
  *markowitz = st->markowitz;
  if (!strict) splx_measure_infeasibilities(env, lp);
  splx_restore_fixed_columns(lp, check, ticks);
}

}  // namespace

int dual_simplex_main(Environment *env, Problem *lp, int64_t start_iterations, int64_t start_phase1,
                      int64_t start_degenerate, Stopwatch *sw, int32_t pricing, double *markowitz, int aborted,
                      int *restart_allowed, int extended) {
  if (!lp_is_valid(lp) || !markowitz) return ZRVERR_NO_PROBLEM;
  SplxRunEnv run_env(env, lp);
  MainRun R;
  R.env = env;
  R.lp = lp;
  R.ticks = lp_ticks(env);
  R.sw = sw;
  R.display = kParamSimdisplay.get(env);
  R.final_check = kParamFinalCheck.get(env);
  R.poll = kParamPollTermination.get(env);
  ParamRunScope params(env);
  R.params = &params;
  R.advind = kParamAdvind.get(env);
  int64_t rand_state = 0;
  if (env) {
    rand_get_state(env, &rand_state);
    rand_reset(env);
  }
  int result = 0;
  bool basis_built = false;
  int restart_dummy = 1;
  if (!restart_allowed) restart_allowed = &restart_dummy;

  // Symmetry aggregation before a run without a start, on a problem without
  // a status: one solved before and changed since (0) or one never solved
  // (-1), such as the reduced problem presolve has just made.
  if (lp->solstat <= 0 && (!lp_has_start(lp) || R.advind == 0)) {
    const bool never_solved = lp->solstat < 0;
    int64_t its = 0;
    result = splx_symmetry_aggregate_hook ? splx_symmetry_aggregate_hook(env, lp, SPLX_METHOD_DUAL, sw, &its) : 0;
    start_iterations += its;
    if (result == 0 && lp->solstat > 0) goto restore;
    // The aggregated problem's start is used.
    if (result == 0 && env && (!never_solved || lp_has_start(lp))) {
      params.set_int(ZRV_PARAM_ADVIND, 1);
      R.advind = 1;
    }
  }
  if (result != 0) goto restore;

  progress_sync_tolerance_caps(&R.cap_slot, env, lp);
  if (lp->solution && lp->solution->superbasic_primal.count > 0 && R.advind && R.display && env)
    msg_printf(env->chan_results, "%lld primal superbasics exist.\n",
               static_cast<long long>(lp->solution->superbasic_primal.count));
  lp_invalidate_for_change(env, lp, 39);
  if (R.poll == 0) params.set_int(kParamPollTermination.number, 1);

  for (;;) {  // each start
    result = start_run(R, start_iterations, start_phase1, start_degenerate, pricing, *markowitz, extended, aborted,
                       &basis_built);
    if (result == 0 && R.xover_flag) {
      finish_run(R, result, markowitz);
    } else if (result == 0) {
      SolutionRecord *s = lp->solution;
      SimplexState *st = lp->simplex;
      DualSimplexWork *w = lp->dual_work;
      DualLoopState loop;
      dual_loop_init(&loop, lp, sw, s->itcnt, aborted);
      bool first_pass = true;
      const int64_t call_start = s->itcnt;
      for (;;) {  // each return to the loop
        result = dual_prepare_iteration(env, lp);
        if (result) break;
        if (R.poll == 0) params.set_int(kParamPollTermination.number, -1);
        if (R.restart_state == 1 && condition_measure(lp, R.first_objective, R.ticks) > 1e11)
          st->iteration_limit = std::min(st->iteration_limit, R.rerun_cap);
        if (s->itcnt == call_start) dual_norms_init(env, lp, &loop.aborted, R.advind);
        progress_snapshot(&w->progress, lp);
        loop.widen_limit = !first_pass;
        loop.objective_limit = st->objective_limit;
        first_pass = false;
        result = dual_iteration_loop(env, lp, &loop);
        result = dual_stop_to_status(lp, result);
        st->objective_limit = loop.objective_limit;
        if (result == 0 && splx_cleanup_budget_spent(lp, &R.cleanup)) {
          cleanup_give_up(R);
          continue;
        }
        if (superbasic_cleanup(R, &result)) continue;
        progress_note_start_iteration(&R.cap_slot, s->itcnt);
        // A perturbation or single shifts of the costs are taken back; the
        // result is then judged on the problem's own costs.
        if (w->perturb.active || w->perturb.shifts > 0) {
          progress_end_perturbation(nullptr, env, lp);
          loop.objective_limit = st->objective_limit;
          // Without the primal finish the dual iterations go on over the
          // unperturbed costs; they end at once where nothing changed.
          if (result == 0 && lp->solstat != ZRV_STAT_ABORTED && lp->solstat != ZRV_STAT_INFEASIBLE) {
            clear_status(lp, -1);
            continue;
          }
        }
        if (dual_retry_unrelaxed(env, lp, &R.retry_attempts, result)) continue;
        if (accuracy_cleanup(R, result, &loop.aborted)) continue;
        if (result == 0 && dual_free_fixed_rows(env, lp, &R.freeing_attempts)) continue;
        if (result == 0 && lp->solstat == 0) {
          clear_status(lp, -1);
          continue;
        }
        break;
      }
      finish_run(R, result, markowitz);
    }

    // Unscaled rerun of a scaled problem whose solution violates the
    // user's tolerances unscaled.
    if (R.restart_state == 0 && result == 0 && R.final_check == 0 && lp->solstat == ZRV_STAT_OPTIMAL_INFEAS &&
        *restart_allowed && lp_is_scaled(lp)) {
      const double measure = condition_measure(lp, lp->solution->objective, R.ticks);
      if (measure >= 0.0 && splx_store_start(env, lp, valid_norms(lp)) == 0) {
        DualSimplexWork *w = lp->dual_work;
        R.first_opt_capped[0] = w->opt_tol_capped[0];
        R.first_opt_capped[1] = w->opt_tol_capped[1];
        R.first_feas = w->feas_tol;
        R.first_opt = w->opt_tol;
        R.first_markowitz = *markowitz;
        R.first_objective = lp->solution->objective;
        const int64_t its = lp->solution->itcnt;
        // The rerun counts its own iterations from the call's start; the first
        // run's counts come back if it has to be rerun with scaling.
        R.rerun_cap = start_iterations + static_cast<int64_t>(1.025 * static_cast<double>(its - start_iterations) + 20.0);
        R.cap_at_start = measure >= 1e11;
        R.first_counts[0] = its;
        R.first_counts[1] = lp->solution->phase1_cnt;
        R.first_counts[2] = lp->solution->extra_count;
        params.set_int(ZRV_PARAM_ADVIND, 1);
        R.advind = 1;
        params.set_int(ZRV_PARAM_PERIND, 0);
        R.retry_attempts = R.freeing_attempts = 0;
        lp_invalidate_for_change(env, lp, 39);
        R.restart_state = 1;
        R.cleanup = SplxCleanup{};
        continue;
      }
    }
    // Rerun with scaling when the unscaled one stopped short.
    if (R.restart_state == 1 && ((result == 0 && is_stop_status(lp->solstat)) || result == ZRVERR_SINGULAR)) {
      *restart_allowed = 0;
      *markowitz = R.first_markowitz;
      R.retry_attempts = R.freeing_attempts = 0;
      start_iterations = R.first_counts[0];
      start_phase1 = R.first_counts[1];
      start_degenerate = R.first_counts[2];
      lp_invalidate_for_change(env, lp, 39);
      R.restart_state = 2;
      R.cleanup = SplxCleanup{};
      result = 0;
      continue;
    }
    break;
  }
  // A start that failed after taking the fixed columns out never reached
  // the end of its run: they go back here, so the problem keeps its own
  // right-hand sides whatever the way out.
  lp_simplex_put_back_columns(lp);

  // The result as the next run's start.
  if (basis_built && !R.xover_flag && ((result == 0 && lp_has_basic_solution(lp)) || result == ZRVERR_NO_MEMORY)) {
    const bool out_of_memory = result == ZRVERR_NO_MEMORY;
    if (out_of_memory) {
      dual_free_work(lp);
      lp_simplex_state_free(lp);
      lp_invalidate_for_change(env, lp, 58);
    }
    const int r = splx_store_start(env, lp, valid_norms(lp));
    if (r != 0 && result == 0) {
      result = r;
      clear_status(lp, 0);
    } else if (r == 0 && out_of_memory && kParamSaveInterval.get(env) != 0) {
      splx_write_basis_save_file(env, lp, 'X');
    }
  }
  if (env) msg_flush_channel(env->chan_results);
  if (R.xover_flag) {
    const int st = splx_start_to_solution(lp, R.ticks);
    if (st) {
      lp->solstat = 0;
      if (result < 1000) result = st;
    }
    if (lp->solution) lp->solution->primal_feasible = lp->solution->dual_feasible = 0;
  }
  if (lp_has_basic_solution(lp) && lp->solution->superbasic_dual.count > 0 && R.display && env)
    msg_printf(env->chan_results, "Dual superbasis exists (%lld).\n",
               static_cast<long long>(lp->solution->superbasic_dual.count));
  progress_tighten_tolerance_caps(R.cap_slot, env, lp);
  if (result == ZRVERR_CONTRADICTORY_BOUNDS) {
    lp->solstat = ZRV_STAT_INFEASIBLE;
    if (lp->solution) {
      lp_solution_clear_present(lp);
      lp->solution->primal_feasible = lp->solution->dual_feasible = 0;
    }
    result = 0;
  }

restore:
  if (env) rand_set_state(env, static_cast<uint64_t>(rand_state));
  tick_add(R.ticks, 1);
  return result;
}
