// Synchronisation of a tree worker's cut pools with the shared ones.
#include "mip/search/tree/worker_cut_sync.h"

#include <cstring>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"

namespace {

CutPool *aux_pool(const MipSolveRecord *rec, int i) {
  switch (i) {
    case 0: return rec->user_cut_pool;
    case 1: return rec->reserve_cut_pool;
    case 2: return rec->second_cut_pool;
    default: return rec->lazy_cut_pool;
  }
}

// Both pools under their write locks (shared first, the order every worker
// uses), then each takes the other's cuts from the mark on.
int sync_pair(Environment *env, CutPool *shared, CutPool *own, int32_t *mark) {
  if (int st = lock_rw_write(env, &shared->lock)) return st;
  if (int st = lock_rw_write(env, &own->lock)) {
    lock_rw_unlock(&shared->lock);
    return st;
  }
  const int st = cutpool_sync_pair(shared, own, mark, env_counter(env));
  lock_rw_unlock(&own->lock);
  lock_rw_unlock(&shared->lock);
  return st;
}

}  // namespace

void mip_cut_sync_marks_init(const MipSolveRecord *shared, CutSyncMarks *marks) {
  if (!marks) return;
  *marks = CutSyncMarks{};
  if (!shared) return;
  const CutIndexList *active = cutpool_set_active_list(shared->cut_pools);
  marks->active_position = active ? active->count : 0;
  static_assert(sizeof marks->type_counts == sizeof shared->cut_pools->type_counts, "family count");
  if (shared->cut_pools)
    std::memcpy(marks->type_counts, shared->cut_pools->type_counts, sizeof marks->type_counts);
  for (int i = 0; i < kCutSyncAuxPools; ++i) {
    const CutPool *p = aux_pool(shared, i);
    marks->pool_counts[i] = p ? p->count : 0;
  }
}

int mip_sync_cut_pools(Environment *env, MipSolveRecord *shared, MipSolveRecord *own, CutSyncMarks *marks) {
  if (!shared || !own || !marks) return ZRVERR_NULL_POINTER;
  if (shared == own) return 0;
  int status = 0;
  CutPoolSet *main = shared->cut_pools, *set = own->cut_pools;
  if (main && set && main != set) {
    if (set->shared) {
      // A set that borrows the shared pool merges its thread into it; the
      // cuts it adds (here or in the worker's own merges) count in its own
      // family counters, and the shared set takes over what they gained.
      status = cutpool_set_merge_thread(env, set, 0, &marks->active_position, nullptr);
      for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) {
        if (set->type_counts[t] != marks->type_counts[t])
          cutpool_set_add_type_count(main, t, set->type_counts[t] - marks->type_counts[t]);
        marks->type_counts[t] = set->type_counts[t];
      }
    } else {
      status = cutpool_set_merge_child(env, main, set, &marks->active_position);
    }
  }
  for (int i = 0; i < kCutSyncAuxPools; ++i) {
    CutPool *s = aux_pool(shared, i), *o = aux_pool(own, i);
    if (s && o && s != o) status = mip_merge_status(status, sync_pair(env, s, o, &marks->pool_counts[i]));
  }
  return status;
}
