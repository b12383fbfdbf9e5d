// The primal simplex work record and the utilities the primal loop, the
// primal iteration, the dual simplex's clean-up, the batch pivots, the pivot
// interfaces and the superbasic clean-up share: the right-hand side of the
// basic values, the phase decision with its costs and bounds, the feasibility
// test, the reduced costs, the objective or infeasibility value and the
// refactorization with recomputed basic values.
#pragma once

#include "simplex/common/records.h"

// Creates the problem's PrimalSimplexWork or resets an existing one (its
// bound copies, row vector and ratio record are kept; all is made anew when
// the model has grown). 0 or 1001 (no record is left then).
int primal_init_work(Environment *env, Problem *lp);
// Frees the record; nothing for an invalid problem or without a record.
void primal_free_work(Problem *lp);
// Tolerances kept by the primal (or else the dual) work record: 1 with the
// pair when a work record exists.
int splx_work_tolerances(const Problem *lp, double *feas, double *opt);
// Copies the run settings into the simplex state and the work record.
void primal_set_limits(Environment *env, Problem *lp, int32_t pricing_kind);
// out (m) := b - N x_N, the right-hand side of the basic values.
void primal_compute_x(Problem *lp, double *out, TickCounter *ticks);
// Decides phase 1 or 2 from the basic values with tolerance t, sets the costs
// and bounds of every basis position, returns the objective or infeasibility.
double primal_set_phase(Problem *lp, int quiet, TickCounter *ticks, double t);
// Phase-2 cost and bounds of every basis position.
void primal_set_phase2_costs(Problem *lp, TickCounter *ticks);
// Phase-1 cost and bounds of one basis position.
void primal_set_phase1_row(Problem *lp, int32_t pos);
// 1 when every basic variable lies within t of its bounds.
int primal_is_feasible(Problem *lp, TickCounter *ticks, double t);
// Reduced costs by variable into d; may move fixed variables to their other
// bound.
void primal_compute_reduced_costs(Problem *lp, double *d, int flag, TickCounter *ticks);
// Mode 1: the sum of the basic bound violations (unscaled unless scaled is
// set); otherwise the objective.
double splx_objective_or_infeasibility(Problem *lp, int scaled, int mode, TickCounter *ticks);
// Factors the basis (repairing a singular one, once in extended precision)
// and recomputes the basic values. 0 or an error.
int primal_refactor(Environment *env, Problem *lp);
