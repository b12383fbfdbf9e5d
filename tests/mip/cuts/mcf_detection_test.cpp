// Multi-commodity network detection on hand-built network design models:
// the models themselves (their optimum against the hand-worked one), the
// networks found in them (nodes, arcs, commodities, orientation), the
// refusals (a three-node component, an inconsistency above the level's
// limit), termination and allocation failures; and detection on MIPLIB
// models with network structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../alloc_failure.h"
#include "../mip_fixture.h"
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
        const int j = model.flow(e, k), kk = net->column_commodity[j];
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
  const McfDesign designs[] = {mcf_directed_design(), mcf_undirected_design(), mcf_small_component_design(false),
                               mcf_small_component_design(true), mcf_inconsistent_design()};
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
// out no list; a failing allocation anywhere gives 1001 and no list.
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

// Detection on MIPLIB models: the networks found (nodes, arcs,
// commodities) and the time it takes; every network is well formed.
TEST(McfDetectionMiplib, NetworksOfMiplibModels) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  bool any = false;
  for (const char *name : {"dano3mip", "modglob", "pp08a", "qnet1", "gesa2", "dsbmip", "rentacar", "misc06"}) {
    const std::string rel = miplib3_file(name);
    if (!test_data_has(rel)) continue;
    any = true;
    RootLpKernel R;
    ASSERT_EQ(R.open(env, data_path(rel), name), 0) << R.failure;
    McfNetworkList *list = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(mcf_detect_networks(env, R.model, R.node_lp, R.rec, &list), 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_NE(list, nullptr);
    std::printf("[ mcf ] %-10s %d networks, %.2f ms:", name, list->count, ms);
    for (int q = 0; q < list->count; ++q) {
      const McfNetwork *net = list->networks[q];
      std::printf(" (%d nodes, %d arcs, %d commodities, type %d, inconsistency %.3f)", net->nodes, net->arcs,
                  net->commodities, net->arc_type, net->average_inconsistency);
      EXPECT_GE(net->nodes, 4);
      EXPECT_GT(net->arcs, 2);
      EXPECT_GE(net->commodities, 1);
      if (q > 0) {
        EXPECT_LE(net->nodes, list->networks[q - 1]->nodes);
      }
      for (int e = 0; e < net->arcs; ++e) {
        EXPECT_GE(net->arc_tail[e], -1);
        EXPECT_LT(net->arc_tail[e], net->nodes);
        EXPECT_LT(net->arc_head[e], net->nodes);
      }
    }
    std::printf("\n");
    EXPECT_LE(list->count, 4);
    mcf_network_list_free(&list);
  }
  ZRVcloseZARNO(&env);
  if (!any) GTEST_SKIP() << "MIPLIB 3 models not found under ZARNO_TEST_DATA";
}

}  // namespace
