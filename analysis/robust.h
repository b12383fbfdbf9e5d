// Robust optimization: the budget-of-uncertainty counterpart of an LP or MIP
// whose objective, matrix and right-hand sides deviate within the data of two
// deviation problems, built inside the nominal problem, solved, taken out
// again; the solution found becomes the nominal problem's.
#pragma once
#include <cstdint>

#include "model/problem.h"

// The nominal problem's shape and bounds before the counterpart is built.
struct RobustRestoreRecord {
  int32_t n;
  int32_t m;
  double *lb;
  double *ub;
  char *kinds;
  int32_t *indices;
};

// Core of ZRVrobustopt. row_budgets: one per row of lp, or null for the
// defaults; obj_budget below 0 asks for the default.
int robust_opt(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper, const double *row_budgets,
               double obj_budget);
// Build, optimize, restore and install (the deviation problems normalised).
int robust_solve(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper, const double *row_budgets,
                 double obj_budget);
// Deletes what was appended behind the saved shape, puts the saved bounds
// back and frees the record; the first failing edit is returned (the later
// steps are still tried). Nothing for a null record.
int robust_restore(Environment *env, Problem *lp, RobustRestoreRecord **record);
