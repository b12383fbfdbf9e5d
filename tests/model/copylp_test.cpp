// Whole-model copy.
#include <cstring>
#include <cmath>

#include "model_fixture.h"

// Loads a model with one range row and looks at it twice: straight after the copy, when the range
// column is only counted as pending, and after the flush that creates it. A second, smaller load
// then replaces the first.
TEST_F(ModelTest, CopyStoresTheModelInItsInternalForm) {
  Problem *lp = empty();
  DenseModel m = small_model();
  ASSERT_EQ(load(lp, m), 0);
  // d is read again after the flush, so this test relies on the flush updating the same LpData in
  // place. After the second load it goes through lp->data afresh.
  const LpData *d = lp->data;
  EXPECT_EQ(d->ncols, 4);
  EXPECT_EQ(d->nrows, 3);
  EXPECT_EQ(d->pending_range_cols, 1);
  EXPECT_EQ(d->lb[3], -1e20);
  EXPECT_EQ(d->ub[1], 1e20);
  EXPECT_STREQ(d->colname[1], "y");
  EXPECT_STREQ(d->rowname[2], "c3");
  EXPECT_EQ(d->colname_counter, -1);
  EXPECT_EQ(d->objoffset, 0.0);
  EXPECT_EQ(lp->probtype, 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  // The 4 columns of the model plus the range column. That column sits at index 4, after the
  // model's own, with -1 in row 2 and an upper bound of 5.
  EXPECT_EQ(d->ncols_total, 5);
  EXPECT_EQ(coef(lp, 2, 4), -1.0);
  EXPECT_EQ(d->ub[4], 5.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(coef(lp, i, j), m.a[i][j]);
  EXPECT_EQ(d->ncols_slack, 7);

  // Copying again without names drops the names; capacities never shrink.
  int32_t colcap = d->colcap;
  // The names go, and every per-column array loses its last entry, as does each matrix row. They
  // must shrink together, since they all describe the same 3 columns.
  m.colnames.clear();
  m.rownames.clear();
  m.obj.pop_back();
  m.lb.pop_back();
  m.ub.pop_back();
  for (auto &row : m.a) row.pop_back();
  ASSERT_EQ(load(lp, m), 0);
  EXPECT_EQ(lp->data->colname, nullptr);
  EXPECT_EQ(lp->data->rowname, nullptr);
  EXPECT_EQ(lp->data->colcap, colcap);
  EXPECT_EQ(lp->data->ncols, 3);
}

TEST_F(ModelTest, CopyDropsZerosKeepsColumnPlacesAndRejectsBadIndices) {
  Problem *lp = empty();
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[2] = {1, 1};
  char sense[2] = {'E', 'L'};
  // Column 0 reads entries 0 and 1, column 1 reads entries 3 and 4. Entry 2 belongs to neither, so
  // its row index -7 is not an error.
  int64_t beg[2] = {0, 3};
  int32_t cnt[2] = {2, 2};
  int32_t ind[5] = {0, 1, -7, 0, 1};
  double val[5] = {0.0, 2.0, 9.0, 3.0, 4.0};
  ASSERT_EQ(chg_copylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  const LpData *d = lp->data;
  EXPECT_EQ(d->matbeg[1], 3);  // the column keeps its start
  EXPECT_EQ(d->matcnt[0], 1);  // the zero is not stored
  EXPECT_EQ(coef(lp, 1, 0), 2.0);
  EXPECT_EQ(coef(lp, 1, 1), 4.0);

  // A row index outside the rows is rejected whatever the data check says.
  int32_t bad[5] = {0, 1, 0, 5, 1};
  // The 5 stands at entry 3, the first one of column 1, and only rows 0 and 1 exist. The failing
  // status is the negated code.
  EXPECT_EQ(chg_copylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, bad, val, lb, ub, nullptr, nullptr, nullptr),
            -ZRVERR_ROW_INDEX);
  int64_t negative[2] = {-1, 3};
  // A negative start yields the positive code, unlike the bad row index above, so callers must not
  // rely on one sign for failures.
  EXPECT_EQ(chg_copylp(env, lp, 2, 2, 1, obj, rhs, sense, negative, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
            ZRVERR_INDEX_RANGE);
  EXPECT_EQ(coef(lp, 1, 1), 4.0);  // nothing changed
}

// A malformed matrix in begin/count form: two columns over two rows.
struct MalformedMatrix {
  const char *what;
  // Column j covers entries beg[j] up to beg[j] + cnt[j] - 1. In the overlap case column 0 covers
  // 0 and 1 while column 1 already starts at 1.
  int64_t beg[2];
  // With two rows a column can hold at most two distinct entries, so a count of 3 is refused even
  // where the next column starts late enough, at 3.
  int32_t cnt[2];
  int32_t ind[4];
  // Compared with its sign: the layout and index faults are negated codes, the repeated row is
  // positive.
  int status;
};

// Matrices whose layout the storage or the meaning of the model would rest
// on: refused with the status of their fault whatever the data check says,
// and the problem keeps its model.
const MalformedMatrix kMalformed[] = {
    {"starts descending", {2, 0}, {2, 2}, {0, 1, 0, 1}, -ZRVERR_NOT_ASCENDING},
    {"count negative", {0, 2}, {-1, 2}, {0, 1, 0, 1}, -ZRVERR_BAD_COUNT},
    {"count above the rows", {0, 3}, {3, 1}, {0, 1, 0, 1}, -ZRVERR_BAD_COUNT},
    {"columns overlap", {0, 1}, {2, 2}, {0, 1, 0, 1}, -ZRVERR_OVERLAP},
    {"row index out of range", {0, 2}, {2, 2}, {0, 2, 0, 1}, -ZRVERR_ROW_INDEX},
    {"row twice in a column", {0, 2}, {2, 2}, {0, 1, 1, 1}, ZRVERR_DUPLICATE_ENTRY},
};

TEST_F(ModelTest, CopyRefusesAMalformedMatrixWhateverTheDataCheck) {
  Problem *lp = empty();
  DenseModel m = small_model();
  ASSERT_EQ(load(lp, m), 0);
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[2] = {1, 1}, val[4] = {1, 2, 3, 4};
  char sense[2] = {'E', 'L'};
  // Parameter 1056 switches the optional data check. Both settings must give the same status,
  // because these faults do not depend on it.
  for (int check : {0, 1}) {
    ASSERT_EQ(param_set_int(env, 1056, check), 0);
    for (const MalformedMatrix &c : kMalformed) {
      EXPECT_EQ(chg_copylp(env, lp, 2, 2, 1, obj, rhs, sense, c.beg, c.cnt, c.ind, val, lb, ub, nullptr, nullptr,
                           nullptr),
                c.status)
          << c.what << ", data check " << check;
      // The refused matrices have 2 columns, so a count of 4 shows that the loaded model was not
      // replaced; the loop below compares its coefficients as well.
      ASSERT_EQ(lp->data->ncols, 4) << c.what;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(coef(lp, i, j), m.a[i][j]) << c.what;
    }
  }
  // Begins that ascend with gaps between the columns are a sound layout.
  int64_t gaps[2] = {1, 3};
  // Column 0 reads only entry 1 (row 1, value 2) and column 1 only entry 3 (row 0, value 4). The
  // indices -5 and 77 lie in the gaps. The data check is still on from the last pass of the loop.
  int32_t cnt[2] = {1, 1}, ind[4] = {-5, 1, 77, 0};
  ASSERT_EQ(chg_copylp(env, lp, 2, 2, 1, obj, rhs, sense, gaps, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(coef(lp, 1, 0), 2.0);
  EXPECT_EQ(coef(lp, 0, 1), 4.0);
}

// Columns and rows added with a matrix in begin form are held to the same
// layout: a repeated index would put two entries at one place.
TEST_F(ModelTest, AddedRowsAndColumnsRefuseAMalformedBlock) {
  Problem *lp = empty();
  DenseModel m = small_model();
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const double two[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, val[4] = {1, 2, 3, 4};
  const char sense[2] = {'L', 'L'};
  // There are no counts in this form: a vector ends where the next one starts, and the last ends
  // at the nonzero count 4. A start of 5 therefore lies past the end.
  struct Block {
    const char *what;
    int64_t beg[2];
    int32_t ind[4];
    // The same block is tried as two columns and as two rows. Only the out-of-range case differs:
    // 9 is a row index in the first reading and a column index in the second.
    int cols_status, rows_status;
  } blocks[] = {
      {"starts descending", {2, 0}, {0, 1, 0, 1}, -ZRVERR_NOT_ASCENDING, -ZRVERR_NOT_ASCENDING},
      {"start beyond the entries", {0, 5}, {0, 1, 0, 1}, ZRVERR_INDEX_RANGE, ZRVERR_INDEX_RANGE},
      {"index out of range", {0, 2}, {0, 1, 0, 9}, -ZRVERR_ROW_INDEX, -ZRVERR_COL_INDEX},
      {"index twice in a vector", {0, 2}, {0, 1, 2, 2}, ZRVERR_DUPLICATE_ENTRY, ZRVERR_DUPLICATE_ENTRY},
  };
  for (int check : {0, 1}) {
    ASSERT_EQ(param_set_int(env, 1056, check), 0);
    for (const Block &b : blocks) {
      // The array two serves as the objective here and as the right-hand sides in the row call.
      EXPECT_EQ(chg_add_cols(env, lp, 2, 4, two, b.beg, b.ind, val, lb, ub, nullptr), b.cols_status)
          << b.what << ", data check " << check;
      EXPECT_EQ(chg_add_rows(env, lp, 0, 2, 4, two, sense, b.beg, b.ind, val, nullptr, nullptr), b.rows_status)
          << b.what << ", data check " << check;
      // These counts include pending additions, so a refused block left waiting in the cache would
      // show up here too.
      EXPECT_EQ(lp_num_cols(lp), 4) << b.what;
      EXPECT_EQ(lp_num_rows(lp), 3) << b.what;
    }
  }
}

TEST_F(ModelTest, CopyNormalisesTheObjectiveSenseAndChecksOnlyWhenAsked) {
  Problem *lp = empty();
  DenseModel m = small_model();
  struct {
    // With the check off only the sign counts: 5 and 0 are stored as 1, -4 as -1.
    int given, stored;
  } senses[] = {{1, 1}, {-1, -1}, {0, 1}, {5, 1}, {-4, -1}};
  for (auto s : senses) {
    m.objsense = s.given;
    ASSERT_EQ(load(lp, m), 0);
    EXPECT_EQ(lp->data->objsense, s.stored) << s.given;
  }
  m.rng.clear();  // an 'R' row without range values
  m.objsense = 1;
  // Accepted because the data check is off; the identical model is refused two lines later once it
  // is on.
  EXPECT_EQ(load(lp, m), 0);
  ASSERT_EQ(param_set_int(env, 1056, 1), 0);
  EXPECT_EQ(load(lp, m), -ZRVERR_BAD_ARGUMENT);
  m.rng = {0, 0, 1};
  // Zero was stored as 1 in the loop above, but with the check on it is an error. The range values
  // are restored first so that the sense is the only fault.
  m.objsense = 0;
  EXPECT_EQ(load(lp, m), ZRVERR_BAD_ARGUMENT);
  // The sense is made valid again, leaving the NaN cost as the only reason for the refusal.
  m.objsense = 1;
  m.obj[0] = std::nan("");
  EXPECT_EQ(load(lp, m), -1225);
}

TEST_F(ModelTest, CopyWithoutRowsGivesEmptyColumns) {
  Problem *lp = empty();
  double obj[2] = {1, 2}, lb[2] = {0, 0}, ub[2] = {1e30, 1};
  // With no rows the matrix arrays, right-hand sides and senses may all be null. The bounds are
  // still needed, as the null ub further down shows.
  ASSERT_EQ(chg_copylp(env, lp, 2, 0, -1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub, nullptr,
                       nullptr, nullptr),
            0);
  EXPECT_EQ(lp->data->matcnt[0], 0);
  EXPECT_EQ(lp->data->matcnt[1], 0);
  // The given bound 1e30 is stored as 1e20, so larger values are cut to that limit.
  EXPECT_EQ(lp->data->ub[0], 1e20);
  EXPECT_EQ(chg_copylp(env, lp, -1, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub, nullptr,
                       nullptr, nullptr),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(chg_copylp(env, lp, 2, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, nullptr,
                       nullptr, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(chg_copylp(env, nullptr, 2, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub,
                       nullptr, nullptr, nullptr),
            ZRVERR_NO_PROBLEM);
}
