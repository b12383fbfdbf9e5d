// Ratio queries: what a dual step (a basic variable leaving) or a primal step
// (a nonbasic variable entering) would do, without changing the basis (see
// simplex/host/explicit_pivot.h). The queries run the ratio tests on one unit row or one
// column at a time with bound flipping and shifting switched off.
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "simplex/host/basis_header.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/update/factor_view.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/common/column_space.h"

namespace {

// Only a refusal by the ratio test is translated for the callers; zero and all other codes pass
// through unchanged.
inline int test_status(int st) { return st == SPLX_REFUSED ? ZRVERR_ILLEGAL_PIVOT : st; }

// Output arrays are optional: a null pointer means the caller does not want that result.
template <class T> void put(T *array, int32_t k, T value) {
  if (array) array[k] = value;
}

// Coefficient of a variable beyond the matrix (a slack or unit column) in
// its row.
double slack_coefficient(const LpData *d, int32_t var) { return d->ineq_coef[var - d->ncols_total]; }

// Direction and maximum step of one primal test.
struct Leg {
  // Direction passed to the ratio test. For a slack with a nonnegative coefficient it is the
  // opposite of the leg's name: its down leg increases the slack.
  char dir;
  // Distance v itself may travel before a bound of its own stops it; SPLX_UNBOUNDED without such a
  // bound, 0.0 when the leg cannot move at all.
  double max_step;
};

// The two legs (down, up) of a nonbasic variable v with status s.
void primal_legs(const Problem *lp, int32_t v, Leg *down, Leg *up) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const bool slack = v >= d->ncols_total;
  // Variables beyond the matrix have no entry in lb and ub, so indexing with v would run past the
  // matrix columns; their range is fixed as zero to infinity.
  const double lb = slack ? 0.0 : d->lb[v], ub = slack ? SPLX_INF : d->ub[v];
  const bool has_lb = lb > -SPLX_INF, has_ub = ub < SPLX_INF;
  const bool pos = slack && slack_coefficient(d, v) >= 0;
  const char inc = SPLX_DIR_INCREASE, dec = SPLX_DIR_DECREASE;
  const double inf = SPLX_UNBOUNDED;
  switch (sol->status_all[v]) {
    case SPLX_FREE_OR_SUPERBASIC: {
      // The status alone gives no value, so the list of superbasics is searched. A matrix variable
      // found at 3 with bounds [1, 10] gets steps 2 down and 7 up; one not in the list counts as
      // free, without limits.
      const int32_t slot = splx_idxlist_find(&sol->superbasic_primal, v);
      if (slot >= 0) {
        const double x = sol->superbasic_primal.value[slot];
        const double below = has_lb ? x - lb : inf;
        if (slack) *down = {pos ? inc : dec, below}, *up = {pos ? dec : inc, inf};
        else *down = {dec, below}, *up = {inc, has_ub ? ub - x : inf};
      } else if (slack) {
        *down = {pos ? inc : dec, inf}, *up = {pos ? dec : inc, inf};
      } else {
        *down = {dec, inf}, *up = {inc, inf};
      }
      return;
    }
    case SPLX_AT_UPPER:
      if (slack) *down = {pos ? inc : dec, inf}, *up = pos ? Leg{dec, 0.0} : Leg{inc, inf};
      else *down = {dec, has_lb ? ub - lb : inf}, *up = {inc, inf};
      return;
    // Treated as sitting at the lower bound: a matrix variable with bounds [2, 5] gets step 0 down
    // and 3 up. Basic variables must not come here; ratio_primal_for_cols filters them out first.
    default:
      if (slack) *down = pos ? Leg{inc, inf} : Leg{dec, 0.0}, *up = {pos ? dec : inc, inf};
      else *down = {dec, 0.0}, *up = {inc, has_ub ? ub - lb : inf};
      return;
  }
}

// Map from column-space variables to basis positions (-1 for nonbasic).
std::vector<int32_t> position_map(const Problem *lp) {
  const LpData *d = lp->data;
  std::vector<int32_t> map(static_cast<size_t>(std::max(d->ref_cols, d->ncols_slack)) + 1, -1);
  for (int32_t p = 0; p < d->nrows; ++p) {
    // With head {4, 0} the map gets map[4] = 0 and map[0] = 1. Head entries that do not fit the
    // map are skipped, so readers must check the size as well.
    const int32_t v = lp->solution->head[p];
    if (v >= 0 && static_cast<size_t>(v) < map.size()) map[v] = p;
  }
  return map;
}

