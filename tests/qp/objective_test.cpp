// The quadratic objective through the exported interface: loads and their
// refusals, queries and coefficient changes, pending entries and column
// edits, problem types, clones, and a random edit sequence checked against
// a dense copy kept by the test.
#include <algorithm>
#include <random>

#include "model/attached.h"
#include "model/cache.h"
#include "qp_fixture.h"
#include "own_counter.h"
#include "qp/qpqrychg.h"
#include "runtime/childenv.h"

namespace {

// Q = [[2, 1, 0], [1, 4, 0], [0, 0, 0]] over three of four columns.
const Dense kQ = {{2, 1, 0, 0}, {1, 4, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 6}};

// The change events the problem raises, heard by a record of the test's own.
struct EventLog {
  std::vector<int> events;
};
void log_event(Environment *, Problem *, AttachedRecord *r, int event, TickCounter *) {
  static_cast<EventLog *>(r->data)->events.push_back(event);
}
const AttachedRecordOps kLogOps = {.release = nullptr, .changed = log_event, .edit = nullptr, .deleted = nullptr,
                                   .clone = nullptr, .ask = nullptr, .derived = nullptr, .follow_state = nullptr,
                                   .set_follow_state = nullptr, .crush_form = nullptr};

// Loads by columns: each case gives its arrays over 3 columns.
struct LoadCase {
  const char *what;
  int datacheck;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  int status;     // of ZRVcopyquad
  int type;       // problem type afterwards
  int separable;  // storage afterwards (-1: no Q)
};

}  // namespace

TEST_F(QpTest, LoadsAndTheirRefusals) {
  const double nan = std::nan("");
  const LoadCase cases[] = {
      {"all counts 0: an empty separable Q", 0, {0, 0, 0}, {0, 0, 0}, {0}, {0}, 0, 5, 1},
      {"diagonal entries only: separable", 0, {0, 1, 1}, {1, 0, 1}, {0, 2}, {3, 5}, 0, 5, 1},
      {"off-diagonal pair: column form", 0, {0, 2, 3}, {2, 1, 1}, {0, 1, 0, 2}, {2, 1, 1, 7}, 0, 5, 0},
      {"zeros are dropped", 0, {0, 2, 3}, {2, 1, 1}, {0, 1, 0, 2}, {2, 0, 0, 7}, 0, 5, 1},
      {"Q(0,1) = 0 beside Q(1,0) = 3", 0, {0, 2, 3}, {2, 1, 0}, {0, 1, 0}, {2, 0, 3}, 5012, 0, -1},
      {"unequal mirrors", 0, {0, 2, 4}, {2, 2, 0}, {0, 1, 0, 1}, {2, 1, 2, 4}, 5012, 0, -1},
      {"duplicate without the data check", 0, {0, 2, 2}, {2, 0, 0}, {0, 0}, {1, 1}, 5012, 0, -1},
      {"duplicate with the data check", 1, {0, 2, 2}, {2, 0, 0}, {0, 0}, {1, 1}, 1222, 0, -1},
      {"NaN without the data check", 0, {0, 1, 1}, {1, 0, 0}, {0}, {nan}, 5012, 0, -1},
      {"NaN with the data check", 1, {0, 1, 1}, {1, 0, 0}, {0}, {nan}, 1225, 0, -1},
      {"beyond the largest double", 1, {0, 1, 1}, {1, 0, 0}, {0}, {HUGE_VAL}, 1233, 0, -1},
      {"row outside the columns", 0, {0, 1, 1}, {1, 0, 0}, {3}, {1}, 1201, 0, -1},
      {"negative row", 0, {0, 1, 1}, {1, 0, 0}, {-1}, {1}, 1201, 0, -1},
      {"descending starts", 0, {2, 0, 0}, {0, 0, 0}, {0}, {0}, 1226, 0, -1},
      {"count beyond the columns", 0, {0, 0, 0}, {4, 0, 0}, {0, 1, 2, 0}, {1, 1, 1, 1}, 1227, 0, -1},
      {"negative count", 0, {0, 0, 0}, {-1, 0, 0}, {0}, {0}, 1227, 0, -1},
      {"overlapping columns", 0, {0, 1, 2}, {2, 1, 0}, {0, 1, 1}, {1, 1, 1}, 1228, 0, -1},
  };
  columns(3);
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A valid Q first: every failed load leaves the problem without Q.
    ASSERT_EQ(load({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, c.datacheck), 0);
    errors.clear();
    std::vector<int> beg = c.beg, cnt = c.cnt, ind = c.ind;
    std::vector<double> val = c.val;
    EXPECT_EQ(ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), c.status);
    EXPECT_EQ(ZRVgetprobtype(env, lp), c.type);
    if (c.status) {
      EXPECT_NE(errors.find(std::to_string(c.status)), std::string::npos) << errors;
      EXPECT_EQ(errors.find("Error", errors.find("Error") + 1), std::string::npos) << "printed twice";
    }
    if (c.status == 5012) {
      EXPECT_NE(errors.find("Q in objective is not symmetric"), std::string::npos);
    }
    EXPECT_EQ(lp->qp == nullptr, c.separable < 0);
    if (lp->qp) {
      EXPECT_EQ(lp->qp->qmat->separable, c.separable);
    }
    expect_invariants(lp, c.what);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 0), 0);
  // The values a column form keeps, read back.
  ASSERT_EQ(load({{2, 1, 0}, {1, 4, -3}, {0, -3, 0}}), 0);
  EXPECT_EQ(read(), (Dense{{2, 1, 0}, {1, 4, -3}, {0, -3, 0}}));
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 6);
  EXPECT_EQ(ZRVgetnumquad(env, lp), 3);
  // An empty Q with no entry capacity at all.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_QPNZREADLIM, 0), 0);
  EXPECT_EQ(load({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), 9021);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  // The arrays and the problem are checked before anything changes.
  int b[3] = {0, 0, 0}, c3[3] = {0, 0, 0}, i1[1] = {0};
  double v1[1] = {0}, d3[3] = {1, 2, 3};
  EXPECT_EQ(ZRVcopyquad(env, lp, b, c3, nullptr, v1), 1004);
  EXPECT_EQ(ZRVcopyqpsep(env, lp, nullptr), 1004);
  EXPECT_EQ(ZRVcopyquad(env, nullptr, b, c3, i1, v1), 1009);
  EXPECT_EQ(ZRVcopyqpsep(env, lp, d3), 0);
  EXPECT_EQ(read(), (Dense{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}));
  EXPECT_EQ(ZRVgetprobtype(env, lp), 5);
}

