// The augmented-system barrier (hidden 3027 = 0) on every public Netlib
// model: with the indefinite solver as back end (3033 = 1) status 24 and the
// published optimum to 1e-6 relative; with the factor's own back end (3033 =
// 0) the same on fifteen models of every shape; with presolve off, the same on
// every model and both back ends. With ZARNO_AUG_BENCH set, each
// run prints its time and iterations beside the normal-equations barrier.
// On 1 and 4 threads, with the indefinite factorization forced onto its
// parallel schedule, the barrier takes the same path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "augsys/aug_run.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "indef/root_paths_forced.h"

namespace {

AugRun run(const NetlibModel &model, int normal_engine, int solver_kind) {
  const AugRun r = aug_netlib_run(model, normal_engine, solver_kind);
  if (std::getenv("ZARNO_AUG_BENCH"))
    std::printf("[ AUGBENCH ] %-10s 3027=%d 3033=%d its %4d  %9.3f s  %s\n", model.name.c_str(), normal_engine,
                solver_kind, r.iterations, r.seconds, r.failure.empty() ? "ok" : r.failure.c_str());
  return r;
}

class AugNetlib : public ::testing::TestWithParam<NetlibModel> {};

TEST_P(AugNetlib, IndefiniteSolverBackEnd) {
  const AugRun r = run(GetParam(), 0, 1);
  EXPECT_TRUE(r.failure.empty()) << r.failure;
  if (std::getenv("ZARNO_AUG_BENCH")) run(GetParam(), 1, 1);
}

// Without presolve the models keep their dependent rows, free and fixed
// columns and badly scaled rows: the same optimum on both back ends.
TEST_P(AugNetlib, WithoutPresolveBothBackEnds) {
  for (int kind : {1, 0}) {
    SCOPED_TRACE("solver kind " + std::to_string(kind));
    const AugRun r = aug_netlib_run(GetParam(), 0, kind, 0, false);
    EXPECT_TRUE(r.failure.empty()) << r.failure;
  }
}

const std::vector<std::string> kOwnBackEnd = {"afiro",   "sc50a",  "sc105",  "adlittle", "blend",
                                              "share1b", "share2b", "stocfor1", "scagr7",  "boeing1",
                                              "israel",  "bandm",  "e226",   "ship04s",  "25fv47"};

TEST_P(AugNetlib, OwnBackEnd) {
  bool listed = false;
  for (const std::string &n : kOwnBackEnd) listed |= n == GetParam().name;
  if (!listed && !std::getenv("ZARNO_AUG_BENCH")) GTEST_SKIP() << "own back end runs on the listed models only";
  const AugRun r = run(GetParam(), 0, 0);
  if (listed) EXPECT_TRUE(r.failure.empty()) << r.failure;
}

// Models whose factorizations delay pivots and use 2x2 pivots (pilot), and
// ones with many small supernodes (25fv47, greenbea, d6cube).
TEST(AugThreads, SamePathOnOneAndFourThreads) {
  struct Lowered {  // the parallel schedule even for these small factors
    double saved = indef_serial_flops;
    Lowered() { indef_serial_flops = 0; }
    ~Lowered() { indef_serial_flops = saved; }
  } lowered;
  int found = 0;
  for (const NetlibModel &m : netlib_models()) {
    if (m.name != "pilot" && m.name != "25fv47" && m.name != "greenbea" && m.name != "d6cube") continue;
    ++found;
    SCOPED_TRACE(m.name);
    const AugRun one = aug_netlib_run(m, 0, 1, 1), four = aug_netlib_run(m, 0, 1, 4);
    EXPECT_TRUE(one.failure.empty()) << one.failure;
    EXPECT_TRUE(four.failure.empty()) << four.failure;
    EXPECT_EQ(one.iterations, four.iterations);
    EXPECT_EQ(one.objval, four.objval);
  }
  if (!found) GTEST_SKIP() << "Netlib models not found (ZARNO_TEST_DATA)";
}

// The root front with its panel updates handed to the team and its solves
// taken by groups of columns whatever their size: the same path on 1, 2, 4
// and 8 threads.
TEST(AugThreads, RootFrontOnTheTeamSamePath) {
  RootPathsForced forced;
  int found = 0;
  for (const NetlibModel &m : netlib_models()) {
    if (m.name != "25fv47" && m.name != "pilot") continue;
    ++found;
    SCOPED_TRACE(m.name);
    const AugRun one = aug_netlib_run(m, 0, 1, 1);
    EXPECT_TRUE(one.failure.empty()) << one.failure;
    for (int threads : {2, 4, 8}) {
      const AugRun o = aug_netlib_run(m, 0, 1, threads);
      EXPECT_TRUE(o.failure.empty()) << threads << " threads: " << o.failure;
      EXPECT_EQ(o.iterations, one.iterations) << threads << " threads";
      EXPECT_EQ(o.objval, one.objval) << threads << " threads";
    }
  }
  if (!found) GTEST_SKIP() << "Netlib models not found (ZARNO_TEST_DATA)";
}

INSTANTIATE_TEST_SUITE_P(All, AugNetlib, ::testing::ValuesIn(netlib_models()),
                         [](const ::testing::TestParamInfo<NetlibModel> &i) { return netlib_test_name(i.param.name); });

}  // namespace
