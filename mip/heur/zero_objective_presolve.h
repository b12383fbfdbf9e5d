// The zero-objective presolved sub-MIP: looks for any feasible point of a MIP
// before its root LP. Discrete columns are fixed at a bound that an activity
// analysis of the rows shows to be safe, the objective is removed, MIP
// presolve shrinks what is left and, when presolve has at least halved the
// nonzeros, the reduced problem is solved as a feasibility sub-MIP on the
// same environment with heuristics and cuts damped. A point is mapped back,
// checked on the problem and offered to the record's incumbent at its true
// objective.
//
// The problem leaves as it came (unscaled): its bounds, its objective and no
// presolve record. The environment's settings and its cleared callbacks last
// only for the call; the user's values as the interface reads them never
// change.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// Works on ctx->env, ctx->mip_problem and ctx->solve (its incumbent and
// pool), with ctx->search_ctype as the column types (null: the problem's)
// and MIP presolve from ctx->search. node_limit bounds the sub-MIP's nodes.
// *node_limit_hit (may be null) becomes 1 when the sub-MIP stopped at that
// limit, else 0.
//
// Nothing is done (0) without a presolve operation, with a semi-continuous
// or semi-integer column, or when the problem carries a presolve record
// already. Returns 0, ZRVERR_NO_MEMORY, or ZRV_MIP_ABORTED_NO_SOLUTION,
// ZRV_MIP_TIME_LIMIT_NO_SOLUTION, ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION when
// presolve was stopped by a limit; other failures of presolve or of the
// sub-MIP are not reported (0), those of the incumbent update are.
int heur_zero_objective_submip(const HeurContext *ctx, int64_t node_limit, int32_t *node_limit_hit);
