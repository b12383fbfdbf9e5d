// The clique table reduction of the MIP presolve through ZRVmipopt on
// MIPLIB 3 models, one thread: on (with the presolve's reference check, the
// model solved first as given and its optimum checked against every
// reduction, which must never fire), off by its bit of the step mask, and
// off through hidden parameter 1072. Every run ends at the published optimum
// with an incumbent that passes the check on the model as given; two runs
// with the reduction on print the same log and take the same ticks.
#include <gtest/gtest.h>

#include "mip/miplib_module_runs.h"

namespace {

class CliqueReductionMiplib : public MiplibModelRuns {};

TEST_P(CliqueReductionMiplib, OnAndOffKeepThePublishedOptimum) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  const int clique = kParamCliqueReduce.number;  // hidden parameter 1072
  run_variants({
      {.what = "on", .number = clique, .value = 1, .checked = true, .twice = true},
      {.what = "masked", .number = clique, .value = 1, .mask = mippre_bit(MIPPRE_CLIQUE_REDUCE)},
      {.what = "switched off", .number = clique, .value = 0},
  });
}

INSTANTIATE_TEST_SUITE_P(Models, CliqueReductionMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
