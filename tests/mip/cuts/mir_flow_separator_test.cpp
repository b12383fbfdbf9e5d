// The MIR and flow-cover separator.
//
// A small lot-sizing model (production x_t <= 15 y_t, stock balance
// s_{t-1} + x_t - s_t = d_t, a binary knapsack row) is solved at the root
// with a test separator in place of the real entry: at the first root round
// it calls the separator with the case's mode, aggregation limit and budgets
// and keeps the cuts it put into the thread's pool. Every cut is checked
// against every feasible point of the model: for each setup vector y in
// {0,1}^T, the largest activity of the cut over the remaining polyhedron (an
// LP) must not exceed its right-hand side. Through the interface, MIPLIB 3
// models with only this family on get flow-cover and MIR cuts and keep
// their optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/sep_mir_flow.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/run/cut_types.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"

namespace {

constexpr int kPeriods = 4;
constexpr int kCols = 3 * kPeriods;  // x_t, then s_t, then y_t
constexpr double kCapacity = 15;
// Early periods produce cheaply and carry stock: the stock columns lie
// strictly inside their bounds at the LP optimum.
constexpr double kDemand[kPeriods] = {4, 9, 3, 19};
constexpr double kProductionCost[kPeriods] = {1, 1, 4, 4};
int x_col(int t) { return t; }
int s_col(int t) { return kPeriods + t; }
int y_col(int t) { return 2 * kPeriods + t; }

// Builds the model into lp; with_types false leaves every column
// continuous (the checking LPs).
void build_lot_sizing(ZRVENVptr env, ZRVLPptr lp, bool with_types) {
  std::vector<double> obj(kCols), lb(kCols, 0.0), ub(kCols);
  std::vector<char> types(kCols);
  for (int t = 0; t < kPeriods; ++t) {
    obj[x_col(t)] = kProductionCost[t], ub[x_col(t)] = kCapacity, types[x_col(t)] = 'C';
    obj[s_col(t)] = 0.5, ub[s_col(t)] = 40, types[s_col(t)] = 'C';
    obj[y_col(t)] = 60, ub[y_col(t)] = 1, types[y_col(t)] = 'B';
  }
  ASSERT_EQ(ZRVnewcols(env, lp, kCols, obj.data(), lb.data(), ub.data(), with_types ? types.data() : nullptr, nullptr),
            0);
  auto row = [&](std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
  };
  for (int t = 0; t < kPeriods; ++t) {
    if (t == 0) row({x_col(0), s_col(0)}, {1, -1}, 'E', kDemand[0]);
    else row({s_col(t - 1), x_col(t), s_col(t)}, {1, 1, -1}, 'E', kDemand[t]);
  }
  for (int t = 0; t < kPeriods; ++t) row({x_col(t), y_col(t)}, {1, -kCapacity}, 'L', 0);
  row({y_col(0), y_col(1), y_col(2), y_col(3)}, {2, 3, 2, 3}, 'L', 9);
}

struct PoolCut {
  std::vector<int> ind;
  std::vector<double> val;
  double rhs;
  int type;
};

// What the test separator is asked to do, and what it saw.
struct Scenario {
  int32_t mode = 3, aggr = 3, cut_budget = 1000;
  int64_t nonzero_budget = 1000000;
  bool abort = false;  // a termination request stands when the call starts
  bool done = false;
  int status = -1;
  int32_t cuts = -1;
  int64_t nonzeros = -1;
  MirFlowStats stats{};
  std::vector<PoolCut> found;
  std::vector<double> x, glob_lb, glob_ub;
  std::string wrong;
};
Scenario scenario;

int probe(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (scenario.done) return 0;
  scenario.done = true;
  const int32_t n = round->lp->data->ncols;
  if (n != kCols || !round->kernel || !round->solve->cut_pools) {
    scenario.wrong = "unexpected round";
    return 0;
  }
  CutPool *pool = cutpool_set_get_pool(round->solve->cut_pools, round->thread);
  const int32_t first = pool->count;
  MirFlowSettings settings{};
  mir_flow_settings_read(round->env, &settings);
  int stop = 1;
  if (scenario.abort) limit_set_terminate_flag(round->env, &stop);
  scenario.status = mir_flow_separate(round->env, round->lp, round->mip_problem, round->mip, round->solve,
                                      round->kernel, &settings, scenario.cut_budget, scenario.nonzero_budget,
                                      scenario.mode, scenario.aggr, round->solve->cut_pools, round->thread,
                                      round->worker, &scenario.cuts, &scenario.nonzeros, &scenario.stats);
  if (scenario.abort) limit_set_terminate_flag(round->env, nullptr);
  for (int32_t slot = first; slot < pool->count; ++slot) {
    Cut *c = nullptr;
    if (cutpool_get_cut(pool, slot, &c) || !c || c->tag < 0) continue;
    PoolCut p{{c->indices, c->indices + c->nnz}, {c->values, c->values + c->nnz}, c->rhs, c->type};
    if (c->sense != 'L') scenario.wrong = "a cut not stated as <=";
    scenario.found.push_back(p);
  }
  scenario.x.assign(round->x, round->x + n);
  scenario.glob_lb.assign(round->solve->glob_lb, round->solve->glob_lb + n);
  scenario.glob_ub.assign(round->solve->glob_ub, round->solve->glob_ub + n);
  *cuts = scenario.cuts;
  *nonzeros = scenario.nonzeros;
  return scenario.status;
}

const SeparatorEntry kProbe = {"mir flow probe", CutType::Mir, kSeparatorPriorityMirFlow, 1, nullptr, probe,
                               nullptr, nullptr};

// Only the MIR family selects separators; no presolve, no heuristics, the
// root alone.
void family_alone(ZRVENVptr env) {
  for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD, ZRV_PARAM_FLOWPATHS,
                ZRV_PARAM_FRACCUTS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS,
                ZRV_PARAM_DISJCUTS, ZRV_PARAM_LOCALIMPLBD, ZRV_PARAM_BQPCUTS, kParamTightenCuts.number})
    ASSERT_EQ(ZRVsetintparam(env, p, -1), 0) << p;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
}

