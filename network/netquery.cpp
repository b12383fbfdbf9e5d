// The read side of a network problem: counts, arc and node data, the arcs
// incident to nodes, names and their lookup, the problem name, and the
// handles through which the remote-object facility passes a network object.
// Nothing here changes the object or looks at its solve state.
#include <cstring>

#include "model/glue.h"
#include "network/netint.h"
#include "network/netprob.h"
#include "zarno_types.h"

// Lets callers read a network without changing it. The arc and node getters share one
// inclusive-range convention: element begin goes to out[0], and end < begin is an empty success.
// They do not check indices against the counts, so the caller must have done so, whereas the
// name-range getters check the environment, the object and the range themselves. Getters that fill
// caller-sized buffers report a surplus, negative by the amount missing, so one call can ask for
// the size and a second fetch the data. Most bulk reads also charge ticks in proportion to the
// elements visited.
int net_num_nodes(const NetworkProblem *net) { return net->num_nodes; }
int net_num_arcs(const NetworkProblem *net) { return net->num_arcs; }

namespace {

// Copies field f of elements begin..end; an absent array or an empty range
// writes nothing.
template <class Rec, class F>
int copy_range(Environment *env, const Rec *recs, double *out, int begin, int end, F f) {
  if (!out || end < begin) return 0;
  for (int i = begin; i <= end; ++i) out[i - begin] = f(recs[i]);
  // Two ticks per element plus one: begin 3, end 5 copies three values and charges 7. The widening
  // to 64 bits comes before the + 1, which therefore cannot overflow.
  tick_add(env_counter(env), 2 * (uint64_t(end - begin) + 1) + 1);
  return 0;
}

}  // namespace

int net_get_obj(Environment *env, NetworkProblem *net, double *obj, int begin, int end) {
  // Costs are stored multiplied by the sense, and objsen is 1 or -1, so multiplying again restores
  // the user's value: under maximize a cost of 5 is held as -5 and returned as 5.
  const double sen = net->objsen;
  return copy_range(env, net->arcs, obj, begin, end, [sen](const NetArc &a) { return a.cost * sen; });
}

int net_get_lb(Environment *env, NetworkProblem *net, double *low, int begin, int end) {
  return copy_range(env, net->arcs, low, begin, end, [](const NetArc &a) { return a.lower; });
}

int net_get_ub(Environment *env, NetworkProblem *net, double *up, int begin, int end) {
  return copy_range(env, net->arcs, up, begin, end, [](const NetArc &a) { return a.upper; });
}

int net_get_supply(Environment *env, NetworkProblem *net, double *supply, int begin, int end) {
  return copy_range(env, net->nodes, supply, begin, end, [](const NetNode &n) { return n.supply; });
}

int net_get_arc_nodes(Environment *env, NetworkProblem *net, int *fromnode, int *tonode, int begin, int end) {
  if (end < begin) return 0;
  for (int j = begin; j <= end; ++j) {
    // Either output may be null on its own, so a caller can ask for just the tails or just the
    // heads.
    if (fromnode) fromnode[j - begin] = net->arcs[j].tail;
    if (tonode) tonode[j - begin] = net->arcs[j].head;
  }
  tick_add(env_counter(env), 2 * (uint64_t(end - begin) + 1) + 1);
  return 0;
}

