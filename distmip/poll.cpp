// Waiting for the slices of a cycle and deciding over the paused ones.
#include "distmip/poll.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "distmip/remote_calls.h"
#include "distmip/slice_status.h"
#include "distmip/solverset.h"

namespace {

constexpr int64_t kTickStepLimit = int64_t(1) << 50;
constexpr double kTimeStepLimit = 100.0;
constexpr int kTerminated = 114;

enum : uint8_t { NOT_IDLE = 0, IDLE_NO_WORK = 1, IDLE_INTERRUPTED = 2 };

// Solver indices in list order.
struct List {
  int32_t *at = nullptr;
  int32_t count = 0;
  void append(int32_t i) { at[count++] = i; }
};

class Poll {
 public:
  explicit Poll(PollRun *run)
      : run_(run), n_(run->nsolvers), marks_(n_), since_(n_), running_a_(n_), running_b_(n_), paused_a_(n_) {}

  int run() {
    if (!marks_.data || !since_.data || !running_a_.data || !running_b_.data || !paused_a_.data)
      return ZRVERR_NO_MEMORY;
    std::fill(marks_.data, marks_.data + n_, NOT_IDLE);
    std::fill(since_.data, since_.data + n_, 0.0);
    running_.at = running_a_.data;
    paused_.at = paused_a_.data;
    for (int32_t i = 0; i < n_; ++i) running_.append(i);
    const int status = loop();
    cleanup();
    return status;
  }

 private:
  PollSlice &slice(int32_t i) { return *run_->slices[i]; }
  double now() { return run_->actions.seconds ? run_->actions.seconds(run_->actions.context) : 0.0; }
  bool terminate_requested() const { return run_->terminate && *run_->terminate; }
  void mark_idle(int32_t i, uint8_t kind) {
    if (marks_.data[i] != NOT_IDLE) return;
    marks_.data[i] = kind;
    since_.data[i] = now();
  }
  void sleep() {
    if (run_->actions.sleep) run_->actions.sleep(run_->actions.context, wait_);
    else usleep(static_cast<useconds_t>(wait_));
    wait_ = std::min(2 * wait_, kPollSleepMicroseconds);
  }

  // The waits only decide when a reply is seen, never what is done with
  // it: every decision is taken once all slices have paused or ended.
  int loop() {
    for (;;) {
      while (running_.count > 0) {
        if (terminate_requested()) return stop_all();
        if (const int st = hold_time_limit()) return st;
        seen_ = false;
        if (const int st = pass()) return st;
        if (seen_) wait_ = kPollFirstSleepMicroseconds;
        else if (running_.count > 0) sleep();
      }
      if (paused_.count == 0) return 0;
      const int st = decide();
      if (st) return st;
      wait_ = kPollFirstSleepMicroseconds;
    }
  }

  // One walk over the running slices, in list order. After a failure the
  // slices not yet reached stay running (the caller's cleanup interrupts and
  // collects them).
  int pass() {
    List next{running_.at == running_a_.data ? running_b_.data : running_a_.data, 0};
    int status = 0;
    int32_t k = 0;
    while (k < running_.count && !status) {
      const int32_t i = running_.at[k++];
      PollSlice &s = slice(i);
      if (!s.node || !s.call) {
        mark_idle(i, IDLE_NO_WORK);
        continue;
      }
      int state = -1;
      if (const int st = remote_calls::async_test(s.env, s.call, &state)) {
        next.append(i);
        status = remote_calls::failure_status(st);
        continue;
      }
      if (state == wire::ASYNC_PAUSED || state == wire::ASYNC_ENDED) seen_ = true;
      switch (state) {
        case wire::ASYNC_PAUSED:
          paused_.append(i);
          status = paused(s);
          break;
        case wire::ASYNC_ENDED: {
          int again = 0;
          status = ended(i, &again);
          if (again) next.append(i);
          break;
        }
        case wire::ASYNC_RUNNING:
          next.append(i);
          break;
        default:  // a state no transport answers with
          next.append(i);
          status = ZRVERR_PROTOCOL;
          break;
      }
    }
    while (k < running_.count) next.append(running_.at[k++]);
    running_ = next;
    return status;
  }

  int paused(PollSlice &s) {
    RemoteSolveProgress rec{};
    if (const int st = remote_calls::solve_progress(s.env, s.call, &rec)) return remote_calls::failure_status(st);
    s.progress_nodes = rec.progress;
    s.open_left = rec.open_nodes;
    s.in_root = rec.progress <= 0 && rec.handover == 0;
    const double v = rec.incumbent * run_->objsen;
    if (poll_improves(run_->objsen, s.baseline, v)) {
      s.baseline = v;
      s.improvements += 1;
      improved_ = true;
    }
    return 0;
  }

