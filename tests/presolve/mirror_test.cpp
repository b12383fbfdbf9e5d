// Edits of a problem whose reduced problem follows its edits: carried into the
// reduced problem when presolve's reductions allow it, otherwise the reduced
// problem is dropped with the edit's warning. The optimum after the edits is
// checked against hand-solved values, through an optimization that starts
// from the reduced problem the edits kept.
//
//   min  x0 + 2 x1 + 3 x2 + 4 x3
//   r0:  x0 +  x1      + x3 <= 10
//   r1:  x0 -  x1           >= -2
//   r2:  x0      + 2 x2      = 6
//   x0, x1 in [0, 10], x2 free, x3 in [2, 5]
//
// With x2 = 3 - x0/2 the objective is -0.5 x0 + 2 x1 + 4 x3 + 9; the optimum
// is x0 = 8, x1 = 0, x3 = 2 with value 13.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zarno.h"

namespace {

class MirrorTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string warnings;

  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVCHANNELptr res, warn, err, log;
    ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(ZRVaddfuncdest(env, warn, &warnings, sink), 0);
    lp = ZRVcreateprob(env, &st, "mirror");
    double obj[] = {1, 2, 3, 4}, rhs[] = {10, -2, 6};
    char sense[] = {'L', 'G', 'E'};
    int beg[] = {0, 3, 5, 6}, cnt[] = {3, 2, 1, 1}, ind[] = {0, 1, 2, 0, 1, 2, 0};
    double val[] = {1, 1, 1, 1, -1, 2, 1}, lb[] = {0, 0, -1e20, 2}, ub[] = {10, 10, 1e20, 5};
    ASSERT_EQ(ZRVcopylp(env, lp, 4, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }

  // Presolves under the given reduction setting and answers the reduced
  // problem (null when none).
  ZRVLPptr presolve(int reduce) {
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, reduce), 0);
    EXPECT_EQ(ZRVpresolve(env, lp, 1), 0);
    return reduced();
  }
  ZRVLPptr reduced() {
    ZRVLPptr red = nullptr;
    EXPECT_EQ(ZRVgetredlp(env, lp, &red), 0);
    return red;
  }
  double optimum() {
    EXPECT_EQ(ZRVprimopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double z = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &z), 0);
    return z;
  }
};

// Primal reductions: rows over kept columns, tightened bounds and objective
// changes of kept columns follow; rows and objective changes given through
// the presolve-aware edits are rewritten over the kept columns first.
TEST_F(MirrorTest, PrimalReductionsFollowRowsBoundsAndObjective) {
  ZRVLPptr red = presolve(1);
  ASSERT_NE(red, nullptr);
  const int rows = ZRVgetnumrows(env, red);
  ASSERT_EQ(ZRVgetnumcols(env, red), 3);  // x2 substituted out through r2

  // x0 + x1 >= 3 touches kept columns only.
  {
    double rhs = 3;
    char sense = 'G';
    int beg = 0, ind[] = {0, 1};
    double val[] = {1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  }
  EXPECT_EQ(reduced(), red);
  EXPECT_EQ(ZRVgetnumrows(env, red), rows + 1);
  // x1 + x2 >= 4 becomes x1 - 0.5 x0 >= 1 over the kept columns.
  {
    double rhs = 4;
    char sense = 'G';
    int beg = 0, ind[] = {1, 2};
    double val[] = {1, 1};
    ASSERT_EQ(ZRVpreaddrows(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
  }
  EXPECT_EQ(reduced(), red);
  EXPECT_EQ(ZRVgetnumrows(env, red), rows + 2);
  ASSERT_EQ(ZRVgetnumrows(env, lp), 5);
  {
    int nz = 0, beg = 0, ind[4], surplus = 0;
    double val[4], rhs = 0;
    ASSERT_EQ(ZRVgetrows(env, lp, &nz, &beg, ind, val, 4, &surplus, 4, 4), 0);
    ASSERT_EQ(nz, 2);
    EXPECT_EQ(ind[0] + ind[1], 1);  // x0 and x1
    EXPECT_DOUBLE_EQ(ind[0] == 0 ? val[0] : val[1], -0.5);
    ASSERT_EQ(ZRVgetrhs(env, lp, &rhs, 4, 4), 0);
    EXPECT_DOUBLE_EQ(rhs, 1.0);
  }
  // Tightening x1's upper bound follows.
  {
    int j = 1;
    char kind = 'U';
    double v = 8;
    ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &kind, &v), 0);
  }
  EXPECT_EQ(reduced(), red);
  // x0 costs 3: objective 1.5 x0 + 2 x1 + 17 with x1 >= 1 + x0/2, x0 + x1 >= 3.
  {
    int j = 0;
    double v = 3;
    ASSERT_EQ(ZRVchgobj(env, lp, 1, &j, &v), 0);
  }
  EXPECT_EQ(reduced(), red);
  EXPECT_EQ(warnings, "");
  EXPECT_NEAR(optimum(), 17 + 1.5 * 4 / 3 + 2 * 5.0 / 3, 1e-9);
  double x[4];
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 3), 0);
  EXPECT_NEAR(x[0], 4.0 / 3, 1e-9);
  EXPECT_NEAR(x[1], 5.0 / 3, 1e-9);
  EXPECT_NEAR(x[2], 3 - 2.0 / 3, 1e-9);
  EXPECT_NEAR(x[3], 2, 1e-9);
}

