// The lifted flow cover generator on single-node flow sets written by hand:
// which rows give a cut and which do not, the cut of a textbook example, the
// lifting function, and a randomized check that every cut holds at every
// point of its flow set.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "alloc_failure.h"
#include "hand_kernel.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"

namespace {

struct Column {
  double a;   // coefficient in the base row (0: not in it)
  char type;  // 'B' or 'C'
  double lb, ub, x;
  int32_t link = -1;  // binary column of a variable upper bound x <= ub z
};

// The hand-made kernel over the columns, with the base row  sum a x <= beta.
std::vector<HandColumn> kernel_columns(const std::vector<Column> &cols) {
  std::vector<HandColumn> out;
  for (const Column &c : cols) out.push_back({c.lb, c.ub, c.type, c.link, c.x});
  return out;
}

struct FlowKernel {
  TickCounter ticks{0, 0};
  HandKernel hand;
  CutKernelWork *kernel;
  HeldRow base, cut;

  FlowKernel(const std::vector<Column> &cols, double beta, bool links = true)
      : hand(kernel_columns(cols), {}, links), kernel(hand.get()), base(kernel, &ticks), cut(kernel, &ticks) {
    for (size_t j = 0; j < cols.size(); ++j) cut_row_add_coef(base, int32_t(j), &ticks, cols[j].a);
    cut_row_set_rhs(base, beta);
  }
  // Runs the generator; returns the cut as column -> coefficient.
  std::map<int32_t, double> run(double *violation = nullptr, double nu = -0.001) {
    double v = -1;
    EXPECT_EQ(cutgen_flow_cover(kernel, base, kernel->x, cut, &v, &ticks, nu), 0);
    if (violation) *violation = v;
    std::map<int32_t, double> out = cut.terms();
    if (out.empty()) {
      EXPECT_EQ(v, 0);
    }
    return out;
  }
};

Column bin(double a, double x) { return {a, 'B', 0, 1, x}; }
Column flow(double a, double ub, double x, int32_t link = -1) { return {a, 'C', 0, ub, x, link}; }
Column link_binary(double x) { return {0, 'B', 0, 1, x}; }

using Cut = std::map<int32_t, double>;

// Inflows y1 <= 5 x1, y2 <= 3 x2, y3 <= 4 x3 into a node that takes at most
// 6, with y = (5, 1, 0) and x = (1, 1/3, 0): the cover {1, 2} has excess 2
// and gives  y1 + y2 - 3 x1 - x2 <= 2, which the point violates by 2/3; the
// third inflow lifts to nothing.
TEST(FlowCoverCut, TextbookNodeGivesTheCoverInequality) {
  FlowKernel k({flow(1, 5, 5, 3), flow(1, 3, 1, 4), flow(1, 4, 0, 5), link_binary(1), link_binary(1.0 / 3),
                link_binary(0)},
               6);
  double violation = 0;
  const Cut cut = k.run(&violation);
  expect_cut_terms(cut, {{0, 1}, {1, 1}, {3, -3}, {4, -1}}, cut_row_rhs(k.cut), 2);
  EXPECT_NEAR(violation, 2.0 / 3, 1e-9);
  EXPECT_EQ(cut_row_tag(k.cut), 1);
}

// The work arrays come from the kernel once: a failed reservation answers
// 1001 with no cut, and once they exist a row costs no allocation and equal
// rows charge equal ticks.
TEST(FlowCoverCut, WorkArraysOnceAndTicks) {
  const std::vector<Column> cols = {bin(3, 1), bin(3, 2.0 / 3), bin(3, 0)};
  int64_t first = 0;
  {
    FlowKernel k(cols, 5);
    first = allocations_made([&] { k.run(); });
    ASSERT_GT(first, 0);
  }
  for (int64_t nth = 1; nth <= first; ++nth) {
    FlowKernel k(cols, 5);
    double violation = -1;
    {
      FailAllocation fail(nth);
      EXPECT_EQ(cutgen_flow_cover(k.kernel, k.base, k.kernel->x, k.cut, &violation, &k.ticks, -0.001),
                ZRVERR_NO_MEMORY);
      EXPECT_TRUE(fail.fired());
    }
    EXPECT_EQ(cut_row_nnz(k.cut), 0);
    EXPECT_EQ(violation, 0);
    EXPECT_EQ(k.run().size(), 3u) << "after failing allocation " << nth;
  }
  FlowKernel k(cols, 5);
  k.run();
  const uint64_t before = k.ticks.count;
  EXPECT_EQ(allocations_made([&] { EXPECT_EQ(k.run().size(), 3u); }), 0);
  const uint64_t once = k.ticks.count - before;
  k.run();
  EXPECT_GT(once, 0u);
  EXPECT_EQ(k.ticks.count - before, 2 * once);
}

TEST(FlowCoverCut, KnapsackOverBinaries) {
  // 3 x1 + 3 x2 + 3 x3 <= 5: cover {1, 2}, excess 1; x3 lifts to 1.
  {
    FlowKernel k({bin(3, 1), bin(3, 2.0 / 3), bin(3, 0)}, 5);
    double violation = 0;
    const Cut cut = k.run(&violation);
    expect_cut_terms(cut, {{0, 1}, {1, 1}, {2, 1}}, cut_row_rhs(k.cut), 1);
    EXPECT_NEAR(violation, 2.0 / 3, 1e-9);
  }
  // The same row with every binary at 0 or 1: nothing fractional, no cut.
  for (const std::vector<double> &x : {std::vector<double>{1, 0, 0}, {1, 1, 0}, {0, 0, 0}}) {
    FlowKernel k({bin(3, x[0]), bin(3, x[1]), bin(3, x[2])}, 5);
    EXPECT_TRUE(k.run().empty());
  }
}

// 3 x1 + 3 x2 + 100 x3 - y <= 5 with y unbounded: y never joins C- (the
// cover stays {1, 2}, y keeps coefficient -1) and the threshold is at least
// 1e20, so x3 lifts to g(100) = 100 - 6 + 2 = 96 (with a threshold of 5 it
// would be 5 - 6 + 2 = 1). A bound of 1e7 or more, or a capacity ub |a| of
// 1e7 or more, is unbounded.
TEST(FlowCoverCut, UnboundedOutflowStaysOutOfTheCover) {
  for (double ub : {1e20, 1e7, 2e6}) {
    FlowKernel k({bin(3, 1), bin(3, 2.0 / 3), bin(100, 0), {ub == 2e6 ? -5.0 : -1.0, 'C', 0, ub, 0}}, 5);
    const Cut cut = k.run();
    const double ycoef = ub == 2e6 ? -5 : -1;
    expect_cut_terms(cut, {{0, 1}, {1, 1}, {2, 96}, {3, ycoef}}, cut_row_rhs(k.cut), 1);
  }
}

TEST(FlowCoverCut, RowsThatGiveNoCut) {
  struct Case {
    const char *what;
    std::vector<Column> cols;
    double beta;
  };
  const std::vector<Case> cases = {
      // C+ capacities all at most lambda, no L- member: empty lifting list.
      {"cover capacities within lambda", {bin(1, 0.5), bin(1, 0.5)}, 1},
      {"cover within lambda, plain outflow", {bin(1, 0.5), bin(1, 0.5), flow(-1, 5, 0)}, 1},
      // The knapsack of KnapsackOverBinaries with a column of negative
      // lower bound.
      {"negative lower bound", {bin(3, 1), bin(3, 2.0 / 3), bin(3, 0), {-1, 'C', -1, 4, 0}}, 5},
      // A non-binary column with upper bound below 1e-10.
      {"vanishing upper bound", {bin(3, 1), bin(3, 2.0 / 3), bin(3, 0), {1, 'C', 0, 1e-11, 0}}, 5},
      // Everything fits: no cover.
      {"no cover", {bin(3, 0.5), bin(3, 0.5)}, 6},
  };
  for (const Case &c : cases) {
    FlowKernel k(c.cols, c.beta);
    EXPECT_TRUE(k.run().empty()) << c.what;
  }
}

// A part of a coefficient in [-1e-6, -1e-10) rejects the cut: left out it
// would strengthen the cut beyond what is valid.
TEST(FlowCoverCut, SmallNegativePartRejects) {
  // The unbounded outflow of UnboundedOutflowStaysOutOfTheCover: with
  // coefficient -1 it stays in the cut, with -1e-7 its part is small.
  for (double a : {-1.0, -1e-7}) {
    FlowKernel k({bin(3, 1), bin(3, 2.0 / 3), bin(3, 0), {a, 'C', 0, 1e20, 0}}, 5);
    EXPECT_EQ(k.run().empty(), a == -1e-7) << a;
  }
  // y1 + y2 - 1e-7 w <= 6 - 1.05e-6 with y_i <= 3 z_i: the cover {y1, y2, w}
  // has excess 1.05e-6, w stays out of C- with flow coefficient -1 and its
  // part -1e-7 would go unseen (both parts of the binary are below 1e-6):
  // the cut  y1 + y2 + (lambda - 3)(z1 + z2) <= lambda  is violated by 1e-7
  // at z = (1, 1), w = 1.
  FlowKernel k({flow(1, 3, 3, 3), flow(1, 3, 1.5, 4), bin(-1e-7, 1e-14), link_binary(1), link_binary(0.5)},
               6 - 1.05e-6);
  EXPECT_TRUE(k.run(nullptr, -1e-9).empty());
}

// A continuous inflow w <= 2.5 z outside the cover {x1, x2} of
// 3 x1 + 3 x2 + w <= 5 (lambda 1, M_1 = 3): i = 1, M_1 - lambda = 2 < 2.5,
// so it gets the pair (1, -(M_1 - lambda)) = (1, -2) only when its flow
// value exceeds 2; the binary value does not enter that test.
TEST(FlowCoverCut, ContinuousInflowLiftsOnlyAboveItsDrop) {
  struct Case {
    double z;
    bool lifted;
  };
  for (const Case &c : {Case{0.85, true}, Case{0.7, false}}) {
    // Tight variable upper bound: w = 2.5 z.
    FlowKernel k({bin(3, 1), bin(3, 0.9), flow(1, 2.5, 2.5 * c.z, 3), link_binary(c.z)}, 5);
    const Cut cut = k.run();
    if (c.lifted)
      expect_cut_terms(cut, {{0, 1}, {1, 1}, {2, 1}, {3, -2}}, cut_row_rhs(k.cut), 1);
    else
      expect_cut_terms(cut, {{0, 1}, {1, 1}}, cut_row_rhs(k.cut), 1);
  }
}

TEST(FlowCoverCut, LiftingFunction) {
  // M_1 = 5, M_2 = 8, rho_1 = 1, lambda 2, threshold 100.
  const double cum[] = {5, 8};
  const double rho[] = {1, 0};
  struct Case {
    double a, g;
  };
  const Case cases[] = {
      {2, 0},               // a <= M_1 - lambda
      {3, 0},               // a = M_1 - lambda
      {3.5, 3.5 - 5 + 2},   // M_1 - lambda < a < M_1 - rho_1
      {4.5, 2},             // past M_1 - rho_1: i = 2, a <= M_2 - lambda: lambda
      {7, 7 - 8 + 4},       // a > M_r - lambda
      {200, 100 - 8 + 4},   // a above the threshold
  };
  TickCounter ticks{0, 0};
  for (const Case &c : cases) {
    double value = 1e30;
    flowcover_lift_value(&value, cum, rho, 2, &ticks, c.a, 100, 2);
    EXPECT_DOUBLE_EQ(value, -c.g) << "a = " << c.a;
  }
  EXPECT_GT(ticks.count, 0u);
}

// Random single-node flow sets over binaries and continuous flows, some with
// variable upper bounds, with and without the link array: every cut holds at
// every point of the set (binaries enumerated, flows at the vertices of what
// remains).
TEST(FlowCoverCut, RandomFlowSetsCutsHold) {
  std::mt19937 rng(5417);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int32_t cuts = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int nb = pick(1, 4), nc = pick(0, 3), n = nb + nc;
    std::vector<Column> cols(n);
    for (int j = 0; j < nb; ++j) cols[j] = bin(0, pick(0, 2) == 0 ? pick(0, 1) : uniform(0, 1));
    for (int j = nb; j < n; ++j) {
      const double ub = pick(0, 5) == 0 ? 1e8 : pick(1, 8);
      const int32_t link = pick(0, 2) > 0 ? pick(0, nb - 1) : -1;
      const double hi = (ub >= 1e7 ? 20 : ub) * (link >= 0 ? cols[link].x : 1);
      cols[j] = flow(0, ub, pick(0, 2) == 0 ? hi : uniform(0, hi), link);
    }
    double activity = 0;
    for (Column &c : cols) {
      c.a = pick(-6, 6);
      if (c.a == 0) c.a = 1;
      if (pick(0, 3) == 0) c.a += uniform(-0.5, 0.5);
      activity += c.a * c.x;
    }
    double beta = pick(0, 2) == 0 ? activity : activity + uniform(0, 3);
    if (pick(0, 3) == 0) beta = std::round(beta);
    FlowKernel k(cols, beta, pick(0, 5) != 0);
    const Cut cut = k.run();
    if (cut.empty()) continue;
    ++cuts;
    std::vector<double> c(n, 0);
    for (const auto &[j, v] : cut) c[j] = v;
    const double rhs = cut_row_rhs(k.cut);
    // Largest cut activity over the set.
    double worst = -1e300;
    for (int mask = 0; mask < (1 << nb); ++mask) {
      std::vector<double> lo(n), hi(n), p(n);
      for (int j = 0; j < nb; ++j) lo[j] = hi[j] = (mask >> j) & 1;
      for (int j = nb; j < n; ++j) {
        const double ub = cols[j].ub >= 1e7 ? 1e6 : cols[j].ub;
        hi[j] = cols[j].link >= 0 ? ub * hi[cols[j].link] : ub;
      }
      for (int at = 0; at < (1 << nc); ++at) {
        for (int free_flow = -1; free_flow < nc; ++free_flow) {
          for (int j = 0; j < n; ++j) p[j] = j < nb || !((at >> (j - nb)) & 1) ? lo[j] : hi[j];
          if (free_flow >= 0) {
            const int j = nb + free_flow;
            double rest = 0;
            for (int q = 0; q < n; ++q)
              if (q != j) rest += cols[q].a * p[q];
            p[j] = (beta - rest) / cols[j].a;
            if (p[j] < lo[j] - 1e-12 || p[j] > hi[j] + 1e-12) continue;
          }
          double act = 0, val = 0;
          for (int j = 0; j < n; ++j) {
            act += cols[j].a * p[j];
            val += c[j] * p[j];
          }
          if (act <= beta + 1e-9) worst = std::max(worst, val - rhs);
        }
      }
    }
    ASSERT_LE(worst, 1e-6 * (1 + std::fabs(rhs))) << "trial " << trial;
  }
  EXPECT_GT(cuts, 300);
}

}  // namespace
