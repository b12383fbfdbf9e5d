// Bound edits of a working LP: node loads, whole-array sets, single and list
// edits with the status tables, the fixed-column marks and the warm start,
// the integrality measures and the branching helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/data/bound_change_list.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/relaxation.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "simplex/dual/dual_work.h"
#include "simplex/simplex_state.h"
#include "test_data.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

// minimize -x - 2y + 0z  s.t.  r0: x + y <= 4,  r1: x - z >= -10,
// x, y in [0, 3], z in [0, 10]; optimum x = 1, y = 3 (-7), solved by the
// dual simplex without presolve or scaling.
class NodeBoundsTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string warnings;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, warn, &warnings, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, -1), 0);
    lp = ZRVcreateprob(env, &st, "node");
    double obj[] = {-1, -2, 0}, lb[] = {0, 0, 0}, ub[] = {3, 3, 10};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, nullptr, nullptr), 0);
    double rhs[] = {4, -10}, val[] = {1, 1, 1, -1};
    char sense[] = {'L', 'G'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 2};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    solve(-7.0);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void solve(double expected) {
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, expected, 1e-9);
  }
  // Full node arrays: the columns' bounds (the model's own), then the rows'
  // slack entries (none 0).
  struct Node {
    std::vector<double> lower, upper;
  };
  Node node() {
    const int n = ZRVgetnumcols(env, lp);
    Node b{std::vector<double>(n), std::vector<double>(n + 2, kInf)};
    ZRVgetlb(env, lp, b.lower.data(), 0, n - 1);
    ZRVgetub(env, lp, b.upper.data(), 0, n - 1);
    b.upper[0] = b.upper[1] = 3, b.upper[2] = 10, b.lower[0] = b.lower[1] = b.lower[2] = 0;
    return b;
  }
  void load(const Node &n) { mipdata_load_node_bounds(env, lp, 2, n.lower.data(), n.upper.data()); }
  // Columns with no entries that make one column a small share of all.
  void add_empty_columns(int k) {
    std::vector<double> obj(k, 0.0), lb(k, 0.0), ub(k, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, k, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    solve(-7.0);
  }
  int32_t *status() { return lp->solution->status_all; }
  SimplexState *state() { return lp->simplex; }
};

TEST_F(NodeBoundsTest, LoadCuttingOffTheOptimumClearsTheStatusAndKeepsTheBasis) {
  Node n = node();
  n.upper[1] = 2;  // y <= 2 cuts off (1, 3)
  load(n);
  EXPECT_EQ(ZRVgetstat(env, lp), 0);
  EXPECT_TRUE(lp_has_basic_solution(lp));
  EXPECT_TRUE(lp_has_factor(lp));
  EXPECT_EQ(lp->data->ub[1], 2.0);
  solve(-6.0);  // x = 2, y = 2
  EXPECT_LE(ZRVgetitcnt(env, lp), 2);
}

TEST_F(NodeBoundsTest, LoadWithinTheGapOrOfRowsAlreadyEqualLeavesTheLpAsItWas) {
  ASSERT_EQ(ZRVchgsense(env, lp, 1, std::vector<int>{0}.data(), std::vector<char>{'E'}.data()), 0);
  solve(-7.0);
  const std::vector<double> lb(lp->data->lb, lp->data->lb + 3), ub(lp->data->ub, lp->data->ub + 3);
  const std::vector<int32_t> st(status(), status() + 3);
  Node n = node();
  n.lower[0] += 5e-11;
  n.upper[2] -= 5e-11;
  n.upper[3] = 0.0;  // row 0 is an equality already
  load(n);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_EQ(std::vector<double>(lp->data->lb, lp->data->lb + 3), lb);
  EXPECT_EQ(std::vector<double>(lp->data->ub, lp->data->ub + 3), ub);
  EXPECT_EQ(std::vector<int32_t>(status(), status() + 3), st);
  EXPECT_EQ(state()->state_flag, 1);
}

TEST_F(NodeBoundsTest, ExactZeroSlackEntryMakesTheRowAnEquality) {
  struct Case {
    double slack;
    char sense;
  } cases[] = {{1e-300, 'L'}, {0.0, 'E'}};
  for (const Case &c : cases) {
    Node n = node();
    n.upper[3] = c.slack;
    load(n);
    char s = 0;
    ASSERT_EQ(ZRVgetsense(env, lp, &s, 0, 0), 0);
    EXPECT_EQ(s, c.sense) << c.slack;
  }
  solve(-7.0);  // x + y = 4 holds at the optimum
  int32_t tightened = -1;
  Node n = node();
  n.upper[4] = 0.0;
  ASSERT_EQ(mipdata_set_lp_bounds(env, lp, 2, n.lower.data(), n.upper.data(), &tightened), 0);
  char s = 0;
  ASSERT_EQ(ZRVgetsense(env, lp, &s, 1, 1), 0);
  EXPECT_EQ(s, 'E');
  EXPECT_EQ(tightened, 1);
}

