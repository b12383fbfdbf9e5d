// Primal superbasis from a primal start (column values and row slack values
// without a basis), and the tools the superbasis builders share: the ranking
// of the base columns by distance to their bounds over their reduced cost,
// the repair of a ranked candidate header into a nonsingular basis, and the
// primal superbasic list rebuilt from the start values.
//
// The primal build makes a basis of the columns farthest inside their
// bounds, keeps further columns well inside their bounds out of the basis at
// their start values (superbasics), and searches the threshold of that test
// that makes the start feasible, or least infeasible.
#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "runtime/sort.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/update/factor_view.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/primal/primal_work.h"
#include "simplex/common/column_space.h"
#include "simplex/basis/superbasis.h"

namespace {

bool finite_lower(double l) { return l > -SPLX_INF; }
bool finite_upper(double u) { return u < SPLX_INF; }
constexpr double kHuge = 1e17;  // start values beyond this never become superbasic

}  // namespace

int32_t splx_column_mark(const Problem *lp, int32_t j) {
  const SimplexState *st = lp->simplex;
  return st && st->col_ints && j < st->col_ints_len ? st->col_ints[j] : SPLX_MARK_ELIGIBLE;
}

// User columns read x; every later column reads the row activity entry of its row, which thus
// stands for the slack value.
double splx_start_value(const Problem *lp, int32_t j) {
  const LpData *d = lp->data;
  return j < d->ncols ? lp->start->x[j] : lp->start->rowact[splx_column_row(d, j)];
}

// Distance to the nearest finite bound, without regard to the side: l = 0, u = 10 give 3 for x = 7
// and 2 for x = -2. A free column gets SPLX_INF.
double splx_bound_distance(const LpData *d, int32_t j, double x) {
  const bool fl = finite_lower(d->lb[j]), fu = finite_upper(d->ub[j]);
  if (!fl && !fu) return SPLX_INF;
  double dist = SPLX_UNBOUNDED;
  if (fl) dist = std::fabs(x - d->lb[j]);
  if (fu) dist = std::min(dist, std::fabs(d->ub[j] - x));
  return dist;
}

// ---------------------------------------------------------------------------
// Shared tools.

int splx_superbasics_from_start(Environment *env, Problem *lp) {
  // Lists only columns whose status is already SPLX_FREE_OR_SUPERBASIC, so the statuses must be
  // set first. It may turn some of these into bound statuses. The old list is emptied even when
  // there is no primal start.
  SolutionRecord *sol = lp->solution;
  if (!sol) return 0;
  TickCounter *ticks = lp_ticks(env);
  IndexedValueList *list = &sol->superbasic_primal;
  splx_idxlist_clear(list, ticks);
  if (!lp_has_primal_start(lp)) return 0;
  const LpData *d = lp->data;
  int32_t *status = sol->status_all;
  const int32_t nu = d->ncols, s = d->ncols_total, N = d->ncols_slack;
  const double eps = kParamEprhs.get(env);
  tick_add(ticks, uint64_t(N) + 1);
  for (int32_t j = 0; j < N; ++j) {
    if (status[j] != SPLX_FREE_OR_SUPERBASIC) continue;
    const double x = splx_start_value(lp, j);
    const bool bounded = j < s && (finite_lower(d->lb[j]) || finite_upper(d->ub[j]));
    // A free user column at zero is a free nonbasic column: no entry.
    if (j < nu && !bounded && std::fabs(x) <= eps) continue;
    double v = x;
    if (std::fabs(x) > kHuge) {
      // Too far out to be a superbasic: a nonbasic column at a bound of zero
      // where that is a bound, else listed at zero.
      if (j >= s) {
        status[j] = SPLX_AT_LOWER;
        continue;
      }
      if (d->lb[j] >= 0.0) {
        status[j] = SPLX_AT_LOWER;
        continue;
      }
      if (d->ub[j] <= 0.0) {
        status[j] = SPLX_AT_UPPER;
        continue;
      }
      v = 0.0;
    }
    if (int r = splx_idxlist_set(list, j, ticks, v)) return r;
  }
  return 0;
}

