// The dual simplex work record: its creation or reset for a run, its release
// and the flag that tells the dual simplex its signed costs are stale. Called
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
