// The branch-and-bound tree search of one MIP run, after root processing.
//
// mip_tree_search decides between one worker and several, and between the
// deterministic mode (workers meet in the fixed order of a turn ring, so a
// run repeats exactly) and the opportunistic mode (workers share one solve
// record and take nodes as they come). It builds one TreeWorker per thread
// (clone environment, clone of the node LP and copy of the MIP data when
// there are several), runs them and folds their results back into the
// shared records: counters, the nodes they still hold, the status, and the
// node LP and control record of the worker that still holds a node, which
// become the MIP problem's own again.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct Problem;

// Runs the tree search. orig: the problem the user optimizes (may be lp
// itself); lp: the MIP problem solved, with its MipData, node LP, solve
// record and control record; root: address of the node the search starts
// from (may hold null). On return *root holds the node a worker still held
// when the search ended (the first in worker order), or null.
// Returns 0 when the search ended without a decision, a MIP solution status
// (101..133, 203, 204), 201 when a worker asked for a restart, or an error.
int mip_tree_search(Environment *env, Problem *orig, Problem *lp, BbNode **root);
