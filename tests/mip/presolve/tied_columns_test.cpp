// Columns tied to a binary on small presolve records: hand-worked rows (the
// columns replaced, the rows rewritten and removed, the objective moved, the
// undo records), the columns and rows left alone, and on random tied rows
// the points of the box kept exactly: a point satisfies the given rows if
// and only if its kept columns satisfy the working rows and the records give
// back its replaced columns.
#include "mip/presolve/tied_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/mip_reduction_fixture.h"

namespace {

class TiedColumns : public MipReductionTest {
 protected:
  // Objective of x on the given model and on the working one (with the
  // record's constant): equal for every point kept.
  void expect_objective_kept(const std::vector<double> &x) {
    double given_obj = 0, working_obj = d->obj_offset;
    for (int j = 0; j < given.ncols(); ++j) {
      given_obj += given.obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
      if (!removed_col(j)) working_obj += d->col_obj[j] * x[static_cast<size_t>(j)];
    }
    EXPECT_NEAR(given_obj, working_obj, 1e-9);
  }
};

// x + y - 2z = 0, x and y continuous in [0, 1]: x = z and y = z, the row
// goes, and the other row of x reads z in its place.
TEST_F(TiedColumns, BothColumnsFollowTheBinaryAndTheRowGoes) {
  start_mip(dense(1, {1, 2, 3, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, -2, 0}, {1, 0, 0, 1}}, {'E', 'L'}, {0, 1.5}),
            "CCBC");
  const int32_t removed = d->rows_removed;
  ASSERT_EQ(prepair_binary_substitution(env, d), 0);
  EXPECT_EQ(d->substitutions, 2);
  EXPECT_TRUE(removed_col(0));
  EXPECT_TRUE(removed_col(1));
  EXPECT_EQ(d->col_status[0], -4);
  EXPECT_EQ(d->col_status[1], -4);
  EXPECT_TRUE(removed_row(0));
  EXPECT_EQ(d->rows_removed - removed, 1);
  EXPECT_EQ(row(1), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(d->row_rhs[1], 1.5);
  EXPECT_EQ(d->col_obj[2], 6);
  EXPECT_EQ(d->obj_offset, 0);
  EXPECT_EQ(d->row_int_count[1], 1);
  // The records give x = z and y = z.
  EXPECT_EQ(carried_back({0, 0, 1, 0.5}), (std::vector<double>{1, 1, 1, 0.5}));
  EXPECT_EQ(carried_back({0, 0, 0, 0.5}), (std::vector<double>{0, 0, 0, 0.5}));
  expect_column_counts_consistent();
  expect_given_points_kept();
  expect_objective_kept({1, 1, 1, 0.5});
}

struct TieCase {
  const char *what;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::string types;
  int protect;                  // column given the protected bit, -1 none
  std::vector<int> replaced;    // columns replaced
  std::vector<double> row0;     // row 0 afterwards, empty: removed
  double rhs0;
};

TEST_F(TiedColumns, TableOfRows) {
  const TieCase cases[] = {
      // x - y + 2z = 1: z = 0 gives x = 1, y = 0, z = 1 gives x = 0, y = 1.
      {"coefficients of both signs", {1, -1, 0, 2}, {0, 0, 0, 0}, {1, 1, 1, 1},
       {{1, -1, 2, 0}, {1, 1, 0, 1}}, {'E', 'L'}, {1, 2}, "CIBC", -1, {0, 1}, {}, 0},
      // -2x - 3y + 5z = 0 over x in [0, 1], y in [0, 1]; general integer
      // bounds widen the range.
      {"negative binary coefficient", {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
       {{-2, -3, 5}}, {'E'}, {0}, "IIB", -1, {0, 1}, {}, 0},
      {"integer column over two units", {1, 0, 0, 0}, {1, 0, 0, 0}, {3, 1, 1, 2},
       {{1, 2, -4, 0}, {1, 0, 0, 1}}, {'E', 'L'}, {1, 4}, "IBBI", -1, {0, 1}, {}, 0},
      // A fixed column stays; z's coefficient cancels, the row keeps f.
      {"fixed column stays", {0, 0, 0, 0}, {0, 0, 0, 0.5}, {1, 1, 1, 0.5},
       {{1, 1, -2, 1}}, {'E'}, {0.5}, "CCBC", -1, {0, 1}, {0, 0, 0, 1}, 0.5},
      {"protected column stays", {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
       {{1, 1, -2}}, {'E'}, {0}, "CCB", 1, {0}, {0, 1, -1}, 0},
      {"infinite activity bound", {0, 0, 0}, {0, 0, 0}, {INF, 1, 1},
       {{1, 1, -2}}, {'E'}, {0}, "CCB", -1, {}, {1, 1, -2}, 0},
      {"two entries only", {0, 0}, {0, 0}, {1, 1},
       {{1, -1}}, {'E'}, {0}, "CB", -1, {}, {1, -1}, 0},
      {"swing short of the activity bounds", {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
       {{1, 1, -3}}, {'E'}, {0}, "CCB", -1, {}, {1, 1, -3}, 0},
      {"inequality row", {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
       {{1, 1, -2}}, {'L'}, {0}, "CCB", -1, {}, {1, 1, -2}, 0},
      {"general integer is no binary", {0, 0, 0}, {0, 0, 0}, {1, 1, 1},
       {{1, 1, -2}}, {'E'}, {0}, "CCI", -1, {}, {1, 1, -2}, 0},
  };
  for (const TieCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> ub = c.ub;
    for (double &u : ub) u = u >= INF ? 1e30 : u;
    start_mip(dense(1, c.obj, c.lb, ub, c.a, c.sense, c.rhs), c.types);
    if (c.protect >= 0) {
      if (!d->col_keep) d->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(d->col_capacity), sizeof(int32_t)));
      d->col_keep[c.protect] |= PRE_KEEP_PROTECTED;
    }
    ASSERT_EQ(prepair_binary_substitution(env, d), 0);
    EXPECT_EQ(d->substitutions, static_cast<int64_t>(c.replaced.size()));
    for (int j = 0; j < given.ncols(); ++j) {
      bool want = false;
      for (int r : c.replaced) want = want || r == j;
      EXPECT_EQ(removed_col(j), want) << "column " << j;
    }
    if (c.row0.empty()) {
      EXPECT_TRUE(removed_row(0));
    } else {
      const std::vector<double> got = row(0);
      for (size_t j = 0; j < c.row0.size(); ++j) EXPECT_NEAR(got[j], c.row0[j], 1e-12) << "column " << j;
      EXPECT_NEAR(d->row_rhs[0], c.rhs0, 1e-12);
    }
    expect_column_counts_consistent();
    if (c.ub[0] < INF) expect_given_points_kept();
  }
}

// One binary serves two rows; it is not itself replaced by the second.
TEST_F(TiedColumns, OneBinaryServesTwoRows) {
  start_mip(dense(1, {1, 1, 0, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{1, 1, -2, 0, 0}, {0, 0, -2, 1, 1}},
                  {'E', 'E'}, {0, 0}),
            "CCBCC");
  ASSERT_EQ(prepair_binary_substitution(env, d), 0);
  EXPECT_EQ(d->substitutions, 4);
  EXPECT_FALSE(removed_col(2));
  EXPECT_TRUE(removed_row(0));
  EXPECT_TRUE(removed_row(1));
  EXPECT_EQ(d->col_obj[2], 4);
  expect_column_counts_consistent();
  expect_given_points_kept();
}

// Random tied rows: the other columns of the row span exactly |a_z| and the
// side sits at the maximum less |a_z|; two more random rows over all columns.
TEST_F(TiedColumns, RandomTiedRowsKeepEveryPoint) {
  std::mt19937 rng(20261231);
  std::uniform_int_distribution<int> coef(-3, 3), ubd(1, 2), pick(0, 2);
  int64_t replaced = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 5;  // columns 0..3 tied, column 4 the binary
    std::vector<double> lb(n, 0.0), ub(n, 1.0), obj(n), a(n);
    std::string types;
    double span = 0, maxact = 0;
    for (int j = 0; j < 4; ++j) {
      const size_t s = static_cast<size_t>(j);
      int c = coef(rng);
      a[s] = c == 0 ? 1 : c;
      const int t = pick(rng);
      types += t == 0 ? 'C' : t == 1 ? 'I' : 'B';
      if (t == 1) ub[s] = ubd(rng);
      span += std::fabs(a[s]) * (ub[s] - lb[s]);
      maxact += a[s] > 0 ? a[s] * ub[s] : a[s] * lb[s];
    }
    types += 'B';
    const bool negative = trial % 2 == 1;
    a[4] = negative ? -span : span;
    // Maximum activity b + |a_z|: with a_z > 0 the binary adds |a_z| to the
    // others' maximum, with a_z < 0 it adds nothing.
    const double b = negative ? maxact - span : maxact;
    for (double &c : obj) c = coef(rng);
    std::vector<std::vector<double>> rows = {a, std::vector<double>(n), std::vector<double>(n)};
    for (int i = 1; i < 3; ++i)
      for (double &c : rows[static_cast<size_t>(i)]) c = coef(rng);
    std::uniform_int_distribution<int> side(-2, 4);
    start_mip(dense(1, obj, lb, ub, rows, {'E', 'L', 'G'},
                    {b, static_cast<double>(side(rng)), static_cast<double>(-side(rng))}),
              types);
    ASSERT_EQ(prepair_binary_substitution(env, d), 0);
    replaced += d->substitutions;
    expect_column_counts_consistent();
    expect_given_points_kept();
    for_each_given_point([&](const std::vector<double> &x) {
      if (given_holds(x)) expect_objective_kept(x);
    });
    if (HasFailure()) break;
  }
  EXPECT_GT(replaced, 3 * 300);  // the generator makes tied rows
}

TEST_F(TiedColumns, BadInputAndMemory) {
  EXPECT_EQ(prepair_binary_substitution(env, nullptr), ZRVERR_NO_PROBLEM);
  start_mip(dense(1, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {{1, 1, -2}}, {'E'}, {0}), "CCB");
  {
    FailAllocation fail(1);
    EXPECT_EQ(prepair_binary_substitution(env, d), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(d->substitutions, 0);
  EXPECT_EQ(row(0), (std::vector<double>{1, 1, -2}));
  ASSERT_EQ(prepair_binary_substitution(nullptr, d), 0);
  EXPECT_EQ(d->substitutions, 2);
  expect_column_counts_consistent();
}

}  // namespace
