// The priority infeasibility finder, driven directly: the single-row check
// (with and without priorities), a crossed column, the whole model and the
// seeding from the dual's proof. Every set found is checked on the original
// data by the oracle of the one-by-one finder's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "analysis/iis.h"
#include "analysis/iisprio.h"
#include "iis_check.h"
#include "zarno.h"

namespace {

class IisPrio : public DenseLpTest {
 protected:
  IisPrio() : DenseLpTest("prio") {}
  void configure() override { ZRVsetintparam(env, ZRV_PARAM_PREIND, 0); }
  void TearDown() override {
    iis_free_record(&rec);
    DenseLpTest::TearDown();
  }
  // The record in the codes of the oracle (4 lower -> 0, 5 upper -> 2,
  // 3 both -> 1).
  IisSet as_set() const {
    IisSet s;
    s.status = rec->iis_status;
    auto code = [](int v) { return v == 4 ? 0 : v == 5 ? 2 : 1; };
    for (int q = 0; q < rec->nrows; ++q) s.rows.push_back(rec->row_ind[q]), s.rstat.push_back(code(rec->row_stat[q]));
    for (int q = 0; q < rec->ncols; ++q) s.cols.push_back(rec->col_ind[q]), s.cstat.push_back(code(rec->col_stat[q]));
    return s;
  }
  IisRecord *rec = nullptr;
};

TEST_F(IisPrio, SingleRowCheckPicksTheRowByPriority) {
  // Rows 1 and 2 cannot hold within the bounds [0, 1]; row 0 can.
  load({0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 0}, {0, 1, -1}}, "LGG", {10, 5, 3});
  struct Case {
    const char *what;
    int priority_mode;
    std::vector<int32_t> priorities;
    int row;
  } cases[] = {
      {"first infeasible row", 0, {}, 1},
      {"priorities ignored outside priority mode", 0, {0, 1, 5}, 1},
      {"higher priority wins", 1, {0, 1, 5}, 2},
      {"priority -1 never examined", 1, {0, 1, -1}, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ZRVsetintparam(env, 1018, k.priority_mode), 0);  // hidden: priority mode
    iis_free_record(&rec);
    int r = -1, c = -1;
    ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 1, k.priorities.empty() ? nullptr : k.priorities.data(),
                                   &rec),
              0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->code_space, IIS_CODES_PRIORITY);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(rec->row_ind[0], k.row);
    EXPECT_EQ(rec->row_stat[0], 4);  // the lower side of a 'G' row
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    check_iis(a, as_set(), k.what);
  }
}

TEST_F(IisPrio, CrossedColumnDecidesAlone) {
  load({0, 2}, {1, 1}, {{1, 1}}, "L", {10});
  int r = -1, c = -1;
  ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 0);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(c, 1);
  EXPECT_EQ(rec->col_ind[0], 1);
  EXPECT_EQ(rec->col_stat[0], 3);
  // A semi-continuous column with the same bounds counts its lower bound as
  // 0: not crossed, and the rest of the model is feasible.
  iis_free_record(&rec);
  int j = 1;
  char sc = 'S';
  ASSERT_EQ(ZRVchgctype(env, lp, 1, &j, &sc), 0);
  EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 1704);
  EXPECT_EQ(rec, nullptr);
}

TEST_F(IisPrio, WholeModelAndSeedingFromTheDualsProof) {
  // An equality row both of whose sides take part, a clashing pair, and an
  // innocent row.
  load({0, 0, 0}, {4, 4, 1e20}, {{1, 1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1}}, "EGGL", {2, 3, 0, 7});
  const std::vector<int32_t> pri = {0, 3, 1, 0}, unranked = {-1, -1, 2, -5};
  struct Case {
    int reuse, priority_mode;
    const int32_t *priorities;
  } cases[] = {{0, 0, nullptr},   {1, 0, nullptr},   {0, 1, nullptr},        {0, 1, pri.data()},
               {1, 1, nullptr},   {1, 1, pri.data()}, {1, 1, unranked.data()}};
  for (const Case &k : cases) {
    const int reuse = k.reuse;
    SCOPED_TRACE(std::to_string(reuse) + " " + std::to_string(k.priority_mode));
    ASSERT_EQ(ZRVsetintparam(env, 1018, k.priority_mode), 0);  // hidden: priority mode
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 3);
    iis_free_record(&rec);
    int r = -1, c = -1;
    ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, reuse, 1, 0, k.priorities, &rec), 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->iis_status, 1);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    IisSet s = as_set();
    for (int row : s.rows) EXPECT_NE(row, 3);
    check_iis(a, s, "reuse " + std::to_string(reuse));
    // Priority mode's allowance columns are gone again.
    ASSERT_EQ(ZRVgetnumcols(env, lp), 3);
    std::vector<double> lb(3), ub(3);
    ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, 2), 0);
    ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, 2), 0);
    EXPECT_EQ(lb, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(ub, (std::vector<double>{4, 4, 1e20}));
  }
}

