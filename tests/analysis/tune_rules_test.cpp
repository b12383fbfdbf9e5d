// The decision rules of the parameter tuning as tables: the final choice,
// the MIP candidate tree, the group search's stepping and score, the LP
// method lists and simplex winner, the candidate list, and the per-test
// limits of the runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/tunechoice.h"
#include "analysis/tunelp.h"
#include "analysis/tunemip.h"
#include "analysis/tunerec.h"
#include "analysis/tunerun.h"
#include "zarno.h"

namespace {

// A table of candidates x models filled from (status, time) pairs; status 0
// leaves the record empty.
struct Table {
  TuneCandidateList *list = nullptr;
  TuneResultTable *t = nullptr;
  Table(const std::vector<std::vector<std::pair<int, double>>> &runs) {
    int st = 0;
    list = tune_list_create(&st);
    for (size_t k = 0; k < runs.size(); ++k) tune_list_add(list, nullptr, ("c" + std::to_string(k)).c_str());
    t = tune_table_create(nullptr, list, int(runs[0].size()), int(runs.size()), &st);
    for (size_t k = 0; k < runs.size(); ++k)
      for (size_t j = 0; j < runs[k].size(); ++j) {
        if (!runs[k][j].first) continue;
        TuneResult *r = tune_table_at(t, int(k), int(j));
        r->valid = 1;
        r->status = runs[k][j].first;
        r->time = runs[k][j].second;
        r->method = 12;
        r->root_records = -1;
      }
  }
  ~Table() {
    tune_table_free(&t);
    tune_list_free(&list);
  }
  int winner(int measure, int goal = 0) {
    int w = -2;
    EXPECT_EQ(tune_choose_index(t, t->models, measure, goal, &w), 0);
    return w;
  }
};

constexpr int kOpt = 101, kLimit = 131, kAbort = 113;

TEST(TuneChoice, MeanMeasureNeedsHalfAPercent) {
  // One model: ratios t0 / tk of 1.004 and 1.006.
  Table small({{{kOpt, 100.4}}, {{kOpt, 100.0}}});
  EXPECT_EQ(small.winner(1), 0);
  Table big({{{kOpt, 100.6}}, {{kOpt, 100.0}}});
  EXPECT_EQ(big.winner(1), 1);
  // Times under the floor tie at ratio 1.
  Table floor({{{kOpt, 0.04}}, {{kOpt, 0.01}}});
  EXPECT_EQ(floor.winner(1), 0);
  // An unfinished run counts as ratio 0.1; the geometric mean over two
  // models: sqrt(4 * 0.1) < 1.
  Table mixed({{{kOpt, 40}, {kOpt, 40}}, {{kOpt, 10}, {kLimit, 40}}});
  EXPECT_EQ(mixed.winner(1), 0);
}

TEST(TuneChoice, WorstCaseMeasure) {
  // The others are not below candidate 0's worst / 1.005: no winner.
  Table none({{{kOpt, 10}, {kOpt, 20}}, {{kOpt, 5}, {kOpt, 19.95}}});
  EXPECT_EQ(none.winner(2), -1);
  Table some({{{kOpt, 10}, {kOpt, 20}}, {{kOpt, 5}, {kOpt, 19.95}}, {{kOpt, 19}, {kOpt, 12}}});
  EXPECT_EQ(some.winner(2), 2);
  // Every candidate fails somewhere: the fewest failures win.
  Table fails({{{kLimit, 10}, {kLimit, 20}}, {{kOpt, 5}, {kLimit, 9}}, {{kLimit, 1}, {kLimit, 2}}});
  EXPECT_EQ(fails.winner(2), 1);
  // An aborted record is a failure but not a limit hit.
  Table aborted({{{kAbort, 10}}, {{kLimit, 20}}});
  EXPECT_EQ(aborted.winner(2), 0);
}

TEST(TuneChoice, AllLimitHitsFallBackToTheGap) {
  Table t({{{kLimit, 10}, {kLimit, 10}}, {{kLimit, 10}, {kLimit, 10}}, {{kLimit, 10}, {kLimit, 10}}});
  const double gaps[3][2] = {{0.5, 0.3}, {0.1, 0.2}, {0.2, 0.05}};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 2; ++j) tune_table_at(t.t, k, j)->rel_gap = gaps[k][j];
  EXPECT_EQ(t.winner(1), 2);  // mean gaps 0.4, 0.15, 0.125
  // Worst case: worst gaps 0.5, 0.2, 0.2; candidate 2 is not below 0.2.
  EXPECT_EQ(t.winner(2), 1);
  // LP runs (method 2) ignore a quality goal.
  Table lp({{{1, 10}}, {{1, 5}}});
  tune_table_at(lp.t, 0, 0)->method = 2;
  tune_table_at(lp.t, 1, 0)->method = 2;
  EXPECT_EQ(lp.winner(1, 3), 1);
}

