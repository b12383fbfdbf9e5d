// The shared incumbent of a MIP solve: the best integer solution found so
// far, the cutoffs derived from it and from the user's cutoff parameters, a
// short history of earlier incumbents, and the parameter copies the cutoff
// rules need. Every solve record owns one state (MipSolveRecord::incumbent);
// every worker copy of the record owns one built from the main state.
//
// Modes. In shared mode (thread_count 1) every update changes the shared
// record directly. In per-thread mode (thread_count k >= 2, set by the tree
// search for an opportunistic parallel run) each worker thread updates a
// record of its own, and incumbent_merge_thread publishes it into the
// shared record after each node.
//
// Senses. Every objective and cutoff is in the internal minimisation sense:
// for a maximisation problem it is the negated user value.
//
// Locking. Updates, merges, history inserts and cutoff changes hold the
// state's write lock from the comparison to the end of the change (with the
// solve record's incumbent value and estimate factors); copies of vectors
// take the read lock. The fields read without the lock (the objective, the
// cutoffs and the node count) are relaxed atomics, so a lock-free reader
// sees a value some writer stored, possibly a stale one.
//
// Events. What follows a change in the search (re-keying and pruning the
// open nodes, root-bound fixing) is not the state's: each change publishes
// an event (below) that its owners listen to, after the lock is released.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct RwLock;
struct MipSolveRecord;
struct NormSnapshot;
struct SolutionPool;

// No incumbent, no cutoff.
constexpr double INCUMBENT_NONE = 1e75;

// Hidden MIP parameter: 1 (default) while the incumbent prunes the tree;
// with it the root records its bounds and the incumbent's cutoff fixes by
// them and by reduced costs.

// One earlier incumbent. Every allocated entry owns its vector of n doubles,
// also while it holds no solution (objective INCUMBENT_NONE), so that pushes
// and merges move vectors instead of allocating.
struct IncumbentHistoryEntry {
  double *x;
  double objective;
  int32_t inherited;  // 1: copied from the main state into a worker; 0: pushed here
};

// One incumbent with its stamps, vector, basis and pricing norms, and the
// history of the incumbents before it.
struct IncumbentRecord {
  int32_t pass;                      // pass of the finder; -1
  std::atomic<int64_t> node_count;   // node count of the finder; an incumbent exists when >= 0; -1
  int64_t node_number;               // node count plus nodes of earlier passes; -1
  int64_t progress_count;            // a second progress counter of the finder; -1
  int32_t has_x;                     // x holds a solution
  int32_t x_stale;                   // x does not belong to the current objective
  int32_t tag;                       // given by the finder, stored and returned
  std::atomic<double> objective;     // INCUMBENT_NONE: none
  std::atomic<double> stored_cutoff;  // derived from the incumbent; never above user_cutoff
  std::atomic<double> user_cutoff;    // from the user's cutoff parameters
  double *x;                         // n doubles, owned
  int32_t col_status_count;
  int32_t *col_status;  // column basis statuses of the LP that found it, owned
  int32_t row_status_count;
  int32_t *row_status;
  NormSnapshot *norms;  // pricing norms of that LP, owned
  int32_t history_count;
  int32_t history_capacity;
  IncumbentHistoryEntry *history;  // best (most recent) first, owned
  int32_t history_pushes;          // history changes since last synchronised
  int32_t history_seen;            // in a worker: the main record's history_pushes when last copied in
};

struct IncumbentState {
  RwLock *lock;                     // guards the state and its records, owned
  IncumbentRecord *shared_record;   // owned
  IncumbentRecord *thread_records;  // thread_count records in per-thread mode, else null; owned
  int32_t enumerate;                // hidden MIP parameter 2113
  int32_t prune_with_incumbent;     // hidden 2112: stored cutoff is the active cutoff, changes prune
  int32_t lp_cutoff_mode;           // hidden 2114: LP solves get the user cutoff only
  int32_t heuristic_pool_cutoff;    // hidden 2115: heuristics get the pool-gap cutoff
  double pool_rel_gap;              // ZRV_PARAM_SOLNPOOLGAP
  double pool_abs_gap;              // ZRV_PARAM_SOLNPOOLAGAP
  int64_t update_count;             // accepted changes of the shared record
  int32_t thread_count;             // 1 in shared mode
  double int_tolerance;             // max(1e-10, ZRV_PARAM_EPINT)
  double objective_step;            // step between attainable objective values; 0: none known
  double step_offset;               // offset of the lattice of attainable values
  double objective_constant;        // the problem's objective constant
  double objdif;                    // ZRV_PARAM_OBJDIF
  double relobjdif;                 // ZRV_PARAM_RELOBJDIF
  double lp_tolerance;              // tolerance of inexact node LP solves; 0: exact
  int32_t column_count;             // n: every vector of the state has n doubles
  Problem *fixing_problem;          // root-bound fixing follows each change; not owned
  int32_t no_symmetry;              // root-bound fixing without the symmetry record
  MipSolveRecord *solve_record;     // refreshed by each change; not owned
};

