// Column space of a simplex run: appended unit columns, bound classification,
// removal and restoration of fixed columns, the final infeasibility measure.
#include <cstring>

#include "simplex/common/column_space.h"
#include "splx_fixture.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST_F(SimplexTest, InternalColumnOfEachRowKind) {
  Problem *lp = prepared(senses_model("LERG"));
  const LpData *d = lp->data;
  const int32_t n = d->ncols_total, N = d->ncols_slack;
  ASSERT_EQ(n, 3);  // two columns and the range column of row 2
  ASSERT_EQ(N, 5);  // slacks of rows 0 and 3
  EXPECT_EQ(splx_row_internal_column(lp, 0, lp_ticks(env)), n);
  EXPECT_EQ(splx_row_internal_column(lp, 3, lp_ticks(env)), n + 1);
  EXPECT_EQ(splx_row_internal_column(lp, 2, lp_ticks(env)), 2);
  EXPECT_EQ(d->ref_cols, N);  // nothing appended so far
  int32_t e = splx_row_internal_column(lp, 1, lp_ticks(env));
  EXPECT_EQ(e, N);
  EXPECT_EQ(d->ref_cols, N + 1);
  EXPECT_EQ(d->ineq_rows[e - n], 1);
  EXPECT_EQ(d->ineq_coef[e - n], 1.0);
  EXPECT_EQ(splx_row_internal_column(lp, 1, lp_ticks(env)), e);  // found again, not appended twice
  EXPECT_EQ(splx_row_internal_column(lp, -1, lp_ticks(env)), -1);
  EXPECT_EQ(splx_row_internal_column(lp, 4, lp_ticks(env)), -1);
  splx_sync_column_count(lp);
  EXPECT_EQ(d->ref_cols, N);
  EXPECT_EQ(splx_add_unit_column(lp, 1), N);
}

// The LP data keeps row and coefficient of at most rowcap columns beyond the
// matrix: appending stops there with -1 instead of writing past the arrays.
TEST_F(SimplexTest, UnitColumnsStopAtTheRoomOfTheColumnArrays) {
  Problem *lp = prepared(senses_model("EE"));
  LpData *d = lp->data;
  lp->solution->status_all[0] = 7;
  int32_t room = lp_column_capacity(d) - d->ncols_slack;
  ASSERT_GT(room, 0);
  for (int32_t k = 0; k < room; ++k) {
    int32_t j = splx_add_unit_column(lp, k % 2);
    ASSERT_EQ(j, d->ncols_slack + k);
    EXPECT_EQ(lp->solution->status_all[j], SPLX_AT_LOWER);
  }
  int32_t end = d->ref_cols;
  EXPECT_EQ(splx_add_unit_column(lp, 0), -1);
  EXPECT_EQ(d->ref_cols, end);
  EXPECT_EQ(lp->solution->status_all[0], 7);
}

// A simplex state made for a smaller model grows its row and column arrays
// when it is initialised again with the same size key.
TEST_F(SimplexTest, SimplexStateArraysFollowTheModel) {
  Problem *small = prepared(senses_model("L"));
  Problem *big = prepared(senses_model("LLLLLLLLLLLL"));
  SimplexState *st = small->simplex;
  st->state_flag = 1;
  // Move the small problem's state over to the big one.
  lp_simplex_state_free(big);
  big->simplex = st;
  small->simplex = nullptr;
  lp_simplex_state_free(small);
  ASSERT_EQ(lp_simplex_state_init(big, 1, 0.02), 0);
  EXPECT_GE(st->col_ints_len, big->data->ncols_slack);
  EXPECT_GE(st->row_vals_len, big->data->nrows);
  EXPECT_GE(st->row_work.dim, big->data->nrows);
  EXPECT_GE(st->entering_column.dim, big->data->nrows);
  EXPECT_EQ(st->state_flag, 0);  // grown marks drop the classification
  for (int32_t i = 0; i < big->data->nrows; ++i) st->row_vals[i] = i, st->row_work.values[i] = i;
  for (int32_t j = 0; j < big->data->ncols_slack; ++j) st->col_ints[j] = 2;
  EXPECT_EQ(st->markowitz, 0.02);
  EXPECT_EQ(st->leaving_pos, -1);
}

