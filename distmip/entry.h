// The distributed solve behind the exported distmipopt functions: loads the
// transport library, opens one remote solver per machine of the
// environment's configuration, runs the set-up on a run record, stores the
// run's statistics on the problem and releases everything again.
#pragma once

#include "runtime/core.h"

int distmip_optimize(Environment *env, Problem *lp);

// The recorded final status of an earlier distributed run on the problem
// (0 when none); a repeated call with one skips the run.
int distmip_recorded_status(const Problem *lp);
