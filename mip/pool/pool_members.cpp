// Offering a solution to a pool, deleting members, growing and shrinking the
// storage, the replacement policies with their diversity measure, and the
// capacity applied when a run starts.
#include <cmath>
#include <cstring>

#include "mip/pool/solution_pool.h"
#include "model/attached.h"
#include "runtime/errors.h"
#include "runtime/hashindex.h"
#include "runtime/nameset.h"
#include "runtime/params.h"
#include "runtime/sort.h"
#include "runtime/util.h"

namespace {

// A gap setting at or above this value counts as no gap: pool_gap leaves it unscaled, and
// solnpool_offer then skips both the purge and the gap test.
constexpr double kNoGap = 1e75;

// The gap allowed above the best objective: the tighter of the relative gap
// (times |best|) and the absolute gap.
double pool_gap(Environment *env, double best) {
  // With a relative gap of 0.1, an absolute gap of 3 and a best of -50, the relative part becomes
  // 5 and the result is 3. A best of 0 makes the relative part 0, so members must then match the
  // best exactly.
  double g = param_dbl(env, ZRV_PARAM_SOLNPOOLGAP);
  if (g < kNoGap) g *= std::fabs(best);
  const double a = param_dbl(env, ZRV_PARAM_SOLNPOOLAGAP);
  return g < a ? g : a;
}

// Squared distance of x from the mean: binary columns by their values, the
// other discrete columns by a random draw.
double mean_distance(Environment *env, const SolutionPool *p, const double *x) {
  double sum = 0;
  // k counts the discrete columns passed so far, since the mean holds one entry per non-continuous
  // column. It must advance for each such column, also where the mean is not read, or later
  // binaries would be compared with the wrong entry.
  int32_t k = 0;
  for (int32_t j = 0; j < p->ncols; ++j) {
    const char c = p->coltypes[j];
    if (c == 'C') continue;
    const double d = c == 'B' ? x[j] - p->mean[k] : 0.25 * rand_next_double(env);
    sum += d * d;
    ++k;
  }
  return sum;
}

// Folds x into the running mean without a pass over the members. The count must already include x:
// with a count of 4, an old mean of 1/3 and a value of 1, the entry becomes (3 * 1/3 + 1) / 4 =
// 0.5.
void mean_add(SolutionPool *p, const double *x) {
  const int32_t n = p->count;
  int32_t k = 0;
  for (int32_t j = 0; j < p->ncols; ++j)
    if (p->coltypes[j] != 'C') {
      p->mean[k] = n < 1 ? 0 : ((n - 1) * p->mean[k] + x[j]) / n;
      ++k;
    }
}

// Inverse of mean_add, to be called while x is still counted and allocated. With a count of 4, a
// mean of 0.5 and a value of 1, the entry becomes (4 * 0.5 - 1) / 3 = 1/3. Removing the last
// member resets the mean to 0 and avoids a division by zero.
void mean_remove(SolutionPool *p, const double *x) {
  const int32_t n = p->count;
  int32_t k = 0;
  for (int32_t j = 0; j < p->ncols; ++j)
    if (p->coltypes[j] != 'C') {
      p->mean[k] = n > 1 ? (n * p->mean[k] - x[j]) / (n - 1) : 0;
      ++k;
    }
}

// Appends one default name; with at_front the new name and the name at
// index 0 change places, so that each solution keeps its own.
int add_name(SolutionPool *p, bool at_front, TickCounter *ticks) {
  if (!p->names) return 0;
  if (int st = nameset_add(p->names, 1, nullptr, ticks)) return st;
  if (!at_front) return 0;
  const int32_t last = nameset_count(p->names) - 1;
  // A lone name is already at the front, so there is nothing to swap.
  if (last < 1) return 0;
  // The set copies texts that point into its own store before renaming.
  const int32_t nums[2] = {0, last};
  const char *texts[2] = {nameset_get(p->names, last), nameset_get(p->names, 0)};
  const int st = nameset_rename(p->names, 2, nums, texts);
  if (st) nameset_truncate(p->names, last);
  return st;
}

}  // namespace

