// Coefficient reduction by LP (see coefficient_reduction.h).
//
// Per row: the removal test, the knapsack form, the classes, the cache, the
// coefficient LP, the acceptance of its duals and the rewrite. Two
// refinements of the weights before the classes are formed keep the integer
// points of the row:
//   - an item whose weight cannot share the capacity with the lightest other
//     item (w_0 + w_j > b) is raised to b, which changes no integer point
//     only when the item can take a single unit (range 1, or two units do
//     not fit) and when its weight fits by itself (w_j <= b); a heavier item
//     is kept as it is (it must stay 0, which its own class says);
//   - a knapsack whose capacity is negative has no integer point at all and
//     is left to the presolve's infeasibility tests.
// The LP result is used only with every class coefficient at least 0: with a
// negative one, a feasible point below a maximal one could exceed beta.
#include "mip/presolve/coefficient_reduction.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "lp/optimizer_entries.h"
#include "mip/presolve/knapsack_points.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/coef_reduction_cache.h"
#include "runtime/childenv.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kRedundantSlack = 1e-10;
constexpr double kBoundLimit = 1e6;     // taken bounds and ranges must stay below it
constexpr double kFixedRange = 1e-10;   // a smaller range only moves into b
constexpr double kWeightSnap = 1e-10;   // weights this close to an integer become it
constexpr double kIntegralBound = 1e-9;
constexpr double kSameClass = 1e-13;
constexpr double kFitSlack = 1e-10;    // b / w_j counts as an integer this close to one
constexpr double kUnitWeight = 1e-10;
constexpr double kPointLimit = 65536;   // product of (m_j + 1)
constexpr int64_t kCacheValueLimit = 1000000;
constexpr double kResultSnap = 1e-8;
constexpr double kChanged = 1e-10;
constexpr double kDropCoef = 1e-13;
constexpr double kNegativeResult = -1e-9;
constexpr double kChildTolerance = 1e-9;
constexpr int64_t kChildIterations = 100;

bool integer_column(char type) { return type == 'B' || type == 'I'; }

// The child environment with its settings and the problem "coeflp"
// (maximise), made on first use and freed on every way out.
struct CoefLp {
  Environment *env;
  std::optional<ClonedEnv> child;
  std::optional<ParamRunScope> scope;
  Problem *lp = nullptr;

  explicit CoefLp(Environment *e) : env(e) {}
  CoefLp(const CoefLp &) = delete;
  CoefLp &operator=(const CoefLp &) = delete;
  ~CoefLp() {
    if (lp) lp_free(child->env, &lp);
  }

  Environment *cenv() const { return child->env; }

  int open() {
    if (lp) return 0;
    int st = 0;
    if (!child) child.emplace(env, &st);
    if (!child->env) return st ? st : ZRVERR_NO_MEMORY;
    if (!scope) {
      scope.emplace(child->env);
      if ((st = scope->set(kParamEprhs, kChildTolerance))) return st;
      if ((st = scope->set(kParamEpopt, kChildTolerance))) return st;
      if ((st = scope->set(kParamItlim, kChildIterations))) return st;
    }
    Problem *p = lp_create_named(child->env, &st, "coeflp");
    if (!p) return st ? st : ZRVERR_NO_MEMORY;
    lp = p;
    return chg_objsen(child->env, lp, -1);
  }

  // An empty LP with k 'E' class rows (right-hand side 0) and the
  // normalisation row (1).
  int reset(int32_t k, double *rhs, char *sense) {
    int st = 0;
    if (const int32_t n = query_get_numcols(lp); n > 0 && (st = chg_del_cols(cenv(), lp, 0, n - 1))) return st;
    if (const int32_t m = query_get_numrows(lp); m > 0 && (st = chg_del_rows(cenv(), lp, 0, m - 1))) return st;
    for (int32_t j = 0; j <= k; ++j) {
      rhs[j] = j < k ? 0.0 : 1.0;
      sense[j] = 'E';
    }
    return chg_new_rows(cenv(), lp, k + 1, rhs, sense, nullptr, nullptr);
  }
};

// Work arrays sized by the presolve columns (no row has more entries).
struct Work {
  MemSlab slab;
  int32_t *item_col, *item_comp, *item_class, *class_size;
  double *item_weight, *item_range;
  double *class_weight, *class_mult;  // k + 1: the key (weights with b, multiplicities with 0)
  double *result;                     // k + 1: a_j and beta
  int32_t *counts, *rows, *marks;
  double *values, *rhs;
  char *sense;

