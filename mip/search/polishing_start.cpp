/*
 * Lets a finished tree search go on as solution polishing, and holds two helpers around it: a
 * report that splits solve time between root and branching, and a count of fixed root columns.
 * mip_polish_start first asks mip_polish_due, then saves the limits in a PolishGuard, announces
 * the start, overrides parameters, copies them into the solve record and calls the driver's hooks
 * to install a root and search again. The overrides have to be in place before the settings are
 * read. Every return after the guard exists passes through its destructor, which restores the
 * outer values.
 */
#include "mip/search/polishing_start.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/search/mip_driver.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {

constexpr int64_t kNoLimit = INT64_C(9223372036800000000);

// The status text with its first letter in upper case.
void capitalised_status(Environment *env, int status, char *buf) {
  query_get_statstring(env, status, buf);
  buf[0] = char(std::toupper(static_cast<unsigned char>(buf[0])));
}

// Expects a status that went through mip_reported_status with an incumbent, so the no-solution
// forms are not listed. Null, for example for ZRV_MIP_OPTIMAL, makes the message show the status
// text in the parentheses instead.
const char *condition_name(int reported) {
  switch (reported) {
    case ZRV_MIP_OPTIMAL_TOLERANCE: return "PolishAfterEpGap, PolishAfterEpAGap";
    case ZRV_MIP_SOLUTION_LIMIT: return "PolishAfterIntSol";
    case ZRV_MIP_NODE_LIMIT: return "PolishAfterNode";
    case ZRV_MIP_TIME_LIMIT: return "PolishAfterTime";
    case ZRV_MIP_DETTIME_LIMIT: return "PolishAfterDetTime";
    case ZRV_MIP_ITERATION_LIMIT: return "PolishAfterIteration";
    default: return nullptr;
  }
}

// Everything polishing changes, put back by the destructor on every path:
// the parameter values it runs with live in its run scope.
struct PolishGuard {
  Environment *env;
  MipSolveRecord *rec;
  Problem *lp;  // its control record is read again at the end: a parallel
                // search hands the MIP data the control record of the worker
                // that finished last and frees the one it had
  ParamRunScope params;
  int64_t rec_checkpoint, node_limit, sol_limit;
  int64_t display_interval, rins, polish_freq;
  double effort;  // the control record's copy of the heuristics' effort multiplier
  // Set once the time limit was replaced, so that the destructor recomputes the limits only in
  // that case.
  bool deadlines_moved = false;

  // Has to be built before the first override: the control record keeps its own copies of these
  // limits, which ending the parameter scope would not restore.
  PolishGuard(Environment *e, MipSolveRecord *r, Problem *p) : env(e), rec(r), lp(p), params(e) {
    const MipControl *ctl = control();
    rec_checkpoint = rec ? rec->checkpoint_interval : -1;
    node_limit = ctl ? ctl->node_limit : 0;
    sol_limit = ctl ? ctl->sol_limit : 0;
    display_interval = ctl ? ctl->display_interval : 0;
    rins = ctl ? ctl->rins_freq : 0;
    polish_freq = ctl ? ctl->polish_heuristic_freq : 0;
    effort = ctl ? ctl->heur.effort : 1.0;
  }
  ~PolishGuard() {
    // Ends the scope by hand because the member's own destructor would run only after this body.
    // The settings and limits read next would otherwise still see the polishing values.
    params.end();
    if (rec) mip_settings_read(env, &rec->settings);
    if (deadlines_moved) mip_limit_reset(env);
    if (rec) rec->checkpoint_interval = rec_checkpoint;
    if (MipControl *ctl = control()) {
      ctl->node_limit = node_limit;
      ctl->sol_limit = sol_limit;
      ctl->display_interval = display_interval;
      ctl->rins_freq = rins;
      ctl->polish_heuristic_freq = polish_freq;
      ctl->heur.effort = effort;
    }
  }
  MipControl *control() const { return lp && lp->mip ? lp->mip->control : nullptr; }
};

}  // namespace