// Node-loading table: column 2 (z, nonbasic in [0, 10]) given a status and
// loaded with new bounds.
TEST_F(NodeBoundsTest, NodeLoadingRepairsStatusesByItsTable) {
  struct Case {
    int32_t old_status;
    double lower, upper;
    int32_t expected;
  } cases[] = {
      {1, -kInf, kInf, 1},  {0, 1, 9, 0},        {0, 1, kInf, 0},     {0, -kInf, 9, 2}, {0, -kInf, kInf, 3},
      {3, -kInf, kInf, 3},  {2, 1, kInf, 0},     {2, -kInf, kInf, 3}, {2, 1, 9, 2},     {2, -kInf, 9, 2},
      {3, 1, 9, 0},         {3, 1, kInf, 0},     {3, -kInf, 9, 2},
  };
  for (const Case &c : cases) {
    Node reset = node();
    load(reset);
    status()[2] = c.old_status;
    Node n = node();
    n.lower[2] = c.lower;
    n.upper[2] = c.upper;
    load(n);
    EXPECT_EQ(status()[2], c.expected) << c.old_status << " [" << c.lower << ", " << c.upper << "]";
  }
}

// Edit table (single and list edits), through the list edit that replaces
// both bounds.
TEST_F(NodeBoundsTest, EditsRepairStatusesByTheEditTable) {
  struct Case {
    int32_t old_status;
    double lower, upper;
    int32_t expected;
  } cases[] = {
      {1, -kInf, kInf, 1}, {0, -kInf, kInf, 3}, {2, -kInf, kInf, 3}, {3, -kInf, kInf, 3}, {0, -kInf, 9, 2},
      {2, 1, kInf, 0},     {3, 1, 9, 0},        {3, -kInf, 9, 2},    {0, 1, 9, 0},        {2, 1, 9, 2},
      {0, 1, kInf, 0},     {2, -kInf, 9, 2},
  };
  const int32_t cols[] = {2, 2};
  const char letters[] = {'L', 'U'};
  for (const Case &c : cases) {
    const double reset[] = {0, 10};
    ASSERT_EQ(mipdata_chg_bounds_warn(env, lp, 2, cols, letters, reset, nullptr), 0);
    status()[2] = c.old_status;
    const double values[] = {c.lower, c.upper};
    ASSERT_EQ(mipdata_chg_bounds_warn(env, lp, 2, cols, letters, values, nullptr), 0);
    EXPECT_EQ(status()[2], c.expected) << c.old_status << " [" << c.lower << ", " << c.upper << "]";
  }
}

TEST_F(NodeBoundsTest, FixingAndFreeingColumnsKeepsTheMarksInStep) {
  add_empty_columns(20);
  ASSERT_EQ(state()->state_flag, 1);
  const int32_t fixed0 = state()->n_fixed;
  const int64_t nz0 = state()->nz_unfixed;
  Node n = node();
  n.lower[2] = n.upper[2] = 4;  // z fixed: two entries leave the measure
  load(n);
  EXPECT_EQ(state()->state_flag, 1);
  EXPECT_EQ(state()->col_ints[2], 2);
  EXPECT_EQ(state()->n_fixed, fixed0 + 1);
  EXPECT_EQ(state()->nz_unfixed, nz0 - 1);
  solve(-7.0);
  // Free again: the marks are rebuilt by the next solve, which still finds
  // the optimum with z back in play.
  load(node());
  EXPECT_EQ(state()->state_flag, 0);
  solve(-7.0);
  // A fixed column moved to another value must not come back at the old one.
  n.lower[2] = n.upper[2] = 4;
  load(n);
  solve(-7.0);
  n.lower[2] = n.upper[2] = 6;
  load(n);
  solve(-7.0);
  EXPECT_EQ(lp->data->lb[2], 6.0);
  EXPECT_EQ(lp->data->ub[2], 6.0);
}

TEST_F(NodeBoundsTest, ManyColumnsChangingTheirFixedStateDropTheMarks) {
  Node n = node();
  n.lower[0] = n.upper[0] = 1;  // one column of three is more than a tenth
  n.lower[1] = n.upper[1] = 3;
  load(n);
  EXPECT_EQ(state()->state_flag, 0);
  solve(-7.0);
}

