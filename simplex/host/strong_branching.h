// Strong branching: for each candidate column of an LP that has just been
// solved to optimality, the objective of its down branch (upper bound lowered
// to the floor of its value) and of its up branch (lower bound raised to the
// ceiling), each a short dual simplex run from the optimal basis with an
// iteration limit.
//
// Every trial starts from the saved optimal factor (restored by copy, never
// refactorized), the saved solution record, the saved dual steepest-edge
// weights and signed costs. The problem leaves a call as it came: bounds,
// right-hand sides, objective constant, factor, basis, status and parameters;
// the start record is the base basis again.
//
// The exported strong-branching function reaches strong_branch_run through
// the LP driver (lp/optimizer_entries.h), on a team of threads when the caller is
// not inside one. With idle workers the candidates are split into contiguous
// blocks, one per child environment, each worked on a private copy of the
// problem; the results are joined in thread order.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

struct Stopwatch;

// Value of a branch that is infeasible (times the objective sense), and of a
// candidate that is not basic (times minus the sense).
constexpr double SB_INFEASIBLE_VALUE = 1e75;
constexpr double SB_NOT_BRANCHABLE_VALUE = 1e20;

// The dual simplex entry of the LP driver (entry_dual_simplex) that solves the
// problem before the trials and a thread's copy without a solution; the
// driver passes it in.
using StrongBranchSolve = int (*)(Environment *env, Problem *lp, Stopwatch *sw);

// The core of the exported function: count candidates (column indices), down
// and up objective values out, iteration limit per trial. Optimizes the
// problem with the dual simplex (solve) first. 0 or an error status.
int strong_branch_run(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                      double *up, int64_t iteration_limit, StrongBranchSolve solve);

// The trials on one problem, sequentially, in candidate order, down before
// up. The problem must hold an optimal basis (1252 otherwise). iterations
// (may be null) receives the dual simplex iterations of all runs.
int strong_branch_loop(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                       double *up, int64_t iteration_limit, int64_t *iterations);

// The candidates spread over up to `threads` child environments (created when
// the environment has none), each with its own copy of the problem.
int strong_branch_parallel(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                           double *up, int64_t iteration_limit, int32_t threads, int64_t *iterations,
                           StrongBranchSolve solve);

// Block of thread i of n over c candidates: [*begin, *end).
void strong_branch_block(int32_t c, int32_t n, int32_t i, int32_t *begin, int32_t *end);

// The value a trial with a cut-off writes: with k the smallest power of ten
// (k >= 1) not below |base|, sense x 1e5 x k, lowered to just above the upper
// objective limit (minimization) or raised to just below the lower one
// (maximization) when the limit is tighter.
double strong_branch_cutoff(double base, int32_t sense, double objllim, double objulim);
