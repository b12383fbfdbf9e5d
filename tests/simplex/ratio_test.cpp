// Ratio tests on hand-built pivot rows and entering columns: Harris passes,
// the second pass, flip groups, column weights, compaction of long rows, the
// sorted variant, the phase-1 box test and the primal tests with their
// leaving statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "runtime/env.h"
#include "simplex/ratio/ratio_tests.h"

namespace {

// A problem with n structural columns (bounds [0, 1]) and m 'L' rows, a
// solution record, a simplex state and both work records; the test fills
// reduced costs, marks and rows by hand.
class RatioTest : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  Problem *lp = nullptr;
  RatioTestRecord *rec = nullptr;
  std::vector<int32_t> feasible, infeasible, pattern;
  std::vector<double> row_values, work_lower, work_upper, work_costs;
  DenseWorkVector row{};

  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    ratio_record_free(&rec);
    if (lp) {
      mem_free(&lp->dual_work);
      mem_free(&lp->primal_work);
      lp_free(env, &lp);
    }
    env_close(&env);
  }

  void make(int n, int m = 2) {
    int st = -1;
    lp = lp_create_named(env, &st, "ratio");
    ASSERT_EQ(st, 0);
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0), rhs(m, 1.0);
    std::vector<char> sense(m, 'L');
    std::vector<int64_t> beg(n);
    std::vector<int32_t> cnt(n, 1), ind(n + 1, 0);
    std::vector<double> val(n + 1, 1.0);
    for (int j = 0; j < n; ++j) beg[j] = j, ind[j] = j % m;
    ASSERT_EQ(chg_copylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                         ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_simplex_state_init(lp, 4, 0.01), 0);
    ASSERT_EQ(lp_solution_init(lp, 2, lp_ticks(env)), 0);
    const int N = lp->data->ncols_slack;
    for (int j = 0; j < N; ++j) lp->solution->status_all[j] = 0, lp->solution->dj[j] = 0;
    lp->dual_work = static_cast<DualSimplexWork *>(mem_calloc(1, sizeof(DualSimplexWork)));
    lp->primal_work = static_cast<PrimalSimplexWork *>(mem_calloc(1, sizeof(PrimalSimplexWork)));
    feasible.assign(N, 0);
    infeasible.assign(N, 0);
    lp->dual_work->dual_feasible = feasible.data();
    lp->dual_work->dual_infeasible = infeasible.data();
    lp->dual_work->opt_tol = 1e-6;
    lp->dual_work->feas_tol = 1e-6;
    lp->dual_work->opt_tol_capped[0] = lp->dual_work->opt_tol_capped[1] = 1e-6;
    work_costs.assign(N, 1.0);
    lp->dual_work->work_costs = work_costs.data();
    work_lower.assign(N, 0.0);
    work_upper.assign(N, 1.0);
    lp->primal_work->work_lower = work_lower.data();
    lp->primal_work->work_upper = work_upper.data();
    lp->primal_work->feas_tol_in_force = 1e-6;
    rec = ratio_record_create(env, std::max(N, m), &st);
    ASSERT_EQ(st, 0);
    row_values.assign(N, 0.0);
    row.dim = N;
    row.values = row_values.data();
  }
  int n() const { return lp->data->ncols_total; }
  double *d() { return lp->solution->dj; }

  // Pivot row entries (column, entry) with the column's signed reduced cost.
  void set_row(const std::vector<std::tuple<int, double, double>> &entries) {
    pattern.clear();
    std::fill(row_values.begin(), row_values.end(), 0.0);
    for (auto [j, a, dj] : entries) {
      pattern.push_back(j);
      row_values[j] = a;
      d()[j] = dj;
    }
    row.pattern = pattern.data();
    row.count = static_cast<int32_t>(pattern.size());
  }
  void reset_dual(double harris, bool flipping) {
    ASSERT_EQ(ratio_record_reset_dual(env, rec, lp), 0);
    rec->preference_cols = -1;  // weights reduce to magnitudes
    rec->harris_tol = harris;
    rec->flipping_allowed = flipping ? 1 : 0;
  }
  std::vector<int32_t> flips() {
    std::vector<int32_t> out(2 * rec->capacity);
    out.resize(ratio_record_flipped_columns(rec, out.data(), nullptr));
    std::sort(out.begin(), out.end());
    return out;
  }
  int dual2(char dir, double max_step, double slope) {
    return ratio_dual_phase2(env, rec, lp, dir, nullptr, &row, max_step, slope, nullptr, lp_ticks(env));
  }
};

