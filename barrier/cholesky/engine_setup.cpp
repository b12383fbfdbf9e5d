// Set-up of the numeric Cholesky engine over a symbolic factor: the engine
// records (one per thread), the split of wide supernodes into panels, the
// pull lists, the work estimate and the task list, the per-thread scratch and
// counters, the threads' shares of A; and the binding of a factorization's
// context. Set-up does every allocation of the numeric phase.
#include <climits>
#include <cstring>
#include <new>

#include "barrier/cholesky/cholesky_internal.h"
#include "barrier/cholesky/normal_equations.h"
#include "runtime/mt/team.h"

namespace {

// Releases what set-up built: the out-of-core files, kernel scratch, task
// array, the solves' task list, mutex, the records' counters and the record array.
void engine_release(CholEngine **pe, int32_t count, TickCounter *ticks) {
  CholEngine *e = *pe;
  if (!e) return;
  if (e->ooc) barrier_ooc_remove(e->ooc, ticks);
  mem_free(&e->kscratch);
  mem_free(&e->tasks);
  mem_free(&e->solve_tasks);
  if (e->mutex) {
    pthread_mutex_destroy(e->mutex);
    mem_free(&e->mutex);
  }
  for (int32_t t = 0; t < count; t++) tick_counter_free(&e[t].own_ticks);
  mem_free(pe);
}

// Kernel flags from the hidden parameter: -1 none; 0 automatic (the aligned
// kernel when available, and BLAS); 1..3 the bits themselves.
int kernel_flags(Environment *env) {
  const int32_t v = kParamCholKernelFlags.get(env);
  if (v < 0) return 0;
  if (v == 0) return (blk28_available() ? CHOL_KERNEL_ALIGNED : 0) | CHOL_KERNEL_BLAS;
  return v & 3;
}

// Panel-width limit from the weighted critical path of the elimination tree,
// at least `min_width` columns where the path allows fewer.
int32_t panel_limit(const CholeskyFactor *f, double form_flops, int threads, int32_t min_width, double *P) {
  const int32_t n = f->dim;
  std::memset(P, 0, sizeof(double) * (n + 1));
  for (int32_t j = 0; j < n; j++) {
    int32_t parent = f->col_count[j] > 1 ? f->col_rows[j][1] : n;
    double v = P[j] + 3.0 * f->col_count[j];
    if (v > P[parent]) P[parent] = v;
  }
  const double H = P[n];
  if (H <= 0) return CHOL_MAX_PANEL;
  const double q = f->flops / H / threads;
  if (!(q < static_cast<double>(INT_MAX) + 1.0)) return CHOL_MAX_PANEL;
  int32_t cand = (static_cast<int32_t>(q) / 2) & ~1;
  int32_t lower = f->flops < form_flops ? 2 : 24;
  if (lower < min_width) lower = min_width;
  if (cand < lower) cand = lower;
  if (cand > CHOL_MAX_PANEL) cand = CHOL_MAX_PANEL;
  return cand;
}

// Panel map: every supernode wider than the limit cut into panels of exactly
// `limit` columns from its first column, the last taking the rest.
void split_panels(const CholeskyFactor *f, int32_t limit, int32_t *map) {
  const int32_t n = f->dim;
  for (int32_t s = 0; s < n; s = f->snode[s] + 1) {
    const int32_t last = f->snode[s];
    for (int32_t c0 = s; c0 <= last; c0 += limit) {
      int32_t c1 = c0 + limit - 1 < last ? c0 + limit - 1 : last;
      map[c0] = c1;
      for (int32_t c = c0 + 1; c <= c1; c++) map[c] = c0;
    }
  }
}

// Largest panel storage; 1810 when w·r overflows.
int max_panel_storage(const CholeskyFactor *f, const int32_t *map, int64_t *out) {
  int64_t best = 0;
  for (int32_t j = 0; j < f->dim; j = map[j] + 1) {
    int64_t w = chol_panel_width(map, j), r = f->col_count[j];
    if (r > 0 && w > INT64_MAX / r) return ZRVERR_INT_OVERFLOW;
    int64_t s = chol_panel_size(w, r);
    if (s > best) best = s;
  }
  *out = best;
  return 0;
}

// Target panel of row `row`.
inline int32_t target_of(const int32_t *map, int32_t row) { return map[row] < row ? map[row] : row; }

// Pull lists: per target panel, one (source, position) entry for each earlier
// panel whose rows reach into it, in increasing order of source.
int build_pull_lists(CholeskyFactor *f, const int32_t *map) {
  const int32_t n = f->dim;
  int64_t *start = f->col_beg2;
  std::memset(start, 0, sizeof(int64_t) * (n + 1));
  auto walk = [&](auto &&visit) {
    for (int32_t s = 0; s < n; s = map[s] + 1) {
      const int32_t w = chol_panel_width(map, s), r = f->col_count[s];
      const int32_t *R = f->col_rows[s];
      for (int32_t k = w; k < r;) {
        int32_t t = target_of(map, R[k]);
        visit(t, s, k);
        while (k < r && target_of(map, R[k]) == t) k++;
      }
    }
  };
  walk([&](int32_t t, int32_t, int32_t) { start[t + 1]++; });
  for (int32_t j = 0; j < n; j++) start[j + 1] += start[j];
  mem_free(&f->pull_src);
  mem_free(&f->pull_pos);
  const uint64_t total = static_cast<uint64_t>(start[n]);
  f->pull_src = static_cast<int32_t *>(mem_alloc(total ? total * sizeof(int32_t) : 1));
  f->pull_pos = static_cast<int32_t *>(mem_alloc(total ? total * sizeof(int32_t) : 1));
  if (!f->pull_src || !f->pull_pos) {
    mem_free(&f->pull_src);
    mem_free(&f->pull_pos);
    return ZRVERR_NO_MEMORY;
  }
  walk([&](int32_t t, int32_t s, int32_t k) {
    int64_t at = start[t]++;
    f->pull_src[at] = s;
    f->pull_pos[at] = k;
  });
  for (int32_t j = n; j > 0; j--) start[j] = start[j - 1];
  start[0] = 0;
  return 0;
}

// Supernode (first column) holding column c in the symbolic factor.
inline int32_t snode_of(const int32_t *snode, int32_t c) { return snode[c] < c ? snode[c] : c; }

// Work estimate of every subtree of the supernodal elimination tree in V
// (n + 1 entries; V[n] the total).
void work_estimate(const CholeskyFactor *f, BarrierLp *lp, const DenseColumnSet *dense, double *V,
                   TickCounter *ticks) {
  const int32_t n = f->dim;
  std::memset(V, 0, sizeof(double) * (n + 1));
  if (lp) adat_form_cost(lp, V, dense ? dense->col_mark : nullptr, ticks);
  for (int32_t s = 0; s < n; s = f->snode[s] + 1) {
    const double w = f->snode[s] - s + 1, r = f->col_count[s];
    const int32_t *R = f->col_rows[s];
    V[s] += (r - w) * w * w + (w + 1) * w * (2 * w + 1) / 6;
    for (int32_t k = static_cast<int32_t>(w); k < f->col_count[s]; k++) V[R[k]] += 2 * w * (r - k);
  }
  for (int32_t s = 0; s < n; s = f->snode[s] + 1) {
    const int32_t last = f->snode[s];
    double sum = 0;
    for (int32_t c = s; c <= last; c++) sum += V[c];
    V[s] = sum;
    const int32_t w = last - s + 1;
    const int32_t parent = f->col_count[s] > w ? snode_of(f->snode, f->col_rows[s][w]) : n;
    V[parent] += sum;
  }
  tick_add(ticks, 4 * static_cast<uint64_t>(n) + 2);
}

// Task list: boundaries after every panel of a supernode at or above the
// grain, and after every subtree below it whose parent reaches it.
int32_t build_tasks(CholeskyFactor *f, const int32_t *map, const double *V, int threads, int32_t *bounds) {
  const int32_t n = f->dim;
  int32_t nb = 0;
  if (V[n] < CHOL_TASK_GRAIN) {
    bounds[nb++] = n;
  } else {
    double g = V[n] / threads / 10;
    if (g < CHOL_TASK_GRAIN) g = CHOL_TASK_GRAIN;
    for (int32_t s = 0; s < n; s = f->snode[s] + 1) {
      const int32_t last = f->snode[s], w = last - s + 1;
      if (V[s] >= g) {
        for (int32_t j = s; j <= last; j = map[j] + 1) bounds[nb++] = map[j] + 1;
      } else {
        const int32_t parent = f->col_count[s] > w ? snode_of(f->snode, f->col_rows[s][w]) : n;
        if (V[parent] >= g) bounds[nb++] = last + 1;
      }
    }
  }
  if (f->task_first && f->task_end) {
    int32_t t = 0;
    for (int pass = 0; pass < 2; pass++) {
      int32_t prev = 0;
      for (int32_t b = 0; b < nb; b++) {
        int32_t first = prev, end = bounds[b];
        prev = end;
        bool single = end == map[first] + 1;
        if (single == (pass == 1)) {
          f->task_first[t] = first;
          f->task_end[t] = end;
          t++;
        }
      }
    }
  }
  return nb;
}

// First panel of the parent of panel j in the panel elimination tree, or n
// for a root.
inline int32_t panel_parent(const CholeskyFactor *f, const int32_t *map, int32_t j) {
  const int32_t w = chol_panel_width(map, j);
  return f->col_count[j] > w ? chol_panel_of(map, f->col_rows[j][w]) : f->dim;
}

// The solves' task list over the factorization's (T tasks, T >= 1): each
// multi-panel task stays a task of its own, and consecutive single-panel
// tasks are joined while each panel's parent is the next one. A solve does a
// few operations per value of a panel, so on a chain of small panels a
// thread handed each panel by itself waits on the one before for longer than
// it works, and the panels pass from thread to thread with the vector's
// entries; the chain runs on one thread at the same speed as the panels
// would, one after another, on several.
//
// Also the solves' parallelism: the panel work (values and row indices) of
// the whole factor over that of the heaviest chain of dependent tasks. A
// subtree task's work lies on one path, since one thread runs it; a
// single panel adds its work to the heaviest of its children. P: n + 1
// doubles of scratch.
void build_solve_tasks(CholeskyFactor *f, CholEngine *e, double *P, TickCounter *ticks) {
  const int32_t n = f->dim, T = e->task_count, *map = e->map;
  int32_t *S = e->solve_tasks;
  int32_t count = 0;
  S[count++] = 0;
  for (int32_t t = 1; t < T; t++) {
    const int32_t prev = f->task_first[t - 1], first = f->task_first[t];
    const bool chained = f->task_end[t - 1] == map[prev] + 1 && f->task_end[t] == map[first] + 1 &&
                         f->task_end[t - 1] == first && panel_parent(f, map, prev) == first;
    if (!chained) S[count++] = t;
  }
  S[count] = T;
  e->solve_task_count = count;

  std::memset(P, 0, sizeof(double) * (n + 1));
  double total = 0, heaviest = 0;
  auto work_of = [&](int32_t j) {
    const int32_t w = chol_panel_width(map, j), r = f->col_count[j];
    return static_cast<double>(chol_panel_size(w, r) + r);
  };
  // The multi-panel tasks come first and are leaves of the task tree; the
  // single panels follow in column order, children before parents.
  for (int32_t t = 0; t < T; t++) {
    const int32_t first = f->task_first[t], end = f->task_end[t];
    double path = 0;
    int32_t top = first;
    if (end == map[first] + 1) {
      path = P[first] + work_of(first);
      total += work_of(first);
    } else {
      for (int32_t j = first; j < end; j = map[j] + 1) {
        path += work_of(j);
        top = j;
      }
      total += path;
    }
    const int32_t parent = panel_parent(f, map, top);
    if (parent < n && P[parent] < path) P[parent] = path;
    if (path > heaviest) heaviest = path;
  }
  e->solve_parallelism = heaviest > 0 ? total / heaviest : 1.0;
  tick_add(ticks, 4 * static_cast<uint64_t>(T) + static_cast<uint64_t>(n) / 8 + 4);
}

// The threads' shares of the columns and rows of A.
void split_matrix(CholEngine *e, int threads, BarrierLp *lp) {
  int64_t total = 0;
  for (int32_t j = 0; j < lp->cols; j++) total += lp->colcnt[j];
  int64_t taken = 0;
  int32_t end = 0;
  for (int t = 0; t < threads; t++) {
    int64_t target = (total - taken) / (threads - t);
    int64_t mine = 0;
    e[t].col_first = end;
    while (end < lp->cols && mine < target + 1) mine += lp->colcnt[end++];
    taken += mine;
    e[t].col_end = end;
  }
  const int32_t m = lp->rows;
  RowCopy *rc = lp->rowcopy;
  if (rc && rc->rowbeg && rc->by_rows) {
    taken = 0;
    end = 0;
    for (int t = 0; t < threads; t++) {
      int64_t target = (total - taken) / (threads - t);
      int64_t mine = 0;
      e[t].row_first = end;
      while (end < m && mine < target + 1) {
        mine += rc->rowbeg[end + 1] - rc->rowbeg[end];
        end++;
      }
      taken += mine;
      e[t].row_end = end;
    }
  } else {
    const int32_t per = m / threads + 1;
    for (int t = 0; t < threads; t++) {
      int64_t a = static_cast<int64_t>(t) * per, b = static_cast<int64_t>(t + 1) * per;
      e[t].row_first = static_cast<int32_t>(a < m ? a : m);
      e[t].row_end = static_cast<int32_t>(b < m ? b : m);
    }
  }
}

// Steps shared by the first set-up and a resize: the per-thread records, the
// ranges of A, the zeroed tail of the dense scratch, the stopwatches.
int finish_records(Environment *env, CholeskyFactor *f, int threads) {
  CholEngine *e = f->engine;
  const int32_t n = f->dim;
  for (int t = 0; t < threads; t++) {
    CholEngine *r = &e[t];
    if (t > 0) {
      TickCounter *own = r->own_ticks;
      *r = e[0];
      r->own_ticks = own;
      r->index = t;
      r->abort_code = 0;
    }
    if (!r->own_ticks && !(r->own_ticks = tick_counter_new(env_counter(env)))) return ZRVERR_NO_MEMORY;
    r->iscratch = f->thr_i2 + static_cast<int64_t>(t) * (n + 1);
    r->posmap = f->thr_i + static_cast<int64_t>(t) * n;
    r->dscratch = f->thr_work + static_cast<int64_t>(t) * f->work_len;
    r->kscratch = e[0].kscratch + static_cast<int64_t>(t) * CHOL_KERNEL_SCRATCH;
  }
  if (e->lp) split_matrix(e, threads, e->lp);
  if (f->rows > n)
    for (int t = 0; t < threads; t++) std::memset(e[t].dscratch + n, 0, sizeof(double) * (f->rows - n));
  timer_start(env, &e->setup_watch);
  timer_start(env, &e->iter_watch);
  return 0;
}

// Task array and kernel scratch for the thread count.
int alloc_thread_arrays(CholEngine *e, int threads) {
  mem_free(&e->tasks);
  mem_free(&e->kscratch);
  e->tasks = static_cast<WorkerTask *>(mem_alloc(sizeof(WorkerTask) * threads));
  if (!e->tasks) return ZRVERR_NO_MEMORY;
  for (int t = 0; t < threads; t++) e->tasks[t] = WorkerTask{nullptr, &e[t]};
  if (INT_MAX / threads < CHOL_KERNEL_SCRATCH) return ZRVERR_INT_OVERFLOW;
  e->kscratch = static_cast<double *>(mem_alloc_aligned(32, sizeof(double) * CHOL_KERNEL_SCRATCH * threads));
  return e->kscratch ? 0 : ZRVERR_NO_MEMORY;
}

int resize_engine(Environment *env, CholeskyFactor *f, int threads) {
  CholEngine *e = f->engine;
  const int32_t old = e->threads;
  if (threads < old)
    for (int32_t t = threads; t < old; t++) tick_counter_free(&e[t].own_ticks);
  CholEngine *grown = static_cast<CholEngine *>(mem_realloc(e, sizeof(CholEngine) * threads));
  if (!grown) {
    // The old array stands; keep it consistent with its own count.
    e->threads = threads < old ? threads : old;
    return ZRVERR_NO_MEMORY;
  }
  e = f->engine = grown;
  for (int32_t t = old; t < threads; t++) {
    std::memset(static_cast<void *>(&e[t]), 0, sizeof(CholEngine));
    e[t].own_ticks = nullptr;
  }
  e->env = env;
  e->threads = threads;
  int st = alloc_thread_arrays(e, threads);
  if (st) return st;
  return finish_records(env, f, threads);
}

}  // namespace

