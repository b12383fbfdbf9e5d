// Sparse indefinite LDL^T solver. It factors a symmetric indefinite matrix K
// as P K P' = L D L' (L unit lower triangular, D block diagonal with 1x1 and
// 2x2 blocks) by a left-looking supernodal scheme: each supernode owns a dense
// front that receives the updates of the supernodes in its dependent set, is
// factored with Bunch-Parlett 1x1/2x2 pivots, threshold search and
// perturbation, and hands the columns it cannot eliminate to its parent.
// The matrix is never copied whole: an IndefMatrix record reads it from the
// augmented system of a problem, from the column form of the stand-alone
// interface (barrier/indefinite/standalone_interface.h), or from the block form.
// Callers: the augmented-system barrier (through its link) and the stand-alone
// Dravo* interface. Statuses: 0; 1001 out of memory; 1810 size overflow; 1234
// mutex; termination 11/13/25/9034; team 9031/9032; refinement 9028/9029.
//
// Files: solver_object.cpp (object, set-up, pools, supernode records),
// supernode_structure.cpp (dependent sets, symbolic rows, merges), matrix_access.cpp
// (matrix access), solver_kernels.cpp (vector and dense kernels),
// front_pivoting.cpp (one supernode's factorization), ldlt_factorization.cpp
// (numeric factorization, schedules, inertia), subtree_schedule.cpp (the cut
// of the assembly tree for a team), ldlt_solves.cpp (solves).
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "barrier/indefinite/index_sets.h"
#include "runtime/core.h"
#include "runtime/mt/thread.h"

struct Problem;
struct DravoHandle;

// Pivot kinds of this solver (one byte per pivot column).
enum IndefPivotKind : unsigned char {
  INDEF_PIVOT_1X1 = 0,
  INDEF_PIVOT_2X2_FIRST = 1,
  INDEF_PIVOT_2X2_SECOND = 2,
  INDEF_PIVOT_ZERO = 3,
};

enum : int {
  INDEF_REFINE_PASS_LIMIT = 9028,  // refinement ran out of passes
  INDEF_REFINE_DIVERGED = 9029,    // the residual grew
};

// Bunch-Parlett factor, kept at nine digits.
constexpr double INDEF_ALPHA = 0.640388203;

// D or D^-1 of one supernode: diagonal, and per 2x2 block its off-diagonal
// entry and its two local indices.
struct PivotBlocks {
  double *diag;      // n
  double *off;       // n-1
  int32_t *second;   // n-1: higher local index of each 2x2 block
  int32_t *first;    // n-1: lower local index
  int32_t count_2x2;
  int32_t n;
  int32_t capacity;  // the n the arrays were laid out for (the supernode's pivot kinds too)
  void *base;
};

struct IndefSupernode;

// Columns a child could not eliminate, waiting in its parent's inbox.
struct DelayedColumns {
  IndefSupernode *sender;
  int32_t sender_index;
  int32_t k;             // delayed columns
  int32_t height;        // sender rows below its eliminated pivots
  int32_t ld;            // sender's leading dimension
  int32_t *columns;      // solver columns of the delayed columns (in the sender's cols)
  int32_t *row_copy;     // sender's off-diagonal rows before the delay
  double *first_entry;   // diagonal entry of the first delayed column in the sender's front
  DelayedColumns *next;
};

struct IndefSupernode {
  int32_t ncols;             // fully summed (pivot) columns
  int32_t nrows;             // ncols plus the off-diagonal rows
  int32_t start;             // first column after set-up, first pivot position after a factorization
  double *values;            // front, nrows x ncols, column-major (from a thread's pool)
  int32_t *cols;             // solver column of each pivot column
  unsigned char *kind;       // pivot kind of each column
  int32_t *rows;             // off-diagonal rows, ascending; ncols spare slots in front
  PivotBlocks *d_rec;        // D
  PivotBlocks *dinv_rec;     // D^-1
  IntSet *depend;            // supernodes whose updates apply to this one
  IntSet *depend_saved;      // copy for the parallel schedule (T >= 2)
  int32_t parent;            // -1 for none
  // Per thread, the columns delayed into this supernode by children that
  // thread factored: T lists in the solver's inbox block (none for a record
  // that belongs to no solver).
  DelayedColumns **inbox;
  std::atomic<int32_t> inbox_lists;  // how many of the lists hold entries
  int32_t nthreads;
  unsigned char changed;     // bit 0 sent delayed columns, bit 1 received some
};

