// Root bound strengthening (see root_bound_strengthening.h).
#include "mip/search/root/root_bound_strengthening.h"

#include <algorithm>
#include <cstring>

#include "mip/data/bound_change_list.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/prop/bound_propagation.h"
#include "mip/run/propagation_view.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"

// Tightens the run's global column bounds by propagation and carries the result into the root LP.
// The first function folds pending bound changes into the shared arrays, propagates on a private
// copy and merges the gains back; the second calls it, and only when it reports a change loads the
// bounds into the LP and solves again. The solve record's lock guards the shared arrays during
// folding, copying and merging, but is not held while propagation runs.
int mip_root_bound_propagate(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                             int32_t *changed) {
  if (changed) *changed = 0;
  if (!lp_is_valid(lp) || !solve || !solve->glob_lb || !solve->glob_ub || !control) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  if (n <= 0 || solve->ncols != n) return 0;
  TickCounter *ticks = env_counter(env);
  if (BoundChangeList *list = control->node_changes; list && mipdata_bdlist_count(list) > 0) {
    const int32_t entries = mipdata_bdlist_count(list);
    if (int st = lock_rw_write(env, &solve->lock)) return st;
    mipdata_bdlist_apply_to_arrays(list, solve->glob_lb, solve->glob_ub, ticks);
    lock_rw_unlock(&solve->lock);
    mipdata_bdlist_clear(list);
    tick_add(ticks, 4 * static_cast<uint64_t>(entries) + 1);
    // Reported before the row check below, which may return without propagating: the caller must
    // still load the folded bounds into the LP.
    if (changed) *changed = 1;
  }
  if (!mipdata_slot_view<const int64_t>(solve, MIP_SLOT_ROW_BEGINS) || solve->rw_rows != d->nrows ||
      solve->rw_cols != n)
    return 0;
  double *lower = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(2 * n)));
  if (!lower) return ZRVERR_NO_MEMORY;
  // Both copies share one block, so freeing lower releases upper too.
  double *upper = lower + n;
  if (int st = lock_rw_read(env, &solve->lock)) {
    mem_free(&lower);
    return st;
  }
  std::memcpy(lower, solve->glob_lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(upper, solve->glob_ub, sizeof(double) * static_cast<size_t>(n));
  lock_rw_unlock(&solve->lock);
  PropWork w;
  mipdata_propagator_init(&w, lp, solve, control, lower, upper, d->sense);
  int64_t tightened = 0;
  int32_t moved = 0;
  const int empty = prop_propagate(env, solve, control, &w, PROP_FROM_CHANGES, 1, 1, 1, 0, nullptr, nullptr, 0,
                                   nullptr, nullptr, &tightened, &moved, nullptr);
  int st = 0;
  if (!empty && tightened > 0) {
    st = lock_rw_write(env, &solve->lock);
    if (!st) {
      for (int32_t j = 0; j < n; ++j) {
        // The shared bounds may have tightened since the copy was taken, so the tighter value
        // wins: with a copy raised from 0 to 2 and a shared lower bound now at 3, 3 stays.
        solve->glob_lb[j] = std::max(solve->glob_lb[j], lower[j]);
        solve->glob_ub[j] = std::min(solve->glob_ub[j], upper[j]);
      }
      lock_rw_unlock(&solve->lock);
      tick_add(ticks, static_cast<uint64_t>(n));
      if (changed) *changed = 1;
    }
  }
  mem_free(&lower);
  return st;
}

int mip_root_bound_strengthen(Environment *env, Problem *lp, MipSolveRecord *solve, MipLpContext *ctx) {
  if (!env || !lp_is_valid(lp) || !lp->mip || !solve) return ZRVERR_NULL_POINTER;
  MipControl *control = lp->mip->control;
  int32_t changed = 0;
  if (int st = mip_root_bound_propagate(env, lp, solve, control, &changed)) return st;
  if (!changed || !solve->glob_lb || !solve->glob_ub) return 0;
  Problem *node_lp = lp->node ? lp->node : lp;
  // The node LP can hold cut rows beyond the model's: with 120 LP rows and 100 model rows, 100 is
  // passed.
  const int32_t rows = std::min(node_lp->data->nrows, lp->data->nrows);
  if (int st = mipdata_set_lp_bounds(env, node_lp, rows, solve->glob_lb, solve->glob_ub, nullptr)) return st;
  int64_t iters = 0;
  double obj = control ? control->node_obj : 0.0;
  int st = mip_solve_lp(env, solve, node_lp, lp->mip, ctx, lp->data->ctype, control ? control->node_alg : 0, nullptr,
                        &iters, nullptr, &obj, control ? control->node_x : nullptr);
  if (!st && control) control->node_obj = obj;
  // Iterations count even when the solve fails, whereas the node objective is replaced only on
  // success.
  solve->counters.lp_iterations += iters;
  return st;
}
