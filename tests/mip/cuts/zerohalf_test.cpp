// The zero-half separator on hand systems: the odd cycle whose halved sum
// is the hand-derived cut, the row preparation (gcd window, coefficient
// limit, side of an equation by its dual, relaxed and substituted
// columns), the slack rule of the set search, the chained lists, the
// cut-size limits and the budgets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "alloc_failure.h"
#include "hand_kernel.h"
#include "mip/cuts/sep_zerohalf.h"
#include "mip/cuts/zerohalf_system.h"
#include "mip/lp/cut_pool.h"
#include "runtime/errors.h"

namespace {

HandColumn binary(double x) { return {0, 1, 'B', -1, x}; }
HandColumn integer(double lb, double ub, double x) { return {lb, ub, 'I', -1, x}; }
HandColumn continuous(double lb, double ub, double x) { return {lb, ub, 'C', -1, x}; }

struct Pool {
  CutPool *pool = nullptr;
  Pool() { EXPECT_EQ(cutpool_create(nullptr, 10, 100, -2, 0, nullptr, &pool), 0); }
  ~Pool() { cutpool_free(&pool); }
};

struct Prepared {
  ZeroHalfPrepared p{};
  ~Prepared() { zerohalf_prepared_free(&p); }
};

const ZeroHalfSettings kDefault{0, 1e-6};

ZeroHalfCall call_on(HandKernel &hand, CutPool *pool, int64_t cut_budget = 10, const double *duals = nullptr) {
  return ZeroHalfCall{nullptr, nullptr, hand.get(), hand.nrows(), duals, 0, &kDefault, cut_budget, 1000, pool};
}

}  // namespace

// x0 + x1 <= 1, x1 + x2 <= 1, x0 + x2 <= 1 at x = 1/2: every row is tight,
// the three sum to 2 (x0 + x1 + x2) <= 3, and half of it rounded down is
// x0 + x1 + x2 <= 1, which every 0/1 point of the rows satisfies and x
// violates by 1/2.
TEST(ZeroHalfSeparator, OddCycleGivesTheHalvedSum) {
  HandKernel hand({binary(0.5), binary(0.5), binary(0.5)},
                  {{{0, 1}, {1, 1}, 'L', 1}, {{1, 2}, {1, 1}, 'L', 1}, {{0, 2}, {1, 1}, 'L', 1}});
  Pool pool;
  const ZeroHalfCall call = call_on(hand, pool.pool);
  ZeroHalfOutcome out{};
  ASSERT_EQ(zerohalf_collect(&call, &out), 0);
  EXPECT_EQ(out.prepared, 3);
  EXPECT_GE(out.tried, 1);
  ASSERT_EQ(cutpool_live_count(pool.pool), 1);
  Cut *cut = nullptr;
  ASSERT_EQ(cutpool_get_cut(pool.pool, 0, &cut), 0);
  EXPECT_EQ(cut->type, 9);
  EXPECT_EQ(cut->sense, 'L');
  ASSERT_EQ(cut->nnz, 3);
  std::vector<double> a(3, 0.0);
  for (int32_t e = 0; e < cut->nnz; ++e) {
    ASSERT_LT(cut->indices[e], 3);
    a[cut->indices[e]] = cut->values[e];
  }
  ASSERT_GT(a[0], 0);
  for (double v : a) EXPECT_NEAR(v / a[0], 1.0, 1e-9);
  EXPECT_NEAR(cut->rhs / a[0], 1.0, 1e-9);
  // Valid at every 0/1 point of the rows, violated at x.
  for (int mask = 0; mask < 8; ++mask) {
    const int x0 = mask & 1, x1 = (mask >> 1) & 1, x2 = (mask >> 2) & 1;
    if (x0 + x1 > 1 || x1 + x2 > 1 || x0 + x2 > 1) continue;
    EXPECT_LE(a[0] * x0 + a[1] * x1 + a[2] * x2, cut->rhs + 1e-9) << mask;
  }
  EXPECT_GT(0.5 * (a[0] + a[1] + a[2]) - cut->rhs, 0.4 * a[0]);
}

