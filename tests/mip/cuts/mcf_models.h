// Hand-built multi-commodity network design models for the network detection
// and the multi-commodity-flow cuts, and their root LP made ready for both.
//
// A design has nodes, arcs and commodities. Arc e carries a flow column of
// every commodity it serves (two for an undirected arc: one per direction)
// and, when it has a capacity, a binary open column y_e with the capacity row
//   sum of its flow columns - u_e y_e <= 0.
// Commodity k has one conservation row per node it touches:
//   (flow out of the node) - (flow into it) = supply of k at the node.
// Objective: fixed cost per open arc plus unit cost per unit of flow.
//
// Rows longer than a tenth of the columns are never read as flow rows, so a
// design this small gets a side knapsack over binaries that touch nothing
// else (coefficients 2, 3, 4, ...: never a flow or capacity row) until no
// conservation row is longer than a tenth of the columns.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../root_lp_fixture.h"
#include "hand_mip.h"
#include "zarno.h"

struct McfArc {
  int tail, head;
  double capacity;  // 0: no capacity row and no open column
  double fixed_cost;
  unsigned serves = ~0u;  // bit k: commodity k has a flow column on the arc
};

struct McfDesign {
  std::string name;
  int nodes = 0;
  std::vector<McfArc> arcs;
  std::vector<std::vector<double>> supply;  // per commodity, per node (negative: demand)
  bool undirected = false;
  // Pairs (e1, e2, k): the flow columns of commodity k on arcs e1 and e2
  // change capacity rows, which makes those two arcs inconsistent.
  struct Swap {
    int e1, e2, k;
  };
  std::vector<Swap> swaps;
  double flow_cost = 1.0;
  double optimum = 0;  // worked out by hand (see each design)
};

// A design written as a MIP, with the places of its columns and rows.
struct McfModel {
  McfDesign design;
  HandMip mip;
  std::vector<int> open_col;               // per arc: y_e (-1 without capacity)
  std::vector<std::vector<int>> flow_col;  // [arc][commodity * D + d]: -1 when not served (D = 2 undirected)
  std::vector<std::vector<int>> node_row;  // [commodity][node]: -1 when the commodity has no column there
  std::vector<int> capacity_row;           // per arc: -1 without capacity
  int side_row = -1;                       // the side knapsack (-1: none)
  int padding = 0;                         // binaries of the side knapsack

  int commodities() const { return int(design.supply.size()); }
  int directions() const { return design.undirected ? 2 : 1; }
  int flow(int e, int k, int d = 0) const { return flow_col[e][k * directions() + d]; }
  int columns() const { return int(mip.obj.size()); }
  int rows() const { return int(mip.rows.size()); }
};

inline McfModel mcf_model(const McfDesign &design) {
  McfModel M;
  M.design = design;
  HandMip &h = M.mip;
  h.name = design.name;
  h.objsense = 1;
  const int A = int(design.arcs.size()), V = int(design.supply.size()), D = design.undirected ? 2 : 1;
  auto column = [&](double obj, double ub, char type) {
    h.obj.push_back(obj), h.lb.push_back(0), h.ub.push_back(ub), h.ctype.push_back(type);
    return int(h.obj.size()) - 1;
  };
  M.open_col.assign(A, -1);
  M.flow_col.assign(A, std::vector<int>(V * D, -1));
  for (int e = 0; e < A; ++e)
    if (design.arcs[e].capacity > 0) M.open_col[e] = column(design.arcs[e].fixed_cost, 1, 'B');
  for (int e = 0; e < A; ++e)
    for (int k = 0; k < V; ++k)
      if (design.arcs[e].serves >> k & 1u)
        for (int d = 0; d < D; ++d) M.flow_col[e][k * D + d] = column(design.flow_cost, 1e20, 'C');
  // Conservation rows, commodity by commodity.
  M.node_row.assign(V, std::vector<int>(design.nodes, -1));
  size_t longest = 0;
  for (int k = 0; k < V; ++k)
    for (int u = 0; u < design.nodes; ++u) {
      HandMipRow r{{}, 'E', design.supply[k][u]};
      for (int e = 0; e < A; ++e)
        for (int d = 0; d < D; ++d) {
          const int j = M.flow_col[e][k * D + d];
          if (j < 0) continue;
          const int from = d == 0 ? design.arcs[e].tail : design.arcs[e].head;
          const int to = d == 0 ? design.arcs[e].head : design.arcs[e].tail;
          if (from == u) r.terms.push_back({j, 1.0});
          if (to == u) r.terms.push_back({j, -1.0});
        }
      if (r.terms.empty()) continue;
      longest = std::max(longest, r.terms.size());
      M.node_row[k][u] = int(h.rows.size());
      h.rows.push_back(r);
    }
  // Capacity rows, with the swapped columns exchanged.
  std::vector<std::vector<int>> members(A);
  for (int e = 0; e < A; ++e)
    if (M.open_col[e] >= 0)
      for (int j : M.flow_col[e])
        if (j >= 0) members[e].push_back(j);
  for (const McfDesign::Swap &s : design.swaps)
    for (int d = 0; d < D; ++d) {
      const int a = M.flow_col[s.e1][s.k * D + d], b = M.flow_col[s.e2][s.k * D + d];
      std::replace(members[s.e1].begin(), members[s.e1].end(), a, -2);
      std::replace(members[s.e2].begin(), members[s.e2].end(), b, a);
      std::replace(members[s.e1].begin(), members[s.e1].end(), -2, b);
    }
  M.capacity_row.assign(A, -1);
  for (int e = 0; e < A; ++e) {
    if (M.open_col[e] < 0) continue;
    HandMipRow r{{}, 'L', 0};
    for (int j : members[e]) r.terms.push_back({j, 1.0});
    r.terms.push_back({M.open_col[e], -design.arcs[e].capacity});
    M.capacity_row[e] = int(h.rows.size());
    h.rows.push_back(r);
  }
  // The side knapsack: enough columns for the longest conservation row.
  const int base = int(h.obj.size());
  M.padding = std::max(0, 10 * int(longest) + 1 - base);
  if (M.padding > 0) {
    HandMipRow r{{}, 'L', double(M.padding)};
    for (int p = 0; p < M.padding; ++p) r.terms.push_back({column(1, 1, 'B'), double(p + 2)});
    M.side_row = int(h.rows.size());
    h.rows.push_back(r);
  }
  return M;
}

