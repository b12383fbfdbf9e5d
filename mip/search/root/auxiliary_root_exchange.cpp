// The exchange between the main root and the auxiliary root threads (see
// auxiliary_root_exchange.h).
#include "mip/search/root/auxiliary_root_exchange.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/run/best_bound.h"
#include "mip/search/nodes/tree.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/search/nodes/run_records.h"
#include "mip/run/control_record.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/heur/heuristic_services.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/mt/thread.h"
#include "runtime/params.h"

namespace {

constexpr SyncOptions kDefaultOptions = {
    .direction = SYNC_PUSH | SYNC_PULL,
    .what = SYNC_INCUMBENT | SYNC_BOUNDS | SYNC_BEST_BOUND | SYNC_LP_STATS,
    .interval = 0,
    .last = 0,
    .recompute = 0,
    .loop_side = 0,
    .main_side = 0,
    .cut_mark = 0,
    .live_search = 0,
    .seen_update = -1,
    .seen_record = nullptr,
};

double pruning_objective(const MipSolveRecord *rec) {
  return rec && rec->incumbent ? incumbent_get_pruning_objective(rec->incumbent) : INCUMBENT_NONE;
}

double cutoff_of(Environment *env, MipSolveRecord *rec) {
  return rec && rec->incumbent ? incumbent_get_cutoff(env, rec->incumbent) : INCUMBENT_NONE;
}

uint64_t tick_count(Environment *env) { return __atomic_load_n(&env_counter(env)->count, __ATOMIC_RELAXED); }

// A counter of a record that the workers of a running search advance.
int64_t counter(const int64_t &c) { return __atomic_load_n(&c, __ATOMIC_RELAXED); }

// The main side's offer of an unpolished shared incumbent (see
// SyncShared::point_unpolished) through its node LP is made once the team
// lock is released: the values and tag are copied under the lock. Solved
// under the lock, that LP held every task's exchange (and, in a
// deterministic team, the clocks of the members waiting behind them) for
// the length of the solve. What the main side accepts reaches the shared
// state at its next exchange, whose push finds it better than the shared
// incumbent. The shared bounds, valid below the shared cutoff only, stay out
// of the main side's under the first lock, as its cutoff is not there yet;
// once the point is taken the lock is taken again for them.
struct DeferredOffer {
  std::vector<double> x;
  int32_t tag = 0;
  bool due = false;
};

// A participant with a problem of its own (the main root, the root-loop
// task) takes the shared solution as a solution found on its current node:
// it must hold on the participant's problem (rows, bounds, integrality, sets
// and lazy rows) and below its pruning objective. With polish (the main
// side, whose incumbent is the run's answer) and its node LP at hand, the
// point is then installed as a heuristic's point is: the node is packed,
// the integer columns are fixed at the point's values and the LP over the
// rest decides (within the root bounds, through the incumbent's
// acceptance), and the node LP is restored to the node on every path.
// Otherwise the point enters at the objective its values give: the
// root-loop task needs the point for its cutoff only, and its LP re-solve,
// made under the team lock, kept the main side waiting for seconds on a
// model with thousands of continuous columns. The main side polishes only a
// point the feasibility task found (its objective is zero there), whose
// continuous part it re-optimises and pushes back. The points of the
// root-loop and tree tasks come from their LPs and heuristics on the same
// objective over the same rows: the fixed LP gave them back at the value
// they came with, at the cost of a solve over every continuous column (on a
// model with thousands of them, a fifth of the main root's ticks went into
// these solves) and of a second wait for the team lock.
// A new incumbent gets a progress line in the node log. *accepted is 1 when
// the solution was installed.
int pull_into_problem(Environment *env, MipSolveRecord *rec, Problem *lp, MipLpContext *ctx_lp, const double *x,
                      int32_t tag, bool polish, int32_t *accepted) {
  *accepted = 0;
  IncumbentState *pi = rec->incumbent;
  if (!lp->data || incumbent_get_column_count(pi) != lp->data->ncols) return 0;
  int feasible = 0;
  if (int st = mipdata_solution_is_feasible(env, lp, lp->data->ctype, nullptr, nullptr, x, &feasible)) return st;
  if (!feasible) return 0;
  if (!lazy_rows_hold(lp, x, kParamEprhs.get(env))) return 0;
  double value = presolve_objval_from_x(lp, x, env_counter(env)) * (lp->data->objsense < 0 ? -1.0 : 1.0);
  if (!(value < pruning_objective(rec))) return 0;
  MipControl *control = lp->mip ? lp->mip->control : nullptr;
  Problem *node_lp = lp->node;
  if (polish && node_lp && node_lp->data && control && control->node_x && node_lp->data->ncols >= lp->data->ncols) {
    BbNode *node = node_create();
    if (!node) return ZRVERR_NO_MEMORY;
    HeurContext ctx;
    heur_context_init(&ctx, mip_heur_search_ops(), env, rec, lp, node_lp, lp->mip, ctx_lp, node);
    int st = ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, node);
    if (!st) {
      // From here the node LP goes back to the packed node whatever happens.
      int32_t found = 0;
      double objective = INCUMBENT_NONE;
      st = heur_fix_and_solve(&ctx, x, 0, tag, nullptr, 0, nullptr, nullptr, nullptr, &found, nullptr, &objective);
      if (!st && found) *accepted = 1, value = objective;
      st = heur_restore_node_lp(&ctx, 0, st);
    }
    mip_node_free(env, &node);
    if (st) return st;
  } else {
    const int64_t nodes = counter(rec->counters.nodes_done);
    if (int st = incumbent_update(pi, env, lp, rec->pool, -1, rec->summary.restart_count, value, nodes,
                                  nodes + rec->node_offset, counter(rec->counters.plain_node_counter), tag, x, 0,
                                  lp->data->ncols, nullptr, 0, nullptr, nullptr, 0, accepted))
      return st;
  }
  if (*accepted && control && rec->node_log && control->display != 0) {
    NodeLogHandle handle{rec->node_log, 0};
    Problem *log_lp = node_lp ? node_lp : lp;
    mip_nodelog_incumbent_line(env, &handle, rec, control, log_lp, value, 0, counter(rec->counters.lp_iterations),
                               1);
  }
  return 0;
}

