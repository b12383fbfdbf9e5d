// Routines that the perturbation, the progress monitor and the start storage
// call but whose owners are built elsewhere: the dual and primal simplex
// drivers and pricing modules, and the basis-file writers of the file layer
// (a higher layer, reached only through these names). Each is declared here
// under its owner's name; simplex/standins.cpp gives weak stand-ins that answer
// "not built" (or do nothing where nothing exists to act on) until the owner's
// definition replaces them at link time.
#pragma once
#include "simplex/records.h"

// The dual iteration step: the choice of the leaving row (or a column to
// move in phase 1; both -1 when the phase, optimality or unboundedness was
// settled, the status then set in the problem), and the pivot on it with its
// safeguards. 0, 9003 (price again) or an error code.
int dual_price_step(Environment *env, Problem *lp, int32_t *row, int32_t *col);
int dual_iterate(Environment *env, Problem *lp, int32_t row, int32_t col);
// Basic values from the phase's right-hand side by a dense forward solve.
void dual_refresh_primal_values(Problem *lp, TickCounter *ticks);

// Dual pricing objects and norms: creation of the full-pricing and the
// steepest-edge object (0 or 1001), the initial norms (a stored set when
// take_stored is set; *abort set when a termination request stopped it), the
// switch of kind 6 to steepest edge and the automatic choice of kind 0.
int dual_full_create(Environment *env, Problem *lp);
int dual_steep_create(Environment *env, Problem *lp);
void dual_norms_init(Environment *env, Problem *lp, int *abort, int take_stored);
void dual_switch_to_steepest_edge(Environment *env, Problem *lp);
void dual_auto_pricing_update(Environment *env, Problem *lp);
// The steepest-edge object's norm of each basis position, or null while its
// norms are not valid (they are stored with the start).
const double *dual_steep_norms(const DualSteepPricing *steep);

// Start carried into presolved problems, presolve and the dual crossover of a
// start without basis (their layers are built later): presolve answers 0 and
// makes no presolve data; the symmetry aggregation answers 0 and leaves no
// status; the crossover answers "not built".
int presolve_lp(Environment *env, Problem *lp, int32_t method);
int presolve_symmetry_aggregate(Environment *env, Problem *lp, int32_t method, void *stopwatch, int64_t *iterations);
int xover_dual_run(Environment *env, Problem *lp, int *flag);

// Restart of the primal iterations: refactorization when due, basic values,
// phase, pricing switch; 0 or an error.
int primal_restart(Environment *env, Problem *lp);
// Each existing full-pricing, devex and steepest-edge object keeps in its free
// list only the columns whose status is still 3 (free or superbasic).
void price_primal_prune_free_lists(Problem *lp);

// Basis files of the file layer: the problem's current basis, the recovery
// form of its start basis, and the reading of the restart file (mode 1 primal,
// 2 dual). 0, or an error the writer or reader has reported itself.
int bas_write_solution_basis_file(Environment *env, Problem *lp, const char *filename);
int bas_write_start_basis_file(Environment *env, Problem *lp, const char *filename);
int bas_restart_load(Environment *env, Problem *lp, int mode);

// Primal steepest-edge pricing: the object's norm array over the column
// space, or null while it has none.
const double *price_steep_norm_array(const PrimalSteepPricing *steep);
