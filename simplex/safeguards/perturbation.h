// Perturbation and shifting: the two devices the simplex methods use against
// degeneracy and small infeasibilities. A perturbation moves many working
// values at once by small random amounts (the dual perturbs the costs of the
// nonbasic columns, the primal widens the bounds of the basic ones); a shift
// moves one value just far enough to remove one infeasibility. Both change
// only the working copies of a run (the work records' costs, bounds and
// right-hand sides) and are undone together by the removal, which copies the
// problem data back.
//
// Callers: the progress monitor (starts, whole-array shifts, removal at the
// end of a run), the dual and primal drivers (a start before the first
// iteration when perturbation is switched on), the ratio tests (single
// shifts), the basis update (lazy perturbation of a variable that changes
// sides), the start builder (superbasics outside their bounds), the pivot
// interface functions (perturb_record_init_pivot).
//
// Random numbers come from the environment's generator, drawn in ascending
// column order and, for one column, the lower bound before the upper bound,
// so one seed and one problem give one perturbation.
#pragma once
#include "simplex/common/records.h"

void perturb_record_init(PerturbationRecord *rec, Environment *env);
// 1 while the work record's perturbation is active (a current solver state).
int primal_work_state(const PrimalSimplexWork *work);
int dual_work_state(const DualSimplexWork *work);
// Only single-variable shifts take effect afterwards (no whole-array passes).
void perturb_record_init_pivot(PerturbationRecord *rec, int flag);

void perturb_dual_start(DualSimplexWork *dw, Environment *env, Problem *lp);
void perturb_primal_start(PrimalSimplexWork *pw, Environment *env, Problem *lp);
void perturb_dual_remove(DualSimplexWork *dw, Environment *env, Problem *lp);
void perturb_primal_remove(PrimalSimplexWork *pw, Environment *env, Problem *lp);

// Lazy perturbation of a column that has just left the basis (dual) or
// entered it (primal); a column perturbed or shifted before is left alone.
void perturb_cost_on_leave(DualSimplexWork *dw, Environment *env, Problem *lp, int32_t j);
void perturb_bounds_on_enter(PrimalSimplexWork *pw, Environment *env, Problem *lp, int32_t j);
// Removes the bound shifts of a column entering the basis while only shifts
// (no perturbation) are in effect: its working bounds, or for a slack the
// working right-hand side of its row, go back to the problem data. A slack's
// value in the restored row moves by the removed amount over its
// coefficient; that move is added to the basic value at the simplex state's
// leaving position, where the basis update reads it for the entering value.
void primal_remove_entering_shift(PrimalSimplexWork *pw, Environment *env, Problem *lp, int32_t j);

// Single shifts: 1 when shifted, 0 when refused (a shift beyond 1000 in
// absolute value changes nothing).
int perturb_dual_shift(DualSimplexWork *dw, Problem *lp, int32_t j);
int perturb_primal_shift(PrimalSimplexWork *pw, Problem *lp, int32_t pos);
// Whole-array shift passes (and shifting by the ratio tests) run only while
// shifting is enabled and the shift count is below the record's limit.
inline bool perturb_shifts_allowed(const PerturbationRecord *rec) {
  return rec->shift_enabled && rec->shifts < rec->shift_limit;
}
void perturb_dual_shift_all(DualSimplexWork *dw, Problem *lp, TickCounter *ticks);
void perturb_primal_shift_all(PrimalSimplexWork *pw, Problem *lp, TickCounter *ticks);
// Moves the superbasic variables outside their working bounds onto a bound.
void perturb_shift_superbasics(PrimalSimplexWork *pw, Problem *lp, TickCounter *ticks);
// Adds x to the working cost of j and counts one shift; returns the new cost.
double perturb_add_cost_shift(DualSimplexWork *dw, Problem *lp, int32_t j, double x);
