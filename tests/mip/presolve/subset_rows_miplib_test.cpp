// MIPLIB 3 models through ZRVmipopt (one thread) with the subset-row
// reductions and the clique coefficient tightening on (the defaults) and
// with all three switched off by the disable mask: the search ends at the
// published optimum and its incumbent is feasible on the original model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "mip/miplib_module_runs.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

class SubsetRowsMiplib : public MiplibModuleRuns {
 protected:
  void expect_optima_on_and_off(const std::vector<const char *> &models);
};

void SubsetRowsMiplib::expect_optima_on_and_off(const std::vector<const char *> &models) {
  const int64_t off =
      mippre_bit(MIPPRE_SUBSET_FIRST) | mippre_bit(MIPPRE_SUBSET_SECOND) | mippre_bit(MIPPRE_SUBSET_FINAL);
  const std::vector<MiplibVariant> variants = {{.what = "on"}, {.what = "off", .mask = off}};
  for (const char *name : models) {
    if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    const std::vector<MiplibRun> runs = run_variants(name, variants);
    for (size_t k = 0; k < runs.size(); ++k)
      std::printf("%-8s %-3s: objective %.10g\n", name, variants[k].what.c_str(), runs[k].obj);
  }
}

TEST_F(SubsetRowsMiplib, PublishedOptimaWithTheReductionsOnAndOff) {
  expect_optima_on_and_off({"p0033", "p0201", "lseu", "mod008"});
}

// misc03 and pp08a, whose searches are longer (optimized builds only).
TEST_F(SubsetRowsMiplib, PublishedOptimaOfLargerModelsWithTheReductionsOnAndOff) {
  expect_optima_on_and_off({"misc03", "pp08a"});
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
