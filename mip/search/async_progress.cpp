// The asynchronous progress query and value injection of a running MIP.
#include "mip/search/async_progress.h"

#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/limits.h"

namespace {

MipSolveRecord *record_of(const Problem *lp) { return lp_is_valid(lp) && lp->mip ? lp->mip->solve : nullptr; }

// The incumbent's vector (of the width of the problem that holds the solve
// record) into `to`, read under the incumbent's read lock that the caller
// holds: the lock the threads' incumbent exchange writes under, so that the
// values belong to the objective read under it. 1217 without a vector; 0
// with *fresh false when the vector is stale (nothing copied).
int copy_incumbent_vector(IncumbentState *inc, double *to, bool *fresh) {
  *fresh = false;
  if (!inc || !incumbent_has_x(inc)) return ZRVERR_NO_SOLUTION;
  if (incumbent_x_is_stale(inc)) return 0;
  const int st = incumbent_copy_out_unlocked(inc, nullptr, to, nullptr, nullptr, nullptr, nullptr);
  *fresh = st == 0;
  return st == ZRVERR_NO_INCUMBENT_VALUES ? ZRVERR_NO_SOLUTION : st;
}

}  // namespace

MipSolveRecord *mip_async_record(Problem *lp, Problem **owner) {
  if (!lp_is_valid(lp)) return nullptr;
  Problem *reduced = lp->presolve ? lp->presolve->reduced : nullptr;
  if (MipSolveRecord *r = record_of(reduced)) {
    if (owner) *owner = reduced;
    return r;
  }
  if (owner) *owner = lp;
  return record_of(lp);
}

// The query runs on the host's thread beside the optimization, and the
// environment it is given is often the one the optimization runs on, whose
// counter the running search charges. So the query charges no counter: the
// uncrush runs without an environment (its work goes to the process-wide
// counter, which nothing reads, and it reads no parameter the run may be
// changing), and the locks are given the environment only for their wait
// time. Polling thus leaves the run's deterministic clock as it is.
int mip_async_progress(Environment *env, Problem *lp, int n, AsyncMipProgress *p, double v) {
  Problem *owner = nullptr;
  MipSolveRecord *r = mip_async_record(lp, &owner);
  if (!r) return 1;
  const bool locked = lock_rw_read(env, &r->lock) == 0;
  const MipRunCounters &c = r->counters;
  p->nodes = c.nodes_done + c.nodes_second;
  p->nodes_left = r->tree_search_running ? c.nodes_open + r->node_in_progress : 0;
  p->count = -1;
  p->root_ticks = static_cast<int32_t>(static_cast<uint64_t>(r->root_snap_ticks) & 0xffffffffu);
  p->root_value = r->root_snap_seconds;
  p->best_bound = r->bestbound ? mipdata_bestbound_get(r->bestbound) : MIP_NO_BOUND;
  p->x_copied = 0;
  IncumbentState *inc = r->incumbent;
  const int32_t ncols = lp_num_cols(lp);
  const bool room = p->x && n >= ncols;
  // A presolved copy's values go to a buffer of the copy's width first and
  // are carried to the original columns after the incumbent's lock.
  MemArray<double> reduced(owner != lp && room ? owner->data->ncols : 0);
  bool fresh = false;
  int st = 0;
  if (inc) incumbent_read_lock(env, inc);
  p->incumbent = inc ? incumbent_get_objective(inc) : MIP_NO_VALUE;
  if (v > p->incumbent) {
    if (!room) st = 1207;
    else if (!reduced.data) st = ZRVERR_NO_MEMORY;
    else st = copy_incumbent_vector(inc, owner == lp ? p->x : reduced.data, &fresh);
  }
  if (inc) incumbent_unlock(env, inc);
  if (fresh && owner != lp) {
    st = uncrush_x(nullptr, lp, p->x, reduced.data, ncols);
    if (st == ZRVERR_NO_INCUMBENT_VALUES) st = ZRVERR_NO_SOLUTION;
  }
  if (fresh && !st) p->x_copied = ncols;
  if (locked) lock_rw_unlock(&r->lock);
  return st;
}

int mip_async_inject(Environment *env, Problem *lp, double value) {
  MipSolveRecord *r = mip_async_record(lp, nullptr);
  return r ? mip_async_inject_value(env, r, value) : ZRVERR_NAME_NOT_FOUND;
}

namespace {
struct InstallAsyncHooks {
  InstallAsyncHooks() {
    limit_async_progress_hook = mip_async_progress;
    limit_async_inject_hook = mip_async_inject;
  }
} install_async_hooks;
}  // namespace
