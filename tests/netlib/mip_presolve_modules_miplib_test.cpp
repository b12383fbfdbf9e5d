// The MIP presolve's modules through ZRVmipopt on MIPLIB 3 models, one
// thread unless said: the defaults,
// each module switched off alone by its bit of the step mask, and the
// settings that steer the modules (column grouping levels, the pair mode
// without its restriction, lifting by sub-MIPs, the substitution modes).
// Every run must end at the published optimum with an incumbent that passes
// the check on the model as given; the runs with modules on also carry the
// presolve's reference check (the model solved first as given, its optimum
// checked against every reduction), which must never fire. Two default runs
// print the same log and take the same ticks, at one thread and at four
// deterministic threads, and both give the same reduced problem. The
// binary-heavy models run with every module off alone and all of them off,
// and with the switches of clique reduction, dominance and probing at 0.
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
  int number;       // an int parameter, or 0 for the step mask
  int64_t value;    // its value, or the mask
  bool checked;     // with the reference check
  int threads = 1;  // more than 1: the deterministic parallel search
  bool twice = false;  // run again: the same log, nodes and ticks
};

struct RunResult {
  int stat = 0;
  double obj = 0, ticks = 0;
  int64_t nodes = -1;
  std::string log;
};

class PresolveModulesMiplib : public MipTest, public ::testing::WithParamInterface<const char *> {
 protected:
  std::string log;

  void SetUp() override {
    MipTest::SetUp();
    capture_results(&log);
  }

  void settings(const Variant &v) {
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, v.threads), 0);
    if (v.threads > 1) ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    // The optimum to 1e-6 relative: the gap may not hide more.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 1e-6), 0);
    if (v.number) ASSERT_EQ(ZRVsetintparam(env, v.number, static_cast<int>(v.value)), 0);
    else if (v.value) ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, v.value), 0);
    if (v.checked) ASSERT_EQ(ZRVsetintparam(env, kParamReferenceCheck.number, 3), 0);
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

  // Runs the variants on the model of the test's parameter; those marked
  // (and the defaults) twice, which must agree. Returns the "Reduced MIP"
  // line of each variant's log (empty when there was none).
  std::vector<std::string> run_variants(const std::vector<Variant> &variants) {
    std::vector<std::string> reduced;
    const std::string name = GetParam();
    if (!load(name)) {
      ADD_FAILURE() << "the model was found before";
      return reduced;
    }
    ModelData model;
    model.read(env, lp);
    for (const Variant &v : variants) {
      SCOPED_TRACE(name + ": " + v.what);
      settings(v);
      EXPECT_TRUE(load(name));
      const RunResult first = solve(name, model);
      reduced.push_back(reduced_line(first.log));
      if (v.what != "defaults" && !v.twice) continue;
      // The same run again: the same log (the reduced sizes among it), nodes
      // and ticks.
      EXPECT_TRUE(load(name));
      const RunResult second = solve(name, model);
      EXPECT_EQ(log_first_difference(first.log, second.log), "");
      EXPECT_EQ(first.nodes, second.nodes);
      EXPECT_EQ(first.ticks, second.ticks);
    }
    return reduced;
  }

  static std::string reduced_line(const std::string &log) {
    const size_t at = log.find("Reduced MIP has");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  }
  bool present() { return test_data_has(miplib3_file(GetParam())); }
};

TEST_P(PresolveModulesMiplib, EachModuleOffAloneKeepsThePublishedOptimum) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  std::vector<Variant> variants;
  for (int32_t bit : {MIPPRE_COEFF_TIGHTEN_ROWS, MIPPRE_SUBSET_FIRST, MIPPRE_SUBSET_SECOND, MIPPRE_PAIR_AGG,
                      MIPPRE_PAIR, MIPPRE_SUBSET_FINAL, MIPPRE_HYDRAULIC_LIFTING})
    variants.push_back({std::string("without ") + mippre_step(bit)->name, 0, int64_t{1} << bit, false});
  run_variants(variants);
}

TEST_P(PresolveModulesMiplib, DefaultsAndModuleSettingsPassTheReferenceCheck) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  std::vector<Variant> variants = {{"defaults", 0, 0, true}};
  for (int level : {0, 2, 4})
    variants.push_back({"column grouping " + std::to_string(level), kParamVectorGrouping.number, level, true});
  variants.push_back({"pair mode 1", kParamParallelPairMode.number, 1, true});
  variants.push_back({"lifting by sub-MIPs", kParamPresolveLifting.number, 1, true});
  variants.push_back({"no substitution modes", kParamSubstitutionModes.number, 0, false});
  run_variants(variants);
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveModulesMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "flugpl", "egout", "bell3a",
                                           "misc03", "vpm1", "pp08a", "gesa2", "qnet1"));

// The binary-heavy models with every module of the presolve switched off
// alone and all together; the switches of clique reduction, dominance and
// probing at 0; the defaults twice at one thread and twice at four
// deterministic threads, with the same reduced problem at both.
class PresolveModulesBinaryMiplib : public PresolveModulesMiplib {};

TEST_P(PresolveModulesBinaryMiplib, EachModuleOffAloneAndAllOffKeepThePublishedOptimum) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  std::vector<Variant> variants;
  int64_t all = 0;
  for (int32_t bit : {MIPPRE_SPARSIFY_PASS, MIPPRE_AGGREGATE, MIPPRE_COEFF_TIGHTEN_ROWS, MIPPRE_PROBE,
                      MIPPRE_SUBSET_FIRST, MIPPRE_SUBSET_SECOND, MIPPRE_DOMINANCE_PASS, MIPPRE_PAIR_AGG, MIPPRE_PAIR,
                      MIPPRE_CLIQUE_REDUCE, MIPPRE_SUBSET_FINAL, MIPPRE_DOMINANCE_FINAL, MIPPRE_HYDRAULIC_LIFTING}) {
    variants.push_back({std::string("without ") + mippre_step(bit)->name, 0, int64_t{1} << bit, false});
    all |= int64_t{1} << bit;
  }
  variants.push_back({"all of them off", 0, all, false});
  run_variants(variants);
}

TEST_P(PresolveModulesBinaryMiplib, SwitchesAtZeroAndRepeatedRunsAtOneAndFourThreads) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  const std::vector<Variant> variants = {
      {"defaults", 0, 0, true},
      {"clique reduction off", kParamCliqueReduce.number, 0, true},
      {"dominance off", kParamPresolveDominance.number, 0, true},
      {"probing off", kParamPresolveProbing.number, 0, true},
      // Without the reference check, which stops presolve early.
      {"one thread", 0, 0, false, 1, true},
      {"four threads", 0, 0, false, 4, true},
  };
  const std::vector<std::string> reduced = run_variants(variants);
  ASSERT_EQ(reduced.size(), variants.size());
  const std::string &one = reduced[reduced.size() - 2], &four = reduced.back();
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, four);
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveModulesBinaryMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
