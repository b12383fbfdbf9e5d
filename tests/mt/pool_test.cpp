// Processor masks, gates, pool creation and destruction, pinning.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mt_fixture.h"
#include "runtime/mt/reserve.h"
#include "runtime/mt/thread.h"

TEST(CpuMask, Validation) {
  struct Case { const char *mask; int status; } cases[] = {
      {"off", 0}, {"auto", 0}, {"3", 0}, {"ffFF0a", 0}, {"", 0}, {"0", 0},
      {"Auto", ZRVERR_BAD_ARGUMENT}, {"OFF", ZRVERR_BAD_ARGUMENT}, {"0x3", ZRVERR_BAD_ARGUMENT},
      {"1 2", ZRVERR_BAD_ARGUMENT}, {"g", ZRVERR_BAD_ARGUMENT},
  };
  for (const Case &c : cases) EXPECT_EQ(thr_check_cpumask(c.mask), c.status) << c.mask;
  EXPECT_EQ(thr_check_cpumask(nullptr), ZRVERR_BAD_ARGUMENT);
}

TEST(CpuMask, ProcessorList) {
  struct Case { const char *mask; int32_t online; uint32_t n; int status; std::vector<int32_t> cpus; } cases[] = {
      {"3", 8, 4, 0, {0, 1, 0, 1}},
      {"10", 8, 3, 0, {4, 4, 4}},
      {"10", 4, 2, ZRVERR_BIND_CORES, {}},
      {"0", 8, 2, ZRVERR_BIND_CORES, {}},
      {"", 8, 2, ZRVERR_BIND_CORES, {}},
      {"off", 8, 2, 0, {-1, -1}},
      {"auto", 8, 3, 0, {-1, -1, -1}},
      {"a0", 8, 4, 0, {5, 7, 5, 7}},        // bits 1 and 3 of position 1
      {"ff", 8, 3, 0, {0, 1, 2}},           // at most n processors collected
      {"f", 2, 4, 0, {0, 1, 0, 1}},         // only processors below the online count
      {"1z0", 64, 2, 0, {8, 8}},            // a non-hex character contributes nothing
  };
  for (const Case &c : cases) {
    std::vector<int32_t> out(c.n, 99);
    EXPECT_EQ(thr_cpu_list(&c.online, c.mask, c.n, out.data()), c.status) << c.mask;
    if (c.status == 0) { EXPECT_EQ(out, c.cpus) << c.mask; }
  }
}

