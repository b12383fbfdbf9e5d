// Primal simplex main loop (see simplex/primal/primal_simplex.h).
#include <cmath>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "simplex/simplex_state.h"
#include "simplex/update/batch_pivots.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/safeguards/accuracy_cleanup.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/dual/dual_work.h"
#include "simplex/dual/dual_simplex.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_iteration.h"
#include "simplex/pricing/primal_pricing.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/primal/primal_control.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/pricing_objects.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/safeguards/progress_monitor.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/savestart.h"
#include "simplex/basis/superbasic_cleanup.h"
#include "simplex/service_hooks.h"
#include "simplex/dual/dual_iteration_loop.h"
#include "simplex/xover.h"
#include "simplex/common/column_space.h"

namespace {

// These four results end a run without being errors: end_handling() and
// primal_cleanup_iterations() move them into the problem's status and set the result back to 0.
bool is_stop_status(int r) {
  return r == ZRV_STAT_ITERATION_LIMIT || r == ZRV_STAT_TIME_LIMIT || r == ZRV_STAT_ABORTED ||
         r == ZRV_STAT_DETTIME_LIMIT;
}

// Results of the termination check that are errors rather than stops.
bool is_error_code(int r) { return r >= 1000; }

// A missing factor counts as not factored, so callers can test this before a dense solve without
// checking the pointer themselves.
bool factored(const Problem *lp) { return lp->factor && lu_factor_is_factored(lp->factor); }

// Sets the status and both feasibility flags together so that they cannot disagree. Callers that
// send the run back to the iterations pass status 0, often with -1 for flags that must be
// determined again.
void set_status(Problem *lp, int32_t status, int32_t primal, int32_t dual) {
  lp->solstat = status;
  lp->solution->primal_feasible = primal;
  lp->solution->dual_feasible = dual;
}

// Basic values from the current factor: b - N x_N, then a dense solve.
void basic_values(Problem *lp, TickCounter *ticks) {
  // row_vals serves as scratch space for the right-hand side here, so whatever it held before is
  // lost.
  primal_compute_x(lp, lp->simplex->row_vals, ticks);
  ftran_dense(splx_factor_of(lp), lp->solution->basic_x, lp->simplex->row_vals, ticks);
}

// Duals by a dense backward solve of the basic costs.
void dense_duals(Problem *lp, TickCounter *ticks) {
  // Without a factor the stored duals stay as they were; callers that need current ones refactor
  // first.
  if (factored(lp)) btran_dense(splx_factor_of(lp), lp->solution->pi, lp->solution->basic_cost, ticks);
}

// The iteration log: display 2 every iteration, display 1 after a
// refactorization or a phase change (what was logged last is kept).
void log_iteration(Environment *env, Problem *lp, int32_t simdisplay, int64_t *refactors, int32_t *phase) {
  // The main loop starts both remembered values at -1, so display 1 logs its first iteration;
  // primal_cleanup_iterations() starts them at the current values and so logs only later changes.
  const int64_t count = lp->simplex->refactor_count;
  const int32_t now = lp->primal_work->phase;
  if (simdisplay == 2) {
    primal_log_iteration_detail(env, lp);
  } else if (simdisplay == 1 && (count != *refactors || now != *phase)) {
    primal_log_iteration(env, lp);
    *refactors = count;
    *phase = now;
  }
}

// The end of the iterations at a limit or on request. Unless the final
// checks run strictly, a factor that is due is rebuilt and the duals and
// reduced costs recomputed; then the duals by a dense solve. The result: an
// error of the termination check or the refactorization, else 13 on request,
// the check's status (13 without one) below the iteration limit, else 10.
int stop_status(Environment *env, Problem *lp, int term, bool requested) {
  // An error leaves before any refactorization or solve, so it is passed on unchanged.
  if (is_error_code(term)) return term;
  SolutionRecord *s = lp->solution;
  TickCounter *ticks = lp_ticks(env);
  if (!(kParamFinalCheck.get(env) && lp_simplex_tols_within_params(env, lp))) {
    if (!factored(lp)) {
      const int r = primal_refactor(env, lp);
      if (r) return r;
    }
    splx_recompute_duals(lp, s->dj, s->pi, ticks);
  }
  dense_duals(lp, ticks);
  if (requested) return ZRV_STAT_ABORTED;
  // Reaching the iteration limit outranks another limit: at 500 iterations of 500 with the time
  // limit also hit, the result is 10. An abort flag below the limit arrives here with term 0 and
  // gives 13.
  if (s->itcnt < lp->simplex->iteration_limit) return term ? term : ZRV_STAT_ABORTED;
  return ZRV_STAT_ITERATION_LIMIT;
}

// Creates the pricing object of kind k; 1257 for a kind outside -1..4.
int create_pricing(Environment *env, Problem *lp, int32_t kind) {
  // Kinds -1 and 0 share one object, as do 2 and 3; code that must tell them apart looks at
  // pricing_kind in the work record.
  switch (kind) {
    case -1:
    case 0: return price_partial_create(env, lp);
    case 1: return price_devex_create(env, lp);
    case 2:
    case 3: return price_steep_create(env, lp);
    case 4: return price_full_create(env, lp);
    default: return ZRVERR_BAD_PRICING;
  }
}

// Copies the working bounds of the structural columns and the right-hand
// sides into the work record.
void copy_bounds(Problem *lp) {
  const LpData *d = lp->data;
  PrimalSimplexWork *w = lp->primal_work;
  // In start() this runs after the fixed columns are taken out, so the work record gets the
  // right-hand sides as that step left them.
  for (int32_t j = 0; j < d->ncols_total; ++j) w->work_lower[j] = d->lb[j], w->work_upper[j] = d->ub[j];
  for (int32_t i = 0; i < d->nrows; ++i) w->work_rhs[i] = d->rhs[i];
}

// Everything one call of the main loop keeps across its restarts.
struct PrimalRun {
  Environment *env;
  Problem *lp;
  TickCounter *ticks;
  Stopwatch *sw;
  int32_t pricing;
  double *markowitz;
  int aborted;
  int *restart_allowed;
  int extended;

  // Counters the run continues from.
  int64_t it0, p1_0, degen0;
  // In the order primal push, primal exchange, dual push, dual exchange; start() and
  // keep_counters() must agree on it.
  int64_t cross[4] = {0, 0, 0, 0};
  int64_t start_itcnt = 0;  // the iteration count when this call began iterating

  // Parameters read at the set-up, and the run scope the call sets its own
  // values in (the user's values never change).
  ParamRunScope *params = nullptr;
  int64_t itlim = 0;
  int32_t scaind = 0, perind = 0, advind = 0, h1017 = 0, h1120 = 0, h1137 = 0, h1054 = 2;
  double eprhs = 1e-6;
  int64_t rand_state = 0;
  int64_t cap_slot = -1;

