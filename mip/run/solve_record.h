// The solve record of a MIP run: everything one branch-and-cut run owns for
// its length. The problem's MipData holds the record of its current solve
// (MipData::solve); every worker of the run (tree workers, auxiliary root
// threads, the heuristic thread before the root LP, the exchange between
// parallel root workers) works on a copy of it made by the shared-slot code.
//
// The root, the tree search, the cut loops, the heuristics and propagation
// reach the fields by name, and a worker copy is made field by field. The
// shared slots and the best-bound vector are the record's own parts. The
// records of other owners (incumbent state, tree, run pool, root bounds, cut
// pools, ...) come with the components those owners register (see
// MipSolveComponentOps below): the search reads them through the pointers
// here, and their owners make, copy, synchronise and free them.
//
// Objective values are in minimisation form (the objective times its
// sense); -1e75 stands for "no bound", 1e75 for "no value".
#pragma once
#include <atomic>
#include <cstdint>

#include "mip/run/cut_types.h"
#include "mip/run/heur_stat_block.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/run_settings.h"
#include "mip/run/shared_slots.h"
#include "runtime/mt/locks.h"

struct Environment;
struct Problem;
struct TickCounter;
struct MipData;
struct NodeLog;
struct BbNode;
struct BbTree;
struct CliqueTable;
struct BestBoundVector;
struct IncumbentState;
struct SolutionPool;
struct RunRecord;
struct PseudoCostTable;
struct SosBranchData;
struct RootBoundRecord;
struct CutPoolSet;
struct CutPool;
struct ConflictPool;
struct ConflictStore;
struct SharedWorkStats;
struct MipSolveComponent;
// LP algorithms of a node solve with statistics of their own.
constexpr int32_t MIP_LPALG_COUNT = 9;

constexpr double MIP_NO_BOUND = -1e75;
constexpr double MIP_NO_VALUE = 1e75;

// Counters of the run. The six counters other than nodes_open and the double
// are turned into increments and added back by the worker synchronisation.
// The meaning of the counters other than nodes_done and nodes_open lies with
// the code that writes them.
struct MipRunCounters {
  int64_t nodes_done;          // processed nodes (read by the asynchronous progress query)
  int64_t nodes_second;
  int64_t nodes_open;          // open nodes (node log, progress reports)
  int64_t nodes_created;       // created nodes: the key of a node without a number
  int64_t nodes_visible;       // nodes the callbacks were shown
  int64_t plain_node_counter;  // progress stamp of incumbents
  int64_t lp_iterations;
  // Clause learning from node LPs, [0] infeasible and [1] cut-off LPs: the
  // analyses run, the clauses they added to the main conflict pool and the
  // clauses of one literal, applied to the global bounds instead.
  int64_t conflict_analyses[2];
  int64_t conflict_clauses[2];
  int64_t conflict_fixings[2];
  double value;
};

// Statistics of the node LP solves per LP algorithm.
struct MipLpAlgStats {
  int64_t solves[MIP_LPALG_COUNT];
  uint64_t work[MIP_LPALG_COUNT];  // tick units
  int64_t second[MIP_LPALG_COUNT];  // a measure the caller supplies
};

// The cut strategy of the run, from the cut parameters (-1 off, 0 automatic,
// 1, 2, 3 more aggressive). The separators and cut loops read these, not the
// parameters.
struct MipCutLevels {
  int32_t covers;          // ZRV_PARAM_COVERS
  int32_t bqp_cuts;        // ZRV_PARAM_BQPCUTS
  int32_t cliques;         // ZRV_PARAM_CLIQUES
  int32_t proof_level;     // combined cover-and-MIR flag: -1, 0 or 1
  int32_t flow_covers;     // ZRV_PARAM_FLOWCOVERS
  int32_t flow_paths;      // ZRV_PARAM_FLOWPATHS
  int32_t implied_bounds;  // ZRV_PARAM_IMPLBD
  int32_t local_implied;   // ZRV_PARAM_LOCALIMPLBD
  double local_implied_factor;  // 0.01 at 3, 0.05 at 2, else 1.0
  int32_t gub_covers;      // ZRV_PARAM_GUBCOVERS
  int32_t gomory;          // ZRV_PARAM_FRACCUTS
  int32_t disjunctive;     // ZRV_PARAM_DISJCUTS
  int32_t mir;             // ZRV_PARAM_MIRCUTS
  int32_t local_covers;          // hidden 2075: local cover cuts
  int32_t tightening;            // hidden 2080: tightening cuts
  int32_t objective_disjunction; // hidden 2081: objective disjunction cuts
  int32_t zero_half;       // ZRV_PARAM_ZEROHALFCUTS
  int32_t mcf;             // ZRV_PARAM_MCFCUTS
  int32_t lift_project;    // ZRV_PARAM_LANDPCUTS
};

