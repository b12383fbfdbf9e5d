// The basis interface checked against dense facts computed here from the
// exported header and the model's own arrays: rows and columns of B^-1 and
// B^-1 A, the solves, header positions, the dual weights of new rows, the
// partial basis, and the proofs of infeasibility and unboundedness, each
// verified with the test's own arithmetic on the model.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "query_fixture.h"

namespace {

// A model is held twice here: as plain arrays that the tests compute with, and as a problem loaded
// into the shared env that the library solves. The usual order is load, solve, check the status,
// then query, since a query before the solve is refused. The header read after the solve fixes the
// order of the basis, so the dense inverse is built from it and its row p belongs to header
// position p. Tests of refusals compare exact status codes and clear the collected messages before
// counting them. Certificates and rays are judged by signs, bounds and row activities, not by a
// stored answer.
class TableauTest : public ScaledQueryTest {
 protected:

  // Every tableau query of the solved problem against the dense inverse.
  void check_tableau(ZRVLPptr lp, const LpArrays &a) {
    const int m = a.rows, n = a.cols;
    // An entry of head is a column index when it is 0 or more, and otherwise stands for the row -1
    // - head[i]: -3 means the own column of row 2.
    std::vector<int> head(m);
    std::vector<double> xb(m);
    ASSERT_EQ(ZRVgetbhead(env, lp, head.data(), xb.data()), 0);
    const Dense Binv = dense_inverse(basis_of(a, head));
    const double tol = 1e-8;
    // One buffer serves the queries that return m values and those that return n, so it is sized
    // for the larger.
    std::vector<double> out(std::max(m, n) + 1);
    for (int i = 0; i < m; ++i) {
      std::vector<double> col(m), row(m);
      for (int k = 0; k < m; ++k) col[k] = Binv[k][i], row[k] = Binv[i][k];
      ASSERT_EQ(ZRVbinvcol(env, lp, i, out.data()), 0);
      expect_near_vec(out, col, tol, "binvcol " + std::to_string(i));
      // Negative indices select a row's own column. The expected answer is the plain column i of
      // the inverse whatever the row's sense, so no sign of a slack enters here.
      ASSERT_EQ(ZRVbinvacol(env, lp, -1 - i, out.data()), 0);
      expect_near_vec(out, col, tol, "binvacol of row " + std::to_string(i));
      ASSERT_EQ(ZRVbinvrow(env, lp, i, out.data()), 0);
      expect_near_vec(out, row, tol, "binvrow " + std::to_string(i));
      // Row i of B^-1 A: exact unit values on the basic columns.
      ASSERT_EQ(ZRVbinvarow(env, lp, i, out.data()), 0);
      for (int j = 0; j < n; ++j) {
        const std::vector<double> aj = model_column(a, j);
        const double want = std::inner_product(row.begin(), row.end(), aj.begin(), 0.0);
        const bool basic = std::find(head.begin(), head.end(), j) != head.end();
        if (basic) {
          // Compared without a tolerance, since B^-1 B is the identity. With head = {3, -1},
          // column 3 must read exactly 1 in row 0 and exactly 0 in row 1.
          EXPECT_EQ(out[j], head[i] == j ? 1.0 : 0.0) << "binvarow " << i << " basic column " << j;
        } else {
          // The tolerance grows with the entry: a value of 500 may be off by 5e-6, while anything
          // below 1 in size may be off by 1e-8.
          EXPECT_NEAR(out[j], want, tol * std::max(1.0, std::fabs(want))) << "binvarow " << i << " column " << j;
        }
      }
      // No position is -7, so a call that leaves pos unwritten fails the comparison below.
      int pos = -7;
      // The query takes either a row or a column, with -1 for the unused one. A header entry of -3
      // is turned back into row 2 and must be found at the position it was read from.
      EXPECT_EQ(head[i] >= 0 ? ZRVgetijrow(env, lp, -1, head[i], &pos) : ZRVgetijrow(env, lp, -1 - head[i], -1, &pos),
                0);
      EXPECT_EQ(pos, i);
    }
    for (int j = 0; j < n; ++j) {
      ASSERT_EQ(ZRVbinvacol(env, lp, j, out.data()), 0);
      expect_near_vec(out, times(Binv, model_column(a, j)), tol, "binvacol " + std::to_string(j));
    }
    // Solves with a vector of mixed signs and sizes.
    std::vector<double> v(m), w(m);
    // The first entries are -1.5, 1.5, 2.25 and -6, so that errors of sign or order do not cancel
    // out.
    for (int i = 0; i < m; ++i) v[i] = (i % 3 == 0 ? -1.5 : 0.75) * (1 + i % 7);
    // Both solves overwrite their argument. Copying v again before the second one keeps it from
    // working on the result of the first.
    w = v;
    ASSERT_EQ(ZRVftran(env, lp, w.data()), 0);
    expect_near_vec(w, times(Binv, v), tol, "ftran");
    // The second solve gives v' B^-1, which is the transposed inverse times v. Building the
    // transpose lets the same product helper compute the expected vector.
    Dense BinvT(m, std::vector<double>(m));
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < m; ++k) BinvT[i][k] = Binv[k][i];
    w = v;
    ASSERT_EQ(ZRVbtran(env, lp, w.data()), 0);
    expect_near_vec(w, times(BinvT, v), tol, "btran");
  }
};

