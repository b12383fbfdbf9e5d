// The complemented MIR generator on rows whose cut can be worked out by
// hand: the rows that must give no cut, the bound and divisor choices, the
// continuous part, and the finishing rules on violation and coefficient
// range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "hand_kernel.h"
#include "mip/cuts/cut_generators.h"

namespace {

struct Term {
  int32_t column;
  double value;
};

struct CmirCase {
  const char *name;
  std::vector<HandColumn> columns;
  std::vector<Term> row;  // sum value x_column <= rhs
  double rhs;
  double phi, nu;
  // Expected: no cut when cut is empty; delta the divisor reported.
  std::vector<Term> cut;
  double cut_rhs;
  double violation;
  double delta;
};

constexpr double kFree = 1e20;
HandColumn integer(double lb, double ub, double x, int32_t link = -1) { return {lb, ub, 'I', link, x}; }
HandColumn binary(double x) { return {0, 1, 'B', -1, x}; }
HandColumn continuous(double lb, double ub, double x) { return {lb, ub, 'C', -1, x}; }

std::vector<CmirCase> cases() {
  std::vector<CmirCase> c;
  // 2 x0 <= 3 at x0 = 1.5: delta 2, f0 0.5, the cut x0 <= 1.
  c.push_back({"plain knapsack", {integer(0, 5, 1.5)}, {{0, 2}}, 3, 0.05, -0.001, {{0, 1}}, 1, 0.5, 2});
  c.push_back({"a column free on both sides", {integer(0, 5, 1.5), continuous(-kFree, kFree, 0)},
               {{0, 2}, {1, 1}}, 3, 0.05, -0.001, {}, 0, 0, 0});
  c.push_back({"free column of coefficient 1e-13 ignored", {integer(0, 5, 1.5), continuous(-kFree, kFree, 0)},
               {{0, 2}, {1, 1e-13}}, 3, 0.05, -0.001, {{0, 1}}, 1, 0.5, 2});
  c.push_back({"free column of coefficient 2e-13 counts", {integer(0, 5, 1.5), continuous(-kFree, kFree, 0)},
               {{0, 2}, {1, 2e-13}}, 3, 0.05, -0.001, {}, 0, 0, 0});
  c.push_back({"integer columns within 1e-5 of a bound", {integer(0, 3, 1e-6), integer(0, 1, 1 - 5e-6)},
               {{0, 2}, {1, 3}}, 3.5, 0.05, -0.001, {}, 0, 0, 0});
  // 4 x0 <= 8: beta / delta integral for delta 4, 2, 1, 0.5, and so is the
  // complemented beta - 16.
  c.push_back({"right-hand side a multiple of every divisor", {integer(0, 4, 1.5)}, {{0, 4}}, 8, 0.05, -0.001, {}, 0,
               0, 0});
  // x0 <= 1.25: delta 1 (M 0.25, norm 1) and delta 0.5 (M 0.5, norm 4) have
  // the same score; the larger delta stays.
  c.push_back({"equal scores keep the larger divisor", {integer(0, 5, 1.25)}, {{0, 1}}, 1.25, 0.05, -0.001,
               {{0, 1}}, 1, 0.25, 1});
  // -6 x0 + 3.5 x1 <= 1.25: delta 3, then 1.5, then 3.5 and 1.75 score
  // 1/80 each; 3.5 comes later and is larger, so it takes the place of 3.
  c.push_back({"an equal score at a later, larger divisor", {integer(0, 2, 0.25), integer(0, 2, 0.75)},
               {{0, -6}, {1, 3.5}}, 1.25, 0.05, -0.001, {{0, -2}, {1, 1}}, 0, 0.25, 3.5});
  // 2 x0 + y1 - y2 <= 3.5: y1 relaxed away, y2 gets -1 / (2 (1 - 0.75)).
  c.push_back({"continuous part", {integer(0, 5, 1.75), continuous(0, 2, 0.2), continuous(0, 2, 0.2)},
               {{0, 2}, {1, 1}, {2, -1}}, 3.5, 0.05, -0.001, {{0, 1}, {2, -2}}, 1, 0.35, 2});
  // x0 <= 2.5 with x0 <= 4 z nearly tight: x0 = 4 z - w, z complemented,
  // delta 4, f0 0.625: (2/3) x0 - (5/3) z <= 0.
  c.push_back({"variable upper bound", {integer(0, 4, 2.5, 1), binary(0.7)}, {{0, 1}}, 2.5, 0.05, -0.001,
               {{0, 2.0 / 3}, {1, -5.0 / 3}}, 0, 0.5, 4});
  // 2 x0 - 1e-7 y <= 3: the cut x0 - 1e-7 y <= 1 spans 1e7; y leaves at its
  // upper bound 100.
  c.push_back({"range above 1e6, small coefficient at a finite bound", {integer(0, 5, 1.5), continuous(0, 100, 0)},
               {{0, 2}, {1, -1e-7}}, 3, 0.05, -0.001, {{0, 1}}, 1 + 1e-5, 0.5 - 1e-5, 2});
  c.push_back({"range above 1e6, small coefficient at an infinite bound", {integer(0, 5, 1.5), continuous(0, kFree, 0)},
               {{0, 2}, {1, -1e-7}}, 3, 0.05, -0.001, {}, 0, 0, 2});
  // Fifty binaries at t with 2 sum x <= 100 t: the cut sum x <= 24 with
  // violation 50 t - 24; nu -0.001 asks 0.05 of it, nu 0.01 only 0.01.
  std::vector<HandColumn> fifty_low, fifty_high;
  std::vector<Term> twos, ones;
  for (int32_t j = 0; j < 50; j++) {
    fifty_low.push_back(binary(0.4808));
    fifty_high.push_back(binary(0.4812));
    twos.push_back({j, 2});
    ones.push_back({j, 1});
  }
  c.push_back({"50 non-zeros, nu -0.001, violation 0.04", fifty_low, twos, 100 * 0.4808, 0.01, -0.001, {}, 0, 0, 2});
  c.push_back({"50 non-zeros, nu 0.01, violation 0.04", fifty_low, twos, 100 * 0.4808, 0.01, 0.01, ones, 24, 0.04, 2});
  c.push_back(
      {"50 non-zeros, nu -0.001, violation 0.06", fifty_high, twos, 100 * 0.4812, 0.01, -0.001, ones, 24, 0.06, 2});
  return c;
}

TEST(CmirCases, HandWorkedRows) {
  for (const CmirCase &k : cases()) {
    SCOPED_TRACE(k.name);
    HandKernel hk(k.columns, {});
    HeldRow base(hk.get()), cut(hk.get());
    std::vector<int32_t> index;
    std::vector<double> value;
    for (const Term &t : k.row) {
      index.push_back(t.column);
      value.push_back(t.value);
    }
    base.set_raw(index, value, k.rhs);
    TickCounter ticks{};
    double delta = -1, violation = -1;
    ASSERT_EQ(cutgen_cmir(hk.get(), base.get(), hk.x(), cut.get(), &delta, &violation, &ticks, 0.5, k.phi, k.nu), 0);
    EXPECT_GT(ticks.count, 0u);
    EXPECT_EQ(delta, k.delta);
    CutRow *c = cut.get();
    if (k.cut.empty()) {
      EXPECT_EQ(cut_row_nnz(c), 0);
      EXPECT_EQ(violation, 0);
      continue;
    }
    ASSERT_EQ(cut_row_nnz(c), int32_t(k.cut.size()));
    for (const Term &t : k.cut) EXPECT_NEAR(cut_row_get_coef(c, t.column, &ticks), t.value, 1e-12) << t.column;
    EXPECT_NEAR(cut_row_rhs(c), k.cut_rhs, 1e-12);
    EXPECT_NEAR(violation, k.violation, 1e-9);
    EXPECT_EQ(cut_row_tag(c), 1);
  }
}

// The cut x0 - 1e-9 y <= 1 spans 1e9; y's upper bound 1e7 counts as
// infinite for these generators, so the small coefficient cannot leave at
// it (which would give x0 <= 1.01) and the cut is rejected.
TEST(CmirCases, SmallCoefficientAtBound1e7Rejects) {
  HandKernel hk({integer(0, 5, 1.5), continuous(0, 1e7, 0)}, {});
  HeldRow base(hk.get()), cut(hk.get());
  base.set({0, 1}, {2, -1e-9}, 3);
  TickCounter ticks{};
  double delta = 0, violation = 0;
  ASSERT_EQ(cutgen_cmir(hk.get(), base.get(), hk.x(), cut.get(), &delta, &violation, &ticks, 0.5, 0.05, -0.001), 0);
  EXPECT_EQ(delta, 2);
  EXPECT_EQ(cut_row_nnz(cut.get()), 0);
  EXPECT_EQ(violation, 0);
}

// Without a link array the same row is read without its variable upper
// bound: x0 <= 2.5 gives x0 <= 2.
TEST(CmirCases, NoLinkArrayNoSubstitution) {
  HandKernel hk({integer(0, 4, 2.5, 1), binary(0.7)}, {}, false);
  HeldRow base(hk.get()), cut(hk.get());
  base.set({0}, {1}, 2.5, 3);
  TickCounter ticks{};
  double delta = 0, violation = 0;
  ASSERT_EQ(cutgen_cmir(hk.get(), base.get(), hk.x(), cut.get(), &delta, &violation, &ticks, 0.5, 0.05, -0.001), 0);
  ASSERT_EQ(cut_row_nnz(cut.get()), 1);
  EXPECT_EQ(cut_row_get_coef(cut.get(), 0, &ticks), 1);
  EXPECT_EQ(cut_row_rhs(cut.get()), 2);
  EXPECT_EQ(cut_row_tag(cut.get()), 4);
  EXPECT_EQ(delta, 1);
  EXPECT_NEAR(violation, 0.5, 1e-12);
}

// A slack of a kernel row in the base row leaves the cut through its row:
// with x0 + x1 + s = 4, the row 2 x0 + 3 s <= 3 at x = (1.5, 2.5), s = 0
// gives x0 + s <= 1 (delta 2), which is -x1 <= -3 over the columns.
TEST(CmirCases, SlackColumnsLeaveThroughTheirRows) {
  HandRow row{{0, 1}, {1, 1}, 'L', 4, 2, 4, 'I'};
  HandKernel hk({integer(0, 4, 1.5), integer(0, 4, 2.5)}, {row});
  HeldRow base(hk.get()), cut(hk.get());
  base.set({0, 2}, {2, 3}, 3);
  TickCounter ticks{};
  double delta = 0, violation = 0;
  ASSERT_EQ(cutgen_cmir(hk.get(), base.get(), hk.x(), cut.get(), &delta, &violation, &ticks, 0.5, 0.05, -0.001), 0);
  ASSERT_EQ(cut_row_nnz(cut.get()), 1);
  EXPECT_EQ(cut_row_get_coef(cut.get(), 1, &ticks), -1);
  EXPECT_EQ(cut_row_rhs(cut.get()), -3);
  EXPECT_EQ(cut_row_tag(cut.get()), 2);
  EXPECT_EQ(delta, 2);
  EXPECT_NEAR(violation, 0.5, 1e-12);
}

// The work arrays come from the kernel once: without them the generator
// answers 1001 with no cut, and once they exist a call allocates nothing.
TEST(CmirCases, WorkArraysOnceThenNoAllocation) {
  HandKernel hk({integer(0, 5, 1.5), continuous(0, 2, 0.5)}, {});
  HeldRow base(hk.get()), cut(hk.get());
  base.set({0, 1}, {2, -1}, 2.5);
  TickCounter ticks{};
  double delta = -1, violation = -1;
  {
    FailAllocation fail(1);
    EXPECT_EQ(cutgen_cmir(hk.get(), base.get(), hk.x(), cut.get(), &delta, &violation, &ticks, 0.5, 0.05, -0.001),
              ZRVERR_NO_MEMORY);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(cut_row_nnz(cut.get()), 0);
  EXPECT_EQ(delta, 0);
  EXPECT_EQ(violation, 0);
  cut_row_clear(cut.get(), &ticks);
  uint64_t before = ticks.count;
  ASSERT_EQ(cutgen_cmir(hk.get(), base.get(), hk.x(), cut.get(), &delta, &violation, &ticks, 0.5, 0.05, -0.001), 0);
  ASSERT_GT(cut_row_nnz(cut.get()), 0);
  const uint64_t first = ticks.count - before;
  cut_row_clear(cut.get(), &ticks);
  before = ticks.count;
  int status = -1;
  EXPECT_EQ(allocations_made([&] {
              status = cutgen_cmir(hk.get(), base.get(), hk.x(), cut.get(), &delta, &violation, &ticks, 0.5, 0.05,
                                   -0.001);
            }),
            0);
  EXPECT_EQ(status, 0);
  EXPECT_GT(cut_row_nnz(cut.get()), 0);
  // Equal inputs charge equal ticks.
  EXPECT_EQ(ticks.count - before, first);
}

}  // namespace