class MirFlowLotSizing : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    mip_separator_unregister(mir_flow_separator_entry());
    ASSERT_EQ(mip_separator_register(&kProbe), 0);
    build_lot_sizing(env, lp, true);
    family_alone(env);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  }
  void TearDown() override {
    mip_separator_unregister(&kProbe);
    mip_separator_register(mir_flow_separator_entry());
    MipTest::TearDown();
  }
  // Runs the root with the scenario's settings on a copy of the model.
  void run(const Scenario &s, int expect = 0) {
    scenario = s;
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ZRVmipopt(env, copy), 0) << errors;
    ZRVfreeprob(env, &copy);
    ASSERT_TRUE(scenario.done) << "the test separator never ran";
    ASSERT_EQ(scenario.wrong, "");
    ASSERT_EQ(scenario.status, expect);
  }
  // The largest activity of each cut over the model with y fixed, for
  // every y; every cut must hold. The optimal points of these LPs are
  // feasible points of the model: they are returned.
  std::vector<std::vector<double>> check_valid(const std::vector<PoolCut> &cuts) {
    std::vector<std::vector<double>> points;
    int st = 0;
    ZRVLPptr check = ZRVcreateprob(env, &st, "check");
    EXPECT_NE(check, nullptr);
    if (!check) return points;
    build_lot_sizing(env, check, false);
    EXPECT_EQ(ZRVchgobjsen(env, check, -1), 0);
    std::vector<int> all(kCols);
    for (int j = 0; j < kCols; ++j) all[j] = j;
    for (int mask = 0; mask < (1 << kPeriods); ++mask) {
      for (int t = 0; t < kPeriods; ++t) {
        int j = y_col(t);
        char b = 'B';
        double v = (mask >> t) & 1;
        EXPECT_EQ(ZRVchgbds(env, check, 1, &j, &b, &v), 0);
      }
      for (size_t c = 0; c < cuts.size(); ++c) {
        std::vector<double> obj(kCols, 0.0);
        for (size_t e = 0; e < cuts[c].ind.size(); ++e) obj[cuts[c].ind[e]] = cuts[c].val[e];
        EXPECT_EQ(ZRVchgobj(env, check, kCols, all.data(), obj.data()), 0);
        EXPECT_EQ(ZRVlpopt(env, check), 0);
        if (ZRVgetstat(env, check) != 1) break;  // this y admits no point
        double best = 0;
        EXPECT_EQ(ZRVgetobjval(env, check, &best), 0);
        EXPECT_LE(best, cuts[c].rhs + 1e-6 * (1 + std::fabs(cuts[c].rhs)))
            << "cut " << c << " (type " << cuts[c].type << ") cuts off a point with y mask " << mask;
        std::vector<double> x(kCols);
        EXPECT_EQ(ZRVgetx(env, check, x.data(), 0, kCols - 1), 0);
        points.push_back(x);
      }
    }
    ZRVfreeprob(env, &check);
    return points;
  }
  static double violation(const PoolCut &c, const std::vector<double> &x) {
    double a = 0;
    for (size_t e = 0; e < c.ind.size(); ++e) a += c.val[e] * x[c.ind[e]];
    return a - c.rhs;
  }
};

