// Dual simplex work record, utilities and log (see simplex/dual/dual_work.h).
#include "simplex/dual/dual_work.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "model/glue.h"
#include "model/problem.h"
#include "model/valuecheck.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/util.h"
#include "simplex/update/batch_pivots.h"
#include "simplex/dual/dual_iteration.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/savestart.h"
#include "simplex/common/work_record.h"
#include "factor/lu_factor.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/dual/dual_iteration.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/safeguards/tolerance_ladders.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/pricing/pricing_objects.h"
#include "simplex/safeguards/progress_monitor.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/common/column_space.h"
#include "simplex/work_records.h"

namespace {

// Long-step limit of the ratio test under hidden parameter 1051.
int64_t long_step_limit(Environment *env, const Problem *lp, int32_t setting, int64_t current) {
  // Only settings 2 and -1 can lead to a nonzero limit; any other value returns 0, and so does -1
  // when the run starts from a basis or dual values with advind on. Setting 2 is answered first,
  // so no start overrides it.
  if (setting == 2) return SPLX_NO_LIMIT;
  bool advanced = kParamAdvind.get(env) != 0 && (lp_has_basis(lp) || lp_has_dual_start(lp));
  if (setting != -1 || advanced) return 0;
  const LpData *d = lp->data;
  int64_t boxed = d->ncols_total - d->ncols;  // range columns
  int32_t nonzero = 0;
  double cmax = 0.0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (d->lb[j] > -SPLX_INF && d->ub[j] < SPLX_INF) ++boxed;
    if (d->obj[j] != 0.0) ++nonzero;
    cmax = std::fmax(cmax, std::fabs(d->obj[j]));
  }
  // Boxed columns must outnumber half of ncols_slack, with integer division: for 101 columns the
  // half is 50, so 50 boxed columns still give 0 and 51 go on to the cost test.
  if (d->ncols_slack / 2 >= boxed) return 0;
  // Two or more nonzero costs, none reaching 1e9 in size, give one long step per row as the limit.
  // Otherwise the limit already in the ratio record stays as it is.
  if (nonzero >= 2 && cmax < 1e9) return d->nrows;
  return current;
}

}  // namespace

// Every call resets the scalar settings, while the arrays are allocated only for a fresh record
// and otherwise merely cleared. The tolerances stay at zero until dual_set_limits fills them, so
// that call has to follow before any iteration. When an allocation fails the whole record is
// released and ZRVERR_NO_MEMORY returned.
int dual_init_work(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total, ncap = lp_column_capacity(d);
  TickCounter *ticks = lp_ticks(env);
  const int off = kParamPivotStrategy.get(env) == 0;
  // Arrays made for a smaller model are not reused.
  bool fresh;
  unsigned char *sel_space = nullptr;
  DualSimplexWork *w =
      splx_work_prepare(lp, &lp->dual_work, dual_free_work, dual_attach_work, m, heap_minsel_bytes(n), &sel_space, off, ticks, &fresh);
  if (!w) return ZRVERR_NO_MEMORY;
  heap_minsel_init(&w->selector, sel_space, n, nullptr);
  if (fresh) w->ratio = nullptr;

  w->phase = 0;
  w->pricing_kind = 0;
  w->refresh_hold = 0;
  w->refresh_request = SPLX_REFRESH;
  w->feas_tol = 0.0;
  w->phase1_tol = SPLX_PHASE1_TOL;
  w->residual_flag = 0;
  w->opt_tol = w->opt_tol_capped[0] = w->opt_tol_capped[1] = w->user_opt_tol = 0.0;
  w->rho.count = w->flips.count = w->flip_effect.count = 0;
  w->long_step = kParamLongStep.get(env);
  w->advanced_start = 0;
  w->warm_factor = 0;
  w->pricing_refresh_mark = -1;
  w->phase1_stop = 0;
  w->boxes_flip = 0;
  w->stuck_iteration = -1;
  w->selector.mode = MINSEL_RESTART;
  perturb_record_init(&w->perturb, env);
  progress_init(&w->progress, env, lp);

  if (fresh) {
    w->rejected_count = 0;
    // The sizes are widened to 64 bits before the spare element is added, so a count near the
    // 32-bit limit cannot wrap. The spare element also keeps a model with no rows from asking for
    // zero bytes: m = 0 still requests one entry of 4 bytes.
    const uint64_t mm = static_cast<uint64_t>(m) + 1, nn = static_cast<uint64_t>(ncap) + 1;
    // This list must be able to hold either rows or columns, so it takes the larger size: m = 5
    // with ncap = 3 gives 6 entries.
    const uint64_t list = (ncap > m ? nn : mm);
    w->row_marks = static_cast<int32_t *>(mem_calloc(mm, 4));
    w->work_costs = static_cast<double *>(mem_calloc(nn, 8));
    w->signed_costs = static_cast<double *>(mem_calloc(nn, 8));
    w->phase1_values = static_cast<double *>(mem_calloc(nn, 8));
    w->dual_feasible = static_cast<int32_t *>(mem_calloc(nn, 4));
    w->dual_infeasible = static_cast<int32_t *>(mem_calloc(nn, 4));
    w->index_list = static_cast<int32_t *>(mem_calloc(list, 4));
    int st = 0;
    w->ratio = ratio_record_create(env, ncap, &st);
    bool ok = w->row_marks && w->work_costs && w->signed_costs && w->phase1_values && w->dual_feasible &&
              w->dual_infeasible && w->index_list && w->ratio && st == 0;
    // The chain stops at the first allocation that fails, so dual_free_work below may be handed a
    // partly built record. Any array added here needs its counterpart there.
    ok = ok && util_spvec_alloc(&w->flips, ncap) == 0 && util_spvec_alloc(&w->flip_effect, m) == 0 &&
         util_svec_alloc(&w->row_work, m) == 0 && util_svec_alloc(&w->pivot_row, ncap) == 0 &&
         util_spvec_alloc(&w->rho, m) == 0;
    if (!ok) {
      dual_free_work(lp);
      return ZRVERR_NO_MEMORY;
    }
    splx_work_note_sizes(w, d);
  } else {
    if (w->rejected_count != 0)
      for (int32_t i = 0; i < m; ++i) w->row_marks[i] = 0;
    util_svec_clear(&w->row_work, ticks);
    util_svec_clear(&w->pivot_row, ticks);
  }

  w->ratio->sorted_limit = long_step_limit(env, lp, w->long_step, w->ratio->sorted_limit);
  // Valid costs survive a reuse of the record, including changes made to them since they were
  // copied. Stale ones are copied again from the objective, with zeros beyond the last structural
  // column. The flag is not raised here, so dual_prepare_iteration still sees stale costs and
  // rebuilds the signed ones.
  if (!w->costs_valid) {
    for (int32_t j = 0; j < n; ++j) w->work_costs[j] = d->obj[j];
    for (int32_t j = n; j < w->alloc_cols; ++j) w->work_costs[j] = 0.0;
  }
  tick_add(ticks, static_cast<uint64_t>(w->alloc_cols) + static_cast<uint64_t>(m) + 1);
  return 0;
}

