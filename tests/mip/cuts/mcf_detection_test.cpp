// Multi-commodity network detection on hand-built network design models:
// the models themselves (their optimum against the hand-worked one), the
// networks found in them (nodes, arcs, commodities, orientation), the
// refusals (a three-node component, an inconsistency above the level's
// limit), termination and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../alloc_failure.h"
#include "mcf_models.h"
#include "mip/cuts/mcf_detect.h"
#include "runtime/limits.h"

namespace {

// The owner of a detection's list.
struct ListGuard {
  McfNetworkList *list = nullptr;
  ~ListGuard() { mcf_network_list_free(&list); }
};

class McfDetectionTest : public McfModelTest {
 protected:
  ListGuard found;

  int detect() {
    mcf_network_list_free(&found.list);
    return mcf_detect_networks(env, R.model, R.node_lp, R.rec, &found.list);
  }
  // The design node of a network node: the node whose conservation rows it
  // holds (-1 when they disagree or it holds none).
  int design_node(const McfNetwork *net, int a) const {
    int u = -1;
    for (int kk = 0; kk < net->commodities; ++kk) {
      const int r = net->node_rows[a][kk];
      if (r < 0) continue;
      int here = -1;
      for (int k = 0; k < model.commodities(); ++k)
        for (int v = 0; v < model.design.nodes; ++v)
          if (model.node_row[k][v] == r) here = v;
      if (here < 0 || (u >= 0 && u != here)) return -1;
      u = here;
    }
    return u;
  }
  // The design arc whose capacity row the network arc has (-1: none).
  int design_arc(const McfNetwork *net, int q) const {
    for (int e = 0; e < int(model.design.arcs.size()); ++e)
      if (model.capacity_row[e] >= 0 && model.capacity_row[e] == net->arc_capacity_row[q]) return e;
    return -1;
  }
  // The coefficient of column j in model row i.
  double coef(int i, int j) const {
    for (auto [c, v] : model.mip.rows[i].terms)
      if (c == j) return v;
    return 0;
  }
  // Row i of node a and commodity kk as the network reads it: multiplier,
  // negated when flipped, times the coefficient of j.
  double oriented(const McfNetwork *net, int a, int kk, int j) const {
    const int i = net->node_rows[a][kk];
    const double s = net->node_flipped[a][kk] ? -1.0 : 1.0;
    return s * net->node_multipliers[a][kk] * coef(i, j);
  }

