// The knapsack cover generators of the cut kernel: code 1 derives a lifted
// cover inequality from a base row relaxed to a binary knapsack over the
// kernel's bounds (globally valid, type Covers); code 2 does the same over
// the node bounds the kernel holds (valid in the node's subtree, type
// LocalCovers).
//
// Both clear the output row first, read the base row  sum a_j x_j <= beta
// over structural and slack columns without changing it, and leave the
// output row either empty or holding a cut violated at x by at least tol;
// *efficacy is its violation (0 without a cut). Statuses: 0 with or
// without a cut, ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER without a kernel, or
// the status of an LP call of the exact separation (code 1 only).
//
// Code 1 runs the procedures the hidden cover-mode parameter names
// (mip/cuts/knapsack_cover.h): 0 and 1 the standard procedure, then the
// greedy one when the exact item limit is asked for (a negative knapsack
// size parameter); 2 and 4 the greedy one alone; 3 the greedy one, then the
// standard procedure when it found nothing without its exact separation.
// Code 2 runs the standard procedure only and keeps terms of small range.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutRow;
struct CutKernelWork;
struct MipSolveRecord;

int knapsack_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                            const double *x, const double *rc, double tol, CutRow *cut, double *efficacy);
int knapsack_local_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                                  const double *x, const double *rc, double tol, CutRow *cut, double *efficacy);