TEST(TuneChoice, SummaryIsModelsTimesTheMean) {
  Table t({{{kOpt, 4}, {kOpt, 5}, {kOpt, 4.5}}, {{kOpt, 1}, {kLimit, 2}, {0, 0}}});
  int unfinished = -1;
  EXPECT_DOUBLE_EQ(tune_summary_value(t.t, 0, 3, &unfinished), 13.5);
  EXPECT_EQ(unfinished, 0);
  EXPECT_DOUBLE_EQ(tune_summary_value(t.t, 1, 3, &unfinished), 4.5);
  EXPECT_EQ(unfinished, 1);
}

TEST(TuneRecords, ListGrowsAndCutsNames) {
  int st = 0;
  TuneCandidateList *list = tune_list_create(&st);
  ASSERT_NE(list, nullptr);
  for (int k = 0; k < 11; ++k) ASSERT_EQ(tune_list_add(list, nullptr, ("name" + std::to_string(k)).c_str()), 0);
  EXPECT_EQ(list->capacity, 20);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(std::string(list->names[k]), "name" + std::to_string(k));
  const std::string forty(40, 'x');
  ASSERT_EQ(tune_list_add(list, nullptr, forty.c_str()), 0);
  EXPECT_EQ(std::string(list->names[11]), forty.substr(0, 31));
  tune_list_free(&list);
  EXPECT_EQ(list, nullptr);
}

TEST(TuneRecords, StatsAverageEveryRun) {
  Table t({{{kLimit, 10}, {kOpt, 4}, {kOpt, 6}}});
  TuneResult *r = tune_table_at(t.t, 0, 1);
  r->root_records = 0;
  r->nodes = 30;
  r->root_objective = 1;
  r->last_root_objective = 3;
  r->best_bound = 5;
  TuneStats s;
  tune_stats(t.t, 0, &s);
  EXPECT_EQ(s.run_count, 3);
  EXPECT_DOUBLE_EQ(s.unfinished, 1.0 / 3);
  EXPECT_DOUBLE_EQ(s.finished_time, 10.0 / 3);
  // Starred fields sum only runs with root records, divided by every run.
  EXPECT_DOUBLE_EQ(s.node_count, 10);
  EXPECT_DOUBLE_EQ(s.cut_gain, (3.0 - 1) / 2 / 3);
  EXPECT_DOUBLE_EQ(s.tree_gain, (5.0 - 3) / 2 / 3);
  // A candidate whose runs all hit the limit.
  Table lim({{{kLimit, 10}, {kLimit, 10}}});
  tune_stats(lim.t, 0, &s);
  EXPECT_EQ(s.unfinished, 1);
  EXPECT_EQ(s.finished_time, 0);
}

// The candidate names the MIP rules derive from the defaults' statistics.
std::vector<std::string> mip_candidates(const TuneStats &D, double G, int all_miqcp, const ParameterSet *fixed,
                                        int *long_runs, ZRVENVptr env) {
  int st = 0;
  TuneCandidateList *list = tune_list_create(&st);
  tune_list_add(list, nullptr, "defaults");
  EXPECT_EQ(tune_mip_candidates(env, &D, G, TuneMipFlags{.all_miqcp = all_miqcp}, fixed, list, long_runs), 0);
  std::vector<std::string> names;
  for (int k = 1; k < list->count; ++k) names.push_back(list->names[k]);
  tune_list_free(&list);
  return names;
}

struct Env {
  ZRVENVptr env;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
  }
  ~Env() { ZRVcloseZARNO(&env); }
};

