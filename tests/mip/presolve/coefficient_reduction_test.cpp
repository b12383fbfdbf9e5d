// Coefficient reduction by LP on presolve records of small MIPs: hand-solved
// reductions, the rows left alone or not considered, the removal of rows
// that can never be violated, the knapsack cache, the enumeration's limits
// and, on random knapsack rows over binaries and small-range integers, the
// same set of integer points before and after (brute force). The point
// enumeration is checked on its own against the maximal feasible and
// minimal infeasible points of random knapsacks.
#include "mip/presolve/coefficient_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/knapsack_points.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/model_fixture.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/coef_reduction_cache.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "solution/query.h"

namespace {

struct SmallRow {
  std::vector<double> a;
  char sense;
  double rhs;
};

// A MIP over columns of the given types and bounds.
struct SmallMip {
  std::string types;
  std::vector<double> lb, ub;
  std::vector<SmallRow> rows;
};

SmallMip binaries(int n, std::vector<SmallRow> rows) {
  return SmallMip{std::string(static_cast<size_t>(n), 'B'), std::vector<double>(static_cast<size_t>(n), 0.0),
                 std::vector<double>(static_cast<size_t>(n), 1.0), std::move(rows)};
}

bool holds(const std::vector<double> &a, char sense, double rhs, const std::vector<double> &x) {
  double act = 0;
  for (size_t j = 0; j < a.size(); ++j) act += a[j] * x[j];
  const double tol = 1e-7 * (1 + std::fabs(rhs));
  return sense == 'L' ? act <= rhs + tol : sense == 'G' ? act >= rhs - tol : std::fabs(act - rhs) <= tol;
}

// Calls fn on every integer point of the box (columns with type 'C' fixed at
// their lower bound).
template <class Fn> void for_each_point(const SmallMip &s, Fn &&fn) {
  const size_t n = s.types.size();
  std::vector<double> x(n);
  for (size_t j = 0; j < n; ++j) x[j] = s.lb[j];
  while (true) {
    fn(x);
    size_t j = 0;
    while (j < n && (s.types[j] == 'C' || x[j] >= s.ub[j])) {
      x[j] = s.lb[j];
      ++j;
    }
    if (j == n) return;
    x[j] += 1;
  }
}

class CoefReduction : public ModelTest {
 protected:
  Problem *lp = nullptr;
  PresolveData *d = nullptr;
  SmallMip mip;
  int saved_checks = 0;

  // Debug builds check the activity invariant after every presolve
  // primitive the pass calls.
  void SetUp() override {
    ModelTest::SetUp();
    saved_checks = presolve_debug_checks;
    presolve_debug_checks = 1;
  }
  void TearDown() override {
    release();
    presolve_debug_checks = saved_checks;
    ModelTest::TearDown();
  }
  void release() {
    if (lp) {
      if (lp->presolve) lp->presolve->sync_state = 0;
      presolve_free_data(env, lp);
      lp_free(env, &lp);
    }
    d = nullptr;
  }