TEST_F(RatioTest, DualPhase2Cases) {
  make(6);
  const int slack = n();  // slack of row 0: cannot flip
  struct Case {
    const char *name;
    char dir;
    double harris;
    bool flipping;
    std::vector<std::tuple<int, double, double>> entries;
    double max_step, slope;
    int status, entering;
    double step;
    std::vector<int32_t> flipped;
  };
  const std::vector<Case> cases = {
      // The larger pivot within the Harris bound wins over the smallest ratio.
      {"harris", 'I', 0.01, false, {{0, 0.1, 0.099}, {1, 2.0, 2.0}}, 1e75, 1.0, 0, 1, 1.0, {}},
      // 'D' reads negative entries; positive ones do not block.
      {"decrease", 'D', 1e-9, false, {{0, 1.0, 0.1}, {1, -0.5, 0.25}}, 1e75, 1.0, 0, 1, 0.5, {}},
      // A bound set by a tiny pivot is dropped by the second pass.
      {"second pass", 'I', 1e-15, false, {{0, 1e-11, 0.0}, {1, 1.0, 0.5}}, 1e75, 1.0, 0, 1, 0.5, {}},
      // Groups are passed while the slope lasts; their columns flip.
      {"flip groups", 'I', 1e-9, true, {{0, 1, 0.5}, {1, 1, 1.0}, {2, 1, 2.0}}, 1e75, 2.5, 0, 2, 2.0, {0, 1}},
      // Without flipping the first breakpoint is final.
      {"no flipping", 'I', 1e-9, false, {{0, 1, 0.5}, {1, 1, 1.0}, {2, 1, 2.0}}, 1e75, 2.5, 0, 0, 0.5, {}},
      // A slack cannot flip: its group is final.
      {"slack ends", 'I', 1e-9, true, {{slack, 1, 0.5}, {1, 1, 1.0}}, 1e75, 2.5, 0, slack, 0.5, {}},
      // The row limit is reached before any breakpoint.
      {"max step", 'I', 1e-9, true, {{0, 1, 3.0}}, 2.0, 1.0, 0, -1, 2.0, {}},
      // Tiny entries only: unbounded without a row limit, the limit otherwise.
      {"tiny unbounded", 'I', 1e-9, true, {{0, 1e-14, 1.0}}, 1e75, 1.0, 2, -1, 1e75, {}},
      {"tiny limited", 'I', 1e-9, true, {{0, 1e-14, 1.0}}, 5.0, 1.0, 0, -1, 5.0, {}},
      // Any other direction code yields no candidate.
      {"bad direction", 'X', 1e-9, false, {{0, 1.0, 0.5}}, 1e75, 1.0, 2, -1, 1e75, {}},
      // A wrong-signed ratio is refused when no shift may repair it.
      {"wrong sign", 'I', 1e-6, false, {{0, 1.0, -0.001}}, 1e75, 1.0, 9003, 0, -0.001, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    reset_dual(c.harris, c.flipping);
    set_row(c.entries);
    EXPECT_EQ(dual2(c.dir, c.max_step, c.slope), c.status);
    EXPECT_EQ(rec->entering, c.entering);
    EXPECT_DOUBLE_EQ(rec->step, c.step);
    EXPECT_EQ(flips(), c.flipped);
    EXPECT_EQ(row.count, static_cast<int32_t>(c.entries.size()));  // the caller's row stays
    for (int k = 0; k < rec->capacity; ++k) ASSERT_EQ(rec->marks[k], 0);
  }
  // The piecewise objective change of the flip case: 2.5 x 0.5 + 1.5 x 0.5 + 0.5 x 1.
  reset_dual(1e-9, true);
  set_row({{0, 1, 0.5}, {1, 1, 1.0}, {2, 1, 2.0}});
  ASSERT_EQ(dual2('I', 1e75, 2.5), 0);
  EXPECT_NEAR(rec->objective_change, 2.5, 1e-12);
}

// A wrong-signed choice is shifted and the cycle repeats from a passed list
// without the repeated group; a shift beyond 1000 is refused.
TEST_F(RatioTest, DualShifting) {
  make(4);
  PerturbationRecord &pr = lp->dual_work->perturb;
  pr.shift_enabled = 1;
  pr.shift_limit = 1000000;
  reset_dual(1e-6, false);
  set_row({{0, 1.0, -0.5}, {1, 1.0, 1.0}});
  ASSERT_EQ(dual2('I', 1e75, 1.0), 0);
  EXPECT_EQ(rec->entering, 0);
  EXPECT_EQ(rec->step, 0.0);
  EXPECT_EQ(d()[0], 0.0);
  EXPECT_EQ(work_costs[0], 1.5);  // the cost moved by the shifted amount
  EXPECT_EQ(pr.shifts, 1);
  // Flipping: the shifted group is taken again, once in the flip list.
  reset_dual(1e-6, true);
  set_row({{0, 1.0, 0.5}, {1, 1.0, -0.3}, {2, 1.0, 2.0}});
  ASSERT_EQ(dual2('I', 1e75, 2.5), 0);
  EXPECT_EQ(rec->entering, 2);
  EXPECT_EQ(flips(), (std::vector<int32_t>{0, 1}));
  // Refused: the choice stands and fails the sign test.
  reset_dual(1e-6, false);
  set_row({{0, 1.0, -2000.0}});
  EXPECT_EQ(dual2('I', 1e75, 1.0), 9003);
  EXPECT_EQ(rec->entering, 0);
  EXPECT_EQ(d()[0], -2000.0);
  // Without shifting allowed nothing moves either.
  pr.shift_enabled = 0;
  set_row({{0, 1.0, -0.5}});
  EXPECT_EQ(dual2('I', 1e75, 1.0), 9003);
  EXPECT_EQ(d()[0], -0.5);
}

// In a long row a shift can raise the bound past a candidate that was not
// live when the row was collected; it must be found.
TEST_F(RatioTest, ShiftedLongRowFindsCandidatesBeyondTheLiveOnes) {
  make(150);
  PerturbationRecord &pr = lp->dual_work->perturb;
  pr.shift_enabled = 1;
  pr.shift_limit = 1000000;
  reset_dual(1e-6, false);
  std::vector<std::tuple<int, double, double>> entries = {{0, 1.0, -1e-7}, {1, 1.0, 5e-6}};
  for (int j = 2; j < 150; ++j) entries.emplace_back(j, 1.0, 1.0 + 0.01 * j);
  set_row(entries);
  ASSERT_EQ(dual2('I', 1e75, 100.0), 0);
  EXPECT_EQ(rec->entering, 1);
  EXPECT_EQ(pr.shifts, 1);
}

// Sparse columns are preferred among equal pivots; switched off, the first
// candidate of equal magnitude wins.
TEST_F(RatioTest, DualColumnWeights) {
  make(4);
  std::vector<int32_t> counts = {60, 1, 10, 1};
  set_row({{0, 1.0, 1.0}, {1, 1.0, 1.0}, {2, 1.0, 1.0}});
  reset_dual(1e-9, false);
  rec->preference_cols = n();
  rec->col_counts = counts.data();
  ASSERT_EQ(dual2('I', 1e75, 1.0), 0);
  EXPECT_EQ(rec->entering, 1);
  // Column types: an integer column weighs less than a continuous one.
  ASSERT_EQ(lp->data->ctype, nullptr);
  std::vector<char> ctype = {'C', 'I', 'C', 'C'};
  lp->data->ctype = ctype.data();
  counts = {1, 1, 60, 1};
  ASSERT_EQ(dual2('I', 1e75, 1.0), 0);
  EXPECT_EQ(rec->entering, 0);
  lp->data->ctype = nullptr;
  rec->preference_cols = -1;
  ASSERT_EQ(dual2('I', 1e75, 1.0), 0);
  EXPECT_EQ(rec->entering, 0);
}

// Rows above 127 entries keep the live candidates at the front; passing many
// groups must still find the k-th breakpoint. The sorted variant finds the
// same breakpoint and flips the same columns.
TEST_F(RatioTest, LongRowsAndSortedVariant) {
  const int count = 150, k = 40;
  make(count);
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  std::vector<std::tuple<int, double, double>> entries;
  for (int r = 0; r < count; ++r) entries.emplace_back(order[r], 1.0, 0.01 * (r + 1));
  std::vector<int32_t> expect_flips(order.begin(), order.begin() + (k - 1));
  std::sort(expect_flips.begin(), expect_flips.end());
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "groups");
    reset_dual(1e-9, true);
    rec->sorted_limit = sorted ? lp->solution->itcnt + 1 : 0;
    set_row(entries);
    ASSERT_EQ(dual2('I', 1e75, k - 0.5), 0);
    EXPECT_EQ(rec->entering, order[k - 1]);
    EXPECT_NEAR(rec->step, 0.01 * k, 1e-12);
    EXPECT_EQ(flips(), expect_flips);
    // Slope k - 0.5 falls by one per passed breakpoint: sum over r of
    // (k - 0.5 - r) x 0.01 for r = 0..k-1.
    double expect_change = 0;
    for (int r = 0; r < k; ++r) expect_change += (k - 0.5 - r) * 0.01;
    EXPECT_NEAR(rec->objective_change, expect_change, 1e-9);
  }
  // The sorted variant stops at the row limit and flips what lies before it.
  reset_dual(1e-9, true);
  rec->sorted_limit = lp->solution->itcnt + 1;
  set_row(entries);
  ASSERT_EQ(dual2('I', 0.055, k - 0.5), 0);
  EXPECT_EQ(rec->entering, -1);
  EXPECT_EQ(flips().size(), 5u);
}