// The results channel of an environment, collected.
struct Collected {
  std::string text;
  static void sink(void *h, const char *t) { static_cast<Collected *>(h)->text.append(t); }
  bool has(const std::string &line) const { return text.find(line) != std::string::npos; }
};

TEST_F(IisPrio, AllowancesShrinkTenfoldWhileTheyMakeTheRowsFeasible) {
  // x + y <= 1 and x + y >= 1.05: widened by 1 and 0.1 times their
  // allowances (2 and 2.05) the rows hold, by 0.01 times they clash.
  load({0, 0}, {1e20, 1e20}, {{1, 1}, {1, 1}}, "LG", {1, 1.05});
  ASSERT_EQ(ZRVsetintparam(env, 1018, 1), 0);  // hidden: priority mode
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  Collected out;
  ASSERT_EQ(ZRVaddfuncdest(env, res, &out, Collected::sink), 0);
  const char *fixed = "Setting fixed priorities with row multiplier : ";
  const char *variable = "Setting variable priorities with row multiplier : ";
  struct Case {
    int reuse;
    std::vector<std::string> printed, not_printed;
  } cases[] = {
      // The model alone: its allowances are cut twice.
      {0,
       {"Using row priorities.\n", std::string(fixed) + "1.00000000.\n", std::string(fixed) + "0.10000000.\n",
        std::string(fixed) + "0.01000000.\n"},
       {std::string(fixed) + "0.00100000.\n", "Using sensitivity filter.\n", variable}},
      // Seeding first: the problem's allowance columns are cut twice, and
      // the model starts from the multiplier the seeding ended with.
      {1,
       {"Using sensitivity filter.\n", std::string(variable) + "1.00000000.\n",
        std::string(variable) + "0.10000000.\n", std::string(variable) + "0.01000000.\n",
        "Removing variable priorities.\n", std::string(fixed) + "0.01000000.\n"},
       {std::string(variable) + "0.00100000.\n", std::string(fixed) + "1.00000000.\n"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.reuse);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 3);
    out.text.clear();
    iis_free_record(&rec);
    int r = -1, c = -1;
    ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, k.reuse, 0, 0, nullptr, &rec), 0);
    for (const std::string &line : k.printed) EXPECT_TRUE(out.has(line)) << line << " in\n" << out.text;
    for (const std::string &line : k.not_printed) EXPECT_FALSE(out.has(line)) << line << " in\n" << out.text;
    EXPECT_EQ(ZRVgetnumcols(env, lp), 2);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    check_iis(a, as_set(), "reuse " + std::to_string(k.reuse));
  }
}

TEST_F(IisPrio, RecordedVariableOutsideTheHeaderIs1265) {
  load({0, 0, 0}, {4, 4, 1e20}, {{1, 1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1}}, "EGGL", {2, 3, 0, 7});
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 3);
  std::vector<int> cstat(3), rstat(4);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  const int nonbasic = int(std::find_if(cstat.begin(), cstat.end(), [](int b) { return b != 1; }) - cstat.begin());
  ASSERT_LT(nonbasic, 3);
  lp->solution->diverging_index = nonbasic;
  int r = 7, c = 7;
  EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 1, 0, 0, nullptr, &rec), 1265);
  EXPECT_EQ(rec, nullptr);
  // Without the reuse flag the proof is not read.
  EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 0);
  EXPECT_NE(rec, nullptr);
}

TEST_F(IisPrio, LimitInTheModelSolveGivesThePartialRecordWithTheReuseFlag) {
  load({0, 0, 0}, {4, 4, 1e20}, {{1, 1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1}}, "EGGL", {2, 3, 0, 7});
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 0), 0);
  int r = 7, c = 7;
  // Without the flag: the limit's code and no record.
  EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 1711);
  EXPECT_EQ(rec, nullptr);
  // With it: the whole candidate set as a partial record, still infeasible.
  ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, 1, 0, 0, nullptr, &rec), 1711);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->iis_status, 2);
  EXPECT_EQ(r, rec->nrows);
  EXPECT_EQ(c, rec->ncols);
  LpArrays a;
  ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
  check_iis(a, as_set(), "partial");
  // In priority mode the limit stops the solve of the problem with its
  // allowance columns, before any model: no record, the columns gone.
  iis_free_record(&rec);
  ASSERT_EQ(ZRVsetintparam(env, 1018, 1), 0);  // hidden: priority mode
  EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 1, 0, 0, nullptr, &rec), 1711);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(ZRVgetnumcols(env, lp), 3);
}

