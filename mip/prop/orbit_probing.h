// Orbit probing on symmetric structures, at the root. For an integer column
// j of a problem with symmetric patterns, the columns that are symmetric
// images of j (its orbit) are all put at j's lower bound at once. When that
// trial is infeasible, at least one member must lie above the bound, and by
// symmetry j may be taken to be that member: j's lower bound rises by one.
// When it is feasible, the members are marked and not tried again.
//
// It reads the problem's symmetric-pattern set, which this library does not
// build yet: no problem has symmetry to probe, so a call changes nothing
// and reports no change.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;
struct MipControl;
struct Problem;
struct Stopwatch;

// mode 0 probes every integer column, mode 1 only those whose value in lp_x
// is fractional; watch is the caller's probing stopwatch. *count receives the
// number of bound changes made. 0; ZRVERR_NULL_POINTER without a count or
// problem, ZRVERR_BAD_ARGUMENT for another mode.
int probe_orbits(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, const double *lp_x,
                 int32_t mode, Stopwatch *watch, int64_t *count);
