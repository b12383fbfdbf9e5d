// The MIP driver: checkpoint intervals, the final status mapping, the cut
// statistics as printed, and the run loop driven by phases the test installs
// (root and tree search are faked: they show the loop's order and statuses,
// not a real solve).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "mip/branch/set_measures.h"
#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/active_cuts.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/control_record.h"
#include "mip/search/mip_driver.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/run_records.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/params.h"

namespace {

TEST(DriverCheckpoint, FirstIntervalFromThreadsRowsAndColumns) {
  EXPECT_EQ(mip_checkpoint_initial(1, 100, 200), 505);  // 500 + 20 + 35 - 50
  EXPECT_EQ(mip_checkpoint_initial(3, 0, 0), 950);      // trunc(500 log2 4) - 50
  EXPECT_EQ(mip_checkpoint_initial(1, 39, 54), 543);
}

TEST(DriverCheckpoint, AfterRestarts) {
  struct Case {
    int32_t restarts;
    int incumbent;
    int64_t nodes;
    int explicit_setting;
    int64_t expected;
  } cases[] = {
      {1, 0, 1000000, 0, 1010},   // x2 without an incumbent
      {1, 1, 1000000, 0, 10100},  // x20 with one
      {1, 1, 1000, 0, 1200},      // capped at 1.2 x nodes
      {1, 0, 10, 0, 12},
      {2, 1, 1000000, 0, -1},     // none after the second restart
      {1, 0, 1000000, 1, -1},     // none when the user set the interval
  };
  for (const Case &c : cases)
    EXPECT_EQ(mip_checkpoint_after_restart(505, c.restarts, c.incumbent, c.nodes, c.explicit_setting), c.expected)
        << c.restarts << " " << c.incumbent << " " << c.nodes;
}

TEST(DriverStrongBranching, LimitWhenLeftAutomatic) {
  struct Case {
    int32_t var_sel, rows, cols;
    int64_t cuts, expected;
  } cases[] = {
      {3, 10, 1000, 0, 50},   // rule 3: always 50
      {0, 10, 99, 0, 10},     // trunc(100 x 10 / 100)
      {0, 49, 99, 0, 49},
      {0, 50, 99, 0, 50},
      {0, 500, 99, 0, 50},    // above 49: 50
      {0, 500, 99, 200, 25},  // at most 5000 / c
      {0, 1, 99, 200, 10},    // at least 10
      {0, 500, 99, 1001, 1},  // 1 above 1000 cuts
  };
  for (const Case &c : cases)
    EXPECT_EQ(mip_strong_branch_limit(c.var_sel, c.rows, c.cols, c.cuts), c.expected)
        << c.var_sel << " " << c.rows << " " << c.cols << " " << c.cuts;
}

TEST(DriverRandom, SixtyFourBitGeneratorStep) {
  EXPECT_EQ(mip_random_step(0), 1442695040888963407ull);
  EXPECT_EQ(mip_random_step(1), 6364136223846793005ull + 1442695040888963407ull);
  // Wraps modulo 2^64.
  EXPECT_EQ(mip_random_step(~0ull), 1442695040888963407ull - 6364136223846793005ull);
}

TEST(DriverFinalStatus, Table) {
  struct Case {
    MipFinalInput in;
    int mip_status, result;
  } cases[] = {
      // status, fit, incumbent, search flag, open, fresh root, populate phase 2, pool gap
      {{0, 0, 1, 0, 0, 0, 0, 0}, 101, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 103, 0},
      {{0, 0, 1, 0, 0, 0, 1, 0}, 129, 0},
      {{0, 0, 1, 0, 0, 0, 1, 1}, 130, 0},
      {{103, 0, 1, 1, 0, 0, 0, 0}, 101, 0},
      {{103, 0, 1, 0, 0, 0, 0, 0}, 103, 0},
      {{102, 0, 1, 0, 0, 0, 0, 0}, 101, 0},
      {{102, 0, 1, 0, 4, 0, 0, 0}, 102, 0},   // open nodes left
      {{102, 0, 1, 0, 0, 1, 0, 0}, 102, 0},   // fresh root
      {{106, 0, 1, 0, 3, 0, 0, 0}, 105, 0},
      {{106, 0, 0, 0, 3, 0, 0, 0}, 106, 0},   // no incumbent: stays infeasible form
      {{108, 0, 1, 0, 0, 0, 0, 0}, 107, 0},
      {{114, 0, 1, 0, 0, 0, 0, 0}, 113, 0},
      {{132, 0, 1, 0, 0, 0, 0, 0}, 131, 0},
      {{204, 0, 1, 0, 0, 0, 0, 0}, 203, 0},
      {{1811, 0, 0, 0, 0, 0, 0, 0}, 110, 1811},
      {{1811, 0, 1, 0, 0, 0, 0, 0}, 109, 1811},
      {{-3018, 0, 0, 0, 0, 0, 0, 0}, 110, -3018},
      {{105, 1001, 1, 0, 0, 0, 0, 0}, 109, 1001},  // failed pool fit
  };
  for (const Case &c : cases) {
    int mip_status = -1;
    EXPECT_EQ(mip_driver_final_status(&c.in, &mip_status), c.result) << c.in.status;
    EXPECT_EQ(mip_status, c.mip_status) << c.in.status << " incumbent " << c.in.has_incumbent;
  }
}

// A MIP with a solve record and its main cut set; the results channel
// captured.
class DriverTest : public MipTest {
 protected:
  std::string results;
  Environment *e() { return env; }
  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    add_cols(3);
    char types[] = {'B', 'I', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  MipSolveRecord *solve_record() {
    EXPECT_EQ(lp_mip_record_ensure(env, lp), 0);
    EXPECT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    MipSolveRecord *rec = lp->mip->solve;
    EXPECT_EQ(mipdata_search_setup(env, lp, rec), 0);
    return rec;
  }
  std::string cut_lines(const MipSolveRecord *rec) {
    results.clear();
    MipCutStatistics stats;
    mip_cut_statistics_fill(env, rec, nullptr, &stats);
    mip_cut_statistics_print(env, &stats);
    return results;
  }
};

TEST_F(DriverTest, CutStatisticsLines) {
  MipSolveRecord *rec = solve_record();
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->cut_pools, nullptr);
  // No cuts and every family at its automatic level: nothing at all.
  EXPECT_EQ(cut_lines(rec), "");
  // A family switched on prints its line with 0; the disjunctive switch also
  // prints the cone line.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DISJCUTS, 1), 0);
  EXPECT_EQ(cut_lines(rec), "\nDisjunctive cuts applied:  0\nCone linearizations applied:  0\n");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DISJCUTS, 0), 0);
  // Counts in table order; covers add the enumerated covers, user cuts the
  // two purge kinds.
  int32_t *counts = cutpool_set_type_counts(rec->cut_pools);
  ASSERT_NE(counts, nullptr);
  counts[3] = 4;    // cliques
  counts[0] = 2;    // covers
  counts[22] = 1;   // enumerated covers
  counts[1] = 7;    // GUB covers
  counts[15] = 1;   // user
  counts[24] = 2;   // user, purge kind
  counts[25] = 3;   // cone linearizations
  EXPECT_EQ(cut_lines(rec),
            "\nGUB cover cuts applied:  7\nClique cuts applied:  4\nCover cuts applied:  3\n"
            "Cone linearizations applied:  3\nUser cuts applied:  3\n");
  // The snapshot taken after the search leaves nothing new to report.
  mipdata_copy_cut_type_counts(rec);
  EXPECT_EQ(cut_lines(rec), "");
}

