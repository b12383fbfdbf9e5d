#include "mip/search/tree/tree_search.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/mipparts.h"
#include "mip/run/best_bound.h"
#include "mip/data/bound_change_list.h"
#include "mip/run/worker_problem_clone.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/branch/child_records.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/search/tree/tree_search_entry.h"
#include "mip/search/tree/deterministic_exchange.h"
#include "mip/search/mip_driver.h"
#include "mip/search/tree/node_install.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/open_node_pool.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/tree/tree_worker.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/channel.h"
#include "runtime/envclones.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "runtime/mt/team.h"
#include "runtime/mt/thread.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

constexpr int kRestart = 201;

// Everything one search builds; freed by the common teardown whatever
// happened.
struct Search {
  Environment *env = nullptr;
  Problem *orig = nullptr;
  Problem *lp = nullptr;        // the MIP problem
  MipData *mip = nullptr;
  MipSolveRecord *solve = nullptr;
  MipControl *control = nullptr;
  int32_t n = 1;
  bool det = false;             // deterministic with n > 1
  int32_t display = 0;          // ZRV_PARAM_MIPDISPLAY at entry
  ParamRunScope *params = nullptr;  // the search's own values (the display of a search with clones)
  void *saved_guard = nullptr;
  pthread_mutex_t *guard = nullptr;
  bool guard_ready = false;
  ThreadMonitor monitor{};
  bool monitor_ready = false;
  bool clones = false;
  DetNodeExchange *exchange = nullptr;
  TurnRing ring{};
  bool ring_ready = false;
  bool thread_slots = false;    // opportunistic per-thread slots given out
  bool queues = false;          // per-thread node queues of the pool
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> running{0};
  TreeWorker *workers = nullptr;
  NodeLogHandle log{};
  bool log_threads = false;
  int64_t number_base = 0;      // the first node number of this run
  BbNode *root = nullptr;       // the node worker 0 starts with
  uint64_t serial_ticks = 0;    // the budget of a serial opening (n = 1), 0 for none
};

bool is_error(int st) { return st != 0 && err_is_error_code(st); }

// The statuses of a search stopped by one of its limits (an abort is the
// caller's wish and stays as it is).
bool stops_at_limit(int st) {
  switch (st) {
    case ZRV_MIP_SOLUTION_LIMIT:
    case ZRV_MIP_NODE_LIMIT:
    case ZRV_MIP_NODE_LIMIT_NO_SOLUTION:
    case ZRV_MIP_TIME_LIMIT:
    case ZRV_MIP_TIME_LIMIT_NO_SOLUTION:
    case ZRV_MIP_MEMORY_LIMIT:
    case ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION:
    case ZRV_MIP_DETTIME_LIMIT:
    case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION:
    case ZRV_MIP_ITERATION_LIMIT:
    case ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION:
      return true;
    default:
      return false;
  }
}

Problem *node_lp_of(Problem *lp) { return lp->node ? lp->node : lp; }

int32_t extra_columns(const MipSolveRecord *solve) { return solve->extra_cols > 0 ? solve->extra_cols : 0; }

// The per-thread slots of the shared records for d threads (opportunistic
// mode gives each worker its own; otherwise one).
int set_thread_slots(Environment *env, MipSolveRecord *solve, int32_t d) {
  int st = 0;
  if (solve->cut_pools) st = cutpool_set_add_threads(env, solve->cut_pools, d);
  if (!st && solve->lp_row_pools) st = cutpool_set_add_threads(env, solve->lp_row_pools, d);
  if (!st && solve->incumbent) st = incumbent_resize_threads(solve->incumbent, d, env_counter(env));
  if (!st && solve->bestbound) st = mipdata_bestbound_resize(solve->bestbound, d);
  return st;
}

// The worker's bound arrays, laid out as the root bounds of the solve
// record: the columns of its LP, then the slacks of the MIP problem's rows
// (and the solve record's extra columns for the upper bounds).
int alloc_bounds(TreeWorker *w) {
  const int64_t nrows = w->mip_lp && w->mip_lp->data ? w->mip_lp->data->nrows : 0;
  const int64_t ncols = (w->own_lp && w->own_lp->data ? w->own_lp->data->ncols : 0) + nrows;
  const int64_t nup = ncols + extra_columns(w->shared);
  uint64_t bytes = 0;
  if (!mem_sizeof_arrays(&bytes, 2, uint64_t(sizeof(double)), uint64_t(ncols > 0 ? ncols : 1), uint64_t(sizeof(double)),
                         uint64_t(nup > 0 ? nup : 1)))
    return ZRVERR_NO_MEMORY;
  w->bound_buffer = mem_calloc(1, bytes);
  if (!w->bound_buffer) return ZRVERR_NO_MEMORY;
  w->lower = static_cast<double *>(w->bound_buffer);
  const uint64_t first = ((uint64_t(ncols > 0 ? ncols : 1) * sizeof(double)) + 15u) & ~uint64_t(15);
  w->upper = reinterpret_cast<double *>(static_cast<char *>(w->bound_buffer) + first);
  return 0;
}

