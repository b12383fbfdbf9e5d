// Open nodes of the branch-and-bound tree.
//
// A node is a fixed block of scalars (bound, estimate, depth, sequence
// number, branching data), an optional array of packed sub-problem words
// (mip/search/nodes/node_packing.h: the node's bound changes and basis as a difference
// from the root problem) and an optional extension holding the parts of
// variable size: the saved pricing norms, the local cuts, two bound-change
// lists, the local implications and the user's node handle. The norms are
// a NormSnapshot (mip/incumbent/pricing_norm_snapshots.h), which also gives their packed form.
//
// The scalar block keeps its field order and widths: node files copy its
// first NODE_SCALAR_BYTES bytes as they are, and branching, the pool and the
// callbacks read the fields by name. A node belongs to one owner at a time
// (a worker, the open-node pool, a node file); nothing here locks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core.h"

struct BranchChildRecord;
struct CutRowIdSnapshot;

struct BoundChangeList;
struct LocalCutList;
struct LocalImplicationList;
struct NormSnapshot;
struct Problem;

struct NodeExtension {
  NormSnapshot *norms;             // pricing norms of the node LP when packed
  LocalCutList *cuts;              // cuts valid only in the node's subtree
  BoundChangeList *changes;        // changes kept out of the packed words
  BoundChangeList *changes2;       // the second bound-change list
  LocalImplicationList *impls;     // local implications
  int64_t user_handle;             // the user's node data (0: none)
  // The shared cut of each global cut row of the node LP when packed
  // (mip/search/nodes/cut_row_ids.h), in a search of several workers: the
  // stored row statuses then reach the rows of those cuts on any worker.
  CutRowIdSnapshot *row_ids;
};

struct BbNode {
  double infeas_sum;       // integer infeasibility sum of the parent's LP (-1 from branching)
  double estimate_gain;    // estimated objective increase to an integer solution
  double objective;        // objective of the LP the node was made from
  double bound;            // lower bound of the node's sub-problem
  double branch_value;     // LP value of the branching column in the parent
  double branch_shift;     // added to the pseudo-cost distance when not negative
  double branch_distance;  // replaces the pseudo-cost distance when not negative; -1 none
  int32_t word_count;      // entries of words
  int32_t entry_count;     // entries of the packed change list
  int32_t branch_col;      // column branched on, -1 none
  int32_t branch_set;      // special ordered set branched on, -1 none
  int64_t depth;           // root 0, a child its parent's depth + 1
  int32_t infeas_count;    // integer-infeasible columns of the parent's LP
  int32_t packed_rows;     // rows of the node LP when packed
  int64_t parent_number;   // node number of the parent
  int64_t seq;             // sequence number, -1 none (silences the deletion callback)
  char packed;             // 'T' when the sub-problem is packed, else 'F'
  char branch_dir;         // 'N' none, 'D'/'U' variable branches, 'L'/'R' set branches, others
  uint8_t binary_form;     // 0 no basis stored, 1 bitmap, 2 listed
  uint8_t integer_form;    // 0 no basis stored, 1 compact, 2 listed
  NodeExtension *ext;
  uint32_t *words;         // the packed sub-problem
};

// Bytes of the scalar block that node files copy as they are.
constexpr int64_t NODE_SCALAR_BYTES = 112;
static_assert(offsetof(BbNode, ext) == NODE_SCALAR_BYTES, "node scalar block");

// Where-from code handed to the node-deletion callback.
constexpr int NODE_DELETE_WHEREFROM = 112;

// A blank node: bounds -1e37, branching shift -2, branching distance -1
// (none), branching column and set -1, sequence number -1, 'F', 'N'; null
// without memory.
BbNode *node_create();
// Frees a node and clears the pointer (nothing for null). A node whose
// sequence number is not -1 is reported to the environment's node-deletion
// callback first (under the environment guard) with its sequence number and
// the extension's user handle.
void mip_node_free(Environment *env, BbNode **node);
// Tells the environment's node-deletion callback, when one is set, that the
// node of sequence number seq (nothing for -1) and user handle user is gone,
// under the environment guard.
void mip_node_report_deleted(Environment *env, int64_t seq, void *user);
// Records of a branching that become no nodes after all (the node was cut
// off, its processing stopped before its children were made, or a branch
// callback's own branches were not used): the node-deletion callback hears
// of each record that carries a user handle, as of a child dropped at once,
// so that whoever made the handle can free it; the records then carry none.
void mip_branch_records_dropped(Environment *env, BranchChildRecord *records, int32_t count);
// The memory the tree charges for a node: the record, 4 bytes per packed
// word, the extension with its norms and the packed sizes of its lists. 0
// for null.
int64_t node_packed_size(const BbNode *node);

// The enumeration test of incumbent acceptance: 1 when the node was made by
// branching on one column (its leading value -1, at most one packed change,
// a branching column and no set) and the branching value rounded to the
// nearest integer still lies within the node LP's bounds of that column,
// within ZRV_PARAM_EPINT: the node stays open for that value.
int mip_node_enumeration_keeps_open(Environment *env, Problem *node_lp, const BbNode *node);

// The extension: 0, or 1001 with *ext null.
int node_ext_create(NodeExtension **ext);
// Frees bound changes, bound changes 2, implications, local cuts, norms,
// drops the row identities and frees the extension; the pointer becomes
// null.
void node_ext_free(NodeExtension **ext);
// True for null or when every field is null or zero.
bool node_ext_is_empty(const NodeExtension *ext);
// The node's extension, created when absent: null without memory.
NodeExtension *node_ext_get(BbNode *node);
