// Deterministic ticks, clocks and stopwatches.
#include "runtime/ticks.h"

#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <cstring>

#include "runtime/channel.h"
#include "runtime/params.h"

int (*tick_team_thread_limit_hook)(Environment *env) = nullptr;

namespace {

// A counter of a thread or task sits alone in a 128-byte block so that
// counters of different threads never share a cache line.
TickCounter *counter_alloc() {
  void *p = mem_alloc_aligned(64, 128);
  if (p) std::memset(p, 0, 128);
  return static_cast<TickCounter *>(p);
}

}  // namespace

// Copies only count and shift from the template; the rest of the block stays zero. The new counter
// therefore continues from the template's total, and later charges to either one leave the other
// unchanged.
TickCounter *tick_counter_new(const TickCounter *tmpl) {
  TickCounter *c = counter_alloc();
  if (!c) return nullptr;
  if (tmpl) {
    c->count = tmpl->count;
    c->shift = tmpl->shift;
  }
  return c;
}

void tick_counter_free(TickCounter **counter) { mem_free(counter); }

int tick_stack_init(TickStack *stack, TickStack *parent) {
  std::memset(stack, 0, sizeof *stack);
  if (parent) {
    // The child stack charges the counter that is current in the parent at this moment. owned
    // stays null, so tick_stack_free on the child does not release the parent's counter, which
    // must outlive the child's use of it.
    stack->current = parent->current;
    return 0;
  }
  TickCounter *c = tick_counter_new(nullptr);
  if (!c) return ZRVERR_NO_MEMORY;
  stack->owned = c;
  stack->current = c;
  return 0;
}

void tick_stack_free(TickStack *stack) {
  if (!stack) return;
  tick_counter_free(&stack->owned);
  std::memset(stack, 0, sizeof *stack);
}

void tick_suspend(Environment *env) {
  if (!env || !env->ticks || !env->ticks->current) return;
  TickStack *s = env->ticks;
  if (s->depth >= 128) return;  // deeper nesting is a caller error; keep the stack intact
  s->saved[s->depth++] = s->current;
  // Suspensions nest. With counter A current, two calls save A and then the default counter; the
  // first restore leaves the default counter current and the second brings A back.
  s->current = tick_default_counter();
}

void tick_restore(Environment *env) {
  if (!env || !env->ticks || !env->ticks->current) return;
  TickStack *s = env->ticks;
  if (s->depth <= 0) return;
  s->current = s->saved[--s->depth];
}

double tick_to_dettime(uint64_t count) {
  if (count == TICK_NO_LIMIT) return 1e75;
  // One tick is 2^20 counted units, so a count of 1572864 reads as 1.5.
  return static_cast<double>(count) * (1.0 / 1048576.0);
}

uint64_t tick_from_dettime(double x) {
  double u = x * 1048576.0;
  // The bound is 2^64, the first value a uint64_t cannot hold. The comparison is negated so that
  // NaN, which compares false, also means no limit. The 1e75 that tick_to_dettime gives for no
  // limit comes back as TICK_NO_LIMIT here.
  if (!(u < 18446744073709551616.0)) return TICK_NO_LIMIT;  // also NaN
  // Converting a negative double to an unsigned type is undefined, so it is caught before the
  // cast.
  if (u <= 0) return 0;
  return static_cast<uint64_t>(u);
}

int tick_get_dettime(Environment *env, double *out) {
  TickCounter *c = env && env->ticks ? env->ticks->current : nullptr;
  // While counting is suspended the current counter is the shared default one, whose count says
  // nothing about this environment. Ticks are then reported as unavailable, with 0.0 in *out.
  if (!c || c == tick_default_counter()) {
    if (out) *out = 0.0;
    return ZRVERR_BAD_ARGUMENT;
  }
  if (out) *out = tick_to_dettime(env->tick_offset) + tick_to_dettime(c->count);
  return 0;
}

// ---------------------------------------------------------------------------
// Clocks

