// The GUB cover generator of the cut kernel (code 0, type GubCovers): a
// base row relaxed to a binary knapsack whose items fall into disjoint
// cliques of the clique table (at most one item of each can be 1) gives a
// cover taking at most one item per clique, lifted clique by clique.
//
// Same contract as the knapsack cover generators (gen_knapsack_cover.h).
// Knapsacks of more than kGubCoverMaxItems items are not examined, by the
// generator nor by the marking.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutRow;
struct CutKernelWork;
struct CliqueTable;
struct MipSolveRecord;
struct Problem;

constexpr int32_t kGubCoverMaxItems = 500;

int gub_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                       const double *x, double tol, CutRow *cut, double *efficacy);

// Marks, in the record's row flag words, the row sides whose knapsack has
// clique structure worth the generator (ROW_GUB_LE, ROW_GUB_GE); *count gets
// the number of sides marked. Nothing is marked without a clique table or
// flag words. 0 or ZRVERR_NO_MEMORY (nothing marked).
int gub_cover_mark_rows(Environment *env, Problem *lp, MipSolveRecord *record, int32_t *count);

// The marking's test on one knapsack (count items: columns and positive
// weights): *found is 1 when some clique of the table holds two of the
// items (through either membership list of their columns) whose weights
// sum to at most capacity + 1e-10. lightest holds one entry per clique of
// the table, all 1e75 on entry and on return; touched has room for one
// entry per clique. More than kGubCoverMaxItems items: *found 0. 0, or
// ZRVERR_NULL_POINTER for a missing array.
int gub_knapsack_has_clique_pair(int32_t count, const int32_t *columns, const double *weights, double *lightest,
                                 int32_t *touched, const CliqueTable *table, double capacity, int32_t *found,
                                 TickCounter *ticks);
