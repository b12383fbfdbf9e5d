// Pricing bias weights: modes and requests as case tables, the row weights
// from reach estimates, the incremental update, the column weights and the
// save/restore of strong branching. Small problems start in mode 3, so the
// weighted modes are driven directly.
#include <cstring>

#include "price_fixture.h"
#include "simplex/pricing/bias_weights.h"

namespace {

// A record with its own block.
struct Bias {
  std::vector<char> block;
  PricingBias b{};
  Bias(int n, int rows, int users, int off) : block((size_t)bias_block_size(n) + 16) {
    char *p = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
    bias_init(&b, p, n, rows, users, off, tick_default_counter());
  }
  void fill(double w) {
    for (int i = 0; i < b.count; i++) b.weights[i] = w;
  }
  bool unit() const {
    for (int i = 0; i < b.count; i++)
      if (b.weights[i] != 1.0) return false;
    return true;
  }
};

TEST(PricingBias, InitialModeFollowsSizeAndSwitch) {
  struct Case {
    int rows, users, off;
    uint32_t mode;
  } cases[] = {
      {2000, 10000, 0, 3},   // 2e7 < 3e7: small
      {10000, 5000, 0, 0},   // 5e7: on, weights pending
      {10000, 5000, 1, 4},   // pivot strategy 0 switches it off
      {6000, 5000, 0, 0},    // exactly 3e7 is not small
  };
  for (const Case &c : cases) {
    Bias x(8, c.rows, c.users, c.off);
    EXPECT_EQ(x.b.mode, c.mode) << c.rows << "x" << c.users;
    EXPECT_EQ(x.b.count, 8);
    EXPECT_EQ(x.b.h, -1.0);
    EXPECT_TRUE(x.unit());
  }
  // The block holds the head and three 16-byte aligned arrays.
  Bias x(5, 1, 1, 0);
  EXPECT_EQ(bias_block_size(5), 48 + 3 * 48);
  EXPECT_EQ(bias_block_size(-1), -1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(x.b.weights) % 16, 0u);
  EXPECT_EQ(x.b.reach - x.b.weights, 6);
  EXPECT_EQ(x.b.entries - x.b.reach, 6);
}

TEST(PricingBias, RequestsAndTroubleMoveTheModes) {
  struct Case {
    uint32_t from;
    int request;  // 0..8 for bias_set_mode, -1 for bias_mark_troubled
    uint32_t to;
    bool unit;  // weights reset to 1 (the record starts with weights 2)
  } cases[] = {
      {1, 2, 0, true},  {1, 1, 1, false}, {2, 2, 2, false}, {0, 1, 0, false}, {3, 2, 0, false},
      {4, 1, 0, false}, {6, 1, 0, true},  {7, 0, 0, true},  {6, 3, 3, true},  {2, 4, 4, true},
      {0, 3, 3, false}, {5, 4, 4, true},  {1, 5, 6, false}, {2, 6, 7, false}, {3, 6, 5, false},
      {7, 7, 7, false}, {0, 5, 5, false}, {6, 7, 5, false}, {1, 8, 1, false},
      {1, -1, 6, false}, {2, -1, 7, false}, {4, -1, 4, false}, {0, -1, 5, false}, {3, -1, 5, false},
      {6, -1, 5, false}, {7, -1, 5, false}, {5, -1, 5, false},
  };
  for (const Case &c : cases) {
    Bias x(4, 1, 1, 0);
    x.fill(2.0);
    x.b.mode = c.from;
    if (c.request < 0)
      bias_mark_troubled(&x.b);
    else
      bias_set_mode(&x.b, (uint32_t)c.request, tick_default_counter());
    EXPECT_EQ(x.b.mode, c.to) << c.from << " with " << c.request;
    EXPECT_EQ(x.unit(), c.unit) << c.from << " with " << c.request;
  }
}

TEST(PricingBias, SaveAndRestoreForStrongBranching) {
  TickCounter *t = tick_default_counter();
  // Unit modes save nothing and come back.
  Bias x(4, 1, 1, 0);
  ASSERT_EQ(x.b.mode, 3u);
  PricingBiasSave slot{-1, reinterpret_cast<double *>(&slot)};
  ASSERT_EQ(bias_save(&x.b, &slot, t), 0);
  EXPECT_EQ(slot.mode, 3);
  EXPECT_EQ(slot.block, nullptr);
  EXPECT_EQ(x.b.mode, 4u);
  bias_restore(&x.b, &slot, t);
  EXPECT_EQ(x.b.mode, 3u);
  // Weighted modes (and a troubled record that may hold weights) run the
  // trials with unit weights and get their weights back once.
  for (uint32_t mode : {1u, 2u, 5u, 6u, 7u}) {
    x.b.mode = mode;
    for (int i = 0; i < 4; i++) x.b.weights[i] = 0.25 * (i + 1);
    ASSERT_EQ(bias_save(&x.b, &slot, t), 0);
    EXPECT_EQ(x.b.mode, 4u);
    EXPECT_TRUE(x.unit());
    bias_restore(&x.b, &slot, t);
    EXPECT_EQ(x.b.mode, mode);
    for (int i = 0; i < 4; i++) EXPECT_EQ(x.b.weights[i], 0.25 * (i + 1));
    EXPECT_EQ(slot.block, nullptr);
    x.fill(3.0);
    bias_restore(&x.b, &slot, t);  // a second restore copies nothing
    EXPECT_EQ(x.b.mode, 3u);
    EXPECT_EQ(x.b.weights[0], 3.0);
  }
  EXPECT_EQ(bias_save(nullptr, &slot, t), ZRVERR_NULL_POINTER);
}

class BiasOnProblem : public pricefix::PricingProblem {
 protected:
  Bias *rows_bias = nullptr;
  void TearDown() override {
    delete rows_bias;
    if (lp) lp->dual_work = nullptr;
    pricefix::PricingProblem::TearDown();
  }
};

TEST_F(BiasOnProblem, EntryOffsetFromTheSimplexCounts) {
  make(pricefix::ModelShape{});
  LpData *dd = d();
  SimplexState *ss = lp->simplex;
  ss->nz_unfixed = 100;
  ss->n_fixed = 2;
  const double c = dd->ncols, Nall = dd->ncols_slack;
  EXPECT_DOUBLE_EQ(bias_entry_offset(lp), 0.5 * (100 + c - Nall) / (c - 2));
  ss->n_fixed = dd->ncols;
  EXPECT_EQ(bias_entry_offset(lp), 1.0);
  ss->n_fixed = 0;
  ss->nz_unfixed = 0;
  EXPECT_EQ(bias_entry_offset(lp), 1.0);
  EXPECT_EQ(bias_entry_offset(nullptr), 1.0);
}

// 1000 basis positions: more than 200 (0.2 x 1000) reaching beyond 100
// switch the weights off; a reach of 500 is stored as 200 and still counts.
TEST_F(BiasOnProblem, RowWeightsFromReachEstimates) {
  pricefix::ModelShape shape;
  shape.rows = 1000;
  shape.cols = 50;
  shape.per_col = 2;
  shape.senses = "LG";
  make(shape);
  rows_bias = new Bias(1000, 1000, 50, 0);
  PricingBias &b = rows_bias->b;
  struct Case {
    uint32_t from;
    int far;
    uint32_t to;
  } cases[] = {{0, 200, 1}, {1, 200, 1}, {0, 201, 3}, {1, 201, 3}, {5, 1000, 6}, {6, 1000, 6}, {7, 201, 3}};
  for (const Case &c : cases) {
    b.mode = c.from;
    rows_bias->fill(2.0);
    b.h = 0.5;
    for (int j = 0; j < 1000; j++) b.reach[j] = j < c.far ? (j == 0 ? 500 : 101) : 1;
    bias_weights_from_reach(&b, lp, tick_default_counter());
    EXPECT_EQ(b.mode, c.to) << c.from << " " << c.far;
    EXPECT_EQ(b.cap, 200.0);
    EXPECT_EQ(b.reach[0], 200.0);
    if (c.to == 3) {
      // Mode 0 has unit weights already and is left as it is.
      EXPECT_EQ(rows_bias->unit(), c.from != 0) << c.from;
      continue;
    }
    for (int j : {0, 1, 999}) {
      const int v = lp->solution->head[j];
      const double e = v < n() ? d()->matcnt[v] : 1;
      EXPECT_EQ(b.entries[j], e);
      EXPECT_DOUBLE_EQ(b.weights[j], (e + 0.5) / (b.reach[j] + 100));
    }
  }
}

TEST_F(BiasOnProblem, RefactorAndPivotUpdateRowWeights) {
  pricefix::ModelShape shape;
  shape.senses = "LG";
  make(shape);
  ASSERT_EQ(factor(), 0);
  rows_bias = new Bias(m(), m(), 10, 0);
  PricingBias &b = rows_bias->b;
  // Off or paused records are left alone.
  for (uint32_t mode : {3u, 4u}) {
    b.mode = mode;
    splx_check_weight_reset(&b, lp, ticks());
    EXPECT_EQ(b.mode, mode);
    EXPECT_EQ(b.h, -1.0);
  }
  // A slack basis: every position reaches only itself.
  b.mode = 0;
  splx_check_weight_reset(&b, lp, ticks());
  EXPECT_EQ(b.mode, 1u);
  const double h = bias_entry_offset(lp);
  EXPECT_EQ(b.h, h);
  for (int j = 0; j < m(); j++) {
    EXPECT_EQ(b.reach[j], 1.0);
    EXPECT_DOUBLE_EQ(b.weights[j], (1 + h) / 101);
  }
  // A basis change at position 2 with column 5 entering; its transformed
  // column touches positions 2 and 7; the row of the inverse has 4 entries.
  std::vector<char> dw_block(sizeof(DualSimplexWork), 0);
  auto *dw = reinterpret_cast<DualSimplexWork *>(dw_block.data());
  dw->rho.count = 4;
  lp->dual_work = dw;
  SimplexState *ss = lp->simplex;
  ss->leaving_pos = 2;
  ss->entering_col = 5;
  ss->entering_column.count = 2;
  ss->entering_column.pattern[0] = 2;
  ss->entering_column.pattern[1] = 7;
  b.reach[7] = 198;
  bias_update_after_pivot(&b, lp, ticks());
  EXPECT_EQ(b.entries[2], d()->matcnt[5]);
  EXPECT_EQ(b.reach[2], 4.0);
  EXPECT_EQ(b.reach[7], b.cap);  // 198 + 4 capped at 0.2 x rows
  EXPECT_DOUBLE_EQ(b.weights[2], (h + d()->matcnt[5]) / 104);
  EXPECT_DOUBLE_EQ(b.weights[7], (h + b.entries[7]) / (b.reach[7] + 100));
  EXPECT_DOUBLE_EQ(b.weights[3], (1 + h) / 101);
  // Only modes 1 and 6 are updated.
  b.mode = 0;
  b.reach[2] = 1;
  bias_update_after_pivot(&b, lp, ticks());
  EXPECT_EQ(b.reach[2], 1.0);
}

TEST_F(BiasOnProblem, ColumnWeightsAfterRefactor) {
  make(pricefix::ModelShape{});
  Bias x(N(), m(), 10, 0);
  const double h = bias_entry_offset(lp);
  for (uint32_t mode : {3u, 4u, 2u}) {
    x.b.mode = mode;
    bias_column_weights_after_refactor(&x.b, lp, ticks());
    EXPECT_EQ(x.b.mode, mode);
    EXPECT_TRUE(x.unit());
  }
  for (uint32_t mode : {0u, 5u}) {
    x.b.mode = mode;
    bias_column_weights_after_refactor(&x.b, lp, ticks());
    EXPECT_EQ(x.b.mode, 2u);
    EXPECT_DOUBLE_EQ(x.b.weights[0], 1 / (d()->matcnt[0] + h));
    EXPECT_DOUBLE_EQ(x.b.weights[N() - 1], 1 / (1 + h));
  }
}

}  // namespace
