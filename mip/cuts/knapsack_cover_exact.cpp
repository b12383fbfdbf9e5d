// The greedy cover with exact lifting, the exact separation over the
// maximal item sets of a small knapsack and their enumeration (see
// mip/cuts/knapsack_cover.h).
//
// The exact separation: x' lies in the knapsack polytope exactly when it is
// dominated by a convex combination of maximal feasible sets, i.e. when
//     min sum_S lambda_S  s.t.  sum_{S contains i} lambda_S >= x'_i,  lambda >= 0
// is at most 1. Above 1 the optimal duals pi >= 0 satisfy pi(S) <= 1 for
// every maximal set S while pi x' > 1; scaled by the basis determinant
// (Cramer's rule) they are integral, which gives a facet-defining integer
// inequality of the small knapsack.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numeric>

#include "lp/optimizer_entries.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/knapsack_cover.h"
#include "mip/cuts/knapsack_cover_steps.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr int32_t kExactMaxItems = 32;
constexpr double kInfiniteWeight = 1e75;
constexpr double kDualLimit = 1.00000001;
constexpr double kDeterminantLimit = 2.1e9;
constexpr double kIntegral = 1e-5;
constexpr double kPivotZero = 1e-12;
// The tolerances the separation LP is solved with.
constexpr double kLpTolerance = 1e-9;
constexpr double kLpMarkowitz = 0.99;
constexpr int32_t kBasic = 1;

// 1e75 or more (or NaN) is no finite weight.
bool finite_weight(double w) { return kInfiniteWeight - std::min(w, kInfiniteWeight) > 1e-10; }

struct Enumeration {
  const double *w;
  const double *suffix;  // suffix[i]: weight of items i..last
  int32_t last;
  uint32_t *masks;
  int64_t capacity;
  int64_t count;
  uint64_t nodes;
};

int record_set(Enumeration *e, uint32_t mask) {
  if (e->count >= e->capacity) return 1;
  e->masks[e->count++] = mask;
  return 0;
}

// Decides item i with room g and lightest excluded weight h (0: none yet).
// A subtree where every remaining item fits holds one maximal set at most
// (all of them), and one where the lightest excluded item would still fit
// after all of them holds none; both are cut short, which changes no set
// found.
int enumerate_rec(Enumeration *e, int32_t i, double g, double h, uint32_t mask) {
  ++e->nodes;
  if (e->suffix[i] <= g) {
    const uint32_t upto_last = e->last == 31 ? ~0u : (1u << (e->last + 1)) - 1;
    const uint32_t all = mask | (upto_last & ~((1u << i) - 1));
    if (h == 0 || g - e->suffix[i] < h) return record_set(e, all);
    return 0;
  }
  if (h != 0 && g - e->suffix[i] >= h) return 0;
  const double f = e->w[i];
  if (i == e->last) {
    if (f <= g) return (h == 0 || g < f + h) ? record_set(e, mask | (1u << i)) : 0;
    return (h == 0 || g < h) ? record_set(e, mask) : 0;
  }
  if (f > g) return enumerate_rec(e, i + 1, g, h, mask);
  if (int st = enumerate_rec(e, i + 1, g, h == 0 ? f : std::min(h, f), mask)) return st;
  return enumerate_rec(e, i + 1, g - f, h, mask | (1u << i));
}

// |det| of the n x n row-major matrix by elimination with partial
// pivoting (0 when a column has no pivot).
double abs_determinant(double *m, int32_t n) {
  double d = 1;
  for (int32_t c = 0; c < n; ++c) {
    int32_t p = c;
    for (int32_t r = c + 1; r < n; ++r)
      if (std::fabs(m[r * n + c]) > std::fabs(m[p * n + c])) p = r;
    const double pivot = m[p * n + c];
    if (std::fabs(pivot) <= kPivotZero) return 0;
    if (p != c)
      for (int32_t k = 0; k < n; ++k) std::swap(m[p * n + k], m[c * n + k]);
    d *= std::fabs(pivot);
    for (int32_t r = c + 1; r < n; ++r) {
      const double f = m[r * n + c] / pivot;
      if (f == 0) continue;
      for (int32_t k = c; k < n; ++k) m[r * n + k] -= f * m[c * n + k];
    }
  }
  return d;
}

// A problem freed on every way out.
struct HeldLp {
  Environment *env;
  Problem *lp = nullptr;
  ~HeldLp() {
    if (lp) lp_free(env, &lp);
  }
};

}  // namespace

