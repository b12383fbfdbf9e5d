// The body of a distributed run once the remote solvers are open and the
// run record exists: local presolve, the decision to solve locally, the
// root bounds and buffers, the shipping of the model, the ramp-up, and the
// completion on the user's problem (status, incumbent, bound, pool).
#pragma once
#include <cstdint>

#include "distmip/run.h"
#include "runtime/ticks.h"

// 0 or an error status; the run's outcome is in run->status and on the
// problem. *duration (optional) receives ZRV_PARAM_RAMPUPDURATION, then the
// effective duration of the ramp-up. run->local_solve is set when the local
// optimizer solved the problem instead (presolve settled it).
int distmip_run_setup(DistMipRun *run, Stopwatch *tree_clock, int32_t *duration);

// The problem's MIP data, solve record and solution pool, made when absent.
int distmip_prepare_solution_pool(Environment *env, Problem *lp);

// Writes the shipped problem as a gzip SAV image in memory, creates the
// problem "DISTMIP" on every solver, loads the image into all of them with
// one group operation and sets the objective constant. Every solver's node
// becomes the root record; with root user cuts the record carries the
// problem's user cuts.
int distmip_ship_model(DistMipRun *run, DistNode *root, double objoffset);
