// The task layer on real environments: thread parameters, the processor mask
// and the termination check of a signalled task.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <string>

#include "mt_fixture.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/params.h"

namespace {

// Checks the task layer against live environments: how parameters bound the size of a team, how a
// processor mask reaches the threads of a run, and how a signal ends a spawned task. Env opens an
// environment for one test and closes it at scope end, so parameter changes die with it. The
// affinity mask and the steering hook outlive an environment, so the tests that change them put
// them back themselves.
struct Env {
  Environment *env = nullptr;
  Env() {
    int st = -1;
    env = env_open(&st);
    EXPECT_EQ(st, 0);
  }
  ~Env() { env_close(&env); }
};

// Stands in for a host steering callback; the environment is ignored, so the hook answers yes for
// whichever one asks.
int steering_on(Environment *) { return 1; }

// The mask that names the first processor this process may run on.
int first_allowed_cpu(std::string *mask) {
  cpu_set_t mine;
  pthread_getaffinity_np(pthread_self(), sizeof mine, &mine);
  // The mask is hexadecimal text, four processors to a digit: processor 6 gives "4" (6 % 4 = 2)
  // followed by one zero (6 / 4 = 1), so "40", which is bit 6.
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  *mask = std::string(1, "1248"[cpu % 4]) + std::string(cpu / 4, '0');
  return cpu;
}

// Both conditions matter: a thread that is free to roam also has this processor in its set, and
// only the count of one tells it from a pinned thread.
bool pinned_to(int cpu) {
  cpu_set_t set;
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  return CPU_COUNT(&set) == 1 && CPU_ISSET(cpu, &set);
}

}  // namespace

TEST(EnvTeams, ThreadParameters) {
  Env e;
  Environment *env = e.env;
  // A fixed count makes the expected sizes below independent of the machine.
  env->cpu_count = 8;
  EXPECT_EQ(team_max_size(env), 8);
  EXPECT_EQ(team_needed(env), 1);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_THREADS, 3), 0);
  // The thread parameter of 3 limits the barrier team but not the general question, which still
  // gets all 8 processors.
  EXPECT_EQ(team_thread_count(env, TEAM_KIND_ANY, nullptr), 8);
  EXPECT_EQ(team_thread_count(env, TEAM_KIND_BARRIER, nullptr), 3);
  ASSERT_EQ(param_set_int(env, 2014, 5), 0);
  EXPECT_EQ(team_max_size(env), 5);
  int32_t mode = 0;
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_PARALLELMODE, -1), 0);
  EXPECT_EQ(team_thread_count(env, TEAM_KIND_MIP, &mode), 5);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(team_needed(env), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_PARALLELMODE, 0), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_THREADS, 0), 0);
  ASSERT_EQ(param_set_int(env, 2014, 0), 0);
  // With the parameters back at 0, the hook alone brings a MIP team down to one thread, while a
  // general team keeps 8. It is global, so it is cleared again before the last check.
  team_steering_callback_hook = steering_on;
  EXPECT_EQ(team_thread_count(env, TEAM_KIND_MIP, &mode), 1);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(team_thread_count(env, TEAM_KIND_GENERAL, nullptr), 8);
  team_steering_callback_hook = nullptr;
  EXPECT_EQ(team_thread_count(env, TEAM_KIND_MIP, nullptr), 8);
}

// A process held to fewer processors than are online counts only those, so
// that its teams do not start more threads than it may run at once.
TEST(EnvTeams, ProcessorCountFollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  EXPECT_GE(env_online_cpus(), 1);
  EXPECT_LE(env_online_cpus(), CPU_COUNT(&before));
  std::string mask;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first_allowed_cpu(&mask), &one);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  int pinned = env_online_cpus();
  // The environment must be opened while the thread is pinned, since its processor count is what
  // is compared. Both results are kept in locals so that the old mask is back before they are
  // judged.
  Env e;
  int env_count = e.env ? e.env->cpu_count : -1;
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(env_count, 1);
}

