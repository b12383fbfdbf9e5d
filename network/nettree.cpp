// The spanning-tree basis of the network simplex: building the tree from the
// statuses, tree flows, potentials (true costs for phase 2, penalised ones
// for the composite phase 1), the ratio test along the cycle of an entering
// arc and the pivot with its stem reversal. The tree lives in the node
// records (see network/netint.h); the driver (netsimplex.cpp) decides when
// each operation runs.
#include <algorithm>
#include <cmath>

#include "network/netint.h"
#include "network/netprob.h"

namespace {

// Preorder successor of c inside the subtree of top: first child, else the
// next sibling of c or of the nearest ancestor below top; -1 at the end.
inline int32_t next_in_subtree(const NetNode *nodes, int32_t c, int32_t top) {
  if (nodes[c].first_child >= 0) return nodes[c].first_child;
  while (c != top) {
    if (nodes[c].next_sibling >= 0) return nodes[c].next_sibling;
    c = nodes[c].parent;
  }
  return -1;
}

// Adds delta to the potential of s and of every node below it.
void shift_subtree(NetworkProblem *net, int32_t s, double delta, TickCounter *tc) {
  uint64_t n = 0;
  for (int32_t c = s; c >= 0; c = next_in_subtree(net->nodes, c, s), ++n) net->nodes[c].pi += delta;
  tick_add(tc, n + 1);
}

void unlink_child(NetNode *nodes, int32_t c) {
  NetNode &w = nodes[c];
  if (w.prev_sibling >= 0)
    nodes[w.prev_sibling].next_sibling = w.next_sibling;
  else if (w.parent >= 0)
    nodes[w.parent].first_child = w.next_sibling;
  if (w.next_sibling >= 0) nodes[w.next_sibling].prev_sibling = w.prev_sibling;
  w.next_sibling = w.prev_sibling = -1;
}

void link_first_child(NetNode *nodes, int32_t c, int32_t parent) {
  NetNode &w = nodes[c];
  w.parent = parent;
  w.prev_sibling = -1;
  w.next_sibling = nodes[parent].first_child;
  if (w.next_sibling >= 0) nodes[w.next_sibling].prev_sibling = c;
  nodes[parent].first_child = c;
}

// Phase-1 potential and mark of node w under its parent: a tree arc beyond
// a bound is priced at its cost plus one per unit above the upper bound and
// minus one below the lower bound; an artificial arc at +-1 by the sign of
// its flow.
void phase1_rule(NetworkProblem *net, int32_t w) {
  NetNode &node = net->nodes[w];
  const double pu = net->nodes[node.parent].pi;
  const double ft = net->feas_tol;
  node.infeasible = 0;
  if (node.tree_arc < 0) {
    if (node.flow > 0) {
      node.pi = pu + 1;
      node.infeasible = 1;
    } else if (node.flow < 0) {
      node.pi = pu - 1;
      node.infeasible = 1;
    } else {
      // At zero flow any potential within one of the parent's prices the
      // artificial arc correctly; keep the old one when it is such.
      node.pi = std::clamp(node.pi, pu - 1, pu + 1);
    }
    return;
  }
  const NetArc &a = net->arcs[node.tree_arc];
  const bool tail = a.tail == w;
  const double x = tail ? node.flow : -node.flow;
  double c = a.cost;
  if (x > a.upper + ft) {
    c += 1;
    node.infeasible = 1;
  } else if (x < a.lower - ft) {
    c -= 1;
    node.infeasible = 1;
  }
  node.pi = tail ? pu + c : pu - c;
}

}  // namespace

void net_slack_basis(NetworkProblem *net) {
  for (int32_t i = 0; i < net->num_nodes; ++i) net->nodes[i].art_status = NET_ART_BASIC;
  for (int32_t j = 0; j < net->num_arcs; ++j) {
    NetArc &a = net->arcs[j];
    if (std::fabs(a.lower - a.upper) < net->feas_tol)
      a.status = NET_FIXED;
    else if (a.lower > -1e17 && (a.cost >= 0 || a.upper > 1e17))
      a.status = NET_AT_LOWER;
    else if (a.upper < 1e17 && (a.cost <= 0 || a.lower < -1e17))
      a.status = NET_AT_UPPER;
    else
      a.status = NET_FREE;
  }
  net->root = net->num_nodes > 0 ? 0 : -1;
  net->state = NET_BASIS;
}

