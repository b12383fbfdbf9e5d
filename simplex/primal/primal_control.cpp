// Primal pricing control and iteration logs (see simplex/primal/primal_control.h).
#include "simplex/primal/primal_control.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "runtime/util.h"
#include "simplex/update/factor_view.h"
#include "simplex/pricing/primal_pricing.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/pricing_objects.h"
#include "simplex/safeguards/progress_monitor.h"

namespace {

// Both moves start here, so samples taken under the old pricing object do not feed the next
// choice. With zero counts, sampled_decision returns 0 until new samples of the three kinds have
// come in.
void clear_statistics(PrimalSimplexWork *w) {
  w->row_samples = w->ftran_samples = w->btran_samples = 0;
  w->row_work_sum = w->row_length_sum = w->ftran_work_sum = w->btran_work_sum = w->btran_second_sum = 0.0;
}

// The partial-pricing candidates carry mark 1; the object going away, they
// become eligible again.
void clear_partial_marks(Problem *lp) {
  SimplexState *st = lp->simplex;
  if (!st || !st->col_ints) return;
  for (int32_t j = 0; j < st->col_ints_len; ++j)
    if (st->col_ints[j] == SPLX_MARK_PARTIAL) st->col_ints[j] = SPLX_MARK_ELIGIBLE;
}

// The costs and weights of an object that took over from partial pricing.
void took_over_from_partial(Problem *lp, TickCounter *ticks) {
  // The marks go before the object that set them, and costs and weights are rebuilt for the new
  // object. The refresh marker makes primal_price_step recompute the duals before it selects; the
  // progress snapshot comes last so that it records the rebuilt state.
  PrimalSimplexWork *w = lp->primal_work;
  clear_partial_marks(lp);
  price_partial_free(lp);
  w->refresh_marker = SPLX_REFRESH;
  price_set_primal_costs(lp, ticks);
  price_reset_primal_weights(lp, ticks);
  progress_snapshot(&w->progress, lp);
}

// Other error codes pass silently: the move functions return nothing and fall back to the object
// they had.
void report_no_memory(Environment *env, int r) {
  if (r == ZRVERR_NO_MEMORY) msg_printf(mdl_warning(env), "Not enough memory for devex.\n");
}

// Tries to create the steepest-edge object and gives up the old object only once that has worked.
// On failure the old pricing goes on under a non-zero pricing_kind, which makes
// primal_pricing_switch return at once, so the failed creation is not repeated at each call.
void move_to_steep(Environment *env, Problem *lp, TickCounter *ticks) {
  PrimalSimplexWork *w = lp->primal_work;
  clear_statistics(w);
  w->pricing_kind = 3;
  PrimalPartialPricing *partial = w->partial;
  PrimalDevexPricing *devex = w->devex;
  // The slots are null while price_steep_create runs and are refilled before its result is tested.
  // Until then the two locals hold the sole pointers kept here, so a return in between would lose
  // the objects.
  w->partial = nullptr;
  w->devex = nullptr;
  const int r = price_steep_create(env, lp);
  w->partial = partial;
  w->devex = devex;
  if (r) {
    report_no_memory(env, r);
    price_steep_free(lp);
    if (w->partial) {
      price_devex_free(lp);
      price_free_row_copy(lp, ticks);
      w->pricing_kind = -1;
      // Partial pricing needs a candidate list again if the failed creation left none:
      // primal_iterate notes its rejected candidates there and cannot make its second pass without
      // them.
      if (!w->candidates) price_partial_lend_list(lp);
    } else {
      w->pricing_kind = 1;
    }
    return;
  }
  if (w->partial) {
    took_over_from_partial(lp, ticks);
  } else {
    // Coming from devex there are no partial marks to clear. The costs are set first, then the
    // norms are started without given values (null, 0).
    price_devex_free(lp);
    w->refresh_marker = SPLX_REFRESH;
    price_set_primal_costs(lp, ticks);
    price_steep_init_norms(env, lp, nullptr, 0);
    progress_snapshot(&w->progress, lp);
  }
}

// Mirror of move_to_steep with the roles of devex and steepest edge exchanged; on success it does
// not write pricing_kind itself.
void move_to_devex(Environment *env, Problem *lp, TickCounter *ticks) {
  PrimalSimplexWork *w = lp->primal_work;
  clear_statistics(w);
  PrimalPartialPricing *partial = w->partial;
  PrimalSteepPricing *steep = w->steep;
  w->partial = nullptr;
  w->steep = nullptr;
  const int r = price_devex_create(env, lp);
  w->partial = partial;
  w->steep = steep;
  if (r) {
    report_no_memory(env, r);
    price_devex_free(lp);
    if (w->partial) {
      price_free_row_copy(lp, ticks);
      w->pricing_kind = -1;
      if (!w->candidates) price_partial_lend_list(lp);
    } else {
      w->pricing_kind = 3;
    }
    return;
  }
  // Coming from steepest edge, the old object is just freed. The rebuild of costs, weights and
  // progress snapshot belongs to the way from partial pricing.
  if (w->steep) price_steep_free(lp);
  if (w->partial) took_over_from_partial(lp, ticks);
}

// The decision between devex and steepest edge from the sampled work, once
// every sample count exceeds h. 1 for steepest edge, -1 for devex, 0 to stay.
int sampled_decision(PrimalSimplexWork *w, double Z, double n, double f, bool p, int64_t h) {
  if (w->row_samples <= h || w->ftran_samples <= h || w->btran_samples <= h) return 0;
  const double rs = static_cast<double>(w->row_samples), fs = static_cast<double>(w->ftran_samples),
               bs = static_cast<double>(w->btran_samples);
  // cd estimates the work of a devex iteration from the averages, cs that of a steepest-edge one,
  // which adds the row length times the nonzeros per column and the second BTRAN. Averages of 100,
  // 50 and 50 give cd = 300 + 300 + 300 = 900; with Z / (n + 1) = 4, row length 20 and second
  // solve 30, cs = 80 + 180 + 900 = 1160.
  const double cd = 3.0 * (w->row_work_sum / rs) + 6.0 * (w->ftran_work_sum / fs) + 6.0 * (w->btran_work_sum / bs);
  const double cs = (Z / (n + 1.0)) * (w->row_length_sum / rs) + 6.0 * (w->btran_second_sum / bs) + cd;
  // g grows with the iterations done per column, so a long run favours steepest edge. With f = 0.8
  // and p false, g is 1.6 and cd * g = 1440 exceeds 1160: move to steepest edge. The way back
  // needs cs above 2.5 * 1440 = 3600; the gap between the limits keeps the rule from flipping to
  // and fro.
  const double g = (f + 0.8) * (p ? 1.4 : 1.0);
  int move = 0;
  if (w->devex && !w->steep && cs < cd * g) move = 1;
  if (w->steep && !w->devex && 2.5 * cd * g < cs) move = -1;
  // Older samples weigh less: the averages stay, the counts become h.
  const double hd = static_cast<double>(h);
  // For example, 20 samples with sum 2000 and h = 4 become 4 samples with sum 400, average still
  // 100. As the test above wants more than h, one further sample of each kind is due before the
  // next decision with the same h.
  w->row_work_sum *= hd / rs;
  w->row_length_sum *= hd / rs;
  w->ftran_work_sum *= hd / fs;
  w->btran_work_sum *= hd / bs;
  w->btran_second_sum *= hd / bs;
  w->row_samples = w->ftran_samples = w->btran_samples = h;
  return move;
}

}  // namespace

