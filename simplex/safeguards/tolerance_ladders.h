// Tolerance ladders of the simplex methods: the small functions that raise
// the Markowitz threshold after numerical trouble, tighten a working
// feasibility or optimality tolerance step by step, relax it when a run
// stalls, and raise it to cover the residuals the current factorization
// leaves. Callers (the dual and primal drivers and iterations, the progress
// monitor, the perturbation, the factorization's repair, the QP simplex)
// decide when a rule runs; each function changes only the value passed by
// address (and the first-use flag of a residual rule).
#pragma once
#include "runtime/core.h"

struct Problem;

// Raises a Markowitz threshold: 0.1 from below 0.1, else by 0.1, at most
// 0.99999. Returns the previous value.
double splx_increase_markowitz_tol(double *tol);
// Lowers a tolerance along the fine ladder (rungs 1e-6, 1e-7, 1e-8, 1e-9,
// then a geometric approach); a value equal to a rung's floor is handled by
// the next rung.
void splx_tighten_tolerance_steps(double *tol);
// Lowers a tolerance along the coarse ladder (rungs 1e-7, 1e-9, then a
// geometric approach).
void splx_tighten_tolerance(double *tol);
// Raises a tolerance: doubled up to 1e-4 from below it, else by 10 %.
void splx_relax_tolerance(double *tol);
// Raises a tolerance to twice the largest dual residual c_B - B^T y of the
// basic columns, within a cap (1e-6 from below 9.999999e-7, else 10 times the
// value). In primal phase 1 the first call may lower it. Returns the value.
double splx_dual_residual_tolerance(Problem *lp, double *tol, TickCounter *ticks);
// The same with the primal residual b_B - B x_B; its first-use flag and
// phase are the dual work record's.
double splx_primal_residual_tolerance(Problem *lp, double *tol, TickCounter *ticks);
