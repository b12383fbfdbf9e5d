// The tuning strategy of mixed-integer sets: the defaults run once on every
// model; from the statistics of those runs a few candidates are derived
// (root algorithm, cuts, node LPs, heuristics, branching), or, for long
// runs, a search over groups of parameters proposes "long_test" candidates.
// The decision rules are pure functions over TuneStats, so tables of
// statistics can drive them.
#pragma once
#include "analysis/tunerec.h"
#include "analysis/tunerun.h"

// Thresholds of the candidate rules.
constexpr double kTuneRootShare = 0.6;       // root relaxation share that selects the root candidates
constexpr double kTuneSearchNodes = 10;      // nodes from which a model counts as searched
constexpr double kTuneLongNodes = 2000;      // nodes from which the group search runs
constexpr double kTuneLongMinTime = 1;       // ... with at least this mean run time
constexpr double kTuneShort2Factor = 0.95;   // node LP short test kept when below this share of short1

// Puts value into settings unless the fixed settings hold the parameter (as
// a long for a long parameter, else as an int).
int tune_put_param(Environment *env, const ParameterSet *fixed, ParameterSet *settings, int number, int64_t value);
int tune_put_dbl(Environment *env, const ParameterSet *fixed, ParameterSet *settings, int number, double value);

// The set's flags the rules read.
struct TuneMipFlags {
  int all_miqcp;  // every model is MIP and QCP
};
// Appends the candidates the rules derive from the defaults' statistics D
// and G (the mean default run time, an unfinished run counting as the
// per-test limit). Returns 0 or 1001. *long_runs is 1 when the group search
// should run instead, 2 when the strategy ends without a choice (nothing
// appended in either case).
int tune_mip_candidates(Environment *env, const TuneStats *D, double G, TuneMipFlags flags,
                        const ParameterSet *fixed, TuneCandidateList *list, int *long_runs);

// The settings of a level of a parameter group (0 cuts, 1 heuristics, 2
// probing, 3 variable selection); levels outside the table put nothing.
int tune_group_level_settings(Environment *env, const ParameterSet *fixed, ParameterSet *settings, int group,
                              int level);
// Node LP choice 1 primal, 2 sifting; others put nothing.
int tune_node_alg_settings(Environment *env, const ParameterSet *fixed, ParameterSet *settings, int choice);
// Lower is better.
double tune_score(const TuneStats *stats, double time_budget, double largest_gap);
// Steps the four combination digits; 1 when the enumeration is over.
int tune_combination_next(const int radices[4], int digits[4]);
// The levels group g tries for the defaults' statistics D; returns their count.
int tune_group_levels(const TuneStats *D, int group, int levels[9]);

struct TuneMipArgs {
  const TuneRunEnv *run;
  const ParameterSet *base;
  const ParameterSet *fixed;
  int goal;
};

// The group search: appends up to three "long_test%d" candidates to list.
int tune_mip_group_search(const TuneMipArgs *a, const TuneStats *D, const TuneResultTable *table,
                          TuneCandidateList *list, int *tuning_status, double *progress);

int tune_mip(const TuneMipArgs *a, ParameterSet **tuned, int *tuning_status);