TEST(TuneMipRules, CandidateTree) {
  Env e;
  using V = std::vector<std::string>;
  TuneStats base{};
  base.presolved_columns = 100;
  base.presolved_rows = 50;
  base.iteration_count = 10;
  base.incumbent_node = 5;
  base.tree_gain = 0.5;
  base.cut_gain = 0.1;
  base.root_passes = 2;
  struct Row {
    double nodes, root_seconds, G;
    int miqcp;
    V names;
    int long_runs;
  };
  const std::vector<Row> rows = {
      {9, 0, 1, 0, {"no_cuts", "no_Gomory_cuts", "no_heuristic"}, 0},
      {10, 0, 1, 0, {"easy", "branch_dir"}, 0},
      {1999, 0, 5, 0, {"easy", "less_node_heuristics"}, 0},
      {2000, 0, 5, 0, {}, 1},
      {2000, 0, 0.5, 0, {"easy", "less_node_heuristics"}, 0},
      // Root share above 0.6 of G: the root candidates only.
      {100, 0.7, 1, 0, {"primal_for_root", "barrier_for_root"}, 0},
      {100, 0.58, 1, 0, {"easy", "less_node_heuristics"}, 0},
      {100, 0.7, 1, 1, {}, 2},
  };
  for (const Row &r : rows) {
    TuneStats D = base;
    D.node_count = r.nodes;
    D.root_lp_seconds = r.root_seconds;
    int long_runs = -1;
    EXPECT_EQ(mip_candidates(D, r.G, r.miqcp, nullptr, &long_runs, e.env), r.names) << r.nodes << " " << r.G;
    EXPECT_EQ(long_runs, r.long_runs);
  }
  // Incumbent at the root, bound moving in the tree.
  TuneStats D = base;
  D.node_count = 50;
  D.incumbent_node = 1;
  int lr = 0;
  EXPECT_EQ(mip_candidates(D, 1, 0, nullptr, &lr, e.env), (V{"easy", "no_node_heuristic"}));
  // Fixed ZRV_PARAM_STARTALG: no root candidate at all.
  int st = 0;
  const int num[] = {ZRV_PARAM_STARTALG, ZRV_PARAM_HEURFREQ};
  const int val[] = {1, 5};
  ParameterSet *fixed = param_pset_from_arrays(e.env, 1, num, val, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                               nullptr, nullptr, &st, nullptr);
  D = base;
  D.node_count = 100;
  D.root_lp_seconds = 0.7;
  EXPECT_EQ(mip_candidates(D, 1, 0, fixed, &lr, e.env), V{});
  param_pset_free(&fixed);
  // Fixed ZRV_PARAM_HEURFREQ: "no_heuristic" keeps ZRV_PARAM_VARSEL only with nodes, and
  // is dropped without nodes.
  fixed = param_pset_from_arrays(e.env, 1, num + 1, val + 1, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                 nullptr, &st, nullptr);
  D = base;
  D.node_count = 0;
  EXPECT_EQ(mip_candidates(D, 1, 0, fixed, &lr, e.env), (V{"no_cuts", "no_Gomory_cuts"}));
  D.node_count = 5;
  EXPECT_EQ(mip_candidates(D, 1, 0, fixed, &lr, e.env), (V{"no_cuts", "no_Gomory_cuts", "no_heuristic"}));
  param_pset_free(&fixed);
}

TEST(TuneMipRules, CombinationSequences) {
  auto run = [](std::vector<int> radices) {
    int r[4], d[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) r[i] = radices[i];
    std::vector<std::vector<int>> seq;
    while (!tune_combination_next(r, d) && seq.size() < 50) seq.push_back({d[0], d[1], d[2], d[3]});
    return seq;
  };
  using S = std::vector<std::vector<int>>;
  EXPECT_EQ(run({3, 2, 2, 2}), (S{{1, 1, 0, 0}, {2, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1},
                                  {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}}));
  EXPECT_EQ(run({3, 2, 1, 1}), (S{{1, 1, 0, 0}, {2, 1, 0, 0}}));
  EXPECT_EQ(run({3, 1, 1, 1}), S{});
}