// ---------------------------------------------------------------------------
// Services of owners that sit above this file or are built apart. Each owner
// fills its entries when the library loads; an unset entry is skipped
// (pool offer: -2, no snapshot copied).
struct IncumbentHooks {
  // Pricing-norm snapshots: deep copy (0 or 1001) and release.
  int (*snapshot_copy)(const NormSnapshot *source, NormSnapshot **out);
  void (*snapshot_free)(NormSnapshot **snapshot);
  // The run record notes a new incumbent value.
  void (*runrec_note)(MipSolveRecord *solve, double objective);
  // Offers a presolved-space solution to the pool; the pool's result code.
  int (*pool_add)(Environment *env, Problem *lp, SolutionPool *pool, const double *x, double objective);
};
extern IncumbentHooks incumbent_hooks;
// Frees a snapshot through its owner and clears the pointer (nothing for none).
void incumbent_snapshot_release(NormSnapshot **snapshot);

// ---------------------------------------------------------------------------
// Events of a change. The change fills its event under the write lock; the
// function that made it publishes the event after releasing the lock and
// before it returns, in its own thread. A listener may take the state's
// locks (read the incumbent as any reader does) and the locks of its own
// records; it finds the state as it is now, which another thread may have
// changed again since (the event keeps what the change saw).
enum IncumbentEventKind : int32_t {
  INCUMBENT_EVENT_NONE = 0,
  INCUMBENT_EVENT_NEW_INCUMBENT = 1,   // the shared record took a better solution
  INCUMBENT_EVENT_CUTOFF_LOWERED = 2,  // the stored cutoff fell without a new incumbent
};
// Listeners act in the order of their stage, and within a stage in the order
// they subscribed.
enum IncumbentListenerStage : int32_t {
  INCUMBENT_STAGE_ORDER = 0,  // what orders work by the incumbent
  INCUMBENT_STAGE_FIX = 1,    // what fixes bounds by the cutoff
  INCUMBENT_STAGE_PRUNE = 2,  // what discards work the cutoff cuts off
};
struct IncumbentEvent {
  int32_t kind;               // IncumbentEventKind
  IncumbentState *state;
  MipSolveRecord *solve;      // the state's solve record; may be null
  double objective;           // the shared objective after the change
  double cutoff;              // the cutoff reductions may assume (incumbent_get_reduction_cutoff)
  double stored_cutoff;       // the stored cutoff
  Problem *fixing_problem;    // the problem root-bound fixing works on; may be null
  int32_t no_symmetry;        // root-bound fixing without the symmetry record
  int32_t prunes;             // the state prunes by its stored cutoff (hidden 2112 on, 2114 off)
};
typedef void (*IncumbentListener)(Environment *env, const IncumbentEvent *event);
// Bit of a kind in the kinds of a subscription.
constexpr uint32_t incumbent_event_bit(int32_t kind) { return 1u << kind; }
// Subscribes fn, at the stage, to the events whose kinds have their bit in
// kinds. Owners subscribe when the library loads; a subsystem that is not
// built subscribes nothing. 0, or ZRVERR_BAD_ARGUMENT for no function or a
// full table.
int incumbent_listen(uint32_t kinds, int32_t stage, IncumbentListener fn);
// Ends every subscription of fn.
void incumbent_unlisten(IncumbentListener fn);
// Runs the listeners of the event's kind (nothing for INCUMBENT_EVENT_NONE).
// Called without the state's lock.
void incumbent_publish(Environment *env, const IncumbentEvent *event);

