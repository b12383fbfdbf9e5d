// A separator's own cut pool for one call: the separator collects its cuts
// there, a selection at the kernel's point keeps the best under the call's
// budgets, and the kept cuts move into the thread's new-cut pool of the
// run's set.
#pragma once
#include <cstdint>

#include "mip/lp/cut_pool.h"

struct Environment;
struct CutKernelWork;
struct CutPoolSet;
struct TickCounter;

// The pool, released when the holder goes out of scope.
struct LocalCutPool {
  CutPool *pool = nullptr;
  LocalCutPool() = default;
  LocalCutPool(const LocalCutPool &) = delete;
  LocalCutPool &operator=(const LocalCutPool &) = delete;
  ~LocalCutPool() { cutpool_free(&pool); }
};

// Makes the pool (sized for 1000 cuts and 10000 non-zeros): 0 or a status.
int local_cut_pool_create(Environment *env, LocalCutPool *local);

// What the selection asks of a cut: its violation (relative to its largest
// coefficient) and score at least min_violation and min_score, parallelism
// below parallelism with the cuts kept before it, and at most support_limit
// counted coefficients (kSupportUnlimited: no limit). No test at a second
// point.
struct LocalCutFilter {
  double min_violation;
  double min_score;
  double parallelism;
  int64_t support_limit;
};

// When the pool holds a live cut: keeps at most cut_budget cuts and
// nonzero_budget non-zeros of it that pass the filter at the kernel's point,
// bounds and reduced costs (the work charged to ticks), then merges what is
// left into the thread's pool of the set, *cuts and *nonzeros counting the
// cuts the merge reports. 0 or a status.
int local_cut_pool_hand_over(Environment *env, LocalCutPool *local, const CutKernelWork *kernel,
                             const LocalCutFilter &filter, int64_t cut_budget, int64_t nonzero_budget,
                             CutPoolSet *set, int32_t thread, TickCounter *ticks, int32_t *cuts, int64_t *nonzeros);
