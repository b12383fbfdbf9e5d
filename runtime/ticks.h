// Deterministic tick counters, the per-environment counter stack, clocks and
// stopwatches.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Counters.
TickCounter *tick_counter_new(const TickCounter *tmpl);
void tick_counter_free(TickCounter **counter);
int tick_stack_init(TickStack *stack, TickStack *parent);
void tick_stack_free(TickStack *stack);
// Suspend counting (work goes to the default counter) and restore it; pairs.
void tick_suspend(Environment *env);
void tick_restore(Environment *env);
double tick_to_dettime(uint64_t count);
uint64_t tick_from_dettime(double x);
int tick_get_dettime(Environment *env, double *out);

// Clocks.
int timer_uses_cpu_clock(Environment *env);
double timer_now(Environment *env);
int timer_get_time(Environment *env, double *out);
double timer_cpu_seconds();
double timer_wall_seconds();
// When set, timer_now reads this clock instead of the processor or wall clock,
// so that tests can pace the termination check and the stopwatches by a clock
// of their own, independent of the resolution of the system clocks.
extern double (*timer_clock_hook)(Environment *env);

// A stopwatch for seconds and deterministic ticks.
struct Stopwatch {
  double time;
  double ticks;  // 1e100: ticks unavailable
  double mark;
  int32_t running;
  int32_t valid;
};
constexpr int32_t STOPWATCH_VALID = 19790420;
constexpr double STOPWATCH_NO_TICKS = 1e100;

void timer_start(Environment *env, Stopwatch *sw);
void timer_stop(Environment *env, Stopwatch *sw);
void timer_resume(Environment *env, Stopwatch *sw);
void timer_init(Stopwatch *sw);
void timer_clear(Stopwatch *sw);
int timer_is_running(const Stopwatch *sw);
double timer_elapsed_seconds(Environment *env, const Stopwatch *sw);
double timer_elapsed_ticks(Environment *env, const Stopwatch *sw);
double timer_neg_time_acc(const Stopwatch *sw);
double timer_neg_tick_acc(const Stopwatch *sw);
double timer_mark_ticks(Environment *env, Stopwatch *sw);
double timer_get_mark(const Stopwatch *sw);
int timer_ticks_since_mark(Environment *env, Stopwatch *sw, double interval);
int timer_add_elapsed(Environment *env, Stopwatch *target, const Stopwatch *source);
void timer_snapshot(Environment *env, Stopwatch *target, const Stopwatch *source);
void timer_copy(Stopwatch *target, const Stopwatch *source);
void timer_log_dettime(Environment *env, Channel *channel, const Stopwatch *sw);
void timer_log_elapsed(Environment *env, Channel *channel, const char *prefix, const Stopwatch *sw,
                       long long count, const char *unit);

// Set by the thread-team layer: the number of threads an environment can use
// (clock type 0 measures processor time when it is 1). Without it the count
// of online processors stands in when ZRV_PARAM_THREADS is 0.
extern int (*tick_team_thread_limit_hook)(Environment *env);