int mip_polish_due(Environment *env, int status) {
  // With a positive polish time the kind of stop decides alone. Iteration limits, aborts and
  // errors can start polishing only here, since the second switch has no case for them.
  if (kParamPolishtime.get(env) > 0) {
    switch (status) {
      case ZRV_MIP_OPTIMAL_TOLERANCE:
      case ZRV_MIP_SOLUTION_LIMIT:
      case ZRV_MIP_NODE_LIMIT:
      case ZRV_MIP_NODE_LIMIT_NO_SOLUTION:
      case ZRV_MIP_TIME_LIMIT:
      case ZRV_MIP_TIME_LIMIT_NO_SOLUTION:
      case ZRV_MIP_ERROR:
      case ZRV_MIP_ERROR_NO_SOLUTION:
      case ZRV_MIP_ABORTED:
      case ZRV_MIP_ABORTED_NO_SOLUTION:
      case ZRV_MIP_DETTIME_LIMIT:
      case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION:
      case ZRV_MIP_ITERATION_LIMIT:
      case ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION: return 1;
      default: break;
    }
  }
  switch (status) {
    case ZRV_MIP_OPTIMAL_TOLERANCE:
      // A polish-after gap looser than the final one explains the stop: 0.05 against 0.0001 is
      // due. When the values are equal the search met its real goal, so nothing is started.
      return kParamPolishafterepgap.get(env) > kParamEpgap.get(env) ||
             kParamPolishafterepagap.get(env) > kParamEpagap.get(env);
    case ZRV_MIP_SOLUTION_LIMIT: return kParamPolishafterintsol.get(env) < kParamIntsollim.get(env);
    case ZRV_MIP_NODE_LIMIT:
    case ZRV_MIP_NODE_LIMIT_NO_SOLUTION: return kParamPolishafternode.get(env) < kParamNodelim.get(env);
    case ZRV_MIP_TIME_LIMIT:
    case ZRV_MIP_TIME_LIMIT_NO_SOLUTION: return kParamTilim.get(env) > kParamPolishaftertime.get(env);
    case ZRV_MIP_DETTIME_LIMIT:
    case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION: return kParamDettilim.get(env) > kParamPolishafterdettime.get(env);
    default: return 0;
  }
}

int mip_reported_status(int status, int has_incumbent, int64_t open_nodes, int fresh_root) {
  if (!has_incumbent) return status;
  switch (status) {
    case ZRV_MIP_OPTIMAL_TOLERANCE:
      return open_nodes == 0 && fresh_root == 0 ? ZRV_MIP_OPTIMAL : ZRV_MIP_OPTIMAL_TOLERANCE;
    case ZRV_MIP_NODE_LIMIT_NO_SOLUTION: return ZRV_MIP_NODE_LIMIT;
    case ZRV_MIP_TIME_LIMIT_NO_SOLUTION: return ZRV_MIP_TIME_LIMIT;
    case ZRV_MIP_ABORTED_NO_SOLUTION: return ZRV_MIP_ABORTED;
    case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION: return ZRV_MIP_DETTIME_LIMIT;
    case ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION: return ZRV_MIP_ITERATION_LIMIT;
    default: return status;
  }
}

void mip_polish_message(Environment *env, int reported, int by_condition, double polish_time, char *buf,
                        size_t size) {
  char text[512];
  capitalised_status(env, reported, text);
  if (by_condition) {
    const char *name = condition_name(reported);
    std::snprintf(buf, size, "\nStarting condition for polishing reached (%s).\nStarting solution polishing.\n\n",
                  name ? name : text);
  } else if (polish_time >= 1000000) {
    // From a million on, fixed notation could grow very long, 1e75 to 76 digits, so 2500000 is
    // printed as 2.5000e+06.
    std::snprintf(buf, size, "\n%s.\nSpending an additional %.4e seconds polishing solution.\n\n", text,
                  polish_time);
  } else {
    std::snprintf(buf, size, "\n%s.\nSpending an additional %.0f seconds polishing solution.\n\n", text,
                  polish_time);
  }
}

