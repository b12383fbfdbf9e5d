// Dominance fixings of the MIP presolve on presolve records of small MIPs:
// hand-solved tables for the binaries in conflict and for the lock
// signatures, each with the optimum of the model as given (enumerated) that
// the working problem must keep; the row-length limits; the candidates near
// the changes of a pass; bad input and failed allocations; random small
// models whose optimum the fixings keep (brute force); and the dominance
// switch of the MIP presolve.
#include "mip/presolve/dominated_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "alloc_failure.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

class DominatedColumns : public MipReductionTest {
 protected:
  // Best objective (minimised in the model's sense) over the points of the
  // given box that pass keep; nan when none does.
  double best(const std::function<bool(const std::vector<double> &)> &keep) const {
    double b = kNone;
    for_each_given_point([&](const std::vector<double> &x) {
      if (!keep(x)) return;
      const double v = given.objsense * objective(x);
      if (std::isnan(b) || v < b) b = v;
    });
    return std::isnan(b) ? b : given.objsense * b;
  }
  double given_optimum() const { return best([&](const std::vector<double> &x) { return given_holds(x); }); }
  // Points of the working problem, carried back, are points of the given one.
  double working_optimum_points() const {
    return best([&](const std::vector<double> &x) {
      if (!working_holds(x)) return false;
      EXPECT_TRUE(given_holds(x));
      return true;
    });
  }
  // Every count a module may mark is as the entries say: live entries per
  // kept row, entries in kept rows per kept column.
  void expect_counts_clean() const {
    for (int32_t i = 0; i < d->row_count; ++i) {
      if (d->row_active[i] < 0) continue;
      int32_t n = 0;
      for (int64_t k = d->row_beg[i]; k < d->row_end[i]; ++k) n += d->col_active[d->row_ind[k]] > 0;
      EXPECT_EQ(d->row_active[i], n) << "row " << i;
    }
    for (int32_t j = 0; j < d->col_count; ++j) {
      if (d->col_active[j] < 0) continue;
      int32_t n = 0;
      for (int64_t k = d->col_beg[j]; k < d->col_end[j]; ++k) n += d->row_active[d->col_ind[k]] >= 0;
      EXPECT_EQ(d->col_active[j], n) << "column " << j;
    }
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << bad;
  }
  std::vector<int> removed_cols() const {
    std::vector<int> r;
    for (int32_t j = 0; j < d->col_count; ++j)
      if (removed_col(j)) r.push_back(j);
    return r;
  }
};

// Columns fixed by a case: index and value.
struct Fixed {
  int col;
  double value;
};

struct Case {
  const char *name;
  DenseModel m;
  std::string types;
  std::vector<Fixed> fixed;
  double optimum;  // of the model as given, by hand; nan: not enumerated
  std::function<void(PresolveData *)> tweak = {};
};

class DominatedBinaries : public DominatedColumns {
 protected:
  int run() { return mippre_dominated_binaries(env, d); }
  // Runs each case through a module: status 0, exactly the stated columns
  // fixed at their values, clean counts, and, with an optimum, the model as
  // given and the working problem both reach it.
  void run_cases(const std::vector<Case> &cases, bool locks) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      start_mip(c.m, c.types);
      if (c.tweak) {
        c.tweak(d);
        presolve_reset_row_activity(d, ticks());
      }
      ASSERT_EQ(locks ? mippre_dominated_by_locks(env, d) : run(), 0);
      std::vector<int> expected;
      for (const Fixed &f : c.fixed) {
        expected.push_back(f.col);
        if (removed_col(f.col)) {
          EXPECT_EQ(fixed_value(f.col), f.value) << "column " << f.col;
        }
      }
      EXPECT_EQ(removed_cols(), expected);
      EXPECT_EQ(d->cols_removed, static_cast<int32_t>(expected.size()));
      expect_counts_clean();
      expect_copies_agree();
      if (!std::isnan(c.optimum)) {
        EXPECT_DOUBLE_EQ(given_optimum(), c.optimum);
        EXPECT_DOUBLE_EQ(working_optimum_points(), c.optimum);
      }
    }
  }
};

using DominatedByLocks = DominatedBinaries;

// Binaries x1 x2 x3 (columns 0, 1, 2), minimised.
DenseModel three(std::vector<double> obj, std::vector<std::vector<double>> a, std::vector<char> sense,
                 std::vector<double> rhs) {
  return dense(1, std::move(obj), {0, 0, 0}, {1, 1, 1}, std::move(a), std::move(sense), std::move(rhs));
}

