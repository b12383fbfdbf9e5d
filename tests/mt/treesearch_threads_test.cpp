// The tree search with several workers, for the thread sanitizer: four and
// eight workers in the deterministic and the opportunistic mode solve a
// small MIP to its optimum, with every shared word (done flag, running
// count, exchange arrivals, wake flag) passed between threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/incxchg.h"
#include "mip/search/mipopt.h"
#include "mip/search/rootproc.h"
#include "mip/search/treesearch.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// The MIP entry, the root and the search install themselves when their
// objects are linked: this table links them into the test program.
__attribute__((used)) void *const kMipPhases[] = {reinterpret_cast<void *>(&mip_optimize_entry),
                                                   reinterpret_cast<void *>(&mip_root_process),
                                                   reinterpret_cast<void *>(&mip_tree_search),
                                                   reinterpret_cast<void *>(&incumbent_sync_merge)};

}  // namespace

// Four and eight workers of one mode solve p0033 to its optimum.
void solve_with_workers(int mode) {
  const std::string rel = miplib3_file("p0033");
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  for (int p : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS, ZRV_PARAM_GUBCOVERS,
                ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS,
                ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS})
    ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode), 0);
  for (int threads : {4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ZRVLPptr lp = ZRVcreateprob(env, &st, "p0033");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 101);
    double z = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 3089.0, 1e-6);
    ZRVfreeprob(env, &lp);
  }
  ZRVcloseZARNO(&env);
}

TEST(TreeSearchThreads, DeterministicWorkersReachTheOptimum) { solve_with_workers(1); }
TEST(TreeSearchThreads, OpportunisticWorkersReachTheOptimum) { solve_with_workers(-1); }