// Does nothing without a work record. The pricing objects and arrays are released first because
// they are reached through the record, which therefore has to go last.
void dual_free_work(Problem *lp) {
  if (!lp_is_valid(lp) || !lp->dual_work) return;
  dual_full_free(lp);
  dual_steep_free(lp);
  DualSimplexWork *w = lp->dual_work;
  ratio_record_free(&w->ratio);
  util_spvec_free(&w->rho);
  util_svec_free(&w->pivot_row);
  util_svec_free(&w->row_work);
  util_spvec_free(&w->flip_effect);
  util_spvec_free(&w->flips);
  mem_free(&w->index_list);
  mem_free(&w->phase1_values);
  mem_free(&w->dual_infeasible);
  mem_free(&w->dual_feasible);
  mem_free(&w->signed_costs);
  mem_free(&w->work_costs);
  mem_free(&w->row_marks);
  mem_free(&lp->dual_work);
}

// Only lowers a flag; the work is done later. The next dual_prepare_iteration then discards kept
// duals and rebuilds the signed costs, and a dual_init_work before it copies the objective afresh,
// which drops any altered costs.
void dual_mark_values_stale(Problem *lp) {
  if (lp && lp->dual_work) lp->dual_work->costs_valid = 0;
}

namespace {

// A user or range column at a bound, not fixed, with both bounds finite (a
// slack of an 'L' or 'G' row has an infinite one): moving it to its other
// bound makes any reduced cost dual feasible.
bool boxed_at_bound(const Problem *lp, int32_t j) {
  const LpData *d = lp->data;
  if (j < 0 || j >= d->ncols_total) return false;
  const int32_t status = lp->solution->status_all[j];
  if (status != SPLX_AT_LOWER && status != SPLX_AT_UPPER) return false;
  const SimplexState *st = lp->simplex;
  // The length test guards columns that lie beyond the mark array; such a column counts as not
  // fixed.
  if (st && st->col_ints && j < st->col_ints_len && st->col_ints[j] == SPLX_MARK_FIXED) return false;
  return d->lb[j] > -SPLX_INF && d->ub[j] < SPLX_INF;
}

}  // namespace

// The answer depends on boxes_flip, which dual_init_work clears and the main loop's start sets
// again. While it is 0, boxed columns are marked and summed in phase 1 like any other column.
bool dual_column_flips_in_phase1(const Problem *lp, int32_t j) {
  const DualSimplexWork *w = lp->dual_work;
  return w && w->boxes_flip && boxed_at_bound(lp, j);
}

// Reduced costs are stored with the sign turned for a column at its upper bound, so a negative
// value means infeasible at either bound. With tol = 1e-6 and dj = -0.5 the column is infeasible,
// and its phase-1 value is 1.0 at the lower bound and -1.0 at the upper; with dj = 0.3 it is
// feasible with value 0.
void dual_mark_column_infeasibility(Problem *lp, int32_t j, double tol) {
  DualSimplexWork *w = lp->dual_work;
  if (!w || j < 0 || j >= lp->data->ncols_slack) return;
  // Clearing comes before the early returns, so a column that has become basic, fixed or flippable
  // leaves no old mark or phase-1 value behind for splx_compute_row_activity to pick up.
  w->dual_feasible[j] = w->dual_infeasible[j] = 0;
  w->phase1_values[j] = 0.0;
  const int32_t status = lp->solution->status_all[j];
  const SimplexState *st = lp->simplex;
  if (status == SPLX_BASIC || (st && st->col_ints && st->col_ints[j] == SPLX_MARK_FIXED)) return;
  // A boxed column is dual feasible at one of its bounds whatever its
  // reduced cost: it neither blocks a phase-1 step nor counts in the box.
  if (dual_column_flips_in_phase1(lp, j)) return;
  const bool infeasible = lp->solution->dj[j] < -tol;
  (infeasible ? w->dual_infeasible : w->dual_feasible)[j] = 1;
  // A free column gets a nonzero value whichever list it is in: dj = -0.5 gives 1.0, and dj = 0.5
  // gives -1.0 although the column is marked feasible.
  if (status == SPLX_FREE_OR_SUPERBASIC) w->phase1_values[j] = infeasible ? 1.0 : -1.0;
  else if (infeasible) w->phase1_values[j] = status == SPLX_AT_UPPER ? -1.0 : 1.0;
}