  bool allocate(int64_t n) {
    const uint64_t n0 = static_cast<uint64_t>(n), n1 = n0 + 1;
    slab.add(&item_col, n0);
    slab.add(&item_comp, n0);
    slab.add(&item_class, n0);
    slab.add(&class_size, n0);
    slab.add(&item_weight, n1);
    slab.add(&item_range, n1);
    slab.add(&class_weight, n1);
    slab.add(&class_mult, n1);
    slab.add(&result, n1);
    slab.add(&counts, n0);
    slab.add(&rows, n1);
    slab.add(&marks, n0);
    slab.add(&values, n1);
    slab.add(&rhs, n1);
    slab.add(&sense, n1);
    return slab.allocate();
  }
};

// One row in knapsack form.
struct Knapsack {
  double u;        // 1 for 'L', -1 for 'G'
  double b;        // capacity
  bool integral;   // every weight integral
  int32_t items;
  int32_t k;       // classes
};

bool near_integer(double v, double tol) { return std::fabs(v - std::nearbyint(v)) <= tol; }

// Step 2: the items of row r; false when the row is left alone.
bool knapsack_form(const PresolveData *pd, int32_t r, double eps, Work *w, Knapsack *ks) {
  ks->u = pd->row_sense[r] == 'L' ? 1.0 : -1.0;
  ks->b = ks->u * pd->row_rhs[r];
  ks->integral = true;
  ks->items = 0;
  for (int64_t p = pd->row_beg[r]; p < pd->row_end[r]; ++p) {
    const int32_t j = pd->row_ind[p];
    if (pd->col_active[j] <= 0) continue;
    const double c = ks->u * pd->row_val[p], lb = pd->col_lb[j], ub = pd->col_ub[j];
    const bool comp = c < 0;
    const double bound = comp ? ub : lb;
    if (!(std::fabs(bound) < kBoundLimit)) return false;
    double weight = comp ? -c : c;
    ks->b -= bound * c;
    const double range = ub - lb;
    if (range <= kFixedRange) continue;
    if (!(range < kBoundLimit)) return false;
    // Counts must be integers: integral bounds only.
    if (!near_integer(lb, kIntegralBound) || !near_integer(ub, kIntegralBound)) return false;
    const double rounded = std::floor(weight + 0.5);
    if (std::fabs(rounded - weight) <= kWeightSnap) {
      if (std::fabs(rounded - weight) * range > 0.1 * eps) return false;
      weight = rounded;
    } else {
      ks->integral = false;
    }
    if (weight == 0.0) continue;
    const int32_t i = ks->items++;
    w->item_col[i] = j;
    w->item_comp[i] = comp ? 1 : 0;
    w->item_weight[i] = weight;
    w->item_range[i] = std::nearbyint(range);
  }
  if (ks->items < 2) return false;
  if (ks->integral) ks->b = std::floor(ks->b + eps);
  return ks->b >= 0;
}

// Steps 3 to 5: sorted items, raised weights, classes with capped
// multiplicities; false when the row is left alone.
bool form_classes(double eps, Work *w, Knapsack *ks, TickCounter *ticks) {
  const int32_t n = ks->items;
  const double b = ks->b;
  double *wt = w->item_weight;
  sort_dbl_int_int_dbl_asc(n, wt, w->item_col, w->item_comp, w->item_range, ticks);
  if (wt[0] + wt[1] > b + eps && wt[0] <= b && (w->item_range[0] <= 1.0 || 2 * wt[0] > b + eps)) wt[0] = b;
  // The raised items are the heaviest ones up to b: the order stays.
  for (int32_t i = 1; i < n; ++i)
    if (wt[0] + wt[i] > b + eps && wt[i] <= b) wt[i] = b;

  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (k == 0 || wt[i] - wt[i - 1] > kSameClass) {
      w->class_weight[k] = wt[i];
      w->class_mult[k] = 0.0;
      w->class_size[k] = 0;
      ++k;
    }
    w->class_mult[k - 1] += w->item_range[i];
    w->class_size[k - 1]++;
    w->item_class[i] = k - 1;
  }
  ks->k = k;
  if (k == 1) return false;
  double g = w->class_weight[0];
  for (int32_t j = 1; j < k; ++j) g = std::max(g, w->class_weight[j] - w->class_weight[j - 1]);
  if (std::fabs(w->class_weight[0] - 1.0) <= kUnitWeight && g - eps <= w->class_mult[0]) return false;
  double product = 1.0;
  for (int32_t j = 0; j < k; ++j) {
    w->class_mult[j] = std::min(w->class_mult[j], std::floor(b / w->class_weight[j] + kFitSlack) + 1.0);
    product *= w->class_mult[j] + 1.0;
    if (product > kPointLimit) return false;
  }
  // The key: weights with the capacity, multiplicities with 0.
  w->class_weight[k] = b;
  w->class_mult[k] = 0.0;
  return true;
}

