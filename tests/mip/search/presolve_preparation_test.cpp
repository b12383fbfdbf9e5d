// The preparation of a presolved MIP: the rule that decides on a further
// pass, a presolve that leaves nothing, binary type-1 sets turned into rows,
// the incumbents of the reduced problem carried to the original one (also
// those the early heuristics find), independent components and symmetric
// blocks fixed before the re-presolve, and MIPLIB models solved to their
// published optima with the passes on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/reduced_incumbent_carry.h"
#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/run/solve_record.h"
#include "mip/search/presolve_preparation.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

TEST(PreparePassRule, FirstRepresolveUntestedThenNinetyThenEightyPercent) {
  struct Case {
    int32_t pass, columns;
    double fraction;
    bool goes_on;
    double fraction_after;
  };
  const Case cases[] = {
      {0, 100, 0.1, true, 0.1},  // a problem presolved before the call: its first re-presolve is not tested
      {0, 30, 0.1, true, 0.1},  {1, 90, 0.1, false, 0.1}, {1, 89, 0.1, true, 0.2},
      {2, 80, 0.2, false, 0.2}, {2, 85, 0.2, false, 0.2}, {2, 79, 0.2, true, 0.3},
      {3, 100, 0.3, false, 0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "pass " << c.pass << ", " << c.columns << " of 100");
    double phi = c.fraction;
    EXPECT_EQ(prepare_pass_continues(c.pass, c.columns, 100, &phi, 0.1), c.goes_on);
    EXPECT_NEAR(phi, c.fraction_after, 1e-12);
  }
}

class PresolvePreparation : public MipTest {
 protected:
  // lp with its records ready for a MIP presolve.
  void ready() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  }
  // Three integers in [0, 10]: x0 + x1 >= 3, x0 + 2 x1 <= 6, 2 x0 + x1 <= 6,
  // x2 fixed at 1; minimise x0 + x1 + x2. (1, 2, 1) is optimal.
  void small_model() {
    std::vector<double> obj{1, 1, 1}, lb{0, 0, 1}, ub{10, 10, 1};
    char types[] = "III";
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    add_dense_rows({{1, 1, 0}, {1, 2, 0}, {2, 1, 0}}, "GLL", {3, 6, 6});
    ready();
    {
      // Presolve's steps off: the reduced problem keeps the rows.
      ParamRunScope steps(env);
      steps.set(kParamMipPresolvePassMask, ~int64_t{0});
      steps.set(kParamPresolvePassMask, ~int64_t{0});
      ASSERT_EQ(mip_presolve(env, lp, 1), 0);
    }
    ASSERT_NE(lp->presolve, nullptr);
    ASSERT_NE(lp->presolve->reduced, nullptr);
    // The original's incumbent receives what is carried.
    ASSERT_EQ(mipdata_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    make_search_records(env, lp->presolve->reduced);
  }
  Problem *reduced() { return lp->presolve->reduced; }
  IncumbentState *reduced_incumbent() { return reduced()->mip->solve->incumbent; }
  IncumbentState *original_incumbent() { return lp->mip->solve->incumbent; }
  // The original point x in the reduced columns.
  std::vector<double> crushed(std::vector<double> x) {
    std::vector<double> r(static_cast<size_t>(reduced()->data->ncols));
    EXPECT_EQ(crush_x(env, lp, x.data(), r.data()), 0);
    return r;
  }
  void offer_reduced(const std::vector<double> &x, double objective) {
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(reduced_incumbent(), env, reduced(), nullptr, 0, 0, objective, 0, 0, 0, 0, x.data(),
                               0, 0, nullptr, 0, nullptr, nullptr, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
  }
  // Reduced incumbent: an infeasible zero point (objective 10) pushed into
  // the history by the optimum (objective 4).
  void infeasible_history_then_optimum() {
    ASSERT_EQ(incumbent_resize_history(env, reduced_incumbent(), 4), 0);
    offer_reduced(std::vector<double>(static_cast<size_t>(reduced()->data->ncols), 0.0), 10.0);
    offer_reduced(crushed({1, 2, 1}), 4.0);
    ASSERT_EQ(incumbent_history_count(reduced_incumbent()), 1);
  }
  std::vector<double> original_x() {
    std::vector<double> x(3);
    EXPECT_EQ(incumbent_copy_x(env, original_incumbent(), x.data()), 0);
    return x;
  }
};

TEST_F(PresolvePreparation, NothingLeftAfterPresolveReturnsAtOnce) {
  add_typed_cols("B", {0}, {1});
  add_row({{0, 1.0}}, 'G', 1.0);
  ready();
  EXPECT_EQ(presolve_mip_prepare(env, lp, 0, 0, nullptr, nullptr, 0.1, 0.1), 0);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(lp->presolve->reduced, nullptr);
}

// The history entry that breaks x0 + x1 >= 3 reaches the original's
// history only while neither check parameter is set; the optimum always
// becomes the original's incumbent, feasible on its data.
TEST_F(PresolvePreparation, CarriesHistoryAndIncumbentChecksWhenAsked) {
  struct Case {
    const char *what;
    int32_t check_original, numerical_emphasis, history_after;
  };
  for (const Case c : {Case{"unchecked", 0, 0, 1}, Case{"hidden check", 1, 0, 0}, Case{"emphasis", 0, 1, 0}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ZRVfreeprob(env, &lp), 0);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    small_model();
    infeasible_history_then_optimum();
    ParamRunScope scope(env);
    scope.set(kParamCheckOriginal, c.check_original);
    scope.set(kParamNumericalemphasis, c.numerical_emphasis);
    int32_t improved = -1;
    ASSERT_EQ(uncrush_mip_solution(env, lp, reduced(), 0, 0, 0, 0, 0, &improved), 0);
    EXPECT_EQ(improved, 1);
    EXPECT_DOUBLE_EQ(incumbent_get_objective(original_incumbent()), 4.0);
    EXPECT_EQ(incumbent_history_count(original_incumbent()), c.history_after);
    ModelData md;
    md.read(env, lp);
    double obj = 0;
    EXPECT_LE(md.violation(original_x(), &obj), 1e-9);
    EXPECT_DOUBLE_EQ(obj, 4.0);
  }
}

TEST_F(PresolvePreparation, StaleReducedIncumbentCarriesNothing) {
  small_model();
  offer_reduced(crushed({1, 2, 1}), 4.0);
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update_simple(reduced_incumbent(), env, 0, 0, 0, 0, 3.0, 0, 0, &accepted), 0);
  ASSERT_EQ(incumbent_x_is_stale(reduced_incumbent()), 1);
  int32_t improved = -1;
  EXPECT_EQ(uncrush_mip_solution(env, lp, reduced(), 0, 0, 0, 0, 0, &improved), 0);
  EXPECT_EQ(improved, 0);
  EXPECT_EQ(incumbent_exists(original_incumbent()), 0);
}

