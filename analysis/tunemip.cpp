// The tuning strategy of mixed-integer sets and its parameter-group search.
#include "analysis/tunemip.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "analysis/tunechoice.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// Tunes mixed-integer sets by running the defaults first and letting their statistics decide what
// to try next. From these, tune_mip_candidates either appends a few named candidates or asks,
// through long_runs, for tune_mip_group_search or for no comparison. The group search works on a
// private list and table under a shorter limit, trying one parameter group after another and then
// combinations, and hands up to three candidates back. The candidates then run under the full
// limit before tune_choose_best decides. Parameters the caller fixed are filtered out in
// tune_put_param and tune_put_dbl.
constexpr double kNone = 1e75;

// The twelve cut and probing parameters the aggressive candidate raises, and
// the first nine of them, which the strongest cut level raises.
constexpr int kAggressiveCuts[] = {ZRV_PARAM_PROBE,     ZRV_PARAM_FRACCUTS,  ZRV_PARAM_FLOWPATHS, ZRV_PARAM_FLOWCOVERS,
                                   ZRV_PARAM_COVERS,    ZRV_PARAM_GUBCOVERS, ZRV_PARAM_CLIQUES,   ZRV_PARAM_MIRCUTS,
                                   ZRV_PARAM_IMPLBD,    ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS};
// Counted from the front of kAggressiveCuts, so reordering that array changes what cut levels 8
// and 9 set.
constexpr int kLevelEightCuts = 9;

// Composes candidates in a working set and appends the non-empty ones.
struct Composer {
  Environment *env;
  const ParameterSet *fixed;
  TuneCandidateList *list;
  ParameterSet *w;
  int st = 0;
  // Must come before the puts of a new candidate: add leaves w filled, so the settings of the
  // previous one would carry over.
  void start() { param_pset_clear(w); }
  void put(int number, int64_t value) {
    if (!st) st = tune_put_param(env, fixed, w, number, value);
  }
  void put_dbl(int number, double value) {
    if (!st) st = tune_put_dbl(env, fixed, w, number, value);
  }
  void add(const char *name) {
    // An empty set would only repeat the base settings. The callers rely on this check and call
    // add even when their conditions led to no put. After a failure st stays set, and later puts
    // and adds do nothing.
    if (!st && param_pset_size(w) > 0) st = tune_list_add(list, w, name);
  }
};

void node_lp(Composer &c, const TuneStats *D) {
  // With 1000 presolved rows, up to 50000 columns take the value 1 and more columns take 5.
  if (D->presolved_columns <= 50 * D->presolved_rows) {
    c.put(ZRV_PARAM_STARTALG, 1);
    c.put(ZRV_PARAM_SUBALG, 1);
  } else {
    c.put(ZRV_PARAM_STARTALG, 5);
    c.put(ZRV_PARAM_SUBALG, 5);
  }
}

bool node_lp_heavy(const TuneStats *D) {
  const double S = D->presolved_columns + D->presolved_rows;
  // Compares the iterations with an allowance for the root and for each node. With S = 10000 and
  // 100 nodes it is 30000 + (100 + 50) * 100 = 45000, and only more iterations than that count as
  // heavy.
  return 3 * S + (std::sqrt(S) + 50) * D->node_count < D->iteration_count;
}

}  // namespace

int tune_put_param(Environment *env, const ParameterSet *fixed, ParameterSet *settings, int number, int64_t value) {
  // A fixed parameter is skipped and still reported as success, so callers look at the size of the
  // set to learn whether it holds anything.
  if (fixed && param_pset_contains(fixed, number, nullptr)) return 0;
  int type = 0;
  param_get_type(env, number, &type);
  if (type == PARAM_TYPE_LONG) return param_pset_put_long(settings, number, value, nullptr);
  return param_pset_put_int(settings, number, static_cast<int32_t>(value), nullptr);
}

int tune_put_dbl(Environment *env, const ParameterSet *fixed, ParameterSet *settings, int number, double value) {
  if (fixed && param_pset_contains(fixed, number, nullptr)) return 0;
  return param_pset_put_dbl(settings, number, value, nullptr);
}

