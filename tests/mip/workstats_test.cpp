// The shared work statistics: worker increments round trip, concurrent
// access without a lock, and a null free.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mip/run/work_statistics.h"
#include "mip_fixture.h"
#include "runtime/mt/locks.h"

namespace {

TEST_F(MipTest, WorkStatsWorkerRoundTrip) {
  SharedWorkStats *main = nullptr, *worker = nullptr;
  ASSERT_EQ(stats_create(env, &main), 0);
  const int64_t start[WORK_STATS_COUNT] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(stats_add_shared(env, main, start), 0);
  ASSERT_EQ(stats_clone(env, &worker, main), 0);
  const int64_t done[WORK_STATS_COUNT] = {10, 0, 20, 0, 30, 0, -1};
  ASSERT_EQ(stats_add_shared(env, worker, done), 0);
  // Synchronisation: the worker's increase since its copy goes to the main
  // record, and the worker is refreshed from it.
  stats_subtract(main, worker);
  for (int k = 0; k < WORK_STATS_COUNT; ++k) EXPECT_EQ(worker->counters[k], done[k]);
  stats_add(main, worker);
  stats_copy(main, worker);
  int64_t got[WORK_STATS_COUNT];
  ASSERT_EQ(stats_read_shared(env, worker, got), 0);
  for (int k = 0; k < WORK_STATS_COUNT; ++k) EXPECT_EQ(got[k], start[k] + done[k]);
  stats_free(&worker);
  stats_free(&main);
  EXPECT_EQ(main, nullptr);
  stats_free(&main);
  stats_free(nullptr);
}

// The workers of an opportunistic search add to the counters and read them
// at every node, all at once and without a lock: no add is lost, a read
// never waits, and a reader only ever sees sums some adds made.
TEST_F(MipTest, WorkStatsConcurrentAddsAreAllCountedAndReadsNeverWait) {
  SharedWorkStats *s = nullptr;
  ASSERT_EQ(stats_create(env, &s), 0);
  constexpr int kThreads = 4, kAdds = 20000;
  lock_wait_seconds_reset(env);
  std::atomic<bool> bad{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      const int64_t delta[WORK_STATS_COUNT] = {1, 0, 2, 0, 3, 0, -1};
      int64_t got[WORK_STATS_COUNT];
      for (int i = 0; i < kAdds; ++i) {
        if (stats_add_shared(env, s, delta) != 0 || stats_read_shared(env, s, got) != 0) bad = true;
        // Each counter moves by its own step only.
        if (got[2] % 2 != 0 || got[4] % 3 != 0 || got[6] > 0 || got[0] < 1 || got[0] > kThreads * kAdds) bad = true;
      }
    });
  for (std::thread &w : workers) w.join();
  EXPECT_FALSE(bad);
  int64_t got[WORK_STATS_COUNT];
  ASSERT_EQ(stats_read_shared(env, s, got), 0);
  const int64_t n = int64_t{kThreads} * kAdds;
  const int64_t want[WORK_STATS_COUNT] = {n, 0, 2 * n, 0, 3 * n, 0, -n};
  for (int k = 0; k < WORK_STATS_COUNT; ++k) EXPECT_EQ(got[k], want[k]) << "counter " << k;
  EXPECT_EQ(lock_wait_seconds(env), 0.0);
  EXPECT_EQ(stats_add_shared(env, nullptr, want), ZRVERR_NULL_POINTER);
  EXPECT_EQ(stats_read_shared(env, s, nullptr), ZRVERR_NULL_POINTER);
  stats_free(&s);
}

}  // namespace
