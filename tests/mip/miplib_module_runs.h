// Runs of MIPLIB 3 models through ZRVmipopt under a list of settings: each
// run starts from the default parameters, one thread unless asked, and the
// relative gap at 1e-6 so the published optimum is reached to that figure.
// Every run must end optimal (status 101 or 102) at the published optimum,
// with an incumbent that holds on the model as read and with no error line;
// a run marked for it goes again and must print the same log (seconds
// blanked), search the same nodes and take the same ticks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/run_log.h"
#include "runtime/param_access.h"

// One setting of a run.
struct MiplibVariant {
  std::string what;
  int number = 0;          // an int parameter to set to value, or 0 for none
  int64_t value = 0;
  int64_t mask = 0;        // steps of the MIP presolve switched off
  bool checked = false;    // with the presolve's reference check
  int threads = 1;         // more than 1: the deterministic parallel search
  bool twice = false;      // run again: the same log, nodes and ticks
};

// What one run gave; the log has its seconds blanked.
struct MiplibRun {
  int stat = 0;
  double obj = 0, ticks = 0;
  int64_t nodes = -1;
  std::string log;
};

// The "Reduced MIP has" line of a log, empty when there is none.
inline std::string reduced_mip_line(const std::string &log) {
  const size_t at = log.find("Reduced MIP has");
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// The relative tolerance the objectives are held to against a published
// optimum.
inline double miplib_objective_tolerance(double opt) { return 1e-6 * std::max(1.0, std::fabs(opt)); }

class MiplibModuleRuns : public MipTest {
 protected:
  std::string log;

  void SetUp() override {
    MipTest::SetUp();
    capture_results(&log);
  }

  void settings(const MiplibVariant &v) {
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, v.threads), 0);
    if (v.threads > 1) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    }
    // The optimum to 1e-6 relative: the gap may not hide more.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-6), 0);
    if (v.number) {
      ASSERT_EQ(ZRVsetintparam(env, v.number, static_cast<int>(v.value)), 0);
    }
    if (v.mask) {
      ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, v.mask), 0);
    }
    if (v.checked) {
      ASSERT_EQ(ZRVsetintparam(env, kParamReferenceCheck.number, 3), 0);
    }
  }

  // Solves the model as loaded and checks its incumbent on the given data.
  MiplibRun solve(const std::string &name, const ModelData &model) {
    MiplibRun r;
    log.clear();
    errors.clear();
    double before = 0;
    EXPECT_EQ(ZRVgetdettime(env, &before), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetdettime(env, &r.ticks), 0);
    r.ticks -= before;
    r.stat = ZRVgetstat(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    r.log = log_without_seconds(log);
    EXPECT_EQ(error_lines(), 0) << errors;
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
    EXPECT_FALSE(std::isnan(opt)) << "no published optimum for " << name;
    EXPECT_NEAR(v.objective, opt, miplib_objective_tolerance(opt));
    EXPECT_NEAR(r.obj, opt, miplib_objective_tolerance(opt));
    return r;
  }

  // Runs the variants on the named model, those marked twice again, which
  // must agree; returns the first run of each. The caller skips models the
  // data folder lacks.
  std::vector<MiplibRun> run_variants(const std::string &name, const std::vector<MiplibVariant> &variants) {
    std::vector<MiplibRun> runs;
    if (!load(name)) {
      ADD_FAILURE() << name << " was found before";
      return runs;
    }
    ModelData model;
    model.read(env, lp);
    for (const MiplibVariant &v : variants) {
      SCOPED_TRACE(name + ": " + v.what);
      settings(v);
      EXPECT_TRUE(load(name));
      runs.push_back(solve(name, model));
      if (!v.twice) continue;
      // The same run again: the same log (the reduced sizes among it), nodes
      // and ticks.
      EXPECT_TRUE(load(name));
      const MiplibRun second = solve(name, model);
      const MiplibRun &first = runs.back();
      EXPECT_EQ(log_first_difference(first.log, second.log), "");
      EXPECT_EQ(first.nodes, second.nodes);
      EXPECT_EQ(first.ticks, second.ticks);
    }
    return runs;
  }
};

// The same over the model named by a test's parameter.
class MiplibModelRuns : public MiplibModuleRuns, public ::testing::WithParamInterface<const char *> {
 protected:
  bool present() const { return test_data_has(miplib3_file(GetParam())); }
  std::vector<MiplibRun> run_variants(const std::vector<MiplibVariant> &variants) {
    return MiplibModuleRuns::run_variants(GetParam(), variants);
  }
};

// A step of the MIP presolve as its bit of the step mask.
inline int64_t mippre_bit(int32_t step) { return int64_t{1} << step; }
