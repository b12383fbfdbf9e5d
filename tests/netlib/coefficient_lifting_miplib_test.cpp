// MIPLIB 3 models through ZRVmipopt (one thread) with the coefficient
// tightening on (the default) and off by the disable mask, and with the
// row lifting by sub-MIPs switched on (hidden parameter 1092) and then
// masked: each run reaches the published optimum with an incumbent that is
// feasible for the model as read.
#include <gtest/gtest.h>

#include <vector>

#include "mip/miplib_module_runs.h"

namespace {

class MipCoeffLiftMiplib : public MiplibModuleRuns {};

TEST_F(MipCoeffLiftMiplib, PublishedOptimaWithTheStepsOnAndOff) {
  const int lifting = kParamPresolveLifting.number;  // hidden parameter 1092
  const std::vector<MiplibVariant> variants = {
      {.what = "defaults", .number = lifting, .value = 0},
      {.what = "no tightening", .number = lifting, .value = 0, .mask = mippre_bit(MIPPRE_COEFF_TIGHTEN_ROWS)},
      {.what = "lifting", .number = lifting, .value = 1},
      {.what = "lifting masked", .number = lifting, .value = 1, .mask = mippre_bit(MIPPRE_HYDRAULIC_LIFTING)},
  };
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "pp08a"}) {
    if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    run_variants(name, variants);
  }
}

}  // namespace
