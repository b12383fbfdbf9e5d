// Fixing inside symmetric patterns. The blocks of a pattern are
// interchangeable: when a row meets one element of every block with the
// same coefficient and allows at most k of the R blocks of a range (blocks
// whose bounds still agree) to move that element away from its lower bound
// (or its upper bound), R - k of them can be fixed at that bound without
// losing every optimal solution, and which ones does not matter. Among the
// rows that allow it, the one whose fixing looks costliest for the LP
// solution (by pseudo-costs) is taken, and the blocks the LP solution
// already puts nearest to the bound are fixed.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;
struct Problem;
struct SymmPatternSet;

// Fixes columns of the set's patterns in the record's root bounds
// (glob_lb/glob_ub) of the problem lp, using its matrix, the record's row
// copy when it matches lp and the record's pseudo-costs. x (may be null): an
// LP solution over the columns; with it, the new bounds are also written
// into the node LP (lp->node, else lp) when something was fixed. *fixed (may
// be null) receives the number of columns fixed. An empty or null set does
// nothing. Only binary and general-integer columns with finite, integral
// bounds are fixed. The caller must not hold the record's lock. 0,
// ZRVERR_NO_MEMORY (nothing changed), the lock's status, or the status of
// writing the node LP's bounds.
int symm_pattern_fixing(Environment *env, Problem *lp, MipSolveRecord *rec, const SymmPatternSet *set,
                        const double *x, int64_t *fixed);
