// LP presolve: the presolve record of a problem, its set-up, the working
// problem the reductions edit in place, the shared editing primitives with
// their work lists, and the LP driver that runs the reductions in rounds,
// passes and aggregator runs.
//
// Callers: the simplex drivers (through presolve_lp, presolve_free,
// presolve_is_dualized, presolve_status_from_error), the model layer (through
// the attached-record walks of model/attached.h: sync state, reduced problem,
// remembered settings), and every reduction of presolve/ (through the
// primitives below). The record is created by presolve_setup, completed by
// presolve_finish (reduced problem build) and released by presolve_free_data.
//
// Infinity is 1e20 in every bound and activity of the working problem. Rows
// and columns are never moved while presolve runs: a removed row has
// row_active -1, a removed column col_active -1, and their fates are kept in
// row_status / col_status. All array capacities are fixed at set-up.
#pragma once
#include <cstdint>

#include "model/attached.h"
#include "model/problem.h"
#include "model/problem.h"
#include "presolve/postsolve/postsolve_records.h"
#include "runtime/core.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

struct PostsolveRecord;
struct PresolveCones;
struct LightPostsolveRecord;
struct PostsolvePool;
struct PresolveBlockNode;
struct ColumnLattice;
struct AggForest;
struct CoefReductionCache;

// Statuses presolve answers with (besides 0).
enum : int {
  PRE_LIST_ENDED = -1,  // a round or pass end stopped the list mode
};

constexpr double PRE_INF = 1e20;
constexpr int32_t PRE_PASS_UNLIMITED = 2100000000;

// Bits of lp_pass_mask (hidden parameter 1145): a set bit switches a step off.
enum : int64_t {
  PRE_SKIP_DEPENDENT = 0x1,
  PRE_SKIP_QP_COLUMNS = 0x2,
  PRE_SKIP_EMPTY_COLS = 0x4,
  PRE_SKIP_EMPTY_ROWS = 0x8,
  PRE_SKIP_DUP_COLS = 0x10,
  PRE_SKIP_SLACK_SINGLETONS = 0x20,
  PRE_SKIP_SINGLETON_ROWS = 0x40,
  PRE_SKIP_DOMINATED = 0x80,
  PRE_SKIP_FREE_SINGLETONS = 0x100,
  PRE_SKIP_FORCING = 0x200,
  PRE_SKIP_PARALLEL_ROWS = 0x400,
  PRE_SKIP_IMPLIED_ROWS = 0x800,
  PRE_SKIP_SPARSIFY = 0x1000,
  PRE_SKIP_DUAL_BOUNDS = 0x2000,
  PRE_SKIP_AGGREGATOR = 0x4000,
  PRE_SKIP_CONE_BOUNDS = 0x8000,
  PRE_SKIP_ROW_DUALS = 0x10000,
  PRE_SKIP_BOUND_STRENGTH = 0x20000,
  PRE_SKIP_REDUCED_FREE = 0x40000,
};

// Bits of col_keep: columns that reductions must leave alone (or treat with
// care) because something outside the matrix refers to them.
enum : int32_t {
  PRE_KEEP_PROTECTED = 0x1,
  PRE_KEEP_QUADRATIC = 0x38,
  PRE_KEEP_CONE = 0x1c0,
  PRE_KEEP_SOS = 0xe00,
  PRE_KEEP_ANY = 0x3ffff,
};

// The presolve record of a problem (its presolve slot holds at most one).
// What one step of a presolve driver did over a run: its calls, the ticks
// they took and the record's counters moved by them. The driver that owns
// the step ids fills the slots; presolve itself does not read them.
struct PresolveStepStats {
  int64_t calls;
  uint64_t ticks;
  int64_t rows_removed;
  int64_t cols_removed;
  int64_t rows_added;
  int64_t cols_added;
  int64_t coefs_changed;
  int64_t bound_changes;
};
constexpr int32_t kPresolveStepStatSlots = 64;