  // Restarts.
  int restart_state = 0;
  // What the first run used, kept when an unscaled rerun begins. restart_state is 0 for the first
  // run, 1 for the unscaled rerun, and 2 for the scaled run that follows a rerun stopped early,
  // which takes these values back.
  struct FirstRun {
    double feas_tol, opt_tol, capped, capped_in_force, markowitz;
    int32_t pricing;
    int32_t retry_attempts, reinclude_attempts;
  } first{};
  // Total iteration count at which an ill-conditioned unscaled rerun stops, counted from the start
  // of the first run and not of the rerun.
  int64_t rerun_cap = 0;
  // The size of the first run's objective plus one. Multiplied by the basis condition estimate and
  // compared with 1e11, it decides whether the rerun is capped.
  double condition_factor = 1e75;
  int64_t rerun_itlim = 0;

  // Number of times the dual finish was considered and declined; -1 once it has been chosen, after
  // which it is not considered again.
  int32_t dual_finish_counter = 0;
  int32_t retry_attempts = 0;
  int32_t reinclude_attempts = 0;
  int64_t logged_refactors = -1;
  int32_t logged_phase = -1;
  bool callback_stop = false;
  bool iterated = false;
  // The objective limit before iterate() lowers it for a perturbed problem. objlim_held is true
  // while this copy is the valid one, and end_handling() puts it back before any other step reads
  // the limit.
  double objlim_saved = 0.0;
  bool objlim_held = false;
  int32_t loop_passes = 0;
  // Grows tenfold after each clean-up that leaves superbasics behind, up to the optimality
  // tolerance.
  double clean_tol = 1e-10;
  int32_t clean_passes = 0;
  int32_t xover_flag = 0;
  // Tells finish() that start() got as far as the working bounds, so a start may still be stored
  // after memory ran out.
  bool bounds_copied = false;
  // Accuracy clean-up of the optimal end, and the work tolerances it replaced.
  SplxCleanup cleanup = {};
  // In the order feas_tol, opt_tol, feas_tol_capped, feas_tol_in_force; cleanup_give_up() reads
  // them back by the same positions.
  double cleanup_saved[4] = {0.0, 0.0, 0.0, 0.0};

  // ---------------------------------------------------------------------
  // Set-up, once per call. Returns 0 to go on, else 1 with *result set for
  // an early return.
  int setup(int *result) {
    // These are read before the run scope sets anything, so the members keep the user's values
    // even after the call has set its own for the same parameters.
    itlim = kParamItlim.get(env);
    scaind = kParamScaind.get(env);
    perind = kParamPerind.get(env);
    advind = kParamAdvind.get(env);
    eprhs = kParamEprhs.get(env);
    h1017 = kParamFinalCheck.get(env);
    h1120 = kParamHeaderSort.get(env);
    h1137 = kParamPollTermination.get(env);
    h1054 = kParamPivotStrategy.get(env);

    // Symmetry aggregation before a run from no start, on a problem without
    // a status: one solved before and changed since (0) or one never solved
    // (-1), such as the reduced problem presolve has just made.
    bool feasibility_start = true;
    if (lp->solstat <= 0 && (!lp_has_start(lp) || advind == 0)) {
      const bool never_solved = lp->solstat < 0;
      int64_t its = 0;
      // Without a hook the result is 0 and no iterations are added, and the set-up goes on as if
      // the aggregation had found nothing to do.
      int r = splx_symmetry_aggregate_hook ? splx_symmetry_aggregate_hook(env, lp, SPLX_METHOD_PRIMAL, sw, &its) : 0;
      if (r) {
        *result = r;
        return 1;
      }
      // The aggregation's iterations count as phase 1 iterations too, so both starting counters
      // move by the same amount.
      it0 += its;
      p1_0 += its;
      if (lp->solstat > 0) {
        *result = 0;
        // The hook has already decided the problem, so the main loop returns its status without
        // building any simplex records.
        return 1;
      }
      // The aggregated problem's start is used; no feasibility start. A
      // problem never solved that the aggregation left without a start
      // keeps its feasibility start.
      if (!never_solved || lp_has_start(lp)) {
        // Later reads of this parameter in the run see 1, which makes start() build its basis from
        // the start now stored; the advind member still holds the user's value.
        params->set_int(ZRV_PARAM_ADVIND, 1);
        feasibility_start = false;
      }
    }
    if (h1120 == 0) params->set_int(kParamHeaderSort.number, -1);
    // The state must be saved before the reset, since restore() hands this value back at the end
    // of the call.
    rand_get_state(env, &rand_state);
    rand_reset(env);
    progress_sync_tolerance_caps(&cap_slot, env, lp);
    if (lp->solution && lp->solution->superbasic_dual.count > 0 && kParamAdvind.get(env) &&
        kParamSimdisplay.get(env))
      msg_printf(env->chan_results, "%lld dual superbasics exist.\n",
                 static_cast<long long>(lp->solution->superbasic_dual.count));

    // Feasibility start.
    const int32_t h1097 = kParamFeasibleStart.get(env);
    const int32_t adv = kParamAdvind.get(env);
    // A setting of 2 asks for the feasibility start outright. Any other non-negative setting needs
    // presolve on, reduction 3, and either advind 0 or neither a basis nor a primal start: with
    // setting 0, presolve on, reduction 3, advind 1 and a basis present, it is skipped.
    if (feasibility_start &&
        (h1097 == 2 || (h1097 >= 0 && kParamPreind.get(env) != 0 &&
                        kParamReduce.get(env) == 3 &&
                        (adv == 0 || !(lp_has_basis(lp) || lp_has_primal_start(lp)))))) {
      int32_t choice = kParamPpriind.get(env);
      int64_t its = 0;
      int32_t built = 0;
      int r = splx_feasibility_start_hook
                  ? splx_feasibility_start_hook(env, lp, &choice, aborted, &its, markowitz, &built)
                  : 0;
      if (r) {
        *result = r;
        return 1;
      }
      // When a start was built, the hook may also have changed the pricing through choice, and the
      // run continues with that kind.
      if (built) {
        pricing = choice;
        params->set_int(ZRV_PARAM_ADVIND, 1);
        it0 += its;
        p1_0 += its;
      }
    }
    lp_invalidate_for_change(env, lp, 37);
    pivot_batch_reset_phase(lp);
    // Only a user value of 0 is replaced: by 1 during set-up and start, then by -1 once iterate()
    // begins.
    if (h1137 == 0) params->set_int(kParamPollTermination.number, 1);
    return 0;
  }

  // Restores what the set-up changed.
  void restore() {
    params->end();
    rand_set_state(env, static_cast<uint64_t>(rand_state));
  }

