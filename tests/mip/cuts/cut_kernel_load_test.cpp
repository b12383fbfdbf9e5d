// The cut kernel's view of the node LP: own and borrowed row copies, slack
// bounds derived from the rows and shared through the solve record (never
// loosened), slack types, ranged rows, the
// second load, appended rows and the limits of row growth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_row.h"
#include "mip/run/row_copy.h"
#include "runtime/errors.h"

namespace {

TEST_F(KernelLoadTest, OwnAndBorrowedViewsAgree) {
  setup();
  CutKernelWork *own = load(1), *borrowed = load(0);
  ASSERT_TRUE(own && borrowed);
  for (CutKernelWork *k : {own, borrowed}) {
    SCOPED_TRACE(k->own_rows ? "own rows" : "borrowed rows");
    ASSERT_EQ(k->nrows, 5);
    EXPECT_EQ(k->ncols_total, 10);
    EXPECT_EQ(std::string(k->sense, 5), "LLGGE") << "the ranged row is a 'G' row at its lower end";
    EXPECT_EQ(k->rhs[3], 2);
    EXPECT_EQ(k->nnz, 10 + 4) << "a slack entry on every row but the equality, last in its row";
    EXPECT_EQ(entries(k, 0).back(), (std::pair<int, double>{5, 1}));
    EXPECT_EQ(entries(k, 2).back(), (std::pair<int, double>{7, -1}));
    EXPECT_EQ(entries(k, 3).back(), (std::pair<int, double>{8, -1}));
    EXPECT_EQ(entries(k, 4).size(), 2u);
    EXPECT_EQ(k->model_nnz, k->nnz);
    const double ub_expected[5] = {8, 10, 1e20, 3, 0};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(k->lb[5 + i], 0) << i;
      EXPECT_EQ(k->ub[5 + i], ub_expected[i]) << i;
      EXPECT_EQ(k->row_tag[i], 0);
      EXPECT_EQ(k->vub_link[5 + i], -1);
    }
    EXPECT_EQ(k->col_type[5 + 1], 'I');
    EXPECT_EQ(k->col_type[5 + 0], 'C');
    // The point with its slacks: e (b - a x).
    const double slack[5] = {10 - 5, 10 - 3, 1 - 1, 3 - 2, 0};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(k->x[5 + i], std::fabs(slack[i])) << i;
    EXPECT_EQ(k->incumbent, nullptr) << "no incumbent vector";
  }
  EXPECT_EQ(rec->glob_ub[5 + 0], 8) << "the record takes the derived slack bound";
  EXPECT_EQ(rec->glob_ub[5 + 3], 3) << "and the range of the ranged row";
}

TEST_F(KernelLoadTest, SlackBoundsFlooredMergedAndNeverLoosened) {
  setup();
  rec->glob_lb[3] = 1.5;  // x3 >= 1.5: row 1's slack at most 8.5, typed, so 8
  rec->glob_ub[5 + 2] = 7;  // a record bound tighter than the rows give
  rec->glob_lb[5 + 0] = 0.25;
  CutKernelWork *k = load(1);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ub[5 + 1], 8);
  EXPECT_EQ(k->ub[5 + 2], 7) << "the smaller of the derived and the record's bound";
  EXPECT_EQ(rec->glob_ub[5 + 2], 7) << "never loosened";
  EXPECT_EQ(rec->glob_ub[5 + 1], 8);
  EXPECT_EQ(k->lb[5 + 0], 0.25) << "the record's slack lower bound is read";
  EXPECT_EQ(rec->glob_lb[5 + 0], 0.25) << "and never written";

  // A second load reads the bounds again, not the point.
  rec->glob_lb[1] = 2;  // row 0: 10 - 0 - 4 = 6
  point[0] = 3;
  ASSERT_EQ(cut_kernel_load(env, k, lp, lp, rec, nullptr), 0);
  EXPECT_EQ(k->lb[1], 2);
  EXPECT_EQ(k->ub[5 + 0], 6);
  EXPECT_EQ(rec->glob_ub[5 + 0], 6);
  EXPECT_EQ(k->x[0], 1) << "the point stays that of the first load";
}

// The record holds bounds of integer columns as propagation derived them,
// fractional for a column integral by implication: the kernel rounds them
// inwards (its rounding generators measure an integer column from its bound
// and take the distance for an integer), the record keeps them, and a
// continuous column keeps its bound.
TEST_F(KernelLoadTest, IntegerColumnsGetIntegralBounds) {
  setup();
  rec->glob_lb[2] = 0.37;
  rec->glob_ub[3] = 4.6;
  rec->glob_lb[0] = 0.37;
  rec->glob_lb[3] = 1 - 1e-12;  // integral within the rounding's tolerance
  CutKernelWork *k = load(1);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->lb[2], 1);
  EXPECT_EQ(k->ub[3], 4);
  EXPECT_EQ(k->lb[3], 1);
  EXPECT_EQ(k->lb[0], 0.37);
  EXPECT_EQ(rec->glob_lb[2], 0.37) << "the record's bounds are not written";
}

