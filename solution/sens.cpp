// Right-hand-side, bound and row-limit ranging (solution/sens.h), and the
// basis record all ranging operations share (solution/sens_basis.h).
#include "solution/sens.h"

#include <algorithm>
#include <cmath>

#include "model/edit.h"
#include "model/workvec_lp.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "simplex/common/records.h"
#include "solution/sens_basis.h"
#include "solution/soln.h"
#include "solution/solnutil.h"

namespace {

// The solution status admits ranging: optimal, or unbounded or infeasible
// (objective ranging: unbounded only) from a run other than the dual simplex.
bool status_allows(const Problem *lp, SensKind kind) {
  const int st = lp->solstat;
  if (st == 1 || st == 5) return true;
  // lp_solution_method_is_dual matters just for these two statuses; the optimal ones were accepted
  // above whatever the method.
  if (st == 2 || (st == 3 && kind != SENS_OBJ)) return !lp_solution_method_is_dual(lp);
  return false;
}

bool range_ok(const Problem *lp, int32_t begin, int32_t end, SensKind kind) {
  // Row kinds are checked against the rows, the others against ncols, which leaves out the range
  // columns. An accepted range holds at least one index.
  const int32_t count = (kind == SENS_RHS || kind == SENS_RANGES) ? lp->data->nrows : lp->data->ncols;
  return begin <= end && begin >= 0 && end < count;
}

// A stored result converted to the caller's units: beyond 1e19 exactly
// +-1e20, else times the factor (rows) or divided by it (columns).
double to_caller(double v, double factor, bool row) {
  // The limits are tested before the factor is applied; otherwise an unrestricted 1e20 with factor
  // 0.5 would come out as 5e19 instead of 1e20.
  if (v < -SENS_HUGE) return -SENS_INF;
  if (v > SENS_HUGE) return SENS_INF;
  return row ? v * factor : v / factor;
}

}  // namespace

int sens_printed(Environment *env, int status) {
  // Zero and negative values pass through unchanged, so a failure that was already reported and
  // negated is not printed twice.
  if (status <= 0) return status;
  err_report_env(env, status);
  return -status;
}

int sens_check(Environment *env, Problem *lp, int32_t begin, int32_t end, SensKind kind) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending changes are applied before the solution is looked at, so the tests below judge the
  // problem as it stands after them.
  if (int st = lp_flush_pending(env, lp)) return st;
  // Objective ranging tests the range before the solution, the other kinds test it last. A call
  // with several faults therefore returns a different status by kind.
  if (kind == SENS_OBJ && !range_ok(lp, begin, end, kind)) return ZRVERR_INDEX_RANGE;
  // sens_basis_open takes over these three pointers without testing them, so they must be known to
  // be present here.
  if (!lp_has_basic_solution_status(lp) || !lp->solution->head || !lp->solution->basic_x ||
      !lp->solution->status_all)
    return ZRVERR_NO_SOLUTION;
  if (kind == SENS_OBJ) {
    if (!status_allows(lp, kind)) return ZRVERR_SENS_NOT_AVAILABLE;
    if (!lp_has_factor(lp)) return ZRVERR_NO_FACTOR;
    return 0;
  }
  // The factor is tested before the solution status here, the reverse of the objective branch.
  if (!lp_has_factor(lp)) return ZRVERR_NO_FACTOR;
  if (!status_allows(lp, kind)) return ZRVERR_SENS_NOT_AVAILABLE;
  if (!range_ok(lp, begin, end, kind)) return ZRVERR_INDEX_RANGE;
  return 0;
}

