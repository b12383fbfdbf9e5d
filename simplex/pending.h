// Routines that the perturbation, the progress monitor and the start storage
// call but whose owners are built elsewhere: the dual and primal simplex
// drivers and pricing modules, and the basis-file writers of the file layer
// (a higher layer, reached only through these names). Each is declared here
// under its owner's name; simplex/standins.cpp gives weak stand-ins that answer
// "not built" (or do nothing where nothing exists to act on) until the owner's
// definition replaces them at link time.
#pragma once
#include "simplex/records.h"

struct Stopwatch;

// The symmetry aggregation before a dual run (answers 0 and leaves no status
// until presolve lands).
int presolve_symmetry_aggregate(Environment *env, Problem *lp, int32_t method, void *stopwatch, int64_t *iterations);


// Basis files of the file layer: the problem's current basis, the recovery
// form of its start basis, and the reading of the restart file (mode 1 primal,
// 2 dual). 0, or an error the writer or reader has reported itself.
int bas_write_solution_basis_file(Environment *env, Problem *lp, const char *filename);
int bas_write_start_basis_file(Environment *env, Problem *lp, const char *filename);
int bas_restart_load(Environment *env, Problem *lp, int mode);

// ---------------------------------------------------------------------------
// Optimizer cores the LP drivers (simplex/lpdrv.h) run between their limit
// push and pop, and the services the automatic method choice and the
// concurrent optimizer ask. Each answers "not built" (1811, unprinted) until
// its owner lands; presolve's outcome mapping passes every code through.
struct Stopwatch;
// Mode 1 primal, 2 dual; network_route 1 when it runs in place of the
// network optimizer.
int qp_simplex_driver(Environment *env, Problem *lp, Stopwatch *sw, int mode, int network_route);
// Crossover code 0 (the parameter's choice), -1 none, 1 primal, 2 dual.
int hybrid_barrier_crossover(Environment *env, Problem *lp, Stopwatch *sw, int crossover);
int net_optimizer_driver(Environment *env, Problem *lp, Stopwatch *sw, int method);
int net_solve(Environment *env, NetworkProblem *net, Stopwatch *sw);
int mip_optimize_entry(Environment *env, Problem *lp, Stopwatch *sw, void *unused);
// Presolve of an LP for a method (1 primal, 2 dual): attaches presolve data
// with the reduced problem, or without one when presolve settled the problem.
int presolve_lp(Environment *env, Problem *lp, int mode);
// 1 when presolve formed the dual of the problem as its reduced problem.
int presolve_is_dualized(const Problem *lp);
int presolve_free(Environment *env, Problem *lp);
// The presolve record of the problem (presolve/presolve.h): its reduced
// problem, its release, and whether a run is in progress.
Problem *presolve_reduced(const Problem *lp);
void presolve_free_data(Environment *env, Problem *lp);
int presolve_run_active(const Problem *lp);
int presolve_status_from_error(Environment *env, Problem *lp, int status, TickCounter *ticks);

// Clone environments of the parallel optimizers and the copy of a MIP node
// link, built by the MIP layer (mip/clone.h).
int mip_clone_envs(Environment *env, int32_t n);
void mip_free_clone_envs(Environment *env);
int lp_clone_aux_record(Problem *target, const HeurRecord *source_record, const Problem *source);

// ---------------------------------------------------------------------------
// What the primal simplex driver and its pricing switch call.

// Later layers and advanced starts reached by the primal driver: the
// carrying of a start into the presolved problem and of a solution back (0
// or an error), the installation of a presolved optimum (0 when installed,
// 1 under no memory emphasis, -1 refused; simplex/presolved_start.h).
int crush_start(Environment *env, Problem *lp, int32_t method);
int unpresolve_solution(Environment *env, Problem *lp, int32_t mode);
int splx_install_presolved_optimum(Environment *env, Problem *lp, int32_t method);
// The feasibility start before a primal run: *built 1 when it left a start;
// *pricing (in and out) the pricing choice, *iterations its iterations.
int primal_feasibility_start(Environment *env, Problem *lp, int32_t *pricing, int aborted, int64_t *iterations,
                             double *markowitz, int32_t *built);

// ---------------------------------------------------------------------------
// Solution queries of the solution layer the ray of an unbounded LP reads:
// the diverging row or column, and one reduced cost or dual value in the
// model's units. 1811 until that layer is linked in.
int query_get_ijdiv(Environment *env, Problem *lp, int *row, int *col);
int soln_get_pi(Environment *env, Problem *lp, double *pi, int32_t begin, int32_t end);
int soln_get_dj(Environment *env, Problem *lp, double *dj, int32_t begin, int32_t end);
// The further solution and model queries sifting reads its work LP and the
// sifted problem through (values in the caller's units).
int soln_get_x(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end);
int soln_get_slack(Environment *env, Problem *lp, double *slack, int32_t begin, int32_t end);
int soln_get_objval(Environment *env, Problem *lp, double *obj);
int soln_info(Environment *env, Problem *lp, int *method, int *type, int *pfeas, int *dfeas);
int query_get_rhs(Environment *env, Problem *lp, double *rhs, int32_t begin, int32_t end);
int query_get_base(Environment *env, Problem *lp, int32_t *cstat, int32_t *rstat);
// A quality measure of the problem's solution (code 1 largest primal
// infeasibility, 5 largest dual infeasibility, unscaled; x null for the
// stored solution).
int quality_get_dblquality(Environment *env, Problem *lp, double *result, int code, const double *x);
