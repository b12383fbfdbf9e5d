#include "simplex/safeguards/perturbation.h"

#include <cmath>

#include "model/problem.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "simplex/update/factor_view.h"
#include "simplex/pricing/primal_pricing.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/safeguards/tolerance_ladders.h"
#include "simplex/simplex_state.h"

namespace {

// The problem's column space as the perturbation sees it: n matrix columns,
// N base columns, m rows, the objective sense, and per basis position the
// value and the working bounds of the basic variable.
struct Space {
  LpData *d;
  SolutionRecord *sol;
  SimplexState *st;
  int32_t n, N, m;
  double sense;
  double *xb, *lb, *ub;
};

Space space_of(Problem *lp) {
  LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  return Space{d,         sol,        lp->simplex, d->ncols_total, d->ncols_slack, d->nrows, double(d->objsense),
               sol->basic_x, sol->basic_lower, sol->basic_upper};
}

bool is_fixed(const Space &s, int32_t j) { return s.st && s.st->col_ints && s.st->col_ints[j] == SPLX_MARK_FIXED; }

void add_correction(const Space &s, double v) {
  if (s.st) s.st->objective_offset += v;
}

// Row and coefficient of an internal column j >= n.
int32_t internal_row(const Space &s, int32_t j) { return s.d->ineq_rows[j - s.n]; }
double internal_coef(const Space &s, int32_t j) { return s.d->ineq_coef[j - s.n]; }

int display_level(Environment *env) {
  int32_t v = 0;
  if (!env || param_get_int(env, ZRV_PARAM_SIMDISPLAY, &v)) return 0;
  return v;
}

void announce(Environment *env, const char *text, int64_t shifts, bool with_count) {
  if (!display_level(env)) return;
  if (with_count) msg_printf(env->chan_results, text, static_cast<long long>(shifts));
  else msg_printf(env->chan_results, "%s", text);
}

// Steps shared by both starts: count the start and shrink the magnitude on a
// restart (at most 1e-6, tenfold per restart).
void count_start(PerturbationRecord *rec) {
  if (rec->starts++ > 0) rec->magnitude = std::fmin(1e-6, rec->magnitude / 10);
}

void finish_start(PerturbationRecord *rec, Environment *env) {
  rec->active = 1;
  rec->shift_limit = SPLX_NO_LIMIT;
  announce(env, rec->starts == 1 ? "Perturbation started.\n" : "Reperturbation started.\n", 0, false);
}

// The common end of both removals: the record is inactive without shifts,
// the work record's hold is released and its next pricing recomputes from
// scratch, and the counter of tolerance adjustments starts again.
void end_removal(PerturbationRecord *rec, const Space &s, int32_t *hold, int32_t *refresh) {
  rec->active = 0;
  rec->shift_limit = SPLX_NO_LIMIT;
  rec->shifts = 0;
  *hold = 0;
  *refresh = SPLX_REFRESH;
  if (s.st) s.st->tol_adjust[0] = 0;
}

}  // namespace

// A perturbation is active in a work record (read by lp_solver_state_flag).
int primal_work_state(const PrimalSimplexWork *work) { return work->perturb.active != 0; }
int dual_work_state(const DualSimplexWork *work) { return work->perturb.active != 0; }

void perturb_record_init(PerturbationRecord *rec, Environment *env) {
  double mag = 1e-6;
  if (env) param_get_dbl(env, ZRV_PARAM_EPPER, &mag);
  rec->shift_enabled = 1;
  rec->shifts = 0;
  rec->shift_limit = SPLX_NO_LIMIT;
  rec->active = 0;
  rec->starts = 0;
  rec->restore_correction = 0.0;
  rec->magnitude = mag;
}

void perturb_record_init_pivot(PerturbationRecord *rec, int flag) {
  rec->shift_enabled = flag;
  rec->shifts = 0;
  rec->shift_limit = 0;
}

void perturb_dual_start(DualSimplexWork *dw, Environment *env, Problem *lp) {
  PerturbationRecord *rec = &dw->perturb;
  Space s = space_of(lp);
  count_start(rec);
  const double mag = rec->magnitude;
  if (mag < 1000 * dw->opt_tol_capped[1]) dw->opt_tol_capped[0] = dw->opt_tol_capped[1] = mag / 1000;
  const int32_t *status = s.sol->status_all;
  double *cost = dw->work_costs;
  double correction = 0.0;
  // A free nonbasic column draws its number too, so that the draws of the
  // other columns do not depend on which columns are free.
  for (int32_t j = 0; j < s.n; j++) {
    if (is_fixed(s, j) || status[j] == SPLX_BASIC) continue;
    const double delta = s.sense * rand_next_double(env) * mag;
    if (status[j] == SPLX_AT_UPPER) {
      cost[j] -= delta;
      correction += delta * s.d->ub[j];
    } else if (status[j] == SPLX_AT_LOWER) {
      cost[j] += delta;
      correction -= delta * s.d->lb[j];
    }
  }
  for (int32_t j = s.n; j < s.N; j++)
    if (status[j] != SPLX_BASIC) cost[j] += s.sense * rand_next_double(env) * mag;
  add_correction(s, correction);
  finish_start(rec, env);
  tick_add(lp_ticks(env), uint64_t(s.N) + 1);
  // The costs changed: data derived from them goes; the caller recomputes
  // the duals and reduced costs.
  lp_invalidate_for_change(env, lp, 55);
}

