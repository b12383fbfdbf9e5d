// Services of higher layers that the simplex main loops and the start storage
// call: each owner installs its hook when the library starts, and the kernels
// call a hook only when it is set. Unset, a hook's call is skipped as if the
// service had nothing to do: no aggregation, no feasibility start, no basis
// file written.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// The symmetry aggregation before a run without a start (method 1 primal, 2
// dual), installed by presolve: 0 or an error; *iterations receives the
// iterations it ran, and a status it leaves in the problem ends the run.
extern int (*splx_symmetry_aggregate_hook)(Environment *env, Problem *lp, int32_t method, void *stopwatch,
                                           int64_t *iterations);

// The feasibility start of the primal simplex (the zero-objective problem
// presolved and solved), installed by the LP drivers (lp/presolved_start.h):
// *built 1 when it left a start; *pricing (in and out) the pricing choice,
// *iterations its iterations. 0 or an error.
extern int (*splx_feasibility_start_hook)(Environment *env, Problem *lp, int32_t *pricing, int aborted,
                                          int64_t *iterations, double *markowitz, int32_t *built);

// The basis files of the file layer, installed by it: the problem's current
// basis and the recovery form of its start basis. 0, or an error the writer
// has reported itself.
extern int (*splx_write_solution_basis_hook)(Environment *env, Problem *lp, const char *filename);
extern int (*splx_write_start_basis_hook)(Environment *env, Problem *lp, const char *filename);