// What root probing found over the run (the root relaxation's probing and
// the rounds of the root cut loop together), for the MIP log and the
// closing note: probes made, columns fixed, bounds tightened, rows made
// equalities, cliques, implications and aggregations learned, and the
// seconds and ticks probing took.
struct RootProbeFigures {
  int64_t runs;
  int64_t probes;
  int64_t fixed;
  int64_t tightened;
  int64_t sense_changes;
  int64_t cliques;
  int64_t implications;
  int64_t aggregations;
  double seconds;
  double ticks;
};

// The block summing up a run: written by the root set-up, copied whole into
// worker copies and by the feasibility relaxation into its result.
struct MipRunSummary {
  int32_t restart_flag;          // set while the driver restarts the search
  int32_t restart_count;         // pass number: 0 in the first pass
  int64_t decay_count;           // merged by maximum
  double factor;                 // merged by minimum
  int64_t nodes_before_restart;  // nodes of earlier passes
  double bound;                  // -1e75
  int32_t search_method;         // ZRV_PARAM_MIPSEARCH
  int32_t pump_setting;          // ZRV_PARAM_FPHEUR
  int32_t probing;               // ZRV_PARAM_PROBE
  int64_t heur_freq;             // ZRV_PARAM_HEURFREQ
  int64_t rins_freq;             // ZRV_PARAM_RINSHEUR
  int64_t reliability_threshold; // hidden 2117 (mip/branch/reliability_branching.h)
  int64_t cut_passes;            // ZRV_PARAM_CUTPASS
  // Hidden 2135 and 2157, ZRV_PARAM_AGGCUTLIM, ZRV_PARAM_PRESLVND, hidden
  // 2132, 2180 and 2092, ZRV_PARAM_STARTALG, hidden 2141, ZRV_PARAM_COEREDIND.
  int32_t int_settings[10];
  // ZRV_PARAM_CUTSFACTOR, hidden 2131, 2144 and 2147.
  double real_settings[4];
  int32_t thread_count;          // of the first tree search
  double sums[2];
  // ZRV_PARAM_CLIQUES, COVERS, BQPCUTS, IMPLBD, LOCALIMPLBD, FLOWCOVERS,
  // MIRCUTS, FLOWPATHS, GUBCOVERS, FRACCUTS, ZEROHALFCUTS, MCFCUTS, LANDPCUTS.
  int32_t cut_settings[13];
};


// Statistics of node probing (64-bit), read and raised under the record's
// lock. A worker copy starts from its source's and meets the main record in
// the synchronisation phases, as the run counters do.
struct NodeProbeStats {
  int64_t calls;
  int64_t probes;     // columns probed
  int64_t fixed;      // binary columns fixed
  int64_t further;    // a further success count the gate weighs; nothing raises it yet
  int64_t tightened;  // bounds of other integer columns tightened
  int64_t cutting;    // changes that cut off the node's LP solution
  int64_t ticks;      // work units spent probing nodes
};

