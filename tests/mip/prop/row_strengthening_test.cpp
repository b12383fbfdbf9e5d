// Row strengthening, the rounding of all-integer rows and bounds from a row,
// checked against brute force on small random rows: every integer point of
// the box (continuous parts at the vertices of their section) that satisfied
// the row still satisfies it, the new LP set lies inside the old one
// (checked at every vertex of the new one), and bounds taken from a row keep
// every feasible point. Hand-made rows pin the documented cases and the
// answers to bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/integer_row_rounding.h"
#include "mip/prop/row_bound_tightening.h"
#include "mip/prop/row_strengthening.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

// A <= row over its own columns: column k of the box is entry k of the row.
struct RandomRow {
  std::string types;
  std::vector<double> lb, ub, a;
  double b = 0;
  int n() const { return static_cast<int>(types.size()); }
  bool integer(int j) const { return types[j] != 'C'; }
};

// The row after a call, spread over the box's columns (0 where absent).
struct DenseRow {
  std::vector<double> a;
  double b;
};

double dot(const std::vector<double> &a, const std::vector<double> &x) {
  double s = 0;
  for (size_t j = 0; j < a.size(); ++j) s += a[j] * x[j];
  return s;
}

// Calls f on every point x of the box whose discrete columns take every
// integer value of their bounds and whose other columns are at a vertex of
// {y in box : a y <= b} given the discrete part: every bound combination,
// and each point where one of them makes a y = b inside its bounds.
void for_each_vertex(const RandomRow &box, const std::vector<bool> &discrete, const std::vector<double> &a, double b,
                     const std::function<void(const std::vector<double> &)> &f) {
  const int n = box.n();
  std::vector<int> cont;
  for (int j = 0; j < n; ++j)
    if (!discrete[j]) cont.push_back(j);
  std::vector<double> x(n);
  std::function<void(int)> discrete_part = [&](int j) {
    if (j == n) {
      const int k = static_cast<int>(cont.size());
      for (int mask = 0; mask < (1 << k); ++mask) {
        for (int c = 0; c < k; ++c) x[cont[c]] = (mask >> c & 1) ? box.ub[cont[c]] : box.lb[cont[c]];
        f(x);
        for (int c = 0; c < k; ++c) {
          const int col = cont[c];
          if (a[col] == 0 || (mask >> c & 1)) continue;  // each edge once
          x[col] = 0;
          const double y = (b - dot(a, x)) / a[col];
          if (y > box.lb[col] && y < box.ub[col]) {
            x[col] = y;
            f(x);
          }
          x[col] = box.lb[col];
        }
      }
      return;
    }
    if (!discrete[j]) return discrete_part(j + 1);
    for (double v = box.lb[j]; v <= box.ub[j] + 1e-9; v += 1) {
      x[j] = v;
      discrete_part(j + 1);
    }
  };
  discrete_part(0);
}

// Random rows of 2-8 columns: binaries, integers over boxes of up to four
// values, some continuous columns; some fixed columns; integer, half, third
// and two-decimal coefficients; right-hand sides across the activity range.
class RowGenerator {
 public:
  explicit RowGenerator(uint32_t seed) : rng_(seed) {}