int mip_polish_start(Environment *env, Problem *orig, Problem *lp, MipSolveRecord *rec, int status) {
  if (!env || !lp || !rec || !mip_polish_due(env, status)) return status;
  MipControl *ctl = lp->mip ? lp->mip->control : nullptr;
  PolishGuard guard(env, rec, lp);
  const double polish_time = kParamPolishtime.get(env);
  const int display = kParamMipdisplay.get(env);

  if (!incumbent_exists(rec->incumbent)) {
    // A polish-after condition without a solution leaves the search's status alone; an explicit
    // polish time turns it into an error.
    if (polish_time <= 0) return status;
    const MipSolveRecord *orec = orig && orig->mip ? orig->mip->solve : nullptr;
    const bool start_values = orec && orec->incumbent && incumbent_has_x(orec->incumbent);
    if (display != 0)
      msg_printf(env->chan_results, "%s",
                 start_values ? "\nTrouble polishing MIP start.\n\n"
                              : "\nPolishing requested, but no solution to polish.\n\n");
    return start_values ? ZRV_MIP_ERROR : ZRV_MIP_ERROR_NO_SOLUTION;
  }

  const int by_condition = mipdata_polish_requested(env);
  if (display != 0) {
    const int reported = mip_reported_status(status, 1, tree_open_node_count(rec->tree), rec->fresh_root);
    char text[1024];
    mip_polish_message(env, reported, by_condition, polish_time, text, sizeof text);
    msg_printf(env->chan_results, "%s", text);
  }

  // Polishing mode: a log line per node interval of 1, the polishing
  // heuristics every node, no restarts.
  if (ctl) {
    if (ctl->display_interval > 0) ctl->display_interval = 1;
    ctl->rins_freq = 1;
    ctl->polish_heuristic_freq = 1;
  }
  ParamRunScope *params = &guard.params;
  params->set_long(kParamRestartCheckpoint.number, -1);
  rec->checkpoint_interval = -1;
  params->set_dbl(kParamPolishCutoff.number, 1e75);
  // The heuristics size their budgets by the control record's copy: while
  // polishing they run without one.
  if (ctl) ctl->heur.effort = kParamPolishCutoff.get(env);
  // Started by a condition, polishing goes on under the user's own gap, node and time limits and
  // only the conditions are disarmed. Started by a polish time, those limits are lifted and the
  // time becomes the budget.
  if (by_condition) {
    // A zero gap cannot exceed the final gap, and the huge counts and times are not below a real
    // limit, so mip_polish_due would not fire on these conditions again.
    params->set(kParamPolishafterepgap, 0.0);
    params->set(kParamPolishafterepagap, 0.0);
    params->set(kParamPolishafternode, kNoLimit);
    params->set(kParamPolishafterintsol, kNoLimit);
    params->set(kParamPolishaftertime, 1e75);
    params->set(kParamPolishafterdettime, 1e75);
  } else {
    if (ctl) {
      ctl->node_limit = kNoLimit;
      ctl->sol_limit = kNoLimit;
    }
    params->set_long(kParamMipIterationLimit.number, kNoLimit);
    params->set(kParamEpgap, 0.0);
    params->set(kParamEpagap, 0.0);
    double elapsed = ctl ? timer_elapsed_seconds(env, &ctl->timer) : 0.0;
    // The control timer still includes the first search, so its time is added: 100 seconds used
    // and 60 for polishing give a limit of 160.
    params->set(kParamTilim, polish_time + elapsed);
    guard.deadlines_moved = true;
    mip_limit_reset(env);
  }

  // Copies the overridden parameters into the record; placed earlier, the search would run with
  // the old gaps and limits.
  mip_settings_read(env, &rec->settings);

  MipDriverHooks *hooks = mip_driver_hooks();
  if (!hooks->install_root_node || !hooks->tree_search) return 1811;
  int st = hooks->install_root_node(env, lp);
  if (st) return st;
  int result = hooks->tree_search(env, orig, lp);
  // Using up the polish time is the expected end, so the first search's status is returned: a node
  // limit stays a node limit. By condition, the time limit is the user's own and is reported.
  if (!by_condition && (result == ZRV_MIP_TIME_LIMIT || result == ZRV_MIP_TIME_LIMIT_NO_SOLUTION ||
                        result == ZRV_MIP_DETTIME_LIMIT || result == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION))
    result = status;
  return result;
}

