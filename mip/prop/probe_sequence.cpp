// One task's walk over the probing candidates (see probe_sequence.h).
#include "mip/prop/probe_sequence.h"

#include <algorithm>
#include <cstdio>

#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_pass_pacing.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/propagation_queue.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"

namespace {

// The wall clock is read at most once per this many tick units.
constexpr uint64_t kClockReadUnits = 10000000;
// Before the first probe the work limit never stops the walk.
constexpr double kNoRate = 1e75;

// Whether a candidate is still free: its bounds (a row candidate's slack
// bounds) hold 0.5 between them.
bool still_free(const ProbeWork *w, int32_t c) { return w->view.lower[c] <= 0.5 && 0.5 <= w->view.upper[c]; }

// The time limits on the caller's stopwatch: true when one is passed.
bool time_limit_passed(Environment *env, const ProbeSequenceInput *in, ProbeSequenceState *s, double seconds,
                       double ticks) {
  // The wall clock is read only after the work counter has advanced by more than ten million units
  // since the last reading, so the seconds limit can be overrun by that much work. A limit of 1e75
  // or more means no limit.
  if (seconds < 1e75) {
    const uint64_t units = env_counter(env)->count;
    if (units - s->time_mark > kClockReadUnits) {
      if (timer_elapsed_seconds(env, in->caller_watch) > seconds) return true;
      s->time_mark = units;
    }
  }
  // Unlike the seconds, the tick limit is tested on each call.
  return ticks < 1e75 && timer_elapsed_ticks(env, in->caller_watch) > ticks;
}

void progress_line(Environment *env, Stopwatch *watch, double fraction, int64_t fixed) {
  char line[192];
  int len = std::snprintf(line, sizeof line, "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of probing",
                          timer_elapsed_seconds(env, watch), timer_elapsed_ticks(env, watch), 100.0 * fraction);
  // snprintf returns the length it wanted, not what it wrote, so len is compared with the buffer
  // size before it serves as an offset.
  if (fixed != 0 && len > 0 && len < static_cast<int>(sizeof line))
    len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " (%lld vars fixed)",
                         static_cast<long long>(fixed));
  if (len > 0 && len < static_cast<int>(sizeof line) - 1) std::snprintf(line + len, sizeof line - len, "\n");
  msg_puts(env, env->chan_results, line);
}

}  // namespace

// Multiplier on the work limit: it grows with what probing has found and shrinks with the number
// of probes. With 3 fixed, 4 tightened, no aggregations and 10 probes, q is 60 + 1 + 20 = 81 and
// the result 8.11. It never exceeds 100, and zero probes count as one.
double probe_rate_factor(int64_t fixed, int64_t tightened, int64_t aggregations, int64_t probes) {
  const double q = 20.0 * static_cast<double>(fixed) + 1.0 + 5.0 * static_cast<double>(tightened) +
                   10.0 * static_cast<double>(aggregations);
  return std::min(100.0, q / static_cast<double>(std::max<int64_t>(1, probes)) + 0.01);
}

int probe_row_slack(const ProbeSequenceInput *in, int32_t row, double *work_done, int64_t *sense_changes) {
  ProbeWork *w = in->work;
  const PropWork &v = w->view;
  const int32_t n = v.col_count;
  const double sigma = w->senses[row] == 'L' ? 1.0 : -1.0;
  RevArray *rev = in->rev;
  w->rev_lower = &rev[0];
  w->rev_upper = &rev[2];
  prop_rev_reset(w->rev_lower);
  prop_rev_reset(w->rev_upper);
  TickCounter *ticks = w->ticks;
  const uint64_t start = ticks ? ticks->count : 0;

  // The trial: every free column of the row at the value that leaves the
  // row slack.
  ProbeResultList *list = &in->arrays->list;
  list->count = 0;
  for (int64_t k = v.row_begin[row]; k < v.row_end[row] && list->count < list->capacity; ++k) {
    const int32_t j = v.row_cols[k];
    if (v.upper[j] - v.lower[j] < 0.5) continue;
    // In an 'L' row an entry of -2 sends its column to 1 and an entry of 2 sends it to 0; for a
    // 'G' row sigma swaps the two.
    const bool raise = sigma * v.row_values[k] <= 0.0;
    list->cols[list->count] = j;
    list->senses[list->count] = raise ? 'L' : 'U';
    list->values[list->count] = raise ? 1.0 : 0.0;
    ++list->count;
  }
  prop_queue_clear(in->rows, ticks);
  prop_queue_clear(in->lits, ticks);
  int infeasible = 0;
  // The trial's changes are undone below, so null counters keep them out of the fixed and
  // tightened totals. Implications are not followed per column; one pass after the loop covers
  // them together.
  for (int32_t t = 0; t < list->count && !infeasible; ++t)
    probe_apply_bound(w, list->cols[t], list->senses[t], list->values[t], in->rows, in->lits, 0, &infeasible, nullptr,
                      nullptr);
  if (!infeasible) probe_implication_pass(w, in->rows, in->lits, &infeasible, nullptr, nullptr);
  prop_rev_mark(w->rev_lower);
  prop_rev_mark(w->rev_upper);
  // A failing implication pass leaves its queued items behind, and they must not reach the next
  // probe. probe_propagate empties both queues itself.
  if (infeasible) {
    prop_queue_clear(in->rows, ticks);
    prop_queue_clear(in->lits, ticks);
  } else {
    probe_propagate(w, in->rows, in->lits, &infeasible, nullptr, nullptr);
  }
  if (ticks && work_done) *work_done += static_cast<double>(ticks->count - start);

  const int32_t slack = n + row;
  if (!infeasible && w->cost_test) probe_cost_test(in->env, in->lp, w, slack, 0, 0, &infeasible);
  ProbeSlackList *slacks = &in->arrays->slacks;
  slacks->count = 0;
  // This reads activities under the trial's bounds, so it has to run before probe_undo.
  if (!infeasible) probe_slack_implications(w, in->arrays->scratch, 1, slacks);
  probe_undo(w);

  if (infeasible) {
    // The row cannot be slack: its slack is 0.
    v.upper[slack] = 0.0;
    // Without sense_ok the sense stays as it was, but the zero upper bound alone makes still_free
    // reject this row from now on.
    if (in->sense_ok) {
      w->senses[row] = 'E';
      if (sense_changes) ++*sense_changes;
    }
    // An infeasible trial is a result, not an error, hence status 0.
    return 0;
  }
  if (!w->new_impls) return 0;
  // The slack at 1 implies what the trial propagated.
  for (int pass = 0; pass < 2; ++pass) {
    const RevArray *r = pass == 0 ? w->rev_lower : w->rev_upper;
    const char sense = pass == 0 ? 'L' : 'U';
    for (int32_t p = r->protected_len; p < r->undone_len; ++p) {
      const int32_t k = r->trail_index[p];
      if (k >= n || w->var_types[k] == 'B') continue;
      // After the undo, trail_saved holds the trial's bound rather than the earlier one, so this
      // is the value the premise implies. With 100 columns, row 7 is premise column 107 at value
      // 1.
      if (int st = impl_add(w->new_impls, v.lower, v.upper, slack, k, w->var_types[k], r->trail_saved[p], sense, 1, 0))
        return st;
    }
  }
  for (int32_t t = 0; t < slacks->count; ++t) {
    const int32_t implied = n + slacks->rows[t];
    if (int st = impl_add(w->new_impls, v.lower, v.upper, slack, implied, w->var_types[implied], slacks->slacks[t],
                          'L', slacks->trials[t], 0))
      return st;
  }
  return 0;
}

