// The branch-and-bound tree of one MIP run: the open nodes with the rule
// that orders them, the memory accounting that moves nodes to node files
// when the tree outgrows its memory target, and the insertion and selection
// of nodes.
//
// The MIP driver creates the shared tree once per run and hangs it on the
// solve record (MipSolveRecord::tree); each worker of a parallel search gets a
// tree of its own whose parent is the shared tree (tree_worker_copy). The
// tree's two stores are the open-node pool (mip/search/nodes/open_node_pool.h) and the
// node files (mip/search/nodes/node_files.h).
//
// Locking: every operation on a shared tree runs under the write side of its
// lock, taken by the caller; the counts are read without it. Worker trees
// belong to one thread.
//
// Node-selection rules (smaller key first; every key capped at 1e74):
//   0 depth first: minus the sequence number (a node without one: minus the
//     solve record's created-node count, minus 1)
//   1 best bound: bound + (NIINF / d) 1e-14 (|bound| + 1), d the root's count
//     of integer infeasibilities (1 when 0)
//   2 best estimate: objective + degradation
//   3 normalised estimate: (objective - reference + degradation) /
//     (degradation + 1e-10)
//   4 solution-pool window: a random number in [0, 1), plus 1 when the bound
//     lies above the incumbent's pool window
#pragma once
#include <atomic>
#include <cstdint>

#include "mip/search/nodes/node_holder.h"
#include "mip/search/nodes/node_files.h"
#include "mip/search/nodes/open_node_pool.h"
#include "runtime/mt/locks.h"

struct BbNode;
struct MipSolveRecord;

// Where a one-worker search that a limit stopped was in its dive: the node
// it was working on goes back to the caller, the other nodes it held go into
// the pool like every open node, and this record names them with their slots
// and keeps the dive counters. The search that goes on from the handed node
// takes them out of the pool into the same slots, so that it continues the
// same dive, as the search would have gone on had it not been stopped;
// without them it would start a new dive from the handed node, and the
// search would take another course, which on some models is a far longer
// one. The names are not owners: a named node no longer in the pool (pruned,
// exported, moved to a node file) is passed over, and what the record keeps
// of each (depth, bound, parent and branching) must match.
struct TreeKeptDive {
  int32_t set;      // 1 while a stopped search's dive waits to go on
  int32_t current;  // the slot of the node handed back
  BbNode *slots[NODE_HOLDER_SLOTS];
  int64_t depth[NODE_HOLDER_SLOTS];
  int64_t parent[NODE_HOLDER_SLOTS];
  double bound[NODE_HOLDER_SLOTS];
  int32_t branch_col[NODE_HOLDER_SLOTS];
  NodeDiveCounters dive;
};

struct BbTree {
  BbTree *parent;  // the shared tree of a worker copy; null for the shared tree
  void *team;      // thread team of the running search; null outside one
  RwLock lock;     // writer-preferring; guards every operation on a shared tree
  int32_t workers;  // of the running search (1 outside one)
  double memory_target;  // bytes: node files start above it
  double memory_limit;   // bytes: read by the limit check
  int64_t next_file_number;
  int32_t rule;           // node-selection rule 0 to 4
  int32_t var_select;     // the run's variable-selection value
  int64_t selections;     // nodes taken so far
  int64_t bb_interval;    // ZRV_PARAM_BBINTERVAL
  int32_t nodefile_mode;  // 0 none, 1 compressed in memory, 2 on disk, 3 compressed on disk; 0 in a worker copy
  double best_bound;      // smallest bound over the open nodes, node files included; 1e75 unknown
  char workdir[512];      // ZRV_PARAM_WORKDIR at creation
  double memory_total;    // bytes of the nodes in memory and the pool's structures
  double stored_file_bytes;
  double raw_file_bytes;
  OpenNodePool *pool;
  int64_t file_count;     // node files (and in-memory chunks) held
  int64_t file_capacity;  // summaries allocated
  int64_t chunk_target;   // bytes moved to one node file
  char file_dir[562];     // the node-file directory; empty until the first file
  int32_t dir_failed;     // 1 once the node-file directory could not be made (the run keeps its nodes in memory)
  int64_t nodes_in_files;
  NodeFileSummary *summaries;  // min-heap on the current rule's key
  double best_file_key;        // the heap top's key; 1e75 when none
  // Idle protocol of a running search: the workers found idle (opportunistic
  // mode, under the lock) or the active count (deterministic mode, in turns),
  // and the count of calls that bring spinning idle workers back to a new
  // cycle (an idle worker waits for it to move on).
  int64_t idle_count;
  std::atomic<int32_t> wake;
  TreeKeptDive kept_dive;  // the dive of a stopped one-worker search (set 0: none)
};

// Megabytes to bytes (x 1048576), values from 9.999999999999999e68 on kept
// as they are (1e75: no limit).
double tree_megabytes_to_bytes(double mb);

// The shared tree. slots <= 0 gives a pool of 128 slots. 1001 with *tree null
// when the record cannot be allocated; other failures leave the record stored
// for tree_teardown.
int tree_create(Environment *env, BbTree **tree, int64_t slots, int32_t rule, int32_t var_select,
                int32_t nodefile_mode, double workmem_mb, double trelim_mb, const char *workdir);