// The incumbent part of one exchange: a pull the participant takes leaves
// out the push of the same exchange. The pull is made once per shared
// incumbent: the participant's own copy of a point it took may carry an
// objective a rounding above the shared one (the LP of its node decided
// it), and offering the same point again on every exchange re-solved the
// node LP each time for nothing.
int exchange_incumbent(Environment *env, SyncShared *sh, MipSolveRecord *rec, Problem *lp, MipLpContext *ctx,
                       SyncOptions *o, DeferredOffer *deferred) {
  IncumbentState *si = sh->shared->incumbent, *pi = rec->incumbent;
  if (!si || !pi) return 0;
  const int32_t n = std::max(incumbent_get_column_count(si), incumbent_get_column_count(pi));
  std::vector<double> x;
  try {
    x.resize(static_cast<size_t>(std::max(n, 1)));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  const double ps = pruning_objective(sh->shared), pp = pruning_objective(rec);
  bool skip_push = false;

  const bool unseen = o->seen_record != rec || incumbent_get_update_count(si) != o->seen_update;
  if ((o->direction & SYNC_PULL) && unseen && incumbent_has_x(si) && (o->recompute || pp > ps)) {
    double obj = INCUMBENT_NONE;
    int st = incumbent_copy_out(env, si, &obj, x.data(), nullptr, nullptr, nullptr, nullptr);
    if (st && st != ZRVERR_ARRAY_TOO_SHORT) return st;
    int32_t accepted = 0;
    if (lp && o->main_side && sh->point_unpolished) {
      try {
        deferred->x.assign(x.begin(), x.end());
      } catch (...) {
        return ZRVERR_NO_MEMORY;
      }
      deferred->tag = incumbent_get_tag(si);
      deferred->due = true;
      accepted = 1;  // no push of the participant's (worse) incumbent in this exchange
    } else if (lp) {
      st = pull_into_problem(env, rec, lp, ctx, x.data(), incumbent_get_tag(si), false, &accepted);
    } else {
      // No incumbent callback runs on a clone: with recompute -1 the
      // solution is taken at the clone's objective, which is zero.
      const double offer = o->recompute == -1 ? 0.0 : ps;
      const int64_t nodes = counter(rec->counters.nodes_done);
      st = incumbent_update(pi, env, nullptr, nullptr, -1, rec->summary.restart_count, offer, nodes,
                            nodes + rec->node_offset, counter(rec->counters.plain_node_counter),
                            incumbent_get_tag(si), x.data(),
                            incumbent_x_is_stale(si), 0, nullptr, 0, nullptr, nullptr, 0, &accepted);
    }
    if (st) return st;
    o->seen_update = incumbent_get_update_count(si);
    o->seen_record = rec;
    skip_push = accepted != 0;
  }

  if (!skip_push && (o->direction & SYNC_PUSH) && incumbent_has_x(pi) && (o->recompute || ps > pp)) {
    double obj = INCUMBENT_NONE;
    int st = incumbent_copy_out(env, pi, &obj, x.data(), nullptr, nullptr, nullptr, nullptr);
    if (st && st != ZRVERR_ARRAY_TOO_SHORT) return st;
    if (o->recompute) {
      Problem *p = sh->problem;
      if (!p || !p->data || incumbent_get_column_count(pi) != p->data->ncols) return 0;
      obj = presolve_objval_from_x(p, x.data(), env_counter(env)) * p->data->objsense;
    } else {
      obj = pp;
    }
    if (obj < ps) {
      MipSolveRecord *s = sh->shared;
      const int32_t tag = o->recompute ? 1 : (incumbent_get_tag(pi) != 0);
      int32_t accepted = 0;
      st = incumbent_update(si, env, nullptr, nullptr, -1, s->summary.restart_count, obj, s->counters.nodes_done,
                            s->counters.nodes_done + s->node_offset, s->counters.plain_node_counter, tag, x.data(),
                            0, 0, nullptr, 0, nullptr, nullptr, 0, &accepted);
      if (st) return st;
      if (accepted) {
        o->seen_update = incumbent_get_update_count(si), o->seen_record = rec;
        sh->point_unpolished = o->recompute ? 1 : 0;
      }
    }
  }
  return 0;
}

void exchange_best_bound(Environment *env, SyncShared *sh, MipSolveRecord *rec, const SyncOptions *o) {
  MipSolveRecord *s = sh->shared;
  if (!s->bestbound || !rec->bestbound) return;
  const double bs = mipdata_bestbound_get(s->bestbound);
  if ((o->direction & SYNC_PULL) && !o->live_search) {
    if (bs > mipdata_bestbound_get(rec->bestbound)) mipdata_bestbound_fill(rec->bestbound, bs);
    rec->record_bound = std::max(rec->record_bound, bs);
    if (o->main_side) rec->other_root_bound = sh->loop_root_bound;
    else if (o->loop_side) rec->other_root_bound = sh->main_root_bound;
  }
  // A running search's best bound is not pushed: read from one worker's
  // progress report while the others move nodes between the tree and their
  // hands, it may leave out a node in flight, and a bound taken past the
  // optimum ends the receiver's search at a worse solution. The exchange
  // after the search pushes the bound it ended with.
  if ((o->direction & SYNC_PUSH) && !o->live_search) {
    // The participant's bound holds for the solutions below its cutoff;
    // capped at that cutoff it holds for every solution. A search stopped
    // short (a limit, or the signal at the root's end) put the nodes its
    // workers held back into its tree, where no entry of the best-bound
    // vector covers them: their bound counts too, or a stopped search would
    // pass for a closed one and push its cutoff.
    double own = mipdata_bestbound_get(rec->bestbound);
    if (rec->tree && !tree_is_empty(rec->tree)) own = std::min(own, tree_open_bound(rec->tree));
    const double bp = std::min(own, cutoff_of(env, rec));
    if (bp > mipdata_bestbound_get(s->bestbound)) mipdata_bestbound_fill(s->bestbound, bp);
    if (o->main_side) sh->main_root_bound = rec->root_bound_after_cuts;
    else if (o->loop_side) sh->loop_root_bound = rec->root_bound_after_cuts;
  }
}

void exchange_bounds(Environment *env, SyncShared *sh, MipSolveRecord *rec, const SyncOptions *o) {
  MipSolveRecord *s = sh->shared;
  if (!s->glob_lb || !s->glob_ub || !rec->glob_lb || !rec->glob_ub || rec->ncols != s->ncols) return;
  bool pull = o->direction & SYNC_PULL, push = o->direction & SYNC_PUSH;
  const double cs = cutoff_of(env, s), cp = cutoff_of(env, rec);
  if (cs < cp || o->live_search) pull = false;
  if (cs > cp) push = false;
  if (!pull && !push) return;
  const int64_t len = int64_t{s->ncols} + sh->nrows;
  for (int64_t k = 0; k < len; ++k) {
    const double lb = std::max(s->glob_lb[k], rec->glob_lb[k]);
    const double ub = std::min(s->glob_ub[k], rec->glob_ub[k]);
    if (push) s->glob_lb[k] = lb, s->glob_ub[k] = ub;
    if (pull) rec->glob_lb[k] = lb, rec->glob_ub[k] = ub;
  }
  tick_add(env_counter(env), static_cast<uint64_t>(2 * len));
}

// The loop side's new cuts (from its cut mark on) replace the shared pool's.
int push_cuts(Environment *env, SyncShared *sh, MipSolveRecord *rec, const SyncOptions *o) {
  cutpool_clear(env, sh->cut_pool);
  CutPool *from = rec->cut_pools ? rec->cut_pools->shared : nullptr;
  if (!from) return 0;
  int st = lock_rw_read(env, &from->lock);
  if (st) return st;
  for (int32_t k = std::max(o->cut_mark, 0); k < from->count && !st; ++k) {
    const Cut *c = from->slots[k];
    if (!c || c->tag < 0) continue;
    Cut copy = *c;
    copy.shared = 0;  // stored in the shared pool's own storage
    st = cutpool_insert_locked(env, sh->cut_pool, &copy, nullptr, nullptr);
  }
  lock_rw_unlock(&from->lock);
  return st;
}

// The shared pool's cuts enter the main side's set (its shared pool and
// active list); the shared pool is emptied even when that fails. The set
// takes copies in its own storage: the shared pool keeps its cuts by
// reference (marked shared) in storage that goes with the exchange when the
// auxiliary threads end, while the set keeps its cuts for the run.
int import_cuts(Environment *env, SyncShared *sh, MipSolveRecord *rec) {
  int st = 0;
  CutPoolSet *set = rec->cut_pools;
  if (set && cutpool_live_count(sh->cut_pool) > 0) {
    CutPool *target = cutpool_set_get_pool(set, 0);
    if (!target) st = ZRVERR_NULL_POINTER;
    for (int32_t k = 0; k < sh->cut_pool->count && !st; ++k) {
      const Cut *c = sh->cut_pool->slots[k];
      if (!c || c->tag < 0) continue;
      Cut copy = *c;
      copy.shared = 0;  // copied into the set's storage
      st = cutpool_insert_locked(env, target, &copy, nullptr, nullptr);
    }
    if (!st) st = cutpool_set_merge_thread(env, set, 0, nullptr, nullptr);
  }
  cutpool_clear(env, sh->cut_pool);
  return st;
}

}  // namespace