struct PoolBlock {
  PoolBlock *next;
  int64_t capacity;
  int64_t used;
  double *data;
};

struct IndefSolver;

// Grow-only work array of one thread's descendant updates, kept for a whole
// factorization so that an update allocates nothing once it has grown.
struct UpdateBuffer {
  double *data = nullptr;
  uint64_t capacity = 0;
};

struct alignas(64) FactorTask {
  IndefSolver *solver;
  TickCounter *own_ticks;
  TickCounter *caller_ticks;
  int32_t status;
  int32_t thread;
  int32_t *scratch;  // 4 arrays of n ints: cpos, ccol, colmap, rowmap
  UpdateBuffer *update_buf;
  const struct SubtreeSchedule *schedule;
  int32_t n_empty_updates;
  int32_t n_delayed;
  int32_t n_perturbed;
  int32_t *chunk_done;
  uint64_t *chunk_ticks;
  int32_t *next_to_charge;
  Environment *env;  // environment whose termination check the task consults
};

// The matrix assembled into the supernodes' dense blocks.
struct IndefBlockMatrix {
  int32_t n;
  int32_t nsuper;
  int32_t use_q;
  int32_t *col_block;     // n
  int32_t *block_ncols;   // S
  int32_t *block_nrows;   // S
  int32_t **block_rows;   // S: off-diagonal rows
  int32_t **block_cols;   // S: columns
  double **block_values;  // S: nrows x ncols
  int32_t *int_pool;
  double *dbl_pool;
  void *base;
};

struct IndefMatrix {
  IndefBlockMatrix *blocks;
  Problem *source;        // augmented form
  int32_t *position_map;  // solver position -> augmented index (the solver's perm)
  double *aug_diag;       // augmented diagonal by augmented index
  DravoHandle *colform;   // column form
  int64_t *arow_start;
  int32_t *arow_index;
  double *arow_value;
};

struct IndefSolver {
  Environment *env;
  int32_t n;
  int32_t nsuper;
  int32_t n_empty_updates;
  int32_t n_perturbed;
  int32_t n_delayed;
  double norm_inf;
  double *row_abs_sum;
  double max_row_abs_sum;
  int32_t *col_super;
  int32_t *perm;
  int32_t *pivot_col;
  int32_t *pivot_pos;
  double *base_diag;
  double *diag;
  int32_t diag_ready;
  double *diag_pos_sum;
  double *diag_neg_sum;
  IndefSupernode **supernodes;
  DelayedColumns **inbox_block;  // T lists per supernode slot (see IndefSupernode)
  void *nt_base;
  double pivot_tol;
  double perturb_tol;
  int32_t *lrow_pos;         // pivot positions of the rows below each supernode's columns
  double *solve_rows;        // scratch of the solves: the values of one supernode's rows below
  unsigned char *pivot_kind;
  double *dinv;
  double *dinv_off;
  int32_t retries;
  int32_t norm_state;
  int32_t use_q;
  BitSet **mark;
  BitSet **mark_saved;
  void *s_base;
  int32_t *sn_nrows;
  int32_t *sn_ncols;
  double **sn_values;
  int32_t *sn_start;
  int32_t *sn_kind_off;
  int64_t *sn_row_off;
  IndefMatrix *matrix;
  PoolBlock **pools;
  int32_t nthreads;
  WorkerTask *tasks;
  pthread_mutex_t *mutex;
  FactorTask *task_recs;
  pthread_mutex_t **sn_mutex;
  int32_t nchunks;
  int32_t next_chunk;
  std::atomic<unsigned char> *sn_status;
  void *chunk_base;
  // Flops of the last structure whose subtrees were found too light for the
  // team (0 none): the next factorization of the same structure stays on the
  // calling thread without cutting the tree again.
  double light_flops;
  // The structure as laid out by the symbolic phase (indef_save_depend_sets):
  // its factor flops (-1 before), the pivot columns of its last supernode
  // (the root, which always stays with the top) and the doubles of all its
  // fronts. The choice between the schedules reads these instead of walking
  // the supernodes at each factorization.
  double known_flops;
  int32_t known_root_cols;
  int64_t known_front_doubles;
  // Threads of the factorization under way (1 for the sequential schedule):
  // a pool that runs out grows as for that many threads.
  int32_t run_threads;
  // 1 while the factorization runs on the calling thread: a root front may
  // then hand the updates of its panels to the team (root_front.cpp).
  int32_t root_on_team;
};