// Rows of 1000 candidates in several shapes (shuffled, presorted either way,
// runs of equal ratios): both the group variant, which passes many groups
// over many candidate blocks, and the sorted variant must stop at the first
// ratio where the passed uses reach the slope, with the piecewise objective
// change there, and flip only candidates at or below that ratio.
TEST_F(RatioTest, LongRowShapesReachTheSameBreakpoint) {
  const int count = 1000;
  const double slope = 39.5;
  make(count);
  struct Shape {
    const char *name;
    int run;  // candidates per distinct ratio
    int order;  // 0 shuffled, 1 ascending, -1 descending
  };
  for (const Shape &sh : {Shape{"shuffled", 1, 0}, Shape{"ascending", 1, 1}, Shape{"descending", 1, -1},
                          Shape{"runs of ten", 10, 0}, Shape{"one ratio", count, 1}}) {
    std::vector<double> ratio(count);
    for (int r = 0; r < count; ++r) ratio[r] = 0.01 * (r / sh.run + 1);
    std::vector<int> cols(count);
    std::iota(cols.begin(), cols.end(), 0);
    if (sh.order == 0) std::shuffle(cols.begin(), cols.end(), std::mt19937(5));
    if (sh.order < 0) std::reverse(cols.begin(), cols.end());
    std::vector<std::tuple<int, double, double>> entries;
    for (int r = 0; r < count; ++r) entries.emplace_back(cols[r], 1.0, ratio[r]);
    // Unit entries and unit boxes: every candidate uses 1 of the slope.
    std::vector<double> sorted_ratio = ratio;
    std::sort(sorted_ratio.begin(), sorted_ratio.end());
    const double theta = sorted_ratio[static_cast<int>(slope)];
    double change = slope * theta;
    for (double r : ratio)
      if (r < theta) change -= theta - r;
    for (bool sorted : {false, true}) {
      SCOPED_TRACE(std::string(sh.name) + (sorted ? ", sorted" : ", groups"));
      reset_dual(1e-9, true);
      rec->sorted_limit = sorted ? lp->solution->itcnt + 1 : 0;
      set_row(entries);
      ASSERT_EQ(dual2('I', 1e75, slope), 0);
      ASSERT_GE(rec->entering, 0);
      EXPECT_DOUBLE_EQ(d()[rec->entering], theta);
      EXPECT_DOUBLE_EQ(rec->step, theta);
      EXPECT_NEAR(rec->objective_change, change, 1e-9);
      const std::vector<int32_t> flipped = flips();
      EXPECT_LT(static_cast<double>(flipped.size()), slope);
      for (int32_t j : flipped) {
        EXPECT_LE(d()[j], theta);
        EXPECT_NE(j, rec->entering);
      }
    }
  }
}

