// Shift search (method id 8, and ids 11 to 13 from a start point): a local
// search on an integer point. Every integer column that rows lock in both
// directions takes an integer value; the others, with the continuous
// columns, keep their working range. Each row then spans an activity
// interval [amin, amax]; a row is violated when the interval misses its
// side by more than the feasibility tolerance, and the objective counts as
// one more at-most row against the cutoff. Passes over the integer columns
// move them by whole steps so as to reduce the number of violated rows
// (repair), then to lower the objective (improve); a point with no violated
// row is propagated, its remaining integer columns are fixed and the LP
// over the rest decides (heur_propagate_and_fix).
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// What shifting a row's activity interval by delta does: the change of the
// violated-row count (+1 the row becomes violated, -1 it becomes
// satisfied, else 0), the change of its violation (positive part after
// minus before) and a step limit: how many such shifts the row's state
// allows before it changes (1 when this one changes it; 1e75 no limit).
struct ShiftRowEffect {
  int32_t count_change;
  double violation_change;
  double step_limit;
};

// The effect for a row of sense 'L', 'G', 'E' or 'R' (rhs to rhs + range),
// any other sense read as 'E'.
ShiftRowEffect shift_row_effect(char sense, double rhs, double range, double amin, double amax, double delta,
                                double tol);
// The violation of such a row: how far [amin, amax] misses its side.
double shift_row_violation(char sense, double rhs, double range, double amin, double amax);

// The search from point (one value per column of the MIP problem);
// shuffle nonzero shuffles the columns before the first pass (every later
// pass shuffles them anyway). 0 or a status; ZRVERR_NO_MEMORY without work
// arrays.
int heur_shift_search(const HeurContext *ctx, const double *point, int32_t shuffle, int32_t *found,
                      double *objective);

// Start modes of heur_shift_search_start.
constexpr int32_t kShiftStartFromMipStart = 2100000000;
constexpr int32_t kShiftStartFromLower = -1;
constexpr int32_t kShiftStartFromUpper = 1;

// The search from a start point: MIP start start_index (mode
// kShiftStartFromMipStart; without stored starts the lower bounds), the
// lower or the upper bounds. Does not run when an integer column is free
// in both directions. 0 or a status.
int heur_shift_search_start(const HeurContext *ctx, int32_t mode, int32_t start_index, int32_t *found,
                            double *objective);

// Propagates the box [lo, hi] (one pair per column of the MIP problem),
// fixes each integer column left with a range (at the rounded node LP value
// when a node is given, else at its cheaper end) and solves the LP over the
// rest through heur_fix_and_solve. 0 or a status; the working LP is
// restored on every path.
int heur_propagate_and_fix(double cutoff, const HeurContext *ctx, const double *lo, const double *hi,
                           int32_t *found, double *objective);
