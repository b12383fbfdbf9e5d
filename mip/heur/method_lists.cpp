// Heuristic "method lists": the fast LP-based heuristics of the MIP, asked
// for right after the root LP when the run wants it, once after the root
// cut loop, in every pass of the root cut loop and at every k-th fractional
// node of the tree (every tenth with the automatic frequency). A fixed order
// of method ids, each started through the heuristic runner when its rule
// holds; four of them (ids 4 to 7) form a randomised list in which, at a
// node, each method runs with a probability that grows with its earlier
// successes. A run of failures backs the randomised list (and everything
// after it) off to a sparser set of nodes. At the root a progress line is
// printed while the lists keep looking.
//
// Settings read: ZRV_PARAM_MIPEMPHASIS, ZRV_PARAM_FPHEUR, and the hidden
// switches of binary fix-and-propagate, the propagation dive (id 33), the
// bit-flip search (id 34: the bit of its timing, its target and start
// type), integer diving (id 18: its mode), the done test without a solution
// and the node skip the root leaves for the tree.
#include <cmath>
#include <cstdint>

#include "mip/data/mip_data.h"
#include "mip/heur/binary_fix_propagate.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_schedules.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "simplex/common/column_space.h"

namespace {

constexpr double kNone = 1e75;

// The methods of the lists, by their ids in the runner's table.
enum ListMethod : int32_t {
  kSlackRounding = MIP_HEUR_SLACK_ROUNDING,
  kFixPropagate = MIP_HEUR_FIX_ROUND_LP,  // its three other variants follow (ids 4 to 6)
  kRoundingDive = MIP_HEUR_ROUNDING_DIVE,
  kShiftSearch = MIP_HEUR_SHIFT_SEARCH,
  kFixAndProve = MIP_HEUR_FIX_AND_PROVE,
  kPump = MIP_HEUR_FEASIBILITY_PUMP,
  kStartSearchB = 12,  // the start searches after the repair step
  kStartSearchC = 13,
  kFixingDiveFirst = MIP_HEUR_FIX_DIVE_FIRST,
  kFixingDiveLast = MIP_HEUR_FIX_DIVE_LAST,
  kIntegerDive = MIP_HEUR_INTEGER_DIVE,
  kPropagationDive = MIP_HEUR_PROPAGATION_DIVE,
  kBitflip = MIP_HEUR_BITFLIP_SEARCH,
};
// The profiling callback's codes around the lists.
constexpr int kProfileListsStart = 6;
constexpr int kProfileListsEnd = 7;
// The randomised list: methods 4 to 7 (the fix-and-propagate variants 1 to
// 3 and the rounding dive); the last runs only on node LP solutions with at
// most this many fractional columns.
constexpr int32_t kListFirst = kFixPropagate + 1;
constexpr int32_t kListSize = 4;
constexpr int32_t kListFractionalCap = 200;
// Each method's share of the node calls is (successes + 3) / (all successes
// + 12).
constexpr int64_t kListPrior = 3;
constexpr int64_t kListPriorTotal = kListPrior * kListSize;
// The pass the root asks with right after its first LP: never the first
// pass of a cut loop, so the pump waits for the root after its cuts.
constexpr int64_t kRootLpPass = 9223372036800000000LL;

// The heuristic statistics block's counter of position i (1 to 4).
int64_t &list_successes(MipControl *c, int32_t i) { return c->heur_block.list_successes[i]; }

// Keeps heur_nesting raised while the lists run and reports the end to the
// profiling callback on every path.
struct ListsScope {
  Environment *env;
  MipControl *control;
  ListsScope(Environment *e, MipControl *c) : env(e), control(c) {
    control->heur_nesting += 1;
    splx_profile_callback(env, kProfileListsStart);
  }
  ~ListsScope() {
    splx_profile_callback(env, kProfileListsEnd);
    control->heur_nesting -= 1;
  }
};

struct Walk {
  const HeurContext *ctx;
  MipControl *control;
  Stopwatch watch;  // armed at the root for the progress line
  int32_t *found;
  double *objective;
};

// Runs method id through the runner; a solution is noted in the outputs,
// resets the failure run and moves the progress mark. *got (optional):
// whether this run found one.
int run_method(Walk *w, int32_t id, const double *point, bool *got = nullptr) {
  int32_t f = 0;
  double value = kNone;
  const int st = mip_heuristic_manager(w->ctx, id, point, -1, &f, &value);
  if (f) {
    *w->found = 1;
    *w->objective = value;
    w->control->heur_block.list_failures = 0;
    if (timer_is_running(&w->watch)) timer_mark_ticks(w->ctx->env, &w->watch);
  }
  if (got) *got = f != 0;
  return st;
}

// No incumbent for the lists: no heuristic cutoff yet (a user cutoff
// counts as one).
bool no_incumbent(const HeurContext *ctx) {
  const IncumbentState *inc = ctx->solve ? ctx->solve->incumbent : nullptr;
  return !inc || incumbent_heuristic_cutoff(inc) >= kNone;
}

// Every column of the MIP is binary or general integer.
bool pure_integer(const HeurContext *ctx) {
  const Problem *p = ctx->mip_problem;
  const MipSolveRecord *s = ctx->solve;
  if (s && s->nbin >= 0 && s->nint >= 0 && p && p->data) return s->nbin + s->nint == p->data->ncols;
  if (!p || !p->data || !p->data->ctype) return false;
  for (int32_t j = 0; j < p->data->ncols; ++j)
    if (p->data->ctype[j] != 'B' && p->data->ctype[j] != 'I') return false;
  return true;
}

bool quadratically_constrained(const HeurContext *ctx) { return ctx->mip_problem && lp_is_qcp(ctx->mip_problem); }

// Conflict learning is on: the run's analysis mode is not negative and the
// solve record has the pool its clauses go to.
bool conflicts_on(const HeurContext *ctx, const MipControl *c) {
  return c->heur.conflict_analysis >= 0 && ctx->solve && ctx->solve->conflicts;
}

// The run of the randomised list: for each of its methods the generator
// steps once; at a node the method then runs with its share of the calls.
int run_random_list(Walk *w, int32_t at_root) {
  MipControl *c = w->control;
  Environment *env = w->ctx->env;
  int64_t total = kListPriorTotal;
  for (int32_t i = 1; i <= kListSize; ++i) total += list_successes(c, i);
  const double denominator = static_cast<double>(total);
  for (int32_t i = 1; i <= kListSize; ++i) {
    const double r = static_cast<double>(heur_random_draw(&c->heur_block)) * 0x1p-31;
    if (timer_is_running(&w->watch) && timer_ticks_since_mark(env, &w->watch, -1.0) && env) {
      msg_printf(env->chan_results, "Heuristic still looking.\n");
      msg_flush_channel(env->chan_results);
      msg_flush_channel(env->chan_log);
    }
    if (!at_root && !(static_cast<double>(list_successes(c, i) + kListPrior) / denominator > r)) continue;
    if (i == kListSize && c->frac_count > kListFractionalCap) continue;
    bool got = false;
    if (int st = run_method(w, kListFirst + i - 1, nullptr, &got)) return st;
    if (got) list_successes(c, i) += 1;
    else c->heur_block.list_failures += 1;
  }
  return 0;
}

// Binary fix-and-propagate on a problem of binary columns only (*scanned:
// the columns whose types were read). It runs outside the runner, so its
// solution gets the runner's treatment here: the outputs, the node-log line
// and the search-done test (also without a solution when the settings ask
// for it).
int binary_fix_propagate_step(Walk *w, int64_t *scanned) {
  const HeurContext *ctx = w->ctx;
  const Problem *p = ctx->mip_problem;
  if (!p || !p->data || !p->data->ctype) return 0;
  bool all_binary = true;
  for (int32_t j = 0; j < p->data->ncols && all_binary; ++j) {
    *scanned += 1;
    if (p->data->ctype[j] != 'B') all_binary = false;
  }
  if (!all_binary) return 0;
  int32_t got = 0;
  double value = kNone;
  if (int st = heur_binary_fix_propagate(ctx, &got, &value)) return st;
  MipControl *c = w->control;
  if (got) {
    *w->found = 1;
    *w->objective = value;
    c->heur_block.list_failures = 0;
    if (timer_is_running(&w->watch)) timer_mark_ticks(ctx->env, &w->watch);
    if (ctx->search && ctx->search->incumbent_line) {
      const int64_t iterations =
          __atomic_load_n(&ctx->solve->counters.lp_iterations, __ATOMIC_RELAXED) + ctx->pending_iterations;
      if (int st = ctx->search->incumbent_line(ctx->env, ctx->solve, c, ctx->lp, value, ctx->open_nodes, iterations,
                                               ctx->thread))
        return st;
    }
    return heur_search_done_status(ctx, c->sol_limit);
  }
  if (c->heur.done_test_always) return heur_search_done_status(ctx, c->sol_limit);
  return 0;
}

// Bit-flip search: its bit of the timing setting (2 at the root, 4 at a
// node), and after an incumbent only with a target and a start type.
bool bitflip_wanted(const HeurContext *ctx, const HeurRunSettings &s, int32_t at_root) {
  if (!(s.bitflip_timing & (at_root ? 2 : 4))) return false;
  return no_incumbent(ctx) || (s.bitflip_effort != 0.0 && s.bitflip_start_type != 0);
}

// Integer diving at the root by its mode: -1 never, 1 without incumbent,
// 2 always, 0 without incumbent on a problem without quadratic constraints
// while the pump is not switched off.
bool integer_dive_wanted(const HeurContext *ctx, const HeurRunSettings &s) {
  switch (s.integer_dive_mode) {
    case 1: return no_incumbent(ctx);
    case 2: return true;
    case 0: return !quadratically_constrained(ctx) && no_incumbent(ctx) && s.pump >= 0;
    default: return false;
  }
}

// The walk after the generator's list: the start-search methods, binary
// fix-and-propagate, the dives and the bit-flip search.
int run_list_tail(Walk *w, int32_t at_root, int64_t *scanned) {
  const HeurContext *ctx = w->ctx;
  const HeurRunSettings &s = w->control->heur;
  if (at_root) {
    for (int32_t id = kStartSearchB; id <= kStartSearchC; ++id)
      if (no_incumbent(ctx))
        if (int st = run_method(w, id, nullptr)) return st;
    for (int32_t id = kFixingDiveFirst; id <= kFixingDiveLast; ++id)
      if (no_incumbent(ctx))
        if (int st = run_method(w, id, nullptr)) return st;
    if (no_incumbent(ctx) && s.binary_fix_propagate == 1)
      if (int st = binary_fix_propagate_step(w, scanned)) return st;
    if (no_incumbent(ctx) && s.propagation_dive == 1)
      if (int st = run_method(w, kPropagationDive, nullptr)) return st;
  }
  if (bitflip_wanted(ctx, s, at_root))
    if (int st = run_method(w, kBitflip, nullptr)) return st;
  if (at_root && !w->control->node_skip && integer_dive_wanted(ctx, s))
    if (int st = run_method(w, kIntegerDive, nullptr)) return st;
  return 0;
}

int walk_lists(Walk *w, int32_t at_root, int64_t pass, int32_t use_list, int64_t *scanned) {
  const HeurContext *ctx = w->ctx;
  MipControl *c = w->control;
  const int64_t done = ctx->solve ? __atomic_load_n(&ctx->solve->counters.nodes_done, __ATOMIC_RELAXED) : 0;
  const int64_t g = done / (c->node_divisor > 0 ? c->node_divisor : 1);
  // Back-off after a run of failures: the randomised list waits for a
  // sparser set of nodes (nested: more than 40 failures need a multiple of
  // 20, 40, 80 and 100).
  if (c->heur_freq == 0) {
    const int64_t failures = c->heur_block.list_failures;
    if ((failures > 10 && g % 20 != 0) || (failures > 20 && g % 40 != 0) || (failures > 30 && g % 80 != 0) ||
        (failures > 40 && g % 100 != 0))
      use_list = 0;
  }
  if (!c->node_skip)
    if (int st = run_method(w, kSlackRounding, nullptr)) return st;
  if (int st = run_method(w, kFixPropagate, nullptr)) return st;
  if (pure_integer(ctx) || c->heur_freq != 0 || use_list)
    if (int st = run_method(w, kShiftSearch, c->node_x)) return st;
  if (at_root && c->heur.emphasis == 3 && conflicts_on(ctx, c))
    if (int st = run_method(w, kFixAndProve, c->node_x)) return st;
  if (at_root && !c->node_skip && pass == 0 && !quadratically_constrained(ctx) && c->heur.pump > 0)
    if (int st = run_method(w, kPump, nullptr)) return st;
  if (!use_list) return 0;
  if (int st = run_random_list(w, at_root)) return st;
  return run_list_tail(w, at_root, scanned);
}

}  // namespace

