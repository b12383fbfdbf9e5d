// Feasibility checks of a slack basis on small models built for one rule
// each: the tolerance of an equality row's unit column, ties between equal
// violations, fixed and superbasic columns in the dual scan, an empty
// problem, and the refusal of problem types the checks do not serve.
#include <gtest/gtest.h>

#include <vector>

#include "model/problem.h"
#include "simplex/host/explicit_pivot.h"
#include "zarno.h"

namespace {

constexpr int kNone = 2100000000;

class FeasibilityCheckTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, -1), 0);
    lp = ZRVcreateprob(env, &st, "feas");
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // Columns with costs and bounds, then dense rows.
  void model(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
             std::vector<std::vector<double>> rows, std::vector<char> sense, std::vector<double> rhs) {
    const int n = static_cast<int>(obj.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j)
        if (rows[i][j] != 0) ind.push_back(j), val.push_back(rows[i][j]);
      int beg = 0;
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense[i], &beg, ind.data(),
                           val.data(), nullptr, nullptr),
                0);
    }
  }
  int pfeas() {
    int v = -7;
    EXPECT_EQ(ZRVcheckpfeas(env, lp, &v), 0);
    return v;
  }
  int dfeas() {
    int v = -7;
    EXPECT_EQ(ZRVcheckdfeas(env, lp, &v), 0);
    return v;
  }
};

TEST_F(FeasibilityCheckTest, EqualityRowWithinAndBeyondTheTolerance) {
  // Slack basis: the unit column of the 'E' row is basic at its right-hand
  // side and must be 0.
  model({1}, {0}, {10}, {{1}}, {'E'}, {1e-7});
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, 1e-6), 0);
  EXPECT_EQ(pfeas(), kNone);
  double rhs = 2e-6;
  int row = 0;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &rhs), 0);
  EXPECT_EQ(pfeas(), -1);
}

TEST_F(FeasibilityCheckTest, EqualViolationsReportTheFirstPosition) {
  // Both 'G' rows are violated by 1 by the slack basis; then row 1 by 3.
  model({1, 1}, {0, 0}, {10, 10}, {{1, 0}, {0, 1}}, {'G', 'G'}, {1, 1});
  EXPECT_EQ(pfeas(), -1);
  double rhs = 3;
  int row = 1;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &rhs), 0);
  EXPECT_EQ(pfeas(), -2);
}

TEST_F(FeasibilityCheckTest, RangedRowReportsItsRow) {
  // Row 1 asks 5 <= x0 + x1 <= 7; the slack basis leaves its range column
  // basic outside its bounds, reported as the complement of row 1.
  model({1, 1}, {0, 0}, {10, 10}, {{1, 0}, {1, 1}}, {'L', 'R'}, {4, 5});
  double range = 2;
  int row = 1;
  ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &range), 0);
  EXPECT_EQ(pfeas(), -2);
}

TEST_F(FeasibilityCheckTest, DualScanSkipsFixedColumnsAndWeighsFreeOnes) {
  // x0 fixed with a negative cost: never dual infeasible. x1 at its lower
  // bound with cost -2 is; x2 free with cost 1e-3 is too, but less.
  model({-5, -2, 1e-3}, {1, 0, -1e20}, {1, 10, 1e20}, {{1, 1, 1}}, {'L'}, {100});
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPOPT, 1e-6), 0);
  EXPECT_EQ(dfeas(), 1);
  double zero = 0;
  int col = 1;
  ASSERT_EQ(ZRVchgobj(env, lp, 1, &col, &zero), 0);
  EXPECT_EQ(dfeas(), 2);
  int feasible = -1;
  ASSERT_EQ(ZRVchecksoln(env, lp, &feasible), 0);
  EXPECT_EQ(feasible, 0);
  // The fixed column taken out for the checks is back in the model.
  const LpData *data = reinterpret_cast<Problem *>(lp)->data;
  EXPECT_EQ(reinterpret_cast<Problem *>(lp)->solstat, 0);
  EXPECT_EQ(data->lb[0], 1.0);
  EXPECT_EQ(data->ub[0], 1.0);
  EXPECT_EQ(data->rhs[0], 100.0);
}

TEST_F(FeasibilityCheckTest, EmptyProblemAndRefusedTypes) {
  int v = -7;
  EXPECT_EQ(ZRVcheckdfeas(env, lp, &v), 0);
  EXPECT_EQ(v, kNone);
  EXPECT_EQ(ZRVcheckpfeas(env, lp, nullptr), 1004);

  model({1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {'L'}, {1});
  int col = 0;
  char type = 'I';
  ASSERT_EQ(ZRVchgctype(env, lp, 1, &col, &type), 0);
  EXPECT_EQ(ZRVcheckpfeas(env, lp, &v), 1017);
  EXPECT_EQ(ZRVsetphase2(env, lp), 1017);
  EXPECT_EQ(ZRVpivot(env, lp, 0, kNone, 0), 1017);
  int vars[1] = {0};
  double d[1];
  EXPECT_EQ(ZRVdratio(env, lp, vars, 1, d, d, nullptr, nullptr, nullptr, nullptr), 1017);
}

}  // namespace
