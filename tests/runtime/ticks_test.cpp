/*
 * Tests deterministic time: conversion between counter units and ticks, the counters themselves,
 * and the stopwatches and clock choice built on them. Work is simulated by calling tick_add on the
 * environment's current counter, so tick results are exact, while clock readings are only checked
 * against lower bounds. Suspending an environment swaps in the shared default counter, on which
 * ticks are unavailable, until the matching restore.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

TEST(Ticks, Conversions) {
  // One tick is 2^20 = 1048576 counter units.
  EXPECT_EQ(tick_to_dettime(1u << 20), 1.0);
  EXPECT_EQ(tick_to_dettime(TICK_NO_LIMIT), 1e75);
  EXPECT_EQ(tick_from_dettime(1.0), 1048576u);
  EXPECT_EQ(tick_from_dettime(1e75), TICK_NO_LIMIT);
  // 2^44 ticks times 2^20 units is 2^64, one more than 64 bits can hold, so the result becomes the
  // no-limit value instead of wrapping.
  EXPECT_EQ(tick_from_dettime(16777216.0 * 1048576.0), TICK_NO_LIMIT);  // 2^64 units
  EXPECT_EQ(tick_from_dettime(0.5), 524288u);
}

TEST(Ticks, CounterShiftAndWrap) {
  TickCounter c{~0ull, 0};
  // The largest count plus 2 wraps around to 1.
  tick_add(&c, 2);
  EXPECT_EQ(c.count, 1u);
  c.shift = 3;
  // The amount is shifted left before it is added: 1 << 3 = 8, and 1 + 8 = 9.
  tick_add(&c, 1);
  EXPECT_EQ(c.count, 9u);
}

TEST(Ticks, DettimeOfEnvironmentAndSuspension) {
  int st;
  Environment *env = env_open(&st);
  env->ticks->current->count = 3u << 20;
  env->tick_offset = 1u << 20;
  double d = -1;
  EXPECT_EQ(tick_get_dettime(env, &d), 0);
  // The environment's offset is included: 3 ticks counted plus 1 tick of offset.
  EXPECT_EQ(d, 4.0);
  tick_suspend(env);
  EXPECT_EQ(env->ticks->current, tick_default_counter());
  EXPECT_EQ(tick_get_dettime(env, &d), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(d, 0.0);
  // Suspensions nest: after two of them the first restore still leaves the default counter in
  // place, and the second brings back the owned one.
  tick_suspend(env);
  tick_restore(env);
  EXPECT_EQ(env->ticks->current, tick_default_counter());
  tick_restore(env);
  EXPECT_EQ(env->ticks->current, env->ticks->owned);
  EXPECT_EQ(tick_get_dettime(nullptr, &d), ZRVERR_BAD_ARGUMENT);
  env_close(&env);
}

TEST(Stopwatch, TicksUnavailableOnTheDefaultCounter) {
  int st;
  Environment *env = env_open(&st);
  tick_suspend(env);
  Stopwatch sw;
  timer_start(env, &sw);
  tick_add(env_counter(env), 50u << 20);
  timer_stop(env, &sw);
  timer_resume(env, &sw);
  // The 50 ticks added above do not show up; the watch carries the no-ticks marker and reports 0.
  EXPECT_EQ(timer_elapsed_ticks(env, &sw), 0.0);
  EXPECT_EQ(sw.ticks, STOPWATCH_NO_TICKS);
  tick_restore(env);
  env_close(&env);
}

TEST(Stopwatch, AccumulatesTicksAcrossStopAndResume) {
  int st;
  Environment *env = env_open(&st);
  Stopwatch sw;
  timer_start(env, &sw);
  tick_add(env_counter(env), 2u << 20);
  timer_stop(env, &sw);
  tick_add(env_counter(env), 5u << 20);  // not counted while stopped
  timer_resume(env, &sw);
  tick_add(env_counter(env), 1u << 20);
  // Read while running: 2 ticks before the stop plus 1 since the resume. Stopping below must not
  // count the last stretch twice.
  EXPECT_EQ(timer_elapsed_ticks(env, &sw), 3.0);
  timer_stop(env, &sw);
  EXPECT_EQ(timer_elapsed_ticks(env, &sw), 3.0);
  EXPECT_GE(timer_elapsed_seconds(env, &sw), 0.0);
  Stopwatch snap;
  timer_snapshot(env, &snap, &sw);
  EXPECT_EQ(snap.running, 0);
  EXPECT_EQ(snap.ticks, 3.0);
  // Adds the elapsed ticks of sw to the snapshot: 3 + 3 = 6.
  EXPECT_EQ(timer_add_elapsed(env, &snap, &sw), 0);
  EXPECT_EQ(snap.ticks, 6.0);
  env_close(&env);
}

TEST(Stopwatch, PeriodicReportEvery10000Ticks) {
  int st;
  Environment *env = env_open(&st);
  Stopwatch sw;
  timer_start(env, &sw);
  // The ull suffix matters: 9999 << 20 is about 10.5 billion, beyond 32 bits.
  tick_add(env_counter(env), 9999ull << 20);
  EXPECT_EQ(timer_ticks_since_mark(env, &sw, -1), 0);
  tick_add(env_counter(env), 1ull << 20);
  EXPECT_EQ(timer_ticks_since_mark(env, &sw, -1), 1);
  // The successful call before moved the mark to 10000, so a new interval has begun and the answer
  // is 0 again.
  EXPECT_EQ(timer_ticks_since_mark(env, &sw, -1), 0);
  EXPECT_EQ(timer_get_mark(&sw), 10000.0);
  Stopwatch cleared;
  timer_clear(&cleared);
  EXPECT_EQ(timer_ticks_since_mark(env, &cleared, -1), 0);
  EXPECT_EQ(timer_ticks_since_mark(env, nullptr, -1), 0);
  env_close(&env);
}

TEST(Clock, TypeParameterChoosesTheClock) {
  int st;
  Environment *env = env_open(&st);
  EXPECT_EQ(timer_uses_cpu_clock(env), 0);  // default 2: wall clock
  param_set_int(env, ZRV_PARAM_CLOCKTYPE, 1);
  EXPECT_EQ(timer_uses_cpu_clock(env), 1);
  // Type 0 lets the thread count decide: CPU clock for one thread, wall clock for two. Types 1 and
  // 2 fix the choice, as the last case shows with one thread.
  param_set_int(env, ZRV_PARAM_CLOCKTYPE, 0);
  param_set_int(env, ZRV_PARAM_THREADS, 1);
  EXPECT_EQ(timer_uses_cpu_clock(env), 1);
  param_set_int(env, ZRV_PARAM_THREADS, 2);
  EXPECT_EQ(timer_uses_cpu_clock(env), 0);
  param_set_int(env, ZRV_PARAM_CLOCKTYPE, 2);
  param_set_int(env, ZRV_PARAM_THREADS, 1);
  EXPECT_EQ(timer_uses_cpu_clock(env), 0);
  double w = timer_wall_seconds();
  EXPECT_GT(w, 1e9);
  EXPECT_GE(timer_cpu_seconds(), 0.0);
  env_close(&env);
}