// head, xb, status, the scale factors and the factor are borrowed from the problem, which must
// stay unchanged while the record is in use. The record owns just w and the four limit arrays,
// released by sens_basis_close.
int sens_basis_open(Environment *env, Problem *lp, SensBasis *b, bool limits) {
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  b->lp = lp;
  b->d = d;
  b->m = d->nrows;
  b->n = d->ncols;
  b->ntot = d->ncols_total;
  b->nslack = d->ncols_slack;
  b->head = s->head;
  b->xb = s->basic_x;
  b->status = s->status_all;
  // Without scaling both pointers stay null, which sens_row_factor and sens_col_factor read as a
  // factor of 1.
  if (lp_is_scaled(lp)) {
    b->rowscale = d->rowscale;
    b->colscale = d->colscale;
  }
  b->eprhs = kParamEprhs.get(env);
  b->ticks = lp_ticks(env);
  b->factor = reinterpret_cast<LuFactorBase *>(lp->factor);
  // unit points at two fields of this same record, so the record must not be copied or moved once
  // open: a copy would still refer to the fields of the first one.
  b->unit = PackedSparseVector{1, &b->unit_index, &b->unit_value};
  if (util_svec_alloc(&b->w, b->m) != 0) return ZRVERR_NO_MEMORY;
  if (!limits) return 0;
  // With no rows the arrays still get room for one element, which avoids a request for zero bytes.
  const uint64_t room = uint64_t(std::max(1, b->m));
  b->lo = static_cast<double *>(mem_alloc(room * sizeof(double)));
  b->up = static_cast<double *>(mem_alloc(room * sizeof(double)));
  b->lo_finite = static_cast<uint8_t *>(mem_alloc(room));
  b->up_finite = static_cast<uint8_t *>(mem_alloc(room));
  if (!b->lo || !b->up || !b->lo_finite || !b->up_finite) {
    sens_basis_close(b);
    return ZRVERR_NO_MEMORY;
  }
  const bool feasible = lp_solution_is_primal_feasible(lp);
  for (int32_t p = 0; p < b->m; p++) {
    const int32_t k = b->head[p];
    const double x = b->xb[p];
    // The index tells the kind: below ntot a column with stored bounds, from there up to nslack a
    // slack limited to [0, inf), anything else a variable held at 0.
    const bool column = k >= 0 && k < b->ntot;
    const bool inequality = k >= b->ntot && k < b->nslack;
    double lo, up;
    if (feasible) {
      if (column) lo = d->lb[k], up = d->ub[k];
      else if (inequality) lo = 0, up = SENS_INF;
      else lo = up = 0;
    } else {
      // An infeasible basic variable may move towards its violated bound
      // but not beyond it.
      lo = -SENS_INF;
      up = SENS_INF;
      // With bounds [0, 5], a value of -2 gets the limits -1e20 and 0, a value of 7 gets 5 and
      // 1e20, and a value of 3 keeps 0 and 5.
      if (column) {
        if (x < d->lb[k]) up = d->lb[k];
        else if (x > d->ub[k]) lo = d->ub[k];
        else lo = d->lb[k], up = d->ub[k];
      } else if (inequality) {
        if (x < 0) up = 0;
        else lo = 0;
      } else if (x < -SENS_ZERO) {
        up = 0;
      } else if (x > SENS_ZERO) {
        lo = 0;
      } else {
        lo = up = 0;
      }
    }
    b->lo[p] = lo;
    b->up[p] = up;
    // The flags keep infinite limits out of the ratios in sens_step. Divided by a step of 1000,
    // 1e20 would turn into 1e17 and pass for a real limit.
    b->lo_finite[p] = lo == 0 || lo > -SENS_INF;
    b->up_finite[p] = up == 0 || up < SENS_INF;
  }
  tick_add(b->ticks, 4 * room + 1);
  return 0;
}

void sens_basis_close(SensBasis *b) {
  mem_free(&b->lo);
  mem_free(&b->up);
  mem_free(&b->lo_finite);
  mem_free(&b->up_finite);
  util_svec_free(&b->w);
}

// The result replaces the previous one in w, so it has to be used by sens_step or sens_each before
// the next solve.
void sens_solve_unit(SensBasis *b, int32_t row) {
  b->unit_index = row;
  b->unit_value = 1.0;
  ftran_sparse(b->factor, &b->w, &b->unit, b->ticks);
}

void sens_solve_column(SensBasis *b, int32_t j) {
  PackedSparseVector col;
  lp_get_col_with_slacks(b->lp, j, &col);
  ftran_sparse(b->factor, &b->w, &col, b->ticks);
}

// A ratio test over the basic variables. With x_B = 4, limits [0, 10] and d = 2 the interval is
// [-2, 3]; with d = -2 it is [-3, 2]. The tightest limit over the visited positions decides each
// end.
void sens_step(const SensBasis *b, double sign, double *N, double *M) {
  double lower = -SENS_INF, upper = SENS_INF;
  int64_t visited = 0;
  // sens_each skips zero entries, so the divisions by dp below are never by zero.
  sens_each(b, [&](int32_t p, double wp) {
    const double dp = sign * wp;
    visited++;
    const double a = b->lo_finite[p] ? (b->lo[p] - b->xb[p]) / dp : 0;
    const double c = b->up_finite[p] ? (b->up[p] - b->xb[p]) / dp : 0;
    // A rising variable meets its upper limit at positive t and its lower limit at negative t; for
    // a falling one the two swap.
    if (dp > 0) {
      if (b->up_finite[p]) upper = std::min(upper, c);
      if (b->lo_finite[p]) lower = std::max(lower, a);
    } else {
      if (b->lo_finite[p]) upper = std::min(upper, a);
      if (b->up_finite[p]) lower = std::max(lower, c);
    }
  });
  tick_add(b->ticks, uint64_t(4 * visited + 1));
  *N = lower;
  *M = upper;
}

