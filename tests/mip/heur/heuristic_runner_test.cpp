// The heuristic runner: the tick budget as a table of cases worked out by
// hand from the budget rule, and runs of stand-in methods installed in the
// method table (a method that finds, one that spends ticks, one that runs
// into its budget, one that fails) on real solve and control records, with
// a stand-in for the search's operations. Every path must leave the limit
// stack and the nesting count as they were.
#include "mip/heur/heuristic_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "heur_test_support.h"
#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/heuristic_table.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/blockpool.h"
#include "runtime/core.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "zarno.h"

namespace {

constexpr double kUnit = 1.0 / 1048576.0;  // one raw tick unit in ticks
constexpr uint64_t kTick = 1048576;        // raw units of one tick

// Budget cases: the budget input and the expected budget.
struct BudgetCase {
  const char *what;
  HeurBudgetInput in;
  double expected;
};

HeurBudgetInput fresh(int32_t id = 7) {
  HeurBudgetInput in{};
  in.id = id;
  in.effort = 1.0;
  in.base_effort = 1.0;
  in.node_tick_limit = TICK_NO_LIMIT;
  return in;
}

template <class F> HeurBudgetInput with(F &&f, int32_t id = 7) {
  HeurBudgetInput in = fresh(id);
  f(in);
  return in;
}

TEST(HeurBudget, Table) {
  const double own = 1907.3486328125, total = 7629.39453125;
  const BudgetCase cases[] = {
      {"never run: the method's own share", fresh(), own},
      {"a fixed heuristic frequency leaves the budget open", with([](auto &i) { i.heur_freq = 5; }), 1e75},
      {"a negative effort is taken as its size even so",
       with([](auto &i) { i.heur_freq = 5, i.effort = -2; }), 2 * own},
      {"a RINS frequency opens only RINS's budget", with([](auto &i) { i.rins_freq = 3; }, 19), 1e75},
      {"... not another neighbourhood search's", with([](auto &i) { i.rins_freq = 3; }, 20), own},
      {"effort 0: nothing runs", with([](auto &i) { i.effort = 0; }), 0},
      {"1000 nodes halve the shares", with([](auto &i) { i.nodes = 1000; }), own / 2},
      {"the base factor scales the shares", with([](auto &i) { i.base_effort = 0.5; }), own / 2},
      // rate = 3 (s + 1) / (s + f + 1) + 1 weighs the LP work: 4 for a
      // fresh method, 2.5 after one failure.
      {"LP work raises the budget", with([](auto &i) { i.ticks_lp = 100; }), own + 0.05 * 4 * 100},
      {"one failure lowers the rate",
       with([](auto &i) { i.failures = 1, i.ticks_id = 1, i.ticks_all = 1, i.ticks_lp = 100; }),
       own + 0.05 * 2.5 * 100 - 1},
      {"the total share binds when other methods spent it", with([&](auto &i) { i.ticks_all = total - 100; }), 100},
      // 4 runs in 40 ticks: the least budget is 2 x 40 / 4 = 20 ticks.
      {"4 runs / 40 ticks, 25 left: runs",
       with([&](auto &i) { i.failures = 4, i.ticks_id = 40, i.ticks_all = total - 25; }), 25},
      {"4 runs / 40 ticks, exactly 20 left: runs",
       with([&](auto &i) { i.failures = 4, i.ticks_id = 40, i.ticks_all = total - 20; }), 20},
      {"4 runs / 40 ticks, 19.5 left: skipped",
       with([&](auto &i) { i.failures = 4, i.ticks_id = 40, i.ticks_all = total - 19.5; }), 0},
      // A method that never ran needs 9.5367431640625 ticks (1e7 units).
      {"never run, exactly the least budget left",
       with([&](auto &i) { i.ticks_all = total - 9.5367431640625; }), 9.5367431640625},
      {"never run, one unit less", with([&](auto &i) { i.ticks_all = total - 9.5367431640625 + kUnit; }), 0},
      // The node's window (limit 4000 ticks): nothing before half of it is
      // spent, then what is left, nothing once it is spent.
      {"window: under half spent",
       with([](auto &i) { i.node_tick_limit = 4000 * kTick, i.node_ticks_used = 1000 * kTick, i.past_node_start = 1; }),
       own},
      {"window: past half, the rest binds",
       with([](auto &i) { i.node_tick_limit = 4000 * kTick, i.node_ticks_used = 3000 * kTick, i.past_node_start = 1; }),
       1000},
      {"window: spent",
       with([](auto &i) { i.node_tick_limit = 4000 * kTick, i.node_ticks_used = 4000 * kTick, i.past_node_start = 1; }),
       0},
      {"window: the rest below the least budget",
       with([](auto &i) { i.node_tick_limit = 4000 * kTick, i.node_ticks_used = 3995 * kTick, i.past_node_start = 1; }),
       0},
      {"window: the node has not started",
       with([](auto &i) { i.node_tick_limit = 4000 * kTick, i.node_ticks_used = 3000 * kTick; }), own},
      {"window: no limit",
       with([](auto &i) { i.node_ticks_used = 3000 * kTick, i.past_node_start = 1; }), own},
  };
  for (const BudgetCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(heur_budget_ticks(&c.in), c.expected);
  }
  EXPECT_EQ(heur_budget_ticks(nullptr), 0.0);
}

// ---------------------------------------------------------------------------
// Runs through the runner.

// What a stand-in method does and what it saw.
struct MethodScript {
  int status = 0;
  int32_t found = 0;
  double objective = 1e75;
  uint64_t charge = 0;         // raw units charged
  bool until_limit = false;    // charges until the pushed limit stops it, returns its status
  // Seen:
  int calls = 0;
  std::vector<std::pair<int32_t, int32_t>> runs;  // (id, start index)
  HeurMethodRun last{};
  int32_t nesting = -1;
  double budget = 0;           // the pushed record's tick budget
  uint64_t used = 0;           // raw units it charged
};
MethodScript g_script;

int stand_in(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  MethodScript &s = g_script;
  ++s.calls;
  s.runs.emplace_back(run->id, run->start_index);
  s.last = *run;
  s.nesting = heur_control(ctx)->heur_nesting;
  s.budget = limit_tick_budget(ctx->env);
  TickCounter *c = env_counter(ctx->env);
  const uint64_t start = c->count;
  int st = s.status;
  if (s.until_limit) {
    while (!(st = limit_check_ticks(ctx->env))) tick_add(c, 1 << 20);
  } else {
    tick_add(c, s.charge);
  }
  s.used = c->count - start;
  *found = s.found;
  *objective = s.objective;
  return st;
}

// The search's operations as the runner uses them: the node-log line and the
// done test, recorded.
struct SearchScript {
  int line_status = 0;
  int done_status = 0;
  int lines = 0, done_calls = 0;
  double line_value = 0;
  int32_t line_open = 0;
  int64_t line_iterations = 0;
  int64_t solution_limit = 0;
};
SearchScript g_search;

const HeurSearchOps kSearch = {
    nullptr, nullptr,
    [](Environment *, MipSolveRecord *, MipControl *, Problem *, double value, int32_t open, int64_t iterations,
       int32_t) {
      ++g_search.lines;
      g_search.line_value = value, g_search.line_open = open, g_search.line_iterations = iterations;
      return g_search.line_status;
    },
    [](Environment *, Problem *, MipSolveRecord *, int64_t limit) {
      ++g_search.done_calls;
      g_search.solution_limit = limit;
      return g_search.done_status;
    },
};

const HeurMethodEntry kStandIn[MIP_HEUR_METHOD_COUNT] = {
#define E(k) {k, "stand-in", stand_in}
    E(0),  E(1),  E(2),  E(3),  E(4),  E(5),  E(6),  E(7),  E(8),  E(9),  E(10), E(11),
    E(12), E(13), E(14), E(15), E(16), E(17), E(18), E(19), E(20), E(21), E(22), E(23),
    E(24), E(25), E(26), E(27), E(28), E(29), E(30), E(31), E(32), E(33), E(34),
#undef E
};

class HeurRunner : public MipTest {
 protected:
  MethodTableGuard table_;
  TickCounter counter_{0, 0};
  TickCounter *saved_counter_ = nullptr;
  HeurContext ctx{};
  static constexpr int kCols = 1000;

