// The run's progress on the user's problem: the MIP statistics its queries
// and callbacks read, then the environment's progress callbacks.
#include "distmip/run.h"

#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "mip/search/callbacks/callback_calls.h"
#include "model/problem.h"
#include "runtime/callbacks.h"

int distmip_report_progress(DistMipRun *run, double bound, int64_t nodes, int64_t left, int64_t iterations,
                            int call_mip) {
  Problem *lp = run->lp;
  MipSolveRecord *rec = lp_is_valid(lp) && lp->mip ? lp->mip->solve : nullptr;
  if (!rec) return 0;
  // The record counts on top of what earlier runs left it.
  auto beyond = [](int64_t v, int64_t offset) { return v - offset > 0 ? v - offset : 0; };
  rec->record_bound = bound;
  rec->counters.nodes_done = beyond(nodes, rec->node_offset);
  rec->counters.nodes_open = left > 0 ? left : 0;
  rec->counters.lp_iterations = beyond(iterations, rec->iter_offset);
  if (!env_has_progress_callbacks(run->env)) return 0;
  MipCbFrame f;
  mip_cb_frame_init(&f, run->env, lp, lp, rec, lp, lp->mip, lp->data->ctype, 0, lp->mip->control, nullptr, 101);
  return mip_callback_tree_progress(run->env, &f, call_mip != 0, true);
}
