// The network problem object: creation and release, growth of its arrays,
// default names, and the copy and append operations that fill it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "model/glue.h"
#include "model/valuecheck.h"
#include "network/netint.h"
#include "network/netprob.h"
#include "runtime/env.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

int free_network_object(Environment *env, void **object) {
  auto *net = static_cast<NetworkProblem *>(*object);
  net_free(env, &net);
  *object = nullptr;
  return 0;
}
void move_network_object(void *object, Environment *env) { static_cast<NetworkProblem *>(object)->env = env; }
const EnvObjectOps kNetworkOps = {free_network_object, move_network_object};

void install_object_ops() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    env_set_object_ops(ENV_OBJ_NETWORK, &kNetworkOps);
    net_install_callback_info();
  });
}

// New capacity for a wanted count under a reserve parameter (hidden 1046 or
// 1047): wanted + reserve when the reserve is 0 or more, else the larger of
// 1.2 times wanted and wanted + 100; never beyond the largest int32.
int64_t grown_capacity(int64_t wanted, int32_t reserve) {
  int64_t cap = reserve >= 0 ? wanted + reserve : std::max<int64_t>(int64_t(double(wanted) * 1.2), wanted + 100);
  return cap > INT32_MAX ? INT32_MAX : cap;
}

// Grows an array to at least wanted entries under its reserve parameter;
// arrays never shrink.
template <class T>
int grow(Environment *env, T **array, int32_t *capacity, int64_t wanted, const ParamKey<int32_t> &reserve) {
  if (wanted <= *capacity) return 0;
  const int64_t cap = grown_capacity(wanted, reserve.get(env));
  if (cap < wanted) return ZRVERR_SIZE_LIMITS;
  void *p = mem_realloc(*array, uint64_t(cap) * sizeof(T));
  if (!p) return ZRVERR_NO_MEMORY;
  *array = static_cast<T *>(p);
  *capacity = int32_t(cap);
  return 0;
}

}  // namespace

int net_is_valid(const NetworkProblem *net) { return net && net->self == net; }

int net_has_solution(const NetworkProblem *net) {
  return net_is_valid(net) && net->state >= NET_PHASE1 && net->state <= NET_NONOPTIMAL;
}

int net_has_names(const NetworkProblem *net) {
  return net_is_valid(net) && (nameset_count(net->arc_names) > 0 || nameset_count(net->node_names) > 0);
}

void net_drop_solution(NetworkProblem *net) {
  if (net_has_solution(net)) net->state = NET_BASIS;
}

void net_clear_names(NetworkProblem *net) {
  nameset_clear(net->node_names);
  nameset_clear(net->arc_names);
}

void net_reset(NetworkProblem *net) {
  if (!net_is_valid(net)) return;
  net->num_nodes = 0;
  net->num_arcs = 0;
  net->objsen = 1;
  net->state = NET_NO_BASIS;
  net->quiet = 0;
  net->root = -1;
  net->num_infeas = 0;
  net_clear_names(net);
}

void net_set_quiet(NetworkProblem *net) {
  if (net) net->quiet = 1;
}

int net_set_name(Environment *env, NetworkProblem *net, const char *name) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  mem_free(&net->name);
  if (!name) return 0;
  size_t len = strlen(name);
  net->name = static_cast<char *>(mem_alloc(len + 1));
  if (!net->name) return ZRVERR_NO_MEMORY;
  memcpy(net->name, name, len + 1);
  return 0;
}