// An objective change of a substituted column goes into the offsets through
// the presolve-aware edit.
TEST_F(MirrorTest, PresolveAwareObjectiveMovesRemovedColumnsIntoOffset) {
  ASSERT_NE(presolve(1), nullptr);
  int j = 2;
  double v = 5;  // x2 = 3 - x0/2: +2 x2 = 6 - x0
  ASSERT_EQ(ZRVprechgobj(env, lp, 1, &j, &v), 0);
  EXPECT_NE(reduced(), nullptr);
  EXPECT_EQ(warnings, "");
  double obj[4], offset = 0;
  ASSERT_EQ(ZRVgetobj(env, lp, obj, 0, 3), 0);
  EXPECT_DOUBLE_EQ(obj[0], 0.0);
  EXPECT_DOUBLE_EQ(obj[2], 3.0);
  ASSERT_EQ(ZRVgetobjoffset(env, lp, &offset), 0);
  EXPECT_DOUBLE_EQ(offset, 6.0);
  // min 2 x1 + 4 x3 + 9 + 6 - 0.5 x0 + x0 ... = 0.5 x0 + 2 x1 + 4 x3 + 9 + 6 - ...:
  // in the edited problem x0 costs 0, x2 costs 3 and the offset is 6, so the
  // optimum is 6 + min(-1.5 x0 + 2 x1 + 4 x3 + 9) = 6 + (-12 + 8 + 9) = 11.
  EXPECT_NEAR(optimum(), 11.0, 1e-9);
}

