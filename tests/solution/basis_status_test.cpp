// Basis, norm and status queries: statuses and dual norms in the order of
// the basic variables, the norm and superbasic refusals, the diverging
// variable, and every status text.
#include <cstring>

#include "factor/lu_factor.h"
#include "solution/condition.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "solution/soln_fixture.h"

namespace {

// One status code with both of its texts. The long one is read through the public query, the short
// one through an internal query that needs no environment.
struct StatusText {
  int code;
  const char *text, *short_text;
};

// The table as documented for hosts.
const StatusText kDocumented[] = {
      {1, "optimal", "optimal"},
      {2, "unbounded", "unbounded"},
      {3, "infeasible", "infeasible"},
      {4, "unbounded or infeasible", "unbd or infeasible"},
      {5, "optimal with unscaled infeasibilities", "opt/unscaled inf."},
      {6, "non-optimal", "non-optimal"},
      {10, "iteration limit exceeded", "iter lim exceeded"},
      {11, "time limit exceeded", "time lim exceeded"},
      {12, "objective limit exceeded", "obj limit exceeded"},
      {13, "user aborted", "user aborted"},
      {14, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
      {15, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
      {16, "feasible relaxed number of infeasibilities", "feas num of infeas"},
      {17, "optimal relaxed number of infeasibilities", "opt num of infeas"},
      {18, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
      {19, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
      {20, "optimal face unbounded", "opt face unbounded"},
      {21, "primal objective limit exceeded", "prim olim exceeded"},
      {22, "dual objective limit exceeded", "dual olim exceeded"},
      {23, "feasible solution", "feasible solution"},
      {24, "satisfies first-order optimality conditions", "first order"},
      {25, "deterministic time limit exceeded", "dettilim exceeded"},
      {30, "conflict feasible", "conflict feasible"},
      {31, "minimal conflict", "minimal conflict"},
      {32, "non-minimal conflict", "non-min conflict"},
      {33, "conflict time limit exceeded", "conf timelim exc."},
      {34, "conflict iteration limit exceeded", "conf iterlim exc."},
      {35, "conflict node limit exceeded", "conf nodelim exc."},
      {36, "conflict objective limit exceeded", "conf objlim exc."},
      {37, "conflict memory limit exceeded", "conf memlim exc."},
      {38, "conflict user abort", "conf user abort"},
      {39, "conflict deterministic time limit exceeded", "conf dettilim exc."},
      {101, "integer optimal solution", "int optimal sol."},
      {102, "integer optimal, tolerance", "int optimal (tol)"},
      {103, "integer infeasible", "integer infeasible"},
      {104, "solution limit exceeded", "sol limit exceeded"},
      {105, "node limit exceeded", "node lim exc, feas"},
      {106, "node limit exceeded, no integer solution", "node lim, no sol"},
      {107, "time limit exceeded", "time lim exc, feas"},
      {108, "time limit exceeded, no integer solution", "time lim, no sol"},
      {109, "error termination", "error, feasible"},
      {110, "error termination, no integer solution", "error, no solution"},
      {111, "memory limit exceeded", "memory lim, feas"},
      {112, "memory limit exceeded, no integer solution", "memory lim, no sol"},
      {113, "aborted", "aborted, feasible"},
      {114, "aborted, no integer solution", "aborted, no sol"},
      {115, "integer optimal with unscaled infeasibilities", "opt, unscaled inf"},
      {116, "error termination", "error, feas, tree"},
      {117, "error termination, no integer solution, no tree", "error, no sol,tree"},
      {118, "integer unbounded", "integer unbounded"},
      {119, "integer infeasible or unbounded", "int inf or unbound"},
      {120, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
      {121, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
      {122, "feasible relaxed number of infeasibilities", "feas num of infeas"},
      {123, "optimal relaxed number of infeasibilities", "opt num of infeas"},
      {124, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
      {125, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
      {126, "feasopt aborted", "feasopt aborted"},
      {127, "integer feasible solution", "integer feasible"},
      {128, "populate solution limit exceeded", "populate sol limit exceeded"},
      {129, "all reachable solutions enumerated, integer optimal", "enum completed"},
      {130, "all reachable solutions enumerated, pool tolerance", "enum (tol) compltd"},
      {131, "deterministic time limit exceeded", "dettilim exc, feas"},
      {132, "deterministic time limit exceeded, no integer solution", "dettilim, no sol"},
      {133, "constructed relaxation is unbounded", "relaxation unbounded"},
      {203, "iteration limit exceeded", "iter lim exc, feas"},
      {204, "iteration limit exceeded, no integer solution", "iter limit, no sol"},
};

TEST(StatusTexts, EveryCodeHasItsLongAndShortText) {
  // The loop below can only check rows that are present, so the count is pinned as well. A row
  // lost from the table would otherwise pass unnoticed.
  ASSERT_EQ(sizeof kDocumented / sizeof kDocumented[0], 67u);
  int st = 0;
  Environment *env = env_open(&st);
  for (const StatusText &s : kDocumented) {
    char buf[QUERY_STATSTRING_SIZE];
    // On success the query returns the caller's own buffer. The long text has to be compared
    // before the short query runs, because that call writes over the same buffer.
    EXPECT_EQ(ZRVgetstatstring(env, s.code, buf), buf) << s.code;
    EXPECT_STREQ(buf, s.text) << s.code;
    EXPECT_EQ(query_get_statstring_short(s.code, buf), buf) << s.code;
    EXPECT_STREQ(buf, s.short_text) << s.code;
    // 54 and 27 are reached by code 132 and code 128. The wide-encoding test below takes its
    // terminator position from the 54, so a longer text would also change the offsets there.
    EXPECT_LE(std::strlen(s.text), 54u);
    EXPECT_LE(std::strlen(s.short_text), 27u);
  }
  // The codes lie around the table's ranges: 0 before the first, 7 in the gap between 6 and 10,
  // 134 just past 133, and a negative one.
  for (int unknown : {0, 7, 134, -1}) {
    char buf[QUERY_STATSTRING_SIZE];
    // An unknown code gives null but still fills the buffer, so a caller has to test the returned
    // pointer to tell a failure from a real text.
    EXPECT_EQ(ZRVgetstatstring(env, unknown, buf), nullptr) << unknown;
    EXPECT_STREQ(buf, "Unknown status value");
    EXPECT_EQ(query_get_statstring_short(unknown, buf), nullptr);
    EXPECT_STREQ(buf, "Unknown stat value");
  }
  env_close(&env);
}

TEST_F(SolnTest, StatusTextInAWideEncodingStaysInItsBuffer) {
  for (const char *enc : {"UTF-16LE", "UTF-32LE"}) {
    // The fifth character is the first digit of the unit size: '1' of UTF-16 gives 2 bytes a unit,
    // '3' of UTF-32 gives 4.
    const int w = enc[4] == '1' ? 2 : 4;
    ASSERT_EQ(ZRVsetstrparam(env, 1130, enc), 0);
    char wide[4 * QUERY_STATSTRING_SIZE + 8];
    // The filler makes each written byte visible, so a write past the terminator shows as a lost
    // '#'.
    std::memset(wide, '#', sizeof wide);
    // The longest text: 54 characters and the terminator, 55 units.
    ASSERT_EQ(ZRVgetstatstring(env, 132, wide), wide) << enc;
    // Both encodings are little-endian, so the low byte of a unit comes first: 'd' sits at byte 0
    // and 'e' one whole unit later, at byte w.
    EXPECT_EQ(wide[0], 'd');
    EXPECT_EQ(wide[w], 'e');
    // The terminator must be a full unit of zero bytes: bytes 108 and 109 for UTF-16, 216 to 219
    // for UTF-32. The byte after it, 110 or 220, must still hold the filler.
    for (int b = 54 * w; b < 55 * w; ++b) EXPECT_EQ(wide[b], 0) << enc;
    EXPECT_EQ(wide[55 * w], '#') << enc;
  }
  // No environment: null, nothing printed.
  char small[QUERY_STATSTRING_SIZE];
  EXPECT_EQ(ZRVgetstatstring(nullptr, 1, small), nullptr);
  EXPECT_EQ(errors, "");
}

// A basis start whose dual norms were kept in another order than the
// columns: basic column 2, the row of slack 1, basic column 0.
void install_basis(Problem *lp, bool norms) {
  // A failing assertion here leaves only this helper, not the test that called it.
  ASSERT_EQ(lp_start_new(lp), 0);
  StartRecord *s = lp->start;
  s->cstat = static_cast<int32_t *>(mem_alloc(4 * 3));
  s->rstat = static_cast<int32_t *>(mem_alloc(4 * 3));
  // A 1 marks a basic variable. Columns 0 and 2 and the slack of row 1 are basic, three in all,
  // one for each row.
  const int32_t cstat[3] = {1, 0, 1}, rstat[3] = {0, 1, 0};
  std::memcpy(s->cstat, cstat, sizeof cstat);
  std::memcpy(s->rstat, rstat, sizeof rstat);
  // Without norms the start still answers the basis queries, while the norm queries refuse with
  // 1264.
  if (!norms) return;
  s->dnorm = static_cast<double *>(mem_alloc(8 * 3));
  s->dnorm_head = static_cast<int32_t *>(mem_alloc(4 * 3));
  const double dn[3] = {20, 11, 10};
  // Entry k names the owner of norm k. A value from 0 up is a column, a negative one is row -1 -
  // value, so -2 is row 1 and the norm 11 belongs to it.
  const int32_t head[3] = {2, -2, 0};
  std::memcpy(s->dnorm, dn, sizeof dn);
  std::memcpy(s->dnorm_head, head, sizeof head);
  s->dnorm_count = 3;
}

TEST_F(SolnTest, BasisAndDualNormsInTheOrderOfTheBasicVariables) {
  Problem *lp = hand_lp();
  int c[3], r[3];
  double dn[3];
  EXPECT_EQ(ZRVgetbase(env, lp, c, r), 1262);
  EXPECT_EQ(ZRVEcangetbase(env, lp), 0);
  install_basis(lp, false);
  EXPECT_EQ(ZRVEcangetbase(env, lp), 1);
  EXPECT_EQ(ZRVgetbase(env, lp, c, nullptr), 0);
  EXPECT_EQ(c[2], 1);
  EXPECT_EQ(ZRVgetbasednorms(env, lp, c, r, dn), 1264);
  EXPECT_EQ(ZRVgetdnorms(env, lp, dn, c, r), 1264);
  double pn[3];
  EXPECT_EQ(ZRVgetpnorms(env, lp, pn, pn, r), 1264);
  install_basis(lp, true);
  // The norms are installed by now, so the 1004 comes from the null output array alone.
  EXPECT_EQ(ZRVgetbasednorms(env, lp, c, r, nullptr), 1004);
  ASSERT_EQ(ZRVgetbasednorms(env, lp, c, r, dn), 0) << errors;
  // The query reorders the stored norms {20, 11, 10}: basic columns by rising index first, then
  // basic rows, which gives {10, 20, 11}.
  EXPECT_EQ(dn[0], 10);  // column 0
  EXPECT_EQ(dn[1], 20);  // column 2
  EXPECT_EQ(dn[2], 11);  // row 1
  int count = 0, head[3];
  // This query keeps the stored order and returns the head beside the norms, so the caller does
  // the matching.
  ASSERT_EQ(ZRVgetdnorms(env, lp, dn, head, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(head[1], -2);
  // A basic variable without a stored norm.
  lp->start->dnorm_head[1] = -3;
  // The changed entry -3 names row 2, which is not basic. Basic row 1 is left with no norm, and
  // the whole query fails.
  EXPECT_EQ(ZRVgetbasednorms(env, lp, c, r, dn), 1262);
}

TEST_F(SolnTest, DivergingVariableOfAnUnboundedRun) {
  Problem *lp = hand_lp();
  // The start value 5 is no valid answer here, so the -1 below proves that the outputs are written
  // even when the query refuses.
  int row = 5, col = 5;
  EXPECT_EQ(ZRVgetijdiv(env, lp, &row, &col), 1217);
  EXPECT_EQ(row, -1);
  install_optimum(lp);
  lp->solution->method = 1;
  EXPECT_EQ(ZRVgetijdiv(env, lp, &row, &col), 1254);  // primal run not unbounded
  lp->solstat = 2;
  // On success one of row and col is set and the other is -1. Indices from 3 up belong to rows,
  // but not in row order: 3 is row 2, 4 is row 0 and 5 is row 1, so subtracting the column count
  // would give the wrong row.
  struct Case {
    int32_t index;
    int row, col, status;
  } cases[] = {{1, -1, 1, 0}, {3, 2, -1, 0}, {4, 0, -1, 0}, {5, 1, -1, 0}, {-1, -1, -1, 1217}};
  for (const Case &k : cases) {
    lp->solution->diverging_index = k.index;
    EXPECT_EQ(ZRVgetijdiv(env, lp, &row, &col), k.status) << k.index;
    EXPECT_EQ(row, k.row) << k.index;
    EXPECT_EQ(col, k.col) << k.index;
  }
  // The last case left the diverging index at -1, so this also shows that a null output is refused
  // with 1004 before the missing index gives 1217.
  EXPECT_EQ(ZRVgetijdiv(env, lp, &row, nullptr), 1004);
  lp->solution->method = 2;  // the dual run ended with status 2
  EXPECT_EQ(ZRVgetijdiv(env, lp, &row, &col), 1265);
}

}  // namespace

namespace {

// The hand LP's optimal basis (x1, the slack of r1, x0) has the exact
// condition number 3 * 4 = 12 in the infinity norm.
TEST_F(SolnTest, ConditionEstimateOfTheFactoredBasis) {
  Problem *lp = hand_lp();
  install_optimum(lp);
  double est = 0;
  // A solution alone is not enough: until the basis is factored the query refuses and sets the
  // estimate to -1.
  EXPECT_EQ(quality_get_kappa(env, lp, &est), 1258);
  EXPECT_EQ(est, -1);
  LuProblem view;
  ASSERT_EQ(lu_problem_view(lp, &view), 0);
  // The view is pointed at the solution's own head and statuses before factoring, so the basis
  // factored is the one install_optimum set up.
  view.header = lp->solution->head;
  view.status = lp->solution->status_all;
  double u = 0.01;
  ASSERT_EQ(lu_factor_basis(&view, &u, 0, nullptr, 1e-11), 0);
  // The factors must be stored back from the view, since the condition query is given only the
  // problem.
  lu_problem_view_store(lp, &view);
  ASSERT_EQ(quality_get_kappa(env, lp, &est), 0);
  // An estimate need not reach the exact 12. The test accepts a third of it and allows only
  // rounding above it.
  EXPECT_GE(est, 4.0);
  EXPECT_LE(est, 12.0 + 1e-9);
  EXPECT_EQ(quality_get_kappa(env, lp, nullptr), 1004);
}

}  // namespace
