// Fixture of the MIP presolve step tests: a small MIP (dense rows, column
// types) loaded and its presolve record set up with the row activities (and,
// by default, the per-row integer counts), the working problem read back
// (rows, bounds, removed columns), and the judges of a step from outside:
// integer points of a box kept or cut off as the given rows say, points of
// the working problem carried back through the record's fixings, and LP
// bounds of the working relaxation compared with the given one.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/mipparts.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/reduction_fixture.h"
#include "presolve/working/column_lattice.h"
#include "runtime/param_access.h"
#include "zarno_params.h"

class MipReductionTest : public ReductionTest {
 protected:
  std::string types;
  int saved_checks = 0;
  int lp_comparisons = 0;  // objectives compared by expect_lp_not_weaker

  void SetUp() override {
    ReductionTest::SetUp();
    saved_checks = presolve_debug_checks;
    presolve_debug_checks = 1;
  }
  void TearDown() override {
    presolve_debug_checks = saved_checks;
    ReductionTest::TearDown();
  }

  // How start_mip_with sets up the record.
  struct MipSetup {
    int reduce = 3;                                 // ZRV_PARAM_REDUCE to set; < 0 leaves it as it is
    bool count_integers = true;                     // fill the per-row integer counts
    std::function<void(Problem *)> before_setup;    // called on the loaded problem (when given)
  };

