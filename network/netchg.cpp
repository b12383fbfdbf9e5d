// Changes of a network problem: deletions with renumbering, objective sense,
// costs, bounds, supplies, arc endpoints and names. Every data change of a
// solved network drops its solution (state 1); a cost or sense change keeps
// an infeasible state, which does not depend on the costs.
#include <cstring>

#include "model/glue.h"
#include "model/valuecheck.h"
#include "network/netint.h"
#include "network/netprob.h"

namespace {

// Indices given to a change are checked against the count whatever the
// data-check setting (which adds the duplicate test and the values): an
// index outside the arrays is refused before anything changes.
int check_indices(Environment *env, int kind, int count, int cnt, const int *indices) {
  // A null array passes as nothing to check. net_chg_arc_nodes relies on this for an endpoint
  // array that was left out; callers that need the indices refuse null before they get here.
  if (!indices) return 0;
  for (int i = 0; i < cnt; ++i)
    if (indices[i] < 0 || indices[i] >= count) return util_report_index(env, kind, i);
  return 0;
}

// Cost changes keep the infeasible state: it does not depend on the costs.
void drop_solution_for_costs(NetworkProblem *net) {
  if (net->state != NET_INFEASIBLE) net_drop_solution(net);
}

// Marks begin..end of n entries with 1, the rest 0.
int *range_marks(int n, int begin, int end) {
  // At least one entry is requested, so an empty network never asks for zero bytes and a null
  // result can be read as lack of memory.
  auto *marks = static_cast<int *>(mem_calloc(uint64_t(n > 0 ? n : 1), sizeof(int)));
  if (marks)
    for (int i = begin; i <= end; ++i) marks[i] = 1;
  return marks;
}

}  // namespace

// Both flag arrays are input and output. An entry of exactly 1 deletes the element, any other
// value keeps it, and on return each entry holds the new index or -1: node flags 0, 1, 0 come back
// as 0, -1, 1. Either array may be null.
int net_delete_set(Environment *env, NetworkProblem *net, int *whichnodes, int *whicharcs) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  TickCounter *tc = env_counter(env);
  bool solution = net_has_solution(net);
  // Arc marks are needed even when the caller gives none, because deleting a node also deletes the
  // arcs that touch it. A scratch array then takes the caller's place.
  int *marks = whicharcs;
  if (!marks) {
    marks = static_cast<int *>(mem_calloc(uint64_t(net->num_arcs > 0 ? net->num_arcs : 1), sizeof(int)));
    if (!marks) return ZRVERR_NO_MEMORY;
    tick_add(tc, uint64_t(net->num_arcs) + 1);
  }
  if (whichnodes) {
    int32_t kept = 0;
    for (int32_t i = 0; i < net->num_nodes; ++i) {
      if (whichnodes[i] == 1) {
        whichnodes[i] = -1;
        // The basis survives only if every deleted node takes its own basic artificial with it and
        // the root stays. The index is compared with the root here, while the root still has its
        // old number.
        if (net->nodes[i].art_status != NET_ART_BASIC || i == net->root) solution = false;
      } else {
        // Compaction works in place: kept never exceeds i, so no node is overwritten before it has
        // been read.
        if (kept != i) net->nodes[kept] = net->nodes[i];
        whichnodes[i] = kept++;
      }
    }
    net->num_nodes = kept;
    // The root is translated through the map just built and becomes -1 when its node was deleted.
    if (net->root >= 0) net->root = whichnodes[net->root] >= 0 ? whichnodes[net->root] : -1;
    nameset_delete_marked(net->node_names, whichnodes);
    // Arcs still hold old node numbers here. An arc losing an end is only marked, and keeps its
    // stale numbers until the next loop drops it; an arc with both ends kept is renumbered. With
    // the map 0, -1, 1, an arc from node 0 to node 2 becomes 0 to 1.
    for (int32_t j = 0; j < net->num_arcs; ++j) {
      NetArc &a = net->arcs[j];
      if (whichnodes[a.head] < 0 || whichnodes[a.tail] < 0) {
        marks[j] = 1;
      } else {
        a.head = whichnodes[a.head];
        a.tail = whichnodes[a.tail];
      }
    }
    tick_add(tc, 2 * (uint64_t(net->num_nodes) + uint64_t(net->num_arcs)) + 2);
  }
  int32_t kept = 0;
  for (int32_t j = 0; j < net->num_arcs; ++j) {
    if (marks[j] == 1) {
      marks[j] = -1;
      // A basic arc is part of the basis, so losing one invalidates it; nonbasic arcs can go
      // without harm.
      if (net->arcs[j].status == NET_BASIC) solution = false;
    } else {
      if (kept != j) net->arcs[kept] = net->arcs[j];
      marks[j] = kept++;
    }
  }
  net->num_arcs = kept;
  // The state ends as one of these two even when nothing was flagged, so no other state outlives a
  // call.
  net->state = solution ? NET_BASIS : NET_NO_BASIS;
  // The names must follow the loop above, since they are compacted by the finished map of new
  // indices and not by the original flags.
  nameset_delete_marked(net->arc_names, marks);
  tick_add(tc, 2 * uint64_t(net->num_arcs) + 1);
  if (marks != whicharcs) mem_free(&marks);
  return 0;
}

