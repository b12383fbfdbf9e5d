// Quadratic constraints: the normal form they are stored in, the problem
// types they make, names, deletions of constraints and columns, the queries
// at a point and the refusals of bad input, through the exported interface
// (and the storage itself where the interface cannot reach a case).
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "qp/qcstore.h"
#include "solution/quality.h"
#include "qp_fixture.h"
#include "tests/alloc_failure.h"

namespace {

// One quadratic coefficient. The comparison is exact, with no tolerance, so expected values in the
// tests must be numbers that binary arithmetic reproduces, such as 1.5 + 1.5 = 3.0.
struct Triplet {
  int row, col;
  double val;
  bool operator==(const Triplet &o) const { return row == o.row && col == o.col && val == o.val; }
};

// One constraint as the query returned it. lind and lval run in parallel, entry k of one belonging
// to entry k of the other. There is no operator==, so the tests compare field by field and a
// failure tells which part differs.
struct Stored {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<Triplet> quad;
  double rhs = 0;
  char sense = 0;
};

// The helpers work on whatever problem lp points to at the time of the call, which lets a test
// point it at another problem and read that one with the same code.
class QconstrTest : public QpTest {
 protected:
  // Hands back the status instead of asserting on it, so the same helper serves both the adds that
  // must work and the ones that must be refused.
  int add(const std::vector<int> &lind, const std::vector<double> &lval, const std::vector<Triplet> &quad,
          char sense = 'L', double rhs = 1.0, const char *name = nullptr) {
    std::vector<int> r, c;
    std::vector<double> v;
    for (const Triplet &t : quad) r.push_back(t.row), c.push_back(t.col), v.push_back(t.val);
    // data() of an empty vector may be null, and a null array is an error of its own, so one
    // unused element is appended to each.
    r.push_back(0), c.push_back(0), v.push_back(0);  // never empty arrays
    std::vector<int> li = lind;
    std::vector<double> lv = lval;
    li.push_back(0), lv.push_back(0);
    // The counts come from the caller's vectors, not from the padded copies. With one linear entry
    // and one triplet the arrays hold two elements each, but 1 and 1 are passed and the padding is
    // never part of the constraint.
    return ZRVaddqconstr(env, lp, static_cast<int>(lind.size()), static_cast<int>(quad.size()), rhs, sense,
                         li.data(), lv.data(), r.data(), c.data(), v.data(), name);
  }
  // Asks twice: first with no room, to learn the sizes from the surplus values, then with arrays
  // large enough for everything.
  Stored get(int i) {
    Stored s;
    int lc = 0, ls = 0, qc = 0, qs = 0;
    const int size = ZRVgetqconstr(env, lp, &lc, &qc, &s.rhs, &s.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr,
                                   nullptr, 0, &qs, i);
    // A constraint without terms fits even into no room and gives 0; one with terms reports the
    // short arrays. Anything else is a real error.
    EXPECT_TRUE(size == 0 || size == ZRVERR_ARRAY_TOO_SHORT) << size;
    // The surplus is the room given minus the room needed. With no room given, three linear
    // entries make ls = -3, so nl is 3.
    const int nl = -ls, nq = -qs;
    // One element more than needed keeps the pointers non-null for an empty constraint.
    s.lind.resize(nl + 1), s.lval.resize(nl + 1);
    std::vector<int> r(nq + 1), c(nq + 1);
    std::vector<double> v(nq + 1);
    EXPECT_EQ(ZRVgetqconstr(env, lp, &lc, &qc, &s.rhs, &s.sense, s.lind.data(), s.lval.data(), nl + 1, &ls, r.data(),
                            c.data(), v.data(), nq + 1, &qs, i),
              0);
    // Cuts off the spare element, since the tests compare whole vectors.
    s.lind.resize(lc), s.lval.resize(lc);
    for (int k = 0; k < qc; ++k) s.quad.push_back({r[k], c[k], v[k]});
    return s;
  }
  // A failure comes back as text, '#' and the status, so that one string comparison covers both
  // the name and the error: "#1219" means status 1219. The buffer holds names of up to 63
  // characters.
  std::string name(int i) {
    char buf[64] = {};
    int surplus = 0;
    const int st = ZRVgetqconstrname(env, lp, buf, sizeof buf, &surplus, i);
    return st ? "#" + std::to_string(st) : std::string(buf);
  }
};

// The normal form: lower triangle, sorted by column then row, each pair once
// with the whole coefficient, zeros kept, linear duplicates summed at the
// first position.
TEST_F(QconstrTest, StoredInNormalForm) {
  // The cases below use column indices up to 7.
  columns(8);
  // What is passed in (lind, lval, in) and what the query must give back (out, lind_out,
  // lval_out).
  struct Case {
    const char *what;
    std::vector<int> lind;
    std::vector<double> lval;
    std::vector<Triplet> in, out;
    std::vector<int> lind_out;
    std::vector<double> lval_out;
  } cases[] = {
      {"mirror pair merges", {}, {}, {{2, 5, 1.5}, {5, 2, 1.5}}, {{5, 2, 3.0}}, {}, {}},
      {"upper triangle swapped", {}, {}, {{1, 6, 2.0}}, {{6, 1, 2.0}}, {}, {}},
      {"cancelling values keep a zero", {}, {}, {{1, 1, 2.0}, {1, 1, -2.0}}, {{1, 1, 0.0}}, {}, {}},
      {"zero kept", {3}, {0.0}, {{4, 4, 0.0}}, {{4, 4, 0.0}}, {3}, {0.0}},
      {"sorted by column then row",
       {},
       {},
       {{7, 3, 1}, {3, 3, 2}, {6, 0, 3}, {7, 0, 4}, {0, 0, 5}},
       {{0, 0, 5}, {6, 0, 3}, {7, 0, 4}, {3, 3, 2}, {7, 3, 1}},
       {},
       {}},
      {"linear duplicates", {4, 2, 4}, {1, 2, 3}, {}, {}, {4, 2}, {4, 2}},
      {"linear order kept", {7, 0, 5, 0, 7}, {1, 1, 1, 1, 1}, {}, {}, {7, 0, 5}, {2, 2, 1}},
      {"empty constraint", {}, {}, {}, {}, {}, {}},
  };
  // Adds append at the end, so i is the index of the constraint just added, and after the loop it
  // is the number of cases.
  int i = 0;
  for (const Case &c : cases) {
    // 'G' and 2.5 differ from the defaults of add and of Stored, so a sense or right-hand side
    // that got lost on the way would show.
    ASSERT_EQ(add(c.lind, c.lval, c.in, 'G', 2.5), 0) << c.what;
    const Stored s = get(i++);
    EXPECT_EQ(s.quad, c.out) << c.what;
    // In "linear duplicates" the two entries of column 4 add up to 1 + 3 = 4 in the place of the
    // first, and column 2 keeps its 2. The expected {4, 2} and {4, 2} are therefore columns and
    // values that happen to look alike.
    EXPECT_EQ(s.lind, c.lind_out) << c.what;
    EXPECT_EQ(s.lval, c.lval_out) << c.what;
    EXPECT_EQ(s.sense, 'G') << c.what;
    EXPECT_EQ(s.rhs, 2.5) << c.what;
  }
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), i);
}