  // Checks the network against the design: every design node once, every
  // capacitated arc once with its ends (all as designed, or all reversed),
  // and every flow column leaving its arc's tail and entering its head as
  // the rows are read.
  void expect_design(const McfNetwork *net) {
    const McfDesign &d = model.design;
    std::set<int> nodes;
    for (int a = 0; a < net->nodes; ++a) {
      const int u = design_node(net, a);
      EXPECT_GE(u, 0) << "network node " << a;
      nodes.insert(u);
    }
    EXPECT_EQ(int(nodes.size()), net->nodes);
    int forward = 0, backward = 0;
    std::set<int> arcs;
    for (int q = 0; q < net->arcs; ++q) {
      const int e = design_arc(net, q);
      ASSERT_GE(e, 0) << "network arc " << q;
      arcs.insert(e);
      ASSERT_GE(net->arc_tail[q], 0);
      ASSERT_GE(net->arc_head[q], 0);
      const int t = design_node(net, net->arc_tail[q]), h = design_node(net, net->arc_head[q]);
      if (t == d.arcs[e].tail && h == d.arcs[e].head) ++forward;
      else if (t == d.arcs[e].head && h == d.arcs[e].tail) ++backward;
      else ADD_FAILURE() << "arc " << e << " joins " << t << " and " << h;
      if (d.undirected) continue;
      for (int k = 0; k < model.commodities(); ++k) {
        const int j = model.flow(e, k);
        if (j < 0) continue;  // the commodity does not use the arc
        const int kk = net->column_commodity[j];
        ASSERT_GE(kk, 0);
        EXPECT_GT(oriented(net, net->arc_tail[q], kk, j), 0) << "arc " << e << " commodity " << k;
        EXPECT_LT(oriented(net, net->arc_head[q], kk, j), 0) << "arc " << e << " commodity " << k;
      }
    }
    EXPECT_EQ(int(arcs.size()), net->arcs);
    if (!d.undirected) {
      EXPECT_TRUE(forward == 0 || backward == 0) << forward << " forward, " << backward << " back";
    }
  }
};

// Every design solves to the optimum worked out by hand, and its root LP
// relaxation is ready (solved to optimality by the fixture).
TEST_F(McfModelTest, DesignsReachTheirHandOptimum) {
  const McfDesign designs[] = {mcf_directed_design(),
                               mcf_undirected_design(),
                               mcf_small_component_design(false),
                               mcf_small_component_design(true),
                               mcf_inconsistent_design(),
                               mcf_join({mcf_ring_design(4), mcf_ring_design(7)})};
  // (The hub design has no hand optimum: it is read for its structure only.)
  for (const McfDesign &d : designs) {
    SCOPED_TRACE(d.name);
    open(d);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LE(R.objective(), d.optimum + 1e-6);
    int st = 0;
    ZRVLPptr p = ZRVcreateprob(env, &st, d.name.c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, p, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZRVmipopt(env, p), 0);
    double z = 0;
    EXPECT_EQ(ZRVgetobjval(env, p, &z), 0);
    EXPECT_NEAR(z, d.optimum, 1e-6);
    ZRVfreeprob(env, &p);
  }
}

// The directed design: one network of its five nodes, seven arcs and both
// commodities, each commodity oriented so that every flow column leaves
// its arc's tail and enters its head; unit multipliers, consistent arcs.
TEST_F(McfDetectionTest, DirectedDesignGivesItsNetwork) {
  open(mcf_directed_design());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(detect(), 0);
  ASSERT_NE(found.list, nullptr);
  ASSERT_EQ(found.list->count, 1);
  const McfNetwork *net = found.list->networks[0];
  EXPECT_EQ(net->arc_type, MCF_ARCS_DIRECTED);
  EXPECT_EQ(net->nodes, 5);
  EXPECT_EQ(net->arcs, 7);
  EXPECT_EQ(net->commodities, 2);
  EXPECT_EQ(net->flow_rows, 10);
  EXPECT_EQ(net->capacity_rows, 7);
  EXPECT_EQ(net->flow_columns, 14);
  EXPECT_DOUBLE_EQ(net->average_inconsistency, 0);
  expect_design(net);
  // The commodities are the design's: all flow columns of one commodity in
  // one network commodity, the open and side columns in none.
  for (int k = 0; k < 2; ++k)
    for (int e = 0; e < 7; ++e) EXPECT_EQ(net->column_commodity[model.flow(e, k)], net->column_commodity[model.flow(0, k)]);
  EXPECT_NE(net->column_commodity[model.flow(0, 0)], net->column_commodity[model.flow(0, 1)]);
  for (int e = 0; e < 7; ++e) EXPECT_EQ(net->column_commodity[model.open_col[e]], -1);
  int in = 0, out = 0;
  for (int a = -1; a < net->nodes; ++a) {
    in += net->node_in_arcs[a], out += net->node_out_arcs[a];
    for (int kk = 0; a >= 0 && kk < 2; ++kk) EXPECT_DOUBLE_EQ(std::fabs(net->node_multipliers[a][kk]), 1.0);
  }
  EXPECT_EQ(in, 7);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(net->node_in_arcs[-1] + net->node_out_arcs[-1], 0);
  for (int q = 0; q < net->arcs; ++q) {
    EXPECT_DOUBLE_EQ(std::fabs(net->arc_capacity_scale[q]), 1.0);
    EXPECT_DOUBLE_EQ(net->arc_capacity_max_coef[q], model.design.arcs[design_arc(net, q)].capacity);
  }
  // A node LP with a cut row beyond the model's rows: the cut is no part of
  // the structure, the same network is found.
  std::vector<int> ind{model.flow(0, 0), model.flow(1, 0)};
  std::vector<double> val{1, 1};
  double rhs = 2;
  char sense = 'L';
  int beg = 0;
  ASSERT_EQ(ZRVaddrows(env, R.node_lp, 0, 1, 2, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, R.node_lp), 0);
  ListGuard again;
  ASSERT_EQ(mcf_detect_networks(env, R.node_lp, R.node_lp, R.rec, &again.list), 0);
  ASSERT_EQ(again.list->count, 1);
  EXPECT_EQ(again.list->networks[0]->nodes, 5);
  EXPECT_EQ(again.list->networks[0]->arcs, 7);
  EXPECT_EQ(again.list->networks[0]->commodities, 2);
}

// Each link used in both directions: one flow column per commodity appears
// twice in a capacity row, which makes the arcs undirected.
TEST_F(McfDetectionTest, UndirectedDesignGivesUndirectedArcs) {
  open(mcf_undirected_design());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(detect(), 0);
  ASSERT_EQ(found.list->count, 1);
  const McfNetwork *net = found.list->networks[0];
  EXPECT_EQ(net->arc_type, MCF_ARCS_UNDIRECTED);
  EXPECT_EQ(net->nodes, 5);
  EXPECT_EQ(net->arcs, 7);
  EXPECT_EQ(net->commodities, 2);
  EXPECT_EQ(net->flow_columns, 28);
  expect_design(net);
}

// Only the capacitated triangle links its nodes: three nodes are no
// network and the list is empty. The square of the same kind is one.
TEST_F(McfDetectionTest, ThreeNodeComponentIsRefused) {
  open(mcf_small_component_design(false));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(detect(), 0);
  ASSERT_NE(found.list, nullptr);
  EXPECT_EQ(found.list->count, 0);
  open(mcf_small_component_design(true));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(detect(), 0);
  ASSERT_EQ(found.list->count, 1);
  const McfNetwork *net = found.list->networks[0];
  EXPECT_EQ(net->nodes, 4);
  EXPECT_EQ(net->arcs, 5);
  EXPECT_EQ(net->commodities, 2);
}

// Two capacity rows that mix the arcs 1->2 and 1->3 give each arc an
// inconsistency of 0.25, 0.1 over the network's five arcs: within the
// network limit of level 2 (0.2), above those of levels 1 (0.04) and 0
// (0.02). The detection's average (0.1 per capacity row) passes at every
// level, so the network limit decides.
TEST_F(McfDetectionTest, AverageInconsistencyAgainstTheLevelsLimits) {
  const struct {
    int level;
    int networks;
  } cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE("MCFCUTS " + std::to_string(c.level));
    open(mcf_inconsistent_design(), c.level);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(detect(), 0);
    ASSERT_EQ(found.list->count, c.networks);
    if (!c.networks) continue;
    const McfNetwork *net = found.list->networks[0];
    EXPECT_NEAR(net->average_inconsistency, 0.1, 1e-12);
    EXPECT_EQ(net->nodes, 5);
    EXPECT_EQ(net->arcs, 5);
    for (int q = 0; q < net->arcs; ++q) EXPECT_GE(net->arc_tail[q], 0);
  }
  double network = 0, detection = 0;
  const double limits[][3] = {{-1, 0.02, 0.2}, {0, 0.02, 0.2}, {1, 0.04, 0.4}, {2, 0.2, 2}, {3, 0.2, 2}};
  for (const auto &l : limits) {
    mcf_inconsistency_limits(int(l[0]), &network, &detection);
    EXPECT_EQ(network, l[1]);
    EXPECT_EQ(detection, l[2]);
  }
}

