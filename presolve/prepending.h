// Postsolve records, the reduced-problem build and the release of the
// presolve record: built in presolve/prerec.* and presolve/prefinish.cpp.
// Declared here under their own names for the frame's reductions and driver;
// presolve/prestandins.cpp gives weak stand-ins (no records, no reduced
// problem) until the owners replace them at link time.
#pragma once
#include <cstdint>

#include "presolve/presolve.h"

// Builds the reduced problem from the working problem (or frees the record
// when nothing was reduced). 0 or an error.
int presolve_finish(Environment *env, Problem *lp, PresolveData *pd);
