// Shared steps of the explicit pivoting files (simplex/pivot_*.cpp): the
// entry check, the values of a basis and the statuses of fixed variables.
// Not for other callers; they use simplex/pivot.h.
#pragma once
#include "simplex/records.h"

// Brings the problem up to date and refuses MIP (1017), QP (1018) and QCP
// (1031).
int pivot_entry_check(Environment *env, Problem *lp);
// Basic costs and bounds by position from the model, signed costs, duals
// and reduced costs.
void pivot_compute_duals(Problem *lp, TickCounter *ticks);
// pivot_compute_duals, the fixed variables' reduced costs cleared, and the
// basic values by a solve with the factor.
void pivot_compute_values(Environment *env, Problem *lp, TickCounter *ticks);
// Reduced costs of the basic variables to 0; flag 1: also those of the fixed
// variables; flag 0: each fixed column at a bound goes to the bound its
// reduced cost favours (upper when negative), keeping its magnitude.
void pivot_set_fixed_status_by_dj(Problem *lp, int flag, TickCounter *ticks);
// Puts the variables fixed out back into the model and marks the bound
// classification stale with an empty list of fixed variables.
void pivot_restore_fixed(Environment *env, Problem *lp);
