// The node problem solved as a feasibility MIP (method id 28): the working
// LP over the node's working bounds, with the problem's column types and a
// zero objective, is searched by the full MIP optimizer for a first integer
// point within the sub-MIP node limit; a solution is fixed and solved on the
// working LP and offered as incumbent. The search runs on the calling
// environment: its settings live in a run scope (the user's values never
// change), its callbacks are put aside and its standard channels muted for
// the nested run, and everything comes back on every path.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The method of id 28: 0 or a status; *found and *objective as every
// method's.
int heur_node_mip_solve(const HeurContext *ctx, int32_t *found, double *objective);

// The sub-MIP statuses whose solution is handed on: integer optimal (also
// within tolerance), node limit and iteration limit with a solution. A
// solution limit is not among them.
bool node_mip_takes_status(int status);
