// MIPLIB 3 models through ZRVmipopt (one thread) with the binary-tied column
// substitution and the nearly parallel equality rows in their settings: on,
// the pair rows in their general mode (hidden parameter 1094 at 1), and each
// switched off by the pass mask, and under the check mode that holds every
// presolve pass against an optimum of the model. Every run ends at the
// published optimum with an incumbent feasible on the model as read. air03
// and rentacar are in for their pairs of rows and tied columns.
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

class TiedAndPairedMiplib : public MipTest {};

TEST_F(TiedAndPairedMiplib, PublishedOptimaWithTheStepsOnAndOff) {
  struct Variant {
    const char *what;
    int32_t pair_mode;
    int64_t mask;
    int32_t check = 0;  // hidden parameter 1085: 3 checks every pass against an optimum of the model
  };
  const Variant variants[] = {
      {"defaults", -1, 0},
      {"general pairs", 1, 0},
      {"no tied columns", 1, int64_t{1} << MIPPRE_PAIR_AGG},
      {"no pairs", 1, int64_t{1} << MIPPRE_PAIR},
      {"general pairs under the check mode", 1, 0, 3},
  };
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "pp08a", "air03", "rentacar"}) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    const double opt = miplib3_optimum(name);
    ModelData md;
    md.read(env, lp);
    for (const Variant &v : variants) {
      SCOPED_TRACE(std::string(name) + ": " + v.what);
      ASSERT_TRUE(load(name));
      ParamRunScope scope(env);
      scope.set(kParamParallelPairMode, v.pair_mode);
      scope.set(kParamMipPresolvePassMask, v.mask);
      scope.set(kParamReferenceCheck, v.check);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      const int stat = ZRVgetstat(env, lp);
      EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
      std::vector<double> x(static_cast<size_t>(md.n));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, md.n - 1), 0);
      const ModelData::Violations vi = md.violations(x);
      EXPECT_LE(vi.bounds, 1e-6);
      EXPECT_LE(vi.integrality, 1e-6);
      EXPECT_LE(vi.rows, 1e-6);
      EXPECT_NEAR(vi.objective, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
      EXPECT_EQ(error_lines(), 0) << errors;
    }
  }
}

}  // namespace