// ---------------------------------------------------------------------------
// Object and set-up.
int indef_solver_create(Environment *env, IndefSolver **handle, int32_t n, int32_t nsuper);
int indef_solver_setup(Environment *env, IndefSolver **handle, int32_t n, int32_t nsuper, const int32_t *ncols,
                       const int32_t *nrows, int use_q);
void indef_solver_free(IndefSolver **handle, TickCounter *tc);
int indef_super_create(IndefSupernode **handle, int32_t ncols, int32_t nrows, int32_t index, int32_t nthreads,
                       TickCounter *tc);
void indef_super_free(IndefSupernode **handle, TickCounter *tc);
int super_merge_test(const IndefSupernode *a, const IndefSupernode *b, int *mergeable, int32_t *merged_rows,
                     TickCounter *tc);
int super_merge(IndefSupernode **result, IndefSupernode **a, IndefSupernode **b, int32_t merged_rows, int32_t index,
                TickCounter *tc);
void sorted_common_count(int32_t na, const int32_t *a, int32_t nb, const int32_t *b, int32_t *count,
                         TickCounter *tc);
int pool_block_new(PoolBlock **handle, int64_t capacity);
int indef_pool_alloc(IndefSolver *s, double **out, int64_t count, int32_t thread, TickCounter *tc);
void indef_pool_release(IndefSolver *s, int64_t count, int32_t thread);
int indef_pool_consolidate(IndefSolver *s, int32_t thread);
// Set-up gives thread 0 a pool sized for the whole factor, as for one thread;
// the first run on the team carves a pool for each other thread (a block of
// (L + L/5)/T doubles of the L of all fronts). 0 or 1001.
int indef_pools_for_team(IndefSolver *s);
// (Re)allocates the block of the six per-supernode arrays for S supernodes
// (zeroed; the previous block is freed). 0 or 1001 (the old block then stays).
int indef_super_arrays(IndefSolver *s, int32_t S);
// Points every supernode's inbox at its lists in the solver's inbox block
// (after the supernodes have been created or renumbered).
void indef_link_inboxes(IndefSolver *s);
int indef_matrix_new(IndefMatrix **handle, int32_t n);
void indef_matrix_free(IndefMatrix **handle);
// The thread count the object uses: the barrier thread count of the
// environment (tests and the stand-alone interface set it there).
int indef_thread_count(Environment *env);

// ---------------------------------------------------------------------------
// Dependent sets and supernode structure.
int indef_build_depend_sets(int32_t nsuper, IndefSupernode **sn, int32_t *col_super, int rebuild, TickCounter *tc);
int indef_build_depend_sets_solver(IndefSolver *s, int rebuild, TickCounter *tc);
// Ends the symbolic phase: records the structure's flops, root columns and
// front sizes (known_*), and saves every dependent set for the parallel
// schedule; a supernode without a depend_saved set has its dependent set as
// saved set. indef_keep_saved_sets gives every supernode of an object made
// for several threads its own copy (before a rebuild of the dependent sets
// and before a run on the team). 0 or 1001.
int indef_save_depend_sets(IndefSolver *s, TickCounter *tc);
int indef_keep_saved_sets(IndefSolver *s, TickCounter *tc);
int indef_symbolic_rows(IndefSolver *s, int build_sets, int save_sets, TickCounter *tc);
int indef_merge_nested(IndefSolver *s, TickCounter *tc);
int indef_merge_adjacent(IndefSolver *s, TickCounter *tc);

// ---------------------------------------------------------------------------
// Matrix access.
double indef_matrix_entry(const IndefMatrix *m, int32_t i, int32_t j, int use_q, TickCounter *tc);
double indef_matrix_norm(IndefSolver *s, int *status, TickCounter *tc);
int indef_get_norm_state(const IndefSolver *s);
void indef_set_norm_state(IndefSolver *s, int value);
void indef_clear_diag_ready(IndefSolver *s);
void indef_scatter_column(const IndefMatrix *m, double *dense, int32_t c, const int32_t *pos, int use_q,
                          TickCounter *tc);