  RandomRow next() {
    RandomRow r;
    const int n = pick(2, 8);
    const int profile = pick(0, 3);  // 0 binaries, 1 integers, 2-3 with continuous
    int64_t points = 1;
    for (int j = 0; j < n; ++j) {
      char type = 'B';
      if (profile >= 1 && pick(0, 2) == 0) type = 'I';
      if (profile >= 2 && pick(0, 3) == 0 && j > 0) type = 'C';
      double l = 0, u = 1;
      if (type == 'I') {
        l = pick(-2, 1);
        u = l + pick(0, 3);
        if (points * static_cast<int64_t>(u - l + 1) > 4096) type = 'B', l = 0, u = 1;
      } else if (type == 'C') {
        static const double lows[] = {-1.5, 0, 0.5}, widths[] = {0.5, 1, 2.5};
        l = lows[pick(0, 2)];
        u = l + widths[pick(0, 2)];
      }
      if (pick(0, 19) == 0) u = l;  // fixed
      if (type == 'B' && pick(0, 39) == 0) l = u = 1;
      if (type != 'C') points *= static_cast<int64_t>(u - l + 1);
      r.types.push_back(type);
      r.lb.push_back(l);
      r.ub.push_back(u);
      r.a.push_back(coefficient());
    }
    double m = 0, M = 0;
    for (int j = 0; j < n; ++j) {
      m += std::min(r.a[j] * r.lb[j], r.a[j] * r.ub[j]);
      M += std::max(r.a[j] * r.lb[j], r.a[j] * r.ub[j]);
    }
    double b = m + std::uniform_real_distribution<double>(-0.1, 1.1)(rng_) * (M - m);
    const int style = pick(0, 2);
    if (style == 0) b = std::round(b);
    else if (style == 1) b = std::round(2 * b) / 2;
    else b = std::round(100 * b) / 100;
    r.b = b;
    return r;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double coefficient() {
    double v = 0;
    while (v == 0) {
      switch (pick(0, 4)) {
        case 0:
        case 1: v = pick(-9, 9); break;
        case 2: v = pick(-18, 18) / 2.0; break;
        case 3: v = pick(-27, 27) / 3.0; break;
        default: v = pick(-1000, 1000) / 100.0; break;
      }
    }
    return v;
  }
  std::mt19937 rng_;
};

// The arrays a call works on, built from a random row, with a parallel array
// that names each entry's column so that its moves can be checked.
struct RowArrays {
  int32_t n;
  double b;
  std::vector<int32_t> ind, extra;
  std::vector<double> val;
  explicit RowArrays(const RandomRow &r) : n(r.n()), b(r.b), ind(r.n()), extra(r.n()), val(r.a) {
    for (int j = 0; j < r.n(); ++j) ind[j] = j, extra[j] = 7 * j + 1;
  }
  DenseRow dense(int cols) const {
    DenseRow d{std::vector<double>(cols, 0.0), b};
    for (int k = 0; k < n; ++k) d.a[ind[k]] += val[k];
    return d;
  }
};

double scale_of(const RandomRow &r, const DenseRow &d) {
  double s = std::max(1.0, std::fabs(d.b));
  for (int j = 0; j < r.n(); ++j) s = std::max(s, std::fabs(d.a[j]) * std::max(std::fabs(r.lb[j]), std::fabs(r.ub[j])));
  return s;
}

// Entries are a subset of the old ones, each column once, the parallel array
// moved with them, coefficients finite.
void expect_well_formed(const RandomRow &r, const RowArrays &w, const std::string &what) {
  ASSERT_GE(w.n, 0) << what;
  ASSERT_LE(w.n, r.n()) << what;
  std::set<int32_t> seen;
  for (int k = 0; k < w.n; ++k) {
    ASSERT_TRUE(w.ind[k] >= 0 && w.ind[k] < r.n()) << what;
    EXPECT_TRUE(seen.insert(w.ind[k]).second) << what;
    EXPECT_EQ(w.extra[k], 7 * w.ind[k] + 1) << what;
    EXPECT_TRUE(std::isfinite(w.val[k]) && w.val[k] != 0) << what;
  }
  EXPECT_TRUE(std::isfinite(w.b)) << what;
}

// The integer points of the old row stay, and the new LP set lies inside the
// old one. Returns the number of failures found (0 when sound).
int check_row_change(const RandomRow &r, const DenseRow &after, const std::string &what) {
  const int n = r.n();
  const DenseRow before{r.a, r.b};
  std::vector<bool> integer(n), none(n, false);
  for (int j = 0; j < n; ++j) integer[j] = r.integer(j);
  const double tol_new = 1e-6 * scale_of(r, after), tol_old = 1e-5 * scale_of(r, before);
  int failures = 0;
  for_each_vertex(r, integer, before.a, before.b, [&](const std::vector<double> &x) {
    if (dot(before.a, x) > before.b + 1e-9) return;
    if (dot(after.a, x) > after.b + tol_new && failures++ == 0)
      ADD_FAILURE() << what << ": point lost, new activity " << dot(after.a, x) << " > " << after.b;
  });
  for_each_vertex(r, none, after.a, after.b, [&](const std::vector<double> &x) {
    if (dot(after.a, x) > after.b + 1e-9) return;
    if (dot(before.a, x) > before.b + tol_old && failures++ == 0)
      ADD_FAILURE() << what << ": LP set grew, old activity " << dot(before.a, x) << " > " << before.b;
  });
  return failures;
}

std::string describe(const RandomRow &r, int mode) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "mode %d:", mode);
  std::string s = buf;
  for (int j = 0; j < r.n(); ++j) {
    std::snprintf(buf, sizeof buf, " %g%c[%g,%g]", r.a[j], r.types[j], r.lb[j], r.ub[j]);
    s += buf;
  }
  std::snprintf(buf, sizeof buf, " <= %.17g", r.b);
  return s + buf;
}

