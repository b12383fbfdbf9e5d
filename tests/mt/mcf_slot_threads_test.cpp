// Four threads run the multi-commodity-flow separator at once on one solve
// record whose network slot is empty: each reads the slot under the
// record's lock, detects, and installs under the write lock unless another
// thread was first. One list survives; every thread then separates the
// same networks into its own pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../mip/cuts/mcf_models.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/mcf_network.h"
#include "mip/cuts/sep_mcf.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/shared_slots.h"
#include "runtime/childenv.h"
#include "runtime/env.h"

namespace {

TEST_F(McfModelTest, FourThreadsInstallOneNetworkList) {
  constexpr int kThreads = 4;
  open(mcf_directed_design());
  if (HasFatalFailure()) return;
  ASSERT_EQ(mipdata_slot_view<McfNetworkList>(R.rec, MIP_SLOT_MCF), nullptr);
  ASSERT_EQ(cutpool_set_add_threads(env, R.rec->cut_pools, kThreads), 0);
  McfSettings settings{};
  mcf_settings_read(env, &settings);
  std::vector<CutKernelWork *> kernels(kThreads, nullptr);
  std::vector<Environment *> envs(kThreads, nullptr);
  // Each thread charges a counter of its own, as a worker does.
  std::vector<TickCounter> counters(kThreads, TickCounter{0, 0});
  std::vector<TickCounter *> inherited(kThreads, nullptr);
  for (int t = 0; t < kThreads; ++t) {
    int st = 0;
    envs[t] = env_create_parallel_child(env, &st);
    ASSERT_NE(envs[t], nullptr) << st;
    inherited[t] = envs[t]->ticks->current;
    envs[t]->ticks->current = &counters[t];
    ASSERT_EQ(cut_kernel_create(&kernels[t], R.model, R.node_lp, R.rec, 1, 1), 0);
    kernels[t]->load_point = R.control->node_x;
  }
  std::atomic<int> waiting{kThreads};
  std::vector<int> status(kThreads, -1), cuts(kThreads, -1);
  auto run = [&](int t) {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
    int64_t nonzeros = 0;
    status[t] = mcf_separate(envs[t], R.model, R.node_lp, R.rec, kernels[t], nullptr, &settings, 100, 100000,
                             R.rec->cut_pools, t, &cuts[t], &nonzeros);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t);
  for (std::thread &th : threads) th.join();

  const McfNetworkList *list = mipdata_slot_view<McfNetworkList>(R.rec, MIP_SLOT_MCF);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 1);
  EXPECT_GT(cuts[0], 0);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(status[t], 0);
    EXPECT_EQ(cuts[t], cuts[0]);  // the same networks, the same point
    EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(R.rec->cut_pools, t)), cuts[t]);
  }
  for (int t = 0; t < kThreads; ++t) {
    cut_kernel_free(&kernels[t]);
    envs[t]->ticks->current = inherited[t];
    env_free_child(env, &envs[t]);
  }
}

}  // namespace
