// Child nodes of a branching: mip_branch turns the thread's filled child
// records (mip/branch/child_records.h) into nodes. Children whose bound already
// reaches the cutoff are dropped at once (what they teach goes into the
// pseudo-costs); the first surviving child takes over the parent's node
// record and is applied to the node LP in place so that the thread goes on
// with it; the others get new node records, their bound changes, cuts and
// implications, and are packed for the open-node pool.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct BranchChildRecord;
struct IndicatorData;
struct MipData;
struct MipSolveRecord;
struct Problem;

// A zeroed node record, or null.
BbNode *branch_node_alloc();
// Copies the whole node record into copy, then clears the copy's extension
// and packed words and sets its sequence number to -1.
void branch_node_copy(BbNode *copy, const BbNode *node);

// Turns the *record_count records into nodes. lp is the thread's node LP,
// solve the worker solve record, ctype the column types, ind the indicator
// data or null, cutoff the active objective cutoff, parent_value the bound
// the tree search holds for node, state the node's processing state (3
// marks a non-positive infeasibility sum as -1), thread the worker index.
// out has room for one node per record; out[0] is node itself when any
// child survives. On success *created nodes stand in out and *record_count
// is 0. A failure before any node is made (1001 without memory) changes no
// node. A failure after nodes were made frees the additional ones, leaves
// *created at 1 (only the child in node survives) and returns 9012 in place
// of 1001.
int mip_branch(Environment *env, Problem *lp, MipData *mip, MipSolveRecord *solve, const char *ctype,
               const IndicatorData *ind, double cutoff, double parent_value, BranchChildRecord *records,
               int32_t *record_count, BbNode *node, BbNode **out, int32_t *created, int32_t state, int32_t thread);

