// Packing an open node's sub-problem into words and back.
//
// A node keeps its sub-problem as a difference from the reference problem
// (the presolved MIP whose column bounds are the root bounds): the bound
// changes of its binary and integer columns in a compact word array,
// optionally the basis of the node LP when the node was made, and, in the
// node's extension, what is not packed: the changes of continuous columns
// (and every other change whose value is not an integer within the column's
// root range), the local cuts, the local implications, the second
// bound-change list and the pricing norms.
//
// Field rule: n fields of b bits take words(n, b) words, m = floor(32 / b)
// fields to a word; the first field of a word occupies its highest used
// bits, a last partial word is laid out as if its missing fields were zero,
// the top 32 - b m bits stay zero. Layout, in order (absent sections take no
// words):
//   column statuses     2 bits each, in class order            basis stored
//   binary bitmap       1 bit per binary column, LSB first     binary form 1
//   row statuses        R bits each, packed row count rows     basis stored
//   compact bounds      per bounded class k: lower offsets,    integer form 1
//                       then upper offsets, k bits each
//   change letters      'L' 0, 'U' 1, 'B' 2, 2 bits            N > 0
//   change columns      Q bits                                 N > 0
//   change values       V bits (bounded integers as offset     N > 0
//                       from the root lower bound), or plain
//                       int32 when V = 32
// In bitmap form a binary fixing of a nonbasic column is carried by the
// column's status (a fixing at 1 sets the status to 2, at 0 to 0) and comes
// back as ('L', 1) or ('U', 0); unpacking appends bitmap, compact, list,
// extension and branching changes in that order.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct BoundChangeList;
struct ColumnClasses;
struct LocalCutList;
struct LocalImplicationList;
struct MipData;
struct Problem;

// The current sub-problem a node is packed from: the control record's set of
// node lists (the node in process, or the scratch set of branching).
struct SubproblemLists {
  BoundChangeList *changes;
  LocalCutList *cuts;
  LocalImplicationList *impls;
  BoundChangeList *changes2;
};

// Writes n fields of b bits (1..32) from src (field i is src[perm[i]] with a
// permutation) at dest; returns the word behind them.
uint32_t *node_pack_fields(int64_t n, const int32_t *src, const int32_t *perm, uint32_t *dest, int b,
                           TickCounter *ticks);
// Reads n fields of b bits at src into dest (field i to dest[perm[i]] with a
// permutation); returns the word behind them.
const uint32_t *node_unpack_fields(int64_t n, int32_t *dest, const int32_t *perm, const uint32_t *src, int b,
                                   TickCounter *ticks);

// Packs the current sub-problem into the node (the MIP data's column classes
// filled for the node LP's columns); the node LP's basis, when it has one,
// is stored, and in bitmap form its binary column statuses are rewritten.
// save_norms forces the pricing norms to be kept. The current bound-change
// list is reordered (packed entries first). 0 with the node 'T'; 9012 when
// the words cannot be had (or exceed 2^31 - 1), 1001 for other memory, and
// the node not 'T'; 9008, with the node untouched, when the column classes
// do not match the node LP.
int mip_pack_node(Environment *env, Problem *node_lp, MipData *mip, const char *ctype, BbNode *node,
                  const SubproblemLists *lists, int save_norms);

// Installs a packed node's stored basis into the node LP (rows added since
// packing basic) and, unless basis_only, appends its bound changes to the
// control record's current bound-change list and marks the node 'F' with its
// words freed. A node that is not 'T' only has its counters cleared. 1001 on
// memory and 9008 for words the column classes do not account for; the node
// and the list are then unchanged.
int mip_unpack_node(Environment *env, Problem *node_lp, MipData *mip, const char *ctype, BbNode *node,
                    int basis_only);

// The node's own branching change on a list: 'U' raises the branching
// column's lower bound (1 for a binary, the value for a continuous column,
// floor(value + 1e-10) + 1 otherwise), 'D' lowers its upper bound (0, the
// value, floor(value + 1e-10)); an entry of that column and letter is
// tightened, else one is appended. Other directions change nothing. 9012
// when the list cannot grow.
int node_apply_branching(BoundChangeList *list, const BbNode *node, const char *ctype, TickCounter *ticks);