// ---------------------------------------------------------------------------
// Life cycle and settings.
// A new state for the problem's n columns with the cutoffs of the
// environment's cutoff parameters. 1001 with *out null.
int incumbent_state_create(Environment *env, Problem *lp, IncumbentState **out);
// As incumbent_state_create, with the settings given rather than read from a
// problem (the objective sense is minimisation, no constant).
int incumbent_state_create_for(Environment *env, int32_t ncols, int32_t objsense, double objective_constant,
                               double lp_tolerance, IncumbentState **out);
// A worker's state: the source's settings, incumbent, cutoffs and history
// (entries marked inherited). 1001 with *out null.
int incumbent_state_copy(Environment *env, IncumbentState *source, IncumbentState **out);
void incumbent_state_free(IncumbentState **state, TickCounter *ticks);
// k >= 2: per-thread mode with k fresh records carrying the shared cutoffs,
// objective and tag; else shared mode. 1001 leaves shared mode.
int incumbent_resize_threads(IncumbentState *state, int32_t k, TickCounter *ticks);
// History capacity max(count, size). 1001 leaves the history as it was.
int incumbent_resize_history(Environment *env, IncumbentState *state, int32_t size);
void incumbent_refresh_settings(IncumbentState *state, Environment *env);
void incumbent_set_fixing_problem(IncumbentState *state, Problem *lp, int32_t no_symmetry);
void incumbent_set_solve_record(IncumbentState *state, MipSolveRecord *solve);
void incumbent_set_objective_step(IncumbentState *state, double step, double offset);
void incumbent_set_heuristic_pool_cutoff(IncumbentState *state, int32_t value);
void incumbent_set_lp_cutoff_mode(IncumbentState *state, int32_t value);
void incumbent_set_lp_tolerance(IncumbentState *state, double value);
void incumbent_reset_update_count(IncumbentState *state);
void incumbent_set_update_count(IncumbentState *state, int64_t value);
void incumbent_read_lock(Environment *env, IncumbentState *state);
void incumbent_write_lock(Environment *env, IncumbentState *state);
void incumbent_unlock(Environment *env, IncumbentState *state);

// ---------------------------------------------------------------------------
// Queries of the shared record, without the lock.
double incumbent_get_objective(const IncumbentState *state);
// Thread i's record in per-thread mode, the shared record otherwise.
double incumbent_get_thread_objective(const IncumbentState *state, int32_t i);
int incumbent_exists(const IncumbentState *state);
// 1 when the problem's MIP data holds a solve record whose state has an
// incumbent; 0 for no problem.
int incumbent_problem_has(const Problem *lp);
// The incumbent state of the problem's current solve record; null without.
IncumbentState *mipdata_problem_incumbent(const Problem *lp);
int incumbent_has_x(const IncumbentState *state);
int incumbent_x_is_stale(const IncumbentState *state);
int incumbent_any_solution(const IncumbentState *state);
int32_t incumbent_get_tag(const IncumbentState *state);
int32_t incumbent_get_pass(const IncumbentState *state);
int64_t incumbent_found_at_nodes(const IncumbentState *state);
int64_t incumbent_get_node_number(const IncumbentState *state);
int64_t incumbent_get_progress_count(const IncumbentState *state);
int64_t incumbent_get_update_count(const IncumbentState *state);
int32_t incumbent_get_thread_count(const IncumbentState *state);
int32_t incumbent_get_prune_flag(const IncumbentState *state);
double incumbent_get_pool_rel_gap(const IncumbentState *state);
double incumbent_get_pool_abs_gap(const IncumbentState *state);
int32_t incumbent_get_column_count(const IncumbentState *state);
double incumbent_get_int_tolerance(const IncumbentState *state);
double incumbent_get_user_cutoff(const IncumbentState *state);
int32_t incumbent_history_count(const IncumbentState *state);
int32_t incumbent_history_capacity(const IncumbentState *state);