class RowStrengthening : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }

  int tighten(const RandomRow &r, int mode, RowArrays *w, int32_t *code) {
    return mippre_tighten_row(env, r.types.data(), r.lb.data(), r.ub.data(), mode, &w->n, &w->b, w->ind.data(),
                              w->val.data(), w->extra.data(), code);
  }
  void mode_five_and_four(int first, int last);
};

TEST_F(RowStrengthening, RandomRowsKeepIntegerPointsAndShrinkTheirRelaxation) {
  RowGenerator gen(20261228);
  int codes[3][5] = {};
  for (int i = 0; i < 3000; ++i) {
    const RandomRow r = gen.next();
    for (int mode = 1; mode <= 3; ++mode) {
      RowArrays w(r);
      int32_t code = -1;
      ASSERT_EQ(tighten(r, mode, &w, &code), 0);
      ASSERT_TRUE(code >= 0 && code <= 3) << code;
      ++codes[mode - 1][code];
      const std::string what = describe(r, mode);
      expect_well_formed(r, w, what);
      const DenseRow after = w.dense(r.n());
      if (code == ROW_STRENGTHEN_UNCHANGED) {
        EXPECT_EQ(w.n, r.n()) << what;
        EXPECT_EQ(after.a, r.a) << what;
        EXPECT_EQ(w.b, r.b) << what;
      }
      if (mode == ROW_STRENGTHEN_REDUNDANCY) {
        EXPECT_LE(code, ROW_STRENGTHEN_CHANGED) << what;
        for (int k = 0; k < w.n; ++k) EXPECT_EQ(w.val[k], r.a[w.ind[k]]) << what;  // never rewritten
      }
      if (mode < ROW_STRENGTHEN_ROUNDING) {
        EXPECT_NE(code, ROW_STRENGTHEN_ROUNDED) << what;
      }
      if (check_row_change(r, after, what)) return;
    }
  }
  // The generator reaches every path: redundancy, changes and the rounding.
  EXPECT_GT(codes[0][1], 0);
  EXPECT_GT(codes[1][2], 100);
  EXPECT_GT(codes[2][3], 20);
}

TEST_F(RowStrengthening, RandomIntegerRowsRoundSoundly) {
  RowGenerator gen(7);
  int changed_rows = 0;
  for (int i = 0; i < 3000; ++i) {
    RandomRow r = gen.next();
    for (int j = 0; j < r.n(); ++j)
      if (r.types[j] == 'C') r.types[j] = 'I', r.lb[j] = 0, r.ub[j] = 2;
    RowArrays w(r);
    int32_t changed = -1;
    ASSERT_EQ(mippre_round_introw(1e-6, &w.n, &w.b, w.ind.data(), w.val.data(), w.extra.data(), r.types.data(),
                                  &changed, nullptr),
              0);
    const std::string what = "rounding " + describe(r, 3);
    expect_well_formed(r, w, what);
    if (!changed) {
      EXPECT_EQ(w.dense(r.n()).a, r.a) << what;
      continue;
    }
    ++changed_rows;
    for (int k = 0; k < w.n; ++k) EXPECT_EQ(w.val[k] * 2, std::round(w.val[k] * 2)) << what;  // integers or halves
    if (check_row_change(r, w.dense(r.n()), what)) return;
  }
  EXPECT_GT(changed_rows, 100);
}