TEST(Gate, SingleTokenNotLost) {
  ThreadGate g;
  ASSERT_EQ(thr_gate_init(&g), 0);
  EXPECT_EQ(thr_gate_try(&g), 0);
  thr_gate_open(&g);
  thr_gate_open(&g);  // one token only
  EXPECT_EQ(thr_gate_try(&g), 1);
  EXPECT_EQ(thr_gate_try(&g), 0);
  thr_gate_open(&g);  // an open before the wait is kept
  thr_gate_wait(&g);
  std::atomic<int> passed{0};
  std::thread t([&] { thr_gate_wait(&g); passed = 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(passed.load(), 0);
  thr_gate_open(&g);
  t.join();
  EXPECT_EQ(passed.load(), 1);
  thr_gate_destroy(&g);
  EXPECT_EQ(g.flags, 0u);
}

// Two threads hand a token to each other through two gates, quickly (the
// waiter catches the open while it spins) and now and then after a pause
// longer than the spin (the waiter sleeps): no open is lost or doubled.
TEST(Gate, HandOffsLoseNoToken) {
  ThreadGate ping, pong;
  ASSERT_EQ(thr_gate_init(&ping), 0);
  ASSERT_EQ(thr_gate_init(&pong), 0);
  constexpr int kRounds = 3000;
  int seen = 0;  // written by the partner, read here after each hand-back
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      thr_gate_wait(&ping);
      ++seen;
      thr_gate_open(&pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    if (i % 500 == 499) std::this_thread::sleep_for(std::chrono::microseconds(2 * THR_SPIN_NS / 1000 + 100));
    thr_gate_open(&ping);
    thr_gate_wait(&pong);
    ASSERT_EQ(seen, i + 1);
  }
  partner.join();
  EXPECT_EQ(thr_gate_try(&ping), 0);
  EXPECT_EQ(thr_gate_try(&pong), 0);
  thr_gate_destroy(&ping);
  thr_gate_destroy(&pong);
}

TEST(Counter, OwnCacheLine) {
  TickCounter templ{77, 3};
  TickCounter *c = thr_counter_alloc(&templ);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 128, 0u);
  EXPECT_EQ(c->count, 77u);
  EXPECT_EQ(c->shift, 3);
  thr_counter_free(&c);
  EXPECT_EQ(c, nullptr);
  c = thr_counter_alloc(nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 0u);
  thr_counter_free(&c);
  thr_counter_free(&c);
}

namespace {
struct PoolProbe {
  int threads_at_start = 0;
  int threads_inside = 0;
  int section = -1;
  std::atomic<int> ran{0};
  uint32_t size = 0;
  uint64_t idle = 0;
  int deterministic = -1;
  bool on_caller = false;
  pthread_t caller;
};
void count_task(WorkerRecord *, void *arg) { static_cast<PoolProbe *>(arg)->ran++; }
// Probes the pool before and after a section of one task per member.
void probe_task(WorkerRecord *w, void *arg) {
  auto *p = static_cast<PoolProbe *>(arg);
  p->threads_at_start = thread_count();
  p->size = thr_team_size(w->team);
  p->idle = thr_team_idle(w);
  p->deterministic = thr_team_is_deterministic(w);
  p->on_caller = pthread_equal(pthread_self(), p->caller) && thr_worker_index(w) == 0;
  std::vector<WorkerTask> tasks(p->size, WorkerTask{count_task, p});
  p->section = thr_team_run_tasks(w, tasks.data(), p->size);
  p->threads_inside = thread_count();
}
}  // namespace

// The members' threads start with the first task handed to a member: a pool
// whose work has stayed on its caller has started none.
TEST(Pool, CreatesAndJoinsItsThreads) {
  int before = thread_count();
  for (uint32_t n : {1u, 2u, 5u}) {
    PoolProbe p;
    p.caller = pthread_self();
    int32_t online = 8;
    ASSERT_EQ(thr_pool_run(WorkerTask{probe_task, &p}, n, 3, 0, &online, "auto"), 0);
    EXPECT_EQ(p.threads_at_start, before) << n;
    EXPECT_EQ(p.section, 0) << n;
    EXPECT_EQ(p.ran.load(), static_cast<int>(n)) << n;
    EXPECT_EQ(p.threads_inside, before + static_cast<int>(n) - 1) << n;
    EXPECT_EQ(p.size, n);
    EXPECT_EQ(p.idle, n - 1);
    EXPECT_EQ(p.deterministic, 1);
    EXPECT_TRUE(p.on_caller);
    EXPECT_EQ(thread_count_settled(before), before) << "a thread outlived its pool";
  }
  PoolProbe p;
  p.caller = pthread_self();
  EXPECT_EQ(thr_pool_run(WorkerTask{probe_task, &p}, 3, 1, 0, nullptr, "off"), 0);
  EXPECT_EQ(p.deterministic, 0);
  EXPECT_EQ(thr_pool_run(WorkerTask{probe_task, &p}, 0, 3, 0, nullptr, "auto"), ZRVERR_MT_THREADCOUNT);
}

// A member whose thread cannot pin itself fails the section that would
// have started it, before any of its tasks runs; the section after it tries
// again, and the pool ends with no thread left.
TEST(Pool, AMemberThatCannotStartFailsTheSectionNotThePool) {
  int before = thread_count();
  cpu_set_t mine;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof mine, &mine), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  ASSERT_LT(cpu, 4000);
  // Processors `cpu` (the caller's) and 4000 of a pretended 4096-processor
  // machine: the member given processor 4000 cannot pin.
  std::string mask = "1" + std::string(1000, '0');
  mask[1000 - cpu / 4] = "1248"[cpu % 4];
  int32_t online = 4096;
  struct Twice {
    PoolProbe first, second;
  } t;
  auto task = [](WorkerRecord *w, void *arg) {
    auto *t = static_cast<Twice *>(arg);
    for (PoolProbe *p : {&t->first, &t->second}) {
      WorkerTask tasks[3] = {{count_task, p}, {count_task, p}, {count_task, p}};
      p->section = thr_team_run_tasks(w, tasks, 3);
    }
  };
  ASSERT_EQ(thr_pool_run(WorkerTask{task, &t}, 3, 3, 0, &online, mask.c_str()), 0);
  for (PoolProbe *p : {&t.first, &t.second}) {
    EXPECT_EQ(p->section, ZRVERR_BIND_CORES);
    EXPECT_EQ(p->ran.load(), 0);
  }
  EXPECT_EQ(thread_count_settled(before), before);
  cpu_set_t after;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&mine, &after));
}

TEST(Pool, FailedPinningLeavesNoThread) {
  int before = thread_count();
  cpu_set_t mine;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof mine, &mine), 0);
  // Processor 4000 of a pretended 4096-processor machine: no thread can pin.
  std::string mask = "1" + std::string(1000, '0');
  int32_t online = 4096;
  PoolProbe p;
  p.caller = pthread_self();
  EXPECT_EQ(thr_pool_run(WorkerTask{probe_task, &p}, 3, 3, 0, &online, mask.c_str()), ZRVERR_BIND_CORES);
  EXPECT_EQ(p.size, 0u);
  EXPECT_EQ(thread_count_settled(before), before);
  cpu_set_t after;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&mine, &after));
}

