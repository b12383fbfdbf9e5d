// Heuristic "node heuristics": the neighbourhood searches of the root and
// of the tree. At the root once after the cut loop (and on the clone of the
// root an auxiliary tree task searches), in the root loop's passes that are
// spaced apart by work and incumbent progress (the automatic RINS rule
// only), and at every fractional node of the tree. Every decision is a test
// on the node ordinal (nodes done over the control record's divisor), the
// settings, the time limit and the incumbent: RINS and its relatives (ids
// 19 to 22), the fixings of ids 24 and 27, the node sub-MIP (id 28), the
// optimal-face neighbourhood (id 32), the repair of the MIP starts the
// set-up kept (ids 11 and 26 per start) and local branching at the root
// (id 29, whose cuts then join the root LP).
//
// Settings read: ZRV_PARAM_RINSHEUR, ZRV_PARAM_MIPEMPHASIS, ZRV_PARAM_LBHEUR,
// ZRV_PARAM_MIPDISPLAY and the hidden node frequencies of ids 24 and 27 and
// switches of ids 28 and 32; the control record's copies of the heuristic
// frequency, the RINS frequency and the repair tries.
#include <cstdint>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_schedules.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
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

// The methods this driver starts, by their ids in the runner's table.
enum NodeMethod : int32_t {
  kRepairStart = 11,  // the first repair step of a MIP start
  kRins = MIP_HEUR_NEIGHBOURHOOD_FIRST,  // neighbourhood limit n
  kRinsThird = kRins + 1,                // n / 3
  kRinsFifth = kRins + 2,                // n / 5
  kRinsFiftieth = kRins + 3,             // n / 50
  kIntegralFixing = 24,                  // fixing of integral LP values
  kRepairSubmip = 26,                    // repair of a MIP start as a sub-MIP
  kNodeFixing = 27,                      // node-fixing neighbourhood
  kNodeSubmip = 28,                      // the node problem as a feasibility MIP
  kLocalBranching = 29,
  kOptimalFace = 32,
};

// What the driver reads once per call.
struct NodeSchedule {
  int64_t ordinal;      // nodes done / node divisor
  int64_t nodes_done;
  int64_t node_fixing_freq;
  int64_t integral_fixing_freq;
  int32_t node_submip;
  int32_t optimal_face;
  int64_t rins_setting;  // ZRV_PARAM_RINSHEUR
  int32_t emphasis;
  int32_t local_branching;
  int32_t display;
  double time_limit;     // of the innermost limit record; 1e75 none
  double elapsed;        // the run clock in seconds
  bool quadratic;        // quadratically constrained
  bool sets;             // special ordered sets
  bool incumbent;
  bool incumbent_point;  // with a vector or a history entry
};

NodeSchedule read_schedule(const HeurContext *ctx, const MipControl *c) {
  Environment *env = ctx->env;
  NodeSchedule s{};
  s.nodes_done = ctx->solve ? __atomic_load_n(&ctx->solve->counters.nodes_done, __ATOMIC_RELAXED) : 0;
  s.ordinal = s.nodes_done / (c->node_divisor > 0 ? c->node_divisor : 1);
  s.node_fixing_freq = c->heur.node_fixing_freq;
  s.integral_fixing_freq = c->heur.integral_fixing_freq;
  s.node_submip = c->heur.node_submip;
  s.optimal_face = c->heur.optimal_face;
  s.rins_setting = c->heur.rins_setting;
  s.emphasis = c->heur.emphasis;
  s.local_branching = c->heur.local_branching;
  s.display = c->display;
  s.time_limit = env ? limit_time_budget(env) : kNone;
  s.elapsed = timer_elapsed_seconds(env, &c->timer);
  s.quadratic = ctx->mip_problem && lp_is_qcp(ctx->mip_problem);
  s.sets = ctx->mip_problem && mipdata_sos_count(env, ctx->mip_problem) > 0;
  const IncumbentState *inc = ctx->solve ? ctx->solve->incumbent : nullptr;
  s.incumbent = inc && incumbent_exists(inc);
  s.incumbent_point = s.incumbent && (incumbent_has_x(inc) || incumbent_history_count(inc) > 0);
  return s;
}

// Keeps heur_nesting raised on every path out of a driver (or of a part
// of one).
struct NestingScope {
  MipControl *control;
  explicit NestingScope(MipControl *c) : control(c) { control->heur_nesting += 1; }
  ~NestingScope() { control->heur_nesting -= 1; }
};

struct Outputs {
  int32_t *found;
  double *objective;
};

// Runs method id (start: the MIP start, -1 none); a solution goes to the
// outputs.
int run_method(const HeurContext *ctx, Outputs *out, int32_t id, int32_t start = -1) {
  int32_t f = 0;
  double value = kNone;
  const int st = mip_heuristic_manager(ctx, id, nullptr, start, &f, &value);
  if (f) {
    *out->found = 1;
    *out->objective = value;
  }
  return st;
}

// The RINS family: at most one of ids 19 to 22.
int run_rins(const HeurContext *ctx, const MipControl *c, const NodeSchedule &s, int32_t full, Outputs *out) {
  const bool automatic = s.rins_setting == 0 && c->heur_freq != -1;
  if (full) {
    if (c->rins_freq >= 1 && s.ordinal % c->rins_freq == 0) return run_method(ctx, out, kRins);
    const IncumbentState *inc = ctx->solve->incumbent;
    if (automatic && s.nodes_done == 0 && incumbent_get_tag(inc) != 0) return run_method(ctx, out, kRinsThird);
    if (s.time_limit < kNone) {
      if (!automatic) return 0;
      // Past 90% of a time limit: once every 100 ordinals, unless the run
      // puts optimality first.
      if (s.emphasis != 2 && s.ordinal % 100 == 0 && s.elapsed > 0.9 * s.time_limit)
        return run_method(ctx, out, kRinsThird);
    }
  }
  if (!automatic) return 0;
  if (s.ordinal % 1000 == 0) return run_method(ctx, out, kRinsFifth);
  if (s.ordinal % 200 == 0) return run_method(ctx, out, kRinsFiftieth);
  return 0;
}

