// Starts that go through presolve: the feasibility start of the primal
// simplex (the zero-objective problem presolved and solved, its basis carried
// back as the start of the real run) and the installation of the presolved
// problem's optimum in the original problem without a final simplex run
// (under memory emphasis). Called by the primal main loop (through
// splx_feasibility_start_hook, simplex/service_hooks.h) and by the dual and
// primal entries after they solved the presolved problem.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// Installs the optimum of the presolved problem in the original problem:
// 0 installed (status 1, no factorization), 1 memory emphasis is off, -1 the
// mapped-back result does not pass the checks (the caller takes the ordinary
// path), or the status of a failed step. method 1 primal, 2 dual.
int splx_install_presolved_optimum(Environment *env, Problem *lp, int32_t method);
// The assembly part of it: the basis, values and reduced costs held in the
// problem's start record (statuses, values, row values, reduced costs and
// duals) become the optimal solution when they pass the feasibility and
// optimality checks with the user's tolerances and name exactly one basic
// column per row. 0, -1 or the status of a failed step.
int splx_install_start_as_optimum(Environment *env, Problem *lp, int32_t method);

// The feasibility start: *built 1 when it left a start; *pricing (in and
// out) the pricing choice, *iterations its iterations. 0 or an error; presolve's infeasible, unbounded, aborted and time-limit outcomes
// are no error. The objective and the four parameters it changes are
// restored, and the problem's presolve data released, on every exit.
int primal_feasibility_start(Environment *env, Problem *lp, int32_t *pricing, int aborted, int64_t *iterations,
                             double *markowitz, int32_t *built);
// The automatic test of the feasibility start: 1 when the problem has at
// least 2000 rows, a nonzero objective and, with a single-entry or
// one-directional column, a row violated at the reference point. 0, or -1
// without memory.
int primal_feasibility_start_wanted(Environment *env, Problem *lp);

// Matrix compression while a presolved problem is solved: never for node
// problems; hidden parameter 1066 (1 on, 0 under memory emphasis, -1 off).
bool splx_compression_wanted(Environment *env, const Problem *lp);
