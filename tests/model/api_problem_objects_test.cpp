// Problem objects made and copied through the exported functions.
#include <gtest/gtest.h>

#include "zarno.h"

// Resetting status to -1 or 0 before each call shows that the call itself wrote the value checked
// afterwards: success has to overwrite -1 and failure has to overwrite 0.
TEST(ApiProblemObjects, CreateCloneAndCacheThroughTheInterface) {
  int status = -1;
  ZRVENVptr env = ZRVopenZARNO(&status);
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(status, 0);

  status = -1;
  ZRVLPptr lp = ZRVcreateprob(env, &status, "demo");
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(status, 0);

  double obj[2] = {1.0, 2.0}, lb[2] = {0.0, 0.0}, ub[2] = {4.0, 5.0};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  double rhs[1] = {3.0};
  char sense[1] = {'L'};
  // One row of two entries: it starts at entry 0 and ends at the nonzero count 2 passed below,
  // giving x0 + x1 <= 3.
  int beg[1] = {0}, ind[2] = {0, 1};
  double val[2] = {1.0, 1.0};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  // A negative row count is refused even though the arrays are usable, and the counts read next
  // still show the one row added before.
  EXPECT_EQ(ZRVaddrows(env, lp, 0, -1, 0, rhs, sense, beg, ind, val, nullptr, nullptr), 1003);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 1);
  EXPECT_EQ(ZRVgetnumcols(env, lp), 2);
  EXPECT_EQ(ZRVgetnumnz(env, lp), 2);
  EXPECT_EQ(ZRVLgetnumnz(env, lp), 2);
  // A count query has no status argument, so a null problem reads as 0 rows rather than as an
  // error code.
  EXPECT_EQ(ZRVgetnumrows(env, nullptr), 0);

  status = -1;
  ZRVLPptr copy = ZRVcloneprob(env, lp, &status);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_NE(copy, lp);

  EXPECT_NE(ZRVEgetCache(lp), nullptr);

  // Failures give no object and report through the status argument.
  status = 0;
  EXPECT_EQ(ZRVcreateprob(env, &status, nullptr), nullptr);
  EXPECT_EQ(status, 1004);
  status = 0;
  EXPECT_EQ(ZRVcloneprob(env, nullptr, &status), nullptr);
  EXPECT_EQ(status, 1009);
  status = 0;
  // Even without an environment the code arrives through status, so a caller can tell 1002 from
  // the 1004 of a missing name.
  EXPECT_EQ(ZRVcreateprob(nullptr, &status, "x"), nullptr);
  EXPECT_EQ(status, 1002);
  EXPECT_EQ(ZRVEgetCache(nullptr), nullptr);

  // Closing frees both problems.
  EXPECT_EQ(ZRVcloseZARNO(&env), 0);
}

TEST(ApiProblemObjects, FreeThroughAnotherEnvironmentFreesNothing) {
  int status = -1;
  ZRVENVptr env1 = ZRVopenZARNO(&status);
  ZRVENVptr env2 = ZRVopenZARNO(&status);
  ASSERT_NE(env1, nullptr);
  ASSERT_NE(env2, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env1, &status, "owned");
  ASSERT_NE(lp, nullptr);
  double obj[1] = {1.0};
  ASSERT_EQ(ZRVnewcols(env1, lp, 1, obj, nullptr, nullptr, nullptr, nullptr), 0);
  // A successful free sets the caller's pointer to null, so a second copy of the address is needed
  // to show that the refused free left it alone.
  ZRVLPptr held = lp;
  EXPECT_EQ(ZRVfreeprob(env2, &lp), 1806);
  EXPECT_EQ(lp, held);                       // the caller's pointer is kept
  EXPECT_EQ(ZRVgetnumcols(env1, lp), 1);     // and the problem still lives
  EXPECT_EQ(ZRVfreeprob(env1, &lp), 0);
  EXPECT_EQ(lp, nullptr);
  // The environment that was refused with 1806 now gets 0, because lp was nulled by the free
  // through its owner.
  EXPECT_EQ(ZRVfreeprob(env2, &lp), 0);      // a NULL problem is nothing to free
  EXPECT_EQ(ZRVcloseZARNO(&env2), 0);
  EXPECT_EQ(ZRVcloseZARNO(&env1), 0);
}

TEST(ApiProblemObjects, CountsPastTheIntLimitAreRefusedBeforeAnyAllocation) {
  // One existing row or column plus INT_MAX new ones passes the limit of
  // indices: refused with 1003 at once, not after asking for gigabytes.
  int status = -1;
  ZRVENVptr env = ZRVopenZARNO(&status);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &status, "limits");
  ASSERT_NE(lp, nullptr);
  // These single entries matter: 1 + 2147483647 no longer fits an int, while the new count alone
  // would.
  ASSERT_EQ(ZRVnewcols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVnewrows(env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  const int kMax = 2147483647;
  EXPECT_EQ(ZRVnewcols(env, lp, kMax, nullptr, nullptr, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(ZRVnewrows(env, lp, kMax, nullptr, nullptr, nullptr, nullptr), 1003);
  // The array arguments are all null here, yet the status is 1003: the result reports the count
  // and not a missing array.
  EXPECT_EQ(ZRVaddcols(env, lp, kMax, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(ZRVaddrows(env, lp, 0, kMax, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1003);
  // Four refused calls later the problem still has its one column and one row, so none of them was
  // applied in part.
  EXPECT_EQ(ZRVgetnumcols(env, lp), 1);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 1);
  EXPECT_EQ(ZRVcloseZARNO(&env), 0);
}