// Copies under the read lock.
// x[j] when the record holds a vector, else entry 0 of the history, else 0.
double incumbent_get_x_entry(Environment *env, IncumbentState *state, int32_t j);
// History entry i's vector and objective (each optional). 1200 for i out of
// the valid entries.
int incumbent_copy_history_entry(Environment *env, IncumbentState *state, int32_t i, double *x, double *objective);
// 3023 without a vector; the buffer is left unchanged.
int incumbent_copy_x(Environment *env, IncumbentState *state, double *x);
// x[a..b] into x[0..b-a]; 3023 without a vector.
int incumbent_copy_x_range(Environment *env, IncumbentState *state, double *x, int32_t a, int32_t b);
// For a reader in another thread: under one read lock, 1217 without a
// vector, 0 with *copied 0 when the vector is stale, else the vector copied
// and *copied n.
int incumbent_copy_fresh_x(Environment *env, IncumbentState *state, double *x, int64_t *copied);
// x, or entry 0 of the history; 3023 when neither exists.
int incumbent_copy_x_or_history(Environment *env, IncumbentState *state, double *x);
// The objective, the vector (3023 without one) and the two status arrays,
// each optional. A status size variable holds the caller's size on entry
// and the stored count on return, or, when the caller's size s is below the
// stored count c, s - c with the status 1207; min(s, c) entries are copied.
int incumbent_copy_out(Environment *env, IncumbentState *state, double *objective, double *x, int32_t *col_size,
                       int32_t *col_status, int32_t *row_size, int32_t *row_status);
int incumbent_copy_out_unlocked(IncumbentState *state, double *objective, double *x, int32_t *col_size,
                                int32_t *col_status, int32_t *row_size, int32_t *row_status);
// Largest distance to the nearest integer over the 'I' and 'B' entries of
// the vector (tolerance raised to 2^-51); 0 without a vector.
double incumbent_max_integrality_violation(Environment *env, IncumbentState *state, const char *ctype,
                                           double tolerance);

// ---------------------------------------------------------------------------
// Cutoff rules and updates.
enum IncumbentCutoffForm : int {
  INCUMBENT_CUTOFF_INCUMBENT = 0,  // rule A: the cutoff an incumbent of value v gives
  INCUMBENT_CUTOFF_USER = 1,       // rule B: the user-cutoff form of v
};
double incumbent_cutoff_from_value(Environment *env, const IncumbentState *state, int form, double value);

// Offers a candidate. Without force, a candidate above the user cutoff (with
// a problem given) changes nothing and reaches no pool. A candidate below the
// shared objective (and, in per-thread mode, below the thread's own) is
// installed with its stamps, vector, status arrays and a copy of the
// snapshot; the previous incumbent goes to the history (shared mode). With
// a pool and stale 0 the candidate is offered to the pool after the lock is
// released, installed or not: the result is then the pool's code, else 0.
int incumbent_update(IncumbentState *state, Environment *env, Problem *lp, SolutionPool *pool, int32_t thread,
                     int32_t pass, double objective, int64_t node_count, int64_t node_number,
                     int64_t progress_count, int32_t tag, const double *x, int32_t stale, int32_t col_count,
                     const int32_t *col_status, int32_t row_count, const int32_t *row_status,
                     const NormSnapshot *norms, int32_t force, int32_t *accepted);
// A value without vector, status arrays or snapshot (a held vector becomes
// stale), no history push and no pool. Returns 0.
int incumbent_update_simple(IncumbentState *state, Environment *env, int32_t thread, int32_t pass,
                            int64_t node_count, int64_t node_number, double objective, int64_t progress_count,
                            int32_t tag, int32_t *accepted);
// A pending objective value offered after a node: installed without a
// vector (stamps 0, tag 0) when below the cutoffs and the shared objective.
void incumbent_update_value(Environment *env, Problem *lp, MipSolveRecord *solve, int32_t thread,
                            double objective);
// The same on a state.
void incumbent_offer_value(Environment *env, IncumbentState *state, int32_t thread, double objective);
// Per-thread mode: publishes thread t's record when it beats the shared one
// (the records exchange their solutions). 1 when published, else 0.
int incumbent_merge_thread(IncumbentState *state, Environment *env, int32_t thread);
// A feasible solution that did not become the incumbent enters the history
// at its rank (nothing when it ranks below every allocated entry).
void incumbent_history_insert(IncumbentState *state, const double *x, int32_t thread, TickCounter *ticks,
                              double objective);