  void SetUp() override {
    MipTest::SetUp();
    g_script = MethodScript{};
    g_search = SearchScript{};
    // The runner's work is measured on a counter of the test's own, as on
    // a thread of a search.
    saved_counter_ = env->ticks->current;
    env->ticks->current = &counter_;
    add_cols(kCols);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    for (int id = 1; id < MIP_HEUR_METHOD_COUNT; ++id) heur_method_table.entry[id] = &kStandIn[id];
    ctx.search = &kSearch;
    ctx.env = env;
    ctx.solve = lp->mip->solve;
    ctx.mip_problem = lp;
    ctx.lp = lp;
    ctx.mip = lp->mip;
    ctx.thread_count = 1;
    ctx.open_nodes = 3;
    ctx.pending_iterations = 5;
  }
  void TearDown() override {
    if (lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, kCols, nullptr);
    env->ticks->current = saved_counter_;
    MipTest::TearDown();
  }
  MipControl *control() { return lp->mip->control; }
  HeurStats *stats() { return heur_stats_of(lp->mip->solve); }

  // Runs id and checks that the limit stack and the nesting count are as
  // before.
  int run(int32_t id, int32_t *found = nullptr, double *objective = nullptr, int32_t start = -1) {
    const LimitRecord *limits = env->limits;
    const int32_t nesting = control()->heur_nesting;
    const int32_t nest_count = limits ? limits->nest_count : 0;
    const int st = mip_heuristic_manager(&ctx, id, nullptr, start, found, objective);
    EXPECT_EQ(env->limits, limits);
    if (limits) {
      EXPECT_EQ(limits->nest_count, nest_count);
    }
    EXPECT_EQ(control()->heur_nesting, nesting);
    return st;
  }
  void expect_counts(int id, int64_t succ, int64_t fail, int64_t ticks) {
    for (int k : {id, 0}) {
      SCOPED_TRACE(k);
      EXPECT_EQ(stats()->entry[k].successes, succ);
      EXPECT_EQ(stats()->entry[k].failures, fail);
      EXPECT_EQ(stats()->entry[k].ticks, ticks);
    }
  }
};

// Ids 1 and 25 run nothing, whatever the table holds, and count nothing.
TEST_F(HeurRunner, IdsThatRunNothing) {
  for (int32_t id : {1, 25}) {
    int32_t found = -1;
    double objective = 0;
    EXPECT_EQ(run(id, &found, &objective), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(objective, 1e75);
  }
  EXPECT_EQ(g_script.calls, 0);
  expect_counts(1, 0, 0, 0);
  expect_counts(25, 0, 0, 0);
}

// A run that finds: a success with its work, the node-log line with the
// objective, the caller's open nodes and the run's iterations plus the
// caller's pending ones, then the done test with the control record's
// solution limit, whose solution-limit status goes to the caller.
TEST_F(HeurRunner, FoundRunCountsAndAsksTheDoneTest) {
  g_script.found = 1;
  g_script.objective = 42;
  g_script.charge = 700;
  ctx.solve->counters.lp_iterations = 10;
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 1), 0);
  ASSERT_EQ(mip_control_refresh_settings(env, lp, control()), 0);
  g_search.done_status = ZRV_MIP_SOLUTION_LIMIT;
  int32_t found = 0;
  double objective = 0;
  EXPECT_EQ(run(7, &found, &objective), ZRV_MIP_SOLUTION_LIMIT);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(objective, 42);
  EXPECT_EQ(g_script.nesting, 1);
  // A fresh method's budget: 2e9 raw units.
  EXPECT_DOUBLE_EQ(g_script.budget, 1907.3486328125);
  expect_counts(7, 1, 0, int64_t(g_script.used));
  EXPECT_EQ(g_script.used, 700u);
  EXPECT_EQ(g_search.lines, 1);
  EXPECT_EQ(g_search.line_value, 42);
  EXPECT_EQ(g_search.line_open, 3);
  EXPECT_EQ(g_search.line_iterations, 15);
  EXPECT_EQ(g_search.done_calls, 1);
  EXPECT_EQ(g_search.solution_limit, 1);
}