ThreadPool *sync_current_team(Environment *env) {
  auto *w = env ? static_cast<WorkerRecord *>(env->team) : nullptr;
  return w ? w->team : nullptr;
}

SyncShared *sync_shared_create(Environment *env, Problem *lp, ThreadPool *team, MipSolveRecord *rec, int *status) {
  int st = 0;
  if (status) *status = 0;
  if (!env || !lp || !rec) {
    if (status) *status = ZRVERR_NULL_POINTER;
    return nullptr;
  }
  auto *sh = static_cast<SyncShared *>(mem_calloc(1, sizeof(SyncShared)));
  if (!sh) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  sh->env = env;
  sh->problem = lp;
  sh->team = team;
  sh->main_root_bound = MIP_NO_BOUND;
  sh->loop_root_bound = MIP_NO_BOUND;
  sh->nrows = lp->data ? lp->data->nrows : 0;
  sh->shared = mipdata_solve_record_clone(
      env, env, lp, rec, MIP_COPY_INDEPENDENT | MIP_COPY_NO_CUTS | MIP_COPY_FRESH_CLIQUES | MIP_COPY_FRESH_IMPL, &st);
  if (!st && sh->shared->incumbent) incumbent_set_fixing_problem(sh->shared->incumbent, nullptr, 1);
  if (!st && rec->run_record) {
    st = runrec_clone(env, rec->run_record, &sh->run_records);
    if (!st) sh->shared->run_record = sh->run_records;
  }
  if (!st) st = cutpool_create(env, 50, 500, CUTPOOL_NO_INDEX, 1, nullptr, &sh->cut_pool);
  if (st) {
    sync_shared_free(env, &sh);
    if (status) *status = st;
    return nullptr;
  }
  return sh;
}

