// The concurrent optimizer without a solver behind it: the method count and
// the status merge as tables, the thread needs of the children, the set-up
// of a race (display lines, warnings, clone logs, one method on one thread),
// its refusals, the start of a task under allocation failures, and a method
// that has lost a race starting nothing more.
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "entry_fixture.h"
#include "runtime/envclones.h"
#include "runtime/mt/team.h"
#include "lp/concurrent.h"
#include "test_tmp.h"

namespace {

bool file_exists(const std::string &path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// A method that has lost a race: it waits for the stop signal, then tries a
// race of its own and the start of one task.
struct Loser {
  Environment *self = nullptr;
  Problem *lp = nullptr;
  std::string output;
  std::atomic<int> started{0};
  int race = -1, task = -1, countdown = -1;
  bool copied = true;
};

void collect_into(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

int lose(Environment *self, void *arg) {
  auto *s = static_cast<Loser *>(arg);
  s->started = 1;
  while (!team_is_signalled(self)) std::this_thread::yield();
  s->race = concurrent_optimize(self, s->lp, nullptr, 1);
  ConcurrentRace race{};
  if (thr_monitor_init(&race.monitor)) return -1;
  ThreadPool *slot = nullptr;
  race.slots = &slot;
  race.countdown = 1;
  ConcurrentTask task{nullptr, self, s->lp, nullptr, 0, 1, nullptr, -1, 0, 0, 0, 0, &race};
  s->task = concurrent_task_start(self, &task, 2);
  s->copied = task.copy != nullptr;
  s->countdown = race.countdown;
  if (task.copy) lp_free(self, &task.copy);
  thr_monitor_destroy(&race.monitor);
  return 0;
}

int signal_the_loser(Environment *env, void *arg) {
  auto *s = static_cast<Loser *>(arg);
  ThreadPool *h = nullptr;
  if (team_spawn(env, lose, s->self, s, 3, 0, 0, &h)) return -1;
  while (!s->started) std::this_thread::yield();
  team_signal(env, 1, &h);  // returns once the loser's team has ended
  team_join(env, h);
  return 0;
}

std::string first_lines(const std::string &path, int n) {
  std::ifstream in(path);
  std::string out, line;
  for (int i = 0; i < n && std::getline(in, line); ++i) out += line + "\n";
  return out;
}

}  // namespace

TEST(Concurrent, MethodCountTable) {
  struct Case {
    const char *what;
    int32_t t;
    int kind;  // 0 no problem, 1 LP, 2 QP or QCP
    int32_t ncols, nrows, barrier_threads;
    int32_t expect_t, expect_m;
  };
  const Case cases[] = {
      {"one worker: a single method", 1, 1, 400, 20, 0, 1, 1},
      {"two workers", 2, 1, 400, 20, 0, 2, 2},
      {"five workers", 5, 1, 400, 20, 0, 5, 2},
      {"six workers, wide LP", 6, 1, 400, 20, 0, 6, 3},
      {"ten workers, wide LP", 10, 1, 400, 20, 0, 10, 4},
      {"ten workers, 319 columns on 20 rows", 10, 1, 319, 20, 0, 10, 3},
      {"ten workers, QP", 10, 2, 400, 20, 0, 10, 3},
      {"ten workers, no problem", 10, 0, 0, 0, 0, 10, 3},
      {"barrier threads 2 cap twelve workers at five", 12, 1, 400, 20, 2, 5, 4},
      {"barrier threads 1 with two methods", 4, 1, 400, 20, 1, 2, 2},
      {"barrier threads above the team", 4, 1, 400, 20, 8, 4, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t m = -1;
    EXPECT_EQ(concurrent_count_rule(c.t, c.kind, c.ncols, c.nrows, c.barrier_threads, &m), c.expect_t);
    EXPECT_EQ(m, c.expect_m);
  }
}

TEST(Concurrent, StatusMergeTable) {
  struct Case {
    const char *what;
    std::vector<std::pair<int32_t, int32_t>> tasks;  // status, solution status
    int32_t status, solstat;
  };
  const Case cases[] = {
      {"a success stays", {{0, 1}, {1811, 0}}, 0, 1},
      {"a later success replaces an error", {{1811, 0}, {0, 1}}, 0, 1},
      {"a real error beats a stop signal", {{9034, 0}, {1811, 0}}, 1811, 0},
      {"a stop signal does not replace an error", {{1811, 0}, {9034, 0}}, 1811, 0},
      {"only stop signals", {{9034, 0}, {9034, 0}}, 9034, 0},
      {"the last error in task order", {{1811, 0}, {1001, 0}}, 1001, 0},
      {"stopped, then solved, then failed", {{9034, 0}, {0, 2}, {1811, 0}}, 0, 2},
      {"a stopped solve keeps task 0's status", {{0, 11}, {0, 11}}, 0, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t status = c.tasks[0].first, solstat = c.tasks[0].second;
    for (size_t k = 1; k < c.tasks.size(); ++k)
      concurrent_merge_status(&status, &solstat, c.tasks[k].first, c.tasks[k].second);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(solstat, c.solstat);
  }
}

TEST_F(DrvTest, ChildThreadNeeds) {
  ASSERT_EQ(mip_clone_envs(env, 1), 0);
  Environment *child = env->clones[0];
  const int32_t methods[][3] = {{0, 0, 1}, {1, 5, 1}, {2, 5, 1}, {3, 5, 1}, {4, 3, 3}, {5, 0, 0}};
  for (auto &c : methods) {
    param_set_int(child, ZRV_PARAM_LPMETHOD, c[0]);
    param_set_int(child, 3016, c[1]);
    EXPECT_EQ(concurrent_clone_thread_need(child), c[2]) << "method " << c[0];
  }
  mip_free_clone_envs(env);
  EXPECT_EQ(env->clone_count, 0);
}

TEST_F(DrvTest, RaceRefusesTooManyNeedsAndInvalidChildren) {
  Problem *lp = sized(3, 3);
  ASSERT_EQ(mip_clone_envs(env, 2), 0);
  Environment **children = env->clones;
  // Two children of one thread each do not fit one thread.
  EXPECT_EQ(concurrent_run_methods(env, children, lp, nullptr, 2, 1), 1020);
  // A barrier child asking for more than is left.
  param_set_int(children[1], ZRV_PARAM_LPMETHOD, 4);
  param_set_int(children[1], 3016, 4);
  EXPECT_EQ(concurrent_run_methods(env, children, lp, nullptr, 2, 4), 1020);
  Environment *bad[2] = {children[0], nullptr};
  EXPECT_EQ(concurrent_run_methods(env, bad, lp, nullptr, 2, 4), ZRVERR_NO_ENVIRONMENT);
  mip_free_clone_envs(env);
  lp_free(env, &lp);
}

TEST_F(DrvTest, RaceSetUpPrintsItsModeOnlyWhenMethodsRace) {
  Problem *lp = sized(3, 3);
  param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
  LimitRecord *top = env->limits;
  struct Case {
    int threads, mode;
    const char *line;  // nullptr: no race, one method
  };
  const Case cases[] = {
      {1, 0, nullptr},
      {4, -1, "Parallel mode: opportunistic, using up to 4 threads for concurrent optimization.\n"},
      {4, 0, "Parallel mode: deterministic, using up to 4 threads for concurrent optimization.\n"},
      {4, 1, "Parallel mode: deterministic, using up to 4 threads for concurrent optimization.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.threads);
    param_set_int(env, ZRV_PARAM_THREADS, c.threads);
    param_set_int(env, ZRV_PARAM_PARALLELMODE, c.mode);
    results.clear();
    errors.clear();
    std::vector<std::vector<unsigned char>> blocks;
    for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; ++b) {
      const unsigned char *at = param_block_ptr(env, b);
      blocks.emplace_back(at, at + param_block_size[b]);
    }
    int st = ZRVlpopt(env, lp);
    // Every parameter the race changes for a while is back.
    for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; ++b)
      EXPECT_EQ(std::memcmp(blocks[b].data(), param_block_ptr(env, b), blocks[b].size()), 0) << "block " << b;
    if (c.line)
      EXPECT_NE(results.find(c.line), std::string::npos) << results;
    else
      EXPECT_EQ(results.find("Parallel mode"), std::string::npos) << results;
    EXPECT_EQ(lines(errors), st ? 1 : 0) << errors;  // a failure is printed once
    EXPECT_EQ(env->clone_count, 0);
    EXPECT_EQ(env->limits, top);
    EXPECT_EQ(kParamLpmethod.get(env), 6);
    EXPECT_EQ(kParamThreads.get(env), c.threads);
  }
  lp_free(env, &lp);
}

TEST_F(DrvTest, RaceWithoutCrossoverLeavesTheBarrierOut) {
  Problem *lp = sized(3, 3);
  param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_BARCROSSALG, -1);
  ZRVlpopt(env, lp);
  EXPECT_NE(warnings.find("Warning: concurrent optimization will not use barrier because\ncrossover was disabled.\n"),
            std::string::npos)
      << warnings;
  warnings.clear();
  param_set_int(env, ZRV_PARAM_SIMDISPLAY, 0);
  ZRVlpopt(env, lp);
  EXPECT_EQ(warnings.find("will not use barrier"), std::string::npos);
  EXPECT_EQ(kParamBarcrossalg.get(env), -1);
  lp_free(env, &lp);
}

TEST_F(DrvTest, CloneLogsOpenForChildrenOneOnward) {
  Problem *lp = sized(3, 3);
  ASSERT_EQ(chg_probname(env, lp, "tiny"), 0);
  std::string dir = test_tmp_dir();
  dir.pop_back();
  param_set_str(env, ZRV_PARAM_WORKDIR, dir.c_str());
  param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
  param_set_int(env, ZRV_PARAM_THREADS, 6);  // three methods
  for (int i = 0; i < 4; ++i) std::remove((dir + "/clone" + std::to_string(i) + ".log").c_str());

  param_set_int(env, ZRV_PARAM_CLONELOG, -1);
  ZRVlpopt(env, lp);
  EXPECT_FALSE(file_exists(dir + "/clone1.log"));
  param_set_int(env, ZRV_PARAM_CLONELOG, 0);  // only with a log file of the caller
  ZRVlpopt(env, lp);
  EXPECT_FALSE(file_exists(dir + "/clone1.log"));

  param_set_int(env, ZRV_PARAM_CLONELOG, 1);
  ZRVlpopt(env, lp);
  EXPECT_FALSE(file_exists(dir + "/clone0.log"));
  EXPECT_FALSE(file_exists(dir + "/clone3.log"));
  for (int i = 1; i <= 2; ++i) {
    std::string head = first_lines(dir + "/clone" + std::to_string(i) + ".log", 2);
    std::string expect = "\nLog for 'tiny' Clone_" + std::to_string(i) + " (V12.6.2.0) ";
    EXPECT_EQ(head.substr(0, expect.size()), expect) << head;
  }
  EXPECT_EQ(env->clone_count, 0);  // closed with their children
  lp_free(env, &lp);
}

TEST_F(DrvTest, TaskStartLowersTheCountdownOnEveryWayOut) {
  // The dual child copies the two optional bound arrays: a failure there
  // used to leave the winner waiting forever.
  Problem *w = sized(4, 5);
  LpData *d = w->data;
  d->lb2 = static_cast<double *>(mem_calloc(5, sizeof(double)));
  d->ub2 = static_cast<double *>(mem_calloc(5, sizeof(double)));
  w->heur_record = static_cast<HeurRecord *>(mem_calloc(1, sizeof(HeurRecord)));
  ASSERT_EQ(mip_clone_envs(env, 1), 0);
  Environment *child = env->clones[0];
  param_set_int(child, ZRV_PARAM_LPMETHOD, 2);
  ConcurrentRace race{};
  ASSERT_EQ(thr_monitor_init(&race.monitor), 0);
  ThreadPool *slot = nullptr;
  race.slots = &slot;
  int failures = 0;
  for (int64_t n = 1; n < 1000; ++n) {
    race.countdown = 1;
    ConcurrentTask task{nullptr, child, w, nullptr, 0, 1, nullptr, -1, 0, 0, 0, 0, &race};
    mem_fail_after(n);
    int st = concurrent_task_start(child, &task, 2);
    bool fired = mem_fail_after(0) == 0;
    EXPECT_EQ(race.countdown, 0) << "allocation " << n;
    if (st) {
      failures++;
    } else {
      // A registered copy carries what W carries.
      ASSERT_NE(task.copy, nullptr);
      EXPECT_NE(task.copy->data->lb2, nullptr);
      ASSERT_NE(task.copy->heur_record, nullptr);
      EXPECT_EQ(task.copy->heur_record->index, -1);
      EXPECT_EQ(task.copy->heur_record->ncols, 5);
    }
    if (task.copy) lp_free(child, &task.copy);
    if (!fired) {
      EXPECT_EQ(st, 0);
      break;
    }
  }
  EXPECT_GT(failures, 2);
  thr_monitor_destroy(&race.monitor);
  mip_free_clone_envs(env);
  lp_free(env, &w);
}

TEST_F(DrvTest, ClonesCarryOwnSettingsAndGiveBackTheirWork) {
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  param_set_int(env, ZRV_PARAM_CLOCKTYPE, 0);
  param_set_int(env, ZRV_PARAM_RANDOMSEED, 100);
  ASSERT_EQ(mip_clone_envs(env, 3), 0);
  ASSERT_EQ(env->clone_count, 3);
  for (int i = 0; i < 3; ++i) {
    Environment *c = env->clones[i];
    EXPECT_EQ(kParamThreads.get(c), 1);
    EXPECT_EQ(kParamClocktype.get(c), 2);
    EXPECT_EQ(kParamRandomseed.get(c), 100 + i);
    EXPECT_EQ(c->thread_number, i);
    EXPECT_NE(env_counter(c), env_counter(env));  // a counter of its own
  }
  // The parent's deterministic time becomes the largest of the clones'.
  tick_add(env_counter(env->clones[1]), 5000);
  uint64_t most = env_counter(env->clones[1])->count;
  ASSERT_GT(most, env_counter(env)->count);
  mip_free_clone_envs(env);
  EXPECT_EQ(env->clone_count, 0);
  EXPECT_EQ(env->clones, nullptr);
  EXPECT_GE(env_counter(env)->count, most);
  EXPECT_EQ(mip_clone_envs(env, -1), ZRVERR_NO_MEMORY);
  // Clones left at the end go with their environment.
  ASSERT_EQ(mip_clone_envs(env, 2), 0);
}

TEST_F(DrvTest, ALosingMethodStartsNoRaceAndCopiesNothing) {
  // The barrier's crossover may start a race of its own just as the barrier
  // loses: it returns at once instead of setting up children and copies that
  // the winner would wait for.
  for (int det : {1, 0}) {
    SCOPED_TRACE(det);
    Problem *lp = sized(3, 3600);
    ASSERT_EQ(mip_clone_envs(env, 1), 0);
    Loser s;
    s.self = env->clones[0];
    s.lp = lp;
    msg_add_func_destination(s.self, s.self->chan_results, &s.output, collect_into);
    ASSERT_EQ(team_run(env, &s, signal_the_loser, 4, det, 0), 0);
    EXPECT_EQ(s.race, ZRVERR_MT_SIGNALLED);
    EXPECT_EQ(s.output.find("Parallel mode"), std::string::npos) << s.output;
    EXPECT_EQ(s.task, ZRVERR_MT_SIGNALLED);
    EXPECT_FALSE(s.copied);
    EXPECT_EQ(s.countdown, 0);  // the winner is not held up
    EXPECT_EQ(s.self->clone_count, 0);
    mip_free_clone_envs(env);
    lp_free(env, &lp);
  }
}
