// Worker 0's restart check: whether the search goes on, moves its
// checkpoint, or ends so that the run restarts.
#include <algorithm>
#include <cmath>

#include "mip/heur/zero_objective_clone.h"
#include "mip/run/best_bound.h"
#include "mip/run/worker_context.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/tree/tree_worker.h"
#include "mip/run/solve_record.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

constexpr int kRestart = 201;
constexpr double kInf = 1e75;

int64_t long_param(Environment *env, int num) {
  int64_t v = 0;
  return param_get_long(env, num, &v) == 0 ? v : 0;
}

// The zero-objective clone is due once per search, on a problem it can
// answer (no quadratic constraints, sets, lazy constraints or incumbent
// callback), and only with a worker context to run it in.
bool zero_clone_due(Environment *env, const TreeWorker *w, MipWorker *worker) {
  return worker && w->shared->zero_clone_runs == 0 &&
         heur_zero_objective_clone_applies(env, w->mip_lp, w->own_control);
}

// The clone on worker 0's node LP, its incumbent offered to the shared
// record (in deterministic mode the other workers wait for worker 0's turn
// meanwhile). The held node, when the node LP still holds it, is packed by
// the clone and so installed again by the next batch, whatever the clone's
// end; a packed node is installed anyway. Only a lack of memory comes back.
int run_zero_clone(Environment *env, TreeWorker *w, MipWorker *worker, BbNode *node) {
  MipSolveRecord *s = w->shared;
  HeurContext ctx;
  heur_context_for_worker(worker, node && node->packed != 'T' ? node : nullptr, mip_heur_search_ops(), &ctx);
  ctx.solve = s;
  ctx.open_nodes = int32_t(std::min<int64_t>(solve_read(s->counters.nodes_open), INT32_MAX));
  const int st = heur_zero_objective_clone_tree(&ctx);
  if (s->incumbent && incumbent_get_thread_count(s->incumbent) > 1)
    incumbent_merge_thread(s->incumbent, env, ctx.thread);
  return st;
}

}  // namespace