TEST_F(IisPrio, ModelNotOptimalIsTightenedWithAWarning) {
  // An objective limit the model's solve starts beyond stops it before an
  // optimum, tight tolerances or not: solved twice, then 1704. The first
  // warning shows whatever the display, the second only with it.
  load({0, 0}, {1e20, 1e20}, {{1, 1}, {1, 1}}, "LG", {1, 3});
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  Collected out;
  ASSERT_EQ(ZRVaddfuncdest(env, warn, &out, Collected::sink), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJLLIM, 0.5), 0);
  double eprhs = 0, epmrk = 0;
  ZRVgetdblparam(env, ZRV_PARAM_EPRHS, &eprhs);
  ZRVgetdblparam(env, ZRV_PARAM_EPMRK, &epmrk);
  for (int display : {0, 1}) {
    SCOPED_TRACE(display);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTDISPLAY, display), 0);
    out.text.clear();
    int r = 7, c = 7;
    EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 1704);
    EXPECT_EQ(rec, nullptr);
    EXPECT_TRUE(out.has("Infeasibility model not feasible; tightening tolerances.\n")) << out.text;
    EXPECT_EQ(out.has("Infeasibility model infeasible!\n"), display == 1) << out.text;
    double e1 = 0, e2 = 0;
    ZRVgetdblparam(env, ZRV_PARAM_EPRHS, &e1);
    ZRVgetdblparam(env, ZRV_PARAM_EPMRK, &e2);
    EXPECT_EQ(e1, eprhs);
    EXPECT_EQ(e2, epmrk);
  }
}

TEST_F(IisPrio, MembersWithTinyDualsAreKept) {
  // 1e8 (x + y) <= 0 and x + y >= 3: the first row's multiplier in the proof
  // is 1e-8 times the second's. Without it the second row alone is feasible.
  load({0, 0}, {1e20, 1e20}, {{1e8, 1e8}, {1, 1}}, "LG", {0, 3});
  for (int priority_mode : {0, 1}) {
    SCOPED_TRACE(priority_mode);
    ASSERT_EQ(ZRVsetintparam(env, 1018, priority_mode), 0);  // hidden: priority mode
    iis_free_record(&rec);
    int r = -1, c = -1;
    ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 0);
    EXPECT_EQ(r, 2);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    check_iis(a, as_set(), "tiny duals");
  }
}

TEST_F(IisPrio, StoredRecordIsReusedOnlyWithAdvancedStartAndItsOwnCodes) {
  load({0, 0}, {1e20, 1e20}, {{1, 1}, {1, 1}}, "LG", {1, 3});
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  int r = -1, c = -1;
  ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 0);
  IisRecord *stored = rec;
  rec = nullptr;
  iis_attach_record(lp, stored);
  // Same method, advanced start on: the stored record, no search.
  int r2 = -1, c2 = -1;
  IisRecord *got = nullptr;
  ASSERT_EQ(iis_find_prioritized(env, lp, &r2, &c2, 0, 0, 0, nullptr, &got), 0);
  EXPECT_EQ(got, stored);
  EXPECT_EQ(r2, r);
  EXPECT_EQ(c2, c);
  // A record of the other finder's codes is not reused: searched again.
  stored->code_space = IIS_CODES_FINDER;
  ASSERT_EQ(iis_find_prioritized(env, lp, &r2, &c2, 0, 0, 0, nullptr, &rec), 0);
  EXPECT_NE(rec, nullptr);
  EXPECT_EQ(lp->iis_result, nullptr);
  iis_attach_record(lp, rec);
  rec = nullptr;
  // Advanced start off: the record is dropped with the solution status.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(iis_find_prioritized(env, lp, &r2, &c2, 0, 0, 0, nullptr, &rec), 0);
  EXPECT_EQ(lp->iis_result, nullptr);
  EXPECT_EQ(ZRVgetstat(env, lp), 0);
  EXPECT_EQ(r2, 2);
}

