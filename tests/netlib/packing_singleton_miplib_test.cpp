// MIPLIB 3 models through ZRVpresolve with the packing-row strengthening and
// the singleton dual bounds on (hidden parameter 1069 at 1): the reduced
// problem, solved with presolve off and mapped back with ZRVuncrushx, gives a
// point feasible on the original at the published optimum. The same with
// each of the two steps switched off by the disable mask, so that a step
// that cuts off the optimum shows against its neighbour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/presolve/reduced_solve_map_back.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

constexpr int kDualMethod = 2;

class PackingSingletonMiplib : public MipTest {
 protected:
  // Reduced size, or -1 when presolve reduced nothing (and kept no record).
  struct Size {
    int rows = -1, cols = -1;
    long long bounds = 0, coefs = 0;  // bound improvements and coefficient changes of the run
  };
  Size through_presolve(const std::string &name) {
    Size s;
    const double opt = miplib3_optimum(name);
    ModelData md;
    md.read(env, lp);
    EXPECT_EQ(ZRVpresolve(env, lp, kDualMethod), 0) << name << errors;
    if (!lp->presolve) return s;  // nothing reduced: no presolved problem
    s.bounds = lp->presolve->bound_changes;
    s.coefs = lp->presolve->coefs_changed;
    ZRVLPptr red = nullptr;
    EXPECT_EQ(ZRVgetredlp(env, lp, &red), 0);
    const ReducedSize r = solve_reduced_and_map_back(env, lp, red, md, opt, name, errors);
    s.rows = r.rows;
    s.cols = r.cols;
    ZRVfreepresolve(env, lp);
    return s;
  }
};

TEST_F(PackingSingletonMiplib, ReducedOptimaMapBackWithTheStepsOnAndEachOff) {
  struct Variant {
    const char *what;
    int64_t mask;
  };
  const Variant variants[] = {
      {"both", 0},
      {"no packing rows", int64_t{1} << MIPPRE_PACKING_ROWS},
      {"no singleton bounds", int64_t{1} << MIPPRE_SINGLETON_DUAL_BOUNDS},
  };
  for (const char *name : {"p0033", "flugpl", "egout", "lseu", "mod008", "p0201", "vpm1", "bell3a", "gt2", "misc03",
                           "stein27", "enigma", "pp08a", "rentacar", "qnet1", "dsbmip"}) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    std::printf("%-8s", name);
    for (const Variant &v : variants) {
      SCOPED_TRACE(std::string(name) + ": " + v.what);
      ParamRunScope scope(env);
      scope.set(kParamSingletonPriceBounds, 1);
      scope.set(kParamMipPresolvePassMask, v.mask);
      const Size s = through_presolve(name);
      std::printf("  %s: %d x %d, %lld bounds, %lld coefs;", v.what, s.rows, s.cols, s.bounds, s.coefs);
      EXPECT_EQ(error_lines(), 0) << errors;
    }
    std::printf("\n");
  }
}

}  // namespace
