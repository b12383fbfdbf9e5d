// Probing at the root: each free binary column is tried at 0 and at 1 (and
// each row with a binary slack assumed slack), every trial propagated on
// undo trails with incrementally kept row activities; what the trials prove
// is kept in the solve record: fixings and tighter root bounds, cliques,
// implications, aggregations, and rows that must hold with equality.
//
// Two callers: the root relaxation (mode 0, every free binary and every row
// with a binary slack, before the first LP) and the root cut loop (mode 1,
// the binaries the root LP's basis holds at a fractional value, at level 0).
// The candidates are scored (rows and cliques a column touches, with a
// seeded random tie-breaker) and probed best first, by one task or by
// several in deterministic stages (mip/prop/probe_tasks.h).
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/ticks.h"

struct MipSolveRecord;
struct MipControl;
struct Problem;
struct CliqueTable;
struct PropWork;

// The work limit of a level for n columns, in tick units spent inside the
// probes: level 0 (n + 10000) x 10000; 1, 2 (n + 50000) x 100000; 3, 4
// (n + 50000) x 1000000; others 1e75. Under a probing time limit (seconds
// or ticks below 1e75) the time limit governs instead: 1e75.
double probe_work_limit(int32_t level, int32_t n, double time_limit, double tick_limit);

// The number of tasks: threads available, then, without a cap (cap 0): one
// task under memory emphasis, in mode 1 or below 10000 non-zeros, at most 4
// below 100000 non-zeros; with a cap, at most the cap; never more than the
// candidates.
int32_t probe_task_count(int32_t threads, int32_t cap, int memory_emphasis, int32_t mode, int64_t nonzeros,
                         int32_t candidates);

// Scores the candidates (column j, or n + i for the slack of row i) and
// sorts them, largest score first. A column scores the sum over its rows of
// 1 / len^2 + 0.5 (doubled for an equality row) plus, for each of its two
// literals, 10 per clique of kind 0, 1 or 2 holding it (an equality clique
// adds 100 / (sqrt(size) + 1e-10) more), times 1 + r x 4.656612873077393e-13
// with one draw r per column in candidate order from the stream seeded with
// R + n + seed; a row scores minus its length. view supplies the matrices
// and senses; cliques may be null.
void probe_order_candidates(const PropWork *view, const CliqueTable *cliques, int32_t seed, int32_t count,
                            int32_t *cand, double *score, TickCounter *ticks);

// Probing if the time allows: runs probe_main while the caller's stopwatch
// shows less than ZRV_PARAM_PROBETIME seconds and ZRV_PARAM_PROBEDETTIME
// ticks; else 0 and nothing is done.
//   lp: the probed problem (its node LP is read in mode 1);
//   lp_x: the root LP's solution (mode 1; filters new cliques) or null;
//   marks: n + R root-probed marks (mode 1; a marked candidate is not
//          probed again) or null;
//   count: fixed + tightened (may be null).
// Statuses: 0; 1001 with everything released; a termination status mapped
// for a MIP without solution (108, 132, ...); a callback's stop status
// (114); 101 / 103 when probing proved the problem infeasible (with /
// without an incumbent).
int probe_run(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control, const double *lp_x,
              int32_t level, int32_t mode, Stopwatch *watch, int32_t *marks, int64_t *count);
int probe_main(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control, const double *lp_x,
               int32_t level, int32_t mode, Stopwatch *watch, int32_t *marks, int64_t *count);
