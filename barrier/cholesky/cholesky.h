// The numeric engine of the sparse Cholesky factorization M = L·D·Lᵀ used by
// the interior-point code: set-up of the engine over a symbolic factor, the
// parallel left-looking supernodal factorization, and the forward and
// backward solves with L.
//
// M is symmetric, already permuted into factor order by the ordering, and is
// never stored: while it factors, the engine pulls the lower part of each
// column from a column source chosen by the FactorContext (the normal
// equations A·Θ·Aᵀ through adat_column, a compressed-column symmetric matrix
// through qp_q_column, or the cone code's sources). L is unit lower
// triangular, stored by panels (pieces of supernodes at most 112 columns
// wide) as packed lower trapezoids row by row; D is kept apart. Tiny pivots
// are not errors: they are replaced and counted as dependent rows, negative
// pivots are counted, and the callers read the counts from the factor record.
//
// Calling order: the symbolic factorization (barrier/ordering/ordering.h) fills the
// structure of the CholeskyFactor and ends with chol_init; every numeric
// factorization fills a FactorContext and calls chol_factorize (or
// bar_factor_context_run / bar_factor_normal, barrier/cholesky/normal_equations.h); the solves
// follow until the next factorization; bar_factor_free calls chol_free.
//
// Threads: the factorization and the solves run as sections of the calling
// environment's thread team (team_run_tasks), one engine record per thread.
// Each task charges its own counter; the caller's counter receives each
// task's ticks divided by the thread count, folded in task order, so the
// charge never depends on timing.
//
// Files: engine_setup.cpp (set-up), numeric_factorization.cpp (schedules), panel_operations.cpp
// (assembly, updates, pivot rules), supernode_kernels.cpp (dense kernels),
// triangular_solves.cpp (solves), column_sources.cpp (column sources).
#pragma once
#include <pthread.h>

#include <cstdint>

#include "barrier/interior/barrier_records.h"
#include "barrier/ordering/ordering.h"
#include "runtime/mt/thread.h"
#include "runtime/ticks.h"

// Kernel flag bits.
enum : int {
  CHOL_KERNEL_ALIGNED = 1,  // the aligned two-double micro-kernel may be used
  CHOL_KERNEL_BLAS = 2,     // the BLAS routines may be used; copies padded to 4
};

constexpr int CHOL_MAX_PANEL = 112;         // widest panel
constexpr int CHOL_BLOCK = 28;              // chunk of the blocked kernels
// Below this size (w·w·R) the triangular solve of a panel's rows runs its own
// loops: they are at most about twice as slow there, and a process whose
// blocks all stay below it never opens the BLAS library (about 2 MB resident).
constexpr int64_t CHOL_BLAS_TRSM_MIN_WORK = int64_t{1} << 18;
// Below this operation count per factorization the library's own kernels
// cost less over a whole barrier run than opening the BLAS library does (5 to
// 20 ms): measured on factors from 1.4e6 (faster without the BLAS) to 8.5e7
// operations (faster with it), the two even near 1.5e7.
constexpr double CHOL_BLAS_MIN_FLOPS = 2.0e7;
constexpr int64_t CHOL_KERNEL_SCRATCH = 6272;  // doubles of kernel scratch per thread (28 x 224)
constexpr double CHOL_TASK_GRAIN = 5000000.0;  // smallest work estimate of a task

// Sizes below which the barrier's parallel work runs on fewer threads than
// it has, because starting and joining the threads would cost more than they
// save. The numbers computed do not depend on how many threads run the work.
// Measured on an 8-core x86-64 machine; tests lower them to run the parallel
// paths on small matrices (never while a barrier runs). Whether a vector
// section or a product is worth the team is the team's own test
// (team_section_worth) on a share of its work (bar_section_threads,
// bar_product_threads).
struct BarParallelSizes {
  double serial_flops;       // a factorization below this runs on the calling thread
  double flops_per_thread;   // above it, one thread per this much factor work
  int64_t solve_values;      // factor values per thread of a parallel solve
  int64_t reduce_block;      // entries per fixed block of a reduction (at most 16 blocks)
  uint64_t section_share;    // a product or vector loop goes to the team only when each
                             // thread gets this many times the team's minimum work
  double team_dense_flops;   // a barrier whose dense factor bound (m^3 / 3) is below
                             // this starts no team for its factorization
  uint64_t product_share;    // a product with [A S] goes to the team only when each
                             // thread gets this many times the team's minimum work
  double solve_parallelism;  // a parallel solve takes one thread per this much of its
                             // parallelism (rounded; 0: as many as its values allow)
};
extern BarParallelSizes bar_parallel_sizes;

