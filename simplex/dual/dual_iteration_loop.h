// The dual iteration loop that the dual main loop and the primal simplex's
// dual clean-up share: iterations until a status is set or a limit or
// request stops the run, with the batch pivots, the automatic pricing
// update, the objective-limit test, the save file, the log and the LP
// callback between iterations.
#pragma once

#include "runtime/ticks.h"
#include "simplex/common/records.h"

// The work record, settings, pricing row copy, pricing object and ratio-test
// record for dual iterations run by the primal simplex. 0, 1257 for a pricing
// kind above 6, or an error.
int dual_setup_for_primal(Environment *env, Problem *lp, int32_t pricing_kind);
// Dual iterations until a status is set (the primal simplex's final dual
// phase); the status is left in the problem. 0 or an error.
int dual_cleanup_iterations(Environment *env, Problem *lp, int64_t start_iterations, Stopwatch *sw, int *aborted);

struct DualLoopState {
  Stopwatch *stopwatch;
  int64_t start_iterations;  // iteration count when the caller's run began
  int aborted;               // set by the caller: stop before any iteration
  int callback_stop;         // the LP callback asked to stop
  int phase1_stop;           // stop at once in phase 1 when the work record asks
  int widen_limit;           // widen the objective limit while perturbed
  double objective_limit;    // the unwidened limit
  int64_t logged_refactor;   // refactorization count of the last display-1 line
  int32_t logged_phase;      // phase of the last display-1 line
  int64_t priced_refactor;   // refactorization count at the last automatic pricing update
  int32_t priced_phase;
  int64_t batch_refactor;    // refactorization count when the batch pivots were last considered
};
// Fills the state for a loop starting now.
void dual_loop_init(DualLoopState *loop, Problem *lp, Stopwatch *sw, int64_t start_iterations, int aborted);
// Runs dual iterations until a status is set or the loop stops. Returns 0
// when a status was set by an iteration, the stop reason (10, 11, 13, 25) when
// a limit or request stopped it, or an error code.
int dual_iteration_loop(Environment *env, Problem *lp, DualLoopState *loop);
// A stop reason becomes the status: dual feasible unless in phase 1, primal
// infeasible; returns 0 then, else the result unchanged.
int dual_stop_to_status(Problem *lp, int result);
