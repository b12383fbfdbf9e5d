// Which ordering runs, as one or several tries, and which permutation is
// kept. A chosen method runs once. The automatic choice runs minimum degree
// first and, when the factor it predicts is expensive, nested-dissection tries
// with different seeds (in parallel batches on clone environments when two or
// more workers are allowed), keeping the permutation with the smallest
// predicted operation count; ties go to the smaller try number, and every
// decision reads the best-so-far only after a whole batch finished, so the
// result never depends on timing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "barrier/interior/barrier_records.h"
#include "barrier/cones/cone_hooks.h"
#include "barrier/ordering/ordering.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

int order_try(Environment *env, Environment *parent, const void *source, int method, int kind, int print,
              uint32_t try_number, Stopwatch *sw, int32_t *perm_out, int64_t *graph_nnz_out, int64_t *best_ops,
              int32_t *best_try, pthread_mutex_t *mutex) {
  OrderGraph g{};
  int status = order_graph_build(env, kind, source, &g);
  if (status) return status;
  const int32_t n = g.n;
  if (graph_nnz_out) *graph_nnz_out = static_cast<int64_t>(std::trunc(0.5 * g.sum + n));
  if (print && parent && kParamBardisplay.get(parent) > 0) {
    msg_printf(parent->chan_results, "Number of nonzeros in lower triangle of %s = %.0f\n",
               kind == ORDER_KIND_BARRIER ? "A*A'" : "Q", 0.5 * g.sum);
    msg_flush_channel(parent->chan_results);
  }
  auto *stages = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n) + 1, sizeof(int32_t)));
  auto *perm = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(n) + 1) * sizeof(int32_t)));
  if (!stages || !perm) status = ZRVERR_NO_MEMORY;
  int64_t ops = 0;
  if (!status) {
    const int dense_flag =
        kind == ORDER_KIND_BARRIER && n != static_cast<const BarrierPatternSource *>(source)->lp->rows;
    status = chol_order(env, n, g.degrees, g.lists, method, stages, try_number, perm, nullptr, &ops, sw, dense_flag);
  }
  // The best-so-far is read once without the lock (other tries of the batch
  // may be storing under it, hence the atomic accesses) and again under it.
  auto better = [&] {
    const int64_t ops_best = __atomic_load_n(best_ops, __ATOMIC_RELAXED);
    const int32_t try_best = __atomic_load_n(best_try, __ATOMIC_RELAXED);
    return ops < ops_best || (ops == ops_best && static_cast<int64_t>(try_number) < try_best);
  };
  if (!status && better()) {
    if (mutex) pthread_mutex_lock(mutex);
    if (better()) {
      std::memcpy(perm_out, perm, static_cast<size_t>(n) * sizeof(int32_t));
      __atomic_store_n(best_ops, ops, __ATOMIC_RELAXED);
      __atomic_store_n(best_try, static_cast<int32_t>(try_number), __ATOMIC_RELAXED);
    }
    if (mutex) pthread_mutex_unlock(mutex);
  }
  order_graph_free(&g);
  mem_free(&stages);
  mem_free(&perm);
  return status;
}