TEST_F(IisPrio, MembersAreConfirmedWithPresolveOn) {
  // Presolve settles the members' infeasibility without a solution; the
  // confirming solve must still give its verdict.
  load({0, 0, 0}, {4, 4, 1e20}, {{1, 1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1}}, "EGGL", {2, 3, 0, 7});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
  for (int priority_mode : {0, 1}) {
    SCOPED_TRACE(priority_mode);
    ASSERT_EQ(ZRVsetintparam(env, 1018, priority_mode), 0);  // hidden: priority mode
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    iis_free_record(&rec);
    int r = -1, c = -1;
    ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, 1, 1, 0, nullptr, &rec), 0);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    check_iis(a, as_set(), "presolve on");
    int pre = 0;
    ZRVgetintparam(env, ZRV_PARAM_PREIND, &pre);
    EXPECT_EQ(pre, 1);
  }
}

TEST_F(IisPrio, StatusesNameTheSidesAndBoundsTheProofUses) {
  // x + y = 2 and x - y >= 3 with x, y in [0, 4]: the proof takes the upper
  // side of the equality (5), the 'G' row (4) and y's lower bound (4).
  load({0, 0}, {4, 4}, {{1, 1}, {1, -1}}, "EG", {2, 3});
  for (int priority_mode : {0, 1}) {
    SCOPED_TRACE(priority_mode);
    ASSERT_EQ(ZRVsetintparam(env, 1018, priority_mode), 0);  // hidden: priority mode
    iis_free_record(&rec);
    int r = -1, c = -1;
    ASSERT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 0);
    ASSERT_EQ(r, 2);
    ASSERT_EQ(c, 1);
    EXPECT_EQ(std::vector<int>(rec->row_stat, rec->row_stat + 2), (std::vector<int>{5, 4}));
    EXPECT_EQ(rec->col_ind[0], 1);
    EXPECT_EQ(rec->col_stat[0], 4);
  }
}

TEST_F(IisPrio, VerdictsOnTheLastSolve) {
  load({0, 0}, {1, 1}, {{1, 1}}, "L", {10});
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  int r = -1, c = -1;
  EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), 1703);
  EXPECT_EQ(iis_find_prioritized(env, lp, nullptr, &c, 0, 0, 0, nullptr, &rec), 1004);
  EXPECT_EQ(rec, nullptr);
}

TEST_F(IisPrio, FailedAllocationsReturnNoRecordAndLeaveTheProblem) {
  load({0, 0, 0}, {4, 4, 1e20}, {{1, 1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1}}, "EGGL", {2, 3, 0, 7});
  // Priority mode edits the problem itself (its allowance columns): on
  // every failure they are gone again. The settings the model's solve
  // changes are the user's again too.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, -1), 0);
  auto settings = [&] {
    int method = 0, advind = 0, cross = 0, memory = 0;
    double eprhs = 0, epmrk = 0;
    ZRVgetintparam(env, ZRV_PARAM_LPMETHOD, &method);
    ZRVgetintparam(env, ZRV_PARAM_ADVIND, &advind);
    ZRVgetintparam(env, ZRV_PARAM_BARCROSSALG, &cross);
    ZRVgetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, &memory);
    ZRVgetdblparam(env, ZRV_PARAM_EPRHS, &eprhs);
    ZRVgetdblparam(env, ZRV_PARAM_EPMRK, &epmrk);
    return std::vector<double>{double(method), double(advind), double(cross), double(memory), eprhs, epmrk};
  };
  const std::vector<double> before = settings();
  for (int priority_mode : {0, 1}) {
    SCOPED_TRACE(priority_mode);
    ASSERT_EQ(ZRVsetintparam(env, 1018, priority_mode), 0);  // hidden: priority mode
    int r = 0, c = 0;
    const int64_t total = allocations_made([&] {
      ZRVdualopt(env, lp);
      iis_find_prioritized(env, lp, &r, &c, 1, 1, 0, nullptr, &rec);
      iis_free_record(&rec);
    });
    ASSERT_GT(total, 0);
    for (int64_t k = 1; k <= total; ++k) {
      ASSERT_EQ(ZRVdualopt(env, lp), 0);
      int st;
      {
        FailAllocation f(k);
        st = iis_find_prioritized(env, lp, &r, &c, 1, 1, 0, nullptr, &rec);
      }
      if (st) EXPECT_EQ(rec, nullptr) << k;
      iis_free_record(&rec);
      ASSERT_EQ(ZRVgetnumcols(env, lp), 3) << k << " status " << st;
      EXPECT_EQ(ZRVgetnumrows(env, lp), 4) << k;
      double ub = 0;
      ASSERT_EQ(ZRVgetub(env, lp, &ub, 1, 1), 0);
      EXPECT_EQ(ub, 4) << k;
      EXPECT_EQ(settings(), before) << k;
    }
  }
}

}  // namespace
