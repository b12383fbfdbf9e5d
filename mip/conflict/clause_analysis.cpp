// Clauses from infeasible and cut-off node LPs (see
// mip/conflict/clause_analysis.h).
#include "mip/conflict/clause_analysis.h"

#include <algorithm>
#include <cmath>

#include "mip/conflict/proof_row.h"
#include "mip/prop/common_implications.h"
#include "mip/prop/conflict_pool.h"
#include "mip/prop/conflict_store.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "runtime/mt/shared_word.h"

namespace {

constexpr double kInfinite = 1e20;
constexpr double kCoefZero = 1e-13;        // coefficients at or below this magnitude are ignored
constexpr double kDefaultAllowance = 1e-10;  // error term of an entry without one
constexpr double kCostZero = 1e-10;        // relaxations at most this cheap are always made
constexpr double kMinViolation = 0.001;    // the margin the relaxed row must keep
constexpr double kNeverRelaxed = 1e30;     // cost of relaxing towards an infinite global bound

// The allowance factor of an entry: the larger of |u| (when the entry may be
// positive) and |l| (when it may be negative).
double allowance_bound(double a, double e, double l, double u) {
  double b = 0.0;
  if (a + e > kCoefZero) b = std::max(b, std::fabs(u));
  if (a - e < -kCoefZero) b = std::max(b, std::fabs(l));
  return b;
}

// The literal negating the node's tightened bound of column j (its lower
// bound l when a < 0, its upper bound u when a > 0), by column type; false
// when the literal already holds at the global bounds L, U.
bool negated_bound(char type, bool lower, double bound, double L, double U, double tol, char *kind, double *value) {
  if (lower) {
    if (type == 'B') *kind = '0', *value = 0.0;
    else *kind = 'L', *value = type == 'C' ? bound : bound - 1.0;
    const double limit = type == 'B' ? 0.5 : type == 'C' ? bound + tol : bound - 0.5;
    return U > limit;
  }
  if (type == 'B') *kind = '1', *value = 1.0;
  else *kind = 'G', *value = type == 'C' ? bound : bound + 1.0;
  const double limit = type == 'B' ? 0.5 : type == 'C' ? bound - tol : bound + 0.5;
  return L < limit;
}

struct HeapOwner {
  IndexedHeap *heap = nullptr;
  ~HeapOwner() { heap_free(&heap); }
};

}  // namespace

void clause_analysis_settings(Environment *env, ClauseAnalysisSettings *out) {
  const int32_t mode = kParamNumericsAnalysis.get(env);
  out->mode = mode == 0 ? 2 : mode;
  out->probe = kParamProbe.get(env);
  out->feasibility_tol = kParamEprhs.get(env);
  out->resolve_cut_off = kParamFinalCheck.get(env) == 3 ? 1 : 0;
  out->shared_pool = 0;
}

int conflict_pool_limit_size(Environment *env, ConflictPool *pool, ConflictStore *store, int64_t limit,
                             int64_t keep) {
  if (!pool || !store) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(env);
  if (int st = conflict_pool_write_lock(env, pool->lock)) return st;
  struct Unlock {
    RwLock *lock;
    ~Unlock() { conflict_pool_write_unlock(lock); }
  } unlock{pool->lock};
  if (store->pool_version != pool->version) conflict_store_reset(store, pool, ticks);
  const int64_t total = conflict_pool_literal_total(pool);
  if (total <= limit) return 0;
  const int32_t n = pool->conflict_count;
  MemArray<int32_t> length(n), order(n);
  if (!length.data || !order.data) return ZRVERR_NO_MEMORY;
  if (int st = conflict_store_extend(store, pool, ticks)) return st;
  for (int32_t c = 0; c < n; ++c) {
    const int64_t len = pool->conflict_end[c] - pool->conflict_begin[c];
    length.data[c] = static_cast<int32_t>(std::min<int64_t>(len, INT32_MAX));
    order.data[c] = c;
  }
  sort_int_int_asc(n, length.data, order.data, ticks);
  int64_t removed = 0;
  for (int32_t k = n - 1; k >= 0 && removed < total - keep; --k) {
    const int32_t c = order.data[k];
    if (store->watch1[c] == kConflictWatchDisabled) continue;
    conflict_store_set_watch(store, pool, 1, c, kConflictWatchDisabled);
    conflict_store_set_watch(store, pool, 2, c, kConflictWatchDisabled);
    ++store->disabled_count;
    removed += pool->conflict_end[c] - pool->conflict_begin[c];
  }
  conflict_pool_compact(pool, store, ticks);
  return 0;
}

