// The augmented-system barrier (hidden 3027 = 0) on every public Netlib
// model: with the indefinite solver as back end (3033 = 1) status 24 and the
// published optimum to 1e-6 relative; with the factor's own back end (3033 =
// 0) the same on fifteen models of every shape. With ZARNO_AUG_BENCH set, each
// run prints its time and iterations beside the normal-equations barrier.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "netlib_check.h"

namespace {

struct AugRun {
  std::string failure;
  int solstat = 0;
  double objval = 0.0, seconds = 0.0;
  int iterations = 0;
};

AugRun run(const NetlibModel &model, int normal_engine, int solver_kind) {
  AugRun r;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    r.failure = "environment not opened";
    return r;
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  if ((st = ZRVsetintparam(env, 3027, normal_engine)) != 0 || (st = ZRVsetintparam(env, 3033, solver_kind)) != 0)
    r.failure = "parameters: " + std::to_string(st);
  if (r.failure.empty() && (st = ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr)) != 0)
    r.failure = "read: " + std::to_string(st);
  const auto t0 = std::chrono::steady_clock::now();
  if (r.failure.empty() && (st = ZRVbaropt(env, lp)) != 0) r.failure = "baropt returned " + std::to_string(st);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (r.failure.empty()) {
    r.solstat = ZRVgetstat(env, lp);
    ZRVgetobjval(env, lp, &r.objval);
    r.iterations = ZRVgetbaritcnt(env, lp);
    const int want = normal_engine ? 1 : 24;
    if (r.solstat != want) r.failure = "status " + std::to_string(r.solstat);
    else if (netlib_rel_diff(r.objval, model.optimum) > 1e-6)
      r.failure = kkt_fmt("objective %.12g, published %.12g", r.objval, model.optimum);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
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
