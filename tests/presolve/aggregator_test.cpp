// The aggregator: its vector storage (borrowing, moving to the end, growth of
// the arrays), the cancellation rule, and substitutions on small working
// problems checked against hand-solved results: the rows left, the records
// and their layouts, the objective carried into the other columns, and a
// feasible point of the original mapped to the reduced problem and back.
#include <gtest/gtest.h>

#include <map>

#include "alloc_failure.h"
#include "hand_lp.h"
#include "presolve/aggregator/aggregator.h"

namespace {

constexpr double INF = 1e20;

// Both matrix copies of the working problem hold the same kept entries.
void expect_copies_agree(const HandLp &h) {
  const PresolveData *pd = h.pd;
  std::map<std::pair<int, int>, double> by_row, by_col;
  for (int32_t i = 0; i < pd->row_count; i++) {
    if (pd->row_active[i] < 0) continue;
    for (auto &[c, v] : h.row(i)) by_row[{i, c}] = v;
  }
  for (int32_t j = 0; j < pd->col_count; j++) {
    if (pd->col_active[j] <= 0) continue;
    int32_t n = 0;
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; p++) {
      int32_t r = pd->col_ind[p];
      if (r < 0 || pd->row_active[r] < 0) continue;
      by_col[{r, j}] = pd->col_val[p];
      n++;
    }
    EXPECT_EQ(n, pd->col_active[j]) << "column " << j;
  }
  EXPECT_EQ(by_row, by_col);
}

// A store of vectors over arrays the test owns (mem_alloc'd: the store may
// grow them).
struct TestStore {
  AggStore s;
  std::vector<int64_t> beg, slots;
  std::vector<int32_t> count, prev, next;
  int32_t *ind = nullptr;
  double *val = nullptr;
  // Vectors given as (start, count); every entry i of vector v holds index
  // 100 * v + i.
  TestStore(int64_t size, const std::vector<std::pair<int64_t, int32_t>> &vecs) {
    const int32_t n = (int32_t)vecs.size();
    beg.resize(n);
    count.resize(n);
    slots.resize(n);
    prev.resize(n);
    next.resize(n);
    ind = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * size));
    val = static_cast<double *>(mem_alloc(sizeof(double) * size));
    std::vector<int64_t> end(n);
    std::vector<int32_t> partner(1000, 1);
    for (int32_t v = 0; v < n; v++) {
      beg[v] = vecs[v].first;
      count[v] = vecs[v].second;
      end[v] = beg[v] + count[v];
      for (int32_t i = 0; i < count[v]; i++) {
        ind[beg[v] + i] = 100 * v + i;
        val[beg[v] + i] = v + 0.5;
      }
    }
    s.n = n;
    s.beg = beg.data();
    s.count = count.data();
    s.ind = &ind;
    s.val = &val;
    s.slots = slots.data();
    s.prev = prev.data();
    s.next = next.data();
    s.size = size;
    agg_build_storage_links(&s, partner.data(), end.data(), tick_default_counter());
  }
  ~TestStore() {
    mem_free(&ind);
    mem_free(&val);
  }
  bool intact(int32_t v) const {
    for (int32_t i = 0; i < count[v]; i++)
      if (ind[beg[v] + i] != 100 * v + i || val[beg[v] + i] != v + 0.5) return false;
    return true;
  }
};

TEST(AggStorage, BorrowingTakesHalfTheNeighboursSpareRoomOrJustWhatIsNeeded) {
  struct Case {
    int64_t needed;
    int ok;
    int64_t beg1, slots0, slots1;
  };
  // Vector 0: 2 entries in 6 slots (4 spare); vector 1: 3 entries in 3 slots.
  for (const Case &c : {Case{5, 1, 4, 4, 5}, Case{6, 1, 3, 3, 6}, Case{7, 1, 2, 2, 7}, Case{8, 0, 6, 6, 3}}) {
    TestStore t(20, {{0, 2}, {6, 3}, {9, 1}});
    EXPECT_EQ(agg_borrow_space(&t.s, 1, c.needed, tick_default_counter()), c.ok) << c.needed;
    EXPECT_EQ(t.beg[1], c.beg1) << c.needed;
    EXPECT_EQ(t.slots[0], c.slots0) << c.needed;
    EXPECT_EQ(t.slots[1], c.slots1) << c.needed;
    EXPECT_TRUE(t.intact(0) && t.intact(1));
  }
  // The first vector has nobody to borrow from.
  TestStore t(20, {{0, 2}, {6, 3}});
  EXPECT_EQ(agg_borrow_space(&t.s, 0, 7, tick_default_counter()), 0);
}

