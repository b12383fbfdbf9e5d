// Batch pivots at the start of a simplex phase on large, very sparse
// problems: every infeasible candidate (a basis row outside its bounds for
// the dual, a nonbasic column with an attractive reduced cost for the
// primal) is pivoted once in one sorted sweep, skipping candidates whose
// pivot would touch rows already changed in the pass; the factor is updated
// per pivot and rebuilt once at the end of the pass, and the pass counts one
// iteration per eight pivots.
//
// Callers: the dual main loop and the dual clean-up run dual_batch_pivots
// directly after a refactorization when hidden parameter 1054 is above 2,
// once per phase (the simplex state's batch marker); the primal main loop
// runs primal_batch_pivots. Nothing happens unless rows / average column
// length (nonzeros / (columns + 1) + 1) is at least 500 and a pass finds at
// least 200 candidates.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

struct Stopwatch;

// Passes until one does not ask for another; 0 or an error code (out of
// memory, the termination code of a limit, a refactorization's error).
int dual_batch_pivots(Environment *env, Problem *lp, Stopwatch *sw);
int primal_batch_pivots(Environment *env, Problem *lp);
// One pass; *again is set when another pass is worth running (at least 2000
// pivots and every candidate visited).
int dual_batch_pivot_pass(Environment *env, Problem *lp, Stopwatch *sw, int *again);
int primal_batch_pivot_pass(Environment *env, Problem *lp, int *again);
// 1 when a pass must stop: the LP callback asks for it (called once the
// iteration count has grown since start_iterations), the iteration limit is
// reached, or a termination limit is.
int pivot_batch_should_stop(Environment *env, Problem *lp, int64_t start_iterations);
// Clears the marker that limits the dual batch to once per phase (the start
// of a run).
void pivot_batch_reset_phase(Problem *lp);
