// The interior-point engine on the normal equations: the driver that prepares
// a barrier run on one problem, the predictor-corrector main loop, its
// termination test, the centrality corrections and the iterative refinement
// of the direction solves, and the small routines of the driver's
// neighbourhood (rescaling by tau, copying the solution out, switching ranged
// rows, converting the kept iterate when the problem's scaling changes).
//
// Callers: barrier_entry (barrier/interior/barrier_entry.h) runs barrier_driver; the
// driver runs barrier_pdpc_loop, which calls everything else here once per
// iteration together with the iteration kernels (barrier/interior/iteration_kernels.h), the
// products (barrier/interior/matrix_products.h) and the normal-equations factor and solves
// (barrier/cholesky/normal_equations.h). The problem's scaling code reaches bar_saved_scale and
// bar_saved_unscale through the model's bar_scale_saved_point and
// bar_unscale_saved_point.
//
// Every routine works on the records of barrier/interior/barrier_records.h and charges its
// work to the environment's current tick counter (the process-wide default
// counter when it is given no environment).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Environment;
struct Problem;
struct TickCounter;
struct BarrierWork;
struct BarrierLp;
struct BarrierIterate;
struct BarrierState;
struct SavedIterate;

// Outcomes of a barrier run. The same numbers travel from the termination
// test through the main loop and the driver up to barrier_entry, which turns
// them into solution statuses. Error statuses (1000 and up) pass alongside.
enum : int {
  BAR_CONTINUE = 0,
  BAR_OPTIMAL = 1,
  BAR_DUAL_INFEASIBLE = 2,   // the primal problem is unbounded
  BAR_PRIMAL_INFEASIBLE = 3,
  BAR_STALLED = 6,           // stalled, or infeasibility undecided
  BAR_ITERATION_LIMIT = 10,
  BAR_TIME_LIMIT = 11,
  BAR_ABORTED = 13,
  BAR_UNBOUNDED_FACE = 20,   // the iterate grew by the growth limit
  BAR_PRIMAL_OBJ_LIMIT = 21,
  BAR_DUAL_OBJ_LIMIT = 22,
  BAR_FIRST_ORDER = 24,      // converged run of the augmented-system engine
  BAR_DETTIME_LIMIT = 25,
  BAR_NUMERICAL = 42,
};

// The outcome of an objective beyond the objective range ZRV_PARAM_BAROBJRNG
// (the primal one when primal_side, else the dual one). The range at its
// default, 1e20 or more, is no limit set by the caller: an objective beyond
// it is then the verdict it points to (a dual objective growing without
// bound: the primal is infeasible; a primal one: it is unbounded), never a
// limit status the caller did not ask for.
inline int bar_beyond_range(double range, bool primal_side) {
  if (range < 1e20) return primal_side ? BAR_PRIMAL_OBJ_LIMIT : BAR_DUAL_OBJ_LIMIT;
  return primal_side ? BAR_DUAL_INFEASIBLE : BAR_PRIMAL_INFEASIBLE;
}



// ---------------------------------------------------------------------------
// Driver.

// Runs the barrier on the normal equations for one problem: creates the
// problem's BarrierWork (or resumes the one given), orders and analyses the
// normal matrix, puts the rows into factor order, runs the main loop, brings
// the result back into the problem's row order and copies it into x (one per
// column, range columns included), slack and pi (one per row) and dj (one per
// column). The crossover indicators (columns, upper bounds, rows; -1 where no
// value applies) are written when all three arrays are given and the run
// allows them; *indicator_flag says whether they were. The work object stays
// attached to the problem after an iteration limit, and after a time limit,
// deterministic time limit or abort that came after at least one iteration;
// it is released otherwise. The ranged rows read 'R' and the rows are in the
// problem's order again on every return. Returns a BAR_* outcome or an error
// status (1000 and up).
int barrier_driver(Environment *env, Problem *lp, BarrierWork *work, double *x, double *slack, double *dj,
                   double *pi, double *objective, int32_t *primal_feasible, int32_t *dual_feasible,
                   int64_t *iterations, int32_t *near_feasible, int32_t *indicator_flag, double *col_ind,
                   double *upper_ind, double *row_ind);