TEST_F(RowStrengthening, RandomRowsGiveBoundsThatKeepEveryFeasiblePoint) {
  RowGenerator gen(99);
  int tightened = 0;
  for (int i = 0; i < 3000; ++i) {
    const RandomRow r = gen.next();
    std::vector<double> lb = r.lb, ub = r.ub;
    std::vector<int32_t> ind(r.n()), cols(r.n(), -1);
    for (int j = 0; j < r.n(); ++j) ind[j] = j;
    int32_t count = -1;
    ASSERT_EQ(mippre_tighten_bounds_from_row(env, lb.data(), ub.data(), r.types.data(), r.n(), ind.data(), 1e-5, r.b,
                                             r.a.data(), &count, cols.data()),
              0);
    const std::string what = "bounds " + describe(r, 0);
    int moved = 0;
    for (int j = 0; j < r.n(); ++j) {
      EXPECT_GE(lb[j], r.lb[j]) << what;
      EXPECT_LE(ub[j], r.ub[j]) << what;
      if (lb[j] != r.lb[j] || ub[j] != r.ub[j]) {
        ++moved;
        EXPECT_NE(std::find(cols.begin(), cols.begin() + std::max(count, 0), j), cols.begin() + std::max(count, 0))
            << what;
      }
    }
    EXPECT_EQ(count, moved) << what;
    tightened += moved;
    std::vector<bool> integer(r.n());
    for (int j = 0; j < r.n(); ++j) integer[j] = r.integer(j);
    int lost = 0;
    for_each_vertex(r, integer, r.a, r.b, [&](const std::vector<double> &x) {
      if (dot(r.a, x) > r.b + 1e-9) return;
      for (int j = 0; j < r.n(); ++j)
        if ((x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) && lost++ == 0)
          ADD_FAILURE() << what << ": feasible point outside the new box at column " << j;
    });
    if (lost) return;
  }
  EXPECT_GT(tightened, 500);
}

// Rows over unbounded columns: every bound taken lies within plus or minus
// 1e10 and beyond what the row implies; rows with a huge right-hand side
// give none.
TEST_F(RowStrengthening, BoundsFromRowsOverUnboundedColumnsStayFiniteAndValid) {
  std::mt19937 rng(3);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int i = 0; i < 2000; ++i) {
    const int n = 2 + static_cast<int>(rng() % 5);
    std::string types;
    std::vector<double> lb(n), ub(n), a(n);
    std::vector<int32_t> ind(n);
    double m = 0;
    for (int j = 0; j < n; ++j) {
      types.push_back("BIC"[rng() % 3]);
      ind[j] = j;
      a[j] = std::round(uni(-10, 10) * 4) / 4;
      if (a[j] == 0) a[j] = 1;
      const double fin = types[j] == 'B' ? 0 : std::round(uni(-5, 5));
      const double far = rng() % 2 ? 1e30 : INFINITY;
      // The bound that minimises the term is finite, the other infinite
      // (binaries keep [0, 1]).
      if (types[j] == 'B') lb[j] = 0, ub[j] = 1;
      else if (a[j] > 0) lb[j] = fin, ub[j] = far;
      else lb[j] = -far, ub[j] = fin;
      m += a[j] > 0 ? a[j] * lb[j] : a[j] * ub[j];
    }
    const double b = rng() % 10 == 0 ? m + 1e12 : m + std::round(uni(0, 20));
    std::vector<double> nl = lb, nu = ub;
    int32_t count = 0;
    ASSERT_EQ(mippre_tighten_bounds_from_row(env, nl.data(), nu.data(), types.data(), n, ind.data(), 1e-5, b, a.data(),
                                             &count, nullptr),
              0);
    for (int j = 0; j < n; ++j) {
      // The bound the row implies, rounded inward for an integer column.
      const double implied = (b - m) / std::fabs(a[j]), eps = 1e-9 * (1 + std::fabs(implied));
      const bool integer = types[j] != 'C';
      if (nu[j] != ub[j]) {
        EXPECT_LE(std::fabs(nu[j]), 1e10);
        EXPECT_GE(nu[j], integer ? std::floor(lb[j] + implied + eps) : lb[j] + implied - eps);
      }
      if (nl[j] != lb[j]) {
        EXPECT_LE(std::fabs(nl[j]), 1e10);
        EXPECT_LE(nl[j], integer ? std::ceil(ub[j] - implied - eps) : ub[j] - implied + eps);
      }
      if (b - m > 1e11) {
        EXPECT_TRUE(nu[j] == ub[j] && nl[j] == lb[j]);
      }
    }
  }
}

