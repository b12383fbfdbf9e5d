// Populate: fills the solution pool of a MIP through the MIP optimizer in up
// to two phases, an ordinary search and a continued search that keeps
// enumerating solutions, and puts every parameter it changed back.
#include <cmath>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/pool/solution_pool.h"
#include "mip/data/result_queries.h"
#include "mip/search/progress_queries.h"
#include "mip/search/stop_tests.h"
#include "mip/search/node_log.h"
#include "mip/search/populate.h"
#include "mip/search/nodes/tree_owner_reads.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/nameset.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

constexpr int64_t kNoLimit = 9223372036800000000LL;
constexpr int kDiscardResults = 53;

constexpr int kCutParams[] = {ZRV_PARAM_DISJCUTS,   ZRV_PARAM_FRACCUTS,     ZRV_PARAM_MIRCUTS,  ZRV_PARAM_CLIQUES,
                              ZRV_PARAM_COVERS,     ZRV_PARAM_BQPCUTS,      ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FLOWPATHS,
                              ZRV_PARAM_GUBCOVERS,  ZRV_PARAM_IMPLBD,       ZRV_PARAM_LOCALIMPLBD, ZRV_PARAM_ZEROHALFCUTS,
                              ZRV_PARAM_MCFCUTS,    ZRV_PARAM_LANDPCUTS};

bool closed_status(int s) {
  return s == ZRV_MIP_INFEASIBLE || s == ZRV_MIP_ERROR_NO_SOLUTION || s == ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION ||
         s == ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE || s == ZRV_MIP_UNBOUNDED || s == ZRV_MIP_INF_OR_UNBD ||
         s == ZRV_MIP_RELAXATION_UNBOUNDED;
}

bool holds_incumbent(Problem *lp) { return mipdata_answer_question(lp, &kAskIncumbent, nullptr) != 0; }

// The phase and the counts the search's limits read.
int32_t phase_of(const Problem *lp) {
  const int f = solnpool_filter_flags(const_cast<Problem *>(lp));
  return f < 0 ? 0 : f;
}
// Replaced and earlier solutions count too, so a full pool that only swaps members still moves
// towards the limit: 8 members, 3 replaced and 2 prior give 13.
int64_t count_of(const Problem *lp) {
  SolutionPool *r = solnpool_get_run_pool(const_cast<Problem *>(lp), nullptr, 0);
  return r ? int64_t{r->count} + r->n_replaced + r->n_prior : 0;
}

struct InstallLimitHooks {
  InstallLimitHooks() {
    mip_limit_hooks.populate_phase = phase_of;
    mip_limit_hooks.populate_count = count_of;
  }
} install_limit_hooks;

// What populate changes, put back on every return: the values its phases
// run with live in its run scope.
struct PopulateGuard {
  Environment *env;
  PoolFilterSet *filters = nullptr;
  ParamRunScope params;
  explicit PopulateGuard(Environment *e) : env(e), params(e) {}
  // phases hands over the filter set once it has one, so a failure before that leaves nothing to
  // reset. last_phase is not reset, because the next call chooses its phase from it.
  ~PopulateGuard() {
    params.end();
    if (filters) filters->phase_marker = filters->populate_phase = 0;
  }
};

int run_mip(Environment *env, Problem *lp) { return entry_mip_optimize(env, lp, nullptr); }

// Lowers a 64-bit limit by the amount used; true when it is used up.
bool spend(Environment *env, ParamRunScope *params, const ParamKey<int64_t> &key, int64_t used) {
  // A limit of 1000 with 300 used becomes 700 and returns false; with 1000 used it becomes 0 and
  // returns true. An unlimited one is left alone.
  const int64_t left = key.get(env);
  if (left >= kNoLimit) return false;
  const int64_t rest = left - used;
  params->set(key, rest > 0 ? rest : 0);
  return rest <= 0;
}

