// The interior-point optimizer on every public Netlib model: without
// crossover at one and at four threads (the published optimum to 1e-6
// relative, the same iterations and objective on both counts, and a repeat
// gives the same deterministic time), with the primal and the dual crossover and as LP
// method 4 (an optimal basis that the primal simplex then accepts without an
// iteration, and a solution that passes the independent optimality check),
// and on a dozen models under the settings users switch to.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "netlib_check.h"
#include "test_data.h"
#include "test_tmp.h"

namespace {

using Params = std::vector<std::pair<int, long long>>;

struct BarrierRun {
  std::string failure;
  int solstat = 0;
  double objval = 0.0;
  int iterations = 0;
  double dettime = 0.0;
  std::string solution_file;  // the text of the solution file, when one was asked for
};

// Reads the model, sets the parameters, runs the optimizer and reads back
// the status, objective, barrier iterations and deterministic time; with a
// path, also writes the solution file there and keeps its text.
BarrierRun run_barrier(const NetlibModel &model, LpOptimizer optimize, const Params &params,
                       const std::string &solution_path = "") {
  BarrierRun run;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    run.failure = "environment not opened: " + std::to_string(st);
    return run;
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  for (const auto &[number, value] : params) {
    // Integer parameters take the int setter, 64-bit ones the long setter.
    st = ZRVsetintparam(env, number, static_cast<int>(value));
    if (st) st = ZRVsetlongparam(env, number, value);
    if (st) run.failure = "parameter " + std::to_string(number) + ": " + std::to_string(st);
  }
  if (run.failure.empty() && (st = ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr)) != 0)
    run.failure = "read: " + std::to_string(st);
  double t0 = 0, t1 = 0;
  ZRVgetdettime(env, &t0);
  if (run.failure.empty() && (st = optimize(env, lp)) != 0) run.failure = "optimizer returned " + std::to_string(st);
  ZRVgetdettime(env, &t1);
  run.dettime = t1 - t0;
  if (run.failure.empty()) {
    run.solstat = ZRVgetstat(env, lp);
    ZRVgetobjval(env, lp, &run.objval);
    run.iterations = ZRVgetbaritcnt(env, lp);
    if (!solution_path.empty()) {
      if ((st = ZRVsolwrite(env, lp, solution_path.c_str())) != 0) run.failure = "solution file: " + std::to_string(st);
      std::ostringstream text;
      text << std::ifstream(solution_path).rdbuf();
      run.solution_file = text.str();
    }
    if (run.solstat != 1) run.failure = "status " + std::to_string(run.solstat);
    else if (netlib_rel_diff(run.objval, model.optimum) > 1e-6)
      run.failure = "objective " + std::to_string(run.objval) + ", published " + std::to_string(model.optimum);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return run;
}

int baropt(ZRVENVptr env, ZRVLPptr lp) { return ZRVbaropt(env, lp); }

// ---------------------------------------------------------------------------
// Without crossover, at one and at four threads: in the default (deterministic)
// parallel mode the thread count does not change the path, so four threads
// take the iterations of one to the same objective, and a repeat on four
// threads also takes the same deterministic time.

class NetlibBarrier : public ::testing::TestWithParam<NetlibModel> {};

TEST_P(NetlibBarrier, ReachesThePublishedOptimumOnAnyThreadCount) {
  const NetlibModel &model = GetParam();
  BarrierRun one = run_barrier(model, baropt, {{ZRV_PARAM_THREADS, 1}});
  ASSERT_EQ(one.failure, "") << model.name << " on 1 thread";
  EXPECT_GT(one.iterations, 0);
  BarrierRun four = run_barrier(model, baropt, {{ZRV_PARAM_THREADS, 4}});
  ASSERT_EQ(four.failure, "") << model.name << " on 4 threads";
  EXPECT_EQ(four.iterations, one.iterations);
  EXPECT_EQ(four.objval, one.objval);
  BarrierRun again = run_barrier(model, baropt, {{ZRV_PARAM_THREADS, 4}});
  EXPECT_EQ(again.iterations, four.iterations);
  EXPECT_EQ(again.objval, four.objval);
  EXPECT_EQ(again.dettime, four.dettime);
}

INSTANTIATE_TEST_SUITE_P(All, NetlibBarrier, ::testing::ValuesIn(netlib_models()),
                         [](const ::testing::TestParamInfo<NetlibModel> &info) {
                           return netlib_test_name(info.param.name);
                         });

// The larger models, whose orderings run several tries at once and whose
// factors have panels large enough to be shared out in chunks of rows: on 2,
// 4 and 8 threads the barrier takes the iterations of one thread to the same
// objective, the published optimum.
TEST(NetlibBarrierThreads, LargerModelsTakeOnePathOnEveryThreadCount) {
  const std::vector<NetlibModel> models =
      netlib_models_named({"pilot", "pilot87", "greenbea", "fit2d", "d6cube", "dfl001"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models (set ZARNO_TEST_DATA)";
  for (const NetlibModel &model : models) {
    BarrierRun one = run_barrier(model, baropt, {{ZRV_PARAM_THREADS, 1}});
    ASSERT_EQ(one.failure, "") << model.name << " on 1 thread";
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(model.name + " on " + std::to_string(threads) + " threads");
      BarrierRun run = run_barrier(model, baropt, {{ZRV_PARAM_THREADS, threads}});
      ASSERT_EQ(run.failure, "");
      EXPECT_EQ(run.iterations, one.iterations);
      EXPECT_EQ(run.objval, one.objval);
    }
  }
}

// The LP relaxations of wide MIPLIB 3 models (few rows, many columns, where
// the team forms the normal matrix ahead of a factorization on one thread):
// on 1, 2, 4 and 8 threads the barrier takes the same iterations to the same
// objective, the published value of the relaxation, which also lies below the
// published MIP optimum.
int relaxed_baropt(ZRVENVptr env, ZRVLPptr lp) {
  if (int st = ZRVchgprobtype(env, lp, 0)) return st;
  return ZRVbaropt(env, lp);
}

TEST(MiplibRelaxationBarrierThreads, WideModelsTakeOnePathOnEveryThreadCount) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const struct {
    const char *name;
    double relaxation;  // published optimum of the LP relaxation
  } cases[] = {{"fast0507", 172.1456}, {"nw04", 16310.67}, {"air04", 55535.436}, {"seymour", 403.84647}};
  const std::map<std::string, double> mip = miplib3_optima();
  int tried = 0;
  for (const auto &c : cases) {
    if (!test_data_has(miplib3_file(c.name))) continue;
    ++tried;
    const NetlibModel model{c.name, data_path(miplib3_file(c.name)), c.relaxation};
    BarrierRun one = run_barrier(model, relaxed_baropt, {{ZRV_PARAM_THREADS, 1}});
    ASSERT_EQ(one.failure, "") << c.name << " on 1 thread";
    EXPECT_LE(one.objval, mip.at(c.name)) << c.name;
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
      BarrierRun run = run_barrier(model, relaxed_baropt, {{ZRV_PARAM_THREADS, threads}});
      ASSERT_EQ(run.failure, "");
      EXPECT_EQ(run.iterations, one.iterations);
      EXPECT_EQ(run.objval, one.objval);
    }
  }
  if (tried == 0) GTEST_SKIP() << test_data_missing("miplib3/fast0507.mps.gz");
}

