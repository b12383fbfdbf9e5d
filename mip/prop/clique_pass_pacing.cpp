// Pacing of the root's clique passes (see clique_pass_pacing.h).
#include "mip/prop/clique_pass_pacing.h"

#include <cstdio>

#include "mip/run/solve_record.h"
#include "mip/run/work_progress.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"

// Times a clique pass and tells it when to stop, report or print. A CliquePhaseClock lives for the
// scope of a pass and hands out, through get(), the stopwatch that CliqueTimeLimits::exceeded can
// compare with the limits. On exit it stops only a stopwatch it resumed itself, so one that was
// already running keeps running for the caller.
CliquePhaseClock::CliquePhaseClock(Environment *env, Stopwatch *clock) : env_(env), clock_(clock), resumed_(false) {
  if (!clock_) {
    timer_start(env_, &own_);
    clock_ = &own_;
  } else if (!timer_is_running(clock_)) {
    timer_resume(env_, clock_);
    resumed_ = true;
  }
}

CliquePhaseClock::~CliquePhaseClock() {
  if (resumed_) timer_stop(env_, clock_);
}

CliqueTimeLimits::CliqueTimeLimits(Environment *env)
    : seconds(kParamProbetime.get(env)), ticks(kParamProbedettime.get(env)), last_units(env_counter(env)->count) {}

// A limit of 1e75 or more counts as none. With last_units at 5000000, the seconds are next
// compared once the counter is above 15000000; until then only the tick limit can end the pass.
bool CliqueTimeLimits::exceeded(Environment *env, Stopwatch *clock) {
  if (seconds < 1e75) {
    const uint64_t units = env_counter(env)->count;
    if (units - last_units > UINT64_C(10000000)) {
      last_units = units;
      if (timer_elapsed_seconds(env, clock) > seconds) return true;
    }
  }
  return ticks < 1e75 && timer_elapsed_ticks(env, clock) > ticks;
}

int clique_report_progress(Environment *env, Problem *lp, MipSolveRecord *rec, int32_t phase, double fraction,
                           bool force, uint64_t *last_mark) {
  MipWorkProgress p{lp, rec, lp, 0, fraction, MIP_PROGRESS_CLIQUES_PROBING, phase, last_mark, force};
  return mip_report_work_progress(env, &p);
}

bool clique_log_enabled(Environment *env, const MipSolveRecord *rec, int64_t level) {
  return kParamMipdisplay.get(env) >= level && !(rec && rec->no_log);
}

bool clique_progress_line(Environment *env, Stopwatch *local, const char *what, double fraction) {
  if (!timer_ticks_since_mark(env, local, 10000.0)) return false;
  char line[160];
  // The fraction is a share of 1: 0.25 prints as 25%.
  std::snprintf(line, sizeof line, "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of clique %s\n",
                timer_elapsed_seconds(env, local), timer_elapsed_ticks(env, local), 100.0 * fraction, what);
  msg_puts(env, env->chan_results, line);
  return true;
}
