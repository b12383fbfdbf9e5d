// Symmetry detection: the permutations of columns and rows that map a model
// onto itself, found as the automorphisms of the model's coloured graph,
// with the size of the group they generate, handed to one of three users:
// the MIP (symmetric patterns), the LP's aggregation of symmetric columns
// and rows (orbit lists of both), and presolve of continuous columns (their
// orbits made equal in the aggregation forest).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct AggForest;

// Orbits as circular lists: next[e] is the next member of e's orbit, -1
// while e is alone; exactly one member of each orbit of two or more carries
// the representative flag. links counts the joins made. One block.
struct OrbitLists {
  int32_t n;
  int32_t links;
  int32_t *next;
  uint8_t *representative;
};

// A record of n elements, each alone; null with *status ZRVERR_NO_MEMORY
// (or ZRVERR_BAD_ARGUMENT for a negative n) when it cannot be made.
OrbitLists *orbit_lists_create(int32_t n, int *status);
// Frees the record and clears the pointer; null does nothing.
void orbit_lists_free(OrbitLists **lists);
// Joins b's orbit into a's: nothing when b already lies on a's list;
// otherwise b's members lose their representative flag and enter a's list
// just before a, and links grows by one. An element alone counts as its own
// list. Indices outside [0, n) are ignored.
void orbit_lists_merge(OrbitLists *lists, int32_t a, int32_t b);

// What a detection found, for callers that report it.
struct SymmDetectSummary {
  int64_t vertices;
  int64_t edges;
  int64_t generators;
  int64_t nodes;
  double group_size;        // product of the base points' orbit sizes (a lower bound when stopped)
  double log10_group_size;
  int32_t general;          // the graph has coefficient vertices
  int32_t per_column;       // ... built per column
  int32_t searched;         // 0: the model was not examined or the deadline passed before the search
  int32_t stopped;          // 1: node budget, 2: deadline
};

// The group-size line for a group of the given order (log10 of it): the
// whole number below 10^7, else mantissa and exponent. Empty for a trivial
// group. Returns the length written (at most cap - 1).
size_t symm_group_size_line(char *buf, size_t cap, double order, double log10_order);

// The detection. rec (may be null) gives the no-log flag; column_orbits and
// row_orbits (may be null) receive the orbits outside MIP mode; lower and
// upper are the column bounds (null: the problem's). tick_budget in counter
// units, 0 for none; *limit_hit (may be null) becomes 1 when the work
// exceeded it. mip_mode 1: every column moves, its type part of its colour,
// and the generators become the problem's symmetric patterns; 0: only
// continuous columns move. columns_only 1: generators on column vertices
// only (and the search branches on them only). summary (may be null)
// receives the figures. Quadratic problems and models with fewer than 2
// columns, 2 rows or 3 non-zeros are not examined (0). Returns 0,
// ZRVERR_NO_MEMORY (everything made here freed), the termination status as a
// MIP without solution reports it, or the pattern builder's status.
int symm_detect(Environment *env, Problem *lp, MipSolveRecord *rec, OrbitLists *column_orbits,
                OrbitLists *row_orbits, const double *lower, const double *upper, int64_t tick_budget,
                int32_t *limit_hit, int32_t mip_mode, int32_t columns_only, SymmDetectSummary *summary = nullptr);

// The MIP's detection: MIP mode, columns only, the root bounds of rec (the
// problem's bounds without a record); the patterns go to the problem's
// MipData.
int symm_detect_mip(Environment *env, Problem *lp, MipSolveRecord *rec, int64_t tick_budget, int32_t *limit_hit);

// The LP's detection: only continuous columns move; orbits of columns and of
// rows.
int symm_detect_lp(Environment *env, Problem *lp, OrbitLists *column_orbits, OrbitLists *row_orbits,
                   const double *lower, const double *upper, int64_t tick_budget, int32_t *limit_hit);

// Makes the columns of each orbit of continuous columns equal in the forest
// (x_f = x_e along each orbit's list, from the highest representative
// down), with the problem's column types and the given bounds. Returns the
// detection's status, ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER for a null forest,
// or the forest's status for a relation it refuses.
int symm_aggregate_continuous(Environment *env, Problem *lp, MipSolveRecord *rec, AggForest *forest,
                              double *lower, double *upper, int64_t tick_budget, int32_t *limit_hit);
