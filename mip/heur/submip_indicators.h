// The single-column indicator table of the MIP a sub-MIP heuristic works on,
// carried into the sub-MIP so that every solution of it satisfies the
// entries. Two steps around heur_submip_build (called without a column
// list, so a column the builder removes sits at its lower bound):
//   - before it, the fixings the entries imply go into the caller's bounds:
//     an indicator fixed at its active value bounds its target, a fixed
//     target that breaks the condition fixes the indicator at the inactive
//     value;
//   - after it, every entry whose indicator and target both remain is given
//     to the sub-MIP as its own table over the sub-MIP's columns (exact: the
//     sub-MIP's search honours the table).
// Retired and dropped entries are left out (their rows carry them).
#pragma once
#include <cstdint>

#include "model/mipparts.h"

struct Environment;
struct Problem;

// Tightens lower/upper (one entry per column of the table's problem, n of
// them) by the entries of t (null or empty: nothing). *infeasible becomes 1
// when the fixings contradict an entry. 0, or ZRVERR_INDEX_RANGE for an entry
// whose columns lie outside 0..n-1.
int heur_submip_indicator_bounds(const IndicatorData *t, int32_t n, double *lower, double *upper, double tol,
                                 int *infeasible);

// Gives sub (built on child from the bounds lower/upper that the previous
// step tightened; colmap as the builder wrote it) the table of the entries
// whose columns both remain. An entry with a removed column is checked at the
// removed column's value; one that is broken there, or that cannot be judged
// because a kept indicator faces a removed target it breaks, sets
// *infeasible. sub null: the check only. 0, ZRVERR_NO_MEMORY or the status of
// the installation (sub then has no table).
int heur_submip_indicator_table(Environment *child, const IndicatorData *t, Problem *sub, int32_t n,
                                const int32_t *colmap, const double *lower, const double *upper, double tol,
                                int *infeasible);
