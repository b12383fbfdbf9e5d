// The parallel task layer: runs, spawns, joins, fork-join sections,
// signalling and the thread-count rules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mt_fixture.h"
#include "runtime/mt/team.h"

namespace {

// The value-initialised input leaves steering, the kinds' own thread parameters and parallel_mode
// at zero, which the cases below rely on as "not set". A limit of 0 likewise means no limit:
// counts(64, 0) may give 64 threads, counts(64, 0, 4) at most 4.
TeamCountInput counts(int usable, int threads, int limit = 0) {
  TeamCountInput in{};
  in.usable = usable;
  in.threads = threads;
  in.limit = limit;
  return in;
}

}  // namespace

// Each row gives the input, the kind, the expected thread count and the expected mode. With no
// thread parameter the count follows the usable processors, cut to 32 for all known kinds but
// TEAM_KIND_ANY; an explicit thread parameter may exceed the processors, as 6 threads on 2 show.
TEST(ThreadCount, Rules) {
  struct Case { TeamCountInput in; int kind; int count; int mode; } cases[] = {
      {counts(8, 0), TEAM_KIND_MIP, 8, 1},
      {counts(8, 0), TEAM_KIND_GENERAL, 8, 1},
      {counts(8, 0), TEAM_KIND_ANY, 8, 1},
      {counts(64, 0), TEAM_KIND_GENERAL, 32, 1},
      {counts(64, 0), TEAM_KIND_BARRIER, 32, 1},
      {counts(64, 0), TEAM_KIND_MIP, 32, 1},
      {counts(64, 0), TEAM_KIND_ANY, 64, 1},
      {counts(64, 0, 4), TEAM_KIND_ANY, 4, 1},  // inside a team with 3 idle members
      {counts(64, 0, 4), TEAM_KIND_MIP, 4, 1},
      {counts(2, 6), TEAM_KIND_ANY, 6, 1},
      {counts(2, 6), TEAM_KIND_BARRIER, 6, 1},
      {counts(2, 1), TEAM_KIND_GENERAL, 1, -1},
      {counts(0, 0), TEAM_KIND_GENERAL, 1, -1},  // no processor count: one usable
      {counts(8, 0), 7, 1, -1},                  // unknown kind
  };
  for (const Case &c : cases) {
    // The start value 99 is no expected mode, so a call that left the output unwritten would fail
    // in every row.
    int32_t mode = 99;
    EXPECT_EQ(team_count_rule(&c.in, c.kind, &mode), c.count) << c.kind << " " << c.in.usable;
    EXPECT_EQ(mode, c.mode);
  }
  // The MIP falls back to one thread when a steering callback is set; the
  // kind's own parameter wins over the general one.
  TeamCountInput in = counts(8, 0);
  // Only the MIP kind reacts to steering: the same input with 8 usable processors gives 1 for the
  // MIP and still 8 for the general kind.
  in.steering = 1;
  EXPECT_EQ(team_count_rule(&in, TEAM_KIND_MIP, nullptr), 1);
  EXPECT_EQ(team_count_rule(&in, TEAM_KIND_GENERAL, nullptr), 8);
  // steering is still 1 here, so the result of 3 also shows that the MIP's own parameter overrides
  // the fallback to one thread.
  in.mip_threads = 3;
  in.barrier_threads = 5;
  EXPECT_EQ(team_count_rule(&in, TEAM_KIND_MIP, nullptr), 3);
  EXPECT_EQ(team_count_rule(&in, TEAM_KIND_BARRIER, nullptr), 5);
  // Parallel mode: -1 stays opportunistic, 0 reads as deterministic, and one
  // thread is always opportunistic.
  in = counts(4, 0);
  int32_t mode;
  in.parallel_mode = -1;
  team_count_rule(&in, TEAM_KIND_GENERAL, &mode);
  EXPECT_EQ(mode, -1);
  // Deterministic mode is asked for, but the single thread turns the answer into -1.
  in.parallel_mode = 1;
  in.threads = 1;
  team_count_rule(&in, TEAM_KIND_GENERAL, &mode);
  EXPECT_EQ(mode, -1);
}