// The documented cases of row strengthening, one row each.
TEST_F(RowStrengthening, DocumentedCases) {
  struct Case {
    const char *name;
    std::string types;
    std::vector<double> lb, ub, a;
    double b;
    int mode;
    std::vector<double> want_a;  // by column, 0 where the entry left
    double want_b;
    int want_code;
    int want_n;
  };
  const std::vector<Case> cases = {
      {"equal magnitudes reduced against the maximum", "BB", {0, 0}, {1, 1}, {3, 3}, 4, 3, {2, 2}, 2,
       ROW_STRENGTHEN_CHANGED, 2},
      {"maximum activity within b + t: empty row", "BBI", {0, 0, 0}, {1, 1, 2}, {1, 2, 1.5}, 6 - 5e-7, 3, {0, 0, 0},
       0, ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED, 0},
      {"one integer column rounded", "I", {0}, {5}, {2}, 3, 3, {2}, 2, ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED, 1},
      {"one negative integer column rounded", "I", {-5}, {5}, {-3}, 4, 3, {-3}, 3,
       ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED, 1},
      {"one continuous column left", "C", {0}, {5}, {2}, 3, 3, {2}, 3, ROW_STRENGTHEN_UNCHANGED, 1},
      {"a semi-continuous column is not integer", "S", {0}, {5}, {2}, 3, 3, {2}, 3, ROW_STRENGTHEN_UNCHANGED, 1},
      {"a semi-integer column is", "N", {0}, {5}, {2}, 3, 3, {2}, 2, ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED, 1},
      {"mode 1 rounds no coefficient", "BB", {0, 0}, {1, 1}, {3, 3}, 4, 1, {3, 3}, 4, ROW_STRENGTHEN_UNCHANGED, 2},
      {"mode 0 does nothing", "BB", {0, 0}, {1, 1}, {1, 1}, 5, 0, {1, 1}, 5, ROW_STRENGTHEN_UNCHANGED, 2},
      {"equal magnitudes with b a multiple: no loop", "BBB", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 4, 3, {2, 2, 2}, 4,
       ROW_STRENGTHEN_UNCHANGED, 3},
      {"fixed column leaves, the rest is redundant", "BB", {0, 1}, {1, 1}, {1, 5}, 6, 3, {0, 0}, 0,
       ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED, 0},
      {"fixed column leaves, a change though the rest stays", "BBC", {0, 0, 2}, {1, 1, 2}, {1, 1, 1}, 3, 3,
       {1, 1, 0}, 1, ROW_STRENGTHEN_CHANGED, 2},
      {"cover form", "BBBC", {0, 0, 0, 0}, {1, 1, 1, 1}, {5, 6, 1, 0.5}, 8, 2, {1, 1, 0, 0}, 1,
       ROW_STRENGTHEN_CHANGED, 2},
      {"no integer column: nothing", "CC", {0, 0}, {1, 1}, {1, 1}, 1, 3, {1, 1}, 1, ROW_STRENGTHEN_UNCHANGED, 2},
      {"unbounded continuous column: the activity steps are skipped", "BBC", {0, 0, -kInf}, {1, 1, kInf}, {3, 3, 1},
       4, 3, {3, 3, 1}, 4, ROW_STRENGTHEN_UNCHANGED, 3},
      {"reduction against the maximum: 3x + 2y <= 4", "BB", {0, 0}, {1, 1}, {3, 2}, 4, 3, {1, 1}, 1,
       ROW_STRENGTHEN_CHANGED, 2},
      {"two-valued rewrite", "BBB", {0, 0, 0}, {1, 1, 1}, {3, 2, 2}, 4, 3, {2, 1, 1}, 2, ROW_STRENGTHEN_CHANGED, 3},
      {"all-integer rounding: x + 2y <= 4, y in 0..3", "BI", {0, 0}, {1, 3}, {1, 2}, 4, 3, {1, 1}, 2,
       ROW_STRENGTHEN_ROUNDED, 2},
      {"mode 2 does not round", "BI", {0, 0}, {1, 3}, {1, 2}, 4, 2, {1, 2}, 4, ROW_STRENGTHEN_UNCHANGED, 2},
  };
  for (const Case &c : cases) {
    RandomRow r{c.types, c.lb, c.ub, c.a, c.b};
    RowArrays w(r);
    int32_t code = -1;
    ASSERT_EQ(tighten(r, c.mode, &w, &code), 0) << c.name;
    EXPECT_EQ(code, c.want_code) << c.name;
    EXPECT_EQ(w.n, c.want_n) << c.name;
    EXPECT_EQ(w.dense(r.n()).a, c.want_a) << c.name;
    EXPECT_NEAR(w.b, c.want_b, 1e-12) << c.name;
    expect_well_formed(r, w, c.name);
  }
}