TEST_P(TableauTest, QueriesEqualTheDenseInverseOfTheBasis) {
  std::vector<std::pair<std::string, LpArrays>> models = {{"mixed", arrays_of(mixed_lp())}};
  // Kept parallel to models: entry k of one belongs to entry k of the other, so both grow together
  // below. A Netlib model that cannot be loaded is left out of both, and the hand-made one still
  // runs.
  std::vector<ZRVLPptr> lps = {load(models[0].second)};
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    LpArrays a;
    if (ZRVLPptr lp = netlib(name, &a)) {
      models.push_back({name, a});
      lps.push_back(lp);
    }
  }
  for (size_t k = 0; k < models.size(); ++k) {
    SCOPED_TRACE(models[k].first);
    ASSERT_EQ(ZRVdualopt(env, lps[k]), 0);
    ASSERT_EQ(ZRVgetstat(env, lps[k]), 1);
    // A failed ASSERT inside check_tableau returns from that helper alone, so the loop goes on to
    // the next model.
    check_tableau(lps[k], models[k].second);
  }
}

// Test names may not contain a minus sign, so -1 is spelled "off" while 0 and 1 become "mode0" and
// "mode1".
INSTANTIATE_TEST_SUITE_P(Scaling, TableauTest, ::testing::Values(-1, 0, 1),
                         [](const auto &info) { return info.param < 0 ? std::string("off") : "mode" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Refusals.

TEST_F(QueryTest, TableauQueriesRefuseBadInputAndMissingFactors) {
  ZRVLPptr lp = load(arrays_of(mixed_lp()));
  std::vector<double> v(8);
  int pos = 5;
  // Before a solve: no factor, no basic solution.
  EXPECT_EQ(ZRVbinvrow(env, lp, 0, v.data()), 1258);
  EXPECT_EQ(ZRVftran(env, lp, v.data()), 1258);
  EXPECT_EQ(ZRVgetbhead(env, lp, nullptr, nullptr), 1217);
  EXPECT_EQ(ZRVgetijrow(env, lp, 0, -1, &pos), 1217);
  // The position is reset to -1 even though the call failed; it held 5 before.
  EXPECT_EQ(pos, -1);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(ZRVgetbhead(env, lp, nullptr, nullptr), 0);
  struct Case {
    const char *what;
    // One signature for all the queries: captureless lambdas convert to this pointer, and each
    // uses the output it needs, x for values or o for a position.
    int (*call)(ZRVENVptr, ZRVLPptr, double *, int *);
    int status;
  };
  // The model has 4 rows and 4 columns, so 4 is the first index past either end. In the column
  // query -5 decodes to row -1 - (-5) = 4, which is past the end as well.
  const Case cases[] = {
      {"binvcol row 4", [](ZRVENVptr e, ZRVLPptr p, double *x, int *) { return ZRVbinvcol(e, p, 4, x); }, 1200},
      {"binvrow row -1", [](ZRVENVptr e, ZRVLPptr p, double *x, int *) { return ZRVbinvrow(e, p, -1, x); }, 1200},
      {"binvarow row 4", [](ZRVENVptr e, ZRVLPptr p, double *x, int *) { return ZRVbinvarow(e, p, 4, x); }, 1200},
      {"binvacol column 4", [](ZRVENVptr e, ZRVLPptr p, double *x, int *) { return ZRVbinvacol(e, p, 4, x); }, 1200},
      {"binvacol row 4", [](ZRVENVptr e, ZRVLPptr p, double *x, int *) { return ZRVbinvacol(e, p, -5, x); }, 1200},
      {"binvcol null", [](ZRVENVptr e, ZRVLPptr p, double *, int *) { return ZRVbinvcol(e, p, 0, nullptr); }, 1004},
      {"binvarow null", [](ZRVENVptr e, ZRVLPptr p, double *, int *) { return ZRVbinvarow(e, p, 0, nullptr); }, 1004},
      {"ftran null", [](ZRVENVptr e, ZRVLPptr p, double *, int *) { return ZRVftran(e, p, nullptr); }, 1004},
      {"btran null", [](ZRVENVptr e, ZRVLPptr p, double *, int *) { return ZRVbtran(e, p, nullptr); }, 1004},
      {"ijrow null", [](ZRVENVptr e, ZRVLPptr p, double *, int *) { return ZRVgetijrow(e, p, 0, -1, nullptr); }, 1004},
      {"ijrow both", [](ZRVENVptr e, ZRVLPptr p, double *, int *o) { return ZRVgetijrow(e, p, 0, 0, o); }, 1200},
      {"ijrow neither", [](ZRVENVptr e, ZRVLPptr p, double *, int *o) { return ZRVgetijrow(e, p, -1, -1, o); }, 1251},
      {"ijrow row 4", [](ZRVENVptr e, ZRVLPptr p, double *, int *o) { return ZRVgetijrow(e, p, 4, -1, o); }, 1200},
      {"ijrow column 4", [](ZRVENVptr e, ZRVLPptr p, double *, int *o) { return ZRVgetijrow(e, p, -1, 4, o); }, 1200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    // Set to a value that differs from -1, so that the check below sees what this call wrote.
    pos = 9;
    EXPECT_EQ(c.call(env, lp, v.data(), &pos), c.status);
    EXPECT_GE(errors_lines(), 1);  // every failure is reported
    // rfind with start 0 is a prefix test. The null case is left out because it never receives
    // pos, which therefore still holds 9.
    if (std::string(c.what).rfind("ijrow", 0) == 0 && c.status != 1004) {
      EXPECT_EQ(pos, -1);
    }
  }
}

// ---------------------------------------------------------------------------
// Weights of new rows.

TEST_F(QueryTest, WeightsOfNewRowsEqualTheDenseFormulas) {
  // The expected weights are computed from the unscaled arrays, so scaling is switched off before
  // the solve.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, -1), 0);
  const LpArrays a = arrays_of(mixed_lp());
  ZRVLPptr lp = load(a);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  const int m = a.rows, n = a.cols;
  std::vector<int> head(m), cstat(n), rstat(m);
  ASSERT_EQ(ZRVgetbhead(env, lp, head.data(), nullptr), 0);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  const Dense Binv = dense_inverse(basis_of(a, head));
  // Four rows: one over every column, one on a single basic column, one on
  // nonbasic columns only (steepest-edge weight exactly 1), and an empty one
  // (full-norm weight exactly 2).
  std::vector<std::vector<double>> rows(4, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j) rows[0][j] = 1.0 + j;
  int basic_col = -1, nonbasic_col = -1;
  // The conditional yields a variable to assign to, so each index ends at the last column of its
  // kind. With cstat = {1, 0, 1, 2}, basic_col becomes 2 and nonbasic_col 3.
  for (int j = 0; j < n; ++j) (cstat[j] == 1 ? basic_col : nonbasic_col) = j;
  // Either index would still be -1 if the basis had no such column, and it is used as a subscript
  // just below.
  ASSERT_GE(basic_col, 0);
  ASSERT_GE(nonbasic_col, 0);
  rows[1][basic_col] = -3.0;
  rows[2][nonbasic_col] = 2.5;
  // Starts of the rows in ind and val, closed by the total count. The four rows hold 4, 1, 1 and 0
  // entries, giving {0, 4, 5, 6, 6}; the repeated 6 marks the empty row.
  std::vector<int> beg = {0}, ind;
  std::vector<double> val;
  for (const auto &r : rows) {
    for (int j = 0; j < n; ++j)
      if (r[j] != 0.0) ind.push_back(j), val.push_back(r[j]);
    beg.push_back(static_cast<int>(ind.size()));
  }
  std::vector<double> w2(4), w3(4);
  ASSERT_EQ(ZRVgetweight(env, lp, 4, beg.data(), ind.data(), val.data(), w2.data(), 2), 0);
  ASSERT_EQ(ZRVgetweight(env, lp, 4, beg.data(), ind.data(), val.data(), w3.data(), 3), 0);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // y = a_B B^-1: the new row's basic part through the inverse.
    std::vector<double> y(m, 0.0);
    // Position p of the header pairs with row p of the inverse. Positions held by a row's own
    // column add nothing, because the new row has no coefficient there.
    for (int p = 0; p < m; ++p)
      if (head[p] >= 0)
        for (int i = 0; i < m; ++i) y[i] += rows[k][head[p]] * Binv[p][i];
    // The new row extends the inverse by the row (-y, 1), whose squared length is 1 plus the
    // squares of y. The full weight starts one higher and also adds the squared tableau entries
    // computed below.
    double se = 1.0, full = 2.0;
    for (double v : y) se += v * v, full += v * v;
    // The tableau row over the nonbasic columns: structural ones not fixed,
    // slack and range columns of rows whose own variable is nonbasic.
    for (int j = 0; j < n; ++j) {
      // The tableau entry of a basic column is zero in exact arithmetic; computing it would add
      // rounding noise.
      if (cstat[j] == 1) continue;
      const std::vector<double> aj = model_column(a, j);
      const double t = rows[k][j] - std::inner_product(y.begin(), y.end(), aj.begin(), 0.0);
      full += t * t;
    }
    for (int r = 0; r < m; ++r) {
      if (rstat[r] == 1 || a.sense[r] == 'E') continue;
      // The new row is zero in this column, so just the product with y remains. The column has its
      // one entry in row r, and the model supplies its sign.
      const double t = -y[r] * model_column(a, -1 - r)[r];
      full += t * t;
    }
    // Both weights are at least 1, so a relative tolerance cannot shrink to nothing.
    EXPECT_NEAR(w2[k], se, 1e-9 * se);
    EXPECT_NEAR(w3[k], full, 1e-9 * full);
  }
  // Exact equality holds because y is zero for this row: nothing is added to the starting value.
  EXPECT_EQ(w2[2], 1.0);
  EXPECT_EQ(w3[3], 2.0);
}

TEST_F(QueryTest, WeightsRefuseBadInput) {
  ZRVLPptr lp = load(arrays_of(mixed_lp()));
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  // Column 7 is outside the 4-column model, and down has begins that decrease.
  int beg[2] = {0, 1}, ind[1] = {7}, good[1] = {1}, down[2] = {1, 0};
  double val[1] = {1.0}, w[1] = {0};
  // No rows: a warning and success, whatever the indicator.
  EXPECT_EQ(ZRVgetweight(env, lp, 0, nullptr, nullptr, nullptr, nullptr, 99), 0);
  EXPECT_NE(warnings.find("Warning:  No weights computed.\n"), std::string::npos);
  // From here each call spoils one argument of an otherwise valid request, so the status shows
  // which check answered.
  EXPECT_EQ(ZRVgetweight(env, lp, -1, beg, good, val, w, 2), 1003);
  EXPECT_EQ(ZRVgetweight(env, lp, 1, beg, good, val, w, 4), 1257);
  EXPECT_EQ(ZRVgetweight(env, lp, 1, beg, good, val, nullptr, 2), 1004);
  EXPECT_EQ(ZRVgetweight(env, lp, 1, beg, nullptr, val, w, 3), 1004);
  EXPECT_EQ(ZRVgetweight(env, lp, 1, down, good, val, w, 2), 1200);
  // A column outside the model is reported once, for both kinds.
  for (int kind : {2, 3}) {
    errors.clear();
    EXPECT_EQ(ZRVgetweight(env, lp, 1, beg, ind, val, w, kind), 1201);
    EXPECT_EQ(errors_lines(), 1) << errors;
  }
}

// ---------------------------------------------------------------------------
// Objective constant and partial basis.

TEST_F(QueryTest, ObjectiveOffsetAndPartialBasis) {
  DenseLp d = mixed_lp();
  // The columns cover the cases of the default status: [0, 5] starts at its lower bound (0), a
  // column with just the upper bound 4 starts there (2), and the last two count as free (3).
  d.lb = {0, -1e20, -1e20, -1e18};
  d.ub = {5, 4, 1e20, 1e18};
  ZRVLPptr lp = load(arrays_of(d));
  // Starts at 1 so that reading 0 shows the call wrote it.
  double offset = 1;
  EXPECT_EQ(ZRVgetobjoffset(env, lp, &offset), 0);
  EXPECT_EQ(offset, 0.0);
  ASSERT_EQ(ZRVchgobjoffset(env, lp, 2.5), 0);
  EXPECT_EQ(ZRVgetobjoffset(env, lp, &offset), 0);
  EXPECT_EQ(offset, 2.5);
  EXPECT_EQ(ZRVgetobjoffset(env, lp, nullptr), 1004);

  // Both counts 0: every row basic, every column by its bounds (finite
  // below 1e17 in magnitude: -1e18 counts as infinite).
  Problem *p = ilp(lp);
  ASSERT_EQ(ZRVcopypartialbase(env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_NE(p->start, nullptr);
  EXPECT_EQ(std::vector<int>(p->start->cstat, p->start->cstat + 4), (std::vector<int>{0, 2, 3, 3}));
  EXPECT_EQ(std::vector<int>(p->start->rstat, p->start->rstat + 4), (std::vector<int>{1, 1, 1, 1}));
  // Listed entries win; the last listing of a column counts.
  int ci[3] = {2, 0, 2}, cs[3] = {1, 2, 0}, ri[1] = {3}, rs[1] = {0};
  // Column 2 is given 1 and then 0, so it ends at 0; column 0 gets 2. Columns 1 and 3 are not
  // listed and take 2 and 3 from their bounds. Row 3 alone leaves the basis.
  ASSERT_EQ(ZRVcopypartialbase(env, lp, 3, ci, cs, 1, ri, rs), 0);
  EXPECT_EQ(std::vector<int>(p->start->cstat, p->start->cstat + 4), (std::vector<int>{2, 2, 0, 3}));
  EXPECT_EQ(std::vector<int>(p->start->rstat, p->start->rstat + 4), (std::vector<int>{1, 1, 1, 0}));

  // Indices and statuses are checked with the data check off (its default);
  // a refused call keeps the start it found.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 0), 0);
  int bad_col[1] = {4}, bad_row[1] = {-1}, bad_stat[1] = {4}, one[1] = {1};
  struct Case {
    int ccnt;
    int *cind, *cst;
    int rcnt;
    int *rind, *rst;
    int status;
  } cases[] = {
      {1, bad_col, one, 0, nullptr, nullptr, 1201}, {0, nullptr, nullptr, 1, bad_row, one, 1203},
      {1, one, bad_stat, 0, nullptr, nullptr, 1253}, {-1, nullptr, nullptr, 0, nullptr, nullptr, 1003},
      {0, nullptr, nullptr, -2, nullptr, nullptr, 1003}, {1, nullptr, one, 0, nullptr, nullptr, 1004},
      {0, nullptr, nullptr, 1, one, nullptr, 1004},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    errors.clear();
    EXPECT_EQ(ZRVcopypartialbase(env, lp, c.ccnt, c.cind, c.cst, c.rcnt, c.rind, c.rst), c.status);
    EXPECT_EQ(errors_lines(), 1) << errors;
    // Still the statuses of the last accepted call.
    EXPECT_EQ(std::vector<int>(p->start->cstat, p->start->cstat + 4), (std::vector<int>{2, 2, 0, 3}));
  }
}

// ---------------------------------------------------------------------------
// Farkas certificates.

// The test's own certificate value: y'b minus, for every column, the bound
// its y-weighted column would need (range columns of 'R' rows included);
// also the sign test of y and whether an infinite bound was needed.
struct Certificate {
  // A positive value proves infeasibility. With the signs right, any feasible x has y'Ax >= y'b,
  // while the bounds cap y'Ax at the amount subtracted. For x <= 1 and x >= 3 with y = (-1, 1),
  // the weighted column is 0 and the value is -1 + 3 = 2.
  double value = 0.0;
  bool signs_ok = true;
  // Set when the cap on y'Ax would be infinite, in which case y proves nothing.
  bool needs_infinite = false;
};

Certificate certificate_of(const LpArrays &a, const std::vector<double> &y) {
  Certificate c;
  for (int i = 0; i < a.rows; ++i) {
    c.value += y[i] * a.rhs[i];
    // Multiplying by y must turn each row into a "greater or equal" inequality, so an 'L' row
    // needs y <= 0 and a 'G' row y >= 0. Equality and ranged rows may take either sign.
    if ((a.sense[i] == 'L' && y[i] > 0) || (a.sense[i] == 'G' && y[i] < 0)) c.signs_ok = false;
  }
  auto term = [&](double s, double lo, double up) {
    if (std::fabs(s) <= 1e-13) return;
    // Picks the bound that makes s times x largest. For x in [0, 5], s = 2 takes 5 and subtracts
    // 10, while s = -2 takes 0.
    const double bound = s > 0 ? up : lo;
    // An infinite bound is never multiplied in, as it would swamp the sum. Weights up to 1e-7 are
    // dropped as rounding; larger ones spoil the certificate.
    if (std::fabs(bound) >= 1e20) {
      if (std::fabs(s) > 1e-7) c.needs_infinite = true;
      return;
    }
    c.value -= bound * s;
  };
  for (int j = 0; j < a.cols; ++j) {
    double s = 0.0;
    for (int k = a.beg[j]; k < a.beg[j + 1]; ++k) s += y[a.ind[k]] * a.val[k];
    term(s, a.lb[j], a.ub[j]);
  }
  for (int i = 0; i < a.rows; ++i)
    if (a.sense[i] == 'R') term(-y[i], std::min(0.0, a.rng[i]), std::max(0.0, a.rng[i]));
  return c;
}

class FarkasTest : public ScaledQueryTest {
 protected:
  void expect_certificate(ZRVLPptr lp, const LpArrays &a) {
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 3);
    // The dual simplex must have reached the verdict, since an infeasible LP solved by the primal
    // one yields no certificate.
    ASSERT_EQ(ZRVgetmethod(env, lp), 2);
    std::vector<double> y(a.rows + 1, 0.0);
    double proof = 0, proof_only = 0;
    ASSERT_EQ(ZRVdualfarkas(env, lp, y.data(), &proof), 0);
    // The vector is optional, and leaving it out must not change the proof value at all.
    ASSERT_EQ(ZRVdualfarkas(env, lp, nullptr, &proof_only), 0);
    EXPECT_EQ(proof_only, proof);
    const Certificate c = certificate_of(a, y);
    EXPECT_TRUE(c.signs_ok);
    EXPECT_FALSE(c.needs_infinite);
    EXPECT_GT(c.value, 1e-9);
    EXPECT_NEAR(proof, c.value, 1e-8 * std::max(1.0, std::fabs(c.value)));
  }
};

TEST_P(FarkasTest, HandMadeInfeasibleLps) {
  const DenseLp two = crossed_rows_lp();
  // Bounds that make an equality and a ranged row unreachable.
  DenseLp boxed = mixed_lp();
  // The last three columns now add up to at most 1.5, far short of the 10 their equality needs.
  boxed.ub = {5, 0.5, 0.5, 0.5};
  boxed.rhs[2] = 0.1;  // x1 + x2 + x3 = 10 cannot be met
  for (const DenseLp &d : {two, boxed}) {
    const LpArrays a = arrays_of(d);
    expect_certificate(load(a), a);
  }
}

TEST_P(FarkasTest, NetlibModelsWithTheObjectiveCutBelowTheOptimum) {
  int ran = 0;
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend"}) {
    SCOPED_TRACE(name);
    LpArrays a;
    ZRVLPptr lp = netlib(name, &a);
    if (!lp) continue;
    ++ran;
    // c'x <= z* - 1 (the models minimize).
    ASSERT_EQ(a.objsen, 1);
    std::vector<int> ind, beg = {0};
    std::vector<double> val;
    for (int j = 0; j < a.cols; ++j)
      if (a.obj[j] != 0.0) ind.push_back(j), val.push_back(a.obj[j]);
    // The known optimum includes the objective constant, but the new row holds c'x alone. With an
    // optimum of 100 and a constant of 10 the limit is 89.
    double rhs = netlib_optimum(name) - 1.0 - a.offset;
    char sense = 'L';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, beg.data(), ind.data(),
                         val.data(), nullptr, nullptr),
              0);
    // The arrays must be read again after the row is added; otherwise y would have one entry more
    // than the rows the certificate is computed from.
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    expect_certificate(lp, a);
  }
  if (!ran) GTEST_SKIP() << "no Netlib model found in " << test_data_dir();
}

