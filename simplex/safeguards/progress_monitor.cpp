#include "simplex/safeguards/progress_monitor.h"

#include <cmath>

#include "factor/lu_factor.h"
#include "model/problem.h"
#include "runtime/params.h"
#include "simplex/dual/dual_work.h"
#include "simplex/primal/primal_control.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/primal/primal_work.h"
#include "simplex/safeguards/tolerance_ladders.h"

namespace {

int32_t method_of(const Problem *lp) { return lp->solution ? lp->solution->method : 0; }

// The dual side serves every method but the primal one when a dual work
// record exists.
bool dual_side(const Problem *lp) { return method_of(lp) != SPLX_METHOD_PRIMAL && lp->dual_work; }

int32_t dual_phase(const Problem *lp) { return lp->dual_work ? lp->dual_work->phase : 0; }
int32_t primal_phase(const Problem *lp) { return lp->primal_work ? lp->primal_work->phase : 0; }
int32_t side_phase(const Problem *lp) { return dual_side(lp) ? dual_phase(lp) : primal_phase(lp); }

// The phase kept as the reference phase: the dual record's for the dual
// method codes 2 and 9, the primal record's otherwise.
int32_t reference_phase_of(const Problem *lp) {
  const int32_t m = method_of(lp);
  return m == SPLX_METHOD_DUAL || m == 9 ? dual_phase(lp) : primal_phase(lp);
}

double sense_of(const Problem *lp) { return double(lp->data->objsense); }
double phase_value(const Problem *lp) { return lp->solution->objective; }
int64_t iterations(const Problem *lp) { return lp->solution->itcnt; }

// Phase value adjusted so that progress must exceed 1e-10.
double adjusted(const Problem *lp, double v) {
  const bool dual = dual_side(lp);
  if (side_phase(lp) == 1) return v - 1e-10;
  return dual ? sense_of(lp) * v + 1e-10 : sense_of(lp) * v - 1e-10;
}

// The progress test: the value has moved past the reference by more than
// the drift expected since the last recomputation.
bool progress_test(const ProgressRecord *rec, const Problem *lp) {
  const double drift = double(iterations(lp) - rec->reference_iteration) * 10 * rec->drift_rate;
  const double v = phase_value(lp), sv = sense_of(lp) * v;
  if (method_of(lp) == SPLX_METHOD_DUAL) {
    return dual_phase(lp) == 1 ? rec->reference - drift > v : sv > rec->reference + drift;
  }
  return primal_phase(lp) == 1 ? rec->reference - drift > v : rec->reference - drift > sv;
}

double recompute_value(Problem *lp, TickCounter *ticks) {
  const int32_t phase = side_phase(lp);
  return dual_side(lp) ? dual_objective_or_infeasibility(lp, 1, phase, ticks)
                       : splx_objective_or_infeasibility(lp, 1, phase, ticks);
}

// A residual rule that did not raise the tolerance is followed by a
// relaxation of it and of its companion; returns whether it was relaxed.
bool raise_or_relax(double (*rule)(Problem *, double *, TickCounter *), Problem *lp, double *tol, double *companion,
                    TickCounter *ticks) {
  const double before = *tol;
  if (rule(lp, tol, ticks) > before) return false;
  splx_relax_tolerance(tol);
  if (companion) splx_relax_tolerance(companion);
  return true;
}

// Remedies while a perturbation is active: correct the tolerances to the
// residuals, tighten the capped ones and shift what is still infeasible.
void active_remedies(Environment *env, Problem *lp, TickCounter *ticks) {
  const bool dual = dual_side(lp);
  if (method_of(lp) != SPLX_METHOD_DUAL && lp->primal_work && lp_has_factor(lp))
    btran_dense(reinterpret_cast<LuFactorBase *>(lp->factor), lp->solution->pi, lp->solution->basic_cost, ticks);
  if (side_phase(lp) == 1) {
    if (dual) {
      DualSimplexWork *dw = lp->dual_work;
      if (raise_or_relax(splx_dual_residual_tolerance, lp, &dw->opt_tol, &dw->opt_tol_capped[1], ticks))
        heap_minsel_invalidate(&dw->selector);
    } else {
      PrimalSimplexWork *pw = lp->primal_work;
      raise_or_relax(splx_primal_residual_tolerance, lp, &pw->feas_tol, &pw->feas_tol_in_force, ticks);
    }
    return;
  }
  if (dual) {
    DualSimplexWork *dw = lp->dual_work;
    raise_or_relax(splx_primal_residual_tolerance, lp, &dw->feas_tol, nullptr, ticks);
    if (dw->opt_tol_capped[1] > 1e-13) splx_tighten_tolerance_steps(&dw->opt_tol_capped[1]);
    else splx_relax_tolerance(&dw->opt_tol);
    perturb_dual_shift_all(dw, lp, ticks);
  } else {
    PrimalSimplexWork *pw = lp->primal_work;
    raise_or_relax(splx_dual_residual_tolerance, lp, &pw->opt_tol, nullptr, ticks);
    splx_tighten_tolerance_steps(&pw->feas_tol_in_force);
    perturb_primal_shift_all(pw, lp, ticks);
  }
  (void)env;
}

// Starts (or restarts) the perturbation of the side in use, after moving an
// objective limit the phase-2 value is close to, and runs the side's restart.
int start_perturbation(ProgressRecord *rec, Environment *env, Problem *lp) {
  const double v = phase_value(lp), sv = sense_of(lp) * v, t = 0.01 * std::fabs(v);
  SimplexState *st = lp->simplex;
  PerturbationRecord *pert;
  if (dual_side(lp)) {
    DualSimplexWork *dw = lp->dual_work;
    if (st && dw->phase == 2 && sv > st->objective_limit - t) st->objective_limit += t;
    perturb_dual_start(dw, env, lp);
    pert = &dw->perturb;
  } else {
    PrimalSimplexWork *pw = lp->primal_work;
    // Widens the limit only while the value is far from it, unlike the dual
    // side; kept as the primal method has always done.
    if (st && pw->phase == 2 && sv > st->objective_limit + t) st->objective_limit -= t;
    perturb_primal_start(pw, env, lp);
    pert = &pw->perturb;
  }
  if (pert->starts > 1 && pert->magnitude <= 1e-6) rec->window *= 2;
  return dual_side(lp) ? dual_prepare_iteration(env, lp) : primal_restart(env, lp);
}

// Dual phase 1 with bound flipping can cycle: its value dips and climbs
// again, and every dip counts as progress against a reference that the
// remedies keep renewing. When the phase-1 value has not improved on its
// least value for four check intervals, the phase-1 ratio test stops
// passing breakpoints for the rest of the phase (the next phase 2 sets the
// flag again), which gives the plain test's one-breakpoint steps.
void guard_phase1_cycling(ProgressRecord *rec, Problem *lp) {
  DualSimplexWork *dw = lp->dual_work;
  if (!dual_side(lp) || dw->phase != 1) {
    rec->phase1_best_iteration = -1;
    return;
  }
  const int64_t it = iterations(lp);
  const double v = phase_value(lp);
  if (rec->phase1_best_iteration < 0 || v < rec->phase1_best - 1e-6 * std::fabs(rec->phase1_best) - 1e-10) {
    rec->phase1_best = v;
    rec->phase1_best_iteration = it;
  } else if (it - rec->phase1_best_iteration > 4 * rec->check_interval && dw->ratio) {
    dw->ratio->flipping_allowed = 0;
  }
}

}  // namespace

