// The answer of the MIP optimizer on models whose node LPs hold big-M rows
// only within the LP's scaled tolerance: the reported point, its integer
// columns rounded, satisfies the model's rows as read from the file, and
// the objective is the published optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "test_data.h"
#include "zarno.h"

namespace {

// Largest violation of bounds and rows by x with its integer columns
// rounded, on the problem's own data (absolute, as the feasibility
// tolerance is).
double rounded_violation(ZRVENVptr env, ZRVLPptr lp, std::vector<double> x) {
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp), nz = ZRVgetnumnz(env, lp);
  std::vector<double> lb(n), ub(n), rhs(m), rng(m), val(nz + 1), act(m, 0.0);
  std::vector<char> sense(m), ctype(n);
  std::vector<int> beg(n + 1), ind(nz + 1);
  int got = 0, surplus = 0;
  if (ZRVgetlb(env, lp, lb.data(), 0, n - 1) || ZRVgetub(env, lp, ub.data(), 0, n - 1) ||
      ZRVgetctype(env, lp, ctype.data(), 0, n - 1) || ZRVgetrhs(env, lp, rhs.data(), 0, m - 1) ||
      ZRVgetsense(env, lp, sense.data(), 0, m - 1) || ZRVgetrngval(env, lp, rng.data(), 0, m - 1) ||
      ZRVgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, n - 1))
    return 1e30;
  beg[n] = got;
  double worst = 0;
  for (int j = 0; j < n; ++j) {
    if (ctype[j] != 'C') {
      worst = std::max(worst, std::fabs(x[j] - std::round(x[j])) > 1e-5 ? 1e30 : 0.0);
      x[j] = std::round(x[j]);
    }
    worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
    for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
  }
  for (int i = 0; i < m; ++i) {
    double lo = -1e300, hi = 1e300;
    switch (sense[i]) {
      case 'L': hi = rhs[i]; break;
      case 'G': lo = rhs[i]; break;
      case 'E': lo = hi = rhs[i]; break;
      case 'R':
        lo = std::min(rhs[i], rhs[i] + rng[i]);
        hi = std::max(rhs[i], rhs[i] + rng[i]);
        break;
    }
    worst = std::max({worst, lo - act[i], act[i] - hi});
  }
  return worst;
}

// dsbmip (a few seconds under the sanitizers): a binary a hair above 0 in a node LP covered a continuous column
// through its coefficient 16560; the point reported with the binary at 0
// broke that row by 3e-5.
TEST(MipAnswer, ReportedPointHoldsOnTheModelWithItsIntegersRounded) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::string name = "dsbmip";
  if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  const double optimum = miplib3_optimum(name);
  ASSERT_FALSE(std::isnan(optimum));
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-4 * std::fabs(optimum) + 1e-6);
    std::vector<double> x(ZRVgetnumcols(env, lp));
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, int(x.size()) - 1), 0);
    EXPECT_LE(rounded_violation(env, lp, x), 1e-6);
    ZRVfreeprob(env, &lp);
  }
  ZRVcloseZARNO(&env);
}

}  // namespace
