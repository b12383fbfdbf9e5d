// Polling the slices of a cycle against scripted remote solvers: each
// slice answers the call-state test from its script (running, paused,
// ended), reports progress when paused, and ends when finished. The poll's
// actions (collect, harvest, dispatch) act on the same scripts; the clock
// moves only when the poll sleeps, by the microseconds of the sleep.
#include "distmip/poll.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "scripted_root.h"

namespace {

// One slice's script.
struct Slice {
  std::deque<int> states;           // answers of the call-state test; then "running"
  std::deque<double> incumbents;    // reported at each pause (minimisation form)
  int64_t progress_step = 5;        // nodes more at each pause
  int root_pauses = 0;              // first pauses inside the root: no node done, none open
  int end_status = 101;             // status of the ended solve
  int finish_status = 113;          // status once the master ends a paused slice
  int test_error = 0;               // the call-state test fails with this
  bool ignores_interrupt = false;   // goes on running when interrupted
  int collect_error = 0;            // its collection fails with this (a solver that does not answer)
  bool finished_by_master = false;
  int64_t progress = 0;
};

struct Bench : ScriptedRoot {
  std::vector<std::string> log;
  double clock = 0;
};

struct PollBench {
  int32_t n;
  Bench root;  // one root serves every solver: the call handle names the slice
  std::vector<PollSlice> slices;
  std::vector<PollSlice *> ptr;
  std::vector<std::deque<Slice>> work;  // per solver: the slices it will run, the first running
  std::vector<Slice> current;
  std::vector<int> stored;  // incumbents stored by harvests
  volatile int terminate = 0;
  std::vector<int64_t> waits;  // microseconds of every sleep, in order
  PollRun run{};

  explicit PollBench(int32_t count, int32_t objsen = 1, int32_t wallclock = 0)
      : n(count), slices(size_t(count)), work(size_t(count)), current(size_t(count)), stored(size_t(count)) {
    root.set_remote(DIST_SLOT_ASYNC_TEST, &test);
    root.set_remote(DIST_SLOT_ASYNC_INTERRUPT, &interrupt);
    root.set_ext(DIST_SLOT_PROGRESS, &progress);
    root.set_ext(DIST_SLOT_RESUME, &resume);
    root.set_ext(DIST_SLOT_FINISH, &finish);
    for (int32_t i = 0; i < n; ++i) {
      slices[size_t(i)] = PollSlice{};
      slices[size_t(i)].env = &root.env;
      slices[size_t(i)].index = i;
      poll_start_horizon(&slices[size_t(i)], int64_t(1) << 30, 1.0);
      slices[size_t(i)].baseline = objsen * 1e75;
      ptr.push_back(&slices[size_t(i)]);
    }
    run = PollRun{.nsolvers = n,
                  .slices = ptr.data(),
                  .objsen = objsen,
                  .wallclock = wallclock,
                  .terminate = &terminate,
                  .solver_failed = 0,
                  .status = 0,
                  .idle_no_work = 0,
                  .idle_after_interrupt = 0,
                  .actions = {.context = this,
                              .collect = &collect,
                              .harvest = &harvest,
                              .dispatch = &dispatch,
                              .seconds = &seconds,
                              .sleep = &sleep}};
  }
  ~PollBench() {
    for (auto &s : slices) node_release(&s.node);
  }
  // Starts solver i's first slice (as the cycle's dispatch would).
  void start(int32_t i) {
    current[size_t(i)] = work[size_t(i)].front();
    work[size_t(i)].pop_front();
    ASSERT_EQ(dist_node_create(0, 0, 0, &slices[size_t(i)].node), 0);
    slices[size_t(i)].call = &current[size_t(i)];
  }
  int32_t index_of(void *call) {
    for (int32_t i = 0; i < n; ++i)
      if (call == &current[size_t(i)]) return i;
    ADD_FAILURE() << "unknown call";
    return 0;
  }
  void note(const std::string &what, void *call) { root.log.push_back(what + " " + std::to_string(index_of(call))); }

