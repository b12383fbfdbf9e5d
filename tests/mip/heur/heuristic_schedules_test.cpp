// The schedules of the heuristics as tables of the method ids a recording
// method sees: the method lists at the root and at nodes (back-off after
// failures, the randomised list's shares and generator steps, the steps
// that wait for a first incumbent, the switches of the bit-flip search,
// integer diving and the propagation dive, the node skip), the
// node-heuristic driver (RINS settings, time limits, repair of MIP starts,
// the root loop's reduced calls) and the improvement driver (random fixing,
// crossovers after a restart), the points of call's rules for nodes, and
// bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "heur_test_support.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_schedules.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "zarno.h"

namespace {

// What the recording methods saw: one entry per run, with the MIP start
// the run was about.
struct Seen {
  int32_t id;
  int32_t start;
};
std::vector<Seen> g_seen;
// Per id: the run finds a solution of this objective (1e75: none), and the
// status it returns.
double g_finds[MIP_HEUR_METHOD_COUNT];
int g_status[MIP_HEUR_METHOD_COUNT];
// Ticks (deterministic time) a run spends.
double g_spend = 0.0;

int record(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  g_seen.push_back({run->id, run->start_index});
  if (g_spend > 0) tick_add(env_counter(ctx->env), tick_from_dettime(g_spend));
  if (g_finds[run->id] < 1e75) {
    *found = 1;
    *objective = g_finds[run->id];
  }
  return g_status[run->id];
}

// Installs a recording method for every id that runs something and puts the
// table back afterwards.
struct RecordingMethods : InstalledMethods {
  RecordingMethods() : InstalledMethods("recording", record) {
    for (int32_t id = 0; id < MIP_HEUR_METHOD_COUNT; ++id) {
      g_finds[id] = 1e75;
      g_status[id] = 0;
    }
    g_seen.clear();
    g_spend = 0.0;
  }
};

std::vector<int32_t> ids() {
  std::vector<int32_t> v;
  for (const Seen &s : g_seen) v.push_back(s.id);
  return v;
}

bool saw(int32_t id) {
  return std::any_of(g_seen.begin(), g_seen.end(), [&](const Seen &s) { return s.id == id; });
}

std::string show(const std::vector<int32_t> &v) {
  std::string s;
  for (int32_t id : v) s += std::to_string(id) + " ";
  return s;
}

// A clock the test moves: the run timer and the limit records read it.
double g_clock = 1000.0;
double test_clock(Environment *) { return g_clock; }

class ScheduleTest : public MipTest {
 protected:
  RecordingMethods methods;
  std::vector<double> start_a, start_b;
  double *starts[2] = {nullptr, nullptr};

  void SetUp() override {
    MipTest::SetUp();
    timer_clock_hook = test_clock;
    g_clock = 1000.0;
  }
  void TearDown() override {
    if (lp && lp->mip && lp->mip->solve) {
      lp->mip->solve->repair_starts = nullptr;
      lp->mip->solve->repair_start_count = 0;
    }
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    while (env && env->limits) limit_pop(env);
    timer_clock_hook = nullptr;
    MipTest::TearDown();
  }

  // Four binaries and one continuous column (not a pure integer program)
  // under one row, with the run records of a search.
  void make(const std::string &types = "BBBBC") {
    const int n = static_cast<int>(types.size());
    add_cols(n);
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    std::string t = types;
    ASSERT_EQ(ZRVcopyctype(env, lp, t.data()), 0);
    std::vector<std::pair<int, double>> row;
    for (int j = 0; j < n; ++j) row.push_back({j, 1.0});
    add_row(row, 'L', 3.0);
    make_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(lp->mip->solve->incumbent, nullptr);
  }
  // The control record made again, for settings read when it is made.
  void remake_control() {
    mip_control_free(&lp->mip->control, 2, nullptr);
    ASSERT_EQ(mip_control_create(env, lp), 0);
  }

  MipSolveRecord *solve() { return lp->mip->solve; }
  MipControl *control() { return lp->mip->control; }

  HeurContext context() {
    HeurContext ctx{};
    ctx.env = env;
    ctx.solve = solve();
    ctx.mip_problem = lp;
    ctx.lp = lp;
    ctx.mip = lp->mip;
    ctx.thread_count = 1;
    ctx.open_nodes = 1;
    return ctx;
  }

