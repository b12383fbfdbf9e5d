#include "mip/search/stop_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/nodes/tree_owner_reads.h"
#include "mip/run/solve_record.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "zarno.h"

MipLimitHooks mip_limit_hooks = {};

namespace {
constexpr double kInfinite = 1e75;

// The gap between the incumbent and a bound x is closed: by the gap
// tolerances or the cutoff, or, when the search does not prune with the
// incumbent, by the stored cutoff.
// Without locked, the incumbent is read without its lock.
bool gap_closed(Environment *env, const MipSettings &p, IncumbentState *inc, double x, bool locked = true) {
  if (!inc || !incumbent_exists(inc)) return false;
  const bool open = locked ? incumbent_gap_open(env, inc, x) : incumbent_gap_open_unlocked(env, inc, x);
  const double cutoff = locked ? incumbent_get_cutoff(env, inc) : incumbent_get_cutoff_unlocked(inc);
  if (!open || x >= cutoff) return true;
  return p.prune_with_incumbent == 0 && x >= incumbent_get_stored_cutoff(inc);
}

// The search for pool solutions within the pool gaps is complete at x.
bool pool_search_complete(const MipSettings &p, IncumbentState *inc, double x) {
  if (p.pool_gap_search <= 0) return false;
  if (!(p.pool_rel_gap < kInfinite || p.pool_abs_gap < kInfinite)) return false;
  if (!inc || !incumbent_exists(inc)) return false;
  return x > incumbent_pool_gap_cutoff(inc);
}

int32_t populate_phase(const Problem *lp) {
  return mip_limit_hooks.populate_phase ? mip_limit_hooks.populate_phase(lp) : 0;
}

// The populate limit in populate phases 1 and 2.
int populate_limit_status(const MipSettings &p, const Problem *lp, int32_t phase) {
  if ((phase == 1 || phase == 2) && mip_limit_hooks.populate_count && mip_limit_hooks.populate_count(lp) >= p.populate_limit)
    return ZRV_MIP_POPULATE_LIMIT;
  return 0;
}

// The solution counts outside populate: the solution limit, and the
// polishing count once any solution exists.
int solution_count_status(const MipSettings &p, IncumbentState *inc, int32_t phase, int64_t solution_limit) {
  const int64_t updates = inc ? incumbent_get_update_count(inc) : 0;
  if (phase == 0 && updates >= solution_limit) return ZRV_MIP_SOLUTION_LIMIT;
  if (inc && incumbent_any_solution(inc) && updates >= p.polish_after_solutions) return ZRV_MIP_SOLUTION_LIMIT;
  return 0;
}

// The bound of the whole search: the record's bound, raised to the best
// bound of every worker.
double search_bound(const MipSolveRecord *solve) {
  double l = solve->objective_value;
  if (solve->bestbound) l = std::max(l, mipdata_bestbound_get(solve->bestbound));
  return l >= kInfinite ? kInfinite : l;
}

// The status of a search whose own bound d closed the gap.
int final_status(Environment *env, const MipSettings &p, MipSolveRecord *solve, IncumbentState *inc, int32_t phase,
                 double d) {
  const bool has_incumbent = inc && incumbent_exists(inc);
  const double l = search_bound(solve);
  if (l != d || std::isnan(l) || std::isnan(d)) {
    if (p.pool_gap_search == 0 && p.ignore_gap) return MIP_LIMITS_END_BATCH;
    if (!gap_closed(env, p, inc, l)) {
      if (l >= kInfinite) return has_incumbent ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
      if (!pool_search_complete(p, inc, l)) return MIP_LIMITS_END_BATCH;
    }
  }
  if (l >= kInfinite) return has_incumbent ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
  if (phase != 2) return (has_incumbent && incumbent_get_objective(inc) == l) ? ZRV_MIP_OPTIMAL : ZRV_MIP_OPTIMAL_TOLERANCE;
  return (p.pool_rel_gap < kInfinite || p.pool_abs_gap < kInfinite) ? ZRV_MIP_ENUMERATED_POOL_TOLERANCE : ZRV_MIP_ENUMERATED;
}

// Bytes of one tree, read under its lock: other workers of a parallel
// search add and remove nodes of a shared tree meanwhile.
double locked_tree_bytes(Environment *env, BbTree *tree) {
  // A tree whose lock could not be taken is measured as it stands: the
  // limit is never skipped.
  const bool locked = lock_rw_read(env, &tree->lock) == 0;
  const double bytes = tree->stored_file_bytes + tree->memory_total;
  if (locked) lock_rw_unlock(&tree->lock);
  return bytes;
}

double tree_bytes(Environment *env, BbTree *tree) {
  if (!tree) return 0.0;
  double bytes = locked_tree_bytes(env, tree);
  if (tree->parent) bytes += locked_tree_bytes(env, tree->parent);
  return bytes;
}

}  // namespace