  // The bench of the running poll (the slots get only the call handle).
  static PollBench *active;
  static PollBench *bench_of(Environment *) { return active; }
  static int test(void *call, int *state) {
    Slice *s = static_cast<Slice *>(call);
    if (s->test_error) return s->test_error;
    if (s->finished_by_master) *state = 0;
    else if (s->states.empty()) *state = 1;
    else *state = s->states.front(), s->states.pop_front();
    return 0;
  }
  static int interrupt(void *call) {
    active->note("interrupt", call);
    if (static_cast<Slice *>(call)->ignores_interrupt) return 0;
    static_cast<Slice *>(call)->finished_by_master = true;
    static_cast<Slice *>(call)->end_status = 113;
    return 0;
  }
  static int progress(Environment *env, void *call, RemoteSolveProgress *rec) {
    Slice *s = static_cast<Slice *>(call);
    bench_of(env)->note("progress", call);
    const bool in_root = s->root_pauses > 0;
    if (in_root) --s->root_pauses;
    else s->progress += s->progress_step;
    rec->progress = s->progress;
    rec->open_nodes = in_root ? 0 : 3;
    rec->handover = in_root ? 0 : 1;
    rec->incumbent = 1e75;
    if (!s->incumbents.empty()) rec->incumbent = s->incumbents.front(), s->incumbents.pop_front();
    return 0;
  }
  static int resume(Environment *env, void *call, int64_t ticks, double seconds) {
    PollBench *b = bench_of(env);
    b->note("resume", call);
    b->root.log.back() += " " + std::to_string(ticks) + " " + std::to_string(int(seconds));
    return 0;
  }
  static int finish(Environment *env, void *call) {
    bench_of(env)->note("finish", call);
    Slice *s = static_cast<Slice *>(call);
    s->finished_by_master = true;
    s->end_status = s->finish_status;
    return 0;
  }
  static int collect(void *c, int32_t i, int *status) {
    PollBench *b = static_cast<PollBench *>(c);
    PollSlice &s = b->slices[size_t(i)];
    b->root.log.push_back("collect " + std::to_string(i));
    if (b->current[size_t(i)].collect_error) return b->current[size_t(i)].collect_error;
    *status = b->current[size_t(i)].end_status;
    s.call = nullptr;
    if (*status == 101 || *status == 103 || *status == 110) node_release(&s.node);
    return 0;
  }
  static int harvest(void *c, int32_t i) {
    PollBench *b = static_cast<PollBench *>(c);
    b->root.log.push_back("harvest " + std::to_string(i));
    if (b->stored[size_t(i)]) b->slices[size_t(i)].improvements += 1;
    return 0;
  }
  static int dispatch(void *c, int32_t i, int *started) {
    PollBench *b = static_cast<PollBench *>(c);
    b->root.log.push_back("dispatch " + std::to_string(i));
    *started = 0;
    if (b->work[size_t(i)].empty()) return 0;
    b->start(i);
    *started = 1;
    return 0;
  }
  static double seconds(void *c) { return static_cast<PollBench *>(c)->root.clock; }
  static void sleep(void *c, int64_t us) {
    PollBench *b = static_cast<PollBench *>(c);
    b->root.clock += 1e-6 * double(us);
    b->waits.push_back(us);
  }
  int poll() {
    active = this;
    return distmip_poll(&run);
  }
  // Solver i's log lines, whole or their first word only.
  std::vector<std::string> lines_of(int32_t i, bool whole = false) const {
    std::vector<std::string> out;
    for (const auto &l : root.log) {
      const size_t a = l.find(' '), e = l.find(' ', a + 1);
      if (l.substr(a + 1, e == std::string::npos ? std::string::npos : e - a - 1) == std::to_string(i))
        out.push_back(whole ? l : l.substr(0, a));
    }
    return out;
  }
};
PollBench *PollBench::active = nullptr;

Slice pauses(int count) {
  Slice s;
  for (int k = 0; k < count; ++k) s.states.push_back(2);
  return s;
}

// A solver that keeps making progress without improving is continued with
// doubling steps until the step passes the cap, then ended.
TEST(Poll, StepsDoubleUntilTheCap) {
  for (int32_t wallclock : {0, 1}) {
    SCOPED_TRACE(wallclock);
    PollBench b(1, 1, wallclock);
    b.work[0].push_back(pauses(100));
    b.start(0);
    ASSERT_EQ(b.poll(), 0);
    std::vector<std::string> resumes;
    for (const auto &l : b.root.log)
      if (l.rfind("resume", 0) == 0) resumes.push_back(l);
    // Ticks from 2^30: budgets 2^31, 2^31+2^31... the step reaches 2^35 > 3e10
    // after five resumes; seconds from 1: 2, 4, 8, 16, 32 > 30.
    ASSERT_EQ(resumes.size(), 5u);
    if (!wallclock) {
      EXPECT_EQ(resumes.front(), "resume 0 " + std::to_string(int64_t(1) << 31) + " 1");
      EXPECT_EQ(b.slices[0].tick_budget, int64_t(1) << 35);
      EXPECT_EQ(b.slices[0].tick_step, int64_t(1) << 35);
    } else {
      EXPECT_EQ(b.slices[0].time_budget, 32.0);
      EXPECT_EQ(b.slices[0].time_step, 32.0);
    }
    // Then ended by the master and collected here, without a new node.
    EXPECT_EQ(b.lines_of(0).back(), "harvest");
    EXPECT_EQ(b.slices[0].call, nullptr);
    EXPECT_EQ(b.slices[0].recorded_progress, 30);
  }
}

TEST(Poll, HorizonGrowthPastItsLimits) {
  PollSlice s{};
  s.tick_budget = 10, s.tick_step = int64_t(1) << 50;
  s.time_budget = 5, s.time_step = 100.0;
  poll_grow_horizon(&s, 0);
  EXPECT_EQ(s.tick_budget, 10 + (int64_t(1) << 50));
  EXPECT_EQ(s.tick_step, int64_t(1) << 50);
  poll_grow_horizon(&s, 1);
  EXPECT_EQ(s.time_budget, 105.0);
  EXPECT_EQ(s.time_step, 100.0);
}

TEST(Poll, SliceOfACycle) {
  // Ticks: from the largest root tick count, or 1e10 raw ticks without one.
  EXPECT_EQ(poll_tick_slice(0, 0.0, 1.0), 10000000000LL);
  EXPECT_EQ(poll_tick_slice(0, 3.5, 1.0), 3670016);
  EXPECT_EQ(poll_tick_slice(0, 1.0, 2.5), 2621440);
  EXPECT_EQ(poll_tick_slice(777, 3.5, 1.0), 777) << "a slice once computed is kept";
  // Seconds: at least half a second.
  EXPECT_EQ(poll_time_slice(0.0, 0.0, 1.0), 0.5);
  EXPECT_EQ(poll_time_slice(0.2, 2.0, 1.5), 3.0);
  EXPECT_EQ(poll_time_slice(0.7, 2.0, 1.5), 0.7);
}

// An incumbent better than the slice's baseline by less than 1e-10 is no
// improvement; by more, every paused slice is ended at once.
TEST(Poll, ImprovementThreshold) {
  struct Case {
    int32_t objsen;
    double baseline, reported;  // baseline in the problem's sense, report in minimisation form
    int improved;
  };
  const std::vector<Case> cases = {
      {1, 10.0, 10.0 - 5e-11, 0}, {1, 10.0, 10.0 - 1e-6, 1}, {1, 10.0, 11.0, 0},
      {-1, 10.0, -(10.0 + 5e-11), 0}, {-1, 10.0, -(10.0 + 1e-6), 1}, {-1, 10.0, -9.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.objsen) + " " + std::to_string(c.reported));
    EXPECT_EQ(poll_improves(c.objsen, c.baseline, c.reported * c.objsen), c.improved);
    PollBench b(1, c.objsen);
    Slice s = pauses(100);
    s.incumbents = {c.reported};
    b.work[0].push_back(s);
    b.start(0);
    b.slices[0].baseline = c.baseline;
    ASSERT_EQ(b.poll(), 0);
    const auto lines = b.lines_of(0);
    // progress, then either finish at once or the first resume.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.improved ? "finish" : "resume");
    EXPECT_EQ(b.slices[0].improvements, c.improved);
  }
}

