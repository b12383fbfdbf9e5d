// A projected subgradient method that maximises a Lagrangian dual function
// known only through an oracle: for given multipliers the oracle returns
// the Lagrangian bound and a subgradient. The method keeps the best
// multipliers, adapts its step factor from the spread of the bounds over
// windows of 20 iterations, deflects a direction that turns back on the
// previous one and takes Polyak steps towards a target value (typically
// the best known objective).
#pragma once
#include <cstdint>

#include "runtime/core.h"

// The oracle of a model: for the m multipliers u (sign codes as below) the
// subgradient g (m doubles) and the bound. A nonzero status stops the
// solver.
typedef int (*SubgradientOracle)(void *model, int32_t m, const double *u, const char *sign, double *g,
                                 double *bound, TickCounter *ticks);

// Sign codes, one byte per multiplier: kept at or above 0, kept at or below
// 0; any other byte leaves the multiplier free.
constexpr char kSubgradNonNegative = 'P';
constexpr char kSubgradNonPositive = 'N';

// Maximises over at most iteration_limit iterations from the multipliers u,
// which return holding the best found. *best_bound receives the best bound
// (at least -1e75, also on failure); *step_factor (may be null: 0.1) is the
// step factor in and the final one out. Tolerance ZRV_PARAM_EPOPT. 0,
// ZRVERR_NO_MEMORY, a termination status as a MIP no-solution status, or
// the oracle's status.
int subgradient_solve(Environment *env, SubgradientOracle oracle, void *model, int32_t m, double *u,
                      const char *sign, double target, double *best_bound, double *step_factor,
                      int64_t iteration_limit);
