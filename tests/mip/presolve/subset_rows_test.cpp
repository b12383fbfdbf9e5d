// Subset-row reductions on presolve records of small MIPs: hand-solved pairs
// of equality rows and their supersets, of inequality rows and their
// proportional supersets, and of binaries that use up a row's slack; column
// scans that go on after a target's column was rewritten; deferred pivots;
// the termination check; bad input and missing memory; and, on thousands of
// random rows over binaries and small integers, the same integer points
// before and after (enumeration), both matrix copies and the activities in
// step.
#include "mip/presolve/subset_rows.h"

#include <gtest/gtest.h>

#include <random>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "presolve/working/coefficient_change.h"
#include "runtime/limits.h"
#include "runtime/status_codes.h"

namespace {

class SubsetRows : public MipReductionTest {
 protected:
  double effort = 0.0;
  int equalities() { return presolve_subset_equalities(env, d, &effort); }
  int inequalities() { return presolve_subset_inequalities(env, d, &effort); }
  int cliques() { return presolve_clique_tighten(env, d); }

  void expect_consistent() {
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << "row " << bad;
    expect_copies_agree();
  }
  void random_rows_keep_points(int first, int last);
};

DenseModel model(std::vector<double> ub, std::vector<std::vector<double>> a, std::vector<char> sense,
                 std::vector<double> rhs) {
  const size_t n = ub.size();
  return dense(1, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), std::move(ub), std::move(a),
               std::move(sense), std::move(rhs));
}

// ---------------------------------------------------------------------------
// Equality rows added to the rows that hold all their columns. Columns x, y,
// z, w; the pivot is row 0, the second row is judged.
TEST_F(SubsetRows, EqualityPivotsCancelTheLargestRatioGroup) {
  struct Case {
    const char *name;
    std::vector<std::vector<double>> a;
    std::vector<char> sense;
    std::vector<double> rhs;
    std::vector<double> target;  // the second row afterwards
    double target_rhs;
  };
  const std::vector<Case> cases = {
      // The ratio -2 is shared by three columns: the target becomes w = 4.
      {"shared ratio", {{1, 1, 1, 0}, {2, 2, 2, 1}}, {'E', 'E'}, {3, 10}, {0, 0, 0, 1}, 4},
      // Three different ratios: the smallest magnitude (-1) cancels x.
      {"smallest ratio", {{1, 1, 1, 0}, {1, 2, 3, 1}}, {'E', 'L'}, {1, 5}, {0, 1, 2, 1}, 4},
      // Two ratios of -1 beat one of -0.5 however small.
      {"larger group first", {{2, 1, 1, 0}, {1, 1, 1, 1}}, {'E', 'G'}, {2, 1}, {-1, 0, 0, 1}, -1},
      {"two entries are no pivot", {{1, 1, 0, 0}, {2, 2, 0, 1}}, {'E', 'L'}, {1, 5}, {2, 2, 0, 1}, 5},
      {"target without z", {{1, 1, 1, 0}, {2, 2, 0, 1}}, {'E', 'L'}, {3, 10}, {2, 2, 0, 1}, 10},
      {"ratio 20 is ignored", {{1, 1, 1, 0}, {20, 20, 20, 1}}, {'E', 'L'}, {1, 30}, {20, 20, 20, 1}, 30},
      {"ratio 19 is used", {{1, 1, 1, 0}, {19, 19, 19, 1}}, {'E', 'L'}, {1, 30}, {0, 0, 0, 1}, 11},
      {"inequality pivot", {{1, 1, 1, 0}, {2, 2, 2, 1}}, {'L', 'L'}, {3, 10}, {2, 2, 2, 1}, 10},
      // A multiple of the pivot is left empty and satisfied: it goes.
      {"parallel target", {{1, 1, 1, 0}, {2, 2, 2, 0}}, {'E', 'L'}, {3, 7}, {0, 0, 0, 0}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(model({5, 5, 5, 9}, c.a, c.sense, c.rhs), "IIII");
    if (HasFatalFailure()) return;
    const int64_t before = d->coefs_changed;
    const int32_t rows_before = d->rows_removed;
    effort = 0.0;
    ASSERT_EQ(equalities(), 0);
    const bool emptied = c.target == std::vector<double>(4, 0.0);
    EXPECT_EQ(removed_row(1), emptied);
    EXPECT_EQ(d->rows_removed - rows_before, emptied ? 1 : 0);
    EXPECT_EQ(row(1), c.target);
    EXPECT_DOUBLE_EQ(d->row_rhs[1], c.target_rhs);
    EXPECT_EQ(row(0), c.a[0]);
    EXPECT_EQ(d->coefs_changed > before, c.target != c.a[1]);
    EXPECT_GT(effort, 0.0);
    EXPECT_LE(effort, 1.0);
    expect_consistent();
    EXPECT_TRUE(d->postsolve_stack == nullptr);
  }
}

// Every target of the pivot is rewritten while the scan of its last column
// goes on: each rewrite drops the target's entry (and entries of removed
// rows) from the column being scanned.
TEST_F(SubsetRows, ColumnScanGoesOnAfterARewrite) {
  // Rows: pivot x + y + z = 3; a row removed beforehand; four targets.
  const DenseModel m = model({3, 3, 3, 9, 9, 9, 9},
                             {{1, 1, 1, 0, 0, 0, 0},
                              {1, 1, 1, 1, 1, 1, 1},
                              {1, 1, 1, 1, 0, 0, 0},
                              {2, 2, 2, 0, 1, 0, 0},
                              {-1, -1, -1, 0, 0, 1, 0},
                              {3, 3, 3, 0, 0, 0, 1}},
                             {'E', 'L', 'L', 'L', 'G', 'L'}, {3, 20, 5, 8, 0, 12});
  start_mip(m, "IIIIIII");
  ASSERT_EQ(presolve_remove_row(env, d, d->row_beg, d->row_end, d->row_ind, d->row_active, d->col_active, 1, 0, 1),
            0);
  ASSERT_EQ(equalities(), 0);
  const std::vector<std::vector<double>> want = {
      {0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 1}};
  const std::vector<double> want_rhs = {2, 2, 3, 3};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(row(t + 2), want[static_cast<size_t>(t)]) << "target " << t;
    EXPECT_DOUBLE_EQ(d->row_rhs[t + 2], want_rhs[static_cast<size_t>(t)]) << "target " << t;
  }
  for (int j = 0; j < 3; ++j) EXPECT_EQ(d->col_active[j], 1) << j;
  expect_consistent();
}