void mip_time_report_print(Environment *env, const MipTimeFigures *f, int ramp_up) {
  Channel *ch = env->chan_results;
  msg_printf(ch, "%s", ramp_up ? "\nRamp-up (before distributed parallel b&c):\n" : "\nRoot node processing (before b&c):\n");
  msg_printf(ch, "  Real time             = %7.2f sec. (%.2f ticks)\n", f->root_seconds, f->root_ticks);
  if (ramp_up) msg_printf(ch, "Distributed parallel b&c, %d workers:\n", f->threads);
  else if (f->threads < 2) msg_printf(ch, "Sequential b&c:\n");
  else msg_printf(ch, "Parallel b&c, %d threads:\n", f->threads);
  msg_printf(ch, "  Real time             = %7.2f sec. (%.2f ticks)\n", f->bc_seconds, f->bc_ticks);
  if (f->threads > 1) {
    msg_printf(ch, "  Sync time (average)   = %7.2f sec.\n", f->sync_avg);
    msg_printf(ch, "  Wait time (average)   = %7.2f sec.\n", f->wait_avg);
  }
  msg_printf(ch, "                          ------------\n");
  msg_printf(ch, "%s = %7.2f sec. (%.2f ticks)\n", ramp_up ? "Total (ramp-up+b&c)    " : "Total (root+branch&cut)",
             f->root_seconds + f->bc_seconds, f->root_ticks + f->bc_ticks);
}

void mip_time_report(Environment *env, Problem *lp, Stopwatch *report_timer, Stopwatch *bc_timer, int ramp_up) {
  if (!env) return;
  MipTimeFigures f{};
  const MipSolveRecord *rec = lp && lp->mip ? lp->mip->solve : nullptr;
  const double total_s = report_timer ? timer_elapsed_seconds(env, report_timer) : 0.0;
  const double total_t = report_timer ? timer_elapsed_ticks(env, report_timer) : 0.0;
  // Without both a solve record and a branching timer the bc figures stay zero and the whole time
  // is booked as root time.
  if (rec && bc_timer) {
    f.bc_seconds = timer_elapsed_seconds(env, bc_timer);
    f.bc_ticks = timer_elapsed_ticks(env, bc_timer);
    f.threads = rec->thread_count;
    f.sync_avg = rec->sync_avg;
    f.wait_avg = rec->wait_avg;
  }
  if (f.threads == 0) f.threads = rec ? rec->settings.threads : team_thread_count(env, TEAM_KIND_MIP, nullptr);
  // Root time is what remains, 12.5 total less 10 branching gives 2.5, so the report timer has to
  // cover the whole span of the branching timer.
  f.root_seconds = total_s - f.bc_seconds;
  f.root_ticks = total_t - f.bc_ticks;
  mip_time_report_print(env, &f, ramp_up);
}

int mip_root_fixing_test(const double *lb, const double *ub, int32_t ncols, int64_t aggregations,
                         TickCounter *ticks, int64_t *count) {
  int64_t fixed = 0;
  for (int32_t j = 0; lb && ub && j < ncols; ++j)
    if (ub[j] - lb[j] < 1e-10) ++fixed;
  // A negative ncols is taken as 0, since converting it to unsigned would charge an enormous
  // amount of work.
  tick_add(ticks ? ticks : tick_default_counter(), 2 * uint64_t(ncols > 0 ? ncols : 0) + 1);
  const int64_t n = fixed + aggregations;
  if (count) *count = n;
  // The comparison is strict: of 100 columns, 25 give 0 and 26 give 1. With no columns a single
  // aggregation is enough.
  return double(n) > 0.25 * double(ncols);
}