// A factorization of 1e7 operations gains from threads, one for every 4e6: with
// the engine's sleeping waits and the row chunks of large panels, the barrier
// of seymour's relaxation (factor 1.7e7) took 0.075 s on 8 threads against
// 0.099 s with the factor on the calling thread, swath's (1.9e7) 0.045 s
// against 0.058 s, fast0507's (1.5e7) 0.35 s against 0.38 s, while pilot's and
// air04's (3.7e7, 8.5e7) took the same on 8 threads as on the 2 and 5 that the
// earlier sizes (3e7, 1.5e7) gave them (medians of 5, alternating, quiet
// machine). A vector loop pays for a thread only from 16 times the team's
// minimum work per thread (some 130,000 entries), a product from 4 times (some
// 65,000 non-zeros): with its products (129,000 non-zeros) on four threads
// fit2d's barrier took 0.30 s, with them on the calling thread 0.11 s (best of
// three, paired, on a machine loaded with some 25 runnable threads), and on a
// quiet machine 0.076 s on two threads against 0.067 s with the products kept
// on the calling thread, while nw04's products (636,000 non-zeros) still take
// all eight. The dense bound m^3 / 3 of a factor of m rows overstates a sparse
// one (d6cube: 415 rows, bound 2.4e7, factor 9.2e6), and a team started for a
// factorization that then stays on the calling thread only costs its start
// (d6cube's barrier 4 % slower on 8 threads than on 1), so the bound at which a
// barrier starts the team is a few times the serial size. A solve takes no
// more threads than its parallelism, rounded: the factor of chainsing-10000-2
// reduced through presolve's cones (885,000 values, two threads by its size)
// is a path of small panels with parallelism 1.15, and its conic barrier took
// 2.9 to 3.4 s with two-thread solves against 2.1 to 2.2 s with them on the
// calling thread, joining the path's panels into one task alone 2.9 to 3.2 s
// (15 cores at a load of 50); the trees of nql90 and qssp90 (parallelism 5.3,
// 2.7 million values) keep five threads of the six their size gives.
BarParallelSizes bar_parallel_sizes = {1.0e7, 4.0e6, 400000, 2048, 16, 3.0e7, 4, 1.0};

