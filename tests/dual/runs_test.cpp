// Whole dual runs on a public model through the exported optimizer: limits
// and requests that stop a run, the resumption of a stopped run, repeated
// runs and a warm start after a bound change.
#include <cmath>
#include <vector>

#include "dual_fixture.h"
#include "runtime/callbacks.h"
#include "test_data.h"
#include "zarno.h"

namespace {

constexpr double kAfiro = -4.6475314286e+02;

struct AfiroRun : DualTest {
  Problem *lp = nullptr;
  void SetUp() override {
    DualTest::SetUp();
    const std::string path = data_path("netlib/afiro.mps.gz");
    if (!test_data_file_exists(path)) GTEST_SKIP() << "afiro not found at " << path;
    int st = 0;
    lp = lp_create_named(env, &st, "afiro");
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    param_set_int(env, 1030, 0);  // no presolve
    param_set_int(env, ZRV_PARAM_SIMDISPLAY, 0);
  }
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    DualTest::TearDown();
  }
  double relative_gap() const { return std::fabs(lp->solution->objective - kAfiro) / std::fabs(kAfiro); }
};

TEST_F(AfiroRun, SolvesAndRepeatsItsIterationCount) {
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_LT(relative_gap(), 1e-9);
  const int64_t first = lp->solution->itcnt;
  EXPECT_GT(first, 0);
  // The same run again from scratch makes exactly the same iterations.
  param_set_int(env, ZRV_PARAM_ADVIND, 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_EQ(lp->solution->itcnt, first);
  // From the kept optimal basis nothing is left to do.
  param_set_int(env, ZRV_PARAM_ADVIND, 1);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_EQ(lp->solution->itcnt, 0);
  EXPECT_LT(relative_gap(), 1e-9);
}

TEST_F(AfiroRun, StoppedRunResumesToTheSameOptimum) {
  param_set_long(env, ZRV_PARAM_ITLIM, 5);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_ITERATION_LIMIT);
  EXPECT_EQ(lp->solution->itcnt, 5);
  EXPECT_EQ(lp->solution->primal_feasible, 0);
  param_set_long(env, ZRV_PARAM_ITLIM, 9223372036800000000LL);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_LT(relative_gap(), 1e-9);
}

// A limit on the objective ends the run dual feasible and primal infeasible
// once the dual objective passes it.
TEST_F(AfiroRun, ObjectiveLimit) {
  param_set_dbl(env, ZRV_PARAM_OBJULIM, -470.0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_OBJECTIVE_LIMIT);
  EXPECT_EQ(lp->solution->dual_feasible, 1);
  EXPECT_EQ(lp->solution->primal_feasible, 0);
  EXPECT_GT(lp->solution->objective, -470.0);
}

int stop_at_third(ZRVENVptr, void *, int wherefrom, void *handle) {
  int *calls = static_cast<int *>(handle);
  EXPECT_EQ(wherefrom, CB_WHERE_DUAL);
  return ++*calls >= 3;
}

TEST_F(AfiroRun, CallbackStopsTheRun) {
  int calls = 0;
  ASSERT_EQ(env_set_lp_callback(env, stop_at_third, &calls), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_ABORTED);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(lp->solution->itcnt, 3);
  env_set_lp_callback(env, nullptr, nullptr);
}

TEST_F(AfiroRun, DeterministicTimeLimit) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e-6), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  EXPECT_EQ(lp->solstat, ZRV_STAT_DETTIME_LIMIT);
}

// After a bound change of a nonbasic column the kept basis needs few
// iterations and reaches the optimum of a cold run.
TEST_F(AfiroRun, WarmStartAfterBoundChange) {
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  const int64_t cold_iterations = lp->solution->itcnt;
  int32_t j = -1;
  for (int32_t k = 0; k < lp->data->ncols && j < 0; ++k)
    if (lp->solution->status_all[k] == SPLX_AT_LOWER && lp->data->ub[k] >= 1e20) j = k;
  ASSERT_GE(j, 0);
  char lu = 'L';
  double bound = 1.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lu, &bound), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  const double warm = lp->solution->objective;
  const int64_t warm_iterations = lp->solution->itcnt;
  EXPECT_LT(warm_iterations, cold_iterations);
  param_set_int(env, ZRV_PARAM_ADVIND, 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_NEAR(warm, lp->solution->objective, 1e-9 * std::fabs(warm));
}

// A stored basis (given back through ZRVcopybase) is factored once: the
// installation's factorization is the one the run goes on with. The basis is
// the optimum of a cold run, so the warm run makes no iteration; after a
// bound change it reaches the optimum of a cold run on the changed model.
TEST_F(AfiroRun, StoredBasisIsFactoredOnce) {
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  const int32_t n = lp->data->ncols, m = lp->data->nrows;
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_EQ(lp->solution->itcnt, 0);
  EXPECT_LT(relative_gap(), 1e-9);
  EXPECT_EQ(lp->simplex->refactor_count, 1);

  int32_t j = -1;
  for (int32_t k = 0; k < n && j < 0; ++k)
    if (cstat[k] == SPLX_AT_LOWER && lp->data->ub[k] >= 1e20) j = k;
  ASSERT_GE(j, 0);
  char lu = 'L';
  double bound = 1.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lu, &bound), 0);
  ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  const double warm = lp->solution->objective;
  // The installation's factor, and a fresh one before the optimal verdict.
  EXPECT_GT(lp->solution->itcnt, 0);
  EXPECT_LE(lp->simplex->refactor_count, 2);
  param_set_int(env, ZRV_PARAM_ADVIND, 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
  EXPECT_NEAR(warm, lp->solution->objective, 1e-9 * std::fabs(warm));
}

}  // namespace