  // Loads the MIP and sets up its presolve record with the row activities.
  void start(const SmallMip &s) {
    release();
    mip = s;
    DenseModel m;
    m.obj.assign(s.types.size(), 1.0);
    m.lb = s.lb;
    m.ub = s.ub;
    for (const SmallRow &r : s.rows) {
      m.a.push_back(r.a);
      m.sense.push_back(r.sense);
      m.rhs.push_back(r.rhs);
    }
    lp = empty();
    ASSERT_EQ(load(lp, m, false), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, lp, s.types.data()), 0);
    ASSERT_EQ(presolve_setup(env, lp, 1, 0), 0);
    d = lp->presolve;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->is_mip, 1);
    presolve_reset_row_activity(d, lp_ticks(env));
  }

  int reduce(CoefReductionStats *stats = nullptr) { return coefred_reduce_rows(env, d, stats); }

  bool removed(int r) const { return d->row_active[r] < 0; }
  // Row r of the working problem over the columns.
  std::vector<double> row(int r) const {
    std::vector<double> a(mip.types.size(), 0.0);
    for (int64_t p = d->row_beg[r]; p < d->row_end[r]; ++p)
      if (d->col_active[d->row_ind[p]] > 0) a[static_cast<size_t>(d->row_ind[p])] += d->row_val[p];
    return a;
  }
  // The column-wise copy holds the same entries as the rows.
  void expect_column_copy_matches() const {
    std::vector<std::vector<double>> by_col(static_cast<size_t>(d->row_count),
                                            std::vector<double>(mip.types.size(), 0.0));
    for (int32_t j = 0; j < d->col_count; ++j)
      for (int64_t p = d->col_beg[j]; p < d->col_end[j]; ++p)
        if (d->row_active[d->col_ind[p]] > 0) by_col[static_cast<size_t>(d->col_ind[p])][static_cast<size_t>(j)] += d->col_val[p];
    for (int32_t r = 0; r < d->row_count; ++r)
      if (!removed(r)) EXPECT_EQ(by_col[static_cast<size_t>(r)], row(r)) << "row " << r;
  }
  // Every integer point of the box satisfies row r now exactly when it
  // satisfied the given row.
  void expect_same_points(int r, int *differ = nullptr) const {
    const SmallRow &given = mip.rows[static_cast<size_t>(r)];
    const std::vector<double> a = row(r);
    int bad = 0;
    for_each_point(mip, [&](const std::vector<double> &x) {
      const bool before = holds(given.a, given.sense, given.rhs, x);
      const bool after = removed(r) || holds(a, d->row_sense[r], d->row_rhs[r], x);
      bad += before != after;
    });
    if (differ) *differ = bad;
    else EXPECT_EQ(bad, 0) << "row " << r;
  }
};

// ---------------------------------------------------------------------------
// Hand-solved reductions.
//
// 3x + 2y + 2z <= 4 over binaries: the items y, z (weight 2) and x (3, which
// cannot share the capacity with another item and is raised to 4) give the
// classes (2, m 2) and (4, m 1). Maximal feasible points (2, 0) and (0, 1),
// minimal infeasible (1, 1): 2 a0 <= beta, a1 <= beta, a0 + a1 >= beta + 1,
// least beta 2 with a0 = 1, a1 = 2: 2x + y + z <= 2 (four values changed).
// The same knapsack reached through a 'G' row, a complemented column and
// shifted general-integer bounds gives the same reduction in their terms.
TEST_F(CoefReduction, HandSolvedRowsBecomeTheirReduction) {
  struct Case {
    const char *name;
    SmallMip s;
    std::vector<double> a;
    double rhs;
  };
  const std::vector<Case> cases = {
      {"L row", binaries(3, {{{3, 2, 2}, 'L', 4}}), {2, 1, 1}, 2},
      {"G row", binaries(3, {{{-3, -2, -2}, 'G', -4}}), {-2, -1, -1}, -2},
      // -2y = 2(1 - y) - 2: y complemented.
      {"complemented", binaries(3, {{{3, -2, 2}, 'L', 2}}), {2, -1, 1}, 1},
      // x in [5, 6], z in [-1, 0]: x - 5 and z + 1 are the binaries.
      {"shifted", SmallMip{"IBI", {5, 0, -1}, {6, 1, 0}, {{{3, 2, 2}, 'L', 17}}}, {2, 1, 1}, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.s);
    CoefReductionStats st{};
    ASSERT_EQ(reduce(&st), 0);
    EXPECT_EQ(st.rows_rewritten, 1);
    EXPECT_EQ(st.lps_solved, 1);
    EXPECT_EQ(row(0), c.a);
    EXPECT_DOUBLE_EQ(d->row_rhs[0], c.rhs);
    EXPECT_EQ(d->coefs_changed, 4);
    EXPECT_EQ(d->row_int_count[0], 3);
    expect_column_copy_matches();
    expect_same_points(0);
  }
  // The child's settings never reach the user's.
  EXPECT_EQ(kParamEprhs.get(env), kParamEprhs.def);
  EXPECT_EQ(kParamEpopt.get(env), kParamEpopt.def);
  EXPECT_EQ(kParamItlim.get(env), kParamItlim.def);
}