// An incumbent found on the reduced problem before the passes (as the
// heuristics before the root LP find one) is in the original's incumbent
// once the preparation is done.
TEST_F(PresolvePreparation, IncumbentFoundOnTheReducedProblemSurvivesThePasses) {
  small_model();
  offer_reduced(crushed({1, 2, 1}), 4.0);
  ASSERT_EQ(presolve_mip_prepare(env, lp, 0, 0, nullptr, nullptr, 0.1, 0.1), 0);
  ASSERT_EQ(incumbent_exists(original_incumbent()), 1);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(original_incumbent()), 4.0);
  const std::vector<double> x = original_x();
  EXPECT_EQ(x, (std::vector<double>{1, 2, 1}));
}

// The heuristics before the root LP run in the first pass on the reduced
// problem, which holds no incumbent yet: what they find is the original's
// incumbent after the passes, feasible on its data. With the start
// heuristics off nothing else in the passes finds a point.
TEST_F(PresolvePreparation, EarlyHeuristicsIncumbentEndsInTheOriginal) {
  for (const int32_t level : {0, -1}) {
    SCOPED_TRACE(testing::Message() << "start level " << level);
    ASSERT_EQ(ZRVfreeprob(env, &lp), 0);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    small_model();
    ASSERT_EQ(incumbent_exists(reduced_incumbent()), 0);
    ParamRunScope scope(env);
    scope.set(kParamStartHeuristicLevel, level);
    ASSERT_EQ(presolve_mip_prepare(env, lp, 0, 0, nullptr, nullptr, 0.1, 0.1), 0);
    if (level < 0) {
      EXPECT_EQ(incumbent_exists(original_incumbent()), 0);
      continue;
    }
    ASSERT_EQ(incumbent_exists(original_incumbent()), 1);
    ModelData md;
    md.read(env, lp);
    double obj = 0;
    EXPECT_LE(md.violation(original_x(), &obj), 1e-9);
    EXPECT_DOUBLE_EQ(obj, incumbent_get_objective(original_incumbent()));
  }
}

