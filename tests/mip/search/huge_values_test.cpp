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

// p0033's row R114 reads C157 + C158 + C159 + a C160 <= 1. With a large a
// the row forces the binary C160 to 0 and leaves C157 + C158 + C159 <= 1, so
// the answer is the optimum of p0033 with C160 fixed at 0 (on the unchanged
// row). The row factor of the scaled model (about a) shrinks the row's other
// entries to 1/a.
class HugeCoefficient : public HugeValues {
 protected:
  int row = -1, col = -1;
  double forced = 0;         // the optimum with C160 fixed at 0
  std::vector<double> point;  // its point
  ZRVLPptr setup() {
    ZRVLPptr lp = read("p0033");
    if (!lp) return nullptr;
    EXPECT_EQ(ZRVgetrowindex(env, lp, "R114", &row), 0);
    EXPECT_EQ(ZRVgetcolindex(env, lp, "C160", &col), 0);
    ZRVLPptr fixed = read("p0033");
    char b = 'B';
    double zero = 0;
    EXPECT_EQ(ZRVchgbds(env, fixed, 1, &col, &b, &zero), 0);
    EXPECT_EQ(solve_checked(fixed, &forced), 101);
    point.assign(ZRVgetnumcols(env, fixed), 0.0);
    EXPECT_EQ(ZRVgetx(env, fixed, point.data(), 0, int(point.size()) - 1), 0);
    ZRVfreeprob(env, &fixed);
    return lp;
  }
};

TEST_F(HugeCoefficient, OnABinaryInAUnitRowSolvesToTheForcedOptimum) {
  // With a = 1e10 strong branching's dual took a row whose entries had
  // shrunk below its pivot threshold as a proof of infeasibility, fixed a
  // binary of the optimum the other way, and the search ended at 3095
  // instead of 3089.
  ZRVLPptr lp = setup();
  if (!lp) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (double a : {1e10, 1e12}) {
    SCOPED_TRACE(a);
    ASSERT_EQ(ZRVchgcoef(env, lp, row, col, a), 0);
    double objective = 0;
    EXPECT_EQ(solve_checked(lp, &objective), 101);
    EXPECT_NEAR(objective, forced, 1e-6 * (1 + std::fabs(forced)));
    double x = -1;
    ASSERT_EQ(ZRVgetx(env, lp, &x, col, col), 0);
    EXPECT_EQ(std::round(x), 0.0);
  }
  ZRVfreeprob(env, &lp);
}

TEST_F(HugeCoefficient, IsSolvedFromTheRelaxationOn) {
  // From a = 1e15 on the dual simplex called the relaxation infeasible (it
  // measured the row's candidates, of magnitude 1, against the entry a of
  // C160, which cannot enter) and the MIP answered 103. The relaxation's
  // value is that of p0033's relaxation with C160 fixed at 0 (C160 <= 1/a
  // moves it by less than 1e-12), and the MIP answers the forced optimum.
  ZRVLPptr lp = setup();
  if (!lp) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  double relaxed = 0;
  {
    ZRVLPptr fixed = read("p0033");
    char b = 'B';
    double zero = 0;
    ASSERT_EQ(ZRVchgbds(env, fixed, 1, &col, &b, &zero), 0);
    ASSERT_EQ(ZRVchgprobtype(env, fixed, 0), 0);
    ASSERT_EQ(ZRVprimopt(env, fixed), 0);
    ASSERT_EQ(ZRVgetstat(env, fixed), 1);
    ASSERT_EQ(ZRVgetobjval(env, fixed, &relaxed), 0);
    ZRVfreeprob(env, &fixed);
  }
  for (double a : {1e15, 1e16, 1e19}) {
    SCOPED_TRACE(a);
    ASSERT_EQ(ZRVchgcoef(env, lp, row, col, a), 0);
    int st = 0;
    ZRVLPptr relax = ZRVcloneprob(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVchgprobtype(env, relax, 0), 0);
    EXPECT_EQ(ZRVdualopt(env, relax), 0);
    EXPECT_EQ(ZRVgetstat(env, relax), 1);
    double value = 0;
    EXPECT_EQ(ZRVgetobjval(env, relax, &value), 0);
    EXPECT_NEAR(value, relaxed, 1e-6 * relaxed);
    ZRVfreeprob(env, &relax);
    double objective = 0;
    EXPECT_EQ(solve_checked(lp, &objective), 101);
    EXPECT_NEAR(objective, forced, 1e-6 * forced);
  }
  ZRVfreeprob(env, &lp);
}

TEST_F(HugeValues, LargeNegativeCostOnAContinuousColumnIsSolved) {
  // egout with the cost of one of these continuous columns at -1e15 was
  // called infeasible (103); -1e14 and -1e16 were solved. Such a cost puts
  // the column at its largest value M over the model, found here on the
  // model whose objective is that column alone; the other terms move the
  // objective by far less than 1e15 times the unit.
  for (int j : {117, 120, 122, 128, 129, 133, 134, 136}) {
    SCOPED_TRACE(j);
    ZRVLPptr lp = read("egout");
    if (!lp) GTEST_SKIP() << test_data_missing(miplib3_file("egout"));
    const int n = ZRVgetnumcols(env, lp);
    char type = 0;
    ASSERT_EQ(ZRVgetctype(env, lp, &type, j, j), 0);
    ASSERT_EQ(type, 'C');
    double largest = 0;
    {
      ZRVLPptr alone = read("egout");
      std::vector<int> cols(n);
      std::vector<double> zero(n, 0.0);
      for (int k = 0; k < n; ++k) cols[k] = k;
      zero[j] = -1;
      ASSERT_EQ(ZRVchgobj(env, alone, n, cols.data(), zero.data()), 0);
      double objective = 0;
      ASSERT_EQ(solve_checked(alone, &objective), 101);
      largest = -objective;
      ZRVfreeprob(env, &alone);
    }
    ASSERT_GT(largest, 1);
    double v = -1e15;
    ASSERT_EQ(ZRVchgobj(env, lp, 1, &j, &v), 0);
    double objective = 0;
    const int stat = solve_checked(lp, &objective);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double x = 0;
    ASSERT_EQ(ZRVgetx(env, lp, &x, j, j), 0);
    EXPECT_NEAR(x, largest, 1e-6 * largest);
    EXPECT_NEAR(objective / v, largest, 1e-6 * largest);
    ZRVfreeprob(env, &lp);
  }
}

}  // namespace