  // A slice whose call ended: collected, harvested and, unless it stopped
  // at a limit, given its next node while refilling is on.
  int ended(int32_t i, int *again) {
    PollSlice &s = slice(i);
    int solve = 0;
    if (const int st = run_->actions.collect(run_->actions.context, i, &solve)) return st;
    if (distmip_slice_interrupted(solve)) {
      mark_idle(i, IDLE_INTERRUPTED);
      if (const int st = run_->actions.harvest(run_->actions.context, i)) return st;
    } else {
      if (const int st = run_->actions.harvest(run_->actions.context, i)) return st;
      s.finished_solves += 1;
      if (distmip_is_error_status(solve)) s.error_status = solve;
      if (s.error_status) {
        run_->solver_failed = 1;
      } else if (refill_) {
        int started = 0;
        if (const int st = run_->actions.dispatch(run_->actions.context, i, &started)) return st;
        if (started) *again = 1;
        else mark_idle(i, IDLE_NO_WORK);
      } else {
        mark_idle(i, IDLE_NO_WORK);
      }
    }
    if (s.improvements > 0) improved_ = true;
    return 0;
  }

  // Every slice has paused or ended: end the paused ones or let them go on.
  int decide() {
    if (terminate_requested()) {
      run_->status = kTerminated;
      return end_paused(false);
    }
    if (run_->solver_failed) return end_paused(false);
    // A new incumbent closes the cycle; a slice still in its root goes on
    // to the end of its root processing instead (pausing again as its
    // horizon grows), so that no root work is done twice.
    if (improved_) return end_paused(true);
    for (int32_t k = 0; k < paused_.count; ++k) {
      const PollSlice &s = slice(paused_.at[k]);
      // A solver that has neither finished a slice nor moved since the last
      // poll needs more room before anything can be judged.
      if (s.finished_solves == 0 && s.progress_nodes <= s.recorded_progress) return continue_paused();
    }
    if (paused_.count < n_) return end_paused(false);
    for (int32_t k = 0; k < paused_.count; ++k) {
      const PollSlice &s = slice(paused_.at[k]);
      if (run_->wallclock ? s.time_step > kPollTimeStepCap : s.tick_step > kPollTickStepCap)
        return end_paused(false);
    }
    return continue_paused();
  }

  // Ends the paused slices (with spare_roots, those in their root are
  // continued instead).
  int end_paused(bool spare_roots) {
    refill_ = false;
    int status = 0;
    for (int32_t k = 0; k < paused_.count; ++k) {
      const int32_t i = paused_.at[k];
      PollSlice &s = slice(i);
      if (spare_roots && s.in_root) {
        poll_grow_horizon(&s, run_->wallclock);
        const int st = remote_calls::solve_resume(s.env, s.call, s.tick_budget, s.time_budget);
        if (st && !status) status = remote_calls::failure_status(st);
        running_.append(i);
        continue;
      }
      const int st = remote_calls::solve_finish(s.env, s.call);
      if (st && !status) status = remote_calls::failure_status(st);
      running_.append(i);
    }
    paused_.count = 0;
    return status;
  }

  int continue_paused() {
    int status = 0;
    for (int32_t k = 0; k < paused_.count; ++k) {
      const int32_t i = paused_.at[k];
      PollSlice &s = slice(i);
      poll_grow_horizon(&s, run_->wallclock);
      const int st = remote_calls::solve_resume(s.env, s.call, s.tick_budget, s.time_budget);
      if (st && !status) status = remote_calls::failure_status(st);
      running_.append(i);
    }
    paused_.count = 0;
    return status;
  }

  // The user's terminate flag: every slice is interrupted, then collected
  // and harvested, in list order.
  int stop_all() {
    run_->status = kTerminated;
    if (const int st = interrupt_all()) return st;
    return collect_running();
  }

  // Paused slices join the running ones, and every one with a call is
  // asked to stop.
  int interrupt_all() {
    for (int32_t k = 0; k < paused_.count; ++k) running_.append(paused_.at[k]);
    paused_.count = 0;
    for (int32_t k = 0; k < running_.count; ++k) {
      PollSlice &s = slice(running_.at[k]);
      if (!s.call) continue;
      if (const int st = remote_calls::async_interrupt(s.env, s.call)) return remote_calls::failure_status(st);
    }
    return 0;
  }

