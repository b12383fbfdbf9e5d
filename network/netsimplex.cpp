// The primal network simplex: the solve entry, the state machine of a solve,
// the starting basis, the composite phase 1 (bound violations priced at +-1
// per unit, costs scaled down by a power of two so that the violations
// dominate), phase 2, the checks between pivots (stop request, iteration
// limit, time limits, user abort), the iteration log and the network
// callback. Every outcome is recorded in the object's state and the solve
// returns 0; only failures (memory, a signalled task) return a status.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "model/glue.h"
#include "model/valuecheck.h"
#include "network/netint.h"
#include "network/netprob.h"
#include "runtime/callbacks.h"
#include "runtime/checks.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/mt/team.h"

namespace {

enum Check : int { GO_ON = 0, HALT = 1 };

// The checks between pivots. HALT ends the running phase with the halt
// recorded in the state; a positive result is a failure of the solve.
int checks(Environment *env, NetworkProblem *net, int *failure) {
  *failure = 0;
  auto halt_state = [net](int32_t in_phase1, int32_t in_phase2) {
    if (net->state == NET_PHASE1)
      net->state = in_phase1;
    else if (net->state == NET_PHASE2)
      net->state = in_phase2;
  };
  if (net->stop) {
    halt_state(NET_P1_ABORT, NET_P2_ABORT);
    return HALT;
  }
  if (net->iters >= kParamNetitlim.get(env)) {
    halt_state(NET_P1_ITLIM, NET_P2_ITLIM);
    net->stop = 1;
    return HALT;
  }
  switch (int st = limit_check_termination(env)) {
    case 0: return GO_ON;
    case 11: halt_state(NET_P1_TIMELIM, NET_P2_TIMELIM); break;
    case 25: halt_state(NET_P1_DETTIMELIM, NET_P2_DETTIMELIM); break;
    case 13: halt_state(NET_P1_ABORT, NET_P2_ABORT); break;
    default: *failure = st; return HALT;
  }
  net->stop = 1;
  return HALT;
}

void compute_for_log(NetworkProblem *net) {
  net_compute_objective(net);
  if (net->sum_infeas <= 0) net->num_infeas = 0;
}

// The log line and the callback after a pivot (and at iteration 0 when the
// log is on); neither is counted as deterministic work.
void log_iteration(Environment *env, NetworkProblem *net) {
  if (net->log_interval <= 0 || net->iters % net->log_interval != 0) return;
  EnvCallbackFn fn = nullptr;
  void *handle = nullptr;
  env_get_net_callback(env, &fn, &handle);
  if (!net->display && !fn) return;
  tick_suspend(env);
  if (net->display) {
    if (++net->log_lines == 10) {
      timer_log_elapsed(env, env->chan_results, "Elapsed time = ", &net->timer, -1, nullptr);
      net->log_lines = 0;
    }
    compute_for_log(net);
    if (net->state == NET_PHASE2)
      msg_printf(env->chan_results, "Iteration:%6lld   Objective         = %20.6f\n", (long long)net->iters,
                 net->objsen * net->objval);
    else
      msg_printf(env->chan_results, "Iteration:%6lld   Infeasibility     = %20.6f (%g)\n", (long long)net->iters,
                 net->sum_infeas, net->objsen * (net->display == 2 ? net->objval_art : net->objval));
    msg_flush_channel(env->chan_results);
  }
  if (fn) {
    if (!net->display) compute_for_log(net);
    EnvGuard guard;
    lock_env_guard_acquire(&guard, env);
    net->stop = fn(env, net, CB_WHERE_NETWORK, handle);
    lock_env_guard_release(&guard);
  }
  tick_restore(env);
}

void scale_costs(NetworkProblem *net, double factor) {
  for (int32_t j = 0; j < net->num_arcs; ++j) net->arcs[j].cost *= factor;
}

// Sets the state to 6 when the tree flows lie within their bounds, else 2.
void check_feasible(NetworkProblem *net) {
  if (!net_has_solution(net)) return;
  net->state = NET_PHASE2;
  const double ft = net->feas_tol;
  uint64_t visited = 0;
  for (int32_t v = 0; v < net->num_nodes; ++v) {
    if (v == net->root) continue;
    ++visited;
    const NetNode &node = net->nodes[v];
    if (node.tree_arc < 0) {
      if (std::fabs(node.flow) >= ft) {
        net->state = NET_PHASE1;
        break;
      }
      continue;
    }
    const NetArc &a = net->arcs[node.tree_arc];
    const double x = net_tree_arc_flow(net, v, node.tree_arc);
    if (x < a.lower - ft || x > a.upper + ft) {
      net->state = NET_PHASE1;
      break;
    }
  }
  tick_add(env_counter(net->env), 2 * visited + 1);
}

// Phase 1; 0 or the failure that ends the solve.
int phase1(Environment *env, NetworkProblem *net) {
  NetPricer *pr = net->pricer;
  TickCounter *tc = env_counter(env);
  int failure = 0;
  bool short_scale = false;  // the scale the costs needed is beyond the doubles
  net->cost_scale = 1.0;
  for (;;) {
    const int64_t pass_start = net->iters;
    if (checks(env, net, &failure) == HALT) break;
    net_phase1_potentials(net, -1);
    double value = 0;
    int32_t e = pr->price(pr, net, &value, tc);
    while (e >= 0) {
      NetRatio r;
      net_ratio_test(net, e, &r);
      net_pivot(net, e, &r, value);
      if (net->state == NET_UNBOUNDED) {
        net->state = NET_INF_OR_UNBD;
        break;
      }
      if (r.tie_a >= 0) net_phase1_potentials(net, r.tie_a);
      if (r.tie_b >= 0) net_phase1_potentials(net, r.tie_b);
      net->iters++;
      log_iteration(env, net);
      if (net->num_infeas == 0) break;
      if (checks(env, net, &failure) == HALT) break;
      e = pr->price(pr, net, &value, tc);
    }
    tick_add(tc, uint64_t(net->iters - pass_start) + 1);
    if (failure || checks(env, net, &failure) == HALT) break;
    if (e >= 0 && net->cost_scale != 1.0 && net->num_infeas != 0) break;
    check_feasible(net);
    if (net->state == NET_PHASE2) {
      if (net->num_infeas > 0)
        for (int32_t v = 0; v < net->num_nodes; ++v) net->nodes[v].infeasible = 0;
      break;
    }
    if (net->cost_scale == 1.0) {
      double v = 1.1;
      for (int32_t j = 0; j < net->num_arcs; ++j) v += std::fabs(net->arcs[j].cost);
      // The smallest power of two >= v, but never beyond the largest finite
      // one: costs whose sum passes the doubles would otherwise be divided
      // by infinity and come back as NaN.
      const double largest = std::ldexp(1.0, DBL_MAX_EXP - 1);
      short_scale = !(v <= largest);
      const double g = short_scale ? largest : std::exp2(std::ceil(std::log2(v)));
      scale_costs(net, 1.0 / g);
      net->cost_scale = g;
      continue;
    }
    if (net->iters != pass_start) continue;
    // With costs too large for the violations to dominate, the flows that
    // stay infeasible prove nothing.
    net->state = short_scale ? NET_NONOPTIMAL : NET_INFEASIBLE;
    if (short_scale) mdl_warn_nonfinite_solution(env);
    break;
  }
  net->phase1_iters = net->iters;
  if (net->cost_scale != 1.0) {
    scale_costs(net, net->cost_scale);
    net->cost_scale = 1.0;
  }
  return failure;
}

// Phase 2; 0 or the failure that ends the solve.
int phase2(Environment *env, NetworkProblem *net) {
  NetPricer *pr = net->pricer;
  TickCounter *tc = env_counter(env);
  int failure = 0;
  if (checks(env, net, &failure) == HALT) return failure;
  net_tree_potentials(net);
  double value = 0;
  for (int32_t e = pr->price(pr, net, &value, tc); e >= 0; e = pr->price(pr, net, &value, tc)) {
    NetRatio r;
    net_ratio_test(net, e, &r);
    net_pivot(net, e, &r, value);
    if (net->state == NET_UNBOUNDED) return 0;
    net->iters++;
    log_iteration(env, net);
    if (checks(env, net, &failure) == HALT) return failure;
  }
  check_feasible(net);
  if (net->state == NET_PHASE2) net->state = NET_OPTIMAL;
  return 0;
}

// Tree set-up from the stored statuses (state 1); 0 or 1001.
int set_up_tree(Environment *env, NetworkProblem *net) {
  int32_t contradictory = -1;
  for (int32_t j = 0; j < net->num_arcs; ++j)
    if (net->arcs[j].lower - net->feas_tol > net->arcs[j].upper) contradictory = j;
  if (net_check_basis(net)) net_slack_basis(net);
  int st = net_build_tree(net);
  if (st) return st;
  net_tree_flows(net);
  net->state = net->num_nodes > 0 && std::fabs(net->nodes[net->root].flow) > net->feas_tol ? NET_INFEASIBLE : NET_PHASE1;
  if (contradictory >= 0) {
    net->state = NET_INFEASIBLE;
    if (!net->quiet)
      msg_printf(env->chan_warning, "Warning:  Bounds on '%s' contradictory.\n", net_arc_name(net, contradictory));
  }
  if (net->state == NET_INFEASIBLE) net_phase1_potentials(net, -1);
  tick_add(env_counter(env), uint64_t(net->num_arcs) + uint64_t(net->num_nodes) + 2);
  return 0;
}

int simplex(Environment *env, NetworkProblem *net) {
  NetPricer *pr = net->pricer;
  net->stop = 0;
  net->phase1_iters = 0;
  net->iters = 0;
  timer_start(env, &net->timer);
  int st = 0;
  bool finish = true;
  if ((net->state >= NET_OPTIMAL && net->state <= NET_INF_OR_UNBD) || net->state == NET_NONOPTIMAL) {
    finish = false;
  } else {
    if (net->state == NET_NO_BASIS) net_slack_basis(net);
    if (net->state == NET_BASIS) {
      st = set_up_tree(env, net);
      if (st || net->state == NET_INFEASIBLE) finish = false;
    }
  }
  if (finish) {
    check_feasible(net);
    st = pr->init(pr, net, net->opt_tol);
    if (!st) {
      net->log_lines = 0;
      const int32_t m = net->num_arcs;
      net->log_interval = m < 100 ? 10 : m < 1000 ? 100 : m < 10000 ? 1000 : m < 25000 ? 5000 : 10000;
      if (net->display) {
        msg_printf(env->chan_results, "Iteration log . . .\n");
        log_iteration(env, net);
      }
      // Phase loop: phase 1 while the tree flows violate bounds, phase 2 once
      // they do not; the feasibility tolerance tightens after each round, and
      // a phase 2 that ends with an infeasible tree goes back to phase 1.
      for (;;) {
        if (net->state == NET_PHASE1) {
          st = phase1(env, net);
          if (st) break;
        }
        if (net->state == NET_PHASE2) {
          net->opt_tol = kParamNetepopt.get(env);
          pr->set_tolerance(pr, net->opt_tol);
          st = phase2(env, net);
          if (st) break;
        }
        if (net->feas_tol > 1e-10) net->feas_tol *= 0.1;
        if (net->state != NET_PHASE1) break;
      }
      if (!st) {
        if (net->display) msg_printf(env->chan_results, "\n");
        if (team_is_signalled(env)) st = ZRVERR_MT_SIGNALLED;
      }
    }
  }
  pr->free(pr);
  timer_stop(env, &net->timer);
  return st;
}

// The values the simplex computes with: supplies and costs finite, bounds
// not NaN (an infinite bound is stored as the infinity convention). The
// message names the node or arc of the first bad value.
int check_values(Environment *env, const NetworkProblem *net) {
  std::vector<double> v(static_cast<size_t>(std::max(net->num_nodes, net->num_arcs)) + 1);
  for (int32_t i = 0; i < net->num_nodes; ++i) v[i] = net->nodes[i].supply;
  int st = util_check_dbl_array(env, net->num_nodes, v.data());
  for (int32_t k = 0; !st && k < net->num_arcs; ++k) v[k] = net->arcs[k].cost;
  if (!st) st = util_check_dbl_array(env, net->num_arcs, v.data());
  for (int32_t k = 0; !st && k < net->num_arcs; ++k)
    v[k] = std::isnan(net->arcs[k].lower) ? net->arcs[k].lower : net->arcs[k].upper;
  if (!st) st = util_check_nan_array(env, net->num_arcs, v.data());
  tick_add(env_counter(env), 3 * (uint64_t(net->num_nodes) + uint64_t(net->num_arcs)) + 1);
  return st;
}

// At the end of a run: an optimum whose objective, flows, potentials or
// reduced costs are not finite (finite data whose sums went beyond the
// doubles) is not proved optimal; the solution stays for the queries.
void guard_solution(Environment *env, NetworkProblem *net) {
  if (net->state != NET_OPTIMAL) return;
  double obj, art, inf;
  net_objective_values(net, &obj, &art, &inf);
  bool finite = std::isfinite(obj) && std::isfinite(art);
  for (int32_t v = 0; finite && v < net->num_nodes; ++v)
    finite = std::isfinite(net->nodes[v].flow) && std::isfinite(net->nodes[v].pi);
  for (int32_t j = 0; finite && j < net->num_arcs; ++j) finite = std::isfinite(net_reduced_cost(net, j));
  tick_add(env_counter(env), 2 * (uint64_t(net->num_nodes) + uint64_t(net->num_arcs)) + 1);
  if (finite) return;
  net->state = NET_NONOPTIMAL;
  mdl_warn_nonfinite_solution(env);
}

}  // namespace

int net_solve(Environment *env, NetworkProblem *net, Stopwatch *sw) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (int st = check_values(env, net)) return st;
  net->feas_tol = kParamNeteprhs.get(env);
  net->opt_tol = kParamNetepopt.get(env);
  net->display = kParamNetdisplay.get(env);
  if (kParamAdvind.get(env) == 0) net->state = NET_NO_BASIS;
  int st = 0;
  const int32_t rule = kParamNetppriind.get(env);
  NetPricer *pr = rule == 1 ? net_pricer_segment_new(&st) : rule == 2 ? net_pricer_list_new(&st)
                                                                       : net_pricer_ranked_new(&st);
  if (!pr) return ZRVERR_NO_MEMORY;
  net->pricer = pr;
  st = simplex(env, net);
  guard_solution(env, net);
  net->pricer = nullptr;
  mem_free(&pr);
  return st;
}