TEST(AggStorage, MovingBehindARoomyTailLeavesItTwoSpareSlots) {
  TestStore t(30, {{0, 2}, {4, 3}, {10, 1}});
  ASSERT_EQ(t.s.last, 2);
  ASSERT_EQ(agg_move_to_end(&t.s, 0, 4, tick_default_counter()), 0);
  EXPECT_EQ(t.slots[2], 3);  // one entry and two spare slots
  EXPECT_EQ(t.beg[0], 13);
  EXPECT_EQ(t.slots[0], 17);
  EXPECT_EQ(t.s.last, 0);
  EXPECT_TRUE(t.intact(0) && t.intact(1) && t.intact(2));
  // The vector that was first is dead in its old place; its neighbour walks
  // skip it.
  EXPECT_EQ(t.s.size, 30);
}

TEST(AggStorage, GrowingTheLastVectorNeverMovesItAndDoublesTheArrays) {
  TestStore t(10, {{0, 2}, {4, 3}});
  ASSERT_EQ(agg_move_to_end(&t.s, 1, 9, tick_default_counter()), 0);
  EXPECT_EQ(t.beg[1], 4);
  EXPECT_EQ(t.s.size, 2 * (10 + 6));  // grown by what was missing, then doubled
  EXPECT_GE(t.slots[1], 9);
  EXPECT_TRUE(t.intact(0) && t.intact(1));
  // A vector behind a full tail moves behind it after the growth.
  TestStore u(7, {{0, 2}, {4, 3}});
  ASSERT_EQ(agg_reserve(&u.s, 0, 5, tick_default_counter()), 0);
  EXPECT_EQ(u.s.last, 0);
  EXPECT_GE(u.slots[0], 5);
  EXPECT_TRUE(u.intact(0) && u.intact(1));
}

TEST(AggStorage, ArraysThatWouldPassTheLargest64BitSizeAreRefused) {
  TestStore t(10, {{0, 2}, {4, 3}});
  t.s.size = INT64_MAX - 2;  // pretend the arrays are that long: nothing is allocated before the test
  t.slots[1] = 3;
  EXPECT_EQ(agg_move_to_end(&t.s, 0, 9, tick_default_counter()), ZRVERR_SIZE_LIMITS);
  EXPECT_TRUE(t.intact(0) && t.intact(1));
}

TEST(AggStorage, CancellationDependsOnTheOldCoefficient) {
  struct Case {
    double old_value, new_value;
    int cancels;
  };
  for (const Case &c : {Case{1, 5e-11, 1}, Case{1e-3, 5e-11, 0}, Case{1e-3, 1e-13, 1}, Case{1e6, 1e-13, 1},
                        Case{1, 2e-10, 0}, Case{1, -5e-11, 1}})
    EXPECT_EQ(agg_cancels(c.old_value, c.new_value), c.cancels) << c.old_value << " " << c.new_value;
}

TEST(Aggregator, NoRowsOrNoColumnsChangeNothing) {
  HandLp none({0.0, 0.0}, {1.0, 1.0}, {1.0, 1.0}, {});
  EXPECT_EQ(agg_aggregate(none.env, none.lp, nullptr, 0), 0);
  EXPECT_EQ(none.pd->substitutions, 0);
  EXPECT_EQ(none.pd->postsolve_stack, nullptr);
}

