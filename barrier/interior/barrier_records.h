// Records of the interior-point optimizer on the normal equations, and their
// construction and release.
//
// Every barrier run works on one BarrierWork hung on the Problem (its
// `barrier_work` member): the problem in barrier form (BarrierLp, whose
// arrays are borrowed from the problem's LpData), the current iterate, the
// main-loop state, the factor of the normal matrix M = [A S] Θ [A S]^T
// (CholeskyFactor) and the treatment of dense columns (DenseColumnSet).
// The barrier driver and the conic barrier create and free it; the sparse
// Cholesky engine (ordering, symbolic analysis, numeric factorization, solves,
// out-of-core storage) fills the factor record; the problem object releases
// the work through bar_free_work whenever the problem changes.
//
// Column space: vectors over the columns and the row slacks have n + m
// entries, the n columns first (structural columns, then the range columns of
// ranged rows) and then one entry per row. The slack of row i has coefficient
// +1 in an 'L' row, -1 in a 'G' row and none in an 'E' row. A lower bound at
// or below -1e20 and an upper bound at or above 1e20 count as absent.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/core.h"

struct CholEngine;     // per-thread engine records of the numeric factorization
struct FactorContext;  // what a caller hands to one numeric factorization

// Bounds beyond which a bound is absent.
constexpr double BAR_INF = 1e20;

// Bits of BarrierLp::flags.
enum : int32_t {
  BAR_FLAG_UPPER = 1,  // some column has a finite upper bound
  BAR_FLAG_LOWER = 2,  // some column has a lower bound other than 0
};

// Initial thread cap of a fresh BarrierLp (the team size lowers it).
constexpr int32_t BAR_THREADS_UNSET = 2100000000;

// Row-wise copy of the constraint matrix (built by bar_build_row_copy).
struct RowCopy {
  int64_t *rowbeg;    // m+1 row starts; rowbeg[m] = nnz
  int32_t *rowcol;    // column of each entry, ascending inside a row
  int64_t *rowpos;    // position of each entry in the column-wise arrays; its coefficient is val[rowpos[k]]
  int32_t by_rows;    // 1: the products go row by row; 0 once the engine went out of core
  int32_t *row_unit;  // per row: 1 when every coefficient is 1.0 or the row is empty (may be absent)
};

// The problem as the barrier sees it. Arrays marked borrowed point into the
// problem's LpData and are never freed here; the driver permutes the rows of
// the borrowed matrix into factor order during a run and back afterwards.
struct BarrierLp {
  int32_t rows;           // m
  int32_t objsen;         // 1 minimise, -1 maximise
  double obj_offset;      // objective constant
  double *cost;           // n objective coefficients (borrowed)
  double *rhs;            // m right-hand sides (borrowed)
  char *row_sense;        // m senses 'L','G','E','R' (borrowed; ranged rows read 'E' during a run)
  int64_t *colbeg;        // column starts (borrowed)
  int32_t *colcnt;        // column counts (borrowed)
  int32_t *rowind;        // row index of each entry (borrowed)
  double *val;            // coefficient of each entry (borrowed)
  double *lb;             // n lower bounds (borrowed)
  double *ub;             // n upper bounds (borrowed)
  double *qdiag;          // diagonal of a separable quadratic objective, else null (borrowed)
  int32_t struct_cols;    // structural columns; range columns follow up to cols
  int32_t cols;           // n, range columns included
  int64_t *colend;        // column ends (borrowed)
  int64_t nnz;            // sum of colcnt over the n columns
  int32_t *col_unit;      // per column: 1 when every coefficient is exactly 1.0 (owned)
  int32_t flags;          // BAR_FLAG_UPPER | BAR_FLAG_LOWER
  int32_t has_dense;      // 1 once the driver made a DenseColumnSet
  int32_t ineq_rows_orig; // rows not 'E' when the analysis ran
  int32_t ineq_rows;      // the same, kept current while ranged rows are switched
  int32_t nonzero_lb_count;  // columns with a lower bound other than 0 (NaN counts)
  int32_t finite_lb_count;   // columns with a lower bound above -1e20
  int32_t finite_ub_count;   // columns with an upper bound below 1e20
  int32_t free_count;        // columns with neither bound finite
  int32_t *free_cols;        // those columns ascending (owned; only when free_count > 0)
  int64_t compl_pairs;       // complementary pairs, set by the main loop
  int32_t threads;           // barrier thread count
  RowCopy *rowcopy;          // row-wise copy (owned)
  int32_t cone_count;        // quadratic constraints treated as cones
  int64_t *cone_beg;         // cone_count+1 starts into cone_cols (cone code's)
  int32_t *cone_cols;        // member columns of each cone (cone code's)
  int32_t kind;              // 2 for a second-order-cone problem, else 0
  // One block holding a working copy of the arrays above when a run widens
  // the problem (the conic barrier gives each ranged row a bound row of its
  // range column); the arrays then point into it and rows may exceed the
  // problem's. Null while every array is borrowed. Owned, freed with the work.
  void *data_copy;
};