int primal_factor_basis(Problem *lp) {
  SplxFactorView fv;
  int r = splx_factor_view(lp, &fv);
  if (r) return r;
  double mk = lp->simplex->markowitz;
  r = lu_factor_basis(&fv.lu, &mk, 1, nullptr, lp->simplex->sing_tol);
  // Stored back before r is looked at, so the state also follows the factor when factoring failed.
  // The Markowitz tolerance is written back too, because lu_factor_basis gets it by pointer and
  // may change it.
  splx_factor_view_store(lp, &fv);
  lp->simplex->markowitz = mk;
  return r;
}

// ---------------------------------------------------------------------------
// Automatic switch and restart.

int primal_pricing_switch(Environment *env, Problem *lp) {
  PrimalSimplexWork *w = lp ? lp->primal_work : nullptr;
  if (!w || w->pricing_kind != 0 || !(w->partial || w->devex || w->steep)) return 0;
  const LpData *d = lp->data;
  const SimplexState *st = lp->simplex;
  TickCounter *ticks = lp_ticks(env);
  const LuFactorBase *fb = splx_factor_of(lp);
  const double A = fb ? static_cast<double>(lu_get_basis_nnz(fb)) : 0.0;
  const double B = fb ? static_cast<double>(lu_get_factor_nnz(fb)) : 0.0;
  const double Z = st ? static_cast<double>(st->nz_unfixed) : 0.0;
  const double N = d->ncols_slack, n = d->ncols_total, m = d->nrows;
  const double f = static_cast<double>(lp->solution->itcnt) / (N + 1e-10);
  const bool p = lp_solver_state_flag(lp) && kParamPerind.get(env) == 0;
  // q compares the nonzeros outside the basis with those of the factor; the 1e-10 keeps the
  // division defined without a factor. Take Z = 10000, A = 2000, B = 4000, so q = 2, and p false:
  // f = 2 gives 3 > 2 and steepest edge, while f = 1 gives 1.5, too little, but 2.5 > 2 and so
  // devex.
  const double D = Z - A, E = B + 1e-10, q = D / E;

  bool moved = false;
  if (w->partial) {
    if (f * (p ? 2.5 : 1.5) > q) {
      if (!w->steep) move_to_steep(env, lp, ticks), moved = true;
    } else if ((p && 5 * E > D) || (w->phase == 2 && 11 * E > 4 * D) || (m >= 1000 && 2 * E > 3 * D) ||
               2.5 * f > q) {
      if (!w->devex) move_to_devex(env, lp, ticks), moved = true;
    }
  } else {
    // Larger problems need more samples, and leaving steepest edge needs four times as many: N =
    // 5000 gives h = 8 with devex and 32 with steepest edge.
    int64_t h = N < 1000 ? 4 : N < 10000 ? 8 : N < 100000 ? 12 : 16;
    if (w->steep) h *= 4;
    const int decision = sampled_decision(w, Z, n, f, p, h);
    if (decision > 0) move_to_steep(env, lp, ticks), moved = true;
    if (decision < 0) move_to_devex(env, lp, ticks), moved = true;
  }
  // A failed move away from partial pricing leaves that object in its slot, which is how it is
  // told from a successful one.
  if (!moved || w->partial) return 0;
  if (kParamSimdisplay.get(env) != 0) {
    const bool devex = w->devex != nullptr;
    const char *text = lp->solution->itcnt > 0
                           ? (devex ? "Switched to devex.\n" : "Switched to steepest-edge.\n")
                           : (devex ? "Using devex.\n" : "Using steepest-edge.\n");
    msg_printf(env->chan_results, "%s", text);
  }
  return 1;
}