// A multiplier that makes a general-integer coefficient fractional is
// refused; a binary may take fractional products.
TEST_F(RowStrengthening, RoundingRefusesFractionalGeneralIntegers) {
  struct Case {
    std::string types;
    std::vector<double> want_a;
    double want_b;
  };
  const std::vector<Case> cases = {
      {"BB", {1, 1}, 1},  // 3x + 2y <= 4 times 1/4, both rounded up
      {"BI", {2, 1}, 2},  // 1/4 would make y's 2 fractional: 1/2 instead
  };
  for (const Case &c : cases) {
    RandomRow r{c.types, {0, 0}, {1, 1}, {3, 2}, 4};
    RowArrays w(r);
    int32_t changed = 0;
    ASSERT_EQ(mippre_round_introw(1e-6, &w.n, &w.b, w.ind.data(), w.val.data(), w.extra.data(), r.types.data(),
                                  &changed, nullptr),
              0);
    EXPECT_EQ(changed, 1) << c.types;
    EXPECT_EQ(w.dense(2).a, c.want_a) << c.types;
    EXPECT_EQ(w.b, c.want_b) << c.types;
  }
}

// With the hidden switch of row strengthening at 0, rows come back as they
// were in every mode.
TEST_F(RowStrengthening, SwitchedOffLeavesRowsUnchanged) {
  ASSERT_EQ(kParamRowStrengthening.set(env, 0), 0);
  RowGenerator gen(11);
  for (int i = 0; i < 300; ++i) {
    const RandomRow r = gen.next();
    for (int mode = 0; mode <= 5; ++mode) {
      RowArrays w(r);
      int32_t code = -1;
      ASSERT_EQ(tighten(r, mode, &w, &code), 0);
      EXPECT_EQ(code, ROW_STRENGTHEN_UNCHANGED);
      EXPECT_EQ(w.n, r.n());
      EXPECT_EQ(w.val, r.a);
      EXPECT_EQ(w.b, r.b);
    }
  }
}

// Mode 5 strengthens as mode 3; mode 4 then lifts the row against itself by
// sub-MIPs: its row is mode 3's unless it reports the lifting (code 4), and
// either way keeps every integer point of the box inside the old LP set.
// Rows first to last - 1 of the random sequence; the earlier ones are drawn
// and passed over, so the two tests below together check every row once, and
// each share lifts in proportion to its size.
constexpr int kRandomRows = 500;
constexpr int kSanitizerRows = 100;  // of them in the sanitizer builds

