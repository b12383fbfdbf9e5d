// The presolve frame on every public Netlib model: the run ends normally
// with the reference-point check on (a reduction that cut off the model's own
// optimum would make it fail), and, once presolve leaves a reduced problem,
// that problem solved without presolve reaches the published optimum with the
// objective constant presolve carried into it.
#include <gtest/gtest.h>

#include <chrono>

#include "netlib_check.h"
#include "presolve/driver/presolve.h"
#include "runtime/ticks.h"

namespace {

class PresolveNetlib : public ::testing::TestWithParam<NetlibModel> {};

TEST_P(PresolveNetlib, KeepsTheOptimumOfTheModel) {
  const NetlibModel &model = GetParam();
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, 1043, 0), 0);  // presolve's own lines
  ASSERT_EQ(ZRVsetintparam(env, 1085, 3), 0);  // reference point from a solve of the model itself
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t ticks0 = lp_ticks(env)->count;
  st = presolve_lp(env, lp, 2);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  RecordProperty("presolve_ticks", std::to_string(tick_to_dettime(lp_ticks(env)->count - ticks0)));
  EXPECT_EQ(st, 0) << model.name << " after " << seconds << " s";
  Problem *reduced = presolve_reduced(lp);
  RecordProperty("presolve_seconds", std::to_string(seconds));
  if (reduced)
    RecordProperty("reduced_size", std::to_string(reduced->data->nrows) + "x" + std::to_string(reduced->data->ncols));
  if (st == 0 && reduced) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, 1085, 0), 0);
    ASSERT_EQ(ZRVdualopt(env, reduced), 0);
    double obj = 0;
    EXPECT_EQ(ZRVgetstat(env, reduced), 1) << model.name;
    ASSERT_EQ(ZRVgetobjval(env, reduced, &obj), 0);
    EXPECT_LE(netlib_rel_diff(obj, model.optimum), 1e-6)
        << model.name << kkt_fmt(": reduced optimum %.12g, published %.12g", obj, model.optimum);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

INSTANTIATE_TEST_SUITE_P(All, PresolveNetlib, ::testing::ValuesIn(netlib_models()),
                         [](const ::testing::TestParamInfo<NetlibModel> &info) {
                           return netlib_test_name(info.param.name);
                         });

}  // namespace