// A slice ending at a limit (108) gets no new node and counts as idle after
// an interruption; a finished one gets its next node at once.
TEST(Poll, EndedSlices) {
  PollBench b(2);
  Slice limit;
  limit.states = {1, 0};
  limit.end_status = 108;
  b.work[0] = {limit, Slice{}};
  Slice done;
  done.states = {0};
  Slice next;
  next.states = {1, 1, 0};
  b.work[1] = {done, next};
  b.start(0);
  b.start(1);
  ASSERT_EQ(b.poll(), 0);
  EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"collect", "harvest"}));
  EXPECT_NE(b.slices[0].node, nullptr) << "an interrupted node stays current";
  EXPECT_EQ(b.lines_of(1), (std::vector<std::string>{"collect", "harvest", "dispatch", "collect", "harvest",
                                                      "dispatch"}));
  EXPECT_EQ(b.slices[1].finished_solves, 2);
  // Passes 1 and 2 each see a slice end, so the poll goes on without a
  // sleep; pass 3 finds solver 1's second slice running and sleeps 1 ms,
  // pass 4 sees it end. Solver 0 idled from 0 s, solver 1 from 0.001 s (its
  // refill finding nothing), when the poll ended.
  EXPECT_EQ(b.waits, (std::vector<int64_t>{1000}));
  EXPECT_NEAR(b.run.idle_after_interrupt, 0.001, 1e-12);
  EXPECT_NEAR(b.run.idle_no_work, 0.0, 1e-12);
}

