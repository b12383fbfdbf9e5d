// Hand-made environments for the thread tests: each has a tick stack and a
// counter of its own, so that tasks can run on it as on a child environment.
#pragma once
#include <unistd.h>
#include <dirent.h>

#include <cstring>

#include "runtime/core.h"
#include "runtime/mt/reserve.h"
#include "runtime/mt/team.h"

struct TestEnv {
  Environment env;
  TickStack stack;
  TickCounter counter;
  explicit TestEnv(int cpus = 8, Environment *parent = nullptr) {
    memset(static_cast<void *>(&env), 0, sizeof env);
    memset(static_cast<void *>(&stack), 0, sizeof stack);
    counter = TickCounter{0, 0};
    env.ticks = &stack;
    stack.current = &counter;
    env.cpu_count = cpus;
    env.parent = parent;
  }
  ~TestEnv() { team_reserve_release(&env); }
  TestEnv(const TestEnv &) = delete;
  TestEnv &operator=(const TestEnv &) = delete;
  Environment *p() { return &env; }
};

// Number of threads of this process.
inline int thread_count() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The thread count once it reaches `want`, waiting up to a second: a thread
// that was joined leaves /proc/self/task a moment after pthread_join returns.
inline int thread_count_settled(int want) {
  for (int i = 0; i < 200 && thread_count() != want; ++i) usleep(5000);
  return thread_count();
}

inline uint64_t clock_of(Environment *env) { return thr_load(&env_counter(env)->count); }
