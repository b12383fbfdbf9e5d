// Small helpers shared by the barrier iteration kernels (iteration_kernels.h): bound
// tests of a column in barrier form, the balanced blocks of a team section
// and the section runner itself. Internal to barrier/.
#pragma once
#include <algorithm>
#include <cstdint>

#include "barrier/cholesky/cholesky.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/product_threads.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/mt/team.h"

// Lower bound of column j as the barrier holds it: 0 for every column when
// the flags say that all lower bounds are 0.
inline double bar_lower_bound(const BarrierLp *lp, int j) { return (lp->flags & BAR_FLAG_LOWER) ? lp->lb[j] : 0.0; }
// The lower bound of column j is finite (always when all lower bounds are 0).
inline bool bar_lb_finite(const BarrierLp *lp, int j) {
  return !(lp->flags & BAR_FLAG_LOWER) || lp->lb[j] > -BAR_INF;
}
// The upper bound of column j is finite (never without the upper-bound flag).
inline bool bar_ub_finite(const BarrierLp *lp, int j) { return (lp->flags & BAR_FLAG_UPPER) && lp->ub[j] < BAR_INF; }
inline bool bar_has_upper(const BarrierLp *lp) { return (lp->flags & BAR_FLAG_UPPER) != 0; }
inline bool bar_explicit_lower(const BarrierLp *lp) { return (lp->flags & BAR_FLAG_LOWER) != 0; }
// Row i has no slack pair: 'E' (ranged rows read 'E' during a run).
inline bool bar_row_eq(const BarrierLp *lp, int i) {
  char c = lp->row_sense[i];
  return c != 'L' && c != 'G';
}

// Threads of the factor's engine blocks (1 without an engine).
inline int bar_engine_threads(const BarrierWork *work) { return work ? prod_thread_count(work) : 1; }
// The environment a team section runs on: the given one, else the problem's.
inline Environment *bar_section_env(Environment *env, const BarrierWork *work) {
  if (env) return env;
  return (work && work->problem) ? work->problem->env : nullptr;
}
// Threads for vector work over `size` entries (some 4 units an entry): as
// many of `threads` as pay for starting and joining the section, 1 when none
// does (bar_section_threads).
inline int bar_parallel_threads(int threads, int64_t size) { return bar_section_threads(threads, 4 * uint64_t(size)); }

// Number of fixed blocks a reduction over `size` entries is cut into: one
// block per bar_parallel_sizes.reduce_block entries, at most 16. It does not
// depend on the thread count, so that a reduction adds the same partial
// results in the same order on any number of threads.
inline int bar_reduce_blocks(int64_t size) {
  const int64_t per = bar_parallel_sizes.reduce_block;
  const int64_t b = per > 0 ? size / per : 16;
  return int(b < 1 ? 1 : (b > 16 ? 16 : b));
}

// Block k of T over N entries (bar_thread_block) as int bounds.
inline void bar_thread_block_int(int64_t N, int T, int k, int *first, int *end) {
  int64_t b, e;
  bar_thread_block(N, T, k, &b, &e);
  *first = int(b);
  *end = int(e);
}

// Runs body(k, T) for k = 0..T-1 as one team section and returns 0 or the
// section's status. The body writes only its own block and its own result
// slot; the caller combines the slots in thread order afterwards, so the
// results do not depend on which worker ran which block. Outside a team the
// blocks run one after the other on the calling thread, with the same
// results.
template <class Body> int bar_section(Environment *env, int T, Body &&body) {
  if (T <= 1 || team_size(env) < 2) {
    for (int k = 0; k < std::max(T, 1); k++) body(k, std::max(T, 1));
    return 0;
  }
  struct Arg {
    Body *body;
    int k, T;
  };
  // Sections run several times per iteration: up to 64 threads the task
  // records live on the stack.
  constexpr int kStackTasks = 64;
  Arg stack_args[kStackTasks];
  WorkerTask stack_tasks[kStackTasks];
  const bool on_heap = T > kStackTasks;
  Arg *args = on_heap ? static_cast<Arg *>(mem_alloc(sizeof(Arg) * uint64_t(T))) : stack_args;
  WorkerTask *tasks = on_heap ? static_cast<WorkerTask *>(mem_alloc(sizeof(WorkerTask) * uint64_t(T))) : stack_tasks;
  auto release = [&] {
    if (!on_heap) return;
    mem_free(&args);
    mem_free(&tasks);
  };
  if (!args || !tasks) {
    release();
    return ZRVERR_NO_MEMORY;
  }
  for (int k = 0; k < T; k++) {
    args[k] = Arg{&body, k, T};
    tasks[k].fn = [](WorkerRecord *, void *p) {
      Arg *a = static_cast<Arg *>(p);
      (*a->body)(a->k, a->T);
    };
    tasks[k].arg = &args[k];
  }
  int st = team_run_tasks(env, T, tasks);
  release();
  return st;
}

// Scratch of T result slots of K doubles each for a section; freed on scope
// exit.
struct BarSlots {
  double *v = nullptr;
  int K = 0;
  int alloc(int T, int k) {
    K = k;
    v = static_cast<double *>(mem_calloc(uint64_t(T) * uint64_t(k), sizeof(double)));
    return v ? 0 : ZRVERR_NO_MEMORY;
  }
  double *at(int t) { return v + int64_t(t) * K; }
  ~BarSlots() { mem_free(&v); }
};

// One team section over the threads' column blocks and row blocks:
// body(c0, c1, r0, r1, k) for thread k.
template <class Body> int bar_block_section(Environment *env, int T, int64_t n, int64_t m, Body &&body) {
  return bar_section(env, T, [&](int k, int TT) {
    int c0, c1, r0, r1;
    bar_thread_block_int(n, TT, k, &c0, &c1);
    bar_thread_block_int(m, TT, k, &r0, &r1);
    body(c0, c1, r0, r1, k);
  });
}

// A reduction of K values over all columns and rows. The columns and rows
// are cut into the fixed blocks of bar_reduce_blocks(n + m); body(c0, c1,
// r0, r1, slot) runs on every block with a slot that starts as a copy of
// out, and the slots are folded into out in block order by combine(out,
// slot). The blocks run on the calling thread (par false) or are shared out
// among up to T threads; either way the result is the same. 0 or the status
// of the section (out then untouched).
template <class Body, class Combine>
int bar_block_reduce(Environment *env, int T, bool par, int64_t n, int64_t m, int K, double *out, Body &&body,
                     Combine &&combine) {
  const int B = bar_reduce_blocks(n + m);
  double one[16];
  BarSlots slots;
  double *base = one;
  if (B * K > 16) {
    if (int s = slots.alloc(B, K)) return s;
    base = slots.v;
  }
  for (int b = 0; b < B; b++) std::copy(out, out + K, base + int64_t(b) * K);
  const int TT = par ? std::min(T, B) : 1;
  int st = bar_section(env, TT, [&](int k, int threads) {
    for (int b = k; b < B; b += threads) {
      int c0, c1, r0, r1;
      bar_thread_block_int(n, B, b, &c0, &c1);
      bar_thread_block_int(m, B, b, &r0, &r1);
      body(c0, c1, r0, r1, base + int64_t(b) * K);
    }
  });
  if (st) return st;
  for (int b = 0; b < B; b++) combine(out, base + int64_t(b) * K);
  return 0;
}

// Folding of slots that hold sums.
inline auto bar_sum_slots(int K) {
  return [K](double *out, const double *slot) {
    for (int q = 0; q < K; q++) out[q] += slot[q];
  };
}
