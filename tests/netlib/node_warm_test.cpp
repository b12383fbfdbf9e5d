// Node loads against cold solves on MIPLIB 3 relaxations: a dive of random
// node bound sets (integer bounds tightened around the LP point, now and then
// an active row made an equality) is loaded into one LP and re-solved by the
// dual simplex from the kept basis; each node's answer must match a cold
// solve of a copy made after the load, and the warm solves must need fewer
// iterations in total.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mip/run/working_lp_bounds.h"
#include "mip/relaxation.h"
#include "test_data.h"
#include "zarno.h"

namespace {

struct Change {
  int col;
  bool up;  // lower bound raised (else upper bound lowered)
  double bound;
};

struct Totals {
  long warm = 0, cold = 0;
  int optimal = 0, infeasible = 0;
};

class NodeWarmTest : public ::testing::TestWithParam<const char *> {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
};

TEST_P(NodeWarmTest, WarmNodeSolvesMatchColdOnesWithFewerIterations) {
  const std::string rel = std::string("miplib3/") + GetParam() + ".mps.gz";
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = 0;
  std::vector<char> ctype;
  lp = read_relaxation(env, data_path(rel), GetParam(), &ctype, &st);
  ASSERT_NE(lp, nullptr) << st;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> glb(n), gub(n), x(n), slack(m);
  ASSERT_EQ(ZRVgetlb(env, lp, glb.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetub(env, lp, gub.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetslack(env, lp, slack.data(), 0, m - 1), 0);
  std::vector<int> active, integers;
  for (int i = 0; i < m; ++i)
    if (std::fabs(slack[i]) < 1e-9) active.push_back(i);
  for (int j = 0; j < n; ++j)
    if (ctype[j] == 'B' || ctype[j] == 'I') integers.push_back(j);
  ASSERT_FALSE(integers.empty());

  std::mt19937 rng(47);
  auto uniform = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
  std::vector<Change> path;
  std::vector<double> L(n), U(size_t(n) + m);
  Totals t;
  bool last_feasible = true;
  for (int node = 0; node < 200; ++node) {
    // Dive: branch on a fractional column of the last solution, or climb
    // back after an infeasible node and now and then at random.
    if (!path.empty() && (!last_feasible || uniform() < 0.2)) {
      size_t drop = 1 + rng() % 3;
      path.resize(path.size() > drop ? path.size() - drop : 0);
    } else {
      std::vector<int> frac;
      for (int j : integers)
        if (std::fabs(x[j] - std::round(x[j])) > 1e-6) frac.push_back(j);
      const int j = frac.empty() ? integers[rng() % integers.size()] : frac[rng() % frac.size()];
      const bool up = uniform() < 0.5;
      double b = up ? std::ceil(x[j] - 1e-9) : std::floor(x[j] + 1e-9);
      path.push_back({j, up, b});
    }
    for (int j = 0; j < n; ++j) L[j] = glb[j], U[j] = gub[j];
    for (const Change &c : path) {
      if (c.up) L[c.col] = std::fmax(L[c.col], c.bound);
      else U[c.col] = std::fmin(U[c.col], c.bound);
    }
    for (int i = 0; i < m; ++i) U[size_t(n) + i] = 1e20;
    if (!active.empty() && uniform() < 0.05) U[size_t(n) + active[rng() % active.size()]] = 0.0;

    mipdata_load_node_bounds(env, lp, m, L.data(), U.data());
    ASSERT_EQ(ZRVdualopt(env, lp), 0) << "node " << node;
    const int warm_stat = ZRVgetstat(env, lp);
    t.warm += ZRVgetitcnt(env, lp);

    ZRVLPptr cold = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(cold, nullptr);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZRVdualopt(env, cold), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
    const int cold_stat = ZRVgetstat(env, cold);
    t.cold += ZRVgetitcnt(env, cold);
    EXPECT_EQ(warm_stat == 1, cold_stat == 1) << "node " << node << ": warm " << warm_stat << ", cold " << cold_stat;
    last_feasible = warm_stat == 1;
    if (warm_stat == 1 && cold_stat == 1) {
      double w = 0, c = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &w), 0);
      ASSERT_EQ(ZRVgetobjval(env, cold, &c), 0);
      EXPECT_LE(std::fabs(w - c), 1e-9 * std::fmax(1.0, std::fabs(c))) << "node " << node;
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
      ++t.optimal;
    } else {
      ++t.infeasible;
    }
    ZRVfreeprob(env, &cold);
  }
  std::printf("[   INFO   ] %s: warm %ld iterations, cold %ld, %d optimal nodes, %d others\n", GetParam(), t.warm,
              t.cold, t.optimal, t.infeasible);
  EXPECT_LT(t.warm, t.cold);
  EXPECT_GT(t.optimal, 0);
}

INSTANTIATE_TEST_SUITE_P(Miplib3, NodeWarmTest,
                         ::testing::Values("p0201", "misc03", "gesa2", "bell3a", "vpm1", "air04"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
