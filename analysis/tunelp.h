// The tuning strategies of LP and QP sets: a race of the optimizer methods;
// for LPs, when a simplex method wins, its pricing variants and the
// perturbation follow.
#pragma once
#include "analysis/tunemip.h"
#include "analysis/tunerec.h"
#include "analysis/tunerun.h"

// Sifting joins the race when the mean columns per row exceed this ...
constexpr double kTuneSiftRatio = 10;
// ... and the mean column count exceeds this.
constexpr double kTuneSiftColumns = 100000;
// Another method ends the simplex refinements when it needs less than the
// winning simplex time divided by this.
constexpr double kTuneSimplexBeaten = 1.5;

// The method lists; *method is -1, or the method the fixed settings name
// (the list is then "defaults" alone).
TuneCandidateList *tune_lp_method_list(Environment *env, const TuneSet *set, const ParameterSet *base,
                                       const ParameterSet *fixed, int *method, int *status);
TuneCandidateList *tune_qp_method_list(Environment *env, const TuneSet *set, const ParameterSet *base,
                                       const ParameterSet *fixed, int *method, int *status);
// The simplex method to refine after the method race (1 primal, 2 dual,
// -1 none) from the statistics of the list's candidates; -2 when "dual" or
// "primal" has no recorded run.
int tune_lp_simplex_winner(const TuneResultTable *table, const TuneCandidateList *list);
// Appends the refinements of simplex method m (1 or 2) to list.
int tune_lp_add_refinements(Environment *env, const ParameterSet *fixed, int m, TuneCandidateList *list);

int tune_lp(const TuneMipArgs *a, ParameterSet **tuned, int *tuning_status);
