// Sifting on the wide public models against their published optima, and on
// a generated LP of 30 rows and 200000 columns whose optimum is known by
// construction (tests/sift/sift_fixture.h): sizes that run in the optimized
// build of the sweeps.
#include "sift/sift_fixture.h"

TEST(SiftWide, PublicModelsReachTheirOptima) {
  const std::vector<NetlibModel> found = netlib_models_named({"fit1d", "fit2d"});
  if (found.empty()) GTEST_SKIP() << test_data_missing("netlib/fit2d.mps.gz");
  for (const NetlibModel &model : found) {
    for (int alg : {1, 2}) {
      SCOPED_TRACE(testing::Message() << model.name << " alg " << alg);
      const NetlibRun run = netlib_solve_checked(model, by_siftopt, {{ZRV_PARAM_SIFTALG, alg}});
      EXPECT_EQ(run.failure, "");
      EXPECT_EQ(run.skip, "");
    }
  }
}

TEST_F(SiftTest, GeneratedLpOfTwoHundredThousandColumns) {
  const WideLp w = wide_lp(30, 200000, 2024u);
  Problem *lp = load_wide(w);
  for (int alg : {1, 2}) {
    SCOPED_TRACE(alg);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIFTALG, alg), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(by_lpmethod(env, lp), 0) << errors;
    expect_known_optimum(lp, w);
  }
  lp_free(env, &lp);
}
