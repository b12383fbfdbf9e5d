// The control record of a MIP run, in two parts by who owns the data:
//   MipRunControl  what is fixed for the run: the parameter values the run
//                  works with (read once from the environment when the run
//                  starts, then adjusted by the emphasis rules), the user
//                  callbacks it calls, the run timer and offsets, the
//                  branching priorities;
//   MipNodeState   what one worker changes node by node: the node in
//                  process and its lists, the candidate and score arrays,
//                  the node-local pseudo-costs, the sequence counters, the
//                  cached bounds and the work arrays.
// The problem's own record hangs on MipData::control; each worker of a
// parallel search works on its own copy (mip_control_copy), whose node state
// is the worker's (MipWorker::control, mip/run/worker_context.h).
//
// Records of owners above this folder that the node state carries (local
// cut and implication lists, branching records, pending cuts, conflict
// stores) are released and cloned by their owners: each owner attaches its
// operations once (mip_node_state_attach) and the record walks them.
#pragma once
#include <cstdint>

#include "mip/data/mip_data.h"
#include "mip/run/heur_stat_block.h"
#include "runtime/ticks.h"
#include "zarno_types.h"

struct Environment;
struct Problem;
struct BoundChangeList;
struct LocalCutList;
struct LocalImplicationList;
struct ConflictStore;
struct ScratchPool;
struct BbNode;
struct BranchChildRecord;
struct CutPool;
struct ImplCandidateList;
struct CutRowIds;

// Heuristic method ids: the index of the heuristics' statistics and of
// their adaptive weights. Ids not named here belong to methods this library
// does not build yet; the weights are kept for every id.
enum MipHeurMethod : int32_t {
  MIP_HEUR_TOTALS = 0,  // statistics over all methods; no method has id 0
  MIP_HEUR_SLACK_ROUNDING = 2,
  MIP_HEUR_FIX_ROUND_LP = 3,
  MIP_HEUR_ROUNDING_DIVE = 7,
  MIP_HEUR_SHIFT_SEARCH = 8,
  MIP_HEUR_FIX_AND_PROVE = 9,
  MIP_HEUR_FEASIBILITY_PUMP = 10,
  MIP_HEUR_FIX_DIVE_FIRST = 14,  // ids 14 to 17: the fixing dives
  MIP_HEUR_FIX_DIVE_LAST = 17,
  MIP_HEUR_INTEGER_DIVE = 18,
  MIP_HEUR_NEIGHBOURHOOD_FIRST = 19,  // the neighbourhood searches start at id 19
  MIP_HEUR_NODE_SUBMIP = 28,          // the node problem solved as a feasibility MIP
  MIP_HEUR_LOCAL_BRANCHING = 29,
  MIP_HEUR_SOLUTION_CROSSOVER = 30,
  MIP_HEUR_HISTORY_CROSSOVER = 31,
  MIP_HEUR_PROPAGATION_DIVE = 33,
  MIP_HEUR_BITFLIP_SEARCH = 34,
  MIP_HEUR_METHOD_COUNT = 35,
};
// The first four neighbourhood searches (ids 19 to 22) start with weight 0.
constexpr int32_t MIP_HEUR_ZERO_WEIGHT_FIRST = MIP_HEUR_NEIGHBOURHOOD_FIRST;
constexpr int32_t MIP_HEUR_ZERO_WEIGHT_LAST = MIP_HEUR_NEIGHBOURHOOD_FIRST + 3;

// The heuristics' settings of the run, read with the other parameter copies
// (the runner's budgets, the method lists, the node drivers and the root's
// integer-fixing gate read them here, not from the environment).
struct HeurRunSettings {
  double effort;             // effort multiplier of the budgets; negative: its size always
  double base_effort;        // base effort of the budgets
  int32_t done_test_always;  // the search-done test after every run, not only after a solution
  int64_t bitflip_work;
  double bitflip_effort;
  int32_t bitflip_start_type;
  int32_t bitflip_timing;    // bit 2: at the root, bit 4: at nodes
  // Bit-flip search: the most bits an integer (continuous) column may be
  // written with is the magnitude less one; 0 keeps it a 0/1 value; the
  // sign says whether a longer range ends the search (positive) or is cut.
  int32_t bitflip_integer_bits;
  int32_t bitflip_continuous_bits;
  int64_t rins_setting;      // the RINS frequency as set (rins_freq holds the adjusted one)
  int32_t emphasis;          // the MIP emphasis as set
  int32_t local_branching;
  int32_t local_branching_size;  // the neighbourhood size local branching starts with
  int32_t pump;              // feasibility pump: negative off
  double polish_time;
  int64_t node_fixing_freq;
  int64_t integral_fixing_freq;
  int32_t node_submip;
  int32_t optimal_face;
  int64_t history_spacing;   // spacing of the history crossover (0 automatic)
  int32_t propagation_dive;
  int32_t integer_dive_mode;
  int32_t binary_fix_propagate;
  int32_t integer_fixing_gate;
  int32_t conflict_analysis;  // the conflict analysis mode: negative off
};

