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


// Sampling of the solve work that feeds the primal pricing switch (owned by
// the primal pricing control): 1 when this iteration's work is measured,
// and the recorders of one pivot-row, FTRAN and BTRAN sample.
int primal_sample_iteration(Problem *lp);
void primal_record_row_work(Problem *lp, int64_t work, int32_t length);
void primal_record_ftran_work(Problem *lp, int64_t work);
void primal_record_btran_work(Problem *lp, int64_t work, int64_t second);
// The automatic pricing switch of the primal main loop: 1 when the pricing
// object changed and the partial-pricing object is gone, else 0.
int primal_pricing_switch(Environment *env, Problem *lp);
