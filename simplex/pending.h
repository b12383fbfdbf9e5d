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
// until presolve lands) and the dual crossover of a start without basis
// (answers "not built").
int presolve_symmetry_aggregate(Environment *env, Problem *lp, int32_t method, void *stopwatch, int64_t *iterations);
int xover_dual_run(Environment *env, Problem *lp, int *flag);
// Batch pivots at the start of a dual phase on large sparse problems (hidden
// parameter 1054 above 2): 0 or an error; nothing until they are built.
int dual_batch_pivots(Environment *env, Problem *lp, Stopwatch *sw);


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
int sift_optimize(Environment *env, Problem *lp, Stopwatch *sw);
int strong_branch_run(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                      double *up, int64_t iteration_limit);
int pivot_in_rows(Environment *env, Problem *lp, const int32_t *rows, int32_t count);
int pivot_out_variables(Environment *env, Problem *lp, const int32_t *columns, int32_t count);
// Presolve of an LP for a method (1 primal, 2 dual): attaches presolve data
// with the reduced problem, or without one when presolve settled the problem.
int presolve_lp(Environment *env, Problem *lp, int mode);
// 1 when presolve formed the dual of the problem as its reduced problem.
int presolve_is_dualized(const Problem *lp);
int presolve_free(Environment *env, Problem *lp);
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
// Batch pivots of large sparse problems: the phase marker's reset and one
// pass (0 or an error).
void pivot_batch_reset_phase(Problem *lp);
int primal_batch_pivots(Environment *env, Problem *lp);
// A basis from primal and dual values; *flag reports that the values are to
// be installed as the solution.
int crossover_primal(Environment *env, Problem *lp, int32_t *flag);
