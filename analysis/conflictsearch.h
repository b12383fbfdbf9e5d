// The conflict search: bisection over the candidate groups ordered by
// preference, then one group at a time, with the test chosen by the
// algorithm; relaxations go through the in-place harness.
#pragma once
#include "analysis/conflict.h"

// Runs a search over the groups with the algorithm (not 4); carried counts
// groups proved earlier. Sets the problem's solution status to the
// conflict status reached and stores *out (none for status 30). Answers 0,
// 1720 (result stored, status 32) or an error (no result). The problem is
// put back exactly; a failed restoring step answers 1001.
int refine_search_run(Environment *env, Problem *lp, int algorithm, const ConstraintGroups *cg, int64_t carried,
                      int32_t *gstat, ConflictResult **out);