// ---------------------------------------------------------------------------

int sens_rhssa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lower, double *upper) {
  int st = (!lower || !upper) ? ZRVERR_NULL_POINTER : sens_check(env, lp, begin, end, SENS_RHS);
  SensBasis b;
  if (!st) st = sens_basis_open(env, lp, &b, true);
  // A bad range is returned negated without a message; other failures are printed first. No record
  // is open at this point, so nothing has to be closed.
  if (st) return st == ZRVERR_INDEX_RANGE ? -st : sens_printed(env, st);
  for (int32_t r = begin; r <= end; r++) {
    // Moving the right-hand side of row r by t moves x_B by t B^-1 e_r, so the step interval of
    // this solve is the range of t.
    sens_solve_unit(&b, r);
    double N, M;
    sens_step(&b, 1.0, &N, &M);
    const double rhs = b.d->rhs[r];
    // Including 0 in the step keeps the present right-hand side inside its range even if a basic
    // value lies slightly outside its limits. With rhs 10 and steps [-3, 5] the range is 7 to 15.
    double lo = rhs + std::min(0.0, N), hi = rhs + std::max(0.0, M);
    // Rounding residue is cleared in stored units, before the row factor could enlarge it.
    if (std::fabs(lo) < SENS_ZERO) lo = 0;
    if (std::fabs(hi) < SENS_ZERO) hi = 0;
    lower[r - begin] = to_caller(lo, sens_row_factor(&b, r), true);
    upper[r - begin] = to_caller(hi, sens_row_factor(&b, r), true);
  }
  sens_basis_close(&b);
  return 0;
}

namespace {

// The bound pair of a nonbasic column moved by t from its value v (stored):
// x_B moves by -t B^-1 a_j.
void bound_step_pair(SensBasis *b, int32_t j, double v, double *low, double *high) {
  sens_solve_column(b, j);
  double N, M;
  sens_step(b, -1.0, &N, &M);
  double V = M, U = N;
  // Steps of the wrong sign or below 1e-10 count as 0, so v itself stays inside the pair. With v =
  // 2, steps [-1, 4] and R = 2 the pair is 0.5 and 3.
  if (V < 0 || std::fabs(V) < SENS_ZERO) V = 0;
  if (U > 0 || std::fabs(U) < SENS_ZERO) U = 0;
  const double R = sens_col_factor(b, j);
  *low = U < -SENS_HUGE ? -SENS_INF : (U + v) / R;
  *high = V > SENS_HUGE ? SENS_INF : (V + v) / R;
}

}  // namespace