  // ---------------------------------------------------------------------
  // Start, on every restart: records, settings, bounds, starting basis,
  // pricing object and perturbation.
  int start() {
    params->set_int(kParamFinalCheck.number, h1017);
    // The unscaled rerun passes -1 in place of the user's scaling; restart state 2 goes back to
    // the user's setting.
    lp_set_scaling(env, lp, restart_state == 1 ? -1 : scaind);
    const LpData *d = lp->data;
    int r = lp_simplex_state_init(lp, d->nrows, *markowitz);
    if (r) return r;
    SplxFactorView fv;
    r = splx_factor_view(lp, &fv);
    if (r) return r;
    r = extended ? lu_switch_to_extended(&fv.lu) : lu_alloc(&fv.lu);
    // The view is stored back before the allocation result is tested, so the problem's factor
    // record matches what the call did even when it failed.
    splx_factor_view_store(lp, &fv);
    if (r) return r;
    if ((r = lp_solution_init(lp, SPLX_METHOD_PRIMAL, ticks)) != 0) return r;
    if ((r = primal_init_work(env, lp)) != 0) return r;

    SimplexState *st = lp->simplex;
    PrimalSimplexWork *w = lp->primal_work;
    SolutionRecord *s = lp->solution;
    primal_set_limits(env, lp, pricing);
    // The records were initialized just above, so the counts of earlier runs are put back here and
    // a restart continues them instead of beginning at zero.
    s->itcnt = it0;
    s->phase1_cnt = p1_0;
    s->extra_count = degen0;
    s->cross_ppush = cross[0];
    s->cross_pexch = cross[1];
    s->cross_dpush = cross[2];
    s->cross_dexch = cross[3];
    // Both kinds of restart inherit the first run's capped feasibility tolerances; only state 2
    // below also takes back its plain feasibility and optimality tolerances.
    if (restart_state != 0) {
      w->feas_tol_capped = first.capped;
      w->feas_tol_in_force = first.capped_in_force;
    }
    // Must follow primal_set_limits(), whose limit it replaces.
    if (restart_state == 1) st->iteration_limit = rerun_itlim;
    if (restart_state == 2) {
      w->feas_tol = first.feas_tol;
      w->opt_tol = first.opt_tol;
    }

    r = splx_check_bounds(env, lp, st->col_ints);
    if (r) {
      lp_clear_simplex_state_flag(lp);
      lp_clear_simplex_second_flag(lp);
      return r;
    }
    LpData *dm = lp->data;
    // This changes the problem's own right-hand sides. end_handling() undoes it on a normal end,
    // and primal_simplex_main() puts the columns back when a start fails midway.
    if ((r = splx_remove_fixed_columns(lp, dm->lb, dm->ub, dm->rhs, ticks, dm->objoffset)) != 0) return r;
    copy_bounds(lp);
    bounds_copied = true;
    const int32_t adv = kParamAdvind.get(env);
    if ((r = splx_build_start_basis(env, lp, s->status_all, s->head, adv)) != 0) return r;
    // With both a primal and a dual start but no basis, the crossover turns the start into a basis
    // before the iterations begin. It is skipped when the start is to be ignored.
    if (adv && lp_has_primal_start(lp) && lp_has_dual_start(lp) && !lp_has_basis(lp) &&
        !lp_has_basic_solution(lp)) {
      // An abort already requested skips the crossover: the factor is invalidated and the status
      // set, and since that status is nonzero the caller goes to the end handling without
      // iterating.
      if (aborted) {
        SplxFactorView iv;
        if (splx_factor_view(lp, &iv) == 0) {
          lu_invalidate(&iv.lu);
          splx_factor_view_store(lp, &iv);
        }
        set_status(lp, ZRV_STAT_ABORTED, 0, 0);
        return 0;
      }
      if (kParamPollTermination.get(env) == 0)
        params->set_int(kParamPollTermination.number, -1);
      r = xover_primal_run(env, lp, &xover_flag);
      lp_solution_clear_present(lp);
      if (r) return r;
    }

    if (pricing < -1 || pricing > 4) return ZRVERR_BAD_PRICING;
    if ((r = create_pricing(env, lp, pricing)) != 0) return r;
    if ((r = ratio_record_reset_primal(env, w->ratio, lp)) != 0) return r;
    // A failed restart only skips the perturbation here; iterate() calls primal_restart() again
    // and reports the error. The unscaled rerun and the run after it have perind at 0 and start
    // unperturbed.
    if (perind && primal_restart(env, lp) == 0) perturb_primal_start(w, env, lp);
    return 0;
  }