// ---------------------------------------------------------------------------
// Quantities kept consistent with the basis.

namespace {

// Row of a column beyond the matrix (slack or unit column).
int32_t extra_row(const LpData *d, int32_t j) { return d->ineq_rows[j - d->ncols_total]; }

// Column mark of the simplex state (0 without marks).
int32_t mark_of(const Problem *lp, int32_t j) {
  const SimplexState *st = lp->simplex;
  return st && st->col_ints && j < st->col_ints_len ? st->col_ints[j] : SPLX_MARK_ELIGIBLE;
}

// Dual infeasibility beyond t (0 when within) of a column with reduced cost
// dj and status s: basic, unpriced and fixed columns have none, a free
// structural column counts by |dj|, any other by -dj. Written with selects
// rather than branches: passes over columns of mixed statuses run at the
// speed of their loads.
inline double violation_of(double dj, int32_t s, bool structural, bool fixed, double t) {
  // With t = 1e-6, a column at a bound with dj = -0.5 returns 0.5 and one with dj = 0.5 returns 0;
  // a free structural column returns 0.5 for both. The single & evaluates both sides, which is
  // harmless as no operand has a side effect. An amount equal to t is within the tolerance.
  const bool counted = (s != SPLX_BASIC) & (dj < SPLX_NOT_PRICED) & !fixed;
  const double amount = structural & (s == SPLX_FREE_OR_SUPERBASIC) ? std::fabs(dj) : -dj;
  return counted & (amount > t) ? amount : 0.0;
}

// The same for nonbasic column j < N.
double dual_violation(const Problem *lp, int32_t j, double dj, double t) {
  const bool structural = j < lp->data->ncols_total;
  return violation_of(dj, lp->solution->status_all[j], structural,
                      structural && mark_of(lp, j) == SPLX_MARK_FIXED, t);
}

// Factors the basis with the simplex state's tolerances; the extended build
// first when asked. 0, 9002 for a repaired basis, or an error.
int factor_basis(Environment *env, Problem *lp, int iterations_made, bool to_extended) {
  SimplexState *st = lp->simplex;
  SplxFactorView fv;
  int r = splx_factor_view(lp, &fv);
  if (r) return r;
  // The threshold is passed as a local copy and written back after the call, so a value changed by
  // the factorization becomes the starting one for the next.
  double mk = st->markowitz;
  if (to_extended) r = lu_switch_to_extended(&fv.lu);
  if (r == 0) r = lu_factor_basis(&fv.lu, &mk, iterations_made, nullptr, st->sing_tol);
  // Stored on failure as well as on success, so that the problem's factor and the view agree
  // whatever r says; callers look at the return value only afterwards.
  splx_factor_view_store(lp, &fv);
  st->markowitz = mk;
  (void)env;
  return r;
}

}  // namespace

bool dual_factor_has_updates(Problem *lp) { return lp->factor && lu_update_count(splx_factor_of(lp)) > 0; }

// Solves for nothing itself: it gathers the cost and bounds of each basic variable in row order.
// Callers that recompute duals run it before splx_refresh_duals whenever the basis, costs or
// bounds may have changed.
void splx_compute_duals(Problem *lp, const double *lb, const double *ub, TickCounter *ticks) {
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  const DualSimplexWork *w = lp->dual_work;
  const int32_t m = d->nrows, n = d->ncols_total, N = d->ncols_slack;
  const bool phase2 = w && w->phase == 2;
  // In phase 2 the second pair of bounds, where present, takes precedence over the arrays the
  // caller passed in.
  const double *wl = phase2 && d->lb2 ? d->lb2 : lb;
  const double *wu = phase2 && d->ub2 ? d->ub2 : ub;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = s->head[i];
    // These zeros are the final values for a variable at or beyond N, which is thereby held to the
    // range 0 to 0. A slack keeps the zero lower bound and gets an infinite upper one; only
    // structural columns read the bound arrays.
    double cost = 0.0, lo = 0.0, up = 0.0;
    // The work record's costs come before the model's own, so perturbed or shifted costs reach the
    // duals. The factor objsense makes every run a minimization: with -1, a cost of 3 enters as
    // -3.
    if (v < N) cost = (w ? w->work_costs[v] : (v < n ? d->obj[v] : 0.0)) * d->objsense;
    if (v < n) {
      lo = wl[v];
      up = wu[v];
    } else if (v < N) {
      up = SPLX_INF;
    }
    s->basic_cost[i] = cost;
    s->basic_lower[i] = lo;
    s->basic_upper[i] = up;
  }
  // Has to follow the loop, which overwrites basic_cost and would wipe out the subtraction.
  splx_idxlist_subtract_from(&s->superbasic_dual, s->basic_cost, ticks);
  tick_add(ticks, 4 * static_cast<uint64_t>(m) + 1);
}

// Marks the duals current and resets the removal count before the pricing pass.
// dual_prepare_iteration makes the same two settings by hand when it keeps the stored duals, so a
// change here belongs there too.
void splx_refresh_duals(Problem *lp, double *dj, double *pi, TickCounter *ticks) {
  lp->solution->duals_current = 1;
  lp->solution->superbasic_dual.removal_count = 0;
  price_reduced_costs_from_duals(lp, pi, dj, lp->dual_work ? lp->dual_work->signed_costs : nullptr, ticks);
}

