// The iteration log of the quadratic simplex on the results channel: at
// simplex display 1 a short line now and then, at 2 one line per iteration
// naming the columns that entered and left the basis. Writing the log is not
// charged to the deterministic clock.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// One completed iteration, as the loop hands it to the log.
struct QpLogIteration {
  int64_t iteration;       // count after the iteration
  double objective;        // objective value after it
  int32_t phase;           // 1 or 2
  int32_t entering;        // KKT column that entered, or moved between its bounds
  int32_t leaving;         // KKT column that left; -1 for a move between bounds
  int32_t entering_status; // status of the entering column now (2: at its upper bound)
  int64_t refactor_count;  // recomputations of the basis factor so far
};

// What the level-1 log remembers between iterations.
struct QpLogState {
  int64_t refactor_count;  // at the last line
  int32_t phase;           // of the previous iteration, 0 before the first
};

// The level-1 line: "Iteration: ..." with the objective or the phase-1
// objective; the header before the first iteration. The channel is flushed.
void qp_log_line(Environment *env, int64_t iteration, int32_t phase, double objective);
// The level-2 line of one iteration, with the header before the first.
void qp_display_line(Environment *env, const Problem *kkt, const QpLogIteration *it);
// Whether the iteration with this count, phase and refactorization count
// gets a line (the loop computes the objective only then).
bool qp_log_wants_line(Environment *env, const QpLogState *state, int64_t iteration, int32_t phase,
                       int64_t refactor_count);
// Called by the loop after every completed iteration: the line the display
// level asks for, if any.
void qp_log_iteration(Environment *env, const Problem *kkt, QpLogState *state, const QpLogIteration *it);