// How many of the original columns `which` are still free (in the reduced
// problem with lower bound below upper bound).
int32_t free_original_columns(Environment *env, Problem *lp, int32_t n, const std::vector<int32_t> &which) {
  Problem *r = lp->presolve ? lp->presolve->reduced : nullptr;
  if (!r) return 0;
  std::vector<int> colstat(static_cast<size_t>(n));
  int prestat = 0;
  EXPECT_EQ(ZRVgetprestat(env, lp, &prestat, colstat.data(), nullptr, nullptr, nullptr), 0);
  int32_t free = 0;
  for (int32_t j : which) {
    const int c = colstat[static_cast<size_t>(j)];
    if (c < 0) continue;
    double l = 0, u = 0;
    EXPECT_EQ(ZRVgetlb(env, r, &l, c, c), 0);
    EXPECT_EQ(ZRVgetub(env, r, &u, c, c), 0);
    free += l < u;
  }
  return free;
}

// Presolve's own steps off in both presolves, so that what leaves the
// reduced problem was fixed by the passes.
class PreparationStepsOff : public PresolvePreparation {
 protected:
  ParamRunScope *steps = nullptr;
  void SetUp() override {
    PresolvePreparation::SetUp();
    steps = new ParamRunScope(env);
    steps->set(kParamMipPresolvePassMask, ~int64_t{0});
    steps->set(kParamPresolvePassMask, ~int64_t{0});
  }
  void TearDown() override {
    delete steps;
    PresolvePreparation::TearDown();
  }
};

// Two blocks that share no row: x0..x2 (the larger, left to the search) and
// y0, y1 with cost 1 in y0 + y1 <= 4, which the components fix at 0 before
// the re-presolve. Components off (hidden -1), or dual reductions off,
// leave them free.
TEST_F(PreparationStepsOff, IndependentComponentSettledBeforeTheRepresolve) {
  struct Case {
    const char *what;
    int32_t mode, reduce, y_kept;
  };
  for (const Case c : {Case{"components", 0, 3, 0}, Case{"off", -1, 3, 2}, Case{"no dual reductions", 0, 1, 2}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ZRVfreeprob(env, &lp), 0);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    std::vector<double> obj{1, 1, 1, 1, 1}, lb{0, 0, 0, 0, 0}, ub{10, 10, 10, 5, 5};
    char types[] = "IIIII";
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    add_dense_rows({{1, 1, 1, 0, 0}, {1, 2, 0, 0, 0}, {2, 1, 0, 0, 0}, {0, 0, 0, 1, 1}}, "GLLL", {3, 6, 6, 4});
    ready();
    ASSERT_EQ(mip_presolve(env, lp, 1), 0);
    ASSERT_NE(lp->presolve->reduced, nullptr);
    ASSERT_EQ(free_original_columns(env, lp, 5, {3, 4}), 2) << "presolve alone keeps y";
    ParamRunScope scope(env);
    scope.set(kParamComponentsMode, c.mode);
    scope.set(kParamReduce, c.reduce);
    ASSERT_EQ(presolve_mip_prepare(env, lp, 0, 0, nullptr, nullptr, 0.1, 0.1), 0);
    ASSERT_NE(lp->presolve->reduced, nullptr);
    EXPECT_EQ(free_original_columns(env, lp, 5, {3, 4}), c.y_kept);
    EXPECT_EQ(free_original_columns(env, lp, 5, {0, 1, 2}), 3);
  }
}