namespace {
// The processor is set before the run and only read by the tasks; the count is atomic because
// several threads raise it.
struct PinRun {
  int cpu = 0;
  std::atomic<int> pinned{0};
};
void check_pin(WorkerRecord *, void *arg) {
  auto *p = static_cast<PinRun *>(arg);
  if (pinned_to(p->cpu)) p->pinned++;
}
// A run of one thread has no team to hand tasks to, so the check runs directly and counts 1; with
// a team, three tasks count 3.
int pin_fn(Environment *env, void *arg) {
  auto *p = static_cast<PinRun *>(arg);
  if (!env->team) {
    check_pin(nullptr, p);
    return 0;
  }
  WorkerTask tasks[3] = {{check_pin, p}, {check_pin, p}, {check_pin, p}};
  return team_run_tasks(env, 3, tasks);
}
}  // namespace

TEST(EnvTeams, MaskPinsEveryThreadAndIsUndoneAfterTheRun) {
  Env e;
  std::string mask;
  PinRun p;
  p.cpu = first_allowed_cpu(&mask);
  // The count has to reach the processor the mask names: processor 5 needs a count of 6.
  e.env->cpu_count = p.cpu + 1;
  ASSERT_EQ(param_set_str(e.env, ZRV_PARAM_CPUMASK, mask.c_str()), 0);
  cpu_set_t before;
  pthread_getaffinity_np(pthread_self(), sizeof before, &before);
  for (int n : {1, 3}) {
    p.pinned = 0;
    ASSERT_EQ(team_run(e.env, &p, pin_fn, n, 1, 0), 0);
    EXPECT_EQ(p.pinned.load(), n == 1 ? 1 : 3);
    cpu_set_t after;
    pthread_getaffinity_np(pthread_self(), sizeof after, &after);
    // The calling thread gets its own affinity back after each run, whatever the run pinned.
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
  }
  // A mask that names no usable processor fails the run before the function.
  ASSERT_EQ(param_set_str(e.env, ZRV_PARAM_CPUMASK, "0"), 0);
  p.pinned = 0;
  // The failure shows on the path without a team and on the one with it, as the negated error
  // code.
  EXPECT_EQ(team_run(e.env, &p, pin_fn, 1, 1, 0), -ZRVERR_BIND_CORES);
  EXPECT_EQ(team_run(e.env, &p, pin_fn, 2, 1, 0), -ZRVERR_BIND_CORES);
  EXPECT_EQ(p.pinned.load(), 0);
  EXPECT_EQ(e.env->team_depth, 0);
}

namespace {
struct CheckRun {
  Environment *child = nullptr;
  std::atomic<int> started{0};
  int status = -1;
};
// Leaves the loop only on a nonzero check, so a signal that is not seen hangs the test instead of
// failing it. The status is read after the run has ended and needs no atomic.
int poll_termination(Environment *env, void *arg) {
  auto *c = static_cast<CheckRun *>(arg);
  c->started = 1;
  int st;
  while ((st = limit_check_termination(env)) == 0) tick_add(env_counter(env), 10);
  c->status = st;
  return 0;
}
// Waits until the task is running before it signals, so that the signal meets the polling loop and
// not a task yet to start.
int check_master(Environment *env, void *arg) {
  auto *c = static_cast<CheckRun *>(arg);
  ThreadPool *h = nullptr;
  if (team_spawn(env, poll_termination, c->child, c, 1, 0, 0, &h)) return -1;
  while (!c->started) sched_yield();
  if (limit_check_termination(env) != 0) return -2;
  team_signal(env, 1, &h);
  team_join(env, h);
  return 0;
}
}  // namespace

TEST(EnvTeams, TerminationCheckSeesTheSignal) {
  Env e;
  int st = -1;
  CheckRun c;
  c.child = env_create(&st, 0, e.env);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(team_run(e.env, &c, check_master, 2, 1, 0), 0);
  EXPECT_EQ(c.status, ZRVERR_MT_SIGNALLED);
  // The child was created under the environment in e, so it goes first; e closes its own at scope
  // end.
  env_free(&c.child);
}
