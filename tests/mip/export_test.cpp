// The global bounds a stopped search exports: sized by a call without
// space, then given out; the original model solved under them, together
// with the search's incumbent, still reaches the published optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip_fixture.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// Runs a node-limited search on one model, reads its global bounds with a sizing call and then a
// filling call, reloads the model, applies the bounds and solves again. The whole sequence repeats
// for preind 0 and 1. The bounds may exclude solutions no better than the incumbent, so the check
// takes the better of the two objectives.
class ExportTest : public MipTest {};

TEST_F(ExportTest, GlobalBoundsKeepTheOptimum) {
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    if (!load("p0201")) GTEST_SKIP() << "MIPLIB 3 model p0201 not in ZARNO_TEST_DATA";
    const double optimum = miplib3_optimum("p0201");
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, preind), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 20), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double incumbent = 1e75;
    // With no incumbent the value stays at 1e75, so the minimum at the end is decided by the
    // second solve.
    if (ZRVgetobjval(env, lp, &incumbent) != 0) incumbent = 1e75;
    const int left = ZRVgetnodeleftcnt(env, lp);

    int count = -1, surplus = 0, cuts = -1, cut_surplus = -1, nz = -1, nz_surplus = -1;
    const int sized = ZRVEgrabglobalinfo(env, lp, &count, nullptr, nullptr, nullptr, 0, &surplus, &cuts, nullptr,
                                         nullptr, 0, &cut_surplus, &nz, nullptr, nullptr, nullptr, 0, &nz_surplus);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nz, 0);
    EXPECT_EQ(cut_surplus, 0);
    // A negative surplus is the number of entries that did not fit: 7 bounds give surplus -7,
    // status 1207 and k = 7. With no bounds the status is 0.
    EXPECT_EQ(sized, surplus < 0 ? 1207 : 0);
    EXPECT_EQ(ZRVgetnodeleftcnt(env, lp), left);
    const int k = -surplus;
    // One spare element keeps the arrays non-empty when k is 0.
    std::vector<int> idx(k + 1);
    std::vector<double> val(k + 1);
    std::vector<char> type(k + 1);
    ASSERT_EQ(ZRVEgrabglobalinfo(env, lp, &count, idx.data(), val.data(), type.data(), k, &surplus, &cuts, nullptr,
                                 nullptr, 0, &cut_surplus, &nz, nullptr, nullptr, nullptr, 0, &nz_surplus),
              0);
    EXPECT_EQ(count, k);
    EXPECT_EQ(surplus, 0);
    for (int q = 0; q < k; ++q) EXPECT_TRUE(type[q] == 'L' || type[q] == 'U');

    // The original model under those bounds, solved to the end.
    ASSERT_TRUE(load("p0201"));
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
    if (k > 0) ASSERT_EQ(ZRVchgbds(env, lp, k, idx.data(), type.data(), val.data()), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double bounded = 1e75;
    const int stat = ZRVgetstat(env, lp);
    // Under 103 or 119 no objective is read, bounded stays 1e75 and the incumbent alone must match
    // the optimum.
    if (stat == 101 || stat == 102) ASSERT_EQ(ZRVgetobjval(env, lp, &bounded), 0);
    else EXPECT_TRUE(stat == 103 || stat == 119) << stat;
    EXPECT_NEAR(std::min(incumbent, bounded), optimum, 1e-6 * (1 + std::fabs(optimum)));
  }
}

}  // namespace
