// Tree workers on copies of one solve record: eight threads clone the main
// record (sharing its slots), then loop the three synchronisation phases in
// turns and hand their bounds over through the best-bound ring, while another
// thread injects objective values and reads the best bound without a lock.
// Run under ThreadSanitizer (label mt): no race; the main record's counters
// are the sum of every worker's increments and its best bound the minimum of
// the last round.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mip/run/best_bound.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/childenv.h"
#include "runtime/mt/locks.h"
#include "zarno.h"

namespace {

constexpr int kWorkers = 8;
constexpr int kRounds = 200;

TEST(WorkerCopyThreads, PhasesInTurnWhileValuesAreInjected) {
  int st = -1;
  Environment *env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  Problem *lp = ZRVcreateprob(env, &st, "p");
  std::vector<double> obj(4, 1.0), lb(4, 0.0), ub(4, 10.0);
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);

  MipSolveRecord *main = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  main->bestbound = mipdata_bestbound_create(&st);
  auto *types = static_cast<char *>(mem_alloc(4));
  std::fill(types, types + 4, 'B');
  mipdata_slot_set(env, &main->slots->slot[MIP_SLOT_CTYPES], MIP_SLOT_CTYPES, types, 4);
  main->glob_lb = static_cast<double *>(mem_calloc(4, sizeof(double)));
  main->glob_ub = static_cast<double *>(mem_calloc(4, sizeof(double)));
  for (int j = 0; j < 4; ++j) main->glob_ub[j] = 10;

  // Every thread runs on an environment with a tick counter of its own, as a
  // tree worker does.
  struct alignas(128) OwnCounter {
    TickCounter c{0, 0};
  };
  std::vector<OwnCounter> counters(kWorkers + 1);
  std::vector<TickCounter *> shared_counter(kWorkers + 1);
  std::vector<Environment *> envs(kWorkers + 1);
  for (int i = 0; i <= kWorkers; ++i) {
    envs[i] = env_create_parallel_child(env, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(envs[i]->ticks, env->ticks);
    shared_counter[i] = envs[i]->ticks->current;
    envs[i]->ticks->current = &counters[i].c;
  }
  TurnRing ring;
  ASSERT_EQ(lock_turns_init(env, &ring, kWorkers), 0);

  std::vector<MipSolveRecord *> copies(kWorkers, nullptr);
  std::atomic<int> running{kWorkers};
  std::atomic<bool> bound_ok{true};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&, i] {
      Environment *we = envs[i];
      int cst = -1;
      MipSolveRecord *w = mipdata_solve_record_clone(we, we, lp, main, MIP_COPY_SHARE_IMPL, &cst);
      copies[i] = w;
      if (!w) {
        running.fetch_sub(1);
        return;
      }
      for (int r = 0; r < kRounds; ++r) {
        w->counters.nodes_done += i + 1;
        w->counters.lp_iterations += r;
        w->lpalg.solves[i] += 1;
        w->sep_successes[i] += r % 3 == 0;
        w->glob_ub[i % 4] = 10 - (r + i) % 10 * 0.5;  // tighter, then looser: the main keeps the tightest
        // As the tree search orders them: every worker's counts, then every
        // worker's merge, then every copy-back, each phase in turn.
        lock_turn_wait(&ring, i, we);
        mipdata_sync_worker_counts(we, main, w, nullptr);
        lock_turn_pass(&ring, i, we);
        lock_turn_wait(&ring, i, we);
        mipdata_sync_worker_merge(we, lp, main, w, 1);
        lock_turn_pass(&ring, i, we);
        lock_turn_wait(&ring, i, we);
        mipdata_sync_worker_copy(we, lp, main, w, nullptr, 1);
        lock_turn_pass(&ring, i, we);
        mipdata_bestbound_ring_exchange(w->bestbound, &ring, i, we, 100.0 + r + i);
      }
      running.fetch_sub(1);
    });
  }
  // The injector: lowers the injected value and reads the best bound, which
  // is either not known yet or one a ring round left.
  threads.emplace_back([&] {
    Environment *ie = envs[kWorkers];
    for (int k = 0; running.load() > 0 || k < 100; ++k) {
      mip_async_inject_value(ie, main, 1000.0 - k);
      double b = mipdata_bestbound_get(main->bestbound);
      if (b != -1e75 && (b < 100.0 || b > 100.0 + kRounds)) bound_ok = false;
    }
  });
  for (auto &t : threads) t.join();

  for (MipSolveRecord *w : copies) ASSERT_NE(w, nullptr);
  EXPECT_TRUE(bound_ok.load());
  int64_t nodes = 0, iters = 0;
  for (int i = 0; i < kWorkers; ++i) nodes += int64_t{i + 1} * kRounds;
  iters = int64_t{kWorkers} * kRounds * (kRounds - 1) / 2;
  EXPECT_EQ(main->counters.nodes_done, nodes);
  EXPECT_EQ(main->counters.lp_iterations, iters);
  for (int i = 0; i < kWorkers; ++i) {
    EXPECT_EQ(main->lpalg.solves[i], kRounds);
    EXPECT_EQ(main->sep_successes[i], (kRounds + 2) / 3);
  }
  for (int j = 0; j < 4; ++j) EXPECT_EQ(main->glob_ub[j], 5.5);
  EXPECT_EQ(mipdata_bestbound_get(main->bestbound), 100.0 + kRounds - 1);
  EXPECT_EQ(mipdata_slot_share_count(&main->slots->slot[MIP_SLOT_CTYPES]), kWorkers);
  const double injected = main->injected_value;
  for (int i = 0; i < kWorkers; ++i) {
    mipdata_sync_worker_copy(envs[i], lp, main, copies[i], nullptr, 1);
    EXPECT_EQ(copies[i]->injected_value, injected);
    mipdata_solve_record_free(envs[i], &copies[i]);
  }
  EXPECT_EQ(mipdata_slot_share_count(&main->slots->slot[MIP_SLOT_CTYPES]), 0);

  lock_turns_destroy(&ring, nullptr);
  for (int i = 0; i <= kWorkers; ++i) {
    envs[i]->ticks->current = shared_counter[i];
    env_free_child(env, &envs[i]);
  }
  mipdata_solve_record_free(env, &main);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

