// A separator's own cut pool for one call (see local_cut_pool.h).
#include "mip/cuts/local_cut_pool.h"

#include "mip/cuts/cut_kernel.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/cut_selection.h"

namespace {

// Creates a separator's private pool with fixed sizes, then filters it and passes the survivors
// on. The selection must come before the merge, because the merge takes whatever is still live in
// the pool.
constexpr int32_t kLocalPoolCuts = 1000;
constexpr int64_t kLocalPoolNonzeros = 10000;
constexpr int32_t kLocalPoolMode = -2;
constexpr double kNoSecondTest = -1e75;

}  // namespace

int local_cut_pool_create(Environment *env, LocalCutPool *local) {
  return cutpool_create(env, kLocalPoolCuts, kLocalPoolNonzeros, kLocalPoolMode, 0, nullptr, &local->pool);
}

int local_cut_pool_hand_over(Environment *env, LocalCutPool *local, const CutKernelWork *kernel,
                             const LocalCutFilter &filter, int64_t cut_budget, int64_t nonzero_budget,
                             CutPoolSet *set, int32_t thread, TickCounter *ticks, int32_t *cuts, int64_t *nonzeros) {
  // On this early return *cuts and *nonzeros are not written, so the caller has to initialise
  // them.
  if (cutpool_live_count(local->pool) < 1) return 0;
  // Value initialisation zeroes each setting that is not assigned below.
  CutSelectSettings sel{};
  sel.x = kernel->x;
  sel.l = kernel->lb;
  sel.u = kernel->ub;
  sel.r = kernel->reduced_cost;
  sel.min_violation = filter.min_violation;
  sel.min_score = filter.min_score;
  sel.second_threshold = kNoSecondTest;
  sel.parallelism = filter.parallelism;
  sel.ncols = kernel->ncols;
  // The first budget equals the whole budget, so it sets no tighter limit of its own.
  sel.budget = sel.first_budget = cut_budget;
  sel.nnz_budget = nonzero_budget;
  sel.support_limit = filter.support_limit;
  if (int st = cutpool_select_cuts(env, local->pool, &sel, nullptr, ticks)) return st;
  // The selection can reject every cut, hence the second check before the merge.
  if (cutpool_live_count(local->pool) < 1) return 0;
  return cutpool_set_merge_pool(env, set, thread, local->pool, cuts, nonzeros);
}
