// The final choice of a tuning: which candidate of the list did best by the
// tuning measure (1 mean, 2 worst case) and goal (0 and 1 run time, 2 MIP
// gap, 3 objective, 4 best bound), and the closing summary. Candidate 0 is
// the reference; another candidate must beat the best so far by more than
// half a percent to replace it.
#pragma once
#include "analysis/tunerec.h"

// A candidate replaces the best one only when it is better by this factor.
constexpr double kTuneWinFactor = 1.005;
// Times below this count as this (seconds or ticks alike).
constexpr double kTuneTimeFloor = 0.05;
// Speed ratio of a run that did not complete.
constexpr double kTuneUnfinishedRatio = 0.1;

// The winner's index (or -1) by the rules below; summary printing and the
// copy of the settings are left to tune_choose_best.
int tune_choose_index(const TuneResultTable *table, int models, int measure, int goal, int *winner);
int tune_choose_by_quality_mean(const TuneResultTable *table, int goal, int *winner);
int tune_choose_by_quality_max(const TuneResultTable *table, int goal, int *winner);
// The value the summary shows for candidate k: models x the mean time of
// its valid records (1e75 without any), and whether any run was unfinished.
double tune_summary_value(const TuneResultTable *table, int k, int models, int *unfinished);
// Chooses the winner, hands out a copy of its settings (null without a
// winner) and prints the summary when the tuning display is not 0.
int tune_choose_best(Environment *env, const TuneResultTable *table, int models, int in_ticks, int measure, int goal,
                     ParameterSet **tuned);
