// The shared work statistics: worker increments round trip, locked access,
// the lock-wait total, and a null free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mip/run/work_statistics.h"
#include "mip_fixture.h"
#include "runtime/mt/locks.h"

namespace {

TEST_F(MipTest, WorkStatsWorkerRoundTrip) {
  SharedWorkStats *main = nullptr, *worker = nullptr;
  ASSERT_EQ(stats_create(env, &main), 0);
  const int64_t start[WORK_STATS_COUNT] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(stats_add_locked(env, main, start), 0);
  ASSERT_EQ(stats_clone(env, &worker, main), 0);
  const int64_t done[WORK_STATS_COUNT] = {10, 0, 20, 0, 30, 0, -1};
  ASSERT_EQ(stats_add_locked(env, worker, done), 0);
  // Synchronisation: the worker's increase since its copy goes to the main
  // record, and the worker is refreshed from it.
  stats_subtract(main, worker);
  for (int k = 0; k < WORK_STATS_COUNT; ++k) EXPECT_EQ(worker->counters[k], done[k]);
  stats_add(main, worker);
  stats_copy(main, worker);
  int64_t got[WORK_STATS_COUNT];
  ASSERT_EQ(stats_read_locked(env, worker, got), 0);
  for (int k = 0; k < WORK_STATS_COUNT; ++k) EXPECT_EQ(got[k], start[k] + done[k]);
  stats_free(&worker);
  stats_free(&main);
  EXPECT_EQ(main, nullptr);
  stats_free(&main);
  stats_free(nullptr);
}

// A read while another thread holds the write lock waits and adds the wait
// to the lock-wait total; an uncontended read adds nothing.
TEST_F(MipTest, WorkStatsReadWaitsForWriter) {
  SharedWorkStats *s = nullptr;
  ASSERT_EQ(stats_create(env, &s), 0);
  int64_t got[WORK_STATS_COUNT];
  lock_wait_seconds_reset(env);
  ASSERT_EQ(stats_read_locked(env, s, got), 0);
  EXPECT_EQ(lock_wait_seconds(env), 0.0);

  std::atomic<bool> held{false};
  std::thread writer([&] {
    ASSERT_EQ(lock_rw_write(nullptr, &s->lock), 0);
    s->counters[3] = 42;
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock_rw_unlock(&s->lock);
  });
  while (!held) std::this_thread::yield();
  ASSERT_EQ(stats_read_locked(env, s, got), 0);
  writer.join();
  EXPECT_EQ(got[3], 42);
  EXPECT_GT(lock_wait_seconds(env), 0.0);
  stats_free(&s);
}

}  // namespace