// For N = 100 with the first violation at column 70, block 0 to 63 passes, block 64 to 99 reports
// one, and the inner search moves j to 70; 71 ticks are charged and 0 is returned.
int dual_is_dual_feasible(Problem *lp, TickCounter *ticks, double t) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols_total, N = d->ncols_slack;
  const double *dj = lp->solution->dj;
  const int32_t *status = lp->solution->status_all;
  const SimplexState *st = lp->simplex;
  const int32_t *marks = st ? st->col_ints : nullptr;
  const int32_t marked = marks ? std::min(n, st->col_ints_len) : 0;
  // Blocks of 64 columns are tested at once, and only a block with a
  // violation is searched for the first one (whose index the tick count
  // takes).
  auto violated = [&](int32_t j) -> bool {
    const bool fixed = j < marked && marks[j] == SPLX_MARK_FIXED;
    return violation_of(dj[j], status[j], j < n, fixed, t) > 0.0;
  };
  constexpr int32_t kBlock = 64;
  int32_t j = 0;
  for (; j < N; j += kBlock) {
    const int32_t end = std::min(N, j + kBlock);
    bool any = false;
    for (int32_t k = j; k < end; ++k) any |= violated(k);
    if (any) {
      while (!violated(j)) ++j;
      break;
    }
  }
  // The block step can overshoot: with N = 100 and no violation j ends at 128. Without the clamp
  // the final comparison with N would report infeasible.
  if (j > N) j = N;
  tick_add(ticks, static_cast<uint64_t>(j) + 1);
  return j == N;
}

// Forms minus the matrix times the phase-1 values, so dual_mark_column_infeasibility must have set
// those for all columns first. A value of -1.0 on a column with coefficient 2 adds 2 to that row.
// Without a work record the result is all zeros.
void splx_compute_row_activity(Problem *lp, double *out, TickCounter *ticks) {
  const LpData *d = lp->data;
  const DualSimplexWork *w = lp->dual_work;
  const int32_t m = d->nrows, n = d->ncols_total, N = d->ncols_slack;
  for (int32_t i = 0; i < m; ++i) out[i] = 0.0;
  uint64_t work = static_cast<uint64_t>(m) + static_cast<uint64_t>(N);
  if (w)
    for (int32_t j = 0; j < N; ++j) {
      const double v = w->phase1_values[j];
      if (v == 0.0) continue;
      if (j >= n) {
        out[extra_row(d, j)] -= v * d->ineq_coef[j - n];
        continue;
      }
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) out[d->matind[p]] -= v * d->matval[p];
      work += static_cast<uint64_t>(d->matcnt[j]);
    }
  tick_add(ticks, work);
}

// Applies one column's change to row_vals without rebuilding it as splx_compute_row_activity does.
// An index outside the range is ignored; the range extends to ref_cols when that is larger than
// ncols_slack, and columns from ncols_total on have a single entry.
void splx_subtract_column_multiple(Problem *lp, int32_t j, TickCounter *ticks, double a) {
  const LpData *d = lp->data;
  double *rhs = lp->simplex->row_vals;
  if (j < 0 || j >= (d->ref_cols > d->ncols_slack ? d->ref_cols : d->ncols_slack)) return;
  if (j >= d->ncols_total) {
    rhs[extra_row(d, j)] -= a * d->ineq_coef[j - d->ncols_total];
    tick_add(ticks, 1);
    return;
  }
  for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) rhs[d->matind[p]] -= a * d->matval[p];
  tick_add(ticks, static_cast<uint64_t>(d->matcnt[j]) + 1);
}

// Mode 1 sums the dual infeasibilities with no tolerance, so even tiny ones add up; any other mode
// gives the dual objective. The second path may solve for pi again and so changes the solution
// record, but it leaves dj alone.
double dual_objective_or_infeasibility(Problem *lp, int scaled, int mode, TickCounter *ticks) {
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  const int32_t m = d->nrows, n = d->ncols_total, N = d->ncols_slack;
  const int32_t *status = s->status_all;
  const double *dj = s->dj;
  double sum = 0.0;
  if (mode == 1) {
    const bool unscale = !scaled && lp_is_scaled(lp);
    for (int32_t j = 0; j < N; ++j) {
      if (status[j] == SPLX_BASIC || dj[j] >= SPLX_NOT_PRICED) continue;
      double v = 0.0;
      if (status[j] == SPLX_FREE_OR_SUPERBASIC) v = std::fabs(dj[j]);
      else if (dj[j] < 0.0 && (j >= n || mark_of(lp, j) == SPLX_MARK_ELIGIBLE) && !dual_column_flips_in_phase1(lp, j))
        v = -dj[j];
      if (v == 0.0) continue;
      // Asked for unscaled figures on a scaled problem, a user column's amount is multiplied by
      // its column scale, a range column's is left alone and a slack's is divided by its row's
      // scale.
      if (unscale) v = j < n ? v * (j < d->ncols ? d->colscale[j] : 1.0) : v / d->rowscale[extra_row(d, j)];
      sum += v;
    }
    tick_add(ticks, 2 * static_cast<uint64_t>(N) + 1);
    return sum;
  }
  // basic_cost must be up to date here, since the duals are solved from it. The solve is repeated
  // while the factor carries updates, even if the duals are flagged current.
  if (lp->factor && (dual_factor_has_updates(lp) || !s->duals_current)) {
    btran_dense(splx_factor_of(lp), s->pi, s->basic_cost, ticks);
    s->duals_current = 1;
  }
  for (int32_t i = 0; i < m; ++i) sum += s->pi[i] * d->rhs[i];
  const SimplexState *st = lp->simplex;
  const int32_t *marks = st ? st->col_ints : nullptr;
  const int32_t marked = marks ? std::min(n, st->col_ints_len) : 0;
  const double *lb = d->lb, *ub = d->ub;
  // A column at an infinite bound adds nothing: its reduced cost is zero
  // when dual feasible, and an infinite product helps no one otherwise. The
  // terms are selected rather than branched to (statuses mix without
  // pattern), from loads made whatever the status; a skipped column adds an
  // exact zero.
  auto add = [&](int32_t j, bool fixed) {
    const double v = dj[j], u = ub[j], l = lb[j];
    const int32_t sj = status[j];
    const bool counted = !fixed & (v < SPLX_NOT_PRICED);
    const bool at_upper = counted & (sj == SPLX_AT_UPPER) & (u < SPLX_INF);
    const bool at_lower = counted & (sj == SPLX_AT_LOWER) & (l > -SPLX_INF);
    // The minus sign undoes the turned sign of a reduced cost at the upper bound: dj = 2 with
    // upper bound 4 adds -8, while dj = 2 at a lower bound of 3 adds 6.
    const double tu = -(v * u), tl = v * l;
    sum += (at_upper ? tu : 0.0) + (at_lower ? tl : 0.0);
    if (counted && sj == SPLX_FREE_OR_SUPERBASIC) {
      // A free column contributes only if it is listed as a primal superbasic, at the value stored
      // there; otherwise it rests at zero and adds nothing.
      const int32_t slot = splx_idxlist_find(&s->superbasic_primal, j);
      if (slot >= 0) sum += v * s->superbasic_primal.value[slot];
    }
  };
  // Splitting at the number of marks keeps the second loop from reading past the mark array and
  // spares it the test.
  for (int32_t j = 0; j < marked; ++j) add(j, marks[j] == SPLX_MARK_FIXED);
  for (int32_t j = marked; j < n; ++j) add(j, false);
  sum += splx_idxlist_bound_dot(&s->superbasic_dual, s->head, n, d->lb, d->ub, ticks);
  tick_add(ticks, static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n) + 1);
  // The sum was built in minimization form; objsense turns it back to the problem's own sense, and
  // the offset is added after that, unturned.
  return d->objsense * sum + (lp->simplex ? lp->simplex->objective_offset : 0.0);
}

