// The record utilities of the MIP presolve: the single-entry marker of the
// work lists, the integer count of rows, the progress test, and the copy and
// marking of a MIP's special ordered sets at set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presolve/sos_fixture.h"

namespace {

// Exercises the presolve record of small hand-made models and compares the record's own fields
// with values worked out beforehand. The fixture starts the record, either as a MIP with column
// types and sets or as a plain LP; a test then calls a utility or writes counters into the record
// directly, and reads back counts, flags and lists. Some tests call a utility again on the same
// record, so the later result also depends on what the earlier call left there.
class MipUtilitiesTest : public SosPresolveTest {};

// The n columns share cost 1 and bounds [lo, up]. With the three columns on [0, 1] used here the
// row cannot bind, since 3 <= 100.
DenseModel one_row(int n, double lo, double up) {
  return box_model(std::vector<double>(n, 1.0), std::vector<double>(n, lo), std::vector<double>(n, up),
                   {std::vector<double>(n, 1.0)}, {'L'}, {100.0});
}

// Six rows over twelve binaries, row i holding columns i and i + 1.
DenseModel chain() {
  std::vector<std::vector<double>> a(6, std::vector<double>(12, 0.0));
  // The last row reaches column 6, so columns 7 to 11 lie in no row.
  for (size_t i = 0; i < 6; ++i) a[i][i] = a[i][i + 1] = 1;
  return box_model(std::vector<double>(12, 1.0), std::vector<double>(12, 0.0), std::vector<double>(12, 1.0), a,
                   std::vector<char>(6, 'L'), std::vector<double>(6, 1.0));
}

// The sets are copied, each set of the problem maps to its copy, trivial
// sets are retired, and members are marked by what their bounds allow.
TEST_F(MipUtilitiesTest, SetUpCopiesTheSetsAndMarksWhatTheMembersMayDo) {
  DenseModel m = box_model({1, 1, 1, 1, 1, 1}, {0, -1, 2, 0, 0, -1}, {1, 1, 5, 1, 1, 0},
                           {{1, 1, 1, 1, 1, 1}}, {'L'}, {100});
  // Set 1 has type 2 with two members and set 3 type 1 with one, so neither restricts anything.
  // Both read k in the types but keep their places, which leaves the map at 0, 1, 2, 3.
  start_mip(m, "IIIIII", {{'2', {0, 1, 2}}, {'2', {3, 4}}, {'1', {5, 0}}, {'1', {4}}});
  EXPECT_EQ(set_types(), "2k1k");
  EXPECT_EQ(set_members(0), (std::vector<int32_t>{0, 1, 2}));
  // Members keep the order they were given in, 5 before 0, rather than being sorted by column.
  EXPECT_EQ(set_members(2), (std::vector<int32_t>{5, 0}));
  EXPECT_EQ(sos_map(), (std::vector<int32_t>{0, 1, 2, 3}));
  // Columns 3 and 4 sit in retired sets alone and stay 0. The others carry 0x200, with 0x400 added
  // where the bounds hold zero and positive values (0 and 1) and 0x800 where they hold zero and
  // negative ones (1 and 5). Column 2 on [2, 5] cannot be zero and gets neither.
  const std::vector<int32_t> want = {0x600, 0xe00, 0x200, 0, 0, 0xa00};
  for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(d->col_keep[j], want[static_cast<size_t>(j)]) << "column " << j;
}

TEST_F(MipUtilitiesTest, AnLpRecordHoldsNoCopy) {
  start(one_row(3, 0, 1));
  EXPECT_EQ(d->sos_data, nullptr);
}

TEST_F(MipUtilitiesTest, RowIntegerCountsSkipContinuousAndRemovedColumns) {
  DenseModel m = box_model({1, 1, 1, 1}, {0, 0, 0, 0}, {5, 5, 5, 1}, {{1, 1, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}},
                           {'L', 'L', 'L'}, {100, 100, 100});
  start_mip(m, "CIIB", {});
  d->col_type[1] = 'c';  // continuous under an internal mark
  // Row 0 counts columns 2 and 3, row 1 column 2, and row 2 column 3.
  presolve_count_row_integers(d, ticks());
  EXPECT_EQ(std::vector<int32_t>(d->row_int_count, d->row_int_count + 3), (std::vector<int32_t>{2, 1, 1}));
  ASSERT_EQ(presolve_fix_column(d, 3, 0.0), 0);
  ASSERT_EQ(presolve_fix_column_at_bound(env, d, 3, 2), 0);
  // Without column 3, rows 0 and 2 lose one each. The count must start afresh: added to the
  // earlier result, row 1 would read 2 instead of 1.
  presolve_count_row_integers(d, ticks());
  EXPECT_EQ(std::vector<int32_t>(d->row_int_count, d->row_int_count + 3), (std::vector<int32_t>{1, 1, 0}));
}

// Entry marking by mode and the item's flag byte beforehand.
TEST_F(MipUtilitiesTest, EntryMarkingListsEachItemOnceByItsFlag) {
  struct Case {
    int mode;
    char flag_before;
    bool listed;
    char flag_after;
  };
  // Mode 0 touches nothing. Mode 1 lists an item whose flag is 0 and leaves 2; mode 2 lists it
  // while bit 2 is clear, so flag 1 still counts as unlisted, and leaves 3.
  const std::vector<Case> cases = {{0, 0, false, 0}, {1, 0, true, 2}, {1, 1, false, 2}, {1, 2, false, 2},
                                   {2, 0, true, 3},  {2, 1, true, 3}, {2, 2, false, 3}, {2, 3, false, 3}};
  start_mip(chain(), std::string(12, 'B'), {});
  ASSERT_EQ(presolve_lists_create(d), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flag " << static_cast<int>(c.flag_before));
    d->wl_mode = c.mode;
    char *col_mark = c.mode == 2 ? d->wl_b_col_mark : d->wl_a_col_mark;
    char *row_mark = c.mode == 2 ? d->wl_b_row_mark : d->wl_a_row_mark;
    // These are references, so the reset below writes the record's own counters.
    int32_t &cols = c.mode == 2 ? d->wl_b_col_count : d->wl_a_col_count;
    int32_t &rows = c.mode == 2 ? d->wl_b_row_count : d->wl_a_row_count;
    cols = rows = 0;
    // Row 4 has no coefficient in column 7: the marking goes by the two indices and does not look
    // the entry up.
    col_mark[7] = row_mark[4] = c.flag_before;
    presolve_mark_entry_changed(d, 4, 7);
    // The repeated call must find the flag left by the first one and add nothing, so the counts
    // stay at 1.
    presolve_mark_entry_changed(d, 4, 7);
    EXPECT_EQ(cols, c.listed ? 1 : 0);
    EXPECT_EQ(rows, c.listed ? 1 : 0);
    if (c.listed) EXPECT_EQ((c.mode == 2 ? d->wl_b_cols : d->wl_a_cols)[0], 7);
    if (c.listed) EXPECT_EQ((c.mode == 2 ? d->wl_b_rows : d->wl_a_rows)[0], 4);
    EXPECT_EQ(col_mark[7], c.flag_after);
    EXPECT_EQ(row_mark[4], c.flag_after);
  }
}

TEST_F(MipUtilitiesTest, ProgressCountsAnyMoveOfTheSmallCountersAndGrowthOfTheLargeOnes) {
  start_mip(one_row(3, 0, 1), "BBB", {});
  d->rows_removed = 3, d->cols_removed = 4, d->other_count_1 = 1, d->other_count_2 = 2, d->cone_reductions = 3;
  d->bound_changes = 10, d->substitutions = 20;
  struct Case {
    const char *name;
    int32_t rows, cols;
    int64_t further, bounds, subs;
    int progress;
  };
  // The record stays as set above while the snapshot varies. A snapshot of 4 rows against 3 in the
  // record is progress although the record is lower, whereas bound changes of 10 against a
  // snapshot of 11 are not.
  const std::vector<Case> cases = {
      {"unchanged", 3, 4, 6, 10, 20, 0},          {"bounds grew", 3, 4, 6, 9, 20, 1},
      {"substitutions grew", 3, 4, 6, 10, 19, 1}, {"large counters below snapshot", 3, 4, 6, 11, 21, 0},
      {"rows differ", 4, 4, 6, 10, 20, 1},        {"columns differ", 3, 5, 6, 10, 20, 1},
      {"further sum differs", 3, 4, 7, 10, 20, 1}};
  EXPECT_EQ(presolve_further_count_sum(d), 6);
  for (const Case &c : cases)
    EXPECT_EQ(presolve_made_progress(d, c.rows, c.cols, c.further, c.bounds, c.subs), c.progress) << c.name;
}

}  // namespace
