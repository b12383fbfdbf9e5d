// Fixing a MIP at one of its solutions: the problem-type change to a fixed
// type at the incumbent or at a member of the solution pool.
#pragma once

#include "runtime/core.h"

struct Problem;

// Changes the problem to the fixed type (3 or 8, else 1022) at solution
// `index` of the pool, or at the incumbent for index -1. The values of a pool
// member are copied for all columns first (its status, 1200 for a bad index
// or 3024 without a pool, returned); the copy is freed on every path.
int mipdata_chgprobtype_solnpool(Environment *env, Problem *lp, int type, int index);
