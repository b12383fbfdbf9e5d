// Node presolve: before the LP of a branch-and-bound node, the node's box is
// read from the node problem, intersected with the propagated box its parent
// left behind (or with the global bounds), propagated from the branching
// change when the work budget allows, and every integer bound that became
// tighter is written into the node problem and its bound-change list. The
// propagated box is kept for the node's children; an empty box makes the node
// infeasible without an LP.
//
// ZRV_PARAM_PRESLVND switches it: -1 never, 0 automatic under a budget of
// about 5% of the node LPs' work scaled by its yield (hidden 2147 scales it;
// hidden 2123 = 1 makes 0 act as 1), any other value at every node.
//
// Each thread keeps two propagated boxes in its control record, keyed by the
// number of the node they belong to; a child finds its parent's box through
// its parent number.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipData;
struct MipSolveRecord;
struct MipControl;
struct Problem;

// What node presolve reads of the node record.
struct NodePresolveNode {
  int32_t branch_col;     // branched column, -1 none
  int32_t branch_set;     // branched special ordered set, -1 none
  char branch_dir;        // 'U', 'D', 'L', 'R' or 'N' (none)
  int64_t parent_number;  // the number of the node that created it
  double parent_bound;    // objective bound of the LP the node was made from
  double bound;           // the node's own bound
};

// Node presolve of one node on the thread's control record. replace: the
// parent's stored box may be overwritten (its other children no longer need
// it). *transferred receives the bounds written into the node problem,
// *infeasible 1 when the node holds no feasible point. 0, 1001 when scratch
// memory runs out, or the status of a failed bound query (nothing changed
// then).
int prop_node_presolve(Environment *env, MipData *mip, MipSolveRecord *solve, Problem *mip_lp, Problem *node_lp,
                       const NodePresolveNode *node, MipControl *control, int32_t replace, int64_t *transferred,
                       int32_t *infeasible);

// The bounds of columns begin..end of the problem, rounded (integer columns
// with ZRV_PARAM_EPINT) and intersected with the stored box of node `parent`
// (*from_stored 1) or else with the global bounds (*from_stored 0). Entry 0
// of each array is column begin; either array may be null. 0 or the status
// of the bound query.
int prop_get_node_bounds(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control,
                         const char *ctype, int64_t parent, double *lower, double *upper, int32_t begin, int32_t end,
                         int32_t *from_stored);

// Integer bounds of count columns: lower = ceil(lower - tol) above -1e20,
// upper = floor(upper + tol) below 1e20; a binary within [0, 1]. Continuous
// columns are left alone; either array may be null.
void prop_round_integer_bounds(int32_t count, const char *ctype, double *lower, double *upper, TickCounter *ticks,
                               double tol);

// Totals of the run's node presolve so far: calls, integer bounds written
// into node problems, nodes found empty. 0 or the lock's status.
int prop_node_presolve_totals(Environment *env, MipSolveRecord *solve, int64_t *calls, int64_t *transferred,
                              int64_t *empty);

// Forgets both stored boxes (at the start of a search and of every worker).
void prop_node_cache_reset(MipControl *control);