int net_build_tree(NetworkProblem *net) {
  const int32_t n = net->num_nodes;
  if (n == 0) {
    net->root = -1;
    return 0;
  }
  // Incidence lists in one array: start[i] .. start[i+1] for node i. The
  // root's list holds the artificial arcs first, then its basic arcs.
  auto *start = static_cast<int64_t *>(mem_alloc((uint64_t(n) + 1) * sizeof(int64_t)));
  auto *entry = static_cast<int32_t *>(mem_alloc(2 * (uint64_t(net->num_arcs) + uint64_t(n)) * sizeof(int32_t) + 16));
  auto *visited = static_cast<unsigned char *>(mem_alloc(uint64_t(n)));
  if (!start || !entry || !visited) {
    mem_free(&start);
    mem_free(&entry);
    mem_free(&visited);
    return ZRVERR_NO_MEMORY;
  }
  TickCounter *tc = env_counter(net->env);
  NetNode *nodes = net->nodes;
  for (;;) {
    const int32_t root = net->root;
    // Two passes in the same order: count, then place, so every list keeps
    // the order of its entries.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 0) {
        std::fill(start, start + n + 1, 0);
      } else {
        int64_t sum = 0;
        for (int32_t i = 0; i <= n; ++i) {
          int64_t c = start[i];
          start[i] = sum;
          sum += c;
        }
      }
      auto put = [&](int32_t node, int32_t e) {
        if (pass == 0)
          start[node]++;
        else
          entry[start[node]++] = e;
      };
      for (int32_t i = 0; i < n; ++i) {
        if (i == root || nodes[i].art_status != NET_ART_BASIC) continue;
        put(i, -(i + 1));
        put(root, -(i + 1));
      }
      for (int32_t j = 0; j < net->num_arcs; ++j) {
        if (net->arcs[j].status != NET_BASIC) continue;
        put(net->arcs[j].tail, j);
        put(net->arcs[j].head, j);
      }
    }
    // After placing, start[i] is the end of list i; list i begins at
    // start[i-1] (0 for node 0).
    auto list_begin = [&](int32_t i) { return i == 0 ? int64_t(0) : start[i - 1]; };
    std::fill(visited, visited + n, 0);
    NetNode &r = nodes[root];
    r.parent = r.first_child = r.next_sibling = r.prev_sibling = -1;
    r.descendants = 0;
    r.tree_arc = -(root + 1);
    visited[root] = 1;
    int32_t count = 1;
    auto attach_all = [&](int32_t c) {
      for (int64_t k = list_begin(c); k < start[c]; ++k) {
        int32_t e = entry[k], w;
        if (e >= 0) {
          const NetArc &a = net->arcs[e];
          w = !visited[a.head] ? a.head : !visited[a.tail] ? a.tail : -1;
        } else {
          w = -e - 1;
          if (w == c || visited[w]) w = -1;
        }
        if (w < 0) continue;
        visited[w] = 1;
        ++count;
        NetNode &x = nodes[w];
        x.descendants = 0;
        x.first_child = -1;
        x.tree_arc = e;
        link_first_child(nodes, w, c);
        nodes[c].descendants++;
      }
      tick_add(tc, uint64_t(start[c] - list_begin(c)) + 1);
    };
    int32_t c = root;
    attach_all(c);
    for (;;) {
      if (nodes[c].first_child >= 0) {
        c = nodes[c].first_child;
        attach_all(c);
        continue;
      }
      // c is done: climb while adding counts into the parents.
      while (c != root && nodes[c].next_sibling < 0) {
        nodes[nodes[c].parent].descendants += nodes[c].descendants;
        c = nodes[c].parent;
      }
      if (c == root) break;
      nodes[nodes[c].parent].descendants += nodes[c].descendants;
      c = nodes[c].next_sibling;
      attach_all(c);
    }
    if (count == n) break;
    net_slack_basis(net);  // the basic arcs do not span: the slack basis always does
  }
  mem_free(&start);
  mem_free(&entry);
  mem_free(&visited);
  return 0;
}

void net_tree_flows(NetworkProblem *net) {
  NetNode *nodes = net->nodes;
  for (int32_t i = 0; i < net->num_nodes; ++i) {
    nodes[i].flow = nodes[i].supply;
    nodes[i].infeasible = 0;
  }
  net->num_infeas = 0;
  for (int32_t j = 0; j < net->num_arcs; ++j) {
    const NetArc &a = net->arcs[j];
    double v;
    if (a.status == NET_AT_LOWER)
      v = a.lower;
    else if (a.status == NET_AT_UPPER || a.status == NET_FIXED)
      v = a.upper;
    else
      continue;
    nodes[a.head].flow += v;
    nodes[a.tail].flow -= v;
  }
  if (net->root < 0) return;
  // Children before parents: the reverse of a preorder.
  int32_t last = net->root;
  for (int32_t c = net->root; c >= 0; c = next_in_subtree(nodes, c, net->root)) last = c;
  // Walk the preorder backwards: predecessor of c is its previous sibling's
  // deepest last descendant, or its parent.
  for (int32_t c = last; c != net->root;) {
    nodes[nodes[c].parent].flow += nodes[c].flow;
    if (nodes[c].prev_sibling >= 0) {
      c = nodes[c].prev_sibling;
      while (nodes[c].first_child >= 0) {
        c = nodes[c].first_child;
        while (nodes[c].next_sibling >= 0) c = nodes[c].next_sibling;
      }
    } else {
      c = nodes[c].parent;
    }
  }
  tick_add(env_counter(net->env), 2 * (uint64_t(net->num_nodes) + uint64_t(net->num_arcs)) + 1);
}

