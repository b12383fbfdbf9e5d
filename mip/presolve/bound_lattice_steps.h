// Steps of the MIP presolve that work on column bounds and column types, in
// place on the presolve record (presolve/driver/presolve.h):
//
//   - bounds from rows whose activity is finite up to one term, swept at most
//     ten times over the rows that changed something (mip_presolve_row_bounds);
//   - bounds rounded onto each column's lattice, x = offset + k step
//     (mip_presolve_lattice_bounds);
//   - the sweep after both: crossed bounds are infeasible, meeting bounds fix
//     the column (mip_presolve_fix_sweep);
//   - 0-1 integer columns typed binary (mip_presolve_mark_binaries);
//   - a column that can take exactly two lattice values, x = lower + step z
//     with z binary, rewritten over z (mip_presolve_lattice_binaries; a light
//     record carries z back to x);
//   - closing steps: bounds set to the ones the rows imply
//     (mip_presolve_implied_to_bounds), and data lying within 1e-10 of a
//     multiple of 1/300 snapped onto it (mip_presolve_snap_data).
//
// The MIP presolve driver decides when each runs. Steps that choose their
// candidates read the work list of the current list mode when the lists are
// live and the list is shorter than what they would scan otherwise.
//
// Counters: bound improvements go to PresolveData::bound_changes, column
// type changes to PresolveData::other_count_3.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;
struct Problem;
struct Stopwatch;

// Bounds from rows: a side of a row whose least (greatest) activity has at
// most one infinite term bounds each of its columns by the side's slack; with
// one infinite term only the column that contributes it. Activity sums are
// recomputed from bounds widened outward (factors 1.0000000000000002 and
// 0.9999999999999997) before they are used. After the sweeps, a progress
// report (sw may be null) and, when a bound changed, the fix sweep.
// 0, ZRVERR_NO_MEMORY, ZRVERR_PRESOLVE_INFEASIBLE, or the status of the progress report or the fix sweep.
int mip_presolve_row_bounds(Environment *env, Problem *lp, Stopwatch *sw);

// Bounds onto the lattice: for a column of step s > 0 and offset o a finite
// lower bound becomes ceil((lb - o)/s - eps) s + o and a finite upper bound
// floor((ub - o)/s + eps) s + o, eps = max(1e-5, integrality tolerance), and
// every column's bounds go through the row-bound tightening (which also
// rounds integer columns). A progress report, then the fix sweep when a
// bound changed. 0, ZRVERR_PRESOLVE_INFEASIBLE, or the status of the report or the fix sweep.
int mip_presolve_lattice_bounds(Environment *env, Problem *lp, Stopwatch *sw);

// Over the active columns: lower - upper above the feasibility tolerance is
// ZRVERR_PRESOLVE_INFEASIBLE (named in "Bound infeasibility column '%.255s'.\n" when messages are
// on and the column is the given problem's); bounds closer than 1e-13, or
// closer than 1e-10 with (upper - lower) times the column's largest active
// coefficient below 1e-10, fix the column at its lower bound.
int mip_presolve_fix_sweep(Environment *env, PresolveData *pd);

// Active structural columns of type 'I' with bounds exactly 0 and 1 become
// 'B'. No status.
void mip_presolve_mark_binaries(PresolveData *pd, TickCounter *ticks);

// Columns whose range holds exactly two values of their lattice (step L with
// 0.5 L < upper - lower < 1.5 L) are replaced by binaries: x = lower' + L z.
// Coefficients, activities, right-hand sides and the objective follow; the
// column's status becomes -8 (unless it is -5) and a light record
// {col, lower', (col, L)} carries z back to x. Columns with any restriction
// bit (sets, quadratic or cone terms, protected columns) or a quadratic
// objective term are left alone: the data that refers to them is not
// rewritten here. Nothing happens without a
// lattice. 0, or ZRVERR_NO_MEMORY with the record unchanged.
int mip_presolve_lattice_binaries(Environment *env, PresolveData *pd);

// Active non-binary columns get the bounds their rows imply where those are
// tighter (implied bounds beyond +-21000000 only replace finite bounds).
// Members of special ordered sets keep their bounds: the implied bounds may
// rest on the costs, which know nothing of the set's rule.
void mip_presolve_implied_to_bounds(PresolveData *pd, TickCounter *ticks);

// Snaps to multiples of 1/300 every value v with |v| 300 < 2100000000 that
// lies within 1e-10 of r = floor((v + 1e-10) 300) / 300 (within 1e-13 when r
// is 0): the column-wise coefficients of active non-continuous columns, the
// bounds of active columns and the right-hand sides of active rows. The
// row-wise copy and the activity sums are left as they are.
void mip_presolve_snap_data(PresolveData *pd, TickCounter *ticks);

// The candidates of a step: the work list of the current list mode (its
// length at the start of the current sweep) when the lists are live and that
// list is shorter than `all`, else null (scan 0 .. all-1). *n the count to
// scan in either case.
const int32_t *mip_presolve_listed_rows(const PresolveData *pd, int32_t all, int32_t *n);
const int32_t *mip_presolve_listed_cols(const PresolveData *pd, int32_t all, int32_t *n);

// 1 when column j has a term of the record's quadratic objective (steps that
// rewrite a column or read only its linear cost leave such columns alone).
bool mip_presolve_col_quadratic(const PresolveData *pd, int32_t j);
