// Heuristic "improvement heuristics": at a node of the tree, after its
// other heuristics and whatever its LP's outcome, the searches that start
// from solutions already found: random fixing around the incumbent (id 23),
// the crossover of pool solutions (id 30) and that of the incumbent's
// history (id 31), spaced by the node ordinal and by how long the incumbent
// has stood; and local branching (id 29) at the node that found the
// incumbent.
//
// Settings read: ZRV_PARAM_MIPEMPHASIS, ZRV_PARAM_POLISHTIME,
// ZRV_PARAM_LBHEUR, the hidden node spacing of the history crossover, and
// the control record's copies of the heuristic, random-fixing and crossover
// frequencies and of the local-branching switch of the incumbent's node.
#include <algorithm>
#include <cstdint>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_schedules.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/pool/solution_pool.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

constexpr double kNone = 1e75;
// The age of an incumbent found before the latest restart.
constexpr int64_t kAgeUnknown = 9223372036800000000LL;

enum ImprovementMethod : int32_t {
  kRandomFixing = 23,
  kLocalBranching = 29,
  kSolutionCrossover = MIP_HEUR_SOLUTION_CROSSOVER,
  kHistoryCrossover = MIP_HEUR_HISTORY_CROSSOVER,
};

struct NestingScope {
  MipControl *control;
  explicit NestingScope(MipControl *c) : control(c) { control->heur_nesting += 1; }
  ~NestingScope() { control->heur_nesting -= 1; }
};

int run_method(const HeurContext *ctx, int32_t id, int32_t *found, double *objective) {
  int32_t f = 0;
  double value = kNone;
  const int st = mip_heuristic_manager(ctx, id, nullptr, -1, &f, &value);
  if (f) {
    *found = 1;
    *objective = value;
  }
  return st;
}

// How long the incumbent has stood: ordinals since it was found (and since
// the crossover last ran, for the pool crossover) and plain nodes since
// then; unknown (very large) for one found before the latest restart.
struct IncumbentAge {
  int64_t ordinals;
  int64_t since_crossover;
  int64_t plain_nodes;
};

IncumbentAge incumbent_age(const HeurContext *ctx, const MipControl *c, int64_t nodes_done) {
  const MipSolveRecord *solve = ctx->solve;
  IncumbentState *inc = solve->incumbent;
  if (!inc) return {kAgeUnknown, kAgeUnknown, kAgeUnknown};
  // What the finder stored with the incumbent, read whole under its lock:
  // other workers may install a new one meanwhile.
  incumbent_read_lock(ctx->env, inc);
  const int32_t pass = incumbent_get_pass(inc);
  const int64_t found_at = incumbent_found_at_nodes(inc);
  const int64_t progress = incumbent_get_progress_count(inc);
  incumbent_unlock(ctx->env, inc);
  if (pass < solve->summary.restart_count) return {kAgeUnknown, kAgeUnknown, kAgeUnknown};
  const int64_t divisor = c->node_divisor > 0 ? c->node_divisor : 1;
  IncumbentAge a;
  a.ordinals = (nodes_done - found_at) / divisor;
  a.since_crossover = std::min((nodes_done - c->crossover_nodes) / divisor, a.ordinals);
  a.plain_nodes = __atomic_load_n(&solve->counters.plain_node_counter, __ATOMIC_RELAXED) - progress;
  return a;
}

