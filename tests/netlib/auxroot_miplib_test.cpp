// Runs with four deterministic threads and auxiliary root threads on MIPLIB 3
// models: every kind of auxiliary task, and each of the two clone tasks
// alone, must leave the answer at the published optimum with a best bound
// that does not cut it off.
#include <gtest/gtest.h>

#include <string>

#include "test_data.h"
#include "zarno.h"

namespace {

TEST(AuxRootMiplib, FourThreadRunsReachThePublishedOptimum) {
  struct Model {
    const char *name;
    double optimum;  // miplib3/optima.tsv
  } const models[] = {{"lseu", 1120}, {"stein27", 18}};
  for (const Model &m : models) {
    const std::string rel = std::string("miplib3/") + m.name + ".mps.gz";
    if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
    for (int kinds : {0, 2, 8}) {
      SCOPED_TRACE(testing::Message() << m.name << " 2138=" << kinds);
      int st = -1;
      ZRVENVptr env = ZRVopenZARNO(&st);
      ASSERT_EQ(st, 0);
      ZRVLPptr lp = ZRVcreateprob(env, &st, m.name);
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(ZRVsetintparam(env, 2138, kinds), 0);
      ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      const int stat = ZRVgetstat(env, lp);
      EXPECT_TRUE(stat == 101 || stat == 102) << stat;
      double obj = 0, bound = 0;
      EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      EXPECT_NEAR(obj, m.optimum, 1e-4 * m.optimum);
      EXPECT_LE(bound, m.optimum + 1e-6 * m.optimum);
      ZRVfreeprob(env, &lp);
      ZRVcloseZARNO(&env);
    }
  }
}

}  // namespace