  // The run's time limit, which every slice got as its own: past it (and a
  // grace for the solvers' own checks) the slices still running are
  // interrupted, nothing more is dealt, and the poll goes on collecting
  // them as they end; a solver that has not ended soon after is collected
  // at once. The collection waits for its reply at most the transport's
  // timeout, so the master never waits without bound on a solve that does
  // not stop.
  int hold_time_limit() {
    if (!(run_->time_limit > 0) || !(run_->time_limit < 1e75)) return 0;
    const double t = now();
    if (!limit_interrupted_) {
      if (t <= run_->time_limit + kPollLimitGraceSeconds) return 0;
      limit_interrupted_ = true;
      interrupted_at_ = t;
      refill_ = false;
      return interrupt_all();
    }
    if (t <= interrupted_at_ + kPollStopWaitSeconds) return 0;
    return collect_running();
  }

  // Collects and harvests every running slice in list order.
  int collect_running() {
    int status = 0;
    for (int32_t k = 0; k < running_.count && !status; ++k) {
      const int32_t i = running_.at[k];
      PollSlice &s = slice(i);
      if (!s.call || !s.node) continue;
      int solve = 0;
      status = run_->actions.collect(run_->actions.context, i, &solve);
      if (!status) status = run_->actions.harvest(run_->actions.context, i);
    }
    running_.count = 0;
    return status;
  }

  void cleanup() {
    for (int32_t k = 0; k < paused_.count; ++k) {
      PollSlice &s = slice(paused_.at[k]);
      (void)remote_calls::solve_finish(s.env, s.call);
    }
    paused_.count = 0;
    running_.count = 0;
    for (int32_t i = 0; i < n_; ++i) slice(i).recorded_progress = slice(i).progress_nodes;
    const double t = now();
    for (int32_t i = 0; i < n_; ++i) {
      const double idle = std::max(0.0, t - since_.data[i]);
      if (marks_.data[i] == IDLE_NO_WORK) run_->idle_no_work += idle;
      else if (marks_.data[i] == IDLE_INTERRUPTED) run_->idle_after_interrupt += idle;
    }
  }

  PollRun *run_;
  int32_t n_;
  MemArray<uint8_t> marks_;
  MemArray<double> since_;
  MemArray<int32_t> running_a_, running_b_, paused_a_;
  List running_, paused_;
  bool improved_ = false;
  bool refill_ = true;
  bool seen_ = false;  // the current pass saw a slice pause or end
  bool limit_interrupted_ = false;  // the slices were interrupted at the run's time limit
  double interrupted_at_ = 0.0;
  int64_t wait_ = kPollFirstSleepMicroseconds;
};

}  // namespace

int64_t poll_tick_slice(int64_t slice, double root_ticks, double k) {
  if (slice != 0) return slice;
  constexpr double kLargest = 9.2e18;  // below 2^63: the conversion stays defined
  double t = std::ceil(1048576.0 * root_ticks * k);
  if (!(t > 0)) t = std::ceil(k * 1e10);
  if (!(t > 0)) t = 1;
  return static_cast<int64_t>(std::min(t, kLargest));
}

double poll_time_slice(double slice, double root_seconds, double k) {
  if (slice >= 0.5) return slice;
  const double t = root_seconds * k;
  return t > 0.5 ? t : 0.5;
}

void poll_start_horizon(PollSlice *s, int64_t ticks, double seconds) {
  s->tick_budget = s->tick_step = ticks;
  s->time_budget = s->time_step = seconds;
}

int poll_improves(int32_t objsen, double baseline, double v) {
  return objsen < 0 ? v > baseline + kPollImprovement : v < baseline - kPollImprovement;
}

void poll_grow_horizon(PollSlice *s, int32_t wallclock) {
  if (wallclock) {
    if (s->time_step < kTimeStepLimit) {
      s->time_budget += s->time_step;
      s->time_step *= 2.0;
    } else {
      s->time_budget += kTimeStepLimit;
    }
    return;
  }
  if (s->tick_step < kTickStepLimit) {
    s->tick_budget += s->tick_step;
    s->tick_step *= 2;
  } else {
    s->tick_budget += kTickStepLimit;
  }
}

int distmip_poll(PollRun *run) {
  if (!run || run->nsolvers < 1 || !run->slices || !run->actions.collect || !run->actions.harvest ||
      !run->actions.dispatch)
    return ZRVERR_NULL_POINTER;
  Poll poll(run);
  return poll.run();
}
