// Counts and counters at the 32-bit limit: the plain width (and S for a
// non-zero count) answers INT_MAX and prints 1810, a 64-bit result returns
// the value whole and prints nothing. The values are poked into the problem,
// as no test can build 2^31 entries.
#include <climits>
#include <functional>

#include "network/netprob.h"
#include "solution/soln_fixture.h"

namespace {

constexpr int64_t kPastInt = int64_t{1} << 31;

TEST_F(SolnTest, CountsPastIntMaxNarrowOnlyWhereTheWidthIsNarrow) {
  Problem *lp = hand_lp();
  install_optimum(lp);
  lp->solution->itcnt = kPastInt;
  // Two columns of 2^30 entries each, restored before anything reads the matrix.
  const int32_t cnt0 = lp->data->matcnt[0], cnt1 = lp->data->matcnt[1];
  lp->data->matcnt[0] = 1 << 30;
  lp->data->matcnt[1] = 1 << 30;

  int st = 0;
  ZRVNETptr net = ZRVNETcreateprob(env, &st, "n");
  ASSERT_EQ(st, 0);
  double supply[2] = {1, -1}, low[1] = {0}, up[1] = {2}, cost[1] = {1};
  int from[1] = {0}, to[1] = {1};
  ASSERT_EQ(ZRVNETaddnodes(env, net, 2, supply, nullptr), 0);
  ASSERT_EQ(ZRVNETaddarcs(env, net, 1, from, to, low, up, cost, nullptr), 0);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  net->iters = kPastInt;

  struct Case {
    const char *name;
    std::function<int64_t()> call;
    int64_t value;
  };
  const Case cases[] = {
      {"ZRVgetnumnz", [&] { return ZRVgetnumnz(env, lp); }, INT_MAX},
      {"ZRVSgetnumnz", [&] { return ZRVSgetnumnz(env, lp); }, INT_MAX},
      {"ZRVLgetnumnz", [&] { return ZRVLgetnumnz(env, lp); }, kPastInt},
      {"ZRVgetitcnt", [&] { return ZRVgetitcnt(env, lp); }, INT_MAX},
      {"ZRVSgetitcnt", [&] { return ZRVSgetitcnt(env, lp); }, kPastInt},
      {"ZRVLgetitcnt", [&] { return ZRVLgetitcnt(env, lp); }, kPastInt},
      {"ZRVNETgetitcnt", [&] { return ZRVNETgetitcnt(env, net); }, INT_MAX},
      {"ZRVSNETgetitcnt", [&] { return ZRVSNETgetitcnt(env, net); }, kPastInt},
      {"ZRVLNETgetitcnt", [&] { return ZRVLNETgetitcnt(env, net); }, kPastInt},
  };
  for (const Case &c : cases) {
    errors.clear();
    EXPECT_EQ(c.call(), c.value) << c.name;
    EXPECT_EQ(errors.find("1810") != std::string::npos, c.value == INT_MAX) << c.name << ": " << errors;
  }
  lp->data->matcnt[0] = cnt0;
  lp->data->matcnt[1] = cnt1;
  EXPECT_EQ(ZRVgetnumnz(env, lp), 5);
  EXPECT_EQ(ZRVNETfreeprob(env, &net), 0);
  EXPECT_EQ(ZRVfreeprob(env, &lp), 0);
}

}  // namespace
