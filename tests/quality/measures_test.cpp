// Quality measures on the hand LP (figures worked out by hand from its known
// optimum) and on generated LPs with a known optimum moved by chosen amounts
// (figures recomputed here from the model arrays), the error of every code,
// and the barrier measures of an installed barrier solution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "quality_fixture.h"
#include "runtime/core.h"
#include "simplex/common/records.h"
#include "simplex/work_records.h"

namespace {

struct Expect {
  int code;
  double value;
  int index;  // -99: the code has no integer form (1003)
};

TEST_F(QualityTest, BasicOptimumByHand) {
  for (bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "scaled" : "unscaled");
    Problem *lp = solved(true, scaled);
    // Scale factors: columns (0.5, 4, 2), rows (2, 0.5, 4); slacks (0, -1, 3).
    const Expect table[] = {
        {1, 0, -1},    {2, 0, -1},    {3, 0, -99},   {4, 0, -99},  {5, 0, -1},     {6, 0, -1},
        {7, 0, -99},   {8, 0, -99},   {11, 0, -1},   {15, 0, -1},  {23, 3, 1},     {25, 1, 0},
        {27, 3, 2},    {29, 0.5, 2},  {31, 6, -99},  {33, 2, -99}, {35, 4, -99},   {37, 0.5, -99},
        {24, scaled ? 12.0 : 3.0, 1}, {26, scaled ? 4.0 : 1.0, scaled ? 2 : 0},
        {28, scaled ? 2.0 : 3.0, scaled ? 1 : 2},  {30, scaled ? 0.25 : 0.5, 2},
        {36, scaled ? 2.75 : 4.0, -99},
    };
    for (const Expect &e : table) {
      EXPECT_NEAR(dbl(lp, e.code), e.value, 1e-12) << "measure " << e.code;
      if (e.index == -99) index(lp, e.code, ZRVERR_BAD_ARGUMENT);
      else EXPECT_EQ(index(lp, e.code), e.index) << "measure " << e.code;
    }
    ZRVfreeprob(env, &lp);
  }
}

// A dual simplex run stopped in its phase 1 holds the basic values of the
// auxiliary problem it solves there (nonbasic columns at their box values,
// here all 0, right-hand side 0): the residual is then that problem's,
// -B x_B, whose largest row is row 0 (x0 + x1 = 4 at the installed basis).
// In phase 2 the same record measures the model's residual, 0 at the optimum.
TEST_F(QualityTest, DualPhase1ResidualOfItsAuxiliaryProblem) {
  for (int phase : {1, 2}) {
    SCOPED_TRACE(phase);
    Problem *lp = solved(true);
    auto *w = static_cast<DualSimplexWork *>(mem_calloc(1, sizeof(DualSimplexWork)));
    ASSERT_NE(w, nullptr);
    w->phase = phase;
    w->phase1_values = static_cast<double *>(mem_calloc(uint64_t(lp->data->ncols_slack), sizeof(double)));
    ASSERT_NE(w->phase1_values, nullptr);
    lp->dual_work = w;
    ASSERT_EQ(dual_attach_work(lp), 0);
    EXPECT_NEAR(dbl(lp, 11), phase == 1 ? 4.0 : 0.0, 1e-12);
    EXPECT_EQ(index(lp, 11), phase == 1 ? 0 : -1);
    ZRVfreeprob(env, &lp);
  }
}

// The dual signs: a boxed column at its lower bound with a wrong-signed
// reduced cost, and the same duals judged in the maximization form.
TEST_F(QualityTest, DualInfeasibilitiesBySign) {
  Problem *lp = solved(true);
  // x2 (boxed, at its upper bound, min-form d = -0.5) moved to its lower
  // bound: its reduced cost now has the wrong sign by 0.5.
  lp->solution->status_all[2] = 0;
  lp->solution->dj[2] = -0.5;
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 0.5);
  EXPECT_EQ(index(lp, 5), 2);
  // Fixed, it cannot be infeasible.
  lp->data->lb[2] = lp->data->ub[2] = 2;
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 0.0);
  EXPECT_EQ(index(lp, 5), -1);
  // A positive dual on the 'L' row r0 is wrong by its size; the row side
  // wins the integer measure as the complement of the row.
  lp->solution->pi[0] = 2;
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 2.0);
  EXPECT_EQ(index(lp, 5), -1);
  EXPECT_DOUBLE_EQ(dbl(lp, 7), 2.0);
  // A primal simplex solution without primal feasibility is judged with the
  // stored sign: the same stored duals on a maximization give the same
  // figure, the feasible maximization judges the negated duals.
  ZRVfreeprob(env, &lp);
  lp = solved(true, false, -1);
  lp->solution->pi[0] = 2;  // min form: wrong for the 'L' row
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 2.0);
  lp->solution->method = 1;
  lp->solution->primal_feasible = 0;
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 2.0);
  ZRVfreeprob(env, &lp);
}