// Before a (re)solve: the stored cutoff takes the incumbent's cutoff and a
// proven value below the incumbent in user-cutoff form. These two publish
// INCUMBENT_EVENT_CUTOFF_LOWERED when the stored cutoff falls.
void incumbent_refresh_cutoff(Environment *env, IncumbentState *state, double proven);
void incumbent_apply_user_cutoff(Environment *env, IncumbentState *state, double user_cutoff);
void incumbent_set_objective_tag(Environment *env, IncumbentState *state, int32_t tag, double value);

// Cutoff queries (internal sense). The active cutoff is the stored cutoff
// when prune_with_incumbent is set, else the user cutoff.
double incumbent_get_cutoff(Environment *env, IncumbentState *state);
double incumbent_get_cutoff_unlocked(const IncumbentState *state);
double incumbent_get_stored_cutoff(const IncumbentState *state);
double incumbent_get_pruning_objective(const IncumbentState *state);
double incumbent_get_lp_cutoff(const IncumbentState *state);
double incumbent_pool_gap_cutoff(const IncumbentState *state);
double incumbent_heuristic_cutoff(const IncumbentState *state);
// The cutoff that bound reductions may assume (the objective row of
// propagation, fixing by reduced costs, root-bound fixing after a change):
// the active cutoff, except while cut-off nodes are kept for a later
// enumeration of the pool gap (lp_cutoff_mode, populate's first phase). A
// reduction by the active cutoff would then remove points within the pool
// gap from the nodes kept for them, so it gets the pool-gap cutoff (none
// without a pool gap), never below the active one.
double incumbent_get_reduction_cutoff(Environment *env, IncumbentState *state);
double incumbent_reduction_cutoff_unlocked(const IncumbentState *state);
// 1 while the gap between the incumbent and the bound x is open under the
// environment's gap tolerances (and its polishing gaps once a solution exists).
int incumbent_gap_open(Environment *env, IncumbentState *state, double x);
// The same without the read lock, for a caller that holds a lock of its own
// (the tree's) and must not wait for the incumbent's.
int incumbent_gap_open_unlocked(Environment *env, IncumbentState *state, double x);

// ---------------------------------------------------------------------------
// Record operations the exchange and transfer code builds on. Callers hold
// the write lock where the record is shared.
// Installs a solution in record r: objective, stored cutoff min(user cutoff,
// cutoff), stamps and tag; the vector (when given; else a held vector
// becomes stale) with the stale flag; both status arrays when both counts
// are positive and both arrays given (else both dropped); the snapshot is
// taken over (the old one freed). When a status array cannot be allocated
// the record keeps none: the solution itself is always installed.
void incumbent_record_set(const IncumbentState *state, IncumbentRecord *r, int32_t pass, int64_t node_count,
                         int64_t node_number, int64_t progress_count, double objective, double cutoff, int32_t tag,
                         const double *x, int32_t stale, int32_t col_count, const int32_t *col_status,
                         int32_t row_count, const int32_t *row_status, NormSnapshot *norms);
// Moves the record's current vector (when it holds a fresh one) to the front
// of its history, the oldest entry's vector becoming the record's x.
void incumbent_history_push(IncumbentRecord *r);
// Exchanges the solution parts of two records (stamps, flags, tag,
// objective, cutoffs, vector, status arrays, snapshot); each keeps its
// history.
void incumbent_record_swap_solution(IncumbentRecord *a, IncumbentRecord *b);
// The shared-mode steps of a change of the shared record, under the write
// lock: update count, solve-record bound and estimate factors, and the
// INCUMBENT_EVENT_NEW_INCUMBENT event the caller publishes after releasing
// the lock.
void incumbent_after_change(Environment *env, IncumbentState *state, IncumbentEvent *event);
// The part of those actions on the solve record: its incumbent objective and
// the two estimate factors from the gap to the root LP objective.
void incumbent_note_in_solve_record(MipSolveRecord *solve, double objective);
// The record the candidates of a thread go to: its own in per-thread mode
// (for a valid thread index), else the shared one, which then changes as in
// shared mode.
IncumbentRecord *incumbent_target_record(IncumbentState *state, int32_t thread);
// Relaxed reads and writes of the lock-free fields.
inline double incumbent_load(const std::atomic<double> &v) { return v.load(std::memory_order_relaxed); }
inline void incumbent_store(std::atomic<double> &v, double x) { v.store(x, std::memory_order_relaxed); }