// The compressed-column symmetric matrix behind the Q column source: the
// pattern of the part being factored (node i is column pattern.col_map[i];
// row index r belongs to node pattern.row_map[r], negative when outside the
// part) and the values of the entries. Both triangles are stored. The factor
// record's perm and iperm (as the symbolic factorization left them) map nodes
// to factor positions.
struct QColumnSource {
  QPatternSource pattern;
  const double *val;
};

// What a caller hands to one numeric factorization. The column source is
// chosen in this order: an owner whose matrix is a cone program -> the cone
// barrier's column; q_source -> qp_q_column; explicit_source -> the cone
// code's explicit matrix; otherwise the normal equations (adat_column).
struct FormedColumns;

struct FactorContext {
  BarrierWork *owner;          // the work object for the normal equations, else null
  CholeskyFactor *factor;
  const QColumnSource *q_source;
  double scale;                // 1.0 from the barrier; the Q source multiplies by it
  void *explicit_source;       // the cone code's explicit matrix, else null
  const int32_t *explicit_map;
  const FormedColumns *formed;  // columns of M formed ahead by the team, else null
};

struct CholHelpSlot;

// The engine record, one per thread; the first (the master) also holds what
// the threads share. Shared fields hold the same value in every record; own
// fields differ per thread; per-run fields are set by the run in progress.
struct CholEngine {
  Environment *env;              // parameters, channels, termination (shared)
  FactorContext *ctx;            // context of the current factorization (shared)
  BarrierLp *lp;                 // the barrier's A for normal equations, else null (shared)
  int32_t solve_kind;            // 1 forward, 2 backward (written by the solves)
  int32_t kernel_flags;          // CHOL_KERNEL_* (shared)
  int32_t threads;               // number of engine records (shared)
  int32_t index;                 // 0 for the master (own)
  int64_t max_panel;             // largest panel storage in doubles (shared)
  int32_t n;                     // order (shared)
  int32_t *snode;                // supernode map (shared)
  int32_t *map;                  // panel map (shared)
  int32_t *count;                // row counts (shared)
  int64_t *beg;                  // value offsets (shared)
  int32_t **rows;                // row lists (shared)
  double *values;                // value array of L (shared, per factorization)
  double *pivots;                // D (shared, per factorization)
  double *formed;                // assembled diagonal or null (shared, per factorization)
  int64_t factor_size;           // values of L (shared)
  double factor_flops;           // operations of the factorization (shared)
  double form_flops;             // operations of forming A·Θ·Aᵀ (shared)
  Stopwatch setup_watch;         // started when set-up ends (master)
  Stopwatch iter_watch;          // restarted after every timing line (master)
  int32_t panel_limit;           // 2..112 (shared)
  int64_t *pull_beg;             // pull-list starts (shared)
  int32_t *pull_src;             // pull-list sources (shared)
  int32_t *pull_pos;             // pull-list positions (shared)
  int32_t *iscratch;             // n+1 ints (own)
  double *dscratch;              // the thread's dense work area (own)
  double *kscratch;              // 6272 doubles for the blocked kernels (own)
  int32_t *posmap;               // n ints: row -> position in the current target (own)
  double *rhs1, *rhs2;           // vectors of the running solve
  int32_t col_first, col_end;    // the thread's columns of A (own)
  int32_t row_first, row_end;    // the thread's rows of A (own)
  void *operands[8];             // slots of the barrier's parallel products
  int32_t task_count;            // T (shared)
  int32_t *task_first;           // (shared)
  int32_t *task_end;             // (shared)
  // The solves' task list: the factorization's, with every chain of
  // single-panel tasks up the elimination tree joined into one task. Solve
  // task k covers the tasks [solve_tasks[k], solve_tasks[k + 1]).
  int32_t solve_task_count;      // S <= T (shared)
  int32_t *solve_tasks;          // S + 1 task indices (shared, owned by the master)
  double solve_parallelism;      // the solves' panel work over its heaviest chain of tasks (shared)
  int32_t run_tasks;             // per run: the tasks of the running section
  int32_t *next_task;            // per run
  int32_t *resume_col;           // per run, dynamic schedule: per task first column
  int64_t *resume_pos;           // per run, dynamic schedule: per panel
  int32_t *task_state;           // per run
  int32_t *done;                 // done flags or null (shared)
  int32_t tick_divisor;          // per run
  TickCounter *own_ticks;        // the thread's counter (own, kept across set-ups)
  TickCounter *caller_ticks;     // per run
  WorkerTask *tasks;             // one {function, record} per thread; the master's is used (shared)
  pthread_mutex_t *mutex;        // the engine's mutex (shared)
  uint64_t *task_ticks;          // per run
  int32_t *fold_pos;             // per run
  int32_t *progress;             // per run, dynamic schedule: count of finished tasks
  CholHelpSlot *help;            // per run, dynamic schedule: one job slot per thread, else null
  int32_t help_slots;            // per run: slots of the help board
  int64_t product_count;         // filled by the barrier's parallel products
  OutOfCoreStore *ooc;           // null while the factor is in memory (shared)
  int32_t *neg_pivots;           // into the factor record (shared)
  int32_t *tiny_pivots;          // into the factor record (shared)
  double *pivot_ratio;           // into the factor record (shared)
  double *min_pivot;             // into the factor record (shared)
  int32_t own_neg_pivots;        // this thread's counts and minimum in a run, added
  int32_t own_tiny_pivots;       // into the factor record's when the run ends
  double own_min_pivot;          // (own)
  int32_t abort_code;            // first termination status seen in this run (own)
};