TEST(ThreadCount, EnvironmentLevel) {
  // The constructor argument is the processor count the environment reports, which makes the
  // expected values independent of the machine the test runs on.
  TestEnv e8(8), e1(1);
  int32_t n = 0;
  EXPECT_EQ(team_cpu_count(e8.p(), &n), 0);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(team_thread_limit(e8.p()), 8);
  EXPECT_EQ(team_max_size(e8.p()), 8);
  EXPECT_EQ(team_needed(e8.p()), 1);
  EXPECT_EQ(team_max_size(e1.p()), 1);
  EXPECT_EQ(team_needed(e1.p()), 0);
  EXPECT_EQ(team_max_size(nullptr), 0);
  EXPECT_EQ(team_needed(nullptr), 0);
  // Outside a team.
  EXPECT_EQ(team_size(e8.p()), 1);
  // Without a team the calling thread counts as a team of one that is busy, while the id and the
  // worker index are -1 because there is no member record to name.
  EXPECT_EQ(team_busy_count(e8.p()), 1);
  EXPECT_EQ(team_idle_count(e8.p()), 0);
  EXPECT_EQ(team_id(e8.p()), -1);
  EXPECT_EQ(team_worker_index(e8.p()), -1);
  EXPECT_EQ(team_is_deterministic(e8.p()), 1);
  EXPECT_EQ(team_is_signalled(e8.p()), 0);
}

// ---------------------------------------------------------------------------

namespace {
// What the function saw during the run, kept for checks after team_run has put the environment's
// fields back.
struct InlineProbe {
  TickCounter *caller_counter;
  uint64_t offset = 0;
  int depth = 0;
  bool fresh = false;
};
// Fresh means a counter at another address than the caller's, with count and shift both zero. The
// return value 42 lets the test see that team_run passes the function's result through.
int inline_fn(Environment *env, void *arg) {
  auto *p = static_cast<InlineProbe *>(arg);
  p->offset = env->tick_offset;
  p->depth = env->team_depth;
  p->fresh = env_counter(env) != p->caller_counter && env_counter(env)->count == 0 && env_counter(env)->shift == 0;
  tick_add(env_counter(env), 1000);
  return 42;
}
}  // namespace