INSTANTIATE_TEST_SUITE_P(Scaling, FarkasTest, ::testing::Values(-1, 0),
                         [](const auto &info) { return info.param < 0 ? std::string("off") : std::string("on"); });

TEST_F(QueryTest, FarkasAndRayNeedTheirProofs) {
  ZRVLPptr lp = load(arrays_of(mixed_lp()));
  double y[4], proof = 0, z[4];
  EXPECT_EQ(ZRVdualfarkas(env, lp, y, &proof), 1265);
  EXPECT_EQ(ZRVgetray(env, lp, z), 1254);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_EQ(ZRVdualfarkas(env, lp, y, &proof), 1265);
  EXPECT_EQ(ZRVgetray(env, lp, z), 1254);
  // The null pointer is reported although there is no ray either, so the argument is checked
  // first.
  EXPECT_EQ(ZRVgetray(env, lp, nullptr), 1004);
  // An infeasible LP proved by the primal simplex has no dual certificate.
  ZRVLPptr inf = load(arrays_of(crossed_rows_lp()));
  ASSERT_EQ(ZRVprimopt(env, inf), 0);
  ASSERT_EQ(ZRVgetstat(env, inf), 3);
  EXPECT_EQ(ZRVdualfarkas(env, inf, y, &proof), 1265);
}