  // An incumbent of objective z found at nodes done, in pass (the restart
  // count then), with a vector unless bare, carrying tag.
  void incumbent(double z, int64_t nodes = 0, int32_t pass = 0, int32_t tag = 0, bool bare = false) {
    std::vector<double> x(lp->data->ncols, 0.0);
    int32_t accepted = 0;
    if (bare)
      ASSERT_EQ(incumbent_update_simple(solve()->incumbent, env, 0, pass, nodes, nodes, z, 0, tag, &accepted), 0);
    else
      ASSERT_EQ(incumbent_update(solve()->incumbent, env, nullptr, nullptr, 0, pass, z, nodes, nodes, 0, tag,
                                 x.data(), 0, 0, nullptr, 0, nullptr, nullptr, 0, &accepted),
                0);
    ASSERT_EQ(accepted, 1);
  }
  void nodes_done(int64_t n) { solve()->counters.nodes_done = n; }

  // The lists at the root or at a node (use_list 1, pass 0); the ids run.
  std::vector<int32_t> lists(int32_t at_root, int32_t use_list = 1, int64_t pass = 0, int *status = nullptr) {
    g_seen.clear();
    HeurContext ctx = context();
    int32_t found = 0;
    double value = 0;
    const int st = heur_run_method_lists(&ctx, at_root, pass, use_list, &found, &value);
    if (status) *status = st;
    else EXPECT_EQ(st, 0);
    return ids();
  }
  std::vector<int32_t> node_heuristics(int32_t at_root, int32_t full, int *status = nullptr) {
    g_seen.clear();
    HeurContext ctx = context();
    int32_t found = 0;
    double value = 0;
    const int st = mip_node_heuristics(&ctx, at_root, full, &found, &value);
    if (status) *status = st;
    else EXPECT_EQ(st, 0);
    return ids();
  }
  std::vector<int32_t> improvement() {
    g_seen.clear();
    HeurContext ctx = context();
    int32_t found = 0;
    double value = 0;
    EXPECT_EQ(mip_node_improvement_heuristics(&ctx, &found, &value), 0);
    return ids();
  }
  // Two kept MIP starts for the repair.
  void keep_starts() {
    start_a.assign(lp->data->ncols, 0.0);
    start_b.assign(lp->data->ncols, 1.0);
    starts[0] = start_a.data();
    starts[1] = start_b.data();
    solve()->repair_starts = starts;
    solve()->repair_start_count = 2;
  }
  // A setting changed; a control record made before takes it up, as a
  // later run would.
  void set_int(int param, int value) {
    ASSERT_EQ(ZRVsetintparam(env, param, value), 0);
    refresh();
  }
  void set_long(int param, long long value) {
    ASSERT_EQ(ZRVsetlongparam(env, param, value), 0);
    refresh();
  }
  void set_dbl(int param, double value) {
    ASSERT_EQ(ZRVsetdblparam(env, param, value), 0);
    refresh();
  }
  void refresh() {
    if (lp->mip && lp->mip->control) {
      ASSERT_EQ(mip_control_refresh_settings(env, lp, control()), 0);
    }
  }
};

// The generator as the lists step it.
uint64_t lcg(uint64_t s) { return s * 6364136223846793005ULL + 1442695040888963407ULL; }

// ---------------------------------------------------------------------------
// Method lists.

TEST_F(ScheduleTest, RootListsRunInOrderUntilAnIncumbentExists) {
  make();
  control()->frac_count = 3;
  // No incumbent: the whole list (id 34 waits for its timing bit).
  EXPECT_EQ(lists(1), (std::vector<int32_t>{2, 3, 8, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 33, 18}));
  // With an incumbent, or with only a user cutoff, the steps that wait for
  // the first incumbent are silent (integer diving too, in its automatic
  // mode).
  incumbent(2.0);
  EXPECT_EQ(lists(1), (std::vector<int32_t>{2, 3, 8, 4, 5, 6, 7}));
}

TEST_F(ScheduleTest, UserCutoffCountsAsIncumbentForTheLists) {
  make();
  incumbent_apply_user_cutoff(env, solve()->incumbent, 5.0);
  ASSERT_LT(incumbent_heuristic_cutoff(solve()->incumbent), 1e75);
  EXPECT_EQ(lists(1), (std::vector<int32_t>{2, 3, 8, 4, 5, 6, 7}));
}

TEST_F(ScheduleTest, ListSwitches) {
  struct Case {
    const char *what;
    int param;
    int value;
    bool incumbent;
    int32_t at_root;
    std::vector<int32_t> expect_in, expect_out;
  };
  const std::vector<Case> cases = {
      {"propagation dive off", kParamHeuristicMethod33.number, 0, false, 1, {18}, {33}},
      {"integer diving never", kParamIntegerDiveMode.number, -1, false, 1, {33}, {18}},
      {"integer diving only without incumbent", kParamIntegerDiveMode.number, 1, true, 1, {}, {18}},
      {"integer diving always", kParamIntegerDiveMode.number, 2, true, 1, {18}, {}},
      {"integer diving off with the pump off", ZRV_PARAM_FPHEUR, -1, false, 1, {33}, {18}},
      {"pump at the root's first pass", ZRV_PARAM_FPHEUR, 1, false, 1, {10}, {}},
      {"bit-flip search at the root", kParamHeuristicMethod34.number, 2, false, 1, {34}, {}},
      {"bit-flip search not at a node with the root bit", kParamHeuristicMethod34.number, 2, false, 0, {}, {34}},
      {"bit-flip search at a node", kParamHeuristicMethod34.number, 4, false, 0, {34}, {}},
      {"bit-flip search waits for no incumbent", kParamHeuristicMethod34.number, 2, true, 1, {}, {34}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    make();
    set_int(c.param, c.value);
    if (c.incumbent) incumbent(2.0);
    control()->heur_freq = 1;  // no back-off at a node
    const std::vector<int32_t> seen = lists(c.at_root);
    for (int32_t id : c.expect_in) EXPECT_TRUE(saw(id)) << id << ": " << show(seen);
    for (int32_t id : c.expect_out) EXPECT_FALSE(saw(id)) << id << ": " << show(seen);
  }
}

// Fix-and-prove runs at the root at MIP emphasis 3 while conflict analysis
// is on: its mode not negative and the solve record holding the conflict
// pool.
TEST_F(ScheduleTest, FixAndProveNeedsEmphasisThreeAndConflictAnalysis) {
  struct Case {
    int emphasis, analysis;
    int32_t at_root;
    bool pool, runs;
  };
  const Case cases[] = {{3, 0, 1, true, true},  {3, 1, 1, true, true},   {3, -1, 1, true, false},
                        {2, 0, 1, true, false}, {3, 0, 0, true, false},  {3, 0, 1, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("emphasis " + std::to_string(c.emphasis) + ", analysis " + std::to_string(c.analysis) +
                 (c.at_root ? " at the root" : " at a node") + (c.pool ? "" : ", no pool"));
    TearDown();
    SetUp();
    make();
    ASSERT_NE(solve()->conflicts, nullptr);
    set_int(ZRV_PARAM_MIPEMPHASIS, c.emphasis);
    set_int(kParamNumericsAnalysis.number, c.analysis);
    control()->heur_freq = 1;
    ConflictPool *pool = solve()->conflicts;
    if (!c.pool) solve()->conflicts = nullptr;
    const std::vector<int32_t> seen = lists(c.at_root);
    solve()->conflicts = pool;
    EXPECT_EQ(saw(MIP_HEUR_FIX_AND_PROVE), c.runs) << show(seen);
  }
}

TEST_F(ScheduleTest, BitFlipSearchAfterAnIncumbentNeedsTargetAndStartType) {
  make();
  set_int(kParamHeuristicMethod34.number, 2);
  incumbent(2.0);
  set_dbl(kParamBitFlipEffort.number, 0.5);
  lists(1);
  EXPECT_FALSE(saw(34));
  set_int(kParamBitFlipStartType.number, 1);
  lists(1);
  EXPECT_TRUE(saw(34));
}

TEST_F(ScheduleTest, BackOffAfterFailures) {
  struct Case {
    int64_t failures, g, heur_freq;
    bool list_runs;
  };
  const Case cases[] = {
      {10, 30, 0, true},  {11, 30, 0, false}, {11, 40, 0, true},  {21, 20, 0, false}, {21, 40, 0, true},
      {31, 40, 0, false}, {31, 80, 0, true},  {41, 80, 0, false}, {41, 200, 0, false}, {41, 400, 0, true},
      {41, 30, 1, true},  {41, 0, 0, true},
  };
  make();
  incumbent(2.0);  // so that only the list's own methods follow it
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + " failures at G " + std::to_string(c.g));
    control()->heur_freq = c.heur_freq;
    control()->heur_block.list_failures = c.failures;
    // G is nodes done over the divisor.
    control()->node_divisor = 2;
    nodes_done(2 * c.g + 1);
    const std::vector<int32_t> seen = lists(1);
    EXPECT_EQ(saw(4), c.list_runs) << show(seen);
    // Shift search runs without the list only on a pure integer program or
    // with a fixed frequency.
    EXPECT_EQ(saw(8), c.list_runs || c.heur_freq != 0) << show(seen);
  }
}

TEST_F(ScheduleTest, ListFailuresAndSuccessesAreCounted) {
  make();
  incumbent(2.0);
  g_finds[5] = 1.5;
  lists(1);
  // 4 failed, 5 found (resetting the run), 6 and 7 failed again.
  EXPECT_EQ(control()->heur_block.list_successes[2], 1);
  EXPECT_EQ(control()->heur_block.list_successes[1], 0);
  EXPECT_EQ(control()->heur_block.list_failures, 0);  // the call found a solution
  g_finds[5] = 1e75;
  lists(1);
  EXPECT_EQ(control()->heur_block.list_failures, 4);
}

TEST_F(ScheduleTest, FractionalCapOfTheRoundingDive) {
  make();
  incumbent(2.0);
  control()->frac_count = 200;
  lists(1);
  EXPECT_TRUE(saw(7));
  control()->frac_count = 201;
  lists(1);
  EXPECT_FALSE(saw(7));
  EXPECT_TRUE(saw(6));
}

TEST_F(ScheduleTest, GeneratorStepsFourTimesPerCall) {
  make();
  for (int32_t at_root : {1, 0}) {
    SCOPED_TRACE(at_root);
    const uint64_t before = control()->heur_block.random_state;
    lists(at_root);
    EXPECT_EQ(control()->heur_block.random_state, lcg(lcg(lcg(lcg(before)))));
  }
  // Without the list the generator stays.
  const uint64_t before = control()->heur_block.random_state;
  lists(0, 0);
  EXPECT_EQ(control()->heur_block.random_state, before);
}

TEST_F(ScheduleTest, NodeShareOfEachListMethodIsAQuarterWithoutSuccesses) {
  make();
  incumbent(2.0);
  control()->heur_freq = 1;
  const int calls = 4000;
  int runs[8] = {};
  for (int k = 0; k < calls; ++k) {
    lists(0);
    for (const Seen &s : g_seen)
      if (s.id >= 4 && s.id <= 7) ++runs[s.id];
  }
  // 3/12 of the calls each; five standard deviations (about 27 runs).
  for (int id = 4; id <= 7; ++id) EXPECT_NEAR(runs[id], calls / 4, 140) << id;
  // A method with many successes runs nearly always.
  control()->heur_block.list_successes[3] = 1000000;
  int six = 0;
  for (int k = 0; k < 200; ++k) six += (lists(0), saw(6)) ? 1 : 0;
  EXPECT_GE(six, 195);
}

TEST_F(ScheduleTest, NodeSkipAndTheRootsSetting) {
  make();
  incumbent(2.0);
  control()->node_skip = 1;
  EXPECT_EQ(lists(0, 0), (std::vector<int32_t>{3}));
  // The root clears it, and leaves the run's setting for the tree.
  control()->incumbent_local_branching_off = 1;
  EXPECT_EQ(lists(1, 0).front(), 2);
  EXPECT_EQ(control()->node_skip, 1);
  control()->incumbent_local_branching_off = 0;
  lists(1, 0);
  EXPECT_EQ(control()->node_skip, 0);
}

std::vector<int> g_profile_codes;
int note_profile(ZRVENVptr, int code, void *) {
  g_profile_codes.push_back(code);
  return 0;
}

TEST_F(ScheduleTest, ProfilingCallbackAroundTheLists) {
  make();
  g_profile_codes.clear();
  ASSERT_EQ(ZRVsetprofcallbackfunc(env, note_profile, nullptr), 0);
  g_status[3] = ZRVERR_NO_MEMORY;  // also when a method fails
  int status = 0;
  lists(0, 1, 0, &status);
  EXPECT_EQ(status, ZRVERR_NO_MEMORY);
  EXPECT_EQ(g_profile_codes, (std::vector<int>{6, 7}));
  ASSERT_EQ(ZRVsetprofcallbackfunc(env, nullptr, nullptr), 0);
}

TEST_F(ScheduleTest, ShiftSearchOnAPureIntegerProgram) {
  make("BBIB");
  EXPECT_EQ(lists(0, 0), (std::vector<int32_t>{2, 3, 8}));
}

TEST_F(ScheduleTest, ProgressLineOnlyAtTheFirstRootWithDisplay) {
  make();
  incumbent(2.0);
  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results, sink);
  control()->heur_freq = 1;  // no tick budget
  g_spend = 6000.0;          // two runs pass the 10000 ticks between lines
  struct Case {
    int32_t at_root, display, restarts;
    bool printed;
  };
  for (const Case c : {Case{1, 1, 0, true}, Case{1, 0, 0, false}, Case{0, 1, 0, false}, Case{1, 2, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.at_root) + " " + std::to_string(c.display) + " " + std::to_string(c.restarts));
    results.clear();
    control()->display = c.display;
    solve()->summary.restart_count = c.restarts;
    control()->heur_block.list_successes[1] = 1000000;  // at a node too the list runs
    control()->heur_block.list_successes[2] = 1000000;
    control()->heur_block.list_successes[3] = 1000000;
    control()->heur_block.list_successes[4] = 1000000;
    lists(c.at_root);
    EXPECT_EQ(results.find("Heuristic still looking.\n") != std::string::npos, c.printed) << results;
  }
  msg_del_func_destination(env, res, &results, sink);
}