int walk_improvement(const HeurContext *ctx, const MipControl *c, double time_limit, int32_t *found,
                     double *objective) {
  Environment *env = ctx->env;
  const int64_t nodes_done = __atomic_load_n(&ctx->solve->counters.nodes_done, __ATOMIC_RELAXED);
  const int64_t ordinal = nodes_done / (c->node_divisor > 0 ? c->node_divisor : 1);
  const int64_t random_fix = c->strategy_heuristic_freq;
  const int64_t crossover = c->polish_heuristic_freq;
  // Random fixing every random_fix-th ordinal, or automatic past 90% of a
  // time limit on every 100th (not with optimality first nor before
  // polishing).
  bool fixing = random_fix >= 1 && ordinal % random_fix == 0;
  if (!fixing && time_limit < kNone && random_fix == 0 && c->heur_freq != -1 && ordinal % 100 == 0 &&
      c->heur.emphasis != 2 && c->heur.polish_time == 0.0 &&
      timer_elapsed_seconds(env, &c->timer) > 0.9 * time_limit)
    fixing = true;
  if (fixing)
    if (int st = run_method(ctx, kRandomFixing, found, objective)) return st;
  const IncumbentAge age = incumbent_age(ctx, c, nodes_done);
  if (crossover > 0 && ordinal % crossover == 0 &&
      (crossover == 1 || (age.since_crossover >= crossover && age.plain_nodes >= 2)))
    if (int st = run_method(ctx, kSolutionCrossover, found, objective)) return st;
  if (!(ctx->mip_problem && lp_is_qcp(ctx->mip_problem))) {
    const int64_t spacing = c->heur.history_spacing;
    if (spacing > 0 || (spacing == 0 && c->heur_freq != -1))
      if (age.ordinals >= (spacing > 0 ? spacing : 100) && age.plain_nodes >= 1)
        if (int st = run_method(ctx, kHistoryCrossover, found, objective)) return st;
  }
  return 0;
}

}  // namespace

int mip_node_improvement_heuristics(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!ctx || !found || !objective) return ZRVERR_NULL_POINTER;
  MipControl *c = heur_control(ctx);
  if (!c || !ctx->solve) return ZRVERR_NULL_POINTER;
  const double time_limit = ctx->env ? limit_time_budget(ctx->env) : kNone;
  NestingScope nesting(c);
  if (c->node_skip) return 0;
  return walk_improvement(ctx, c, time_limit, found, objective);
}

namespace {

// Local branching at the node whose LP solution became the incumbent: on a
// problem without quadratic constraints and sets, unless the
// run switched it off for the incumbent's node.
bool local_branching_here(const HeuristicCall *call) {
  const IncumbentState *inc = call->solve ? call->solve->incumbent : nullptr;
  if (!inc || !call->mip_problem || call->mip->control->heur.local_branching != 1) return false;
  if (call->mip->control->incumbent_local_branching_off != 0) return false;
  if (lp_is_qcp(call->mip_problem)) return false;
  if (mipdata_sos_count(call->env, call->mip_problem) > 0) return false;
  return incumbent_found_at_nodes(inc) == __atomic_load_n(&call->solve->counters.nodes_done, __ATOMIC_RELAXED);
}

int run(const HeuristicCall *call, int32_t *found, double *objective) {
  *found = 0;
  if (call->timing != HEUR_NODE_END || call->node_ordinal <= 0) return 0;
  if (!call->env || !call->solve || !call->mip || !call->mip->control) return 0;
  HeurContext ctx;
  heur_context_from_call(call, &ctx);
  const IncumbentState *inc = call->solve->incumbent;
  if ((inc && incumbent_has_x(inc)) || solnpool_count_read(call->env, call->solve->pool) > 0) {
    if (int st = mip_node_improvement_heuristics(&ctx, found, objective)) return st;
  }
  if (local_branching_here(call)) {
    int32_t f = 0;
    double value = kNone;
    const int st = mip_heuristic_manager(&ctx, kLocalBranching, nullptr, -1, &f, &value);
    if (f) {
      *found = 1;
      *objective = value;
    }
    return st;
  }
  return 0;
}

constexpr HeuristicEntry kImprovementHeuristics = {
    "improvement heuristics", HEUR_NODE_END, -30, 1, -1, true, run};

struct Register {
  Register() { mip_heuristic_register(&kImprovementHeuristics); }
} register_entry;

}  // namespace
