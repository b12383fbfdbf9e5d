// Tightened-row cuts: each model row, with the terms the node LP point
// leaves at (or near) their minimising bound moved to the right-hand side,
// strengthened by row strengthening, and when it then cuts off the point,
// lifted against its row by sub-MIPs (mip/prop/cut_lifting_submip.h). The
// cuts are valid for the whole search (root bounds of the solve record) and
// go to the thread's pool of the run's cut-pool set as type Tighten.
//
// The separator runs in the rounds whose mask holds the Tighten family (its
// level is the hidden tightened-row cut parameter: the root takes the family
// from level 0 on, the node loop as it takes the other families).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipData;
struct MipSolveRecord;
struct CutPoolSet;

// One separation over the rows of mip_problem (its senses and right-hand
// sides, the solve record's row copy, the record's root bounds) at the LP
// point x, or at the control record's node point when x is null. An 'L' row
// is used as it is, a 'G' row negated, an 'E' row both ways; other rows not
// at all. Stops once cut_budget cuts or nonzero_budget nonzeros were added;
// nothing at all when either budget or the row count is below 1, or when the
// problem (scaled, of another size than the record) does not match the row
// copy. *cuts and *nonzeros count the cuts the pool accepted and their
// entries. 0, 1001 when a work array is unavailable, or the status of the
// lifting or of the pool (cuts added before stay).
int mipimpr_separate_tighten_cuts(Environment *env, Problem *mip_problem, MipData *mip, MipSolveRecord *rec,
                                  int64_t cut_budget, int64_t nonzero_budget, CutPoolSet *set, int32_t thread,
                                  int32_t *cuts, int64_t *nonzeros, const double *x = nullptr);