TEST_F(DriverTest, CutStatisticsUseTheLevelsAtDriverStart) {
  MipSolveRecord *rec = solve_record();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, 1), 0);  // changed later by a restart
  const int32_t start_levels[4] = {0, 0, 0, 2};              // flow, MIR, lift-and-project, Gomory
  MipCutStatistics stats;
  mip_cut_statistics_fill(env, rec, start_levels, &stats);
  results.clear();
  mip_cut_statistics_print(env, &stats);
  EXPECT_EQ(results, "\nGomory fractional cuts applied:  0\n");
}

// Phases installed by a test; they record the order of the calls.
struct FakePhases {
  std::vector<std::string> calls;
  std::vector<int> tree_results;  // one per tree search, in order
  Problem *reduced = nullptr;     // handed out by the new presolve
  int32_t probe_seen = -99;
  int32_t restart_count_seen = -1;
  int32_t h2135_seen = -99;
  std::vector<double> effort_seen;  // the heuristics' effort multiplier each tree search ran with
  std::vector<double> control_effort_seen;  // the control record's copy of it there
  bool make_control = false;                // the set-up makes the control record, as the real one does
  int32_t display_at_presolve = -99;
  int32_t fixing_test_seen = -1;  // the repeat test's fixing flag root processing got
  // What each root set-up and the new presolve saw of the carried values.
  std::vector<int64_t> carried_nodes, carried_iterations;
  MipDriverRun at_presolve{};
  MipDriverRun at_setup{};
};
FakePhases *g_fake = nullptr;

