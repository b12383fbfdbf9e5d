// The dual simplex work record: its creation or reset for a run, its release,
// the flag that tells the dual simplex its signed costs are stale, and the
// phase-1 marks of a column. Called
// by the dual driver, the dual set-up of the primal simplex, the crossover,
// the pivot interfaces, the dual superbasic clean-up and the crushing of a
// start; the problem's destructor and the freezer release it.
#pragma once

#include "simplex/records.h"

// Creates the problem's DualSimplexWork, or makes an existing one ready for a
// new run (arrays kept, reallocated when the model has grown). 0 or 1001 (no
// record is left then).
int dual_init_work(Environment *env, Problem *lp);
// Frees the record of a valid problem; nothing without one.
void dual_free_work(Problem *lp);
// Clears the costs-valid flag of an existing record.
void dual_mark_values_stale(Problem *lp);

// Phase-1 marks and box value of column j (< N) from its status and signed
// reduced cost d, with tolerance t: basic and fixed columns get none; a free
// column is infeasible with value +1 when d < -t, else feasible with value
// -1; any other column is infeasible when d < -t, with value -1 at its upper
// bound and +1 otherwise, else feasible with value 0. Nothing without a dual
// work record.
void dual_mark_column_infeasibility(Problem *lp, int32_t j, double tol);
