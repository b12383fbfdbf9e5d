// Inside the numeric Cholesky engine: panel storage arithmetic, the panel
// operations and the dense kernels shared by the factorization, the solves
// and the out-of-core code. Only barrier/cholesky/, the out-of-core store and
// the engine's tests include this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "barrier/cholesky/cholesky.h"
#include "runtime/mt/wake.h"
#include "runtime/params.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// ---------------------------------------------------------------------------
// Panel storage: a packed lower trapezoid of width w stored row by row. Row
// position i < w holds i + 1 values (the last is the diagonal position), row
// position i >= w holds w values.

inline int64_t chol_row_offset(int64_t w, int64_t i) {
  return i < w ? i * (i + 1) / 2 : i * w - w * (w - 1) / 2;
}
inline int64_t chol_panel_size(int64_t w, int64_t r) { return r * w - w * (w - 1) / 2; }
// Width of the panel whose first column is j.
inline int32_t chol_panel_width(const int32_t *map, int32_t j) { return map[j] - j + 1; }
// First column of the panel holding column c.
inline int32_t chol_panel_of(const int32_t *map, int32_t c) { return map[c] < c ? map[c] : c; }

// ---------------------------------------------------------------------------
// Done flags: stored after a panel's last write (thr_wake_store), read with
// acquire. A waiting thread spins with a processor pause for a short while
// and then sleeps on the flag until a store wakes it: waits that outlast the
// spin (a long panel, a busy machine) cost no processor time.

inline void chol_cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}
inline void chol_flag_store(int32_t *flags, int32_t j, int32_t value) {
  thr_wake_store(std::atomic_ref<int32_t>(flags[j]), value);
}
inline int32_t chol_flag_load(int32_t *flags, int32_t j) {
  return std::atomic_ref<int32_t>(flags[j]).load(std::memory_order_acquire);
}
// Some 10 to 20 microseconds of pauses: a wait longer than that sleeps, so
// that on a busy machine the thread waited for gets the processor.
constexpr int CHOL_SPINS_BEFORE_SLEEP = 256;
// Waits until flags[j] is nonzero and returns it.
inline int32_t chol_flag_wait(int32_t *flags, int32_t j) {
  std::atomic_ref<int32_t> f(flags[j]);
  int32_t v;
  for (int spins = 0; (v = f.load(std::memory_order_acquire)) == 0; spins++) {
    if (spins < CHOL_SPINS_BEFORE_SLEEP)
      chol_cpu_pause();
    else
      f.wait(0, std::memory_order_acquire);
  }
  return v;
}

// The progress count of a dynamic run: raised whenever a task is finished,
// so that a worker that found nothing to claim can sleep until then. The
// lowest unfinished task never waits on another (its sources lie in it or in
// finished tasks), and the worker that gives a task back stays awake and
// scans on, so sleepers never leave claimable work behind.
inline int32_t chol_progress_read(const int32_t *progress) {
  return std::atomic_ref<int32_t>(*const_cast<int32_t *>(progress)).load(std::memory_order_acquire);
}
inline void chol_progress_raise(int32_t *progress) {
  thr_wake_add(std::atomic_ref<int32_t>(*progress), 1);
}
inline void chol_progress_wait(int32_t *progress, int32_t seen) {
  std::atomic_ref<int32_t>(*progress).wait(seen, std::memory_order_acquire);
}

// Adds raw counter units (already scaled) to a counter shared under a mutex.
inline void chol_tick_add_units(TickCounter *c, uint64_t units) {
  uint64_t sum = __atomic_load_n(&c->count, __ATOMIC_RELAXED) + units;
  __atomic_store_n(&c->count, sum, __ATOMIC_RELAXED);
}
inline uint64_t chol_tick_read(const TickCounter *c) { return __atomic_load_n(&c->count, __ATOMIC_RELAXED); }