// An iterate; the same layout serves the two saved iterates.
struct BarrierIterate {
  double *x;  // n+m: column values, then one primal value per row
  double *y;  // row duals (n+m allocated, m used)
  double *z;  // n+m: lower-bound duals of the columns, then duals of the row values
  double *s;  // n upper-bound slacks; only with a finite upper bound
  double *w;  // n upper-bound duals; same condition
  double norm_x_cols, norm_x, norm_y, norm_z;
  double compl_;  // complementarity (`compl` itself is an alternative token of the language)
  double prim_inf, prim_inf_max, prim_rel, upper_inf, upper_inf_max, dual_inf, dual_inf_max, dual_rel;
  int32_t infeas_shrinking, primal_state, dual_state;
  double primal_obj, dual_obj, gap;
  int64_t iteration;  // -1 in an empty saved iterate
  double tau;         // homogeneous scale of the self-dual variants (1 otherwise)
  double tau_dual;    // the factor applied to y, z and w alike
  double kappa;       // homogeneous dual scale
};

struct SavedIterate {
  BarrierIterate *iterate;  // owned, with its own vectors
  double merit;             // 1e75 when empty
};

// Main-loop vectors and scalars. P: n+m entries, U: n entries (only when some
// upper bound is finite), R: m entries. Cone fields exist only for the conic
// barrier: bar_state_create(cone = 1) allocates those it can size, the conic
// barrier the rest, and the cone code's state release frees them all.
struct BarrierState {
  int32_t primal_feasible_seen, dual_feasible_seen;
  double x_norm_ref;
  double start_primal, start_dual;
  double *dx;       // P
  double *ds;       // U
  double *dy;       // P (m used, plus augmented rows)
  double *dz;       // P
  double *dw;       // U
  double *corr_lo;  // P second-order term of the lower and row complementarity
  double *corr_up;  // U second-order term of the upper complementarity
  double *cone_v[4];  // P, cone only
  double merit_norm[4];
  int32_t *cone_code;  // cone only (conic barrier), one entry per column
  void *cone_aux;      // cone only (conic barrier)
  double *cone_w[2];   // P, cone only
  double *cone_col_scale;  // P, cone only: per-column scale of a product-form dense column
  double *cone_scale;      // n, cone only
  double *cone_root_f;     // P, cone only: sqrt of the scaling vector's orthant entries
  double *cone_arr[4];     // cone_count entries each, cone only
  int32_t *cone_vec_len;   // per column, conic barrier's stored sparse vectors
  int32_t **cone_vec_ind;
  double **cone_vec_val;
  void *cone_extra[2];
  int64_t corr_iterations;  // direction kept: 0 predictor, 1 corrector, 2+ centrality corrections
  int64_t corr_vars;
  double best_step_p, best_step_d, best_merit;
  double *prev_dx;       // P
  double *prev_ds;       // U
  double *prev_dy;       // R
  double *prev_dz;       // P
  double *prev_dw;       // U
  double *prev_corr_lo;  // P
  double *prev_corr_up;  // U
  double *prev_rhs_x;    // P
  double prev_dtau, prev_step_primal, prev_dkappa, prev_step_dual;
  SavedIterate saved_alt;
  SavedIterate saved_best;  // best iterate; the warm start of a resumed run
  double *work_dx;  // P refinement candidates
  double *work_dy;  // P
  double *r_p;      // R primal residual
  double *r_d;      // P dual residual
  double *r_u;      // U upper-bound residual
  double *cone_r;   // P, cone only
  double sigma;
  double best_prim_inf, best_prim_inf_max, best_dual_inf, best_dual_inf_max;
  double hist[4][20];
  double *theta;     // P scaling diagonal of the normal equations
  double *rhs_y;     // P row-space right-hand sides
  double *rhs_y2;    // P
  double *rhs_x;     // P x-space vector subtracted when dx is formed
  double *work_x;    // P solve work
  double *tau_dx;    // P x-space solution of the homogeneous part
  double *tau_dy_rec;  // P row-space solution of the homogeneous part
  int32_t selfdual;         // 0 standard; 1 or 2 infeasibility-detecting variants
  int32_t centering_fixed;  // second algorithm switch
  double dtau, dkappa, step_primal, step_dual;
  double dtau0, dkappa0;  // dtau and dkappa of the predictor, read by the correctors
  double ratio_norm;
  double ratio_hist[10];
  int32_t threads;  // team size when the state was made
  double last_step_primal, last_step_dual;
  int32_t warm_ok;  // crossover indicators can be computed
};

