// Entry into the branch-and-cut tree search and two operations on the root
// node that the entry and the auxiliary root work share.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct IndicatorData;
struct MipData;
struct MipLpContext;
struct MipControl;
struct MipSolveRecord;
struct Problem;

// Enters the tree search (mip_tree_search) on the working problem lp.
// Hidden parameter 2158 is a soft limit on tree memory in megabytes: while
// it is below ZRV_PARAM_TRELIM and the node selection is not depth-first,
// the search runs with it as the tree limit; when that limit is reached
// (111/112) the run says so once ("Reached tree memory soft limit ..."),
// switches to depth-first with the user's limit and goes on. *pending is
// the node the search starts from (may hold null; it is reinstalled on the
// node LP before the search goes on). Parameters and the control record's
// node selection are the caller's again on return.
int mip_bc_enter(Environment *env, Problem *orig, Problem *lp, BbNode **pending);

// Puts node's subproblem on node_lp again from an all-zero start: 1004
// without a problem, 0 without a node.
int mip_node_reinstall(Environment *env, Problem *lp, MipSolveRecord *solve, Problem *node_lp, MipData *mip,
                       const char *ctype, const IndicatorData *ind, BbNode *node);

// Branching pre-selection at the root: solves the node LP, counts the
// fractional columns and runs the branching-variable selection for what it
// records on the way (pseudo-costs, strong-branching results); the choice
// itself is dropped.
int mip_root_branch_select(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                           MipLpContext *ctx);