// Works in two passes over all arcs: the first only counts entries, so that every size error is
// found before arcbeg or arc is written; the second builds the lists.
int net_get_node_arcs(Environment *env, NetworkProblem *net, int *arccnt_p, int *arcbeg, int *arc, int arcspace,
                      int *surplus_p, int begin, int end) {
  if (surplus_p) *surplus_p = 0;
  if (end < begin) return 0;
  TickCounter *tc = env_counter(env);
  auto in_range = [begin, end](int32_t v) { return v >= begin && v <= end; };
  int64_t total = 0;
  // Each arc end is counted separately, so an arc with both ends in the range, a self-loop
  // included, contributes two entries.
  for (int32_t j = 0; j < net->num_arcs; ++j)
    total += int64_t(in_range(net->arcs[j].tail)) + int64_t(in_range(net->arcs[j].head));
  tick_add(tc, 2 * uint64_t(net->num_arcs) + 1);
  // A zero arcspace is a size query in which only surplus_p is needed: with 6 entries it receives
  // -6 and the call returns ZRVERR_ARRAY_TOO_SHORT.
  if (arcspace == 0) {
    if (!surplus_p) return ZRVERR_NULL_POINTER;
    if (util_long_to_int(-total, surplus_p)) return ZRVERR_INT_OVERFLOW;
    return total > 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  }
  if (!arc || !arcbeg || !arccnt_p) return ZRVERR_NULL_POINTER;
  // The total can exceed an int although num_arcs does not, because an arc may count twice.
  if (total > INT32_MAX) return ZRVERR_INT_OVERFLOW;
  *arccnt_p = int(total);
  if (surplus_p) *surplus_p = int(int64_t(arcspace) - total);
  // The count and the surplus are already set here, so a caller with too little room learns how
  // much to allocate.
  if (arcspace < total) return ZRVERR_ARRAY_TOO_SHORT;
  const int n = end - begin + 1;
  // Counting sort into per-node lists, each in increasing arc order: counts,
  // running sums, then the arcs placed from the last to the first.
  for (int k = 0; k < n; ++k) arcbeg[k] = 0;
  for (int32_t j = 0; j < net->num_arcs; ++j) {
    const NetArc &a = net->arcs[j];
    if (in_range(a.tail)) arcbeg[a.tail - begin]++;
    if (in_range(a.head)) arcbeg[a.head - begin]++;
  }
  int sum = 0;
  // After this loop arcbeg[k] is one past the end of list k: counts 2, 0, 3 become 2, 2, 5.
  for (int k = 0; k < n; ++k) {
    sum += arcbeg[k];
    arcbeg[k] = sum;
  }
  // Each placement steps arcbeg back by one, so it finishes at the start of its list: 2, 2, 5 ends
  // as 0, 2, 2. Going down through the arcs is what leaves each list in increasing order. List k
  // ends where list k + 1 begins, and the last one at *arccnt_p.
  for (int32_t j = net->num_arcs - 1; j >= 0; --j) {
    const NetArc &a = net->arcs[j];
    if (in_range(a.tail)) arc[--arcbeg[a.tail - begin]] = j;
    if (in_range(a.head)) arc[--arcbeg[a.head - begin]] = j;
  }
  tick_add(tc, 2 * uint64_t(net->num_arcs) + uint64_t(n) + 1);
  return 0;
}

namespace {

int get_names(Environment *env, NetworkProblem *net, const NameSet *set, int count, char **names, char *store,
              int64_t space, int64_t *surplus, int begin, int end) {
  if (surplus) *surplus = 0;
  int st = env_check(env, nullptr);
  if (st) return st;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (!net_has_names(net)) return ZRVERR_NO_NAMES;
  // Tested before the empty range, so begin 0 with end -1 succeeds, but an end at or past count
  // fails even when begin is larger.
  if (begin < 0 || end >= count) return ZRVERR_INDEX_RANGE;
  if (end < begin) return 0;
  if (space > 0 && (!names || !store)) return ZRVERR_NULL_POINTER;
  int64_t sur = 0;
  st = nameset_get_range(set, names, store, space, &sur, begin, end);
  // Passed on before the status is returned, so the caller gets the surplus on failure too.
  if (surplus) *surplus = sur;
  tick_add(env_counter(env), 2 * (uint64_t(end - begin) + 1) + 1);
  return st;
}

// A name that is null or not found is no error: the call returns 0 and leaves a negative index.
int find_name(NetworkProblem *net, const NameSet *set, const char *name, int *index_p) {
  if (!net_has_names(net)) return ZRVERR_NO_NAMES;
  if (!index_p) return ZRVERR_NULL_POINTER;
  *index_p = name ? nameset_find(set, name) : -1;
  return 0;
}

}  // namespace

