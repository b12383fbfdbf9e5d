// Steps the knapsack cover procedures share (mip/cuts/knapsack_cover.h):
// the item arrays in the kernel's owned slot, the orders of items, the
// lifting table as a least-weight-per-coefficient-sum array and the mapping
// of an inequality over items back to the kernel's columns. Internal to
// mip/cuts.
#pragma once
#include <cstdint>

#include "mip/cuts/knapsack_cover.h"

// Per-item arrays of one call, each of count + 2 entries.
struct KnapsackScratch {
  double *xv;         // LP value of each item
  double *coef;       // coefficient of each item in the inequality (0: not in it)
  int32_t *frac;      // fractional items
  int32_t *zero_fixed;// zero items from the front, fixed items from the back
  int32_t *ineq;      // the inequality's items
  int32_t *order;     // a lifting sequence
  int32_t *ratio;     // the inequality's items by coefficient / weight
};

// The arrays for count items from the kernel's owned slot; false when it
// cannot be had.
bool knapsack_scratch(CutKernelWork *kernel, int32_t count, KnapsackScratch *s);

// Sorts the listed items by LP value descending, ties by weight descending,
// then by item.
void knapsack_order_by_value(const KnapsackItems *ks, const double *xv, int32_t *list, int32_t count,
                             TickCounter *ticks);
// Sorts the listed items by weight descending, ties by item.
void knapsack_order_by_weight(const KnapsackItems *ks, int32_t *list, int32_t count, TickCounter *ticks);
// Sorts the listed items into the ordering-key sequence.
void knapsack_order_by_key(const KnapsackItems *ks, const double *key, int32_t *list, int32_t count,
                           TickCounter *ticks);

// The lifting table over the kernel: entries 0..top hold the least weight
// of the inequality's items whose coefficients sum to each index.
struct LiftTable {
  CutKernelWork *kernel;
  int64_t top;
};
// Builds the table of the inequality (top = its coefficient sum); false
// when the limits forbid it.
bool lift_table_build(LiftTable *t, const KnapsackItems *ks, const KnapsackInequality *ineq, TickCounter *ticks);
// Adds an item of integer coefficient alpha and weight w (top grows by
// alpha); false when the limits forbid it.
bool lift_table_add(LiftTable *t, int64_t alpha, double w, TickCounter *ticks);
// The exact up-lifting coefficient of an item against bound = capacity +
// tolerance - weight: rhs minus the largest coefficient sum up to rhs whose
// least weight is below bound (rhs + 1 when there is none).
int64_t lift_table_coefficient(const LiftTable *t, int64_t rhs, double bound, TickCounter *ticks);

// Appends item i with coefficient c to the inequality.
inline void knapsack_ineq_add(KnapsackInequality *q, int32_t i, double c) {
  q->coef[i] = c;
  q->item[q->count++] = i;
}
// Clears the coefficients of the inequality's items and empties it.
void knapsack_ineq_clear(KnapsackInequality *q);

// The inequality's left side at the items' LP values.
double knapsack_ineq_activity(const KnapsackInequality *q, const double *xv);

// Greedy minimal cover over the ordered list: items are taken until their
// weight reaches a, then, from the last taken back to the first, every item
// whose removal leaves the sum at least a is dropped. The cover items join q
// with coefficient 1, in list order. *end is the list position after the
// last taken item, *sum the cover's weight, *heaviest its largest weight.
// False when the weights never reach a.
bool knapsack_greedy_minimal_cover(const KnapsackItems *ks, const int32_t *list, int32_t count, double a,
                                   KnapsackInequality *q, int32_t *end, double *sum, double *heaviest,
                                   TickCounter *ticks);

// Writes the inequality over the kernel's columns into out.
void knapsack_map_back(const KnapsackItems *ks, const KnapsackInequality *q, KnapsackCut *out);