int knapsack_enumerate_maximal_sets(int32_t last, const double *weight, int64_t mask_capacity, uint32_t *masks,
                                    int64_t *mask_count, TickCounter *ticks, double capacity) {
  if (mask_count) *mask_count = 0;
  if (last < 1 || last >= kExactMaxItems) return 2;
  if (!weight || !masks || !mask_count) return ZRVERR_NULL_POINTER;
  if (!finite_weight(weight[last])) return 3;
  for (int32_t k = 0; k < last; ++k)
    if (!finite_weight(weight[k])) return 3;
  double suffix[kExactMaxItems + 1];
  suffix[last + 1] = 0;
  for (int32_t k = last; k >= 0; --k) suffix[k] = suffix[k + 1] + weight[k];
  Enumeration e{weight, suffix, last, masks, mask_capacity, 0, 0};
  const int st = enumerate_rec(&e, 0, capacity + 1e-14 * weight[last], 0, 0);
  tick_add(ticks ? ticks : tick_default_counter(), e.nodes + 1);
  *mask_count = e.count;
  return st;
}

int knapsack_covering_lp(Environment *env, int32_t n, const uint32_t *masks, int64_t nmasks, const double *xv,
                         int32_t *solved, double *value, double *pi, int32_t *cstat, int32_t *rstat,
                         TickCounter *ticks) {
  if (solved) *solved = 0;
  if (value) *value = 0;
  if (n <= 0 || n > kExactMaxItems || nmasks < 1 || nmasks > INT32_MAX) return ZRVERR_BAD_ARGUMENT;
  if (!masks || !xv || !solved || !value || !pi) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = tick_default_counter();
  int64_t nnz = 0;
  for (int64_t s = 0; s < nmasks; ++s) nnz += std::popcount(masks[s]);
  tick_add(ticks, uint64_t(nmasks) + 1);

  // One row per item (>= its LP value), one column per maximal set.
  const int32_t ncols = int32_t(nmasks);
  MemArray<double> obj(ncols), lb(ncols), ub(ncols), val(nnz);
  MemArray<int64_t> beg(ncols);
  MemArray<int32_t> cnt(ncols), ind(nnz);
  if (!obj.data || !lb.data || !ub.data || !val.data || !beg.data || !cnt.data || !ind.data) return ZRVERR_NO_MEMORY;
  int64_t at = 0;
  for (int32_t s = 0; s < ncols; ++s) {
    obj.data[s] = 1, lb.data[s] = 0, ub.data[s] = 1e20;
    beg.data[s] = at;
    for (int32_t i = 0; i < n; ++i)
      if (masks[s] & (1u << i)) ind.data[at] = i, val.data[at++] = 1;
    cnt.data[s] = int32_t(at - beg.data[s]);
  }
  char sense[kExactMaxItems];
  double row_rhs[kExactMaxItems];
  for (int32_t i = 0; i < n; ++i) sense[i] = 'G', row_rhs[i] = xv[i];

  ParamRunScope scope(env);
  int st = scope.set(kParamPreind, 0);
  HeldLp clp{env};
  if (!st) clp.lp = lp_create_named(env, &st, "clp");
  if (st) return st;
  if (!clp.lp) return ZRVERR_NO_MEMORY;
  if ((st = chg_copylp(env, clp.lp, ncols, n, 1, obj.data, row_rhs, sense, beg.data, cnt.data, ind.data, val.data,
                       lb.data, ub.data, nullptr, nullptr, nullptr)))
    return st;
  {
    ParamRunScope solve(env);
    if ((st = solve.set(kParamEprhs, kLpTolerance)) || (st = solve.set(kParamEpopt, kLpTolerance)) ||
        (st = solve.set(kParamEpmrk, kLpMarkowitz)) || (st = solve.set(kParamFinalCheck, 0)))
      return st;
    if ((st = entry_primal_simplex(env, clp.lp, nullptr))) return st;
  }
  if (!lp_solution_is_optimal_strict(clp.lp)) return 0;
  if ((st = soln_get_objval(env, clp.lp, value))) return st;
  if ((st = soln_get_pi(env, clp.lp, pi, 0, n - 1))) return st;
  if (cstat && rstat && (st = query_get_base(env, clp.lp, cstat, rstat))) return st;
  *solved = 1;
  return 0;
}