// Dense columns set apart from the normal matrix.
//   mode 1: augmented rows (variant 1: matrix renumbered into factor order;
//           variant 2: matrix left in its own order, permutation per solve);
//   mode 2: product-form rank-one updates of the finished factor (variant 3).
struct DenseColumnSet {
  int32_t mode;         // 1 augmented rows, 2 product-form updates
  int32_t variant;      // 1, 2 or 3 (the dense-column method)
  int32_t total;        // aug_rows + update_cols
  int32_t update_cols;  // product-form columns
  int32_t *update_list; // their column indices, ascending
  int32_t *col_mark;    // per column: 0, 1 augmented, 2 product form (n entries)
  int32_t aug_rows;     // augmented rows d
  int32_t *aug_col;     // column of each augmented row, ascending
  int64_t *aug_beg;     // m+d+1 starts of the extra entries by row position (modes 1 only)
  int32_t *aug_ind;     // per entry the number k of its augmented row
  double *aug_val;      // per entry the coefficient of the dense column in that row
};

// Out-of-core storage of a factor (embedded in the factor record; filled by
// the out-of-core set-up of the engine).
struct OutOfCoreStore {
  int64_t budget;          // doubles for a run of panels in memory
  int64_t work_size;       // doubles of working storage
  char dir[536];           // private directory; empty while none exists
  FILE **files;            // factor files, then update files
  int64_t factor_files;
  int64_t update_files;
  int64_t capacity;        // doubles per file
  int32_t *panel_state;    // per column: 2, 1 or 0
  double *work;            // working storage
  double *panel_buf;       // last (largest panel) doubles of the working storage
  int64_t *upd_pos;        // per column: update matrix position
  int64_t *scratch;        // per column plus one
  int32_t loaded_first;    // first panel held in memory, -1 when none
  int32_t loaded_end;      // end column of that run, -1 when none
  int64_t factor_size;     // doubles of the whole factor
  int64_t update_size;     // doubles of all update matrices
};

// The factor record of the normal equations, of Q and of the conic barrier,
// made by bar_factor_create and released by bar_factor_free. The engine
// fills the structure (symbolic analysis), the values and the statistics.
struct CholeskyFactor {
  int32_t dim;              // order of the factored matrix
  int32_t rows;             // rows of the constraint matrix (second order)
  int32_t threads;          // threads the record is laid out for
  double *aux;              // value array of L, 32-byte aligned (engine's; freed with the factor)
  int32_t **col_rows;       // per column its row list; owned by the supernode's first column
  int32_t *col_count;       // rows of each column of L, diagonal included
  int64_t *col_beg;         // dim+1 value offsets
  int32_t *snode;           // supernode map: first column -> last, other columns -> first
  int64_t *col_beg2;        // dim+1 pull-list starts
  int32_t *pull_src;        // pull-list source panels
  int32_t *pull_pos;        // pull-list positions
  double *diag;             // pivots D
  double *formed_diag;      // diagonal of M as formed (plus the update terms)
  int64_t nnz;              // non-zeros of L
  double flops;             // operations to factor
  int32_t phase;            // state word of the engine
  int32_t *perm;            // max(dim, rows): factor position -> row
  int32_t *iperm;           // max(dim, rows): row -> factor position
  double pivot_ratio;       // largest / smallest non-zero pivot
  double min_pivot;         // smallest pivot
  int32_t neg_pivots;       // pivots below -1e-6 (|formed diagonal| + 1)
  int32_t tiny_pivots;      // pivots replaced by 0 (dependent rows)
  int64_t upd_count;        // product-form updates stored
  int64_t upd_max;          // update slots
  int32_t *upd_cap;         // per slot its capacity
  int32_t *upd_nnz;         // per slot its length
  int32_t **upd_ind;        // per slot its positions
  double **upd_val;         // per slot its values p
  double **upd_beta;        // per slot its coefficients beta
  int32_t *work_i;          // panel map
  int32_t *task_first;      // task firsts (threads > 1 only)
  int32_t *task_end;        // task ends (threads > 1 only)
  int32_t *done;            // done flags per column (threads > 1 only)
  int32_t memory_emphasis;  // 1: keep the factor out of core
  OutOfCoreStore ooc;       // out-of-core storage
  int32_t *thr_i;           // threads x dim ints
  int32_t *thr_i2;          // threads x (dim+1) ints
  double *thr_work;         // threads x work_len doubles, 32-byte aligned
  int64_t work_len;         // doubles of dense work per thread (multiple of 4, >= 13664)
  CholEngine *engine;       // numeric engine records (engine's)
};