TEST(TuneMipRules, ScoreAndLevels) {
  TuneStats s{};
  s.unfinished = 1;
  // Unfinished alone gives 100; no gain gives 10; no gap reference 1.5.
  EXPECT_DOUBLE_EQ(tune_score(&s, 10, 0), 10 + 100 + 1.5 + 1.0 / 100);
  s.unfinished = 0;
  s.finished_time = 5;
  s.rel_gap = 0.1;
  s.total_gain = 1;
  s.node_count = 100;
  EXPECT_DOUBLE_EQ(tune_score(&s, 10, 0.4), 5 + 50 + 0.25 + 1.0 / 200);
  int levels[9];
  TuneStats D{};
  D.cut_gain = 1;
  EXPECT_EQ(tune_group_levels(&D, 0, levels), 6);
  EXPECT_EQ(levels[0], 2);  // tree gain 0, cut gain > 0: levels 2 to 7
  D.cut_gain = 0;
  EXPECT_EQ(tune_group_levels(&D, 0, levels), 6);
  EXPECT_EQ(levels[0], 1);
  // Every probing parameter fixed: the levels put nothing.
  Env e;
  int st = 0;
  const int num[] = {ZRV_PARAM_PROBE, ZRV_PARAM_PRESLVND};
  const int val[] = {0, 0};
  ParameterSet *fixed = param_pset_from_arrays(e.env, 2, num, val, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                               nullptr, nullptr, &st, nullptr);
  ParameterSet *w = param_pset_create(4, 8, &st);
  for (int l = 1; l <= 4; ++l) EXPECT_EQ(tune_group_level_settings(e.env, fixed, w, 2, l), 0);
  EXPECT_EQ(param_pset_size(w), 0);
  // Group 1 given a cut level: nothing.
  EXPECT_EQ(tune_group_level_settings(e.env, nullptr, w, 1, 8), 0);
  EXPECT_EQ(param_pset_size(w), 0);
  EXPECT_EQ(tune_group_level_settings(e.env, nullptr, w, 0, 9), 0);
  EXPECT_EQ(param_pset_size(w), 10);
  param_pset_free(&w);
  param_pset_free(&fixed);
}

TEST(TuneLpRules, MethodListsAndRefinements) {
  Env e;
  int st = 0, method = 0;
  TuneSet *set = tune_set_create(&st);
  tune_set_append(set, nullptr, "a", nullptr, nullptr);
  auto names = [](const TuneCandidateList *l) {
    std::vector<std::string> v;
    for (int k = 0; k < l->count; ++k) v.push_back(l->names[k]);
    return v;
  };
  using V = std::vector<std::string>;
  set->models[0].columns = 200000;
  set->models[0].rows = 1000;
  TuneCandidateList *l = tune_lp_method_list(e.env, set, nullptr, nullptr, &method, &st);
  EXPECT_EQ(names(l), (V{"dual", "primal", "barrier", "sifting", "network"}));
  EXPECT_EQ(method, -1);
  tune_list_free(&l);
  set->models[0].columns = 100000;
  l = tune_lp_method_list(e.env, set, nullptr, nullptr, &method, &st);
  EXPECT_EQ(names(l), (V{"dual", "primal", "barrier", "network"}));
  tune_list_free(&l);
  // A fixed method: "defaults" alone; for method 1 the refinements lose
  // ZRV_PARAM_LPMETHOD and "simplex_perturb" keeps ZRV_PARAM_PERIND alone.
  const int num[] = {ZRV_PARAM_LPMETHOD};
  const int val[] = {1};
  ParameterSet *fixed = param_pset_from_arrays(e.env, 1, num, val, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                               nullptr, nullptr, &st, nullptr);
  l = tune_lp_method_list(e.env, set, nullptr, fixed, &method, &st);
  EXPECT_EQ(names(l), V{"defaults"});
  EXPECT_EQ(method, 1);
  ASSERT_EQ(tune_lp_add_refinements(e.env, fixed, 1, l), 0);
  EXPECT_EQ(names(l), (V{"defaults", "primal_devex", "primal_partial", "primal_steep", "simplex_perturb"}));
  for (int k = 1; k < l->count; ++k) EXPECT_FALSE(param_pset_contains(l->settings[k], ZRV_PARAM_LPMETHOD, nullptr));
  EXPECT_EQ(param_pset_size(l->settings[4]), 1);
  tune_list_free(&l);
  param_pset_free(&fixed);
  tune_set_free(&set);
  {
    TuneSet *qs = tune_set_create(&st);
    l = tune_qp_method_list(e.env, qs, nullptr, nullptr, &method, &st);
    EXPECT_EQ(names(l), (V{"barrier", "dual", "primal"}));
    tune_list_free(&l);
    tune_set_free(&qs);
  }
}