// The repair of the kept MIP starts: each start goes through the repair
// step and then the repair sub-MIP. REPAIRTRIES 0 repairs once, at the
// first root; k > 0 on the first k multiples of 100 ordinals (nodes of
// earlier passes counted).
int run_repair(const HeurContext *ctx, MipControl *c, const NodeSchedule &s, int32_t at_root, Outputs *out) {
  const MipSolveRecord *solve = ctx->solve;
  const int64_t tries = c->repair_tries;
  const int64_t p = s.ordinal + solve->summary.nodes_before_restart;
  const bool due = (at_root && solve->summary.restart_count == 0 && c->heur_freq != -1 && tries == 0) ||
                   (tries > 0 && p % 100 == 0 && p < 100 * tries);
  if (!due) return 0;
  int32_t repaired = 0;
  double value = kNone;
  int status = 0;
  {
    NestingScope nesting(c);
    Outputs repair{&repaired, &value};
    for (int32_t i = 0; i < solve->repair_start_count && !status; ++i) {
      status = run_method(ctx, &repair, kRepairStart, i);
      if (!status) status = run_method(ctx, &repair, kRepairSubmip, i);
    }
  }
  if (repaired) {
    *out->found = 1;
    *out->objective = value;
  }
  if (s.display != 0 && ctx->env)
    msg_printf(ctx->env->chan_results, repaired ? "Repair heuristic succeeded.\n" : "Repair heuristic found nothing.\n");
  return status;
}

// Local branching at the root, then its cuts from thread 0's pool into the
// shared pool and onto the root LP.
int run_local_branching(const HeurContext *ctx, MipControl *c, Outputs *out) {
  if (int st = run_method(ctx, out, kLocalBranching)) return st;
  CutPoolSet *pools = ctx->solve->cut_pools;
  if (!pools || !ctx->lp) return 0;
  if (int st = cutpool_set_merge_thread(ctx->env, pools, 0, &c->active_cuts, nullptr)) return st;
  return cutpool_set_add_rows_to_lp(ctx->env, ctx->lp, pools, 0);
}

int walk_node_heuristics(const HeurContext *ctx, MipControl *c, int32_t at_root, int32_t full, Outputs *out) {
  const NodeSchedule s = read_schedule(ctx, c);
  if (!at_root && full && s.node_fixing_freq > 0 && s.ordinal % s.node_fixing_freq == 0)
    if (int st = run_method(ctx, out, kNodeFixing)) return st;
  if (full && !s.incumbent && s.integral_fixing_freq > 0 && s.ordinal % s.integral_fixing_freq == 0)
    if (int st = run_method(ctx, out, kIntegralFixing)) return st;
  if (at_root && full) {
    if (!s.quadratic && !s.sets && !s.incumbent && s.node_submip > 0)
      if (int st = run_method(ctx, out, kNodeSubmip)) return st;
    if (c->heur_freq != -1 && !s.quadratic && s.optimal_face != 0)
      if (int st = run_method(ctx, out, kOptimalFace)) return st;
  }
  if (s.incumbent_point)
    if (int st = run_rins(ctx, c, s, full, out)) return st;
  if (full && ctx->solve->repair_starts && ctx->solve->repair_start_count > 0)
    if (int st = run_repair(ctx, c, s, at_root, out)) return st;
  if (at_root && full && s.local_branching == 1 && !s.quadratic && !s.sets && s.incumbent_point)
    if (int st = run_local_branching(ctx, c, out)) return st;
  return 0;
}

}  // namespace

int mip_node_heuristics(const HeurContext *ctx, int32_t at_root, int32_t full, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!ctx || !found || !objective) return ZRVERR_NULL_POINTER;
  MipControl *c = heur_control(ctx);
  if (!c || !ctx->solve) return ZRVERR_NULL_POINTER;
  NestingScope nesting(c);
  if (c->node_skip) return 0;
  Outputs out{found, objective};
  return walk_node_heuristics(ctx, c, at_root, full, &out);
}

namespace {

int run(const HeuristicCall *call, int32_t *found, double *objective) {
  *found = 0;
  int32_t at_root = 1, full = 1;
  switch (call->timing) {
    case HEUR_ROOT:
      break;
    case HEUR_ROOT_LOOP_SPACED:
      full = 0;
      break;
    case HEUR_NODE:
      if (!call->fractional || call->node_ordinal <= 0) return 0;
      at_root = 0;
      break;
    default:
      return 0;
  }
  if (!call->env || !call->solve || !call->mip || !call->mip->control) return 0;
  HeurContext ctx;
  heur_context_from_call(call, &ctx);
  return mip_node_heuristics(&ctx, at_root, full, found, objective);
}

// After the method lists, which share the points of call.
constexpr HeuristicEntry kNodeHeuristics = {
    "node heuristics", HEUR_ROOT | HEUR_ROOT_LOOP_SPACED | HEUR_NODE, -20, 1, -1, true, run};

struct Register {
  Register() { mip_heuristic_register(&kNodeHeuristics); }
} register_entry;

}  // namespace
