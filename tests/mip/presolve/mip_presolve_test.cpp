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

#include "alloc_failure.h"
#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/presolve/reduced_solve_map_back.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_access.h"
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

  // Solves a copy of red with presolve off, which must reach an optimum, and
  // maps the copy's point back through lp's record into x (n given columns).
  // The copy stays in *copy for the caller to read and free.
  void solve_reduced_copy(ZRVLPptr red, int n, ZRVLPptr *copy, std::vector<double> *x) {
    int st = 0;
    *copy = ZRVcloneprob(env, red, &st);
    ASSERT_EQ(st, 0);
    set(ZRV_PARAM_PREIND, 0);
    ASSERT_EQ(ZRVmipopt(env, *copy), 0) << errors;
    ASSERT_EQ(ZRVgetstat(env, *copy), ZRV_MIP_OPTIMAL);
    const int rn = ZRVgetnumcols(env, red);
    std::vector<double> rx(rn);
    x->assign(static_cast<size_t>(n), 0.0);
    ASSERT_EQ(ZRVgetx(env, *copy, rx.data(), 0, rn - 1), 0);
    ASSERT_EQ(ZRVuncrushx(env, lp, x->data(), rx.data()), 0);
  }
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
  // The bounds that rows and costs imply together (x, y >= 5 at the single
  // optimum) would make the second row redundant: that closing step is
  // switched off here.
  ASSERT_EQ(param_set_long(env, kParamMipPresolvePassMask.number, int64_t{1} << MIPPRE_IMPLIED_TO_BOUNDS), 0);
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