// Frees what one worker owns (bounds, solve-record and run-record copies,
// LP and MIP data copies); the shared records are untouched.
void free_worker_parts(Search *s, TreeWorker *w) {
  mem_free(&w->bound_buffer);
  w->lower = nullptr;
  w->upper = nullptr;
  if (w->own_solve && w->own_solve != s->solve) {
    if (w->own_solve->run_record) runrec_free(&w->own_solve->run_record);
    mipdata_solve_record_free(w->own_env ? w->own_env : s->env, &w->own_solve);
  }
  w->own_solve = nullptr;
  if (s->n > 1) {
    TickCounter *ticks = env_counter(s->env);
    if (w->own_mip) {
      const int32_t ncols = w->own_lp && w->own_lp->data ? w->own_lp->data->ncols : 0;
      mipdata_clone_free(&w->own_mip, ncols, ticks);
    }
    // Registered with the worker's clone (after an exchange: the old node
    // LP moved there).
    if (w->own_lp) lp_free(w->own_env, &w->own_lp);
  }
  w->own_mip = nullptr;
  w->own_control = nullptr;
  w->own_lp = nullptr;
}

// Work done for the calling environment while a worker builds on its own
// thread: charged to the worker's clone for the call and moved from there to
// the worker's share for the caller, which the search adds to the caller's
// counter after the join. The clone's own count and the caller's total come
// out as when the caller built every worker itself.
template <class F> int for_caller(TreeWorker *w, Environment *caller, F &&f) {
  if (caller != w->own_env || w->own_env == w->env) return f(caller);
  TickCounter *c = env_counter(caller);
  const uint64_t before = __atomic_load_n(&c->count, __ATOMIC_RELAXED);
  const int st = f(caller);
  w->caller_ticks += (__atomic_load_n(&c->count, __ATOMIC_RELAXED) - before) >> (unsigned(c->shift) & 63u);
  __atomic_store_n(&c->count, before, __ATOMIC_RELAXED);
  return st;
}

// The fields of worker i that come from the search; worker 0 takes the root
// node.
void fill_worker(Search *s, int32_t i, BbNode *root) {
  TreeWorker *w = &s->workers[i];
  w->team = nullptr;
  w->env = s->env;
  w->mip_lp = s->lp;
  w->user_lp = s->orig;
  w->shared = s->solve;
  w->done = &s->done;
  w->index = i;
  w->count = s->n;
  w->status = 0;
  w->sync_seconds = 0.0;
  w->start_check = &s->done;
  w->private_stop.store(0, std::memory_order_relaxed);
  w->start_monitor = s->n > 1 ? &s->monitor : nullptr;
  w->running = &s->running;
  w->ring = s->det ? &s->ring : nullptr;
  w->exchange = s->det ? s->exchange : nullptr;
  w->node = i == 0 ? root : nullptr;
  w->own_env = s->n == 1 ? s->env : s->env->clones[i];
  w->search = s;
  w->caller_ticks = 0;
  w->serial_ticks = s->serial_ticks;
  w->serial_ended = false;
}

