// Tightened-row cuts through the interface on p0201 and lseu, whose
// searches with the family on take several seconds each (their lifting
// solves many sub-MIPs): see mip/tighten_cuts_run.h.
#include "mip/tighten_cuts_run.h"

namespace {

TEST_F(TightenCutsRun, LongerModelsKeepTheirOptima) {
  const int applied = run_models({"p0201", "lseu"});
  if (applied < 0) GTEST_SKIP() << "missing " << miplib3_file("p0201") << " (set ZARNO_TEST_DATA)";
  EXPECT_GT(applied, 0) << "no tightened-row cut applied on any model";
}

}  // namespace
