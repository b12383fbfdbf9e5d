// Separator "objective disjunction": cuts on the objective from strong
// branching on the fractional binaries of the node LP.
//
// For a binary x_j fractional in the node LP of value z (minimisation form),
// strong branching bounds the objective of its down branch (x_j = 0) by
// z + D and of its up branch (x_j = 1) by z + U. Every solution lies in one
// of the two branches, so every solution satisfies
//     objective >= z + D + (U - D) x_j,
// which the separator adds (written on s x objective, s = -1 for a
// maximisation) for the best-scored candidates. A branch strong branching
// proves infeasible fixes the binary in the root bounds instead.
//
// The cuts go to thread 0's pool of the cut-pool set whichever thread runs
// the separator; the node LP is re-solved at the end (strong branching
// works on it), and that solve's status is the result of the call.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutPoolSet;
struct MipData;
struct MipLpContext;
struct MipSolveRecord;
struct Problem;

struct ObjDisjCall {
  Environment *env;
  Problem *work;          // the MIP problem: column types and objective
  Problem *lp;            // the node LP, holding its optimal basic solution
  MipData *mip;           // its control record: candidates, strong-branching limits, node point
  MipLpContext *ctx;      // handed to the re-solve of the node LP
  MipSolveRecord *solve;  // root bounds (written under the record's lock)
  CutPoolSet *set;        // the cuts go to its thread 0
  int32_t max_cuts;
  int64_t max_nonzeros;
  int32_t candidate_limit;  // at most this many cuts per call (ZRV_PARAM_STRONGCANDLIM)
};

// One call. *cuts and *nonzeros count the cuts the pool accepted and their
// entries (0 at entry, what was added on every return); *resolved (may be
// null) is set to 1 when the node LP was re-solved, its point and objective
// then in the control record (node_x, node_obj). Returns 0 without any work
// when a budget is below 1 or the node LP is quadratic, not optimal or not
// basic; else the status of the basis factorisation, ZRVERR_NO_MEMORY,
// a termination status of the strong branching (aborted 114, or 113 with an
// incumbent; time limit 108; deterministic time limit 132; any other
// failure of the trials 0, all three without cuts, fixings or re-solve), a
// status of the pool (before the re-solve, the cuts added stay), or the
// status of the re-solve.
int objdisj_cuts_separate(const ObjDisjCall *call, int32_t *cuts, int64_t *nonzeros, int32_t *resolved);

// The MIP status of a failed strong-branching call (its status compared by
// absolute value): 114, 108 or 132 for the abort and the two time limits,
// else 0.
int objdisj_strong_branch_status(int status);