struct MipSolveRecord {
  RwLock lock;
  MipSettings settings;            // read when the record is made or kept, and where the run changes them
  int32_t kind;                    // 0; the keep test of the set-up compares it
  NodeLog *node_log;
  BbNode *root_node;               // the root processing's (a component frees it)
  CliqueTable *cliques;            // no owner in this build: stays null
  double injected_value;           // 1e75 (none); stored under the write lock
  int32_t node_in_progress;        // 1 while a node is processed
  int64_t sequence;                // 1; merged by maximum
  MipRunCounters counters;
  MipLpAlgStats lpalg;
  LpStatusRecord lp_status;        // {0, -1}
  // The degradation factor and the second estimate factor: 0.5, 0.5; after
  // a new incumbent g/s and g/c from the root infeasibilities. A new
  // incumbent writes them under its lock while the workers of an
  // opportunistic search read them without it: they are read and written
  // through solve_est_factor and solve_set_est_factor.
  double est_factor[2];
  double incumbent_obj;            // 1e75
  MipRunSummary summary;
  BestBoundVector *bestbound;
  HeurStatBlock heur_block;
  IncumbentState *incumbent;
  SolutionPool *pool;              // the run pool; none when the pool parameters ask for none
  RunRecord *run_record;           // not owned; cleared at release
  BbTree *tree;
  PseudoCostTable *pseudocosts;
  SosBranchData *sos_data;
  RootBoundRecord *rtbound;
  // Root bounds of the columns, then of the row slacks (ncols + nrows).
  double *glob_lb;
  double *glob_ub;
  CutPoolSet *cut_pools;           // the run's main set
  CutPoolSet *lp_row_pools;        // the LP-row set
  CutPool *user_cut_pool;          // auxiliary pools: 50 cuts, 500 non-zeros
  // The cuts the cut selection set aside and the cuts of the rows the
  // cut-row purge removed; the separation rounds take violated ones back.
  CutPool *reserve_cut_pool;
  CutPool *second_cut_pool;
  // The model's lazy constraints over the columns searched (50 cuts, 500
  // non-zeros, no duplicate detection): loaded at the root and by MIP-start
  // processing, checked on every candidate, separated onto the node LPs.
  // Only lazy rows enter it; proof cuts go to user_cut_pool.
  CutPool *lazy_cut_pool;
  // Per cut family, for the node cut loop's frequency test: consecutive
  // unsuccessful calls, successful calls.
  int64_t sep_fails[CUT_TYPE_COUNT];
  int64_t sep_successes[CUT_TYPE_COUNT];
  int32_t *row_flags;              // nrows flag words; absent until the root builds them
  ConflictPool *conflicts;         // the main pool: made by the search set-up (its component)
  // The main conflict store of the thread that searches on this worker copy
  // (its control record's; not owned): the pool's synchronisation phases
  // roll it back and refresh it. Set by the tree search for its worker
  // copies, null elsewhere.
  ConflictStore *conflict_store;
  SharedWorkStats *work_stats[2];  // node-presolve statistics
  NodeProbeStats probe_stats;      // under lock
  MipCutLevels cut;
  int32_t probing_level;
  RootProbeFigures root_probe;     // zero until root probing runs
  int32_t no_log;                  // nonzero: probing, clique growth and merging print nothing
  int32_t ncols;                   // n: the first row-slack entry of the bound arrays
  int32_t nbin;                    // -1 until counted
  int32_t nint;                    // -1
  int32_t neq;                     // -1
  int32_t root_intinf_count;       // -1 until the root relaxation is solved
  double root_intinf_sum;          // 0
  double root_lp_objective;        // -1e75
  int64_t clique_members;          // the clique table's members after the root's clique work
  // The implication and clique tables hold what this problem's rows give.
  // A new presolve hands the next reduced problem tables with what it could
  // carry over; that problem's rows are read into them all the same.
  int32_t implications_read;
  int32_t cliques_read;
  double objective_value;          // -1e75
  double root_relax_objective;     // -1e75: the first root relaxation
  // At the end of the root relaxation: tick units and the seconds since the
  // record was made.
  int64_t root_snap_ticks;
  double root_snap_seconds;
  int64_t start_ticks;             // the environment's tick units at creation
  double start_time;               // wall-clock seconds at creation
  int64_t next_node_number;        // the next free node number of the tree search
  uint32_t pool_filter_flags;
  int32_t cut_limit;
  int32_t lp_row_limit;
  int64_t lp_nz_limit;
  int32_t ending_status;           // remembered ending status; 0
  // Sizes of the row-wise form: -1 until it is built.
  int32_t rw_cols;
  int32_t rw_rows;
  int64_t rw_nnz;
  int64_t rw_entries;
  int32_t rw_obj_nnz;              // entries of the row copy's objective list; 0
  double obj_range;                // row range of the objective; 0
  int32_t no_quad;                 // 1 unless the MIP's quadratic record has a term
  double obj_offset;               // -1e75; the objective constant in minimisation form
  SharedSlots *slots;              // the 32 shared slots (mip/run/shared_slots.h)
  int32_t miqcp_strategy;          // ZRV_PARAM_MIQCPSTRAT