TEST_F(QpTest, QueriesAndChanges) {
  columns(6);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 0);
  double x = -1;
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 0, 0, &x), 5004);
  // Without Q the column starts are 0 and nothing is counted.
  int nz = -1, beg[6] = {7, 7, 7, 7, 7, 7}, ind[40], surplus = -1;
  double val[40];
  EXPECT_EQ(ZRVgetquad(env, lp, &nz, beg, ind, val, 40, &surplus, 0, 5), 0);
  EXPECT_EQ(nz, 0);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(beg[j], 0);

  double diag[6] = {1, 2, 0, 0, 5, 6};
  ASSERT_EQ(ZRVcopyqpsep(env, lp, diag), 0);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 4);
  EXPECT_EQ(ZRVgetnumquad(env, lp), 4);
  // An off-diagonal coefficient turns separable storage into column form;
  // the entry waits in the change cache until the next update.
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 2, 5, 4), 0);
  EXPECT_EQ(lp->qp->qmat->separable, 0);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 6);
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 2, 5, &x), 0);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 5, 2, &x), 0);
  EXPECT_EQ(x, 4);
  expect_invariants(lp, "after the off-diagonal change");
  // A diagonal coefficient set to 0 leaves the quadratic columns.
  const int quad = ZRVgetnumquad(env, lp);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 0, 0), 0);
  EXPECT_EQ(ZRVgetnumquad(env, lp), quad - 1);
  // An absent entry set to 0 with nothing pending records nothing, but the
  // change is still announced.
  EventLog log;
  ASSERT_NE(lp_record_attach(lp, &kLogOps, &log), nullptr);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 1, 3, 0), 0);
  EXPECT_EQ(lp->data->cache->q_count, 0);
  EXPECT_NE(std::find(log.events.begin(), log.events.end(), 27), log.events.end());
  // 3 and then 0 before an update: no entry at either position.
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 1, 3, 3), 0);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 1, 3, 0), 0);
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 1, 3, &x), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 3, 1, &x), 0);
  EXPECT_EQ(x, 0);
  expect_invariants(lp, "after the undone entry");
  lp_record_detach(lp, lp_record_find(lp, &kLogOps));

  // The size question is answered silently.
  const int all = ZRVgetnumqpnz(env, lp);
  errors.clear();
  EXPECT_EQ(ZRVgetquad(env, lp, &nz, beg, ind, val, 0, &surplus, 0, 5), 1207);
  EXPECT_EQ(surplus, -all);
  EXPECT_EQ(errors, "");
  // Too little space: the first entries, the later starts at the space.
  EXPECT_EQ(ZRVgetquad(env, lp, &nz, beg, ind, val, 2, &surplus, 0, 5), 1207);
  EXPECT_EQ(nz, 2);
  EXPECT_EQ(surplus, 2 - all);
  EXPECT_NE(errors, "");
  // Ranges and indices outside the columns.
  errors.clear();
  EXPECT_EQ(ZRVgetquad(env, lp, &nz, beg, ind, val, 40, &surplus, -1, 5), 1200);
  EXPECT_NE(errors.find("ZRVgetquad"), std::string::npos) << errors;
  EXPECT_EQ(ZRVgetquad(env, lp, &nz, beg, ind, val, 40, &surplus, 0, 6), 1200);
  EXPECT_EQ(ZRVgetquad(env, lp, &nz, beg, ind, val, 40, &surplus, 3, 2), 0);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(ZRVchgqpcoef(env, lp, 0, 6, 1), 1200);
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 6, 0, &x), 1200);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1), 0);
  errors.clear();
  EXPECT_EQ(ZRVchgqpcoef(env, lp, 0, 1, std::nan("")), 1225);
  EXPECT_NE(errors.find("1225"), std::string::npos);
  EXPECT_EQ(errors.find("1225", errors.find("1225") + 4), std::string::npos) << "printed twice: " << errors;
  // A coefficient of a column still pending in the change cache.
  double obj = 0, lo = 0, up = 1;
  ASSERT_EQ(ZRVnewcols(env, lp, 1, &obj, &lo, &up, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 6, 4, -2), 0);
  EXPECT_EQ(ZRVgetnumcols(env, lp), 7);
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 4, 6, &x), 0);
  EXPECT_EQ(x, -2);
  expect_invariants(lp, "after the pending column");
}

