// Primal simplex work record and utilities.
#include "simplex/primal/primal_work.h"

#include <cmath>

#include "factor/lu_factor.h"
#include "model/workvec_lp.h"
#include "model/glue.h"
#include "model/valuecheck.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/update/factor_view.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/pricing_objects.h"
#include "simplex/safeguards/progress_monitor.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/common/column_space.h"
#include "simplex/common/work_record.h"
#include "simplex/safeguards/tolerance_ladders.h"
#include "simplex/work_records.h"

namespace {

// Working bounds of the structural columns and working right-hand sides:
// the work record's copies when it exists, else the problem's own.
struct Working {
  // Borrowed pointers: lb and ub are indexed by structural column, rhs by row. They are picked
  // once at construction, so a Working must not outlive the work record it was made from.
  const double *lb, *ub, *rhs;
  explicit Working(const Problem *lp) {
    const PrimalSimplexWork *w = lp->primal_work;
    lb = w ? w->work_lower : lp->data->lb;
    ub = w ? w->work_upper : lp->data->ub;
    rhs = w ? w->work_rhs : lp->data->rhs;
  }
};

// Row of a column beyond the matrix.
int32_t extra_row(const LpData *d, int32_t j) { return d->ineq_rows[j - d->ncols_total]; }

// Bound violation of basic variable j with value x beyond tolerance t, 0
// when within: an artificial by |x|, a structural by its finite working
// bounds, a slack below 0.
double violation(const LpData *d, const Working &b, int32_t j, double x, double t) {
  // Indices are ordered structurals, slacks, artificials. Testing from the top down guarantees
  // that lb and ub, which cover structurals only, are never read for a slack or an artificial.
  if (j >= d->ncols_slack) return std::fabs(x) > t ? std::fabs(x) : 0.0;
  if (j >= d->ncols_total) return x < -t ? -x : 0.0;
  // The amount is measured from the bound itself, not from the tolerance edge: with lower bound 0,
  // t = 0.001 and x = -0.5 the result is 0.5, while x = -0.001 still counts as within.
  if (b.lb[j] > -SPLX_INF && x < b.lb[j] - t) return b.lb[j] - x;
  if (b.ub[j] < SPLX_INF && x > b.ub[j] + t) return x - b.ub[j];
  return 0.0;
}

// A problem without a primal work record counts as phase 2, so its reduced costs use the real
// objective.
int32_t phase_of(const Problem *lp) { return lp->primal_work ? lp->primal_work->phase : 2; }

// d_j = (phase-2 cost) - pi' a_j of structural column j.
double structural_reduced_cost(const LpData *d, const double *pi, int32_t j, int32_t phase) {
  // Multiplying by objsense turns a maximization into a minimization. In phase 1 only basic
  // positions carry a cost, so a structural starts from 0 here.
  double v = phase == 2 ? d->obj[j] * d->objsense : 0.0;
  for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) v -= pi[d->matind[p]] * d->matval[p];
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record.

int primal_init_work(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total, ncap = lp_column_capacity(d);
  TickCounter *ticks = lp_ticks(env);
  const int off = kParamPivotStrategy.get(env) == 0;
  bool fresh;
  PrimalSimplexWork *w = splx_work_prepare(lp, &lp->primal_work, primal_free_work, primal_attach_work, ncap, 0, nullptr, off, ticks, &fresh);
  if (!w) return ZRVERR_NO_MEMORY;
  if (fresh) {
    w->candidate_size = 0;
    w->candidates = nullptr;
    w->ratio = nullptr;
  }

  // Phase 0 means undecided. primal_set_phase counts a return to phase 1 only when it finds 2
  // here, so the first decision of a run is not counted.
  w->phase = 0;
  w->stop_in_phase1 = 0;
  w->pricing_kind = 0;
  w->phase1_returns = 0;
  w->rejected_count = 0;
  w->hold_flag = 0;
  w->refresh_marker = SPLX_REFRESH;
  perturb_record_init(&w->perturb, env);
  w->feas_tol = w->feas_tol_capped = w->feas_tol_in_force = w->opt_tol = 0.0;
  w->opt_tol_phase1 = SPLX_PHASE1_TOL;
  w->phase1_residual_flag = 0;
  progress_init(&w->progress, env, lp);
  w->row_vec.count = 0;
  w->pricing_param = kParamPpriind.get(env);
  w->row_samples = w->ftran_samples = w->btran_samples = 0;
  w->row_work_sum = w->row_length_sum = w->ftran_work_sum = w->btran_work_sum = w->btran_second_sum = 0.0;

  // A reused record loses its pricing objects but keeps its arrays. The return comes before the
  // copying below, so bounds and right-hand sides stay as they were left.
  if (!fresh) {
    price_partial_free(lp);
    price_full_free(lp);
    price_devex_free(lp);
    price_steep_free(lp);
    return 0;
  }
  // The size is widened to 64 bits before the multiplication, and the extra element keeps the
  // request above zero for an empty problem.
  w->work_lower = static_cast<double *>(mem_alloc(8 * (static_cast<uint64_t>(n) + 1)));
  w->work_upper = static_cast<double *>(mem_alloc(8 * (static_cast<uint64_t>(n) + 1)));
  w->work_rhs = static_cast<double *>(mem_alloc(8 * (static_cast<uint64_t>(m) + 1)));
  int st = 0;
  w->ratio = ratio_record_create(env, m, &st);
  // The allocations are checked together, and the row vector is tried only once the others exist.
  // On failure the whole record goes, so no caller meets a half-built one.
  if (!w->work_lower || !w->work_upper || !w->work_rhs || !w->ratio || st != 0 ||
      util_spvec_alloc(&w->row_vec, m) != 0) {
    primal_free_work(lp);
    return ZRVERR_NO_MEMORY;
  }
  // The copies start as the problem's data; the run moves fixed columns out
  // and perturbs them later.
  for (int32_t j = 0; j < n; ++j) w->work_lower[j] = d->lb[j], w->work_upper[j] = d->ub[j];
  for (int32_t i = 0; i < m; ++i) w->work_rhs[i] = d->rhs[i];
  splx_work_note_sizes(w, d);
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + static_cast<uint64_t>(m) + 1);
  return 0;
}