// Builds the mean over the discrete columns when there is none. An existing vector is taken as
// current, so code that changes the membership must either update it with mean_add and mean_remove
// or free it to force a rebuild here.
int solnpool_mean_vector(SolutionPool *pool, TickCounter *ticks) {
  if (pool->mean) return 0;
  // The zeroed memory is the start of the sums and also the result for an empty pool. The extra
  // element keeps the size above zero when there are no discrete columns.
  pool->mean = static_cast<double *>(mem_calloc(static_cast<uint64_t>(pool->ndiscrete) + 1, sizeof(double)));
  if (!pool->mean) return ZRVERR_NO_MEMORY;
  if (pool->count < 1) return 0;
  for (int32_t i = 0; i < pool->count; ++i) {
    const double *x = pool->solutions[i];
    int32_t k = 0;
    for (int32_t j = 0; j < pool->ncols; ++j)
      if (pool->coltypes[j] != 'C') pool->mean[k++] += x[j];
  }
  for (int32_t k = 0; k < pool->ndiscrete; ++k) pool->mean[k] /= pool->count;
  tick_add(ticks, static_cast<uint64_t>(pool->count) * static_cast<uint64_t>(pool->ncols));
  return 0;
}

// Picks the solution nearest the mean, the one adding least diversity. The result is a member
// index, or -1 when the candidate x itself is nearest and should stay out. An incumbent has to get
// in, so it does not compete and some member is chosen. The mean must exist before the call once
// there are two or more members.
int32_t solnpool_pick_diverse_victim(Environment *env, SolutionPool *pool, const double *x, int incumbent) {
  if (pool->count < 2) return incumbent ? 0 : -1;
  const int64_t saved = env->rand_state;
  // The draws for general discrete columns continue the pool's own sequence, which is stored back
  // after the loop.
  env->rand_state = static_cast<int64_t>(pool->rand_state);
  double b = 1e75;
  int32_t result = 0;
  if (!incumbent) {
    b = mean_distance(env, pool, x);
    result = -1;
  }
  for (int32_t i = pool->count - 1; i >= 0; --i) {
    const double d = mean_distance(env, pool, pool->solutions[i]);
    // The scan runs downwards and accepts ties, so among equal distances the lowest index wins,
    // and a member that ties with the candidate is the one to go.
    if (d <= b) {
      result = i;
      b = d;
    }
  }
  pool->rand_state = static_cast<uint64_t>(env->rand_state);
  (void)saved;  // the environment's generator is left at the pool's state
  return result;
}

// Removes members first to last inclusive and closes the hole, keeping the order of the rest. It
// takes no lock and leaves the mean alone; both are the caller's task. Bounds are clamped, so an
// empty pool or a range past the end is a no-op.
void solnpool_delete_range(SolutionPool *pool, PoolFilterSet *, int32_t first, int32_t last, int, TickCounter *ticks) {
  if (!pool) return;
  if (last > pool->count - 1) last = pool->count - 1;
  if (first < 0) first = 0;
  if (last < first || last < 0 || pool->count < first) return;
  const int32_t gone = last - first + 1;
  for (int32_t i = first; i <= last; ++i) {
    // The hash entry goes before the vector is freed, so the table does not keep an index whose
    // solution is gone.
    hash_remove(pool->hash, i);
    mem_free(&pool->solutions[i]);
  }
  // Moving upwards through the indices means each target slot is already vacated. With 6 members
  // and range 1 to 2, members 3, 4, 5 land in 1, 2, 3, and slots 4 and 5 are nulled below.
  for (int32_t i = last + 1; i < pool->count; ++i) {
    pool->solutions[i - gone] = pool->solutions[i];
    hash_move(pool->hash, i, i - gone);
  }
  // The name set may hold fewer names than there are members, so the range is clamped to the names
  // that exist.
  if (pool->names && nameset_count(pool->names) > first) {
    const int32_t nl = nameset_count(pool->names) - 1;
    nameset_delete_range(pool->names, first, last < nl ? last : nl);
  }
  pool->count -= gone;
  for (int32_t i = pool->count; i < pool->count + gone; ++i) pool->solutions[i] = nullptr;
  if (first == 0) pool->front_is_incumbent = 0;
  // Moving pointers is not charged: emptying a pool left by an earlier run
  // must not make the deterministic time of the next run depend on it.
  (void)ticks;
}

void solnpool_delete_range_locked(Environment *env, SolutionPool *pool, PoolFilterSet *filters, int32_t first,
                                  int32_t last, int flag) {
  if (!pool || !filters) return;
  if (lock_rw_write(env, &pool->lock)) return;
  solnpool_delete_range(pool, filters, first, last, flag, lp_ticks(env));
  lock_rw_unlock(&pool->lock);
}