// With a single commodity every flow row is a node of its own; the
// capacity rows give the arcs.
TEST_F(McfDetectionTest, SingleCommodityNodesAreItsRows) {
  McfDesign d = mcf_directed_design();
  d.name = "mcf_single";
  d.supply = {{2, 1, 0, 0, -3}};
  open(d);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(detect(), 0);
  ASSERT_EQ(found.list->count, 1);
  const McfNetwork *net = found.list->networks[0];
  EXPECT_EQ(net->commodities, 1);
  EXPECT_EQ(net->nodes, 5);
  EXPECT_EQ(net->arcs, 7);
  EXPECT_EQ(net->flow_rows, 5);
  expect_design(net);
}

// Of five qualifying networks the four largest are kept, largest first;
// equal node counts keep the earlier one. A network is told by the design
// part its nodes come from.
TEST_F(McfDetectionTest, FiveComponentsKeepTheFourLargest) {
  const struct {
    std::vector<int> sizes;
    std::vector<int> kept;  // parts, in list order
  } cases[] = {{{7, 6, 5, 6, 4}, {0, 1, 3, 2}}, {{5, 5, 5, 5, 5}, {0, 1, 2, 3}}, {{4, 5, 6, 7, 8}, {4, 3, 2, 1}}};
  for (const auto &c : cases) {
    std::vector<McfDesign> parts;
    std::vector<int> first_node;
    int nodes = 0;
    for (int n : c.sizes) parts.push_back(mcf_ring_design(n)), first_node.push_back(nodes), nodes += n;
    open(mcf_join(parts));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(detect(), 0);
    ASSERT_EQ(found.list->count, 4);
    for (int q = 0; q < 4; ++q) {
      const McfNetwork *net = found.list->networks[q];
      const int u = design_node(net, 0);
      const int part = int(std::upper_bound(first_node.begin(), first_node.end(), u) - first_node.begin()) - 1;
      EXPECT_EQ(part, c.kept[q]) << "network " << q;
      EXPECT_EQ(net->nodes, c.sizes[c.kept[q]]);
      EXPECT_EQ(net->arcs, c.sizes[c.kept[q]]);
      EXPECT_EQ(net->commodities, 2);
      expect_design(net);
    }
  }
}