TEST_F(DominatedBinaries, HandSolvedPairs) {
  // x1 + x2 <= 1 and x1 + x2 + x3 >= 1: x1 is x2's column at a lower cost,
  // and the packing row forbids both.
  const DenseModel packing = three({1, 2, 3}, {{1, 1, 0}, {1, 1, 1}}, {'L', 'G'}, {1, 1});
  const std::vector<Case> cases = {
      {"packing pair: the dearer one goes", packing, "BBB", {{1, 0.0}}, 1},
      // Each is better in one respect: x1 in the >= row, x2 in cost.
      {"better row but dearer: nothing", three({2, 1, 3}, {{1, 1, 0}, {2, 1, 2}}, {'L', 'G'}, {1, 2}), "BBB", {}, 2},
      // Both may be 1: no conflict.
      {"no conflict row", three({1, 2, 3}, {{1, 1, 1}, {1, 1, 1}}, {'L', 'G'}, {2, 1}), "BBB", {}, 1},
      // x2 also lies in x2 + x3 = 1, which x1 does not share; fixing x2 at 0
      // would lose the optimum 2 (x2 = 1).
      {"equation the dominator does not share",
       three({1, 2, 3}, {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, {'L', 'G', 'E'}, {1, 1, 1}), "BBB", {}, 2},
      {"integer columns take no part", packing, "IIB", {}, 1},
      {"a lower-case binary takes no part", packing, "BBB", {}, 1, [](PresolveData *p) { p->col_type[0] = 'b'; }},
      {"a dominator whose upper bound is not exactly 1", packing, "BBB", {}, 1,
       [](PresolveData *p) { p->col_ub[0] = 1 + 1e-12; }},
      {"a candidate whose lower bound is not exactly 0", packing, "BBB", {}, 1,
       [](PresolveData *p) { p->col_lb[1] = 1e-12; }},
      // With x1 at 1 for good, x1 + x2 <= 2 lets x2 be 1 as well, and the
      // >= row needs it (the optimum 2 has both at 1).
      {"a dominator fixed at 1 forbids nothing",
       three({1, 1, 5}, {{1, 1, 0}, {1, 1, 1}}, {'L', 'G'}, {2, 2}), "BBB", {}, 2,
       [](PresolveData *p) { p->col_lb[0] = 1; }},
      {"a restricted column takes no part", packing, "BBB", {}, 1,
       [](PresolveData *p) {
         p->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(p->col_capacity), sizeof(int32_t)));
         p->col_keep[1] = PRE_KEEP_SOS;
       }},
  };
  run_cases(cases, false);
}

// One packing row over n binaries, x1 cheapest, and a covering row: x1
// dominates every other column of the rows when the row is short enough to
// be used. A last column outside the rows makes the row shorter than the
// column count, which bounds the rows looked at.
DenseModel long_packing(int n) {
  std::vector<double> obj(static_cast<size_t>(n + 1), 2.0), lb(obj.size(), 0.0), ub(obj.size(), 1.0);
  obj[0] = 1.0;
  std::vector<double> ones(obj.size(), 1.0);
  ones.back() = 0.0;
  return dense(1, obj, lb, ub, {ones, ones}, {'L', 'G'}, {1, 1});
}

TEST_F(DominatedBinaries, ARowOfMoreThan500LiveEntriesIsNeverUsed) {
  for (int n : {500, 501}) {
    SCOPED_TRACE(n);
    start_mip(long_packing(n), std::string(static_cast<size_t>(n + 1), 'B'));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(d->cols_removed, n == 500 ? n - 1 : 0);
    EXPECT_FALSE(removed_col(0));
    expect_counts_clean();
  }
}