struct PresolveData {
  // --- Settings and identity -------------------------------------------
  int32_t spare_flag;       // release mark; 0 at set-up
  int32_t method;           // 1 primal, 2 dual, 4 barrier, -1 none, 2100000000 sifting
  Stopwatch timer;          // started at set-up, stopped by presolve_finish
  int32_t reserved_zero;
  int32_t presolve_on;      // PREIND
  int32_t num_passes;       // PREPASS (-1 automatic)
  int32_t reduce;           // REDUCE: bit 0 primal, bit 1 dual reductions
  int32_t linear;           // PRELINEAR
  int32_t sync_state;       // 0 not kept in step, 1 kept in step, 2 edited since the last optimisation
  int32_t origin;           // 0 own root; derived problem: 2 parent optimal, else 1
  int32_t hydraulic_lifting;  // parameter 1092
  int32_t p1059;            // knapsack lifting in the closing stage of the MIP presolve
  int32_t p1069;            // singleton price bounds in the MIP presolve
  int32_t p1060;            // basic bound presolve at set-up
  int32_t agg_row_sort;     // parameter 1061
  int32_t parallel_pair_mode;  // parameter 1094
  int32_t probing_on;       // parameter 1070
  int32_t clique_reduce;    // parameter 1072
  int32_t substitution_modes;  // parameter 1071 (bit 2: LP equality sparsification)
  int32_t clique_tighten;   // parameter 1091
  int32_t p1100;            // cone rewrite: bit 0 second-row variant, bit 1 no scaling
  int32_t range_merge;      // parameter 1079 under PRELINEAR without quadratic constraints
  double ratio_tol;         // parameter 1055
  double p2096;             // big-M row threshold of the indicator rewrite (1e75: off)
  double p2097;             // big-M limit of the indicator transfer (negative: automatic)
  double growth_limit;      // parameter 1095
  int32_t aggregator;       // AGGIND
  int32_t dependency;       // DEPIND
  int32_t dual_mode;        // -1 never form the dual, 0 decide, 1 form it
  int32_t predual;          // PREDUAL
  int32_t coeff_reduce;
  int32_t singleton_mode;   // parameter 1042
  int32_t bound_strength;   // BNDSTRENIND
  int32_t symmetry;
  int64_t agg_fill;         // AGGFILL
  int32_t mode;             // caller's mode word
  int32_t qp_make_psd;
  int32_t q_to_lin;
  int32_t qcp_cones_inside; // quadratic constraints become cones of the working problem
  double p3031;

  // --- Counters ------------------------------------------------------------
  int32_t rows_removed;
  int32_t rows_added;
  int32_t cols_removed;
  int32_t cols_added;       // columns presolve itself added (crushing compares against it)
  int64_t coefs_changed;
  int32_t other_count_1;
  int32_t other_count_2;
  int32_t cone_reductions;
  int64_t substitutions;    // aggregator substitutions
  int64_t bound_changes;
  int64_t other_count_3;
  PresolveStepStats step_stats[kPresolveStepStatSlots];  // by the driver's step id
  int32_t pass_limit;       // round and pass ends allowed before the list mode stops
  int32_t pass_count;

  // --- Reduced problem and objective ---------------------------------------
  Problem *reduced;         // built by presolve_finish; null when all was eliminated
  int32_t private_copy;
  double obj_offset;        // objective constant of the reduced problem
  double obj_sense;         // +1 minimise, -1 maximise

  // --- Working problem -------------------------------------------------------
  int64_t *col_beg;         // [C+1]
  int32_t *col_len;         // [C] room of each column
  int32_t *col_ind;         // [N]
  double *col_val;          // [N]
  double *col_lb;           // [C]
  double *col_ub;           // [C]
  const double *orig_lb;    // borrowed from the user's problem (never a private copy); with a
                            // copy loaded copy_orig_bounds: the user's bounds, the copy's for its columns
  const double *orig_ub;
  double *row_rhs;          // [R]
  double *col_obj;          // [C]
  int64_t q_nnz;
  int64_t *q_beg;
  int32_t *q_len;
  int32_t *q_ind;
  double *q_val;
  double *q_diag;
  int32_t opt_target;
  int32_t q_factor_reform;
  int32_t q_kkt_reform;
  int32_t q_linearize;
  int32_t q_reform_level;
  int32_t p1125;            // refuse a non-convex objective under every optimality target
  int32_t q_strict_test;
  int32_t q_convex;
  char *row_sense;          // [R] 'L', 'E', 'G'
  char *col_type;           // [C] MIP only
  char **col_name;          // [C] when the model has column names
  char *col_name_pool;
  int64_t col_name_pool_size;
  char **row_name;          // [R] when the model has row names
  char *row_name_pool;
  int64_t row_name_pool_size;
  int32_t *row_status;      // [R] >= 0 kept, negative fate codes
  int32_t *col_status;      // [C] >= 0 kept; -1 at lower, -2 at upper, -3 elsewhere, ...
  int32_t sos_count;
  int32_t *sos_status;      // [sos_count] set-up stores each set's own index (the SOS map)
  LightPostsolveRecord *light_stack;
  PostsolveRecord *postsolve_stack;
  double *col_growth;       // aggregator growth factors; absent until it creates them

