// The MIP row copy: entry order, slack entries, norms, the objective list,
// set memberships, sharing and copying, allocation failures; the typed row
// slacks; the row ranges and the restricted column matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/clause_rows.h"
#include "mip/run/propagation_view.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/edit.h"

namespace {

// Tests call columns and row first and setup last, because setup builds the record from lp as it
// stands then. Later edits of lp do not go through these helpers into rec.
class RowCopyTest : public MipTest {
 protected:
  // Stays null until setup runs. A test that needs no record, such as OrderEntriesOnItsOwn,
  // reaches TearDown with it still null.
  MipSolveRecord *rec = nullptr;
  void TearDown() override {
    // The record goes first, while env and lp are still there; the base TearDown runs after it.
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // The length of types sets the number of columns, so lb, ub and obj must each hold at least that
  // many values.
  void columns(const std::string &types, std::vector<double> lb, std::vector<double> ub, std::vector<double> obj) {
    ASSERT_EQ(ZRVnewcols(env, lp, static_cast<int>(types.size()), obj.data(), lb.data(), ub.data(),
                         const_cast<char *>(types.data()), nullptr),
              0);
  }
  // Dense rows.
  void row(std::vector<double> a, char sense, double rhs) {
    // Zeros are dropped, so a row of zeros is added with no entries at all. The coefficient vector
    // may not be longer than the number of columns, since its positions become the column indices.
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < static_cast<int>(a.size()); ++j)
      if (a[j] != 0) {
        ind.push_back(j);
        val.push_back(a[j]);
      }
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
  }
  // A solve record after the search set-up (root bounds, types, row copy).
  void setup() {
    // Columns and rows added so far are pending edits; they are flushed so that the record sees
    // them.
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  }
  // The view holds pointers into the record's arrays, not copies. Take a new one after a rebuild,
  // a copy or a release of the row copy.
  MipRowCopy view() {
    MipRowCopy v;
    mip_rowcopy_view(rec, &v);
    return v;
  }
  std::vector<std::pair<int, double>> entries(int i, bool slack) {
    const MipRowCopy v = view();
    std::vector<std::pair<int, double>> out;
    // A row's slack entry sits just behind its structural ones, so the two ends differ by one for
    // an inequality or ranged row and agree for an equality.
    for (int64_t k = v.row_begin[i]; k < (slack ? v.row_end_slack[i] : v.row_end[i]); ++k)
      out.emplace_back(v.row_cols[k], v.row_values[k]);
    return out;
  }
};

using Entries = std::vector<std::pair<int, double>>;

TEST_F(RowCopyTest, EntryOrderSlacksNormsAndObjective) {
  //         0    1    2    3    4    5
  columns("CBIBBI", {0, 0, 0, 0, 0, 0}, {9, 1, 9, 1, 1, 9}, {2, 0, -7, 3, 0, 1});
  // Columns 1, 3 and 4 are binary with sizes 5, 3 and 4, giving the order 1, 4, 3. Integers 5 and
  // 2 follow with sizes 6 and 2, then continuous column 0, whatever its size.
  row({1, -5, 2, 3, 4, -6}, 'L', 10);
  row({0, 1, 0, 0, 0, 0}, 'G', 0);
  row({1, 0, 1, 0, 0, 0}, 'E', 3);
  row({0, 0, 0, 0, 0, 0}, 'R', 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  ASSERT_EQ(ZRVchgobjoffset(env, lp, 4), 0);
  setup();
  const MipRowCopy v = view();
  EXPECT_EQ(v.nrows, 4);
  EXPECT_EQ(v.ncols, 6);
  // The rows bring 6 + 1 + 2 + 0 structural entries.
  EXPECT_EQ(v.nnz, 9);
  EXPECT_EQ(v.nnz_slack, 9 + 3) << "a slack entry for every row but the equality";
  EXPECT_EQ(entries(0, true), (Entries{{1, -5}, {4, 4}, {3, 3}, {5, -6}, {2, 2}, {0, 1}, {6 + 0, 1}}))
      << "binaries by |a|, integers by |a|, the rest, then the slack";
  // The slack of row i has index ncols + i. Its value is -1 in a 'G' row, where the activity less
  // the slack gives the right-hand side, and 1 in an 'L' row.
  EXPECT_EQ(entries(1, true), (Entries{{1, 1}, {6 + 1, -1}}));
  EXPECT_EQ(entries(2, true), (Entries{{2, 1}, {0, 1}}));
  EXPECT_EQ(entries(3, true), (Entries{{6 + 3, -1}})) << "an empty ranged row keeps its slack, value -1";
  // The norm leaves out the slack: the squares sum to 91, not 92.
  EXPECT_DOUBLE_EQ(v.row_norm[0], std::sqrt(1 + 25 + 4 + 9 + 16 + 36));
  EXPECT_EQ(v.row_norm[3], 0);
  // Objective: minimisation form, ordered like a row.
  ASSERT_EQ(v.obj_nnz, 4);
  const std::vector<int> ocols(v.obj_cols, v.obj_cols + 4);
  const std::vector<double> ovals(v.obj_values, v.obj_values + 4);
  // Maximising {2, 0, -7, 3, 0, 1} becomes minimising {-2, 0, 7, -3, 0, -1}, and the offset 4
  // becomes -4. Columns 1 and 4 have zero cost and get no entry. Binary 3 leads, integers 2 and 5
  // follow by size, continuous 0 ends the list.
  EXPECT_EQ(ocols, (std::vector<int>{3, 2, 5, 0}));
  EXPECT_EQ(ovals, (std::vector<double>{-3, 7, -1, -2}));
  EXPECT_EQ(v.obj_offset, -4);
  EXPECT_EQ(v.col_sos_begin, nullptr) << "no sets, no membership lists";

  // The propagation work record reads the same copy.
  PropWork w;
  // Room for 6 columns and 4 row slacks.
  std::vector<double> lo(10), up(10);
  mipdata_propagator_init(&w, lp, rec, nullptr, lo.data(), up.data(), lp->data->sense);
  // These compare addresses, not contents: the work record must point at the record's own arrays.
  EXPECT_EQ(w.row_begin, v.row_begin);
  EXPECT_EQ(w.obj_cols, v.obj_cols);
  EXPECT_EQ(w.obj_nnz, 4);
}

TEST_F(RowCopyTest, OrderEntriesOnItsOwn) {
  const char types[] = "BBBCI";
  int32_t cols[] = {3, 0, 4, 1, 2};
  double vals[] = {7, -5, 1, 3, 4};
  // Indices and values are permuted together in place. Column 3 has the largest value, 7, yet ends
  // last because it is continuous; integer column 4 comes before it with only 1.
  mip_rowcopy_order_entries(5, cols, vals, types, nullptr);
  EXPECT_EQ(std::vector<int32_t>(cols, cols + 5), (std::vector<int32_t>{0, 2, 1, 4, 3}));
  EXPECT_EQ(std::vector<double>(vals, vals + 5), (std::vector<double>{-5, 4, 3, 1, 7}));
}

TEST_F(RowCopyTest, ProblemWithoutRowsAndSetMemberships) {
  columns("CCCC", {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0});
  char types[] = {'1', '2'};
  // Set 0 holds columns 0 and 2, set 1 holds columns 2 and 3.
  int begins[] = {0, 2}, members[] = {0, 2, 2, 3};
  double weights[] = {1, 2, 1, 2};
  ASSERT_EQ(ZRVaddsos(env, lp, 2, 4, types, begins, members, weights, nullptr), 0);
  setup();
  const MipRowCopy v = view();
  EXPECT_EQ(v.nrows, 0);
  EXPECT_EQ(v.nnz, 0);
  EXPECT_EQ(v.nnz_slack, 0);
  EXPECT_EQ(v.obj_nnz, 0);
  ASSERT_NE(v.row_begin, nullptr);
  // Even with no rows the begins array exists and holds its closing 0.
  EXPECT_EQ(v.row_begin[0], 0);
  ASSERT_NE(v.col_sos_begin, nullptr);
  // Column j's sets lie between begins j and j + 1. Column 1 is in no set, so its range is empty
  // (1 to 1), while column 2 has the range 1 to 3 and lists both sets.
  EXPECT_EQ(std::vector<int64_t>(v.col_sos_begin, v.col_sos_begin + 5), (std::vector<int64_t>{0, 1, 1, 3, 4}));
  EXPECT_EQ(std::vector<int32_t>(v.col_sos_list, v.col_sos_list + 4), (std::vector<int32_t>{0, 0, 1, 1}));
}

// Sharing points the copy at the source's arrays and counts the share;
// copying makes equal arrays of its own; releasing drops the share.
TEST_F(RowCopyTest, ShareOrCopyIntoAnotherRecord) {
  columns("BI", {0, 0}, {1, 5}, {1, 1});
  row({2, 3}, 'L', 4);
  setup();
  int st = 0;
  MipSolveRecord *other = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(other, nullptr);
  SharedSlot *src = &rec->slots->slot[MIP_SLOT_ROW_VALUES];
  // The fourth argument chooses the mode: 0 shares the source's arrays, 1 makes separate ones.
  ASSERT_EQ(mip_rowcopy_copy(env, other, rec, 0, nullptr), 0);
  MipRowCopy a = view(), b;
  mip_rowcopy_view(other, &b);
  EXPECT_EQ(b.row_values, a.row_values);
  EXPECT_EQ(b.nnz_slack, 3);
  EXPECT_EQ(mipdata_slot_share_count(src), 1);
  // The target still holds the share from the call before, so this call must give it back or the
  // source's count would stay at 1.
  ASSERT_EQ(mip_rowcopy_copy(env, other, rec, 1, nullptr), 0);
  EXPECT_EQ(mipdata_slot_share_count(src), 0) << "the share went back before the copy";
  mip_rowcopy_view(other, &b);
  EXPECT_NE(b.row_values, a.row_values);
  EXPECT_EQ(std::vector<double>(b.row_values, b.row_values + 3), std::vector<double>(a.row_values, a.row_values + 3));
  mip_rowcopy_release(env, other);
  mip_rowcopy_view(other, &b);
  EXPECT_EQ(b.row_values, nullptr);
  // A row count of -1 means no copy, which keeps it apart from a copy of a problem with 0 rows.
  EXPECT_EQ(b.nrows, -1);
  mipdata_solve_record_free(env, &other);
}

TEST_F(RowCopyTest, AllocationFailureLeavesNoCopy) {
  columns("BIC", {0, 0, 0}, {1, 5, 5}, {1, 1, 1});
  row({2, 3, 1}, 'L', 4);
  row({1, 0, 1}, 'G', 1);
  char type = '1';
  int beg = 0, members[] = {0, 2};
  double weights[] = {1, 2};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
  setup();
  int failures = 0;
  // Each round lets a later allocation fail until the build gets through. The record already has a
  // full copy from setup, so the first failure also shows that the old copy does not survive a
  // failed rebuild.
  for (int64_t k = 1; k < 40; ++k) {
    int st;
    {
      // The failure is confined to this block, so the checks below run with normal allocation.
      FailAllocation fail(k);
      st = mip_rowcopy_build(lp, rec, nullptr);
    }
    if (st == 0) break;
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    const MipRowCopy v = view();
    EXPECT_EQ(v.row_begin, nullptr) << k;
    EXPECT_EQ(v.col_sos_list, nullptr) << k;
    EXPECT_EQ(v.nrows, -1) << k;
  }
  EXPECT_GE(failures, 8);
  // Three and two structural entries, plus one slack for each of the two inequalities.
  EXPECT_EQ(view().nnz_slack, 5 + 2);
}

// One row over two columns, so the slack checked is always index 2.
struct SlackCase {
  const char *what;
  std::string types;
  std::vector<double> lb, ub, a;
  char sense;
  double rhs;
  char want_type;
  double want_ub;
};

TEST_F(RowCopyTest, SlackTypesAndBounds) {
  // The slack's upper bound is the right-hand side less the minimum activity for 'L', and the
  // maximum activity less the right-hand side for 'G'. For 2x - y >= -3 with x in [0, 4] and y in
  // [-2, 3] the maximum is 8 + 2, so the bound is 10 + 3 = 13. Integral data gives 'I', or 'B'
  // where the bound is 1; a continuous column or a fractional coefficient or right-hand side gives
  // 'C'.
  const SlackCase cases[] = {
      {"integers, fractional rhs", "II", {0, 0}, {5, 5}, {3, 2}, 'L', 7.5, 'C', 7.5},
      {"binaries, integral rhs", "BB", {0, 0}, {1, 1}, {3, 2}, 'L', 7, 'I', 7},
      {"binaries with slack at most one", "BB", {0, 0}, {1, 1}, {1, 1}, 'L', 1, 'B', 1},
      {"G row: maximum minus rhs", "BB", {0, 0}, {1, 1}, {1, 1}, 'G', 1, 'B', 1},
      {"G row over integers", "II", {0, -2}, {4, 3}, {2, -1}, 'G', -3, 'I', 8 + 2 + 3},
      {"fractional coefficient", "II", {0, 0}, {5, 5}, {0.5, 1}, 'L', 6, 'C', 6},
      {"a continuous column", "IC", {0, 0}, {5, 5}, {1, 1}, 'L', 6, 'C', 6},
      {"unbounded minimum activity", "CI", {-1e20, 0}, {5, 5}, {1, 1}, 'L', 6, 'C', 1e20},
      {"unbounded over integers", "II", {0, 0}, {1e20, 5}, {-1, 1}, 'L', 6, 'I', 1e20},
      {"equality", "II", {0, 0}, {5, 5}, {1, 1}, 'E', 6, 'C', 0},
  };
  for (const SlackCase &c : cases) {
    // Every case needs a fresh problem, or its columns would pile up on those of the case before.
    // The record is freed ahead of the problem it was created from.
    mipdata_solve_record_free(env, &rec);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "s");
    ASSERT_NE(lp, nullptr);
    columns(c.types, c.lb, c.ub, {1, 1});
    row(c.a, c.sense, c.rhs);
    setup();
    EXPECT_EQ(rec->glob_ub[2], 1e75) << c.what << ": unclassified slacks start at 1e75";
    mip_slack_classify(lp, rec, nullptr);
    // The extended types list the columns first and the slacks behind them, in the same order as
    // the root bounds.
    const char *ext = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT);
    EXPECT_EQ(ext[2], c.want_type) << c.what;
    EXPECT_DOUBLE_EQ(rec->glob_ub[2], c.want_ub) << c.what;
    EXPECT_EQ(rec->glob_lb[2], 0) << c.what;
  }
}

