// The lazy constraints, the user cuts and the user's callbacks on an
// unbounded root LP.
#include "mip/search/root/unbounded_root.h"

#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "mip/search/callbacks/lazy_separation.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"

// Packs the root's state into one call record for lazy_separate_unbounded_root and carries the
// results back to the caller and the solve record. It works on the node LP, or on the working
// problem itself when there is no node LP. Without a control record it returns 0 with only the LP
// status reported. The three output pointers may be null.
int mip_lazy_unbounded_root(Environment *env, Problem *user, Problem *work, MipSolveRecord *solve, int32_t *lp_code,
                            double *objective, int64_t *iterations) {
  if (!env || !lp_is_valid(work) || !work->mip || !solve) return ZRVERR_NULL_POINTER;
  MipData *mip = work->mip;
  MipControl *ctl = mip->control;
  Problem *node = work->node ? work->node : work;
  if (lp_code) *lp_code = node->solstat;
  if (!ctl) return 0;
  MipLpContext ctx;
  mipdata_lpctx_init(&ctx, user ? user : work, work, solve, env, node, mip, work->data->ctype, nullptr, 0, 0);
  int64_t it = 0, ticks = 0;
  // Starts from the caller's value, so an objective the separation leaves alone goes back
  // unchanged. The -1e37 start applies only when no objective pointer was passed.
  double obj = objective ? *objective : -1e37;
  int32_t outcome = 3;
  LazyNodeCall call{.env = env,
                    .solve = solve,
                    .mip_problem = work,
                    .node_lp = node,
                    .mip = mip,
                    .ctx = &ctx,
                    .user = user,
                    .node = solve->root_node,
                    .ctype = work->data->ctype,
                    .cutoff = 1e75,
                    .sos = solve->sos_data,
                    .ind = lp_indicator_data(work),
                    .thread = 0,
                    .iterations = &it,
                    .ticks = &ticks,
                    .objective = &obj,
                    .outcome = &outcome,
                    .found = nullptr,
                    .active_position = nullptr};
  int st = lazy_separate_unbounded_root(&call);
  // Rows a loop in save mode took out again wait in the thread's new-cut
  // pool for the root's processing.
  if (st == kLazyRowsPending) st = 0;
  // Freed before the status is returned, so a failed separation releases the buffer too.
  mipdata_lpctx_free_buffer(&ctx);
  // Iterations are added, not assigned, even after a failure: a caller's 100 and 40 from here give
  // 140.
  if (iterations) *iterations += it;
  solve->counters.lp_iterations += it;
  if (objective) *objective = obj;
  // Read again because re-solves may have changed the status stored at the start.
  if (lp_code) *lp_code = node->solstat;
  return st;
}