  // Caches of crushing and uncrushing, built on first use, freed with the
  // record. A count of -1 means the list is not built.
  int32_t crush_form_count;           // records the form crushing substitutes
  PostsolveRecord **crush_form_list;
  int32_t uncrush_form_count;         // records the form uncrushing substitutes
  PostsolveRecord **uncrush_form_list;
  int32_t *crush_map;                 // per extended column: reduced index or negative code
  int32_t *reverse_col_map;           // per reduced column: the extended column it stands for
  double *fixed_values;               // value of each removed column, 1e75 when not fixed
  int32_t thread_count;               // work slots (thread team size at set-up)
  double **slot_dense;                // per slot: dense vector, zero between uses
  int32_t **slot_index;               // per slot: index list

  int32_t row_count;
  int32_t orig_struct_cols;
  int32_t col_count;
  int32_t orig_col_count;   // matrix columns of the original (structural plus range columns)
  int32_t quad_constr_count;
  int32_t qc_has_q_obj;     // the quadratic objective went into the cones: the working problem holds no Q
  int32_t setup_col_count;
  // A private linearised copy of the problem was loaded (general
  // constraints): the working problem's columns are the copy's, the
  // problem's structural columns first, then the columns the copy added,
  // then the range columns. Every way back to the problem drops the added
  // columns and moves the range columns down; every way in extends a point
  // by the copy's rules.
  int32_t copy_loaded;
  int32_t copy_added_cols;   // columns the copy added after the problem's structural ones
  int32_t user_struct_cols;  // the problem's structural columns
  int32_t user_range_cols;   // the problem's range columns (the copy's first ones)
  void *copy_rules;          // the copy's auxiliary-column rules, owned (PresolveCopyOps::release)
  double *copy_orig_bounds;  // owned [2 C]: orig_lb and orig_ub over the copy's columns
  int64_t nnz;
  int32_t row_capacity;     // R
  int32_t col_capacity;     // C
  int64_t nnz_capacity;     // N
  int32_t is_mip;
  double feas_tol;
  double int_tol;
  double opt_tol;
  double bound_strength_slack;
  int32_t qp_tail_count;
  int32_t range_pair_count;
  int32_t *range_pair_row_a;
  int32_t *range_pair_row_b;
  double *range_pair_ratio;
  AggForest *agg_forest;
  CoefReductionCache *coef_reduce_record;  // knapsacks met by coefficient reduction
  ColumnLattice *col_lattice;
  int64_t *col_end;         // [C]
  int64_t *row_beg;         // [R+1]
  int64_t *row_end;         // [R]
  int32_t *row_ind;         // [N]
  double *row_val;          // [N]
  int32_t *row_active;      // [R] entries in kept columns; -1 once removed
  int32_t *col_active;      // [C] entries in kept rows; <= 0 once empty or removed
  double *row_max_act;      // finite part of the maximum activity
  int32_t *row_max_inf;     // infinite contributions to it
  double *row_min_act;
  int32_t *row_min_inf;
  int32_t *row_int_count;   // MIP only
  double *row_dual_lb;
  double *row_dual_ub;
  char *col_bound_mark;     // 1 upper lowered, 2 lower raised
  int32_t *col_keep;        // per-column keep word (PRE_KEEP_*), absent when nothing is kept
  double *ref_solution;     // reference point of the check mode (parameter 1085)
  PostsolvePool *record_pool;
  PresolveBlockNode *block_list;
  // Quadratic constraints turned into cones inside the working problem:
  // the cones (columns may not be reduced past them), and, once finished,
  // the reduced problem in natural form (linear rows plus one quadratic
  // constraint per cone) whose cone form pd->reduced is.
  PresolveCones *cone_data;
  Problem *cone_middle;
  void *cone_work;          // map of a cone-form reduced problem (one plain block)
  void *sos_data;
  void *ind_data;

  // Work lists: pair A for rounds, pair B for passes.
  int32_t wl_mode;          // 0 off, 1 pair A live, 2 pair B live
  int32_t wl_a_col_pos, wl_a_col_count, wl_a_row_pos, wl_a_row_count;
  int32_t wl_b_col_pos, wl_b_col_count, wl_b_row_pos, wl_b_row_count;
  char *wl_a_col_mark, *wl_a_row_mark, *wl_b_col_mark, *wl_b_row_mark;
  int32_t *wl_a_cols, *wl_a_rows, *wl_b_cols, *wl_b_rows, *wl_extra;