int indef_matrix_multiply_ext(Environment *env, const IndefMatrix *m, const double *x, long double *y, int use_q,
                              TickCounter *tc);
// Forms of the matrix record (matrix_forms.cpp): the row-wise copy of the
// augmented form's constraint matrix (none without rows), the block form of
// the solver's supernodes (released and left null on failure), and y = K x in
// double precision (the augmented form by solver position). 0 or 1001.
int indef_matrix_rowwise(IndefMatrix *m, TickCounter *tc);
int indef_assemble_blocks(IndefSolver *s, TickCounter *tc);
int indef_matrix_multiply(Environment *env, IndefSolver *s, const double *x, double *y, TickCounter *tc);
// The order of the matrix in the record's form, and the diagonal entry at a
// solver position.
double indef_matrix_diag_entry(const IndefMatrix *m, int32_t i, int use_q, TickCounter *tc);

// ---------------------------------------------------------------------------
// Kernels.
void augsys_mult_at(const Problem *lp, const double *y, double *out, TickCounter *tc);
void augsys_mult_a(const Problem *lp, const double *x, double *out, int signed_start, TickCounter *tc);
void augsys_sub_q_times(const Problem *lp, const double *x, double *y, TickCounter *tc);
double vec_dot(int64_t n, const double *a, const double *b, TickCounter *tc);
void vec_axpy_to(int64_t n, const double *y, const double *x, double *out, TickCounter *tc, double alpha);
double vec_norm1(int64_t n, const double *x, TickCounter *tc);
double vec_norm_inf(int64_t n, const double *x, TickCounter *tc);
void indef_gemm_lower(int32_t m, int32_t k, const double *a, int64_t lda, const double *b, int64_t ldb, double alpha,
                      double beta, double *w, int64_t ldw, TickCounter *tc);
void indef_gemm_nt(int32_t m, int32_t n, int32_t k, const double *a, int64_t lda, const double *b, int64_t ldb,
                   double *w, int64_t ldw, TickCounter *tc);
void indef_axpy(int64_t n, const double *x, double *y, TickCounter *tc, double alpha);
void indef_axpy_ext(int64_t n, const long double *x, long double *y, TickCounter *tc, long double alpha);

// ---------------------------------------------------------------------------
// Factorization of one supernode.
int indef_factor_super(IndefSupernode *sn, int32_t index, IndefSolver *s, int32_t thread, int32_t *delayed_count,
                       int32_t *perturbed_count, double u, TickCounter *tc);
int indef_take_delayed(IndefSupernode *sn, IndefSolver *s, int32_t index, int32_t thread, TickCounter *tc);
int indef_factor_supernodal(IndefSupernode *sn, int32_t index, IndefSolver *s, int32_t thread,
                            int32_t *delayed_count, int32_t *perturbed_count, double u, TickCounter *tc);
// A front without off-diagonal rows, by panels (root_front.cpp).
int indef_factor_root(IndefSupernode *sn, IndefSolver *s, TickCounter *tc, double u);
// Flops of a panel's update above which a root front on the calling thread
// hands it to the team; tests lower it to take the team on small fronts.
extern double indef_root_team_flops;
// The forward (forward 1) or backward (forward 0) step with a root block V
// of order c and pivot kinds kind, in place on z (its c entries).
void indef_root_solve(const double *V, int32_t c, const unsigned char *kind, double *z, int forward,
                      TickCounter *tc);
// Order from which the solves take a root block by indef_root_solve; tests
// lower it.
extern int32_t indef_root_solve_order;
int front_swap_sym(double *values, int64_t ld, int32_t a, int32_t b, TickCounter *tc);
void delayed_free(DelayedColumns **msg);
void indef_scale_by_d(const PivotBlocks *d, int32_t m, const double *x, int64_t ldx, double *w, TickCounter *tc);

// ---------------------------------------------------------------------------
// Numeric factorization.
int indef_factorize(Environment *env, IndefSolver *s);
int indef_factorize_parallel(Environment *env, IndefSolver *s, const struct SubtreeSchedule *schedule);
void indef_factor_task(WorkerRecord *unused, void *task);
int indef_assemble_supernode(IndefSolver *s, int32_t k, const int32_t *gmap, int32_t *colmap, int32_t thread,
                             TickCounter *tc);