int fake_root_setup(MipDriverRun *run) {
  g_fake->calls.push_back("setup");
  g_fake->at_setup = *run;
  g_fake->carried_nodes.push_back(run->carried_nodes);
  g_fake->carried_iterations.push_back(run->carried_iterations);
  g_fake->probe_seen = kParamProbe.get(run->env);
  g_fake->restart_count_seen = run->restart_count;
  param_get_int(run->env, 2135, &g_fake->h2135_seen);
  Problem *p = run->cell ? *run->cell : nullptr;
  if (g_fake->make_control && p && p->mip && !p->mip->control) return mip_control_create(run->env, p);
  return 0;
}
int fake_root_run(MipDriverRun *, int32_t, int32_t fixing_test) {
  g_fake->calls.push_back("root");
  g_fake->fixing_test_seen = fixing_test;
  return 0;
}
int fake_tree(Environment *env, Problem *, Problem *lp) {
  g_fake->calls.push_back("tree");
  g_fake->effort_seen.push_back(kParamEffortMultiplier.get(env));
  if (lp && lp->mip && lp->mip->control) g_fake->control_effort_seen.push_back(lp->mip->control->heur.base_effort);
  int r = g_fake->tree_results.front();
  g_fake->tree_results.erase(g_fake->tree_results.begin());
  return r;
}
int fake_install(Environment *, Problem *) {
  g_fake->calls.push_back("install");
  return 0;
}
int fake_represolve(MipDriverRun *run, Problem **reduced) {
  g_fake->calls.push_back("presolve");
  g_fake->at_presolve = *run;
  g_fake->display_at_presolve = kParamMipdisplay.get(run->env);
  *reduced = g_fake->reduced;
  return 0;
}

