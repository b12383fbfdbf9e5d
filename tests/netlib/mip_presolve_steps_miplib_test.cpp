// The MIP presolve's bound, lattice, snapping, integer row and knapsack
// lifting steps on MIPLIB 3 models, in the release suite: each model is
// presolved with those steps on (lattice binaries and knapsack lifting
// switched on as well), the reduced problem solved on its own with presolve
// off, and its optimum carried back; the point must pass the check on the
// model as given and reach the published optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/point_check.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "test_data.h"
#include "zarno.h"

namespace {

class PresolveStepsMiplib : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }
};

TEST_F(PresolveStepsMiplib, ReducedOptimumIsOptimalForTheGivenModel) {
  const std::vector<std::string> names =
      test_data_present({"p0033", "lseu", "egout", "flugpl", "mod008", "stein27", "vpm1", "p0201", "misc03", "pk1"},
                        miplib3_file);
  if (names.empty()) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const double z = miplib3_optimum(name);
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    ModelData model;
    model.read(env, lp);
    // Knapsack lifting and lattice binaries on, beside the steps that are on
    // by default.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackLift.number, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamLatticePresolve.number, 2), 0);
    ASSERT_EQ(ZRVpresolve(env, lp, 0), 0);
    ZRVLPptr red = nullptr;
    ASSERT_EQ(ZRVgetredlp(env, lp, &red), 0);
    std::vector<double> x(static_cast<size_t>(model.n), 0.0);
    if (red) {
      ZRVLPptr copy = ZRVcloneprob(env, red, &st);
      ASSERT_EQ(st, 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVmipopt(env, copy), 0);
      ASSERT_EQ(ZRVgetstat(env, copy), ZRV_MIP_OPTIMAL);
      const int nr = ZRVgetnumcols(env, copy);
      std::vector<double> xr(static_cast<size_t>(nr > 0 ? nr : 1), 0.0);
      if (nr > 0) ASSERT_EQ(ZRVgetx(env, copy, xr.data(), 0, nr - 1), 0);
      ASSERT_EQ(ZRVuncrushx(env, lp, x.data(), xr.data()), 0);
      ZRVfreeprob(env, &copy);
    } else {
      // Everything eliminated (the point comes from the records alone), or
      // nothing reduced (no record kept: the model is solved as it is).
      const int un = ZRVuncrushx(env, lp, x.data(), nullptr);
      if (un == ZRVERR_NO_REDUCED_PROBLEM) {
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZRVmipopt(env, lp), 0);
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
      } else {
        ASSERT_EQ(un, 0);
      }
    }
    double obj = 0;
    const ModelData::Violations v = model.violations(x);
    obj = v.objective;
    EXPECT_LE(v.bounds, 1e-6);
    EXPECT_LE(v.integrality, 1e-6);
    EXPECT_LE(v.rows, 1e-6);
    EXPECT_NEAR(obj, z, 1e-6 * (1 + std::fabs(z)) + 1e-4 * std::fabs(z));
    ZRVfreeprob(env, &lp);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
}

}  // namespace
