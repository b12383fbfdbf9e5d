// The set-cover start jobs on MIPLIB 3 covering models, run through the
// start-job dispatcher on the records the root has: the greedy cover (job
// 7), the Lagrangian cover without incumbent (job 8) and after the greedy's
// incumbent (7 then 8). Every installed cover holds on the model as read,
// its objective is not below the published optimum, and a later job never
// leaves a worse incumbent. Objective, seconds and work are printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/heur/heur_test_support.h"
#include "mip/heur/start_jobs.h"
#include "test_data.h"

namespace {

class SetCoverRuns : public HeurNodeTest {
 protected:
  // Runs the jobs in order on fresh records of the model; the objective of
  // the incumbent after each (1e75 without one).
  std::vector<double> run(const std::string &name, const std::vector<int32_t> &jobs) {
    std::vector<double> out;
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    EXPECT_TRUE(load(name));
    make_records();
    if (HasFatalFailure()) return out;
    const double opt = miplib3_optimum(name);
    for (int32_t id : jobs) {
      const uint64_t units = env_counter(env)->count;
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(start_heur_run_job(env, mip_heur_search_ops(), lp, rec, id, nullptr, nullptr, nullptr, 0), 0);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double ticks = static_cast<double>(env_counter(env)->count - units) / (1 << 20);
      double z = 1e75;
      if (incumbent_has_x(rec->incumbent)) {
        z = expect_incumbent_holds(env, rec, data);
        EXPECT_GE(z, opt - 1e-6 * (1 + std::fabs(opt)));
      }
      std::printf("[ set cover ] %-9s job %d: incumbent %.6g (optimum %.6g), %.3f s, %.1f ticks\n", name.c_str(), id,
                  z, opt, seconds, ticks);
      if (!out.empty()) EXPECT_LE(z, out.back());
      out.push_back(z);
    }
    return out;
  }
};

TEST_F(SetCoverRuns, CoversOfCoveringModels) {
  int ran = 0;
  for (const char *name : {"stein27", "seymour", "fast0507"}) {
    if (!test_data_has(miplib3_file(name))) continue;
    SCOPED_TRACE(name);
    ++ran;
    for (const std::vector<int32_t> &jobs : {std::vector<int32_t>{7}, {8}, {7, 8}}) {
      const std::vector<double> z = run(name, jobs);
      ASSERT_EQ(z.size(), jobs.size());
      EXPECT_LT(z.back(), 1e75) << "no cover from job " << jobs.back();
    }
  }
  if (!ran) GTEST_SKIP() << "MIPLIB 3 covering models not found under ZARNO_TEST_DATA";
}

}  // namespace
