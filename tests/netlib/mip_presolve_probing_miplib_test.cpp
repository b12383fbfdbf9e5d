// The MIP presolve's probing of binaries through ZRVmipopt on MIPLIB 3
// models, one thread: the defaults with the presolve's reference check (the
// model solved first as given, its optimum checked against every reduction,
// which must never fire), probing switched off by its bit of the step mask,
// and by hidden parameter 1070 at 0. Every run must end at the published
// optimum with an incumbent that passes the check on the model as given. Two
// default runs print the same log and take the same ticks.
#include <gtest/gtest.h>

#include <string>

#include "mip/miplib_module_runs.h"

namespace {

class PresolveProbingMiplib : public MiplibModelRuns {};

TEST_P(PresolveProbingMiplib, ProbingOnAndOffKeepThePublishedOptimum) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  run_variants({{.what = "defaults", .checked = true, .twice = true},
                {.what = std::string("without ") + mippre_step(MIPPRE_PROBE)->name, .mask = mippre_bit(MIPPRE_PROBE)},
                {.what = "1070 at 0", .number = kParamPresolveProbing.number, .value = 0}});
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveProbingMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