// Builds worker w's own copies. caller stands for the calling environment
// in every call whose work is charged to it: the caller itself when it
// builds, the worker's clone when the worker builds on its own thread. A
// failure frees what was made for the worker and is returned; the worker
// keeps its start node for the search to hand back.
int build_worker(Search *s, TreeWorker *w, Environment *caller) {
  Environment *env = s->env;
  MipSolveRecord *solve = s->solve;
  const int32_t i = w->index;
  w->creating_thread = uint64_t(pthread_self());
  TickCounter share{0, 0};
  TickCounter *caller_counter = caller == env ? env_counter(env) : &share;

  int st = 0;
  if (s->n == 1) {
    w->own_lp = node_lp_of(s->lp);
    w->own_mip = s->mip;
  } else {
    Environment *clone = w->own_env;
    if (kParamClocktype.get(clone) == 0) kParamClocktype.set(clone, 2);
    st = mip_clone_worker_open(env, s->lp, clone, &w->own_lp, &w->own_mip, i, 1);
    Problem *node_lp = node_lp_of(s->lp);
    if (!st && node_lp->start)
      st = for_caller(w, caller, [&](Environment *e) { return lp_copy_start(e, node_lp, w->own_lp); });
    if (!st) st = lp_copy_basic_solution(node_lp, w->own_lp, caller_counter);
    if (!st && s->mip->symmetry) mipdata_share_symmetry(s->mip, w->own_mip);
  }
  w->own_control = w->own_mip ? w->own_mip->control : nullptr;
  if (!st && !w->own_control) st = ZRVERR_NULL_POINTER;

  if (!st) {
    MipControl *c = w->own_control;
    mip_control_set_sequence(c, solve->sequence, i, s->n);
    // Node processing advances the counter before each node: worker i
    // numbers its nodes base + i, base + i + n, ...
    c->node_id = s->number_base + i - s->n;
  }

  if (!st && s->det) {
    w->own_solve =
        mipdata_solve_record_clone_charged(caller_counter, w->own_env, s->lp, solve, MIP_COPY_SHARE_IMPL, &st);
    // A copy without its own tree or incumbent state would lose the nodes
    // and solutions of the worker: refused, never searched with.
    if (!st && ((solve->tree && (!w->own_solve->tree || w->own_solve->tree == solve->tree)) ||
                (solve->incumbent && !w->own_solve->incumbent)))
      st = ZRVERR_UNSUPPORTED;
    if (!st && solve->run_record)
      st = for_caller(w, caller,
                      [&](Environment *e) { return runrec_clone(e, solve->run_record, &w->own_solve->run_record); });
    if (!st) w->own_solve->conflict_store = w->own_control->conflicts;
    if (!st) st = set_thread_slots(w->own_env, w->own_solve, 1);
    if (!st && w->own_solve->tree && w->own_solve->tree != solve->tree && w->own_solve->tree->pool)
      st = tree_pool_thread_queues_init(w->own_env, w->own_solve->tree->pool, 1);
    w->thread_slot = 0;
    w->slot_count = 1;
    w->stop = &w->private_stop;
  } else if (!st) {
    w->own_solve = solve;
    w->thread_slot = s->det ? 0 : i;
    w->slot_count = s->det ? 1 : s->n;
    w->stop = &s->stop;
  }

  // Local cut and implication lists of the node in process.
  if (!st && s->n > 1) {
    MipControl *from = s->control;
    MipControl *to = w->own_control;
    CutPoolSet *set = solve->cut_pools;
    if (from->node_cuts && !to->node_cuts) {
      st = mipdata_local_cut_list_create(mipdata_local_cut_count(from->node_cuts), set, &to->node_cuts);
      if (!st) st = mipdata_local_cut_list_copy(to->node_cuts, from->node_cuts, caller_counter);
    }
    if (!st && from->node_impls && !to->node_impls) {
      st = mipdata_local_impl_create(&to->node_impls);
      if (!st) st = mipdata_local_impl_copy(to->node_impls, from->node_impls, caller_counter);
    }
  }

  if (!st) st = alloc_bounds(w);

  if (!st && i > 0 && s->root && w->own_lp && w->own_lp->data) {
    MipControl *c = w->own_control;
    if (c->node_changes) mipdata_bdlist_clear(c->node_changes);
    if (c->node_changes2) mipdata_bdlist_clear(c->node_changes2);
    if (c->ind_changes) mipdata_bdlist_clear(c->ind_changes);
    // The root bounds cover the MIP problem's rows; cut rows keep theirs.
    const int32_t nrows = std::min(w->own_lp->data->nrows, s->lp->data->nrows);
    if (solve->glob_lb && solve->glob_ub)
      st = for_caller(w, caller, [&](Environment *e) {
        return mipdata_set_lp_bounds(e, w->own_lp, nrows, solve->glob_lb, solve->glob_ub, nullptr);
      });
  }
  w->caller_ticks += __atomic_load_n(&share.count, __ATOMIC_RELAXED);
  if (st) free_worker_parts(s, w);
  return st;
}

// The worker's side of a parallel search: its copies, built on its thread.
int prepare_on_worker(TreeWorker *w) {
  Search *s = static_cast<Search *>(w->search);
  return build_worker(s, w, w->own_env);
}

