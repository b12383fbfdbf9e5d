// Worker states exchanging incumbents with the main state from 8 threads:
// each worker offers its own stream and synchronises (counts, merge, copy,
// ordered among the workers as the solve record's lock orders them) while
// two readers poll the main state's unlocked cutoff and copy its vector.
// At the end the main state holds the best candidate with its vector, a
// sorted history of consistent vectors, and every vector and snapshot is
// freed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/incumbent_exchange.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "mt_fixture.h"

namespace {

constexpr int32_t kN = 16;
constexpr int kWorkers = 8, kOffers = 600, kSyncEvery = 25;

double candidate(int t, int i) { return static_cast<double>((i * 7919 + t * 104729) % 100003) + 0.125 * t; }

// Every vector holds v, v + 1, ...: a torn copy shows as a broken sequence.
bool consistent(const double *x, double v) {
  for (int j = 0; j < kN; j++)
    if (x[j] != v + j) return false;
  return true;
}

TEST(IncumbentExchangeThreads, EightWorkersSyncWhileReadersPoll) {
  norms_install_incumbent_hooks();  // another test may have replaced them
  IncumbentState *main_state = nullptr;
  ASSERT_EQ(incumbent_state_create_for(nullptr, kN, 1, 0, 0, &main_state), 0);
  ASSERT_EQ(incumbent_resize_history(nullptr, main_state, 5), 0);
  std::vector<IncumbentState *> workers(kWorkers, nullptr);
  for (auto &w : workers) ASSERT_EQ(incumbent_state_copy(nullptr, main_state, &w), 0);
  std::mutex sync_order;  // the solve record's lock around the three steps
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  auto reader = [&] {
    TestEnv e;
    std::vector<double> x(kN);
    double last = 1e75;
    while (!done.load()) {
      const double c = incumbent_get_cutoff_unlocked(main_state);
      if (c > last) faults++;  // cutoffs never rise
      last = c;
      if (incumbent_copy_x(e.p(), main_state, x.data()) == 0 && !consistent(x.data(), x[0])) faults++;
    }
  };
  std::vector<std::thread> readers;
  readers.emplace_back(reader);
  readers.emplace_back(reader);
  std::vector<double> best(kWorkers, 1e75);
  std::vector<std::thread> threads;
  for (int t = 0; t < kWorkers; t++)
    threads.emplace_back([&, t] {
      TestEnv e;
      IncumbentState *w = workers[t];
      NormSnapshot *norms = norms_snapshot_create();
      const double dn[2] = {1, 2};
      const int32_t heads[2] = {0, -1};
      norms_snapshot_set_dual(norms, 2, dn, heads, nullptr);
      std::vector<double> x(kN);
      for (int i = 0; i < kOffers; i++) {
        const double v = candidate(t, i);
        for (int j = 0; j < kN; j++) x[j] = v + j;
        int32_t accepted = 0;
        incumbent_update(w, e.p(), nullptr, nullptr, 0, 0, v, i, i, i, t, x.data(), 0, 0, nullptr, 0, nullptr,
                         i % 3 == 0 ? norms : nullptr, 0, &accepted);
        if (!accepted) incumbent_history_insert(w, x.data(), 0, nullptr, v);
        best[t] = std::min(best[t], v);
        if (i % kSyncEvery == kSyncEvery - 1 || i == kOffers - 1) {
          std::lock_guard<std::mutex> order(sync_order);
          incumbent_sync_counts(e.p(), w, main_state);
          incumbent_sync_merge(w, main_state, e.p());
          incumbent_sync_copy(w, main_state, e.p());
        }
      }
      norms_snapshot_free(&norms);
    });
  for (auto &t : threads) t.join();
  done = true;
  for (auto &r : readers) r.join();
  EXPECT_EQ(faults.load(), 0);

  const double overall = *std::min_element(best.begin(), best.end());
  EXPECT_EQ(incumbent_get_objective(main_state), overall);
  std::vector<double> x(kN);
  ASSERT_EQ(incumbent_copy_x(nullptr, main_state, x.data()), 0);
  EXPECT_TRUE(consistent(x.data(), overall));
  EXPECT_EQ(incumbent_get_stored_cutoff(main_state), incumbent_cutoff_from_value(nullptr, main_state, 0, overall));
  const IncumbentRecord *m = main_state->shared_record;
  EXPECT_EQ(m->history_count, 5);
  for (int32_t p = 0; p < m->history_count; p++) {
    EXPECT_GT(m->history[p].objective, overall);
    EXPECT_TRUE(consistent(m->history[p].x, m->history[p].objective));
    if (p > 0) EXPECT_LE(m->history[p - 1].objective, m->history[p].objective);
  }
  for (auto &w : workers) {
    EXPECT_GE(incumbent_get_objective(w), overall);
    incumbent_state_free(&w, nullptr);
  }
  incumbent_state_free(&main_state, nullptr);
}

}  // namespace
