// Node transfer and load balancing of the distributed tree search: once per
// cycle the master takes stock of its solvers (node counts, the cycle's
// ticks) and moves work so that no solver idles while another holds many
// open nodes. Work moves by grabbing open nodes out of a busy solver's remote
// tree, or by taking a busy solver's work back when its subtree's bound is
// far from the best node queued elsewhere; the collected nodes are then
// dealt, idle solvers first.
//
// The decisions read only the solvers' indices, ticks and values and take
// them in index order, never in the order replies arrived. The remote work
// (grabbing, taking a node back) goes through actions the tree search gives.
#pragma once
#include <cstdint>

#include "distmip/nodes.h"

// Interruption rules: -1 never take work back; 0 grab the busy solver's open
// nodes; 1 take its node back; 2 as 1, sparing the ramp-up winner's root.
enum : int32_t { TAKE_BACK_NEVER = -1, TAKE_BACK_OPEN_NODES = 0, TAKE_BACK_NODE = 1, TAKE_BACK_NODE_SPARE_ROOT = 2 };
// Transfer modes: 1 bound-driven, any other value the quota mode.
enum : int32_t { TRANSFER_QUOTA = 0, TRANSFER_BOUND_DRIVEN = 1 };

struct TransferSettings {
  int32_t rule;           // interruption rule
  int32_t mode;           // transfer mode
  int64_t per_grab;       // nodes per grab (at least 1)
  int64_t target_cap;     // cap on the open nodes wanted by the bound-driven mode
  double gap;             // relative bound gap of the interruption test
};

// What the balancing reads and changes of one solver; the tree search keeps
// it in its solver record, so that the actions and the balancing see the
// same node and heap.
struct TransferSolver {
  DistNode *node;          // current node, null when none
  NodeHeap *heap;          // nodes queued for the solver
  double subtree_bound;    // minimisation form, -1e75 when none
  int32_t slice_finished;  // the last slice ended with its subtree done
  int64_t open_left;       // open nodes of the current solve
  int64_t heap_at_dispatch;
  int64_t pending_ticks;   // ticks used this cycle; cleared by the stock-taking
  int64_t nodes_done;      // nodes of finished solves
  int64_t progress_nodes;  // nodes of the current solve
  int64_t iterations_done;
  int64_t progress_iterations;
};

// The remote work of the balancing, done by the tree search on solver i:
// grab up to n open nodes onto the solver's own heap (got and last_bound as
// the grab reports them), or take work back under a rule (for rules 1 and 2
// the node goes onto the master heap and the solver is left without one).
struct TransferActions {
  void *context;
  int (*grab)(void *context, int32_t solver, int64_t n, int64_t *got, double *last_bound);
  int (*take_back)(void *context, int32_t solver, int32_t rule);
};

struct TransferView {
  int32_t nsolvers;         // at least 1
  TransferSolver *const *solvers;  // by index
  NodeHeap *master;
  TransferSettings settings;
  double cutoff;            // popping cutoff, minimisation form (node_prune_cutoff)
  TransferActions actions;
};

// Open work of one solver: the remote part is 0 after a finished slice,
// otherwise its open nodes, at least 1 while it holds a node.
int64_t transfer_remote_part(const TransferSolver *s);

struct TransferCounts {
  int64_t processed;   // finished solves' nodes plus the current solves'
  int64_t left;        // master heap + every solver's heap and remote part
  int64_t records;     // master heap + every solver's heap and current node
  int64_t largest;     // the largest heap + remote part of a solver
  int32_t active;      // solvers with a node or a queued node
  int64_t iterations;
};
void transfer_node_counts(const TransferView *view, TransferCounts *out);

// The stock of one cycle.
struct TransferStock {
  TransferCounts counts;
  int64_t cycle_ticks;  // the largest pending ticks: the solvers work side by side
  double best_queued;   // best bound over the master and solver heaps (1e75 none)
  int64_t queued;       // nodes on the master and solver heaps
  int32_t changed;      // a solver without a node, or a heap changed since dispatch
};
// Counts, the cycle's ticks (every solver's pending ticks cleared), the best
// queued bound and whether anything changed since the dispatch. The cycle is
// exhausted when counts.left is 0.
void transfer_take_stock(TransferView *view, TransferStock *stock);

// The nodes each solver may receive in the quota mode: a tenth of the nodes
// processed plus one below 1000, a fiftieth plus nine from there, at most
// 200, plus 10.
int64_t transfer_quota(int64_t processed);

// Whether a busy solver's work is taken back: the rule allows it (not -1, not
// rule 2 on the winner's root), a node is queued (best < 1e75), the solver's
// bound o = max(subtree bound, node bound) is finite (above -1e75, below 1e20
// in magnitude) and differs from best by more than gap * |best|.
int transfer_should_take_back(const TransferSettings *settings, const DistNode *node, double subtree_bound,
                              double best);

// Taking a busy solver's node back (rules 1 and 2, once the caller has
// taken its active cuts): the node, its bound raised to the subtree bound,
// goes onto the master heap; the solver is left without a node, its slice
// counts as not finished, its subtree bound -1e75 and its progress is added
// to its totals. The remote tree under the node is abandoned. 1001 when the
// heap cannot grow (the node stays with the solver).
int transfer_take_node_back(TransferSolver *s, NodeHeap *master);

// After a grab took `taken` open nodes out of a busy solver's remote tree
// (those beyond the cutoff included): the solver's open count drops by them,
// and when its tree has none left the node is done, its whole subtree
// processed or now held by the master (a solve resumed on the emptied tree
// would start the node over). The node is then released, its progress joins
// the totals and the slice counts as finished, so the solver is idle and
// its next node is loaded afresh. 1 when the node was done, else 0.
int transfer_after_grab(TransferSolver *s, int64_t taken);

// The balancing after the stock-taking: decides per solver in index order,
// moves work through the actions, collects the queued nodes and deals them.
// Nothing moves when nothing changed and no solver's work is taken back. A
// solver left without a node by an action (its tree emptied by a grab, or
// its node taken back) is dealt to as an idle one.
// 1001 on memory; an action's status is returned unchanged (nodes already
// moved stay where they are).
int transfer_balance(TransferView *view, const TransferStock *stock);
