// The clique table reduction of the MIP presolve through ZRVmipopt on
// MIPLIB 3 models, one thread: on (with the presolve's reference check, the
// model solved first as given and its optimum checked against every
// reduction, which must never fire), off by its bit of the step mask, and
// off through hidden parameter 1072. Every run ends at the published optimum
// with an incumbent that passes the check on the model as given; two runs
// with the reduction on print the same log and take the same ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/run_log.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

struct RunResult {
  int stat = 0;
  double ticks = 0;
  std::string log;
};

class CliqueReductionMiplib : public MipTest, public ::testing::WithParamInterface<const char *> {
 protected:
  std::string log;

  void SetUp() override {
    MipTest::SetUp();
    capture_results(&log);
  }

  RunResult solve(const std::string &name, const ModelData &model) {
    RunResult r;
    log.clear();
    double before = 0;
    EXPECT_EQ(ZRVgetdettime(env, &before), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetdettime(env, &r.ticks), 0);
    r.ticks -= before;
    r.stat = ZRVgetstat(env, lp);
    r.log = log_without_seconds(log);
    EXPECT_TRUE(r.stat == ZRV_MIP_OPTIMAL || r.stat == ZRV_MIP_OPTIMAL_TOLERANCE) << r.stat << errors;
    if (r.stat != ZRV_MIP_OPTIMAL && r.stat != ZRV_MIP_OPTIMAL_TOLERANCE) return r;
    std::vector<double> x(static_cast<size_t>(model.n), 0.0);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
    const ModelData::Violations v = model.violations(x);
    EXPECT_LE(v.bounds, 1e-6);
    EXPECT_LE(v.integrality, 1e-6);
    EXPECT_LE(v.rows, 1e-6);
    const double opt = miplib3_optimum(name);
    EXPECT_NEAR(v.objective, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    return r;
  }
};

TEST_P(CliqueReductionMiplib, OnAndOffKeepThePublishedOptimum) {
  const std::string name = GetParam();
  if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  ModelData model;
  model.read(env, lp);
  struct Variant {
    const char *what;
    int64_t mask;
    int param;  // hidden parameter 1072
    bool checked;
  };
  const Variant variants[] = {
      {"on", 0, 1, true},
      {"masked", int64_t{1} << MIPPRE_CLIQUE_REDUCE, 1, false},
      {"switched off", 0, 0, false},
  };
  for (const Variant &v : variants) {
    SCOPED_TRACE(name + ": " + v.what);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-6), 0);
    ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, v.mask), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamCliqueReduce.number, v.param), 0);
    if (v.checked) {
      ASSERT_EQ(ZRVsetintparam(env, kParamReferenceCheck.number, 3), 0);
    }
    ASSERT_TRUE(load(name));
    const RunResult first = solve(name, model);
    if (!v.checked) continue;
    ASSERT_TRUE(load(name));
    const RunResult second = solve(name, model);
    EXPECT_EQ(log_first_difference(first.log, second.log), "");
    EXPECT_EQ(first.ticks, second.ticks);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CliqueReductionMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