TEST_F(MipPresolveTest, SemiContinuousModelsArePresolvedOnTheLinearisedCopy) {
  // A semi-continuous column: in every mode a record over the linearised
  // copy, whose reduced problem holds no semi-continuous column.
  add_typed_cols("SI", {1, 0}, {5, 5});
  add_row({{0, 1}, {1, 1}}, 'L', 6);
  for (int mode : {0, 1, 2}) {
    EXPECT_EQ(mip_presolve(env, lp, mode), 0) << mode;
    ASSERT_NE(lp->presolve, nullptr) << mode;
    EXPECT_EQ(lp->presolve->copy_loaded, 1) << mode;
    const Problem *red = lp->presolve->reduced;
    if (red && red->data->ctype)
      for (int32_t j = 0; j < red->data->ncols; ++j) EXPECT_NE(red->data->ctype[j], 'S') << mode;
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

TEST_F(MipPresolveTest, UnboundedModelUnderEachReductionSetting) {
  // x0 improves the objective without bound and lies in no row (a zero
  // entry only): a dual argument, so the proof needs dual reductions and is
  // reported as unbounded without primal ones.
  add_typed_cols("II", {0, 0}, {1e20, 4});
  std::vector<int> ind{0, 1};
  std::vector<double> c{-1, -1};
  ASSERT_EQ(ZRVchgobj(env, lp, 2, ind.data(), c.data()), 0);
  add_row({{1, 1}}, 'L', 3);
  add_row({{1, 1}, {0, 0}}, 'L', 5);
  struct Case {
    int reduce, expected;
  };
  for (const Case &k : {Case{0, 0}, Case{1, 0}, Case{2, ZRVERR_PRESOLVE_UNBOUNDED},
                        Case{3, ZRVERR_PRESOLVE_INF_OR_UNBD}}) {
    set(ZRV_PARAM_REDUCE, k.reduce);
    EXPECT_EQ(mip_presolve(env, lp, 1), k.expected) << k.reduce;
    if (k.expected) {
      EXPECT_EQ(lp->presolve, nullptr) << k.reduce;
    }
    EXPECT_EQ(param(ZRV_PARAM_REDUCE), k.reduce);
  }
}

TEST_F(MipPresolveTest, ModelSolvedWholeMapsBackFromNothing) {
  // Two singleton rows fix the optimum: min x0 + 2x1, x0 >= 2, x1 <= 3.
  add_typed_cols("II", {0, 0}, {3, 4});
  std::vector<int> ind{0, 1};
  std::vector<double> c{1, 2};
  ASSERT_EQ(ZRVchgobj(env, lp, 2, ind.data(), c.data()), 0);
  add_row({{0, 1}}, 'G', 2);
  add_row({{1, 1}}, 'L', 3);
  ASSERT_EQ(mip_presolve(env, lp, 1), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(presolve_reduced(lp), nullptr);
  int pstat = -1;
  ASSERT_EQ(ZRVgetprestat(env, lp, &pstat, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pstat, 2);
  std::vector<double> x(2, -1.0), none(1, 0.0);
  ASSERT_EQ(ZRVuncrushx(env, lp, x.data(), none.data()), 0);
  EXPECT_EQ(x, (std::vector<double>{2, 0}));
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

TEST_F(MipPresolveTest, FailedAllocationsFreeTheRecord) {
  // Every allocation of a run failed in turn, on the full path and on the
  // start-carrying path: a failure is reported (ZRVERR_NO_MEMORY, or negated when an
  // interface function reported it) and leaves no record, and the message
  // switch is as before.
  build_knap();
  add_row({{0, 1}, {5, 1}}, 'R', 1, 2);
  std::vector<int> cstat(Knap::n, kAtLower), rstat(5, kBasic);
  ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  for (int mode : {1, 2}) {
    const int64_t total = allocations_made([&] { EXPECT_EQ(mip_presolve(env, lp, mode), 0); });
    ASSERT_GT(total, 0);
    int failures = 0;
    for (int64_t k = 1; k <= total; ++k) {
      int st;
      {
        FailAllocation fail(k);
        st = mip_presolve(env, lp, mode);
      }
      if (st == 0) continue;
      ++failures;
      EXPECT_TRUE(st == ZRVERR_NO_MEMORY || st == -ZRVERR_NO_MEMORY) << mode << " " << k << " " << st;
      EXPECT_EQ(lp->presolve, nullptr) << mode << " " << k;
      EXPECT_EQ(kParamPresolveDisplay.get(env), 1);
    }
    EXPECT_GT(failures, 0) << mode;
  }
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
  // A MIP run switches hidden parameter 1043 off for itself and keeps the user's value in the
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
  ZRVLPptr copy = nullptr;
  std::vector<double> x;
  solve_reduced_copy(red, Knap::n, &copy, &x);
  if (HasFatalFailure()) {
    ZRVfreeprob(env, &copy);
    return;
  }
  double robj = 0;
  ASSERT_EQ(ZRVgetobjval(env, copy, &robj), 0);
  ModelData md;
  md.read(env, lp);
  double xobj = 0;
  EXPECT_LE(md.violation(x, &xobj), 1e-6);
  EXPECT_NEAR(xobj, best, 1e-9);
  EXPECT_NEAR(robj, best, 1e-9) << "the reduced problem carries the objective's constant";
  ZRVfreeprob(env, &copy);
}

TEST_F(MipPresolveTest, ReducedProblemKeepsItsSetAndItsOptimumHonoursIt) {
  // A type-1 set over x0 and x1 (at most one of them nonzero); the optimum
  // brute-forced under the set, reached through the reduced problem.
  build_knap();
  char type = '1';
  int beg = 0;
  std::vector<int> members{0, 1};
  std::vector<double> weights{1, 2};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, members.data(), weights.data(), nullptr), 0);
  Knap k;
  double best = -1e30;
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= 3; ++b)
      for (int c = 0; c <= 3; ++c)
        for (int d = 0; d <= 3; ++d)
          for (int f = 0; f <= 2; ++f) {
            const int x[Knap::n] = {a, b, c, d, 2, f};
            if ((a != 0 && b != 0) || !k.feasible(x)) continue;
            double v = 0;
            for (int j = 0; j < Knap::n; ++j) v += k.obj[j] * x[j];
            best = std::max(best, v);
          }
  ASSERT_EQ(ZRVpresolve(env, lp, kDualMethod), 0) << errors;
  ZRVLPptr red = nullptr;
  ASSERT_EQ(ZRVgetredlp(env, lp, &red), 0);
  ASSERT_NE(red, nullptr);
  const SetsRead sets = read_sets(env, red);
  ASSERT_EQ(sets.status, 0);
  ASSERT_EQ(sets.types, std::vector<char>{'1'});
  ASSERT_EQ(sets.members.size(), 2u);
  ZRVLPptr copy = nullptr;
  std::vector<double> x;
  solve_reduced_copy(red, Knap::n, &copy, &x);
  if (HasFatalFailure()) {
    ZRVfreeprob(env, &copy);
    return;
  }
  EXPECT_TRUE(x[0] == 0 || x[1] == 0) << x[0] << " " << x[1];
  ModelData md;
  md.read(env, lp);
  double xobj = 0;
  EXPECT_LE(md.violation(x, &xobj), 1e-6);
  EXPECT_NEAR(xobj, best, 1e-9);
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
  // The set-up solves the MIP itself for its reference point: the optimum.
  ASSERT_EQ(presolve_setup(env, lp, -1, 1), 0) << errors;
  ASSERT_NE(lp->presolve->ref_solution, nullptr);
  double v = 0;
  const Knap k;
  for (int j = 0; j < Knap::n; ++j) v += k.obj[j] * lp->presolve->ref_solution[j];
  EXPECT_NEAR(v, k.brute_force_max(), 1e-9);
  ZRVfreepresolve(env, lp);
  ASSERT_EQ(mip_presolve(env, lp, 1), 0) << errors;
  ASSERT_NE(lp->presolve, nullptr);
  // The same through the interface, on four threads.
  set(ZRV_PARAM_THREADS, 4);
  ASSERT_EQ(ZRVpresolve(env, lp, kDualMethod), 0) << errors;
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(error_lines(), 0) << errors;
}

// Two runs on four threads give the same reduced problem, counters and
// ticks: the hand model and, with the data, models large enough for the
// work lists and the aggregator.
TEST_F(MipPresolveTest, TwoRunsGiveTheSameSizesCountersAndTicks) {
  set(ZRV_PARAM_THREADS, 4);
  struct Run {
    int cols = -1, rows = -1;
    int32_t rows_removed = -1, cols_removed = -1;
    int64_t bounds = -1, coefs = -1, substitutions = -1;
    uint64_t ticks = 0;
    bool operator==(const Run &) const = default;
  };
  auto once = [&]() {
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    Run r;
    const uint64_t before = lp_ticks(env)->count;
    EXPECT_EQ(mip_presolve(env, copy, 1), 0);
    r.ticks = lp_ticks(env)->count - before;
    if (const PresolveData *pd = copy->presolve) {
      r.rows_removed = pd->rows_removed, r.cols_removed = pd->cols_removed;
      r.bounds = pd->bound_changes, r.coefs = pd->coefs_changed, r.substitutions = pd->substitutions;
    }
    if (Problem *red = presolve_reduced(copy)) r.cols = ZRVgetnumcols(env, red), r.rows = ZRVgetnumrows(env, red);
    ZRVfreeprob(env, &copy);
    return r;
  };
  build_knap();
  EXPECT_TRUE(once() == once());
  for (const char *name : {"vpm1", "misc06", "rentacar"}) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    const Run a = once(), b = once();
    EXPECT_TRUE(a == b) << name;
    EXPECT_GT(a.rows_removed + a.cols_removed, 0) << name;
  }
}

}  // namespace

