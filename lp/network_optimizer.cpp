// The LP network optimizer (see lp/network_optimizer.h).
#include "lp/network_optimizer.h"

#include "model/edit.h"
#include "model/problem.h"
#include "network/netfind.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/unpresolve.h"
#include "runtime/channel.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "simplex/dual/dual_simplex.h"
#include "lp/optimizer_entries.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/common/column_space.h"

namespace {

constexpr int kStatAborted = 13;

// Texts of the network outcome, continued on the same line by the objective
// or the infeasibility.
const char *status_text(int stat) {
  switch (stat) {
    case 1: return "Network - Optimal:  ";
    case 2: return "Network - Unbounded:  ";
    case 3: return "Network - Infeasible:  ";
    case 4: return "Network - Unbounded or Infeasible:  ";
    case 10: return "Network - Iteration limit exceeded:  ";
    case 11: return "Network - Time limit exceeded:  ";
    case 13: return "Network - Aborted:  ";
    case 25: return "Network - Deterministic time limit exceeded:  ";
    default: return "";
  }
}

// Letters arrive as character codes and share the switch with the plain codes 1 and 2, so 'o'
// gives 1 and 't' gives 2. A result of 0 marks an unknown method, which drive turns into
// ZRVERR_BAD_METHOD.
int method_of(int c) {
  switch (c) {
    case 'p': case 'P': case 'o': case 'O': case 1: return 1;
    case 'd': case 'D': case 't': case 'T': case 2: return 2;
    default: return 0;
  }
}

// Either a basis or a dual start counts. A null problem has none; drive relies on that when
// presolve left no reduced problem.
bool has_start(const Problem *lp) { return lp && (lp_has_basis(lp) || lp_has_dual_start(lp)); }

// State of one run.
struct Run {
  Environment *env;
  ParamRunScope *params;  // the values this run sets for itself
  int method = 1;
  Stopwatch sw;
  int32_t ppriind = 0, dpriind = 0;
  double markowitz = 0.01;
  int retry = 1;
  // Set when the network phase or the finishing simplex was stopped. Nothing in this struct clears
  // it, so a later pass on the full problem is told of the stop as well.
  int stop = 0;
  int64_t itcnt = 0, phase1 = 0, degenerate = 0;

  // Only the pricing of the chosen method is used: finish(lp, 1, 4) runs the primal with pricing 1
  // or the dual with pricing 4.
  int finish(Problem *lp, int32_t primal_pricing, int32_t dual_pricing) {
    return method == 1 ? primal_simplex_main(env, lp, itcnt, phase1, degenerate, &sw, primal_pricing, &markowitz, stop,
                                             &retry, 0)
                       : dual_simplex_main(env, lp, itcnt, phase1, degenerate, &sw, dual_pricing, &markowitz, stop,
                                           &retry, 0);
  }

  // The network phase and the finishing simplex on one problem.
  int solve(Problem *lp) {
    int netstat = 0;
    int st = net_optimizer_phase(env, lp, &netstat);
    if (st) return st;
    if (net_is_stop_status(netstat)) stop = 1;
    // The finishing simplex must start from the basis the network phase has just put into the
    // problem, whatever ADVIND the caller chose. On the first solve the phase above has to run
    // before this, because it reads the caller's ADVIND to decide whether an old start is dropped.
    params->set_int(ZRV_PARAM_ADVIND, 1);
    st = finish(lp, ppriind, dpriind);
    if (!st && lp->solstat == kStatAborted) stop = 1;
    return st;
  }

  void take_counters(const Problem *lp) {
    // Without a solution record the counts gathered so far stay as they are.
    if (!lp->solution) return;
    itcnt = lp->solution->itcnt;
    phase1 = lp->solution->phase1_cnt;
    degenerate = lp->solution->extra_count;
  }