void progress_init(ProgressRecord *rec, Environment *env, Problem *lp) {
  const int32_t m = lp->data->nrows;
  int32_t limit = 0;
  if (env) param_get_int(env, ZRV_PARAM_PERLIM, &limit);
  if (limit > 0) {
    rec->window = limit;
  } else if (method_of(lp) == SPLX_METHOD_DUAL) {
    rec->window = lp->data->ncols_total >= 1000 ? 100 : 50;
  } else if (method_of(lp) == SPLX_METHOD_PRIMAL) {
    static const struct {
      int32_t rows_below, window;
    } kPrimalWindows[] = {{1000, 400},   {5000, 500},   {7500, 600},   {10000, 700},
                          {15000, 900},  {20000, 1100}, {30000, 1600}, {40000, 2100}};
    rec->window = 2600;
    for (const auto &w : kPrimalWindows)
      if (m < w.rows_below) {
        rec->window = w.window;
        break;
      }
  } else {
    rec->window = m >= 1000 ? 100 : 50;
  }
  rec->check_interval = m < 5000 ? 501 : m < 10000 ? 1000 : m < 50000 ? 2000 : m < 100000 ? 10000 : 20000;
  rec->drift_rate = 1e-6;
  rec->reference = 0.0;
  rec->reference_iteration = rec->action_iteration = 0;
  rec->reference_phase = 0;
  rec->phase1_best = 0.0;
  rec->phase1_best_iteration = -1;
}

void progress_snapshot(ProgressRecord *rec, Problem *lp) {
  rec->reference_phase = reference_phase_of(lp);
  rec->action_iteration = iterations(lp);
  rec->reference = adjusted(lp, phase_value(lp));
}