// A capacity row whose commodities leave three different tails for one
// head: the tail (2 of 3 commodities elsewhere) is dropped and the arc comes
// from outside the network, inconsistency (2/3 + 0) / 2; the two rows it
// swapped columns with keep their ends, 1/6 each. 2/3 over twelve arcs:
// 0.056, a network at level 2 only.
TEST_F(McfDetectionTest, ArcWhoseTailsDisagreeComesFromOutside) {
  for (int level : {1, 2}) {
    SCOPED_TRACE("MCFCUTS " + std::to_string(level));
    open(mcf_hub_design(), level);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(detect(), 0);
    ASSERT_EQ(found.list->count, level == 2 ? 1 : 0);
    if (level == 1) continue;
    const McfNetwork *net = found.list->networks[0];
    EXPECT_EQ(net->nodes, 5);
    EXPECT_EQ(net->arcs, 12);
    EXPECT_EQ(net->commodities, 3);
    EXPECT_NEAR(net->average_inconsistency, (2.0 / 3) / 12, 1e-12);
    int outside = -1;
    for (int q = 0; q < net->arcs; ++q) {
      const int e = design_arc(net, q);
      if (e != 0) {
        ASSERT_GE(net->arc_tail[q], 0) << "arc " << e;
        ASSERT_GE(net->arc_head[q], 0) << "arc " << e;
        const int t = design_node(net, net->arc_tail[q]), h = design_node(net, net->arc_head[q]);
        EXPECT_TRUE((t == model.design.arcs[e].tail && h == model.design.arcs[e].head) ||
                    (t == model.design.arcs[e].head && h == model.design.arcs[e].tail))
            << "arc " << e;
        continue;
      }
      outside = q;
    }
    ASSERT_GE(outside, 0);
    // The hub is the only end left, on whichever side orientation put it.
    const int tail = net->arc_tail[outside], head = net->arc_head[outside];
    EXPECT_TRUE((tail == -1 && head >= 0 && design_node(net, head) == 0) ||
                (head == -1 && tail >= 0 && design_node(net, tail) == 0))
        << tail << " " << head;
    EXPECT_EQ(net->node_out_arcs[-1] + net->node_in_arcs[-1], 1);
  }
}

// Commodities of fewer than four rows go at once; those with fewer than
// half the rows of the largest go too, whichever is grown first (the two
// rings' rows are ordered by their duals).
TEST_F(McfDetectionTest, SmallCommoditiesAreDeleted) {
  const struct {
    std::vector<int> rings;
    std::vector<int> networks;  // node counts, in list order
  } cases[] = {{{4, 9}, {9}}, {{9, 4}, {9}}, {{3, 5}, {5}}, {{5, 8}, {8, 5}}};
  for (const auto &c : cases) {
    std::vector<McfDesign> parts;
    std::string trace;
    for (int n : c.rings) parts.push_back(mcf_ring_design(n)), trace += " " + std::to_string(n);
    SCOPED_TRACE("rings" + trace);
    open(mcf_join(parts));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(detect(), 0);
    ASSERT_EQ(found.list->count, int(c.networks.size()));
    for (size_t q = 0; q < c.networks.size(); ++q) {
      EXPECT_EQ(found.list->networks[q]->nodes, c.networks[q]);
      EXPECT_EQ(found.list->networks[q]->commodities, 2);
    }
  }
}

