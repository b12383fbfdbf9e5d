// The optimizer entry points and the LP and QP method switches.
#include "lp/optimizer_entries.h"

#include <cmath>

#include "model/edit.h"
#include "model/mipparts.h"
#include "model/valuecheck.h"
#include "runtime/callbacks.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "lp/concurrent.h"
#include "simplex/host/basis_interface.h"
#include "simplex/dual/dual_simplex.h"
#include "barrier/interior/product_threads.h"
#include "lp/barrier_crossover.h"
#include "lp/network_optimizer.h"
#include "network/netprob.h"
#include "presolve/driver/presolve.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/common/records.h"
#include "lp/sift.h"
#include "lp/simplex_entry.h"
#include "simplex/host/strong_branching.h"

int (*entry_qp_simplex_hook)(Environment *env, Problem *lp, Stopwatch *sw, int mode, int network_route) = nullptr;
int (*entry_mip_optimize_hook)(Environment *env, Problem *lp, Stopwatch *sw) = nullptr;

namespace {

constexpr int32_t NO_INFEASIBLE_BASIC = 2100000000;

// The profiling codes.
enum : int { PROF_MIP_BEGIN = 0, PROF_MIP_END = 1, PROF_LP_BEGIN = 2, PROF_LP_END = 3 };

// The QP simplex through its hook; 1811 (unprinted) while it is not built.
int qp_simplex(Environment *env, Problem *lp, Stopwatch *sw, int mode, int network_route) {
  return entry_qp_simplex_hook ? entry_qp_simplex_hook(env, lp, sw, mode, network_route) : SPLX_NOT_BUILT;
}

// The core between a limit push and its pop. A failed push counts itself on
// the enclosing record and the pop undoes that count, so the pop follows
// either way; the core runs only after a successful push.
template <class Core> int bracketed(Environment *env, Core core) {
  int status = limit_push(env);
  if (!status) status = core();
  limit_pop(env);
  return status;
}

// A run of an LP method: it starts only on a model whose values a solver can
// compute with (a NaN cost would stall the ratio tests), and it never leaves
// a solution called optimal whose objective or values are not finite.
template <class Core> int guarded(Environment *env, Problem *lp, Core core) {
  int status = mdl_check_model_values(env, lp);
  if (status) return status;
  status = core();
  mdl_guard_solution(env, lp);
  return status;
}

OptimizerFrame frame_of(Problem *lp, Stopwatch *sw, int32_t threads) {
  OptimizerFrame f{};
  f.lp = lp;
  f.sw = sw;
  f.threads = threads;
  return f;
}

// The plain and the argument-taking entries: inside a team nothing to do
// here; outside one the frame names the entry itself.
int enter_plain(Environment *env, Problem *lp, Stopwatch *sw, OptimizerEntry self, int32_t threads) {
  OptimizerFrame f = frame_of(lp, sw, threads);
  f.entry = self;
  return entry_enter_team(env, &f);
}

// The MIP inside a team: entry check before anything is pushed.
int mip_in_team(Environment *env, Problem *lp, Stopwatch *sw) {
  int status = env_check(env, lp);
  if (status) return status;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  return bracketed(env, [&] {
    entry_profile_note(env, PROF_MIP_BEGIN);
    int st = entry_mip_optimize_hook ? entry_mip_optimize_hook(env, lp, sw) : SPLX_NOT_BUILT;
    entry_profile_note(env, PROF_MIP_END);
    return st;
  });
}

int barrier_in_team(Environment *env, Problem *lp, Stopwatch *sw, int crossover) {
  int status = env_check(env, lp);
  if (status) return status;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  return guarded(env, lp, [&] {
    return bracketed(env, [&] { return hybrid_barrier_crossover(env, lp, sw, crossover); });
  });
}

// The network route's status is returned negated; a positive status is
// printed here first, so that the host sees exactly one error line.
int negated(Environment *env, int status) { return status ? -err_report_env(env, status) : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Team entry.

// The barrier's sections split only work that pays for a thread, so on a
// small LP every worker of its team only costs its start: the first call of
// an environment starts them (some 10 to 40 ms on a loaded 8-core machine).
// Measured with tools/bench/peers.py (barrier with and without crossover, 1
// and 8 threads, presolve on): every Netlib model under 30,000 nonzeros ran
// slower on 8 threads (afiro 1.3 ms against 20 ms and more, 25fv47 0.07 s
// against 0.12 s); pilot (44,000) ran faster. Above it the barrier's own size
// rule (bar_team_has_work) decides. The barrier's path does not depend on its
// thread count in deterministic mode.
constexpr int64_t kBarrierTeamMinNonzeros = 30000;

int entry_barrier_team_threads(Environment *env, Problem *lp, int max) {
  if (max <= 1 || !lp_is_valid(lp) || lp_is_qp(lp) || lp_is_qcp(lp)) return max < 1 ? 1 : max;
  const LpData *d = lp->data;
  int64_t nnz = 0;
  for (int32_t j = 0; j < d->ncols; j++) nnz += d->matcnt[j];
  if (nnz < kBarrierTeamMinNonzeros) return 1;
  // A larger LP whose barrier still has nothing to split (few rows and a
  // matrix too small for a product on every thread: d6cube, 415 rows and
  // 38,000 non-zeros, and fit2d, 25 rows and 129,000, paid some 2.5 ms for
  // starting the threads) runs on one thread too.
  if (kParamBarNormalEngine.get(env) == 1 && !bar_team_has_work(d->nrows, nnz, max)) return 1;
  return max;
}

namespace {
// A small LP's barrier also sizes its work for one thread: its per-thread
// arrays and splits follow the barrier's thread count, not the team's.
struct SmallBarrierRun {
  ParamRunScope run;
  SmallBarrierRun(Environment *env, Problem *lp) : run(env) {
    if (entry_barrier_team_threads(env, lp, team_max_size(env)) == 1) run.set_int(kParamBarTeamThreads.number, 1);
  }
};
}  // namespace

int entry_frame_team_threads(Environment *env, const OptimizerFrame *frame) {
  int max = team_max_size(env);
  switch (frame->threads) {
    case ENTRY_THREADS_ONE_OR_QP: return lp_is_qp(frame->lp) ? max : 1;
    case ENTRY_THREADS_MAX: return max;
    case ENTRY_THREADS_CANDIDATES: {
      int n = frame->count < max ? frame->count : max;
      return n <= 1 ? 1 : n;
    }
    case ENTRY_THREADS_GENERAL: return team_thread_count(env, TEAM_KIND_GENERAL, nullptr);
    case ENTRY_THREADS_BARRIER: return entry_barrier_team_threads(env, frame->lp, max);
    default: return 1;
  }
}

int entry_frame_run_in_team(Environment *env, void *p) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  auto *f = static_cast<OptimizerFrame *>(p);
  int status;
  if (f->entry_net) {
    NetworkProblem *saved = env->current_net;
    env->current_net = f->net;
    status = f->entry_net(env, f->net, f->sw);
    env->current_net = saved;
    return status;
  }
  Problem *saved = env->current_lp;
  env->current_lp = f->lp;
  if (f->entry)
    status = f->entry(env, f->lp, f->sw);
  else if (f->entry_arg)
    status = f->entry_arg(env, f->lp, f->sw, f->arg);
  else
    status = entry_strong_branching(env, f->lp, f->candidates, f->count, f->down, f->up, f->iteration_limit);
  env->current_lp = saved;
  return status;
}

int entry_enter_team(Environment *env, OptimizerFrame *frame) {
  return team_run(env, frame, entry_frame_run_in_team, entry_frame_team_threads(env, frame), team_needed(env), 0);
}

int entry_enter_team_with_arg(Environment *env, Problem *lp, Stopwatch *sw, int arg, OptimizerEntryArg entry, int32_t threads) {
  OptimizerFrame f = frame_of(lp, sw, threads);
  f.entry_arg = entry;
  f.arg = arg;
  return entry_enter_team(env, &f);
}

void entry_profile_note(Environment *env, int code) {
  EnvProfCallbackFn fn = nullptr;
  void *handle = nullptr;
  env_get_prof_callback(env, &fn, &handle);
  if (!fn) return;
  EnvGuard guard;
  lock_env_guard_acquire(&guard, env);
  fn(env, code, handle);
  lock_env_guard_release(&guard);
}

// ---------------------------------------------------------------------------
// The entries.

int entry_primal_simplex(Environment *env, Problem *lp, Stopwatch *sw) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (lp_solve_holds_unread_parts(lp)) return ZRVERR_UNSUPPORTED;
  if (env_not_in_team_run(env)) return enter_plain(env, lp, sw, entry_primal_simplex, ENTRY_THREADS_ONE_OR_QP);
  return guarded(env, lp, [&] {
    return bracketed(env, [&] {
      return lp_is_qp(lp) ? qp_simplex(env, lp, sw, 1, 0) : primal_optimize(env, lp, sw);
    });
  });
}

