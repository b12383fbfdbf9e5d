// Primal ratio tests: the leaving basic variable for a chosen entering column.
//
// Phase 2: Harris two-pass choice over the basic variables that reach a bound,
// bound shifting of a wrong-signed choice. Phase 1: breakpoints of basic
// variables are passed in groups while the phase-1 slope stays negative (an
// infeasible variable becomes feasible at its first breakpoint and may block
// at its second), with a Harris choice in the final group.
#include "simplex/ratio/ratio_common.h"

using namespace ratio_detail;

namespace {

constexpr int kMaxShiftRepeats = 1000;

struct PrimalCtx {
  Problem *lp;
  RatioTestRecord *rec;
  PrimalSimplexWork *pw;
  const DenseWorkVector *col;
  const SolutionRecord *sol;
  const LpData *data;
  double sgn;  // +1 for 'I', -1 for 'D'
  double h;
  int32_t N;   // structural plus slack columns
  TickCounter *ticks;

  bool is_slack(int32_t v) const { return v >= data->ncols_total && v < N; }
  // Working bounds of a variable (slacks 0 and 1e20, unit columns 0 and 0).
  double lower(int32_t v) const {
    if (v < data->ncols_total) return pw && pw->work_lower ? pw->work_lower[v] : data->lb[v];
    return 0.0;
  }
  double upper(int32_t v) const {
    if (v < data->ncols_total) return pw && pw->work_upper ? pw->work_upper[v] : data->ub[v];
    return v < N ? SPLX_INF : 0.0;
  }
  bool shifting_allowed() const {
    return pw && perturb_shifts_allowed(&pw->perturb);
  }
  // Ratio of position p for entry a, from its basic value and bounds; false
  // when the variable has no bound in the direction it moves.
  bool ratio_of(int32_t p, double a, double *r) const {
    const double x = sol->basic_x[p], lo = sol->basic_lower[p], up = sol->basic_upper[p];
    const double e = sgn * a;  // the basic variable moves by -step * e
    if (e > 0) {
      if (lo <= -SPLX_INF) return false;
      *r = (x - lo) / e;
    } else {
      if (up >= SPLX_INF) return false;
      *r = (x - up) / e;
    }
    return true;
  }
};

PrimalCtx make_ctx(RatioTestRecord *rec, Problem *lp, char direction, const DenseWorkVector *col,
                   TickCounter *ticks) {
  PrimalCtx c{};
  c.lp = lp;
  c.rec = rec;
  c.pw = lp->primal_work;
  c.col = col;
  c.sol = lp->solution;
  c.data = lp->data;
  c.sgn = direction == SPLX_DIR_INCREASE ? 1.0 : direction == SPLX_DIR_DECREASE ? -1.0 : 0.0;
  c.h = rec->harris_tol;
  c.N = lp->data->ncols_slack;
  c.ticks = ticks;
  return c;
}

// Collects the candidates (pivot tolerance 1e-13); d is the largest
// candidate magnitude, M the largest magnitude of every entry passing the
// size test.
int32_t collect(PrimalCtx &c, double *d, double *M) {
  RatioTestRecord *rec = c.rec;
  int32_t n = 0;
  double big = 0, all = 0;
  if (c.sgn != 0) {
    for (int32_t k = 0; k < c.col->count && n < rec->capacity; ++k) {
      const int32_t p = c.col->pattern[k];
      const double a = c.col->values[p], mag = std::fabs(a);
      if (mag <= 1e-13) continue;
      all = std::max(all, mag);
      double r;
      if (!c.ratio_of(p, a, &r)) continue;
      rec->candidates[n] = p;
      rec->ratios[n] = r;
      rec->pivots[n] = mag;
      big = std::max(big, mag);
      ++n;
    }
  }
  charge(c.ticks, 6 * int64_t{c.col->count} + 1);
  rec->candidate_count = rec->live_count = n;
  *d = big;
  *M = all;
  return n;
}

double threshold_of(Environment *env, const PrimalCtx &c) {
  return pivot_threshold(c.pw ? c.pw->feas_tol_in_force : 0.0, kParamEprhs.get(env));
}

// Harris bound over the candidates above the pivot floor that `use` admits.
template <class Use> double harris(const PrimalCtx &c, int32_t n, double floor, Use use) {
  const RatioTestRecord *rec = c.rec;
  double u = SPLX_UNBOUNDED;
  bool any = false;
  for (int32_t k = 0; k < n; ++k) {
    if (rec->pivots[k] <= floor || !use(k)) continue;
    const double v = rec->ratios[k] + c.h / rec->pivots[k];
    if (!any || v < u) u = v, any = true;
  }
  charge(c.ticks, n);
  return u;
}

// Weighted choice: dense leaving columns are preferred. In the phase-1 test a
// variable beyond the count preference also wins a near tie when it is an
// appended column.
template <class Use> int32_t choose(const PrimalCtx &c, int32_t n, double u, bool phase1, Use use) {
  const RatioTestRecord *rec = c.rec;
  int32_t pick = -1;
  double best = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (rec->ratios[k] > u || !use(k)) continue;
    const int32_t v = c.sol->head[rec->candidates[k]];
    const double mag = rec->pivots[k];
    if (preferred(rec, v)) {
      const double w = count_divisor(rec, v) * mag;
      if (w > best) best = w, pick = k;
    } else if (!phase1) {
      const double w = 0.4999 * mag;
      if (w > best) best = w, pick = k;
    } else if (0.4999 * mag > best || (v * 0.4999 > c.N && best - mag < 1e-10)) {
      best = mag, pick = k;
    }
  }
  charge(c.ticks, 2 * int64_t{n});
  return pick;
}