NetworkProblem *net_create(Environment *env, const char *name, int *status) {
  int st = 0;
  install_object_ops();
  auto *net = static_cast<NetworkProblem *>(mem_calloc(1, sizeof(NetworkProblem)));
  if (!net) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  net->self = net;
  net->env = mdl_env_root(env);
  net->display = kParamNetdisplay.get(env);
  net->opt_tol = kParamNetepopt.get(env);
  net->feas_tol = kParamNeteprhs.get(env);
  net->cost_scale = 1.0;
  net->objsen = 1;
  net->root = -1;
  timer_init(&net->timer);
  // The object hangs on the root's list, where every release looks for it,
  // whichever environment of the tree created or frees it.
  if (env_register_object(net->env, ENV_OBJ_NETWORK, net)) st = ZRVERR_NO_MEMORY;
  if (!st) {
    net->arcs = static_cast<NetArc *>(mem_calloc(1, sizeof(NetArc)));
    net->nodes = static_cast<NetNode *>(mem_calloc(1, sizeof(NetNode)));
    if (!net->arcs || !net->nodes) st = ZRVERR_NO_MEMORY;
    net->arc_capacity = 1;
    net->node_capacity = 1;
  }
  if (!st) net->arc_names = nameset_create(1, 6, 'a', 1, &st);
  if (!st) net->node_names = nameset_create(1, 6, 'n', 1, &st);
  if (!st) {
    net_reset(net);
    st = net_set_name(env, net, name);
  }
  if (st) {
    net_free(env, &net);
    net = nullptr;
  }
  if (status) *status = st;
  return net;
}

int net_free(Environment *env, NetworkProblem **net_p) {
  if (!net_p) return ZRVERR_NULL_POINTER;
  NetworkProblem *net = *net_p;
  if (!net_is_valid(net)) return 0;
  const void *key = net;
  Environment *root = net->env ? net->env : env;
  nameset_free(&net->arc_names);
  nameset_free(&net->node_names);
  mem_free(&net->arcs);
  mem_free(&net->nodes);
  mem_free(&net->name);
  net->self = nullptr;
  mem_free(&net);
  *net_p = nullptr;
  if (root) env_unregister_object(root, ENV_OBJ_NETWORK, key);
  return 0;
}

int net_reserve(Environment *env, NetworkProblem *net, int64_t node_capacity, int64_t arc_capacity) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  // Nodes first: when they cannot grow nothing has changed. Node references
  // are indices, so a moved array re-points nothing.
  int st = grow(env, &net->nodes, &net->node_capacity, node_capacity, kParamRowReserve);
  return st ? st : grow(env, &net->arcs, &net->arc_capacity, arc_capacity, kParamColReserve);
}

int net_ensure_names(Environment *env, NetworkProblem *net) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (net_has_names(net) || (net->num_nodes == 0 && net->num_arcs == 0)) return 0;
  TickCounter *tc = env_counter(env);
  msg_printf(env->chan_warning, "Default arc  names a1, a2 ... being created.\n");
  int st = nameset_add(net->arc_names, net->num_arcs, nullptr, tc);
  if (st) return st;
  msg_printf(env->chan_warning, "Default node names n1, n2 ... being created.\n");
  st = nameset_add(net->node_names, net->num_nodes, nullptr, tc);
  if (st) nameset_clear(net->arc_names);  // keep "no names at all" rather than half a naming
  return st;
}

// Names of n new elements of a set: the given ones (after naming the old
// elements), default ones when the network is named, none otherwise.
static int add_names(Environment *env, NetworkProblem *net, NameSet *set, int n, const char *const *names) {
  if (names) {
    int st = net_ensure_names(env, net);
    if (st) return st;
    return nameset_add(set, n, names, env_counter(env));
  }
  if (net_has_names(net)) return nameset_add(set, n, nullptr, env_counter(env));
  return 0;
}

int net_add_nodes(Environment *env, NetworkProblem *net, int nnodes, const double *supply,
                  const char *const *names) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (nnodes < 0) return ZRVERR_BAD_ARGUMENT;
  if (nnodes == 0) return 0;
  if ((st = util_check_dbl_array(env, nnodes, supply))) return st;
  if (int64_t(net->num_nodes) + nnodes > INT32_MAX) return ZRVERR_SIZE_LIMITS;
  if (net->node_capacity < net->num_nodes + nnodes) {
    st = net_reserve(env, net, int64_t(net->node_capacity) + nnodes, net->arc_capacity);
    if (st) return st;
  }
  st = add_names(env, net, net->node_names, nnodes, names);
  if (st) return st;
  for (int i = 0; i < nnodes; ++i) net_init_node(&net->nodes[net->num_nodes + i], supply ? supply[i] : 0.0);
  net->num_nodes += nnodes;
  tick_add(env_counter(env), supply ? 2 * uint64_t(nnodes) + 1 : 1);
  net_drop_solution(net);
  return 0;
}