void net_tree_potentials(NetworkProblem *net) {
  if (net->root < 0) return;
  NetNode *nodes = net->nodes;
  nodes[net->root].pi = 0;
  for (int32_t c = next_in_subtree(nodes, net->root, net->root); c >= 0; c = next_in_subtree(nodes, c, net->root)) {
    NetNode &w = nodes[c];
    const double pu = nodes[w.parent].pi;
    if (w.tree_arc < 0)
      w.pi = pu;
    else if (net->arcs[w.tree_arc].tail == c)
      w.pi = pu + net->arcs[w.tree_arc].cost;
    else
      w.pi = pu - net->arcs[w.tree_arc].cost;
  }
  tick_add(env_counter(net->env), uint64_t(net->num_nodes) + 1);
}

void net_phase1_potentials(NetworkProblem *net, int32_t start) {
  net->num_infeas = 0;
  if (net->root < 0) return;
  NetNode *nodes = net->nodes;
  const int32_t s = start < 0 ? net->root : start;
  const int32_t stop = nodes[s].parent;  // the walk ends when the climb reaches it
  if (s == net->root) {
    nodes[s].pi = 0;
    nodes[s].infeasible = 0;
  } else {
    phase1_rule(net, s);
    net->num_infeas += nodes[s].infeasible;
  }
  uint64_t visited = 1;
  int32_t c = s;
  for (;;) {
    if (nodes[c].first_child >= 0) {
      c = nodes[c].first_child;
    } else {
      while (c != stop && nodes[c].next_sibling < 0) c = nodes[c].parent;
      if (c == stop || c < 0) break;
      c = nodes[c].next_sibling;
    }
    phase1_rule(net, c);
    net->num_infeas += nodes[c].infeasible;
    ++visited;
  }
  tick_add(env_counter(net->env), visited + 1);
}

void net_ratio_test(NetworkProblem *net, int32_t e, NetRatio *r) {
  const NetArc &arc = net->arcs[e];
  const NetNode *nodes = net->nodes;
  const double eps = net->state == NET_PHASE2 ? net->feas_tol : 1e-10;
  const double rc = net_reduced_cost(net, e);
  const bool grow = arc.status == NET_AT_LOWER || (arc.status == NET_FREE && rc < 0);
  r->a = grow ? arc.head : arc.tail;
  r->b = grow ? arc.tail : arc.head;
  r->theta = arc.upper - arc.lower;
  r->leave = -1;
  r->side = 1;
  r->tie_a = r->tie_b = -1;
  int32_t a = r->a, b = r->b;
  uint64_t steps = 0;
  while (a != b) {
    ++steps;
    const bool b_side = nodes[a].descendants >= nodes[b].descendants;
    const int32_t w = b_side ? b : a;
    const NetNode &node = nodes[w];
    double res;
    if (node.tree_arc < 0) {
      res = b_side ? node.flow : -node.flow;
    } else {
      const NetArc &t = net->arcs[node.tree_arc];
      const bool tail = t.tail == w;
      if (!node.infeasible) {
        if (b_side)
          res = tail ? node.flow - t.lower : node.flow + t.upper;
        else
          res = tail ? t.upper - node.flow : -node.flow - t.lower;
      } else {
        // Distance to the violated bound: positive when the step repairs it.
        if (b_side)
          res = tail ? node.flow - t.upper : node.flow + t.lower;
        else
          res = tail ? t.lower - node.flow : -node.flow - t.upper;
        if (res >= -2e-10 && r->theta > res - 2e-10) (b_side ? r->tie_b : r->tie_a) = w;
      }
    }
    const bool within = b_side ? res > -eps : res >= -eps;
    if (within && r->theta > res + 1e-10) {
      r->leave = w;
      r->theta = res;
      r->side = b_side ? 1 : -1;
      r->tie_a = r->tie_b = -1;
    }
    if (b_side)
      b = nodes[b].parent;
    else
      a = nodes[a].parent;
  }
  r->join = a;
  tick_add(env_counter(net->env), 2 * steps + 1);
}