// ---------------------------------------------------------------------------
// Rays.

struct RayCase {
  const char *name;
  DenseLp lp;
};

std::vector<RayCase> ray_cases() {
  // min -x0 - x1 with x0 - x1 <= 1: unbounded along (1, 1).
  DenseLp a;
  a.obj = {-1, -1};
  a.lb = {0, 0};
  a.ub = {1e20, 1e20};
  a.a = {{1, -1}};
  a.sense = {'L'};
  a.rhs = {1};
  // Four senses, a free and a boxed column; x3 (free, cost -1) can grow
  // along x3 = x4 with the ranged and equality rows held.
  DenseLp b;
  // The ray is (0, 0, 0, 1, 1): the second row changes by 1 - 1, the last by 2 - 2, the others not
  // at all, and the cost falls by 1 per unit step.
  b.obj = {1, 0, 2, -1, 0};
  b.lb = {0, -1, 0, -1e20, 0};
  b.ub = {4, 1, 1e20, 1e20, 1e20};
  b.a = {{1, 1, 1, 0, 0}, {0, 1, 0, 1, -1}, {1, 0, -1, 0, 0}, {0, 0, 1, 2, -2}};
  b.sense = {'L', 'E', 'G', 'R'};
  b.rhs = {6, 0, -3, -1};
  b.rng = {0, 0, 0, 5};
  // The same as a maximization.
  DenseLp c = a;
  c.objsen = -1;
  c.obj = {1, 1};
  return {{"two", a}, {"senses", b}, {"max", c}};
}