// A pivot with a column of more than a thousand equality rows waits until every
// other candidate was tried, then is tried all the same.
TEST_F(SubsetRows, DeferredPivotsAreTriedLast) {
  const int n_eq = kSubsetDeferEqualities + 1;
  DenseModel m;
  m.objsense = 1;
  m.obj.assign(5, 1.0);
  m.lb.assign(5, 0.0);
  m.ub = {3, 3, 3, 9, 9};
  m.a.push_back({1, 1, 1, 0, 0});
  m.sense.push_back('E');
  m.rhs.push_back(3);
  m.a.push_back({2, 2, 2, 1, 0});
  m.sense.push_back('L');
  m.rhs.push_back(10);
  for (int i = 0; i < n_eq; ++i) {
    m.a.push_back({1, 0, 0, 0, 1});
    m.sense.push_back('E');
    m.rhs.push_back(1);
  }
  start_mip(m, "IIIII");
  ASSERT_EQ(equalities(), 0);
  EXPECT_EQ(row(1), (std::vector<double>{0, 0, 0, 1, 0}));
  EXPECT_DOUBLE_EQ(d->row_rhs[1], 4);
  expect_consistent();
}

TEST_F(SubsetRows, TerminationEndsTheEqualityPassBeforeAnyPivot) {
  start_mip(model({5, 5, 5, 9}, {{1, 1, 1, 0}, {2, 2, 2, 1}}, {'E', 'E'}, {3, 10}), "IIII");
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  const int st = equalities();
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  EXPECT_NE(st, 0);
  EXPECT_EQ(row(1), (std::vector<double>{2, 2, 2, 1}));
  EXPECT_EQ(effort, 0.0);
  flag = 0;
  ASSERT_EQ(equalities(), 0);
  EXPECT_EQ(row(1), (std::vector<double>{0, 0, 0, 1}));
}