// Cut rows behind the model rows: an integral row on integer columns gets a
// typed slack; 2.0000000000001 counts as integral, 2.1 does not.
TEST_F(KernelLoadTest, CutRowSlackTypes) {
  setup();
  row({{2, 2}, {3, 3}}, 'L', 2.0000000000001);
  row({{2, 2}, {3, 3}}, 'L', 2.1);
  row({{2, 2}, {0, 3}}, 'L', 2);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  CutKernelWork *k = load(1);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->nrows, 8);
  EXPECT_EQ(k->model_rows, 5);
  EXPECT_EQ(k->col_type[5 + 8 - 3], 'I');
  EXPECT_EQ(k->col_type[5 + 8 - 2], 'C');
  EXPECT_EQ(k->col_type[5 + 8 - 1], 'C') << "a continuous column";
  EXPECT_EQ(k->ub[5 + 8 - 3], 2) << "floored";
  EXPECT_DOUBLE_EQ(k->ub[5 + 8 - 2], 2.1);
}

TEST_F(KernelLoadTest, AppendDropAndReserveLimits) {
  setup();
  CutKernelWork *k = load(1);
  ASSERT_NE(k, nullptr);
  const int32_t m = k->nrows;
  const int64_t nnz = k->nnz;
  ASSERT_EQ(cut_kernel_reserve_rows(k, 1, 3), 0);
  const int32_t cols[2] = {0, 1};
  const double vals[2] = {1, 1};
  TickCounter ticks{};
  EXPECT_EQ(cut_kernel_append_row(k, 2, cols, vals, 'G', 7, 4.5, &ticks), 4.5);
  ASSERT_EQ(k->nrows, m + 1);
  EXPECT_EQ(entries(k, m).back(), (std::pair<int, double>{5 + m, -1}));
  EXPECT_DOUBLE_EQ(k->x[5 + m], -(4.5 - 3)) << "slack value -(rhs - activity)";
  EXPECT_EQ(k->sense[m], 'G');
  EXPECT_EQ(k->row_tag[m], 7);
  EXPECT_EQ(k->ub[5 + m], 1e20);
  EXPECT_EQ(k->col_type[5 + m], 'C');
  EXPECT_EQ(k->ncols_total, 5 + m + 1);
  cut_kernel_drop_appended_rows(k);
  EXPECT_EQ(k->nrows, m);
  EXPECT_EQ(k->nnz, nnz);
  EXPECT_EQ(k->ncols_total, 5 + m);

  EXPECT_EQ(cut_kernel_reserve_rows(k, 700000000, 0), ZRVERR_NO_MEMORY) << "3r + m + n >= 2.1e9";
  CutKernelWork *b = load(0);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(cut_kernel_reserve_rows(b, 1, 1), 0) << "a borrowed copy cannot grow";
  // Private copies of a borrowed copy leave the record's rows alone.
  ASSERT_EQ(cut_kernel_private_rows(b, &ticks), 0);
  MipRowCopy view;
  mip_rowcopy_view(rec, &view);
  EXPECT_NE(b->private_value, view.row_values);
  b->private_value[0] = 99;
  EXPECT_NE(view.row_values[0], 99);
}

TEST_F(KernelLoadTest, BoundOperationsTakeTheCallersArrays) {
  setup();
  CutKernelWork *k = load(1);
  ASSERT_NE(k, nullptr);
  std::vector<double> lower(10, 0.5), upper(10, 2.5);
  cut_kernel_raise_lower(k, lower.data(), 0, 0.25);
  EXPECT_EQ(k->lb[0], 0.5);
  EXPECT_EQ(lower[0], 0.5);
  cut_kernel_raise_lower(k, nullptr, 1, 1.5);
  EXPECT_EQ(k->lb[1], 1.5);
  cut_kernel_lower_upper(k, upper.data(), 5, 4);
  EXPECT_EQ(k->ub[5], 2.5) << "any column, slacks included, with the caller's array";
  cut_kernel_lower_upper(k, nullptr, 0, 3.5);
  EXPECT_EQ(k->ub[0], 3) << "never loosened";
}

TEST_F(KernelLoadTest, NodeBoundsFromTheNodeLp) {
  setup();
  CutKernelWork *k = load(1);
  ASSERT_NE(k, nullptr);
  int j = 1;
  char which = 'L';
  double v = 3;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &which, &v), 0);
  ASSERT_EQ(cut_kernel_load_node_bounds(env, k, rec, lp, nullptr), 0);
  EXPECT_EQ(k->node_lb[1], 3);
  EXPECT_EQ(k->node_ub[5 + 0], 10 - 6) << "slack bounds from the node bounds";
  EXPECT_EQ(rec->glob_ub[5 + 0], 8) << "nothing written back";
  EXPECT_EQ(k->lb[1], 1);
}