  // ---------------------------------------------------------------------
  // The iteration loop. Returns the result code.
  int iterate() {
    SolutionRecord *s = lp->solution;
    SimplexState *st = lp->simplex;
    PrimalSimplexWork *w = lp->primal_work;
    int r = primal_restart(env, lp);
    if (r) return r;
    if (h1137 == 0) params->set_int(kParamPollTermination.number, -1);
    // The rerun's limit is set again here because the basis it now works from may be worse
    // conditioned than the first run's. With an estimate of 1e9 and an objective of 999 the
    // product is 1e12, above 1e11, so the cap applies.
    if (restart_state == 1) {
      SplxFactorView fv;
      double kappa = 0.0;
      if (splx_factor_view(lp, &fv) == 0 && solve_condition_estimate(&fv.lu, &kappa, ticks) == 0 &&
          kappa * condition_factor > 1e11)
        st->iteration_limit = rerun_cap;
    }
    // True only until the first iteration after a start. When the loop is entered again after a
    // clean-up, the weights built up so far are kept.
    if (s->itcnt == start_itcnt) {
      price_reset_primal_weights(lp, ticks);
      price_steep_init_norms(env, lp, &aborted, kParamAdvind.get(env));
    }
    progress_snapshot(&w->progress, lp);

    // The limit in effect; perturbed runs stop a little below it.
    if (!objlim_held) {
      // Saved once per entry, because the loop below may overwrite the limit in the simplex state
      // with the lowered one.
      objlim_saved = st->objective_limit;
      objlim_held = true;
    }
    const double limit = objlim_saved;
    // From the second pass on, a limit of 100 with eprhs 1e-6 becomes 100 - 101e-6 = 99.999899.
    // The first pass and an infinite limit use the value unchanged.
    const double lowered =
        limit < SPLX_INF && loop_passes > 0 ? limit - (std::fabs(limit) + 1.0) * eprhs : limit;
    ++loop_passes;
    const int32_t simdisplay = kParamSimdisplay.get(env);
    const int64_t save_every = kParamSaveInterval.get(env);
    const double sense = lp->data->objsense;

    for (;;) {
      // Checked at the top of every pass, also after a refused entering variable, so a series of
      // refusals cannot run past a limit.
      const int term = limit_check_termination(env);
      if (s->itcnt >= st->iteration_limit || aborted || callback_stop || term) {
        return stop_status(env, lp, term, callback_stop);
      }
      // Batch pivots run once for each rise in phase. The mark is set before the call, so a call
      // that makes no progress is not repeated on the next pass.
      if (factored(lp) && h1054 > 1 && st->batch_phase < w->phase) {
        st->batch_phase = w->phase;
        if ((r = primal_batch_pivots(env, lp)) != 0) return r;
        price_steep_init_norms(env, lp, nullptr, 0);
        // Refactorizations done inside the batch are noted as already logged, so display 1 does
        // not print a line for them.
        if (st->refactor_count != logged_refactors) {
          logged_refactors = st->refactor_count;
          logged_phase = w->phase;
        }
      }

      int32_t q = -1;
      r = primal_price_step(env, lp, &q);
      if (r == 0 && lp->solstat == 0) {
        if (q < 0) {
          // No candidate and no decision: nothing can move any more.
          set_status(lp, ZRV_STAT_NON_OPTIMAL, 0, 0);
        } else {
          r = primal_iterate(env, lp, q);
        }
      }
      // Refusal is not an error: another entering variable is chosen. The steps below are skipped,
      // so such a pass does not log, call the callback or check progress.
      if (r == SPLX_REFUSED) continue;
      if (r) return r;
      iterated = true;

      // The lowered limit keeps the small change made by perturbation or shifts from ending the
      // run at a limit the real problem has not passed.
      if (w->perturb.active || w->perturb.shifts > 0) st->objective_limit = lowered;
      if (lp->solstat) return 0;
      // Only phase 2 has a feasible point whose objective counts. The objective is turned to
      // minimization by its sense, and falling below the limit ends the run.
      if (w->phase == 2 && st->objective_limit > s->objective * sense) {
        if (h1017 > 0 && lp_simplex_tols_within_params(env, lp)) {
          set_status(lp, ZRV_STAT_OBJECTIVE_LIMIT, 1, 0);
          return 0;
        }
        // The objective carried through the iterations may have drifted, so it is computed again
        // and the limit tested a second time before the run is ended.
        if (!factored(lp) && (r = primal_refactor(env, lp)) != 0) return r;
        s->objective = splx_objective_or_infeasibility(lp, 1, 2, ticks);
        if (st->objective_limit > s->objective * sense) {
          dense_duals(lp, ticks);
          set_status(lp, ZRV_STAT_OBJECTIVE_LIMIT, 1, 0);
          return 0;
        }
      }

      if (w->pricing_kind == 0 && factored(lp)) primal_pricing_switch(env, lp);
      // With an interval of 1000 the file is written at iterations 1000, 2000 and so on; iteration
      // 0 is left out.
      if (save_every > 0 && s->itcnt > 0 && s->itcnt % save_every == 0) splx_write_basis_save_file(env, lp, 'x');
      if (simdisplay && sw && timer_ticks_since_mark(env, sw, -1))
        timer_log_elapsed(env, env->chan_results, "Elapsed time = ", sw, static_cast<long long>(s->itcnt),
                          "iterations");
      if ((r = progress_check(&w->progress, env, lp)) != 0) return r;

      log_iteration(env, lp, simdisplay, &logged_refactors, &logged_phase);
      // The request takes effect at the top of the next pass, where stop_status() turns it into
      // 13. The flag is not reset, so a later restart stops as well.
      if (splx_call_lp_callback(env, lp, CB_WHERE_PRIMAL)) callback_stop = true;
    }
  }

  // ---------------------------------------------------------------------
  // End handling.
  enum Next { kLoop, kStart, kFinish };

  // Superbasic clean-up of an optimal (or unbounded) end. kLoop after a
  // clean-up, kFinish to go on with the end handling.
  Next clean_superbasics(int *result) {
    SolutionRecord *s = lp->solution;
    const bool primal = lp->solstat == ZRV_STAT_OPTIMAL && s->superbasic_primal.count > 0;
    const bool dual = (lp->solstat == ZRV_STAT_OPTIMAL || lp->solstat == ZRV_STAT_UNBOUNDED) &&
                      s->superbasic_dual.count > 0;
    // A list that stays after the tolerance reached its cap is left alone.
    if ((!primal && !dual) || clean_passes > 12) return kFinish;
    // The test above lets through counts 0 to 12, so at most 13 clean-ups run in one call,
    // restarts included.
    ++clean_passes;
    int r = 0;
    if (primal) r = sbclean_primal(env, lp, sw, -clean_tol);
    // A stop status from the primal part still lets the dual part run; only an error skips it.
    // Stop statuses are not returned, since the iteration loop checks the limits itself.
    if (!is_error_code(r) && dual) r = sbclean_dual(env, lp, sw, -clean_tol);
    if (is_error_code(r)) {
      *result = r;
      return kFinish;
    }
    // From 1e-10 with an optimality tolerance of 1e-6, four unfinished passes give 1e-9, 1e-8,
    // 1e-7 and 1e-6, where it stays.
    if (s->superbasic_primal.count > 0 || s->superbasic_dual.count > 0)
      clean_tol = std::fmin(clean_tol * 10.0, lp->primal_work->opt_tol);
    return kLoop;
  }

  // The dual finish of a run that ended optimal on a perturbed problem:
  // whether the dual simplex should finish. 1 yes, 0 no.
  int dual_finish_wanted() {
    const LpData *d = lp->data;
    SolutionRecord *s = lp->solution;
    PrimalSimplexWork *w = lp->primal_work;
    if (!factored(lp)) {
      // A basis repaired during factoring is still usable; any other failure means no dual finish.
      const int r = primal_factor_basis(lp);
      if (r && r != SPLX_REPAIRED) return 0;
    }
    basic_values(lp, ticks);
    const double t = w->feas_tol;
    int64_t infeasible = 0, degenerate = 0;
    for (int32_t i = 0; i < d->nrows; ++i) {
      const double x = s->basic_x[i], lo = s->basic_lower[i], up = s->basic_upper[i];
      // Outside a bound by more than the tolerance is infeasible; on a bound within the tolerance
      // is degenerate. One infeasible value is enough to decline, because the basis has to be
      // primal feasible here.
      if (x > up + t || x < lo - t) ++infeasible;
      else if (x >= up - t || x <= lo + t) ++degenerate;
    }
    if (infeasible) return 0;
    primal_compute_reduced_costs(lp, s->dj, 1, ticks);
    const int32_t *marks = lp->simplex->col_ints;
    int64_t nonbasic = 0, zero = 0;
    for (int32_t j = 0; j < d->ncols_slack; ++j) {
      if (s->status_all[j] == SPLX_BASIC) continue;
      if (j < d->ncols_total && marks && marks[j] == SPLX_MARK_FIXED) continue;
      ++nonbasic;
      if (std::fabs(s->dj[j]) < w->opt_tol) ++zero;
    }
    // Many degenerate rows speak for the dual, many zero reduced costs against it. With 100 rows,
    // 30 degenerate, 200 nonbasic and 50 zero, the first call compares 5000 with 4000 and
    // declines; the second halves the left side to 2500 and accepts. Ten or fewer degenerate rows
    // never pass.
    const bool chosen = static_cast<double>(d->nrows) / (dual_finish_counter + 1.0) * static_cast<double>(zero) <
                        static_cast<double>(degenerate - 10) * static_cast<double>(nonbasic);
    dual_finish_counter = chosen ? -1 : dual_finish_counter + 1;
    return chosen ? 1 : 0;
  }

