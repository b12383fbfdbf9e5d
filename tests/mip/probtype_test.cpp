// Problem-type changes between LP and MILP and their refusals, fixing at a
// pool solution, and the range check of listed column types.
#include <vector>

#include "alloc_failure.h"
#include "mip_fixture.h"
#include "model/mipparts.h"
#include "mip/incumbent/fixed_type_change.h"

namespace {

class ProbTypeTest : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    fill();
  }
  // Three columns in one row x0 + x1 + x2 <= 4.
  void fill() {
    add_cols(3);
    double rhs = 4;
    char sense = 'L';
    int beg = 0, ind[3] = {0, 1, 2};
    double val[3] = {1, 1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
  // Column 0 binary, column 1 semi-continuous on [2, 5], column 2 continuous.
  void make_mip() {
    char types[3] = {'B', 'S', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    int idx[2] = {1, 1};
    char lu[2] = {'L', 'U'};
    double bd[2] = {2, 5};
    ASSERT_EQ(ZRVchgbds(env, lp, 2, idx, lu, bd), 0);
    ASSERT_EQ(ZRVgetprobtype(env, lp), 1);
  }
  std::vector<double> lower() {
    std::vector<double> lb(3);
    EXPECT_EQ(ZRVgetlb(env, lp, lb.data(), 0, 2), 0);
    return lb;
  }
};

// Refused targets leave the problem as it was, types and bounds included:
// unknown types, a fixed type of another kind, and a fixed MILP while no
// builder is installed.
TEST_F(ProbTypeTest, RefusedTargetsChangeNothing) {
  struct Case {
    bool mip;
    int target;
    int status;
  } cases[] = {{false, 2, 1022}, {false, 4, 1022},  {false, 6, 1022},  {false, 9, 1022},  {false, 12, 1022},
               {false, -1, 1022}, {false, 14, 1022}, {true, 2, 1022},   {false, 3, 1024},  {true, 8, 1029},
               {false, 8, 1029},  {true, 13, 9019},  {true, 3, 1811}};
  int (*const saved)(Environment *, Problem *, int, const double *) = mip_fixed_problem_hook;
  mip_fixed_problem_hook = nullptr;
  for (const Case &c : cases) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
    fill();
    if (c.mip) make_mip();
    const int type = ZRVgetprobtype(env, lp);
    const std::vector<double> lb = lower();
    EXPECT_EQ(ZRVchgprobtype(env, lp, c.target), c.status) << c.mip << " -> " << c.target;
    EXPECT_EQ(ZRVgetprobtype(env, lp), type) << c.target;
    EXPECT_EQ(lower(), lb) << c.target;
    EXPECT_EQ(ZRVgetnumbin(env, lp), c.mip ? 1 : 0) << c.target;
  }
  mip_fixed_problem_hook = saved;
  EXPECT_EQ(ZRVchgprobtype(env, nullptr, 0), 1009);
}

// To an LP: the types go with the MIP's records, the semi-continuous lower
// bound becomes 0; back to a MILP every column is continuous. The same type
// again changes nothing.
TEST_F(ProbTypeTest, LpAndMilpBothWays) {
  make_mip();
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 1), 0);
  EXPECT_EQ(lower(), (std::vector<double>{0, 2, 0})) << "same type: unchanged";
  EXPECT_NE(lp->mip, nullptr);

  ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  EXPECT_EQ(lp->mip, nullptr);
  EXPECT_EQ(lp->data->ctype, nullptr);
  EXPECT_EQ(lower(), (std::vector<double>{0, 0, 0}));
  char t[3] = {};
  EXPECT_NE(ZRVgetctype(env, lp, t, 0, 2), 0) << "an LP has no types";
  ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);

  ASSERT_EQ(ZRVchgprobtype(env, lp, 1), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  ASSERT_EQ(ZRVgetctype(env, lp, t, 0, 2), 0);
  EXPECT_EQ(std::string(t, 3), "CCC");
  EXPECT_EQ(ZRVgetnumbin(env, lp) + ZRVgetnumint(env, lp), 0);
}

// A type array that cannot be made leaves the LP an LP.
TEST_F(ProbTypeTest, AllocationFailureLeavesTheLp) {
  {
    FailAllocation fail(1);
    EXPECT_EQ(ZRVchgprobtype(env, lp, 1), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(ZRVgetprobtype(env, lp), 0);
  EXPECT_EQ(lp->data->ctype, nullptr);
}

// Fixing at a pool solution: only the fixed types 3 and 8; without a pool a
// member's values are not there; -1 is the incumbent and answers as the plain
// change does.
TEST_F(ProbTypeTest, FixingAtAPoolSolution) {
  EXPECT_EQ(ZRVchgprobtypesolnpool(env, lp, 13, -1), 1022);
  EXPECT_EQ(ZRVchgprobtypesolnpool(env, lp, 1, -1), 1022);
  EXPECT_EQ(ZRVchgprobtypesolnpool(env, lp, 3, -1), 1024);
  make_mip();
  EXPECT_EQ(ZRVchgprobtypesolnpool(env, lp, 3, 0), ZRVERR_NO_POOL);
  EXPECT_EQ(ZRVchgprobtypesolnpool(env, lp, 8, -1), 1029);
  {
    FailAllocation fail(1);
    EXPECT_EQ(ZRVchgprobtypesolnpool(env, lp, 3, 0), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);
  EXPECT_EQ(ZRVchgprobtypesolnpool(env, nullptr, 3, 0), 1009);
}

// Listed types are range-checked whatever the data-check setting: an index
// below 0 or at the column count changes nothing and writes nowhere.
TEST_F(ProbTypeTest, ListedTypesAreAlwaysRangeChecked) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 0), 0);
  make_mip();
  for (int bad : {-1, 3}) {
    int idx[2] = {2, bad};
    char types[2] = {'I', 'I'};
    EXPECT_EQ(ZRVchgctype(env, lp, 2, idx, types), ZRVERR_COL_INDEX) << bad;
    char t[3] = {};
    ASSERT_EQ(ZRVgetctype(env, lp, t, 0, 2), 0);
    EXPECT_EQ(std::string(t, 3), "BSC") << bad;
    EXPECT_EQ(ZRVgetnumint(env, lp), 0);
  }
}

}  // namespace
