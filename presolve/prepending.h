// The reduced-problem build, built in presolve/prefinish.cpp, declared here
// under its own name for the driver; the postsolve pushes come from
// presolve/prerec.h. presolve/prestandins.cpp gives weak stand-ins (no
// records, no reduced problem) until the owners replace them at link time.
#pragma once
#include <cstdint>

#include "presolve/prerec.h"
#include "presolve/presolve.h"

// Builds the reduced problem from the working problem (or frees the record
// when nothing was reduced). 0 or an error.
int presolve_finish(Environment *env, Problem *lp, PresolveData *pd);