void primal_free_work(Problem *lp) {
  if (!lp_is_valid(lp) || !lp->primal_work) return;
  // The pricing objects are released through the problem, so this happens while lp->primal_work is
  // still set; the record itself goes last, after its members.
  price_partial_free(lp);
  price_full_free(lp);
  price_devex_free(lp);
  price_steep_free(lp);
  PrimalSimplexWork *w = lp->primal_work;
  mem_free(&w->work_lower);
  mem_free(&w->work_upper);
  mem_free(&w->work_rhs);
  util_spvec_free(&w->row_vec);
  ratio_record_free(&w->ratio);
  mem_free(&lp->primal_work);
}

// Tolerances of the work record that answers for the problem object.
int splx_work_tolerances(const Problem *lp, double *feas, double *opt) {
  // The primal record wins when both exist. The pair holds the run's basic tolerances, not the
  // possibly tightened feas_tol_in_force; without any record the outputs stay untouched.
  if (lp && lp->primal_work) {
    *feas = lp->primal_work->feas_tol;
    *opt = lp->primal_work->opt_tol;
    return 1;
  }
  if (lp && lp->dual_work) {
    *feas = lp->dual_work->feas_tol;
    *opt = lp->dual_work->opt_tol;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Run settings.

void primal_set_limits(Environment *env, Problem *lp, int32_t pricing_kind) {
  const LpData *d = lp->data;
  // Costs are used as obj times objsense, so for a maximization the upper objective limit is
  // passed with its sign turned: 100 becomes -100.
  splx_set_run_limits(env, lp, d->nrows,
                      d->objsense >= 0 ? kParamObjllim.get(env)
                                       : -kParamObjulim.get(env));
  PrimalSimplexWork *w = lp->primal_work;
  double eprhs = kParamEprhs.get(env);
  w->opt_tol = w->user_opt_tol = lp_opt_tol(env, lp);
  w->feas_tol = eprhs;
  // The tolerance in force may start tighter than the user's: eprhs 1e-6 with work_tol_a 1e-9
  // gives 1e-9, while feas_tol keeps 1e-6. primal_set_phase tightens the capped value further.
  w->feas_tol_capped = w->feas_tol_in_force = std::fmin(eprhs, d->work_tol_a);
  w->pricing_kind = pricing_kind;
}

// ---------------------------------------------------------------------------
// Basic values, phases and costs.

void primal_compute_x(Problem *lp, double *out, TickCounter *ticks) {
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const Working b(lp);
  const int32_t m = d->nrows, n = d->ncols_total;
  // Starts from the right-hand side and subtracts each nonbasic column at its value. The result
  // still has to be solved with the basis factor to give basic values, as primal_refactor does.
  for (int32_t i = 0; i < m; ++i) out[i] = b.rhs[i];
  uint64_t work = static_cast<uint64_t>(m) + static_cast<uint64_t>(n);
  for (int32_t j = 0; j < n; ++j) {
    int32_t stat = s->status_all[j];
    // Other statuses add nothing here. The loop can stop at the structurals because a nonbasic
    // slack sits at 0.
    if (stat != SPLX_AT_LOWER && stat != SPLX_AT_UPPER) continue;
    double x = stat == SPLX_AT_LOWER ? b.lb[j] : b.ub[j];
    if (x == 0.0) continue;
    // For example, a row with right-hand side 10 and a column at lower bound 2 with coefficient 3
    // is left with 10 - 6 = 4.
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) out[d->matind[p]] -= x * d->matval[p];
    work += 2 * static_cast<uint64_t>(d->matcnt[j]);
  }
  // Superbasic variables rest between their bounds, so their values come from this list. It may
  // name slacks, hence the column fetch that covers them.
  const IndexedValueList *sb = &s->superbasic_primal;
  for (int32_t e = 0; e < sb->count; ++e) {
    PackedSparseVector col;
    lp_get_col_with_slacks(lp, sb->index[e], &col);
    util_spvec_axpy_into_dense(out, &col, ticks, -sb->value[e]);
  }
  tick_add(ticks, work);
}

// Stops at the first basic variable outside its working bounds by more than t; a problem without
// rows is feasible.
int primal_is_feasible(Problem *lp, TickCounter *ticks, double t) {
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const Working b(lp);
  tick_add(ticks, static_cast<uint64_t>(d->nrows) + 1);
  for (int32_t i = 0; i < d->nrows; ++i)
    if (violation(d, b, s->head[i], s->basic_x[i], t) > 0.0) return 0;
  return 1;
}

// The costs of -1 and 1 make minimizing the cost sum drive violated variables back, and the
// violated bound becomes the far end of the temporary range. With bounds [0, 10], x = -3 gets cost
// -1 and range up to 0; x = 12 gets cost 1 and range from 10 upwards.
void primal_set_phase1_row(Problem *lp, int32_t pos) {
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  const Working b(lp);
  const double t = lp->primal_work ? lp->primal_work->feas_tol_in_force : 0.0;
  const int32_t j = s->head[pos];
  const double x = s->basic_x[pos];
  double cost = 0.0, lo = -SPLX_INF, up = SPLX_INF;
  if (j < d->ncols_total) {
    if (d->lb[j] > -SPLX_INF && x < b.lb[j] - t) {
      cost = -1.0;
      up = b.lb[j];
    } else if (d->ub[j] < SPLX_INF && x > b.ub[j] + t) {
      cost = 1.0;
      lo = b.ub[j];
    } else {
      // A structural within tolerance costs nothing and keeps both working bounds, so phase 1
      // steps still respect them.
      lo = b.lb[j];
      up = b.ub[j];
    }
  } else if (x < -t) {
    cost = -1.0;
    up = 0.0;
  } else {
    // An artificial that is not negative costs 1, even at exactly 0, whereas a slack in the same
    // place costs nothing.
    cost = j >= d->ncols_slack ? 1.0 : 0.0;
    lo = 0.0;
  }
  s->basic_cost[pos] = cost;
  s->basic_lower[pos] = lo;
  s->basic_upper[pos] = up;
}

void primal_set_phase2_costs(Problem *lp, TickCounter *ticks) {
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  const Working b(lp);
  const int32_t m = d->nrows, n = d->ncols_total, N = d->ncols_slack;
  // The array exists only under partial pricing, which keeps its own copy of the costs; it must
  // agree with the phase.
  if (double *copy = price_partial_cost_array(lp)) {
    for (int32_t j = 0; j < n; ++j) copy[j] = d->obj[j] * d->objsense;
  }
  for (int32_t i = 0; i < m; ++i) {
    int32_t j = s->head[i];
    if (j < n) {
      s->basic_cost[i] = d->obj[j] * d->objsense;
      s->basic_lower[i] = b.lb[j];
      s->basic_upper[i] = b.ub[j];
    } else {
      s->basic_cost[i] = 0.0;
      s->basic_lower[i] = 0.0;
      // An artificial is pinned to [0, 0] in phase 2, while a slack may grow without limit.
      s->basic_upper[i] = j < N ? SPLX_INF : 0.0;
    }
  }
  // Has to follow the loop, which overwrites basic_cost and would wipe out this correction.
  splx_idxlist_subtract_from(&s->superbasic_dual, s->basic_cost, ticks);
  tick_add(ticks, 2 * static_cast<uint64_t>(m) + static_cast<uint64_t>(n));
}

double primal_set_phase(Problem *lp, int quiet, TickCounter *ticks, double t) {
  PrimalSimplexWork *w = lp->primal_work;
  const int32_t m = lp->data->nrows;
  const bool feasible = primal_is_feasible(lp, ticks, t) != 0;
  if (feasible) {
    primal_set_phase2_costs(lp, ticks);
    w->phase = 2;
  } else {
    // Nonbasic structurals have no cost in phase 1, so the partial pricing copy is cleared.
    if (double *copy = price_partial_cost_array(lp)) {
      for (int32_t j = 0; j < lp->data->ncols_total; ++j) copy[j] = 0.0;
    }
    // Falling back from phase 2 means feasibility was lost, so the tolerance is tightened. The
    // test reads the old phase, so it must precede the assignment below; quiet callers skip both
    // the count and the tightening.
    if (w->phase == 2 && !quiet) {
      ++w->phase1_returns;
      splx_tighten_tolerance_steps(&w->feas_tol_capped);
      w->feas_tol_in_force = w->feas_tol_capped;
    }
    // Runs after the tightening because each row is judged by feas_tol_in_force, not by t.
    for (int32_t i = 0; i < m; ++i) primal_set_phase1_row(lp, i);
    tick_add(ticks, 4 * static_cast<uint64_t>(m));
    w->phase = 1;
  }
  w->refresh_marker = SPLX_REFRESH;
  price_set_primal_costs(lp, ticks);
  price_partial_costs_refreshed(lp);
  // Needs the new phase, which selects between objective and infeasibility sum.
  double v = splx_objective_or_infeasibility(lp, 1, w->phase, ticks);
  lp->solution->objective = v;
  return v;
}

// ---------------------------------------------------------------------------
// Reduced costs.

void primal_compute_reduced_costs(Problem *lp, double *dj, int flag, TickCounter *ticks) {
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  const SimplexState *st = lp->simplex;
  const PrimalSimplexWork *w = lp->primal_work;
  const int32_t m = d->nrows, n = d->ncols_total, N = d->ncols_slack;
  const int32_t phase = phase_of(lp);
  const double *pi = s->pi;
  int32_t *status = s->status_all;
  const bool partial = price_partial_cost_array(lp) != nullptr;
  uint64_t work = static_cast<uint64_t>(m);
  // Two ways through: a full recomputation, or, for an optimal problem or a nonzero flag without
  // partial pricing, an update of the saved columns alone that leaves other nonbasic entries of dj
  // as they were.
  if (partial || (lp->solstat != ZRV_STAT_OPTIMAL && flag == 0)) {
    for (int32_t i = 0; i < m; ++i) dj[s->head[i]] = phase == 2 ? 0.0 : -s->basic_cost[i];
    for (int32_t j = 0; j < n; ++j) {
      if (status[j] == SPLX_BASIC) continue;
      double v = structural_reduced_cost(d, pi, j, phase);
      // The sign is turned at an upper bound so that a negative entry means improvement at either
      // bound: v = 2 at upper is stored as -2, since moving down lowers the cost.
      dj[j] = status[j] == SPLX_AT_UPPER ? -v : v;
      work += 2 * static_cast<uint64_t>(d->matcnt[j]) + 1;
    }
    // When this is skipped, slack entries keep the values the caller's array already holds.
    if (partial || s->itcnt == 0 || (w && w->refresh_marker == SPLX_REFRESH)) {
      for (int32_t j = n; j < N; ++j) {
        if (status[j] == SPLX_BASIC) continue;
        // A slack has a single coefficient and no cost, so its reduced cost is one product.
        double v = -pi[extra_row(d, j)] * d->ineq_coef[j - n];
        dj[j] = status[j] == SPLX_AT_UPPER ? -v : v;
      }
      work += static_cast<uint64_t>(N - n);
    }
    // A column marked fixed can switch bounds instead of entering the basis. Turning status and
    // sign together leaves it with a nonnegative reduced cost.
    for (int32_t j = 0; j < N && j < st->col_ints_len; ++j) {
      if (st->col_ints[j] != SPLX_MARK_FIXED || dj[j] >= 0.0) continue;
      if (status[j] == SPLX_AT_LOWER || status[j] == SPLX_AT_UPPER) {
        status[j] = status[j] == SPLX_AT_LOWER ? SPLX_AT_UPPER : SPLX_AT_LOWER;
        dj[j] = -dj[j];
      }
    }
    tick_add(ticks, work + static_cast<uint64_t>(N));
    return;
  }
  for (int32_t i = 0; i < m; ++i) dj[s->head[i]] = 0.0;
  for (int32_t k = 0; k < st->saved_count; ++k) {
    int32_t j = st->saved_index[k];
    if (flag) {
      dj[j] = 0.0;
      continue;
    }
    if (status[j] != SPLX_AT_LOWER && status[j] != SPLX_AT_UPPER) continue;
    double v = structural_reduced_cost(d, pi, j, phase);
    // The bound is chosen to fit the sign, so the stored value is the magnitude: v = -4 puts the
    // column at upper with 4.
    status[j] = v < 0.0 ? SPLX_AT_UPPER : SPLX_AT_LOWER;
    dj[j] = v < 0.0 ? -v : v;
    work += 2 * static_cast<uint64_t>(d->matcnt[j]) + 1;
  }
  tick_add(ticks, work + static_cast<uint64_t>(st->saved_count));
}

// ---------------------------------------------------------------------------
// Objective or infeasibility.

double splx_objective_or_infeasibility(Problem *lp, int scaled, int mode, TickCounter *ticks) {
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const Working b(lp);
  const int32_t m = d->nrows, n = d->ncols_total;
  double sum = 0.0;
  if (mode == 1) {
    const bool unscale = !scaled && lp_is_scaled(lp);
    for (int32_t i = 0; i < m; ++i) {
      int32_t j = s->head[i];
      // Tolerance 0 counts even violations that the feasibility test would accept.
      double v = violation(d, b, j, s->basic_x[i], 0.0);
      if (v == 0.0) continue;
      // Structurals divide by their column scale, with 1 for columns beyond colcap; slacks and
      // artificials multiply by the scale of their row.
      if (unscale) v = j < n ? v / (j < d->colcap ? d->colscale[j] : 1.0) : v * d->rowscale[extra_row(d, j)];
      sum += v;
    }
    tick_add(ticks, 2 * static_cast<uint64_t>(m) + 1);
    return sum;
  }
  for (int32_t i = 0; i < m; ++i)
    if (s->head[i] < n) sum += d->obj[s->head[i]] * s->basic_x[i];
  for (int32_t j = 0; j < n; ++j) {
    int32_t stat = s->status_all[j];
    // Basic and superbasic variables yield 0 here because they are added separately.
    double x = stat == SPLX_AT_LOWER ? b.lb[j] : stat == SPLX_AT_UPPER ? b.ub[j] : 0.0;
    if (x != 0.0 && std::fabs(x) < SPLX_INF) sum += d->obj[j] * x;
  }
  sum += splx_idxlist_dot(&s->superbasic_primal, d->obj, n, ticks);
  sum += splx_idxlist_bound_dot(&s->superbasic_dual, s->head, n, b.lb, b.ub, ticks);
  tick_add(ticks, static_cast<uint64_t>(m) + static_cast<uint64_t>(n) + 1);
  return sum + (lp->simplex ? lp->simplex->objective_offset : 0.0);
}

// ---------------------------------------------------------------------------
// Refactorization.

int primal_refactor(Environment *env, Problem *lp) {
  SimplexState *st = lp->simplex;
  TickCounter *ticks = lp_ticks(env);
  // The simplex's own view: the repair reaches the primal work's bounds and
  // keeps the pricing row copy and bias weights in step through the hooks.
  SplxFactorView fv;
  int r = splx_factor_view(lp, &fv);
  if (r) return r;
  LuProblem &view = fv.lu;
  // The factorization may change the threshold, so it works on a local copy that is stored back
  // even when an error is returned.
  double mk = st->markowitz;
  r = lu_factor_basis(&view, &mk, 1, nullptr, st->sing_tol);
  const bool repaired = r == SPLX_REPAIRED;
  // A singular basis gets one more try in extended precision. The repaired flag stays set even if
  // that try succeeds, because the first attempt may already have changed the basis.
  if (repaired && kParamNoExtended.get(env) == 0 && !view.factor->extended) {
    r = lu_switch_to_extended(&view);
    if (r == 0) r = lu_factor_basis(&view, &mk, 1, nullptr, st->sing_tol);
  }
  // The view is stored before the error test so that the problem reflects the factorization
  // whatever its result.
  splx_factor_view_store(lp, &fv);
  st->markowitz = mk;
  if (r != 0 && r != SPLX_REPAIRED) return r;
  // Basic values solve B x_B = b - N x_N, so they can be computed only once the basis and its
  // factor are final.
  primal_compute_x(lp, st->row_vals, ticks);
  ftran_dense(view.factor, lp->solution->basic_x, st->row_vals, ticks);
  if (!mdl_all_finite(lp->solution->basic_x, lp->data->nrows)) return ZRVERR_SINGULAR;
  if (repaired) {
    // A repair can change which variables are basic, so phase, costs and bounds are set anew. The
    // quiet call keeps this from counting as a loss of feasibility.
    primal_set_phase(lp, 1, ticks, lp->primal_work->feas_tol);
    progress_snapshot(&lp->primal_work->progress, lp);
  }
  return 0;
}