int primal_restart(Environment *env, Problem *lp) {
  SolutionRecord *s = lp->solution;
  PrimalSimplexWork *w = lp->primal_work;
  TickCounter *ticks = lp_ticks(env);
  const LuFactorBase *fb = splx_factor_of(lp);
  const bool factored = lu_factor_is_factored(lp->factor) != 0;
  // Before the first iteration a valid factor is kept even if it carries updates; later, updates
  // are reason enough to factor afresh.
  if (!factored || (s->itcnt > 0 && fb && lu_update_count(fb) > 0)) {
    const int r = primal_factor_basis(lp);
    if (r && r != SPLX_REPAIRED) return r;
  }
  // The order matters: the phase is judged from the new basic values, and the switch reads both
  // the phase and the size of the factor.
  primal_compute_x(lp, lp->simplex->row_vals, ticks);
  ftran_dense(splx_factor_of(lp), s->basic_x, lp->simplex->row_vals, ticks);
  primal_set_phase(lp, 1, ticks, w->feas_tol);
  primal_pricing_switch(env, lp);
  return 0;
}

// ---------------------------------------------------------------------------
// Sampling.

int primal_sample_iteration(Problem *lp) {
  // Tests pricing_param, not pricing_kind, which the moves overwrite. Iteration 46 is measured
  // with steepest edge but not with devex, iteration 0 with both; partial pricing alone gives 0.
  const PrimalSimplexWork *w = lp ? lp->primal_work : nullptr;
  if (!w || w->pricing_param != 0 || !lp->solution) return 0;
  const int64_t it = lp->solution->itcnt;
  return (w->steep && it % 23 == 0) || (w->devex && it % 101 == 0) ? 1 : 0;
}

// The recorders do not check whether the iteration is a sampled one; the caller asks
// primal_sample_iteration first, as primal_ratio_and_pivot does.
void primal_record_row_work(Problem *lp, int64_t work, int32_t row_length) {
  PrimalSimplexWork *w = lp->primal_work;
  ++w->row_samples;
  w->row_work_sum += static_cast<double>(work);
  w->row_length_sum += row_length;
}

void primal_record_ftran_work(Problem *lp, int64_t work) {
  PrimalSimplexWork *w = lp->primal_work;
  ++w->ftran_samples;
  w->ftran_work_sum += static_cast<double>(work);
}

void primal_record_btran_work(Problem *lp, int64_t work, int64_t second) {
  PrimalSimplexWork *w = lp->primal_work;
  ++w->btran_samples;
  w->btran_work_sum += static_cast<double>(work);
  w->btran_second_sum += static_cast<double>(second);
}

// ---------------------------------------------------------------------------
// Logs.