TEST(TuneLpRules, SimplexWinnerAndBarrierShare) {
  // dual, primal, barrier, network; times per candidate on one model.
  auto winner = [](double dual, double primal, double barrier, int barrier_status = 1) {
    Table t({{{1, dual}}, {{1, primal}}, {{barrier_status, barrier}}, {{1, 1e6}}});
    const char *names[] = {"dual", "primal", "barrier", "network"};
    for (int k = 0; k < 4; ++k) std::snprintf(t.list->names[k], kTuneNameStorage, "%s", names[k]);
    return tune_lp_simplex_winner(t.t, t.list);
  };
  EXPECT_EQ(winner(30, 60, 100), 2);
  EXPECT_EQ(winner(60, 30, 100), 1);
  // Barrier below two thirds of the winning simplex time ends the branch;
  // exactly two thirds does not.
  EXPECT_EQ(winner(30, 60, 19.9), -1);
  EXPECT_EQ(winner(30, 60, 20), 2);
  // A barrier that completed where the simplex methods did not.
  Table t({{{11, 30}}, {{11, 60}}, {{1, 1000}}});
  const char *names[] = {"dual", "primal", "barrier"};
  for (int k = 0; k < 3; ++k) std::snprintf(t.list->names[k], kTuneNameStorage, "%s", names[k]);
  EXPECT_EQ(tune_lp_simplex_winner(t.t, t.list), -1);
}

TEST(TuneRunner, PerTestLimits) {
  int skip = 0;
  // One model, first completed test of 8: the next gets 8.8.
  EXPECT_DOUBLE_EQ(tune_test_limit(1, 1, 1e75, 8, 0, 100, &skip), 8.8);
  EXPECT_DOUBLE_EQ(tune_test_limit(1, 1, 1e75, 8, 0, 5, &skip), 5);
  EXPECT_DOUBLE_EQ(tune_test_limit(1, 1, 1e75, 1e75, 0, 5, &skip), 5);
  // Two models, mean measure, X = 10.
  tune_test_limit(2, 1, 10, 1e75, 10, 100, &skip);
  EXPECT_EQ(skip, 1);
  EXPECT_DOUBLE_EQ(tune_test_limit(2, 1, 10, 1e75, 4, 100, &skip), 6.6);
  EXPECT_EQ(skip, 0);
  EXPECT_DOUBLE_EQ(tune_test_limit(2, 1, 10, 1e75, 4, 5, &skip), 5);
  // Worst case: skipped at X, else 1.1 X.
  tune_test_limit(2, 2, 10, 1e75, 10, 100, &skip);
  EXPECT_EQ(skip, 1);
  EXPECT_DOUBLE_EQ(tune_test_limit(2, 2, 10, 1e75, 9, 100, &skip), 11);
  // Remaining estimate of candidates 1..2 with accumulated 4 and 12.
  const double acc[] = {0, 4, 12};
  EXPECT_DOUBLE_EQ(tune_remaining_estimate(1, 1, 3, acc, 10), 6.6);
  EXPECT_DOUBLE_EQ(tune_remaining_estimate(2, 1, 3, acc, 10), 11);
}

TEST(TuneRunner, BestComplete) {
  Table t({{{kOpt, 4}, {kLimit, 1}}, {{kOpt, 3}, {kOpt, 5}}, {{kOpt, 1}, {kOpt, 6}}});
  EXPECT_EQ(tune_best_complete(t.t, 1, 2, 1), 1e75);
  EXPECT_DOUBLE_EQ(tune_best_complete(t.t, 3, 2, 1), 7);
  EXPECT_DOUBLE_EQ(tune_best_complete(t.t, 3, 2, 2), 5);
  EXPECT_EQ(tune_best_complete(t.t, 3, 0, 1), 0);
}

// A scripted optimizer: each test takes the next ticks of the script and
// notes the deterministic time limit it was given.
struct Script {
  std::vector<double> ticks;
  size_t next = 0;
  std::vector<double> limits;
};

