// Dual superbasis from a dual start (reduced costs and row duals without a
// basis): a basis of the columns whose reduced costs are smallest, the duals
// of that basis, and the basis positions whose reduced cost the basis cannot
// bring to zero kept as dual superbasics (position, reduced cost), which the
// dual simplex later removes. A threshold search picks how many positions
// become dual superbasic so the start is dual feasible or least dual
// infeasible; a bisection keeps a list of more than 100 entries short.
#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "runtime/sort.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/dual/dual_work.h"
#include "simplex/update/factor_view.h"
#include "simplex/basis/crossover_kernels.h"
#include "simplex/common/column_space.h"
#include "simplex/basis/superbasis.h"

namespace {

bool finite_lower(double l) { return l > -SPLX_INF; }
bool finite_upper(double u) { return u < SPLX_INF; }
// The same number ends the bisection: shorten_list stops once the list lengths at its two ends
// differ by 100 or less.
constexpr double kListed = 100;  // a longer list goes through the bisection

// Sign violation of reduced cost v of a column with bounds l, u.
double sign_violation(double l, double u, double v) {
  const bool fl = finite_lower(l), fu = finite_upper(u);
  // A column with two finite bounds can rest at whichever one fits the sign of v, so neither sign
  // is a violation.
  if (fl && fu) return 0.0;
  if (fl) return v < 0.0 ? -v : 0.0;
  if (fu) return v > 0.0 ? v : 0.0;
  return std::fabs(v);
}

}  // namespace

// Fills values with reduced costs the bounds can support: a positive one needs a finite lower
// bound, a negative one a finite upper bound, and the rest become zero. With lb = 0 and no upper
// bound, -3 becomes 0 and 3 stays; a column with both bounds keeps either sign.
void dual_superbasis_values(Problem *lp, double *values, TickCounter *ticks) {
  const LpData *d = lp->data;
  const int32_t s = d->ncols_total, N = d->ncols_slack;
  xover_reduced_costs_from_start(lp, values);
  for (int32_t j = 0; j < s; ++j) {
    const double v = values[j];
    if ((v < 0.0 && !finite_upper(d->ub[j])) || (v > 0.0 && !finite_lower(d->lb[j]))) values[j] = 0.0;
  }
  for (int32_t j = s; j < N; ++j) values[j] = std::max(values[j], 0.0);
  tick_add(ticks, uint64_t(N) + 1);
}

// Makes the dual solution of the basis in sol->head for one threshold: list, pi, dj and statuses.
// A higher threshold lists more positions. The factor in lp must belong to that header. If an
// entry cannot be stored, the outputs stay at state 1 and SPLX_UNBOUNDED.
int dual_superbasis_assign(Problem *lp, int32_t *state, double *infeasibility, const double *key,
                           const double *values, char mode, double threshold, TickCounter *ticks) {
  const LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  const DualSimplexWork *w = lp->dual_work;
  const int32_t m = d->nrows, nu = d->ncols, s = d->ncols_total, N = d->ncols_slack;
  const bool primal = lp_has_primal_start(lp) != 0;
  IndexedValueList *list = &sol->superbasic_dual;
  int32_t *status = sol->status_all;
  const int32_t *head = sol->head;
  *state = 1;
  *infeasibility = SPLX_UNBOUNDED;

  // Positions whose reduced cost stays: the dual superbasics.
  splx_idxlist_clear(list, ticks);
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = head[i];
    const double v = values[j], a = std::fabs(v);
    double f;
    // In mode 'b' key runs by basis position, otherwise by column. Without a primal start f is
    // 1/|v|, so a threshold of 1000 lists positions with |v| above 0.001. With one, a unit column
    // of |v| = 1e-6 gets f = 1e-7, far below the first threshold of 0.01.
    if (mode == 'b') f = key[i];
    else if (!primal) f = v == 0.0 ? SPLX_UNBOUNDED : 1.0 / a;
    else f = j < N ? key[j] : v == 0.0 ? 1.0 : 1e-13 / a;
    if (!(threshold > f && a > 1e-8 && a <= 1e17)) continue;
    if (int r = splx_idxlist_set(list, i, ticks, v)) {
      splx_idxlist_clear(list, ticks);
      return r;
    }
  }

  // Duals of the basis with the superbasic values taken off the costs.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = head[i];
    const double c = j >= N ? 0.0 : w ? w->work_costs[j] : j < s ? d->obj[j] : 0.0;
    sol->basic_cost[i] = c * d->objsense;
  }
  // After the solve a listed position keeps reduced cost v and the other basic columns get zero,
  // since pi then satisfies the basis equations for cost minus v.
  splx_idxlist_subtract_from(list, sol->basic_cost, ticks);
  btran_dense(splx_factor_of(lp), sol->pi, sol->basic_cost, ticks);

  // Reduced costs and statuses.
  for (int32_t j = 0; j < N; ++j) status[j] = SPLX_AT_LOWER;
  for (int32_t i = 0; i < m; ++i) status[head[i]] = SPLX_BASIC;
  uint64_t work = 2 * uint64_t(N) + uint64_t(m);
  for (int32_t j = 0; j < N; ++j) {
    double dj;
    if (status[j] == SPLX_BASIC) {
      dj = 0.0;
    } else if (j < nu) {
      dj = d->obj[j] * d->objsense;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) dj -= d->matval[q] * sol->pi[d->matind[q]];
      work += uint64_t(d->matcnt[j]);
    } else {
      const double a = j < s ? d->matval[d->matbeg[j]] : d->ineq_coef[j - s];
      dj = -a * sol->pi[splx_column_row(d, j)];
    }
    sol->dj[j] = dj;
    if (j >= s || status[j] == SPLX_BASIC) continue;
    const double l = d->lb[j], u = d->ub[j], v = values[j];
    if (primal && finite_lower(l) && finite_upper(u)) {
      const double x = splx_start_value(lp, j);
      // The sign of v decides between two finite bounds, and only when |v| is at most 1e-10 does
      // the nearer bound: l = 0, u = 10, x = 3 gives the lower one. A tie goes to the upper bound.
      status[j] = v > 1e-10 || (std::fabs(v) <= 1e-10 && x - l < u - x) ? SPLX_AT_LOWER : SPLX_AT_UPPER;
    } else if (!finite_lower(l)) {
      status[j] = finite_upper(u) ? SPLX_AT_UPPER : SPLX_FREE_OR_SUPERBASIC;
    } else {
      status[j] = !finite_upper(u) || v >= 0.0 ? SPLX_AT_LOWER : SPLX_AT_UPPER;
    }
    // The sign is turned at an upper bound so that a negative dj means dual infeasible at either
    // bound, which the sum below relies on. A reduced cost of 4 at the upper bound is stored as -4
    // and adds 4.
    if (status[j] == SPLX_AT_UPPER) sol->dj[j] = -sol->dj[j];
  }

  double infeas = 0.0;
  for (int32_t j = 0; j < N; ++j) {
    if (status[j] == SPLX_BASIC || (j < s && splx_column_mark(lp, j) == SPLX_MARK_FIXED)) continue;
    const double dj = sol->dj[j];
    infeas += j < s && status[j] == SPLX_FREE_OR_SUPERBASIC ? std::fabs(dj) : -std::min(dj, 0.0);
  }
  tick_add(ticks, work);
  *infeasibility = infeas;
  const double tol = w ? w->opt_tol : 1e-6;
  *state = dual_is_dual_feasible(lp, ticks, tol) ? 2 : 1;
  return 0;
}