void sync_shared_free(Environment *env, SyncShared **shared) {
  if (!shared || !*shared) return;
  SyncShared *sh = *shared;
  if (sh->run_records) runrec_free(&sh->run_records);
  if (sh->shared) {
    sh->shared->run_record = nullptr;
    mipdata_solve_record_free(env, &sh->shared);
  }
  if (sh->cut_pool) cutpool_free(&sh->cut_pool);
  mem_free(shared);
}

SyncOptions *sync_options_create(int *status) {
  auto *o = static_cast<SyncOptions *>(mem_alloc(sizeof(SyncOptions)));
  if (status) *status = o ? 0 : ZRVERR_NO_MEMORY;
  if (o) *o = kDefaultOptions;
  return o;
}

void sync_options_defaults(SyncOptions *o) { *o = kDefaultOptions; }

void sync_options_free(SyncOptions **options) {
  if (options && *options) mem_free(options);
}

void sync_options_set_direction(SyncOptions *o, int32_t direction) { o->direction = direction; }
void sync_options_set_what(SyncOptions *o, int32_t what) { o->what = what; }
void sync_options_set_recompute(SyncOptions *o, int32_t recompute) { o->recompute = recompute; }
void sync_options_set_loop_side(SyncOptions *o, int32_t on) { o->loop_side = on; }
void sync_options_set_main_side(SyncOptions *o, int32_t on) { o->main_side = on; }
void sync_options_set_cut_mark(SyncOptions *o, int32_t mark) { o->cut_mark = mark; }
void sync_options_set_interval(SyncOptions *o, int64_t interval) { o->interval = interval; }
int32_t sync_options_get_direction(const SyncOptions *o) { return o->direction; }
int32_t sync_options_get_what(const SyncOptions *o) { return o->what; }
int64_t sync_options_get_interval(const SyncOptions *o) { return o->interval; }