// ---------------------------------------------------------------------------
// Bound classification.

TEST_F(SimplexTest, BoundClassificationMarksFixedAndCountsFree) {
  struct Case {
    double lb, ub;
    int32_t mark;
    bool free_col;
  } cases[] = {
      {1, 1, 2, false},          {1, 1 + 5e-11, 2, false}, {1, 1 - 5e-11, 2, false}, {1, 1 + 2e-10, 0, false},
      {-1e20, 5, 0, false},      {-1e30, 1e30, 0, true},   {0, 1e20, 0, false},      {-3, -3, 2, false},
  };
  DenseModel m;
  for (const Case &c : cases) m.obj.push_back(1), m.lb.push_back(c.lb), m.ub.push_back(c.ub);
  m.rhs = {1, 2};
  m.sense = {'L', 'E'};
  m.a = {std::vector<double>(std::size(cases), 1.0), std::vector<double>(std::size(cases), 0.0)};
  m.a[1][0] = 2;
  Problem *lp = prepared(m);
  SimplexState *st = lp->simplex;
  ASSERT_EQ(splx_check_bounds(env, lp, st->col_ints), 0);
  int32_t fixed = 0, nz_fixed = 0;
  for (size_t j = 0; j < std::size(cases); ++j) {
    EXPECT_EQ(st->col_ints[j], cases[j].mark) << "column " << j;
    if (cases[j].mark == 2) ++fixed, nz_fixed += lp->data->matcnt[j];
  }
  EXPECT_EQ(st->n_fixed, fixed);
  EXPECT_EQ(st->n_free, 1);
  EXPECT_EQ(st->nz_unfixed, 1 + 9 - nz_fixed);  // one slack, nine matrix entries
  EXPECT_EQ(st->state_flag, 1);
  EXPECT_EQ(st->second_flag, 0);
  EXPECT_TRUE(warnings.empty());
  // While classified, a second call does nothing.
  st->col_ints[4] = 33;
  EXPECT_EQ(splx_check_bounds(env, lp, st->col_ints), 0);
  EXPECT_EQ(st->col_ints[4], 33);
}

TEST_F(SimplexTest, ContradictoryBoundsWarnOnceForTheFirstColumn) {
  DenseModel m = senses_model("LR");
  m.obj = {1, 1, 1};
  m.lb = {0, 1, 7};
  m.ub = {10, 1 - 2e-10, 6};
  m.a = {{1, 1, 1}, {2, 1, 0}};
  m.colnames = {"a", "bad1", "bad2"};
  m.rownames = {"r0", "r1"};
  Problem *lp = prepared(m);
  EXPECT_EQ(splx_check_bounds(env, lp, lp->simplex->col_ints), ZRVERR_CONTRADICTORY_BOUNDS);
  EXPECT_EQ(warnings, "Warning:  Bounds on 'bad1' contradictory.\n");

  // A range column is named after its row; node problems print nothing.
  warnings.clear();
  m.lb = {0, 0, 0};
  m.ub = {1, 1, 1};
  Problem *ranged = prepared(m);
  int32_t rc = ranged->data->ncols;  // the range column of row 1
  ranged->data->lb[rc] = 3;
  ranged->data->ub[rc] = 2;
  EXPECT_EQ(splx_check_bounds(env, ranged, ranged->simplex->col_ints), ZRVERR_CONTRADICTORY_BOUNDS);
  EXPECT_EQ(warnings, "Warning:  Bounds on 'r1' contradictory.\n");
  warnings.clear();
  ranged->simplex->state_flag = 0;
  ranged->probtype = PROBTYPE_NODELP;
  EXPECT_EQ(splx_check_bounds(env, ranged, ranged->simplex->col_ints), ZRVERR_CONTRADICTORY_BOUNDS);
  EXPECT_TRUE(warnings.empty());
}

// ---------------------------------------------------------------------------
// Fixed columns out of the problem and back.