// A column that can only be 0 keeps the row from being relaxed: in
// 2x + 2y + 7z <= 4 the item z does not fit at all. Lowering its weight to
// the capacity (the rule for items that fit alone) would admit z = 1;
// instead its class says z = 0, the class of x and y is full in every
// feasible point (an 'L' row in the LP), and the row becomes z <= 0.
TEST_F(CoefReduction, AnItemHeavierThanTheCapacityStaysExcluded) {
  start(binaries(3, {{{2, 2, 7}, 'L', 4}}));
  ASSERT_EQ(reduce(), 0);
  EXPECT_EQ(row(0), (std::vector<double>{0, 0, 1}));
  EXPECT_DOUBLE_EQ(d->row_rhs[0], 0);
  expect_same_points(0);
}

// The lightest item is raised only when it can take a single unit: in
// x + 5y + 7z <= 5 with x in 0..5 the point x = 5 stays feasible.
TEST_F(CoefReduction, ALightGeneralIntegerIsNotRaised) {
  start(SmallMip{"IBB", {0, 0, 0}, {5, 1, 1}, {{{1, 5, 7}, 'L', 5}}});
  ASSERT_EQ(reduce(), 0);
  expect_same_points(0);
}

// Rows left alone (entries and right-hand side as given) and rows the pass
// removes because no point of the box violates them.
TEST_F(CoefReduction, RowsLeftAloneOrRemoved) {
  struct Case {
    const char *name;
    SmallMip s;
    bool gone;
  };
  const std::vector<Case> cases = {
      // 3 + 3 > 4 raises both weights to 4: a single class.
      {"one class", binaries(2, {{{3, 3}, 'L', 4}}), false},
      {"continuous column", SmallMip{"BBBC", {0, 0, 0, 0}, {1, 1, 1, 1}, {{{3, 2, 2, 1}, 'L', 4}}}, false},
      {"equality", binaries(3, {{{3, 2, 2}, 'E', 4}}), false},
      {"single entry", binaries(1, {{{3}, 'L', 2}}), false},
      {"range 1e6", SmallMip{"IBB", {0, 0, 0}, {1e6, 1, 1}, {{{3, 2, 2}, 'L', 4}}}, false},
      {"lower bound 1e6", SmallMip{"IBB", {1e6, 0, 0}, {1e6 + 1, 1, 1}, {{{3, 2, 2}, 'L', 3e6 + 4}}}, false},
      {"upper bound -1e6", SmallMip{"IBB", {-1e6 - 1, 0, 0}, {-1e6, 1, 1}, {{{-3, 2, 2}, 'L', 3e6 + 4}}}, false},
      // Unit weights whose gaps class 0 fills: 1 x1 + 1 x2 + 2 x3 <= 2.
      {"unit class fills the gaps", binaries(3, {{{1, 1, 2}, 'L', 2}}), false},
      {"redundant L", binaries(3, {{{3, 2, -2}, 'L', 5}}), true},
      {"redundant G", binaries(2, {{{1, -1}, 'G', -1}}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.s);
    const std::vector<double> before = row(0);
    CoefReductionStats st{};
    ASSERT_EQ(reduce(&st), 0);
    EXPECT_EQ(st.rows_rewritten, 0);
    EXPECT_EQ(st.lps_solved, 0);
    EXPECT_EQ(removed(0), c.gone);
    EXPECT_EQ(st.rows_removed, c.gone ? 1 : 0);
    if (!c.gone) {
      EXPECT_EQ(row(0), before);
      EXPECT_EQ(d->row_rhs[0], c.s.rows[0].rhs);
    }
    EXPECT_EQ(d->coefs_changed, 0);
  }
}

// Integral weights whose LP gives fractional coefficients: the row stays as
// it is, and the cache remembers it unchanged. (Five classes of general
// integers; the LP's duals come out with a_0 = 2.5.)
TEST_F(CoefReduction, AFractionalResultOfIntegralWeightsIsNotUsed) {
  const SmallMip s{"IIIII", {0, 0, 0, 0, 0}, {2, 3, 2, 2, 2}, {{{15, 26, 47, 58, 60}, 'L', 114}}};
  start(s);
  CoefReductionStats st{};
  ASSERT_EQ(reduce(&st), 0);
  EXPECT_EQ(st.lps_solved, 1);
  EXPECT_EQ(st.rows_rewritten, 0);
  EXPECT_EQ(row(0), s.rows[0].a);
  EXPECT_EQ(d->row_rhs[0], 114);
  ASSERT_NE(d->coef_reduce_record, nullptr);
  EXPECT_EQ(d->coef_reduce_record->key_count, 1);
  EXPECT_EQ(d->coef_reduce_record->changed[0], 0);
}

// The knapsack of a row met a second time (here through other columns, a
// complemented one among them) is answered by the cache: one LP for both
// rows; the reduced rows are stored as knapsacks of their own.
TEST_F(CoefReduction, AKnapsackMetAgainSolvesNoLp) {
  SmallMip s = binaries(6, {{{3, 2, 2, 0, 0, 0}, 'L', 4}, {{0, 0, 0, 2, -3, 2}, 'L', 1}});
  start(s);
  CoefReductionStats st{};
  ASSERT_EQ(reduce(&st), 0);
  EXPECT_EQ(st.rows_rewritten, 2);
  EXPECT_EQ(st.lps_solved, 1);
  EXPECT_EQ(st.cache_hits, 1);
  EXPECT_EQ(row(1), (std::vector<double>{0, 0, 0, 1, -2, 1}));
  EXPECT_DOUBLE_EQ(d->row_rhs[1], 0);
  expect_same_points(0);
  expect_same_points(1);
  ASSERT_NE(d->coef_reduce_record, nullptr);
  EXPECT_EQ(d->coef_reduce_record->key_count, 2);  // the knapsack and its reduction
  // A second pass finds nothing more to do.
  ASSERT_EQ(reduce(&st), 0);
  EXPECT_EQ(st.rows_rewritten, 0);
  EXPECT_EQ(st.lps_solved, 0);
}

// With the work lists live only the rows listed for the round are taken,
// and a rewritten row and its columns are listed for the next one.
TEST_F(CoefReduction, WorkListsLimitThePassToTheChangedRows) {
  start(binaries(6, {{{3, 2, 2, 0, 0, 0}, 'L', 4}, {{0, 0, 0, 3, 2, 2}, 'L', 4}}));
  ASSERT_EQ(presolve_lists_create(d), 0);
  d->wl_a_rows[0] = 1;  // the round lists row 1 alone
  d->wl_a_row_pos = d->wl_a_row_count = 1;
  d->wl_a_row_mark[0] = 0;
  d->wl_a_col_pos = d->wl_a_col_count = 0;
  for (int j = 0; j < 6; ++j) d->wl_a_col_mark[j] = 0;
  CoefReductionStats st{};
  ASSERT_EQ(reduce(&st), 0);
  EXPECT_EQ(st.rows_rewritten, 1);
  EXPECT_EQ(row(0), (std::vector<double>{3, 2, 2, 0, 0, 0}));
  EXPECT_EQ(row(1), (std::vector<double>{0, 0, 0, 2, 1, 1}));
  EXPECT_EQ(d->wl_a_row_count, 1);  // row 1 was listed already
  EXPECT_EQ(d->wl_a_col_count, 3);  // its columns
  EXPECT_EQ(d->wl_a_row_mark[1], 2);
}

// Sixteen binaries of weights 1000..1015 with room for any eight: 12870
// maximal feasible points, so the enumeration gives up at its 2501st column
// and the row stays as it is, remembered as unchanged.
TEST_F(CoefReduction, TooManyPointsLeaveTheRowAlone) {
  std::vector<double> a;
  for (int j = 0; j < 16; ++j) a.push_back(1000 + j);
  start(binaries(16, {{a, 'L', 8100}}));
  CoefReductionStats st{};
  ASSERT_EQ(reduce(&st), 0);
  EXPECT_EQ(st.rows_rewritten, 0);
  EXPECT_EQ(row(0), a);
  ASSERT_NE(d->coef_reduce_record, nullptr);
  EXPECT_EQ(d->coef_reduce_record->key_count, 1);
  EXPECT_EQ(d->coef_reduce_record->changed[0], 0);
  ASSERT_EQ(reduce(&st), 0);
  EXPECT_EQ(st.cache_hits, 1);
  EXPECT_EQ(st.lps_solved, 0);
}

// Random knapsack rows over binaries and general integers of small ranges
// (integral and fractional coefficients, both senses, shifted bounds): the
// rewritten or removed row admits exactly the integer points it admitted.
// A guard row with a continuous column keeps every column in the model.
TEST_F(CoefReduction, RandomRowsKeepTheirIntegerPoints) {
  std::mt19937 rng(20261228);
  int rewritten = 0, removed_rows = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 5);
    SmallMip s;
    SmallRow r{std::vector<double>(static_cast<size_t>(n + 1), 0.0), rng() % 2 ? 'L' : 'G', 0};
    SmallRow guard{std::vector<double>(static_cast<size_t>(n + 1), 1.0), 'L', 1e9};
    const bool fractional = rng() % 4 == 0;
    double lo = 0, hi = 0;
    for (int j = 0; j < n; ++j) {
      const bool binary = rng() % 3 != 0;
      const double lb = binary ? 0 : static_cast<double>(static_cast<int>(rng() % 4) - 2);
      const double ub = binary ? 1 : lb + 1 + static_cast<double>(rng() % 3);
      s.types += binary ? 'B' : 'I';
      s.lb.push_back(lb);
      s.ub.push_back(ub);
      double a = static_cast<double>(static_cast<int>(rng() % 19) - 9);
      if (a == 0) a = 1;
      if (fractional) a += 0.25 * static_cast<double>(rng() % 4);
      r.a[static_cast<size_t>(j)] = a;
      lo += std::min(a * lb, a * ub);
      hi += std::max(a * lb, a * ub);
    }
    s.types += 'C';
    s.lb.push_back(0);
    s.ub.push_back(1);
    // From a little below the least activity to a little above the greatest.
    const double f = static_cast<double>(rng() % 1200) / 1000.0 - 0.1;
    r.rhs = std::floor(lo + (hi - lo) * f);
    if (fractional) r.rhs += 0.5;
    s.rows = {r, guard};
    SCOPED_TRACE("trial " + std::to_string(trial));
    start(s);
    CoefReductionStats st{};
    ASSERT_EQ(reduce(&st), 0);
    rewritten += st.rows_rewritten;
    removed_rows += st.rows_removed;
    expect_same_points(0);
    EXPECT_FALSE(removed(1));
    if (st.rows_rewritten) expect_column_copy_matches();
  }
  EXPECT_GT(rewritten, 40);
  EXPECT_GT(removed_rows, 10);
}

