// Pacing shared by the root's passes over the clique table (growth,
// domination, merging): the clock of the clique phase, the probing time
// limits, the progress callbacks and the progress lines.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/ticks.h"

struct Environment;
struct MipSolveRecord;
struct Problem;

// The caller's stopwatch of the clique phase, resumed for the pass when it
// is not running and stopped again when the pass ends. Without one, the pass
// measures itself, so the time limits still apply.
class CliquePhaseClock {
 public:
  CliquePhaseClock(Environment *env, Stopwatch *clock);
  ~CliquePhaseClock();
  CliquePhaseClock(const CliquePhaseClock &) = delete;
  CliquePhaseClock &operator=(const CliquePhaseClock &) = delete;
  Stopwatch *get() { return clock_; }

 private:
  Environment *env_;
  Stopwatch *clock_;
  Stopwatch own_;
  bool resumed_;
};

// The probing time limits (seconds and ticks) checked against the clique
// phase's stopwatch. The clock is read for the seconds only after every
// 10000000 tick units of the environment's counter; the ticks at every step.
struct CliqueTimeLimits {
  double seconds = 1e75;
  double ticks = 1e75;
  uint64_t last_units = 0;

  explicit CliqueTimeLimits(Environment *env);
  // Under a time limit the work budget gives way to it.
  double budget(double work_budget) const { return seconds < 1e75 || ticks < 1e75 ? 1e75 : work_budget; }
  bool exceeded(Environment *env, Stopwatch *clock);
};

// A progress report of the clique phase (the progress code of cliques and
// probing, the given phase: 0 growth, 2 merging); 0 or a callback's stop
// status.
int clique_report_progress(Environment *env, Problem *lp, MipSolveRecord *rec, int32_t phase, double fraction,
                           bool force, uint64_t *last_mark);
// Whether the passes print: ZRV_PARAM_MIPDISPLAY at least level and the
// record's no-log flag clear.
bool clique_log_enabled(Environment *env, const MipSolveRecord *rec, int64_t level);
// "Elapsed time = ... for N% of clique <what>" on the results channel when
// 10000 ticks passed since the local stopwatch's mark (then marked again);
// true when the line was printed. The caller checks clique_log_enabled.
bool clique_progress_line(Environment *env, Stopwatch *local, const char *what, double fraction);
