// The bit-flip search on MIPLIB 3 models of 0/1 columns before any LP: the
// deterministic start job (9), the random start job from its feasibility
// value (10, value -3), and the method itself at the root; every point
// installed holds on the model's own data and is no better than the
// published optimum. A line per model and run gives what was found, the
// seconds and the deterministic time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mip/heur/bitflip_search.h"
#include "mip/heur/heur_test_support.h"
#include "mip/heur/start_jobs.h"
#include "runtime/ticks.h"
#include "test_data.h"

namespace {

class BitflipRuns : public HeurNodeTest {};

TEST_F(BitflipRuns, PointsHoldOnBinaryModels) {
  const char *const models[] = {"p0033", "p0201", "p0282",  "p0548",   "p2756",   "lseu",  "mod008",
                                "stein27", "stein45", "air03", "enigma", "10teams", "fast0507", "seymour"};
  int ran = 0, points = 0;
  for (const char *name : models) {
    if (!test_data_has(miplib3_file(name))) continue;
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(testing::Message() << name << " run " << run);
      if (lp && lp->mip) mipdata_solve_state_free(env, lp);
      ASSERT_TRUE(load(name));
      make_records();
      ASSERT_FALSE(HasFatalFailure());
      ++ran;
      double ticks0 = 0, ticks1 = 0;
      ASSERT_EQ(tick_get_dettime(env, &ticks0), 0);
      const auto t0 = std::chrono::steady_clock::now();
      double value = run == 1 ? -3.0 : 0.0;
      int32_t found = 0, flag = 0;
      double objective = 1e75;
      if (run < 2) {
        ASSERT_EQ(start_heur_run_job(env, nullptr, lp, rec, run == 0 ? 9 : 10, &value, nullptr, &flag, 0), 0);
        if (run == 1) EXPECT_EQ(value, 0.0);
      } else {
        ASSERT_EQ(heur_bitflip_search(&ctx, 0.0, 0, 0, 0, &found, &objective), 0);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ASSERT_EQ(tick_get_dettime(env, &ticks1), 0);
      EXPECT_EQ(ctl->heur_nesting, 0);
      double z = 0;
      const bool has = expect_incumbent_feasible(&z);
      if (has) {
        ++points;
        const double opt = miplib3_optimum(name);
        EXPECT_GE(z * data.sense, opt * data.sense - 1e-6 * (1 + std::fabs(opt)));
      }
      std::printf("bit-flip %-8s %-10s %s %-14.6g %.2fs %.2f ticks\n", name,
                  run == 0 ? "job 9" : run == 1 ? "job 10" : "method", has ? "point" : "none ", has ? z : 0.0,
                  seconds, ticks1 - ticks0);
    }
  }
  if (ran == 0) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  EXPECT_GT(points, 0);
}

// Models with general-integer columns, their small ranges written as bits
// (a range needing more than 9 bits is cut) and the continuous columns
// left to the LP after the integers are fixed.
TEST_F(BitflipRuns, ExpandedIntegersHoldOnMixedModels) {
  const char *const models[] = {"gt2", "noswot", "misc03", "vpm1", "pp08a", "egout", "bell3a", "flugpl"};
  int ran = 0;
  for (const char *name : models) {
    if (!test_data_has(miplib3_file(name))) continue;
    SCOPED_TRACE(name);
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    ASSERT_TRUE(load(name));
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    ++ran;
    ctl->heur.bitflip_integer_bits = -10;
    ctl->heur.bitflip_continuous_bits = 0;
    const auto t0 = std::chrono::steady_clock::now();
    int32_t found = 0;
    double objective = 1e75;
    ASSERT_EQ(heur_bitflip_search(&ctx, 0.0, 0, 0, 0, &found, &objective), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ctl->heur_nesting, 0);
    double z = 0;
    const bool has = expect_incumbent_feasible(&z);
    EXPECT_EQ(has, found == 1);
    if (has) {
      const double opt = miplib3_optimum(name);
      EXPECT_GE(z * data.sense, opt * data.sense - 1e-6 * (1 + std::fabs(opt)));
    }
    std::printf("bit-flip %-8s expanded   %s %-14.6g %.2fs\n", name, has ? "point" : "none ", has ? z : 0.0, seconds);
  }
  if (ran == 0) GTEST_SKIP() << test_data_missing(miplib3_file("gt2"));
}

}  // namespace
