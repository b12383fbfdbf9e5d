// Polling the remote slices of one cycle of the distributed tree search. A
// slice either ends (its solve finished or stopped at a limit) or pauses at
// its work horizon and reports its progress. Ended slices are collected and
// their solver given its next node at once; paused ones are continued with a
// larger horizon or ended so that the cycle can close. The master decides
// only once every slice has paused or ended, and sleeps between passes that
// find nothing new.
//
// In the deterministic mode the horizons are ticks, so where a slice pauses
// and what it reports depend only on the work done: the decisions read the
// reports and the solvers' indices, never the pass in which a reply arrived.
#pragma once
#include <cstdint>

#include "distmip/nodes.h"
#include "runtime/core.h"

// Microseconds the master sleeps between two passes over running slices:
// none after a pass in which a slice paused or ended, then a first short
// sleep that doubles with every pass finding nothing, up to the longest.
// A slice that ends is thus seen within about the time it has already run
// past the previous pass, so a short slice loses no fixed tenth of a second
// per cycle, while a long one costs few tests of its call.
constexpr int64_t kPollFirstSleepMicroseconds = 1000;
constexpr int64_t kPollSleepMicroseconds = 100000;
// Improvement of a paused solver's incumbent that counts.
constexpr double kPollImprovement = 1e-10;
// Caps on a horizon step beyond which paused slices are ended.
constexpr double kPollTimeStepCap = 30.0;
constexpr int64_t kPollTickStepCap = 30000000000LL;

// The poll's part of a solver record (kept in the tree search's solver
// record; the actions see and change the same fields).
struct PollSlice {
  Environment *env;      // the solver's remote environment
  void *call;            // the slice's asynchronous call, null when none
  DistNode *node;        // the current node, null when none
  int64_t tick_budget;   // raw ticks of the slice's horizon
  int64_t tick_step;
  double time_budget;    // seconds of the horizon (wall-clock mode)
  double time_step;
  int64_t progress_nodes;   // nodes the current solve has done
  int64_t open_left;        // its open nodes
  double baseline;          // incumbent of the slice, in the problem's own sense
  int32_t improvements;     // incumbents this cycle
  int32_t finished_solves;  // slices ended with their subtree done this cycle
  int32_t error_status;
  int64_t recorded_progress;  // progress_nodes at the end of the last poll
  int32_t index;
  // The solve paused inside its root processing (no node done, none open):
  // ending it there would make its next call do that root work again.
  int32_t in_root;
};

// What the tree search does for the poll on solver i: collect an ended call
// (the handle freed and call cleared, the node released when its subtree is
// done; *status the solve's status), harvest its incumbent (improvements
// raised when one was stored), dispatch its next node with its own limits
// (*started 1 when a slice began), the run's stopwatch seconds, and the
// sleep between passes (null: the process sleeps).
struct PollActions {
  void *context;
  int (*collect)(void *context, int32_t solver, int *status);
  int (*harvest)(void *context, int32_t solver);
  int (*dispatch)(void *context, int32_t solver, int *started);
  double (*seconds)(void *context);
  void (*sleep)(void *context, int64_t microseconds);
};

struct PollRun {
  int32_t nsolvers;
  PollSlice *const *slices;     // by index
  int32_t objsen;               // 1 minimise, -1 maximise
  int32_t wallclock;            // 1: horizons in seconds, 0: in ticks
  const volatile int *terminate;  // the user's flag, may be null
  int32_t solver_failed;        // set when a slice ended with an error status
  int32_t status;               // 114 after a terminate request
  double idle_no_work;          // seconds solvers sat without a node
  double idle_after_interrupt;  // seconds after a slice stopped at a limit
  PollActions actions;
  // The run's time limit on the clock of actions.seconds (0 or less: none).
  // Every slice is given the time the run has left and stops there itself;
  // one still running kPollLimitGraceSeconds past the limit is interrupted,
  // and one still running kPollStopWaitSeconds after that is collected at
  // once, so that the wait for it ends within the transport's timeout (with
  // the transport's error status when the solver does not answer).
  double time_limit;
};
constexpr double kPollLimitGraceSeconds = 1.0;
constexpr double kPollStopWaitSeconds = 10.0;

// The slices started this cycle are those with a call; the poll waits for
// them all. 0, 1001, or the first failing call's status: a failing test of
// a call gives the transport's error status, or 1813 when it answered with
// anything else. On return no slice is paused (a paused one has been ended;
// the calls ended that way are collected by the cycle).
int distmip_poll(PollRun *run);

// The horizon of a cycle's slices, computed once and kept for later cycles.
// Ticks (raw units, 2^20 to a tick): a slice of 0 becomes
// ceil(2^20 * largest root ticks * k), or ceil(k * 1e10) when that is 0.
// Seconds: a slice below 0.5 becomes max(0.5, largest root seconds * k).
// Any other slice is kept.
int64_t poll_tick_slice(int64_t slice, double root_ticks, double k);
double poll_time_slice(double slice, double root_seconds, double k);
// A slice's budget and its step both start at the cycle's slice.
void poll_start_horizon(PollSlice *s, int64_t ticks, double seconds);

// A paused slice's incumbent v (problem's own sense) improves on its
// baseline by more than 1e-10 in the direction of the objective.
int poll_improves(int32_t objsen, double baseline, double v);
// Grows a paused slice's horizon: ticks, while the step is below 2^50, by
// the step, which then doubles (by 2^50 from there); seconds likewise below
// 100 seconds.
void poll_grow_horizon(PollSlice *s, int32_t wallclock);