// Ranged row r2 (range 3): its range column at the upper end judges the dual
// as an 'L' row, at the lower end as a 'G' row.
TEST_F(QualityTest, RangedRowDualByItsEnd) {
  Problem *lp = solved(true);
  lp->solution->pi[2] = 2;  // min form, range column at its upper bound
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 2.0);
  EXPECT_EQ(index(lp, 5), -3);
  lp->solution->status_all[3] = 0;
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 0.0);
  lp->solution->pi[2] = -2;
  EXPECT_DOUBLE_EQ(dbl(lp, 5), 2.0);
  ZRVfreeprob(env, &lp);
}

// Primal-only records: a row slack of 0.5 beyond its side is the only
// violation; a record of method 13 leaves the row part out of the double
// measure 1 only. Semi-continuous rules in the column part.
TEST_F(QualityTest, PrimalViolationsAndMethod13) {
  Problem *lp = hand_lp();
  // r0 (x0 + x1 <= 4) at activity 4.5: slack -0.5.
  install_primal(lp, 11, {1.5, 3, 2}, {-0.5, -1.5, 3});
  EXPECT_DOUBLE_EQ(dbl(lp, 1), 0.5);
  EXPECT_EQ(index(lp, 1), -1);
  EXPECT_DOUBLE_EQ(dbl(lp, 3), 0.5);
  dbl(lp, 5, ZRVERR_NO_DUALS);
  install_primal(lp, 13, {1.5, 3, 2}, {-0.5, -1.5, 3});
  EXPECT_DOUBLE_EQ(dbl(lp, 1), 0.0);
  EXPECT_EQ(index(lp, 1), -1);
  EXPECT_DOUBLE_EQ(dbl(lp, 3), 0.0);
  // The ranged row r2 (range 3) below its range by 1, then above it by 2.
  install_primal(lp, 11, {1, 3, 2}, {0, -1, -1});
  EXPECT_DOUBLE_EQ(dbl(lp, 1), 1.0);
  EXPECT_EQ(index(lp, 1), -3);
  install_primal(lp, 11, {1, 3, 2}, {0, -1, 5});
  EXPECT_DOUBLE_EQ(dbl(lp, 1), 2.0);
  ZRVfreeprob(env, &lp);
}

