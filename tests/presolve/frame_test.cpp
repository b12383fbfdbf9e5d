// The presolve record and its working problem: set-up and load (ranged rows,
// tiny entries, row order, names, capacities, sync state, keep marks), the
// editing primitives with the activity invariant, the work lists and their
// round and pass ends, the matrix utilities and the column lattice.
#include <algorithm>
#include <cmath>

#include "frame_fixture.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

constexpr double INF = 1e20;

// Rows of column j in the working column copy, in stored order.
std::vector<int32_t> column_rows(const PresolveData *pd, int32_t j) {
  return std::vector<int32_t>(pd->col_ind + pd->col_beg[j], pd->col_ind + pd->col_end[j]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and load.

TEST_F(PresolveTest, LoadTurnsRangedRowsIntoEqualitiesWithNamedRangeColumns) {
  DenseModel m = lp({1, 1}, {0, 0}, {4, 4}, {{1, 1}, {1, -1}}, {'L', 'R'}, {3, 1});
  m.rng = {0, 2};
  Problem *p = model(m);
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->row_count, 2);
  EXPECT_EQ(pd->col_count, 3);
  EXPECT_EQ(pd->orig_struct_cols, 2);
  EXPECT_EQ(pd->row_sense[1], 'E');
  EXPECT_EQ(pd->col_lb[2], 0.0);
  EXPECT_EQ(pd->col_ub[2], 2.0);
  EXPECT_STREQ(pd->col_name[2], "Rg1");
  EXPECT_STREQ(pd->col_name[0], "x0");
  EXPECT_STREQ(pd->row_name[1], "r1");
  EXPECT_EQ(column_rows(pd, 2), std::vector<int32_t>({1}));
  // A model with range columns is not kept in step with later edits.
  EXPECT_EQ(pd->sync_state, 0);
  lp_free(env, &p);
}

TEST_F(PresolveTest, LoadDropsTinyEntriesAndListsColumnRowsInIncreasingOrder) {
  // Column 0 is given with its rows in decreasing order.
  Problem *p = empty();
  double obj[2] = {1, 1}, rhs[3] = {1, 1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1};
  char sense[3] = {'L', 'L', 'L'};
  int64_t beg[2] = {0, 3};
  int32_t cnt[2] = {3, 2}, ind[5] = {2, 1, 0, 0, 1};
  double val[5] = {3, 2, 1, 1e-14, 5};
  ASSERT_EQ(chg_copylp(env, p, 2, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(column_rows(pd, 0), std::vector<int32_t>({0, 1, 2}));
  EXPECT_EQ(column_rows(pd, 1), std::vector<int32_t>({1}));
  EXPECT_EQ(pd->col_active[1], 1);
  EXPECT_EQ(pd->row_active[0], 1);
  EXPECT_EQ(pd->row_active[1], 2);
  lp_free(env, &p);
}

TEST_F(PresolveTest, EmptyModelGetsCapacitiesOfOne) {
  Problem *p = empty();
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->row_count, 0);
  EXPECT_EQ(pd->col_count, 0);
  EXPECT_EQ(pd->row_capacity, 1);
  EXPECT_EQ(pd->col_capacity, 1);
  EXPECT_EQ(pd->nnz_capacity, 1);
  lp_free(env, &p);
}

TEST_F(PresolveTest, SyncStateFollowsReduceAndPredual) {
  struct Case {
    int reduce, predual, expected;
  } cases[] = {{1, 0, 1}, {2, 0, 1}, {3, 0, 0}, {1, 1, 0}, {1, -1, 1}};
  for (const Case &c : cases) {
    set_int(ZRV_PARAM_REDUCE, c.reduce);
    set_int(ZRV_PARAM_PREDUAL, c.predual);
    Problem *p = model(lp({1}, {0}, {1}, {{1}}, {'L'}, {1}));
    PresolveData *pd = setup(p);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->sync_state, c.expected) << "REDUCE " << c.reduce << " PREDUAL " << c.predual;
    lp_free(env, &p);
  }
}

TEST_F(PresolveTest, ProtectedListMarksOnlyColumnsInRange) {
  Problem *p = model(lp({1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {'L'}, {1}));
  // A list stored without data checks may hold indices outside the model.
  auto *pc = static_cast<ProtectedCols *>(mem_calloc(1, sizeof(ProtectedCols)));
  pc->count = 4;
  pc->cols = static_cast<int32_t *>(mem_calloc(4, sizeof(int32_t)));
  pc->cols[0] = 1;
  pc->cols[1] = -7;
  pc->cols[2] = 2;
  pc->cols[3] = 1000000;
  p->protected_cols = pc;
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  ASSERT_NE(pd->col_keep, nullptr);
  EXPECT_EQ(pd->col_keep[0], 0);
  EXPECT_EQ(pd->col_keep[1], PRE_KEEP_PROTECTED);
  lp_free(env, &p);
}

TEST_F(PresolveTest, OriginalBoundsAreTheUsersArrays) {
  Problem *p = model(lp({1, 1}, {0, -1}, {1, 2}, {{1, 1}}, {'L'}, {1}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->orig_lb, p->data->lb);
  EXPECT_EQ(pd->orig_ub, p->data->ub);
  EXPECT_NE(pd->col_lb, p->data->lb);
  lp_free(env, &p);
}

// ---------------------------------------------------------------------------
// Activity bounds.

TEST_F(PresolveTest, ActivityBoundsWidenFiniteBoundsOutward) {
  // Row 0: 2 x0 + 1 x1 with x0 in [0, inf), x1 in [-10, 10].
  Problem *p = model(lp({0, 0}, {0, -10}, {INF, 10}, {{2, 1}}, {'L'}, {5}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->row_max_inf[0], 1);
  EXPECT_EQ(pd->row_min_inf[0], 0);
  EXPECT_EQ(pd->row_max_act[0], 10 * 1.0000000000000002);
  EXPECT_EQ(pd->row_min_act[0], -10 * 1.0000000000000002);
  // Tightening the infinite upper bound to 5 moves 2 * 5 into the finite part.
  EXPECT_EQ(presolve_change_column_bound(pd, 0, 'U', lp_ticks(env), 5.0), 0);
  EXPECT_EQ(pd->row_max_inf[0], 0);
  EXPECT_NEAR(pd->row_max_act[0], 20.0, 1e-12);
  EXPECT_EQ(pd->bound_changes, 1);
  int32_t bad = 0;
  EXPECT_EQ(presolve_check_activity(pd, &bad), 1) << "row " << bad;
  lp_free(env, &p);
}

TEST_F(PresolveTest, RoundedRowActivityBracketsTheExactRange) {
  Problem *p = model(lp({0}, {1}, {2}, {{1}}, {'L'}, {5}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  presolve_row_activity_rounded(pd, 0, lp_ticks(env));
  EXPECT_GT(pd->row_max_act[0], 2.0);
  EXPECT_LT(pd->row_min_act[0], 1.0);
  EXPECT_NEAR(pd->row_max_act[0], 2.0, 1e-14);
  lp_free(env, &p);
}

TEST_F(PresolveTest, CheckerFindsStaleActivity) {
  Problem *p = model(lp({0, 0}, {0, 0}, {1, 1}, {{1, 1}, {1, -1}}, {'L', 'L'}, {1, 0}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  int32_t bad = -5;
  EXPECT_EQ(presolve_check_activity(pd, &bad), 1);
  EXPECT_EQ(bad, -1);
  pd->row_min_inf[1] = 1;
  EXPECT_EQ(presolve_check_activity(pd, &bad), 0);
  EXPECT_EQ(bad, 1);
  lp_free(env, &p);
}

TEST_F(PresolveTest, RefreshRowRetiresOnlyASatisfiedEmptyRow) {
  struct Case {
    char sense;
    double rhs;
    int32_t active;
  } cases[] = {{'L', 0.0, -1}, {'L', -1.0, 0}, {'G', 0.0, -1}, {'G', 1.0, 0}, {'E', 0.0, -1}, {'E', 1.0, 0}};
  for (const Case &c : cases) {
    Problem *p = model(lp({0}, {0}, {1}, {{1}}, {c.sense}, {c.rhs}));
    PresolveData *pd = setup(p);
    ASSERT_NE(pd, nullptr);
    pd->col_active[0] = -1;  // the row's last column went
    presolve_refresh_row(pd, 0, lp_ticks(env));
    EXPECT_EQ(pd->row_active[0], c.active) << c.sense << " " << c.rhs;
    EXPECT_EQ(pd->row_end[0], pd->row_beg[0]);
    lp_free(env, &p);
  }
}

TEST_F(PresolveTest, CompactionPacksBothCopiesAndKeepsRemovedRowsEmpty) {
  Problem *p = model(lp({0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {{1, 2, 3}, {4, 0, 5}, {0, 6, 7}}, {'L', 'L', 'L'},
                        {1, 1, 1}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  pd->row_active[1] = -1;
  pd->col_active[1] = -1;
  ASSERT_EQ(presolve_compact_matrix(pd, lp_ticks(env)), 0);
  EXPECT_EQ(pd->row_end[1], pd->row_beg[1]);
  EXPECT_EQ(pd->row_active[1], -1);
  EXPECT_EQ(pd->row_active[0], 2);
  EXPECT_EQ(pd->row_active[2], 1);
  EXPECT_EQ(column_rows(pd, 0), std::vector<int32_t>({0}));
  EXPECT_EQ(column_rows(pd, 2), std::vector<int32_t>({0, 2}));
  EXPECT_EQ(pd->col_active[2], 2);
  EXPECT_EQ(pd->col_active[1], -1);
  // Already packed: growing to room for one entry per row is all that happens.
  const int64_t cap = pd->nnz_capacity;
  ASSERT_EQ(presolve_compact_columns(env, pd, 1), 0);
  EXPECT_EQ(pd->nnz_capacity, std::max<int64_t>(cap, 3 + pd->row_count));
  EXPECT_EQ(column_rows(pd, 2), std::vector<int32_t>({0, 2}));
  lp_free(env, &p);
}

TEST_F(PresolveTest, RowCopyThresholdAndReservedRoom) {
  // Column-major 2x2 matrix with an explicit zero and a tiny entry.
  const int64_t cb[2] = {0, 2}, ce[2] = {2, 4};
  const int32_t ci[4] = {0, 1, 0, 1};
  const double cv[4] = {0.0, 1e-14, 2.0, 3.0};
  struct Case {
    double threshold;
    int32_t room0;
    int64_t row0, row1;
  } cases[] = {{-1, 2, 2, 2}, {0, 2, 1, 2}, {1e-13, 2, 1, 1}, {-1, 0, 0, 2}};
  for (const Case &c : cases) {
    const int32_t room[2] = {c.room0, 2};
    int64_t rb[3], re[2];
    int32_t ri[4];
    double rv[4];
    presolve_build_row_copy(2, 2, room, cb, ce, ci, c.threshold, cv, rb, re, ri, rv, tick_default_counter());
    EXPECT_EQ(re[0] - rb[0], c.row0) << c.threshold;
    EXPECT_EQ(re[1] - rb[1], c.row1) << c.threshold;
  }
}

TEST_F(PresolveTest, ColumnsComeOutInRowOrderAtTheSameTicks) {
  // The same model with its columns stored in row order and reversed: the
  // working columns list their rows in increasing order either way, and
  // set-up charges the same ticks whether it had to sort them or not.
  const DenseModel m = lp({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 2, 0}, {3, 0, 4}, {5, 6, 7}}, {'L', 'L', 'L'}, {9, 9, 9});
  uint64_t ticks[2] = {0, 0};
  for (int reversed = 0; reversed < 2; ++reversed) {
    Problem *p = model(m);
    LpData *d = p->data;
    if (reversed)
      for (int32_t j = 0; j < d->ncols; ++j) {
        std::reverse(d->matind + d->matbeg[j], d->matind + d->matbeg[j] + d->matcnt[j]);
        std::reverse(d->matval + d->matbeg[j], d->matval + d->matbeg[j] + d->matcnt[j]);
      }
    const uint64_t before = lp_ticks(env)->count;
    ASSERT_EQ(presolve_setup(env, p, 1, 0), 0);
    ticks[reversed] = lp_ticks(env)->count - before;
    const PresolveData *pd = p->presolve;
    EXPECT_EQ(column_rows(pd, 0), std::vector<int32_t>({0, 1, 2})) << reversed;
    EXPECT_EQ(column_rows(pd, 2), std::vector<int32_t>({1, 2})) << reversed;
    EXPECT_EQ(std::vector<double>(pd->col_val + pd->col_beg[0], pd->col_val + pd->col_end[0]),
              std::vector<double>({1, 3, 5}));
    lp_free(env, &p);
  }
  EXPECT_EQ(ticks[0], ticks[1]);
}

TEST_F(PresolveTest, AddedRowsAndColumnsAreNamedByPosition) {
  Problem *p = model(lp({1}, {0}, {1}, {{1}}, {'L'}, {1}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  const double rhs = 4.0;
  const char sense = 'G';
  ASSERT_EQ(presolve_add_rows(pd, 1, &sense, lp_ticks(env), &rhs), 0);
  EXPECT_EQ(pd->row_count, 2);
  EXPECT_EQ(pd->rows_added, 1);
  EXPECT_STREQ(pd->row_name[1], "c2");
  EXPECT_STREQ(pd->row_name[0], "r0");
  EXPECT_EQ(pd->row_sense[1], 'G');
  EXPECT_EQ(pd->row_active[1], 0);
  lp_free(env, &p);
}

// ---------------------------------------------------------------------------
// Primitives and work lists.

TEST_F(PresolveTest, FixingAtAnInfiniteBoundChangesNothing) {
  Problem *p = model(lp({1, 1}, {0, 0}, {INF, 1}, {{1, 1}}, {'L'}, {3}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(presolve_fix_column_at_bound(env, pd, 0, 1), ZRVERR_PRESOLVE_INF_OR_UNBD);
  EXPECT_EQ(results, "Column 'x0' set to infinite upper bound.\n");
  EXPECT_EQ(pd->row_active[0], 2);
  EXPECT_EQ(pd->row_rhs[0], 3.0);
  EXPECT_EQ(pd->cols_removed, 0);
  EXPECT_EQ(pd->obj_offset, 0.0);
  // A derived problem keeps quiet.
  results.clear();
  pd->origin = 1;
  EXPECT_EQ(presolve_fix_column_at_bound(env, pd, 0, 1), ZRVERR_PRESOLVE_INF_OR_UNBD);
  EXPECT_EQ(results, "");
  lp_free(env, &p);
}

TEST_F(PresolveTest, FixingMovesTheColumnIntoRightHandSidesAndOffset) {
  // Two columns with infinite upper bounds in one row: fixing one at a finite
  // bound leaves one infinite contribution.
  Problem *p = model(lp({2, 1, 1}, {1, 0, 0}, {INF, INF, 1}, {{3, 1, 1}, {1, 0, 2}}, {'L', 'G'}, {10, 1}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  ASSERT_EQ(pd->row_max_inf[0], 2);
  ASSERT_EQ(presolve_fix_column_at_bound(env, pd, 0, 0), 0);
  EXPECT_EQ(pd->row_max_inf[0], 1);
  EXPECT_EQ(pd->row_rhs[0], 7.0);
  EXPECT_EQ(pd->row_rhs[1], 0.0);
  EXPECT_EQ(pd->row_active[0], 2);
  EXPECT_EQ(pd->row_active[1], 1);
  EXPECT_EQ(pd->col_active[0], -1);
  EXPECT_EQ(pd->obj_offset, 2.0);
  EXPECT_EQ(pd->col_obj[0], 0.0);
  EXPECT_EQ(pd->cols_removed, 1);
  int32_t bad = 0;
  EXPECT_EQ(presolve_check_activity(pd, &bad), 1) << "row " << bad;
  lp_free(env, &p);
}

TEST_F(PresolveTest, RemovingAnEmptyOrRemovedRowCountsNothing) {
  Problem *p = model(lp({1, 1}, {0, 0}, {1, 1}, {{1, 1}, {0, 0}}, {'L', 'L'}, {1, 1}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  ASSERT_EQ(pd->row_active[1], 0);
  EXPECT_EQ(presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, 1,
                                1, 1),
            0);
  EXPECT_EQ(pd->rows_removed, 0);
  EXPECT_EQ(pd->row_active[1], 0);
  EXPECT_EQ(presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, 0,
                                0, 1),
            0);
  EXPECT_EQ(pd->rows_removed, 1);
  EXPECT_EQ(pd->row_active[0], -1);
  EXPECT_EQ(pd->col_active[0], 0);
  EXPECT_EQ(presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, 0,
                                0, 1),
            0);
  EXPECT_EQ(pd->rows_removed, 1);
  lp_free(env, &p);
}

namespace {

std::vector<int32_t> listed(const int32_t *list, int32_t count) { return std::vector<int32_t>(list, list + count); }

}  // namespace

TEST_F(PresolveTest, MarksListEachItemOnceAndEndsOfRoundsReshapeTheLists) {
  Problem *p = model(ring_model());
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  presolve_mark_changed(pd, 3, 0, 0, lp_ticks(env));  // no lists yet: nothing
  ASSERT_EQ(presolve_lists_create(pd), 0);
  EXPECT_EQ(pd->wl_mode, 1);
  EXPECT_EQ(pd->wl_a_col_count, 10);
  // A round in which nothing changed leaves pair A empty and B as it was.
  ASSERT_EQ(presolve_round_end(env, pd), 0);
  EXPECT_EQ(pd->wl_a_col_count, 0);
  EXPECT_EQ(pd->wl_a_row_count, 0);
  EXPECT_EQ(pd->wl_b_col_count, 10);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(pd->wl_a_col_mark[j], 0);
  // Row 3 changes twice: its columns 3 and 4 are listed once.
  presolve_mark_changed(pd, 3, 0, 1, lp_ticks(env));
  presolve_mark_changed(pd, 3, 0, 1, lp_ticks(env));
  EXPECT_EQ(listed(pd->wl_a_cols, pd->wl_a_col_count), std::vector<int32_t>({3, 4}));
  EXPECT_EQ(pd->wl_a_col_mark[3], 2);
  EXPECT_EQ(pd->wl_a_row_count, 0);
  ASSERT_EQ(presolve_round_end(env, pd), 0);
  EXPECT_EQ(listed(pd->wl_a_cols, pd->wl_a_col_count), std::vector<int32_t>({3, 4}));
  EXPECT_EQ(pd->wl_a_col_mark[3], 1);
  // The pass: B still lists all ten (nothing new is appended twice).
  EXPECT_EQ(pd->wl_b_col_count, 10);
  pd->wl_mode = 2;
  presolve_mark_changed(pd, 7, 1, 0, lp_ticks(env));  // column 7: rows 6 and 7, and itself
  ASSERT_EQ(presolve_pass_end(env, pd), 0);
  EXPECT_EQ(listed(pd->wl_b_cols, pd->wl_b_col_count), std::vector<int32_t>({7}));
  EXPECT_EQ(listed(pd->wl_a_cols, pd->wl_a_col_count), std::vector<int32_t>({7}));
  EXPECT_EQ(listed(pd->wl_b_rows, pd->wl_b_row_count), std::vector<int32_t>({6, 7}));
  EXPECT_EQ(pd->wl_b_col_mark[3], 1);  // listed in an earlier pass
  EXPECT_EQ(pd->wl_a_col_mark[3], 0);
  // A column listed in an earlier pass is appended again in the next one.
  presolve_mark_changed(pd, 3, 1, 0, lp_ticks(env));
  EXPECT_EQ(listed(pd->wl_b_cols, pd->wl_b_col_count), std::vector<int32_t>({7, 3}));
  lp_free(env, &p);
}

TEST_F(PresolveTest, PassLimitEndsListModeOnce) {
  Problem *p = model(ring_model());
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  ASSERT_EQ(presolve_lists_create(pd), 0);
  pd->pass_limit = 2;
  EXPECT_EQ(presolve_round_end(env, pd), 0);
  EXPECT_EQ(presolve_pass_end(env, pd), PRE_LIST_ENDED);
  EXPECT_EQ(pd->wl_mode, 0);
  EXPECT_EQ(pd->wl_a_cols, nullptr);
  EXPECT_EQ(presolve_round_end(env, pd), 0);
  EXPECT_EQ(presolve_lists_after_aggregation(env, pd), 0);
  lp_free(env, &p);
}

TEST_F(PresolveTest, ReferencePointCutOffOnAChangedRowEndsTheRound) {
  Problem *p = model(ring_model());
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  ASSERT_EQ(presolve_lists_create(pd), 0);
  ASSERT_EQ(presolve_round_end(env, pd), 0);
  pd->ref_solution = static_cast<double *>(mem_calloc(pd->col_capacity, sizeof(double)));
  pd->ref_solution[2] = 1.0;
  pd->ref_solution[3] = 1.0;
  // Row 2 (x2 + x3 <= rhs) is violated by 2 feas_tol, but nobody changed it.
  pd->row_rhs[2] = 2.0 - 2 * pd->feas_tol;
  EXPECT_EQ(presolve_round_end(env, pd), 0);
  presolve_mark_changed(pd, 2, 0, 0, lp_ticks(env));
  EXPECT_EQ(presolve_round_end(env, pd), ZRVERR_PRESOLVE_INFEASIBLE);
  lp_free(env, &p);
}

TEST_F(PresolveTest, SingletonCandidatesComeFromSmallRoundLists) {
  // 30 columns: column j < 10 in row j alone, the rest in no row.
  DenseModel m;
  for (int j = 0; j < 30; ++j) m.obj.push_back(1), m.lb.push_back(0), m.ub.push_back(1);
  for (int i = 0; i < 10; ++i) {
    std::vector<double> row(30, 0.0);
    row[i] = 1;
    m.a.push_back(row);
    m.sense.push_back('L');
    m.rhs.push_back(1);
  }
  Problem *p = model(m);
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  int valid = -1;
  int32_t count = -1;
  presolve_singleton_candidates(pd, &valid, &count, lp_ticks(env));
  EXPECT_EQ(valid, 0);  // no lists
  ASSERT_EQ(presolve_lists_create(pd), 0);
  presolve_singleton_candidates(pd, &valid, &count, lp_ticks(env));
  EXPECT_EQ(valid, 0);  // everything listed
  ASSERT_EQ(presolve_round_end(env, pd), 0);
  presolve_mark_changed(pd, 4, 0, 0, lp_ticks(env));  // row 4 and its column 4
  ASSERT_EQ(presolve_round_end(env, pd), 0);
  presolve_singleton_candidates(pd, &valid, &count, lp_ticks(env));
  EXPECT_EQ(valid, 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(pd->wl_extra[0], 4);
  EXPECT_EQ(pd->wl_a_col_mark[4], 1);
  lp_free(env, &p);
}

// ---------------------------------------------------------------------------
// Column lattice.

TEST(ColumnLattice, NormalisationOfIntegerColumns) {
  struct Case {
    double step, offset, want_step, want_offset;
  } cases[] = {{0.5, 0, 1, 0}, {0.5, 0.25, 1, 0}, {2, 1, 2, 1}, {2.5, 0, 5, 0}, {0, 0, 1, 0}};
  for (const Case &c : cases) {
    ColumnLattice *l = nullptr;
    ASSERT_EQ(prop_lattice_create(nullptr, 1, "I", &l), 0);
    l->pairs[0] = c.step;
    l->pairs[1] = c.offset;
    prop_lattice_normalize(nullptr, l, "I");
    EXPECT_EQ(prop_lattice_step(l, 0), c.want_step) << c.step << "," << c.offset;
    EXPECT_EQ(prop_lattice_offset(l, 0), c.want_offset) << c.step << "," << c.offset;
    prop_lattice_free(&l);
    EXPECT_EQ(l, nullptr);
  }
  // A semi-continuous column takes zero or any value of its range: no step,
  // before or after normalisation.
  ColumnLattice *l = nullptr;
  ASSERT_EQ(prop_lattice_create(nullptr, 2, "SN", &l), 0);
  prop_lattice_normalize(nullptr, l, "SN");
  EXPECT_EQ(prop_lattice_step(l, 0), 0.0);
  EXPECT_EQ(prop_lattice_step(l, 1), 1.0);
  prop_lattice_free(&l);
}

TEST(ColumnLattice, MergeRuleAndRounding) {
  ColumnLattice *l = nullptr;
  ASSERT_EQ(prop_lattice_create(nullptr, 3, "CIC", &l), 0);
  EXPECT_EQ(prop_lattice_step(l, 0), 0.0);  // continuous: no lattice
  EXPECT_EQ(prop_lattice_step(l, 1), 1.0);
  EXPECT_TRUE(prop_lattice_is_plain(l, 1));
  int changed = 0, conflict = 0;
  prop_lattice_merge(nullptr, l, 1, &changed, &conflict, 2.0, 1.0);  // odd
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(prop_lattice_offset(l, 1), 1.0);
  double lb = 0, ub = 4;
  prop_lattice_round_bounds(l, 1, &lb, &ub, 1e-9);
  EXPECT_EQ(lb, 1.0);
  EXPECT_EQ(ub, 3.0);
  // Same step, an offset further away than the feasibility tolerance: disjoint.
  prop_lattice_merge(nullptr, l, 1, &changed, &conflict, 2.0, 0.0);
  EXPECT_EQ(conflict, 1);  // even against odd: no value is both
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(prop_lattice_offset(l, 1), 1.0);
  // The pair held once more: nothing happens.
  prop_lattice_merge(nullptr, l, 1, &changed, &conflict, 2.0, 1.0);
  EXPECT_EQ(conflict, 0);
  EXPECT_EQ(changed, 0);
  // The same progression written with another offset (3 = 1 + 2) is no conflict.
  prop_lattice_merge(nullptr, l, 1, &changed, &conflict, 2.0, 3.0);
  EXPECT_EQ(conflict, 0);
  EXPECT_EQ(changed, 0);
  prop_lattice_merge(nullptr, l, 2, &changed, &conflict, 0.25, 0.0);
  EXPECT_EQ(prop_lattice_step(l, 2), 0.25);
  prop_lattice_merge(nullptr, l, 2, &changed, &conflict, 0.25 + 1e-12, 0.1);
  EXPECT_EQ(conflict, 1);
  // Steps at most 1e-5 and offsets too many steps away are ignored.
  prop_lattice_merge(nullptr, l, 0, &changed, &conflict, 1e-6, 0.0);
  EXPECT_EQ(changed, 0);
  prop_lattice_merge(nullptr, l, 0, &changed, &conflict, 1.0, 2e5);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(prop_lattice_round_down(l, 2, 0.3, 1e-9), 0.25);
  // A smaller count keeps the capacity; growing fills (0, 0).
  ASSERT_EQ(prop_lattice_resize(l, 1, nullptr), 0);
  EXPECT_EQ(l->capacity, 3);
  ASSERT_EQ(prop_lattice_resize(l, 5, nullptr), 0);
  EXPECT_EQ(prop_lattice_step(l, 4), 0.0);
  prop_lattice_free(&l);
}

TEST(ColumnLattice, RowsOverLatticeVariablesAndBack) {
  // 3 x0 + 2 x1 - x2 <= 10 with x0 odd on [1, 7], x1 a plain integer, x2 on
  // multiples of 0.5 above 0.25 (written 0.5 k + 0.25).
  ColumnLattice *l = nullptr;
  ASSERT_EQ(prop_lattice_create(nullptr, 3, "ICC", &l), 0);
  l->pairs[0] = 2, l->pairs[1] = 1;
  l->pairs[2] = 1, l->pairs[3] = 0;
  l->pairs[4] = 0.5, l->pairs[5] = 0.25;
  const int32_t idx[3] = {0, 1, 2};
  const double coef[3] = {3, 2, -1};
  const double lb[3] = {1, 0, -INF}, ub[3] = {7, 4, 2.25}, x[3] = {5, 3, 1.25};
  double zlb[3], zub[3], zx[3], zcoef[3], zrhs = 0;
  char ztype[3];
  prop_lattice_substitute_row(l, lb, ub, "BIC", x, 3, 10, idx, coef, zlb, zub, ztype, zx, &zrhs, zcoef, nullptr);
  // x0 = 1 + 2 z0 with z0 in [0, 3]; x1 copied ('I' kept, plain pair);
  // x2 = 0.25 + 0.5 z2, z2 <= 4.
  EXPECT_EQ(std::vector<double>(zlb, zlb + 3), (std::vector<double>{0, 0, -1e20}));
  EXPECT_EQ(std::vector<double>(zub, zub + 3), (std::vector<double>{3, 4, 4}));
  EXPECT_EQ(std::string(ztype, 3), "BII");
  EXPECT_EQ(std::vector<double>(zx, zx + 3), (std::vector<double>{2, 3, 2}));
  EXPECT_EQ(std::vector<double>(zcoef, zcoef + 3), (std::vector<double>{6, 2, -0.5}));
  EXPECT_EQ(zrhs, 10 - 3 - -0.25);
  // The row's slack at the point is the same in both spaces.
  EXPECT_DOUBLE_EQ(zcoef[0] * zx[0] + zcoef[1] * zx[1] + zcoef[2] * zx[2] - zrhs,
                   coef[0] * x[0] + coef[1] * x[1] + coef[2] * x[2] - 10);
  // Back: the row over z maps onto the row it came from.
  prop_lattice_unsubstitute_row(l, 3, &zrhs, idx, zcoef, nullptr);
  EXPECT_EQ(std::vector<double>(zcoef, zcoef + 3), (std::vector<double>(coef, coef + 3)));
  EXPECT_EQ(zrhs, 10);
  prop_lattice_free(&l);
}

TEST_F(PresolveTest, LatticesCrossThePresolveColumnMap) {
  Problem *p = model(lp({0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {{1, 1, 1}}, {'L'}, {20}));
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  ASSERT_NE(pd->col_lattice, nullptr);
  // Column 0 became presolved column 1, column 2 column 0, column 1 is gone.
  pd->is_mip = 1;
  pd->col_status[0] = 1, pd->col_status[1] = CRUSH_FIXED_ELSEWHERE, pd->col_status[2] = 0;
  double *pairs = prop_lattice_pairs(pd->col_lattice);
  pairs[0] = 2, pairs[1] = 1;  // odd
  pairs[2] = 3, pairs[3] = 0;  // removed: no image
  pairs[4] = 4, pairs[5] = 3;
  ColumnLattice *target = nullptr;
  ASSERT_EQ(prop_lattice_create(env, 2, "II", &target), 0);
  // Without memory for the map nothing moves.
  mem_fail_after(1);
  EXPECT_EQ(prop_lattice_push_presolved(env, p, target), ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(prop_lattice_step(target, 0), 1.0);
  EXPECT_EQ(prop_lattice_step(target, 1), 1.0);
  ASSERT_EQ(prop_lattice_push_presolved(env, p, target), 0);
  EXPECT_EQ(prop_lattice_step(target, 0), 4.0);
  EXPECT_EQ(prop_lattice_offset(target, 0), 3.0);
  EXPECT_EQ(prop_lattice_step(target, 1), 2.0);
  EXPECT_EQ(prop_lattice_offset(target, 1), 1.0);
  // Pull: a second presolve proved presolved column 1 is 1 modulo 6 and
  // column 0 a multiple of 5; the merge keeps the common progression of the
  // first and the larger step of the second.
  target->pairs[2] = 6, target->pairs[3] = 1;
  target->pairs[0] = 5, target->pairs[1] = 0;
  ASSERT_EQ(prop_lattice_pull_presolved(env, p, target), 0);
  EXPECT_EQ(pairs[0], 6.0);
  EXPECT_EQ(pairs[1], 1.0);
  EXPECT_EQ(pairs[2], 3.0);  // no image: untouched
  EXPECT_EQ(pairs[4], 5.0);
  EXPECT_EQ(pairs[5], 0.0);
  EXPECT_EQ(prop_lattice_pull_presolved(env, p, nullptr), 0);
  // A problem without presolve record: nothing to transfer.
  Problem *plain = model(lp({0}, {0}, {1}, {{1}}, {'L'}, {1}));
  EXPECT_EQ(prop_lattice_push_presolved(env, plain, target), 0);
  EXPECT_EQ(prop_lattice_step(target, 0), 5.0);
  prop_lattice_free(&target);
  lp_free(env, &plain);
  lp_free(env, &p);
}
