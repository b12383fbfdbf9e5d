// Reductions of the MIP presolve between rows one of which holds every
// column of the other, in place on the presolve record
// (presolve/driver/presolve.h):
//
//   - presolve_subset_equalities: an equality row (the pivot, at least three
//     active columns) is added, times the multiple that cancels the largest
//     group of equal ratios, to every row that holds all its columns; no
//     fill-in can arise, the feasible set stays and no undo record is needed;
//   - presolve_subset_inequalities: an inequality (the short row) and a row
//     holding its columns with proportional coefficients (the long row): one
//     implies the other (the implied one goes), or the single extra column of
//     the long row gets a bound (long equality) or, when binary, a smaller
//     coefficient;
//   - presolve_clique_tighten: in a row where each of two or more binaries,
//     moved from the value giving the row its least activity (its resting
//     value), uses up the whole slack, at most one of them moves; the other
//     inequality rows holding them lose their slack left while all rest (the
//     binaries' coefficients and the right-hand side move down), and a row of
//     such binaries only becomes an equation when another row cannot hold
//     while all of them rest.
//
// None of them cuts off an integer point of the working problem.
//
// Work budgets count the entries read. The first two stop once their work
// reaches the budget times a productivity factor (1 at the start, up to 10
// while the reduction keeps finding changes) and add the share of the budget
// they used, at most 1, to the caller's effort total.
#pragma once
#include <cstdint>

struct Environment;
struct PresolveData;

// Equality rows with more than this many entries in one of the pivot's
// columns are tried after all others (their pivots are deferred).
constexpr int32_t kSubsetDeferEqualities = 1000;
// A short inequality with a column of more active entries is skipped.
constexpr int32_t kSubsetLongColumn = 1000;

// Returns 0, ZRVERR_NO_MEMORY (nothing changed), ZRVERR_NULL_POINTER for a
// null record or effort, the status of the neighbour-list search, or the
// non-zero status of the termination check (user abort, time or tick limit),
// tested before every hundredth candidate row: the pass then ends between two
// pivots with the changes made so far kept. env may be null (no termination
// check, the process-wide tick counter).
int presolve_subset_equalities(Environment *env, PresolveData *pd, double *effort);

// Returns 0, ZRVERR_NO_MEMORY (nothing changed), ZRVERR_NULL_POINTER,
// ZRVERR_PRESOLVE_INFEASIBLE when a pair bounds its extra column beyond its
// other bound, the status of the neighbour-list search, or the first
// non-zero status of a row removal, column fixing or bound change; the
// reductions done before a failure stay.
int presolve_subset_inequalities(Environment *env, PresolveData *pd, double *effort);

// Returns 0, ZRVERR_NO_MEMORY before any change, or ZRVERR_NULL_POINTER.
// A record without column types (a continuous problem) is left alone.
int presolve_clique_tighten(Environment *env, PresolveData *pd);