// --- MIPLIB models through the presolve --------------------------------------

// Presolves the loaded model (mode 1), solves the reduced problem with
// presolve off and maps its optimum back; the point must be feasible on the
// original and reach the published optimum. Returns the columns and rows the
// reduced problem kept (-1 when presolve failed).
class MipPresolveMiplibTest : public MipPresolveTest {
 protected:
  ReducedSize solve_through_presolve(const std::string &name) {
    const double opt = miplib3_optimum(name);
    ModelData md;
    md.read(env, lp);
    const int st = mip_presolve(env, lp, 1);
    EXPECT_EQ(st, 0) << name << errors;
    if (st) return ReducedSize{};
    return solve_reduced_and_map_back(env, lp, presolve_reduced(lp), md, opt, name, errors);
  }
  void expect_optima_mapped_back(const std::vector<const char *> &models);
  void expect_every_switch_keeps_optima(const std::vector<const char *> &models);
};

void MipPresolveMiplibTest::expect_optima_mapped_back(const std::vector<const char *> &models) {
  for (const char *name : models) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
    const ReducedSize r = solve_through_presolve(name);
    // Beyond the given columns and rows, the reduced problem holds only what
    // presolve appended (an integer column and its defining row per group of
    // parallel integer columns, rows of disaggregation).
    const PresolveData *pd = lp->presolve;
    const int64_t cols_added = pd ? pd->cols_added : 0, rows_added = pd ? pd->rows_added : 0;
    EXPECT_LE(r.cols, n + cols_added) << name;
    EXPECT_LE(r.rows, m + rows_added) << name;
    std::printf("%-8s %5d x %5d  ->  %5d x %5d\n", name, m, n, r.rows, r.cols);
  }
}