void RowStrengthening::mode_five_and_four(int first, int last) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  RowGenerator gen(5);
  int lifted = 0;
  for (int i = 0; i < last; ++i) {
    const RandomRow r = gen.next();
    if (i < first) continue;
    RowArrays w3(r), w5(r);
    int32_t c3 = -1, c5 = -1;
    ASSERT_EQ(tighten(r, 3, &w3, &c3), 0);
    ASSERT_EQ(tighten(r, 5, &w5, &c5), 0);
    EXPECT_EQ(c5, c3);
    EXPECT_EQ(w5.dense(r.n()).a, w3.dense(r.n()).a);
    EXPECT_EQ(w5.b, w3.b);
    RowArrays w4(r);
    int32_t c4 = -1;
    ASSERT_EQ(tighten(r, 4, &w4, &c4), 0);
    const std::string what = describe(r, 4);
    expect_well_formed(r, w4, what);
    if (c4 != ROW_STRENGTHEN_LIFTED) {
      EXPECT_EQ(c4, c3) << what;
      EXPECT_EQ(w4.dense(r.n()).a, w3.dense(r.n()).a) << what;
      EXPECT_EQ(w4.b, w3.b) << what;
      continue;
    }
    ++lifted;
    if (check_row_change(r, w4.dense(r.n()), what)) return;
  }
  // More than 10 of all rows lifted; here the share of them.
  EXPECT_GT(lifted, 10 * (last - first) / kRandomRows);
  std::printf("lifted %d of rows %d to %d\n", lifted, first, last - 1);
}

TEST_F(RowStrengthening, ModeFiveActsAsThreeAndModeFourLiftsSoundly) { mode_five_and_four(0, kSanitizerRows); }

// The rest of the rows (optimized builds only: each lifting solves sub-MIPs,
// slow under the sanitizers).
TEST_F(RowStrengthening, ModeFiveActsAsThreeAndModeFourLiftsSoundlyOnMoreRows) {
  mode_five_and_four(kSanitizerRows, kRandomRows);
}

// The three calls work on the caller's arrays alone: no allocation.
TEST_F(RowStrengthening, NoCallAllocates) {
  RowGenerator gen(13);
  for (int i = 0; i < 300; ++i) {
    RandomRow r = gen.next();
    RowArrays w(r);
    int32_t code = 0;
    EXPECT_EQ(allocations_made([&] { tighten(r, 3, &w, &code); }), 0);
    std::vector<double> lb = r.lb, ub = r.ub;
    const RowArrays fresh(r);
    EXPECT_EQ(allocations_made([&] {
                mippre_tighten_bounds_from_row(env, lb.data(), ub.data(), r.types.data(), r.n(), fresh.ind.data(), 1e-5,
                                               r.b, r.a.data(), nullptr, nullptr);
              }),
              0);
    for (char &c : r.types) c = c == 'C' ? 'I' : c;
    RowArrays v(r);
    int32_t changed = 0;
    EXPECT_EQ(allocations_made([&] {
                mippre_round_introw(1e-6, &v.n, &v.b, v.ind.data(), v.val.data(), nullptr, r.types.data(), &changed,
                                    nullptr);
              }),
              0);
  }
}