// Worker h's node LP and control record become the MIP problem's; the old
// ones go with worker h and are freed with it. Each problem is registered
// with the environment that frees it afterwards.
int exchange_with_worker(Search *s, TreeWorker *w) {
  Problem *old_node = s->lp->node;
  Problem *new_node = w->own_lp;
  if (!old_node || !new_node || old_node == new_node) return 0;
  Environment *clone = w->own_env;
  int st = env_move_object(clone, new_node, s->env);
  if (!st) st = env_move_object(s->env, old_node, clone);
  if (st) return st;
  s->lp->node = new_node;
  w->own_lp = old_node;

  MipControl *main_control = s->mip->control;
  MipControl *worker_control = w->own_mip->control;
  branch_worker_array_free(&main_control->branch_workers, main_control->branch_worker_count, nullptr);
  branch_worker_array_free(&worker_control->branch_workers, worker_control->branch_worker_count, nullptr);
  main_control->branch_workers = nullptr;
  main_control->branch_worker_count = 0;
  worker_control->branch_workers = nullptr;
  worker_control->branch_worker_count = 0;
  s->mip->control = worker_control;
  w->own_mip->control = main_control;
  w->own_control = main_control;
  s->control = worker_control;
  CutPoolSet *set = s->solve->lp_row_pools ? s->solve->lp_row_pools : s->solve->cut_pools;
  if (worker_control->node_cuts) mipdata_local_cut_list_attach(worker_control->node_cuts, set);
  if (worker_control->ref_cuts) mipdata_local_cut_list_attach(worker_control->ref_cuts, set);
  return 0;
}

int set_up(Search *s, BbNode **root) {
  Environment *env = s->env;
  MipSolveRecord *solve = s->solve;
  int st = 0;

  // 1. The environment guard: only a deterministic search has one, of its own.
  s->saved_guard = env->guard_lock;
  env->guard_lock = nullptr;
  if (s->det) {
    s->guard = static_cast<pthread_mutex_t *>(mem_calloc(1, sizeof(pthread_mutex_t)));
    if (!s->guard) return ZRVERR_NO_MEMORY;
    if (pthread_mutex_init(s->guard, nullptr) != 0) return ZRVERR_THREAD_CREATE;
    s->guard_ready = true;
    env->guard_lock = s->guard;
  }
  lock_wait_seconds_reset(env);

  // 2. Start monitor and clone environments.
  if (s->n > 1) {
    if (thr_monitor_init(&s->monitor) != 0) return ZRVERR_THREAD_CREATE;
    s->monitor_ready = true;
    st = mip_clone_envs(env, s->n);
    if (st) return st;
    s->clones = true;
    if (s->display == 5) {
      s->params->set(kParamMipdisplay, 3);
      if (solve->run_number == 0) {
        msg_printf(env->chan_warning, "Subproblem optimization logging appears only in clone logs.\n");
        FILE *log_file = nullptr;
        if (msg_get_log_file(env, &log_file) != 0 || !log_file)
          msg_printf(env->chan_warning,
                     "Enable log file output (e.g., call ZRVsetlogfile() in C API) to get clone logs.\n");
      }
    }
  }

  // 3. Deterministic exchange record and turn ring.
  if (s->det) {
    st = tree_det_exchange_create(env, solve, s->n, &s->exchange);
    if (st) return st;
    // Worker 0 takes the exchange's mutex itself before the start barrier.
    st = lock_turns_init(env, &s->ring, s->n);
    if (st) return st;
    s->ring_ready = true;
  }

  // 4./5. Thread slots of the shared records.
  const int32_t d = s->det || s->n == 1 ? 1 : s->n;
  if (d > 1) {
    s->thread_slots = true;
    st = set_thread_slots(env, solve, d);
    if (st) return st;
  }
  if (s->orig != s->lp) {
    IncumbentState *user_inc = mipdata_problem_incumbent(s->orig);
    if (user_inc && incumbent_get_thread_count(user_inc) != (d > 1 ? d : 1))
      st = incumbent_resize_threads(user_inc, d, env_counter(env));
    if (st) return st;
  }
  if (solve->tree) tree_set_workers(solve->tree, s->det ? static_cast<void *>(&s->ring) : nullptr, s->n);
  if (solve->cut_pools && solve->cut_pools->threads > 0) {
    // The rows the root left in its new-cut pool (lazy rows that refused a
    // heuristic's point among them) go onto the node LP with the merge: a
    // lazy row that only reached the shared pool would leave every integral
    // node LP it cuts off refused again, and the search would never end.
    int32_t position = kCutPositionAtMerge;
    st = cutpool_set_merge_thread(env, solve->cut_pools, 0, &position, nullptr);
    if (!st) st = cutpool_set_add_rows_to_lp(env, node_lp_of(s->lp), solve->cut_pools, 0);
    if (st) return st;
  }
  if (solve->tree && solve->tree->pool) {
    st = tree_pool_thread_queues_init(env, solve->tree->pool, s->n);
    if (st) return st;
    s->queues = true;
  }
  if (s->orig && s->orig->presolve) {
    st = presolve_prepare_parallel(env, s->orig, d);
    if (st) return st;
  }

  // 6. Sequence numbers: each worker numbers its nodes i, i + n, ...
  if (s->n > 1 && solve->sequence % s->n != 0) solve->sequence += s->n - solve->sequence % s->n;

  // 6b. Node numbers. A run that starts at the root numbers afresh, the
  // root taking 0; any other run (a search continued on a kept tree, the
  // second run at the tree memory soft limit) numbers above every number
  // given before: the open nodes keep their parents' numbers, and a number
  // met again would take another node's stored box, or make a node's local
  // changes global when it is 0.
  {
    const BbNode *first_node = root ? *root : nullptr;
    s->number_base = first_node && first_node->depth == 0 ? 0 : std::max<int64_t>(0, solve->next_node_number);
  }

  // 7. The workers.
  s->workers = new (std::nothrow) TreeWorker[size_t(s->n)]();
  if (!s->workers) return ZRVERR_NO_MEMORY;
  BbNode *start = root ? *root : nullptr;
  s->root = start;
  for (int32_t i = 0; i < s->n; ++i) fill_worker(s, i, start);
  // 8. Worker 0 took the root node.
  if (root && start) *root = nullptr;
  // One worker builds on the calling thread now; several build their copies
  // each on its own thread when they start, all at once. The node LP they
  // copy has nothing pending, so that copying it only reads it; the work of
  // the flush is worker 0's, whose copy made it when the caller built them.
  if (s->n == 1) return build_worker(s, &s->workers[0], env);
  st = lp_flush_pending(s->workers[0].own_env, node_lp_of(s->lp));
  if (st) return st;
  for (int32_t i = 0; i < s->n; ++i) s->workers[i].prepare = prepare_on_worker;
  return 0;
}