// row_vals holds phase-1 activities until this point and is overwritten for phase 2 before the
// phase changes, so its content always has to be read according to the phase.
void dual_start_phase2(Problem *lp, TickCounter *ticks) {
  primal_compute_x(lp, lp->simplex->row_vals, ticks);
  lp->dual_work->phase = 2;
}

// Uses the same measure as dual_is_dual_feasible with a tolerance of 0, so a result of at most t
// means that test would pass with t.
double dual_largest_violation(Problem *lp, TickCounter *ticks) {
  const int32_t N = lp->data->ncols_slack;
  const double *dj = lp->solution->dj;
  double most = 0.0;
  for (int32_t j = 0; j < N; ++j) {
    const double v = dual_violation(lp, j, dj[j], 0.0);
    if (v > most) most = v;
  }
  tick_add(ticks, static_cast<uint64_t>(N) + 1);
  return most;
}

namespace {

// The phase from the reduced costs, their dual feasibility known.
int32_t set_phase_as(Problem *lp, int force, TickCounter *ticks, bool feasible) {
  DualSimplexWork *w = lp->dual_work;
  SimplexState *st = lp->simplex;
  const int32_t N = lp->data->ncols_slack;
  if (feasible) {
    dual_start_phase2(lp, ticks);
    w->refresh_request = SPLX_REFRESH;
    lp->solution->objective = dual_objective_or_infeasibility(lp, 1, 2, ticks);
    return 2;
  }
  double c = w->opt_tol_capped[1];
  // Falling back from phase 2 unforced means the tolerances let an infeasibility through. The
  // capped one is tightened while it is above 1e-13; below that opt_tol is relaxed instead, which
  // keeps the run from switching phases for ever tighter demands. A forced call leaves both alone.
  if (w->phase == 2 && !force) {
    if (w->opt_tol_capped[0] > 1e-13) splx_tighten_tolerance_steps(&w->opt_tol_capped[0]);
    else splx_relax_tolerance(&w->opt_tol);
    w->opt_tol_capped[1] = w->opt_tol_capped[0];
    c = w->opt_tol_capped[0];
  }
  // The marks come first because the row activity is computed from the phase-1 values they set,
  // and the tolerance used is the one just adjusted.
  for (int32_t j = 0; j < N; ++j) dual_mark_column_infeasibility(lp, j, c);
  splx_compute_row_activity(lp, st->row_vals, ticks);
  w->phase = 1;
  w->refresh_request = SPLX_REFRESH;
  lp->solution->objective = dual_objective_or_infeasibility(lp, 1, 1, ticks);
  tick_add(ticks, 3 * static_cast<uint64_t>(N) + 1);
  return 1;
}

}  // namespace

// With t = 1e-6, a boxed column at its lower bound with dj = -0.3 moves to the upper bound and its
// dj becomes 0.3. The duals do not change, but basic values computed before a flip no longer fit
// the new bounds, so a caller must have them recomputed.
int32_t dual_flip_boxed_columns(Problem *lp, double t, TickCounter *ticks) {
  DualSimplexWork *w = lp->dual_work;
  SolutionRecord *s = lp->solution;
  const LpData *d = lp->data;
  w->flips.count = 0;
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    if (!(s->dj[j] < -t) || !boxed_at_bound(lp, j)) continue;
    s->status_all[j] = s->status_all[j] == SPLX_AT_LOWER ? SPLX_AT_UPPER : SPLX_AT_LOWER;
    s->dj[j] = -s->dj[j];
    // Comes after the status change because the signed cost follows the bound the column is at.
    price_set_primal_cost(lp, j);
    w->flips.indices[w->flips.count++] = j;
  }
  const int32_t flipped = w->flips.count;
  if (flipped > 0) price_flip_columns(lp, flipped, w->flips.indices, w->index_list, ticks);
  w->flips.count = 0;
  tick_add(ticks, static_cast<uint64_t>(d->ncols_total) + 1);
  return flipped;
}

