// The control record of a MIP run: the parameter values the run works with
// (read once from the environment when the run starts, then adjusted by the
// emphasis rules), the user callbacks it calls, the sequence counters of its
// nodes, the node-local state of the node in process and the run's work
// arrays. The problem's own record hangs on MipData::control; each worker of
// a parallel search works on its own copy (mip_control_copy).
//
// The fields keep their order and widths: the search, the node LP, branching
// and the heuristics reach them by name, and a worker copy is made field by
// field. Fields named reserved_* are working fields of components not built
// yet; they keep their place, width and value at creation until their users
// name them.
#pragma once
#include <cstdint>

#include "mip/mipdata.h"
#include "runtime/ticks.h"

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
struct HeurRandomState;

// Number of heuristics with adaptive weights.
constexpr int MIP_HEUR_COUNT = 35;

// The callback functions the run calls; the user handles stay in the
// environment's MIP parameter block, where the callers read them.
using MipCallbackFn = void (*)();

struct MipControl {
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
  double epint;
  double epint2;
  double backtrack;
  MipCallbackFn branch_cb;
  MipCallbackFn branch_nosol_cb;
  MipCallbackFn cut_cb;
  MipCallbackFn lazy_cb;
  MipCallbackFn usercut_cb;
  MipCallbackFn node_cb;  // the 64-bit form (the plain-width adapter when one is set)
  MipCallbackFn heur_cb;
  MipCallbackFn incumbent_cb;
  MipCallbackFn solve_cb;

  // Node and search state.
  int64_t node_id;  // node in process; the tree search gives each worker copy its own base
  int64_t node_offset;  // processed nodes of earlier runs when this run started
  int64_t it_offset;  // iteration offset used with it_budget by the node LP solve
  int32_t force_fractional;  // every integral or pruned verdict of the outcome becomes fractional
  Stopwatch timer;        // run timer, started at creation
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
  int64_t reserved_l2;
  int32_t ncols;      // column count of the problem the record was made for
  double *node_x;     // node LP solution, ncols
  int32_t dual_cap;   // capacity of dual_neg and dual_pos
  int32_t dual_valid;  // dual_neg and dual_pos are current
  double *dual_neg;
  double *dual_pos;
  double *down_scores;  // cand_capacity (var_sel 2 to 4 only)
  double *up_scores;
  int32_t *col_priority;   // ncols: branching priority per column (null: none), set by the root set-up
  int32_t *col_direction;  // ncols: 1 up, -1 down, 0 none (null: none)
  int32_t *cand_list;  // candidate list, cand_capacity
  double *cand_frac;   // fractional parts of the candidates
  double *down_est;    // down and up estimates of the candidates
  double *up_est;
  int64_t *local_pc_node;  // node stamps of the node-local pseudo-costs (-1: none)
  int64_t *local_pc_iter;  // iteration stamps
  double *local_pc_down;   // node-local per-unit down and up gains
  double *local_pc_up;
  int32_t *ind_work;  // ncols, zero-filled, only with indicator constraints
  int64_t reserved_l3;
  int64_t reserved_l4;
  int64_t seq_next;    // next sequence number
  int64_t seq_stride;  // step between this copy's sequence numbers
  int32_t threads;
  int32_t parallel_mode;  // -1 with one thread
  int32_t reserved_i4;
  int64_t sb_stamp;  // MIP iteration count at the last strong-branching pass
  BoundChangeList *node_changes;   // bound changes of the node in process
  LocalCutList *node_cuts;
  LocalImplicationList *node_impls;
  BoundChangeList *node_changes2;
  BoundChangeList *ref_changes;    // bound changes of the second node state
  LocalCutList *ref_cuts;
  LocalImplicationList *ref_impls;
  BoundChangeList *ref_changes2;
  BoundChangeList *ind_changes;    // indicator-driven bound changes
  HeurRandomState *rand_state;     // seeded from the random seed by its owner
  void *reserved_p1[6];
  int32_t reserved_i5;
  int64_t last_propagated_node;  // node presolve's last node propagated with rows, -1: none
  int64_t cached_node_a;  // nodes whose bounds lb_a/ub_a and lb_b/ub_b hold, -1: none
  int64_t cached_node_b;
  double *lb_a;  // cached bounds, ncols each, taken from the scratch pool
  double *lb_b;
  double *ub_a;
  double *ub_b;
  double heur_weight[MIP_HEUR_COUNT];
  double heur_step[MIP_HEUR_COUNT];
  void *reserved_p2[3];
  double node_bound;      // bound of the search the record last served; -1e75 at creation
  // The point the root loop's lazy-constraint check let through last
  // (lazy_checked_n values; 0: none), so that its offer as incumbent does
  // not ask the callback again.
  double *lazy_checked_x;
  int32_t row_work_size;  // 2 rows + sets + 2 indicators + quadratic constraints
  int32_t *row_work_a;
  int32_t *row_work_b;
  int32_t col_work_size;  // 2 ncols
  int32_t *col_work_a;
  int32_t *col_work_b;
  ConflictStore *conflicts;       // the run's own conflict store
  ConflictStore *conflicts_sync;  // mirrors the solve record's conflict data
  void *reserved_p3;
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
  void *reserved_p4[5];
  int32_t current_node_set;
  int32_t reserved_i7;
  void *reserved_p5;
  BranchChildRecord *branch_workers;  // the branching callbacks' child records
  int32_t reserved_i8;
  int32_t branch_worker_count;
  CutPool *pending_cuts;
  ImplCandidateList *impl_candidates;
  int32_t *impl_position;
  int64_t impl_position_size;  // entries of impl_position
  void *reserved_lazy4;
  int32_t lazy_checked_n;
  int32_t reserved_i10;
  // Node presolve: the number of the node it last saw (-1: none), and the
  // grow-only fixing buffer of GUB-link rows (ncols + 2 entries at least).
  int64_t presolve_seen_node;
  int32_t *fix_buffer;
  int64_t fix_buffer_size;
};