  // Runs the dual simplex on the unperturbed problem from the primal basis
  // with feasibility tolerance feas, then hands back to the primal iterations.
  void dual_finish(double feas) {
    SolutionRecord *s = lp->solution;
    PrimalSimplexWork *w = lp->primal_work;
    SimplexState *st = lp->simplex;
    // The feasibility tolerance is set outright, while the capped ones can only get tighter.
    w->feas_tol = feas;
    w->feas_tol_capped = std::fmin(w->feas_tol_capped, feas);
    w->feas_tol_in_force = std::fmin(w->feas_tol_in_force, w->feas_tol_capped);
    // The primal pricing objects are taken out of the work record while the dual runs and put back
    // after its work is freed, so the dual code does not reach them through it. The steepest-edge
    // object is detached only for kind 3.
    PrimalPartialPricing *partial = w->partial;
    PrimalFullPricing *full = w->full;
    PrimalDevexPricing *devex = w->devex;
    PrimalSteepPricing *steep = w->steep;
    int32_t *candidates = w->candidates;
    const int32_t candidate_size = w->candidate_size;
    const double objlim = st->objective_limit;
    w->partial = nullptr;
    w->full = nullptr;
    w->devex = nullptr;
    if (w->pricing_kind == 3) w->steep = nullptr;
    s->method = SPLX_METHOD_DUAL;
    // When the dual set-up fails the iterations are skipped, but everything below still runs, so
    // the primal gets a consistent record either way.
    if (dual_setup_for_primal(env, lp, 5) == 0 && lp->dual_work) {
      DualSimplexWork *dw = lp->dual_work;
      dw->phase1_stop = 1;
      dw->feas_tol = w->feas_tol;
      dw->opt_tol = dw->opt_tol_capped[0] = dw->opt_tol_capped[1] = w->opt_tol;
      dw->refresh_request = SPLX_REFRESH;
      dual_norms_init(env, lp, nullptr, 0);
      // Order matters: the basic values come first, then the dual phase 2 start, then the duals
      // and reduced costs, and the objective last because it is evaluated from them.
      basic_values(lp, ticks);
      dual_start_phase2(lp, ticks);
      price_signed_reduced_costs(lp, ticks);
      if (!s->duals_current) splx_compute_duals(lp, w->work_lower, w->work_upper, ticks);
      splx_refresh_duals(lp, s->dj, s->pi, ticks);
      s->objective = dual_objective_or_infeasibility(lp, 1, 1, ticks);
      st->entering_col = st->leaving_pos = st->leaving_col = -1;
      // The result is not looked at: whatever basis the dual reached, the primal iterations carry
      // on from it and decide the status.
      dual_cleanup_iterations(env, lp, start_itcnt, sw, &aborted);
    }
    dual_free_work(lp);
    w->partial = partial;
    w->full = full;
    w->devex = devex;
    w->steep = steep;
    w->candidates = candidates;
    w->candidate_size = candidate_size;
    st->objective_limit = objlim;
    s->method = SPLX_METHOD_PRIMAL;
    // Any status the dual set is dropped, since a nonzero status would make the primal loop return
    // at once.
    lp->solstat = 0;
    primal_compute_x(lp, st->row_vals, ticks);
    // The basis may have changed during the dual iterations, so weights built for the old one no
    // longer apply.
    price_reset_primal_weights(lp, ticks);
    if (steep && w->pricing_kind == 3) price_steep_init_norms(env, lp, nullptr, 0);
  }

  // Accuracy clean-up of an optimal end (simplex/safeguards/accuracy_cleanup.h): with fresh
  // values, dual violations go back to the primal iterations with the
  // clean-up optimality tolerance; primal ones first go to dual iterations
  // with the clean-up feasibility tolerance. true when the run goes back to
  // the loop.
  bool accuracy_cleanup(int r) {
    SolutionRecord *s = lp->solution;
    PrimalSimplexWork *w = lp->primal_work;
    // Runs only on a clean optimal end with the final check off: no crossover, no superbasics left
    // and passes still available. Anything else closes the clean-up.
    const bool eligible = r == 0 && lp->solstat == ZRV_STAT_OPTIMAL && h1017 == 0 && !xover_flag &&
                          cleanup.state != 2 && cleanup.passes < SPLX_CLEANUP_PASSES &&
                          s->superbasic_dual.count == 0 && s->superbasic_primal.count == 0;
    if (!eligible) {
      splx_cleanup_end(lp, &cleanup);
      return false;
    }
    // A factor that carries updates is rebuilt too, so that the violations measured below are not
    // errors of the factor itself.
    if (!factored(lp) || lu_update_count(splx_factor_of(lp)) > 0) {
      const int f = primal_factor_basis(lp);
      if (f != 0 && f != SPLX_REPAIRED) {
        splx_cleanup_end(lp, &cleanup);
        return false;
      }
    }
    basic_values(lp, ticks);
    splx_refine_basic_values(lp, ticks);
    primal_compute_reduced_costs(lp, s->dj, 1, ticks);
    const int needs = splx_cleanup_needs(env, lp, &cleanup);
    if (needs == 0) {
      splx_cleanup_end(lp, &cleanup);
      return false;
    }
    // Saved on the first pass only; a later pass would save the tightened tolerances, and giving
    // up could not bring back the originals.
    if (cleanup.state == 0) {
      cleanup_saved[0] = w->feas_tol;
      cleanup_saved[1] = w->opt_tol;
      cleanup_saved[2] = w->feas_tol_capped;
      cleanup_saved[3] = w->feas_tol_in_force;
    }
    splx_cleanup_begin(lp, &cleanup);
    // Tolerances are only ever tightened here, never loosened, whatever the clean-up asks for.
    w->opt_tol = std::fmin(w->opt_tol, cleanup.dual_tol);
    w->feas_tol_capped = std::fmin(w->feas_tol_capped, cleanup.primal_tol);
    w->feas_tol_in_force = std::fmin(w->feas_tol_in_force, cleanup.primal_tol);
    set_status(lp, 0, -1, -1);
    if (needs & SPLX_CLEANUP_PRIMAL) {
      dual_finish(std::fmin(w->feas_tol, cleanup.primal_tol));
      // Devex and steepest-edge pricing work with the row copy, so it is rebuilt when none is left
      // after the dual iterations.
      if (!lp->row_copy && (w->devex || w->steep)) price_build_row_copy(lp, ticks);
      s->primal_feasible = s->dual_feasible = -1;
    }
    w->refresh_marker = SPLX_REFRESH;
    w->hold_flag = 0;
    return true;
  }

