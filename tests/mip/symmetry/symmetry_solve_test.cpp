// Symmetry handling through the optimizer: every symmetry setting keeps the
// optimum of symmetric models (identical bins, pigeons and holes, published
// MIPLIB models), the setting decides what runs, lazy constraints switch it
// off, and repeated runs search the same tree.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "mip/data/symmetry_patterns.h"
#include "symmetry_models.h"

namespace {

constexpr int kAllLevels[] = {-1, 0, 1, 2, 3, 4, 5};

class SymmetrySolveTest : public MipTest {
 protected:
  void expect_optima_at_every_level(const std::vector<const char *> &models);
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void bin_packing(const std::vector<int> &sizes, int bins) { bin_packing_model(sizes, bins).load(env, lp); }
  void pigeon_hole(int pigeons, int holes) { pigeon_hole_model(pigeons, holes).load(env, lp); }
  void set_int(int num, int value) { ASSERT_EQ(ZRVsetintparam(env, num, value), 0); }
  // Solves with the symmetry setting and the reductions given; the status.
  int solve(int level, int reduce = 3, int threads = 1) {
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, level), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, reduce), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    return ZRVgetstat(env, lp);
  }
  double objective() {
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
  // A fresh problem for the next run (the patterns stay with a problem).
  void fresh() {
    ZRVfreeprob(env, &lp);
    int st = -1;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
  }
  static bool optimal(int stat) { return stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE; }
  bool has_patterns() const { return lp->mip && symm_has_symmetry(lp->mip->symmetry_view); }
};

// Items filling three bins exactly, four bins offered: three are optimal.
const std::vector<int> kThreeBins{40, 35, 25, 50, 30, 20, 45, 30, 25};

TEST_F(SymmetrySolveTest, EverySettingKeepsTheOptimumOfIdenticalBinsAndProvesPigeonsInfeasible) {
  set_int(ZRV_PARAM_MIPDISPLAY, 0);
  for (int reduce : {3, 1})
    for (int level : kAllLevels) {
      SCOPED_TRACE("symmetry " + std::to_string(level) + ", reduce " + std::to_string(reduce));
      fresh();
      bin_packing(kThreeBins, 4);
      ASSERT_TRUE(optimal(solve(level, reduce)));
      EXPECT_NEAR(objective(), 3.0, 1e-6);
      fresh();
      pigeon_hole(6, 5);
      EXPECT_EQ(solve(level, reduce), ZRV_MIP_INFEASIBLE);
    }
}

TEST_F(SymmetrySolveTest, TheSettingDecidesWhetherPatternsAreFoundAndLazyRowsSwitchItOff) {
  set_int(ZRV_PARAM_MIPDISPLAY, 0);
  struct Case {
    int level;
    bool patterns;
  } const cases[] = {{0, false}, {1, false}, {-1, true}, {3, true}, {4, true}, {5, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE("symmetry " + std::to_string(c.level));
    fresh();
    pigeon_hole(6, 5);
    ASSERT_EQ(solve(c.level), ZRV_MIP_INFEASIBLE);
    EXPECT_EQ(has_patterns(), c.patterns);
  }
  // A lazy row (here one every point meets) keeps symmetry out.
  fresh();
  pigeon_hole(6, 5);
  int beg = 0, ind = 0;
  double val = 1.0, rhs = 1.0;
  char sense = 'L';
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
  ASSERT_EQ(solve(-1), ZRV_MIP_INFEASIBLE);
  EXPECT_FALSE(has_patterns());
}

TEST_F(SymmetrySolveTest, SymmetryCutsTheTreeOfPigeonsAndRepeatsItsRun) {
  set_int(ZRV_PARAM_MIPDISPLAY, 0);
  auto nodes_at = [&](int level, int threads) {
    fresh();
    pigeon_hole(7, 6);
    EXPECT_EQ(solve(level, 3, threads), ZRV_MIP_INFEASIBLE);
    return ZRVgetnodecnt(env, lp);
  };
  const int without = nodes_at(0, 1);
  const int with = nodes_at(-1, 1);
  EXPECT_LT(with, without);
  EXPECT_EQ(nodes_at(-1, 1), with);
  EXPECT_EQ(nodes_at(4, 1), nodes_at(4, 1));
  set_int(ZRV_PARAM_PARALLELMODE, 1);
  EXPECT_EQ(nodes_at(-1, 4), nodes_at(-1, 4));
}

// Published MIPLIB models keep their optima under every setting.
void SymmetrySolveTest::expect_optima_at_every_level(const std::vector<const char *> &models) {
  set_int(ZRV_PARAM_MIPDISPLAY, 0);
  for (const char *name : models) {
    const std::string rel = miplib3_file(name);
    if (!test_data_has(rel)) {
      std::printf("skipping %s: %s\n", name, test_data_missing(rel).c_str());
      continue;
    }
    for (int level : kAllLevels) {
      SCOPED_TRACE(std::string(name) + " symmetry " + std::to_string(level));
      fresh();
      ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
      ASSERT_TRUE(optimal(solve(level)));
      EXPECT_NEAR(objective(), miplib3_optimum(name), 1e-6 * (1.0 + std::fabs(miplib3_optimum(name))));
    }
  }
}

TEST_F(SymmetrySolveTest, PublishedOptimaHoldUnderEverySetting) { expect_optima_at_every_level({"p0033", "lseu"}); }

// stein27, whose orbits are large (optimized builds only).
TEST_F(SymmetrySolveTest, PublishedOptimaOfStein27HoldUnderEverySetting) {
  expect_optima_at_every_level({"stein27"});
}

}  // namespace