int net_add_arcs(Environment *env, NetworkProblem *net, int narcs, const int *fromnode, const int *tonode,
                 const double *low, const double *up, const double *obj, const char *const *names) {
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (narcs == 0) return 0;
  if (narcs < 0) return ZRVERR_BAD_ARGUMENT;
  if (!fromnode || !tonode) return ZRVERR_NULL_POINTER;
  // Costs must be finite, bounds may be infinite (no bound) unless the data
  // check asks for finite values; NaN is refused everywhere.
  if ((st = mdl_check_bound_values(env, narcs, low)) || (st = mdl_check_bound_values(env, narcs, up)) ||
      (st = util_check_dbl_array(env, narcs, obj)))
    return st;
  if (int64_t(net->num_arcs) + narcs > INT32_MAX) return ZRVERR_SIZE_LIMITS;
  // Node indices are checked whatever the data-check setting: a negative
  // one would address memory before the node array, and the largest index
  // decides how many nodes are created.
  int32_t largest = 0;
  for (int k = 0; k < narcs; ++k) {
    if (fromnode[k] < 0 || fromnode[k] == INT32_MAX || tonode[k] < 0 || tonode[k] == INT32_MAX)
      return util_report_index(env, 'n', k);
    largest = std::max(largest, std::max(fromnode[k], tonode[k]));
  }
  tick_add(env_counter(env), 2 * uint64_t(narcs) + 2);
  st = add_names(env, net, net->arc_names, narcs, names);
  if (st) return st;
  if (largest >= net->num_nodes) {
    st = net_add_nodes(env, net, largest - net->num_nodes + 1, nullptr, nullptr);
    if (st) return st;
  }
  if (net->arc_capacity < net->num_arcs + narcs) {
    st = net_reserve(env, net, net->node_capacity, int64_t(net->arc_capacity) + narcs);
    if (st) return st;
  }
  for (int k = 0; k < narcs; ++k)
    net_init_arc(&net->arcs[net->num_arcs + k], fromnode[k], tonode[k], low ? low[k] : 0.0,
                 up ? up[k] : NET_INFINITY, (obj ? obj[k] : 0.0) * net->objsen);
  net->num_arcs += narcs;
  tick_add(env_counter(env), 6 * uint64_t(narcs) + 1);
  net_drop_solution(net);
  return 0;
}

int net_copy(Environment *env, NetworkProblem *net, int objsen, int nnodes, const double *supply,
             const char *const *node_names, int narcs, const int *fromnode, const int *tonode, const double *low,
             const double *up, const double *obj, const char *const *arc_names) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  // The values are checked before the network is emptied, so that a refused
  // copy leaves it as it was.
  int st = 0;
  if ((nnodes > 0 && (st = util_check_dbl_array(env, nnodes, supply))) ||
      (narcs > 0 && ((st = mdl_check_bound_values(env, narcs, low)) || (st = mdl_check_bound_values(env, narcs, up)) ||
                     (st = util_check_dbl_array(env, narcs, obj)))))
    return st;
  net_reset(net);
  // A copy reserves room for 100 more entries while the reserve parameters
  // keep their default; the user's values never change.
  ParamRunScope copying(env);
  if (kParamRowReserve.get(env) < 0) copying.set(kParamRowReserve, 100);
  if (kParamColReserve.get(env) < 0) copying.set(kParamColReserve, 100);
  st = net_chg_objsen(env, net, objsen);
  if (!st) st = net_add_nodes(env, net, nnodes, supply, node_names);
  if (!st) st = net_add_arcs(env, net, narcs, fromnode, tonode, low, up, obj, arc_names);
  return st;
}

void net_init_node(NetNode *node, double supply) {
  *node = NetNode{};
  node->supply = supply;
  node->parent = node->first_child = node->next_sibling = node->prev_sibling = -1;
  node->art_status = NET_ART_BASIC;
}

void net_init_arc(NetArc *arc, int32_t tail, int32_t head, double lower, double upper, double cost) {
  arc->tail = tail;
  arc->head = head;
  arc->lower = net_clamp_lower(lower);
  arc->upper = net_clamp_upper(upper);
  arc->cost = cost;
  arc->status = NET_AT_LOWER;
}