int entry_dual_simplex(Environment *env, Problem *lp, Stopwatch *sw) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (lp_solve_holds_unread_parts(lp)) return ZRVERR_UNSUPPORTED;
  if (env_not_in_team_run(env)) return enter_plain(env, lp, sw, entry_dual_simplex, ENTRY_THREADS_ONE_OR_QP);
  return guarded(env, lp, [&] {
    return bracketed(env, [&] {
      return lp_is_qp(lp) ? qp_simplex(env, lp, sw, 2, 0) : dual_optimize(env, lp, sw);
    });
  });
}

int entry_barrier(Environment *env, Problem *lp, Stopwatch *sw) {
  if (lp_solve_holds_unread_parts(lp)) return ZRVERR_UNSUPPORTED;
  if (env_not_in_team_run(env)) {
    SmallBarrierRun small(env, lp);
    return enter_plain(env, lp, sw, entry_barrier, ENTRY_THREADS_BARRIER);
  }
  return barrier_in_team(env, lp, sw, -1);
}

int entry_barrier_crossover(Environment *env, Problem *lp, Stopwatch *sw, int crossover) {
  if (lp_solve_holds_unread_parts(lp)) return ZRVERR_UNSUPPORTED;
  if (env_not_in_team_run(env)) {
    SmallBarrierRun small(env, lp);
    return entry_enter_team_with_arg(env, lp, sw, crossover, entry_barrier_crossover, ENTRY_THREADS_BARRIER);
  }
  return barrier_in_team(env, lp, sw, crossover);
}