// The sleeps between passes: none after a pass that saw a slice pause or
// end, otherwise from 1 ms doubling up to 100 ms while nothing is ready,
// and from 1 ms again after each reply.
TEST(Poll, SleepsOnlyWhileNothingIsReady) {
  PollBench b(1);
  Slice s;
  s.states = std::deque<int>(10, 1);  // ten passes of a running slice
  s.states.push_back(2);              // paused: continued (it made progress)
  s.states.insert(s.states.end(), {1, 1, 0});
  b.work[0].push_back(s);
  b.start(0);
  ASSERT_EQ(b.poll(), 0);
  EXPECT_EQ(b.waits, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 64000, 100000, 100000, 100000,
                                           1000, 2000}));
  EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"progress", "resume", "collect", "harvest", "dispatch"}));
}

// A failing call-state test ends the poll with an error status, never 1:
// the transport's own error, or 1813. A slice already paused is ended.
TEST(Poll, FailingTestGivesAnErrorStatus) {
  for (auto [answer, expected] : std::vector<std::pair<int, int>>{{1, 1813}, {-5, 1813}, {1812, 1812}}) {
    SCOPED_TRACE(answer);
    PollBench b(2);
    b.work[0].push_back(pauses(5));
    Slice broken;
    broken.test_error = answer;
    b.work[1].push_back(broken);
    b.start(0);
    b.start(1);
    EXPECT_EQ(b.poll(), expected);
    EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"progress", "finish"}));
  }
}

// The terminate flag: every slice interrupted, then collected and harvested.
TEST(Poll, TerminateFlag) {
  PollBench b(2);
  b.work[0].push_back(pauses(1));
  b.work[1].push_back(Slice{});  // keeps running
  b.start(0);
  b.start(1);
  // Set once the first pass is over (solver 0 paused, solver 1 running).
  b.run.actions.sleep = [](void *c, int64_t) { static_cast<PollBench *>(c)->terminate = 1; };
  ASSERT_EQ(b.poll(), 0);
  EXPECT_EQ(b.run.status, 114);
  EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"progress", "interrupt", "collect", "harvest"}));
  EXPECT_EQ(b.lines_of(1), (std::vector<std::string>{"interrupt", "collect", "harvest"}));
  EXPECT_EQ(b.slices[0].call, nullptr);
  EXPECT_EQ(b.slices[1].call, nullptr);
}