namespace {

// k fixed columns (bounds v and v, v = 0.1 * (j + 1)) and two free-ranging ones.
DenseModel fixed_model(int k, int rows = 3) {
  DenseModel m;
  for (int j = 0; j < k + 2; ++j) {
    bool fixed = j < k;
    m.obj.push_back(0.5 + j);
    m.lb.push_back(fixed ? 0.1 * (j + 1) : 0.0);
    m.ub.push_back(fixed ? 0.1 * (j + 1) : 4.0);
  }
  for (int i = 0; i < rows; ++i) {
    m.rhs.push_back(1.0 / 3.0 + i);
    m.sense.push_back(i % 2 ? 'G' : 'L');
    std::vector<double> row;
    for (int j = 0; j < k + 2; ++j) row.push_back((i + j) % 3 ? 0.7 * (i + 1) - 0.3 * j : 0.0);
    m.a.push_back(row);
  }
  return m;
}

struct Snapshot {
  std::vector<double> lb, ub, rhs;
  explicit Snapshot(const LpData *d)
      : lb(d->lb, d->lb + d->ncols_total), ub(d->ub, d->ub + d->ncols_total), rhs(d->rhs, d->rhs + d->nrows) {}
};

void expect_same_bits(const std::vector<double> &a, const double *b) {
  for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(same_bits(a[k], b[k])) << k;
}

}  // namespace

TEST_F(SimplexTest, FixedColumnRemovalAndRestoreAreBitExact) {
  Problem *lp = prepared(fixed_model(7));
  LpData *d = lp->data;
  SimplexState *st = lp->simplex;
  ASSERT_EQ(splx_check_bounds(env, lp, st->col_ints), 0);
  ASSERT_EQ(st->n_fixed, 7);
  Snapshot before(d);
  ASSERT_EQ(splx_remove_fixed_columns(lp, d->lb, d->ub, d->rhs, lp_ticks(env), 2.5), 0);
  EXPECT_EQ(st->saved_cap, 107);
  EXPECT_EQ(st->second_flag, 1);
  double expect_offset = 2.5;
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(d->lb[j], 0.0);
    EXPECT_EQ(d->ub[j], 0.0);
    expect_offset += d->obj[j] * before.lb[j];
  }
  EXPECT_DOUBLE_EQ(st->objective_offset, expect_offset);
  for (int i = 0; i < d->nrows; ++i) {
    double r = before.rhs[i];
    for (int j = 0; j < 7; ++j) r -= before.lb[j] * coef(lp, i, j);
    EXPECT_NEAR(d->rhs[i], r, 1e-12);
  }
  lp->solstat = ZRV_STAT_OPTIMAL;
  splx_restore_fixed_columns(lp, 0, lp_ticks(env));
  expect_same_bits(before.lb, d->lb);
  expect_same_bits(before.ub, d->ub);
  expect_same_bits(before.rhs, d->rhs);
  EXPECT_EQ(st->objective_offset, d->objoffset);
  EXPECT_EQ(st->second_flag, 1);  // the next removal reuses the list

  // A second removal from the kept list, and back again.
  ASSERT_EQ(splx_remove_fixed_columns(lp, d->lb, d->ub, d->rhs, lp_ticks(env), 0.0), 0);
  EXPECT_EQ(st->saved_count, 7);
  splx_restore_fixed_columns(lp, 0, lp_ticks(env));
  expect_same_bits(before.rhs, d->rhs);
}

TEST_F(SimplexTest, SavedListsAreReusedWithinTheirSlack) {
  struct Step {
    int fixed;
    int32_t cap;
    bool same_block;
  } steps[] = {{7, 107, false}, {10, 107, true}, {108, 208, false}, {8, 208, true}, {7, 107, false}};
  SimplexState *st = nullptr;
  int32_t *last = nullptr;
  for (const Step &s : steps) {
    Problem *lp = prepared(fixed_model(s.fixed));
    if (st) {  // carry the state with its saved lists over
      lp_simplex_state_free(lp);
      lp->simplex = st;
      ASSERT_EQ(lp_simplex_state_init(lp, 1, 0.01), 0);
      st->state_flag = 0;
    }
    st = lp->simplex;
    ASSERT_EQ(splx_check_bounds(env, lp, st->col_ints), 0);
    ASSERT_EQ(splx_remove_fixed_columns(lp, lp->data->lb, lp->data->ub, lp->data->rhs, lp_ticks(env), 0.0), 0);
    EXPECT_EQ(st->saved_cap, s.cap) << s.fixed;
    EXPECT_EQ(st->saved_index == last, s.same_block) << s.fixed;
    EXPECT_EQ(st->saved_count, s.fixed);
    last = st->saved_index;
    splx_restore_fixed_columns(lp, 0, lp_ticks(env));
    lp->simplex = nullptr;  // keep the state for the next step
  }
  Problem *holder = empty();
  holder->simplex = st;
  lp_simplex_state_free(holder);
}

