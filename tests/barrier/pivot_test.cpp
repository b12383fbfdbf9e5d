// Pivot rules of the numeric Cholesky engine (tiny, dense-row, negative,
// regularised restoration, shift), dependent rows, termination, allocation
// failures and the engine's guards (thread count beyond the record, empty
// factor, diagonal spread).
#include <gtest/gtest.h>

#include <string>

#include "alloc_failure.h"
#include "barrier/cholesky/cholesky_internal.h"
#include "chol_fixture.h"
#include "runtime/channel.h"
#include "runtime/limits.h"

namespace {

// A one-column engine over a hand-made structure of n columns (one panel per
// column), enough for the pivot rules.
struct RuleBench {
  int32_t n;
  std::vector<int32_t> map, count, perm, iperm;
  std::vector<std::vector<int32_t>> lists;
  std::vector<int32_t *> rows;
  CholeskyFactor factor{};
  BarrierLp lp{};
  BarrierWork owner{};
  DenseColumnSet dense{};
  FactorContext ctx{};
  CholEngine e{};
  int32_t neg = 0, tiny = 0;
  double min_pivot = 1e75, ratio = 1;

  // Columns 0..n-1, column 0's rows all of them; rows of the matrix m = n - 1
  // (the last factor row stands for a carried dense column when dense_last).
  explicit RuleBench(int32_t size, bool dense_last) : n(size) {
    map.resize(n);
    count.resize(n);
    lists.resize(n);
    rows.resize(n);
    perm.resize(n);
    iperm.resize(n);
    for (int32_t j = 0; j < n; j++) {
      map[j] = j;
      for (int32_t r = j; r < n; r++) lists[j].push_back(r);
      count[j] = n - j;
      rows[j] = lists[j].data();
      perm[j] = iperm[j] = j;
    }
    factor.perm = perm.data();
    factor.iperm = iperm.data();
    lp.rows = dense_last ? n - 1 : n;
    lp.has_dense = dense_last ? 1 : 0;
    dense.mode = 1;
    dense.variant = 1;
    owner.lp = &lp;
    owner.dense = &dense;
    ctx = FactorContext{&owner, &factor, nullptr, 1.0, nullptr, nullptr, nullptr};
    e.ctx = &ctx;
    e.lp = &lp;
    e.map = map.data();
    e.count = count.data();
    e.rows = rows.data();
    e.threads = 1;
    e.neg_pivots = &neg;
    e.tiny_pivots = &tiny;
    e.min_pivot = &min_pivot;
    e.pivot_ratio = &ratio;
    e.own_min_pivot = 1e75;
  }
};

}  // namespace

