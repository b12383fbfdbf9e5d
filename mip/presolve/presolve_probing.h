// Probing of binary columns in the MIP presolve, in place on the presolve
// record (presolve/driver/presolve.h).
//
// Each candidate binary x is fixed tentatively at 0 and at 1; each fixing is
// propagated one row deep through the rows of x (preprobe_binary). The
// tentative bounds are written into col_lb and col_ub in place through four
// undo trails (mip/prop/reversible_values.h: lower and upper bounds of the
// down probe and of the up probe), never through copies of the bound
// vectors, and taken out again before the probe returns; the trails keep the
// tentative values so that the two outcomes can be compared afterwards:
//
//   - a value whose propagation is infeasible fixes x at the other value;
//   - a bound of another column implied under both values holds in general
//     (a binary whose bound moves is fixed, a bound that closes the range
//     fixes the column, any other bound is tightened);
//   - a column driven to one of its bounds by x = 0 and to the other by
//     x = 1 is the affine function y = l + (u - l) x or y = u + (l - u) x of
//     x; the relation goes into the record's aggregation forest
//     (PresolveData::agg_forest), whose owner substitutes it later;
//   - the coefficient of x shrinks in a row that one value of x leaves slack
//     (an integer argument: the row's activity can reach only values the
//     columns' unit moves allow).
//
// While probing runs, the rows that contain candidates are kept compact and
// sorted by decreasing |(upper - lower) x coefficient|, so a probe stops
// scanning a row at the first entry that cannot move; they are sorted back
// by column index before the call returns. While one probe runs, rows of x
// carry temporary codes in row_active (kRowLong, kRowTight, kRowRewritten);
// every code is cleared before the probe returns, on every path.
//
// Work: every candidate, row entry and row walked is counted. The budget is
// 50 x (sum of row_active) + 100000 units times a productivity factor (at
// most 10) that grows with the reductions per probed column; the work used
// is charged to the environment's deterministic counter, and the share of
// the budget used (at most 1) is added to the caller's effort total.
//
// Caller: the MIP presolve driver, while hidden parameter 1070 is on, the
// step's bit of the pass mask is clear and the effort total is below 10.
#pragma once
#include <cstdint>

#include "mip/prop/reversible_values.h"
#include "runtime/core.h"

struct PresolveData;
struct Problem;

// Temporary codes of row_active while one probe runs.
constexpr int32_t kPreprobeRowRewritten = -10;  // the coefficient of x changed: refreshed afterwards
constexpr int32_t kPreprobeRowTight = -20;      // tight under the probe: its columns were pushed to their bounds
constexpr int32_t kPreprobeRowLong = -30;       // longer than the length limit: no propagation

// Rows longer than this are left out of the propagation of a probe.
constexpr int32_t kPreprobeLengthLimit = 500;

// The tentative bounds of one probe: an undo trail over col_lb and one over
// col_ub. After the probe the trails hold, for every column changed, its
// tentative value (prop_rev_undo's exchange), readable until they are reset.
struct ProbeBranch {
  RevArray *lower;
  RevArray *upper;
};

// Probes the binaries of lp's presolve record (a MIP's). allow_list nonzero
// lets the call restrict the candidates to the columns near the changes of
// the pass lists when these are short. *effort grows by the share of the
// budget used; it is left alone when fewer than two rows qualify or every
// qualifying row is a set-packing or set-partitioning row over binaries.
//
// Returns 0, ZRVERR_NULL_POINTER (null env or effort), ZRVERR_NO_PROBLEM (no
// record or no problem), ZRVERR_NO_MEMORY, ZRVERR_PRESOLVE_INFEASIBLE (a
// bound change or a relation found the problem infeasible), or the status of
// a fixing or bound primitive. After a failure the record keeps the
// reductions made before it, but never a tentative bound or a row code.
int presolve_probe(Environment *env, Problem *lp, int allow_list, double *effort);

// --- The operations of one probe (exposed for their tests) ------------------

// Fixes binary x tentatively at value (0 or 1) and records in branch what
// follows one row deep; strengthens the coefficient of x in rows the fixing
// leaves slack; fixes x for good at the other value when the fixing is
// infeasible (then refreshes the rows marked in row_marks). Rows longer than
// length_limit are not propagated. The branch's trails must be reset by the
// caller. Adds its work to *work. 0 or the status of the fixing.
int preprobe_binary(Environment *env, PresolveData *pd, int32_t x, int value, const ProbeBranch *branch,
                    const int32_t *row_marks, int32_t length_limit, double *work);

// Compacts row (entries of active columns with a nonzero value), sets its
// row_active and row_int_count, and restores the order by decreasing
// |(upper - lower) x coefficient| with a stable insertion sort.
void preprobe_refresh_row(PresolveData *pd, int32_t row, double *work);

// The row's largest and smallest activity over its active columns from the
// current bounds: 1e20 (-1e20) when a contribution is infinite.
void preprobe_row_extremes(const PresolveData *pd, int32_t row, double *out_max, double *out_min, double *work);

// Combines the two branches of the probed column x (both undone): common
// bounds become global (fixings for binaries and closed ranges), and, when x
// is a root of the aggregation forest, the columns driven to opposite bounds
// give relations. Rows marked in row_marks are refreshed after each change.
// 0 or the first status of a fixing, a bound change or the forest.
int preprobe_combine_branches(Environment *env, PresolveData *pd, int32_t x, const ProbeBranch *down,
                              const ProbeBranch *up, const int32_t *row_marks, double *work);
