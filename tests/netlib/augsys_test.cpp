// The augmented-system barrier (hidden 3027 = 0) on every public Netlib
// model: with the indefinite solver as back end (3033 = 1) status 24 and the
// published optimum to 1e-6 relative; with the factor's own back end (3033 =
// 0) the same on fifteen models of every shape. With ZARNO_AUG_BENCH set, each
// run prints its time and iterations beside the normal-equations barrier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "augsys/aug_run.h"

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

INSTANTIATE_TEST_SUITE_P(All, AugNetlib, ::testing::ValuesIn(netlib_models()),
                         [](const ::testing::TestParamInfo<NetlibModel> &i) { return netlib_test_name(i.param.name); });

}  // namespace