int sens_boundsa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper) {
  // A pair with one array missing is treated as not asked for, and its other array is not written.
  const bool want_lb = lblower && lbupper, want_ub = ublower && ubupper;
  int st = (!want_lb && !want_ub) ? ZRVERR_NULL_POINTER : sens_check(env, lp, begin, end, SENS_BOUNDS);
  if (st) return st == ZRVERR_INDEX_RANGE ? -st : sens_printed(env, st);
  const int32_t n = lp->data->ncols;
  SolnScratch<double> x(n);
  if (!x.p) return sens_printed(env, ZRVERR_NO_MEMORY);
  // The values of all columns are fetched, not just begin..end. The test of n avoids a request
  // that ends at index -1.
  if (n > 0 && (st = soln_get_x(env, lp, x.p, 0, n - 1)) != 0) return sens_printed(env, st);
  SensBasis b;
  if ((st = sens_basis_open(env, lp, &b, true)) != 0) return sens_printed(env, st);
  const LpData *d = b.d;
  const bool feasible = lp_solution_is_primal_feasible(lp);
  for (int32_t j = 0; j < n; j++) {
    // The values arrive in the caller's units; multiplying by the column factor makes them
    // comparable with the stored bounds. For a feasible solution the clamp then removes any
    // overshoot left by rounding.
    x.p[j] *= sens_col_factor(&b, j);
    if (feasible) x.p[j] = std::min(std::max(x.p[j], d->lb[j]), d->ub[j]);
  }
  st = 0;
  for (int32_t j = begin; j <= end && !st; j++) {
    const double R = sens_col_factor(&b, j), l = d->lb[j], u = d->ub[j], xj = x.p[j];
    double lb_lo = 0, lb_hi = 0, ub_lo = 0, ub_hi = 0;
    switch (b.status[j]) {
      // A bound of a basic column does not hold it in place, so it can move freely up to the
      // value. With bounds [0, 10] and value 4 the lower bound ranges over (-1e20, 4) and the
      // upper over (4, 1e20). A value outside its bound beyond eprhs turns the interval to the
      // other side.
      case SPLX_BASIC:
        if (xj >= l - b.eprhs) lb_lo = -SENS_INF, lb_hi = xj / R;
        else lb_lo = xj / R, lb_hi = SENS_INF;
        if (xj <= u + b.eprhs) ub_lo = xj / R, ub_hi = SENS_INF;
        else ub_lo = -SENS_INF, ub_hi = xj / R;
        break;
      // The upper bound is slack and may come down to l. Moving the lower bound carries the column
      // along, which changes x_B, so that pair needs a solve; it is skipped when not wanted.
      case SPLX_AT_LOWER:
        ub_lo = l / R, ub_hi = SENS_INF;
        if (want_lb) bound_step_pair(&b, j, l, &lb_lo, &lb_hi);
        break;
      case SPLX_AT_UPPER:
        lb_lo = -SENS_INF, lb_hi = u / R;
        if (want_ub) bound_step_pair(&b, j, u, &ub_lo, &ub_hi);
        break;
      // The column is stepped from its own value instead of from a bound: the lower bound may rise
      // as far as the column can be pushed up, the upper may fall as far as it can be pushed down.
      case 3: {
        double low = 0, high = 0;
        bound_step_pair(&b, j, xj, &low, &high);
        lb_lo = -SENS_INF, lb_hi = high;
        ub_lo = low, ub_hi = SENS_INF;
        break;
      }
      default:
        st = err_report_entry(env, ZRVERR_BAD_BASIS_STATUS, j, "column %d", j);
        // This continues the column loop, whose test of st then ends it. The failing column gets
        // no output; earlier columns keep theirs.
        continue;
    }
    // A bound range never passes the other bound of the column.
    if (want_lb) {
      // The comparison runs in stored units, the result in the caller's: u = 6, R = 2 and lb_hi =
      // 5 give 10 > 6, so lb_hi becomes 3.
      if (u < SENS_INF && u < R * lb_hi) lb_hi = u / R;
      lblower[j - begin] = lb_lo;
      lbupper[j - begin] = lb_hi;
    }
    if (want_ub) {
      if (l > -SENS_INF && R * ub_lo < l) ub_lo = l / R;
      ublower[j - begin] = ub_lo;
      ubupper[j - begin] = ub_hi;
    }
  }
  sens_basis_close(&b);
  return st;
}