// Edits that cannot follow drop the reduced problem with their warning; the
// edit itself still happens.
TEST_F(MirrorTest, EditsThatCannotFollowDropTheReducedProblem) {
  struct Case {
    const char *name;
    int reduce;
    int (*edit)(ZRVENVptr, ZRVLPptr);
    const char *warning;
    double optimum;
  };
  const Case cases[] = {
      {"row over a substituted column", 1,
       [](ZRVENVptr e, ZRVLPptr p) {
         double rhs = 4;
         char s = 'G';
         int beg = 0, ind[] = {1, 2};
         double val[] = {1, 1};
         return ZRVaddrows(e, p, 0, 1, 2, &rhs, &s, &beg, ind, val, nullptr, nullptr);
       },
       "Warning: Adding rows to the presolved model fails.\n", 19},
      {"loosened bound under primal reductions", 1,
       [](ZRVENVptr e, ZRVLPptr p) {
         int j = 3;
         char k = 'L';
         double v = 0;
         return ZRVchgbds(e, p, 1, &j, &k, &v);
       },
       "Warning: Changing bounds of the presolved model fails.\n", 4},
      {"rhs under primal reductions", 1,
       [](ZRVENVptr e, ZRVLPptr p) {
         int i = 0;
         double v = 9;
         return ZRVchgrhs(e, p, 1, &i, &v);
       },
       "Warning: Changing rhs of the presolved model fails.\n", 13.5},
      {"tightened bound under dual reductions", 2,
       [](ZRVENVptr e, ZRVLPptr p) {
         int j = 0;
         char k = 'U';
         double v = 6;
         return ZRVchgbds(e, p, 1, &j, &k, &v);
       },
       "Warning: Changing bounds of the presolved model fails.\n", 14},
      {"ranged row", 1,
       [](ZRVENVptr e, ZRVLPptr p) {
         double rhs = 8;
         char s = 'R';
         int beg = 0, ind[] = {0};
         double val[] = {1};
         return ZRVpreaddrows(e, p, 1, 1, &rhs, &s, &beg, ind, val, nullptr);
       },
       "Warning: Adding rows to the presolved model fails.\n", 13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    warnings.clear();
    SetUp();
    ASSERT_NE(presolve(c.reduce), nullptr);
    ASSERT_EQ(c.edit(env, lp), 0);
    EXPECT_EQ(reduced(), nullptr);
    EXPECT_EQ(warnings, c.warning);
    EXPECT_NEAR(optimum(), c.optimum, 1e-9);
  }
}

// Dual reductions: presolve fixes x3 at its lower bound and keeps every row,
// so right-hand sides and new columns follow. The reduced r0 holds 10 - 2: a
// new right-hand side 11 must become 9 there.
TEST_F(MirrorTest, DualReductionsFollowRhsAndNewColumns) {
  ZRVLPptr red = presolve(2);
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(ZRVgetnumrows(env, red), 3);
    int i = 0;
  double v = 11;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &i, &v), 0);
  EXPECT_EQ(reduced(), red);
  // x0 = 9: -4.5 + 8 + 9.
  EXPECT_NEAR(optimum(), 12.5, 1e-9);

  TearDown();
  SetUp();
  red = presolve(2);
  ASSERT_NE(red, nullptr);
  const int cols = ZRVgetnumcols(env, red);
  // x4 in r0 with cost -1 and bounds [0, 3]: x4 = 3, x0 = 5.
  double obj = -1, lb = 0, ub = 3, one = 1;
  int beg = 0, row = 0;
  ASSERT_EQ(ZRVaddcols(env, lp, 1, 1, &obj, &beg, &row, &one, &lb, &ub, nullptr), 0);
  EXPECT_EQ(reduced(), red);
  EXPECT_EQ(ZRVgetnumcols(env, red), cols + 1);
  EXPECT_EQ(warnings, "");
  EXPECT_NEAR(optimum(), -2.5 + 8 - 3 + 9, 1e-9);
  double x[5];
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 4), 0);
  EXPECT_NEAR(x[4], 3, 1e-9);
  EXPECT_NEAR(x[0], 5, 1e-9);
}

// A start given with values follows into the reduced problem; with statuses
// the reduced problem stops following.
TEST_F(MirrorTest, StartValuesFollowAndBasesDropTheReducedProblem) {
  ASSERT_NE(presolve(1), nullptr);
  double x[] = {8, 0, -1, 2};
  ASSERT_EQ(ZRVcopystart(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(reduced(), nullptr);
  EXPECT_NEAR(optimum(), 13, 1e-9);

  TearDown();
  SetUp();
  ASSERT_NE(presolve(1), nullptr);
  int cstat[] = {1, 0, 1, 0}, rstat[] = {1, 0, 0};
  ASSERT_EQ(ZRVcopystart(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(reduced(), nullptr);
  EXPECT_NEAR(optimum(), 13, 1e-9);
}

}  // namespace