  // Loads m with column types t ('B', 'I', 'C') and sets up its presolve
  // record: REDUCE reduce, activities from the bounds, integer counts per row.
  void start_mip(const DenseModel &m, const std::string &t, int reduce = 3) {
    MipSetup s;
    s.reduce = reduce;
    start_mip_with(m, t, s);
  }
  // Loads m with column types t, calls before_setup (when given) on the
  // loaded problem and sets up its record with the activities only: the
  // reduce parameter stays as it is and the per-row integer counts stay as
  // the set-up leaves them.
  void start_mip_uncounted(const DenseModel &m, const std::string &t,
                           const std::function<void(Problem *)> &before_setup = {}) {
    MipSetup s;
    s.reduce = -1;
    s.count_integers = false;
    s.before_setup = before_setup;
    start_mip_with(m, t, s);
  }
  void start_mip_with(const DenseModel &m, const std::string &t, const MipSetup &s) {
    if (lp) next_case();
    given = m;
    types = t;
    lp = empty();
    ASSERT_EQ(load(lp, m), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, lp, t.c_str()), 0);
    if (s.reduce >= 0) {
      ASSERT_EQ(param_set_int(env, ZRV_PARAM_REDUCE, s.reduce), 0);
    }
    if (s.before_setup) s.before_setup(lp);
    ASSERT_EQ(presolve_setup(env, lp, 1, 0), 0);
    d = lp->presolve;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->is_mip, 1);
    presolve_reset_row_activity(d, ticks());
    if (s.count_integers) count_row_integers();
  }

  void count_row_integers() {
    for (int32_t i = 0; i < d->row_count; ++i) d->row_int_count[i] = 0;
    for (int32_t j = 0; j < d->col_count; ++j) {
      if (d->col_active[j] <= 0 || d->col_type[j] == 'C' || d->col_type[j] == 'c') continue;
      for (int64_t k = d->col_beg[j]; k < d->col_end[j]; ++k)
        if (d->row_active[d->col_ind[k]] > 0) d->row_int_count[d->col_ind[k]]++;
    }
  }

  bool removed_row(int r) const { return d->row_active[r] < 0; }
  bool removed_col(int j) const { return d->col_active[j] < 0; }
  // Row r of the working problem over all columns, from the row-wise copy.
  std::vector<double> row(int32_t r) const {
    std::vector<double> a(static_cast<size_t>(d->col_count), 0.0);
    for (int64_t k = d->row_beg[r]; k < d->row_end[r]; ++k)
      if (d->col_active[d->row_ind[k]] > 0) a[static_cast<size_t>(d->row_ind[k])] += d->row_val[k];
    return a;
  }
  // The column-wise copy holds the entries of the row-wise one.
  void expect_copies_agree() const {
    for (int32_t r = 0; r < d->row_count; ++r) {
      if (d->row_active[r] <= 0) continue;
      std::vector<double> a(static_cast<size_t>(d->col_count), 0.0);
      for (int32_t j = 0; j < d->col_count; ++j)
        if (d->col_active[j] > 0)
          for (int64_t k = d->col_beg[j]; k < d->col_end[j]; ++k)
            if (d->col_ind[k] == r) a[static_cast<size_t>(j)] += d->col_val[k];
      EXPECT_EQ(a, row(r)) << "row " << r;
    }
  }

  // An activity against a row side, within an absolute tolerance.
  static bool holds(double act, char sense, double rhs, double tol = 1e-9) {
    return sense == 'L' ? act <= rhs + tol : sense == 'G' ? act >= rhs - tol : std::fabs(act - rhs) <= tol;
  }
  // Row a with side rhs at x, within a tolerance scaled by the side.
  static bool row_holds(const std::vector<double> &a, char sense, double rhs, const std::vector<double> &x) {
    double act = 0;
    for (size_t j = 0; j < a.size(); ++j) act += a[j] * x[j];
    return holds(act, sense, rhs, 1e-9 * (1 + std::fabs(rhs)));
  }
  // x (over the given columns) satisfies the given rows and bounds, each
  // within 1e-9.
  bool given_feasible(const std::vector<double> &x) const { return violation(x) <= 1e-9; }
  // x satisfies the given bounds within 1e-9 and the given rows within a
  // tolerance scaled by their sides.
  bool given_holds(const std::vector<double> &x) const {
    for (int j = 0; j < given.ncols(); ++j)
      if (x[static_cast<size_t>(j)] < given.lb[static_cast<size_t>(j)] - 1e-9 ||
          x[static_cast<size_t>(j)] > given.ub[static_cast<size_t>(j)] + 1e-9)
        return false;
    for (int i = 0; i < given.nrows(); ++i)
      if (!row_holds(given.a[static_cast<size_t>(i)], given.sense[static_cast<size_t>(i)], given.rhs[static_cast<size_t>(i)], x))
        return false;
    return true;
  }
  // x (over the working columns) satisfies the working rows and bounds;
  // removed columns must sit at the value they were fixed at.
  bool working_feasible(const std::vector<double> &x) const {
    for (int32_t j = 0; j < d->col_count; ++j) {
      const double v = x[static_cast<size_t>(j)];
      if (d->col_active[j] < 0) {
        if (std::fabs(v - fixed_value(j)) > 1e-9) return false;
        continue;
      }
      if (v < d->col_lb[j] - 1e-9 || v > d->col_ub[j] + 1e-9) return false;
    }
    for (int32_t r = 0; r < d->row_count; ++r) {
      if (d->row_active[r] < 0) continue;
      double act = 0;
      const std::vector<double> a = row(r);
      for (int32_t j = 0; j < d->col_count; ++j)
        if (d->col_active[j] > 0) act += a[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
      if (!holds(act, d->row_sense[r], d->row_rhs[r])) return false;
    }
    return true;
  }
  // x (over the given columns) lies in the working problem: kept columns in
  // their bounds, removed ones at the value the record carries back, kept
  // rows satisfied within a tolerance scaled by their sides.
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
      if (!removed_row(i) && !row_holds(row(i), d->row_sense[i], d->row_rhs[i], x)) return false;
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
  // Value a removed column was fixed at (newest fixing record).
  double fixed_value(int32_t j) const {
    if (d->col_status[j] == -1) return d->orig_lb[j];
    if (d->col_status[j] == -2) return d->orig_ub[j];
    for (const LightPostsolveRecord *r = d->light_stack; r; r = r->next)
      if (r->col == j && r->count < 1) return r->value;
    return NAN;
  }

  // Calls fn on every integer point of the box [lo, hi] (per column).
  static void for_each_integer_point(const std::vector<double> &lo, const std::vector<double> &hi,
                                     const std::function<void(const std::vector<double> &)> &fn) {
    std::vector<double> x = lo;
    const size_t n = x.size();
    while (true) {
      fn(x);
      size_t j = 0;
      while (j < n && x[j] >= hi[j]) x[j] = lo[j], ++j;
      if (j == n) return;
      x[j] += 1;
    }
  }
  // Every point of the given box (finite bounds) whose integer columns are
  // integral and whose continuous ones are multiples of 1/4, in turn.
  void for_each_given_point(const std::function<void(const std::vector<double> &)> &fn) const {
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

  // The integer points of the given box (continuous columns on a quarter
  // grid) that satisfy the given rows are exactly those that satisfy the
  // working rows.
  void expect_given_points_kept() {
    int differ = 0;
    for_each_given_point([&](const std::vector<double> &x) { differ += given_holds(x) != working_holds(x); });
    EXPECT_EQ(differ, 0);
  }
  // Both matrix copies agree, the activities are right, and each working
  // column counts the working rows it has an entry in.
  void expect_column_counts_consistent() {
    expect_copies_agree();
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << "row " << bad;
    for (int32_t j = 0; j < d->col_count; ++j) {
      if (d->col_active[j] < 0) continue;
      int32_t n = 0;
      for (int32_t r = 0; r < d->row_count; ++r)
        if (d->row_active[r] > 0 && row(r)[static_cast<size_t>(j)] != 0) ++n;
      EXPECT_EQ(d->col_active[j], n) << "column " << j;
    }
  }

  // A single row over columns of the given types and bounds, objective 0.
  struct OneRow {
    const char *name;
    std::string types;
    std::vector<double> lb, ub, a;
    char sense;
    double rhs;
  };
  void start_one_row(const OneRow &c) {
    start_mip(dense(1, std::vector<double>(c.a.size(), 0.0), c.lb, c.ub, {c.a}, {c.sense}, {c.rhs}), c.types);
  }

  // The shape of the random models of start_random_rows: 1 to 3 rows over
  // 2 to max_binaries binaries, up to two small general integers (none past
  // 9 binaries), and on request a continuous column in [0, 1.5] (at most 8
  // binaries, 3 times in 10). Entries are 0 zero_in_ten times in 10 and
  // else uniform in [coef_low, 9]; a fraction is added 2 times in 10: a half
  // on any column, or with binary_thirds a half or a third on binaries only.
  // Each side lies inside the row's activity range, rounded round_in_ten
  // times in 10.
  struct RandomRows {
    int max_binaries = 12;
    int coef_low = -5;
    int zero_in_ten = 2;
    bool continuous = false;
    bool binary_thirds = false;
    int round_in_ten = 5;
  };
  void start_random_rows(std::mt19937 &rng, const RandomRows &shape) {
    std::uniform_int_distribution<int> nbin(2, shape.max_binaries), nrows(1, 3), coef(shape.coef_low, 9), pick(0, 9),
        ub_int(1, 3);
    const int b = nbin(rng);
    // Small boxes when the binaries are many, so the enumeration stays short.
    const int ints = b > 9 ? 0 : pick(rng) % 3;
    const bool cont = shape.continuous && b <= 8 && pick(rng) < 3;
    const int n = b + ints + (cont ? 1 : 0);
    std::string t(static_cast<size_t>(b), 'B');
    std::vector<double> lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 1.0);
    for (int k = 0; k < ints; ++k) {
      t += 'I';
      lb[static_cast<size_t>(b + k)] = pick(rng) < 3 ? -1 : 0;
      ub[static_cast<size_t>(b + k)] = ub_int(rng);
    }
    if (cont) {
      t += 'C';
      ub[static_cast<size_t>(n - 1)] = 1.5;
    }
    const int m = nrows(rng);
    std::vector<std::vector<double>> a(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n), 0.0));
    std::vector<char> sense(static_cast<size_t>(m));
    std::vector<double> rhs(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
      double lo = 0, hi = 0;
      for (int j = 0; j < n; ++j) {
        double v = pick(rng) < shape.zero_in_ten ? 0 : coef(rng);
        if (shape.binary_thirds) {
          // Halves and thirds on binaries feed the scaled rounding.
          if (t[static_cast<size_t>(j)] == 'B' && pick(rng) < 2) v += pick(rng) < 5 ? 0.5 : 1.0 / 3;
        } else if (pick(rng) < 2) {
          v += 0.5;
        }
        a[static_cast<size_t>(i)][static_cast<size_t>(j)] = v;
        lo += std::min(v * lb[static_cast<size_t>(j)], v * ub[static_cast<size_t>(j)]);
        hi += std::max(v * lb[static_cast<size_t>(j)], v * ub[static_cast<size_t>(j)]);
      }
      sense[static_cast<size_t>(i)] = pick(rng) < 6 ? 'L' : 'G';
      std::uniform_real_distribution<double> where(lo, hi);
      double s = where(rng);
      if (pick(rng) < shape.round_in_ten) s = std::round(s);
      rhs[static_cast<size_t>(i)] = s;
    }
    start_mip(dense(1, std::vector<double>(static_cast<size_t>(n), 0.0), lb, ub, a, sense, rhs), t);
  }

  // Optimum of the working relaxation for objective c (over the working
  // columns, the objective constant left out); nan when not optimal.
  double working_lp(const std::vector<double> &c) {
    DenseModel w = working();
    std::vector<double> obj;
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] >= 0) obj.push_back(c[static_cast<size_t>(j)]);
    w.obj = obj;
    w.objsense = 1;
    double fixed = 0;
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] < 0) fixed += c[static_cast<size_t>(j)] * fixed_value(j);
    return solve(w) + fixed;
  }
  double given_lp(const std::vector<double> &c) {
    DenseModel g = given;
    g.obj = c;
    g.objsense = 1;
    return solve(g);
  }
  // The working relaxation is never weaker than the given one: its minimum
  // of random objectives is at least the given minimum.
  void expect_lp_not_weaker(std::mt19937 &rng, int objectives = 6) {
    std::uniform_int_distribution<int> coef(-5, 5);
    for (int o = 0; o < objectives; ++o) {
      std::vector<double> c(static_cast<size_t>(d->col_count));
      for (double &v : c) v = coef(rng);
      const double before = given_lp(c), after = working_lp(c);
      if (std::isnan(before)) continue;
      if (std::isnan(after)) continue;  // infeasible relaxation: stronger still
      EXPECT_GE(after, before - 1e-7) << "objective " << o;
      ++lp_comparisons;
    }
  }
};
