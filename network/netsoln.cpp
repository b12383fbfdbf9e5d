// Solution, basis and status of a network problem: what the network simplex
// leaves in the object (state, statuses, tree, flows, potentials, counters)
// turned into the public answers, the loading and checking of a basis, the
// objective values computed from the tree, and the callback-information
// answers for the network point of call.
#include <cmath>

#include "model/glue.h"
#include "network/netint.h"
#include "network/netprob.h"
#include "runtime/callbacks.h"

namespace {

// The solution queries need a solution (states 2 to 15).
int need_solution(const NetworkProblem *net) {
  // The validity test comes first because net_has_solution reads the object. A valid object that
  // holds no solution answers ZRVERR_NO_BASIS, and the queries pass that on.
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  return net_has_solution(net) ? 0 : ZRVERR_NO_BASIS;
}

// Flow of a nonbasic arc, read from its status alone. A basic arc gives a placeholder 0 that
// net_get_x overwrites from the tree.
double arc_flow(const NetworkProblem *net, int32_t j) {
  const NetArc &a = net->arcs[j];
  switch (a.status) {
    case NET_AT_LOWER:
    case NET_FIXED: return a.lower;
    case NET_AT_UPPER: return a.upper;
    case NET_FREE: return 0.0;
    default: return 0.0;  // basic: filled from the tree
  }
}

}  // namespace

// Halts in phase 1 and phase 2 share one code, so the phase can only be told apart through
// net_solninfo. States in which no solve has ended, such as NET_BASIS or a running phase, give 0.
int net_get_stat(const NetworkProblem *net) {
  switch (net->state) {
    case NET_P1_ITLIM:
    case NET_P2_ITLIM: return 10;
    case NET_P1_TIMELIM:
    case NET_P2_TIMELIM: return 11;
    case NET_P1_ABORT:
    case NET_P2_ABORT: return 13;
    case NET_OPTIMAL: return 1;
    case NET_INFEASIBLE: return 3;
    case NET_UNBOUNDED: return 2;
    case NET_INF_OR_UNBD: return 4;
    case NET_P1_DETTIMELIM:
    case NET_P2_DETTIMELIM: return 25;
    case NET_NONOPTIMAL: return 6;
    default: return 0;
  }
}

int net_is_stop_status(int stat) { return stat == 10 || stat == 11 || stat == 13 || stat == 25; }

// Feasibility follows from the state, with no look at the flows. Phase 2 starts only after
// check_feasible accepts the tree, so a halt there or an unbounded end is primal feasible, while a
// halt in phase 1 proves nothing. NET_NONOPTIMAL claims neither. Either output pointer may be
// null.
int net_solninfo(Environment *env, NetworkProblem *net, int *pfeas_p, int *dfeas_p) {
  int st = need_solution(net);
  if (st) return st;
  int pf = 0, df = 0;
  switch (net->state) {
    case NET_P2_ITLIM:
    case NET_P2_TIMELIM:
    case NET_P2_ABORT:
    case NET_P2_DETTIMELIM:
    case NET_UNBOUNDED: pf = 1; break;
    case NET_OPTIMAL: pf = df = 1; break;
    default: break;
  }
  if (pfeas_p) *pfeas_p = pf;
  if (dfeas_p) *dfeas_p = df;
  return 0;
}

