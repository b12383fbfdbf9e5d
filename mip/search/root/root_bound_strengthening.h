// Root bound strengthening: the run's global bounds propagated through all
// rows, special ordered sets and the objective cutoff, written back into the
// solve record and the root LP. ZRV_PARAM_BNDSTRENIND 0 switches it off.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;
struct MipLpContext;

// Folds the control record's bound-change list into the global bounds
// (emptying it) and propagates them (all rows, work-limited). Tightened
// bounds are written back under the record's lock; an empty box is left
// alone (the LP proves it). *changed 1 when a bound moved. 0 or 1001.
int mip_root_bound_propagate(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                             int32_t *changed);

// The pass of root processing: the propagation above, then the root LP gets
// the global bounds and is solved again when something changed. 0 or the
// status of the bound or LP change.
int mip_root_bound_strengthen(Environment *env, Problem *lp, MipSolveRecord *solve, MipLpContext *ctx);