// Five nodes, seven directed arcs, two commodities: 2 units from node 0 to
// node 4 and 1 unit from node 1 to node 4.
inline McfDesign mcf_directed_design() {
  McfDesign d;
  d.name = "mcf_directed";
  d.nodes = 5;
  d.arcs = {{0, 1, 3, 5}, {0, 2, 3, 4}, {1, 2, 2, 2}, {1, 3, 3, 3}, {2, 3, 2, 2}, {2, 4, 3, 6}, {3, 4, 3, 4}};
  d.supply = {{2, 0, 0, 0, -2}, {0, 1, 0, 0, -1}};
  // Reaching node 4 from nodes 0 and 1 opens arcs of fixed cost 12 at least
  // ({0->2, 1->2, 2->4}), and each commodity needs two arcs per unit: flow
  // cost 2 * 2 + 1 * 2 = 6. Both bounds are met together: 18.
  d.optimum = 18;
  return d;
}

// The same five nodes and seven links used in both directions: one flow
// column per commodity and direction, one capacity row per link.
inline McfDesign mcf_undirected_design() {
  McfDesign d = mcf_directed_design();
  d.name = "mcf_undirected";
  d.undirected = true;
  d.optimum = 18;  // the same bounds and the same plan as directed
  return d;
}

// A capacitated triangle 0-1-2 and two uncapacitated pendant arcs, 2->3 for
// commodity 0 only and 2->4 for commodity 1 only: each commodity has four
// conservation rows, but only the triangle is linked by arcs, and a network
// of three nodes is too small. With four_nodes the triangle becomes the
// square 0-1-2-5 (node 5 joined by 1->5 and 5->2), which is large enough.
inline McfDesign mcf_small_component_design(bool four_nodes = false) {
  McfDesign d;
  d.name = four_nodes ? "mcf_square" : "mcf_triangle";
  d.nodes = four_nodes ? 6 : 5;
  d.arcs = {{0, 1, 3, 3}, {1, 2, 3, 3}, {0, 2, 2, 4}, {2, 3, 0, 0, 1u}, {2, 4, 0, 0, 2u}};
  if (four_nodes) d.arcs.push_back({1, 5, 3, 2}), d.arcs.push_back({5, 2, 3, 2});
  d.supply = {{2, 0, 0, -2, 0}, {1, 0, 0, 0, -1}};
  if (four_nodes)
    for (std::vector<double> &s : d.supply) s.push_back(0);
  // 3 units leave node 0 for node 2: 0->2 alone holds 2, so 0->1->2 is open
  // (fixed 6) and carries all: flow 3 * 2 + 3 on the pendant arcs. Adding
  // 0->2 (or 1->5->2) only costs more: 15 either way.
  d.optimum = 15;
  return d;
}

// Five nodes, five directed arcs (0->1, 1->2, 1->3, 2->4, 3->4), both
// commodities from node 0 to node 4, and commodity 1's columns of arcs 1->2
// and 1->3 in each other's capacity rows: those two capacity rows each see
// one commodity go to node 2 and the other to node 3, an inconsistency of
// 0.25 each, so the network's average inconsistency is 0.5 / 5 = 0.1.
inline McfDesign mcf_inconsistent_design() {
  McfDesign d;
  d.name = "mcf_inconsistent";
  d.nodes = 5;
  d.arcs = {{0, 1, 4, 5}, {1, 2, 3, 3}, {1, 3, 3, 3}, {2, 4, 3, 2}, {3, 4, 3, 2}};
  d.supply = {{2, 0, 0, 0, -2}, {1, 0, 0, 0, -1}};
  d.swaps = {{1, 2, 1}};
  // 0->1 is always open (5) and every unit takes three arcs (flow 9). Into
  // node 4 through 2->4 only, both commodities cross 1->2, whose columns
  // need y(1->2) and (swapped) y(1->3): 3 + 3 + 2; through 3->4 only, the
  // same; with both 2->4 and 3->4 (4) one of y(1->2), y(1->3) suffices
  // (commodity 0 by 1->3, commodity 1 by 1->2, both in 1->3's row): 21.
  d.optimum = 21;
  return d;
}

