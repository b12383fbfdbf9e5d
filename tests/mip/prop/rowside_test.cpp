// One side of one linear row: the infeasibility threshold, forcing a tight
// row, the tiny-range fixing, infinite contributions, integer and continuous
// tightening with their guards, the binary prefix, queuing, and a brute-force
// check that no feasible point is ever cut off.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "prop_box.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct SideCase {
  const char *what;
  std::vector<double> a;
  char sense;
  double rhs;
  std::string types;
  std::vector<double> lb, ub;
  int32_t side;
  int infeasible;
  std::vector<double> want_lb, want_ub;  // within 2e-9
};

TEST(RowSide, CaseTable) {
  const double tol = 1e-6;
  const SideCase cases[] = {
      {"minimum above rhs by 999 tol: tight, forces", {1, 1}, 'L', 2 - 999 * tol, "CC", {1, 1}, {3, 3}, 0, 0,
       {1, 1}, {1, 1}},
      {"minimum above rhs by 1001 tol: infeasible", {1, 1}, 'L', 2 - 1001 * tol, "CC", {1, 1}, {3, 3}, 0, 1,
       {1, 1}, {3, 3}},
      {"tight G row fixes at the maximising bounds", {1, -2}, 'G', 13, "CI", {0, -4}, {5, 0}, 1, 0, {5, -4}, {5, -4}},
      {"tiny range at 0.25, positive coefficient", {1, 1}, 'L', 1.25, "CC", {0.25, 1}, {0.2500000000001, 5}, 0, 0,
       {0.25, 1}, {0.25, 1}},
      {"tiny range at 0.25, negative coefficient", {-1, 1}, 'L', 1 - 0.2500000000001, "CC", {0.25, 1},
       {0.2500000000001, 5}, 0, 0, {0.25, 1}, {0.25, 1}},
      {"one infinite term, continuous: its upper bound", {1, 1}, 'L', 4, "CC", {1, -kInf}, {3, 10}, 0, 0,
       {1, -kInf}, {3, 3}},
      {"one infinite term, negative coefficient: its lower bound", {1, -1}, 'L', 4, "CC", {1, -5}, {3, kInf}, 0, 0,
       {1, -3}, {3, kInf}},
      {"one infinite term from an integer column: nothing", {1, 1}, 'L', 4, "CI", {1, -kInf}, {3, 10}, 0, 0,
       {1, -kInf}, {3, 10}},
      {"two infinite terms: nothing", {1, 1, 1}, 'L', 4, "CCC", {1, -kInf, -1e20}, {3, 10, 10}, 0, 0,
       {1, -kInf, -1e20}, {3, 10, 10}},
      {"integers round down within 1e-5", {2, 3, 3}, 'L', 7, "IIC", {0, 0, 0}, {10, 10, 10}, 0, 0, {0, 0, 0},
       {3, 2, 7.0 / 3}},
      {"integer bound close below an integer", {3}, 'L', 5.99999, "I", {0}, {10}, 0, 0, {0}, {2}},
      {"G side raises lower bounds", {1, 1}, 'G', 18, "II", {0, 0}, {10, 10}, 1, 0, {8, 8}, {10, 10}},
      {"side the sense does not allow", {1, 1}, 'L', 1, "II", {0, 0}, {10, 10}, 1, 0, {0, 0}, {10, 10}},
      {"binary prefix fixes the binaries above the slack", {5, 4, 3, 1}, 'L', 4.5, "BBBC", {0, 0, 0, 0},
       {1, 1, 1, 1}, 0, 0, {0, 0, 0, 0}, {0, 1, 1, 1}},
      {"negative binary above the slack is fixed at 1", {-5, 1}, 'L', -0.5, "BC", {0, 0}, {1, 10}, 0, 0, {1, 0},
       {1, 4.5}},
      {"integer bounds beyond 2.1e9 are not written", {1, 1}, 'L', 3e9, "II", {0, 0}, {1e10, 1e10}, 0, 0, {0, 0},
       {1e10, 1e10}},
      {"continuous bounds beyond 1e10 are dropped", {1, 1}, 'L', 2e10, "CC", {0, 0}, {1e19, 1e19}, 0, 0, {0, 0},
       {1e19, 1e19}},
  };
  for (const SideCase &c : cases) {
    PropBox b;
    b.rows = {{c.a, c.sense, c.rhs}};
    b.types = c.types;
    b.lower = c.lb;
    b.upper = c.ub;
    b.tol = tol;
    b.finish();
    EXPECT_EQ(b.side(0, c.side), c.infeasible) << c.what;
    for (size_t j = 0; j < c.lb.size(); ++j) {
      // Exact for infinite expectations, within 2e-9 otherwise.
      const auto near = [](double got, double want) { return std::isinf(want) ? got == want : std::fabs(got - want) <= 2e-9; };
      EXPECT_TRUE(near(b.lower[j], c.want_lb[j])) << c.what << " lb " << j << ": " << b.lower[j];
      EXPECT_TRUE(near(b.upper[j], c.want_ub[j])) << c.what << " ub " << j << ": " << b.upper[j];
      // Continuous bounds derived from a slack are relaxed, never tightened
      // past the exact value.
      if (c.types[j] == 'C') {
        EXPECT_GE(b.upper[j], c.want_ub[j]) << c.what;
        EXPECT_LE(b.lower[j], c.want_lb[j]) << c.what;
      }
    }
    EXPECT_EQ(b.marks[0] + b.marks[1], 0) << c.what << ": the side's own mark is cleared";
  }
}