// Folds the finished tasks from the fold position on into the caller's
// counter, each as its ticks divided by the tick divisor; dir +1 upwards
// (factorization, forward solve), -1 downwards (backward solve). Under the
// engine mutex.
void chol_charge_finished_tasks(CholEngine *e, int dir);
// One step of a worker's task loop, without a lock on the way: the task
// `last` just finished (none when negative) gets the ticks its thread's
// counter grew by since `start` and is marked finished, the finished tasks
// are folded when the engine mutex is free, and the next task index is taken
// (the shared counter advances atomically by dir). Returns that index; the
// loop ends when it leaves [0, task count). Tasks can be short (a panel of a
// solve): a mutex per task had the threads queue on it.
int32_t chol_task_next(CholEngine *e, int32_t last, uint64_t start, int dir);
// The last fold of a worker leaving its loop.
void chol_task_done(CholEngine *e, int dir);

// ---------------------------------------------------------------------------
// Threads that pay for themselves (bar_parallel_sizes): never more than the
// tasks, and one when the task list has a single task.

// Threads to run the numeric factorization on (1: the sequential loop).
inline int32_t chol_factor_threads(const CholEngine *e) {
  const BarParallelSizes &z = bar_parallel_sizes;
  if (e->threads <= 1 || e->task_count <= 1 || e->factor_flops < z.serial_flops) return 1;
  const double k = z.flops_per_thread > 0 ? e->factor_flops / z.flops_per_thread : e->threads;
  int32_t t = k < e->threads ? static_cast<int32_t>(k) : e->threads;
  if (t > e->task_count) t = e->task_count;
  return t < 1 ? 1 : t;
}

// Threads to run a triangular solve on (1: the sequential loop).
inline int32_t chol_solve_threads(const CholEngine *e) {
  if (e->threads <= 1 || e->solve_task_count <= 1) return 1;
  const int64_t per = bar_parallel_sizes.solve_values;
  int64_t k = per > 0 ? e->factor_size / per : e->threads;
  // More threads than the tree can keep busy only wait on each other's panels.
  const double share = bar_parallel_sizes.solve_parallelism;
  if (share > 0) {
    const double fit = e->solve_parallelism / share + 0.5;
    if (fit < static_cast<double>(k)) k = static_cast<int64_t>(fit);
  }
  int32_t t = k < e->threads ? static_cast<int32_t>(k) : e->threads;
  if (t > e->solve_task_count) t = e->solve_task_count;
  return t < 1 ? 1 : t;
}

// ---------------------------------------------------------------------------
// Large row-independent kernels cut into chunks of rows (row_chunks.cpp).

constexpr int32_t CHOL_MAX_CHUNKS = 16;
enum : int32_t { CHOL_JOB_GEMM = 0, CHOL_JOB_TRSM = 1 };

// One thread's job on the help board of a dynamic factorization. The claim
// word and the finished count are accessed atomically; the rest is written by
// the owner before it opens the job and read by the claimants of its chunks.
struct alignas(64) CholHelpSlot {
  uint64_t claim;     // job id << 32 | chunk count << 24 | next chunk
  int32_t finished;   // chunks finished
  int32_t chunks;
  uint64_t job_id;
  int32_t kind;       // CHOL_JOB_*
  int32_t shift;      // tick shift of the owner's counter
  int32_t bounds[CHOL_MAX_CHUNKS + 1];
  uint64_t chunk_ticks[CHOL_MAX_CHUNKS];
  int32_t choice, q, ws, d, wt, flags;
  const double *below, *copy, *S, *inv;
  double *T, *X, *stage;
  const int32_t *cr, *c;
};

// The rectangular update (chol_kernel_gemm) and the triangular solve of the
// rectangle rows (chol_kernel_trsm), cut into chunks of rows by their size;
// with a help board, idle threads take chunks. The result does not depend on
// who runs which chunk.
void chol_rows_gemm(CholEngine *e, int choice, int32_t R, int32_t q, int32_t ws, const double *below,
                    const double *copy, double *T, int32_t d, int32_t wt, const int32_t *cr, const int32_t *c,
                    double *stage, double *kscratch, int flags, TickCounter *ticks);
void chol_rows_trsm(CholEngine *e, int32_t R, int32_t w, double *X, const double *S, const double *inv,
                    double *work, int flags, TickCounter *ticks);
// Runs chunks of the other threads' open jobs; true when it ran any.
bool chol_help_others(CholEngine *e);

// ---------------------------------------------------------------------------
// Panel operations (the factorization and the out-of-core factorization).

