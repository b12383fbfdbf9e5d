// Huge objective and matrix values on MIPLIB models, through the exported
// interface. A cost at or beyond the infinity convention (1e20) is refused
// when it is set, and the model keeps solving to its published optimum; a
// large cost below it is solved, and a feasible model is never called
// infeasible. A matrix coefficient of 1e300 (taken, as every finite one is)
// is solved without a memory fault to an answer checked on the model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/point_check.h"
#include "test_data.h"
#include "zarno.h"

namespace {

class HugeValues : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  void SetUp() override {
    SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60), 0);
  }
  void TearDown() override {
    if (env) ZRVcloseZARNO(&env);
  }
  ZRVLPptr read(const std::string &name) {
    if (!test_data_has(miplib3_file(name))) return nullptr;
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    return lp;
  }
  // The model with *j its first column of the given type (else column 0)
  // and *cost that column's objective coefficient.
  ZRVLPptr read(const std::string &name, char type, int *j, double *cost) {
    ZRVLPptr lp = read(name);
    if (!lp) return nullptr;
    const int n = ZRVgetnumcols(env, lp);
    std::vector<char> ct(n);
    EXPECT_EQ(ZRVgetctype(env, lp, ct.data(), 0, n - 1), 0);
    *j = 0;
    for (int k = n - 1; k >= 0; --k)
      if (ct[k] == type) *j = k;
    EXPECT_EQ(ZRVgetobj(env, lp, cost, *j, *j), 0);
    return lp;
  }
  // Solves; an answer of 101 or 102 must carry a point that holds on the
  // model's data with the objective reported. Returns the solution status.
  int solve_checked(ZRVLPptr lp, double *objective) {
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    if (stat != 101 && stat != 102) return stat;
    ModelData data;
    data.read(env, lp);
    std::vector<double> x(data.n);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, data.n - 1), 0);
    EXPECT_EQ(ZRVgetobjval(env, lp, objective), 0);
    double z = 0;
    EXPECT_LE(data.violation(x, &z), 1e-5);
    EXPECT_NEAR(z, *objective, 1e-6 * (1 + std::fabs(z)));
    return stat;
  }
};

TEST_F(HugeValues, CostsAtTheInfinityConventionAreRefusedAndTheOptimumStays) {
  // The cases that were answered 103 (infeasible) after the cost was taken:
  // egout with a binary's cost 1e23 or more, p0033 with one of -1e100 or
  // less, flugpl with +-1e300 on its first column.
  const struct {
    const char *model;
    char type;  // the column changed: the first of this type
    double value;
  } cases[] = {
      {"egout", 'B', 1e23},    {"egout", 'B', 1e300},   {"egout", 'B', -1e300}, {"p0033", 'B', -1e100},
      {"p0033", 'B', -1e300},  {"p0033", 'B', 1e20},    {"flugpl", 'C', 1e300}, {"flugpl", 'C', -1e300},
      {"flugpl", 'I', -1e100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.value));
    int j = 0;
    double before = 0, after = 0;
    ZRVLPptr lp = read(c.model, c.type, &j, &before);
    if (!lp) GTEST_SKIP() << test_data_missing(miplib3_file(c.model));
    double v = c.value;
    EXPECT_EQ(ZRVchgobj(env, lp, 1, &j, &v), 1233);
    EXPECT_EQ(ZRVchgcoef(env, lp, -1, j, v), 1233);
    EXPECT_EQ(ZRVchgobjoffset(env, lp, v), 1233);
    ASSERT_EQ(ZRVgetobj(env, lp, &after, j, j), 0);
    EXPECT_EQ(after, before);
    double objective = 0;
    EXPECT_EQ(solve_checked(lp, &objective), 101);
    const double optimum = miplib3_optimum(c.model);
    EXPECT_NEAR(objective, optimum, 1e-4 * (1 + std::fabs(optimum)));
    ZRVfreeprob(env, &lp);
  }
}

TEST_F(HugeValues, LargeCostsBelowItAreSolvedNeverCalledInfeasible) {
  // The model stays feasible whatever the cost: the answer is an optimum
  // whose point holds on the model, never "infeasible". A raised cost of a
  // column with a lower bound of 0 moves no point's objective down, so the
  // answer is not below the published optimum either.
  const struct {
    const char *model;
    char type;
    double value;
  } cases[] = {
      {"egout", 'B', 9.9e19}, {"egout", 'B', -9.9e19}, {"p0033", 'B', 1e19},
      {"p0033", 'B', -1e19},  {"flugpl", 'C', 1e19},   {"flugpl", 'C', -1e19},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.value));
    int j = 0;
    double before = 0, lb = 0;
    ZRVLPptr lp = read(c.model, c.type, &j, &before);
    if (!lp) GTEST_SKIP() << test_data_missing(miplib3_file(c.model));
    ASSERT_EQ(ZRVgetlb(env, lp, &lb, j, j), 0);
    double v = c.value;
    ASSERT_EQ(ZRVchgobj(env, lp, 1, &j, &v), 0);
    double objective = 0;
    const int stat = solve_checked(lp, &objective);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    const double optimum = miplib3_optimum(c.model);
    if (v > before && lb >= 0 && (stat == 101 || stat == 102))
      EXPECT_GE(objective, optimum - 1e-4 * (1 + std::fabs(optimum)));
    ZRVfreeprob(env, &lp);
  }
}

TEST_F(HugeValues, HugeMatrixCoefficientIsSolvedWithoutMemoryFaults) {
  // p0033's coefficient of its binary C157 in the row R114 (a '<=' row
  // whose other terms are small) set from 1 to 1e300 (it overflowed a buffer
  // of the dual simplex in the root LP). The row now forces C157 to 0, so the
  // model is p0033 restricted to C157 = 0: the answer holds on the changed
  // model, has C157 at 0 and is not below p0033's published optimum.
  ZRVLPptr lp = read("p0033");
  if (!lp) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  char sense = 0;
  ASSERT_EQ(ZRVgetsense(env, lp, &sense, 0, 0), 0);
  ASSERT_EQ(sense, 'L');
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ASSERT_EQ(ZRVchgcoef(env, lp, 0, 0, 1e300), 0);
    double objective = 0;
    const int stat = solve_checked(lp, &objective);
    ASSERT_TRUE(stat == 101 || stat == 102) << stat;
    double x0 = -1;
    ASSERT_EQ(ZRVgetx(env, lp, &x0, 0, 0), 0);
    EXPECT_EQ(std::round(x0), 0.0);
    EXPECT_GE(objective, miplib3_optimum("p0033") - 1e-6);
    ASSERT_EQ(ZRVchgcoef(env, lp, 0, 0, 1.0), 0);  // the next run starts afresh
  }
  ZRVfreeprob(env, &lp);
}

}  // namespace
