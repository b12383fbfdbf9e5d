// The crossovers of known solutions: the elite's order, repeats and
// capacity; how many agreeing columns the box frees and a pair fixes; the
// pairs drawn; the choice of exactly k columns; and the
// methods on small MIPs and MIPLIB models (every incumbent holds on the
// model's own data, the node comes back, the history crossover runs once
// per incumbent).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "heur_test_support.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/neighbourhood_submip.h"
#include "mip/heur/solution_crossover.h"
#include "mip/incumbent/incumbent.h"
#include "mip/pool/solution_pool.h"
#include "mip/run/control_record.h"
#include "runtime/param_access.h"
#include "test_data.h"

#include <mutex>

namespace {

// An elite over two integer columns and one continuous one; each slot's
// vector is a row of store.
struct EliteFixture {
  std::vector<std::vector<double>> store = std::vector<std::vector<double>>(kEliteSlots, std::vector<double>(3));
  const char ctype[3] = {'I', 'B', 'C'};
  HeurElite e;
  EliteFixture() {
    e.ncols = 3;
    for (int32_t s = 0; s < kEliteSlots; ++s) {
      e.x[s] = store[s].data();
      e.objective[s] = 1e75;
    }
  }
  // Offers (a, b, y) with objective z.
  void offer(double a, double b, double y, double z) {
    double *x = e.x[e.count];
    x[0] = a, x[1] = b, x[2] = y;
    e.objective[e.count] = z;
    heur_elite_insert(&e, ctype, nullptr);
  }
  std::vector<double> objectives() const { return std::vector<double>(e.objective, e.objective + e.count); }
};

TEST(Elite, KeepsMembersSortedAndDropsRepeats) {
  EliteFixture f;
  f.offer(1, 0, 0.5, 5);
  f.offer(2, 0, 0.5, 1);
  f.offer(3, 1, 0.5, 3);
  EXPECT_EQ(f.objectives(), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(f.e.x[1][0], 3);

  // A repeat: about the same objective and the same integer values (the
  // continuous one may differ). It stays in the scratch slot, without value.
  f.offer(3, 1, 0.9, 3 + 1e-6);
  EXPECT_EQ(f.e.count, 3);
  EXPECT_EQ(f.e.objective[3], 1e75);
  // Same objective, other integer values: a member of its own, just behind
  // the last clearly better member.
  f.offer(4, 1, 0.5, 3);
  EXPECT_EQ(f.objectives(), (std::vector<double>{1, 3, 3, 5}));
  EXPECT_EQ(f.e.x[1][0], 4);
  EXPECT_EQ(f.e.x[2][0], 3);
  // No value: nothing changes.
  f.offer(9, 9, 9, 1e75);
  EXPECT_EQ(f.e.count, 4);
  // A new best goes in front; the vectors are exchanged, not copied.
  double *scratch = f.e.x[f.e.count];
  f.offer(5, 0, 0, -2);
  EXPECT_EQ(f.e.x[0], scratch);
  EXPECT_EQ(f.objectives(), (std::vector<double>{-2, 1, 3, 3, 5}));
}

TEST(Elite, AFullEliteDropsItsWorstMember) {
  EliteFixture f;
  for (int32_t i = 0; i < kEliteMembers; ++i) f.offer(i, 0, 0, 10 + i);
  ASSERT_EQ(f.e.count, kEliteMembers);
  // Worse than every member: it is the scratch again.
  f.offer(100, 0, 0, 50);
  EXPECT_EQ(f.e.count, kEliteMembers);
  EXPECT_EQ(f.e.objective[0], 10);
  EXPECT_EQ(f.e.objective[kEliteMembers - 1], 10 + kEliteMembers - 1);
  // Better than the worst: the worst becomes the scratch slot.
  f.offer(200, 0, 0, 10.5);
  EXPECT_EQ(f.e.count, kEliteMembers);
  EXPECT_EQ(f.e.objective[1], 10.5);
  EXPECT_EQ(f.e.objective[kEliteMembers - 1], 10 + kEliteMembers - 2);
  EXPECT_EQ(f.e.objective[kEliteMembers], 10 + kEliteMembers - 1);
}

TEST(CrossoverCounts, FreedAndFixedAgreeingColumns) {
  struct Case {
    int32_t agreeing, box_frees, pair_fixes;
  };
  for (const Case &c : {Case{0, 0, 0}, Case{4, 4, 0}, Case{5, 5, 0}, Case{6, 5, 1}, Case{20, 5, 15},
                        Case{50, 5, 40}, Case{100, 10, 80}}) {
    SCOPED_TRACE(c.agreeing);
    EXPECT_EQ(heur_crossover_box_frees(c.agreeing), c.box_frees);
    EXPECT_EQ(heur_crossover_pair_fixes(c.agreeing), c.pair_fixes);
  }
}

TEST(CrossoverCounts, PairsAndChoicesFromTheGenerator) {
  HeurStatBlock g{};
  g.random_state = 12345;
  for (int i = 0; i < 50; ++i) {
    int32_t p = -1, q = -1;
    heur_crossover_pair(&g, 2, &p, &q);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(q, 0);
    heur_crossover_pair(&g, 7, &p, &q);
    EXPECT_TRUE(p >= 1 && p <= 6 && q >= 0 && q < p) << p << " " << q;
  }
  // Exactly k of m, whatever the draws; the first draw decides column 0.
  for (int32_t k : {0, 1, 7, 20}) {
    int32_t k_left = k, m_left = 20, chosen = 0;
    for (int32_t j = 0; j < 20; ++j) chosen += heur_choose_next(&g, &k_left, &m_left);
    EXPECT_EQ(chosen, k);
    EXPECT_EQ(m_left, 0);
  }
}

// min 3 (x1 + .. + x4) + (y1 + .. + y4)  s.t.  x_i + y_i >= 1, binaries.
// The optimum 4 takes every y; three known solutions, installed from the
// worst: A has x1, x2, x3 (10), B x1, x2 (8), C x3 (6). All three agree
// only on the fourth pair, so the history crossover's neighbourhood holds
// the optimum; so does the box of C and B.
class Crossovers : public HeurNodeTest {
 protected:
  static constexpr int kPairs = 4;
  void build(size_t installs = 3) {
    std::vector<double> obj, lo(2 * kPairs, 0.0), up(2 * kPairs, 1.0);
    for (int i = 0; i < kPairs; ++i) obj.push_back(3);
    for (int i = 0; i < kPairs; ++i) obj.push_back(1);
    std::vector<char> types(2 * kPairs, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, 2 * kPairs, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    for (int i = 0; i < kPairs; ++i) add_row({{i, 1}, {kPairs + i, 1}}, 'G', 1);
    finish();
    ASSERT_FALSE(HasFatalFailure());
    ctl->heur_freq = -1;  // no improvement step after an acceptance
    ASSERT_EQ(incumbent_resize_history(env, rec->incumbent, 9), 0);
    for (size_t k = 0; k < installs; ++k) install(known[k]);
    ASSERT_EQ(ZRVlpopt(env, node_lp), 0);
  }
  const std::vector<std::vector<int>> known{{0, 1, 2}, {0, 1}, {2}};
  // The solution with x_i for i in xs and y_i for the other pairs, and its
  // objective.
  std::vector<double> solution(const std::vector<int> &xs, double *z) const {
    std::vector<double> x(2 * kPairs, 0.0);
    for (int i = 0; i < kPairs; ++i) x[std::find(xs.begin(), xs.end(), i) != xs.end() ? i : kPairs + i] = 1;
    EXPECT_LE(data.violation(x, z), 0.0);
    return x;
  }
  void install(const std::vector<int> &xs) {
    double z = 0;
    const std::vector<double> x = solution(xs, &z);
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(rec->incumbent, env, lp, nullptr, 0, 0, z, 0, 0, 0, 0, x.data(), 0, 2 * kPairs,
                               nullptr, 0, nullptr, nullptr, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
  }
  int run(int32_t id, int32_t *found, double *obj) {
    HeurMethodRun r{};
    r.id = id;
    r.start_index = -1;
    const HeurMethodEntry *e = heur_method_table.entry[id];
    if (!e) return -12345;
    return e->run(&ctx, &r, found, obj);
  }
  void expect_incumbent(double value) {
    std::vector<double> x(data.n);
    double obj = 0, z = 0;
    ASSERT_EQ(incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_LE(data.violation(x, &z), 1e-6);
    EXPECT_NEAR(z, value, 1e-9);
    EXPECT_NEAR(obj, value, 1e-9);
  }
  // Runs id on the fixture, which must find the optimum 4 and bring the
  // node LP back.
  void expect_optimum_found(int32_t id) {
    const LpState before = lp_state(env, node_lp);
    int32_t found = 0;
    double value = 0;
    ASSERT_EQ(run(id, &found, &value), 0) << errors;
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(value, 4, 1e-9);
    expect_incumbent(4);
    EXPECT_EQ(ctl->heur_nesting, 0);
    ASSERT_EQ(ZRVlpopt(env, node_lp), 0);
    expect_same(lp_state(env, node_lp), before, "after method " + std::to_string(id), false);
  }
};

TEST_F(Crossovers, HistoryCrossoverRunsOncePerIncumbent) {
  build();
  ASSERT_FALSE(HasFatalFailure());
  const int64_t updates = incumbent_get_update_count(rec->incumbent);
  expect_optimum_found(MIP_HEUR_HISTORY_CROSSOVER);
  // The mark is the incumbent it installed: the next call does nothing.
  const int64_t mark = ctl->history_crossover_mark;
  EXPECT_GT(mark, updates);
  EXPECT_EQ(mark, incumbent_get_update_count(rec->incumbent));
  const uint64_t ticks = env_counter(env)->count;
  int32_t found = -1;
  double value = 0;
  ASSERT_EQ(run(MIP_HEUR_HISTORY_CROSSOVER, &found, &value), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(value, 1e75);
  EXPECT_EQ(ctl->history_crossover_mark, mark);
  EXPECT_EQ(env_counter(env)->count, ticks);
}

TEST_F(Crossovers, HistoryCrossoverNeedsThreeSolutions) {
  // The incumbent and one earlier one: nothing runs, the mark stays.
  build(2);
  ASSERT_FALSE(HasFatalFailure());
  ctl->history_crossover_mark = -7;
  int32_t found = -1;
  double value = 0;
  ASSERT_EQ(run(MIP_HEUR_HISTORY_CROSSOVER, &found, &value), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(ctl->history_crossover_mark, -7);
}

TEST_F(Crossovers, SolutionCrossoverFindsTheOptimumFromItsElite) {
  build();
  ASSERT_FALSE(HasFatalFailure());
  rec->counters.nodes_done = 17;
  rec->counters.plain_node_counter = 5;
  expect_optimum_found(MIP_HEUR_SOLUTION_CROSSOVER);
  EXPECT_EQ(ctl->crossover_nodes, 17);
  EXPECT_EQ(ctl->crossover_plain_nodes, 5);
}

// Without an incumbent the run pool's solutions make the elite.
TEST_F(Crossovers, SolutionCrossoverStartsFromThePool) {
  build(0);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(rec->pool, nullptr);
  ASSERT_FALSE(incumbent_exists(rec->incumbent));
  for (const std::vector<int> &xs : known) {
    double z = 0;
    const std::vector<double> x = solution(xs, &z);
    int32_t result = 0;
    ASSERT_EQ(solnpool_add(env, lp, rec->pool, x.data(), 0, 0, z, &result), 0);
    ASSERT_EQ(result, POOL_ADD_ADDED);
  }
  expect_optimum_found(MIP_HEUR_SOLUTION_CROSSOVER);
}

TEST_F(Crossovers, WithoutKnownSolutionsNothingRuns) {
  std::vector<double> obj{1, 1}, lo{0, 0}, up{1, 1};
  std::vector<char> types{'B', 'B'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'G', 1);
  finish();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ZRVlpopt(env, node_lp), 0);
  for (int32_t id : {MIP_HEUR_SOLUTION_CROSSOVER, MIP_HEUR_HISTORY_CROSSOVER}) {
    SCOPED_TRACE(id);
    int32_t found = -1;
    double value = 0;
    ASSERT_EQ(run(id, &found, &value), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 1e75);
    EXPECT_EQ(ctl->heur_nesting, 0);
  }
}

// The crossovers on MIPLIB models, run at every node: every incumbent they
// install holds on the model's own data, the published optimum stands, and
// two deterministic parallel runs find the same solutions.
//
// The calls in a root's helper task (an auxiliary root thread, which works
// on a clone of its own with the auxiliary kinds at -1, and every search
// below it) are checked for feasibility but not compared: such a task runs
// until the root it helps ends and signals it, and then stops at the next
// check it makes. How much it does in between depends on when its thread
// sees the signal; none of it reaches the run (every exchange after the
// signal is refused), so it is no part of what a deterministic run repeats.
bool in_root_helper(Environment *env) {
  for (Environment *e = env; e; e = e->parent)
    if (kParamAuxRootKinds.get(e) == -1) return true;
  return false;
}

struct CheckedCrossovers {
  static std::mutex lock;
  static const HeurMethodEntry *real[MIP_HEUR_METHOD_COUNT];
  static const ModelData *data;
  static int runs[MIP_HEUR_METHOD_COUNT], found[MIP_HEUR_METHOD_COUNT];
  static double worst;  // the largest violation of an installed incumbent
  static std::vector<double> values;  // objectives the methods report for their points
  static double seconds[MIP_HEUR_METHOD_COUNT];
  static std::string improvements;  // "before -> after" of each incumbent installed
  static int run(const HeurContext *ctx, const HeurMethodRun *r, int32_t *f, double *obj) {
    IncumbentState *inc = ctx->solve->incumbent;
    const double was = inc && incumbent_exists(inc) ? incumbent_get_objective(inc) : 1e75;
    const auto t0 = std::chrono::steady_clock::now();
    const int st = real[r->id]->run(ctx, r, f, obj);
    std::lock_guard<std::mutex> hold(lock);
    seconds[r->id] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs[r->id];
    if (*f) {
      const bool helper = in_root_helper(ctx->env);
      improvements += " " + std::to_string(r->id) + (helper ? " (helper)" : "") + ": " +
                      (was < 1e75 ? std::to_string(was) : "none") + " -> " + std::to_string(*obj) + ";";
      ++found[r->id];
      // The method's own objective: with several threads the shared
      // incumbent read below may by now hold another thread's point, found
      // at a time that depends on the machine's timing.
      if (!helper) values.push_back(*obj);
      std::vector<double> x(data->n);
      if (incumbent_copy_x(ctx->env, ctx->solve->incumbent, x.data()) == 0) {
        double z = 0;
        worst = std::max(worst, data->violation(x, &z));
      } else {
        worst = 1e75;
      }
    }
    return st;
  }
  HeurMethodEntry wrapped[2];
  MethodTableGuard guard;
  explicit CheckedCrossovers(const ModelData *d) {
    data = d;
    worst = 0;
    values.clear();
    improvements.clear();
    int k = 0;
    for (int32_t id : {MIP_HEUR_SOLUTION_CROSSOVER, MIP_HEUR_HISTORY_CROSSOVER}) {
      runs[id] = found[id] = 0;
      seconds[id] = 0;
      real[id] = heur_method_table.entry[id];
      wrapped[k] = {id, real[id]->name, run};
      heur_method_table.entry[id] = &wrapped[k++];
    }
  }
};
std::mutex CheckedCrossovers::lock;
const HeurMethodEntry *CheckedCrossovers::real[MIP_HEUR_METHOD_COUNT];
const ModelData *CheckedCrossovers::data;
int CheckedCrossovers::runs[MIP_HEUR_METHOD_COUNT], CheckedCrossovers::found[MIP_HEUR_METHOD_COUNT];
double CheckedCrossovers::worst;
std::vector<double> CheckedCrossovers::values;
double CheckedCrossovers::seconds[MIP_HEUR_METHOD_COUNT];
std::string CheckedCrossovers::improvements;

class CrossoverMiplib : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void expect_incumbents_hold(const std::vector<const char *> &models);
};

// Every crossover point holds on the model's data and the published optimum
// is reached, with both crossovers and with the history crossover alone.
void CrossoverMiplib::expect_incumbents_hold(const std::vector<const char *> &models) {
  // The published optimum itself, not one within the default gap.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0.0), 0);
  int loaded = 0;
  for (const char *name : models) {
    // Both crossovers at every node; then the history crossover alone (the
    // other's budget no longer taken).
    for (int64_t pool_crossover : {1, -1}) {
      SCOPED_TRACE(std::string(name) + (pool_crossover > 0 ? " with both" : " history alone"));
      if (!load(name)) continue;
      ++loaded;
      ModelData data;
      data.read(env, lp);
      ASSERT_FALSE(HasFatalFailure());
      CheckedCrossovers checked(&data);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      ASSERT_EQ(kParamPolishHeuristicFreq.set(env, pool_crossover), 0);
      ASSERT_EQ(kParamShortIncumbentHistory.set(env, 1), 0);
      expect_published_optimum(name);
      if (pool_crossover > 0) EXPECT_GT(CheckedCrossovers::runs[MIP_HEUR_SOLUTION_CROSSOVER], 0);
      else EXPECT_EQ(CheckedCrossovers::runs[MIP_HEUR_SOLUTION_CROSSOVER], 0);
      EXPECT_LE(CheckedCrossovers::worst, 1e-6);
      std::printf("%s: id 30 ran %d times (%.2f s), found %d; id 31 ran %d times (%.2f s), found %d;%s\n", name,
                  CheckedCrossovers::runs[30], CheckedCrossovers::seconds[30], CheckedCrossovers::found[30],
                  CheckedCrossovers::runs[31], CheckedCrossovers::seconds[31], CheckedCrossovers::found[31],
                  CheckedCrossovers::improvements.c_str());
      ASSERT_EQ(kParamPolishHeuristicFreq.set(env, 0), 0);
      ASSERT_EQ(kParamShortIncumbentHistory.set(env, 0), 0);
    }
  }
  if (loaded == 0) GTEST_SKIP() << test_data_missing(miplib3_file(models[0]));
}

TEST_F(CrossoverMiplib, IncumbentsHoldAndOptimaStand) { expect_incumbents_hold({"p0201"}); }

// The larger models (optimized builds only).
TEST_F(CrossoverMiplib, IncumbentsHoldAndOptimaStandOnLargerModels) {
  expect_incumbents_hold({"misc03", "stein27", "bell5", "gesa2", "vpm2"});
}

// A short time or work limit of the run with a very large node limit for
// the sub-MIPs: no crossover sub-MIP runs on after the run's limit.
TEST_F(CrossoverMiplib, SubMipsEndWithTheRunsLimits) {
  const char *name = "p0201";
  if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  ModelData data;
  data.read(env, lp);
  ASSERT_FALSE(HasFatalFailure());
  for (int deterministic = 0; deterministic < 2; ++deterministic) {
    SCOPED_TRACE(deterministic);
    ASSERT_TRUE(load(name));
    CheckedCrossovers checked(&data);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(kParamPolishHeuristicFreq.set(env, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, 2100000000), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, deterministic ? 1e75 : 0.5), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, deterministic ? 200.0 : 1e75), 0);
    double ticks0 = 0, ticks1 = 0;
    ASSERT_EQ(ZRVgetdettime(env, &ticks0), 0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(ZRVgetdettime(env, &ticks1), 0);
    // The time limit ends the run in time; the work limit is checked in
    // ticks below (an instrumented build on a loaded machine may take many
    // seconds for them).
    if (!deterministic) EXPECT_LT(seconds, 10.0);
    // The work limit is the same on every machine, so the crossover has run
    // by then; half a second of a slow or instrumented machine may end the
    // run before the first one.
    if (deterministic) {
      EXPECT_GT(CheckedCrossovers::runs[MIP_HEUR_SOLUTION_CROSSOVER], 0);
      EXPECT_LT(ticks1 - ticks0, 200.0 * 1.5);
    }
    EXPECT_LE(CheckedCrossovers::worst, 1e-6);
    ASSERT_EQ(kParamPolishHeuristicFreq.set(env, 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);
  }
}

// The first model of the list on which the crossovers improve an
// incumbent is run twice; which one that is depends on the search's course
// (on misc03 they improve nothing when the root's re-solves keep their
// pricing norms), the repetition does not.
TEST_F(CrossoverMiplib, DeterministicParallelRunsRepeatTheirSolutions) {
  bool compared = false;
  for (const char *name : {"misc03", "p0201", "stein27", "vpm2"}) {
    SCOPED_TRACE(name);
    if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    ModelData data;
    data.read(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<double> first;
    std::string first_log;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(load(name));
      CheckedCrossovers checked(&data);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
      ASSERT_EQ(kParamPolishHeuristicFreq.set(env, 1), 0);
      ASSERT_EQ(kParamShortIncumbentHistory.set(env, 1), 0);
      expect_published_optimum(name);
      EXPECT_LE(CheckedCrossovers::worst, 1e-6);
      std::vector<double> values = CheckedCrossovers::values;
      std::sort(values.begin(), values.end());
      if (round == 0) {
        if (values.empty()) break;
        first = values;
        first_log = CheckedCrossovers::improvements;
      } else {
        EXPECT_EQ(values, first) << "first:" << first_log << "\nsecond:" << CheckedCrossovers::improvements;
        compared = true;
      }
    }
    if (compared) return;
  }
  ADD_FAILURE() << "the crossovers improved no incumbent on any model of the list";
}

}  // namespace