// Step 8: rounds the duals in w->result; the changed count (0 when the
// result is not used).
int32_t accept_result(const Knapsack &ks, Work *w) {
  const int32_t k = ks.k;
  double *a = w->result;
  bool integral = true;
  for (int32_t j = 0; j < k; ++j) {
    if (near_integer(a[j], kResultSnap)) a[j] = std::nearbyint(a[j]);
    else integral = false;
    if (a[j] < kNegativeResult) return 0;
  }
  double &beta = a[k];
  if (integral) beta = std::floor(beta + kResultSnap);
  else if (near_integer(beta, kResultSnap)) beta = std::nearbyint(beta);
  if (beta < kNegativeResult) return 0;
  if (ks.integral && !integral) return 0;
  int32_t changed = 0;
  for (int32_t j = 0; j < k; ++j)
    if (std::fabs(a[j] - w->class_weight[j]) > kChanged) changed += w->class_size[j];
  if (std::fabs(beta - ks.b) > kChanged) ++changed;
  return changed;
}

// Step 7: the coefficient LP of the knapsack; *changed and w->result as
// accepted (changed 0 when the enumeration gave up or the LP is not
// optimal).
int solve_lp(Environment *env, CoefLp *clp, const Knapsack &ks, Work *w, int32_t *changed, TickCounter *ticks) {
  *changed = 0;
  const int32_t k = ks.k;
  int st = clp->open();
  if (!st) st = clp->reset(k, w->rhs, w->sense);
  if (st) return st;
  for (int32_t j = 0; j < k; ++j) w->marks[j] = 0;
  for (int pass = 1; pass >= 0; --pass) {
    int abort = 0;
    st = coefred_add_points(env, k, w->class_weight, w->class_mult, ks.integral ? 1 : 0, clp->cenv(), ks.b, clp->lp,
                            w->counts, w->rows, w->values, w->marks, &abort, pass, ticks);
    if (st) return st;
    if (abort) return 0;
  }
  int32_t full = 0;
  for (int32_t j = 0; j < k; ++j)
    if (!w->marks[j]) {
      w->rows[full] = j;
      w->sense[full] = 'L';
      w->rhs[full++] = 1.0;
    }
  if (full > 0) {
    if ((st = chg_sense(clp->cenv(), clp->lp, full, w->rows, w->sense))) return st;
    if ((st = chg_rhs(clp->cenv(), clp->lp, full, w->rows, w->rhs))) return st;
  }
  if ((st = entry_primal_simplex(clp->cenv(), clp->lp, nullptr))) return -st;
  if (!lp_solution_is_optimal_strict(clp->lp)) return 0;
  if ((st = soln_get_pi(clp->cenv(), clp->lp, w->result, 0, k))) return st;
  *changed = accept_result(ks, w);
  return 0;
}

// Step 9: the row from the result (a_j per class, beta).
void rewrite_row(PresolveData *pd, int32_t r, const Knapsack &ks, const Work &w, int32_t changed, TickCounter *ticks) {
  double rhs = w.result[ks.k];
  int64_t out = pd->row_beg[r];
  for (int32_t i = 0; i < ks.items; ++i) {
    const int32_t j = w.item_col[i];
    const double a = w.result[w.item_class[i]];
    double coef = a;
    if (w.item_comp[i]) {
      rhs -= pd->col_ub[j] * a;
      coef = -a;
    } else {
      rhs += pd->col_lb[j] * a;
    }
    if (std::fabs(coef) <= kDropCoef) {
      // The column left the row: its own lists should see it.
      presolve_mark_changed(pd, j, 1, 0, ticks);
      continue;
    }
    pd->row_ind[out] = j;
    pd->row_val[out++] = ks.u * coef;
  }
  pd->row_end[r] = out;
  pd->row_active[r] = static_cast<int32_t>(out - pd->row_beg[r]);
  pd->row_rhs[r] = ks.u * rhs;
  presolve_refresh_row(pd, r, ticks);
  pd->coefs_changed += changed;
  presolve_mark_changed(pd, r, 0, 0, ticks);
}

