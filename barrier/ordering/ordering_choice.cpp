// Which ordering runs, as one or several tries, and which permutation is
// kept. A chosen method runs once. The automatic choice runs minimum degree
// first and, when the factor it predicts is expensive, nested-dissection tries
// with different seeds (several at once on clone environments when the team
// has members for them, all reading the one graph built for the call), keeping the permutation with the smallest predicted
// operation count; ties go to the smaller try number, and the stopping rule
// reads the best-so-far batch by batch in try order, so the result depends
// neither on timing nor on how many tries ran at once.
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

namespace {

// One try on the graph: orders it (consuming its lists when `consume`, else
// only reading it) and keeps the permutation in perm_out when its operation
// count beats *best_ops (ties: the smaller try number).
int order_try(Environment *env, OrderGraph *g, bool consume, int method, int dense_flag, uint32_t try_number,
              Stopwatch *sw, int32_t *perm_out, int64_t *best_ops, int32_t *best_try) {
  const int32_t n = g->n;
  auto *stages = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n) + 1, sizeof(int32_t)));
  auto *perm = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(n) + 1) * sizeof(int32_t)));
  int status = (stages && perm) ? 0 : ZRVERR_NO_MEMORY;
  int64_t ops = 0;
  if (!status)
    status = consume ? chol_order(env, n, g->degrees, g->lists, method, stages, try_number, perm, nullptr, &ops, sw,
                                  dense_flag)
                     : chol_order_shared(env, g, method, stages, try_number, perm, nullptr, &ops, sw, dense_flag);
  if (!status && (ops < *best_ops || (ops == *best_ops && static_cast<int64_t>(try_number) < *best_try))) {
    std::memcpy(perm_out, perm, static_cast<size_t>(n) * sizeof(int32_t));
    *best_ops = ops;
    *best_try = static_cast<int32_t>(try_number);
  }
  mem_free(&stages);
  mem_free(&perm);
  return status;
}


// Nested-dissection tries per batch when the hidden worker count is left
// automatic: the stopping rule looks at the best after every two tries.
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

// Most tries that run at once: each holds its own copy of the graph.
constexpr int32_t ORDER_MAX_WAVE = 8;
// Graph entries (lower triangle) that all tries of a wave may hold together.
constexpr int64_t ORDER_WAVE_GRAPH_ENTRIES = int64_t{32} << 20;
// Deterministic time of the first try below which the tries run one batch at
// a time. With the graph shared, a wave costs little more than its clones,
// but its extra tries take cores from the rest of the machine: at load 15 on
// 8 cores, pilot (first try 4.7 ticks) ordered in 0.10-0.16 s one batch at a
// time against 0.23-0.37 s in whole waves, air04 (3.0 ticks) 0.04-0.10 s
// against 0.08-0.20 s, while dano3mip (11.2 ticks) took 0.63-0.80 s in
// waves against 1.21-1.38 s batch by batch. 8 lies between the two groups.
constexpr double ORDER_WAVE_MIN_FIRST_TICKS = 8.0;

// One try of a wave, run by one team member on its own clone environment
// into its own slot.
struct OrderWaveSlot {
  Environment *clone;
  TickCounter *own;
  OrderGraph *graph;  // shared by every try of the wave, only read
  int32_t dense_flag;
  Stopwatch *sw;
  int32_t *perm;
  uint32_t try_number;
  int status;
  int64_t ops;
  int32_t try_kept;
  uint64_t ticks;
};

void order_wave_worker(WorkerRecord *, void *arg) {
  auto *r = static_cast<OrderWaveSlot *>(arg);
  TickCounter *previous = r->clone->ticks ? r->clone->ticks->current : nullptr;
  if (r->clone->ticks) r->clone->ticks->current = r->own;
  const uint64_t start = r->own->count;
  r->ops = INT64_MAX;
  r->try_kept = ORDER_NO_TRY;
  r->status = order_try(r->clone, r->graph, false, ORDER_NESTED_DISSECTION, r->dense_flag, r->try_number, r->sw,
                        r->perm, &r->ops, &r->try_kept);
  r->ticks = r->own->count - start;
  if (r->clone->ticks) r->clone->ticks->current = previous;
}