int progress_recompute(ProgressRecord *rec, Problem *lp, TickCounter *ticks) {
  const int64_t it = iterations(lp);
  if (rec->reference_iteration == it) return 0;
  const double carried = phase_value(lp);
  const double v = recompute_value(lp, ticks);
  lp->solution->objective = v;
  rec->drift_rate = std::fabs(v - carried) / double(it - rec->reference_iteration);
  const int32_t phase = side_phase(lp);
  const double sv = sense_of(lp) * v;
  bool progress;
  if (phase == 1) progress = rec->reference > v;
  else if (dual_side(lp)) progress = rec->reference < sv;
  else progress = rec->reference > sv;
  rec->reference_iteration = it;
  if (!progress) return 0;
  rec->reference_phase = phase;
  rec->action_iteration = it;
  rec->reference = adjusted(lp, v);
  return 1;
}

int progress_check(ProgressRecord *rec, Environment *env, Problem *lp) {
  if (!lp->solution || (!dual_side(lp) && !lp->primal_work)) return 0;
  TickCounter *ticks = lp_ticks(env);
  const int64_t it = iterations(lp);
  const int32_t phase = side_phase(lp);
  guard_phase1_cycling(rec, lp);
  if (rec->check_interval > 0 && (it - rec->reference_iteration) % rec->check_interval == rec->check_interval - 1 &&
      progress_recompute(rec, lp, ticks))
    return 0;
  if (phase != rec->reference_phase) {
    progress_snapshot(rec, lp);
    return 0;
  }
  if (rec->action_iteration + rec->window >= it) return 0;
  if (lp_solver_state_flag(lp)) {
    if (rec->action_iteration + rec->check_interval >= it) return 0;
    if (progress_test(rec, lp)) {
      progress_snapshot(rec, lp);
      return 0;
    }
    if (progress_recompute(rec, lp, ticks)) return 0;
    active_remedies(env, lp, ticks);
    progress_snapshot(rec, lp);
    return 0;
  }
  if (progress_test(rec, lp)) {
    progress_snapshot(rec, lp);
    return 0;
  }
  if (progress_recompute(rec, lp, ticks)) return 0;
  // A failed restart keeps the old reference.
  if (int st = start_perturbation(rec, env, lp)) return st;
  progress_snapshot(rec, lp);
  return 0;
}

void progress_end_perturbation(void *, Environment *env, Problem *lp) {
  SimplexState *st = lp->simplex;
  const double sense = sense_of(lp);
  const double lower = kParamObjllim.get(env), upper = kParamObjulim.get(env);
  double limit;
  if (method_of(lp) == SPLX_METHOD_DUAL && lp->dual_work) {
    perturb_dual_remove(lp->dual_work, env, lp);
    limit = sense == -1 ? -lower : upper;
  } else if (lp->primal_work) {
    perturb_primal_remove(lp->primal_work, env, lp);
    limit = sense < 0 ? -upper : lower;
  } else {
    return;
  }
  if (st) st->objective_limit = limit;
}

void progress_sync_tolerance_caps(int64_t *start_slot, Environment *env, Problem *lp) {
  *start_slot = -1;
  LpData *d = lp->data;
  // A remembered value that differs from the parameter (a NaN differs from
  // everything) is replaced, and the cap starts again from the parameter.
  const double primal = kParamPrimalTolCap.get(env);
  const double dual = kParamDualTolCap.get(env);
  if (!(d->base_tol_a == primal)) d->base_tol_a = d->work_tol_a = primal;
  if (!(d->base_tol_b == dual)) d->base_tol_b = d->work_tol_b = dual;
}

void progress_note_start_iteration(int64_t *start_slot, int64_t iterations) {
  if (*start_slot == -1) *start_slot = iterations;
}

void progress_tighten_tolerance_caps(int64_t start, Environment *env, Problem *lp) {
  if (!lp->simplex || !lp->solution) return;
  LpData *d = lp->data;
  if (lp->simplex->sing_repairs > 0) {
    d->caps_tightening = 0;
    d->work_tol_a = kParamPrimalTolCap.get(env);
    d->work_tol_b = kParamDualTolCap.get(env);
  }
  const bool primal = lp->primal_work != nullptr;
  if ((!primal && !lp->dual_work) || !d->caps_tightening || start < 100 || lp->solution->itcnt < 200) return;
  double *cap = primal ? &d->work_tol_a : &d->work_tol_b;
  const double r = double(lp->solution->itcnt + 1) / double(start + 1);
  if (r >= 50) *cap = std::fmax(*cap / 1000, 1e-9);
  else if (r >= 10) *cap = std::fmax(*cap / 100, 1e-9);
  else if (r >= 2) *cap = std::fmax(*cap / 10, 1e-9);
}
