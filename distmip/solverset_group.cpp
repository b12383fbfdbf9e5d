#include "distmip/solverset_group.h"

#include "distmip/dispatch.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"

namespace {


Environment *root_of(const SolverSet *set) { return distmip_root_env(set->run); }

int copy_one(DistMipRun *run, Environment *env, int number) {
  Environment *root = root_of(&run->set);
  int type = 0;
  if (int st = param_get_type(env, number, &type)) return st;
  switch (type) {
    case PARAM_TYPE_INT: {
      int32_t v = 0;
      if (int st = param_get_int(env, number, &v)) return st;
      return distremote::group_set_int(root, run->set.group, number, v);
    }
    case PARAM_TYPE_DBL: {
      double v = 0;
      if (int st = param_get_dbl(env, number, &v)) return st;
      return distremote::group_set_dbl(root, run->set.group, number, v);
    }
    case PARAM_TYPE_LONG: {
      int64_t v = 0;
      if (int st = param_get_long(env, number, &v)) return st;
      return distremote::group_set_long(root, run->set.group, number, v);
    }
    case PARAM_TYPE_STR: {
      char v[512] = {};
      if (int st = param_get_str(env, number, v)) return st;
      for (int32_t i = 0; i < run->set.nsolvers; ++i)
        if (int st = distremote::set_str(run->set.solvers[i].env, number, v)) return st;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

int solverset_copy_changed_params(DistMipRun *run, Environment *env) {
  int count = 0, surplus = 0;
  int st = param_get_changed(env, &count, nullptr, 0, &surplus);
  int32_t *numbers = nullptr;
  if (st == ZRVERR_ARRAY_TOO_SHORT && surplus < 0) {
    const int space = -surplus;
    numbers = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(space) * sizeof(int32_t)));
    if (!numbers) return ZRVERR_NO_MEMORY;
    st = param_get_changed(env, &count, numbers, space, &surplus);
  }
  for (int i = 0; !st && numbers && i < count; ++i) {
    if (distmip_param_is_run_managed(numbers[i])) continue;
    st = copy_one(run, env, numbers[i]);
  }
  mem_free(&numbers);
  if (st) return st;
  if (kParamDistRemotePresolve.get(env) == 0)
    st = distremote::group_set_int(root_of(&run->set), run->set.group, ZRV_PARAM_PREIND, 0);
  return st;
}

namespace {

// The node solves of the tree search each search the subtree of one node
// of a tree whose root was already worked on: they take the settings the
// local optimizer takes after a restart, each only where the user left the
// parameter at its default (a changed one was copied as it is).
struct TreeSearchSetting {
  int number;
  int type;
  double value;
};
constexpr TreeSearchSetting kTreeSearchSettings[] = {
    {kParamProbe.number, PARAM_TYPE_INT, 2},
    {kParamFraccuts.number, PARAM_TYPE_INT, 2},
    {kParamFlowcovers.number, PARAM_TYPE_INT, 1},
    {kParamMircuts.number, PARAM_TYPE_INT, 1},
    {kParamAggcutlim.number, PARAM_TYPE_INT, 10},
    {kParamLandpAuto.number, PARAM_TYPE_INT, 2},
    {kParamReliabilityThreshold.number, PARAM_TYPE_LONG, -2},
    {kParamVarsel.number, PARAM_TYPE_INT, 2},
    {kParamComponentsMode.number, PARAM_TYPE_INT, 2},
    {kParamCutTrial.number, PARAM_TYPE_INT, 2},
    {kParamCoeredind.number, PARAM_TYPE_INT, 3},
    {kParamNodePresolveBudgetScale.number, PARAM_TYPE_DBL, 5.0},
    {kParamSlackPass.number, PARAM_TYPE_INT, 2},
    {kParamDisaggregation.number, PARAM_TYPE_INT, 2},
};

int group_set(DistMipRun *run, int number, int type, double value) {
  Environment *root = root_of(&run->set);
  void *group = run->set.group;
  switch (type) {
    case PARAM_TYPE_INT: return distremote::group_set_int(root, group, number, static_cast<int>(value));
    case PARAM_TYPE_LONG: return distremote::group_set_long(root, group, number, static_cast<int64_t>(value));
    default: return distremote::group_set_dbl(root, group, number, value);
  }
}

}  // namespace

int solverset_tree_search_params(DistMipRun *run, Environment *env) {
  int32_t seed = 0;
  int st = param_get_int(env, ZRV_PARAM_RANDOMSEED, &seed);
  if (!st) st = group_set(run, ZRV_PARAM_RANDOMSEED, PARAM_TYPE_INT, seed);
  for (const TreeSearchSetting &t : kTreeSearchSettings) {
    if (st) break;
    if (param_is_at_default(env, t.number)) st = group_set(run, t.number, t.type, t.value);
  }
  // Nodes kept in a depth heap; no restart inside a node solve (it would
  // redo the root work of a subtree); a soft tree memory limit unless the
  // user set one.
  if (!st) st = group_set(run, kParamDepthHeap.number, PARAM_TYPE_INT, 1);
  if (!st) st = group_set(run, kParamRestartCheckpoint.number, PARAM_TYPE_LONG, -1);
  // A solver's next node solve starts from the branching statistics its
  // last one learned (a fresh solve per node would otherwise learn them anew
  // at every node's root), and its root LP from the basis the last one's
  // root LP ended with instead of a crash basis of the last solution.
  if (!st) st = group_set(run, kParamKeepBranchStatistics.number, PARAM_TYPE_INT, 1);
  if (!st && param_is_at_default(env, kParamTreeMemorySoftLimit.number))
    st = group_set(run, kParamTreeMemorySoftLimit.number, PARAM_TYPE_DBL, 1024.0);
  return st;
}

int solverset_broadcast_cutoff(SolverSet *set, double value) {
  const int param = set->run->root.objsen > 0 ? ZRV_PARAM_CUTUP : ZRV_PARAM_CUTLO;
  if (int st = distremote::group_set_dbl(root_of(set), set->group, param, value)) return st;
  set->cutoff_sent = value;
  for (int32_t i = 0; i < set->nsolvers; ++i) set->solvers[i].cutoff = value;
  return 0;
}

int solverset_disable_presolve_steps(SolverSet *set, int miqp) {
  Environment *root = root_of(set);
  int st = distremote::group_set_int(root, set->group, kParamRangeMerge.number, 0);
  if (!st) st = distremote::group_set_int(root, set->group, kParamVectorGrouping.number, 0);
  if (!st) st = distremote::group_set_int(root, set->group, ZRV_PARAM_PRELINEAR, 0);
  // A tree searched on a remotely presolved problem is exported in the
  // shipped columns, so the solvers keep their presolve; a quadratic model
  // is searched on the shipped problem itself.
  if (!st && miqp) st = distremote::group_set_int(root, set->group, ZRV_PARAM_PREIND, 0);
  if (!st && miqp) st = distremote::group_set_int(root, set->group, ZRV_PARAM_REDUCE, 0);
  return st;
}

int solver_reset_to_root(DistMipSolver *s) {
  if (s->node == s->run->root_node) s->node = nullptr;
  node_release(&s->node);
  const RootBoundSet *b = s->bounds;
  const int rows = distremote::get_numrows(s->env, s->lp);
  if (rows < 0) return ZRVERR_UNSUPPORTED;
  if (rows > b->nrows) {
    if (int st = distremote::del_rows(s->env, s->lp, b->nrows, rows - 1)) return st;
  }
  if (int st = distremote::chg_bds(s->env, s->lp, b->ncols, b->ind, b->lu_L, b->lb)) return st;
  return distremote::chg_bds(s->env, s->lp, b->ncols, b->ind, b->lu_U, b->ub);
}

void solverset_set_limits(SolverSet *set, const SolveLimits *limits) {
  for (int32_t i = 0; i < set->nsolvers; ++i) set->solvers[i].limits = *limits;
}

int solverset_start_all(DistMipRun *run, int skip) {
  SolverSet *set = &run->set;
  Environment *root = root_of(set);
  const DistLimits &lim = run->limits;
  const double seconds = run->stopwatch ? timer_elapsed_seconds(run->env, run->stopwatch) : 0.0;
  const double ticks = run->stopwatch ? timer_elapsed_ticks(run->env, run->stopwatch) : 0.0;
  int st = 0;
  if (!(skip & DIST_SKIP_TIME) && lim.time_limit < kDistNone) {
    const double r = lim.time_limit - seconds;
    st = distremote::group_set_dbl(root, set->group, ZRV_PARAM_TILIM, r > 0 ? r : 0.0);
  }
  if (!st && !(skip & DIST_SKIP_DETTIME) && lim.dettime_limit < kDistNone) {
    const double r = lim.dettime_limit - ticks;
    st = distremote::group_set_dbl(root, set->group, ZRV_PARAM_DETTILIM, r > 0 ? r : 0.0);
  }
  if (!st && !(skip & DIST_SKIP_NODES) && lim.node_limit < kDistNoLimit) {
    const int64_t r = lim.node_limit - run->nodes_total;
    st = distremote::group_set_long(root, set->group, ZRV_PARAM_NODELIM, r > 0 ? r : 0);
  }
  if (!st && !(skip & DIST_SKIP_SOLUTIONS) && lim.solution_limit < kDistNoLimit) {
    // With more than one solution left the master counts them itself.
    const int64_t r = lim.solution_limit - run->inc.solutions;
    if (r <= 1) st = distremote::group_set_long(root, set->group, ZRV_PARAM_INTSOLLIM, r > 0 ? r : 0);
  }
  if (!st && !(skip & DIST_SKIP_ITERATIONS) && lim.iteration_limit < kDistNoLimit) {
    const int64_t r = lim.iteration_limit - run->iterations;
    st = distremote::group_set_long(root, set->group, kParamMipIterationLimit.number, r > 0 ? r : 0);
  }
  if (st) return st;
  solverset_clear_lists(set);
  int32_t i = 0;
  for (; i < set->nsolvers; ++i) {
    DistMipSolver *s = &set->solvers[i];
    s->improvements = 0;
    s->finished_slices = 0;
    s->heap_count_at_start = s->heap.count;
    int started = 0;
    // The group holds the limits already.
    st = solver_dispatch(s, &started, DIST_SKIP_ALL);
    if (st) break;
    if (started) solverset_append(set, SOLVER_LIST_RUNNING, s);
  }
  if (!st) return 0;
  for (int32_t j = 0; j < i; ++j)
    if (set->solvers[j].call) distremote::async_interrupt(root, set->solvers[j].call);
  for (int32_t j = 0; j < set->nsolvers; ++j) solver_collect_solve(&set->solvers[j], nullptr, nullptr);
  solverset_clear_lists(set);
  return st;
}

int solverset_poll_call(DistMipRun *run, DistMipSolver *s, int *state) {
  *state = 0;
  if (!s->call) return 0;
  if (distremote::async_test(distmip_root_env(run), s->call, state)) return 1;
  return 0;
}
