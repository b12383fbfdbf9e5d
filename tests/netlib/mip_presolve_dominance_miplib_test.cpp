// The MIP presolve's dominance fixings through ZRVmipopt on MIPLIB 3
// models, one thread: the defaults with the presolve's reference check (the
// model solved first as given, every reduction checked against its optimum),
// each of the two dominance steps switched off alone by its bit of the step
// mask, both off, and the dominance switch at 0. Every run must end at the
// published optimum with an incumbent that passes the check on the model as
// given; the reference check must never fire.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "runtime/param_access.h"

namespace {

struct Variant {
  std::string what;
  int number;     // an int parameter, or 0 for the step mask
  int64_t value;  // its value, or the mask
  bool checked;   // with the reference check
};

class DominanceMiplib : public MipTest, public ::testing::WithParamInterface<const char *> {
 protected:
  std::string log;
  void SetUp() override {
    MipTest::SetUp();
    capture_results(&log);
  }
};

TEST_P(DominanceMiplib, EverySettingKeepsThePublishedOptimum) {
  const std::string name = GetParam();
  if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  ModelData model;
  model.read(env, lp);
  const int64_t pass = int64_t{1} << MIPPRE_DOMINANCE_PASS, final_step = int64_t{1} << MIPPRE_DOMINANCE_FINAL;
  const std::vector<Variant> variants = {
      {"defaults", 0, 0, true},
      {"without the lock signatures", 0, pass, false},
      {"without the binaries in conflict", 0, final_step, false},
      {"without both", 0, pass | final_step, false},
      {"dominance switch off", kParamPresolveDominance.number, 0, false},
  };
  const double opt = miplib3_optimum(name);
  for (const Variant &v : variants) {
    SCOPED_TRACE(name + ": " + v.what);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-6), 0);
    if (v.number) {
      ASSERT_EQ(ZRVsetintparam(env, v.number, static_cast<int>(v.value)), 0);
    } else if (v.value) {
      ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, v.value), 0);
    }
    if (v.checked) {
      ASSERT_EQ(ZRVsetintparam(env, kParamReferenceCheck.number, 3), 0);
    }
    ASSERT_TRUE(load(name));
    log.clear();
    errors.clear();
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat << errors;
    std::vector<double> x(static_cast<size_t>(model.n), 0.0);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
    const ModelData::Violations viol = model.violations(x);
    EXPECT_LE(viol.bounds, 1e-6);
    EXPECT_LE(viol.integrality, 1e-6);
    EXPECT_LE(viol.rows, 1e-6);
    EXPECT_NEAR(viol.objective, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    EXPECT_EQ(error_lines(), 0) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DominanceMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