// Phase 1: feasible columns block through positive entries, infeasible ones
// through negative entries ('I'); groups pass while the slope lasts, at most
// 1000 of them.
TEST_F(RatioTest, DualPhase1Groups) {
  make(1002);
  reset_dual(1e-9, true);
  feasible[0] = 1;
  infeasible[1] = 1;
  set_row({{0, 1.0, 1.0}, {1, -1.0, -0.5}, {2, 1.0, 0.1}});  // column 2 carries no mark
  ASSERT_EQ(ratio_dual_phase1(env, rec, lp, 'I', nullptr, &row, 1e75, 1.5, nullptr, lp_ticks(env)), 0);
  EXPECT_EQ(rec->entering, 0);
  EXPECT_DOUBLE_EQ(rec->step, 1.0);
  EXPECT_NEAR(rec->objective_change, 1.5 * 0.5 + 0.5 * 0.5, 1e-8);  // groups end at Harris bounds
  std::vector<int32_t> passed(2 * rec->capacity);
  passed.resize(ratio_record_passed_columns(rec, passed.data(), nullptr));
  EXPECT_EQ(passed, (std::vector<int32_t>{1, 0}));
  // 'D' swaps the entry signs.
  set_row({{0, -1.0, 1.0}, {1, 1.0, -0.5}});
  ASSERT_EQ(ratio_dual_phase1(env, rec, lp, 'D', nullptr, &row, 1e75, 0.5, nullptr, lp_ticks(env)), 0);
  EXPECT_EQ(rec->entering, 1);

  // 1002 breakpoints and a slope that never runs out: the 1001st group ends it.
  std::vector<std::tuple<int, double, double>> entries;
  for (int j = 0; j < 1002; ++j) {
    feasible[j] = 1;
    infeasible[j] = 0;
    entries.emplace_back(j, 1.0, 0.001 * (j + 1));
  }
  set_row(entries);
  ASSERT_EQ(ratio_dual_phase1(env, rec, lp, 'I', nullptr, &row, 1e75, 1e6, nullptr, lp_ticks(env)), 0);
  EXPECT_EQ(rec->entering, 1000);
  // Nothing blocks: unbounded without a row limit.
  set_row({{0, -1.0, 1.0}});
  EXPECT_EQ(ratio_dual_phase1(env, rec, lp, 'I', nullptr, &row, 1e75, 1.0, nullptr, lp_ticks(env)), 2);
  EXPECT_EQ(rec->entering, -1);
}