// The run's time limit: a slice still running a second past it is
// interrupted and nothing more is dealt; one that goes on regardless is
// collected ten seconds later, whose failing collection (the transport's
// timeout on a solver that does not answer) is the poll's status. Without a
// time limit the poll keeps waiting for the slices (the clock moves only
// with the sleeps, so the running slice ends by its script).
TEST(Poll, TimeLimitEndsTheWaitForSlicesThatGoOn) {
  struct Case {
    const char *name;
    bool ignores;
    int collect_error;
    int expected;
    std::vector<std::string> lines;  // solver 1's
    double stop_after;               // seconds on the poll's clock when it returns
  };
  const std::vector<Case> cases{
      {"stops when interrupted", false, 0, 0, {"interrupt", "collect", "harvest"}, 1.5},
      {"ignores the interrupt", true, 0, 0, {"interrupt", "collect", "harvest"}, 11.5},
      {"does not answer", true, 1812, 1812, {"interrupt", "collect"}, 11.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PollBench b(2);
    b.run.time_limit = 0.5;
    b.work[0].push_back(Slice{.states = {0}});  // ends at once, its next node waits
    b.work[0].push_back(Slice{});
    Slice endless;
    endless.ignores_interrupt = c.ignores;
    endless.collect_error = c.collect_error;
    b.work[1].push_back(endless);
    b.start(0);
    b.start(1);
    ASSERT_EQ(b.poll(), c.expected);
    EXPECT_EQ(b.run.status, 0);  // a time limit, not the user's terminate request
    EXPECT_EQ(b.lines_of(1), c.lines);
    EXPECT_GT(b.root.clock, c.stop_after);
    EXPECT_LT(b.root.clock, c.stop_after + 0.3);
    // Solver 0 got its next node before the limit; interrupted with it, it
    // is collected and not dealt another.
    EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"collect", "harvest", "dispatch", "interrupt", "collect",
                                                       "harvest"}));
  }
  PollBench b(1);
  Slice late;
  for (int k = 0; k < 400; ++k) late.states.push_back(1);
  late.states.push_back(0);
  b.work[0].push_back(late);
  b.start(0);
  ASSERT_EQ(b.poll(), 0);
  EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"collect", "harvest", "dispatch"}));
  EXPECT_GT(b.root.clock, 20.0);
}

// Deterministic decisions: when the replies arrive in other passes, every
// solver still sees the same calls with the same horizons.
TEST(Poll, DecisionsIgnoreArrivalOrder) {
  auto run_with = [](std::deque<int> first, std::deque<int> second) {
    PollBench b(2);
    Slice a = pauses(0), c = pauses(0);
    a.states = first;
    c.states = second;
    for (int k = 0; k < 20; ++k) a.states.push_back(2), c.states.push_back(2);
    b.work[0].push_back(a);
    b.work[1].push_back(c);
    b.start(0);
    b.start(1);
    EXPECT_EQ(b.poll(), 0);
    return std::vector<std::vector<std::string>>{b.lines_of(0, true), b.lines_of(1, true)};
  };
  const auto early = run_with({2}, {1, 1, 1, 2});
  const auto late = run_with({1, 1, 1, 1, 2}, {2});
  EXPECT_EQ(early, late);
  EXPECT_FALSE(early[0].empty());
}

// A new incumbent ends the paused slices, but one still inside its root
// processing goes on (its horizon growing) until it has left its root, so
// its next call does not process that root again.
TEST(Poll, SliceInItsRootIsNotEndedByAnIncumbent) {
  PollBench b(2);
  Slice improving = pauses(1);
  improving.incumbents = {5.0};
  b.work[0].push_back(improving);
  Slice rooted = pauses(3);
  rooted.root_pauses = 2;
  b.work[1].push_back(rooted);
  b.start(0);
  b.start(1);
  ASSERT_EQ(b.poll(), 0);
  EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"progress", "finish", "collect", "harvest"}));
  EXPECT_EQ(b.lines_of(1), (std::vector<std::string>{"progress", "resume", "progress", "resume", "progress", "finish",
                                                    "collect", "harvest"}));
}

// Fewer solvers paused than the set has: the paused ones are ended.
TEST(Poll, EndsWhenNotAllArePaused) {
  PollBench b(2);
  b.work[0].push_back(pauses(5));
  Slice done;
  done.states = {0};
  b.work[1].push_back(done);  // finishes, no further node
  b.start(0);
  b.start(1);
  ASSERT_EQ(b.poll(), 0);
  EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"progress", "finish", "collect", "harvest"}));
  EXPECT_EQ(b.lines_of(1), (std::vector<std::string>{"collect", "harvest", "dispatch"}));
}

}  // namespace

namespace {

// A paused solver that has neither finished a slice nor moved since the
// last poll is given more room, even while another solver idles.
TEST(Poll, StalledSolverIsContinued) {
  PollBench b(2);
  Slice stalled;
  stalled.states = {2, 2, 2, 0};
  stalled.progress_step = 0;
  b.work[0].push_back(stalled);
  Slice done;
  done.states = {0};
  b.work[1].push_back(done);
  b.start(0);
  b.start(1);
  ASSERT_EQ(b.poll(), 0);
  EXPECT_EQ(b.lines_of(0), (std::vector<std::string>{"progress", "resume", "progress", "resume", "progress", "resume",
                                                      "collect", "harvest", "dispatch"}));
}

}  // namespace