// The saved right-hand side is kept only while the rows still fit in it.
TEST_F(SimplexTest, SavedRightHandSideGrowsWithTheRows) {
  Problem *few = prepared(fixed_model(3, 2));
  ASSERT_EQ(splx_check_bounds(env, few, few->simplex->col_ints), 0);
  ASSERT_EQ(splx_remove_fixed_columns(few, few->data->lb, few->data->ub, few->data->rhs, lp_ticks(env), 0.0), 0);
  splx_restore_fixed_columns(few, 0, lp_ticks(env));
  Problem *many = prepared(fixed_model(3, 40));
  Snapshot before(many->data);
  lp_simplex_state_free(many);
  many->simplex = few->simplex;
  few->simplex = nullptr;
  ASSERT_EQ(lp_simplex_state_init(many, 1, 0.01), 0);
  ASSERT_EQ(splx_check_bounds(env, many, many->simplex->col_ints), 0);
  LpData *d = many->data;
  ASSERT_EQ(splx_remove_fixed_columns(many, d->lb, d->ub, d->rhs, lp_ticks(env), 0.0), 0);
  EXPECT_GE(many->simplex->saved_rhs_len, 40);
  many->solstat = ZRV_STAT_OPTIMAL;
  splx_restore_fixed_columns(many, 0, lp_ticks(env));
  expect_same_bits(before.rhs, d->rhs);
}

// Basic values of fixed basic columns move back by their lower bound when
// the run ended in a state whose values are kept.
TEST_F(SimplexTest, RestoreShiftsBasicFixedValuesByTheFinalStatus) {
  struct Case {
    int32_t level, stat, method, dual_feasible;
    bool shifted;
  } cases[] = {
      {0, ZRV_STAT_ITERATION_LIMIT, SPLX_METHOD_DUAL, 1, true},
      {1, ZRV_STAT_ITERATION_LIMIT, SPLX_METHOD_DUAL, 1, false},
      {1, ZRV_STAT_OPTIMAL, SPLX_METHOD_DUAL, 0, false},
      {1, ZRV_STAT_OPTIMAL, SPLX_METHOD_PRIMAL, 0, true},
      {1, ZRV_STAT_INFEASIBLE, SPLX_METHOD_DUAL, 1, true},
      {3, ZRV_STAT_INFEASIBLE, SPLX_METHOD_DUAL, 1, false},
      {2, ZRV_STAT_OPTIMAL_INFEAS, SPLX_METHOD_PRIMAL, 0, true},
  };
  for (const Case &c : cases) {
    Problem *lp = prepared(fixed_model(2), c.method);
    LpData *d = lp->data;
    SolutionRecord *s = lp->solution;
    ASSERT_EQ(splx_check_bounds(env, lp, lp->simplex->col_ints), 0);
    ASSERT_EQ(splx_remove_fixed_columns(lp, d->lb, d->ub, d->rhs, lp_ticks(env), 0.0), 0);
    s->head[0] = 1;  // fixed column 1 (bounds 0.2) basic at position 0
    s->status_all[1] = SPLX_BASIC;
    s->basic_x[0] = 0.0;
    s->head[1] = 2;
    s->basic_x[1] = 1.5;
    lp->solstat = c.stat;
    s->dual_feasible = c.dual_feasible;
    splx_restore_fixed_columns(lp, c.level, lp_ticks(env));
    EXPECT_EQ(s->basic_x[0], c.shifted ? 0.2 : 0.0) << c.level << " " << c.stat << " " << c.method;
    EXPECT_EQ(s->basic_x[1], 1.5);
  }
}