// Two passes split the arcs: tree arcs take their flow from the node records, nonbasic arcs from
// the bound they rest at. objval prices tree arcs beyond a bound with the phase 1 penalty and
// leaves out artificial flows; objval_art keeps plain costs but adds the artificial flows. Both
// are in the internal sense, before objsen is applied.
void net_objective_values(const NetworkProblem *net, double *objval, double *objval_art, double *sum_infeas) {
  double obj = 0, art = 0, inf = 0;
  const double ft = net->feas_tol, scale = net->cost_scale;
  for (int32_t v = 0; v < net->num_nodes; ++v) {
    // The root has a negative tree_arc as a placeholder, so without this test it would count as an
    // artificial arc.
    if (v == net->root) continue;
    const NetNode &node = net->nodes[v];
    const double f = node.flow;
    if (node.tree_arc < 0) {
      const double viol = f < -ft ? -f : f;
      inf += viol;
      art += viol;
      continue;
    }
    const NetArc &a = net->arcs[node.tree_arc];
    // A node's flow is stored in the direction towards its parent, so it changes sign when the arc
    // points from parent to node.
    const double x = a.tail == v ? f : -f;
    // During phase 1 the stored costs are divided by cost_scale; multiplying the flow by it
    // restores true costs. A cost of 3 at scale 1024 is stored as 3/1024, and a flow of 2 gives h
    // = 2048 and a term of 6.
    const double h = x * scale;
    if (x > a.upper + ft) {
      inf += x - a.upper;
      // The penalty applies to the whole flow, not just the excess. With scale 1, cost 3, upper
      // bound 4 and flow 5, objval gains 20, objval_art 15 and the infeasibility 1.
      obj += (a.cost + 1) * h;
    } else if (a.lower - x > ft) {
      inf += a.lower - x;
      obj += (a.cost - 1) * h;
    } else {
      obj += a.cost * h;
    }
    art += a.cost * h;
  }
  for (int32_t j = 0; j < net->num_arcs; ++j) {
    const NetArc &a = net->arcs[j];
    double x;
    // Basic arcs were counted in the node loop and free nonbasic arcs carry no flow, so both are
    // skipped here.
    if (a.status == NET_AT_LOWER || a.status == NET_FIXED)
      x = a.lower;
    else if (a.status == NET_AT_UPPER)
      x = a.upper;
    else
      continue;
    obj += a.cost * x * scale;
    art += a.cost * x * scale;
  }
  *objval = obj + net->obj_offset;
  *objval_art = art + net->obj_offset;
  *sum_infeas = inf;
}

void net_compute_objective(NetworkProblem *net) {
  net_objective_values(net, &net->objval, &net->objval_art, &net->sum_infeas);
}

int net_get_objval(Environment *env, NetworkProblem *net, double *objval_p) {
  if (!objval_p) return ZRVERR_NULL_POINTER;
  int st = need_solution(net);
  if (st) return st;
  double obj, art, inf;
  net_objective_values(net, &obj, &art, &inf);
  tick_add(env_counter(env), 2 * (uint64_t(net->num_nodes) + uint64_t(net->num_arcs)) + 1);
  *objval_p = net->objsen * (kParamNetdisplay.get(env) == 2 ? art : obj);
  return 0;
}

int net_get_x(Environment *env, NetworkProblem *net, double *x, int begin, int end) {
  int st = need_solution(net);
  // An empty range succeeds and writes nothing, which is how net_solution handles a network
  // without arcs. Otherwise begin must be at least 0 and end below the number of arcs.
  if (st || end < begin) return st;
  for (int32_t j = begin; j <= end; ++j) x[j - begin] = arc_flow(net, j);
  for (int32_t v = 0; v < net->num_nodes; ++v) {
    const int32_t j = net->nodes[v].tree_arc;
    // Artificial arcs have negative indices, so the lower range test drops them too.
    if (v == net->root || j < begin || j > end) continue;
    x[j - begin] = net_tree_arc_flow(net, v, j);
  }
  tick_add(env_counter(env), 2 * (uint64_t(end - begin) + 1) + uint64_t(net->num_nodes) + 1);
  return 0;
}

int net_get_pi(Environment *env, NetworkProblem *net, double *pi, int begin, int end) {
  int st = need_solution(net);
  if (st || end < begin) return st;
  // Phase 1 and phase 2 write the same pi field, so these are the potentials of whichever ran
  // last.
  for (int32_t i = begin; i <= end; ++i) pi[i - begin] = net->nodes[i].pi;
  tick_add(env_counter(env), 2 * (uint64_t(end - begin) + 1) + 1);
  return 0;
}

int net_get_slack(Environment *env, NetworkProblem *net, double *slack, int begin, int end) {
  int st = need_solution(net);
  if (st || end < begin) return st;
  for (int32_t i = begin; i <= end; ++i) {
    const NetNode &node = net->nodes[i];
    // A node's slack is the flow on its artificial arc. A node hanging by a real arc has none, and
    // the root's negative tree_arc stands for no arc.
    slack[i - begin] = node.tree_arc < 0 && i != net->root ? node.flow : 0.0;
  }
  tick_add(env_counter(env), 2 * (uint64_t(end - begin) + 1) + 1);
  return 0;
}

int net_get_dj(Environment *env, NetworkProblem *net, double *dj, int begin, int end) {
  int st = need_solution(net);
  if (st || end < begin) return st;
  for (int32_t j = begin; j <= end; ++j) dj[j - begin] = net_reduced_cost(net, j);
  tick_add(env_counter(env), 2 * (uint64_t(end - begin) + 1) + 1);
  return 0;
}