// What is fixed for the run; a worker copy takes it as it is.
struct MipRunControl {
  // Parameter copies and run settings.
  int32_t dynamic_search;
  int32_t branch_dir;
  int32_t dive_type;
  int32_t extended_check;  // the node LP outcome runs its extended integrality check
  int64_t heur_freq;
  int32_t display;
  int64_t display_interval;
  int32_t node_file;
  int64_t it_budget;
  int64_t node_limit;
  int32_t use_order;
  int64_t sol_limit;
  int32_t node_alg;
  int32_t relax_presolve;
  int32_t node_sel;
  int32_t var_sel;
  int32_t kappa_stats;
  int64_t strong_it_lim;
  int64_t repair_tries;
  int64_t rins_freq;
  int64_t polish_heuristic_freq;
  int64_t strategy_heuristic_freq;
  int64_t submip_node_lim;
  int64_t submip_node_lim2;  // a copy the sub-MIP heuristics may change
  int32_t node_alg_auto;
  int32_t primal_pricing_free;
  int32_t dual_pricing_free;
  int32_t incumbent_local_branching_off;
  int32_t node_violation;  // the extended check found a violation it could not settle
  // Heuristics. cleanup_resolve: an integral LP solution is solved again
  // with its integer columns fixed before it is accepted (set by the root
  // set-up when the LP tolerances are looser than the integrality
  // tolerance, and for barrier LPs without crossover). node_skip: slack
  // rounding, integer diving and the node-heuristic drivers skip the nodes;
  // the root's method lists clear it on entry and set it from
  // incumbent_local_branching_off on exit.
  int32_t cleanup_resolve;
  int32_t node_skip;
  double epint;
  double epint2;
  double backtrack;
  HeurRunSettings heur;
  // The user callbacks, copied from the environment's MIP block when the
  // run starts; the user handles stay in the block, where the callers read
  // them.
  ZRVBRANCHCALLBACKFUNC *branch_cb;
  ZRVBRANCHCALLBACKFUNC *branch_nosol_cb;
  ZRVCUTCALLBACKFUNC *cut_cb;
  ZRVCUTCALLBACKFUNC *lazy_cb;
  ZRVCUTCALLBACKFUNC *usercut_cb;
  ZRVNODECALLBACKFUNC64 *node_cb;  // the 64-bit form (the plain-width adapter when one is set)
  ZRVHEURISTICCALLBACKFUNC *heur_cb;
  ZRVINCUMBENTCALLBACKFUNC *incumbent_cb;
  ZRVSOLVECALLBACKFUNC *solve_cb;
  int64_t node_offset;  // processed nodes of earlier runs when this run started
  int64_t it_offset;  // iteration offset used with it_budget by the node LP solve
  int32_t force_fractional;  // every integral or pruned verdict of the outcome becomes fractional
  Stopwatch timer;           // run timer, started at creation (a worker's is rebased to the run's ticks)
  int32_t ncols;             // column count of the problem the record was made for
  int32_t *col_priority;     // ncols: branching priority per column (null: none), set by the root set-up
  int32_t *col_direction;    // ncols: 1 up, -1 down, 0 none (null: none)
  int32_t threads;
  int32_t parallel_mode;  // -1 with one thread
  // Symmetry: the mode the root chose, 5 for block fixing on the problem's
  // symmetric patterns (ZRV_PARAM_SYMMETRY 5, patterns found, no special
  // ordered sets and no ordered partition rows), else 0 (every run starts
  // at 0); and ZRV_PARAM_SYMMETRY as the run read it.
  int32_t symmetry_mode;
  int32_t symmetry_setting;
};

