// Vector kernels of one iteration of the normal-equations barrier: scaling,
// right-hand sides, search directions, step lengths, the update of the
// iterate with its residuals and measures, the starting points, the
// self-dual (tau, kappa) pieces, the iteration log, the best-iterate copies
// and the clean-up onto bounds.
//
// Called by the predictor-corrector main loop (main_loop.cpp), the refinement of
// the directions (direction_refinement.cpp) and the centrality corrections (centrality_corrections.cpp); the
// conic barrier reuses the measures, the log and the best-iterate copies.
// Every kernel works on the records of barrier_records.h and charges its work to the
// tick counter it is given, or to the environment's current counter (the
// process-wide default counter when the environment is null).
//
// Conventions shared by all kernels: n columns (range columns included), m
// rows; column-space vectors have n + m entries (the columns, then one entry
// per row: the row variable of x, the row dual slack of z). A lower bound is
// finite above -1e20, an upper bound below 1e20; when bit 2 of the
// BarrierLp flags is clear every lower bound is 0 and counts as finite; when
// bit 1 is clear no upper bound is finite and s, w, ds, dw, corr_up and r_u
// do not exist. 'E' rows have no slack pair and never take part in ratio
// tests, centring terms or complementarity; free columns have no pair at all.
// Vector work runs on the calling thread below 100 entries per thread of the
// factor, else as one team section over the factor's threads whose partial
// results are combined in thread order.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BarrierWork;
struct BarrierLp;
struct BarrierIterate;
struct BarrierState;
struct SavedIterate;

// ---------------------------------------------------------------------------
// Scaling, second-order term, step merit and the self-dual pieces.

// theta of the normal equations for a linear objective: g/z, s/w,
// s g/(s z + w g) by the finite bounds of a column (g = x - lb tau), v/z for
// a row that is not 'E', 0 for 'E' rows; free columns by the free-column rule.
void bar_theta_lp(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter);
// The same with the diagonal quadratic objective qdiag added to each inverse.
void bar_theta_qp(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter);
// Second-order terms corr_lo (n + m) and corr_up (n) from the current
// direction.
void bar_second_order_term(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st);
// Merit of a pair of step lengths (larger is better): the step on the side
// with the larger relative infeasibility weighs twice.
double bar_step_merit(const BarrierLp *lp, const BarrierIterate *it, double alpha_p, double alpha_d);
// The tau column of the self-dual system, n + m entries (rows 0).
void bar_selfdual_rhs(Environment *env, BarrierWork *work, double *v);
// dtau and dkappa from the two solutions of the self-dual system (dx, dy,
// dz, dw and tau_dx, tau_dy_rec). corrector 0 is the predictor form, which
// also keeps dtau0/dkappa0 for the correctors. 0 or a team status.
int bar_selfdual_tau_dir(BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st, int64_t corrector,
                         TickCounter *counter, double mu);
// Combines the solution of the ordinary system (dx, dy, dz, dw) with dtau
// times the homogeneous part (tau_dx, tau_dy_rec) over the column range
// [c0, c1) and the row range [r0, r1); *units receives the work done.
void bar_selfdual_combine(const BarrierLp *lp, const BarrierIterate *it, BarrierState *st, int c0, int c1, int r0,
                          int r1, double dtau, int64_t *units);
// The combination over all columns and rows with multiplier t (t = dtau
// turns the ordinary solution into the self-dual direction, t = -dtau takes
// the homogeneous part out again), serial or as a team
// section. 0 or a team status. Used by the main loop, the corrector solve
// and the refinement.
int bar_dir_apply_tau(BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter,
                      double t);

// ---------------------------------------------------------------------------
// Search directions.

// dx = theta . ([A S]^T dy) - h over n + m entries. 0 or a team status.
int bar_dir_dx(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierState *st, const double *h, double *dx,
               const double *dy);
// dz (n + m) and dw (n) from dx; centring nonzero adds mu/g + corr_lo and
// mu/s + corr_up, zero gives the affine direction. 0 or a team status.
int bar_dir_dual(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st,
                 int64_t centring, double mu);
// ds = r_u - dx + ub dtau for finite upper bounds, 0 otherwise. Returns 0.
int bar_dir_upper_slack(BarrierLp *lp, BarrierState *st, TickCounter *counter);

// ---------------------------------------------------------------------------
// Step lengths: ratio tests from 1.05, the self-dual cuts by tau and kappa
// and the equalisation by the sign of the complementarity change; equal
// steps for a quadratic objective. Stores step_primal/step_dual. 0 or a team
// status (outputs then untouched).
int bar_step_lengths(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st,
                     double *alpha_p, double *alpha_d);

// ---------------------------------------------------------------------------
// Right-hand sides, corrector solve, kept direction, update and residuals.
// The operations that call products or solves return their first nonzero
// status, so that a failed solve ends the iteration instead of going on with
// stale vectors.