// Sets the number of member slots to k, first dropping members by the replacement policy if they
// do not fit. -1 means no change. The caller holds the write lock, as the member array can move.
int solnpool_resize(Environment *env, SolutionPool *pool, PoolFilterSet *filters, int32_t k, int exact) {
  if (k == pool->storage || k == -1) return 0;
  if (k < 0) return ZRVERR_BAD_ARGUMENT;
  TickCounter *ticks = lp_ticks(env);
  if (k < pool->count) {
    const int32_t n = pool->count;
    // Policy 0 cuts off the tail: with 10 members and k = 7, members 7 to 9 go and n_replaced
    // grows by 3.
    if (pool->replace == 0) {
      pool->n_replaced += n - k;
      solnpool_delete_range(pool, filters, k, n - 1, 0, ticks);
    } else {
      double *key = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(n)));
      int32_t *order = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n)));
      char *drop = static_cast<char *>(mem_calloc(static_cast<uint64_t>(n), 1));
      int st = key && order && drop ? 0 : ZRVERR_NO_MEMORY;
      if (!st && pool->replace == 2) st = solnpool_mean_vector(pool, ticks);
      if (!st) {
        for (int32_t i = 0; i < n; ++i) {
          order[i] = i;
          if (pool->replace == 1) {
            // Multiplying by the sense puts the best objective first in ascending order, so the
            // members ranked k and beyond are the worst.
            key[i] = pool->objsense * pool->solutions[i][pool->ncols];
          } else {
            const int64_t saved = env->rand_state;
            env->rand_state = static_cast<int64_t>(pool->rand_state);
            // The sign is flipped so that the members farthest from the mean sort first and are
            // kept.
            key[i] = -mean_distance(env, pool, pool->solutions[i]);
            pool->rand_state = static_cast<uint64_t>(env->rand_state);
            (void)saved;
          }
        }
        sort_perm_by_dbl_asc(n, key, order, ticks);
        for (int32_t r = k; r < n; ++r) drop[order[r]] = 1;
        // Victims are flagged first and deleted from the highest index down, because each deletion
        // shifts the members above it and would spoil the indices still to be visited.
        for (int32_t i = n - 1; i >= 0; --i)
          if (drop[i]) {
            solnpool_delete_range(pool, filters, i, i, 0, ticks);
            ++pool->n_replaced;
          }
        // The mean still includes the dropped members, so it is discarded and rebuilt when next
        // needed.
        mem_free(&pool->mean);
      }
      mem_free(&key);
      mem_free(&order);
      mem_free(&drop);
      if (st) return st;
    }
  }
  // A huge limit is not allocated at once: with 10 members a request for a million gives 1000
  // slots, and with 800 members a request for 5000 gives 1600. The cap is at least twice the
  // count, so it cannot cut off a member.
  if (!exact) {
    const int64_t cap = 2 * int64_t{pool->count} > 1000 ? 2 * int64_t{pool->count} : 1000;
    if (k > cap) k = static_cast<int32_t>(cap);
  }
  if (k == pool->storage) return 0;
  auto *sol = static_cast<double **>(mem_realloc(pool->solutions, sizeof(double *) * (static_cast<uint64_t>(k) + 1)));
  if (!sol) return ZRVERR_NO_MEMORY;
  pool->solutions = sol;
  for (int32_t i = pool->count; i < k; ++i) sol[i] = nullptr;
  pool->storage = k;
  int st = hash_reserve(pool->hash, k > 0 ? k - 1 : 0);
  if (st) return st;
  // The table is emptied and each member entered again under its current index.
  hash_truncate(pool->hash, 0);
  for (int32_t i = pool->count - 1; i >= 0 && !st; --i) st = hash_insert(pool->hash, sol[i], i);
  if (!st && pool->names) st = nameset_reserve(pool->names, k, 10 * int64_t{k});
  return st;
}

// Copies the run's settings into the pool and fits the storage to the capacity; a negative
// capacity leaves the pool untouched.
int solnpool_enforce_capacity(SolutionPool *pool, PoolFilterSet *filters, Environment *env) {
  const int32_t capacity = solnpool_capacity(env);
  if (!pool || capacity < 0) return 0;
  pool->replace = param_int(env, ZRV_PARAM_SOLNPOOLREPLACE);
  pool->epint = param_dbl(env, ZRV_PARAM_EPINT);
  pool->epgap = param_dbl(env, ZRV_PARAM_EPGAP);
  pool->epagap = param_dbl(env, ZRV_PARAM_EPAGAP);
  if (filters) filters->epint = pool->epint;
  if (lock_rw_write(env, &pool->lock) == 0) {
    (void)solnpool_resize(env, pool, filters, capacity, 0);
    lock_rw_unlock(&pool->lock);
  }
  // Both random states restart at zero, so the draws of a run do not depend on earlier runs.
  pool->node_rand_state = pool->rand_state = 0;
  return 0;
}

