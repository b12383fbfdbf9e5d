// Tightened-row cuts through the interface on p0201, lseu, p0548 and gt2,
// whose searches with the family on solve many lifting sub-MIPs: see
// mip/tighten_cuts_run.h. On p0201 and lseu the root point leaves the
// family only cuts that the pool holds already or that are not applied; on
// p0548 and gt2 it applies cuts both on the model as given and after
// presolve.
#include "mip/tighten_cuts_run.h"

namespace {

TEST_F(TightenCutsRun, LongerModelsKeepTheirOptima) {
  const int applied = run_models({"p0201", "lseu", "p0548", "gt2"});
  if (applied < 0) GTEST_SKIP() << "missing " << miplib3_file("p0201") << " (set ZARNO_TEST_DATA)";
  EXPECT_GT(applied, 0) << "no tightened-row cut applied on any model";
}

}  // namespace