int timer_uses_cpu_clock(Environment *env) {
  if (!env || !env->param_general) return 0;
  int32_t kind = kParamClocktype.get(env);
  if (kind == 1) return 1;
  // Only kind 0 chooses by thread count; kinds other than 0 and 1 mean the wall clock. For kind 0
  // without a hook, a thread parameter of 0 on an 8-processor machine gives limit 8 and so the
  // wall clock.
  if (kind != 0) return 0;
  int32_t threads = kParamThreads.get(env);
  if (threads == 1) return 1;
  int limit;
  if (tick_team_thread_limit_hook)
    limit = tick_team_thread_limit_hook(env);
  else
    limit = threads == 0 ? env->cpu_count : threads;
  return limit == 1 ? 1 : 0;
}

double timer_cpu_seconds() {
  // Set once, by the first caller: every worker's termination check may be
  // the first to read the processor clock.
  static const double clk_tck = [] {
    const long t = sysconf(_SC_CLK_TCK);
    return t > 0 ? static_cast<double>(t) : 100.0;
  }();
  struct tms t;
  times(&t);
  // times reports the user time of the whole process, summed over its threads, and system time is
  // left out. With several busy threads this clock runs faster than the wall clock.
  return static_cast<double>(t.tms_utime) / clk_tck;
}

double timer_wall_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double (*timer_clock_hook)(Environment *env) = nullptr;

double timer_now(Environment *env) {
  if (timer_clock_hook) return timer_clock_hook(env);
  return timer_uses_cpu_clock(env) ? timer_cpu_seconds() : timer_wall_seconds();
}

int timer_get_time(Environment *env, double *out) {
  *out = timer_now(env);
  return 0;
}

// ---------------------------------------------------------------------------
// Stopwatches

void timer_start(Environment *env, Stopwatch *sw) {
  std::memset(sw, 0, sizeof *sw);
  sw->valid = STOPWATCH_VALID;
  // While a stopwatch runs, time holds the finished total minus the clock reading at the last
  // start; once stopped, it holds the total. Starting at 100 stores -100, stopping at 107 gives 7,
  // resuming at 120 gives -113 and stopping at 125 gives 12. ticks follows the same scheme. Stop
  // and resume must therefore alternate, because neither checks running.
  sw->time = -timer_now(env);
  double d;
  sw->ticks = tick_get_dettime(env, &d) == 0 ? -d : STOPWATCH_NO_TICKS;
  sw->running = 1;
}

void timer_stop(Environment *env, Stopwatch *sw) {
  sw->time += timer_now(env);
  // Once a tick reading has failed, the sentinel stays through later stops and resumes, since a
  // total with a gap would be meaningless. timer_start makes a fresh attempt.
  if (sw->ticks != STOPWATCH_NO_TICKS) {
    double d;
    if (tick_get_dettime(env, &d) == 0)
      sw->ticks += d;
    else
      sw->ticks = STOPWATCH_NO_TICKS;
  }
  sw->running = 0;
}

void timer_resume(Environment *env, Stopwatch *sw) {
  sw->time -= timer_now(env);
  if (sw->ticks != STOPWATCH_NO_TICKS) {
    double d;
    if (tick_get_dettime(env, &d) == 0)
      sw->ticks -= d;
    else
      sw->ticks = STOPWATCH_NO_TICKS;
  }
  sw->running = 1;
}

void timer_init(Stopwatch *sw) {
  std::memset(sw, 0, sizeof *sw);
  sw->valid = STOPWATCH_VALID;
}

void timer_clear(Stopwatch *sw) { std::memset(sw, 0, sizeof *sw); }

int timer_is_running(const Stopwatch *sw) { return sw->running; }

double timer_elapsed_seconds(Environment *env, const Stopwatch *sw) {
  double t = sw->time + (sw->running ? timer_now(env) : 0.0);
  // A wall clock that is set back can make the difference negative, which is reported as zero.
  return t < 0 ? 0.0 : t;
}