int phases(Environment *env, Problem *lp, PopulateGuard *g) {
  PoolFilterSet *f = nullptr;
  if (int st = solnpool_filters_get_or_create(&f, env, lp)) return st;
  SolutionPool *pool = nullptr;
  if (int st = solnpool_create(&pool, env, lp, POOL_MODE_PROBLEM)) return st;
  if (!f || !pool) return ZRVERR_NO_MEMORY;
  g->filters = f;
  const int32_t advind = param_int(env, ZRV_PARAM_ADVIND);
  if (advind == 0 && f->populate_phase != 2) {
    solnpool_clear(env, pool, f, 0);
    solnpool_reset_counters(pool);
    solnpool_filters_reset_state(f);
  }
  // The limit counts the solutions this call adds.
  const int64_t raised = int64_t{param_int(env, ZRV_PARAM_POPULATELIM)} + pool->count;
  g->params.set(kParamPopulatelim, static_cast<int32_t>(raised < 2100000000 ? raised : 2100000000));
  const int level = pool->outdated;

  int32_t intensity = param_int(env, ZRV_PARAM_SOLNPOOLINTENSITY);
  bool phase2 = false, decided = false;
  // Intensity 0 means a choice here: 1 if the last run used 1 and its pool is still current,
  // otherwise 2.
  if (intensity == 0) {
    if (f->last_phase != -1 && f->last_intensity == 1 && advind != 0 && level == 0) intensity = 1;
    else intensity = 2;
  }
  if (advind == 0) {
    solnpool_clear(env, pool, f, 0);
    decided = true;
  } else if (level != 0) {
    decided = true;
  }
  if (!decided) {
    if (f->n_deleted > 0 || f->last_intensity < intensity) {
      lp_invalidate_for_change(env, lp, kDiscardResults);
    } else if (closed_status(lp->solstat)) {
      f->last_phase = 1;
      return 0;
    } else {
      const MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
      const bool optimal = lp->solstat == ZRV_MIP_OPTIMAL || lp->solstat == ZRV_MIP_OPTIMAL_TOLERANCE;
      const bool open = rec && rec->tree && !optimal;
      const bool inc = holds_incumbent(lp);
      if (f->last_phase == 2) phase2 = true;
      else if (f->last_phase == 0) phase2 = (open && inc) || optimal || (intensity == 1 && pool->count > 0);
      else if (f->last_phase == 1) phase2 = optimal;
    }
  }
  solnpool_mark_changed(env, lp, level);
  g->params.set(kParamSolnpoolintensity, intensity);

  int32_t c0 = pool->count, c1 = pool->count, r0 = pool->n_replaced;
  if (!phase2) {
    if (param_int(env, ZRV_PARAM_MIPDISPLAY) != 0) msg_printf(env->chan_results, "\nPopulate: phase I \n");
    f->populate_phase = 1;
    c0 = pool->count;
    r0 = pool->n_replaced;
    if (int st = run_mip(env, lp)) return st;
    f->last_phase = 1;
    f->phase_marker = 1;
    const int s = lp->solstat;
    if (closed_status(s) || s == ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION) return 0;
    if (lp->mip && lp->mip->solve) lp->mip->solve->ending_status = 0;
    int st = 0;
    const int64_t nodes = mipdata_get_nodecnt(env, lp, &st);
    const int64_t iters = mipdata_get_mipitcnt(env, lp, &st);
    const bool inc = holds_incumbent(lp);
    if (s == ZRV_MIP_TIME_LIMIT || s == ZRV_MIP_TIME_LIMIT_NO_SOLUTION || s == ZRV_MIP_DETTIME_LIMIT ||
        s == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION || s == ZRV_MIP_ABORTED || s == ZRV_MIP_ABORTED_NO_SOLUTION) return 0;
    if (spend(env, &g->params, kParamNodelim, nodes > 0 ? nodes : 0)) {
      // The search may have ended otherwise, for instance as optimal, exactly when the nodes ran
      // out; the status is rewritten to show that the enumeration was cut short.
      if (s != ZRV_MIP_NODE_LIMIT && s != ZRV_MIP_NODE_LIMIT_NO_SOLUTION) lp->solstat = inc ? ZRV_MIP_NODE_LIMIT : ZRV_MIP_NODE_LIMIT_NO_SOLUTION;
      return 0;
    }
    if (spend(env, &g->params, kParamMipIterationLimit, iters > 0 ? iters : 0)) {
      // The no-solution form already returned above, so one comparison is enough.
      if (s != ZRV_MIP_ITERATION_LIMIT) lp->solstat = inc ? ZRV_MIP_ITERATION_LIMIT : ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION;
      return 0;
    }
    c1 = pool->count;
    const int32_t lim = param_int(env, ZRV_PARAM_POPULATELIM);
    if (!(lim >= 2100000000 || int64_t{lim} + c0 - c1 > 0)) return 0;
  }

  if (closed_status(lp->solstat)) return 0;
  if (lp->solstat == ZRV_MIP_OPTIMAL || lp->solstat == ZRV_MIP_OPTIMAL_TOLERANCE) pool->proven = 1;
  if (param_int(env, ZRV_PARAM_MIPDISPLAY) != 0) msg_printf(env->chan_results, "\nPopulate: phase II \n");
  f->populate_phase = 2;
  if (f->phase_marker == 1) {
    f->phase_marker = 2;
    // The solutions phase I added are found again by phase II.
    const int32_t added = pool->count - c0;
    if (intensity != 1 && added > 0) {
      solnpool_delete_range_locked(env, pool, f, c0, pool->count - 1, 0);
      // Phase I's replacements leave the count again, since count_of would charge them to phase
      // II's limit.
      pool->n_replaced = r0;
    }
    if (pool->names) {
      const int32_t top = nameset_default_counter(pool->names) - (intensity == 1 ? c1 - c0 : added);
      nameset_set_default_counter(pool->names, top > 0 ? top : 0);
    }
  }
  if (lp->mip && lp->mip->solve) lp->mip->solve->ending_status = 0;
  g->params.set(kParamRestartCheckpoint, int64_t{-1});
  g->params.set(kParamRepeatpresolve, 0);
  for (int num : kCutParams) g->params.set_int(num, -1);
  // Only this exact setting is replaced, here and for kParamBttol; other choices by the user
  // remain.
  if (kParamNodesel.get(env) == 1) g->params.set(kParamNodesel, 4);
  if (kParamBttol.get(env) == 0.9999) g->params.set(kParamBttol, 0.1);
  if (intensity == 1) {
    g->params.set(kParamPolishHeuristicFreq, int64_t{1});
    g->params.set(kParamRinsheur, int64_t{1});
  }
  if (int st = run_mip(env, lp)) return st;
  f->last_phase = 2;
  if (holds_incumbent(lp)) {
    double v = 0, b = 0;
    const int sense = lp->data->objsense;
    if (int st = mipdata_read_incumbent_solution(env, lp, &v, nullptr, nullptr, 0, -1, 0, -1)) return -st;
    if (int st = mipdata_get_best_objval(env, lp, &b)) return -st;
    // The sense turns the gap positive for both directions: minimising 100 against a bound of 98
    // gives 2, and so does maximising 98 against 100 with sense -1.
    const double d = v * sense - b * sense;
    const MipSettings *run = lp->mip && lp->mip->solve ? &lp->mip->solve->settings : nullptr;
    // Proven when either tolerance covers the gap: at value 100 and relative gap 0.0001 a
    // difference of 0.005 is within 0.01. The factor just above 1 absorbs rounding and 1e-10 keeps
    // the base from being zero.
    if (mip_settings_abs_gap(env, run) * 1.0000000000001 >= d || (std::fabs(v) + 1e-10) * mip_settings_rel_gap(env, run) >= d)
      pool->proven = 1;
  }
  return 0;
}

}  // namespace

