// Solution queries on the hand-solved LP: every way the record can hold the
// optimum (basis or full arrays, scaled or not, minimization or the
// maximization copy) gives the same caller's view; the sign rules, ranges
// and refusals.
#include <cmath>
#include <tuple>

#include "solution/soln.h"
#include "solution/soln_fixture.h"

namespace {

// objective sense, scaled, basis
class SolutionViews : public SolnTest, public ::testing::WithParamInterface<std::tuple<int, bool, bool>> {};

TEST_P(SolutionViews, CallerSeesTheUnscaledOptimumInItsSenses) {
  const auto [sense, scaled, basis] = GetParam();
  Problem *lp = hand_lp(sense);
  if (scaled) scale(lp);
  install_optimum(lp, basis);
  const double s = sense;

  int stat = -1;
  double obj = 0, x[3], pi[3], slack[3], dj[3];
  ASSERT_EQ(ZRVsolution(env, lp, &stat, &obj, x, pi, slack, dj), 0) << errors;
  EXPECT_EQ(stat, 1);
  EXPECT_DOUBLE_EQ(obj, -8 * s);
  const double want_x[3] = {1, 3, 2}, want_slack[3] = {0, -1, 3};
  const double want_pi[3] = {-s, 0, -s}, want_dj[3] = {0, 0, -0.5 * s};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(x[k], want_x[k], 1e-12) << k;
    EXPECT_NEAR(slack[k], want_slack[k], 1e-12) << k;
    EXPECT_NEAR(pi[k], want_pi[k], 1e-12) << k;
    EXPECT_NEAR(dj[k], want_dj[k], 1e-12) << k;
  }

  // Single queries over a part of the range land at offset 0.
  double part[2] = {7, 7};
  ASSERT_EQ(ZRVgetx(env, lp, part, 1, 2), 0);
  EXPECT_NEAR(part[0], 3, 1e-12);
  EXPECT_NEAR(part[1], 2, 1e-12);
  ASSERT_EQ(ZRVgetslack(env, lp, part, 1, 2), 0);
  EXPECT_NEAR(part[0], -1, 1e-12);
  EXPECT_NEAR(part[1], 3, 1e-12);
  ASSERT_EQ(ZRVgetpi(env, lp, part, 2, 2), 0);
  EXPECT_NEAR(part[0], -s, 1e-12);
  ASSERT_EQ(ZRVgetdj(env, lp, part, 2, 2), 0);
  EXPECT_NEAR(part[0], -0.5 * s, 1e-12);
  double ax[3];
  ASSERT_EQ(ZRVgetax(env, lp, ax, 0, 2), 0);
  EXPECT_NEAR(ax[0], 4, 1e-12);
  EXPECT_NEAR(ax[1], -2, 1e-12);
  EXPECT_NEAR(ax[2], 3, 1e-12);
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_DOUBLE_EQ(obj, -8 * s);

  int method = 0, type = 0, pf = 0, df = 0;
  EXPECT_EQ(ZRVsolninfo(env, lp, &method, &type, &pf, &df), 0);
  EXPECT_EQ(method, basis ? 2 : 4);
  EXPECT_EQ(type, basis ? 1 : 2);
  EXPECT_EQ(pf, 1);
  EXPECT_EQ(df, 1);
  EXPECT_EQ(ZRVgetmethod(env, lp), basis ? 2 : 4);
  EXPECT_EQ(errors, "");
  // A solved problem still refuses a missing place for the value.
  EXPECT_EQ(ZRVgetobjval(env, lp, nullptr), 1004);
}

INSTANTIATE_TEST_SUITE_P(All, SolutionViews,
                         ::testing::Combine(::testing::Values(1, -1), ::testing::Bool(), ::testing::Bool()));

TEST_F(SolnTest, InfeasibleSimplexSolutionKeepsTheStoredDualSigns) {
  Problem *lp = hand_lp(-1);
  install_optimum(lp);
  lp->solution->dual_feasible = 0;  // a dual run that did not reach feasibility
  lp->solstat = 3;
  double pi[3], dj[3];
  ASSERT_EQ(ZRVgetpi(env, lp, pi, 0, 2), 0);
  ASSERT_EQ(ZRVgetdj(env, lp, dj, 0, 2), 0);
  EXPECT_DOUBLE_EQ(pi[0], -1);  // stored, not times the sense -1
  EXPECT_DOUBLE_EQ(dj[2], -0.5);
}