  int32_t qcp_duals_off;    // 1: no duals of quadratic constraints (inexact duals)
  int32_t qcp_duals;
  int64_t lp_pass_mask;     // parameter 1145
  int64_t mip_pass_mask;    // parameter 2189

  // --- Fields the crush, uncrush and solve layers read ---------------------
  int32_t active;           // a presolve run or a re-presolve is in progress on the problem
  int32_t key;              // identifies the run for lp_presolve_matches_params
  int64_t remembered[kPresolveSettingCount];  // settings compared by lp_presolve_matches_params
  int32_t keep_flag;        // 2: the record is kept for a later run
  int32_t derived_mark;     // set by a re-presolve of a derived problem
  int32_t nested_run;       // a nested presolve run was requested
  int32_t quiet;            // no messages of this run
  int32_t carry_solutions;  // solutions of the original may be carried into the reduced problem
  int64_t socp_work_rows;   // sizes the cone postsolve reads
  int64_t socp_work_cols;
};

// ---------------------------------------------------------------------------
// Set-up, load and driver.

// The LP optimizer of the drivers (entry_lp_optimize), installed by them when they
// start: the check mode solves the problem itself through it for its
// reference point. Unset, the check runs without that reference.
extern int (*presolve_lp_optimizer_hook)(Environment *env, Problem *lp, Stopwatch *sw);

int presolve_setup(Environment *env, Problem *lp, int32_t method, int32_t mode);
int presolve_fill_working(Environment *env, Problem *work, PresolveData *pd, LpData *work_data, int32_t rows,
                          int32_t cols, int basic_done, const double *lb, const double *ub, void *cone_description);
int presolve_for_method(Environment *env, Problem *lp, int32_t method);
int presolve_lp(Environment *env, Problem *lp, int method);
// The end both presolve drivers share, once the record is freed on failure:
// the "Presolve time = " line on the results channel when show_time, the
// status mapped (presolve_error_from_status; 5002 printed with "objective"
// and negated; 1101 becomes 1118 without primal reductions, then 1117
// without dual reductions), the profiling callback with code 5.
int presolve_run_exit(Environment *env, int status, bool primal, bool dual, bool show_time, const Stopwatch *sw);
int presolve_free(Environment *env, Problem *lp);
int presolve_is_dualized(const Problem *lp);
// Frees every array the record owns (working problem, lists, caches, pool
// blocks) and leaves the record itself and its reduced problem alone.
void presolve_free_working(PresolveData *pd);

// ---------------------------------------------------------------------------
// The record on its problem. presolve_attach hangs pd on lp (Problem::presolve
// and the problem's attached records, model/attached.h), so that the problem
// object releases it on model changes and carries edits into a reduced
// problem that follows them; 0 or 1001. presolve_detach takes the attached
// record off again (presolve_free_data does it).
int presolve_attach(Problem *lp, PresolveData *pd);
void presolve_detach(Problem *lp);
// Releases the record and its reduced problem, unless an edit is being
// carried into it (sync state 2).
void presolve_free_data(Environment *env, Problem *lp);
// Accessors for the drivers. A problem without record answers 0 or null,
// and setting its sync state does nothing. Sync state: 0 the reduced problem
// does not follow edits of the original, 1 it follows them, 2 an edit is
// being carried into it.
Problem *presolve_reduced(const Problem *lp);
int32_t presolve_sync_state(const Problem *lp);
void presolve_set_sync_state(Problem *lp, int32_t state);
// 1 while a presolve run (or a re-presolve) is in progress on the problem.
int presolve_run_active(const Problem *lp);

// Edits carried over to the reduced problem that follows the problem's edits
// (presolve/crush/edit_mirror.cpp): PRESOLVE_MIRROR_REFUSED when the edit cannot be carried
// over under presolve's reductions, 0 once the reduced problem got it (sync
// state 2), else a failure status. Arguments are the edit's own, already
// checked.
constexpr int PRESOLVE_MIRROR_REFUSED = REC_EDIT_REFUSED;
int presolve_mirror_add_rows(Environment *env, Problem *lp, int32_t ccnt, int32_t rcnt, int64_t nzcnt,
                             const double *rhs, const char *sense, const int64_t *rmatbeg, const int32_t *rmatind,
                             const double *rmatval, const char *const *rowname);
