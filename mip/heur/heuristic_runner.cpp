// The heuristic runner. A method runs under a deterministic tick budget
// sized from what it and all methods earned and cost before: a method that
// found solutions gets more, a MIP whose LP work is large gets more, the
// share shrinks as the tree grows, and a method never runs with less than
// twice its average cost per run. The budget is a limit record pushed for
// the run and popped on every path; only a normal end (0, or the end of the
// budget) is recorded in the statistics, so that parallel runs in
// deterministic mode take the same decisions.
#include "mip/heur/heuristic_runner.h"

#include <algorithm>
#include <cmath>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "mip/run/worker_context.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

HeurMethodTable heur_method_table{};

namespace {

constexpr double kNoLimit = 1e75;
constexpr int32_t kNoNeighbourhoodLimit = 2100000000;
// The start mode of the start search from a MIP start.
constexpr int32_t kStartModeMipStart = 2100000000;

// The budget's base shares in ticks: 8e9 raw units for all methods
// together, 2e9 for one, and the least budget of a method that never ran
// (1e7 raw units).
constexpr double kTotalBase = 7629.39453125;
constexpr double kOwnBase = 1907.3486328125;
constexpr double kNeverRunMinimum = 9.5367431640625;

// The ids that run nothing, and the neighbourhood searches, which take a
// work limit besides their tick budget.
bool runs_nothing(int32_t id) { return id == 1 || id == 25; }
bool takes_work_limit(int32_t id) { return (id >= 19 && id <= 24) || id == 26 || id == 27 || id == 32; }

int64_t load(const int64_t &v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
uint64_t load(const uint64_t &v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }

// The column count of the MIP the methods work on.
int32_t columns_of(const HeurContext *ctx) {
  if (ctx->mip_problem && ctx->mip_problem->data) return ctx->mip_problem->data->ncols;
  return ctx->solve ? ctx->solve->ncols : 0;
}

// trunc(v) capped at the largest int.
int32_t capped(double v) { return static_cast<int32_t>(std::min(std::trunc(v), 2147483647.0)); }

// The fixed part of what a method is handed: its variant and neighbourhood
// limits by id.
HeurMethodRun method_arguments(int32_t id, int32_t n) {
  HeurMethodRun run{};
  run.id = id;
  run.neighbourhood_limit = kNoNeighbourhoodLimit;
  run.second_limit = kNoNeighbourhoodLimit;
  if (id >= 3 && id <= 6) run.variant = id - 3;
  if (id >= 14 && id <= 17) run.variant = id - 15;
  if (id == 11) run.variant = kStartModeMipStart;
  if (id == 12) run.variant = -1;
  if (id == 13) run.variant = 1;
  // The neighbourhood searches: mode and limit.
  struct Neighbourhood {
    int32_t id, mode, limit;
  };
  const Neighbourhood table[] = {{19, 0, n},     {20, 0, n / 3}, {21, 0, n / 5},
                                 {22, 0, n / 50}, {23, 1, kNoNeighbourhoodLimit},
                                 {24, 2, n},     {26, 4, kNoNeighbourhoodLimit},
                                 {27, 5, n}};
  for (const Neighbourhood &k : table)
    if (k.id == id) run.variant = k.mode, run.neighbourhood_limit = k.limit;
  if (id == 32) {
    const double dn = n;
    run.variant = 8;
    run.neighbourhood_limit = std::min(capped(0.98 * dn), capped(0.8 * dn + 500.0));
    run.second_limit = std::min(capped(0.5 * dn), capped(0.25 * dn + 200.0));
  }
  return run;
}


// The method's limit record: pushed by push, popped when the guard ends (a
// push that failed is popped too: the failure was counted on the record
// below, which the pop balances).
struct LimitGuard {
  Environment *env;
  bool pushed = false;
  explicit LimitGuard(Environment *e) : env(e) {}
  int push(double dettime) {
    pushed = true;
    return limit_push_with(env, kNoLimit, dettime);
  }
  ~LimitGuard() {
    if (pushed) limit_pop(env);
  }
  LimitGuard(const LimitGuard &) = delete;
  LimitGuard &operator=(const LimitGuard &) = delete;
};

// The effort multiplier: a negative setting is taken as its size always;
// otherwise a fixed heuristic frequency (or one for RINS, id 19) leaves the
// budget open (1e75).
double effort_multiplier(const HeurBudgetInput *in) {
  if (in->effort < 0) return -in->effort;
  if (in->heur_freq > 0 || (in->id == 19 && in->rins_freq > 0)) return kNoLimit;
  return in->effort;
}

// The budget of method id for this call from the settings, the statistics
// and the control record's node window.
double budget_of(const HeurContext *ctx, MipControl *control, HeurStats *stats, int32_t id, uint64_t now) {
  HeurBudgetInput in{};
  in.id = id;
  in.effort = control->heur.effort;
  in.base_effort = control->heur.base_effort;
  in.heur_freq = control->heur_freq;
  in.rins_freq = control->heur.rins_setting;
  // Unless the budget is open, the statistics are read: without a lock, as
  // workers of the opportunistic search raise them at every heuristic call.
  // The four counters may come from different moments; they only size a
  // budget.
  if (effort_multiplier(&in) < kNoLimit && stats) {
    in.successes = solve_read(stats->entry[id].successes);
    in.failures = solve_read(stats->entry[id].failures);
    in.ticks_id = tick_to_dettime(static_cast<uint64_t>(solve_read(stats->entry[id].ticks)));
    in.ticks_all = tick_to_dettime(static_cast<uint64_t>(solve_read(stats->entry[MIP_HEUR_TOTALS].ticks)));
  }
  in.ticks_lp = tick_to_dettime(load(ctx->solve->nodelp_ticks));
  in.nodes = load(ctx->solve->counters.nodes_done);
  in.node_tick_limit = control->node_tick_limit;
  in.node_ticks_used = now - control->tick_mark;
  in.past_node_start = control->node_counter > control->node_mark;
  return heur_budget_ticks(&in);
}

// The outcome of a run that ended normally: a success, or a failure when it
// used work. Raised with atomic adds, not under the statistics' lock: the
// lock was taken at every heuristic call of every worker.
void record_outcome(HeurStats *stats, int32_t id, int32_t found, uint64_t used) {
  if (!stats) return;
  for (HeurStatEntry *e : {&stats->entry[id], &stats->entry[MIP_HEUR_TOTALS]}) {
    if (found) {
      solve_add<int64_t>(e->successes, 1);
    } else if (used) {
      solve_add<int64_t>(e->failures, 1);
    }
    solve_add(e->ticks, static_cast<int64_t>(used));
  }
}

// The first nonzero of a and b.
int first_of(int a, int b) { return a ? a : b; }

}  // namespace

void heur_context_init(HeurContext *ctx, const HeurSearchOps *search, Environment *env, MipSolveRecord *solve,
                       Problem *mip_problem, Problem *lp, MipData *mip, MipLpContext *buffer, BbNode *node) {
  if (!ctx) return;
  *ctx = HeurContext{};
  ctx->search = search;
  ctx->env = env;
  ctx->solve = solve;
  ctx->mip_problem = mip_problem;
  ctx->lp = lp;
  ctx->mip = mip;
  ctx->buffer = buffer;
  ctx->node = node;
  ctx->thread_count = 1;
}

void heur_context_from_call(const HeuristicCall *call, HeurContext *ctx) {
  if (!ctx) return;
  *ctx = HeurContext{};
  if (!call) return;
  heur_context_init(ctx, call->search_ops, call->env, call->solve, call->mip_problem, call->node_lp, call->mip,
                    call->buffer, call->node);
  ctx->neighbourhood = call->neighbourhood;
  ctx->work_lb = call->work_lb;
  ctx->work_ub = call->work_ub;
  ctx->thread = call->incumbent_thread >= 0 ? call->incumbent_thread : call->thread;
  ctx->cut_thread = call->thread;
  ctx->thread_count = call->thread_count;
  ctx->open_nodes = call->open_nodes;
  ctx->pending_iterations = call->pending_iterations;
}

void heur_call_for_worker(MipWorker *w, uint32_t timing, BbNode *node, int64_t depth, const HeurSearchOps *search,
                          HeuristicCall *call) {
  if (!call) return;
  *call = HeuristicCall{};
  if (!w) return;
  *call = HeuristicCall{timing, w->env, w->user_lp, w->mip_problem, w->solve, w->lp, w->mip,
                        const_cast<char *>(w->ctype), w->thread, w->control, node, depth};
  call->search_ops = search;
  call->buffer = &w->lp_ctx;
  call->work_lb = w->lb;
  call->work_ub = w->ub;
  const IncumbentState *inc = w->solve ? w->solve->incumbent : nullptr;
  call->thread_count = inc ? std::max(1, incumbent_get_thread_count(inc)) : 1;
  call->open_nodes = 0;
  call->incumbent_thread = w->index;
}

void heur_context_for_worker(MipWorker *w, BbNode *node, const HeurSearchOps *search, HeurContext *ctx) {
  HeuristicCall call;
  heur_call_for_worker(w, 0, node, 0, search, &call);
  heur_context_from_call(&call, ctx);
}

MipControl *heur_control(const HeurContext *ctx) { return ctx && ctx->mip ? ctx->mip->control : nullptr; }

const double *heur_work_lb(const HeurContext *ctx) {
  if (!ctx) return nullptr;
  return ctx->work_lb ? ctx->work_lb : ctx->solve ? ctx->solve->glob_lb : nullptr;
}

const double *heur_work_ub(const HeurContext *ctx) {
  if (!ctx) return nullptr;
  return ctx->work_ub ? ctx->work_ub : ctx->solve ? ctx->solve->glob_ub : nullptr;
}

int heur_method_register(const HeurMethodEntry *entry) {
  if (!entry || !entry->name || !entry->run) return ZRVERR_BAD_ARGUMENT;
  const int32_t id = entry->id;
  if (id < 2 || id >= MIP_HEUR_METHOD_COUNT || runs_nothing(id)) return ZRVERR_BAD_ARGUMENT;
  if (heur_method_table.entry[id]) return ZRVERR_BAD_ARGUMENT;
  heur_method_table.entry[id] = entry;
  return 0;
}

double heur_budget_ticks(const HeurBudgetInput *in) {
  if (!in) return 0.0;
  const double x = effort_multiplier(in);
  if (x >= kNoLimit) return kNoLimit;

  const double s = static_cast<double>(in->successes), f = static_cast<double>(in->failures);
  const double rate = 3.0 * (s + 1.0) / (s + f + 1.0) + 1.0;
  const double decay = in->base_effort / (static_cast<double>(in->nodes) / 1000.0 + 1.0);
  const double total = (kTotalBase * decay + 0.2 * rate * in->ticks_lp) * x - in->ticks_all;
  const double own = (kOwnBase * decay + 0.05 * rate * in->ticks_lp) * x - in->ticks_id;
  double w = std::min(total, own);

  // The node's window: past half of the node's limit, what is left of it.
  if (in->node_tick_limit != TICK_NO_LIMIT && in->past_node_start && w > 0) {
    const uint64_t e = in->node_ticks_used;
    if (e >= in->node_tick_limit) {
      w = 0;
    } else if (e > (in->node_tick_limit >> 1)) {
      w = std::min(w, tick_to_dettime(in->node_tick_limit - e));
    }
  }

  const int64_t runs = in->successes + in->failures;
  const double minimum = runs > 0 ? 2.0 * in->ticks_id / static_cast<double>(runs) : kNeverRunMinimum;
  if (minimum > w) w = 0;
  return w;
}

int mip_heuristic_manager(const HeurContext *ctx, int32_t id, const double *point, int32_t start_index,
                          int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNoLimit;
  if (id < 1 || id >= MIP_HEUR_METHOD_COUNT) return ZRVERR_BAD_ARGUMENT;
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->solve || !control) return ZRVERR_NULL_POINTER;
  Environment *env = ctx->env;
  TickCounter *counter = env_counter(env);
  HeurStats *stats = heur_stats_of(ctx->solve);