// Records of the run whose owners sit above this folder. Each owner installs
// its operations when the library loads; while a slot is unset the record
// is never made, and what the run asks of it is answered as "absent".
struct MipControlHooks {
  // The conflict stores: the run's own store for ncols columns, and the
  // mirror of the solve record's conflict data (mirror null afterwards when
  // the solve record keeps none).
  int (*conflicts_create)(Environment *env, ConflictStore **out, int32_t ncols);
  int (*conflicts_sync)(MipSolveRecord *solve, ConflictStore **mirror, TickCounter *ticks);
  void (*conflicts_free)(ConflictStore **store);
  // The heuristics' random state, seeded from the environment's random seed.
  int (*rand_create)(Environment *env, HeurRandomState **out);
  void (*rand_free)(HeurRandomState **state);
  // Node-local lists, branching workers, pending cuts, implication candidates.
  void (*local_cuts_free)(LocalCutList **list);
  void (*local_impls_free)(LocalImplicationList **list);
  void (*branch_workers_free)(BranchChildRecord **workers, int32_t count);
  void (*cutpool_free)(CutPool **pool);
  void (*impl_candidates_free)(ImplCandidateList **list);
  // The MIQCP strategy the solve record settled (0 without a solve record).
  int (*miqcp_strategy)(const MipSolveRecord *solve);
};
extern MipControlHooks mip_control_hooks;

// The MIQCP strategy of the run: 0 without a solve record or its owner.
int mip_miqcp_strategy(const MipData *mip);

// Frees the problem's old control record and builds a new one on its
// MipData. 1004 for an invalid problem or one without MipData; 1001 or the
// status of a failing part otherwise, with control left null.
int mip_control_create(Environment *env, Problem *lp);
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
// A worker's copy: the source's parameter copies and scalars, its own arrays
// of the same sizes and pool, clones of the node, reference and indicator
// change lists, copies of the branching priorities and directions, a random
// state of its own seeded from env (when the source has one); no other
// node-state lists, pending cuts, candidates or conflict stores; no cached
// nodes; weights reset. 1001 with nothing made.
int mip_control_copy(Environment *env, const MipControl *source, int32_t nrows, int32_t nsets,
                     MipControl **out);
// Makes conflicts_sync mirror the solve record's conflict data.
int mipdata_sync_conflict_store(MipSolveRecord *solve, MipControl *record, TickCounter *ticks);
// Sequence numbers: returns seq_next and advances it by seq_stride.
int64_t mip_next_sequence(MipControl *record);
// Numbers the record as worker k of n: base + k, base + k + n, ...
void mip_control_set_sequence(MipControl *record, int64_t base, int32_t k, int32_t n);
void mip_control_set_current_node(MipControl *record, BbNode *node);
