// Around the tree search of a MIP solve: the start of solution polishing
// after the search, the time summary of the solve and the root test that
// asks for presolve to be repeated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core.h"
#include "runtime/ticks.h"

struct Problem;
struct MipSolveRecord;

// 1 when status, ending a search, lets polishing start under the current
// parameters (a polish-after condition that fits the status, or a positive
// ZRV_PARAM_POLISHTIME).
int mip_polish_due(Environment *env, int status);
// The status as it will be reported: with an incumbent, 102 becomes 101 when
// no open node is left and the fresh-root mark is 0, and the infeasible forms
// 106, 108, 114, 132, 204 become 105, 107, 113, 131, 203.
int mip_reported_status(int status, int has_incumbent, int64_t open_nodes, int fresh_root);
// The message announcing polishing for the reported status; by_condition
// when a polish-after condition started it. Writes at most size bytes.
void mip_polish_message(Environment *env, int reported, int by_condition, double polish_time, char *buf,
                        size_t size);
// Starts polishing after the search when due and reruns the tree search in
// polishing mode; every parameter and limit it changes is put back. Returns
// the status that replaces the search's.
int mip_polish_start(Environment *env, Problem *orig, Problem *lp, MipSolveRecord *rec, int status);

// Figures of the time summary.
struct MipTimeFigures {
  double root_seconds, root_ticks;
  double bc_seconds, bc_ticks;
  int32_t threads;
  double sync_avg, wait_avg;
};
// The summary on the results channel (ramp_up: the distributed form).
void mip_time_report_print(Environment *env, const MipTimeFigures *f, int ramp_up);
// The figures from the timers and the problem's solve record, then the summary.
void mip_time_report(Environment *env, Problem *lp, Stopwatch *report_timer, Stopwatch *bc_timer, int ramp_up);

// Columns of the root fixed (bounds closer than 1e-10) plus the
// aggregations bound propagation made; due (return 1) when that count
// exceeds a quarter of the columns. Work: 2 per column plus 1.
int mip_root_fixing_test(const double *lb, const double *ub, int32_t ncols, int64_t aggregations,
                         TickCounter *ticks, int64_t *count);
