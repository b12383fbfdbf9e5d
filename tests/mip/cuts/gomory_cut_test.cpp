// The Gomory mixed-integer generator on hand-checked rows: the fractional
// part of the right-hand side, columns without a usable bound, bounds taken
// from basis statuses, variable-upper-bound substitution and the basic
// binary that forbids it, the coefficient-range limit by tag, the column
// lattice, and the kernel work arrays it lives in.
#include <cmath>
#include <random>
#include <vector>

#include "alloc_failure.h"
#include "mip/cuts/cut_generators.h"
#include "row_generator_fixture.h"

namespace {

constexpr double kPhi = 0.05, kNu = -0.001;

class GomoryCutTest : public RowGeneratorTest {
 protected:
  int run(const int32_t *r = nullptr, const int32_t *s = nullptr) {
    return cutgen_gomory(kernel, base, x, r, s, cut, kPhi, kNu, &violation, &ticks);
  }
  // A kept cut has largest coefficient magnitude 1 and reports its
  // violation at x.
  void expect_scaled() {
    double amax = 0, dot = 0;
    for (int32_t k = 0; k < cut->nnz; ++k) {
      amax = std::fmax(amax, std::fabs(cut->value[k]));
      dot += cut->value[k] * x[cut->index[k]];
    }
    EXPECT_DOUBLE_EQ(amax, 1.0);
    EXPECT_NEAR(violation, dot - cut->rhs, 1e-9);
  }
  // x0 integer and basic, x1 and x2 integer, x3 continuous:
  //   x0 + 0.25 x1 + 0.75 x2 - 0.5 x3 = beta.
  void tableau_row(double beta, double x0, double x1 = 0) {
    build({{0, 10, 'I', -1, x0}, {0, 5, 'I', -1, x1}, {0, 5, 'I', -1, 0}, {0, 5, 'C', -1, 0}});
    set_base({{0, 1}, {1, 0.25}, {2, 0.75}, {3, -0.5}}, beta);
  }
};

TEST_F(GomoryCutTest, FractionalPartOfTheRightHandSideDecides) {
  struct Case {
    double beta;
    bool cut;
    std::map<int32_t, double> coef;
    double rhs, violation;
  } cases[] = {
      // f0 = 0.5: gamma = -0.5 for both integers (0.25 below f0, 0.75 above),
      // -0.5 / (1 - f0) = -1 for the continuous column.
      {2.5, true, {{1, -0.5}, {2, -0.5}, {3, -1}}, -1, 1},
      {3.0, false, {}, 0, 0},   // f0 = 0
      {0.04, false, {}, 0, 0},  // f0 below phi
      {2.96, false, {}, 0, 0},  // 1 - f0 below phi
      // f0 = 0.05 exactly: -(0.75, 0.25, 0.5) / 0.95, scaled by 0.95 / 0.75.
      {0.05, true, {{1, -1}, {2, -1.0 / 3}, {3, -2.0 / 3}}, -0.95 / 0.75, 0.95 / 0.75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.beta);
    tableau_row(c.beta, c.beta);
    ASSERT_EQ(run(), 0);
    if (!c.cut) {
      EXPECT_EQ(cut->nnz, 0);
      EXPECT_EQ(violation, 0);
      continue;
    }
    expect_cut(c.coef, c.rhs);
    EXPECT_NEAR(violation, c.violation, 1e-9);
    expect_scaled();
    EXPECT_EQ(cut->tag, 1);
  }
}

TEST_F(GomoryCutTest, ColumnWithoutUsableBoundGivesNoCut) {
  // x1 at 5 with x0 = 1.25: measured from its upper bound 5 (beta 1.25) the
  // row gives 1/3 x1 - 1/3 x2 - 2/3 x3 <= 2/3, scaled by 3/2. A lattice step
  // of 1e-6 keeps the upper bound finite in lattice units (5e6), 1e-7 does
  // not (5e7).
  struct Case {
    double lb, ub, step;
    bool cut;
  } cases[] = {
      {-1e7, 5, 0, true},      {-1e7, 1e7, 0, false},    {-1e20, 1e20, 0, false},
      {-1e20, 5, 1e-6, true},  {-1e20, 5, 1e-7, false},  {-1e7, 1e7, 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lb << " " << c.ub << " " << c.step);
    build({{0, 10, 'I', -1, 1.25}, {c.lb, c.ub, 'I', -1, 5, c.step, 0}, {0, 5, 'I', -1, 0}, {0, 5, 'C', -1, 0}});
    set_base({{0, 1}, {1, 0.25}, {2, 0.75}, {3, -0.5}}, 2.5);
    ASSERT_EQ(run(), 0);
    if (!c.cut) {
      EXPECT_EQ(cut->nnz, 0);
      continue;
    }
    expect_cut({{1, 0.5}, {2, -0.5}, {3, -1}}, 1);
    EXPECT_NEAR(violation, 1.5, 1e-9);
  }
}

TEST_F(GomoryCutTest, StatusAtUpperBoundMeasuresFromIt) {
  // x1 = 4 is far from its upper bound 5; status 2 still measures it from
  // there (beta 1.25), which gives the cut the LP point violates. Read from
  // its lower bound the row's cut holds at the point.
  tableau_row(2.5, 1.5, 4);
  const std::vector<int32_t> s = {1, 2, 0, 0};
  ASSERT_EQ(run(nullptr, s.data()), 0);
  expect_cut({{1, 0.5}, {2, -0.5}, {3, -1}}, 1);
  EXPECT_NEAR(violation, 1, 1e-9);
  expect_scaled();
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(cut->nnz, 0);
}

TEST_F(GomoryCutTest, VariableUpperBoundOnNonBasicBinaryOnly) {
  // x0 + 0.5 x1 = 1.6 with x1 <= 4 x2 tight at the point. Substituted:
  // x0 + 2 x2 - 0.5 w = 1.6 gives 1.25 x1 - 5 x2 <= -1; as it stands the row
  // gives -5/6 x1 <= -1.
  struct Case {
    bool links;
    std::vector<int32_t> r;
    std::map<int32_t, double> coef;
    double rhs, violation;
  } cases[] = {
      {true, {}, {{1, 0.25}, {2, -1}}, -0.2, 0.2},
      {true, {1, 0, 0}, {{1, 0.25}, {2, -1}}, -0.2, 0.2},
      {true, {1, 0, 1}, {{1, -1}}, -1.2, 1.2},  // the binary is basic
      {false, {}, {{1, -1}}, -1.2, 1.2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.links << " " << c.r.size());
    build({{0, 10, 'I', -1, 1.6}, {0, 4, 'C', 2, 0}, {0, 1, 'B', -1, 0}}, c.links);
    set_base({{0, 1}, {1, 0.5}}, 1.6);
    ASSERT_EQ(run(c.r.empty() ? nullptr : c.r.data()), 0);
    expect_cut(c.coef, c.rhs);
    EXPECT_NEAR(violation, c.violation, 1e-9);
    EXPECT_EQ(hand->links(), (std::vector<int32_t>{-1, 2, -1}));
  }
}

TEST_F(GomoryCutTest, CoefficientRangeLimitDependsOnTag) {
  // -x1 - 1e-5 x2 <= -1: a range of 1e5, within 1e8 for a model row, beyond
  // 1e4 for a row made from cuts.
  for (const int32_t tag : {0, 1}) {
    SCOPED_TRACE(tag);
    build({{0, 10, 'I', -1, 2.5}, {0, 10, 'C', -1, 0}, {0, 10, 'C', -1, 0}});
    set_base({{0, 1}, {1, 0.5}, {2, 5e-6}}, 2.5, tag);
    ASSERT_EQ(run(), 0);
    if (tag == 0) {
      expect_cut({{1, -1}, {2, -1e-5}}, -1);
      EXPECT_EQ(cut->tag, 1);
    } else {
      EXPECT_EQ(cut->nnz, 0);
      EXPECT_EQ(violation, 0);
    }
  }
}

TEST_F(GomoryCutTest, LatticeColumnIsRoundedInItsSteps) {
  // x1 = 2 y + 1 on 1, 3, ..., 9, at 1. In y: x0 + 0.75 y = 2.5 gives
  // y >= 2, that is x1 >= 5; without the lattice the row gives only
  // x1 >= 7/3.
  for (const bool with_lattice : {true, false}) {
    SCOPED_TRACE(with_lattice);
    build({{0, 10, 'I', -1, 2.5}, {1, 9, 'I', -1, 1, 2, 1}}, true, with_lattice);
    set_base({{0, 1}, {1, 0.375}}, 2.875);
    ASSERT_EQ(run(), 0);
    expect_cut({{1, -1}}, with_lattice ? -5 : -7.0 / 3);
    EXPECT_NEAR(violation, with_lattice ? 4 : 4.0 / 3, 1e-9);
    // Valid on every point of the row with x1 on its lattice.
    for (int32_t x0 = 0; x0 <= 10; ++x0)
      for (int32_t x1 = 1; x1 <= 9; x1 += 2)
        if (std::fabs(x0 + 0.375 * x1 - 2.875) < 1e-12) {
          EXPECT_LE(-x1, cut->rhs + 1e-9) << x0 << " " << x1;
        }
  }
}

TEST_F(GomoryCutTest, RandomLatticeRowsGiveValidCuts) {
  // Equations over 2-4 columns on lattices of steps 1, 2, 3 and 0.5 (some
  // offset), binaries and at most one continuous column, satisfied by a
  // point of the set, with random LP points and statuses. Every cut must
  // hold at every point of the set: the discrete columns on their lattice
  // points, the continuous one solved from the equation.
  std::mt19937 rng(20261228);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const double steps[][2] = {{1, 0}, {2, 1}, {3, 0}, {0.5, 0.25}, {2, 0}};
  int32_t cuts = 0;
  for (int32_t trial = 0; trial < 3000; ++trial) {
    std::vector<HandColumn> cols;
    const int32_t discrete = pick(1, 3);
    for (int32_t j = 0; j < discrete; ++j) {
      if (pick(0, 3) == 0) {
        cols.push_back({0, 1, 'B', -1, 0});
        continue;
      }
      const double *pair = steps[pick(0, 4)];
      const double lo = pair[1] + pair[0] * pick(-2, 1);
      cols.push_back({lo, lo + pair[0] * pick(1, 4), 'I', -1, 0, pair[0], pair[1]});
    }
    const bool continuous = pick(0, 1) == 1;
    if (continuous) cols.push_back({-1, 1.5, 'C', -1, 0});
    const int32_t n = static_cast<int32_t>(cols.size());
    std::vector<std::vector<double>> values(n);
    for (int32_t j = 0; j < discrete; ++j) {
      const double g = cols[j].type == 'B' ? 1 : cols[j].step;
      for (double v = cols[j].lb; v <= cols[j].ub + 1e-9; v += g) values[j].push_back(v);
    }
    std::vector<double> a(n), point(n);
    double beta = 0;
    for (int32_t j = 0; j < n; ++j) {
      a[j] = pick(1, 60) * 0.05 * (pick(0, 1) ? 1 : -1);
      point[j] = j < discrete ? values[j][pick(0, int32_t(values[j].size()) - 1)] : -1 + 0.25 * pick(0, 10);
      beta += a[j] * point[j];
      const double at = pick(0, 2);
      cols[j].x = cols[j].lb + (cols[j].ub - cols[j].lb) * (at == 2 ? 0.37 * pick(0, 2) : at);
    }
    build(cols);
    std::vector<std::pair<int32_t, double>> terms;
    for (int32_t j = 0; j < n; ++j) terms.push_back({j, a[j]});
    set_base(terms, beta);
    std::vector<int32_t> s(n);
    for (int32_t &v : s) v = pick(0, 2);
    ASSERT_EQ(cutgen_gomory(kernel, base, x, nullptr, pick(0, 1) ? s.data() : nullptr, cut, 0.01, -1e-9,
                            &violation, &ticks),
              0);
    if (cut->nnz == 0) continue;
    ++cuts;
    std::vector<double> coef(n, 0.0);
    for (int32_t k = 0; k < cut->nnz; ++k) coef[cut->index[k]] = cut->value[k];
    std::vector<int32_t> at(discrete, 0);
    for (;;) {
      double rest = beta, lhs = 0;
      for (int32_t j = 0; j < discrete; ++j) {
        rest -= a[j] * values[j][at[j]];
        lhs += coef[j] * values[j][at[j]];
      }
      const double c = continuous ? rest / a[n - 1] : 0;
      if (continuous ? c >= -1 - 1e-9 && c <= 1.5 + 1e-9 : std::fabs(rest) <= 1e-9) {
        ASSERT_LE(lhs + (continuous ? coef[n - 1] * c : 0), cut->rhs + 1e-7) << "trial " << trial;
      }
      int32_t j = 0;
      while (j < discrete && ++at[j] == int32_t(values[j].size())) at[j++] = 0;
      if (j == discrete) break;
    }
  }
  EXPECT_GT(cuts, 1000) << cuts;
}

TEST_F(GomoryCutTest, WorkArraysComeFromTheKernelOnce) {
  tableau_row(2.5, 2.5);
  {
    FailAllocation fail(1);
    EXPECT_EQ(run(), ZRVERR_NO_MEMORY);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(cut->nnz, 0);
  EXPECT_EQ(violation, 0);
  ASSERT_EQ(run(), 0);
  ASSERT_GT(cut->nnz, 0);
  const uint64_t before = ticks.count;
  EXPECT_EQ(allocations_made([&] { run(); }), 0);
  EXPECT_GT(cut->nnz, 0);
  EXPECT_GT(ticks.count, before);
}

}  // namespace
