// The repair of an integer-feasible LP point whose values break a row of the
// MIP problem beyond the feasibility tolerance (a continuous column covered
// by a tiny share of an integer column with a large coefficient, or a row
// the LP held only within its scaled tolerance): the integer columns are
// fixed at their rounded values and the LP over the continuous columns is
// solved again on an unscaled copy of the problem (of the LP that found the
// point when it is given: its rows beyond the model's are cuts and the rows
// of lazy constraints that cut off earlier points), with the model's own
// lazy rows as ordinary rows of the copy.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// Solves the continuous problem left when every non-continuous column of
// mip_problem is fixed at x rounded to the nearest integer, over the rows
// and bounds of node_lp when it is given with the problem's columns (else
// of mip_problem); on an optimal
// answer writes its n column values (integers exact) into out and sets
// *repaired to 1 when they satisfy mip_problem (mipdata_solution_is_feasible).
// *repaired 0 otherwise (infeasible, limit, or values that still break a
// row). 0, 1001, or the status of a failing copy or bound change.
int mip_repair_solution(Environment *env, Problem *mip_problem, Problem *node_lp, const double *x, double *out,
                        int32_t *repaired);