// A wheel: a hub (node 0) with spokes 1..4, arcs both ways between hub and
// spokes (spoke k -> hub is arc k - 1, hub -> spoke k is arc k + 3) and a
// ring k -> k % 4 + 1 among the spokes (arcs 8..11); three commodities,
// commodity k from spoke k + 1 to spoke (k + 1) % 4 + 1. The capacity row
// of arc 1->0 holds commodity 0's column of 1->0, commodity 1's of 2->0 and
// commodity 2's of 3->0: three different tails, one head. The rows of 2->0
// and 3->0 hold the columns swapped out. (The ring's arcs tie the rows of
// each spoke together against the mixed rows.)
inline McfDesign mcf_hub_design() {
  McfDesign d;
  d.name = "mcf_hub";
  d.nodes = 5;
  for (int k = 1; k <= 4; ++k) d.arcs.push_back({k, 0, 3, 2});
  for (int k = 1; k <= 4; ++k) d.arcs.push_back({0, k, 3, 2});
  for (int k = 1; k <= 4; ++k) d.arcs.push_back({k, k % 4 + 1, 3, 2});
  d.supply.assign(3, std::vector<double>(5, 0));
  for (int k = 0; k < 3; ++k) d.supply[k][k + 1] = 1, d.supply[k][(k + 1) % 4 + 1] = -1;
  d.swaps = {{0, 1, 1}, {0, 2, 2}};
  return d;
}

// A directed ring of n nodes (0->1->...->n-1->0, capacity 3, fixed cost 2)
// with two commodities: 1 unit from node 0 to node n/2 and 1 unit from
// node 1 to node n-1. Each commodity has a conservation row at every node.
inline McfDesign mcf_ring_design(int n) {
  McfDesign d;
  d.name = "mcf_ring" + std::to_string(n);
  d.nodes = n;
  for (int u = 0; u < n; ++u) d.arcs.push_back({u, (u + 1) % n, 3, 2});
  d.supply.assign(2, std::vector<double>(n, 0));
  d.supply[0][0] = 1, d.supply[0][n / 2] = -1;
  d.supply[1][1] = 1, d.supply[1][n - 1] = -1;
  // Both paths must be open: arcs 0..n/2-1 and 1..n-2 (fixed 2 each), one
  // unit over each arc of each path.
  const int open = n - 1, flow = n / 2 + (n - 2);
  d.optimum = 2.0 * open + flow;
  return d;
}

// The designs side by side: nodes, arcs and commodities of each part
// renumbered after those of the parts before it (no part touches another).
inline McfDesign mcf_join(const std::vector<McfDesign> &parts) {
  McfDesign d;
  d.name = "mcf_join";
  int total_nodes = 0, total_commodities = 0;
  for (const McfDesign &p : parts) total_nodes += p.nodes, total_commodities += int(p.supply.size());
  d.supply.assign(total_commodities, std::vector<double>(total_nodes, 0));
  int node0 = 0, comm0 = 0;
  for (const McfDesign &p : parts) {
    const unsigned all = (1u << p.supply.size()) - 1;
    for (McfArc a : p.arcs) {
      a.tail += node0, a.head += node0;
      a.serves = (a.serves & all) << comm0;
      d.arcs.push_back(a);
    }
    for (size_t k = 0; k < p.supply.size(); ++k)
      for (int u = 0; u < p.nodes; ++u) d.supply[comm0 + k][node0 + u] = p.supply[k][u];
    d.optimum += p.optimum;
    node0 += p.nodes, comm0 += int(p.supply.size());
  }
  d.nodes = total_nodes;
  d.undirected = !parts.empty() && parts[0].undirected;
  return d;
}

// A design's MIP with its solve record after the search set-up (row-wise
// copy, global bounds) and its LP relaxation solved as the node LP (row
// duals for the detection). ZRV_PARAM_MCFCUTS is set on the environment
// before the record is made, so the record's cut levels carry it.
class McfModelTest : public RootLpTest {
 protected:
  McfModel model;
  std::string path;  // the design's MIP as written
  void open(const McfDesign &design, int mcfcuts = 0) {
    R.close();
    model = mcf_model(design);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MCFCUTS, mcfcuts), 0);
    path = hand_mip_write(env, model.mip, "mcf_");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(R.open(env, path, model.mip.name), 0) << R.failure;
    ASSERT_EQ(R.rec->cut.mcf, mcfcuts);
  }
};
