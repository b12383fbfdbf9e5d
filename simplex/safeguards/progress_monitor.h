// Progress monitor of the simplex methods. Each run watches whether its phase
// value (the sum of infeasibilities in phase 1, the objective in phase 2)
// still moves; when it stalls longer than a window of iterations the monitor
// tries the cheap remedies first (recompute the value, correct tolerances,
// shift the remaining infeasibilities) and, while no perturbation is active,
// starts one. At the end of a run it removes the perturbation and restores
// the objective limit. It also keeps the two problem-level tolerance caps that
// a run may tighten for the next run.
//
// Callers: the work-record initializers (progress_init), the iteration loops
// (progress_check once per iteration), every place that recomputes the phase
// value from scratch (progress_snapshot), the drivers at their start and end
// (the tolerance caps, progress_end_perturbation).
#pragma once
#include "simplex/common/records.h"

void progress_init(ProgressRecord *rec, Environment *env, Problem *lp);
// Takes the current phase value as the reference and restarts the window.
void progress_snapshot(ProgressRecord *rec, Problem *lp);
// 0 to go on, else the status of the restart after a perturbation start.
int progress_check(ProgressRecord *rec, Environment *env, Problem *lp);
// Recomputes the phase value from scratch; 1 when it shows progress over the
// reference.
int progress_recompute(ProgressRecord *rec, Problem *lp, TickCounter *ticks);
// Removes the perturbation of the side in use and resets the objective limit.
void progress_end_perturbation(void *unused, Environment *env, Problem *lp);
// Clears the start slot (-1) and re-reads the caps when their parameters
// changed since they were last seen.
void progress_sync_tolerance_caps(int64_t *start_slot, Environment *env, Problem *lp);
// Notes the iteration count in the slot when it holds -1.
void progress_note_start_iteration(int64_t *start_slot, int64_t iterations);
// Lowers one cap after a run that needed many more iterations than its start.
void progress_tighten_tolerance_caps(int64_t start, Environment *env, Problem *lp);
