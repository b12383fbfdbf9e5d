// Dives on MIPLIB 3 relaxations: after each node load the dual simplex goes on
// from the parent's basis and factor. Every warm answer matches a cold solve
// of a copy, the factor is refreshed only when its updates reach the
// schedule, and a failed allocation during a node solve fails that solve
// cleanly (1001) without costing the next one its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "factor/lu_factor.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/relaxation.h"
#include "model/problem.h"
#include "simplex/simplex_state.h"
#include "simplex/update/factor_view.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// Updates the factor takes before its cost rule may ask for a fresh one.
constexpr int64_t kScheduledUpdates = 61;

class WarmDiveTest : public ::testing::TestWithParam<const char *> {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  int64_t updates() { return lp->factor ? lu_update_count(splx_factor_of(lp)) : 0; }
  // Objective of a cold dual simplex solve of a copy, or NaN when not optimal.
  double cold_objective() {
    int st = 0;
    ZRVLPptr cold = ZRVcloneprob(env, lp, &st);
    EXPECT_NE(cold, nullptr);
    if (!cold) return NAN;
    ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0);
    EXPECT_EQ(ZRVdualopt(env, cold), 0);
    ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1);
    double obj = NAN;
    if (ZRVgetstat(env, cold) == 1) ZRVgetobjval(env, cold, &obj);
    ZRVfreeprob(env, &cold);
    return obj;
  }
};

}  // namespace

TEST_P(WarmDiveTest, WarmNodeSolvesMatchColdOnesAndRefactorOnlyOnSchedule) {
  const std::string rel = miplib3_file(GetParam());
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = 0;
  std::vector<char> ctype;
  lp = read_relaxation(env, data_path(rel), GetParam(), &ctype, &st);
  ASSERT_NE(lp, nullptr) << st;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> root_lb(n), root_ub(n), lower(n), upper(n + m, 1e20), x(n);
  ZRVgetlb(env, lp, root_lb.data(), 0, n - 1);
  ZRVgetub(env, lp, root_ub.data(), 0, n - 1);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  std::mt19937 rng(51);
  int failed = 0, optimal = 0;
  for (int step = 0; step < 100; ++step) {
    SCOPED_TRACE(step);
    std::vector<int> frac;
    if (ZRVgetstat(env, lp) == 1 && ZRVgetx(env, lp, x.data(), 0, n - 1) == 0)
      for (int j = 0; j < n; ++j)
        if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) frac.push_back(j);
    if (frac.empty() || step % 25 == 0) {  // back to the root box now and then
      std::copy(root_lb.begin(), root_lb.end(), lower.begin());
      std::copy(root_ub.begin(), root_ub.end(), upper.begin());
    } else {
      const int j = frac[rng() % frac.size()];
      if (rng() & 1) lower[j] = std::ceil(x[j]);
      else upper[j] = std::floor(x[j]);
    }
    mipdata_load_node_bounds(env, lp, m, lower.data(), upper.data());
    const int64_t updates_before = updates();
    const void *factor_before = lp->factor;
    if (step > 0 && step % 10 == 5) {
      // An allocation of the solve fails: 1001 or a full answer; the node is
      // then solved again without the failure.
      int r = 0;
      {
        FailAllocation fail(1 + (step / 10) % 8);
        r = ZRVdualopt(env, lp);
      }
      ASSERT_TRUE(r == 0 || r == ZRVERR_NO_MEMORY) << r;
      if (r != 0) {
        ++failed;
        ASSERT_EQ(ZRVdualopt(env, lp), 0);
      }
    } else {
      ASSERT_EQ(ZRVdualopt(env, lp), 0);
      EXPECT_EQ(lp->factor, factor_before);
      EXPECT_LE(lp->simplex->refactor_count * kScheduledUpdates, updates_before + ZRVgetitcnt(env, lp))
          << "refactored off the schedule: " << updates_before << " updates before, " << ZRVgetitcnt(env, lp)
          << " iterations";
    }
    const double cold = cold_objective();
    ASSERT_EQ(ZRVgetstat(env, lp) == 1, !std::isnan(cold)) << ZRVgetstat(env, lp);
    if (std::isnan(cold)) continue;
    ++optimal;
    double warm = 0;
    ZRVgetobjval(env, lp, &warm);
    EXPECT_NEAR(warm, cold, 1e-9 * std::max(1.0, std::fabs(cold)));
  }
  EXPECT_GT(optimal, 50);
  RecordProperty("failed_solves", failed);
}

INSTANTIATE_TEST_SUITE_P(Miplib3, WarmDiveTest, ::testing::Values("p0033", "p0201", "lseu", "misc03", "stein27"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// A node LP started from a copy, whose basis has no factor or simplex work
// yet: each allocation of that solve in turn fails; the solve answers 1001
// (or succeeds) and the next one succeeds with the right optimum. Under the
// address sanitizer nothing made before the failure is lost.
TEST(WarmStartAllocationTest, EveryFailedAllocationFailsTheSolveCleanly) {
  const std::string rel = miplib3_file("p0033");
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  std::vector<char> ctype;
  ZRVLPptr lp = read_relaxation(env, data_path(rel), "p0033", &ctype, &st);
  ASSERT_NE(lp, nullptr) << st;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> lower(n), upper(n + m, 1e20);
  ZRVgetlb(env, lp, lower.data(), 0, n - 1);
  ZRVgetub(env, lp, upper.data(), 0, n - 1);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  upper[3] = upper[7] = 0;
  mipdata_load_node_bounds(env, lp, m, lower.data(), upper.data());
  ZRVLPptr probe = ZRVcloneprob(env, lp, &st);
  const int64_t total = allocations_made([&] { ZRVdualopt(env, probe); });
  double expected = 0;
  ZRVgetobjval(env, probe, &expected);
  ZRVfreeprob(env, &probe);
  ASSERT_GT(total, 10);
  int failed = 0;
  for (int64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(copy, nullptr);
    int r = 0;
    {
      FailAllocation fail(k);
      r = ZRVdualopt(env, copy);
    }
    EXPECT_TRUE(r == 0 || r == ZRVERR_NO_MEMORY) << r;
    failed += r != 0;
    EXPECT_EQ(ZRVdualopt(env, copy), 0);
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, copy, &obj), 0);
    EXPECT_NEAR(obj, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
    ZRVfreeprob(env, &copy);
  }
  EXPECT_GT(failed, 0);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}