// Bin packing with three identical bins of capacity 10 and items of weights
// 6, 5, 4, 3: x(i, b) puts item i in bin b, y(b) opens bin b; two bins are
// needed (6 + 4, 5 + 3). Columns x(i, b) for i = 0..3, b = 0..2, then y.
class PreparedSymmetricBins : public PreparationStepsOff {
 protected:
  static constexpr int kItems = 4, kBins = 3, kCols = kItems * kBins + kBins;
  static int x(int i, int b) { return i * kBins + b; }
  static int y(int b) { return kItems * kBins + b; }
  void build() {
    std::vector<double> obj(kCols, 0.0), lb(kCols, 0.0), ub(kCols, 1.0);
    for (int b = 0; b < kBins; ++b) obj[static_cast<size_t>(y(b))] = 1.0;
    std::string types(kCols, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, kCols, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    const double weight[kItems] = {6, 5, 4, 3};
    for (int i = 0; i < kItems; ++i) {
      std::vector<std::pair<int, double>> once;
      for (int b = 0; b < kBins; ++b) once.push_back({x(i, b), 1.0});
      add_row(once, 'E', 1.0);
    }
    for (int b = 0; b < kBins; ++b) {
      std::vector<std::pair<int, double>> capacity;
      for (int i = 0; i < kItems; ++i) capacity.push_back({x(i, b), weight[i]});
      capacity.push_back({y(b), -10.0});
      add_row(capacity, 'L', 0.0);
    }
  }
};

// At the fixing setting the passes find the bins interchangeable and fix
// item placements before the re-presolve; other settings leave every column
// free. Solved, each setting gives two bins with a placement feasible on
// the model.
TEST_F(PreparedSymmetricBins, SymmetryFixesBlocksAndKeepsTheOptimum) {
  std::vector<int32_t> all(kCols);
  for (int j = 0; j < kCols; ++j) all[static_cast<size_t>(j)] = j;
  for (const int32_t setting : {4, 0, -1}) {
    SCOPED_TRACE(testing::Message() << "symmetry " << setting);
    ASSERT_EQ(ZRVfreeprob(env, &lp), 0);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    build();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, setting), 0);
    ready();
    ASSERT_EQ(mip_presolve(env, lp, 1), 0);
    ASSERT_NE(lp->presolve->reduced, nullptr);
    ASSERT_EQ(free_original_columns(env, lp, kCols, all), kCols);
    ASSERT_EQ(presolve_mip_prepare(env, lp, 0, 0, nullptr, nullptr, 0.1, 0.1), 0);
    const int32_t kept = free_original_columns(env, lp, kCols, all);
    if (setting == 4) EXPECT_LT(kept, kCols);
    else EXPECT_EQ(kept, kCols);
  }
  delete steps;
  steps = nullptr;
  for (const int32_t setting : {4, 0}) {
    SCOPED_TRACE(testing::Message() << "solved, symmetry " << setting);
    ASSERT_EQ(ZRVfreeprob(env, &lp), 0);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    build();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, setting), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 101);
    ModelData md;
    md.read(env, lp);
    std::vector<double> xs(kCols);
    ASSERT_EQ(ZRVgetx(env, lp, xs.data(), 0, kCols - 1), 0);
    double obj = 0;
    EXPECT_LE(md.violation(xs, &obj), 1e-6);
    EXPECT_NEAR(obj, 2.0, 1e-9);
  }
}

