// The conic barrier: a homogeneous self-dual predictor-corrector method for
// problems whose quadratic constraints are second-order cones
// -t^2 + x_1^2 + ... + x_r^2 <= 0 (head t >= 0, members free, every other
// column non-negative), with Nesterov-Todd scaling and normal equations
// factored by the barrier's sparse Cholesky engine.
//
// Variable space: n + m entries, the n columns of the BarrierLp and one slack
// per row. The slack of an 'E' row does not exist and is 0 in every vector.
// Orthant entries are the columns in no cone and the other slacks.
//
// Where the cone data live in the BarrierState (all sized at set-up, so that
// an iteration allocates nothing):
//   cone_code       per column: the column itself, or ~head for a cone member
//   cone_scale      per column: the cone's scale factor eta at its head
//   cone_arr[0]     per cone: d = sqrt(2 eta);  cone_arr[1]: p = sqrt2 (f_h + d)
//   cone_v[0]       lambda, the scaled point (n + m)
//   cone_v[1]       f, the scaling vector (orthant: x/z, the normal weights)
//   cone_root_f     sqrt(f) on the orthant, formed where f is, since W and
//                   W^-1 are applied many times per iteration
//   cone_v[2..3]    the stepped scaled points x~ and z~
//   cone_w[0..1]    the scaled directions dx~ and dz~
//   cone_r          W r_d (the scaling update borrows it once the direction
//                   is made);  r_p, r_d: the residuals;  corr_lo: the
//                   complementarity right-hand side v
//   cone_vec_*      per head: the rows touched by the cone and A_k f_k there
//   cone_extra[0,1] per row: the number of cones touching it and their heads
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BarrierLp;
struct BarrierWork;
struct BarrierState;
struct BarrierIterate;
struct Problem;

// Homogeneous form off: ZRV_PARAM_BARALG 3.
constexpr int32_t kConeBaralgPlain = 3;

// Cone lists of the barrier's problem view from the quadratic constraints
// (one cone per constraint, head first). 0 or 1001.
int cone_list_build(Problem *lp, BarrierLp *blp, TickCounter *ticks);
void cone_list_free(BarrierLp *blp);
// Gives every ranged row of the barrier's view its range in cone form: the
// view's arrays become a working copy (data_copy) with non-negative range
// columns and one 'L' bound row per finite range after the problem's rows;
// the view is analysed again. Nothing without range columns. 0 or 1001.
int cone_widen_ranged_rows(Environment *env, Problem *lp, BarrierLp *blp);
// The problem's own rows of the view (the bound rows follow them).
int32_t cone_problem_rows(const BarrierLp *blp);
// Range columns of a solution in the problem's terms: x and dj (c - A'y over
// the problem's rows) in the column's own sign. Nothing without a copy.
void cone_range_solution(const BarrierLp *blp, const BarrierIterate *it, double *x, double *dj, TickCounter *t);
// Union row patterns of each cone for the ordering and symbolic analysis.
int cone_union_patterns_build(Environment *env, BarrierLp *blp, const int32_t *dense_marks, int32_t *lengths,
                              int32_t **patterns);
void cone_union_patterns_release(Environment *env, BarrierLp *blp, int32_t **patterns);
// Complementarity of the homogeneous cone iterate.
double socp_complementarity(const BarrierWork *work, TickCounter *ticks);
// n + (rows not 'E') + 1.
int32_t socp_embedding_dim(const BarrierLp *blp, TickCounter *ticks);
// Frees every cone array of the work's state and clears its pointers.
void socp_work_free(BarrierWork *work, TickCounter *ticks);
// Cone map, per-head row lists and per-row head lists. 0 or 1001.
int socp_cone_row_lists(Environment *env, BarrierWork *work);

// Scaling (the state's f, eta, d, p) applied to v: out = W v or W^-1 v.
void socp_scale_apply(const BarrierLp *blp, const BarrierState *st, const double *v, double *out, TickCounter *t);
void socp_scale_apply_inverse(const BarrierLp *blp, const BarrierState *st, const double *v, double *out,
                              TickCounter *t);
// out = u o v; out = u with lambda o u = v.
void socp_jordan_product(const BarrierLp *blp, const int32_t *code, const double *u, const double *v, double *out,
                         TickCounter *t);
void socp_jordan_divide(const BarrierLp *blp, const int32_t *code, const double *lambda, const double *v,
                        double *out, TickCounter *t);
// The starting scaling: lambda = e scaled, f = 1 / sqrt2 on cones, eta 1.
void socp_scaling_start(const BarrierLp *blp, BarrierState *st, TickCounter *t);
// New scaling and scaled point from the stepped points x~, z~. 0 or 42.
int socp_scaling_update(const BarrierLp *blp, BarrierState *st, TickCounter *t);

// Column k of the normal matrix (positions >= k) added into dense.
void socp_normal_column(BarrierWork *work, int32_t k, double *dense, TickCounter *ticks);

// Residuals r_p, r_d, W r_d and the infeasibility figures, scaled by 1 - sigma.
int socp_residuals(Environment *env, BarrierWork *work);
// v = sigma mu e - lambda o lambda (minus dx~ o dz~ in the corrector).
void socp_complementarity_rhs(BarrierWork *work, int corrector, double mu, TickCounter *ticks);
// (A W^2 A') dy = A W a + b, dx~ = W A' dy - a. 0 or a solve status.
int socp_solve_normal_equations(Environment *env, BarrierWork *work, double *dxt, double *dy, const double *a,
                                const double *b);
// The search direction into cone_w, dy, dtau, dkappa. 0, 42 or a status.
int socp_search_direction(Environment *env, BarrierWork *work);

// Largest step at most 1.2 keeping lambda + a dx~, lambda + a dz~, tau and
// kappa inside their cones.
double socp_step_to_boundary(const BarrierWork *work, TickCounter *ticks);
// The step shortened until every pair stays above beta times the average.
double socp_step_neighbourhood(const BarrierWork *work, double step, TickCounter *ticks);
// The boundary limit of one cone block along d (det(lambda + s d) > 0).
double socp_cone_step_limit(double lh, const double *lm, double dh, const double *dm, int32_t members);

// The main loop. Returns a solution status or an error status.
int socp_barrier_loop(Environment *env, BarrierWork *work, int reused, double *objective, int32_t *primal_feasible,
                      int32_t *dual_feasible, int64_t *iterations);
// The whole conic barrier run on a problem in cone form.
int socp_barrier_entry(Environment *env, Problem *lp);
// 1 when every quadratic constraint of lp is a second-order cone the conic
// barrier takes as it is, 0 when not, -1 when memory for the test ran out.
int socp_problem_in_cone_form(const Problem *lp);
