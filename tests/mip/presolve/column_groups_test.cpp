// Parallel integer columns grouped by the duplicate-column pass into a new
// integer column z = sum m_j x_j: the hand-made two-column case at each
// level, multipliers above 10 leaving a group, no second aggregation of a
// group, the switch and the LP road, bad input and column-append limits, and
// on random models of parallel integer columns the same optimum and no new
// points (enumeration), with z carried from the original columns by the
// record.
#include "mip/presolve/column_groups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mip/presolve/mip_reduction_fixture.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"

namespace {

class ColumnGroups : public MipReductionTest {
 protected:
  int32_t given_cols = 0;

  void begin(const DenseModel &m, const std::string &t, int level = -1) {
    start_mip(m, t);
    ASSERT_EQ(kParamVectorGrouping.set(env, level), 0);
    given_cols = d->col_count;
  }
  int pass() { return presolve_duplicate_columns(env, lp); }
  // Light record that sets column z from a row (slack-column form).
  const LightPostsolveRecord *z_record(int32_t z) const {
    for (const LightPostsolveRecord *r = d->light_stack; r; r = r->next)
      if (r->col == z && r->count >= 1 && r->ind[0] == -5) return r;
    return nullptr;
  }
  // The working columns of a given point: added columns as their records
  // set them, the given ones as they are.
  std::vector<double> extend(const std::vector<double> &x) const {
    std::vector<double> w(static_cast<size_t>(d->col_count), 0.0);
    for (int32_t j = 0; j < given_cols; ++j) w[static_cast<size_t>(j)] = x[static_cast<size_t>(j)];
    for (int32_t z = given_cols; z < d->col_count; ++z) {
      const LightPostsolveRecord *r = z_record(z);
      if (!r) continue;
      double s = r->value;
      for (int32_t i = 1; i < r->count; ++i) s += r->val[i] * w[static_cast<size_t>(r->ind[i])];
      w[static_cast<size_t>(z)] = s;
    }
    return w;
  }
  // x (over the working columns) satisfies the kept rows and the bounds of
  // the kept columns; removed columns are not looked at.
  bool working_feasible_kept(const std::vector<double> &x) const {
    for (int32_t r = 0; r < d->row_count; ++r) {
      if (d->row_active[r] < 0) continue;
      double act = 0;
      const std::vector<double> a = row(r);
      for (int32_t j = 0; j < d->col_count; ++j) act += a[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
      if (!holds(act, d->row_sense[r], d->row_rhs[r])) return false;
    }
    return true;
  }
  bool keep_bit(int32_t j, int32_t bit) const { return d->col_keep && (d->col_keep[j] & bit) != 0; }
};

// Columns x1 x2 (the group), x3 x4: rows 2x1 + x2 + x3 >= 1 and
// 4x1 + 2x2 + x4 <= 5; x1 and x2 are parallel (ratio 2) but differ in cost.
DenseModel two_parallel() {
  return dense(1, {1, 3, 2, -1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{2, 1, 1, 0}, {4, 2, 0, 1}}, {'G', 'L'}, {1, 5});
}

TEST_F(ColumnGroups, TwoColumnsBecomeOneIntegerColumnAtEachLevel) {
  struct Case {
    int level;
    std::vector<double> row0, row1;  // over x1 x2 x3 x4 z after the pass
  };
  const std::vector<Case> cases = {
      {-1, {2, 1, 1, 0, 0}, {4, 2, 0, 1, 0}},
      {1, {2, 1, 1, 0, 0}, {4, 2, 0, 1, 0}},
      // Every group entry of a row shares one quotient: the row holds z.
      {2, {0, 0, 1, 0, 1}, {0, 0, 0, 1, 2}},
      {3, {0, 0, 1, 0, 1}, {0, 0, 0, 1, 2}},
      {4, {0, 0, 1, 0, 1}, {0, 0, 0, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    begin(two_parallel(), "BBBB", c.level);
    ASSERT_EQ(pass(), 0);
    ASSERT_EQ(d->col_count, 5);
    ASSERT_EQ(d->row_count, 3);
    const int32_t z = 4, w = 2;
    EXPECT_EQ(d->col_type[z], 'I');
    EXPECT_EQ(d->col_lb[z], 0.0);
    EXPECT_EQ(d->col_ub[z], 3.0);
    EXPECT_EQ(d->col_obj[z], 0.0);
    EXPECT_EQ(d->row_sense[w], 'E');
    EXPECT_EQ(d->row_rhs[w], 0.0);
    EXPECT_EQ(row(w), (std::vector<double>{2, 1, 0, 0, -1}));
    EXPECT_EQ(row(0), c.row0);
    EXPECT_EQ(row(1), c.row1);
    EXPECT_TRUE(keep_bit(0, kKeepGroupMember) && keep_bit(1, kKeepGroupMember));
    EXPECT_FALSE(keep_bit(2, kKeepGroupMember) || keep_bit(3, kKeepGroupMember));
    EXPECT_TRUE(keep_bit(z, kKeepAggregateColumn));
    expect_copies_agree();
    // The record sets z = 2 x1 + x2 from the given columns, and the
    // working problem holds exactly the given points.
    int points = 0;
    for_each_given_point([&](const std::vector<double> &x) {
      const std::vector<double> e = extend(x);
      EXPECT_EQ(e[4], 2 * x[0] + x[1]);
      EXPECT_EQ(given_feasible(x), working_feasible(e));
      ++points;
    });
    EXPECT_EQ(points, 16);
    // A second pass forms no group of the members again.
    ASSERT_EQ(pass(), 0);
    EXPECT_EQ(d->col_count, 5);
    EXPECT_EQ(d->row_count, 3);
  }
}

TEST_F(ColumnGroups, SwitchedOffOrLpFormsNoGroup) {
  begin(two_parallel(), "BBBB", 0);
  ASSERT_EQ(pass(), 0);
  EXPECT_EQ(d->col_count, 4);
  EXPECT_EQ(d->row_count, 2);
  // Parallel continuous columns, and the LP road, report no ratio.
  begin(two_parallel(), "CCBB");
  ASSERT_EQ(pass(), 0);
  EXPECT_EQ(d->col_count, 4);
  next_case();
  start(two_parallel());
  ASSERT_EQ(kParamVectorGrouping.set(env, 2), 0);
  ASSERT_EQ(pass(), 0);
  EXPECT_EQ(d->col_count, 4);
  // The handler alone reports the group ratio only where asked.
  begin(two_parallel(), "BBBB");
  int compared = -1;
  double ratio = -1;
  ASSERT_EQ(presolve_duplicate_column_pair(env, lp, d->col_beg, d->col_end, d->col_ind, d->col_val, 0, 1, &compared,
                                           &ratio),
            0);
  EXPECT_EQ(compared, 0);
  EXPECT_EQ(ratio, 2.0);
  ASSERT_EQ(presolve_duplicate_column_pair(env, lp, d->col_beg, d->col_end, d->col_ind, d->col_val, 1, 0, &compared,
                                           &ratio),
            0);
  EXPECT_EQ(ratio, 0.5);
}

// Three parallel columns 12v, 3v, v (x4 has another support): 12v is never a
// member; the others form z = 3 x2 + x3 (whichever order the run compares
// them in).
TEST_F(ColumnGroups, LargeMultipliersLeaveTheGroup) {
  const DenseModel m = dense(1, {1, 2, 4, 1}, {0, 0, 0, 0}, {1, 1, 1, 3}, {{12, 3, 1, 1}, {24, 6, 2, 0}},
                             {'L', 'G'}, {14, -2});
  begin(m, "BBBI");
  ASSERT_EQ(pass(), 0);
  ASSERT_EQ(d->col_count, 5);
  EXPECT_EQ(row(2), (std::vector<double>{0, 3, 1, 0, -1}));
  EXPECT_FALSE(keep_bit(0, kKeepGroupMember));
  EXPECT_EQ(d->col_lb[4], 0.0);
  EXPECT_EQ(d->col_ub[4], 4.0);
  for_each_given_point([&](const std::vector<double> &x) { EXPECT_EQ(given_feasible(x), working_feasible(extend(x))); });
}

// Rows rewritten by level: a group z = x1 + 2 x2 + 3 x3 of nearly parallel
// columns; row 0 has one quotient a_j / m_j for all three (1), row 1 the
// quotients 1, 1, 1.01. Level 2 rewrites row 0 only, levels 3 and 4 row 1
// too by its run of two (x1 becomes z, x2 cancels, x3 keeps 0.03).
TEST_F(ColumnGroups, RowsRewrittenByLevel) {
  const PresolveColumnGroupOps *ops = presolve_modules_column_groups();
  ASSERT_NE(ops, nullptr);
  const DenseModel m =
      dense(1, {1, -1, 2, 1}, {0, 0, 0, 0}, {1, 1, 1, 2}, {{1, 2, 3, 1}, {1, 2, 3.03, -1}}, {'L', 'G'}, {4, 1});
  const int64_t start[2] = {0, 3};
  const int32_t col[3] = {0, 1, 2};
  const double mult[3] = {1, 2, 3};
  const PresolveColumnGroups g{.count = 1, .start = start, .col = col, .mult = mult};
  struct Case {
    int level;
    std::vector<double> row0, row1;  // over x1 x2 x3 x4 z
  };
  const std::vector<Case> cases = {
      {1, {1, 2, 3, 1, 0}, {1, 2, 3.03, -1, 0}},
      {2, {0, 0, 0, 1, 1}, {1, 2, 3.03, -1, 0}},
      {3, {0, 0, 0, 1, 1}, {0, 0, 3.03 - 3, -1, 1}},
      {4, {0, 0, 0, 1, 1}, {0, 0, 3.03 - 3, -1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    begin(m, "BBBI");
    ASSERT_EQ(ops->aggregate(env, lp, c.level, &g), 0);
    EXPECT_EQ(row(2), (std::vector<double>{1, 2, 3, 0, -1}));
    EXPECT_EQ(d->col_ub[4], 6.0);
    EXPECT_EQ(row(0), c.row0);
    ASSERT_EQ(row(1).size(), c.row1.size());
    for (size_t j = 0; j < c.row1.size(); ++j) EXPECT_NEAR(row(1)[j], c.row1[j], 1e-12) << j;
    expect_copies_agree();
    for_each_given_point([&](const std::vector<double> &x) { EXPECT_EQ(given_feasible(x), working_feasible(extend(x))); });
  }
}

// The aggregation called with groups of its own: a group left with one
// member (12 over the divisor) and a group aggregated before get a column
// fixed at zero and an empty row, their members bit 19; bad groups and the
// column-count limit end it with a status and no change.
TEST_F(ColumnGroups, FailedGroupsAndBadInput) {
  const PresolveColumnGroupOps *ops = presolve_modules_column_groups();
  ASSERT_NE(ops, nullptr);
  begin(two_parallel(), "BBBB");
  const int64_t start1[2] = {0, 2};
  const int32_t col1[2] = {0, 1};
  const double twelve[2] = {12, 1};
  const PresolveColumnGroups g12{.count = 1, .start = start1, .col = col1, .mult = twelve};
  ASSERT_EQ(ops->aggregate(env, lp, 4, &g12), 0);
  ASSERT_EQ(d->col_count, 5);
  EXPECT_EQ(d->col_lb[4], 0.0);
  EXPECT_EQ(d->col_ub[4], 0.0);
  EXPECT_FALSE(d->row_active[2] > 0);
  EXPECT_FALSE(keep_bit(0, kKeepGroupMember));
  EXPECT_TRUE(keep_bit(1, kKeepGroupMember));
  EXPECT_EQ(row(0), (std::vector<double>{2, 1, 1, 0, 0}));

  const double two[2] = {2, 1};
  const PresolveColumnGroups g2{.count = 1, .start = start1, .col = col1, .mult = two};
  begin(two_parallel(), "BBBB");
  ASSERT_EQ(ops->aggregate(env, lp, 1, &g2), 0);
  ASSERT_EQ(d->row_active[2], 3);
  // The same members again: row 2 already defines them.
  ASSERT_EQ(ops->aggregate(env, lp, 1, &g2), 0);
  ASSERT_EQ(d->col_count, 6);
  EXPECT_EQ(d->col_ub[5], 0.0);
  EXPECT_FALSE(d->row_active[3] > 0);

  begin(two_parallel(), "BBBB");
  EXPECT_EQ(ops->aggregate(env, lp, 1, nullptr), ZRVERR_NULL_POINTER);
  const int64_t backwards[2] = {2, 0};
  const PresolveColumnGroups bad{.count = 1, .start = backwards, .col = col1, .mult = two};
  EXPECT_EQ(ops->aggregate(env, lp, 1, &bad), ZRVERR_BAD_ARGUMENT);
  // Members out of range or repeated are not members.
  const int32_t odd[3] = {-1, 9, 0};
  const int64_t start3[2] = {0, 3};
  const double mult3[3] = {1, 1, 1};
  const PresolveColumnGroups outside{.count = 1, .start = start3, .col = odd, .mult = mult3};
  ASSERT_EQ(ops->aggregate(env, lp, 1, &outside), 0);
  EXPECT_EQ(d->col_ub[4], 0.0);
  // Columns past 2^31 - 1: the size-limit status before anything changes.
  begin(two_parallel(), "BBBB");
  const int32_t n = d->col_count;
  d->col_count = INT32_MAX;
  EXPECT_EQ(ops->aggregate(env, lp, 1, &g2), ZRVERR_SIZE_LIMITS);
  d->col_count = n;
  EXPECT_EQ(d->row_count, 2);
  EXPECT_FALSE(keep_bit(0, kKeepGroupMember));
}

// A random model of one to three rows whose three to six integer columns
// (binaries and [0, 2] integers) are multiples 1, 2, 3, -1, 1/2 or 4 of two
// base vectors; types receives the column types.
DenseModel random_parallel_model(std::mt19937 &rng, std::string *types_out) {
  std::uniform_int_distribution<int> coef(-3, 3), cost(-4, 4), pick(0, 5), rows_n(1, 3), cols_n(3, 6);
  const double factors[6] = {1, 2, 3, -1, 0.5, 4};
  const int m = rows_n(rng), n = cols_n(rng);
  std::vector<std::vector<double>> base(2, std::vector<double>(static_cast<size_t>(m)));
  for (auto &b : base)
    for (double &v : b) v = coef(rng) == 0 ? 1 : coef(rng);
  DenseModel g = dense(1, std::vector<double>(static_cast<size_t>(n)), std::vector<double>(static_cast<size_t>(n)),
                       std::vector<double>(static_cast<size_t>(n)),
                       std::vector<std::vector<double>>(static_cast<size_t>(m), std::vector<double>(n)),
                       std::vector<char>(static_cast<size_t>(m)), std::vector<double>(static_cast<size_t>(m)));
  std::string types;
  for (int j = 0; j < n; ++j) {
    const auto &b = base[static_cast<size_t>(j % 2)];
    const double f = factors[pick(rng)];
    for (int i = 0; i < m; ++i) g.a[static_cast<size_t>(i)][static_cast<size_t>(j)] = f * b[static_cast<size_t>(i)];
    g.obj[static_cast<size_t>(j)] = cost(rng);
    g.ub[static_cast<size_t>(j)] = pick(rng) < 4 ? 1 : 2;
    types += g.ub[static_cast<size_t>(j)] == 1 ? 'B' : 'I';
  }
  for (int i = 0; i < m; ++i) {
    g.sense[static_cast<size_t>(i)] = "LGE"[pick(rng) % 3];
    g.rhs[static_cast<size_t>(i)] = coef(rng) + (g.sense[static_cast<size_t>(i)] == 'L' ? 3 : 0);
  }
  *types_out = types;
  return g;
}

// Exhaustive optimum (minimisation) of a model over its integer box; nan
// when no point is feasible.
double enumerated_optimum(const DenseModel &g) {
  double best = NAN;
  std::vector<double> x = g.lb;
  const size_t n = x.size();
  while (true) {
    bool ok = true;
    for (size_t i = 0; i < g.rhs.size() && ok; ++i) {
      double act = 0;
      for (size_t j = 0; j < n; ++j) act += g.a[i][j] * x[j];
      ok = g.sense[i] == 'L' ? act <= g.rhs[i] + 1e-9 : g.sense[i] == 'G' ? act >= g.rhs[i] - 1e-9
                                                                          : std::fabs(act - g.rhs[i]) <= 1e-9;
    }
    if (ok) {
      double c = 0;
      for (size_t j = 0; j < n; ++j) c += g.obj[j] * x[j];
      if (std::isnan(best) || c < best) best = c;
    }
    size_t j = 0;
    while (j < n && x[j] >= g.ub[j]) x[j] = g.lb[j], ++j;
    if (j == n) return best;
    x[j] += 1;
  }
}

// Random models whose integer columns are small multiples of a few base
// vectors: at every level the pass adds no point and keeps the optimum
// (enumeration over the given box), no member has a multiplier above 10,
// and the two matrix copies agree.
TEST_F(ColumnGroups, RandomParallelColumnsKeepTheOptimum) {
  std::mt19937 rng(20261230);
  int groups = 0, cases = 0;
  for (int t = 0; t < 160; ++t) {
    std::string types;
    const DenseModel g = random_parallel_model(rng, &types);
    const int n = g.ncols();
    const int level = 1 + t % 4;
    SCOPED_TRACE(testing::Message() << "model " << t << " level " << level);
    begin(g, types, level);
    ASSERT_EQ(pass(), 0);
    ++cases;
    expect_copies_agree();
    for (int32_t w = g.nrows(); w < d->row_count; ++w) {
      if (d->row_active[w] <= 0) continue;
      ++groups;
      for (int64_t k = d->row_beg[w]; k < d->row_end[w]; ++k) {
        const double a = d->row_val[k];
        EXPECT_EQ(a, std::floor(a));
        EXPECT_LE(std::fabs(a), 10.0);
      }
    }
    double best_given = INFINITY, best_working = INFINITY;
    auto given_cost = [&](const std::vector<double> &x) {
      double c = 0;
      for (int j = 0; j < n; ++j) c += g.obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
      return c;
    };
    for_each_given_point([&](const std::vector<double> &x) {
      if (given_feasible(x)) best_given = std::fmin(best_given, given_cost(x));
    });
    // Integer points of the working problem, carried back to the given
    // columns: each is a given point, and the best is the given optimum.
    std::vector<double> lo(static_cast<size_t>(d->col_count)), hi(lo.size());
    for (int32_t j = 0; j < d->col_count; ++j) {
      const bool kept = d->col_active[j] >= 0;
      lo[static_cast<size_t>(j)] = kept ? d->col_lb[j] : 0;
      hi[static_cast<size_t>(j)] = kept ? d->col_ub[j] : 0;
    }
    for_each_integer_point(lo, hi, [&](const std::vector<double> &x) {
      if (!working_feasible_kept(x)) return;
      const std::vector<double> back = carried_back(x);
      const std::vector<double> xg(back.begin(), back.begin() + n);
      EXPECT_TRUE(given_feasible(xg));
      best_working = std::fmin(best_working, given_cost(xg));
    });
    EXPECT_EQ(best_given, best_working);
  }
  EXPECT_EQ(cases, 160);
  EXPECT_GT(groups, 20);
}

// The same random models through the MIP optimizer with its presolve and the
// grouping at each level: the enumerated optimum, and the point it returns
// holds on the model as given (the added columns are mapped back).
TEST_F(ColumnGroups, RandomModelsThroughTheMipOptimizer) {
  std::mt19937 rng(20261231);
  int solved = 0;
  for (int t = 0; t < 60; ++t) {
    std::string types;
    const DenseModel g = random_parallel_model(rng, &types);
    const double best = enumerated_optimum(g);
    const int level = t % 5 - 1;
    SCOPED_TRACE(testing::Message() << "model " << t << " level " << level);
    Problem *p = empty("mip");
    ASSERT_EQ(load(p, g), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, p, types.c_str()), 0);
    ASSERT_EQ(kParamVectorGrouping.set(env, level), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVmipopt(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p)), 0);
    const int stat = ZRVgetstat(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p));
    if (std::isnan(best)) {
      EXPECT_TRUE(stat == 103 || stat == 119) << stat;
    } else {
      EXPECT_TRUE(stat == 101 || stat == 102) << stat;
      double obj = NAN;
      std::vector<double> x(static_cast<size_t>(g.ncols()));
      EXPECT_EQ(ZRVgetobjval(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p), &obj), 0);
      EXPECT_EQ(ZRVgetx(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p), x.data(), 0, g.ncols() - 1),
                0);
      EXPECT_NEAR(obj, best, 1e-9);
      given = g;
      EXPECT_TRUE(given_holds(x));
      ++solved;
    }
    lp_free(env, &p);
  }
  EXPECT_GT(solved, 20);
}

}  // namespace