// Without a solution: a failure when the method used work, nothing but the
// (zero) ticks when it did not; no line, and the done test only when the
// run asks for it after every run (also when the method is skipped).
TEST_F(HeurRunner, RunsWithoutSolution) {
  g_script.charge = 0;
  EXPECT_EQ(run(8), 0);
  expect_counts(8, 0, 0, 0);
  g_script.charge = 300;
  EXPECT_EQ(run(8), 0);
  expect_counts(8, 0, 1, 300);
  EXPECT_EQ(g_search.lines + g_search.done_calls, 0);

  g_search.done_status = ZRV_MIP_SOLUTION_LIMIT;
  ASSERT_EQ(ZRVsetintparam(env, kParamIgnoreGap.number, 1), 0);
  ASSERT_EQ(mip_control_refresh_settings(env, lp, control()), 0);
  EXPECT_EQ(run(8), ZRV_MIP_SOLUTION_LIMIT);
  EXPECT_EQ(g_search.done_calls, 1);
  ASSERT_EQ(ZRVsetdblparam(env, kParamPolishCutoff.number, 0), 0);  // effort 0: nothing runs
  ASSERT_EQ(mip_control_refresh_settings(env, lp, control()), 0);
  const int calls = g_script.calls;
  EXPECT_EQ(run(8), ZRV_MIP_SOLUTION_LIMIT);
  EXPECT_EQ(g_script.calls, calls);
  EXPECT_EQ(g_search.done_calls, 2);
  EXPECT_EQ(g_search.lines, 0);
}

