// The barrier with crossover as the LP drivers run it (ZRVbaropt,
// ZRVhybbaropt, LP method 4, the QP method switch): presolve,
// the barrier on the presolved problem, the crossover to a basis in the
// simplex main loops and the mapping back, every parameter it changed put
// back on return.
#pragma once
#include "model/problem.h"
#include "runtime/ticks.h"

// Crossover code 0 (the parameter's choice), -1 none, 1 primal, 2 dual.
// 0 or a status.
int hybrid_barrier_crossover(Environment *env, Problem *lp, Stopwatch *sw, int crossover);
