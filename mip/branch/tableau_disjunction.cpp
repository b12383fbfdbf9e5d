// Tableau-row disjunction (see mip/branch/tableau_disjunction.h).
//
// Sign convention of the row: entry r_k of the pivot row is the change of
// the basic column j0 per unit move of nonbasic column k in its feasible
// direction (up from its lower bound, down from its upper bound), and d_k
// the signed reduced cost, the objective change per unit of that move
// (non-negative at an optimal basis). A column with r_k > 0 pushes j0 up at
// the cost d_k / r_k per unit, one with r_k < 0 pushes it down at
// d_k / |r_k|; a full move of k shifts j0 by (u_k - l_k) |r_k|.
//
// Adding sigma_k x_k to a (sigma_k = +1 at the lower bound, -1 at the upper)
// changes the rate of column k on a x from r_k to r_k + c / cs_k (internal
// units of j0 per internal unit of k). For a column pushing j0 down with
// r_k <= -c / cs_k the new rate -w stays on the down side, w = -(r_k +
// c / cs_k) >= 0, so the column still cannot help a x up: the up side is
// as before, while the down side loses the column.
#include "mip/branch/tableau_disjunction.h"

#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "simplex/common/records.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/update/factor_view.h"

namespace {

constexpr double kInf = 1e75;
constexpr double kEntryTol = 1e-13;

// A breakpoint list in three parallel arrays: column, ratio, capacity.
struct Breakpoints {
  int32_t *col;
  double *ratio;
  double *cap;
  int32_t len;
};

// Bound-flipping ratio test over list with need N and tolerance tol: the
// objective rise of moving the basic value by N, or 1e75 when the list's
// capacities fall short by more than tol. *q receives the breakpoint ratio
// (1e75 for an empty list; the largest ratio when the list is used up).
// The list is reordered by a quick-select around the first ratio of the
// current range, which orders only the range holding the breakpoint.
double flip_test(Breakpoints *b, double need, double tol, double *q, uint64_t *work) {
  *q = kInf;
  if (b->len == 0) return kInf;
  int32_t lo = 0, hi = b->len;
  double acc = 0.0, cost = 0.0;
  auto swap = [&](int32_t i, int32_t j) {
    std::swap(b->col[i], b->col[j]);
    std::swap(b->ratio[i], b->ratio[j]);
    std::swap(b->cap[i], b->cap[j]);
  };
  while (lo < hi) {
    // Ratios below the pivot ratio to the front, the pivot at mid.
    const double pivot = b->ratio[lo];
    int32_t mid = lo;
    for (int32_t i = lo + 1; i < hi; ++i)
      if (b->ratio[i] < pivot) swap(++mid, i);
    swap(lo, mid);
    double left = 0.0, left_cost = 0.0;
    for (int32_t i = lo; i < mid; ++i) left += b->cap[i], left_cost += b->cap[i] * b->ratio[i];
    *work += static_cast<uint64_t>(2 * (hi - lo));
    if (acc + left >= need) {
      hi = mid;
      continue;
    }
    if (acc + left + b->cap[mid] >= need) {
      const double r = need - acc - left;
      *q = b->ratio[mid];
      return cost + left_cost + (r > tol ? r * b->ratio[mid] : 0.0);
    }
    acc += left + b->cap[mid];
    cost += left_cost + b->cap[mid] * b->ratio[mid];
    lo = mid + 1;
  }
  // Used up: every capacity counted.
  double top = 0.0;
  for (int32_t i = 0; i < b->len; ++i) top = std::max(top, b->ratio[i]);
  *q = top;
  return need - acc > tol ? kInf : cost;
}

// Range of a column of the row: unbounded for a slack column and for a
// column with an infinite bound.
double range_of(const LpData *d, int32_t k) {
  if (k >= d->ncols_slack) return 0.0;  // unit column of a solve: fixed at 0
  if (k >= d->ncols_total) return kInf;
  const double l = d->lb[k], u = d->ub[k];
  if (l <= -SPLX_INF || u >= SPLX_INF) return kInf;
  return u - l;
}

void append(Breakpoints *b, int32_t k, double ratio, double range, double rate) {
  b->col[b->len] = k;
  b->ratio[b->len] = ratio;
  b->cap[b->len] = range >= kInf ? kInf : range * rate;
  ++b->len;
}

// The unscaled bound a joining column sits at, when it is integral (else
// the column cannot join: a x <= rhs would not split the integers).
bool integral_bound(const LpData *d, int32_t k, double cs, int32_t status, double *bound) {
  const double raw = status == SPLX_AT_LOWER ? d->lb[k] : d->ub[k];
  if (raw <= -SPLX_INF || raw >= SPLX_INF) return false;
  const double b = raw / cs, r = std::nearbyint(b);
  if (std::fabs(b - r) > 1e-9 * std::max(1.0, std::fabs(r))) return false;
  *bound = r;
  return true;
}

}  // namespace

