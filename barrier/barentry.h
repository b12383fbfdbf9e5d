// The barrier optimizer as the LP drivers see it.
//
// hybrid_barrier_crossover (declared with the other optimizer cores in
// simplex/common/pending.h, defined in barrier/barcross.cpp) is what the LP method
// switch, the QP dispatcher, ZRVbaropt and ZRVhybbaropt run: it presolves,
// runs the barrier on the presolved problem, crosses over to a basis in the
// simplex main loops and maps the result back, restoring every parameter it
// changed. barrier_on_problem is the barrier run on one problem with its own
// presolve decisions; it stores the barrier solution record and ends in
// barrier_entry, which solves the shapes without rows or without columns in
// closed form, otherwise chooses the engine (normal equations, or the
// augmented system) and turns the engine's outcome into a solution status
// with its messages.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Environment;
struct Problem;
struct Stopwatch;
struct TickCounter;
struct QpData;

// Barrier on a problem already in barrier form (unscaled, pending changes
// applied). x and dj: one per column (range columns included); slack and pi:
// one per row. iterations and near_feasible are left alone by the closed
// forms; the indicator flag and the three indicator arrays (may be null) are
// written by the normal-equations engine only. Returns a solution status
// (positive), 0, or a negated error status that has been reported already.
int barrier_entry(Environment *env, Problem *lp, double *x, double *slack, double *dj, double *pi,
                  double *objective, int32_t *primal_feasible, int32_t *dual_feasible, int64_t *iterations,
                  int32_t *near_feasible, int32_t *indicator_flag, double *col_ind, double *upper_ind,
                  double *row_ind);

// The barrier on one problem with its presolve decisions. reuse 0 lets it
// presolve the problem itself. *near_feasible receives whether the run
// reached a nearly feasible point; total is the caller's total stopwatch
// (may be null). 0 or an error status.
int barrier_on_problem(Environment *env, Problem *lp, int reuse, int32_t *near_feasible, Stopwatch *total);

// 1 when a barrier result can be crossed over: status 1, 5, 6 or 20, or,
// with the near-feasible flag set, any status but 13, 10, 11 and 25.
int bar_result_crossable(const Problem *lp, int32_t near_feasible);

// Maps an engine outcome to what barrier_entry returns, printing the
// outcome's remarks and the engine errors once.
int bar_entry_status(Environment *env, int outcome);

// The augmented-system engine (a later subsystem; answers 1811 until built).
int augsys_barrier_loop(Environment *env, Problem *lp, double *x, double *slack, double *dj, double *pi,
                        double *objective, int32_t *primal_feasible, int32_t *dual_feasible, int64_t *iterations,
                        int32_t *near_feasible);

// Services of the quadratic and conic optimizers the barrier frame calls
// (later subsystems; weak stand-ins answer 1811, or 1 for the convexity test
// of a problem without Q, until their owners land).
int qp_convexity_test(Problem *lp, int strict, TickCounter *ticks);
int qp_factor_q(Environment *env, QpData *qp, int32_t objsen);
int qp_kkt_problem(Environment *env, Problem *lp, int flag);
void qp_kkt_sync_bounds(Environment *env, Problem *lp);
int qp_simplex_loop(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
                    Stopwatch *sw, double *markowitz, int aborted, int method, int flag1, int flag2);
int qp_presolve(Environment *env, Problem *lp);
int socp_barrier_entry(Environment *env, Problem *lp);