TEST(TeamRun, OneThreadRunsInlineOnAFreshCounter) {
  TestEnv e;
  // With a start of 100 and a shift of 2, the 1000 ticks charged inside come back as 1000 << 2 =
  // 4000, so the caller's counter ends at 4100. The run itself sees the 100 as its tick offset.
  e.counter = TickCounter{100, 2};
  InlineProbe p{&e.counter};
  int before = thread_count();
  EXPECT_EQ(team_run(e.p(), &p, inline_fn, 1, 1, 0), 42);
  EXPECT_TRUE(p.fresh);
  EXPECT_EQ(p.offset, 100u);
  EXPECT_EQ(p.depth, 1);
  EXPECT_EQ(e.counter.count, 100u + (1000u << 2));
  EXPECT_EQ(e.env.tick_offset, 0u);
  EXPECT_EQ(e.env.team_depth, 0);
  EXPECT_EQ(e.stack.current, &e.counter);
  EXPECT_EQ(thread_count_settled(before), before);
  // The missing environment and the missing function give different error codes, the second one
  // even with two threads requested.
  EXPECT_EQ(team_run(nullptr, &p, inline_fn, 1, 1, 0), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(team_run(e.p(), &p, nullptr, 2, 1, 0), ZRVERR_BAD_ARGUMENT);
}

namespace {
// Filled by pool_fn on the caller's thread; the caller's identity must be set before the run,
// since on_caller is compared with it.
struct PoolRunProbe {
  pthread_t caller;
  bool on_caller = false;
  int index = -1, size = 0, idle = 0, busy = 0, det = -1, threads = 0;
  uint64_t offset = 0, section_ticks = 0;
};
// Runs as the master of the pool. It reads the team's state before it opens its section, so the
// idle count of 3 describes a team in which only the master works.
int pool_fn(Environment *env, void *arg) {
  auto *p = static_cast<PoolRunProbe *>(arg);
  p->on_caller = pthread_equal(pthread_self(), p->caller);
  p->index = team_worker_index(env);
  p->size = team_size(env);
  p->idle = team_idle_count(env);
  p->busy = team_busy_count(env);
  p->det = team_is_deterministic(env);
  // A section of one task per member starts the members' threads.
  std::vector<WorkerTask> tasks(p->size, WorkerTask{[](WorkerRecord *, void *) {}, nullptr});
  // The section charges ticks of its own to this counter. They are measured apart so that the test
  // can predict the exact total: 500 plus section_ticks.
  const uint64_t ticks = env_counter(env)->count;
  // A failed section stores -1, which cannot equal the expected thread count and so fails the test
  // there.
  if (team_run_tasks(env, p->size, tasks.data()) != 0) p->threads = -1;
  else p->threads = thread_count();
  p->section_ticks = env_counter(env)->count - ticks;
  p->offset = env->tick_offset;
  tick_add(env_counter(env), 500);
  return 7;
}
}  // namespace

TEST(TeamRun, PoolWithTheCallerAsMemberZero) {
  TestEnv e;
  e.counter = TickCounter{64, 1};
  int before = thread_count();
  // The second run finds the three threads of the first asleep and takes them.
  for (int det : {1, 0}) {
    PoolRunProbe p;
    p.caller = pthread_self();
    // Read anew for each run, because the first one has already added its work to the counter; the
    // second run's offset must be that larger value.
    uint64_t start = e.counter.count;
    EXPECT_EQ(team_run(e.p(), &p, pool_fn, 4, det, 9), 7);
    EXPECT_TRUE(p.on_caller);
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(p.size, 4);
    EXPECT_EQ(p.idle, 3);
    EXPECT_EQ(p.busy, 1);
    EXPECT_EQ(p.det, det);
    // Four members need three threads beside the caller. The same number in the second run shows
    // that it started no new ones.
    EXPECT_EQ(p.threads, before + 3);
    EXPECT_EQ(p.offset, start);
    EXPECT_EQ(e.counter.count, start + ((500u + p.section_ticks) << 1)) << "work of the run is added back once";
    EXPECT_EQ(e.env.team, nullptr);
    EXPECT_EQ(e.env.team_depth, 0);
    EXPECT_EQ(e.stack.current, &e.counter);
    EXPECT_EQ(thread_count_settled(before + 3), before + 3) << "the run's threads are kept for the next";
    EXPECT_EQ(team_reserve_threads(e.p()), 3u);
  }
  // A smaller run keeps only what it used; freeing the environment's threads
  // stops them all.
  PoolRunProbe p;
  p.caller = pthread_self();
  EXPECT_EQ(team_run(e.p(), &p, pool_fn, 2, 1, 0), 7);
  // The run uses two members, yet the reserve from before still holds three threads while it runs.
  // The two surplus threads go away afterwards, which leaves before + 1.
  EXPECT_EQ(p.threads, before + 3);
  EXPECT_EQ(thread_count_settled(before + 1), before + 1);
  team_reserve_release(e.p());
  EXPECT_EQ(thread_count_settled(before), before);
  EXPECT_EQ(team_reserve_threads(e.p()), 0u);
}

// ---------------------------------------------------------------------------
// Spawning, joining and nesting inside a deterministic pool of four.

namespace {
// Each spawned task gets an environment of its own, so that team state and counters of the tasks
// can be told apart. The run counters are atomic because several members raise them at once.
struct Nest {
  TestEnv child{8}, grand1{8}, grand2{8}, grand3{8};
  int size = 0, idle = 0, nested_status = -1, section_status = -1;
  std::atomic<int> grand_runs{0}, section_runs{0};
  bool own_counter = false;
  uint64_t child_work_seen = 0;
};

int grand_fn(Environment *env, void *arg) {
  auto *n = static_cast<Nest *>(arg);
  n->grand_runs++;
  tick_add(env_counter(env), 300);
  return 0;
}

void section_task(WorkerRecord *, void *arg) { static_cast<Nest *>(arg)->section_runs++; }

// Runs as the single task of the sub-team. The section and the spawn both wait for their tasks, so
// the two idle members that help in the section are free again for the three nested tasks.
int child_fn(Environment *env, void *arg) {
  auto *n = static_cast<Nest *>(arg);
  n->size = team_size(env);
  n->idle = team_idle_count(env);
  n->own_counter = env_counter(env) != &n->child.counter;
  WorkerTask tasks[3] = {{section_task, n}, {section_task, n}, {section_task, n}};
  n->section_status = team_run_tasks(env, 3, tasks);
  Environment *targets[3] = {n->grand1.p(), n->grand2.p(), n->grand3.p()};
  void *args[3] = {n, n, n};
  // The clock is taken around the spawn alone, so the difference leaves out the section. Each
  // nested task charges 300 ticks, hence the lower bound of 300 in the test.
  uint64_t before = clock_of(env);
  n->nested_status = team_spawn_many(env, grand_fn, targets, args, 3, 0, 1, nullptr);
  n->child_work_seen = clock_of(env) - before;
  return 0;
}

int spawn_master(Environment *env, void *arg) {
  auto *n = static_cast<Nest *>(arg);
  // The handle starts as a non-null dummy that must not be used. A spawn that waits has to
  // overwrite it with null, as there is nothing left to join; otherwise the function returns -2.
  ThreadPool *h = reinterpret_cast<ThreadPool *>(1);
  return team_spawn(env, child_fn, n->child.p(), n, 3, 0, 1, &h) ? -1 : (h == nullptr ? 0 : -2);
}
}  // namespace

// The run has four members: the master, which waits in its spawn, and the three that form the
// sub-team.
TEST(TeamSpawn, NestedSubTeamsWithTheirOwnCounters) {
  TestEnv e;
  Nest n;
  int before = thread_count();
  ASSERT_EQ(team_run(e.p(), &n, spawn_master, 4, 1, 0), 0);
  // A sub-team of three with one task: the submitter runs it and the two
  // others stay idle for the nested section and the nested spawn.
  EXPECT_EQ(n.size, 3);
  EXPECT_EQ(n.idle, 2);
  EXPECT_TRUE(n.own_counter);
  EXPECT_EQ(n.section_status, 0);
  EXPECT_EQ(n.section_runs.load(), 3);
  EXPECT_EQ(n.nested_status, 0);
  EXPECT_EQ(n.grand_runs.load(), 3);
  EXPECT_GE(n.child_work_seen, 300u) << "the spawned work returns to the spawner's clock";
  EXPECT_EQ(n.child.counter.count, 0u) << "tasks charge the worker clocks, not the target's counter";
  EXPECT_EQ(n.child.stack.current, &n.child.counter);
  // After the spawn the target environment must be as before, with its own counter current and no
  // team, so that it can be used again outside.
  EXPECT_EQ(n.child.env.team, nullptr);
  EXPECT_GT(e.counter.count, 300u);
  team_reserve_release(e.p());
  EXPECT_EQ(thread_count_settled(before), before);
}

namespace {
// Clock readings on both sides of the join, plus the pause that decides whether the join finds the
// task still running.
struct JoinProbe {
  TestEnv child{8};
  int delay_ms = 0;
  uint64_t task_end = 0, after_join = 0, before_spawn = 0;
};
// Charges 5000 ticks, far more than the master does itself, and notes the clock at which the task
// ended for comparison with the master's clock after the join.
int join_task(Environment *env, void *arg) {
  auto *j = static_cast<JoinProbe *>(arg);
  tick_add(env_counter(env), 5000);
  j->task_end = clock_of(env);
  return 0;
}
// The spawn does not wait, so the handle must be non-null and must be joined. The pause passes
// real time but charges no ticks, and thus must not show in the master's clock.
int join_master(Environment *env, void *arg) {
  auto *j = static_cast<JoinProbe *>(arg);
  j->before_spawn = clock_of(env);
  ThreadPool *h = nullptr;
  if (team_spawn(env, join_task, j->child.p(), j, 1, 0, 0, &h) || !h) return -1;
  if (j->delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(j->delay_ms));
  team_join(env, h);
  j->after_join = clock_of(env);
  return 0;
}
}  // namespace

// Without a pause the join will usually wait for the task; after 30 ms the task has usually ended.
// In both cases the master continues at least 2 ticks after the task's end, and the two clocks
// must be equal, or a deterministic run would depend on timing.
TEST(TeamJoin, EndedTeamGivesTheSameClockAsWaiting) {
  uint64_t clocks[2];
  for (int delay : {0, 30}) {
    TestEnv e;
    JoinProbe j;
    j.delay_ms = delay;
    ASSERT_EQ(team_run(e.p(), &j, join_master, 2, 1, 0), 0);
    EXPECT_GE(j.after_join, j.task_end + 2);
    clocks[delay ? 1 : 0] = j.after_join;
  }
  EXPECT_EQ(clocks[0], clocks[1]);
}

// ---------------------------------------------------------------------------
// Fork-join sections.

namespace {
// The results start at -1, so a call that was not reached differs from success as well as from the
// expected error codes.
struct SectionProbe {
  TestEnv child{8};
  int one = -1, too_many = -1, nested = -1, null_task = -1;
  std::atomic<int> ran{0};
  Environment *env = nullptr;
};
void count_task(WorkerRecord *, void *arg) { static_cast<SectionProbe *>(arg)->ran++; }
// Tries to open a section from within a task of a section, through the worker record the task was
// given. The attempt must be refused even though it has one task and needs no other member.
void nesting_task(WorkerRecord *w, void *arg) {
  auto *s = static_cast<SectionProbe *>(arg);
  WorkerTask t{count_task, s};
  s->nested = thr_team_run_tasks(w, &t, 1);
}
// Runs in a sub-team of one. Of the four section calls below only the first may run count_task, so
// a final count of 1 shows that the refused ones started nothing.
int section_child(Environment *env, void *arg) {
  auto *s = static_cast<SectionProbe *>(arg);
  WorkerTask t[2] = {{count_task, s}, {count_task, s}};
  s->one = team_run_tasks(env, 1, t);       // no idle member needed
  s->too_many = team_run_tasks(env, 2, t);  // the team of one has none
  WorkerTask n{nesting_task, s};
  team_run_tasks(env, 1, &n);
  WorkerTask none{nullptr, s};  // would read as the stop task of a worker
  s->null_task = team_run_tasks(env, 1, &none);
  return 0;
}
// The spawn waits, so the probe is complete when the run returns.
int section_master(Environment *env, void *arg) {
  auto *s = static_cast<SectionProbe *>(arg);
  return team_spawn(env, section_child, s->child.p(), s, 1, 0, 1, nullptr);
}
}  // namespace

TEST(TeamSections, RulesOfAForkJoinSection) {
  TestEnv e;
  SectionProbe s;
  ASSERT_EQ(team_run(e.p(), &s, section_master, 2, 1, 0), 0);
  EXPECT_EQ(s.one, 0);
  EXPECT_EQ(s.ran.load(), 1);
  EXPECT_EQ(s.too_many, ZRVERR_MT_THREADCOUNT);
  EXPECT_EQ(s.nested, ZRVERR_MT_STATE);
  EXPECT_EQ(s.null_task, ZRVERR_BAD_ARGUMENT);
  WorkerTask t{count_task, &s};
  EXPECT_EQ(team_run_tasks(e.p(), 1, &t), ZRVERR_MT_STATE) << "outside a team";
}

// Many sections back to back, some after a pause longer than the members'
// spin: each task of each section runs exactly once, on a distinct member,
// and the section returns only after all of them.
namespace {
// The section number and the last array are plain integers: the start of a section must make the
// master's write visible to the tasks, and its end must make theirs visible to the master.
struct Rounds {
  static constexpr int kTasks = 4, kSections = 600;
  std::atomic<int> runs[kTasks];
  int last[kTasks];  // section a task last saw, written by the task only
  int section = 0;
  int bad = 0;
};
struct RoundArg {
  Rounds *r;
  int k;
};
void round_task(WorkerRecord *, void *p) {
  auto *a = static_cast<RoundArg *>(p);
  a->r->runs[a->k]++;
  a->r->last[a->k] = a->r->section;
}
// The argument and task arrays are local to the master. That is enough because a section returns
// only when its tasks have ended, and the arrays can serve all 600 sections.
int rounds_master(Environment *env, void *arg) {
  auto *r = static_cast<Rounds *>(arg);
  RoundArg args[Rounds::kTasks];
  WorkerTask tasks[Rounds::kTasks];
  for (int k = 0; k < Rounds::kTasks; ++k) {
    args[k] = RoundArg{r, k};
    tasks[k] = WorkerTask{round_task, &args[k]};
  }
  for (r->section = 0; r->section < Rounds::kSections; ++r->section) {
    // Sections 99, 199 and so on up to 599 come after a pause of twice the spin time plus 100
    // microseconds. Members that have stopped spinning must then be woken, while the other
    // sections mostly meet spinning ones.
    if (r->section % 100 == 99) std::this_thread::sleep_for(std::chrono::microseconds(2 * THR_SPIN_NS / 1000 + 100));
    if (int st = team_run_tasks(env, Rounds::kTasks, tasks)) return st;
    // After section s each task must have seen s and have run s + 1 times in all: a skipped task
    // shows in both values, a repeated one in the count.
    for (int k = 0; k < Rounds::kTasks; ++k)
      if (r->last[k] != r->section || r->runs[k].load() != r->section + 1) r->bad++;
  }
  return 0;
}
}  // namespace

TEST(TeamSections, BackToBackSectionsRunEachTaskOnce) {
  for (int det : {1, 0}) {
    TestEnv e;
    Rounds r;
    // The check after the first section expects a count of exactly 1, so the counters need a
    // defined start.
    for (auto &x : r.runs) x = 0;
    ASSERT_EQ(team_run(e.p(), &r, rounds_master, Rounds::kTasks, det, 0), 0);
    EXPECT_EQ(r.bad, 0) << "deterministic " << det;
  }
}

// Work below what every member should get runs on fewer threads, down to the
// caller alone.
TEST(TeamSections, SerialBelowTheWorkThreshold) {
  // The count is the work divided by W, held between 1 and the number of threads: 5 * W + 7 on 8
  // threads gives 5, and 8 * W - 1 gives 7. The section is worth it only when all threads get a
  // full share and there is more than one, so 8 * W is the first value that counts for 8 threads.
  const uint64_t W = TEAM_SECTION_MIN_WORK;
  struct Case {
    int threads;
    uint64_t work;
    int count, worth;
  } cases[] = {
      {8, 0, 1, 0},      {8, 2 * W - 1, 1, 0}, {8, 2 * W, 2, 0},        {8, 5 * W + 7, 5, 0},
      {8, 8 * W - 1, 7, 0}, {8, 8 * W, 8, 1},   {8, ~uint64_t{0}, 8, 1}, {1, ~uint64_t{0}, 1, 0},
      {0, 100 * W, 1, 0}, {-3, 100 * W, 1, 0},  {2, 2 * W, 2, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(team_section_threads(c.threads, c.work), c.count) << c.threads << " threads, work " << c.work;
    EXPECT_EQ(team_section_worth(c.threads, c.work), c.worth) << c.threads << " threads, work " << c.work;
  }
  // A threshold of 0 splits any work, none at all included.
  team_section_min_work = 0;
  // Work 0 with threshold 0 must still give all 8 threads, so the rule cannot simply divide by the
  // threshold.
  EXPECT_EQ(team_section_threads(8, 0), 8);
  EXPECT_EQ(team_section_worth(1, 0), 0);
  // The threshold is shared by the whole program; left at 0 it would make later sections split
  // however little work they have.
  team_section_min_work = TEAM_SECTION_MIN_WORK;
}

// ---------------------------------------------------------------------------
// Signalling.

namespace {
// started and returned pass progress between threads and are therefore atomic; the plain status
// fields are read after the run has ended. wait_for_return selects which task the master spawns.
struct SignalProbe {
  TestEnv child{8}, victim{8};
  std::atomic<int> saw_signal{0}, started{0};
  int checked_root = -1, zero = -1, inner_status = -1;
  bool wait_for_return = false;
  std::atomic<int> returned{0};
};
// Ends only through the signal. Each turn charges 10 ticks, so the task's clock moves on while it
// waits, and yields the processor to the other members.
int spin_until_signalled(Environment *env, void *arg) {
  auto *s = static_cast<SignalProbe *>(arg);
  s->started = 1;
  while (!team_is_signalled(env)) {
    tick_add(env_counter(env), 10);
    std::this_thread::yield();
  }
  s->saw_signal = 1;
  return 0;
}
// The signal goes to the outer team, yet the task spawned from here must see it too, and the
// waiting spawn must report it as ZRVERR_MT_SIGNALLED.
int victim_fn(Environment *env, void *arg) {
  auto *s = static_cast<SignalProbe *>(arg);
  // A synchronous spawn on its own environment whose chain gets signalled.
  s->inner_status = team_spawn(env, spin_until_signalled, env, s, 1, 0, 1, nullptr);
  return 0;
}
// Does not look at the signal and returns after 20 ms of its own accord. The flag is set last, so
// a signalling call that came back early would find it still 0.
int ignores_signal(Environment *env, void *arg) {
  auto *s = static_cast<SignalProbe *>(arg);
  s->started = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s->returned = 1;
  return 0;
}
int signal_master(Environment *env, void *arg) {
  auto *s = static_cast<SignalProbe *>(arg);
  ThreadPool *h = nullptr;
  if (team_spawn(env, s->wait_for_return ? ignores_signal : victim_fn, s->victim.p(), s, 1, 0, 0, &h)) return -1;
  while (!s->started) std::this_thread::yield();
  // Called from the run's own master, the checked form must answer ZRVERR_MT_ROOT_TASK, whereas
  // the plain form below works from the same place.
  s->checked_root = team_signal_checked(env, 1, &h);
  // An empty list is valid, and with a count of 0 the pointer to the handles may be null.
  s->zero = team_signal(env, 0, nullptr);
  if (team_signal(env, 1, &h)) return -2;
  if (s->wait_for_return && !s->returned) return -3;  // signalling waited for the task
  // The team has ended: signalling it again neither waits nor hangs.
  if (team_signal(env, 1, &h)) return -4;
  // Signalling does not replace the join: the handle stays in use through both signals and is
  // given up here.
  team_join(env, h);
  return 0;
}
}  // namespace

TEST(TeamSignal, SignalledTasksEndAndReport) {
  for (int det : {1, 0}) {
    TestEnv e;
    SignalProbe s;
    // The master returns a different negative number for each step that fails, so the value in a
    // failure message tells which step it was.
    ASSERT_EQ(team_run(e.p(), &s, signal_master, 3, det, 0), 0);
    EXPECT_EQ(s.saw_signal.load(), 1);
    EXPECT_EQ(s.inner_status, ZRVERR_MT_SIGNALLED);
    EXPECT_EQ(s.checked_root, ZRVERR_MT_ROOT_TASK);
    EXPECT_EQ(s.zero, 0);
  }
  TestEnv e;
  SignalProbe s;
  s.wait_for_return = true;
  EXPECT_EQ(team_run(e.p(), &s, signal_master, 2, 1, 0), 0);
  EXPECT_EQ(s.returned.load(), 1);
}

// ---------------------------------------------------------------------------
// Deterministic lock rules.

namespace {
struct LockOrder {
  std::vector<uint32_t> order;
  uint64_t clock = 0;
};
// The vector has no protection but the team lock, and the order of its entries is the order in
// which the members got that lock.
void lock_and_log(WorkerRecord *w, void *arg) {
  auto *l = static_cast<LockOrder *>(arg);
  thr_lock_own_team(w);
  l->order.push_back(w->index);
  thr_unlock_own_team(w);
}
// Inside a run env->team points to the member's worker record, which the thr_ functions take. Both
// tasks are submitted together and start from the same clock, so only the tie rule can decide who
// locks first.
int equal_clocks_master(Environment *env, void *arg) {
  auto *w = static_cast<WorkerRecord *>(env->team);
  WorkerTask tasks[2] = {{lock_and_log, arg}, {lock_and_log, arg}};
  ThreadPool *sub = nullptr;
  if (thr_team_submit(w, tasks, 2, 2, 0, 0, 0, &sub)) return -1;
  thr_team_join(w, sub);
  return 0;
}
// Sets the member's clock behind the team's last release by hand. The clock is read while the lock
// is held, since it is the value at acquisition that matters.
int release_tick_master(Environment *env, void *arg) {
  auto *l = static_cast<LockOrder *>(arg);
  auto *w = static_cast<WorkerRecord *>(env->team);
  thr_set_clock(w, 300);
  w->team->last_release_tick = 500;
  team_lock(env);
  l->clock = clock_of(env);
  team_unlock(env);
  return 0;
}
}  // namespace

TEST(TeamLock, EqualClocksGoToTheLowerIndex) {
  // A wrong tie rule could give the right order by chance of timing, hence the repetition on a new
  // environment each time.
  for (int run = 0; run < 20; ++run) {
    TestEnv e;
    LockOrder l;
    ASSERT_EQ(team_run(e.p(), &l, equal_clocks_master, 3, 1, 0), 0);
    ASSERT_EQ(l.order.size(), 2u);
    EXPECT_LT(l.order[0], l.order[1]);
  }
}

TEST(TeamLock, ContinuesAfterTheLastRelease) {
  TestEnv e;
  LockOrder l;
  ASSERT_EQ(team_run(e.p(), &l, release_tick_master, 2, 1, 0), 0);
  // The lock continues from the later of the two values, 500 rather than the member's own 300, and
  // adds 2, which gives 502.
  EXPECT_EQ(l.clock, 502u);
}

// The calls with a null function or null targets are also made outside a team, yet must report the
// bad argument: the arguments are checked before the state. Joining or signalling a null handle
// does nothing and is no error.
TEST(TeamSpawn, BadRequests) {
  TestEnv e, c;
  ThreadPool *h = nullptr;
  EXPECT_EQ(team_spawn(e.p(), inline_fn, c.p(), nullptr, 1, 0, 1, &h), ZRVERR_MT_STATE) << "outside a team";
  EXPECT_EQ(team_spawn(e.p(), nullptr, c.p(), nullptr, 1, 0, 1, &h), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(team_spawn_many(e.p(), inline_fn, nullptr, nullptr, 1, 0, 1, &h), ZRVERR_BAD_ARGUMENT);
  team_join(e.p(), nullptr);
  EXPECT_EQ(team_signal(e.p(), 1, &h), 0);
}

#ifndef NDEBUG
// Builds with assertions: while a member runs, a charge to its counter from
// another thread is reported (here to a recording handler, not the abort).
namespace {
// The handler receives nothing but the counter, so the number of reports has to live at namespace
// scope. It is atomic because the handler runs on the thread that made the charge.
std::atomic<int> foreign_charges{0};
void record_foreign_charge(const TickCounter *) { foreign_charges++; }

// Charges the running member's counter from its own thread and then from a
// new thread: only the second charge may be reported.
int charge_from_outside(TickCounter *mine) {
  // The number of reports grows over the whole test, so the function works with the difference: 1
  // means that just the foreign charge was reported, 0 that neither was, and -1 that the owner's
  // own charge was.
  int before = foreign_charges.load();
  tick_add(mine, 1);
  if (foreign_charges.load() != before) return -1;
  std::thread t([mine] { tick_add(mine, 1); });
  // The join comes before the second reading, so the report, if any, has been counted by then.
  t.join();
  return foreign_charges.load() - before;
}

// The child environment is built on the parent's, so the probe has to be created after the
// environment of the run.
struct OwnerProbe {
  TestEnv child;
  int master = -1, spawned = -1;
  explicit OwnerProbe(Environment *parent) : child(8, parent) {}
};

int spawned_charge(Environment *env, void *arg) {
  static_cast<OwnerProbe *>(arg)->spawned = charge_from_outside(env_counter(env));
  return 0;
}

// Checks the master's counter first, then that of a spawned task. The spawn waits, so both results
// are set when the run returns.
int owner_master(Environment *env, void *arg) {
  auto *p = static_cast<OwnerProbe *>(arg);
  p->master = charge_from_outside(env_counter(env));
  return team_spawn(env, spawned_charge, p->child.p(), p, 1, 0, 1, nullptr);
}
}  // namespace

TEST(TeamRun, ChargeFromAThreadThatDoesNotOwnTheCounterIsReported) {
  TickOwnerFault previous = tick_set_owner_fault(record_foreign_charge);
  for (int det : {1, 0}) {
    TestEnv e;
    OwnerProbe p(e.p());
    ASSERT_EQ(team_run(e.p(), &p, owner_master, 2, det, 0), 0);
    EXPECT_EQ(p.master, 1) << "deterministic " << det;
    EXPECT_EQ(p.spawned, 1) << "deterministic " << det;
    // Outside the run the caller's counter belongs to no team member: any
    // thread may charge it.
    EXPECT_EQ(charge_from_outside(&e.counter), 0);
  }
  // Charges in later tests go to the earlier handler again.
  tick_set_owner_fault(previous);
}
#endif
