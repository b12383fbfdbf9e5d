// Cover inequalities of binary knapsacks  sum w_k l_k <= c  (w_k > 0, l_k a
// binary column or its complement 1 - x), separated at a point x over the
// kernel's columns. The cover generators of the kernel call them on the
// knapsack of a base row; conflict analysis and implied-bound derivation
// call them on knapsacks of their own.
//
// Terms: the LP value of an item is x' = x[column], or 1 - x[column] for a
// complemented item. The ordering key (per kernel column, may be null) fixes
// every lifting sequence: items whose key is exactly 0 first by weight
// descending, then the others by key ascending; without keys all of them by
// weight descending. Every procedure starts with the partition of the
// items into the zero set (x' below a threshold), the fixed set (x' above
// one minus it, while the remaining capacity exceeds the weight by more than
// 1e-6: the item leaves and its weight comes off the capacity) and the
// fractional set.
//
// Results are stated in the kernel's columns: an item with coefficient c
// adds c to its column, or -c to the column and -c to the right-hand side
// when it is complemented. A column listed by two items gets two entries.
// Coefficients are integers.
//
// Work: the procedures' item arrays live in a generator-owned slot of the
// kernel (kKnapsackScratchSlot) and the lifting table (least weight per
// coefficient sum) in CutKernelWork::lift_table; both only grow and are
// reused between calls, so the standard procedure allocates nothing once
// they are large enough.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutKernelWork;

// The knapsack the procedures exchange (arrays of count entries).
struct KnapsackItems {
  int32_t count;
  const int32_t *column;
  const double *weight;        // > 0
  const int32_t *complemented; // 1: the item is 1 - x of its column
  double capacity;
};

// A result: sum coef[k] x[column[k]] <= rhs, count 0 for no cut. column and
// coef are the caller's arrays of at least the knapsack's item count.
struct KnapsackCut {
  int32_t count;
  double rhs;
  int32_t *column;
  double *coef;
};

// The owned kernel slot of the item arrays.
constexpr int32_t kKnapsackScratchSlot = 11;
// Knapsacks with more items are not examined.
constexpr int32_t kKnapsackMaxItems = 50000;
// Lifting-table limits: above kLiftTableJump entries the table jumps to
// kLiftTableMax; more entries, or a coefficient sum above kLiftMaxCoefSum,
// end the lifting without a cut.
// The first table has room for coefficient sums up to a few hundred.
constexpr int64_t kLiftTableFirst = 512;
constexpr int64_t kLiftTableJump = 50000000;
constexpr int64_t kLiftTableMax = 100000000;
constexpr double kLiftMaxCoefSum = 99999998;
// An unreachable coefficient sum in the lifting table.
constexpr double kLiftUnreachable = 1e37;

// Makes the kernel's lifting table hold at least `entries` entries, its
// contents kept. False when the limits forbid it or memory runs out (the
// old table then stays).
bool knapsack_lift_table_reserve(CutKernelWork *kernel, int64_t entries);

// The partition of the items at threshold theta (zero set x' < theta, fixed
// set x' > 1 - theta). xv[k] receives the LP value of every item; frac gets
// the fractional items in item order, zero_fixed the zero items from its
// start and the fixed items from position count - 1 backwards (the most
// recently fixed lowest). *remaining is the capacity less the fixed weights,
// *eps 1e-6 times it when it exceeds 1, else 1e-6. When the fractional
// weights sum below remaining + eps no cover exists and *nfrac is 0.
// Returns remaining + eps.
double knapsack_partition_items(const KnapsackItems *ks, const double *x, double theta, double *xv, int32_t *frac,
                                int32_t *nfrac, int32_t *zero_fixed, int32_t *nzero, int32_t *nfixed,
                                double *remaining, double *eps, TickCounter *ticks);

// The inequality being lifted, over item indices: sum coef[item[k]] l <= rhs
// (coef indexed by item).
struct KnapsackInequality {
  int32_t count;
  int32_t *item;
  double *coef;
  double rhs;
};

// Down-lifting of fixed items (exact and sequence-dependent): the table is
// rebuilt from the inequality (entries 0..coefficient sum), then each fixed
// item, in the ordering-key sequence, raises *capacity by its weight w and
// joins with coefficient B - rhs when that is positive, B the largest
// coefficient sum of least weight below capacity + w + tol; the right-hand
// side becomes B and the table takes the item. order is scratch of nfixed
// entries. On return the table holds every coefficient sum of the lifted
// inequality (entries 0..its coefficient sum). 0, or 1 when the table cannot
// hold what is needed (no cut).
int knapsack_lift_fixed_items(CutKernelWork *kernel, const KnapsackItems *ks, const int32_t *fixed, int32_t nfixed,
                              const double *key, double *capacity, double tol, KnapsackInequality *ineq,
                              int32_t *order, TickCounter *ticks);