namespace {

// Nested-dissection tries per batch when the hidden worker count is left
// automatic: two tries of different seeds run at once on a team of two or more.
constexpr int32_t ORDER_TRY_BATCH = 2;

const char *method_word(int method) {
  switch (method) {
    case ORDER_AUTOMATIC: return "automatic";
    case ORDER_MIN_DEGREE: return "approximate-min-degree";
    case ORDER_MIN_FILL: return "approximate-min-fill";
    default: return "nested dissection";
  }
}

// The shared state of one ordering call.
struct BestSoFar {
  int64_t ops = INT64_MAX;
  int32_t try_number = ORDER_NO_TRY;
  int64_t graph_nnz = 0;
  int64_t first_ops = 0;
};

// The stopping rule of the nested-dissection tries: at most min(t, 5) tries
// without a gain of more than 10 %, t = P / N / 1000 from the best before.
int32_t allowed_misses(int64_t best_before, int64_t graph_nnz) {
  const double t = std::trunc(std::trunc(static_cast<double>(best_before) / static_cast<double>(graph_nnz)) / 1000.0);
  return static_cast<int32_t>(std::min(t, 5.0));
}

struct OrderWorkerRecord {
  Environment *clone;
  Environment *parent;
  TickCounter *own;
  TickCounter *parent_counter;
  const void *source;
  int32_t count;
  int32_t kind;
  Stopwatch *sw;
  int32_t *perm_out;
  int64_t graph_nnz;
  int64_t first_ops;
  int32_t *batch_counter;
  int32_t *stop;
  int64_t *best_ops;
  int32_t *best_try;
  int32_t index;
  ThreadMonitor *monitor;
};

// Waits, under the monitor, until the batch counter reaches target; the last
// one to arrive wakes the others.
void batch_barrier(OrderWorkerRecord *r, int32_t target) {
  ++*r->batch_counter;
  if (*r->batch_counter >= target) pthread_cond_broadcast(&r->monitor->cond);
  else
    while (*r->batch_counter < target) pthread_cond_wait(&r->monitor->cond, &r->monitor->mutex);
}

void fold_ticks(OrderWorkerRecord *r, uint64_t *last) {
  const uint64_t now = r->own->count;
  tick_add(r->parent_counter, (now - *last) / static_cast<uint64_t>(r->count) + 1u);
  *last = now;
}

void order_try_worker(WorkerRecord *w, void *arg) {
  auto *r = static_cast<OrderWorkerRecord *>(arg);
  thr_before_block(w);
  TickCounter *previous = r->clone->ticks ? r->clone->ticks->current : nullptr;
  if (r->clone->ticks) r->clone->ticks->current = r->own;
  uint64_t last = r->own->count;
  uint32_t try_number = static_cast<uint32_t>(r->index) + 1u;
  int32_t batch = 0, base = 0, misses = 0;
  int64_t best_before = r->first_ops;
  const int32_t count = r->count;
  while (!__atomic_load_n(r->stop, __ATOMIC_RELAXED)) {
    const int s = order_try(r->clone, r->parent, r->source, ORDER_NESTED_DISSECTION, r->kind, 0, try_number, r->sw,
                            r->perm_out, nullptr, r->best_ops, r->best_try, &r->monitor->mutex);
    pthread_mutex_lock(&r->monitor->mutex);
    fold_ticks(r, &last);
    batch_barrier(r, base + count);
    pthread_mutex_unlock(&r->monitor->mutex);
    // Every worker decides alike: all tries of the batch have finished.
    if (static_cast<double>(*r->best_ops) > 0.9 * static_cast<double>(best_before)) ++misses;
    const int32_t limit = allowed_misses(best_before, r->graph_nnz);
    if (s || misses >= (count + limit - 1) / count || (batch == 0 && misses == 1))
      __atomic_store_n(r->stop, 1, __ATOMIC_RELAXED);
    pthread_mutex_lock(&r->monitor->mutex);
    best_before = *r->best_ops;
    batch_barrier(r, base + 2 * count);
    pthread_mutex_unlock(&r->monitor->mutex);
    try_number += static_cast<uint32_t>(count);
    ++batch;
    base += 2 * count;
  }
  if (r->own->count != last) {
    pthread_mutex_lock(&r->monitor->mutex);
    fold_ticks(r, &last);
    pthread_mutex_unlock(&r->monitor->mutex);
  }
  if (r->clone->ticks) r->clone->ticks->current = previous;
}

// Batches of nested-dissection tries on count workers.
int parallel_tries(Environment *env, int kind, const void *source, int32_t count, int32_t *perm, BestSoFar *best,
                   Stopwatch *sw, bool *print_method) {
  uint64_t bytes = 0;
  if (!mem_sizeof_arrays(&bytes, 2, sizeof(OrderWorkerRecord), static_cast<uint64_t>(count), sizeof(WorkerTask),
                         static_cast<uint64_t>(count)))
    return ZRVERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(mem_calloc(1, bytes));
  if (!block) return ZRVERR_NO_MEMORY;
  auto *recs = reinterpret_cast<OrderWorkerRecord *>(block);
  const uint64_t rec_bytes = (sizeof(OrderWorkerRecord) * static_cast<uint64_t>(count) + 15u) / 16u * 16u;
  auto *tasks = reinterpret_cast<WorkerTask *>(block + rec_bytes);
  ThreadMonitor monitor;
  int status = thr_monitor_init(&monitor);
  const bool monitor_made = status == 0;
  int32_t batch_counter = 0, stop = 0;
  if (!status) {
    OrderWorkerRecord &r0 = recs[0];
    r0.parent = env;
    r0.parent_counter = env_counter(env);
    r0.source = source;
    r0.count = count;
    r0.kind = kind;
    r0.sw = sw;
    r0.perm_out = perm;
    r0.graph_nnz = best->graph_nnz;
    r0.first_ops = best->first_ops;
    r0.batch_counter = &batch_counter;
    r0.stop = &stop;
    r0.best_ops = &best->ops;
    r0.best_try = &best->try_number;
    r0.monitor = &monitor;
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) {
        recs[i] = r0;
        recs[i].clone = nullptr;
        recs[i].own = nullptr;
        recs[i].sw = nullptr;
      }
      recs[i].index = i;
      tasks[i] = WorkerTask{order_try_worker, &recs[i]};
    }
    // Clones 1.. with callbacks cleared, then clone 0 with callbacks kept.
    for (int32_t k = 1; k <= count && !status; ++k) {
      const int32_t i = k % count;
      recs[i].clone = env_clone_with_params(env, i == 0 ? 1 : 0, &status);
      if (!recs[i].clone) {
        if (!status) status = ZRVERR_NO_MEMORY;
        break;
      }
      recs[i].own = tick_counter_new(r0.parent_counter);
      if (!recs[i].own) status = ZRVERR_NO_MEMORY;
    }
  }
  if (!status) {
    for (int32_t i = 0; i < count; ++i) recs[i].own->count = recs[i].parent_counter->count;
    status = team_run_tasks(env, count, tasks);
    thr_monitor_destroy(&monitor);
    if (!status) *print_method = true;
  } else if (monitor_made) {
    thr_monitor_destroy(&monitor);
  }
  for (int32_t i = 0; i < count; ++i) {
    tick_counter_free(&recs[i].own);
    if (recs[i].clone) env_free_child(env, &recs[i].clone);
  }
  mem_free(&block);
  return status;
}

