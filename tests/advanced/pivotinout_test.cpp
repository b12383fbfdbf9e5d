// Pivoting rows in and fixed variables out of an optimal basis: the listed
// row variables become basic and the listed fixed columns nonbasic (read
// back through the exported basis query), the status is 6, and the basic
// values are those of a dense solve with the new basis; then the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/problem.h"
#include "query_fixture.h"

namespace {

class PivotInOutTest : public ScaledQueryTest {
 protected:

  // The basic values of the basis the problem holds equal
  // B^-1 (b - N x_N) with every nonbasic variable at the bound its status
  // names; the basic structural values agree with the solution's x.
  void expect_values_of_basis(ZRVLPptr lp, const LpArrays &a) {
    const int m = a.rows, n = a.cols;
    std::vector<int> head(m), cstat(n), rstat(m);
    std::vector<double> xb(m), x(n);
    ASSERT_EQ(ZRVgetbhead(env, lp, head.data(), xb.data()), 0);
    ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
    std::vector<double> rhs = a.rhs;
    for (int j = 0; j < n; ++j) {
      if (cstat[j] == 1) continue;
      const double v = cstat[j] == 0 ? a.lb[j] : cstat[j] == 2 ? a.ub[j] : 0.0;
      EXPECT_NEAR(x[j], v, 1e-9) << "nonbasic column " << j;
      const std::vector<double> c = model_column(a, j);
      for (int i = 0; i < m; ++i) rhs[i] -= c[i] * v;
    }
    // A range column at its upper bound holds the range value.
    for (int i = 0; i < m; ++i)
      if (a.sense[i] == 'R' && rstat[i] == 2) rhs[i] += a.rng[i];
    const std::vector<double> want = times(dense_inverse(basis_of(a, head)), rhs);
    expect_near_vec(xb, want, 1e-8, "basic values");
    for (int k = 0; k < m; ++k)
      if (head[k] >= 0) {
        EXPECT_NEAR(x[head[k]], xb[k], 1e-8 * std::max(1.0, std::fabs(xb[k])));
      }
  }
};

TEST_P(PivotInOutTest, RowsPivotedInBecomeBasicOnce) {
  const LpArrays a = arrays_of(mixed_lp());
  ZRVLPptr lp = load(a);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  std::vector<int> cstat(a.cols), rstat(a.rows);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  // Every row held at a bound, the equality row listed twice.
  std::vector<int> rows;
  for (int i = 0; i < a.rows; ++i)
    if (rstat[i] != 1) rows.push_back(i);
  ASSERT_NE(std::find(rows.begin(), rows.end(), 2), rows.end()) << "the equality row is tight";
  rows.push_back(2);
  const int listed = static_cast<int>(rows.size());
  results.clear();
  ASSERT_EQ(ZRVpivotin(env, lp, rows.data(), listed), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 6);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  for (int r : rows) EXPECT_EQ(rstat[r], 1) << "row " << r;
  // The equality row got one unit column, not one per listing.
  const LpData *d = ilp(lp)->data;
  int units = 0;
  for (int j = d->ncols_slack; j < d->ref_cols; ++j) units += d->ineq_rows[j - d->ncols_total] == 2;
  EXPECT_EQ(units, 1);
  EXPECT_NE(results.find("pivoted in"), std::string::npos) << results;
  expect_values_of_basis(lp, a);
  // A second call finds them basic and changes nothing.
  warnings.clear();
  EXPECT_EQ(ZRVpivotin(env, lp, rows.data(), listed), 0);
  EXPECT_EQ(warnings, "All indicated row variables are basic.\n");
  // The tableau queries work on the new basis.
  std::vector<double> col(a.rows);
  EXPECT_EQ(ZRVbinvcol(env, lp, 0, col.data()), 0);
}

TEST_P(PivotInOutTest, FixedBasicColumnsPivotOut) {
  const LpArrays a = arrays_of(mixed_lp());
  ZRVLPptr lp = load(a);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  std::vector<int> cstat(a.cols), rstat(a.rows);
  std::vector<double> x(a.cols);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, a.cols - 1), 0);
  // Every basic structural column fixed at its optimal value.
  std::vector<int> fixed;
  LpArrays b = a;
  for (int j = 0; j < a.cols; ++j) {
    if (cstat[j] != 1) continue;
    fixed.push_back(j);
    char kind = 'B';
    ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &kind, &x[j]), 0);
    b.lb[j] = b.ub[j] = x[j];
  }
  ASSERT_FALSE(fixed.empty());
  results.clear();
  ASSERT_EQ(ZRVpivotout(env, lp, fixed.data(), static_cast<int>(fixed.size())), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 6);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  for (int j : fixed) EXPECT_NE(cstat[j], 1) << "column " << j;
  EXPECT_NE(results.find("pivoted out"), std::string::npos) << results;
  expect_values_of_basis(lp, b);
  // The result is the start of the next run, which finds the optimum.
  EXPECT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
}