// Returns 1 when x passes all filters, stopping at the first failure; no filter set accepts
// everything. Missing weights count as 1.
int solnpool_filters_accept(const PoolFilterSet *f, const double *x, double v) {
  if (!f) return 1;
  for (int32_t i = 0; i < f->count; ++i) {
    const PoolFilter *flt = f->filters[i];
    if (flt->kind == 2) {
      // A kind 2 filter without columns bounds the objective v itself; with columns it bounds
      // their weighted sum.
      double a = v;
      if (flt->count > 0) {
        a = 0;
        for (int32_t k = 0; k < flt->count; ++k) a += (flt->first ? flt->first[k] : 1.0) * x[flt->ind[k]];
      }
      // The negated form also refuses a NaN, which fails both comparisons.
      if (!(flt->lower <= a && a <= flt->upper)) return 0;
    } else if (flt->refval) {
      // Weighted sum of absolute differences from the reference: reference (1, 0, 1) against x =
      // (1, 1, 0) with unit weights gives 2, which passes bounds 1 to 3 and fails bounds 3 to 10.
      double d = 0;
      for (int32_t k = 0; k < flt->count; ++k)
        d += std::fabs(x[flt->ind[k]] - flt->refval[k]) * (flt->first ? flt->first[k] : 1.0);
      if (!(flt->lower <= d && d <= flt->upper)) return 0;
    }
  }
  return 1;
}

int solnpool_add(Environment *env, Problem *lp, SolutionPool *pool, const double *x, int presolved, int incumbent,
                 double v, int32_t *result) {
  if (result) *result = POOL_ADD_NOTHING;
  if (!pool || solnpool_capacity(env) < 1 || pool->storage < 1) return 0;
  int st = 0;
  PoolFilterSet *filters = solnpool_get_filters(lp, &st);
  if (st) return st;
  if (result) *result = POOL_ADD_UNDECIDED;
  if (!x) return ZRVERR_NULL_POINTER;
  // The search offers the problem's own columns (no reduced copy is searched
  // in this build); its objective is in the minimizing form.
  if (presolved) v *= lp->data->objsense;
  return solnpool_offer(env, filters ? filters : pool->filters, pool, x, v, incumbent, result);
}