TEST_F(MirFlowLotSizing, PathCutsHoldAtEveryFeasiblePointAndCutOffTheLpOptimum) {
  Scenario s;
  s.mode = 3;
  s.aggr = 3;
  run(s);
  ASSERT_GT(scenario.cuts, 0);
  EXPECT_EQ(static_cast<size_t>(scenario.cuts), scenario.found.size());
  check_valid(scenario.found);
  double deepest = 0;
  for (const PoolCut &c : scenario.found) deepest = std::max(deepest, violation(c, scenario.x));
  EXPECT_GT(deepest, 1e-4) << "no cut separates the LP optimum";
  // The stock columns lie strictly inside their bounds: paths go through
  // them, never beyond the limit.
  EXPECT_GT(scenario.stats.path_rows, 0);
  EXPECT_LE(scenario.stats.kernel_calls, 3 * scenario.stats.starts);
  // Start rows: the balance rows ('E') with both signs, the knapsack row
  // (class 11, 'L') with +1 only and raw; the variable-bound rows (class
  // 13) never.
  EXPECT_EQ(scenario.stats.starts, 2 * kPeriods + 1);
  EXPECT_GE(scenario.stats.raw_starts, 1);

  // Without paths the start rows alone separate less: the stock carried
  // between periods has to be aggregated away.
  Scenario single;
  single.aggr = 1;
  run(single);
  double single_deepest = 0;
  for (const PoolCut &c : scenario.found) single_deepest = std::max(single_deepest, violation(c, scenario.x));
  EXPECT_LT(single_deepest, deepest - 1e-4);
}

TEST_F(MirFlowLotSizing, AggregationLimitOneSubstitutesButNeverExtends) {
  Scenario s;
  s.aggr = 1;
  run(s);
  EXPECT_EQ(scenario.stats.path_rows, 0);
  EXPECT_EQ(scenario.stats.kernel_calls, scenario.stats.starts);

  check_valid(scenario.found);
}