// Assembles the w columns of panel J from the context's column source into
// the zeroed storage S; the assembled diagonals go to D (and E when given).
void chol_panel_gather(CholEngine *e, FactorContext *ctx, int32_t J, int32_t w, int32_t r, const int32_t *R,
                       double *E, double *D, double *S, double *x, TickCounter *ticks);
// Subtracts from the target (width w_t, storage S_t) the contribution of the
// source rows p..r_s-1 (values Ss from row position p on), of which p..e-1
// lie inside the target's columns. Ds: the source's pivots. eng: the engine
// whose help board the rectangle's update may use.
void chol_panel_update(CholEngine *eng, int choice, int32_t r_s, int32_t w_s, const int32_t *R_s, const double *Ss,
                       int32_t w_t, double *S_t, const double *Ds, int32_t p, int32_t e, const int32_t *posmap, int32_t *c,
                       double *buf, double *kscratch, int flags, TickCounter *ticks);
// Dense L·D·Lᵀ of a panel with the plain and with the regularised pivot
// rule. inv: w doubles, work: the rest of the thread's dense scratch.
void chol_panel_ldlt(int32_t J, int32_t r, int32_t w, double *S, double *D, double *inv, double *work,
                     CholEngine *e, TickCounter *ticks);
void chol_panel_ldlt_reg(int32_t J, int32_t r, int32_t w, double *S, double *D, double *inv, double *work,
                         CholEngine *e, TickCounter *ticks);
// The pivot rules for column c: the final pivot of the candidate t (formed
// diagonal f); *negative 1 when t counted as negative.
double chol_pivot_rule(CholEngine *e, int32_t c, double t, double f, int *negative);
// Whether the engine factors with the regularised rule (Q or explicit source
// and the plain rule not forced).
int chol_use_reg_rule(const CholEngine *e);
// The update-kernel choice of the environment.
int chol_update_choice(const CholEngine *e);

// ---------------------------------------------------------------------------
// Dense kernels. Operands are row-major: source rows of w_s values, the
// negated scaled copy (q rows at stride d), packed target triangles, target
// rectangles of w_t values per row. Every kernel adds.

void chol_kernel_syrk(int32_t q, int32_t ws, const double *src, const double *copy, int32_t d, double *T,
                      const int32_t *c, double *stage, double *kscratch, int flags, TickCounter *ticks);
void chol_kernel_gemm(int choice, int32_t R, int32_t q, int32_t ws, const double *below, const double *copy,
                      double *T, int32_t d, int32_t wt, const int32_t *cr, const int32_t *c, double *stage,
                      double *kscratch, int flags, TickCounter *ticks);
void chol_kernel_gemm_plain(int32_t R, int32_t q, int32_t ws, const double *below, const double *copy, double *T,
                            int32_t d, int32_t wt, const int32_t *cr, const int32_t *c, TickCounter *ticks);
void chol_kernel_trsm(int32_t R, int32_t w, double *X, const double *S, const double *inv, double *work, int flags,
                      TickCounter *ticks);
void blk28_gemm(int32_t R, int32_t q, int32_t ws, const double *below, const double *copy, double *T, int32_t d,
                int32_t wt, const int32_t *cr, const int32_t *c, double *stage, double *kscratch, int aligned);
void blk28_syrk(int32_t q, int32_t ws, const double *src, const double *copy, double *T, int32_t d,
                const int32_t *c, double *stage, double *kscratch, int aligned);
void blk28_micro(int32_t m, int32_t k, int32_t depth, const double *U, const double *V, double *W, int32_t su,
                 int32_t sv, int32_t sw);
void blk28_micro_sse2(int32_t m, int32_t k, int32_t depth, const double *U, const double *V, double *W, int32_t su,
                      int32_t sv, int32_t sw);

// ---------------------------------------------------------------------------
// Out-of-core storage of the factor (out_of_core*.cpp): the set-up that takes the
// engine's factor into temporary files, the factorization through them, and
// the access to a panel's values from row position i on (mode 0
// factorization, 1 forward solve, 2 backward solve; null with *status set on
// a failed read).
int barrier_ooc_open(Environment *env, CholEngine *e, OutOfCoreStore *store);
int barrier_ooc_factor(CholEngine *e, TickCounter *ticks);
double *barrier_ooc_panel(CholEngine *e, int32_t j, int32_t i, int mode, int *status, TickCounter *ticks);