TEST_F(QpTest, ScaledProblemsAnswerInUserValues) {
  columns(4);
  ASSERT_EQ(load(kQ), 0);
  lp_set_scaling(env, lp, 1);
  ASSERT_TRUE(lp_is_scaled(lp));
  const double *s = lp->data->colscale;
  bool moved = false;
  for (int j = 0; j < 4; ++j) moved = moved || s[j] != 1.0;
  ASSERT_TRUE(moved) << "the fixture's rows give the columns factors";
  // Stored Q(i,j) / (s_i s_j), answered as loaded.
  EXPECT_EQ(lp->qp->qmat->diag[1], 4 / (s[1] * s[1]));
  EXPECT_EQ(read(), kQ);
  // A load into the scaled problem and a change there.
  ASSERT_EQ(load(kQ), 0);
  EXPECT_EQ(lp->qp->qmat->diag[3], 6 / (s[3] * s[3]));
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 3, 5), 0);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 1, -1), 0);
  Dense want = kQ;
  want[0][3] = want[3][0] = 5;
  want[0][1] = want[1][0] = -1;
  EXPECT_EQ(read(), want);
  expect_invariants(lp, "scaled");
  ASSERT_EQ(lp_unscaleprob(env, lp), 0);
  EXPECT_EQ(lp->qp->qmat->diag[3], 6);
  EXPECT_EQ(read(), want);
}