TEST_F(NodeBoundsTest, WholeArraySetTellsTighteningFromChange) {
  struct Case {
    double raise;
    int changed, tightened;
  } cases[] = {{1e-14, 0, 0}, {1e-7, 1, 0}, {1e-5, 1, 1}};
  for (const Case &c : cases) {
    Node base = node();
    int32_t t = -1;
    ASSERT_EQ(mipdata_set_lp_bounds(env, lp, 2, base.lower.data(), base.upper.data(), &t), 0);
    solve(-7.0);
    Node n = node();
    n.lower[2] = c.raise;
    ASSERT_EQ(mipdata_set_lp_bounds(env, lp, 2, n.lower.data(), n.upper.data(), &t), 0);
    EXPECT_EQ(t, c.tightened) << c.raise;
    EXPECT_EQ(ZRVgetstat(env, lp) == 0, c.changed == 1) << c.raise;
    EXPECT_EQ(lp->data->lb[2], c.raise);
  }
}

TEST_F(NodeBoundsTest, WholeArraySetThatCannotAllocateChangesNothing) {
  Node n = node();
  n.lower[0] = 2;
  n.upper[3] = 0.0;
  int32_t t = -1;
  {
    FailAllocation f(1);
    EXPECT_EQ(mipdata_set_lp_bounds(env, lp, 2, n.lower.data(), n.upper.data(), &t), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(t, 0);
  EXPECT_EQ(lp->data->lb[0], 0.0);
  EXPECT_EQ(lp->data->sense[0], 'L');
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_EQ(mipdata_set_lp_bounds(env, lp, 2, nullptr, n.upper.data(), &t), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mipdata_set_lp_bounds(env, nullptr, 2, n.lower.data(), n.upper.data(), &t), ZRVERR_NO_PROBLEM);
}

TEST_F(NodeBoundsTest, InfiniteValuesThatMakeNoSenseAreIgnoredWithAWarning) {
  const int32_t col[] = {2};
  const char both[] = {'B'}, upper[] = {'U'};
  const double plus[] = {1e20}, minus[] = {-1e20};
  ASSERT_EQ(mipdata_chg_bounds_warn(env, lp, 1, col, both, plus, nullptr), 0);
  EXPECT_EQ(warnings, "Warning:  Infinity lower bound ignored.\n");
  EXPECT_EQ(lp->data->lb[2], 0.0);
  EXPECT_EQ(lp->data->ub[2], 1e20);
  warnings.clear();
  ASSERT_EQ(mipdata_chg_bounds_warn(env, lp, 1, col, upper, minus, nullptr), 0);
  EXPECT_EQ(warnings, "Warning:  -Infinity upper bound ignored.\n");
  EXPECT_EQ(lp->data->ub[2], 1e20);
}

TEST_F(NodeBoundsTest, ListEditsOnlyTightenAndFixColumnsInTheMarks) {
  const int32_t fixed0 = state()->n_fixed;
  const int32_t cols[] = {0, 1, 2, 2, 7, -1};
  const char letters[] = {'L', 'U', 'B', 'L', 'B', 'B'};
  const double values[] = {-5, 2, 5, 1e20, 1, 1};
  ASSERT_EQ(mipdata_apply_bound_changes(env, lp, 6, cols, letters, values, nullptr), 0);
  EXPECT_EQ(lp->data->lb[0], 0.0);  // 'L' never loosens
  EXPECT_EQ(lp->data->ub[1], 2.0);
  EXPECT_EQ(lp->data->lb[2], 5.0);
  EXPECT_EQ(lp->data->ub[2], 5.0);
  EXPECT_EQ(state()->col_ints[2], 2);
  EXPECT_EQ(state()->n_fixed, fixed0 + 1);
  EXPECT_EQ(ZRVgetstat(env, lp), 0);
  solve(-6.0);

  // Record bounds: 'B' tightens each side only.
  double lower[] = {0, 0}, upper[] = {4, 4};
  const int32_t rc[] = {0, 1, 1, 9};
  const char rl[] = {'B', 'B', 'L', 'L'};
  const double rv[] = {6, 2, 1e20, 3};
  ASSERT_EQ(mipdata_tighten_record_bounds(env, 2, lower, upper, 4, rc, rl, rv, nullptr), 0);
  EXPECT_EQ(lower[0], 6.0);
  EXPECT_EQ(upper[0], 4.0);
  EXPECT_EQ(lower[1], 2.0);
  EXPECT_EQ(upper[1], 2.0);

  // The same edits from a bound-change list; a null list changes nothing.
  int32_t li[] = {1, 0};
  char lt[] = {'U', 'B'};
  double lv[] = {1, 3};
  BoundChangeList list;
  mipdata_bdlist_init_view(&list, 2, li, lt, lv);
  list.count = 2;
  EXPECT_EQ(mipdata_apply_bdlist(env, lp, nullptr, nullptr), 0);
  EXPECT_EQ(mipdata_apply_bdlist_local(env, 2, lower, upper, nullptr, nullptr), 0);
  EXPECT_EQ(lp->data->ub[1], 2.0);
  ASSERT_EQ(mipdata_apply_bdlist(env, lp, &list, nullptr), 0);
  EXPECT_EQ(lp->data->ub[1], 1.0);
  EXPECT_EQ(lp->data->lb[0], 3.0);
  EXPECT_EQ(lp->data->ub[0], 3.0);
  ASSERT_EQ(mipdata_apply_bdlist_local(env, 2, lower, upper, &list, nullptr), 0);
  EXPECT_EQ(upper[1], 1.0);
  EXPECT_EQ(lower[0], 6.0);  // 'B' tightens each side only
  EXPECT_EQ(upper[0], 3.0);
}

TEST_F(NodeBoundsTest, SingleBoundEditsSetIntegersAndKeepTheSignedCostsOfBasicColumns) {
  ASSERT_TRUE(lp->dual_work);
  ASSERT_EQ(status()[0], 1);  // x is basic at the optimum
  lp->dual_work->costs_valid = 1;
  mipdata_set_col_ub(env, lp, 0, 2);
  EXPECT_EQ(lp->data->ub[0], 2.0);
  EXPECT_EQ(lp->dual_work->costs_valid, 1);
  mipdata_set_col_lb(env, lp, 2, 10);  // z fixed at its upper bound
  EXPECT_EQ(lp->data->lb[2], 10.0);
  EXPECT_EQ(state()->col_ints[2], 2);
  EXPECT_EQ(lp->dual_work->costs_valid, 0);
  mipdata_set_col_lb(env, lp, 99, 1);  // outside the columns: nothing
  solve(-7.0);
}

// A stand-in for the indicator owner: every call implies x <= 2.
int imply_x_at_most_two(Environment *, const Problem *, const IndicatorData *, const double *, const double *,
                        int32_t, int32_t *, BoundChangeList *out) {
  out->count = 1;
  out->indices[0] = 0, out->types[0] = 'U', out->values[0] = 2.0;
  return 0;
}

TEST_F(NodeBoundsTest, IndicatorImpliedChangesApplyThroughTheirOwner) {
  int32_t marks[3] = {0, 0, 0}, ix[4];
  char types[4];
  double values[4];
  BoundChangeList out;
  mipdata_bdlist_init_view(&out, 4, ix, types, values);
  ImpliedBoundsArgs implied{reinterpret_cast<const IndicatorData *>(marks), marks, &out};
  const int32_t col[] = {1};
  const char letter[] = {'U'};
  const double value[] = {2.5};
  const IndImpliedBoundChangesFn owner = ind_implied_bound_changes_hook;
  ind_implied_bound_changes_hook = nullptr;
  // Without the owner the direct change is made and the call says so.
  EXPECT_EQ(mipdata_apply_bound_changes(env, lp, 1, col, letter, value, &implied), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(lp->data->ub[1], 2.5);
  double lo[] = {0}, up[] = {5};
  EXPECT_EQ(mipdata_tighten_record_bounds(env, 1, lo, up, 0, nullptr, nullptr, nullptr, &implied), ZRVERR_UNSUPPORTED);

  ind_implied_bound_changes_hook = imply_x_at_most_two;
  const double value2[] = {2.25};
  const int applied = mipdata_apply_bound_changes(env, lp, 1, col, letter, value2, &implied);
  const int record = mipdata_tighten_record_bounds(env, 1, lo, up, 0, nullptr, nullptr, nullptr, &implied);
  ind_implied_bound_changes_hook = owner;
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(lp->data->ub[1], 2.25);
  EXPECT_EQ(lp->data->ub[0], 2.0);
  EXPECT_EQ(record, 0);
  EXPECT_EQ(up[0], 2.0);
  solve(-6.25);  // x = 1.75, y = 2.25
}

// ---------------------------------------------------------------------------
// Measures.

TEST(IntegralityTest, FractionalValuesByTypeAndTolerance) {
  struct Case {
    double v;
    char type;
    double tol;
    int fractional;
  } cases[] = {
      // 1e12 plus about 3.7e-4 (1e12 + 1e-5 itself rounds to 1e12 in double):
      // the relative test for general integers allows (1e12 + 1) 2^-51.
      {1e12 + 3 * 0x1p-13, 'I', 1e-6, 0},
      {1e12 + 3 * 0x1p-13, 'B', 1e-6, 1},  // none for binaries
      {1e12 + 5 * 0x1p-13, 'I', 1e-6, 1},
      {2.5, 'C', 1e-6, 0},          {0.3, 'B', 1e-6, 1},          {2.9999995, 'I', 1e-6, 0},
      {1 + 2e-16, 'B', 0.0, 0},     // the tolerance is at least 2^-51
      {1 + 1e-15, 'B', 0.0, 1},     {-0.5, 'I', 1e-6, 1},
  };
  for (const Case &c : cases) {
    double f = -1;
    EXPECT_EQ(mip_value_fractional(c.v, c.type, c.tol, &f), c.fractional) << c.v << " " << c.type;
  }
  double f = 0;
  ASSERT_EQ(mip_value_fractional(2.75, 'I', 1e-6, &f), 1);
  EXPECT_DOUBLE_EQ(f, 0.75);
}

TEST_F(NodeBoundsTest, FractionalCountsListBasisPositionsOrColumns) {
  // y <= 2.5: y is fractional at the optimum (x = 1.5, y = 2.5).
  Node n = node();
  n.upper[1] = 2.5;
  load(n);
  solve(-6.5);
  const char types[] = {'B', 'I', 'C'};
  int32_t count = -1, list[3];
  double sum = -1, fracs[3];
  mipdata_count_fractional(env, lp, types, 0, &count, &sum, 1e-6, list, fracs);
  ASSERT_EQ(count, 1);  // x = 1.5 is basic, y = 2.5 at its bound
  const int32_t pos = list[0];
  ASSERT_GE(pos, 0);
  ASSERT_LT(pos, 2);
  EXPECT_EQ(lp->solution->head[pos], 0);  // a basis position holding x
  EXPECT_DOUBLE_EQ(fracs[0], 0.5);
  EXPECT_DOUBLE_EQ(sum, 0.5);

  // Without a basic solution the primal values are measured by column: an
  // interior-point record with the same point.
  ASSERT_EQ(lp_solution_replace(lp, 4, lp_ticks(env)), 0);
  lp->solution->x[0] = 1.5, lp->solution->x[1] = 2.5, lp->solution->x[2] = 0.0;
  lp->solution->present = 1;
  ASSERT_FALSE(lp_has_basic_solution(lp));
  mipdata_count_fractional(env, lp, types, 0, &count, &sum, 1e-6, list, fracs);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  // Within bounds: y = 2.5 above an upper bound of 2 is left out.
  lp->data->ub[1] = 2;
  mipdata_count_fractional(env, lp, types, 1, &count, &sum, 1e-6, nullptr, nullptr);
  EXPECT_EQ(count, 1);
}

// Stand-ins for the owners of the set and indicator measures: two violated
// sets with sum 0.25, one violated indicator constraint with sum 0.125.
int two_sets(Environment *, const Problem *, const SosBranchData *, const double *, double, int, int32_t *count,
             double *sum) {
  *count = 2, *sum = 0.25;
  return 0;
}
int one_indicator(Environment *, const Problem *, const IndicatorData *, const double *, int32_t, int32_t *, double *,
                  int32_t, int32_t *, int32_t *count, double *sum) {
  *count = 1, *sum = 0.125;
  return 0;
}

TEST_F(NodeBoundsTest, ControlRecordMeasuresTheNodeWithTheOwnersItHas) {
  Node n = node();
  n.upper[1] = 2.5;
  load(n);
  solve(-6.5);  // x = 1.5 basic and fractional
  const char types[] = {'B', 'I', 'C'};
  int32_t list[3] = {-1, -1, -1};
  double fracs[3] = {0, 0, 0}, x[3] = {1.5, 2.5, 0};
  MipControl c{};
  c.epint = 1e-5;
  c.cand_capacity = 3;
  c.cand_list = list;
  c.cand_frac = fracs;
  c.node_x = x;
  c.qlin_violated = 7;
  ASSERT_EQ(mipdata_control_infeasibility(env, lp, &c, types, nullptr, nullptr, 0), 0);
  EXPECT_EQ(c.frac_count, 1);
  EXPECT_EQ(c.frac_count2, 1);
  EXPECT_EQ(c.infeas_total, 1);
  EXPECT_DOUBLE_EQ(c.infeas_sum, 0.5);
  EXPECT_EQ(lp->solution->head[list[0]], 0);
  EXPECT_EQ(c.qlin_violated, 0);

  // Set and indicator data: refused while their owners are absent (the
  // fractional counts are still written), counted once they are installed.
  const auto *sets = reinterpret_cast<const SosBranchData *>(x);
  const auto *inds = reinterpret_cast<const IndicatorData *>(x);
  const SosInfeasibilityFn installed = branch_sos_infeasibility_hook;
  const IndInfeasibilityFn ind_owner = ind_infeasibility_hook;
  branch_sos_infeasibility_hook = nullptr;
  ind_infeasibility_hook = nullptr;
  EXPECT_EQ(mipdata_control_infeasibility(env, lp, &c, types, sets, inds, 0), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(c.infeas_total, 1);
  branch_sos_infeasibility_hook = two_sets;
  ind_infeasibility_hook = one_indicator;
  const int with_owners = mipdata_control_infeasibility(env, lp, &c, types, sets, inds, 0);
  EXPECT_EQ(with_owners, 0);
  EXPECT_EQ(c.sos_infeas, 2);
  EXPECT_EQ(c.ind_infeas, 1);
  EXPECT_EQ(c.infeas_total, 4);
  EXPECT_DOUBLE_EQ(c.infeas_sum, 0.875);

  // The node count: sets join the fractional count; indicators only while
  // it is 0; a solution that is not optimal answers the record's total.
  MipData mip{};
  mip.control = &c;
  int32_t count = -1;
  EXPECT_EQ(mipdata_node_infeasibility(env, lp, &mip, types, sets, inds, 1e-6, 0, &count), 0);
  EXPECT_EQ(count, 3);
  const char continuous[] = {'C', 'C', 'C'};
  EXPECT_EQ(mipdata_node_infeasibility(env, lp, &mip, continuous, nullptr, inds, 1e-6, 0, &count), 0);
  EXPECT_EQ(count, 1);
  branch_sos_infeasibility_hook = installed;
  ind_infeasibility_hook = ind_owner;
  c.infeas_total = 42;
  n.upper[1] = 2;
  load(n);
  EXPECT_EQ(mipdata_node_infeasibility(env, lp, &mip, types, nullptr, nullptr, 1e-6, 0, &count), 0);
  EXPECT_EQ(count, 42);
}

// ---------------------------------------------------------------------------
// Branching helpers.

TEST(BranchChildBoundTest, BoundsByDirectionAndType) {
  struct Case {
    char dir, type;
    double value, bound;
    char letter;
  } cases[] = {
      {'D', 'I', 2.9999999999, 3, 'U'}, {'U', 'I', 2.9999999999, 4, 'L'}, {'D', 'I', 2.5, 2, 'U'},
      {'U', 'N', 2.5, 3, 'L'},          {'D', 'B', 0.7, 0, 'U'},          {'U', 'B', 0.2, 1, 'L'},
      {'D', 'C', 1.25, 1.25, 'U'},      {'X', 'C', 1.25, 1.25, 'L'},
  };
  for (const Case &c : cases) {
    char letter = 0;
    EXPECT_EQ(branch_child_bound(c.dir, c.type, &letter, c.value), c.bound) << c.dir << c.type << c.value;
    EXPECT_EQ(letter, c.letter);
  }
  EXPECT_EQ(branch_child_bound('U', 'I', nullptr, -0.5), 0.0);
}

TEST(GrowArrayPairTest, GrowsBothOrReportsWithoutLosingEither) {
  void *a = nullptr, *b = nullptr;
  int64_t cap = 0;
  ASSERT_EQ(mip_grow_array_pair(&a, &b, &cap, 4), 0);
  EXPECT_EQ(cap, 4);
  static_cast<double *>(a)[3] = 7.0;
  EXPECT_EQ(mip_grow_array_pair(&a, &b, &cap, -1), ZRVERR_NO_MEMORY);
  EXPECT_EQ(mip_grow_array_pair(&a, &b, &cap, (int64_t{1} << 61) - 2), ZRVERR_NO_MEMORY);
  EXPECT_EQ(cap, 4);
  {
    FailAllocation f(2);  // the second array cannot grow
    EXPECT_EQ(mip_grow_array_pair(&a, &b, &cap, 100), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(cap, 4);
  EXPECT_EQ(static_cast<double *>(a)[3], 7.0);  // the first, regrown, keeps its entries
  ASSERT_EQ(mip_grow_array_pair(&a, &b, &cap, 0), 0);
  EXPECT_EQ(cap, 0);
  mem_free(&a);
  mem_free(&b);
}

}  // namespace

// Solves the node LP warm, then a copy of it cold, and checks that both agree
// on whether there is an optimum and on its value.
static void expect_warm_solve_matches_cold_copy(ZRVENVptr env, ZRVLPptr lp) {
  int st = 0;
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ZRVLPptr cold = ZRVcloneprob(env, lp, &st);
  ASSERT_NE(cold, nullptr);
  ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0);
  const int cold_status = ZRVdualopt(env, cold);
  ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1);
  EXPECT_EQ(cold_status, 0);
  EXPECT_EQ(ZRVgetstat(env, lp) == 1, ZRVgetstat(env, cold) == 1);
  if (ZRVgetstat(env, cold) == 1 && ZRVgetstat(env, lp) == 1) {
    double warm_obj = 0, cold_obj = 0;
    ZRVgetobjval(env, lp, &warm_obj);
    ZRVgetobjval(env, cold, &cold_obj);
    EXPECT_NEAR(warm_obj, cold_obj, 1e-9 * std::max(1.0, std::fabs(cold_obj)));
  }
  ZRVfreeprob(env, &cold);
}

// A dive that tightens one fractional integer column per step and goes back
// to the root box after an infeasible or integral node: every warm dual
// solve after a node load matches a cold solve of a copy. Loads that widen
// bounds again once gave wrong optima here.
class NodeDiveTest : public ::testing::TestWithParam<const char *> {};

TEST_P(NodeDiveTest, WarmSolvesAfterWideningLoadsMatchColdCopies) {
  const std::string rel = miplib3_file(GetParam());
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  std::vector<char> ctype;
  ZRVLPptr lp = read_relaxation(env, data_path(rel), GetParam(), &ctype, &st);
  ASSERT_NE(lp, nullptr) << st;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> root_lb(n), root_ub(n), lower(n + m, 0.0), upper(n + m, 1e75), x(n);
  ZRVgetlb(env, lp, root_lb.data(), 0, n - 1);
  ZRVgetub(env, lp, root_ub.data(), 0, n - 1);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  std::mt19937 rng(51);
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    std::vector<int> frac;
    if (ZRVgetstat(env, lp) == 1 && ZRVgetx(env, lp, x.data(), 0, n - 1) == 0)
      for (int j = 0; j < n; ++j)
        if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) frac.push_back(j);
    if (frac.empty()) {
      std::copy(root_lb.begin(), root_lb.end(), lower.begin());
      std::copy(root_ub.begin(), root_ub.end(), upper.begin());
    } else {
      const int j = frac[rng() % frac.size()];
      if (rng() & 1) lower[j] = std::ceil(x[j]);
      else upper[j] = std::floor(x[j]);
    }
    mipdata_load_node_bounds(env, lp, m, lower.data(), upper.data());
    ASSERT_NO_FATAL_FAILURE(expect_warm_solve_matches_cold_copy(env, lp));
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

// The same dive where the loads also turn rows into equalities: mostly rows
// binding at the last solution (their slacks nonbasic or degenerate basic),
// every seventh step a row that is not (its slack basic). Each warm solve
// matches a cold solve of a copy.
TEST_P(NodeDiveTest, WarmSolvesAfterRowsTurnIntoEqualitiesMatchColdCopies) {
  const std::string rel = miplib3_file(GetParam());
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  std::vector<char> ctype;
  ZRVLPptr lp = read_relaxation(env, data_path(rel), GetParam(), &ctype, &st);
  ASSERT_NE(lp, nullptr) << st;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> root_lb(n), root_ub(n), lower(n + m, 0.0), upper(n + m, 1e75), x(n), slack(m);
  std::vector<char> sense(m);
  ZRVgetlb(env, lp, root_lb.data(), 0, n - 1);
  ZRVgetub(env, lp, root_ub.data(), 0, n - 1);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  std::mt19937 rng(7);
  int turned = 0;
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    std::vector<int> frac, rows;
    ASSERT_EQ(ZRVgetsense(env, lp, sense.data(), 0, m - 1), 0);
    const bool solved = ZRVgetstat(env, lp) == 1;
    if (solved && ZRVgetx(env, lp, x.data(), 0, n - 1) == 0 && ZRVgetslack(env, lp, slack.data(), 0, m - 1) == 0) {
      for (int j = 0; j < n; ++j)
        if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) frac.push_back(j);
      const bool loose = step % 7 == 6;
      for (int i = 0; i < m; ++i)
        if ((sense[i] == 'L' || sense[i] == 'G') && (std::fabs(slack[i]) < 1e-9) != loose) rows.push_back(i);
    }
    if (frac.empty()) {
      std::copy(root_lb.begin(), root_lb.end(), lower.begin());
      std::copy(root_ub.begin(), root_ub.end(), upper.begin());
    } else {
      const int j = frac[rng() % frac.size()];
      if (rng() & 1) lower[j] = std::ceil(x[j]);
      else upper[j] = std::floor(x[j]);
    }
    if (!rows.empty()) {
      upper[n + rows[rng() % rows.size()]] = 0.0;
      ++turned;
    }
    mipdata_load_node_bounds(env, lp, m, lower.data(), upper.data());
    ASSERT_NO_FATAL_FAILURE(expect_warm_solve_matches_cold_copy(env, lp));
  }
  EXPECT_GT(turned, 5);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Miplib3, NodeDiveTest, ::testing::Values("p0033", "lseu", "stein27"));

namespace {

// A node load that turns inequalities into equalities keeps the warm start:
// the rows' slacks leave the column space, and the next solve goes on from
// the kept basis. Rows of the fixture plus r2: z - y <= 7 (slack basic at
// the optimum). Each case turns one row into an equality; a kept factor
// needs no refactorization in the solve that follows.
TEST_F(NodeBoundsTest, RowsTurnedIntoEqualitiesKeepTheWarmStart) {
  struct Case {
    const char *what;
    int row;
    double optimum;
    bool factor_kept;
  } const cases[] = {
      {"'L' row with its slack nonbasic: nothing moves", 0, -7.0, true},
      {"'L' row with its slack basic: the row's unit column takes its place", 2, -7.0, true},
      {"'G' row with its slack basic: the basis stays, refactored", 1, -6.0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    double rhs[] = {7}, val[] = {1, -1};
    char sense[] = {'L'};
    int beg[] = {0}, ind[] = {2, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    solve(-7.0);
    ASSERT_TRUE(lp_has_factor(lp));
    Node n = node();
    n.upper.push_back(kInf);
    n.upper[3 + c.row] = 0.0;
    mipdata_load_node_bounds(env, lp, 3, n.lower.data(), n.upper.data());
    char s = 0;
    ASSERT_EQ(ZRVgetsense(env, lp, &s, c.row, c.row), 0);
    EXPECT_EQ(s, 'E');
    EXPECT_TRUE(lp_has_basic_solution(lp));
    EXPECT_EQ(lp_has_factor(lp) != 0, c.factor_kept);
    solve(c.optimum);
    EXPECT_LE(ZRVgetitcnt(env, lp), 2);
    if (c.factor_kept) EXPECT_EQ(state()->refactor_count, 0);
    else EXPECT_GE(state()->refactor_count, 1);
    // The answer is the cold one.
    int st = 0;
    ZRVLPptr cold = ZRVcloneprob(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVdualopt(env, cold), 0);
    ASSERT_EQ(ZRVgetstat(env, cold), 1);
    double cold_obj = 0, x[3], xc[3];
    ASSERT_EQ(ZRVgetobjval(env, cold, &cold_obj), 0);
    EXPECT_NEAR(cold_obj, c.optimum, 1e-9);
    ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
    ASSERT_EQ(ZRVgetx(env, cold, xc, 0, 2), 0);
    double act = 0;
    ASSERT_EQ(ZRVgetrhs(env, lp, rhs, c.row, c.row), 0);
    const double a[3][3] = {{1, 1, 0}, {1, 0, -1}, {0, -1, 1}};
    for (int j = 0; j < 3; ++j) act += a[c.row][j] * x[j];
    EXPECT_NEAR(act, rhs[0], 1e-9);
    ZRVfreeprob(env, &cold);
  }
}

}  // namespace

namespace {

// y, at its upper bound in the optimum, fixed there and solved, then the
// whole arrays set back to the root's: the next solve gives the optimum with
// y's own value (x = 1, y = 3), not one that kept y at its fixed value in
// the warm state while reporting it at its lower bound.
TEST_F(NodeBoundsTest, WholeArraySetFreeingAFixedColumnSolvesFromItsBounds) {
  int j = 1;
  char both = 'B';
  double three = 3;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &both, &three), 0);
  solve(-7.0);
  Node n = node();
  ASSERT_EQ(mipdata_set_lp_bounds(env, lp, 2, n.lower.data(), n.upper.data(), nullptr), 0);
  solve(-7.0);
  double x[3] = {0, 0, 0};
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  EXPECT_NEAR(x[1], 3.0, 1e-9);
  // And the other way: y fixed at 0 by the whole arrays, then freed.
  n.upper[1] = 0;
  ASSERT_EQ(mipdata_set_lp_bounds(env, lp, 2, n.lower.data(), n.upper.data(), nullptr), 0);
  solve(-3.0);
  n.upper[1] = 3;
  ASSERT_EQ(mipdata_set_lp_bounds(env, lp, 2, n.lower.data(), n.upper.data(), nullptr), 0);
  solve(-7.0);
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  EXPECT_NEAR(x[1], 3.0, 1e-9);
}

}  // namespace
