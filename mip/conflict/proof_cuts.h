// Cuts and global bounds from the infeasibility proof of a node LP.
//
// The proof row of an infeasible (or objective-limited) LP uses only
// globally valid rows, so it holds for the whole problem: it is
// strengthened with the integrality of the columns, tightens the global
// bounds, and goes to the run's auxiliary cut pool (the user-cut pool the
// node cut loop rescans) as a mixed-integer rounding cut; a row violated
// too little at the given point yields knapsack covers instead.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutPool;
struct CutPoolSet;
struct MipControl;
struct MipSolveRecord;
struct Problem;

// A proof row is used for cuts and bounds up to this rank.
constexpr int32_t kProofCutMaxRank = 2;
// The violation a strengthened proof row needs to become a cut itself.
constexpr double kProofCutMinViolation = 0.1;

// From the proof row of lp (problem the presolved problem whose column types
// and row count the search uses; control the node's control record, with
// its scratch pool and node-local lists; solve its solve record):
// - without x (a node LP): the columns whose node bound the row relies on
//   equals the global one leave the row;
// - the row is strengthened over the global bounds and, when columns
//   remain, tightens the global bounds under the solve record's write lock;
// - a row the strengthening changed and that is violated by more than 0.1
//   (always so without x) becomes a cut of type Mir with its rank as tag in
//   the solve record's user-cut pool, unless ZRV_PARAM_MIRCUTS is 1 or
//   negative; otherwise, with x and unless ZRV_PARAM_COVERS is 1 or
//   negative, the cut kernel separates a knapsack cover from it for x, added
//   as type Covers with the same tag.
// Nothing happens for quadratic problems or a null pools (the search's cut
// pool set; thread is the caller's thread in it and must be valid). A proof
// that cannot be formed adds nothing. Statuses: 0, ZRVERR_NO_MEMORY,
// ZRVERR_NULL_POINTER, ZRVERR_INDEX_RANGE for a thread outside the set, or
// the error of an LP query, the pool look-up, the lock, the kernel or the
// cut pool.
int conflict_from_infeasible_lp(Environment *env, Problem *problem, Problem *lp, const double *x, MipControl *control,
                                MipSolveRecord *solve, CutPoolSet *pools, int32_t thread);

// The same steps for a proof whose cuts go to pool (null: the global bounds
// are tightened, no cut is added): conflict_from_infeasible_lp hands the
// solve record's user-cut pool, a heuristic that adds the cuts to its own
// LP hands its thread's new-cut pool of the search's cut-pool set.
// Statuses as conflict_from_infeasible_lp's but for the thread.
int conflict_proof_cuts(Environment *env, Problem *problem, Problem *lp, const double *x, MipControl *control,
                        MipSolveRecord *solve, CutPool *pool);