TEST_F(ScheduleTest, ListErrorsEndTheWalkAndKeepWhatWasFound) {
  make();
  g_finds[3] = 4.0;
  g_status[8] = ZRVERR_NO_MEMORY;
  control()->incumbent_local_branching_off = 1;
  HeurContext ctx = context();
  int32_t found = 0;
  double value = 0;
  EXPECT_EQ(heur_run_method_lists(&ctx, 1, 0, 1, &found, &value), ZRVERR_NO_MEMORY);
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 3, 8}));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(value, 4.0);
  // The end steps ran: nesting back, the node skip set.
  EXPECT_EQ(control()->heur_nesting, 0);
  EXPECT_EQ(control()->node_skip, 1);
  // Bad input answers with a status.
  EXPECT_EQ(heur_run_method_lists(nullptr, 1, 0, 1, &found, &value), ZRVERR_NULL_POINTER);
  EXPECT_EQ(heur_run_method_lists(&ctx, 1, 0, 1, nullptr, &value), ZRVERR_NULL_POINTER);
  HeurContext bare{};
  bare.env = env;
  EXPECT_EQ(heur_run_method_lists(&bare, 1, 0, 1, &found, &value), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_node_heuristics(&bare, 1, 1, &found, &value), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_node_improvement_heuristics(&bare, &found, &value), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_node_heuristics(nullptr, 1, 1, &found, &value), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_node_improvement_heuristics(&ctx, nullptr, &value), ZRVERR_NULL_POINTER);
}