// A worker that cannot start stops the search: the done flag makes the
// started workers skip their loops, and the start barrier no longer waits
// for it.
void start_failed(Search *s, TreeWorker *w, int st) {
  tree_worker_set_done(&s->done);
  if (!w->status) w->status = st;
  pthread_mutex_lock(&s->monitor.mutex);
  if (s->running.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) pthread_cond_broadcast(&s->monitor.cond);
  pthread_mutex_unlock(&s->monitor.mutex);
}

void run_workers(Search *s, int *status) {
  Environment *env = s->env;
  s->log = NodeLogHandle{s->solve->node_log, 0};
  if (s->solve->node_log) {
    const int st = mip_nodelog_threads_init(&s->log, s->n, s->control);
    if (st) {
      *status = st;
      return;
    }
    s->log_threads = true;
  }
  if (s->n == 1) {
    s->running.store(1, std::memory_order_release);
    mip_tree_worker(env, &s->workers[0]);
  } else {
    // The workers' node logs go on from the run's time now.
    const double run_ticks = s->control ? timer_elapsed_ticks(env, &s->control->timer) : 0.0;
    for (int32_t i = 0; i < s->n; ++i) s->workers[i].run_ticks = run_ticks;
    TickCounter *saved = env->ticks ? env->ticks->current : nullptr;
    if (env->ticks) env->ticks->current = tick_default_counter();
    // Workers n-1 .. 1 start on sub-teams of their own under the team lock
    // (a fixed order of spawns); worker 0 runs on the calling thread with
    // the share that is left, once the lock is free again: its loop must
    // not hold the team lock, which the workers' own parallel work takes.
    team_lock(env);
    int32_t r = team_idle_count(env) + 1;
    s->running.store(s->n, std::memory_order_release);
    int32_t share0 = 1;
    for (int32_t i = s->n - 1; i >= 0; --i) {
      int32_t share = r / (i + 1);
      if (share < 1) share = 1;
      r -= share;
      if (i == 0) {
        share0 = share;
        break;
      }
      TreeWorker *w = &s->workers[i];
      const int st = team_spawn(env, mip_tree_worker, w->own_env, w, share, 0, 0, &w->team);
      if (st) start_failed(s, w, st);
    }
    team_unlock(env);
    const int st0 = team_spawn(env, mip_tree_worker, s->workers[0].own_env, &s->workers[0], share0, 0, 1,
                                nullptr);
    if (st0) start_failed(s, &s->workers[0], st0);
    for (int32_t i = 0; i < s->n; ++i) {
      if (s->workers[i].team) {
        team_join(env, s->workers[i].team);
        s->workers[i].team = nullptr;
      }
    }
    if (env->ticks) env->ticks->current = saved;
    // The work the workers did for the caller while building their copies.
    uint64_t units = 0;
    for (int32_t i = 0; i < s->n; ++i) units += s->workers[i].caller_ticks;
    tick_add(env_counter(env), units);
  }
  // 4. Counters: the largest of the record's and the workers' values (node
  // numbers: the next one free).
  for (int32_t i = 0; i < s->n; ++i) {
    const MipControl *c = s->workers[i].own_control;
    if (!c) continue;
    s->solve->sequence = std::max(s->solve->sequence, c->seq_next);
    s->solve->next_node_number = std::max(s->solve->next_node_number, c->node_id + 1);
  }
}

