// Output of the runtime through the environment's channels: the boundary
// report, the change log and the screen-output rule.
#include <gtest/gtest.h>

#include <string>

#include "runtime/channel.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "runtime/params_api.h"

namespace {

// Appends, so text from several calls adds up until a test clears the string. The handle is the
// string address given at registration.
void capture(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

// Gives each test a fresh environment with the error and results channels captured in err and res.
// The warning and log channels get no destination here, which the destination counts further down
// rely on.
struct ReportFixture : ::testing::Test {
  Environment *env = nullptr;
  std::string err, res;
  void SetUp() override {
    int st;
    env = env_open(&st);
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_EQ(st, 0);
    ASSERT_EQ(msg_add_func_destination(env, env->chan_error, &err, capture), 0);
    ASSERT_EQ(msg_add_func_destination(env, env->chan_results, &res, capture), 0);
  }
  // Runs before err and res are destroyed, so the channels do not outlive the strings they write
  // to.
  void TearDown() override { env_close(&env); }
};
using Report = ReportFixture;

}  // namespace

TEST_F(Report, BoundaryReportPrintsOnce) {
  EXPECT_EQ(err_report_env(env, 1201), 1201);
  // The code is right-aligned in five columns: 1201 gets an extra space, 77777 below does not.
  EXPECT_EQ(err, "ZARNO Error  1201: Column index <number> out of range.\n");
  err.clear();
  // A negative code comes back positive without printing, so an error can pass a second boundary
  // without a second message. 9034 is silent too and comes back unchanged.
  EXPECT_EQ(err_report_env(env, -1201), 1201);
  EXPECT_EQ(err_report_env(env, 9034), 9034);
  EXPECT_EQ(err, "");
  EXPECT_EQ(err_report_env(env, 77777), 77777);
  EXPECT_EQ(err, "ZARNO Error 77777:  Unknown error code.\n");
  err.clear();
  uint64_t before = env_counter(env)->count;
  EXPECT_EQ(err_report_env(env, 1117), 1117);
  EXPECT_EQ(env_counter(env)->count, before);  // printing is not counted work
  EXPECT_EQ(err, "ZARNO Error  1117: Presolve determines problem is infeasible.\n");
  err.clear();
  // With the presolve display at 0 the message for 1117 disappears, but the code is still
  // returned.
  param_set_int(env, kParamPresolveDisplay.number, 0);
  EXPECT_EQ(err_report_env(env, 1117), 1117);
  EXPECT_EQ(err, "");
  // 2^31 is 2147483648, one above INT32_MAX, so the result is clamped and the overflow is reported
  // as 1810.
  EXPECT_EQ(err_int_overflow(env, int64_t{1} << 31), INT32_MAX);
  EXPECT_EQ(err, "ZARNO Error  1810: Overflow of 32-bit integer value.\n");
}

TEST_F(Report, ChangeLogLines) {
  param_api_set_dbl(env, ZRV_PARAM_EPGAP, 0.001);
  EXPECT_EQ(res, "");
  param_api_set_int(env, kParamChangeLog.number, 1);
  // Drops anything written while the log was being switched on, so the comparison starts with the
  // sets that follow.
  res.clear();
  param_api_set_dbl(env, ZRV_PARAM_EPGAP, 0.001);
  param_api_set_dbl(env, ZRV_PARAM_EPGAP, 7.0);  // refused: no line
  // ITLIM is a long parameter set through the int function, and THREADS an int parameter set
  // through the long one; both are accepted and logged alike.
  param_api_set_int(env, ZRV_PARAM_ITLIM, 5);
  param_api_set_long(env, ZRV_PARAM_THREADS, 3);
  param_api_set_str(env, ZRV_PARAM_WORKDIR, "/tmp/x");
  EXPECT_EQ(res,
            "Parameter 2009 set to 0.001.\n"
            "Parameter 1020 set to 5.\n"
            "Parameter 1067 set to 3.\n"
            "Parameter 1064 set to \"/tmp/x\".\n");
}

TEST_F(Report, ScreenOutputAddsOneDestinationPerChannel) {
  auto count = [](Channel *c) {
    int n = 0;
    for (Destination *d = c->first; d; d = d->next) n++;
    return n;
  };
  param_set_int(env, ZRV_PARAM_SCRIND, 1);
  // Setting the switch again must not add a second stdout destination: results would then count 3
  // instead of the capture plus stdout.
  param_set_int(env, ZRV_PARAM_SCRIND, 1);
  EXPECT_EQ(count(env->chan_results), 2);
  EXPECT_EQ(count(env->chan_warning), 1);
  EXPECT_EQ(count(env->chan_log), 0);
  EXPECT_TRUE(msg_channel_has_stdout(env->chan_error));
  param_reset_all(env, 0);  // the screen switch is kept
  EXPECT_TRUE(msg_channel_has_stdout(env->chan_warning));
  // With 1 as second argument the screen switch is reset as well, which leaves only the capture on
  // the results channel.
  param_reset_all(env, 1);
  EXPECT_FALSE(msg_channel_has_stdout(env->chan_warning));
  EXPECT_EQ(count(env->chan_results), 1);
}

TEST_F(Report, InterfaceEncodingFollowsTheParameter) {
  // Fetches the converter anew on each call, so one replaced by a parameter change is not read
  // through an old pointer.
  auto name = [&] {
    return std::string(enc_converter_name(static_cast<EncConverter *>(env->api_converter)));
  };
  EXPECT_NE(name().find("8859-1"), std::string::npos);
  ASSERT_EQ(param_set_str(env, ZRV_PARAM_APIENCODING, "UTF-8"), 0);
  EXPECT_EQ(name(), "UTF-8");
  // A reset brings the converter back with the parameter, so that setting the
  // default name again is not needed to make them agree.
  param_reset_all(env, 1);
  EXPECT_STREQ(kParamApiencoding.get(env), "ISO-8859-1");
  EXPECT_NE(name().find("8859-1"), std::string::npos);
}

TEST(Channels, StandardChannelsAreOwnedByTheRecord) {
  int st;
  Environment *env = env_open(&st);
  ASSERT_NE(env->chan_error, nullptr);
  ASSERT_NE(env->chan_log, nullptr);
  EXPECT_EQ(env->objects, nullptr);  // not on the object list
  Channel *user = msg_create_channel(env, &st);
  ASSERT_EQ(st, 0);
  // The object list was empty, so the new channel is its first entry.
  EXPECT_EQ(env->objects->object, user);
  env_close(&env);  // frees the user channel too
}

#include "runtime/ticks.h"

TEST_F(Report, StopwatchLogLines) {
  Stopwatch sw;
  timer_init(&sw);
  // The fields are filled by hand, which keeps the expected text independent of any real clock.
  sw.ticks = 2.5;
  sw.time = 0.5;
  // A count of -1 leaves the iterations part out, whereas 0 is printed as a count.
  timer_log_elapsed(env, env->chan_results, "Solve time = ", &sw, -1, "iterations");
  timer_log_elapsed(env, env->chan_results, "Solve time = ", &sw, 0, "iterations");
  // The rate is ticks over seconds: 2.50 / 0.50 = 5.00.
  timer_log_dettime(env, env->chan_results, &sw);
  EXPECT_EQ(res,
            "Solve time = 0.50 sec. (2.50 ticks)\n"
            "Solve time = 0.50 sec. (2.50 ticks, 0 iterations)\n"
            "Deterministic time = 2.50 ticks  (5.00 ticks/sec)\n");
}

TEST_F(Report, ChangeLogNeverTurnsASetIntoAFailure) {
  ASSERT_EQ(param_set_str(env, ZRV_PARAM_APIENCODING, "UTF-8"), 0);
  param_api_set_int(env, kParamChangeLog.number, 1);
  res.clear();
  EXPECT_EQ(param_api_set_str(env, ZRV_PARAM_WORKDIR, "bad\xff"), 0);  // not UTF-8
  EXPECT_STREQ(kParamWorkdir.get(env), "bad\xff");
  // Searching backwards from position 0 tests only the start of the text; how the invalid byte is
  // shown is left open.
  EXPECT_EQ(res.rfind("Parameter 1064 set to \"bad", 0), 0u);
  res.clear();
  // This call goes through param_set_str, which writes no change line even with the log on, so res
  // ends up with the WORKDIR line alone.
  param_set_str(env, ZRV_PARAM_APIENCODING, "ISO-8859-1");
  EXPECT_EQ(param_api_set_str(env, ZRV_PARAM_WORKDIR, "caf\xe9"), 0);
  // Function destinations write in the interface encoding again.
  EXPECT_EQ(res, "Parameter 1064 set to \"caf\xe9\".\n");
}
