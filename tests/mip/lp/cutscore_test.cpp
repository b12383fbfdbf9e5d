// The score of a cut, on cuts small enough to work out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "mip/lp/cut_selection.h"

namespace {

// One hand-worked cut a0 x0 + a1 x1 against rhs, with the point, the optional inputs and the
// results expected from them. The y and r values count only when with_y or with_r is set;
// otherwise cut_score gets a null pointer in their place.
struct ScoreCase {
  const char *what;
  char sense;
  double a0, a1, rhs;
  double x0, x1;
  bool with_y;
  double y0, y1;
  bool with_r;
  double r0, r1;
  // Also gates the bonus: 0.2 / sqrt(2) is about 0.141, above ten times 0.01 but below ten times
  // 0.1.
  double min_score;
  double score;
  double violation;
  int32_t counted;
};

// Two columns in [0, 1].
TEST(CutScore, HandWorkedCases) {
  // Length of two unit coefficients. Where just one column is counted the divisor is 1, so 0.7 -
  // 0.5 = 0.2 is expected undivided.
  const double s2 = std::sqrt(2.0);
  const ScoreCase cases[] = {
      {"both columns can move", 'L', 1, 1, 1, 0.6, 0.6, false, 0, 0, false, 0, 0, 0.01, 0.2 / s2, 0.2, 2},
      {"column at its lower bound is not counted", 'L', 1, 1, 0.5, 0.0, 0.7, false, 0, 0, false, 0, 0, 0.01, 0.2, 0.2, 1},
      {"same cut written as 'G'", 'G', -1, -1, -1, 0.6, 0.6, false, 0, 0, false, 0, 0, 0.01, 0.2 / s2, 0.2, 2},
      {"'G' with a column at its upper bound", 'G', 1, 1, 1.5, 1.0, 0.2, false, 0, 0, false, 0, 0, 0.01, 0.3, 0.3, 1},
      {"equality measures the distance", 'E', 1, 1, 1, 0.2, 0.3, false, 0, 0, false, 0, 0, 0.01, 0.5 / s2, 0.5, 2},
      {"incumbent satisfies it: a tenth", 'L', 1, 1, 1, 0.6, 0.6, true, 0, 0, false, 0, 0, 0.01, 0.02 / s2, 0.2, 2},
      {"incumbent on the cut: no penalty", 'L', 1, 1, 1, 0.6, 0.6, true, 1, 0, false, 0, 0, 0.01, 0.2 / s2, 0.2, 2},
      // Column 0 has zero reduced cost and may drop by 0.1: the violation
      // 0.2 is reduced to 0.1 at best, a bonus of 0.1 / 1.
      {"free move leaves violation: bonus", 'L', 1, 1, 1, 0.6, 0.6, false, 0, 0, true, 0, 1, 0.01, 1.1 * 0.2 / s2, 0.2, 2},
      {"score below ten times the minimum: no bonus", 'L', 1, 1, 1, 0.6, 0.6, false, 0, 0, true, 0, 1, 0.1, 0.2 / s2, 0.2, 2},
      // Both columns free: moves of 0.1 each remove the violation.
      {"free moves remove violation: no bonus", 'L', 1, 1, 1, 0.6, 0.6, false, 0, 0, true, 0, 0, 0.01, 0.2 / s2, 0.2, 2},
      {"satisfied cut scores negative", 'L', 1, 1, 1, 0.2, 0.3, false, 0, 0, false, 0, 0, 0.01, -0.5 / s2, -0.5, 2},
  };
  const int32_t idx[] = {0, 1};
  const double l[] = {0, 0}, u[] = {1, 1};
  for (const ScoreCase &c : cases) {
    const double a[] = {c.a0, c.a1}, x[] = {c.x0, c.x1}, y[] = {c.y0, c.y1}, r[] = {c.r0, c.r1};
    CutMeasures m{};
    const double s = cut_score(2, c.sense, idx, a, x, c.with_y ? y : nullptr, c.rhs, c.min_score, l, u,
                               c.with_r ? r : nullptr, &m, nullptr);
    EXPECT_NEAR(s, c.score, 1e-12) << c.what;
    EXPECT_NEAR(m.violation, c.violation, 1e-12) << c.what;
    EXPECT_EQ(m.counted, c.counted) << c.what;
    // The coefficients are all 1 or -1, and norm spans both of them even in the cases where one is
    // left out of the score.
    EXPECT_EQ(m.largest, 1.0) << c.what;
    EXPECT_NEAR(m.norm, s2, 1e-12) << c.what;
    // Leaving out the measures must give exactly the same score, hence EXPECT_EQ and no tolerance.
    EXPECT_EQ(cut_score(2, c.sense, idx, a, x, c.with_y ? y : nullptr, c.rhs, c.min_score, l, u,
                        c.with_r ? r : nullptr, nullptr, nullptr),
              s)
        << c.what;
  }
}

}  // namespace
