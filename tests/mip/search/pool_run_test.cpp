// Solutions of a MIP optimization reach the problem pool: every member is a
// feasible point of the model with its own objective, the final incumbent
// stands once at the front, and the runs' pool steps follow the advanced
// start setting.
#include <cmath>
#include <string>
#include <vector>

#include "mip/pool/solution_pool.h"
#include "../point_check.h"
#include "../mip_fixture.h"

namespace {

class PoolRunTest : public MipTest {
 protected:
  // max 5a + 4b + 3c, 2a + 3b + c <= 5, binaries: optimum 9 at (1, 1, 0).
  void knapsack() {
    double obj[3] = {5, 4, 3}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
    char types[3] = {'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
    int beg = 0, ind[3] = {0, 1, 2};
    double rhs = 5, val[3] = {2, 3, 1};
    char sense = 'L';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }
  // Every member checked on the model's data; the members' values.
  std::vector<std::vector<double>> members() {
    ModelData d;
    d.read(env, lp);
    std::vector<std::vector<double>> all;
    const int n = ZRVgetsolnpoolnumsolns(env, lp);
    for (int i = 0; i < n; ++i) {
      std::vector<double> x(d.n);
      double stored = 0, z = 0;
      EXPECT_EQ(ZRVgetsolnpoolx(env, lp, i, x.data(), 0, d.n - 1), 0);
      EXPECT_EQ(ZRVgetsolnpoolobjval(env, lp, i, &stored), 0);
      EXPECT_LE(d.violation(x, &z), 1e-6) << "member " << i;
      EXPECT_NEAR(z, stored, 1e-6 * (1 + std::fabs(z))) << "member " << i;
      all.push_back(x);
    }
    return all;
  }
};

TEST_F(PoolRunTest, RunFillsThePoolWithTheIncumbentInFront) {
  knapsack();
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    double best = 0, front = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
    EXPECT_NEAR(best, 9, 1e-9);
    auto all = members();
    ASSERT_GE(all.size(), 1u);
    ASSERT_EQ(ZRVgetsolnpoolobjval(env, lp, 0, &front), 0);
    EXPECT_NEAR(front, 9, 1e-9);
    int optimal = 0;
    for (const auto &x : all) optimal += std::fabs(x[0] - 1) < 1e-6 && std::fabs(x[1] - 1) < 1e-6;
    EXPECT_EQ(optimal, 1) << "run " << run;
    EXPECT_EQ(solnpool_get(lp, nullptr)->front_is_incumbent, 1);
  }
  // The incumbent's name through index -1.
  char buf[10];
  int surplus = 7;
  EXPECT_EQ(ZRVgetsolnpoolsolnname(env, lp, buf, 10, &surplus, -1), 0);
  EXPECT_EQ(std::string(buf), "incumbent");
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(ZRVgetsolnpoolsolnname(env, lp, buf, 9, &surplus, -1), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(ZRVgetsolnpoolsolnname(env, lp, buf, 10, &surplus, 0), 0);
  EXPECT_EQ(buf[0], 'p');
  double x[3];
  EXPECT_EQ(ZRVgetsolnpoolx(env, lp, -1, x, 0, 2), 0);
  EXPECT_NEAR(x[0] + x[1], 2, 1e-9);
}

TEST_F(PoolRunTest, FilterRefusesTheRunsSolutions) {
  knapsack();
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_GE(ZRVgetsolnpoolnumsolns(env, lp), 1);
  // Only points with the first item out pass; the optimum (1, 1, 0) is the
  // final incumbent and comes back at the front all the same.
  int ind = 0;
  double coef = 1;
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 0, 1, &ind, &coef, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  auto all = members();
  ASSERT_GE(all.size(), 1u);
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_NEAR(all[i][0], 0, 1e-9) << "member " << i;
}

TEST_F(PoolRunTest, CapacityZeroLeavesNoPool) {
  knapsack();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(solnpool_get(lp, nullptr), nullptr);
  EXPECT_EQ(solnpool_get_filters(lp, nullptr), nullptr);
  double v;
  EXPECT_EQ(ZRVgetsolnpoolobjval(env, lp, 0, &v), ZRVERR_NO_POOL);
}

TEST_F(PoolRunTest, EveryMemberOfAMiplibRunIsFeasible) {
  if (!load("p0033")) GTEST_SKIP() << "MIPLIB 3 data not found (set ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  double best = 0, front = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
  EXPECT_NEAR(best, miplib3_optimum("p0033"), 1e-6 * (1 + std::fabs(best)));
  auto all = members();
  ASSERT_GE(all.size(), 1u);
  ASSERT_EQ(ZRVgetsolnpoolobjval(env, lp, 0, &front), 0);
  EXPECT_NEAR(front, best, 1e-9 * (1 + std::fabs(best)));
}

}  // namespace