// ---------------------------------------------------------------------------
// Node-heuristic driver.

TEST_F(ScheduleTest, RinsBySetting) {
  struct Case {
    long long rins;
    int64_t ordinal;
    int32_t at_root;
    int32_t tag;
    int32_t expect;  // the RINS id run, 0 none
  };
  const Case cases[] = {
      {-1, 0, 1, 1, 0},   {-1, 100, 0, 0, 0},  {-1, 1000, 0, 0, 0}, {0, 1000, 0, 0, 21}, {0, 2000, 0, 0, 21},
      {0, 200, 0, 0, 22}, {0, 400, 0, 0, 22},  {0, 100, 0, 0, 0},   {0, 0, 1, 1, 20},    {0, 0, 1, 0, 21},
      {5, 10, 0, 0, 19},  {5, 7, 0, 0, 0},     {5, 1000, 0, 0, 19}, {-2, 100, 0, 0, 19}, {-2, 50, 0, 0, 0},
      {-2, 1000, 0, 0, 19},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("RINSHEUR " + std::to_string(c.rins) + " at ordinal " + std::to_string(c.ordinal));
    TearDown();
    SetUp();
    set_long(ZRV_PARAM_RINSHEUR, c.rins);
    make();
    incumbent(2.0, 0, 0, c.tag);
    nodes_done(c.ordinal);
    const std::vector<int32_t> seen = node_heuristics(c.at_root, 1);
    std::vector<int32_t> rins;
    for (int32_t id : seen)
      if (id >= 19 && id <= 22) rins.push_back(id);
    EXPECT_EQ(rins, c.expect ? std::vector<int32_t>{c.expect} : std::vector<int32_t>{}) << show(seen);
  }
}

