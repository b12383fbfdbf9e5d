// Solutions of a MIP optimization reach the problem pool: every member is a
// feasible point of the model with its own objective, the final incumbent
// stands once at the front, and the runs' pool steps follow the advanced
// start setting.
#include <algorithm>
#include <cmath>
#include <sstream>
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

// The objectives of the incumbents a node log announces: its "Found
// incumbent of value" lines and the best integer of its starred lines.
std::vector<double> logged_incumbents(const std::string &log) {
  std::vector<double> values;
  std::istringstream in(log);
  std::string line;
  const std::string found = "Found incumbent of value ";
  while (std::getline(in, line)) {
    if (line.compare(0, found.size(), found) == 0) {
      values.push_back(std::stod(line.substr(found.size())));
      continue;
    }
    if (line.empty() || line[0] != '*') continue;
    std::istringstream fields(line.substr(1));
    std::vector<std::string> f;
    for (std::string t; fields >> t;) f.push_back(t);
    // Node, nodes left, then either the best integer (a heuristic's line)
    // or the node's own solution: "integral", its infeasibility count and
    // the best integer.
    const size_t at = f.size() > 2 && f[2] == "integral" ? 4 : 2;
    if (f.size() > at) values.push_back(std::stod(f[at]));
  }
  return values;
}

// Runs that presolve again part-way (after the root under a repeat setting,
// or after a restart of the dynamic search) keep in the pool the solutions
// of every run: each incumbent the node log announced, before or after the
// new presolve, is the objective of a member; each member holds on the
// model; no member stands twice; nothing was replaced.
TEST_F(PoolRunTest, SolutionsOfEveryRunStayInThePool) {
  struct Case {
    const char *model;
    int param, value;
  };
  const Case cases[] = {
      {"p0201", ZRV_PARAM_REPEATPRESOLVE, 2},   {"stein27", ZRV_PARAM_REPEATPRESOLVE, 1},
      {"lseu", ZRV_PARAM_REPEATPRESOLVE, 3},    {"misc03", ZRV_PARAM_REPEATPRESOLVE, 1},
      {"mod008", ZRV_PARAM_MIPSEARCH, 2},
  };
  std::string log;
  capture_results(&log);
  int ran = 0;
  for (const Case &c : cases) {
    if (!load(c.model)) continue;
    ++ran;
    SCOPED_TRACE(c.model);
    log.clear();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, c.param, c.value), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    ASSERT_EQ(ZRVsetintparam(env, c.param, c.param == ZRV_PARAM_MIPSEARCH ? 0 : -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_NE(log.find("Repeating presolve.\n"), std::string::npos) << log;
    double best = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
    EXPECT_NEAR(best, miplib3_optimum(c.model), 1e-6 * (1 + std::fabs(best)));

    const auto all = members();
    std::vector<double> pooled;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
      double v = 0;
      ASSERT_EQ(ZRVgetsolnpoolobjval(env, lp, i, &v), 0);
      pooled.push_back(v);
      for (int k = 0; k < i; ++k) {
        double gap = 0;
        for (size_t j = 0; j < all[i].size(); ++j) gap = std::max(gap, std::fabs(all[i][j] - all[k][j]));
        EXPECT_GT(gap, 1e-6) << "members " << k << " and " << i << " are one point";
      }
    }
    const std::vector<double> announced = logged_incumbents(log);
    EXPECT_FALSE(announced.empty()) << log;
    for (double z : announced) {
      // The log prints four decimals.
      const bool kept = std::any_of(pooled.begin(), pooled.end(),
                                    [z](double v) { return std::fabs(v - z) <= 1e-4 + 1e-9 * std::fabs(z); });
      EXPECT_TRUE(kept) << "the incumbent of objective " << z << " is not in the pool\n" << log;
    }
    EXPECT_EQ(ZRVgetsolnpoolnumreplaced(env, lp), 0);
  }
  if (!ran) GTEST_SKIP() << "MIPLIB 3 data not found (set ZARNO_TEST_DATA)";
}

// A pool smaller than what the runs found: it is full, and every distinct
// incumbent the log announced is either a member or counted as replaced,
// the runs before the new presolve included.
TEST_F(PoolRunTest, SmallPoolCountsTheSolutionsOfEveryRun) {
  if (!load("p0201")) GTEST_SKIP() << "MIPLIB 3 data not found (set ZARNO_TEST_DATA)";
  std::string log;
  capture_results(&log);
  constexpr int kCapacity = 3;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REPEATPRESOLVE, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, kCapacity), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  ASSERT_NE(log.find("Repeating presolve.\n"), std::string::npos) << log;
  std::vector<double> announced = logged_incumbents(log);
  std::sort(announced.begin(), announced.end());
  announced.erase(std::unique(announced.begin(), announced.end(),
                              [](double a, double b) { return std::fabs(a - b) <= 1e-4 + 1e-9 * std::fabs(a); }),
                  announced.end());
  ASSERT_GT(announced.size(), static_cast<size_t>(kCapacity)) << log;
  const auto all = members();
  EXPECT_EQ(static_cast<int>(all.size()), kCapacity);
  EXPECT_GE(static_cast<size_t>(ZRVgetsolnpoolnumsolns(env, lp) + ZRVgetsolnpoolnumreplaced(env, lp)),
            announced.size());
  double front = 0, best = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
  ASSERT_EQ(ZRVgetsolnpoolobjval(env, lp, 0, &front), 0);
  EXPECT_NEAR(front, best, 1e-9 * (1 + std::fabs(best)));
}

}  // namespace