// The common start of the two list queries: the entry check, the argument
// checks, the empty cases and the preparation (primal or dual). 0 with *go
// true when the query runs; vars then holds the column-space variable of
// each index (-1 for none or out of range), so the caller's indices are
// only read.
int query_start(Environment *env, Problem *lp, const int32_t *indices, int32_t count, bool wanted, bool primal,
                std::vector<int32_t> *vars, bool *go) {
  *go = false;
  int st = pivot_entry_check(env, lp);
  if (st) return st;
  if (!lp_has_factor(lp)) return ZRVERR_NO_FACTOR;
  // A null list is an error even when count is 0, because this test precedes the empty case;
  // pivot_mdleave tests in the other order.
  if (!indices) return ZRVERR_NULL_POINTER;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (count == 0) {
    msg_printf(mdl_warning(env), "Variable list empty.\n");
    return 0;
  }
  // With no result requested, the call succeeds before pivot_prepare touches the problem.
  if (!wanted) return 0;
  // Exactly one of the two preparations is requested. A failure leaves *go false, so the callers
  // return at once and skip their pivot_refresh_solution.
  if ((st = pivot_prepare(env, lp, primal, !primal)) != 0) return st;
  TickCounter *ticks = lp_ticks(env);
  vars->assign(static_cast<size_t>(count), -1);
  for (int32_t k = 0; k < count; ++k)
    (*vars)[k] = indices[k] == PIVOT_NONE ? -1 : pivot_variable_of(lp, indices[k], ticks);
  *go = true;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cores.

int ratio_dual_for_rows(Environment *env, Problem *lp, const int32_t *positions, int32_t count, double *down_ratio,
                        double *up_ratio, int32_t *down_enter, int32_t *up_enter, int32_t *down_status,
                        int32_t *up_status) {
  DualSimplexWork *dw = lp->dual_work;
  if (!dw || !dw->ratio || !lp->solution) return ZRVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return ZRVERR_NO_FACTOR;
  TickCounter *ticks = lp_ticks(env);
  // A named object lives until the function returns, so its settings cover every test in the loop;
  // an unnamed temporary would be destroyed before the first one.
  QuerySettings hold(env, dw->ratio, &dw->perturb.shift_limit);
  RatioTestRecord *rec = dw->ratio;
  const LpData *d = lp->data;
  // A leg's test runs when at least one of its arrays is present, so a one-sided query costs one
  // test per row.
  const bool want_down = down_ratio || down_enter || down_status;
  const bool want_up = up_ratio || up_enter || up_status;
  const bool scaled = lp_is_scaled(lp);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t p = positions[k];
    // A bad position spoils only its own entry: status and entering index are set, the ratio entry
    // is left as it was, and the loop goes on.
    if (p < 0 || p >= d->nrows) {
      put(down_status, k, int32_t{ZRVERR_ILLEGAL_PIVOT});
      put(up_status, k, int32_t{ZRVERR_ILLEGAL_PIVOT});
      put(down_enter, k, PIVOT_NONE);
      put(up_enter, k, PIVOT_NONE);
      continue;
    }
    const int32_t var = lp->solution->head[p];
    // The down leg normally decreases the basic variable. For a basic slack with a positive
    // coefficient the directions are exchanged, so down becomes increase and up becomes decrease.
    const bool swapped = var >= d->ncols_total && slack_coefficient(d, var) > 0;
    const double factor = scaled ? splx_basic_scale(lp, var) : 1.0;
    // The unit row depends only on the position, so it is computed once and serves both legs. It
    // overwrites dw->rho.
    btran_unit_cached(splx_factor_of(lp), &dw->rho, p, ticks);
    for (int leg = 0; leg < 2; ++leg) {
      const bool down = leg == 0;
      if (down ? !want_down : !want_up) continue;
      const char dir = (down != swapped) ? SPLX_DIR_DECREASE : SPLX_DIR_INCREASE;
      // Both legs and all positions share this work row, so entries of the previous test must be
      // gone before the next one.
      util_svec_clear(&dw->pivot_row, ticks);
      const int st = ratio_dual_phase2(env, rec, lp, dir, &dw->rho, &dw->pivot_row, SPLX_UNBOUNDED, 0.0, nullptr,
                                       ticks);
      // A failed test is recorded for its entry only; the function still returns 0 and continues
      // with the other leg and rows.
      put(down ? down_status : up_status, k, int32_t(test_status(st)));
      put(down ? down_enter : up_enter, k, rec->entering >= 0 ? rec->entering : PIVOT_NONE);
      put(down ? down_ratio : up_ratio, k, rec->step * factor);
    }
  }
  tick_add(ticks, 5 * static_cast<uint64_t>(count) + 1);
  return 0;
}