void perturb_primal_start(PrimalSimplexWork *pw, Environment *env, Problem *lp) {
  PerturbationRecord *rec = &pw->perturb;
  Space s = space_of(lp);
  count_start(rec);
  const double mag = rec->magnitude;
  if (mag < 100 * pw->feas_tol_in_force) pw->feas_tol_capped = pw->feas_tol_in_force = mag / 100;
  const int32_t *status = s.sol->status_all;
  for (int32_t j = 0; j < s.n; j++) {
    if (status[j] != SPLX_BASIC) continue;
    if (s.d->lb[j] > -SPLX_INF) pw->work_lower[j] -= rand_next_double(env) * mag;
    if (s.d->ub[j] < SPLX_INF) pw->work_upper[j] += rand_next_double(env) * mag;
  }
  for (int32_t j = s.n; j < s.N; j++)
    if (status[j] == SPLX_BASIC) pw->work_rhs[internal_row(s, j)] += internal_coef(s, j) * rand_next_double(env) * mag;
  finish_start(rec, env);
  tick_add(lp_ticks(env), uint64_t(s.N) + 1);
}

void perturb_cost_on_leave(DualSimplexWork *dw, Environment *env, Problem *lp, int32_t j) {
  Space s = space_of(lp);
  const double mag = dw->perturb.magnitude;
  double *cost = dw->work_costs;
  double delta;
  if (j < s.n) {
    if (cost[j] != s.d->obj[j]) return;  // perturbed or shifted before
    delta = s.sense * rand_next_double(env) * mag;
    if (s.sol->status_all[j] == SPLX_AT_UPPER) {
      cost[j] -= delta;
      add_correction(s, delta * s.d->ub[j]);
    } else {
      cost[j] += delta;
      add_correction(s, -delta * s.d->lb[j]);
    }
  } else {
    if (j >= s.N || cost[j] != 0.0) return;
    delta = s.sense * rand_next_double(env) * mag;
    cost[j] += delta;
  }
  // The reduced cost moves towards feasibility by the same amount.
  s.sol->dj[j] += std::fabs(delta);
  tick_add(lp_ticks(env), 1);
}

void perturb_bounds_on_enter(PrimalSimplexWork *pw, Environment *env, Problem *lp, int32_t j) {
  Space s = space_of(lp);
  const double mag = pw->perturb.magnitude;
  if (j >= s.n) {
    if (j >= s.N) return;
    const int32_t r = internal_row(s, j);
    if (pw->work_rhs[r] != s.d->rhs[r]) return;
    const double shift = internal_coef(s, j) * rand_next_double(env) * mag;
    pw->work_rhs[r] += shift;
    if (s.st && s.st->leaving_pos >= 0) s.xb[s.st->leaving_pos] += std::fabs(shift);
  } else {
    const double lo = s.d->lb[j], up = s.d->ub[j];
    const bool has_lo = lo > -SPLX_INF, has_up = up < SPLX_INF;
    const bool untouched = (has_lo && pw->work_lower[j] == lo) || (has_up && pw->work_upper[j] == up);
    if (!untouched) return;
    if (has_lo) pw->work_lower[j] -= rand_next_double(env) * mag;
    if (has_up) pw->work_upper[j] += rand_next_double(env) * mag;
  }
  tick_add(lp_ticks(env), 1);
}

void primal_remove_entering_shift(PrimalSimplexWork *pw, Environment *env, Problem *lp, int32_t j) {
  Space s = space_of(lp);
  if (j < 0 || j >= s.N) return;
  if (j < s.n) {
    // The entering column's value comes from the basic system from now on:
    // only its bounds change.
    pw->work_lower[j] = s.d->lb[j];
    pw->work_upper[j] = s.d->ub[j];
  } else {
    const int32_t r = internal_row(s, j);
    const double removed = s.d->rhs[r] - pw->work_rhs[r];
    if (removed == 0.0) return;
    pw->work_rhs[r] = s.d->rhs[r];
    // a x_j + (rest of row r) = rhs: the same rest of the row now puts the
    // slack at its value plus removed / a.
    if (s.st && s.st->leaving_pos >= 0) s.xb[s.st->leaving_pos] += removed / internal_coef(s, j);
  }
  tick_add(lp_ticks(env), 1);
}

