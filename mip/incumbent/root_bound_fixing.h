// The root bound record of a MIP run: for every column an objective lower
// bound that holds whenever the column takes a value other than the one
// recorded with it, and for every row one that holds whenever the row's
// slack leaves 0.
//
// The bounds come from the reduced costs of optimal LPs (mip/incumbent/reduced_cost_fixing.h), from
// strong branching and from probing. Whenever the cutoff falls, every column
// whose bound has reached it is fixed at its recorded value in the global
// bounds of the run, and every such row made tight (mipdata_rtbound_apply).
// Bounds are in the internal minimisation sense and only rise, except row
// entries a row change forgets.
//
// Locking: the plain improvement and the apply take no lock (they run on the
// calling worker's record, or inside the incumbent's write lock, or at the
// root); the locked improvement, merge and copy-into hold the write lock of
// the receiving record.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/mt/locks.h"

struct SymmPatternSet;
struct RunRecord;
struct Problem;
struct MipSolveRecord;

// One block holding the record and its arrays.
struct RootBoundRecord {
  RwLock lock;
  int32_t nrows;         // m: row entries
  int32_t column_count;  // n: column entries
  int64_t improvements;  // bound improvements; the worker sync skips unchanged records by it
  double *bound;             // n + m: columns, then row i at n + i; -1e75 until known
  int32_t *recorded_value;   // n: the value the column sat at when its bound was recorded
};

// A new record (-1e75 bounds, values 0, lock initialised); none with 1001
// (or the lock's status) in *status.
RootBoundRecord *mipdata_rtbound_create(Environment *env, int32_t nrows, int32_t ncols, int *status);
// An independent copy with its own lock in *out (none for a null source).
int mipdata_rtbound_copy(Environment *env, RootBoundRecord **out, const RootBoundRecord *source);
void mipdata_rtbound_free(RootBoundRecord **record);

// Entry j (a column below n, row i at n + i) gets bound b when b is above its
// bound; a column entry also takes the value v. No lock.
void mipdata_rtbound_improve(RootBoundRecord *record, int32_t j, int32_t v, double b);
// Under the write lock: column j gets bound b when b exceeds its bound by more
// than 1e-10 and the column was recorded at v. 0 or the lock's status.
int mipdata_rtbound_improve_locked(Environment *env, RootBoundRecord *record, int32_t j, int32_t v, double b);
// The bound of fixing binary column j at a: the recorded bound when the
// column was recorded at 1 - a, else -1e75.
double mipdata_rtbound_get(const RootBoundRecord *record, int32_t j, int32_t a);
// A changed row forgets its bound.
void mipdata_rtbound_reset_row_entry(RootBoundRecord *record, int32_t row);

// Worker into main: the entry-wise maximum (rows only with rows set) under
// the main's write lock when the worker has improvements; the worker's count
// then equals the main's. Nothing when both are the same record.
int mipdata_rtbound_merge(Environment *env, RootBoundRecord *main, RootBoundRecord *worker, int rows,
                          TickCounter *ticks);
// Main into worker: the same maximum under the worker's write lock when the
// main has improvements; the worker's count is then 0.
int mipdata_rtbound_copy_into(Environment *env, RootBoundRecord *main, RootBoundRecord *worker, int rows,
                              TickCounter *ticks);

// The run record's restart request; its owner installs the hooks. Unset:
// no restart is ever requested.
struct RtboundRestartHooks {
  int (*has_request)(const RunRecord *run);
  void (*set_request)(RunRecord *run, int64_t nodes);
};
extern RtboundRestartHooks rtbound_restart_hooks;

// What the apply works on: the column types and the run's global bounds
// (ncols columns, then nrows slacks), and for the restart check the run
// record, the run summary's count and the nodes processed.
struct RtboundTarget {
  const char *ctype;
  int32_t ncols;
  int32_t nrows;
  double *lower;
  double *upper;
  RunRecord *run;
  int64_t summary_count;
  int64_t nodes;
};

// Fixes every non-continuous column whose bound has reached cutoff c at its
// recorded value and sets the slack upper bound of every such row to 0.
// With symmetric patterns (and ZRV_PARAM_SYMMETRY -1 or above 2) the images
// of each column fixed below its upper bound, in blocks that agree on the
// lower bounds after the fixing, take the fixed value as upper bound too;
// the set is only read. With
// restart set and a positive summary count, more than 90% fixed columns set
// one restart request. Nothing when the record is absent or c >= 1e74.
void mipdata_rtbound_apply_to(Environment *env, RootBoundRecord *record, const RtboundTarget *target,
                              const SymmPatternSet *symmetry, int restart, double c);

// The same on a run: the problem's column types, the solve record's global
// bounds, root bound record, run record, decay count and processed nodes.
void mipdata_rtbound_apply(Environment *env, Problem *lp, MipSolveRecord *solve, const SymmPatternSet *symmetry,
                           int restart, double c);
// The apply's view of a run (also used by the reduced-cost fixing).
RtboundTarget mipdata_rtbound_target(Problem *lp, MipSolveRecord *solve);
// A changed row of the run forgets its root bound.
void mipdata_rtbound_reset_row(MipSolveRecord *solve, int32_t row);
