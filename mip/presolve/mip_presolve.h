// The MIP presolve driver: creates a MIP's presolve record with its working
// problem (presolve_setup), runs the reductions of the step table
// (mip_presolve_steps.h) in nested loops until they stop making progress,
// applies the aggregator, runs a closing stage and builds the reduced
// problem the MIP then solves in place of the given one (presolve_finish).
//
// Callers: the MIP entry (modes 0, 1, 2), the presolve entry points of the
// interface and presolve-and-write (mode 0, through the MIP's presolve
// module), the preparation of a presolved MIP (modes 0 and 1), the MIP
// starts (mode 2) and the sub-MIPs (mode 0). It runs on the calling thread
// and writes no user's parameter: the presolve message switch
// (hidden parameter 1043) is set for the call in a run scope and dropped
// on every path.
//
// Modes:
//   0  full presolve; when nothing was reduced the record is dropped again.
//      Mode 0 becomes 1 when the problem has ranged-row columns, indicator
//      constraints, general constraints or semi-continuous columns.
//   1  full presolve; the reduced problem is kept even when nothing was reduced.
//   2  no reductions: the record is set up and finished at once. With
//      ranged-row columns (and no indicator or general constraints nor
//      semi-continuous columns) the problem's basis is carried into the
//      reduced problem, each ranged-row column taking its row's status.
//
// Statuses: 0 (also for a model the presolve record cannot hold, which stays
// unpresolved with no record); ZRVERR_NO_MEMORY; ZRVERR_PRESOLVE_INFEASIBLE,
// ZRVERR_PRESOLVE_UNBOUNDED, ZRVERR_PRESOLVE_INF_OR_UNBD (turned into the
// unbounded status without primal reductions, then into the infeasible one
// without dual reductions); ZRVERR_PRESOLVE_ABORTED; ZRVERR_PRESOLVE_TIME_LIMIT;
// ZRVERR_PRESOLVE_TICK_LIMIT; -ZRVERR_NONCONVEX after its message with
// "objective"; a negated status already reported by an interface function
// the start-carrying path calls; any other status of a reduction.
// On every nonzero status the record is freed.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct PresolveData;

int mip_presolve(Environment *env, Problem *lp, int32_t mode);

// The record's counters the loops compare.
struct MipPresolveSnapshot {
  int32_t rows_removed;
  int32_t cols_removed;
  int64_t further;        // sum of the three further reduction counters
  int64_t bound_changes;
  int64_t coefs_changed;
  int64_t substitutions;
};

void mip_presolve_snapshot(const PresolveData *pd, MipPresolveSnapshot *out);

// The stall test: 0 with the stall count reset when rows, columns or the
// further counters moved; 1 when nothing moved at all; otherwise (only bounds
// or coefficients changed) the stall count grows by one and the answer is 1
// once it exceeds the limit.
int mip_presolve_stalled(const PresolveData *pd, const MipPresolveSnapshot *snap, int32_t limit,
                         int32_t *stall_count);
