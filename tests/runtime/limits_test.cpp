/*
 * Tests when a running solve is told to stop: by tick limit, time limit, flags or callbacks.
 * Limits live on a stack of records, so each test pairs its pushes with pops. Reading the clock is
 * paced by the ticks charged, and a global counter of clock reads makes this visible. Because that
 * counter and the stepping clock run on across tests, only differences are compared. The remaining
 * tests cover status code mappings and the progress query.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "tests/runtime/env_fixture.h"

namespace {

using Limits = EnvFixture;

// Shared by both callbacks below, and reset before each check that counts calls.
int calls = 0;
// Returning 1 asks for a stop, while terminate_no returns 0 to go on.
int pause_stop(Environment *, Problem **, int64_t, void *) {
  calls++;
  return 1;
}
int terminate_no(Environment *, void *) {
  calls++;
  return 0;
}

// A clock that moves one millisecond at every reading, installed for the
// lifetime of the guard: the pacing of the clock reads then does not depend on
// the resolution of the system clocks.
double test_seconds = 0.0;
double stepping_clock(Environment *) { return test_seconds += 0.001; }
struct SteppingClock {
  SteppingClock() { timer_clock_hook = stepping_clock; }
  // Runs even when an ASSERT leaves the test early, so later tests get the normal clock back.
  ~SteppingClock() { timer_clock_hook = nullptr; }
};

}  // namespace

TEST_F(Limits, NoLimitsNoHooksReadsNoClock) {
  uint64_t reads = limit_clock_reads.load();
  for (int i = 0; i < 100; i++) EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(limit_clock_reads.load(), reads);
}

TEST_F(Limits, DeterministicLimitBeforeTimeLimit) {
  param_set_dbl(env, ZRV_PARAM_DETTILIM, 1.0);
  param_set_dbl(env, ZRV_PARAM_TILIM, 1e-9);
  ASSERT_EQ(limit_push(env), 0);
  // A limit of 1.0 equals 2^20 ticks. One tick less must pass, and the next one reaches the limit.
  tick_add(env_counter(env), (1u << 20) - 1);
  EXPECT_EQ(limit_check_ticks(env), 0);
  tick_add(env_counter(env), 1);
  // The time limit of a nanosecond is set as well, but the deterministic limit is tested first and
  // gives the status.
  EXPECT_EQ(limit_check_termination(env), LIMIT_DETTIME);
  EXPECT_EQ(limit_check_ticks(env), LIMIT_DETTIME);
  limit_pop(env);
}

TEST_F(Limits, TimeLimitWithoutCounting) {
  SteppingClock clock;
  param_set_dbl(env, ZRV_PARAM_TILIM, 0.0);
  ASSERT_EQ(limit_push(env), 0);
  // With counting suspended no work is recorded, and the time limit must still be noticed.
  tick_suspend(env);
  uint64_t reads = limit_clock_reads.load();
  // The deadline is the push time; any later reading is past it.
  int st = 0;
  for (int i = 0; i < 10 && st == 0; i++) st = limit_check_termination(env);
  EXPECT_EQ(st, LIMIT_TIME);
  // A single reading was enough, so the very first check found the deadline passed.
  EXPECT_EQ(limit_clock_reads.load(), reads + 1);
  tick_restore(env);
  limit_pop(env);
}

TEST_F(Limits, ClockReadsArePacedByWork) {
  SteppingClock clock;
  param_set_dbl(env, ZRV_PARAM_TILIM, 1000.0);
  ASSERT_EQ(limit_push(env), 0);
  uint64_t reads = limit_clock_reads.load();
  EXPECT_EQ(limit_check_termination(env), 0);  // read_mark 0 forces a read
  EXPECT_EQ(limit_clock_reads.load(), reads + 1);
  // Without measured work the rate is unknown and the clock is read again.
  EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(limit_clock_reads.load(), reads + 2);
  // Work between two readings gives a rate, from which the next read mark is set ahead of the
  // counter.
  tick_add(env_counter(env), 1000);
  EXPECT_EQ(limit_check_termination(env), 0);
  reads += 2;
  EXPECT_EQ(limit_clock_reads.load(), reads + 1);
  EXPECT_GT(env->limits->read_mark, env_counter(env)->count);
  EXPECT_LE(env->limits->read_mark - env_counter(env)->count, 1000000000u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(limit_clock_reads.load(), reads + 1);
  // Adds exactly the missing ticks: a counter equal to the mark is enough to cause a reading.
  tick_add(env_counter(env), env->limits->read_mark - env_counter(env)->count);
  EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(limit_clock_reads.load(), reads + 2);
  // A loop that charges no work asks for the next reading itself; the mark
  // is set again from the rate.
  limit_read_clock_next_check(env);
  EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(limit_clock_reads.load(), reads + 3);
  EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(limit_clock_reads.load(), reads + 3);
  limit_pop(env);
}

TEST_F(Limits, NestedPushOnlyTightens) {
  param_set_dbl(env, ZRV_PARAM_TILIM, 10.0);
  ASSERT_EQ(limit_push(env), 0);
  double outer = env->limits->time_deadline;
  // 100 seconds would end later than the outer 10, so the outer deadline stays in force.
  ASSERT_EQ(limit_push_with(env, 100.0, 1e75), 0);
  EXPECT_EQ(env->limits->time_deadline, outer);
  EXPECT_EQ(kParamTilim.get(env), 10.0);  // restored after the push
  limit_pop(env);
  ASSERT_EQ(limit_push_with(env, 1.0, 2.0), 0);
  EXPECT_LT(env->limits->time_deadline, outer);
  EXPECT_EQ(limit_tick_budget(env), 2.0);
  EXPECT_NEAR(limit_time_budget(env), 1.0, 1e-6);
  // Unlike a push, this can also loosen: with 1e75 for both values even the outer 10 second limit
  // no longer applies to this record.
  limit_reset_and_tighten(env, 1e75, 1e75);
  EXPECT_EQ(limit_time_budget(env), 1e75);
  EXPECT_EQ(limit_get_tick_deadline(env), TICK_NO_LIMIT);
  limit_pop(env);
  limit_pop(env);
  // Both nested pushes are undone, leaving the bottom record that env_open created.
  EXPECT_EQ(env->limits->link, nullptr);
}

TEST_F(Limits, HooksInOrderAndParentFlags) {
  int flag = 0;
  EXPECT_EQ(limit_set_terminate_flag(env, &flag), 0);
  EXPECT_EQ(limit_check_termination(env), 0);
  // The environment keeps the address of the flag, so changing the variable is enough and no
  // further call is needed.
  flag = 1;
  EXPECT_EQ(limit_check_termination(env), LIMIT_ABORTED);
  flag = 0;
  int async_flag = 5;
  limit_set_async_terminate_flag(env, &async_flag);
  // The ordinary flag is 0 here, so the stop comes from the asynchronous one; any nonzero value
  // such as 5 counts.
  EXPECT_EQ(limit_check_termination(env), LIMIT_ABORTED);
  limit_set_async_terminate_flag(env, nullptr);

  // A child sees its parent's flag.
  int st;
  Environment *c = env_create(&st, 0, env);
  ASSERT_EQ(st, 0);
  c->parent = env;
  EXPECT_EQ(limit_check_termination(c), 0);
  flag = 1;
  EXPECT_EQ(limit_check_termination(c), LIMIT_ABORTED);
  flag = 0;

  // The pause callback needs a current problem and runs before the terminate function.
  Problem *fake = reinterpret_cast<Problem *>(&flag);
  calls = 0;
  env->terminate_func = terminate_no;
  env->pause_func = pause_stop;
  EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(calls, 1);  // terminate function only: no current problem
  // The fake pointer only makes the field non-null. It points to an int, so nothing may read it as
  // a problem.
  env->current_lp = fake;
  calls = 0;
  EXPECT_EQ(limit_check_termination(env), LIMIT_ABORTED);
  // Both hooks are set but only one call is counted: the pause callback stopped first and the
  // terminate function was not asked.
  EXPECT_EQ(calls, 1);
  env->pause_func = nullptr;
  env->terminate_func = nullptr;
  EXPECT_EQ(limit_set_terminate_flag(nullptr, &flag), ZRVERR_NO_ENVIRONMENT);
  // This child was never registered with env, so closing env would not free it.
  env_free(&c);
}

TEST_F(Limits, ClockKindSwitchMovesTheDeadline) {
  param_set_dbl(env, ZRV_PARAM_TILIM, 1000.0);
  ASSERT_EQ(limit_push(env), 0);
  tick_suspend(env);
  EXPECT_EQ(limit_check_termination(env), 0);
  param_set_int(env, ZRV_PARAM_CLOCKTYPE, 1);  // processor seconds are far below wall seconds
  EXPECT_EQ(limit_check_termination(env), 0);
  EXPECT_EQ(env->limits->clock_kind, 1);
  // The remaining time, at most 1000 seconds, is carried over to the processor clock. The extra
  // second is slack for the comparison.
  EXPECT_LT(env->limits->time_deadline, timer_cpu_seconds() + 1001.0);
  tick_restore(env);
  limit_pop(env);
}

TEST(LimitCodes, Mappings) {
  EXPECT_EQ(limit_status_to_mip_nosol(11), 108);
  // 25 is a deterministic limit and maps to 132, apart from 11, which maps to 108. A code without
  // a mapping, such as 9034, comes back unchanged.
  EXPECT_EQ(limit_status_to_mip_nosol(25), 132);
  EXPECT_EQ(limit_status_to_mip_nosol(13), 114);
  EXPECT_EQ(limit_status_to_mip_nosol(9034), 9034);
  for (int c : {14, 15, 25, 39, 131, 132, 1124, 1715}) EXPECT_EQ(limit_is_dettime_status(c), 1);
  for (int c : {11, 13, 1123}) EXPECT_EQ(limit_is_dettime_status(c), 0);
}

TEST_F(Limits, AsyncProgressWithoutASolveRecord) {
  AsyncMipProgress p{};
  // A marker to show that the query leaves this field alone while it fills in the bounds.
  p.reserved = 77;
  Problem *lp = nullptr;
  EXPECT_EQ(ZRVEgetasyncmipprogress(nullptr, &lp, 0, &p, 0), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVEgetasyncmipprogress(env, nullptr, 0, &p, 0), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVEgetasyncmipprogress(env, &lp, 0, nullptr, 0), ZRVERR_NULL_POINTER);
  // The address of lp must be given, but lp itself may be null. Without a solve the bounds are
  // 1e75 and -1e75, meaning nothing is known yet.
  EXPECT_EQ(ZRVEgetasyncmipprogress(env, &lp, 0, &p, 0), 0);
  EXPECT_EQ(p.incumbent, 1e75);
  EXPECT_EQ(p.best_bound, -1e75);
  EXPECT_EQ(p.reserved, 77);
  // Injecting needs a running solve and fails with 1210, whereas the query above succeeds without
  // one.
  EXPECT_EQ(ZRVEasyncprogressinject(env, &lp, 1.0), 1210);
  EXPECT_EQ(ZRVEasyncprogressinject(nullptr, &lp, 1.0), ZRVERR_NO_ENVIRONMENT);
}