// The key is the distance to the bounds over the size of the reduced cost: 6 over 2 gives 3. Large
// keys mark columns well inside their bounds with a small reduced cost, the likely basic ones, and
// order lists them first. Fixed columns get 0.
void splx_superbasis_rank(Problem *lp, double *key, int32_t *order, TickCounter *ticks) {
  const LpData *d = lp->data;
  const StartRecord *start = lp->start;
  const int32_t nu = d->ncols, s = d->ncols_total, N = d->ncols_slack;
  const bool scaled = lp_is_scaled(lp);
  for (int32_t j = 0; j < N; ++j) {
    order[j] = j;
    if (j < s && splx_column_mark(lp, j) == SPLX_MARK_FIXED) {
      key[j] = 0.0;
      continue;
    }
    const double x = splx_start_value(lp, j);
    double dist, den;
    if (j < nu) {
      dist = splx_bound_distance(d, j, x);
      den = std::fabs(start->dj[j]);
      if (scaled && j < d->colcap) den *= d->colscale[j], dist /= d->colscale[j];
    } else {
      const int32_t row = splx_column_row(d, j);
      if (j < s) {
        dist = splx_bound_distance(d, j, x);
        den = std::fabs(d->matval[d->matbeg[j]] * start->pi[row]);
      } else {
        dist = std::fabs(x);
        den = std::fabs(start->pi[row]);
      }
      if (scaled) den /= d->rowscale[row], dist *= d->rowscale[row];
    }
    // Distance zero is tested first, so 0 over 0 gives key 0 and a column at its bound does not
    // rank as unbounded.
    key[j] = dist == 0.0 ? 0.0 : den == 0.0 ? SPLX_UNBOUNDED : dist / den;
  }
  sort_perm_by_dbl_desc(N, key, order, ticks);
  tick_add(ticks, 2 * uint64_t(N) + 1);
}

// Each pass factors the header, keeps the columns that got a pivot and fills the gaps, until a
// factorization rejects nothing and the header has m columns. status, head and count change in
// place and must agree on entry. Returns 0 only after the last factorization of the full header
// has succeeded.
int splx_superbasis_factor_repair(Environment *env, Problem *lp, const int32_t *order, int32_t *count,
                                  int32_t *head, int32_t *status) {
  LpData *d = lp->data;
  const SimplexState *st = lp->simplex;
  const int32_t m = d->nrows, s = d->ncols_total, N = d->ncols_slack;
  TickCounter *ticks = lp_ticks(env);
  SplxStartScratch w;
  if (w.alloc(d)) return ZRVERR_NO_MEMORY;
  const double markowitz = std::max(0.1, st->markowitz);
  double tol = 0.01;
  for (int pass = 0; pass < 10; ++pass) {
    const int r = splx_start_trial_factor(lp, status, head, *count, w.col_flags, w.row_flags, markowitz, tol);
    // SPLX_REPAIRED only means that some columns got no pivot, which the steps below mend; other
    // codes end the attempt, and all but the memory error become SPLX_NO_START.
    if (r != 0 && r != SPLX_REPAIRED) return r == ZRVERR_NO_MEMORY ? r : SPLX_NO_START;
    if (r == 0 && *count == m) break;
    tol = std::max(st->small_tol, 0.1 * tol);
    const SplxKeepRule rule{0.0, SPLX_UNBOUNDED, 0, 1};
    if (splx_keep_pivoted(lp, status, head, count, w.col_flags, w.row_flags, w.rows, w.exclude, &rule) < 0)
      return ZRVERR_NO_MEMORY;
    // Ranked columns are tried as replacements once, without those just rejected. Later passes add
    // just slacks and unit columns, one per uncovered row, so that the repair does not keep
    // trading one dependent column for another.
    if (pass == 0) {
      splx_crash_complete(lp, status, head, count, order, N, w.rows, w.exclude, ticks);
    } else {
      for (int32_t j = s; j < N && *count < m; ++j) {
        const int32_t row = splx_column_row(d, j);
        if (w.rows[row].covered || status[j] == SPLX_BASIC) continue;
        status[j] = SPLX_BASIC;
        head[(*count)++] = j;
        w.rows[row] = CrashRowRecord{SPLX_UNBOUNDED, 1, 1};
      }
    }
    if (int e = splx_fill_unit_columns(lp, status, head, count, w.rows)) return e;
  }
  if (*count < m) return SPLX_NO_START;
  double mk = markowitz;
  // The loop can end after its tenth pass with a full header that no trial has confirmed, so the
  // basis is factored once more here.
  const int r = splx_start_refactor(lp, status, head, &mk, st->small_tol, nullptr);
  return r == 0 || r == SPLX_REPAIRED ? 0 : SPLX_NO_START;
}

