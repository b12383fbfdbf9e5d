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
#include "runtime/limits.h"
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

// Whether the factor minimum degree predicts is cheap enough to keep without
// nested-dissection tries: at most 500 operations per graph entry.
bool min_degree_suffices(int64_t ops, int64_t graph_nnz) {
  return ops / std::max<int64_t>(graph_nnz, 1) <= 500;
}

// The stopping rule of the nested-dissection tries: at most min(t, 5) tries
// without a gain of more than 10 %, t = P / N / 1000 from the best before.
int32_t allowed_misses(int64_t best_before, int64_t graph_nnz) {
  const double t = std::trunc(std::trunc(static_cast<double>(best_before) / static_cast<double>(graph_nnz)) / 1000.0);
  return static_cast<int32_t>(std::min(t, 5.0));
}

// The rule applied after batch b, whose tries took the best from `before` to
// `after`: true when the tries stop. `misses` counts the batches without a
// gain of more than 10 %.
bool tries_stop(int64_t before, int64_t after, int32_t batch, uint32_t b, int64_t graph_nnz, int32_t *misses) {
  if (static_cast<double>(after) > 0.9 * static_cast<double>(before)) ++*misses;
  const int32_t limit = allowed_misses(before, std::max<int64_t>(graph_nnz, 1));
  return *misses >= (batch + limit - 1) / batch || (b == 0 && *misses == 1);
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
// When minimum degree runs beside the first batch of nested-dissection tries
// rather than before it (the team having a member for each): on a graph of
// 20,000 to 100,000 entries with at least 20 per node. Minimum degree then
// costs no wall time where the tries follow (8 threads, medians of 7: the
// ordering of air04's relaxation 0.0156 s against 0.0197 s, seymour's 0.0143
// against 0.0188, pilot 0.0276 against 0.0376, fast0507 0.0120 against
// 0.0133), but beside the tries it runs some 30 % slower and the tries take
// up to 0.4 ms to stop when its factor is cheap (mitre's relaxation, 17
// entries per node: 0.0035 against 0.0028; greenbea, 22: 0.0061 against
// 0.0051). Sparser graphs seldom need the tries; smaller ones order in a few
// milliseconds; on larger ones minimum degree takes the 8 ticks that send the
// tries out in whole waves, and one batch beside it would cost a wave more
// (dano3mip, 116,000 entries: 0.24 s against 0.17 s).
constexpr int64_t ORDER_SPECULATE_MIN_ENTRIES = 20000;
constexpr int64_t ORDER_SPECULATE_MAX_ENTRIES = 100000;
constexpr int64_t ORDER_SPECULATE_MIN_PER_NODE = 20;

// One try of a wave, run by one team member on its own clone environment
// into its own slot.
struct OrderWaveSlot {
  Environment *clone;
  TickCounter *own;
  OrderGraph *graph;  // shared by every try of the wave, only read
  int32_t dense_flag;
  int32_t method;
  Stopwatch *sw;
  int32_t *perm;
  uint32_t try_number;
  int status;
  int64_t ops;
  int32_t try_kept;
  uint64_t ticks;
  // Minimum degree's slot of a first wave: set to 1 when its factor is cheap
  // enough to keep, which stops the other tries of the wave.
  int *cheap;
  int64_t graph_nnz;
};

void order_wave_worker(WorkerRecord *, void *arg) {
  auto *r = static_cast<OrderWaveSlot *>(arg);
  TickCounter *previous = r->clone->ticks ? r->clone->ticks->current : nullptr;
  if (r->clone->ticks) r->clone->ticks->current = r->own;
  const uint64_t start = r->own->count;
  r->ops = INT64_MAX;
  r->try_kept = ORDER_NO_TRY;
  r->status = order_try(r->clone, r->graph, false, r->method, r->dense_flag, r->try_number, r->sw, r->perm, &r->ops,
                        &r->try_kept);
  if (r->cheap && r->status == 0 && min_degree_suffices(r->ops, r->graph_nnz))
    __atomic_store_n(r->cheap, 1, __ATOMIC_RELAXED);
  r->ticks = r->own->count - start;
  if (r->clone->ticks) r->clone->ticks->current = previous;
}

// The slots of the tries that run on the team, each with a clone environment
// made when the slot is first used. With a stop flag, every clone ends its
// try at its next termination check once the flag is set (the flag takes the
// clone's own place for an asynchronous stop; the caller's flags are still
// read through the clone's parent).
struct OrderWaves {
  Environment *env = nullptr;
  int32_t capacity = 0;
  int32_t cloned = 0;
  int *stop_flag = nullptr;
  OrderWaveSlot *slots = nullptr;
  WorkerTask *tasks = nullptr;
  unsigned char *block = nullptr;
};

int waves_open(OrderWaves *w, Environment *env, OrderGraph *graph, int dense_flag, int64_t graph_nnz,
               int32_t capacity, int *stop_flag, Stopwatch *sw) {
  const int32_t n = graph->n;
  uint64_t bytes = 0;
  const uint64_t c = static_cast<uint64_t>(capacity);
  if (n <= 0 || !mem_sizeof_arrays(&bytes, 3, sizeof(OrderWaveSlot), c, sizeof(WorkerTask), c, sizeof(int32_t),
                                   c * (static_cast<uint64_t>(n) + 1)))
    return ZRVERR_NO_MEMORY;
  w->block = static_cast<unsigned char *>(mem_calloc(1, bytes));
  if (!w->block) return ZRVERR_NO_MEMORY;
  auto round16 = [](uint64_t b) { return (b + 15u) / 16u * 16u; };
  w->env = env;
  w->capacity = capacity;
  w->stop_flag = stop_flag;
  w->slots = reinterpret_cast<OrderWaveSlot *>(w->block);
  w->tasks = reinterpret_cast<WorkerTask *>(w->block + round16(sizeof(OrderWaveSlot) * c));
  auto *perms = reinterpret_cast<int32_t *>(w->block + round16(sizeof(OrderWaveSlot) * c) +
                                            round16(sizeof(WorkerTask) * c));
  for (int32_t i = 0; i < capacity; ++i) {
    OrderWaveSlot &s = w->slots[i];
    s.graph = graph;
    s.dense_flag = dense_flag;
    s.method = ORDER_NESTED_DISSECTION;
    s.sw = i == 0 ? sw : nullptr;
    s.perm = perms + static_cast<int64_t>(i) * (n + 1);
    s.graph_nnz = graph_nnz;
    w->tasks[i] = WorkerTask{order_wave_worker, &s};
  }
  return 0;
}

// Runs the tries set up in slots [0, count) at once, each counter starting at
// the caller's. Clones are made for the slots not used before: the first
// call makes those of slots 1.. with callbacks cleared, then slot 0's with
// callbacks kept.
int waves_run(OrderWaves *w, int32_t count) {
  TickCounter *parent = env_counter(w->env);
  int status = 0;
  for (int32_t k = w->cloned + 1; k <= count && !status; ++k) {
    const int32_t i = w->cloned == 0 ? k % count : k - 1;
    OrderWaveSlot &s = w->slots[i];
    s.clone = env_clone_with_params(w->env, i == 0 ? 1 : 0, &status);
    if (!s.clone) {
      if (!status) status = ZRVERR_NO_MEMORY;
      break;
    }
    if (w->stop_flag) limit_set_async_terminate_flag(s.clone, w->stop_flag);
    s.own = tick_counter_new(parent);
    if (!s.own) status = ZRVERR_NO_MEMORY;
  }
  if (status) return status;
  if (count > w->cloned) w->cloned = count;
  for (int32_t i = 0; i < count; ++i) w->slots[i].own->count = parent->count;
  return team_run_tasks(w->env, count, w->tasks);
}

void waves_close(OrderWaves *w) {
  for (int32_t i = 0; w->slots && i < w->capacity; ++i) {
    tick_counter_free(&w->slots[i].own);
    if (w->slots[i].clone) env_free_child(w->env, &w->slots[i].clone);
  }
  mem_free(&w->block);
  w->slots = nullptr;
}

// Folds batch b, the nested-dissection tries in `slots` (batch of them, in
// try order), into the best so far, charging each try's ticks divided by the
// batch size, and applies the stopping rule: true when the tries stop. A
// failed try stops them; the best permutation so far stands.
bool fold_batch(Environment *env, const OrderWaveSlot *slots, int32_t batch, uint32_t b, int32_t n, int32_t *perm,
                BestSoFar *best, int32_t *misses) {
  TickCounter *parent = env_counter(env);
  const int64_t before = best->ops;
  int s = 0;
  for (int32_t i = 0; i < batch && !s; ++i) {
    const OrderWaveSlot &r = slots[i];
    tick_add(parent, r.ticks / static_cast<uint64_t>(batch) + 1u);
    s = r.status;
    if (!s && r.ops < best->ops) {
      std::memcpy(perm, r.perm, static_cast<size_t>(n) * sizeof(int32_t));
      best->ops = r.ops;
      best->try_number = static_cast<int32_t>(r.try_number);
    }
  }
  if (s) return true;
  return tries_stop(before, best->ops, batch, b, best->graph_nnz, misses);
}

// The nested-dissection tries on the team from batch b on, in waves of
// `workers` tries (a whole number of batches) run at once. After each wave
// the batches are replayed in order with the stopping rule of the sequential
// loop, so the permutation kept is the one that loop keeps whatever the wave
// size; tries of a wave past the batch that stops are discarded (they ran on
// threads that would otherwise wait).
int parallel_tries(OrderWaves *waves, int32_t batch, int32_t workers, uint32_t b, int32_t misses, int32_t n,
                   int32_t *perm, BestSoFar *best) {
  for (bool stop = false; !stop;) {
    for (int32_t i = 0; i < workers; ++i) {
      OrderWaveSlot &s = waves->slots[i];
      s.method = ORDER_NESTED_DISSECTION;
      s.cheap = nullptr;
      s.try_number = b * static_cast<uint32_t>(batch) + static_cast<uint32_t>(i) + 1u;
    }
    if (int status = waves_run(waves, workers)) return status;
    for (int32_t first = 0; !stop && first < workers; first += batch, ++b)
      stop = fold_batch(waves->env, waves->slots + first, batch, b, n, perm, best, &misses);
  }
  return 0;
}

// Slots a wave of whole batches may use: as many batches as the team has
// members for when the first try was expensive (a hidden worker count or a
// cheap first try: one batch at a time), fewer on a graph whose copies would
// take too much memory.
int32_t wave_width(int32_t team, int32_t batch, bool wide, int64_t graph_nnz) {
  int32_t workers = wide ? std::min(team, ORDER_MAX_WAVE) / batch * batch : batch;
  while (workers > batch && graph_nnz * workers > ORDER_WAVE_GRAPH_ENTRIES) workers -= batch;
  return workers;
}

// The automatic choice with minimum degree (try 0) and the first batch of
// nested-dissection tries run at once on slots 0..batch. When minimum degree
// finds its factor cheap, the others stop at their next check and their
// results are dropped uncharged, as the sequential choice never runs them;
// otherwise the batch is folded as batch 0 and the tries go on as on the
// team. Minimum degree's ticks are charged whole, as when it runs first.
// *ran tells whether the first wave ran: when the team could not take it
// (ZRVERR_MT_THREADCOUNT: its members are busy elsewhere) nothing was kept,
// and the caller orders as without this wave.
int speculative_tries(Environment *env, OrderGraph *g, int dense_flag, int32_t batch, int32_t team,
                      uint64_t first_start, int32_t *perm, BestSoFar *best, Stopwatch *sw, bool *print_method,
                      bool *ran) {
  const int32_t n = g->n;
  int cheap = 0;
  OrderWaves waves;
  const int32_t capacity = std::max(batch + 1, wave_width(team, batch, true, best->graph_nnz));
  int status = waves_open(&waves, env, g, dense_flag, best->graph_nnz, capacity, &cheap, sw);
  if (!status) {
    OrderWaveSlot &md = waves.slots[0];
    md.method = ORDER_MIN_DEGREE;
    md.try_number = 0;
    md.cheap = &cheap;
    for (int32_t i = 1; i <= batch; ++i) waves.slots[i].try_number = static_cast<uint32_t>(i);
    status = waves_run(&waves, batch + 1);
    *ran = status != ZRVERR_MT_THREADCOUNT;
    if (!status) status = md.status;
  }
  if (!status) {
    OrderWaveSlot &md = waves.slots[0];
    std::memcpy(perm, md.perm, static_cast<size_t>(n) * sizeof(int32_t));
    best->ops = best->first_ops = md.ops;
    best->try_number = 0;
    tick_add(env_counter(env), md.ticks);
    *print_method = true;
    if (!min_degree_suffices(md.ops, best->graph_nnz)) {
      const double first_ticks = tick_to_dettime(env_counter(env)->count - first_start);
      int32_t misses = 0;
      if (!fold_batch(env, waves.slots + 1, batch, 0, n, perm, best, &misses)) {
        const int32_t workers = wave_width(team, batch, first_ticks >= ORDER_WAVE_MIN_FIRST_TICKS, best->graph_nnz);
        status = parallel_tries(&waves, batch, workers, 1, misses, n, perm, best);
        if (status) *print_method = false;
      }
    }
  }
  waves_close(&waves);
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
  // The tries go in batches of a fixed size whatever the thread count, so
  // that the permutation, and with it the whole barrier path, is the same on
  // one thread and on many. A batch runs on the team when it has a member for
  // every try, else one try after the other with the same stopping rule
  // (outside a team there is nobody to run them at once).
  const int32_t hidden = kParamOrderWorkers.get(env);
  const int32_t batch = hidden > 0 ? std::min(hidden, team_thread_limit(env)) : ORDER_TRY_BATCH;
  const int32_t team = env->team ? team_barrier_threads(env) : 1;
  const bool on_team = batch > 1 && team >= batch;
  const bool speculate = method == ORDER_AUTOMATIC && hidden <= 0 && on_team && team > batch &&
                         best.graph_nnz >= ORDER_SPECULATE_MIN_ENTRIES && best.graph_nnz < ORDER_SPECULATE_MAX_ENTRIES &&
                         best.graph_nnz >= ORDER_SPECULATE_MIN_PER_NODE * static_cast<int64_t>(n);
  bool ran = false;
  if (!status && speculate) {
    status = speculative_tries(env, &g, dense_flag, batch, team, first_start, perm, &best, &sw, &print_method, &ran);
    if (!ran && status == ZRVERR_MT_THREADCOUNT) status = 0;
  }
  if (!status && !ran) {
    status = order_try(env, &g, method != ORDER_AUTOMATIC, method == ORDER_AUTOMATIC ? ORDER_MIN_DEGREE : method,
                       dense_flag, 0, &sw, perm, &best.ops, &best.try_number);
    const double first_ticks = tick_to_dettime(env_counter(env)->count - first_start);
    if (!status && method == ORDER_AUTOMATIC) {
      best.first_ops = best.ops;
      if (min_degree_suffices(best.first_ops, best.graph_nnz)) {
        print_method = true;
      } else if (!on_team) {
        int32_t misses = 0;
        for (uint32_t b = 0;; ++b) {
          const int64_t before = best.ops;
          int s = 0;
          for (int32_t i = 0; i < batch && !s; ++i)
            s = order_try(env, &g, false, ORDER_NESTED_DISSECTION, dense_flag, b * uint32_t(batch) + uint32_t(i) + 1,
                          &sw, perm, &best.ops, &best.try_number);
          if (s) break;  // the best permutation so far stands
          if (tries_stop(before, best.ops, batch, b, best.graph_nnz, &misses)) break;
        }
        print_method = true;
      } else {
        const int32_t workers =
            wave_width(team, batch, hidden <= 0 && first_ticks >= ORDER_WAVE_MIN_FIRST_TICKS, best.graph_nnz);
        OrderWaves waves;
        status = waves_open(&waves, env, &g, dense_flag, best.graph_nnz, workers, nullptr, &sw);
        if (!status) status = parallel_tries(&waves, batch, workers, 0, 0, n, perm, &best);
        if (!status) print_method = true;
        waves_close(&waves);
      }
    }
  }
  if (print_method && method == ORDER_AUTOMATIC && kParamBardisplay.get(env) > 0)
    msg_printf(env->chan_results, best.ops == best.first_ops ? "Using Approximate Minimum Degree ordering\n"
                                                             : "Using Nested Dissection ordering\n");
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