// Built on the unscaled-parameter-free QueryTest because it varies two values, the method and the
// scaling, and sets the scaling itself.
class RayTest : public QueryTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(RayTest, RaysOfUnboundedLpsImproveAndStayFeasible) {
  const auto [method, scaind] = GetParam();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, scaind), 0);
  for (const RayCase &rc : ray_cases()) {
    SCOPED_TRACE(rc.name);
    const LpArrays a = arrays_of(rc.lp);
    ZRVLPptr lp = load(a);
    ASSERT_EQ(method == 1 ? ZRVprimopt(env, lp) : ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 2);
    EXPECT_EQ(ZRVgetmethod(env, lp), method);
    std::vector<double> z(a.cols, 0.0);
    ASSERT_EQ(ZRVgetray(env, lp, z.data()), 0);
    const double tol = 1e-9;
    double cz = 0.0, size = 0.0;
    for (int j = 0; j < a.cols; ++j) {
      cz += a.obj[j] * z[j];
      size = std::max(size, std::fabs(z[j]));
      // A finite lower bound forbids moving down and a finite upper bound forbids moving up, so a
      // column with both must stay at zero.
      if (a.lb[j] > -1e20) {
        EXPECT_GE(z[j], -tol) << "column " << j;
      }
      if (a.ub[j] < 1e20) {
        EXPECT_LE(z[j], tol) << "column " << j;
      }
    }
    // A direction of almost zero would pass the bound and row checks trivially, so some entry has
    // to be of real size.
    EXPECT_GT(size, 0.5);
    // Multiplying by the sense makes improvement negative in both cases: for the maximization
    // along (1, 1), cz is 2 and the product -2.
    EXPECT_LT(cz * a.objsen, -tol);
    for (int i = 0; i < a.rows; ++i) {
      double az = 0.0;
      for (int j = 0; j < a.cols; ++j) az += rc.lp.a[i][j] * z[j];
      const char s = a.sense[i];
      if (s == 'L') {
        EXPECT_LE(az, tol) << "row " << i;
      } else if (s == 'G') {
        EXPECT_GE(az, -tol) << "row " << i;
      } else {
        // Equality and ranged rows are limited on both sides, so their activity may not change
        // along the ray.
        EXPECT_NEAR(az, 0.0, tol) << "row " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, RayTest, ::testing::Combine(::testing::Values(1, 2), ::testing::Values(-1, 0)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param) == 1 ? "primal" : "dual") +
                                  (std::get<1>(info.param) < 0 ? "_unscaled" : "_scaled");
                         });

}  // namespace
