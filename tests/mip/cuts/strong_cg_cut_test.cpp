// The strong Chvátal-Gomory generator: the multipliers it tries, the
// rounding in steps of 1/k, continuous columns relaxed away or ending the
// derivation, the candidates strictly inside their range, and negative
// coefficients always moved to their variable upper bound's binary.
#include <algorithm>
#include <vector>

#include "alloc_failure.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/strong_cg_multipliers.h"
#include "row_generator_fixture.h"

namespace {

constexpr double kRatio = 0.5, kPhi = 0.05, kNu = -0.001;

class StrongCgCutTest : public RowGeneratorTest {
 protected:
  int run() { return cutgen_strong_cg(kernel, base, x, cut, &violation, &ticks, kRatio, kPhi, kNu); }
};

TEST(StrongCgMultipliers, DistinctMagnitudesSpreadEvenly) {
  TickCounter ticks{0, 0};
  std::vector<double> same = {3, 3, 3, 3};
  EXPECT_EQ(strong_cg_multipliers(same.data(), 4, &ticks), 1);
  EXPECT_EQ(same[0], 3);

  // 1.005 is within 0.01 of 1; 1.02 is more than 0.01 above 1.005.
  std::vector<double> close = {1.5, 1.02, 1.005, 1};
  ASSERT_EQ(strong_cg_multipliers(close.data(), 4, &ticks), 3);
  EXPECT_EQ(std::vector<double>(close.begin(), close.begin() + 3), (std::vector<double>{1, 1.02, 1.5}));

  // 60 magnitudes: the 25 at positions floor(2.4 i + 0.5) of 1..60.
  std::vector<double> many;
  for (int32_t v = 60; v >= 1; --v) many.push_back(v);
  ASSERT_EQ(strong_cg_multipliers(many.data(), 60, &ticks), 25);
  EXPECT_EQ(std::vector<double>(many.begin(), many.begin() + 25),
            (std::vector<double>{1, 3, 6, 8, 11, 13, 15, 18, 20, 23, 25, 27, 30, 32, 35, 37, 39, 42, 44, 47, 49,
                                 51, 54, 56, 59}));
  EXPECT_EQ(strong_cg_multipliers(many.data(), 0, &ticks), 0);
}

TEST(StrongCgCoefficient, FractionalPartsAboveF0InStepsOfOneOverK) {
  // f0 = 0.3, k = 4: parts above 0.3 are raised to 1/4, 2/4 or 3/4.
  EXPECT_DOUBLE_EQ(strong_cg_coefficient(2.65, 0.3, 4), 2.5);
  EXPECT_DOUBLE_EQ(strong_cg_coefficient(2.25, 0.3, 4), 2);
  EXPECT_DOUBLE_EQ(strong_cg_coefficient(2.99, 0.3, 4), 2.75);
  EXPECT_DOUBLE_EQ(strong_cg_coefficient(-0.35, 0.3, 4), -0.5);
  EXPECT_DOUBLE_EQ(strong_cg_coefficient(3 - 1e-12, 0.3, 4), 3);
}

TEST_F(StrongCgCutTest, ContinuousColumnsRelaxedOrEndingTheDerivation) {
  // x0 + 2.65 x1 + a x2 <= beta with x2 continuous at x2*: once x2 is
  // measured from the bound that makes its coefficient positive the row is
  // x0 + 2.65 x1 <= 3.3; delta 1 (f0 = 0.3, k = 4) gives x0 + 2.5 x1 <= 3,
  // which x0 = 3.5 violates by 0.5.
  struct Case {
    double a, lb, ub, x2, beta;
    bool cut;
  } cases[] = {
      {-1, 0, 5, 5, -1.7, true},   {-1, 0, 1e7, 5, -1.7, false},
      {1, 0, 5, 0, 3.3, true},     {1, -1e7, 5, 0, 3.3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.lb << " " << c.ub);
    build({{0, 10, 'I', -1, 3.5}, {0, 10, 'I', -1, 0}, {c.lb, c.ub, 'C', -1, c.x2}});
    set_base({{0, 1}, {1, 2.65}, {2, c.a}}, c.beta);
    ASSERT_EQ(run(), 0);
    if (!c.cut) {
      EXPECT_EQ(cut->nnz, 0);
      EXPECT_EQ(violation, 0);
      continue;
    }
    expect_cut({{0, 1}, {1, 2.5}}, 3);
    EXPECT_NEAR(violation, 0.5, 1e-9);
    EXPECT_EQ(cut->tag, 1);
  }
}

TEST_F(StrongCgCutTest, CandidatesLieStrictlyInsideTheirRange) {
  // x0 in [2, 10] at 2.5 is 0.5 from its lower bound: x0 <= 2.5 gives
  // x0 <= 2. At 2 + 1e-6 it is no candidate and there is no cut.
  for (const double x0 : {2.5, 2.000001}) {
    SCOPED_TRACE(x0);
    build({{2, 10, 'I', -1, x0}});
    set_base({{0, 1}}, 2.5);
    ASSERT_EQ(run(), 0);
    if (x0 == 2.5) {
      expect_cut({{0, 1}}, 2);
      EXPECT_NEAR(violation, 0.5, 1e-9);
    } else {
      EXPECT_EQ(cut->nnz, 0);
    }
  }
}

TEST_F(StrongCgCutTest, NegativeCoefficientAlwaysGoesToTheBinary) {
  // x0 - x1 <= 0.3 with x1 <= 4 x2, tight at the point or not. Through the
  // binary: x0 + 4 (1 - x2) + w <= 4.3 gives x0 - 4 x2 <= 0; without links
  // x1 leaves at its upper bound and the row gives x0 <= 4.
  for (const double x1 : {3.8, 0.5}) {
    for (const bool links : {true, false}) {
      SCOPED_TRACE(testing::Message() << x1 << " " << links);
      build({{0, 10, 'I', -1, 4.1}, {0, 4, 'C', 2, x1}, {0, 1, 'B', -1, 0.95}}, links);
      set_base({{0, 1}, {1, -1}}, 0.3);
      ASSERT_EQ(run(), 0);
      if (links) {
        expect_cut({{0, 1}, {2, -4}}, 0);
        EXPECT_NEAR(violation, 0.3, 1e-9);
      } else {
        expect_cut({{0, 1}}, 4);
        EXPECT_NEAR(violation, 0.1, 1e-9);
      }
      EXPECT_EQ(hand->links(), (std::vector<int32_t>{-1, 2, -1}));
    }
  }
}

TEST_F(StrongCgCutTest, WorkArraysComeFromTheKernelOnce) {
  build({{2, 10, 'I', -1, 2.5}});
  set_base({{0, 1}}, 2.5);
  {
    FailAllocation fail(1);
    EXPECT_EQ(run(), ZRVERR_NO_MEMORY);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(cut->nnz, 0);
  ASSERT_EQ(run(), 0);
  ASSERT_GT(cut->nnz, 0);
  EXPECT_EQ(allocations_made([&] { run(); }), 0);
  EXPECT_GT(cut->nnz, 0);
}

}  // namespace
