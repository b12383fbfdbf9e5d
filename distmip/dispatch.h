// One remote solver's solve: loading a node into its remote problem and
// starting an asynchronous solve bounded by the solver's slice budgets,
// reading the solve's statistics once its call has ended, and taking its
// integer solution into the run's incumbent heap.
#pragma once
#include <cstdint>

#include "distmip/run.h"

// Status classes of a remote solve's MIP status.
int distmip_status_finished(int status);     // the node's subtree is done
int distmip_status_interrupted(int status);  // stopped with work left

// Skip flags of solver_dispatch: the limits the group already holds.
enum : int {
  DIST_SKIP_TIME = 1, DIST_SKIP_DETTIME = 2, DIST_SKIP_NODES = 4, DIST_SKIP_SOLUTIONS = 8, DIST_SKIP_ITERATIONS = 16,
  DIST_SKIP_ALL = 31,
};

// Loads the next node when the solver has none to resume, sets the horizon
// and the limits not skipped, and starts the solve. A solve resumed on its
// node always gets its own node and iteration limits (the group's do not
// count what it has done). *started is 1 only when a call was started; 0
// with nothing started when no node is left.
int solver_dispatch(DistMipSolver *s, int *started, int skip_flags);
// Reads the ended solve (frees its call): status, counts, subtree bound and
// the work spent. A finished solve releases the node and adds its
// iterations to *iteration_total when given. Nothing without a call.
int solver_collect_solve(DistMipSolver *s, int *status_out, int64_t *iteration_total);
// Offers the solve's integer solution to the run's incumbent heap: its
// value (minimisation form, 1e75 when none) in *value_out, *stored_out 1
// when a candidate was stored. A vector is taken only when the solver
// delivers it whole.
int solver_harvest_incumbent(DistMipRun *run, int32_t index, double *value_out, int *stored_out);

// The run's remaining limits on the solver's own environment, those not
// skipped; each remainder is never below 0. The node and iteration
// remainders of a solver holding a node add the progress of its solve,
// which the remote solve counts against its limits again.
int solver_push_limits(DistMipSolver *s, int skip_flags);
