// One iteration of the dual simplex method, as the dual main loop, the dual
// clean-up loop of the primal simplex and the explicit pivot entries use it.
//
// dual_price_step chooses the leaving row, or settles the phase, optimality
// or unboundedness when there is none; dual_iterate tries that row and, when
// its pivot is rejected, further candidate rows, with the safeguards in this
// order: re-pricing, a Markowitz raise, a second pass with unlimited shifts,
// a refactorization, a shift of all dual infeasibilities, and finally a
// forced pivot on the best rejected row. An infeasibility found by the ratio
// test is re-verified on fresh factors before it is reported.
//
// Results between the steps: 0 done (a status may be set in the problem),
// 9003 price again, or an error code of the factorization.
#pragma once
#include "simplex/common/records.h"

// Leaving row (or phase-1 column) of the next iteration; both -1 when the
// step settled the run (status set) or found nothing. 0 or an error code.
int dual_price_step(Environment *env, Problem *lp, int32_t *row, int32_t *col);
// Pivots on the leaving row, or moves the column to its other bound when no
// row is given. 0, 9003 or an error code.
int dual_iterate(Environment *env, Problem *lp, int32_t row, int32_t col);
// One dual pivot on basis position r leaving in direction 'I' or 'D' with
// the given bound infeasibility; *step receives the ratio test's step.
int dual_ratio_and_pivot(Environment *env, Problem *lp, int32_t r, int forced, char direction, double *step,
                         double infeasibility);
// Direction of the basic variable at position pos and its infeasibility.
void dual_leaving_direction(const Problem *lp, int32_t pos, char *direction, double *infeasibility);
// Bound status the leaving variable at pos takes, and the range a dual
// superbasic entry allows its step (1e75 without an entry).
int32_t dual_superbasic_entering_range(const Problem *lp, int32_t pos, char direction, double *range);
// The right-hand side of the basic system for the phase, then the basic
// values by a dense forward solve (the dual pricing becomes stale).
void dual_refresh_primal_values(Problem *lp, TickCounter *ticks);