// Teardown after a run whose set-up succeeded.
int finish_run(Search *s, BbNode **root, int status) {
  Environment *env = s->env;
  MipSolveRecord *solve = s->solve;
  int32_t h = 0;
  BbNode *handed = nullptr;
  for (int32_t i = 0; i < s->n; ++i) {
    if (s->workers[i].node) {
      h = i;
      handed = s->workers[i].node;
      s->workers[i].node = nullptr;
      break;
    }
  }
  if (handed) {
    if (root) *root = handed;
    else {
      // Nowhere to hand it: it goes back to the tree.
      int st = tree_queue_node(env, solve, 0, handed);
      if (st) status = mip_merge_status(status, st);
    }
    ++solve->counters.nodes_open;
  }
  if (s->n > 1 && s->workers[h].own_lp) {
    const int st = exchange_with_worker(s, &s->workers[h]);
    status = mip_merge_status(status, st);
  }
  // Held nodes go back to the tree.
  for (int32_t i = 0; i < s->n; ++i) {
    TreeWorker *w = &s->workers[i];
    if (!w->node) continue;
    int st = solve->tree ? tree_queue_node(env, solve, 0, w->node) : ZRVERR_NULL_POINTER;
    if (st) {
      mip_node_free(env, &w->node);
      st = ZRVERR_MIP_NO_MEMORY;
    }
    w->node = nullptr;
    status = mip_merge_status(status, st);
  }
  // Nodes still open in a worker's own tree join the shared tree.
  for (int32_t i = 0; i < s->n; ++i) {
    TreeWorker *w = &s->workers[i];
    if (w->own_solve && w->own_solve != solve && w->own_solve->tree && !tree_is_empty(w->own_solve->tree)) {
      const int st = tree_merge_worker_tree(env, solve, w->own_solve);
      status = mip_merge_status(status, st);
    }
  }
  if (solve->tree) {
    const int st = tree_flush_thread_queue(env, solve, 0);
    if (st) status = mip_merge_status(status, st);
    solve->counters.nodes_open = tree_open_node_count(solve->tree) + (handed && root ? 1 : 0);
  }
  for (int32_t i = 0; i < s->n; ++i) status = mip_merge_status(status, s->workers[i].status);
  // A limit seen after the last open node was finished or cut off (by a
  // step of that node, or at the end of a cycle whose pruning emptied the
  // trees) stopped a search that has nothing left to explore: it ends as a
  // search that closed its tree. Reported as the limit, a later call would
  // find a kept search without nodes and start it again from the root.
  if (stops_at_limit(status) && solve->tree && !handed && tree_open_node_count(solve->tree) == 0) status = 0;
  if (status == kRestart) {
    const int lim = mip_check_limits(env, s->lp, solve, s->control, nullptr, -1, 0.0);
    if (lim > 0) status = lim;
  }
  // The search's last progress call; a serial opening's end is none. A
  // callback that asks to stop there is heard as anywhere else: a short
  // search on several threads may call the informational callback only
  // here, and its first nonzero answer stops the run.
  const bool opening_ended = s->n == 1 && s->workers[0].serial_ended;
  if (mip_limit_hooks.tree_progress && status != kRestart && !is_error(status) && !opening_ended &&
      mip_limit_hooks.tree_progress(env, s->lp, solve, nullptr, 1, 1) != 0)
    status = mip_merge_status(status, ZRV_MIP_ABORTED_NO_SOLUTION);
  return status;
}