class DriverLoopTest : public DriverTest {
 protected:
  FakePhases fake;
  MipDriverHooks saved{};
  Stopwatch total{}, bc{}, root{};
  ZRVLPptr reduced = nullptr;
  void SetUp() override {
    DriverTest::SetUp();
    saved = *mip_driver_hooks();
    g_fake = &fake;
    timer_init(&total);
    timer_init(&bc);
    timer_init(&root);
  }
  void TearDown() override {
    *mip_driver_hooks() = saved;
    g_fake = nullptr;
    if (reduced) ZRVfreeprob(env, &reduced);
    DriverTest::TearDown();
  }
  void install() {
    MipDriverHooks *h = mip_driver_hooks();
    h->root_setup = fake_root_setup;
    h->root_run = fake_root_run;
    h->tree_search = fake_tree;
    h->represolve = fake_represolve;
    h->install_root_node = fake_install;
  }
  // The reduced problem of an earlier call whose search went past its root
  // after a restart and stopped with its root node open; its control record
  // kept.
  Problem *kept_search() {
    int st = 0;
    reduced = ZRVcreateprob(env, &st, "reduced");
    char types[] = "II";
    EXPECT_EQ(ZRVnewcols(env, reduced, 2, nullptr, nullptr, nullptr, types, nullptr), 0);
    EXPECT_EQ(lp_flush_pending(env, reduced), 0);
    EXPECT_EQ(lp_mip_record_ensure(env, reduced), 0);
    EXPECT_EQ(mipdata_solve_state_setup(env, reduced, 0, 1, nullptr), 0);
    MipSolveRecord *rec = reduced->mip->solve;
    rec->summary.search_method = kParamMipsearch.get(env);
    rec->root_intinf_count = 0;
    rec->counters.nodes_done = 7;
    rec->counters.lp_iterations = 25;
    rec->summary.restart_count = 1;
    rec->summary.probing = 3;
    rec->node_offset = 40;
    rec->iter_offset = 900;
    rec->fixing_fraction = 0.5;
    rec->record_bound = 3.0;
    rec->search_flag = 1;
    rec->root_node = node_create();
    EXPECT_EQ(mip_control_create(env, reduced), 0);
    return reduced;
  }
  int run(Problem **cell) {
    return mip_driver(env, lp, cell, &total, &bc, &root, 1e75, 1e75, 1e-5, 0);
  }
  // The parameters and the random state a driver call must leave as found.
  struct Seen {
    int64_t checkpoint;
    int32_t h1120, h1017, probe, mircuts, cutpass;
    int64_t rand_state, rand_seed;
    bool operator==(const Seen &) const = default;
  };
  Seen seen() {
    Seen s{};
    param_get_long(env, 2116, &s.checkpoint);
    param_get_int(env, 1120, &s.h1120);
    param_get_int(env, 1017, &s.h1017);
    s.probe = kParamProbe.get(env);
    s.mircuts = kParamMircuts.get(env);
    s.cutpass = int32_t(kParamCutpass.get(env));
    s.rand_state = env->rand_state;
    s.rand_seed = env->rand_seed;
    return s;
  }
};

TEST_F(DriverLoopTest, WithoutRootAndTreeTheRunIsNotAvailable) {
  *mip_driver_hooks() = MipDriverHooks{};
  env->rand_state = 12345;
  env->rand_seed = 678;
  const Seen before = seen();
  Problem *cell = lp;
  EXPECT_EQ(run(&cell), 1811);
  EXPECT_EQ(lp->solstat, 110);  // no solution claimed
  EXPECT_TRUE(seen() == before);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(DriverLoopTest, IntegerBoundBeyondTheLimitNamesTheColumn) {
  install();
  int idx[2] = {1, 1};
  char lu[2] = {'U', 'L'};
  double bound[2] = {4e9, 3e9};
  ASSERT_EQ(ZRVchgbds(env, lp, 2, idx, lu, bound), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const Seen before = seen();
  Problem *cell = lp;
  EXPECT_EQ(run(&cell), -3018);
  EXPECT_NE(errors.find("3018: Magnitude of variable x2: 3e+09 exceeds\ninteger limit 2100000000"),
            std::string::npos)
      << errors;
  EXPECT_EQ(lp->solstat, 110);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_TRUE(seen() == before);
}

TEST_F(DriverLoopTest, RestartRepresolvesAndRunsAgain) {
  install();
  int st = 0;
  reduced = ZRVcreateprob(env, &st, "reduced");
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVnewcols(env, reduced, 2, nullptr, nullptr, nullptr, "II", nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, reduced), 0);
  fake.reduced = reduced;
  fake.tree_results = {201, 105};
  const Seen before = seen();
  Problem *cell = lp;
  EXPECT_EQ(run(&cell), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "root", "tree", "presolve", "setup", "root", "tree"}));
  EXPECT_EQ(cell, reduced);
  EXPECT_EQ(reduced->solstat, 105);
  // The second run saw the settings of a first restart; they are gone after.
  EXPECT_EQ(fake.restart_count_seen, 1);
  EXPECT_EQ(fake.probe_seen, 2);
  EXPECT_EQ(fake.h2135_seen, 2);
  // The new presolve after a tree restart is quiet and says nothing.
  EXPECT_EQ(fake.display_at_presolve, 0);
  EXPECT_EQ(results.find("Repeating presolve."), std::string::npos);
  EXPECT_EQ(kParamMipdisplay.get(env), 2);
  int32_t h2135 = -1;
  param_get_int(env, 2135, &h2135);
  EXPECT_EQ(h2135, 0);
  EXPECT_TRUE(seen() == before);
}