TEST_F(RowCopyTest, RowRangesAndRestrictedMatrix) {
  columns("BBCI", {0, 0, -1e20, -2}, {1, 1, 4, 3}, {1, 0, 0, -2});
  row({1, 1, 0, 0}, 'L', 1);      // set packing
  row({3, 0, 0, -2}, 'G', -1);    // max(3 * 1, 2 * 5) = 10
  row({0, 1, 1, 0}, 'L', 2);      // an infinite bound: 1e20
  row({0, 0, 0, 0}, 'L', 0);      // empty
  setup();
  ASSERT_EQ(prop_build_row_nogoods(env, lp, rec, nullptr), 0);
  const double *ranges = mipdata_slot_view<const double>(rec, MIP_SLOT_NOGOOD_DATA);
  ASSERT_NE(ranges, nullptr);
  // A row's range is its largest |a| * (ub - lb). Row 0 has 1 * 1, the infinite lower bound caps
  // row 2 at 1e20, and the empty row gets 0.
  EXPECT_EQ(std::vector<double>(ranges, ranges + 4), (std::vector<double>{1, 10, 1e20, 0}));
  EXPECT_EQ(rec->obj_range, 10) << "objective entries 1 on [0, 1] and -2 on [-2, 3]";
  // The builder classifies the rows itself: the set-packing row (class 2)
  // leaves the restricted matrix, the variable-bound rows (13) and the
  // empty row (9) stay.
  const auto *own = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_A);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::vector<int32_t>(own, own + 4), (std::vector<int32_t>{2, 13, 13, 9}));
  EXPECT_NE(mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_BEGINS), nullptr);

  // A link row keeps its mark in the marked ranges; the others follow.
  auto *marked = static_cast<double *>(mem_alloc(4 * sizeof(double)));
  // The -1 entries are placeholders that the build must overwrite; only the 1e76 of row 1 has to
  // survive.
  for (int i = 0; i < 4; ++i) marked[i] = i == 1 ? 1e76 : -1;
  // The slot now holds this very array, with its size in bytes last (4 doubles make 32). The test
  // does not free it, and reads it through marked only until the rebuild at the end drops the
  // slot.
  mipdata_slot_set(env, &rec->slots->slot[MIP_SLOT_ROW_DOUBLES], MIP_SLOT_ROW_DOUBLES, marked, 32);
  // Classes left in the slot by an earlier build are replaced by the
  // rows' own.
  auto *classes = static_cast<int32_t *>(mem_alloc(4 * sizeof(int32_t)));
  const int32_t cls[] = {9, 9, 9, 9};
  std::copy(cls, cls + 4, classes);
  // Class 9 for every row would keep row 0 in the matrix and give 6 entries instead of 4, so the
  // counts below show whether these stale classes were used.
  mipdata_slot_set(env, &rec->slots->slot[MIP_SLOT_ROWCLASS_A], MIP_SLOT_ROWCLASS_A, classes, 16);
  ASSERT_EQ(prop_build_row_nogoods(env, lp, rec, nullptr), 0);
  EXPECT_EQ(std::vector<double>(marked, marked + 4), (std::vector<double>{1, 1e76, 1e20, 0}));
  const auto *begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_NOGOOD_BEGINS);
  const auto *rows = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_NOGOOD_INDICES);
  ASSERT_NE(begin, nullptr);
  EXPECT_EQ(std::vector<int64_t>(begin, begin + 5), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  // Read by column: column 0 meets row 1, columns 1 and 2 meet row 2, column 3 meets row 1.
  EXPECT_EQ(std::vector<int32_t>(rows, rows + 4), (std::vector<int32_t>{1, 2, 2, 1})) << "row 0 left out";
  PropWork w;
  std::vector<double> lo(8), up(8);
  mipdata_propagator_init(&w, lp, rec, nullptr, lo.data(), up.data(), lp->data->sense);
  // With marked ranges in their slot, the propagator takes those rather than the plain ones.
  EXPECT_EQ(w.row_ranges, marked);
  EXPECT_EQ(w.obj_range, 10);

  // Memory emphasis builds no restricted matrix; clearing empties the slots.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 1), 0);
  ASSERT_EQ(prop_build_row_nogoods(env, lp, rec, nullptr), 0);
  // The matrix of the earlier build must go too, not just be left unbuilt; the ranges are still
  // made.
  EXPECT_EQ(mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_BEGINS), nullptr);
  EXPECT_NE(mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_DATA), nullptr);
  prop_clear_row_nogoods(env, rec);
  EXPECT_EQ(mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_DATA), nullptr);
  // A rebuilt copy drops the link-marked ranges made for the old entry order.
  ASSERT_EQ(mip_rowcopy_build(lp, rec, nullptr), 0);
  EXPECT_EQ(mipdata_slot_view<const void>(rec, MIP_SLOT_ROW_DOUBLES), nullptr);
}