  // Errors return directly from here, also with presolve data still attached; net_optimizer_driver
  // does the final check on that data.
  int drive(Problem *lp, Stopwatch *caller, int method_char) {
    Problem *sub = lp;
    if (!lp_resolve_fixed_for_solve(lp, &sub) || !sub) return ZRVERR_NO_PROBLEM;
    lp = sub;
    int st = lp_flush_pending(env, lp);
    if (st) return st;
    if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
    if (lp_is_qp(lp)) return ZRVERR_NOT_FOR_QP;
    if (lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
    method = method_of(method_char);
    if (!method) return ZRVERR_BAD_METHOD;
    timer_init(&sw);
    timer_start(env, &sw);
    // Time already spent by the caller counts toward this run's stopwatch.
    if (caller) timer_add_elapsed(env, &sw, caller);
    ppriind = kParamPpriind.get(env);
    dpriind = kParamDpriind.get(env);
    markowitz = kParamEpmrk.get(env);
    // Numerical emphasis raises the tolerance only from exactly 0.01; a setting of 0.05, for
    // example, is kept.
    if (kParamNumericalemphasis.get(env) && markowitz == 0.01) markowitz = 0.9;
    if (kParamNetdisplay.get(env) == 0) params->set_int(kParamPresolveDisplay.number, 0);

    // Presolve decision.
    const int32_t advind = kParamAdvind.get(env);
    const int32_t preind = kParamPreind.get(env);
    // Presolve data from an earlier run is reused only if it fits the current parameters and both
    // ADVIND and PREIND are nonzero. With ADVIND 0 it is dropped even when the parameters match.
    if (lp->presolve && !(lp_presolve_matches_params(env, lp, -1) && advind && preind)) presolve_free_data(env, lp);
    lp_invalidate_for_change(env, lp, 51);
    bool wanted;
    if (!lp->presolve) {
      // A start on the full problem is worth more than presolve when ADVIND allows it: PREIND 1
      // and ADVIND 1 with a basis skip presolve, while ADVIND 0 with the same basis runs it.
      wanted = !(preind == 0 || (advind && has_start(lp)));
    } else {
      wanted = true;
      // The start sits on the full problem and the kept reduced one has none, so the reduction is
      // given up to make use of that start.
      if (advind && !has_start(presolve_reduced(lp)) && has_start(lp)) {
        presolve_free_data(env, lp);
        wanted = false;
      }
    }
    if (!lp->presolve && wanted) {
      lp_unscale(env, lp);
      st = presolve_lp(env, lp, method);
      // Running out of memory here is not fatal: the status is cleared and the run goes on, on the
      // full problem if no presolve data exists.
      if (st == ZRVERR_NO_MEMORY) {
        msg_printf(env->chan_warning, "Insufficient memory for presolve.\n");
        st = 0;
      }
      if (st) return st;
    }
    bool second = false;
    bool solved = false;
    if (lp->presolve) {
      lp_unscale(env, lp);
      Problem *pre = presolve_reduced(lp);
      if (!pre) {
        // Presolve decided everything: carry its result back.
        if (unpresolve_solution(env, lp, 0) == 0) second = solved = true;
        else presolve_free_data(env, lp);
      } else {
        if ((st = solve(pre)) != 0) return st;
        const bool basic = lp_has_basic_solution_status(pre) != 0;
        // The counts are read before the invalidation and the frees below, which may discard the
        // reduced problem's solution.
        take_counters(pre);
        if (!lp_needs_solve(pre)) lp_invalidate_for_change(env, pre, 58);
        // Only a basic solution is carried back. Otherwise solved stays false and the full problem
        // gets its own network phase and simplex.
        if (basic && unpresolve_solution(env, lp, 0) == 0) second = solved = true;
        else presolve_free_data(env, lp);
        if (lp->presolve && presolve_reduced(lp) && !lp_presolve_should_run(presolve_reduced(lp)))
          presolve_free_data(env, lp);
      }
    }
    // Without a presolved solution carried back, the full problem is solved
    // (also when carrying back failed, so that the run never ends unsolved).
    if (!solved) return solve(lp);
    if (!second) return 0;
    // The second pass starts from the carried-back basis. ADVIND is set again because solve() has
    // not run when presolve decided everything.
    params->set_int(ZRV_PARAM_ADVIND, 1);
    params->set_int(ZRV_PARAM_PERIND, 0);
    st = finish(lp, 1, 4);
    // Only the primal gets another attempt, with pricing -1 in place of 1; the counters are
    // refreshed first so that the failed attempt's iterations are included.
    if (st == ZRVERR_NO_MEMORY && method == 1) {
      take_counters(lp);
      st = finish(lp, -1, 4);
    }
    return st;
  }
};

}  // namespace

int net_optimizer_driver(Environment *env, Problem *lp, Stopwatch *caller, int method) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  splx_profile_callback(env, 2);
  int st;
  Problem *sub = lp;
  {
    SplxParamHold<4> saved(env, {ZRV_PARAM_ADVIND, ZRV_PARAM_PERIND, kParamPresolveDisplay.number, kParamPollTermination.number},
                           {1, 0, 1, 0});
    if (saved.value[3] == 0) saved.run.set_int(kParamPollTermination.number, -1);
    Run run;
    run.env = env;
    run.params = &saved.run;
    st = run.drive(lp, caller, method);
    // Done after drive so that its early error returns are covered too.
    if (lp_is_valid(lp) && lp_resolve_fixed_for_solve(lp, &sub) && sub && sub->presolve && !lp_presolve_should_run(sub))
      presolve_free_data(env, sub);
  }
  if (st && lp_is_valid(sub)) st = presolve_status_from_error(env, sub, st, lp_ticks(env));
  splx_profile_callback(env, 3);
  return st;
}