TEST_F(QpTest, PendingEntriesAndColumnEdits) {
  // The same position named several times before one update: only the last
  // value counts, through the few-entries path and the batch path alike.
  struct Case {
    int times;
    double last;
  };
  for (const Case c : {Case{1, 7}, Case{3, 0}, Case{5, 2}, Case{6, 0}, Case{9, 4}}) {
    SCOPED_TRACE(c.times);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    columns(4);
    ASSERT_EQ(load(kQ), 0);
    for (int k = 0; k + 1 < c.times; ++k) ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 2, k + 1), 0);
    ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 2, c.last), 0);
    Dense want = kQ;
    want[0][2] = want[2][0] = c.last;
    EXPECT_EQ(read(), want);
    expect_invariants(lp, "repeated position");
  }
  // A batch spread over columns that follow one another without free slots
  // gives the matrix that single insertions give.
  Dense one, many;
  for (int batch : {1, 12}) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    columns(5);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_QPNZREADLIM, 1), 0);
    ASSERT_EQ(load({{1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {0, 1, 1, 1, 0}, {0, 0, 1, 1, 1}, {0, 0, 0, 1, 1}}), 0);
    int k = 0;
    for (int i = 0; i < 5; ++i)
      for (int j = i + 2; j < 5; ++j) {
        ASSERT_EQ(ZRVchgqpcoef(env, lp, i, j, 10 * i + j), 0);
        if (++k % batch == 0) ZRVgetnumqpnz(env, lp);
      }
    expect_invariants(lp, "batch");
    (batch == 1 ? one : many) = read();
  }
  EXPECT_EQ(one, many);
  EXPECT_EQ(one[1][4], 14);
  EXPECT_EQ(many[4][1], 14);

  // Deleting columns 2..3 of six: Q(4,5) becomes Q(2,3), Q(1,3) is gone with
  // row 3.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "q");
  columns(6);
  Dense q6(6, std::vector<double>(6, 0.0));
  q6[4][5] = q6[5][4] = 3;
  q6[1][3] = q6[3][1] = 2;
  q6[0][0] = 1;
  ASSERT_EQ(load(q6), 0);
  ASSERT_EQ(ZRVdelcols(env, lp, 2, 3), 0);
  expect_invariants(lp, "range deleted");
  EXPECT_EQ(read(), (Dense{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 3}, {0, 0, 3, 0}}));
  // Deleting every quadratic column keeps an empty Q: still a QP.
  int flags[4] = {1, 0, 1, 1};
  ASSERT_EQ(ZRVdelsetcols(env, lp, flags), 0);
  EXPECT_EQ(ZRVgetnumquad(env, lp), 0);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 5);
  expect_invariants(lp, "all deleted");
  // Appending columns to a separable Q keeps it separable, the new columns
  // without terms.
  double d1[1] = {9};
  ASSERT_EQ(ZRVcopyqpsep(env, lp, d1), 0);
  double obj[2] = {0, 0}, lo[2] = {0, 0}, up[2] = {1, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lo, up, nullptr, nullptr), 0);
  EXPECT_EQ(read(), (Dense{{9, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(lp->qp->qmat->separable, 1);
  expect_invariants(lp, "appended");
  // Ranged rows add range columns, which never hold Q.
  double rhs = 1, rng = 2;
  char sense = 'R';
  int rb = 0, ri[1] = {0};
  double rv[1] = {1};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 1, &rhs, &sense, &rb, ri, rv, nullptr, nullptr), 0);
  int row = ZRVgetnumrows(env, lp) - 1;
  ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &rng), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_GT(lp->data->ncols_total, lp->data->ncols);
  expect_invariants(lp, "range columns");
}

