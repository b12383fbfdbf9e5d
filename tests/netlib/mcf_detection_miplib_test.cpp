// Multi-commodity network detection on MIPLIB models with network
// structure, at the root LP of each: the networks found (nodes, arcs,
// commodities) and the time the detection takes are printed, and every
// network is well formed: at least four nodes and three arcs, a commodity,
// ends inside the network or outside (-1), largest first, at most four.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "mip/cuts/mcf_detect.h"
#include "mip/root_lp_kernel.h"
#include "test_data.h"
#include "zarno.h"

namespace {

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