TEST_F(SolnTest, RangesAreCheckedUnderTheExportedName) {
  Problem *lp = hand_lp();
  install_optimum(lp);
  double v[4] = {9, 9, 9, 9};
  // begin 5 > end 4 is a valid, empty range: nothing written.
  EXPECT_EQ(ZRVgetx(env, lp, v, 3, 2), 0);
  EXPECT_EQ(ZRVgetslack(env, lp, v, 2, 1), 0);
  EXPECT_EQ(v[0], 9);
  struct Case {
    const char *name;
    int (*call)(ZRVENVptr, ZRVLPptr, double *, int, int);
    int begin, end;
    const char *line;
  } cases[] = {
      {"ZRVgetx", ZRVgetx, -1, 0, "ZRVgetx: 'begin' value -1 is less than 0"},
      {"ZRVSgetx", ZRVSgetx, -1, 0, "ZRVgetx: 'begin' value -1 is less than 0"},
      {"ZRVLgetx", ZRVLgetx, -1, 0, "ZRVgetx: 'begin' value -1 is less than 0"},
      {"ZRVgetpi", ZRVgetpi, 0, 3, "ZRVgetpi: 'end' value 3 is greater than 2"},
      {"ZRVgetdj", ZRVgetdj, 0, 3, "ZRVgetdj: 'end' value 3 is greater than 2"},
      {"ZRVgetslack", ZRVgetslack, 0, 3, "ZRVgetslack: 'end' value 3 is greater than 2"},
      {"ZRVgetax", ZRVgetax, -2, 0, "ZRVgetax: 'begin' value -2 is less than 0"},
  };
  for (const Case &c : cases) {
    errors.clear();
    EXPECT_EQ(c.call(env, lp, v, c.begin, c.end), 1200) << c.name;
    EXPECT_NE(errors.find(c.line), std::string::npos) << c.name << ": " << errors;
    EXPECT_NE(errors.find("1200"), std::string::npos) << c.name;
    EXPECT_EQ(v[0], 9) << c.name;
  }
  // Both ends wrong: both lines, then 1200.
  errors.clear();
  EXPECT_EQ(ZRVgetx(env, lp, v, -1, 3), 1200);
  EXPECT_EQ(error_count(), 3);
}

TEST_F(SolnTest, RefusalsOfMissingSolutionsDualsAndArrays) {
  Problem *lp = hand_lp();
  double v[3];
  int stat;
  // No solution at all.
  EXPECT_EQ(ZRVgetx(env, lp, v, 0, 2), 1217);
  EXPECT_EQ(ZRVsolution(env, lp, &stat, nullptr, nullptr, nullptr, nullptr, nullptr), 1217);
  double obj;
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 1217);
  EXPECT_EQ(ZRVgetmethod(env, lp), 0);
  int method = 5, type = 5;
  EXPECT_EQ(ZRVsolninfo(env, lp, &method, &type, nullptr, nullptr), 0);
  EXPECT_EQ(method, -1);
  EXPECT_EQ(type, 0);
  // Null arrays.
  install_optimum(lp);
  EXPECT_EQ(ZRVgetx(env, lp, nullptr, 0, 2), 1004);
  EXPECT_EQ(ZRVgetslack(env, lp, nullptr, 0, 2), 1004);
  // A solution with primal values only has no duals (1232).
  lp->solution->method = 11;
  lp->solution->dj = nullptr;
  EXPECT_EQ(ZRVgetpi(env, lp, v, 0, 2), 1232);
  EXPECT_EQ(ZRVsolution(env, lp, &stat, nullptr, nullptr, nullptr, nullptr, v), 1232);
  lp->solution->method = 2;
  // A MIP has no duals (1017) and, without an incumbent, no values (1217).
  char ctype[3] = {'C', 'I', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
  EXPECT_EQ(ZRVgetpi(env, lp, v, 0, 2), 1017);
  EXPECT_EQ(ZRVgetdj(env, lp, v, 0, 2), 1017);
  EXPECT_EQ(ZRVsolution(env, lp, &stat, nullptr, nullptr, v, nullptr, nullptr), 1017);
  EXPECT_EQ(ZRVgetx(env, lp, v, 0, 2), 1217);
}