  HeurNestingGuard nesting(control);
  LimitGuard limit(env);
  int32_t got = 0;
  double value = kNoLimit;
  int status = 0;

  const double w = budget_of(ctx, control, stats, id, counter->count);
  if (w > 0) {
    status = limit.push(w);
    if (!status) {
      const uint64_t start = counter->count;
      HeurMethodRun run = method_arguments(id, columns_of(ctx));
      run.point = point;
      run.start_index = start_index;
      if (takes_work_limit(id)) {
        // A tenth of the run's LP work or of the budget, at least one unit
        // (0 would mean no limit).
        const uint64_t lp = load(ctx->solve->nodelp_ticks) / 10, own = tick_from_dettime(w) / 10;
        run.work_limit = std::max<uint64_t>(std::min(lp, own), 1);
      }
      if (id == MIP_HEUR_BITFLIP_SEARCH) {
        // Halved away from the root (the root's node number is 0).
        run.flip_work = control->heur.bitflip_work;
        run.flip_effort = control->heur.bitflip_effort;
        if (control->node_id != 0) {
          run.flip_work = run.flip_work > 0 ? run.flip_work / 2 : -2;
          run.flip_effort *= 0.5;
        }
      }
      const HeurMethodEntry *entry = runs_nothing(id) ? nullptr : heur_method_table.entry[id];
      const bool solved_before = ctx->lp->solstat == ZRV_STAT_OPTIMAL;
      if (entry && entry->run) status = entry->run(ctx, &run, &got, &value);
      // A method that failed part way (a failed allocation in one of its
      // solves) may leave the node LP without its solution: the node is
      // put back before the search reads it again.
      if (entry && status && solved_before && ctx->lp->solstat != ZRV_STAT_OPTIMAL)
        status = heur_restore_node_lp(ctx, 0, status);
      if (!got) value = kNoLimit;
      if (status == 0 || limit_is_dettime_status(status)) {
        status = 0;
        record_outcome(stats, id, got, counter->count - start);
      }
    }
  }

