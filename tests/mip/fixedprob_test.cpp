// The fixed problem of a MIP solution and the fixing rule: semi-continuous
// columns fixed at 0 or left free inside their range, set members near 0
// fixed, and refusals that leave the problem as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/incumbent/fixed_problem.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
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
  // A solve record whose incumbent is x (with its values, or only its
  // objective), and the solution status a finished MIP run leaves.
  void set_incumbent(const std::vector<double> &x, double objective, bool values = true) {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    MipSolveRecord *solve = lp->mip->solve;
    if (!solve->incumbent) ASSERT_EQ(incumbent_state_create(env, lp, &solve->incumbent), 0);
    int32_t accepted = 0;
    if (values)
      ASSERT_EQ(incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, objective, 0, 0, 0, 0, x.data(), 0, 0,
                                 nullptr, 0, nullptr, nullptr, 1, &accepted),
                0);
    else
      ASSERT_EQ(incumbent_update_simple(solve->incumbent, env, 0, 0, 0, 0, objective, 0, 0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    lp->solstat = 101;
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
  // The target is the continuous copy the fixed problem starts from.
  ASSERT_EQ(mipdata_create_fixed_problem(env, lp), 0);
  ZRVLPptr target = lp->fixed;
  const double x[] = {1, 4, 0, 5, 0, 1e-7, 4, 2.5};
  ASSERT_EQ(mipdata_fix_columns_at(env, target, x, lp->data->ctype, lp->data->sos, 1e-5, nullptr), 0);
  const std::vector<double> lo = bounds(target, false), up = bounds(target, true);
  const double want_lo[] = {1, 4, 0, 2, 0, 1e-7, 0, 0}, want_up[] = {1, 4, 0, 10, 0, 1e-7, 5, 5};
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(lo[j], want_lo[j]) << j;
    EXPECT_EQ(up[j], want_up[j]) << j;
  }
}

TEST_F(FixedProblem, RefusalsLeaveNoFixedProblemAndTheTypeUnchanged) {
  build("BC", {0, 0}, {1, 5});
  const double x[] = {1, 2};
  // Never solved: no solve record, at the incumbent or at given values.
  EXPECT_EQ(ZRVchgprobtype(env, lp, 3), ZRVERR_NO_SOLUTION);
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

// min x + 2y + 3z + w over binaries x, y, continuous z in [0, 10] and a
// semi-continuous w in {0} or [2, 6], with x + y + z + w >= 2.5 and
// z - 5x <= 3.
class FixedAtIncumbent : public FixedProblem {
 protected:
  void SetUp() override {
    FixedProblem::SetUp();
    std::vector<double> obj = {1, 2, 3, 1}, lo = {0, 0, 0, 2}, up = {1, 1, 10, 6};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lo.data(), up.data(), const_cast<char *>("BBCS"), nullptr), 0);
    double rhs[] = {2.5, 3};
    char sense[] = {'G', 'L'};
    ASSERT_EQ(ZRVnewrows(env, lp, 2, rhs, sense, nullptr, nullptr), 0);
    for (int j = 0; j < 4; ++j) ASSERT_EQ(ZRVchgcoef(env, lp, 0, j, 1.0), 0);
    ASSERT_EQ(ZRVchgcoef(env, lp, 1, 2, 1.0), 0);
    ASSERT_EQ(ZRVchgcoef(env, lp, 1, 0, -5.0), 0);
  }
  double objective() {
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
};

TEST_F(FixedAtIncumbent, FixedLpGivesTheIncumbentObjectiveAndHandComputedDuals) {
  // x = 1, y = 0, w = 0 fixed; z = 1.5 is the LP's optimum: objective 5.5,
  // pi = (3, 0), reduced costs of x and y 1 - 3 and 2 - 3, of z 0, of w 1 - 3.
  set_incumbent({1, 0, 1.5, 0}, 5.5);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 3), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 3);
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_NEAR(objective(), 5.5, 1e-9);
  double pi[2], dj[4];
  ASSERT_EQ(ZRVgetpi(env, lp, pi, 0, 1), 0);
  ASSERT_EQ(ZRVgetdj(env, lp, dj, 0, 3), 0);
  EXPECT_NEAR(pi[0], 3, 1e-9);
  EXPECT_NEAR(pi[1], 0, 1e-9);
  const double want_dj[] = {-2, -1, 0, -2};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(dj[j], want_dj[j], 1e-9) << j;
  // Fixing again (here at the incumbent as pool index -1) rebuilds and keeps
  // the type.
  ASSERT_EQ(ZRVchgprobtypesolnpool(env, lp, 3, -1), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 3);
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  EXPECT_NEAR(objective(), 5.5, 1e-9);
}

