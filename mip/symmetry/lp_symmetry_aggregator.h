// Folding of a symmetric LP before it is solved. Permuting some columns
// together with some rows may map an LP onto itself; such an LP has an
// optimal solution constant on every orbit, so it can be solved on the
// quotient problem with one column per column orbit and one row per row
// orbit. The aggregator detects the orbits (symm_detect_lp), builds and
// solves the quotient, and carries its solution back to the problem it was
// called for: as a start for the simplex methods, and for the barrier also
// as the solution with its status.
//
// Callers: presolve_symmetry_aggregate (presolve/driver/presolve.h), through
// the hook of presolve/driver/higher_layer_services.h that this file's
// owner installs; the simplex main loops and the barrier reach it there.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/ticks.h"

struct Problem;
struct OrbitLists;

// The class of every row and column of a problem: classes are numbered by
// increasing index of the element that stands for them (an orbit's
// representative or an element alone). One allocation holds the record and
// both arrays (mem_free frees it).
struct SymmetryClassMap {
  int32_t nrows;
  int32_t ncols;
  int32_t row_classes;
  int32_t col_classes;
  int32_t *col_class;  // ncols entries
  int32_t *row_class;  // nrows entries
};

// The map of the orbits (null lists: every element alone), its work
// charged to ticks (null: the process-wide counter). Null with *status
// ZRVERR_NO_MEMORY, or ZRVERR_BAD_ARGUMENT when a count is negative or a
// list's length is not the count it stands for.
SymmetryClassMap *lpsymm_class_map_build(const OrbitLists *row_orbits, const OrbitLists *col_orbits, int32_t nrows,
                                         int32_t ncols, TickCounter *ticks, int *status);

// The quotient LP of lp (brought up to date and unscaled first) as a new
// problem in env: one
// row per row class with the summed right-hand sides and ranges, one column
// per column class with the summed objective, entries summed per (row
// class, column class); each class takes the sense, bounds and name of its
// highest-indexed member. The objective sense and offset are lp's, and so
// are the reference bounds when lp keeps them. 0, or ZRVERR_NO_MEMORY or an
// editing call's status with *out null.
int lpsymm_build_aggregated_lp(Environment *env, Problem *lp, Problem **out, const SymmetryClassMap *map);

// The aggregation itself: method 1 primal, 2 dual, 4 barrier; work_limit
// in raw tick units (0 none) bounds the detection; sw (may be null) is
// handed to the optimizer of the quotient; *iterations receives the
// quotient's simplex iterations. 0 also when it declines (nothing changed);
// otherwise the failing step's status. ZRV_PARAM_SYMMETRY of 99 or more is
// an order for one call that skips the conditions; the call consumes it,
// leaving the value minus 100.
int lpsymm_aggregate(Environment *env, Problem *lp, int32_t method, int64_t work_limit, Stopwatch *sw,
                     int64_t *iterations);
