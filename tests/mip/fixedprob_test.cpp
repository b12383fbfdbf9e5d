// The fixed problem of a MIP solution and the fixing rule: semi-continuous
// columns fixed at 0 or left free inside their range, set members near 0
// fixed, and refusals that leave the problem as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/fixedprob.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "model/mipparts.h"

namespace {

class FixedProblem : public MipTest {
 protected:
  // Columns with types and bounds, one row x0 + ... + x(n-1) <= 100, cost 1.
  void build(const std::string &types, std::vector<double> lb, std::vector<double> ub) {
    const int n = int(types.size());
    std::vector<double> obj(n, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), const_cast<char *>(types.c_str()), nullptr),
              0);
    double rhs = 100;
    char sense = 'L';
    ASSERT_EQ(ZRVnewrows(env, lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    for (int j = 0; j < n; ++j) ASSERT_EQ(ZRVchgcoef(env, lp, 0, j, 1.0), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  std::vector<double> bounds(ZRVLPptr p, bool upper) {
    const int n = ZRVgetnumcols(env, p);
    std::vector<double> v(n);
    EXPECT_EQ((upper ? ZRVgetub : ZRVgetlb)(env, p, v.data(), 0, n - 1), 0);
    return v;
  }
};

TEST_F(FixedProblem, RuleFixesIntegerPartsAndSetMembersNearZero) {
  // B, I, S at 0, S inside its range, N, C in a set at 0, C in a set at 4, C.
  build("BISSNCCC", {0, 0, 2, 2, 3, 0, 0, 0}, {1, 9, 10, 10, 8, 5, 5, 5});
  char settype = '1';
  int beg = 0, members[] = {5, 6};
  double weights[] = {1, 2};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &settype, &beg, members, weights, nullptr), 0);
  // The target is a continuous copy, as the heuristics' working problems are.
  int st = 0;
  ZRVLPptr target = ZRVcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(mipdata_change_problem_type(env, target, 0, nullptr), 0);
  const double x[] = {1, 4, 0, 5, 0, 1e-7, 4, 2.5};
  ASSERT_EQ(mipdata_fix_columns_at(env, target, x, lp->data->ctype, lp->data->sos, 1e-5, nullptr), 0);
  const std::vector<double> lo = bounds(target, false), up = bounds(target, true);
  const double want_lo[] = {1, 4, 0, 2, 0, 1e-7, 0, 0}, want_up[] = {1, 4, 0, 10, 0, 1e-7, 5, 5};
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(lo[j], want_lo[j]) << j;
    EXPECT_EQ(up[j], want_up[j]) << j;
  }
  ZRVfreeprob(env, &target);
}

TEST_F(FixedProblem, RefusalsLeaveNoFixedProblemAndTheTypeUnchanged) {
  build("BC", {0, 0}, {1, 5});
  const double x[] = {1, 2};
  // Never solved: no solve record, at the incumbent or at given values.
  for (const double *values : {static_cast<const double *>(nullptr), x}) {
    EXPECT_EQ(mipdata_build_fixed_problem(env, lp, values), ZRVERR_NO_SOLUTION);
    EXPECT_EQ(lp->fixed, nullptr);
    EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  }
  // An indicator record has no owner yet: refused before any change.
  EXPECT_EQ(mipdata_fix_columns_at(env, lp, x, lp->data->ctype, nullptr, 1e-5,
                                   reinterpret_cast<const IndicatorData *>(x)),
            ZRVERR_UNSUPPORTED);
  EXPECT_EQ(bounds(lp, true)[0], 1);
}

}  // namespace
