// Fixture of the MIP reduction tests: a small MIP (dense rows, column types)
// loaded and its presolve record set up with the row activities, the
// working problem read back (rows, bounds, removed columns), and the judges
// from outside: every integer point of the given box kept or cut off as the
// given rows say, and points of the working problem carried back through the
// record's fixings.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/mipparts.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/reduction_fixture.h"

class MipRecordTest : public ReductionTest {
 protected:
  std::string types;
  int saved_checks = 0;

  void SetUp() override {
    ReductionTest::SetUp();
    saved_checks = presolve_debug_checks;
    presolve_debug_checks = 1;
  }
  void TearDown() override {
    presolve_debug_checks = saved_checks;
    ReductionTest::TearDown();
  }

  // Loads m with the column types t ('B', 'I', 'C'), calls before_setup
  // (when given) on the loaded problem and sets up its record.
  void start_mip(const DenseModel &m, const std::string &t, const std::function<void(Problem *)> &before_setup = {}) {
    if (lp) next_case();
    given = m;
    types = t;
    lp = empty();
    ASSERT_EQ(load(lp, m), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, lp, t.data()), 0);
    if (before_setup) before_setup(lp);
    ASSERT_EQ(presolve_setup(env, lp, 1, 0), 0);
    d = lp->presolve;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->is_mip, 1);
    presolve_reset_row_activity(d, ticks());
  }

  bool removed_row(int r) const { return d->row_active[r] < 0; }
  bool removed_col(int j) const { return d->col_active[j] < 0; }
  // Row r of the working problem over the given columns.
  std::vector<double> row(int r) const {
    std::vector<double> a(static_cast<size_t>(given.ncols()), 0.0);
    for (int64_t k = d->row_beg[r]; k < d->row_end[r]; ++k)
      if (d->col_active[d->row_ind[k]] > 0) a[static_cast<size_t>(d->row_ind[k])] += d->row_val[k];
    return a;
  }
  // The column-wise copy holds the entries of the row-wise one.
  void expect_copies_agree() const {
    for (int32_t i = 0; i < d->row_count; ++i) {
      if (removed_row(i)) continue;
      std::vector<double> by_col(static_cast<size_t>(given.ncols()), 0.0);
      for (int32_t j = 0; j < d->col_count; ++j)
        if (d->col_active[j] > 0)
          for (int64_t k = d->col_beg[j]; k < d->col_end[j]; ++k)
            if (d->col_ind[k] == i) by_col[static_cast<size_t>(j)] += d->col_val[k];
      EXPECT_EQ(by_col, row(i)) << "row " << i;
    }
  }

  static bool holds(const std::vector<double> &a, char sense, double rhs, const std::vector<double> &x) {
    double act = 0;
    for (size_t j = 0; j < a.size(); ++j) act += a[j] * x[j];
    const double tol = 1e-9 * (1 + std::fabs(rhs));
    return sense == 'L' ? act <= rhs + tol : sense == 'G' ? act >= rhs - tol : std::fabs(act - rhs) <= tol;
  }
  // x satisfies the given rows and bounds.
  bool given_holds(const std::vector<double> &x) const {
    for (int j = 0; j < given.ncols(); ++j)
      if (x[static_cast<size_t>(j)] < given.lb[static_cast<size_t>(j)] - 1e-9 ||
          x[static_cast<size_t>(j)] > given.ub[static_cast<size_t>(j)] + 1e-9)
        return false;
    for (int i = 0; i < given.nrows(); ++i)
      if (!holds(given.a[static_cast<size_t>(i)], given.sense[static_cast<size_t>(i)], given.rhs[static_cast<size_t>(i)], x))
        return false;
    return true;
  }
  // x (over the given columns) lies in the working problem: kept columns in
  // their bounds, removed ones at the value the record carries back, kept
  // rows satisfied.
  bool working_holds(const std::vector<double> &x) const {
    const std::vector<double> back = carried_back(x);
    for (int j = 0; j < given.ncols(); ++j) {
      const double v = x[static_cast<size_t>(j)];
      if (removed_col(j)) {
        if (std::fabs(back[static_cast<size_t>(j)] - v) > 1e-9) return false;
      } else if (v < d->col_lb[j] - 1e-9 || v > d->col_ub[j] + 1e-9) {
        return false;
      }
    }
    for (int i = 0; i < d->row_count; ++i)
      if (!removed_row(i) && !holds(row(i), d->row_sense[i], d->row_rhs[i], x)) return false;
    return true;
  }
  // The point of the given columns that the working values of x (kept
  // columns only) uncrush to: removed columns at their bounds by their fate,
  // then the record's light stack.
  std::vector<double> carried_back(const std::vector<double> &x) const {
    std::vector<double> out(static_cast<size_t>(d->col_count), 0.0);
    for (int32_t j = 0; j < d->col_count; ++j) {
      if (d->col_active[j] >= 0) out[static_cast<size_t>(j)] = x[static_cast<size_t>(j)];
      else if (d->col_status[j] == -1) out[static_cast<size_t>(j)] = d->orig_lb[j];
      else if (d->col_status[j] == -2) out[static_cast<size_t>(j)] = d->orig_ub[j];
    }
    uncrush_light_stack(d->light_stack, out.data(), tick_default_counter());
    return out;
  }

  // Every point of the given box (finite bounds) whose integer columns are
  // integral and whose continuous ones are multiples of 1/4, in turn.
  void for_each_point(const std::function<void(const std::vector<double> &)> &fn) const {
    const size_t n = static_cast<size_t>(given.ncols());
    std::vector<double> x(n);
    for (size_t j = 0; j < n; ++j) x[j] = given.lb[j];
    while (true) {
      fn(x);
      size_t j = 0;
      while (j < n && x[j] >= given.ub[j]) x[j] = given.lb[j], ++j;
      if (j == n) return;
      x[j] += j < types.size() && types[j] == 'C' ? 0.25 : 1.0;
    }
  }
};
