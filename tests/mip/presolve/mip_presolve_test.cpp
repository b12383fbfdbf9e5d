// The MIP presolve driver: its stall test, the shared exit's status mapping,
// modes 0, 1 and 2 on small hand models (nothing to reduce, a ranged row with
// a basis, a model solved whole, infeasible ones under each reduction
// setting), its messages, the settings it must leave alone, the presolve
// entry points on a MIP (reduced problem, uncrushed optimum checked on the
// original against a brute-forced optimum, status query, presolve-and-write
// read back) and repeatability.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "test_tmp.h"

namespace {

// Basis statuses and the method argument of the presolve entry.
enum { kAtLower = 0, kBasic = 1, kAtUpper = 2 };
constexpr int kDualMethod = 2;

// A small pure-integer model with a brute-forced optimum: maximise
// 5x0 + 4x1 + 3x2 + x3 + x4 + 2x5 with x0..x3 in {0..3}, x4 fixed at 2 and
// x5 in {0..2} in no row; row 3 is a singleton row on x3. Presolve has
// something to take (the fixed and the empty column, the singleton row).
struct Knap {
  static constexpr int n = 6;
  std::vector<std::vector<double>> rows{
      {2, 3, 1, 4, 0, 0}, {1, 1, 1, 1, 1, 0}, {1, 0, -1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}};
  std::string senses = "LLGL";
  std::vector<double> rhs{9, 7, -1, 2};
  std::vector<double> obj{5, 4, 3, 1, 1, 2};
  std::vector<double> lb{0, 0, 0, 0, 2, 0}, ub{3, 3, 3, 3, 2, 2};

  bool feasible(const int *x) const {
    for (size_t i = 0; i < rows.size(); ++i) {
      double a = 0;
      for (int j = 0; j < n; ++j) a += rows[i][j] * x[j];
      if (senses[i] == 'L' ? a > rhs[i] : a < rhs[i]) return false;
    }
    return true;
  }
  double brute_force_max() const {
    double best = -1e30;
    int x[n];
    std::vector<int> range(n);
    int points = 1;
    for (int j = 0; j < n; ++j) points *= int(ub[j] - lb[j]) + 1;
    for (int code = 0; code < points; ++code) {
      double v = 0;
      int rest = code;
      for (int j = 0; j < n; ++j) {
        const int w = int(ub[j] - lb[j]) + 1;
        x[j] = int(lb[j]) + rest % w;
        rest /= w;
        v += obj[j] * x[j];
      }
      if (feasible(x) && v > best) best = v;
    }
    return best;
  }
};

class MipPresolveTest : public MipTest {
 protected:
  std::string out;

  void SetUp() override {
    MipTest::SetUp();
    capture_results(&out);
  }

  void build_knap() {
    Knap k;
    add_typed_cols("IIIIII", k.lb, k.ub);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    std::vector<int> ind{0, 1, 2, 3, 4, 5};
    ASSERT_EQ(ZRVchgobj(env, lp, Knap::n, ind.data(), k.obj.data()), 0);
    add_dense_rows(k.rows, k.senses, k.rhs);
  }

  // x0 + x1 <= 1 with x0 fixed at 2 by its bounds: no integer point.
  void build_infeasible() {
    add_typed_cols("II", {2, 0}, {5, 5});
    add_row({{0, 1}, {1, 1}}, 'L', 1);
  }