int conflict_from_proof_row(Environment *env, Problem *problem, Problem *lp, MipSolveRecord *solve,
                            ConflictPool *pool, ConflictStore *store, const ClauseAnalysisSettings *settings,
                            double beta, int32_t count, const int32_t *index, const double *coef,
                            const double *err, int32_t *literals) {
  if (literals) *literals = -1;
  if (!problem || !problem->data || !lp || !lp->data || !solve || !pool || !store || !settings)
    return ZRVERR_NULL_POINTER;
  if (count < 0 || (count > 0 && (!index || !coef))) return ZRVERR_NULL_POINTER;
  const int32_t n = lp->data->ncols;
  if (n < 1 || n > solve->ncols || n > problem->data->ncols || n > pool->column_count ||
      n > store->column_count || !solve->glob_lb || !solve->glob_ub)
    return 0;
  double *gl = solve->glob_lb, *gu = solve->glob_ub;
  const char *ctype = problem->data->ctype;
  // Opportunistic workers tighten the global bounds under the record's lock
  // with relaxed stores; this analysis reads them without it.
  auto global_of = [](const double *at) { return shared_load(at); };

  BlockCacheArrays cache(env ? env->block_cache : nullptr);
  double *lb = cache.take<double>(n), *ub = cache.take<double>(n);
  double *cost = cache.take<double>(count);
  int32_t *cols = cache.take<int32_t>(count);
  double *values = cache.take<double>(count);
  char *kinds = cache.take<char>(count);
  if (!lb || !ub || !cost || !cols || !values || !kinds) return ZRVERR_NO_MEMORY;
  if (int st = query_get_lb(env, lp, lb, 0, n - 1)) return st;
  if (int st = query_get_ub(env, lp, ub, 0, n - 1)) return st;

  // The margin by which the node's bounds miss the row, and the cost of
  // giving each bound back to its global value.
  int st = 0;
  HeapOwner h;
  h.heap = heap_create(std::max(count, 1), &st);
  if (!h.heap) return st ? st : ZRVERR_NO_MEMORY;
  double m = beta;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = index[k];
    if (j < 0 || j >= n) return 0;
    const double a = coef[k], e = err ? err[k] : kDefaultAllowance;
    if (!(std::fabs(a) > kCoefZero)) continue;
    const bool lower = a < 0;
    const double bound = lower ? lb[j] : ub[j];
    if (lower ? bound <= -kInfinite : bound >= kInfinite) return 0;
    const double node_allowance = e * allowance_bound(a, e, lb[j], ub[j]);
    m -= a * bound + node_allowance;
    const double global = global_of(lower ? &gl[j] : &gu[j]);
    double c = kNeverRelaxed;
    if (std::fabs(global) < kInfinite) {
      const double relaxed = e * (lower ? allowance_bound(a, e, global, ub[j]) : allowance_bound(a, e, lb[j], global));
      c = a * (global - bound) + relaxed - node_allowance;
    }
    cost[k] = c;
    if (c > kCostZero) {
      if ((st = heap_det_insert(h.heap, k, c))) return st;
    } else {
      m -= c;  // the global bound is as tight (or tighter): no literal needed
    }
  }
  if (!(m > kMinViolation)) return 0;

  // Give bounds back in increasing cost while the row stays violated; the
  // rest stay in the clause, negated, in the order they leave the heap.
  bool keeping = false;
  int32_t length = 0;
  while (heap_size(h.heap) > 0) {
    const int32_t k = heap_root(h.heap);
    heap_det_remove(h.heap, k, 0.0);
    if (!keeping && m - cost[k] > kMinViolation) {
      m -= cost[k];
      continue;
    }
    keeping = true;
    const int32_t j = index[k];
    const bool lower = coef[k] < 0;
    const char type = ctype ? ctype[j] : 'C';
    if (!negated_bound(type, lower, lower ? lb[j] : ub[j], global_of(&gl[j]), global_of(&gu[j]), settings->feasibility_tol, &kinds[length],
                       &values[length]))
      return 0;
    cols[length++] = j;
  }

  if (length <= 1) {
    // No literal: infeasible at the global bounds. One: its bound holds.
    // Relaxed stores under the lock: propagation reads the global bounds
    // without it.
    auto put = [](double *at, double v) { shared_store(at, v); };
    if ((st = lock_rw_write(env, &solve->lock))) return st;
    if (length == 0) {
      put(&gl[0], 1.0);
      put(&gu[0], 0.0);
    } else if (conflict_kind_side(kinds[0]) == kConflictSideUpper) {
      put(&gu[cols[0]], values[0]);
    } else {
      put(&gl[cols[0]], values[0]);
    }
    lock_rw_unlock(&solve->lock);
    if (literals) *literals = length;
    return 0;
  }
  if (settings->probe >= 0) {
    // The common implications tighten the global bounds: one writer at a
    // time. Most conflicts imply nothing new, so the walk first reads the
    // tables and bounds under the read lock; only one that finds a change
    // takes the write lock and walks again on the bounds as they are then.
    // Taken at every conflict of every worker, the write lock held the
    // readers of the record (node installs, node presolve) behind it.
    int64_t fixed = 0, tightened = 0;
    if ((st = lock_rw_read(env, &solve->lock))) return st;
    st = conflict_common_implications(env, problem, solve, store, length, cols, values, kinds, &fixed, &tightened,
                                      false);
    lock_rw_unlock(&solve->lock);
    if (st) return st;
    if (fixed + tightened > 0) {
      if ((st = lock_rw_write(env, &solve->lock))) return st;
      st = conflict_common_implications(env, problem, solve, store, length, cols, values, kinds, nullptr, nullptr);
      lock_rw_unlock(&solve->lock);
      if (st) return st;
    }
  }
  int64_t total = 0;
  st = settings->shared_pool ? conflict_pool_add_deferred(env, pool, store, length, cols, values, kinds, &total)
                             : conflict_pool_add(env, pool, length, cols, values, kinds, &total);
  if (st) return st;
  if (literals) *literals = length;
  if (total > kConflictLiteralLimit)
    return conflict_pool_limit_size(env, pool, store, kConflictLiteralLimit, kConflictLiteralKeep);
  return 0;
}