int sync_exchange(Environment *env, SyncShared *shared, MipSolveRecord *rec, Problem *lp, MipLpContext *ctx,
                  SyncOptions *options) {
  (void)ctx;
  if (!shared || !rec || !options || !shared->shared) return 0;
  SyncOptions *o = options;
  if (o->direction == 0 || o->what == 0) return 0;
  const uint64_t now = tick_count(env);
  if (o->interval > 0 && static_cast<int64_t>(now) - o->last < o->interval) return 0;

  if (int st = team_lock_team(env, shared->team)) return st;
  const bool reduce3 = param_int(env, ZRV_PARAM_REDUCE) == 3;
  int st = 0;
  DeferredOffer deferred;
  if (o->what & SYNC_INCUMBENT) st = exchange_incumbent(env, shared, rec, lp, ctx, o, &deferred);
  if (!st && reduce3 && (o->what & SYNC_BEST_BOUND)) exchange_best_bound(env, shared, rec, o);
  if (!st && reduce3 && (o->what & SYNC_BOUNDS)) exchange_bounds(env, shared, rec, o);
  if (!st && (o->what & SYNC_LP_STATS) && !o->live_search) {
    if (o->direction & SYNC_PUSH) mipdata_lpalg_stats_merge(shared->shared, rec);
    if (o->direction & SYNC_PULL) mipdata_lpalg_stats_merge(rec, shared->shared);
  }
  if (!st && reduce3 && shared->cut_pool) {
    bool other_better = false;
    if (o->main_side) {
      const double b = rec->root_bound_after_cuts;
      other_better = shared->loop_root_bound > b + (std::fabs(b) + 1) * 1e-5 + 1e-10;
    }
    if ((o->what & SYNC_CUTS) || other_better) {
      if (o->main_side && (o->direction & SYNC_PULL)) st = import_cuts(env, shared, rec);
      else if (o->loop_side && (o->direction & SYNC_PUSH)) st = push_cuts(env, shared, rec, o);
    }
  }
  o->last = static_cast<int64_t>(tick_count(env));
  team_unlock_team(env, shared->team);
  if (!st && deferred.due) {
    int32_t accepted = 0;
    st = pull_into_problem(env, rec, lp, ctx, deferred.x.data(), deferred.tag, true, &accepted);
    // With the point taken the main side's cutoff is at least the shared
    // one: the shared bounds held back above come in now (the last exchange
    // with a task has no next one to bring them).
    if (!st && accepted && reduce3 && (o->what & SYNC_BOUNDS)) {
      if ((st = team_lock_team(env, shared->team))) return st;
      exchange_bounds(env, shared, rec, o);
      team_unlock_team(env, shared->team);
    }
  }
  return st;
}

