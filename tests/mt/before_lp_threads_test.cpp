// The start heuristics before and beside the root LP, for ThreadSanitizer
// (label mt): which jobs run on the calling thread and on the heuristic
// threads, the finish of the MIP by a thread or by the root, the re-queued
// bit-flip search, failures on the calling thread, and whole runs that
// repeat in the deterministic mode with feasible incumbents.
//
// The jobs of the table are swapped for test jobs that count their runs and
// offer given points; the root relaxation is a test task where a direct call
// needs one.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mip/heur/before_lp.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/search/root/root_processing.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/search/tree/tree_search.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_access.h"
#include "test_data.h"

namespace {

[[maybe_unused]] int (*const kSearch)(Environment *, Problem *, Problem *, BbNode **) = &mip_tree_search;
[[maybe_unused]] int (*const kRoot)(MipDriverRun *, int32_t, int32_t) = &mip_root_run;

// What the test jobs do: count their runs, job 10 records its values and
// finds the points of its script, one job offers a given point.
struct Script {
  std::atomic<int> runs[kStartJobCount];
  int offer_id = -1;             // the job that offers `point`
  std::vector<double> point;
  int sleep_id = -1;             // the job that sleeps a while first
  std::atomic<int> offers{0};
  std::mutex lock;
  std::vector<double> values10;  // job 10's values, as it is handed them
  std::vector<std::vector<double>> points10;  // job 10's finds by call (empty: nothing)
  void reset() {
    for (auto &r : runs) r = 0;
    offer_id = sleep_id = -1;
    point.clear();
    offers = 0;
    values10.clear();
    points10.clear();
  }
  int total() const {
    int n = 0;
    for (const auto &r : runs) n += r.load();
    return n;
  }
} g;

int offer(StartJob *job, const std::vector<double> &x) {
  int32_t accepted = 0;
  ++g.offers;
  return heur_offer_direct(&job->ctx, x.data(), job->watch, &accepted, nullptr);
}

int test_job(StartJob *job) {
  g.runs[job->id]++;
  if (job->id == g.sleep_id) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (job->id == 10) {
    std::vector<double> x;
    {
      std::lock_guard<std::mutex> hold(g.lock);
      const size_t call = g.values10.size();
      g.values10.push_back(*job->value);
      if (call < g.points10.size()) x = g.points10[call];
    }
    // As the bit-flip job does: a value below -1 is the feasibility form.
    if (*job->value < -1) *job->value = -3 - *job->value;
    if (!x.empty()) return offer(job, x);
  }
  if (job->id == g.offer_id) return offer(job, g.point);
  return 0;
}

// Every job of the table swapped for the test job while it lives.
struct TestJobs {
  StartJobEntry entries[kStartJobCount];
  const StartJobEntry *saved[kStartJobCount];
  TestJobs() {
    g.reset();
    for (int32_t id = 0; id < kStartJobCount; ++id) {
      entries[id] = StartJobEntry{id, "test job", true, test_job};
      saved[id] = start_job_replace(id, &entries[id]);
    }
  }
  ~TestJobs() {
    for (int32_t id = 0; id < kStartJobCount; ++id) start_job_replace(id, saved[id]);
  }
};

std::string without_times(const std::string &log) {
  static const std::regex times("[0-9.]+ sec\\.");
  return std::regex_replace(log, times, "");
}

// ---------------------------------------------------------------------------
// Direct calls inside a team of workers, with a test root task.

struct TestRoot {
  BeforeLpShared *context = nullptr;
  int32_t status = -1;
  std::atomic<bool> began{false};
  bool signalled = false;
  pthread_t thread{};
  int64_t steps = 300;  // work units of 1000 ticks and a millisecond, each checking for a stop
  // Then, in an opportunistic team, until the test jobs ran that often (10
  // seconds at most), and a moment longer for the threads to leave.
  bool wait_for_jobs = false;
  int jobs_expected = 0;
};

constexpr uint64_t kTicksPerStep = 1000;

void test_root_run(Environment *env, void *request) {
  auto *r = static_cast<TestRoot *>(request);
  before_lp_start_signal(env, r->context, 1);
  r->began = true;
  r->thread = pthread_self();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int64_t k = 0; k < r->steps && !r->signalled; ++k) {
    r->signalled = team_is_signalled(env);
    tick_add(env_counter(env), kTicksPerStep);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (r->wait_for_jobs && !r->signalled && g.total() < r->jobs_expected && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (r->wait_for_jobs) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  r->status = r->signalled ? ZRVERR_MT_SIGNALLED : 0;
  before_lp_root_claim(env, r->context);
}

class BeforeLpDirect : public MipTest {
 protected:
  ModelData data;
  // min -x0 - ... - x7 over binaries with x0 + ... + x7 <= 5 (optimum -5).
  void binary_model() {
    add_cols(8);
    std::vector<double> c(8, -1.0);
    std::vector<int> idx(8);
    for (int j = 0; j < 8; ++j) idx[j] = j;
    ASSERT_EQ(ZRVchgobj(env, lp, 8, idx.data(), c.data()), 0);
    std::vector<char> types(8, 'B');
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    std::vector<std::pair<int, double>> row;
    for (int j = 0; j < 8; ++j) row.push_back({j, 1.0});
    add_row(row, 'L', 5);
    data.read(env, lp);
    make_search_records(env, lp);
    mipdata_count_int_bin(env, lp, lp->mip->solve);
    // The synchronous jobs stay out: they would run on the calling thread.
    ASSERT_EQ(kParamStartHeuristicLevel.set(env, 1), 0);
  }
  static std::vector<double> ones(int k) {
    std::vector<double> x(8, 0.0);
    for (int j = 0; j < k; ++j) x[j] = 1;
    return x;
  }
  struct Call {
    BeforeLpDirect *self;
    TestRoot *root;
    BeforeLpRoot handle{};
    int threads;
    int64_t arm = 0;   // the allocation on the calling thread that fails (0: none)
    int64_t left = 0;  // the countdown left when the call returned
    int status = -1;
    pthread_t caller{};
  };
  static int call_in_team(Environment *env, void *arg) {
    auto *c = static_cast<Call *>(arg);
    c->caller = pthread_self();
    c->handle.run = test_root_run;
    c->handle.request = c->root;
    c->handle.context = &c->root->context;
    c->handle.status = &c->root->status;
    c->handle.threads = c->threads;
    if (c->arm) mem_fail_after(c->arm);
    c->status = before_lp_run(env, mip_heur_search_ops(), c->self->lp, c->self->lp, nullptr, &c->handle, nullptr);
    c->left = mem_fail_after(0);
    return 0;
  }
  // before_lp_run in a team of `workers`, with `threads` heuristic threads.
  Call run(TestRoot *root, int workers, int threads, bool deterministic = true, int64_t arm = 0) {
    Call c{this, root};
    c.threads = threads;
    c.arm = arm;
    EXPECT_EQ(team_run(env, &c, call_in_team, workers, deterministic ? 1 : 0, 0), 0);
    return c;
  }
  double incumbent() const { return incumbent_get_objective(lp->mip->solve->incumbent); }
};

// A thread whose point ends the search (solution limit 1) finishes the MIP
// with 104 and stops the root; with polishing asked for, or in the modes
// where threads may not finish, the root finishes and the point reaches its
// record through the merge; mode 2 runs the root on the calling thread and
// mode 3 starts no thread.
TEST_F(BeforeLpDirect, WhoFinishesTheMip) {
  struct Case {
    const char *what;
    int mode;
    double polish;
    int status;
    bool root_runs_here;
  } cases[] = {
      {"a thread finishes", 0, 0, 104, true},
      {"polishing asked for", 0, 1.0, 0, true},
      {"threads never finish", 1, 0, 0, true},
      {"the root on the calling thread", 2, 0, 0, true},
      {"no thread", 3, 0, 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    binary_model();
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHTIME, k.polish), 0);
    ASSERT_EQ(kParamStartThreadMode.set(env, k.mode), 0);
    TestJobs jobs;
    g.offer_id = 2;
    g.point = ones(5);
    TestRoot root;
    const Call c = run(&root, 4, 3);
    EXPECT_EQ(c.status, k.status);
    EXPECT_EQ(c.handle.ran, k.root_runs_here ? 1 : 0);
    EXPECT_EQ(root.began.load(), k.root_runs_here);
    if (!k.root_runs_here) {
      EXPECT_EQ(g.total(), 0);
      continue;
    }
    // The root was stopped exactly when a thread finished (and it was
    // running still: it works long).
    EXPECT_EQ(root.signalled, k.status == 104);
    EXPECT_EQ(c.handle.interrupted, k.status == 104 ? 1 : 0);
    if (k.mode == 2) EXPECT_TRUE(pthread_equal(root.thread, c.caller));
    // The point went from the thread through the hub to the root's record.
    EXPECT_EQ(incumbent(), -5.0);
    std::vector<double> x(8);
    ASSERT_EQ(incumbent_copy_x(env, lp->mip->solve->incumbent, x.data()), 0);
    const auto v = data.violations(x);
    EXPECT_LE(std::max({v.bounds, v.integrality, v.rows}), 1e-9);
  }
}

// Job 10 on a pure binary problem comes back with its effort halved after a
// run that found nothing, doubled (up to hidden 2184) after one that
// improved, until the effort falls below 0.01.
TEST_F(BeforeLpDirect, BitFlipSearchRequeuesItselfHalvedOrDoubled) {
  binary_model();
  ASSERT_EQ(kParamBitFlipEffort.set(env, 1.0), 0);
  TestJobs jobs;
  g.points10 = {ones(1), {}, ones(2), {}};
  TestRoot root;
  root.steps = 0;
  root.wait_for_jobs = true;
  // The first jobs, job 10's ten returns and the polish after each of its
  // two improvements.
  root.jobs_expected = 9 + 10 + 2;
  const Call c = run(&root, 2, 1, false);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(g.runs[0].load(), 2);
  const std::vector<double> want = {-4, 1, 0.5, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125};
  EXPECT_EQ(g.values10, want);
  EXPECT_EQ(incumbent(), -2.0);
}

// Opportunistic waits: the queue runs dry while one job still runs; the
// waiting threads leave once it ends (they watch the queue and the active
// count as atomics), and every job ran once.
TEST_F(BeforeLpDirect, WaitingThreadsLeaveWhenTheLastJobEnds) {
  binary_model();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TestJobs jobs;
    g.sleep_id = 2;
    TestRoot root;
    root.steps = 0;
    root.wait_for_jobs = true;
    root.jobs_expected = 9;  // the default first jobs of this model
    const Call c = run(&root, 5, 4, false);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(g.total(), 9);
    for (int id : {2, 3, 5, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(g.runs[id].load(), 1) << id;
  }
}

// Every allocation on the calling thread fails once in turn: the call
// answers 0 or 1001, never hangs, leaks nothing (the sanitizers), and when
// the root could not be started no thread ran a job.
TEST_F(BeforeLpDirect, AllocationFailuresOnTheCallingThread) {
  binary_model();
  int spawn_failures = 0;
  auto attempt = [&](int64_t arm) {
    TestJobs jobs;
    g.offer_id = 3;
    g.point = ones(4);
    TestRoot root;
    root.steps = 5;
    const Call c = run(&root, 4, 3, true, arm);
    EXPECT_TRUE(c.status == 0 || c.status == ZRVERR_NO_MEMORY) << c.status;
    // A root that could not start leaves every thread without a job; when
    // its spawn failed the call answers 0 and leaves the root to the caller.
    if (!root.began) EXPECT_EQ(g.total(), 0);
    if (!root.began && c.status == 0 && !c.handle.ran) ++spawn_failures;
    return c.left;
  };
  // The allocations of a whole call, then each of the first and the last
  // ones failing in turn, and a sample of those between.
  const int64_t big = int64_t(1) << 40;
  const int64_t made = big - attempt(big);
  ASSERT_GT(made, 10);
  for (int64_t n = 1; n <= made && !HasFailure(); n += (n < 60 || n > made - 80) ? 1 : 1 + made / 40) {
    SCOPED_TRACE(n);
    attempt(n);
  }
  EXPECT_GT(spawn_failures, 0);
}

// ---------------------------------------------------------------------------
// Whole runs through the interface.

class BeforeLpRuns : public MipTest {
 protected:
  std::string log;
  // max 5 x0 + 4 x1 + 3 x2 over 2 x0 + 3 x1 + x2 <= 5, 4 x0 + x1 + 2 x2 <=
  // 11, x integer in [0, 3] (optimum 14 at (1, 0, 3), found by enumeration).
  void small_mip() {
    std::vector<double> obj = {5, 4, 3}, lo = {0, 0, 0}, up = {3, 3, 3};
    std::vector<char> types = {'I', 'I', 'I'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 2}, {1, 3}, {2, 1}}, 'L', 5);
    add_row({{0, 4}, {1, 1}, {2, 2}}, 'L', 11);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }
  void solve(int threads) {
    log.clear();
    capture_results(&log);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  }
  double objective() {
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
};

static int incumbent_cb(ZRVENVptr, void *, int, void *, double, double *, int *isfeas, int *useraction) {
  *isfeas = 1;
  *useraction = 0;
  return 0;
}

// The preconditions: every case leaves the start jobs out (on the calling
// thread and on the threads) and the root alone; the run still reaches the
// optimum.
TEST_F(BeforeLpRuns, PreconditionsLeaveTheRootAlone) {
  struct Case {
    const char *what;
    int threads;
    int expect_sync, expect_threads;  // jobs run on the calling thread, on the threads
  } cases[] = {
      {"defaults", 1, 2, 0},
      {"defaults on four threads", 4, 2, 1},
      {"lazy constraints", 4, 0, 0},
      {"incumbent callback", 4, 0, 0},
      {"special ordered set", 4, 0, 0},
      {"user cutoff", 4, 0, 0},
      {"HEURFREQ -1", 4, 0, 0},
      {"start level -1", 4, 0, 0},
      {"no auxiliary threads", 4, 2, 0},
      {"no thread mode", 4, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    small_mip();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    // No trivial point first: the synchronous jobs run without an incumbent.
    ASSERT_EQ(kParamRootStartHeuristic.set(env, 0), 0);
    const std::string what = c.what;
    if (what == "lazy constraints") {
      double rhs = 100;
      char sense = 'L';
      int beg = 0, ind[] = {0, 1};
      double val[] = {1, 1};
      ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
    } else if (what == "incumbent callback") {
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, nullptr), 0);
    } else if (what == "special ordered set") {
      char type = '1';
      int beg = 0, members[] = {1, 2};
      double weights[] = {1, 2};
      ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
    } else if (what == "user cutoff") {
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTLO, 1), 0);
    } else if (what == "HEURFREQ -1") {
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    } else if (what == "start level -1") {
      ASSERT_EQ(kParamStartHeuristicLevel.set(env, -1), 0);
    } else if (what == "no auxiliary threads") {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_AUXROOTTHREADS, -1), 0);
    } else if (what == "no thread mode") {
      ASSERT_EQ(kParamStartThreadMode.set(env, 3), 0);
    }
    TestJobs jobs;
    solve(c.threads);
    const int sync = g.runs[1] + g.runs[6];
    EXPECT_EQ(sync, c.expect_sync);
    EXPECT_EQ(g.total() - sync > 0, c.expect_threads > 0);
    EXPECT_EQ(objective(), 14.0);
  }
}