// Each output is optional, and the first failure ends the sequence. The status is written last, so
// after a failure it is untouched although earlier arrays may already be filled.
int net_solution(Environment *env, NetworkProblem *net, int *netstat_p, double *objval_p, double *x, double *pi,
                 double *slack, double *dj) {
  int st = need_solution(net);
  if (!st && objval_p) st = net_get_objval(env, net, objval_p);
  if (!st && x) st = net_get_x(env, net, x, 0, net->num_arcs - 1);
  if (!st && dj) st = net_get_dj(env, net, dj, 0, net->num_arcs - 1);
  if (!st && pi) st = net_get_pi(env, net, pi, 0, net->num_nodes - 1);
  if (!st && slack) st = net_get_slack(env, net, slack, 0, net->num_nodes - 1);
  if (!st && netstat_p) *netstat_p = net_get_stat(net);
  return st;
}

int net_get_base(Environment *env, NetworkProblem *net, int *astat, int *nstat) {
  int st = need_solution(net);
  if (st) return st;
  if (astat)
    for (int32_t j = 0; j < net->num_arcs; ++j) {
      const int32_t s = net->arcs[j].status;
      // NET_FIXED is internal; net_check_basis restores it from equal bounds when the basis is
      // loaded again.
      astat[j] = s == NET_FIXED ? NET_AT_LOWER : s;
    }
  if (nstat)
    for (int32_t i = 0; i < net->num_nodes; ++i)
      nstat[i] = i == net->root || net->nodes[i].art_status == NET_ART_BASIC ? 1 : 0;
  tick_add(env_counter(env), 2 * (uint64_t(net->num_nodes) + uint64_t(net->num_arcs)) + 1);
  return 0;
}

// Statuses are stored as given, and net_check_basis repairs or rejects them at the next solve.
// Moving to NET_BASIS also makes the previous solution unavailable to the queries.
int net_copy_base(Environment *env, NetworkProblem *net, const int *astat, const int *nstat) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (!astat || !nstat) return ZRVERR_NULL_POINTER;
  for (int32_t i = 0; i < net->num_nodes; ++i) net->nodes[i].art_status = nstat[i];
  for (int32_t j = 0; j < net->num_arcs; ++j) net->arcs[j].status = astat[j];
  // With no root set, net_check_basis takes the first node marked basic. This fits net_get_base,
  // which reports the root as basic.
  net->root = -1;
  net->state = NET_BASIS;
  tick_add(env_counter(env), 2 * (uint64_t(net->num_nodes) + uint64_t(net->num_arcs)) + 1);
  return 0;
}

// Iteration counts: 1217 (printed here) and 0 without a solve behind them.
static int64_t checked_count(Environment *env, NetworkProblem *net, bool phase1) {
  int st = env_check(env, nullptr);
  if (!st && !net_is_valid(net)) st = ZRVERR_NO_PROBLEM;
  // Loading a basis after a solve also ends up here, even though the counters still hold their old
  // values.
  if (!st && net->state <= NET_BASIS) st = ZRVERR_NO_SOLUTION;
  if (st) {
    err_report_env(env, st);
    // The error goes to the environment, so the caller cannot tell this 0 from a true count of 0.
    return 0;
  }
  return phase1 ? net->phase1_iters : net->iters;
}

int64_t net_get_itcnt_checked(Environment *env, NetworkProblem *net) { return checked_count(env, net, false); }
int64_t net_get_phase1cnt_checked(Environment *env, NetworkProblem *net) { return checked_count(env, net, true); }

int net_get_infeas(Environment *env, NetworkProblem *net, double *infeas_p) {
  int st = 0;
  if (!env_is_valid(env))
    st = ZRVERR_NO_ENVIRONMENT;
  else if (!net_is_valid(net))
    st = ZRVERR_NO_PROBLEM;
  else if (!infeas_p)
    st = ZRVERR_NULL_POINTER;
  else if (!net_has_solution(net))
    st = ZRVERR_NO_BASIS;
  if (st) return err_report_env(env, st);
  // Refreshes the stored objective values as well. Violations are measured with the current
  // feas_tol, which simplex() tightens after each round.
  net_compute_objective(net);
  *infeas_p = net->sum_infeas;
  return 0;
}