// The dynamic search runs its first tree search with a quarter of the
// heuristics' effort and the run after a restart with the user's.
TEST_F(DriverLoopTest, RunAfterARestartSpendsTheUsersHeuristicEffort) {
  install();
  // The root set-up makes each run's control record before the driver
  // settles the effort: the record's copy, which sizes the heuristics'
  // budgets, must still follow it.
  fake.make_control = true;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 2), 0);
  // The first run searches a reduced problem, the new presolve hands out
  // another.
  ZRVLPptr first = nullptr;
  for (ZRVLPptr *p : {&first, &reduced}) {
    int st = 0;
    *p = ZRVcreateprob(env, &st, "reduced");
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVnewcols(env, *p, 2, nullptr, nullptr, nullptr, "II", nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, *p), 0);
  }
  fake.reduced = reduced;
  fake.tree_results = {201, 105};
  Problem *cell = first;
  EXPECT_EQ(run(&cell), 0);
  EXPECT_EQ(cell, reduced);
  EXPECT_EQ(fake.restart_count_seen, 1);
  EXPECT_EQ(fake.effort_seen, (std::vector<double>{0.25, kParamEffortMultiplier.def}));
  EXPECT_EQ(fake.control_effort_seen, (std::vector<double>{0.25, kParamEffortMultiplier.def}));
  EXPECT_EQ(kParamEffortMultiplier.get(env), kParamEffortMultiplier.def);
  ZRVfreeprob(env, &first);
}

// A root set-up as the real one keeps its records: a solve record and a run
// record made only when missing; each root then records one round at a
// bound that tells the runs apart (10, 20, ...).
int fake_root_setup_with_round(MipDriverRun *run) {
  g_fake->calls.push_back("setup");
  Problem *lp = *run->cell;
  if (int st = mipdata_solve_state_setup(run->env, lp, 0, 1, nullptr)) return st;
  MipSolveRecord *rec = lp->mip->solve;
  if (!rec->run_record)
    if (int st = runrec_new_run(run->env, lp, rec, lp->data->ncols, lp->data->nrows)) return st;
  const auto setups = std::count(g_fake->calls.begin(), g_fake->calls.end(), std::string("setup"));
  runrec_root_round(run->env, rec->run_record, 1, 0, 10.0 * double(setups));
  return 0;
}

// Restarts whose new presolve hands back the problem just searched: each
// run still gets a record of its own, holding only its own root round, and
// the earlier runs stay in the list.
TEST_F(DriverLoopTest, EveryRunGetsItsOwnRunRecord) {
  install();
  mip_driver_hooks()->root_setup = fake_root_setup_with_round;
  int st = 0;
  reduced = ZRVcreateprob(env, &st, "reduced");
  ASSERT_EQ(ZRVnewcols(env, reduced, 2, nullptr, nullptr, nullptr, "II", nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, reduced), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, reduced), 0);
  fake.reduced = reduced;
  fake.tree_results = {201, 201, 105};
  Problem *cell = reduced;
  EXPECT_EQ(run(&cell), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "root", "tree", "presolve", "setup", "root", "tree",
                                                  "presolve", "setup", "root", "tree"}));
  const RunRecordList *runs = runrec_list_of(reduced);
  ASSERT_EQ(runrec_list_count(runs), 3);
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    int64_t rounds = 0, value = 0;
    int32_t added = 0;
    double first = 0, latest = 0;
    runrec_get_root_summary(env, runs->records[k], &rounds, &added, &value, &first, &latest);
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(first, 10.0 * (k + 1));
    EXPECT_EQ(runs->records[k]->ncols, 2);
  }
  EXPECT_EQ(reduced->mip->solve->run_record, runs->records[2]);
  EXPECT_EQ(reduced->solstat, 105);
}