namespace {

// The value a log line shows: the objective in phase 2, the infeasibility
// sum in phase 1 (recomputed when the stored one is negative).
double shown_value(Problem *lp) {
  // In phase 2 a negative value is a legitimate objective and is shown as it is.
  double v = lp->solution->objective;
  if (lp->primal_work->phase == 1 && v < 0) v = splx_objective_or_infeasibility(lp, 1, 1, tick_default_counter());
  return v;
}

// Row of a range column, slack or unit column.
int32_t row_of(const LpData *d, int32_t j) {
  if (j < d->ncols_total) return d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : 0;
  return d->ineq_rows[j - d->ncols_total];
}

// Appends the name of variable j right-aligned so that the field ends at
// column end; a name longer than its room is cut where the next field begins.
void append_variable(Environment *env, const Problem *lp, int32_t j, char *line, size_t end) {
  const LpData *d = lp->data;
  const char *name;
  const char *label = "";
  if (j >= 0 && j < d->ncols) {
    name = util_col_name(env, d->colname, d->ncols, j);
  } else {
    name = util_row_name(env, d->rowname, d->nrows, j >= 0 ? row_of(d, j) : 0);
    label = j < d->ncols_total ? " range" : j < d->ncols_slack ? " slack" : " artif";
  }
  const size_t labelled = std::strlen(label);
  const size_t start = std::strlen(line);
  // With 29 characters in the line and end = 52, a structural name gets 23 and a slack name 17
  // beside its label. When the field is already passed, room is 0: the name vanishes, but the
  // label is still added.
  const size_t room = end > start + labelled ? end - start - labelled : 0;
  char field[512];
  std::snprintf(field, sizeof field, "%*.*s%s", static_cast<int>(room), static_cast<int>(room), name, label);
  // The limit assumes that line is a buffer of 1024 bytes.
  std::strncat(line, field, 1023 - start);
}

}  // namespace

void primal_log_iteration(Environment *env, Problem *lp) {
  // Suspend and restore form a pair around the whole output; a return added in between would leave
  // the ticks suspended.
  tick_suspend(env);
  const int64_t it = lp->solution->itcnt;
  Channel *ch = env->chan_results;
  if (it <= 1) msg_printf(ch, "\nIteration log . . .\n");
  const double v = shown_value(lp);
  if (lp->primal_work->phase == 2)
    msg_printf(ch, "Iteration: %5lld    Objective     = %20.6f\n", static_cast<long long>(it), v);
  else if (lp_is_scaled(lp))
    msg_printf(ch, "Iteration: %5lld    Scaled infeas = %20.6f\n", static_cast<long long>(it), v);
  else
    msg_printf(ch, "Iteration: %5lld    Infeasibility = %20.6f\n", static_cast<long long>(it), v);
  msg_flush_channel(ch);
  tick_restore(env);
}

void primal_log_iteration_detail(Environment *env, Problem *lp) {
  tick_suspend(env);
  const SolutionRecord *s = lp->solution;
  const SimplexState *st = lp->simplex;
  const long long it = static_cast<long long>(s->itcnt);
  Channel *ch = env->chan_results;
  if (it <= 1) msg_printf(ch, "%s", "\nIteration           Objective     "
                                  "       In Variable           Out Variable\n");
  char line[1024];
  if (lp->primal_work->phase == 2) std::snprintf(line, sizeof line, "%6lld   ", it);
  else std::snprintf(line, sizeof line, lp_is_scaled(lp) ? "%6lld sI" : "%6lld  I", it);
  const double v = shown_value(lp);
  char num[64];
  // Below 1e11 the fixed form needs at most 20 characters with its sign, so the columns after it
  // stay aligned; larger values change to the exponent form.
  std::snprintf(num, sizeof num, std::fabs(v) < 1e11 ? "%20.6f" : "%20.6e", v);
  std::strncat(line, num, sizeof line - std::strlen(line) - 1);
  const int32_t q = st->entering_col;
  append_variable(env, lp, q, line, 52);
  // Reads the status after the pivot: an entering variable that is not basic has merely moved to
  // its other bound, so there is no leaving variable to name.
  if (q >= 0 && s->status_all[q] == SPLX_BASIC) {
    append_variable(env, lp, st->leaving_col, line, 75);
    std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
  } else {
    const bool upper = q >= 0 && s->status_all[q] == SPLX_AT_UPPER;
    std::strncat(line, upper ? "    goes to upper bound\n" : "    goes to lower bound\n",
                 sizeof line - std::strlen(line) - 1);
  }
  // Passed as an argument, not as the format, since names may contain percent signs.
  msg_printf(ch, "%s", line);
  tick_restore(env);
}