// Bad input is answered with a status; the row stays as it was.
TEST_F(RowStrengthening, BadInputIsRefusedAndTheRowKept) {
  const std::string types = "BB";
  const std::vector<double> lb = {0, 0}, ub = {1, 1}, nan_ub = {1, NAN};
  struct Case {
    const char *name;
    int32_t n;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double b;
    int mode;
    bool null_types;
    const std::vector<double> *upper;
    int want;
    bool rounding_refuses;  // the all-integer rounding (no mode, no bounds) refuses it too
  };
  const std::vector<Case> cases = {
      {"negative count", -1, {0, 1}, {3, 3}, 4, 3, false, &ub, ZRVERR_BAD_COUNT, true},
      {"mode above 5", 2, {0, 1}, {3, 3}, 4, 6, false, &ub, ZRVERR_BAD_ARGUMENT, false},
      {"negative mode", 2, {0, 1}, {3, 3}, 4, -1, false, &ub, ZRVERR_BAD_ARGUMENT, false},
      {"NaN coefficient", 2, {0, 1}, {3, NAN}, 4, 3, false, &ub, ZRVERR_NAN_ENTRY, true},
      {"infinite coefficient", 2, {0, 1}, {3, INFINITY}, 4, 3, false, &ub, ZRVERR_NAN_ENTRY, true},
      {"infinite right-hand side", 2, {0, 1}, {3, 3}, INFINITY, 3, false, &ub, ZRVERR_NAN_ENTRY, true},
      {"NaN bound", 2, {0, 1}, {3, 3}, 4, 3, false, &nan_ub, ZRVERR_NAN_ENTRY, false},
      {"negative column index", 2, {0, -1}, {3, 3}, 4, 3, false, &ub, ZRVERR_COL_INDEX, true},
      {"no column types", 2, {0, 1}, {3, 3}, 4, 3, true, &ub, ZRVERR_NULL_POINTER, true},
  };
  for (const Case &c : cases) {
    int32_t n = c.n, code = -1;
    double b = c.b;
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    EXPECT_EQ(mippre_tighten_row(env, c.null_types ? nullptr : types.data(), lb.data(), c.upper->data(), c.mode, &n,
                                 &b, ind.data(), val.data(), nullptr, &code),
              c.want)
        << c.name;
    EXPECT_EQ(code, ROW_STRENGTHEN_UNCHANGED) << c.name;
    EXPECT_EQ(n, c.n) << c.name;
    EXPECT_TRUE(b == c.b || (std::isnan(b) && std::isnan(c.b))) << c.name;
    EXPECT_EQ(ind, c.ind) << c.name;
    for (size_t k = 0; k < val.size(); ++k) EXPECT_TRUE(val[k] == c.val[k] || std::isnan(c.val[k])) << c.name;
    int32_t m = c.n, changed = -1;
    double bb = c.b;
    const int st = mippre_round_introw(1e-6, &m, &bb, ind.data(), val.data(), nullptr,
                                       c.null_types ? nullptr : types.data(), &changed, nullptr);
    EXPECT_EQ(st != 0, c.rounding_refuses) << c.name;
    if (st) {
      EXPECT_TRUE(m == c.n && changed == 0 && ind == c.ind) << c.name;
    }
  }
  int32_t code = -1;
  double b = 4;
  EXPECT_EQ(mippre_tighten_row(env, types.data(), lb.data(), ub.data(), 3, nullptr, &b, nullptr, nullptr, nullptr,
                               &code),
            ZRVERR_NULL_POINTER);
  int32_t n = 2;
  EXPECT_EQ(mippre_tighten_row(env, types.data(), lb.data(), ub.data(), 3, &n, nullptr, nullptr, nullptr, nullptr,
                               &code),
            ZRVERR_NULL_POINTER);
  // A continuous column is refused by the all-integer rounding.
  const std::string mixed = "BC";
  std::vector<int32_t> ind = {0, 1};
  std::vector<double> val = {3, 2};
  int32_t changed = -1;
  n = 2;
  b = 4;
  EXPECT_EQ(mippre_round_introw(1e-6, &n, &b, ind.data(), val.data(), nullptr, mixed.data(), &changed, nullptr),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(val, (std::vector<double>{3, 2}));
  // Bounds from a row: statuses, bounds untouched.
  std::vector<double> l = lb, u = ub;
  int32_t count = -1;
  EXPECT_EQ(mippre_tighten_bounds_from_row(env, l.data(), u.data(), types.data(), -1, ind.data(), 1e-5, 1, val.data(),
                                           &count, nullptr),
            ZRVERR_BAD_COUNT);
  EXPECT_EQ(mippre_tighten_bounds_from_row(env, l.data(), u.data(), types.data(), 2, ind.data(), 1e-5, NAN, val.data(),
                                           &count, nullptr),
            ZRVERR_NAN_ENTRY);
  EXPECT_EQ(mippre_tighten_bounds_from_row(env, nullptr, u.data(), types.data(), 2, ind.data(), 1e-5, 1, val.data(),
                                           &count, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(l, lb);
  EXPECT_EQ(u, ub);
}

}  // namespace