namespace {

// Threshold search in mode 'n': from t0 up by tens below limit.
struct DualSearch {
  double best_infeas = SPLX_UNBOUNDED, best_t = 0.0, last_t = 0.0;
};

// Keeps the least infeasible trial. With t0 = 1000 and a limit of 1e9 it makes at most six trials,
// 1e3 to 1e8, since t is raised before it is tested. The solution record holds the last trial, so
// last_t is returned beside best_t.
int dual_search(Problem *lp, const double *key, const double *values, double t0, double limit, double residual,
                double start_infeas, TickCounter *ticks, DualSearch *out) {
  *out = DualSearch{};
  double t = t0;
  for (;;) {
    int32_t state = 1;
    double infeas = SPLX_UNBOUNDED;
    if (int r = dual_superbasis_assign(lp, &state, &infeas, key, values, 'n', t, ticks)) return r;
    out->last_t = t;
    if (infeas < out->best_infeas || out->best_infeas == SPLX_UNBOUNDED) out->best_infeas = infeas, out->best_t = t;
    t *= 10.0;
    const bool go_on = state == 1 && (infeas > residual || infeas > start_infeas) && infeas > 1e-5 && t < limit;
    if (!go_on) return 0;
  }
}

// Shortens a dual superbasic list of more than 100 entries by bisection on
// a per-position key.
int shorten_list(Problem *lp, double *key, const double *values, double best_infeas, TickCounter *ticks) {
  // Writes key anew by basis position, so the column keys are lost and mode 'n' cannot be run with
  // them afterwards.
  const SolutionRecord *sol = lp->solution;
  const IndexedValueList *list = &sol->superbasic_dual;
  const int32_t m = lp->data->nrows;
  for (int32_t i = 0; i < m; ++i) key[i] = SPLX_UNBOUNDED;
  double hi = 0.0, lo = SPLX_UNBOUNDED;
  for (int32_t e = 0; e < list->count; ++e) {
    const int32_t p = list->index[e];
    const double v = std::fabs(values[sol->head[p]]);
    key[p] = v == 0.0 ? SPLX_UNBOUNDED : 1.0 / v;
    hi = std::max(hi, key[p]);
    lo = std::min(lo, key[p]);
  }
  hi += 1e-10;
  int32_t len_hi = list->count, len_lo = 0;
  bool last_set_lo = false;
  do {
    // The geometric mean suits keys that span many powers of ten: hi = 100 and lo = 0.01 give f =
    // 1.
    const double f = std::sqrt(hi * lo);
    int32_t state = 1;
    double infeas = SPLX_UNBOUNDED;
    if (int r = dual_superbasis_assign(lp, &state, &infeas, key, values, 'b', f, ticks)) return r;
    if (state == 2) best_infeas = 0.0;
    // A trial passes if it is feasible or at most 1 percent worse than the best search result;
    // once one has been feasible, best_infeas is zero and the bar is higher for the rest.
    last_set_lo = !(state == 2 || infeas <= 1.01 * best_infeas);
    if (last_set_lo) lo = f, len_lo = list->count;
    else hi = f, len_hi = list->count;
  } while (hi / lo > 2.0 && len_lo + kListed < len_hi);
  // A rejected last trial is still in the solution record, so the assignment is redone at hi, the
  // lowest threshold not rejected.
  if (last_set_lo) {
    int32_t state = 1;
    double infeas = 0.0;
    return dual_superbasis_assign(lp, &state, &infeas, key, values, 'b', hi, ticks);
  }
  return 0;
}

int dual_build(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  LpData *d = lp->data;
  const StartRecord *start = lp->start;
  const int32_t m = d->nrows, nu = d->ncols, s = d->ncols_total, N = d->ncols_slack;
  TickCounter *ticks = lp_ticks(env);
  const uint64_t cap = uint64_t(std::max(lp_column_capacity(d), m)) + 1;
  int32_t *order = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(N) + 1)));
  double *key = static_cast<double *>(mem_alloc(sizeof(double) * cap));
  double *values = static_cast<double *>(mem_calloc(cap, sizeof(double)));
  SplxBlocks release(&order, &key, &values);
  if (!order || !key || !values) return ZRVERR_NO_MEMORY;

  // Dual residual and sign infeasibility of the start.
  xover_reduced_costs_from_start(lp, values);
  double residual = 0.0, start_infeas = 0.0;
  for (int32_t j = 0; j < nu; ++j) {
    if (splx_column_mark(lp, j) == SPLX_MARK_FIXED) continue;
    // r is zero when the start's dj equals cost minus the column times pi: cost 5, product 3 and
    // dj 2 give 2 - 5 + 3 = 0.
    double r = start->dj[j] - d->obj[j] * d->objsense;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) r += d->matval[q] * start->pi[d->matind[q]];
    residual += std::fabs(r);
  }
  // Measured on the raw values; dual_superbasis_values later zeroes the wrong signs and would hide
  // them.
  for (int32_t j = 0; j < s; ++j) start_infeas += sign_violation(d->lb[j], d->ub[j], values[j]);
  for (int32_t j = s; j < N; ++j) start_infeas += std::max(0.0, -values[j]);

  const bool primal = lp_has_primal_start(lp) != 0;
  if (primal) {
    splx_superbasis_rank(lp, key, order, ticks);
  } else {
    const bool scaled = lp_is_scaled(lp);
    for (int32_t j = 0; j < N; ++j) {
      order[j] = j;
      if (j < s && splx_column_mark(lp, j) == SPLX_MARK_FIXED) {
        key[j] = j < nu ? 0.0 : SPLX_UNBOUNDED;
        continue;
      }
      double v = std::fabs(values[j]);
      if (scaled) v = j < nu ? (j < d->colcap ? v * d->colscale[j] : v) : v / d->rowscale[splx_column_row(d, j)];
      key[j] = v == 0.0 ? SPLX_UNBOUNDED : 1.0 / v;
    }
    sort_perm_by_dbl_desc(N, key, order, ticks);
  }

  int32_t count = 0;
  // Without a primal start the cut of 1e6 admits columns with a (scaled) reduced cost of at most
  // 1e-6.
  if (int r = splx_superbasis_first_basis(env, lp, key, order, primal ? 1.0 : 1e6, status, head, &count)) return r;
  dual_superbasis_values(lp, values, ticks);

  const double t0 = primal ? 0.01 : 1000.0, limit = primal ? 1e7 : 1e9;
  DualSearch search;
  if (int r = dual_search(lp, key, values, t0, limit, residual, start_infeas, ticks, &search)) return r;
  // An infeasibility far above the start's own residual points to the basis, so the search is
  // repeated from the slack basis. With a residual of 1e-6 the second limit is 0.1, and an
  // infeasibility of 0.5 leads to the retry.
  if (search.best_infeas > 0.01 && search.best_infeas > 1e5 * residual) {
    if (int r = splx_superbasis_slack_start(lp, status, head, &count)) return r;
    if (int r = splx_superbasis_factor_repair(env, lp, order, &count, head, status)) return r;
    dual_superbasis_values(lp, values, ticks);
    if (int r = dual_search(lp, key, values, t0, limit, residual, start_infeas, ticks, &search)) return r;
  }
  if (search.last_t != search.best_t) {
    int32_t state = 1;
    double infeas = 0.0;
    if (int r = dual_superbasis_assign(lp, &state, &infeas, key, values, 'n', search.best_t, ticks)) return r;
  }
  if (lp->solution->superbasic_dual.count > kListed)
    if (int r = shorten_list(lp, key, values, search.best_infeas, ticks)) return r;
  return 0;
}

}  // namespace

int dual_superbasis_build(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  return splx_superbasis_entry(env, lp, status, head, 1, dual_build);
}
