// The numeric Cholesky engine's threads: factorization under the static and
// the dynamic schedule and the parallel solves on a team of four, with done
// flags, the engine mutex, the tick folding and the chunks of wide panels
// taken by idle threads (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "barrier/chol_fixture.h"
#include "barrier/cholesky/cholesky_internal.h"

TEST_F(CholTest, ParallelFactorAndSolvesOnFourThreads) {
  SymMatrix m = laplacian3d(14, 1e-2);
  std::vector<double> b = consistent_rhs(m, 8);
  for (int schedule : {1, 2}) {
    SCOPED_TRACE(schedule);
    param_set_int(env, kParamCholSchedule.number, schedule);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 4), 0);
    ASSERT_GT(h.f->engine->task_count, 1);
    ASSERT_EQ(h.factor(), 0);
    std::vector<double> x;
    ASSERT_EQ(h.solve(b, &x), 0);
    EXPECT_LT(relative_residual(m, x, b), 1e-12);
  }
}

// A dense matrix of order 600 is one supernode of wide panels, each needing
// the one before it: their updates and triangular solves are cut into chunks
// of rows that idle threads take. Under the plain and the regularised pivot
// rule the factor computed on four threads equals, bit for bit, the one the
// same engine computes on one, and the solve with it has a small backward
// error.
TEST_F(CholTest, WideSupernodeChunksSharedByIdleThreads) {
  SymMatrix m = dense_spd(600, 13);
  std::vector<double> b = consistent_rhs(m, 4);
  param_set_int(env, kParamCholSchedule.number, 2);
  for (int plain : {1, 0}) {
    SCOPED_TRACE(plain ? "plain rule" : "regularised rule");
    param_set_int(env, kParamCholPlainLdlt.number, plain);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 4), 0);
    ASSERT_GT(h.f->engine->task_count, 4);
    std::vector<std::vector<double>> values;
    for (int threads : {4, 1}) {
      if (threads != h.threads()) {
        ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, threads), 0);
      }
      ASSERT_EQ(h.factor(), 0);
      EXPECT_EQ(h.f->tiny_pivots, 0);
      values.emplace_back(h.f->aux, h.f->aux + h.f->nnz);
      values.back().insert(values.back().end(), h.f->diag, h.f->diag + m.n);
      std::vector<double> x;
      ASSERT_EQ(h.solve(b, &x), 0);
      EXPECT_LT(relative_residual(m, x, b), 1e-12) << threads << " threads";
    }
    EXPECT_EQ(0, std::memcmp(values[1].data(), values[0].data(), sizeof(double) * values[0].size()));
  }
}

// Each thread counts the negative pivots it meets and keeps its smallest
// pivot; the factorization adds them up when the run ends. A quasi-definite
// matrix has exactly as many negative pivots as its negative definite block,
// on four threads as on one, and the smallest pivot is the same.
TEST_F(CholTest, PivotCountsOfAParallelFactorization) {
  SymMatrix m = quasi_definite(300, 200, 0.02, 7);
  param_set_int(env, kParamCholSchedule.number, 2);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 4), 0);
  ASSERT_GT(h.f->engine->task_count, 4);
  std::vector<double> smallest;
  for (int threads : {4, 1}) {
    if (threads != h.threads()) {
      ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, threads), 0);
    }
    ASSERT_EQ(h.factor(), 0);
    EXPECT_EQ(h.f->neg_pivots, 200) << threads << " threads";
    EXPECT_EQ(h.f->tiny_pivots, 0) << threads << " threads";
    EXPECT_LT(h.f->min_pivot, 0.0) << threads << " threads";
    smallest.push_back(h.f->min_pivot);
  }
  EXPECT_EQ(smallest[0], smallest[1]);
}

// Two threads hand a run of done flags to each other: each waits for the flag
// the other set last (past its short spin it sleeps), pauses for a varying
// while, as if it worked on a panel, and sets the next. A store whose wake
// misses a thread that is just going to sleep leaves both waiting for good (a
// forward solve did so on two threads); the watchdog counts such a stall and
// wakes the flags itself so that the test goes on. The miss needs the two
// threads to meet at the wrong moment: with release stores every one of 10
// runs of an optimized build on an idle machine stalled, none of 8 at a load
// of 18.
TEST(CholFlags, HandOffsBetweenTwoThreadsNeverMissAWake) {
  constexpr int32_t n = 1 << 21;
  std::vector<int32_t> flags(n, 0);
  std::atomic<int32_t> reached[2] = {0, 0};
  std::atomic<bool> stop{false};
  flags[0] = 1;
  auto hand_on = [&](int side) {
    for (int32_t i = 1 + side; i < n && !stop.load(std::memory_order_relaxed); i += 2) {
      chol_flag_wait(flags.data(), i - 1);
      for (uint32_t k = ((uint32_t(i) * 2654435761u) >> 24) % 512; k > 0; --k) chol_cpu_pause();
      chol_flag_store(flags.data(), i, 1);
      reached[side].store(i, std::memory_order_relaxed);
    }
  };
  std::thread even(hand_on, 0), odd(hand_on, 1);
  // Hand-offs for four seconds at most (a loaded machine or a sanitizer build
  // gets through fewer). A stall: neither thread has moved for a second,
  // far longer than a loaded machine leaves a runnable thread waiting.
  int stalls = 0, still = 0;
  int32_t seen[2] = {-1, -1};
  for (int poll = 0; poll < 16; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const int32_t r[2] = {reached[0].load(), reached[1].load()};
    if (r[0] >= n - 2 && r[1] >= n - 3) break;
    still = r[0] == seen[0] && r[1] == seen[1] ? still + 1 : 0;
    if (still == 4) {
      ++stalls;
      still = 0;
      // Each side waits for the flag after the last one it set.
      for (int32_t k : r)
        if (k + 1 < n) std::atomic_ref<int32_t>(flags[k + 1]).notify_all();
    }
    seen[0] = r[0];
    seen[1] = r[1];
  }
  // The rest is handed on at once: the threads see the stop, and a wait
  // already begun finds its flag set.
  stop.store(true);
  for (int32_t i = 0; i < n; ++i) chol_flag_store(flags.data(), i, 1);
  even.join();
  odd.join();
  EXPECT_EQ(stalls, 0);
}