TEST_F(ScheduleTest, RinsNearATimeLimit) {
  struct Case {
    int emphasis;
    double elapsed;
    int64_t ordinal;
    int32_t expect;
  };
  const Case cases[] = {
      {0, 95, 100, 20}, {0, 95, 1000, 20}, {0, 95, 250, 0},   {0, 50, 200, 22},
      {0, 50, 1000, 21}, {0, 50, 100, 0},  {2, 95, 100, 0},   {2, 95, 200, 22}, {2, 95, 1000, 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("emphasis " + std::to_string(c.emphasis) + ", " + std::to_string(c.elapsed) + " of 100 s, ordinal " +
                 std::to_string(c.ordinal));
    TearDown();
    SetUp();
    set_int(ZRV_PARAM_MIPEMPHASIS, c.emphasis);
    make();
    ASSERT_EQ(limit_push_with(env, 100.0, 1e75), 0);
    ASSERT_NEAR(limit_time_budget(env), 100.0, 1e-9);
    incumbent(2.0, 0, 0, 0);
    nodes_done(c.ordinal);
    g_clock += c.elapsed;
    const std::vector<int32_t> seen = node_heuristics(0, 1);
    std::vector<int32_t> rins;
    for (int32_t id : seen)
      if (id >= 19 && id <= 22) rins.push_back(id);
    EXPECT_EQ(rins, c.expect ? std::vector<int32_t>{c.expect} : std::vector<int32_t>{}) << show(seen);
  }
}

TEST_F(ScheduleTest, RootLoopGetsOnlyTheAutomaticRins) {
  for (bool with_incumbent : {false, true}) {
    SCOPED_TRACE(with_incumbent);
    TearDown();
    SetUp();
    set_long(kParamNodeFixingSearchFreq.number, 1);
    set_long(kParamIntegralFixingSearchFreq.number, 1);
    set_int(kParamAuxFeasibility.number, 1);
    set_int(ZRV_PARAM_LBHEUR, 1);
    set_long(ZRV_PARAM_RINSHEUR, 1);
    make();
    keep_starts();
    if (with_incumbent) incumbent(2.0);
    // The full root call runs them; the root loop's none of them.
    const std::vector<int32_t> full = node_heuristics(1, 1);
    if (with_incumbent) EXPECT_EQ(full, (std::vector<int32_t>{32, 19, 11, 26, 11, 26, 29})) << show(full);
    else EXPECT_EQ(full, (std::vector<int32_t>{24, 28, 32, 11, 26, 11, 26})) << show(full);
    EXPECT_EQ(node_heuristics(1, 0), std::vector<int32_t>{});
    // At a node id 27 joins, the root-only ones leave.
    const std::vector<int32_t> node = node_heuristics(0, 1);
    EXPECT_TRUE(std::find(node.begin(), node.end(), 27) != node.end()) << show(node);
    for (int32_t id : {28, 32, 29}) EXPECT_TRUE(std::find(node.begin(), node.end(), id) == node.end()) << show(node);
  }
  // The automatic rule reaches the root loop.
  TearDown();
  SetUp();
  make();
  incumbent(2.0);
  EXPECT_EQ(node_heuristics(1, 0), (std::vector<int32_t>{21}));
}

TEST_F(ScheduleTest, RepairOfMipStartsByRepairTries) {
  struct Case {
    long long tries;
    int32_t at_root, restarts;
    std::vector<int64_t> ordinals_run;  // of 0, 50, ..., 400
  };
  const std::vector<Case> cases = {
      {3, 0, 0, {0, 100, 200}},
      {0, 0, 0, {}},
      {0, 1, 0, {0, 50, 100, 150, 200, 250, 300, 350, 400}},
      {0, 1, 1, {}},
      {-1, 1, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("REPAIRTRIES " + std::to_string(c.tries) + " root " + std::to_string(c.at_root));
    TearDown();
    SetUp();
    set_long(ZRV_PARAM_REPAIRTRIES, c.tries);
    make();
    keep_starts();
    solve()->summary.restart_count = c.restarts;
    std::vector<int64_t> ran;
    for (int64_t o = 0; o <= 400; o += 50) {
      nodes_done(o);
      node_heuristics(c.at_root, 1);
      // The repair's runs: each start through ids 11 and 26.
      std::vector<int32_t> repair, starts;
      for (const Seen &s : g_seen)
        if (s.id == 11 || s.id == 26) repair.push_back(s.id), starts.push_back(s.start);
      if (repair.empty()) continue;
      ran.push_back(o);
      EXPECT_EQ(repair, (std::vector<int32_t>{11, 26, 11, 26}));
      EXPECT_EQ(starts, (std::vector<int32_t>{0, 0, 1, 1}));
    }
    EXPECT_EQ(ran, c.ordinals_run);
  }
}

TEST_F(ScheduleTest, RepairMessagesAndAFoundKeptWithAnError) {
  make();
  keep_starts();
  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results, sink);
  set_int(ZRV_PARAM_MIPDISPLAY, 1);
  node_heuristics(1, 1);
  EXPECT_NE(results.find("Repair heuristic found nothing.\n"), std::string::npos) << results;
  // The first repair step finds a solution and fails: the solution is
  // reported with the status, and the repair stops.
  results.clear();
  g_finds[11] = 3.0;
  g_status[11] = ZRVERR_NO_MEMORY;
  HeurContext ctx = context();
  int32_t found = 0;
  double value = 0;
  g_seen.clear();
  EXPECT_EQ(mip_node_heuristics(&ctx, 1, 1, &found, &value), ZRVERR_NO_MEMORY);
  EXPECT_EQ(ids(), (std::vector<int32_t>{32, 11}));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(value, 3.0);
  EXPECT_NE(results.find("Repair heuristic succeeded.\n"), std::string::npos) << results;
  EXPECT_EQ(control()->heur_nesting, 0);
  // Quiet without the display.
  results.clear();
  set_int(ZRV_PARAM_MIPDISPLAY, 0);
  g_status[11] = 0;
  node_heuristics(1, 1);
  EXPECT_EQ(results, "");
  msg_del_func_destination(env, res, &results, sink);
}

TEST_F(ScheduleTest, NodeSkipStopsBothDrivers) {
  make();
  incumbent(2.0);
  keep_starts();
  control()->node_skip = 1;
  control()->strategy_heuristic_freq = 1;
  EXPECT_EQ(node_heuristics(1, 1), std::vector<int32_t>{});
  EXPECT_EQ(improvement(), std::vector<int32_t>{});
  EXPECT_EQ(control()->heur_nesting, 0);
}

// ---------------------------------------------------------------------------
// Improvement driver.

TEST_F(ScheduleTest, RandomFixingAndCrossovers) {
  make();
  // Found at 100 nodes in the first pass; now 300 nodes done.
  incumbent(2.0, 100, 0);
  nodes_done(300);
  control()->strategy_heuristic_freq = 7;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{}));
  control()->strategy_heuristic_freq = 3;
  // Random fixing; the history crossover after 100 ordinals needs a plain
  // node since the incumbent.
  EXPECT_EQ(improvement(), (std::vector<int32_t>{23}));
  solve()->counters.plain_node_counter = 1;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{23, 31}));
  // The pool crossover: every 50th ordinal once the incumbent and the
  // crossover's last run are 50 ordinals back and two plain nodes passed.
  control()->strategy_heuristic_freq = 0;
  control()->polish_heuristic_freq = 50;
  control()->crossover_nodes = 280;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{31}));
  control()->crossover_nodes = 250;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{31}));
  solve()->counters.plain_node_counter = 2;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{30, 31}));
  // Frequency 1 runs at every call.
  control()->polish_heuristic_freq = 1;
  control()->crossover_nodes = 300;
  solve()->counters.plain_node_counter = 0;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{30}));
  // The history crossover's own spacing.
  control()->polish_heuristic_freq = 0;
  solve()->counters.plain_node_counter = 1;
  control()->heur.history_spacing = 250;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{}));
  control()->heur.history_spacing = 200;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{31}));
}