int perturb_dual_shift(DualSimplexWork *dw, Problem *lp, int32_t j) {
  Space s = space_of(lp);
  const double tol = dw->opt_tol_capped[1];
  const int32_t stat = s.sol->status_all[j];
  const double a = s.sol->dj[j];
  double b = -10 * tol;
  if (a < b || stat == SPLX_FREE_OR_SUPERBASIC) b = a;
  if (std::fabs(b) > 1000) return 0;
  s.sol->dj[j] = b == a ? 0.0 : a + 10 * tol;
  const double c = s.sense * b;
  if (stat == SPLX_AT_UPPER) {
    dw->work_costs[j] += c;
    add_correction(s, -c * s.d->ub[j]);
  } else {
    dw->work_costs[j] -= c;
    if (stat == SPLX_AT_LOWER && j < s.n) {
      add_correction(s, c * s.d->lb[j]);
    } else if (stat == SPLX_FREE_OR_SUPERBASIC) {
      const IndexedValueList *sb = &s.sol->superbasic_primal;
      const int32_t slot = splx_idxlist_find(sb, j);
      if (slot >= 0) add_correction(s, c * sb->value[slot]);
    }
  }
  if (dw->phase == 1 && tol <= std::fabs(a)) s.sol->objective -= std::fabs(a);
  price_set_primal_cost(lp, j);
  dw->perturb.shifts++;
  tick_add(splx_problem_ticks(lp), 1);
  return 1;
}

void perturb_dual_shift_all(DualSimplexWork *dw, Problem *lp, TickCounter *ticks) {
  if (!perturb_shifts_allowed(&dw->perturb)) return;
  Space s = space_of(lp);
  const double tol = dw->opt_tol_capped[1];
  const int32_t *status = s.sol->status_all;
  // Free columns are not shifted by the pass; a refused column is skipped.
  for (int32_t j = 0; j < s.N; j++)
    if ((status[j] == SPLX_AT_LOWER || status[j] == SPLX_AT_UPPER) && s.sol->dj[j] < -tol)
      perturb_dual_shift(dw, lp, j);
  tick_add(ticks, uint64_t(s.N) + 1);
}

int perturb_primal_shift(PrimalSimplexWork *pw, Problem *lp, int32_t pos) {
  Space s = space_of(lp);
  const double tol = pw->feas_tol_in_force;
  double *xb = s.xb, *lb = s.lb, *ub = s.ub;
  const int32_t j = s.sol->head[pos];
  const double x = xb[pos], l = lb[pos], u = ub[pos];
  pw->perturb.shifts++;  // counted also when refused
  double g = x < l ? l - x : x - u;
  if (g < 10 * tol && j < s.N) g = 10 * tol;
  if (std::fabs(g) > 1000) return 0;
  if (j < s.n) {
    if (x < l) {
      lb[pos] = l - g;
      pw->work_lower[j] -= g;
    } else {
      ub[pos] = u + g;
      pw->work_upper[j] += g;
    }
  } else {
    const int32_t r = internal_row(s, j);
    const double a = internal_coef(s, j);
    if (x < l) {
      xb[pos] = x + g;
      pw->work_rhs[r] += g * a;
    } else {
      xb[pos] = x - g;
      pw->work_rhs[r] -= g * a;
    }
  }
  tick_add(splx_problem_ticks(lp), 1);
  return 1;
}

void perturb_primal_shift_all(PrimalSimplexWork *pw, Problem *lp, TickCounter *ticks) {
  if (!perturb_shifts_allowed(&pw->perturb)) return;
  Space s = space_of(lp);
  const double tol = pw->feas_tol_in_force;
  const double *xb = s.xb, *lb = s.lb, *ub = s.ub;
  for (int32_t i = 0; i < s.m; i++)
    if ((lb[i] > -SPLX_INF && xb[i] < lb[i] - tol) || (ub[i] < SPLX_INF && xb[i] > ub[i] + tol))
      perturb_primal_shift(pw, lp, i);
  tick_add(ticks, uint64_t(s.m) + 1);
}

