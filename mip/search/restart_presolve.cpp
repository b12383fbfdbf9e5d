// The driver's new presolve between two runs (see restart_presolve.h).
#include "mip/search/restart_presolve.h"

#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/reduced_incumbent_carry.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/search/mip_driver.h"
#include "mip/search/mip_optimize.h"
#include "mip/search/node_log.h"
#include "mip/search/presolve_preparation.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/channel.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

// The user's problem takes over the incumbent of the problem just searched
// (mapped through the presolve record, without its messages) and the
// statistics of its solve record.
int carry_to_original(Environment *env, Problem *orig, Problem *lp, MipSolveRecord *rec) {
  if (!rec) return 0;
  if (rec->incumbent && incumbent_exists(rec->incumbent) && !incumbent_x_is_stale(rec->incumbent)) {
    PresolveData *pd = orig->presolve;
    const int32_t quiet = pd ? pd->quiet : 0;
    if (pd) pd->quiet = 1;
    const int64_t node = incumbent_get_node_number(rec->incumbent);
    const int st = uncrush_mip_solution(env, orig, lp, 0, rec->summary.restart_count, rec->counters.nodes_done, node,
                                        incumbent_get_progress_count(rec->incumbent), nullptr);
    if (pd) pd->quiet = quiet;
    if (st) return st;
  }
  MipSolveRecord *orig_rec = orig->mip ? orig->mip->solve : nullptr;
  if (orig_rec && orig_rec != rec) return mipdata_solve_record_take_stats(env, orig_rec, rec, 1);
  return 0;
}

}  // namespace

int mip_restart_represolve(MipDriverRun *run, Problem **reduced) {
  if (!reduced) return ZRVERR_NULL_POINTER;
  *reduced = nullptr;
  if (!run || !run->env || !run->orig || !run->cell || !*run->cell) return ZRVERR_NULL_POINTER;
  Environment *env = run->env;
  Problem *orig = run->orig;
  Problem *lp = *run->cell;
  MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;

  // The new presolve reduces with the user's settings, not with the values
  // the node LPs of the run were solved under.
  run->params->set(kParamPreind, run->user_preind);
  run->params->set(kParamAggind, run->user_aggind);

  // The message and its timer when the user's display switch is on (a
  // restart of the tree search runs quiet: the display is 0 then).
  Stopwatch timer;
  timer_init(&timer);
  bool timed = false;
  // The user's switch was saved when the MIP run began; the presolve's own
  // messages follow it as those of the first presolve did.
  ParamRunScope messages(env);
  if (mip_saved_display_value(env, 0) && kParamMipdisplay.get(env) >= 1) {
    msg_printf(env->chan_results, "\nRepeating presolve.\n");
    messages.set(kParamPresolveDisplay, 1);
    timer_start(env, &timer);
    timed = true;
  }

  if (rec) {
    rec->summary.restart_flag = 1;
    rec->summary.restart_count = run->restart_count;
    if (rec->node_log) {
      NodeLogHandle log{rec->node_log, 0};
      run->carried_log_files += mip_nodelog_files_written(&log);
    }
  }

  int st = carry_to_original(env, orig, lp, rec);
  if (st == 0) {
    const int32_t probe = kParamProbe.get(env);
    st = presolve_mip_prepare(env, orig, run->repeat_mode, probe > 0 ? 1 : probe, run->root_timer, run->total_timer,
                              0.01, 0.01, run->params);
  }
  if (timed) {
    timer_stop(env, &timer);
    msg_printf(env->chan_results, "Represolve time = %.2f sec. (%.2f ticks)\n", timer_elapsed_seconds(env, &timer),
               timer_elapsed_ticks(env, &timer));
  }
  Problem *next = orig->presolve ? orig->presolve->reduced : nullptr;
  if (st || !next) {
    // After a failure the user's problem keeps no presolve record: the
    // driver ends on it.
    if (st && orig->presolve) presolve_free_data(env, orig);
    return st;
  }
  ++run->new_presolves;
  *reduced = next;
  return 0;
}

namespace {

struct InstallRestartPresolve {
  InstallRestartPresolve() { mip_driver_hooks()->represolve = mip_restart_represolve; }
} install_restart_presolve;

}  // namespace