// What one worker changes node by node. Sizes come from the run part
// (ncols) and from cand_capacity, dual_cap, row_work_size, col_work_size.
struct MipNodeState {
  int64_t node_id;        // node in process; the tree search gives each worker copy its own base
  int32_t cand_capacity;  // max(integer columns, sets, 1): capacity of the candidate arrays
  int32_t frac_count;     // fractional integer columns of the node solution
  int32_t infeas_total;   // total infeasibility count (handed to the solve callback)
  int32_t frac_count2;
  int32_t sos_infeas;
  int32_t ind_infeas;   // indicator infeasibility count
  double infeas_sum;    // infeasibility sum (handed to the solve callback)
  int32_t qlin_violated;  // linearised product terms violated
  double node_obj;        // node LP objective, minimisation sense; -1e37 at creation
  double node_gain;       // estimated objective increase of the node in process
  double *node_x;     // node LP solution, ncols
  int32_t dual_cap;   // capacity of dual_neg and dual_pos
  int32_t dual_valid;  // dual_neg and dual_pos are current
  double *dual_neg;
  double *dual_pos;
  double *down_scores;  // cand_capacity (var_sel 2 to 4 only)
  double *up_scores;
  int32_t *cand_list;  // candidate list, cand_capacity
  double *cand_frac;   // fractional parts of the candidates
  double *down_est;    // down and up estimates of the candidates
  double *up_est;
  int64_t *local_pc_node;  // node stamps of the node-local pseudo-costs (-1: none)
  int64_t *local_pc_iter;  // iteration stamps
  double *local_pc_down;   // node-local per-unit down and up gains
  double *local_pc_up;
  int32_t *ind_work;   // ncols, zero-filled, only with indicator constraints
  int64_t seq_next;    // next sequence number
  int64_t seq_stride;  // step between this copy's sequence numbers
  int64_t sb_stamp;  // MIP iteration count at the last strong-branching pass
  BoundChangeList *node_changes;   // bound changes of the node in process
  LocalCutList *node_cuts;
  LocalImplicationList *node_impls;
  BoundChangeList *node_changes2;
  BoundChangeList *ref_changes;    // bound changes of the second node state
  LocalCutList *ref_cuts;
  LocalImplicationList *ref_impls;
  BoundChangeList *ref_changes2;
  BoundChangeList *ind_changes;  // indicator-driven bound changes
  int64_t last_propagated_node;  // node presolve's last node propagated with rows, -1: none
  int64_t cached_node_a;  // nodes whose bounds lb_a/ub_a and lb_b/ub_b hold, -1: none
  int64_t cached_node_b;
  double *lb_a;  // cached bounds, ncols each, taken from the scratch pool
  double *lb_b;
  double *ub_a;
  double *ub_b;
  // The heuristics' adaptive weights and step sizes, by method id.
  double heur_weight[MIP_HEUR_METHOD_COUNT];
  double heur_step[MIP_HEUR_METHOD_COUNT];
  // The heuristics' generator and list counters (set by their owner when
  // the record is made and for a worker copy).
  HeurStatBlock heur_block;
  int32_t heur_nesting;      // heuristic drivers and services running on this record
  int64_t node_counter;      // nodes this record started processing
  int64_t cone_cut_node;     // node_counter of the node whose LP the cone separation last cut (0: none)
  // The per-node tick window of the heuristics: node processing sets, when
  // it starts a node, node_mark := node_counter, tick_mark := the tick
  // count and node_tick_limit := its per-node limit (all ones: none).
  int64_t node_mark;
  uint64_t tick_mark;
  uint64_t node_tick_limit;
  int64_t node_divisor;      // the node ordinal of the schedules is nodes done / node_divisor; 1
  // Where the crossovers last ran: nodes done, plain-node counter, and the
  // incumbent-history position.
  int64_t crossover_nodes;
  int64_t crossover_plain_nodes;
  int64_t history_crossover_mark;
  double node_bound;      // bound of the search the record last served; -1e75 at creation
  int32_t active_cuts;    // cuts of the main set's active list, as the last cut-row purge left it
  // The point the root loop's lazy-constraint check let through last
  // (lazy_checked_n values; 0: none), so that its offer as incumbent does
  // not ask the callback again.
  double *lazy_checked_x;
  int32_t lazy_checked_n;
  int32_t row_work_size;  // 2 rows + sets + 2 indicators + quadratic constraints
  int32_t *row_work_a;
  int32_t *row_work_b;
  int32_t col_work_size;  // 2 ncols
  int32_t *col_work_a;
  int32_t *col_work_b;
  // The conflict stores (owner: mip/prop/conflict_store.cpp): the main store
  // with activities over the solve record's main pool, made with the record;
  // the row store over the row pool (null while no row pool exists).
  ConflictStore *conflicts;
  ConflictStore *conflicts_sync;
  int32_t *rowcol_marks;  // zero-filled, rows + ncols
  int32_t *col_marks;     // zero-filled, ncols
  // Basis save area of the node LP's primal trial (allocated on first use,
  // kept for the run): a column status per column, and a row status per row
  // up to basis_save_rows.
  int32_t *basis_save_cstat;
  int32_t *basis_save_rstat;
  int32_t basis_save_rows;
  ScratchPool *scratch;
  BbNode *current_node;
  int32_t current_node_set;
  BranchChildRecord *branch_workers;  // the branching callbacks' child records
  int32_t branch_worker_count;
  CutPool *pending_cuts;
  // The BQP separator at this node: -1 not started (the cut loop enables
  // it), 0 under way (its last round found cuts), 1 finished.
  int32_t bqp_marker;
  ImplCandidateList *impl_candidates;
  int32_t *impl_position;
  int64_t impl_position_size;  // entries of impl_position
  // Node presolve: the number of the node it last saw (-1: none), and the
  // grow-only fixing buffer of GUB-link rows (ncols + 2 entries at least).
  int64_t presolve_seen_node;
  int32_t *fix_buffer;
  int64_t fix_buffer_size;
  // Orbit probing at the root: ncols marks of the columns whose orbit was
  // tried without result (kept across its calls, cleared by a full round;
  // made on first use; a worker copy has none).
  int32_t *orbit_marks;
  // The shared cut each global cut row of this record's node LP holds
  // (owner: mip/search/nodes/cut_row_ids.cpp; made on first use in a
  // search of several workers, none in a worker copy).
  CutRowIds *cut_row_ids;
};