TEST_F(ScheduleTest, CrossoversAfterARestart) {
  make();
  incumbent(2.0, 300, 0);
  nodes_done(300);
  control()->polish_heuristic_freq = 50;
  control()->crossover_nodes = 300;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{}));
  // Found before the latest restart: its age is unknown, so both run at
  // each multiple (id 31 at every call).
  solve()->summary.restart_count = 1;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{30, 31}));
  nodes_done(301);
  EXPECT_EQ(improvement(), (std::vector<int32_t>{31}));
  // Heuristics off: the history crossover only with its own spacing.
  control()->heur_freq = -1;
  EXPECT_EQ(improvement(), (std::vector<int32_t>{}));
}

TEST_F(ScheduleTest, RandomFixingNearATimeLimit) {
  struct Case {
    int emphasis;
    double polish_time, elapsed;
    int64_t ordinal;
    bool runs;
  };
  const Case cases[] = {{0, 0, 95, 100, true}, {0, 0, 95, 150, false}, {0, 0, 80, 100, false},
                        {2, 0, 95, 100, false}, {0, 10, 95, 100, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.emphasis) + " " + std::to_string(c.elapsed) + " " + std::to_string(c.ordinal));
    TearDown();
    SetUp();
    set_int(ZRV_PARAM_MIPEMPHASIS, c.emphasis);
    set_dbl(ZRV_PARAM_POLISHTIME, c.polish_time);
    make();
    ASSERT_EQ(limit_push_with(env, 100.0, 1e75), 0);
    incumbent(2.0, c.ordinal, 0);
    nodes_done(c.ordinal);
    g_clock += c.elapsed;
    improvement();
    EXPECT_EQ(saw(23), c.runs);
  }
}