// A reduced problem may restart only when a new presolve can follow: with
// the represolve phase unset the run allows no restart, asks for no
// checkpoint and gives root processing no repeat test, so a dynamic search
// never ends in 1811 for want of one.
TEST_F(DriverLoopTest, NoRestartsWithoutTheRepresolvePhase) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 2), 0);
  for (bool represolve : {true, false}) {
    SCOPED_TRACE(represolve);
    install();
    if (!represolve) mip_driver_hooks()->represolve = nullptr;
    fake.calls.clear();
    fake.tree_results = {105};
    if (reduced) ZRVfreeprob(env, &reduced);
    int st = 0;
    reduced = ZRVcreateprob(env, &st, "reduced");
    ASSERT_EQ(ZRVnewcols(env, reduced, 2, nullptr, nullptr, nullptr, "II", nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, reduced), 0);
    Problem *cell = reduced;
    EXPECT_EQ(run(&cell), 0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "root", "tree"}));
    EXPECT_EQ(fake.at_setup.restarts_allowed, represolve ? 1 : 0);
    EXPECT_EQ(fake.at_setup.dynamic_restarts, represolve ? 1 : 0);
    if (!represolve) EXPECT_EQ(fake.at_setup.checkpoint, -1);
    EXPECT_EQ(fake.fixing_test_seen, represolve ? 1 : 0);  // REPEATPRESOLVE -1: the fixing test
    EXPECT_EQ(reduced->solstat, 105);
  }
}

int fake_root_setup_with_incumbent(MipDriverRun *run) {
  g_fake->calls.push_back("setup");
  Problem *lp = *run->cell;
  int st = mipdata_solve_state_setup(run->env, lp, 0, 1, nullptr);
  if (st) return st;
  int32_t accepted = 0;
  return incumbent_update_simple(lp->mip->solve->incumbent, run->env, 0, 0, 0, 0, 5.0, 0, 0, &accepted);
}

TEST_F(DriverLoopTest, ClosedSearchWithinToleranceIsOptimalAtTheIncumbent) {
  install();
  mip_driver_hooks()->root_setup = fake_root_setup_with_incumbent;
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  fake.tree_results = {102};
  Problem *cell = lp;
  EXPECT_EQ(run(&cell), 0);
  EXPECT_EQ(lp->solstat, 101);  // no open node, not a fresh root
  ASSERT_NE(lp->mip->solve->bestbound, nullptr);
  EXPECT_EQ(mipdata_bestbound_get(lp->mip->solve->bestbound), 5.0);
}

TEST_F(DriverLoopTest, PhaseErrorEndsTheLoopAndRestores) {
  install();
  fake.tree_results = {1001};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, -1), 0);
  const Seen before = seen();
  Problem *cell = lp;
  EXPECT_EQ(run(&cell), 1001);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "root", "tree"}));
  EXPECT_EQ(lp->solstat, 110);
  EXPECT_TRUE(seen() == before);
}

TEST_F(DriverLoopTest, BadArguments) {
  Problem *cell = nullptr;
  EXPECT_EQ(mip_driver(env, lp, nullptr, &total, &bc, &root, 1e75, 1e75, 1e-5, 0), 1009);
  EXPECT_EQ(mip_driver(env, lp, &cell, &total, &bc, &root, 1e75, 1e75, 1e-5, 0), 1009);
  EXPECT_EQ(mip_driver(nullptr, lp, &cell, &total, &bc, &root, 1e75, 1e75, 1e-5, 0), 1009);
}

// A later call on a search stopped after a restart goes on from its kept
// node with the restart count, the carried counts and the fixing fraction of
// that search, the settings its restart chose (where the user left the
// default) and the control settings of this call.
TEST_F(DriverLoopTest, ContinuedSearchCarriesTheKeptRecord) {
  install();
  Problem *cell = kept_search();
  fake.tree_results = {105};
  ASSERT_EQ(reduced->mip->control->display, 2);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DISJCUTS, 1), 0);  // would print its cut line at display 2
  const Seen before = seen();
  EXPECT_EQ(mip_driver(env, lp, &cell, &total, &bc, &root, 1e75, 1e75, 1e-5, 0), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "install", "tree"}));
  EXPECT_EQ(fake.at_setup.restart_count, 1);
  EXPECT_EQ(fake.at_setup.carried_nodes, 40);
  EXPECT_EQ(fake.at_setup.carried_iterations, 900);
  EXPECT_EQ(fake.at_setup.fixing_fraction, 0.5);
  EXPECT_EQ(fake.at_setup.best_bound, 3.0);
  EXPECT_EQ(fake.probe_seen, 3);
  EXPECT_EQ(reduced->mip->control->display, 0);
  EXPECT_EQ(reduced->mip->control->node_sel, 0);
  EXPECT_EQ(results.find("cuts applied"), std::string::npos) << results;
  EXPECT_EQ(reduced->solstat, 105);
  EXPECT_TRUE(seen() == before);
  EXPECT_EQ(kParamAdvind.get(env), 1);
}

