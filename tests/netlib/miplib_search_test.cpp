// The branch-and-bound search on MIPLIB 3 models through the optimize call,
// in the release suite: published optima under every node-selection rule
// and the branching rules, reproducible deterministic parallel runs, and a
// sweep of every model found under a deterministic time limit in which no
// answer may contradict the published optimum.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mip/cut_families.h"
#include "mip/point_check.h"
#include "runtime/param_access.h"
#include "test_data.h"
#include "zarno.h"

namespace {


struct SearchRun {
  int call = -1, stat = 0;
  bool has_x = false;
  double obj = 0, bound = 0, violation = 1e75, point_obj = 0, ticks = 0;
  long long nodes = 0, iterations = 0;
};

class MiplibSearch : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void cuts_off() {
    for (int p : kCutFamilies) ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
  }
  bool load(const std::string &name) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, name.c_str());
    return lp && ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr) == 0;
  }
  // Two runs on four deterministic workers and one opportunistic run of the
  // model; false when the model or its optimum is absent.
  bool four_workers_repeat(const std::string &name);
  SearchRun solve(const ModelData &model) {
    SearchRun r;
    double t0 = 0, t1 = 0;
    ZRVgetdettime(env, &t0);
    r.call = ZRVmipopt(env, lp);
    ZRVgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.stat = ZRVgetstat(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    r.iterations = ZRVgetmipitcnt(env, lp);
    ZRVgetbestobjval(env, lp, &r.bound);
    if (ZRVgetobjval(env, lp, &r.obj) == 0) {
      std::vector<double> x(model.n);
      r.has_x = ZRVgetx(env, lp, x.data(), 0, model.n - 1) == 0;
      if (r.has_x) r.violation = model.violation(x, &r.point_obj);
    }
    return r;
  }
};

double tolerance(double z) { return 1e-6 * (1.0 + std::fabs(z)) + 1e-4 * std::fabs(z); }

void expect_optimal(const SearchRun &r, double z) {
  EXPECT_EQ(r.call, 0);
  EXPECT_TRUE(r.stat == 101 || r.stat == 102) << "status " << r.stat << ", call " << r.call;
  EXPECT_NEAR(r.obj, z, tolerance(z));
  EXPECT_NEAR(r.point_obj, r.obj, 1e-6 * (1.0 + std::fabs(z)));
  EXPECT_LT(r.violation, 1e-6);
}

const char *const kModels[] = {"p0033", "stein27", "flugpl", "lseu"};

bool MiplibSearch::four_workers_repeat(const std::string &name) {
  const std::map<std::string, double> z = miplib3_optima();
  if (!test_data_has(miplib3_file(name)) || !z.count(name)) return false;
  SCOPED_TRACE(name);
  EXPECT_TRUE(load(name));
  ModelData model;
  model.read(env, lp);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  SearchRun runs[2];
  for (SearchRun &r : runs) {
    EXPECT_TRUE(load(name));
    r = solve(model);
    expect_optimal(r, z.at(name));
  }
  EXPECT_EQ(runs[0].nodes, runs[1].nodes);
  EXPECT_EQ(runs[0].iterations, runs[1].iterations);
  EXPECT_EQ(runs[0].obj, runs[1].obj);
  EXPECT_EQ(runs[0].ticks, runs[1].ticks);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, -1), 0);
  EXPECT_TRUE(load(name));
  expect_optimal(solve(model), z.at(name));
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
  return true;
}

}  // namespace