// Which rows enter the system and how: scale (signed: negative for the
// greater-or-equal side) and integral right-hand side of the prepared row.
TEST(ZeroHalfSeparator, RowPreparation) {
  struct Case {
    const char *name;
    std::vector<HandColumn> columns;
    HandRow row;
    std::vector<double> duals;  // empty: none
    int32_t prepared;
    double scale, rhs;
  };
  const std::vector<Case> cases = {
      {"gcd 2 scales the row", {integer(0, 5, 1.3), integer(0, 5, 0.2)}, {{0, 1}, {2, 4}, 'L', 5}, {}, 1, 0.5, 2},
      {"gcd below 0.001", {integer(0, 5, 1.3), integer(0, 5, 0.2)}, {{0, 1}, {1, 0.0001}, 'L', 2}, {}, 0, 0, 0},
      {"scaled coefficient 2000", {integer(0, 5, 1.3), integer(0, 5, 0.2)}, {{0, 1}, {2000, 1}, 'L', 2700}, {}, 0, 0, 0},
      {"scaled coefficient 1000 kept", {integer(0, 5, 1.3), integer(0, 5, 0.2)}, {{0, 1}, {1000, 1}, 'L', 1400}, {}, 1,
       1, 1400},
      {"equation, dual positive: >= side", {binary(0.5), binary(0.5)}, {{0, 1}, {1, 1}, 'E', 1}, {1.0}, 1, -1, -1},
      {"equation, dual negative: <= side", {binary(0.5), binary(0.5)}, {{0, 1}, {1, 1}, 'E', 1}, {-1.0}, 1, 1, 1},
      {"equation, dual zero: <= side", {binary(0.5), binary(0.5)}, {{0, 1}, {1, 1}, 'E', 1}, {0.0}, 1, 1, 1},
      {">= row", {binary(0.5), binary(0.5)}, {{0, 1}, {3, 3}, 'G', 1}, {}, 1, -1.0 / 3, -1},
      // The continuous column relaxes at its lower bound 0.25: 2 x0 <= 2.75.
      {"continuous column relaxed", {integer(0, 5, 1.3), continuous(0.25, 4, 1)}, {{0, 1}, {2, 1}, 'L', 3}, {}, 1, 0.5,
       1},
      // x1 at its upper bound 2 moves 2 to the side: x0 <= 1.
      {"column at a bound substituted", {integer(0, 5, 0.7), integer(0, 2, 2)}, {{0, 1}, {1, 1}, 'L', 3}, {}, 1, 1, 1},
      // x0 above its mid-point is measured from 5: -x0' <= 2 - 5.
      {"column measured from its upper bound", {integer(0, 5, 4.5)}, {{0}, {1}, 'L', 2}, {}, 1, 1, -3},
      {"only columns at bounds", {integer(0, 5, 0), integer(0, 2, 2)}, {{0, 1}, {1, 1}, 'L', 3}, {}, 0, 0, 0},
      {"continuous column unbounded both ways", {integer(0, 5, 1.3), continuous(-1e20, 1e20, 0)},
       {{0, 1}, {1, 1}, 'L', 3}, {}, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HandKernel hand(c.columns, {c.row});
    Prepared prep;
    ASSERT_EQ(zerohalf_prepare(hand.get(), hand.nrows(), c.duals.empty() ? nullptr : c.duals.data(), 1e-6, &prep.p,
                               nullptr),
              0);
    ASSERT_EQ(prep.p.count, c.prepared);
    if (!c.prepared) continue;
    EXPECT_DOUBLE_EQ(prep.p.scale[0], c.scale);
    EXPECT_DOUBLE_EQ(prep.p.rhs[0], c.rhs);
    for (int64_t e = prep.p.begin[0]; e < prep.p.begin[1]; ++e)
      EXPECT_EQ(prep.p.coef[e], std::round(prep.p.coef[e]));
  }
}

// Rows odd in one system column whose sets the search judges: two rows sum
// to an even row with odd side, tried when the total slack is at most 0.8
// (not at 0.85) and nzmax exceeds 0.2 times their kernel length; an even
// side is tried only when switching a bound row to its upper bound keeps
// the weight at most 0.8; a bound row of an unbounded column spoils a set.
TEST(ZeroHalfSeparator, SetSearchRules) {
  struct Case {
    const char *name;
    std::vector<double> rhs, slack;  // one row each, coefficient 1 on the column
    double shifted, upper;           // the column's x' and ub'
    int64_t nzmax;
    int32_t tried;
    size_t rows;                     // prepared rows in the set tried
  };
  const std::vector<Case> cases = {
      {"odd pair, slack 0.8", {1, 0}, {0.4, 0.4}, 0.9, 1e20, 100, 1, 2},
      {"odd pair, slack 0.85", {1, 0}, {0.4, 0.45}, 0.9, 1e20, 100, 0, 0},
      {"odd pair, slack 0 + 0.8", {1, 0}, {0.0, 0.8}, 0.9, 1e20, 100, 1, 2},
      {"even pair, nothing to switch", {1, 1}, {0, 0}, 0.9, 1e20, 100, 0, 0},
      {"odd pair, nzmax at 0.2 of the length", {1, 0}, {0, 0}, 0.9, 1e20, 4, 0, 0},
      {"odd pair, nzmax above 0.2 of the length", {1, 0}, {0, 0}, 0.9, 1e20, 5, 1, 2},
      // Row and bound row: slack 0.1 + 0.45, switched 0.55 + 1 - 0.9.
      {"even, switch to 0.65", {0}, {0.1}, 0.45, 1, 100, 1, 1},
      {"even, switch to 1.0", {0}, {0.1}, 0.1, 1, 100, 0, 0},
      {"odd row and bound row of a finite column", {1}, {0.1}, 0.45, 1, 100, 1, 1},
      {"odd row and bound row of an unbounded column", {1}, {0.1}, 0.45, 1e20, 100, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = int32_t(c.rhs.size());
    std::vector<int64_t> begin(n + 1), length(n, 10);
    for (int32_t k = 0; k <= n; ++k) begin[k] = k;
    const std::vector<int32_t> column(n, 0);
    const std::vector<double> coef(n, 1.0);
    const ZeroHalfRowsView view{n, begin.data(), column.data(), coef.data(), c.rhs.data(), c.slack.data()};
    const double shifted[] = {c.shifted}, upper[] = {c.upper};
    ZeroHalfSystem sys{};
    ASSERT_EQ(zerohalf_system_build(&sys, &view, 1, shifted, nullptr, nullptr), 0);
    ASSERT_EQ(zerohalf_eliminate(nullptr, &sys, nullptr), 0);
    struct Seen {
      int32_t tried = 0;
      std::vector<int32_t> rows;
    } seen;
    auto attempt = [](void *ctx, int32_t count, const int32_t *rows, int32_t *) {
      auto *s = static_cast<Seen *>(ctx);
      ++s->tried;
      s->rows.assign(rows, rows + count);
      return 0;
    };
    // The sets as bit rows and through the heap.
    for (int64_t allowance : {kZeroHalfSetBitsAllowance, int64_t{0}}) {
      seen = Seen{};
      const ZeroHalfSearch search{c.slack.data(), length.data(), shifted, upper, &c.nzmax, allowance, attempt, &seen};
      EXPECT_EQ(zerohalf_search(nullptr, &sys, &search, nullptr), 0);
      EXPECT_EQ(seen.tried, c.tried) << allowance;
      EXPECT_EQ(seen.rows.size(), c.rows) << allowance;
    }
    zerohalf_system_free(&sys);
  }
}

// A list outgrowing its room moves behind the last one with its entries;
// the others stay; a growth whose storage would not fit is refused.
TEST(ZeroHalfSeparator, ChainedListsGrow) {
  const int64_t begin[] = {0, 2, 4};
  const int32_t column[] = {0, 1, 0, 1};
  const double coef[] = {1, 1, 1, 1}, rhs[] = {1, 1}, slack[] = {0, 0};
  const ZeroHalfRowsView view{2, begin, column, coef, rhs, slack};
  const double shifted[] = {0.5, 0.5};
  ZeroHalfSystem sys{};
  ASSERT_EQ(zerohalf_system_build(&sys, &view, 2, shifted, nullptr, nullptr), 0);
  ZeroHalfLists *R = &sys.row_columns;
  ASSERT_EQ(R->length[0], 2);
  const int64_t last_start = R->start[R->last];
  ASSERT_EQ(zerohalf_grow_list(R, 0, 100), 0);
  EXPECT_EQ(R->last, 0);
  EXPECT_GT(R->start[0], last_start);
  EXPECT_GE(R->room[0], 102);
  EXPECT_EQ(zerohalf_list(R, 0)[0], 0);
  EXPECT_EQ(zerohalf_list(R, 0)[1], 1);
  EXPECT_EQ(zerohalf_list(R, 1)[0], 0);
  EXPECT_EQ(zerohalf_list(R, 1)[1], 1);
  EXPECT_EQ(zerohalf_grow_list(R, 1, int64_t{1} << 62), ZRVERR_NO_MEMORY);
  EXPECT_EQ(R->length[1], 2);
  zerohalf_system_free(&sys);
}

// The cut-size limits, and the automatic level without the wide generator
// set keeping nzmax at nzmin; the generator mask at each level.
TEST(ZeroHalfSeparator, LimitsAndGenerators) {
  struct Case {
    int32_t level, landp;
    int64_t nzmin, nzmax;
  };
  // n 1000, 5000 entries over 100 rows: 0.1 n = 100, 10 nnz / m = 500.
  const Case cases[] = {{0, 0, 200, 200}, {0, 2, 200, 600}, {1, 0, 200, 600}, {2, 1, 200, 600}};
  for (const Case &c : cases) {
    int64_t lo = 0, hi = 0;
    zerohalf_limits(1000, 5000, 100, c.level, c.landp, &lo, &hi);
    EXPECT_EQ(lo, c.nzmin) << c.level << " " << c.landp;
    EXPECT_EQ(hi, c.nzmax) << c.level << " " << c.landp;
  }
  EXPECT_EQ(zerohalf_generator_mask(0, true), 1u << 3);
  EXPECT_EQ(zerohalf_generator_mask(2, false), (1u << 1) | (1u << 3) | (1u << 5) | (1u << 6));
  EXPECT_EQ(zerohalf_generator_mask(2, true), 1u | (1u << 1) | (1u << 3) | (1u << 5) | (1u << 6));
}

// Budgets below 1 return at once, before any work; missing arguments answer
// a status rather than crash.
TEST(ZeroHalfSeparator, BudgetsAndBadArguments) {
  HandKernel hand({binary(0.5), binary(0.5), binary(0.5)},
                  {{{0, 1}, {1, 1}, 'L', 1}, {{1, 2}, {1, 1}, 'L', 1}, {{0, 2}, {1, 1}, 'L', 1}});
  Pool pool;
  for (int64_t budget : {int64_t{0}, int64_t{-3}}) {
    const ZeroHalfCall call = call_on(hand, pool.pool, budget);
    ZeroHalfOutcome out{};
    out.prepared = -1;
    EXPECT_EQ(zerohalf_collect(&call, &out), 0);
    EXPECT_EQ(out.prepared, 0);
    EXPECT_EQ(cutpool_live_count(pool.pool), 0);
  }
  EXPECT_EQ(zerohalf_collect(nullptr, nullptr), ZRVERR_NULL_POINTER);
  ZeroHalfCall no_pool = call_on(hand, nullptr);
  EXPECT_EQ(zerohalf_collect(&no_pool, nullptr), ZRVERR_NULL_POINTER);
  int32_t cuts = -1;
  int64_t nonzeros = -1;
  EXPECT_EQ(zerohalf_separate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 10, nullptr, 0, &cuts,
                              &nonzeros),
            0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nonzeros, 0);
  EXPECT_EQ(zerohalf_separate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 5, 10, nullptr, 0, &cuts,
                              &nonzeros),
            0);
  EXPECT_EQ(zerohalf_separate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 5, 10, nullptr, 0,
                              nullptr, &nonzeros),
            ZRVERR_NULL_POINTER);
}

// Every allocation of a collection failing in turn: ZRVERR_NO_MEMORY (or a run that
// did not need it), never a crash, and no cut from a failed run.
TEST(ZeroHalfSeparator, AllocationFailures) {
  HandKernel hand({binary(0.5), binary(0.5), binary(0.5)},
                  {{{0, 1}, {1, 1}, 'L', 1}, {{1, 2}, {1, 1}, 'L', 1}, {{0, 2}, {1, 1}, 'L', 1}});
  Pool pool;
  const ZeroHalfCall call = call_on(hand, pool.pool);
  const int64_t made = allocations_made([&] { zerohalf_collect(&call, nullptr); });
  ASSERT_GT(made, 0);
  for (int64_t nth = 1; nth <= made; ++nth) {
    cutpool_clear(nullptr, pool.pool);
    int st = 0;
    {
      FailAllocation fail(nth);
      st = zerohalf_collect(&call, nullptr);
    }
    if (st) {
      EXPECT_EQ(st, ZRVERR_NO_MEMORY) << nth;
    } else {
      EXPECT_EQ(cutpool_live_count(pool.pool), 1) << nth;
    }
  }
}