// A kept record goes on with the checkpoint interval it kept while dynamic
// restarts are on; with the interval switched off (as remote solvers run)
// it keeps no checkpoint of its earlier run: the restart check would move
// that one to the node count less one, and every batch would stop at it.
TEST_F(DriverLoopTest, ContinuedSearchWithoutRestartsKeepsNoCheckpoint) {
  for (auto [interval, expect] : std::vector<std::pair<int64_t, int64_t>>{{0, 518}, {-1, -1}}) {
    SCOPED_TRACE(interval);
    TearDown();
    SetUp();
    fake = FakePhases{};
    install();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 2), 0);
    ASSERT_EQ(ZRVsetlongparam(env, kParamRestartCheckpoint.number, interval), 0);
    Problem *cell = kept_search();
    reduced->mip->solve->checkpoint_interval = 518;
    reduced->mip->solve->checkpoint_nodes = 530;
    fake.tree_results = {105};
    EXPECT_EQ(mip_driver(env, lp, &cell, &total, &bc, &root, 1e75, 1e75, 1e-5, 0), 0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "install", "tree"}));
    EXPECT_EQ(reduced->mip->solve->checkpoint_nodes, expect);
  }
}

// Advanced start 2 on a reduced problem whose search went past its root:
// presolve again at once, starting over (repeat mode 3, no restart counted,
// nothing carried but the iterations of the stopped run).
TEST_F(DriverLoopTest, AdvancedStartTwoPresolvesAgainAtOnce) {
  install();
  Problem *cell = kept_search();
  fake.reduced = reduced;
  fake.tree_results = {105};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 2), 0);
  EXPECT_EQ(mip_driver(env, lp, &cell, &total, &bc, &root, 1e75, 1e75, 1e-5, 0), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "install", "presolve", "setup", "root", "tree"}));
  EXPECT_EQ(fake.at_presolve.repeat_mode, 3);
  EXPECT_EQ(fake.at_presolve.restart_count, 0);
  EXPECT_EQ(fake.at_presolve.carried_nodes, 0);
  EXPECT_EQ(fake.at_presolve.fixing_fraction, 0.3);
  EXPECT_EQ(fake.at_setup.restart_count, 0);
  EXPECT_EQ(fake.at_setup.carried_iterations, 25);
  EXPECT_EQ(kParamAdvind.get(env), 2);
  // Without restarts (the problem solved is the original) the search goes on.
  TearDown();
  SetUp();
  fake = FakePhases{};
  install();
  kept_search();
  Problem *same = reduced;
  fake.tree_results = {105};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 2), 0);
  EXPECT_EQ(mip_driver(env, reduced, &same, &total, &bc, &root, 1e75, 1e75, 1e-5, 0), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "install", "tree"}));
}

// Root set-up as on a new reduced problem: its record starts counting from
// the carried values.
int fake_root_setup_fresh(MipDriverRun *run) {
  fake_root_setup(run);
  Problem *lp = *run->cell;
  int st = mipdata_solve_state_setup(run->env, lp, 0, 1, nullptr);
  if (st) return st;
  MipSolveRecord *rec = lp->mip->solve;
  rec->counters.nodes_done = rec->counters.lp_iterations = 0;
  rec->node_offset = run->carried_nodes;
  rec->iter_offset = run->carried_iterations;
  return 0;
}
int fake_tree_counting(Environment *env, Problem *orig, Problem *lp) {
  lp->mip->solve->counters.nodes_done += 10;
  lp->mip->solve->counters.lp_iterations += 100;
  return fake_tree(env, orig, lp);
}

