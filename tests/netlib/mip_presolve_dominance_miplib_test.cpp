// The MIP presolve's dominance fixings through ZRVmipopt on MIPLIB 3
// models, one thread: the defaults with the presolve's reference check (the
// model solved first as given, every reduction checked against its optimum),
// each of the two dominance steps switched off alone by its bit of the step
// mask, both off, and the dominance switch at 0. Every run must end at the
// published optimum with an incumbent that passes the check on the model as
// given; the reference check must never fire.
#include <gtest/gtest.h>

#include <cstdint>

#include "mip/miplib_module_runs.h"

namespace {

class DominanceMiplib : public MiplibModelRuns {};

TEST_P(DominanceMiplib, EverySettingKeepsThePublishedOptimum) {
  if (!present()) GTEST_SKIP() << test_data_missing(miplib3_file(GetParam()));
  const int64_t pass = mippre_bit(MIPPRE_DOMINANCE_PASS), final_step = mippre_bit(MIPPRE_DOMINANCE_FINAL);
  run_variants({
      {.what = "defaults", .checked = true},
      {.what = "without the lock signatures", .mask = pass},
      {.what = "without the binaries in conflict", .mask = final_step},
      {.what = "without both", .mask = pass | final_step},
      {.what = "dominance switch off", .number = kParamPresolveDominance.number, .value = 0},
  });
}

INSTANTIATE_TEST_SUITE_P(Models, DominanceMiplib,
                         ::testing::Values("p0033", "p0201", "lseu", "stein27", "mod008", "misc03", "vpm1", "bell3a",
                                           "p0548"));

}  // namespace