// Without row duals (no relaxation, or one without a solution) the sides
// of the E rows come from their right-hand sides: the same network.
TEST_F(McfDetectionTest, NoDualsGiveTheSameNetwork) {
  open(mcf_directed_design());
  ASSERT_FALSE(HasFatalFailure());
  int st = 0;
  ZRVLPptr unsolved = ZRVcloneprob(env, R.node_lp, &st);
  ASSERT_NE(unsolved, nullptr);
  ASSERT_EQ(ZRVchgobj(env, unsolved, 1, std::vector<int>{model.flow(0, 0)}.data(), std::vector<double>{2}.data()), 0);
  ASSERT_EQ(lp_flush_pending(env, unsolved), 0);
  double pi = 0;
  ASSERT_NE(ZRVgetpi(env, unsolved, &pi, 0, 0), 0);  // the change dropped the solution
  for (ZRVLPptr relaxation : {static_cast<ZRVLPptr>(nullptr), unsolved}) {
    ListGuard list;
    ASSERT_EQ(mcf_detect_networks(env, R.model, relaxation, R.rec, &list.list), 0);
    ASSERT_EQ(list.list->count, 1);
    const McfNetwork *net = list.list->networks[0];
    EXPECT_EQ(net->nodes, 5);
    EXPECT_EQ(net->arcs, 7);
    EXPECT_EQ(net->commodities, 2);
    expect_design(net);
  }
  ZRVfreeprob(env, &unsolved);
}

// An arc without capacity row that both commodities use becomes an arc of
// its own once the columns between its two nodes number ceil(0.8 * 2) = 2;
// one commodity's column alone (the pendant arcs of the triangle) is not
// enough, as the three-node test shows.
TEST_F(McfDetectionTest, SharedColumnsWithoutCapacityRowGiveAnArc) {
  McfDesign d = mcf_directed_design();
  d.name = "mcf_uncapacitated";
  d.arcs[6].capacity = 0;  // 3->4
  open(d);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(detect(), 0);
  ASSERT_EQ(found.list->count, 1);
  const McfNetwork *net = found.list->networks[0];
  EXPECT_EQ(net->arcs, 7);
  EXPECT_EQ(net->capacity_rows, 6);
  int free_arcs = 0;
  for (int q = 0; q < net->arcs; ++q) {
    if (net->arc_capacity_row[q] >= 0) continue;
    ++free_arcs;
    EXPECT_DOUBLE_EQ(net->arc_capacity_scale[q], 1.0);
    const int t = design_node(net, net->arc_tail[q]), h = design_node(net, net->arc_head[q]);
    EXPECT_TRUE((t == 3 && h == 4) || (t == 4 && h == 3)) << t << " " << h;
    for (int k = 0; k < 2; ++k) {
      const int j = model.flow(6, k), kk = net->column_commodity[j];
      EXPECT_GT(oriented(net, net->arc_tail[q], kk, j), 0);
      EXPECT_LT(oriented(net, net->arc_head[q], kk, j), 0);
    }
  }
  EXPECT_EQ(free_arcs, 1);
}

// A model without equal-magnitude rows has no flow rows: an empty list.
TEST_F(McfDetectionTest, NoFlowRowsGiveAnEmptyList) {
  McfDesign d;
  d.name = "mcf_none";
  open(d);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(detect(), 0);
  ASSERT_NE(found.list, nullptr);
  EXPECT_EQ(found.list->count, 0);
}

// A termination request ends the detection with its MIP status and hands
// out no list; a failing allocation anywhere gives ZRVERR_NO_MEMORY and no list.
TEST_F(McfDetectionTest, TerminationAndAllocationFailures) {
  open(mcf_directed_design());
  ASSERT_FALSE(HasFatalFailure());
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  EXPECT_EQ(detect(), 114);
  EXPECT_EQ(found.list, nullptr);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  int64_t made = allocations_made([&] { EXPECT_EQ(detect(), 0); });
  ASSERT_GT(made, 0);
  for (int64_t nth = 1; nth <= made; ++nth) {
    SCOPED_TRACE(nth);
    FailAllocation fail(nth);
    McfNetworkList *list = reinterpret_cast<McfNetworkList *>(&flag);
    EXPECT_EQ(mcf_detect_networks(env, R.model, R.node_lp, R.rec, &list), ZRVERR_NO_MEMORY);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(fail.fired());
  }
}

}  // namespace