// A copy made while a merge holds the source's write lock waits for it, and
// the wait goes to the copy's environment, not the caller's.
TEST(WorkerCopyThreads, WaitForTheSourceLockIsChargedToTheCopysEnvironment) {
  int st = -1;
  Environment *env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  Problem *lp = ZRVcreateprob(env, &st, "p");
  MipSolveRecord *main = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  Environment *copy_env = env_create_parallel_child(env, &st);
  ASSERT_EQ(st, 0);
  TickCounter own{0, 0};
  TickCounter *shared = copy_env->ticks->current;
  copy_env->ticks->current = &own;
  ASSERT_EQ(lock_rw_write(env, &main->lock), 0);
  lock_wait_seconds_reset(env);
  std::atomic<bool> started{false};
  MipSolveRecord *copy = nullptr;
  std::thread t([&] {
    started = true;
    int cst = -1;
    copy = mipdata_solve_record_clone(copy_env, copy_env, lp, main, MIP_COPY_SHARE_IMPL, &cst);
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lock_rw_unlock(&main->lock);
  t.join();
  ASSERT_NE(copy, nullptr);
  EXPECT_GT(lock_wait_seconds(copy_env), 0.0);
  EXPECT_EQ(lock_wait_seconds(env), 0.0);
  mipdata_solve_record_free(copy_env, &copy);
  copy_env->ticks->current = shared;
  env_free_child(env, &copy_env);
  mipdata_solve_record_free(env, &main);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

// One ring round of three threads with bounds 7, 5 and 9 leaves 5 in the
// parent, whatever the parent held before (thread 0 resets it), and
// whichever thread reaches the ring first.
TEST(WorkerCopyThreads, RingRoundLeavesTheRoundsMinimum) {
  for (int repeat = 0; repeat < 20; ++repeat) {
    BestBoundVector *parent = mipdata_bestbound_create(nullptr);
    mipdata_bestbound_fill(parent, 3.0);
    Environment *root = nullptr;
    int st = -1;
    root = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    TurnRing ring;
    ASSERT_EQ(lock_turns_init(root, &ring, 3), 0);
    const double values[3] = {7, 5, 9};
    std::vector<Environment *> envs(3);
    std::vector<BestBoundVector *> children(3);
    for (int i = 0; i < 3; ++i) {
      envs[i] = env_create_parallel_child(root, &st);
      children[i] = mipdata_bestbound_create_child(parent, nullptr);
    }
    std::vector<std::thread> threads;
    for (int i = 2; i >= 0; --i)
      threads.emplace_back([&, i] { mipdata_bestbound_ring_exchange(children[i], &ring, i, envs[i], values[i]); });
    for (auto &t : threads) t.join();
    EXPECT_EQ(mipdata_bestbound_get(parent), 5.0);
    EXPECT_EQ(mipdata_bestbound_min_own(children[2]), 9.0);
    EXPECT_EQ(mipdata_bestbound_get(children[2]), 5.0);
    // Without a ring nothing changes.
    mipdata_bestbound_ring_exchange(children[0], nullptr, 0, envs[0], 1.0);
    EXPECT_EQ(mipdata_bestbound_get(parent), 5.0);
    for (int i = 0; i < 3; ++i) {
      mipdata_bestbound_free(&children[i]);
      env_free_child(root, &envs[i]);
    }
    lock_turns_destroy(&ring, nullptr);
    mipdata_bestbound_free(&parent);
    ZRVcloseZARNO(&root);
  }
}

}  // namespace