// The start level: 0 (as 3) runs jobs 1 and 6 on the calling thread, 2
// only job 1, 1 neither; a synchronous job that reaches the solution limit
// ends the run before the root LP.
TEST_F(BeforeLpRuns, SynchronousJobsByStartLevel) {
  struct Case {
    int level;
    int runs1, runs6;
  } cases[] = {{0, 1, 1}, {3, 1, 1}, {2, 1, 0}, {1, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    TearDown();
    SetUp();
    small_mip();
    ASSERT_EQ(kParamRootStartHeuristic.set(env, 0), 0);
    ASSERT_EQ(kParamStartHeuristicLevel.set(env, c.level), 0);
    TestJobs jobs;
    solve(1);
    EXPECT_EQ(g.runs[1].load(), c.runs1);
    EXPECT_EQ(g.runs[6].load(), c.runs6);
    EXPECT_EQ(objective(), 14.0);
  }
  TearDown();
  SetUp();
  small_mip();
  ASSERT_EQ(kParamRootStartHeuristic.set(env, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 1), 0);
  // The job offers a point of the given columns: the search runs on the
  // model as given (presolve would add a column for x0 and x2, which are
  // parallel).
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  TestJobs jobs;
  g.offer_id = 1;
  g.point = {1, 0, 2};  // feasible, objective 11
  solve(1);
  EXPECT_EQ(ZRVgetstat(env, lp), 104);
  EXPECT_EQ(objective(), 11.0);
  EXPECT_EQ(g.runs[6].load(), 0);
  EXPECT_EQ(log.find("Root relaxation solution time"), std::string::npos) << log;
}

// p0033 on four threads in the deterministic mode: two runs write the same
// node log up to its times, the incumbents of the threads included (merged
// into the root's log as heuristic lines); every stored solution holds on
// the model; at display 1 nothing is written for them. The opportunistic
// mode reaches the published optimum on four and eight threads.
TEST_F(BeforeLpRuns, ThreadsRepeatInTheDeterministicModeWithFeasiblePoints) {
  if (!test_data_has(miplib3_file("p0033"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  std::string first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TearDown();
    SetUp();
    ASSERT_TRUE(load("p0033"));
    ModelData data;
    data.read(env, lp);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    solve(4);
    if (round == 0) first = without_times(log);
    else EXPECT_EQ(without_times(log), first);
    EXPECT_TRUE(std::regex_search(log, std::regex("\\n\\*\\s+0\\+"))) << log;
    const int count = ZRVgetsolnpoolnumsolns(env, lp);
    EXPECT_GT(count, 0);
    std::vector<double> x(size_t(data.n));
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(ZRVgetsolnpoolx(env, lp, k, x.data(), 0, data.n - 1), 0);
      const auto v = data.violations(x);
      EXPECT_LE(std::max({v.bounds, v.rows}), 1e-6) << k;
      EXPECT_LE(v.integrality, 1e-5) << k;
    }
  }
  TearDown();
  SetUp();
  ASSERT_TRUE(load("p0033"));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  solve(4);
  EXPECT_EQ(log.find("Found incumbent"), std::string::npos) << log;
  for (int threads : {4, 8}) {
    SCOPED_TRACE(threads);
    TearDown();
    SetUp();
    ASSERT_TRUE(load("p0033"));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, -1), 0);
    solve(threads);
    EXPECT_EQ(objective(), miplib3_optimum("p0033"));
  }
}

}  // namespace