int blk28_available() { return 1; }

// Panels are cut as for one thread in deterministic mode: the widest panels
// the critical path allows. Cut for eight threads they cost one thread some
// 40 % on the largest factors (dano3mip's relaxation), and eight threads
// gained nothing from them on a busy machine.
constexpr int CHOL_PANEL_REFERENCE_THREADS = 1;
// A factor large enough to leave the calling thread (serial_flops) has its
// panels cut as for two threads, at least 40 columns wide, in deterministic
// mode on any thread count. The top of such a factor is a chain of panels
// of one wide supernode (air04's relaxation: 591 columns, 80 % of the
// operations), each waiting for the one before it; narrower panels let the
// threads work on several at once. Barrier without crossover, medians of 3,
// 1 / 8 threads, seconds of the factorizations: pilot 0.133 / 0.074 with
// panels of 88 columns, 0.135 / 0.059 with 44; air04 0.084 / 0.039 with 68,
// 0.078 / 0.031 with 40; dano3mip 0.89 / 0.248 with 112, 0.86 / 0.243 with
// 96; seymour, fast0507 and swath (44, 42 and 46 columns before) the same.
// Panels of 28 columns cost one thread 10 to 20 % on pilot, seymour and
// fast0507.
constexpr int CHOL_TEAM_PANEL_REFERENCE_THREADS = 2;
constexpr int32_t CHOL_TEAM_PANEL_FLOOR = 40;