namespace {
struct PinProbe {
  std::atomic<int> pinned{0};
  std::atomic<int> seen{0};
  int cpu = 0;
};
void pin_check(WorkerRecord *, void *arg) {
  auto *p = static_cast<PinProbe *>(arg);
  cpu_set_t set;
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  p->seen++;
  if (CPU_COUNT(&set) == 1 && CPU_ISSET(p->cpu, &set)) p->pinned++;
}
void pin_pool_task(WorkerRecord *w, void *arg) {
  WorkerTask tasks[3] = {{pin_check, arg}, {pin_check, arg}, {pin_check, arg}};
  thr_team_run_tasks(w, tasks, 3);
}
}  // namespace

TEST(Pool, WorkersPinToTheMaskAndTheCallerIsRestored) {
  cpu_set_t mine;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof mine, &mine), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  ASSERT_LT(cpu, CPU_SETSIZE);
  // A mask with the single bit of that processor.
  std::string mask(1, "1248"[cpu % 4]);
  mask += std::string(cpu / 4, '0');
  int32_t online = cpu + 1;
  PinProbe p;
  p.cpu = cpu;
  ASSERT_EQ(thr_pool_run(WorkerTask{pin_pool_task, &p}, 3, 3, 0, &online, mask.c_str()), 0);
  EXPECT_EQ(p.seen.load(), 3);
  EXPECT_EQ(p.pinned.load(), 3);
  cpu_set_t after;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&mine, &after));
}

namespace {
struct AffinityProbe {
  cpu_set_t expected;
  std::atomic<int> seen{0};
  std::atomic<int> matching{0};
  std::atomic<int> threads{0};
};
void affinity_check(WorkerRecord *, void *arg) {
  auto *p = static_cast<AffinityProbe *>(arg);
  cpu_set_t set;
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  p->seen++;
  if (CPU_EQUAL(&set, &p->expected)) p->matching++;
}
void affinity_pool_task(WorkerRecord *w, void *arg) {
  WorkerTask tasks[3] = {{affinity_check, arg}, {affinity_check, arg}, {affinity_check, arg}};
  thr_team_run_tasks(w, tasks, 3);
  static_cast<AffinityProbe *>(arg)->threads = thread_count();
}
}  // namespace

TEST(Pool, KeptThreadsServeLaterRunsOnTheirOwnProcessors) {
  int before = thread_count();
  ThreadReserve *res = nullptr;
  ASSERT_EQ(thr_reserve_create(&res), 0);
  cpu_set_t mine;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof mine, &mine), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  std::string mask = std::string(1, "1248"[cpu % 4]) + std::string(cpu / 4, '0');
  int32_t online = cpu + 1;
  cpu_set_t single;
  CPU_ZERO(&single);
  CPU_SET(cpu, &single);

  // Unpinned runs: the second takes the first's threads.
  for (int run = 0; run < 2; ++run) {
    AffinityProbe p;
    p.expected = mine;
    ASSERT_EQ(thr_pool_run_kept(WorkerTask{affinity_pool_task, &p}, 3, 3, 0, &online, "auto", res), 0);
    EXPECT_EQ(p.threads.load(), before + 2) << run;
    EXPECT_EQ(p.matching.load(), 3) << run;
    EXPECT_EQ(thr_reserve_count(res), 2u);
    EXPECT_EQ(thread_count_settled(before + 2), before + 2);
  }
  // A pinned run cannot use the unpinned threads, and an unpinned run after it
  // cannot use the pinned ones: each gets threads on its own processors, and
  // the reserve keeps no more than the last run used.
  struct Step { const char *mask; const cpu_set_t *expected; } steps[] = {
      {mask.c_str(), &single}, {"auto", &mine}, {mask.c_str(), &single}};
  for (const Step &step : steps) {
    AffinityProbe p;
    p.expected = *step.expected;
    ASSERT_EQ(thr_pool_run_kept(WorkerTask{affinity_pool_task, &p}, 3, 3, 0, &online, step.mask, res), 0);
    EXPECT_EQ(p.seen.load(), 3) << step.mask;
    EXPECT_EQ(p.matching.load(), 3) << step.mask;
    EXPECT_EQ(thr_reserve_count(res), 2u);
    EXPECT_EQ(thread_count_settled(before + 2), before + 2);
  }
  cpu_set_t after;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&mine, &after));
  thr_reserve_free(&res);
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(thread_count_settled(before), before);
  thr_reserve_free(&res);
  thr_reserve_free(nullptr);
  EXPECT_EQ(thr_reserve_count(nullptr), 0u);
}

TEST(Pool, ConfigurationReport) {
  char buf[1024] = {};
  FILE *f = fmemopen(buf, sizeof buf, "w");
  thr_print_config(f);
  fclose(f);
  EXPECT_STREQ(buf,
               "+-------------------------------------------+\n"
               "| Configuration of multi-threading package: |\n"
               "|    cachesize:         128                 |\n"
               "|    assert caller:     disabled            |\n"
               "|    debug messages:    disabled            |\n"
               "|    spinning mode:     pause               |\n"
               "+-------------------------------------------+\n");
}
