// Reader-writer lock, turn ring, generic lock and environment guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mt_fixture.h"
#include "runtime/mt/locks.h"

using namespace std::chrono_literals;

// A lock set up through a child environment records the root as its owner. The magic field carries
// the lock's state, and destroy and write both go by it.
TEST(RwLock, LifecycleAndOwner) {
  TestEnv root, child(8, root.p());
  RwLock l;
  ASSERT_EQ(lock_rw_init(child.p(), &l), 0);
  EXPECT_EQ(l.magic, RWLOCK_MAGIC_READY);
  EXPECT_EQ(l.owner, root.p());
  EXPECT_EQ(lock_rw_read(child.p(), &l), 0);
  // Read holds are shared, so one thread can take two, but each needs its own unlock before the
  // destroy.
  EXPECT_EQ(lock_rw_read(child.p(), &l), 0);
  lock_rw_unlock(&l);
  lock_rw_unlock(&l);
  lock_rw_destroy(&l);
  EXPECT_EQ(l.magic, RWLOCK_MAGIC_DEAD);
  lock_rw_destroy(&l);  // twice is harmless
  EXPECT_EQ(lock_rw_write(child.p(), &l), ZRVERR_BAD_ARGUMENT);
  RwLock failed;
  // With every other byte garbage, destroy can go by the magic alone; handing these bytes to
  // pthread would be undefined behaviour.
  memset(&failed, 0xab, sizeof failed);
  failed.magic = RWLOCK_MAGIC_INIT;  // as after a failed initialisation
  lock_rw_destroy(&failed);
  EXPECT_EQ(failed.magic, RWLOCK_MAGIC_DEAD);
}