  // The clean-up spent its budget: the work tolerances it replaced come back
  // and the run ends as it would have without it.
  void cleanup_give_up() {
    // The status is cleared along with restoring the tolerances, so the primal loop judges
    // optimality again under the original values.
    PrimalSimplexWork *w = lp->primal_work;
    splx_cleanup_end(lp, &cleanup);
    w->feas_tol = cleanup_saved[0];
    w->opt_tol = cleanup_saved[1];
    w->feas_tol_capped = cleanup_saved[2];
    w->feas_tol_in_force = cleanup_saved[3];
    set_status(lp, 0, -1, -1);
    w->refresh_marker = SPLX_REFRESH;
    w->hold_flag = 0;
  }

  // Steps after the iterations stopped. *result is the loop's result.
  Next end_handling(int *result) {
    int &r = *result;
    SolutionRecord *s = lp->solution;
    SimplexState *st = lp->simplex;
    PrimalSimplexWork *w = lp->primal_work;
    // A start that failed before its records existed has nothing to clean up, restore or measure.
    if (!s || !st || !w) return kFinish;
    // A run stopped in phase 2 has a primal feasible point, one stopped in phase 1 does not. With
    // the result back at 0, the steps below treat the stop as an ordinary end.
    if (is_stop_status(r)) {
      set_status(lp, r, w->phase == 1 ? 0 : 1, 0);
      r = 0;
    }
    if (objlim_held) {
      st->objective_limit = objlim_saved;
      objlim_held = false;
    }
    if (r == 0 && splx_cleanup_budget_spent(lp, &cleanup)) {
      cleanup_give_up();
      return kLoop;
    }
    if (r == 0 && clean_superbasics(&r) == kLoop) return kLoop;
    progress_note_start_iteration(&cap_slot, s->itcnt);

    // A status reached on the perturbed problem says nothing certain about the real one, so it is
    // cleared and the loop entered again. A run at its iteration limit also goes round: the loop
    // stops at once with the same result, now without perturbation. An abort or a crossover run
    // goes straight on.
    if (w->perturb.active || w->perturb.shifts > 0) {
      const int32_t before = lp->solstat;
      progress_end_perturbation(nullptr, env, lp);
      if (r == 0 && lp->solstat != ZRV_STAT_ABORTED && !xover_flag) {
        set_status(lp, 0, 0, 0);
        const int32_t h1096 = kParamPrimalFinish.get(env);
        // Setting -1 turns the dual finish off, 1 takes it at the first optimal end, and other
        // values leave the choice to dual_finish_wanted().
        if (before == ZRV_STAT_OPTIMAL && dual_finish_counter != -1 && h1096 != -1) {
          bool finish = false;
          if (h1096 == 1) {
            dual_finish_counter = -1;
            finish = true;
          } else {
            finish = dual_finish_wanted() != 0;
          }
          if (finish) {
            dual_finish(eprhs);
            // Its answer is not needed because the run goes back to the loop in any case; the call
            // matters for the tolerance it may put back.
            primal_retry_unrelaxed(env, lp, &retry_attempts, r);
            if (!lp->row_copy && (w->devex || w->steep)) price_build_row_copy(lp, ticks);
          }
        }
        s->primal_feasible = s->dual_feasible = -1;
        w->refresh_marker = SPLX_REFRESH;
        w->hold_flag = 0;
        return kLoop;
      }
    }
    // The order of these three returns matters: the user's tolerances come back first, then
    // dropped columns, and only an end that passes both is worth the accuracy clean-up.
    if (primal_retry_unrelaxed(env, lp, &retry_attempts, r) == 1) return kLoop;
    if (r == 0 && primal_reinclude_dropped(env, lp, &reinclude_attempts)) return kLoop;
    if (accuracy_cleanup(r)) return kLoop;
    // A step above may have left the problem without a decision; the loop then goes on with fresh
    // values instead of ending with status 0.
    if (r == 0 && lp->solstat == 0) {
      w->refresh_marker = SPLX_REFRESH;
      w->hold_flag = 0;
      return kLoop;
    }

    // Finish.
    if (factored(lp)) {
      // Without iterations nothing has computed the duals from this factor yet, so it is done
      // here.
      if (!iterated) splx_recompute_duals(lp, s->dj, s->pi, ticks);
      s->present = 1;
    }
    // Lowering 2 to 1 sends an objective-limit end through the branch below that computes the
    // objective again.
    if (lp->solstat == ZRV_STAT_OBJECTIVE_LIMIT && kParamFinalCheck.get(env) == 2)
      params->set_int(kParamFinalCheck.number, 1);
    const int32_t f1017 = kParamFinalCheck.get(env);
    const bool unrelaxed = lp_simplex_tols_within_params(env, lp) != 0;
    if (lp_has_basic_solution_status(lp)) {
      if (f1017 > 1 && unrelaxed) {
        primal_compute_reduced_costs(lp, s->dj, 1, ticks);
      } else {
        primal_compute_reduced_costs(lp, s->dj, 0, ticks);
        s->objective = splx_objective_or_infeasibility(lp, 1, w->phase == 1 ? 1 : 2, ticks);
      }
    }
    *markowitz = st->markowitz;
    if (!(f1017 && unrelaxed)) splx_measure_infeasibilities(env, lp);
    // The fixed columns go back whatever the final check: a run that left
    // them out would leave the problem's right-hand sides shifted and those
    // columns at zero for whoever reads the problem next.
    splx_restore_fixed_columns(lp, f1017, ticks);

    // Unscaled rerun of a scaled problem whose solution violates the user's
    // tolerances once unscaled.
    if (restart_state == 0 && h1017 == 0 && lp->solstat == ZRV_STAT_OPTIMAL_INFEAS && r == 0 && *restart_allowed &&
        lp_is_scaled(lp) && splx_store_start(env, lp, nullptr) == 0) {
      SplxFactorView fv;
      double kappa = 0.0;
      // Without a condition estimate the rerun is not tried, and the first run's result stands.
      if (splx_factor_view(lp, &fv) == 0 && solve_condition_estimate(&fv.lu, &kappa, ticks) == 0) {
        first = {w->feas_tol, w->opt_tol, w->feas_tol_capped, w->feas_tol_in_force, st->markowitz,
                 w->pricing_kind, retry_attempts, reinclude_attempts};
        condition_factor = std::fabs(s->objective) + 1.0;
        // After 1000 iterations this gives 1025 + 20 = 1045. The count carries on through the
        // restart, so the rerun has 45 iterations of its own.
        rerun_cap = static_cast<int64_t>(1.025 * static_cast<double>(s->itcnt) + 20.0);
        rerun_itlim = itlim;
        // The cap is applied only to a badly conditioned basis and only when it is below the
        // user's limit; otherwise the rerun may use the full limit.
        if (kappa * condition_factor >= 1e11 && rerun_cap < itlim) rerun_itlim = rerun_cap;
        // Read while the record still holds the finished run's counts; start() initializes it
        // again and copies them back.
        keep_counters();
        pricing = w->pricing_kind;
        // The start stored in the condition above is to be used, so the rerun begins at the first
        // run's final basis.
        params->set_int(ZRV_PARAM_ADVIND, 1);
        perind = 0;
        retry_attempts = reinclude_attempts = 0;
        lp_invalidate_for_change(env, lp, 37);
        restart_state = 1;
        cleanup = SplxCleanup{};
        return kStart;
      }
    }
    // An unscaled rerun that hits a limit or ends with 1256 is given up for a last run with the
    // user's scaling and the first run's tolerances. State 2 matches neither restart test, so a
    // call makes at most three starts.
    if (restart_state == 1 && (is_stop_status(lp->solstat) || r == 1256)) {
      *restart_allowed = 0;
      *markowitz = first.markowitz;
      retry_attempts = first.retry_attempts;
      reinclude_attempts = first.reinclude_attempts;
      keep_counters();
      lp_invalidate_for_change(env, lp, 37);
      restart_state = 2;
      cleanup = SplxCleanup{};
      r = 0;
      return kStart;
    }
    return kFinish;
  }