// The rules for one column, as one table.
TEST(CholPivotRules, Table) {
  struct Case {
    const char *what;
    bool dense_panel;
    double t, f;
    double pivot;
    int negative, tiny;
  } cases[] = {
      {"positive pivot kept", false, 2.0, 2.0, 2.0, 0, 0},
      {"exact zero becomes a dependent row", false, 0.0, 3.0, 0.0, 0, 1},
      {"tiny relative to the formed diagonal", false, 1e-16, 1e2, 0.0, 0, 1},
      {"small but not tiny", false, 1e-12, 1.0, 1e-12, 0, 0},
      {"tiny in a panel with a dense-column row", true, 0.0, 3.0, 1e-10 + 1e-10 * 3.0, 0, 0},
      {"-1e-7 with formed diagonal 0 not negative", false, -1e-7, 0.0, -1e-7, 0, 0},
      {"-2e-6 counted negative, kept", false, -2e-6, 0.0, -2e-6, 1, 0},
      {"negative bound scales with the formed diagonal", false, -5e-6, 10.0, -5e-6, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RuleBench b(3, c.dense_panel);
    double p = -99;
    int negative = -1;
    TickCounter tc{0, 0};
    chol_pivot_check(0, &p, &negative, &b.e, &tc, c.t, c.f);
    EXPECT_DOUBLE_EQ(p, c.pivot);
    EXPECT_EQ(negative, c.negative);
    EXPECT_EQ(b.e.own_neg_pivots, c.negative);
    EXPECT_EQ(b.e.own_tiny_pivots, c.tiny);
    EXPECT_DOUBLE_EQ(b.e.own_min_pivot, c.t);
  }
  // Placement 2 reads the new-to-old array for the dense-row test.
  RuleBench b(3, true);
  b.dense.variant = 2;
  b.perm[2] = 0;  // factor row 2 holds matrix row 0: no dense row by perm
  b.iperm[0] = 2;
  double p;
  int negative;
  TickCounter tc{0, 0};
  chol_pivot_check(0, &p, &negative, &b.e, &tc, 0.0, 1.0);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(b.e.own_tiny_pivots, 1);
}

// Dependent rows on whole matrices in factor order (no reordering), with the
// plain rule (hidden switch) and with the regularised one of the Q source.
TEST_F(CholTest, DependentRowsAndRestoredPivots) {
  struct Case {
    const char *what;
    std::vector<std::tuple<int32_t, int32_t, double>> entries;
    int plain;
    double shift;
    std::vector<double> pivots;
    int tiny, negative;
    double l21;  // L(2,1)
  } cases[] = {
      // Row 1 = row 0 / 2: pivot 1 is exactly 0; the column below it is 0.
      {"plain rule, zero pivot", {{0, 0, 4}, {1, 0, 2}, {2, 0, 2}, {1, 1, 1}, {2, 1, 1}, {2, 2, 3}}, 1, 0, {4, 0, 2}, 1, 0, 0},
      // A significant entry below the zeroed pivot: the regularised rule
      // restores it to max(t, 1e-6); the plain rule zeroes the column.
      {"regularised rule restores", {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 1, 1}, {2, 1, 2}, {2, 2, 5}}, 0, 0,
       {1, 1e-6, 5 - 1 - 1e6}, 1, 1, 1e6},
      {"plain rule zeroes", {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 1, 1}, {2, 1, 2}, {2, 2, 5}}, 1, 0, {1, 0, 4}, 1, 0, 0},
      // An entry between 1e-10 and 1e-6 (|e| + 1) below a zeroed pivot is dropped.
      {"regularised rule drops a small entry", {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 1, 1}, {2, 1, 1 + 1e-8}, {2, 2, 5}},
       0, 0, {1, 0, 4}, 1, 0, 0},
      // The shift applies to the regularised rule only.
      {"shift, regularised", {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}, 0, 0.5, {1.5, 2.5, 3.5}, 0, 0, 0},
      {"shift ignored by the plain rule", {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}, 1, 0.5, {1, 2, 3}, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    param_set_int(env, kParamCholPlainLdlt.number, c.plain);
    param_set_dbl(env, kParamCholPivotShift.number, c.shift);
    SymMatrix m = SymMatrix::from_entries(3, c.entries);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 1, false), 0);
    ASSERT_EQ(h.factor(), 0);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(h.f->diag[k], c.pivots[k], 1e-9 * (1 + std::fabs(c.pivots[k]))) << k;
    EXPECT_EQ(h.f->tiny_pivots, c.tiny);
    EXPECT_EQ(h.f->neg_pivots, c.negative);
    int32_t cnt = 0, rows[3];
    double vals[3];
    TickCounter tc{0, 0};
    chol_get_column(h.f->engine, 1, &cnt, rows, vals, &tc);
    EXPECT_DOUBLE_EQ(vals[0], h.f->diag[1]);  // the first value is the pivot
    if (c.shift != 0) continue;                // diagonal matrices: nothing below
    ASSERT_EQ(cnt, 2);
    EXPECT_EQ(rows[1], 2);
    EXPECT_NEAR(vals[1], c.l21, 1e-9 * (1 + std::fabs(c.l21)));
  }
}

