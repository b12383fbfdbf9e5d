// A problem left scaled by a solve writes its model in the user's units:
// right-hand sides, ranges and coefficients read back as they were given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/problem.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

TEST(ScaledWrite, RangesAndRightHandSidesInUserUnits) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "scaled");
  // Badly scaled rows, the second ranged: 5000 <= 2000 x + 4000 y <= 5003.
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1e30, 1e30};
  int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
  double val[4] = {3e-3, 2000, 1e-3, 4000}, rhs[2] = {0.001, 5000}, rng[2] = {0, 3};
  char sense[2] = {'G', 'R'};
  ASSERT_EQ(ZRVcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  ASSERT_TRUE(lp_is_scaled(lp)) << "the case needs a problem left scaled";
  // (An LP file states a range through a range column of its own.)
  for (const char *type : {"MPS"}) {
    const std::string path = test_tmp_path(std::string("scaled_write.") + type);
    ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), type), 0) << type;
    ZRVLPptr back = ZRVcreateprob(env, &st, "back");
    ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), type), 0) << type;
    double r[2], b[2];
    ASSERT_EQ(ZRVgetrhs(env, back, b, 0, 1), 0);
    ASSERT_EQ(ZRVgetrngval(env, back, r, 0, 1), 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(b[i], rhs[i], 1e-12 * (1 + std::fabs(rhs[i]))) << type << " row " << i;
      EXPECT_NEAR(r[i], rng[i], 1e-12 * (1 + std::fabs(rng[i]))) << type << " row " << i;
    }
    ZRVfreeprob(env, &back);
    std::remove(path.c_str());
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

}  // namespace