int tune_mip_candidates(Environment *env, const TuneStats *D, double G, TuneMipFlags flags,
                        const ParameterSet *fixed, TuneCandidateList *list, int *long_runs) {
  *long_runs = 0;
  // Tested before the root share, so a long run goes to the group search even when its root LP
  // takes most of the time.
  if (D->node_count >= kTuneLongNodes && G >= kTuneLongMinTime) {
    *long_runs = 1;
    return 0;
  }
  int st = 0;
  ParameterSet *w = param_pset_create(10, 64, &st);
  if (!w) return st ? st : ZRVERR_NO_MEMORY;
  Composer c{.env = env, .fixed = fixed, .list = list, .w = w};
  if (D->root_lp_seconds + 0.01 > kTuneRootShare * (G + 0.01)) {
    if (flags.all_miqcp) {
      *long_runs = 2;
    } else {
      c.start();
      c.put(ZRV_PARAM_STARTALG, 1);
      c.add("primal_for_root");
      c.start();
      c.put(ZRV_PARAM_STARTALG, 4);
      c.add("barrier_for_root");
      c.start();
      if (D->presolved_rows * 50 < D->presolved_columns) c.put(ZRV_PARAM_STARTALG, 5);
      c.add("barrier_for_root");
    }
  } else if (D->node_count >= kTuneSearchNodes) {
    c.start();
    if (D->root_passes >= 1) c.put(ZRV_PARAM_CUTPASS, 1);
    c.put(ZRV_PARAM_HEURFREQ, 50);
    c.put(ZRV_PARAM_VARSEL, 4);
    c.add("easy");
    c.start();
    if (node_lp_heavy(D) && !flags.all_miqcp) node_lp(c, D);
    c.add("node_lp_solve");
    c.start();
    // At most one cut candidate comes out of this chain, so the order of the tests matters. With a
    // cut gain of 0.6, a tree gain of 0.1 and 500 nodes it is "aggressive_cuts"; a tree gain of
    // 0.2 makes it "more_cut_probe", and with 200 nodes either becomes "more_gomory".
    if (D->tree_gain > 3 * D->cut_gain && D->root_passes >= 3) {
      c.put(ZRV_PARAM_CUTPASS, -1);
      c.add("less_cuts");
    } else if (D->cut_gain > 5 * D->tree_gain && D->node_count > 300) {
      for (int p : kAggressiveCuts) c.put(p, 2);
      c.add("aggressive_cuts");
    } else if (D->tree_gain < D->cut_gain && D->node_count > 300) {
      c.put(ZRV_PARAM_FRACCUTS, 2);
      c.put(ZRV_PARAM_PROBE, 2);
      c.add("more_cut_probe");
    } else if (D->tree_gain < D->cut_gain) {
      c.put(ZRV_PARAM_FRACCUTS, 2);
      c.add("more_gomory");
    }
    c.start();
    // Again one candidate at most, chosen by when the incumbent was found. For 1000 nodes and a
    // tree gain of at least 0.0001, an incumbent at node 600 gives "more_heuristic", at node 1
    // "no_node_heuristic", at node 50 "less_node_heuristics" and at node 200 "branch_dir".
    if (D->tree_gain < 0.0001) {
      c.put(ZRV_PARAM_RINSHEUR, 20);
      c.put(ZRV_PARAM_HEURFREQ, 3);
      c.add("aggressive_heuristic");
    } else if (D->incumbent_node > 0.5 * D->node_count && D->node_count > 300) {
      c.put(ZRV_PARAM_RINSHEUR, 100);
      c.add("more_heuristic");
    } else if (D->incumbent_node <= 1) {
      c.put(ZRV_PARAM_RINSHEUR, 100000);
      c.put(ZRV_PARAM_HEURFREQ, 100000);
      c.put_dbl(ZRV_PARAM_BTTOL, 0.0);
      c.add("no_node_heuristic");
    } else if (D->node_count > 10 * D->incumbent_node) {
      c.put(ZRV_PARAM_HEURFREQ, 100);
      c.put_dbl(ZRV_PARAM_BTTOL, 0.1);
      c.add("less_node_heuristics");
    } else {
      c.put(ZRV_PARAM_BRDIR, 1);
      c.add("branch_dir");
    }
  } else {
    if (D->root_passes >= 1) {
      c.start();
      c.put(ZRV_PARAM_CUTPASS, -1);
      // With no nodes there was no branching, so variable selection is left alone.
      if (D->node_count > 0) c.put(ZRV_PARAM_VARSEL, 4);
      c.add("no_cuts");
    }
    if (D->root_passes >= 3) {
      c.start();
      c.put(ZRV_PARAM_CUTPASS, 1);
      c.add("less_cuts");
    }
    if (D->presolved_columns < 10 * D->presolved_rows && D->root_passes >= 1) {
      c.start();
      c.put(ZRV_PARAM_FRACCUTS, -1);
      c.add("no_Gomory_cuts");
    }
    c.start();
    if (!flags.all_miqcp && (node_lp_heavy(D) || D->cut_gain + D->tree_gain < 0.0001)) node_lp(c, D);
    c.add("node_lp_solve");
    c.start();
    c.put(ZRV_PARAM_HEURFREQ, -1);
    if (D->node_count > 0) c.put(ZRV_PARAM_VARSEL, 4);
    c.add("no_heuristic");
  }
  param_pset_free(&w);
  return c.st;
}

