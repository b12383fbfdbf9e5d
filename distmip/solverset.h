// What the master decides over its whole solver set: which changed
// parameters it copies to the remote solvers, and whether the run is over.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// 1 for the parameters a run manages itself and never copies to its
// remote solvers (limits, cutoffs, screen output, encoding, file prefix).
int distmip_param_is_run_managed(int number);
// 1 for the remote solve statuses that report an error: 109, 110, 116, 117.
int distmip_is_error_status(int status);

// The limits of the termination test, read once per run.
struct DistLimits {
  double time_limit;      // ZRV_PARAM_TILIM, seconds
  double dettime_limit;   // ZRV_PARAM_DETTILIM, ticks
  int64_t node_limit;     // ZRV_PARAM_NODELIM
  int64_t solution_limit; // ZRV_PARAM_INTSOLLIM
  int64_t iteration_limit;
  double rel_gap;         // ZRV_PARAM_EPGAP
  double abs_gap;         // ZRV_PARAM_EPAGAP
};
int distmip_read_limits(Environment *env, DistLimits *limits);

// The run's state the test reads. Objective values in minimisation form,
// 1e75 for none; elapsed time counted from the run's start.
struct DistTermination {
  int status;               // nonzero once decided; the test stores its answer here
  int solver_failed;
  int32_t nsolvers;
  const int *error_status;  // per solver, by index
  double incumbent;
  double best_bound;
  double seconds;
  double ticks;
  int64_t nodes;
  int64_t solutions;
  int64_t iterations;
  const volatile int *terminate;  // may be null
};

// The run's status after the test (0: go on), also stored in state->status.
int distmip_check_termination(DistTermination *state, const DistLimits *limits);
