// Feasibility checks of the current basis (see simplex/host/explicit_pivot.h): the most
// primal-infeasible basic variable, the most dual-infeasible nonbasic one,
// and both flags of the solution record.
#include <cmath>

#include "model/glue.h"
#include "simplex/host/basis_header.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"

namespace {

// Basic variable violating its bounds most (ties keep the earlier
// position), or -1. The tolerance starts at the feasibility tolerance and
// rises to the largest violation found.
int32_t primal_scan(Environment *env, const Problem *lp) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  double t = kParamEprhs.get(env);
  int32_t best = -1;
  for (int32_t p = 0; p < d->nrows; ++p) {
    const int32_t j = sol->head[p];
    const double x = sol->basic_x[p];
    if (j < d->ncols_total) {
      const double lb = sol->basic_lower[p], ub = sol->basic_upper[p];
      const double cand = x > ub + t ? x - ub : t;
      const bool below = x < lb - cand;
      if (x > ub + t || below) best = j;
      t = below ? lb - x : cand;
    } else if (j >= d->ncols_slack) {
      if (std::fabs(x) > t) best = j, t = std::fabs(x);
    } else if (x < -t) {
      best = j, t = -x;
    }
  }
  tick_add(lp_ticks(env), 4 * static_cast<uint64_t>(d->nrows) + 1);
  return best;
}

// Nonbasic variable with the most negative reduced cost (a free or
// superbasic one by its magnitude), ties keeping the earlier one, or -1.
int32_t dual_scan(Environment *env, const Problem *lp) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const double tol = lp_opt_tol(env, lp);
  double r = -tol;
  int32_t best = -1;
  for (int32_t j = 0; j < d->ncols_slack; ++j) {
    const int32_t s = sol->status_all[j];
    if (s == SPLX_BASIC) continue;
    if (j < d->ncols_total && std::fabs(d->ub[j] - d->lb[j]) < tol) continue;
    const double dj = sol->dj[j];
    if (s == SPLX_FREE_OR_SUPERBASIC) {
      if (std::fabs(dj) > -r) best = j, r = -std::fabs(dj);
    } else if (dj < r) {
      best = j, r = dj;
    }
  }
  tick_add(lp_ticks(env), 2 * static_cast<uint64_t>(d->ncols_slack) + 1);
  return best;
}

int32_t reported_index(const Problem *lp, int32_t var) { return var < 0 ? PIVOT_NONE : splx_external_index(lp, var); }

// Flags of the solution record and the status from both scans.
int set_flags(Environment *env, Problem *lp) {
  SolutionRecord *sol = lp->solution;
  sol->primal_feasible = primal_scan(env, lp) < 0 ? 1 : 0;
  sol->dual_feasible = dual_scan(env, lp) < 0 ? 1 : 0;
  lp->solstat = sol->primal_feasible == 1 && sol->dual_feasible == 1 ? ZRV_STAT_OPTIMAL : ZRV_STAT_NONE;
  return lp->solstat;
}

// One check: preparation with the flag of its scan, the scan, the refresh.
int check(Environment *env, Problem *lp, int32_t *out, bool primal) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!out) return ZRVERR_NULL_POINTER;
  int st = pivot_entry_check(env, lp);
  if (st) return st;
  if ((st = pivot_prepare(env, lp, primal, !primal)) != 0) return st == SPLX_REFUSED ? ZRVERR_ILLEGAL_PIVOT : st;
  *out = reported_index(lp, primal ? primal_scan(env, lp) : dual_scan(env, lp));
  st = pivot_refresh_solution(env, lp);
  return st == SPLX_REFUSED ? ZRVERR_ILLEGAL_PIVOT : st;
}

}  // namespace

int splx_check_pfeas(Environment *env, Problem *lp, int32_t *index) { return check(env, lp, index, true); }

int splx_check_dfeas(Environment *env, Problem *lp, int32_t *index) { return check(env, lp, index, false); }

int splx_check_soln(Environment *env, Problem *lp, int32_t *feasible) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!feasible) return ZRVERR_NULL_POINTER;
  int st = pivot_entry_check(env, lp);
  if (st) return st;
  if ((st = pivot_prepare(env, lp, 1, 1)) != 0) return st == SPLX_REFUSED ? ZRVERR_ILLEGAL_PIVOT : st;
  *feasible = set_flags(env, lp) == ZRV_STAT_OPTIMAL ? 1 : 0;
  st = pivot_refresh_solution(env, lp);
  return st == SPLX_REFUSED ? ZRVERR_ILLEGAL_PIVOT : st;
}

int splx_set_feasibility_status(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->solution || !lp->solution->head) return 0;
  return set_flags(env, lp);
}
