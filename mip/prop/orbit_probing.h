// Orbit probing on symmetric structures, at the root. For an integer column
// j of a problem with symmetric patterns, the columns that are symmetric
// images of j (its orbit, in blocks that agree on the global lower bounds)
// are all put at j's lower bound at once. When that trial is infeasible, at
// least one member must lie above the bound, and by symmetry j may be taken
// to be that member: j's lower bound rises by one. When it is feasible, the
// members are marked in the control record and not tried again (the marks
// last across calls; mode 0 clears them first). A member stands in for j
// only when its block and j's agree on both bounds at every position: the
// global bounds (fixings at the root) may break a symmetry of the model, and
// an orbit over the lower bounds alone could then raise j where only the
// member may rise. The trials run on probing's
// work record over the solve record's global bounds; the problem's pattern
// set is only read.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;
struct MipControl;
struct Problem;
struct Stopwatch;

// mode 0 probes every integer column, mode 1 only those whose value in lp_x
// is fractional (none without lp_x); watch is the caller's probing
// stopwatch, resumed while the call runs: nothing is probed once it has
// reached ZRV_PARAM_PROBETIME seconds or ZRV_PARAM_PROBEDETTIME ticks. The
// column loop stops after 0.1 times the run's work plus 1e8 tick units.
// Changed bounds are copied into the problem's node problem. *count
// receives the number of bound changes made. 0; ZRV_MIP_OPTIMAL /
// ZRV_MIP_INFEASIBLE (with / without an incumbent) when a raised bound
// leaves no point (the bounds are then as before that change); a
// termination request's status mapped for a MIP without a solution; ZRVERR_NO_MEMORY;
// the status of the orbit collection; ZRVERR_NULL_POINTER without a count
// or problem, ZRVERR_BAD_ARGUMENT for another mode.
int probe_orbits(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, const double *lp_x,
                 int32_t mode, Stopwatch *watch, int64_t *count);