// ---------------------------------------------------------------------------
// Set-up and release.

// Builds the engine over the symbolic factor (first call), or resizes it to a
// new thread count (later calls). lp: the barrier's A for normal equations,
// else null; dense: its dense-column set or null. threads >= 1 and at most
// the count the factor record was laid out for. 0, 1001, 1810, 1234 or the
// out-of-core set-up's status; on failure the factor has no engine.
int chol_init(Environment *env, BarrierLp *lp, CholeskyFactor *factor, DenseColumnSet *dense, int threads);
// The thread count that a choice changing the barrier's arithmetic (panel
// widths, corrections per iteration) is made for: in deterministic mode the
// fixed `reference`, so that the iteration path is the same on any number of
// threads; in opportunistic mode the threads that run.
int chol_path_threads(Environment *env, int threads, int reference);
// 1 when the symbolic factor f may call the BLAS: the kernel flags allow it,
// the factor takes at least CHOL_BLAS_MIN_FLOPS operations, and some
// supernode is wide enough for a BLAS kernel (two blocks of the blocked
// kernels, or one block with a block of rows below it) or its rows'
// triangular solve is large enough. Most factors of LP models are not and
// never open the library; with the kernel flags left automatic, the engine
// of such a factor runs without the BLAS.
int chol_may_use_blas(Environment *env, const CholeskyFactor *f);
// Releases the engine (the out-of-core files too); *engine becomes null.
void chol_free(CholEngine **engine, TickCounter *ticks);
// 1: the aligned 28-deep micro-kernel may be used.
int blk28_available();

// ---------------------------------------------------------------------------
// Numeric factorization.

// Binds the context (its factor's values, pivots and statistics) into every
// engine record and runs chol_factor. The caller resets the counts and the
// spread beforehand and never calls it for a factor of order 0. 0, 1001, a
// termination status (11, 13, 25, 9034) or a thread-team status.
int chol_factorize(FactorContext *ctx, TickCounter *ticks);
int chol_factor(CholEngine *master, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Solves with L in factor order (x overwritten). 0, 1001 or a team status.

int chol_forward_solve(CholeskyFactor *f, double *x, TickCounter *ticks);
int chol_forward_solve2(CholeskyFactor *f, double *x1, double *x2, TickCounter *ticks);
int chol_backward_solve(CholeskyFactor *f, double *x, TickCounter *ticks);
int chol_backward_solve2(CholeskyFactor *f, double *x1, double *x2, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Panel operations (also used by the out-of-core factorization and the Q
// factor code).

// Column c of L below and at the diagonal: *count rows into rows[], their
// values into vals[] (the first is the pivot). The arrays hold n entries.
void chol_get_column(CholEngine *e, int32_t c, int32_t *count, int32_t *rows, double *vals, TickCounter *ticks);
// The pivot rules for one column: *pivot receives the final pivot, *negative 1
// when the candidate counted as negative.
void chol_pivot_check(int32_t c, double *pivot, int *negative, CholEngine *e, TickCounter *ticks, double candidate,
                      double formed);
// Adds the trapezoid V (width w, r rows with list R) into the panel storage T
// of width a whose rows the position map locates; pos: r ints.
void chol_block_add(int32_t r, int32_t w, const int32_t *R, const double *V, int32_t a, double *T, int32_t *pos,
                    const int32_t *posmap, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Column sources (one per kind of matrix; see FactorContext).

// Column c of the matrix behind ctx->q_source, the positions >= c assigned
// into x times ctx->scale (x[c] set to 0 first). Returns the scale.
double qp_q_column(FactorContext *ctx, int32_t c, double *x, TickCounter *ticks);
