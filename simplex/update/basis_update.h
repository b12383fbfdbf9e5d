// Basis and solution update: carries out a pivot that a ratio test has
// decided. It changes the basis header and the statuses, updates (or lets
// the factorization rebuild) the LU factors, updates basic values, duals and
// reduced costs, informs the pricing objects, keeps the superbasic lists,
// the iteration and degenerate-pivot counters and the running objective.
// The same operation serves the primal (method 1) and the dual simplex
// (method 2) in both phases. Called by the pivot loops, the superbasic
// clean-up and the explicit pivoting interface.
#pragma once
#include "simplex/common/records.h"

// r: leaving basis position (negative: a bound flip of the entering
// variable); sigma: new status of the leaving variable (0 lower, 2 upper);
// q: entering variable (negative with a position: only the basic cost at r
// is refreshed); flips: the columns the ratio test flips (may be null);
// change: the ratio test's objective change (null: recompute the
// objective). Vectors that are null or empty are computed here. Returns 0 or
// the status of the factor update.
int splx_basis_update(Environment *env, Problem *lp, int32_t r, int32_t sigma, int32_t q, PackedSparseVector *flips,
                      const double *change, DenseWorkVector *alpha_q, PackedSparseVector *rho,
                      DenseWorkVector *alpha_r);

// Basic values += theta_p x alpha_q, the entering's new value at r, and the
// effect of the flipped columns' deltas (flips->values) by one forward solve.
void splx_update_basic_values(Problem *lp, const DenseWorkVector *alpha_q, int32_t r, const PackedSparseVector *flips,
                              TickCounter *ticks, double theta_p, double new_value);
// Sorts the flip list and sets each delta: upper - lower for a column now
// off its lower bound, lower - upper otherwise.
void dual_flip_deltas(PackedSparseVector *flips, const Problem *lp, TickCounter *ticks);
// Box-value changes of a dual phase-1 pivot, appended to list (room for every
// column): the entering column q alone when there is no leaving position r;
// every column of the dual work's pivot row when the ratio test's step was
// below -10 x tol; else the columns the phase-1 ratio test passed, ascending.
// Each is re-marked with tol (dual_mark_column_infeasibility) and pushed with
// the change of its box value when that changed.
void dual_phase1_box_changes(PackedSparseVector *list, Problem *lp, int32_t r, int32_t q, TickCounter *ticks,
                             double step, double tol);
