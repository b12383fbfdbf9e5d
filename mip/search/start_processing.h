// Processing of a problem's MIP starts before the root: each start, by its
// effort level, is checked or solved with its integer values fixed, and the
// solutions it defines are offered to the problem's incumbent.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct Stopwatch;

// The statuses that end the processing without an error (optimal, limits,
// abort, ...).
int mipstart_is_stop_status(int status);

// Evaluates the starts of lp in position order. continuation: lp held a
// solve record before this optimization (starts of level -1, built from its
// solutions, are then skipped). warn: print the warning when no start gave a
// solution. Result 0, a stop status (with an incumbent 108 -> 107,
// 114 -> 113, 132 -> 131), in refine mode 103 (no solution) or 104, or an
// error status.
int mip_start_process(Environment *env, Problem *lp, Stopwatch *run, int continuation, int32_t *first_start,
                      int warn, double epint);

// Replaces the problem's starts by its solutions: the incumbent's vector as
// start 0, then the solutions of the pool, each full length with level -1
// and the names m1, m2, ... Without any solution the problem keeps no
// starts.
int mipstart_from_previous_solutions(Environment *env, Problem *lp);
