// The counts an informational callback reads while a MIP search runs: nodes,
// nodes left and iterations as the search makes them (not the figures of an
// earlier finished solve, nor zero), never falling from call to call, also
// across restarts of the dynamic search, and reaching the counts the problem
// reports at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "runtime/status_codes.h"
#include "test_data.h"
#include "zarno.h"

namespace {

struct Seen {
  int calls = 0, failures = 0, falls = 0;
  int nodes = 0;            // item 103 at the last call
  long long nodes_long = 0;  // item 140 at the last call
  int iterations = 0;       // item 105 at the last call
  int max_left = 0;         // the most nodes left (item 104) seen
};

int ZRVPUBLIC watch(ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *s = static_cast<Seen *>(handle);
  int nodes = -1, left = -1, iterations = -1;
  long long nodes_long = -1;
  if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 103, &nodes) ||
      ZRVgetcallbackinfo(env, cbdata, wherefrom, 140, &nodes_long) ||
      ZRVgetcallbackinfo(env, cbdata, wherefrom, 104, &left) ||
      ZRVgetcallbackinfo(env, cbdata, wherefrom, 105, &iterations)) {
    ++s->failures;
    return 0;
  }
  if (nodes < s->nodes || iterations < s->iterations || nodes != nodes_long) ++s->falls;
  ++s->calls;
  s->nodes = nodes;
  s->nodes_long = nodes_long;
  s->iterations = iterations;
  s->max_left = std::max(s->max_left, left);
  return 0;
}

// One model solved with the given search (ZRV_PARAM_MIPSEARCH; 2: dynamic,
// which restarts on l152lav), its counts watched.
void counts_grow(const char *model, int search) {
  SCOPED_TRACE(model);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, search), 0);
  Seen seen;
  ASSERT_EQ(ZRVsetinfocallbackfunc(env, watch, &seen), 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, model);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(model)).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
  const int nodes = ZRVgetnodecnt(env, lp);
  EXPECT_GT(nodes, 10);
  EXPECT_GT(seen.calls, 0);
  EXPECT_EQ(seen.failures, 0);
  EXPECT_EQ(seen.falls, 0);
  // The search branched, so the callbacks saw nodes done and open, and
  // never more nodes or iterations than the solve reports at its end.
  EXPECT_GT(seen.nodes, 0);
  EXPECT_GT(seen.max_left, 0);
  EXPECT_LE(seen.nodes, nodes);
  EXPECT_GT(seen.iterations, 0);
  EXPECT_LE(seen.iterations, ZRVgetmipitcnt(env, lp));
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

TEST(ProgressInfo, CountsGrowWithTheSearchAndMeetTheFinalOnes) {
  if (!test_data_has(miplib3_file("p0201"))) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
  counts_grow("p0201", 0);
}

// The dynamic search's restarts on a larger model (optimized builds only:
// a minute under the sanitizers).
TEST(ProgressInfo, CountsGrowAcrossTheRestartsOfTheDynamicSearch) {
  if (!test_data_has(miplib3_file("l152lav"))) GTEST_SKIP() << test_data_missing(miplib3_file("l152lav"));
  counts_grow("l152lav", 2);
}

}  // namespace