// The work count grows by the length of an allowed side only; every change
// counts one tightening, marks integer changes, and queues the rows the
// change may tighten but never the side itself.
TEST(RowSide, CountsMarksAndQueue) {
  PropBox b;
  b.rows = {{{2, 3}, 'L', 7}, {{1, -1}, 'G', 0}, {{0, 1}, 'L', 100}};
  b.types = "IC";
  b.lower = {0, 0};
  b.upper = {10, 10};
  b.finish();
  EXPECT_EQ(b.side(0, 1), 0);
  EXPECT_EQ(b.work, 0);
  EXPECT_EQ(b.side(0, 0), 0);
  EXPECT_EQ(b.work, 2);
  EXPECT_EQ(b.tightened, 2);
  EXPECT_EQ(b.upper[0], 3);
  EXPECT_EQ(b.upper_changed[0], 1) << "integer bound marked";
  EXPECT_EQ(b.upper_changed[1], 0) << "a continuous bound is not for the node problem";
  // x's upper bound fell: row 1 ('G', +x) may now tighten from below.
  EXPECT_EQ(b.queued(), (std::vector<int32_t>{3 + 1}));
  // A change below 1% of the range is applied but not queued: x <= 9.95
  // becomes 9, but the unrounded step 0.05 is below 0.1.
  b.upper[0] = b.upper[1] = 10;
  b.rhs[0] = 19.9;
  EXPECT_EQ(b.side(0, 0), 0);
  EXPECT_EQ(b.upper[0], 9);
  EXPECT_TRUE(b.queued().empty());
}

