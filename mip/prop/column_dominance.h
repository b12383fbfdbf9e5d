// Column dominance: an integer column j dominates another integer column k
// when j is cheaper by a margin and, in every row, j's coefficient is no
// worse than k's (not larger in a <= row, not smaller in a >= row, equal in
// an equality or ranged row). A point that has k above its lower bound while
// j can still rise is then improved by moving one unit from k to j. The
// search uses this on down branches: below the down branch on j, the
// columns j dominates are fixed at their lower bounds, since every point
// there that uses them is matched by a strictly better one (j one unit
// higher, in the up branch).
//
// The lists are found once at the root and kept in the solve record's
// dominance slot; worker copies share them read-only, a deep copy leaves the
// slot empty (its workers then fix nothing).
//
// What the argument needs of the model, and what detection therefore
// refuses: members of special ordered sets (moving a unit may break the
// set), semi-continuous and semi-integer columns (the lower value may fall
// into the gap), quadratic objectives or constraints, indicator
// constraints, lazy constraints and user callbacks that judge or steer the
// search (rows or tests the row copy does not show), and scaled problems.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipControl;
struct MipSolveRecord;
struct Problem;

struct DominanceLists {
  int32_t ncols;     // the problem's column count
  int32_t *lengths;  // ncols: number of columns each column dominates
  int32_t **lists;   // ncols: the dominated columns in the order found; null when none
  int64_t pairs;     // sum of the lengths
  int64_t fixings;   // bounds fixed on down branches so far (updated atomically)
};

// Finds the dominated columns of lp from the record's row copy and installs
// them in the record's dominance slot when a pair exists (the record's
// current lists are released first either way). 0, or 1001 with nothing
// installed. Refuses (0, nothing installed) the models listed above; a
// control record, when given, supplies the user callbacks.
int dom_find_dominated_columns(Environment *env, Problem *lp, MipSolveRecord *rec, const MipControl *control);

// The root step: runs the detection when the presolve-dominance and prune-with-incumbent switches are
// 1 and ZRV_PARAM_REDUCE allows dual reductions (2 or 3), and at MIP display
// level 2 or more prints the number of pairs found (when positive). 0 or the
// detection's status.
int dom_root_detect(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control);

// The record's lists, or null.
const DominanceLists *dom_lists_of(const MipSolveRecord *rec);

// The fixing of a node made by branching down ('D') on column branch_col:
// each column the branching column dominates is fixed at the floor of its
// global lower bound (mip_lp's) in node_lp, and the change is merged into
// the control record's node bound-change list. A dominated column whose node
// lower bound already lies above that value makes the node infeasible
// (*infeasible 1, status 0). Nothing happens for other directions, for a
// column without a list, or when the node's upper bound of the branching
// column leaves it no unit of room below its global upper bound. 0, 1001
// (scratch arrays unavailable), or the status of the bound edits.
int dom_fix_on_down_branch(Environment *env, const DominanceLists *lists, Problem *mip_lp, Problem *node_lp,
                           char branch_dir, int32_t branch_col, MipControl *control, int32_t *infeasible);

// Frees every list, then the block, and clears the pointer.
void dom_lists_free(DominanceLists **lists, TickCounter *ticks);
