// Small MIPLIB models solved through the MIP optimizer with the grouping of
// parallel integer columns at its default, off, and at levels 2 and 4: the
// published optimum, and the point feasible on the model as given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/point_check.h"
#include "runtime/param_access.h"
#include "test_data.h"
#include "zarno.h"

namespace {

TEST(ColumnGroupsMiplib, OptimaWithGroupingLevels) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "pp08a"}) {
    // A model absent from the data directory is skipped on its own, so the others still run.
    if (!test_data_has(miplib3_file(name))) continue;
    const double optimum = miplib3_optimum(name);
    ASSERT_FALSE(std::isnan(optimum)) << name;
    for (int level : {-1, 0, 2, 4}) {
      SCOPED_TRACE(testing::Message() << name << " level " << level);
      ZRVLPptr lp = ZRVcreateprob(env, &st, name);
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
      // Taken after the read and before the solve, so the point is later judged against the rows
      // and bounds as loaded.
      ModelData model;
      model.read(env, lp);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
      // The level is stored in the environment, which all the solves share, so each pass sets it
      // again before optimizing.
      ASSERT_EQ(ZRVsetintparam(env, kParamVectorGrouping.number, level), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      const int stat = ZRVgetstat(env, lp);
      EXPECT_TRUE(stat == 101 || stat == 102) << stat;
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      // Relative plus absolute tolerance: an optimum of 3000 allows 0.003001, and one of 0 still
      // allows 1e-6.
      EXPECT_NEAR(obj, optimum, 1e-6 * std::fabs(optimum) + 1e-6);
      std::vector<double> x(static_cast<size_t>(model.n));
      // The last index is inclusive, hence n - 1 for n values.
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
      double at = 0;
      EXPECT_LE(model.violation(x, &at), 1e-6);
      // The objective worked out from x must match too, not just the value the optimizer reports.
      EXPECT_NEAR(at, optimum, 1e-6 * std::fabs(optimum) + 1e-6);
      ZRVfreeprob(env, &lp);
    }
  }
  // The loop ends with level 4 set; this puts back -1, the first level tried.
  ASSERT_EQ(ZRVsetintparam(env, kParamVectorGrouping.number, -1), 0);
  ZRVcloseZARNO(&env);
}

}  // namespace