double timer_elapsed_ticks(Environment *env, const Stopwatch *sw) {
  if (sw->ticks == STOPWATCH_NO_TICKS) return 0.0;
  double t = sw->ticks;
  if (sw->running) {
    double d;
    if (tick_get_dettime(env, &d) != 0) return 0.0;
    t += d;
  }
  return t < 0 ? 0.0 : t;
}

double timer_neg_time_acc(const Stopwatch *sw) { return -sw->time; }

double timer_neg_tick_acc(const Stopwatch *sw) {
  return sw->ticks == STOPWATCH_NO_TICKS ? 0.0 : -sw->ticks;
}

double timer_mark_ticks(Environment *env, Stopwatch *sw) {
  sw->mark = timer_elapsed_ticks(env, sw);
  return sw->mark;
}

double timer_get_mark(const Stopwatch *sw) { return sw->mark; }

int timer_ticks_since_mark(Environment *env, Stopwatch *sw, double interval) {
  // A stopwatch that was cleared and not initialised again has valid at 0 and never reports an
  // interval as passed.
  if (!sw || sw->valid != STOPWATCH_VALID) return 0;
  if (interval < 0) interval = 10000.0;
  double e = timer_elapsed_ticks(env, sw);
  if (e - sw->mark >= interval) {
    // The mark moves to the current reading, not by one interval. With interval 100 and mark 250,
    // a call at 370 returns 1 and the next is due at 470.
    sw->mark = e;
    return 1;
  }
  return 0;
}

int timer_add_elapsed(Environment *env, Stopwatch *target, const Stopwatch *source) {
  int status = 0;
  double secs = timer_elapsed_seconds(env, source);
  double ticks = 0.0;
  if (source->running) {
    double d;
    status = tick_get_dettime(env, &d);
    if (status == 0) ticks = timer_elapsed_ticks(env, source);
  } else {
    ticks = timer_elapsed_ticks(env, source);
  }
  // Adding to time is right whether the target runs or not, as a running target only carries an
  // extra negative clock reading. The seconds are added even when the tick reading of a running
  // source failed and its status is returned.
  target->time += secs;
  if (target->ticks != STOPWATCH_NO_TICKS) target->ticks += ticks;
  return status;
}

void timer_snapshot(Environment *env, Stopwatch *target, const Stopwatch *source) {
  double secs = timer_elapsed_seconds(env, source);
  double ticks = timer_elapsed_ticks(env, source);
  // Both totals are read before the target is wiped, so target and source may be the same
  // stopwatch. The result is stopped with mark 0, and unavailable ticks become 0.0 instead of the
  // sentinel.
  timer_init(target);
  target->time = secs;
  target->ticks = ticks;
}

void timer_copy(Stopwatch *target, const Stopwatch *source) { *target = *source; }

void timer_log_dettime(Environment *env, Channel *channel, const Stopwatch *sw) {
  double ticks = timer_elapsed_ticks(env, sw);
  double secs = timer_elapsed_seconds(env, sw);
  // The floor keeps the rate finite for very short runs: 5 ticks in 0 seconds print as 5000
  // ticks/sec.
  if (secs < 0.001) secs = 0.001;
  msg_printf(channel, "Deterministic time = %.2f ticks  (%.2f ticks/sec)\n", ticks, ticks / secs);
}

void timer_log_elapsed(Environment *env, Channel *channel, const char *prefix, const Stopwatch *sw,
                       long long count, const char *unit) {
  double secs = timer_elapsed_seconds(env, sw);
  double ticks = timer_elapsed_ticks(env, sw);
  if (count < 0)
    msg_printf(channel, "%s%.2f sec. (%.2f ticks)\n", prefix, secs, ticks);
  else
    msg_printf(channel, "%s%.2f sec. (%.2f ticks, %lld %s)\n", prefix, secs, ticks, count, unit);
  msg_flush_channel(channel);
}
