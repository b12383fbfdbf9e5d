// Probing one binary column: the two trials, what they prove, and the
// reduced-cost test and row-slack implications of a trial.
#pragma once
#include <cstdint>

#include "mip/prop/probe_work.h"

// Forced bound changes of a probe: column, sense, value (room for 2n).
struct ProbeResultList {
  int32_t count;
  int32_t capacity;
  int32_t *cols;
  char *senses;
  double *values;
};

// Positive row slacks a trial forces: row, trial value (0 or 1), slack
// (room for 2R + 2).
struct ProbeSlackList {
  int32_t count;
  int32_t capacity;
  int32_t *rows;
  int32_t *trials;
  double *slacks;
};

// Tries column j at 0 and at 1 on rev[0] (lower) / rev[2] (upper) for trial
// 0 and rev[1] / rev[3] for trial 1. level >= 0 (the root): the results are
// applied and learned (cliques under clique_budget, implications,
// aggregations); level < 0 (a tree node): only the forced changes are
// returned in list. lp_x (may be null) filters new cliques; lp is the
// problem whose node LP the reduced-cost test reads. failed: -1 when both
// trials were feasible, else the infeasible trial. slacks null: no row-slack
// implications. work_done (may be null) gains the trials' ticks. 0, the
// status of a failing clique or implication add, or ZRV_MIP_OPTIMAL /
// ZRV_MIP_INFEASIBLE when the results prove the problem infeasible (with /
// without an incumbent).
int probe_column(Environment *env, const Problem *lp, ProbeWork *w, RevArray *rev, PropQueue *rows, PropQueue *lits,
                 const double *lp_x, int32_t j, int32_t level, int32_t *failed, int64_t *fixed, int64_t *tightened,
                 int32_t *scratch, ProbeResultList *list, ProbeSlackList *slacks, double *work_done,
                 int64_t clique_budget);
// A reduced-cost bound on the trial of variable var at value trial, read off
// the node LP's strictly optimal solution: the trial is infeasible when the
// bound exceeds the reduction cutoff; at level >= 0 a better bound is kept
// in rc_bounds. Nothing happens when the run's switch (cost_test) is 0, the
// flag is already set, or the node LP (lp's node problem, else lp itself)
// holds no strictly optimal solution with a basis.
void probe_cost_test(Environment *env, const Problem *lp, ProbeWork *w, int32_t var, int32_t trial, int32_t level,
                     int *infeasible);
// Rows the trial's bounds leave a positive slack (before the undo). scratch
// holds at least 2R initialised entries; their values do not matter.
void probe_slack_implications(ProbeWork *w, int32_t *scratch, int32_t trial, ProbeSlackList *slacks);
// Undoes both current trails and their activity changes; the trails keep
// the trial values.
void probe_undo(ProbeWork *w);