TEST_F(DominatedBinaries, BadInputAndFailedAllocations) {
  EXPECT_EQ(mippre_dominated_binaries(env, nullptr), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(mippre_dominated_by_locks(env, nullptr), ZRVERR_NO_PROBLEM);
  // A continuous problem's record has no types: nothing to do.
  start(three({1, 2, 3}, {{1, 1, 0}, {1, 1, 1}}, {'L', 'G'}, {1, 1}));
  EXPECT_EQ(mippre_dominated_binaries(env, d), 0);
  EXPECT_EQ(mippre_dominated_by_locks(env, d), 0);
  EXPECT_EQ(kept_cols(), 3);
  for (auto module : {mippre_dominated_binaries, mippre_dominated_by_locks}) {
    start_mip(three({1, 2, 0}, {{1, 1, 0}, {1, 1, 1}}, {'L', 'G'}, {1, 1}), "BBB");
    const int64_t made = allocations_made([&] { EXPECT_EQ(module(env, d), 0); });
    EXPECT_GT(d->cols_removed, 0);
    ASSERT_GT(made, 0);
    for (int64_t k = 1; k <= made; ++k) {
      start_mip(three({1, 2, 0}, {{1, 1, 0}, {1, 1, 1}}, {'L', 'G'}, {1, 1}), "BBB");
      int st;
      {
        FailAllocation fail(k);
        st = module(env, d);
      }
      // The scratch comes first: nothing changed when it cannot be had.
      if (k == 1) {
        EXPECT_EQ(st, ZRVERR_NO_MEMORY);
        EXPECT_EQ(d->cols_removed, 0);
        EXPECT_EQ(d->light_stack, nullptr);
      } else {
        EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << k << " " << st;
      }
      expect_counts_clean();
    }
  }
}

// ---------------------------------------------------------------------------
// Lock signatures. Integer columns x1 x2 x3 in [0, 1] unless stated.

TEST_F(DominatedByLocks, HandSolvedPairs) {
  const DenseModel pair = three({-1, 0, 0}, {{1, 1, 0}}, {'L'}, {1});
  const std::vector<Case> cases = {
      // x2 stepping down makes room for x1: x1 goes to 1.
      {"x_j + x_k <= 1 fixes j at 1", pair, "III", {{0, 1.0}}, -1},
      // x1 <= x2: x2 stepping up makes room.
      {"the partner steps up", three({-1, 0, 0}, {{1, -1, 0}}, {'L'}, {0}), "III", {{0, 1.0}}, -1},
      // x2's step up costs 2 and x1 gains 1: x1 is not pushed up; x2 goes
      // down instead, x1 stepping down making room for it.
      {"a partner's step that costs more", three({-1, 2, 0}, {{1, -1, 0}}, {'L'}, {0}), "III", {{1, 0.0}}, 0},
      // x2's step down breaks x2 + x3 >= 1, where x1 gives nothing back.
      {"the partner's step hurts another row",
       three({-1, 0, 5}, {{1, 1, 0}, {0, 1, 1}}, {'L', 'G'}, {1, 1}), "III", {}, 0},
      {"an equation in j's column", three({-1, 0, 0}, {{1, 1, 0}, {1, 0, 1}}, {'L', 'E'}, {1, 1}), "III", {}, -1},
      {"an equation in the partner's column", three({-1, 0, 0}, {{1, 1, 0}, {0, 1, 1}}, {'L', 'E'}, {1, 1}), "III", {},
       -1},
      {"a continuous partner never serves", pair, "ICI", {}, -1},
      {"a continuous column is never fixed", pair, "CII", {}, -1},
      {"binaries take part", pair, "BBB", {{0, 1.0}}, -1},
      {"a restricted partner never serves", pair, "III", {}, -1,
       [](PresolveData *p) {
         p->col_keep = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(p->col_capacity), sizeof(int32_t)));
         p->col_keep[1] = PRE_KEEP_SOS;
       }},
      // x1 + x2 <= 3 over [0, 3] each: one unit step of x2 leaves the row at
      // most 5, so x1's lock stays.
      {"a step of one unit that does not free the row",
       dense(1, {-1, 0, 0}, {0, 0, 0}, {3, 3, 1}, {{1, 1, 0}}, {'L'}, {3}), "III", {}, -3},
      // x1 + 3 x2 <= 3, x2 binary: its step down takes 3 off the row.
      {"general integers: a step of one unit frees the row",
       dense(1, {-1, 0, 0}, {0, 0, 0}, {3, 1, 1}, {{1, 3, 0}}, {'L'}, {3}), "III", {{0, 3.0}}, -3},
  };
  run_cases(cases, true);
}

// Rows 0 and 32 share their signature bit. x1 (column 0) is locked by
// x1 + x2 + x4 + x5 <= 2, where x2's step down leaves the row at most 3;
// x2's weak lock is x2 + x3 <= 1 in row 32. x4 and x5 at cost -2 each make
// x1 = 0 the only optimum (-4).
TEST_F(DominatedByLocks, ASignatureBitSharedByTwoRowsDoesNotDecide) {
  std::vector<std::vector<double>> a(33, std::vector<double>(5, 0.0));
  a[0] = {1, 1, 0, 1, 1};
  a[32] = {0, 1, 1, 0, 0};
  std::vector<double> rhs(33, 1.0);
  rhs[0] = 2;
  const DenseModel m = dense(1, {-1, 0, 0, -2, -2}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, a, std::vector<char>(33, 'L'), rhs);
  // x3 (column 2), free in row 32 once x2 steps down, goes to 1.
  run_cases({{"rows 0 and 32", m, "IIIII", {{2, 1.0}}, -4}}, true);
}

