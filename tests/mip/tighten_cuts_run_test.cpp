// Tightened-row cuts through the interface on the small models that solve
// in well under a second with the family on (see tighten_cuts_run.h; p0201
// and lseu take longer and run in the release suite).
#include "tighten_cuts_run.h"

namespace {

TEST_F(TightenCutsRun, OptimaHoldAndCutsAreApplied) {
  const int applied = run_models({"p0033", "mod008"});
  if (applied < 0) GTEST_SKIP() << "missing " << miplib3_file("p0033") << " (set ZARNO_TEST_DATA)";
  EXPECT_GT(applied, 0) << "no tightened-row cut applied on any model";
}

// misc03, whose search is longer (optimized builds only).
TEST_F(TightenCutsRun, OptimumOfMisc03HoldsAndCutsAreApplied) {
  const int applied = run_models({"misc03"});
  if (applied < 0) GTEST_SKIP() << "missing " << miplib3_file("misc03") << " (set ZARNO_TEST_DATA)";
  EXPECT_GT(applied, 0) << "no tightened-row cut applied on misc03";
}

}  // namespace
