// MIPLIB 3 models through ZRVmipopt (one thread) with the coefficient
// tightening on (the default) and off by the disable mask, and with the
// row lifting by sub-MIPs switched on (hidden parameter 1092) and then
// masked: each run reaches the published optimum with an incumbent that is
// feasible for the model as read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

using MipCoeffLiftMiplib = MipTest;

TEST_F(MipCoeffLiftMiplib, PublishedOptimaWithTheStepsOnAndOff) {
  struct Variant {
    const char *what;
    int64_t mask;
    int32_t lifting;
  };
  const Variant variants[] = {
      {"defaults", 0, 0},
      {"no tightening", int64_t{1} << MIPPRE_COEFF_TIGHTEN_ROWS, 0},
      {"lifting", 0, 1},
      {"lifting masked", int64_t{1} << MIPPRE_HYDRAULIC_LIFTING, 1},
  };
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "pp08a"}) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    ModelData md;
    md.read(env, lp);
    for (const Variant &v : variants) {
      SCOPED_TRACE(std::string(name) + ": " + v.what);
      ASSERT_TRUE(load(name));
      ParamRunScope scope(env);
      scope.set(kParamThreads, 1);
      scope.set(kParamMipdisplay, 0);
      scope.set(kParamMipPresolvePassMask, v.mask);
      scope.set(kParamPresolveLifting, v.lifting);
      expect_published_optimum(name);
      std::vector<double> x(static_cast<size_t>(md.n));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, md.n - 1), 0);
      double objective = 0;
      EXPECT_LE(md.violation(x, &objective), 1e-6);
      EXPECT_EQ(error_lines(), 0) << errors;
    }
  }
}

}  // namespace