// A consistent singular system: the dependent row is counted and the solve
// still reproduces the right-hand side.
TEST_F(CholTest, ConsistentSingularSystemSolves) {
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  const int32_t n = 40;
  for (int32_t i = 0; i < n - 1; i++) e.emplace_back(i, i, 4.0);
  for (int32_t i = 0; i + 1 < n - 1; i++) e.emplace_back(i + 1, i, -1.0);
  // The last row and column repeat row 0 exactly (integers: exact zero pivot).
  SymMatrix base = SymMatrix::from_entries(n - 1, e);
  std::vector<std::tuple<int32_t, int32_t, double>> all;
  for (int32_t j = 0; j < n - 1; j++)
    for (int64_t k = base.beg[j]; k < base.beg[j] + base.cnt[j]; k++)
      if (base.ind[k] >= j) all.emplace_back(base.ind[k], j, base.val[k]);
  for (int32_t j = 0; j < n - 1; j++)
    for (int64_t k = base.beg[j]; k < base.beg[j] + base.cnt[j]; k++)
      if (base.ind[k] == 0) all.emplace_back(n - 1, j, base.val[k]);
  all.emplace_back(n - 1, n - 1, 4.0);
  SymMatrix m = SymMatrix::from_entries(n, all);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 1, false), 0);
  ASSERT_EQ(h.factor(), 0);
  EXPECT_EQ(h.f->tiny_pivots, 1);
  EXPECT_EQ(h.f->diag[n - 1], 0.0);
  std::vector<double> b = consistent_rhs(m, 4), x;
  ASSERT_EQ(h.solve(b, &x), 0);
  EXPECT_LT(relative_residual(m, x, b), 1e-13);
}

// The spread is the largest pivot over the smallest nonzero magnitude, every
// nonzero pivot taking part: ascending pivots 1..n give n (a minimum that
// skipped pivots raising the maximum would leave 1e75 and a spread near 0).
TEST_F(CholTest, DiagonalSpreadCoversEveryPivot) {
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  for (int32_t i = 0; i < 10; i++) e.emplace_back(i, i, 1.0 + i);
  SymMatrix m = SymMatrix::from_entries(10, e);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 1, false), 0);
  ASSERT_EQ(h.factor(), 0);
  EXPECT_DOUBLE_EQ(h.f->pivot_ratio, 10.0);
  EXPECT_DOUBLE_EQ(h.f->min_pivot, 1.0);
}

// A termination request makes every thread abandon its panels: the status is
// returned, the spread is not written; a later run without it succeeds.
TEST_F(CholTest, TerminationAbandonsThePanels) {
  SymMatrix m = laplacian3d(12, 1e-2);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, threads), 0);
    int flag = 1;
    ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
    EXPECT_EQ(h.factor(), 13);
    EXPECT_EQ(h.f->pivot_ratio, 1.0);
    flag = 0;
    ASSERT_EQ(h.factor(), 0);
    EXPECT_GT(h.f->pivot_ratio, 1.0);
    ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  }
}

// Set-up with more threads than the factor record was laid out for would
// write past its per-thread areas and run without done flags: the count is
// held to the record's.
TEST_F(CholTest, MoreThreadsThanTheRecordAreClamped) {
  SymMatrix m = laplacian3d(12, 1e-2);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 2), 0);
  ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, 8), 0);
  EXPECT_EQ(h.threads(), 2);
  ASSERT_EQ(h.factor(), 0);
  std::vector<double> b = consistent_rhs(m, 1), x;
  ASSERT_EQ(h.solve(b, &x), 0);
  EXPECT_LT(relative_residual(m, x, b), 1e-12);
  // A record made for one thread has no done flags and stays at one thread.
  CholHarness one;
  ASSERT_EQ(one.setup(env, m, 1), 0);
  ASSERT_EQ(chol_init(env, nullptr, one.f, nullptr, 4), 0);
  EXPECT_EQ(one.threads(), 1);
  EXPECT_EQ(one.f->done, nullptr);
}