// The moves go first: a boxed column with dj = -0.3 would fail the test although changing its
// bound cures it. What remains infeasible afterwards really needs phase 1.
int dual_feasible_after_box_moves(Problem *lp, TickCounter *ticks, double t) {
  if (lp->dual_work && lp->dual_work->boxes_flip) dual_flip_boxed_columns(lp, t, ticks);
  return dual_is_dual_feasible(lp, ticks, t);
}

int32_t dual_set_phase(Problem *lp, int force, TickCounter *ticks, double t) {
  return set_phase_as(lp, force, ticks, dual_feasible_after_box_moves(lp, ticks, t) != 0);
}

// The steps depend on one another: factor, signed costs, basic costs and bounds, duals, box moves,
// then the phase chosen from the resulting reduced costs. Kept duals are good for one call only,
// as their flag is cleared at once, and a new factorization or new costs discard them.
int dual_prepare_iteration(Environment *env, Problem *lp) {
  SolutionRecord *s = lp->solution;
  DualSimplexWork *w = lp->dual_work;
  SimplexState *st = lp->simplex;
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  bool kept = s->duals_kept != 0;
  s->duals_kept = 0;
  // An existing factor with updates is redone only after iterations have been made and only if it
  // is not a warm one; this lets a kept basis continue with the factor it came with.
  if (!lp_has_factor(lp) || (s->itcnt != 0 && !w->warm_factor && dual_factor_has_updates(lp))) {
    kept = false;
    const int r = factor_basis(env, lp, s->itcnt != 0, false);
    if (r != 0 && r != SPLX_REPAIRED) return r;
  }
  if (!w->costs_valid) {
    // Costs made anew need not be the ones the kept duals were computed with.
    kept = false;
    price_signed_reduced_costs(lp, ticks);
  }
  // The basic costs and bounds always follow the bounds in force; the duals
  // and reduced costs put back with their basis are those a pricing pass
  // would compute again.
  splx_compute_duals(lp, d->lb, d->ub, ticks);
  if (kept) {
    s->duals_current = 1;
    s->superbasic_dual.removal_count = 0;
  } else {
    splx_refresh_duals(lp, s->dj, s->pi, ticks);
  }
  // Infinite or undefined duals are reported as a singular basis here, before any phase decision
  // rests on them. In the unscaled rerun this error makes the main loop run again with scaling.
  if (!mdl_all_finite(s->pi, d->nrows)) return ZRVERR_SINGULAR;
  if (st->flip_request) {
    st->flip_request = 0;
    dual_flip_boxed_columns(lp, w->opt_tol, ticks);
  }
  // Kept reduced costs come with their largest dual infeasibility: a value
  // within the tolerance says dual feasible without a pass (the statuses and
  // marks of the nonbasic columns are the ones it was measured on).
  if (kept && s->kept_dual_max <= w->opt_tol) set_phase_as(lp, 1, ticks, true);
  else dual_set_phase(lp, 1, ticks, w->opt_tol);
  return 0;
}

