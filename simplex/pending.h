// Routines that the perturbation, the progress monitor and the start storage
// call but whose owners are built elsewhere: the dual and primal simplex
// drivers and pricing modules, and the basis-file writers of the file layer
// (a higher layer, reached only through these names). Each is declared here
// under its owner's name; simplex/standins.cpp gives weak stand-ins that answer
// "not built" (or do nothing where nothing exists to act on) until the owner's
// definition replaces them at link time.
#pragma once
#include "simplex/records.h"

// Dual simplex utilities: refactorization when due, signed costs, duals,
// reduced costs and basic values before the next iteration; 0 or the
// factorization's error.
int dual_prepare_iteration(Environment *env, Problem *lp);
// Mode 1: the sum of dual infeasibilities; otherwise the dual objective.
double dual_objective_or_infeasibility(Problem *lp, int scaled, int mode, TickCounter *ticks);


// Basis files of the file layer: the problem's current basis, the recovery
// form of its start basis, and the reading of the restart file (mode 1 primal,
// 2 dual). 0, or an error the writer or reader has reported itself.
int bas_write_solution_basis_file(Environment *env, Problem *lp, const char *filename);
int bas_write_start_basis_file(Environment *env, Problem *lp, const char *filename);
int bas_restart_load(Environment *env, Problem *lp, int mode);

// ---------------------------------------------------------------------------
// What the primal simplex driver, its main loop and its pricing switch call.
#include "runtime/ticks.h"

// The primal iteration and the primal pricing modules.
#include "simplex/ppivot.h"
#include "simplex/pprice.h"

// The dual side of the primal run's dual finish.
int dual_setup_for_primal(Environment *env, Problem *lp, int32_t pricing_kind);
int dual_cleanup_iterations(Environment *env, Problem *lp, int64_t start_itcnt, Stopwatch *sw, int *aborted);
void dual_norms_init(Environment *env, Problem *lp, int *abort, int use_stored);
void dual_start_phase2(Problem *lp, TickCounter *ticks);
void splx_compute_duals(Problem *lp, const double *lb, const double *ub, TickCounter *ticks);
void splx_refresh_duals(Problem *lp, double *d, double *pi, TickCounter *ticks);
// The dual simplex main loop (a presolved dual formulation is solved by it).
int dual_simplex_main(Environment *env, Problem *lp, int64_t itcnt, int64_t phase1_cnt, int64_t degenerate,
                      Stopwatch *sw, int32_t pricing, double *markowitz, int aborted, int *restart_allowed,
                      int extended);

// Later layers and advanced starts reached by the primal driver. The
// presolve of a method (0, or an error; no presolve data without it), the
// symmetry aggregation (*applied 0 when it changed nothing), the carrying of
// a start into the presolved problem and of a solution back (0 or an
// error), the installation of a presolved optimum (1 when installed), and
// the turning of an error into a solution status.
int presolve_lp(Environment *env, Problem *lp, int32_t method);
int presolve_symmetry_aggregate(Environment *env, Problem *lp, int32_t method, double tick_budget,
                                int32_t *applied);
int crush_start(Environment *env, Problem *lp, int32_t method);
int unpresolve_solution(Environment *env, Problem *lp, int32_t mode);
int splx_install_presolved_optimum(Environment *env, Problem *lp, int32_t method);
int presolve_status_from_error(Environment *env, Problem *lp, int code);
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