// Normalises the statuses in place and counts basic members. A spanning tree needs one fewer arc
// than nodes, and the root counts as one more, so the total must equal num_nodes: 4 nodes need the
// root and 3 basic arcs. The count does not prove that the arcs span; net_build_tree finds that
// out and falls back to the slack basis.
int net_check_basis(NetworkProblem *net) {
  int32_t root = net->state != NET_NO_BASIS ? net->root : -1;
  if (root >= net->num_nodes) root = -1;
  int64_t basic = 0;
  for (int32_t i = 0; i < net->num_nodes; ++i) {
    NetNode &node = net->nodes[i];
    if (node.art_status == NET_ART_BASIC) {
      ++basic;
      if (root < 0) {
        root = i;
        node.art_status = NET_ART_NONBASIC;
      }
    } else {
      node.art_status = NET_ART_NONBASIC;
      // A root already marked nonbasic still counts once, just as a newly chosen root does above.
      if (i == root) ++basic;
    }
  }
  if (root < 0) {
    net->state = NET_NO_BASIS;
    return ZRVERR_NO_BASIS;
  }
  net->root = root;
  for (int32_t j = 0; j < net->num_arcs; ++j) {
    NetArc &a = net->arcs[j];
    if (a.status == NET_BASIC) {
      ++basic;
      continue;
    }
    // Bounds may have changed since the status was stored, so a nonbasic arc must be moved off an
    // infinite bound, or its flow would be infinite.
    const bool lower_finite = a.lower > -NET_INFINITY, upper_finite = a.upper < NET_INFINITY;
    if (a.lower == a.upper) {
      a.status = NET_FIXED;
    } else if (a.status == NET_AT_UPPER && upper_finite) {
      // stays at its upper bound
    } else if (a.status == NET_AT_LOWER && lower_finite) {
      // stays at its lower bound
    } else if (a.status == NET_AT_UPPER) {
      a.status = lower_finite ? NET_AT_LOWER : NET_FREE;
    } else if (a.status == NET_AT_LOWER) {
      a.status = upper_finite ? NET_AT_UPPER : NET_FREE;
    } else if (upper_finite) {
      // free, or a status that no longer fits (or none at all)
      a.status = lower_finite && a.cost >= 0 ? NET_AT_LOWER : NET_AT_UPPER;
    } else {
      a.status = lower_finite ? NET_AT_LOWER : NET_FREE;
    }
  }
  tick_add(env_counter(net->env), uint64_t(net->num_nodes) + uint64_t(net->num_arcs) + 1);
  if (basic == net->num_nodes) {
    if (net->state == NET_NO_BASIS) net->state = NET_BASIS;
    return 0;
  }
  net->state = NET_NO_BASIS;
  return ZRVERR_NO_BASIS;
}

// ---------------------------------------------------------------------------
// Callback information at the network point of call: the objective (with
// the artificial flows when NETDISPLAY is 2), the infeasibility, the
// primal-feasible flag and the iterations; the limit answers are shared.

namespace {

int network_info(Environment *env, void *data, int wherefrom, int which, void *result) {
  auto *net = static_cast<NetworkProblem *>(data);
  // Code 1006 tells the callback that there is nothing to report yet.
  if (!net_has_solution(net)) return 1006;
  switch (which) {
    // Reads stored values, which are current because log_iteration recomputes them before it calls
    // the user's function.
    case 1:
      *static_cast<double *>(result) =
          net->objsen * (kParamNetdisplay.get(env) == 2 ? net->objval_art : net->objval);
      return 0;
    case 3: *static_cast<double *>(result) = net->sum_infeas; return 0;
    case 5: {
      // Depends on the numeric order of the states: one added between NET_PHASE2 and NET_OPTIMAL
      // would be reported as primal feasible.
      const int32_t s = net->state;
      *static_cast<int *>(result) = (s >= NET_PHASE2 && s <= NET_OPTIMAL) || s == NET_P2_DETTIMELIM;
      return 0;
    }
    // The counter has 64 bits and the result 32, so the conversion's status is returned.
    case 7: return util_long_to_int(net->iters, static_cast<int32_t *>(result));
    default: return env_callback_info_limits(env, which, result);
  }
}

}  // namespace

void net_install_callback_info() { env_set_callback_info_hook(CB_HOOK_NETWORK, network_info); }