// Where the whole symmetric matrix is given (the MPS section), each
// off-diagonal pair must come twice with equal values and each diagonal once.
TEST(QconstrStorage, SymmetricInput) {
  // The same triplets can be fine for the ordinary add, which sums a repeated diagonal and accepts
  // a lone off-diagonal entry. Here both are refused. The NaN pair fails too: NaN equals nothing,
  // itself included, so its two values never count as equal.
  struct Case {
    std::vector<Triplet> in;
    int status;
  } cases[] = {
      {{{2, 5, 1.5}, {5, 2, 1.5}}, 0},
      {{{2, 5, 1.5}}, QC_STATUS_NOT_SYMMETRIC},
      {{{3, 3, 1.0}, {3, 3, 1.0}}, QC_STATUS_NOT_SYMMETRIC},
      {{{2, 5, 1.5}, {5, 2, 1.0}}, QC_STATUS_NOT_SYMMETRIC},
      {{{2, 5, NAN}, {5, 2, NAN}}, QC_STATUS_NOT_SYMMETRIC},
  };
  for (const Case &c : cases) {
    // A fresh container for each case, so the count checked below is due to this append alone.
    QuadConstrData *d = qc_data_new();
    std::vector<int> r, k;
    std::vector<double> v;
    for (const Triplet &t : c.in) r.push_back(t.row), k.push_back(t.col), v.push_back(t.val);
    EXPECT_EQ(qc_build_append(d, 1, 0, static_cast<int64_t>(r.size()), 'L', nullptr, 0.0, nullptr, r.data(),
                              k.data(), v.data(), nullptr, nullptr),
              c.status);
    // A refused append must not leave a half-built constraint behind.
    EXPECT_EQ(d->count, c.status ? 0 : 1);
    // Only the first case is accepted, which is why the expected numbers are fixed: (2,5) and
    // (5,2) with 1.5 each become the single triplet (5,2) with 3.0. Another accepted case would
    // need expected values of its own.
    if (!c.status) {
      const QuadConstr *q = d->constraints[0];
      ASSERT_EQ(q->quad_count, 1);
      EXPECT_EQ(q->quad_row[0], 5);
      EXPECT_EQ(q->quad_col[0], 2);
      EXPECT_EQ(q->quad_val[0], 3.0);
    }
    qc_data_free(&d, nullptr);
  }
}