int net_optimizer_phase(Environment *env, Problem *lp, int *netstat) {
  *netstat = 0;
  lp_invalidate_for_change(env, lp, 41);
  const bool display = kParamSimdisplay.get(env) != 0;
  Stopwatch sw;
  timer_init(&sw);
  if (display) timer_start(env, &sw);
  // The extraction looks for network structure in the model's own coefficients, which scaling
  // would disguise.
  lp_unscale(env, lp);
  int st = 0;
  NetLpMap *map = netlp_map_create(env, &st);
  NetworkProblem *net = map ? net_create(env, nullptr, &st) : nullptr;
  if (!st) st = net_extract(env, map, lp, net, 0);
  // Zero nodes means no network was found. That is no error: the status and *netstat stay 0 and
  // the simplex does all the work.
  if (!st && net->num_nodes > 0) {
    net->obj_offset = lp->data->objoffset;
    // A basis already on the LP is translated into a starting basis for the network simplex.
    if (lp_has_basis(lp)) st = netlp_basis_to_net(env, map, lp, nullptr, nullptr, net, nullptr, nullptr);
    if (!st) {
      if (display) {
        timer_log_elapsed(env, env->chan_results, "Extraction time = ", &sw, -1, nullptr);
        timer_start(env, &sw);
      }
      if (lp->probtype == 4) net_set_quiet(net);
      ParamRunScope pricing_run(env);
      // Pricing 0 is replaced by 3 for this one network solve; the scope ends right after it.
      if (kParamNetppriind.get(env) == 0) pricing_run.set_int(ZRV_PARAM_NETPPRIIND, 3);
      st = entry_network_optimizer(env, net, nullptr);
      pricing_run.end();
      // The error is printed here and returned negated, so a negative status means its line is
      // already out.
      if (st > 0) st = -err_report_env(env, st);
    }
    if (!st) {
      *netstat = net_get_stat(net);
      st = netlp_basis_to_lp(env, map, net, nullptr, nullptr, lp, nullptr, nullptr);
      if (st) *netstat = 0;
    }
    if (!st && display) {
      Channel *ch = env->chan_results;
      msg_printf(ch, "%s", status_text(*netstat));
      double infeas = 0.0, objval = 0.0;
      net_get_infeas(env, net, &infeas);
      if (infeas > 0) {
        msg_printf(ch, "Infeasibility = %19.10e\n", infeas);
      } else {
        net_get_objval(env, net, &objval);
        msg_printf(ch, "Objective = %19.10e\n", objval);
      }
      msg_printf(ch, "Network time = %.2f sec. (%.2f ticks)  Iterations = %lld (%lld)\n",
                 timer_elapsed_seconds(env, &sw), timer_elapsed_ticks(env, &sw),
                 static_cast<long long>(net->iters), static_cast<long long>(net->phase1_iters));
    }
  } else if (kParamAdvind.get(env) == 0) {
    // No network: the simplex starts cold.
    lp_free_start(lp);
  }
  // Failures above are kept in st instead of returned, so every path after the creation reaches
  // these frees.
  netlp_map_free(&map);
  if (net) net_free(env, &net);
  return st;
}