TEST_F(MipPresolveMiplibTest, ReducedOptimumMapsBackToThePublishedOne) {
  expect_optima_mapped_back({"p0033", "flugpl", "egout", "lseu", "mod008"});
}

// The larger models (optimized builds only).
TEST_F(MipPresolveMiplibTest, ReducedOptimumMapsBackOnLargerModels) {
  expect_optima_mapped_back({"stein27", "p0201", "vpm1", "enigma", "bell3a", "gt2", "misc03"});
}

// Every built step switched off alone, and the settings that steer the
// driver, keep the optimum; the check mode never reports a broken reference.
void MipPresolveMiplibTest::expect_every_switch_keeps_optima(const std::vector<const char *> &models) {
  struct Variant {
    std::string what;
    int number;  // an int parameter, or the disable mask when 0
    int64_t value;
  };
  std::vector<Variant> variants;
  for (int32_t bit = 0; bit < MIPPRE_STEP_COUNT; ++bit) {
    const MipPresolveStep *s = mippre_step(bit);
    if (s->name && s->reduce) variants.push_back({std::string("without ") + s->name, 0, int64_t{1} << bit});
  }
  variants.push_back({"reduce 1", ZRV_PARAM_REDUCE, 1});
  variants.push_back({"reduce 2", ZRV_PARAM_REDUCE, 2});
  variants.push_back({"knapsack lifting", kParamKnapsackLift.number, 1});
  variants.push_back({"check mode 1", kParamReferenceCheck.number, 1});
  variants.push_back({"check mode 3", kParamReferenceCheck.number, 3});
  variants.push_back({"no disaggregation", kParamDisaggregation.number, 0});
  variants.push_back({"lattice off", kParamLatticePresolve.number, -1});
  variants.push_back({"no aggregator", ZRV_PARAM_AGGIND, 0});
  variants.push_back({"one pass", ZRV_PARAM_PREPASS, 1});
  variants.push_back({"presolve off", ZRV_PARAM_PREIND, 0});
  for (const char *name : models) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    for (const Variant &v : variants) {
      SCOPED_TRACE(std::string(name) + ": " + v.what);
      ParamRunScope scope(env);
      if (v.number) scope.set_int(v.number, static_cast<int32_t>(v.value));
      else scope.set(kParamMipPresolvePassMask, v.value);
      solve_through_presolve(name);
      EXPECT_EQ(error_lines(), 0) << errors;
      ZRVfreepresolve(env, lp);
    }
  }
}

TEST_F(MipPresolveMiplibTest, EverySwitchAloneKeepsTheOptimum) {
  expect_every_switch_keeps_optima({"p0033", "flugpl", "egout"});
}

// The larger models (optimized builds only).
TEST_F(MipPresolveMiplibTest, EverySwitchAloneKeepsTheOptimumOnLargerModels) {
  expect_every_switch_keeps_optima({"vpm1", "gt2", "lseu", "misc03"});
}
