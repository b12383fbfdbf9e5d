// Column types and the priority order through the exported functions.
#include "mip_fixture.h"

namespace {

using CtypeTest = MipTest;

TEST_F(CtypeTest, CopyChangeReadAndCountTypes) {
  add_cols(6);
  EXPECT_EQ(ZRVgetnumint(env, lp), 0);  // an LP has no integer columns
  char buf[6];
  EXPECT_EQ(ZRVgetctype(env, lp, buf, 0, 5), 3003);
  char types[6] = {'C', 'B', 'I', 'S', 'N', 'I'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  EXPECT_EQ(lp->probtype, PROBTYPE_MILP);
  EXPECT_EQ(lp->data->nint, 5);
  EXPECT_EQ(ZRVgetnumint(env, lp), 2);
  EXPECT_EQ(ZRVgetnumbin(env, lp), 1);
  EXPECT_EQ(ZRVgetnumsemicont(env, lp), 1);
  EXPECT_EQ(ZRVgetnumsemiint(env, lp), 1);
  ASSERT_EQ(ZRVgetctype(env, lp, buf, 1, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "BIS");
  EXPECT_EQ(ZRVgetctype(env, lp, buf, 2, 6), 1200);
  EXPECT_NE(errors.find("ZRVgetctype"), std::string::npos);

  // A semi-continuous column made integer loses its semi-continuous lower
  // bound; one made semi-integer keeps it.
  double lb[2] = {3.0, 4.0};
  int idx[2] = {3, 4};
  char lu[2] = {'L', 'L'};
  ASSERT_EQ(ZRVchgbds(env, lp, 2, idx, lu, lb), 0);
  char to[2] = {'I', 'S'};
  ASSERT_EQ(ZRVchgctype(env, lp, 2, idx, to), 0);
  EXPECT_EQ(lp->data->lb[3], 0.0);
  EXPECT_EQ(lp->data->lb[4], 4.0);
  int back[2] = {0, 2};
  char cont[2] = {'C', 'C'};
  ASSERT_EQ(ZRVchgctype(env, lp, 2, back, cont), 0);
  EXPECT_EQ(lp->data->nint, 4);
  EXPECT_EQ(ZRVgetnumint(env, lp), 2);

  // Two integer columns still waiting in the change cache are counted.
  double o[2] = {0, 0}, l[2] = {0, 0}, u[2] = {5, 5};
  char ii[2] = {'I', 'I'};
  ASSERT_EQ(ZRVEcacheNewCols(env, lp, 2, o, l, u, ii, nullptr), 0);
  EXPECT_EQ(ZRVgetnumint(env, lp), 4);

  // All continuous: a MIP without integer columns.
  char allc[8] = {'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, allc), 0);
  EXPECT_EQ(lp->data->nint, 0);
  EXPECT_EQ(lp->probtype, PROBTYPE_MILP);
  EXPECT_EQ(ZRVgetnumint(env, lp), 0);
}

TEST_F(CtypeTest, BadTypeArgumentsAreStatuses) {
  add_cols(3);
  int bad[1] = {7};
  char t[1] = {'I'};
  EXPECT_EQ(ZRVchgctype(env, lp, 1, bad, t), 1201);  // checked whatever the data check says
  EXPECT_EQ(ZRVchgctype(env, lp, -1, bad, t), 1003);
  EXPECT_EQ(ZRVchgctype(env, lp, 1, nullptr, t), 1004);
  EXPECT_EQ(ZRVcopyctype(env, lp, nullptr), 1004);
  EXPECT_EQ(ZRVchgctype(env, lp, 0, nullptr, nullptr), 0);
  ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1);
  char x[3] = {'C', 'X', 'C'};
  EXPECT_EQ(ZRVcopyctype(env, lp, x), 3021);
  int twice[2] = {1, 1};
  char ii[2] = {'I', 'I'};
  EXPECT_EQ(ZRVchgctype(env, lp, 2, twice, ii), 1222);
  EXPECT_EQ(lp->probtype, PROBTYPE_LP);  // nothing changed
}

using OrderTest = MipTest;

TEST_F(OrderTest, StoredOrderFollowsColumnDeletion) {
  add_cols(4);
  int cols[3] = {3, 1, 2};
  int prio[3] = {5, 6, 7};
  EXPECT_EQ(ZRVcopyorder(env, lp, 3, cols, prio, nullptr), 3003);  // not a MIP yet
  char types[4] = {'I', 'I', 'I', 'I'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  int count = 0, surplus = 0, c[3], p[3], d[3];
  EXPECT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 3, &surplus), 3016);
  ASSERT_EQ(ZRVcopyorder(env, lp, 3, cols, prio, nullptr), 0);
  ASSERT_EQ(ZRVdelcols(env, lp, 1, 1), 0);
  ASSERT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 3, &surplus), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(surplus, 1);
  EXPECT_EQ(c[0], 2);
  EXPECT_EQ(c[1], 1);
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[1], 7);
  EXPECT_EQ(d[0], 0);  // no directions given
  EXPECT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 1, &surplus), 1207);
  EXPECT_EQ(surplus, -1);
  // A fresh MIP record replaces the old one with its order.
  ASSERT_EQ(mipdata_create(env, lp), 0);
  EXPECT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 3, &surplus), 3016);
  ASSERT_EQ(ZRVcopyorder(env, lp, 2, c, p, nullptr), 0);
  int bad[1] = {9};
  EXPECT_EQ(ZRVcopyorder(env, lp, 1, bad, nullptr, nullptr), 1201);
  EXPECT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 3, &surplus), 3016);  // a failed copy leaves no order
}

TEST_F(OrderTest, GeneratedOrders) {
  add_cols(3);
  double cost[3] = {1, 2, 100};
  int all[3] = {0, 1, 2};
  ASSERT_EQ(ZRVchgobj(env, lp, 3, all, cost), 0);
  double rhs = 1, val[3] = {1, 1, 1};
  char sense = 'L';
  int beg = 0;
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, all, val, nullptr, nullptr), 0);  // one coefficient each
  char types[3] = {'I', 'I', 'I'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  struct Case {
    int type;
    int prio[3];
  } cases[] = {{1, {1, 1, 2}}, {3, {2, 2, 1}}};
  for (const Case &k : cases) {
    ZRVsetintparam(env, ZRV_PARAM_MIPORDTYPE, k.type);
    int count = 0, surplus = 0, c[3], p[3], d[3];
    ASSERT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 3, &surplus), 0);
    ASSERT_EQ(count, 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(p[j], k.prio[j]) << k.type << " " << j;
  }
  // By bound range: binaries above a general integer column with range 10.
  char mixed[3] = {'B', 'B', 'I'};
  ASSERT_EQ(ZRVcopyctype(env, lp, mixed), 0);
  ZRVsetintparam(env, ZRV_PARAM_MIPORDTYPE, 2);
  int count = 0, surplus = 0, c[3], p[3], d[3];
  ASSERT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 3, &surplus), 0);
  EXPECT_EQ(p[0], 12);
  EXPECT_EQ(p[1], 12);
  EXPECT_EQ(p[2], 2);
}

}  // namespace