// A ranged row strictly inside its range at the optimum. max 5 x0 + 4 x1 +
// 3 x2 + y over binaries x and y in [0, 2] with 2 x0 + 3 x1 + x2 + y <= 5.5,
// 1 <= x0 + x1 + x2 <= 2.5 and x0 + y >= 0.5: enumerating the binaries gives
// the optimum 10 at (1, 0, 1, 2), where the ranged row is 2. The kernel's
// rows and bounds hold there, and so does every cut codes 3-6 derive from
// the kernel rows and their pairwise sums, both ways, at the LP point.
class RangedRowTest : public KernelFixture {
 protected:
  void SetUp() override {
    KernelFixture::SetUp();
    std::vector<double> lb{0, 0, 0, 0}, ub{1, 1, 1, 2}, obj{5, 4, 3, 1};
    char types[] = "BBBC";
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    row({{0, 2}, {1, 3}, {2, 1}, {3, 1}}, 'L', 5.5);
    row({{0, 1}, {1, 1}, {2, 1}}, 'R', 1, 1.5);
    row({{0, 1}, {3, 1}}, 'G', 0.5);
  }
};

TEST_F(RangedRowTest, KernelRowsBoundsAndCutsHoldAtTheOptimum) {
  const std::vector<double> optimum{1, 0, 1, 2};
  // The LP relaxation's point.
  int st = 0;
  Problem *relaxed = ZRVcloneprob(env, lp, &st);
  ASSERT_NE(relaxed, nullptr) << st;
  ASSERT_EQ(ZRVchgprobtype(env, relaxed, 0), 0);
  ASSERT_EQ(ZRVlpopt(env, relaxed), 0);
  point.assign(4, 0.0);
  ASSERT_EQ(ZRVgetx(env, relaxed, point.data(), 0, 3), 0);
  ZRVfreeprob(env, &relaxed);
  setup();
  for (int own : {1, 0}) {
    SCOPED_TRACE(own ? "own rows" : "borrowed rows");
    CutKernelWork *k = load(own);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->sense[1], 'G');
    EXPECT_EQ(k->rhs[1], 1);
    EXPECT_EQ(k->col_type[4 + 1], 'I');
    EXPECT_EQ(k->ub[4 + 1], 1) << "the slack is bounded by the range, 1.5, and integral";
    // The optimum with its slacks, as the kernel extends points.
    std::vector<double> x(optimum);
    x.resize(4 + k->nrows);
    for (int32_t i = 0; i < k->nrows; ++i) {
      double activity = 0, e = 0;
      for (int64_t p = k->row_begin[i]; p < k->row_end[i]; ++p) {
        if (k->col_index[p] < 4) activity += k->value[p] * optimum[k->col_index[p]];
        else e = k->value[p];
      }
      x[4 + i] = e * (k->rhs[i] - activity);
    }
    EXPECT_DOUBLE_EQ(x[4 + 1], 1) << "strictly inside its range";
    for (int32_t j = 0; j < 4 + k->nrows; ++j) {
      EXPECT_GE(x[j], k->lb[j] - 1e-9) << j;
      EXPECT_LE(x[j], k->ub[j] + 1e-9) << j;
    }
    TickCounter ticks{};
    CutRow *base = nullptr, *cut = nullptr;
    ASSERT_EQ(cut_row_create(&base, k, &ticks), 0);
    ASSERT_EQ(cut_row_create(&cut, k, &ticks), 0);
    int cuts = 0;
    for (int32_t a = 0; a < k->nrows; ++a)
      for (int32_t b = a; b < k->nrows; ++b)
        for (double t : {1.0, -1.0}) {
          cut_row_clear(base, &ticks);
          cut_row_add_kernel_row(base, k, a, &ticks, t);
          if (b != a) cut_row_add_kernel_row(base, k, b, &ticks, 1.0);
          for (int code = 3; code <= 6; ++code) {
            // The default tolerances as the dispatch translates them.
            double divisor = 0, violation = 0;
            int gst = 0;
            if (code == 3) gst = cutgen_cmir(k, base, k->x, cut, &divisor, &violation, &ticks, 0.5, 0.05, -0.001);
            if (code == 4) gst = cutgen_gomory(k, base, k->x, k->basis, nullptr, cut, 0.05, -0.001, &violation, &ticks);
            if (code == 5) gst = cutgen_strong_cg(k, base, k->x, cut, &violation, &ticks, 0.5, 0.05, -0.001);
            if (code == 6) gst = cutgen_flow_cover(k, base, k->x, cut, &violation, &ticks, -0.001);
            ASSERT_EQ(gst, 0) << code;
            if (!(violation > 0) || cut_row_nnz(cut) == 0) continue;
            ++cuts;
            double activity = 0;
            for (int32_t q = 0; q < cut_row_nnz(cut); ++q)
              activity += cut_row_values(cut)[q] * x[cut_row_indices(cut)[q]];
            EXPECT_LE(activity, cut_row_rhs(cut) + 1e-6) << "code " << code << " rows " << a << ", " << b << " t " << t;
          }
        }
    cut_row_free(&base);
    cut_row_free(&cut);
    RecordProperty(own ? "own_cuts" : "borrowed_cuts", cuts);
  }
}

}  // namespace
