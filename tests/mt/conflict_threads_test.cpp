// Clause learning with tree workers, for ThreadSanitizer (label mt): the
// workers learn clauses from infeasible node LPs, propagate the clauses
// they hold and exchange them (deterministic workers at their turns through
// their own pools, opportunistic ones through the shared pool).
#include <gtest/gtest.h>

#include <string>

#include "mip/mip_fixture.h"
#include "mip/run/solve_record.h"

namespace {

class ConflictThreads : public MipTest {
 protected:
  void fresh() {
    ZRVfreeprob(env, &lp);
    int st = -1;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
  }
  // Symmetry handling off: it would close these trees before much is learned.
  int solve(int mode) {
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, 0), 0);
    // An opportunistic root may hand idle threads to an auxiliary tree
    // search that closes p0201 before the main tree opens (0 nodes, nothing
    // for the workers to learn): the tree workers are what is tested here.
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_AUXROOTTHREADS, mode == -1 ? -1 : 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    return ZRVgetstat(env, lp);
  }
  int64_t clauses() const {
    if (!lp->mip || !lp->mip->solve) return -1;
    const MipRunCounters &c = lp->mip->solve->counters;
    return c.conflict_clauses[0] + c.conflict_clauses[1];
  }
  int64_t analyses() const {
    if (!lp->mip || !lp->mip->solve) return -1;
    const MipRunCounters &c = lp->mip->solve->counters;
    return c.conflict_analyses[0] + c.conflict_analyses[1];
  }
};

// Published optima: stein27 18, p0201 7615. Deterministic workers learn the
// same clauses on two runs.
TEST_F(ConflictThreads, WorkersLearnAndKeepThePublishedOptimum) {
  const struct {
    const char *name;
    double optimum;
  } models[] = {{"stein27", 18.0}, {"p0201", 7615.0}};
  for (const auto &m : models) {
    const std::string rel = miplib3_file(m.name);
    if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
    for (int mode : {1, -1}) {
      SCOPED_TRACE(std::string(m.name) + ", parallel mode " + std::to_string(mode));
      int64_t nodes[2] = {-1, -1}, learned[2] = {-1, -1};
      for (int run = 0; run < (mode == 1 ? 2 : 1); ++run) {
        fresh();
        ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
        const int stat = solve(mode);
        ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
        nodes[run] = ZRVgetnodecnt(env, lp);
        learned[run] = clauses();
        // The node and analysis counts tell a tree closed before any node
        // LP failed from learned clauses lost on the way to the main record.
        EXPECT_GT(learned[run], 0) << "nodes " << nodes[run] << ", analyses " << analyses();
        EXPECT_GE(analyses(), learned[run]);
        double v = 0;
        ASSERT_EQ(ZRVgetobjval(env, lp, &v), 0);
        EXPECT_NEAR(v, m.optimum, 1e-6 * (1.0 + m.optimum));
      }
      if (mode == 1) {
        EXPECT_EQ(nodes[0], nodes[1]);
        EXPECT_EQ(learned[0], learned[1]);
      }
    }
  }
}

}  // namespace