// The record a problem copy carries: the run part and the worker's node
// state in one allocation, so that the code of both reaches its fields by
// name.
struct MipControl : MipRunControl, MipNodeState {};

// The operations an owner above this folder attaches for the records it
// keeps on the node state (its fields of MipNodeState). The record calls
// every attached owner: create when a run's record is made, clone_for_worker
// when a worker copy is made, release when a record is freed. A null entry
// does nothing. Owners attach when the library loads; a subsystem that is
// not built attaches nothing, and its fields stay null.
struct MipNodeStateOps {
  const char *name;  // the owner, for the count of attached owners
  int (*create)(Environment *env, MipControl *record);
  int (*clone_for_worker)(Environment *env, const MipControl *source, MipControl *copy);
  void (*release)(MipControl *record);
};
// Attaches an owner's operations (once per owner; a second attach of the
// same operations is ignored). 0, or 1001 when the owner list is full.
int mip_node_state_attach(const MipNodeStateOps *ops);
// Number of attached owners.
int32_t mip_node_state_owner_count();

// The MIQCP strategy of the run: 0 without a solve record.
int mip_miqcp_strategy(const MipData *mip);

// Frees the problem's old control record and builds a new one on its
// MipData. 1004 for an invalid problem or one without MipData; 1001 or the
// status of a failing part otherwise, with control left null.
int mip_control_create(Environment *env, Problem *lp);
// The search's threads and parallel mode from the parameters and the team
// the caller runs in: one thread always searches as the opportunistic mode
// (-1) does.
void mip_control_set_thread_count(Environment *env, MipControl *r);
// Takes every setting the record copies from the parameters afresh (with
// the same emphasis rules as at creation) and the user callbacks: a kept
// record used by a later call must run with that call's settings, not with
// the ones it was built with. Makes the score arrays a new variable
// selection needs. 1001 with the record's arrays unchanged.
int mip_control_refresh_settings(Environment *env, Problem *lp, MipControl *record);
// Frees the record and everything it owns; the pointer becomes null.
void mip_control_free(MipControl **record, int32_t ncols, TickCounter *ticks);
// The adaptive heuristic weights and steps as at creation.
void mip_control_reset_heur_weights(MipControl *record);
// A worker's copy: the source's run part as it is (with copies of the
// branching priorities and directions), a node state of its own: its own
// arrays of the same sizes and pool, clones of the node, reference and
// indicator change lists, what the attached owners clone; no other
// node-state lists, pending cuts, candidates or conflict stores; no cached
// nodes; weights reset. 1001 with nothing made.
int mip_control_copy(Environment *env, const MipControl *source, int32_t nrows, int32_t nsets, MipControl **out);
// Sequence numbers: returns seq_next and advances it by seq_stride.
int64_t mip_next_sequence(MipControl *record);
// Numbers the record as worker k of n: base + k, base + k + n, ...
void mip_control_set_sequence(MipControl *record, int64_t base, int32_t k, int32_t n);
void mip_control_set_current_node(MipControl *record, BbNode *node);
// True when a user callback that steers or judges the search is set
// (branching, nodes, cuts, lazy and user cuts, heuristics, incumbents,
// solves): such a callback may ask for points a reduction by dominance
// removed.
bool mip_control_has_judging_callbacks(const MipControl *record);