int knapsack_cover_lp_separate(Environment *env, int32_t n, const double *weight, const double *xv, double *coef,
                               double *rhs, double capacity, double margin, int32_t *found, TickCounter *ticks) {
  if (found) *found = 0;
  if (rhs) *rhs = 0;
  if (n <= 0 || n > kExactMaxItems) return -1;
  if (!weight || !xv || !coef || !rhs || !found) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = tick_default_counter();
  if (!finite_weight(weight[n - 1])) return -2;
  const int64_t mask_capacity = int64_t(1) << ((n + 1) / 2 + 4);
  MemArray<uint32_t> masks(mask_capacity);
  if (!masks.data) return ZRVERR_NO_MEMORY;
  int64_t nmasks = 0;
  if (knapsack_enumerate_maximal_sets(n - 1, weight, mask_capacity, masks.data, &nmasks, ticks, capacity) != 0)
    return -2;
  MemArray<int32_t> cstat(nmasks);
  if (!cstat.data) return ZRVERR_NO_MEMORY;
  double pi[kExactMaxItems], value = 0;
  int32_t rstat[kExactMaxItems], solved = 0;
  if (int st = knapsack_covering_lp(env, n, masks.data, nmasks, xv, &solved, &value, pi, cstat.data, rstat, ticks))
    return st;
  // A solve that ends without an optimal basis means no cut.
  if (!solved) return 0;
  if (!(value > margin / n + 1)) return 0;
  for (int32_t i = 0; i < n; ++i)
    if (std::fabs(pi[i]) > kDualLimit) return -3;

  // The basis matrix: one row per basic column (its items) or basic slack.
  double m[kExactMaxItems * kExactMaxItems] = {};
  int32_t rows = 0;
  for (int32_t s = 0; s < int32_t(nmasks) && rows <= n; ++s) {
    if (cstat.data[s] != kBasic) continue;
    if (rows < n)
      for (int32_t i = 0; i < n; ++i) m[rows * n + i] = (masks.data[s] & (1u << i)) ? 1 : 0;
    ++rows;
  }
  for (int32_t i = 0; i < n && rows <= n; ++i) {
    if (rstat[i] != kBasic) continue;
    if (rows < n) m[rows * n + i] = 1;
    ++rows;
  }
  tick_add(ticks, uint64_t(n) * uint64_t(n) * uint64_t(n) + uint64_t(nmasks));
  const double det = rows == n ? abs_determinant(m, n) : 0;
  if (det == 0 || det > kDeterminantLimit) return -4;
  const double scale = std::floor(det + kIntegral);
  if (det > scale + kIntegral) return -5;
  int64_t c[kExactMaxItems];
  int64_t g = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double scaled = pi[i] * scale;
    const double rounded = std::floor(scaled + kIntegral);
    if (scaled > rounded + kIntegral || rounded < 0) return -5;
    c[i] = int64_t(rounded);
    g = std::gcd(g, c[i]);
  }
  if (g == 0) return -5;
  const int64_t w = int64_t(scale);
  if (w % g != 0) return -6;
  const int64_t b = w / g;
  for (int32_t i = 0; i < n; ++i) c[i] /= g;
  // Every maximal set must satisfy the rounded result.
  for (int64_t s = 0; s < nmasks; ++s) {
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
      if (masks.data[s] & (1u << i)) sum += c[i];
    if (sum > b) return -5;
  }
  tick_add(ticks, uint64_t(nmasks) * uint64_t(n) + 1);
  for (int32_t i = 0; i < n; ++i) coef[i] = double(c[i]);
  *rhs = double(b);
  *found = 1;
  return 0;
}