void branch_tableau_disjunction(double v, Environment *env, Problem *lp, int32_t ncand, const int32_t *cand,
                                int32_t j0, const char *ctype, int32_t *n, double *rhs, int32_t **indices,
                                double **coefs, double *down, double *up, int32_t *down_infeasible) {
  const double h = std::floor(v), f = v - h;
  *n = 0;
  *rhs = h;
  *indices = nullptr;
  *coefs = nullptr;
  *down = *up = 0.0;
  *down_infeasible = 0;
  if (!env || !lp_is_valid(lp) || !cand || !ctype || !lp->simplex || lp_has_qobj(lp) ||
      !lp_has_basic_solution(lp) || !lp_solution_is_optimal(lp))
    return;
  const LpData *d = lp->data;
  if (j0 < 0 || j0 >= d->ncols) return;
  const int32_t *head = lp->solution->head;
  int32_t p = -1;
  for (int32_t i = 0; i < ncand && p < 0; ++i)
    if (cand[i] >= 0 && cand[i] < d->nrows && head[cand[i]] == j0) p = cand[i];
  if (p < 0) return;
  const bool scaled = lp_is_scaled(lp);
  const double c = scaled ? d->colscale[j0] : 1.0;
  if (d->lb[j0] < h * c - 1e-10) return;

  if (splx_ensure_factored_basis(env, lp, 0, 1) != 0 || !lp->row_copy || !lp->row_copy->built || !lp->dual_work ||
      !lp->dual_work->ratio || !lp->dual_work->index_list) {
    pivot_restore_fixed(env, lp);
    return;
  }
  TickCounter *ticks = lp_ticks(env);
  DualSimplexWork *dw = lp->dual_work;
  RatioTestRecord *rec = dw->ratio;
  const SolutionRecord *sol = lp->solution;
  const int32_t *status = sol->status_all;
  btran_unit(splx_factor_of(lp), &dw->rho, p, ticks);
  price_row_times_matrix(&dw->pivot_row, &dw->rho, lp->row_copy, status, nullptr, ticks);
  const DenseWorkVector *row = &dw->pivot_row;
  const int32_t entries = row->count;
  uint64_t work = static_cast<uint64_t>(entries > 0 ? entries : 0) + 1;
  auto finish = [&]() {
    tick_add(ticks, work);
    pivot_restore_fixed(env, lp);
  };
  if (entries < 0 || entries > rec->capacity) {
    finish();
    return;
  }
  // A free or superbasic column on the row has no bound to flip from.
  for (int32_t t = 0; t < entries; ++t) {
    const int32_t k = row->pattern[t];
    if (std::fabs(row->values[k]) > kEntryTol && status[k] == SPLX_FREE_OR_SUPERBASIC) {
      *up = kInf;
      finish();
      return;
    }
  }

  // Up list at the front of the ratio record's arrays, down list behind it.
  const double *dj = sol->dj;
  Breakpoints ups{rec->candidates, rec->ratios, rec->pivots, 0};
  int32_t nup = 0;
  for (int32_t t = 0; t < entries; ++t) {
    const int32_t k = row->pattern[t];
    const double a = row->values[k];
    if (status[k] == SPLX_BASIC || a <= kEntryTol) continue;
    append(&ups, k, std::max(dj[k], 0.0) / a, range_of(d, k), a);
    ++nup;
  }
  Breakpoints downs{rec->candidates + nup, rec->ratios + nup, rec->pivots + nup, 0};
  for (int32_t t = 0; t < entries; ++t) {
    const int32_t k = row->pattern[t];
    const double a = row->values[k];
    if (status[k] == SPLX_BASIC || a >= -kEntryTol) continue;
    append(&downs, k, std::max(dj[k], 0.0) / -a, range_of(d, k), -a);
  }
  const double tol = kParamEprhs.get(env);
  double q = kInf, qd = kInf;
  *up = flip_test(&ups, (1.0 - f) * c, tol, &q, &work);
  *down = flip_test(&downs, f * c, tol, &qd, &work);
  if (*up >= kInf || *down >= kInf) {
    finish();
    return;
  }

  // Joining columns, in the down list's current order: integer structural
  // columns at an integral bound whose rate on a x stays on the down side
  // (w >= 0) and whose price there, d_k / w, would exceed the up side's
  // breakpoint ratio q (d_k > w q). On the down side j0 sits at its lower
  // bound floor(v), so a x <= rhs holds every joining column at its bound:
  // they leave the down list. The others stay in their order.
  int32_t *joined = dw->index_list;
  int32_t nj = 0, kept = 0;
  for (int32_t i = 0; i < downs.len; ++i) {
    const int32_t k = downs.col[i];
    if (k < d->ncols && (ctype[k] == 'B' || ctype[k] == 'I')) {
      const double cs = scaled ? d->colscale[k] : 1.0;
      const double w = -(row->values[k] + c / cs);
      double bound = 0.0;
      if (w >= 0.0 && std::max(dj[k], 0.0) > w * q && integral_bound(d, k, cs, status[k], &bound)) {
        joined[nj++] = k;
        continue;
      }
    }
    downs.col[kept] = k;
    downs.ratio[kept] = downs.ratio[i];
    downs.cap[kept] = downs.cap[i];
    ++kept;
  }
  work += static_cast<uint64_t>(downs.len);
  if (nj == 0) {
    finish();
    return;
  }
  downs.len = kept;
  *down = flip_test(&downs, f * c, tol, &qd, &work);
  if (*down >= kInf) *down_infeasible = 1;

  // The disjunction: the joining columns and j0 in ascending order.
  joined[nj++] = j0;
  sort_int_asc(nj, joined, ticks);
  double *coef = rec->pivots;
  double r = h;
  for (int32_t i = 0; i < nj; ++i) {
    const int32_t k = joined[i];
    const double cs = scaled ? d->colscale[k] : 1.0;
    double bound = 0.0;
    if (k != j0 && status[k] == SPLX_AT_LOWER && integral_bound(d, k, cs, SPLX_AT_LOWER, &bound)) {
      coef[i] = 1.0;
      r += bound;
    } else if (k != j0 && status[k] == SPLX_AT_UPPER && integral_bound(d, k, cs, SPLX_AT_UPPER, &bound)) {
      coef[i] = -1.0;
      r -= bound;
    } else {
      coef[i] = 1.0;
    }
  }
  *n = nj;
  *rhs = r;
  *indices = joined;
  *coefs = coef;
  finish();
}