// Turning separable storage into column form is work of the caller: it is
// charged to the calling environment's counter (a team task's clock), never
// to the one of the environment the problem belongs to.
TEST_F(QpTest, ColumnFormChargesTheCaller) {
  columns(6);
  double diag[6] = {1, 2, 0, 0, 5, 6};
  ASSERT_EQ(ZRVcopyqpsep(env, lp, diag), 0);
  int st = 0;
  Environment *caller = env_clone_detached(env, &st);
  ASSERT_NE(caller, nullptr) << st;
  {
    OwnCounter root(env), own(caller);
    ASSERT_EQ(qp_chg_coef(caller, lp, 2, 5, 4), 0);
    EXPECT_EQ(lp->qp->qmat->separable, 0);
    EXPECT_EQ(root.counter.count, 0u) << "the conversion charged the problem's root environment";
    EXPECT_GT(own.counter.count, 0u);
  }
  env_free_detached(env, &caller);
  double x = 0;
  EXPECT_EQ(ZRVgetqpcoef(env, lp, 5, 2, &x), 0);
  EXPECT_EQ(x, 4);
  expect_invariants(lp, "after the conversion on another environment");
}

// F1: an entry still pending when Q is replaced never reaches the new Q nor
// the released one.
TEST_F(QpTest, PendingEntriesGoWithTheReplacedQ) {
  columns(4);
  ASSERT_EQ(load(kQ), 0);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 3, 8), 0);
  ASSERT_EQ(load({{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}), 0);
  EXPECT_EQ(read(), (Dense{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 1, 2, 8), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 0);
  EXPECT_EQ(lp->qp, nullptr);
}

TEST_F(QpTest, ProblemTypesAndClones) {
  columns(3);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 5), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 5);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 0);
  ASSERT_EQ(load({{2, 1, 0}, {1, 2, 0}, {0, 0, 0}}), 0);
  // A MILP with Q is a MIQP, and back.
  int j = 0;
  char b = 'B';
  ASSERT_EQ(ZRVchgctype(env, lp, 1, &j, &b), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 7);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 5), 0);  // the MIP parts go, Q stays
  EXPECT_EQ(ZRVgetprobtype(env, lp), 5);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 4);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 7), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 7);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 4);
  // A clone carries its own copy of Q.
  int st = -1;
  ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ZRVgetprobtype(env, copy), 7);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 1, 5), 0);
  double x = 0;
  EXPECT_EQ(ZRVgetqpcoef(env, copy, 0, 1, &x), 0);
  EXPECT_EQ(x, 1);
  expect_invariants(copy, "clone");
  ZRVfreeprob(env, &copy);
  // To 1 and 0 Q goes; to 7 from a MILP an empty Q comes.
  ASSERT_EQ(ZRVchgprobtype(env, lp, 1), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  EXPECT_EQ(lp->qp, nullptr);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 7), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 7);
  EXPECT_EQ(ZRVgetnumqpnz(env, lp), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  EXPECT_EQ(lp->qp, nullptr);
  // A coefficient change on a problem without Q makes it a QP.
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 1, 1, 3), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 5);
}

// Every optimizer solves the QP itself, never the LP without Q: here the
// LP's optimum is x = (1/8, 0, 0) with 1/8, and Q adds x0^2 = 1/64 at the
// same point, which stays optimal (the row's multiplier 1.25/64 keeps the
// other reduced costs positive): the simplex methods through the QP
// simplex, the barrier and the QP optimizer through the barrier. With x0
// integer the MIP optimizer answers the MIQP: x0 = 0 needs 4 x1 + x2/4 >= 8,
// at best x1 = 2 with 2 + 4 = 6; x0 = 1 meets the row alone at 1 + 1 = 2;
// x0 >= 2 costs at least 2 + 4.
TEST_F(QpTest, OptimizersSolveOrRefuseAQuadraticObjective) {
  columns(3);
  ASSERT_EQ(load({{2, 1, 0}, {1, 2, 0}, {0, 0, 1}}), 0);
  struct Entry {
    const char *name;
    int (*run)(ZRVENVptr, ZRVLPptr);
  };
  const Entry entries[] = {
      {"baropt", ZRVbaropt}, {"lpopt", ZRVlpopt}, {"primopt", ZRVprimopt}, {"dualopt", ZRVdualopt}, {"qpopt", ZRVqpopt}};
  for (const Entry &e : entries) {
    EXPECT_EQ(e.run(env, lp), 0) << e.name;
    EXPECT_EQ(ZRVgetstat(env, lp), 1) << e.name;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0) << e.name;
    EXPECT_NEAR(obj, 0.125 + 1.0 / 64, 1e-9) << e.name;
  }
  int j = 0;
  char b = 'I';
  ASSERT_EQ(ZRVchgctype(env, lp, 1, &j, &b), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
  double obj = 0, x[3] = {};
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 2.0, 1e-7);
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-7);
  EXPECT_NEAR(x[1], 0.0, 1e-7);
  EXPECT_NEAR(x[2], 0.0, 1e-7);
}