TEST_F(SimplexTest, RemovalWithoutFixedColumnsOnlySetsTheOffset) {
  Problem *lp = prepared(fixed_model(0));
  ASSERT_EQ(splx_check_bounds(env, lp, lp->simplex->col_ints), 0);
  Snapshot before(lp->data);
  ASSERT_EQ(splx_remove_fixed_columns(lp, lp->data->lb, lp->data->ub, lp->data->rhs, lp_ticks(env), 4.0), 0);
  EXPECT_EQ(lp->simplex->objective_offset, 4.0);
  EXPECT_EQ(lp->simplex->second_flag, 1);
  EXPECT_EQ(lp->simplex->saved_index, nullptr);
  expect_same_bits(before.rhs, lp->data->rhs);
}

// ---------------------------------------------------------------------------
// Final infeasibility measure.

TEST_F(SimplexTest, OptimalStatusDropsWhenTheFinalBasisViolatesTolerances) {
  struct Case {
    double x0, dj1;
    int32_t stat;
  } cases[] = {{2.0, 0.5, ZRV_STAT_OPTIMAL}, {2.0 - 1e-5, 0.5, ZRV_STAT_OPTIMAL_INFEAS},
               {2.0, -1e-5, ZRV_STAT_OPTIMAL_INFEAS}, {2.0, -1e-7, ZRV_STAT_OPTIMAL}};
  DenseModel m = senses_model("LL");
  m.lb = {2, 0};
  Problem *lp = prepared(m);
  SolutionRecord *s = lp->solution;
  const int32_t n = lp->data->ncols_total;
  for (const Case &c : cases) {
    s->present = 1;
    lp->solstat = ZRV_STAT_OPTIMAL;
    s->head[0] = 0;  // column 0 basic, slack of row 1 basic
    s->head[1] = n + 1;
    s->basic_x[0] = c.x0;
    s->basic_x[1] = 0.25;
    s->status_all[0] = SPLX_BASIC;
    s->status_all[1] = SPLX_AT_LOWER;
    s->status_all[n] = SPLX_AT_LOWER;
    s->status_all[n + 1] = SPLX_BASIC;
    s->dj[0] = 0.0;
    s->dj[1] = c.dj1;
    s->pi[0] = -1.0;
    s->pi[1] = 0.0;
    splx_measure_infeasibilities(env, lp);
    EXPECT_EQ(lp->solstat, c.stat) << c.x0 << " " << c.dj1;
    EXPECT_DOUBLE_EQ(s->max_primal_scaled, 2.0 - c.x0);
    EXPECT_DOUBLE_EQ(s->max_dual_unscaled, c.dj1 < 0 ? -c.dj1 : 0.0);
    // A downgraded solution still reports itself primal and dual feasible.
    if (c.stat == ZRV_STAT_OPTIMAL_INFEAS) {
      EXPECT_TRUE(s->primal_feasible == 1 && s->dual_feasible == 1);
    }
    s->primal_feasible = s->dual_feasible = 0;
  }
}

// A violation within the tolerance in the scaled problem can exceed it once
// unscaled (column scale 0.1: 5e-7 becomes 5e-6).
TEST_F(SimplexTest, UnscaledViolationDecidesTheFinalStatus) {
  DenseModel m = senses_model("LL");
  m.lb = {2, 0};
  Problem *lp = prepared(m);
  LpData *d = lp->data;
  std::vector<double> cs(d->colcap + 1, 1.0), rs(d->rowcap + 1, 1.0);
  cs[0] = 0.1;
  d->colscale = cs.data();
  d->rowscale = rs.data();
  SolutionRecord *s = lp->solution;
  const int32_t n = d->ncols_total;
  s->present = 1;
  lp->solstat = ZRV_STAT_OPTIMAL;
  s->head[0] = 0;
  s->head[1] = n + 1;
  s->basic_x[0] = 2 - 5e-7;
  s->basic_x[1] = 0.25;
  s->status_all[0] = s->status_all[n + 1] = SPLX_BASIC;
  s->status_all[1] = s->status_all[n] = SPLX_AT_LOWER;
  s->dj[1] = 0.5;
  s->pi[0] = -1.0;
  s->pi[1] = 0.0;
  splx_measure_infeasibilities(env, lp);
  EXPECT_NEAR(s->max_primal_scaled, 5e-7, 1e-15);
  EXPECT_NEAR(s->max_primal_unscaled, 5e-6, 1e-14);
  EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL_INFEAS);
  d->colscale = d->rowscale = nullptr;
}