  // Working fields the root, the tree search, the cut loops, propagation and
  // the heuristics keep in the record. Start values: 0 unless given.
  int32_t fresh_root;              // the root of this pass is not processed yet
  int32_t depth_first_switch;
  int32_t search_flag;
  uint32_t strategy_flags[2];
  int32_t run_number;              // the run's restart count (0: the first run of the search)
  int32_t zero_clone_runs;         // zero-objective clones the tree search ran after a restart
  int32_t thread_count;
  int32_t base_rows;               // -1
  int32_t extra_cols;
  int32_t checkpoint_deferred;
  int32_t cut_type_counts[CUT_TYPE_COUNT];  // snapshot of the cuts per family
  int64_t sb_iterations;           // strong-branching iteration total
  uint64_t nodelp_ticks;           // tick units spent in node LPs
  uint64_t run_ticks;              // the run's tick total
  int64_t checkpoint_interval;
  int64_t checkpoint_nodes;
  int64_t carried_nodes;           // handed to the next phase
  int64_t carried_tree_bytes;
  int64_t node_offset;             // nodes and iterations of earlier runs
  int64_t iter_offset;
  int64_t nodelog_base_nodes;
  int64_t nodelog_base_iters;
  int64_t incumbent_file_base;
  double record_bound;             // -1e75; carried from earlier runs
  double other_root_bound;         // -1e75; set by the parallel-root exchange
  double bound_floor;              // -1e75: the lower limit of the best bound
  double fixing_fraction;
  double root_obj_latest;          // -1e75
  double root_bound_after_cuts;    // -1e75
  double estimate_reference;       // 1e75
  double root_estimate_rates[2];
  double stored_reference;
  double pending_cutoff;           // 1e75
  double sync_avg;
  double wait_avg;
  MipSolveComponent *components;   // one per registered kind, in walk order
  int32_t tree_search_running;     // 1 while the tree search runs (the progress queries read it)
  // MIP starts kept for the repair heuristics (ncols values each, NaN where
  // the start gives none): starts whose solve gave nothing, and starts whose
  // processing waits for the root (starts_delayed). Owned by the record.
  double **repair_starts;
  int32_t repair_start_count;
  int32_t starts_delayed;
  // The method and the status of the last sub-problem solve the run made
  // (ZRVgetsubmethod, ZRVgetsubstat); 0 until one is made.
  int32_t sub_method;
  int32_t sub_status;
};

// One estimate factor (0: degradation, 1: the second), read and written
// atomically: a relaxed order suffices, as each is a value of its own that
// no other word's order depends on.
inline double solve_est_factor(const MipSolveRecord *solve, int k) {
  return std::atomic_ref<double>(const_cast<double &>(solve->est_factor[k])).load(std::memory_order_relaxed);
}
inline void solve_set_est_factor(MipSolveRecord *solve, int k, double value) {
  std::atomic_ref<double>(solve->est_factor[k]).store(value, std::memory_order_relaxed);
}

