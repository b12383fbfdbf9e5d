// The MIP presolve's probing of binaries through ZRVmipopt on MIPLIB 3
// models, one thread: the defaults with the presolve's reference check (the
// model solved first as given, its optimum checked against every reduction,
// which must never fire), probing switched off by its bit of the step mask,
// and by hidden parameter 1070 at 0. Every run must end at the published
// optimum with an incumbent that passes the check on the model as given. Two
// default runs print the same log and take the same ticks.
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

namespace {

struct Variant {
  std::string what;
  int number;     // an int parameter, or 0 for the step mask
  int64_t value;  // its value, or the mask
  bool checked;   // with the reference check
};

struct RunResult {
  int stat = 0;
  double obj = 0, ticks = 0;
  int64_t nodes = -1;
  std::string log;
};

class PresolveProbingMiplib : public MipTest, public ::testing::WithParamInterface<const char *> {
 protected:
  std::string log;

  void SetUp() override {
    MipTest::SetUp();
    capture_results(&log);
  }

  void settings(const Variant &v) {
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    // The optimum to 1e-6 relative: the gap may not hide more.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-6), 0);
    if (v.number) {
      ASSERT_EQ(ZRVsetintparam(env, v.number, static_cast<int>(v.value)), 0);
    } else if (v.value) {
      ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, v.value), 0);
    }
    if (v.checked) {
      ASSERT_EQ(ZRVsetintparam(env, kParamReferenceCheck.number, 3), 0);
    }
  }

  // Solves the model as loaded and checks its incumbent on the given data.
  RunResult solve(const std::string &name, const ModelData &model) {
    RunResult r;
    log.clear();
    double before = 0;
    EXPECT_EQ(ZRVgetdettime(env, &before), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetdettime(env, &r.ticks), 0);
    r.ticks -= before;
    r.stat = ZRVgetstat(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    r.log = log_without_seconds(log);
    EXPECT_TRUE(r.stat == ZRV_MIP_OPTIMAL || r.stat == ZRV_MIP_OPTIMAL_TOLERANCE) << r.stat << errors;
    if (r.stat != ZRV_MIP_OPTIMAL && r.stat != ZRV_MIP_OPTIMAL_TOLERANCE) return r;
    std::vector<double> x(static_cast<size_t>(model.n), 0.0);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
    EXPECT_EQ(ZRVgetobjval(env, lp, &r.obj), 0);
    const ModelData::Violations v = model.violations(x);
    EXPECT_LE(v.bounds, 1e-6);
    EXPECT_LE(v.integrality, 1e-6);
    EXPECT_LE(v.rows, 1e-6);
    const double opt = miplib3_optimum(name);
    EXPECT_NEAR(v.objective, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    EXPECT_NEAR(r.obj, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    return r;
  }

  // Runs the variants on the model of the test's parameter; the defaults
  // twice, which must agree.
  void run_variants(const std::vector<Variant> &variants) {
    const std::string name = GetParam();
    if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    ModelData model;
    model.read(env, lp);
    for (const Variant &v : variants) {
      SCOPED_TRACE(name + ": " + v.what);
      settings(v);
      ASSERT_TRUE(load(name));
      const RunResult first = solve(name, model);
      if (v.what != "defaults") continue;
      // The same run again: the same log (the reduced sizes among it), nodes
      // and ticks.
      ASSERT_TRUE(load(name));
      const RunResult second = solve(name, model);
      EXPECT_EQ(log_first_difference(first.log, second.log), "");
      EXPECT_EQ(first.nodes, second.nodes);
      EXPECT_EQ(first.ticks, second.ticks);
    }
  }
};

TEST_P(PresolveProbingMiplib, ProbingOnAndOffKeepThePublishedOptimum) {
  run_variants({{"defaults", 0, 0, true},
                {std::string("without ") + mippre_step(MIPPRE_PROBE)->name, 0, int64_t{1} << MIPPRE_PROBE, false},
                {"1070 at 0", kParamPresolveProbing.number, 0, false}});
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveProbingMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
