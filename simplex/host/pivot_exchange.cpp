// One basis change chosen by the host (see simplex/host/explicit_pivot.h): both variables
// given, or one of them chosen by a ratio query, or a nonbasic variable moved
// between its bounds.
#include <cmath>

#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"
#include "simplex/update/basis_update.h"

namespace {

constexpr double kFixedGap = 1e-10;  // a basic variable with a range below this counts as fixed
constexpr double kZeroPivot = 1e-11; // a pivot entry below this would make the basis singular

struct Exchange {
  int32_t r = -1;        // leaving position (-1: a bound move of the entering variable)
  int32_t sigma = 0;     // leaving status
  int32_t q = -1;        // entering variable
  bool have_change = false;
  double change = 0.0;   // objective change of the ratio test
  bool have_column = false;  // the entering column is in the simplex state's vector
  bool have_rho = false;     // row r of the basis inverse is in the dual work's vector
};

// The leaving variable at position r is given; a dual ratio query chooses the
// entering one.
int choose_entering(Environment *env, Problem *lp, int32_t r, int32_t s, Exchange *x) {
  const SolutionRecord *sol = lp->solution;
  const double v = sol->basic_x[r], lb = sol->basic_lower[r], ub = sol->basic_upper[r];
  const bool has_lb = lb > -SPLX_INF, has_ub = ub < SPLX_INF;
  bool down = false, up = false;
  int32_t sigma = SPLX_AT_LOWER;
  if (!has_lb && !has_ub) {
    sigma = SPLX_FREE_OR_SUPERBASIC;
    down = up = true;
  } else if (!has_ub) {
    up = true;
  } else if (!has_lb) {
    sigma = SPLX_AT_UPPER;
    down = true;
  } else if (ub - lb >= kFixedGap) {
    if (s == SPLX_AT_LOWER) up = true;
    else sigma = SPLX_AT_UPPER, down = true;
  } else {
    (lb <= v ? down : up) = true;
  }
  double dstep = 0, ustep = 0;
  int32_t dq = PIVOT_NONE, uq = PIVOT_NONE, dst = ZRVERR_ILLEGAL_PIVOT, ust = ZRVERR_ILLEGAL_PIVOT;
  int st = ratio_dual_for_rows(env, lp, &r, 1, down ? &dstep : nullptr, up ? &ustep : nullptr,
                               down ? &dq : nullptr, up ? &uq : nullptr, down ? &dst : nullptr, up ? &ust : nullptr);
  if (st) return st;
  const bool down_ok = down && dst == 0 && dq != PIVOT_NONE;
  const bool up_ok = up && ust == 0 && uq != PIVOT_NONE;
  if (!down_ok && !up_ok) return ZRVERR_ILLEGAL_PIVOT;
  const bool take_down = down_ok && (!up_ok || dstep <= ustep);
  x->r = r;
  x->sigma = sigma;
  x->q = take_down ? dq : uq;
  x->have_rho = true;
  return 0;
}

// The entering variable q is given; a primal ratio query chooses the leaving
// one.
int choose_leaving(Environment *env, Problem *lp, int32_t q, Exchange *x) {
  const int32_t status = lp->solution->status_all[q];
  const bool down = status == SPLX_AT_UPPER || status == SPLX_FREE_OR_SUPERBASIC;
  const bool up = status == SPLX_AT_LOWER || status == SPLX_FREE_OR_SUPERBASIC;
  if (!down && !up) return ZRVERR_ILLEGAL_PIVOT;
  double dstep = 0, ustep = 0;
  int32_t dr = PIVOT_NONE, ur = PIVOT_NONE, dls = 0, uls = 0, dst = ZRVERR_ILLEGAL_PIVOT, ust = ZRVERR_ILLEGAL_PIVOT;
  int st = ratio_primal_for_cols(env, lp, &q, 1, down ? &dstep : nullptr, up ? &ustep : nullptr, down ? &dr : nullptr,
                                 up ? &ur : nullptr, down ? &dls : nullptr, up ? &uls : nullptr,
                                 down ? &dst : nullptr, up ? &ust : nullptr);
  if (st) return st;
  const bool down_ok = down && dst == 0, up_ok = up && ust == 0;
  if (!down_ok && !up_ok) return ZRVERR_ILLEGAL_PIVOT;
  const bool take_down = down_ok && (!up_ok || dstep <= ustep);
  const int32_t r = take_down ? dr : ur;
  if (r == PIVOT_NONE) return ZRVERR_ILLEGAL_PIVOT;
  if (down && up) {
    // The record holds the last test run: run the chosen one again so its
    // objective change and column go to the update.
    st = take_down ? ratio_primal_for_cols(env, lp, &q, 1, &dstep, nullptr, &dr, nullptr, &dls, nullptr, &dst,
                                           nullptr)
                   : ratio_primal_for_cols(env, lp, &q, 1, nullptr, &ustep, nullptr, &ur, nullptr, &uls, nullptr,
                                           &ust);
    if (st) return st;
  }
  x->r = r;
  x->sigma = take_down ? dls : uls;
  x->q = q;
  x->have_column = true;
  if (status != SPLX_FREE_OR_SUPERBASIC) {
    x->have_change = true;
    x->change = lp->primal_work->ratio->objective_change;
  }
  return 0;
}

// A nonbasic variable moved to its bound s.
int move_to_bound(Environment *env, Problem *lp, int32_t q, int32_t s) {
  const LpData *d = lp->data;
  if (s != SPLX_AT_LOWER && s != SPLX_AT_UPPER) return ZRVERR_ILLEGAL_PIVOT;
  if (q < d->ncols_total) {
    if (s == SPLX_AT_LOWER && !(d->lb[q] > -SPLX_INF)) return ZRVERR_ILLEGAL_PIVOT;
    if (s == SPLX_AT_UPPER && !(d->ub[q] < SPLX_INF)) return ZRVERR_ILLEGAL_PIVOT;
  } else if (s != SPLX_AT_LOWER) {
    return ZRVERR_ILLEGAL_PIVOT;
  }
  if (lp->solution->status_all[q] == s) return 0;
  return splx_basis_update(env, lp, -1, s, q, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int pivot_exchange(Environment *env, Problem *lp, int32_t q, int32_t lv, int32_t s) {
  if (q >= 0 && q == lv) return move_to_bound(env, lp, q, s);
  SolutionRecord *sol = lp->solution;
  const LpData *d = lp->data;
  int32_t r = -1;
  if (lv >= 0) {
    for (int32_t k = 0; k < d->nrows && r < 0; ++k)
      if (sol->head[k] == lv) r = k;
    if (r < 0) return ZRVERR_ILLEGAL_PIVOT;
  }
  Exchange x;
  int st = 0;
  if (q < 0) st = choose_entering(env, lp, r, s, &x);
  else if (r < 0) st = choose_leaving(env, lp, q, &x);
  else x.r = r, x.sigma = s == SPLX_AT_UPPER ? SPLX_AT_UPPER : SPLX_AT_LOWER, x.q = q;
  if (st) return st;
  if (x.r >= 0 && sol->head[x.r] >= d->ncols_total) x.sigma = SPLX_AT_LOWER;
  TickCounter *ticks = lp_ticks(env);
  DenseWorkVector *col = &lp->simplex->entering_column;
  if (!x.have_column) {
    util_svec_clear(col, ticks);
    if ((st = dual_entering_column(nullptr, col, lp, x.q, nullptr, nullptr, ticks)) != 0) return st;
    if (col->count < 0) util_svec_rebuild_pattern(col, ticks);
  }
  // A zero pivot entry would leave a singular basis: refused before anything
  // changes.
  if (x.r >= 0 && std::fabs(col->values[x.r]) < kZeroPivot) return ZRVERR_SINGULAR;
  DualSimplexWork *dw = lp->dual_work;
  if (dw) util_svec_clear(&dw->pivot_row, ticks);
  PackedSparseVector *rho = x.have_rho && dw ? &dw->rho : nullptr;
  return splx_basis_update(env, lp, x.r, x.sigma, x.q, nullptr, x.have_change ? &x.change : nullptr, col, rho,
                           dw ? &dw->pivot_row : nullptr);
}

namespace {

int reported(int st) {
  if (st == SPLX_REFUSED) return ZRVERR_ILLEGAL_PIVOT;
  if (st == SPLX_REPAIRED) return ZRVERR_SINGULAR;
  return st;
}

}  // namespace

int pivot_pivot(Environment *env, Problem *lp, int32_t e, int32_t l, int32_t s) {
  int st = pivot_entry_check(env, lp);
  if (st) return st;
  if (!lp_has_basic_solution(lp) && (st = pivot_setphase2(env, lp)) != 0) return st;
  const LpData *d = lp->data;
  if (e == PIVOT_NONE && l == PIVOT_NONE) return ZRVERR_ILLEGAL_PIVOT;
  auto in_range = [&](int32_t i) { return i == PIVOT_NONE || (i >= -d->nrows && i < d->ncols); };
  if (!in_range(e) || !in_range(l)) return ZRVERR_ILLEGAL_PIVOT;
  TickCounter *ticks = lp_ticks(env);
  const int32_t q = e == PIVOT_NONE ? -1 : pivot_variable_of(lp, e, ticks);
  const int32_t lv = l == PIVOT_NONE ? -1 : pivot_variable_of(lp, l, ticks);
  if ((e != PIVOT_NONE && q < 0) || (l != PIVOT_NONE && lv < 0)) return ZRVERR_NO_MEMORY;
  if (q >= 0 && lp->solution->status_all[q] == SPLX_BASIC) return ZRVERR_ILLEGAL_PIVOT;
  if ((st = pivot_prepare(env, lp, 1, 1)) != 0) return reported(st);
  lp->solstat = ZRV_STAT_ABORTED;
  lp->solution->primal_feasible = lp->solution->dual_feasible = 0;
  st = pivot_exchange(env, lp, q, lv, s);
  // Values and duals of the new basis afresh, for the queries that follow.
  if (!st) pivot_compute_values(env, lp, ticks);
  const int rs = pivot_refresh_solution(env, lp);
  if (!st) st = rs;
  if (st) lp->simplex->state_flag = 0;
  return reported(st);
}