int scripted_test(void *ctx, Environment *env, Problem *, TuneOutcome *o) {
  auto *s = static_cast<Script *>(ctx);
  double limit = 0;
  ZRVgetdblparam(env, ZRV_PARAM_DETTILIM, &limit);
  s->limits.push_back(limit);
  o->status = 1;
  o->method = 2;
  o->objective = 1;
  o->ticks = o->seconds = s->next < s->ticks.size() ? s->ticks[s->next++] : 1;
  return 0;
}

void still_clock(void *, Environment *, const Stopwatch *, double *seconds, double *ticks) { *seconds = *ticks = 0; }

struct Runner {
  Env e;
  ZRVLPptr lp = nullptr;
  TuneSet *set = nullptr;
  TuneCandidateList *list = nullptr;
  TuneResultTable *table = nullptr;
  Script script;
  TuneRunOps ops{&script, scripted_test, still_clock};
  Stopwatch sw{};
  Runner(int models, int candidates) {
    int st = 0;
    ZRVsetintparam(e.env, ZRV_PARAM_SCRIND, 0);
    ZRVsetintparam(e.env, ZRV_PARAM_TUNINGDISPLAY, 0);
    lp = ZRVcreateprob(e.env, &st, "one");
    set = tune_set_create(&st);
    for (int j = 0; j < models; ++j) tune_set_append(set, lp, nullptr, nullptr, nullptr);
    list = tune_list_create(&st);
    for (int k = 0; k < candidates; ++k) tune_list_add(list, nullptr, ("c" + std::to_string(k)).c_str());
  }
  ~Runner() {
    tune_table_free(&table);
    tune_list_free(&list);
    tune_set_free(&set);
    ZRVfreeprob(e.env, &lp);
  }
  int run(int start, int measure = 1) {
    const TuneRunEnv re{.env = e.env,
                        .set = set,
                        .measure = measure,
                        .total_time = 1e75,
                        .total_ticks = 1e75,
                        .per_test = 100,
                        .stopwatch = &sw,
                        .in_ticks = 1,
                        .ops = &ops};
    double progress = 0;
    int ts = -1;
    const int st = tune_run_tests(&re, list, start == 0, start, -1, &progress, &table, &ts);
    EXPECT_EQ(ts, 0);
    return st;
  }
};

TEST(TuneRunner, ScriptedLimitsOneModel) {
  Runner r(1, 3);
  r.script.ticks = {8, 3, 5};
  ASSERT_EQ(r.run(0), 0);
  ASSERT_EQ(r.script.limits.size(), 3u);
  EXPECT_DOUBLE_EQ(r.script.limits[0], 100);
  EXPECT_DOUBLE_EQ(r.script.limits[1], 8.8);
  EXPECT_DOUBLE_EQ(r.script.limits[2], 3.3);
}

TEST(TuneRunner, ScriptedLimitsTwoModelsMean) {
  Runner r(2, 1);
  r.script.ticks = {6, 4};
  ASSERT_EQ(r.run(0), 0);  // "defaults": a complete total of 10
  tune_list_add(r.list, nullptr, "c1");
  tune_list_add(r.list, nullptr, "c2");
  r.script.ticks = {10, 4, 1};
  r.script.next = 0;
  r.script.limits.clear();
  ASSERT_EQ(r.run(1), 0);
  // Model 0: both get 1.1 x 10; model 1: c1 has used 10 and is skipped, c2
  // used 4 and gets 6.6.
  ASSERT_EQ(r.script.limits.size(), 3u);
  EXPECT_DOUBLE_EQ(r.script.limits[0], 11);
  EXPECT_DOUBLE_EQ(r.script.limits[1], 11);
  EXPECT_DOUBLE_EQ(r.script.limits[2], 6.6);
  EXPECT_FALSE(tune_table_at(r.table, 1, 1)->valid);
  EXPECT_TRUE(tune_table_at(r.table, 2, 1)->valid);
  // Another batch runs only what has no result yet: c1 on model 1, whose
  // accumulated time starts again at 0.
  r.script.limits.clear();
  ASSERT_EQ(r.run(1), 0);
  ASSERT_EQ(r.script.limits.size(), 1u);
  EXPECT_DOUBLE_EQ(r.script.limits[0], 11);
}

}  // namespace

#include "analysis/tune.h"
#include "test_data.h"
#include "test_tmp.h"

