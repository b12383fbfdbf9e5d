// The final choice of a tuning and its summary lines.
#include "analysis/tunechoice.h"

#include <cmath>
#include <vector>

#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// Reduces a table of test records to one winning candidate. The entry for the strategies is
// tune_choose_best: it gets an index from tune_choose_index, hands out a copy of that candidate's
// settings and prints a summary built from tune_summary_value. Run times are compared by geometric
// mean (measure 1) or by the worst model (measure 2), while quality goals, and runs that stopped
// at their time limit, are passed to quality_choice. Records not marked valid are skipped
// throughout, and an index of -1 means that nothing won.
constexpr double kNone = 1e75;

// The records of the table that count: the first min(model count, table's models)
// models, the first min(list count, table's candidates) candidates.
struct Counted {
  int models;
  int candidates;
};

// Taking the smaller counts keeps indexes inside both the result rows and the list. Negative
// counts become 0 because callers size vectors from them.
Counted counted(const TuneResultTable *t, int models) {
  Counted c{0, 0};
  if (!t) return c;
  c.models = models < t->models ? models : t->models;
  const int listed = t->list ? t->list->count : t->candidates;
  c.candidates = listed < t->candidates ? listed : t->candidates;
  if (c.models < 0) c.models = 0;
  if (c.candidates < 0) c.candidates = 0;
  return c;
}

const TuneResult &at(const TuneResultTable *t, int k, int j) { return t->results[k][j]; }

// The walk of the worst-case rule: from start, accept a value below the
// current bar and above 0.1, and lower the bar to it.
int walk_worst(const std::vector<double> &worst, const std::vector<int> &has, double bar, double *bar_out) {
  int winner = -1;
  for (size_t k = 0; k < worst.size(); ++k) {
    if (!has[k]) continue;
    if (worst[k] < bar && worst[k] > 0.1) {
      winner = int(k);
      bar = worst[k];
    }
  }
  if (bar_out) *bar_out = bar;
  return winner;
}

double quality_value(const TuneResult &r, int goal, double ref, bool mean_rule) {
  switch (goal) {
    case 2: return mean_rule ? r.rel_gap : std::fmax(1e-10, r.rel_gap);
    // Relative distance from the reference: 110 against 100 gives about 0.1. The added 1e-10 keeps
    // the divisor above zero when ref is 0.
    case 3: return (r.objective - ref) / (std::fabs(ref) + 1e-10);
    case 4: return (r.best_bound - ref) / (std::fabs(ref) + 1e-10);
    default: return kNone;
  }
}

int quality_choice(const TuneResultTable *t, int goal, bool mean_rule, int *winner) {
  *winner = -1;
  const Counted c = counted(t, t ? t->models : 0);
  if (c.candidates == 0) return 0;
  std::vector<double> sum(c.candidates, 0.0), worst(c.candidates, -kNone);
  std::vector<int> n(c.candidates, 0);
  for (int j = 0; j < c.models; ++j) {
    // The model's reference over the valid records.
    double ref = kNone;
    for (int k = 0; k < c.candidates; ++k) {
      const TuneResult &r = at(t, k, j);
      if (!r.valid) continue;
      const double v = goal == 2 ? r.rel_gap : goal == 3 ? r.objective : r.best_bound;
      if (v < ref) ref = v;
    }
    if (mean_rule && goal != 2) ref = std::fmax(1e-10, ref);
    for (int k = 0; k < c.candidates; ++k) {
      const TuneResult &r = at(t, k, j);
      if (!r.valid) continue;
      const double v = quality_value(r, goal, ref, mean_rule);
      sum[k] += v;
      ++n[k];
      if (v > worst[k]) worst[k] = v;
    }
  }
  // The mean rule applies no margin: the lowest mean wins, an earlier candidate keeps a tie, and
  // candidate 0 can be the winner itself.
  if (mean_rule) {
    double best = kNone;
    for (int k = 0; k < c.candidates; ++k) {
      if (!n[k]) continue;
      const double mean = sum[k] / n[k];
      if (mean < best) {
        best = mean;
        *winner = k;
      }
    }
    return 0;
  }
  std::vector<int> has(c.candidates);
  for (int k = 0; k < c.candidates; ++k) has[k] = n[k] > 0;
  const double bar = has[0] ? worst[0] / kTuneWinFactor : kNone;
  *winner = walk_worst(worst, has, bar, nullptr);
  return 0;
}

}  // namespace

int tune_choose_by_quality_mean(const TuneResultTable *table, int goal, int *winner) {
  return quality_choice(table, goal, true, winner);
}

int tune_choose_by_quality_max(const TuneResultTable *table, int goal, int *winner) {
  return quality_choice(table, goal, false, winner);
}

