// What the barrier and the runs around it ask of the quadratic optimizer:
// the convexity test, the factor of Q, the problem of its optimality
// conditions, its simplex loop and its presolve. The quadratic optimizer
// installs its entries in barrier_qp_hooks when it starts. While an entry is
// unset the call answers 1811 (quadratic optimizer absent), nothing to do
// for the bound update, and the convexity test passes a problem without Q.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct QpData;
struct Stopwatch;

struct BarrierQpHooks {
  // 1 when Q of the problem is convex (strict: tighter tolerances), else 0.
  int (*convexity_test)(Problem *lp, int strict, TickCounter *ticks);
  // Factors Q of a problem that is not separable.
  int (*factor_q)(Environment *env, QpData *qp, int32_t objsen);
  // Builds the problem of the optimality conditions (the KKT problem).
  int (*kkt_problem)(Environment *env, Problem *lp, int flag);
  // Carries the problem's bounds into its KKT problem.
  void (*kkt_sync_bounds)(Environment *env, Problem *lp);
  // The quadratic simplex loop from a given start.
  int (*simplex_loop)(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
                      Stopwatch *sw, double *markowitz, int aborted, int method, int flag1, int flag2);
  // Presolve of a quadratic program.
  int (*presolve)(Environment *env, Problem *lp);
};

// All entries null until the quadratic optimizer installs them.
extern BarrierQpHooks barrier_qp_hooks;

// The calls, each through its entry or with the answer for an absent
// quadratic optimizer.
int qp_hook_convexity_test(Problem *lp, int strict, TickCounter *ticks);
int qp_hook_factor_q(Environment *env, QpData *qp, int32_t objsen);
int qp_hook_kkt_problem(Environment *env, Problem *lp, int flag);
void qp_hook_kkt_sync_bounds(Environment *env, Problem *lp);
int qp_hook_simplex_loop(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
                         Stopwatch *sw, double *markowitz, int aborted, int method, int flag1, int flag2);
int qp_hook_presolve(Environment *env, Problem *lp);
