// The barrier on one problem in barrier form: closed forms for the shapes
// without rows or without columns, the engine choice, and the mapping of the
// engine's outcome to a solution status with its messages (see
// barrier/interior/barrier_entry.h).
#include "barrier/interior/barrier_entry.h"

#include <algorithm>
#include <cmath>

#include "barrier/interior/main_loop.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/quadratic_hooks.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kTiny = 1e-10;

// Problem without rows: every column is minimised on its own. h is half the
// column's quadratic coefficient times the objective sense (0 without a
// quadratic term). A zero-cost column takes the value of [l, u] nearest to 0,
// so that the point reported optimal is feasible.
int closed_form_no_rows(const LpData *d, int32_t n, const double *qdiag, double *x, double *dj, double *objective,
                        TickCounter *ticks) {
  const double sense = d->objsense;
  int status = BAR_OPTIMAL;
  double obj = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double c = d->obj[j] * sense;
    const double q = qdiag ? qdiag[j] : 0.0;
    const double h = 0.5 * sense * q;
    const double l = d->lb[j], u = d->ub[j];
    double v;
    if (std::fabs(h) > kTiny) {
      const double t = -c / (2.0 * h);
      v = t > u ? u : std::max(l, t);
    } else if (std::fabs(c) < kTiny) {
      v = 0.0 < l ? l : (0.0 > u ? u : 0.0);
    } else if (c < 0) {
      v = u;
      if (u >= kInf) status = BAR_DUAL_INFEASIBLE;
    } else {
      v = l;
      if (l <= -kInf) status = BAR_DUAL_INFEASIBLE;
    }
    x[j] = v;
    dj[j] = c + 2.0 * h * v;
    obj += d->obj[j] * v + 0.5 * q * v * v;
  }
  *objective = obj;
  tick_add(ticks, static_cast<uint64_t>(n) * 4 + 1);
  return status;
}

// Problem with rows but no columns: each row's slack is its right-hand side
// (negated for 'G'); a row that cannot hold beyond the tolerance makes the
// problem infeasible.
int closed_form_no_cols(Environment *env, const LpData *d, double *slack, double *pi, double *objective,
                        TickCounter *ticks) {
  const double tol = kParamEprhs.get(env);
  int status = BAR_OPTIMAL;
  for (int32_t i = 0; i < d->nrows; ++i) {
    const double b = d->rhs[i];
    pi[i] = 0.0;
    switch (d->sense[i]) {
      case 'E':
        slack[i] = b;
        if (std::fabs(b) > tol) status = BAR_PRIMAL_INFEASIBLE;
        break;
      case 'G':
        slack[i] = -b;
        if (b > tol) status = BAR_PRIMAL_INFEASIBLE;
        break;
      default:
        slack[i] = b;
        if (b < -tol) status = BAR_PRIMAL_INFEASIBLE;
        break;
    }
  }
  *objective = 0.0;
  tick_add(ticks, static_cast<uint64_t>(d->nrows) * 2 + 1);
  return status;
}

void print_results(Environment *env, const char *text) {
  if (kParamBardisplay.get(env) != 0) msg_printf(env->chan_results, "%s", text);
}

}  // namespace

// Turns an engine outcome into what barrier_entry returns: solution statuses
// pass, the limit and objective-range outcomes print their remarks, numerical
// trouble warns and becomes an error, and the engine's errors are printed
// here once (the out-of-memory family, the file failures of an out-of-core
// factor, and the thread and overflow failures, which print as 1001) and
// come back negated.
int bar_entry_status(Environment *env, int r) {
  switch (r) {
    case 1: case 2: case 3: case 5: case 6: case 10: case 11: case 13: case 24: case 25:
      return r;
    case BAR_UNBOUNDED_FACE:
      print_results(env, " Barrier detects unbounded optimal face.\n");
      return r;
    case BAR_PRIMAL_OBJ_LIMIT:
      print_results(env, " Barrier limit on primal objective exceeded.\n");
      print_results(env, " Unbounded barrier solution (dependent on objective limit).\n");
      return r;
    case BAR_DUAL_OBJ_LIMIT:
      print_results(env, " Barrier limit on dual objective exceeded.\n");
      print_results(env, " Infeasible barrier solution (dependent on objective limit).\n");
      return r;
    case BAR_NUMERICAL:
      msg_printf(env->chan_warning, "Numerical difficulties in barrier algorithm.\n");
      return -BAR_NUMERICAL;
    case 1001: case 1422: case 1801: case 1802: case 1803:
      err_report_env(env, r);
      return -r;
    case 1234: case 1810: case 9031: case 9032:
      err_report_env(env, ZRVERR_NO_MEMORY);
      return -r;
    case -1422:
      return r;
    case ZRVERR_MT_SIGNALLED:
      return -ZRVERR_MT_SIGNALLED;
    default:
      return r > 0 ? -r : r;
  }
}

int barrier_entry(Environment *env, Problem *lp, double *x, double *slack, double *dj, double *pi,
                  double *objective, int32_t *primal_feasible, int32_t *dual_feasible, int64_t *iterations,
                  int32_t *near_feasible, int32_t *indicator_flag, double *col_ind, double *upper_ind,
                  double *row_ind) {
  TickCounter *ticks = lp_ticks(env);
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total;
  const bool qp = lp_is_qp(lp) != 0;
  const double *qdiag = qp ? bar_separable_qdiag(lp) : nullptr;
  const bool separable = !qp || qdiag != nullptr;

  int convex_ok = 1;
  const bool tested = qp && env_opttarget_allows_nonconvex(env);
  if (tested) convex_ok = qp_hook_convexity_test(lp, 1, ticks);

  // A problem without rows whose Q couples columns has no column-wise closed
  // form: it goes to the augmented-system engine with the other such QPs.
  if (m == 0 && convex_ok && separable) {
    *primal_feasible = *dual_feasible = 1;
    return closed_form_no_rows(d, n, qdiag, x, dj, objective, ticks);
  }
  if (m > 0 && n == 0) {
    *primal_feasible = *dual_feasible = 1;
    return closed_form_no_cols(env, d, slack, pi, objective, ticks);
  }

  int r;
  if (convex_ok && kParamBarNormalEngine.get(env) == 1 && separable) {
    r = barrier_driver(env, lp, static_cast<BarrierWork *>(lp->barrier_work), x, slack, dj, pi, objective,
                       primal_feasible, dual_feasible, iterations, near_feasible, indicator_flag, col_ind, upper_ind,
                       row_ind);
  } else {
    r = augsys_barrier_loop(env, lp, x, slack, dj, pi, objective, primal_feasible, dual_feasible, iterations,
                            near_feasible);
  }
  if (*near_feasible && (r == 2 || r == 3 || r == 20 || r == 21 || r == 22)) return BAR_STALLED;
  // The augmented-system engine ends at a first-order point; for a convex Q
  // that point is the optimum. Q is convex when the test above said so, or
  // when the target allows no other (set-up refused a Q not convex with
  // 5002 before the barrier was reached). A Q the test could not show convex
  // keeps the first-order verdict.
  if (r == BAR_FIRST_ORDER && qp && (!tested || convex_ok == 1)) r = BAR_OPTIMAL;
  return bar_entry_status(env, r);
}
