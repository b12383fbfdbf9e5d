// The root bound pass: the control record's bound changes folded into the
// global bounds, then all rows propagated over them.
#include <gtest/gtest.h>

#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/mip_fixture.h"
#include "mip/run/control_record.h"
#include "mip/search/root/root_bound_strengthening.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/edit.h"

namespace {

// x0, x1, x2 binary, x3 integer in [0, 5], y continuous in [0, 10]:
//   x0 + x1 + x2 <= 1,  x3 + 4 x0 <= 5,  y - 10 x1 <= 0.
TEST_F(MipTest, RootBoundPassFoldsTheListAndPropagatesTheGlobalBounds) {
  std::vector<double> obj = {0, 0, 0, -1, -1}, lo = {0, 0, 0, 0, 0}, up = {1, 1, 1, 5, 10};
  ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lo.data(), up.data(), const_cast<char *>("BBBIC"), nullptr), 0);
  double rhs[3] = {1, 5, 0};
  char sense[3] = {'L', 'L', 'L'};
  // Rows in compressed form: beg gives each row's first entry in ind and val, so row 0 holds
  // entries 0 to 2, row 1 entries 3 and 4, row 2 entries 5 and 6.
  int beg[3] = {0, 3, 5};
  int ind[7] = {0, 1, 2, 3, 0, 4, 1};
  double val[7] = {1, 1, 1, 1, 4, 1, -10};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 3, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  MipSolveRecord *solve = lp->mip->solve;
  ASSERT_EQ(mipdata_search_setup(env, lp, solve), 0);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  MipControl *control = lp->mip->control;

  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t changed = -1;
  // Each upper bound is still reachable: x3 = 5 with x0 = 0, y = 10 with x1 = 1, and any one
  // binary at 1.
  ASSERT_EQ(mip_root_bound_propagate(env, lp, solve, control, &changed), 0);
  EXPECT_EQ(changed, 0) << "nothing follows from the bounds alone";

  ASSERT_NE(control->node_changes, nullptr);
  // Raising the lower bound of x0 to 1 fixes it, as its upper bound is 1 already.
  ASSERT_EQ(mipdata_bdlist_add(control->node_changes, 0, 'L', 'B', nullptr, 1.0), 0);
  ASSERT_EQ(mip_root_bound_propagate(env, lp, solve, control, &changed), 0);
  // A flag, not a count: five bounds move in this call.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(mipdata_bdlist_count(control->node_changes), 0) << "the list is folded in and emptied";
  const std::vector<double> lb(solve->glob_lb, solve->glob_lb + 5), ub(solve->glob_ub, solve->glob_ub + 5);
  EXPECT_EQ(lb, (std::vector<double>{1, 0, 0, 0, 0}));
  // With x0 = 1, row 0 leaves x1 + x2 <= 0 and row 1 leaves x3 <= 5 - 4 = 1; y <= 10 x1 = 0
  // follows only from the new bound on x1, so the propagation has to chain across rows.
  EXPECT_EQ(ub, (std::vector<double>{1, 0, 0, 1, 0})) << "the continuous y is tight at 0 as well";
}

}  // namespace