// ---------------------------------------------------------------------------
// The points of call through the heuristic table.

TEST_F(ScheduleTest, NodeCallsByFrequency) {
  struct Case {
    int64_t heur_freq;
    int emphasis;
    int64_t ordinal;
    int32_t fractional;
    bool lists_run, shift_search;
  };
  const Case cases[] = {
      {0, 0, 10, 1, true, true},  {0, 0, 20, 1, true, true},   {0, 0, 15, 1, false, false},
      {0, 0, 10, 0, false, false}, {0, 0, 0, 1, false, false}, {3, 0, 6, 1, true, true},
      {3, 0, 7, 1, false, false},  {-1, 0, 10, 1, false, false}, {0, 1, 10, 1, true, false},
      {3, 1, 3, 1, true, true},
  };
  make();
  for (const Case &c : cases) {
    SCOPED_TRACE("frequency " + std::to_string(c.heur_freq) + " emphasis " + std::to_string(c.emphasis) +
                 " ordinal " + std::to_string(c.ordinal));
    set_int(ZRV_PARAM_MIPEMPHASIS, c.emphasis);
    control()->heur_freq = c.heur_freq;
    control()->heur_block.list_failures = 0;
    HeuristicCall call{HEUR_NODE, env, lp, lp, solve(), lp, lp->mip, lp->data->ctype, 0, control(), nullptr, 3};
    call.node_ordinal = c.ordinal;
    call.fractional = c.fractional;
    int32_t found = 0;
    double value = 1e75;
    g_seen.clear();
    ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
    EXPECT_EQ(saw(3), c.lists_run) << show(ids());
    EXPECT_EQ(saw(8), c.shift_search) << show(ids());
  }
}