// Resizing keeps the tick counters of the records that stay and creates
// counters only for the new ones.
TEST_F(CholTest, ResizeKeepsCounters) {
  SymMatrix m = random_spd(80, 0.05, 2);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 4), 0);
  ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, 2), 0);
  TickCounter *master = h.f->engine[0].own_ticks, *second = h.f->engine[1].own_ticks;
  ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, 4), 0);
  EXPECT_EQ(h.f->engine[0].own_ticks, master);
  EXPECT_EQ(h.f->engine[1].own_ticks, second);
  EXPECT_NE(h.f->engine[3].own_ticks, nullptr);
  ASSERT_EQ(h.factor(), 0);
  std::vector<double> b = consistent_rhs(m, 1), x;
  ASSERT_EQ(h.solve(b, &x), 0);
  EXPECT_LT(relative_residual(m, x, b), 1e-12);
}

// An empty factor (every row dependent upstream) is nothing to factor or
// solve; a missing engine or context is refused, not dereferenced.
TEST_F(CholTest, EmptyFactorAndMissingEngine) {
  SymMatrix m;
  m.beg.push_back(0);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 1, false), 0);
  EXPECT_EQ(h.factor(), 0);
  double x = 1;
  TickCounter tc{0, 0};
  EXPECT_EQ(chol_forward_solve(h.f, &x, &tc), 0);
  EXPECT_EQ(chol_backward_solve2(h.f, &x, &x, &tc), 0);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(chol_factorize(nullptr, &tc), ZRVERR_NULL_POINTER);
  FactorContext ctx{};
  EXPECT_EQ(chol_factorize(&ctx, &tc), ZRVERR_NULL_POINTER);
  EXPECT_EQ(chol_forward_solve(nullptr, &x, &tc), ZRVERR_NULL_POINTER);
  CholEngine *none = nullptr;
  chol_free(&none, &tc);  // nothing to do
}

// Every allocation of set-up failing in turn: the status is 1001, the factor
// keeps no engine, nothing leaks (ASan), and set-up succeeds afterwards.
TEST_F(CholTest, SetupAllocationFailuresReleaseEverything) {
  SymMatrix m = random_spd(60, 0.1, 8);
  for (int64_t nth = 1;; nth++) {
    CholHarness h;
    ASSERT_EQ(h.setup(env, m, 3), 0);
    chol_free(&h.f->engine, &h.ticks);
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = chol_init(env, nullptr, h.f, nullptr, 3);
      fired = fail.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      break;
    }
    SCOPED_TRACE(nth);
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    EXPECT_EQ(h.f->engine, nullptr);
    ASSERT_EQ(chol_init(env, nullptr, h.f, nullptr, 3), 0);
    ASSERT_EQ(h.factor(), 0);
  }
}

// The timing line of a factorization: none at display level 1, one per
// factorization at level 2; none after a terminated run.
TEST_F(CholTest, TimingLineAtDisplayTwo) {
  std::string results;
  msg_add_func_destination(env, env->chan_results, &results,
                           [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
  SymMatrix m = random_spd(50, 0.1, 3);
  CholHarness h;
  ASSERT_EQ(h.setup(env, m, 1), 0);
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 1);
  results.clear();
  ASSERT_EQ(h.factor(), 0);
  EXPECT_EQ(results, "");
  param_set_int(env, ZRV_PARAM_BARDISPLAY, 2);
  ASSERT_EQ(h.factor(), 0);
  ASSERT_EQ(h.factor(), 0);
  size_t lines = 0;
  for (size_t at = 0; (at = results.find("for iteration (", at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, 2u) << results;
  EXPECT_EQ(results.rfind("       ", 0), 0u) << results;
  EXPECT_NE(results.find("Mflops for lin. solve)\n"), std::string::npos) << results;
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  results.clear();
  EXPECT_EQ(h.factor(), 13);
  EXPECT_EQ(results, "");
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
}
