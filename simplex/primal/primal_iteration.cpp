// One iteration of the primal simplex method (see simplex/primal/primal_iteration.h).
#include "simplex/primal/primal_iteration.h"

#include <cmath>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_control.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/safeguards/tolerance_ladders.h"
#include "simplex/update/basis_update.h"

namespace {

constexpr double kAttractive = -0.9999999999999;  // share of the tolerance an entering d must pass
constexpr double kGoodPivot = 1e-8;               // absolute and relative size of a usable pivot
constexpr double kTrustedUnbounded = 5e-4;        // |d| that makes an unbounded ray credible
constexpr double kGrowth = 1e-10;                 // a tolerance rule that raised less did nothing

// Shortcuts to the records of one call; it owns nothing. Its pointers may be null, so
// primal_ratio_and_pivot and primal_iterate test them after building it.
struct Iter {
  Environment *env;
  Problem *lp;
  PrimalSimplexWork *pw;
  SimplexState *st;
  SolutionRecord *sol;
  TickCounter *ticks;

  Iter(Environment *e, Problem *p)
      : env(e), lp(p), pw(p->primal_work), st(p->simplex), sol(p->solution), ticks(lp_ticks(e)) {}

  void recompute() { splx_recompute_duals(lp, sol->dj, sol->pi, ticks); }
  int32_t select() {
    int32_t q = -1;
    return primal_pricing_select_column(pw, lp, &q, ticks) ? q : -1;
  }
  // True when the factor carries updates, that is, when factoring afresh can still improve the
  // numbers.
  bool updated() const { return lp->factor && lu_update_count(splx_factor_of(lp)) > 0; }
  bool feasible(double t) { return primal_is_feasible(lp, ticks, t) != 0; }
  // Sets both flags alike; the unbounded case corrects primal_feasible afterwards.
  void finish(int32_t status, int32_t flags) {
    lp->solstat = status;
    sol->primal_feasible = sol->dual_feasible = flags;
  }
  // Raises tol by a residual rule, counted in counter; from the third time
  // on a rule that raised it by no more than 1e-10 leaves the old value
  // relaxed (or doubled) instead.
  void raise(double (*rule)(Problem *, double *, TickCounter *), double *tol, int32_t *counter, bool doubling) {
    const double old = *tol;
    rule(lp, tol, ticks);
    *counter += 1;
    // The rule may also have lowered the tolerance, hence the return to old before relaxing. On a
    // third call that leaves 1e-6 unchanged, doubling gives 2e-6; the first two calls keep
    // whatever the rule set.
    if (*counter >= 3 && *tol <= old + kGrowth) {
      *tol = old;
      if (doubling) *tol = 2 * old;
      else splx_relax_tolerance(tol);
    }
  }
  int refactor() {
    const int r = primal_refactor(env, lp);
    if (r == 0) recompute();
    return r;
  }
};

// The final decision of a pricing step without a candidate.
int final_decision(Iter &it, int32_t *entering) {
  // Returns 0 on each path; the outcome lies in solstat or in *entering. Phase 2 without a
  // candidate is optimal. In phase 1 the phase is decided again with feas_tol: still 1 means
  // infeasible, otherwise phase 2 begins and pricing gets one more try.
  PrimalSimplexWork *pw = it.pw;
  if (pw->phase == 2) {
    it.finish(ZRV_STAT_OPTIMAL, 1);
    return 0;
  }
  primal_set_phase(it.lp, 0, it.ticks, pw->feas_tol);
  if (pw->phase == 1) {
    it.finish(ZRV_STAT_INFEASIBLE, 0);
    return 0;
  }
  primal_pricing_switch(it.env, it.lp);
  // The reduced costs still belong to the phase 1 objective, so they must be recomputed before
  // selecting; the switch ran before so that the new object does the selecting.
  it.recompute();
  *entering = it.select();
  if (*entering < 0) it.finish(ZRV_STAT_OPTIMAL, 1);
  return 0;
}

// The pivot element of the last ratio test and its size relative to the
// column; 0 when the test found no leaving position.
void rate(const Iter &it, double *a, double *v) {
  // Reads what the latest primal_ratio_and_pivot left behind, so it must run before the next
  // candidate overwrites it. A pivot of 1e-3 in a column whose largest is 100 rates v = 1e-5.
  const int32_t r = it.st->leaving_pos;
  const DenseWorkVector &col = it.st->entering_column;
  *a = r >= 0 && r < col.dim ? std::fabs(col.values[r]) : 0.0;
  const double scale = it.pw->ratio ? it.pw->ratio->largest_pivot : 0.0;
  *v = scale > 0 ? *a / scale : 0.0;
}

struct Best {
  int32_t j = -1;
  bool good = false;
  double change = 0.0;
  double v = -1.0;
  void offer(int32_t col, double a, double rel, double obj_change) {
    const bool ok = a >= kGoodPivot && rel >= kGoodPivot;
    // A good pivot beats a poor one; among good ones the lowest objective change wins, among poor
    // ones the largest relative size. Offers with v = 1e-9, then 1e-5 (change -2), then 1e-3
    // (change -1) end with the second, if the absolute sizes of the last two are good. As v starts
    // at -1, even a first offer rated 0 is taken, so j stays -1 only if nothing was offered.
    if (ok ? (!good || obj_change < change) : (!good && rel > v)) {
      j = col;
      good = ok;
      change = obj_change;
      v = rel;
    }
  }
};

// The pivot has declared the LP unbounded: the status stands only when the
// reduced costs can be trusted; otherwise duals are recomputed and the
// entering variable is tried once more (or the iteration chooses again).
int recheck_unbounded(Iter &it, int32_t q, double d) {
  PrimalSimplexWork *pw = it.pw;
  Problem *lp = it.lp;
  const bool trusted = pw->phase == 2 && kParamFinalCheck.get(it.env) != 0 &&
                       it.st->opt_accum <= pw->opt_tol && std::fabs(d) >= kTrustedUnbounded;
  if (trusted) {
    it.sol->diverging_index = q;
    return 0;
  }
  // The verdict is withdrawn before anything can fail, so an error return does not leave the
  // unbounded status behind.
  it.finish(ZRV_STAT_NONE, 0);
  it.sol->diverging_index = -1;
  if (it.updated()) {
    const int r = primal_refactor(it.env, lp);
    if (r) return r;
  }
  it.recompute();
  if (pw->phase == 1)
    it.raise(splx_dual_residual_tolerance, &pw->opt_tol_phase1, &it.st->tol_adjust[1], true);
  // Factor and tolerance may have changed, so the phase is decided again. If it is phase 1, the
  // caller must price anew, because q was chosen under other conditions.
  primal_set_phase(lp, 0, it.ticks, pw->feas_tol);
  if (pw->phase == 1) return SPLX_REFUSED;
  it.recompute();
  splx_dual_residual_tolerance(lp, &pw->opt_tol, it.ticks);
  price_recompute_reduced_cost(lp, q, &it.sol->dj[q], it.sol->pi, it.ticks);
  char dir;
  double dq;
  primal_entering_direction(lp, q, &dir, &dq);
  // With opt_tol = 1e-6, dq = -1e-6 still passes, since the limit lies a hair nearer to zero; a
  // weaker dq is refused and q is not tried again here.
  if (dq >= kAttractive * pw->opt_tol) return SPLX_REFUSED;
  it.st->entering_col = q;
  double change;
  const int r = primal_ratio_and_pivot(it.env, lp, 0, dir, &change, dq);
  // A second unbounded verdict, now from fresh duals, is accepted.
  if (r == 0 && lp->solstat == ZRV_STAT_UNBOUNDED) it.sol->diverging_index = q;
  return r;
}

// Result of a pivot that was made (not refused).
int after_pivot(Iter &it, int result, int32_t q, double d) {
  if (result == 0 && it.lp->solstat == ZRV_STAT_UNBOUNDED) return recheck_unbounded(it, q, d);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared rules.

double primal_entering_direction(const Problem *lp, int32_t j, char *direction, double *signed_dj) {
  // A variable at a bound moves away from it and keeps its stored dj. For another status the sign
  // chooses the way and d comes out non-positive: 0.3 gives decrease and -0.3, while -0.3 gives
  // increase and -0.3. Either output pointer may be null.
  const double v = lp->solution->dj[j];
  const int32_t s = lp->solution->status_all[j];
  double d = v;
  char dir = SPLX_DIR_INCREASE;
  if (s == SPLX_AT_UPPER) {
    dir = SPLX_DIR_DECREASE;
  } else if (s != SPLX_AT_LOWER && v > 0) {
    dir = SPLX_DIR_DECREASE;
    d = -v;
  }
  if (direction) *direction = dir;
  if (signed_dj) *signed_dj = d;
  return d;
}

// Returns the current value of a superbasic variable, 0 for other statuses, and through range how
// far j can move before it meets its own bound. Columns from ncols_slack on keep both bounds at 0
// and so have range 0 at a bound.
double primal_entering_range(const Problem *lp, int32_t j, char direction, double *range) {
  const LpData *d = lp->data;
  const PrimalSimplexWork *pw = lp->primal_work;
  double lo = 0.0, up = 0.0;
  if (j < d->ncols_total) {
    lo = pw ? pw->work_lower[j] : d->lb[j];
    up = pw ? pw->work_upper[j] : d->ub[j];
  } else if (j < d->ncols_slack) {
    up = SPLX_INF;
  }
  const bool lo_finite = lo > -SPLX_INF, up_finite = up < SPLX_INF;
  double x = 0.0, r = SPLX_UNBOUNDED;
  // Measured from the present value: bounds 0 and 10 with x = 4 leave 6 upwards and 4 downwards.
  // At a bound the range is the full 10, and without the needed finite bound it stays
  // SPLX_UNBOUNDED.
  if (lp->solution->status_all[j] == SPLX_FREE_OR_SUPERBASIC) {
    const int32_t slot = splx_idxlist_find(&lp->solution->superbasic_primal, j);
    if (slot >= 0) x = lp->solution->superbasic_primal.value[slot];
    if (direction == SPLX_DIR_INCREASE && up_finite) r = up - x;
    else if (direction == SPLX_DIR_DECREASE && lo_finite) r = x - lo;
  } else if (lo_finite && up_finite) {
    r = up - lo;
  }
  if (range) *range = r;
  return x;
}

// ---------------------------------------------------------------------------
// One pivot.

int primal_ratio_and_pivot(Environment *env, Problem *lp, int forced, char direction, double *objective_change,
                           double d) {
  Iter it(env, lp);
  SimplexState *st = it.st;
  PrimalSimplexWork *pw = it.pw;
  *objective_change = 0.0;
  const int32_t j = st->entering_col;
  if (!lp->factor || !pw || !pw->ratio || j < 0) return ZRVERR_NO_FACTOR;
  LuFactorBase *f = splx_factor_of(lp);
  // Forward solve of the entering column, keeping the spike for the update.
  DenseWorkVector *col = &st->entering_column;
  // A negative count means that the index pattern is not valid; taking the full dimension makes
  // the clear cover the whole vector. The same sign is tested after the solve, where the pattern
  // is rebuilt for the ratio test.
  if (col->count < 0) col->count = col->dim;
  util_svec_clear(col, it.ticks);
  PackedSparseVector a;
  lp_get_col_with_slacks(lp, j, &a);
  if (primal_sample_iteration(lp)) {
    uint64_t work = 0;
    ftran_spike_counted(f, col, &a, &work, it.ticks);
    primal_record_ftran_work(lp, static_cast<int64_t>(work));
  } else {
    ftran_spike(f, col, &a, it.ticks);
  }
  if (col->count < 0) util_svec_rebuild_pattern(col, it.ticks);
  double range;
  primal_entering_range(lp, j, direction, &range);
  // Ratio test with the tolerance in force.
  RatioTestRecord *rec = pw->ratio;
  ratio_record_reset_primal(env, rec, lp);
  rec->harris_tol = pw->feas_tol_in_force;
  rec->pivot_tol = SPLX_PIVOT_TOL;
  int r = pw->phase == 1 ? ratio_primal_phase1(env, rec, lp, direction, col, it.ticks, d, range)
                         : ratio_primal_phase2(env, rec, lp, direction, col, j, d, range, it.ticks);
  *objective_change = rec->objective_change;
  // Stored before the result is examined, because rate needs the position after a refusal too.
  st->leaving_pos = rec->entering;
  // The destructor reads r itself, not the returned value, so each exit below must leave its
  // outcome in r. On a non-zero result the vectors that the solve kept for the update are dropped.
  struct DropHeld {
    LuFactorBase *f;
    int *result;
    ~DropHeld() {
      if (*result != 0) lu_clear_held_vectors(f);
    }
  } drop{f, &r};
  // Unboundedness is reported as result 0 with a status, so a caller must look at solstat after a
  // 0, as after_pivot does.
  if (r == 2) {
    it.finish(ZRV_STAT_UNBOUNDED, 0);
    it.sol->primal_feasible = 1;
    r = 0;
    return 0;
  }
  // A forced pivot is carried out at the recorded position although the ratio test refused it.
  if (r == SPLX_REFUSED && forced) r = 0;
  if (r) return r;
  const int32_t pos = rec->entering;
  if (pos >= 0 && !forced && kParamFinalCheck.get(env) >= 3 && pw->phase == 2 &&
      lp_simplex_tols_within_params(env, lp) && !pw->perturb.active && pw->perturb.shifts == 0) {
    // An objective limit passed by this pivot ends the run without it.
    const double sense = lp->data->objsense;
    const double o = it.sol->objective + *objective_change * sense;
    // With objsense 1, objective 105, change -10 and limit 100, o is 95 and the run stops; the
    // basis stays as it was. Multiplying by sense lets the same test serve maximization. Active
    // perturbation or shifts rule the test out, since the objective then belongs to an altered
    // problem.
    if (st->objective_limit > o * sense) {
      it.sol->objective = o;
      return 0;
    }
  }
  const double change = *objective_change;
  r = splx_basis_update(env, lp, pos, rec->leaving_status, j, nullptr, &change, col, nullptr, nullptr);
  return r;
}

// ---------------------------------------------------------------------------
// Choice of the entering variable.

int primal_price_step(Environment *env, Problem *lp, int32_t *entering) {
  Iter it(env, lp);
  PrimalSimplexWork *pw = it.pw;
  *entering = -1;
  double t = pw->feas_tol;
  if (pw->refresh_marker == SPLX_REFRESH) it.recompute();
  // Selection is skipped when the infeasibility sum is tiny, say below 1e-3 for 1000 rows and
  // tolerance 1e-6, and the point passes the tolerance in force. Control then goes straight to the
  // phase 1 checks below.
  const bool near_feasible = pw->phase == 1 && it.sol->objective < lp->data->nrows * t &&
                             primal_is_feasible(lp, it.ticks, pw->feas_tol_in_force);
  if (!near_feasible && (*entering = it.select()) >= 0) return 0;

  // No candidate: bring the factor and the marks up to date first.
  bool refactored = false;
  // Remembered here because the refresh of the marks below may change the count, while later steps
  // still need to know.
  const bool had_rejected = pw->rejected_count > 0;
  const bool keep = kParamFinalCheck.get(env) != 0 && lp_simplex_tols_within_params(env, lp) &&
                    !had_rejected && pw->phase != 1;
  if (!keep) {
    if (it.updated()) {
      const int r = primal_refactor(env, lp);
      if (r) return r;
      refactored = true;
    }
    if (had_rejected) price_refresh_marked_columns(lp, it.ticks);
  }

  if (pw->phase == 2) {
    // Not looked for once a singular basis has been repaired or while the solver state flag is
    // set.
    const bool drift = !lp_solver_state_flag(lp) && it.st->sing_repairs == 0 && !it.feasible(t);
    if (drift) {
      // The basic values have drifted: recompute them and widen the
      // tolerances to the residuals before deciding again.
      if (!refactored) splx_refresh_basic_values(lp, it.ticks);
      it.raise(splx_primal_residual_tolerance, &pw->feas_tol, &it.st->tol_adjust[0], false);
      splx_dual_residual_tolerance(lp, &pw->opt_tol, it.ticks);
      primal_set_phase(lp, 0, it.ticks, pw->feas_tol);
      it.recompute();
      if ((*entering = it.select()) >= 0) return 0;
      return final_decision(it, entering);
    }
    // If nothing was refreshed, the empty selection above still stands and a second one would find
    // the same.
    if (refactored || had_rejected) {
      it.recompute();
      if ((*entering = it.select()) >= 0) {
        // The candidate appeared only after the refresh, so the old duals had drifted; opt_tol is
        // widened to match. This rule shares tol_adjust[0] with the feasibility rule above, so
        // calls of both count towards the third.
        it.raise(splx_dual_residual_tolerance, &pw->opt_tol, &it.st->tol_adjust[0], false);
        return 0;
      }
    }
    return final_decision(it, entering);
  }

  // Phase 1.
  if (it.feasible(t)) return final_decision(it, entering);
  if (!refactored) splx_refresh_basic_values(lp, it.ticks);
  splx_primal_residual_tolerance(lp, &pw->feas_tol, it.ticks);
  // The residual rule has just changed feas_tol, so the copy must be read again before the next
  // test.
  t = pw->feas_tol;
  if (it.feasible(t)) return final_decision(it, entering);
  // The tolerance in force is tightened while there is room; at 1e-13 or below, feas_tol is
  // relaxed instead. The phase 1 rows are then set anew under the changed tolerances, and the
  // duals must follow them.
  if (pw->feas_tol_in_force > 1e-13) splx_tighten_tolerance_steps(&pw->feas_tol_in_force);
  else splx_relax_tolerance(&pw->feas_tol);
  for (int32_t i = 0; i < lp->data->nrows; ++i) primal_set_phase1_row(lp, i);
  it.recompute();
  splx_dual_residual_tolerance(lp, &pw->opt_tol_phase1, it.ticks);
  if ((*entering = it.select()) >= 0) return 0;
  return final_decision(it, entering);
}

// ---------------------------------------------------------------------------
// Iteration over a candidate list.

int primal_iterate(Environment *env, Problem *lp, int32_t entering) {
  // Tries entering and then further candidates until a pivot is not refused. If the pass fails it
  // may repeat the list with free shifting, then refactors, shifts or, last, forces the best
  // refused pivot. SPLX_REFUSED asks the caller to price again.
  Iter it(env, lp);
  PrimalSimplexWork *pw = it.pw;
  SimplexState *st = it.st;
  SolutionRecord *sol = it.sol;
  if (!pw || !st || entering < 0 || entering >= lp->data->ncols_slack) return SPLX_REFUSED;
  // The second pass lifts the shift limit; the destructor puts it back on whichever return is
  // taken.
  struct RestoreLimit {
    PerturbationRecord *p;
    int64_t saved;
    ~RestoreLimit() { p->shift_limit = saved; }
  } restore{&pw->perturb, pw->perturb.shift_limit};
  // At least one candidate is tried, even without a list.
  const int32_t L = pw->candidate_size > 0 ? pw->candidate_size : 1;
  int32_t *list = pw->candidates;
  int32_t listed = 0;
  Best best;

  // One pass: candidates from the pricing (first pass) or from the list of
  // the first pass (second pass).
  auto pass = [&](bool second, int32_t first_count, int *result) -> bool {
    int32_t j = second ? (first_count > 0 ? list[0] : -1) : entering;
    for (int32_t tried = 0; j >= 0 && tried < (second ? first_count : L); ++tried) {
      st->entering_col = j;
      char dir;
      double d;
      primal_entering_direction(lp, j, &dir, &d);
      double a = 0.0, v = 0.0, change = 0.0;
      // Cleared so that rate does not take the position of an earlier candidate if the call ends
      // before its ratio test.
      st->leaving_pos = -1;
      // A candidate whose reduced cost is within the drift of the duals is
      // not tried and cannot become the fallback.
      const bool tried_pivot = std::fabs(d) > st->opt_accum;
      if (tried_pivot) {
        const int r = primal_ratio_and_pivot(env, lp, 0, dir, &change, d);
        // Errors count as outcomes too: they end the pass and go back through result.
        if (r != SPLX_REFUSED) {
          *result = after_pivot(it, r, j, d);
          return true;
        }
        rate(it, &a, &v);
      }
      // Rejected: excluded until the marks are refreshed.
      pw->rejected_count += 1;
      if (j < st->col_ints_len) st->col_ints[j] = SPLX_MARK_REJECTED;
      // Cost, reduced cost and pricing object must learn of the rejection before the next select,
      // or the same column could come up again.
      price_set_primal_cost(lp, j);
      sol->dj[j] = SPLX_NOT_PRICED;
      if (!second && list && listed < L) list[listed++] = j;
      primal_pricing_mark_columns(pw, lp, 1, &j, it.ticks);
      if (tried_pivot) best.offer(j, a, v, change);
      if (second) j = tried + 1 < first_count ? list[tried + 1] : -1;
      else j = it.select();
    }
    // After a pass of refusals a stricter threshold gives later factorizations steadier pivots;
    // the message appears only for a rise above 0.01.
    if (st->markowitz < 0.1) {
      const double old = splx_increase_markowitz_tol(&st->markowitz);
      if (st->markowitz - old > 0.01 && kParamSimdisplay.get(env) != 0)
        msg_printf(env->chan_warning, "Markowitz threshold set to %g\n", st->markowitz);
    }
    return false;
  };

  int result = 0;
  if (pass(false, 0, &result)) return result;
  if (best.good && pw->perturb.shift_enabled && pw->perturb.shifts >= pw->perturb.shift_limit && listed > 0) {
    // Shifting is what blocked these pivots: allow it without limit and try
    // the same candidates again.
    for (int32_t k = 0; k < listed; ++k) {
      const int32_t j = list[k];
      // Undoes the rejection. The count drops only where the mark is still set, so that count and
      // marks stay in step, and the overwritten reduced cost is computed again.
      if (st->col_ints[j] == SPLX_MARK_REJECTED) {
        st->col_ints[j] = SPLX_MARK_ELIGIBLE;
        pw->rejected_count -= 1;
      }
      price_set_primal_cost(lp, j);
      price_recompute_reduced_cost(lp, j, &sol->dj[j], sol->pi, it.ticks);
    }
    primal_pricing_mark_columns(pw, lp, listed, list, it.ticks);
    pw->perturb.shift_limit = SPLX_NO_LIMIT;
    best = Best{};
    if (pass(true, listed, &result)) return result;
  }

  // Fallback.
  bool trouble = false;
  if (lp->factor) {
    SplxFactorView fv;
    if (splx_factor_view(lp, &fv) == 0) {
      trouble = lu_should_refactor(&fv.lu) != 0;
      splx_factor_view_store(lp, &fv);
    }
  }
  // Also taken when every candidate lay within the drift of the duals and the factor has updates,
  // since fresh numbers may then make one usable.
  if (trouble || (best.j < 0 && it.updated())) {
    const int r = it.refactor();
    return r ? r : SPLX_REFUSED;
  }
  const double t = pw->feas_tol;
  if (pw->phase == 2 && sol->itcnt > st->last_shift_iteration && !it.feasible(t)) {
    perturb_primal_shift_all(pw, lp, it.ticks);
    primal_set_phase(lp, 0, it.ticks, t);
    if (pw->phase == 1) {
      // Blocks another shift until an iteration has been counted, so that refusals cannot repeat
      // this step endlessly at the same point.
      st->last_shift_iteration = sol->itcnt;
      return SPLX_REFUSED;
    }
  }
  if (best.j < 0) {
    // Nothing to pivot on even with a fresh factor.
    it.finish(ZRV_STAT_NON_OPTIMAL, 0);
    return 0;
  }
  const int32_t q = best.j;
  st->entering_col = q;
  // Rejection overwrote dj[q] with SPLX_NOT_PRICED, so it must be recomputed before the direction
  // is read from it.
  price_recompute_reduced_cost(lp, q, &sol->dj[q], sol->pi, it.ticks);
  char dir;
  double d;
  primal_entering_direction(lp, q, &dir, &d);
  primal_pricing_mark_columns(pw, lp, 1, &q, it.ticks);
  double change;
  const int r = primal_ratio_and_pivot(env, lp, 1, dir, &change, d);
  return after_pivot(it, r, q, d);
}

// ---------------------------------------------------------------------------
// Retry with the user's tolerances.

int primal_retry_unrelaxed(Environment *env, Problem *lp, int32_t *attempts, int result) {
  PrimalSimplexWork *pw = lp ? lp->primal_work : nullptr;
  // Acts once per run of the attempts counter, and only on a finished result. For instance, an
  // optimal end with feas_tol at 4e-6 against a parameter of 1e-6 goes on with 1e-6.
  if (result != 0 || !pw || !attempts || *attempts > 0) return 0;
  const double eprhs = kParamEprhs.get(env), epopt = pw->user_opt_tol;
  bool applies = false;
  if (lp->solstat == ZRV_STAT_INFEASIBLE) applies = pw->opt_tol_phase1 > SPLX_PHASE1_TOL;
  else if (lp->solstat == ZRV_STAT_OPTIMAL) applies = pw->feas_tol > eprhs || pw->opt_tol > epopt;
  if (!applies) return 0;
  pw->feas_tol = eprhs;
  // The capped tolerance is lowered first, because the tolerance in force is bounded by it.
  // Neither is raised here if it is already tighter.
  pw->feas_tol_capped = std::fmin(pw->feas_tol_capped, eprhs);
  pw->feas_tol_in_force = std::fmin(pw->feas_tol_in_force, pw->feas_tol_capped);
  pw->opt_tol = epopt;
  pw->opt_tol_phase1 = std::fmin(pw->opt_tol_phase1, SPLX_PHASE1_TOL);
  // Makes the next primal_price_step recompute the duals; with the status cleared and 1 returned,
  // the caller can carry on from the present basis.
  pw->refresh_marker = SPLX_REFRESH;
  pw->hold_flag = 0;
  *attempts += 1;
  lp->solstat = ZRV_STAT_NONE;
  lp->solution->primal_feasible = lp->solution->dual_feasible = 0;
  return 1;
}
