// Packing-row strengthening of the MIP presolve.
//
// A packing row is a row with both activity sides finite in which every
// active column, moved alone from the bound that minimises (mark +1, the <=
// side) or maximises (mark -1, the >= side) the row's activity to its other
// bound, uses up the whole slack of the row: at most one column can then be
// away from that base bound (for continuous columns: the fractions of their
// ranges by which they leave it sum to at most 1). The columns of every other
// row R are grouped by the packing rows that contain them, largest shared
// part first; a group contributes to R's activity its base sum plus at most
// its largest single swing (at least its smallest), not the sum of all of
// them. From these stronger activity bounds R is found redundant (removed),
// infeasible (ZRVERR_PRESOLVE_INFEASIBLE), forced to an extreme of its activity (it becomes an
// equation and the columns that cannot deliver their group's extreme swing
// are fixed at their base), or it gives tighter bounds (the bound
// strengthening switch) and smaller coefficients of binary columns (the
// coefficient reduction switch; never on equations).
//
// Bounds found in a pass are kept in working copies and applied after it
// (integer bounds rounded, columns whose range closes fixed through
// presolve_fix_column and presolve_fix_column_at_bound, which record the
// fixings); rows whose coefficients changed are examined again in the next
// pass, at most ten passes. Removed redundant rows, tightened bounds, the
// senses turned into equations and the reduced coefficients leave no undo
// record: they keep every integer point, so the reduced problem's solutions
// are the original problem's. Members of special ordered sets keep zero
// within their range (their restriction bits stay true).
//
// Work allowance: B = 1e8 + 1e3 x (sum of the active columns' entry
// counts) units of the environment's deterministic counter (2^20 units make
// one tick). A pass stops, and no further pass runs, once the units used since
// the start of the run exceed min(10, d) x B, where d grows with the columns
// and rows eliminated and the bounds and coefficients changed per row
// examined; a run that ends normally adds the units it used divided by B to
// the caller's cost.
//
// Caller: the MIP presolve driver, while hidden parameter 1138 is on, its
// pass mask lets the step run and the cost stays below 10.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;

// Runs the reduction on the presolve record of lp (a MIP's; a record of a
// continuous problem is left alone). env may be null (the process-wide tick
// counter is charged then). With keep_substitutable nonzero, a tighter bound
// is not applied to a column with fewer than 4 active entries one of whose
// active rows is an equation (fixings still are). *cost grows by the share of
// the allowance used when the run ends normally after its passes; it is left
// alone when no packing row is found or the run fails.
//
// Returns 0 (the row activities of the record are then recomputed),
// ZRVERR_NO_MEMORY when working memory cannot be had (nothing changed),
// ZRVERR_NO_PROBLEM without a presolve record, ZRVERR_NULL_POINTER for a null
// cost, ZRVERR_PRESOLVE_INFEASIBLE when a row or a column bound is
// found infeasible ("Implied bounds make row '%.255s' infeasible.\n" or
// "Bound infeasibility column '%.255s'.\n" on the results channel while the
// presolve messages are on, for rows and columns of the given problem of a
// problem that is its own root), or the status of a removal or fixing
// primitive. After a failure the record keeps what was changed before it.
int mippre_packing_rows(Environment *env, Problem *lp, int keep_substitutable, double *cost);
