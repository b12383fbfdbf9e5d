// The dual iteration loop and the dual clean-up loop of the primal simplex
// (see simplex/dual/dual_iteration_loop.h).
#include "simplex/dual/dual_iteration_loop.h"

#include <cmath>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "simplex/common/column_space.h"
#include "simplex/dual/dual_iteration.h"
#include "simplex/dual/dual_work.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/safeguards/progress_monitor.h"
#include "simplex/savestart.h"
#include "simplex/update/batch_pivots.h"
#include "simplex/update/factor_view.h"

namespace {

// These codes do double duty: the loop returns them as results, and dual_stop_to_status later
// stores the same value as the solution status.
bool is_stop_reason(int code) {
  return code == ZRV_STAT_ITERATION_LIMIT || code == ZRV_STAT_TIME_LIMIT || code == ZRV_STAT_ABORTED ||
         code == ZRV_STAT_DETTIME_LIMIT;
}

// Final checks at their highest levels with the user's tolerances in force:
// the run skips the last refactorization and ends at once at the limit.
bool strict_final_check(Environment *env, Problem *lp) {
  return kParamFinalCheck.get(env) != 0 && lp_simplex_tols_within_params(env, lp);
}

// The loop's end on a limit or request: a last refactorization and fresh
// basic values, then the reason.
int stop_loop(Environment *env, Problem *lp, DualLoopState *loop, int term) {
  // A term that is no stop reason is an error code and goes straight back, with neither a
  // refactorization nor refreshed values.
  SolutionRecord *s = lp->solution;
  if (term != 0 && !is_stop_reason(term)) return term;
  if (!strict_final_check(env, lp)) {
    // With no iteration done since the start the factor is rebuilt even when it carries no
    // updates.
    if (dual_factor_has_updates(lp) || s->itcnt == loop->start_iterations || !lp_has_factor(lp)) {
      const int r = splx_refactor_dual(env, lp);
      if (r != 0) {
        lp_solution_clear_present(lp);
        return r;
      }
    }
    dual_refresh_primal_values(lp, lp_ticks(env));
  }
  // The order sets the precedence: a callback stop wins over everything, and a reached iteration
  // limit wins over term. With 500 iterations at a limit of 500, a simultaneous time limit is
  // still reported as the iteration limit.
  if (loop->callback_stop) return ZRV_STAT_ABORTED;
  // Below the iteration limit with term 0, the loop can only have come here through its aborted
  // flag.
  if (s->itcnt < lp->simplex->iteration_limit) return term != 0 ? term : ZRV_STAT_ABORTED;
  return ZRV_STAT_ITERATION_LIMIT;
}

// The objective-limit test after an iteration in phase 2. 1 when the loop
// ends (a status was set), else 0; an error through *err.
int objective_limit_passed(Environment *env, Problem *lp, DualLoopState *loop, int *err) {
  SolutionRecord *s = lp->solution;
  const DualSimplexWork *w = lp->dual_work;
  const SimplexState *st = lp->simplex;
  // The dual objective bounds the optimum only from a dual feasible basis, hence phase 2 without
  // superbasic entries.
  if (w->phase != 2 || s->superbasic_primal.count > 0 || s->superbasic_dual.count > 0) return 0;
  const double sense = lp->data->objsense;
  double limit = st->objective_limit;
  // The margin is relative with a floor of one: a limit of 99 and a tolerance of 1e-6 give 99 +
  // 100 * 1e-6 = 99.0001. An infinite limit is left alone.
  if (loop->widen_limit && w->perturb.active && limit < SPLX_INF)
    limit += (std::fabs(limit) + 1.0) * kParamEprhs.get(env);
  // Written as a negation so that a NaN objective counts as not past the limit.
  if (!(sense * s->objective > limit)) return 0;
  if (lp->solstat == ZRV_STAT_INFEASIBLE) return 1;
  // The running objective carries update error, so it is recomputed on a factor without updates
  // and must pass the limit a second time. Otherwise the loop goes on with the corrected
  // objective.
  if (!strict_final_check(env, lp)) {
    TickCounter *ticks = lp_ticks(env);
    if (dual_factor_has_updates(lp)) {
      const int r = splx_refactor_dual(env, lp);
      if (r != 0) {
        *err = r;
        return 1;
      }
    }
    s->objective = dual_objective_or_infeasibility(lp, 1, 2, ticks);
    if (!(sense * s->objective > limit)) return 0;
    // The duals are solved again from the basic costs, so that pi belongs to the factor the
    // reported objective came from.
    btran_dense(splx_factor_of(lp), s->pi, s->basic_cost, ticks);
  }
  lp->solstat = ZRV_STAT_OBJECTIVE_LIMIT;
  s->dual_feasible = 1;
  s->primal_feasible = 0;
  return 1;
}

}  // namespace

void dual_loop_init(DualLoopState *loop, Problem *lp, Stopwatch *sw, int64_t start_iterations, int aborted) {
  *loop = DualLoopState{};
  loop->stopwatch = sw;
  loop->start_iterations = start_iterations;
  loop->aborted = aborted;
  loop->objective_limit = lp->simplex->objective_limit;
  // -1 means none seen yet, so the first pass differs from these markers and already logs and
  // updates the pricing.
  loop->logged_refactor = loop->priced_refactor = loop->batch_refactor = -1;
  loop->logged_phase = loop->priced_phase = -1;
}