// ---------------------------------------------------------------------------
// With crossover: an optimal basis.

struct CrossCase {
  const char *name;
  LpOptimizer optimize;
  NetlibModel model;
};
void PrintTo(const CrossCase &c, std::ostream *os) { *os << c.name << " " << c.model.name; }

int hyb_primal(ZRVENVptr env, ZRVLPptr lp) { return ZRVhybbaropt(env, lp, 'p'); }
int hyb_dual(ZRVENVptr env, ZRVLPptr lp) { return ZRVhybbaropt(env, lp, 'd'); }
int lpmethod4(ZRVENVptr env, ZRVLPptr lp) {
  int st = ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 4);
  return st ? st : ZRVlpopt(env, lp);
}

class NetlibCrossover : public ::testing::TestWithParam<CrossCase> {};

TEST_P(NetlibCrossover, EndsWithAnOptimalBasis) {
  const CrossCase &c = GetParam();
  NetlibRun run = netlib_solve_checked(c.model, c.optimize, {{ZRV_PARAM_THREADS, 1}});
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  ASSERT_EQ(run.failure, "") << c.model.name;

  // The basis it leaves is optimal: the primal simplex from it takes no
  // iteration.
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVLPptr lp = ZRVcreateprob(env, &st, c.model.name.c_str());
  ASSERT_EQ(ZRVreadcopyprob(env, lp, c.model.path.c_str(), nullptr), 0);
  ASSERT_EQ(c.optimize(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

std::vector<CrossCase> cross_cases() {
  std::vector<CrossCase> out;
  for (const NetlibModel &m : netlib_models()) {
    out.push_back({"primal", hyb_primal, m});
    out.push_back({"dual", hyb_dual, m});
    out.push_back({"lpmethod4", lpmethod4, m});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(All, NetlibCrossover, ::testing::ValuesIn(cross_cases()),
                         [](const ::testing::TestParamInfo<CrossCase> &info) {
                           return std::string(info.param.name) + "_" + netlib_test_name(info.param.model.name);
                         });

// The barrier alone, stopping at the tighter target a crossover asks of it
// (hidden parameter 3037 at 0.1, what the crossover driver sets for its run).
int baropt_for_crossover(ZRVENVptr env, ZRVLPptr lp) {
  int st = ZRVsetdblparam(env, 3037, 0.1);
  return st ? st : ZRVbaropt(env, lp);
}

// Under memory emphasis the optimum of the presolved problem is installed
// without a final simplex run.
int hyb_memory_emphasis(ZRVENVptr env, ZRVLPptr lp) {
  int st = ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 1);
  return st ? st : ZRVhybbaropt(env, lp, 'p');
}

// The barrier's iteration count survives the crossover and the mapping back
// from the presolved problem: the count after a crossover, as the query and
// the solution file give it, is the one the barrier alone reports on the same
// model and threads when it stops at the same target.
TEST(NetlibBarrierCount, CrossoverKeepsTheBarrierIterations) {
  const std::vector<NetlibModel> models = netlib_models_named({"afiro", "sc205", "adlittle", "share1b"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found below " << test_data_dir();
  const std::pair<const char *, LpOptimizer> entries[] = {
      {"primal crossover", hyb_primal},
      {"dual crossover", hyb_dual},
      {"LP method 4", lpmethod4},
      {"memory emphasis", hyb_memory_emphasis}};
  const std::string path = test_tmp_path("barrier_count.sol");
  for (int threads : {1, 4}) {
    const Params params = {{ZRV_PARAM_THREADS, threads}};
    for (const NetlibModel &m : models) {
      SCOPED_TRACE(m.name + " on " + std::to_string(threads));
      const BarrierRun alone = run_barrier(m, baropt_for_crossover, params);
      ASSERT_EQ(alone.failure, "");
      ASSERT_GT(alone.iterations, 0);
      for (const auto &[what, optimize] : entries) {
        const BarrierRun run = run_barrier(m, optimize, params, path);
        EXPECT_EQ(run.failure, "") << what;
        EXPECT_EQ(run.iterations, alone.iterations) << what;
        const std::string attribute = "barrierIterations=\"" + std::to_string(alone.iterations) + "\"";
        EXPECT_NE(run.solution_file.find(attribute), std::string::npos) << what << ":\n" << run.solution_file;
      }
    }
  }
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Settings users switch to, on models with ranges, dense and free columns.

struct VariantCase {
  std::string name;
  Params params;
  NetlibModel model;
};
void PrintTo(const VariantCase &c, std::ostream *os) { *os << c.name << " " << c.model.name; }

class NetlibBarrierVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(NetlibBarrierVariants, ReachTheOptimum) {
  const VariantCase &c = GetParam();
  Params params = c.params;
  params.push_back({ZRV_PARAM_THREADS, 1});
  BarrierRun run = run_barrier(c.model, baropt, params);
  EXPECT_EQ(run.failure, "") << c.name << " on " << c.model.name;
}

std::vector<VariantCase> variant_cases() {
  std::vector<std::pair<std::string, Params>> settings;
  for (int v = 0; v <= 3; ++v) settings.push_back({"alg" + std::to_string(v), {{ZRV_PARAM_BARALG, v}}});
  for (int v = 1; v <= 4; ++v) settings.push_back({"start" + std::to_string(v), {{ZRV_PARAM_BARSTARTALG, v}}});
  for (int v : {0, 5}) settings.push_back({"maxcor" + std::to_string(v), {{ZRV_PARAM_BARMAXCOR, v}}});
  settings.push_back({"maxcor_auto", {{ZRV_PARAM_BARMAXCOR, -1}}});
  for (int v = 0; v <= 3; ++v) settings.push_back({"order" + std::to_string(v), {{ZRV_PARAM_BARORDER, v}}});
  for (int v = 1; v <= 3; ++v) settings.push_back({"dense" + std::to_string(v), {{3015, v}}});
  std::vector<VariantCase> out;
  const std::vector<NetlibModel> models = netlib_models_named(
      {"afiro", "sc50a", "adlittle", "blend", "share1b", "stocfor1", "boeing1", "israel", "fit1p", "seba", "capri",
       "stair"});
  for (const auto &[name, params] : settings)
    for (const NetlibModel &m : models) out.push_back({name, params, m});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, NetlibBarrierVariants, ::testing::ValuesIn(variant_cases()),
                         [](const ::testing::TestParamInfo<VariantCase> &info) {
                           return info.param.name + "_" + netlib_test_name(info.param.model.name);
                         });

}  // namespace
