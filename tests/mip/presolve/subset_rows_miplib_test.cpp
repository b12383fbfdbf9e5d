// MIPLIB 3 models through ZRVmipopt (one thread) with the subset-row
// reductions and the clique coefficient tightening on (the defaults) and
// with all three switched off by the disable mask: the search ends at the
// published optimum and its incumbent is feasible on the original model.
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

class SubsetRowsMiplib : public MipTest {};

TEST_F(SubsetRowsMiplib, PublishedOptimaWithTheReductionsOnAndOff) {
  const int64_t off = (int64_t{1} << MIPPRE_SUBSET_FIRST) | (int64_t{1} << MIPPRE_SUBSET_SECOND) |
                      (int64_t{1} << MIPPRE_SUBSET_FINAL);
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "pp08a"}) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    for (const int64_t mask : {int64_t{0}, off}) {
      SCOPED_TRACE(std::string(name) + (mask ? ": off" : ": on"));
      ASSERT_TRUE(load(name));
      ParamRunScope scope(env);
      scope.set(kParamMipPresolvePassMask, mask);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      ModelData md;
      md.read(env, lp);
      expect_published_optimum(name);
      std::vector<double> x(static_cast<size_t>(md.n));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, md.n - 1), 0);
      double obj = 0;
      EXPECT_LE(md.violation(x, &obj), 1e-6);
      std::printf("%-8s %s: objective %.10g\n", name, mask ? "off" : "on ", obj);
    }
  }
}

// An infeasibility the inequality pairs find (x + y >= 8 and x + y + 3z = 5
// with x, y, z in [0, 5] ask 3z <= -3) ends ZRVmipopt with the MIP status
// "infeasible", the other presolve steps switched off.
TEST_F(SubsetRowsMiplib, InfeasiblePairEndsTheSearchInfeasible) {
  add_typed_cols("III", {0, 0, 0}, {5, 5, 5});
  add_dense_rows({{1, 1, 0}, {1, 1, 3}}, "GE", {8, 5});
  ParamRunScope scope(env);
  scope.set(kParamMipPresolvePassMask, ~(int64_t{1} << MIPPRE_SUBSET_SECOND));
  scope.set(kParamPresolvePassMask, ~int64_t{0});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 103);
  EXPECT_EQ(error_lines(), 0) << errors;
}

}  // namespace