void net_pivot(NetworkProblem *net, int32_t e, const NetRatio *r, double v) {
  NetArc &arc = net->arcs[e];
  NetNode *nodes = net->nodes;
  TickCounter *tc = env_counter(net->env);
  const double ft = net->feas_tol;
  if (arc.lower + ft >= arc.upper) {
    arc.status = NET_FIXED;
    return;
  }
  const double theta = r->theta;
  const int32_t L = r->leave, J = r->join;
  if (std::fabs(theta) >= 1e-13) {
    if (theta > 5e19 || (L < 0 && arc.status == NET_FREE)) {
      net->state = NET_UNBOUNDED;
      return;
    }
    uint64_t steps = 0;
    for (int32_t w = r->b; w != J; w = nodes[w].parent, ++steps) nodes[w].flow -= theta;
    for (int32_t w = r->a; w != J; w = nodes[w].parent, ++steps) nodes[w].flow += theta;
    tick_add(tc, 2 * steps + 1);
  }
  if (L < 0) {
    // The entering arc limits the step: it moves to its other bound.
    if (arc.status == NET_AT_LOWER)
      arc.status = NET_AT_UPPER;
    else if (arc.status == NET_AT_UPPER)
      arc.status = NET_AT_LOWER;
    return;
  }
  const double f = arc.status == NET_FREE ? net_reduced_cost(net, e) : 0.0;
  if (net->state == NET_PHASE2) shift_subtree(net, L, v * r->side, tc);

  // The leaving tree arc takes the bound it reached.
  NetNode &leaving = nodes[L];
  if (leaving.tree_arc < 0) {
    nodes[-leaving.tree_arc - 1].art_status = NET_ART_NONBASIC;
  } else {
    NetArc &t = net->arcs[leaving.tree_arc];
    const double x = net_tree_arc_flow(net, L, leaving.tree_arc);
    if (std::fabs(x - t.upper) <= ft && std::fabs(t.upper - t.lower) <= ft)
      t.status = NET_FIXED;
    else if (std::fabs(x - t.upper) <= ft)
      t.status = NET_AT_UPPER;
    else
      t.status = NET_AT_LOWER;
  }
  net->num_infeas -= leaving.infeasible;

  const int32_t q = r->side > 0 ? r->b : r->a;
  const int32_t p = r->side > 0 ? r->a : r->b;
  double x_e;
  if (arc.status == NET_AT_UPPER)
    x_e = arc.upper - theta;
  else if (arc.status == NET_FREE)
    x_e = f < 0 ? theta : -theta;
  else
    x_e = arc.lower + theta;
  arc.status = NET_BASIC;

  const int32_t moved = leaving.descendants + 1;
  uint64_t steps = 0;
  for (int32_t w = leaving.parent; w != J; w = nodes[w].parent, ++steps) nodes[w].descendants -= moved;
  for (int32_t w = p; w != J; w = nodes[w].parent, ++steps) nodes[w].descendants += moved;

  // Stem reversal: q = s0, s1 = parent(s0), ..., sk = L; each node hangs
  // under the previous one (s0 under p) and takes over the tree arc, mark and
  // reversed flow of the previous one.
  const int32_t count_L = leaving.descendants;
  int32_t prev = -1, prev_arc = e, prev_mark = 0, prev_desc = 0;
  double prev_flow = arc.tail == q ? x_e : -x_e;
  int32_t s = q;
  for (;;) {
    ++steps;
    NetNode &w = nodes[s];
    const int32_t old_parent = w.parent, old_arc = w.tree_arc, old_mark = w.infeasible, old_desc = w.descendants;
    const double old_flow = w.flow;
    unlink_child(nodes, s);
    link_first_child(nodes, s, prev < 0 ? p : prev);
    w.tree_arc = prev_arc;
    w.infeasible = prev_mark;
    w.flow = prev_flow;
    w.descendants = prev < 0 ? count_L : count_L - prev_desc - 1;
    if (s == L) break;
    prev = s;
    prev_arc = old_arc;
    prev_mark = old_mark;
    prev_desc = old_desc;
    prev_flow = -old_flow;
    s = old_parent;
  }
  tick_add(tc, 2 * steps + 1);

  if (net->state != NET_PHASE2) {
    const double before = nodes[q].pi;
    phase1_rule(net, q);
    const double delta = nodes[q].pi - before;
    nodes[q].pi = before;
    shift_subtree(net, q, delta, tc);
  }
}