int entry_network_extraction(Environment *env, Problem *lp, Stopwatch *sw, int method) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (lp_solve_holds_unread_parts(lp)) return ZRVERR_UNSUPPORTED;
  if (env_not_in_team_run(env)) return entry_enter_team_with_arg(env, lp, sw, method, entry_network_extraction, ENTRY_THREADS_MAX);
  if (int st = mdl_check_model_values(env, lp)) return st;
  int status = bracketed(env, [&] {
    if (lp_is_qp(lp)) {
      if (method != 1 && method != 'P' && method != 'p')
        msg_printf(env->chan_warning, "The method should be primal simplex for QP in ZRVhybnetopt.\n");
      return qp_simplex(env, lp, sw, 1, 1);
    }
    return net_optimizer_driver(env, lp, sw, method);
  });
  mdl_guard_solution(env, lp);
  return negated(env, status);
}

int entry_network_optimizer(Environment *env, NetworkProblem *net, Stopwatch *sw) {
  if (!net) return ZRVERR_NO_PROBLEM;
  if (env_not_in_team_run(env)) {
    OptimizerFrame f = frame_of(nullptr, sw, ENTRY_THREADS_ONE);
    f.net = net;
    f.entry_net = entry_network_optimizer;
    return entry_enter_team(env, &f);
  }
  entry_profile_note(env, PROF_LP_BEGIN);
  int status = bracketed(env, [&] { return net_solve(env, net, sw); });
  entry_profile_note(env, PROF_LP_END);
  return status;
}

int entry_mip_optimize(Environment *env, Problem *lp, Stopwatch *sw) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  ParamKept kept(env, kParamMipTeamThreads.number);  // whatever the MIP run stores there does not outlive the call
  if (env_not_in_team_run(env)) return enter_plain(env, lp, sw, entry_mip_optimize, ENTRY_THREADS_MAX);
  return mip_in_team(env, lp, sw);
}

// The explicit pivots work on continuous linear programs only.
static int pivot_refusal(const Problem *lp) {
  if (lp_is_mip(lp)) return 1017;
  if (lp_is_qp(lp)) return 1018;
  if (lp_is_qcp(lp)) return 1031;
  return 0;
}

int entry_pivot_rows_in(Environment *env, Problem *lp, const int32_t *rows, int32_t count) {
  int status = pivot_refusal(lp);
  return status ? status : pivot_in_rows(env, lp, rows, count);
}

int entry_pivot_columns_out(Environment *env, Problem *lp, const int32_t *columns, int32_t count) {
  int status = pivot_refusal(lp);
  return status ? status : pivot_out_variables(env, lp, columns, count);
}

int entry_unbounded_ray(Environment *env, Problem *lp, double *ray) {
  static const SplxRayQueries solution_queries = {query_get_ijdiv, soln_get_dj, soln_get_pi};
  return splx_get_ray(env, lp, ray, &solution_queries);
}