// A failing allocation anywhere in the pass (child environment, "coeflp",
// the cache, the LP solve) ends it with a status (negated when the primal
// simplex failed) and leaves the row either as given or fully reduced;
// nothing leaks (checked by the sanitizer build).
TEST_F(CoefReduction, AFailingAllocationLeavesARowWholeOrReduced) {
  const SmallMip s = binaries(3, {{{3, 2, 2}, 'L', 4}});
  start(s);
  const int64_t total = allocations_made([&] { reduce(); });
  ASSERT_GT(total, 0);
  int failed = 0, negated = 0;
  for (int64_t k = 1; k <= total; k += std::max<int64_t>(1, total / 80)) {
    start(s);
    int status;
    {
      FailAllocation fail(k);
      status = reduce();
    }
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
    failed += status != 0;
    negated += status < 0;
    const std::vector<double> a = row(0);
    const bool given = a == s.rows[0].a && d->row_rhs[0] == 4;
    const bool reduced = a == std::vector<double>{2, 1, 1} && d->row_rhs[0] == 2;
    EXPECT_TRUE(given || reduced);
    expect_same_points(0);
  }
  EXPECT_GT(failed, negated);
  EXPECT_GT(negated, 0);  // a failed primal solve, its status negated
}

// ---------------------------------------------------------------------------
// The point enumeration on its own, on an LP with k class rows and the
// normalisation row.
class KnapsackPoints : public ModelTest {
 protected:
  Problem *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    ModelTest::TearDown();
  }

  struct Run {
    int status = -1, abort = -1;
    std::vector<int32_t> marks;
    // Columns as (objective, entries over the k + 1 rows), sorted.
    std::vector<std::vector<double>> cols;
  };

  Run points(const std::vector<double> &w, const std::vector<double> &m, bool integral, double b, int pass) {
    const int32_t k = static_cast<int32_t>(w.size());
    if (lp) lp_free(env, &lp);
    lp = empty("coeflp");
    std::vector<double> rhs(static_cast<size_t>(k) + 1, 0.0);
    std::vector<char> sense(static_cast<size_t>(k) + 1, 'E');
    EXPECT_EQ(chg_new_rows(env, lp, k + 1, rhs.data(), sense.data(), nullptr, nullptr), 0);
    std::vector<int32_t> counts(static_cast<size_t>(k)), rows(static_cast<size_t>(k) + 1);
    std::vector<double> values(static_cast<size_t>(k) + 1);
    Run r;
    r.marks.assign(static_cast<size_t>(k), 0);
    r.status = coefred_add_points(env, k, w.data(), m.data(), integral ? 1 : 0, env, b, lp, counts.data(),
                                  rows.data(), values.data(), r.marks.data(), &r.abort, pass, lp_ticks(env));
    const int32_t n = query_get_numcols(lp);
    if (n == 0) return r;
    std::vector<double> obj(static_cast<size_t>(n));
    EXPECT_EQ(query_get_obj(env, lp, obj.data(), 0, n - 1), 0);
    const int64_t space = int64_t{n} * (k + 1);
    std::vector<int64_t> beg(static_cast<size_t>(n));
    std::vector<int32_t> ind(static_cast<size_t>(space));
    std::vector<double> val(static_cast<size_t>(space));
    int64_t nz = 0, surplus = 0;
    EXPECT_EQ(query_get_cols(env, lp, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0, n - 1), 0);
    for (int32_t c = 0; c < n; ++c) {
      std::vector<double> col(static_cast<size_t>(k) + 2, 0.0);
      col[0] = obj[static_cast<size_t>(c)];
      const int64_t e = c + 1 < n ? beg[static_cast<size_t>(c) + 1] : nz;
      for (int64_t p = beg[static_cast<size_t>(c)]; p < e; ++p) col[static_cast<size_t>(ind[static_cast<size_t>(p)]) + 1] = val[static_cast<size_t>(p)];
      r.cols.push_back(col);
    }
    std::sort(r.cols.begin(), r.cols.end());
    return r;
  }

  // Expected columns of pass 1 (feasible maximal points x) or pass 0
  // (infeasible minimal points x), by brute force over the class counts.
  static std::vector<std::vector<double>> expected(const std::vector<double> &w, const std::vector<double> &m,
                                                   double b, int pass) {
    const size_t k = w.size();
    auto weight = [&](const std::vector<double> &x) {
      double s = 0;
      for (size_t j = 0; j < k; ++j) s += w[j] * x[j];
      return s;
    };
    auto feasible = [&](const std::vector<double> &x) { return weight(x) <= b + 1e-9; };
    std::vector<std::vector<double>> out;
    std::vector<double> x(k, 0.0);
    while (true) {
      bool take = pass == 1 ? feasible(x) : !feasible(x);
      for (size_t j = 0; j < k && take; ++j) {
        std::vector<double> y = x;
        if (pass == 1 && x[j] < m[j]) {
          y[j] += 1;
          take = !feasible(y);
        } else if (pass == 0 && x[j] > 0) {
          y[j] -= 1;
          take = feasible(y);
        }
      }
      if (take) {
        std::vector<double> col(k + 2, 0.0);
        col[0] = pass == 1 ? 0 : 1;
        for (size_t j = 0; j < k; ++j) col[j + 1] = pass == 1 ? -x[j] : x[j];
        col[k + 1] = pass == 1 ? 1 : -1;
        out.push_back(col);
      }
      size_t j = 0;
      while (j < k && x[j] >= m[j]) x[j++] = 0;
      if (j == k) break;
      x[j] += 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// With integral weights the capacities are b + 0.5 and S - 0.5: a point of
// weight exactly b is feasible, one of b + 1 is not. The same knapsack
// handled as non-integral with b just below an integer has points it cannot
// tell apart and gives up. A pass whose capacities are both negative adds
// nothing; one whose strict capacity alone is negative gives up.
TEST_F(KnapsackPoints, CapacitiesAndGivingUp) {
  struct Case {
    const char *name;
    std::vector<double> w, m;
    bool integral;
    double b;
    int pass;
    int abort;
    int columns;
  };
  const double eps = kParamEprhs.get(env);
  const std::vector<Case> cases = {
      {"integral pass 1", {1, 2}, {2, 1}, true, 2, 1, 0, 2},    // (2, 0), (0, 1)
      {"integral pass 0", {1, 2}, {2, 1}, true, 2, 0, 0, 1},    // (1, 1)
      {"ambiguous", {1, 2}, {2, 1}, false, 2 - 5 * eps / 10, 1, 1, 0},
      {"clear", {1, 2}, {2, 1}, false, 2, 1, 0, 2},
      {"both negative", {1, 2}, {2, 1}, false, -1, 1, 0, 0},
      {"strict negative", {1, 2}, {2, 1}, false, -eps, 1, 1, 0},
      {"pass 0 both negative", {1, 2}, {2, 1}, true, 10, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = points(c.w, c.m, c.integral, c.b, c.pass);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.abort, c.abort);
    EXPECT_EQ(static_cast<int>(r.cols.size()), c.columns);
    if (!c.abort && c.integral) EXPECT_EQ(r.cols, expected(c.w, c.m, c.b, c.pass));
  }
}

// Pass 1 marks the classes some maximal feasible point leaves below their
// multiplicity: with weights 2 (m 2) and 7 (m 1) and capacity 4 the only
// maximal point (2, 0) fills class 0.
TEST_F(KnapsackPoints, MarksClassesNotAlwaysFull) {
  Run r = points({2, 7}, {2, 1}, true, 4, 1);
  EXPECT_EQ(r.abort, 0);
  EXPECT_EQ(r.marks, (std::vector<int32_t>{0, 1}));
  r = points({2, 4}, {2, 1}, true, 4, 1);
  EXPECT_EQ(r.marks, (std::vector<int32_t>{1, 1}));
}

// Sixteen classes of one unit with room for any eight give up at the 2501st
// column, which stays in the LP.
TEST_F(KnapsackPoints, GivesUpAfter2500Columns) {
  std::vector<double> w, m(16, 1.0);
  for (int j = 0; j < 16; ++j) w.push_back(1000 + j);
  const Run r = points(w, m, true, 8100, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.abort, 1);
  EXPECT_EQ(static_cast<int>(r.cols.size()), kKnapsackPointColumns + 1);
}

// Random knapsacks with integral weights: pass 1 gives exactly the maximal
// feasible points, pass 0 exactly the minimal infeasible ones.
TEST_F(KnapsackPoints, RandomKnapsacksGiveExactlyTheExtremePoints) {
  std::mt19937 rng(977);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t k = 1 + rng() % 5;
    std::vector<double> w, m;
    double total = 0;
    for (size_t j = 0; j < k; ++j) {
      double next = (w.empty() ? 0 : w.back()) + 1 + static_cast<double>(rng() % 6);
      w.push_back(next);
      m.push_back(1 + static_cast<double>(rng() % 3));
      total += w.back() * m.back();
    }
    const double b = std::floor(total * static_cast<double>(rng() % 100) / 100.0);
    SCOPED_TRACE("trial " + std::to_string(trial));
    for (int pass = 1; pass >= 0; --pass) {
      const Run r = points(w, m, true, b, pass);
      ASSERT_EQ(r.status, 0);
      ASSERT_EQ(r.abort, 0);
      EXPECT_EQ(r.cols, expected(w, m, b, pass)) << "pass " << pass;
    }
  }
}

// ---------------------------------------------------------------------------
// The cache on its own: a committed key is found by an equal one only, with
// its result when it changed; a key differing only in its multiplicities is
// another knapsack; growth beyond the initial key capacity keeps every key.
TEST(CoefReductionCache, FindsEqualKeysOnlyAndGrows) {
  CoefReductionCache *c = nullptr;
  ASSERT_EQ(coefred_cache_create(&c), 0);
  const double w[] = {2, 4, 4}, m[] = {2, 1, 0}, m2[] = {2, 2, 0}, res[] = {1, 2, 2};
  double out[3] = {0, 0, 0};
  int32_t changed = 7;
  ASSERT_EQ(coefred_cache_lookup(c, 3, w, m, &changed, out, tick_default_counter()), 0);
  EXPECT_EQ(changed, -1);
  ASSERT_EQ(coefred_cache_commit(c, 4, res, tick_default_counter()), 0);
  ASSERT_EQ(coefred_cache_lookup(c, 3, w, m, &changed, out, tick_default_counter()), 0);
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(res, res + 3));
  ASSERT_EQ(coefred_cache_lookup(c, 3, w, m2, &changed, out, tick_default_counter()), 0);
  EXPECT_EQ(changed, -1);
  ASSERT_EQ(coefred_cache_lookup(c, 2, w, m, &changed, out, tick_default_counter()), 0);
  EXPECT_EQ(changed, -1);
  EXPECT_EQ(coefred_cache_commit(c, 0, nullptr, tick_default_counter()), 0);
  EXPECT_EQ(coefred_cache_commit(c, 0, nullptr, tick_default_counter()), ZRVERR_BAD_ARGUMENT);  // nothing pending
  // Past the initial key and value capacities.
  for (int i = 0; i < 4 * kCoefCacheKeys; ++i) {
    const double wi[] = {1, static_cast<double>(i) + 2, 100}, mi[] = {3, 1, 0};
    ASSERT_EQ(coefred_cache_lookup(c, 3, wi, mi, &changed, nullptr, tick_default_counter()), 0);
    ASSERT_EQ(changed, -1);
    ASSERT_EQ(coefred_cache_commit(c, i % 2, wi, tick_default_counter()), 0);
  }
  EXPECT_EQ(c->key_count, 2 + 4 * kCoefCacheKeys);
  for (int i = 0; i < 4 * kCoefCacheKeys; i += 997) {
    const double wi[] = {1, static_cast<double>(i) + 2, 100}, mi[] = {3, 1, 0};
    ASSERT_EQ(coefred_cache_lookup(c, 3, wi, mi, &changed, out, tick_default_counter()), 0);
    EXPECT_EQ(changed, i % 2);
  }
  coefred_cache_free(&c);
  EXPECT_EQ(c, nullptr);
}

}  // namespace