// Random rows over small boxes: a point feasible for the row (exactly, on a
// grid fine enough to hold the vertices) survives both sides' tightening,
// and an infeasible verdict has no such point.
TEST(RowSide, NeverCutsOffFeasiblePoints) {
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<int> coef(-6, 6), bound(-3, 4), pick(0, 9);
  const char senses[] = {'L', 'G', 'E'};
  int infeasible_seen = 0, tightened_seen = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = 1 + trial % 4;
    PropBox b;
    std::vector<double> a(n);
    b.types.clear();
    b.lower.assign(n, 0);
    b.upper.assign(n, 0);
    for (int j = 0; j < n; ++j) {
      a[j] = coef(gen) * (pick(gen) < 3 ? 0.5 : 1.0);
      const int t = pick(gen);
      b.types += t < 3 ? 'B' : t < 7 ? 'I' : 'C';
      if (b.types[j] == 'B') {
        b.lower[j] = 0;
        b.upper[j] = 1;
      } else {
        int l = bound(gen), u = bound(gen);
        if (l > u) std::swap(l, u);
        b.lower[j] = l;
        b.upper[j] = u;
        if (b.types[j] == 'C' && pick(gen) < 2) b.lower[j] = -kInf;
        if (b.types[j] == 'C' && pick(gen) < 2) b.upper[j] = kInf;
      }
    }
    const double rhs = coef(gen) * 0.5;
    b.rows = {{a, senses[trial % 3], rhs}};
    b.finish();
    std::vector<int32_t> cols;
    for (int j = 0; j < n; ++j) cols.push_back(j);
    // The grid: integers for integer columns, quarters for continuous ones
    // (all vertices of these rows lie on it within the finite box [-8, 8]).
    std::vector<std::vector<double>> grid(n);
    for (int j = 0; j < n; ++j) {
      const double lo = std::fmax(b.lower[j], -8), hi = std::fmin(b.upper[j], 8);
      const double step = b.types[j] == 'C' ? 0.25 : 1.0;
      for (double v = lo; v <= hi + 1e-12; v += step) grid[j].push_back(v);
    }
    std::vector<std::vector<double>> feasible;
    std::vector<size_t> idx(n, 0);
    bool empty_grid = false;
    for (int j = 0; j < n; ++j) empty_grid = empty_grid || grid[j].empty();
    while (!empty_grid) {
      double act = 0;
      std::vector<double> x(n);
      for (int j = 0; j < n; ++j) act += a[j] * (x[j] = grid[j][idx[j]]);
      const char s = b.rows[0].sense;
      if ((s != 'L' || act <= rhs) && (s != 'G' || act >= rhs) && (s != 'E' || act == rhs)) feasible.push_back(x);
      int j = 0;
      while (j < n && ++idx[j] == grid[j].size()) idx[j++] = 0;
      if (j == n) break;
    }
    int infeasible = 0;
    for (int round = 0; round < 3 && !infeasible; ++round) infeasible = b.side(0, 0) || b.side(0, 1);
    infeasible_seen += infeasible;
    tightened_seen += b.tightened > 0;
    if (infeasible) {
      EXPECT_TRUE(feasible.empty()) << "trial " << trial << ": an infeasible verdict with a feasible point";
      continue;
    }
    for (const auto &x : feasible)
      for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], b.lower[j] - 1e-9) << "trial " << trial << " column " << j;
        EXPECT_LE(x[j], b.upper[j] + 1e-9) << "trial " << trial << " column " << j;
      }
    if (HasFailure()) break;
  }
  EXPECT_GT(infeasible_seen, 50);
  EXPECT_GT(tightened_seen, 500);
}

TEST(RowSide, MinimumActivity) {
  const int32_t cols[] = {0, 1, 2, 3};
  const double coefs[] = {2, -1, 0, 3};
  const double lb[] = {1, -kInf, -kInf, -1e20}, ub[] = {4, 5, kInf, 7};
  struct Case {
    int32_t skip, negate;
    int64_t length;
    double sum;
    int32_t inf;
  } cases[] = {
      {-1, 0, 3, 2 - 5, 0},   // the zero coefficient's infinite bounds never count
      {-1, 0, 4, 2 - 5, 1},   // 3 * -1e20 is infinite
      {3, 0, 4, 2 - 5, 0},    // skipping column 3
      {-1, 1, 4, -8 - 21, 1},  // negated: -2 * 4, +1 * -inf counted, -3 * 7
      {0, 1, 2, 0, 1},        // negated without column 0: -(-1) takes lb = -inf
  };
  for (const Case &c : cases) {
    double sum = -1;
    int32_t inf = -1;
    prop_row_min_activity(c.skip, c.length, cols, coefs, lb, ub, c.negate, &sum, &inf, nullptr);
    EXPECT_EQ(inf, c.inf) << c.skip << " " << c.negate << " " << c.length;
    EXPECT_EQ(sum, c.sum) << c.skip << " " << c.negate << " " << c.length;
  }
}

}  // namespace