// Primal tests over an entering column by basis position.
class PrimalRatioTest : public RatioTest {
 protected:
  std::vector<int32_t> col_pattern;
  std::vector<double> col_values;
  DenseWorkVector col{};

  // Basis position p holds structural column p with value x and bounds [lo, up].
  void basic(int p, double x, double lo, double up, double cost = 0.0) {
    SolutionRecord *s = lp->solution;
    s->head[p] = p;
    s->status_all[p] = 1;
    s->basic_x[p] = x;
    s->basic_lower[p] = lo;
    s->basic_upper[p] = up;
    s->basic_cost[p] = cost;
    work_lower[p] = lo;
    work_upper[p] = up;
  }
  void set_col(const std::vector<std::pair<int, double>> &entries) {
    col_pattern.clear();
    col_values.assign(lp->data->nrows, 0.0);
    for (auto [p, a] : entries) col_pattern.push_back(p), col_values[p] = a;
    col.dim = lp->data->nrows;
    col.count = static_cast<int32_t>(col_pattern.size());
    col.pattern = col_pattern.data();
    col.values = col_values.data();
  }
  void reset_primal(double harris) {
    ASSERT_EQ(ratio_record_reset_primal(env, rec, lp), 0);
    rec->preference_cols = -1;
    rec->harris_tol = harris;
  }
  int primal2(char dir, int entering, double slope, double max_step) {
    return ratio_primal_phase2(env, rec, lp, dir, &col, entering, slope, max_step, lp_ticks(env));
  }
};

