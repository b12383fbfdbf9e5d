// One dual simplex iteration (see simplex/dual/dual_iteration.h).
#include "simplex/dual/dual_iteration.h"

#include <cmath>

#include "model/glue.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/dual/dual_work.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/update/factor_view.h"
#include "simplex/common/kernel_pending.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/safeguards/tolerance_ladders.h"
#include "simplex/update/basis_update.h"
#include "simplex/host/basis_interface.h"

namespace {

constexpr double kGoodPivot = 1e-8;       // absolute and relative size of a good fallback pivot
constexpr double kVerifiedInfeas = 5e-4;  // an infeasibility that stands without re-verification
constexpr double kTinyPivot = 1e-13;      // stands in for an exactly zero forced pivot

struct Run {
  Environment *env;
  Problem *lp;
  DualSimplexWork *dw;
  SimplexState *st;
  SolutionRecord *sol;
  TickCounter *ticks;
  int32_t m;
};

Run run_of(Environment *env, Problem *lp) {
  return Run{env, lp, lp->dual_work, lp->simplex, lp->solution, lp_ticks(env), lp->data->nrows};
}

int update_count(Problem *lp) { return lp->factor ? lu_update_count(splx_factor_of(lp)) : 0; }

// Hidden final-check level with tolerances that were never relaxed.
int strict_level(const Run &R) {
  const int level = kParamFinalCheck.get(R.env);
  return level != 0 && lp_simplex_tols_within_params(R.env, R.lp) ? level : 0;
}

void set_status(const Run &R, int32_t status, int32_t primal_feasible, int32_t dual_feasible) {
  R.lp->solstat = status;
  R.sol->primal_feasible = primal_feasible;
  R.sol->dual_feasible = dual_feasible;
}

int choose(const Run &R, int32_t *row, int32_t *col) { return dual_pricing_select_row(R.dw, R.lp, row, col, R.ticks); }

// Raises a tolerance from the residuals; after more than two counted raises
// a raise of at most 1e-10 gives way to the fallback instead.
template <class Raise, class Fallback>
void counted_raise(int32_t *count, double *tol, Raise raise, Fallback fallback) {
  const double old = *tol;
  raise();
  *count += 1;
  if (*count > 2 && *tol - old <= 1e-10) {
    *tol = old;
    fallback();
  }
}

void raise_feasibility_tolerance(const Run &R) {
  counted_raise(&R.st->tol_adjust[0], &R.dw->feas_tol,
                [&] { splx_primal_residual_tolerance(R.lp, &R.dw->feas_tol, R.ticks); },
                [&] { splx_relax_tolerance(&R.dw->feas_tol); });
}

void recompute_basic_values(const Run &R) { splx_recompute_basic_values(R.lp, R.st->row_vals, R.ticks); }

}  // namespace

// ---------------------------------------------------------------------------
// Small routines.

void dual_leaving_direction(const Problem *lp, int32_t pos, char *direction, double *infeasibility) {
  const SolutionRecord *s = lp->solution;
  const double x = s->basic_x[pos];
  if (lp->dual_work->phase == 1) {
    *direction = x < 0 ? SPLX_DIR_INCREASE : SPLX_DIR_DECREASE;
    *infeasibility = std::fabs(x);
    return;
  }
  const int32_t slot = splx_idxlist_find(&s->superbasic_dual, pos);
  if (slot < 0) {
    const double l = s->basic_lower[pos];
    if (x < l) {
      *direction = SPLX_DIR_INCREASE;
      *infeasibility = l - x;
    } else {
      *direction = SPLX_DIR_DECREASE;
      *infeasibility = x - s->basic_upper[pos];
    }
    return;
  }
  // A dual superbasic measures from the bound on its entry's side.
  const double bound = s->superbasic_dual.value[slot] < 0 ? s->basic_upper[pos] : s->basic_lower[pos];
  *direction = x < bound ? SPLX_DIR_INCREASE : SPLX_DIR_DECREASE;
  *infeasibility = std::fabs(bound - x);
}