int64_t mip_limits_node_count(const MipSolveRecord *solve, const MipControl *control) {
  return __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED) + solve->node_offset -
         (control ? control->node_offset : 0);
}

int64_t mip_limits_iteration_count(const MipSolveRecord *solve, const MipControl *control) {
  return __atomic_load_n(&solve->counters.lp_iterations, __ATOMIC_RELAXED) + solve->iter_offset -
         (control ? control->it_offset : 0);
}

namespace {

int worth_exploring(Environment *env, MipSolveRecord *solve, double x, bool locked) {
  MipSettings read{};
  if (!solve) mip_settings_read(env, &read);
  const MipSettings &p = solve ? solve->settings : read;
  IncumbentState *inc = solve ? solve->incumbent : nullptr;
  if (p.pool_gap_search == 0) {
    if (p.ignore_gap) return 1;
    return (gap_closed(env, p, inc, x, locked) || x >= kInfinite) ? 0 : 1;
  }
  return pool_search_complete(p, inc, x) ? 0 : 1;
}

}  // namespace

int mip_node_worth_exploring(Environment *env, MipSolveRecord *solve, double x) {
  return worth_exploring(env, solve, x, true);
}

int mip_check_limits(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, void *context,
                     int callback_flag, double extra_bytes) {
  IncumbentState *inc = solve->incumbent;
  const double b = solve->bestbound ? mipdata_bestbound_min_own(solve->bestbound) : -kInfinite;
  double d = solve->objective_value;
  const bool any_solution = inc && incumbent_any_solution(inc);
  const bool has_incumbent = inc && incumbent_exists(inc);
  const MipSettings &p = solve->settings;

  if (any_solution) limit_tighten(env, p.polish_after_time, p.polish_after_dettime);

  if (callback_flag >= 0 && mip_limit_hooks.tree_progress &&
      mip_limit_hooks.tree_progress(env, lp, solve, context, 1, callback_flag) != 0)
    return ZRV_MIP_ABORTED_NO_SOLUTION;

  // Time, deterministic time and abort give their "no integer solution"
  // forms here; the run's end turns them into the feasible forms.
  if (int code = limit_check_termination(env)) return limit_status_to_mip_nosol(code);

  const int32_t phase = populate_phase(lp);
  if (int st = populate_limit_status(p, lp, phase)) return st;

  d = std::max(d, b);
  if (p.pool_gap_search == 0 && p.ignore_gap == 0 && (gap_closed(env, p, inc, d) || d >= kInfinite))
    return final_status(env, p, solve, inc, phase, d);
  if (pool_search_complete(p, inc, d)) return final_status(env, p, solve, inc, phase, d);

  if (int st = solution_count_status(p, inc, phase, control ? control->sol_limit : INT64_MAX)) return st;

  const int64_t nodes = mip_limits_node_count(solve, control);
  if (control && mip_limits_iteration_count(solve, control) >= control->it_budget) return has_incumbent ? ZRV_MIP_ITERATION_LIMIT : ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION;
  if (control && nodes >= control->node_limit) return has_incumbent ? ZRV_MIP_NODE_LIMIT : ZRV_MIP_NODE_LIMIT_NO_SOLUTION;
  if (any_solution && nodes >= p.polish_after_nodes) return ZRV_MIP_NODE_LIMIT;

  BbTree *tree = solve->tree;
  if (tree && tree->memory_limit < kInfinite && tree_bytes(env, tree) + extra_bytes > tree->memory_limit)
    return has_incumbent ? ZRV_MIP_MEMORY_LIMIT : ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION;
  return MIP_LIMITS_GO_ON;
}