int solnpool_populate(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  Problem *use = lp;
  if (!lp_resolve_fixed_for_solve(lp, &use) || !lp_is_valid(use)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_mip(use) && !use->data->ctype) return ZRVERR_NOT_MIP;
  const int32_t capacity = solnpool_capacity(env);
  if (capacity < 0) return 0;
  if (capacity == 0) {
    msg_printf(env->chan_warning, "Warning: the solution pool needs a positive capacity in order to be populated.\n");
    if (PoolFilterSet *f = solnpool_get_filters(use, nullptr)) f->last_phase = 1;
    return 0;
  }
  if (int st = lp_flush_pending(env, use)) return st;
  PopulateGuard guard(env);
  return phases(env, use, &guard);
}

namespace {

// The run pool's services to the search: the count the node log reports
// (members, replaced ones and those carried from earlier runs) and the
// random state of the tree's pool-window keys, kept with the pool so that
// the same insertions draw the same keys in every run.
int64_t run_pool_count(const MipSolveRecord *solve) {
  const SolutionPool *pool = solve ? solve->pool : nullptr;
  // -1 sets a missing pool apart from one that has counted nothing, which gives 0.
  if (!pool) return -1;
  return int64_t{solnpool_count(pool)} + solnpool_removed_count(pool) + solnpool_prior_count(pool);
}

// Points into the pool itself, so draws made through it are kept there and the pointer is valid
// only while the pool lives.
uint64_t *run_pool_random_state(MipSolveRecord *solve) {
  return solve && solve->pool ? &solve->pool->node_rand_state : nullptr;
}

// Assigns single members, leaving the tree's worth_exploring hook to whoever installs it.
struct InstallHooks {
  InstallHooks() {
    nodelog_hooks.pool_count = run_pool_count;
    tree_service_hooks.pool_random_state = run_pool_random_state;
  }
} install_hooks;

}  // namespace