// Stores a private copy of x with objective v, given in the problem's own sense; s * v is the
// minimizing form used for comparisons. After the lock is taken, each exit goes through done,
// which releases it and reports the code.
int solnpool_offer(Environment *env, PoolFilterSet *filters, SolutionPool *pool, const double *x, double v,
                   int incumbent, int32_t *result) {
  if (result) *result = POOL_ADD_NOTHING;
  if (!pool || solnpool_capacity(env) < 1 || pool->storage < 1) return 0;
  int st = 0;
  TickCounter *ticks = lp_ticks(env);
  const int32_t s = pool->objsense;
  if ((st = lock_rw_write(env, &pool->lock))) return st;
  const int32_t count_before = pool->count;
  auto *cand = static_cast<double *>(mem_alloc(8 * (static_cast<uint64_t>(pool->ncols) + 1)));
  int32_t code = POOL_ADD_UNDECIDED;
  if (!cand) {
    st = ZRVERR_NO_MEMORY;
    goto done;
  }
  std::memcpy(cand, x, 8 * static_cast<size_t>(pool->ncols));
  // The objective sits right after the last column, where the policies and the queries read it.
  cand[pool->ncols] = v;
  tick_add(ticks, static_cast<uint64_t>(pool->ncols) + 1);
  // A repeat of a member.
  if (int32_t same = hash_find(pool->hash, cand); same >= 0) {
    // An ordinary repeat is refused, but a repeated incumbent has its old copy removed so that it
    // can be stored again at the front.
    if (!incumbent) {
      code = POOL_ADD_DUPLICATE;
      goto done;
    }
    if (pool->mean) mem_free(&pool->mean);
    solnpool_delete_range(pool, filters, same, same, 0, ticks);
  }
  // A new best purges the members beyond the gaps.
  if (s * v < pool->best) {
    pool->best = s * v;
    const double t = pool_gap(env, pool->best);
    if (t < kNoGap)
      for (int32_t i = pool->count - 1; i >= 0; --i)
        if (s * pool->solutions[i][pool->ncols] > pool->best + t) solnpool_delete_range(pool, filters, i, i, 0, ticks);
  }
  // An incumbent skips the gap and filter tests, and a pool in problem mode applies neither.
  if (pool->mode != POOL_MODE_PROBLEM && !incumbent) {
    const double t = pool_gap(env, pool->best);
    if ((t < kNoGap && s * v > t + pool->best) || !solnpool_filters_accept(filters, x, v)) {
      ++pool->n_rejected;
      code = POOL_ADD_REJECTED;
      goto done;
    }
  }
  if (pool->count >= pool->storage) {
    const int32_t capacity = solnpool_capacity(env);
    if (pool->storage == capacity && pool->count > 0) {
      int32_t J = 0;
      if (pool->replace == 1) {
        const double q = pool->objsense == 1 ? 1 : -1;
        // The candidate's own value is the starting bar, so the worst of members and candidate
        // loses. Minimizing with members 10, 14, 12, a candidate of 13 evicts index 1, while 15
        // leaves J at -1 and stays out. An incumbent starts from member 0 instead, so a victim is
        // found.
        double m = incumbent ? q * pool->solutions[0][pool->ncols] : q * v;
        J = incumbent ? 0 : -1;
        for (int32_t i = 0; i < pool->count; ++i)
          if (q * pool->solutions[i][pool->ncols] >= m) {
            J = i;
            m = q * pool->solutions[i][pool->ncols];
          }
      } else if (pool->replace == 2) {
        if ((st = solnpool_mean_vector(pool, ticks))) goto done;
        J = solnpool_pick_diverse_victim(env, pool, cand, incumbent);
      }
      if (J < 0) {
        // A candidate turned away by the policy also counts as replaced.
        ++pool->n_replaced;
        code = POOL_ADD_FULL;
        goto done;
      }
      // This must precede the deletion, which frees the vector and lowers the count that
      // mean_remove relies on.
      if (pool->replace == 2 && pool->mean) mean_remove(pool, pool->solutions[J]);
      solnpool_delete_range(pool, filters, J, J, 0, ticks);
      ++pool->n_replaced;
    } else if (pool->storage < capacity) {
      // Doubling keeps the number of reallocations low: with a capacity of 3000, storage goes from
      // 1000 to 2000 to 3000.
      const int64_t grown = 2 * int64_t{pool->storage} < capacity ? 2 * int64_t{pool->storage} : capacity;
      if ((st = solnpool_resize(env, pool, filters, static_cast<int32_t>(grown), 0))) goto done;
    } else {
      // The capacity was lowered below the storage during the run: the
      // storage stays until the next run start and nothing goes past it.
      ++pool->n_replaced;
      code = POOL_ADD_FULL;
      goto done;
    }
  }
  {
    const int32_t at = pool->count;
    // An incumbent takes index 0 and sends the old front to the end. In an empty pool the plain
    // append already puts it at index 0.
    const bool front = incumbent && at >= 1;
    if ((st = add_name(pool, front, ticks))) goto done;
    if (front) {
      pool->solutions[at] = pool->solutions[0];
      pool->solutions[0] = cand;
      // The old front's entry moves to its new index first, which frees index 0 for the candidate.
      hash_move(pool->hash, 0, at);
      st = hash_insert(pool->hash, cand, 0);
    } else {
      pool->solutions[at] = cand;
      st = hash_insert(pool->hash, cand, at);
    }
    if (st) {
      // Undo: the old front goes back, the new name goes.
      if (front) {
        pool->solutions[0] = pool->solutions[at];
        hash_move(pool->hash, at, 0);
      }
      pool->solutions[at] = nullptr;
      if (pool->names) nameset_truncate(pool->names, at);
      goto done;
    }
    // The pool owns the vector from here on; clearing the pointer keeps the release at done from
    // freeing a stored solution.
    cand = nullptr;
    ++pool->count;
    if (incumbent) pool->front_is_incumbent = 1;
    code = POOL_ADD_ADDED;
    if (pool->replace == 2 && pool->mean) {
      if (pool->count < count_before) {
        mem_free(&pool->mean);
        st = solnpool_mean_vector(pool, ticks);
      } else {
        mean_add(pool, pool->solutions[incumbent ? 0 : at]);
      }
    }
  }
done:
  mem_free(&cand);
  lock_rw_unlock(&pool->lock);
  if (result) *result = code;
  return st;
}

// Offers an ordinary solution, not an incumbent. The result pointer and the objective are in the
// reverse order of solnpool_add.
int solnpool_add_solution(Environment *env, Problem *lp, SolutionPool *pool, const double *x, int presolved,
                          int32_t *result, double objective) {
  return solnpool_add(env, lp, pool, x, presolved, 0, objective, result);
}