// Starting at position and advancing by stride lets several tasks share one candidate array:
// position 1 with stride 4 visits 1, 5, 9 and so on. State is carried in s between calls.
int probe_sequence(const ProbeSequenceInput *in, ProbeSequenceState *s) {
  Environment *env = in->env;
  ProbeWork *w = in->work;
  const int32_t n = w->view.col_count;
  const double seconds = in->time_limit, ticks_limit = in->tick_limit;
  // A parallel stage keeps the rate of the counts it started from.
  const int64_t fixed_rate = s->fixed, tightened_rate = s->tightened;
  double f = kNoRate;
  int st = 0;
  int32_t p = s->position;
  for (; p < in->cand_count; p += s->stride) {
    // With a work limit of 1000 and f at 8.11, the walk stops once work_done reaches 8110.
    if (in->work_limit * f <= s->work_done) break;
    const int32_t c = in->cand[p];
    // Earlier probes may have fixed this candidate in the meantime; skipped ones do not count as
    // probes.
    if (!still_free(w, c)) continue;
    if (time_limit_passed(env, in, s, seconds, ticks_limit)) {
      // Running out of time is reported as exhausted work, while the status stays 0.
      s->work_done = 1e75;
      break;
    }
    const double fraction = static_cast<double>(p) / static_cast<double>(in->cand_count);
    if (in->mode == 0 && in->progress_mark) {
      st = clique_report_progress(env, in->lp, in->solve, 1, fraction, false, in->progress_mark);
      if (st) break;
    }
    if (int t = limit_check_termination(env)) {
      st = limit_status_to_mip_nosol(t);
      break;
    }
    if (in->display && in->probe_watch && timer_ticks_since_mark(env, in->probe_watch, -1.0))
      progress_line(env, in->probe_watch, fraction, s->fixed);
    // The mark is set before the probe, so it stands even if the probe returns a nonzero status.
    if (in->mode == 1 && in->marks) in->marks[c] = 1;
    // Candidates from n upward stand for rows, as c - n. A row already turned into an equality is
    // not tried, yet it still counts as a probe below.
    if (c < n) {
      st = probe_column(env, in->lp, w, in->rev, in->rows, in->lits, in->lp_x, c, in->level, nullptr, &s->fixed,
                        &s->tightened, in->arrays->scratch, &in->arrays->list, &in->arrays->slacks, &s->work_done,
                        in->clique_budget);
    } else if (w->senses[c - n] != 'E') {
      st = probe_row_slack(in, c - n, &s->work_done, &s->sense_changes);
    }
    // A nonzero status may also mean that probe_column proved the problem infeasible, not just
    // that an add failed.
    if (st) break;
    ++s->probes;
    // With the finds frozen, f can only fall as probes accumulate during a parallel stage;
    // otherwise new finds raise it and extend the walk.
    if (in->parallel)
      f = probe_rate_factor(fixed_rate, tightened_rate, in->agg_snapshot, s->probes);
    else
      f = probe_rate_factor(s->fixed, s->tightened, prop_agg_count(w->aggs), s->probes);
  }
  // After an early stop this is the candidate that was not completed, so a later call starts with
  // it again.
  s->position = p;
  return st;
}