int32_t dual_superbasic_entering_range(const Problem *lp, int32_t pos, char direction, double *range) {
  const SolutionRecord *s = lp->solution;
  *range = SPLX_UNBOUNDED;
  const int32_t slot = splx_idxlist_find(&s->superbasic_dual, pos);
  if (slot < 0) return direction == SPLX_DIR_INCREASE ? SPLX_AT_LOWER : SPLX_AT_UPPER;
  const double e = s->superbasic_dual.value[slot];
  int32_t status;
  if (e < 0) {
    status = SPLX_AT_UPPER;
    if (direction == SPLX_DIR_INCREASE) *range = -e;
  } else {
    status = SPLX_AT_LOWER;
    if (direction == SPLX_DIR_DECREASE) *range = e;
  }
  const int32_t v = s->head[pos];
  return v >= 0 && v < lp->data->ncols_total ? status : SPLX_AT_LOWER;
}

void dual_refresh_primal_values(Problem *lp, TickCounter *ticks) {
  SimplexState *st = lp->simplex;
  if (lp->dual_work->phase == 1) splx_compute_row_activity(lp, st->row_vals, ticks);
  else if (lp->dual_work->phase == 2 && lp->solution->itcnt > 0) primal_compute_x(lp, st->row_vals, ticks);
  splx_recompute_basic_values(lp, st->row_vals, ticks);
}

// ---------------------------------------------------------------------------
// Pricing step.

