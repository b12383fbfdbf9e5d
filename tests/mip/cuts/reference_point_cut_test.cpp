// The reference-point check of cuts and separator bounds: a cut the known
// feasible point violates is reported and counted, one it satisfies (within
// the feasibility tolerance) is not.
#include <gtest/gtest.h>

#include "mip/run/reference_point_check.h"

namespace {

TEST(ReferencePointCut, AnInvalidCutIsReportedAValidOneNot) {
  const double x[3] = {1, 0, 2};
  const int32_t ind[2] = {0, 2};
  struct Case {
    const char *what;
    double a0, a2;
    char sense;
    double rhs;
    int64_t reported;
  };
  const Case cases[] = {
      {"valid: x0 + x2 <= 3 holds with equality", 1, 1, 'L', 3, 0},
      {"valid within the tolerance", 1, 1, 'L', 3 - 1e-8, 0},
      {"invalid: x0 + x2 <= 2.5", 1, 1, 'L', 2.5, 1},
      {"invalid: x0 + x2 >= 3.5", 1, 1, 'G', 3.5, 1},
      {"invalid: x0 - x2 = 0", 1, -1, 'E', 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const double val[2] = {c.a0, c.a2};
    const int64_t before = refpoint_violations();
    EXPECT_EQ(refpoint_check_row(x, 3, 2, ind, val, c.sense, c.rhs, "test cut"), c.reported);
    EXPECT_EQ(refpoint_violations() - before, c.reported);
  }
  const int32_t outside[1] = {3};
  const double one[1] = {1};
  EXPECT_EQ(refpoint_check_row(x, 3, 1, outside, one, 'L', -5, "test cut"), 0) << "a column the point lacks";
  EXPECT_EQ(refpoint_check_row(nullptr, 3, 2, ind, one, 'L', -5, "test cut"), 0);
}

}  // namespace