int mip_search_done_status(Environment *env, Problem *lp, MipSolveRecord *solve, int64_t solution_limit) {
  IncumbentState *inc = solve->incumbent;
  const MipSettings &p = solve->settings;
  const double bound = search_bound(solve);
  const int32_t phase = populate_phase(lp);
  if (int st = populate_limit_status(p, lp, phase)) return st;
  if (mip_node_worth_exploring(env, solve, bound)) {
    if (int code = limit_check_termination(env)) return limit_status_to_mip_nosol(code);
    if (phase == 1 || phase == 2) return MIP_LIMITS_GO_ON;
    return solution_count_status(p, inc, phase, solution_limit);
  }
  // Nothing is left to explore: the search's own verdict on its whole
  // bound (never "optimal" without a solution: infeasible then; optimal only
  // when the bound reaches the incumbent, else within the tolerances).
  const int st = final_status(env, p, solve, inc, phase, bound);
  // A cutoff at or below the bound leaves no better attainable value (the
  // cutoff is rounded on the objective's step): optimal, not only within
  // the tolerances.
  if (st == ZRV_MIP_OPTIMAL_TOLERANCE && inc && incumbent_exists(inc) && incumbent_get_stored_cutoff(inc) <= bound)
    return ZRV_MIP_OPTIMAL;
  return st == MIP_LIMITS_END_BATCH ? MIP_LIMITS_GO_ON : st;  // a bound that is not a number decides nothing
}

double mip_local_bound(const MipSolveRecord *solve, BbNode *const *nodes, int32_t count) {
  double bound = kInfinite;
  // Written by other workers under the tree's lock, read here without it.
  if (solve->tree) __atomic_load(&solve->tree->best_bound, &bound, __ATOMIC_RELAXED);
  if (solve->incumbent) bound = std::min(bound, incumbent_get_pruning_objective(solve->incumbent));
  for (int32_t i = 0; nodes && i < count; ++i)
    if (nodes[i]) bound = std::min(bound, nodes[i]->bound);
  return bound;
}

void mip_limit_tighten_for_polish(Environment *env, MipSolveRecord *solve) {
  if (solve && solve->incumbent && incumbent_any_solution(solve->incumbent))
    limit_tighten(env, solve->settings.polish_after_time, solve->settings.polish_after_dettime);
}

void mip_limit_reset(Environment *env) {
  limit_reset_and_tighten(env, param_dbl(env, ZRV_PARAM_TILIM), param_dbl(env, ZRV_PARAM_DETTILIM));
}

int64_t mip_checkpoint_initial(int32_t threads, int32_t rows, int32_t cols) {
  const double t = std::max(threads, 1);
  return static_cast<int64_t>(500.0 * std::log2(t + 1.0)) + rows % 40 + cols % 55 - 50;
}

int64_t mip_checkpoint_after_restart(int64_t base, int32_t restart_count, int has_incumbent, int64_t nodes,
                                     int explicit_base) {
  if (explicit_base || base < 0 || restart_count >= 2 || restart_count < 1) return -1;
  const double f = has_incumbent ? 20.0 : 2.0;
  double v = static_cast<double>(base) * std::pow(f, restart_count);
  v = std::min(v, std::trunc(1.2 * static_cast<double>(nodes)));
  return static_cast<int64_t>(v);
}

namespace {

// The tree takes a best-estimate node only while its bound is worth
// exploring. It asks under its own lock, which a thread installing an
// incumbent takes while it holds the incumbent's: the incumbent is read
// without its lock (its figures are read whole, each one atomic).
struct InstallHooks {
  InstallHooks() {
    tree_service_hooks.worth_exploring = [](Environment *env, MipSolveRecord *solve, double bound) {
      return worth_exploring(env, solve, bound, false);
    };
  }
} install_hooks;

}  // namespace