  // A new incumbent: its node-log line and the search-done test; the test
  // also without one when the run asks for it.
  if (got) {
    int line = 0;
    if (ctx->search && ctx->search->incumbent_line) {
      const int64_t iterations = load(ctx->solve->counters.lp_iterations) + ctx->pending_iterations;
      line = ctx->search->incumbent_line(env, ctx->solve, control, ctx->lp, value, ctx->open_nodes, iterations,
                                         ctx->thread);
    }
    status = first_of(status, first_of(line, heur_search_done_status(ctx, control->sol_limit)));
  } else if (control->heur.done_test_always) {
    status = first_of(status, heur_search_done_status(ctx, control->sol_limit));
  }
  if (found) *found = got;
  if (objective) *objective = value;
  return limit_is_dettime_status(status) ? 0 : status;
}

int heur_delayed_mip_starts(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNoLimit;
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->solve || !control) return ZRVERR_NULL_POINTER;
  HeurNestingGuard nesting(control);
  int status = 0;
  int32_t i = 0;
  for (; i < ctx->solve->repair_start_count && !status; ++i) {
    for (int32_t id : {11, 26}) {
      int32_t got = 0;
      double value = kNoLimit;
      status = mip_heuristic_manager(ctx, id, nullptr, i, &got, &value);
      if (got) {
        if (found) *found = 1;
        if (objective) *objective = value;
      }
      if (status) break;
    }
  }
  tick_add(env_counter(ctx->env), static_cast<uint64_t>(i) + 1);
  return status;
}
