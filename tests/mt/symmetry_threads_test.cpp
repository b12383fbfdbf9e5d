// Symmetry handling with tree workers, for ThreadSanitizer (label mt): the
// root installs the symmetric pattern set, the workers read it at once while
// they branch and presolve nodes. Pigeons into fewer holes stay infeasible
// and identical bins keep their optimum, in the deterministic mode with the
// same tree twice and in the opportunistic mode.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mip/data/symmetry_patterns.h"
#include "mip/mip_fixture.h"
#include "mip/symmetry/symmetry_models.h"

namespace {

class SymmetryThreads : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void pigeon_hole(int pigeons, int holes) { pigeon_hole_model(pigeons, holes).load(env, lp); }
  void bins(const std::vector<int> &sizes, int count) { bin_packing_model(sizes, count).load(env, lp); }
  void fresh() {
    ZRVfreeprob(env, &lp);
    int st = -1;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
  }
  int solve(int mode) {
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    return ZRVgetstat(env, lp);
  }
};

TEST_F(SymmetryThreads, WorkersReadTheSharedPatternSet) {
  for (int mode : {1, -1}) {
    SCOPED_TRACE("parallel mode " + std::to_string(mode));
    int nodes[2] = {-1, -1};
    for (int run = 0; run < 2; ++run) {
      fresh();
      pigeon_hole(7, 6);
      EXPECT_EQ(solve(mode), ZRV_MIP_INFEASIBLE);
      EXPECT_TRUE(lp->mip && symm_has_symmetry(lp->mip->symmetry_view));
      nodes[run] = ZRVgetnodecnt(env, lp);
    }
    if (mode == 1) EXPECT_EQ(nodes[0], nodes[1]);
    fresh();
    bins({40, 35, 25, 50, 30, 20, 45, 30, 25, 60, 40}, 5);
    const int stat = solve(mode);
    ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double v = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &v), 0);
    EXPECT_NEAR(v, 4.0, 1e-6);
  }
}

// A published model whose symmetric search still branches: the workers
// branch and presolve nodes over the set (published optimum 18).
TEST_F(SymmetryThreads, SteinerTriplesKeepTheirOptimumWithWorkers) {
  const std::string rel = miplib3_file("stein27");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  for (int mode : {1, -1}) {
    SCOPED_TRACE("parallel mode " + std::to_string(mode));
    fresh();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    const int stat = solve(mode);
    ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    EXPECT_TRUE(lp->mip && symm_has_symmetry(lp->mip->symmetry_view));
    EXPECT_GT(ZRVgetnodecnt(env, lp), 0);
    double v = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &v), 0);
    EXPECT_NEAR(v, 18.0, 1e-6);
  }
}

}  // namespace
