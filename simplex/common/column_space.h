// Column-space utilities shared by both simplex methods: the unit columns a
// solve appends after the slack columns, the classification of the column
// bounds with the removal and restoration of fixed columns, and the final
// infeasibility measure of a basis. Called by the simplex drivers, the start
// builders, the pivot interfaces, strong branching and the factorization's
// singularity repair (through the LP data's column arrays).
#pragma once
#include <cstdint>
#include <tuple>

#include "model/glue.h"
#include "runtime/param_overlay.h"
#include "simplex/common/records.h"

// ---------------------------------------------------------------------------
// Unit columns appended after the slack columns.

// Drops every appended unit column: the column end goes back to the base
// column count.
void splx_sync_column_count(Problem *lp);
// Appends a unit column (coefficient 1.0, status 0 when the solution record
// holds statuses) for a row and returns its index; -1 when the LP data has no
// room for another column beyond the matrix (callers answer 1001).
int32_t splx_add_unit_column(Problem *lp, int32_t row);
// The internal column of a row: its range column, slack column or unit
// column, appending a unit column when it has none. -1 for a row outside
// 0..m-1, or when a needed unit column finds no room.
int32_t splx_row_internal_column(Problem *lp, int32_t row, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Bound classification and fixed columns.

// Marks fixed columns 2 and counts free and fixed ones (nothing while the
// classification is valid). Columns still out of the problem are put back
// before a new classification. 0, or 9022 for contradictory bounds, with one
// warning naming the first such column (none for node problems).
int splx_check_bounds(Environment *env, Problem *lp, int32_t *marks);
// Takes the fixed columns out of the problem for a run: bounds become 0, the
// lower bound's part moves into the right-hand side and the objective offset,
// and the state records that columns are out (columns still out from before
// are put back first). lb, ub and rhs are the LP data's arrays. 0 or 1001
// (nothing changed then).
int splx_remove_fixed_columns(Problem *lp, double *lb, double *ub, double *rhs, TickCounter *ticks, double offset);
// Puts fixed columns that are out back (bounds and right-hand side) and
// shifts the basic values of fixed basic columns; level is the final-check
// level. Nothing while no columns are out.
void splx_restore_fixed_columns(Problem *lp, int32_t level, TickCounter *ticks);
// Largest primal and dual infeasibilities of the final basis, scaled and
// unscaled; an optimal status becomes 5 when the unscaled solution violates
// the user's tolerances.
void splx_measure_infeasibilities(Environment *env, Problem *lp);
// The four maxima of that measure (primal and dual, scaled and unscaled) of
// the basis as it stands (also while a run is under way, before the solution
// is marked present), without storing them or touching the status; all 0
// without a simplex solution record.
struct SplxInfeasibilityMaxima {
  double primal_scaled = 0.0, primal_unscaled = 0.0, dual_scaled = 0.0, dual_unscaled = 0.0;
};
void splx_infeasibility_maxima(Environment *env, const Problem *lp, SplxInfeasibilityMaxima *out);

// ---------------------------------------------------------------------------
// Run limits both methods copy into the simplex state: the iteration and time
// limits, the partial-pricing size by size_count (5 below 100, then 10, 15,
// 20, 25, 30 below 500, 1000, 5000, 10000, 100000, else 35), the singularity
// tolerance and limit, the fixed-row threshold by rows (0 to 4, at most one
// below a set singularity limit) and the objective limit given.
void splx_set_run_limits(Environment *env, Problem *lp, int32_t size_count, double objective_limit);

// ---------------------------------------------------------------------------
// Integer parameters an entry changes for a call: their values when the
// holder is made (each read with its default), and the run scope the entry
// sets its own values in; the user's values never change, and the entry's
// are gone when the holder goes, on every way out.
template <int N> struct SplxParamHold {
  int num[N];
  int32_t value[N];
  ParamRunScope run;
  SplxParamHold(Environment *e, const int (&nums)[N], const int32_t (&defaults)[N]) : run(e) {
    for (int k = 0; k < N; ++k) num[k] = nums[k], value[k] = mdl_param_int(e, nums[k], defaults[k]);
  }
};

// Scratch blocks (mem_alloc) freed when the holder goes, on every way out:
// SplxBlocks release(&a, &b);
template <class... T> struct SplxBlocks {
  std::tuple<T **...> blocks;
  explicit SplxBlocks(T **...b) : blocks(b...) {}
  ~SplxBlocks() {
    std::apply([](auto... b) { (mem_free(b), ...); }, blocks);
  }
  SplxBlocks(const SplxBlocks &) = delete;
  SplxBlocks &operator=(const SplxBlocks &) = delete;
};

// ---------------------------------------------------------------------------
// Callbacks of the simplex drivers.

// Calls the environment's LP callback, when one is set, under the environment
// guard with the problem and the where-from code of the running method; its
// answer (non-zero asks the run to stop), 0 without a callback.
int splx_call_lp_callback(Environment *env, Problem *lp, int wherefrom);
// Calls the profiling callback, when one is set, under the environment guard.
void splx_profile_callback(Environment *env, int code);