// The nested-dissection tries on the team, in waves of `workers` tries (a
// whole number of batches) run at once. After each wave the batches are
// replayed in order with the stopping rule of the sequential loop, so the
// permutation kept is the one that loop keeps whatever the wave size; tries
// of a wave past the batch that stops are discarded (they ran on threads that
// would otherwise wait). Each counted try charges its ticks divided by the
// batch size.
int parallel_tries(Environment *env, OrderGraph *graph, int dense_flag, int32_t batch, int32_t workers,
                   int32_t *perm, BestSoFar *best, Stopwatch *sw, bool *print_method) {
  const int32_t n = graph->n;
  uint64_t bytes = 0;
  const uint64_t w = static_cast<uint64_t>(workers);
  if (n <= 0 || !mem_sizeof_arrays(&bytes, 3, sizeof(OrderWaveSlot), w, sizeof(WorkerTask), w, sizeof(int32_t),
                                   w * (static_cast<uint64_t>(n) + 1)))
    return ZRVERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(mem_calloc(1, bytes));
  if (!block) return ZRVERR_NO_MEMORY;
  auto round16 = [](uint64_t b) { return (b + 15u) / 16u * 16u; };
  auto *slots = reinterpret_cast<OrderWaveSlot *>(block);
  auto *tasks = reinterpret_cast<WorkerTask *>(block + round16(sizeof(OrderWaveSlot) * w));
  auto *perms = reinterpret_cast<int32_t *>(block + round16(sizeof(OrderWaveSlot) * w) +
                                            round16(sizeof(WorkerTask) * w));
  TickCounter *parent_counter = env_counter(env);
  int status = 0;
  for (int32_t i = 0; i < workers; ++i) {
    slots[i].graph = graph;
    slots[i].dense_flag = dense_flag;
    slots[i].sw = i == 0 ? sw : nullptr;
    slots[i].perm = perms + static_cast<int64_t>(i) * (n + 1);
    tasks[i] = WorkerTask{order_wave_worker, &slots[i]};
  }
  // Clones 1.. with callbacks cleared, then clone 0 with callbacks kept.
  for (int32_t k = 1; k <= workers && !status; ++k) {
    const int32_t i = k % workers;
    slots[i].clone = env_clone_with_params(env, i == 0 ? 1 : 0, &status);
    if (!slots[i].clone) {
      if (!status) status = ZRVERR_NO_MEMORY;
      break;
    }
    slots[i].own = tick_counter_new(parent_counter);
    if (!slots[i].own) status = ZRVERR_NO_MEMORY;
  }
  const int64_t N = std::max<int64_t>(best->graph_nnz, 1);
  int32_t misses = 0;
  uint32_t b = 0;
  for (bool stop = false; !status && !stop;) {
    for (int32_t i = 0; i < workers; ++i) {
      slots[i].try_number = b * static_cast<uint32_t>(batch) + static_cast<uint32_t>(i) + 1u;
      slots[i].own->count = parent_counter->count;
    }
    status = team_run_tasks(env, workers, tasks);
    for (int32_t first = 0; !status && !stop && first < workers; first += batch, ++b) {
      const int64_t before = best->ops;
      int s = 0;
      for (int32_t i = first; i < first + batch && !s; ++i) {
        const OrderWaveSlot &r = slots[i];
        tick_add(parent_counter, r.ticks / static_cast<uint64_t>(batch) + 1u);
        s = r.status;
        if (!s && r.ops < best->ops) {
          std::memcpy(perm, r.perm, static_cast<size_t>(n) * sizeof(int32_t));
          best->ops = r.ops;
          best->try_number = static_cast<int32_t>(r.try_number);
        }
      }
      if (s) {
        stop = true;  // the best permutation so far stands
        break;
      }
      if (static_cast<double>(best->ops) > 0.9 * static_cast<double>(before)) ++misses;
      const int32_t limit = allowed_misses(before, N);
      if (misses >= (batch + limit - 1) / batch || (b == 0 && misses == 1)) stop = true;
    }
  }
  if (!status) *print_method = true;
  for (int32_t i = 0; i < workers; ++i) {
    tick_counter_free(&slots[i].own);
    if (slots[i].clone) env_free_child(env, &slots[i].clone);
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
  const uint64_t first_start = env_counter(env)->count;
  // The graph is built once. A chosen method consumes it; the automatic
  // choice keeps it for the nested-dissection tries, which only read it.
  OrderGraph g{};
  int status = order_graph_build(env, kind, source, &g);
  if (!status) {
    best.graph_nnz = static_cast<int64_t>(std::trunc(0.5 * g.sum + g.n));
    if (kParamBardisplay.get(env) > 0) {
      msg_printf(env->chan_results, "Number of nonzeros in lower triangle of %s = %.0f\n",
                 kind == ORDER_KIND_BARRIER ? "A*A'" : "Q", 0.5 * g.sum);
      msg_flush_channel(env->chan_results);
    }
  }
  const int dense_flag =
      kind == ORDER_KIND_BARRIER && n != static_cast<const BarrierPatternSource *>(source)->lp->rows;
  if (!status)
    status = order_try(env, &g, method != ORDER_AUTOMATIC, method == ORDER_AUTOMATIC ? ORDER_MIN_DEGREE : method,
                       dense_flag, 0, &sw, perm, &best.ops, &best.try_number);
  const double first_ticks = tick_to_dettime(env_counter(env)->count - first_start);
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
      const int32_t team = env->team ? team_barrier_threads(env) : 1;
      const bool on_team = batch > 1 && team >= batch;
      if (!on_team) {
        int32_t misses = 0;
        for (uint32_t b = 0;; ++b) {
          const int64_t before = best.ops;
          int s = 0;
          for (int32_t i = 0; i < batch && !s; ++i)
            s = order_try(env, &g, false, ORDER_NESTED_DISSECTION, dense_flag, b * uint32_t(batch) + uint32_t(i) + 1,
                          &sw, perm, &best.ops, &best.try_number);
          if (s) break;  // the best permutation so far stands
          if (static_cast<double>(best.ops) > 0.9 * static_cast<double>(before)) ++misses;
          const int32_t limit = allowed_misses(before, N);
          if (misses >= (batch + limit - 1) / batch || (b == 0 && misses == 1)) break;
        }
        print_method = true;
      } else {
        // As many whole batches at once as the team has members for (a
        // hidden worker count or a cheap first try: one batch at a time),
        // fewer on a graph whose copies would take too much memory.
        const bool wide = hidden <= 0 && first_ticks >= ORDER_WAVE_MIN_FIRST_TICKS;
        int32_t workers = wide ? std::min(team, ORDER_MAX_WAVE) / batch * batch : batch;
        while (workers > batch && best.graph_nnz * workers > ORDER_WAVE_GRAPH_ENTRIES) workers -= batch;
        status = parallel_tries(env, &g, dense_flag, batch, workers, perm, &best, &sw, &print_method);
      }
    }
    if (print_method && kParamBardisplay.get(env) > 0)
      msg_printf(env->chan_results, best.ops == best.first_ops ? "Using Approximate Minimum Degree ordering\n"
                                                               : "Using Nested Dissection ordering\n");
  }
  order_graph_free(&g);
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
