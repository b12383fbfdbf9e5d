// The worker's six node slots and their pruning.
#include "mip/search/nodes/node_holder.h"

#include "mip/run/solve_record.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/run_records.h"

namespace {
bool valid_slot(int32_t slot) { return slot >= 0 && slot < NODE_HOLDER_SLOTS; }
}  // namespace

// Overwrites the slots without freeing their nodes, so they must have been taken out or freed
// before.
void holder_reset(NodeHolder *holder) {
  if (!holder) return;
  *holder = NodeHolder{};
  holder->dive.last_tree_bound = 1e75;
}

void holder_set_current(NodeHolder *holder, int32_t slot) {
  // An invalid slot is ignored, and the previous choice stays.
  if (holder && valid_slot(slot)) holder->current = slot;
}

void holder_set_slot(NodeHolder *holder, int32_t slot, BbNode *node) {
  if (!holder || !valid_slot(slot)) return;
  // A node already in the slot leaves the count but is not freed; its owner must hold another
  // pointer to it.
  if (holder->slots[slot]) --holder->count;
  holder->slots[slot] = node;
  if (node) ++holder->count;
}

BbNode *holder_get_current(const NodeHolder *holder) {
  return holder && valid_slot(holder->current) ? holder->slots[holder->current] : nullptr;
}

BbNode *holder_get_slot(const NodeHolder *holder, int32_t slot) {
  return holder && valid_slot(slot) ? holder->slots[slot] : nullptr;
}

// Empties the slot and hands the node to the caller, who must then free it or place it elsewhere.
BbNode *holder_take_slot(NodeHolder *holder, int32_t slot) {
  if (!holder || !valid_slot(slot)) return nullptr;
  BbNode *node = holder->slots[slot];
  if (node) {
    holder->slots[slot] = nullptr;
    --holder->count;
  }
  return node;
}

int32_t holder_get_sibling(int32_t slot) {
  // The pairs are 0 with 3, 1 with 2 and 4 with 5, so applying the lookup twice returns the
  // starting slot.
  static constexpr int32_t pair[NODE_HOLDER_SLOTS] = {3, 2, 1, 0, 5, 4};
  return valid_slot(slot) ? pair[slot] : -1;
}

int32_t holder_count(const NodeHolder *holder) { return holder ? holder->count : 0; }

int32_t holder_prune_by_cutoff(Environment *env, NodeHolder *holder, MipSolveRecord *solve, double cutoff) {
  if (!holder) return 0;
  // A cutoff at or below the floor clears every slot, even one whose node has a bound under the
  // cutoff.
  const bool all = solve && cutoff <= solve->bound_floor;
  int32_t removed = 0;
  for (int32_t s = 0; s < NODE_HOLDER_SLOTS; ++s) {
    BbNode *node = holder->slots[s];
    if (!node || !(all || node->bound >= cutoff)) continue;
    // The slot is emptied before the node is freed, so it never holds a dangling pointer.
    holder_take_slot(holder, s);
    if (solve) mip_stats_node_done(env, solve->run_record, node, 2);
    mip_node_free(env, &node);
    ++removed;
  }
  return removed;
}

int32_t holder_free_all(Environment *env, NodeHolder *holder, MipSolveRecord *solve, int kind) {
  if (!holder) return 0;
  int32_t removed = 0;
  for (int32_t s = 0; s < NODE_HOLDER_SLOTS; ++s) {
    BbNode *node = holder_take_slot(holder, s);
    if (!node) continue;
    // The node is recorded before it is freed, because the statistics call still receives it.
    if (solve) mip_stats_node_done(env, solve->run_record, node, kind);
    mip_node_free(env, &node);
    ++removed;
  }
  return removed;
}