// x-space right-hand side theta (a + r_d) into rhs_x (n + m).
int bar_rhs_x(Environment *env, BarrierWork *work, double *rhs_x);
// rhs_x as above and rhs_y = [A S] rhs_x + r_p plus the augmented rows.
int bar_predictor_rhs(Environment *env, BarrierWork *work, double *rhs_x, double *rhs_y);
// Subtracts theta times the centring (mu) and second-order terms from rhs_x.
void bar_rhs_centering(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, double mu);
// The full corrected direction from the prepared rhs_x: solve, dx, dense
// entries, dz/dw (centring flag h), the self-dual tau part, ds.
int bar_corrector_solve(Environment *env, BarrierWork *work, int64_t h, double mu);
// Records the kept direction; with save nonzero also copies its vectors.
void bar_dir_record(Environment *env, BarrierLp *lp, BarrierState *st, int64_t h, int64_t pairs, int save,
                    double alpha_p, double alpha_d, double merit, TickCounter *counter);
// Copies the saved direction back.
void bar_dir_restore(Environment *env, BarrierLp *lp, BarrierState *st, TickCounter *counter);
// Moves the iterate by (alpha_p, alpha_d), updates tau/kappa in self-dual
// mode (renormalised when both fall below 1e-10) and the norms.
void bar_take_step(Environment *env, BarrierLp *lp, BarrierIterate *it, BarrierState *st, double alpha_p,
                   double alpha_d);
// Residual vectors r_p, r_d, r_u and the six measures of the iterate
// (divided by tau); keeps the smallest measures. 0 or a product/team status.
int bar_residuals(Environment *env, BarrierWork *work, BarrierLp *lp, BarrierIterate *it, BarrierState *st);
// norm_x, norm_x_cols, norm_y, norm_z (1-norms).
void bar_iterate_norms(Environment *env, BarrierLp *lp, BarrierIterate *it, TickCounter *counter);
// After the clean-up: moves what is left of the residuals into the row
// variables, the upper slacks and the dual slacks where their signs allow.
void bar_split_residuals(BarrierWork *work, TickCounter *counter);

// The six residual measures in the order the kernel returns them.
enum : int {
  BAR_RES_PRIM_SUM = 0,
  BAR_RES_PRIM_MAX = 1,
  BAR_RES_DUAL_SUM = 2,
  BAR_RES_DUAL_MAX = 3,
  BAR_RES_UPPER_SUM = 4,
  BAR_RES_UPPER_MAX = 5,
};
// Residual kernel over the column block [c0, c1) and row block [r0, r1):
// turns the products left in r_p/r_d by the caller into residuals and
// writes the six measures into out; *units receives the work done.
void bar_residual_range(const BarrierLp *lp, const BarrierIterate *it, BarrierState *st, int c0, int c1, int r0,
                        int r1, double out[6], int64_t *units);

// ---------------------------------------------------------------------------
// Starting points.

// Least-squares start (BARSTARTALG 1-4). Returns 0 or the status of the
// factorization/solves; *status becomes 3 when the primal least-squares
// system is inconsistent, 2 when the dual one is.
int bar_start_point(Environment *env, BarrierWork *work, int *status);
// Moves dependent 'E' rows of the last factorization behind the others and
// rebuilds a smaller factor. 0, 1001 or the status of the rebuild.
int bar_start_dependent_rows(Environment *env, BarrierWork *work);
// Constant start (self-dual variant 2); returns tau/kappa.
double bar_start_simple(Environment *env, BarrierWork *work);
// The same for the conic barrier.
double bar_start_simple_conic(Environment *env, BarrierWork *work);
// kappa from the start's duality gap; fills ratio_norm and ratio_hist;
// returns tau/kappa.
double bar_init_ratio(BarrierLp *lp, BarrierIterate *it, BarrierState *st, TickCounter *counter);

// The most-negative-distance shift p adjusted by the right-hand side's
// max-norm bnorm (0: a zero right-hand side, no adjustment) and capped when
// the narrowest finite range rho of a column is below 0.001 (1e20: none).
double bar_start_shift_adjust(double p, double bnorm, double rho);

// ---------------------------------------------------------------------------
// Measures, log, best iterate, clean-up.

// Objectives, complementarity, relative infeasibilities and feasibility
// states of the current iterate at iteration k.
void bar_iter_measures(Environment *env, BarrierWork *work, int64_t k);
// Merit of the current iterate against the state's merit_norm (a NaN merit
// never compares smaller than a number).
double bar_iterate_merit(const BarrierWork *work);
// Log line of iteration k (header at k = 0); costs no deterministic time.
void barrier_iter_log(Environment *env, BarrierWork *work, int64_t k);
// Keeps the current iterate in saved_best when its merit is strictly better.
void bar_save_best(Environment *env, BarrierWork *work, int64_t k);
// Copies the current iterate into a slot unconditionally.
void bar_save_iterate(BarrierWork *work, SavedIterate *slot, int64_t k, TickCounter *counter);
// Copies a saved iterate back (norms and flags are not restored).
void bar_restore_iterate(BarrierWork *work, SavedIterate *slot, TickCounter *counter);
// Complementarity after a primal step alpha_p and a dual step alpha_d.
double bar_compl_after_step(BarrierWork *work, TickCounter *counter, double alpha_p, double alpha_d);
// Moves columns onto their bounds where the objective does not worsen and
// the row residual grows by less than its mean per column.
void bar_cleanup_bounds(Environment *env, BarrierWork *work);