// With live work lists only the rows near the pass's changes are tried: the
// pair around the changed row is reduced, the far pair stays.
TEST_F(SubsetRows, WorkListsTryOnlyTheRowsNearChanges) {
  // Enough rows and columns that two changed rows make a short list.
  constexpr int kCols = 40;
  DenseModel m;
  m.objsense = 1;
  for (int j = 0; j < kCols; ++j) m.obj.push_back(1), m.lb.push_back(0), m.ub.push_back(3);
  auto add = [&](std::vector<int> cols, char s, double b) {
    std::vector<double> a(kCols, 0.0);
    for (int j : cols) a[static_cast<size_t>(j)] = 1;
    m.a.push_back(a), m.sense.push_back(s), m.rhs.push_back(b);
  };
  add({0, 1, 2}, 'E', 1);
  add({0, 1, 2, 3}, 'L', 2);
  add({6, 7, 8}, 'E', 1);
  add({6, 7, 8, 9}, 'L', 2);
  add({10, 11}, 'L', 4);
  add({10, 11, 12}, 'L', 4);
  add({13, 14}, 'L', 4);
  add({13, 14, 15}, 'L', 4);
  for (int j = 0; j < kCols; ++j) add({j}, 'L', 2.5);
  for (bool lists : {false, true}) {
    SCOPED_TRACE(lists);
    start_mip(m, std::string(kCols, 'I'));
    if (HasFatalFailure()) return;
    if (lists) {
      ASSERT_EQ(presolve_worklists_alloc(env, d), 0);
      ASSERT_EQ(d->wl_mode, 1);
      ASSERT_EQ(presolve_pass_end(env, d), 0);  // nothing changed: empty lists
      d->wl_mode = 2;
      presolve_mark_changed(d, 1, 0, 0, ticks());
      presolve_mark_changed(d, 5, 0, 0, ticks());
      d->wl_b_row_pos = d->wl_b_row_count;
    }
    ASSERT_EQ(equalities(), 0);
    ASSERT_EQ(inequalities(), 0);
    std::vector<double> near(kCols, 0.0), far(kCols, 0.0);
    near[3] = 1;
    far[6] = far[7] = far[8] = far[9] = 1;
    EXPECT_EQ(row(1), near);
    if (lists) EXPECT_EQ(row(3), far);
    else EXPECT_NE(row(3), far);
    EXPECT_TRUE(removed_row(4));
    EXPECT_EQ(removed_row(6), !lists);
    expect_consistent();
  }
}