int dual_stop_to_status(Problem *lp, int result) {
  if (!is_stop_reason(result)) return result;
  lp->solstat = result;
  // Only a stop in phase 1 denies dual feasibility; without dual work the flag is set to 1.
  lp->solution->dual_feasible = lp->dual_work && lp->dual_work->phase == 1 ? 0 : 1;
  lp->solution->primal_feasible = 0;
  return 0;
}

// A return of 0 means a status was set or the phase-1 stop applied, which sets none, so callers
// must look at solstat too. Limits come back as stop codes with solstat untouched.
int dual_iteration_loop(Environment *env, Problem *lp, DualLoopState *loop) {
  SolutionRecord *s = lp->solution;
  SimplexState *st = lp->simplex;
  DualSimplexWork *w = lp->dual_work;
  const int display = kParamSimdisplay.get(env);
  // The save interval is a 64-bit parameter.
  const int64_t save_every = kParamSaveInterval.get(env);
  const bool batch = kParamPivotStrategy.get(env) > 2;
  for (;;) {
    if (loop->phase1_stop && w->phase1_stop && w->phase == 1) return 0;
    const int term = env ? limit_check_termination(env) : 0;
    if (s->itcnt >= st->iteration_limit || loop->aborted || loop->callback_stop || term != 0)
      return stop_loop(env, lp, loop, term);

    // Batch pivots once per phase, directly after a refactorization.
    if (batch && !(loop->phase1_stop && w->phase1_stop) && st->refactor_count != loop->batch_refactor && st->batch_phase < w->phase) {
      // Set before the call, so a phase is not tried again whatever the batch achieves. Once this
      // holds 2, a fall back to phase 1 starts no further batch.
      st->batch_phase = w->phase;
      if (const int b = dual_batch_pivots(env, lp, loop->stopwatch); b != 0) return b;
    }
    // Read after the batch, so refactorizations made inside it do not count as new on the next
    // pass.
    loop->batch_refactor = st->refactor_count;

    int32_t row = -1, col = -1;
    int r;
    bool pivoted = false;
    // A refused step is priced again within the same pass; logging, saving and the callback wait
    // for a step that completes.
    do {
      r = dual_price_step(env, lp, &row, &col);
      if (r == 0 && lp->solstat == 0 && (row >= 0 || col >= 0)) {
        r = dual_iterate(env, lp, row, col);
        pivoted = r == 0;
      }
    } while (r == SPLX_REFUSED && lp->solstat == 0);
    if (r != 0) return r;

    int err = 0;
    // err is 0 when the limit status was set and holds the refactorization's code otherwise.
    if (pivoted && objective_limit_passed(env, lp, loop, &err)) return err;
    if (lp->solstat == 0) {
      if (w->pricing_kind == 6 && s->itcnt >= 100) dual_switch_to_steepest_edge(env, lp);
      if (w->pricing_kind == 0 && (st->refactor_count != loop->priced_refactor || w->phase != loop->priced_phase)) {
        dual_auto_pricing_update(env, lp);
        loop->priced_refactor = st->refactor_count;
        loop->priced_phase = w->phase;
      }
      // The test for a positive interval also guards the modulo against division by zero.
      if (save_every > 0 && s->itcnt % save_every == 0) splx_write_basis_save_file(env, lp, 'x');
      if (display && env && timer_ticks_since_mark(env, loop->stopwatch, -1.0))
        timer_log_elapsed(env, env->chan_results, "Elapsed time = ", loop->stopwatch, s->itcnt, "iterations");
      if (const int p = progress_check(&w->progress, env, lp); p != 0) return p;
    }
    if (display >= 2) {
      if (pivoted) dual_log_iteration_detail(env, lp);
    } else if (display == 1 && (st->refactor_count != loop->logged_refactor || w->phase != loop->logged_phase)) {
      dual_log_iteration(env, lp);
      loop->logged_refactor = st->refactor_count;
      loop->logged_phase = w->phase;
    }
    // The callback runs even when a status is set. Its stop request takes effect at the top of the
    // next pass, so a status already reached wins.
    if (splx_call_lp_callback(env, lp, CB_WHERE_DUAL) != 0) loop->callback_stop = 1;
    if (lp->solstat != 0) return 0;
  }
}

// ---------------------------------------------------------------------------
// The dual clean-up loop of the primal simplex.

int dual_setup_for_primal(Environment *env, Problem *lp, int32_t pricing_kind) {
  // The work comes first because the later steps use it, such as the ratio record reset at the
  // end. An error returns at once and leaves what was built so far in place.
  int r = dual_init_work(env, lp);
  if (r) return r;
  dual_set_limits(env, lp, pricing_kind);
  r = price_build_row_copy(lp, lp_ticks(env));
  if (r) return r;
  if ((r = dual_pricing_create(env, lp, pricing_kind)) != 0) return r;
  ratio_record_reset_dual(env, lp->dual_work->ratio, lp);
  return 0;
}

int dual_cleanup_iterations(Environment *env, Problem *lp, int64_t start_iterations, Stopwatch *sw, int *aborted) {
  DualLoopState loop;
  // The abort flag is copied here, so a change through the pointer during the loop goes unnoticed;
  // a null pointer counts as not aborted.
  dual_loop_init(&loop, lp, sw, start_iterations, aborted ? *aborted : 0);
  // Must follow the init, which resets the whole state. It ends the loop in phase 1 only if the
  // dual work's own phase1_stop is set as well.
  loop.phase1_stop = 1;
  const int r = dual_iteration_loop(env, lp, &loop);
  return dual_stop_to_status(lp, r);
}
