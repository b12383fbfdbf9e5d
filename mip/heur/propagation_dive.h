// The propagation dive (method id 33): fixes the integer columns one at a
// time without looking at LP values, always the one with the narrowest
// domain next (ties: the smaller |objective coefficient|, then the first),
// first at its upper bound and, when bound propagation proves that empty, at
// its lower bound; the propagation engine carries every fixing through the
// rows. With every integer column fixed, the node LP is solved over the
// fixed bounds and an integral optimum below the cutoff is offered as
// incumbent. The node LP is restored on every path.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The method: 0, ZRVERR_NO_MEMORY, a termination status mapped for a MIP
// without solution, or the status of an LP solve, a bound change or the
// restore. *found 1 and *objective the incumbent's when one was installed.
int heur_propagation_dive(const HeurContext *ctx, int32_t *found, double *objective);

// The next column to fix among the count listed columns (indices into lower,
// upper and obj): the smallest upper - lower, then the strictly smaller
// |obj|, then the first. -1 for an empty list.
int32_t heur_narrowest_column(const int32_t *cols, int32_t count, const double *lower, const double *upper,
                              const double *obj);