int sens_rangesa(Environment *env, Problem *lp, int32_t begin, int32_t end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper) {
  if (!lblower || !lbupper || !ublower || !ubupper) return ZRVERR_NULL_POINTER;
  // Its export prints the failures, all but the range's.
  if (int st = sens_check(env, lp, begin, end, SENS_RANGES)) return st == ZRVERR_INDEX_RANGE ? -st : st;
  SensBasis b;
  if (sens_basis_open(env, lp, &b, true)) return ZRVERR_NO_MEMORY;
  const LpData *d = b.d;
  SolnScratch<int32_t> map(b.m);
  if (!map.p) {
    sens_basis_close(&b);
    return ZRVERR_NO_MEMORY;
  }
  // The basis position of each row's own variable (range column, slack or
  // unit column), -1 when it is not basic.
  std::fill(map.p, map.p + b.m, -1);
  for (int32_t p = 0; p < b.m; p++) {
    const int32_t k = b.head[p];
    // Structural columns are passed over, since they belong to no single row.
    if (k >= b.n) {
      const int32_t row = soln_variable_row(d, k);
      if (row >= 0 && row < b.m) map.p[row] = p;
    }
  }
  const int32_t *rstat = lp->start ? lp->start->rstat : nullptr;
  for (int32_t r = begin; r <= end; r++) {
    // G is applied to rhs alone and rng is added afterwards, so rng is taken in the caller's
    // units. With G = 2, rhs = 5 and rng = -3 the limits are 7 and 10.
    const double G = sens_row_factor(&b, r), rhs = d->rhs[r];
    const double rng = d->rngval ? d->rngval[r] : 0.0;
    const char sense = d->sense[r];
    double *first_lo = &lblower[r - begin], *first_hi = &lbupper[r - begin];
    double *second_lo = &ublower[r - begin], *second_hi = &ubupper[r - begin];
    // The basis header decides whether the row's variable is basic; a start
    // record that says basic without a basic variable is stale.
    const int32_t p = map.p[r];
    if (p >= 0) {
      // c is the row's activity in the caller's units, found from the value of its basic variable.
      // For 'L' with G = 1, rhs 10 and slack 4 it is 6: the lower limit may range up to 6 and the
      // upper from 6 on.
      const double x = b.xb[p];
      const double c = sense == 'L' ? G * (rhs - x) : G * (rhs + x);
      // a and hi are the present lower and upper limits of the row, used to see on which side of
      // them the activity lies.
      const double a = sense == 'L' ? -SENS_INF : sense == 'R' ? G * rhs + std::min(0.0, rng) : G * rhs;
      const double hi = (sense == 'L' || sense == 'E') ? G * rhs
                        : sense == 'G'                 ? SENS_INF
                                                       : G * rhs + std::max(0.0, rng);
      if (c >= a - b.eprhs) {
        *first_lo = -SENS_INF, *first_hi = c;
        if (c <= hi + b.eprhs) *second_lo = c, *second_hi = SENS_INF;
        else *second_lo = -SENS_INF, *second_hi = c;
      } else {
        *first_lo = c, *first_hi = SENS_INF;
        *second_lo = c, *second_hi = SENS_INF;
      }
      continue;
    }
    // The row's variable is nonbasic here, so a start status that claims basic is replaced.
    int32_t status = rstat && rstat[r] != SPLX_START_ROW_BASIC ? rstat[r] : SPLX_START_ROW_NONBASIC;
    if (sense == 'R' && (!rstat || rstat[r] == SPLX_START_ROW_BASIC)) {
      // Without a usable start status the range column's own status tells
      // at which end the row is.
      for (int32_t k = b.n; k < b.ntot; k++)
        if (soln_range_row(d, k) == r) status = b.status[k] == SPLX_AT_UPPER ? SPLX_START_ROW_AT_UPPER : 0;
    }
    sens_solve_unit(&b, r);
    double N, M;
    sens_step(&b, 1.0, &N, &M);
    // A ranged row spans [rhs + min(0, rng), rhs + max(0, rng)]: its
    // activity is rhs plus its range column's value, so it sits at its lower
    // limit when that column is at its lower bound, whatever the sign of rng.
    const bool at_lower = status == 0;
    const double low_limit = G * rhs + std::min(0.0, rng), high_limit = G * rhs + std::max(0.0, rng);
    // The limit the row sits at, in stored units. The limits of a ranged row are in the caller's
    // units and are divided by G so that the steps N and M can be added.
    const double base = sense != 'R' ? rhs : (at_lower ? low_limit : high_limit) / G;
    // An unrestricted step stays exactly +-1e20 instead of being shifted and scaled.
    const double O = N > -SENS_INF ? G * (base + N) : -SENS_INF;
    const double P = M < SENS_INF ? G * (base + M) : SENS_INF;
    switch (sense) {
      // The row is held by its upper limit, so that one gets the computed interval O to P, while
      // the infinite lower limit may rise to the right-hand side. 'G' is the mirror image.
      case 'L':
        *first_lo = -SENS_INF, *first_hi = G * rhs;
        *second_lo = O, *second_hi = P;
        break;
      case 'G':
        *first_lo = O, *first_hi = P;
        *second_lo = G * rhs, *second_hi = SENS_INF;
        break;
      // Both limits equal the right-hand side. The status picks the limit that holds the row: that
      // one gets a computed outer end, the other is free outwards, and the two ranges meet at G *
      // rhs.
      case 'E':
        if (status == 0) *first_lo = O, *first_hi = G * rhs, *second_lo = G * rhs, *second_hi = SENS_INF;
        else *first_lo = -SENS_INF, *first_hi = G * rhs, *second_lo = G * rhs, *second_hi = P;
        break;
      default:
        // The limit the row sits at gets O to P, the other is open on its outer side. The trimming
        // that follows keeps each limit from passing the other: with limits 7 and 10 and P = 12,
        // the range of the lower limit ends at 10.
        if (at_lower) *first_lo = O, *first_hi = P, *second_lo = O, *second_hi = SENS_INF;
        else *first_lo = -SENS_INF, *first_hi = P, *second_lo = O, *second_hi = P;
        *first_hi = std::min(*first_hi, high_limit);
        *second_lo = std::max(*second_lo, low_limit);
        break;
    }
  }
  sens_basis_close(&b);
  return 0;
}
