// The tasks of one probing run. With one task the walk works on the run's
// work record directly. With T >= 2 tasks each task probes every T-th
// candidate on a private copy of the bounds, activities and senses, and
// collects its cliques, implications and aggregations in private tables;
// the tasks exchange their results in stages, inside the turns of a
// deterministic turn ring taken in task order:
//   a. snapshot the shared totals, pass a turn;
//   b. probe from the task's position until the scaled work limit;
//   c. wait, pass, wait: holding its turn, the task raises the shared bounds
//      to its own (propagating them), makes its equality rows shared and
//      merges its forest, cliques and implications;
//   d. adds its probes and its work (the largest work governs the stop);
//   e. pass, wait, pass; the stop test on the shared totals;
//   f. copies the shared bounds back when another task changed them.
// Every shared total is read at the start of a stage and written only inside
// the task's turn, so equal task counts give equal results for every timing
// of the threads.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "mip/prop/probe_work.h"
#include "runtime/core.h"
#include "runtime/ticks.h"

struct TurnRing;
struct ThreadPool;
struct MipSolveRecord;
struct MipControl;
struct Problem;

// What the tasks of one run share; lives in the driver's frame.
struct ProbeShared {
  TurnRing *turns;  // null in a sequential run
  pthread_mutex_t mutex;  // guards the start latch
  pthread_cond_t cond;
  int32_t latch;  // tasks not yet started
  int32_t abort;  // a task could not start, or failed before the latch
  int64_t probes;
  int64_t fixed;
  int64_t tightened;
  int64_t sense_changes;
  double work_done;  // the largest work a task reported
  int32_t active;    // tasks that still have candidates
};

struct ProbeTask {
  Environment *env;  // the caller's for task 0, a clone for the others
  Problem *problem;
  MipSolveRecord *solve;
  MipControl *control;
  ProbeWork *work;  // the run's work record
  const double *lp_x;
  ProbeShared *shared;
  Stopwatch *caller_watch;
  Stopwatch *probe_watch;
  int32_t level;
  int32_t mode;
  int32_t sense_ok;
  int32_t display;
  int32_t cand_count;
  const int32_t *cand;
  int32_t *marks;  // root-probed marks (mode 1) or null
  double work_limit;
  double time_limit;  // ZRV_PARAM_PROBETIME and ZRV_PARAM_PROBEDETTIME of the run
  double tick_limit;
  int64_t clique_budget;
  ThreadPool *handle;
  int32_t task_count;
  int32_t task_index;
  int32_t counted_down;  // the task has counted the latch down
  int status;
};

// Runs one task; its status goes into task->status (also returned).
int probe_task(Environment *env, void *task);

// Counts the start latch down by count under the shared mutex; wakes the
// waiting tasks when it reaches 0 or less.
void probe_latch_count_down(ProbeShared *shared, int32_t count);