// A failing allocation while the ranges or the restricted matrix are built:
// 1001, and neither part is left half built.
TEST_F(RowCopyTest, RowRangesAllocationFailure) {
  columns("BBI", {0, 0, 0}, {1, 1, 4}, {1, 1, 1});
  row({1, 1, 0}, 'L', 1);
  row({1, 0, 2}, 'G', 1);
  setup();
  auto *classes = static_cast<int32_t *>(mem_alloc(2 * sizeof(int32_t)));
  classes[0] = 2;
  classes[1] = 9;
  mipdata_slot_set(env, &rec->slots->slot[MIP_SLOT_ROWCLASS_A], MIP_SLOT_ROWCLASS_A, classes, 8);
  int failures = 0;
  // The limit of 20 leaves room above the 10 expected failures, so the loop ends by a successful
  // build.
  for (int64_t k = 1; k < 20; ++k) {
    int st;
    {
      FailAllocation fail(k);
      st = prop_build_row_nogoods(env, lp, rec, nullptr);
    }
    if (st == 0) break;
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_DATA), nullptr) << k;
    // After a failure the matrix may be there or not, but its begins and values must agree: both
    // present or both absent.
    const bool matrix = mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_BEGINS) != nullptr;
    EXPECT_EQ(matrix, mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_VALUES) != nullptr) << k;
  }
  EXPECT_EQ(failures, 10) << "six arrays of the row classes, three matrix arrays and the ranges";
  EXPECT_NE(mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_DATA), nullptr);
}

// The answer depends on class and length alone, so no problem is set up. Class 0 shows a length
// limit, staying at 9 entries and leaving at 10, while class 9 stays even at 100 and class 2
// leaves at just 3.
TEST(RowStaysLinear, ByClassAndLength) {
  struct Case {
    int32_t cls;
    int64_t len;
    int stays;
  } cases[] = {{0, 9, 1}, {0, 10, 0}, {1, 12, 0}, {3, 10, 0}, {4, 3, 1}, {6, 12, 0}, {7, 9, 1},
               {2, 3, 0}, {5, 50, 0}, {8, 2, 0}, {9, 100, 1}, {15, 1, 1}};
  for (const Case &c : cases) EXPECT_EQ(prop_row_stays_linear(c.cls, c.len), c.stays) << c.cls << " " << c.len;
}

}  // namespace
