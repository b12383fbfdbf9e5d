// MIPLIB 3 models through ZRVmipopt (one thread) with the binary-tied column
// substitution and the nearly parallel equality rows in their settings: on,
// the pair rows in their general mode (hidden parameter 1094 at 1), and each
// switched off by the pass mask, and under the check mode that holds every
// presolve pass against an optimum of the model. Every run ends at the
// published optimum with an incumbent feasible on the model as read. air03
// and rentacar are in for their pairs of rows and tied columns.
#include <gtest/gtest.h>

#include <vector>

#include "mip/miplib_module_runs.h"

namespace {

class TiedAndPairedMiplib : public MiplibModuleRuns {};

TEST_F(TiedAndPairedMiplib, PublishedOptimaWithTheStepsOnAndOff) {
  const int pairs = kParamParallelPairMode.number;  // hidden parameter 1094
  const std::vector<MiplibVariant> variants = {
      {.what = "defaults", .number = pairs, .value = -1},
      {.what = "general pairs", .number = pairs, .value = 1},
      {.what = "no tied columns", .number = pairs, .value = 1, .mask = mippre_bit(MIPPRE_PAIR_AGG)},
      {.what = "no pairs", .number = pairs, .value = 1, .mask = mippre_bit(MIPPRE_PAIR)},
      // The reference check holds every pass against an optimum of the model.
      {.what = "general pairs under the check mode", .number = pairs, .value = 1, .checked = true},
  };
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "pp08a", "air03", "rentacar"}) {
    if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    run_variants(name, variants);
  }
}

}  // namespace