// Every node-selection rule with each branching rule reaches the published
// optimum with a point feasible on the model.
TEST_F(MiplibSearch, EveryRuleReachesTheOptimum) {
  const std::map<std::string, double> z = miplib3_optima();
  int ran = 0;
  for (const char *name : kModels) {
    if (!test_data_has(miplib3_file(name)) || !z.count(name)) continue;
    ASSERT_TRUE(load(name));
    ModelData model;
    model.read(env, lp);
    cuts_off();
    for (int nodesel : {0, 1, 2, 3}) {
      for (int varsel : {-1, 0, 1, 4}) {
        SCOPED_TRACE(std::string(name) + " nodesel " + std::to_string(nodesel) + " varsel " + std::to_string(varsel));
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, nodesel), 0);
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, varsel), 0);
        ASSERT_TRUE(load(name));
        expect_optimal(solve(model), z.at(name));
        ++ran;
      }
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// Four deterministic workers: two runs agree in nodes, iterations,
// objective and ticks; the opportunistic mode reaches the same optimum.
TEST_F(MiplibSearch, FourWorkersRepeatAndAgree) {
  int ran = 0;
  for (const char *name : kModels) ran += four_workers_repeat(name);
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// The same on a model whose workers hold many cut rows, each its own
// selection in its own order, while nodes move between them: the stored
// row statuses a node brings are placed on the rows of their cuts in a way
// that depends on the run alone.
TEST_F(MiplibSearch, FourWorkersWithTheirOwnCutRowsRepeat) {
  if (!four_workers_repeat("arki001")) GTEST_SKIP() << test_data_missing(miplib3_file("arki001"));
}

// Every model found, one thread, a deterministic time limit: a finished
// search is at the optimum within the gap tolerances; a stopped one holds
// an incumbent no better than the optimum and a bound that does not cut it
// off; a feasible model is never called infeasible; an error is a failure.
TEST_F(MiplibSearch, NoAnswerContradictsThePublishedOptimum) {
  const std::map<std::string, double> z = miplib3_optima();
  const std::vector<std::string> names = miplib3_models_present();
  if (names.empty()) GTEST_SKIP() << test_data_missing("miplib3/optima.tsv");
  for (const std::string &name : names) {
    if (!z.count(name)) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(load(name));
    ModelData model;
    model.read(env, lp);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 2000.0), 0);
    const SearchRun r = solve(model);
    const double opt = z.at(name);
    // Minimisation and maximisation alike: objective sense s.
    const double s = model.sense;
    const double tol = tolerance(opt) + 1e-9;
    // A node that needs a set branching ends the run with 3019 while that
    // branching is not built: a refusal, never counted as solved.
    if (r.call == 3019) EXPECT_NE(r.stat, 101);
    else EXPECT_EQ(r.call, 0);
    EXPECT_NE(r.stat, 103);
    EXPECT_NE(r.stat, 119);
    if (r.stat == 101 || r.stat == 102) {
      EXPECT_NEAR(r.obj, opt, tol);
    } else {
      if (r.has_x) EXPECT_GE(s * r.obj, s * opt - tol);
      EXPECT_LE(s * r.bound, s * opt + tol);
    }
    if (r.has_x) {
      // Relative to 1 + |rhs|: a reported point holds within the
      // feasibility tolerance.
      EXPECT_LT(r.violation, 1e-6);
      EXPECT_NEAR(r.point_obj, r.obj, 1e-6 * (1.0 + std::fabs(r.obj)));
    }
  }
}

// arki001 with node presolve off: a node LP solved again from scratch with
// the primal simplex, then strong branching on it, once corrupted the node
// LP's right-hand sides, so the later nodes came out infeasible and the run
// ended "optimal" above the published optimum within about 1100 ticks.
TEST_F(MiplibSearch, NodeLpSolvedAgainFromScratchStaysIntact) {
  const std::map<std::string, double> z = miplib3_optima();
  if (!z.count("arki001") || !load("arki001")) GTEST_SKIP() << test_data_missing(miplib3_file("arki001"));
  ModelData model;
  model.read(env, lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, -1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1600.0), 0);
  const SearchRun r = solve(model);
  const double opt = z.at("arki001");
  const double tol = tolerance(opt) + 1e-9;
  EXPECT_EQ(r.call, 0);
  if (r.stat == 101 || r.stat == 102) EXPECT_NEAR(r.obj, opt, tol);
  EXPECT_LE(r.bound, opt + tol);
  if (r.has_x) {
    EXPECT_GE(r.obj, opt - tol);
    EXPECT_LT(r.violation, 1e-6);
  }
}

// mod011 on eight deterministic workers: the auxiliary root threads find
// incumbents, and the main root takes each through its node LP, which the
// exchange solves again with the rows of the last separation. The cut loop
// then found its LP optimal at once, read the pass as one that left the LP
// where it was and ended the separation after three passes, 10 % below the
// optimum; the tree had to close that gap and took 263 nodes and 17000
// ticks, where one thread proves the optimum in 12300 (the root's cuts close
// all but 0.2 % of the gap). Deterministic time, so the same on any machine.
TEST_F(MiplibSearch, ImportedIncumbentsLeaveTheRootSeparatingOnEightWorkers) {
  const std::map<std::string, double> z = miplib3_optima();
  if (!z.count("mod011") || !load("mod011")) GTEST_SKIP() << test_data_missing(miplib3_file("mod011"));
  ModelData model;
  model.read(env, lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 8), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 15000.0), 0);
  expect_optimal(solve(model), z.at("mod011"));
}

