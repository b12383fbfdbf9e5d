// Pairs of constraint rows whose non-binary parts cancel: a non-negative
// multiple of the second row (any multiple when it is an equation) added to
// the first leaves a row over binary columns only, a knapsack from which
// covers and conflicts between binaries can be read.
//
// Both rows of a pair are read in their <= form (a row of sense 'G' negated);
// the multiplier is that of the second row's <= form. The root builds the
// list once, before the clique table; it is part of the solve record (freed
// with it, copied into every worker's record) and read through
// mip_solve_row_pairs. The cover separator aggregates pairs into base rows,
// the clique detection turns them into binary rows (aggpairs_combine). A row
// that is relaxed or emptied invalidates the pairs naming it
// (aggpairs_drop_row).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;

// One allocation: the header and its three arrays.
struct RowPairList {
  int32_t count;
  int32_t *first;       // row taken with multiplier 1; -1 when invalidated
  int32_t *second;      // partner row; -1 when invalidated
  double *multiplier;   // of the partner's <= form
};

// The record's list; null when there is none.
RowPairList *mip_solve_row_pairs(const MipSolveRecord *rec);

// Finds the pairs of the problem's rows (column-wise matrix, types, senses
// and right-hand sides) over the record's row copy and root bounds and
// replaces the record's list by them; no list when the problem has no
// binary column, only binary columns, or no pair is kept. The scan is
// bounded by 100 n + 100000 column entries and 2 m pairs. 0, 1001 (no list
// stored), ZRVERR_NULL_POINTER, or the termination check's status mapped to
// a MIP stop status (the pairs found so far stay).
int aggpairs_build(Environment *env, Problem *problem, MipSolveRecord *rec);
// Whether a run builds the row pairs: cuts on, the hidden switch of row
// aggregation on, and not both covers and clique cuts off.
bool aggpairs_wanted(Environment *env, const MipSolveRecord *rec);
// Frees the record's list (a root that builds none must not keep the list
// of an earlier problem).
void aggpairs_clear(MipSolveRecord *rec);
// Frees the list and clears the pointer; a null list is a no-op.
void aggpairs_free(RowPairList **list);
// An exact copy; 0, or 1001 with *copy null. A null list copies to null.
int aggpairs_copy(RowPairList **copy, const RowPairList *list, TickCounter *ticks);
// Invalidates every pair naming the row in either field.
void aggpairs_drop_row(Environment *env, RowPairList *list, int32_t row);
// The aggregated binary row of the pair (first, second, multiplier): the
// non-binary columns cancel, the binary ones with |value| > 1e-10 stay in
// ind/val (room for the problem's columns), rhs in *rhs; strengthened over
// the record's root bounds. dense: ncols doubles, all zero, left all zero.
// *count 0 for a redundant row (its largest activity below rhs plus the
// feasibility tolerance), or when the non-binary parts of the rows no
// longer cancel; *count 0 and *rhs 1e75 for an invalidated pair.
void aggpairs_combine(Environment *env, const Problem *problem, const MipSolveRecord *rec, int32_t first,
                      int32_t second, double *dense, double multiplier, int32_t *count, double *rhs, int32_t *ind,
                      double *val);
// Makes every coefficient positive: a negative one is negated, its
// magnitude added to *rhs and flags[k] set to 1 (the binary is replaced by
// its complement); flags[k] is 0 otherwise.
void row_complement_negatives(Environment *env, const char *ctype, int32_t count, double *rhs, const int32_t *ind,
                              double *val, int32_t *flags);