TEST_F(ScheduleTest, NodeEndCallsImprovementAndLocalBranching) {
  set_int(ZRV_PARAM_LBHEUR, 1);
  make();
  control()->strategy_heuristic_freq = 1;
  HeuristicCall call{HEUR_NODE_END, env, lp, lp, solve(), lp, lp->mip, lp->data->ctype, 0, control(), nullptr, 3};
  call.node_ordinal = 4;
  int32_t found = 0;
  double value = 1e75;
  // Nothing to improve without a solution.
  g_seen.clear();
  ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
  EXPECT_EQ(ids(), std::vector<int32_t>{});
  // The incumbent was found at this node: random fixing, then local
  // branching.
  incumbent(2.0, 40, 0);
  nodes_done(40);
  g_seen.clear();
  ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{23, 29}));
  // At a later node, or with the incumbent's node switched off, no local
  // branching.
  nodes_done(41);
  g_seen.clear();
  ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{23}));
  nodes_done(40);
  control()->incumbent_local_branching_off = 1;
  g_seen.clear();
  ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{23}));
  // Before the first node: nothing.
  control()->incumbent_local_branching_off = 0;
  call.node_ordinal = 0;
  g_seen.clear();
  ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
  EXPECT_EQ(ids(), std::vector<int32_t>{});
}

TEST_F(ScheduleTest, RootCallsOfTheLists) {
  make();
  incumbent(2.0);
  struct Case {
    uint32_t timing;
    int32_t root_lists;
    int64_t pass;
    int emphasis;
    std::vector<int32_t> expect;
  };
  set_int(ZRV_PARAM_FPHEUR, 1);
  const std::vector<Case> cases = {
      // The lists, then the neighbourhood searches (the optimal face and
      // the automatic RINS of ordinal 0).
      {HEUR_ROOT, 2, 0, 0, {2, 3, 8, 10, 4, 5, 6, 7, 32, 21}},
      {HEUR_ROOT, 2, 2100000000, 0, {2, 3, 8, 4, 5, 6, 7, 32, 21}},
      {HEUR_ROOT, 1, 0, 0, {2, 3, 10, 32, 21}},
      {HEUR_ROOT, 0, 0, 0, {32, 21}},
      {HEUR_ROOT, 2, 0, 1, {2, 3, 10, 32, 21}},
      {HEUR_ROOT_LOOP, 2, 0, 0, {2, 3, 10}},
      {HEUR_ROOT_LOOP, 2, 4, 0, {2, 3}},
      {HEUR_ROOT_LP, 2, 0, 0, {2, 3, 8, 4, 5, 6, 7}},
      {HEUR_ROOT_LOOP_SPACED, 2, 0, 0, {21}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.timing) + " lists " + std::to_string(c.root_lists) + " pass " +
                 std::to_string(c.pass));
    set_int(ZRV_PARAM_MIPEMPHASIS, c.emphasis);
    HeuristicCall call{c.timing, env, lp, lp, solve(), lp, lp->mip, lp->data->ctype, 0, control(), nullptr, 0};
    call.at_root = 1;
    call.pass = c.pass;
    call.root_lists = c.root_lists;
    int32_t found = 0;
    double value = 1e75;
    g_seen.clear();
    ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
    EXPECT_EQ(ids(), c.expect) << show(ids());
  }
  // Heuristics off: nothing at any root point.
  control()->heur_freq = -1;
  for (uint32_t timing : {HEUR_ROOT_LP, HEUR_ROOT, HEUR_ROOT_LOOP}) {
    HeuristicCall call{timing, env, lp, lp, solve(), lp, lp->mip, lp->data->ctype, 0, control(), nullptr, 0};
    int32_t found = 0;
    double value = 1e75;
    g_seen.clear();
    ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
    EXPECT_EQ(ids(), std::vector<int32_t>{}) << timing;
  }
}

}  // namespace