// bell3a on four deterministic workers with a tiny tree-memory soft limit:
// after the switch to depth-first search, the shared tree kept offering a
// node whose gap was closed while the nodes behind it waited. The exchange
// set it aside and took it back every round, no worker had work, and
// without node work the time limit was never looked at: the run went on
// forever. The nodes behind such a node must reach the workers.
TEST_F(MiplibSearch, DepthFirstAfterTheSoftLimitReachesTheOptimumOnFourWorkers) {
  const std::map<std::string, double> z = miplib3_optima();
  if (!z.count("bell3a") || !load("bell3a")) GTEST_SKIP() << test_data_missing(miplib3_file("bell3a"));
  constexpr int kParamTreeSoftLimit = 2158;
  ModelData model;
  model.read(env, lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, kParamTreeSoftLimit, 0.001), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 300.0), 0);
  expect_optimal(solve(model), z.at("bell3a"));
}

// The time limit holds within a second whatever the worker count, also after
// a tiny tree-memory soft limit has switched the search to depth first: a
// deterministic search whose workers all waited for nodes the shared tree
// would not hand out never looked at the clock (bell3a on six workers with
// 3 s ran 8.9 s, on four with 6 s forever). A run the limit stops keeps its
// incumbent and says so with the time-limit status.
TEST_F(MiplibSearch, TimeLimitHoldsAfterTheSoftLimitAtEveryWorkerCount) {
  const std::map<std::string, double> z = miplib3_optima();
  if (!z.count("bell3a") || !load("bell3a")) GTEST_SKIP() << test_data_missing(miplib3_file("bell3a"));
  constexpr int kParamTreeSoftLimit = 2158, kParamSerialOpening = 2196;
  constexpr double kLimit = 3.0;
  const double optimum = z.at("bell3a");
  ModelData model;
  model.read(env, lp);
  for (int threads : {1, 6}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ASSERT_TRUE(load("bell3a"));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, kParamSerialOpening, 0.0), 0);  // parallel from the root on
    ASSERT_EQ(ZRVsetdblparam(env, kParamTreeSoftLimit, 0.001), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, kLimit), 0);
    const auto start = std::chrono::steady_clock::now();
    const SearchRun r = solve(model);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kLimit + 1.0);
    if (r.stat == 101 || r.stat == 102) {
      expect_optimal(r, optimum);
      continue;
    }
    EXPECT_EQ(r.call, 0);
    EXPECT_EQ(r.stat, 107) << "status " << r.stat;  // time limit with an incumbent
    ASSERT_TRUE(r.has_x);
    EXPECT_LT(r.violation, 1e-6);
    EXPECT_NEAR(r.point_obj, r.obj, 1e-6 * (1.0 + std::fabs(optimum)));
    EXPECT_GE(r.obj, optimum - tolerance(optimum));
    EXPECT_LE(r.bound, optimum + tolerance(optimum));
  }
}

// The workers of an opportunistic search take nodes from the shared tree
// and publish their bounds without a common lock: at no moment may the best
// bound the informational callback reads leave out the node that holds the
// optimum. bell3a's search on eight workers, parallel from the root, is read
// at every node of every worker (its objective is minimised). The search runs
// without the tree search's own restarts: with them the root presolves
// bell3a again and the tree is too small to show the race.
TEST_F(MiplibSearch, OpportunisticBestBoundNeverPassesTheOptimumDuringTheSearch) {
  const std::map<std::string, double> z = miplib3_optima();
  if (!z.count("bell3a") || !load("bell3a")) GTEST_SKIP() << test_data_missing(miplib3_file("bell3a"));
  constexpr int kParamSerialOpening = 2196;
  const double optimum = z.at("bell3a");
  struct Watch {
    double limit = 0;
    std::atomic<long long> calls{0}, passed{0};
    std::atomic<double> worst{-1e75};
  } watch;
  watch.limit = optimum + tolerance(optimum);
  auto cb = [](ZRVENVptr e, void *cbdata, int wherefrom, void *h) {
    auto *w = static_cast<Watch *>(h);
    double bound = -1e75;
    if (ZRVgetcallbackinfo(e, cbdata, wherefrom, 102, &bound) != 0) return 0;
    w->calls.fetch_add(1);
    if (bound > w->limit) w->passed.fetch_add(1);
    double seen = w->worst.load();
    while (bound > seen && !w->worst.compare_exchange_weak(seen, bound)) {
    }
    return 0;
  };
  ModelData model;
  model.read(env, lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 8), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, -1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, kParamSerialOpening, 0.0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, kParamRestartCheckpoint.number, -1), 0);
  ASSERT_EQ(ZRVsetinfocallbackfunc(env, cb, &watch), 0);
  const SearchRun r = solve(model);
  ASSERT_EQ(ZRVsetinfocallbackfunc(env, nullptr, nullptr), 0);
  expect_optimal(r, optimum);
  EXPECT_GT(watch.calls.load(), 1000);
  EXPECT_EQ(watch.passed.load(), 0) << "highest bound read " << watch.worst.load() << ", optimum " << optimum;
}