namespace {

TEST(TuneEntries, ListFileAndParameterFile) {
  for (const char *m : {"netlib/afiro.mps.gz", "netlib/sc50a.mps.gz"})
    if (!test_data_has(m)) GTEST_SKIP() << test_data_missing(m);
  Env e;
  ZRVsetintparam(e.env, ZRV_PARAM_SCRIND, 0);
  // The fixed settings come from a parameter file.
  ZRVsetintparam(e.env, ZRV_PARAM_PERIND, 1);
  const std::string prm = test_tmp_path("fixed.prm"), list = test_tmp_path("models.txt");
  ASSERT_EQ(ZRVwriteparam(e.env, prm.c_str()), 0);
  ZRVsetintparam(e.env, ZRV_PARAM_PERIND, 0);
  {
    // Blank lines are skipped; the first word of a line names the model.
    FILE *f = std::fopen(list.c_str(), "w");
    std::fprintf(f, "%s first\n\n   \n%s\n", data_path("netlib/afiro.mps.gz").c_str(),
                 data_path("netlib/sc50a.mps.gz").c_str());
    std::fclose(f);
  }
  std::string results;
  ZRVCHANNELptr res, warn, err, log;
  ZRVgetchannels(e.env, &res, &warn, &err, &log);
  ZRVaddfuncdest(e.env, res, &results, [](void *h, const char *t) { static_cast<std::string *>(h)->append(t); });
  int ts = -1;
  ASSERT_EQ(tune_problem_set_from_list(e.env, prm.c_str(), list.c_str(), &ts), 0);
  EXPECT_EQ(ts, 0);
  int per = 0;
  ZRVgetintparam(e.env, ZRV_PARAM_PERIND, &per);
  EXPECT_EQ(per, 1);
  EXPECT_NE(results.find("More tuning on problem"), std::string::npos);
  EXPECT_EQ(tune_problem_set_from_list(e.env, nullptr, test_tmp_path("none.txt").c_str(), &ts), 1423);

  // One problem with the fixed settings of the file.
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(e.env, &st, "p");
  ASSERT_EQ(ZRVreadcopyprob(e.env, lp, data_path("netlib/afiro.mps.gz").c_str(), nullptr), 0);
  ZRVsetintparam(e.env, ZRV_PARAM_PERIND, 0);
  ASSERT_EQ(tune_problem_with_param_file(e.env, lp, prm.c_str(), &ts), 0);
  ZRVgetintparam(e.env, ZRV_PARAM_PERIND, &per);
  EXPECT_EQ(per, 1);
  ZRVfreeprob(e.env, &lp);
}

}  // namespace

