#include <gtest/gtest.h>

#include "simplex/tolerance.h"

namespace {

struct LadderCase {
  double in, out;
};

void check_ladder(void (*fn)(double *), const LadderCase *cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    double x = cases[i].in;
    fn(&x);
    EXPECT_DOUBLE_EQ(x, cases[i].out) << "from " << cases[i].in;
  }
}

}  // namespace

TEST(ToleranceLadder, Markowitz) {
  const LadderCase cases[] = {{0.05, 0.1}, {0.5, 0.6}, {0.95, 0.99999}, {0.99999, 0.99999}, {0.1, 0.2}};
  for (const LadderCase &c : cases) {
    double x = c.in;
    EXPECT_EQ(splx_increase_markowitz_tol(&x), c.in);
    EXPECT_DOUBLE_EQ(x, c.out) << "from " << c.in;
  }
}

// A value equal to a rung's floor goes to the next rung; below the last rung
// the value keeps shrinking by 1 %.
TEST(ToleranceLadder, FineSteps) {
  const LadderCase cases[] = {
      {1e-5, 1e-6},      {1e-6, 1e-6 / 3.17}, {2e-6, 1e-6},        {3e-7, 1e-7},  {1e-7, 1e-7 / 1.33},
      {1e-8, 1e-8 / 1.16}, {1e-9, 0.9e-9 + 1e-11}, {1.1e-9, 1e-9}, {1e-10, 1e-10 / 1.01}, {1e-3, 1e-4},
  };
  check_ladder(splx_tighten_tolerance_steps, cases, std::size(cases));
}

TEST(ToleranceLadder, CoarseAndRelax) {
  const LadderCase coarse[] = {
      {1e-6, 1e-7}, {1e-7, 1e-7 / 4.64}, {1e-9, 0.5e-9 + 5e-12}, {1e-11, 1e-11 / 1.01}, {1e-3, 1e-4}, {3e-9, 1e-9},
  };
  check_ladder(splx_tighten_tolerance, coarse, std::size(coarse));
  const LadderCase relax[] = {{1e-5, 2e-5}, {6e-5, 1e-4}, {1e-4, 1.1e-4}, {1e-2, 1.1e-2}, {0, 0}};
  check_ladder(splx_relax_tolerance, relax, std::size(relax));
}