TEST_F(DominatedByLocks, InfiniteBoundsAreNeverTheTarget) {
  // x1 unbounded above with cost -1 is not pushed up; x1 unbounded below
  // with cost 1 is not pushed down.
  const std::vector<Case> cases = {
      {"upper", dense(1, {-1, 0}, {0, 0}, {1e30, 1}, {{1, 1}}, {'L'}, {1}), "II", {}, kNone},
      {"lower", dense(1, {1, 0}, {-1e30, 0}, {0, 1}, {{-1, 1}}, {'L'}, {1}), "II", {}, kNone},
  };
  run_cases(cases, true);
}

// x1 + x2 + 1e-4 (x3 + ... + xn) <= 1.2: x2's step down frees the row for
// x1 whatever the small columns do; the small ones cost 1 and x2 nothing.
DenseModel long_lock(int n) {
  std::vector<double> obj(static_cast<size_t>(n), 1.0), lb(static_cast<size_t>(n), 0.0), ub(lb.size(), 1.0);
  obj[0] = -1.0;
  obj[1] = 0.0;
  std::vector<double> row(static_cast<size_t>(n), 1e-4);
  row[0] = row[1] = 1.0;
  return dense(1, obj, lb, ub, {row}, {'L'}, {1.2});
}

TEST_F(DominatedByLocks, ALockingRowOf2001LiveEntriesIsNotUsed) {
  for (int n : {2000, 2001}) {
    SCOPED_TRACE(n);
    start_mip(long_lock(n), std::string(static_cast<size_t>(n), 'I'));
    ASSERT_EQ(mippre_dominated_by_locks(env, d), 0);
    EXPECT_EQ(removed_col(0), n == 2000);
    if (n == 2000) {
      EXPECT_EQ(fixed_value(0), 1.0);
    }
    EXPECT_EQ(d->cols_removed, n == 2000 ? 1 : 0);
    expect_counts_clean();
  }
}

// Twenty independent pairs x_2p + x_2p+1 <= 1, the first of each with cost -1.
DenseModel pairs(int n) {
  std::vector<double> obj(static_cast<size_t>(2 * n), 0.0), lb(obj.size(), 0.0), ub(obj.size(), 1.0);
  std::vector<std::vector<double>> a(static_cast<size_t>(n), std::vector<double>(obj.size(), 0.0));
  for (int p = 0; p < n; ++p) {
    obj[static_cast<size_t>(2 * p)] = -1;
    a[static_cast<size_t>(p)][static_cast<size_t>(2 * p)] = a[static_cast<size_t>(p)][static_cast<size_t>(2 * p + 1)] = 1;
  }
  return dense(1, obj, lb, ub, a, std::vector<char>(static_cast<size_t>(n), 'L'), std::vector<double>(static_cast<size_t>(n), 1));
}

TEST_F(DominatedByLocks, WithWorkListsOnlyTheNeighbourhoodOfTheChangesIsExamined) {
  constexpr int kPairs = 20;
  start_mip(pairs(kPairs), std::string(2 * kPairs, 'I'));
  ASSERT_EQ(mippre_dominated_by_locks(env, d), 0);
  EXPECT_EQ(d->cols_removed, kPairs);

  // Only column 0 changed in the pass: its row's columns are the candidates.
  start_mip(pairs(kPairs), std::string(2 * kPairs, 'I'));
  ASSERT_EQ(presolve_lists_create(d), 0);
  d->wl_mode = 2;
  d->wl_b_cols[0] = 0;
  d->wl_b_col_pos = 1;
  ASSERT_EQ(mippre_dominated_by_locks(env, d), 0);
  EXPECT_EQ(removed_cols(), std::vector<int>{0});
  expect_counts_clean();

  // A long changed list is no neighbourhood: every column is examined.
  start_mip(pairs(kPairs), std::string(2 * kPairs, 'I'));
  ASSERT_EQ(presolve_lists_create(d), 0);
  d->wl_mode = 2;
  d->wl_b_col_pos = kPairs;
  ASSERT_EQ(mippre_dominated_by_locks(env, d), 0);
  EXPECT_EQ(d->cols_removed, kPairs);
  expect_counts_clean();
}