int knapsack_cover_greedy(Environment *env, CutKernelWork *kernel, const KnapsackItems *ks, double margin,
                          const double *x, const double *key, int32_t mode, int32_t limit, KnapsackCut *out,
                          int32_t *exact, TickCounter *ticks) {
  if (out) out->count = 0, out->rhs = 0;
  if (exact) *exact = 0;
  if (!kernel || !ks || !x || !out) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = tick_default_counter();
  const int32_t n = ks->count;
  if (n <= 0 || n > kKnapsackMaxItems || !(ks->capacity >= 0)) return 0;
  const CutKernelSettings *settings = cut_kernel_settings(env, kernel);
  const double eprhs = settings->eprhs, epint = settings->epint;
  const double r = ks->capacity > 1 ? eprhs * ks->capacity : eprhs;
  double heaviest_all = 0, weight_sum = 0;
  for (int32_t k = 0; k < n; ++k) heaviest_all = std::max(heaviest_all, ks->weight[k]), weight_sum += ks->weight[k];
  tick_add(ticks, uint64_t(n) + 1);
  if (!(heaviest_all < ks->capacity + r) || !(weight_sum >= ks->capacity - r)) return 0;

  KnapsackScratch s;
  if (!knapsack_scratch(kernel, n, &s)) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < n; ++k) s.coef[k] = 0;
  KnapsackInequality q{0, s.ineq, s.coef, 0};
  int32_t nfrac = 0, nzero = 0, nfixed = 0;
  double cap = 0, eps = 0;
  knapsack_partition_items(ks, x, epint, s.xv, s.frac, &nfrac, s.zero_fixed, &nzero, &nfixed, &cap, &eps, ticks);
  if (nfrac == 0) return 0;
  int32_t fixed_begin = n - nfixed;  // the fixed items still fixed: zero_fixed[fixed_begin, n)

  knapsack_order_by_weight(ks, s.frac, nfrac, ticks);
  const int32_t heaviest = s.frac[0];
  if (ks->weight[heaviest] >= cap + r) {
    // The heaviest item alone covers the remaining room: fixed items come
    // back, the most recently fixed first, until one of them completes a
    // cover of two with it.
    knapsack_ineq_add(&q, heaviest, 1.0);
    std::copy(s.frac + 1, s.frac + nfrac, s.frac);
    --nfrac;
    bool second = false;
    while (fixed_begin < n && !second) {
      const int32_t i = s.zero_fixed[fixed_begin++];
      cap += ks->weight[i];
      s.xv[i] = 1;
      if (ks->weight[heaviest] >= cap + r) {
        s.frac[nfrac++] = i;
      } else {
        knapsack_ineq_add(&q, i, 1.0);
        second = true;
      }
    }
    tick_add(ticks, uint64_t(nfrac) + uint64_t(nfixed) + 1);
    if (!second) return 0;
  } else {
    knapsack_order_by_value(ks, s.xv, s.frac, nfrac, ticks);
    int32_t end = 0;
    double sum = 0, h = 0;
    if (!knapsack_greedy_minimal_cover(ks, s.frac, nfrac, cap + r, &q, &end, &sum, &h, ticks)) return 0;
    int32_t kept = 0;
    for (int32_t p = 0; p < nfrac; ++p)
      if (s.coef[s.frac[p]] == 0) s.frac[kept++] = s.frac[p];
    tick_add(ticks, uint64_t(nfrac) + 1);
    nfrac = kept;
  }
  const int32_t cover = q.count;
  q.rhs = cover - 1;

  // Exact lifting of the remaining fractional items.
  const int32_t together = nfrac + cover;
  const bool lift = mode == 2 || (mode == 4 && (together <= 2 || together > limit));
  bool violated = false;
  LiftTable t{kernel, 0};
  if (lift) {
    if (nfrac == 0) {
      violated = knapsack_ineq_activity(&q, s.xv) > q.rhs + margin;
    } else {
      knapsack_order_by_weight(ks, q.item, cover, ticks);
      if (!lift_table_build(&t, ks, &q, ticks)) return 0;
      for (int32_t p = 0; p < nfrac; ++p) {
        const int32_t j = s.frac[p];
        const double w = ks->weight[j];
        const int64_t alpha = lift_table_coefficient(&t, int64_t(q.rhs), cap + r - w, ticks);
        if (alpha <= 0) continue;
        knapsack_ineq_add(&q, j, double(alpha));
        if (!lift_table_add(&t, alpha, w, ticks)) return 0;
      }
      violated = knapsack_ineq_activity(&q, s.xv) > q.rhs + margin;
    }
  }
  if (!violated) {
    if (together <= 2 || together > limit || together > kExactMaxItems) return 0;
    // The exact separation over the cover and the remaining fractional
    // items, heaviest first.
    int32_t items[kExactMaxItems];
    double w[kExactMaxItems], v[kExactMaxItems], c[kExactMaxItems], b = 0;
    int32_t m = 0;
    for (int32_t k = 0; k < cover; ++k) items[m++] = q.item[k];
    for (int32_t p = 0; p < nfrac; ++p) items[m++] = s.frac[p];
    knapsack_order_by_weight(ks, items, m, ticks);
    for (int32_t k = 0; k < m; ++k) w[k] = ks->weight[items[k]], v[k] = s.xv[items[k]];
    int32_t found = 0;
    const int st = knapsack_cover_lp_separate(env, m, w, v, c, &b, cap + r, margin, &found, ticks);
    if (st > 0) return st;
    if (st < 0 || !found) return 0;
    knapsack_ineq_clear(&q);
    for (int32_t k = 0; k < m; ++k)
      if (c[k] > 0) knapsack_ineq_add(&q, items[k], c[k]);
    q.rhs = b;
    *exact = 1;
  }

  if (knapsack_lift_fixed_items(kernel, ks, s.zero_fixed + fixed_begin, n - fixed_begin, key, &cap, r, &q, s.order,
                                ticks))
    return 0;
  // Exact up-lifting of the zero items on the table down-lifting left.
  t.top = 0;
  for (int32_t k = 0; k < q.count; ++k) t.top += int64_t(s.coef[q.item[k]]);
  std::copy(s.zero_fixed, s.zero_fixed + nzero, s.order);
  knapsack_order_by_key(ks, key, s.order, nzero, ticks);
  for (int32_t p = 0; p < nzero; ++p) {
    const int32_t j = s.order[p];
    const double wj = ks->weight[j];
    const int64_t alpha = lift_table_coefficient(&t, int64_t(q.rhs), cap + r - wj, ticks);
    if (alpha <= 0) continue;
    if (!lift_table_add(&t, alpha, wj, ticks)) return 0;
    knapsack_ineq_add(&q, j, double(alpha));
  }
  knapsack_map_back(ks, &q, out);
  return 0;
}
