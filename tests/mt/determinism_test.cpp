// A contended workload on a deterministic pool gives the same clocks and the
// same lock and turn orders on every run, whatever the timing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mt_fixture.h"
#include "runtime/mt/locks.h"

namespace {

constexpr int kRounds = 5;

struct Workload;

struct WorkerArg {
  Workload *w;
  int id;
  std::vector<std::string> *team_log;
};

struct Workload {
  int n = 1;
  TurnRing ring;
  std::vector<std::unique_ptr<TestEnv>> worker_envs;
  std::vector<std::unique_ptr<TestEnv>> group_envs;
  std::vector<WorkerArg> args;
  std::vector<std::string> team_logs[2];
  std::vector<std::string> ring_log;
  std::vector<uint64_t> final_clocks;
  std::mt19937 jitter{std::random_device{}()};
  pthread_mutex_t jitter_mutex = PTHREAD_MUTEX_INITIALIZER;

  // Real sleeps of random length: they change the timing of every run and
  // must not change anything else.
  void sleep_a_little() {
    pthread_mutex_lock(&jitter_mutex);
    unsigned us = jitter() % 150;
    pthread_mutex_unlock(&jitter_mutex);
    usleep(us);
  }
};

uint64_t work_amount(int id, int round) { return 100 + (uint64_t(id) * 7919 + uint64_t(round) * 104729) % 5000; }

// Team-lock rounds, then turn-ring rounds. A member parked at the ring does not
// hold up team locks, so the two kinds of rounds are not interleaved.
int worker_body(Environment *env, void *arg) {
  auto *a = static_cast<WorkerArg *>(arg);
  Workload *w = a->w;
  for (int r = 0; r < kRounds; ++r) {
    tick_add(env_counter(env), work_amount(a->id, r));
    w->sleep_a_little();
    team_lock(env);
    a->team_log->push_back(std::to_string(a->id) + "@" + std::to_string(clock_of(env)));
    tick_add(env_counter(env), 50);
    team_unlock(env);
  }
  for (int r = 0; r < kRounds; ++r) {
    w->sleep_a_little();
    lock_turn_wait(&w->ring, a->id, env);
    w->ring_log.push_back(std::to_string(a->id) + "@" + std::to_string(clock_of(env)));
    tick_add(env_counter(env), 20 + work_amount(r, a->id) % 97);
    lock_turn_pass(&w->ring, a->id, env);
    tick_add(env_counter(env), work_amount(a->id, r) / 10);
  }
  w->final_clocks[a->id] = clock_of(env);
  return 0;
}

// One group: its members run the worker tasks as one synchronous sub-team.
int group_body(Environment *env, void *arg) {
  auto *g = static_cast<std::pair<Workload *, int> *>(arg);
  Workload *w = g->first;
  int half = w->n / 2;
  int first = g->second == 0 ? 0 : half;
  int count = g->second == 0 ? half : w->n - half;
  std::vector<Environment *> targets;
  std::vector<void *> args;
  for (int i = first; i < first + count; ++i) {
    targets.push_back(w->worker_envs[i]->p());
    args.push_back(&w->args[i]);
  }
  return team_spawn_many(env, worker_body, targets.data(), args.data(), count, 0, 1, nullptr);
}

int master(Environment *env, void *arg) {
  auto *w = static_cast<Workload *>(arg);
  if (lock_turns_init(env, &w->ring, w->n)) return -1;
  int st = 0;
  if (w->n == 1) {
    worker_body(env, &w->args[0]);
  } else {
    // Half the workers as an asynchronous group, the rest as a synchronous
    // group in which the master works; then join the first.
    std::pair<Workload *, int> g0{w, 0}, g1{w, 1};
    ThreadPool *h = nullptr;
    st = team_spawn(env, group_body, w->group_envs[0]->p(), &g0, w->n / 2, 0, 0, &h);
    if (!st) st = team_spawn(env, group_body, w->group_envs[1]->p(), &g1, w->n - w->n / 2, 0, 1, nullptr);
    team_join(env, h);
  }
  lock_turns_destroy(&w->ring, env_counter(env));
  return st;
}

std::string run_workload(int n) {
  Workload w;
  w.n = n;
  for (int i = 0; i < n; ++i) w.worker_envs.push_back(std::make_unique<TestEnv>(8));
  for (int i = 0; i < 2; ++i) w.group_envs.push_back(std::make_unique<TestEnv>(8));
  w.final_clocks.assign(n, 0);
  int half = n / 2;
  for (int i = 0; i < n; ++i) w.args.push_back(WorkerArg{&w, i, &w.team_logs[n > 1 && i >= half ? 1 : 0]});
  TestEnv e(8);
  int st = team_run(e.p(), &w, master, n, 1, 0);
  std::ostringstream out;
  out << "status " << st << " total " << e.counter.count << "\nteam0";
  for (auto &s : w.team_logs[0]) out << ' ' << s;
  out << "\nteam1";
  for (auto &s : w.team_logs[1]) out << ' ' << s;
  out << "\nring";
  for (auto &s : w.ring_log) out << ' ' << s;
  out << "\nclocks";
  for (uint64_t c : w.final_clocks) out << ' ' << c;
  return out.str();
}

}  // namespace

TEST(Determinism, ContendedWorkloadRepeatsExactly) {
  for (int n : {1, 2, 4, 8}) {
    std::string first = run_workload(n);
    ASSERT_NE(first.find("status 0"), std::string::npos) << first;
    for (int run = 1; run < 8; ++run) {
      std::string again = run_workload(n);
      ASSERT_EQ(again, first) << "threads " << n << ", run " << run;
    }
    if (n >= 4) {
      // Both groups meet in one ring: its order interleaves their workers.
      EXPECT_NE(first.find("ring 0@"), std::string::npos);
    }
  }
}
