// The quality report (ZRVEshowquality) line by line on the hand LP and the
// quality metrics (ZRVEgetqualitymetrics) of its kinds of solution: a basis
// scaled and unscaled, a primal-only point with its infeasibility listing on
// the log channel, a barrier solution, a MIP without incumbent, and the
// answers to bad handles and missing arrays.
#include <gtest/gtest.h>

#include <cstdio>

#include "quality_fixture.h"

namespace {

// Formats with a single conversion may use this too: printf evaluates surplus arguments and
// ignores them, so the default b does no harm.
std::string fmt(const char *format, double a, double b = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// The label is an argument of its own so that the format can pad it to a fixed width, as %-40s
// does in the barrier report.
std::string labelled(const char *format, const char *label, double a, double b = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, label, a, b);
  return buf;
}

TEST_F(QualityTest, BasicReportUnscaledAndScaled) {
  Problem *lp = solved(true);
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  EXPECT_EQ(results,
            "There are no bound infeasibilities.\n"
            "There are no reduced-cost infeasibilities.\n"
            "Maximum Ax-b  residual             = 0\n"
            "Maximum c-B'pi residual            = 0\n"
            "Maximum |x|                        = 3\n"
            "Maximum |slack|                    = 3\n"
            "Maximum |pi|                       = 1\n"
            "Maximum |red-cost|                 = 0.5\n");
  EXPECT_EQ(log, "");
  ZRVfreeprob(env, &lp);
  // Without this the second comparison would also see the text of the first report.
  results.clear();
  lp = solved(true, true);
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  // The figures in parentheses follow from the factors, columns (0.5, 4, 2) and rows (2, 0.5, 4):
  // x1 gives 3 * 4 = 12, the slack of r1 gives 1 / 0.5 = 2, the dual of r2 gives 1 * 4 = 4 and the
  // reduced cost of x2 gives 0.5 / 2 = 0.25. The largest scaled slack sits on another row than the
  // largest true one, 3 on r2, which scales to only 0.75.
  EXPECT_EQ(results,
            "There are no bound infeasibilities.\n"
            "There are no reduced-cost infeasibilities.\n"
            "Max. unscaled (scaled) Ax-b resid.          = 0 (0)\n"
            "Max. unscaled (scaled) c-B'pi resid.        = 0 (0)\n"
            "Max. unscaled (scaled) |x|                  = 3 (12)\n"
            "Max. unscaled (scaled) |slack|              = 3 (2)\n"
            "Max. unscaled (scaled) |pi|                 = 1 (4)\n"
            "Max. unscaled (scaled) |red-cost|           = 0.5 (0.25)\n");
  EXPECT_EQ(log, "");
  ZRVfreeprob(env, &lp);
}

// A basis with a wrong-signed reduced cost lists it on the log channel and
// reports its size.
TEST_F(QualityTest, BasicReportListsReducedCostInfeasibilities) {
  Problem *lp = solved(true);
  lp->solution->status_all[2] = 0;  // x2 at its lower bound, min-form d = -0.5
  lp->solution->dj[2] = -0.5;
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  // The listing shows the size of the violation without its sign, and column index 2 appears under
  // the name x3.
  EXPECT_EQ(log, "Reduced-cost infeasibilities:\n" + fmt("x3                    =%12.5e\n", 0.5));
  const auto lines = lines_of(results);
  // This must stop the test on a short report, because the next checks index the first two lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "There are no bound infeasibilities.");
  EXPECT_EQ(lines[1], "Maximum reduced-cost infeasibility = 0.5");
  ZRVfreeprob(env, &lp);
}

// A primal-only point: x0 past its upper bound, r0 over its limit, the
// ranged row r2 below its range; a 30-character name is cut at 22.
TEST_F(QualityTest, PrimalOnlyReportAndListing) {
  Problem *lp = hand_lp();
  char name[] = "a_column_name_of_30_characters";
  ASSERT_EQ(ZRVchgname(env, lp, 'c', 0, name), 0);
  // x0 = 11 is 1 above its upper bound, r0 is over its limit by 10 (11 + 3 against 4), and r2 lies
  // 1 below the range 0 to 3 of its slack. The slack of r1 is already negative at the optimum
  // (-1), so -11 is on its allowed side and is not listed, though it is the largest |slack|.
  install_primal(lp, 11, {11, 3, 2}, {-10, -11, -1});
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  EXPECT_EQ(log, "Bound infeasibilities:\n"
                 "a_column_name_of_30_ch=" + fmt("%12.5e\n", 1) +
                 "slack c1              =" + fmt("%12.5e\n", 10) +
                 "range c3              =" + fmt("%12.5e\n", 1));
  // Bound violation and residual are separate: r0 breaks its limit by 10, yet its residual is 0,
  // since 11 + 3 - 10 = 4 agrees with the right-hand side.
  EXPECT_EQ(results,
            "Maximum bound infeasibility        = 10\n"
            "Maximum Ax-b  residual             = 4\n"
            "Maximum |x|                        = 11\n"
            "Maximum |slack|                    = 11\n");
  // Inside its range the ranged row is not listed.
  log.clear();
  // A slack of 2 lies within 0 to 3. x0 and r0 are still violated, so the log is not empty and
  // only the range entry is searched for.
  install_primal(lp, 11, {11, 3, 2}, {-10, -11, 2});
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  EXPECT_EQ(log.find("range"), std::string::npos);
  ZRVfreeprob(env, &lp);
}

TEST_F(QualityTest, BarrierReport) {
  Problem *lp = solved(false);
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  // Objectives get ten decimals and the other figures five. The text is compared exactly, so a
  // zero that came out as -0 would fail here although it is numerically equal.
  const std::string pair = "%-40s%12.5e %12.5e\n", one = "%-40s%12.5e\n", obj = "%-40s%17.10e\n";
  // The nonzero figures come from the hand optimum: |x| totals 1 + 3 + 2 = 6 with maximum 3, and
  // x2 alone has a reduced cost, so its total and maximum are both 0.5.
  EXPECT_EQ(results, labelled(obj.c_str(), "Primal objective", -8) + labelled(obj.c_str(), "Dual objective", -8) +
                         labelled(one.c_str(), "Duality gap", 0) +
                         labelled(one.c_str(), "Complementarity (Total)", 0) +
                         labelled(pair.c_str(), "Column complementarity (Total, Max)", 0, 0) +
                         labelled(pair.c_str(), "Row complementarity (Total, Max)", 0, 0) +
                         labelled(pair.c_str(), "Primal norm |x| (Total, Max)", 6, 3) +
                         labelled(pair.c_str(), "Dual norm |rc| (Total, Max)", 0.5, 0.5) +
                         labelled(pair.c_str(), "Primal error (Ax=b) (Total, Max)", 0, 0) +
                         labelled(pair.c_str(), "Dual error (A'pi+rc=c) (Total, Max)", 0, 0) +
                         labelled(pair.c_str(), "Primal x bound error (Total, Max)", 0, 0) +
                         labelled(pair.c_str(), "Primal slack bound error (Total, Max)", 0, 0) +
                         labelled(pair.c_str(), "Dual pi bound error (Total, Max)", 0, 0) +
                         labelled(pair.c_str(), "Dual rc bound error (Total, Max)", 0, 0) +
                         labelled(one.c_str(), "Primal normalized error (Ax=b) (Max)", 0) +
                         labelled(one.c_str(), "Dual normalized error (A'pi+rc=c) (Max)", 0));
  EXPECT_EQ(log, "");
  ZRVfreeprob(env, &lp);
}

TEST_F(QualityTest, ReportOfAMipAndBadCalls) {
  Problem *lp = hand_lp();
  int idx[1] = {0};
  char type[1] = {'I'};
  ASSERT_EQ(ZRVchgctype(env, lp, 1, idx, type), 0);
  // Having no incumbent is an answer and not an error: the call returns 0 and prints one line. The
  // plain LP without a solution further down fails instead.
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  EXPECT_EQ(results, "No incumbent solution exists.\n");
  // A pool member that does not exist fails.
  EXPECT_NE(ZRVEshowquality(env, lp, 0), 0);
  ZRVfreeprob(env, &lp);
  lp = hand_lp();
  // The difference is compared because the calls above may already have printed errors.
  const int before = error_count();
  EXPECT_EQ(ZRVEshowquality(env, lp, -1), ZRVERR_NO_SOLUTION);
  EXPECT_EQ(error_count(), before + 1);
  EXPECT_EQ(ZRVEshowquality(nullptr, lp, -1), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVEshowquality(env, nullptr, -1), ZRVERR_NO_PROBLEM);
  // A zeroed environment is not null, so a null test alone would let it through; it must be
  // refused by its contents.
  Environment fake{};
  EXPECT_EQ(ZRVEshowquality(&fake, lp, -1), ZRVERR_NO_ENVIRONMENT);
  ZRVfreeprob(env, &lp);
}

// ---------------------------------------------------------------------------
// Metrics.

struct Metrics {
  // Every entry starts at 99, so an entry the call left alone can be told from one it set to 0 or
  // -1.
  double d[26];
  int i[10];
  Metrics() {
    for (double &v : d) v = 99;
    for (int &v : i) v = 99;
  }
};

TEST_F(QualityTest, MetricsOfABasis) {
  Problem *lp = solved(true);
  Metrics m;
  ASSERT_EQ(ZRVEgetqualitymetrics(env, lp, -1, m.d, m.i), 0);
  const int ints[10] = {1, 0, 0, 0, 1, 1, 1, 1, 1, 0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(m.i[k], ints[k]) << "int " << k;
  // Entries 4 to 15 are pairs of a true figure and its stored-scale counterpart, which is -1 when
  // the model is not scaled. Exact comparison works because the hand figures have exact binary
  // forms.
  const double dbls[24] = {0, 0, 0, 0, 0, -1, 0, -1, 3, -1, 3, -1, 1, -1, 0.5, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 24; ++k) EXPECT_EQ(m.d[k], dbls[k]) << "double " << k;
  // A basis fills 24 doubles; the last two are used by the barrier form only and must stay
  // untouched.
  EXPECT_EQ(m.d[24], 99);
  EXPECT_EQ(m.d[25], 99);
  EXPECT_EQ(log, "");
  ZRVfreeprob(env, &lp);
  lp = solved(true, true);
  Metrics s;
  ASSERT_EQ(ZRVEgetqualitymetrics(env, lp, -1, s.d, s.i), 0);
  // The second integer tells that the model is scaled, and the odd entries below then hold the
  // same scaled figures as the report: 12, 2, 4 and 0.25.
  EXPECT_EQ(s.i[1], 1);
  EXPECT_EQ(s.d[9], 12);
  EXPECT_EQ(s.d[11], 2);
  EXPECT_EQ(s.d[13], 4);
  EXPECT_EQ(s.d[15], 0.25);
  ZRVfreeprob(env, &lp);
}

TEST_F(QualityTest, MetricsOfAPrimalOnlyPoint) {
  Problem *lp = hand_lp();
  install_primal(lp, 11, {11, 3, 2}, {-10, -11, -1});
  Metrics m;
  ASSERT_EQ(ZRVEgetqualitymetrics(env, lp, -1, m.d, m.i), 0);
  // The first integer gives the kind of solution and decides how both arrays are read: 0 here, 1
  // for a basis, 3 for a barrier solution and 4 for a MIP without a solution.
  const int ints[5] = {0, 0, 1, 1, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(m.i[k], ints[k]) << "int " << k;
  for (int k = 5; k < 10; ++k) EXPECT_EQ(m.i[k], 0) << "int " << k;
  // In this layout the pairs start at entry 0: bound violation, residual, |x| and |slack|, each
  // followed by -1 as the model is unscaled.
  const double dbls[8] = {10, -1, 4, -1, 11, -1, 11, -1};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(m.d[k], dbls[k]) << "double " << k;
  // Asking for metrics also writes the listing of violations to the log channel, as the report
  // does.
  EXPECT_NE(log.find("Bound infeasibilities:\n"), std::string::npos);
  ZRVfreeprob(env, &lp);
}

TEST_F(QualityTest, MetricsOfABarrierSolution) {
  Problem *lp = solved(false);
  Metrics m;
  ASSERT_EQ(ZRVEgetqualitymetrics(env, lp, -1, m.d, m.i), 0);
  EXPECT_EQ(m.i[0], 3);
  for (int k = 1; k < 10; ++k) EXPECT_EQ(m.i[k], 0);
  // The order is that of the barrier report: two objectives, gap, total complementarity, ten pairs
  // of total and maximum, and the two normalized errors, 26 in all.
  const double dbls[26] = {-8, -8, 0, 0, 0, 0, 0, 0, 6, 3, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 26; ++k) EXPECT_NEAR(m.d[k], dbls[k], 1e-12) << "double " << k;
  ZRVfreeprob(env, &lp);
}

TEST_F(QualityTest, MetricsRefusals) {
  Problem *lp = hand_lp();
  Metrics m;
  // Missing arrays: 1004 and nothing written.
  EXPECT_EQ(ZRVEgetqualitymetrics(env, lp, -1, nullptr, m.i), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVEgetqualitymetrics(env, lp, -1, m.d, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(m.i[0], 99);
  EXPECT_EQ(m.d[0], 99);
  EXPECT_EQ(ZRVEgetqualitymetrics(nullptr, lp, -1, m.d, m.i), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(m.i[0], 99);
  EXPECT_EQ(ZRVEgetqualitymetrics(env, nullptr, -1, m.d, m.i), ZRVERR_NO_PROBLEM);
  // An LP without a solution is an error here, unlike the MIP below.
  EXPECT_EQ(ZRVEgetqualitymetrics(env, lp, -1, m.d, m.i), ZRVERR_NO_SOLUTION);
  // A MIP without any solution answers 0 with nothing measured.
  int idx[1] = {0};
  char type[1] = {'I'};
  ASSERT_EQ(ZRVchgctype(env, lp, 1, idx, type), 0);
  // A fresh record is needed so that the zeros checked below are known to have been written by
  // this call.
  Metrics k;
  EXPECT_EQ(ZRVEgetqualitymetrics(env, lp, -1, k.d, k.i), 0);
  EXPECT_EQ(k.i[0], 4);
  EXPECT_EQ(k.i[1], 0);
  EXPECT_EQ(k.i[4], 0);
  EXPECT_EQ(k.d[18], 0);
  ZRVfreeprob(env, &lp);
}

}  // namespace