// ---------------------------------------------------------------------------
// Parameter groups.

int tune_group_level_settings(Environment *env, const ParameterSet *fixed, ParameterSet *s, int group, int level) {
  int st = 0;
  auto put = [&](int n, int64_t v) {
    if (!st) st = tune_put_param(env, fixed, s, n, v);
  };
  auto put_dbl = [&](int n, double v) {
    if (!st) st = tune_put_dbl(env, fixed, s, n, v);
  };
  // Levels outside a group's table (another group's level) put nothing.
  if (group < 0 || group > 3 || level < 1 || level > 9) return 0;
  // The key joins the two numbers as decimal digits: group 2, level 3 is case 23. The range check
  // above is what keeps keys apart, as level 11 of group 0 would otherwise land on level 1 of
  // group 1.
  switch (group * 10 + level) {
    case 1: put(ZRV_PARAM_CUTPASS, -1); break;
    case 2: put(ZRV_PARAM_CUTPASS, 1); break;
    case 3: put(ZRV_PARAM_FRACCUTS, 2); break;
    case 4:
      put(ZRV_PARAM_FRACPASS, 10);
      put(ZRV_PARAM_FRACCAND, 10000);
      break;
    case 5: put(ZRV_PARAM_MIRCUTS, 1); break;
    case 6:
      put(ZRV_PARAM_MIRCUTS, 1);
      put(ZRV_PARAM_FLOWCOVERS, 1);
      break;
    case 7: put_dbl(ZRV_PARAM_CUTSFACTOR, 30.0); break;
    case 8:
    case 9:
      for (int i = 0; i < kLevelEightCuts; ++i) put(kAggressiveCuts[i], 2);
      if (level == 9) put_dbl(ZRV_PARAM_CUTSFACTOR, 30.0);
      break;
    case 11: put(ZRV_PARAM_HEURFREQ, -1); break;
    case 12:
      put(ZRV_PARAM_RINSHEUR, 100000);
      put(ZRV_PARAM_HEURFREQ, 100000);
      put_dbl(ZRV_PARAM_BTTOL, 0.0);
      break;
    case 13:
      put(ZRV_PARAM_HEURFREQ, 100);
      put_dbl(ZRV_PARAM_BTTOL, 0.1);
      break;
    case 14: put(ZRV_PARAM_RINSHEUR, 100); break;
    case 15:
      put(ZRV_PARAM_RINSHEUR, 20);
      put(ZRV_PARAM_HEURFREQ, 3);
      break;
    case 16: put(ZRV_PARAM_BRDIR, 1); break;
    case 21: put(ZRV_PARAM_PROBE, -1); break;
    case 22: put(ZRV_PARAM_PROBE, 1); break;
    case 23:
    case 24:
      put(ZRV_PARAM_PROBE, level == 3 ? 2 : 3);
      put(ZRV_PARAM_PRESLVND, 2);
      break;
    case 31: put(ZRV_PARAM_VARSEL, 4); break;
    case 32: put(ZRV_PARAM_VARSEL, 3); break;
    default: break;
  }
  return st;
}

int tune_node_alg_settings(Environment *env, const ParameterSet *fixed, ParameterSet *s, int choice) {
  if (choice != 1 && choice != 2) return 0;
  const int alg = choice == 1 ? 1 : 5;
  int st = tune_put_param(env, fixed, s, ZRV_PARAM_STARTALG, alg);
  if (!st) st = tune_put_param(env, fixed, s, ZRV_PARAM_SUBALG, alg);
  return st;
}