// ---------------------------------------------------------------------------
// Inequality pairs. Columns x, y, z (x, y integers in [0, 5]).
TEST_F(SubsetRows, InequalityPairsRemoveBoundOrStrengthen) {
  struct Case {
    const char *name;
    std::vector<std::vector<double>> a;
    std::vector<char> sense;
    std::vector<double> rhs;
    std::string types;
    std::vector<double> zub;  // z's upper bound before, after
    int status;
    int removed;              // -1 none
    std::vector<double> long_row;  // empty: as given
    double long_rhs;
  };
  const std::vector<Case> cases = {
      // The extra part z >= 0 and d = 0: the long row implies the short one.
      {"long implies short", {{1, 1, 0}, {1, 1, 1}}, {'L', 'L'}, {4, 4}, "IIC", {5, 5}, 0, 0, {}, 4},
      {"negative ratio", {{1, 1, 0}, {-1, -1, -1}}, {'L', 'G'}, {4, -4}, "IIC", {5, 5}, 0, 0, {}, -4},
      // Ratio 2, extra part -z at most 0 and d = 0: the short row implies the long one.
      {"short implies long", {{1, 1, 0}, {2, 2, -1}}, {'L', 'L'}, {4, 8}, "IIC", {5, 5}, 0, 1, {}, 8},
      // A long equality: 3z = 5 - (x + y) <= 3, so z <= 1.
      {"bound from equality", {{1, 1, 0}, {1, 1, 3}}, {'G', 'E'}, {2, 5}, "III", {5, 1}, 0, 0, {}, 5},
      {"continuous bound", {{1, 1, 0}, {1, 1, 3}}, {'G', 'E'}, {3, 5}, "IIC", {5, 2.0 / 3}, 0, 0, {}, 5},
      // z = 0 is forced: z is fixed and the short row goes.
      {"fixed by equality", {{1, 1, 0}, {1, 1, 3}}, {'G', 'E'}, {5, 5}, "III", {5, 0}, 0, 0, {1, 1, 0}, 5},
      {"infeasible", {{1, 1, 0}, {1, 1, 3}}, {'G', 'E'}, {8, 5}, "III", {5, 5}, ZRVERR_PRESOLVE_INFEASIBLE, -1, {}, 5},
      // Binary z: x + y + 2z <= 2 with x + y <= 1 becomes x + y + z <= 1.
      {"binary strengthened", {{1, 1, 0}, {1, 1, 2}}, {'L', 'L'}, {1, 2}, "IIB", {1, 1}, 0, -1, {1, 1, 1}, 1},
      {"negative binary strengthened", {{1, 1, 0}, {1, 1, -2}}, {'L', 'L'}, {3, 2}, "IIB", {1, 1}, 0, -1,
       {1, 1, -1}, 2},
      {"ratio 20 never matches", {{1, 1, 0}, {20, 20, 1}}, {'L', 'L'}, {4, 80}, "IIC", {5, 5}, 0, -1, {}, 80},
      {"senses disagree", {{1, 1, 0}, {1, 1, 1}}, {'L', 'G'}, {4, 4}, "IIC", {5, 5}, 0, -1, {}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(model({5, 5, c.zub[0]}, c.a, c.sense, c.rhs), c.types);
    if (HasFatalFailure()) return;
    ASSERT_EQ(inequalities(), c.status);
    if (c.status != 0) continue;
    for (int r = 0; r < 2; ++r) EXPECT_EQ(removed_row(r), r == c.removed) << r;
    if (c.removed != 1) {
      EXPECT_EQ(row(1), c.long_row.empty() ? c.a[1] : c.long_row);
      EXPECT_DOUBLE_EQ(d->row_rhs[1], c.long_rhs);
    }
    if (removed_col(2)) EXPECT_DOUBLE_EQ(fixed_value(2), c.zub[1]);
    else EXPECT_NEAR(d->col_ub[2], c.zub[1], 1e-12);
    expect_consistent();
  }
}

// A short row with a column of more than a thousand active entries is skipped.
TEST_F(SubsetRows, ShortRowsWithLongColumnsAreSkipped) {
  DenseModel m = model({5, 5, 5, 9}, {{1, 1, 0, 0}, {1, 1, 1, 0}}, {'L', 'L'}, {4, 4});
  for (int i = 0; i < kSubsetLongColumn; ++i) {
    m.a.push_back({1, 0, 0, 1});
    m.sense.push_back('L');
    m.rhs.push_back(20);
  }
  m.rownames.clear();
  start_mip(m, "IIII");
  ASSERT_EQ(inequalities(), 0);
  EXPECT_FALSE(removed_row(0));
  EXPECT_FALSE(removed_row(1));
}

// ---------------------------------------------------------------------------
// Clique coefficient tightening. Columns x, y (binary), z, w.
TEST_F(SubsetRows, CliqueRowsTightenOtherRowsAndBecomeEquations) {
  struct Case {
    const char *name;
    std::vector<std::vector<double>> a;
    std::vector<char> sense;
    std::vector<double> rhs;
    std::vector<double> ub;
    std::string types;
    std::vector<double> second;  // the second row afterwards
    double second_rhs;
    char first_sense;
  };
  const std::vector<Case> cases = {
      // At most one of x, y is 1; with both at 0 the second row has slack 3.
      {"tightened", {{5, 5, 2, 0}, {3, 3, 0, 1}}, {'L', 'L'}, {5, 4}, {1, 1, 1, 1}, "BBIC", {0, 0, 0, 1}, 1, 'L'},
      {"tightened >= row", {{5, 5, 2, 0}, {-3, -3, 0, -1}}, {'L', 'G'}, {5, -4}, {1, 1, 1, 1}, "BBIC",
       {0, 0, 0, -1}, -1, 'L'},
      // x + y >= 1: both rest at 1 and at most one is 0, so w <= 3x + 3y - 2
      // always allows w = 1.
      {"resting at one", {{1, 1, 0, 0}, {-3, -3, 0, 1}}, {'G', 'L'}, {1, -2}, {1, 1, 1, 1}, "BBIC", {0, 0, 0, 1}, 1,
       'G'},
      // x + y >= 1 is needed by the second row: x + y <= 1 becomes an equation.
      {"made equation", {{1, 1, 0, 0}, {-1, -1, 0, 0}}, {'L', 'L'}, {1, -1}, {1, 1, 1, 1}, "BBIC", {-1, -1, 0, 0}, -1,
       'E'},
      {"not pure: no equation", {{1, 1, 0, 0.5}, {-1, -1, 0, 0}}, {'L', 'L'}, {1, -1}, {1, 1, 1, 1}, "BBIC",
       {-1, -1, 0, 0}, -1, 'L'},
      {"infinite bound", {{5, 5, 2, 0}, {3, 3, 0, 1}}, {'L', 'L'}, {5, 4}, {1, 1, 1e20, 1}, "BBIC", {3, 3, 0, 1}, 4,
       'L'},
      {"no slack", {{1, 1, 0, 0}, {3, 3, 0, 1}}, {'L', 'L'}, {0, 4}, {1, 1, 1, 1}, "BBIC", {3, 3, 0, 1}, 4, 'L'},
      {"one binary", {{5, 2, 2, 0}, {3, 3, 0, 1}}, {'L', 'L'}, {5, 4}, {1, 1, 1, 1}, "BBIC", {3, 3, 0, 1}, 4, 'L'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(model(c.ub, c.a, c.sense, c.rhs), c.types);
    if (HasFatalFailure()) return;
    ASSERT_EQ(cliques(), 0);
    EXPECT_EQ(row(1), c.second);
    EXPECT_NEAR(d->row_rhs[1], c.second_rhs, 1e-12);
    EXPECT_EQ(d->row_sense[0], c.first_sense);
    expect_consistent();
  }
}

// ---------------------------------------------------------------------------
// Bad input and missing memory.
TEST_F(SubsetRows, BadInputAndMissingMemoryChangeNothing) {
  EXPECT_EQ(presolve_subset_equalities(env, nullptr, &effort), ZRVERR_NULL_POINTER);
  EXPECT_EQ(presolve_subset_inequalities(env, nullptr, &effort), ZRVERR_NULL_POINTER);
  EXPECT_EQ(presolve_clique_tighten(env, nullptr), ZRVERR_NULL_POINTER);
  const DenseModel m = model({5, 5, 5, 1}, {{1, 1, 1, 0}, {2, 2, 2, 1}, {1, 1, 0, 0}, {1, 1, 0, 2}, {3, 3, 0, 0}},
                             {'E', 'E', 'L', 'L', 'L'}, {3, 10, 1, 2, 4});
  start_mip(m, "IIIB");
  EXPECT_EQ(presolve_subset_equalities(env, d, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(presolve_subset_inequalities(env, d, nullptr), ZRVERR_NULL_POINTER);
  const std::function<int()> runs[] = {[&] { return equalities(); }, [&] { return inequalities(); },
                                       [&] { return cliques(); }};
  for (const auto &fn : runs) {
    start_mip(m, "IIIB");
    effort = 0.5;
    const int64_t coefs = d->coefs_changed;
    {
      FailAllocation fail(1);
      EXPECT_EQ(fn(), ZRVERR_NO_MEMORY);
      EXPECT_TRUE(fail.fired());
    }
    EXPECT_EQ(effort, 0.5);
    EXPECT_EQ(d->coefs_changed, coefs);
    EXPECT_EQ(kept_rows(), 5);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(row(r), m.a[static_cast<size_t>(r)]) << r;
  }
  // An environment is optional.
  start_mip(m, "IIIB");
  EXPECT_EQ(presolve_subset_equalities(nullptr, d, &effort), 0);
  EXPECT_EQ(presolve_subset_inequalities(nullptr, d, &effort), 0);
  EXPECT_EQ(presolve_clique_tighten(nullptr, d), 0);
  expect_consistent();
}

// The coefficient primitive keeps the column copy, the activities and the
// count in step, also when the coefficient changes sign or leaves.
TEST_F(SubsetRows, CoefficientChangeKeepsBothCopies) {
  start_mip(model({2, 3, 1e20}, {{1, 2, 1}, {1, 1, 0}}, {'L', 'L'}, {4, 5}), "IIC");
  struct Step {
    int32_t col;
    double value;
  };
  for (const Step s : {Step{0, -3}, Step{1, 0}, Step{2, -1}, Step{0, 2}}) {
    SCOPED_TRACE(s.col);
    const int64_t before = d->coefs_changed;
    EXPECT_EQ(presolve_change_coefficient(d, 0, s.col, ticks(), s.value), 0);
    // A removed entry is no coefficient change.
    EXPECT_EQ(d->coefs_changed, before + (s.value != 0 ? 1 : 0));
    presolve_compact_changed_row(d, 0, ticks());
    expect_consistent();
  }
  EXPECT_EQ(d->col_active[1], 1);
  EXPECT_EQ(row(0), (std::vector<double>{2, 0, -1}));
}

// ---------------------------------------------------------------------------
// Enumeration: random rows over up to twelve columns, mostly binaries and
// integers in [0, 2], built so that the three reductions find pairs, supersets
// and cliques. The integer points of the working problem (removed columns at
// the values the record carries back) are those of the given rows.
struct Snapshot {
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs, lb, ub, fixed;
  std::vector<bool> removed;
};

// Models drawn, most integer points of one model, steps of a random side.
constexpr int kRandomModels = 3000;
constexpr double kMostPoints = 4096;
constexpr unsigned kSideSteps = 1000;
constexpr int kSanitizerModels = 300;  // of them in the sanitizer builds

// Models first to last - 1 of the random sequence; the earlier ones are drawn
// and passed over, so the two tests below together check the whole sequence
// once. Each share must reach every reduction in proportion to its size, so
// the two shares together reach at least the counts asked of the whole.
void SubsetRows::random_rows_keep_points(int first, int last) {
  std::mt19937 rng(110);
  int changed[3] = {0, 0, 0}, infeasible = 0, models = 0;
  for (int round = 0; round < last; ++round) {
    SCOPED_TRACE(round);
    const int n = 4 + static_cast<int>(rng() % 9);
    std::string t;
    std::vector<double> ub;
    double points = 1;
    for (int j = 0; j < n; ++j) {
      const bool integer = rng() % 4 == 0 && points * 3 <= kMostPoints;
      t += integer ? 'I' : 'B';
      ub.push_back(integer ? 2 : 1);
      points *= integer ? 3 : 2;
    }
    auto coef = [&] { return static_cast<double>(static_cast<int>(rng() % 7) - 3); };
    auto pick = [&](std::vector<double> &a, int k) {
      for (int s = 0; s < k; ++s) {
        const size_t j = rng() % static_cast<size_t>(n);
        if (a[j] == 0.0) a[j] = coef();
      }
    };
    auto side = [&](const std::vector<double> &a, char s) {
      double lo = 0, hi = 0;
      for (int j = 0; j < n; ++j) {
        lo += std::fmin(0.0, a[static_cast<size_t>(j)] * ub[static_cast<size_t>(j)]);
        hi += std::fmax(0.0, a[static_cast<size_t>(j)] * ub[static_cast<size_t>(j)]);
      }
      const double r = std::floor(lo + (hi - lo + 1) * static_cast<double>(rng() % kSideSteps) / kSideSteps);
      return s == 'E' ? std::fmin(r, hi) : r;
    };
    DenseModel m;
    m.objsense = 1;
    m.obj.assign(static_cast<size_t>(n), 1.0);
    m.lb.assign(static_cast<size_t>(n), 0.0);
    m.ub = ub;
    auto add = [&](const std::vector<double> &a, char s, double r) {
      m.a.push_back(a);
      m.sense.push_back(s);
      m.rhs.push_back(r);
    };
    // A base row, rows holding it (scaled, with extra columns), and further rows.
    std::vector<double> base(static_cast<size_t>(n), 0.0);
    pick(base, 2 + static_cast<int>(rng() % 3));
    const char bs = "LGE"[rng() % 3];
    if (rng() % 3 == 0) {
      // A clique-like base: equal binary coefficients and room for one.
      std::fill(base.begin(), base.end(), 0.0);
      for (int j = 0; j < n; ++j)
        if (t[static_cast<size_t>(j)] == 'B' && rng() % 2) base[static_cast<size_t>(j)] = 3;
      add(base, 'L', 3 + static_cast<double>(rng() % 2));
    } else {
      add(base, bs, side(base, bs));
    }
    const int supers = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < supers; ++s) {
      std::vector<double> a = base;
      const double f = static_cast<double>(static_cast<int>(rng() % 5) - 2);
      for (double &v : a) v *= f == 0.0 ? 1.0 : f;
      pick(a, static_cast<int>(rng() % 3));
      const char ss = "LGE"[rng() % 3];
      add(a, ss, side(a, ss));
    }
    const int others = static_cast<int>(rng() % 2);
    for (int s = 0; s < others; ++s) {
      std::vector<double> a(static_cast<size_t>(n), 0.0);
      pick(a, 2 + static_cast<int>(rng() % 4));
      const char ss = "LGE"[rng() % 3];
      add(a, ss, side(a, ss));
    }
    // All three in turn, or one of them alone.
    const int which = static_cast<int>(rng() % 4);
    if (round < first) continue;
    start_mip(m, t);
    if (HasFatalFailure()) return;
    ++models;
    int st = 0;
    for (int k = 0; k < 3 && st == 0; ++k) {
      if (which != 3 && which != k) continue;
      const int64_t coefs = d->coefs_changed, bounds = d->bound_changes;
      const int32_t rows = d->rows_removed, cols = d->cols_removed;
      std::vector<char> senses(d->row_sense, d->row_sense + d->row_count);
      st = k == 0 ? equalities() : k == 1 ? inequalities() : cliques();
      const bool moved = d->coefs_changed != coefs || d->bound_changes != bounds || d->rows_removed != rows ||
                         d->cols_removed != cols ||
                         !std::equal(senses.begin(), senses.end(), d->row_sense);
      changed[k] += moved || st != 0;
    }
    ASSERT_TRUE(st == 0 || st == ZRVERR_PRESOLVE_INFEASIBLE) << st;
    if (st == 0) expect_consistent();
    // The working problem as dense rows.
    Snapshot w;
    for (int32_t i = 0; i < d->row_count; ++i) {
      if (removed_row(i)) continue;
      w.a.push_back(row(i));
      w.sense.push_back(d->row_sense[i]);
      w.rhs.push_back(d->row_rhs[i]);
    }
    for (int32_t j = 0; j < d->col_count; ++j) {
      w.removed.push_back(removed_col(j));
      w.lb.push_back(d->col_lb[j]);
      w.ub.push_back(d->col_ub[j]);
      w.fixed.push_back(removed_col(j) ? fixed_value(j) : 0.0);
    }
    int feasible = 0, lost = 0, added = 0;
    for_each_integer_point(m.lb, m.ub, [&](const std::vector<double> &x) {
      const bool before = given_holds(x);
      feasible += before;
      if (st != 0) return;
      bool after = true;
      for (size_t j = 0; j < x.size() && after; ++j)
        after = w.removed[j] ? std::fabs(x[j] - w.fixed[j]) < 1e-9 : x[j] >= w.lb[j] - 1e-9 && x[j] <= w.ub[j] + 1e-9;
      for (size_t i = 0; i < w.a.size() && after; ++i) after = row_holds(w.a[i], w.sense[i], w.rhs[i], x);
      lost += before && !after;
      added += !before && after;
    });
    if (st != 0) {
      EXPECT_EQ(feasible, 0);
      ++infeasible;
      continue;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(added, 0);
  }
  // The random rows reach every reduction: of the whole sequence more than
  // 150 models changed by the equalities, 300 by the inequalities, 100 by
  // the cliques and 5 found infeasible, here the share of them.
  const int share = last - first;
  EXPECT_EQ(models, share);
  EXPECT_GT(changed[0], 150 * share / kRandomModels);
  EXPECT_GT(changed[1], 300 * share / kRandomModels);
  EXPECT_GT(changed[2], 100 * share / kRandomModels);
  EXPECT_GT(infeasible, 5 * share / kRandomModels);
  std::printf("changed: equalities %d, inequalities %d, cliques %d; infeasible %d\n", changed[0], changed[1],
              changed[2], infeasible);
}

TEST_F(SubsetRows, RandomRowsKeepTheirIntegerPoints) { random_rows_keep_points(0, kSanitizerModels); }

// The rest of the sequence (optimized builds only: the enumeration of every
// model's integer points takes long under the sanitizers).
TEST_F(SubsetRows, RandomRowsKeepTheirIntegerPointsOnMoreModels) {
  random_rows_keep_points(kSanitizerModels, kRandomModels);
}

}  // namespace
