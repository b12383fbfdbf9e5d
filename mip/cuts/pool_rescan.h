// The re-separation of a cut pool that the separator table's pool rescans
// share: the pool's cuts that the node LP's solution violates by more than
// 0.1 go to the calling thread's new-cut pool of the run's cut-pool set,
// within the call's cut and nonzero limits.
#pragma once
#include "mip/lp/cut_pool.h"
#include "mip/lp/separation_round.h"
#include "mip/run/solve_record.h"

inline int mip_rescan_pool(MipSepRound *round, CutPool *pool, int32_t *cuts, int64_t *nonzeros) {
  constexpr double kRescanTolerance = 0.1;
  if (!pool || cutpool_live_count(pool) <= 0 || !round->x || !round->solve) return 0;
  return cutpool_separate_violated(round->env, pool, round->x, round->cut_limit, round->nonzero_limit,
                                   round->solve->cut_pools, kRescanTolerance, round->thread, cuts, nonzeros);
}
