// The multi-commodity-flow separator and its node clustering: which nodes a
// cut set holds, the clusters of small hand networks, and the cut-set cuts
// on hand-built network design models whose network is written out by hand
// (the design's rows and columns): every cut holds at the optimum of a run
// with cuts off, the source's complement gives the cut over its out-arcs,
// cut sets without a nearly tight capacity row give nothing, level 0 runs
// complemented MIR alone, an empty network list ends every later call
// before any work, and failed allocations answer no memory.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../../alloc_failure.h"
#include "../cut_families.h"
#include "mcf_models.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/mcf_cluster.h"
#include "mip/cuts/mcf_network.h"
#include "mip/cuts/sep_mcf.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/cut_types.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record_worker_copy.h"
#include "runtime/errors.h"

namespace {

TEST(McfNodeInCut, SetsAndSides) {
  McfNodePartition p{};
  int32_t cluster[4] = {0, 1, 2, 1};
  p.cluster = cluster;
  p.count = 3;
  struct Case {
    const McfNodePartition *partition;
    int64_t mask_or_node;
    int32_t side, node;
    bool in;
  };
  const Case cases[] = {
      {nullptr, 2, 0, 2, true},  {nullptr, 2, 0, 1, false}, {nullptr, 2, 1, 2, false}, {nullptr, 2, 1, 0, true},
      {nullptr, 2, 1, -1, false},                                      // the outside is on neither side
      {&p, 0b011, 0, 0, true},   {&p, 0b011, 0, 3, true},   {&p, 0b011, 0, 2, false}, {&p, 0b011, 1, 2, true},
      {&p, 0b011, 1, 1, false},  {&p, 0b011, 1, -1, false}, {&p, 0b011, 0, -1, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mcf_node_in_cut(c.partition, c.mask_or_node, c.side, c.node), c.in)
        << (c.partition ? "partition" : "node") << " " << c.mask_or_node << " side " << c.side << " node " << c.node;
}

// A one-commodity network over rows 0..a-1 (node u's flow row is u) and
// capacity rows a + e, with the rows' right-hand sides, slacks and duals.
struct HandArc {
  int32_t tail, head;
  bool capacity;
  double slack, dual;
};
struct ClusterCase {
  const char *name;
  int32_t nodes;
  std::vector<HandArc> arcs;
  std::vector<int32_t> supply_nodes;
  std::vector<std::vector<int32_t>> clusters;  // expected, numbered by first node
};

TEST(McfClusterNodes, ContractsLooseArcsFirst) {
  const HandArc loose{0, 0, true, 2, 0}, tight{0, 0, true, 0, 5};
  auto arc = [](HandArc a, int32_t t, int32_t h) { return a.tail = t, a.head = h, a; };
  const ClusterCase cases[] = {
      {"four nodes stay apart", 4, {arc(loose, 0, 1), arc(loose, 1, 2), arc(loose, 2, 3)}, {}, {{0}, {1}, {2}, {3}}},
      {"tight arcs between clusters",
       8,
       {arc(loose, 0, 1), arc(tight, 1, 2), arc(loose, 2, 3), arc(tight, 3, 4), arc(loose, 4, 5), arc(tight, 5, 6),
        arc(loose, 6, 7)},
       {},
       {{0, 1}, {2, 3}, {4, 5}, {6}, {7}}},
      // 1->0 parallels 0->1: the pair weighs as its tight arc and stays.
      {"parallel arcs weigh as the lightest",
       6,
       {arc(loose, 0, 1), arc({0, 0, true, 1, 0}, 1, 2), arc({0, 0, true, 1, 0}, 2, 3), arc({0, 0, true, 1, 0}, 3, 4),
        arc({0, 0, true, 1, 0}, 4, 5), arc(tight, 1, 0)},
       {},
       {{0}, {1, 2}, {3}, {4}, {5}}},
      // Arcs without capacity rows: the ones touching a supply node last.
      {"supply nodes contract later",
       6,
       {arc({0, 0, false, 0, 0}, 0, 1), arc({0, 0, false, 0, 0}, 1, 2), arc({0, 0, false, 0, 0}, 2, 3),
        arc({0, 0, false, 0, 0}, 3, 4), arc({0, 0, false, 0, 0}, 4, 5)},
       {0, 1},
       {{0}, {1}, {2, 3}, {4}, {5}}},
      {"leftovers join node 0", 7, {arc(loose, 5, 6)}, {}, {{0, 1}, {2}, {3}, {4}, {5, 6}}},
  };
  for (const ClusterCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t b = int32_t(c.arcs.size());
    McfNetwork *net = nullptr;
    ASSERT_EQ(mcf_network_create(c.nodes, b, 1, 0, &net), 0);
    std::vector<double> rhs(c.nodes + b, 0.0), slack(c.nodes + b, 0.0), duals(c.nodes + b, 0.0);
    for (int32_t u = 0; u < c.nodes; ++u) net->node_rows[u][0] = u, net->node_multipliers[u][0] = 1;
    for (int32_t u : c.supply_nodes) rhs[u] = u == 0 ? 2 : -2;
    for (int32_t e = 0; e < b; ++e) {
      net->arc_tail[e] = c.arcs[e].tail;
      net->arc_head[e] = c.arcs[e].head;
      if (!c.arcs[e].capacity) continue;
      net->arc_capacity_row[e] = c.nodes + e;
      net->arc_capacity_max_coef[e] = 1;
      slack[c.nodes + e] = c.arcs[e].slack;
      duals[c.nodes + e] = c.arcs[e].dual;
    }
    const McfRowValues rows{rhs.data(), duals.data(), slack.data()};
    McfNodePartition *p = nullptr;
    ASSERT_EQ(mcf_cluster_nodes(&rows, net, &p, kMcfMaxClusters, nullptr), 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count, int32_t(c.clusters.size()));
    for (int32_t k = 0; k < p->count; ++k) {
      const std::vector<int32_t> got(p->order + p->start[k], p->order + p->start[k + 1]);
      EXPECT_EQ(got, c.clusters[k]) << "cluster " << k;
      for (int32_t u : c.clusters[k]) EXPECT_EQ(p->cluster[u], k);
    }
    mcf_node_partition_free(&p);
    mcf_network_free(&net);
  }
}

// The network of a design as detection would state it: node u's flow row of
// commodity k is (out - in) = supply with multiplier 1, every capacity row
// has scale 1 and its capacity as the largest coefficient.
McfNetworkList *hand_list(const McfModel &M) {
  const McfDesign &d = M.design;
  const int32_t a = d.nodes, b = int32_t(d.arcs.size()), v = M.commodities();
  McfNetwork *net = nullptr;
  if (mcf_network_create(a, b, v, M.columns(), &net)) return nullptr;
  for (int32_t u = 0; u < a; ++u)
    for (int32_t k = 0; k < v; ++k)
      if ((net->node_rows[u][k] = M.node_row[k][u]) >= 0) net->node_multipliers[u][k] = 1, ++net->flow_rows;
  for (int32_t e = 0; e < b; ++e) {
    net->arc_tail[e] = d.arcs[e].tail;
    net->arc_head[e] = d.arcs[e].head;
    ++net->node_out_arcs[d.arcs[e].tail];
    ++net->node_in_arcs[d.arcs[e].head];
    if (M.capacity_row[e] < 0) continue;
    net->arc_capacity_row[e] = M.capacity_row[e];
    net->arc_capacity_max_coef[e] = d.arcs[e].capacity;
    ++net->capacity_rows;
    for (int32_t k = 0; k < v; ++k)
      for (int32_t dir = 0; dir < M.directions(); ++dir)
        if (const int j = M.flow(e, k, dir); j >= 0) net->column_commodity[j] = k, ++net->flow_columns;
  }
  net->arc_type = d.undirected ? MCF_ARCS_UNDIRECTED : MCF_ARCS_DIRECTED;
  McfNetworkList *list = nullptr;
  if (mcf_network_list_create(1, &list)) {
    mcf_network_free(&net);
    return nullptr;
  }
  list->networks[0] = net;
  list->count = 1;
  return list;
}

class McfSeparatorTest : public McfModelTest {
 protected:
  CutKernelWork *kernel = nullptr;
  McfSettings settings{};

  void TearDown() override {
    cut_kernel_free(&kernel);
    McfModelTest::TearDown();
  }
  void prepare(const McfDesign &d, int level = 0) {
    cut_kernel_free(&kernel);
    open(d, level);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(R.kernel(1, &kernel), 0) << R.failure;
    mcf_settings_read(env, &settings);
    cutpool_set_clear_thread(env, R.rec->cut_pools, 0);
  }
  void install_hand_network() {
    McfNetworkList *list = hand_list(model);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(mipdata_set_shared_mcf(env, R.rec, list), 0);
  }
  int separate(int32_t *cuts, CutKernelWork *k = nullptr) {
    int64_t nonzeros = 0;
    return mcf_separate(env, R.model, R.node_lp, R.rec, k ? k : kernel, R.control, &settings, 100, 100000,
                        R.rec->cut_pools, 0, cuts, &nonzeros);
  }
  // The optimum of the design's MIP with every cut family off.
  std::vector<double> optimum() {
    int st = 0;
    ZRVENVptr e = ZRVopenZARNO(&st);
    ZRVLPptr p = ZRVcreateprob(e, &st, "optimum");
    EXPECT_EQ(ZRVreadcopyprob(e, p, path.c_str(), nullptr), 0);
    for (int f : kCutFamilies) ZRVsetintparam(e, f, -1);
    EXPECT_EQ(ZRVmipopt(e, p), 0);
    double z = 0;
    EXPECT_EQ(ZRVgetobjval(e, p, &z), 0);
    EXPECT_NEAR(z, model.design.optimum, 1e-6);
    std::vector<double> x(model.columns(), 0.0);
    EXPECT_EQ(ZRVgetx(e, p, x.data(), 0, model.columns() - 1), 0);
    ZRVfreeprob(e, &p);
    ZRVcloseZARNO(&e);
    return x;
  }
  std::vector<double> lp_point() const { return {R.control->node_x, R.control->node_x + R.n}; }
};

// Directed: the complement of source node 0 lacks two units of commodity 0,
// which only the arcs 0->1 and 0->2 (capacity 3 each) bring: y01 + y02 >= 1,
// violated by the LP's y01 + y02 = 2/3. Undirected: node 0's links alone.
TEST_F(McfSeparatorTest, CutSetCutsHoldAtTheOptimumAndCutTheLp) {
  for (const McfDesign &d : {mcf_directed_design(), mcf_undirected_design()}) {
    SCOPED_TRACE(d.name);
    prepare(d);
    install_hand_network();
    if (HasFatalFailure()) return;
    const std::vector<double> lp = lp_point(), best = optimum();
    int32_t cuts = 0;
    ASSERT_EQ(separate(&cuts), 0);
    const std::vector<PoolCut> found = pool_cuts(CutType::Mcf);
    EXPECT_GT(cuts, 0);
    EXPECT_EQ(int32_t(found.size()), cuts);
    bool violated = false, source_cut = false;
    const std::set<int> source_arcs{model.open_col[0], model.open_col[1]};
    for (const PoolCut &c : found) {
      EXPECT_LE(c.violation(best), 1e-6);
      violated |= c.violation(lp) > 1e-6;
      std::set<int> binaries;
      for (size_t q = 0; q < c.ind.size(); ++q)
        if (model.mip.ctype[c.ind[q]] == 'B') binaries.insert(c.ind[q]);
      source_cut |= binaries == source_arcs;
    }
    EXPECT_TRUE(violated);
    EXPECT_TRUE(source_cut);
  }
}

// At a point with no flow and every arc a tenth open the capacity rows have
// a slack of a tenth of their capacity (0.2 or 0.3 per unit of scale): no
// arc qualifies, no commodity is used, no cut set reaches the kernel,
// although y01 + y02 >= 1 and its like would cut the point off.
TEST_F(McfSeparatorTest, CutSetsWithoutNearlyTightCapacityRowsAreSkipped) {
  prepare(mcf_directed_design());
  install_hand_network();
  if (HasFatalFailure()) return;
  std::vector<double> x(model.columns(), 0.0);
  for (int j : model.open_col)
    if (j >= 0) x[j] = 0.1;
  std::copy(x.begin(), x.end(), R.control->node_x);
  CutKernelWork *open_arcs = nullptr;
  ASSERT_EQ(R.kernel(1, &open_arcs), 0) << R.failure;
  for (int e = 0; e < int(model.capacity_row.size()); ++e)
    EXPECT_GE(open_arcs->x[R.n + model.capacity_row[e]], 0.2 - 1e-9);
  int32_t cuts = -1;
  EXPECT_EQ(separate(&cuts, open_arcs), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_TRUE(pool_cuts(CutType::Mcf).empty());
  cut_kernel_free(&open_arcs);
}

// An empty list in the slot ends the call before the kernel is loaded; a
// call on an empty slot detects and installs a list that later calls keep.
TEST_F(McfSeparatorTest, AnEmptyListEndsEveryLaterCall) {
  prepare(mcf_directed_design());
  if (HasFatalFailure()) return;
  McfNetworkList *empty = nullptr;
  ASSERT_EQ(mcf_network_list_create(0, &empty), 0);
  ASSERT_EQ(mipdata_set_shared_mcf(env, R.rec, empty), 0);
  CutKernelWork *fresh = nullptr;
  ASSERT_EQ(cut_kernel_create(&fresh, R.model, R.node_lp, R.rec, 1, 1), 0);
  int32_t cuts = -1;
  EXPECT_EQ(separate(&cuts, fresh), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(fresh->x, nullptr);  // never loaded
  EXPECT_EQ(mipdata_slot_view<McfNetworkList>(R.rec, MIP_SLOT_MCF), empty);
  cut_kernel_free(&fresh);

  mipdata_slot_release(env, &R.rec->slots->slot[MIP_SLOT_MCF], MIP_SLOT_MCF);
  ASSERT_EQ(mipdata_slot_view<McfNetworkList>(R.rec, MIP_SLOT_MCF), nullptr);
  EXPECT_EQ(separate(&cuts), 0);
  McfNetworkList *installed = mipdata_slot_view<McfNetworkList>(R.rec, MIP_SLOT_MCF);
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(separate(&cuts), 0);
  EXPECT_EQ(mipdata_slot_view<McfNetworkList>(R.rec, MIP_SLOT_MCF), installed);
}

// Every allocation of a call that detects, separates and merges may fail:
// the call answers 0 (a generator that had no memory gives no cut) or
// ZRVERR_NO_MEMORY, and a later call without failure still separates.
TEST_F(McfSeparatorTest, AllocationFailuresAnswerNoMemory) {
  prepare(mcf_directed_design());
  if (HasFatalFailure()) return;
  auto reset = [&] {
    mipdata_slot_release(env, &R.rec->slots->slot[MIP_SLOT_MCF], MIP_SLOT_MCF);
    cutpool_set_clear_thread(env, R.rec->cut_pools, 0);
  };
  int32_t cuts = 0;
  reset();
  const int64_t made = allocations_made([&] { EXPECT_EQ(separate(&cuts), 0); });
  ASSERT_GT(cuts, 0);
  int failed = 0;
  for (int64_t nth = 1; nth <= made; ++nth) {
    reset();
    int st = 0;
    {
      FailAllocation fail(nth);
      st = separate(&cuts);
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << "allocation " << nth << ": " << st;
    failed += st == ZRVERR_NO_MEMORY;
  }
  EXPECT_GT(failed, 0);
  reset();
  EXPECT_EQ(separate(&cuts), 0);
  EXPECT_GT(cuts, 0);
}

// The kernel keeps the work arrays of every generator family that ran on
// it: complemented MIR alone (the MIR family) at ZRV_PARAM_MCFCUTS 0, also
// the covers and flow covers at 1 or with the hidden lift-and-project
// automatic level at 2.
TEST_F(McfSeparatorTest, LevelZeroRunsComplementedMirAlone) {
  struct Case {
    int level, landp_auto;
    bool wide;
  };
  for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{2, 0, true}, Case{0, 2, true}}) {
    SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.landp_auto));
    prepare(mcf_directed_design(), c.level);
    install_hand_network();
    if (HasFatalFailure()) return;
    settings.landp_auto = c.landp_auto;
    ASSERT_EQ(kernel->families, 0);
    int32_t cuts = 0;
    ASSERT_EQ(separate(&cuts), 0);
    EXPECT_GT(cuts, 0);
    if (c.wide) {
      EXPECT_NE(kernel->families & CUT_FAMILY_KNAPSACK, 0);
      EXPECT_NE(kernel->families & CUT_FAMILY_FLOW, 0);
    } else {
      EXPECT_EQ(kernel->families, CUT_FAMILY_MIR);
    }
  }
}

}  // namespace
