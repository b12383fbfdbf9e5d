// One iteration of the primal simplex method, as the primal main loop runs
// it: the choice of the entering variable (or the phase change, optimality
// or infeasibility when there is none), the trial of a list of candidates
// with its safeguards (refactorization, bound shifting, a forced pivot), and
// one pivot (forward solve, bound range, ratio test, basis change). Also the
// direction and range rules the batch pivots share, and the retry with the
// user's tolerances at the end of a run.
//
// Callers: the primal main loop, the dual simplex's primal clean-up, the
// batch pivots. Works on the problem's SolutionRecord, SimplexState,
// PrimalSimplexWork and factor; the pricing goes through the dispatch.
#pragma once
#include "simplex/common/records.h"

// Entering variable into *entering (-1 when none; the problem's status may
// then be set: 1 optimal, 3 infeasible). 0 or a refactorization's error.
int primal_price_step(Environment *env, Problem *lp, int32_t *entering);
// Tries the entering variable and, when its pivot is refused, further
// candidates. 0, 9003 (choose again) or an error; may set status 2 or 6.
int primal_iterate(Environment *env, Problem *lp, int32_t entering);
// One pivot on the simplex state's entering column in direction 'I' or 'D'
// with signed reduced cost d. 0, 9003 (refused) or an error; status 2 when
// the ratio test finds no bounded step.
int primal_ratio_and_pivot(Environment *env, Problem *lp, int forced, char direction, double *objective_change,
                           double d);
// Direction of column j from its status and stored reduced cost; returns
// the reduced cost signed for that direction.
double primal_entering_direction(const Problem *lp, int32_t j, char *direction, double *signed_dj);
// Distance j may move in the direction (1e75 when unbounded); returns its
// current value when it is superbasic, else 0.
double primal_entering_range(const Problem *lp, int32_t j, char direction, double *range);
// After the end of a run: 1 when a relaxed tolerance is put back to the
// user's value and the run must continue (at most once per attempt
// counter), else 0.
int primal_retry_unrelaxed(Environment *env, Problem *lp, int32_t *attempts, int result);