// Infeasibilities of a given x: signed, positive above the violated side.
TEST_F(SolnTest, RowAndColumnInfeasibilities) {
  Problem *lp = hand_lp();
  // x0 + x1 = 6 (2 above r0), x0 - x1 = -4 (1 below r1), x1 = 5 (2 above r2).
  double x[3] = {1, 5, -1};
  double rows[3];
  ASSERT_EQ(ZRVgetrowinfeas(env, lp, x, rows, 0, 2), 0);
  EXPECT_DOUBLE_EQ(rows[0], 2);
  EXPECT_DOUBLE_EQ(rows[1], -1);
  EXPECT_DOUBLE_EQ(rows[2], 2);
  double cols[3];
  ASSERT_EQ(ZRVgetcolinfeas(env, lp, x, cols, 0, 2), 0);
  EXPECT_DOUBLE_EQ(cols[0], 0);
  EXPECT_DOUBLE_EQ(cols[2], -1);
  // end < begin - 1 keeps its answer; end = begin - 1 is empty.
  EXPECT_EQ(ZRVgetcolinfeas(env, lp, x, cols, 2, 0), 1001);
  EXPECT_EQ(ZRVgetcolinfeas(env, lp, x, cols, 2, 1), 0);
}

TEST_F(SolnTest, SemiContinuousColumnBelowZeroIsAViolation) {
  Problem *lp = hand_lp();
  char ctype[3] = {'S', 'N', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
  double lb[1] = {2}, ub[1] = {5};
  int idx[1] = {0};
  char lu[1] = {'L'};
  ASSERT_EQ(ZRVchgbds(env, lp, 1, idx, lu, lb), 0);
  idx[0] = 1;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, idx, lu, lb), 0);
  (void)ub;
  struct Case {
    double x0, want;
  } cases[] = {{0, 0}, {3, 0}, {1, -1}, {12, 2}, {-5, -5}};
  for (const Case &c : cases) {
    double x[3] = {c.x0, c.x0, 0}, out[2];
    ASSERT_EQ(ZRVgetcolinfeas(env, lp, x, out, 0, 1), 0);
    EXPECT_DOUBLE_EQ(out[0], c.want) << c.x0;
    EXPECT_DOUBLE_EQ(out[1], c.want) << c.x0;
  }
}

}  // namespace

namespace {

// Dual slacks of a quadratic constraint with three entries: a call with no
// space asks for the size without an error line.
TEST_F(SolnTest, QuadraticConstraintDualSlacksWithTheSurplusProtocol) {
  Problem *lp = hand_lp(-1);
  install_optimum(lp);
  int count = 9, surplus = 9, ind[3];
  double val[3];
  EXPECT_EQ(ZRVgetqconstrdslack(env, lp, 0, &count, ind, val, 3, &surplus), 1232);  // none stored
  SolutionRecord *s = lp->solution;
  s->qc_items = static_cast<ConeVector *>(mem_calloc(1, sizeof(ConeVector)));
  s->qc_item_count = 1;
  ConeVector &c = s->qc_items[0];
  c.count = 3;
  c.index = static_cast<int32_t *>(mem_alloc(3 * sizeof(int32_t)));
  c.value = static_cast<double *>(mem_alloc(3 * sizeof(double)));
  for (int k = 0; k < 3; ++k) c.index[k] = 2 - k, c.value[k] = k + 1.0;
  errors.clear();
  EXPECT_EQ(ZRVgetqconstrdslack(env, lp, 0, &count, ind, val, 0, &surplus), 1207);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ZRVgetqconstrdslack(env, lp, 0, &count, ind, val, 2, &surplus), 1207);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(surplus, -1);
  EXPECT_NE(errors.find("1207"), std::string::npos);
  ASSERT_EQ(ZRVgetqconstrdslack(env, lp, 0, &count, ind, val, 3, &surplus), 0);
  EXPECT_EQ(ind[0], 2);
  EXPECT_EQ(val[2], -3.0);  // times the sense of the maximization
  EXPECT_EQ(ZRVgetqconstrdslack(env, lp, 1, &count, ind, val, 3, &surplus), 1200);
  EXPECT_EQ(ZRVgetqconstrdslack(env, lp, 0, nullptr, ind, val, 3, &surplus), 1004);
  EXPECT_EQ(ZRVgetqconstrdslack(env, lp, 0, &count, nullptr, val, 3, &surplus), 1004);
}

}  // namespace
