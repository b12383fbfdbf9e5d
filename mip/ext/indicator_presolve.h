// Presolve of the indicator constraints of the general-constraint store
// before they become table entries, rows and columns: relations the bounds
// decide are settled, indicator columns fixed, indicators between two
// binaries replaced by rows, and relations a dual argument shows to be
// unnecessary removed, each removal recorded as an auxiliary rule that
// restores the indicator column's value from the row at a point. The store's
// constraints themselves are never changed: what is left to build is handed
// to the linearisation (modeling/gc_indicator_linearize.h).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_indicator_linearize.h"

// Presolves (when ZRV_PARAM_PREIND is 1, hidden parameter 1107 is not 0 and
// ZRV_PARAM_REDUCE is 2 or 3) and linearises the problem's stored indicator
// constraints. row_mask (may be null): one entry per row, rows marked
// nonzero are redundant and left out of the lock counts. 0 without a store;
// 1001, or the status of a row, column or rule addition.
int preind_presolve_indicators(Environment *env, Problem *lp, const int32_t *row_mask);

// The reduction alone: out receives one relation per stored constraint.
// Bound changes and rows it adds stay in the problem, also on failure.
int preind_reduce_indicators(Environment *env, Problem *lp, IndicatorRelation *out, const int32_t *row_mask);

// Adds amount times the lock-giving relations of a constraint's row (type,
// sense) to the locks of its columns.
void preind_count_row_locks(const SparseVecBuf *row, int32_t type, char sense, int64_t *up, int64_t *down,
                            int64_t amount);

// The row over binaries z and x saying that z at its active value d implies
// x = n, with the given sense ('E' both ways, 'G' the implication, 'L' its
// converse).
int preind_add_binary_link_row(Environment *env, Problem *lp, int32_t z, char sense, int32_t x, int32_t d,
                               int32_t n);