int entry_strong_branching(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                       double *up, int64_t iteration_limit) {
  if (env_not_in_team_run(env)) {
    OptimizerFrame f = frame_of(lp, nullptr, ENTRY_THREADS_CANDIDATES);
    f.candidates = candidates;
    f.count = count;
    f.down = down;
    f.up = up;
    f.iteration_limit = iteration_limit;
    return entry_enter_team(env, &f);
  }
  // The limits in force when the call began hold for all of its trials.
  return bracketed(env, [&] {
    return strong_branch_run(env, lp, candidates, count, down, up, iteration_limit, entry_dual_simplex);
  });
}

// ---------------------------------------------------------------------------
// Method switches.

namespace {

// One table from a method code to its entry, shared by the LP and the QP
// switch; the two differ only in the network method code and in what the
// automatic setting means.
int run_method(Environment *env, Problem *lp, Stopwatch *sw, int method, int network_code) {
  switch (method) {
    case 1: return entry_primal_simplex(env, lp, sw);
    case 2: return entry_dual_simplex(env, lp, sw);
    case 3: return entry_network_extraction(env, lp, sw, network_code);
    case 4: return entry_barrier_crossover(env, lp, sw, 0);
    case 5: return sift_optimize(env, lp, sw);
    case 6: {
      int status = guarded(env, lp, [&] { return concurrent_optimize(env, lp, sw, 1); });
      return status > 0 ? -status : status;
    }
    default: return 0;
  }
}

}  // namespace

int entry_lp_optimize(Environment *env, Problem *lp, Stopwatch *sw) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  int method = 2;
  int status = entry_resolve_method(env, lp, 1, &method);
  if (status) return status;
  return run_method(env, lp, sw, method, 'd');
}

namespace {

// Presolve's check mode solves its reference problem with the LP method switch.
struct InstallPresolveOptimizer {
  InstallPresolveOptimizer() { presolve_lp_optimizer_hook = entry_lp_optimize; }
} install_presolve_optimizer;

}  // namespace

int entry_qp_optimize(Environment *env, Problem *lp, Stopwatch *sw) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (kParamOptimalitytarget.get(env) == 3) return entry_mip_optimize(env, lp, sw);
  int method = kParamQpmethod.get(env);
  return run_method(env, lp, sw, method == 0 ? 4 : method, 'p');
}

int entry_choose_simplex(Environment *env, Problem *lp) {
  if (kParamAdvind.get(env) != 0 && lp_has_basis(lp) && !lp_is_qp(lp)) {
    int32_t index = 0;
    if (splx_check_pfeas(env, lp, &index)) return 2;
    return index == NO_INFEASIBLE_BASIC ? 1 : 2;
  }
  const LpData *d = lp->data;
  if (lp->heur_record && d->nrows >= 200000 && d->ncols >= 200000) {
    for (int32_t j = 0; j < d->ncols; j++) {
      if (d->lb[j] + 1e-10 >= d->ub[j]) continue;
      if (std::fabs(d->obj[j]) > 1e-10) return 2;
    }
    tick_add(env_counter(env), 3 * static_cast<uint64_t>(d->ncols) + 1);
    return 1;
  }
  return 2;
}

// The automatic rule races the methods on a problem of 3000 rows or columns
// (internal columns: one range variable per ranged row counts), on a node LP
// of the MIP from 1000 rows or columns.
namespace {
constexpr int32_t kRaceMinSize = 3000;
constexpr int32_t kNodeRaceMinSize = 1000;
}  // namespace

int entry_resolve_method(Environment *env, Problem *lp, int allow_concurrent, int *method) {
  Problem *p = lp;
  if (!lp_resolve_fixed_for_solve(lp, &p)) return ZRVERR_NO_PROBLEM;
  int status = lp_flush_pending(env, p);
  if (status) return status;
  int chosen = kParamLpmethod.get(env);
  if (chosen != 0 && !(chosen == 6 && !allow_concurrent)) {
    *method = chosen;
    return 0;
  }
  if (allow_concurrent && team_thread_count(env, TEAM_KIND_GENERAL, nullptr) > 1 &&
      kParamMemoryemphasis.get(env) == 0) {
    const LpData *d = p->data;
    int32_t cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
    int32_t size = d->nrows > cols ? d->nrows : cols;
    if (size >= (p->heur_record ? kNodeRaceMinSize : kRaceMinSize)) {
      *method = 6;
      return 0;
    }
  }
  *method = entry_choose_simplex(env, p);
  return 0;
}
