// The reference-point check of cuts and separator bounds: a cut the known
// feasible point violates is reported and counted, one it satisfies (within
// the feasibility tolerance) is not; and the point a MIP run checks against
// comes from the run's parameter alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mip/mip_fixture.h"
#include "mip/run/reference_point_check.h"
#include "runtime/param_access.h"
#include "test_tmp.h"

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

class ReferencePointFile : public MipTest {
 protected:
  static std::string write_point(const char *name, const char *text) {
    const std::string path = test_tmp_path(name);
    FILE *f = std::fopen(path.c_str(), "w");
    if (f) {
      std::fputs(text, f);
      std::fclose(f);
    }
    return path;
  }
  // max x0 + x1 + x2 with x0 + x1 + x2 <= 3, integers in [0, 10]: a
  // MIP run of three columns.
  void solve() {
    ASSERT_EQ(ZRVcopyctype(env, lp, "III"), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
  }
};

TEST_F(ReferencePointFile, TheRunsParameterNamesThePointAndTheEnvironmentNothing) {
  add_cols(3);
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 3);
  const std::string good = write_point("point.x", "1\n0\n2\n");
  const std::string other = write_point("other.x", "3\n0\n0\n");
  // A variable of the process's environment steers nothing.
  setenv("ZARNO_REFPOINT", other.c_str(), 1);

  ASSERT_EQ(ZRVsetstrparam(env, kParamReferencePointFile.number, good.c_str()), 0);
  solve();
  int32_t n = -1;
  const double *x = refpoint_current(&n);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 0);
  EXPECT_EQ(x[2], 2);
  EXPECT_NE(refpoint_get(3), nullptr);
  EXPECT_EQ(refpoint_get(4), nullptr) << "a point of another column count";

  // Back to the default (empty) parameter: the next run checks nothing.
  ASSERT_EQ(ZRVsetstrparam(env, kParamReferencePointFile.number, ""), 0);
  solve();
  EXPECT_EQ(refpoint_current(&n), nullptr);
  EXPECT_EQ(n, 0);

  // A file that cannot be read gives no point, not a crash.
  ASSERT_EQ(ZRVsetstrparam(env, kParamReferencePointFile.number, test_tmp_path("absent.x").c_str()), 0);
  solve();
  EXPECT_EQ(refpoint_current(&n), nullptr);
  EXPECT_EQ(n, 0);
  unsetenv("ZARNO_REFPOINT");
  refpoint_use_file(nullptr);
}

}  // namespace