// Fields of the record that the workers of an opportunistic search write
// without its lock, or that they read without it (counters, the open-node
// count, the checkpoint, the strategy bits, the tree's bound): relaxed atomic
// accesses. Each is a value of its own; no other word's order depends on it.
template <class T> inline T solve_read(const T &field) {
  return std::atomic_ref<T>(const_cast<T &>(field)).load(std::memory_order_relaxed);
}
template <class T> inline void solve_write(T &field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <class T> inline void solve_add(T &field, T delta) {
  std::atomic_ref<T>(field).fetch_add(delta, std::memory_order_relaxed);
}

// The nodes and LP iterations of the whole solve: this run's counts (read
// relaxed, since a running search raises them) and those of the runs before
// it (a restart or a new presolve).
inline int64_t mipdata_node_total(const MipSolveRecord *solve) {
  return __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED) + solve->node_offset;
}
inline int64_t mipdata_iteration_total(const MipSolveRecord *solve) {
  return __atomic_load_n(&solve->counters.lp_iterations, __ATOMIC_RELAXED) + solve->iter_offset;
}

// What readers use of the content of shared slot id: null without the
// slots or content.
template <class T> T *mipdata_slot_view(const MipSolveRecord *rec, MipSlotId id) {
  return rec && rec->slots ? static_cast<T *>(rec->slots->slot[id].view) : nullptr;
}

// ---------------------------------------------------------------------------
// Components. A subsystem that keeps data for the length of a run registers
// the kind of its component once, when the library loads
// (mip_solve_component_register); every record made afterwards carries one
// component of each registered kind: a pointer to the kind's operations and
// the owner's data. The record walks its components when it is set up for a
// solve, set up for a search, copied for a worker, synchronised with a worker
// and freed, and never names who owns them. A subsystem that is not built
// registers nothing, and its data is then never made.
//
// Some owners keep their data in a field of the record that the whole search
// reads (the incumbent state, the tree, the cut pools, ...); their component
// carries no data and its operations work on that field. Others keep their
// data in the component and find it again by their operations table
// (mip_solve_component_data).
struct MipSolveComponentOps;
struct MipSolveComponent {
  MipSolveComponent *next;
  const MipSolveComponentOps *ops;
  void *data;
};

// What a worker copy is made for (mipdata_solve_record_clone).
struct MipComponentCopy {
  Environment *env;            // the copy's environment: its work and its locks
  Problem *lp;                 // the copy's problem
  const MipSolveRecord *src;
  MipSolveRecord *copy;
  int32_t flags;               // MIP_COPY_* of mip/run/solve_record_worker_copy.h
};

// The operations of one kind of component; any may be null (the walk then
// skips the component for that step). Statuses are 0 or a failure.
struct MipSolveComponentOps {
  const char *name;
  // Place in the walks: the set-ups, the copy and each phase of a
  // synchronisation visit the components by ascending order, the release by
  // descending order (what depends on a part made before it goes first).
  int32_t order;
  // The data of a new record (left null without this operation).
  int (*create)(Environment *env, Problem *lp, MipSolveRecord *rec, void **data);
  // The record becomes the problem's record for a solve
  // (mipdata_solve_state_setup); parent is the record of the solve that
  // started this one, or null.
  int (*setup)(Environment *env, Problem *lp, MipSolveRecord *rec, void *data, const MipSolveRecord *parent);
  // A search is set up on the record (mipdata_search_setup): make what the
  // owner keeps for it, keeping what an earlier call made.
  int (*search_setup)(Environment *env, Problem *lp, MipSolveRecord *rec, void *data);
  // Frees the data and what the owner keeps in the record's fields; the
  // release work is charged to ticks.
  void (*release)(Environment *env, MipSolveRecord *rec, void *data, TickCounter *ticks);
  // The worker copy's part from the source's: *data holds what create made
  // for the copy (the operation frees or keeps it).
  int (*clone)(const MipComponentCopy *copy, void *src_data, void **data);
  // The three phases of a worker's synchronisation (mip/run/solve_record_worker_copy.h): the
  // worker's part becomes increments over the main record's (tree: the
  // worker's tree, or null); the increments are added, first by merge_own
  // (before the main record's write lock is taken: the part has a lock of
  // its own) and then by merge (under that lock); the main record's part is
  // copied back into the worker's (under the main record's read lock).
  void (*counts)(Environment *env, MipSolveRecord *main, void *main_data, MipSolveRecord *worker, void *worker_data,
                 BbTree *tree);
  int (*merge_own)(Environment *env, MipSolveRecord *main, void *main_data, MipSolveRecord *worker,
                   void *worker_data);
  int (*merge)(Environment *env, MipSolveRecord *main, void *main_data, MipSolveRecord *worker, void *worker_data);
  int (*copy_back)(Environment *env, MipSolveRecord *main, void *main_data, MipSolveRecord *worker,
                   void *worker_data, BbTree *tree);
};