  int param(int number) {
    int v = 0;
    EXPECT_EQ(ZRVgetintparam(env, number, &v), 0);
    return v;
  }
  void set(int number, int value) { ASSERT_EQ(ZRVsetintparam(env, number, value), 0); }
};

// --- The stall test --------------------------------------------------------------

TEST(MipPresolveStalled, TableOfCounterMoves) {
  struct Case {
    const char *what;
    int32_t rows, cols, further;
    int64_t bounds, coefs;
    int32_t stall_in;
    int answer;
    int32_t stall_out;
  };
  const Case cases[] = {
      {"rows moved resets the count", 1, 0, 0, 0, 0, 7, 0, 0},
      {"columns moved", 0, 1, 0, 5, 0, 2, 0, 0},
      {"a further counter moved", 0, 0, 1, 0, 0, 2, 0, 0},
      {"nothing moved", 0, 0, 0, 0, 0, 1, 1, 1},
      {"bounds only, below the limit", 0, 0, 0, 3, 0, 1, 0, 2},
      {"coefficients only, reaching the limit", 0, 0, 0, 0, 1, 1, 0, 2},
      {"bounds only, past the limit", 0, 0, 0, 1, 1, 2, 1, 3},
  };
  for (const Case &c : cases) {
    PresolveData pd{};
    MipPresolveSnapshot s{};
    mip_presolve_snapshot(&pd, &s);
    pd.rows_removed += c.rows;
    pd.cols_removed += c.cols;
    pd.other_count_2 += c.further;
    pd.bound_changes += c.bounds;
    pd.coefs_changed += c.coefs;
    int32_t stall = c.stall_in;
    EXPECT_EQ(mip_presolve_stalled(&pd, &s, 2, &stall), c.answer) << c.what;
    EXPECT_EQ(stall, c.stall_out) << c.what;
  }
  // The three further counters count through their sum only.
  PresolveData pd{};
  MipPresolveSnapshot s{};
  mip_presolve_snapshot(&pd, &s);
  pd.other_count_1 = 1;
  pd.cone_reductions = -1;
  int32_t stall = 0;
  EXPECT_EQ(mip_presolve_stalled(&pd, &s, 2, &stall), 1);
}

// --- The shared exit -----------------------------------------------------------------

TEST(PresolveRunExit, StatusMappingThroughPrimalAndDual) {
  struct Case {
    int status;
    bool primal, dual;
    int expected;
  };
  const Case cases[] = {
      {ZRVERR_PRESOLVE_INF_OR_UNBD, true, true, ZRVERR_PRESOLVE_INF_OR_UNBD},
      {ZRVERR_PRESOLVE_INF_OR_UNBD, true, false, ZRVERR_PRESOLVE_INFEASIBLE},
      {ZRVERR_PRESOLVE_INF_OR_UNBD, false, true, ZRVERR_PRESOLVE_UNBOUNDED},
      {ZRVERR_PRESOLVE_INF_OR_UNBD, false, false, ZRVERR_PRESOLVE_INFEASIBLE},
      {2, true, true, ZRVERR_PRESOLVE_UNBOUNDED},
      {3, true, true, ZRVERR_PRESOLVE_INFEASIBLE},
      {4, false, true, ZRVERR_PRESOLVE_UNBOUNDED},
      {11, true, true, ZRVERR_PRESOLVE_TIME_LIMIT},
      {13, true, true, ZRVERR_PRESOLVE_ABORTED},
      {25, true, true, ZRVERR_PRESOLVE_TICK_LIMIT},
      {ZRVERR_PRESOLVE_INFEASIBLE, false, false, ZRVERR_PRESOLVE_INFEASIBLE},
      {ZRVERR_NO_MEMORY, true, true, ZRVERR_NO_MEMORY},
      {0, false, false, 0},
  };
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  for (const Case &c : cases)
    EXPECT_EQ(presolve_run_exit(env, c.status, c.primal, c.dual, false, nullptr), c.expected) << c.status;
  ZRVcloseZARNO(&env);
}

TEST_F(MipPresolveTest, NonConvexStatusIsPrintedWithObjectiveAndNegated) {
  EXPECT_EQ(presolve_run_exit(env, ZRVERR_NONCONVEX, true, true, false, nullptr), -ZRVERR_NONCONVEX);
  EXPECT_NE(errors.find("objective"), std::string::npos) << errors;
}

// --- Modes ----------------------------------------------------------------------------

TEST_F(MipPresolveTest, ModesOnAModelWithNothingToReduce) {
  // Two dense rows over wide integer columns: no step has anything to take.
  add_typed_cols("II", {0, 0}, {10, 10});
  std::vector<int> ind{0, 1};
  std::vector<double> c{-1, -2};
  ASSERT_EQ(ZRVchgobj(env, lp, 2, ind.data(), c.data()), 0);
  add_row({{0, 1}, {1, 1}}, 'L', 15);
  add_row({{0, 1}, {1, -1}}, 'G', -5);
  // Mode 0: the record is dropped again.
  ASSERT_EQ(mip_presolve(env, lp, 0), 0);
  EXPECT_EQ(lp->presolve, nullptr);
  // Modes 1 and 2 keep the reduced problem, of the same size.
  for (int mode : {1, 2}) {
    ASSERT_EQ(mip_presolve(env, lp, mode), 0) << mode;
    ASSERT_NE(lp->presolve, nullptr) << mode;
    Problem *red = presolve_reduced(lp);
    ASSERT_NE(red, nullptr) << mode;
    EXPECT_EQ(ZRVgetnumcols(env, red), 2) << mode;
    EXPECT_EQ(ZRVgetnumrows(env, red), 2) << mode;
    std::vector<char> t(2);
    ASSERT_EQ(ZRVgetctype(env, red, t.data(), 0, 1), 0);
    EXPECT_EQ(std::string(t.begin(), t.end()), "II") << mode;
  }
}

TEST_F(MipPresolveTest, ModeTwoCarriesTheBasisOfARangedRow) {
  // Row 1 is ranged: its range column becomes a structural column of the
  // reduced problem and takes the row's basis status.
  add_typed_cols("IC", {0, 0}, {4, 4});
  add_row({{0, 1}, {1, 1}}, 'L', 6);
  add_row({{0, 1}, {1, -1}}, 'R', -1, 3);
  std::vector<int> cstat{kAtLower, kBasic}, rstat{kBasic, kAtUpper};
  ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(mip_presolve(env, lp, 2), 0);
  Problem *red = presolve_reduced(lp);
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(ZRVgetnumcols(env, red), 3);
  std::vector<int> rc(3), rr(2);
  ASSERT_EQ(ZRVgetbase(env, red, rc.data(), rr.data()), 0);
  EXPECT_EQ(rc, (std::vector<int>{kAtLower, kBasic, kAtUpper}));
  EXPECT_EQ(rr, (std::vector<int>{kBasic, 0}));
  // Without a basis the path still forms the reduced problem.
  ASSERT_EQ(ZRVfreepresolve(env, lp), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(mip_presolve(env, lp, 2), 0);
  ASSERT_NE(presolve_reduced(lp), nullptr);
  EXPECT_EQ(ZRVgetnumcols(env, presolve_reduced(lp)), 3);
}

TEST_F(MipPresolveTest, ModeZeroBecomesOneWithRangedRows) {
  add_typed_cols("II", {0, 0}, {10, 10});
  add_row({{0, 1}, {1, 1}}, 'R', 2, 5);
  add_row({{0, 1}, {1, -1}}, 'G', -5);
  ASSERT_EQ(mip_presolve(env, lp, 0), 0);
  EXPECT_NE(lp->presolve, nullptr);
}

TEST_F(MipPresolveTest, BadArgumentsAnswerWithAStatus) {
  build_knap();
  EXPECT_NE(mip_presolve(env, lp, 3), 0);
  EXPECT_NE(mip_presolve(env, lp, -1), 0);
  EXPECT_NE(mip_presolve(env, nullptr, 0), 0);
  EXPECT_NE(mip_presolve(nullptr, lp, 0), 0);
  EXPECT_EQ(lp->presolve, nullptr);
}

TEST_F(MipPresolveTest, ModelsTheRecordCannotHoldStayUnpresolved) {
  // A semi-continuous column: no record, status 0, in every mode.
  add_typed_cols("SI", {1, 0}, {5, 5});
  add_row({{0, 1}, {1, 1}}, 'L', 6);
  for (int mode : {0, 1, 2}) {
    EXPECT_EQ(mip_presolve(env, lp, mode), 0) << mode;
    EXPECT_EQ(lp->presolve, nullptr) << mode;
  }
}

TEST_F(MipPresolveTest, InfeasibleModelUnderEachReductionSetting) {
  build_infeasible();
  const int display = param(kParamPresolveDisplay.number);
  struct Case {
    int reduce;
    int expected;
  };
  // Without primal reductions no step looks at the rows: the model is left
  // to the search (status 0) or proved infeasible by a dual step.
  for (const Case &c : {Case{3, ZRVERR_PRESOLVE_INFEASIBLE}, Case{1, ZRVERR_PRESOLVE_INFEASIBLE}}) {
    set(ZRV_PARAM_REDUCE, c.reduce);
    EXPECT_EQ(mip_presolve(env, lp, 1), c.expected) << c.reduce;
    EXPECT_EQ(lp->presolve, nullptr) << "no record is kept after a failure";
    EXPECT_EQ(param(ZRV_PARAM_REDUCE), c.reduce);
    EXPECT_EQ(kParamReduce.get(env), c.reduce);
    EXPECT_EQ(kParamPresolveDisplay.get(env), display);
  }
  set(ZRV_PARAM_REDUCE, 0);
  const int st = mip_presolve(env, lp, 1);
  EXPECT_TRUE(st == 0 || st == ZRVERR_PRESOLVE_INFEASIBLE) << st;
  if (st) {
    EXPECT_EQ(lp->presolve, nullptr);
  }
}

TEST_F(MipPresolveTest, CheckModeRestartStopsAtTheFirstRunsSweepCount) {
  // Too small for work lists, the first run counts no sweep: the second run
  // reduces nothing and keeps the whole problem.
  build_infeasible();
  set(kParamReferenceCheck.number, 1);
  EXPECT_EQ(mip_presolve(env, lp, 1), 0);
  ASSERT_NE(presolve_reduced(lp), nullptr);
  EXPECT_EQ(ZRVgetnumcols(env, presolve_reduced(lp)), 2);
  EXPECT_EQ(ZRVgetnumrows(env, presolve_reduced(lp)), 1);
  // Without the check mode the same model is proved infeasible.
  set(kParamReferenceCheck.number, 0);
  EXPECT_EQ(mip_presolve(env, lp, 1), ZRVERR_PRESOLVE_INFEASIBLE);
}

// --- Messages ----------------------------------------------------------------------

TEST_F(MipPresolveTest, MessagesFollowTheSwitches) {
  build_knap();
  struct Case {
    const char *what;
    int preind, aggind, display;
    int64_t mask;
    const char *expected;  // null: no aggregator line
  };
  const Case cases[] = {
      {"presolve off", 0, -1, 1, 0, "Tried aggregator 0 times.\n"},
      {"aggregator off", 1, 0, 1, 0, "Tried aggregator 0 times.\n"},
      {"aggregator step masked still counts", 1, -1, 1, int64_t{1} << 14, "Tried aggregator 1 time.\n"},
      {"messages off", 1, -1, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    out.clear();
    set(ZRV_PARAM_PREIND, c.preind);
    set(ZRV_PARAM_AGGIND, c.aggind);
    set(kParamPresolveDisplay.number, c.display);
    ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, c.mask), 0);
    ASSERT_EQ(mip_presolve(env, lp, 1), 0) << c.what;
    if (c.expected) {
      EXPECT_NE(out.find(c.expected), std::string::npos) << c.what << ": " << out;
      EXPECT_NE(out.find("Presolve time = "), std::string::npos) << c.what << ": " << out;
    } else {
      EXPECT_EQ(out.find("Tried aggregator"), std::string::npos) << c.what << ": " << out;
      EXPECT_EQ(out.find("Presolve time = "), std::string::npos) << c.what << ": " << out;
    }
    EXPECT_EQ(param(kParamPresolveDisplay.number), c.display) << c.what;
  }
}

TEST_F(MipPresolveTest, TimeLineAlsoAfterInfeasibilityAndNotWithoutMipDisplay) {
  build_infeasible();
  EXPECT_EQ(mip_presolve(env, lp, 1), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_NE(out.find("Presolve time = "), std::string::npos) << out;
  out.clear();
  set(ZRV_PARAM_MIPDISPLAY, 0);
  EXPECT_EQ(mip_presolve(env, lp, 1), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(out.find("Presolve time = "), std::string::npos) << out;
}

TEST_F(MipPresolveTest, InsideAMipRunTheSavedSwitchIsUsedAndDropped) {
  // A MIP run switches 1043 off for itself and keeps the user's value in the
  // MIP block's save slot; the presolve prints under that value.
  build_knap();
  ParamRunScope run(env);
  run.set(kParamPresolveDisplay, 0);
  int32_t *slot = reinterpret_cast<int32_t *>(param_block_ptr(env, PARAM_BLOCK_MIP) + PARAM_MIP_DISPLAY_SAVE);
  const int32_t saved = slot[0];
  slot[0] = 1;
  ASSERT_EQ(mip_presolve(env, lp, 1), 0);
  EXPECT_NE(out.find("Tried aggregator"), std::string::npos) << out;
  EXPECT_EQ(kParamPresolveDisplay.get(env), 0);
  slot[0] = saved;
}

// --- The presolve entry points on a MIP -----------------------------------------

TEST_F(MipPresolveTest, PresolvedMipSolvesToTheBruteForcedOptimum) {
  build_knap();
  const double best = Knap{}.brute_force_max();
  ASSERT_EQ(ZRVpresolve(env, lp, kDualMethod), 0) << errors;
  ASSERT_NE(lp->presolve, nullptr);
  ZRVLPptr red = nullptr;
  ASSERT_EQ(ZRVgetredlp(env, lp, &red), 0);
  int pstat = -1;
  ASSERT_EQ(ZRVgetprestat(env, lp, &pstat, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(pstat, 1);
  EXPECT_LT(ZRVgetnumcols(env, red), Knap::n);
  EXPECT_LT(ZRVgetnumrows(env, red), 4);
  const int rn = ZRVgetnumcols(env, red);
  std::vector<char> types(rn);
  ASSERT_EQ(ZRVgetctype(env, red, types.data(), 0, rn - 1), 0);
  for (char t : types) EXPECT_TRUE(t == 'I' || t == 'B') << t;
  // Solve a copy of the reduced problem with presolve off, then map back.
  int st = 0;
  ZRVLPptr copy = ZRVcloneprob(env, red, &st);
  ASSERT_EQ(st, 0);
  set(ZRV_PARAM_PREIND, 0);
  ASSERT_EQ(ZRVmipopt(env, copy), 0) << errors;
  ASSERT_EQ(ZRVgetstat(env, copy), ZRV_MIP_OPTIMAL);
  std::vector<double> rx(rn), x(Knap::n);
  ASSERT_EQ(ZRVgetx(env, copy, rx.data(), 0, rn - 1), 0);
  double robj = 0;
  ASSERT_EQ(ZRVgetobjval(env, copy, &robj), 0);
  ASSERT_EQ(ZRVuncrushx(env, lp, x.data(), rx.data()), 0);
  ModelData md;
  md.read(env, lp);
  double xobj = 0;
  EXPECT_LE(md.violation(x, &xobj), 1e-6);
  EXPECT_NEAR(xobj, best, 1e-9);
  EXPECT_NEAR(robj, best, 1e-9) << "the reduced problem carries the objective's constant";
  ZRVfreeprob(env, &copy);
}

TEST_F(MipPresolveTest, ReducedProblemOfASearchIsHiddenUnlessAsked) {
  build_knap();
  ASSERT_EQ(mip_presolve(env, lp, 1), 0);
  Problem *red = presolve_reduced(lp);
  ASSERT_NE(red, nullptr);
  make_search_records(env, red);
  ZRVLPptr got = nullptr;
  ASSERT_EQ(ZRVgetredlp(env, lp, &got), 0);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 1), 0);
  ASSERT_EQ(ZRVgetredlp(env, lp, &got), 0);
  EXPECT_EQ(got, red);
}

TEST_F(MipPresolveTest, PresolvedFileReadBackGivesTheOptimumAndItsOffset) {
  build_knap();
  const double best = Knap{}.brute_force_max();
  const std::string path = test_tmp_path("mip_presolved.sav");
  double offset = 0;
  ASSERT_EQ(ZRVpreslvwrite(env, lp, path.c_str(), &offset), 0) << errors;
  EXPECT_EQ(lp->presolve, nullptr) << "presolve-and-write leaves the problem as it was";
  int st = 0;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0) << errors;
  set(ZRV_PARAM_PREIND, 0);
  ASSERT_EQ(ZRVmipopt(env, back), 0) << errors;
  ASSERT_EQ(ZRVgetstat(env, back), ZRV_MIP_OPTIMAL);
  double obj = 0, file_offset = 0;
  ASSERT_EQ(ZRVgetobjval(env, back, &obj), 0);
  ASSERT_EQ(ZRVgetobjoffset(env, back, &file_offset), 0);
  // The file keeps the constant presolve moved out of the model, and the
  // write reports that constant.
  EXPECT_NEAR(obj, best, 1e-9);
  EXPECT_NE(offset, 0.0);
  EXPECT_EQ(offset, file_offset);
  ZRVfreeprob(env, &back);
  std::remove(path.c_str());
}

TEST_F(MipPresolveTest, CheckModeThreeSolvesTheOriginalAndNeverFires) {
  build_knap();
  set(kParamReferenceCheck.number, 3);
  ASSERT_EQ(mip_presolve(env, lp, 1), 0) << errors;
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(error_lines(), 0) << errors;
}

TEST_F(MipPresolveTest, TwoRunsGiveTheSameSizesAndTicks) {
  build_knap();
  set(ZRV_PARAM_THREADS, 4);
  struct Run {
    int cols, rows;
    uint64_t ticks;
  };
  auto once = [&]() {
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    const uint64_t before = lp_ticks(env)->count;
    EXPECT_EQ(mip_presolve(env, copy, 1), 0);
    Run r{-1, -1, lp_ticks(env)->count - before};
    if (Problem *red = presolve_reduced(copy)) r.cols = ZRVgetnumcols(env, red), r.rows = ZRVgetnumrows(env, red);
    ZRVfreeprob(env, &copy);
    return r;
  };
  const Run a = once(), b = once();
  EXPECT_EQ(a.cols, b.cols);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.ticks, b.ticks);
}

}  // namespace