TEST_F(QualityTest, SemiContinuousDistanceAndIntegrality) {
  Problem *lp = hand_lp();
  // x2 semi-continuous in {0} or [1, 2]; x0 integer.
  int idx[2] = {0, 2};
  char type[2] = {'I', 'S'};
  lp->data->lb[2] = 1;
  ASSERT_EQ(ZRVchgctype(env, lp, 2, idx, type), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_TRUE(lp_is_mip(lp));
  // A MIP without incumbent measures given vectors only.
  double v = 0;
  EXPECT_EQ(ZRVgetdblquality(env, lp, &v, 1), ZRVERR_NO_SOLUTION);
  const struct {
    double x0, x2, viol, frac;
  } cases[] = {{1, 0.5, 0.5, 0}, {1, 0.75, 0.25, 0}, {1, -0.25, 0.25, 0}, {1, 0, 0, 0}, {2.5, 1.5, 0, 0.5},
               {3.9999, 1, 0, 1e-4}};
  for (const auto &c : cases) {
    const double x[3] = {c.x0, 0, c.x2};
    ASSERT_EQ(quality_get_dblquality(env, lp, &v, 3, x), 0);
    // Rows: r0 and r1 hold with x1 = 0 unless x0 is large; compare the column part.
    double col = 0;
    const QualitySource src{env, lp, &quality_reader_internal};
    QualityFigure f;
    ASSERT_EQ(quality_column_measures(&src, x, nullptr, nullptr, &f, nullptr), 0);
    col = f.sum;
    EXPECT_NEAR(col, c.viol, 1e-12) << c.x2;
    ASSERT_EQ(quality_get_dblquality(env, lp, &v, 9, x), 0);
    EXPECT_NEAR(v, c.frac, 1e-9) << c.x0;
  }
  // Without an upper bound the distance to the nearer of 0 and l still
  // counts: the point is neither 0 nor at least l.
  lp->data->ub[2] = 1e20;
  {
    const double x[3] = {1, 0, 0.5};
    const QualitySource src{env, lp, &quality_reader_internal};
    QualityFigure f;
    ASSERT_EQ(quality_column_measures(&src, x, nullptr, nullptr, &f, nullptr), 0);
    EXPECT_DOUBLE_EQ(f.max, 0.5);
    EXPECT_EQ(f.index, 2);
  }
  // Dual measures are refused for a MIP; statistics of sampled bases are absent.
  const double x[3] = {1, 3, 2};
  EXPECT_EQ(quality_get_dblquality(env, lp, &v, 5, x), ZRVERR_NOT_FOR_MIP);
  EXPECT_EQ(ZRVgetdblquality(env, lp, &v, 52), ZRVERR_NO_KAPPA_STATS);
  int i = 0;
  EXPECT_EQ(quality_get_intquality(env, lp, &i, 1, x), ZRVERR_NO_SOLUTION);
  ZRVfreeprob(env, &lp);
}

// The error of each kind of bad call.
TEST_F(QualityTest, ErrorCodes) {
  Problem *lp = hand_lp();
  double v = 0;
  int i = 0;
  EXPECT_EQ(ZRVgetdblquality(env, lp, &v, 1), ZRVERR_NO_SOLUTION);
  install_optimum(lp, true);
  for (int code : {0, -1, 20, 22, 58, 1000}) {
    EXPECT_EQ(ZRVgetdblquality(env, lp, &v, code), ZRVERR_BAD_ARGUMENT) << code;
    EXPECT_EQ(ZRVgetintquality(env, lp, &i, code), ZRVERR_BAD_ARGUMENT) << code;
  }
  EXPECT_EQ(ZRVgetintquality(env, lp, &i, 3), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVgetintquality(env, lp, &i, 52), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVgetdblquality(env, lp, nullptr, 1), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVgetintquality(env, lp, nullptr, 1), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVgetdblquality(env, nullptr, &v, 1), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(ZRVgetdblquality(nullptr, lp, &v, 1), ZRVERR_NO_ENVIRONMENT);
  for (int code : {19, 21, 40, 41, 42}) EXPECT_EQ(ZRVgetdblquality(env, lp, &v, code), ZRVERR_NO_BARRIER_SOLUTION);
  for (int code : {9, 10, 52, 57}) EXPECT_EQ(ZRVgetdblquality(env, lp, &v, code), ZRVERR_NOT_MIP) << code;
  // No factor behind the installed basis: both condition numbers answer 1258
  // with -1.
  for (int code : {39, 51}) {
    v = 0;
    const int st = ZRVgetdblquality(env, lp, &v, code);
    if (st == ZRVERR_UNSUPPORTED) continue;
    EXPECT_EQ(st, 1258) << code;
    EXPECT_EQ(v, -1.0) << code;
  }
  // Pool members: -1 is the problem's own solution; there is no pool.
  double w = 0;
  EXPECT_EQ(ZRVgetsolnpooldblquality(env, lp, -1, &v, 23), 0);
  EXPECT_EQ(ZRVgetdblquality(env, lp, &w, 23), 0);
  EXPECT_EQ(v, w);
  EXPECT_EQ(ZRVgetsolnpoolintquality(env, lp, -1, &i, 23), 0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(ZRVgetsolnpooldblquality(env, lp, -1, nullptr, 23), ZRVERR_NULL_POINTER);
  EXPECT_NE(ZRVgetsolnpooldblquality(env, lp, 0, &v, 23), 0);
  // Errors are printed by the exported functions.
  EXPECT_GT(error_count(), 10);
  ZRVfreeprob(env, &lp);
}

// Barrier solution installed as a barrier run leaves it: at the optimum the
// gap and the complementarity are 0, the objectives are the optimum, and the
// model data are untouched by the measures.
TEST_F(QualityTest, BarrierMeasuresAtTheOptimum) {
  for (int sense : {1, -1})
    for (bool scaled : {false, true}) {
      SCOPED_TRACE(std::string(sense > 0 ? "min" : "max") + (scaled ? " scaled" : ""));
      Problem *lp = solved(false, scaled, sense);
      const LpData *d = lp->data;
      const std::vector<double> val(d->matval, d->matval + d->matbeg[d->ncols_total - 1] + d->matcnt[d->ncols_total - 1]);
      const std::vector<double> rhs(d->rhs, d->rhs + d->nrows), obj(d->obj, d->obj + d->ncols_total);
      const std::vector<double> lb(d->lb, d->lb + d->ncols_total), ub(d->ub, d->ub + d->ncols_total);
      EXPECT_NEAR(dbl(lp, 19), 0, 1e-12);
      EXPECT_EQ(index(lp, 19), 0);
      EXPECT_NEAR(dbl(lp, 21), 0, 1e-12);
      EXPECT_NEAR(dbl(lp, 40), 0, 1e-12);
      EXPECT_NEAR(dbl(lp, 41), -8.0 * sense, 1e-12);
      EXPECT_NEAR(dbl(lp, 42), -8.0 * sense, 1e-12);
      for (int code : {1, 5, 11, 15}) EXPECT_NEAR(dbl(lp, code), 0, 1e-12) << code;
      double np = -1, nd = -1;
      const QualitySource src{env, lp, &quality_reader_internal};
      ASSERT_EQ(quality_normalized_errors(&src, &np, &nd), 0);
      EXPECT_NEAR(np, 0, 1e-15);
      EXPECT_NEAR(nd, 0, 1e-15);
      EXPECT_EQ(std::memcmp(val.data(), d->matval, val.size() * 8), 0);
      EXPECT_EQ(std::memcmp(rhs.data(), d->rhs, rhs.size() * 8), 0);
      EXPECT_EQ(std::memcmp(obj.data(), d->obj, obj.size() * 8), 0);
      EXPECT_EQ(std::memcmp(lb.data(), d->lb, lb.size() * 8), 0);
      EXPECT_EQ(std::memcmp(ub.data(), d->ub, ub.size() * 8), 0);
      ZRVfreeprob(env, &lp);
    }
}

// Moving the barrier point: x2 off its upper bound with its negative
// reduced cost is a column complementarity violation; an 'L' row with a
// negative dual and a positive slack is a row one (the larger wins the
// index, the row side on ties).
TEST_F(QualityTest, BarrierComplementarityOfAMovedPoint) {
  Problem *lp = solved(false);
  lp->solution->x[2] = 1.5;  // (x - u) d = (1.5 - 2)(-0.5) = 0.25
  EXPECT_NEAR(dbl(lp, 19), 0.25, 1e-15);
  EXPECT_EQ(index(lp, 19), 2);
  lp->solution->slack[0] = 0.25;  // row r0: -s pi = 0.25, a tie
  EXPECT_NEAR(dbl(lp, 21), 0.5, 1e-15);
  EXPECT_EQ(index(lp, 19), -1);
  ZRVfreeprob(env, &lp);
}

}  // namespace

namespace {

// The true-unit figures do not depend on how the model is held: the same
// true solution, with a wrong-signed dual on r0 and a wrong-signed reduced
// cost on x2, gives equal unscaled measures scaled and unscaled.
TEST_F(QualityTest, TrueFiguresIndependentOfScaling) {
  double values[2][40];
  int at[2][40];
  for (int scaled = 0; scaled < 2; ++scaled) {
    Problem *lp = solved(true, scaled);
    const double r0 = scaled ? lp->data->rowscale[0] : 1.0, c2 = scaled ? lp->data->colscale[2] : 1.0;
    lp->solution->pi[0] = 2 * r0;
    lp->solution->status_all[2] = 0;
    lp->solution->dj[2] = -0.75 / c2;
    for (int code : {1, 3, 5, 7, 11, 13, 23, 25, 27, 29, 31, 33, 35, 37}) {
      values[scaled][code] = dbl(lp, code);
      at[scaled][code] = code == 3 || code == 7 || code == 13 || code >= 31 ? 0 : index(lp, code);
    }
    ZRVfreeprob(env, &lp);
  }
  for (int code : {1, 3, 5, 7, 11, 13, 23, 25, 27, 29, 31, 33, 35, 37}) {
    EXPECT_DOUBLE_EQ(values[0][code], values[1][code]) << code;
    EXPECT_EQ(at[0][code], at[1][code]) << code;
  }
  EXPECT_DOUBLE_EQ(values[0][7], 2.75);
  EXPECT_EQ(at[0][5], -1);
}

// An equality row counts in the stored-scale |s| sum but not in its maximum.
TEST_F(QualityTest, EqualityRowsLeaveTheScaledSlackMaximum) {
  Problem *lp = hand_lp();
  scale(lp);  // row factors (2, 0.5, 4)
  lp->data->sense[1] = 'E';
  install_primal(lp, 11, {1, 3, 2}, {0, 7, 3});
  EXPECT_DOUBLE_EQ(dbl(lp, 27), 7.0);
  EXPECT_EQ(index(lp, 27), 1);
  EXPECT_DOUBLE_EQ(dbl(lp, 28), 0.75);  // 3 / 4 on r2; r1 (7 / 0.5) left out
  EXPECT_EQ(index(lp, 28), 2);
  EXPECT_DOUBLE_EQ(dbl(lp, 36), 14.75);
  ZRVfreeprob(env, &lp);
}

}  // namespace