// The nodes and iterations of every run before a restart add up.
TEST_F(DriverLoopTest, RestartsCarryTheCountsOfEveryEarlierRun) {
  install();
  mip_driver_hooks()->root_setup = fake_root_setup_fresh;
  mip_driver_hooks()->tree_search = fake_tree_counting;
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  int st = 0;
  reduced = ZRVcreateprob(env, &st, "reduced");
  char types[] = "II";
  ASSERT_EQ(ZRVnewcols(env, reduced, 2, nullptr, nullptr, nullptr, types, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, reduced), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, reduced), 0);
  fake.reduced = reduced;
  fake.tree_results = {201, 201, 105};
  Problem *cell = lp;
  EXPECT_EQ(run(&cell), 0);
  EXPECT_EQ(fake.carried_nodes, (std::vector<int64_t>{0, 10, 20}));
  EXPECT_EQ(fake.carried_iterations, (std::vector<int64_t>{0, 100, 200}));
}


// What the tree searches of a run with two restarts saw: the control
// record's variable selection and the node presolve setting. Each search
// that asks for a restart leaves in its record set-branching data with the
// case's count of observations.
struct BranchingSeen {
  SosBranchData data{};
  std::vector<int32_t> var_sel, preslvnd;
};
BranchingSeen *g_branching = nullptr;

int fake_root_setup_with_control(MipDriverRun *run) {
  if (int st = fake_root_setup_with_round(run)) return st;
  Problem *lp = *run->cell;
  lp->mip->solve->sos_data = nullptr;
  if (!lp->mip->control)
    if (int st = mip_control_create(run->env, lp)) return st;
  lp->mip->control->var_sel = 2;  // the automatic selection, resolved
  return 0;
}
int fake_tree_with_set_branching(Environment *env, Problem *orig, Problem *lp) {
  g_branching->var_sel.push_back(lp->mip->control->var_sel);
  g_branching->preslvnd.push_back(kParamPreslvnd.get(env));
  const bool restarts = g_fake->tree_results.front() == 201;
  lp->mip->solve->sos_data = restarts ? &g_branching->data : nullptr;
  return fake_tree(env, orig, lp);
}

// At the second restart the run after it branches by pseudo reduced costs
// once more and keeps the node presolve setting when the run before
// observed branchings on sets; without such observations it keeps the
// selection and presolves nodes at level 2.
TEST_F(DriverLoopTest, SecondRestartAfterSetBranchingBranchesByPseudoReducedCosts) {
  struct Case {
    int64_t observations;
    std::vector<int32_t> var_sel, preslvnd;
  } cases[] = {
      {3, {4, 2, 4}, {0, 0, 0}},
      {0, {4, 2, 2}, {0, 0, 2}},
  };
  install();
  mip_driver_hooks()->root_setup = fake_root_setup_with_control;
  mip_driver_hooks()->tree_search = fake_tree_with_set_branching;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 2), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.observations);
    if (reduced) ZRVfreeprob(env, &reduced);
    int st = 0;
    reduced = ZRVcreateprob(env, &st, "reduced");
    ASSERT_EQ(ZRVnewcols(env, reduced, 2, nullptr, nullptr, nullptr, "II", nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, reduced), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, reduced), 0);
    fake = FakePhases{};
    fake.reduced = reduced;
    fake.tree_results = {201, 201, 105};
    BranchingSeen seen{};
    seen.data.version = c.observations;
    g_branching = &seen;
    Problem *cell = reduced;
    EXPECT_EQ(run(&cell), 0);
    g_branching = nullptr;
    if (reduced->mip && reduced->mip->solve) EXPECT_EQ(reduced->mip->solve->sos_data, nullptr);
    EXPECT_EQ(seen.var_sel, c.var_sel);
    EXPECT_EQ(seen.preslvnd, c.preslvnd);
    EXPECT_EQ(kParamPreslvnd.get(env), kParamPreslvnd.def);
  }
}
}  // namespace