int presolve_mirror_add_cols(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj,
                             const int64_t *cmatbeg, const int32_t *cmatind, const double *cmatval, const double *lb,
                             const double *ub, const char *const *colname);
int presolve_mirror_bounds(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *kinds,
                           const double *values);
int presolve_mirror_rhs(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int presolve_mirror_obj(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values);
int presolve_mirror_objsen(Environment *env, Problem *lp, int32_t sense);
// The start's values and duals crushed into the reduced problem's start.
int presolve_mirror_start(Environment *env, Problem *lp, const double *x, const double *pi);
// Adds a constant to the reduced problem's objective offset and the
// record's copy of it.
void presolve_shift_obj_offset(Problem *lp, double constant);

// ---------------------------------------------------------------------------
// Work lists and removal primitives.
void presolve_mark_changed(PresolveData *pd, int32_t index, int is_column, int skip_self, TickCounter *ticks);
int presolve_remove_row(Environment *env, PresolveData *pd, const int64_t *row_beg, const int64_t *row_end,
                        const int32_t *row_ind, int32_t *row_active, int32_t *col_active, int32_t row,
                        int empty_check, int update_columns);
int presolve_fix_column_at_bound(Environment *env, PresolveData *pd, int32_t col, int which);
int presolve_record_substitution(PresolveData *pd, int32_t col, int32_t kind, int32_t row, int32_t row_len,
                                 const int32_t *col_active, double coef, double rhs, double obj_value, double lb,
                                 double ub, const int64_t *row_beg, const int64_t *row_end, const int32_t *row_ind,
                                 const double *row_val, TickCounter *ticks);
void presolve_singleton_candidates(PresolveData *pd, int *valid, int32_t *count, TickCounter *ticks);
// Allocates both list pairs with every row and column listed (wl_mode 1), or
// frees them (wl_mode 0).
int presolve_lists_create(PresolveData *pd);
void presolve_lists_free(PresolveData *pd);

// Round and pass ends, and the two parallel-vector entries.
int presolve_round_end(Environment *env, PresolveData *pd);
int presolve_pass_end(Environment *env, PresolveData *pd);
int presolve_lists_after_aggregation(Environment *env, PresolveData *pd);
int presolve_duplicate_columns(Environment *env, Problem *lp);
int presolve_parallel_rows(Environment *env, Problem *lp);
// 1 when the reference point satisfies every kept row and column bound.
int presolve_reference_ok(Environment *env, PresolveData *pd);

// ---------------------------------------------------------------------------
// Matrix utilities and row activity.
void presolve_build_row_copy(int32_t nrows, int32_t ncols, const int32_t *row_cnt, const int64_t *col_beg,
                             const int64_t *col_end, const int32_t *col_ind, double threshold, const double *col_val,
                             int64_t *row_beg, int64_t *row_end, int32_t *row_ind, double *row_val,
                             TickCounter *ticks);
// The same copy built by `threads` blocks of columns on the team of env (the
// calling thread alone when the team lends no members): equal bit for bit to
// the serial copy, with the same ticks.
void presolve_build_row_copy_team(Environment *env, int threads, int32_t nrows, int32_t ncols, const int32_t *row_cnt,
                                  const int64_t *col_beg, const int64_t *col_end, const int32_t *col_ind,
                                  double threshold, const double *col_val, int64_t *row_beg, int64_t *row_end,
                                  int32_t *row_ind, double *row_val, TickCounter *ticks);
// Blocks worth building a copy of nnz entries into nrows rows with now.
int presolve_row_copy_threads(Environment *env, int32_t nrows, int64_t nnz);
int presolve_add_columns(Environment *env, PresolveData *pd, int32_t n, const char *type, TickCounter *ticks,
                         const double *obj, const double *lb, const double *ub);
// Room for `want` rows in every per-row array the record holds (absent
// arrays stay absent); the row count is not changed.
int presolve_grow_rows(PresolveData *pd, int64_t want);
int presolve_add_rows(PresolveData *pd, int32_t n, const char *sense, TickCounter *ticks, const double *rhs);
int presolve_reserve_nonzeros(PresolveData *pd, int64_t extra);
void presolve_reset_row_activity(PresolveData *pd, TickCounter *ticks);
void presolve_row_activity_of_lp(const Problem *lp, const double *lb, const double *ub, double *max_act,
                                 double *min_act, int32_t *max_inf, int32_t *min_inf, TickCounter *ticks);
int presolve_change_column_bound(PresolveData *pd, int32_t j, char which, TickCounter *ticks, double value);
int presolve_compact_matrix(PresolveData *pd, TickCounter *ticks);
int presolve_resize_working(Problem *lp, int32_t ncols, int32_t nrows, int64_t nnz);
void presolve_refresh_row(PresolveData *pd, int32_t row, TickCounter *ticks);
void presolve_row_activity_rounded(PresolveData *pd, int32_t row, TickCounter *ticks);
int presolve_compact_columns(Environment *env, PresolveData *pd, int grow);
// Debug check: every kept row's activity bounds and infinity counts agree
// with a recomputation from the working bounds (within a relative tolerance).
// 1 when they do; otherwise 0 and *bad_row the first row that differs.
int presolve_check_activity(const PresolveData *pd, int32_t *bad_row);
// When set (tests), debug builds check the activity invariant after every
// primitive that edits the working problem.
extern int presolve_debug_checks;

// ---------------------------------------------------------------------------
// Empty, fixed, forcing and redundant rows and columns.
int presolve_empty_rows(Environment *env, Problem *lp);
int presolve_empty_column(Environment *env, PresolveData *pd, int32_t count, int32_t col, double lb, double ub,
                          double obj);
int presolve_empty_columns(Environment *env, PresolveData *pd);
int presolve_forcing_rows(Environment *env, Problem *lp);
int presolve_forcing_row_ok(int64_t start, int64_t end, const int32_t *row_ind, const double *row_val,
                            const int32_t *col_active, const double *col_lb, double tol, const double *col_ub,
                            TickCounter *ticks);

// ---------------------------------------------------------------------------
// Outcome codes and progress.
int presolve_limit_error(int code);
int presolve_error_from_status(int status);
int presolve_status_from_error(Environment *env, Problem *lp, int code, TickCounter *ticks);
int presolve_mip_status_from_error(Problem *lp, int code, TickCounter *ticks);
int presolve_dual_reductions_allowed(Environment *env);
int presolve_report_progress(Environment *env, Problem *lp, Stopwatch *sw);
// Primal values and slacks of a solved problem in the caller's terms
// (solution layer), for the reference check.
int soln_get_x(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end);
int soln_get_slack(Environment *env, Problem *lp, double *slack, int32_t begin, int32_t end);

// ---------------------------------------------------------------------------
// The LP symmetry aggregation before a run on lp (method 1 primal, 2 dual,
// 4 barrier): the symmetry owner's (presolve_lp_symmetry_hook) with the work
// limit of the detection derived here. stopwatch is the caller's running
// Stopwatch (or null). 0 also when nothing is aggregated; a status the
// aggregation leaves in lp (barrier only) ends the caller's run.
int presolve_symmetry_aggregate(Environment *env, Problem *lp, int32_t method, void *stopwatch, int64_t *iterations);

// ---------------------------------------------------------------------------
// Reductions of other presolve files that the driver calls by name. Weak
// stand-ins (presolve/prestandins.cpp) answer 0 and change nothing until the
// reduction is built.
int presolve_dependent_rows(Environment *env, Problem *lp, int on_given_problem);
int presolve_slack_singletons(Environment *env, PresolveData *pd);
int presolve_row_implied_bounds(Environment *env, Problem *lp);
int presolve_dominated_columns(Environment *env, PresolveData *pd);
int presolve_free_column_singletons_pd(Environment *env, PresolveData *pd);
int presolve_parallel_vectors(Environment *env, Problem *lp, int mode, int32_t other_count, int32_t vector_count,
                              const int64_t *beg, const int64_t *end, const int32_t *ind, const double *val,
                              int32_t *own_active, int32_t *other_active, const double *own_value,
                              int32_t listed_count, const int32_t *listed);
int presolve_ranged_rows(Environment *env, Problem *lp);
int presolve_grow_columns(PresolveData *pd, int32_t n, TickCounter *ticks);
int presolve_implied_bound_rows(Environment *env, Problem *lp);
int presolve_sparsify_equalities(Environment *env, PresolveData *pd);
int presolve_dual_bound_reductions(Environment *env, Problem *lp);
int agg_aggregate(Environment *env, Problem *lp, Stopwatch *progress, int allow_inequality);
int presolve_decide_dual(Environment *env, PresolveData *pd);
int presolve_implied_free_bounds(PresolveData *pd, double *upper, double *lower, TickCounter *ticks);
int presolve_reduced_free_bounds(Problem *reduced, TickCounter *ticks);
int presolve_basic_bounds(Environment *env, Problem *lp, double *lb, double *ub, int32_t *row_status);