int dual_price_step(Environment *env, Problem *lp, int32_t *row, int32_t *col) {
  *row = *col = -1;
  const Run R = run_of(env, lp);
  DualSimplexWork *dw = R.dw;
  const bool shortcut = dw->phase == 1 && R.sol->objective < R.m * dw->opt_tol &&
                        dual_feasible_after_box_moves(lp, R.ticks, dw->opt_tol_capped[1]);
  if (!shortcut) {
    if (dw->refresh_request != 0 && dw->refresh_hold == 0) {
      dw->refresh_request = 0;
      dual_refresh_primal_values(lp, R.ticks);
    }
    if (choose(R, row, col)) return 0;
  }

  // 2. Nothing found: fresh factors and eligible rows before deciding.
  bool refactored = false, rechecked = false;
  const bool rejected = dw->rejected_count > 0;
  if (!(strict_level(R) != 0 && !rejected && dw->phase != 1)) {
    // A run continuing a kept factor checks its end on values computed with
    // the updated factor; it is refreshed on the update schedule only.
    if (update_count(lp) > 0 && dw->warm_factor && !rejected) {
      rechecked = true;
    } else if (update_count(lp) > 0) {
      const int s = splx_refactor_dual(env, lp);
      if (s) return s;
      refactored = true;
    }
    if (dw->rejected_count > 0) price_refresh_marked_columns(lp, R.ticks);
  }

  bool decide = false;
  if (dw->phase == 2 && !dual_is_dual_feasible(lp, R.ticks, dw->opt_tol) && !lp_solver_state_flag(lp) &&
      R.st->sing_repairs == 0) {
    // 3. Phase 2 with dual infeasibilities: the optimality tolerance covers
    // the residuals, the phase is decided again.
    const double old = dw->opt_tol;
    counted_raise(&R.st->tol_adjust[0], &dw->opt_tol,
                  [&] { splx_dual_residual_tolerance(lp, &dw->opt_tol, R.ticks); },
                  [&] { splx_relax_tolerance(&dw->opt_tol); });
    if (dw->opt_tol > old && old > 0) {
      dw->opt_tol_capped[1] *= dw->opt_tol / old;
      heap_minsel_invalidate(&dw->selector);
    }
    dual_refresh_primal_values(lp, R.ticks);
    splx_primal_residual_tolerance(lp, &dw->feas_tol, R.ticks);
    dual_set_phase(lp, 0, R.ticks, dw->opt_tol);
    recompute_basic_values(R);
    if (choose(R, row, col)) return 0;
    decide = true;
  } else if (dw->phase == 1) {
    // 4. Phase 1: dual feasible within the tolerance ends it; otherwise the
    // columns are marked again with a tighter tolerance.
    bool feasible = dual_feasible_after_box_moves(lp, R.ticks, dw->opt_tol) != 0;
    if (!feasible) {
      splx_dual_residual_tolerance(lp, &dw->opt_tol, R.ticks);
      feasible = dual_feasible_after_box_moves(lp, R.ticks, dw->opt_tol) != 0;
    }
    if (feasible) {
      decide = true;
    } else {
      if (dw->opt_tol_capped[1] > 1e-13) splx_tighten_tolerance_steps(&dw->opt_tol_capped[1]);
      else splx_relax_tolerance(&dw->opt_tol);
      const int32_t N = lp->data->ncols_slack;
      for (int32_t j = 0; j < N; ++j) dual_mark_column_infeasibility(lp, j, dw->opt_tol_capped[1]);
      tick_add(R.ticks, 4 * static_cast<uint64_t>(N) + 1);
      heap_minsel_invalidate(&dw->selector);
      splx_compute_row_activity(lp, R.st->row_vals, R.ticks);
      recompute_basic_values(R);
      splx_primal_residual_tolerance(lp, &dw->phase1_tol, R.ticks);
      if (choose(R, row, col)) return 0;
    }
  }
  if (!decide && (refactored || rejected || rechecked)) {
    // 5. Fresh values may show a violated row after all.
    dual_refresh_primal_values(lp, R.ticks);
    if (choose(R, row, col)) {
      if (!rechecked) raise_feasibility_tolerance(R);
      return 0;
    }
  }

  // 6. Final decision.
  if (dw->phase == 2) {
    set_status(R, ZRV_STAT_OPTIMAL, 1, 1);
    return 0;
  }
  dual_set_phase(lp, 0, R.ticks, dw->opt_tol);
  if (dw->phase != 2) {
    set_status(R, ZRV_STAT_UNBOUNDED, 0, 0);
    return 0;
  }
  if (dw->pricing_kind == 6) dual_switch_to_steepest_edge(env, lp);
  recompute_basic_values(R);
  if (choose(R, row, col)) return 0;
  set_status(R, ZRV_STAT_OPTIMAL, 1, 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Pivot.

namespace {

// A forced pivot without an entering column never pivots: fresh factors and
// basic values are tried once; a second time at the same iteration on fresh
// factors ends the run with status 6.
int no_entering_column(const Run &R) {
  const int64_t it = R.sol->itcnt;
  if (update_count(R.lp) > 0) {
    const int s = splx_refactor_dual(R.env, R.lp);
    if (s && s != SPLX_REPAIRED) return s;
  } else if (R.dw->stuck_iteration == it) {
    set_status(R, ZRV_STAT_NON_OPTIMAL, 0, 0);
    return 0;
  }
  R.dw->stuck_iteration = it;
  dual_refresh_primal_values(R.lp, R.ticks);
  return SPLX_REFUSED;
}

// A phase-2 row without an entering column shows the LP infeasible only when
// the row's Farkas certificate, taken on the model's unscaled data, proves
// it (y'b exceeds the largest y'Ax over the bounds). On a badly scaled model
// the test can dismiss every candidate as too small, or read a row against a
// huge entry that is no candidate, while the unscaled model is feasible (a
// coefficient of 1e10 on a column fixed at 0 shrinks the rest of its row by
// the row factor). A failed certificate leaves the row to the next
// candidate. When the certificate cannot be formed the row's verdict stands.
bool infeasibility_certified(const Run &R, int32_t r) {
  if (R.dw->phase != 2) return true;
  double proof = 0.0;
  if (splx_dual_farkas_for_column(R.env, R.lp, nullptr, &proof, R.sol->head[r]) != 0) return true;
  return proof > 0.0;
}

// Phase 1: the pivot left the box values it changed (the leaving column, the
// breakpoints the ratio test passed) in the dual work's flip list as
// (column, change). The box problem's right-hand side -A v follows all of
// them, and so do the basic values, except for the entering column, whose
// old box value the primal step has already moved into the basis (unless
// the update refactored, which computed the values from the old marks).
void apply_box_changes(const Run &R, int32_t q) {
  PackedSparseVector *changes = &R.dw->flips;
  if (changes->count == 0) return;
  for (int32_t k = 0; k < changes->count; ++k)
    splx_subtract_column_multiple(R.lp, changes->indices[k], R.ticks, changes->values[k]);
  if (update_count(R.lp) > 0) {
    int32_t kept = 0;
    for (int32_t k = 0; k < changes->count; ++k) {
      if (changes->indices[k] == q) continue;
      changes->indices[kept] = changes->indices[k];
      changes->values[kept++] = changes->values[k];
    }
    changes->count = kept;
  }
  if (changes->count > 0) splx_update_basic_values(R.lp, nullptr, -1, changes, R.ticks, 0.0, 0.0);
  changes->count = 0;
}

}  // namespace

int dual_ratio_and_pivot(Environment *env, Problem *lp, int32_t r, int forced, char direction, double *step,
                         double infeasibility) {
  const Run R = run_of(env, lp);
  DualSimplexWork *dw = R.dw;
  RatioTestRecord *rec = dw->ratio;
  *step = 0.0;
  if (!lp->factor) return ZRVERR_NO_FACTOR;
  LuFactorBase *f = splx_factor_of(lp);
  double range;
  const int32_t sigma = dual_superbasic_entering_range(lp, r, direction, &range);

  DualSteepPricing *steep = dw->steep;
  const bool sampled = steep && dual_sample_iteration(lp);
  if (sampled) {
    uint64_t work = 0;
    btran_unit_cached_counted(f, &dw->rho, r, &work, R.ticks);
    steep->row_solves += 1;
    steep->row_solve_work += static_cast<int64_t>(work);
  } else {
    btran_unit_cached(f, &dw->rho, r, R.ticks);
  }

  util_svec_clear(&dw->pivot_row, R.ticks);
  rec->harris_tol = dw->opt_tol_capped[1];
  rec->pivot_tol = kGoodPivot;
  // Phase 1 keeps the flag as it is (on unless a caller switched it off):
  // its test passes the breakpoints of the unit boxes, which only changes
  // box values; stopping at the first one makes the step vanish on a
  // dual-degenerate start (many zero costs).
  if (dw->phase == 2) rec->flipping_allowed = dw->long_step != 0 ? 1 : 0;
  int64_t work = 0;
  int64_t *counter = sampled ? &work : nullptr;
  int res = dw->phase == 1
                ? ratio_dual_phase1(env, rec, lp, direction, &dw->rho, &dw->pivot_row, range, infeasibility, counter,
                                    R.ticks)
                : ratio_dual_phase2(env, rec, lp, direction, &dw->rho, &dw->pivot_row, range, infeasibility, counter,
                                    R.ticks);
  if (sampled) {
    steep->ratio_tests += 1;
    steep->ratio_work += work;
    steep->pivot_row_entries += dw->pivot_row.count > 0 ? dw->pivot_row.count : 0;
  }
  *step = rec->step;
  if (res == 2 && !infeasibility_certified(R, r)) return forced ? no_entering_column(R) : SPLX_REFUSED;
  if (res == 2) {
    // No entering column: the dual is unbounded along this row.
    set_status(R, ZRV_STAT_INFEASIBLE, 0, 1);
    R.sol->diverging_index = R.sol->head[r];
    return 0;
  }
  if (res == SPLX_REFUSED && !forced) return SPLX_REFUSED;
  if (res != 0 && res != SPLX_REFUSED) return res;

  // Early stop at the objective limit (highest final-check levels only).
  if (!forced && dw->phase == 2 && strict_level(R) > 2 && dw->perturb.shifts == 0 && !dw->perturb.active) {
    const double sense = lp->data->objsense;
    const double obj = R.sol->objective + rec->objective_change * sense;
    if (R.st->objective_limit < obj * sense) {
      R.sol->objective = obj;
      return 0;
    }
  }

  const int32_t q = rec->entering;
  if (q < 0 && forced && range >= SPLX_UNBOUNDED) return no_entering_column(R);
  DenseWorkVector *alpha = nullptr;
  if (q >= 0) {
    alpha = &R.st->entering_column;
    util_svec_clear(alpha, R.ticks);
    const int s = dual_entering_column(dw, alpha, lp, q, &dw->rho, &dw->pivot_row, R.ticks);
    if (s) return s;
    if (alpha->count < 0) util_svec_rebuild_pattern(alpha, R.ticks);
    const double a = std::fabs(alpha->values[r]);
    if (!forced) {
      R.st->leaving_pos = r;
      R.st->entering_col = q;
      R.st->leaving_col = R.sol->head[r];
      SplxFactorView view;
      const int s2 = splx_factor_view(lp, &view);
      if (s2) return s2;
      int ust = 0;
      lu_update_factor(&view.lu, r, q, 0, &ust, a);
      splx_factor_view_store(lp, &view);
      if (ust) return ust == LU_UNSTABLE ? SPLX_REFUSED : ust;
      if (a < kGoodPivot) return SPLX_REFUSED;
    }
    if (alpha->values[r] == 0.0) util_svec_push(alpha, r, kTinyPivot);
  }

  PackedSparseVector *flips = nullptr;
  if (dw->phase == 2) {
    dw->flips.count = ratio_record_flipped_columns(rec, dw->flips.indices, R.ticks);
    flips = &dw->flips;
  }
  const double change = rec->objective_change;
  const int s = splx_basis_update(env, lp, r, sigma, q, flips, &change, alpha, &dw->rho, &dw->pivot_row);
  if (s == 0 && dw->phase == 1) apply_box_changes(R, q);
  return s;
}

// ---------------------------------------------------------------------------
// Iteration.

namespace {

// The best rejected row to force a pivot on.
struct Fallback {
  int32_t row = -1;
  int32_t entering = -1;
  bool good = false;
  double key = -1.0;  // reported step (good) or relative pivot size (bad)

  void consider(int32_t r, const DualSimplexWork *dw, double step) {
    const RatioTestRecord *rec = dw->ratio;
    const int32_t q = rec->entering;
    const double p = q >= 0 && q < dw->pivot_row.dim ? std::fabs(dw->pivot_row.values[q]) : 0.0;
    const double rel = rec->largest_pivot > 0 ? p / rec->largest_pivot : 0.0;
    if (p >= kGoodPivot && rel >= kGoodPivot) {
      if (!good || step > key) row = r, entering = q, key = step, good = true;
    } else if (!good && rel > key) {
      row = r, entering = q, key = rel;
    }
  }
};

// The status 3 of a ratio test is re-verified on fresh factors unless it may
// stand; the result of the step.
int verify_infeasibility(const Run &R, int32_t r, double infeasibility) {
  DualSimplexWork *dw = R.dw;
  if (dw->phase == 2 && kParamFinalCheck.get(R.env) != 0 && R.st->feas_tol <= dw->feas_tol &&
      infeasibility >= kVerifiedInfeas)
    return 0;
  set_status(R, ZRV_STAT_NONE, 0, 0);
  R.sol->diverging_index = -1;
  // A run continuing a kept factor checks on values of the updated factor.
  if (update_count(R.lp) > 0 && !dw->warm_factor) {
    const int s = splx_refactor_dual(R.env, R.lp);
    if (s && s != SPLX_REPAIRED) return s;
  }
  dual_refresh_primal_values(R.lp, R.ticks);
  if (dw->phase == 1) {
    const double old = dw->phase1_tol;
    counted_raise(&R.st->tol_adjust[1], &dw->phase1_tol,
                  [&] { splx_primal_residual_tolerance(R.lp, &dw->phase1_tol, R.ticks); },
                  [&] { dw->phase1_tol = 2.0 * old; });
  }
  dual_set_phase(R.lp, 0, R.ticks, dw->opt_tol);
  if (dw->phase != 2) return SPLX_REFUSED;
  raise_feasibility_tolerance(R);
  recompute_basic_values(R);
  char dir;
  double inf;
  dual_leaving_direction(R.lp, r, &dir, &inf);
  if (!(inf > 0.9999999999 * dw->feas_tol)) return SPLX_REFUSED;
  double step;
  return dual_ratio_and_pivot(R.env, R.lp, r, 0, dir, &step, inf);
}

// Moves a nonbasic column to its other bound (phase-1 repair of a dual
// infeasibility without a basis change).
int move_column(const Run &R, int32_t j) {
  const LpData *d = R.lp->data;
  const int32_t status = R.sol->status_all[j];
  const double dj = R.sol->dj[j];
  int32_t sigma;
  if (status == SPLX_FREE_OR_SUPERBASIC) {
    const bool up = j < d->ncols_total && d->ub[j] < SPLX_INF && (dj < 0 || d->lb[j] <= -SPLX_INF);
    sigma = up ? SPLX_AT_UPPER : SPLX_AT_LOWER;
  } else {
    sigma = 2 - status;
  }
  const int s = splx_basis_update(R.env, R.lp, -1, sigma, j, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (s == 0 && R.dw->phase == 1) apply_box_changes(R, -1);
  return s;
}

}  // namespace

int dual_iterate(Environment *env, Problem *lp, int32_t row, int32_t col) {
  const Run R = run_of(env, lp);
  DualSimplexWork *dw = R.dw;
  const int64_t saved_limit = dw->perturb.shift_limit;
  int result;
  int32_t last_row = row;
  double last_inf = 0.0;
  if (row < 0) {
    if (col < 0) return 0;
    result = move_column(R, col);
  } else {
    const int32_t capacity = dw->candidate_capacity;
    Fallback fb;
    bool second_pass = false;
    int32_t pass_rows[DPRICE_CANDIDATES];
    int32_t pass_count = 0, pass_next = 0;
    int32_t r = row;
    result = SPLX_REFUSED;
    for (;;) {
      // 3. Try the row.
      char dir;
      double inf;
      dual_leaving_direction(lp, r, &dir, &inf);
      last_row = r;
      last_inf = inf;
      if (inf > R.st->feas_tol) {
        double step;
        result = dual_ratio_and_pivot(env, lp, r, 0, dir, &step, inf);
        if (result != SPLX_REFUSED) break;
        fb.consider(r, dw, step);
      }
      // 4. Reject it and take the next candidate.
      int32_t next = -1;
      if (dw->candidates && dw->rejected_count < capacity) {
        dw->candidates[dw->rejected_count++] = r;
        dw->row_marks[r] = SPLX_ROW_REJECTED;
        if (second_pass) {
          while (pass_next < pass_count && dw->row_marks[pass_rows[pass_next]] != 0) ++pass_next;
          if (pass_next < pass_count) next = pass_rows[pass_next++];
        } else {
          int32_t c;
          choose(R, &next, &c);
        }
      }
      if (next >= 0) {
        r = next;
        continue;
      }
      // 5. Every candidate rejected.
      if (R.st->markowitz < 0.1) {
        const double old = splx_increase_markowitz_tol(&R.st->markowitz);
        if (R.st->markowitz - old > 0.01) {
          if (kParamSimdisplay.get(env))
            msg_printf(mdl_warning(env), "Markowitz threshold set to %g\n", R.st->markowitz);
          bias_mark_troubled(&dw->bias);
        }
      }
      const PerturbationRecord &pr = dw->perturb;
      if (fb.good && !second_pass && pr.shift_enabled && pr.shifts >= pr.shift_limit && dw->rejected_count > 0) {
        // Second pass over the rejected rows with shifting unlimited.
        pass_count = dw->rejected_count < DPRICE_CANDIDATES ? dw->rejected_count : DPRICE_CANDIDATES;
        for (int32_t k = 0; k < pass_count; ++k) {
          pass_rows[k] = dw->candidates[k];
          dw->row_marks[pass_rows[k]] = 0;
        }
        dw->rejected_count = 0;
        dw->perturb.shift_limit = SPLX_NO_LIMIT;
        second_pass = true;
        pass_next = 1;
        r = pass_rows[0];
        continue;
      }
      SplxFactorView view;
      bool refactor = false;
      if (splx_factor_view(lp, &view) == 0) {
        refactor = lu_should_refactor(&view.lu) != 0;
        splx_factor_view_store(lp, &view);
      }
      if (refactor || (fb.row < 0 && update_count(lp) > 0)) {
        result = splx_refactor_dual(env, lp);
        if (result == 0 || result == SPLX_REPAIRED) {
          dual_refresh_primal_values(lp, R.ticks);
          result = SPLX_REFUSED;
        }
        break;
      }
      if (dw->phase == 2 && R.st->last_shift_iteration < R.sol->itcnt &&
          !dual_is_dual_feasible(lp, R.ticks, dw->opt_tol)) {
        perturb_dual_shift_all(dw, lp, R.ticks);
        dual_set_phase(lp, 0, R.ticks, dw->opt_tol);
        if (dw->phase == 1) {
          R.st->last_shift_iteration = R.sol->itcnt;
          result = SPLX_REFUSED;
          break;
        }
      }
      // 5.5 Forced pivot on the fallback row.
      if (fb.row < 0 || fb.entering < 0) {
        result = no_entering_column(R);
        break;
      }
      dual_leaving_direction(lp, fb.row, &dir, &inf);
      last_row = fb.row;
      last_inf = inf;
      double step;
      result = dual_ratio_and_pivot(env, lp, fb.row, 1, dir, &step, inf);
      break;
    }
  }
  // 6. A proven infeasibility is checked again before it stands.
  if (result == 0 && lp->solstat == ZRV_STAT_INFEASIBLE && last_row >= 0)
    result = verify_infeasibility(R, last_row, last_inf);
  dw->perturb.shift_limit = saved_limit;
  return result;
}