// The container makes the type: LP <-> QCP and MILP <-> MIQCP on the first
// add and the last deletion.
TEST_F(QconstrTest, TypeFollowsContainer) {
  // The type numbers checked here are 0 for LP, 1 for MILP, 10 for QCP and 11 for MIQCP.
  columns(3);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  ASSERT_EQ(add({0}, {1}, {{1, 1, 1}}), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
  ASSERT_EQ(add({}, {}, {{2, 2, 1}}), 0);
  // One of two constraints goes, so the type has to stay.
  ASSERT_EQ(ZRVdelqconstrs(env, lp, 0, 0), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
  // The remaining constraint has moved down to index 0, so the same range now removes the last one
  // and the type falls back.
  ASSERT_EQ(ZRVdelqconstrs(env, lp, 0, 0), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);

  // One integer column is enough to turn the LP into a MILP.
  char ctype[3] = {'I', 'C', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  ASSERT_EQ(add({0}, {1}, {{1, 1, 1}}), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 11);
  ASSERT_EQ(ZRVdelqconstrs(env, lp, 0, 0), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);

  // A type without quadratic constraints drops them; adding again works.
  ASSERT_EQ(add({0}, {1}, {{1, 1, 1}}, 'L', 1.0, "c"), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 1), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);
  ASSERT_EQ(add({0}, {1}, {{1, 1, 1}}), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 11);
  // The MIP optimizer solves the MIQCP and keeps its constraint.
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 0);
}

// Both ends of a deletion range are included, and deleting columns renumbers the terms that
// remain.
TEST_F(QconstrTest, DeletionRangesAndColumns) {
  columns(6);
  ASSERT_EQ(add({1, 2, 5}, {1, 2, 3}, {{5, 1, 4}, {3, 1, 5}}), 0);
  ASSERT_EQ(add({0}, {1}, {{2, 2, 1}}, 'L', 1.0, "second"), 0);
  // Begin after end, a negative begin, an end one past the last constraint, and a range wholly
  // past it. None of them may delete anything, not even {0, 2}, whose first part is valid.
  for (auto [b, e] : {std::pair{1, 0}, {-1, 0}, {0, 2}, {2, 2}})
    EXPECT_EQ(ZRVdelqconstrs(env, lp, b, e), ZRVERR_INDEX_RANGE) << b << ".." << e;
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 2);

  // Columns 2 and 3 go, so old column 4 becomes 2 and old column 5 becomes 3. Linear {1, 2, 5}
  // turns into {1, 3}, and the triplet (5,1) into (3,1).
  ASSERT_EQ(ZRVdelcols(env, lp, 2, 3), 0);
  const Stored s = get(0);
  EXPECT_EQ(s.lind, (std::vector<int>{1, 3}));
  EXPECT_EQ(s.lval, (std::vector<double>{1, 3}));
  // The value tells the two apart: 4 belongs to the old (5,1), while the old (3,1) with value 5
  // went with its column.
  EXPECT_EQ(s.quad, (std::vector<Triplet>{{3, 1, 4}}));
  // The triplet (2, 2) of the second constraint went with column 2.
  EXPECT_TRUE(get(1).quad.empty());

  // Names move down with the constraints.
  ASSERT_EQ(ZRVdelqconstrs(env, lp, 0, 0), 0);
  EXPECT_EQ(name(0), "second");
}

