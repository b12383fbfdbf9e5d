// Exact covers of small binary knapsacks: cuts from the knapsack's convex
// hull.
//
// At the root, enumcover_build takes every row side the knapsack
// classification marked small (ROW_KNAPSACK_LE_SMALL / GE_SMALL of the
// record's flag words, set for knapsacks of two items up to the hidden
// knapsack mark size), enumerates the maximal feasible subsets of its
// binaries as bit masks and keeps them, set by set, in an EnumCoverSet in
// the record's shared slot MIP_SLOT_COVER_ENUM (shared by workers, never
// deep-copied). A side whose knapsack has fewer than two or more items than
// the mark size allows, or whose masks overflow the remaining mask room,
// loses its small mark (the cover separator then treats it as any other
// knapsack).
//
// In a round, enumcover_separate solves per stored set the covering LP over
// its masks at the node point (mip/cuts/knapsack_cover.h): an optimum above
// the threshold proves the point outside the hull, and the duals pi give the
// valid inequality sum pi_i y_i <= 1 over the members y (x or 1 - x). It is
// strengthened (row strengthening, mode 3, root bounds) and goes to the
// thread's pool as an enumerated cover cut (CutType::EnumCovers, tag 1).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;
struct CutPoolSet;

// One allocation per array; freed by enumcover_data_free.
struct EnumCoverSet {
  int32_t set_count;
  int32_t set_capacity;
  int64_t column_capacity;
  int64_t mask_capacity;   // 30 times the model's non-zeros
  int64_t *column_start;   // set_capacity + 1: set k's members are entries column_start[k] .. [k + 1] - 1
  int32_t *columns;        // a column, or -column - 1 for a binary used complemented
  int64_t *mask_start;     // set_capacity + 1
  uint32_t *masks;         // one per maximal feasible subset; bit i: the set's i-th member
};

// Masks per model non-zero the build may keep.
constexpr int64_t kEnumCoverMasksPerNonzero = 30;

// Frees the set and its arrays and clears the pointer; null is a no-op.
void enumcover_data_free(EnumCoverSet **set);

// Builds the sets of the problem's marked small knapsack sides (at most
// set_capacity sets of column_capacity members in all) and replaces the
// record's stored set by them (the old one is released even when none is
// found; nothing is stored then). mark_size is the run's knapsack mark size;
// nothing is built when it is below 2. control (may be null) lends its
// scratch arrays. 0, ZRVERR_NO_MEMORY (nothing stored, the partial set freed),
// ZRVERR_NULL_POINTER / ZRVERR_NO_PROBLEM, or the knapsack walk's status.
int enumcover_build(Environment *env, Problem *problem, MipSolveRecord *rec, MipControl *control,
                    int32_t set_capacity, int64_t column_capacity, int32_t mark_size);

// The record's stored set; null without one.
const EnumCoverSet *enumcover_stored(const MipSolveRecord *rec);

// The violation threshold of the covering LP's optimum: 1.03, or 1 plus the
// larger tolerance when both are at most 1e-9.
double enumcover_threshold(double eprhs, double epint);

// One pass over the stored sets at x (the node point, n columns of the
// problem) under the budgets; cuts go to the set's pool of thread. Outputs
// are written on every return: the cuts and non-zeros the pool took. 0,
// ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER, the covering LP's or the pool's status.
int enumcover_separate(Environment *env, Problem *problem, const double *x, MipSolveRecord *rec,
                       int64_t cut_budget, int64_t nonzero_budget, CutPoolSet *set, int32_t thread,
                       double threshold, int32_t *cuts, int64_t *nonzeros);