  void keep_counters() {
    // The counterpart of the copies in start(); a counter added to one must be added to the other.
    const SolutionRecord *s = lp->solution;
    it0 = s->itcnt;
    p1_0 = s->phase1_cnt;
    degen0 = s->extra_count;
    cross[0] = s->cross_ppush;
    cross[1] = s->cross_pexch;
    cross[2] = s->cross_dpush;
    cross[3] = s->cross_dexch;
  }

  // Store of the start, messages, tolerance caps. Returns the final result.
  int finish(int r) {
    SolutionRecord *s = lp->solution;
    // Two ends store a start: a normal one with a basic solution, and running out of memory once
    // the bounds were copied, where the basis reached is worth keeping.
    if ((r == 0 && lp_has_basic_solution(lp)) || (r == ZRVERR_NO_MEMORY && bounds_copied && s)) {
      if (r == ZRVERR_NO_MEMORY) {
        // The simplex state, work record and factor are given up first to make room for storing
        // the start.
        lp_simplex_state_free(lp);
        primal_free_work(lp);
        lp_factor_free(lp);
      }
      const int stored = splx_store_start(env, lp, nullptr);
      // A failed store becomes the result only when nothing failed earlier, so an out-of-memory
      // error is not replaced by a later one.
      if (stored && r == 0) {
        r = stored;
        set_status(lp, 0, 0, 0);
      }
      if (!stored && r == ZRVERR_NO_MEMORY && kParamSaveInterval.get(env) != 0) {
        s->superbasic_primal.count = 0;
        splx_write_basis_save_file(env, lp, 'X');
      }
    }
    if (lp->primal_work && lp->primal_work->partial) {
      lp_clear_simplex_state_flag(lp);
      lp_clear_simplex_second_flag(lp);
    }
    if (env) msg_flush_channel(env->chan_results);
    // After a crossover the values reported are those of the stored start. If they cannot be put
    // back, the status is cleared and the failure is returned unless an error was already there.
    if (xover_flag) {
      const int st = splx_start_to_solution(lp, ticks);
      if (st) {
        lp->solstat = 0;
        if (!is_error_code(r)) r = st;
      }
      // The record was replaced by the start's values.
      s = lp->solution;
      if (s) s->primal_feasible = s->dual_feasible = 0;
    }
    if (lp_has_basic_solution_status(lp) && s->superbasic_primal.count > 0 &&
        kParamSimdisplay.get(env))
      msg_printf(env->chan_results, "Primal superbasis exists (%lld).\n",
                 static_cast<long long>(s->superbasic_primal.count));
    progress_tighten_tolerance_caps(cap_slot, env, lp);
    // Contradictory bounds are an answer about the problem, not a failure, so the caller sees an
    // infeasible status with result 0.
    if (r == ZRVERR_CONTRADICTORY_BOUNDS) {
      lp->solstat = ZRV_STAT_INFEASIBLE;
      lp_solution_clear_present(lp);
      r = 0;
    }
    return r;
  }
};

}  // namespace

int primal_reinclude_dropped(Environment *env, Problem *lp, int32_t *attempts) {
  SimplexState *st = lp->simplex;
  // Nothing to do unless singular bases were repaired more often than the count noted as quiet;
  // only such repairs drop columns.
  if (!st || st->sing_repairs <= st->sing_quiet) return 0;
  if (lp->solstat != ZRV_STAT_OPTIMAL && lp->solstat != ZRV_STAT_INFEASIBLE) {
    lp_clear_simplex_state_flag(lp);
    return 0;
  }
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  PrimalSimplexWork *w = lp->primal_work;
  const bool display = kParamSimdisplay.get(env) != 0;
  const bool store = w->devex || w->full || w->steep;
  // Phase 1 and phase 2 keep separate optimality tolerances, and the columns are judged by the one
  // the run ended with.
  const double tol = w->phase == 1 ? w->opt_tol_phase1 : w->opt_tol;
  int64_t dropped = 0, violations = 0;
  for (int32_t j = 0; j < d->ncols_total && j < st->col_ints_len; ++j) {
    if (st->col_ints[j] != SPLX_MARK_SINGULAR) continue;
    // The column becomes eligible whether or not it violates optimality, so a later call sees only
    // columns dropped since.
    st->col_ints[j] = SPLX_MARK_ELIGIBLE;
    price_set_primal_cost(lp, j);
    ++dropped;
    // The reduced cost is worked out from the column itself: cost times sense minus duals times
    // entries. In phase 1 a nonbasic column has cost 0. With cost 2, sense 1, and one entry 1 in a
    // row with dual 3, it is -1.
    double dj = w->phase == 2 ? d->obj[j] * d->objsense : 0.0;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) dj -= s->pi[d->matind[p]] * d->matval[p];
    // A column at its upper bound can only move down, so its sign is turned; a free one may move
    // either way, so any nonzero value counts against it. After this, negative always means the
    // objective could improve.
    if (s->status_all[j] == SPLX_AT_UPPER) dj = -dj;
    if (s->status_all[j] == SPLX_FREE_OR_SUPERBASIC) dj = -std::fabs(dj);
    if (store) s->dj[j] = dj;
    if (dj < -tol) {
      ++violations;
      if (display)
        msg_printf(mdl_warning(env),
                   lp_is_scaled(lp) ? "Scaled reduced cost of dropped variable '%.255s' = %g\n"
                                    : "Reduced cost of dropped variable '%.255s' = %g\n",
                   j < d->ncols ? util_col_name(env, d->colname, d->ncols, j)
                                : util_row_name(env, d->rowname, d->nrows, d->matind[d->matbeg[j]]),
                   dj);
    }
  }
  if (dropped == 0) return 0;
  // The status found without these columns also holds with them, so it is kept.
  if (violations == 0) {
    if (display) msg_printf(mdl_warning(env), "Dropped variables satisfy optimality criteria.\n");
    return 0;
  }
  // The run is sent back only once per attempt counter; if violations appear again, the status
  // below reports that optimality was not reached.
  if (*attempts == 0) {
    ++*attempts;
    if (display) msg_printf(mdl_warning(env), "Attempting to reinclude dropped variables.\n");
    set_status(lp, 0, 0, 0);
    w->refresh_marker = SPLX_REFRESH;
    w->hold_flag = 0;
    return 1;
  }
  if (display)
    msg_printf(mdl_warning(env), "There are %lld violations to optimality.\n", static_cast<long long>(violations));
  // The dropped columns violate dual feasibility: the basis is primal
  // feasible at best.
  if (w->phase == 2) set_status(lp, ZRV_STAT_NON_OPTIMAL, 1, 0);
  else set_status(lp, ZRV_STAT_NON_OPTIMAL, 0, 0);
  return 0;
}