// Names exist for all constraints or for none: the first named add, or a rename, gives default
// names to the others.
TEST_F(QconstrTest, Names) {
  columns(3);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(add({0}, {1}, {}), 0);
  int index = -1;
  // No constraint has a name yet, so even the default name "q1" cannot be looked up.
  EXPECT_EQ(ZRVgetqconstrindex(env, lp, "q1", &index), ZRVERR_NO_NAMES);
  EXPECT_EQ(name(0), "#1219");
  // Unlike the exported query, this one makes up the default name from the index plus one. It does
  // not need the constraint to exist: index 9 gives "q10" with only three stored.
  EXPECT_STREQ(qc_get_name(env, lp, 0), "q1");
  EXPECT_STREQ(qc_get_name(env, lp, 9), "q10");

  ASSERT_EQ(add({0}, {1}, {}, 'L', 1.0, "cap"), 0);
  ASSERT_EQ(add({0}, {1}, {}), 0);
  // The default follows the position, not a count of unnamed constraints, so the one after "cap"
  // is "q5" and not "q4".
  const std::vector<std::string> want = {"q1", "q2", "q3", "cap", "q5"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(name(k), want[k]);
  EXPECT_EQ(ZRVgetqconstrindex(env, lp, "cap", &index), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ZRVgetqconstrindex(env, lp, "nothing", &index), ZRVERR_NAME_NOT_FOUND);

  // The size question and a short buffer.
  char buf[2];
  int surplus = 0;
  EXPECT_EQ(ZRVgetqconstrname(env, lp, nullptr, 0, &surplus, 3), ZRVERR_ARRAY_TOO_SHORT);
  // "cap" needs four characters with its terminator. A bound instead of an exact value leaves room
  // for a larger answer.
  EXPECT_LE(surplus, -4);
  EXPECT_EQ(ZRVgetqconstrname(env, lp, buf, 2, &surplus, 3), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(ZRVgetqconstrname(env, lp, buf, 2, &surplus, 5), ZRVERR_INDEX_RANGE);

  // Deleting every name of the problem takes the constraints' names too.
  ASSERT_EQ(ZRVdelnames(env, lp), 0);
  // Back to the state without names, where even the default ones are gone.
  EXPECT_EQ(name(3), "#1219");
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 5);
}

TEST_F(QconstrTest, RenameGivesDefaultsFirst) {
  columns(2);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(add({0}, {1}, {}), 0);
  int idx[] = {1};
  char nm[] = "mid";
  char *names[] = {nm};
  // No constraint has a name before this call, so it must name all three, not only the one given.
  ASSERT_EQ(ZRVEchgqcname(env, lp, 1, idx, names), 0);
  EXPECT_EQ(name(0), "q1");
  EXPECT_EQ(name(1), "mid");
  EXPECT_EQ(name(2), "q3");
  int bad[] = {3};
  EXPECT_NE(ZRVEchgqcname(env, lp, 1, bad, names), 0);
  // This list repeats index 0 and the new name, and "mid" already belongs to constraint 1. The
  // name read afterwards shows that the first entry was not applied before the refusal.
  int twice[] = {0, 0};
  char *two[] = {nm, nm};
  EXPECT_NE(ZRVEchgqcname(env, lp, 2, twice, two), 0);
  EXPECT_EQ(name(0), "q1");
}

TEST_F(QconstrTest, SurplusConventions) {
  columns(4);
  ASSERT_EQ(add({0, 1, 2}, {1, 2, 3}, {{1, 1, 1}, {2, 0, 1}}), 0);
  ASSERT_EQ(add({}, {}, {}), 0);
  int lc = 9, ls = 0, qc = 9, qs = 0;
  double rhs = 0;
  char sense = 0;
  EXPECT_EQ(ZRVgetqconstr(env, lp, &lc, &qc, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0,
                          &qs, 0),
            ZRVERR_ARRAY_TOO_SHORT);
  // No room minus three linear entries, and no room minus two triplets.
  EXPECT_EQ(ls, -3);
  EXPECT_EQ(qs, -2);
  // The constraint without terms needs no room, so the same call succeeds with both surpluses 0.
  EXPECT_EQ(ZRVgetqconstr(env, lp, &lc, &qc, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0,
                          &qs, 1),
            0);
  EXPECT_EQ(ls, 0);
  EXPECT_EQ(qs, 0);

  int li[2], qr[2], qcol[2];
  double lv[2], qv[2];
  // Room for two of three linear entries and for exactly two triplets. One short part is enough
  // for the error status, yet both parts are filled as far as they fit, and the counts tell how
  // much was written.
  EXPECT_EQ(ZRVgetqconstr(env, lp, &lc, &qc, &rhs, &sense, li, lv, 2, &ls, qr, qcol, qv, 2, &qs, 0),
            ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(lc, 2);
  EXPECT_EQ(ls, -1);
  EXPECT_EQ(qc, 2);
  EXPECT_EQ(qs, 0);
  EXPECT_EQ(qr[0], 2);  // column 0 first
  // The surplus pointer is required even when the arrays are given.
  EXPECT_EQ(ZRVgetqconstr(env, lp, &lc, &qc, &rhs, &sense, li, lv, 2, nullptr, qr, qcol, qv, 2, &qs, 0),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVgetqconstr(env, lp, &lc, &qc, &rhs, &sense, li, lv, 2, &ls, qr, qcol, qv, 2, &qs, 2),
            ZRVERR_INDEX_RANGE);
}

// Hand-solved: x1 + x1^2 <= 1 at x1 = 2 is violated by 5, x1^2 >= 9 by -5.
TEST_F(QconstrTest, SlacksAndInfeasibilities) {
  columns(2);
  ASSERT_EQ(add({1}, {1}, {{1, 1, 1}}, 'L', 1.0), 0);
  ASSERT_EQ(add({}, {}, {{1, 1, 1}}, 'G', 9.0), 0);
  ASSERT_EQ(add({0}, {1}, {{1, 0, 2}}, 'L', 100.0), 0);
  double x[2] = {3, 2};
  double slack[3], infeas[3];
  ASSERT_EQ(ZRVqconstrslackfromx(env, lp, x, slack), 0);
  // A slack is the right-hand side minus the value for both senses: 1 - (2 + 4) = -5 here and 9 -
  // 4 = 5 for the 'G' constraint. A positive slack therefore means met for 'L' and violated for
  // 'G'.
  EXPECT_EQ(slack[0], -5);
  EXPECT_EQ(slack[1], 5);
  // The value is x0 + 2 x1 x0 = 3 + 12, with the off-diagonal coefficient taken once as stored.
  EXPECT_EQ(slack[2], 100 - 3 - 12);
  ASSERT_EQ(ZRVgetqconstrinfeas(env, lp, x, infeas, 0, 2), 0);
  // The infeasibility keeps the direction in its sign, positive above an 'L' limit and negative
  // below a 'G' limit, and is 0 for a constraint that is met.
  EXPECT_EQ(infeas[0], 5);
  EXPECT_EQ(infeas[1], -5);
  EXPECT_EQ(infeas[2], 0);
  // x1 = 3 meets x1^2 >= 9 exactly. The result for the range 1..1 is written to the first element,
  // not to element 1.
  double ok[2] = {0, 3};
  ASSERT_EQ(ZRVgetqconstrinfeas(env, lp, ok, infeas, 1, 1), 0);
  EXPECT_EQ(infeas[0], 0);

  EXPECT_EQ(ZRVgetqconstrinfeas(env, lp, x, infeas, 1, 3), ZRVERR_INDEX_RANGE);
  // Nothing has been solved, so the queries that use the solution have no point to work with. The
  // null array in the last call is reported ahead of that.
  EXPECT_EQ(ZRVgetqconstrslack(env, lp, slack, 0, 2), ZRVERR_NO_SOLUTION);
  EXPECT_EQ(ZRVgetxqxax(env, lp, slack, 0, 2), ZRVERR_NO_SOLUTION);
  EXPECT_EQ(ZRVgetxqxax(env, lp, nullptr, 0, 2), ZRVERR_NULL_POINTER);
}

TEST_F(QconstrTest, CoefficientRanges) {
  columns(3);
  double lo = 0, hi = 0;
  int k = 0, r = 0, c = 0;
  qc_quad_coef_range(lp, &lo, &k, &r, &c, &hi, nullptr, nullptr, nullptr, nullptr);
  // With nothing to measure, the minimum stays at its starting value 1e75, the maximum at 0 and
  // the index at -1.
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(k, -1);
  // Stored zeros do not count as coefficients, so the answer stays that of an empty problem.
  ASSERT_EQ(add({0}, {0.0}, {{1, 1, 0.0}, {2, 1, 0.0}}, 'L', 0.0), 0);
  qc_quad_coef_range(lp, &lo, &k, &r, &c, &hi, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(k, -1);
  // Ranges go by magnitude, so -4 and 4 tie for the largest. Storage sorts by column, which puts
  // (0,0) ahead of (1,1) although it was passed last.
  ASSERT_EQ(add({2}, {-3.0}, {{1, 1, -4.0}, {2, 2, 0.5}, {0, 0, 4.0}}, 'L', 7.0), 0);
  int hk = 0, hr = 0, hc = 0;
  qc_quad_coef_range(lp, &lo, &k, &r, &c, &hi, &hk, &hr, &hc, nullptr);
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(hi, 4.0);
  EXPECT_EQ(hr, 0);  // the first of two equal magnitudes in storage order
  qc_lin_coef_range(lp, &lo, &k, &c, &hi, nullptr, nullptr, nullptr);
  // The zero coefficient of the first constraint is passed over, and -3 counts as 3. The
  // right-hand side 0 is skipped below in the same way.
  EXPECT_EQ(lo, 3.0);
  EXPECT_EQ(c, 2);
  qc_rhs_range(lp, &lo, &k, &hi, nullptr, nullptr);
  EXPECT_EQ(lo, 7.0);
  EXPECT_EQ(k, 1);
}

// The wider widths: 64-bit triplet counts and name sizes.
TEST_F(QconstrTest, WideWidths) {
  columns(3);
  // A mirror pair, so the two values 1.5 must come back as one triplet (2,1) with 3.0.
  int li[] = {0}, r[] = {2, 1}, c[] = {1, 2};
  double lv[] = {1}, v[] = {1.5, 1.5};
  ASSERT_EQ(ZRVLaddqconstr(env, lp, 1, ZRVINT64{2}, 4.0, 'G', li, lv, r, c, v, "wide"), 0);
  ASSERT_EQ(ZRVSaddqconstr(env, lp, 1, 2, 5.0, 'L', li, lv, r, c, v, nullptr), 0);
  int lc = 0, ls = 0, gi[1], gr[2], gc[2];
  ZRVINT64 qc = 0, qs = 0;
  double rhs = 0, gl[1], gv[2];
  char sense = 0;
  ASSERT_EQ(ZRVLgetqconstr(env, lp, &lc, &qc, &rhs, &sense, gi, gl, 1, &ls, gr, gc, gv, 2, &qs, 0), 0);
  EXPECT_EQ(qc, 1);
  // Room for two triplets minus the one stored: a positive surplus is unused room.
  EXPECT_EQ(qs, 1);
  EXPECT_EQ(gr[0], 2);
  EXPECT_EQ(gc[0], 1);
  EXPECT_EQ(gv[0], 3.0);
  EXPECT_EQ(sense, 'G');
  char buf[8];
  ZRVINT64 surplus = 0;
  ASSERT_EQ(ZRVSgetqconstrname(env, lp, buf, sizeof buf, &surplus, 0), 0);
  EXPECT_STREQ(buf, "wide");
  int index = -1;
  ASSERT_EQ(ZRVLgetqconstrindex(env, lp, "wide", &index), 0);
  EXPECT_EQ(index, 0);
}

// The problem statistics count the constraints by sense, by non-zero
// right-hand side and by entries.
TEST_F(QconstrTest, ProblemStatistics) {
  columns(3);
  ASSERT_EQ(add({0, 1}, {1, 2}, {{1, 1, 1}, {2, 1, 2}}, 'L', 0.0), 0);
  ASSERT_EQ(add({2}, {1}, {{0, 0, 1}}, 'G', 3.0), 0);
  // Element n receives output argument n of the call, so element 0 is unused. Arguments 34 to 63
  // are doubles and go to D, the others to I.
  std::array<int, 83> I{};
  std::array<double, 83> D{};
  ASSERT_EQ(ZRVEgetprobstats(
                env, lp, &I[1], &I[2], &I[3], &I[4], &I[5], &I[6], &I[7], &I[8], &I[9], &I[10], &I[11], &I[12],
                &I[13], &I[14], &I[15], &I[16], &I[17], &I[18], &I[19], &I[20], &I[21], &I[22], &I[23], &I[24],
                &I[25], &I[26], &I[27], &I[28], &I[29], &I[30], &I[31], &I[32], &I[33], &D[34], &D[35], &D[36],
                &D[37], &D[38], &D[39], &D[40], &D[41], &D[42], &D[43], &D[44], &D[45], &D[46], &D[47], &D[48],
                &D[49], &D[50], &D[51], &D[52], &D[53], &D[54], &D[55], &D[56], &D[57], &D[58], &D[59], &D[60],
                &D[61], &D[62], &D[63], &I[64], &I[65], &I[66], &I[67], &I[68], &I[69], &I[70], &I[71], &I[72],
                &I[73], &I[74], &I[75], &I[76], &I[77], &I[78], &I[79], &I[80], &I[81], &I[82]),
            0);
  EXPECT_EQ(I[21], 2);  // constraints
  EXPECT_EQ(I[22], 1);  // with a non-zero right-hand side
  EXPECT_EQ(I[23], 1);  // 'L'
  EXPECT_EQ(I[24], 1);  // 'G'
  EXPECT_EQ(I[25], 3);  // triplets
  EXPECT_EQ(I[26], 3);  // linear entries
}

// The quality measures at a given point, hand-computed: slacks -5 ('L',
// violated by 5), 5 ('G', met) and -1 ('G', violated by 1).
TEST_F(QconstrTest, QualityMeasuresAtPoint) {
  columns(2);
  double x[2] = {3, 2};
  const QualitySource src{.env = env, .lp = lp, .reader = nullptr};
  QualityFigure abs{}, viol{};
  ASSERT_EQ(quality_qc_slack_measures(&src, x, &abs, &viol), 0);
  // Without constraints there is no largest slack, which the index -1 says.
  EXPECT_EQ(abs.index, -1);
  ASSERT_EQ(add({1}, {1}, {{1, 1, 1}}, 'L', 1.0), 0);
  ASSERT_EQ(add({}, {}, {{1, 1, 1}}, 'G', -1.0), 0);
  ASSERT_EQ(add({0}, {1}, {}, 'G', 4.0), 0);
  ASSERT_EQ(quality_qc_slack_measures(&src, x, &abs, &viol), 0);
  // Magnitudes at x = (3, 2): |1 - 6| = 5, |-1 - 4| = 5 and |4 - 3| = 1.
  EXPECT_EQ(abs.sum, 5 + 5 + 1);
  EXPECT_EQ(abs.max, 5);
  // Constraints 0 and 1 tie at 5, and the first one is reported.
  EXPECT_EQ(abs.index, 0);
  // Only the first and third are violated, by 5 and 1; the second is met and adds nothing.
  EXPECT_EQ(viol.sum, 6);
  EXPECT_EQ(viol.max, 5);
  EXPECT_EQ(viol.index, 0);
}

// Bad input is refused with the problem unchanged.
TEST_F(QconstrTest, BadInputRefused) {
  columns(3);
  // A constraint that must survive every refusal below.
  ASSERT_EQ(add({0}, {1}, {{1, 1, 1}}), 0);
  int li[] = {0}, r[] = {0}, c[] = {0};
  double lv[] = {1}, v[] = {1};
  struct Case {
    const char *what;
    int status;
    std::vector<int> lind;
    std::vector<Triplet> quad;
    char sense;
  } cases[] = {
      {"row index n", ZRVERR_COL_INDEX, {}, {{3, 0, 1}}, 'L'},
      {"column index -1", ZRVERR_COL_INDEX, {}, {{0, -1, 1}}, 'L'},
      {"linear index n", ZRVERR_COL_INDEX, {3}, {}, 'L'},
      {"linear index -1", ZRVERR_COL_INDEX, {-1}, {}, 'L'},
      {"equality sense", QC_STATUS_BAD_SENSE, {0}, {{1, 1, 1}}, 'E'},
      {"other sense", QC_STATUS_BAD_SENSE, {0}, {}, 'R'},
  };
  // The linear values match the indices in number, so the bad index or sense is the only thing to
  // refuse.
  for (const Case &k : cases)
    EXPECT_EQ(add(k.lind, std::vector<double>(k.lind.size(), 1.0), k.quad, k.sense), k.status) << k.what;
  EXPECT_EQ(ZRVaddqconstr(env, lp, 1, 1, 0, 'L', li, lv, nullptr, c, v, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVaddqconstr(env, lp, 1, 0, 0, 'L', nullptr, lv, r, c, v, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVaddqconstr(env, lp, -1, 1, 0, 'L', li, lv, r, c, v, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVaddqconstr(env, lp, 1, -1, 0, 'L', li, lv, r, c, v, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVaddqconstr(nullptr, lp, 1, 1, 0, 'L', li, lv, r, c, v, nullptr), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVaddqconstr(env, nullptr, 1, 1, 0, 'L', li, lv, r, c, v, nullptr), ZRVERR_NO_PROBLEM);
  // The NaN and infinite coefficients are tried with the data check switched on.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1), 0);
  double nan[] = {NAN}, huge[] = {INFINITY};
  EXPECT_EQ(ZRVaddqconstr(env, lp, 1, 1, 0, 'L', li, lv, r, c, nan, nullptr), 1225);
  EXPECT_EQ(ZRVaddqconstr(env, lp, 1, 1, 0, 'L', li, huge, r, c, v, nullptr), 1233);
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
  const Stored s = get(0);
  EXPECT_EQ(s.quad, (std::vector<Triplet>{{1, 1, 1}}));
  EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
}

// An add that runs out of memory at any of its allocations leaves every
// earlier constraint readable and the count unchanged.
TEST_F(QconstrTest, FailedAddKeepsEarlierConstraints) {
  columns(4);
  ASSERT_EQ(add({0, 1}, {1, 2}, {{1, 0, 1}}, 'L', 1.0, "first"), 0);
  bool any = false;
  // Fails the first allocation of the add, then the second, and so on, until an add finishes
  // before its nth allocation comes up. That add has run without a failure and its constraint is
  // kept.
  for (int64_t nth = 1; nth < 40; ++nth) {
    int st = 0;
    bool fired = false;
    {
      // The inner block ends the life of f before the checks, which allocate vectors and strings
      // themselves.
      FailAllocation f(nth);
      // Repeated linear columns and a mirror pair make the add go through its merging as well.
      st = add({2, 3, 2}, {1, 1, 1}, {{3, 2, 1}, {2, 3, 1}}, 'G', 2.0, "second");
      fired = f.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      break;
    }
    any = true;
    // An add may get over a failed allocation and still succeed. Its constraint is removed so that
    // the next round starts from one again.
    if (st == 0) ASSERT_EQ(ZRVdelqconstrs(env, lp, 1, 1), 0);
    ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 1) << nth;
    const Stored s = get(0);
    EXPECT_EQ(s.lind, (std::vector<int>{0, 1})) << nth;
    EXPECT_EQ(s.quad, (std::vector<Triplet>{{1, 0, 1}})) << nth;
    EXPECT_EQ(name(0), "first") << nth;
  }
  // Without a single failure the loop would have tested nothing.
  EXPECT_TRUE(any);
  // The second constraint comes from the add that ended the loop. Had the loop run to its limit
  // instead, the count would still be 1.
  ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 2);
  EXPECT_EQ(get(1).quad, (std::vector<Triplet>{{3, 2, 2}}));
}

TEST_F(QconstrTest, ClonesKeepEveryConstraint) {
  columns(3);
  ASSERT_EQ(add({0}, {1}, {{2, 1, 1.5}}, 'L', 3.0, "a"), 0);
  ASSERT_EQ(add({1, 2}, {1, -1}, {{0, 0, 2}}, 'G', -1.0), 0);
  // Recorded rather than spelled out: the clone has to match the original, whatever name the
  // unnamed constraint got.
  const std::string second = name(1);
  int st = 0;
  ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(copy, nullptr);
  ZRVLPptr original = lp;
  // get and name read through lp, so it points to the clone for the next checks. It has to be set
  // back afterwards, because the clone is freed here and lp would be left pointing to it.
  lp = copy;
  EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
  ASSERT_EQ(ZRVgetnumqconstrs(env, lp), 2);
  EXPECT_EQ(get(0).quad, (std::vector<Triplet>{{2, 1, 1.5}}));
  EXPECT_EQ(get(1).sense, 'G');
  EXPECT_EQ(name(0), "a");
  EXPECT_EQ(name(1), second);
  ZRVfreeprob(env, &copy);
  lp = original;
  // Freeing the clone must not take anything from the original, so the two cannot share their
  // constraints.
  EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 2);
}

// No simplex solves a problem while ignoring its quadratic constraints (the
// barrier solves it through its cone form).
TEST_F(QconstrTest, OptimizersRefuse) {
  columns(2);
  ASSERT_EQ(add({0}, {1}, {{1, 1, 1}}, 'L', 4.0), 0);
  // Run with presolve on and off, so that the refusal does not depend on presolve.
  for (int presolve : {1, 0}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    for (auto opt : {ZRVlpopt, ZRVdualopt, ZRVprimopt}) {
      const int st = opt(env, lp);
      // Either status counts as a refusal; what matters is that none of the three reports success.
      EXPECT_TRUE(st == 1031 || st == ZRVERR_UNSUPPORTED) << st;
      EXPECT_EQ(ZRVgetnumqconstrs(env, lp), 1);
      EXPECT_EQ(ZRVgetprobtype(env, lp), 10);
    }
  }
}

}  // namespace