// Random edits against a dense copy in user values: after every update all
// invariants hold and every coefficient matches.
TEST_F(QpTest, RandomEditsMatchADenseCopy) {
  std::mt19937 rng(117);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "q");
    columns(6);
    Dense ref(6, std::vector<double>(6, 0.0));
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_QPNZREADLIM, round % 2 ? 1 : 5000), 0);
    if (round % 3 == 0) {
      double d[6] = {1, 0, 2, 0, 3, 0};
      ASSERT_EQ(ZRVcopyqpsep(env, lp, d), 0);
      for (int j = 0; j < 6; ++j) ref[j][j] = d[j];
    }
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 150; ++step) {
      const int n = static_cast<int>(ref.size());
      ASSERT_EQ(ZRVgetnumcols(env, lp), n) << "step " << step;
      const int op = pick(100);
      if (op < 60 && n > 0) {
        const int i = pick(n), j = pick(n);
        const double v = pick(3) == 0 ? 0.0 : pick(19) - 9;
        ASSERT_EQ(ZRVchgqpcoef(env, lp, i, j, v), 0);
        ref[i][j] = ref[j][i] = v;
      } else if (op < 68) {
        const int k = 1 + pick(3);
        std::vector<double> obj(k, 0.0), lo(k, 0.0), up(k, 1.0);
        ASSERT_EQ(ZRVnewcols(env, lp, k, obj.data(), lo.data(), up.data(), nullptr, nullptr), 0);
        for (auto &r : ref) r.resize(n + k, 0.0);
        ref.resize(n + k, std::vector<double>(n + k, 0.0));
      } else if (op < 72) {
        double obj = 0, lo = 0, up = 1, a = 16;
        int beg = 0, row = 0;
        ASSERT_EQ(ZRVaddcols(env, lp, 1, 1, &obj, &beg, &row, &a, &lo, &up, nullptr), 0);
        for (auto &r : ref) r.resize(n + 1, 0.0);
        ref.resize(n + 1, std::vector<double>(n + 1, 0.0));
      } else if (op < 77 && n > 2) {
        const int f = pick(n), l = f + pick(std::min(2, n - f));
        ASSERT_EQ(ZRVdelcols(env, lp, f, l), 0);
        for (auto &r : ref) r.erase(r.begin() + f, r.begin() + l + 1);
        ref.erase(ref.begin() + f, ref.begin() + l + 1);
      } else if (op < 81 && n > 2) {
        std::vector<int> flags(n);
        for (int &x : flags) x = pick(5) == 0;
        const std::vector<int> deleted = flags;  // the call writes the new indices into flags
        ASSERT_EQ(ZRVdelsetcols(env, lp, flags.data()), 0);
        for (int j = n - 1; j >= 0; --j)
          if (deleted[j]) {
            for (auto &r : ref) r.erase(r.begin() + j);
            ref.erase(ref.begin() + j);
          }
      } else if (op < 86) {
        ASSERT_EQ(lp_flush_pending(env, lp), 0);
        if (lp_is_scaled(lp)) {
          ASSERT_EQ(lp_unscaleprob(env, lp), 0);
        } else {
          lp_set_scaling(env, lp, 1);
        }
      } else if (op < 89) {
        ASSERT_EQ(ZRVchgobjsen(env, lp, pick(2) ? -1 : 1), 0);
      } else {
        // An update, and everything compared.
        EXPECT_EQ(read(), ref) << "step " << step;
        expect_invariants(lp, "after an update");
        if (HasFailure()) return;
      }
    }
    EXPECT_EQ(read(), ref);
    expect_invariants(lp, "at the end");
    if (HasFailure()) return;
  }
}