int sanity(const PrimalCtx &c, double chosen, double M, double change, double step) {
  if (chosen < 1e-8 || chosen < 1e-8 * M) return SPLX_REFUSED;
  if (c.rec->sanity_check_off) return 0;
  if (change > 1e-6 || change > 10 * c.h || step < -10 * c.h) return SPLX_REFUSED;
  return 0;
}

// Leaving status when the entering variable reaches its own bound.
int32_t own_bound_status(const PrimalCtx &c, int32_t entering, bool phase1) {
  if (!phase1 && entering >= 0 && entering < c.data->ncols_total && c.upper(entering) >= SPLX_INF &&
      c.lower(entering) <= -SPLX_INF)
    return SPLX_FREE_OR_SUPERBASIC;
  return c.sgn > 0 ? SPLX_AT_UPPER : SPLX_AT_LOWER;
}

}  // namespace

int ratio_primal_phase2(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                        const DenseWorkVector *column, int32_t entering, double slope, double max_step,
                        TickCounter *ticks) {
  PrimalCtx c = make_ctx(rec, lp, direction, column, ticks);
  drop_preference_if_troubled(rec, lp);
  reset_results(rec);
  double d, M;
  int32_t n = collect(c, &d, &M);
  const double threshold = threshold_of(env, c);
  if (d < threshold) {
    const bool unbounded = max_step >= SPLX_UNBOUNDED;
    store_results(rec, -1, max_step, SPLX_UNBOUNDED, unbounded ? SPLX_UNBOUNDED : slope * max_step, M);
    rec->leaving_status = own_bound_status(c, entering, false);
    return unbounded ? 2 : 0;
  }
  const double floor = (0.001 * M + 1) * 1e-13;
  auto all = [](int32_t) { return true; };
  for (int repeats = 0;; ++repeats) {
    reset_results(rec);
    rec->candidate_count = rec->live_count = n;
    double u = harris(c, n, floor, all);
    if (u < 0) u = 0;
    if (max_step < u) {
      store_results(rec, -1, max_step, u, slope * max_step, M);
      rec->leaving_status = own_bound_status(c, entering, false);
      return 0;
    }
    const int32_t pick = choose(c, n, u, false, all);
    const int32_t p = rec->candidates[pick];
    const double s = rec->ratios[pick], chosen = rec->pivots[pick];
    const double change = slope * s;
    const int32_t v = lp->solution->head[p];
    const bool fixed = v < c.N && lp->simplex && lp->simplex->col_ints && lp->simplex->col_ints[v] == SPLX_MARK_FIXED;
    if (c.shifting_allowed() && !fixed && (s < -10 * c.h || change > 10 * c.h || change > 1e-6) &&
        repeats < kMaxShiftRepeats && perturb_primal_shift(c.pw, lp, p)) {
      c.ratio_of(p, column->values[p], &rec->ratios[pick]);
      continue;
    }
    int status;
    if ((change > 100 || chosen < 0.1 || d < 0.1) && M > 0 && d / M < 1e-13 * (threshold / 1e-9)) status = 2;
    else status = sanity(c, chosen, M, change, s);
    store_results(rec, p, s, u, change, M);
    const double a = column->values[p];
    const double x = lp->solution->basic_x[p] - c.sgn * s * a;
    const double lo = lp->solution->basic_lower[p], up = lp->solution->basic_upper[p];
    rec->leaving_status = std::fabs(x - lo) <= std::fabs(up - x) ? SPLX_AT_LOWER : SPLX_AT_UPPER;
    return status;
  }
}