int net_get_arc_names(Environment *env, NetworkProblem *net, char **names, char *store, int64_t space,
                      int64_t *surplus, int begin, int end) {
  // Arguments are evaluated before the call, so validity has to be tested here before the fields
  // are read; get_names then reports the error.
  return get_names(env, net, net_is_valid(net) ? net->arc_names : nullptr, net_is_valid(net) ? net->num_arcs : 0,
                   names, store, space, surplus, begin, end);
}

int net_get_node_names(Environment *env, NetworkProblem *net, char **names, char *store, int64_t space,
                       int64_t *surplus, int begin, int end) {
  return get_names(env, net, net_is_valid(net) ? net->node_names : nullptr, net_is_valid(net) ? net->num_nodes : 0,
                   names, store, space, surplus, begin, end);
}

int net_get_arc_index(Environment *env, NetworkProblem *net, const char *name, int *index_p) {
  return find_name(net, net->arc_names, name, index_p);
}

int net_get_node_index(Environment *env, NetworkProblem *net, const char *name, int *index_p) {
  return find_name(net, net->node_names, name, index_p);
}

int net_get_prob_name(Environment *env, NetworkProblem *net, char *buf, int64_t space, int64_t *surplus) {
  const char *name = net->name ? net->name : "";
  const int64_t len = int64_t(strlen(name));
  // The name is copied whole or not at all; a buffer that is too short holds an empty string.
  if (buf && space > 0) {
    buf[0] = '\0';
    if (len + 1 <= space) memcpy(buf, name, size_t(len) + 1);
  }
  // The terminating NUL counts: "flow" needs 5 bytes, so a space of 3 gives -2.
  const int64_t sur = space - len - 1;
  if (surplus) *surplus = sur;
  return sur < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

const char *net_arc_name(NetworkProblem *net, int i) {
  if (!net_is_valid(net) || i < 0 || i >= net->num_arcs) return nullptr;
  if (net_has_names(net)) return nameset_get(net->arc_names, i);
  return nameset_default_name(net->arc_names, i);
}

const char *net_get_name(const NetworkProblem *net) { return net_is_valid(net) ? net->name : nullptr; }

// ---------------------------------------------------------------------------
// Handles: the object's address in the first eight bytes, then eight zero
// bytes. A handle is read back only when the address is a network object
// registered in this environment tree, so that a forged or stale handle is
// refused without being dereferenced.

namespace {

// Compares addresses only and never reads through object. The depth limit bounds the recursion
// through child environments.
bool registered_network(Environment *env, const void *object, int depth) {
  if (!env || depth > 64) return false;
  for (EnvObjectNode *n = env->objects; n; n = n->next) {
    if (n->kind == ENV_OBJ_NETWORK && n->object == object) return true;
    if (n->kind == ENV_OBJ_CHILD_ENV && registered_network(static_cast<Environment *>(n->object), object, depth + 1))
      return true;
  }
  return false;
}

}  // namespace

int net_store_handle(Environment *env, void *serializer, NetworkProblem *net) {
  auto *s = static_cast<Serializer *>(serializer);
  unsigned char bytes[16] = {};
  memcpy(bytes, &net, sizeof(net));
  return s->add_chars(s, 16, reinterpret_cast<const char *>(bytes));
}

int net_load_handle(Environment *env, void *deserializer, NetworkProblem **net_p) {
  auto *d = static_cast<Deserializer *>(deserializer);
  *net_p = nullptr;
  unsigned char bytes[16];
  int st = d->get_chars(d, 16, reinterpret_cast<char *>(bytes));
  if (st) return st;
  NetworkProblem *net;
  memcpy(&net, bytes, sizeof(net));
  // A null network is stored as zero bytes and loads back as null with success.
  if (!net) return 0;
  Environment *root = mdl_env_root(env);
  // The order matters: the registry search must succeed before net_is_valid and net->env read
  // through the address. Searching from the root also finds networks registered in child
  // environments.
  if (!registered_network(root, net, 0) || !net_is_valid(net) || net->env != root) return ZRVERR_BAD_ARGUMENT;
  *net_p = net;
  return 0;
}
