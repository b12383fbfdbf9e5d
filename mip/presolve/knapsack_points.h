// The points of a knapsack that the coefficient LP of coefficient reduction
// is built from (mip/presolve/coefficient_reduction.h).
//
// The knapsack has k classes with weights w_0 < w_1 < ... < w_(k-1) (all
// positive), integral multiplicities m_j and capacity b; a point gives each
// class a count x_j in 0..m_j. Pass 1 enumerates the maximal points whose
// weight fits the capacity; pass 0 enumerates, in the complemented space
// y_j = m_j - x_j, the maximal points whose weight fits the excess
// S = sum w_j m_j - b less a tolerance: the minimal points x that exceed the
// capacity. Every point becomes one column of the LP, whose rows are the k
// class rows followed by the normalisation row k:
//   - pass 1: objective 0, entry -x_j in class row j, +1 in row k; every
//     class with x_j < m_j is marked (marks[j] = 1; the caller clears the
//     marks before pass 1);
//   - pass 0: objective 1, entry x_j = m_j - y_j in class row j, -1 in row k.
// Columns have bounds [0, 1e20] and no name.
//
// With integral weights the capacities are b + 0.5 (pass 1) and S - 0.5
// (pass 0). Otherwise, with eps = ZRV_PARAM_EPRHS of env and
// d = max(10, 1e-10 b / eps), a point is enumerated against the capacity
// K = b + eps/d (S - d eps) and must be told apart from the looser K' =
// b + d eps (S - eps/d): a point, or one more unit of a class, that fits K'
// but not K cannot be called feasible or not, and the pass gives up. It also
// gives up once the LP holds more than 2500 columns (the 2501st is added).
// Giving up is no failure: *abort is set to 1 and the columns added stay.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Environment;
struct Problem;

// Most columns the coefficient LP may hold.
constexpr int32_t kKnapsackPointColumns = 2500;

// Adds the points of one pass (1 feasible, 0 complemented) as columns of lp
// (a problem of the environment child with k + 1 rows). Work arrays: counts
// (k ints), rows (k + 1 ints), values (k + 1 doubles), marks (k ints).
// Returns 0 or the status of the failing column add.
int coefred_add_points(Environment *env, int32_t k, const double *weights, const double *mults, int all_integral,
                       Environment *child, double b, Problem *lp, int32_t *counts, int32_t *rows, double *values,
                       int32_t *marks, int *abort, int pass, TickCounter *ticks);
