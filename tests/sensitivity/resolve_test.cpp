// Right-hand-side ranges against re-solves from the old basis (presolve
// off): inside a range the primal simplex takes no iteration and the
// objective moves by pi_r times the change; past an end it iterates (or
// finds the moved problem infeasible).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "netlib_check.h"
#include "zarno_params.h"

namespace {

class RhsResolve : public ::testing::TestWithParam<std::string> {};

TEST_P(RhsResolve, InsideAndPastTheRange) {
  const auto models = netlib_models_named({GetParam()});
  if (models.empty()) GTEST_SKIP() << GetParam() << " not found (ZARNO_TEST_DATA)";
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_TRUE(env);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "resolve");
  ASSERT_TRUE(lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, models[0].path.c_str(), nullptr), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  std::vector<double> lo(m), hi(m), pi(m), rhs(m);
  std::vector<int> cstat(n), rstat(m);
  double obj = 0;
  ASSERT_EQ(ZRVrhssa(env, lp, 0, m - 1, lo.data(), hi.data()), 0);
  ASSERT_EQ(ZRVgetpi(env, lp, pi.data(), 0, m - 1), 0);
  ASSERT_EQ(ZRVgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  int inside = 0, past = 0;
  for (int r = 0; r < m; r++) {
    // A point halfway to the nearer finite end that is not the rhs itself.
    double end = std::fabs(hi[r]) < 1e20 && hi[r] > rhs[r] + 1e-6 ? hi[r] : lo[r];
    if (std::fabs(end) >= 1e20 || std::fabs(end - rhs[r]) < 1e-6) continue;
    for (int side = 0; side < 2; side++) {
      const double step = end - rhs[r];
      const double value = side == 0 ? rhs[r] + 0.5 * step : end + (step > 0 ? 1 : -1) * 0.05 * std::max(1.0, std::fabs(end));
      ASSERT_EQ(ZRVchgrhs(env, lp, 1, &r, const_cast<double *>(&value)), 0);
      ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
      ASSERT_EQ(ZRVprimopt(env, lp), 0);
      if (side == 0) {
        ASSERT_EQ(ZRVgetstat(env, lp), 1);
        EXPECT_EQ(ZRVgetitcnt(env, lp), 0) << "row " << r << " inside its range";
        double now = 0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &now), 0);
        EXPECT_NEAR(now, obj + pi[r] * (value - rhs[r]), 1e-6 * std::max(1.0, std::fabs(obj))) << "row " << r;
        inside++;
      } else {
        // The old basis is no longer feasible: the simplex moves, or finds
        // the moved problem infeasible.
        EXPECT_TRUE(ZRVgetitcnt(env, lp) > 0 || ZRVgetstat(env, lp) == 3) << "row " << r << " past its range";
        past++;
      }
    }
    ASSERT_EQ(ZRVchgrhs(env, lp, 1, &r, &rhs[r]), 0);
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(past, 0);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Netlib, RhsResolve, ::testing::Values("afiro", "sc50a", "adlittle"));

}  // namespace