// The standard procedure: partition at 1e-5; a lifted pack inequality when
// it is violated by more than 0.1, else the single-item inequality (items of
// weight at least the capacity sum to at most 0), else an extended minimal
// cover; then the fixed items are lifted down exactly and the zero items up
// by a fractional-knapsack bound. 0 (out->count 0 without a cut), ZRVERR_NULL_POINTER
// without a kernel or knapsack, ZRVERR_NO_MEMORY out of memory.
int knapsack_cover_separate(CutKernelWork *kernel, const KnapsackItems *ks, const double *x, const double *key,
                            KnapsackCut *out, TickCounter *ticks);

// The greedy cover with exact lifting. mode: 2 lifts exactly, 4 lifts
// exactly unless the cover and the remaining fractional items number 3 to
// limit (then the exact separation runs), any other value leaves the cover
// to the exact separation. margin: the violation a cut must exceed. limit:
// the largest item count of the exact separation (0: never). *exact is 1
// when the result came from the exact separation. Tolerances: the partition
// threshold is the integrality tolerance, the weight tolerance the
// feasibility tolerance (times the capacity when it exceeds 1). 0, ZRVERR_NULL_POINTER,
// ZRVERR_NO_MEMORY, or the status of an LP call of the exact separation.
int knapsack_cover_greedy(Environment *env, CutKernelWork *kernel, const KnapsackItems *ks, double margin,
                          const double *x, const double *key, int32_t mode, int32_t limit, KnapsackCut *out,
                          int32_t *exact, TickCounter *ticks);

// Exact separation over the knapsack polytope of n <= 32 items (weights,
// LP values xv, capacity): a small LP over the maximal feasible item sets
// decides whether xv lies in the polytope; when its value exceeds
// 1 + margin / n, the optimal duals, scaled by the basis determinant, give
// sum coef_k l_k <= *rhs with integer coefficients (*found 1). Answers 0
// (also without a cut), -1 (no item or more than 32), -2 (an infinite
// weight, or too many maximal sets), -3 (a dual above 1 in magnitude), -4
// (determinant 0 or above 2.1e9), -5 (scaled duals not integral, or the
// result fails a maximal set), -6 (right-hand side not integral), ZRVERR_NO_MEMORY, or
// an LP status. The LP runs in env with presolve off and tight tolerances
// in a run scope; the user's values never change.
int knapsack_cover_lp_separate(Environment *env, int32_t n, const double *weight, const double *xv, double *coef,
                               double *rhs, double capacity, double margin, int32_t *found, TickCounter *ticks);

// The covering LP over maximal item sets: min sum_S lambda_S subject to
// sum over the sets S holding item i of lambda_S >= xv_i (one 'G' row per
// item, one column per mask, 0 <= lambda <= 1e20), solved by the primal
// simplex in env with presolve off and tight tolerances in a run scope (the
// user's values never change) on a scratch problem freed before return.
// *solved is 1 only at an optimal basis; then *value is the optimum, pi
// (n) the row duals and, when both are given, cstat (nmasks) and rstat (n)
// the basis statuses. 0 (also when not solved), ZRVERR_BAD_ARGUMENT (n
// outside 1..32, no mask), ZRVERR_NULL_POINTER, ZRVERR_NO_MEMORY or the status of an LP operation.
int knapsack_covering_lp(Environment *env, int32_t n, const uint32_t *masks, int64_t nmasks, const double *xv,
                         int32_t *solved, double *value, double *pi, int32_t *cstat, int32_t *rstat,
                         TickCounter *ticks);

// The maximal item sets of weight at most capacity (raised by 1e-14 times
// the last weight) over items 0..last, as bit masks (bit k: item k), into
// masks[0..mask_capacity). 0 done, 1 the list filled up, 2 fewer than two
// items or more than 32, 3 an infinite weight (1e75 or more).
int knapsack_enumerate_maximal_sets(int32_t last, const double *weight, int64_t mask_capacity, uint32_t *masks,
                                    int64_t *mask_count, TickCounter *ticks, double capacity);
