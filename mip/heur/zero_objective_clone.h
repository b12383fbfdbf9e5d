// The zero-objective clone: a search without incumbent looks for any first
// solution by cloning the whole MIP problem onto a child environment,
// dropping its objective and running a short MIP search there (100 nodes,
// one thread). Every solution of the zero-objective problem is optimal for
// it, so only an optimal end of the child's search is used. The point then
// becomes an incumbent of the real problem either directly (its true
// objective computed, the lazy rows checked, offered below the cutoff) or
// through the working LP with its integer columns fixed
// (heur_fix_and_solve).
//
// Only a lack of memory is reported: every other failure (of the clone, of
// the child's search, of the acceptance or of the node's restore) ends the
// call quietly with 0 and nothing found. A caller that handed a node gets
// it back packed, so it installs the node's subproblem again whatever
// happened; without a node the working LP is left with the fixings.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The two callers: the tree search after a restart (the working LP route,
// the pump on in the child) and the start heuristics before the root LP
// (the direct route, the child without pump and cut passes).
enum ZeroObjectiveVariant : int32_t {
  ZERO_OBJECTIVE_TREE = 0,
  ZERO_OBJECTIVE_START = 1,
};

// One zero-objective search for ctx (its MIP problem, solve record, working
// LP, node or null, thread, and open nodes: negative writes no node-log
// line). direct nonzero offers the child's point at its own objective;
// otherwise through the working LP. found and objective may be null; they
// are written on every return (0 and 1e75 unless a solution was
// installed). 0 or ZRVERR_NO_MEMORY.
int heur_zero_objective_clone(const HeurContext *ctx, int32_t variant, int32_t direct, int32_t *found,
                              double *objective);

// The tree search's call: the tree variant through the working LP.
int heur_zero_objective_clone_tree(const HeurContext *ctx);

// The tree search's conditions for the call, apart from once per search and
// the missing incumbent: no quadratic constraints, no special ordered sets,
// no lazy constraints, no incumbent callback. 1 when it may run.
int heur_zero_objective_clone_applies(Environment *env, Problem *mip_problem, const MipControl *control);
