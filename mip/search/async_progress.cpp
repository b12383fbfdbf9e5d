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

// The incumbent's values over the original columns: copied straight from the
// problem's own record, through the uncrush from a presolved copy's.
int copy_incumbent_x(Environment *env, Problem *lp, Problem *owner, IncumbentState *inc, int n, double *x,
                     int64_t *copied) {
  const int32_t ncols = lp_num_cols(lp);
  if (!x || n < ncols) return 1207;
  if (!inc || !incumbent_has_x(inc)) return ZRVERR_NO_SOLUTION;
  if (incumbent_x_is_stale(inc)) return 0;
  int st = 0;
  if (owner == lp) {
    st = incumbent_copy_x(env, inc, x);
  } else {
    const int32_t m = owner->data->ncols;
    auto *reduced = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m > 0 ? m : 1)));
    if (!reduced) return ZRVERR_NO_MEMORY;
    st = incumbent_copy_x(env, inc, reduced);
    if (!st) st = uncrush_x(env, lp, x, reduced, ncols);
    mem_free(&reduced);
  }
  if (!st) *copied = ncols;
  return st == 3023 ? ZRVERR_NO_SOLUTION : st;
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
  IncumbentState *inc = r->incumbent;
  p->incumbent = inc ? incumbent_get_objective(inc) : MIP_NO_VALUE;
  p->best_bound = r->bestbound ? mipdata_bestbound_get(r->bestbound) : MIP_NO_BOUND;
  p->x_copied = 0;
  int st = 0;
  if (v > p->incumbent) st = copy_incumbent_x(env, lp, owner, inc, n, p->x, &p->x_copied);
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