int ratio_primal_phase1(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                        const DenseWorkVector *column, TickCounter *ticks, double slope, double max_step) {
  PrimalCtx c = make_ctx(rec, lp, direction, column, ticks);
  drop_preference_if_troubled(rec, lp);
  reset_results(rec);
  rec->kept_count = 0;
  double d, M;
  const int32_t n = collect(c, &d, &M);
  const double threshold = threshold_of(env, c);
  const SolutionRecord *sol = lp->solution;
  if (d < threshold) {
    const bool unbounded = max_step >= SPLX_UNBOUNDED;
    store_results(rec, -1, max_step, SPLX_UNBOUNDED, unbounded ? SPLX_UNBOUNDED : slope * max_step, M);
    rec->leaving_status = own_bound_status(c, -1, true);
    return unbounded ? 2 : 0;
  }
  const double floor = (0.001 * M + 1) * 1e-13;
  auto open = [rec](int32_t k) { return rec->marks[k] < 2; };
  double acc = 0, P = 0, u = SPLX_UNBOUNDED;
  bool passed_any = false, reached_own_bound = false;
  for (;;) {
    u = harris(c, n, floor, open);
    if (u >= SPLX_UNBOUNDED) break;
    if (max_step < u) {
      reached_own_bound = true;
      break;
    }
    double new_slope = slope;
    for (int32_t k = 0; k < n; ++k) {
      if (rec->marks[k] >= 2 || rec->ratios[k] > u) continue;
      const int32_t v = sol->head[rec->candidates[k]];
      new_slope += v >= c.N ? 2 * rec->pivots[k] : rec->pivots[k];
    }
    charge(ticks, n);
    if (!(new_slope < -1e-6 && rec->flipping_allowed)) break;
    // Pass the group: each member meets its second bound or is done.
    for (int32_t k = 0; k < n; ++k) {
      if (rec->marks[k] >= 2 || rec->ratios[k] > u) continue;
      const int32_t p = rec->candidates[k];
      const int32_t v = sol->head[p];
      const double lo = c.lower(v), up = c.upper(v);
      if (rec->marks[k] == 1 || c.is_slack(v) || sol->basic_cost[p] == 0.0 || lo <= -SPLX_INF ||
          up >= SPLX_INF) {
        rec->marks[k] = 2;
        continue;
      }
      rec->marks[k] = 1;
      const double x = sol->basic_x[p];
      rec->ratios[k] = (sol->basic_lower[p] <= -SPLX_INF ? up - x : x - lo) / rec->pivots[k];
    }
    passed_any = true;
    acc += slope * (u - P);
    P = u;
    slope = new_slope;
  }
  // Positions whose phase-1 cost the pivot changes: every passed breakpoint,
  // and the untouched members of the final group (or, when the entering
  // variable reaches its own bound, the untouched candidates within u).
  int32_t kept = 0;
  int32_t pick = -1;
  if (!reached_own_bound && u < SPLX_UNBOUNDED) {
    pick = choose(c, n, u, true, open);
  }
  for (int32_t k = 0; k < n; ++k) {
    const bool passed = rec->marks[k] != 0;
    const bool untouched_in = rec->marks[k] == 0 && rec->ratios[k] <= u && u < SPLX_UNBOUNDED &&
                              (pick >= 0 || (reached_own_bound && passed_any));
    if ((passed && (pick >= 0 || passed_any)) || untouched_in) rec->passed[kept++] = rec->candidates[k];
    rec->marks[k] = 0;
  }
  charge(ticks, n);
  rec->kept_count = kept;
  rec->passed_start = 0;
  rec->passed_end = 0;

  if (pick < 0) {
    const double step = max_step;
    store_results(rec, -1, step, u, acc + slope * (max_step - P), M);
    rec->leaving_status = own_bound_status(c, -1, true);
    return !reached_own_bound && max_step >= SPLX_UNBOUNDED ? 2 : 0;
  }
  double s = rec->ratios[pick];
  if (c.shifting_allowed() && s < -1e-10) {
    for (int repeats = 0; s < -1e-10 && repeats < kMaxShiftRepeats; ++repeats) {
      const int32_t p = rec->candidates[pick];
      const double x = sol->basic_x[p];
      if (!(x >= sol->basic_lower[p] - c.h && x <= sol->basic_upper[p] + c.h) || sol->basic_cost[p] != 0.0) break;
      if (!perturb_primal_shift(c.pw, lp, p)) break;
      c.ratio_of(p, column->values[p], &rec->ratios[pick]);
      u = harris(c, n, floor, [](int32_t) { return true; });
      if (max_step < u) {
        store_results(rec, -1, max_step, u, acc + slope * (max_step - P), M);
        rec->leaving_status = own_bound_status(c, -1, true);
        return 0;
      }
      pick = -1;
      for (int32_t k = 0; k < n; ++k)
        if (rec->ratios[k] <= u && (pick < 0 || rec->pivots[k] > rec->pivots[pick])) pick = k;
      s = rec->ratios[pick];
    }
  }
  const double change = acc + slope * (s - P);
  const int status = sanity(c, rec->pivots[pick], M, change, s);
  const int32_t p = rec->candidates[pick];
  store_results(rec, p, s, u, change, M);
  const int32_t v = sol->head[p];
  const double lo = c.lower(v), up = c.upper(v);
  if (c.is_slack(v) || up >= SPLX_INF) {
    rec->leaving_status = SPLX_AT_LOWER;
  } else if (lo <= -SPLX_INF) {
    rec->leaving_status = SPLX_AT_UPPER;
  } else {
    const double x = sol->basic_x[p] - c.sgn * s * column->values[p];
    rec->leaving_status = std::fabs(up - x) > std::fabs(x - lo) ? SPLX_AT_LOWER : SPLX_AT_UPPER;
  }
  return status;
}