double tune_score(const TuneStats *s, double budget, double largest_gap) {
  // Lower scores are better. With gain 1, finished time 5 of a budget of 20 and half the largest
  // gap, the score is 5 + 25 + 0.5 plus at most 0.01 for the nodes, while one unfinished run would
  // add 100. A candidate that holds the largest gap itself gets 1.5, which also covers gaps that
  // are all zero.
  const double g = largest_gap > s->rel_gap ? s->rel_gap / largest_gap : 1.5;
  return 10.0 / (s->total_gain + 1) + 100.0 * (s->finished_time / budget + s->unfinished) + g +
         1.0 / (s->node_count + 100);
}

// Steps a mixed-radix counter, lowest group first, and keeps carrying on to further groups until
// two digits are set. Returns 0 with a combination in digits, or 1 at the end; digits must start
// at zero. Radices 3, 2, 2, 2 give 1100, 2100, 0011, 1011 and so on. A radix of 1 keeps its group
// at 0, so fewer than two larger radices end the walk at once.
int tune_combination_next(const int radices[4], int digits[4]) {
  int c = 0;
  for (int g = 0; g < 4; ++g) c += digits[g] != 0;
  for (int g = 0; g < 4; ++g) {
    if (radices[g] <= 1) continue;
    if (digits[g] == radices[g] - 1) {
      digits[g] = 0;
      --c;
      continue;
    }
    ++digits[g];
    ++c;
    if (c >= 2) return 0;
  }
  return 1;
}

int tune_group_levels(const TuneStats *D, int group, int levels[9]) {
  int n = 0;
  auto range = [&](int a, int b) {
    for (int l = a; l <= b; ++l) levels[n++] = l;
  };
  auto cut_levels = [&]() {
    // With a tree gain of 0.1, a cut gain of 0.6 selects levels 3 to 9, 0.3 selects 2 to 7, and
    // 0.05 selects 1 to 6. A tree gain up to 0.001 is too small for the ratio test and skips it.
    if (D->tree_gain <= 0.001 || D->cut_gain <= 5 * D->tree_gain)
      D->tree_gain < D->cut_gain ? range(2, 7) : range(1, 6);
    else
      range(3, 9);
  };
  switch (group) {
    case 0: cut_levels(); break;
    case 1:
      if (D->incumbent_node < 10) range(1, 3);
      else if (D->incumbent_node > 0.5 * D->node_count) range(3, 6);
      else if (D->incumbent_node > 0.1 * D->node_count) range(2, 3);
      else cut_levels();
      break;
    case 2: range(1, 4); break;
    case 3:
      if (D->tree_gain <= 0.01 || D->tree_gain <= 3 * D->cut_gain) range(1, 1);
      else range(1, 2);
      break;
    default: break;
  }
  return n;
}

// ---------------------------------------------------------------------------
// The group search.

namespace {

constexpr int kMostLevelsKept[4] = {3, 2, 2, 2};
constexpr int kGroupProgressDrop[4] = {7, 4, 4, 2};

struct Search {
  const TuneMipArgs *a;
  TuneRunEnv run;  // the short limit
  TuneCandidateList *L2 = nullptr;
  TuneResultTable *T2 = nullptr;
  ParameterSet *W = nullptr;
  const ParameterSet *B = nullptr;
  std::vector<double> scores;
  std::vector<TuneStats> stats;
  double budget = 1;

  void name_short(char *buf) { std::snprintf(buf, 32, "short_test%d", L2->count + 1); }
  int add_short() {
    if (param_pset_size(W) == 0) return 0;
    char name[32];
    name_short(name);
    return tune_list_add(L2, W, name);
  }
  int run_from(int k, int mode, double *progress, int *ts) {
    return tune_run_tests(&run, L2, 0, k, mode, progress, &T2, ts);
  }
  void take(int from, int to) {
    // The table must already hold the runs of this range, so run_from comes first. Entries added
    // here start at kNone and are passed over until score fills them in.
    stats.resize(L2->count);
    scores.resize(L2->count, kNone);
    for (int k = from; k < to; ++k) tune_stats(T2, k, &stats[k]);
  }
  double gap_over(int from, int to) {
    double g = 0;
    for (int k = from; k < to; ++k) g = std::fmax(g, stats[k].rel_gap);
    return g;
  }
  // Scores are comparable only when computed with the same gap, since tune_score divides by it.
  void score(int from, int to, double gap) {
    for (int k = from; k < to; ++k) scores[k] = stats[k].run_count ? tune_score(&stats[k], budget, gap) : kNone;
  }
};

}  // namespace