// Direction 0 multiplies the iterate's x (n+m) by tau and its y (m), the
// column part of z and w by tau_dual; direction 1 divides by them.
void bar_iterate_rescale(BarrierWork *work, int direction, TickCounter *ticks);
// The BarrierLp's rows back into the problem's order after a run in factor
// order (without scratch memory when the usual renumbering cannot have it);
// perm and iperm of the factor are left as they were.
void bar_unpermute_rows(Environment *env, BarrierWork *work, TickCounter *ticks);
// The iterate's row parts (y, and the row entries of x and z) between factor
// order (to_factor) and the problem's order; perm and iperm of the factor are
// rebuilt afterwards.
void bar_permute_iterate_rows(Environment *env, BarrierWork *w, BarrierIterate *it, bool to_factor, TickCounter *t);
// inverse[perm[i]] = i for i < count.
void bar_invert_perm(Environment *env, const int32_t *perm, int32_t count, int32_t *inverse, TickCounter *ticks);
// x and dj (dj = z - w) for the n columns, slack and pi for the m rows.
void bar_copy_solution(const BarrierLp *lp, const BarrierIterate *it, double *x, double *slack, double *dj,
                       double *pi, TickCounter *ticks);
// Sets the sense of the row of every range column to letter and keeps
// ineq_rows current. A null work does nothing.
void bar_switch_ranged_rows(BarrierWork *work, char letter, TickCounter *ticks);
// Convert the kept best iterate of the problem's barrier work into the
// scaled (bar_saved_scale) or unscaled form after the problem's stored start
// was converted. They return the number of entries converted (callers ignore
// it).
int64_t bar_saved_scale(Problem *lp, TickCounter *ticks);
int64_t bar_saved_unscale(Problem *lp, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Main loop.

// The predictor-corrector iteration. resume: continue from the iterate kept
// in saved_best (its iteration number continues) instead of a new starting
// point. Outputs: the objective of the last iterate tested (offset
// included), the feasibility verdicts, the final iteration number, and
// residuals_ok (the smallest residuals met are small). Returns a BAR_*
// outcome or an error status.
int barrier_pdpc_loop(Environment *env, BarrierWork *work, int resume, double *objective, int32_t *primal_feasible,
                      int32_t *dual_feasible, int64_t *iterations, int32_t *residuals_ok);

// Number of directions tried per iteration (1 + the centrality corrections
// allowed) from BARMAXCOR, or from the ratio of factorization work to solve
// work when it is negative.
int64_t bar_max_corrections(Environment *env, const BarrierWork *work);

// ---------------------------------------------------------------------------
// Termination test, once per iteration after the measures are taken.
//
// compl_out receives the complementarity, prim_inf_out the primal
// infeasibility (times tau in the self-dual forms), objective_out the primal
// objective with the offset. k_first and best_tol carry the pursuit of the
// tighter target (hidden 3037) between calls; stall_from is the first
// iteration of the stall tests. Returns a BAR_* outcome (BAR_CONTINUE to go
// on).
int barrier_termination(Environment *env, BarrierWork *work, double *compl_out, int64_t compl_pairs, int64_t k,
                        double *prim_inf_out, double *objective_out, int64_t k_start, int64_t *k_first,
                        double *best_tol, int64_t stall_from);

// ---------------------------------------------------------------------------
// Centrality.

// Lifts complementary products below a hundredth of their mean by raising
// the smaller partner within budgets taken from the residuals, and keeps the
// residual vectors exact for the changed iterate. 0 or a team-run status.
int bar_lift_small_products(Environment *env, BarrierWork *work);
// Corrects the corrector's right-hand side (corr_lo, corr_up, rhs_x) for the
// pairs whose products at slightly longer steps leave [0.1, 10] x their
// mean; *count receives the number of pairs corrected. 0 or a team-run status.
int bar_central_correction(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it,
                           BarrierState *st, int64_t *count, double mu, double alpha_p, double alpha_d);

// ---------------------------------------------------------------------------
// Iterative refinement of the chosen direction.
//
// barrier_refine refines against the primal equation alone; it runs only
// under numerical emphasis, a bad pivot ratio, dense columns or free
// columns. Verdicts: 0 done, 2 a step made no progress, 3 the residual grew
// out of proportion (the run ends with numerical difficulties). The number
// of refinement passes goes to *iterations. A negative verdict is a failed
// solve or product: its error status, negated.
int barrier_refine(Environment *env, BarrierWork *work, int32_t *iterations, double prim, double pivot_ratio,
                   double mu);
// Refines dx and dy together against both equations (dense columns without a
// quadratic objective). Verdicts 0 and 2, or a negated error status.
int barrier_refine_both(Environment *env, BarrierWork *work, int32_t *iterations, double mu);