TEST_F(PrimalRatioTest, Phase2Cases) {
  make(4, 4);
  basic(0, 1.0, 0.0, 5.0);
  basic(1, 2.0001, 0.0, 5.0);
  basic(2, 0.0, -1e20, 1e20);  // free: never blocks
  basic(3, 1.0, 0.0, 0.0);     // fixed at zero: both bounds are equally near
  reset_primal(0.001);
  // Harris: position 1 (pivot 2, ratio 1.00005) beats position 0 (ratio 1).
  set_col({{0, 1.0}, {1, 2.0}, {2, 5.0}});
  ASSERT_EQ(primal2('I', 3, -1.0, 1e75), 0);
  EXPECT_EQ(rec->entering, 1);
  EXPECT_NEAR(rec->step, 1.00005, 1e-12);
  EXPECT_EQ(rec->leaving_status, 0);
  // 'D' moves the basic variables the other way: position 0 rises to 5.
  set_col({{0, 1.0}, {2, 5.0}});
  ASSERT_EQ(primal2('D', 3, -1.0, 1e75), 0);
  EXPECT_EQ(rec->entering, 0);
  EXPECT_DOUBLE_EQ(rec->step, 4.0);
  EXPECT_EQ(rec->leaving_status, 2);
  // A tie in distance sends the leaving variable to its lower bound.
  set_col({{3, 1.0}});
  ASSERT_EQ(primal2('I', 0, -1.0, 1e75), 0);
  EXPECT_EQ(rec->entering, 3);
  EXPECT_EQ(rec->leaving_status, 0);
  // Only the free variable moves: unbounded, or the entering column's own bound.
  set_col({{2, 5.0}});
  EXPECT_EQ(primal2('I', 0, -1.0, 1e75), 2);
  EXPECT_EQ(rec->entering, -1);
  EXPECT_EQ(primal2('I', 0, -1.0, 3.0), 0);
  EXPECT_EQ(rec->entering, -1);
  EXPECT_DOUBLE_EQ(rec->step, 3.0);
  EXPECT_DOUBLE_EQ(rec->objective_change, -3.0);
  EXPECT_EQ(rec->leaving_status, 2);
  // A pivot below 1e-8 is refused.
  set_col({{0, 5e-9}});
  EXPECT_EQ(primal2('I', 0, -1.0, 1e75), 9003);
}

TEST_F(PrimalRatioTest, Phase1PassesBreakpoints) {
  make(4, 4);
  // Position 0 lies below its lower bound 0 (phase-1 limits -1e20 and 0) and
  // rises: it becomes feasible at step 1 and meets its upper bound 1 at step 2.
  basic(0, -1.0, -1e20, 0.0, -1.0);
  work_lower[0] = 0.0;
  work_upper[0] = 1.0;
  // Position 1 is feasible with cost 0 and falls to its lower bound at step 5.
  basic(1, 5.0, 0.0, 10.0, 0.0);
  work_upper[1] = 10.0;
  reset_primal(1e-9);
  set_col({{0, -1.0}, {1, 1.0}});
  ASSERT_EQ(ratio_primal_phase1(env, rec, lp, 'I', &col, lp_ticks(env), -3.0, 1e75), 0);
  EXPECT_EQ(rec->entering, 1);
  EXPECT_DOUBLE_EQ(rec->step, 5.0);
  EXPECT_NEAR(rec->objective_change, -3.0 * 1 - 2.0 * 1 - 1.0 * 3, 1e-8);
  EXPECT_EQ(rec->leaving_status, 0);
  std::vector<int32_t> kept(rec->capacity);
  kept.resize(ratio_record_passed_positions(rec, kept.data(), nullptr));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 1}));
  for (int k = 0; k < rec->capacity; ++k) ASSERT_EQ(rec->marks[k], 0);
  // Phase 1 sends a tie to the upper bound.
  basic(2, 1.0, 0.0, 0.0, 1.0);
  set_col({{2, 1.0}});
  ASSERT_EQ(ratio_primal_phase1(env, rec, lp, 'I', &col, lp_ticks(env), -0.5, 1e75), 0);
  EXPECT_EQ(rec->entering, 2);
  EXPECT_EQ(rec->leaving_status, 2);
}

}  // namespace