// A held read lock keeps the writer waiting, so the test can see both that new readers are turned
// away and that only the writer is charged waiting time.
TEST(RwLock, WritersArePreferredAndWaitsAreTimed) {
  TestEnv reader, writer;
  RwLock l;
  ASSERT_EQ(lock_rw_init(reader.p(), &l), 0);
  ASSERT_EQ(lock_rw_read(reader.p(), &l), 0);
  std::atomic<int> wrote{0};
  std::thread w([&] {
    lock_rw_write(writer.p(), &l);
    wrote = 1;
    lock_rw_unlock(&l);
  });
  // Once the writer waits, a new reader does not get in.
  bool refused = false;
  // Polls for at most 400 x 5 ms = 2 s. A successful try means the writer is not queued yet, and
  // that extra read hold must be dropped at once or the writer could never get in.
  for (int i = 0; i < 400 && !refused; ++i) {
    std::this_thread::sleep_for(5ms);
    if (pthread_rwlock_tryrdlock(&l.lock) == 0) pthread_rwlock_unlock(&l.lock);
    else refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(wrote.load(), 0);
  // The writer is already queued here, so its measured wait covers these 20 ms and clears the 0.01
  // s bound below.
  std::this_thread::sleep_for(20ms);
  lock_rw_unlock(&l);
  w.join();
  EXPECT_EQ(wrote.load(), 1);
  EXPECT_GT(lock_wait_seconds(writer.p()), 0.01);
  EXPECT_EQ(lock_wait_seconds(reader.p()), 0.0);
  lock_wait_seconds_reset(writer.p());
  EXPECT_EQ(lock_wait_seconds(writer.p()), 0.0);
  lock_rw_destroy(&l);
}

TEST(TurnRing, OutsideATeam) {
  TestEnv e;
  TurnRing one;
  ASSERT_EQ(lock_turns_init(e.p(), &one, 1), 0);
  EXPECT_EQ(e.counter.count, 2u);  // n + 1 units
  e.counter.count = 10;
  ASSERT_EQ(lock_turn_wait(&one, 0, e.p()), 0);
  EXPECT_EQ(e.counter.count, 11u);
  lock_turn_pass(&one, 0, e.p());
  e.counter.count = 5;
  // The counter was turned back to 5, but slot 0 last left at 11, so the wait gives max(5, 11) + 1
  // = 12.
  lock_turn_wait(&one, 0, e.p());  // max(own, own last leave) + 1
  EXPECT_EQ(e.counter.count, 12u);
  lock_turn_pass(&one, 0, e.p());
  lock_turns_destroy(&one, &e.counter);
  EXPECT_EQ(one.slots, 0);
  EXPECT_EQ(e.counter.count, 14u);

  // A slot that arrives after the previous slot has passed continues from the
  // larger of its clock and the pass.
  TurnRing ring;
  ASSERT_EQ(lock_turns_init(e.p(), &ring, 3), 0);
  e.counter.count = 0;
  lock_turn_wait(&ring, 0, e.p());
  e.counter.count = 40;
  lock_turn_pass(&ring, 0, e.p());
  // Slot 0 passed at 40 and slot 1 arrives at 50, so its own clock wins: max(50, 40) + 1 = 51.
  e.counter.count = 50;
  lock_turn_wait(&ring, 1, e.p());
  EXPECT_EQ(e.counter.count, 51u);
  lock_turn_pass(&ring, 1, e.p());
  // A ring of 3 has slots 0 to 2, so 3 is out of range.
  EXPECT_EQ(lock_turn_wait(&ring, 3, e.p()), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(lock_turn_wait(&ring, 2, nullptr), ZRVERR_BAD_ARGUMENT);
  lock_turns_destroy(&ring, nullptr);
  EXPECT_EQ(lock_turns_init(e.p(), &ring, 0), ZRVERR_BAD_ARGUMENT);
}

namespace {
struct RingProbe {
  TestEnv child{8};
  TurnRing ring;
  uint64_t woken_clock = 0;
};
// Arrives with clock 10 and parks until slot 0 passes; the clock it reads on waking is kept for
// the test to check after the team has ended.
int slot1_task(Environment *env, void *arg) {
  auto *r = static_cast<RingProbe *>(arg);
  thr_set_clock(static_cast<WorkerRecord *>(env->team), 10);
  lock_turn_wait(&r->ring, 1, env);
  r->woken_clock = clock_of(env);
  lock_turn_pass(&r->ring, 1, env);
  return 0;
}
// Holds back slot 0's turn until slot 1 has parked, so that the pass wakes a waiter rather than
// being found by a late arrival. Negative returns tell a failed ring setup from a failed spawn.
int ring_master(Environment *env, void *arg) {
  auto *r = static_cast<RingProbe *>(arg);
  if (lock_turns_init(env, &r->ring, 3)) return -1;
  ThreadPool *h = nullptr;
  if (team_spawn(env, slot1_task, r->child.p(), r, 1, 0, 0, &h)) return -2;
  for (;;) {  // until slot 1 has parked
    // The mutex is released before each yield, since slot 1 needs it to park.
    pthread_mutex_lock(&r->ring.mutex);
    bool parked = r->ring.waiting_envs[1] != nullptr;
    pthread_mutex_unlock(&r->ring.mutex);
    if (parked) break;
    std::this_thread::yield();
  }
  lock_turn_wait(&r->ring, 0, env);
  // Set after the wait, which moves the clock itself, so that the pass carries exactly 40.
  thr_set_clock(static_cast<WorkerRecord *>(env->team), 40);
  lock_turn_pass(&r->ring, 0, env);
  // Joining before slot 0's pass would deadlock, as slot 1 ends only after its turn.
  team_join(env, h);
  lock_turn_wait(&r->ring, 2, env);
  lock_turn_pass(&r->ring, 2, env);
  lock_turns_destroy(&r->ring, env_counter(env));
  return 0;
}
}  // namespace

TEST(TurnRing, ParkedSlotTakesTheClockOfThePass) {
  TestEnv e;
  RingProbe r;
  ASSERT_EQ(team_run(e.p(), &r, ring_master, 2, 1, 0), 0);
  // max(10, 40) + 1 = 41: here the clock of the pass wins over the sleeper's own.
  EXPECT_EQ(r.woken_clock, 41u);
  EXPECT_GT(lock_wait_seconds(r.child.p()), 0.0);
}

TEST(GenericLock, OneHolderAtATime) {
  int word = 0;
  EXPECT_EQ(ZRVEgeneric_lock(&word), 0);
  std::atomic<int> got{0};
  std::thread t([&] {
    ZRVEgeneric_lock(&word);
    got = 1;
    ZRVEgeneric_unlock(&word);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(got.load(), 0);
  ZRVEgeneric_unlock(&word);
  t.join();
  EXPECT_EQ(got.load(), 1);

  // A plain long, so the lock alone prevents lost updates; 4 threads x 2000 rounds must give 8000.
  long total = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) {
        ZRVEgeneric_lock(&word);
        ++total;
        ZRVEgeneric_unlock(&word);
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(total, 8000);
  EXPECT_EQ(ZRVEgeneric_lock(nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVEgeneric_unlock(nullptr), ZRVERR_NULL_POINTER);
}

// The guard remembers the current counter at acquire and puts it back at release, whether or not
// the environment has a mutex to lock.
TEST(EnvGuard, LocksWhenThereIsAMutexAndRestoresTheCounter) {
  TestEnv e;
  TickCounter other{0, 0};
  EnvGuard g;
  lock_env_guard_acquire(&g, e.p());
  EXPECT_EQ(g.not_locked, 1);
  e.stack.current = &other;
  lock_env_guard_release(&g);
  EXPECT_EQ(e.stack.current, &e.counter);

  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  e.env.guard_lock = &m;
  lock_env_guard_acquire(&g, e.p());
  EXPECT_EQ(g.not_locked, 0);
  int busy = -1;
  std::thread([&] { busy = pthread_mutex_trylock(&m); }).join();
  EXPECT_NE(busy, 0);
  e.stack.current = &other;
  lock_env_guard_release(&g);
  EXPECT_EQ(e.stack.current, &e.counter);
  // Succeeds only if the release unlocked the mutex.
  EXPECT_EQ(pthread_mutex_trylock(&m), 0);
  pthread_mutex_unlock(&m);
}