INSTANTIATE_TEST_SUITE_P(Scaling, PivotInOutTest, ::testing::Values(-1, 0),
                         [](const auto &info) { return info.param < 0 ? std::string("off") : std::string("on"); });

TEST_F(QueryTest, PivotInAndOutRefuseBadInput) {
  const LpArrays a = arrays_of(mixed_lp());
  ZRVLPptr lp = load(a);
  int row[1] = {0}, col[1] = {0};
  EXPECT_EQ(ZRVpivotin(env, lp, row, 1), 1262);
  EXPECT_EQ(ZRVpivotout(env, lp, col, 1), 1262);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);

  struct Case {
    const char *what;
    int (*call)(ZRVENVptr, ZRVLPptr);
    int status;
    const char *message;  // expected text on the error channel, once
  };
  const Case cases[] = {
      {"in: negative count", [](ZRVENVptr e, ZRVLPptr p) { int r[1] = {0}; return ZRVpivotin(e, p, r, -1); }, 1003,
       nullptr},
      {"in: count above rows", [](ZRVENVptr e, ZRVLPptr p) { int r[5] = {0}; return ZRVpivotin(e, p, r, 5); }, 1003,
       nullptr},
      {"in: no list", [](ZRVENVptr e, ZRVLPptr p) { return ZRVpivotin(e, p, nullptr, 1); }, 1004, nullptr},
      {"in: row out of range", [](ZRVENVptr e, ZRVLPptr p) { int r[2] = {1, 4}; return ZRVpivotin(e, p, r, 2); },
       1203, "Row index 4 out of range"},
      {"out: column out of range",
       [](ZRVENVptr e, ZRVLPptr p) { int c[2] = {-3, 0}; return ZRVpivotout(e, p, c, 2); }, 1201,
       "Column index -3 out of range"},
      {"out: not fixed", [](ZRVENVptr e, ZRVLPptr p) { int c[1] = {1}; return ZRVpivotout(e, p, c, 1); }, 1221,
       nullptr},
      {"out: count above columns", [](ZRVENVptr e, ZRVLPptr p) { int c[5] = {0}; return ZRVpivotout(e, p, c, 5); },
       1003, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    EXPECT_EQ(c.call(env, lp), c.status);
    EXPECT_EQ(errors_lines(), 1) << errors;
    if (c.message) {
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
  }
  // Empty lists warn and succeed.
  warnings.clear();
  EXPECT_EQ(ZRVpivotin(env, lp, nullptr, 0), 0);
  EXPECT_EQ(ZRVpivotout(env, lp, nullptr, 0), 0);
  EXPECT_EQ(warnings, "No rows to pivot in.\nNo variables to pivot out.\n");
  // A fixed column that is nonbasic needs nothing.
  std::vector<int> cstat(a.cols), rstat(a.rows);
  std::vector<double> x(a.cols, 0.0);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, a.cols - 1), 0);
  int j = static_cast<int>(std::find(cstat.begin(), cstat.end(), 0) - cstat.begin());
  ASSERT_LT(j, a.cols);
  char kind = 'B';
  double at = a.lb[j];
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &kind, &at), 0);
  warnings.clear();
  EXPECT_EQ(ZRVpivotout(env, lp, &j, 1), 0);
  EXPECT_EQ(warnings, "All indicated variables are nonbasic.\n");
  // A start holding values is not a basis to pivot in.
  int basic = static_cast<int>(std::find(cstat.begin(), cstat.end(), 1) - cstat.begin());
  ASSERT_LT(basic, a.cols);
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &basic, &kind, &x[basic]), 0);
  ASSERT_EQ(ZRVcopystart(env, lp, cstat.data(), rstat.data(), x.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVpivotout(env, lp, &basic, 1), 1255);
}

}  // namespace
