// Independent components through the optimizer: MIPLIB models joined
// block-diagonally reach the sum of their published optima with the
// settling off, in its default mode and in mode 3. Until components are
// solved as sub-MIPs the search branches on both blocks at once, which
// takes tens of seconds per case: the cases run with the longer models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// MIPLIB models side by side: the optimum is the sum of the published ones
// with the settling off, in its default mode and in mode 3.
class JoinedMiplib : public MipTest {
 protected:
  // Appends the model of file name to lp as a block of new columns and rows.
  bool append(const std::string &name) {
    const std::string rel = miplib3_file(name);
    if (!test_data_has(rel)) return false;
    int st = 0;
    ZRVLPptr src = ZRVcreateprob(env, &st, name.c_str());
    EXPECT_EQ(ZRVreadcopyprob(env, src, data_path(rel).c_str(), nullptr), 0);
    EXPECT_EQ(ZRVgetobjsen(env, src), 1);
    const int n = ZRVgetnumcols(env, src), m = ZRVgetnumrows(env, src), nz = ZRVgetnumnz(env, src);
    const int base = ZRVgetnumcols(env, lp);
    std::vector<double> obj(n), lb(n), ub(n), rhs(m), val(nz + 1);
    std::vector<char> ctype(n), sense(m);
    std::vector<int> beg(m + 1), ind(nz + 1);
    int got = 0, surplus = 0;
    EXPECT_EQ(ZRVgetobj(env, src, obj.data(), 0, n - 1), 0);
    EXPECT_EQ(ZRVgetlb(env, src, lb.data(), 0, n - 1), 0);
    EXPECT_EQ(ZRVgetub(env, src, ub.data(), 0, n - 1), 0);
    EXPECT_EQ(ZRVgetctype(env, src, ctype.data(), 0, n - 1), 0);
    EXPECT_EQ(ZRVgetrhs(env, src, rhs.data(), 0, m - 1), 0);
    EXPECT_EQ(ZRVgetsense(env, src, sense.data(), 0, m - 1), 0);
    EXPECT_EQ(ZRVgetrows(env, src, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, m - 1), 0);
    for (char s : sense) EXPECT_NE(s, 'R');
    for (int &j : ind) j += base;
    EXPECT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
    EXPECT_EQ(ZRVaddrows(env, lp, 0, m, got, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(), nullptr,
                         nullptr),
              0);
    ZRVfreeprob(env, &src);
    return true;
  }
};

// One model pair and one mode per test, so that the runs spread over the
// test processes.
struct JoinedCase {
  const char *a, *b;
  int mode;
};
class JoinedMiplibModes : public JoinedMiplib, public ::testing::WithParamInterface<JoinedCase> {};

TEST_P(JoinedMiplibModes, OptimumIsTheSumOfThePublishedOptima) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const JoinedCase c = GetParam();
  if (!append(c.a) || !append(c.b)) GTEST_SKIP() << "MIPLIB files missing";
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(ZRVsetintparam(env, 2092, c.mode), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  const double expected = miplib3_optimum(c.a) + miplib3_optimum(c.b);
  EXPECT_NEAR(obj, expected, 1e-6 * std::fabs(expected) + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Pairs, JoinedMiplibModes,
                         ::testing::Values(JoinedCase{"p0033", "lseu", -1}, JoinedCase{"p0033", "lseu", 0},
                                           JoinedCase{"p0033", "lseu", 3}, JoinedCase{"p0201", "stein27", -1},
                                           JoinedCase{"p0201", "stein27", 0}, JoinedCase{"p0201", "stein27", 3}),
                         [](const ::testing::TestParamInfo<JoinedCase> &info) {
                           const int m = info.param.mode;
                           return std::string(info.param.a) + "_" + info.param.b + "_mode" +
                                  (m < 0 ? "_off" : std::to_string(m));
                         });

}  // namespace