int tune_choose_index(const TuneResultTable *t, int models, int measure, int goal, int *winner) {
  *winner = -1;
  const Counted c = counted(t, models);
  if (c.candidates == 0 || c.models == 0) return 0;
  // A quality goal applies to MIP runs only.
  bool lp_runs = false, any = false, all_limit = true;
  for (int k = 0; k < c.candidates; ++k)
    for (int j = 0; j < c.models; ++j) {
      const TuneResult &r = at(t, k, j);
      if (!r.valid) continue;
      if (r.method == 1 || r.method == 2 || r.method == 4) lp_runs = true;
    }
  const int effective = lp_runs ? 0 : goal;
  if (measure == 1) {
    if (effective != 0 && effective != 1) return tune_choose_by_quality_mean(t, effective, winner);
    std::vector<double> logsum(c.candidates, 0.0);
    std::vector<int> n(c.candidates, 0);
    for (int j = 0; j < c.models; ++j) {
      const TuneResult &r0 = at(t, 0, j);
      // The ratios need candidate 0's time on the same model, so a model without it is left out
      // for every candidate.
      if (!r0.valid) continue;
      const double t0 = std::fmax(kTuneTimeFloor, r0.time);
      for (int k = 0; k < c.candidates; ++k) {
        const TuneResult &r = at(t, k, j);
        if (!r.valid) continue;
        any = true;
        if (!tune_status_time_limit(r.status)) all_limit = false;
        const double ratio =
            tune_status_completed(r.status) ? t0 / std::fmax(kTuneTimeFloor, r.time) : kTuneUnfinishedRatio;
        logsum[k] += std::log(ratio);
        ++n[k];
      }
    }
    double best = 0.0;
    for (int k = 0; k < c.candidates; ++k) {
      if (!n[k]) continue;
      const double score = std::exp(logsum[k] / n[k]);
      // As best starts at 0, candidate 0 takes the lead first when it has records, with score 1 if
      // its runs completed. If its times are 10 and 20 and another candidate needs 5 and 20, the
      // ratios are 2 and 1, and their geometric mean 1.41 beats 1.005.
      if (score > kTuneWinFactor * best) {
        *winner = k;
        best = score;
      }
    }
    // When the compared runs all stopped at the time limit their times say little, so the mean MIP
    // gap replaces the choice made above.
    if (any && all_limit && effective == 0) return tune_choose_by_quality_mean(t, 2, winner);
    return 0;
  }
  if (measure == 2) {
    if (effective != 0 && effective != 1) return tune_choose_by_quality_max(t, effective, winner);
    std::vector<double> worst(c.candidates, 0.0);
    std::vector<int> fails(c.candidates, 0), has(c.candidates, 0);
    for (int k = 0; k < c.candidates; ++k)
      for (int j = 0; j < c.models; ++j) {
        const TuneResult &r = at(t, k, j);
        if (!r.valid) continue;
        has[k] = 1;
        any = true;
        const bool done = tune_status_completed(r.status) != 0;
        // An unfinished run counts as 1e75. The starting bar is at most 1e75 / 1.005, so a
        // candidate with such a run cannot pass the walk.
        const double v = done ? std::fmax(kTuneTimeFloor, r.time) : kNone;
        if (v > worst[k]) worst[k] = v;
        if (!done) ++fails[k];
        if (!tune_status_time_limit(r.status)) all_limit = false;
      }
    double bar = has[0] ? worst[0] / kTuneWinFactor : kNone / kTuneWinFactor;
    *winner = walk_worst(worst, has, bar, &bar);
    // A bar still this high means that candidate 0 has an unfinished run or no records, and that
    // no candidate passed the walk. The fewest unfinished runs then decide, and the lowest index
    // wins a tie.
    if (bar > 1e74) {
      *winner = -1;
      for (int k = 0; k < c.candidates; ++k)
        if (has[k] && (*winner < 0 || fails[k] < fails[*winner])) *winner = k;
    }
    if (any && all_limit && effective == 0) return tune_choose_by_quality_max(t, 2, winner);
    return 0;
  }
  return 0;
}

double tune_summary_value(const TuneResultTable *t, int k, int models, int *unfinished) {
  if (unfinished) *unfinished = 0;
  const Counted c = counted(t, models);
  if (k < 0 || k >= c.candidates) return kNone;
  double sum = 0.0;
  int n = 0;
  for (int j = 0; j < c.models; ++j) {
    const TuneResult &r = at(t, k, j);
    if (!r.valid) continue;
    sum += r.time;
    ++n;
    if (!tune_status_completed(r.status) && unfinished) *unfinished = 1;
  }
  // Scaling the mean to the caller's model count keeps candidates with missing records comparable:
  // records of 4 and 6 out of 3 models give 3 * 5 = 15.
  return n ? models * (sum / n) : kNone;
}

int tune_choose_best(Environment *env, const TuneResultTable *table, int models, int in_ticks, int measure, int goal,
                     ParameterSet **tuned) {
  *tuned = nullptr;
  int winner = -1;
  int st = tune_choose_index(table, models, measure, goal, &winner);
  // No winner is a success with a null *tuned. A null table also ends here, so table can be
  // dereferenced below.
  if (st || winner < 0) return st;
  if (!table->list || winner >= table->list->count) return ZRVERR_BAD_ARGUMENT;
  ParameterSet *copy = param_pset_copy(table->list->settings[winner], &st, nullptr);
  if (!copy) return st ? st : ZRVERR_NO_MEMORY;
  *tuned = copy;
  if (env && param_int(env, ZRV_PARAM_TUNINGDISPLAY) != 0) {
    const char *what = in_ticks ? "Deterministic time" : "Time";
    const char *unit = in_ticks ? "ticks" : "sec.";
    int unfinished0 = 0, unfinished_w = 0;
    const double v0 = tune_summary_value(table, 0, models, &unfinished0);
    const double vw = tune_summary_value(table, winner, models, &unfinished_w);
    const bool has0 = v0 < kNone;
    msg_printf(env->chan_results, "\n");
    msg_printf(env->chan_results, "Default test: %s %s %.2f %s\n", what, has0 && !unfinished0 ? "=" : ">=", v0, unit);
    msg_printf(env->chan_results, "Best test: '%s'  %s %s %.2f %s\n\n", table->list->names[winner], what,
               unfinished_w ? ">=" : "=", vw, unit);
  }
  return 0;
}