int conflict_from_node_lp(Environment *env, Problem *problem, Problem *lp, MipSolveRecord *solve,
                          MipControl *control, ConflictPool *pool, ConflictStore *store,
                          const ClauseAnalysisSettings *settings, int32_t *literals) {
  if (literals) *literals = -1;
  if (!problem || !problem->data || !lp || !lp->data || !solve || !control || !pool || !store || !settings)
    return ZRVERR_NULL_POINTER;
  if (lp_is_qp(lp) || lp_is_qcp(lp) || lp_is_qp(problem) || lp_is_qcp(problem)) return 0;
  const int32_t mode = settings->mode == 0 ? 2 : settings->mode;
  if (mode < 0) return 0;
  const bool infeasible = lp->solstat == ZRV_STAT_INFEASIBLE;
  if (!infeasible && !(lp->solstat == ZRV_STAT_OBJECTIVE_LIMIT && mode >= 2)) return 0;
  if (int st = lp_flush_pending(env, lp)) return st;
  const int32_t m = lp->data->nrows, n = lp->data->ncols;
  BlockCacheArrays cache(env ? env->block_cache : nullptr);
  double *y = cache.take<double>(m), *coef = cache.take<double>(n), *err = cache.take<double>(n);
  int32_t *index = cache.take<int32_t>(n);
  if (!y || !coef || !err || !index) return ZRVERR_NO_MEMORY;
  bool found = false;
  if (int st = proof_lp_multipliers(env, lp, y, &found)) return st;
  if (!found) return 0;
  int32_t rank = 0;
  if (int st = proof_rows_rank(env, problem, lp, control, solve, y, &rank)) return st;
  if (rank == kProofRankLocal) return 0;
  int32_t count = 0;
  double beta = 0.0;
  TickCounter *ticks = env_counter(env);
  if (infeasible) {
    if (int st = conflict_proof_row(env, lp, y, &count, index, coef, err, &beta, ticks)) return st;
  } else {
    if (int st = conflict_cutoff_row(env, lp, solve, y, &count, index, coef, &beta, ticks)) return st;
    err = nullptr;
  }
  return conflict_from_proof_row(env, problem, lp, solve, pool, store, settings, beta, count, index, coef, err,
                                 literals);
}
