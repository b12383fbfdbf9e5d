// Dense-column detection: the given threshold, the automatic rule and its
// bounds, the three methods and the row-wise copy of the carried columns.
#include <gtest/gtest.h>

#include "barrier/cholesky/dense_columns.h"
#include "records_fixture.h"

namespace {

// m rows ('L'), a diagonal of single-entry columns, then one column of each
// given length over the first rows.
HandLp lp_with_long_columns(int m, std::vector<int> lengths) {
  HandLp h;
  h.rows = m;
  h.cols = m + static_cast<int>(lengths.size());
  h.rhs.assign(m, 1.0);
  h.sense.assign(m, 'L');
  h.obj.assign(h.cols, 1.0);
  h.lb.assign(h.cols, 0.0);
  h.ub.assign(h.cols, 1e20);
  h.colent.resize(h.cols);
  for (int i = 0; i < m; ++i) h.colent[i].push_back({i, 2.0});
  for (size_t k = 0; k < lengths.size(); ++k)
    for (int i = 0; i < lengths[k]; ++i) h.colent[m + k].push_back({i, 1.0 + i});
  return h;
}

}  // namespace

TEST_F(BarrierRecordsTest, GivenThresholdCountsColumnsOfExactlyThatLength) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, 50), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 2), 0);
  struct Case {
    int method;
    int mode, variant, mark;
  } cases[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 2, 1}, {3, 2, 3, 2}};
  for (const Case &c : cases) {
    ASSERT_EQ(param_set_int(env, 3015, c.method), 0);
    BarrierWork *w = work_of(load(lp_with_long_columns(60, {49, 50, 55})));  // m < 100 as well
    results.clear();
    ASSERT_EQ(barrier_dense_columns_lp(env, w), 0);
    EXPECT_EQ(results,
              "Looking for dense columns with more than 50 nonzeros.\n\n***NOTE: Found 2 dense columns.\n\n");
    const DenseColumnSet *d = w->dense;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mode, c.mode);
    EXPECT_EQ(d->variant, c.variant);
    EXPECT_EQ(d->total, 2);
    EXPECT_EQ(d->col_mark[60], 0);
    EXPECT_EQ(d->col_mark[61], c.mark);
    EXPECT_EQ(d->col_mark[62], c.mark);
    const int32_t *list = c.mode == 1 ? d->aug_col : d->update_list;
    EXPECT_EQ(list[0], 61);
    EXPECT_EQ(list[1], 62);
    if (c.variant == 2) {
      // Row-wise copy in the rows' own numbering: rows 0..49 hold both
      // columns (ordinals 0 then 1), rows 50..54 only the second.
      EXPECT_EQ(d->aug_beg[0], 0);
      EXPECT_EQ(d->aug_beg[50], 100);
      EXPECT_EQ(d->aug_beg[60 + 2], 105);
      EXPECT_EQ(d->aug_ind[0], 0);
      EXPECT_EQ(d->aug_ind[1], 1);
      EXPECT_EQ(d->aug_val[2], 2.0);  // row 1 of the first carried column
      EXPECT_EQ(d->aug_ind[100], 1);
    }
  }
}

TEST_F(BarrierRecordsTest, AutomaticRuleOnlyFromHundredRows) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 2), 0);
  // 99 rows: no set, nothing printed, however long the column.
  BarrierWork *w = work_of(load(lp_with_long_columns(99, {99})));
  results.clear();
  ASSERT_EQ(barrier_dense_columns_lp(env, w), 0);
  EXPECT_EQ(w->dense, nullptr);
  EXPECT_EQ(results, "");
  // 100 rows, one full column among single entries: it is dense.
  w = work_of(load(lp_with_long_columns(100, {100})));
  results.clear();
  ASSERT_EQ(barrier_dense_columns_lp(env, w), 0);
  ASSERT_NE(w->dense, nullptr);
  EXPECT_EQ(w->dense->aug_rows, 1);
  EXPECT_EQ(w->dense->aug_col[0], 100);
  // 100 rows without a long column: threshold m + 1 (L = 2 gives T0 = 3,
  // below m, so the estimate runs and the longest length wins).
  w = work_of(load(lp_with_long_columns(100, {2, 2})));
  results.clear();
  ASSERT_EQ(barrier_dense_columns_lp(env, w), 0);
  EXPECT_EQ(w->dense, nullptr);
  EXPECT_EQ(results, "Looking for dense columns with more than 3 nonzeros.\n");
}

