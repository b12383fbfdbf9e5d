// One task's walk over the sorted probing candidates: each candidate still
// free is probed (a binary column by probe_column, the binary slack of a row
// by the row-slack probe here) until the candidates run out, a time limit or
// a termination request stops the walk, or the work spent passes the work
// limit scaled by how productive probing has been so far.
//
// The rate factor f = min(100, q / max(1, probes) + 0.01), with q = 20 fixed
// + 1 + 5 tightened + 10 aggregations, lets productive probing run up to 100
// times its limit and cuts unproductive probing short (f tends to 0.01).
#pragma once
#include <cstdint>

#include "mip/prop/probe_column.h"
#include "mip/prop/probe_work.h"
#include "runtime/core.h"
#include "runtime/ticks.h"

struct MipSolveRecord;
struct Problem;
struct PropQueue;

// The arrays one task probes with: an int scratch of max(n, 2R) entries,
// the forced-change list (2n) and the row-slack list (2R + 2).
struct ProbeTaskArrays {
  int32_t *scratch;
  ProbeResultList list;
  ProbeSlackList slacks;
};

// What the walk reads; fixed for one call.
struct ProbeSequenceInput {
  Environment *env;
  Problem *lp;  // the probed problem (its node LP serves the reduced-cost test)
  MipSolveRecord *solve;
  ProbeWork *work;
  RevArray *rev;  // four trails: rev[0], rev[2] trial 0, rev[1], rev[3] trial 1
  PropQueue *rows;
  PropQueue *lits;
  int32_t *marks;      // root-probed marks (n + R) or null
  const double *lp_x;  // the LP solution (mode 1) or null
  Stopwatch *caller_watch;
  Stopwatch *probe_watch;  // probing's own stopwatch; read only with display
  int32_t level;
  int32_t mode;      // 0 full probing, 1 fractional candidates of the root LP
  int32_t sense_ok;  // rows may become equalities
  int32_t display;   // progress lines on the results channel
  int32_t parallel;  // the rate is fixed at entry from the counts given
  ProbeTaskArrays *arrays;
  int32_t cand_count;
  const int32_t *cand;  // column j, or n + i for the slack of row i
  int64_t clique_budget;
  double work_limit;
  double time_limit;  // probing time limits on the caller's stopwatch: seconds, ticks (1e75: none)
  double tick_limit;
  int64_t agg_snapshot;  // aggregations of the run when the stage began (parallel)
  uint64_t *progress_mark;  // the progress callbacks' spacing mark; null: no report
};

// What the walk carries from call to call.
struct ProbeSequenceState {
  int32_t position;  // next candidate position
  int32_t stride;
  double work_done;
  uint64_t time_mark;  // tick count of the last wall-clock read
  int64_t probes;
  int64_t fixed;
  int64_t tightened;
  int64_t sense_changes;
};

// The rate factor after probes probes with q = 20 fixed + 1 + 5 tightened +
// 10 aggregations (probes 0 counts as 1).
double probe_rate_factor(int64_t fixed, int64_t tightened, int64_t aggregations, int64_t probes);

// The walk. 0 (also when a time limit stopped it: work_done is then 1e75),
// a callback's status, a termination status mapped for a MIP without a
// solution, or the status of a probe.
int probe_sequence(const ProbeSequenceInput *in, ProbeSequenceState *s);

// Probes the binary slack of row i (sense 'L' or 'G'): every free column of
// the row set to the value that leaves the row slack. When that is
// infeasible the slack is fixed at 0 (and with sense_ok the row becomes
// 'E', counted in *sense_changes); else the slack at 1 implies the
// propagated bounds (implications added to the work record's new_impls).
// 0 or a failing impl_add's status.
int probe_row_slack(const ProbeSequenceInput *in, int32_t row, double *work_done, int64_t *sense_changes);
