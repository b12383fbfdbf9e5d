// What the dual simplex keeps and shares besides its iteration step: the
// work record (creation or reset for a run, release, stale costs, the
// phase-1 marks of a column), the run settings and the retry with the user's
// tolerances, the quantities kept consistent with the basis (basic costs and
// bounds, duals, reduced costs, the phase and its right-hand side, the
// objective figures) and the iteration log; the iteration loop is in
// simplex/dual/dual_iteration_loop.h. Called by the dual
// driver, the dual iteration and pricing, the primal simplex (its dual start
// and clean-up), the crossover, the pivot interfaces, the dual superbasic
// clean-up and the crushing of a start; the problem's destructor and the
// freezer release the record.
#pragma once

#include "runtime/ticks.h"
#include "simplex/common/records.h"

// Creates the problem's DualSimplexWork, or makes an existing one ready for a
// new run (arrays kept, reallocated when the model has grown). 0 or 1001 (no
// record is left then).
int dual_init_work(Environment *env, Problem *lp);
// Frees the record of a valid problem; nothing without one.
void dual_free_work(Problem *lp);
// Clears the costs-valid flag of an existing record.
void dual_mark_values_stale(Problem *lp);

// Phase-1 marks and box value of column j (< N) from its status and signed
// reduced cost d, with tolerance t: basic and fixed columns get none; a free
// column is infeasible with value +1 when d < -t, else feasible with value
// -1; any other column is infeasible when d < -t, with value -1 at its upper
// bound and +1 otherwise, else feasible with value 0. Nothing without a dual
// work record. In a run whose work record has boxes_flip set, a boxed column
// at a bound gets none either (see dual_column_flips_in_phase1).
void dual_mark_column_infeasibility(Problem *lp, int32_t j, double tol);
// True for a column the box problem leaves out in a run with boxes_flip set:
// a user or range column, not fixed, at a finite lower or upper bound with the
// other bound finite as well. Its reduced cost is made dual feasible by
// moving it to its other bound (dual_flip_boxed_columns), never by a pivot.
bool dual_column_flips_in_phase1(const Problem *lp, int32_t j);
// Moves every boxed nonbasic column (not fixed, not free) whose reduced cost
// is below -t to its other bound: status, reduced cost, signed cost and
// pricing row copy follow. Returns the number moved. The basic values are
// left to the caller (phase 1 does not read them; a phase-2 decision
// recomputes them).
int32_t dual_flip_boxed_columns(Problem *lp, double t, TickCounter *ticks);
// dual_is_dual_feasible after, in a run with boxes_flip set, every
// wrong-signed boxed column has moved to its other bound: the test of the
// phase decision and of the end of phase 1.
int dual_feasible_after_box_moves(Problem *lp, TickCounter *ticks, double t);

// ---------------------------------------------------------------------------
// Run settings, the retry with the user's tolerances, and the reduced costs
// of the removed fixed columns.

// Copies the limits and tolerances of the parameters into the simplex state
// and the work record, with the pricing kind given.
void dual_set_limits(Environment *env, Problem *lp, int32_t pricing_kind);
// After an end reached with relaxed tolerances, at most once per counter: the
// user's tolerances back, status cleared. 1 when the run must go on.
int dual_retry_unrelaxed(Environment *env, Problem *lp, int32_t *attempts, int result);
// Rows whose dual the singularity repair fixed (row mark 32), at an optimal
// or unbounded end after more singular bases than the fixed-row threshold:
// the marks are cleared; violated rows are freed once (1: the run goes on),
// a later violation ends with status 6.
int dual_free_fixed_rows(Environment *env, Problem *lp, int32_t *attempts);
// Reduced costs after a run: zero for the basic variables; for the fixed
// columns taken out before the run zero (mode 1) or computed from the duals
// with the status that makes them non-negative (mode 0).
void dual_fixed_reduced_costs(Problem *lp, double *dj, int mode, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Quantities kept consistent with the basis, the phase decision and the log.

// Refactorization when due, signed costs, basic costs and bounds, duals and
// reduced costs, moves of boxed columns the start asked for, and the phase.
// 0 or the factorization's error (a repaired singular basis is accepted).
int dual_prepare_iteration(Environment *env, Problem *lp);
// Refactorization of the dual run; the first repaired singular basis moves the
// factor to extended precision. Duals, reduced costs and (after a repair) the
// phase are recomputed. 0 or an error.
int splx_refactor_dual(Environment *env, Problem *lp);
// Cost and bounds of every basis position (lb, ub: bounds of the structural
// columns), less the dual superbasic values.
void splx_compute_duals(Problem *lp, const double *lb, const double *ub, TickCounter *ticks);
// Phase 1 or 2 from the reduced costs with tolerance t, with the right-hand
// side and objective figure of that phase; returns the phase. In a run with
// boxes_flip set the wrong-signed boxed columns move to their other bound
// first.
int32_t dual_set_phase(Problem *lp, int force, TickCounter *ticks, double t);
// The largest dual infeasibility of a nonbasic column (0 when none): the
// reduced costs are dual feasible with tolerance t exactly when it is at
// most t.
double dual_largest_violation(Problem *lp, TickCounter *ticks);
// Phase 2 with its right-hand side b - N x_N.
void dual_start_phase2(Problem *lp, TickCounter *ticks);
// 1 when no nonbasic column has a dual infeasibility beyond t.
int dual_is_dual_feasible(Problem *lp, TickCounter *ticks, double t);
// Row activities of the phase-1 box values: out = -[A | S] v.
void splx_compute_row_activity(Problem *lp, double *out, TickCounter *ticks);
// The simplex state's right-hand side -= a x column j (j < N).
void splx_subtract_column_multiple(Problem *lp, int32_t j, TickCounter *ticks, double a);
// Mode 1: the sum of dual infeasibilities (unscaled unless scaled is set);
// otherwise the dual objective.
double dual_objective_or_infeasibility(Problem *lp, int scaled, int mode, TickCounter *ticks);
// Duals and reduced costs from the basic costs with the dual signed costs.
void splx_refresh_duals(Problem *lp, double *dj, double *pi, TickCounter *ticks);
// The display-1 line (after a refactorization or phase change) and the
// display-2 line (every iteration) on the results channel.
void dual_log_iteration(Environment *env, Problem *lp);
void dual_log_iteration_detail(Environment *env, Problem *lp);
// 1 when the problem's factor holds updates since its last refactorization.
bool dual_factor_has_updates(Problem *lp);