// x - y - z = 0 with x in [0, 2], y, z in [0, 1]: x is the only positive
// column and its bounds are implied, so x = y + z goes into x + y + w <= 3.
TEST(Aggregator, SingleSignedColumnWithImpliedBoundsIsSubstituted) {
  HandLp h({0, 0, 0, 0}, {2, 1, 1, 1}, {-1, 0, 0, 0.5},
           {{'E', 0, {{0, 1}, {1, -1}, {2, -1}}}, {'L', 3, {{0, 1}, {1, 1}, {3, 1}}}});
  ASSERT_EQ(agg_aggregate(h.env, h.lp, nullptr, 0), 0);
  EXPECT_EQ(h.pd->substitutions, 1);
  EXPECT_EQ(h.pd->row_active[0], -1);
  EXPECT_EQ(h.pd->col_active[0], -1);
  EXPECT_EQ(h.pd->row_status[0], -2);
  EXPECT_EQ(h.pd->col_status[0], -4);
  using E = std::vector<std::pair<int, double>>;
  EXPECT_EQ(h.row(1), (E{{1, 2.0}, {2, 1.0}, {3, 1.0}}));
  EXPECT_DOUBLE_EQ(h.pd->row_rhs[1], 3);
  EXPECT_DOUBLE_EQ(h.pd->col_obj[0], 0);
  EXPECT_DOUBLE_EQ(h.pd->col_obj[1], -1);
  EXPECT_DOUBLE_EQ(h.pd->col_obj[2], -1);
  auto recs = h.records();
  ASSERT_EQ(recs.size(), 1u);
  const PostsolveRecord *r = recs[0];
  EXPECT_EQ(r->kind, PSR_AGG_EQUALITY);
  EXPECT_EQ(r->index, 0);
  EXPECT_EQ(r->count, 1);
  // (-1, c_x), (pivot row, a), (other row, its coefficient), (end, b), the
  // pivot row's other columns.
  std::vector<int32_t> ind(r->ind, r->ind + 6);
  std::vector<double> val(r->val, r->val + 6);
  EXPECT_EQ(ind, (std::vector<int32_t>{-1, 0, 1, 6, 1, 2}));
  EXPECT_EQ(val, (std::vector<double>{-1, 1, 1, 0, -1, -1}));
  expect_copies_agree(h);
  // A point of the reduced problem and the original point it stands for.
  std::vector<double> x = {0, 0.25, 0.5, 1};
  x[0] = (val[3] - (val[4] * x[ind[4]] + val[5] * x[ind[5]])) / val[1];
  EXPECT_DOUBLE_EQ(x[0], 0.75);
  EXPECT_DOUBLE_EQ(h.activity(1, x), x[0] + x[1] + x[3]);
  const double reduced_obj = -x[1] - x[2] + 0.5 * x[3] + h.pd->obj_offset;
  EXPECT_DOUBLE_EQ(reduced_obj, -x[0] + 0.5 * x[3]);
}

// x + y = 2 with x in [0, 5], y in [0, 1] and y in no other row: y goes, x
// gets the bounds [1, 2] the row implies through y, and the objective of y
// moves into the constant and into x.
TEST(Aggregator, DoubletonTightensTheKeptColumnAndRecordsIt) {
  HandLp h({0, 0, 0}, {5, 1, 1}, {1, 3, 0}, {{'E', 2, {{0, 1}, {1, 1}}}, {'G', 2.5, {{0, 1}, {2, 1}}}});
  ASSERT_EQ(agg_aggregate(h.env, h.lp, nullptr, 0), 0);
  EXPECT_EQ(h.pd->substitutions, 1);
  EXPECT_DOUBLE_EQ(h.pd->col_lb[0], 1);
  EXPECT_DOUBLE_EQ(h.pd->col_ub[0], 2);
  EXPECT_DOUBLE_EQ(h.pd->obj_offset, 6);
  EXPECT_DOUBLE_EQ(h.pd->col_obj[0], -2);
  auto recs = h.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]->kind, PSR_AGG_EQUALITY);
  EXPECT_EQ(recs[0]->index, 1);
  EXPECT_EQ(recs[0]->count, 0);
  const PostsolveRecord *d = recs[1];
  EXPECT_EQ(d->kind, PSR_DOUBLETON_BOTH);
  EXPECT_EQ(d->index, 0);
  EXPECT_EQ(d->count, 3);
  EXPECT_DOUBLE_EQ(d->value1, 2);
  EXPECT_DOUBLE_EQ(d->value2, 1);
  EXPECT_DOUBLE_EQ(d->value3, 2);
  EXPECT_EQ(std::vector<int32_t>(d->ind, d->ind + 3), (std::vector<int32_t>{0, 1, -1}));
  EXPECT_EQ(std::vector<double>(d->val, d->val + 3), (std::vector<double>{1, 1, 2}));
  // Row 1 keeps its entries; the activity bounds of the kept column's rows
  // follow the tightened bounds.
  EXPECT_EQ(h.pd->row_active[1], 2);
  EXPECT_NEAR(h.pd->row_min_act[1], 1, 1e-12);
  EXPECT_NEAR(h.pd->row_max_act[1], 3, 1e-12);
  expect_copies_agree(h);
}