int tune_mip_group_search(const TuneMipArgs *a, const TuneStats *D, const TuneResultTable *table,
                          TuneCandidateList *list, int *tuning_status, double *progress) {
  Environment *env = a->run->env;
  const int M = tune_set_count(a->run->set);
  Search S{.a = a, .run = *a->run, .scores = {}, .stats = {}};
  double s = a->run->per_test / 10;
  const double b0 = tune_best_complete(table, 1, M, a->run->measure);
  // The short limit is a tenth of the full one, or of the best complete result when that is
  // smaller. A limit of 100 gives 10; a best result of 40 lowers it to 4, and with 3 models the
  // budget becomes 2 * 3 * 4 = 24.
  if (b0 < 10 * s) s = b0 / 10;
  S.run.per_test = s;
  S.budget = 2.0 * M * s;
  int st = 0;
  S.L2 = tune_list_create(&st);
  if (S.L2) S.W = param_pset_create(10, 64, &st);
  if (!S.L2 || !S.W) st = st ? st : ZRVERR_NO_MEMORY;
  if (!st) st = tune_list_set_base(S.L2, a->base);
  if (!st) st = tune_list_set_fixed(S.L2, a->fixed);
  if (!st) st = tune_list_add(S.L2, nullptr, "short1");
  int node_choice = 0;
  bool has_short2 = false;
  if (!st) {
    const double Sz = D->presolved_columns + D->presolved_rows;
    // A lower bar than node_lp_heavy: with Sz = 10000 and 100 nodes it is 20000 + 50 * 130 = 26500
    // iterations.
    if (D->iteration_count > 2 * Sz + 0.5 * D->node_count * (std::sqrt(Sz) + 30) &&
        !tune_set_all_miqcp(a->run->set)) {
      const int cchoice = D->presolved_columns > 50 * D->presolved_rows ? 2 : 1;
      param_pset_clear(S.W);
      st = tune_node_alg_settings(env, a->fixed, S.W, cchoice);
      node_choice = cchoice;
      if (!st && param_pset_size(S.W) > 0) {
        st = tune_list_add(S.L2, S.W, "short2");
        has_short2 = !st;
      }
    }
  }
  int mode = 35;
  if (!st) st = S.run_from(0, mode, progress, tuning_status);
  if (!st && !*tuning_status) {
    S.take(0, S.L2->count);
    const double gap = S.gap_over(0, S.L2->count);
    S.score(0, S.L2->count, gap);
    S.B = S.L2->settings[0];
    // The flag guards the index: without "short2" there is no second score to read. Unless it
    // wins, node_choice returns to 0 so that the combinations below leave the node algorithms
    // alone.
    if (has_short2 && S.scores[1] < kTuneShort2Factor * S.scores[0])
      S.B = S.L2->settings[1];
    else
      node_choice = 0;
    int radices[4] = {1, 1, 1, 1};
    for (int g = 0; g < 4 && !st && !*tuning_status; ++g) {
      mode -= kGroupProgressDrop[g];
      int levels[9];
      const int n = tune_group_levels(D, g, levels);
      const int first = S.L2->count;
      for (int i = 0; i < n && !st; ++i) {
        param_pset_clear(S.W);
        // Each level is laid over the current base, so the best settings of earlier groups carry
        // into the later ones.
        st = param_pset_merge(S.W, S.B, nullptr);
        if (!st) st = tune_group_level_settings(env, a->fixed, S.W, g, levels[i]);
        if (!st) st = S.add_short();
      }
      const int added = S.L2->count - first;
      if (st || added == 0) continue;
      if ((st = S.run_from(first, mode, progress, tuning_status)) || *tuning_status) break;
      S.take(first, S.L2->count);
      S.score(first, S.L2->count, S.gap_over(first, S.L2->count));
      // One digit value is reserved for leaving the group out, hence added + 1. Six cut levels
      // give min(3, 7) = 3, so digits 0 to 2; a group that added nothing keeps radix 1 and drops
      // out of the combinations.
      radices[g] = std::min(kMostLevelsKept[g], added + 1);
      int best = -1;
      for (int k = first; k < S.L2->count; ++k)
        if (S.scores[k] < kNone && (best < 0 || S.scores[k] < S.scores[best])) best = k;
      if (best >= 0) S.B = S.L2->settings[best];
    }
    // Combinations of the groups' kept levels.
    if (!st && !*tuning_status) {
      const int k0 = S.L2->count;
      int digits[4] = {0, 0, 0, 0};
      while (!st && !tune_combination_next(radices, digits)) {
        param_pset_clear(S.W);
        if (node_choice) st = tune_node_alg_settings(env, a->fixed, S.W, node_choice);
        for (int g = 0; g < 4 && !st; ++g)
          if (digits[g]) st = tune_group_level_settings(env, a->fixed, S.W, g, digits[g]);
        if (!st) st = S.add_short();
      }
      if (!st && S.L2->count > k0) st = S.run_from(k0, 0, progress, tuning_status);
      if (!st && !*tuning_status) {
        S.take(k0, S.L2->count);
        // The groups were scored with gaps of their own, so everything is scored again with one
        // common gap before candidates from different rounds are ranked.
        const double gap = S.gap_over(0, S.L2->count);
        S.score(0, S.L2->count, gap);
        for (int j = 1; j <= 3 && !st; ++j) {
          int b = -1;
          // Index 0 is "short1", the base settings without changes, and is not handed back. A
          // chosen candidate gets score kNone so that the next round picks another.
          for (int k = 1; k < S.L2->count; ++k)
            if (S.scores[k] < kNone && (b < 0 || S.scores[k] < S.scores[b])) b = k;
          if (b < 0) break;
          if (param_pset_size(S.L2->settings[b]) > 0) {
            char name[32];
            std::snprintf(name, sizeof name, "long_test%d", j);
            st = tune_list_add(list, S.L2->settings[b], name);
            S.scores[b] = kNone;
          }
          // A candidate that finished all its short runs is good enough to end the selection
          // early.
          if (S.stats[b].unfinished == 0) break;
        }
      }
    }
  }
  tune_table_free(&S.T2);
  tune_list_free(&S.L2);
  param_pset_free(&S.W);
  return st;
}

