// Coefficient reduction by LP: inequality rows over integer columns are
// rewritten with new coefficients and right-hand side that admit exactly the
// same integer points, and rows that can never be violated are removed.
//
// A row is brought into knapsack form: u = 1 for 'L', -1 for 'G', b = u rhs;
// a column with u a < 0 is complemented at its upper bound (x = ub - col),
// any other is taken at its lower bound (x = col - lb), each giving an item
// of weight |u a| > 0 and range ub - lb. Items of equal weight form a class
// whose multiplicity is the sum of their ranges. A small LP "coeflp" in a
// child environment (feasibility and optimality tolerances 1e-9, 100
// iterations) gets one row per class plus a normalisation row and one column
// per maximal feasible and per minimal infeasible point of the classes
// (mip/presolve/knapsack_points.h); it is solved with the primal simplex, and
// its row duals are the new class coefficients a_j and the new capacity
// beta: every feasible point satisfies a x <= beta and every infeasible one
// exceeds it by at least 1. Results are remembered per knapsack in the
// presolve record's cache (presolve/working/coef_reduction_cache.h), the
// reduced rows as knapsacks of their own, so no knapsack is solved twice.
//
// Rows considered: active, at least two active entries, all on binary or
// general integer columns, sense other than 'E'; all rows, or the round's
// changed-row list when the work lists are live. Left alone: a column whose
// taken bound is 1e6 or more in magnitude, whose range is 1e6 or more or
// whose bounds are not integral, a negative capacity (no integer point), a
// single class, more than 65536 candidate points, an enumeration that gives
// up, an LP that does not end optimal, integral weights whose LP result is
// not integral, a negative class coefficient.
//
// Run by MIP presolve when its coefficient-reduction level is 3. Tested on
// presolve records directly.
#pragma once
#include <cstdint>

struct Environment;
struct PresolveData;

// What one call did (for the presolve summary and the tests).
struct CoefReductionStats {
  int32_t rows_removed;    // rows that can never be violated
  int32_t rows_rewritten;
  int32_t lps_solved;      // coefficient LPs optimised
  int32_t cache_hits;      // knapsacks answered by the cache
};

// The pass over the presolve record of a MIP (nothing happens for an LP's
// record). Returns 0; 1001; the status of a failing call on the LP, a
// presolve operation or the cache; or the negated status of a failing
// primal simplex solve (already reported). Rows rewritten before a failure
// stay rewritten, and the matrix is compacted when one was. stats may be
// null.
int coefred_reduce_rows(Environment *env, PresolveData *pd, CoefReductionStats *stats = nullptr);