void perturb_shift_superbasics(PrimalSimplexWork *pw, Problem *lp, TickCounter *ticks) {
  Space s = space_of(lp);
  IndexedValueList *sb = &s.sol->superbasic_primal;
  int32_t *status = s.sol->status_all;
  // From the last entry to the first: a removal moves the last entry, which
  // has been visited already, into the freed slot.
  for (int32_t k = sb->count - 1; k >= 0; k--) {
    const int32_t j = sb->index[k];
    const double x = sb->value[k];
    if (j < s.n) {
      if (x < pw->work_lower[j]) {
        pw->work_lower[j] = x;
        status[j] = SPLX_AT_LOWER;
      } else if (x > pw->work_upper[j]) {
        pw->work_upper[j] = x;
        status[j] = SPLX_AT_UPPER;
      } else {
        continue;
      }
    } else {
      if (x >= 0) continue;
      pw->work_rhs[internal_row(s, j)] -= x * internal_coef(s, j);
      status[j] = SPLX_AT_LOWER;
    }
    splx_idxlist_remove_at(sb, k);
    pw->perturb.shifts++;
  }
  tick_add(ticks, uint64_t(sb->count) + 1);
}

double perturb_add_cost_shift(DualSimplexWork *dw, Problem *, int32_t j, double x) {
  dw->work_costs[j] += x;
  dw->perturb.shifts++;
  return dw->work_costs[j];
}

void perturb_dual_remove(DualSimplexWork *dw, Environment *env, Problem *lp) {
  PerturbationRecord *rec = &dw->perturb;
  Space s = space_of(lp);
  lp_invalidate_for_change(env, lp, 55);
  // The working costs are copied back, never recomputed, so that the run
  // ends on the problem's own data bit for bit.
  for (int32_t j = 0; j < s.n; j++) dw->work_costs[j] = s.d->obj[j];
  for (int32_t j = s.n; j < s.N; j++) dw->work_costs[j] = 0.0;
  if (!rec->active) {
    announce(env, "Removing shift (%lld).\n", rec->shifts, true);
    if (dw->opt_tol_capped[0] > 1e-13) splx_tighten_tolerance(&dw->opt_tol_capped[0]);
    else splx_relax_tolerance(&dw->opt_tol);
    dw->opt_tol_capped[1] = dw->opt_tol_capped[0];
    if (lp->solstat == ZRV_STAT_INFEASIBLE) rec->shift_enabled = 0;
  } else {
    announce(env, "Removing perturbation.\n", 0, false);
  }
  if (s.st) s.st->objective_offset = rec->restore_correction;
  end_removal(rec, s, &dw->refresh_hold, &dw->refresh_request);
  tick_add(lp_ticks(env), uint64_t(s.N) + 1);
}

void perturb_primal_remove(PrimalSimplexWork *pw, Environment *env, Problem *lp) {
  PerturbationRecord *rec = &pw->perturb;
  Space s = space_of(lp);
  if (!lp_solver_state_flag(lp)) {
    announce(env, "Removing shift (%lld).\n", rec->shifts, true);
    splx_tighten_tolerance(&pw->feas_tol_capped);
    pw->feas_tol_in_force = pw->feas_tol_capped;
    if (lp->solstat == ZRV_STAT_UNBOUNDED) rec->shift_enabled = 0;
  } else {
    announce(env, "Removing perturbation.\n", 0, false);
  }
  // Bounds and right-hand sides are copied back from the problem data.
  for (int32_t j = 0; j < s.n; j++) {
    pw->work_lower[j] = s.d->lb[j];
    pw->work_upper[j] = s.d->ub[j];
  }
  for (int32_t i = 0; i < s.m; i++) pw->work_rhs[i] = s.d->rhs[i];
  if (s.sol && lp_has_primal_superbasics(lp)) {
    IndexedValueList *sb = &s.sol->superbasic_primal;
    int32_t *status = s.sol->status_all;
    bool removed = false;
    for (int32_t k = sb->count - 1; k >= 0; k--) {
      const int32_t j = sb->index[k];
      const double x = sb->value[k];
      if (j < s.n && x < s.d->lb[j]) status[j] = SPLX_AT_LOWER;
      else if (j < s.n && x > s.d->ub[j]) status[j] = SPLX_AT_UPPER;
      else if (j >= s.n && x < 0) status[j] = SPLX_AT_LOWER;
      else if (status[j] == SPLX_FREE_OR_SUPERBASIC) continue;
      splx_idxlist_remove_at(sb, k);
      removed = true;
    }
    if (removed) price_primal_prune_free_lists(lp);
  }
  // A nonbasic column that sat at a shifted or perturbed bound is back at
  // its own bound: the basic values follow it, or the run would go on (and
  // end) with values that no longer satisfy the rows.
  if (lp->factor && lu_factor_is_factored(lp->factor)) splx_refresh_basic_values(lp, lp_ticks(env));
  end_removal(rec, s, &pw->hold_flag, &pw->refresh_marker);
  tick_add(lp_ticks(env), uint64_t(s.n + s.m) + 1);
}