int indef_update_from_descendant(const IndefSupernode *sd, int32_t n, int32_t t_ncols, int32_t t_nrows,
                                 const int32_t *t_cols, int32_t d, int32_t e, double *t_values, int32_t *cpos,
                                 int32_t *ccol, const int32_t *colmap, const int32_t *rowmap, double *diag_pos_sum,
                                 double *diag_neg_sum, int32_t *n_empty, UpdateBuffer *buf, TickCounter *tc);
// At least count doubles of the buffer (grown when short), or null when out
// of memory; the buffer's contents do not survive a growth.
double *update_buffer_take(UpdateBuffer *buf, uint64_t count);
void update_buffer_free(UpdateBuffer *buf);
void indef_inertia(Environment *env, const IndefSolver *s, int32_t *pos, int32_t *neg, int32_t *zer);
void indef_set_pivot_tol(IndefSolver *s, double value);
void indef_set_perturb_tol(IndefSolver *s, double value);
// The subtree schedule of a team of T threads: order holds thread t's
// supernodes (independent subtrees of the assembly tree) in index order at
// list_start[t] .. list_start[t+1], and after them, from list_start[T] to
// list_start[T+1] = nsuper, the top that joins them. owner: the thread of
// each supernode, -1 for the top. Depends on the structure and T only.
// subtree_flops: the factor work of all subtrees, top_flops that of the top.
struct SubtreeSchedule {
  int32_t nthreads = 0;
  double subtree_flops = 0;
  double top_flops = 0;
  int32_t *order = nullptr;
  int32_t *list_start = nullptr;
  int32_t *owner = nullptr;
  void *base = nullptr;
};
int indef_subtree_schedule(const IndefSolver *s, int32_t nthreads, SubtreeSchedule *sc);
void indef_subtree_schedule_free(SubtreeSchedule *sc);
// Records the known_* figures of the current structure: its factor flops,
// the pivot columns of its last supernode and the doubles of its fronts.
void indef_note_layout(IndefSolver *s, TickCounter *tc);
// Whether the structure as laid out carries enough work outside its root for
// the team to take: the flops of all supernodes but the root reach the
// threshold. Never true with one thread.
bool indef_team_may_pay(const IndefSolver *s);
// The number of threads that the schedule gives subtrees to.
int32_t indef_schedule_busy_threads(const SubtreeSchedule *sc);
// Flops of the independent subtrees below which a solver made for several
// threads factors on the calling thread; tests lower it to run the parallel
// schedule on small matrices.
extern double indef_serial_flops;
// The map from solver position to the input index of the matrix form.
const int32_t *indef_input_map(const IndefSolver *s);

// ---------------------------------------------------------------------------
// Solves. They share the solver's scratch (solve_rows): solves with one
// solver run one at a time, as factorizations do.
void indef_permute_in(const IndefSolver *s, const double *src, double *dst, TickCounter *tc);
void indef_permute_out(const IndefSolver *s, const double *src, double *dst, TickCounter *tc);
void indef_solve_forward(const IndefSolver *s, const double *src, double *dst, TickCounter *tc);
void indef_solve_diagonal(const IndefSolver *s, double *v, TickCounter *tc);
void indef_solve_backward(const IndefSolver *s, double *v, double *dst, TickCounter *tc);
int indef_solve_once(const IndefSolver *s, double *v, TickCounter *tc);
int indef_solve_refined(Environment *env, IndefSolver *s, const double *b, double *x, double *res_inf,
                        double *res_one, double *res_rel);

// Hands out consecutive pieces of one allocation (sized by
// mem_sizeof_arrays), each rounded up to 16 bytes.
struct Carver {
  char *p;
  template <class T> T *take(uint64_t count) {
    T *r = reinterpret_cast<T *>(p);
    p += (count * sizeof(T) + 15) & ~uint64_t(15);
    return r;
  }
  // The same, first advancing to a multiple of alignment (a power of two up
  // to 64; the block must be that aligned and sized with alignment - 16
  // spare bytes).
  template <class T> T *take_aligned(uint64_t count, uint64_t alignment) {
    p = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~(alignment - 1));
    return take<T>(count);
  }
};

// The counter the solver's work is charged to.
inline TickCounter *indef_counter(const IndefSolver *s) { return env_counter(s ? s->env : nullptr); }