// Common teardown: frees everything the set-up made.
int tear_down(Search *s, BbNode **root, int status) {
  Environment *env = s->env;
  MipSolveRecord *solve = s->solve;
  if (s->monitor_ready) {
    thr_monitor_destroy(&s->monitor);
    s->monitor_ready = false;
  }
  if (solve->tree) {
    const int64_t open = tree_open_node_count(solve->tree);
    solve->counters.nodes_open = open;
    if (root && *root) {
      double b = std::min((*root)->bound, solve->tree->best_bound);
      if (solve->incumbent) b = std::min(b, incumbent_get_pruning_objective(solve->incumbent));
      if (solve->bestbound) mipdata_bestbound_set(solve->bestbound, 0, b);
      ++solve->counters.nodes_open;
    }
  }
  // The control the MIP data keeps takes the search's best bound as its
  // own.
  if (s->control && solve->bestbound) s->control->node_bound = mipdata_bestbound_get(solve->bestbound);
  double sync_avg = 0.0;
  if (s->workers) {
    for (int32_t i = 0; i < s->n; ++i) sync_avg += s->workers[i].sync_seconds;
    sync_avg /= double(s->n);
  }
  // A search whose team was signalled to stop (an auxiliary root task's
  // search at the root's end) ended as asked: no error to point at.
  if (is_error(status) && std::abs(status) != ZRVERR_MT_SIGNALLED && s->n > 1)
    msg_printf(env->chan_results, "\nThere may be further error information in the clone logs.\n");
  if (s->log_threads) {
    const int st = mip_nodelog_threads_flush(env, &s->log, s->lp, s->control);
    if (st) status = mip_merge_status(status, st);
    mip_nodelog_threads_free(&s->log);
    s->log_threads = false;
  }
  if (s->ring_ready) {
    lock_turns_destroy(&s->ring, env_counter(env));
    s->ring_ready = false;
  }
  if (s->exchange) tree_det_exchange_free(env, &s->exchange);
  if (s->workers) {
    for (int32_t i = 0; i < s->n; ++i) {
      TreeWorker *w = &s->workers[i];
      if (w->node) {
        // A worker whose set-up failed after it took the root gives it back.
        if (root && !*root) *root = w->node;
        else mip_node_free(env, &w->node);
        w->node = nullptr;
      }
      free_worker_parts(s, w);
    }
    delete[] s->workers;
    s->workers = nullptr;
  }
  if (s->clones) {
    mip_free_clone_envs(env);
    s->clones = false;
  }
  if (s->n > 1 || s->workers) {
    if (solve->thread_count == 0) solve->thread_count = s->n;
    solve->sync_avg += sync_avg;
    solve->wait_avg += lock_wait_seconds(env) / double(s->n);
  }
  if (s->thread_slots) {
    if (s->orig != s->lp) {
      IncumbentState *user_inc = mipdata_problem_incumbent(s->orig);
      if (user_inc) (void)incumbent_resize_threads(user_inc, 1, env_counter(env));
    }
    (void)set_thread_slots(env, solve, 1);
  }
  if (s->queues && solve->tree && solve->tree->pool) {
    int freed = 0;
    tree_pool_thread_queues_free(env, solve->tree->pool, &freed);
    if (status == ZRVERR_NO_MEMORY && freed) status = ZRVERR_MIP_NO_MEMORY;
  }
  if (solve->tree) tree_set_workers(solve->tree, nullptr, 1);
  env->guard_lock = s->saved_guard;
  if (s->guard) {
    if (s->guard_ready) pthread_mutex_destroy(s->guard);
    mem_free(&s->guard);
  }
  s->params->end();
  return status;
}

}  // namespace