int splx_refactor_dual(Environment *env, Problem *lp) {
  SolutionRecord *s = lp->solution;
  DualSimplexWork *w = lp->dual_work;
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  int r = factor_basis(env, lp, 1, false);
  const bool repaired = r == SPLX_REPAIRED;
  // A repair replaces basis columns, so costs, bounds and phase set for the old basis no longer
  // fit. The variable keeps the outcome of the first attempt: even if the extended factorization
  // then succeeds, the basis has already changed and the rebuilding below is still due.
  if (repaired) {
    if (kParamNoExtended.get(env) == 0 && !splx_factor_of(lp)->extended) {
      r = factor_basis(env, lp, 1, true);
      if (r != 0 && r != SPLX_REPAIRED) return r;
    }
    price_signed_reduced_costs(lp, ticks);
    splx_compute_duals(lp, d->lb, d->ub, ticks);
  } else if (r != 0) {
    return r;
  }
  splx_refresh_duals(lp, s->dj, s->pi, ticks);
  if (!mdl_all_finite(s->pi, d->nrows)) return ZRVERR_SINGULAR;
  if (repaired) {
    dual_set_phase(lp, 1, ticks, w->opt_tol);
    progress_snapshot(&w->progress, lp);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Run settings, retry and the reduced costs of the removed fixed columns.

void dual_set_limits(Environment *env, Problem *lp, int32_t pricing_kind) {
  const LpData *d = lp->data;
  // The limit is expressed for a minimization. When maximizing, the lower objective limit is
  // negated into an upper one: 50 becomes -50.
  splx_set_run_limits(env, lp, d->ncols_total,
                      d->objsense >= 0 ? kParamObjulim.get(env)
                                       : -kParamObjllim.get(env));
  DualSimplexWork *w = lp->dual_work;
  const double epopt = w->user_opt_tol = lp_opt_tol(env, lp);
  w->feas_tol = kParamEprhs.get(env);
  w->opt_tol = epopt;
  // Only the capped pair is held down by work_tol_b; opt_tol and user_opt_tol keep the user's
  // value, against which dual_retry_unrelaxed later detects a relaxation.
  w->opt_tol_capped[0] = w->opt_tol_capped[1] = std::fmin(epopt, d->work_tol_b);
  w->advanced_start = lp_has_start(lp) && kParamAdvind.get(env) != 0;
  w->pricing_kind = pricing_kind;
}

// Sends the run back once when its status was reached under tolerances looser than the user's. The
// attempt counter belongs to the caller, who resets it for a rerun.
int dual_retry_unrelaxed(Environment *env, Problem *lp, int32_t *attempts, int result) {
  DualSimplexWork *w = lp->dual_work;
  if (result != 0 || !w || *attempts > 0) return 0;
  const double eprhs = kParamEprhs.get(env), epopt = w->user_opt_tol;
  const bool applies = (lp->solstat == ZRV_STAT_UNBOUNDED && w->phase1_tol > SPLX_PHASE1_TOL) ||
                       (lp->solstat == ZRV_STAT_OPTIMAL && (w->feas_tol > eprhs || w->opt_tol > epopt));
  if (!applies) return 0;
  w->feas_tol = eprhs;
  w->phase1_tol = std::fmin(SPLX_PHASE1_TOL, w->phase1_tol);
  w->opt_tol = epopt;
  w->opt_tol_capped[0] = std::fmin(epopt, w->opt_tol_capped[0]);
  // Uses the entry just lowered above, so the second never exceeds the first: with epopt = 1e-6
  // and entries 1e-5 and 1e-4, both end at 1e-6.
  w->opt_tol_capped[1] = std::fmin(w->opt_tol_capped[0], w->opt_tol_capped[1]);
  ++*attempts;
  w->refresh_request = SPLX_REFRESH;
  w->refresh_hold = 0;
  lp->solstat = 0;
  lp->solution->primal_feasible = lp->solution->dual_feasible = 0;
  return 1;
}

// The columns removed before the run took no part in pricing, so their reduced costs are worked
// out here from the final duals and the model's own costs. pi must therefore be current, and the
// call has to precede the return of the fixed columns. Mode 1 just sets them to zero.
void dual_fixed_reduced_costs(Problem *lp, double *dj, int mode, TickCounter *ticks) {
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  const SimplexState *st = lp->simplex;
  for (int32_t i = 0; i < d->nrows; ++i) dj[s->head[i]] = 0.0;
  uint64_t work = static_cast<uint64_t>(d->nrows) + 1;
  for (int32_t k = 0; st && k < st->saved_count; ++k) {
    const int32_t j = st->saved_index[k];
    if (j < 0 || j >= d->ncols_slack) continue;
    if (mode == 1) {
      dj[j] = 0.0;
      continue;
    }
    if (j >= d->ncols_total || (s->status_all[j] != SPLX_AT_LOWER && s->status_all[j] != SPLX_AT_UPPER)) continue;
    double v = d->obj[j] * d->objsense;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) v -= s->pi[d->matind[p]] * d->matval[p];
    // Only a column fixed now may sit at either bound by the sign of its
    // cost: a column of the list whose bounds were opened since keeps its
    // status, which its value and its signed cost follow.
    if (!(d->ub[j] - d->lb[j] < SPLX_FIXED_GAP)) {
      dj[j] = s->status_all[j] == SPLX_AT_UPPER ? -v : v;
      work += 2 * static_cast<uint64_t>(d->matcnt[j]) + 1;
      continue;
    }
    // With equal bounds the side is free to choose: v = -0.4 puts the column at its upper bound
    // with dj = 0.4, so a fixed column never shows as dual infeasible.
    const int32_t now = v < 0.0 ? SPLX_AT_UPPER : SPLX_AT_LOWER;
    if (now != s->status_all[j]) {
      s->status_all[j] = now;
      price_set_primal_cost(lp, j);
    }
    dj[j] = v < 0.0 ? -v : v;
    work += 2 * static_cast<uint64_t>(d->matcnt[j]) + 1;
  }
  tick_add(ticks, work);
}

// Runs only if more basis repairs happened than sing_quiet allows for. It returns 1 to continue
// the run with the rows freed, and 0 when the status, possibly changed here, is to stand.
int dual_free_fixed_rows(Environment *env, Problem *lp, int32_t *attempts) {
  const SimplexState *st = lp->simplex;
  DualSimplexWork *w = lp->dual_work;
  SolutionRecord *s = lp->solution;
  if (st->sing_repairs <= st->sing_quiet) return 0;
  if (lp->solstat != ZRV_STAT_OPTIMAL && lp->solstat != ZRV_STAT_UNBOUNDED) return 0;
  const LpData *d = lp->data;
  const double tol = w->phase == 1 ? w->phase1_tol : w->feas_tol;
  const bool scaled = lp_is_scaled(lp);
  const int display = kParamSimdisplay.get(env);
  Channel *warn = env ? env->chan_warning : nullptr;
  int64_t marked = 0, violated = 0;
  for (int32_t i = 0; i < d->nrows; ++i) {
    if (w->row_marks[i] != SPLX_ROW_FIXED) continue;
    // Clearing the mark is what frees the row, and it is done whether or not the row violates a
    // bound. A second call thus sees only rows fixed since.
    w->row_marks[i] = 0;
    ++marked;
    const double x = s->basic_x[i];
    double shown;
    // Violations are shown as negative on both sides: with tol = 1e-6, x = -0.2 against a finite
    // lower bound and x = 0.2 against a finite upper bound both print -0.2.
    if (x < -tol && s->basic_lower[i] > -SPLX_INF) shown = x;
    else if (x > tol && s->basic_upper[i] < SPLX_INF) shown = -x;
    else continue;
    ++violated;
    if (display && warn)
      msg_printf(warn, scaled ? "Scaled reduced cost of fixed row '%.255s' %g\n" : "Reduced cost of fixed row '%.255s' %g\n",
                 util_row_name(env, d->rowname, d->nrows, s->head[i] >= d->ncols_total ? extra_row(d, s->head[i]) : i),
                 shown);
  }
  Channel *out = env ? env->chan_results : nullptr;
  if (violated > 0 && *attempts == 0) {
    ++*attempts;
    if (out) msg_printf(out, "Attempting to free fixed rows.\n");
    lp->solstat = 0;
    s->primal_feasible = s->dual_feasible = 0;
    w->refresh_request = SPLX_REFRESH;
    w->refresh_hold = 0;
    return 1;
  }
  if (violated > 0) {
    if (out) msg_printf(out, "There are %lld violations to optimality.\n", static_cast<long long>(violated));
    // The freed rows still violate their bounds: the basis is not primal
    // feasible, while its reduced costs are (in phase 2).
    lp->solstat = ZRV_STAT_NON_OPTIMAL;
    s->primal_feasible = 0;
    s->dual_feasible = w->phase == 2 ? 1 : 0;
  } else if (marked > 0 && out) {
    msg_printf(out, "Fixed rows satisfy optimality criteria.\n");
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Iteration log.

namespace {

// Places text into line at column col, growing the line with blanks; text
// that runs beyond its field is cut by the next placement.
void place(std::string &line, size_t col, const char *text) {
  if (line.size() < col) line.resize(col, ' ');
  line.replace(col, std::string::npos, text);
}

// Name field of variable v in 23 characters: a user column's name, else the
// name of its row followed by its kind.
void place_variable(Environment *env, const Problem *lp, std::string &line, size_t col, int32_t v) {
  const LpData *d = lp->data;
  char buf[512];
  if (v < d->ncols) {
    // The width is a minimum, not a maximum: a 30-character name runs on past its field, and the
    // next placement, 23 columns further, cuts it.
    snprintf(buf, sizeof buf, "%23s", util_col_name(env, d->colname, d->ncols, v));
    place(line, col, buf);
    return;
  }
  const bool range = v < d->ncols_total;
  // A range column is named after the row of its first matrix entry; the kind then adds 6
  // characters to the 17 of the name, filling the 23.
  const int32_t row = range ? d->matind[d->matbeg[v]] : extra_row(d, v);
  snprintf(buf, sizeof buf, "%17s", util_row_name(env, d->rowname, d->nrows, row));
  place(line, col, buf);
  place(line, col + 17, range ? " range" : v < d->ncols_slack ? " slack" : " artif");
}

// The phase-1 figure: the stored one, recomputed when it is negative.
double phase1_figure(Problem *lp, TickCounter *ticks) {
  const double v = lp->solution->objective;
  return v < 0.0 ? dual_objective_or_infeasibility(lp, 1, 1, ticks) : v;
}

}  // namespace

void dual_log_iteration(Environment *env, Problem *lp) {
  if (!env || !env->chan_results || !env->chan_results->first) return;  // nobody reads the line
  TickCounter *ticks = tick_default_counter();
  Channel *ch = env->chan_results;
  const long long it = lp->solution->itcnt;
  if (it <= 1) msg_printf(ch, "\nIteration log . . .\n");
  if (lp->dual_work->phase == 1) {
    const char *fmt = lp_is_scaled(lp) ? "Iteration: %5lld   Scaled dual infeas = %20.6f\n"
                                       : "Iteration: %5lld   Dual infeasibility = %20.6f\n";
    msg_printf(ch, fmt, it, phase1_figure(lp, ticks));
  } else {
    msg_printf(ch, "Iteration: %5lld   Dual objective     = %20.6f\n", it, lp->solution->objective);
  }
  msg_flush_channel(ch);
}

void dual_log_iteration_detail(Environment *env, Problem *lp) {
  if (!env || !env->chan_results || !env->chan_results->first) return;  // nobody reads the line
  TickCounter *ticks = tick_default_counter();
  Channel *ch = env->chan_results;
  const SimplexState *st = lp->simplex;
  const long long it = lp->solution->itcnt;
  const bool phase1 = lp->dual_work->phase == 1;
  if (it <= 1) msg_printf(ch, "\nIteration      Dual Objective     %s", "       In Variable           Out Variable\n");
  std::string line;
  char buf[64];
  // The three formats are each 9 characters wide for numbers up to six digits, which sets the
  // following columns: the figure takes 20 from 9, the names 23 each from 29 and 52, and the line
  // ends at 75.
  snprintf(buf, sizeof buf, phase1 ? (lp_is_scaled(lp) ? "%6lld sI" : "%6lld  I") : "%6lld   ", it);
  place(line, 0, buf);
  const double v = phase1 ? phase1_figure(lp, ticks) : lp->solution->objective;
  // Below 1e11 a value needs at most 11 digits, a point, 6 decimals and a sign, 19 characters in
  // all, so it stays inside its 20; larger ones switch to exponent form.
  snprintf(buf, sizeof buf, std::fabs(v) < 1e11 ? "%20.6f" : "%20.6e", v);
  place(line, 9, buf);
  const int32_t q = st->entering_col;
  if (q >= 0) place_variable(env, lp, line, 29, q);
  // An entering column without a leaving position means the iteration made no exchange, so the
  // second field tells from the column's status where it went.
  if (st->leaving_pos != -1 && q >= 0) {
    place_variable(env, lp, line, 52, st->leaving_col);
    place(line, 75, "\n");
  } else if (q >= 0) {
    const int32_t status = lp->solution->status_all[q];
    place(line, 52, status == SPLX_AT_UPPER   ? "    goes to upper bound\n"
                    : status == SPLX_AT_LOWER ? "    goes to lower bound\n"
                    : status == SPLX_BASIC    ? "      leaves superbasis\n"
                                              : "\n");
  } else {
    place(line, line.size(), "\n");
  }
  // The line is passed as an argument and not as the format, because a row or column name may
  // contain a percent sign.
  msg_printf(ch, "%s", line.c_str());
}
