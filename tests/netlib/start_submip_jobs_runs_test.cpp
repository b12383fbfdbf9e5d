// The start jobs that solve sub-MIPs before any LP, on MIPLIB 3 models: job
// 11 (the column-group fixing sub-MIP), and jobs 1 then 4 (the
// zero-objective presolved sub-MIP, one node, then without node limit when
// the first stopped there) with the tests' MIP presolve. Every point they
// install holds on the model's own data and is no better than the published
// optimum; a line per model reports what each found, its time and ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/heur/heur_test_support.h"
#include "mip/heur/test_mip_presolve.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "runtime/ticks.h"
#include "test_data.h"

namespace {

// Models with more than 100 binaries in 2 to 99 groups of look-alike
// columns (and some without, where the job must leave nothing behind).
const char *const kModels[] = {"air03", "air04", "nw04",  "fast0507", "seymour", "p2756", "mitre",
                               "pk1",   "qiu",   "10teams", "misc06", "p0548",  "mod011", "gesa3"};

// Models for the zero-objective sub-MIP: some that the analysis and the
// restricted presolve shrink, some they do not.
const char *const kZeroModels[] = {"p0033", "p0201", "p0548", "p2756", "lseu", "mod008", "stein27",
                                   "fast0507", "seymour", "air03", "mitre", "vpm1", "egout", "misc03"};

class StartSubmipRuns : public HeurNodeTest {
 protected:
  // Runs the job and reports its line; the incumbent holds on the model.
  void report(const char *job, const char *name, const HeurSearchOps *ops, int32_t id, int32_t *flag) {
    const uint64_t t0 = env_counter(env)->count;
    const auto c0 = std::chrono::steady_clock::now();
    ASSERT_EQ(start_heur_run_job(env, ops, lp, rec, id, nullptr, nullptr, flag, 0), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    const uint64_t ticks = env_counter(env)->count - t0;
    const double optimum = miplib3_optimum(name);
    double z = NAN;
    if (expect_incumbent_feasible(&z)) {
      // A feasible point is never better than the optimum.
      EXPECT_GE(z * data.sense, optimum * data.sense - 1e-6 * (1 + std::fabs(optimum)));
    }
    std::printf("[ %-8s ] %-9s %s %14.6g  optimum %12.6g  %7.2f s  %12llu ticks%s\n", job, name,
                std::isnan(z) ? "no point" : "point   ", z, optimum, seconds, static_cast<unsigned long long>(ticks),
                flag && *flag ? "  (node limit)" : "");
  }
  bool fresh(const char *name) {
    TearDown();
    SetUp();
    if (!load(name)) return false;
    make_records();
    return !HasFatalFailure();
  }
};

TEST_F(StartSubmipRuns, ZeroObjectiveJobsPointsHoldOnTheModels) {
  int ran = 0;
  for (const char *name : kZeroModels) {
    if (!test_data_has(miplib3_file(name))) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(fresh(name));
    ++ran;
    const HeurSearchOps ops = ops_with_test_presolve(mip_heur_search_ops());
    const std::vector<double> lb(lp->data->lb, lp->data->lb + data.n), obj(lp->data->obj, lp->data->obj + data.n);
    int32_t flag = 0;
    report("JOB 1", name, &ops, 1, &flag);
    if (flag && !incumbent_exists(rec->incumbent)) report("JOB 4", name, &ops, 4, &flag);
    // The problem leaves as it came.
    EXPECT_EQ(std::vector<double>(lp->data->lb, lp->data->lb + data.n), lb);
    EXPECT_EQ(std::vector<double>(lp->data->obj, lp->data->obj + data.n), obj);
    EXPECT_EQ(lp->presolve, nullptr);
  }
  if (ran == 0) GTEST_SKIP() << "no MIPLIB 3 model found under ZARNO_TEST_DATA";
}

TEST_F(StartSubmipRuns, GroupFixingJobPointsHoldOnTheModels) {
  int ran = 0;
  for (const char *name : kModels) {
    if (!test_data_has(miplib3_file(name))) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(fresh(name));
    ++ran;
    report("JOB 11", name, mip_heur_search_ops(), 11, nullptr);
  }
  if (ran == 0) GTEST_SKIP() << "no MIPLIB 3 model found under ZARNO_TEST_DATA";
}

}  // namespace
