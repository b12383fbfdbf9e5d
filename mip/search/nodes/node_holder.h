// The nodes a tree worker keeps in hand between node batches: the node in
// process, its two children, a kept sibling of that node and the sibling's
// two children. Diving goes through these six slots, never through the
// shared tree, so a dive continues on the running sub-problem.
//
// Slots: 0 the current node, 1 and 2 its children, 3 the kept sibling, 4
// and 5 the sibling's children. The slots are paired 0-3, 1-2 and 4-5
// (holder_get_sibling). The setters keep the count of non-empty slots right.
//
// Besides the slots the holder carries the worker's dive counters, which
// node processing keeps from one batch to the next: the nodes the worker
// processed, its backtracks (a node taken from the tree while the current
// slot was empty), the backtrack count at the last move of the tree's best
// bound, the length of the running dive and the flag that asks to reset the
// bound-move mark.
//
// A holder belongs to one worker; nothing here locks.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct MipSolveRecord;

constexpr int32_t NODE_HOLDER_SLOTS = 6;

struct NodeDiveCounters {
  int64_t nodes;             // nodes this worker evaluated
  int64_t backtracks;        // nodes it took from the tree with no node in hand
  int64_t backtracks_at_move;  // backtracks when the tree's best bound last moved
  int64_t dive_length;       // nodes dived in a row
  int32_t reset_mark;        // set: the next tree selection renews backtracks_at_move
  double last_tree_bound;    // the tree's smallest bound seen at the last selection (1e75 none)
};

struct NodeHolder {
  int32_t current;  // slot (0 to 5) of the node in process
  int32_t count;    // non-empty slots
  BbNode *slots[NODE_HOLDER_SLOTS];
  NodeDiveCounters dive;
};

// Empties every slot (the nodes are not freed: the caller has handed them
// on), current slot 0, dive counters cleared.
void holder_reset(NodeHolder *holder);
// Makes slot the current one (0 to 5; other values are ignored).
void holder_set_current(NodeHolder *holder, int32_t slot);
// Puts node (may be null) into slot; the node that stood there is
// forgotten, so the caller takes it first.
void holder_set_slot(NodeHolder *holder, int32_t slot, BbNode *node);
BbNode *holder_get_current(const NodeHolder *holder);
BbNode *holder_get_slot(const NodeHolder *holder, int32_t slot);
// Empties slot and returns its node (null when it was empty).
BbNode *holder_take_slot(NodeHolder *holder, int32_t slot);
// The paired slot: 0 <-> 3, 1 <-> 2, 4 <-> 5; -1 for a slot out of range.
int32_t holder_get_sibling(int32_t slot);
int32_t holder_count(const NodeHolder *holder);

// Removes every held node whose bound is at or above cutoff (every held node
// when cutoff is at or below the solve record's lower limit of the best
// bound), counting each as done (kind 2) in the solve record's run record
// and freeing it. Returns the number of nodes removed.
int32_t holder_prune_by_cutoff(Environment *env, NodeHolder *holder, MipSolveRecord *solve, double cutoff);
// Counts every held node done with the given kind and frees it.
int32_t holder_free_all(Environment *env, NodeHolder *holder, MipSolveRecord *solve, int kind);