// Both ends are inclusive: 2 to 4 deletes three nodes, along with every arc that touches them.
int net_delete_nodes(Environment *env, NetworkProblem *net, int begin, int end) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  // The empty range is accepted before the bounds are tested, so it returns 0 whatever the two
  // values are.
  if (end < begin) return 0;
  if (begin < 0 || end >= net->num_nodes) return ZRVERR_INDEX_RANGE;
  int *marks = range_marks(net->num_nodes, begin, end);
  if (!marks) return ZRVERR_NO_MEMORY;
  int st = net_delete_set(env, net, marks, nullptr);
  mem_free(&marks);
  return st;
}

int net_delete_arcs(Environment *env, NetworkProblem *net, int begin, int end) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (end < begin) return 0;
  if (begin < 0 || end >= net->num_arcs) return ZRVERR_INDEX_RANGE;
  int *marks = range_marks(net->num_arcs, begin, end);
  if (!marks) return ZRVERR_NO_MEMORY;
  int st = net_delete_set(env, net, nullptr, marks);
  mem_free(&marks);
  return st;
}

int net_chg_objsen(Environment *env, NetworkProblem *net, int objsen) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (objsen != 1 && objsen != -1) return ZRVERR_BAD_ARGUMENT;
  if (objsen == net->objsen) return 0;
  // Costs are stored multiplied by the sense. Going from 1 to -1 turns a stored 5 into -5, and -5
  // times -1 still gives the caller's 5.
  for (int32_t j = 0; j < net->num_arcs; ++j) net->arcs[j].cost = -net->arcs[j].cost;
  net->objsen = objsen;
  drop_solution_for_costs(net);
  tick_add(env_counter(env), uint64_t(net->num_arcs) + 1);
  return 0;
}

int net_chg_obj(Environment *env, NetworkProblem *net, int cnt, const int *indices, const double *obj) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt > 0 && !indices) return ZRVERR_NULL_POINTER;
  // A null cost array means no change, but a missing index array has already been refused above.
  if (!obj || cnt == 0) return 0;
  int st = check_indices(env, 'a', net->num_arcs, cnt, indices);
  if (st || (st = util_check_dbl_array(env, cnt, obj))) return st;
  // With sense -1, a given cost of 4 is stored as -4. For a repeated index the last entry wins.
  for (int i = 0; i < cnt; ++i) net->arcs[indices[i]].cost = obj[i] * net->objsen;
  drop_solution_for_costs(net);
  tick_add(env_counter(env), 3 * uint64_t(cnt) + 1);
  return 0;
}

