// Node processing of the branch-and-bound search: a tree worker hands its
// node holder to mip_process_node, which works through nodes on the
// worker's own node LP until the batch limits are reached or the worker has
// no node left. For each node: the limit checks, the node LP and the node
// cut loop, the verdict on the LP solution (integral, infeasible, cut off,
// fractional), the offer of an integral solution to the incumbent, the
// branching and the children, the pseudo-cost observation of the node's own
// branching, and the choice of the next node (a child, the kept sibling, or
// a node from the tree).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct MipSolveRecord;
struct MipWorker;
struct NodeHolder;
struct Problem;
struct PseudoCostTable;

// States of the node in process.
enum NodeState : int32_t {
  NODE_STATE_NONE = -1,        // not evaluated (a limit intervened or no node was at hand)
  NODE_STATE_INTEGRAL = 0,     // the node LP solution is integral
  NODE_STATE_INFEASIBLE = 1,
  NODE_STATE_CUTOFF = 2,       // the LP bound reaches the cutoff or the best bound
  NODE_STATE_UNRESOLVED = 3,   // the LP did not end optimal, or no regular branching applies
  NODE_STATE_FRACTIONAL = 4,   // branch
  NODE_STATE_UNRESOLVED_ALT = 5,  // handled like 3; without a branch afterwards it becomes 1
};

// Return code of mip_process_node when the strategy checkpoint is reached;
// the worker treats it as 0.
constexpr int NODEPROC_CHECKPOINT = 202;

// Limits of one call of mip_process_node, filled by the worker before each
// call. -1 switches a cap off; the tick budget is compared unsigned, so -1
// never ends a batch. The caps are tested after each node, once the call has
// processed at least one.
struct NodeBatchLimits {
  int64_t fetch;          // nodes each worker takes from the exchange (deterministic mode)
  int64_t node_cap;       // return after this many nodes of the call
  int64_t tree_cap;       // return once the worker's own open-node pool holds this many
  int64_t tick_budget;    // return once the ticks spent in the call reach this
  int64_t backtrack_cap;  // return after this many backtracks of the call
};

// What node choice and the cut loop read of a held node: its recorded
// integer infeasibility count and sum (sum at least 0), its bound and its
// estimate (objective plus estimate gain). An empty slot gives -1 and zeros.
struct NodeSummary {
  int32_t infeas_count;
  double infeas_sum;
  double bound;
  double estimate;
};
void node_summary_fill(NodeSummary *summary, const BbNode *node);

// 1 when the LP's solution status is infeasible, 2 when it stopped at the
// objective limit, else state unchanged.
int32_t node_state_from_lp(const Problem *lp, int32_t state);

// The pseudo-cost observation a node's own branching gives once the node is
// evaluated. The degradation is |new bound - creation bound| (0 below
// 1e-10); for an infeasible node the new bound is the creation bound, for a
// cut-off node the cutoff raised by 1e-10 + 1e-10 |cutoff| when larger. The
// distance of 'D'/'U' (upper case only) comes from the branched value x:
// f = floor(x + 1e-10) - x, s the node's branching shift (0 when negative),
// max(1e-10, f + 1 + s) for 'U' and min(-1e-10, f - s) for 'D'; a stored
// branching distance t >= 0 replaces it by max(1e-10, t) / min(-1e-10, -t).
// For 'L'/'R' it is the stored branching value (negated for 'L'), and there
// is no observation when its size is at most 1e-10. An infeasible node
// without a cutoff (1e75) takes (average pseudo-cost of its direction *
// |distance| + 0.1) * 20 as its degradation.
struct NodeObservation {
  char dir;            // the node's branching letter
  int32_t column;      // branched column ('D'/'U'), or -1
  int32_t set_index;   // branched set ('L'/'R'), or -1
  double degradation;  // objective change
  double distance;     // signed: negative for 'D' and 'L'
  int32_t infeasible;
  int32_t cut_off;
  int32_t estimated;   // the degradation was estimated from the averages
};
// Returns 1 with *out filled when the node gives an observation: its letter
// is 'D', 'U', 'L' or 'R' and state is 0, 1, 2 or 4. table may be null
// (averages 1e-4).
int32_t branch_observation(const BbNode *node, int32_t state, double creation_bound, double new_bound,
                           double cutoff, const PseudoCostTable *table, NodeObservation *out);

