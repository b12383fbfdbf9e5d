// Searches nested inside a search (the auxiliary feasibility search at the
// root, the pump's distance search, the feasibility question of unsettled
// nodes, the zero-objective clone) run on child environments with one
// thread each: with a short time or deterministic-time limit on the parent
// and a sub-MIP node limit that never binds, the whole solve ends at the
// parent's limit, on one and on four deterministic threads; an abort of the
// parent reaches the children.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

class NestedLimits : public MipTest {
 protected:
  // Settings that put nested searches to work: the pump, the auxiliary
  // feasibility search at the root, a sub-MIP node limit that never binds.
  void nested_on(int threads) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    if (threads > 1) ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamAuxFeasibility.number, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, 1000000000), 0);
  }
  void expect_limits_hold(const char *name, const std::vector<int> &thread_counts);
  // An incumbent, if there is one, holds on the model's own data.
  void expect_point_holds(const std::string &what) {
    double obj = 0;
    if (ZRVgetobjval(env, lp, &obj) != 0) return;
    ModelData data;
    data.read(env, lp);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, data.n - 1), 0) << what;
    double z = 0;
    EXPECT_LE(data.violation(x, &z), 1e-6) << what;
    EXPECT_NEAR(z, obj, 1e-6 * (1 + std::fabs(obj))) << what;
  }
};

bool time_limit_status(int s) { return s == ZRV_MIP_TIME_LIMIT || s == ZRV_MIP_TIME_LIMIT_NO_SOLUTION; }
bool dettime_limit_status(int s) { return s == ZRV_MIP_DETTIME_LIMIT || s == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION; }
bool aborted_status(int s) { return s == ZRV_MIP_ABORTED || s == ZRV_MIP_ABORTED_NO_SOLUTION; }

// Hard models the limits cut short: every nested search ends with the
// parent's limit, which the solve's end shows within a second.
void NestedLimits::expect_limits_hold(const char *name, const std::vector<int> &thread_counts) {
  int loaded = 0;
  for (int threads : thread_counts) {
    const std::string what = std::string(name) + ", threads " + std::to_string(threads);
    SCOPED_TRACE(what);
    if (!load(name)) continue;
    ++loaded;
    nested_on(threads);
    ASSERT_FALSE(HasFatalFailure());

    // Wall clock.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1.0), 0);
    const auto t0 = Clock::now();
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const int stat = ZRVgetstat(env, lp);
    RecordProperty(what + " seconds", std::to_string(seconds));
    if (time_limit_status(stat)) EXPECT_LT(seconds, 2.5) << "status " << stat;
    else EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    expect_point_holds(what + ", time limit");

    // Deterministic time, read on the parent's clock.
    if (!load(name)) continue;
    nested_on(threads);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 400.0), 0);
    double d0 = 0, d1 = 0;
    ASSERT_EQ(ZRVgetdettime(env, &d0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    ASSERT_EQ(ZRVgetdettime(env, &d1), 0);
    const int dstat = ZRVgetstat(env, lp);
    RecordProperty(what + " ticks", std::to_string(d1 - d0));
    if (dettime_limit_status(dstat)) EXPECT_LT(d1 - d0, 400.0 * 1.25 + 50.0) << "status " << dstat;
    else EXPECT_TRUE(dstat == ZRV_MIP_OPTIMAL || dstat == ZRV_MIP_OPTIMAL_TOLERANCE) << dstat;
    expect_point_holds(what + ", deterministic limit");
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);
  }
  if (loaded == 0) GTEST_SKIP() << test_data_missing(miplib3_file(name));
}

TEST_F(NestedLimits, NoSubMipOutlivesTheParentsLimit) { expect_limits_hold("markshare1", {1}); }

// On four threads, and on enigma (optimized builds only: the deterministic
// limits take long under the sanitizers).
TEST_F(NestedLimits, NoSubMipOutlivesTheParentsLimitOnMoreSetUps) {
  expect_limits_hold("markshare1", {4});
  expect_limits_hold("enigma", {1, 4});
}

// The parent's terminate flag, raised while nested searches run, ends the
// solve with an abort status soon after.
TEST_F(NestedLimits, AbortReachesTheChildren) {
  if (!load("markshare1")) GTEST_SKIP() << test_data_missing(miplib3_file("markshare1"));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ASSERT_TRUE(load("markshare1"));
    nested_on(threads);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60.0), 0);
    volatile int flag = 0;
    ASSERT_EQ(ZRVsetterminate(env, &flag), 0);
    std::atomic<bool> stop{false};
    Clock::time_point raised{};
    std::thread raiser([&] {
      const auto start = Clock::now();
      while (!stop.load() && Clock::now() - start < std::chrono::milliseconds(700))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      raised = Clock::now();
      flag = 1;
    });
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const auto ended = Clock::now();
    stop = true;
    raiser.join();
    const int stat = ZRVgetstat(env, lp);
    if (aborted_status(stat)) EXPECT_LT(std::chrono::duration<double>(ended - raised).count(), 1.5);
    else EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    expect_point_holds("after the abort");
    ASSERT_EQ(ZRVsetterminate(env, nullptr), 0);
  }
}

}  // namespace