// ---------------------------------------------------------------------------
// Random small models: binaries, small integers and a continuous column;
// whatever either module fixes, the enumerated optimum stays.
TEST_F(DominatedColumns, RandomModelsKeepTheirOptimum) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coef(-2, 2), cost(-3, 3), pick(0, 9);
  int fixings[2] = {0, 0};
  for (int round = 0; round < 400; ++round) {
    const int n = 4 + round % 2, m = 2 + round % 3;
    DenseModel md;
    std::string t;
    for (int j = 0; j < n; ++j) {
      const int kind = pick(rng);
      t += kind < 6 ? 'B' : kind < 9 ? 'I' : 'C';
      md.obj.push_back(cost(rng));
      md.lb.push_back(0);
      md.ub.push_back(t.back() == 'B' ? 1 : 2);
    }
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(static_cast<size_t>(n));
      double sum = 0;
      for (double &v : row) v = pick(rng) < 4 ? 0 : coef(rng), sum += std::fabs(v);
      md.a.push_back(row);
      const int s = pick(rng);
      md.sense.push_back(s < 5 ? 'L' : s < 9 ? 'G' : 'E');
      md.rhs.push_back(std::floor(sum / 2) + (md.sense.back() == 'G' ? -1 : 0));
    }
    md = dense(1, md.obj, md.lb, md.ub, md.a, md.sense, md.rhs);
    const bool locks = round % 2 == 1;
    SCOPED_TRACE(std::to_string(round) + (locks ? " locks" : " binaries"));
    start_mip(md, t);
    const double before = given_optimum();
    ASSERT_EQ(locks ? mippre_dominated_by_locks(env, d) : mippre_dominated_binaries(env, d), 0);
    fixings[locks] += d->cols_removed;
    expect_counts_clean();
    const double after = working_optimum_points();
    if (std::isnan(before)) EXPECT_TRUE(std::isnan(after));
    else EXPECT_DOUBLE_EQ(after, before);
  }
  // Both modules did find fixings among the models.
  EXPECT_GT(fixings[0], 0);
  EXPECT_GT(fixings[1], 0);
}

// ---------------------------------------------------------------------------
// The MIP presolve runs both steps while the dominance switch is on, and
// neither at 0. With every other step masked, the lock signatures fix the
// first column of each pair.
class DominanceSwitch : public DominatedColumns {
 protected:
  void presolve_pairs(int32_t dominance, int64_t mask) {
    given = pairs(20);
    if (lp) {
      if (lp->presolve) lp->presolve->sync_state = 0;
      presolve_free_data(env, lp);
      lp_free(env, &lp);
    }
    lp = empty();
    ASSERT_EQ(load(lp, given), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, lp, std::string(40, 'I').c_str()), 0);
    ASSERT_EQ(param_set_int(env, kParamPresolveDominance.number, dominance), 0);
    ASSERT_EQ(param_set_long(env, kParamMipPresolvePassMask.number, mask), 0);
    ASSERT_EQ(mip_presolve(env, lp, 1), 0);
    d = lp->presolve;
    ASSERT_NE(d, nullptr);
  }
};

TEST_F(DominanceSwitch, AtZeroNeitherStepRuns) {
  const int64_t ours = (int64_t{1} << MIPPRE_DOMINANCE_PASS) | (int64_t{1} << MIPPRE_DOMINANCE_FINAL);
  const int64_t others = ((int64_t{1} << MIPPRE_STEP_COUNT) - 1) & ~ours;
  for (int64_t mask : {int64_t{0}, others}) {
    SCOPED_TRACE(mask);
    presolve_pairs(1, mask);
    EXPECT_GT(d->step_stats[MIPPRE_DOMINANCE_PASS].calls, 0);
    EXPECT_GT(d->step_stats[MIPPRE_DOMINANCE_FINAL].calls, 0);
    if (mask == others) {
      EXPECT_EQ(d->step_stats[MIPPRE_DOMINANCE_PASS].cols_removed, 20);
    }
    presolve_pairs(0, mask);
    EXPECT_EQ(d->step_stats[MIPPRE_DOMINANCE_PASS].calls, 0);
    EXPECT_EQ(d->step_stats[MIPPRE_DOMINANCE_FINAL].calls, 0);
    if (mask == others) {
      EXPECT_EQ(d->cols_removed, 0);
    }
  }
}

}  // namespace