// Every active entry of row r on a binary or general integer column.
// (read from the entries: the per-row integer counts are kept only by the
// primitives that rebuild rows).
bool integer_row(const PresolveData *pd, int32_t r) {
  for (int64_t p = pd->row_beg[r]; p < pd->row_end[r]; ++p) {
    const int32_t j = pd->row_ind[p];
    if (pd->col_active[j] > 0 && !integer_column(pd->col_type[j])) return false;
  }
  return true;
}

// Step 1: a row its activity bounds can never violate.
bool redundant_row(const PresolveData *pd, int32_t r) {
  const double rhs = pd->row_rhs[r];
  const bool below = pd->row_max_inf[r] == 0 && pd->row_max_act[r] <= rhs + kRedundantSlack;
  const bool above = pd->row_min_inf[r] == 0 && pd->row_min_act[r] >= rhs - kRedundantSlack;
  switch (pd->row_sense[r]) {
    case 'L': return below;
    case 'G': return above;
    default: return below && above;
  }
}

// The knapsack's result from the cache or from its LP: *changed is the
// changed count (w->result filled when positive), -1 when the cache is full
// and no LP was solved.
int knapsack_result(Environment *env, PresolveData *pd, CoefLp *clp, const Knapsack &ks, Work *w, int32_t *changed,
                    CoefReductionStats *stats, TickCounter *ticks) {
  const int32_t len = ks.k + 1;
  int st = 0;
  if (!pd->coef_reduce_record && (st = coefred_cache_create(&pd->coef_reduce_record))) return st;
  CoefReductionCache *cache = pd->coef_reduce_record;
  if ((st = coefred_cache_lookup(cache, len, w->class_weight, w->class_mult, changed, w->result, ticks))) return st;
  if (*changed >= 0) {
    stats->cache_hits++;
    return 0;
  }
  if (len + cache->value_count > kCacheValueLimit) return 0;
  if ((st = solve_lp(env, clp, ks, w, changed, ticks))) return st;
  stats->lps_solved++;
  if ((st = coefred_cache_commit(cache, *changed, w->result, ticks))) return st;
  if (*changed <= 0) return 0;
  // The reduced row as a knapsack of its own, to be left as it is.
  int32_t again = -1;
  if ((st = coefred_cache_lookup(cache, len, w->result, w->class_mult, &again, nullptr, ticks))) return st;
  if (again < 0 && cache->value_count + len <= kCacheValueLimit) st = coefred_cache_commit(cache, 0, nullptr, ticks);
  return st;
}

}  // namespace

int coefred_reduce_rows(Environment *env, PresolveData *pd, CoefReductionStats *stats) {
  CoefReductionStats local{};
  if (!stats) stats = &local;
  *stats = CoefReductionStats{};
  if (!env || !pd) return ZRVERR_NULL_POINTER;
  if (!pd->is_mip || !pd->col_type) return 0;
  TickCounter *ticks = lp_ticks(env);
  const double eps = pd->feas_tol;
  const int32_t m = pd->row_count - pd->qp_tail_count;
  const int32_t *list = nullptr;
  int32_t count = m;
  if (pd->wl_mode != 0) {
    list = pd->wl_mode == 1 ? pd->wl_a_rows : pd->wl_b_rows;
    count = pd->wl_mode == 1 ? pd->wl_a_row_pos : pd->wl_b_row_pos;
  }
  Work w;
  if (!w.allocate(int64_t{pd->col_count})) return ZRVERR_NO_MEMORY;
  CoefLp clp(env);
  int st = 0;
  uint64_t work = 0;
  for (int32_t t = 0; t < count && !st; ++t) {
    const int32_t r = list ? list[t] : t;
    if (r >= m || pd->row_active[r] < 2 || pd->row_sense[r] == 'E' || !integer_row(pd, r)) continue;
    work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]) + 1;
    if (redundant_row(pd, r)) {
      st = presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, r, 1,
                               1);
      if (!st) stats->rows_removed++;
      continue;
    }
    if (pd->row_sense[r] != 'L' && pd->row_sense[r] != 'G') continue;
    Knapsack ks{};
    if (!knapsack_form(pd, r, eps, &w, &ks) || !form_classes(eps, &w, &ks, ticks)) continue;
    int32_t changed = 0;
    st = knapsack_result(env, pd, &clp, ks, &w, &changed, stats, ticks);
    if (st || changed <= 0) continue;
    rewrite_row(pd, r, ks, w, changed, ticks);
    stats->rows_rewritten++;
  }
  tick_add(ticks, 2 * work + 1);
  if (stats->rows_rewritten > 0) {
    const int cst = presolve_compact_matrix(pd, ticks);
    if (!st) st = cst;
  }
  return st;
}