TEST_F(FixedAtIncumbent, SemiContinuousInsideItsRangeStaysFree) {
  // w = 4 inside [2, 6] stays free: the fixed LP moves it to 2, objective 3.
  set_incumbent({1, 0, 0, 4}, 5);
  ASSERT_EQ(mipdata_build_fixed_problem(env, lp, nullptr), 0);
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  EXPECT_NEAR(objective(), 3, 1e-9);
  double w = 0;
  ASSERT_EQ(ZRVgetx(env, lp, &w, 3, 3), 0);
  EXPECT_NEAR(w, 2, 1e-9);
}

TEST_F(FixedAtIncumbent, BindingViolatedAndEqualityLazyRowsAreAdded) {
  // At x = 1, y = 0, z = 1.5, w = 0: x + z <= 10 is slack (left out),
  // z >= 1.5 binds, z <= 1.4 is violated, y + z = 1.5 is an equality.
  double rhs[] = {10, 1.5, 1.4, 1.5};
  char sense[] = {'L', 'G', 'L', 'E'};
  int beg[] = {0, 2, 3, 4}, ind[] = {0, 2, 2, 2, 1, 2};
  double val[] = {1, 1, 1, 1, 1, 1};
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 4, 6, rhs, sense, beg, ind, val, nullptr), 0);
  set_incumbent({1, 0, 1.5, 0}, 5.5);
  ASSERT_EQ(mipdata_build_fixed_problem(env, lp, nullptr), 0);
  ASSERT_EQ(ZRVgetnumrows(env, lp), 5);
  std::vector<std::string> names;
  for (int i = 2; i < 5; ++i) {
    char buf[32], *name = nullptr;
    int surplus = 0;
    ASSERT_EQ(ZRVgetrowname(env, lp, &name, buf, sizeof buf, &surplus, i, i), 0);
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"l2", "l3", "l4"}));
  // z <= 1.4 against the fixed x + z >= 1.5: the fixed LP is infeasible.
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  EXPECT_NE(ZRVgetstat(env, lp), 1);
}

TEST_F(FixedAtIncumbent, FailedAllocationLeavesNoFixedProblemAndTheTypeUnchanged) {
  set_incumbent({1, 0, 1.5, 0}, 5.5);
  int st = -1;
  int64_t k = 1;
  for (; st != 0 && k < 1000; ++k) {
    {
      FailAllocation f(k);
      st = mipdata_build_fixed_problem(env, lp, nullptr);
      if (!f.fired()) ASSERT_EQ(st, 0) << k;
    }
    if (st == 0) break;
    EXPECT_EQ(lp->fixed, nullptr) << k;
    EXPECT_EQ(ZRVgetprobtype(env, lp), 1) << k;
    EXPECT_FALSE(lp_has_start(lp)) << k;
  }
  EXPECT_GT(k, 3);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  EXPECT_NEAR(objective(), 5.5, 1e-9);
}

TEST_F(FixedAtIncumbent, IncumbentWithoutValuesIsRefusedWithNothingLeft) {
  set_incumbent({}, 5.5, false);
  EXPECT_EQ(mipdata_build_fixed_problem(env, lp, nullptr), ZRVERR_NO_INCUMBENT_VALUES);
  EXPECT_EQ(lp->fixed, nullptr);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  // Given values need no incumbent vector.
  const double x[] = {1, 0, 1.5, 0};
  ASSERT_EQ(mipdata_build_fixed_problem(env, lp, x), 0);
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  EXPECT_NEAR(objective(), 5.5, 1e-9);
}

}  // namespace
