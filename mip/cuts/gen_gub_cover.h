// The GUB cover generator of the cut kernel (code 0, type GubCovers): a
// base row relaxed to a binary knapsack whose items fall into disjoint
// cliques of the clique table (at most one item of each can be 1) gives a
// cover taking at most one item per clique, lifted clique by clique.
//
// Same contract as the knapsack cover generators (gen_knapsack_cover.h).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutRow;
struct CutKernelWork;
struct MipSolveRecord;
struct Problem;

int gub_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                       const double *x, double tol, CutRow *cut, double *efficacy);

// Marks, in the record's row flag words, the row sides whose knapsack has
// clique structure worth the generator (ROW_GUB_LE, ROW_GUB_GE); *count gets
// the number of sides marked. Nothing is marked without a clique table or
// flag words. 0 or ZRVERR_NO_MEMORY (nothing marked).
int gub_cover_mark_rows(Environment *env, Problem *lp, MipSolveRecord *record, int32_t *count);