namespace {

// A MIP whose default runs are long (5000 nodes): each setting's effect is
// scripted, so the group search has something to find. Cut passes 1 saves 3
// ticks and 0.3 of the gap, no heuristics 2 and 0.1, light probing 1 and
// 0.05; a run beyond its limit stops there with the gap it reached.
int scripted_mip(void *ctx, Environment *env, Problem *, TuneOutcome *o) {
  auto *limits = static_cast<std::vector<double> *>(ctx);
  double limit = 0;
  ZRVgetdblparam(env, ZRV_PARAM_DETTILIM, &limit);
  limits->push_back(limit);
  ZRVINT64 cutpass = 0, heurfreq = 0;
  int probe = 0;
  ZRVgetlongparam(env, ZRV_PARAM_CUTPASS, &cutpass);
  ZRVgetlongparam(env, ZRV_PARAM_HEURFREQ, &heurfreq);
  ZRVgetintparam(env, ZRV_PARAM_PROBE, &probe);
  const double ticks = 8 - 3 * (cutpass == 1) - 2 * (heurfreq == -1) - 1 * (probe == 1);
  const double gap = 0.5 - 0.3 * (cutpass == 1) - 0.1 * (heurfreq == -1) - 0.05 * (probe == 1);
  const bool done = ticks <= limit;
  o->is_mip = 1;
  o->method = 12;
  o->primal_feasible = 1;
  o->status = done ? 101 : 131;
  o->objective = 100;
  o->best_bound = done ? 100 : 100 * (1 - gap);
  o->nodes = 5000;
  o->incumbent_node = 100;
  o->root_records = 0;
  o->root_objective = 90;
  o->last_root_objective = 92;
  o->ticks = o->seconds = done ? ticks : limit;
  return 0;
}

TEST(TuneMipRules, GroupSearchProposesLongTests) {
  Env e;
  ZRVsetintparam(e.env, ZRV_PARAM_SCRIND, 0);
  std::string results;
  ZRVCHANNELptr res, warn, err, log;
  ZRVgetchannels(e.env, &res, &warn, &err, &log);
  ZRVaddfuncdest(e.env, res, &results, [](void *h, const char *t) { static_cast<std::string *>(h)->append(t); });
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(e.env, &st, "long");
  TuneSet *set = tune_set_create(&st);
  tune_set_append(set, lp, nullptr, nullptr, nullptr);
  std::vector<double> limits;
  const TuneRunOps ops{&limits, scripted_mip, still_clock};
  Stopwatch sw{};
  const TuneRunEnv re{.env = e.env,
                      .set = set,
                      .measure = 1,
                      .total_time = 1e75,
                      .total_ticks = 1e75,
                      .per_test = 50,
                      .stopwatch = &sw,
                      .in_ticks = 1,
                      .ops = &ops};
  const TuneMipArgs args{.run = &re, .base = nullptr, .fixed = nullptr, .goal = 0};
  ParameterSet *tuned = nullptr;
  int ts = -1;
  ASSERT_EQ(tune_mip(&args, &tuned, &ts), 0);
  EXPECT_EQ(ts, 0);
  std::vector<std::string> names;
  for (size_t at = 0; (at = results.find("Test '", at)) != std::string::npos; at += 6)
    names.push_back(results.substr(at + 6, results.find('\'', at + 6) - at - 6));
  ASSERT_EQ(names.size(), limits.size());
  ASSERT_GE(names.size(), 4u) << results;
  EXPECT_EQ(names[0], "defaults");
  EXPECT_EQ(names[1], "short1");
  EXPECT_DOUBLE_EQ(limits[0], 50);
  // Every short test gets a tenth of the defaults' 8 ticks; the long tests
  // 1.1 x the best complete run.
  size_t longs = 0;
  for (size_t i = 1; i < names.size(); ++i) {
    if (names[i].rfind("short", 0) == 0) {
      EXPECT_DOUBLE_EQ(limits[i], 0.8) << names[i];
    } else {
      EXPECT_EQ(names[i], "long_test" + std::to_string(++longs));
      EXPECT_LE(limits[i], 8.8);
    }
  }
  EXPECT_EQ(longs, 3u);
  // The best long test combines the three improvements found group by group.
  ASSERT_NE(tuned, nullptr);
  int64_t v = 0;
  EXPECT_EQ(param_pset_get_long(tuned, ZRV_PARAM_CUTPASS, &v, nullptr), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(param_pset_get_long(tuned, ZRV_PARAM_HEURFREQ, &v, nullptr), 1);
  EXPECT_EQ(v, -1);
  int32_t p = 0;
  EXPECT_EQ(param_pset_get_int(tuned, ZRV_PARAM_PROBE, &p, nullptr), 1);
  EXPECT_EQ(p, 1);
  EXPECT_NE(results.find("Best test: 'long_test1'  Deterministic time = 2.00 ticks"), std::string::npos) << results;
  param_pset_free(&tuned);
  tune_set_free(&set);
  ZRVfreeprob(e.env, &lp);
}

}  // namespace

#include "mip/run/run_record.h"
#include "mip/search/nodes/run_records.h"

namespace {

// The tuning reads the root statistics of a settled MIP run from the
// problem: the run records of its reduced problem outlive it.
TEST(TuneRecords, RunRecordsOfASettledRunStayOnTheProblem) {
  const std::string rel = miplib3_file("stein27");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  Env e;
  ZRVsetintparam(e.env, ZRV_PARAM_SCRIND, 0);
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(e.env, &st, "stein27");
  ASSERT_EQ(ZRVreadcopyprob(e.env, lp, data_path(rel).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
  ASSERT_EQ(ZRVgetstat(e.env, lp), 101);
  const RunRecordList *list = runrec_list_of(lp);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->count, 1);
  // The root bound is a lower bound on the published optimum 18.
  EXPECT_LT(list->records[0]->first_bound, 18 + 1e-6);
  EXPECT_GT(list->records[0]->ncols, 0);
  ZRVfreeprob(e.env, &lp);
}

}  // namespace