int splx_superbasis_first_basis(Environment *env, Problem *lp, const double *key, const int32_t *order, double cut,
                                int32_t *status, int32_t *head, int32_t *count) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, N = d->ncols_slack;
  for (int32_t j = 0; j < N; ++j) status[j] = SPLX_AT_LOWER;
  splx_sync_column_count(lp);
  *count = 0;
  // Keys fall along order, so the loop may stop at the first one below cut. With m = 3, keys 5, 2,
  // 0.4 and cut 1, two columns enter and the repair finds the third, where it may also pick
  // columns below the cut.
  for (int32_t k = 0; k < std::min(m, N) && key[order[k]] >= cut; ++k) {
    status[order[k]] = SPLX_BASIC;
    head[(*count)++] = order[k];
  }
  return splx_superbasis_factor_repair(env, lp, order, count, head, status);
}

// Fills the header with one column a row. Slack columns are handed out in sequence, so this relies
// on their being numbered in the order of the 'L' and 'G' rows; the other rows get a new unit
// column. The caller still has to factor the header.
int splx_superbasis_slack_start(Problem *lp, int32_t *status, int32_t *head, int32_t *count) {
  LpData *d = lp->data;
  const int32_t m = d->nrows, s = d->ncols_total, N = d->ncols_slack;
  for (int32_t j = 0; j < N; ++j) status[j] = SPLX_AT_LOWER;
  splx_sync_column_count(lp);
  int32_t next = s;
  *count = 0;
  for (int32_t i = 0; i < m; ++i) {
    int32_t j;
    if ((d->sense[i] == 'L' || d->sense[i] == 'G') && next < N) j = next++;
    else if ((j = splx_add_unit_column(lp, i)) < 0) return ZRVERR_NO_MEMORY;
    status[j] = SPLX_BASIC;
    head[(*count)++] = j;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Primal superbasis.

int primal_superbasis_assign(Environment *env, Problem *lp, int32_t *state, double *infeasibility, const double *key,
                             double h) {
  // Keeps the basic columns as they are and sets every other status for threshold h, then the
  // superbasic list and the basic values. A lower h admits more superbasics. On an error the
  // outputs stay at state 1 and SPLX_UNBOUNDED.
  const LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  int32_t *status = sol->status_all;
  const int32_t s = d->ncols_total, N = d->ncols_slack;
  TickCounter *ticks = lp_ticks(env);
  const double e = lp->primal_work ? lp->primal_work->feas_tol : kParamEprhs.get(env);
  *infeasibility = SPLX_UNBOUNDED;
  *state = 1;
  for (int32_t j = 0; j < s; ++j) {
    if (status[j] == SPLX_BASIC) continue;
    if (splx_column_mark(lp, j) == SPLX_MARK_FIXED) {
      status[j] = SPLX_AT_LOWER;
      continue;
    }
    const double x = splx_start_value(lp, j), l = d->lb[j], u = d->ub[j];
    const bool fl = finite_lower(l), fu = finite_upper(u);
    // The gaps are signed: a value outside a bound gives a negative gap, fails the test against e
    // and goes to that bound. With l = 0, u = 10, x = -1 the gaps are -1 and 11, and the status is
    // at lower.
    const double lower_gap = fl ? x - l : SPLX_UNBOUNDED, upper_gap = fu ? u - x : SPLX_UNBOUNDED;
    double gap;
    if (!fl && !fu) gap = std::fabs(x);
    else gap = upper_gap <= lower_gap ? upper_gap : lower_gap;
    // A free column has no bound to rest at and is superbasic at any h.
    if ((!fl && !fu) || (key[j] > h && gap > e)) status[j] = SPLX_FREE_OR_SUPERBASIC;
    else status[j] = !fu || (fl && upper_gap > lower_gap) ? SPLX_AT_LOWER : SPLX_AT_UPPER;
  }
  for (int32_t j = s; j < N; ++j) {
    if (status[j] == SPLX_BASIC) continue;
    status[j] = key[j] > h && splx_start_value(lp, j) > e ? SPLX_FREE_OR_SUPERBASIC : SPLX_AT_LOWER;
  }
  tick_add(ticks, 2 * uint64_t(N) + 1);
  if (int r = splx_superbasics_from_start(env, lp)) return r;
  SimplexState *st = lp->simplex;
  // The nonbasic values must be settled before this point: the basic values are solved to go with
  // them.
  primal_compute_x(lp, st->row_vals, ticks);
  ftran_dense(splx_factor_of(lp), sol->basic_x, st->row_vals, ticks);
  *state = primal_is_feasible(lp, ticks, e) ? 2 : 1;
  *infeasibility = splx_objective_or_infeasibility(lp, 1, 1, ticks);
  return 0;
}

namespace {

// Residual of the rows and bound infeasibility of the primal start.
void start_residuals(Problem *lp, double *rows, double *row_residual, double *bound_infeas) {
  // Takes the slack and column terms off each right side, as in 10 - 1.5 - 2 * 3 = 2.5, and sums
  // the absolute leftovers. Both sums later tell primal_search how good a basis has to be.
  const LpData *d = lp->data;
  const StartRecord *start = lp->start;
  const int32_t m = d->nrows, s = d->ncols_total, N = d->ncols_slack;
  for (int32_t i = 0; i < m; ++i) rows[i] = d->rhs[i];
  for (int32_t j = s; j < N; ++j) {
    const int32_t i = splx_column_row(d, j);
    rows[i] -= d->ineq_coef[j - s] * start->rowact[i];
  }
  double bounds = 0.0;
  for (int32_t j = 0; j < s; ++j) {
    if (splx_column_mark(lp, j) == SPLX_MARK_FIXED) continue;
    const double x = splx_start_value(lp, j);
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rows[d->matind[q]] -= d->matval[q] * x;
    if (finite_lower(d->lb[j]) && x < d->lb[j]) bounds += d->lb[j] - x;
    if (finite_upper(d->ub[j]) && x > d->ub[j]) bounds += x - d->ub[j];
  }
  for (int32_t j = s; j < N; ++j) bounds += std::max(0.0, -start->rowact[splx_column_row(d, j)]);
  double res = 0.0;
  for (int32_t i = 0; i < m; ++i) res += std::fabs(rows[i]);
  *row_residual = res;
  *bound_infeas = bounds;
}

// The threshold search of the primal build: from h0 down by tenths.
struct PrimalSearch {
  double best_infeas = SPLX_UNBOUNDED, best_h = 0.0, last_h = 0.0;
};

// Stops at a feasible trial, at one no worse than both measures of the start, at an infeasibility
// of 0.001 or less, or when h has fallen to 1e-6. The basis stays the same throughout; only
// nonbasic statuses and the values change. The last trial stays in the solution record.
int primal_search(Environment *env, Problem *lp, const double *key, double h0, double row_residual,
                  double bound_infeas, PrimalSearch *out) {
  *out = PrimalSearch{};
  double h = h0;
  for (;;) {
    int32_t state = 1;
    double infeas = SPLX_UNBOUNDED;
    if (int r = primal_superbasis_assign(env, lp, &state, &infeas, key, h)) return r;
    out->last_h = h;
    if (infeas < out->best_infeas || out->best_infeas == SPLX_UNBOUNDED) out->best_infeas = infeas, out->best_h = h;
    h /= 10.0;
    const bool go_on = state == 1 && (infeas > row_residual || infeas > bound_infeas) && infeas > 0.001 && h > 1e-6;
    if (!go_on) return 0;
  }
}

int primal_build(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  LpData *d = lp->data;
  const int32_t m = d->nrows, N = d->ncols_slack, s = d->ncols_total;
  TickCounter *ticks = lp_ticks(env);
  // N keys, followed by m row values that start_residuals uses as scratch.
  double *key = static_cast<double *>(mem_alloc(sizeof(double) * (uint64_t(N) + uint64_t(m) + 1)));
  int32_t *order = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(N) + 1)));
  SplxBlocks release(&key, &order);
  if (!key || !order) return ZRVERR_NO_MEMORY;
  double row_residual = 0.0, bound_infeas = 0.0;
  start_residuals(lp, key + N, &row_residual, &bound_infeas);

  const bool duals = lp_has_dual_start(lp) != 0;
  if (duals) {
    splx_superbasis_rank(lp, key, order, ticks);
  } else {
    const bool scaled = lp_is_scaled(lp);
    for (int32_t j = 0; j < N; ++j) {
      order[j] = j;
      const double x = splx_start_value(lp, j);
      if (j < s) {
        // Unlike in splx_bound_distance, a free column counts its distance from zero here, so one
        // at 0 ranks among the last instead of the first.
        key[j] = splx_column_mark(lp, j) == SPLX_MARK_FIXED ? 0.0
                 : !finite_lower(d->lb[j]) && !finite_upper(d->ub[j]) ? std::fabs(x)
                                                                      : splx_bound_distance(d, j, x);
        if (scaled && j < d->colcap) key[j] /= d->colscale[j];
      } else {
        key[j] = std::fabs(x);
        if (scaled) key[j] *= d->rowscale[splx_column_row(d, j)];
      }
    }
    sort_perm_by_dbl_desc(N, key, order, ticks);
  }

  int32_t count = 0;
  // Without duals the key is a plain distance, so a column at least 1e-4 (scaled) away from its
  // bounds can enter the first basis.
  if (int r = splx_superbasis_first_basis(env, lp, key, order, duals ? 1.0 : 1e-4, status, head, &count)) return r;

  const double h0 = duals ? 100.0 : 1e-4;
  PrimalSearch search;
  if (int r = primal_search(env, lp, key, h0, row_residual, bound_infeas, &search)) return r;
  // An infeasibility far above the row residual points to the basis, not the start, so the search
  // runs again from the slack basis. With a residual of 1e-9 the limit of 0.01 governs; with 1e-5
  // the limit is 1.
  if (search.best_infeas > 0.01 && search.best_infeas > 1e5 * row_residual) {
    if (int r = splx_superbasis_slack_start(lp, status, head, &count)) return r;
    if (int r = splx_superbasis_factor_repair(env, lp, order, &count, head, status)) return r;
    if (int r = primal_search(env, lp, key, h0, row_residual, bound_infeas, &search)) return r;
  }
  if (search.last_h != search.best_h) {
    int32_t state = 1;
    double infeas = 0.0;
    if (primal_superbasis_assign(env, lp, &state, &infeas, key, search.best_h) != 0) return SPLX_NO_START;
  }
  // Comes last because another assignment would rebuild the list it works on.
  if (lp->solution->superbasic_primal.count > 0 && lp->primal_work)
    perturb_shift_superbasics(lp->primal_work, lp, ticks);
  return 0;
}

}  // namespace

// Runs build only if every part it needs is there; otherwise, or if build fails, the start is
// dropped, the list emptied and the warning printed. splx_build_start_basis then goes on to the
// next way to get a basis.
int splx_superbasis_entry(Environment *env, Problem *lp, int32_t *status, int32_t *head, int dual,
                          int (*build)(Environment *, Problem *, int32_t *, int32_t *)) {
  const char *message = dual ? "Dual superbasis not built.\n" : "Primal superbasis not built.\n";
  const bool start = lp && (dual ? lp_has_dual_start(lp) : lp_has_primal_start(lp));
  int r = SPLX_NO_START;
  if (lp && lp->data && lp->simplex && lp->solution && start && status && head) r = build(env, lp, status, head);
  if (r && lp && lp->data) {
    SolutionRecord *sol = lp->solution;
    lp_free_start(lp);
    if (sol) splx_idxlist_clear(dual ? &sol->superbasic_dual : &sol->superbasic_primal, lp_ticks(env));
    if (env) msg_printf(env->chan_warning, "%s", message);
  }
  return r;
}

int primal_superbasis_build(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  return splx_superbasis_entry(env, lp, status, head, 0, primal_build);
}