TEST(Aggregator, DoubletonWhoseImpliedIntervalMissesTheKeptBoundsIsLeftAlone) {
  // x + y = 10 with y in [0, 1]: x would need [9, 10], outside x's [0, 5].
  HandLp h({0, 0}, {5, 1}, {1, 1}, {{'E', 10, {{0, 1}, {1, 1}}}});
  ASSERT_EQ(agg_aggregate(h.env, h.lp, nullptr, 0), 0);
  EXPECT_EQ(h.pd->substitutions, 0);
  EXPECT_EQ(h.pd->row_active[0], 2);
}

// A free x whose only row is x + y <= 4 becomes that row's slack when
// inequality rows may serve: the row goes, x stands for x + y - 4 <= 0.
TEST(Aggregator, InequalityRowMakesTheFreeColumnItsSlack) {
  HandLp h({-INF, 0, 0}, {INF, 3, 1}, {2, 1, 0}, {{'L', 4, {{0, 1}, {1, 1}}}, {'G', 1, {{1, 1}, {2, 1}}}});
  ASSERT_EQ(agg_aggregate(h.env, h.lp, nullptr, 1), 0);
  EXPECT_EQ(h.pd->substitutions, 1);
  EXPECT_EQ(h.pd->row_active[0], -1);
  EXPECT_EQ(h.pd->col_lb[0], -INF);
  EXPECT_EQ(h.pd->col_ub[0], 0);
  EXPECT_DOUBLE_EQ(h.pd->obj_offset, 8);
  EXPECT_DOUBLE_EQ(h.pd->col_obj[0], 2);
  EXPECT_DOUBLE_EQ(h.pd->col_obj[1], -1);
  EXPECT_EQ(h.pd->col_active[0], 0);  // x is now an empty column for the empty-column pass
  auto recs = h.records();
  ASSERT_EQ(recs.size(), 1u);
  const PostsolveRecord *r = recs[0];
  EXPECT_EQ(r->kind, PSR_AGG_INEQUALITY);
  EXPECT_EQ(std::vector<int32_t>(r->ind, r->ind + 5), (std::vector<int32_t>{-1, 0, 5, 0, 1}));
  EXPECT_EQ(std::vector<double>(r->val, r->val + 5), (std::vector<double>{2, 1, 4, -1, 1}));
  expect_copies_agree(h);
  // Without inequality rows nothing happens.
  HandLp k({-INF, 0, 0}, {INF, 3, 1}, {2, 1, 0}, {{'L', 4, {{0, 1}, {1, 1}}}, {'G', 1, {{1, 1}, {2, 1}}}});
  ASSERT_EQ(agg_aggregate(k.env, k.lp, nullptr, 0), 0);
  EXPECT_EQ(k.pd->substitutions, 0);
}

