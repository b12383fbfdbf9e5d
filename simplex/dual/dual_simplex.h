// The dual simplex method: its main loop (dual_simplex_main; the entry for a
// linear program, dual_optimize, is the LP drivers', lp/simplex_entry.h), which the crossover, strong branching, the QP
// simplex, the network optimizer and the primal simplex on a dual formulation
// call directly. The main loop sets up the simplex records and the starting
// basis, runs the dual iterations (simplex/dual/dual_iteration_loop.h) with their limits and
// log, and ends through a chain of checks that may send it back into the loop
// (perturbation removal, the user's tolerances, freed fixed rows, superbasic
// clean-up) or restart it unscaled. The solution, the basis and the factor
// stay in the problem.
#pragma once
#include <cstdint>

#include "runtime/ticks.h"
#include "simplex/common/records.h"

// One dual simplex run from whatever start the problem holds to a status.
// The three counters are added into the solution record's; pricing is the
// pricing kind (0..6); markowitz the starting threshold, the final one is
// written back; aborted non-zero ends at once with status 13; restart_allowed
// is cleared once the unscaled rerun was used up; extended starts the factor
// in extended precision. 0 or an error.
int dual_simplex_main(Environment *env, Problem *lp, int64_t start_iterations, int64_t start_phase1,
                      int64_t start_degenerate, Stopwatch *sw, int32_t pricing, double *markowitz, int aborted,
                      int *restart_allowed, int extended);
