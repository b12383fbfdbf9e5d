// Clique table reduction on presolve records of small MIPs: clique rows
// found and rejected (seen through a fixing that needs them), an extended
// clique replacing the rows it contains, a problem the table leaves alone
// left exactly as it was, bound copies that cross or meet, an equality
// clique whose literals the table all makes false (infeasible, also through
// the MIP optimizer), running out of memory at every allocation, and the
// integer points of the model kept exactly (brute force).
#include "mip/presolve/clique_table_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "alloc_failure.h"
#include "mip/mip_fixture.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "mip/prop/clique_table.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"

namespace {

class CliqueReduction : public MipReductionTest {
 protected:
  int run() { return presolve_clique_reduction(env, d); }

  // Every integer point of the given box keeps its standing: feasible
  // points lie in the working problem once its removed columns take the
  // values the record carries back, infeasible ones stay out.
  void expect_same_points() {
    int added = 0, lost = 0, feasible = 0;
    for_each_given_point([&](const std::vector<double> &x) {
      const bool before = given_holds(x);
      feasible += before;
      added += !before && working_holds(x);
      lost += before && !working_holds(carried_back(x));
    });
    EXPECT_EQ(added, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_GT(feasible, 0);
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
    expect_copies_agree();
  }
};

DenseModel binaries(int n, std::vector<std::vector<double>> a, std::vector<char> sense, std::vector<double> rhs) {
  return dense(1, std::vector<double>(static_cast<size_t>(n), 1.0), std::vector<double>(static_cast<size_t>(n), 0.0),
               std::vector<double>(static_cast<size_t>(n), 1.0), std::move(a), std::move(sense), std::move(rhs));
}

// Row 1 under test, row 2 the helper -x1 + x2 <= 0 (x2 <= x1). When row 1
// is a clique holding x1 and x2 as plain literals, x2 conflicts with x1 at
// both values and the table fixes it at 0 (with the complements of both, x1
// is true whatever x2 is); a row that is not a clique row leaves the
// problem alone.
TEST_F(CliqueReduction, CliqueRowsFoundAndRejected) {
  struct Case {
    const char *name;
    std::vector<double> row;
    char sense;
    double rhs;
    std::string types;
    double ub3;                     // upper bound of x4
    int fixed;                      // the column fixed (-1: none, the row is no clique row)
    std::vector<double> rewritten;  // row 1 afterwards (empty: as given)
    char new_sense;
    double new_rhs;
  };
  const std::vector<Case> cases = {
      {"packing on its >= side", {-1, -1, -1, 0}, 'G', -1, "BBBB", 1, 1, {1, 0, 1, 0}, 'L', 1},
      {"a complemented literal", {1, 1, -1, 0}, 'L', 0, "BBBB", 1, 1, {1, 0, -1, 0}, 'L', 0},
      {"equality", {1, 1, 1, 0}, 'E', 1, "BBBB", 1, 1, {1, 0, 1, 0}, 'E', 1},
      // (1 - x1) + (1 - x2) = 1; x1 = 1 leaves -x2 = 0.
      {"equality of complements", {-1, -1, 0, 0}, 'E', -1, "BBBB", 1, 0, {0, -1, 0, 0}, 'E', 0},
      {"integers in [0, 1]", {1, 1, 0, 1}, 'L', 1, "IIBI", 1, 1, {1, 0, 0, 1}, 'L', 1},
      {"equality with room for two", {1, 1, 0, 0}, 'E', 2, "BBBB", 1, -1, {}, 'E', 2},
      {"coefficient 2", {2, 2, 0, 0}, 'L', 2, "BBBB", 1, -1, {}, 'L', 2},
      {"slack left", {1, 1, 1, 0}, 'L', 2, "BBBB", 1, -1, {}, 'L', 2},
      {"a continuous column", {1, 1, 0, 1}, 'L', 1, "BBBC", 1, -1, {}, 'L', 1},
      {"an integer beyond [0, 1]", {1, 1, 0, 1}, 'L', 1, "BBBI", 2, -1, {}, 'L', 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DenseModel m = binaries(4, {c.row, {-1, 1, 0, 0}}, {c.sense, 'L'}, {c.rhs, 0});
    m.ub[3] = c.ub3;
    start_mip(m, c.types);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run(), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(removed_col(j), j == c.fixed) << j;
    EXPECT_FALSE(removed_row(0));
    EXPECT_EQ(d->row_sense[0], c.new_sense);
    EXPECT_EQ(row(0), c.fixed >= 0 ? c.rewritten : c.row);
    EXPECT_DOUBLE_EQ(d->row_rhs[0], c.new_rhs);
    if (c.fixed >= 0) {
      EXPECT_EQ(carried_back({1, 1, 1, 1})[static_cast<size_t>(c.fixed)], c.fixed == 1 ? 0.0 : 1.0);
      EXPECT_EQ(d->coefs_changed, 0);
    } else {
      EXPECT_EQ(d->light_stack, nullptr);
      EXPECT_EQ(d->cols_removed, 0);
    }
    expect_same_points();
  }
}

// x1 + x2 <= 1, x2 + x3 <= 1, x1 + x3 <= 1: the first clique takes x3 and
// contains the other two, whose rows go. A table that changes nothing (one
// clique row) leaves the working problem exactly as it was.
TEST_F(CliqueReduction, ExtendedCliqueReplacesTheRowsItContains) {
  start_mip(binaries(4, {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 2, 3, 4}}, {'L', 'L', 'L', 'L'}, {1, 1, 1, 6}),
            "BBBB");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(row(0), (std::vector<double>{1, 1, 1, 0}));
  EXPECT_EQ(d->row_sense[0], 'L');
  EXPECT_EQ(d->row_rhs[0], 1.0);
  EXPECT_TRUE(removed_row(1));
  EXPECT_TRUE(removed_row(2));
  EXPECT_EQ(row(3), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(d->coefs_changed, 1);
  EXPECT_EQ(d->rows_removed, 2);
  EXPECT_EQ(d->cols_removed, 0);
  // Row lists sorted by column, column lengths refreshed.
  for (int32_t r = 0; r < d->row_count; ++r)
    for (int64_t k = d->row_beg[r] + 1; k < d->row_end[r]; ++k) EXPECT_LT(d->row_ind[k - 1], d->row_ind[k]);
  EXPECT_EQ(d->col_active[2], 2);
  EXPECT_EQ(d->row_int_count[0], 3);
  expect_same_points();

  start_mip(binaries(3, {{1, 1, 1}, {1, 2, 3}}, {'L', 'L'}, {1, 4}), "BBB");
  const DenseModel before = working();
  const std::vector<int64_t> beg(d->row_beg, d->row_beg + d->row_count);
  ASSERT_EQ(run(), 0);
  const DenseModel after = working();
  EXPECT_EQ(after.a, before.a);
  EXPECT_EQ(after.rhs, before.rhs);
  EXPECT_EQ(after.sense, before.sense);
  EXPECT_EQ(std::vector<int64_t>(d->row_beg, d->row_beg + d->row_count), beg);
  EXPECT_EQ(d->coefs_changed + d->rows_removed + d->cols_removed + d->bound_changes, 0);
}

// y1 + y2 = 1 with x1 + x2 + x3 + y_i <= 1 for both i leaves no room for
// x1 + x2 + x3 = 1: the table extends one equality clique by the literals
// of the other and so makes every literal of that one false. The problem is
// infeasible, not a reduced problem without the emptied row.
DenseModel emptied_equality() {
  return binaries(5, {{1, 1, 1, 0, 0}, {0, 0, 0, 1, 1}, {1, 1, 1, 1, 0}, {1, 1, 1, 0, 1}}, {'E', 'E', 'L', 'L'},
                  {1, 1, 1, 1});
}

TEST_F(CliqueReduction, EqualityCliqueWithEveryLiteralFalseIsInfeasible) {
  start_mip(emptied_equality(), "BBBBB");
  results.clear();
  EXPECT_EQ(run(), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(results.rfind("Bound infeasibility column '", 0), 0u) << results;
  int feasible = 0;
  for_each_given_point([&](const std::vector<double> &x) { feasible += given_holds(x); });
  EXPECT_EQ(feasible, 0);

  // A derived problem's record, or presolve messages off: as infeasible, silent.
  for (int variant = 0; variant < 2; ++variant) {
    start_mip(emptied_equality(), "BBBBB");
    if (variant == 0) d->origin = 1;
    else ASSERT_EQ(kParamPresolveDisplay.set(env, 0), 0);
    results.clear();
    EXPECT_EQ(run(), ZRVERR_PRESOLVE_INFEASIBLE);
    EXPECT_EQ(results, "");
  }
}

// Bound copies handed to the second half: the table fixes x2 (x1 + x2 <= 1,
// x2 <= x1), and x3's copies cross by 0.5 (infeasible) or meet within the
// tolerance (x3 fixed at 1).
TEST_F(CliqueReduction, BoundCopiesThatCrossOrMeet) {
  struct Case {
    const char *name;
    double lb2, ub2;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"crossing", 1.0, 0.5, ZRVERR_PRESOLVE_INFEASIBLE, "Bound infeasibility column 'z'.\n"},
      {"meeting", 0.999999, 1.0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(binaries(3, {{1, 1, 0}, {-1, 1, 0}, {1, 1, 1}}, {'L', 'L', 'L'}, {1, 0, 2}), "BBB");
    CliqueTable *table = nullptr;
    ASSERT_EQ(clique_table_create(&table, 3, 0, ticks()), 0);
    const int32_t first[] = {1, 2}, second[] = {-1, 2};
    int32_t row_clique[] = {-1, -1, -1};
    ASSERT_EQ(clique_table_add(table, 2, first, CLIQUE_KIND_PACKING, &row_clique[0], ticks()), 0);
    ASSERT_EQ(clique_table_add(table, 2, second, CLIQUE_KIND_PACKING, &row_clique[1], ticks()), 0);
    ASSERT_EQ(clique_table_compact(table, nullptr, nullptr, ticks()), 0);
    std::vector<double> lb = {0, 0, c.lb2}, ub = {1, 1, c.ub2};
    results.clear();
    EXPECT_EQ(presolve_clique_apply(env, d, table, row_clique, lb.data(), ub.data()), c.status);
    clique_table_free(&table);
    EXPECT_EQ(results, c.message);
    if (c.status != 0) continue;
    EXPECT_TRUE(removed_col(1));
    EXPECT_TRUE(removed_col(2));
    EXPECT_EQ(carried_back({0, 0, 0})[2], 1.0);
    EXPECT_EQ(d->row_rhs[2], 1.0);  // x1 + x2 + x3 <= 2 with x2 = 0, x3 = 1
  }
}

TEST_F(CliqueReduction, BadInputAndOutOfMemory) {
  EXPECT_EQ(presolve_clique_reduction(env, nullptr), ZRVERR_NULL_POINTER);
  const DenseModel m = binaries(3, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {'L', 'L', 'L'}, {1, 1, 1});
  start_mip(m, "BBB");
  EXPECT_EQ(presolve_clique_apply(env, d, nullptr, nullptr, nullptr, nullptr), ZRVERR_NULL_POINTER);
  // Every allocation of the run failed in turn: out of memory, and whatever
  // was reduced before keeps the model's points.
  int failures = 0;
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    start_mip(m, "BBB");
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = run();
      fired = fail.fired();
    }
    if (!fired) {
      EXPECT_EQ(st, 0);
      break;
    }
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    int added = 0, lost = 0;
    for_each_given_point([&](const std::vector<double> &x) {
      const bool before = given_holds(x);
      added += !before && working_holds(x);
      lost += before && !working_holds(carried_back(x));
    });
    EXPECT_EQ(added, 0);
    EXPECT_EQ(lost, 0);
  }
  EXPECT_GT(failures, 3);
  // An environment is optional.
  start_mip(m, "BBB");
  EXPECT_EQ(presolve_clique_reduction(nullptr, d), 0);
  EXPECT_TRUE(removed_row(1));
}

// Random rows over binaries (clique rows of every form, other rows with
// small coefficients): the reduction keeps every integer point.
TEST_F(CliqueReduction, RandomModelsKeepTheirPoints) {
  std::mt19937 rng(128);
  int changed = 0, infeasible = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const int n = 5 + static_cast<int>(rng() % 3);
    DenseModel m = binaries(n, {}, {}, {});
    const int cliques = 2 + static_cast<int>(rng() % 4);
    for (int p = 0; p < cliques; ++p) {
      std::vector<double> a(static_cast<size_t>(n), 0.0);
      int complemented = 0;
      for (int j = 0; j < n; ++j) {
        if (rng() % 2) continue;
        const bool neg = rng() % 4 == 0;
        a[static_cast<size_t>(j)] = neg ? -1 : 1;
        complemented += neg;
      }
      const bool ge = rng() % 3 == 0;
      double b = 1.0 - complemented;
      if (ge) {
        for (double &v : a) v = -v;
        b = -b;
      }
      m.a.push_back(a);
      m.sense.push_back(rng() % 4 == 0 ? 'E' : ge ? 'G' : 'L');
      m.rhs.push_back(b);
    }
    std::vector<double> a(static_cast<size_t>(n), 0.0);
    for (double &v : a) v = static_cast<double>(static_cast<int>(rng() % 5) - 2);
    m.a.push_back(a);
    m.sense.push_back('L');
    m.rhs.push_back(1.0);
    for (int i = 0; i < m.nrows(); ++i) m.rownames.push_back("r" + std::to_string(i + 1));
    start_mip(m, std::string(static_cast<size_t>(n), 'B'));
    if (HasFatalFailure()) return;
    const int st = run();
    ASSERT_TRUE(st == 0 || st == ZRVERR_PRESOLVE_INFEASIBLE) << st;
    if (st != 0) {
      int feasible = 0;
      for_each_given_point([&](const std::vector<double> &x) { feasible += given_holds(x); });
      EXPECT_EQ(feasible, 0);
      ++infeasible;
      continue;
    }
    int added = 0, lost = 0;
    for_each_given_point([&](const std::vector<double> &x) {
      const bool before = given_holds(x);
      added += !before && working_holds(x);
      lost += before && !working_holds(carried_back(x));
    });
    EXPECT_EQ(added, 0);
    EXPECT_EQ(lost, 0);
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
    expect_copies_agree();
    changed += d->rows_removed + d->cols_removed + d->coefs_changed > 0;
  }
  EXPECT_GT(changed, 60);
  EXPECT_GT(infeasible, 5);
}

// The emptied equality through the MIP optimizer with every other presolve
// step masked: the search ends infeasible (103), with no incumbent.
class CliqueReductionMip : public MipTest {};

TEST_F(CliqueReductionMip, EmptiedEqualityEndsInfeasible) {
  add_typed_cols("BBBBB", {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
  double obj[] = {1, 2, 3, 4, 5};
  int idx[] = {0, 1, 2, 3, 4};
  ASSERT_EQ(ZRVchgobj(env, lp, 5, idx, obj), 0);
  const DenseModel m = emptied_equality();
  add_dense_rows(m.a, std::string(m.sense.begin(), m.sense.end()), m.rhs);
  for (int64_t mask : {~(int64_t{1} << MIPPRE_CLIQUE_REDUCE), int64_t{0}}) {
    SCOPED_TRACE(mask);
    ASSERT_EQ(ZRVsetlongparam(env, kParamMipPresolvePassMask.number, mask), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 103);
    double x[5];
    EXPECT_NE(ZRVgetx(env, lp, x, 0, 4), 0);
  }
}

}  // namespace