int chol_path_threads(Environment *env, int threads, int reference) {
  return team_is_deterministic(env) ? reference : (threads < 1 ? 1 : threads);
}

int chol_may_use_blas(Environment *env, const CholeskyFactor *f) {
  if (!f || !f->snode || !f->col_count || !(kernel_flags(env) & CHOL_KERNEL_BLAS)) return 0;
  if (f->flops < CHOL_BLAS_MIN_FLOPS) return 0;
  for (int32_t j = 0; j < f->dim;) {
    const int32_t last = f->snode[j] > j ? f->snode[j] : j;
    const int64_t w = last - j + 1, below = f->col_count[j] - w;
    if (w >= 2 * CHOL_BLOCK || (w >= CHOL_BLOCK && below >= CHOL_BLOCK) || w * w * below >= CHOL_BLAS_TRSM_MIN_WORK)
      return 1;
    j = last + 1;
  }
  return 0;
}

int chol_init(Environment *env, BarrierLp *lp, CholeskyFactor *f, DenseColumnSet *dense, int threads) {
  if (!f) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(env);
  if (threads < 1) return ZRVERR_NO_MEMORY;
  // The per-thread areas, task arrays and done flags exist for the count the
  // record was laid out for: never run more threads than that.
  if (threads > f->threads) threads = f->threads > 0 ? f->threads : 1;
  if (f->engine) {
    int32_t count = f->engine->threads;
    int st = resize_engine(env, f, threads);
    if (st) engine_release(&f->engine, f->engine->threads > count ? f->engine->threads : count, ticks);
    return st;
  }

  const int32_t n = f->dim;
  if (static_cast<uint64_t>(threads) > UINT64_MAX / sizeof(CholEngine)) return ZRVERR_NO_MEMORY;
  CholEngine *e = static_cast<CholEngine *>(mem_calloc(threads, sizeof(CholEngine)));
  if (!e) return ZRVERR_NO_MEMORY;
  f->engine = e;
  int st = 0;

  e->env = env;
  e->lp = lp;
  e->snode = f->snode;
  e->count = f->col_count;
  e->beg = f->col_beg;
  e->rows = f->col_rows;
  e->pull_beg = f->col_beg2;
  e->threads = threads;
  e->index = 0;
  e->kernel_flags = kernel_flags(env);
  // Left automatic, the flags take the BLAS only where it pays for opening.
  if (kParamCholKernelFlags.get(env) == 0 && !chol_may_use_blas(env, f)) e->kernel_flags &= ~CHOL_KERNEL_BLAS;
  e->mutex = static_cast<pthread_mutex_t *>(mem_alloc(sizeof(pthread_mutex_t)));
  if (!e->mutex) {
    st = ZRVERR_NO_MEMORY;
  } else if (pthread_mutex_init(e->mutex, nullptr) != 0) {
    mem_free(&e->mutex);
    st = 1234;
  }
  if (!st) {
    e->n = n;
    e->abort_code = 0;
    e->factor_size = f->nnz;
    e->factor_flops = f->flops;
    e->form_flops = lp ? adat_form_flops(lp, dense ? dense->col_mark : nullptr, ticks) : 0.0;
    e->map = f->work_i;
    e->task_first = f->task_first;
    e->task_end = f->task_end;
    e->done = f->done;
    e->dscratch = f->thr_work;
    e->iscratch = f->thr_i2;
    e->posmap = f->thr_i;
    if (f->rows > n) std::memset(e->dscratch + n, 0, sizeof(double) * (f->rows - n));

    double *V = e->dscratch;  // n + 1 doubles (the work length is at least 2n)
    int reference = CHOL_PANEL_REFERENCE_THREADS;
    int32_t min_width = 0;
    if (f->flops >= bar_parallel_sizes.serial_flops) {
      reference = CHOL_TEAM_PANEL_REFERENCE_THREADS;
      if (team_is_deterministic(env)) min_width = CHOL_TEAM_PANEL_FLOOR;
    }
    e->panel_limit = panel_limit(f, e->form_flops, chol_path_threads(env, threads, reference), min_width, V);
    split_panels(f, e->panel_limit, e->map);
    st = max_panel_storage(f, e->map, &e->max_panel);
  }
  if (!st) st = build_pull_lists(f, e->map);
  if (!st) {
    e->pull_src = f->pull_src;
    e->pull_pos = f->pull_pos;
    double *V = e->dscratch;
    work_estimate(f, lp, dense, V, ticks);
    e->task_count = build_tasks(f, e->map, V, threads, e->iscratch);
    e->solve_task_count = 1;
    e->solve_parallelism = 1.0;
    if (f->task_first && f->task_end && n > 0) {
      e->solve_tasks = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(e->task_count) + 1)));
      if (!e->solve_tasks)
        st = ZRVERR_NO_MEMORY;
      else
        build_solve_tasks(f, e, V, ticks);
    }
    if (!st) st = alloc_thread_arrays(e, threads);
  }
  if (!st && f->memory_emphasis) {
    st = barrier_ooc_open(env, e, &f->ooc);
    if (!st && lp && lp->rowcopy) {
      lp->rowcopy->by_rows = 0;
      mem_free(&lp->rowcopy->row_unit);
    }
  }
  if (!st) st = finish_records(env, f, threads);
  tick_add(ticks, 20 * static_cast<uint64_t>(n) + 10 * static_cast<uint64_t>(threads) + 30);
  if (st) engine_release(&f->engine, threads, ticks);
  return st;
}

void chol_free(CholEngine **pe, TickCounter *ticks) {
  if (!pe || !*pe) return;
  engine_release(pe, (*pe)->threads, ticks ? ticks : tick_default_counter());
}

int chol_factorize(FactorContext *ctx, TickCounter *ticks) {
  if (!ctx || !ctx->factor || !ctx->factor->engine) return ZRVERR_NULL_POINTER;
  CholeskyFactor *f = ctx->factor;
  CholEngine *e = f->engine;
  if (!ticks) ticks = env_counter(e->env);
  if (f->dim <= 0) return 0;
  for (int32_t t = 0; t < e->threads; t++) {
    CholEngine *r = &e[t];
    r->ctx = ctx;
    r->values = f->aux;
    r->pivots = f->diag;
    r->formed = f->formed_diag;
    r->neg_pivots = &f->neg_pivots;
    r->tiny_pivots = &f->tiny_pivots;
    r->pivot_ratio = &f->pivot_ratio;
    r->min_pivot = &f->min_pivot;
    r->abort_code = 0;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(e->threads) + 2);
  return chol_factor(e, ticks);
}
