// McCormick cuts of products and squares, and the scores and split points
// of the quadratic branching.
#include <gtest/gtest.h>

#include <vector>

#include "../pool_fixture.h"
#include "mip/branch/quadbranch.h"
#include "mip/lp/cut_pool.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

using Pool = TestCutPool;

// Columns 0 (f) and 1 (j) with the product column 2 (or the square column 2
// of f).
int32_t partner[1], aux[1] = {2};
double coef[1];

// Every cut holds at every point of the box whose third value is the exact
// product, and the count per case is the one of the rules.
TEST(McCormick, CutsByDirectionSignAndBounds) {
  struct Case {
    const char *what;
    bool square;
    double q;
    int sense;
    char dir;
    double lf, uf, lj, uj;
    int cuts;
  };
  const Case cases[] = {
      {"under, both", false, 1, 1, 'B', 1, 3, 2, 5, 2},
      {"under, up child uses l_f", false, 1, 1, 'U', 1, 3, 2, 5, 1},
      {"under, down child uses u_f", false, 1, 1, 'D', 1, 3, 2, 5, 1},
      {"over, both (maximise)", false, 1, -1, 'B', 1, 3, 2, 5, 2},
      {"over, up child", false, -1, 1, 'U', 1, 3, 2, 5, 1},
      {"over, down child", false, -1, 1, 'D', -1, 3, -2, 5, 1},
      {"under, u_j infinite", false, 1, 1, 'B', 1, 3, 2, kInf, 1},
      {"over, l_j infinite", false, -1, 1, 'B', 1, 3, -kInf, 5, 1},
      {"square", true, -2, 1, 'B', -3, 2, 0, 0, 1},
      {"square, infinite bound", true, -2, 1, 'B', -3, kInf, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Pool pool;
    partner[0] = c.square ? 0 : 1;
    coef[0] = c.q;
    const QuadTermList terms{.count = 1, .partner = partner, .aux = aux, .coef = coef};
    const double lb[3] = {c.lf, c.lj, -kInf}, ub[3] = {c.uf, c.uj, kInf};
    ASSERT_EQ(mip_mccormick_cuts(nullptr, 0, c.dir, 0, &terms, c.sense, lb, ub, nullptr, 26, pool.p), 0);
    const auto cuts = pool.cuts();
    ASSERT_EQ(static_cast<int>(cuts.size()), c.cuts);
    for (const Cut *cut : cuts) {
      EXPECT_EQ(cut->type, 26);
      EXPECT_EQ(cut->tag, 26);
      const double hf = std::min(c.uf, 10.0), lj = std::max(c.lj, -10.0), hj = std::min(c.uj, 10.0);
      for (int a = 0; a <= 4; ++a)
        for (int b = 0; b <= 4; ++b) {
          const double x = c.lf + (hf - c.lf) * a / 4;
          const double y = c.square ? x : lj + (hj - lj) * b / 4;
          const double pt[3] = {x, y, x * y};
          EXPECT_LE(cut_violation(cut, pt), 1e-9) << x << " " << y;
        }
    }
  }
}

// A child's cut is tight at its new bound: branched up at l_f = 2 on a
// product with q > 0, the underestimator cuts off a point below the product.
TEST(McCormick, ChildCutSeparatesARelaxedPoint) {
  Pool pool;
  partner[0] = 1, coef[0] = 1;
  const QuadTermList terms{.count = 1, .partner = partner, .aux = aux, .coef = coef};
  const double lb[3] = {2, 0, -kInf}, ub[3] = {4, 3, kInf};
  ASSERT_EQ(mip_mccormick_cuts(nullptr, 0, 'U', 0, &terms, 1, lb, ub, nullptr, 20, pool.p), 0);
  const auto cuts = pool.cuts();
  ASSERT_EQ(cuts.size(), 1u);
  const double relaxed[3] = {3, 2, 1};  // the product is 6, 2y + 0x - w <= 0 fails
  EXPECT_GT(cut_violation(cuts[0], relaxed), 0.5);
}

TEST(McCormick, PairsOnceSkipsLowerPartners) {
  Pool pool;
  const int32_t partners[2] = {0, 1}, auxs[2] = {5, 6};
  const double coefs[2] = {1, 1};
  const QuadTermList terms{.count = 2, .partner = partners, .aux = auxs, .coef = coefs};
  const double lb[7] = {0, 0, 0, 0, 0, 0, 0}, ub[7] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(mip_mccormick_cuts(nullptr, 1, 'B', 1, &terms, 1, lb, ub, nullptr, 26, pool.p), 0);
  EXPECT_TRUE(pool.cuts().empty());  // partner 0 is below f = 1, partner 1 is f itself
}

QuadScoreSettings settings(int rule) {
  return QuadScoreSettings{.score_rule = rule, .gain_rule = 1, .tolerance = 1e-5, .lp_weight = 0.25,
                           .pseudo_costs = nullptr};
}

QuadBranchCandidate candidate(const double *x, double l, double u) {
  QuadBranchCandidate c{};
  c.x = x;
  c.column = 0;
  c.lower = l, c.upper = u, c.width = u - l;
  partner[0] = 1, coef[0] = 1;
  c.terms = QuadTermList{.count = 1, .partner = partner, .aux = aux, .coef = coef};
  c.sense = 1;
  return c;
}

TEST(QuadScore, ExactProductsScoreZeroAndAreNotChosen) {
  const double x[3] = {1.5, 2, 3};
  QuadBranchCandidate c = candidate(x, 0, 4), best{};
  best.column = -1, best.score = -1;
  const QuadScoreSettings s = settings(1);
  mip_quad_score(nullptr, &c, &s, &best, nullptr);
  EXPECT_EQ(c.score, 0);
  EXPECT_EQ(best.column, -1);
}

TEST(QuadScore, SplitPointLeansTowardTheLpValueOnWideDomains) {
  struct Case {
    double xf, l, u, split;
  };
  // w = 0.25: split = 0.75 * mid + 0.25 * clamp(x_f), kept a tenth of the
  // width from each bound; a domain of width below 125 T splits at its middle.
  const Case cases[] = {
      {9, 0, 10, 6},
      {-5, 0, 10, 3.75},
      {0, 0, 1e-4, 5e-5},
  };
  for (const Case &k : cases) {
    const double x[3] = {k.xf, 1, k.xf * 1 - 1};  // the product is violated by 1
    QuadBranchCandidate c = candidate(x, k.l, k.u), best{};
    best.column = -1, best.score = -1;
    const QuadScoreSettings s = settings(1);
    mip_quad_score(nullptr, &c, &s, &best, nullptr);
    EXPECT_DOUBLE_EQ(c.split, k.split) << k.xf;
    EXPECT_DOUBLE_EQ(c.score, 1);
    EXPECT_EQ(best.column, 0);
  }
}

// Under minimisation with q > 0 only a product below x_f·x_j is violated;
// one above it is what the objective prefers and scores nothing.
TEST(QuadScore, ErrorsCountOnlyAgainstTheObjective) {
  const double above[3] = {2, 2, 5}, below[3] = {2, 2, 3};
  for (int sense : {1, -1}) {
    QuadBranchCandidate a = candidate(above, 0, 4), b = candidate(below, 0, 4), best{};
    a.sense = b.sense = sense;
    best.score = -1;
    const QuadScoreSettings s = settings(1);
    mip_quad_score(nullptr, &a, &s, &best, nullptr);
    mip_quad_score(nullptr, &b, &s, &best, nullptr);
    EXPECT_EQ(a.score, sense == 1 ? 0.0 : 1.0);
    EXPECT_EQ(b.score, sense == 1 ? 1.0 : 0.0);
  }
}

}  // namespace