// Takes column-space variables and returns leaving places as basis positions, not variables: -1
// means v reaches its own bound, PIVOT_NONE that there is no result. pivot_pratio translates them
// for its caller.
int ratio_primal_for_cols(Environment *env, Problem *lp, const int32_t *vars, int32_t count, double *down_ratio,
                          double *up_ratio, int32_t *down_leave, int32_t *up_leave, int32_t *down_leave_status,
                          int32_t *up_leave_status, int32_t *down_status, int32_t *up_status) {
  PrimalSimplexWork *pw = lp->primal_work;
  SolutionRecord *sol = lp->solution;
  if (!pw || !pw->ratio || !sol || !lp->simplex) return ZRVERR_NO_PROBLEM;
  if (!lp_has_factor(lp)) return ZRVERR_NO_FACTOR;
  TickCounter *ticks = lp_ticks(env);
  QuerySettings hold(env, pw->ratio, &pw->perturb.shift_limit);
  RatioTestRecord *rec = pw->ratio;
  const LpData *d = lp->data;
  const int32_t end = std::max(d->ref_cols, d->ncols_slack);
  const bool want_down = down_ratio || down_leave || down_leave_status || down_status;
  const bool want_up = up_ratio || up_leave || up_leave_status || up_status;
  DenseWorkVector *col = &lp->simplex->entering_column;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t v = vars[k];
    // An entering variable must be nonbasic. A refused entry gets its statuses and PIVOT_NONE,
    // while its ratio and leaving status stay untouched.
    if (v < 0 || v >= end || sol->status_all[v] == SPLX_BASIC) {
      put(down_status, k, int32_t{ZRVERR_ILLEGAL_PIVOT});
      put(up_status, k, int32_t{ZRVERR_ILLEGAL_PIVOT});
      put(down_leave, k, PIVOT_NONE);
      put(up_leave, k, PIVOT_NONE);
      continue;
    }
    double dj = 0.0;
    price_recompute_reduced_cost(lp, v, &dj, sol->pi, ticks);
    // The reduced cost without the sign of the upper bound: the slope of
    // the objective as v increases.
    const double rate = sol->status_all[v] == SPLX_AT_UPPER ? -dj : dj;
    util_svec_clear(col, ticks);
    const int cs = dual_entering_column(nullptr, col, lp, v, nullptr, nullptr, ticks);
    // Unlike a refused test, a failure to form the column ends the whole call; entries already
    // written stay, later ones are not filled.
    if (cs) return cs;
    // A negative count stands for an unknown nonzero pattern, which is rebuilt here once for both
    // tests.
    if (col->count < 0) util_svec_rebuild_pattern(col, ticks);
    Leg legs[2];
    primal_legs(lp, v, &legs[0], &legs[1]);
    for (int leg = 0; leg < 2; ++leg) {
      const bool down = leg == 0;
      if (down ? !want_down : !want_up) continue;
      const Leg &g = legs[leg];
      // Objective change per unit of step in the leg's own direction. At the upper bound with dj =
      // 4 the rate is -4, so increasing has slope -4 and decreasing has slope 4.
      const double slope = g.dir == SPLX_DIR_INCREASE ? rate : -rate;
      const int st = test_status(ratio_primal_phase2(env, rec, lp, g.dir, col, v, slope, g.max_step, ticks));
      put(down ? down_status : up_status, k, int32_t(st));
      put(down ? down_leave_status : up_leave_status, k, rec->leaving_status);
      put(down ? down_ratio : up_ratio, k, rec->step);
      // A position only for a test that found one; -1: v reaches its own bound.
      put(down ? down_leave : up_leave, k, st == 0 ? rec->entering : PIVOT_NONE);
    }
  }
  tick_add(ticks, 5 * static_cast<uint64_t>(count) + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Exported queries.

int pivot_dratio(Environment *env, Problem *lp, const int32_t *indices, int32_t count, double *down_ratio,
                 double *up_ratio, int32_t *down_enter, int32_t *up_enter, int32_t *down_status,
                 int32_t *up_status) {
  bool go = false;
  std::vector<int32_t> pos;
  int st = query_start(env, lp, indices, count, down_ratio || up_ratio || down_enter || up_enter, false, &pos, &go);
  if (st || !go) return st;
  const std::vector<int32_t> map = position_map(lp);
  // From variables to basis positions. A nonbasic or unknown variable becomes -1, which
  // ratio_dual_for_rows reports as ZRVERR_ILLEGAL_PIVOT for that entry alone.
  for (int32_t &v : pos) v = v >= 0 && static_cast<size_t>(v) < map.size() ? map[v] : -1;
  st = ratio_dual_for_rows(env, lp, pos.data(), count, down_ratio, up_ratio, down_enter, up_enter, down_status,
                           up_status);
  // The core returns column-space variables; they become the caller's numbering only after
  // success, since on an error the arrays may hold entries it never wrote.
  for (int32_t k = 0; k < count && !st; ++k) {
    if (down_enter && down_enter[k] != PIVOT_NONE) down_enter[k] = splx_external_index(lp, down_enter[k]);
    if (up_enter && up_enter[k] != PIVOT_NONE) up_enter[k] = splx_external_index(lp, up_enter[k]);
  }
  // Runs even when the query failed, because the preparation has already taken place; the query's
  // own error takes precedence in the return value.
  const int rs = pivot_refresh_solution(env, lp);
  return st ? st : rs;
}

// The last two arguments are up then down, the reverse of ratio_primal_for_cols. Both have the
// same type, so the compiler would not notice them being exchanged.
int pivot_pratio(Environment *env, Problem *lp, const int32_t *indices, int32_t count, double *down_ratio,
                 double *up_ratio, int32_t *down_leave, int32_t *up_leave, int32_t *down_leave_status,
                 int32_t *up_leave_status, int32_t *up_status, int32_t *down_status) {
  bool go = false;
  std::vector<int32_t> vars;
  int st = query_start(env, lp, indices, count, down_ratio || up_ratio || down_leave || up_leave, true, &vars, &go);
  if (st || !go) return st;
  st = ratio_primal_for_cols(env, lp, vars.data(), count, down_ratio, up_ratio, down_leave, up_leave,
                             down_leave_status, up_leave_status, down_status, up_status);
  const int32_t *head = lp->solution->head;
  auto external = [&](int32_t k, int32_t r) {
    // PIVOT_NONE must be tested before the sign, which is reserved for the own-bound case. With
    // head {4, 0}, r = 1 gives the external index of variable 0, and r = -1 gives back the
    // caller's indices[k].
    if (r == PIVOT_NONE) return PIVOT_NONE;
    return r < 0 ? indices[k] : splx_external_index(lp, head[r]);
  };
  for (int32_t k = 0; k < count && !st; ++k) {
    if (down_leave) down_leave[k] = external(k, down_leave[k]);
    if (up_leave) up_leave[k] = external(k, up_leave[k]);
  }
  const int rs = pivot_refresh_solution(env, lp);
  return st ? st : rs;
}

// Ratios only, for basic structural columns. Rows are queried one at a time, so the first bad
// index or nonbasic column ends the call with the earlier entries already filled.
int pivot_mdleave(Environment *env, Problem *lp, const int32_t *indices, int32_t count, double *down_ratio,
                  double *up_ratio) {
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (count == 0) {
    msg_printf(mdl_warning(env), "Variable list empty.\n");
    return 0;
  }
  if (!indices) return ZRVERR_NULL_POINTER;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if ((st = splx_ensure_factored_basis(env, lp, 0, 1)) != 0) return st;
  // Built only after the basis has been factored, so that the positions match the head the ratio
  // tests will use.
  const std::vector<int32_t> map = position_map(lp);
  for (int32_t k = 0; k < count && !st; ++k) {
    const int32_t j = indices[k];
    if (j < 0 || j >= lp->data->ncols) {
      st = util_report_index(env, 'c', j);
      break;
    }
    const int32_t p = map[j];
    if (p < 0) {
      st = ZRVERR_NOT_BASIC;
      break;
    }
    // The core sees a list of length one and writes element 0, so the arrays are shifted by k.
    // Null is passed on as null, since a shifted null pointer would no longer count as absent.
    st = ratio_dual_for_rows(env, lp, &p, 1, down_ratio ? down_ratio + k : nullptr, up_ratio ? up_ratio + k : nullptr,
                             nullptr, nullptr, nullptr, nullptr);
  }
  // The preparation may have taken fixed variables out of the model; they
  // go back whatever the outcome.
  pivot_restore_fixed(env, lp);
  return st;
}
