// Ranging on small hand-solved LPs: exact intervals, the failures of every
// operation and the stale start record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/problem.h"
#include "problem_fixture.h"
#include "solution/sens.h"

namespace {

constexpr double INF = 1e20;

class HandRanging : public WithProblem<> {
 protected:
  void SetUp() override { open(true); }
  // min 3 x0 + x1 + 0 x2
  //   r0: x0 + x1      = 5
  //   r1:      x1 + x2 >= 4
  // x0 >= 0, 0 <= x1 <= 10, x2 fixed at 1. Optimum x = (0, 5, 1): x1 and
  // the slack of r1 (activity 6) are basic, pi = (1, 0), dj(x0) = 2.
  void load_hand() {
    double obj[3] = {3, 1, 0}, rhs[2] = {5, 4}, lb[3] = {0, 0, 1}, ub[3] = {INF, 10, 1};
    char sense[2] = {'E', 'G'};
    int beg[3] = {0, 1, 3}, cnt[3] = {1, 2, 1}, ind[4] = {0, 0, 1, 1};
    double val[4] = {1, 1, 1, 1};
    ASSERT_EQ(ZRVcopylp(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  }
};

TEST_F(HandRanging, HandSolvedIntervals) {
  load_hand();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  double lo[3], hi[3], lo2[3], hi2[3];
  // r0 may move while 3 <= x1 <= 10; r1 up to the activity 6.
  ASSERT_EQ(ZRVrhssa(env, lp, 0, 1, lo, hi), 0);
  EXPECT_DOUBLE_EQ(lo[0], 3);
  EXPECT_DOUBLE_EQ(hi[0], 10);
  EXPECT_EQ(lo[1], -INF);
  EXPECT_DOUBLE_EQ(hi[1], 6);
  // Basic x1 = 5 in [0, 10]: (-inf, 5) and (5, inf). x0 at its lower bound
  // may rise to 2 (x1 falls to 3); its upper bound down to 0.
  ASSERT_EQ(ZRVboundsa(env, lp, 0, 2, lo, hi, lo2, hi2), 0);
  EXPECT_EQ(lo[1], -INF);
  EXPECT_DOUBLE_EQ(hi[1], 5);
  EXPECT_DOUBLE_EQ(lo2[1], 5);
  EXPECT_EQ(hi2[1], INF);
  EXPECT_DOUBLE_EQ(hi[0], 2);
  EXPECT_DOUBLE_EQ(lo2[0], 0);
  // The basic 'G' row with activity 6: (-inf, 6) and (6, inf).
  double a[2], b[2], c[2], d[2];
  ASSERT_EQ(ZRVErangesa(env, lp, 0, 1, a, b, c, d), 0);
  EXPECT_EQ(a[1], -INF);
  EXPECT_DOUBLE_EQ(b[1], 6);
  EXPECT_DOUBLE_EQ(c[1], 6);
  EXPECT_EQ(d[1], INF);
  // Costs: x0 at its lower bound with c = 3, dj = 2: (1, inf); basic x1
  // stays optimal while its cost is below 3 (then x0 is cheaper); fixed x2
  // is free to move.
  ASSERT_EQ(ZRVobjsa(env, lp, 0, 2, lo, hi), 0);
  EXPECT_DOUBLE_EQ(lo[0], 1);
  EXPECT_EQ(hi[0], INF);
  EXPECT_EQ(lo[1], -INF);
  EXPECT_DOUBLE_EQ(hi[1], 3);
  EXPECT_EQ(lo[2], -INF);
  EXPECT_EQ(hi[2], INF);
}

TEST_F(HandRanging, MaximizationAtUpperBound) {
  // max 3 x0 + x1, x0 + x1 <= 4, x0 <= 1, x1 <= 10: x0 at its upper bound
  // 1, x1 = 3 basic, pi = 1, dj(x0) = 2 in the caller's sense.
  double obj[2] = {3, 1}, rhs[1] = {4}, lb[2] = {0, 0}, ub[2] = {1, 10};
  char sense[1] = {'L'};
  int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
  double val[2] = {1, 1};
  ASSERT_EQ(ZRVcopylp(env, lp, 2, 1, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  double lo[2], hi[2];
  ASSERT_EQ(ZRVobjsa(env, lp, 0, 1, lo, hi), 0);
  EXPECT_DOUBLE_EQ(lo[0], 1);
  EXPECT_EQ(hi[0], INF);
  EXPECT_DOUBLE_EQ(lo[1], 0);
  EXPECT_DOUBLE_EQ(hi[1], 3);
}

TEST_F(HandRanging, Failures) {
  load_hand();
  double lo[3], hi[3], lo2[3], hi2[3];
  // No solution yet.
  EXPECT_EQ(ZRVrhssa(env, lp, 0, 1, lo, hi), 1217);
  EXPECT_EQ(ZRVobjsa(env, lp, 0, 2, lo, hi), 1217);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  struct Case {
    const char *what;
    int status;
    int got;
  };
  const Case cases[] = {
      {"rhs begin > end", 1200, ZRVrhssa(env, lp, 1, 0, lo, hi)},
      {"rhs end beyond", 1200, ZRVrhssa(env, lp, 0, 2, lo, hi)},
      {"rhs null", 1004, ZRVrhssa(env, lp, 0, 1, lo, nullptr)},
      {"bounds begin > end", 1200, ZRVboundsa(env, lp, 2, 1, lo, hi, lo2, hi2)},
      {"bounds no pair", 1004, ZRVboundsa(env, lp, 0, 1, lo, nullptr, nullptr, hi2)},
      {"bounds one pair", 0, ZRVboundsa(env, lp, 0, 2, nullptr, nullptr, lo2, hi2)},
      {"ranges begin > end", 1200, ZRVErangesa(env, lp, 1, 0, lo, hi, lo2, hi2)},
      {"ranges null", 1004, ZRVErangesa(env, lp, 0, 1, lo, hi, lo2, nullptr)},
      {"obj begin > end", 1200, ZRVobjsa(env, lp, 1, 0, lo, hi)},
      {"obj negative", 1200, ZRVobjsa(env, lp, -1, 0, lo, hi)},
      {"no environment", 1002, ZRVrhssa(nullptr, lp, 0, 1, lo, hi)},
      {"no problem", 1009, ZRVobjsa(env, nullptr, 0, 1, lo, hi)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.status) << c.what;
  // A solution whose factor is gone: 1258.
  LuProblem view;
  ASSERT_EQ(lu_problem_view(lp, &view), 0);
  lu_free(&view);
  lu_problem_view_store(lp, &view);
  ASSERT_FALSE(lp_has_factor(lp));
  EXPECT_EQ(ZRVrhssa(env, lp, 0, 1, lo, hi), 1258);
  EXPECT_EQ(ZRVboundsa(env, lp, 0, 2, lo, hi, lo2, hi2), 1258);
  EXPECT_EQ(ZRVErangesa(env, lp, 0, 1, lo, hi, lo2, hi2), 1258);
  EXPECT_EQ(ZRVobjsa(env, lp, 0, 2, lo, hi), 1258);
  // A change to the matrix drops the solution: 1217.
  ASSERT_EQ(ZRVchgcoef(env, lp, 1, 0, 2.0), 0);
  EXPECT_EQ(ZRVrhssa(env, lp, 0, 1, lo, hi), 1217);
}

// After the dual simplex proves infeasibility every ranging answers 1260;
// after the primal simplex they range the infeasible basis.
TEST_F(HandRanging, InfeasibleStatus) {
  // x0 + x1 <= 1 and x0 + x1 >= 3.
  double obj[2] = {1, 1}, rhs[2] = {1, 3}, lb[2] = {0, 0}, ub[2] = {INF, INF};
  char sense[2] = {'L', 'G'};
  int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
  double val[4] = {1, 1, 1, 1};
  ASSERT_EQ(ZRVcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  double lo[2], hi[2], lo2[2], hi2[2];
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 3);
  ASSERT_TRUE(lp_solution_method_is_dual(lp));
  EXPECT_EQ(ZRVrhssa(env, lp, 0, 1, lo, hi), 1260);
  EXPECT_EQ(ZRVboundsa(env, lp, 0, 1, lo, hi, lo2, hi2), 1260);
  EXPECT_EQ(ZRVErangesa(env, lp, 0, 1, lo, hi, lo2, hi2), 1260);
  EXPECT_EQ(ZRVobjsa(env, lp, 0, 1, lo, hi), 1260);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 3);
  ASSERT_TRUE(lp_solution_method_is_primal(lp));
  EXPECT_EQ(ZRVrhssa(env, lp, 0, 1, lo, hi), 0);
  EXPECT_EQ(ZRVboundsa(env, lp, 0, 1, lo, hi, lo2, hi2), 0);
  EXPECT_EQ(ZRVobjsa(env, lp, 0, 1, lo, hi), 1260);  // never for status 3
}

}  // namespace

namespace {

// Fault: a start record that calls a row basic while its own variable is
// not in the basis header would read a basic value at position -1. The
// header decides: such a row is ranged as a nonbasic one.
TEST_F(HandRanging, StaleStartRecordRangesByTheHeader) {
  load_hand();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_TRUE(lp->start && lp->start->rstat);
  double a[2], b[2], c[2], d[2];
  ASSERT_EQ(ZRVErangesa(env, lp, 0, 1, a, b, c, d), 0);
  // Row r0 ('E', no variable of its own in the basis) marked basic.
  ASSERT_NE(lp->start->rstat[0], 1);
  lp->start->rstat[0] = 1;
  double a2[2], b2[2], c2[2], d2[2];
  ASSERT_EQ(ZRVErangesa(env, lp, 0, 1, a2, b2, c2, d2), 0);
  for (int r = 0; r < 2; r++) {
    EXPECT_EQ(a2[r], a[r]) << r;
    EXPECT_EQ(b2[r], b[r]) << r;
    EXPECT_EQ(c2[r], c[r]) << r;
    EXPECT_EQ(d2[r], d[r]) << r;
  }
  // r0 = 5 sits where x1 = 5: its lower limit may fall to 3, its upper
  // limit rise without end.
  EXPECT_DOUBLE_EQ(a[0], 3);
  EXPECT_DOUBLE_EQ(b[0], 5);
  EXPECT_DOUBLE_EQ(c[0], 5);
  EXPECT_EQ(d[0], INF);
}

}  // namespace

namespace {

// An unbounded run of the primal simplex may be ranged (an objective
// interval may come out empty, as (1e20, -1e20)); one of the dual simplex
// may not.
TEST_F(HandRanging, UnboundedStatus) {
  // min -x0 - x1, x0 - x1 <= 1, x >= 0.
  double obj[2] = {-1, -1}, rhs[1] = {1}, lb[2] = {0, 0}, ub[2] = {INF, INF};
  char sense[1] = {'L'};
  int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
  double val[2] = {1, -1};
  ASSERT_EQ(ZRVcopylp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  double lo[2], hi[2];
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 2);
  ASSERT_EQ(ZRVobjsa(env, lp, 0, 1, lo, hi), 0);
  for (int j = 0; j < 2; j++) EXPECT_TRUE(lo[j] <= hi[j] || (lo[j] == INF && hi[j] == -INF)) << j;
  EXPECT_EQ(ZRVrhssa(env, lp, 0, 0, lo, hi), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 2);
  if (lp_solution_method_is_dual(lp)) EXPECT_EQ(ZRVobjsa(env, lp, 0, 1, lo, hi), 1260);
}

}  // namespace