namespace {

// One search over the tree with n workers; a serial budget makes it the
// serial opening, which tells in *opened whether it ended by its budget with
// open nodes left.
int search_with(Environment *env, Problem *orig, Problem *lp, BbNode **root, int32_t n, uint64_t serial_ticks,
                bool *opened) {
  Search s;
  s.env = env;
  s.orig = orig ? orig : lp;
  s.lp = lp;
  s.mip = lp->mip;
  s.solve = lp->mip->solve;
  s.control = lp->mip->control;
  s.n = n;
  s.det = s.n > 1 && s.control->parallel_mode != -1;
  s.display = kParamMipdisplay.get(env);
  ParamRunScope params(env);
  s.params = &params;
  s.serial_ticks = serial_ticks;

  // Marks the search as running for the progress queries.
  s.solve->tree_search_running = 1;
  int status = set_up(&s, root);
  if (!status) {
    run_workers(&s, &status);
    if (!status) status = finish_run(&s, root, 0);
  }
  if (opened) *opened = !status && s.n == 1 && s.workers && s.workers[0].serial_ended;
  status = tear_down(&s, root, status);
  s.solve->tree_search_running = 0;
  return status;
}

}  // namespace

int mip_tree_search(Environment *env, Problem *orig, Problem *lp, BbNode **root) {
  if (!env || !lp || !lp->mip || !lp->mip->solve || !lp->mip->control) return ZRVERR_NULL_POINTER;
  MipControl *control = lp->mip->control;
  const int32_t n = std::max<int32_t>(1, control->threads);
  // The serial opening of a search with several threads: a search from the
  // root runs on one worker first, for a budget of deterministic time (hidden
  // parameter 2196, 100 by default: about a quarter of a second; 0: none). A
  // tree that it finishes costs no copies of the problem, no threads and no
  // synchronisation, which on small models take longer than the search; a
  // larger tree goes on with every thread from the nodes it left.
  const double opening = kParamSerialOpening.get(env);
  const bool from_root = root && *root && (*root)->depth == 0;
  if (n > 1 && from_root && opening > 0) {
    bool opened = false;
    const int32_t threads = control->threads;
    MipSolveRecord *solve = lp->mip->solve;
    const int32_t reported = solve->thread_count;
    control->threads = 1;
    const int status = search_with(env, orig, lp, root, 1, std::max<uint64_t>(1, tick_from_dettime(opening)), &opened);
    // The teardown may hand the problem another control record.
    lp->mip->control->threads = threads;
    // The run reports the threads of its tree search: one when the opening
    // ended it, all of them when they take over.
    if (status || !opened) {
      if (status != kRestart) solve->thread_count = 1;
      return status;
    }
    solve->thread_count = reported;
  }
  return search_with(env, orig, lp, root, n, 0, nullptr);
}

namespace {

// The driver's phases of the search: the tree record of the run, then the
// branch-and-cut entry with the solve record's root node.
int prepare_tree(Environment *env, Problem *lp) {
  MipSolveRecord *solve = lp->mip->solve;
  MipControl *control = lp->mip->control;
  if (!solve->tree) {
    const int st = tree_create(env, &solve->tree, 0, control->node_sel, control->var_sel, kParamNodefileind.get(env),
                               kParamWorkmem.get(env), kParamTrelim.get(env), kParamWorkdir.get(env));
    if (st) return st;
  }
  return tree_set_limits(env, solve, control->node_sel, control->var_sel, kParamNodefileind.get(env),
                         kParamWorkdir.get(env), kParamWorkmem.get(env), kParamTrelim.get(env),
                         kParamBbinterval.get(env));
}

int driver_tree_search(Environment *env, Problem *orig, Problem *lp) {
  if (!env || !lp || !lp->mip || !lp->mip->solve || !lp->mip->control) return ZRVERR_NULL_POINTER;
  int st = prepare_tree(env, lp);
  if (st) return st;
  return mip_bc_enter(env, orig, lp, &lp->mip->solve->root_node);
}

int driver_install_root_node(Environment *env, Problem *lp) {
  if (!lp || !lp->mip || !lp->mip->solve) return ZRVERR_NULL_POINTER;
  Problem *node_lp = lp->node ? lp->node : lp;
  MipSolveRecord *solve = lp->mip->solve;
  if (!solve->root_node) return 0;
  return mip_node_subproblem(env, lp, solve, node_lp, lp->mip, lp->data->ctype, lp_indicator_data(lp),
                             solve->glob_lb, solve->glob_ub, solve->root_node);
}

struct InstallTreeSearch {
  InstallTreeSearch() {
    mip_driver_hooks()->tree_search = driver_tree_search;
    mip_driver_hooks()->install_root_node = driver_install_root_node;
  }
} install_tree_search;

}  // namespace
