// MIPLIB 3 models whose continuous columns fall into orbits: the load of
// the working problem substitutes the columns of each orbit by one of them,
// and the reduced problem of the whole presolve, solved with presolve off
// and mapped back, gives a point feasible on the original at the published
// optimum. With symmetry off the load substitutes nothing and the optimum
// is the same.
#include <gtest/gtest.h>

#include <string>

#include "mip/data/mip_data.h"
#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/reduced_solve_map_back.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

constexpr int kDualMethod = 2;
constexpr int kSymmetryOff = 0;

class AggregationMiplib : public MipTest {
 protected:
  // Columns the load of a MIP presolve record substituted out.
  int load_substitutions() {
    EXPECT_EQ(presolve_setup(env, lp, -1, 0), 0) << errors;
    int n = 0;
    const PresolveData *pd = lp->presolve;
    if (pd)
      for (int32_t j = 0; j < pd->col_count; ++j) n += pd->col_active[j] < 0 && pd->col_status[j] == -4;
    ZRVfreepresolve(env, lp);
    return n;
  }
  void expect_reduced_optimum(const std::string &name) {
    ModelData md;
    md.read(env, lp);
    ASSERT_EQ(ZRVpresolve(env, lp, kDualMethod), 0) << name << errors;
    ZRVLPptr red = nullptr;
    if (lp->presolve) EXPECT_EQ(ZRVgetredlp(env, lp, &red), 0);
    solve_reduced_and_map_back(env, lp, red, md, miplib3_optimum(name), name, errors);
    ZRVfreepresolve(env, lp);
  }
};

TEST_F(AggregationMiplib, OrbitColumnsSubstitutedAtTheLoadKeepTheOptimum) {
  for (const char *name : {"misc06", "dsbmip", "rentacar"}) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    SCOPED_TRACE(name);
    // The orbits are a source of a MIP whose MIP data exists, as the MIP
    // optimizer makes it before it presolves.
    if (!lp->mip) ASSERT_EQ(mipdata_create(env, lp), 0);
    EXPECT_GT(load_substitutions(), 0);
    expect_reduced_optimum(name);
    {
      ParamRunScope off(env);
      off.set(kParamSymmetry, kSymmetryOff);
      EXPECT_EQ(load_substitutions(), 0);
      expect_reduced_optimum(name);
    }
    EXPECT_EQ(error_lines(), 0) << errors;
  }
}

}  // namespace