TEST(Aggregator, FreeColumnOfLargerCoefficientIsEliminatedAndRowsOutgrowTheirRoom) {
  // Free columns 0 and 1 of row 0 have equal counts; coefficients -3 and 2:
  // the first goes, x0 = (2 x1 + x2 + x3 - 1) / 3. The matrix has no spare
  // room, so the two other rows must borrow or move to grow.
  HandLp h({-INF, -INF, 0, 0, 0}, {INF, INF, 1, 1, 1}, {1, 0, 0, 0, 0},
           {{'E', 1, {{0, -3}, {1, 2}, {2, 1}, {3, 1}}},
            {'L', 5, {{0, 1}, {1, 1}, {4, 1}}},
            {'G', -5, {{0, 1}, {1, 1}, {4, 1}}}},
           0);
  ASSERT_EQ(agg_aggregate(h.env, h.lp, nullptr, 0), 0);
  EXPECT_EQ(h.pd->substitutions, 1);
  EXPECT_EQ(h.pd->col_active[0], -1);
  for (int32_t i : {1, 2}) {
    auto r = h.row(i);
    ASSERT_EQ(r.size(), 4u) << i;
    const double want[4] = {5.0 / 3, 1.0 / 3, 1.0 / 3, 1.0};
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(r[k].first, k + 1);
      EXPECT_NEAR(r[k].second, want[k], 1e-15);
    }
  }
  EXPECT_NEAR(h.pd->row_rhs[1], 5 + 1.0 / 3, 1e-15);
  EXPECT_NEAR(h.pd->row_rhs[2], -5 + 1.0 / 3, 1e-15);
  EXPECT_NEAR(h.pd->obj_offset, -1.0 / 3, 1e-15);
  EXPECT_NEAR(h.pd->col_obj[1], 2.0 / 3, 1e-15);
  expect_copies_agree(h);
}

// A free column x in an equality row of n entries that x shares with c - 1
// other rows: the fill estimate (1 - n) + (n - 1)(c - 1) - c against a fill
// limit of 0.
TEST(Aggregator, FillLimitOfTheRowPhase) {
  struct Case {
    int n, c;
    int64_t substituted;
  };
  for (const Case &k : {Case{3, 2, 1}, Case{4, 3, 1}, Case{4, 4, 0}}) {
    const int cols = k.n + (k.c - 1);
    std::vector<double> lb(cols, 0), ub(cols, 1), obj(cols, 1);
    lb[0] = -INF;
    ub[0] = INF;
    std::vector<HandRow> rows;
    HandRow pivot{'E', 1, {{0, 1}}};
    for (int t = 1; t < k.n; t++) pivot.entries.push_back({t, 1.0});
    rows.push_back(pivot);
    for (int t = 1; t < k.c; t++) rows.push_back({'L', 5, {{0, 1}, {k.n - 1 + t, 1}}});
    HandLp h(lb, ub, obj, rows);
    h.pd->agg_fill = 0;
    ASSERT_EQ(agg_aggregate(h.env, h.lp, nullptr, 0), 0);
    EXPECT_EQ(h.pd->substitutions, k.substituted) << k.n << " " << k.c;
    expect_copies_agree(h);
  }
}

// Every allocation of a call failing in turn: the call answers 1001 or
// finishes, and leaves both matrix copies in agreement.
TEST(Aggregator, AllocationFailuresAnswer1001AndKeepTheMatrixConsistent) {
  for (int64_t nth = 1; nth < 200; nth++) {
    HandLp h({-INF, -INF, 0, 0, 0}, {INF, INF, 1, 1, 1}, {1, 0, 0, 0, 0},
             {{'E', 1, {{0, -3}, {1, 2}, {2, 1}, {3, 1}}},
              {'L', 5, {{0, 1}, {1, 1}, {4, 1}}},
              {'G', -5, {{0, 1}, {1, 1}, {4, 1}}}},
             0);
    int st;
    bool fired;
    {
      FailAllocation f(nth);
      st = agg_aggregate(h.env, h.lp, nullptr, 0);
      fired = f.fired();
    }
    if (!fired) {
      EXPECT_EQ(st, 0);
      break;
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << nth << ": " << st;
    if (st == 0) expect_copies_agree(h);
  }
}

}  // namespace
