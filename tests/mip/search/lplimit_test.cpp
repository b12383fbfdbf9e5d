// A limit met inside a node LP (the LP stops on the time or deterministic
// time limit in the middle of its run) ends the search with the MIP's limit
// status: never an error, never an LP status printed as an error code.
#include <gtest/gtest.h>

#include <string>

#include "../mip_fixture.h"
#include "test_data.h"

namespace {

class LimitInsideNodeLp : public MipTest {};

// Deterministic limits on stein27 without symmetry handling that fall inside a
// node LP's factorization (found by stepping the limit through the search;
// the search takes some 140 ticks).
TEST_F(LimitInsideNodeLp, EndsWithTheDeterministicLimitStatus) {
  const std::string rel = miplib3_file("stein27");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  for (double limit : {16.0, 55.0, 132.0}) {
    SCOPED_TRACE(limit);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "stein27");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    // Without symmetry handling, which shortens the search below the limits.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, limit), 0);
    errors.clear();
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 131 || stat == 132) << stat;
    EXPECT_EQ(error_lines(), 0) << errors;
    double bound = 0.0, obj = 0.0;
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    EXPECT_LE(bound, 18 + 1e-6) << "the bound never cuts off the optimum";
    if (stat == 131) {
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_GE(obj, 18 - 1e-6);
    }
  }
}

}  // namespace
