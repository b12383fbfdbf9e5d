// The preparation of a presolved MIP for its search: presolve the problem
// when it holds no presolve record yet, then (in the passes the preparation
// runs) build and strengthen the reduced problem's MIP data and presolve it
// again with what was learned. Called by the MIP optimize entry before the
// search, with mode 0, ZRV_PARAM_PROBE as probing level and the fractions
// 0.1 and 0.1.
//
// Built so far: the start. The problem is presolved (mode 1, so that the
// reduced problem is kept even when nothing was reduced); a problem whose
// presolve left no reduced problem, or whose reduced problem carries
// quadratic MIP data, needs nothing more. The passes are not part of this
// build: the reduced problem goes to the search as presolve left it.
#pragma once
#include <cstdint>

#include "runtime/ticks.h"

struct Environment;
struct Problem;

// 0 (also when there is nothing to prepare), or the failing status of the
// presolve. repeat_mode, probing, the two timers and the fractions are the
// passes' settings.
int presolve_mip_prepare(Environment *env, Problem *lp, int32_t repeat_mode, int32_t probing,
                         Stopwatch *probe_timer, Stopwatch *control_timer, double fraction, double fraction_step);