TEST_F(MirFlowLotSizing, ModesChooseTheGenerators) {
  struct Case {
    int32_t mode;
    std::vector<int> types;  // the cut types allowed
  };
  const Case cases[] = {{1, {cut_type_code(CutType::FlowCovers)}},
                        {2, {cut_type_code(CutType::Mir)}},
                        {0, {cut_type_code(CutType::FlowCovers), cut_type_code(CutType::Mir)}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    Scenario s;
    s.mode = c.mode;
    run(s);
    EXPECT_GT(scenario.cuts, 0);
    for (const PoolCut &p : scenario.found)
      EXPECT_NE(std::find(c.types.begin(), c.types.end(), p.type), c.types.end()) << "type " << p.type;
    check_valid(scenario.found);
  }
}

TEST_F(MirFlowLotSizing, BudgetsBoundTheCuts) {
  struct Case {
    int32_t cut_budget;
    int64_t nonzero_budget;
    int32_t most;
  };
  for (const Case &c : {Case{0, 1000000, 0}, Case{1000, 0, 0}, Case{1, 1000000, 1}}) {
    SCOPED_TRACE(testing::Message() << c.cut_budget << " cuts, " << c.nonzero_budget << " non-zeros");
    Scenario s;
    s.cut_budget = c.cut_budget;
    s.nonzero_budget = c.nonzero_budget;
    run(s);
    EXPECT_LE(scenario.cuts, c.most);
    EXPECT_EQ(scenario.found.size(), static_cast<size_t>(scenario.cuts));
    if (c.most == 0) {
      EXPECT_EQ(scenario.stats.starts, 0);
    }
  }
}

// A user's stop request ends the call at its first start row with the MIP
// status of the request and no cut.
TEST_F(MirFlowLotSizing, StopRequestEndsTheCallWithItsMipStatus) {
  Scenario s;
  s.abort = true;
  run(s, 114);
  EXPECT_EQ(scenario.cuts, 0);
  EXPECT_EQ(scenario.nonzeros, 0);
  EXPECT_TRUE(scenario.found.empty());
}

TEST_F(MirFlowLotSizing, TightenedGlobalBoundsKeepEveryFeasiblePoint) {
  run(Scenario{});
  // An objective of zero still finds one point per feasible y.
  PoolCut zero{{0}, {0.0}, 0.0, 0};
  const auto points = check_valid({zero});
  ASSERT_FALSE(points.empty());
  // The aggregated balance rows bound the stock below its column bound.
  int tightened = 0;
  for (int t = 0; t < kPeriods; ++t) tightened += scenario.glob_ub[s_col(t)] < 40 - 1e-9;
  EXPECT_GT(tightened, 0);
  for (const auto &x : points)
    for (int j = 0; j < kCols; ++j) {
      EXPECT_GE(x[j], scenario.glob_lb[j] - 1e-9) << "column " << j;
      EXPECT_LE(x[j], scenario.glob_ub[j] + 1e-9) << "column " << j;
    }
}

TEST(MirFlowMask, GeneratorsByModeAndLevel) {
  constexpr uint32_t gub = 1, knap = 2, cmir = 8, scg = 32, flow = 64;
  struct Case {
    int32_t mode, level;
    bool modified;
    int32_t tag;
    uint32_t mask;
    double tol;
  };
  const Case cases[] = {
      {0, 0, false, 0, flow | cmir, kCutTolTight},
      {0, 0, false, 3, flow | cmir, kCutTolDefault},
      {0, 2, false, 0, flow | cmir | scg, kCutTolTight},
      {0, 2, true, 1, flow | cmir | scg | gub | knap, kCutTolDefault},
      {1, 0, true, 5, flow, kCutTolTight},
      {1, 2, true, 0, flow | gub | knap, kCutTolTight},
      {2, 0, false, 0, cmir, kCutTolTight},
      {2, 2, false, 0, cmir | scg, kCutTolTight},
      {3, 1, true, 0, flow | cmir, kCutTolTight},
      {3, 2, true, 0, flow | cmir | scg | gub | knap, kCutTolTight},
  };
  for (const Case &c : cases) {
    double tol = 0;
    EXPECT_EQ(mir_flow_generator_mask(c.mode, c.level, c.modified, c.tag, &tol), c.mask)
        << "mode " << c.mode << " level " << c.level << " modified " << c.modified;
    EXPECT_EQ(tol, c.tol) << "mode " << c.mode << " tag " << c.tag;
  }
}

TEST(MirFlowSeparate, ZeroBudgetReturnsAtOnce) {
  int32_t cuts = -1;
  int64_t nonzeros = -1;
  MirFlowStats stats{1, 1, 1, 1};
  EXPECT_EQ(mir_flow_separate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 10, 3, 3, nullptr, 0,
                              0, &cuts, &nonzeros, &stats),
            0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nonzeros, 0);
  EXPECT_EQ(stats.kernel_calls, 0);
  EXPECT_EQ(mir_flow_separate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 5, 10, 3, 3, nullptr, 0,
                              0, nullptr, &nonzeros, nullptr),
            ZRVERR_NULL_POINTER);
}

// Through the interface with only this family on.
class MirFlowModels : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
};

TEST_F(MirFlowModels, FlowAndMirCutsOnMiplibModels) {
  struct Case {
    const char *name;
    bool solve;  // to optimality; else the root only
  };
  const Case cases[] = {{"egout", true}, {"pp08a", true}, {"modglob", false}, {"gesa2", false}};
  int models = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!load(c.name)) continue;
    ++models;
    family_alone(env);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, c.solve ? 9223372036800000000LL : 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, c.solve ? 120 : 60), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    int flow = -1, mir = -1;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::FlowCovers), &flow), 0);
    ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::Mir), &mir), 0);
    EXPECT_GT(flow + mir, 0) << "flow " << flow << ", MIR " << mir;
    const double opt = miplib3_optimum(c.name);
    const int stat = ZRVgetstat(env, lp);
    if (c.solve) {
      ASSERT_TRUE(stat == 101 || stat == 102) << stat;
      double z = 0, bound = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, opt, 1e-6 * std::fabs(opt) + 1e-6);
      // Also when the cuts let the root finish the search, the best bound
      // closes the gap.
      ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      EXPECT_LE(z - bound, std::max(1e-6, 1e-4 * std::fabs(z))) << "bound " << bound << ", status " << stat;
    } else {
      double bound = 0;
      ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      EXPECT_LE(bound, opt + 1e-6 * std::fabs(opt)) << "the root bound passes the optimum";
    }
  }
  if (models == 0) GTEST_SKIP() << test_data_missing(miplib3_file("egout"));
}

}  // namespace