// Binaries x0..x3 and a continuous y: the type-1 set {x0, x1, x2} becomes
// the row x0 + x1 + x2 <= 1 and leaves the reduced problem (map -1); the
// set {x3, y} stays and moves to position 0.
TEST_F(PresolvePreparation, BinaryTypeOneSetBecomesARow) {
  std::vector<double> obj{-1, -2, -3, -1, -0.5}, lb{0, 0, 0, 0, 0}, ub{1, 1, 1, 1, 4};
  char types[] = "BBBBC";
  ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
  add_dense_rows({{2, 3, 4, 1, 1}}, "L", {6});
  int beg[2] = {0, 3}, ind[5] = {0, 1, 2, 3, 4};
  double wt[5] = {1, 2, 3, 1, 2};
  char sostype[] = "11";
  ASSERT_EQ(ZRVaddsos(env, lp, 2, 5, sostype, beg, ind, wt, nullptr), 0);
  ready();
  ASSERT_EQ(mip_presolve(env, lp, 1), 0);
  Problem *j = reduced();
  ASSERT_NE(j, nullptr);
  ASSERT_NE(j->data->sos, nullptr);
  ASSERT_EQ(j->data->sos->count, 2) << "presolve keeps both sets";
  ASSERT_EQ(lp_has_binary_sos1(j, nullptr), 1);
  const int32_t rows = j->data->nrows;
  std::vector<int32_t> first_set(j->data->sos->members, j->data->sos->members + 3);

  ASSERT_EQ(presolve_mip_prepare(env, lp, 0, 0, nullptr, nullptr, 0.1, 0.1), 0);
  j = reduced();
  ASSERT_EQ(j->data->nrows, rows + 1);
  EXPECT_EQ(j->data->sos->count, 1);
  EXPECT_EQ(lp_has_binary_sos1(j, nullptr), 0);
  EXPECT_EQ(lp->presolve->sos_status[0], -1);
  EXPECT_EQ(lp->presolve->sos_status[1], 0);
  // The new row, read back through the interface: the set's members with
  // coefficient 1, sense 'L', right-hand side 1.
  const int last = rows;
  int nz = 0, rbeg = 0, surplus = 0;
  std::vector<int> rind(8);
  std::vector<double> rval(8);
  ASSERT_EQ(ZRVgetrows(env, j, &nz, &rbeg, rind.data(), rval.data(), 8, &surplus, last, last), 0);
  ASSERT_EQ(nz, 3);
  std::vector<int32_t> members(rind.begin(), rind.begin() + 3);
  std::sort(members.begin(), members.end());
  std::sort(first_set.begin(), first_set.end());
  EXPECT_EQ(members, first_set);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rval[static_cast<size_t>(k)], 1.0);
  char sense = 0;
  double rhs = 0;
  ASSERT_EQ(ZRVgetsense(env, j, &sense, last, last), 0);
  ASSERT_EQ(ZRVgetrhs(env, j, &rhs, last, last), 0);
  EXPECT_EQ(sense, 'L');
  EXPECT_EQ(rhs, 1.0);
}

// The same model solved: the row stands for the set, so the optimum (x2 = 1
// with y = 2, objective -4) and the set's meaning are kept.
TEST_F(PresolvePreparation, ModelWithABinarySetSolvesToItsHandOptimum) {
  std::vector<double> obj{-1, -2, -3, -1, -0.5}, lb{0, 0, 0, 0, 0}, ub{1, 1, 1, 1, 4};
  char types[] = "BBBBC";
  ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
  add_dense_rows({{2, 3, 4, 1, 1}}, "L", {6});
  int beg[2] = {0, 3}, ind[5] = {0, 1, 2, 3, 4};
  double wt[5] = {1, 2, 3, 1, 2};
  char sostype[] = "11";
  ASSERT_EQ(ZRVaddsos(env, lp, 2, 5, sostype, beg, ind, wt, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, -4.0, 1e-9);
  std::vector<double> x(5);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 4), 0);
  int ones = 0;
  for (int k = 0; k < 3; ++k) ones += x[static_cast<size_t>(k)] > 0.5;
  EXPECT_LE(ones, 1);
  EXPECT_FALSE(x[3] > 0.5 && x[4] > 1e-9);
}

class PreparationMiplib : public MipTest {
 protected:
  void expect_optima_with_the_passes(const std::vector<const char *> &models);
};

// With the passes on (presolve and re-presolve, probing left to the
// preparation or forced to level 3), each model ends at its published
// optimum with an incumbent feasible on the model as read.
void PreparationMiplib::expect_optima_with_the_passes(const std::vector<const char *> &models) {
  for (const char *name : models) {
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    for (const int32_t probe : {0, 3}) {
      SCOPED_TRACE(std::string(name) + " probe " + std::to_string(probe));
      ASSERT_TRUE(load(name));
      ParamRunScope scope(env);
      scope.set(kParamProbe, probe);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      ModelData md;
      md.read(env, lp);
      expect_published_optimum(name);
      std::vector<double> x(static_cast<size_t>(md.n));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, md.n - 1), 0);
      double obj = 0;
      EXPECT_LE(md.violation(x, &obj), 1e-6);
      EXPECT_NEAR(obj, miplib3_optimum(name), 1e-6 * std::max(1.0, std::fabs(miplib3_optimum(name))));
    }
  }
}

TEST_F(PreparationMiplib, PublishedOptimaWithThePassesOn) {
  expect_optima_with_the_passes({"p0033", "p0201", "lseu", "mod008"});
}

// misc03 and stein27, whose searches are longer (optimized builds only).
TEST_F(PreparationMiplib, PublishedOptimaOfLargerModelsWithThePassesOn) {
  expect_optima_with_the_passes({"misc03", "stein27"});
}

}  // namespace