// What the choice of the next node reads (b the best bound, U the node's
// bound after processing, c the backtrack tolerance as copied in the
// control, h the pruning objective less b, l the incumbent's stored
// objective; both 1e75 without an incumbent or when it carries a tag).
struct NodeChooseInput {
  double best_bound;        // b
  double node_bound;        // U
  double backtrack_tol;     // c
  double prune_obj;         // the incumbent's pruning objective
  double incumbent_obj;     // l
  int32_t found_by_count;   // the incumbent was found by node count: the gap is h, else l - b
  int32_t tree_rule;        // node-selection rule of the tree
  int32_t emphasis;         // ZRV_PARAM_MIPEMPHASIS
  int32_t dive_type;        // ZRV_PARAM_DIVETYPE
  int32_t branch_dir;       // the control's ZRV_PARAM_BRDIR copy
  int32_t var_sel;          // ZRV_PARAM_VARSEL as the run uses it
  int32_t children;         // children were made at this node
  int32_t fixed_direction;  // the branching selection fixed the direction
  int32_t no_priority;      // the branching column has no priority and ZRV_PARAM_BRDIR is 0
  int32_t root_infeas;      // q0: the root's integer infeasibility count
  double root_bound;        // z0: the root bound
  int64_t ncols;            // columns of the node LP
  int32_t prune_incumbent;  // hidden parameter 2112
  int32_t pool_gap_search;      // the search collects pool solutions within the pool gaps
  double stored_cutoff;     // the incumbent state's stored cutoff
  double pool_gap_cutoff;   // the pool-gap cutoff (used with 2113)
  int32_t recorded_infeas_count;  // recorded at the node in process
  double recorded_infeas_sum;
  int32_t lp_infeas_count;  // of the node LP after evaluation
  double lp_infeas_sum;
};

// Outcomes of the choice.
enum NodeNextChoice : int32_t {
  NODE_NEXT_TREE = 0,         // every held node goes back; the next comes from the tree
  NODE_NEXT_FIRST_CHILD = 1,  // the node of slot 1 goes on; slot 2 becomes the kept sibling
  NODE_NEXT_SLOT4 = 2,        // the node of slot 4 goes on; slot 5 becomes the kept sibling
  NODE_NEXT_SIBLING = 3,      // the kept sibling goes on; the children stay in slots 1 and 2
  NODE_NEXT_SIBLING_ALONE = 4,  // the kept sibling goes on; the children go back
};

// The choice alone, from the holder as it stands after step 1 of the choice
// (the current node moved out, slot 2 into an empty slot 1, slot 5 into an
// empty 4). *periodic receives the periodic-backtrack flag. Pure: nothing
// changes.
int32_t node_choose_candidate(const NodeChooseInput *in, const NodeHolder *holder, int32_t *periodic);

// The choice with its moves for worker w: a node still in the current slot
// goes back to the tree with U as its bound (counted done and added again,
// kind 5); the chosen node becomes the current one; nodes given back are
// packed from the worker's node LP when needed and queued for the tree on
// the worker's thread slot; the first child, when not chosen, is packed
// from the node lists of the worker's node state. The periodic
// flag sets the holder's reset mark; the dive length grows by one (0 when
// the next node comes from the tree). *choice (may be null) receives the
// outcome. 0, or the status of a failing pack or queue (the node stays
// held, nothing lost).
int node_choose_next(MipWorker *w, NodeHolder *holder, const NodeChooseInput *in, int32_t *choice);

// Processes nodes of the worker's holder and tree (see the file comment).
//   worker  the worker's context (mip/run/worker_context.h): its environments,
//           the user's and the MIP problem, its solve record, node LP, MIP
//           data and control record, its bound arrays and branching
//           records, its thread slot and index, and the stop flag (set by
//           any worker to end the search; set here on a limit or an error)
//   limits  the batch limits of this call
//   holder  the worker's node holder in the tree, kept between calls
// What the search set-up provides: the solve record's tree with a node
// queue for the thread slot, its incumbent state and, for the pseudo-cost
// rules (ZRV_PARAM_VARSEL 2 and 3), its pseudo-cost table; the column
// classes of the worker's MIP data filled for the MIP problem (node
// packing); the root bounds of the solve record. The node in the current
// slot, when packed, is installed first; an unpacked one is taken as what
// the worker's node LP holds.
// The node-log lines go to the node log of the MIP problem's solve record
// (the shared one) through handle index + 1 when the control record counts
// several threads, else through handle 0; the node counter advances by the
// control's sequence stride.
// Returns 0 when the batch ended or the worker has no node left, 202 at the
// strategy checkpoint, a MIP status when a limit ended the search, 3019 when
// a node needs a branching this library does not build (the node stays
// held), or an error. A node whose LP ends without a verdict (not optimal,
// not infeasible, not at the objective limit) is split on an integer column
// not yet fixed, its children keeping its bound, unless the model has
// ordered sets.
int mip_process_node(MipWorker *worker, const NodeBatchLimits *limits, NodeHolder *holder);