// Registers a kind of component: records made from now on carry one. Called
// by the owner when the library loads (before any record is made); a kind
// registered twice is kept once.
void mip_solve_component_register(const MipSolveComponentOps *ops);
// The record's component of this kind, or null (no record, or the kind was
// not registered when the record was made).
MipSolveComponent *mip_solve_component_find(const MipSolveRecord *rec, const MipSolveComponentOps *ops);
// Its data, or null.
void *mip_solve_component_data(const MipSolveRecord *rec, const MipSolveComponentOps *ops);

// ---------------------------------------------------------------------------
// Life of the record.

// Prepares the problem's record for a solve: keeps the record when it has
// the same kind, the kind is 0 and bit 0 of flags is set; otherwise builds a
// new one (best-bound vector at the trivial bound, incumbent state, run pool,
// node log under the parent's). 1004 for an invalid problem or one without
// MipData; a failing step leaves no record behind and returns its status.
int mipdata_solve_state_setup(Environment *env, Problem *lp, int32_t kind, int32_t flags,
                              const MipSolveRecord *parent);
// A new record from the environment's MIP parameters, or null with *status
// set (1004 for an invalid problem, 1001, 1234 or the status of a failing
// part).
MipSolveRecord *mipdata_solve_record_create(Environment *env, Problem *lp, int *status);
// Releases the record and everything it owns (never a shared slot content it
// only shares) and clears the pointer. Nothing for a null address or record.
void mipdata_solve_record_free(Environment *env, MipSolveRecord **rec);
// Releases the record's own parts the searches built (the contents of the
// shared slots, the bound arrays, the row flags, the work statistics),
// leaving the record usable; the owners' components go with the record.
void mipdata_solve_record_clear(Environment *env, MipSolveRecord *rec);
IncumbentState *mipdata_solve_record_incumbent(const MipSolveRecord *rec);
MipRunCounters *mipdata_solve_record_counters(MipSolveRecord *rec);

// The trivial objective bound of the problem from its column bounds (and its
// quadratic objective), in minimisation form; -1e75 on the first infinite
// term.
double mipdata_trivial_bound(Environment *env, const Problem *lp);

// The cut strategy and the probing level from the environment's parameters,
// with the emphasis rules of the run.
void mipdata_cut_levels_from_params(Environment *env, MipCutLevels *levels);
int32_t mipdata_probing_level_from_params(Environment *env);

// Run summary: a copy reset to zeros (bound -1e75), keeping the parameter
// values and cut settings; the first tree search's thread count and sums.
void mip_run_summary_reset(MipRunSummary *summary);
void mip_run_summary_add_tree(MipRunSummary *summary, int32_t threads, double a, double b);

// ---------------------------------------------------------------------------
// LP statistics per algorithm and the injected value.
void mipdata_lpalg_stats_add(MipSolveRecord *rec, int32_t alg, uint64_t work, int64_t second);
// Every counter of rec becomes the larger of rec's and other's.
void mipdata_lpalg_stats_merge(MipSolveRecord *rec, const MipSolveRecord *other);
// work / (solves + extra), or 1e75 when the divisor is 0 or less.
double mipdata_lpalg_avg_first(const MipSolveRecord *rec, int32_t alg, double extra);
// second / solves, or 1e75 without solves.
double mipdata_lpalg_avg_second(const MipSolveRecord *rec, int32_t alg);
// Stores an objective value given from outside the solve, under the
// record's write lock; 0.
int mip_async_inject_value(Environment *env, MipSolveRecord *rec, double value);