int tune_mip(const TuneMipArgs *a, ParameterSet **tuned, int *tuning_status) {
  *tuned = nullptr;
  *tuning_status = 0;
  const TuneRunEnv *re = a->run;
  Environment *env = re->env;
  int st = 0;
  TuneCandidateList *L = tune_list_create(&st);
  TuneResultTable *T = nullptr;
  double progress = 0;
  if (L && !(st = tune_list_set_base(L, a->base)) && !(st = tune_list_set_fixed(L, a->fixed)))
    st = tune_list_add(L, nullptr, "defaults");
  if (!L && !st) st = ZRVERR_NO_MEMORY;
  if (!st) st = tune_run_tests(re, L, 1, 0, -3, &progress, &T, tuning_status);
  if (!st && *tuning_status == 0) {
    TuneStats D;
    tune_stats(T, 0, &D);
    // Unfinished runs are charged at the full limit: with a limit of 100, one unfinished run and
    // 30 of finished time give 130.
    const double G = D.unfinished * re->per_test + D.finished_time;
    int long_runs = 0;
    st = tune_mip_candidates(env, &D, G, TuneMipFlags{.all_miqcp = tune_set_all_miqcp(re->set)}, a->fixed, L,
                             &long_runs);
    if (!st && long_runs == 2) {
      // Root-dominated quadratically constrained models: nothing to compare.
      tune_list_free(&L);
      tune_table_free(&T);
      return 0;
    }
    if (!st && long_runs == 1) st = tune_mip_group_search(a, &D, T, L, tuning_status, &progress);
    // Starts at index 1 because the defaults were already run and their records in T serve as the
    // reference.
    if (!st && *tuning_status == 0) st = tune_run_tests(re, L, 0, 1, -1, &progress, &T, tuning_status);
    if (!st) st = tune_choose_best(env, T, tune_set_count(re->set), re->in_ticks, re->measure, a->goal, tuned);
  }
  tune_table_free(&T);
  tune_list_free(&L);
  return st;
}
