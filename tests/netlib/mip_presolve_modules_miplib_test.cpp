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

#include <cstdint>
#include <string>
#include <vector>

#include "mip/miplib_module_runs.h"

namespace {

class PresolveModulesMiplib : public MiplibModelRuns {};

TEST_P(PresolveModulesMiplib, EachModuleOffAloneKeepsThePublishedOptimum) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  std::vector<MiplibVariant> variants;
  for (int32_t bit : {MIPPRE_COEFF_TIGHTEN_ROWS, MIPPRE_SUBSET_FIRST, MIPPRE_SUBSET_SECOND, MIPPRE_PAIR_AGG,
                      MIPPRE_PAIR, MIPPRE_SUBSET_FINAL, MIPPRE_HYDRAULIC_LIFTING})
    variants.push_back({.what = std::string("without ") + mippre_step(bit)->name, .mask = mippre_bit(bit)});
  run_variants(variants);
}

TEST_P(PresolveModulesMiplib, DefaultsAndModuleSettingsPassTheReferenceCheck) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  std::vector<MiplibVariant> variants = {{.what = "defaults", .checked = true, .twice = true}};
  for (int level : {0, 2, 4})
    variants.push_back({.what = "column grouping " + std::to_string(level),
                        .number = kParamVectorGrouping.number,
                        .value = level,
                        .checked = true});
  variants.push_back({.what = "pair mode 1", .number = kParamParallelPairMode.number, .value = 1, .checked = true});
  variants.push_back(
      {.what = "lifting by sub-MIPs", .number = kParamPresolveLifting.number, .value = 1, .checked = true});
  variants.push_back({.what = "no substitution modes", .number = kParamSubstitutionModes.number, .value = 0});
  run_variants(variants);
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveModulesMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "flugpl", "egout", "bell3a",
                                           "misc03", "vpm1", "pp08a", "gesa2", "qnet1"));

// The binary-heavy models with every module of the presolve switched off
// alone and all together; the switches of clique reduction, dominance and
// probing at 0; the defaults twice at one thread and twice at four
// deterministic threads, with the same reduced problem at both.
class PresolveModulesBinaryMiplib : public MiplibModelRuns {};

TEST_P(PresolveModulesBinaryMiplib, EachModuleOffAloneAndAllOffKeepThePublishedOptimum) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  std::vector<MiplibVariant> variants;
  int64_t all = 0;
  for (int32_t bit : {MIPPRE_SPARSIFY_PASS, MIPPRE_AGGREGATE, MIPPRE_COEFF_TIGHTEN_ROWS, MIPPRE_PROBE,
                      MIPPRE_SUBSET_FIRST, MIPPRE_SUBSET_SECOND, MIPPRE_DOMINANCE_PASS, MIPPRE_PAIR_AGG, MIPPRE_PAIR,
                      MIPPRE_CLIQUE_REDUCE, MIPPRE_SUBSET_FINAL, MIPPRE_DOMINANCE_FINAL, MIPPRE_HYDRAULIC_LIFTING}) {
    variants.push_back({.what = std::string("without ") + mippre_step(bit)->name, .mask = mippre_bit(bit)});
    all |= mippre_bit(bit);
  }
  variants.push_back({.what = "all of them off", .mask = all});
  run_variants(variants);
}

TEST_P(PresolveModulesBinaryMiplib, SwitchesAtZeroAndRepeatedRunsAtOneAndFourThreads) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  const std::vector<MiplibVariant> variants = {
      {.what = "defaults", .checked = true, .twice = true},
      {.what = "clique reduction off", .number = kParamCliqueReduce.number, .value = 0, .checked = true},
      {.what = "dominance off", .number = kParamPresolveDominance.number, .value = 0, .checked = true},
      {.what = "probing off", .number = kParamPresolveProbing.number, .value = 0, .checked = true},
      // Without the reference check, which stops presolve early.
      {.what = "one thread", .threads = 1, .twice = true},
      {.what = "four threads", .threads = 4, .twice = true},
  };
  const std::vector<MiplibRun> runs = run_variants(variants);
  ASSERT_EQ(runs.size(), variants.size());
  const std::string one = reduced_mip_line(runs[runs.size() - 2].log), four = reduced_mip_line(runs.back().log);
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, four);
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveModulesBinaryMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