// The runner works with the settings its control record read: a parameter
// changed afterwards counts only once the record takes the settings afresh.
TEST_F(HeurRunner, SettingsComeFromTheControlRecord) {
  ASSERT_EQ(ZRVsetdblparam(env, kParamPolishCutoff.number, 0), 0);  // effort 0: nothing would run
  int calls = g_script.calls;
  EXPECT_EQ(run(8), 0);
  EXPECT_EQ(g_script.calls, calls + 1);
  ASSERT_EQ(mip_control_refresh_settings(env, lp, control()), 0);
  calls = g_script.calls;
  EXPECT_EQ(run(8), 0);
  EXPECT_EQ(g_script.calls, calls);
}

// The status the caller gets: the method's (a deterministic-limit status
// counts as a normal end and becomes 0), else the line's, else the done
// test's (whose deterministic-limit status becomes 0 as well); a method's
// other status is passed up without any bookkeeping.
TEST_F(HeurRunner, StatusPrecedence) {
  struct Case {
    const char *what;
    int method, line, done;
    int32_t found;
    int expected;
    bool recorded;
  } cases[] = {
      {"found, done test ends", 0, 0, ZRV_MIP_SOLUTION_LIMIT, 1, ZRV_MIP_SOLUTION_LIMIT, true},
      {"the line's failure first", 0, ZRVERR_NO_MEMORY, ZRV_MIP_SOLUTION_LIMIT, 1, ZRVERR_NO_MEMORY, true},
      {"method on its budget: done test's", LIMIT_DETTIME, 0, ZRV_MIP_SOLUTION_LIMIT, 1, ZRV_MIP_SOLUTION_LIMIT,
       true},
      {"method on its budget, nothing found", LIMIT_DETTIME, 0, 0, 0, 0, true},
      {"method's failure first, the line still written", ZRVERR_NO_MEMORY, 0, ZRV_MIP_SOLUTION_LIMIT, 1,
       ZRVERR_NO_MEMORY, false},
      {"method's failure without solution", ZRVERR_NO_MEMORY, 0, 0, 0, ZRVERR_NO_MEMORY, false},
      {"done test on a deterministic limit", 0, 0, ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION, 1, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HeurStats before = *stats();
    g_script = MethodScript{};
    g_script.status = c.method;
    g_script.found = c.found;
    g_script.objective = 5;
    g_script.charge = 100;
    g_search = SearchScript{};
    g_search.line_status = c.line;
    g_search.done_status = c.done;
    int32_t found = -1;
    EXPECT_EQ(run(2, &found), c.expected);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(g_search.lines, c.found);
    const HeurStatEntry &a = before.entry[2], &b = stats()->entry[2];
    EXPECT_EQ(b.ticks - a.ticks, c.recorded ? 100 : 0);
    EXPECT_EQ(b.successes + b.failures - a.successes - a.failures, c.recorded ? 1 : 0);
  }
}

// A method that works until the pushed limit stops it ends normally: it
// spent its budget (2e9 raw units), counts as a failure, and the next call
// finds nothing left for it; another method still has its own share.
TEST_F(HeurRunner, BudgetStopsTheMethodAndIsLearned) {
  g_script.until_limit = true;
  EXPECT_EQ(run(10), 0);
  EXPECT_EQ(g_script.calls, 1);
  EXPECT_GE(g_script.used, uint64_t{2000000000});
  EXPECT_LT(g_script.used, uint64_t{2000000000} + 2 * kTick);
  expect_counts(10, 0, 1, int64_t(g_script.used));
  EXPECT_EQ(run(10), 0);
  EXPECT_EQ(g_script.calls, 1);
  g_script.until_limit = false;
  EXPECT_EQ(run(12), 0);
  EXPECT_EQ(g_script.calls, 2);
}

// The node's window from the control record: past half of the node's limit
// the method gets the rest; once it is spent it does not run.
TEST_F(HeurRunner, NodeWindow) {
  MipControl *c = control();
  c->node_mark = 4;
  c->node_counter = 5;
  c->node_tick_limit = 4000 * kTick;
  c->tick_mark = counter_.count;
  tick_add(&counter_, 3000 * kTick);
  EXPECT_EQ(run(3), 0);
  EXPECT_EQ(g_script.calls, 1);
  EXPECT_NEAR(g_script.budget, 1000, 1e-3);
  tick_add(&counter_, 1000 * kTick);
  EXPECT_EQ(run(3), 0);
  EXPECT_EQ(g_script.calls, 1);
  c->node_mark = 5;  // a new node: no window before it starts
  EXPECT_EQ(run(3), 0);
  EXPECT_EQ(g_script.calls, 2);
  EXPECT_DOUBLE_EQ(g_script.budget, 1907.3486328125);
}

// What each id is handed: variants, neighbourhood modes and limits for 1000
// columns, the work limit of the neighbourhood searches (a tenth of the LP
// work here), and the bit-flip settings, halved away from the root.
TEST_F(HeurRunner, ArgumentsById) {
  ctx.solve->nodelp_ticks = 5000000;
  struct Case {
    int32_t id, variant, limit, second;
    uint64_t work;
  } cases[] = {
      {3, 0, 2100000000, 2100000000, 0},   {6, 3, 2100000000, 2100000000, 0},
      {14, -1, 2100000000, 2100000000, 0}, {17, 2, 2100000000, 2100000000, 0},
      {11, 2100000000, 2100000000, 2100000000, 0}, {12, -1, 2100000000, 2100000000, 0},
      {13, 1, 2100000000, 2100000000, 0},  {19, 0, 1000, 2100000000, 500000},
      {20, 0, 333, 2100000000, 500000},    {21, 0, 200, 2100000000, 500000},
      {22, 0, 20, 2100000000, 500000},     {23, 1, 2100000000, 2100000000, 500000},
      {24, 2, 1000, 2100000000, 500000},   {26, 4, 2100000000, 2100000000, 500000},
      {27, 5, 1000, 2100000000, 500000},   {32, 8, 980, 450, 500000},
      {30, 0, 2100000000, 2100000000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(mip_heuristic_manager(&ctx, c.id, nullptr, 4, nullptr, nullptr), 0);
    EXPECT_EQ(g_script.last.id, c.id);
    EXPECT_EQ(g_script.last.start_index, 4);
    EXPECT_EQ(g_script.last.variant, c.variant);
    EXPECT_EQ(g_script.last.neighbourhood_limit, c.limit);
    EXPECT_EQ(g_script.last.second_limit, c.second);
    EXPECT_EQ(g_script.last.work_limit, c.work);
  }
  // The point goes through as given.
  const double point[2] = {1, 2};
  ASSERT_EQ(mip_heuristic_manager(&ctx, 8, point, -1, nullptr, nullptr), 0);
  EXPECT_EQ(g_script.last.point, point);

  ASSERT_EQ(ZRVsetlongparam(env, kParamBitFlipWork.number, 7), 0);
  ASSERT_EQ(ZRVsetdblparam(env, kParamBitFlipEffort.number, 3.0), 0);
  ASSERT_EQ(mip_control_refresh_settings(env, lp, control()), 0);
  struct Flip {
    int64_t node, work_in, work;
    double effort;
  } flips[] = {{0, 7, 7, 3.0}, {5, 7, 3, 1.5}, {5, 0, -2, 1.5}};
  for (const Flip &f : flips) {
    SCOPED_TRACE(f.node);
    control()->node_id = f.node;
    ASSERT_EQ(ZRVsetlongparam(env, kParamBitFlipWork.number, f.work_in), 0);
    ASSERT_EQ(mip_control_refresh_settings(env, lp, control()), 0);
    ASSERT_EQ(mip_heuristic_manager(&ctx, 34, nullptr, -1, nullptr, nullptr), 0);
    EXPECT_EQ(g_script.last.flip_work, f.work);
    EXPECT_EQ(g_script.last.flip_effort, f.effort);
  }
}

// Bad input answers with a status and the outputs set; a limit record that
// cannot be pushed is the status, the method does not run, and the stack
// and the nesting count stay balanced.
TEST_F(HeurRunner, BadInputAndFailingPush) {
  int32_t found = -1;
  double objective = 0;
  EXPECT_EQ(mip_heuristic_manager(&ctx, 0, nullptr, -1, &found, &objective), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(objective, 1e75);
  EXPECT_EQ(mip_heuristic_manager(&ctx, 35, nullptr, -1, nullptr, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(mip_heuristic_manager(nullptr, 7, nullptr, -1, &found, nullptr), ZRVERR_NULL_POINTER);
  HeurContext no_mip = ctx;
  no_mip.mip = nullptr;
  EXPECT_EQ(mip_heuristic_manager(&no_mip, 7, nullptr, -1, nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(heur_delayed_mip_starts(&no_mip, &found, &objective), ZRVERR_NULL_POINTER);
  EXPECT_EQ(g_script.calls, 0);

  // Each allocation the push makes, failed in turn: the push either gets
  // over it (the method then runs under its budget) or fails, and the
  // method does not run.
  int failed = 0;
  for (int64_t nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(nth);
    g_script = MethodScript{};
    int st = 0;
    // The push takes its blocks from the environment's block cache: emptied,
    // the cache allocates them anew, as on a run's first push.
    mem_cache_drain(env->block_cache);
    {
      FailAllocation fail(nth);
      st = run(7);
    }
    if (st) {
      ++failed;
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      EXPECT_EQ(g_script.calls, 0);
    } else {
      EXPECT_EQ(g_script.calls, 1);
      EXPECT_DOUBLE_EQ(g_script.budget, 1907.3486328125);
    }
  }
  EXPECT_GT(failed, 0);  // the failing push was met
  expect_counts(7, 0, 0, 0);
}

// The method table's registration rules.
TEST_F(HeurRunner, Registration) {
  heur_method_table = HeurMethodTable{};
  const HeurMethodEntry ok{9, "fixing", stand_in};
  EXPECT_EQ(heur_method_register(&ok), 0);
  EXPECT_EQ(heur_method_table.entry[9], &ok);
  EXPECT_EQ(heur_method_register(&ok), ZRVERR_BAD_ARGUMENT);
  const HeurMethodEntry bad[] = {{1, "x", stand_in}, {25, "x", stand_in}, {35, "x", stand_in},
                                 {0, "x", stand_in}, {4, nullptr, stand_in}, {4, "x", nullptr}};
  for (const HeurMethodEntry &e : bad) EXPECT_EQ(heur_method_register(&e), ZRVERR_BAD_ARGUMENT) << e.id;
  EXPECT_EQ(heur_method_register(nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(heur_method_table.entry[4], nullptr);
}

// The kept MIP starts, each tried by the start search and then the repair:
// ids 11 and 26 in turn with the start's index; a solution of one run is
// reported; a failing run stops the walk with its status.
TEST_F(HeurRunner, DelayedMipStarts) {
  MipSolveRecord *solve = ctx.solve;
  double *starts[2] = {nullptr, nullptr};
  solve->repair_starts = starts;
  solve->repair_start_count = 2;
  struct Reset {
    MipSolveRecord *s;
    ~Reset() { s->repair_starts = nullptr, s->repair_start_count = 0; }
  } reset{solve};

  int32_t found = -1;
  double objective = 0;
  const int32_t nesting = control()->heur_nesting;
  EXPECT_EQ(heur_delayed_mip_starts(&ctx, &found, &objective), 0);
  const std::vector<std::pair<int32_t, int32_t>> all = {{11, 0}, {26, 0}, {11, 1}, {26, 1}};
  EXPECT_EQ(g_script.runs, all);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(objective, 1e75);
  EXPECT_EQ(g_script.nesting, nesting + 2);  // the walk's and the run's
  EXPECT_EQ(control()->heur_nesting, nesting);

  g_script = MethodScript{};
  g_script.found = 1;
  g_script.objective = 8;
  g_script.status = ZRVERR_NO_MEMORY;
  EXPECT_EQ(heur_delayed_mip_starts(&ctx, &found, &objective), ZRVERR_NO_MEMORY);
  EXPECT_EQ(g_script.runs.size(), 1u);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(objective, 8);
  EXPECT_EQ(control()->heur_nesting, nesting);
}

// ---------------------------------------------------------------------------
// Inside the search: a node heuristic of the heuristic table runs a method
// through the runner at every node. The method sees the node's window
// opened by node processing (the node started, no per-node limit), the
// nesting count raised once and a finite budget; with one thread each run
// is in the statistics of the solve record the next run sees; and the
// search still ends at the model's published optimum.

struct InSearch {
  std::atomic<int> runs{0};
  std::atomic<int> faults{0};
  int threads = 1;
};
InSearch g_in_search;

// Set while the probe entry runs the method: the schedules of the search
// run the same id at other points, which the method leaves alone (no work,
// so no statistics).
thread_local bool t_in_probe = false;

int in_search_method(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  *found = 0;
  *objective = 1e75;
  if (!t_in_probe) return 0;
  InSearch &s = g_in_search;
  const MipControl *c = heur_control(ctx);
  const HeurStats *stats = heur_stats_of(ctx->solve);
  const bool ok = c->node_counter == c->node_mark + 1 && c->node_tick_limit == TICK_NO_LIMIT &&
                  c->heur_nesting == 1 && limit_tick_budget(ctx->env) < 1e75 && stats &&
                  (s.threads > 1 || stats->entry[18].failures == s.runs.load());
  if (!ok) ++s.faults;
  ++s.runs;
  tick_add(env_counter(ctx->env), 1000);
  *found = 0;
  *objective = 1e75;
  return 0;
}

int node_entry_run(const HeuristicCall *call, int32_t *found, double *objective) {
  HeurContext ctx;
  heur_context_from_call(call, &ctx);
  if (heur_control(&ctx) != call->control) ++g_in_search.faults;
  t_in_probe = true;
  const int status = mip_heuristic_manager(&ctx, 18, nullptr, -1, found, objective);
  t_in_probe = false;
  return status;
}

const HeurMethodEntry kInSearchMethod{18, "counting dive", in_search_method};
const HeuristicEntry kNodeEntry{"runner probe", HEUR_NODE, 0, 1, -1, false, node_entry_run};

class HeurRunnerInSearch : public MipTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeurRunnerInSearch, NodeRunsSeeTheirWindowAndStatistics) {
  if (!load("p0033")) GTEST_SKIP() << "missing " << miplib3_file("p0033") << " (set ZARNO_TEST_DATA)";
  MethodTableGuard table;
  heur_method_table.entry[18] = &kInSearchMethod;
  ASSERT_EQ(mip_heuristic_register(&kNodeEntry), 0);
  struct Unregister {
    ~Unregister() { mip_heuristic_unregister(&kNodeEntry); }
  } unregister;
  g_in_search.runs = 0;
  g_in_search.faults = 0;
  g_in_search.threads = GetParam();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, GetParam()), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, -1), 0);
  expect_published_optimum("p0033");
  EXPECT_GT(g_in_search.runs.load(), 0);
  EXPECT_EQ(g_in_search.faults.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, HeurRunnerInSearch, ::testing::Values(1, 2));

}  // namespace
