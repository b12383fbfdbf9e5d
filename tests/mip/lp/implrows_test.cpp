// Implied-bound rows of the node LP over a small implication table the test
// installs: reconciling candidates with the node's list in both modes,
// adding rows with their list entries, and the count of useful implications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"

namespace {

// Entry k bounds column k % 4; entries 0-3 are upper bounds with own value
// 0, entries 4-7 lower bounds with own value 10. Entry 8 is implied by the
// slack of row 0.
const ImplicationEntry kTable[] = {{1, 0, 'U', 0}, {2, 1, 'U', 0},  {3, 2, 'U', 0},  {0, 3, 'U', 0}, {1, 0, 'L', 10},
                                   {2, 1, 'L', 10}, {3, 2, 'L', 10}, {0, 3, 'L', 10}, {4, 0, 'L', 5}};
// Taken from the array, so an entry added to kTable is covered by count and get without another
// edit.
constexpr int64_t kEntries = sizeof kTable / sizeof kTable[0];

// Functions with the signatures of the implication hooks, answering from kTable and ignoring the
// records they are given. SetUp installs them in the order count, get, row, slack, best.
struct FakeTable {
  static int64_t count(const MipSolveRecord *) { return kEntries; }
  static int get(const MipSolveRecord *, int64_t e, ImplicationEntry *out) {
    if (e < 0 || e >= kEntries) return ZRVERR_INDEX_RANGE;
    *out = kTable[e];
    return 0;
  }
  // implying - column <= value over two columns, -column <= value for a row
  // slack.
  static int row(Environment *, Problem *, const MipSolveRecord *, Problem *, int64_t e, double value, int32_t *nnz,
                 int32_t *ind, double *val, double *rhs, TickCounter *) {
    // Unlike get, this does not check e, so callers must pass an entry number that exists.
    const ImplicationEntry &t = kTable[e];
    *rhs = value;
    // The columns are 0 to 3, so an implying index of 4 means the slack of row 0, and the row has
    // the bounded column alone.
    if (t.implying >= 4) {
      *nnz = 1;
      ind[0] = t.column;
      val[0] = -1;
      return 0;
    }
    *nnz = 2;
    // Indices go out in increasing order, and the signs follow: +1 for the implying column, -1 for
    // the bounded one. Entry 0 (column 1 implies a bound on column 0) gives indices 0, 1 with
    // values -1, 1; entry 3 (0 implies 3) gives 0, 3 with 1, -1.
    ind[0] = t.implying < t.column ? t.implying : t.column;
    ind[1] = t.implying < t.column ? t.column : t.implying;
    val[0] = t.implying < t.column ? 1 : -1;
    val[1] = -val[0];
    *rhs = value;
    return 0;
  }
  static double slack(const Problem *, const MipSolveRecord *, int32_t, const double *, TickCounter *) {
    return 0.0;
  }
  // Column 0 has a lower bound implied at 5 by entry 8; nothing else.
  static int64_t best(const MipSolveRecord *, int32_t col, char dir, const double *, const double *, const double *,
                      const double *, double *bound, TickCounter *) {
    // A result of -1 says that no implied bound was found, and *bound is then left unset.
    if (col != 0 || dir != 'L') return -1;
    *bound = 5;
    return 8;
  }
};

// Gives each test an LP with four integer columns and one row, a control record, and the fake
// table in the global hooks.
class ImplRowsTest : public MipTest {
 protected:
  MipControl *control = nullptr;
  MipImplicationHooks saved{};
  // Indexed by row number; the lists in these tests use rows up to 21.
  std::vector<int32_t> marks = std::vector<int32_t>(40, 0);
  void SetUp() override {
    MipTest::SetUp();
    add_cols(4);
    std::vector<char> types(4, 'I');
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    double rhs = 10;
    char sense = 'L';
    // This is row 0, whose slack entry 8 refers to. Rows added for implications therefore start at
    // 1.
    ASSERT_EQ(ZRVnewrows(env, lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    // Must come before the control record is fetched, which is reached through lp->mip.
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    control = lp->mip->control;
    saved = mip_implication_hooks;
    mip_implication_hooks = {FakeTable::count, FakeTable::get, FakeTable::row, FakeTable::slack, FakeTable::best};
  }
  void TearDown() override {
    // The hooks are global, so tests run later would otherwise still call the fake table.
    mip_implication_hooks = saved;
    mip_control_free(&lp->mip->control, 4, nullptr);
    MipTest::TearDown();
  }
  // Replaces the node's list with a fresh one in which entry i claims row first_row + i. Only the
  // list changes: no row is added to the LP. A failed ASSERT leaves this helper but not the test
  // that called it.
  void set_local(std::vector<int64_t> entries, std::vector<double> values, int32_t first_row) {
    mipdata_local_impl_free(&control->node_impls);
    ASSERT_EQ(mipdata_local_impl_create(&control->node_impls), 0);
    for (size_t i = 0; i < entries.size(); ++i)
      ASSERT_EQ(mipdata_local_impl_append(control->node_impls, entries[i], values[i], first_row + int32_t(i)), 0);
  }
  // The caller owns the returned list and must free it. EXPECT is used because ASSERT cannot
  // return from a function that has a result.
  ImplCandidateList *candidates(std::vector<int64_t> entries, std::vector<double> values) {
    ImplCandidateList *c = nullptr;
    EXPECT_EQ(mipdata_impl_cand_create(&c), 0);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(mipdata_impl_cand_add(c, entries[i], values[i]), 0);
    return c;
  }
  // The map from table entry to list position is shared through the control record, so a reconcile
  // has to put every slot back to -1.
  void expect_map_clear() {
    for (int64_t k = 0; k < control->impl_position_size; ++k) EXPECT_EQ(control->impl_position[k], -1) << k;
  }
};

// With replace 0 the node's list is brought in line with the candidates; with replace 1 a row goes
// only for a clearly closer bound. In the third case entry 1 keeps row 11 because its value
// matches, entry 0 moves from 3.0 to 3.5 and so loses row 10 and is added anew, entry 2 has no
// candidate and loses row 12, and entry 4 is new.
TEST_F(ImplRowsTest, ReconcileCases) {
  struct Case {
    const char *what;
    std::vector<int64_t> local_entries;
    std::vector<double> local_values;
    std::vector<int64_t> cand_entries;
    std::vector<double> cand_values;
    int replace;
    std::vector<int32_t> adds;        // candidate positions to add
    std::vector<int32_t> removed;     // rows marked
    std::vector<int64_t> left;        // entries left in the node's list
    std::vector<int32_t> kept_by;     // candidate that kept each entry left, -1 none
  } cases[] = {
      {"empty list: every candidate added", {}, {}, {1, 5}, {2, 3}, 0, {0, 1}, {}, {}, {}},
      {"identical lists change nothing", {1, 5}, {2, 3}, {1, 5}, {2, 3 + 1e-11}, 0, {}, {}, {1, 5}, {0, 1}},
      {"exact: same value kept, other value replaced, unnamed removed",
       {0, 1, 2}, {3.0, 1.0, 2.0}, {1, 4, 0}, {1.0, 5.0, 3.5}, 0, {1, 2}, {10, 12}, {1}, {0}},
      // Entry 0 ('U', own 0): old 4; 3.9 is not closer than 0.95 x 4 = 3.8.
      // Entry 4 ('L', own 10): old 6 (distance 4); 6.3 (distance 3.7) is.
      {"replace: only a clearly closer bound replaces; unnamed rows stay",
       {0, 4, 2}, {4.0, 6.0, 1.0}, {0, 4}, {3.9, 6.3}, 1, {1}, {11}, {0, 2}, {0, -1}},
      {"replace: a closer upper bound", {0}, {4.0}, {0}, {3.7}, 1, {0}, {10}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set_local(c.local_entries, c.local_values, 10);
    ImplCandidateList *cand = candidates(c.cand_entries, c.cand_values);
    // Marks left by the previous case would otherwise be counted as removals of this one.
    std::fill(marks.begin(), marks.end(), 0);
    // No valid position is -9, so a slot the call forgot to fill shows up in the comparisons
    // below.
    std::vector<int32_t> adds(8, -9), positions(8, -9);
    int32_t n_add = -1, n_removed = -1;
    ASSERT_EQ(mipdata_local_impl_reconcile(env, nullptr, control, cand, &n_add, adds.data(), &n_removed,
                                           marks.data(), positions.data(), c.replace),
              0);
    EXPECT_EQ(std::vector<int32_t>(adds.begin(), adds.begin() + n_add), c.adds);
    std::vector<int32_t> marked;
    for (int32_t r = 0; r < int32_t(marks.size()); ++r)
      if (marks[size_t(r)]) marked.push_back(r);
    EXPECT_EQ(marked, c.removed);
    EXPECT_EQ(n_removed, int32_t(c.removed.size()));
    const LocalImplicationList *l = control->node_impls;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::vector<int64_t>(l->entries, l->entries + l->count), c.left);
    EXPECT_EQ(std::vector<int32_t>(positions.begin(), positions.begin() + l->count), c.kept_by);
    // Rows stay in increasing order along the list.
    for (int32_t i = 1; i < l->count; ++i) EXPECT_LT(l->rows[i - 1], l->rows[i]);
    expect_map_clear();
    mipdata_impl_cand_free(&cand);
  }

  // Without candidates every row goes.
  set_local({3, 6}, {1, 1}, 20);
  // Nothing can be added here, so the call gets null for both the additions and the kept
  // positions.
  std::fill(marks.begin(), marks.end(), 0);
  int32_t n_add = -1, n_removed = -1;
  ASSERT_EQ(mipdata_local_impl_reconcile(env, nullptr, control, nullptr, &n_add, nullptr, &n_removed, marks.data(),
                                         nullptr, 0),
            0);
  EXPECT_EQ(n_removed, 2);
  EXPECT_EQ(n_add, 0);
  EXPECT_EQ(marks[20] + marks[21], 2);
  EXPECT_EQ(mipdata_local_impl_count(control->node_impls), 0);
}

TEST_F(ImplRowsTest, ReconcileFailuresLeaveTheListAsItWas) {
  set_local({0, 1}, {1, 1}, 10);
  // A successful call would remove both rows, since entry 0 has another value and entry 1 has no
  // candidate. An unchanged count therefore shows that nothing was half done.
  ImplCandidateList *cand = candidates({0, 2}, {2, 2});
  std::vector<int32_t> adds(4);
  int32_t n_add = -1, n_removed = -1;
  {
    FailAllocation f(1);
    EXPECT_EQ(mipdata_local_impl_reconcile(env, nullptr, control, cand, &n_add, adds.data(), &n_removed,
                                           marks.data(), nullptr, 0),
              ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(control->node_impls->count, 2);
  // No implication table: candidates cannot be matched.
  mip_implication_hooks = MipImplicationHooks{};
  EXPECT_EQ(mipdata_local_impl_reconcile(env, nullptr, control, cand, &n_add, adds.data(), &n_removed,
                                         marks.data(), nullptr, 1),
            ZRVERR_UNSUPPORTED);
  EXPECT_EQ(control->node_impls->count, 2);
  // The marks tell the caller which rows to delete, so a failed call must not leave one set.
  for (int32_t m : marks) EXPECT_EQ(m, 0);
  mipdata_impl_cand_free(&cand);
}

TEST_F(ImplRowsTest, AddedRowsAreListedWithTheirRows) {
  ImplCandidateList *cand = candidates({0, 5, 8}, {1.5, 2.5, 3.5});
  // Rows are added in this order, not in candidate order: entry 8 first, then entry 0. Entry 5 is
  // never asked for.
  const int32_t positions[] = {2, 0};
  // Fails the first allocation, then the second, and so on, until a round ends without the failure
  // firing. That round ran undisturbed and is the one whose full result is checked.
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    set_local({}, {}, 0);
    // A failed round may have left rows behind. Everything after row 0 goes, to match the list
    // just emptied.
    if (lp_num_rows(lp) > 1) {
      ASSERT_EQ(ZRVdelrows(env, lp, 1, lp_num_rows(lp) - 1), 0);
    }
    int st = -1;
    bool fired = false;
    {
      FailAllocation f(nth);
      st = mipdata_local_impl_add_rows(env, lp, nullptr, lp, control, cand, 2, positions, nullptr);
      fired = f.fired();
    }
    const LocalImplicationList *l = control->node_impls;
    // However far it went, every new row has its entry and no entry lacks
    // its row.
    EXPECT_EQ(lp_num_rows(lp), 1 + l->count) << st;
    for (int32_t i = 0; i < l->count; ++i) EXPECT_EQ(l->rows[i], 1 + i);
    if (!fired) {
      ASSERT_EQ(st, 0);
      ASSERT_EQ(l->count, 2);
      EXPECT_EQ(l->entries[0], 8);
      EXPECT_EQ(l->values[0], 3.5);
      EXPECT_EQ(l->entries[1], 0);
      double rhs = 0;
      // Row 2 is the second one added, and its right-hand side is the value of candidate 0.
      ASSERT_EQ(ZRVgetrhs(env, lp, &rhs, 2, 2), 0);
      EXPECT_EQ(rhs, 1.5);
      break;
    }
  }
  // Three candidates have positions 0 to 2, so 3 is the first one out of range.
  const int32_t bad[] = {3};
  EXPECT_EQ(mipdata_local_impl_add_rows(env, lp, nullptr, lp, control, cand, 1, bad, nullptr), ZRVERR_INDEX_RANGE);
  mip_implication_hooks = MipImplicationHooks{};
  EXPECT_EQ(mipdata_local_impl_add_rows(env, lp, nullptr, lp, control, cand, 1, positions, nullptr),
            ZRVERR_UNSUPPORTED);
  mipdata_impl_cand_free(&cand);
}

TEST_F(ImplRowsTest, UsefulCountNeedsCachedBoundsAndATighterBound) {
  // Zeroed, so fields not set below are null or 0. The bound arrays belong to the vectors, and
  // only the record itself is freed at the end.
  auto *rec = static_cast<MipSolveRecord *>(std::calloc(1, sizeof(MipSolveRecord)));
  std::vector<double> glb(5, -100), gub(5, 100), lb = {0, 2, 0, 0}, ub = {10, 2, 10, 10}, x = {1, 2, 3, 4};
  rec->glob_lb = glb.data();
  rec->glob_ub = gub.data();
  double *saved_x = control->node_x;
  control->node_x = x.data();
  control->node_id = 7;
  int32_t count = -1;
  ASSERT_EQ(mipdata_local_impl_useful_count(env, lp, rec, control, &count), 0);
  EXPECT_EQ(count, 0) << "no cached bounds for the node";
  // The cached bounds count only when they carry the id of the current node, here 7.
  control->cached_node_b = 7;
  control->lb_b = lb.data();
  control->ub_b = ub.data();
  // Column 0: implied lower bound 5 violated by 4 at x = 1; 5 above the node
  // bound against 105 above the global one.
  ASSERT_EQ(mipdata_local_impl_useful_count(env, lp, rec, control, &count), 0);
  EXPECT_EQ(count, 1);
  // A local row already bounds column 0 below by 4: the implied bound gains
  // little over it.
  set_local({4}, {4.0}, 1);
  // The row gives 4 and the implication 5, a gain of 1 where it was 5 over the node bound.
  ASSERT_EQ(mipdata_local_impl_useful_count(env, lp, rec, control, &count), 0);
  EXPECT_EQ(count, 0);
  // The vectors die with the test body, before TearDown frees the control record, so it must not
  // still point at them.
  control->lb_b = control->ub_b = nullptr;
  control->cached_node_b = -1;
  control->node_x = saved_x;
  std::free(rec);
}

}  // namespace
