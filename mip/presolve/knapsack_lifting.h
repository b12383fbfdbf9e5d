// Lifting of binary knapsack rows in the MIP presolve's closing stage (run
// when hidden parameter 1059 is 1), in place on the presolve record
// (presolve/driver/presolve.h).
//
// A one-sided row whose active columns are all binary is brought into
// knapsack form (columns with a coefficient of the wrong sign complemented,
// y = 1 - x). Exact subset sums of its weights lower the capacity to the
// largest sum that fits; then, from the last column down to the first, each
// weight is raised to the capacity less the largest sum the other columns
// (the earlier ones with their weights, the later ones with their lifted
// weights) reach together with it (sequential lifting). The 0-1 points of the
// row stay the same and the row gets tighter for the LP relaxation.
//
// Rows of sense 'E' take no part: their two sides would need separate
// treatment, and an equality can be infeasible where its less-or-equal side
// alone is not.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;

// Size of the subset-sum lists; a row needing more than
// kKnapsackLiftMaxSums sums is left unchanged.
constexpr int32_t kKnapsackLiftListSize = 10000;
constexpr int32_t kKnapsackLiftMaxSums = kKnapsackLiftListSize - 1;

// Lifts every qualifying active row, in index order. The row-wise entry and
// the column-wise entry (found by searching the column's slice) of every
// coefficient are written, and the row's activity bounds recomputed. Counts
// one coefficient change per lowered capacity and per lifted weight.
// 0, or ZRVERR_NO_MEMORY with the record unchanged.
int mip_presolve_knapsack_lift(Environment *env, PresolveData *pd);