int net_chg_bds(Environment *env, NetworkProblem *net, int cnt, const int *indices, const char *lu,
                const double *bd) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices || !lu || !bd) return ZRVERR_NULL_POINTER;
  int st = check_indices(env, 'a', net->num_arcs, cnt, indices);
  if (st || (st = mdl_check_bound_values(env, cnt, bd))) return st;
  for (int i = 0; i < cnt; ++i) {
    NetArc &a = net->arcs[indices[i]];
    // 'B' passes both tests and fixes the arc at one value, subject to the clamps; a letter other
    // than L, U or B changes nothing.
    if (lu[i] == 'L' || lu[i] == 'B') a.lower = net_clamp_lower(bd[i]);
    if (lu[i] == 'U' || lu[i] == 'B') a.upper = net_clamp_upper(bd[i]);
  }
  // Bounds affect feasibility, so an infeasible state is not kept here as it is for costs.
  net_drop_solution(net);
  tick_add(env_counter(env), 3 * uint64_t(cnt) + 1);
  return 0;
}

int net_chg_supply(Environment *env, NetworkProblem *net, int cnt, const int *indices, const double *supply) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices || !supply) return ZRVERR_NULL_POINTER;
  // Every index is checked before any supply changes, so that a refused call
  // leaves the network (and a solution of it) as it was.
  for (int i = 0; i < cnt; ++i)
    if (indices[i] < 0 || indices[i] >= net->num_nodes) return ZRVERR_INDEX_RANGE;
  if (int st = util_check_dbl_array(env, cnt, supply)) return st;
  for (int i = 0; i < cnt; ++i) net->nodes[indices[i]].supply = supply[i];
  net_drop_solution(net);
  tick_add(env_counter(env), 3 * uint64_t(cnt) + 1);
  return 0;
}

int net_chg_arc_nodes(Environment *env, NetworkProblem *net, int cnt, const int *indices, const int *fromnode,
                      const int *tonode) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices) return ZRVERR_NULL_POINTER;
  int st = check_indices(env, 'a', net->num_arcs, cnt, indices);
  // Each endpoint array may be null, which leaves that end of the arcs alone. All three checks
  // finish before the first arc is changed.
  if (!st) st = check_indices(env, 'n', net->num_nodes, cnt, fromnode);
  if (!st) st = check_indices(env, 'n', net->num_nodes, cnt, tonode);
  if (st) return st;
  for (int i = 0; i < cnt; ++i) {
    if (fromnode) net->arcs[indices[i]].tail = fromnode[i];
    if (tonode) net->arcs[indices[i]].head = tonode[i];
  }
  net_drop_solution(net);
  tick_add(env_counter(env), 3 * uint64_t(cnt) + 1);
  return 0;
}

// Renames elements of one kind; the network is fully named first.
static int rename(Environment *env, NetworkProblem *net, bool arcs, int cnt, const int *indices,
                  const char *const *names) {
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (cnt == 0) return 0;
  if (!indices || !names) return ZRVERR_NULL_POINTER;
  int st = check_indices(env, arcs ? 'a' : 'n', arcs ? net->num_arcs : net->num_nodes, cnt, indices);
  if (st) return st;
  // Names are created only after the indices have passed, so a refused index does not leave an
  // unnamed network named.
  st = net_ensure_names(env, net);
  if (st) return st;
  return nameset_rename(arcs ? net->arc_names : net->node_names, cnt, indices, names);
}

int net_chg_arc_name(Environment *env, NetworkProblem *net, int cnt, const int *indices,
                     const char *const *names) {
  return rename(env, net, true, cnt, indices, names);
}

int net_chg_node_name(Environment *env, NetworkProblem *net, int cnt, const int *indices,
                      const char *const *names) {
  return rename(env, net, false, cnt, indices, names);
}

// Keys 'a' and 'c' select arcs, 'n' and 'r' nodes; any other key returns 0 with nothing changed.
int net_chg_name(Environment *env, NetworkProblem *net, int key, int index, const char *name) {
  const char *names[1] = {name};
  if (key == 'a' || key == 'c') return rename(env, net, true, 1, &index, names);
  if (key == 'n' || key == 'r') return rename(env, net, false, 1, &index, names);
  return 0;
}