int sync_root_cut_off(Environment *env, SyncShared *shared, MipSolveRecord *rec, Problem *lp, SyncOptions *options,
                      double root_bound, int32_t *cut_off) {
  *cut_off = 0;
  if (!shared || !shared->shared || !rec || !rec->incumbent || !lp || !options) return 0;
  if (cutoff_of(env, rec) <= root_bound) {
    *cut_off = 1;
    return 0;
  }
  SyncOptions *o = options;
  const uint64_t now = tick_count(env);
  if (o->interval > 0 && static_cast<int64_t>(now) - o->last < o->interval) return 0;
  if (shared->team && sync_current_team(env) != shared->team) return 0;
  IncumbentState *si = shared->shared->incumbent;
  if (!si) return 0;
  DeferredOffer take;
  if (int st = team_lock_team(env, shared->team)) return st;
  int st = 0;
  if (incumbent_get_update_count(si) != o->seen_update && incumbent_has_x(si) &&
      cutoff_of(env, shared->shared) <= root_bound) {
    o->seen_update = incumbent_get_update_count(si);
    try {
      const int32_t n = std::max({incumbent_get_column_count(si), lp->data ? lp->data->ncols : 0, 1});
      take.x.resize(static_cast<size_t>(n));
      double obj = INCUMBENT_NONE;
      st = incumbent_copy_out(env, si, &obj, take.x.data(), nullptr, nullptr, nullptr, nullptr);
      if (st == ZRVERR_ARRAY_TOO_SHORT) st = 0;
      take.tag = incumbent_get_tag(si);
      take.due = st == 0;
    } catch (...) {
      st = ZRVERR_NO_MEMORY;
    }
  }
  o->last = static_cast<int64_t>(tick_count(env));
  team_unlock_team_read(env, shared->team);
  if (st || !take.due) return st;
  int32_t accepted = 0;
  if ((st = pull_into_problem(env, rec, lp, nullptr, take.x.data(), take.tag, false, &accepted))) return st;
  *cut_off = cutoff_of(env, rec) <= root_bound;
  return 0;
}