int heur_run_method_lists(const HeurContext *ctx, int32_t at_root, int64_t pass, int32_t use_list, int32_t *found,
                          double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!ctx || !found || !objective) return ZRVERR_NULL_POINTER;
  MipControl *c = heur_control(ctx);
  if (!c) return ZRVERR_NULL_POINTER;
  TickCounter *counter = env_counter(ctx->env);
  int64_t scanned = 0;
  int status = 0;
  {
    ListsScope scope(ctx->env, c);
    if (at_root) c->node_skip = 0;
    Walk w{ctx, c, {}, found, objective};
    if (at_root && ctx->solve && ctx->solve->summary.restart_count == 0 && c->display >= 1)
      timer_start(ctx->env, &w.watch);
    else
      timer_clear(&w.watch);
    status = walk_lists(&w, at_root, pass, use_list, &scanned);
    if (*found) c->heur_block.list_failures = 0;
    if (at_root) c->node_skip = c->incumbent_local_branching_off;
  }
  if (scanned > 0) tick_add(counter, static_cast<uint64_t>(scanned) + 1);
  return status;
}

namespace {

// Whether the lists run at this point of call, and how.
bool lists_at(const HeuristicCall *call, const MipControl *c, int64_t *pass, int32_t *use_list) {
  if (c->heur_freq == -1) return false;
  const bool feasibility_first = c->heur.emphasis == 1 && c->heur_freq == 0;
  switch (call->timing) {
    case HEUR_ROOT_LP:
      *pass = kRootLpPass;
      *use_list = feasibility_first ? 0 : 1;
      return true;
    case HEUR_ROOT:
      if (call->root_lists == 0) return false;
      *pass = call->pass;
      *use_list = call->root_lists == 2 && !feasibility_first ? 1 : 0;
      return true;
    case HEUR_ROOT_LOOP:
      *pass = call->pass;
      *use_list = 0;
      return true;
    case HEUR_NODE: {
      // Every heur_freq-th fractional node (every tenth with the automatic
      // frequency).
      if (!call->fractional || call->node_ordinal <= 0) return false;
      const int64_t every = c->heur_freq == 0 ? 10 : c->heur_freq;
      if (call->node_ordinal % every != 0) return false;
      *pass = 0;
      *use_list = feasibility_first ? 0 : 1;
      return true;
    }
    default:
      return false;
  }
}

int run(const HeuristicCall *call, int32_t *found, double *objective) {
  *found = 0;
  // A point of call without a run's records has nothing to run on.
  if (!call->env || !call->solve || !call->mip || !call->mip->control) return 0;
  const MipControl *c = call->mip->control;
  int64_t pass = 0;
  int32_t use_list = 0;
  if (!lists_at(call, c, &pass, &use_list)) return 0;
  HeurContext ctx;
  heur_context_from_call(call, &ctx);
  const int32_t at_root = call->timing == HEUR_NODE ? 0 : 1;
  return heur_run_method_lists(&ctx, at_root, pass, use_list, found, objective);
}

// Below the user's heuristic callback (priority 0), which sees the LP
// solution first.
constexpr HeuristicEntry kMethodLists = {
    "method lists", HEUR_ROOT_LP | HEUR_ROOT | HEUR_ROOT_LOOP | HEUR_NODE, -10, 1, -1, false, run};

struct Register {
  Register() { mip_heuristic_register(&kMethodLists); }
} register_entry;

}  // namespace