// A worker's tree: the shared tree's rule, variable selection, memory target
// and limit and work directory, a 128-slot pool, no node files.
int tree_worker_copy(Environment *env, BbTree **tree, BbTree *shared);
// Before every search phase: limits, node-file mode (0 on a worker copy),
// interval and variable selection; a different work directory is kept with
// a warning; a different rule switches the pool and re-keys the node files.
int tree_set_limits(Environment *env, MipSolveRecord *solve, int32_t rule, int32_t var_select, int32_t nodefile_mode,
                    const char *workdir, double workmem_mb, double trelim_mb, int64_t bb_interval);
// Attaches the running search (team or turn ring, worker count) and clears
// the idle count and the wake count.
void tree_set_workers(BbTree *tree, void *team, int32_t count);
// Ends the solve record's tree: with a node-deletion callback set the node
// files are read back and their nodes freed through it, else deleted; then the
// pool, the node-file directory and the record go. solve->tree becomes null.
void tree_teardown(Environment *env, MipSolveRecord *solve);
// The same for a tree held apart from the record's search (a record being
// freed, a search that failed on a node file): the nodes and the pool go
// without the record's view. *tree becomes null; nothing for none.
void tree_release(Environment *env, BbTree **tree);

double tree_node_key(Environment *env, MipSolveRecord *solve, BbNode *node);
// The key rule 4 gives a node (one random draw), without the cap.
double tree_rule4_key(Environment *env, MipSolveRecord *solve, const BbNode *node);

// Appends node with its key to the thread's queue (a missing node is ignored).
// The caller flushes before the queue is full; a full queue is flushed first,
// and a failed flush is returned with the node left to the caller.
int tree_queue_node(Environment *env, MipSolveRecord *solve, int32_t thread, BbNode *node);
int tree_flush_thread_queue(Environment *env, MipSolveRecord *solve, int32_t thread);
// Inserts one node; on success *node becomes null.
int tree_insert_node(Environment *env, MipSolveRecord *solve, BbNode **node, double key);
// Moves the node the other tree would select next into this tree.
int tree_move_one_node(Environment *env, MipSolveRecord *solve, MipSolveRecord *other, BbNode **node);

int tree_select_node(Environment *env, MipSolveRecord *solve, BbNode **node);
// tree_select_node for the worker whose bound is entry `entry` of the solve
// record's best-bound vector (another index: none). The workers of a shared
// tree publish their bounds without a common lock, each from the tree's
// bound and the nodes it holds: before the node leaves the tree, the entry
// comes down to the tree's bound (which the node's own bound is not below),
// so the node counts in that entry until the worker publishes its bound
// with the node in hand, and a worker that publishes from the tree's raised
// bound meanwhile leaves it out of nothing. The caller holds the tree's
// write lock.
int tree_select_covered(Environment *env, MipSolveRecord *solve, int32_t entry, BbNode **node);
int tree_select_any(Environment *env, MipSolveRecord *solve, BbNode **node);
// any = 0 as tree_select_node, 1 as tree_select_any; remove = 0 leaves the
// chosen node in the pool and only returns its slot and node.
int tree_select_general(Environment *env, MipSolveRecord *solve, int any, int remove, int64_t *slot, BbNode **node);
// Takes the node of one slot as a selection does.
BbNode *tree_take_slot(BbTree *tree, int64_t slot, TickCounter *ticks);

// The kept dive of a stopped one-worker search (TreeKeptDive). Keeping
// names the nodes of the holder's slots other than current (the node handed
// back), which the caller then gives to the pool, with the holder's dive
// counters. Taking clears the record and moves every named node still in
// the pool into its slot of the holder, whose slots must be empty, and its
// dive counters into the holder; it returns the slot of the handed node,
// or -1 (nothing moved) when no dive was kept. Neither counts as a
// selection of the tree. Taking locks the tree.
void tree_keep_dive(BbTree *tree, const NodeHolder *holder, int32_t current);
int32_t tree_take_kept_dive(Environment *env, BbTree *tree, NodeHolder *holder);

// After a new incumbent: removes and frees every open node whose bound is
// at or above the cutoff (every open node when the cutoff is at or below the
// record's lower limit of the best bound) and, unless a node-deletion
// callback is set (it must see every node it is told about, so the files
// keep theirs), the node files whose best bound is at or above it, with
// their nodes taken off the run statistics' open count. The number of nodes
// removed; 0 without a tree.
int64_t tree_prune_at_cutoff(Environment *env, BbTree *tree, MipSolveRecord *solve, double cutoff);
// The tree's best remaining bound becomes the least of 1e75, the best bound
// of the node files and the top key of the open-node pool; nothing without a
// tree.
void tree_refresh_best_bound(BbTree *tree, TickCounter *ticks);

// Whether the tree holds no node, and its open nodes (pool, node files and
// the workers' queues): read atomically, so also without the tree's lock (a
// count of that moment, which another worker may change at once).
bool tree_is_empty(const BbTree *tree);
// The least bound of the tree's open nodes; 1e75 without any.
double tree_open_bound(const BbTree *tree);
int64_t tree_open_node_count(const BbTree *tree);
int64_t tree_open_count(const BbTree *tree);
int64_t tree_disk_count(const BbTree *tree);
double tree_pool_bytes(const BbTree *tree);
// A node's share of the tree, 2^-depth (the root's is 1).
double tree_node_weight(const BbNode *node);
// The open weight of the tree's nodes in memory (pool and thread queues): the
// sum of their tree_node_weight. Binary branching keeps the weight of a node in
// its two children and a closed node gives its weight up, so 1 minus the open
// weight of the whole tree is the share of it the search has closed. Not for
// nodes in node files (the caller counts those apart).
double tree_open_weight(const BbTree *tree, TickCounter *ticks);