int primal_simplex_main(Environment *env, Problem *lp, int64_t itcnt, int64_t phase1_cnt, int64_t degenerate,
                        Stopwatch *sw, int32_t pricing, double *markowitz, int aborted, int *restart_allowed,
                        int extended) {
  if (!lp_is_valid(lp) || !lp->data) return ZRVERR_NO_PROBLEM;
  SplxRunEnv run_env(env, lp);
  double own_markowitz = kParamEpmrk.get(env);
  int own_restart = 1;
  PrimalRun run{env, lp, lp_ticks(env), sw, pricing, markowitz ? markowitz : &own_markowitz, aborted,
                restart_allowed ? restart_allowed : &own_restart, extended, itcnt, phase1_cnt, degenerate};
  ParamRunScope params(env);
  run.params = &params;
  int result = 0;
  if (run.setup(&result)) return result;
  PrimalRun::Next next = PrimalRun::kStart;
  for (;;) {
    if (next == PrimalRun::kStart) {
      result = run.start();
      // Taken after the start, so any iterations the crossover added do not count as work of the
      // loop when iterate() decides whether to set up fresh weights.
      run.start_itcnt = lp->solution ? lp->solution->itcnt : 0;
      // A failed start, or one that already set a status, skips the loop but still passes through
      // end_handling(), which can ask for another start.
      next = result == 0 && lp->solstat == 0 ? PrimalRun::kLoop : PrimalRun::kFinish;
      if (result == 0 && run.aborted && lp->solstat == 0) set_status(lp, ZRV_STAT_ABORTED, 0, 0);
    }
    if (next == PrimalRun::kLoop) result = run.iterate();
    next = run.end_handling(&result);
    if (next == PrimalRun::kFinish) break;
  }
  // Fixed columns a failed start took out go back whatever the way out.
  lp_simplex_put_back_columns(lp);
  // finish() still reads parameters of the run scope, so the scope is ended only after it.
  result = run.finish(result);
  run.restore();
  tick_add(run.ticks, 1);
  return result;
}

// ---------------------------------------------------------------------------
// Primal iterations for the dual simplex.

int primal_setup_for_dual(Environment *env, Problem *lp, int32_t kind) {
  if (!lp_is_valid(lp) || !lp->simplex || !lp->solution) return ZRVERR_NO_PROBLEM;
  // Checked before the work record is set up, so a bad kind leaves the problem unchanged.
  if (kind < -1 || kind > 4) return ZRVERR_BAD_PRICING;
  int r = primal_init_work(env, lp);
  if (r) return r;
  PrimalSimplexWork *w = lp->primal_work;
  primal_set_limits(env, lp, kind);
  // Replaces the limit primal_set_limits() chose with the plain iteration limit parameter.
  lp->simplex->iteration_limit = kParamItlim.get(env);
  copy_bounds(lp);
  if ((r = create_pricing(env, lp, kind)) != 0) return r;
  return ratio_record_reset_primal(env, w->ratio, lp);
}

int primal_cleanup_iterations(Environment *env, Problem *lp, Stopwatch *sw, int *aborted) {
  if (!lp_is_valid(lp) || !lp->primal_work || !lp->simplex || !lp->solution) return ZRVERR_NO_PROBLEM;
  TickCounter *ticks = lp_ticks(env);
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  PrimalSimplexWork *w = lp->primal_work;
  const int flag = aborted ? *aborted : 0;
  const int32_t simdisplay = kParamSimdisplay.get(env);
  const double sense = lp->data->objsense;
  bool stop = false;
  // Starting from the current values means display 1 stays silent until the clean-up itself
  // refactors or changes phase.
  int64_t logged_refactors = st->refactor_count;
  int32_t logged_phase = w->phase;
  int r = 0;
  for (;;) {
    // The callback comes before the limit check, so a stop request ends the loop in the same pass,
    // before another pivot.
    if (splx_call_lp_callback(env, lp, CB_WHERE_PRIMAL)) stop = true;
    const int term = limit_check_termination(env);
    if (s->itcnt >= st->iteration_limit || flag || stop || term) {
      r = stop_status(env, lp, term, stop);
      break;
    }
    // Leaves with result 0 and no status, so the caller can tell that the primal fell back to
    // phase 1 without an error.
    if (w->stop_in_phase1 && w->phase == 1) break;
    int32_t q = -1;
    r = primal_price_step(env, lp, &q);
    if (r == 0 && lp->solstat == 0) {
      if (q < 0) set_status(lp, ZRV_STAT_NON_OPTIMAL, 0, 0);
      else r = primal_iterate(env, lp, q);
    }
    // The code must be cleared, because it means choose again and must not reach the caller as an
    // error.
    if (r == SPLX_REFUSED) {
      r = 0;
      continue;
    }
    if (r || lp->solstat) break;
    if (w->phase == 2 && st->objective_limit > s->objective * sense) {
      dense_duals(lp, ticks);
      set_status(lp, ZRV_STAT_OBJECTIVE_LIMIT, 1, 0);
      break;
    }
    if (w->pricing_kind == 0 && factored(lp)) primal_pricing_switch(env, lp);
    if ((r = progress_check(&w->progress, env, lp)) != 0) break;
    log_iteration(env, lp, simdisplay, &logged_refactors, &logged_phase);
  }
  if (is_stop_status(r)) {
    set_status(lp, r, w->phase == 1 ? 0 : 1, 0);
    r = 0;
  }
  // Marks set for columns that were refused or dropped hold only for this stretch of iterations.
  // Left in place, they would keep those columns out of later pricing.
  if (w->rejected_count > 0) {
    for (int32_t j = 0; j < st->col_ints_len; ++j)
      if (st->col_ints[j] == SPLX_MARK_SINGULAR || st->col_ints[j] == SPLX_MARK_REJECTED)
        st->col_ints[j] = SPLX_MARK_ELIGIBLE;
    w->rejected_count = 0;
  }
  if (aborted) *aborted = flag;
  return r;
}
