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

namespace {

constexpr int kAllLevels[] = {-1, 0, 1, 2, 3, 4, 5};

class SymmetrySolveTest : public MipTest {
 protected:
  // Items of the given sizes into bins identical bins of capacity 100:
  // columns x(i, b) then y(b); minimise the bins used.
  void bin_packing(const std::vector<int> &sizes, int bins) {
    const int items = static_cast<int>(sizes.size());
    std::vector<double> obj, lb, ub;
    std::vector<char> type;
    for (int b = 0; b < bins; ++b)
      for (int i = 0; i < items; ++i) obj.push_back(0), lb.push_back(0), ub.push_back(1), type.push_back('B');
    for (int b = 0; b < bins; ++b) obj.push_back(1), lb.push_back(0), ub.push_back(1), type.push_back('B');
    ASSERT_EQ(ZRVnewcols(env, lp, static_cast<int>(obj.size()), obj.data(), lb.data(), ub.data(), type.data(),
                         nullptr),
              0);
    auto x = [&](int i, int b) { return b * items + i; };
    for (int i = 0; i < items; ++i) {
      std::vector<std::pair<int, double>> row;
      for (int b = 0; b < bins; ++b) row.push_back({x(i, b), 1.0});
      add_row(row, 'E', 1.0);
    }
    for (int b = 0; b < bins; ++b) {
      std::vector<std::pair<int, double>> row;
      for (int i = 0; i < items; ++i) row.push_back({x(i, b), static_cast<double>(sizes[i])});
      row.push_back({bins * items + b, -100.0});
      add_row(row, 'L', 0.0);
    }
  }
  // Pigeons into holes, each pigeon in a hole, no two in one hole (a row
  // per pair): infeasible when there are more pigeons than holes.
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
      ASSERT_EQ(solve(level, reduce), ZRV_MIP_OPTIMAL);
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
TEST_F(SymmetrySolveTest, PublishedOptimaHoldUnderEverySetting) {
  set_int(ZRV_PARAM_MIPDISPLAY, 0);
  for (const char *name : {"p0033", "lseu", "stein27"}) {
    const std::string rel = miplib3_file(name);
    if (!test_data_has(rel)) {
      std::printf("skipping %s: %s\n", name, test_data_missing(rel).c_str());
      continue;
    }
    for (int level : kAllLevels) {
      SCOPED_TRACE(std::string(name) + " symmetry " + std::to_string(level));
      fresh();
      ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
      ASSERT_EQ(solve(level), ZRV_MIP_OPTIMAL);
      EXPECT_NEAR(objective(), miplib3_optimum(name), 1e-6 * (1.0 + std::fabs(miplib3_optimum(name))));
    }
  }
}

}  // namespace
