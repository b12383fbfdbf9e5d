// A one-thread search of gt2 stopped by a limit, then continued without it,
// ends at the published optimum in about the nodes of a search never
// stopped (429). Each stop below once sent the continued search on another
// course, exploring hundreds of thousands of nodes at the optimal bound
// without finding the optimum: the stopped search handed back the node it
// was working on and put the other nodes of its dive into the tree, so the
// continued search began a new dive from that node (under another node
// number than it would have had); and a tick limit that passed while a node
// chose its branching cut strong branching short and branched that node on
// what the trials had seen. The continued call has a node limit far above
// the search's size, so a regression fails at it rather than hang. (The
// clauses the search learns from its infeasible node LPs change its course;
// after the 1.57-tick stop the continued search then takes some 35,000
// nodes, still far below the hundreds of thousands of those faults.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/mip_fixture.h"

namespace {

struct Stop {
  const char *what;
  bool ticks;    // ZRV_PARAM_DETTILIM, else ZRV_PARAM_NODELIM
  double limit;
};

class ResumeDive : public MipTest, public ::testing::WithParamInterface<Stop> {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
};

TEST_P(ResumeDive, ContinuedSearchReachesTheOptimum) {
  if (!load("gt2")) GTEST_SKIP() << test_data_missing(miplib3_file("gt2"));
  const Stop &s = GetParam();
  const double opt = miplib3_optimum("gt2");
  ASSERT_FALSE(std::isnan(opt));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  // The first limits must stop a search: with MIR and flow-cover cuts the
  // root alone comes close to solving gt2.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FLOWCOVERS, -1), 0);
  // Nor may the root heuristics' incumbents close it early.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  if (s.ticks) ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, s.limit), 0);
  else ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, (long long)s.limit), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int first = ZRVgetstat(env, lp);
  EXPECT_TRUE(first == 105 || first == 106 || first == 131 || first == 132) << first;
  const int first_nodes = ZRVgetnodecnt(env, lp);

  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 100000), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  const int nodes = ZRVgetnodecnt(env, lp);
  double obj = 0, bound = 0;
  EXPECT_TRUE(stat == 101 || stat == 102) << "status " << stat << " after " << nodes << " nodes";
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
  EXPECT_NEAR(obj, opt, 1e-4 * std::fabs(opt));
  EXPECT_LE(bound, opt + 1e-4 * std::fabs(opt));
  EXPECT_GE(nodes, first_nodes);
}

// The node limits stop between two nodes with a node of the dive waiting
// beside the one in hand; the tick limits 1.57 and 4.66 pass while a node
// chooses its branching (1.57 then stops at the next node's check).
INSTANTIATE_TEST_SUITE_P(Gt2, ResumeDive,
                         ::testing::Values(Stop{"nodes27", false, 27}, Stop{"nodes127", false, 127},
                                           Stop{"nodes185", false, 185}, Stop{"ticks157", true, 1.57},
                                           Stop{"ticks466", true, 4.66}),
                         [](const ::testing::TestParamInfo<Stop> &i) { return std::string(i.param.what); });

}  // namespace