// The work object hung on a Problem.
struct BarrierWork {
  BarrierLp *lp;            // problem in barrier form (owned)
  BarrierIterate *iterate;  // current iterate (owned)
  BarrierState *state;      // main-loop vectors (owned)
  CholeskyFactor *factor;   // factor of the normal equations (owned)
  DenseColumnSet *dense;    // null when no dense column is treated (owned)
  Problem *problem;         // the problem this work belongs to
};

// ---------------------------------------------------------------------------
// Construction and release. Creation routines return 0 or 1001 (exhausted
// memory or a 64-bit byte count overflow). Release tolerates any mix of
// present and missing members.

// New work object attached to the problem, or null with *status set (1001 or
// the cone set-up's status); on failure everything is released and the
// problem detached.
BarrierWork *bar_work_create(Environment *env, Problem *lp, int *status);
// Links work and problem both ways and copies the model's fields.
void bar_lp_attach(BarrierWork *work, Problem *lp);
// Refreshes the analysis of an existing BarrierLp (threads, parallel-mode
// line, counts, flags, col_unit, free_cols, cones). allocate = 0 rewrites
// the arrays in place. The thread count can only fall.
int barrier_parallel_mode(Environment *env, Problem *lp, BarrierLp *blp, int allocate);
// The same analysis without the thread count and its line: for a BarrierLp
// whose arrays were replaced after it was made.
int bar_lp_analyse(Environment *env, Problem *lp, BarrierLp *blp, int allocate);
int bar_iterate_create(BarrierWork *work, TickCounter *ticks);
int bar_iterate_alloc(BarrierIterate *it, int32_t n, int64_t len, int with_upper, TickCounter *ticks);
void bar_iterate_free(BarrierIterate **it);
int bar_saved_iterate_create(BarrierWork *work, SavedIterate *saved, TickCounter *ticks);
int bar_state_create(Environment *env, BarrierWork *work, int cone);
void bar_state_free(BarrierState **state);
// kind 1 or 2: augmented rows (variant 1 or 2); any other kind: product form.
int bar_dense_create(BarrierWork *work, int kind, int32_t aug_rows, int32_t update_cols, int64_t aug_nnz,
                     TickCounter *ticks);
void bar_dense_free(DenseColumnSet **dense);
int bar_rowcopy_create(BarrierWork *work);
void bar_rowcopy_free(RowCopy **copy);
// Stores the record through *pf even on failure (bar_factor_free releases it).
int bar_factor_create(Environment *env, CholeskyFactor **pf, int32_t rows, int32_t dim, int64_t upd_max,
                      int32_t threads);
void bar_factor_free(CholeskyFactor **pf, TickCounter *ticks);
void bar_work_free(BarrierWork **pwork, TickCounter *ticks);
void bar_work_detach(Problem *lp);
// Releases the problem's work (Problem::barrier_work) and its saved point.
void bar_free_work(Problem *lp, TickCounter *ticks);
// Attaches the barrier's record to the problem (barrier/bar_attached.cpp) so
// that the problem object releases and rescales the work; 0 or 1001.
int bar_attach_record(Problem *lp);

// Diagonal of the problem's quadratic objective when it is separable, else null.
double *bar_separable_qdiag(const Problem *lp);

// Per-thread dense work length of a factor: the largest of 13664, 2 dim and
// 2 rows, raised to a multiple of 4.
int64_t bar_factor_work_len(int32_t dim, int32_t rows);

// ---------------------------------------------------------------------------
// Out-of-core store: initialisation (every field empty), closing (files
// closed, arrays freed, nothing deleted) and removal (files and directory
// deleted). The engine opens and uses the store.
int barrier_ooc_init(OutOfCoreStore *store);
void barrier_ooc_close(OutOfCoreStore *store, TickCounter *ticks);
void barrier_ooc_remove(OutOfCoreStore *store, TickCounter *ticks);