TEST_F(BarrierRecordsTest, ThresholdChoiceRules) {
  TickCounter tc{0, 0};
  // Initial threshold: no long column (L/5 < N/m) gives L + 1; else 5 N / m.
  std::vector<int32_t> h1(11, 0);
  h1[2] = 10;  // 10 columns of length 2 in 10 rows: L = 2, N/m = 2
  EXPECT_EQ(dense_threshold_initial(10, h1.data(), &tc), 3);
  h1[10] = 1;  // one full column: L/5 = 2 < N/m = 3, still L + 1
  EXPECT_EQ(dense_threshold_initial(10, h1.data(), &tc), 11);
  std::vector<int32_t> h2(11, 0);
  h2[1] = 10, h2[10] = 1;  // L/5 = 2 >= N/m = 2: 5 N / m = 10
  EXPECT_EQ(dense_threshold_initial(10, h2.data(), &tc), 10);

  // Choice: m = 1000; lengths 900 (12 columns) and 3 (the rest). With mode 0
  // at most 9 columns may be dense (cap 10), so the 12 long columns cannot
  // be set apart however cheap that would be.
  const int32_t m = 1000;
  std::vector<int32_t> h(m + 1, 0);
  std::vector<double> est(m + 1, 0.0);
  h[3] = 500, est[0] = 1000;
  h[900] = 12, est[900] = 1e6;
  int64_t len = 0;
  double cost = 0;
  dense_threshold_choose(m, h.data(), est.data(), &len, &cost, 0, &tc);
  EXPECT_EQ(len, 900);  // the longest length, nothing dense
  EXPECT_EQ(cost, 1000.0 + 1000 + 1e6);
  dense_threshold_choose(m, h.data(), est.data(), &len, &cost, 1, &tc);  // cap 10 too
  EXPECT_EQ(len, 900);
  dense_threshold_choose(m, h.data(), est.data(), &len, &cost, 2, &tc);  // cap 20
  EXPECT_EQ(len, 3);
  EXPECT_EQ(cost, 1000.0 + 1000 + 0.025 * m * 12 + 12 * 11);
  // A candidate that does not cut the cost below 0.8 of the best loses.
  h[900] = 2, est[900] = 200;
  dense_threshold_choose(m, h.data(), est.data(), &len, &cost, 0, &tc);
  EXPECT_EQ(len, 900);
  EXPECT_EQ(cost, 2200.0);
  dense_threshold_choose(m, h.data(), est.data(), &len, &cost, 1, &tc);  // 0.999: 2052 < 2197.8
  EXPECT_EQ(len, 3);
}

TEST_F(BarrierRecordsTest, RowWiseCopyThroughARowMap) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, 3), 0);
  BarrierWork *w = work_of(load(lp_with_long_columns(4, {3, 4})));
  ASSERT_EQ(barrier_dense_columns_lp(env, w), 0);
  DenseColumnSet *d = w->dense;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->aug_rows, 2);
  // Rows reversed and the two extra positions swapped.
  const int32_t map[6] = {3, 2, 1, 0, 5, 4};
  chol_dense_transpose(env, w->lp, d, map);
  // Position 0 is row 3 (only the second column, value 4); position 3 is
  // row 0 (both columns, value 1 each).
  const int64_t beg[7] = {0, 1, 3, 5, 7, 7, 7};
  for (int p = 0; p < 7; ++p) EXPECT_EQ(d->aug_beg[p], beg[p]) << p;
  EXPECT_EQ(d->aug_ind[0], 1);
  EXPECT_EQ(d->aug_val[0], 4.0);
  EXPECT_EQ(d->aug_ind[5], 0);
  EXPECT_EQ(d->aug_ind[6], 1);
  EXPECT_EQ(d->aug_val[6], 1.0);
}