int mip_tree_restart_check(Environment *env, TreeWorker *w, int holds, MipWorker *worker, BbNode *node) {
  MipSolveRecord *s = w->shared;
  MipControl *c = w->own_control;
  RunRecord *runs = s->run_record;
  const int64_t N = solve_read(s->counters.nodes_done);
  const int64_t K = s->checkpoint_nodes;
  if (K < 1) return 0;
  const int64_t mark = runrec_get_mark(env, runs);
  if (mark > 0 && N >= mark + 50) return kRestart;
  if (N < K) return 0;

  IncumbentState *inc = s->incumbent;
  bool has_inc = inc && incumbent_exists(inc);
  int64_t latest_value = 0, processed = 0, open = 0, max_open = 0;
  int32_t incumbents = 0;
  double node_bound = -kInf, incumbent_obj = kInf;
  runrec_get_search_summary(env, runs, &latest_value, &processed, &open, &max_open, &incumbents, &node_bound,
                            &incumbent_obj);

  if (s->checkpoint_deferred > 0) {
    const int64_t D = s->checkpoint_deferred;
    // The bound moved well past the last recorded node bound and the tree
    // outgrew what the previous run carried: restart now.
    if (s->objective_value - node_bound > 0.01 * std::max(1.0, std::fabs(node_bound)) && has_inc &&
        s->carried_nodes < solve_read(s->counters.nodes_open))
      return kRestart;
    s->checkpoint_deferred = 0;
    if (N < D) {
      mipdata_set_checkpoint(env, s, D);
      return 0;
    }
  }
  bool tree_empty = true;
  if (s->tree && !lock_rw_read(env, &s->tree->lock)) {
    tree_empty = tree_is_empty(s->tree);
    lock_rw_unlock(&s->tree->lock);
  }
  if (!holds && tree_empty) {
    mipdata_set_checkpoint(env, s, N + 1);
    return 0;
  }
  const int64_t n = std::max(1, w->count);
  const int64_t found = has_inc ? incumbent_found_at_nodes(inc) : 0;
  const int64_t rins = c ? c->rins_freq : 0;
  if (has_inc && N - found / n < 110 && rins != 1 && !(s->strategy_flags[0] & 1u)) {
    mipdata_set_checkpoint(env, s, found / n + 110);
    return 0;
  }

  // A switched-off interval (negative) moves no checkpoint: N + interval
  // would not pass the node count, and every batch would stop at it before
  // its first node. Without it the search goes on with no checkpoint.
  const int64_t interval = long_param(env, kParamRestartCheckpoint.number);
  const int64_t next_interval = interval > 0 ? N + interval : -1;
  const double u = runs ? runrec_growth_average(env, runs) : kInf;
  int64_t rounds = 0, root_value = 0;
  int32_t added = 0;
  double a = kInf, a2 = kInf;
  runrec_get_root_summary(env, runs, &rounds, &added, &root_value, &a, &a2);
  const double b = node_bound;
  uint32_t *flags = s->strategy_flags;

  if (s->run_number == 0) {
    const double m = runs ? runrec_amount_average(env, runs) : kInf;
    const double t = runs ? -0.1 : 0.0;
    const double o = runs ? s->stored_reference : 0.0;
    if (u < o || (!has_inc && m < t)) {
      std::atomic_ref<uint32_t>(flags[0]).fetch_and(~13u, std::memory_order_relaxed);
      mipdata_set_checkpoint(env, s, next_interval);
      s->stored_reference = std::max(0.0, o - 0.1);
      return 0;
    }
    if (kParamRinsheur.get(env) == -1 || ((flags[0] | flags[1]) & 13u) || rins == 1 || !c ||
        c->strategy_heuristic_freq == -1 || c->polish_heuristic_freq == -1 || c->heur_freq == -1 || !has_inc)
      return kRestart;
    const double tol = 1e-5 * std::max({std::fabs(a), 1.0, std::fabs(b)});
    if (std::fabs(b - a) < tol || std::fabs(b - a2) < tol) {
      std::atomic_ref<uint32_t>(flags[0]).fetch_or(13u, std::memory_order_relaxed);
      flags[1] |= 13u;
      mipdata_set_checkpoint(env, s, N + (std::fabs(b - a) < tol ? 3 : 2));
      return 0;
    }
    return kRestart;
  }

  // Later runs. Once per search, a run that still has no incumbent looks
  // for any solution with the zero-objective clone; the lock is released
  // meanwhile (the clone's incumbent takes the incumbent's own lock).
  if (!has_inc && zero_clone_due(env, w, worker)) {
    ++s->zero_clone_runs;
    lock_rw_unlock(&s->lock);
    const int st = run_zero_clone(env, w, worker, node);
    if (int lst = lock_rw_write(env, &s->lock)) return st ? st : lst;
    if (st) return st;
    has_inc = inc && incumbent_exists(inc);
  }
  if (has_inc && kParamRinsheur.get(env) != -1 && rins != 1 && c && c->heur_freq != -1 &&
      !((flags[0] | flags[1]) & 3u)) {
    std::atomic_ref<uint32_t>(flags[0]).fetch_or(1u, std::memory_order_relaxed);
    if (c->polish_heuristic_freq == 0 && std::max({std::fabs(b), std::fabs(a), 1.0}) * 0.1 > std::fabs(b - a2))
      std::atomic_ref<uint32_t>(flags[0]).fetch_or(2u, std::memory_order_relaxed);
    flags[1] |= 3u;
    mipdata_set_checkpoint(env, s, N + 2);
    return 0;
  }
  std::atomic_ref<uint32_t>(flags[0]).fetch_and(~3u, std::memory_order_relaxed);
  flags[1] &= ~3u;
  int64_t fixed = -1;
  if (!(u < 0)) {
    fixed = 0;
    for (int32_t j = 0; s->glob_lb && s->glob_ub && j < s->ncols; ++j)
      if (std::fabs(s->glob_ub[j] - s->glob_lb[j]) < 1e-10) ++fixed;
  }
  if (double(fixed) > 0.01 * s->ncols + 5) return kRestart;
  if (has_inc) {
    const double bound = std::max(s->objective_value, s->bestbound ? mipdata_bestbound_get(s->bestbound) : -kInf);
    const int r = runrec_restart_test(env, runs, int32_t(fixed), found, bound, incumbent_get_stored_cutoff(inc));
    if (r != 0) return kRestart;
    mipdata_set_checkpoint(env, s, 2 * K);
    return 0;
  }
  if (u < 0) {
    mipdata_set_checkpoint(env, s, next_interval);
    return 0;
  }
  return kRestart;
}

