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

namespace {

class SymmetryThreads : public MipTest {
 protected:
  // Each pigeon in a hole, no two pigeons in one hole (a row per pair).
  void pigeon_hole(int pigeons, int holes) {
    const int n = pigeons * holes;
    std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
    std::vector<char> type(n, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), type.data(), nullptr), 0);
    for (int p = 0; p < pigeons; ++p) {
      std::vector<std::pair<int, double>> row;
      for (int h = 0; h < holes; ++h) row.push_back({p * holes + h, 1.0});
      add_row(row, 'G', 1.0);
    }
    for (int h = 0; h < holes; ++h)
      for (int p = 0; p < pigeons; ++p)
        for (int q = p + 1; q < pigeons; ++q) add_row({{p * holes + h, 1.0}, {q * holes + h, 1.0}}, 'L', 1.0);
  }
  // Items of the sizes into identical bins of capacity 100, bins used counted.
  void bins(const std::vector<int> &sizes, int count) {
    const int items = static_cast<int>(sizes.size());
    const int n = count * (items + 1);
    std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
    std::vector<char> type(n, 'B');
    for (int b = 0; b < count; ++b) obj[count * items + b] = 1.0;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), type.data(), nullptr), 0);
    for (int i = 0; i < items; ++i) {
      std::vector<std::pair<int, double>> row;
      for (int b = 0; b < count; ++b) row.push_back({b * items + i, 1.0});
      add_row(row, 'E', 1.0);
    }
    for (int b = 0; b < count; ++b) {
      std::vector<std::pair<int, double>> row;
      for (int i = 0; i < items; ++i) row.push_back({b * items + i, static_cast<double>(sizes[i])});
      row.push_back({count * items + b, -100.0});
      add_row(row, 'L', 0.0);
    }
  }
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
    ASSERT_EQ(solve(mode), ZRV_MIP_OPTIMAL);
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
    ASSERT_EQ(solve(mode), ZRV_MIP_OPTIMAL);
    EXPECT_TRUE(lp->mip && symm_has_symmetry(lp->mip->symmetry_view));
    EXPECT_GT(ZRVgetnodecnt(env, lp), 0);
    double v = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &v), 0);
    EXPECT_NEAR(v, 18.0, 1e-6);
  }
}

}  // namespace