// The body shared by the three entry points.
int order_entry(Environment *env, int kind, const void *source, int32_t n, int32_t *perm) {
  if (n <= 0) return 0;
  const int method = kParamBarorder.get(env);
  BestSoFar best;
  Stopwatch sw;
  timer_init(&sw);
  timer_start(env, &sw);
  bool print_method = false;
  int status = order_try(env, env, source, method == ORDER_AUTOMATIC ? ORDER_MIN_DEGREE : method, kind, 1, 0, &sw,
                         perm, &best.graph_nnz, &best.ops, &best.try_number, nullptr);
  if (!status && method == ORDER_AUTOMATIC) {
    best.first_ops = best.ops;
    const int64_t N = std::max<int64_t>(best.graph_nnz, 1);
    if (best.first_ops / N <= 500) {
      print_method = true;
    } else {
      // The tries go in batches of a fixed size whatever the thread count,
      // so that the permutation, and with it the whole barrier path, is the
      // same on one thread and on many. A batch runs on the team when it has
      // a member for every try, else one try after the other with the same
      // stopping rule (outside a team there is nobody to run them at once).
      const int32_t hidden = kParamOrderWorkers.get(env);
      const int32_t batch = hidden > 0 ? std::min(hidden, team_thread_limit(env)) : ORDER_TRY_BATCH;
      const bool on_team = env->team && batch > 1 && team_barrier_threads(env) >= batch;
      if (!on_team) {
        int32_t misses = 0;
        for (uint32_t b = 0;; ++b) {
          const int64_t before = best.ops;
          int s = 0;
          for (int32_t i = 0; i < batch && !s; ++i)
            s = order_try(env, env, source, ORDER_NESTED_DISSECTION, kind, 0, b * uint32_t(batch) + uint32_t(i) + 1,
                          &sw, perm, nullptr, &best.ops, &best.try_number, nullptr);
          if (s) break;  // the best permutation so far stands
          if (static_cast<double>(best.ops) > 0.9 * static_cast<double>(before)) ++misses;
          const int32_t limit = allowed_misses(before, N);
          if (misses >= (batch + limit - 1) / batch || (b == 0 && misses == 1)) break;
        }
        print_method = true;
      } else {
        status = parallel_tries(env, kind, source, batch, perm, &best, &sw, &print_method);
      }
    }
    if (print_method && kParamBardisplay.get(env) > 0)
      msg_printf(env->chan_results, best.ops == best.first_ops ? "Using Approximate Minimum Degree ordering\n"
                                                               : "Using Nested Dissection ordering\n");
  }
  timer_stop(env, &sw);
  if (kParamBardisplay.get(env) > 0) {
    msg_printf(env->chan_results, "Total time for %s", method_word(method));
    timer_log_elapsed(env, env->chan_results, " ordering = ", &sw, -1, nullptr);
  }
  return status;
}

}  // namespace

int barrier_order(Environment *env, BarrierLp *lp, CholeskyFactor *factor, DenseColumnSet *dense) {
  if (!lp || lp->rows <= 0) return 0;
  const BarrierPatternSource src{lp, factor, dense};
  return order_entry(env, ORDER_KIND_BARRIER, &src, order_graph_nodes(ORDER_KIND_BARRIER, &src), factor->perm);
}

int qp_order(Environment *env, int32_t n, const int32_t *col_map, const int64_t *col_beg, const int32_t *col_cnt,
             const int32_t *row_ind, const int32_t *row_map, int32_t *perm) {
  const QPatternSource src{n, col_map, col_beg, col_cnt, row_ind, row_map};
  return order_entry(env, ORDER_KIND_Q, &src, n, perm);
}

int socp_order(Environment *env, SocpExplicitMatrix *matrix, const int32_t *row_map) {
  const ExplicitPatternSource src{cone_explicit_order(matrix), matrix, row_map};
  CholeskyFactor *factor = cone_explicit_factor(matrix);
  if (src.order <= 0 || !factor) return 0;
  return order_entry(env, ORDER_KIND_CONE, &src, src.order, factor->perm);
}
