// Sifting end to end: wide LPs with an optimum known by construction and the
// wide public models against their published optima, infeasible and
// unbounded wide LPs, the state kept between calls, and the parameters and
// random generator left as they were.
#include "sift_fixture.h"

namespace {

// The sifting entry and LP method 5, the two ways into the optimizer.
int by_siftopt(ZRVENVptr env, ZRVLPptr lp) { return ZRVsiftopt(env, lp); }
int by_lpmethod(ZRVENVptr env, ZRVLPptr lp) {
  ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 5);
  return ZRVlpopt(env, lp);
}

}  // namespace

TEST_F(SiftTest, WideLpReachesItsKnownOptimum) {
  struct Case {
    int m, n, alg, presolve;
    LpOptimizer run;
  };
  const Case cases[] = {
      {30, 20000, 2, 0, by_siftopt},
      {30, 20000, 1, 0, by_lpmethod},
      {30, 20000, 2, 1, by_lpmethod},
      {12, 3000, 1, 1, by_siftopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " alg " << c.alg << " presolve " << c.presolve);
    const WideLp w = wide_lp(c.m, c.n, 7u + c.n);
    Problem *lp = load_wide(w);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIFTALG, c.alg), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, c.presolve), 0);
    ASSERT_EQ(c.run(env, lp), 0) << errors;
    LpResult r;
    ASSERT_EQ(lp_result_read(env, lp, arrays(w), &r), 0);
    EXPECT_EQ(r.solstat, 1);
    EXPECT_LE(netlib_rel_diff(r.objval, w.optimum), 1e-6) << r.objval << " against " << w.optimum;
    EXPECT_EQ(kkt_check(arrays(w), r), "");
    EXPECT_GT(ZRVgetsiftitcnt(env, lp), 0);
    EXPECT_LE(ZRVgetsiftphase1cnt(env, lp), ZRVgetsiftitcnt(env, lp));
    ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 0);
    lp_free(env, &lp);
  }
}

TEST_F(SiftTest, WidePublicModelsReachTheirOptima) {
  for (const char *name : {"fit1d", "fit2d"}) {
    const std::vector<NetlibModel> found = netlib_models_named({name});
    if (found.empty()) {
      std::printf("%s skipped: %s\n", name, test_data_missing(std::string("netlib/") + name + ".mps.gz").c_str());
      continue;
    }
    for (int alg : {1, 2}) {
      SCOPED_TRACE(testing::Message() << name << " alg " << alg);
      const NetlibRun run = netlib_solve_checked(found[0], by_siftopt, {{ZRV_PARAM_SIFTALG, alg}});
      EXPECT_EQ(run.failure, "");
    }
  }
}
