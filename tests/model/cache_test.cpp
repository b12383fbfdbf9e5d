// The pending-change cache: defaults, coefficient forms, oversize rule.
#include <cstring>
#include <functional>
#include <vector>

#include "alloc_failure.h"
#include "model_fixture.h"

TEST_F(ModelTest, CacheAppendsUseTheirDefaults) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ChangeCache *c = lp->data->cache;
  EXPECT_EQ(cache_new_cols(env, lp, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cache_new_nzs(env, lp, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(c->clean, 1);
  ASSERT_EQ(cache_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  char types[2] = {'B', 'I'};
  ASSERT_EQ(cache_new_cols(env, lp, 2, nullptr, nullptr, nullptr, types, nullptr), 0);
  EXPECT_EQ(c->col_ub[0], 1e20);
  EXPECT_EQ(c->col_ub[1], 1.0);
  EXPECT_EQ(c->col_ub[2], 1e20);
  EXPECT_EQ(c->col_type[0], 'C');  // columns pending before the first types
  EXPECT_EQ(cache_count_bin_cols(c, tick_default_counter()), 1);
  EXPECT_EQ(cache_count_int_cols(c, tick_default_counter()), 1);
  ASSERT_EQ(cache_new_rows(env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(c->row_sense[0], 'E');
  EXPECT_EQ(lp_num_cols(lp), 7);
  EXPECT_EQ(lp_num_rows(lp), 4);
  // A semi-continuous pending column set to 'C' gets a lower bound of 0.
  c->col_lb[2] = 5;
  c->col_type[2] = 'S';
  ASSERT_EQ(cache_set_col_type(c, 6, 'C', tick_default_counter()), 0);
  EXPECT_EQ(c->col_lb[2], 0.0);
  // Quadratic entries are kept in both triangles.
  int32_t qi[2] = {0, 1}, qj[2] = {0, 2};
  double qv[2] = {1, 2};
  ASSERT_EQ(cache_new_qnzs(env, lp, 2, qi, qj, qv), 0);
  EXPECT_EQ(c->q_count, 3);
  cache_clear(c);
  EXPECT_EQ(c->clean, 1);
  EXPECT_EQ(lp_num_cols(lp), 4);
}

TEST_F(ModelTest, CoefficientBlocksTurnIntoTriplesWhenTheyCannotContinue) {
  // On a model with columns a second column block becomes triples; on an empty
  // model the blocks continue. Both merge into the same model.
  for (bool with_columns : {true, false}) {
    Problem *lp = empty();
    if (with_columns) {
      double obj[1] = {0}, lb[1] = {0}, ub[1] = {1}, rhs[2] = {1, 1};
      char sense[2] = {'E', 'E'};
      ASSERT_EQ(chg_copylp(env, lp, 1, 2, 1, obj, rhs, sense, nullptr, nullptr, nullptr, nullptr, lb, ub, nullptr,
                           nullptr, nullptr),
                1004);  // rows and columns need the matrix arrays
      int64_t beg[1] = {0};
      int32_t cnt[1] = {0}, ind[1] = {0};
      double val[1] = {0};
      ASSERT_EQ(chg_copylp(env, lp, 1, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
                0);
    } else {
      double rhs[2] = {1, 1};
      char sense[2] = {'E', 'E'};
      ASSERT_EQ(chg_copylp(env, lp, 0, 2, 1, nullptr, rhs, sense, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr),
                0);
    }
    const int32_t base = lp->data->ncols;
    ChangeCache *c = lp->data->cache;
    int64_t beg[1] = {0};
    int32_t ind[2] = {0, 1};
    double val[2] = {2, 3};
    ASSERT_EQ(cache_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(cache_new_col_coefs(env, lp, base, 1, 2, beg, ind, val), 0);
    EXPECT_EQ(c->coef_mode, 2);
    ASSERT_EQ(cache_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(cache_new_col_coefs(env, lp, base + 1, 1, 1, beg, ind + 1, val + 1), 0);
    EXPECT_EQ(c->coef_mode, with_columns ? 3 : 2);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(coef(lp, 0, base), 2.0);
    EXPECT_EQ(coef(lp, 1, base), 3.0);
    EXPECT_EQ(coef(lp, 1, base + 1), 3.0);
    EXPECT_EQ(lp->data->matcnt[base + 1], 1);
  }
  // A triple after a row block turns the block into triples first.
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ChangeCache *c = lp->data->cache;
  int64_t beg[1] = {0};
  int32_t ind[2] = {0, 3};
  double val[2] = {1, 0.0};
  ASSERT_EQ(cache_new_rows(env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_row_coefs(env, lp, 3, 1, 2, beg, ind, val), 0);
  EXPECT_EQ(c->coef_mode, 1);
  int32_t r = 3, col = 1;
  double v = 4;
  ASSERT_EQ(cache_new_nzs(env, lp, 1, &r, &col, &v), 0);
  EXPECT_EQ(c->coef_mode, 3);
  EXPECT_EQ(c->coef_count, 3);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(coef(lp, 3, 0), 1.0);
  EXPECT_EQ(coef(lp, 3, 1), 4.0);
  EXPECT_EQ(coef(lp, 3, 3), 0.0);  // the cached zero leaves no entry
  EXPECT_EQ(lp->data->matcnt[3], 1);
}

TEST_F(ModelTest, LaterCachedTriplesWinAndOversizedCachesAreMerged) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  int32_t rows[3] = {2, 0, 2}, cols[3] = {2, 3, 2};
  double vals[3] = {1, 5, 9};
  ASSERT_EQ(cache_new_nzs(env, lp, 3, rows, cols, vals), 0);
  int32_t before = lp->data->matcnt[2];
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(coef(lp, 2, 2), 9.0);
  EXPECT_EQ(lp->data->matcnt[2], before + 1);

  // With 4 columns the 11th pending column makes the cache oversized.
  ChangeCache *c = lp->data->cache;
  ASSERT_EQ(cache_new_cols(env, lp, 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cache_is_oversized(c), 0);
  ASSERT_EQ(cache_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cache_is_oversized(c), 1);
  // The adding operations merge an oversized cache at once.
  int64_t beg[1] = {0};
  int32_t ind[1] = {0};
  double val[1] = {1}, obj[1] = {0};
  ASSERT_EQ(chg_add_cols(env, lp, 1, 1, obj, beg, ind, val, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(c->clean, 1);
  EXPECT_EQ(lp->data->ncols, 16);
}

TEST_F(ModelTest, AFlushThatCannotAllocateKeepsThePendingColumnsAndRows) {
  // An allocation failure while the cache is merged leaves the pending
  // columns and rows pending (counted, and merged by the next flush), never
  // dropped with the problem short of them.
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const int32_t cols = lp->data->ncols, rows = lp->data->nrows;
  // Enough columns and rows that the problem must grow to take them.
  constexpr int32_t kCols = 3000, kRows = 2000;
  std::vector<double> obj(kCols, 3.0);
  obj[kCols - 1] = 4.0;
  ASSERT_EQ(cache_new_cols(env, lp, kCols, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_rows(env, lp, kRows, nullptr, nullptr, nullptr, nullptr), 0);
  int fired = 0;
  for (int64_t nth = 1; nth < 40; ++nth) {
    int st;
    {
      FailAllocation fail(nth);
      st = lp_flush_pending(env, lp);
      if (!fail.fired()) break;
    }
    ++fired;
    EXPECT_NE(st, 0);
    EXPECT_EQ(lp_num_cols(lp), cols + kCols) << "failing allocation " << nth;
    EXPECT_EQ(lp_num_rows(lp), rows + kRows) << "failing allocation " << nth;
  }
  EXPECT_GT(fired, 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(lp->data->ncols, cols + kCols);
  EXPECT_EQ(lp->data->nrows, rows + kRows);
  EXPECT_EQ(lp->data->obj[cols + kCols - 1], 4.0);

  // Rows alone with more coefficients than the matrix has room for: a
  // failure while the coefficients are merged (after the rows went in)
  // keeps them pending, and the next flush brings every one.
  constexpr int32_t kMore = 3000;
  const int32_t before = lp->data->nrows, ncols = lp->data->ncols;
  std::vector<int64_t> rbeg(kMore);
  std::vector<int32_t> rind;
  std::vector<double> rval;
  for (int32_t i = 0; i < kMore; ++i) {
    rbeg[i] = static_cast<int64_t>(rind.size());
    for (int32_t j = 0; j < ncols; j += 7) rind.push_back(j), rval.push_back(i + 1);
  }
  ASSERT_EQ(cache_new_rows(env, lp, kMore, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_row_coefs(env, lp, before, kMore, static_cast<int64_t>(rind.size()), rbeg.data(), rind.data(),
                                rval.data()),
            0);
  int coef_failures = 0;
  for (int64_t nth = 1; nth < 60; ++nth) {
    int st;
    {
      FailAllocation fail(nth);
      st = lp_flush_pending(env, lp);
      if (!fail.fired()) break;
    }
    EXPECT_NE(st, 0);
    if (lp->data->nrows == before + kMore) ++coef_failures;  // the rows went in, their entries not yet
  }
  EXPECT_GT(coef_failures, 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp->data->nrows, before + kMore);
  for (int32_t i : {0, kMore / 2, kMore - 1})
    for (int32_t j = 0; j < ncols; j += 7) EXPECT_EQ(coef(lp, before + i, j), double(i + 1)) << i << " " << j;
}
TEST_F(ModelTest, AFailedAdditionLeavesTheProblemAsItWas) {
  // Rows (with new columns) and columns added through the cache either go
  // in whole or not at all: an allocation failing in any part leaves the
  // counts, the names and the matrix as they were, and the same call
  // succeeds afterwards. A row left without its coefficients would change
  // the problem: here "0 <= -1", which makes it infeasible.
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  // A pending column sends the additions below through the cache.
  ASSERT_EQ(cache_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const int32_t cols = lp_num_cols(lp), rows = lp_num_rows(lp);
  const double rhs[2] = {-1, 7};
  const char sense[2] = {'L', 'G'};
  const int64_t rbeg[2] = {0, 2};
  const int32_t rind[4] = {0, 4, 1, 5};  // column 5 is new with this call
  const double rval[4] = {1, 2, 3, 4};
  const char *rnames[2] = {"cut1", "cut2"}, *rcname[1] = {"w"}, *cname[1] = {"v"};
  const double obj[1] = {5};
  const int64_t cbeg[1] = {0};
  const int32_t cind[2] = {0, 2};
  const double cval[2] = {-1, 6};
  struct Call {
    const char *what;
    std::function<int()> run;
    int32_t cols, rows;
  } calls[] = {
      {"rows", [&] { return chg_add_rows(env, lp, 1, 2, 4, rhs, sense, rbeg, rind, rval, rcname, rnames); }, 1, 2},
      {"columns", [&] { return chg_add_cols(env, lp, 1, 2, obj, cbeg, cind, cval, nullptr, nullptr, cname); }, 1, 0},
  };
  for (const Call &call : calls) {
    SCOPED_TRACE(call.what);
    const int32_t c0 = lp_num_cols(lp), r0 = lp_num_rows(lp);
    int fired = 0;
    for (int64_t nth = 1; nth < 200; ++nth) {
      int st;
      {
        FailAllocation fail(nth);
        st = call.run();
        if (!fail.fired()) {
          ASSERT_EQ(st, 0);
          break;
        }
      }
      ++fired;
      ASSERT_NE(st, 0) << "failing allocation " << nth;
      EXPECT_EQ(lp_num_cols(lp), c0) << "failing allocation " << nth;
      EXPECT_EQ(lp_num_rows(lp), r0) << "failing allocation " << nth;
    }
    EXPECT_GT(fired, 0);
    EXPECT_EQ(lp_num_cols(lp), c0 + call.cols);
    EXPECT_EQ(lp_num_rows(lp), r0 + call.rows);
  }
  // Merged, the problem holds each addition once with its coefficients and
  // names.
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp->data->ncols, cols + 2);
  ASSERT_EQ(lp->data->nrows, rows + 2);
  EXPECT_EQ(coef(lp, rows, 0), 1.0);
  EXPECT_EQ(coef(lp, rows, 4), 2.0);
  EXPECT_EQ(coef(lp, rows + 1, 1), 3.0);
  EXPECT_EQ(coef(lp, rows + 1, 5), 4.0);
  EXPECT_EQ(coef(lp, 0, 6), -1.0);
  EXPECT_EQ(coef(lp, 2, 6), 6.0);
  EXPECT_EQ(lp->data->obj[6], 5.0);
  EXPECT_STREQ(lp->data->rowname[rows], "cut1");
  EXPECT_STREQ(lp->data->rowname[rows + 1], "cut2");
  EXPECT_STREQ(lp->data->colname[5], "w");
  EXPECT_STREQ(lp->data->colname[6], "v");
  lp_free(env, &lp);
}
